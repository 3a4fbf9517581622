// The simulated lgpio library: the calls the kit makes, with lgpio's argument order, flags,
// handles and negative error codes, acting on the virtual board.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "board.h"
#include "cost_model.h"
#include "lgpio.h"

using epdsim::detail::BeginCall;
using epdsim::detail::EndCall;
using epdsim::detail::EndVoidCall;
using epdsim::detail::kLgpioCosts;
using epdsim::detail::kLineCount;
using epdsim::detail::LineMode;
using epdsim::detail::Pull;

namespace {

constexpr int kFaultChip0 = 0;  // the chips that the gpiochip0 and gpiochip4 faults name
constexpr int kFaultChip4 = 4;
constexpr int kSpiChipSelect0 = 0;
// The two lowest bits of the SPI open flags carry the mode, 0 to 3.
constexpr int kSpiModeMask = 0x03;

// The library's handles as the simulated library hands them out, for the board now running.
struct LgpioState {
    static constexpr int kMaxHandles = 8;
    std::array<int, kMaxHandles> chip_of_handle{};  // index into Settings::gpio_chips, -1 closed
    std::array<bool, kMaxHandles> spi_open{};
    std::array<uint32_t, kMaxHandles> spi_baud{};
    std::array<int, kMaxHandles> spi_channel{};
    std::array<bool, kMaxHandles> serial_open{};
    std::array<bool, kMaxHandles> i2c_open{};
    std::array<int, kLineCount> line_owner{};  // chip handle that claimed the line, -1 none
    bool chip_open_called = false;             // any lgGpiochipOpen, failed or not
    bool spi_open_called = false;              // any lgSpiOpen
};

// A call on the lines or SPI before the program opened any GPIO chip (or SPI device): nothing
// it does reaches the board, and the simulated board says so once.
void BeforeSetUp(bool called, const char* call, const char* setup) {
    if (!called) {
        epdsim::detail::BusViolation("before-set-up", std::string(call) + " before any " + setup +
                                                          ": the board was never set up");
    }
}

// All handle state goes through here, so a change of board is noticed on the next access and needs
// no reset call. The remembered run starts at 0, so the first board gets its tables set up only if
// its run number is not 0.
LgpioState& State() {
    static LgpioState state;
    static uint64_t run = 0;
    if (run != epdsim::detail::BoardRun()) {  // a new board: nothing is open on it
        run = epdsim::detail::BoardRun();
        state = LgpioState{};
        // Zero is both a valid chip index and a valid handle, so a value-initialised table would
        // read as eight open chips, with every line claimed by handle 0. Closed and unclaimed have
        // to be written as -1.
        state.chip_of_handle.fill(-1);
        state.line_owner.fill(-1);
    }
    return state;
}

// The lowest handle not in use, or -1.
template <size_t N>
int FreeHandle(const std::array<bool, N>& in_use) {
    // Searching from 0 means a closed handle's number is given out again first: with 0 and 2 in
    // use, the result is 1.
    for (size_t handle = 0; handle < N; ++handle) {
        if (!in_use[handle]) {
            return static_cast<int>(handle);
        }
    }
    return -1;
}

bool ValidChip(int handle) {
    return handle >= 0 && handle < LgpioState::kMaxHandles && State().chip_of_handle[handle] >= 0;
}

// The chip a valid handle has open.
const epdsim::GpioChip& ChipOf(int handle) {
    // Needs a handle that passed ValidChip: the -1 of a closed one would turn into a huge index
    // here. OnHeader, TakenLine and ValidLine come through this function and share the
    // precondition.
    const size_t index = static_cast<size_t>(State().chip_of_handle[static_cast<size_t>(handle)]);
    return epdsim::CurrentSettings().gpio_chips[index];
}

// Only the header chip's lines reach the virtual header and the panel; the lines of the other
// chips can be claimed and driven, but are wired to nothing and read 0.
bool OnHeader(int handle) {
    return ChipOf(handle).header;
}

// The BUSY line when the board's settings give it to another program: the kernel lets lgpio
// neither claim nor read it.
bool TakenLine(int handle, int gpio) {
    return epdsim::CurrentSettings().busy_line_taken && OnHeader(handle) &&
           gpio == epdsim::detail::kLineBusy;
}

// Like ChipOf, needs a valid handle. On the header chip a line must also be below kLineCount,
// however many lines the chip reports, because that is the size of line_owner. The test for a
// negative number comes before the cast, which would make -1 a very large line number.
bool ValidLine(int handle, int gpio) {
    const uint32_t lines = ChipOf(handle).lines;
    return gpio >= 0 && static_cast<uint32_t>(gpio) < lines &&
           (!OnHeader(handle) || gpio < kLineCount);
}

// The index in the layout of /dev/gpiochip<number>, or -1 if there is no such device.
int FindChip(int number) {
    // A chip's number and its place in the list can differ: if the list holds gpiochip0 and then
    // gpiochip4, number 4 gives index 1. The index is what chip_of_handle stores.
    const epdsim::GpioChips& chips = epdsim::CurrentSettings().gpio_chips;
    for (size_t index = 0; index < chips.size(); ++index) {
        if (chips[index].number == number) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// A chip information field as lgpio fills it: cut to the field, always terminated.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    // One byte is kept back for the terminator, and the rest of the field is cleared so that
    // nothing of the caller's old buffer remains. In a 32-byte field, "pinctrl-rp1" copies 11
    // bytes and clears 21; a text of 40 characters copies 31 and clears 1.
    const size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, N - length);
}

// The range is tested before the table is indexed, so a caller may pass a negative error code from
// a failed open and get a plain false.
template <size_t N>
bool ValidIn(const std::array<bool, N>& table, int handle) {
    return handle >= 0 && handle < static_cast<int>(N) && table[static_cast<size_t>(handle)];
}

// If several pull flags are set, up wins over down and down over none: 96, which is 32 + 64, gives
// Pull::Up. The other line flags, such as active low, have no effect here.
Pull PullOf(int flags) {
    if (flags & LG_SET_PULL_UP) {
        return Pull::Up;
    }
    if (flags & LG_SET_PULL_DOWN) {
        return Pull::Down;
    }
    if (flags & LG_SET_PULL_NONE) {
        return Pull::None;
    }
    return Pull::Default;
}

// A device path for the trace, with anything unprintable shown as '?'.
std::string Printable(const char* text) {
    if (!text) {
        return "NULL";
    }
    std::string shown = "\"";
    for (const char* c = text; *c && shown.size() < 64; ++c) {
        shown += (*c >= 0x20 && *c < 0x7F && *c != '"') ? *c : '?';
    }
    return shown + "\"";
}

// The order of the checks matters: the handle has to be valid before ValidLine may look up its
// chip, and the line in range before it indexes line_owner.
int Claim(int handle, int gpio, LineMode mode, int flags, int level) {
    if (!ValidChip(handle)) {
        return LG_BAD_HANDLE;
    }
    if (!ValidLine(handle, gpio)) {
        return LG_NOT_PERMITTED;
    }
    // Nothing is recorded for a chip off the header, so claims there never conflict, not even
    // between two handles.
    if (!OnHeader(handle)) {
        return LG_OKAY;
    }
    if (TakenLine(handle, gpio)) {
        return LG_GPIO_BUSY;
    }
    int& owner = State().line_owner[static_cast<size_t>(gpio)];
    // The handle that already owns a line may claim it again, which configures it anew, for
    // example from input to output. Another handle is refused, even one opened on the same chip.
    if (owner >= 0 && owner != handle) {
        return LG_GPIO_BUSY;
    }
    owner = handle;
    epdsim::detail::ConfigureLine(gpio, mode, PullOf(flags), level);
    return LG_OKAY;
}

// OnHeader comes before ValidLine so that a line that passes is below kLineCount and can index
// line_owner.
bool Owns(int handle, int gpio) {
    return ValidChip(handle) && OnHeader(handle) && ValidLine(handle, gpio) &&
           State().line_owner[static_cast<size_t>(gpio)] == handle;
}

// A line of a chip off the header, which goes nowhere.
bool OffHeaderLine(int handle, int gpio) {
    // No claim is asked for: reads and writes of these lines succeed on any open chip off the
    // header.
    return ValidChip(handle) && !OnHeader(handle) && ValidLine(handle, gpio);
}

// The board's fault as lgpio tells it.
int OpenError(epdsim::OpenFault fault) {
    return fault == epdsim::OpenFault::kNoPermission ? LG_NO_PERMISSIONS : LG_CANNOT_OPEN_CHIP;
}

}  // namespace

