// Panel driver, the part both board libraries share: the delay loop, the bounded busy wait,
// the controller sequences and the frame upload, for any panel of the table; the demos'
// operations are those of the default panel.
#include "1in54_epd.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "epd_board.h"
#include "epd_clock.h"
#include "epd_commands.h"
#include "epd_driver.h"

using namespace epd;

uint32_t Epaper_Busy_Timeout_Ms = kEpdBusyTimeoutMs;
bool Epaper_Busy_Timed_Out = false;
int Epaper_Busy_Read_Error = 0;
bool Epaper_Busy_Was_High = false;
uint32_t Epaper_Busy_Blind_Ms = 0;
volatile uint32_t Delay_Outer = 0;
volatile uint32_t Delay_Inner = 0;

namespace {

constexpr uint32_t kDelayInnerPasses = 12000;  // one delay unit
constexpr uint64_t kNsPerMs = 1'000'000;

// A hardware reset keeps BUSY high for milliseconds; a line still high a second later is not
// a controller finishing its reset.
constexpr uint32_t kResetBusyLimitMs = 1000;

// Whether EPD_GPIO_Init has run (and EPD_GPIO_Release not since): a driver operation without it
// would drive lines and SPI that were never opened, and wait out a busy limit for nothing.
bool Board_Set_Up = false;

// True, having said so once on standard error, where the board was never set up: the
// operation then sends nothing and waits for nothing.
bool NotSetUp() {
    static bool said = false;
    if (Board_Set_Up) {
        return false;
    }
    if (!said) {
        said = true;
        std::fputs(
            "epdkit: the board is not set up: call EPD_GPIO_Init() before driving the panel; "
            "nothing was sent\n",
            stderr);
    }
    return true;
}

// Hardware reset: stops whatever the controller was doing, and wakes it from deep sleep.
void HardwareReset() {
    BoardWriteReset(0);
    delay_xms(kResetDelay);
    BoardWriteReset(1);
    delay_xms(kResetDelay);
}

// How much longer than the panel's measured time a step is given where BUSY cannot tell its
// end: a panel in the cold is slower, and a loose wire tells nothing.
constexpr uint32_t kBlindMargin = 2;

// The longest a step that takes the panel up to step_ms may take, within the busy limit.
uint32_t BlindMs(uint32_t step_ms, BusyLimit limit) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{step_ms} * kBlindMargin, limit.ms));
}

// One read of BUSY, the board library's error kept in Epaper_Busy_Read_Error.
int ReadBusy() {
    const int busy = BoardReadBusy();
    Epaper_Busy_Read_Error = busy < 0 ? busy : 0;
    return busy;
}

// Reads BUSY until it is 0 or limit_ms have passed on the monotonic clock; whether it fell.
// `busy` is the read that found it high. On the streaming path the wait sleeps between reads.
// A line that cannot be read will not become ready: that ends the wait at once.
bool BusyFellWithin(uint32_t limit_ms, int busy) {
    const bool sleeps = Epaper_Panel_Path == EpdPanelPath::kStreaming;
    const uint64_t start = MonotonicNs();
    const uint64_t limit_ns = uint64_t{limit_ms} * kNsPerMs;
    for (; busy != 0; busy = ReadBusy()) {
        if (busy < 0) {
            return false;
        }
        if (MonotonicNs() - start >= limit_ns) {
            return false;
        }
        if (sleeps) {
            BoardSleepMs(kEpdBusyPollMs);
        }
    }
    return true;
}

// A command and its parameters. Streaming, the parameters go as one run of data, one transfer
// for them all; byte by byte, each is its own transfer, as the demos send them. The same bytes
// reach the controller either way.
void CommandWith(uint8_t command, const uint8_t* parameters, std::size_t count) {
    Epaper_Write_Command(command);
    if (Epaper_Panel_Path != EpdPanelPath::kStreaming) {
        for (std::size_t i = 0; i < count; ++i) {
            Epaper_Write_Data(parameters[i]);
        }
        return;
    }
    if (count == 0) {
        return;
    }
    // A copy, since the board may overwrite what it sends; the RAM Y window's four parameters
    // are the most the kit's sequences have, and a longer run would go in pieces of four.
    std::array<uint8_t, 4> piece;
    BoardBeginData();
    for (std::size_t sent = 0; sent < count;) {
        const std::size_t size = std::min(count - sent, piece.size());
        std::copy(parameters + sent, parameters + sent + size, piece.begin());
        BoardSendData(piece.data(), size);
        sent += size;
    }
    BoardEndData();
}

