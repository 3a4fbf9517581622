// The simulated board's settings from EPD_SIM_* environment variables.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim.h"
#include "sim_support.h"

namespace {

// The number of the header's chip in a layout, or -1.
int HeaderChip(const epdsim::GpioChips& chips) {
    // Stops at the first chip flagged as the header's and gives its number, not its place in the
    // layout; -1 covers an empty layout as well as one with no header chip.
    for (const epdsim::GpioChip& chip : chips) {
        if (chip.header) {
            return chip.number;
        }
    }
    return -1;
}

// The environment belongs to the whole process, so the variables in kSimVariables are removed
// before and after each test. A variable missing from that list would leak from one test, or from
// the caller's shell, into the next.
class SimSettings : public testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : epdtest::kSimVariables) {
            unsetenv(name);
        }
    }
    void TearDown() override { SetUp(); }
};

TEST_F(SimSettings, DefaultsDescribeAWorkingBoard) {
    const epdsim::Settings settings = epdsim::SettingsFromEnvironment();
    EXPECT_EQ(settings.out_dir, "sim-out");
    EXPECT_TRUE(settings.panel_attached);
    EXPECT_EQ(settings.busy_fault, epdsim::BusyFault::None);
    EXPECT_EQ(settings.gpiochip0_fault, epdsim::OpenFault::kNone);
    EXPECT_FALSE(settings.spi_fails);
    EXPECT_FALSE(settings.setup_fails);
    // An empty optional keeps "not set" apart from a time of 0 ms.
    EXPECT_FALSE(settings.refresh_ms.has_value()) << "the panel's own time";
    // Compares addresses: the setting must point at the very object DefaultPanel() returns, not at
    // an equal copy.
    EXPECT_EQ(settings.panel_model, &epd::DefaultPanel());
    EXPECT_EQ(settings.power, epdsim::Power::kKept);
    EXPECT_FALSE(settings.realtime);
    EXPECT_TRUE(settings.trace);
    EXPECT_EQ(settings.png_scale, 1);
    EXPECT_EQ(HeaderChip(settings.gpio_chips), HeaderChip(epdsim::NamedGpioChips("auto")));
}

TEST_F(SimSettings, FaultsAndOptionsAreRead) {
    setenv("EPD_SIM_OUT", "out/run", 1);
    setenv("EPD_SIM_PANEL", "absent", 1);
    setenv("EPD_SIM_BUSY", "stuck-low", 1);
    // One comma-separated list turns on five separate faults, each checked below through its own
    // field.
    setenv("EPD_SIM_FAIL", "gpiochip4,spi,busy-line,wiringpi-setup,wiringpi-board", 1);
    setenv("EPD_SIM_REFRESH_MS", "20000", 1);
    setenv("EPD_SIM_REALTIME", "1", 1);
    setenv("EPD_SIM_SCALE", "3", 1);
    setenv("EPD_SIM_CHIPS", "pi5-moved", 1);
    setenv("EPD_SIM_PANEL_MODEL", "2.13-bw", 1);
    setenv("EPD_SIM_POWER", "cycled", 1);
    const epdsim::Settings settings = epdsim::SettingsFromEnvironment();
    EXPECT_EQ(settings.out_dir, "out/run");
    EXPECT_FALSE(settings.panel_attached);
    EXPECT_EQ(settings.busy_fault, epdsim::BusyFault::StuckLow);
    // Naming gpiochip4 must leave chip 0 working, so the two fields are checked side by side.
    EXPECT_EQ(settings.gpiochip0_fault, epdsim::OpenFault::kNone);
    EXPECT_EQ(settings.gpiochip4_fault, epdsim::OpenFault::kMissing);
    EXPECT_TRUE(settings.spi_fails);
    EXPECT_TRUE(settings.busy_line_taken);
    EXPECT_TRUE(settings.setup_fails);
    EXPECT_TRUE(settings.board_unknown);
    // Comparing the optional with a value also fails when it is empty, so no separate has_value()
    // check is needed.
    EXPECT_EQ(settings.refresh_ms, 20000u);
    EXPECT_EQ(settings.panel_model, epd::FindPanel("2.13-bw"));
    EXPECT_EQ(settings.power, epdsim::Power::kCycled);
    EXPECT_TRUE(settings.realtime);
    EXPECT_EQ(settings.png_scale, 3);
    EXPECT_EQ(HeaderChip(settings.gpio_chips), 10);
}