extern "C" {

int lgGpiochipOpen(int gpioDev) {
    BeginCall(kLgpioCosts.other_ns);
    State().chip_open_called = true;
    const epdsim::Settings& settings = epdsim::CurrentSettings();
    const int chip = FindChip(gpioDev);
    int result = LG_CANNOT_OPEN_CHIP;
    if (gpioDev == kFaultChip0 && settings.gpiochip0_fault != epdsim::OpenFault::kNone) {
        result = OpenError(settings.gpiochip0_fault);
    } else if (gpioDev == kFaultChip4 && settings.gpiochip4_fault != epdsim::OpenFault::kNone) {
        result = OpenError(settings.gpiochip4_fault);
    } else if (chip >= 0 && settings.gpiochip_fault != epdsim::OpenFault::kNone) {
        result = OpenError(settings.gpiochip_fault);
    } else if (chip >= 0) {
        auto& chips = State().chip_of_handle;
        result = LG_INIT_FAILED;
        for (int handle = 0; handle < LgpioState::kMaxHandles; ++handle) {
            if (chips[static_cast<size_t>(handle)] < 0) {
                chips[static_cast<size_t>(handle)] = chip;
                result = handle;
                break;
            }
        }
    }
    return EndCall(result, "lgGpiochipOpen(%d)", gpioDev);
}

int lgGpioGetChipInfo(int handle, lgChipInfo_p chipInfo) {
    BeginCall(kLgpioCosts.other_ns);
    if (!ValidChip(handle) || !chipInfo) {
        // With both a bad handle and a null buffer, the bad handle is what gets reported.
        const int result = ValidChip(handle) ? LG_NOT_PERMITTED : LG_BAD_HANDLE;
        return EndCall(result, "lgGpioGetChipInfo(%d, %s)", handle, chipInfo ? "buffer" : "NULL");
    }
    const epdsim::GpioChip& chip = ChipOf(handle);
    chipInfo->lines = chip.lines;
    CopyField(chipInfo->name, chip.name);
    CopyField(chipInfo->label, chip.label);
    // The text is taken from the filled structure, so the trace shows the name and label as the
    // caller gets them, after any cut.
    return EndCall(LG_OKAY, "lgGpioGetChipInfo(%d, {%u, %s, %s})", handle, chipInfo->lines,
                   Printable(chipInfo->name).c_str(), Printable(chipInfo->label).c_str());
}

int lgGpiochipClose(int handle) {
    BeginCall(kLgpioCosts.other_ns);
    int result = LG_BAD_HANDLE;
    if (ValidChip(handle)) {
        // The lines keep their levels; only the claims end.
        for (int& owner : State().line_owner) {
            // The claims must end with the handle. Its number is given out again by a later open,
            // and the new holder would otherwise own lines it never claimed.
            if (owner == handle) {
                owner = -1;
            }
        }
        State().chip_of_handle[static_cast<size_t>(handle)] = -1;
        result = LG_OKAY;
    }
    return EndCall(result, "lgGpiochipClose(%d)", handle);
}

int lgGpioClaimInput(int handle, int lFlags, int gpio) {
    BeginCall(kLgpioCosts.other_ns);
    BeforeSetUp(State().chip_open_called, "lgGpioClaimInput", "lgGpiochipOpen");
    const int result = Claim(handle, gpio, LineMode::Input, lFlags, 0);
    return EndCall(result, "lgGpioClaimInput(%d, %d, %d)", handle, lFlags, gpio);
}

int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level) {
    BeginCall(kLgpioCosts.other_ns);
    BeforeSetUp(State().chip_open_called, "lgGpioClaimOutput", "lgGpiochipOpen");
    const int result = Claim(handle, gpio, LineMode::Output, lFlags, level);
    return EndCall(result, "lgGpioClaimOutput(%d, %d, %d, %d)", handle, lFlags, gpio, level);
}

