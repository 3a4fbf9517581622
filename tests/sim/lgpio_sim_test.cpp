// The simulated lgpio library: handles, claims and their errors, line levels and pulls,
// SPI framing, and that the board never writes to standard output.
#include <gtest/gtest.h>

#include <lgpio.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim.h"
#include "sim_support.h"

namespace {

// Drives the simulated lgpio library through the calls a demo would make and checks two sides of
// it: the codes the calls return, and what the board behind them recorded as calls, wire bytes,
// violations, refreshes and virtual time. That board is one state shared by the whole process, so
// it is reset before each test, and a test that needs other settings resets it again before it
// opens its first handle. From there the order is that of a real program: open a chip, claim a
// line, then write or read it; open an SPI channel, then send on it.
class SimLgpio : public testing::Test {
  protected:
    void SetUp() override { epdsim::Reset(epdtest::QuietSettings()); }
};

// The settings of a working board with the GPIO chips of `layout`.
epdsim::Settings WithChips(const char* layout) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.gpio_chips = epdsim::NamedGpioChips(layout);
    return settings;
}

TEST_F(SimLgpio, ClaimsFollowLgpiosRules) {
    epdsim::Reset(WithChips("pi5-chip0-link"));  // gpiochip4 is a second way to gpiochip0
    const int chip = lgGpiochipOpen(0);
    ASSERT_GE(chip, 0);
    // Only one handle is open after the reset, so the number after it belongs to nobody.
    EXPECT_EQ(lgGpioClaimOutput(chip + 1, 0, 17, 0), LG_BAD_HANDLE);
    EXPECT_EQ(lgGpioWrite(chip, 17, 1), LG_NOT_PERMITTED) << "not claimed";
    EXPECT_EQ(lgGpioClaimOutput(chip, 0, 17, 1), 0);
    EXPECT_EQ(lgGpioRead(chip, 17), 1) << "an output reads back its level";
    EXPECT_EQ(lgGpioWrite(chip, 17, 0), 0);
    EXPECT_EQ(lgGpioRead(chip, 17), 0);

    const int other = lgGpiochipOpen(4);
    ASSERT_GE(other, 0);
    EXPECT_NE(other, chip);
    EXPECT_EQ(lgGpioClaimInput(other, 0, 17), LG_GPIO_BUSY);
    // This chip has 54 lines, so 99 is out of range, which gives a different error from a line
    // that is taken.
    EXPECT_EQ(lgGpioClaimInput(chip, 0, 99), LG_NOT_PERMITTED);
    EXPECT_EQ(lgGpiochipClose(chip), 0);
    EXPECT_EQ(lgGpiochipClose(chip), LG_BAD_HANDLE);
    EXPECT_EQ(lgGpiochipOpen(1), LG_CANNOT_OPEN_CHIP);
}

TEST_F(SimLgpio, ChipInformationTellsTheChipsNameLabelAndLines) {
    epdsim::Settings settings = WithChips("pi5-chip0-link");
    // The label has 40 characters. With a field of 32 bytes, 31 of them and the terminator fit,
    // which is where the expected text below ends.
    settings.gpio_chips.push_back(
        epdsim::GpioChip{7, "gpiochip7", "a-label-much-longer-than-the-field-of-32", 3, false});
    epdsim::Reset(settings);

    lgChipInfo_t info{};
    const int link = lgGpiochipOpen(4);
    ASSERT_EQ(lgGpioGetChipInfo(link, &info), LG_OKAY);
    EXPECT_EQ(info.lines, 54u);
    EXPECT_STREQ(info.name, "gpiochip0") << "a link opens the chip it points at";
    EXPECT_STREQ(info.label, "pinctrl-rp1");
    // The recorded call shows handle 0, the first one given out after a reset, and not the chip
    // number 4 that was opened.
    EXPECT_EQ(epdsim::Calls().back().text,
              "lgGpioGetChipInfo(0, {54, \"gpiochip0\", \"pinctrl-rp1\"}) = 0");

    // Filling the struct with a letter first makes a missing terminator visible: the comparison
    // would run on into the x's instead of stopping at a zero left from before.
    std::memset(&info, 'x', sizeof info);
    ASSERT_EQ(lgGpioGetChipInfo(lgGpiochipOpen(7), &info), LG_OKAY);
    EXPECT_STREQ(info.label, "a-label-much-longer-than-the-fi") << "cut and terminated";
    EXPECT_EQ(lgGpioGetChipInfo(5, &info), LG_BAD_HANDLE);
    lgGpiochipClose(link);
    EXPECT_EQ(lgGpioGetChipInfo(link, &info), LG_BAD_HANDLE);
}

