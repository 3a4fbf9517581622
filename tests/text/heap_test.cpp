// Once the caches hold a text's shaped paragraphs and glyphs, laying it out and drawing it
// allocate nothing; every allocation of this program is counted.
#include <gtest/gtest.h>

#include "allocation_count.h"
#include "canvas.h"
#include "epd_text.h"
#include "text_support.h"

namespace {

using allocation_count::During;

TEST(TextHeap, AWarmTextAllocatesNothing) {
    epd_text::Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    fonts.Add(text_test::LohitDevanagari());
    fonts.Add(text_test::Unifont());
    // Shaped text of every kind: kerned Latin, fallback faces, Arabic joined and Hebrew right
    // to left with numbers in them, a Devanagari conjunct, Thai marks; wrapped.
    const char* const text =
        "Grüße ΔΩ Ж €5 温度 ☀\nAVATAR Tokyo, wrapped at the spaces of the box\n"
        "مرحبا بالعالم 42 · מחיר 120 שקל\nनमस्ते สวัสดี";
    epd_text::Style style;
    style.background = COLOR_WHITE;
    gui_test::NewCanvas(200, 200, 270);
    const epd_text::Box box = epd_text::Box::Canvas(5);
    fonts.Draw(text, box, style);  // fills the cache
    fonts.DrawAt(0, 190, text, style);
    const int count = During([&] {
        fonts.Draw(text, box, style);
        fonts.Lay(text, box, style);
        fonts.DrawAt(0, 190, text, style);
        fonts.Measure(text, 16);
        fonts.MetricsAt(16);
    });
    EXPECT_EQ(count, 0);
}

}  // namespace
