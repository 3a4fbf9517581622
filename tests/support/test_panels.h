// Panels of the tests' own beside the default one, so that a test over panels runs the paths of
// a panel of another size, of a width that is not a multiple of 8 and without red, whatever
// the table holds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "epd_panel.h"

namespace test_panels {

constexpr epd::Panel Make(std::string_view name, uint16_t width, uint16_t height, bool red,
                          epd::Upright upright) {
    epd::Panel panel = epd::kPanel154Bwr;
    panel.name = name;
    panel.title = name;
    panel.width = width;
    panel.height = height;
    panel.row_bytes = epd::RowBytesFor(width);
    panel.red = red;
    panel.upright = upright;
    return panel;
}

// Like the 2.13-inch panels: 122 pixels in rows of 16 bytes, the last 6 bits never shown.
inline constexpr epd::Panel kStrip =
    Make("strip-122x250", 122, 250, true, epd::Upright::kRowsAsRows);
// Like the 4.2-inch ones: wider than tall.
inline constexpr epd::Panel kWide = Make("wide-400x300", 400, 300, true, epd::Upright::kRowsAsRows);
// Black and white, like the 2.9-inch one.
inline constexpr epd::Panel kBlackWhite =
    Make("bw-128x296", 128, 296, false, epd::Upright::kRowsAsRows);
// Stored rows shown as columns, as on the 1.54-inch panels, but not square: upright 96 x 122.
inline constexpr epd::Panel kColumns =
    Make("columns-122x96", 122, 96, true, epd::Upright::kRowsAsColumns);

// The default panel and the tests' own, for tables of cases.
inline std::vector<const epd::Panel*> All() {
    return {&epd::DefaultPanel(), &kStrip, &kWide, &kBlackWhite, &kColumns};
}

// A panel's name as a test's name: "1.54-bwr" -> "p1_54_bwr".
inline std::string TestName(const epd::Panel* panel) {
    std::string name = "p" + std::string(panel->name);
    for (char& c : name) {
        if (c == '-' || c == '.') {
            c = '_';
        }
    }
    return name;
}

// For INSTANTIATE_TEST_SUITE_P over panels.
inline std::string Named(const testing::TestParamInfo<const epd::Panel*>& param) {
    return TestName(param.param);
}

}  // namespace test_panels