struct LineCase {
    const char* layout;
    int chip;
    int line;
    int result;        // of claiming the line as an output at level 1
    int header_level;  // the header's line of that number afterwards
};

// GoogleTest finds this overload by the argument's type and uses it to describe a failing case in
// words.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.layout << " gpiochip" << c.chip << " line " << c.line;
}

// This fixture has no SetUp of its own, so the test body must reset the board with the case's
// layout before it opens a chip.
class SimLgpioLines : public testing::TestWithParam<LineCase> {};

// Each chip has its own number of lines, and only the header chip's reach the panel.
TEST_P(SimLgpioLines, ClaimsReachTheHeaderOnlyThroughItsChip) {
    const LineCase& c = GetParam();
    epdsim::Reset(WithChips(c.layout));
    const int chip = lgGpiochipOpen(c.chip);
    ASSERT_GE(chip, 0);
    EXPECT_EQ(lgGpioClaimOutput(chip, 0, c.line, 1), c.result);
    if (c.result == LG_OKAY) {
        EXPECT_EQ(lgGpioWrite(chip, c.line, 1), LG_OKAY);
        // A write of 1 succeeds even on a chip away from the header, but reading back then gives
        // 0, so the read is held to the header's level and not to the value written.
        EXPECT_EQ(lgGpioRead(chip, c.line), c.header_level);
    }
    // Checked for refused claims too: they must leave the header's line at 0.
    EXPECT_EQ(epdsim::LineLevel(c.line), c.header_level);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimLgpioLines,
    testing::Values(LineCase{"pi4", 0, 57, LG_OKAY, 1}, LineCase{"pi4", 0, 58, LG_NOT_PERMITTED, 0},
                    LineCase{"pi3", 0, 54, LG_NOT_PERMITTED, 0},
                    LineCase{"pi4", 1, 17, LG_NOT_PERMITTED, 0},  // the firmware's expander
                    LineCase{"pi5-chip4", 4, 17, LG_OKAY, 1},
                    LineCase{"pi5-chip4", 0, 17, LG_OKAY, 0},  // a BCM2712 chip of 32 lines
                    LineCase{"pi5-chip4", 1, 17, LG_NOT_PERMITTED, 0},  // one of 4 lines
                    LineCase{"pi5-moved", 4, 17, LG_OKAY, 0}));         // linked elsewhere

TEST_F(SimLgpio, ChipFaultsFailOnlyChipsThatExist) {
    epdsim::Settings settings = WithChips("pi5-chip0-link");
    settings.gpiochip4_fault = epdsim::OpenFault::kMissing;
    epdsim::Reset(settings);
    EXPECT_EQ(lgGpiochipOpen(4), LG_CANNOT_OPEN_CHIP);
    EXPECT_GE(lgGpiochipOpen(0), 0) << "the link is gone, not the chip";

    settings.gpiochip4_fault = epdsim::OpenFault::kNone;
    settings.gpiochip_fault = epdsim::OpenFault::kNoPermission;
    epdsim::Reset(settings);
    EXPECT_EQ(lgGpiochipOpen(0), LG_NO_PERMISSIONS);
    EXPECT_EQ(lgGpiochipOpen(13), LG_NO_PERMISSIONS);
    EXPECT_EQ(lgGpiochipOpen(5), LG_CANNOT_OPEN_CHIP) << "no such device";
}