int lgGpioRead(int handle, int gpio) {
    BeginCall(kLgpioCosts.line_ns);
    BeforeSetUp(State().chip_open_called, "lgGpioRead", "lgGpiochipOpen");
    int result = LG_NOT_PERMITTED;
    if (Owns(handle, gpio)) {
        result = epdsim::detail::ReadLine(gpio);
    } else if (OffHeaderLine(handle, gpio)) {
        result = 0;
    } else {
        result = !ValidChip(handle)        ? LG_BAD_HANDLE
                 : TakenLine(handle, gpio) ? LG_GPIO_BUSY
                                           : LG_NOT_PERMITTED;
        epdsim::detail::RefusedRead(gpio);
    }
    return EndCall(result, "lgGpioRead(%d, %d)", handle, gpio);
}

int lgGpioWrite(int handle, int gpio, int level) {
    BeginCall(kLgpioCosts.line_ns);
    BeforeSetUp(State().chip_open_called, "lgGpioWrite", "lgGpiochipOpen");
    int result = LG_NOT_PERMITTED;
    if (!ValidChip(handle)) {
        result = LG_BAD_HANDLE;
    } else if (Owns(handle, gpio) && epdsim::detail::ModeOf(gpio) == LineMode::Output) {
        epdsim::detail::WriteLine(gpio, level);
        result = LG_OKAY;
    } else if (OffHeaderLine(handle, gpio)) {
        result = LG_OKAY;
    }
    return EndCall(result, "lgGpioWrite(%d, %d, %d)", handle, gpio, level);
}

