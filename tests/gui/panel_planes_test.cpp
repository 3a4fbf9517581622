// The drawing library on planes of the caller's own (Gui_SetPlanes), of every panel's size: the
// same drawings over the default panel and the tests' own panels, at every rotation and
// mirror, against the point-by-point references; nothing written in a row's spare bits or
// past the planes; and what the default planes keep of the system's own behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "canvas.h"
#include "epd_gui.h"
#include "gui_model.h"
#include "test_panels.h"

namespace {

using gui_test::PanelPlanes;
using gui_test::TestFont;

// One way of viewing a panel: the rotation in degrees and a MIRROR_ constant, as PanelPlanes::Init
// takes them.
struct Placement {
    uint16_t rotate;
    uint8_t mirror;
};

// Pairs four rotations with the mirror modes. The inner loop counts up from MIRROR_NONE to
// MIRROR_XY, so it relies on those constants being consecutive.
std::vector<Placement> EveryPlacement() {
    std::vector<Placement> all;
    for (const uint16_t rotate : {0, 90, 180, 270}) {
        for (uint8_t mirror = MIRROR_NONE; mirror <= MIRROR_XY; ++mirror) {
            all.push_back({rotate, mirror});
        }
    }
    return all;
}

std::string Named(const Placement& p) {
    return "rotation " + std::to_string(p.rotate) + " mirror " + std::to_string(p.mirror);
}

// The parameter is a pointer, so the panels behind test_panels::All() must stay alive until the
// last test has run.
class OnPanelPlanes : public testing::TestWithParam<const epd::Panel*> {
  protected:
    const epd::Panel& panel() const { return *GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Panels, OnPanelPlanes, testing::ValuesIn(test_panels::All()),
                         test_panels::Named);

TEST_P(OnPanelPlanes, AWholeViewInkedInksEveryShownPixelAndNoSpareBit) {
    for (const Placement& p : EveryPlacement()) {
        for (const uint16_t colour : {COLOR_BLACK, COLOR_RED}) {
            // Fresh planes for each colour: the plane that the colour must leave alone then starts
            // without ink, and one stray bit in it shows.
            PanelPlanes planes(panel());
            planes.Init(p.rotate, p.mirror);
            // A quarter turn swaps the sides, so the view is as wide as the panel is high.
            const bool turned = p.rotate == 90 || p.rotate == 270;
            EXPECT_EQ(Image.view_width, turned ? panel().height : panel().width);
            // The far ends lie past the view on purpose: the library has to clip them to it.
            Gui_ClearWindows(0, 0, 0xFFFF, 0xFFFF, colour);
            const std::vector<uint8_t>& inked = colour == COLOR_BLACK ? planes.bw() : planes.red();
            const std::vector<uint8_t>& kept = colour == COLOR_BLACK ? planes.red() : planes.bw();
            for (int row = 0; row < panel().height; ++row) {
                for (int column = 0; column < panel().width; ++column) {
                    // A cleared bit is ink and a set bit is none. ASSERT ends the test at the
                    // first wrong pixel, where EXPECT could report thousands.
                    ASSERT_FALSE(planes.Bit(inked, row, column)) << Named(p);
                    ASSERT_TRUE(planes.Bit(kept, row, column)) << Named(p);
                }
            }
            EXPECT_EQ(planes.SpareBitsAndGuardsProblem(), "") << Named(p);
        }
    }
}

TEST_P(OnPanelPlanes, ShapesAndTextAcrossTheEdgesLandAsTheirPixels) {
    static const TestFont font(11, 16);
    PanelPlanes planes(panel());
    for (const Placement& p : EveryPlacement()) {
        // The planes are shared by the placements, so the ink of the previous round has to go
        // first.
        planes.Fill(0xFF);
        planes.Init(p.rotate, p.mirror);
        const uint16_t w = Image.view_width;
        const uint16_t h = Image.view_height;
        // The longer side is the largest centre coordinate a circle may have on these planes; the
        // reference circles are told it so that they apply the same limit.
        const uint16_t side = std::max(panel().width, panel().height);
        // Each drawing reaches past the right and bottom edges, where the spare bits are in
        // one of the placements, and the edges of the wrap.
        struct Drawing {
            const char* what;
            std::function<void()> library;
            std::function<void()> reference;
        };
        const std::vector<Drawing> drawings{
            {"line", [&] { Gui_Draw_Line(3, 2, w + 9, h - 3, COLOR_BLACK, 3, LINE_SOLID); },
             [&] { gui_model::Line(3, 2, w + 9, h - 3, COLOR_BLACK, 3, LINE_SOLID); }},
            {"dotted line", [&] { Gui_Draw_Line(w, 0, 0, h, COLOR_RED, 2, LINE_DOTTED); },
             [&] { gui_model::Line(w, 0, 0, h, COLOR_RED, 2, LINE_DOTTED); }},
            {"rectangle", [&] { Gui_Draw_Rectangle(w - 20, 5, w, h, COLOR_BLACK, FILL_SOLID, 2); },
             [&] { gui_model::Rectangle(w - 20, 5, w, h, COLOR_BLACK, FILL_SOLID, 2); }},
            {"outline", [&] { Gui_Draw_Rectangle(1, 1, w, h, COLOR_RED, FILL_OUTLINE, 4); },
             [&] { gui_model::Rectangle(1, 1, w, h, COLOR_RED, FILL_OUTLINE, 4); }},
            {"circle", [&] { Gui_Draw_Circle(w - 4, h / 2, 30, COLOR_BLACK, FILL_OUTLINE, 3); },
             [&] {
                 // With its centre at w - 4 and a radius of 30, the circle reaches x = w + 26,
                 // well past the right edge.
                 gui_model::CircleWithin(side, w - 4, h / 2, 30, COLOR_BLACK, FILL_OUTLINE, 3);
             }},
            {"disc", [&] { Gui_Draw_Circle(w / 2, h - 5, 40, COLOR_RED, FILL_SOLID, 1); },
             [&] { gui_model::CircleWithin(side, w / 2, h - 5, 40, COLOR_RED, FILL_SOLID, 1); }},
            {"point", [&] { Gui_Draw_Point(w, h, COLOR_BLACK, 9, DOT_CENTERED); },
             [&] { gui_model::Point(w, h, COLOR_BLACK, 9, DOT_CENTERED); }},
        };
        const std::vector<uint8_t> start = planes.Snapshot();
        // Library and reference draw in turn on the same planes from the same start. The spare
        // bits are checked before the second Restore, which would wipe out what the library wrote
        // there. The planes are compared inside EXPECT_TRUE, so a failure names the drawing
        // instead of printing whole buffers.
        for (const Drawing& d : drawings) {
            planes.Restore(start);
            d.library();
            const std::vector<uint8_t> drawn = planes.Snapshot();
            EXPECT_EQ(planes.SpareBitsAndGuardsProblem(), "") << d.what << ", " << Named(p);
            planes.Restore(start);
            d.reference();
            EXPECT_TRUE(drawn == planes.Snapshot()) << d.what << ", " << Named(p);
        }
        // Text that wraps at the right edge, with an opaque background, set pixel by pixel.
        planes.Restore(start);
        // The font is 11 wide, so one glyph fits into the last 15 columns and the second would
        // cross the edge.
        Gui_Draw_Str(static_cast<uint16_t>(w - 15), 3, "EDGE of the canvas", font.get(),
                     COLOR_WHITE, COLOR_BLACK);
        EXPECT_EQ(planes.SpareBitsAndGuardsProblem(), "") << "text, " << Named(p);
        // There is no reference for the text here; this makes sure that something was drawn, as
        // the check above would also pass on untouched planes.
        EXPECT_NE(planes.Snapshot(), start) << "text, " << Named(p);
    }
}

TEST_P(OnPanelPlanes, ClearAndBitmapsKeepTheSpareBitsWithoutInk) {
    PanelPlanes planes(panel());
    planes.Init(0);
    // Zero bytes would ink the spare bits too if they were copied to the plane as they are.
    Gui_Clear(0x00);
    EXPECT_EQ(planes.SpareBitsAndGuardsProblem(), "");
    // The last pixel of the last row is inked, so the clear did reach the end of the plane.
    EXPECT_FALSE(planes.Bit(planes.bw(), panel().height - 1, panel().width - 1));
    const std::vector<uint8_t> zeros(panel().PlaneBytes(), 0x00);
    // The clear went to the black plane, so the red one is still without ink and shows what the
    // bitmap alone does.
    Gui_SelectImage(const_cast<uint8_t*>(planes.red().data()));
    Gui_DrawBitMap(zeros.data());
    EXPECT_EQ(planes.SpareBitsAndGuardsProblem(), "");
}

TEST_P(OnPanelPlanes, AGeometryLargerThanThePlanesLeavesAnEmptyCanvas) {
    PanelPlanes planes(panel());
    // One row more than the planes hold: the canvas must come out with no rows, and the two calls
    // after it must write nothing.
    Image_Init(const_cast<uint8_t*>(planes.bw().data()), panel().width,
               static_cast<uint16_t>(panel().height + 1), 0, COLOR_WHITE);
    EXPECT_EQ(Image.row_count, 0);
    Gui_ClearWindows(0, 0, 0xFFFF, 0xFFFF, COLOR_BLACK);
    Gui_Clear(0x00);
    EXPECT_EQ(planes.SpareBitsAndGuardsProblem(), "");
    EXPECT_EQ(planes.bw()[0], 0xFF);

    // Planes too small for the canvas drawn on: the canvas empties.
    planes.Init(90);
    // 16 bytes are too few for the canvas set up by Init. One buffer can serve as both planes,
    // since nothing may be written to either.
    std::vector<uint8_t> small(16, 0xFF);
    Gui_SetPlanes(small.data(), small.data(), small.size());
    EXPECT_EQ(Image.view_width, 0);
    Gui_ClearWindows(0, 0, 0xFFFF, 0xFFFF, COLOR_BLACK);
    EXPECT_EQ(small, std::vector<uint8_t>(16, 0xFF));
}

TEST_P(OnPanelPlanes, TheCircleCentreLimitIsThePlanesLongerSide) {
    PanelPlanes planes(panel());
    planes.Init(0);
    const uint16_t side = std::max(panel().width, panel().height);
    testing::internal::CaptureStdout();
    // The limit is inclusive: a centre at the longer side on both axes prints nothing, and one
    // step further on a single axis prints the error line.
    Gui_Draw_Circle(side, side, 5, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    Gui_Draw_Circle(static_cast<uint16_t>(side + 1), 0, 5, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERR:circle center point out of screen area!\r\n");
}

TEST(DefaultPlanes, KeepTheirRawClearAndTheDefaultPanelsCircleLimit) {
    // A canvas of 122 on BWimage and RWimage: its spare bits are the system's own raw bytes.
    gui_test::NewCanvas(122, 10);
    Gui_Clear(0x00);
    // A row of 122 pixels takes 16 bytes. Byte 15 holds pixels 120 and 121 in its top two bits and
    // six spare bits below; here the spare ones are cleared as well, where a caller's own planes
    // would keep them set, as 0x3F.
    EXPECT_EQ(BWimage[15], 0x00);
    testing::internal::CaptureStdout();
    // The limit stays 200 although the canvas is only 122 wide. Both calls share one capture, so a
    // single error line means that 200 was accepted and 201 refused.
    Gui_Draw_Circle(200, 0, 5, COLOR_BLACK, FILL_SOLID, 1);
    Gui_Draw_Circle(201, 0, 5, COLOR_BLACK, FILL_SOLID, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERR:circle center point out of screen area!\r\n");
}

TEST(DefaultPlanes, AreDrawnOnAgainOncePanelPlanesAreGivenBack) {
    {
        // The inner scope matters: planes must be destroyed, and the default planes back in place,
        // before NewCanvas sets up a canvas on them.
        PanelPlanes planes(test_panels::kStrip);
        planes.Init(0);
        Gui_SetPixel(0, 0, COLOR_BLACK);
        // Pixel 0 is the top bit of byte 0: 0xFF without 0x80 is 0x7F. The same value in BWimage
        // below shows that drawing has moved back there.
        EXPECT_EQ(planes.bw()[0], 0x7F);
    }
    gui_test::NewCanvas(200, 200);
    Gui_SetPixel(0, 0, COLOR_BLACK);
    EXPECT_EQ(BWimage[0], 0x7F);
}

}  // namespace
