// The board-model test and chip open of the lgpio layer: which GPIO chip it uses for which
// processor information and chip layout, what it prints, and that it leaves no other chip
// open. A `cat` of our own first on PATH stands in for /proc/cpuinfo.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "fake_cpuinfo.h"
#include "lgpio_port.h"
#include "sim.h"
#include "sim_support.h"
#include "streams.h"

namespace {

using epdtest::kPi4Cpuinfo;
using epdtest::kPi5Cpuinfo;

struct ModelCase {
    const char* name;
    const char* cpuinfo;
    epdsim::GpioChips chips;
    epdsim::OpenFault chip0_fault;
    epdsim::OpenFault chip4_fault;
    const char* line;  // what Lgpio_export prints
    int chip_used;     // the chip whose handle ends in Gpio_handle, -1 none
    // What standard error says: every one of these, or nothing at all if there are none.
    std::vector<std::string> err_has;
};

epdsim::GpioChips Chips(const char* layout) {
    return epdsim::NamedGpioChips(layout);
}

// Whether a numbered chip opens, or is missing.
constexpr epdsim::OpenFault kOpens = epdsim::OpenFault::kNone;
constexpr epdsim::OpenFault kMissing = epdsim::OpenFault::kMissing;

const char kRp1Elsewhere[] = "lgpio: using gpiochip0 (pinctrl-rp1) for the header\n";

const ModelCase kModelCases[] = {
    // Which board the processor information names.
    {"Pi4OpensChip0", kPi4Cpuinfo, Chips("pi4"), kOpens, kOpens, "open pi gpiochip\n", 0, {}},
    {"Pi5OpensChip4",
     kPi5Cpuinfo,
     Chips("pi5-chip4"),
     kOpens,
     kOpens,
     "open pi 5 gpiochip\n",
     4,
     {}},
    {"Pi5AnywhereInALine",
     "Model: my Pi 5 board\n",
     Chips("pi5-chip4"),
     kOpens,
     kOpens,
     "open pi 5 gpiochip\n",
     4,
     {}},
    {"Pi5OnSeveralLines",
     "Pi 5\nPi 5\nPi 5 again\n",
     Chips("pi5-chip4"),
     kOpens,
     kOpens,
     "open pi 5 gpiochip\n",
     4,
     {}},
    {"LowerCaseDoesNotCount",
     "Model\t: raspberry pi 5\n",
     Chips("pi4"),
     kOpens,
     kOpens,
     "open pi gpiochip\n",
     0,
     {}},
    {"NoProcessorInformation", "", Chips("pi3"), kOpens, kOpens, "open pi gpiochip\n", 0, {}},
    // Where the kernel put the header's chip.
    {"Pi5LinkToChip0",
     kPi5Cpuinfo,
     Chips("pi5-chip0-link"),
     kOpens,
     kOpens,
     "open pi 5 gpiochip\n",
     4,
     {}},
    {"Pi5WithoutChip4FindsChip0",
     kPi5Cpuinfo,
     Chips("pi5-chip0"),
     kOpens,
     kOpens,
     "open pi 5 gpiochip\n",
     0,
     {kRp1Elsewhere}},
    {"Pi5LinkFailsFindsChip0",
     kPi5Cpuinfo,
     Chips("pi5-chip0-link"),
     kOpens,
     kMissing,
     "open pi 5 gpiochip\n",
     0,
     {kRp1Elsewhere}},
    {"Pi5Chip4NotTheHeaderFindsItElsewhere",
     kPi5Cpuinfo,
     Chips("pi5-moved"),
     kOpens,
     kOpens,
     "open pi 5 gpiochip\n",
     10,
     {"lgpio: using gpiochip10 (pinctrl-rp1) for the header\n"}},
    {"EarlierBoardFoundByItsOtherLabel",
     kPi4Cpuinfo,
     {{1, "gpiochip1", "raspberrypi-exp-gpio", 8, false},
      {2, "gpiochip2", "pinctrl-bcm2835", 54, true}},
     kOpens,
     kOpens,
     "open pi gpiochip\n",
     2,
     {"lgpio: using gpiochip2 (pinctrl-bcm2835) for the header\n"}},
    // The processor information does not name the board whose chips these are: the header's
    // chip is found by its label all the same, and the information chooses only the line.
    {"ComputeModule5FindsRp1AtChip4",
     "Model\t\t: Raspberry Pi Compute Module 5 Rev 1.0\n",
     Chips("pi5-chip4"),
     kOpens,
     kOpens,
     "open pi gpiochip\n",
     4,
     {"lgpio: using gpiochip4 (pinctrl-rp1) for the header\n"}},
    {"Pi5InformationOnPi4ChipsFindsChip0",
     kPi5Cpuinfo,
     Chips("pi4"),
     kOpens,
     kOpens,
     "open pi 5 gpiochip\n",
     0,
     {"lgpio: using gpiochip0 (pinctrl-bcm2711) for the header\n"}},
    {"Pi4InformationOnPi5Chip0OpensOnlyChip0",
     kPi4Cpuinfo,
     Chips("pi5-chip0"),
     kOpens,
     kOpens,
     "open pi gpiochip\n",
     0,
     {}},
    // A board not known here keeps the numbered chip.
    {"UnknownBoardKeepsChip0",
     kPi4Cpuinfo,
     {{0, "gpiochip0", "gpio-mockup-A", 8, false}, {1, "gpiochip1", "gpio-mockup-B", 8, false}},
     kOpens,
     kOpens,
     "open pi gpiochip\n",
     0,
     {"lgpio: no GPIO chip is labelled pinctrl-rp1, pinctrl-bcm2711 or pinctrl-bcm2835; using "
      "gpiochip0 (gpio-mockup-A)\n"}},
    // No chip to use.
    {"Pi5Chip4FailsAndNoOtherIsTheHeaders",
     kPi5Cpuinfo,
     Chips("pi5-chip4"),
     kOpens,
     kMissing,
     "gpiochip4 open failed\n",
     -1,
     {"/dev/gpiochip4", "pinctrl-rp1, pinctrl-bcm2711 or pinctrl-bcm2835", "gpio group"}},
    {"Chip0Fails",
     kPi4Cpuinfo,
     Chips("pi4"),
     epdsim::OpenFault::kNoPermission,
     kOpens,
     "gpiochip0 open failed\n",
     -1,
     {"/dev/gpiochip0", "no permission"}},
};

void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.name;
}

