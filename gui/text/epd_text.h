// Text in any script and font on the drawing library's canvas: UTF-8 shaped with HarfBuzz and
// ordered with FriBidi, drawn with FreeType from TTF, OTF, OTB, PCF or BDF fonts, in a chain of
// fallback faces, into a box or at a point. Glyphs land on the planes through the canvas
// descriptor Image exactly as Gui_Draw_Char's do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "epd_gui.h"

namespace epd_text {

// A font that cannot be found, opened or read. The message is meant for the user as it stands.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---- UTF-8 ------------------------------------------------------------------------------------

constexpr char32_t kReplacement = 0xFFFD;

// The code point that starts at text[pos], and pos moved past it. A sequence that is not
// well-formed UTF-8 (a stray continuation byte, an overlong form, a surrogate, a value above
// U+10FFFF, a sequence cut short) gives U+FFFD for its longest well-formed prefix, or for one
// byte, as Unicode recommends; nothing at or past text.size() is read. pos must be below
// text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// ---- Styles, boxes, results ---------------------------------------------------------------

// Where a line sits in its box: physical places, the same for every direction of text, so a
// right-to-left line aligned left starts at the box's left edge.
enum class Align : uint8_t { kLeft, kCentre, kRight };

struct Style {
    int size = 16;                         // pixels per em, 1 to kMaxSize
    uint16_t color = COLOR_BLACK;          // the ink: COLOR_BLACK, COLOR_RED, anything else white
    uint16_t background = BG_TRANSPARENT;  // behind each line, unless BG_TRANSPARENT
    Align align = Align::kLeft;            // of each line in a box
    double line_spacing = 1.0;             // line advance = the font's line height times this
};

constexpr int kMaxSize = 1000;

// A box on the canvas in logical pixels: x, y its top-left, any size; it may reach beyond the
// view, where the text is clipped.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The view of the canvas (Image) less margin on every side.
    static Box Canvas(int margin = 0);
};

// Vertical metrics at one size, in pixels: a line's ascent above and descent below the
// baseline, and the distance between two baselines at line spacing 1.
struct Metrics {
    int ascent = 0;
    int descent = 0;
    int line_height = 0;
};

// What a layout placed.
struct Layout {
    bool fitted = false;          // all the text was placed, every line as wide as the box or less
    std::size_t placed = 0;       // text[0, placed) was placed; the rest did not fit below
    int lines = 0;                // lines placed
    int width = 0;                // the widest line placed, in pixels
    int height = 0;               // from the box's top to the last line's descent
    int missing = 0;              // code points that no face has, each drawn as a box
    int damaged = 0;              // glyphs that a face has but could not render, drawn as a box
    const char* error = nullptr;  // FreeType's reason for the first damaged glyph
};

// One glyph as a layout places it. Its bitmap (FreeType's own, 1-bit) has its origin at
// (x, y): the bitmap's top-left pixel is at x + bitmap_left, y - bitmap_top. y is the line's
// baseline but for a glyph that shaping moves up or down (a mark above or below a letter).
struct PlacedGlyph {
    char32_t code = 0;       // the first code point of its cluster (the letters it stands for)
    std::size_t offset = 0;  // of that code point's first byte in the text
    int line = 0;            // 0 for the first line of a layout
    int face = -1;           // index in the chain, or -1: no face has it, a box is drawn
    uint32_t glyph_index = 0;
    int x = 0;
    int y = 0;
    int baseline = 0;
    int advance = 0;   // how far the pen moves on from it, kerning included
    bool rtl = false;  // it belongs to a run right to left
};

// Receives every glyph a layout places, line by line and on each line from left to right (for
// text left to right, text order): spaces within a line too, not the spaces at a line's end.
class GlyphSink {
  public:
    virtual ~GlyphSink() = default;
    virtual void Place(const PlacedGlyph& glyph) = 0;
};

// ---- Fonts ------------------------------------------------------------------------------------

// How much the caches may hold. The glyph cache: glyphs of every size and face together, and
// their bitmaps' bytes; a glyph whose bitmap needs more than a quarter of the bytes is
// rendered every time it is drawn instead. The cache of shaped text: paragraphs (text between
// line breaks, at one size) and their code points in all; a paragraph of more than a quarter
// of them is shaped every time it is laid out. When a limit is reached, that cache starts
// afresh.
struct CacheLimits {
    std::size_t glyphs = 2048;
    std::size_t bytes = 512 * 1024;
    std::size_t shaped_texts = 256;
    std::size_t shaped_code_points = 8192;
};

