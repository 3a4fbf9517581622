// epd_demo_lgpio on every GPIO chip layout of the simulated board, as a Pi 4 and as a Pi 5
// (faked processor information): what it prints, which chip it drives the panel through,
// and whether the showcase appears as it should.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_cpuinfo.h"
#include "png_read.h"
#include "run_program.h"
#include "sim_support.h"

namespace {

using epdtest::kPi4Cpuinfo;
using epdtest::kPi5Cpuinfo;

constexpr char kTimeout[] = "ERR:e-Paper busy timeout, check the panel and its wiring!\r\n";
constexpr char kRp1AtChip0[] = "lgpio: using gpiochip0 (pinctrl-rp1) for the header\n";
constexpr char kNoHeaderChip[] =
    "lgpio: cannot open /dev/gpiochip4: cannot open gpiochip, and no other GPIO chip is "
    "labelled pinctrl-rp1, pinctrl-bcm2711 or pinctrl-bcm2835. Check that this user may use "
    "GPIO (for example, is in the gpio group), or run with sudo.\n";
constexpr char kComputeModule5Cpuinfo[] =
    "processor\t: 0\nRevision\t: b04180\nModel\t\t: Raspberry Pi Compute Module 5 Rev 1.0\n";

struct LayoutCase {
    const char* name;
    const char* layout;  // EPD_SIM_CHIPS
    const char* cpuinfo;
    const char* fail;       // EPD_SIM_FAIL, or empty
    const char* chip_line;  // what the chip open prints
    std::string err;        // all of standard error
    int chip_used;          // the chip the lines are claimed on, -1 none
    bool drives_panel;      // the header's chip: the run shows the showcase
};

const LayoutCase kLayoutCases[] = {
    {"Pi3", "pi3", kPi4Cpuinfo, "", "open pi gpiochip", "", 0, true},
    {"Pi4", "pi4", kPi4Cpuinfo, "", "open pi gpiochip", "", 0, true},
    {"Pi5Chip4", "pi5-chip4", kPi5Cpuinfo, "", "open pi 5 gpiochip", "", 4, true},
    {"Pi5Chip0", "pi5-chip0", kPi5Cpuinfo, "", "open pi 5 gpiochip", kRp1AtChip0, 0, true},
    {"Pi5Chip0Link", "pi5-chip0-link", kPi5Cpuinfo, "", "open pi 5 gpiochip", "", 4, true},
    {"Pi5Chip0LinkBroken", "pi5-chip0-link", kPi5Cpuinfo, "gpiochip4", "open pi 5 gpiochip",
     kRp1AtChip0, 0, true},
    {"Pi5Moved", "pi5-moved", kPi5Cpuinfo, "", "open pi 5 gpiochip",
     "lgpio: using gpiochip10 (pinctrl-rp1) for the header\n", 10, true},
    {"Pi5Chip4Broken", "pi5-chip4", kPi5Cpuinfo, "gpiochip4", "gpiochip4 open failed",
     kNoHeaderChip, -1, false},
    // The processor information and the chips disagree (a Compute Module 5 names no "Pi 5"):
    // the header's chip is found by its label all the same; the information chooses only
    // which chip is tried first and the line printed.
    {"ComputeModule5OnPi5Chip4", "pi5-chip4", kComputeModule5Cpuinfo, "", "open pi gpiochip",
     "lgpio: using gpiochip4 (pinctrl-rp1) for the header\n", 4, true},
    {"Pi5InfoOnPi4Chips", "pi4", kPi5Cpuinfo, "", "open pi 5 gpiochip",
     "lgpio: using gpiochip0 (pinctrl-bcm2711) for the header\n", 0, true},
    {"Pi4InfoOnPi5Chip0", "pi5-chip0", kPi4Cpuinfo, "", "open pi gpiochip", "", 0, true},
    {"Pi4InfoOnPi5Chip0Link", "pi5-chip0-link", kPi4Cpuinfo, "", "open pi gpiochip", "", 0, true},
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

// Whether the run showed white, the golden showcase and white, with no protocol violation.
bool ShowsTheShowcase(const epdtest::Run& run) {
    const std::string summary = run.File("summary.txt");
    if (epdtest::SummaryCount(summary, "violations") != 0 ||
        epdtest::SummaryCount(summary, "refreshes") != 3) {
        return false;
    }
    const auto shown = epdtest::PictureFromPng(run.folder + "/refresh-02.png");
    const auto golden =
        epdtest::PictureFromPng(std::string(EPD_GOLDEN_DIR) + "/lgpio/refresh-02.png");
    return shown && golden && *shown == *golden;
}

class ChipLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ChipLayout, DemoUsesTheHeadersChipWhereverItIs) {
    const LayoutCase& c = GetParam();
    epdtest::FakeCpuinfo fake(c.cpuinfo);
    epdtest::ProgramRunner runner;
    const epdtest::Run run =
        runner.Start(EPD_DEMO_LGPIO, {}, {{"EPD_SIM_CHIPS", c.layout}, {"EPD_SIM_FAIL", c.fail}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "1.54inch epaper demo\r\n" + std::string(c.chip_line) +
                           "\nInit gpio for lgpio\r\n" + (c.chip_used < 0 ? kTimeout : "") +
                           "NewImage:BlackImage and RedImage\r\nend\n");
    EXPECT_EQ(run.err, run.SimNotice() + c.err);

    // The chip open leaves one chip open, or none, and the set-up claims its lines on it.
    const std::vector<std::string> calls = epdtest::CallsFromTrace(run.File("trace.txt"));
    std::vector<std::string> chip_open;
    std::string reset_claim;
    for (const std::string& call : calls) {
        if (epdtest::IsCall(call, "lgGpioClaimOutput")) {
            reset_claim = call;
            break;
        }
        chip_open.push_back(call);
    }
    const std::map<int, int> open = epdtest::ChipsLeftOpen(chip_open);
    if (c.chip_used >= 0) {
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open.begin()->second, c.chip_used);
        EXPECT_EQ(reset_claim,
                  "lgGpioClaimOutput(" + std::to_string(open.begin()->first) + ", 0, 17, 0) = 0");
    } else {
        EXPECT_TRUE(open.empty());
        EXPECT_EQ(reset_claim, "lgGpioClaimOutput(-78, 0, 17, 0) = -5");
    }
    EXPECT_TRUE(epdtest::ChipsLeftOpen(calls).empty()) << "the chip is closed at the end";
    EXPECT_EQ(ShowsTheShowcase(run), c.drives_panel) << run.File("summary.txt");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChipLayout, testing::ValuesIn(kLayoutCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
