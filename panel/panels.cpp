// The table of panels the kit drives: each entry is the facts of one panel and the choices made
// where the sources disagree or leave a value to verify (its notes).
#include "epd_panel.h"

namespace epd {
namespace {

// Display update control 2 (0x22): the steps that master activation runs.
constexpr uint8_t kFull = 0xF7;     // clock, analog on, load temperature and waveform, display,
                                    // analog and clock off
constexpr uint8_t kFast = 0xD7;     // the same without reading the temperature: the one written
constexpr uint8_t kPartial = 0xFC;  // clock, analog, load temperature and waveform, display in
                                    // mode 2 (against the second RAM); analog left on
constexpr uint8_t kLoadWaveform = 0x91;   // clock on, load the waveform, clock off
constexpr uint8_t kDisplayLoaded = 0xC7;  // clock, analog on, display, analog and clock off

constexpr uint8_t kBorderWhite = 0x05;  // border follows the waveform's table 1
constexpr uint8_t kSensorInternal = 0x80;

// A temperature for 0x1A, as its two bytes (bits 11..4, then 3..0 in the high nibble): a hot
// one selects the short waveform of a fast refresh. 100 degrees is what most black-and-white
// panels of the family take.
constexpr uint8_t kFastHot = 0x64;

constexpr int64_t kDay = 24 * 3600;
// Black-and-white panels: no interval of their own, a partial refresh at most every second, and
// a full one after ten partial refreshes in a row (the low end of what the sources give, against
// ghosting) or after an hour of them; a daily refresh all the same, which also clears ghosting.
// Fifty in a row, the high end of the sources, are the most a program may ask for.
constexpr PanelRules kBwRules{0, kDay, 1000, 10, 3600, 50};
constexpr PanelRules kBwrRules{180, kDay, 0, 0, 0, 0};

constexpr uint8_t kBwModes =
    ModeBit(RefreshMode::kFull) | ModeBit(RefreshMode::kFast) | ModeBit(RefreshMode::kPartial);

constexpr ControllerSetup BwSetup(uint8_t data_entry, bool y_down, uint8_t border, bool control_1,
                                  uint8_t c1_a, uint8_t c1_b) {
    return ControllerSetup{data_entry,
                           y_down,
                           border,
                           control_1,
                           {c1_a, c1_b},
                           control_1,
                           {c1_a, c1_b},
                           kSensorInternal,
                           kFull,
                           kFast,
                           kPartial,
                           0,
                           {kFastHot, 0x00},
                           2};
}

constexpr ControllerSetup BwrSetup(bool control_1, uint8_t c1_a, uint8_t c1_b) {
    return ControllerSetup{0x03,  false,  kBorderWhite,    control_1, {c1_a, c1_b},
                           false, {0, 0}, kSensorInternal, kFull,     0,
                           0,     0,      {0, 0},          0};
}

constexpr Panel kPanel154Bw{
    "1.54-bw",
    "1.54-inch black/white",
    "1.54",
    200,
    200,
    RowBytesFor(200),
    false,
    Controller::kSsd1681,
    Upright::kRowsAsColumns,
    kBwModes,
    BwSetup(0x01, true, kBorderWhite, false, 0, 0),
    RefreshTimes{2500, 1900, 460},
    kBwRules,
    "Data entry 01 with Y from the last row down, as on the 1.54-inch three-colour panel, so that "
    "both 1.54-inch panels take the same planes (the sources give 03, an order the controller "
    "takes as well). Border 05 for every refresh (one source gives 01, another 80 before a "
    "partial refresh): the value the sources share. Fast refresh from 100 degrees (0x1A 64 00).",
};

constexpr Panel kPanel213Bwr{
    "2.13-bwr",
    "2.13-inch black/white/red",
    "2.13",
    122,
    250,
    RowBytesFor(122),
    true,
    Controller::kSsd1680,
    Upright::kRowsAsRows,
    ModeBit(RefreshMode::kFull),
    BwrSetup(true, 0x00, 0x80),
    RefreshTimes{15000, 0, 0},
    kBwrRules,
    "122 pixels in a 16-byte row; the last 6 bits are never shown. Update control 1 00 80 (the "
    "reduced source output range, for 122 sources of 176), as the sources give it; to verify "
    "against the datasheet.",
};

constexpr Panel kPanel213Bw{
    "2.13-bw",
    "2.13-inch black/white",
    "2.13",
    122,
    250,
    RowBytesFor(122),
    false,
    Controller::kSsd1680,
    Upright::kRowsAsRows,
    kBwModes,
    BwSetup(0x03, false, kBorderWhite, true, 0x00, 0x80),
    RefreshTimes{3500, 1600, 460},
    kBwRules,
    "122 pixels in a 16-byte row; the last 6 bits are never shown. Update control 1 00 80 (the "
    "reduced source output range), to verify. Some 2.13-inch black-and-white panels sold for the "
    "Pi have no partial waveform of their own: on those, use full or fast refresh.",
};

constexpr Panel kPanel29Bwr{
    "2.9-bwr",
    "2.9-inch black/white/red",
    "2.9",
    128,
    296,
    RowBytesFor(128),
    true,
    Controller::kSsd1680,
    Upright::kRowsAsRows,
    ModeBit(RefreshMode::kFull),
    BwrSetup(true, 0x00, 0x80),
    RefreshTimes{26000, 0, 0},
    kBwrRules,
    "A full refresh measured at 26 s (15 s in the maker's figures; panel revisions differ): "
    "the longer is modelled, well within the busy limit of 45 s. Update control 1 00 80, to "
    "verify.",
};

constexpr Panel kPanel29Bw{
    "2.9-bw",
    "2.9-inch black/white",
    "2.9",
    128,
    296,
    RowBytesFor(128),
    false,
    Controller::kSsd1680,
    Upright::kRowsAsRows,
    kBwModes,
    BwSetup(0x03, false, kBorderWhite, true, 0x00, 0x80),
    RefreshTimes{4000, 1700, 460},
    kBwRules,
    "Refresh times as the longest measured (full 3.2 to 4.0 s, partial 0.36 to 0.46 s). Update "
    "control 1 00 80, to verify. Some 2.9-inch black-and-white panels sold for the Pi have no "
    "partial waveform of their own: on those, use full or fast refresh.",
};

constexpr Panel kPanel42Bwr{
    "4.2-bwr",
    "4.2-inch black/white/red",
    "4.2",
    400,
    300,
    RowBytesFor(400),
    true,
    Controller::kSsd1683,
    Upright::kRowsAsRows,
    ModeBit(RefreshMode::kFull) | ModeBit(RefreshMode::kFast),
    ControllerSetup{0x03,
                    false,
                    kBorderWhite,
                    false,
                    {0, 0},
                    false,
                    {0, 0},
                    kSensorInternal,
                    kFull,
                    kDisplayLoaded,
                    0,
                    kLoadWaveform,
                    {0x5A, 0x00},
                    2},
    RefreshTimes{15000, 10800, 0},
    kBwrRules,
    "The SSD1683 panels only (older 4.2-inch modules have another controller). Fast refresh as "
    "one source gives it: 90 degrees written to 0x1A, the waveform loaded (22 91, 20), then "
    "displayed (22 C7, 20).",
};

constexpr Panel kPanel42Bw{
    "4.2-bw",
    "4.2-inch black/white",
    "4.2",
    400,
    300,
    RowBytesFor(400),
    false,
    Controller::kSsd1683,
    Upright::kRowsAsRows,
    kBwModes,
    ControllerSetup{0x03,
                    false,
                    0x01,
                    true,
                    {0x40, 0x00},
                    true,
                    {0x00, 0x00},
                    kSensorInternal,
                    kFull,
                    kFast,
                    kPartial,
                    0,
                    {kFastHot, 0x00},
                    2},
    RefreshTimes{4000, 1140, 360},
    kBwRules,
    "The SSD1683 panels only. Border 01. Update control 1 40 00 before a full or fast refresh "
    "(the red RAM bypassed) and 00 00 before a partial one (the red RAM as the previous picture), "
    "from one source. Fast refresh from 100 degrees (newer panels take 110, 0x6E; 100 suits the "
    "older ones too). No full refresh time was measured: 4 s is modelled, as on the other "
    "black-and-white panels.",
};

constexpr const Panel* kPanels[] = {&kPanel154Bwr, &kPanel154Bw, &kPanel213Bwr, &kPanel213Bw,
                                    &kPanel29Bwr,  &kPanel29Bw,  &kPanel42Bwr,  &kPanel42Bw};

constexpr bool PlanesFit() {
    for (const Panel* panel : kPanels) {
        if (panel->PlaneBytes() > kMaxPlaneBytes || panel->row_bytes != RowBytesFor(panel->width)) {
            return false;
        }
    }
    return true;
}
static_assert(PlanesFit(), "every panel's plane fits kMaxPlaneBytes, in whole bytes a row");

}  // namespace

PanelList Panels() {
    return {kPanels, sizeof kPanels / sizeof kPanels[0]};
}

const Panel* FindPanel(std::string_view name) {
    for (const Panel* panel : Panels()) {
        if (panel->name == name) {
            return panel;
        }
    }
    return nullptr;
}

std::string_view PanelNames() {
    return "1.54-bwr, 1.54-bw, 2.13-bwr, 2.13-bw, 2.9-bwr, 2.9-bw, 4.2-bwr, 4.2-bw";
}

}  // namespace epd
