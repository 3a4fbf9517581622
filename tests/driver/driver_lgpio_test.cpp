// The panel driver over lgpio on the simulated board: set-up calls, the bytes and line
// changes of every sequence, the bounded busy wait and the delay loop.
#include <gtest/gtest.h>
#include <lgpio.h>

#include <string>
#include <vector>

#include "1in54_epd.h"
#include "1in54_epd_lgpio.h"
#include "epd_board.h"
#include "fake_cpuinfo.h"
#include "lgpio_port.h"
#include "sim.h"
#include "sim_support.h"
#include "streams.h"

using epdtest::Packet;
using epdtest::Packets;
using epdtest::StdoutOf;
using epdtest::Tokens;

namespace epdtest {

// The tests stand for a Pi 4 on any machine, a Pi 5 included, unless a test fakes another.
const FakeCpuinfo kThisIsAPi4(kPi4Cpuinfo);

void ResetBoard(const epdsim::Settings& settings, EpdPanelPath path) {
    epdsim::Reset(settings);
    epd::NoteBoardSetUp(false);  // as at the program's start: EPD_GPIO_Init not yet run
    Gpio_handle = SPI_handle = UART_handle = I2C_handle = 0;
    epd::LgpioTransferBuffer()[0] = epd::LgpioTransferBuffer()[1] = 0;
    Epaper_Busy_Timed_Out = false;
    Epaper_Busy_Read_Error = 0;
    Epaper_Busy_Timeout_Ms = kEpdBusyTimeoutMs;
    Epaper_Panel_Path = path;
}

// Gives the helpers shared by both driver libraries the lgpio call names to look for in the call
// log.
CallNames BoardCallNames() {
    return LgpioNames();
}

}  // namespace epdtest

namespace {

// In nanoseconds, the unit of the simulated clock, and unsigned: multiply it by a negative number
// only after a cast to a signed type.
constexpr uint64_t kSecond = 1'000'000'000;

// The demos' path, byte by byte, unless a test says otherwise.
class LgpioDriver : public testing::Test {
  protected:
    // Only resets the board and does not set it up, so a test can still choose other settings or
    // use the driver with no chip open. Tests that need the lines and SPI call Init() themselves.
    void SetUp() override { Start(epdtest::QuietSettings()); }

    // A test that calls this again throws away the reset done by SetUp, so it has to come before
    // Init() and before any index into the log is taken.
    void Start(const epdsim::Settings& settings, EpdPanelPath path = EpdPanelPath::kByteByByte) {
        epdtest::ResetBoard(settings, path);
    }

    // Board set-up with its output; the tests below start after it.
    std::string Init() {
        // The set-up calls stay in the call log. Tests that look only at later calls therefore
        // note the log's size after this returns and compare from there.
        return StdoutOf([] { EPD_GPIO_Init(); });
    }

