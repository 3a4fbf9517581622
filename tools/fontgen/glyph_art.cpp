// Pixel-art font sources: parser, writer, layering and the C++ table generator.
#include "glyph_art.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace fontgen {
namespace {

// Reads fonts drawn as text, stacks their layers and prints them as C++ source holding the packed
// bits. BuildFontUnit runs the whole path: ArtLayersOf picks the files, LoadLayers parses each
// with ParseArt and lays it over the earlier ones with OverlayArt, IsComplete looks for gaps, and
// FormatFontSource prints the bytes from PackGlyphs. A FontArt carries the data between steps and
// nothing is kept between calls. The parsing and loading steps fail by returning false with a
// reason in the caller's string, while WriteOrCheck reports on standard error.
constexpr int kBitsPerByte = 8;
constexpr std::size_t kCommentColumns = 100;
constexpr char kCommentMark = ';';

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        // Files with CRLF endings would otherwise keep a carriage return on each row, so an
        // 8-pixel row would count 9 characters and fail IsRowOf.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// The text after the first word and the blanks behind it.
std::string RestAfterFirstWord(const std::string& line) {
    const std::size_t end = line.find(' ');
    if (end == std::string::npos) {
        return "";
    }
    // Only the blanks right behind the first word go; spacing further inside a notice survives.
    const std::size_t start = line.find_first_not_of(' ', end);
    return start == std::string::npos ? "" : line.substr(start);
}

// std::stoi throws when there is no number or it does not fit an int, but it stops quietly at the
// first foreign character. Comparing `used` with the length catches that: "12px" yields 12 with 2
// of 4 characters used, so it is refused. `value` may have changed even when the result is false.
bool ParseInt(const std::string& word, int base, int& value) {
    try {
        std::size_t used = 0;
        value = std::stoi(word, &used, base);
        return used == word.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool IsRowOf(const std::string& line, int width) {
    if (static_cast<int>(line.size()) != width) {
        return false;
    }
    for (char c : line) {
        if (c != kInk && c != kPaper) {
            return false;
        }
    }
    return true;
}

// The mask limits the output to two digits, so the text always fits the buffer: 10 gives 0x0A.
std::string Hex2(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value & 0xFFu);
    return text;
}

// Wraps `text` into "// " comment lines no wider than the repository's column limit.
void AppendWrappedComment(const std::string& text, std::string& out) {
    std::string line = "//";
    for (const std::string& word : SplitWords(text)) {
        // The 1 is the blank before the word: a line of 94 characters still takes a 5-letter word
        // (100) but not a 6-letter one (101). The second test stops a word too long for any line
        // from leaving an empty "//" line ahead of it.
        if (line.size() + 1 + word.size() > kCommentColumns && line != "//") {
            out += line + "\n";
            line = "//";
        }
        line += " " + word;
    }
    out += line + "\n";
}

}  // namespace

bool ParseArt(const std::string& text, const std::string& origin, FontArt& art,
              std::string& error) {
    art = FontArt{};
    const std::vector<std::string> lines = SplitLines(text);
    // Takes an index counted from 0 and reports a line counted from 1. It returns false so that a
    // caller can set the error and leave in one statement.
    auto fail = [&](std::size_t index, const std::string& why) {
        error = origin + ":" + std::to_string(index + 1) + ": " + why;
        return false;
    };
    bool have_font = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty() || line[0] == kCommentMark) {
            continue;
        }
        const std::string& keyword = words[0];
        if (keyword == "font") {
            if (have_font) {
                return fail(i, "a second font line");
            }
            // The word count comes first because the later tests index words[2] and words[3].
            // Sizes below 1 are refused here, so the row loop and the packing can count on a real
            // cell.
            if (words.size() != 4 || !ParseInt(words[2], 10, art.width) ||
                !ParseInt(words[3], 10, art.height) || art.width < 1 || art.height < 1) {
                return fail(i, "expected: font <name> <width> <height>");
            }
            art.name = words[1];
            have_font = true;
            continue;
        }
        // Glyph rows are measured against the cell size, so it must be known before the first
        // glyph. Only blank and comment lines may come earlier.
        if (!have_font) {
            return fail(i, "the file must start with a font line");
        }
        if (keyword == "notice") {
            art.notices.push_back(RestAfterFirstWord(line));
            continue;
        }
        if (keyword != "glyph") {
            return fail(i, "unknown line: " + line);
        }
        int code = 0;
        // The prefix is checked and cut off before the digits are read in base 16: "0x41" becomes
        // "41", then 65. Words after the code are ignored, so the name FormatArt adds there is
        // only for the reader.
        if (words.size() < 2 || words[1].rfind("0x", 0) != 0 ||
            !ParseInt(words[1].substr(2), 16, code) || code < kFirstCode || code > kLastCode) {
            return fail(i, "expected: glyph 0x20..0x7E [name]");
        }
        // Within one file a repeat is an error, since storing it would silently drop the first
        // drawing. Replacing a glyph is done across files, through OverlayArt.
        if (art.glyphs.count(code) != 0) {
            return fail(i, "glyph " + Hex2(code) + " given twice");
        }
        GlyphRows rows;
        for (int r = 0; r < art.height; ++r) {
            // Rows are taken directly from the lines after the header, so a blank or comment line
            // among them counts as a bad row. The bounds test also catches a file that ends in
            // mid-glyph.
            const std::size_t at = i + 1 + r;
            if (at >= lines.size() || !IsRowOf(lines[at], art.width)) {
                return fail(at, "glyph " + Hex2(code) + " needs " + std::to_string(art.height) +
                                    " rows of " + std::to_string(art.width) + " '#' or '.'");
            }
            rows.push_back(lines[at]);
        }
        art.glyphs[code] = rows;
        // Steps over the rows just read; the loop's own increment then moves to the next header.
        // With the header at index 4 and height 8, i becomes 12 and the loop goes on at 13.
        i += art.height;
    }
    if (!have_font) {
        return fail(lines.empty() ? 0 : lines.size() - 1, "no font line");
    }
    return true;
}

