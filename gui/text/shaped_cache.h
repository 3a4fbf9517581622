// The text layer's shaped paragraphs and the bounded cache of them: what HarfBuzz and FriBidi
// made of a paragraph at one size, kept by its bytes, so that a text drawn before is laid out
// again without shaping it and without allocating.
#pragma once

#include <fribidi.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "bounded_table.h"

namespace epd_text {

// A code point of a paragraph, in text order, as the line breaking and reordering need it.
struct ShapedCode {
    enum : uint8_t { kSpace = 1, kClusterStart = 2 };
    char32_t code = 0;       // as written (a tab is shaped as a space, but told as a tab)
    uint32_t offset = 0;     // of its first byte, from the paragraph's start
    int32_t advance = 0;     // 26.6: the advances of the glyphs of the cluster it starts, or 0
    FriBidiLevel level = 0;  // its embedding level: odd is right to left
    uint8_t flags = 0;
};

enum class GlyphKind : uint8_t { kGlyph, kMissing, kDamaged };

// A glyph as shaping placed it, 26.6 pixels, y up.
struct ShapedGlyph {
    uint32_t glyph = 0;  // the face's glyph index (for a box, the code point)
    uint32_t code = 0;   // index of its cluster's first code point in the paragraph
    int32_t x_advance = 0;
    int32_t x_offset = 0;
    int32_t y_offset = 0;
    int16_t face = -1;  // -1 for a box: no face has the code point
    GlyphKind kind = GlyphKind::kGlyph;
};

// Code points of one level, script and face, and their glyphs in visual order (for a run
// right to left, from its last code point to its first).
struct ShapedRun {
    uint32_t begin = 0;  // code points [begin, end)
    uint32_t end = 0;
    uint32_t first_glyph = 0;
    uint32_t glyphs = 0;
    FriBidiLevel level = 0;
};

// A shaped paragraph: pointers into the cache or into the shaper's scratch, valid until the
// next paragraph is shaped.
struct Paragraph {
    const ShapedCode* codes = nullptr;
    const FriBidiCharType* types = nullptr;  // each code point's bidi type
    const ShapedGlyph* glyphs = nullptr;
    const ShapedRun* runs = nullptr;
    uint32_t code_count = 0;
    uint32_t glyph_count = 0;
    uint32_t run_count = 0;
    FriBidiParType base = FRIBIDI_PAR_LTR;
    bool reorder = false;  // some code point is not at level 0
};

// What one shaping leaves: arrays that grow as a paragraph needs and keep their room.
struct ShapedArrays {
    std::vector<ShapedCode> codes;
    std::vector<FriBidiCharType> types;
    std::vector<ShapedGlyph> glyphs;
    std::vector<ShapedRun> runs;
    FriBidiParType base = FRIBIDI_PAR_LTR;
    bool reorder = false;

    void Clear() {
        codes.clear();
        types.clear();
        glyphs.clear();
        runs.clear();
        base = FRIBIDI_PAR_LTR;
        reorder = false;
    }
    Paragraph View() const {
        return {codes.data(),
                types.data(),
                glyphs.data(),
                runs.data(),
                static_cast<uint32_t>(codes.size()),
                static_cast<uint32_t>(glyphs.size()),
                static_cast<uint32_t>(runs.size()),
                base,
                reorder};
    }
};

inline uint64_t HashBytes(std::string_view bytes) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t chunk = 0;
        std::memcpy(&chunk, bytes.data() + i, 8);
        h = MixBits(h ^ chunk);
    }
    uint64_t tail = 0;
    if (i < bytes.size()) {
        std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    }
    return MixBits(h ^ tail);
}

// Paragraphs shaped before, by their bytes, size and mode (a box's paragraph, or one line
// with newlines as spaces). At most `texts` of them and `code_points` code points and glyphs
// in all; when either is reached it starts afresh. A paragraph that would take more than a
// quarter of it is shaped every time instead. Emptied whenever the chain of faces changes.
class ShapedCache {
  public:
    ShapedCache(std::size_t texts, std::size_t code_points)
        : table_(texts), room_(code_points < 4 ? 4 : code_points) {
        text_.reserve(4 * room_);  // keys point into it: it never moves
    }

