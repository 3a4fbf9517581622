// Fixed-pitch bitmap fonts for the drawing library: one glyph table per size, read-only data.
#pragma once

#include <cstddef>
#include <cstdint>

// A font record. The glyph table holds the 95 printable ASCII characters ' ' (0x20) to '~'
// (0x7E) in code order; a glyph is glyph_height rows, top row first, each row
// ceil(glyph_width / 8) bytes with the most significant bit as the leftmost column.
// A set bit is ink. The padding bits right of the last column are always zero.
struct BitmapFont {
    const uint8_t* glyphs;  // the glyph table
    uint16_t glyph_width;   // cell width in pixels, also the advance per character
    uint16_t glyph_height;  // cell height in rows, also the line advance
};

constexpr uint8_t kFontFirstChar = 0x20;
constexpr uint8_t kFontLastChar = 0x7E;
constexpr std::size_t kFontGlyphCount = kFontLastChar - kFontFirstChar + 1;

constexpr std::size_t FontRowBytes(uint16_t width) {
    return (width + 7u) / 8u;
}
constexpr std::size_t FontGlyphBytes(uint16_t width, uint16_t height) {
    return FontRowBytes(width) * height;
}
constexpr std::size_t FontTableBytes(uint16_t width, uint16_t height) {
    return kFontGlyphCount * FontGlyphBytes(width, height);
}

extern const uint8_t Font8_Table[FontTableBytes(5, 8)];
extern const uint8_t Font12_Table[FontTableBytes(7, 12)];
extern const uint8_t Font16_Table[FontTableBytes(11, 16)];
extern const uint8_t Font20_Table[FontTableBytes(14, 20)];
extern const uint8_t Font24_Table[FontTableBytes(17, 24)];

extern const BitmapFont Font8;
extern const BitmapFont Font12;
extern const BitmapFont Font16;
extern const BitmapFont Font20;
extern const BitmapFont Font24;