std::string FormatArt(const FontArt& art, const std::vector<std::string>& comments) {
    std::string out;
    for (const std::string& comment : comments) {
        out += std::string(1, kCommentMark) + " " + comment + "\n";
    }
    out += "font " + art.name + " " + std::to_string(art.width) + " " + std::to_string(art.height) +
           "\n";
    for (const std::string& notice : art.notices) {
        out += "notice " + notice + "\n";
    }
    // The map is sorted by code, so glyphs come out in ascending order whatever order they were
    // read in.
    for (const auto& [code, rows] : art.glyphs) {
        out += "\nglyph " + Hex2(code) + " " + CharName(code) + "\n";
        for (const std::string& row : rows) {
            out += row + "\n";
        }
    }
    return out;
}

bool OverlayArt(const FontArt& base, const FontArt& top, FontArt& merged, std::string& error) {
    // PackGlyphs reads the rows of a glyph by the font's single width, so layers of different cell
    // sizes cannot share one FontArt.
    if (base.name != top.name || base.width != top.width || base.height != top.height) {
        error = "layers differ: " + base.name + " " + std::to_string(base.width) + "x" +
                std::to_string(base.height) + " and " + top.name + " " + std::to_string(top.width) +
                "x" + std::to_string(top.height);
        return false;
    }
    merged = base;
    merged.notices.insert(merged.notices.end(), top.notices.begin(), top.notices.end());
    for (const auto& [code, rows] : top.glyphs) {
        merged.glyphs[code] = rows;
    }
    return true;
}

bool LoadLayers(const std::string& root, const std::vector<std::string>& paths, FontArt& font,
                std::string& error) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const bool relative = !paths[i].empty() && paths[i][0] != '/';
        std::ifstream in(relative ? root + "/" + paths[i] : paths[i], std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // An empty file passes this test, because inserting nothing marks `text` as failed and not
        // `in`. ParseArt then rejects it for lacking a font line.
        if (!in) {
            error = "cannot read " + paths[i];
            return false;
        }
        FontArt layer;
        if (!ParseArt(text.str(), paths[i], layer, error)) {
            return false;
        }
        // The first layer sets the name and cell size that the later ones must match. If a later
        // layer fails, `font` still holds those merged before it.
        if (i == 0) {
            font = layer;
            continue;
        }
        FontArt merged;
        if (!OverlayArt(font, layer, merged, error)) {
            return false;
        }
        font = merged;
    }
    if (paths.empty()) {
        error = "no art files";
        return false;
    }
    return true;
}

bool IsComplete(const FontArt& art, std::string& error) {
    for (int code = kFirstCode; code <= kLastCode; ++code) {
        if (art.glyphs.count(code) == 0) {
            error = art.name + " has no glyph " + Hex2(code) + " " + CharName(code);
            return false;
        }
    }
    return true;
}

std::string CharName(int code) {
    // A backslash at the end of a line comment would join the next line to it, and the first row
    // of that glyph's bytes would vanish from the table. A bare space would be invisible.
    switch (code) {
        case ' ':
            return "space";
        case '\\':
            return "backslash";
        default:
            return std::string(1, static_cast<char>(code));
    }
}

