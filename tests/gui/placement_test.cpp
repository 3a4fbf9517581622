// The drawing calls that write runs and boxes instead of single pixels land exactly where
// Gui_SetPixel would put each of their pixels, under every rotation and mirror: glyphs and
// windows against pixel-by-pixel references, thin discs and lines that start far off the view
// against the point-by-point walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas.h"
#include "epd_gui.h"
#include "gui_model.h"

namespace {

using gui_test::Planes;
using gui_test::Restore;
using gui_test::Snapshot;
using gui_test::TestFont;

struct PlacementCase {
    const char* name;
    uint16_t width, height, rotate;  // of Image_Init
    uint16_t turn_to;                // Gui_SetRotate afterwards, or the same rotation
    uint8_t mirror;
};

void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<PlacementCase> AllPlacements() {
    std::vector<PlacementCase> cases;
    static const char* const kNames[4][4] = {
        {"Turn0", "Turn0MirrorX", "Turn0MirrorY", "Turn0MirrorXY"},
        {"Turn90", "Turn90MirrorX", "Turn90MirrorY", "Turn90MirrorXY"},
        {"Turn180", "Turn180MirrorX", "Turn180MirrorY", "Turn180MirrorXY"},
        {"Turn270", "Turn270MirrorX", "Turn270MirrorY", "Turn270MirrorXY"}};
    for (uint16_t quarter = 0; quarter < 4; ++quarter) {
        for (uint8_t mirror = MIRROR_NONE; mirror <= MIRROR_XY; ++mirror) {
            const auto rotate = static_cast<uint16_t>(quarter * 90);
            cases.push_back({kNames[quarter][mirror], 40, 24, rotate, rotate, mirror});
        }
    }
    // The view keeps its sizes when the rotation changes: part of it no longer lands.
    cases.push_back({"ViewOfAnUprightStripTurned90", 16, 40, 0, 90, MIRROR_NONE});
    cases.push_back({"ViewOfATurnedStripTurned180", 16, 40, 90, 180, MIRROR_Y});
    return cases;
}

class EveryPlacement : public testing::TestWithParam<PlacementCase> {
  protected:
    void SetUp() override {
        const PlacementCase& c = GetParam();
        // A pattern in both planes, so that every colour changes something.
        gui_test::NewCanvas(c.width, c.height, c.rotate, 0x5A);
        Gui_SetRotate(c.turn_to);
        Gui_SetMirror(c.mirror);
        start_ = Snapshot();
    }

    // Draws with the library and with the reference from the same start; they must agree.
    template <typename Library, typename Reference>
    void Compare(const std::string& what, Library library, Reference reference) {
        EXPECT_TRUE(gui_test::DrawnAlike(start_, library, reference)) << what;
    }

    // Coordinates around both edges of a view axis, and past the 16-bit wrap.
    static std::vector<uint16_t> Edges(uint16_t view, uint16_t reach) {
        return {0,
                1,
                static_cast<uint16_t>(reach),
                static_cast<uint16_t>(view / 2),
                static_cast<uint16_t>(view - 1),
                view,
                static_cast<uint16_t>(view + 1),
                static_cast<uint16_t>(65535 - reach),
                65535};
    }