// What the cache has done, for tests and measurements.
struct CacheStats {
    uint64_t hits = 0;
    uint64_t misses = 0;
    uint64_t flushes = 0;
    uint64_t freetype_calls = 0;  // glyph loads, lookups and size requests
};

// A chain of faces with its caches. A code point is drawn from the first face that has it (a
// combining mark or joiner from its letter's face, where that has it); one that none has is
// drawn as a box. Each run of text in one face, script and direction is shaped with
// HarfBuzz: Arabic joined, Devanagari and Thai with their conjuncts, vowel signs and marks,
// ligatures and kerning as the font gives them. One thread at a time; movable, not copyable.
//
//   epd_text::Fonts fonts;
//   fonts.Add("DejaVu Sans");           // a fontconfig name, or a path to a font file
//   fonts.Add("Unifont");               // fallback for what DejaVu Sans lacks
//   epd_text::Style style;
//   style.size = 20;
//   style.align = epd_text::Align::kCentre;
//   const epd_text::Layout done = fonts.Draw("Grüße, 21 °C", epd_text::Box::Canvas(8), style);
//   if (!done.fitted) { ... }
class Fonts {
  public:
    explicit Fonts(const CacheLimits& limits = CacheLimits{});
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;
    Fonts(Fonts&&) noexcept;
    Fonts& operator=(Fonts&&) noexcept;

    // Adds a face to the end of the chain: a path to a font file (anything with a '/' or a
    // font file's extension), or a fontconfig name such as "DejaVu Sans:bold". A name that
    // names no family (",", ":bold") or one whose family fontconfig does not know is an Error,
    // not a silent substitute; so is a file that is not a plain file (a named pipe, device,
    // socket or folder, refused without waiting for it) or is larger than 64 MiB.
    void Add(const std::string& name_or_path);
    // The number of faces, and one face's family, style and file, for messages.
    int size() const;
    std::string Describe(int face) const;

    // The metrics of the chain's first face at size (a box's line height and baseline).
    Metrics MetricsAt(int size);
    // The pen advance of one code point at size, in pixels.
    int Advance(char32_t code, int size);
    // The width of a text on one line (newlines measured as spaces), shaped, kerning included.
    int Measure(std::string_view text, int size);

    // One line of text, in display order, with its left end at pen position (x, baseline)
    // whatever its direction; style's alignment and line spacing unused; a background covers
    // the advance and the line's ascent and descent. Returns the pen's advance.
    int DrawAt(int x, int baseline, std::string_view text, const Style& style);

    // The text laid out into box: lines broken at spaces (a word wider than the box between
    // clusters) and at newlines ("\n", "\r\n" or "\r"), each aligned, the first baseline one
    // ascent below the box's top. Lines that would end below the box are not placed. Other
    // line breaks of Unicode (vertical tab, form feed, U+0085, U+2028, U+2029) break too; a tab
    // is a space, other control codes take no room.
    //
    // Each paragraph (the text between line breaks) is shaped as a whole, its direction that
    // of its first letter (Unicode's bidirectional algorithm): it is broken into lines by the
    // shaped advances in text order, then each line's runs are put in display order, so that
    // Arabic and Hebrew read right to left with the numbers in them left to right. A word
    // broken between clusters keeps the shapes it has in the whole word.
    //
    // Lay only measures (and tells sink, if given, where each glyph goes); Draw also draws.
    Layout Lay(std::string_view text, const Box& box, const Style& style,
               GlyphSink* sink = nullptr);
    Layout Draw(std::string_view text, const Box& box, const Style& style);
    // The largest size from min_size to max_size at which the text fits the box (style.size
    // is ignored), or 0 if it fits at none. Searches as if a larger size never fits better.
    int LargestFit(std::string_view text, const Box& box, const Style& style, int min_size,
                   int max_size);

    const CacheStats& stats() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The file and face index that fontconfig picks for a name such as "DejaVu Sans:bold", or an
// Error if no font of that family is installed.
std::string FindFont(const std::string& name, int* face_index = nullptr);

}  // namespace epd_text