int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags) {
    BeginCall(kLgpioCosts.other_ns);
    State().spi_open_called = true;
    const epdsim::Settings& settings = epdsim::CurrentSettings();
    int result = LG_SPI_OPEN_FAILED;
    if (settings.spi_fails) {
        result = LG_SPI_OPEN_FAILED;
    } else if (spiDev == 0 && (spiChan == 0 || spiChan == 1) && spiBaud > 0) {
        LgpioState& state = State();
        const int handle = FreeHandle(state.spi_open);
        if (handle >= 0) {
            state.spi_open[static_cast<size_t>(handle)] = true;
            state.spi_baud[static_cast<size_t>(handle)] = static_cast<uint32_t>(spiBaud);
            state.spi_channel[static_cast<size_t>(handle)] = spiChan;
            result = handle;
            if ((spiFlags & kSpiModeMask) != 0) {
                epdsim::detail::BusViolation(
                    "spi-mode", "SPI opened in mode " + std::to_string(spiFlags & kSpiModeMask) +
                                    "; the controller samples in mode 0");
            }
        }
    }
    return EndCall(result, "lgSpiOpen(%d, %d, %d, %d)", spiDev, spiChan, spiBaud, spiFlags);
}

int lgSpiClose(int handle) {
    BeginCall(kLgpioCosts.other_ns);
    int result = LG_BAD_HANDLE;
    if (ValidIn(State().spi_open, handle)) {
        // Only the flag is cleared; the old speed and chip select stay in their tables until the
        // next open of this handle overwrites them.
        State().spi_open[static_cast<size_t>(handle)] = false;
        result = LG_OKAY;
    }
    return EndCall(result, "lgSpiClose(%d)", handle);
}

// Each call is one transfer: the device holds its chip select active for the whole call.
static int Transfer(int handle, const char* tx, char* rx, int count) {
    if (!ValidIn(State().spi_open, handle)) {
        return LG_BAD_HANDLE;
    }
    // spidev refuses a transfer longer than its buffer, and so lgpio's transfer fails.
    if (count < 0 || count > epdsim::detail::kSpidevBufferBytes || (count > 0 && !(tx || rx))) {
        // The whole transfer is refused before its first byte, so the panel never sees part of
        // one. A count of 0 passes and returns 0 without touching the bus.
        return LG_SPI_XFER_FAILED;
    }
    const LgpioState& state = State();
    const uint32_t baud = state.spi_baud[static_cast<size_t>(handle)];
    // Bytes sent on chip select 1 still go through TransferByte, which is told that chip select 0
    // is not the one in use.
    const bool chip_select_0 = state.spi_channel[static_cast<size_t>(handle)] == kSpiChipSelect0;
    for (int i = 0; i < count; ++i) {
        // SPI sends and receives at the same time, so a read clocks out a 0x00 for every byte it
        // takes in.
        const uint8_t out = tx ? static_cast<uint8_t>(tx[i]) : 0x00;
        const uint8_t in = epdsim::detail::TransferByte(out, baud, chip_select_0);
        if (rx) {
            rx[i] = static_cast<char>(in);
        }
    }
    return count;
}

int lgSpiWrite(int handle, const char* txBuf, int count) {
    BeginCall(kLgpioCosts.transfer_ns);
    BeforeSetUp(State().spi_open_called, "lgSpiWrite", "lgSpiOpen");
    const std::string shown =
        epdsim::detail::TraceBytes(reinterpret_cast<const uint8_t*>(txBuf), count);
    const int result =
        txBuf || count == 0 ? Transfer(handle, txBuf, nullptr, count) : LG_SPI_XFER_FAILED;
    return EndCall(result, "lgSpiWrite(%d, %s, %d)", handle, shown.c_str(), count);
}