    Planes start_{};
};

constexpr uint16_t kColours[] = {COLOR_BLACK, COLOR_RED, COLOR_WHITE};

// The glyph's pixels one by one, as a character is defined.
void CharByPixels(uint16_t x, uint16_t y, uint8_t ch, const BitmapFont& font, uint16_t bg,
                  uint16_t fg) {
    if (x > Image.view_width || y > Image.view_height) {
        return;
    }
    const std::size_t row_bytes = FontRowBytes(font.glyph_width);
    const uint8_t* glyph =
        font.glyphs + (ch - kFontFirstChar) * FontGlyphBytes(font.glyph_width, font.glyph_height);
    for (uint32_t r = 0; r < font.glyph_height; ++r) {
        for (uint32_t c = 0; c < font.glyph_width; ++c) {
            const bool ink = (glyph[r * row_bytes + c / 8] & (0x80 >> (c % 8))) != 0;
            const auto px = static_cast<uint16_t>(x + c);
            const auto py = static_cast<uint16_t>(y + r);
            if (ink) {
                Gui_SetPixel(px, py, fg);
            } else if (bg != BG_TRANSPARENT) {
                Gui_SetPixel(px, py, bg);
            }
        }
    }
}

// Cells of one, two and more than four bytes a row; the widest reads two words per row.
TEST_P(EveryPlacement, GlyphsLandAsTheirPixels) {
    static const TestFont fonts[] = {{5, 8}, {11, 16}, {17, 24}, {40, 3}};
    for (const TestFont& f : fonts) {
        const BitmapFont& font = *f.get();
        for (const uint16_t x : Edges(Image.view_width, font.glyph_width)) {
            for (const uint16_t y : Edges(Image.view_height, font.glyph_height)) {
                for (const uint16_t bg : {BG_TRANSPARENT, COLOR_WHITE, COLOR_BLACK}) {
                    const uint16_t fg = bg == COLOR_WHITE ? COLOR_RED : COLOR_WHITE;
                    const uint8_t ch = static_cast<uint8_t>('A' + (x + y) % 26);
                    Compare(
                        "char " + std::to_string(font.glyph_width) + " wide at " +
                            std::to_string(x) + ", " + std::to_string(y) + " bg " +
                            std::to_string(bg),
                        [&] { Gui_Draw_Char(x, y, ch, &font, bg, fg); },
                        [&] { CharByPixels(x, y, ch, font, bg, fg); });
                }
            }
        }
    }
}

TEST_P(EveryPlacement, WindowsLandAsTheirPixels) {
    const auto w = Image.view_width;
    const auto h = Image.view_height;
    struct Window {
        uint16_t xs, ys, xe, ye;
    };
    const Window windows[] = {
        {0, 0, w, h},
        {3, 5, 4, 7},
        {1, 2, 12, 9},
        {static_cast<uint16_t>(w - 1), 0, 65535, static_cast<uint16_t>(h + 1)},
        {0, static_cast<uint16_t>(h - 2), 9, 65535}};
    for (const Window& win : windows) {
        for (const uint16_t colour : kColours) {
            Compare(
                "window " + std::to_string(win.xs) + ".." + std::to_string(win.xe) + " x " +
                    std::to_string(win.ys) + ".." + std::to_string(win.ye),
                [&] { Gui_ClearWindows(win.xs, win.ys, win.xe, win.ye, colour); },
                [&] {
                    for (uint32_t y = win.ys; y < win.ye; ++y) {
                        for (uint32_t x = win.xs; x < win.xe; ++x) {
                            Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                         colour);
                        }
                    }
                });
        }
    }
}

// Filled circles of width 1 whose points never wrap take a path of their own; the centres
// one short of the radius wrap and take the general one.
TEST_P(EveryPlacement, ThinDiscsMatchTheirWalks) {
    for (const uint16_t r : {1, 2, 3, 4, 7, 12, 19, 30}) {
        const std::vector<uint16_t> xs{static_cast<uint16_t>(r - 1),
                                       r,
                                       static_cast<uint16_t>(r + 1),
                                       static_cast<uint16_t>(Image.view_width / 2),
                                       Image.view_width,
                                       static_cast<uint16_t>(Image.view_width + r),
                                       200};
        const std::vector<uint16_t> ys{static_cast<uint16_t>(r - 1), r,
                                       static_cast<uint16_t>(Image.view_height - 1),
                                       static_cast<uint16_t>(Image.view_height + 1), 200};
        for (const uint16_t xc : xs) {
            for (const uint16_t yc : ys) {
                const uint16_t colour = kColours[(r + xc + yc) % 3];
                Compare(
                    "disc " + std::to_string(xc) + ", " + std::to_string(yc) + " radius " +
                        std::to_string(r),
                    [&] { Gui_Draw_Circle(xc, yc, r, colour, FILL_SOLID, 1); },
                    [&] { gui_model::Circle(xc, yc, r, colour, FILL_SOLID, 1); });
            }
        }
    }
}

