// The show programs' --text on the simulated board: what lands on the panel is what the text
// layer draws for the same text and options in this process, option by option; a text or a
// font that cannot be used, and a text that does not fit, have their exit status and send
// nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "epd_gui.h"
#include "epd_text.h"
#include "png_read.h"
#include "run_program.h"
#include "text_support.h"
#include "tool_test_support.h"

namespace {

const char* const kShowLgpio = EPD_SHOW_LGPIO;
const char* const kShowWiringPi = EPD_SHOW_WIRINGPI;
constexpr int kSize = epd::DefaultPanel().width;  // the default panel's square picture

using epdsim::Picture;
using epdsim::Pixel;

// Latin, Greek and Cyrillic, signs, and a line that wraps at 24 px.
constexpr char kGreeting[] = "Grüße aus Köln\n21 °C, € 4,50\nΔΩ Ж and a line long enough to wrap";
// Two short lines, for large sizes and narrow boxes.
constexpr char kShort[] = "Grüße,\n21 °C";

// What the program is told, and what the text layer is given in this process for it.
struct TextCase {
    const char* name;
    std::string text;
    std::vector<std::string> args;  // after --text FILE
    std::vector<std::string> fonts = {"DejaVu Sans"};
    int size = 24;
    epd_text::Align align = epd_text::Align::kLeft;
    uint16_t color = COLOR_BLACK;
    int margin = 4;
    int turn = 0;           // clockwise, as --rotate
    bool shrink = false;    // size is then the largest size to try
    const char* note = "";  // what the summary adds after the size, such as missing glyphs
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.name;
}

// What the panel shows of text drawn in this process, and how the layout went.
struct Rendering {
    Picture picture{kSize, kSize};
    epd_text::Layout layout;
    int size = 0;
};

// The text laid out through the text layer on a canvas turned as the case says. A canvas at
// rotation 270 reads upright on the panel, whose column c shows stored row 199 - c and whose
// row y stored column y (docs/orientation.md); a clockwise turn of the picture is that much
// more rotation of the canvas.
Rendering Render(const TextCase& c) {
    Image_Init(BWimage, kSize, kSize, static_cast<uint16_t>((270 + c.turn) % 360), COLOR_WHITE);
    Gui_Clear(0xFF);
    epd_text::Fonts fonts;
    for (const std::string& font : c.fonts) {
        fonts.Add(font);
    }
    epd_text::Style style;
    style.size = c.size;
    style.align = c.align;
    style.color = c.color;
    const epd_text::Box box = epd_text::Box::Canvas(c.margin);
    Rendering out;
    // The largest size that fits, found by trying every size from the top down.
    for (out.size = c.size; c.shrink && out.size > 1; --out.size) {
        style.size = out.size;
        if (fonts.Lay(c.text, box, style).fitted) {
            break;
        }
    }
    style.size = out.size;
    out.layout = fonts.Draw(c.text, box, style);
    for (int row = 0; row < kSize; ++row) {
        for (int column = 0; column < kSize; ++column) {
            const std::size_t at =
                static_cast<std::size_t>((kSize - 1 - column) * kSize / 8 + row / 8);
            const auto bit = static_cast<uint8_t>(0x80 >> (row % 8));
            out.picture[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
                (RWimage[at] & bit) == 0   ? Pixel::Red
                : (BWimage[at] & bit) == 0 ? Pixel::Black
                                           : Pixel::White;
        }
    }
    return out;
}

int Differing(const Picture& a, const Picture& b) {
    int differing = 0;
    for (std::size_t row = 0; row < static_cast<std::size_t>(a.height()); ++row) {
        for (std::size_t column = 0; column < static_cast<std::size_t>(a.width()); ++column) {
            differing += a[row][column] != b[row][column];
        }
    }
    return differing;
}

// The summary line's account of the inks, as the program counts them.
std::string InkCounts(const Picture& picture) {
    int black = 0, red = 0;
    const std::vector<Pixel>& pixels = picture.pixels();
    black = static_cast<int>(std::count(pixels.begin(), pixels.end(), Pixel::Black));
    red = static_cast<int>(std::count(pixels.begin(), pixels.end(), Pixel::Red));
    return std::to_string(black) + " black, " + std::to_string(red) + " red, " +
           std::to_string(kSize * kSize - black - red) + " white pixels";
}

// What the program's summary line says of a rendering, after the text's name.
std::string Summary(const TextCase& c, const Rendering& r) {
    std::string summary = std::to_string(r.layout.lines) +
                          (r.layout.lines == 1 ? " line" : " lines") + " at " +
                          std::to_string(r.size) + " px";
    if (r.size != c.size) {
        summary += ", shrunk from " + std::to_string(c.size);
    }
    summary += c.note;
    if (c.turn != 0) {
        summary += ", turned " + std::to_string(c.turn);
    }
    return summary + "; " + InkCounts(r.picture) + "; shown\n";
}

class ShowText : public testing::Test {
  protected:
    epdtest::Run Show(const char* program, const std::vector<std::string>& args) {
        return runner.Start(program, args, {});
    }

    // A run that worked: status 0, no line of the program's own on standard error, one
    // refresh, no protocol violation, the panel asleep; what the panel showed.
    static Picture Shown(const epdtest::Run& run, const char* program) {
        const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find(name + ": "), std::string::npos) << run.err;
        const std::string summary = run.File("summary.txt");
        EXPECT_EQ(epdtest::SummaryCount(summary, "refreshes"), 1) << summary;
        EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
        EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
        const std::optional<Picture> shown =
            epdtest::PictureFromPng(run.folder + "/refresh-01.png");
        EXPECT_TRUE(shown.has_value()) << run.folder;
        return shown.value_or(Picture(kSize, kSize));
    }

    epdtest::ScratchDir dir;
    epdtest::ProgramRunner runner;
};

// Whether the run put any byte on the wire.
bool SentBytes(const epdtest::Run& run) {
    return run.File("trace.txt").find("      spi 0x") != std::string::npos;
}

// ---- Text on the panel ----------------------------------------------------------------------

std::vector<TextCase> TextCases() {
    std::vector<TextCase> cases;
    const auto add = [&](TextCase c) { cases.push_back(std::move(c)); };
    add({"Defaults", kGreeting, {}});
    {
        TextCase c{"SizeAndCentre", kShort, {"--size", "40", "--align", "centre"}};
        c.size = 40;
        c.align = epd_text::Align::kCentre;
        add(c);
    }
    {
        TextCase c{"CenterAndColorInRed", kGreeting, {"--align=center", "--color", "red"}};
        c.align = epd_text::Align::kCentre;
        c.color = COLOR_RED;
        add(c);
    }
    {
        TextCase c{"RightRedWideMargin",
                   kShort,
                   {"--align", "right", "--colour", "red", "--margin", "20"}};
        c.align = epd_text::Align::kRight;
        c.color = COLOR_RED;
        c.margin = 20;
        add(c);
    }
    {
        TextCase c{"NoMarginLargeSize", "Big\nText", {"--margin", "0", "--size", "80"}};
        c.margin = 0;
        c.size = 80;
        add(c);
    }
    {
        // What the bold face lacks comes from the fallback.
        TextCase c{"FallbackChain",
                   "温度 21 °C ☀\nΔΩ Ж",
                   {"--font", "DejaVu Sans:bold", "--font", text_test::Unifont()}};
        c.fonts = {"DejaVu Sans:bold", text_test::Unifont()};
        add(c);
    }
    {
        TextCase c{
            "BitmapStrikeByPath", kGreeting, {"--font", text_test::TerminusOtb(), "--size=16"}};
        c.fonts = {text_test::TerminusOtb()};
        c.size = 16;
        add(c);
    }
    {
        TextCase c{"CharactersInNoFont", "温度 21 °C", {}};
        c.note = ", 2 characters in no font, drawn as boxes";
        add(c);
    }
    // A stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF and a
    // sequence cut short by the end of the text.
    add({"IllFormedUtf8", "ok \x80 \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 end \xE2\x82", {}});
    for (const auto& [turn, name] :
         {std::pair{90, "Turned90"}, {180, "Turned180"}, {270, "Turned270"}}) {
        TextCase c{name, kGreeting, {"--rotate", std::to_string(turn), "--align", "right"}};
        c.turn = turn;
        c.align = epd_text::Align::kRight;
        add(c);
    }
    {
        std::string words;
        for (int i = 0; i < 12; ++i) {
            words += "many words to fit ";
        }
        TextCase c{"ShrunkToFit", words, {"--size", "60", "--shrink"}};
        c.size = 60;
        c.shrink = true;
        add(c);
    }
    {
        TextCase c{"ShrinkKeepsASizeThatFits", "Hi", {"--size", "50", "--shrink"}};
        c.size = 50;
        c.shrink = true;
        add(c);
    }
    return cases;
}

class ShowTextCase : public ShowText, public testing::WithParamInterface<TextCase> {};

TEST_P(ShowTextCase, LandsOnThePanelAsTheTextLayerDrawsIt) {
    const TextCase& c = GetParam();
    const Rendering expected = Render(c);
    ASSERT_TRUE(expected.layout.fitted);
    ASSERT_GT(expected.layout.lines, 0);
    epdtest::WriteBytes(dir / "text.txt", std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
    std::vector<std::string> args{"--text", dir / "text.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (const char* program : {kShowLgpio, kShowWiringPi}) {
        SCOPED_TRACE(program);
        const epdtest::Run run = Show(program, args);
        EXPECT_EQ(Differing(Shown(run, program), expected.picture), 0);
        const std::string line = (dir / "text.txt") + ": " + Summary(c, expected);
        ASSERT_GE(run.out.size(), line.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - line.size()), line);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, ShowTextCase, testing::ValuesIn(TextCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// Standard input as a pipe or a file, /dev/stdin, and a pipe by its name (a shell's <(...)):
// each is read whole, as a file is.
TEST_F(ShowText, ReadsStandardInputAndPipesAsAFile) {
    const TextCase c{"", kGreeting, {}};
    const Rendering expected = Render(c);
    epdtest::WriteBytes(dir / "text.txt", std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
    const std::pair<const char*, const char*> cases[] = {
        {"/bin/cat \"$1/text.txt\" | \"$0\" --text -", "standard input: "},
        {"exec \"$0\" --text - < \"$1/text.txt\"", "standard input: "},
        {"/bin/cat \"$1/text.txt\" | \"$0\" --text /dev/stdin", "/dev/stdin: "},
        {"exec \"$0\" --text <(/bin/cat \"$1/text.txt\")", "/dev/fd/"},
    };
    for (const auto& [script, name] : cases) {
        SCOPED_TRACE(script);
        const epdtest::Run run = Show("/bin/bash", {"-c", script, kShowLgpio, dir.Path()});
        EXPECT_EQ(Differing(Shown(run, kShowLgpio), expected.picture), 0);
        EXPECT_EQ(run.out.rfind(name), run.out.rfind('\n', run.out.size() - 2) + 1) << run.out;
        EXPECT_NE(run.out.find(": " + Summary(c, expected)), std::string::npos) << run.out;
    }
}

// ---- Texts and fonts that cannot be shown ---------------------------------------------------

struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // file names are in the scratch folder
    int status;
    std::string message;  // in the last line of standard error
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

const FailureCase kFailures[] = {
    {"DoesNotFit",
     {"--text", "long.txt", "--size", "30"},
     8,
     "the text does not fit at 30 px in the 192 x 192 pixels the margins leave: "},
    {"ALineWiderThanTheBox",
     {"--text", "permille.txt", "--size", "100", "--margin", "40"},
     8,
     "the text does not fit at 100 px in the 120 x 120 pixels the margins leave: a line is "},
    {"FitsAtNoSize",
     {"--text", "long.txt", "--margin", "99", "--shrink"},
     8,
     "the text does not fit at any size from 1 to 24 px in the 2 x 2 pixels the margins leave"},
    {"FontNotInstalled",
     {"--text", "short.txt", "--font", "No Such Family"},
     1,
     "no installed font of the family \"No Such Family\""},
    {"FallbackNotInstalled",
     {"--text", "short.txt", "--font", "DejaVu Sans", "--font", "No Such Family:bold"},
     1,
     "no installed font of the family \"No Such Family\""},
    {"FontFileMissing",
     {"--text", "short.txt", "--font", "/nonexistent/font.ttf"},
     1,
     "cannot read font /nonexistent/font.ttf: "},
    {"FontFileDamaged", {"--text", "short.txt", "--font", "garbage.ttf"}, 1, "cannot read font "},
    {"FontNamesNoFamily",
     {"--text", "short.txt", "--font", ":bold"},
     1,
     "\":bold\" names no font family"},
    {"FontIsANamedPipe",
     {"--text", "short.txt", "--font", "fifo"},
     1,
     "fifo: it is a named pipe, not a font file"},
    {"TextMissing", {"--text", "missing.txt"}, 1, "cannot open "},
    {"TextEmpty", {"--text", "empty.txt"}, 1, "empty.txt is empty"},
    {"TextTooLong", {"--text", "huge.txt"}, 1, "huge.txt: more than 65536 bytes"},
    {"FolderAsText", {"--text", "."}, 1, "cannot read "},
    {"NamedPipeWithoutAWriter",
     {"--text", "fifo"},
     1,
     "fifo is empty (as a pipe is that no program has open for writing)"},
};

class ShowTextFailure : public ShowText, public testing::WithParamInterface<FailureCase> {};

TEST_P(ShowTextFailure, GivesItsStatusAndOneLineAndSendsNothing) {
    const FailureCase& c = GetParam();
    const auto write = [&](const char* name, const std::string& text) {
        epdtest::WriteBytes(dir / name, std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    std::string words;
    for (int i = 0; i < 100; ++i) {
        words += "words ";
    }
    write("long.txt", words);
    write("permille.txt", "\u2031");
    write("short.txt", "21 °C");
    write("garbage.ttf", "not a font, though its name says so");
    write("empty.txt", "");
    write("huge.txt", std::string(65537, 'x'));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if ((arg.find('.') != std::string::npos || arg == "fifo") && arg[0] != '/' &&
            arg[0] != '-') {
            arg = dir / arg;
        }
    }
    for (const char* program : {kShowLgpio, kShowWiringPi}) {
        SCOPED_TRACE(program);
        const epdtest::Run run = Show(program, args);
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_FALSE(run.err.empty());
        const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_NE(last.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(last.find("; nothing was sent\n"), std::string::npos) << run.err;
        EXPECT_FALSE(SentBytes(run)) << "a bad text must leave the panel as it was";
        EXPECT_EQ(run.out, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ShowTextFailure, testing::ValuesIn(kFailures),
                         [](const auto& test) { return std::string(test.param.name); });

// Where the text stops fitting is named by its line and byte, and none of it is quoted: the
// message goes to a journal that others may read, whoever's file the text was.
TEST_F(ShowText, WhatDoesNotFitIsNamedByItsPlaceNeverQuoted) {
    std::string text;
    for (int i = 0; i < 5; ++i) {
        text += "line\n";
    }
    text += "\x1b[31msecret\xff\r\nnext";
    epdtest::WriteBytes(dir / "t.txt", std::vector<std::uint8_t>(text.begin(), text.end()));
    const epdtest::Run run = Show(kShowLgpio, {"--text", dir / "t.txt", "--size", "40"});
    EXPECT_EQ(run.status, 8);
    EXPECT_NE(run.err.find(": 4 lines fit; the rest, from line 5 of " + dir / "t.txt" +
                           " (byte 20), does not; --shrink finds the largest size that fits; "
                           "nothing was sent\n"),
              std::string::npos)
        << run.err;
    for (const char* quoted : {"secret", "\x1b", "next", "\xff", "\uFFFD"}) {
        EXPECT_EQ(run.err.find(quoted), std::string::npos) << quoted << " in " << run.err;
    }
}

TEST_F(ShowText, WrongCommandLinesSendNothing) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--text", "a.txt", "--white"},
         "show one thing: a PNG file, --bw FILE, --text FILE or --white, not '--text a.txt' and "
         "'--white'"},
        {{"card.png", "--text", "a.txt"}, "show one thing"},
        {{"--white", "--font", "DejaVu Sans"}, "--font goes with --text"},
        {{"card.png", "--shrink"}, "--shrink goes with --text"},
        {{"--bw", "x.bw", "--color", "red"}, "--color goes with --text"},
        {{"--text", "a.txt", "--dither"}, "--dither is for a PNG or JPEG picture"},
        {{"--text", "a.txt", "--layout", "gui270"}, "--layout goes with --bw"},
        {{"--text"}, "--text needs a value"},
        {{"--text", "a.txt", "--size", "0"}, "--size wants a whole number from 1 to 200, not '0'"},
        {{"--text", "a.txt", "--size", "201"}, "--size wants a whole number from 1 to 200"},
        {{"--text", "a.txt", "--size", "20", "--size", "30"}, "--size is given twice"},
        {{"--text", "a.txt", "--align", "middle"},
         "--align is left, centre (or center) or right, not 'middle'"},
        {{"--text", "a.txt", "--colour", "white"}, "--colour is black or red, not 'white'"},
        {{"--text", "a.txt", "--colour", "red", "--color", "red"},
         "--colour is given twice (--color is the same option)"},
        {{"--text", "a.txt", "--margin", "100"},
         "--margin wants a whole number from 0 to 99, not '100'"},
        {{"--text", "a.txt", "--font="}, "--font needs a value"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const epdtest::Run run = Show(kShowLgpio, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("epd_show_lgpio: " + message, 0), 0u) << run.err;
        EXPECT_FALSE(SentBytes(run));
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(ShowText, HelpHasTheTextOptionsAndTheirExitStatus) {
    const epdtest::Run run = Show(kShowWiringPi, {"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* part :
         {"\n  epd_show_wiringpi --text FILE|- [--font NAME]...", "Default: DejaVu Sans",
          "\n  --shrink ", "\n  8    the text does not fit"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
}

}  // namespace
