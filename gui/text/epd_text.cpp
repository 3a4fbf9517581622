// The text layer: a chain of FreeType faces, each paragraph split into runs by face, script
// and direction and shaped with HarfBuzz, FriBidi's levels and reordering for each line, the
// bounded caches of shaped paragraphs and glyph bitmaps, line breaking and alignment, and
// glyphs put on the planes through the drawing library's door.
#include "epd_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "bounded_table.h"
#include "epd_gui_internal.h"
#include "font_source.h"
#include "shaped_cache.h"

namespace epd_text {

namespace {

// Hinted for one-bit output and rendered in one bit; a strike's bitmap where the face has one
// at the size set. HarfBuzz asks FreeType for advances with the same hinting.
constexpr FT_Int32 kShapeFlags = FT_LOAD_TARGET_MONO;
constexpr FT_Int32 kLoadFlags = FT_LOAD_RENDER | kShapeFlags;

constexpr int kMaxFaces = 256;
constexpr double kMaxLineSpacing = 100.0;
constexpr std::size_t kSizeMetricsKept = 8;

// 26.6 fixed point to whole pixels.
int64_t Ceil26(FT_Pos v) {
    return (static_cast<int64_t>(v) + 63) >> 6;
}
int64_t Round26(int64_t v) {
    return (v + 32) >> 6;
}

int ClampSize(int size) {
    return std::clamp(size, 1, kMaxSize);
}

int Saturate(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// What a code point does to a line.
enum class CharKind : uint8_t { kGlyph, kSpace, kNewline, kIgnored };

// The mandatory breaks of Unicode's line breaking: line feed, carriage return (with a line
// feed after it, one break), vertical tab, form feed, next line, line and paragraph separator.
CharKind KindOf(char32_t code) {
    if (code == U'\n' || code == U'\r' || code == U'\v' || code == U'\f' || code == 0x85 ||
        code == 0x2028 || code == 0x2029) {
        return CharKind::kNewline;
    }
    if (code == U' ' || code == U'\t') {
        return CharKind::kSpace;  // a tab is one space wide
    }
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
        return CharKind::kIgnored;  // other control codes have no glyph and take no room
    }
    return CharKind::kGlyph;
}

// A glyph of one face at one size.
struct GlyphKey {
    uint32_t glyph = 0;
    int16_t face = 0;
    uint16_t size = 0;
    bool operator==(const GlyphKey& o) const {
        return glyph == o.glyph && face == o.face && size == o.size;
    }
    uint64_t Hash() const {
        return (uint64_t{glyph} << 32) | (uint64_t{static_cast<uint16_t>(face)} << 16) | size;
    }
};

// A glyph at one size as the cache holds it. Missing and damaged glyphs are drawn as the
// outline of the box (left, -top) to (left + width, -top + height) from the pen.
struct CachedGlyph {
    GlyphKind kind = GlyphKind::kGlyph;
    int16_t face = -1;
    uint32_t glyph_index = 0;
    int32_t advance = 0;
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t row_bytes = 0;
    uint32_t offset = 0;          // of the bitmap in the arena, if in_arena
    bool in_arena = false;        // else no ink, or too big to keep: rendered when drawn
    const char* error = nullptr;  // why a damaged glyph could not be rendered
};

// A face of the chain: FreeType's, and HarfBuzz's font on it, which shapes with the advances
// FreeType gives for the same one-bit hinting the glyphs are drawn with.
struct Face {
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    std::shared_ptr<const std::vector<unsigned char>> bytes;  // what ft reads
    std::string file;
    int size = 0;     // the pixel size FreeType is set to, 0 for none yet
    int hb_size = 0;  // the size HarfBuzz's font was last brought up to date at
};

// A strike's size in pixels per em (or its height, where the font gives no em).
int64_t StrikePixels(const FT_Bitmap_Size& s) {
    return s.y_ppem != 0 ? Round26(s.y_ppem) : s.height;
}

// The strike drawn for a bitmap-only face at size: the largest not above it, else the
// smallest.
int StrikeFor(FT_Face face, int size) {
    int best = -1;
    int smallest = 0;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        const int64_t px = StrikePixels(face->available_sizes[i]);
        if (px <= size && (best < 0 || px > StrikePixels(face->available_sizes[best]))) {
            best = i;
        }
        if (px < StrikePixels(face->available_sizes[smallest])) {
            smallest = i;
        }
    }
    return best >= 0 ? best : smallest;
}

// Copies FreeType's bitmap into rows of row_bytes bytes, most significant bit first, ink set:
// one-bit bitmaps as they are, grey and colour ones (a strike may hold them) at half cover.
void ToOneBit(const FT_Bitmap& bitmap, uint8_t* out, std::size_t row_bytes) {
    std::memset(out, 0, row_bytes * bitmap.rows);
    // A negative pitch runs up from the end: the top row is the last in memory.
    const unsigned char* top =
        bitmap.buffer + (bitmap.pitch < 0 ? -static_cast<std::ptrdiff_t>(bitmap.pitch) *
                                                (static_cast<std::ptrdiff_t>(bitmap.rows) - 1)
                                          : 0);
    for (unsigned r = 0; r < bitmap.rows; ++r) {
        const unsigned char* src = top + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
        uint8_t* dst = out + r * row_bytes;
        switch (bitmap.pixel_mode) {
            case FT_PIXEL_MODE_MONO:
                std::memcpy(dst, src, row_bytes);
                break;
            case FT_PIXEL_MODE_GRAY:
            case FT_PIXEL_MODE_BGRA: {
                const unsigned step = bitmap.pixel_mode == FT_PIXEL_MODE_BGRA ? 4 : 1;
                const unsigned at = bitmap.pixel_mode == FT_PIXEL_MODE_BGRA ? 3 : 0;  // alpha
                const unsigned half = bitmap.pixel_mode == FT_PIXEL_MODE_BGRA
                                          ? 128
                                          : (static_cast<unsigned>(bitmap.num_grays) + 1) / 2;
                for (unsigned c = 0; c < bitmap.width; ++c) {
                    if (src[c * step + at] >= half) {
                        dst[c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
                    }
                }
                break;
            }
            default:
                break;  // packed grey levels: no strike of a font for this panel uses them
        }
    }
    // FreeType's one-bit rows may carry bits past the width; a row ends at its width.
    if (bitmap.width % 8 != 0 && row_bytes > 0) {
        const auto keep = static_cast<uint8_t>(0xFF << (8 - bitmap.width % 8));
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            out[r * row_bytes + row_bytes - 1] &= keep;
        }
    }
}

// Code points that have no look of their own: joiners, variation selectors, bidi marks and
// the like (Unicode's Default_Ignorable_Code_Point). They stay with the face of their
// neighbours, and shaping removes them once they have done their work.
bool IsDefaultIgnorable(char32_t c) {
    return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
           c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
           (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool IsMark(hb_unicode_funcs_t* unicode, char32_t c) {
    const hb_unicode_general_category_t g = hb_unicode_general_category(unicode, c);
    return g == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           g == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Where the paragraph that starts at text[begin] ends (at a mandatory break, or the text's
// end) and where the next starts. Read byte by byte: a break's bytes are never part of another
// code point's sequence, so this finds what decoding would.
struct ParagraphSpan {
    std::size_t end = 0;
    std::size_t next = 0;
};

ParagraphSpan NextParagraph(std::string_view text, std::size_t begin) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = begin; i < n; ++i) {
        const unsigned char b = bytes[i];
        if (b >= 0x20 && b != 0xC2 && b != 0xE2) {
            continue;
        }
        if (b == '\n' || b == '\v' || b == '\f') {
            return {i, i + 1};
        }
        if (b == '\r') {
            return {i, i + 1 < n && bytes[i + 1] == '\n' ? i + 2 : i + 1};
        }
        if (b == 0xC2 && i + 1 < n && bytes[i + 1] == 0x85) {
            return {i, i + 2};  // U+0085
        }
        if (b == 0xE2 && i + 2 < n && bytes[i + 1] == 0x80 &&
            (bytes[i + 2] == 0xA8 || bytes[i + 2] == 0xA9)) {
            return {i, i + 3};  // U+2028, U+2029
        }
    }
    return {n, n};
}

// A line of a paragraph: code points [begin, end) are drawn, `next` starts the next line.
struct LineSpan {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t next = 0;
    int64_t width = 0;  // 26.6, to the end of the last code point that is not a space
};

// A run's part on one line: its glyphs [first, first + count) in visual order.
struct Piece {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t begin = 0;  // its code points [begin, end), in text order
    uint32_t end = 0;
    bool placed = false;  // in display order yet
};

bool Lands(int64_t v) {
    constexpr int64_t kFar = int64_t{1} << 30;  // well outside any canvas, and inside int32
    return v > -kFar && v < kFar;
}

std::string EncodeUtf8(char32_t c) {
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

}  // namespace

// ---- The chain and its caches -----------------------------------------------------------------

struct Fonts::Impl {
    explicit Impl(const CacheLimits& limits)
        : glyphs(limits.glyphs),
          shaped(limits.shaped_texts, limits.shaped_code_points),
          arena(std::max<std::size_t>(limits.bytes, 1)) {
        if (FT_Init_FreeType(&library) != 0) {
            throw Error("cannot start FreeType");
        }
        buffer = hb_buffer_create();
        if (!hb_buffer_allocation_successful(buffer)) {
            hb_buffer_destroy(buffer);
            FT_Done_FreeType(library);
            throw Error("cannot start HarfBuzz");
        }
    }
    ~Impl() {
        hb_buffer_destroy(buffer);
        for (Face& f : faces) {
            hb_font_destroy(f.hb);
            FT_Done_Face(f.ft);
        }
        FT_Done_FreeType(library);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    FT_Library library = nullptr;
    hb_buffer_t* buffer = nullptr;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<Face> faces;
    BoundedTable<GlyphKey, CachedGlyph> glyphs;
    ShapedCache shaped;
    std::vector<uint8_t> arena;  // the cached glyphs' bitmaps, one after the other
    std::size_t arena_used = 0;
    struct SizeMetrics {
        int size = 0;
        Metrics metrics;
    };
    std::array<SizeMetrics, kSizeMetricsKept> metrics{};
    std::size_t metrics_next = 0;
    std::vector<uint8_t> scratch;  // a glyph too big to keep, as it is drawn
    CacheStats stats;

    // What shaping a paragraph needs, kept for the next.
    ShapedArrays work;
    std::vector<hb_codepoint_t> shape_codes;  // the code points as shaped: tabs as spaces
    std::vector<FriBidiBracketType> brackets;
    std::vector<FriBidiLevel> levels;
    std::vector<hb_script_t> scripts;
    std::vector<int16_t> code_faces;
    // What reordering a line needs.
    std::vector<FriBidiCharType> line_types;
    std::vector<FriBidiLevel> line_levels;
    std::vector<FriBidiStrIndex> line_map;
    std::vector<uint32_t> line_piece;  // the piece each code point of the line is in
    std::vector<Piece> pieces;
    std::vector<Piece> ordered;

    // Empties the glyph cache.
    void Forget() {
        glyphs.Clear();
        arena_used = 0;
        ++stats.flushes;
    }

    bool SetSize(Face& face, int size, const char** error) {
        if (face.size == size) {
            return true;
        }
        ++stats.freetype_calls;
        const FT_Error e = FT_IS_SCALABLE(face.ft)
                               ? FT_Set_Pixel_Sizes(face.ft, 0, static_cast<FT_UInt>(size))
                               : FT_Select_Size(face.ft, StrikeFor(face.ft, size));
        if (e != 0) {
            face.size = 0;
            *error = FreeTypeMessage(e);
            return false;
        }
        face.size = size;
        return true;
    }

    Metrics MetricsAt(int size) {
        for (const SizeMetrics& m : metrics) {
            if (m.size == size) {
                return m.metrics;
            }
        }
        Metrics m;
        const char* error = nullptr;
        if (!faces.empty() && SetSize(faces.front(), size, &error)) {
            const FT_Size_Metrics& fm = faces.front().ft->size->metrics;
            m.ascent = Saturate(Ceil26(fm.ascender));
            m.descent = Saturate(Ceil26(-fm.descender));
            m.line_height = Saturate(Round26(fm.height));
        }
        if (m.ascent + m.descent <= 0) {
            // No face, or one without vertical metrics: an em of four fifths above the line.
            m.ascent = (size * 4 + 4) / 5;
            m.descent = size - m.ascent;
        }
        m.line_height = std::max(m.line_height, m.ascent + m.descent);
        metrics[metrics_next] = {size, m};
        metrics_next = (metrics_next + 1) % metrics.size();
        return m;
    }

    // The outline box that stands for a glyph no face can draw.
    CachedGlyph BoxGlyph(GlyphKind kind, int size, const char* error) {
        const Metrics m = MetricsAt(size);
        CachedGlyph g;
        g.kind = kind;
        g.error = error;
        g.width = static_cast<uint32_t>(std::max(3, (size + 1) / 2));
        g.height = static_cast<uint32_t>(std::max(3, m.ascent * 3 / 4));
        g.left = 1;
        g.top = static_cast<int32_t>(g.height);
        g.advance = static_cast<int32_t>(g.width) + 2;
        return g;
    }

    // A glyph of a face at size, loaded and rendered; its bitmap stays in the face's slot.
    CachedGlyph Load(int face_index, uint32_t index, int size) {
        Face& face = faces[static_cast<std::size_t>(face_index)];
        const char* error = nullptr;
        if (!SetSize(face, size, &error)) {
            return BoxGlyph(GlyphKind::kDamaged, size, error);
        }
        ++stats.freetype_calls;
        const FT_Error e = FT_Load_Glyph(face.ft, index, kLoadFlags);
        if (e != 0) {
            return BoxGlyph(GlyphKind::kDamaged, size, FreeTypeMessage(e));
        }
        const FT_GlyphSlot slot = face.ft->glyph;
        CachedGlyph g;
        g.face = static_cast<int16_t>(face_index);
        g.glyph_index = index;
        g.advance = Saturate(Round26(slot->advance.x));
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        const bool known = slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO ||
                           slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ||
                           slot->bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
        if (known && slot->bitmap.buffer != nullptr) {
            g.width = slot->bitmap.width;
            g.height = slot->bitmap.rows;
            g.row_bytes = (g.width + 7) / 8;
        }
        return g;
    }

    CachedGlyph Glyph(int face, uint32_t index, int size) {
        const GlyphKey key{index, static_cast<int16_t>(face), static_cast<uint16_t>(size)};
        if (const CachedGlyph* hit = glyphs.Find(key)) {
            ++stats.hits;
            return *hit;
        }
        ++stats.misses;
        CachedGlyph g = Load(face, index, size);
        const std::size_t bytes = std::size_t{g.row_bytes} * g.height;
        const bool keep = g.kind == GlyphKind::kGlyph && bytes > 0 && bytes <= arena.size() / 4;
        if (glyphs.size() >= glyphs.limit() || (keep && arena_used + bytes > arena.size())) {
            Forget();
        }
        if (keep) {
            ToOneBit(faces[static_cast<std::size_t>(g.face)].ft->glyph->bitmap,
                     arena.data() + arena_used, g.row_bytes);
            g.offset = static_cast<uint32_t>(arena_used);
            g.in_arena = true;
            arena_used += bytes;
        }
        bool flushed = false;
        glyphs.Insert(key, flushed) = g;
        return g;
    }

    // The bitmap of a glyph with ink, from the arena or rendered afresh into the scratch.
    const uint8_t* Bitmap(const CachedGlyph& g, int size) {
        if (g.in_arena) {
            return arena.data() + g.offset;
        }
        Face& face = faces[static_cast<std::size_t>(g.face)];
        const char* error = nullptr;
        stats.freetype_calls += 1;
        if (!SetSize(face, size, &error) ||
            FT_Load_Glyph(face.ft, g.glyph_index, kLoadFlags) != 0 ||
            face.ft->glyph->bitmap.width != g.width || face.ft->glyph->bitmap.rows != g.height) {
            return nullptr;
        }
        scratch.resize(std::size_t{g.row_bytes} * g.height);
        ToOneBit(face.ft->glyph->bitmap, scratch.data(), g.row_bytes);
        return scratch.data();
    }

    // The glyph a shaped glyph is drawn with: the face's, or the box.
    CachedGlyph DrawnGlyph(const ShapedGlyph& g, int size) {
        if (g.kind == GlyphKind::kGlyph) {
            return Glyph(g.face, g.glyph, size);
        }
        if (g.kind == GlyphKind::kDamaged) {
            const CachedGlyph damaged = Glyph(g.face, g.glyph, size);
            if (damaged.kind == GlyphKind::kDamaged) {
                return damaged;
            }
        }
        return BoxGlyph(g.kind, size, nullptr);
    }

    bool HasGlyph(int face, char32_t c) {
        ++stats.freetype_calls;
        return FT_Get_Char_Index(faces[static_cast<std::size_t>(face)].ft, c) != 0;
    }

    // The first face with a glyph for c, or -1.
    int FaceFor(char32_t c) {
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (HasGlyph(static_cast<int>(i), c)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // The paragraph text (newlines as spaces if line), shaped at size: from the cache, or
    // shaped now and kept there. A line without newlines is the same as a box's paragraph.
    Paragraph Shaped(std::string_view text, int size, bool line) {
        line = line && NextParagraph(text, 0).end != text.size();
        Paragraph p;
        if (shaped.Find(text, size, line, p)) {
            return p;
        }
        Shape(text, size);
        return shaped.Keep(text, size, line, work);
    }

    void Shape(std::string_view text, int size);
    void Itemise(int size);
    void ShapeRun(const ShapedRun& run, int face, hb_script_t script, int size);

    LineSpan BreakLine(const Paragraph& p, uint32_t begin, int64_t max_width) const;

    // Puts the glyphs of the paragraph's code points [begin, end) on one line from pen x0,
    // in visual order; `offset` is the paragraph's in the text.
    void PlaceLine(const Paragraph& p, uint32_t begin, uint32_t end, std::size_t offset, int size,
                   int64_t x0, int64_t baseline, int line, const uint16_t* color, GlyphSink* sink,
                   Layout& out);

    void DrawGlyph(const CachedGlyph& g, int size, int64_t x, int64_t y, uint16_t color);

    Layout LayOut(std::string_view text, const Box& box, const Style& style, GlyphSink* sink,
                  bool draw);
    int64_t LineWidth(std::string_view text, int size);
};

// The code points of the paragraph, their bidi levels, runs of one level, script and face,
// and each run shaped.
void Fonts::Impl::Shape(std::string_view text, int size) {
    work.Clear();
    shape_codes.clear();
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        const char32_t code = DecodeUtf8(text, pos);
        CharKind kind = KindOf(code);
        if (kind == CharKind::kIgnored) {
            continue;
        }
        if (kind == CharKind::kNewline) {
            kind = CharKind::kSpace;  // only a line's text holds them: they are spaces there
        }
        ShapedCode c;
        c.code = code;
        c.offset = static_cast<uint32_t>(at);
        c.flags = kind == CharKind::kSpace ? ShapedCode::kSpace : 0;
        work.codes.push_back(c);
        shape_codes.push_back(kind == CharKind::kSpace ? U' ' : code);
    }
    const std::size_t n = work.codes.size();
    if (n == 0) {
        return;
    }
    // The levels of the Unicode bidirectional algorithm, for the paragraph as a whole; a text
    // with nothing right to left in it is all at level 0.
    static_assert(sizeof(hb_codepoint_t) == sizeof(FriBidiChar), "one array serves both");
    const auto* chars = reinterpret_cast<const FriBidiChar*>(shape_codes.data());
    const auto len = static_cast<FriBidiStrIndex>(n);
    work.types.resize(n);
    levels.assign(n, 0);
    fribidi_get_bidi_types(chars, len, work.types.data());
    const bool any_rtl = std::any_of(work.types.begin(), work.types.end(), [](FriBidiCharType t) {
        return FRIBIDI_IS_RTL(t) || t == FRIBIDI_TYPE_AN || FRIBIDI_IS_EXPLICIT(t) ||
               FRIBIDI_IS_ISOLATE(t);
    });
    if (any_rtl) {
        brackets.resize(n);
        fribidi_get_bracket_types(chars, len, work.types.data(), brackets.data());
        FriBidiParType base = FRIBIDI_PAR_ON;  // from the first strong letter
        if (fribidi_get_par_embedding_levels_ex(work.types.data(), brackets.data(), len, &base,
                                                levels.data()) == 0) {
            levels.assign(n, 0);  // out of memory: left to right
            base = FRIBIDI_PAR_LTR;
        }
        work.base = base;
    }
    for (std::size_t i = 0; i < n; ++i) {
        work.codes[i].level = levels[i];
        work.reorder = work.reorder || levels[i] != 0;
    }
    Itemise(size);
}

// Splits the paragraph into runs: a code point comes from the first face that has it (a mark
// or a joiner from its base's face, where that has it), and its script is its own, or for
// punctuation, spaces and digits the one before (or, at the start, the first after).
void Fonts::Impl::Itemise(int size) {
    const std::size_t n = work.codes.size();
    scripts.resize(n);
    code_faces.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = shape_codes[i];
        hb_script_t script = hb_unicode_script(unicode, c);
        if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
            script == HB_SCRIPT_UNKNOWN) {
            script = i > 0 ? scripts[i - 1] : HB_SCRIPT_INVALID;
        }
        scripts[i] = script;
        int face = -1;
        const int before = i > 0 ? code_faces[i - 1] : -1;
        if (IsDefaultIgnorable(c) && !faces.empty()) {
            face = before >= 0 ? before : -2;  // -2: the face of what follows
        } else if (before >= 0 && IsMark(unicode, c) && HasGlyph(before, c)) {
            face = before;
        } else {
            face = FaceFor(c);
        }
        code_faces[i] = static_cast<int16_t>(face);
    }
    // What took its script or face from what follows.
    hb_script_t next_script = HB_SCRIPT_INVALID;
    int next_face = faces.empty() ? -1 : 0;
    for (std::size_t i = n; i-- > 0;) {
        if (scripts[i] == HB_SCRIPT_INVALID) {
            scripts[i] = next_script;
        } else {
            next_script = scripts[i];
        }
        if (code_faces[i] == -2) {
            code_faces[i] = static_cast<int16_t>(next_face);
        } else if (code_faces[i] >= 0) {
            next_face = code_faces[i];
        }
    }
    uint32_t begin = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        if (i < n && work.codes[i].level == work.codes[begin].level &&
            scripts[i] == scripts[begin] && code_faces[i] == code_faces[begin]) {
            continue;
        }
        ShapedRun run;
        run.begin = begin;
        run.end = i;
        run.level = work.codes[begin].level;
        run.first_glyph = static_cast<uint32_t>(work.glyphs.size());
        ShapeRun(run, code_faces[begin], scripts[begin], size);
        run.glyphs = static_cast<uint32_t>(work.glyphs.size()) - run.first_glyph;
        work.runs.push_back(run);
        begin = i;
    }
}

void Fonts::Impl::ShapeRun(const ShapedRun& run, int face_index, hb_script_t script, int size) {
    const CachedGlyph box = BoxGlyph(GlyphKind::kMissing, size, nullptr);
    const int32_t box_advance = box.advance * 64;
    const auto add = [&](ShapedGlyph g) {
        work.glyphs.push_back(g);
        ShapedCode& c = work.codes[g.code];
        c.advance += g.x_advance;
        c.flags |= ShapedCode::kClusterStart;
    };
    if (face_index < 0) {
        for (uint32_t i = run.begin; i < run.end; ++i) {
            ShapedGlyph g;
            g.glyph = shape_codes[i];
            g.code = i;
            g.x_advance = box_advance;
            g.kind = GlyphKind::kMissing;
            add(g);
        }
        return;
    }
    Face& face = faces[static_cast<std::size_t>(face_index)];
    const char* error = nullptr;
    if (!SetSize(face, size, &error)) {
        // The face cannot be set to this size: each code point is a damaged glyph's box.
        for (uint32_t i = run.begin; i < run.end; ++i) {
            ShapedGlyph g;
            g.code = i;
            g.x_advance = box_advance;
            g.face = static_cast<int16_t>(face_index);
            g.kind = GlyphKind::kDamaged;
            add(g);
        }
        return;
    }
    if (face.hb_size != size) {
        hb_ft_font_changed(face.hb);  // the scale and advances of the size FreeType is set to
        face.hb_size = size;
    }
    hb_buffer_clear_contents(buffer);
    const auto length = static_cast<int>(work.codes.size());
    hb_buffer_add_codepoints(buffer, shape_codes.data(), length, static_cast<unsigned>(run.begin),
                             static_cast<int>(run.end - run.begin));
    hb_buffer_set_direction(buffer, run.level % 2 != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, script);
    unsigned flags = HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES;
    if (run.begin == 0) {
        flags |= HB_BUFFER_FLAG_BOT;
    }
    if (run.end == static_cast<uint32_t>(length)) {
        flags |= HB_BUFFER_FLAG_EOT;
    }
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
    hb_shape(face.hb, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph g;
        g.glyph = info[i].codepoint;
        g.code = std::clamp<uint32_t>(info[i].cluster, run.begin, run.end - 1);
        g.x_advance = pos[i].x_advance;
        g.x_offset = pos[i].x_offset;
        g.y_offset = pos[i].y_offset;
        g.face = static_cast<int16_t>(face_index);
        if (g.glyph == 0) {
            g.kind = GlyphKind::kMissing;  // the face's .notdef: drawn as the box
        } else if (Glyph(face_index, g.glyph, size).kind == GlyphKind::kDamaged) {
            g.kind = GlyphKind::kDamaged;
        }
        if (g.kind != GlyphKind::kGlyph) {
            g.x_advance = box_advance;
            g.x_offset = 0;
            g.y_offset = 0;
        }
        add(g);
    }
}

LineSpan Fonts::Impl::BreakLine(const Paragraph& p, uint32_t begin, int64_t max_width) const {
    LineSpan line{begin, begin, p.code_count, 0};
    int64_t width = 0;
    bool has_content = false;
    bool in_spaces = false;
    // The last run of spaces after content: the line may end where it starts.
    bool can_break = false;
    uint32_t break_end = 0;
    int64_t break_width = 0;
    for (uint32_t i = begin; i < p.code_count; ++i) {
        const ShapedCode& c = p.codes[i];
        if ((c.flags & ShapedCode::kSpace) != 0) {
            if (has_content && !in_spaces) {
                can_break = true;
                break_end = i;
                break_width = width;
            }
            in_spaces = true;
            width += c.advance;
            continue;
        }
        const int64_t trial = width + c.advance;
        // A line breaks only between clusters: a letter and its marks, a ligature, a
        // conjunct stay together.
        if (has_content && (c.flags & ShapedCode::kClusterStart) != 0 &&
            Round26(trial) > max_width) {
            if (can_break) {
                line.end = break_end;
                line.width = break_width;
                uint32_t next = break_end;
                while (next < p.code_count && (p.codes[next].flags & ShapedCode::kSpace) != 0) {
                    ++next;
                }
                line.next = next;
            } else {
                line.next = i;  // a word wider than the box breaks before this cluster
            }
            return line;
        }
        width = trial;
        has_content = true;
        in_spaces = false;
        line.end = i + 1;
        line.width = width;
    }
    line.next = p.code_count;
    return line;
}

void Fonts::Impl::DrawGlyph(const CachedGlyph& g, int size, int64_t x, int64_t y, uint16_t color) {
    const int64_t left = x + g.left;
    const int64_t top = y - g.top;
    if (!Lands(left) || !Lands(top)) {
        return;
    }
    const auto x0 = static_cast<int32_t>(left);
    const auto y0 = static_cast<int32_t>(top);
    const auto x1 = static_cast<int32_t>(left + g.width);
    const auto y1 = static_cast<int32_t>(top + g.height);
    if (g.kind != GlyphKind::kGlyph) {
        epd_gui_internal::FillRect(x0, y0, x1, y0 + 1, color);
        epd_gui_internal::FillRect(x0, y1 - 1, x1, y1, color);
        epd_gui_internal::FillRect(x0, y0, x0 + 1, y1, color);
        epd_gui_internal::FillRect(x1 - 1, y0, x1, y1, color);
        return;
    }
    if (g.width == 0 || g.height == 0) {
        return;
    }
    if (const uint8_t* bits = Bitmap(g, size)) {
        epd_gui_internal::DrawBits(x0, y0, bits, g.width, g.height, g.row_bytes, color,
                                   BG_TRANSPARENT);
    }
}

void Fonts::Impl::PlaceLine(const Paragraph& p, uint32_t begin, uint32_t end, std::size_t offset,
                            int size, int64_t x0, int64_t baseline, int line, const uint16_t* color,
                            GlyphSink* sink, Layout& out) {
    if (begin >= end) {
        return;
    }
    // Each run's part of the line, in text order.
    pieces.clear();
    // Runs are in text order: the first that reaches into the line, and on.
    const ShapedRun* first_run = std::partition_point(
        p.runs, p.runs + p.run_count, [&](const ShapedRun& run) { return run.end <= begin; });
    for (const ShapedRun* r = first_run; r < p.runs + p.run_count && r->begin < end; ++r) {
        const ShapedRun& run = *r;
        Piece piece;
        piece.begin = std::max(run.begin, begin);
        piece.end = std::min(run.end, end);
        const uint32_t piece_end = piece.end;
        const ShapedGlyph* g = p.glyphs + run.first_glyph;
        uint32_t first = 0;
        uint32_t last = run.glyphs;
        if (run.begin < piece.begin || run.end > piece_end) {
            // A run the line cuts: its glyphs on the line are those of its code points there,
            // one block (clusters rise, or fall right to left, along the run).
            while (first < last && (g[first].code < piece.begin || g[first].code >= piece_end)) {
                ++first;
            }
            uint32_t stop = first;
            while (stop < last && g[stop].code >= piece.begin && g[stop].code < piece_end) {
                ++stop;
            }
            last = stop;
        }
        piece.first = run.first_glyph + first;
        piece.count = last - first;
        pieces.push_back(piece);
    }
    // Right to left, and numbers in it: FriBidi's reordering of the line (its trailing spaces
    // at the paragraph's level, the runs of each level turned round) puts the runs in place.
    if (p.reorder) {
        const uint32_t n = end - begin;
        line_types.assign(p.types + begin, p.types + end);
        line_levels.resize(n);
        line_map.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            line_levels[i] = p.codes[begin + i].level;
            line_map[i] = static_cast<FriBidiStrIndex>(i);
        }
        if (fribidi_reorder_line(0, line_types.data(), static_cast<FriBidiStrIndex>(n), 0, p.base,
                                 line_levels.data(), nullptr, line_map.data()) != 0) {
            // The runs in the order their code points come in display order.
            line_piece.resize(n);
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                for (uint32_t c = pieces[k].begin; c < pieces[k].end; ++c) {
                    line_piece[c - begin] = static_cast<uint32_t>(k);
                }
            }
            ordered.clear();
            for (uint32_t v = 0; v < n; ++v) {
                Piece& piece = pieces[line_piece[static_cast<std::size_t>(line_map[v])]];
                if (!piece.placed) {
                    piece.placed = true;
                    ordered.push_back(piece);
                }
            }
            pieces.swap(ordered);
        }
    }
    int64_t pen = 0;  // 26.6 from x0
    for (const Piece& piece : pieces) {
        for (uint32_t k = 0; k < piece.count; ++k) {
            const ShapedGlyph& s = p.glyphs[piece.first + k];
            const CachedGlyph g = DrawnGlyph(s, size);
            const int64_t x = x0 + Round26(pen + s.x_offset);
            const int64_t y = baseline - Round26(s.y_offset);
            if (g.kind == GlyphKind::kMissing) {
                ++out.missing;
            } else if (g.kind == GlyphKind::kDamaged) {
                ++out.damaged;
                if (out.error == nullptr) {
                    out.error = g.error;
                }
            }
            if (sink != nullptr) {
                const ShapedCode& c = p.codes[s.code];
                PlacedGlyph placed;
                placed.code = c.code;
                placed.offset = offset + c.offset;
                placed.line = line;
                placed.face = g.kind == GlyphKind::kGlyph ? g.face : -1;
                placed.glyph_index = g.kind == GlyphKind::kGlyph ? g.glyph_index : 0;
                placed.x = Saturate(x);
                placed.y = Saturate(y);
                placed.baseline = Saturate(baseline);
                placed.advance = Saturate(Round26(pen + s.x_advance) - Round26(pen));
                placed.rtl = p.codes[s.code].level % 2 != 0;
                sink->Place(placed);
            }
            if (color != nullptr) {
                DrawGlyph(g, size, x, y, *color);
            }
            pen += s.x_advance;
        }
    }
}