    // Copies the text of the log entries from the given index to the end. An entry that stands for
    // several identical calls appears once here, whatever its repeat count.
    std::vector<std::string> CallsFrom(size_t first) const {
        std::vector<std::string> texts;
        for (size_t i = first; i < epdsim::Calls().size(); ++i) {
            texts.push_back(epdsim::Calls()[i].text);
        }
        return texts;
    }
};

// The chip has to be opened first because its handle goes into every claim. Comparing the whole
// log from index 0 also shows that set-up makes no call beyond these six.
TEST_F(LgpioDriver, SetUpOpensChipClaimsLinesAndOpensSpiInOrder) {
    EXPECT_EQ(Init(), "open pi gpiochip\nInit gpio for lgpio\r\n");
    EXPECT_EQ(CallsFrom(0),
              (std::vector<std::string>{
                  "lgGpiochipOpen(0) = 0",
                  "lgGpioGetChipInfo(0, {58, \"gpiochip0\", \"pinctrl-bcm2711\"}) = 0",
                  "lgGpioClaimOutput(0, 0, 17, 0) = 0",
                  "lgGpioClaimOutput(0, 0, 25, 0) = 0",
                  "lgGpioClaimInput(0, 32, 24) = 0",
                  "lgSpiOpen(0, 0, 8000000, 0) = 0",
              }));
    EXPECT_TRUE(epdsim::Panel().in_reset) << "reset is held low until the first init";
}

// Both inits are compared through the same token list, which differs only in the gate scan value:
// 0x00 for the plain init and 0x01 for the GUI one. The second index is taken just before the
// second init, so each list covers one init alone.
TEST_F(LgpioDriver, InitSequencesSendTheConfigurationWithTheirGateScan) {
    Init();
    const size_t start = epdsim::Calls().size();
    EPD_HW_Init();
    EXPECT_EQ(Tokens(epdtest::LgpioNames(), start), epdtest::InitTokens(0x00));
    EXPECT_EQ(epdsim::Panel().ram_x, 0);
    EXPECT_EQ(epdsim::Panel().ram_y, 199);
    EXPECT_FALSE(epdsim::Panel().reverse_scan);

    const size_t gui = epdsim::Calls().size();
    EPD_HW_Init_GUI();
    EXPECT_EQ(Tokens(epdtest::LgpioNames(), gui), epdtest::InitTokens(0x01));
    EXPECT_TRUE(epdsim::Panel().reverse_scan);
    EXPECT_TRUE(epdsim::Violations().empty());
}

// Chip select is left to the SPI device on this library, so no call in the log shows it. The
// simulated wire is checked instead: each byte must arrive while the panel is selected and must be
// taken by it.
TEST_F(LgpioDriver, EveryByteOfACycleIsSelectedByTheDeviceAndTaken) {
    Init();
    EPD_HW_Init();
    EPD_WhiteScreen_White();
    for (const epdsim::WireByte& byte : epdsim::Wire()) {
        EXPECT_TRUE(byte.selected);
        EXPECT_TRUE(byte.accepted);
    }
    const std::vector<Packet> packets = Packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.front().command, 0x12);
}

TEST_F(LgpioDriver, WhiteScreenFillsBothRamsAndRefreshes) {
    Init();
    EPD_HW_Init();
    const size_t first = epdsim::Wire().size();
    EPD_WhiteScreen_White();
    EXPECT_EQ(Packets(first), epdtest::WhitePackets());
    ASSERT_EQ(epdsim::Refreshes().size(), 1u);
    for (epdsim::Pixel pixel : epdsim::Refreshes()[0].picture.pixels()) {
        ASSERT_EQ(pixel, epdsim::Pixel::White);
    }
    EXPECT_FALSE(epdsim::Panel().busy) << "the update waits for the refresh to end";
    EXPECT_GE(epdsim::NowNs(), 15 * kSecond);
}

// A busy wait would show as a WAIT token between or after the two bytes. The exact list of command
// 0x10 and data 0x01 rules that out.
TEST_F(LgpioDriver, DeepSleepSendsItsCommandWithoutReadingBusy) {
    Init();
    EPD_HW_Init();
    EPD_WhiteScreen_White();
    const size_t start = epdsim::Calls().size();
    EPD_DeepSleep();
    EXPECT_EQ(Tokens(epdtest::LgpioNames(), start), (std::vector<std::string>{"C10", "D01"}));
    EXPECT_TRUE(epdsim::Panel().deep_sleep);

    // The next init's reset wakes it.
    EPD_HW_Init();
    EXPECT_FALSE(epdsim::Panel().deep_sleep);
    EXPECT_TRUE(epdsim::Violations().empty());
}

TEST_F(LgpioDriver, TransferBufferHoldsTheLastByteAndNothingElse) {
    // A reference to the driver's own buffer, not a copy, so each check below sees what the latest
    // write left in it.
    const uint8_t(&tmp)[2] = epd::LgpioTransferBuffer();
    Init();
    EPD_HW_Init();
    for (uint8_t byte : {0x24, 0x00, 0xA5, 0xFF}) {
        Epaper_Write_Data(byte);
        EXPECT_EQ(tmp[0], byte);
        EXPECT_EQ(tmp[1], 0);
    }
    Epaper_Write_Command(0x26);
    EXPECT_EQ(tmp[0], 0x26);
    EXPECT_EQ(tmp[1], 0);
}