int lgSpiRead(int handle, char* rxBuf, int count) {
    BeginCall(kLgpioCosts.transfer_ns);
    BeforeSetUp(State().spi_open_called, "lgSpiRead", "lgSpiOpen");
    const int result =
        rxBuf || count == 0 ? Transfer(handle, nullptr, rxBuf, count) : LG_SPI_XFER_FAILED;
    return EndCall(result, "lgSpiRead(%d, buffer, %d)", handle, count);
}

// No serial device is wired on the simulated header: ports open and take bytes, and there
// is never anything to read.
int lgSerialOpen(const char* serDev, int serBaud, int serFlags) {
    BeginCall(kLgpioCosts.other_ns);
    int result = LG_NOT_PERMITTED;
    // The pointer is tested before its first character is read. An empty path, a speed of 0 or
    // less and any flag are refused with LG_NOT_PERMITTED.
    if (serDev && *serDev && serBaud > 0 && serFlags == 0) {
        LgpioState& state = State();
        result = FreeHandle(state.serial_open);
        if (result >= 0) {
            // This interface declares no call that closes a serial port, so the handle stays in
            // use until a new board starts.
            state.serial_open[static_cast<size_t>(result)] = true;
        } else {
            result = LG_INIT_FAILED;
        }
    }
    return EndCall(result, "lgSerialOpen(%s, %d, %d)", Printable(serDev).c_str(), serBaud,
                   serFlags);
}

int lgSerialWrite(int handle, const char* txBuf, int count) {
    BeginCall(kLgpioCosts.other_ns);
    // The bytes are dropped, and success is reported as LG_OKAY, not as the number of bytes.
    const int result = !ValidIn(State().serial_open, handle)  ? LG_BAD_HANDLE
                       : (count < 0 || (count > 0 && !txBuf)) ? LG_NOT_PERMITTED
                                                              : LG_OKAY;
    const std::string shown =
        epdsim::detail::TraceBytes(reinterpret_cast<const uint8_t*>(txBuf), count);
    return EndCall(result, "lgSerialWrite(%d, %s, %d)", handle, shown.c_str(), count);
}

int lgSerialRead(int handle, char* rxBuf, int count) {
    BeginCall(kLgpioCosts.other_ns);
    // A valid read returns 0, for no bytes read, and leaves the caller's buffer as it was.
    const int result = !ValidIn(State().serial_open, handle)  ? LG_BAD_HANDLE
                       : (count < 0 || (count > 0 && !rxBuf)) ? LG_NOT_PERMITTED
                                                              : 0;
    return EndCall(result, "lgSerialRead(%d, buffer, %d)", handle, count);
}

int lgSerialReadByte(int handle) {
    BeginCall(kLgpioCosts.other_ns);
    // Nothing ever arrives: the read fails as lgpio's does when no byte is waiting.
    const int result = ValidIn(State().serial_open, handle) ? LG_NOT_PERMITTED : LG_BAD_HANDLE;
    return EndCall(result, "lgSerialReadByte(%d)", handle);
}

int lgSerialWriteByte(int handle, int byteVal) {
    BeginCall(kLgpioCosts.other_ns);
    const int result = !ValidIn(State().serial_open, handle) ? LG_BAD_HANDLE
                       : (byteVal < 0 || byteVal > 0xFF)     ? LG_NOT_PERMITTED
                                                             : LG_OKAY;
    return EndCall(result, "lgSerialWriteByte(%d, %d)", handle, byteVal);
}

int lgI2cOpen(int i2cDev, int i2cAddr, int i2cFlags) {
    BeginCall(kLgpioCosts.other_ns);
    int result = LG_NOT_PERMITTED;
    constexpr int kMaxAddress = 0x7F;
    // Addresses have seven bits, 0 to 127, and only buses 0 and 1 exist.
    if ((i2cDev == 0 || i2cDev == 1) && i2cAddr >= 0 && i2cAddr <= kMaxAddress && i2cFlags == 0) {
        LgpioState& state = State();
        result = FreeHandle(state.i2c_open);
        if (result >= 0) {
            // As with serial ports, no call here gives the handle back; it is freed when a new
            // board starts.
            state.i2c_open[static_cast<size_t>(result)] = true;
        } else {
            result = LG_INIT_FAILED;
        }
    }
    return EndCall(result, "lgI2cOpen(%d, %d, %d)", i2cDev, i2cAddr, i2cFlags);
}