TEST_F(SimLgpio, BusyLineWithoutAPanelFollowsItsPull) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.panel_attached = false;
    epdsim::Reset(settings);
    const int chip = lgGpiochipOpen(0);
    ASSERT_EQ(lgGpioClaimInput(chip, LG_SET_PULL_UP, 24), 0);
    EXPECT_EQ(lgGpioRead(chip, 24), 1);
    // Claiming the line again through the same handle is allowed and replaces the pull, so the
    // level turns from 1 to 0 with nothing else driving it.
    ASSERT_EQ(lgGpioClaimInput(chip, LG_SET_PULL_DOWN, 24), 0);
    EXPECT_EQ(lgGpioRead(chip, 24), 0);
}

TEST_F(SimLgpio, BusyLineHeldByAnotherProgramCanNeitherBeClaimedNorRead) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.busy_line_taken = true;
    epdsim::Reset(settings);
    const int chip = lgGpiochipOpen(0);
    EXPECT_EQ(lgGpioClaimInput(chip, LG_SET_PULL_UP, 24), LG_GPIO_BUSY);
    EXPECT_EQ(lgGpioRead(chip, 24), LG_GPIO_BUSY);
    EXPECT_EQ(lgGpioClaimOutput(chip, 0, 25, 1), 0) << "the other lines are the program's";
    EXPECT_EQ(lgGpioRead(chip, 25), 1);
}

TEST_F(SimLgpio, ChipSelectOneLeavesThePanelUnselected) {
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, 17, 1);
    const int spi = lgSpiOpen(0, 1, 8000000, 0);
    ASSERT_GE(spi, 0);
    const char byte = 0x12;
    // The caller sees an ordinary success. That the panel was not listening shows only in the
    // recording, as a byte marked unselected and a single violation.
    EXPECT_EQ(lgSpiWrite(spi, &byte, 1), 1);
    ASSERT_EQ(epdsim::Wire().size(), 1u);
    EXPECT_FALSE(epdsim::Wire()[0].selected);
    ASSERT_EQ(epdsim::Violations().size(), 1u);
    EXPECT_EQ(epdsim::Violations()[0].code, "chip-select");
}

TEST_F(SimLgpio, SpiRejectsBadHandlesAndReportsMisuseOfTheBus) {
    const char bytes[3] = {0x12, 0x00, 0x01};
    EXPECT_EQ(lgSpiWrite(3, bytes, 3), LG_BAD_HANDLE);
    EXPECT_EQ(lgSpiOpen(1, 0, 8000000, 0), LG_SPI_OPEN_FAILED);
    // The low two bits of the flags are the SPI mode, so this asks for mode 3 at 32 MHz. The open
    // succeeds, and the misuse is reported as violations instead of as an error code.
    const int spi = lgSpiOpen(0, 0, 32000000, 3);
    ASSERT_GE(spi, 0);
    EXPECT_EQ(lgSpiWrite(spi, bytes, 3), 3) << "one transfer of three bytes";
    EXPECT_EQ(lgSpiWrite(spi, nullptr, 2), LG_SPI_XFER_FAILED);
    std::vector<std::string> codes;
    for (const auto& violation : epdsim::Violations()) {
        // Other kinds of violation may be recorded as well, so only codes that start with "spi-"
        // are collected. The exact list then shows that each misuse is reported once, in this
        // order.
        if (violation.code.rfind("spi-", 0) == 0) {
            codes.push_back(violation.code);
        }
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"spi-mode", "spi-clock"}));
    EXPECT_EQ(lgSpiClose(spi), 0);
    EXPECT_EQ(lgSpiClose(spi), LG_BAD_HANDLE);
}

// spidev's buffer is 4096 bytes: lgpio's transfer of more fails, and nothing reaches the bus.
TEST_F(SimLgpio, SpiTransferLongerThanSpidevsBufferFailsAndSendsNothing) {
    const int spi = lgSpiOpen(0, 0, 8000000, 0);
    const std::vector<char> bytes(4097, 0x5A);
    EXPECT_EQ(lgSpiWrite(spi, bytes.data(), 4097), LG_SPI_XFER_FAILED);
    EXPECT_TRUE(epdsim::Wire().empty());
    EXPECT_EQ(lgSpiWrite(spi, bytes.data(), 4096), 4096);
    EXPECT_EQ(epdsim::Wire().size(), 4096u);
}

