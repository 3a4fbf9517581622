// The shape primitives on the 200 x 200 canvas: points, solid and dotted lines, rectangles and
// circles, with their (x - 1, y - 1) anchor and their start-point tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas.h"
#include "epd_gui.h"

namespace {

using gui_test::Art;
using gui_test::CountInked;
using gui_test::NewCanvas;
using gui_test::Picture;
using gui_test::Planes;
using gui_test::Snapshot;

// A block of logical pixels, both corners included.
struct PixelBox {
    // Zero-based pixel positions, not the coordinates given to the shape calls: a size-one point
    // at (5, 10) is the box {4, 9, 4, 9}. One rectangle test reuses the struct for raw call
    // arguments, where values past the canvas are wanted.
    uint16_t x0, y0, x1, y1;
};

// The planes of a fresh white canvas with the given blocks painted black; leaves a fresh
// canvas behind.
Planes BlackBoxes(const std::vector<PixelBox>& boxes) {
    NewCanvas();
    for (const PixelBox& b : boxes) {
        // The window's end is exclusive while the box includes its last corner, hence the + 1: {4,
        // 9, 4, 9} clears from (4, 9) up to (5, 10), which is one pixel.
        Gui_ClearWindows(b.x0, b.y0, b.x1 + 1, b.y1 + 1, COLOR_BLACK);
    }
    // The copy must be taken before the next line wipes the canvas. Callers build their expected
    // planes first and then draw without a NewCanvas of their own; the other order would erase the
    // shape under test.
    const Planes planes = Snapshot();
    NewCanvas();
    return planes;
}

struct PointCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    uint16_t x, y;
    uint32_t size;
    int32_t style;
    // Pixels that must be black, already clipped to the canvas; an empty list means that the call
    // must leave the canvas white.
    std::vector<PixelBox> expected;
};

// GoogleTest finds this overload by argument lookup and prints the name in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const PointCase& c, std::ostream* os) {
    *os << c.name;
}

class PointShape : public testing::TestWithParam<PointCase> {};

TEST_P(PointShape, SetsExactlyItsSquare) {
    const PointCase& c = GetParam();
    const Planes expected = BlackBoxes(c.expected);
    Gui_Draw_Point(c.x, c.y, COLOR_BLACK, c.size, c.style);
    // The comparison covers both planes in full, so a stray pixel anywhere fails. The picture is
    // only a hint for the failure message and shows just the top left 12 x 12 pixels.
    EXPECT_TRUE(Snapshot() == expected) << Picture(0, 0, 12, 12);
}

// A centred dot of size s is a square of 2s - 1 pixels around (x - 1, y - 1): size 3 at (5, 40)
// has its middle at (4, 39) and covers columns 2 to 6 and rows 37 to 41. Another style gives s x s
// pixels going right and down from that same anchor. The start is tested against the view first,
// so x = 201 draws nothing even though a size-four dot would reach back onto the canvas.
INSTANTIATE_TEST_SUITE_P(
    Points, PointShape,
    testing::Values(
        PointCase{"SizeOneIsOnePixelUpAndLeft", 5, 10, 1, DOT_CENTERED, {{4, 9, 4, 9}}},
        PointCase{"CentredSizeTwoIsThreeByThree", 5, 25, 2, DOT_CENTERED, {{3, 23, 5, 25}}},
        PointCase{"ShowcaseSizeThree", 5, 40, 3, DOT_CENTERED, {{2, 37, 6, 41}}},
        PointCase{"ShowcaseSizeFour", 5, 55, 4, DOT_CENTERED, {{1, 51, 7, 57}}},
        PointCase{"StyleZeroGrowsRightAndDown", 5, 10, 2, 0, {{4, 9, 5, 10}}},
        PointCase{"OtherStyleAsZero", 10, 10, 3, 7, {{9, 9, 11, 11}}},
        PointCase{
            "ViewCornerReachesTheLastPixel", 200, 200, 1, DOT_CENTERED, {{199, 199, 199, 199}}},
        PointCase{"OriginFallsOffTheCanvas", 0, 0, 1, DOT_CENTERED, {}},
        PointCase{"PartLeftOfTheCanvasIsDropped", 1, 1, 3, DOT_CENTERED, {{0, 0, 2, 2}}},
        PointCase{"StartPastTheViewDrawsNothing", 201, 10, 4, DOT_CENTERED, {}},
        PointCase{"FarBeyondTheViewDrawsNothing", 65535, 65535, 4, DOT_CENTERED, {}},
        PointCase{"SizeZeroCentredDrawsNothing", 50, 50, 0, DOT_CENTERED, {}},
        PointCase{"SizeZeroStyleZeroDrawsNothing", 50, 50, 0, 0, {}}),
    [](const testing::TestParamInfo<PointCase>& param) { return param.param.name; });

