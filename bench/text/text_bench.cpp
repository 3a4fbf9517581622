// Measures the text card against its floor in one interleaved run: the card laid out and
// drawn with a warm cache, against blitting the same glyph bitmaps at the same places with
// the drawing library's own bitmap door (no decoding, no shaping, no lookup, no breaking).
// Both clear the planes first. Also the card shaped afresh each time (its glyphs cached, its
// paragraphs not). Prints medians, their ratio and the allocations of a warm card.
//   usage: epd_text_bench [--rounds N] [--raw] [--dump FILE]
//   --raw prints "card_ns floor_ns allocations ascent line_height", for card_vs_pillow.py;
//   --dump FILE writes the card's black/white plane (rotation 270) for its comparison.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "card_text.h"
#include "epd_gui.h"
#include "epd_gui_internal.h"
#include "epd_text.h"
#include "interleave.h"

namespace {

constexpr uint16_t kRotation = 270;  // the showcase canvas

epd_text::Style CardStyle() {
    epd_text::Style style;
    style.size = kCardSize;
    return style;
}

epd_text::Box CardBox() {
    return {kCardX, kCardY, kEpdWidth - 2 * kCardX, kEpdHeight - 2 * kCardY};
}

class Collect : public epd_text::GlyphSink {
  public:
    void Place(const epd_text::PlacedGlyph& g) override { glyphs.push_back(g); }
    std::vector<epd_text::PlacedGlyph> glyphs;
};

// One glyph of the floor: its one-bit bitmap where the card puts it.
struct Blit {
    int x, y;
    uint32_t width, height;
    std::size_t row_bytes;
    std::vector<uint8_t> bits;
};

// The card's glyphs as FreeType renders them, at the places the layout gives them.
std::vector<Blit> FloorBlits(const std::string& font,
                             const std::vector<epd_text::PlacedGlyph>& placed) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, font.c_str(), 0, &face) != 0 ||
        FT_Set_Pixel_Sizes(face, 0, kCardSize) != 0) {
        std::fprintf(stderr, "cannot open %s\n", font.c_str());
        std::exit(1);
    }
    std::vector<Blit> blits;
    for (const epd_text::PlacedGlyph& g : placed) {
        if (g.face != 0 ||
            FT_Load_Glyph(face, g.glyph_index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
            std::fprintf(stderr, "U+%04X is not DejaVu Sans's\n", static_cast<unsigned>(g.code));
            std::exit(1);
        }
        const FT_Bitmap& b = face->glyph->bitmap;
        if (b.width == 0 || b.rows == 0) {
            continue;
        }
        Blit blit{g.x + face->glyph->bitmap_left,
                  g.y - face->glyph->bitmap_top,
                  b.width,
                  b.rows,
                  (b.width + 7) / 8,
                  {}};
        for (unsigned r = 0; r < b.rows; ++r) {
            const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(r) * b.pitch;
            blit.bits.insert(blit.bits.end(), row, row + blit.row_bytes);
        }
        blits.push_back(std::move(blit));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return blits;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 31;
    bool raw = false;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--raw") {
            raw = true;
        } else if (arg == "--dump" && i + 1 < argc) {
            dump = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--raw] [--dump FILE]\n", argv[0]);
            return 2;
        }
    }
    Image_Init(BWimage, kEpdWidth, kEpdHeight, kRotation, 0xFF);
    const std::string font = epd_text::FindFont("DejaVu Sans");
    epd_text::Fonts fonts;
    fonts.Add(font);
    Collect placed;
    const epd_text::Layout layout = fonts.Lay(kCardText, CardBox(), CardStyle(), &placed);
    if (!layout.fitted || layout.lines != kCardLines || layout.missing != 0) {
        std::fprintf(stderr, "the card does not fit: %d lines\n", layout.lines);
        return 1;
    }
    const std::vector<Blit> blits = FloorBlits(font, placed.glyphs);

    bench::Subject card{"card", [&] {
                            Gui_Clear(0xFF);
                            fonts.Draw(kCardText, CardBox(), CardStyle());
                        }};
    bench::Subject floor{"floor", [&] {
                             Gui_Clear(0xFF);
                             for (const Blit& b : blits) {
                                 epd_gui_internal::DrawBits(b.x, b.y, b.bits.data(), b.width,
                                                            b.height, b.row_bytes, COLOR_BLACK,
                                                            BG_TRANSPARENT);
                             }
                         }};
    bench::Subject lay{"layout", [&] {
                           Gui_Clear(0xFF);
                           fonts.Lay(kCardText, CardBox(), CardStyle());
                       }};
    // A cache of one paragraph: each of the card's is shaped again every time.
    epd_text::CacheLimits one_paragraph;
    one_paragraph.shaped_texts = 1;
    epd_text::Fonts reshaping(one_paragraph);
    reshaping.Add(font);
    bench::Subject reshaped{"reshaped", [&] {
                                Gui_Clear(0xFF);
                                reshaping.Draw(kCardText, CardBox(), CardStyle());
                            }};
    // The floor must draw the card itself, or it measures something else.
    card.call();
    std::vector<uint8_t> card_plane(BWimage, BWimage + kEpdFrameBytes);
    floor.call();
    if (!std::equal(card_plane.begin(), card_plane.end(), BWimage)) {
        std::fprintf(stderr, "the floor does not draw the card\n");
        return 1;
    }
    if (!dump.empty()) {
        FILE* out = std::fopen(dump.c_str(), "wb");
        if (out == nullptr ||
            std::fwrite(card_plane.data(), 1, card_plane.size(), out) != card_plane.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "cannot write %s\n", dump.c_str());
            return 1;
        }
    }
    const int allocations = allocation_count::During(card.call);

    reshaped.call();
    std::vector<bench::Subject> subjects{card, floor, lay, reshaped};
    bench::Interleave(subjects, rounds);
    const double card_ns = bench::Median(subjects[0].ns);
    const double floor_ns = bench::Median(subjects[1].ns);
    const epd_text::Metrics m = fonts.MetricsAt(kCardSize);
    if (raw) {
        std::printf("%.1f %.1f %d %d %d\n", card_ns, floor_ns, allocations, m.ascent,
                    m.line_height);
        return 0;
    }
    std::printf(
        "text card: %d lines, %zu glyphs, DejaVu Sans %d px, rotation %u; median of %d rounds\n",
        layout.lines, placed.glyphs.size(), kCardSize, kRotation, rounds);
    std::printf("  card, warm cache   %8.2f us\n", card_ns / 1e3);
    std::printf("  blit floor         %8.2f us\n", floor_ns / 1e3);
    std::printf("  card / floor       %8.2f\n", card_ns / floor_ns);
    std::printf("  layout alone       %8.2f us\n", bench::Median(subjects[2].ns) / 1e3);
    std::printf("  shaped afresh      %8.2f us\n", bench::Median(subjects[3].ns) / 1e3);
    std::printf("  heap allocations   %8d per warm card\n", allocations);
    return 0;
}
