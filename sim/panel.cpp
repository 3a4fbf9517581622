// Model of a panel's controller: what it does with each byte, when BUSY is high, what a refresh
// puts on the glass, and what it would not accept or what would harm the panel. What the
// controller accepts and how it behaves is written here from its command set; of the panel's
// description it reads only what the glass is (its size, rows, gates, colours, how it is seen,
// its controller, its refresh times and rules).
#include "panel.h"

#include <algorithm>
#include <cstdio>

namespace epdsim {
namespace {

constexpr uint8_t kCmdDriverOutput = 0x01;      // gate count and scan direction
constexpr uint8_t kCmdDeepSleep = 0x10;         // 0x01 keeps RAM, 0x03 loses it
constexpr uint8_t kCmdDataEntry = 0x11;         // address counter directions
constexpr uint8_t kCmdSoftwareReset = 0x12;     // settings back to defaults, RAM kept
constexpr uint8_t kCmdTemperature = 0x18;       // temperature sensor selection
constexpr uint8_t kCmdWriteTemperature = 0x1A;  // a temperature for the next waveform load
constexpr uint8_t kCmdActivate = 0x20;          // master activation: run the update sequence
constexpr uint8_t kCmdUpdateControl1 = 0x21;    // how a refresh reads the RAMs
constexpr uint8_t kCmdUpdateControl = 0x22;     // which update sequence 0x20 runs
constexpr uint8_t kCmdWriteBwRam = 0x24;
constexpr uint8_t kCmdWriteRedRam = 0x26;
constexpr uint8_t kCmdBorder = 0x3C;
constexpr uint8_t kCmdRamXWindow = 0x44;
constexpr uint8_t kCmdRamYWindow = 0x45;
constexpr uint8_t kCmdRamXCounter = 0x4E;
constexpr uint8_t kCmdRamYCounter = 0x4F;

// Both markers are negative so that FinishCommand, which asks for a count above zero, never
// reports missing parameters for a RAM write or an unknown command.
constexpr int kStream = -1;   // parameter count of the RAM writes: any number of bytes
constexpr int kUnknown = -2;  // an unknown command: its parameters mean nothing

struct CommandInfo {
    uint8_t code;
    int params;
    const char* name;
};

constexpr CommandInfo kCommands[] = {
    {kCmdDriverOutput, 3, "driver output control"},
    {kCmdDeepSleep, 1, "deep sleep"},
    {kCmdDataEntry, 1, "data entry mode"},
    {kCmdSoftwareReset, 0, "software reset"},
    {kCmdTemperature, 1, "temperature sensor"},
    {kCmdWriteTemperature, 2, "write temperature"},
    {kCmdActivate, 0, "master activation"},
    {kCmdUpdateControl1, 2, "display update control 1"},
    {kCmdUpdateControl, 1, "display update control 2"},
    {kCmdWriteBwRam, kStream, "write black/white RAM"},
    {kCmdWriteRedRam, kStream, "write red RAM"},
    {kCmdBorder, 1, "border waveform"},
    {kCmdRamXWindow, 2, "RAM X window"},
    {kCmdRamYWindow, 4, "RAM Y window"},
    {kCmdRamXCounter, 1, "RAM X counter"},
    {kCmdRamYCounter, 2, "RAM Y counter"},
};

const CommandInfo* FindCommand(uint8_t code) {
    for (const CommandInfo& info : kCommands) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

// Display update control 2 bits: the steps of the sequence that master activation runs, in
// this order. Without kUpdateDisplay the sequence shows nothing (power on or off, a waveform
// loaded for later).
constexpr uint8_t kUpdateLoadTemperature = 0x20;  // read the temperature sensor
constexpr uint8_t kUpdateLoadWaveform = 0x10;     // the waveform for the temperature held
constexpr uint8_t kUpdateDisplayMode2 = 0x08;     // drive only what changed, from RAM 0x26
// Display update control 2 bits.
constexpr uint8_t kUpdateDisplay = 0x04;

// Display update control 1, first byte: how a refresh reads each RAM, the red one in the high
// nibble and the black/white one in the low. Two sources agree on these values; a third has them
// one bit off, and a program that follows it is told.
constexpr uint8_t kRamNormal = 0x0;
constexpr uint8_t kRamBypassedAsZero = 0x4;
constexpr uint8_t kRamInverse = 0x8;

// Driver output control scan bits.
constexpr uint8_t kScanTopBottom = 0x01;  // 1: the last gate first
constexpr uint8_t kScanInterlaced = 0x02;
constexpr uint8_t kScanGateDirection = 0x04;

// Data entry mode bits.
constexpr uint8_t kEntryXIncrements = 0x01;
constexpr uint8_t kEntryYIncrements = 0x02;
// Chooses which axis AdvanceCounter moves first; the two bits above choose the directions.
constexpr uint8_t kEntryYFirst = 0x04;

// Deep sleep modes: the low bits of the parameter.
constexpr uint8_t kSleepModeBits = 0x03;
constexpr uint8_t kSleepLosesRam = 0x03;  // mode 2

// The masks cut written addresses to register width and also wrap a moving counter: X going down
// from 0 becomes -1 & 0x3F = 63, so a position is never negative.
constexpr int kXAddressMask = 0x3F;   // 6-bit X address register
constexpr int kYAddressMask = 0x1FF;  // 9-bit Y address register

constexpr uint64_t kNsPerMs = 1'000'000;

std::string Hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string Name(const epd::Panel& panel) {
    return std::string(panel.name);
}

}  // namespace

// Null for an unknown code. Byte tests for that; Parameter does not need to, because it has
// returned for unknown commands before it asks for the name.
const char* CommandName(uint8_t command) {
    const CommandInfo* info = FindCommand(command);
    return info ? info->name : nullptr;
}

ControllerLimits LimitsOf(epd::Controller controller) {
    switch (controller) {
        case epd::Controller::kSsd1680:
            return {"SSD1680", 176, 296};
        case epd::Controller::kSsd1683:
            return {"SSD1683", 400, 300};
        case epd::Controller::kSsd1681:
        default:
            return {"SSD1681", 200, 200};
    }
}

PanelModel::Timing PanelModel::Timing::For(const epd::Panel& panel,
                                           std::optional<uint32_t> full_ms) {
    Timing timing;
    const epd::RefreshTimes& times = panel.times;
    timing.full_ns = uint64_t{full_ms.value_or(times.full_ms)} * kNsPerMs;
    timing.fast_ns = times.fast_ms != 0 ? uint64_t{times.fast_ms} * kNsPerMs : timing.full_ns;
    timing.partial_ns =
        times.partial_ms != 0 ? uint64_t{times.partial_ms} * kNsPerMs : timing.full_ns;
    return timing;
}

void PanelModel::Area::Add(int x, int y) {
    if (Empty()) {
        *this = Area{x, x, y, y};
        return;
    }
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
}

PanelModel::PanelModel(PanelListener& listener, const epd::Panel& panel, const Timing& timing,
                       PanelMemory memory)
    : listener_(listener),
      panel_(panel),
      limits_(LimitsOf(panel.controller)),
      timing_(timing),
      bw_ram_(panel.PlaneBytes()),
      red_ram_(panel.PlaneBytes()),
      glass_(static_cast<size_t>(panel.width) * panel.Gates(), Pixel::White),
      picture_(panel.UprightWidth(), panel.UprightHeight()) {
    FillUndefinedRam();
    if (memory.bw_ram.size() == bw_ram_.size() && memory.red_ram.size() == red_ram_.size()) {
        bw_ram_ = std::move(memory.bw_ram);
        red_ram_ = std::move(memory.red_ram);
    }
    if (memory.glass.size() == glass_.size()) {
        glass_ = std::move(memory.glass);
        glass_known_ = true;
        ComposeUpright();
    }
    deep_sleep_ = memory.asleep;
    partials_in_row_ = memory.partials_in_row;
    if (memory.since_refresh_ns) {
        last_refresh_ns_ = -static_cast<int64_t>(
            std::min<uint64_t>(*memory.since_refresh_ns, uint64_t{INT64_MAX}));
    }
    PowerOnDefaults();
}

void PanelModel::PowerOnDefaults() {
    gate_count_ = limits_.gates;
    scan_bits_ = 0;
    data_entry_ = kEntryXIncrements | kEntryYIncrements;
    x_start_ = 0;
    x_end_ = limits_.RowBytes() - 1;
    y_start_ = 0;
    y_end_ = limits_.gates - 1;
    x_.pos = 0;
    y_.pos = 0;
    update_control_ = 0xFF;
    bw_option_ = RamOption::kNormal;
    red_option_ = RamOption::kNormal;
    temperature_ = Temperature::kNone;
    waveform_ = Temperature::kNone;
    ApplyDataEntryMode();
}

// RAM content after power-up (or a deep sleep that loses it) is undefined: fill it with a
// fixed pseudo-random pattern, so that a refresh of RAM that was never written shows noise.
void PanelModel::FillUndefinedRam() {
    for (size_t i = 0; i < bw_ram_.size(); ++i) {
        noise_seed_ ^= noise_seed_ << 13;
        noise_seed_ ^= noise_seed_ >> 17;
        noise_seed_ ^= noise_seed_ << 5;
        bw_ram_[i] = static_cast<uint8_t>(noise_seed_);
        red_ram_[i] =
            static_cast<uint8_t>(noise_seed_ >> 8) & static_cast<uint8_t>(noise_seed_ >> 16);
    }
}

// The axes hold copies of the window and direction, so this must follow each change to those
// registers. Positions are carried over: a new window does not move the counters. Data entry 0x01,
// for example, gives X a step of 1 and Y a step of -1.
void PanelModel::ApplyDataEntryMode() {
    x_ = Axis{x_start_, x_end_, x_.pos, (data_entry_ & kEntryXIncrements) ? 1 : -1, kXAddressMask};
    y_ = Axis{y_start_, y_end_, y_.pos, (data_entry_ & kEntryYIncrements) ? 1 : -1, kYAddressMask};
}

void PanelModel::Violation(uint64_t t_ns, const char* code, const std::string& text) {
    listener_.OnViolation(t_ns, code, text);
}

void PanelModel::SetResetLine(bool low, uint64_t t_ns) {
    if (low && !in_reset_) {
        if (refreshing_ && Working(t_ns)) {
            Violation(t_ns, "refresh-interrupted",
                      "hardware reset while a refresh was still running");
            glass_known_ = false;  // the waveform stopped halfway
        }
        CheckRamShown(t_ns, "a hardware reset");
        in_reset_ = true;
        refreshing_ = false;
        busy_until_seen_ = false;
    } else if (!low && in_reset_) {
        in_reset_ = false;
        deep_sleep_ = false;
        PowerOnDefaults();
        busy_until_ = t_ns + timing_.hardware_reset_ns;
        command_ = -1;
        params_seen_ = 0;
        params_expected_ = 0;
    }
}

// The end time itself already counts as idle. The flag covers a refresh of zero length, which the
// time comparison alone would never show as busy.
bool PanelModel::Working(uint64_t t_ns) const {
    return t_ns < busy_until_ || busy_until_seen_;
}

bool PanelModel::Busy(uint64_t t_ns) const {
    return in_reset_ || deep_sleep_ || Working(t_ns);
}

bool PanelModel::WritingRam() const {
    return command_ == kCmdWriteBwRam || command_ == kCmdWriteRedRam;
}

// Ends the busy state of a zero-length refresh once the caller has observed it; a timed busy
// period is not shortened.
void PanelModel::BusySeen() {
    busy_until_seen_ = false;
}

// The maximum value means that no passing of time ends the busy state: reset and deep sleep end
// through the reset line.
uint64_t PanelModel::BusyUntil(uint64_t t_ns) const {
    if (in_reset_ || deep_sleep_) {
        return UINT64_MAX;
    }
    return busy_until_ > t_ns ? busy_until_ : t_ns;
}

// Returns true when the byte reached command decoding, even if it was an unknown command or a
// surplus parameter. A refused byte leaves the current command and its parameter count alone, and
// the note unwritten.
bool PanelModel::Byte(uint8_t value, bool data, uint64_t t_ns, std::string* note) {
    const char* kind = data ? "data" : "command";
    if (in_reset_) {
        Violation(
            t_ns, "reset",
            std::string(kind) + " " + Hex(value) + " sent while the reset line is low: ignored");
        return false;
    }
    if (deep_sleep_) {
        Violation(t_ns, "asleep",
                  std::string(kind) + " " + Hex(value) +
                      " sent in deep sleep: ignored (only a hardware reset wakes the controller)");
        return false;
    }
    if (Working(t_ns)) {
        Violation(t_ns, "busy",
                  std::string(kind) + " " + Hex(value) + " sent while BUSY is high: ignored");
        return false;
    }
    if (!data) {
        // Must come before StartCommand, which overwrites the counts this check reads.
        FinishCommand(t_ns);
        StartCommand(value, t_ns);
        if (note) {
            const char* name = CommandName(value);
            *note = std::string("command ") + Hex(value) + (name ? std::string(" ") + name : "");
        }
        // Lets EndOfRun leave a controller that never accepted a byte out of its deep sleep check.
        touched_ = true;
        return true;
    }
    if (command_ < 0) {
        Violation(t_ns, "data-without-command",
                  "data " + Hex(value) + " with no command before it: ignored");
        return false;
    }
    touched_ = true;
    Parameter(value, t_ns, note);
    return true;
}

void PanelModel::StartCommand(uint8_t command, uint64_t t_ns) {
    command_ = command;
    params_seen_ = 0;
    // Allows one out-of-range report per RAM write command, instead of one for each dropped byte.
    ram_address_reported_ = false;
    const CommandInfo* info = FindCommand(command);
    if (!info) {
        params_expected_ = kUnknown;
        Violation(t_ns, "unknown-command",
                  "command " + Hex(command) + " is not one the simulated controller knows");
        return;
    }
    params_expected_ = info->params;
    // Commands without parameters take effect here, at the command byte; the others wait for their
    // data in Parameter.
    switch (command) {
        case kCmdSoftwareReset:
            PowerOnDefaults();
            busy_until_ = t_ns + timing_.software_reset_ns;
            refreshing_ = false;
            busy_until_seen_ = false;
            break;
        case kCmdActivate:
            Activate(t_ns);
            break;
        default:
            break;
    }
}

// Parameters take effect as they arrive, so a short command is reported but not undone: a Y window
// command cut off after two of its four bytes has already changed the start and keeps the old end.
void PanelModel::FinishCommand(uint64_t t_ns) {
    if (command_ >= 0 && params_expected_ > 0 && params_seen_ < params_expected_) {
        Violation(t_ns, "missing-parameters",
                  std::string("command ") + Hex(static_cast<uint8_t>(command_)) + " got " +
                      std::to_string(params_seen_) + " of its " + std::to_string(params_expected_) +
                      " parameters");
    }
}

// An X address (bytes of 8 sources) must be on the controller and on the panel's rows.
void PanelModel::CheckX(uint64_t t_ns, const char* code, const std::string& what, int x) {
    if (x >= limits_.RowBytes()) {
        Violation(t_ns, code,
                  what + " byte " + std::to_string(x) + " is outside the " + limits_.name + "'s " +
                      std::to_string(limits_.RowBytes()) + " bytes (" +
                      std::to_string(limits_.sources) + " sources)");
    } else if (x >= panel_.row_bytes) {
        Violation(t_ns, code,
                  what + " byte " + std::to_string(x) + " is outside the " + Name(panel_) +
                      "'s rows of " + std::to_string(panel_.row_bytes) + " bytes");
    }
}

// A Y address (gate rows) must be on the controller and on the panel.
void PanelModel::CheckY(uint64_t t_ns, const char* code, const std::string& what, int y) {
    if (y >= limits_.gates) {
        Violation(t_ns, code,
                  what + " row " + std::to_string(y) + " is outside the " + limits_.name + "'s " +
                      std::to_string(limits_.gates) + " gates");
    } else if (y >= panel_.Gates()) {
        Violation(t_ns, code,
                  what + " row " + std::to_string(y) + " is outside the " + Name(panel_) + "'s " +
                      std::to_string(panel_.Gates()) + " rows");
    }
}

void PanelModel::CheckGates(uint64_t t_ns) {
    if (gate_count_ == panel_.Gates()) {
        return;
    }
    std::string text = "driver output control for " + std::to_string(gate_count_) + " gates; the " +
                       Name(panel_) + " has " + std::to_string(panel_.Gates());
    if (gate_count_ > limits_.gates) {
        text += ", its " + std::string(limits_.name) + " at most " + std::to_string(limits_.gates);
    }
    Violation(t_ns, "gate-count", text);
}

void PanelModel::Parameter(uint8_t value, uint64_t t_ns, std::string* note) {
    ++params_seen_;
    if (params_expected_ == kStream) {
        WriteRam(value, t_ns, note);
        return;
    }
    if (params_expected_ == kUnknown) {
        if (note) {
            *note = "data " + Hex(value) + " for an unknown command";
        }
        return;
    }
    const auto command = static_cast<uint8_t>(command_);
    if (note) {
        *note = "data " + Hex(value) + ", " + CommandName(command) + " " +
                std::to_string(params_seen_) + "/" + std::to_string(params_expected_);
    }
    if (params_seen_ > params_expected_) {
        Violation(t_ns, "extra-parameter",
                  "command " + Hex(command) + " takes " + std::to_string(params_expected_) +
                      " parameters; data " + Hex(value) + " is one too many");
        return;
    }
    const int index = params_seen_ - 1;
    switch (command) {
        case kCmdDriverOutput:
            if (index == 0) {
                gate_count_ = ((gate_count_ - 1) & 0x100) + value + 1;
            } else if (index == 1) {
                gate_count_ = (((value & 0x01) << 8) | ((gate_count_ - 1) & 0xFF)) + 1;
                CheckGates(t_ns);
            } else {
                scan_bits_ = value;
                if (value & (kScanInterlaced | kScanGateDirection)) {
                    Violation(t_ns, "unmodelled-setting",
                              "interlaced or reversed gate wiring (" + Hex(value) +
                                  ") is not modelled: the picture shows plain scan order");
                }
            }
            break;
        case kCmdDeepSleep:
            if (value & kSleepModeBits) {
                CheckRamShown(t_ns, "deep sleep");
                deep_sleep_ = true;
                refreshing_ = false;
                if ((value & kSleepModeBits) == kSleepLosesRam) {
                    FillUndefinedRam();
                }
            }
            break;
        case kCmdDataEntry:
            data_entry_ = value & 0x07;
            ApplyDataEntryMode();
            break;
        case kCmdWriteTemperature:
            if (index == 1) {
                temperature_ = Temperature::kWritten;
            }
            break;
        case kCmdUpdateControl1:
            if (index == 0) {
                UpdateControl1(value, t_ns);
            }
            // The second byte chooses the source outputs the panel is wired to, which the
            // picture does not show.
            break;
        case kCmdUpdateControl:
            update_control_ = value;
            break;
        case kCmdRamXWindow:
            (index == 0 ? x_start_ : x_end_) = value & kXAddressMask;
            ApplyDataEntryMode();
            if (index == 1) {
                CheckX(t_ns, "window", "RAM X window start", x_start_);
                CheckX(t_ns, "window", "RAM X window end", x_end_);
            }
            break;
        case kCmdRamYWindow:
            if (index == 0) {
                y_start_ = (y_start_ & 0x100) | value;
            } else if (index == 1) {
                y_start_ = ((value & 0x01) << 8) | (y_start_ & 0xFF);
            } else if (index == 2) {
                y_end_ = (y_end_ & 0x100) | value;
            } else {
                y_end_ = ((value & 0x01) << 8) | (y_end_ & 0xFF);
                CheckY(t_ns, "window", "RAM Y window start", y_start_);
                CheckY(t_ns, "window", "RAM Y window end", y_end_);
            }
            ApplyDataEntryMode();
            break;
        case kCmdRamXCounter:
            x_.pos = value & kXAddressMask;
            CheckX(t_ns, "counter", "RAM X counter", x_.pos);
            break;
        case kCmdRamYCounter:
            y_.pos =
                index == 0 ? ((y_.pos & 0x100) | value) : (((value & 0x01) << 8) | (y_.pos & 0xFF));
            if (index == 1) {
                CheckY(t_ns, "counter", "RAM Y counter", y_.pos);
            }
            break;
        // The border and temperature sensor settings change nothing the model shows.
        default:
            break;
    }
}

void PanelModel::UpdateControl1(uint8_t value, uint64_t t_ns) {
    auto option = [](uint8_t nibble, RamOption* out) {
        switch (nibble) {
            case kRamNormal:
                *out = RamOption::kNormal;
                return true;
            case kRamBypassedAsZero:
                *out = RamOption::kBypassed;
                return true;
            case kRamInverse:
                *out = RamOption::kInverse;
                return true;
            default:
                *out = RamOption::kNormal;
                return false;
        }
    };
    const bool red_ok = option(static_cast<uint8_t>(value >> 4), &red_option_);
    const bool bw_ok = option(static_cast<uint8_t>(value & 0x0F), &bw_option_);
    if (!red_ok || !bw_ok) {
        Violation(t_ns, "unmodelled-setting",
                  "display update control 1 RAM options " + Hex(value) +
                      ": a nibble is none of normal (0), bypassed as 0 (4) or inverse (8), and "
                      "that RAM is read as it is");
    }
}

void PanelModel::WriteRam(uint8_t value, uint64_t t_ns, std::string* note) {
    const bool red = command_ == kCmdWriteRedRam;
    if (note) {
        char text[64];
        std::snprintf(text, sizeof text, "data 0x%02X -> %s RAM x=%d y=%d", value,
                      red ? "red" : "b/w", x_.pos, y_.pos);
        *note = text;
    }
    if (x_.pos < panel_.row_bytes && y_.pos < panel_.Gates()) {
        (red ? red_ram_ : bw_ram_)[static_cast<size_t>(y_.pos) * panel_.row_bytes +
                                   static_cast<size_t>(x_.pos)] = value;
        written_.Add(x_.pos, y_.pos);
    } else if (!ram_address_reported_) {
        ram_address_reported_ = true;
        Violation(t_ns, "ram-address",
                  "RAM write at x=" + std::to_string(x_.pos) + " y=" + std::to_string(y_.pos) +
                      ", outside the " + Name(panel_) + "'s " + std::to_string(panel_.row_bytes) +
                      " bytes x " + std::to_string(panel_.Gates()) + " rows: dropped");
    }
    AdvanceCounter();
}

// The counter moves along its first axis; past that axis's window end it returns to the
// window start and the other axis moves. Past the end of both it is back at the window's
// first corner, which lets a driver send a second whole plane without setting it again.
void PanelModel::AdvanceCounter() {
    // Returns true when the axis wrapped and the other one must move. The end is tested for
    // equality: with a window of 0 to 24, a counter set to 30 runs up to 63, wraps to 0 and first
    // returns to the start after 24.
    auto step = [](Axis& axis) {
        if (axis.pos == axis.end) {
            axis.pos = axis.start;
            return true;
        }
        axis.pos = (axis.pos + axis.step) & axis.mask;
        return false;
    };
    const bool y_first = data_entry_ & kEntryYFirst;
    // With X first and a window of 0 to 24, the byte after x=24 y=0 goes to x=0 y=1.
    if (step(y_first ? y_ : x_)) {
        step(y_first ? x_ : y_);
    }
}

// --- refreshes -------------------------------------------------------------------------------

// The sequence runs its steps in order: the temperature read, the waveform loaded for the
// temperature held, then the display. Which refresh it is follows from where the waveform's
// temperature came from and the display mode: the sensor's, a full refresh; one written to
// 0x1A, a fast one; display mode 2, a partial one.
void PanelModel::Activate(uint64_t t_ns) {
    const uint8_t sequence = update_control_;
    if (sequence & kUpdateLoadTemperature) {
        temperature_ = Temperature::kSensor;
    }
    if (sequence & kUpdateLoadWaveform) {
        if (temperature_ == Temperature::kNone) {
            Violation(t_ns, "no-temperature",
                      "update sequence " + Hex(sequence) +
                          " loads a waveform with no temperature read or written to 0x1A since "
                          "the reset: it is for whatever temperature the controller held");
        }
        waveform_ =
            temperature_ == Temperature::kSensor ? Temperature::kSensor : Temperature::kWritten;
    }
    if (!(sequence & kUpdateDisplay)) {
        busy_until_ = t_ns + timing_.other_update_ns;
        refreshing_ = false;
        return;
    }
    if (waveform_ == Temperature::kNone) {
        Violation(t_ns, "no-waveform",
                  "update sequence " + Hex(sequence) +
                      " displays with no waveform loaded since the reset (0x10 of update control "
                      "2): what it drives is undefined");
    }
    const epd::RefreshMode mode = (sequence & kUpdateDisplayMode2)     ? epd::RefreshMode::kPartial
                                  : waveform_ == Temperature::kWritten ? epd::RefreshMode::kFast
                                                                       : epd::RefreshMode::kFull;
    CheckRefresh(t_ns, mode);
    Show(mode);
    partials_in_row_ = mode == epd::RefreshMode::kPartial ? partials_in_row_ + 1 : 0;
    last_refresh_ns_ = static_cast<int64_t>(t_ns);
    written_ = Area{};
    const uint64_t length = mode == epd::RefreshMode::kFull   ? timing_.full_ns
                            : mode == epd::RefreshMode::kFast ? timing_.fast_ns
                                                              : timing_.partial_ns;
    busy_until_ = t_ns + length;
    busy_until_seen_ = length == 0;
    refreshing_ = true;
    listener_.OnRefresh(t_ns, mode, picture_);
}

// What the controller would not do, or what would harm the glass, before the refresh changes
// it.
void PanelModel::CheckRefresh(uint64_t t_ns, epd::RefreshMode mode) {
    const std::string name = Name(panel_);
    if (mode == epd::RefreshMode::kFast && !panel_.Has(epd::RefreshMode::kFast)) {
        Violation(t_ns, "fast-unsupported",
                  "a fast refresh (a waveform for the temperature written to 0x1A) on the " + name +
                      ", which has none");
    }
    if (mode != epd::RefreshMode::kPartial) {
        // A black-and-white panel has no red: its second RAM is the previous picture, which a
        // program that drives it as a three-colour panel fills with its red plane instead.
        if (!panel_.red && red_option_ != RamOption::kBypassed && !SecondRamIsAPicture()) {
            Violation(t_ns, "red-on-bw",
                      "RAM 0x26 holds neither the picture being shown nor the one on the glass: "
                      "the " +
                          name +
                          " has no red, its second RAM is the previous picture (or bypassed with "
                          "0x21)");
        }
        return;
    }
    if (!panel_.Has(epd::RefreshMode::kPartial)) {
        Violation(t_ns, "partial-unsupported",
                  "a partial refresh (display mode 2) on the " + name +
                      (panel_.red ? ", a three-colour panel, which has none" : ", which has none"));
        return;
    }
    const Area window = Window();
    if (!glass_known_) {
        Violation(t_ns, "partial-unknown",
                  "a partial refresh with nothing known of what the glass shows (after power-up "
                  "or a refresh cut short): the first refresh must be a full one");
    } else if (!SecondRamHoldsGlass(window)) {
        Violation(t_ns, "partial-previous",
                  "a partial refresh whose RAM 0x26 does not hold what the glass shows in its "
                  "window (" +
                      Describe(window) + "): display mode 2 drives the glass from it");
    }
    const epd::PanelRules& rules = panel_.rules;
    if (rules.most_partials > 0 && partials_in_row_ >= static_cast<uint32_t>(rules.most_partials)) {
        Violation(t_ns, "partial-count",
                  "partial refresh " + std::to_string(partials_in_row_ + 1) + " in a row: the " +
                      name + " wants a full one after " + std::to_string(rules.most_partials) +
                      " at the most, against ghosting");
    }
    if (last_refresh_ns_) {
        const int64_t since = static_cast<int64_t>(t_ns) - *last_refresh_ns_;
        const int64_t least = rules.partial_min_interval_ms * static_cast<int64_t>(kNsPerMs);
        if (since < least) {
            Violation(t_ns, "partial-interval",
                      "a partial refresh " +
                          std::to_string(since / static_cast<int64_t>(kNsPerMs)) +
                          " ms after the last refresh began: the " + name + " wants " +
                          std::to_string(rules.partial_min_interval_ms) + " ms");
        }
    }
}

// The glass after the refresh: gate g drives RAM row g, or row (gates - 1 - g) with the reversed
// scan. A full or fast refresh drives every gate the scan reaches: red where the red RAM says so
// on a three-colour panel, else white or black from the black/white RAM. A partial one drives
// only the pixels of the RAM window, to what the black/white RAM says.
void PanelModel::Show(epd::RefreshMode mode) {
    const int width = panel_.width;
    if (mode == epd::RefreshMode::kPartial) {
        const Area window = Window();
        const int last_source = std::min(window.x1 * 8 + 7, width - 1);
        for (int row = window.y0; row <= window.y1; ++row) {
            for (int source = window.x0 * 8; source <= last_source; ++source) {
                Glass(GateOfRow(row), source) = WhiteAt(row, source) ? Pixel::White : Pixel::Black;
            }
        }
    } else {
        const int gates = DrivenGates();
        for (int gate = 0; gate < gates; ++gate) {
            const int row = GateOfRow(gate);
            for (int source = 0; source < width; ++source) {
                Glass(gate, source) = ShownBy(row, source);
            }
        }
        if (gates == panel_.Gates()) {
            glass_known_ = true;
        }
    }
    ComposeUpright();
}

// How a person in front of the panel sees the glass. The 1.54-inch panels lie with their gates
// right to left and their sources top to bottom; the others with gate g as row g from the top
// and source s as column s from the left. What that makes of a plane is drawn in
// docs/orientation.md.
void PanelModel::ComposeUpright() {
    const int gates = panel_.Gates();
    const bool rows_as_columns = panel_.upright == epd::Upright::kRowsAsColumns;
    for (int gate = 0; gate < gates; ++gate) {
        for (int source = 0; source < panel_.width; ++source) {
            const Pixel pixel = Glass(gate, source);
            if (rows_as_columns) {
                picture_[static_cast<size_t>(source)][gates - 1 - gate] = pixel;
            } else {
                picture_[static_cast<size_t>(gate)][source] = pixel;
            }
        }
    }
}

bool PanelModel::RamBit(const std::vector<uint8_t>& ram, int row, int source) const {
    const size_t index =
        static_cast<size_t>(row) * panel_.row_bytes + static_cast<size_t>(source / 8);
    return (ram[index] & (0x80 >> (source % 8))) != 0;
}

bool PanelModel::WhiteAt(int row, int source) const {
    const bool bit = RamBit(bw_ram_, row, source);
    return bw_option_ == RamOption::kBypassed  ? false
           : bw_option_ == RamOption::kInverse ? !bit
                                               : bit;
}

bool PanelModel::RedAt(int row, int source) const {
    const bool bit = RamBit(red_ram_, row, source);
    return red_option_ == RamOption::kBypassed  ? false
           : red_option_ == RamOption::kInverse ? !bit
                                                : bit;
}

Pixel PanelModel::ShownBy(int row, int source) const {
    if (panel_.red && RedAt(row, source)) {
        return Pixel::Red;
    }
    return WhiteAt(row, source) ? Pixel::White : Pixel::Black;
}

int PanelModel::DrivenGates() const {
    return std::min(gate_count_, panel_.Gates());
}

int PanelModel::GateOfRow(int row) const {
    return (scan_bits_ & kScanTopBottom) ? DrivenGates() - 1 - row : row;
}

Pixel& PanelModel::Glass(int gate, int source) {
    return glass_[static_cast<size_t>(gate) * panel_.width + static_cast<size_t>(source)];
}

Pixel PanelModel::Glass(int gate, int source) const {
    return glass_[static_cast<size_t>(gate) * panel_.width + static_cast<size_t>(source)];
}

PanelModel::Area PanelModel::Window() const {
    Area area;
    area.x0 = std::min(x_start_, x_end_);
    area.x1 = std::min(std::max(x_start_, x_end_), panel_.row_bytes - 1);
    area.y0 = std::min(y_start_, y_end_);
    area.y1 = std::min(std::max(y_start_, y_end_), DrivenGates() - 1);
    return area;
}

// Whether the second RAM holds, in `area`, what the glass shows there.
bool PanelModel::SecondRamHoldsGlass(const Area& area) const {
    const int last_source = std::min(area.x1 * 8 + 7, panel_.width - 1);
    for (int row = area.y0; row <= area.y1; ++row) {
        for (int source = area.x0 * 8; source <= last_source; ++source) {
            if (RedAt(row, source) != (Glass(GateOfRow(row), source) == Pixel::White)) {
                return false;
            }
        }
    }
    return true;
}

// Whether the second RAM of a black-and-white panel holds a picture: the one being shown, or
// the one on the glass.
bool PanelModel::SecondRamIsAPicture() const {
    const int rows = DrivenGates();
    bool new_one = true;
    for (int row = 0; row < rows && new_one; ++row) {
        for (int source = 0; source < panel_.width && new_one; ++source) {
            new_one = RedAt(row, source) == WhiteAt(row, source);
        }
    }
    return new_one ||
           (glass_known_ && SecondRamHoldsGlass(Area{0, panel_.row_bytes - 1, 0, rows - 1}));
}

std::string PanelModel::Describe(const Area& area) const {
    return "bytes " + std::to_string(area.x0) + " to " + std::to_string(area.x1) + " of rows " +
           std::to_string(area.y0) + " to " + std::to_string(area.y1);
}

// RAM written and not shown is lost to the next reset, sleep or run, unless a refresh would
// show nothing new.
void PanelModel::CheckRamShown(uint64_t t_ns, const char* when) {
    if (written_.Empty()) {
        return;
    }
    const Area area = written_;
    written_ = Area{};
    bool shown = glass_known_;
    const int rows = std::min(area.y1, DrivenGates() - 1);
    const int last_source = std::min(area.x1 * 8 + 7, panel_.width - 1);
    for (int row = area.y0; row <= rows && shown; ++row) {
        for (int source = area.x0 * 8; source <= last_source && shown; ++source) {
            shown = ShownBy(row, source) == Glass(GateOfRow(row), source);
        }
    }
    if (!shown) {
        Violation(t_ns, "ram-not-shown",
                  std::string("RAM was written but not refreshed before ") + when);
    }
}

// Holding the controller in reset at the end is accepted in place of deep sleep.
void PanelModel::EndOfRun(uint64_t t_ns) {
    if (touched_ && !deep_sleep_ && !in_reset_) {
        Violation(t_ns, "awake-at-end", "the run ended with the controller not in deep sleep");
    }
    CheckRamShown(t_ns, "the end of the run");
}

PanelView PanelModel::View(uint64_t t_ns) const {
    return PanelView{in_reset_,
                     deep_sleep_,
                     Busy(t_ns),
                     gate_count_,
                     (scan_bits_ & kScanTopBottom) != 0,
                     data_entry_,
                     x_.pos,
                     y_.pos,
                     bw_ram_.data(),
                     red_ram_.data(),
                     panel_.row_bytes,
                     panel_.Gates(),
                     glass_known_,
                     static_cast<int>(partials_in_row_)};
}

PanelMemory PanelModel::Memory(uint64_t t_ns) const {
    PanelMemory memory;
    memory.bw_ram = bw_ram_;
    memory.red_ram = red_ram_;
    if (glass_known_) {
        memory.glass = glass_;
    }
    memory.asleep = deep_sleep_;
    memory.partials_in_row = partials_in_row_;
    if (last_refresh_ns_) {
        const int64_t since = static_cast<int64_t>(t_ns) - *last_refresh_ns_;
        memory.since_refresh_ns = since > 0 ? static_cast<uint64_t>(since) : 0;
    }
    return memory;
}

}  // namespace epdsim
