// The simulated wiringPi library: its pin numbering, its failure rule, full-duplex SPI and
// its millisecond clock.
#include <gtest/gtest.h>

#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "sim.h"
#include "sim_support.h"

namespace {

// Drives the simulator through wiringPi's own calls and checks the effect on the simulator's side:
// line levels, bytes on the wire, violations, panel RAM and virtual time. The fixture resets the
// simulator to quiet settings before each test; a test that needs a fault resets it again with
// changed settings before wiringPiSetup. WIRINGPI_CODES is removed before and after, because it
// decides whether a failed set-up ends the process or returns a code.
class SimWiringPi : public testing::Test {
  protected:
    void SetUp() override {
        unsetenv("WIRINGPI_CODES");
        epdsim::Reset(epdtest::QuietSettings());
    }
    void TearDown() override { unsetenv("WIRINGPI_CODES"); }
};

TEST_F(SimWiringPi, PinsAreWiringPiNumbersOfTheSameHeaderLines) {
    ASSERT_EQ(wiringPiSetup(), 0);
    struct {
        int pin, bcm;
    } const kPins[] = {{0, 17}, {5, 24}, {6, 25}, {10, 8}};
    for (const auto& pin : kPins) {
        pinMode(pin.pin, OUTPUT);
        digitalWrite(pin.pin, HIGH);
        EXPECT_EQ(epdsim::LineLevel(pin.bcm), 1) << "pin " << pin.pin;
        digitalWrite(pin.pin, LOW);
        EXPECT_EQ(epdsim::LineLevel(pin.bcm), 0) << "pin " << pin.pin;
    }
}

TEST_F(SimWiringPi, BusyInputWithoutAPanelFollowsItsPull) {
    epdsim::Settings settings = epdtest::QuietSettings();
    // With no panel nothing drives BUSY, so the pull alone decides what is read.
    settings.panel_attached = false;
    epdsim::Reset(settings);
    wiringPiSetup();
    pinMode(5, INPUT);
    pullUpDnControl(5, PUD_UP);
    EXPECT_EQ(digitalRead(5), 1);
    pullUpDnControl(5, PUD_DOWN);
    EXPECT_EQ(digitalRead(5), 0);
}

TEST_F(SimWiringPi, FailingSetUpEndsTheProgramUnlessCodesAreWanted) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.setup_fails = true;
    epdsim::Reset(settings);
    EXPECT_EXIT(wiringPiSetup(), testing::ExitedWithCode(EXIT_FAILURE), "wiringPiSetup");
    setenv("WIRINGPI_CODES", "1", 1);
    EXPECT_EQ(wiringPiSetup(), -1);
    pinMode(0, OUTPUT);
    digitalWrite(0, HIGH);
    EXPECT_EQ(epdsim::LineLevel(17), 0) << "nothing is set up";
}

TEST_F(SimWiringPi, UnknownBoardEndsTheProgramWhateverCodesSay) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.board_unknown = true;
    epdsim::Reset(settings);
    setenv("WIRINGPI_CODES", "1", 1);
    EXPECT_EXIT(wiringPiSetup(), testing::ExitedWithCode(EXIT_FAILURE),
                "Unable to determine Raspberry Pi board revision");
}

TEST_F(SimWiringPi, SpiIsFullDuplexAndFramedByChipSelectZero) {
    wiringPiSetup();
    pinMode(0, OUTPUT);
    digitalWrite(0, HIGH);  // panel out of reset
    ASSERT_EQ(wiringPiSPISetup(0, 8000000), 3);
    unsigned char byte = 0x12;
    EXPECT_EQ(wiringPiSPIDataRW(0, &byte, 1), 1);
    EXPECT_EQ(byte, 0x00) << "the buffer holds the byte clocked in";
    ASSERT_EQ(epdsim::Wire().size(), 1u);
    EXPECT_TRUE(epdsim::Wire()[0].selected) << "CE0 frames it while pin 10 is no GPIO";

    pinMode(10, OUTPUT);
    digitalWrite(10, HIGH);  // chip select taken over by hand, and high
    // The first transfer overwrote the buffer with the byte it read, so the value has to be loaded
    // again.
    byte = 0x12;
    wiringPiSPIDataRW(0, &byte, 1);
    EXPECT_FALSE(epdsim::Wire().back().selected);
    ASSERT_FALSE(epdsim::Violations().empty());
    EXPECT_EQ(epdsim::Violations().back().code, "chip-select");
}

// spidev's buffer is 4096 bytes: a longer transfer fails with EMSGSIZE, sends nothing and
// leaves the buffer as it was.
TEST_F(SimWiringPi, SpiTransferLongerThanSpidevsBufferFailsAndSendsNothing) {
    wiringPiSetup();
    ASSERT_EQ(wiringPiSPISetup(0, 8000000), 3);
    std::vector<unsigned char> bytes(4097, 0x5A);
    // Cleared so that the EMSGSIZE seen below can only come from this transfer.
    errno = 0;
    EXPECT_EQ(wiringPiSPIDataRW(0, bytes.data(), 4097), -1);
    EXPECT_EQ(errno, EMSGSIZE);
    EXPECT_TRUE(epdsim::Wire().empty());
    EXPECT_EQ(bytes[0], 0x5A);
    // The largest length that still passes. The wire then holds exactly these 4096 bytes, none
    // from the refused call.
    EXPECT_EQ(wiringPiSPIDataRW(0, bytes.data(), 4096), 4096);
    EXPECT_EQ(epdsim::Wire().size(), 4096u);
}