class BoardModel : public testing::TestWithParam<ModelCase> {};

TEST_P(BoardModel, UsesTheHeadersChipAndClosesEveryOther) {
    const ModelCase& c = GetParam();
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.gpio_chips = c.chips;
    settings.gpiochip0_fault = c.chip0_fault;
    settings.gpiochip4_fault = c.chip4_fault;
    epdtest::ResetBoard(settings, EpdPanelPath::kStreaming);

    epdtest::FakeCpuinfo fake(c.cpuinfo);
    int32_t result = 0;
    std::string err;
    const std::string out =
        epdtest::StdoutOf([&] { err = epdtest::StderrOf([&] { result = Lgpio_export(); }); });
    EXPECT_EQ(out, c.line);

    std::vector<std::string> calls;
    for (const epdsim::Call& call : epdsim::Calls()) {
        calls.push_back(call.text);
    }
    const std::map<int, int> open = epdtest::ChipsLeftOpen(calls);
    if (c.chip_used >= 0) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(open, (std::map<int, int>{{Gpio_handle, c.chip_used}}));
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_LT(Gpio_handle, 0) << "the handle keeps lgpio's error code";
        EXPECT_TRUE(open.empty());
    }
    if (c.err_has.empty()) {
        EXPECT_EQ(err, "");
    }
    for (const std::string& part : c.err_has) {
        EXPECT_NE(err.find(part), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardModel, testing::ValuesIn(kModelCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Where the numbered chip is the header's, that open and its label are all there is to it.
TEST(BoardModelOnAKnownBoard, OpensOnlyTheNumberedChip) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.gpio_chips = epdsim::NamedGpioChips("pi5-chip4");
    epdtest::ResetBoard(settings, EpdPanelPath::kStreaming);
    epdtest::FakeCpuinfo fake(kPi5Cpuinfo);
    epdtest::StdoutOf([] { Lgpio_export(); });
    ASSERT_EQ(epdsim::Calls().size(), 2u);
    EXPECT_EQ(epdsim::Calls()[0].text, "lgGpiochipOpen(4) = 0");
    EXPECT_TRUE(epdtest::IsCall(epdsim::Calls()[1].text, "lgGpioGetChipInfo"));
}

TEST(BoardSetUp, ChipLineComesBeforeTheSetUpLineOnAPi5) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.gpio_chips = epdsim::NamedGpioChips("pi5-chip0-link");
    epdtest::ResetBoard(settings, EpdPanelPath::kStreaming);
    epdtest::FakeCpuinfo fake(kPi5Cpuinfo);
    const std::string out = epdtest::StdoutOf([] { EPD_GPIO_Init(); });
    EXPECT_EQ(out, "open pi 5 gpiochip\nInit gpio for lgpio\r\n");
    EXPECT_EQ(epdsim::Calls()[2].text, "lgGpioClaimOutput(0, 0, 17, 0) = 0");
}

}  // namespace
