// The demo programs as a user runs them, on the simulated board: standard output byte for
// byte, exit status, the recorded run, the pictures against the reviewed golden ones, and
// every board fault.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "golden.h"
#include "png_read.h"
#include "run_program.h"

namespace {

// Runs both demo programs against the simulated board and checks what each run leaves behind: exit
// status, both output streams, the trace, the summary and the pictures. Two tables drive the
// parameterised suites, one row per program for normal runs and one row per fault for the broken
// boards. Two further tests read the traces, to compare the bytes sent by the two programs and to
// check the order of release at the end. Expected texts are compared byte for byte, so their mix
// of line endings matters.
const char* const kLgpio = EPD_DEMO_LGPIO;
const char* const kWiringPi = EPD_DEMO_WIRINGPI;

constexpr char kTimeout[] = "ERR:e-Paper busy timeout, check the panel and its wiring!\r\n";
const std::string kLgpioOut =
    "1.54inch epaper demo\r\nopen pi gpiochip\nInit gpio for lgpio\r\n"
    "NewImage:BlackImage and RedImage\r\nend\n";
const std::string kWiringPiOut =
    "1.54inch epaper demo\r\nInit gpio for wiringpi\r\nNewImage:BlackImage and RedImage\r\n";

struct Program {
    const char* name;  // also the folder of its golden pictures
    const char* path;
    const std::string* out;
    // Used both as the exact count expected in the summary and as the number of golden pictures
    // compared.
    long refreshes;
};

const Program kPrograms[] = {
    {"lgpio", kLgpio, &kLgpioOut, 3},
    {"wiringpi", kWiringPi, &kWiringPiOut, 5},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures; it has
// to stay in the same namespace as the type.
void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

class DemoProgram : public testing::TestWithParam<Program> {
  protected:
    // GoogleTest builds a new fixture for each test, so runs share a runner only within one test.
    epdtest::ProgramRunner runner;
};

TEST_P(DemoProgram, PrintsItsLinesAndExitsZero) {
    const epdtest::Run run = runner.Start(GetParam().path, {}, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, *GetParam().out);
    EXPECT_EQ(run.err, run.SimNotice()) << "said once that it runs on the simulated board";
}

TEST_P(DemoProgram, ShowsTheGoldenPicturesWithNoProtocolViolation) {
    const epdtest::Run run = runner.Start(GetParam().path, {}, {});
    const std::string summary = run.File("summary.txt");
    EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
    // Stops the test on a wrong count, before the loop looks for pictures that were never made.
    ASSERT_EQ(epdtest::SummaryCount(summary, "refreshes"), GetParam().refreshes) << summary;
    const std::string golden = std::string(EPD_GOLDEN_DIR) + "/" + GetParam().name;
    for (long n = 1; n <= GetParam().refreshes; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "refresh-%02ld.png", n);
        EXPECT_TRUE(epdtest::MatchesGolden(run.folder + "/" + name, golden + "/" + name));
    }
    // Looks for the golden picture one past the last refresh, for example refresh-04.png for the
    // lgpio program's 3, so that a run that became shorter cannot pass unnoticed.
    char extra[48];
    std::snprintf(extra, sizeof extra, "/refresh-%02ld.png", GetParam().refreshes + 1);
    EXPECT_FALSE(std::filesystem::exists(golden + extra)) << "a golden picture was not shown";
}

TEST_P(DemoProgram, IgnoresItsArguments) {
    // The run without arguments is the baseline for both the output and the recorded run.
    const epdtest::Run plain = runner.Start(GetParam().path, {}, {});
    const epdtest::Run with_args =
        runner.Start(GetParam().path, {"--help", "-x", "extra words"}, {});
    EXPECT_EQ(with_args.status, 0);
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_TRUE(epdtest::SameRun(with_args, plain)) << "the recorded runs differ";
}

TEST_P(DemoProgram, EndsWithThePanelWhiteAndAsleep) {
    const epdtest::Run run = runner.Start(GetParam().path, {}, {});
    const auto last = epdtest::PictureFromPng(run.folder + "/panel.png");
    ASSERT_TRUE(last.has_value());
    for (epdsim::Pixel pixel : last->pixels()) {
        // An assertion rather than an expectation, so that the first pixel that is not white ends
        // the test instead of each one being reported.
        ASSERT_EQ(pixel, epdsim::Pixel::White);
    }
    // Asleep at the end: the board would have reported "awake-at-end" otherwise.
    EXPECT_EQ(run.File("summary.txt").find("awake-at-end"), std::string::npos);
}

// The row's name becomes the end of the test's name, so it must be unique in the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, DemoProgram, testing::ValuesIn(kPrograms),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(DemoPrograms, WhiteCyclesSendTheSameBytesOverBothLibraries) {
    epdtest::ProgramRunner runner;
    const auto lgpio = epdtest::CyclesFromTrace(runner.Start(kLgpio, {}, {}).File("trace.txt"));
    const auto wiringpi =
        epdtest::CyclesFromTrace(runner.Start(kWiringPi, {}, {}).File("trace.txt"));
    // front() and back() need cycles to read, and with fewer than two they would be the same one.
    ASSERT_GE(lgpio.size(), 2u);
    // The index below is an unsigned subtraction, which would wrap round if lgpio had more cycles.
    ASSERT_LE(lgpio.size(), wiringpi.size());
    // The wiringPi demo shows its built-in pictures first, so the runs are lined up from their
    // ends: with 3 and 5 cycles this is index 5 - 3 = 2.
    EXPECT_EQ(lgpio.front(), wiringpi[wiringpi.size() - lgpio.size()]) << "first white cycle";
    EXPECT_EQ(lgpio.back(), wiringpi.back()) << "closing white cycle";
    EXPECT_EQ(lgpio.front(), lgpio.back());
}

