// Model of the panel's controller: what it does with each byte, when BUSY is high, and
// what a refresh puts on the glass.
#include "panel.h"

#include <cstdio>

namespace epdsim {
namespace {

// Plays the display controller in software: it takes command and data bytes with the time they
// arrive, keeps the registers and the two RAM planes they change, and reports misuse to the
// listener. Byte turns away what comes during reset, deep sleep or busy time; a command goes
// through StartCommand, its data through Parameter, and RAM data on to WriteRam, which moves the
// address counters. Activation composes the picture from both planes and hands it to the listener.
// There is no clock here: busy periods are end times compared with the time the caller passes in.
constexpr uint8_t kCmdDriverOutput = 0x01;   // gate count and scan direction
constexpr uint8_t kCmdDeepSleep = 0x10;      // 0x01 keeps RAM, 0x03 loses it
constexpr uint8_t kCmdDataEntry = 0x11;      // address counter directions
constexpr uint8_t kCmdSoftwareReset = 0x12;  // settings back to defaults, RAM kept
constexpr uint8_t kCmdTemperature = 0x18;    // temperature sensor selection
constexpr uint8_t kCmdActivate = 0x20;       // master activation: run the update sequence
constexpr uint8_t kCmdUpdateControl = 0x22;  // which update sequence 0x20 runs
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

// A command missing from this table is reported as unknown and its data has no effect; a new one
// needs a row here and, if it changes state, a case in StartCommand or Parameter.
constexpr CommandInfo kCommands[] = {
    {kCmdDriverOutput, 3, "driver output control"},
    {kCmdDeepSleep, 1, "deep sleep"},
    {kCmdDataEntry, 1, "data entry mode"},
    {kCmdSoftwareReset, 0, "software reset"},
    {kCmdTemperature, 1, "temperature sensor"},
    {kCmdActivate, 0, "master activation"},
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

// Display update control 2 bits.
constexpr uint8_t kUpdateDisplay = 0x04;

// Driver output control scan bits.
constexpr uint8_t kScanTopBottom = 0x01;  // 1: the last gate first
constexpr uint8_t kScanInterlaced = 0x02;
constexpr uint8_t kScanGateDirection = 0x04;

// Data entry mode bits.
constexpr uint8_t kEntryXIncrements = 0x01;
constexpr uint8_t kEntryYIncrements = 0x02;
// Chooses which axis AdvanceCounter moves first; the two bits above choose the directions.
constexpr uint8_t kEntryYFirst = 0x04;

// The masks cut written addresses to register width and also wrap a moving counter: X going down
// from 0 becomes -1 & 0x3F = 63, so a position is never negative.
constexpr int kXAddressMask = 0x3F;   // 6-bit X address register
constexpr int kYAddressMask = 0x1FF;  // 9-bit Y address register

std::string Hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

// Null for an unknown code. Byte tests for that; Parameter does not need to, because it has
// returned for unknown commands before it asks for the name.
const char* CommandName(uint8_t command) {
    const CommandInfo* info = FindCommand(command);
    return info ? info->name : nullptr;
}

PanelModel::PanelModel(PanelListener& listener, const Timing& timing)
    : listener_(listener), timing_(timing) {
    for (auto& row : picture_) {
        row.fill(Pixel::White);
    }
    FillUndefinedRam();
    PowerOnDefaults();
}

// Shared by the constructor, the hardware reset and the software reset. RAM and picture stay as
// they are, and so does the record of unshown RAM writes.
void PanelModel::PowerOnDefaults() {
    gate_count_ = kEpdHeight;
    scan_bits_ = 0;
    data_entry_ = kEntryXIncrements | kEntryYIncrements;
    x_start_ = 0;
    x_end_ = kRamColumns - 1;
    y_start_ = 0;
    y_end_ = kRamRows - 1;
    x_.pos = 0;
    y_.pos = 0;
    // Has the display bit set, so an activation refreshes the glass even if no update sequence was
    // ever chosen.
    update_control_ = 0xFF;
    ApplyDataEntryMode();
}

// RAM content after power-up (or a deep sleep that loses it) is undefined: fill it with a
// fixed pseudo-random pattern, so that a refresh of RAM that was never written shows noise.
void PanelModel::FillUndefinedRam() {
    // A xorshift generator whose state carries over between fills: runs repeat exactly, yet a
    // second fill differs from the first.
    for (int i = 0; i < kRamBytes; ++i) {
        noise_seed_ ^= noise_seed_ << 13;
        noise_seed_ ^= noise_seed_ >> 17;
        noise_seed_ ^= noise_seed_ << 5;
        bw_ram_[i] = static_cast<uint8_t>(noise_seed_);
        // Joining two bytes with AND leaves about a quarter of the red bits set, so the noise is
        // not mostly red.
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

// Acts on changes of level; repeating the same level does nothing. Going low abandons a refresh
// and reports RAM not yet shown; going high restores the defaults and starts the busy time.
void PanelModel::SetResetLine(bool low, uint64_t t_ns) {
    if (low && !in_reset_) {
        // refreshing_ stays set after a refresh has run its time, so Working has to confirm that
        // it is still going on.
        if (refreshing_ && Working(t_ns)) {
            Violation(t_ns, "refresh-interrupted",
                      "hardware reset while a refresh was still running");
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
        // Forgets the command from before the reset, so data sent next is reported as having no
        // command.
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
    // The count goes on past the limit, so each surplus byte is reported and none reaches a
    // register.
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
                // The register holds the gate count minus one, low byte first. For 300 gates after
                // a reset, 0x2B gives 43 + 1 = 44, then 0x01 gives (256 + 43) + 1 = 300.
                gate_count_ = ((gate_count_ - 1) & 0x100) + value + 1;
            } else if (index == 1) {
                gate_count_ = (((value & 0x01) << 8) | ((gate_count_ - 1) & 0xFF)) + 1;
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
            // Zero in the low two bits does not enter sleep. The check for unshown RAM comes
            // first, while the flag still speaks of the driver's own writes.
            if (value & 0x03) {
                CheckRamShown(t_ns, "deep sleep");
                deep_sleep_ = true;
                refreshing_ = false;
                if ((value & 0x03) == 0x03) {
                    FillUndefinedRam();
                }
            }
            break;
        case kCmdDataEntry:
            data_entry_ = value & 0x07;
            ApplyDataEntryMode();
            break;
        case kCmdUpdateControl:
            update_control_ = value;
            break;
        case kCmdRamXWindow:
            (index == 0 ? x_start_ : x_end_) = value & kXAddressMask;
            ApplyDataEntryMode();
            break;
        case kCmdRamYWindow:
            // Low byte and bit 8 arrive separately, and each step keeps the other's half. Between
            // the two bytes the window can hold a mixture of old and new values.
            if (index == 0) {
                y_start_ = (y_start_ & 0x100) | value;
            } else if (index == 1) {
                y_start_ = ((value & 0x01) << 8) | (y_start_ & 0xFF);
            } else if (index == 2) {
                y_end_ = (y_end_ & 0x100) | value;
            } else {
                y_end_ = ((value & 0x01) << 8) | (y_end_ & 0xFF);
            }
            ApplyDataEntryMode();
            break;
        case kCmdRamXCounter:
            // Goes straight into the axis, since the position has no separate register that
            // ApplyDataEntryMode could restore it from.
            x_.pos = value & kXAddressMask;
            break;
        case kCmdRamYCounter:
            y_.pos =
                index == 0 ? ((y_.pos & 0x100) | value) : (((value & 0x01) << 8) | (y_.pos & 0xFF));
            break;
        // The border and temperature sensor settings change nothing the model shows.
        default:
            break;
    }
}

// One byte covers eight pixels along X, so x counts bytes and y counts rows. The note gives the
// address before the counter moves.
void PanelModel::WriteRam(uint8_t value, uint64_t t_ns, std::string* note) {
    const bool red = command_ == kCmdWriteRedRam;
    if (note) {
        char text[64];
        std::snprintf(text, sizeof text, "data 0x%02X -> %s RAM x=%d y=%d", value,
                      red ? "red" : "b/w", x_.pos, y_.pos);
        *note = text;
    }
    if (x_.pos < kRamColumns && y_.pos < kRamRows) {
        (red ? red_ram_ : bw_ram_)[static_cast<size_t>(y_.pos * kRamColumns + x_.pos)] = value;
        ram_written_since_refresh_ = true;
    } else if (!ram_address_reported_) {
        ram_address_reported_ = true;
        Violation(t_ns, "ram-address",
                  "RAM write at x=" + std::to_string(x_.pos) + " y=" + std::to_string(y_.pos) +
                      ", outside the 200 x 200 panel: dropped");
    }
    // Moves after a dropped byte too, so a write that starts outside RAM can run back into it.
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

// The picture is composed and reported when the refresh starts, not when its busy time ends.
// Without the display bit the glass stays unchanged and written RAM still counts as not shown.
void PanelModel::Activate(uint64_t t_ns) {
    if (update_control_ & kUpdateDisplay) {
        ComposePicture();
        ram_written_since_refresh_ = false;
        busy_until_ = t_ns + timing_.refresh_ns;
        // A refresh of zero length would end at the moment it starts; this holds BUSY high until
        // BusySeen.
        busy_until_seen_ = timing_.refresh_ns == 0;
        refreshing_ = true;
        listener_.OnRefresh(t_ns, picture_);
    } else {
        busy_until_ = t_ns + timing_.other_update_ns;
        refreshing_ = false;
    }
}

// The glass: gate g drives RAM row g, or row (gates - 1 - g) with the reversed scan, and seen
// from the front the gates run right to left and the sources top to bottom. What that makes
// of a plane is drawn in docs/orientation.md.
void PanelModel::ComposePicture() {
    // With a smaller gate count, the columns of the gates left out keep their earlier picture.
    const int gates = gate_count_ < kEpdHeight ? gate_count_ : kEpdHeight;
    const bool reverse = scan_bits_ & kScanTopBottom;
    for (int gate = 0; gate < gates; ++gate) {
        // The reversal is within the driven gates: with 100 of them, gate 0 reads row 99 and not
        // the last row of RAM.
        const int row = reverse ? gates - 1 - gate : gate;
        const int column = kEpdHeight - 1 - gate;
        for (int source = 0; source < kEpdWidth; ++source) {
            const size_t index = static_cast<size_t>(row * kRamColumns + source / 8);
            // The highest bit is the leftmost source of its byte: source 10 is in byte 1 under
            // mask 0x20.
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (source % 8));
            Pixel pixel = Pixel::White;
            // Red wins whatever the other plane says; there, a set bit is white and a clear one
            // black.
            if (red_ram_[index] & mask) {
                pixel = Pixel::Red;
            } else if (!(bw_ram_[index] & mask)) {
                pixel = Pixel::Black;
            }
            picture_[static_cast<size_t>(source)][static_cast<size_t>(column)] = pixel;
        }
    }
}

// Clears the flag as it reports, so the same unshown writes are not reported again at the next
// reset, sleep or end of run.
void PanelModel::CheckRamShown(uint64_t t_ns, const char* when) {
    if (ram_written_since_refresh_) {
        ram_written_since_refresh_ = false;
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
    // The values are matched by position, so their order must follow PanelView's.
    return PanelView{
        in_reset_,   deep_sleep_, Busy(t_ns), gate_count_,    (scan_bits_ & kScanTopBottom) != 0,
        data_entry_, x_.pos,      y_.pos,     bw_ram_.data(), red_ram_.data()};
}

}  // namespace epdsim
