// Text with the real font tables: the two glyphs whose bytes are fixed, drawn through the
// renderer, and the showcase's strings, which fit their lines without wrapping.
#include <gtest/gtest.h>

#include <cstring>

#include "canvas.h"
#include "epd_gui.h"
#include "fonts.h"

namespace {

using gui_test::Art;
using gui_test::NewCanvas;
using gui_test::Picture;

TEST(RealFonts, Font12ZeroIsItsOvalOfBytes) {
    NewCanvas();
    Gui_Draw_Char(1, 1, '0', &Font12, COLOR_WHITE, COLOR_BLACK);
    EXPECT_EQ(Picture(0, 0, 9, 14), Art({".........",  //
                                         ".........",  //
                                         "...###...",  //
                                         "..#...#..",  //
                                         "..#...#..",  //
                                         "..#...#..",  //
                                         "..#...#..",  //
                                         "..#...#..",  //
                                         "..#...#..",  //
                                         "...###...",  //
                                         ".........",  //
                                         ".........",  //
                                         ".........",  //
                                         "........."}));
}

TEST(RealFonts, Font16ColonIsTwoDotsOfTwoByTwo) {
    NewCanvas();
    Gui_Draw_Char(0, 0, ':', &Font16, BG_TRANSPARENT, COLOR_RED);
    EXPECT_EQ(Picture(0, 3, 12, 9), Art({"............",  //
                                         "....RR......",  //
                                         "....RR......",  //
                                         "............",  //
                                         "............",  //
                                         "............",  //
                                         "....RR......",  //
                                         "....RR......",  //
                                         "............"}));
    EXPECT_EQ(gui_test::CountInked(), 8);
}

// Each line ends left of x = 200 and none wraps: the pixels sit in their own band of rows.
TEST(RealFonts, ShowcaseLinesStayInTheirRows) {
    struct Line {
        uint16_t y;
        const char* text;
        const BitmapFont* font;
    };
    const Line lines[] = {{75, "abcdefg", &Font12},
                          {100, "ABCabc012345", &Font16},
                          {130, "1.54\" E-Paper", &Font20},
                          {160, "VELMORANT", &Font24}};
    for (const Line& line : lines) {
        NewCanvas();
        Gui_Draw_Str(10, line.y, line.text, line.font, BG_TRANSPARENT, COLOR_BLACK);
        const int width = 10 + static_cast<int>(std::strlen(line.text)) * line.font->glyph_width;
        int outside = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                const bool in_band =
                    y >= line.y && y < line.y + line.font->glyph_height && x >= 10 && x < width;
                outside += !in_band && Picture(x, y, 1, 1) != ".\n" ? 1 : 0;
            }
        }
        EXPECT_EQ(outside, 0) << line.text;
        EXPECT_GT(gui_test::CountInked(), 0) << line.text;
    }
}

}  // namespace