// A line whose first points lie far past the view in either direction starts drawing where
// its walk reaches the view, with the walk's own error term and count of points.
TEST_P(EveryPlacement, LinesFromFarOffTheViewMatchTheirWalks) {
    const uint16_t w = Image.view_width;
    const uint16_t h = Image.view_height;
    struct Ends {
        uint16_t xs, ys, xe, ye;
    };
    const Ends lines[] = {{65535, 65535, 0, 0},
                          {65535, 3, 0, 5},
                          {7, 65000, 2, 0},
                          {0, 0, 65535, 65535},
                          {65535, 0, 0, 65535},
                          {60000, 12000, 1, static_cast<uint16_t>(h)},
                          {static_cast<uint16_t>(w), 65535, 0, 1},
                          {30000, 65535, 1, 2}};
    for (const Ends& e : lines) {
        for (const int32_t style : {LINE_SOLID, LINE_DOTTED}) {
            for (const uint32_t width : {1u, 2u, 5u}) {
                Compare(
                    "line " + std::to_string(e.xs) + ", " + std::to_string(e.ys) + " to " +
                        std::to_string(e.xe) + ", " + std::to_string(e.ye) + " style " +
                        std::to_string(style) + " width " + std::to_string(width),
                    [&] { Gui_Draw_Line(e.xs, e.ys, e.xe, e.ye, COLOR_RED, width, style); },
                    [&] { gui_model::Line(e.xs, e.ys, e.xe, e.ye, COLOR_RED, width, style); });
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Placements, EveryPlacement, testing::ValuesIn(AllPlacements()),
                         [](const testing::TestParamInfo<PlacementCase>& param) {
                             return param.param.name;
                         });

// The view keeps the sizes Image_Init gave it: turned back upright, a 16-column plane viewed
// 200 wide takes logical x up to 15 only.
TEST(SetPixel, DropsLogicalXPastTheColumnsOfARotatedPlane) {
    gui_test::NewCanvas(16, 200, 90);
    Gui_SetRotate(0);
    EXPECT_EQ(Image.view_width, 200);
    const Planes before = Snapshot();
    Gui_SetPixel(16, 3, COLOR_BLACK);
    Gui_SetPixel(199, 3, COLOR_BLACK);
    Gui_ClearWindows(16, 0, 200, 16, COLOR_BLACK);
    Gui_Draw_Rectangle(18, 1, 30, 9, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_TRUE(Snapshot() == before);
    Gui_SetPixel(15, 3, COLOR_BLACK);  // stored column 15 of row 3: byte 7, mask 0x01
    EXPECT_EQ(BWimage[3 * 2 + 1], 0xFE);
}

// The descriptor is a public struct: a field changed by hand rules the very next pixel.
TEST(SetPixel, FollowsADescriptorChangedByHand) {
    gui_test::NewCanvas(200, 200, 0);
    Gui_SetPixel(10, 20, COLOR_BLACK);  // rotation 0: byte 501, mask 0x20
    EXPECT_EQ(BWimage[501], 0xDF);
    Image.rotation = 90;
    Gui_SetPixel(10, 20, COLOR_BLACK);  // rotation 90: byte 272, mask 0x10
    EXPECT_EQ(BWimage[272], 0xEF);
    Image.mirror_mode = 4;  // unknown: nothing lands
    const Planes before = Snapshot();
    Gui_SetPixel(10, 20, COLOR_RED);
    Gui_Draw_Point(11, 21, COLOR_RED, 1, DOT_CENTERED);
    EXPECT_TRUE(Snapshot() == before);
}

}  // namespace