TEST_F(LgpioDriver, ReleaseClosesSpiBeforeTheChip) {
    Init();
    const size_t start = epdsim::Calls().size();
    Gpio_unexport();
    EXPECT_EQ(CallsFrom(start),
              (std::vector<std::string>{"lgSpiClose(0) = 0", "lgGpiochipClose(0) = 0"}));
}

TEST_F(LgpioDriver, ReleaseClosesSpiFirstEvenWhenItNeverOpened) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.spi_fails = true;
    Start(settings);
    epdtest::StderrOf([&] { Init(); });
    const size_t start = epdsim::Calls().size();
    Gpio_unexport();
    EXPECT_EQ(CallsFrom(start),
              (std::vector<std::string>{"lgSpiClose(-28) = -5", "lgGpiochipClose(0) = 0"}));
}

TEST_F(LgpioDriver, SpiFailureIsReportedAfterTheSetUpLineAndExplainedOnStderr) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.spi_fails = true;
    Start(settings);
    std::string out;
    const std::string err = epdtest::StderrOf([&] { out = Init(); });
    EXPECT_EQ(out, "open pi gpiochip\nInit gpio for lgpio\r\nlgpio lib init failed! \r\n");
    EXPECT_EQ(SPI_handle, -28);
    EXPECT_NE(err.find("/dev/spidev0.0"), std::string::npos) << err;
    EXPECT_NE(err.find("raspi-config"), std::string::npos) << err;
}

// Such a mode returns 0, as success does, so the return value alone does not tell a caller that
// the line was claimed. The empty log shows that lgpio was not called.
TEST_F(LgpioDriver, PinModeOtherThanInputOrOutputClaimsNothing) {
    Init();
    const size_t start = epdsim::Calls().size();
    EXPECT_EQ(Lgpio_set_pinmode(PIN_CS, 2), 0);
    EXPECT_EQ(Lgpio_set_pinmode(PIN_CS, -1), 0);
    EXPECT_TRUE(CallsFrom(start).empty());
}

// lguSleep takes seconds, so 1500 ms must arrive as 1.5; whole-number division would give 1. A
// delay of 0 still makes its call. The upper bound leaves 1 ms for simulated time spent outside
// the sleep.
TEST_F(LgpioDriver, DelaySleepsTheGivenMillisecondsThroughLgpio) {
    Init();
    const size_t start = epdsim::Calls().size();
    const uint64_t before = epdsim::NowNs();
    Lgpio_delay(0);
    Lgpio_delay(1500);
    EXPECT_EQ(CallsFrom(start), (std::vector<std::string>{"lguSleep(0)", "lguSleep(1.5)"}));
    const uint64_t slept = epdsim::NowNs() - before;
    EXPECT_GE(slept, 1500'000'000u);
    EXPECT_LT(slept, 1501'000'000u);
}

TEST_F(LgpioDriver, UnreadableBusyEndsTheWaitAtOnceAsATimeout) {
    // No chip could be opened: lgpio refuses every read.
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.gpiochip_fault = epdsim::OpenFault::kMissing;
    Start(settings);
    Init();
    EXPECT_EQ(Lgpio_read_pin(PIN_BUSY), kLgpioReadFailed);

    const uint64_t start = epdsim::NowNs();
    EXPECT_EQ(StdoutOf([] { Epaper_READBUSY(); }),
              "ERR:e-Paper busy timeout, check the panel and its wiring!\r\n");
    EXPECT_TRUE(Epaper_Busy_Timed_Out);
    EXPECT_EQ(Epaper_Busy_Read_Error, LG_BAD_HANDLE) << "the library's reason is kept";
    EXPECT_FALSE(Epaper_Busy_Was_High) << "a read that failed saw no BUSY high";
    EXPECT_EQ(StdoutOf([] { Epaper_READBUSY(); }), "") << "given up at once, as after a timeout";
    EXPECT_LT(epdsim::NowNs() - start, 10 * 1'000'000u) << "no polling until the limit";
}