int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset,
            int pwmCycles) {
    // The call is checked and recorded, but no pulses are put on the line: its level stays as it
    // was.
    BeginCall(kLgpioCosts.other_ns);
    constexpr float kMinFrequency = 0.1f, kMaxFrequency = 10000.0f;
    int result = LG_OKAY;  // queue entries left: the simulated queue is always empty
    if (!ValidChip(handle)) {
        result = LG_BAD_HANDLE;
    } else if (!Owns(handle, gpio) || epdsim::detail::ModeOf(gpio) != LineMode::Output) {
        result = LG_NOT_PERMITTED;
    } else if (pwmFrequency != 0.0f &&
               (!(pwmFrequency >= kMinFrequency) || !(pwmFrequency <= kMaxFrequency))) {
        // The comparisons are written negated so that NaN, for which every comparison is false, is
        // refused as well. A frequency of exactly 0 skips the range check and is accepted.
        result = LG_NOT_PERMITTED;
    } else if (!(pwmDutyCycle >= 0.0f) || !(pwmDutyCycle <= 100.0f) || pwmOffset < 0 ||
               pwmCycles < 0) {
        result = LG_NOT_PERMITTED;
    }
    return EndCall(result, "lgTxPwm(%d, %d, %g, %g, %d, %d)", handle, gpio,
                   static_cast<double>(pwmFrequency), static_cast<double>(pwmDutyCycle), pwmOffset,
                   pwmCycles);
}

void lguSleep(double sleepSecs) {
    BeginCall(kLgpioCosts.other_ns);
    // Zero, negative and non-finite times advance nothing, and llround is never given a value such
    // as NaN. Rounding absorbs the error of the fraction: 200 ms arrives as 0.2 s and becomes
    // 200,000,000 ns.
    if (std::isfinite(sleepSecs) && sleepSecs > 0) {
        epdsim::detail::Sleep(static_cast<uint64_t>(std::llround(sleepSecs * 1e9)));
    }
    EndVoidCall("lguSleep(%g)", sleepSecs);
}

// lgpio's timestamp is the wall clock, CLOCK_REALTIME: here 2026-01-01 at the board's start,
// set by EPD_SIM_TIME_SET when that says. Clock reads are not listed in the recording: a busy
// poll reads the clock on every pass, and the reads of the line tell the story.
uint64_t lguTimestamp(void) {
    constexpr uint64_t kStartOfRunNs = 1'767'225'600ull * 1'000'000'000;  // 2026-01-01
    const epdsim::Settings& settings = epdsim::CurrentSettings();
    const uint64_t now = epdsim::NowNs();
    // The clock steps once the board's time reaches wall_set_at_ns, and the step may be negative.
    // The cast below then wraps, and the unsigned sum wraps back: a step of -5,000,000,000 sets
    // the time five seconds earlier. Callers can therefore see time run backwards between two
    // reads.
    const int64_t set = settings.wall_set_by_ns != 0 && now >= settings.wall_set_at_ns
                            ? settings.wall_set_by_ns
                            : 0;
    return kStartOfRunNs + now + static_cast<uint64_t>(set);
}

const char* lguErrorText(int error) {
    // The texts are string literals, so the pointer stays valid and the caller must not free it.
    // The cases cover the result codes that lgpio.h defines here; any other number, such as one
    // set as a fault, reads "unknown error".
    switch (error) {
        case LG_OKAY:
            return "no error";
        case LG_INIT_FAILED:
            return "initialisation failed";
        case LG_BAD_HANDLE:
            return "unknown handle";
        case LG_NOT_PERMITTED:
            return "operation not permitted";
        case LG_GPIO_IN_USE:
            return "GPIO in use";
        case LG_SPI_OPEN_FAILED:
            return "cannot open SPI device";
        case LG_SPI_XFER_FAILED:
            return "SPI transfer failed";
        case LG_CANNOT_OPEN_CHIP:
            return "cannot open gpiochip";
        case LG_GPIO_BUSY:
            return "GPIO busy";
        case LG_NOT_A_GPIOCHIP:
            return "not a gpiochip";
        case LG_NO_PERMISSIONS:
            return "no permission to use the device";
        default:
            return "unknown error";
    }
}

}  // extern "C"
