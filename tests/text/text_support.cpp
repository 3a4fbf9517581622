// Helpers for the text layer's tests.
#include "text_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

namespace text_test {

// Looks up test fonts by name, writes recorded glyphs back as text, and renders them with FreeType
// directly as a reference. Each looked-up path is kept in a function-local static, so the search
// runs once per process. A layout fills a Recorder, whose glyphs then go to Lines or to Blit; Blit
// takes a glyph's face number as an index into the constructor's files, so both sides must list
// their fonts in the same order.
std::string DejaVuSans() {
    static const std::string path = epd_text::FindFont("DejaVu Sans");
    return path;
}
std::string DejaVuSansMono() {
    static const std::string path = epd_text::FindFont("DejaVu Sans Mono");
    return path;
}
std::string Unifont() {
    static const std::string path = epd_text::FindFont("Unifont");
    return path;
}
std::string TerminusOtb() {
    static const std::string path = epd_text::FindFont("Terminus");
    return path;
}
std::string TerminusPcf16() {
    // fontconfig leaves X11 bitmap fonts out by default, so the path is Debian's.
    return "/usr/share/fonts/X11/misc/ter-u16n_unicode.pcf.gz";
}

std::string LohitDevanagari() {
    static const std::string path = epd_text::FindFont("Lohit Devanagari");
    return path;
}
std::string Loma() {
    static const std::string path = epd_text::FindFont("Loma");
    return path;
}

// The lead byte takes the top bits and each later byte six more: U+20AC gives 0xE0 | 2, 0x80 |
// 0x02 and 0x80 | 0x2C, that is E2 82 AC.
std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Characters follow the order of recording, one code per glyph, so a right-to-left line recorded
// in display order reads backwards here.
std::vector<std::string> Recorder::Lines() const {
    std::vector<std::string> lines;
    for (const epd_text::PlacedGlyph& g : glyphs) {
        if (g.line >= static_cast<int>(lines.size())) {
            lines.resize(static_cast<std::size_t>(g.line) + 1);
        }
        lines[static_cast<std::size_t>(g.line)] += Utf8(g.code);
    }
    return lines;
}

struct FreeTypeReference::State {
    FT_Library library = nullptr;
    std::vector<FT_Face> faces;
};

FreeTypeReference::FreeTypeReference(std::vector<std::string> files)
    : state_(std::make_unique<State>()) {
    EXPECT_EQ(FT_Init_FreeType(&state_->library), 0);
    for (const std::string& file : files) {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(state_->library, file.c_str(), 0, &face), 0) << file;
        // Pushed whether or not it opened, so that positions in faces stay those in files.
        state_->faces.push_back(face);
    }
}

FreeTypeReference::~FreeTypeReference() {
    // Faces go first: FT_Done_FreeType also destroys the faces still open, and closing them
    // afterwards would free them twice.
    for (FT_Face face : state_->faces) {
        FT_Done_Face(face);
    }
    FT_Done_FreeType(state_->library);
}

void FreeTypeReference::Blit(const std::vector<epd_text::PlacedGlyph>& glyphs, int size,
                             uint16_t color) {
    for (const epd_text::PlacedGlyph& g : glyphs) {
        ASSERT_GE(g.face, 0) << "no face has U+" << std::hex << static_cast<uint32_t>(g.code);
        FT_Face face = state_->faces.at(static_cast<std::size_t>(g.face));
        if (FT_IS_SCALABLE(face)) {
            ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)), 0);
        } else {
            int strike = -1;
            for (int i = 0; i < face->num_fixed_sizes; ++i) {
                // y_ppem is in 26.6 fixed point, so 16 pixels match 1024.
                if (face->available_sizes[i].y_ppem == size * 64) {
                    strike = i;
                }
            }
            ASSERT_GE(strike, 0) << "no strike of " << size << " pixels";
            ASSERT_EQ(FT_Select_Size(face, strike), 0);
        }
        ASSERT_EQ(FT_Load_Glyph(face, g.glyph_index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
        const FT_Bitmap& b = face->glyph->bitmap;
        ASSERT_EQ(b.pixel_mode, FT_PIXEL_MODE_MONO);
        for (unsigned r = 0; r < b.rows; ++r) {
            for (unsigned c = 0; c < b.width; ++c) {
                // One bit per pixel, the leftmost highest: column 10 is mask 0x20 in byte 1 of its
                // row.
                if ((b.buffer[r * b.pitch + c / 8] & (0x80 >> (c % 8))) == 0) {
                    continue;
                }
                const long x = g.x + face->glyph->bitmap_left + static_cast<long>(c);
                // bitmap_top counts upwards from the baseline while y grows downwards: a baseline
                // at 100 and a top of 12 put row 0 at 88.
                const long y = g.y - face->glyph->bitmap_top + static_cast<long>(r);
                // Tested before the cast, which would wrap -1 to 65535.
                if (x >= 0 && y >= 0 && x <= 0xFFFF && y <= 0xFFFF) {
                    Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
                }
            }
        }
    }
}

}  // namespace text_test