template <std::size_t N>
void Command(uint8_t command, const uint8_t (&parameters)[N]) {
    CommandWith(command, parameters, N);
}

// The wait after a step for which the controller raises BUSY until it is done, a step that
// takes the panel up to step_ms. As WaitBusy; but on the streaming path, BUSY found low at
// once did not rise, and BUSY that cannot be read says nothing: neither tells when the step is
// over, so the wait sleeps the step's longest time instead, and the next byte finds the
// controller ready.
void WaitStep(BusyLimit limit, uint32_t step_ms) {
    WaitBusy(limit);
    if (Epaper_Panel_Path == EpdPanelPath::kStreaming && !Epaper_Busy_Was_High) {
        Epaper_Busy_Blind_Ms = BlindMs(step_ms, limit);
        BoardSleepMs(Epaper_Busy_Blind_Ms);
    }
}

// Hardware reset, software reset and the panel's configuration: gate count and scan, the RAM
// window over the whole panel and its counters at the window's first corner, border,
// temperature sensor.
void InitSequence(const Panel& panel, uint8_t gate_scan, BusyLimit limit, RefreshMode mode) {
    const ControllerSetup& setup = panel.setup;
    const int last_gate = panel.Gates() - 1;
    HardwareReset();
    WaitStep(limit, panel.times.hardware_reset_ms);

    Epaper_Write_Command(kCmdSoftwareReset);
    WaitStep(limit, panel.times.software_reset_ms);

    // Each of its parameters after a pause, on both paths: the kit's sequence since its first
    // panel.
    Epaper_Write_Command(kCmdDriverOutputControl);
    delay_xms(kParameterDelay);
    Epaper_Write_Data(LowByte(last_gate));
    delay_xms(kParameterDelay);
    Epaper_Write_Data(HighBit(last_gate));
    delay_xms(kParameterDelay);
    Epaper_Write_Data(gate_scan);

    Command(kCmdDataEntryMode, {setup.data_entry});
    Command(kCmdRamXWindow, {kRamXStart, static_cast<uint8_t>(panel.row_bytes - 1)});

    // Y counts down from the last gate row, or up to it.
    const int first_row = setup.y_down ? last_gate : 0;
    const int last_row = setup.y_down ? 0 : last_gate;
    Command(kCmdRamYWindow,
            {LowByte(first_row), HighBit(first_row), LowByte(last_row), HighBit(last_row)});
    Command(kCmdBorderWaveform, {setup.border});

    const bool partial = mode == RefreshMode::kPartial;
    if (partial ? setup.update_control_1_partial : setup.update_control_1_full) {
        const uint8_t* bytes =
            partial ? setup.update_control_1_partial_bytes : setup.update_control_1_full_bytes;
        Command(kCmdDisplayUpdateControl1, {bytes[0], bytes[1]});
    }
    Command(kCmdTemperatureSensor, {setup.temperature_sensor});

    // The counter at the window's first corner: the uploads start there and rely on it.
    Command(kCmdRamXCounter, {kRamXStart});
    Command(kCmdRamYCounter, {LowByte(first_row), HighBit(first_row)});
    WaitBusy(limit);
}

// How a host plane goes into a RAM: the black/white plane as it is; the red plane inverted,
// as the host marks red with 0 and the controller with 1.
constexpr uint8_t kAsIs = 0x00;
constexpr uint8_t kInverted = 0xFF;

// A host plane of white, for any panel: every pixel white in the black/white plane, none red
// in the red one (inverted on the way).
constexpr std::array<uint8_t, kMaxPlaneBytes> WhitePlane() {
    std::array<uint8_t, kMaxPlaneBytes> plane{};
    for (uint8_t& byte : plane) {
        byte = kWhiteByte;
    }
    return plane;
}
constexpr std::array<uint8_t, kMaxPlaneBytes> kWhitePlane = WhitePlane();
static_assert(static_cast<uint8_t>(kWhiteByte ^ kInverted) == kNoRedByte,
              "white in the red RAM is no red");