TEST(DemoPrograms, LgpioProgramReleasesSpiThenTheChipAfterTheLastPause) {
    epdtest::ProgramRunner runner;
    const std::string trace = runner.Start(kLgpio, {}, {}).File("trace.txt");
    // Positions in the trace text stand for order in time; the last occurrence of each call is the
    // one that belongs to the end of the run.
    const size_t pause = trace.rfind("lguSleep(2)");
    const size_t spi = trace.rfind("lgSpiClose(0) = 0");
    const size_t chip = trace.rfind("lgGpiochipClose(0) = 0");
    // npos is the largest size_t, so without these checks a missing chip close would still pass as
    // coming after the SPI close.
    ASSERT_NE(pause, std::string::npos);
    ASSERT_NE(spi, std::string::npos);
    ASSERT_NE(chip, std::string::npos);
    EXPECT_LT(pause, spi);
    EXPECT_LT(spi, chip);
}

// However long the panel stays busy, a run costs about one timeout of virtual time beyond
// its pauses; where BUSY cannot be read at all, not even that.
constexpr double kPausesSeconds = 2.0 + 3.0 + 3.0 + 1.0;  // the lgpio demo's, and a margin
// Comes to 105 s, the bound for every fault that sets none of its own; the pauses alone come to 9
// s.
constexpr double kOneTimeoutSeconds = 45.0 + 60.0;

struct FaultCase {
    const char* name;
    const char* program;
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
    const char* err_contains;  // nullptr: nothing on standard error but the board's notice
    double at_most_seconds = kOneTimeoutSeconds;  // of virtual time
    int status = 0;
};

// The chip line must bring its own line ending, and whatever a fault prints after the set-up goes
// in the second argument. With "open pi gpiochip\n" and an empty second argument the result equals
// kLgpioOut.
std::string Lgpio(const std::string& chip_line, const std::string& after_init) {
    return "1.54inch epaper demo\r\n" + chip_line + "Init gpio for lgpio\r\n" + after_init +
           "NewImage:BlackImage and RedImage\r\nend\n";
}