Layout Fonts::Impl::LayOut(std::string_view text, const Box& box, const Style& style,
                           GlyphSink* sink, bool draw) {
    const int size = ClampSize(style.size);
    const Metrics m = MetricsAt(size);
    const double spacing =
        style.line_spacing >= 0 ? std::min(style.line_spacing, kMaxLineSpacing) : 1.0;
    const int64_t advance =
        std::max<int64_t>(1, std::llround(static_cast<double>(m.line_height) * spacing));
    const int64_t bottom = int64_t{box.y} + box.height;
    Layout out;
    out.fitted = true;
    int64_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const ParagraphSpan span = NextParagraph(text, pos);
        const Paragraph p = Shaped(text.substr(pos, span.end - pos), size, false);
        uint32_t at = 0;
        do {
            const int64_t baseline = box.y + m.ascent + out.lines * advance;
            if (baseline + m.descent > bottom) {
                out.fitted = false;
                out.width = Saturate(width);
                return out;
            }
            const LineSpan line = BreakLine(p, at, box.width);
            const int64_t line_width = Round26(line.width);
            int64_t x0 = box.x;
            if (style.align == Align::kCentre) {
                x0 += (box.width - line_width) / 2;
            } else if (style.align == Align::kRight) {
                x0 += box.width - line_width;
            }
            if (draw && style.background != BG_TRANSPARENT && line_width > 0 && Lands(x0) &&
                Lands(x0 + line_width) && Lands(baseline)) {
                epd_gui_internal::FillRect(
                    static_cast<int32_t>(x0), static_cast<int32_t>(baseline - m.ascent),
                    static_cast<int32_t>(x0 + line_width),
                    static_cast<int32_t>(baseline + m.descent), style.background);
            }
            PlaceLine(p, line.begin, line.end, pos, size, x0, baseline, out.lines,
                      draw ? &style.color : nullptr, sink, out);
            width = std::max(width, line_width);
            if (line_width > box.width) {
                out.fitted = false;
            }
            out.height = Saturate(baseline + m.descent - box.y);
            ++out.lines;
            at = line.next;
            out.placed = at < p.code_count ? pos + p.codes[at].offset : span.next;
        } while (at < p.code_count);
        pos = span.next;
    }
    out.width = Saturate(width);
    return out;
}