// Reads of BUSY so far, repeats included.
uint32_t BusyReads() {
    // The log folds identical calls into one entry with a repeat count, so counting entries would
    // give too few reads.
    uint32_t reads = 0;
    for (const epdsim::Call& call : epdsim::Calls()) {
        if (call.text.rfind("lgGpioRead(0, 24)", 0) == 0) {
            reads += call.repeat;
        }
    }
    return reads;
}

// The init has busy waits of its own, so the count is taken after it and only the difference is
// checked.
TEST_F(LgpioDriver, ReadyPanelEndsTheWaitAfterOneRead) {
    Init();
    EPD_HW_Init();
    const uint32_t before = BusyReads();
    Epaper_READBUSY();
    EXPECT_EQ(BusyReads(), before + 1);
    EXPECT_EQ(epdsim::Calls().back().text, "lgGpioRead(0, 24) = 0");
}

TEST_F(LgpioDriver, SlowRefreshIsWaitedOutWithoutATimeout) {
    epdsim::Settings settings = epdtest::QuietSettings();
    // 44000 ms must pass and the 46000 ms used further down must time out, so the two tests
    // together pin the default limit between these values.
    settings.refresh_ms = 44000;  // a cold panel
    Start(settings);
    Init();
    EPD_HW_Init();
    const std::string out = StdoutOf([] { EPD_WhiteScreen_White(); });
    EXPECT_EQ(out, "");
    EXPECT_FALSE(epdsim::Panel().busy);
    EXPECT_FALSE(Epaper_Busy_Timed_Out);
}

// The same 80 s refresh is run under two limits: 90 s lets it finish, 60 s cuts the wait short.
// The second wait must end between 60 and 61 s, which shows that the limit is read afresh and not
// fixed at set-up.
TEST_F(LgpioDriver, BusyLimitIsTheOneSetAtRunTime) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.refresh_ms = 80000;  // a panel in the cold
    Start(settings);
    Init();
    EPD_HW_Init();
    Epaper_Busy_Timeout_Ms = 90000;
    EXPECT_EQ(StdoutOf([] { EPD_WhiteScreen_White(); }), "");
    EXPECT_FALSE(Epaper_Busy_Timed_Out);

    Epaper_Busy_Timeout_Ms = 60000;
    EPD_HW_Init();
    // Taken after the init so that its resets and waits do not count towards the 60 s.
    const uint64_t start = epdsim::NowNs();
    EXPECT_NE(StdoutOf([] { EPD_WhiteScreen_White(); }), "");
    EXPECT_TRUE(Epaper_Busy_Timed_Out);
    EXPECT_GE(epdsim::NowNs() - start, 60 * kSecond);
    EXPECT_LT(epdsim::NowNs() - start, 61 * kSecond);
}

// A refresh that outlasts the limit: deep sleep now would be ignored by the busy controller,
// so the reset stops the refresh first.
TEST_F(LgpioDriver, ResetDeepSleepStopsALongRefreshAndSleeps) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.refresh_ms = 46000;
    Start(settings);
    Init();
    EPD_HW_Init();
    StdoutOf([] { EPD_WhiteScreen_White(); });
    // These two are preconditions: unless the wait has given up while the panel is still
    // refreshing, the reset below would have nothing to stop.
    ASSERT_TRUE(Epaper_Busy_Timed_Out);
    ASSERT_TRUE(epdsim::Panel().busy);
    const size_t start = epdsim::Calls().size();
    EXPECT_TRUE(EPD_Reset_DeepSleep());
    EXPECT_EQ(Tokens(epdtest::LgpioNames(), start),
              (std::vector<std::string>{"RST0", "RST1", "WAIT", "C10", "D01"}));
    EXPECT_TRUE(epdsim::Panel().deep_sleep);
    EXPECT_FALSE(Epaper_Busy_Timed_Out) << "BUSY was seen low after the reset";
    // The simulated board records a refresh cut off by a reset as a violation. Here that is the
    // intended effect, so exactly this one is expected.
    ASSERT_EQ(epdsim::Violations().size(), 1u);
    EXPECT_EQ(epdsim::Violations()[0].code, "refresh-interrupted");
}