// What a call costs on a Pi: a line access is one ioctl; a transfer is spidev's gap between
// transfers and nine clocks a byte at the bus speed.
TEST_F(SimLgpio, CallsCostWhatTheyWouldOnAPi) {
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, 25, 0);
    const int spi = lgSpiOpen(0, 0, 8000000, 0);
    const std::vector<char> bytes(1000, 0x00);
    struct Case {
        const char* name;
        std::function<void()> call;
        uint64_t ns;
    };
    // The expected times follow from nine clocks a byte: 9 / 8 MHz is 1'125 ns, 1000 bytes take
    // 1'125'000 ns, and 9 / 4 MHz is 2'250 ns, each after a gap of 15'000 ns. The last case opens
    // its channel inside the timed call, which adds 1'000 ns.
    const Case cases[] = {
        {"line write", [&] { lgGpioWrite(chip, 25, 1); }, 1'000},
        {"line read", [&] { lgGpioRead(chip, 25); }, 1'000},
        {"transfer of one byte", [&] { lgSpiWrite(spi, bytes.data(), 1); }, 15'000 + 1'125},
        {"transfer of 1000 bytes", [&] { lgSpiWrite(spi, bytes.data(), 1000); },
         15'000 + 1'125'000},
        {"at 4 MHz", [&] { lgSpiWrite(lgSpiOpen(0, 0, 4000000, 0), bytes.data(), 1); },
         1'000 + 15'000 + 2'250},
    };
    for (const Case& c : cases) {
        // The clock is virtual, so the difference can be compared exactly and does not depend on
        // the machine's load.
        const uint64_t before = epdsim::NowNs();
        c.call();
        EXPECT_EQ(epdsim::NowNs() - before, c.ns) << c.name;
    }
}

// In real time nothing is folded and BUSY is answered from the machine's clock: a loop that
// reads again at once reads until the refresh is over in real time, one that sleeps between
// reads makes a read a sleep.
TEST_F(SimLgpio, InRealTimeBusyIsAnsweredFromTheMachinesClock) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.realtime = true;
    settings.refresh_ms = 40;
    std::vector<uint32_t> reads;
    for (const bool sleeps : {false, true}) {
        epdsim::Reset(settings);
        const int chip = lgGpiochipOpen(0);
        lgGpioClaimOutput(chip, 0, 17, 1);  // out of reset
        lgGpioClaimOutput(chip, 0, 25, 0);  // D/C low: a command
        lgGpioClaimInput(chip, LG_SET_PULL_UP, 24);
        const int spi = lgSpiOpen(0, 0, 8000000, 0);
        const char activate = 0x20;
        // Taken before the command is sent, so that the measured wait covers the whole refresh and
        // 40 ms is a true lower bound.
        const auto start = std::chrono::steady_clock::now();
        lgSpiWrite(spi, &activate, 1);  // the power-up update sequence shows the RAM
        while (lgGpioRead(chip, 24) == 1) {
            if (sleeps) {
                lguSleep(0.005);
            }
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(40)) << (sleeps ? "sleeping" : "spinning");
        ASSERT_EQ(epdsim::Refreshes().size(), 1u);
        reads.push_back(epdsim::Refreshes()[0].wait.reads);
        // The read that finds BUSY low ends the loop without a sleep, so there is one sleep fewer
        // than reads: nine reads would have eight sleeps between them.
        EXPECT_EQ(epdsim::Refreshes()[0].wait.sleeps, sleeps ? reads.back() - 1 : 0u);
    }
    // The loop runs without sleeps first, so index 0 is the spinning run and index 1 the sleeping
    // one. Sleeps of 5 ms fill 40 ms in about eight, and sleeps that overrun only lower the number
    // of reads.
    EXPECT_LE(reads[1], 10u) << "a read every 5 ms of 40";
    EXPECT_GT(reads[0], 100u) << "more than the 41 that reads of a millisecond each would be";
}

// A program that refreshes for days keeps neither more memory nor more files for it: the
// first 99 refreshes have their pictures and summary entries, and then only the last one.
TEST_F(SimLgpio, LongRunKeepsTheFirstRefreshesAndTheLastOne) {
    // mkdtemp writes the folder's final name over the X's, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/epd-long-run-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.out_dir = folder;
    settings.trace = false;
    settings.record = false;  // as in a program
    settings.refresh_ms = 1;
    epdsim::Reset(settings);
    const int chip = lgGpiochipOpen(0);
    lgGpioClaimOutput(chip, 0, 17, 1);  // out of reset
    lgGpioClaimOutput(chip, 0, 25, 0);  // D/C low: commands
    const int spi = lgSpiOpen(0, 0, 8000000, 0);
    // White in both RAMs, which makes small pictures (RAM never written is noise).
    for (const char command : {'\x24', '\x26'}) {
        // The two RAMs take opposite values for white, 0xFF after command 0x24 and 0x00 after
        // 0x26. Each gets 5000 bytes, sent as two halves because one transfer may not exceed 4096.
        const std::vector<char> plane(2500, command == 0x24 ? '\xFF' : '\x00');
        lgGpioWrite(chip, 25, 0);
        lgSpiWrite(spi, &command, 1);
        lgGpioWrite(chip, 25, 1);
        lgSpiWrite(spi, plane.data(), 2500);
        lgSpiWrite(spi, plane.data(), 2500);
    }
    // D/C was left high by the last data transfer. It must be low again, or the activations below
    // would be taken for data and nothing would refresh.
    lgGpioWrite(chip, 25, 0);
    constexpr int kRefreshes = 150;
    for (int i = 0; i < kRefreshes; ++i) {
        const char activate = 0x20;  // the power-up update sequence shows the RAM
        lgSpiWrite(spi, &activate, 1);
        // Sleeping 2 ms outlasts the refresh of 1 ms, so the panel is idle again before the next
        // activation.
        lguSleep(0.002);
    }
    EXPECT_EQ(epdsim::Refreshes().size(), 99u);
    // Ends the run, after which the summary is read; it must therefore come before the file is
    // opened.
    epdsim::Finish();
    std::ifstream file(std::string(folder) + "/summary.txt");
    std::stringstream summary;
    summary << file.rdbuf();
    EXPECT_EQ(summary.str().rfind("refreshes: 150\n", 0), 0u) << summary.str();
    EXPECT_NE(summary.str().find("\n  99 at "), std::string::npos);
    // Of 150 refreshes the first 99 and the last are listed, which leaves 150 - 99 - 1 = 50 to be
    // counted in one line.
    EXPECT_NE(summary.str().find("\n  ... 50 more\n  150 at "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "/refresh-99.png"));
    EXPECT_FALSE(std::filesystem::exists(std::string(folder) + "/refresh-100.png"));
    EXPECT_TRUE(std::filesystem::exists(std::string(folder) + "/panel.png"));
    std::filesystem::remove_all(folder);
}

TEST_F(SimLgpio, SerialI2cAndPwmCallsAreRecordedWithTheirResults) {
    const int chip = lgGpiochipOpen(0);
    const int serial = lgSerialOpen("/dev/ttyS0", 115200, 0);
    EXPECT_GE(serial, 0);
    // The same device and speed were accepted with flags of 0; a flag of 1 is refused.
    EXPECT_EQ(lgSerialOpen("/dev/ttyS0", 115200, 1), LG_NOT_PERMITTED);
    EXPECT_EQ(lgSerialWriteByte(serial, 0x41), 0);
    EXPECT_LT(lgSerialReadByte(serial), 0) << "nothing ever arrives";
    char buffer[4];
    EXPECT_EQ(lgSerialRead(serial, buffer, 4), 0);
    EXPECT_GE(lgI2cOpen(1, 0x3C, 0), 0);
    // I2C addresses here have seven bits, so 0x80 is the first one too large.
    EXPECT_EQ(lgI2cOpen(1, 0x80, 0), LG_NOT_PERMITTED);
    EXPECT_EQ(lgTxPwm(chip, 18, 1000.0f, 50.0f, 0, 0), LG_NOT_PERMITTED) << "not an output";
    lgGpioClaimOutput(chip, 0, 18, 0);
    EXPECT_EQ(lgTxPwm(chip, 18, 1000.0f, 50.0f, 0, 0), 0);
    EXPECT_EQ(lgTxPwm(chip, 18, 20000.0f, 50.0f, 0, 0), LG_NOT_PERMITTED);
    const auto& calls = epdsim::Calls();
    // Entry 0 is the opening of the chip, so the first serial call is entry 1. Refused calls are
    // recorded too, with the number of their error: the last entry ends in -7 for
    // LG_NOT_PERMITTED.
    EXPECT_EQ(calls[1].text, "lgSerialOpen(\"/dev/ttyS0\", 115200, 0) = 0");
    EXPECT_EQ(calls.back().text, "lgTxPwm(0, 18, 20000, 50, 0, 0) = -7");
}

TEST_F(SimLgpio, SleepAndTimestampRunOnTheVirtualClock) {
    const uint64_t before = lguTimestamp();
    lguSleep(2.5);
    // A negative sleep must neither fail nor move the clock: the total still has to lie between
    // 2.5 s and 1 ms more, which leaves room for what the calls themselves cost.
    lguSleep(-1.0);
    EXPECT_GE(lguTimestamp() - before, 2'500'000'000u);
    EXPECT_LT(lguTimestamp() - before, 2'501'000'000u);
    EXPECT_STREQ(lguErrorText(LG_SPI_OPEN_FAILED), "cannot open SPI device");
}

TEST_F(SimLgpio, WritesNothingToStandardOutput) {
    const std::string out = epdtest::StdoutOf([] {
        const int chip = lgGpiochipOpen(0);
        lgGpioClaimOutput(chip, 0, 17, 0);
        lgGpioWrite(chip, 17, 1);
        const int spi = lgSpiOpen(0, 0, 8000000, 0);
        const char bad = 0x01;
        lgSpiWrite(spi, &bad, 1);  // a violation, reported only in the recording
        // Finishing inside the captured function puts whatever the end of the run does under the
        // same check.
        epdsim::Finish();
    });
    EXPECT_EQ(out, "");
    // Shows that the bad byte did cause a violation; without one, the empty output would prove
    // nothing about how violations are reported.
    EXPECT_FALSE(epdsim::Violations().empty());
}

// Lines or SPI used before any chip or SPI device was opened: a program that never set the
// board up. Flagged once; a set-up that was tried and failed is the board's fault, not this.
TEST_F(SimLgpio, CallsBeforeTheSetUpAreViolations) {
    const auto before = [] {
        int count = 0;
        for (const epdsim::Violation& violation : epdsim::Violations()) {
            count += violation.code == "before-set-up" ? 1 : 0;
        }
        return count;
    };
    lgGpioWrite(0, 17, 1);
    lgGpioRead(0, 24);
    EXPECT_EQ(before(), 1);
    const char byte = 0x12;
    lgSpiWrite(0, &byte, 1);
    EXPECT_EQ(before(), 1) << "said once a run";

    epdsim::Reset(epdtest::QuietSettings());
    lgSpiWrite(0, &byte, 1);
    EXPECT_EQ(before(), 1) << "SPI before its open";

    epdsim::Settings failing = epdtest::QuietSettings();
    failing.gpiochip_fault = epdsim::OpenFault::kMissing;
    epdsim::Reset(failing);
    EXPECT_LT(lgGpiochipOpen(0), 0);
    lgGpioWrite(0, 17, 1);
    EXPECT_EQ(before(), 0) << "the set-up was tried: its failure is reported as such";
}

}  // namespace