// A window of a plane as one run of data, its rows one after the other, in pieces as large as a
// transfer takes; a piece is a copy, with `flip` applied, on the stack, since the board may
// overwrite it and no state is kept. A whole plane is the window of all its rows.
void StreamWindow(const uint8_t* plane, std::size_t row_bytes, PlaneWindow window, uint8_t flip) {
    std::array<uint8_t, kBoardMaxTransferBytes> piece;
    std::size_t filled = 0;
    BoardBeginData();
    for (std::size_t row = window.first_row; row < std::size_t{window.first_row} + window.rows;
         ++row) {
        const uint8_t* from = plane + row * row_bytes + window.first_byte;
        for (std::size_t i = 0; i < window.bytes; ++i) {
            piece[filled++] = static_cast<uint8_t>(from[i] ^ flip);
            if (filled == piece.size()) {
                BoardSendData(piece.data(), filled);
                filled = 0;
            }
        }
    }
    if (filled != 0) {
        BoardSendData(piece.data(), filled);
    }
    BoardEndData();
}

// One RAM write of a window: the command, then every byte of the window in order, streamed or
// each its own transfer. The RAM's counter must stand at the window's first byte.
void WriteRamWindow(uint8_t command, const uint8_t* plane, std::size_t row_bytes,
                    PlaneWindow window, uint8_t flip) {
    Epaper_Write_Command(command);
    if (Epaper_Panel_Path == EpdPanelPath::kStreaming) {
        StreamWindow(plane, row_bytes, window, flip);
        return;
    }
    for (std::size_t row = window.first_row; row < std::size_t{window.first_row} + window.rows;
         ++row) {
        for (std::size_t i = 0; i < window.bytes; ++i) {
            Epaper_Write_Data(
                static_cast<uint8_t>(plane[row * row_bytes + window.first_byte + i] ^ flip));
        }
    }
}

// One RAM write of a whole plane.
void WriteRam(uint8_t command, const uint8_t* plane, std::size_t bytes, uint8_t flip) {
    WriteRamWindow(command, plane, bytes, PlaneWindow{0, static_cast<uint16_t>(bytes), 0, 1}, flip);
}

// A stored row's RAM Y address: from the last gate row down, or from row 0 up.
int RamRow(const Panel& panel, int row) {
    return panel.setup.y_down ? panel.Gates() - 1 - row : row;
}

// The address counters at the window's first byte, where the next RAM write starts.
void SetRamCounters(const Panel& panel, PlaneWindow window) {
    const int first = RamRow(panel, window.first_row);
    Command(kCmdRamXCounter, {static_cast<uint8_t>(window.first_byte)});
    Command(kCmdRamYCounter, {LowByte(first), HighBit(first)});
}

// The RAM window over the planes' window, and the counters at its first byte.
void SetRamWindow(const Panel& panel, PlaneWindow window) {
    const int first = RamRow(panel, window.first_row);
    const int last = RamRow(panel, window.first_row + window.rows - 1);
    Command(kCmdRamXWindow, {static_cast<uint8_t>(window.first_byte),
                             static_cast<uint8_t>(window.first_byte + window.bytes - 1)});
    Command(kCmdRamYWindow, {LowByte(first), HighBit(first), LowByte(last), HighBit(last)});
    SetRamCounters(panel, window);
}

// One update sequence, run by master activation, which takes the panel up to step_ms; returns
// once BUSY falls.
void RunUpdate(uint8_t sequence, BusyLimit limit, uint32_t step_ms) {
    Command(kCmdDisplayUpdateControl2, {sequence});
    Epaper_Write_Command(kCmdMasterActivation);
    WaitStep(limit, step_ms);
}

void Refresh(const Panel& panel, BusyLimit limit) {
    RunUpdate(panel.setup.update_full, limit, panel.times.full_ms);
}

// Both RAMs for a full or fast refresh: the black/white plane into the first; into the second
// the red plane inverted on a three-colour panel, and on a black-and-white one the same picture,
// which is then what the panel shows for a partial refresh to come.
void WritePlanes(const Panel& panel, const uint8_t* bw_plane, const uint8_t* red_plane) {
    WriteRam(kCmdWriteBwRam, bw_plane, panel.PlaneBytes(), kAsIs);
    if (panel.red) {
        WriteRam(kCmdWriteRedRam, red_plane, panel.PlaneBytes(), kInverted);
    } else {
        WriteRam(kCmdWriteRedRam, bw_plane, panel.PlaneBytes(), kAsIs);
    }
}

}  // namespace

