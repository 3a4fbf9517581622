// Pixel-art font sources: reading and writing the text files that hold the glyphs as '#' and
// '.' rows, and turning a complete font into the C++ glyph table of the fonts/ units.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontgen {

constexpr char kInk = '#';
constexpr char kPaper = '.';
constexpr int kFirstCode = 0x20;
constexpr int kLastCode = 0x7E;

// One glyph: `height` strings of `width` characters, each kInk or kPaper, top row first.
using GlyphRows = std::vector<std::string>;

// The contents of one art file. A file may hold only some glyphs: a layer of hand-drawn
// glyphs replaces the same codes of the layer below it.
struct FontArt {
    std::string name;                  // the record's name, e.g. "Font12"
    int width = 0;                     // cell width in pixels
    int height = 0;                    // cell height in rows
    std::vector<std::string> notices;  // provenance lines carried into the generated source
    std::map<int, GlyphRows> glyphs;   // by character code
};

// Parses art text; on failure returns false and sets `error` to "<origin>:<line>: <why>".
bool ParseArt(const std::string& text, const std::string& origin, FontArt& art, std::string& error);

// Writes art text that ParseArt reads back unchanged. `comments` go first, each after "; ".
std::string FormatArt(const FontArt& art, const std::vector<std::string>& comments);

// Puts the glyphs of `top` over those of `base` (same name and cell size, else false).
// Notices of both layers are kept, base first.
bool OverlayArt(const FontArt& base, const FontArt& top, FontArt& merged, std::string& error);

// Where a font's art lives in the repository, and where its generated unit goes.
constexpr const char* kArtFolder = "tools/fontgen/art";
constexpr const char* kUnitFolder = "fonts";

// Reads the art files `paths` (relative to folder `root`, unless absolute) and lays each over the
// ones before it. On failure returns false with the reason in `error`.
bool LoadLayers(const std::string& root, const std::vector<std::string>& paths, FontArt& font,
                std::string& error);

// True when every code from kFirstCode to kLastCode has a glyph; else names the first gap.
bool IsComplete(const FontArt& art, std::string& error);

// A printable name for a character code, safe inside a C++ line comment.
std::string CharName(int code);

// The glyph table bytes of a complete font: rows top first, MSB leftmost, padding zero.
std::vector<uint8_t> PackGlyphs(const FontArt& art);

// The C++ unit of a complete font: its table, one commented block per glyph, and its record.
// `inputs` names the art files it was made from, as shown in the file's header.
std::string FormatFontSource(const FontArt& art, const std::vector<std::string>& inputs);

// The art layers of font `stem` ("font12"), relative to the repository root: the raster
// layer when there is one, then the hand-drawn layer over it.
std::vector<std::string> ArtLayersOf(const std::string& root, const std::string& stem);

// The generated unit of font `stem` as fontgen writes it to fonts/<stem>.cpp.
bool BuildFontUnit(const std::string& root, const std::string& stem, std::string& source,
                   std::string& error);

// What the generators do with a file they make: write it, or with check only compare it with
// what is on disk. False when it cannot be written or (checking) differs; the line on standard
// error then reads "<tool>: <path> <stale>" or "<tool>: cannot write <path>".
bool WriteOrCheck(const char* tool, const std::string& path, const std::string& text, bool check,
                  const std::string& stale);

}  // namespace fontgen