// With BUSY stuck high no reset can bring it low, so the call returns false and the timeout flag
// stays set. The 2 s allowed are far below the normal limit, which shows that the full wait is not
// repeated.
TEST_F(LgpioDriver, ResetDeepSleepOnAStuckBusyGivesUpWithinASecond) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.busy_fault = epdsim::BusyFault::StuckHigh;
    Start(settings);
    Init();
    Epaper_Busy_Timed_Out = true;  // as after the timeout that made the caller reset
    const uint64_t start = epdsim::NowNs();
    const size_t calls = epdsim::Calls().size();
    EXPECT_FALSE(EPD_Reset_DeepSleep());
    EXPECT_LT(epdsim::NowNs() - start, 2 * kSecond);
    const std::vector<std::string> tokens = Tokens(epdtest::LgpioNames(), calls);
    // Only the last two tokens are compared, which leaves open how the reset and the wait before
    // them appear.
    EXPECT_EQ(std::vector<std::string>(tokens.end() - 2, tokens.end()),
              (std::vector<std::string>{"C10", "D01"}))
        << "deep sleep is sent all the same";
    EXPECT_TRUE(Epaper_Busy_Timed_Out);
}

// When the first command byte `command` went on the wire, in virtual ns.
uint64_t CommandAt(uint8_t command) {
    for (const epdsim::WireByte& byte : epdsim::Wire()) {
        if (!byte.dc && byte.value == command) {
            return byte.t_ns;
        }
    }
    ADD_FAILURE() << "no command " << int{command};
    return 0;
}

// A BUSY wire that reads low for good (loose, on a wiringPi board's pull-down) says nothing of
// the controller at work. On the streaming path each step that the controller marks with BUSY
// is then given twice the panel's time for it, so that no byte reaches a busy controller; the
// demos' path reads BUSY and nothing else, as its waits are the demos' own.
TEST_F(LgpioDriver, ABusyLineThatNeverRisesIsWaitedOutStepByStepWhenStreaming) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.busy_fault = epdsim::BusyFault::StuckLow;
    for (const EpdPanelPath path : {EpdPanelPath::kStreaming, EpdPanelPath::kByteByByte}) {
        const bool streaming = path == EpdPanelPath::kStreaming;
        SCOPED_TRACE(streaming ? "streaming" : "byte by byte");
        Start(settings, path);
        Init();
        const uint64_t start = epdsim::NowNs();
        EPD_HW_Init();
        EPD_WhiteScreen_White();
        EXPECT_EQ(Epaper_Busy_Blind_Ms, streaming ? 30'000u : 0u) << "twice the 15 s refresh";
        EXPECT_FALSE(Epaper_Busy_Was_High);
        const uint64_t refreshed = epdsim::NowNs();
        EPD_DeepSleep();
        if (streaming) {
            constexpr uint64_t kResetStep = 20'000'000;  // twice the panel's 10 ms
            EXPECT_GE(CommandAt(0x12) - start, kResetStep) << "after the reset";
            EXPECT_GE(CommandAt(0x01) - CommandAt(0x12), kResetStep) << "after the software reset";
            EXPECT_GE(refreshed - CommandAt(0x20), 30 * kSecond) << "after the refresh";
            EXPECT_TRUE(epdsim::Violations().empty()) << epdsim::Violations()[0].text;
            EXPECT_TRUE(epdsim::Panel().deep_sleep);
        } else {
            EXPECT_LT(refreshed - start, kSecond);
        }
    }
}

