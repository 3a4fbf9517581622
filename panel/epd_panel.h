// What a panel is: its size and the format of its planes, its colours, the controller that
// drives it and the parameters it takes, the refreshes it has and how long they take, and the
// rules that keep it well. One description per panel; the driver, the drawing library's sizes,
// the picture library, the plane files, the simulated board's panel model, the show programs
// and Python all read it, and nothing else of the kit knows a panel's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace epd {

enum class Controller : uint8_t { kSsd1680, kSsd1681, kSsd1683 };

// How a person in front of the panel sees its stored rows. The 1.54-inch three-colour panel
// shows each stored row as a column (the demos' pictures are laid out so); the others show
// each as a row, the first at the top (docs/orientation.md).
enum class Upright : uint8_t { kRowsAsColumns, kRowsAsRows };

// The refreshes a panel may have.
enum class RefreshMode : uint8_t {
    kFull,     // every pixel driven through the whole waveform, the temperature read
    kFast,     // the same from a temperature the host writes: a faster waveform
    kPartial,  // only the pixels of a window that changed, against the previous picture
};
constexpr uint8_t ModeBit(RefreshMode mode) {
    return static_cast<uint8_t>(1U << static_cast<uint8_t>(mode));
}
// Every refresh, in the order the kit lists them.
constexpr RefreshMode kRefreshModes[] = {RefreshMode::kFull, RefreshMode::kFast,
                                         RefreshMode::kPartial};
// Its name on command lines, in Python and in the logs: "full", "fast" or "partial".
constexpr const char* RefreshModeName(RefreshMode mode) {
    switch (mode) {
        case RefreshMode::kFast:
            return "fast";
        case RefreshMode::kPartial:
            return "partial";
        case RefreshMode::kFull:
            break;
    }
    return "full";
}

// The controller's parameters for this panel, as the set-up and the refreshes send them.
struct ControllerSetup {
    // Data entry mode (0x11): the direction the address counters move. The rows are written
    // from the window's first Y address; with y_down that is the last gate row, counting down.
    uint8_t data_entry;
    bool y_down;
    uint8_t border;  // border waveform (0x3C)
    // Display update control 1 (0x21) before a full or fast refresh and before a partial one,
    // two bytes each; not sent where the flag is false.
    bool update_control_1_full;
    uint8_t update_control_1_full_bytes[2];
    bool update_control_1_partial;
    uint8_t update_control_1_partial_bytes[2];
    uint8_t temperature_sensor;  // temperature sensor control (0x18)
    // Display update control 2 (0x22) for each refresh, each then run by master activation.
    uint8_t update_full;
    uint8_t update_fast;     // after writing fast_temperature to 0x1A
    uint8_t update_partial;  // display mode 2: against the second RAM
    // A fast refresh in two steps where this is not 0: the waveform for fast_temperature is
    // loaded with this sequence first, then update_fast displays with it.
    uint8_t fast_load;
    uint8_t fast_temperature[2];  // written to 0x1A before a fast refresh
    uint8_t fast_temperature_bytes;
};

// How long BUSY stays high, in milliseconds, for each refresh: the longest measured, so that
// the simulated board and a program's expectations err long. Beside them, its time after a
// hardware and a software reset: a few milliseconds were measured (4 ms after a software reset
// on the 4.2-inch panel), and drivers allow 10 ms and more.
struct RefreshTimes {
    uint32_t full_ms;
    uint32_t fast_ms;
    uint32_t partial_ms;
    uint32_t hardware_reset_ms = 10;
    uint32_t software_reset_ms = 10;
};

// What keeps the panel well when it is refreshed all day.
struct PanelRules {
    int64_t min_interval_s;  // between two refreshes, by default
    int64_t max_age_s;       // a refresh at least this often (0: no such need)
    // Partial refreshes (where the panel has them): at most one per partial_min_interval_ms,
    // and a full one after full_every of them in a row or after full_after_s of them, by
    // default; a program may ask for up to most_partials in a row, the most the panel takes.
    int64_t partial_min_interval_ms;
    int full_every;
    int64_t full_after_s;
    int most_partials;
};

struct Panel {
    std::string_view name;      // as --panel and EPD_PANEL name it: "1.54-bwr"
    std::string_view title;     // for people: "1.54-inch black/white/red"
    std::string_view diagonal;  // "1.54"
    uint16_t width;             // pixels of a stored row that the panel shows: its sources
    uint16_t height;            // stored rows: its gate lines
    uint16_t row_bytes;         // bytes of a stored row in the planes and in RAM
    bool red;                   // three-colour: a second plane of red
    Controller controller;
    Upright upright;
    uint8_t modes;  // ModeBit of each refresh it has
    ControllerSetup setup;
    RefreshTimes times;
    PanelRules rules;
    std::string_view notes;  // what was chosen where the sources disagree

    constexpr std::size_t PlaneBytes() const { return std::size_t{row_bytes} * height; }
    constexpr int Gates() const { return height; }
    constexpr bool Has(RefreshMode mode) const { return (modes & ModeBit(mode)) != 0; }
    // The upright picture's size, as a person sees the panel.
    constexpr int UprightWidth() const {
        return upright == Upright::kRowsAsColumns ? height : width;
    }
    constexpr int UprightHeight() const {
        return upright == Upright::kRowsAsColumns ? width : height;
    }
};

// Bytes a stored row of `width` pixels takes: whole bytes, the last one's spare bits unshown.
constexpr uint16_t RowBytesFor(uint16_t width) {
    return static_cast<uint16_t>((width + 7) / 8);
}

// The 1.54-inch 200 x 200 black/white/red panel on the SSD1681: the kit's first panel and its
// default, the demos' panel. The other panels of the table are in panels.cpp.
inline constexpr Panel kPanel154Bwr{
    "1.54-bwr",
    "1.54-inch black/white/red",
    "1.54",
    200,
    200,
    RowBytesFor(200),
    true,
    Controller::kSsd1681,
    Upright::kRowsAsColumns,
    ModeBit(RefreshMode::kFull),
    ControllerSetup{
        0x01,  // X up, Y down, X first: the kit's own order for this panel, rows from the last
        true,
        0x05,  // border follows the waveform's table 1: white
        false,
        {0, 0},
        false,
        {0, 0},
        0x80,  // the internal temperature sensor
        0xF7,  // clock on, analog on, load temperature and waveform, display, all off again
        0,
        0,
        0,
        {0, 0},
        0,
    },
    RefreshTimes{15000, 0, 0},
    PanelRules{180, 24 * 3600, 0, 0, 0, 0},
    "The sources give data entry 03 (Y up); the kit has always sent 01 with Y from the last row "
    "down, which lays out the same planes, and keeps it.",
};

// The largest plane of any panel of the table, for buffers sized once.
inline constexpr std::size_t kMaxPlaneBytes = 15000;

// The panels the kit drives, the default first.
struct PanelList {
    const Panel* const* entries;
    std::size_t count;
    const Panel* const* begin() const { return entries; }
    const Panel* const* end() const { return entries + count; }
};
PanelList Panels();

// The panel of that name, or null.
const Panel* FindPanel(std::string_view name);

// The kit's default panel: kPanel154Bwr.
constexpr const Panel& DefaultPanel() {
    return kPanel154Bwr;
}

// The names of the panels, for messages: "1.54-bwr, 1.54-bw, ...".
std::string_view PanelNames();

}  // namespace epd
