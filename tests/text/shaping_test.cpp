// Shaping and direction: each line laid out as HarfBuzz's own hb-shape shapes it (run here, on
// the same font file at the same size, with FreeType's advances for one-bit hinting, as the
// layer draws): the same glyphs, in the same order, at the same places, for Latin, Arabic,
// Hebrew, Devanagari and Thai, and a right-to-left line with numbers and a Latin word in it,
// whose runs the bidirectional algorithm puts in display order. Then what that means on the
// panel: an Arabic word joined and right to left; lines that wrap in text order; alignment.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "canvas.h"
#include "epd_text.h"
#include "text_support.h"

namespace {

using epd_text::Align;
using epd_text::Box;
using epd_text::Fonts;
using epd_text::PlacedGlyph;
using epd_text::Style;
using text_test::Recorder;

// One glyph of hb-shape's JSON output: glyph id, cluster (a byte offset, with
// --utf8-clusters), offsets and advance in 26.6 pixels.
struct HbGlyph {
    uint32_t g = 0;
    uint32_t cl = 0;
    int dx = 0;
    int dy = 0;
    int ax = 0;
};

// What a program printed on its standard output, and whether it exited with status 0.
bool Capture(const std::vector<std::string>& args, std::string& out) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        setenv("LC_ALL", "C", 1);  // no language from the locale: the layer sets none
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A text as hb-shape's list of code points, which any locale reads alike.
std::string Unicodes(const std::string& text) {
    std::string list;
    char hex[16];
    for (std::size_t pos = 0; pos < text.size();) {
        std::snprintf(hex, sizeof hex, "%s%X", list.empty() ? "" : ",",
                      static_cast<unsigned>(epd_text::DecodeUtf8(text, pos)));
        list += hex;
    }
    return list;
}

// The integer after "key": in one JSON object.
int Field(const std::string& object, const char* key) {
    const std::string tag = std::string("\"") + key + "\":";
    const std::size_t at = object.find(tag);
    EXPECT_NE(at, std::string::npos) << key << " in " << object;
    return at == std::string::npos ? 0 : std::atoi(object.c_str() + at + tag.size());
}

// A run as hb-shape shapes it: the text's bytes [begin, end), with the text around it as
// context, in a direction and script ("" for what hb-shape guesses from the text).
struct HbRun {
    std::string text;       // the run, found in the line
    std::string direction;  // "ltr", "rtl" or ""
    std::string script;     // an ISO 15924 tag, or ""
};

std::vector<HbGlyph> HbShape(const std::string& font, const std::string& line, const HbRun& run,
                             int size) {
    const std::size_t begin = line.find(run.text);
    EXPECT_NE(begin, std::string::npos) << run.text;
    const std::size_t end = begin + run.text.size();
    std::vector<std::string> args{"hb-shape",
                                  "--font-file=" + font,
                                  "--font-size=" + std::to_string(size * 64),
                                  "--font-funcs=ft",
                                  "--ft-load-flags=" + std::to_string(FT_LOAD_TARGET_MONO),
                                  "--no-glyph-names",
                                  "--utf8-clusters",
                                  "--output-format=json",
                                  "--unicodes=" + Unicodes(run.text)};
    if (!run.direction.empty()) {
        args.push_back("--direction=" + run.direction);
    }
    if (!run.script.empty()) {
        args.push_back("--script=" + run.script);
    }
    if (begin == 0) {
        args.emplace_back("--bot");
    } else {
        args.push_back("--unicodes-before=" + Unicodes(line.substr(0, begin)));
    }
    if (end == line.size()) {
        args.emplace_back("--eot");
    } else {
        args.push_back("--unicodes-after=" + Unicodes(line.substr(end)));
    }
    std::string json;
    if (!Capture(args, json)) {
        ADD_FAILURE() << "hb-shape did not run: it is in Debian's libharfbuzz-bin";
        return {};
    }
    std::vector<HbGlyph> glyphs;
    for (std::size_t open = json.find('{'); open != std::string::npos;
         open = json.find('{', open + 1)) {
        const std::string object = json.substr(open, json.find('}', open) - open);
        HbGlyph g;
        g.g = static_cast<uint32_t>(Field(object, "g"));
        g.cl = static_cast<uint32_t>(Field(object, "cl")) + static_cast<uint32_t>(begin);
        g.dx = Field(object, "dx");
        g.dy = Field(object, "dy");
        g.ax = Field(object, "ax");
        glyphs.push_back(g);
    }
    return glyphs;
}

int Round26(long v) {
    return static_cast<int>((v + 32) >> 6);
}

struct ShapeCase {
    const char* name;
    std::string (*font)();
    std::string text;
    int size;
    std::vector<HbRun> runs;  // in display order, left to right
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class LikeHbShape : public testing::TestWithParam<ShapeCase> {};

// The glyphs of the line in display order, each at the pen (from the line's left end, in
// 26.6) plus its offset, rounded to the pixel: as the layer places them.
TEST_P(LikeHbShape, SameGlyphsOrderAndPlaces) {
    const ShapeCase& c = GetParam();
    const std::string font = c.font();
    std::vector<PlacedGlyph> expected;
    constexpr int kX = 7;
    constexpr int kBaseline = 100;
    long pen = 0;
    for (const HbRun& run : c.runs) {
        for (const HbGlyph& h : HbShape(font, c.text, run, c.size)) {
            PlacedGlyph g;
            g.glyph_index = h.g;
            g.offset = h.cl;
            g.x = kX + Round26(pen + h.dx);
            g.y = kBaseline - Round26(h.dy);
            g.advance = Round26(pen + h.ax) - Round26(pen);
            pen += h.ax;
            expected.push_back(g);
        }
    }
    ASSERT_FALSE(expected.empty());

    Fonts fonts;
    fonts.Add(font);
    Style style;
    style.size = c.size;
    const epd_text::Metrics m = fonts.MetricsAt(c.size);
    Recorder placed;
    const epd_text::Layout done =
        fonts.Lay(c.text, {kX, kBaseline - m.ascent, 5000, 1000}, style, &placed);
    EXPECT_EQ(done.lines, 1);
    EXPECT_EQ(done.missing, 0);
    EXPECT_EQ(done.width, Round26(pen));
    EXPECT_EQ(fonts.Measure(c.text, c.size), Round26(pen));
    ASSERT_EQ(placed.glyphs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const PlacedGlyph& want = expected[i];
        const PlacedGlyph& got = placed.glyphs[i];
        SCOPED_TRACE(testing::Message() << "glyph " << i << " of " << expected.size());
        EXPECT_EQ(got.glyph_index, want.glyph_index);
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.advance, want.advance);
        EXPECT_EQ(got.baseline, kBaseline);
        EXPECT_EQ(got.face, 0);
    }
}

const std::string kMixedRtl = "מחיר 120 שקל ב-Tokyo";

INSTANTIATE_TEST_SUITE_P(
    Lines, LikeHbShape,
    testing::Values(
        ShapeCase{"Latin",
                  text_test::DejaVuSans,
                  "AVATAR Tokyo, office WAVE",
                  16,
                  {{"AVATAR Tokyo, office WAVE", "", ""}}},
        ShapeCase{"LatinLarger",
                  text_test::DejaVuSans,
                  "Täglich: Wolfgang’s Café",
                  27,
                  {{"Täglich: Wolfgang’s Café", "", ""}}},
        ShapeCase{
            "Arabic", text_test::DejaVuSans, "مرحبا بالعالم", 20, {{"مرحبا بالعالم", "", ""}}},
        ShapeCase{
            "HebrewWithPoints", text_test::DejaVuSans, "שָׁלוֹם עוֹלָם", 24, {{"שָׁלוֹם עוֹלָם", "", ""}}},
        ShapeCase{"Devanagari",
                  text_test::LohitDevanagari,
                  "नमस्ते दुनिया, क्षत्रिय",
                  22,
                  {{"नमस्ते दुनिया, क्षत्रिय", "", ""}}},
        ShapeCase{"Thai", text_test::Loma, "สวัสดีชาวโลก น้ำใจ", 22, {{"สวัสดีชาวโลก น้ำใจ", "", ""}}},
        // Right to left with a number and a Latin word: the spaces and the hyphen between
        // them take the paragraph's direction; the number and the word, shaped left to
        // right, come in the opposite order of the text. The number and punctuation take
        // the script of the text before them.
        ShapeCase{"RightToLeftWithNumbers",
                  text_test::DejaVuSans,
                  kMixedRtl,
                  18,
                  {{"Tokyo", "ltr", ""},
                   {" שקל ב-", "rtl", ""},
                   {"120", "ltr", "Hebr"},
                   {"מחיר ", "rtl", ""}}}),
    [](const testing::TestParamInfo<ShapeCase>& param) { return std::string(param.param.name); });

// The ink of the region, column by column: whether each column has any.
std::vector<bool> InkedColumns(int x0, int y0, int width, int height) {
    const std::string picture = gui_test::Picture(x0, y0, width, height);
    std::vector<bool> inked(static_cast<std::size_t>(width), false);
    std::size_t column = 0;
    for (const char c : picture) {
        if (c == '\n') {
            column = 0;
            continue;
        }
        if (column < inked.size() && c != '.') {
            inked[column] = true;
        }
        ++column;
    }
    return inked;
}

// "محمد": four letters that join. Drawn glyph by glyph (each letter's own isolated glyph, left
// to right) they stand apart with white between them and read backwards; shaped, each takes
// its joining form, the word's ink runs unbroken along the line, and its first letter is on
// the right.
TEST(OnThePanel, AnArabicWordIsJoinedAndRightToLeft) {
    const std::string word = "محمد";
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    gui_test::NewCanvas();
    Style style;
    style.size = 40;
    Recorder placed;
    fonts.Lay(word, {10, 10, 180, 100}, style, &placed);
    fonts.Draw(word, {10, 10, 180, 100}, style);

    ASSERT_EQ(placed.glyphs.size(), 4u);
    // Display order is the reverse of text order: the glyph of the first letter is rightmost.
    for (std::size_t i = 0; i + 1 < placed.glyphs.size(); ++i) {
        EXPECT_GT(placed.glyphs[i].offset, placed.glyphs[i + 1].offset);
        EXPECT_LT(placed.glyphs[i].x, placed.glyphs[i + 1].x);
        EXPECT_TRUE(placed.glyphs[i].rtl);
    }
    // Each letter drawn in a joining form, not its nominal (isolated) glyph.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, text_test::DejaVuSans().c_str(), 0, &face), 0);
    for (const PlacedGlyph& g : placed.glyphs) {
        EXPECT_NE(g.glyph_index, FT_Get_Char_Index(face, g.code)) << std::hex << g.code;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // On the canvas: one unbroken stroke from the word's left end to its right end.
    const std::vector<bool> inked = InkedColumns(0, 0, 200, 110);
    int left = 0;
    while (left < 200 && !inked[static_cast<std::size_t>(left)]) {
        ++left;
    }
    int right = 199;
    while (right > left && !inked[static_cast<std::size_t>(right)]) {
        --right;
    }
    ASSERT_GT(right - left, 40) << gui_test::Picture(0, 0, 200, 110);
    for (int x = left; x <= right; ++x) {
        EXPECT_TRUE(inked[static_cast<std::size_t>(x)])
            << "a white column at x = " << x << " splits the word\n"
            << gui_test::Picture(0, 0, 200, 110);
    }
}

// A right-to-left paragraph wraps in text order: its first words on the first line, which
// reads from the right; alignment is where the box's edges are, whatever the direction.
TEST(OnThePanel, RightToLeftWrapsInTextOrderAndAlignsAsAsked) {
    const std::string text = "אחת שתיים שלוש";
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    Style style;
    style.size = 20;
    const int first_width = fonts.Measure("אחת שתיים", 20);
    ASSERT_GT(fonts.Measure(text, 20), first_width + 10);
    for (const Align align : {Align::kLeft, Align::kRight, Align::kCentre}) {
        SCOPED_TRACE(static_cast<int>(align));
        style.align = align;
        Recorder placed;
        const Box box{10, 0, first_width + 9, 200};
        const epd_text::Layout done = fonts.Lay(text, box, style, &placed);
        ASSERT_EQ(done.lines, 2);
        // Lines in text order: "אחת שתיים", then "שלוש".
        const std::size_t second = text.find("שלוש");
        for (const PlacedGlyph& g : placed.glyphs) {
            EXPECT_EQ(g.line, g.offset < second ? 0 : 1);
        }
        // Each line from the right: later text further left, the first word rightmost.
        for (std::size_t i = 0; i + 1 < placed.glyphs.size(); ++i) {
            const PlacedGlyph& a = placed.glyphs[i];
            const PlacedGlyph& b = placed.glyphs[i + 1];
            if (a.line == b.line) {
                EXPECT_GT(a.offset, b.offset);
                EXPECT_LE(a.x, b.x);
            }
        }
        // The first line's ends: at the left edge, the right edge or in the middle.
        int first = -1;
        int last = 0;
        for (const PlacedGlyph& g : placed.glyphs) {
            if (g.line == 0) {
                first = first < 0 ? g.x : first;
                last = g.x + g.advance;
            }
        }
        const int expected_left = align == Align::kLeft    ? box.x
                                  : align == Align::kRight ? box.x + box.width - first_width
                                                           : box.x + (box.width - first_width) / 2;
        EXPECT_EQ(first, expected_left);
        EXPECT_EQ(last, expected_left + first_width);
    }
}

// A text in two scripts that one face covers only in part: each run from its own face, each
// shaped there (the Devanagari with its conjunct from Lohit, the Latin from DejaVu Sans).
TEST(OnThePanel, FallbackFacesShapeTheirOwnRuns) {
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    fonts.Add(text_test::LohitDevanagari());
    Recorder placed;
    Style style;
    style.size = 20;
    const std::string text = "Namaste: नमस्ते";
    fonts.Lay(text, {0, 0, 500, 100}, style, &placed);
    Fonts lohit;
    lohit.Add(text_test::LohitDevanagari());
    Recorder alone;
    lohit.Lay("नमस्ते", {0, 0, 500, 100}, style, &alone);
    std::vector<uint32_t> devanagari;
    for (const PlacedGlyph& g : placed.glyphs) {
        EXPECT_EQ(g.face, g.offset < text.find("न") ? 0 : 1) << std::hex << g.code;
        if (g.face == 1) {
            devanagari.push_back(g.glyph_index);
        }
    }
    std::vector<uint32_t> shaped_alone;
    for (const PlacedGlyph& g : alone.glyphs) {
        shaped_alone.push_back(g.glyph_index);
    }
    EXPECT_EQ(devanagari, shaped_alone);
    EXPECT_LT(shaped_alone.size(), 6u);  // six code points, fewer glyphs: a conjunct
}

}  // namespace
