// The panel driver over wiringPi on the simulated board: set-up calls and failure line,
// the hand-driven chip select around every byte, and the busy wait with a pull-down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "sim.h"
#include "sim_support.h"
#include "streams.h"

using epdtest::StdoutOf;

namespace epdtest {

void ResetBoard(const epdsim::Settings& settings) {
    epdsim::Reset(settings);
    Epaper_Busy_Timed_Out = false;
    Epaper_Busy_Timeout_Ms = kEpdBusyTimeoutMs;
}

}  // namespace epdtest

namespace {

// The recorded calls with repeats spelled out, one entry per call.
std::vector<std::string> ExpandedCalls(size_t first = 0) {
    std::vector<std::string> calls;
    const auto& recorded = epdsim::Calls();
    for (size_t i = first; i < recorded.size(); ++i) {
        calls.insert(calls.end(), recorded[i].repeat, recorded[i].text);
    }
    return calls;
}

class WiringPiDriver : public testing::Test {
  protected:
    void SetUp() override {
        unsetenv("WIRINGPI_CODES");
        epdtest::ResetBoard(epdtest::QuietSettings());
    }
    void TearDown() override { unsetenv("WIRINGPI_CODES"); }
};

TEST_F(WiringPiDriver, SetUpPrintsFirstThenSetsModesPullAndSpiInOrder) {
    EXPECT_EQ(StdoutOf([] { EPD_GPIO_Init(); }), "Init gpio for wiringpi\r\n");
    EXPECT_EQ(ExpandedCalls(), (std::vector<std::string>{
                                   "wiringPiSetup() = 0",
                                   "pinMode(10, 1)",
                                   "pinMode(0, 1)",
                                   "pinMode(6, 1)",
                                   "pinMode(5, 0)",
                                   "pullUpDnControl(5, 1)",
                                   "wiringPiSPISetup(0, 8000000) = 3",
                               }));
}

TEST_F(WiringPiDriver, FailingSetUpIsReportedAndTheSetUpGoesOn) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.wiringpi_setup_fails = true;
    epdtest::ResetBoard(settings);
    EXPECT_EQ(StdoutOf([] { EPD_GPIO_Init(); }),
              "Init gpio for wiringpi\r\nwiringPi lib init failed! \r\n");
    const std::vector<std::string> calls = ExpandedCalls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0], "wiringPiSetup() = -1");
    EXPECT_EQ(calls[6], "wiringPiSPISetup(0, 8000000) = 3");
}

TEST_F(WiringPiDriver, SetUpKeepsAFailureCodeSettingTheUserChose) {
    setenv("WIRINGPI_CODES", "mine", 1);
    StdoutOf([] { EPD_GPIO_Init(); });
    EXPECT_STREQ(std::getenv("WIRINGPI_CODES"), "mine");
}

TEST_F(WiringPiDriver, EveryByteIsFramedByChipSelectWithDcSetWhileSelected) {
    StdoutOf([] { EPD_GPIO_Init(); });
    const size_t start = epdsim::Calls().size();
    EPD_HW_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    const std::vector<std::string> calls = ExpandedCalls(start);
    size_t transfers = 0;
    size_t byte = epdsim::Wire().size() - (10000 + 4 + 25 + 2);
    for (size_t i = 0; i < calls.size(); ++i) {
        if (!epdtest::IsCall(calls[i], "wiringPiSPIDataRW")) {
            continue;
        }
        ASSERT_GE(i, 3u);
        ASSERT_LT(i + 1, calls.size());
        const epdsim::WireByte& sent = epdsim::Wire()[byte++];
        const std::string dc = sent.dc ? "digitalWrite(6, 1)" : "digitalWrite(6, 0)";
        const std::vector<std::string> around = {calls[i - 3], calls[i - 2], calls[i - 1],
                                                 calls[i + 1]};
        ASSERT_EQ(around, (std::vector<std::string>{"digitalWrite(10, 1)", "digitalWrite(10, 0)",
                                                    dc, "digitalWrite(10, 1)"}))
            << "byte " << transfers;
        ASSERT_TRUE(sent.selected && sent.accepted);
        ++transfers;
    }
    EXPECT_EQ(transfers, 10000u + 4 + 25 + 2) << "init 25, white 10004, sleep 2";
    EXPECT_EQ(byte, epdsim::Wire().size());
    EXPECT_TRUE(epdsim::Violations().empty());
}

TEST_F(WiringPiDriver, WhiteCycleStreamIsTheSameAsOverLgpio) {
    StdoutOf([] { EPD_GPIO_Init(); });
    const size_t calls = epdsim::Calls().size();
    EPD_HW_Init();
    EXPECT_EQ(epdtest::Tokens(epdtest::WiringPiNames(), calls), epdtest::InitTokens(0x00));
    const size_t first = epdsim::Wire().size();
    EPD_WhiteScreen_White();
    EXPECT_EQ(epdtest::Packets(first), epdtest::WhitePackets());
}

TEST_F(WiringPiDriver, WithoutAPanelEveryWaitEndsAfterItsFirstRead) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.panel_attached = false;  // BUSY follows its pull-down
    epdtest::ResetBoard(settings);
    const std::string out = StdoutOf([] {
        EPD_GPIO_Init();
        for (int cycle = 0; cycle < 2; ++cycle) {
            EPD_HW_Init();
            EPD_WhiteScreen_White();
            EPD_DeepSleep();
        }
    });
    EXPECT_EQ(out, "Init gpio for wiringpi\r\n");
    const std::vector<uint32_t> reads = epdtest::ReadsPerWait("digitalRead(5)");
    EXPECT_EQ(reads, std::vector<uint32_t>(8, 1u)) << "four waits a cycle, one read each";
}

TEST_F(WiringPiDriver, StuckBusyIsBoundedByTheLibraryClock) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.busy_fault = epdsim::BusyFault::StuckHigh;
    epdtest::ResetBoard(settings);
    StdoutOf([] { EPD_GPIO_Init(); });
    const uint64_t start = epdsim::NowNs();
    EXPECT_EQ(StdoutOf([] { Epaper_READBUSY(); }),
              "ERR:e-Paper busy timeout, check the panel and its wiring!\r\n");
    EXPECT_GE(epdsim::NowNs() - start, uint64_t{kEpdBusyTimeoutMs} * 1'000'000);
    EXPECT_EQ(StdoutOf([] { Epaper_READBUSY(); }), "");
}

}  // namespace