    // The paragraph, or false.
    bool Find(std::string_view bytes, int size, bool line, Paragraph& out) {
        const Key key = KeyOf(bytes, size, line);
        const Entry* e = table_.Find(key);
        if (e == nullptr) {
            return false;
        }
        out = {codes_.data() + e->codes,
               types_.data() + e->codes,
               glyphs_.data() + e->glyphs,
               runs_.data() + e->runs,
               e->code_count,
               e->glyph_count,
               e->run_count,
               e->base,
               e->reorder};
        return true;
    }

    // Keeps a copy of what shaping left, where it fits, and gives it as a paragraph.
    Paragraph Keep(std::string_view bytes, int size, bool line, const ShapedArrays& shaped) {
        const std::size_t quarter = room_ / 4;
        if (bytes.size() > 4 * quarter || shaped.codes.size() > quarter ||
            shaped.glyphs.size() > quarter) {
            return shaped.View();
        }
        if (table_.size() >= table_.limit() || text_.size() + bytes.size() > 4 * room_ ||
            codes_.size() + shaped.codes.size() > room_ ||
            glyphs_.size() + shaped.glyphs.size() > room_) {
            Clear();
        }
        Entry e;
        e.codes = static_cast<uint32_t>(codes_.size());
        e.code_count = static_cast<uint32_t>(shaped.codes.size());
        e.glyphs = static_cast<uint32_t>(glyphs_.size());
        e.glyph_count = static_cast<uint32_t>(shaped.glyphs.size());
        e.runs = static_cast<uint32_t>(runs_.size());
        e.run_count = static_cast<uint32_t>(shaped.runs.size());
        e.base = shaped.base;
        e.reorder = shaped.reorder;
        const std::size_t at = text_.size();
        text_.insert(text_.end(), bytes.begin(), bytes.end());
        codes_.insert(codes_.end(), shaped.codes.begin(), shaped.codes.end());
        types_.insert(types_.end(), shaped.types.begin(), shaped.types.end());
        glyphs_.insert(glyphs_.end(), shaped.glyphs.begin(), shaped.glyphs.end());
        runs_.insert(runs_.end(), shaped.runs.begin(), shaped.runs.end());
        const Key key = KeyOf(std::string_view(text_.data() + at, bytes.size()), size, line);
        bool flushed = false;
        table_.Insert(key, flushed) = e;
        Paragraph p;
        Find(bytes, size, line, p);
        return p;
    }

    void Clear() {
        table_.Clear();
        text_.clear();
        codes_.clear();
        types_.clear();
        glyphs_.clear();
        runs_.clear();
        ++flushes_;
    }

    uint64_t flushes() const { return flushes_; }

  private:
    struct Key {
        const char* text = nullptr;
        std::size_t length = 0;
        uint16_t size = 0;
        bool line = false;
        uint64_t hash = 0;
        bool operator==(const Key& o) const {
            return hash == o.hash && length == o.length && size == o.size && line == o.line &&
                   (length == 0 || std::memcmp(text, o.text, length) == 0);
        }
        uint64_t Hash() const { return hash; }
    };
    struct Entry {
        uint32_t codes = 0;
        uint32_t code_count = 0;
        uint32_t glyphs = 0;
        uint32_t glyph_count = 0;
        uint32_t runs = 0;
        uint32_t run_count = 0;
        FriBidiParType base = FRIBIDI_PAR_LTR;
        bool reorder = false;
    };

    static Key KeyOf(std::string_view bytes, int size, bool line) {
        return {bytes.data(), bytes.size(), static_cast<uint16_t>(size), line,
                HashBytes(bytes) ^ (uint64_t{static_cast<uint16_t>(size)} << 1 | line)};
    }

    BoundedTable<Key, Entry> table_;
    std::size_t room_;
    std::vector<char> text_;
    std::vector<ShapedCode> codes_;
    std::vector<FriBidiCharType> types_;
    std::vector<ShapedGlyph> glyphs_;
    std::vector<ShapedRun> runs_;
    uint64_t flushes_ = 0;
};

}  // namespace epd_text