// A run of data under one chip select, as the controller takes it: D/C high for the whole
// run, however long. What the controller would not take is still refused byte by byte: here
// the bytes that come while a software reset keeps BUSY high.
TEST_F(SimWiringPi, PanelTakesARunUnderOneChipSelectAndRefusesWhatComesWhileBusy) {
    wiringPiSetup();
    for (int pin : {0, 6, 10}) {
        pinMode(pin, OUTPUT);
    }
    digitalWrite(0, HIGH);  // out of reset
    delay(10);              // the reset's busy period
    wiringPiSPISetup(0, 8000000);
    // Takes the bytes by value because the transfer writes what it reads back into the same
    // buffer.
    auto send = [](int dc, std::vector<unsigned char> bytes) {
        digitalWrite(6, dc);
        wiringPiSPIDataRW(0, bytes.data(), static_cast<int>(bytes.size()));
    };
    digitalWrite(10, LOW);
    send(LOW, {0x24});
    send(HIGH, std::vector<unsigned char>(4096, 0x5A));
    // 4096 + 904 = 5000 bytes, one whole plane, split because a single transfer is limited to
    // 4096. The address counter carries on between the two, so the last byte lands at index 4999.
    send(HIGH, std::vector<unsigned char>(904, 0xA5));
    EXPECT_TRUE(epdsim::Violations().empty());
    const epdsim::PanelView panel = epdsim::Panel();
    EXPECT_EQ(panel.bw_ram[0], 0x5A) << "the run starts at the default counter, X 0, Y 0";
    EXPECT_EQ(panel.bw_ram[4999], 0xA5);
    // The command itself is accepted; the ten bytes after it arrive during the reset it starts.
    send(LOW, {0x12});
    send(HIGH, std::vector<unsigned char>(10, 0x00));
    digitalWrite(10, HIGH);
    size_t refused = 0;
    // Goes through all 5012 bytes sent, so a count of 10 also shows that none of the earlier ones
    // were refused.
    for (const epdsim::WireByte& byte : epdsim::Wire()) {
        refused += byte.accepted ? 0 : 1;
    }
    EXPECT_EQ(refused, 10u);
    ASSERT_FALSE(epdsim::Violations().empty());
    EXPECT_EQ(epdsim::Violations()[0].code, "busy");
}

TEST_F(SimWiringPi, LineAccessesCostWhatAMemoryMapDoes) {
    wiringPiSetup();
    pinMode(6, OUTPUT);
    wiringPiSPISetup(0, 8000000);
    uint64_t before = epdsim::NowNs();
    digitalWrite(6, HIGH);
    digitalRead(6);
    EXPECT_EQ(epdsim::NowNs() - before, 100u) << "50 ns a write or a read";
    unsigned char byte = 0x00;
    before = epdsim::NowNs();
    wiringPiSPIDataRW(0, &byte, 1);
    // At 8 MHz a clock lasts 125 ns, and nine of them make 1,125 ns.
    EXPECT_EQ(epdsim::NowNs() - before, 15'000u + 1'125u) << "spidev's gap and nine clocks";
}

TEST_F(SimWiringPi, MillisCountsVirtualTimeFromSetUp) {
    // Time spent before set-up must not count: millis() starts at 0 below and later gives 2000,
    // not 2500.
    delay(500);
    wiringPiSetup();
    EXPECT_EQ(millis(), 0u);
    delay(2000);
    EXPECT_EQ(millis(), 2000u);
}

// The library's calls before wiringPiSetup (or SPI's before wiringPiSPISetup): a program that
// never set the board up. Flagged once; a set-up that failed is the board's fault, not this.
TEST_F(SimWiringPi, CallsBeforeTheSetUpAreViolations) {
    const auto before = [] {
        int count = 0;
        for (const epdsim::Violation& violation : epdsim::Violations()) {
            count += violation.code == "before-set-up" ? 1 : 0;
        }
        return count;
    };
    pinMode(6, OUTPUT);
    digitalWrite(6, HIGH);
    EXPECT_EQ(before(), 1);

    epdsim::Reset(epdtest::QuietSettings());
    wiringPiSetup();
    unsigned char byte = 0x12;
    wiringPiSPIDataRW(0, &byte, 1);
    EXPECT_EQ(before(), 1) << "SPI before its set-up";

    setenv("WIRINGPI_CODES", "1", 1);
    epdsim::Settings failing = epdtest::QuietSettings();
    failing.setup_fails = true;
    epdsim::Reset(failing);
    EXPECT_LT(wiringPiSetup(), 0);
    digitalWrite(6, HIGH);
    EXPECT_EQ(before(), 0) << "the set-up was tried: its failure is reported as such";
}

}  // namespace