std::vector<uint8_t> PackGlyphs(const FontArt& art) {
    // Rounds up to whole bytes: a width of 8 needs 1 byte, a width of 11 needs (11 + 7) / 8 = 2.
    // Each row starts on a new byte.
    const int row_bytes = (art.width + kBitsPerByte - 1) / kBitsPerByte;
    std::vector<uint8_t> table;
    for (const auto& entry : art.glyphs) {
        for (const std::string& row : entry.second) {
            std::vector<uint8_t> bytes(row_bytes, 0);
            for (int c = 0; c < art.width; ++c) {
                if (row[c] == kInk) {
                    // The leftmost pixel takes the highest bit. Column 10 lands in byte 1 as 0x80
                    // >> 2 = 0x20.
                    bytes[c / kBitsPerByte] |= 0x80u >> (c % kBitsPerByte);
                }
            }
            table.insert(table.end(), bytes.begin(), bytes.end());
        }
    }
    return table;
}

std::string FormatFontSource(const FontArt& art, const std::vector<std::string>& inputs) {
    const std::string size = std::to_string(art.width) + ", " + std::to_string(art.height);
    const int row_bytes = (art.width + kBitsPerByte - 1) / kBitsPerByte;
    std::string out;
    out += "// " + art.name + ": " + std::to_string(art.width) + " x " +
           std::to_string(art.height) +
           " pixel glyphs of the 95 printable ASCII characters, for the drawing library.\n";
    std::string made = "Generated by fontgen (tools/fontgen) from";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        made += (i == 0 ? " " : " and ") + inputs[i];
    }
    AppendWrappedComment(made + "; mend the art and regenerate rather than edit this file.", out);
    if (!art.notices.empty()) {
        out += "//\n";
        for (const std::string& notice : art.notices) {
            AppendWrappedComment(notice, out);
        }
    }
    out += "#include \"fonts.h\"\n\n";
    out += "// A block per glyph in code order; each row is " + std::to_string(row_bytes) +
           (row_bytes == 1 ? " byte" : " bytes") + ", drawn beside it.\n";
    out += "const uint8_t " + art.name + "_Table[FontTableBytes(" + size + ")] = {\n";
    const std::vector<uint8_t> table = PackGlyphs(art);
    // Runs through the whole table without restarting per glyph. It stays in step because these
    // loops visit glyphs and rows in the same order as PackGlyphs, so the bytes match the drawing
    // printed beside them.
    std::size_t at = 0;
    for (const auto& [code, rows] : art.glyphs) {
        out += "    // " + Hex2(code) + " " + CharName(code) + "\n";
        for (const std::string& row : rows) {
            out += "   ";
            for (int b = 0; b < row_bytes; ++b) {
                out += " " + Hex2(table[at++]) + ",";
            }
            out += "  // " + row + "\n";
        }
    }
    out += "};\n\n";
    out += "const BitmapFont " + art.name + " = {" + art.name + "_Table, " + size + "};\n";
    return out;
}

std::vector<std::string> ArtLayersOf(const std::string& root, const std::string& stem) {
    const std::string raster = std::string(kArtFolder) + "/" + stem + ".raster.txt";
    const std::string hand = std::string(kArtFolder) + "/" + stem + ".hand.txt";
    // Opening the file serves as the test for its existence. The hand layer is listed either way,
    // so if it is absent LoadLayers fails on it.
    if (std::ifstream(root + "/" + raster)) {
        return {raster, hand};
    }
    return {hand};
}

bool BuildFontUnit(const std::string& root, const std::string& stem, std::string& source,
                   std::string& error) {
    const std::vector<std::string> layers = ArtLayersOf(root, stem);
    FontArt font;
    // The completeness test looks at the merged font, so a hand layer may be partial if the raster
    // layer fills its gaps. `source` is left alone on failure.
    if (!LoadLayers(root, layers, font, error) || !IsComplete(font, error)) {
        return false;
    }
    source = FormatFontSource(font, layers);
    return true;
}

bool WriteOrCheck(const char* tool, const std::string& path, const std::string& text, bool check,
                  const std::string& stale) {
    // A file that cannot be opened reads as empty text, so a missing unit is reported as stale
    // like an outdated one. Binary mode keeps the comparison exact to the byte.
    if (check) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream on_disk;
        on_disk << in.rdbuf();
        if (on_disk.str() != text) {
            std::fprintf(stderr, "%s: %s %s\n", tool, path.c_str(), stale.c_str());
            return false;
        }
        return true;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool, path.c_str());
        return false;
    }
    return true;
}

}  // namespace fontgen