bool epd::OpenStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
            return false;
        }
    }
    return true;
}

void delay_xms(uint32_t count) {
    Delay_Outer = count;
    while (Delay_Outer-- != 0) {
        Delay_Inner = kDelayInnerPasses;
        while (Delay_Inner-- != 0) {
        }
    }
}

void epd::NoteBoardSetUp(bool set_up) {
    Board_Set_Up = set_up;
}

bool epd::BoardSetUp() {
    return Board_Set_Up;
}

bool epd::RefuseUnsetBoard() {
    return NotSetUp();
}

void epd::WaitBusy(BusyLimit limit) {
    if (NotSetUp()) {
        return;
    }
    Epaper_Busy_Blind_Ms = 0;
    const int busy = ReadBusy();
    if (busy == 0) {
        Epaper_Busy_Timed_Out = false;
        Epaper_Busy_Was_High = false;
        return;
    }
    Epaper_Busy_Was_High = busy > 0;
    if (Epaper_Busy_Timed_Out) {
        return;  // still high since the last timeout: the panel is not answering
    }
    if (!BusyFellWithin(limit.ms, busy)) {
        std::printf("ERR:e-Paper busy timeout, check the panel and its wiring!\r\n");
        Epaper_Busy_Timed_Out = true;
        return;
    }
    Epaper_Busy_Timed_Out = false;
}

void epd::InitPanel(const Panel& panel, BusyLimit limit, RefreshMode mode) {
    if (NotSetUp()) {
        return;
    }
    InitSequence(panel, kScanGate0First, limit, mode);
}

void epd::InitPanelReversed(const Panel& panel, BusyLimit limit) {
    if (NotSetUp()) {
        return;
    }
    InitSequence(panel, kScanLastGateFirst, limit, RefreshMode::kFull);
}

void epd::ShowPlanes(const Panel& panel, const uint8_t* bw_plane, const uint8_t* red_plane,
                     BusyLimit limit) {
    if (NotSetUp()) {
        return;
    }
    WritePlanes(panel, bw_plane, red_plane);
    Refresh(panel, limit);
}

void epd::ShowPlanesFast(const Panel& panel, const uint8_t* bw_plane, const uint8_t* red_plane,
                         BusyLimit limit) {
    if (NotSetUp()) {
        return;
    }
    const ControllerSetup& setup = panel.setup;
    WritePlanes(panel, bw_plane, red_plane);
    CommandWith(kCmdWriteTemperature, setup.fast_temperature,
                std::min<std::size_t>(setup.fast_temperature_bytes, sizeof setup.fast_temperature));
    if (setup.fast_load != 0) {
        // The waveform for that temperature, first; it takes no longer than the refresh.
        RunUpdate(setup.fast_load, limit, panel.times.fast_ms);
        if (Epaper_Busy_Timed_Out) {
            return;
        }
    }
    RunUpdate(setup.update_fast, limit, panel.times.fast_ms);
}

PlaneWindow epd::ChangedWindow(const Panel& panel, const uint8_t* before, const uint8_t* after) {
    int first_byte = panel.row_bytes, last_byte = -1, first_row = panel.height, last_row = -1;
    for (int row = 0; row < panel.height; ++row) {
        for (int byte = 0; byte < panel.row_bytes; ++byte) {
            const std::size_t at = std::size_t(row) * panel.row_bytes + std::size_t(byte);
            if (before[at] != after[at]) {
                first_byte = std::min(first_byte, byte);
                last_byte = std::max(last_byte, byte);
                first_row = std::min(first_row, row);
                last_row = std::max(last_row, row);
            }
        }
    }
    if (last_row < 0) {
        return {};
    }
    return {static_cast<uint16_t>(first_byte), static_cast<uint16_t>(last_byte - first_byte + 1),
            static_cast<uint16_t>(first_row), static_cast<uint16_t>(last_row - first_row + 1)};
}