// A refresh of length 0 on the simulated board still raises BUSY, as every refresh does: a
// program sees it rise and fall, and so sees a panel that answered.
TEST_F(LgpioDriver, ZeroLengthRefreshIsSeenBusyOnceAndEnds) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.refresh_ms = 0;
    Start(settings);
    Init();
    EPD_HW_Init();
    EPD_WhiteScreen_White();
    EXPECT_TRUE(Epaper_Busy_Was_High);
    EXPECT_FALSE(Epaper_Busy_Timed_Out);
    // Deep sleep does not read BUSY and comes later anyway, so the last wait in the log is the one
    // for the refresh.
    EXPECT_EQ(epdtest::ReadsPerWait("lgGpioRead(0, 24)").back(), 2u) << "high once, then low";
    EPD_DeepSleep();
    EXPECT_TRUE(epdsim::Panel().deep_sleep);
    EXPECT_TRUE(epdsim::Violations().empty());
    EXPECT_EQ(epdsim::Refreshes().size(), 1u);
}

// lgpio's timestamp follows the wall clock, which a Pi without a real-time clock sets from the
// network after boot: a limit measured on it would end at once or never. The driver's is
// measured on the monotonic clock, on either path.
TEST_F(LgpioDriver, BusyLimitHoldsWhenTheSystemTimeIsSetDuringTheWait) {
    // A step back of an hour would keep a wall-clock limit from being reached for about that long;
    // a step forward would end the wait at once.
    for (const int64_t set_by_s : {-3600, 3600}) {
        for (const EpdPanelPath path : epdtest::kBothPaths) {
            SCOPED_TRACE(std::to_string(set_by_s) + " s, " + epdtest::PathName(path));
            epdsim::Settings settings = epdtest::QuietSettings();
            settings.busy_fault = epdsim::BusyFault::StuckHigh;
            // The step has to fall inside the wait: set-up is over well before 10 s of simulated
            // time, and the limit lies well after it.
            settings.wall_set_at_ns = 10 * kSecond;
            // The cast keeps the product signed. With the unsigned kSecond, -3600 would be
            // converted and wrap to a huge positive value.
            settings.wall_set_by_ns = set_by_s * static_cast<int64_t>(kSecond);
            Start(settings, path);
            Init();
            const uint64_t start = epdsim::NowNs();
            const uint64_t wall_start = lguTimestamp();
            EXPECT_NE(StdoutOf([] { Epaper_READBUSY(); }), "");
            const uint64_t waited = epdsim::NowNs() - start;
            EXPECT_GE(waited, uint64_t{kEpdBusyTimeoutMs} * 1'000'000);
            EXPECT_LT(waited, uint64_t{kEpdBusyTimeoutMs} * 1'000'000 + 20'000'000);
            // The wall clock must have moved by the wait plus the step. After a step back the
            // unsigned difference wraps, and the cast makes it negative again: a wait of 45 s
            // would show as 45 - 3600 = -3555 s.
            EXPECT_EQ(static_cast<int64_t>(lguTimestamp() - wall_start),
                      static_cast<int64_t>(waited) + set_by_s * static_cast<int64_t>(kSecond))
                << "the wall clock was set meanwhile";
        }
    }
}

// One low reading is enough to clear the flag. If it stayed set, a panel that recovered would
// never again get a full wait.
TEST_F(LgpioDriver, BusySeenLowEndsTheGivingUp) {
    Init();
    EPD_HW_Init();
    Epaper_Busy_Timed_Out = true;  // as after an earlier timeout
    const uint32_t before = BusyReads();
    Epaper_READBUSY();
    EXPECT_EQ(BusyReads(), before + 1);
    EXPECT_FALSE(Epaper_Busy_Timed_Out) << "the next wait that times out reports again";
}