// The walk visits (10, 10), (11, 10), (12, 11) and (13, 11). Each lands one pixel up and left, so
// the ink is at (9, 9), (10, 9), (11, 10) and (12, 10); the picture starts at (8, 8).
TEST(Line, SolidWalkSetsEachPointUpAndLeft) {
    NewCanvas();
    Gui_Draw_Line(10, 10, 13, 11, COLOR_BLACK, 1, LINE_SOLID);
    EXPECT_EQ(Picture(8, 8, 6, 4), Art({"......",  //
                                        ".##...",  //
                                        "...##.",  //
                                        "......"}));
}

// Dotted lines draw the third point of the walk, so they show the order of the visit.
TEST(Line, DottedWalkDrawsEveryThirdPointInVisitOrder) {
    NewCanvas();
    Gui_Draw_Line(10, 10, 13, 11, COLOR_BLACK, 1, LINE_DOTTED);  // (12, 11) is third
    EXPECT_EQ(Picture(8, 8, 6, 4), Art({"......",                //
                                        "......",                //
                                        "...#..",                //
                                        "......"}));
    NewCanvas();
    Gui_Draw_Line(13, 11, 10, 10, COLOR_BLACK, 1, LINE_DOTTED);  // (11, 10) is third
    EXPECT_EQ(Picture(8, 8, 6, 4), Art({"......",                //
                                        "..#...",                //
                                        "......",                //
                                        "......"}));
    NewCanvas();
    // Drawn backwards, the solid line covers the same four pixels as forwards. The two dotted
    // pictures above therefore differ only because the counting starts from the other end.
    Gui_Draw_Line(13, 11, 10, 10, COLOR_BLACK, 1, LINE_SOLID);
    EXPECT_EQ(Picture(8, 8, 6, 4), Art({"......",  //
                                        ".##...",  //
                                        "...##.",  //
                                        "......"}));
}

TEST(Line, DottedHorizontalLineDrawsPointsThreeApart) {
    NewCanvas();
    // Eleven points, x = 10 to 20, of which the third, sixth and ninth are drawn: 12, 15 and 18,
    // or pixel columns 11, 14 and 17. The last two points do not complete another group of three.
    Gui_Draw_Line(10, 10, 20, 10, COLOR_BLACK, 1, LINE_DOTTED);
    EXPECT_EQ(Picture(8, 9, 14, 1), Art({"...#..#..#...."}));
    EXPECT_EQ(CountInked(), 3);
}

TEST(Line, SinglePointLineIsDrawnOnlyWhenSolid) {
    NewCanvas();
    // The walk has one point and so never reaches a third one. The canvas is still empty
    // afterwards, which lets the solid call below be counted without a reset.
    Gui_Draw_Line(30, 30, 30, 30, COLOR_BLACK, 1, LINE_DOTTED);
    EXPECT_EQ(CountInked(), 0);
    Gui_Draw_Line(30, 30, 30, 30, COLOR_BLACK, 1, LINE_SOLID);
    EXPECT_EQ(CountInked(), 1);
    EXPECT_EQ(Picture(29, 29, 1, 1), "#\n");
}

