// Damaged font files: each is an error with a message that names the file, or, where
// FreeType accepts the file, text that draws boxes for what it cannot render. Never a crash
// (this test also runs under AddressSanitizer and UBSan).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "canvas.h"
#include "epd_text.h"
#include "text_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file that cannot be opened gives an empty vector, not an error; Damages checks the size of
// what it read for that reason.
Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Big-endian, as sfnt stores its numbers: 00 01 02 03 gives 0x00010203. Each byte is widened
// before its shift, since a byte of 0x80 or more shifted by 24 would not fit a signed int. The
// caller makes sure that at + 3 lies inside b.
uint32_t Be32(const Bytes& b, std::size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void PutBe32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so the highest byte goes first and Be32 reads the same
        // value back.
        b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
    }
}

// A table of an sfnt font file: where its directory entry and its data lie.
struct Table {
    // Position in the file of the table's 16-byte directory entry, which Misplaced rewrites;
    // offset and length are the values read from it.
    std::size_t entry = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

// Reads the directory without bounds checks, so it needs an intact font: damage is applied after
// the lookup. A missing tag fails the test but does not stop it.
Table Find(const Bytes& font, const char* tag) {
    const std::size_t count = uint32_t{font[4]} << 8 | font[5];
    for (std::size_t i = 0; i < count; ++i) {
        // The directory follows a 12-byte header, so the entries start at 12, 28, 44 and so on.
        const std::size_t entry = 12 + 16 * i;
        if (std::memcmp(&font[entry], tag, 4) == 0) {
            return {entry, Be32(font, entry + 8), Be32(font, entry + 12)};
        }
    }
    ADD_FAILURE() << "no table " << tag;
    return {};
}

// Every byte of a table's data replaced by a pattern.
Bytes Scribbled(Bytes font, const char* tag, unsigned char pattern) {
    const Table t = Find(font, tag);
    // The second condition keeps the writes inside the file even if the entry claims more data
    // than there is.
    for (uint32_t i = 0; i < t.length && t.offset + i < font.size(); ++i) {
        // Mixing in the position makes neighbouring bytes differ: with 0xFF the data starts FF,
        // E0, C1. The directory entry stays as it was, so the table is still found.
        font[t.offset + i] = static_cast<unsigned char>(pattern ^ (i * 31));
    }
    return font;
}

// A table's directory entry made to point past the end of the file, or to claim more.
Bytes Misplaced(Bytes font, const char* tag, uint32_t offset, uint32_t length) {
    const Table t = Find(font, tag);
    PutBe32(font, t.entry + 8, offset);
    PutBe32(font, t.entry + 12, length);
    return font;
}

Bytes Cut(Bytes font, std::size_t size) {
    // The min keeps a short font from being padded with zeros up to size.
    font.resize(std::min(size, font.size()));
    return font;
}

struct Damage {
    std::string name;
    Bytes bytes;
    // False allows either outcome: Add may throw, or the font opens and is drawn with.
    bool must_fail;             // FreeType cannot even open it
    bool boxes_glyphs = false;  // it opens, but its glyphs cannot be rendered
};

std::vector<Damage> Damages() {
    const Bytes ttf = Read(text_test::DejaVuSans());
    const Bytes otb = Read(text_test::TerminusOtb());
    // Guards against a font that was not read, and makes sure the cuts at 12, 100 and 1024 bytes
    // really remove something.
    EXPECT_GT(ttf.size(), 100000u);
    std::vector<Damage> d{
        {"empty", {}, true},
        {"one byte", {0x00}, true},
        {"sfnt header only", Cut(ttf, 12), true},
        {"table directory cut", Cut(ttf, 100), true},
        {"cut at a kilobyte", Cut(ttf, 1024), false},
        {"cut in half", Cut(ttf, ttf.size() / 2), false},
        {"a picture, not a font", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, true},
        {"glyph outlines scribbled", Scribbled(ttf, "glyf", 0xFF), false, true},
        {"glyph locations scribbled", Scribbled(ttf, "loca", 0xA5), false},
        {"character map scribbled", Scribbled(ttf, "cmap", 0x5A), false},
        {"kerning scribbled", Scribbled(ttf, "kern", 0xC3), false},
        {"horizontal metrics scribbled", Scribbled(ttf, "hmtx", 0xFF), false},
        {"head scribbled", Scribbled(ttf, "head", 0x77), false},
        {"maxp scribbled", Scribbled(ttf, "maxp", 0xFF), false},
        {"hhea scribbled", Scribbled(ttf, "hhea", 0xFF), false},
        {"glyf past the end", Misplaced(ttf, "glyf", 0xFFFFFF00u, 0x1000), false},
        {"loca longer than the file", Misplaced(ttf, "loca", 16, 0x7FFFFFFFu), false},
        {"cmap past the end", Misplaced(ttf, "cmap", static_cast<uint32_t>(ttf.size()), 64), false},
        {"bitmap font cut", Cut(otb, otb.size() / 3), false},
        {"bitmap data scribbled", Scribbled(otb, "EBDT", 0xFF), false},
        {"bitmap locations scribbled", Scribbled(otb, "EBLC", 0x3C), false},
    };
    return d;
}

std::string WriteTemp(const std::string& name, const Bytes& bytes) {
    std::string path = testing::TempDir() + "damaged-";
    for (const char c : name) {
        path += c == ' ' ? '-' : c;
    }
    // The case's name picks the extension: "cut in half" becomes damaged-cut-in-half.ttf, "bitmap
    // font cut" damaged-bitmap-font-cut.otb.
    path += name.find("bitmap") != std::string::npos ? ".otb" : ".ttf";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

TEST(DamagedFonts, AreAnErrorOrDrawWithoutCrashing) {
    const char* const text = "Grüße ΔΩ Ж €5 AVATAR, wrapped at the edge of the box";
    for (const Damage& d : Damages()) {
        SCOPED_TRACE(d.name);
        const std::string path = WriteTemp(d.name, d.bytes);
        // A new Fonts for each case, so that no font added for an earlier one can supply the
        // glyphs.
        epd_text::Fonts fonts;
        try {
            fonts.Add(path);
        } catch (const epd_text::Error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            // The path alone is not enough: more than ten further characters must say what went
            // wrong.
            EXPECT_GT(message.size(), path.size() + 10) << message;
            std::remove(path.c_str());
            continue;
        }
        EXPECT_FALSE(d.must_fail) << "opened";
        for (const int size : {7, 16, 33}) {
            gui_test::NewCanvas(200, 200, 270);
            epd_text::Style style;
            style.size = size;
            const epd_text::Layout done = fonts.Draw(text, epd_text::Box::Canvas(2), style);
            // The count of damaged glyphs and the error must agree: both set or neither.
            EXPECT_EQ(done.damaged > 0, done.error != nullptr);
            if (d.boxes_glyphs) {
                EXPECT_GT(done.damaged, 0);
            }
            // Nothing is checked about these two results; the calls only have to return. The text
            // starts left of the canvas, so drawing over the edge is covered too.
            fonts.DrawAt(-5, 100, text, style);
            fonts.LargestFit(text, epd_text::Box::Canvas(2), style, 1, 120);
        }
        std::remove(path.c_str());
    }
}

}  // namespace