// The width of a text on one line, newlines as spaces, 26.6.
int64_t Fonts::Impl::LineWidth(std::string_view text, int size) {
    const Paragraph p = Shaped(text, size, true);
    int64_t width = 0;
    for (uint32_t i = 0; i < p.code_count; ++i) {
        width += p.codes[i].advance;
    }
    return width;
}

// ---- The public face ------------------------------------------------------------------------

Box Box::Canvas(int margin) {
    return {margin, margin, Image.view_width - 2 * margin, Image.view_height - 2 * margin};
}

Fonts::Fonts(const CacheLimits& limits) : impl_(std::make_unique<Impl>(limits)) {}

Fonts::~Fonts() = default;
Fonts::Fonts(Fonts&&) noexcept = default;
Fonts& Fonts::operator=(Fonts&&) noexcept = default;

void Fonts::Add(const std::string& name_or_path) {
    if (impl_->faces.size() >= kMaxFaces) {
        throw Error("cannot add font " + name_or_path + ": a chain holds at most " +
                    std::to_string(kMaxFaces) + " faces");
    }
    const OpenedFace opened = OpenFace(impl_->library, name_or_path);
    Face face;
    face.ft = opened.face;
    face.bytes = opened.bytes;
    face.file = opened.file;
    face.hb = hb_ft_font_create_referenced(opened.face);
    hb_ft_font_set_load_flags(face.hb, kShapeFlags);
    impl_->faces.push_back(face);
    // A code point may now come from the new face, and the first face sets the metrics.
    impl_->glyphs.Clear();
    impl_->arena_used = 0;
    impl_->shaped.Clear();
    impl_->metrics = {};
}