TEST(Line, UnknownStyleOrZeroWidthDrawsNothing) {
    NewCanvas();
    // Three calls share one canvas because each must leave it empty: a style above the known ones,
    // a negative style, and a known style with dots of size zero.
    Gui_Draw_Line(10, 10, 50, 30, COLOR_BLACK, 1, 2);
    Gui_Draw_Line(10, 10, 50, 30, COLOR_BLACK, 1, -1);
    Gui_Draw_Line(10, 10, 50, 30, COLOR_BLACK, 0, LINE_SOLID);
    EXPECT_EQ(CountInked(), 0);
}

TEST(Line, ShowcaseDiagonalVisitsFortyOnePoints) {
    NewCanvas();
    Gui_Draw_Line(15, 10, 55, 50, COLOR_BLACK, 1, LINE_SOLID);
    // Both ends are visited, so 15 to 55 gives 41 points, not 40. With the total fixed here, the
    // loop below only has to find ink at each diagonal pixel to prove that there is no other.
    EXPECT_EQ(CountInked(), 41);
    for (int k = 0; k <= 40; ++k) {
        EXPECT_EQ(Picture(14 + k, 9 + k, 1, 1), "#\n") << k;
    }
}

TEST(Line, WidthTwoIsThreePixelsThick) {
    NewCanvas();
    // Width is the size of a centred dot, so 2 gives 3 x 3 pixels at each of the five points.
    // Together they cover columns 8 to 14 and rows 8 to 10, one pixel beyond the end points on
    // either side.
    Gui_Draw_Line(10, 10, 14, 10, COLOR_BLACK, 2, LINE_SOLID);
    EXPECT_EQ(Picture(7, 7, 9, 5), Art({".........",  //
                                        ".#######.",  //
                                        ".#######.",  //
                                        ".#######.",  //
                                        "........."}));
}

TEST(Rectangle, OutlineSetsTheBorderOfItsLines) {
    // The four boxes are the top, bottom, left and right sides. They overlap at the corners, which
    // does no harm since painting black twice changes nothing.
    const Planes expected =
        BlackBoxes({{14, 9, 54, 9}, {14, 49, 54, 49}, {14, 9, 14, 49}, {54, 9, 54, 49}});
    Gui_Draw_Rectangle(15, 10, 55, 50, COLOR_BLACK, FILL_OUTLINE, 1);
    // Four sides of 41 pixels that share their four corners: 4 * 41 - 4 = 160.
    EXPECT_EQ(CountInked(), 160);
    EXPECT_TRUE(Snapshot() == expected);
}

TEST(Rectangle, FilledStopsOneRowAboveItsOutline) {
    const Planes expected = BlackBoxes({{69, 9, 109, 48}});
    Gui_Draw_Rectangle(70, 10, 110, 50, COLOR_RED, FILL_SOLID, 1);
    // Columns 70 to 110 are 41, but rows 10 to 49 are only 40 because the end row is left out: 41
    // * 40 = 1640.
    EXPECT_EQ(CountInked(), 1640);
    // The same pixels as the black block, in the red plane.
    EXPECT_TRUE(Snapshot().rw == expected.bw);
}

TEST(Rectangle, UnknownFillCodeDrawsTheOutline) {
    NewCanvas();
    Gui_Draw_Rectangle(15, 10, 55, 50, COLOR_BLACK, FILL_OUTLINE, 1);
    const Planes outline = Snapshot();
    NewCanvas();
    // Code 2 is neither fill constant. The rectangle falls back to its outline here, whereas a
    // circle given the same code draws nothing.
    Gui_Draw_Rectangle(15, 10, 55, 50, COLOR_BLACK, 2, 1);
    EXPECT_TRUE(Snapshot() == outline);
}

