// The text layer: a chain of FreeType faces, the bounded glyph cache in front of them, line
// breaking and alignment, and glyphs put on the planes through the drawing library's door.
#include "epd_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "bounded_table.h"
#include "epd_gui_internal.h"
#include "font_source.h"

namespace epd_text {

namespace {

// Hinted for one-bit output and rendered in one bit; a strike's bitmap where the face has one
// at the size set.
constexpr FT_Int32 kLoadFlags = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;

constexpr int kMaxFaces = 256;
constexpr double kMaxLineSpacing = 100.0;
constexpr std::size_t kSizeMetricsKept = 8;

// 26.6 fixed point to whole pixels.
int64_t Ceil26(FT_Pos v) {
    return (static_cast<int64_t>(v) + 63) >> 6;
}
int64_t Round26(FT_Pos v) {
    return (static_cast<int64_t>(v) + 32) >> 6;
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

struct GlyphKey {
    char32_t code = 0;
    uint16_t size = 0;
    bool operator==(const GlyphKey& o) const { return code == o.code && size == o.size; }
    uint64_t Hash() const { return (uint64_t{code} << 16) | size; }
};

enum class GlyphKind : uint8_t { kGlyph, kMissing, kDamaged };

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

struct PairKey {
    uint16_t size = 0;
    int16_t face = 0;
    uint32_t left = 0;
    uint32_t right = 0;
    bool operator==(const PairKey& o) const {
        return size == o.size && face == o.face && left == o.left && right == o.right;
    }
    uint64_t Hash() const {
        return MixBits((uint64_t{left} << 32) | right) ^
               ((uint64_t{size} << 16) | static_cast<uint16_t>(face));
    }
};

struct Face {
    FT_Face ft = nullptr;
    std::string file;
    bool kerning = false;
    int size = 0;  // the pixel size FreeType is set to, 0 for none yet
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

// One pen along a line: where the next glyph starts, and the glyph before it for kerning.
struct Pen {
    int64_t x = 0;
    bool has_prev = false;
    CachedGlyph prev;
};

// A line of a box: text[begin, end) is drawn, text[next] starts the next line.
struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    int64_t width = 0;  // the pen after the last glyph that is not a space
};

bool Lands(int64_t v) {
    constexpr int64_t kFar = int64_t{1} << 30;  // well outside any canvas, and inside int32
    return v > -kFar && v < kFar;
}

}  // namespace

// ---- The chain and its cache ------------------------------------------------------------------

struct Fonts::Impl {
    explicit Impl(const CacheLimits& limits)
        : glyphs(limits.glyphs),
          pairs(limits.kerning_pairs),
          arena(std::max<std::size_t>(limits.bytes, 1)) {
        if (FT_Init_FreeType(&library) != 0) {
            throw Error("cannot start FreeType");
        }
    }
    ~Impl() {
        for (Face& f : faces) {
            FT_Done_Face(f.ft);
        }
        FT_Done_FreeType(library);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    FT_Library library = nullptr;
    std::vector<Face> faces;
    BoundedTable<GlyphKey, CachedGlyph> glyphs;
    BoundedTable<PairKey, int32_t> pairs;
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

    // Empties the glyph cache (not the kerning pairs, whose faces stay where they are).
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

    // The glyph of code at size from the first face that has it, loaded and rendered; its
    // bitmap stays in the face's slot.
    CachedGlyph Load(char32_t code, int size) {
        for (std::size_t i = 0; i < faces.size(); ++i) {
            Face& face = faces[i];
            ++stats.freetype_calls;
            const FT_UInt index = FT_Get_Char_Index(face.ft, code);
            if (index == 0) {
                continue;
            }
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
            g.face = static_cast<int16_t>(i);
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
        return BoxGlyph(GlyphKind::kMissing, size, nullptr);
    }

    CachedGlyph Glyph(char32_t code, int size) {
        const GlyphKey key{code, static_cast<uint16_t>(size)};
        if (const CachedGlyph* hit = glyphs.Find(key)) {
            ++stats.hits;
            return *hit;
        }
        ++stats.misses;
        CachedGlyph g = Load(code, size);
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

    int32_t Kerning(const CachedGlyph& left, const CachedGlyph& right, int size) {
        if (left.face < 0 || left.face != right.face ||
            !faces[static_cast<std::size_t>(left.face)].kerning) {
            return 0;
        }
        const PairKey key{static_cast<uint16_t>(size), left.face, left.glyph_index,
                          right.glyph_index};
        if (const int32_t* hit = pairs.Find(key)) {
            return *hit;
        }
        Face& face = faces[static_cast<std::size_t>(left.face)];
        const char* error = nullptr;
        FT_Vector kern{0, 0};
        int32_t value = 0;
        if (SetSize(face, size, &error)) {
            ++stats.freetype_calls;
            if (FT_Get_Kerning(face.ft, left.glyph_index, right.glyph_index, FT_KERNING_DEFAULT,
                               &kern) == 0) {
                value = Saturate(Round26(kern.x));
            }
        }
        bool flushed = false;
        pairs.Insert(key, flushed) = value;
        return value;
    }

    // Moves the pen over g, kerned against the glyph before; returns where g starts.
    int64_t Advance(Pen& pen, const CachedGlyph& g, int size) {
        if (pen.has_prev) {
            pen.x += Kerning(pen.prev, g, size);
        }
        const int64_t at = pen.x;
        pen.x += g.advance;
        pen.prev = g;
        pen.has_prev = true;
        return at;
    }

    // The glyph drawn for a code point of the given kind.
    CachedGlyph GlyphOf(char32_t code, CharKind kind, int size) {
        return Glyph(kind == CharKind::kGlyph ? code : U' ', size);
    }

    // Where the line that starts at text[begin] ends in a box max_width wide.
    LineSpan BreakLine(std::string_view text, std::size_t begin, int size, int64_t max_width);

    // Puts the glyphs of text[begin, end) on one line from pen x0, newlines as spaces.
    void PlaceRun(std::string_view text, std::size_t begin, std::size_t end, int size, int64_t x0,
                  int64_t baseline, int line, const uint16_t* color, GlyphSink* sink, Layout& out);

    void DrawGlyph(const CachedGlyph& g, int size, int64_t x, int64_t baseline, uint16_t color);

    Layout LayOut(std::string_view text, const Box& box, const Style& style, GlyphSink* sink,
                  bool draw);
};

LineSpan Fonts::Impl::BreakLine(std::string_view text, std::size_t begin, int size,
                                int64_t max_width) {
    LineSpan line{begin, begin, text.size(), 0};
    Pen pen;
    bool has_content = false;
    bool in_spaces = false;
    // The last run of spaces after content: the line may end where it starts.
    bool can_break = false;
    std::size_t break_end = 0;
    int64_t break_width = 0;
    std::size_t pos = begin;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t code = DecodeUtf8(text, pos);
        const CharKind kind = KindOf(code);
        if (kind == CharKind::kNewline) {
            if (code == U'\r' && pos < text.size() && text[pos] == '\n') {
                ++pos;
            }
            line.next = pos;
            return line;
        }
        if (kind == CharKind::kIgnored) {
            continue;
        }
        const CachedGlyph g = GlyphOf(code, kind, size);
        if (kind == CharKind::kSpace) {
            if (has_content && !in_spaces) {
                can_break = true;
                break_end = at;
                break_width = line.width;
            }
            in_spaces = true;
            Advance(pen, g, size);
            continue;
        }
        Pen trial = pen;
        Advance(trial, g, size);
        if (has_content && trial.x > max_width) {
            if (can_break) {
                line.end = break_end;
                line.width = break_width;
                pos = break_end;
                while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
                    ++pos;
                }
                line.next = pos;
            } else {
                line.next = at;  // a word wider than the box breaks before this glyph
            }
            return line;
        }
        pen = trial;
        has_content = true;
        in_spaces = false;
        line.end = pos;
        line.width = pen.x;
    }
    line.next = text.size();
    return line;
}

void Fonts::Impl::DrawGlyph(const CachedGlyph& g, int size, int64_t x, int64_t baseline,
                            uint16_t color) {
    const int64_t left = x + g.left;
    const int64_t top = baseline - g.top;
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

void Fonts::Impl::PlaceRun(std::string_view text, std::size_t begin, std::size_t end, int size,
                           int64_t x0, int64_t baseline, int line, const uint16_t* color,
                           GlyphSink* sink, Layout& out) {
    Pen pen;
    std::size_t pos = begin;
    while (pos < end) {
        const std::size_t at = pos;
        const char32_t code = DecodeUtf8(text, pos);
        CharKind kind = KindOf(code);
        if (kind == CharKind::kIgnored) {
            continue;
        }
        if (kind == CharKind::kNewline) {
            kind = CharKind::kSpace;
        }
        const CachedGlyph g = GlyphOf(code, kind, size);
        const int64_t x = x0 + Advance(pen, g, size);
        if (g.kind == GlyphKind::kMissing) {
            ++out.missing;
        } else if (g.kind == GlyphKind::kDamaged) {
            ++out.damaged;
            if (out.error == nullptr) {
                out.error = g.error;
            }
        }
        if (sink != nullptr) {
            PlacedGlyph placed;
            placed.code = code;
            placed.offset = at;
            placed.line = line;
            placed.face = g.kind == GlyphKind::kGlyph ? g.face : -1;
            placed.glyph_index = g.glyph_index;
            placed.x = Saturate(x);
            placed.baseline = Saturate(baseline);
            placed.advance = g.advance;
            sink->Place(placed);
        }
        if (color != nullptr) {
            DrawGlyph(g, size, x, baseline, *color);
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
    std::size_t pos = 0;
    int64_t width = 0;
    while (pos < text.size()) {
        const int64_t baseline = box.y + m.ascent + out.lines * advance;
        if (baseline + m.descent > bottom) {
            out.fitted = false;
            break;
        }
        const LineSpan line = BreakLine(text, pos, size, box.width);
        int64_t x0 = box.x;
        if (style.align == Align::kCentre) {
            x0 += (box.width - line.width) / 2;
        } else if (style.align == Align::kRight) {
            x0 += box.width - line.width;
        }
        if (draw && style.background != BG_TRANSPARENT && line.width > 0 && Lands(x0) &&
            Lands(x0 + line.width) && Lands(baseline)) {
            epd_gui_internal::FillRect(
                static_cast<int32_t>(x0), static_cast<int32_t>(baseline - m.ascent),
                static_cast<int32_t>(x0 + line.width), static_cast<int32_t>(baseline + m.descent),
                style.background);
        }
        PlaceRun(text, line.begin, line.end, size, x0, baseline, out.lines,
                 draw ? &style.color : nullptr, sink, out);
        width = std::max(width, line.width);
        if (line.width > box.width) {
            out.fitted = false;
        }
        out.height = Saturate(baseline + m.descent - box.y);
        ++out.lines;
        pos = line.next;
        out.placed = pos;
    }
    out.width = Saturate(width);
    return out;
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
    face.file = opened.file;
    face.kerning = FT_HAS_KERNING(opened.face);
    impl_->faces.push_back(face);
    // A code point may now come from the new face, and the first face sets the metrics.
    impl_->glyphs.Clear();
    impl_->arena_used = 0;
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
    const CharKind kind = KindOf(code);
    if (kind == CharKind::kIgnored) {
        return 0;
    }
    return impl_->GlyphOf(code, kind, ClampSize(size)).advance;
}

int Fonts::Measure(std::string_view text, int size) {
    Pen pen;
    const int s = ClampSize(size);
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t code = DecodeUtf8(text, pos);
        const CharKind kind = KindOf(code);
        if (kind != CharKind::kIgnored) {
            impl_->Advance(pen, impl_->GlyphOf(code, kind, s), s);
        }
    }
    return Saturate(pen.x);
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
    Layout unused;
    impl_->PlaceRun(text, 0, text.size(), size, x, baseline, 0, &style.color, nullptr, unused);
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
