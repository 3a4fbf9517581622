// Text with the real font tables: the two glyphs whose bytes are fixed, drawn through the
// renderer.
#include <gtest/gtest.h>

#include "canvas.h"
#include "epd_gui.h"
#include "fonts.h"

namespace {

using gui_test::Art;
using gui_test::NewCanvas;
using gui_test::Picture;

// The cell is 7 x 12 and starts exactly at (1, 1): text is not shifted up and left as the shapes
// are. The 9 x 14 picture therefore shows the whole cell with a one-pixel margin on every side, so
// ink past any edge fails.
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
    // The picture takes in rows 3 to 11 only; the dots lie on rows 4 and 5 and on rows 9 and 10,
    // in columns 4 and 5.
    EXPECT_EQ(Picture(0, 3, 12, 9), Art({"............",  //
                                         "....RR......",  //
                                         "....RR......",  //
                                         "............",  //
                                         "............",  //
                                         "............",  //
                                         "....RR......",  //
                                         "....RR......",  //
                                         "............"}));
    // Two dots of four pixels. The count covers the whole canvas, so it also rules out ink in the
    // rows that the picture leaves out.
    EXPECT_EQ(gui_test::CountInked(), 8);
}

}  // namespace