TEST(Rectangle, FilledWithoutRowsDrawsNothing) {
    NewCanvas();
    // The end row is excluded, so equal rows leave nothing to fill. The next call has its rows in
    // descending order and they are not swapped, so it draws nothing either. Columns may descend,
    // as the wide-dot test below shows.
    Gui_Draw_Rectangle(10, 20, 50, 20, COLOR_BLACK, FILL_SOLID, 1);
    Gui_Draw_Rectangle(10, 30, 50, 20, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_EQ(CountInked(), 0);
}

TEST(Rectangle, AnyCornerBeyondTheViewDrawsNothing) {
    // Each entry puts one coordinate past 200 and keeps the others valid, so each of the four
    // checks is needed on its own. The last entry takes the largest 16-bit value.
    const PixelBox corners[] = {{201, 10, 50, 50},
                                {10, 201, 50, 50},
                                {10, 10, 201, 50},
                                {10, 10, 50, 201},
                                {10, 10, 65535, 50}};
    for (const PixelBox& c : corners) {
        // The corner check has to hold on both drawing paths, the one made of border lines and the
        // one that fills row by row.
        for (const int32_t filled : {FILL_OUTLINE, FILL_SOLID}) {
            NewCanvas();
            Gui_Draw_Rectangle(c.x0, c.y0, c.x1, c.y1, COLOR_BLACK, filled, 1);
            EXPECT_EQ(CountInked(), 0) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        }
    }
}

TEST(Rectangle, CornersOnTheViewEdgeReachTheLastPixels) {
    // A coordinate of 200 is still accepted and maps to pixel 199. Columns reach 199, but the fill
    // leaves out its end row, so the last inked row is 198.
    const Planes expected = BlackBoxes({{189, 189, 199, 198}});
    Gui_Draw_Rectangle(190, 190, 200, 200, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_TRUE(Snapshot() == expected);
}

TEST(Rectangle, FilledWithWideDotsCoversTheirWholeBlock) {
    // Rows 10 to 11 and columns 10 to 12, each dot reaching two pixels up and left, none
    // right or down.
    const Planes expected = BlackBoxes({{8, 8, 12, 11}});
    Gui_Draw_Rectangle(12, 10, 10, 12, COLOR_BLACK, FILL_SOLID, 2);
    EXPECT_TRUE(Snapshot() == expected) << Picture(6, 6, 10, 10);
}

// Around the centre pixel (49, 49) the ink lies at offsets (0, ±2), (±1, ±2), (±2, 0) and (±2,
// ±1). That makes 2 + 4 + 2 + 4 = 12 different pixels, with no corner at (±2, ±2).
TEST(Circle, RadiusTwoOutlineVisitsTwelvePoints) {
    NewCanvas();
    Gui_Draw_Circle(50, 50, 2, COLOR_BLACK, FILL_OUTLINE, 1);
    EXPECT_EQ(CountInked(), 12);
    EXPECT_EQ(Picture(46, 46, 7, 7), Art({".......",  //
                                          "..###..",  //
                                          ".#...#.",  //
                                          ".#...#.",  //
                                          ".#...#.",  //
                                          "..###..",  //
                                          "......."}));
}

// The ink lies at offsets (0, ±3), (±1, ±3), (±3, 0) and (±3, ±1) from pixel (49, 49). Nothing is
// set at (±2, ±2), so the ring is open at its four diagonals; the picture fixes that shape.
TEST(Circle, RadiusThreeSkipsTheDiagonalStep) {
    NewCanvas();
    Gui_Draw_Circle(50, 50, 3, COLOR_BLACK, FILL_OUTLINE, 1);
    EXPECT_EQ(Picture(45, 45, 9, 9), Art({".........",  //
                                          "...###...",  //
                                          ".........",  //
                                          ".#.....#.",  //
                                          ".#.....#.",  //
                                          ".#.....#.",  //
                                          ".........",  //
                                          "...###...",  //
                                          "........."}));
}

TEST(Circle, RadiusOneOutlineIsTheFourNeighboursAndFilledAddsTheCentre) {
    NewCanvas();
    Gui_Draw_Circle(50, 50, 1, COLOR_BLACK, FILL_OUTLINE, 1);
    EXPECT_EQ(Picture(47, 47, 5, 5), Art({".....",  //
                                          "..#..",  //
                                          ".#.#.",  //
                                          "..#..",  //
                                          "....."}));
    // The filled circle needs its own canvas: over the outline, a fill that set just the centre
    // would pass as well.
    NewCanvas();
    Gui_Draw_Circle(50, 50, 1, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_EQ(Picture(47, 47, 5, 5), Art({".....",  //
                                          "..#..",  //
                                          ".###.",  //
                                          "..#..",  //
                                          "....."}));
}

// The rows two above and two below the centre are 3 pixels wide, not 5, so the offsets (±2, ±2)
// stay empty as in the outline. The middle three rows span the full 7.
TEST(Circle, FilledRadiusThreeAlsoMissesTheDiagonalStep) {
    NewCanvas();
    Gui_Draw_Circle(50, 50, 3, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_EQ(Picture(45, 45, 9, 9), Art({".........",  //
                                          "...###...",  //
                                          "...###...",  //
                                          ".#######.",  //
                                          ".#######.",  //
                                          ".#######.",  //
                                          "...###...",  //
                                          "...###...",  //
                                          "........."}));
}

TEST(Circle, RadiusZeroOrUnknownFillDrawsNothing) {
    NewCanvas();
    // Output is captured to show that these calls also stay silent: a centre inside the area
    // prints no error, whatever the radius, fill code or dot size.
    testing::internal::CaptureStdout();
    Gui_Draw_Circle(50, 50, 0, COLOR_BLACK, FILL_OUTLINE, 1);
    Gui_Draw_Circle(50, 50, 0, COLOR_BLACK, FILL_SOLID, 1);
    Gui_Draw_Circle(50, 50, 18, COLOR_BLACK, 2, 1);
    Gui_Draw_Circle(50, 50, 18, COLOR_BLACK, FILL_SOLID, 0);
    // C output may still sit in the stdio buffer; the flush pushes it to the captured stream
    // before the text is read.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(CountInked(), 0);
}

TEST(Circle, CentreAbove200PrintsTheErrorLineAndDrawsNothing) {
    // One centre is past the right edge, one past the bottom, and one at the largest 16-bit x with
    // a valid y. Either coordinate alone is enough to reject the circle.
    for (const auto& [xc, yc] : {std::pair<uint16_t, uint16_t>{201, 30}, {30, 201}, {65535, 0}}) {
        NewCanvas();
        // The capture starts anew on each pass because reading the text ends it. The exact
        // comparison then also shows that the line is printed once per call.
        testing::internal::CaptureStdout();
        Gui_Draw_Circle(xc, yc, 18, COLOR_BLACK, FILL_OUTLINE, 1);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERR:circle center point out of screen area!\r\n");
        EXPECT_EQ(CountInked(), 0);
    }
}

// The bound is the panel's 200, not the view: a narrow view does not move it.
TEST(Circle, CentreTestIgnoresTheView) {
    NewCanvas(16, 16, 0);
    testing::internal::CaptureStdout();
    // The centre is far outside the 16 x 16 view but not above 200, so no error line may appear.
    // Ink is not checked here, only the silence.
    Gui_Draw_Circle(200, 200, 190, COLOR_BLACK, FILL_OUTLINE, 1);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Circle, CentreOnTheEdgeDrawsTheLeftPartInTheLastColumns) {
    NewCanvas();
    testing::internal::CaptureStdout();
    // The centre is pixel (199, 29). The right half of the ring falls past column 199 and is
    // dropped, not wrapped round to the left edge, which is why the scan below looks at every
    // column.
    Gui_Draw_Circle(200, 30, 18, COLOR_BLACK, FILL_OUTLINE, 1);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Both start values lie outside the columns 0 to 199, so a canvas without ink fails the two
    // checks below instead of passing by chance.
    int first = 200;
    int last = -1;
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 200; ++y) {
            if (Picture(x, y, 1, 1) != ".\n") {
                first = std::min(first, x);
                last = std::max(last, x);
            }
        }
    }
    // The leftmost point is x = 200 - 18 = 182, and the shift to the left makes it column 181.
    EXPECT_EQ(first, 181);
    EXPECT_EQ(last, 199);
    // The leftmost point (182, 30) and the top and bottom points (200, 12) and (200, 48).
    EXPECT_EQ(Picture(181, 29, 1, 1), "#\n");
    EXPECT_EQ(Picture(199, 11, 1, 1), "#\n");
    EXPECT_EQ(Picture(199, 47, 1, 1), "#\n");
}

}  // namespace
