// The panel driver over wiringPi on the simulated board: set-up calls and failure line,
// the hand-driven chip select around every byte, and the busy wait with a pull-down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "epd_board.h"
#include "sim.h"
#include "sim_support.h"
#include "streams.h"

using epdtest::StdoutOf;

namespace epdtest {

// The driver keeps its state in globals that outlast a test, so simulator and globals are reset
// together and a test starts the same whatever ran before it.
void ResetBoard(const epdsim::Settings& settings, EpdPanelPath path) {
    epdsim::Reset(settings);
    epd::NoteBoardSetUp(false);  // as at the program's start: EPD_GPIO_Init not yet run
    // Once this latch is set, later waits give up after a single read, so a timeout left over from
    // one test would cut short the waits of the next.
    Epaper_Busy_Timed_Out = false;
    Epaper_Busy_Read_Error = 0;
    Epaper_Busy_Timeout_Ms = kEpdBusyTimeoutMs;
    Epaper_Panel_Path = path;
}

// Tests shared between the board libraries get this binary's call names here, such as the busy
// read they count.
CallNames BoardCallNames() {
    return WiringPiNames();
}

}  // namespace epdtest

namespace {

using epdtest::ExpandedCalls;

// The demos' path, byte by byte, unless a test says otherwise.
class WiringPiDriver : public testing::Test {
  protected:
    // The variable belongs to the whole process, so it is cleared before the test as well as
    // after, in case the shell had set it. A test that needs other settings calls Start again,
    // which resets the board once more.
    void SetUp() override {
        unsetenv("WIRINGPI_CODES");
        Start(epdtest::QuietSettings());
    }
    void TearDown() override { unsetenv("WIRINGPI_CODES"); }

    void Start(const epdsim::Settings& settings, EpdPanelPath path = EpdPanelPath::kByteByByte) {
        epdtest::ResetBoard(settings, path);
    }
};

TEST_F(WiringPiDriver, SetUpPrintsFirstThenSetsModesPullAndSpiInOrder) {
    EXPECT_EQ(StdoutOf([] { EPD_GPIO_Init(); }), "Init gpio for wiringpi\r\n");
    // The whole list is compared, so an extra, missing or reordered call fails. Pin 10 is chip
    // select, 6 is D/C and 5 is BUSY, the one input; in wiringPi a pull value of 1 means
    // pull-down.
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
    settings.setup_fails = true;
    Start(settings);
    EXPECT_EQ(StdoutOf([] { EPD_GPIO_Init(); }),
              "Init gpio for wiringpi\r\nwiringPi lib init failed! \r\n");
    const std::vector<std::string> calls = ExpandedCalls();
    // Seven calls, as many as in a good set-up, show that nothing is skipped after the failure;
    // stopping here on another count also keeps calls[6] in range.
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
    // Index of the first byte sent after set-up, counted back from the end of the wire: 10000 + 4
    // + 25 + 2 = 10031 bytes. It advances with the transfers found below, so call and wire byte
    // are compared in step.
    size_t byte = epdsim::Wire().size() - (10000 + 4 + 25 + 2);
    for (size_t i = 0; i < calls.size(); ++i) {
        if (!epdtest::IsCall(calls[i], "wiringPiSPIDataRW")) {
            continue;
        }
        // The three calls before the transfer and the one after it are read below, so both ends
        // must exist.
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
    Start(settings);
    const std::string out = StdoutOf([] {
        EPD_GPIO_Init();
        // The second cycle shows that deep sleep and a new init leave the waits as short as
        // before.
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

// Streaming: chip select stays low and D/C high across each plane's run of data, which goes
// in as few transfers as spidev takes; a busy wait sleeps through wiringPi between its reads.
TEST_F(WiringPiDriver, StreamingHoldsChipSelectLowAcrossEachRunAndSleepsWhileItWaits) {
    Start(epdtest::QuietSettings(), EpdPanelPath::kStreaming);
    StdoutOf([] { EPD_GPIO_Init(); });
    EPD_HW_Init();
    const std::vector<uint8_t> bw(kEpdFrameBytes, 0xA5), red(kEpdFrameBytes, 0xFF);
    const size_t start = epdsim::Calls().size();
    const size_t first_byte = epdsim::Wire().size();
    EPD_Display(bw.data(), red.data());
    auto spi = [](uint8_t value, int count) {
        return "wiringPiSPIDataRW(0, " + epdtest::ShownBytes(value, count) + ", " +
               std::to_string(count) + ") = " + std::to_string(count);
    };
    // One plane is ten calls: the command in its own chip select frame with D/C low, then 5000
    // data bytes in a second frame with D/C high, split as 4096 + 904.
    auto plane = [&spi](uint8_t command, uint8_t value) {
        return std::vector<std::string>{
            "digitalWrite(10, 1)", "digitalWrite(10, 0)", "digitalWrite(6, 0)", spi(command, 1),
            "digitalWrite(10, 1)", "digitalWrite(10, 0)", "digitalWrite(6, 1)", spi(value, 4096),
            spi(value, 904),       "digitalWrite(10, 1)"};
    };
    std::vector<std::string> expected = plane(0x24, 0xA5);
    // Red is inverted on its way to the panel, so a host plane of 0xFF bytes must arrive as 0x00.
    const std::vector<std::string> red_plane = plane(0x26, 0x00);
    expected.insert(expected.end(), red_plane.begin(), red_plane.end());
    const std::vector<std::string> calls = ExpandedCalls(start);
    // The refresh and its wait follow the two planes' 20 calls; this also keeps both slices below
    // in range.
    ASSERT_GT(calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 20), expected);
    for (size_t i = first_byte; i < epdsim::Wire().size(); ++i) {
        ASSERT_TRUE(epdsim::Wire()[i].selected && epdsim::Wire()[i].accepted) << "byte " << i;
    }
    // The run must end with a high read, one sleep and the low read that ends the wait.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
              (std::vector<std::string>{"digitalRead(5) = 1", "delay(5)", "digitalRead(5) = 0"}));
    EXPECT_TRUE(epdsim::Violations().empty());
}

}  // namespace
