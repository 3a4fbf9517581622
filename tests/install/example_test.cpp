// The example program, built against the installed kit with find_package and with
// pkg-config, run on the simulated board: one refresh that is the reviewed golden picture,
// pixel for pixel, with no protocol violation and the panel asleep at the end.
#include <gtest/gtest.h>

#include <string>

#include "png_read.h"
#include "run_program.h"

namespace {

// The readings the golden picture shows; the time would otherwise be the clock's.
const std::vector<std::string> kReadings = {"07:45:30", "31", "64"};

class Example : public testing::TestWithParam<const char*> {};

TEST_P(Example, ShowsTheGoldenCardOnTheSimulatedBoard) {
    epdtest::ProgramRunner runner;
    const epdtest::Run run = runner.Start(GetParam(), kReadings, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "open pi gpiochip\nInit gpio for lgpio\r\n");
    const std::string summary = run.File("summary.txt");
    EXPECT_EQ(epdtest::SummaryCount(summary, "refreshes"), 1) << summary;
    EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
    const auto shown = epdtest::PictureFromPng(run.folder + "/refresh-01.png");
    const auto golden = epdtest::PictureFromPng(EPD_EXAMPLE_GOLDEN);
    ASSERT_TRUE(shown.has_value());
    ASSERT_TRUE(golden.has_value()) << "no golden picture " << EPD_EXAMPLE_GOLDEN;
    EXPECT_TRUE(*shown == *golden) << "the card differs from the golden picture";
}

TEST_P(Example, ReportsABoardThatDoesNotOpen) {
    epdtest::ProgramRunner runner;
    const epdtest::Run run = runner.Start(GetParam(), kReadings, {{"EPD_SIM_FAIL", "spi"}});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("status_card: the GPIO chip or SPI cannot be opened"), std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(BuiltBothWays, Example,
                         testing::Values(EPD_EXAMPLE_CMAKE, EPD_EXAMPLE_MAKE),
                         [](const auto& test) {
                             return std::string(test.index == 0 ? "FindPackage" : "PkgConfig");
                         });

}  // namespace
