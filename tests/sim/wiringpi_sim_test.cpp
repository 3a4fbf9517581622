// The simulated wiringPi library: its pin numbering, its failure rule, full-duplex SPI and
// its millisecond clock.
#include <gtest/gtest.h>

#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <cstdlib>

#include "sim.h"
#include "sim_support.h"

namespace {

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
    settings.wiringpi_setup_fails = true;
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
    settings.wiringpi_board_unknown = true;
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
    byte = 0x12;
    wiringPiSPIDataRW(0, &byte, 1);
    EXPECT_FALSE(epdsim::Wire().back().selected);
    ASSERT_FALSE(epdsim::Violations().empty());
    EXPECT_EQ(epdsim::Violations().back().code, "chip-select");
}

TEST_F(SimWiringPi, MillisCountsVirtualTimeFromSetUp) {
    delay(500);
    wiringPiSetup();
    EXPECT_EQ(millis(), 0u);
    delay(2000);
    EXPECT_EQ(millis(), 2000u);
}

}  // namespace