// A panel that is not in the table is not guessed at: the message lists those that are.
TEST_F(SimSettings, UnknownPanelModelEndsTheProcessWithTheList) {
    setenv("EPD_SIM_PANEL_MODEL", "2.9", 1);
    // EXPECT_EXIT runs the call in a child process, so its exit leaves this test program running.
    // The text is a regular expression looked for in the child's stderr.
    EXPECT_EXIT(epdsim::SettingsFromEnvironment(), testing::ExitedWithCode(2),
                "EPD_SIM_PANEL_MODEL=2.9 is not understood; expected one of 1.54-bwr, 1.54-bw, "
                "2.13-bwr, 2.13-bw, 2.9-bwr, 2.9-bw, 4.2-bwr, 4.2-bw");
}

TEST_F(SimSettings, PermissionFaultFailsEveryChip) {
    setenv("EPD_SIM_FAIL", "gpio-permission", 1);
    const epdsim::Settings settings = epdsim::SettingsFromEnvironment();
    EXPECT_EQ(settings.gpiochip_fault, epdsim::OpenFault::kNoPermission);
    // The fault for all chips has a field of its own; the one for chip 0 is not filled in from it.
    EXPECT_EQ(settings.gpiochip0_fault, epdsim::OpenFault::kNone);
}

TEST_F(SimSettings, SystemTimeIsSetAtAGivenMomentByAGivenShift) {
    // The form is moment:shift, both in seconds: 2 becomes 2,000,000,000 ns, and -3600, an hour
    // back, becomes -3,600,000,000,000 ns.
    setenv("EPD_SIM_TIME_SET", "2:-3600", 1);
    const epdsim::Settings settings = epdsim::SettingsFromEnvironment();
    EXPECT_EQ(settings.wall_set_at_ns, 2'000'000'000u);
    EXPECT_EQ(settings.wall_set_by_ns, -3'600'000'000'000);
}

TEST_F(SimSettings, TimeRateIsReadAndCannotSpeedUpRealTime) {
    setenv("EPD_SIM_TIME_RATE", "10000", 1);
    EXPECT_EQ(epdsim::SettingsFromEnvironment().time_rate, 10000u);
    // The rate set above is still in the environment, so the second read sees both variables; it
    // is the pair that is refused, as the rate alone was accepted.
    setenv("EPD_SIM_REALTIME", "1", 1);
    EXPECT_EXIT(epdsim::SettingsFromEnvironment(), testing::ExitedWithCode(2),
                "EPD_SIM_TIME_RATE=10000 .*EPD_SIM_REALTIME=1");
}

struct BadSetting {
    const char* name;
    const char* value;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in BadSetting's namespace; a
// failing case is then shown as name=value.
void PrintTo(const BadSetting& b, std::ostream* out) {
    *out << b.name << "=" << b.value;
}

// Unlike SimSettings, this fixture clears nothing, so the test removes the variable it set.
class SimBadSetting : public testing::TestWithParam<BadSetting> {};

// A mistyped fault must not silently give a working board.
TEST_P(SimBadSetting, EndsTheProcessWithAMessage) {
    setenv(GetParam().name, GetParam().value, 1);
    // The pattern is the variable's name, so the message must say which setting was wrong.
    EXPECT_EXIT(epdsim::SettingsFromEnvironment(), testing::ExitedWithCode(2), GetParam().name);
    unsetenv(GetParam().name);
}

// "spi,gpio" pairs a known fault with an unknown one: one bad entry refuses the whole list. The
// time settings lack a shift ("2", "2:") or have a negative moment ("-1:5").
INSTANTIATE_TEST_SUITE_P(
    Cases, SimBadSetting,
    testing::Values(BadSetting{"EPD_SIM_OUT", ""}, BadSetting{"EPD_SIM_BUSY", "stuck"},
                    BadSetting{"EPD_SIM_PANEL", "none"}, BadSetting{"EPD_SIM_FAIL", "spi,gpio"},
                    BadSetting{"EPD_SIM_CHIPS", "pi5"}, BadSetting{"EPD_SIM_REFRESH_MS", "15s"},
                    BadSetting{"EPD_SIM_SCALE", "0"}, BadSetting{"EPD_SIM_TIME_RATE", "0"},
                    BadSetting{"EPD_SIM_TIME_SET", "2"}, BadSetting{"EPD_SIM_TIME_SET", "2:"},
                    BadSetting{"EPD_SIM_TIME_SET", "-1:5"}, BadSetting{"EPD_SIM_POWER", "off"}));

}  // namespace
