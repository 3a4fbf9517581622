// The board-model test of the lgpio layer: which GPIO chip it opens for which processor
// information, with a `cat` of our own first on PATH standing in for /proc/cpuinfo.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "1in54_epd.h"
#include "lgpio_port.h"
#include "sim.h"
#include "sim_support.h"
#include "streams.h"

namespace {

// Puts a fake `cat` that prints `cpuinfo` (whatever its arguments) first on PATH.
class FakeCpuinfo {
  public:
    explicit FakeCpuinfo(const std::string& cpuinfo) {
        char pattern[] = "/tmp/epd-cpuinfo-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::ofstream(dir_ + "/info") << cpuinfo;
        std::ofstream(dir_ + "/cat") << "#!/bin/sh\nexec /bin/cat '" << dir_ << "/info'\n";
        chmod((dir_ + "/cat").c_str(), 0755);
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "/usr/bin:/bin";
        setenv("PATH", (dir_ + ":" + saved_path_).c_str(), 1);
    }
    ~FakeCpuinfo() {
        setenv("PATH", saved_path_.c_str(), 1);
        unlink((dir_ + "/cat").c_str());
        unlink((dir_ + "/info").c_str());
        rmdir(dir_.c_str());
    }

  private:
    std::string dir_;
    std::string saved_path_;
};

struct ModelCase {
    const char* name;
    const char* cpuinfo;
    int chip0_error;
    int chip4_error;
    const char* line;       // what Lgpio_export prints
    int32_t result;         // what it returns
    const char* open_call;  // the one chip open it makes
};

const char kPi4[] =
    "processor\t: 0\nHardware\t: BCM2835\nRevision\t: c03111\n"
    "Model\t\t: Raspberry Pi 4 Model B Rev 1.1\n";
const char kPi5[] =
    "processor\t: 0\nRevision\t: d04170\nModel\t\t: Raspberry Pi 5 Model B Rev 1.0\n";

const ModelCase kModelCases[] = {
    {"Pi4OpensChip0", kPi4, 0, 0, "open pi gpiochip\n", 0, "lgGpiochipOpen(0) = 0"},
    {"Pi5OpensChip4", kPi5, 0, 0, "open pi 5 gpiochip\n", 0, "lgGpiochipOpen(4) = 0"},
    {"Pi5AnywhereInALine", "Model: my Pi 5 board\n", 0, 0, "open pi 5 gpiochip\n", 0,
     "lgGpiochipOpen(4) = 0"},
    {"Pi5OnSeveralLines", "Pi 5\nPi 5\nPi 5 again\n", 0, 0, "open pi 5 gpiochip\n", 0,
     "lgGpiochipOpen(4) = 0"},
    {"LowerCaseDoesNotCount", "Model\t: raspberry pi 5\n", 0, 0, "open pi gpiochip\n", 0,
     "lgGpiochipOpen(0) = 0"},
    {"NoProcessorInformation", "", 0, 0, "open pi gpiochip\n", 0, "lgGpiochipOpen(0) = 0"},
    {"Chip4FailsWithoutTryingChip0", kPi5, 0, -78, "gpiochip4 open failed\n", -1,
     "lgGpiochipOpen(4) = -78"},
    {"Chip0Fails", kPi4, -93, 0, "gpiochip0 open failed\n", -1, "lgGpiochipOpen(0) = -93"},
};

void PrintTo(const ModelCase& c, std::ostream* out) {
    *out << c.name;
}

class BoardModel : public testing::TestWithParam<ModelCase> {};

TEST_P(BoardModel, OpensTheChipThatSuitsTheBoard) {
    const ModelCase& c = GetParam();
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.gpiochip0_error = c.chip0_error;
    settings.gpiochip4_error = c.chip4_error;
    epdtest::ResetBoard(settings);

    FakeCpuinfo fake(c.cpuinfo);
    int32_t result = 0;
    std::string err;
    const std::string out =
        epdtest::StdoutOf([&] { err = epdtest::StderrOf([&] { result = Lgpio_export(); }); });
    EXPECT_EQ(out, c.line);
    EXPECT_EQ(result, c.result);
    ASSERT_EQ(epdsim::Calls().size(), 1u) << "exactly one chip open, no fallback";
    EXPECT_EQ(epdsim::Calls()[0].text, c.open_call);
    if (c.result < 0) {
        EXPECT_LT(Gpio_handle, 0) << "the handle keeps lgpio's error code";
        EXPECT_NE(err.find("/dev/gpiochip"), std::string::npos) << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BoardModel, testing::ValuesIn(kModelCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(BoardSetUp, ChipLineComesBeforeTheSetUpLineOnAPi5) {
    epdtest::ResetBoard(epdtest::QuietSettings());
    FakeCpuinfo fake(kPi5);
    const std::string out = epdtest::StdoutOf([] { EPD_GPIO_Init(); });
    EXPECT_EQ(out, "open pi 5 gpiochip\nInit gpio for lgpio\r\n");
    EXPECT_EQ(epdsim::Calls()[1].text, "lgGpioClaimOutput(0, 0, 17, 0) = 0");
}

}  // namespace