// Pulled up, BUSY reads high for good. The first wait runs to the limit and prints the message;
// the later ones, over all three cycles, give up at once and print nothing. Hence one message and
// less than 1 s on top of one limit.
TEST_F(LgpioDriver, WithoutAPanelARunCostsAboutOneTimeout) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.panel_attached = false;  // BUSY follows its pull-up
    Start(settings);
    const std::string out = StdoutOf([] {
        EPD_GPIO_Init();
        for (int cycle = 0; cycle < 3; ++cycle) {
            EPD_HW_Init();
            EPD_WhiteScreen_White();
            EPD_DeepSleep();
        }
    });
    EXPECT_EQ(out,
              "open pi gpiochip\nInit gpio for lgpio\r\n"
              "ERR:e-Paper busy timeout, check the panel and its wiring!\r\n");
    EXPECT_LT(epdsim::NowNs(), uint64_t{kEpdBusyTimeoutMs + 1000} * 1'000'000);
}

// Streaming: a plane is its command, D/C set high once, and the run of data in as few
// transfers as spidev takes; a busy wait sleeps through lgpio between its reads.
TEST_F(LgpioDriver, StreamingSendsEachPlaneAsOneRunAndSleepsWhileItWaits) {
    Start(epdtest::QuietSettings(), EpdPanelPath::kStreaming);
    Init();
    EPD_HW_Init();
    // The black/white plane goes out as given, while the red one is inverted on the way: 0xFF in
    // this buffer is 0x00 on the wire.
    const std::vector<uint8_t> bw(kEpdFrameBytes, 0xA5), red(kEpdFrameBytes, 0xFF);
    const size_t start = epdsim::Calls().size();
    EPD_Display(bw.data(), red.data());
    // Builds the log text of a successful transfer, where lgSpiWrite returns the number of bytes
    // it sent.
    auto spi = [](uint8_t value, int count) {
        return "lgSpiWrite(0, " + epdtest::ShownBytes(value, count) + ", " + std::to_string(count) +
               ") = " + std::to_string(count);
    };
    const std::vector<std::string> calls = CallsFrom(start);
    ASSERT_GT(calls.size(), 12u);
    // Each plane takes five calls: D/C low, command, D/C high, then 4096 and 904 bytes, which make
    // up the 5000 of a frame. Two planes are ten calls, and the last two of the twelve begin the
    // update that follows, so nothing comes between data and update.
    EXPECT_EQ(
        std::vector<std::string>(calls.begin(), calls.begin() + 12),
        (std::vector<std::string>{
            "lgGpioWrite(0, 25, 0) = 0", spi(0x24, 1), "lgGpioWrite(0, 25, 1) = 0", spi(0xA5, 4096),
            spi(0xA5, 904), "lgGpioWrite(0, 25, 0) = 0", spi(0x26, 1), "lgGpioWrite(0, 25, 1) = 0",
            spi(0x00, 4096), spi(0x00, 904), "lgGpioWrite(0, 25, 0) = 0", spi(0x22, 1)}));
    // The end of the refresh wait: 5 ms of sleep after each high reading, and no sleep after the
    // low one that ends it.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 5, calls.end()),
              (std::vector<std::string>{"lgGpioRead(0, 24) = 1", "lguSleep(0.005)",
                                        "lgGpioRead(0, 24) = 1", "lguSleep(0.005)",
                                        "lgGpioRead(0, 24) = 0"}));
    EXPECT_TRUE(epdsim::Violations().empty());
}

TEST_F(LgpioDriver, DelayLoopRunsNoPassForZeroAndOneFullCountdownPerUnit) {
    // A marker value that the inner loop would overwrite, so finding it unchanged proves that no
    // inner pass ran.
    Delay_Inner = 0x5A5A;
    delay_xms(0);
    EXPECT_EQ(Delay_Inner, 0x5A5Au) << "no inner pass";
    EXPECT_EQ(Delay_Outer, UINT32_MAX) << "the outer test of 0 also decrements";

    // One unit: the outer test sees 1 and lets one pass run, then sees 0, stops, and wraps the
    // counter to UINT32_MAX as it decrements.
    delay_xms(1);
    // 12000 repetitions, and the final test of 0 decrements once more.
    EXPECT_EQ(Delay_Inner, UINT32_MAX);
    EXPECT_EQ(Delay_Outer, UINT32_MAX);
}

}  // namespace
