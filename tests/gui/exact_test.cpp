// The shapes draw exactly the pixels of their walks, for every size: the library's clipped,
// span-wise drawing against the point-by-point reference, including the 16-bit wrap, dot
// sizes past the signed 16-bit counters and radii up to 65535.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "canvas.h"
#include "epd_gui.h"
#include "gui_model.h"

namespace {

using gui_test::NewCanvas;
using gui_test::Planes;
using gui_test::Restore;
using gui_test::Snapshot;

constexpr uint32_t kHugeSizes[] = {
    100, 16384, 16385, 30000, 32768, 65535, 65536, 100000, std::numeric_limits<uint32_t>::max()};

struct CanvasCase {
    const char* name;
    uint16_t width, height, rotate;
    uint8_t mirror;
    bool huge_sizes;      // draw with the dot sizes above instead of 0 to 6
    uint16_t max_radius;  // keeps the reference's filled walk affordable on big views
};

void PrintTo(const CanvasCase& c, std::ostream* os) {
    *os << c.name;
}

class ShapesMatchTheirWalks : public testing::TestWithParam<CanvasCase> {
  protected:
    void SetUp() override {
        const CanvasCase& c = GetParam();
        // A pattern in both planes, so that every colour changes something.
        NewCanvas(c.width, c.height, c.rotate, 0xA5);
        Gui_SetMirror(c.mirror);
        start_ = Snapshot();
    }

    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

    // Coordinates near the edges of the view and of the 16-bit range, or anywhere.
    uint16_t Coord(uint16_t view) {
        switch (Below(6)) {
            case 0:
                return static_cast<uint16_t>(Below(3));
            case 1:
                return static_cast<uint16_t>(view - 1 + Below(3));
            case 2:
                return static_cast<uint16_t>(65535 - Below(3));
            case 3:
                return static_cast<uint16_t>(Below(65536));
            default:
                return static_cast<uint16_t>(Below(view + 2u));
        }
    }
    uint16_t X() { return Coord(Image.view_width); }
    uint16_t Y() { return Coord(Image.view_height); }
    uint32_t Size() {
        return GetParam().huge_sizes ? kHugeSizes[Below(std::size(kHugeSizes))] : Below(7);
    }
    uint16_t Colour() {
        constexpr uint16_t kColours[] = {COLOR_BLACK, COLOR_RED, COLOR_WHITE, 0x0100};
        return kColours[Below(4)];
    }
    int32_t Code() { return static_cast<int32_t>(Below(4)) - 1; }  // -1 to 2
    uint16_t Radius() {
        const uint16_t max = GetParam().max_radius;
        switch (Below(4)) {
            case 0:
                return static_cast<uint16_t>(Below(4));
            case 1:
                return static_cast<uint16_t>(max - Below(3));
            default:
                return static_cast<uint16_t>(Below(max + 1u));
        }
    }

    // Draws with the library and with the reference from the same start; they must agree.
    template <typename Library, typename Reference>
    void Compare(const std::string& what, Library library, Reference reference) {
        EXPECT_TRUE(gui_test::DrawnAlike(start_, library, reference)) << what;
    }