int Fonts::size() const {
    return static_cast<int>(impl_->faces.size());
}

std::string Fonts::Describe(int face) const {
    if (face < 0 || face >= size()) {
        return "no face";
    }
    const Face& f = impl_->faces[static_cast<std::size_t>(face)];
    std::string name = f.ft->family_name != nullptr ? f.ft->family_name : "unnamed";
    if (f.ft->style_name != nullptr) {
        name += std::string(" ") + f.ft->style_name;
    }
    return name + " (" + f.file + ")";
}

Metrics Fonts::MetricsAt(int size) {
    return impl_->MetricsAt(ClampSize(size));
}

int Fonts::Advance(char32_t code, int size) {
    if (KindOf(code) == CharKind::kIgnored) {
        return 0;
    }
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = kReplacement;  // no UTF-8 for it: drawn as ill-formed text is
    }
    return Saturate(Round26(impl_->LineWidth(EncodeUtf8(code), ClampSize(size))));
}

int Fonts::Measure(std::string_view text, int size) {
    return Saturate(Round26(impl_->LineWidth(text, ClampSize(size))));
}

int Fonts::DrawAt(int x, int baseline, std::string_view text, const Style& style) {
    const int size = ClampSize(style.size);
    const int width = Measure(text, size);
    if (style.background != BG_TRANSPARENT && width > 0) {
        const Metrics m = impl_->MetricsAt(size);
        epd_gui_internal::FillRect(x, Saturate(int64_t{baseline} - m.ascent),
                                   Saturate(int64_t{x} + width),
                                   Saturate(int64_t{baseline} + m.descent), style.background);
    }
    const Paragraph p = impl_->Shaped(text, size, true);
    Layout unused;
    impl_->PlaceLine(p, 0, p.code_count, 0, size, x, baseline, 0, &style.color, nullptr, unused);
    return width;
}

Layout Fonts::Lay(std::string_view text, const Box& box, const Style& style, GlyphSink* sink) {
    return impl_->LayOut(text, box, style, sink, false);
}

Layout Fonts::Draw(std::string_view text, const Box& box, const Style& style) {
    return impl_->LayOut(text, box, style, nullptr, true);
}

int Fonts::LargestFit(std::string_view text, const Box& box, const Style& style, int min_size,
                      int max_size) {
    int lo = ClampSize(min_size);
    int hi = ClampSize(max_size);
    Style trial = style;
    const auto fits = [&](int size) {
        trial.size = size;
        return impl_->LayOut(text, box, trial, nullptr, false).fitted;
    };
    if (lo > hi || !fits(lo)) {
        return 0;
    }
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

const CacheStats& Fonts::stats() const {
    return impl_->stats;
}

}  // namespace epd_text
