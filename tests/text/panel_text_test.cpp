// The text layer on canvases of any panel's size, on their own planes: at every rotation a
// text laid out in the canvas's box, and a line that runs past its right edge, land as
// FreeType renders them, and nothing is written in a row's spare bits or past the planes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas.h"
#include "epd_gui.h"
#include "epd_text.h"
#include "test_panels.h"
#include "text_support.h"

namespace {

using gui_test::PanelPlanes;

class TextOnPanel : public testing::TestWithParam<const epd::Panel*> {};

INSTANTIATE_TEST_SUITE_P(Panels, TextOnPanel, testing::ValuesIn(test_panels::All()),
                         test_panels::Named);

TEST_P(TextOnPanel, LandsAsFreeTypeRendersItWithinThePlanes) {
    const std::string file = text_test::DejaVuSans();
    epd_text::Fonts fonts;
    fonts.Add(file);
    text_test::FreeTypeReference reference({file});
    epd_text::Style style;
    style.size = 19;
    style.color = COLOR_RED;
    PanelPlanes planes(*GetParam());
    for (const uint16_t rotate : {0, 90, 180, 270}) {
        planes.Fill(0xFF);
        planes.Init(rotate);
        const std::vector<uint8_t> start = planes.Snapshot();
        const std::string text = "Grüße ΔΩ Ж €5, a line longer than any panel is wide: 21 °C";
        const epd_text::Box box = epd_text::Box::Canvas(3);
        text_test::Recorder placed;
        fonts.Lay(text, box, style, &placed);
        ASSERT_FALSE(placed.glyphs.empty());
        fonts.Draw(text, box, style);
        // One line from near the right edge, which the edge cuts.
        const int advance = fonts.DrawAt(Image.view_width - 30, 40, text, style);
        EXPECT_GT(advance, 30);
        const std::vector<uint8_t> drawn = planes.Snapshot();
        EXPECT_EQ(planes.SpareBitsAndGuardsProblem(), "") << "rotation " << rotate;

        planes.Restore(start);
        reference.Blit(placed.glyphs, style.size, style.color);
        text_test::Recorder line;
        fonts.Lay(text, {Image.view_width - 30, 40 - fonts.MetricsAt(19).ascent, 1 << 20, 100},
                  style, &line);
        reference.Blit(line.glyphs, style.size, style.color);
        EXPECT_TRUE(drawn == planes.Snapshot()) << "rotation " << rotate;
    }
}

}  // namespace