    static constexpr int kCases = 150;
    std::mt19937 rng_{20240601};
    Planes start_{};
};

std::string Args(std::initializer_list<int64_t> args) {
    std::string text;
    for (const int64_t a : args) {
        text += (text.empty() ? "" : ", ") + std::to_string(a);
    }
    return text;
}

TEST_P(ShapesMatchTheirWalks, Points) {
    for (int i = 0; i < kCases; ++i) {
        const uint16_t x = X(), y = Y(), color = Colour();
        const uint32_t size = Size();
        const int32_t style = Code();
        Compare(
            "Point(" + Args({x, y, color, size, style}) + ")",
            [&] { Gui_Draw_Point(x, y, color, size, style); },
            [&] { gui_model::Point(x, y, color, size, style); });
    }
}

TEST_P(ShapesMatchTheirWalks, Lines) {
    for (int i = 0; i < kCases; ++i) {
        const uint16_t xs = X(), ys = Y(), xe = X(), ye = Y(), color = Colour();
        const uint32_t width = Size();
        const int32_t style = Code();
        Compare(
            "Line(" + Args({xs, ys, xe, ye, color, width, style}) + ")",
            [&] { Gui_Draw_Line(xs, ys, xe, ye, color, width, style); },
            [&] { gui_model::Line(xs, ys, xe, ye, color, width, style); });
    }
}

TEST_P(ShapesMatchTheirWalks, Rectangles) {
    for (int i = 0; i < kCases; ++i) {
        // Mostly corners that pass the range test, so that something is drawn.
        const auto in_x = [&] { return static_cast<uint16_t>(Below(Image.view_width + 1u)); };
        const auto in_y = [&] { return static_cast<uint16_t>(Below(Image.view_height + 1u)); };
        const bool inside = Below(4) != 0;
        const uint16_t xs = inside ? in_x() : X(), ys = inside ? in_y() : Y();
        const uint16_t xe = inside ? in_x() : X(), ye = inside ? in_y() : Y();
        const uint16_t color = Colour();
        const int32_t filled = Code();
        const uint32_t width = Size();
        Compare(
            "Rectangle(" + Args({xs, ys, xe, ye, color, filled, width}) + ")",
            [&] { Gui_Draw_Rectangle(xs, ys, xe, ye, color, filled, width); },
            [&] { gui_model::Rectangle(xs, ys, xe, ye, color, filled, width); });
    }
}

TEST_P(ShapesMatchTheirWalks, Circles) {
    for (int i = 0; i < kCases; ++i) {
        const uint16_t xc = static_cast<uint16_t>(Below(3) == 0 ? X() : Below(201));
        const uint16_t yc = static_cast<uint16_t>(Below(3) == 0 ? Y() : Below(201));
        const uint16_t radius = Radius(), color = Colour();
        const int32_t filled = Code();
        const uint32_t width = Size();
        testing::internal::CaptureStdout();
        Compare(
            "Circle(" + Args({xc, yc, radius, color, filled, width}) + ")",
            [&] { Gui_Draw_Circle(xc, yc, radius, color, filled, width); },
            [&] { gui_model::Circle(xc, yc, radius, color, filled, width); });
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Canvases, ShapesMatchTheirWalks,
    testing::Values(CanvasCase{"Showcase", 200, 200, 270, MIRROR_NONE, false, 1000},
                    CanvasCase{"SmallSquare", 24, 24, 0, MIRROR_XY, false, 65535},
                    CanvasCase{"QuarterTurnOfAStrip", 40, 16, 90, MIRROR_X, false, 65535},
                    CanvasCase{"HugeDotsOnATinyView", 16, 16, 180, MIRROR_NONE, true, 65535}),
    [](const testing::TestParamInfo<CanvasCase>& param) { return param.param.name; });

// Cases that a point-by-point walk with 16-bit counters could not finish: counters that
// overflow, a filled circle of radius 65535 whose inner counter never passes y, and billions of
// dropped pixels.
class HugeShapes : public testing::Test {
  protected:
    void SetUp() override { NewCanvas(); }
    static void ExpectAllBlack() {
        for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
            ASSERT_EQ(BWimage[i], 0x00) << "byte " << i;
        }
    }
};

TEST_F(HugeShapes, DotOf16384CoversTheCanvas) {
    Gui_Draw_Point(100, 100, COLOR_BLACK, 16384, DOT_CENTERED);
    ExpectAllBlack();
}

TEST_F(HugeShapes, DotsPastTheSigned16BitCountersCoverTheCanvas) {
    for (const uint32_t size : {16385u, 40000u, 65536u, std::numeric_limits<uint32_t>::max()}) {
        NewCanvas();
        Gui_Draw_Point(100, 100, COLOR_BLACK, size, DOT_CENTERED);
        ExpectAllBlack();
    }
}

TEST_F(HugeShapes, StyleZeroDotGrowsRightAndDownToTheEdge) {
    Gui_Draw_Point(100, 100, COLOR_BLACK, 40000, 0);
    EXPECT_EQ(gui_test::CountInked(), 101 * 101);
    EXPECT_EQ(gui_test::Picture(98, 98, 3, 3), gui_test::Art({"...", ".##", ".##"}));
}

// Counted modulo 2^16, a dot wider than the 40000-pixel view wraps round to its far end.
TEST_F(HugeShapes, WideDotWrapsBackOntoTheFarEndOfAWideView) {
    NewCanvas(40000, 1, 0);
    Gui_Draw_Point(0, 0, COLOR_BLACK, 30000, DOT_CENTERED);  // columns -30000 to 29998
    const auto black = [](int x) { return (BWimage[x / 8] & (0x80 >> (x % 8))) == 0; };
    EXPECT_TRUE(black(0));
    EXPECT_TRUE(black(29998));
    EXPECT_FALSE(black(29999));
    EXPECT_FALSE(black(35535));
    EXPECT_TRUE(black(35536));  // -30000 + 65536
    EXPECT_TRUE(black(39999));
}

TEST_F(HugeShapes, WideLineAcrossTheWholeRangeCoversTheCanvas) {
    Gui_Draw_Line(0, 0, 65535, 65535, COLOR_BLACK, 16384, LINE_SOLID);
    ExpectAllBlack();
}

TEST_F(HugeShapes, WideFilledRectangleCoversTheCanvas) {
    Gui_Draw_Rectangle(0, 0, 200, 200, COLOR_BLACK, FILL_SOLID, 16384);
    ExpectAllBlack();
}

TEST_F(HugeShapes, WideCircleCoversTheCanvas) {
    Gui_Draw_Circle(100, 100, 65535, COLOR_BLACK, FILL_OUTLINE, 16384);
    ExpectAllBlack();
}

TEST_F(HugeShapes, FilledCircleOfRadius65535Ends) {
    // From the centre (0, 0) the first step's runs reach every row of column 0 and every
    // column of row 0; the later runs fill the rest of the view.
    Gui_Draw_Circle(0, 0, 65535, COLOR_BLACK, FILL_SOLID, 1);
    const Planes drawn = Snapshot();
    NewCanvas();
    gui_model::Circle(0, 0, 65535, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_TRUE(drawn == Snapshot());
    EXPECT_GT(gui_test::CountInked(), 0);
}

}  // namespace