// The rows copy the expected strings, so this table must stay below them: objects in one source
// file are initialised in the order they are defined.
const FaultCase kFaults[] = {
    {"LgpioNoPanel",
     kLgpio,
     {{"EPD_SIM_PANEL", "absent"}},
     Lgpio("open pi gpiochip\n", kTimeout),
     nullptr},
    {"LgpioBusyStuckHigh",
     kLgpio,
     {{"EPD_SIM_BUSY", "stuck-high"}},
     Lgpio("open pi gpiochip\n", kTimeout),
     nullptr},
    {"LgpioBusyStuckLow", kLgpio, {{"EPD_SIM_BUSY", "stuck-low"}}, kLgpioOut, nullptr},
    // No chip: every read of BUSY fails, and each wait ends at once.
    {"LgpioChipFails",
     kLgpio,
     {{"EPD_SIM_FAIL", "gpiochip0"}},
     Lgpio("gpiochip0 open failed\n", kTimeout),
     "/dev/gpiochip0",
     kPausesSeconds},
    {"LgpioChipNotPermitted",
     kLgpio,
     {{"EPD_SIM_FAIL", "gpio-permission"}},
     Lgpio("gpiochip0 open failed\n", kTimeout),
     "gpio group",
     kPausesSeconds},
    {"LgpioSpiFails",
     kLgpio,
     {{"EPD_SIM_FAIL", "spi"}},
     Lgpio("open pi gpiochip\n", "lgpio lib init failed! \r\n"),
     "raspi-config"},
    {"WiringPiNoPanel", kWiringPi, {{"EPD_SIM_PANEL", "absent"}}, kWiringPiOut, nullptr},
    {"WiringPiBusyStuckHigh",
     kWiringPi,
     {{"EPD_SIM_BUSY", "stuck-high"}},
     "1.54inch epaper demo\r\nInit gpio for wiringpi\r\n" + std::string(kTimeout) +
         "NewImage:BlackImage and RedImage\r\n",
     nullptr},
    {"WiringPiBusyStuckLow", kWiringPi, {{"EPD_SIM_BUSY", "stuck-low"}}, kWiringPiOut, nullptr},
    {"WiringPiSetUpFails",
     kWiringPi,
     {{"EPD_SIM_FAIL", "wiringpi-setup"}},
     "1.54inch epaper demo\r\nInit gpio for wiringpi\r\nwiringPi lib init failed! \r\n"
     "NewImage:BlackImage and RedImage\r\n",
     nullptr},
    {"WiringPiSpiFails", kWiringPi, {{"EPD_SIM_FAIL", "wiringpi-spi"}}, kWiringPiOut, nullptr},
    // wiringPi ends the process itself on a board it cannot identify; the run then ends with
    // the status of a board that cannot be set up, not with the library's.
    {"WiringPiBoardUnknown",
     kWiringPi,
     {{"EPD_SIM_FAIL", "wiringpi-board"}},
     "1.54inch epaper demo\r\nInit gpio for wiringpi\r\nwiringPi lib init failed! \r\n",
     "wiringPi cannot identify this board",
     kOneTimeoutSeconds,
     3},
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.name;
}

class BoardFault : public testing::TestWithParam<FaultCase> {};

TEST_P(BoardFault, RunEndsWithTheRightLinesAndStatusInGoodTime) {
    epdtest::ProgramRunner runner;
    const FaultCase& c = GetParam();
    const epdtest::Run run = runner.Start(c.program, {}, c.env);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (c.err_contains) {
        // Searching backwards from position 0 can only match at the very start, so the notice has
        // to come first; the fault's own text may stand anywhere after it.
        EXPECT_EQ(run.err.rfind(run.SimNotice(), 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.err_contains), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, run.SimNotice());
    }
    const std::string summary = run.File("summary.txt");
    // The label is 14 characters long, which is the offset added below; stod then reads the number
    // and stops at whatever follows it.
    const size_t at = summary.find("virtual time: ");
    ASSERT_NE(at, std::string::npos) << summary;
    EXPECT_LT(std::stod(summary.substr(at + 14)), c.at_most_seconds) << summary;
}

INSTANTIATE_TEST_SUITE_P(Faults, BoardFault, testing::ValuesIn(kFaults),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