void epd::ShowPlanesPartial(const Panel& panel, const uint8_t* bw_plane, const uint8_t* shown,
                            PlaneWindow window, BusyLimit limit) {
    if (NotSetUp()) {
        return;
    }
    const std::size_t row_bytes = panel.row_bytes;
    SetRamWindow(panel, window);
    // What the panel shows there, which display mode 2 drives from: the RAM may not have kept it.
    WriteRamWindow(kCmdWriteRedRam, shown, row_bytes, window, kAsIs);
    SetRamCounters(panel, window);
    WriteRamWindow(kCmdWriteBwRam, bw_plane, row_bytes, window, kAsIs);
    RunUpdate(panel.setup.update_partial, limit, panel.times.partial_ms);
    if (Epaper_Busy_Timed_Out) {
        return;
    }
    // Both RAMs as the panel now shows it, so that nothing is driven twice.
    SetRamCounters(panel, window);
    WriteRamWindow(kCmdWriteRedRam, bw_plane, row_bytes, window, kAsIs);
    SetRamCounters(panel, window);
    WriteRamWindow(kCmdWriteBwRam, bw_plane, row_bytes, window, kAsIs);
}

void epd::ShowWhite(const Panel& panel, BusyLimit limit) {
    if (NotSetUp()) {
        return;
    }
    ShowPlanes(panel, kWhitePlane.data(), kWhitePlane.data(), limit);
}

void epd::SleepPanel(const Panel&) {
    if (NotSetUp()) {
        return;
    }
    Command(kCmdDeepSleep, {kDeepSleepMode1});
    delay_xms(kDeepSleepSettle);
}

bool epd::ResetAndSleepPanel(const Panel& panel) {
    if (NotSetUp()) {
        return false;
    }
    HardwareReset();
    // Not WaitBusy: after a timeout it would give up at once, and the reset's busy period is
    // short. BUSY seen low again ends the giving up, as it does there.
    const int busy = ReadBusy();
    const bool ready = BusyFellWithin(kResetBusyLimitMs, busy);
    if (ready) {
        Epaper_Busy_Timed_Out = false;
    }
    // BUSY cannot tell when the reset is over: it cannot be read, or (streaming) it never rose.
    if (Epaper_Busy_Read_Error != 0 ||
        (busy == 0 && Epaper_Panel_Path == EpdPanelPath::kStreaming)) {
        BoardSleepMs(BlindMs(panel.times.hardware_reset_ms, BusyLimit{kResetBusyLimitMs}));
    }
    SleepPanel(panel);
    return ready;
}

// ---- The demos' operations: the default panel, with the program's busy limit ----------------

void Epaper_READBUSY() {
    WaitBusy(BusyLimit{Epaper_Busy_Timeout_Ms});
}

void EPD_HW_Init() {
    InitPanel(kPanel154Bwr, BusyLimit{Epaper_Busy_Timeout_Ms}, RefreshMode::kFull);
}

void EPD_HW_Init_GUI() {
    InitPanelReversed(kPanel154Bwr, BusyLimit{Epaper_Busy_Timeout_Ms});
}

void EPD_Update() {
    if (NotSetUp()) {
        return;
    }
    Refresh(kPanel154Bwr, BusyLimit{Epaper_Busy_Timeout_Ms});
}

void EPD_DeepSleep() {
    SleepPanel(kPanel154Bwr);
}

bool EPD_Reset_DeepSleep() {
    return ResetAndSleepPanel(kPanel154Bwr);
}

void EPD_WhiteScreen_White() {
    if (NotSetUp()) {
        return;
    }
    WriteRam(kCmdWriteBwRam, kWhitePlane.data(), kEpdFrameBytes, kAsIs);
    WriteRam(kCmdWriteRedRam, kWhitePlane.data(), kEpdFrameBytes, kInverted);
    EPD_Update();
}

void EPD_Display(const uint8_t* bw_plane, const uint8_t* red_plane) {
    if (NotSetUp()) {
        return;
    }
    WriteRam(kCmdWriteBwRam, bw_plane, kEpdFrameBytes, kAsIs);
    WriteRam(kCmdWriteRedRam, red_plane, kEpdFrameBytes, kInverted);
    EPD_Update();
}

void EPD_WhiteScreen_ALL(const uint8_t* bw_plane, const uint8_t* red_plane) {
    EPD_Display(bw_plane, red_plane);
}
