// The show programs as a user runs them, on the simulated board: pictures land on the panel
// as the picture tool's preview says, pixel for pixel, in one panel cycle that ends with the
// panel asleep; every failure has its exit status, its line on standard error, and a bad
// picture or command line sends nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "png_read.h"
#include "run_program.h"
#include "tool_test_support.h"

namespace {

// Both macros must expand to string literals, since each initialises a char array. The same arrays
// later serve as paths to run and, in the failure table, to say which program a row is for.
constexpr char kShowLgpio[] = EPD_SHOW_LGPIO;
constexpr char kShowWiringPi[] = EPD_SHOW_WIRINGPI;
// Tests that loop over this list hold both programs to the same picture and the same closing line
// of output.
const char* const kShows[] = {kShowLgpio, kShowWiringPi};
// One number serves as width and height. Turned() relies on the panel being square: a quarter turn
// then fits the same Picture type.
constexpr int kSize = epdsim::kPanelSize;

using epdsim::Picture;
using epdsim::Pixel;
using Env = std::vector<std::pair<std::string, std::string>>;

// ---- Pictures ---------------------------------------------------------------------------

// 320 x 240, photo-like: smooth colour fields, a warm blob and fine noise, so that every
// ink and many shades between them occur, and the fit leaves white bands above and below.
std::vector<std::uint8_t> PhotoPng() {
    // Fitted in proportion, 320 columns shrink to 200 and 240 rows to 150, which leaves 50 of the
    // panel's 200 rows for the bands.
    const int w = 320, h = 240;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int dx = x - 200, dy = y - 110;
            const bool blob = dx * dx + dy * dy < 60 * 60;
            // The noise is a fixed function of the position, so every run makes the same picture.
            // The remainder is 0 to 22, the noise therefore -11 to 11: at (1, 0), 7919 % 23 is 7,
            // which gives -4.
            const int noise = static_cast<int>((x * 7919u + y * 104729u) % 23u) - 11;
            const int r = blob ? 210 : x * 255 / w;
            const int g = blob ? 40 : y * 255 / h;
            const int b = blob ? 30 : 255 - x * 255 / w;
            for (const int c : {r, g, b}) {
                // The clamp keeps noise from wrapping round in a byte. At (0, 0) red is 0 and the
                // noise -11; without the clamp that would be stored as 245, a bright speck in a
                // dark corner.
                rgb.push_back(static_cast<std::uint8_t>(std::clamp(c + noise, 0, 255)));
            }
        }
    }
    return epdtest::MakeRgbPng(w, h, rgb);
}

// 150 x 300, line art: black strokes and a grey frame on white, portrait, so that the fit
// enlarges it and pads left and right.
std::vector<std::uint8_t> LineArtPng() {
    const int w = 150, h = 300;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Three families of strokes: diagonals three pixels wide every 37, horizontal pairs of
            // rows every 50, and a vertical line over columns 74 to 76.
            const bool stroke = (x + y) % 37 < 3 || (y % 50) < 2 || std::abs(x - 75) < 2;
            const bool frame = x < 6 || x >= w - 6 || y < 6 || y >= h - 6;
            // Strokes win over the frame where they cross. The frame's 140 is below the 200 of the
            // LineArtThreshold200 row and well away from both black and white, so the threshold
            // has a real shade to decide.
            const std::uint8_t level = stroke ? 0 : frame ? 140 : 255;
            rgb.insert(rgb.end(), {level, level, level});
        }
    }
    return epdtest::MakeRgbPng(w, h, rgb);
}

// 200 x 200, a red/black test card: a red square top left, a black one top right, a
// checkerboard below and a one-pixel border: no quarter turn maps it onto itself.
std::vector<std::uint8_t> TestCardPng() {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            std::uint8_t r = 255, g = 255, b = 255;
            const bool border = x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1;
            // Black is tested first, so the border stays whole where other shapes touch it. The
            // checkerboard has 10-pixel squares from row 110 down: (10, 110) gives 1 + 11 = 12,
            // even, so black, while (20, 110) gives 13 and stays white.
            if (border || (x >= 120 && x < 180 && y >= 20 && y < 80) ||
                (y >= 110 && ((x / 10 + y / 10) % 2 == 0))) {
                r = g = b = 0;
            } else if (x >= 20 && x < 90 && y >= 20 && y < 60) {
                // Only green and blue drop to 0, leaving (255, 0, 0), which PanelPixels() reads
                // back as red.
                g = b = 0;
            }
            rgb.insert(rgb.end(), {r, g, b});
        }
    }
    return epdtest::MakeRgbPng(kSize, kSize, rgb);
}

// Any PNG of the panel's size as panel pixels, each the nearest of the three inks.
Picture PanelPixels(const std::string& path) {
    // Zero-initialised, the picture is all white, because Pixel::White is 0. That is what a caller
    // gets when the file cannot be used.
    Picture picture{};
    const std::optional<epdtest::Image> image = epdtest::ReadPng(path);
    EXPECT_TRUE(image && image->width == kSize && image->height == kSize) << path;
    // EXPECT_TRUE records the failure but does not stop, and ASSERT cannot be used in a function
    // that returns a value. This second test keeps the loops from reading an absent or smaller
    // image.
    if (!image || image->width != kSize || image->height != kSize) {
        return picture;
    }
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Rows follow one another at three bytes a pixel: (5, 2) starts at byte (2 * 200 + 5)
            // * 3 = 1215.
            const unsigned char* p = &image->rgb[static_cast<std::size_t>((y * kSize + x) * 3)];
            // The order of the tests matters. Black and red both have low green, so a low red
            // channel must settle black first; after that, low green can only mean red ink. Blue
            // is not needed to tell the three apart.
            picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                p[0] < 128   ? Pixel::Black
                : p[1] < 128 ? Pixel::Red
                             : Pixel::White;
        }
    }
    return picture;
}

// The picture turned clockwise by a quarter turn, `degrees / 90` times.
Picture Turned(Picture picture, int degrees) {
    // The picture is a copy, so the caller's stays as it was. 270 takes three passes through the
    // loop, and 0 returns the picture unturned.
    for (; degrees > 0; degrees -= 90) {
        // Each pass fills a second picture, since writing in place would overwrite pixels that
        // have yet to be read.
        Picture turned{};
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // What was at (x, y) moves to (kSize - 1 - y, x).
                turned[static_cast<std::size_t>(x)][static_cast<std::size_t>(kSize - 1 - y)] =
                    picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            }
        }
        picture = turned;
    }
    return picture;
}

// Returns the number of differing pixels rather than a yes or no, so a failed check shows whether
// a few dots or the whole picture went wrong. The result runs from 0 to 40000.
int Differing(const Picture& a, const Picture& b) {
    int differing = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            differing += a[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] !=
                         b[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        }
    }
    return differing;
}

// ---- Runs -------------------------------------------------------------------------------

class ShowTest : public testing::Test {
  protected:
    // googletest builds a new fixture for each test, so the three pictures are written afresh
    // every time and a test may add files of its own beside them.
    void SetUp() override {
        epdtest::WriteBytes(dir / "photo.png", PhotoPng());
        epdtest::WriteBytes(dir / "lineart.png", LineArtPng());
        epdtest::WriteBytes(dir / "card.png", TestCardPng());
    }

    // Lets the test tables name files without a folder. An argument counts as a file when it has a
    // dot and does not start with '-': "card.png" gets the folder, while "--white", "200" and
    // "gui270" pass through. "/" has no dot, so the FolderAsPicture case really gets the root
    // folder. A new file name in a table needs a dot to be found.
    std::vector<std::string> InDir(std::vector<std::string> args) const {
        for (std::string& arg : args) {
            if (arg.find('.') != std::string::npos && arg[0] != '-') {
                arg = dir / arg;
            }
        }
        return args;
    }

    // What the picture tool's preview draws for these preview arguments.
    Picture Preview(const std::vector<std::string>& preview_args) {
        std::vector<std::string> args{"preview"};
        for (const std::string& arg : InDir(preview_args)) {
            args.push_back(arg);
        }
        // Every call writes the same preview.png, but the picture is read into memory before
        // returning, so a later preview cannot change an earlier result.
        args.push_back(dir / "preview.png");
        const epdtest::Run run = runner.Start(EPD_PICTURE_PROGRAM, args, {});
        EXPECT_EQ(run.status, 0) << run.err;
        return PanelPixels(dir / "preview.png");
    }

    // The preview of a PNG converted with the convert options.
    Picture Converted(const std::string& png, const std::vector<std::string>& options) {
        // Goes by way of raw plane files: convert writes the black and the red plane, and
        // Preview() draws the two together. The paths here carry the folder already, whereas
        // Preview() gets bare names because it adds the folder itself.
        std::vector<std::string> args{"convert",    dir / png,   "--quiet",    "--bw-raw",
                                      dir / "c.bw", "--red-raw", dir / "c.red"};
        args.insert(args.end(), options.begin(), options.end());
        const epdtest::Run run = runner.Start(EPD_PICTURE_PROGRAM, args, {});
        EXPECT_EQ(run.status, 0) << run.err;
        return Preview({"--bw", "c.bw", "--red", "c.red"});
    }

    // The environment pairs steer the simulated board for this run, for example EPD_SIM_FAIL=spi.
    epdtest::Run Show(const char* program, const std::vector<std::string>& args,
                      const Env& env = {}) {
        return runner.Start(program, InDir(args), env);
    }

    // A run that worked: status 0, one refresh, no protocol violation, the panel asleep.
    static Picture Shown(const epdtest::Run& run) {
        // These are EXPECT checks, so a run that fails one of them still yields a picture to
        // compare, and the report shows both problems.
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string summary = run.File("summary.txt");
        EXPECT_EQ(epdtest::SummaryCount(summary, "refreshes"), 1) << summary;
        EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
        EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
        // The picture of the first refresh; the count of 1 checked above makes it the final
        // picture as well.
        return PanelPixels(run.folder + "/refresh-01.png");
    }

    epdtest::ScratchDir dir;
    epdtest::ProgramRunner runner;
};

// Whether the run put any byte on the wire.
bool SentBytes(const epdtest::Run& run) {
    // The six leading spaces belong to the way the trace prints a byte. If that layout changed,
    // this would return false for every run; the failure rows that expect bytes on the wire would
    // then fail and reveal it.
    return run.File("trace.txt").find("      spi 0x") != std::string::npos;
}

// ---- Pictures on the panel ----------------------------------------------------------------

struct PictureCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    const char* png;
    std::vector<std::string> options;  // for show and convert alike
    int rotation;                      // given to show alone
};

// googletest finds this overload by the argument's type and prints the row's name in place of a
// dump of the struct's bytes.
void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

// Rows without options leave both the show program and convert at their defaults, so they also
// require those defaults to agree. Most turns use the test card, as its lack of symmetry tells 90,
// 180 and 270 apart.
const PictureCase kPictureCases[] = {
    {"PhotoDithered", "photo.png", {"--dither"}, 0},
    {"PhotoDitheredNoRed", "photo.png", {"--dither", "--no-red"}, 0},
    {"PhotoThreshold", "photo.png", {}, 0},
    {"LineArt", "lineart.png", {}, 0},
    {"LineArtThreshold200", "lineart.png", {"--threshold", "200"}, 0},
    {"TestCard", "card.png", {}, 0},
    {"TestCardNoRed", "card.png", {"--no-red"}, 0},
    {"TestCardTurned90", "card.png", {}, 90},
    {"TestCardTurned180", "card.png", {}, 180},
    {"TestCardTurned270", "card.png", {}, 270},
    {"PhotoDitheredTurned90", "photo.png", {"--dither"}, 90},
};

class ShowPicture : public ShowTest, public testing::WithParamInterface<PictureCase> {};

TEST_P(ShowPicture, LandsOnThePanelAsThePreviewSays) {
    const PictureCase& c = GetParam();
    const Picture upright = Converted(c.png, c.options);
    // The turn is applied to the finished panel pixels, after fit and dither. A program that
    // turned the photo first and dithered afterwards could place its dots differently, which the
    // PhotoDitheredTurned90 row would catch.
    const Picture expected = Turned(upright, c.rotation);
    // Without this guard a picture that looks the same after the turn would let a program pass
    // that ignores --rotate.
    if (c.rotation != 0) {
        ASSERT_GT(Differing(expected, upright), 0) << "the turn must show in the picture";
    }
    std::vector<std::string> args{c.png};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.rotation != 0) {
        // Written with '=', while the plane file test passes the option and its value as two
        // arguments, so both spellings are exercised.
        args.push_back("--rotate=" + std::to_string(c.rotation));
    }
    for (const char* program : kShows) {
        SCOPED_TRACE(program);
        const epdtest::Run run = Show(program, args);
        EXPECT_EQ(Differing(Shown(run), expected), 0);
        EXPECT_NE(run.out.find("; shown\n"), std::string::npos) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ShowPicture, testing::ValuesIn(kPictureCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ShowTest, PlaneFilesLandAsThePreviewOfTheSameFilesSays) {
    for (const char* layout : {"full", "gui270"}) {
        const std::string l = layout;
        // One convert run per layout writes the same planes twice, as C++ arrays in a single .inc
        // file and as two raw files.
        const epdtest::Run made = runner.Start(
            EPD_PICTURE_PROGRAM,
            {"convert", dir / "card.png", "--quiet", "--layout", l, "--cpp", dir / (l + ".inc"),
             "--bw-raw", dir / (l + ".bw"), "--red-raw", dir / (l + ".red")},
            {});
        // Stops here on failure, since the cases below read these files.
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // The same arguments go to preview and to show.
    const std::vector<std::vector<std::string>> cases = {
        {"--bw", "full.inc", "--red", "full.inc"},
        {"--bw", "gui270.inc", "--red", "gui270.inc", "--layout", "gui270"},
        {"--bw", "full.bw", "--red", "full.red"},
        {"--bw", "gui270.bw", "--layout", "gui270"},  // no red
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const Picture expected = Preview(args);
        for (const char* program : kShows) {
            SCOPED_TRACE(program);
            EXPECT_EQ(Differing(Shown(Show(program, args)), expected), 0);
        }
    }
    std::vector<std::string> turned{"--bw", "full.inc", "--red", "full.inc"};
    // The preview is taken before --rotate joins the arguments: the preview stays upright and
    // Turned() supplies the expected turn.
    const Picture expected = Turned(Preview(turned), 270);
    turned.insert(turned.end(), {"--rotate", "270"});
    EXPECT_EQ(Differing(Shown(Show(kShowLgpio, turned)), expected), 0);
}

TEST_F(ShowTest, WhiteIsTheDemosWhiteCycle) {
    for (const char* program : kShows) {
        SCOPED_TRACE(program);
        const epdtest::Run run = Show(program, {"--white"});
        const Picture shown = Shown(run);
        EXPECT_EQ(Differing(shown, Picture{}), 0) << "not all white";  // Pixel::White is 0
        // Cuts out the last line. The search starts at size - 2 to step over the final newline and
        // finds the one before it; with no earlier newline, npos + 1 wraps to 0 and the whole
        // output is compared.
        EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1), "white; shown\n");
    }
    const auto show = epdtest::CyclesFromTrace(Show(kShowLgpio, {"--white"}).File("trace.txt"));
    const auto demo =
        epdtest::CyclesFromTrace(runner.Start(EPD_DEMO_LGPIO, {}, {}).File("trace.txt"));
    // Both checks must stop the test, because front() on an empty vector is undefined. The
    // comparison after them covers every recorded byte of the cycle, not just the picture.
    ASSERT_EQ(show.size(), 1u);
    ASSERT_FALSE(demo.empty());
    EXPECT_EQ(show.front(), demo.front());
}

TEST_F(ShowTest, OneCycleEndsAsleepAndLgpioReleasesSpiThenTheChip) {
    const epdtest::Run run = Show(kShowLgpio, {"card.png"});
    const std::string trace = run.File("trace.txt");
    const auto cycles = epdtest::CyclesFromTrace(trace);
    ASSERT_EQ(cycles.size(), 1u);
    const std::vector<std::string>& bytes = cycles.front();
    // The iterator arithmetic on the next line needs at least two entries.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(bytes.end() - 2, bytes.end()),
              (std::vector<std::string>{"C10", "D01"}))
        << "the cycle ends with deep sleep";
    // The cycle's last two bytes are 0x10 and 0x01, as checked above, so the last "spi 0x10" in
    // the trace is the sleep command.
    const size_t sleep = trace.rfind("spi 0x10");
    const size_t spi = trace.rfind("lgSpiClose(");
    const size_t chip = trace.rfind("lgGpiochipClose(");
    // A missing close would give npos, the largest size_t, and could slip through the comparisons
    // below as "later". The sleep position needs no such check, because npos there fails the first
    // comparison.
    ASSERT_NE(spi, std::string::npos);
    ASSERT_NE(chip, std::string::npos);
    EXPECT_LT(sleep, spi);
    EXPECT_LT(spi, chip);
    const std::string summary = "open pi gpiochip\nInit gpio for lgpio\r\n" + (dir / "card.png") +
                                ": 200 x 200 fitted to 200 x 200 at (0, 0); ";
    // rfind with position 0 can only match at the very start, so this tests a prefix. The card
    // already has the panel's size, hence the fit of 200 x 200 at (0, 0).
    EXPECT_EQ(run.out.rfind(summary, 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" red, "), std::string::npos) << run.out;
    // The expected ending is 21 characters long, newline included; the two must change together.
    EXPECT_EQ(run.out.substr(run.out.size() - 21), " white pixels; shown\n");
}

TEST_F(ShowTest, HelpNamesTheProgramAndItsExitStatuses) {
    const std::pair<const char*, std::string> programs[] = {{kShowLgpio, "epd_show_lgpio"},
                                                            {kShowWiringPi, "epd_show_wiringpi"}};
    for (const auto& [program, name] : programs) {
        // --dither has no picture to work on here, yet the help is printed with status 0: asking
        // for help comes before any complaint about what is missing.
        const epdtest::Run run = Show(program, {"--dither", "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("\n  " + name + " PICTURE.png [--threshold"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("PROGRAM"), std::string::npos);
        EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
        EXPECT_FALSE(SentBytes(run));
    }
}

// ---- Failures -----------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // Settings for the simulated board that provoke the failure; empty where the arguments alone
    // are at fault.
    Env env;
    int status;
    const char* message;  // in the last line of standard error
    bool sends;           // whether bytes reach the wire before it gives up
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

// The statuses group the causes: 1 for an unusable file, 3 for the GPIO chip or wiringPi's set-up,
// 4 for SPI, 5 for a panel that stays busy and 6 for one that never goes busy. An absent panel
// gives 5 with lgpio but 6 with wiringPi. Messages that start with the program's name check that
// prefix too; the others match just a fragment.
const FailureCase kFailures[] = {
    {"LgpioChip",
     kShowLgpio,
     {"card.png"},
     {{"EPD_SIM_FAIL", "gpiochip0"}},
     3,
     "epd_show_lgpio: cannot open the GPIO chip (",
     false},
    {"LgpioChipPermission",
     kShowLgpio,
     {"--white"},
     {{"EPD_SIM_FAIL", "gpio-permission"}},
     3,
     "cannot open the GPIO chip",
     false},
    {"LgpioSpi",
     kShowLgpio,
     {"card.png"},
     {{"EPD_SIM_FAIL", "spi"}},
     4,
     "epd_show_lgpio: cannot open SPI bus 0, chip select 0 (",
     false},
    {"WiringPiSetUp",
     kShowWiringPi,
     {"card.png"},
     {{"EPD_SIM_FAIL", "wiringpi-setup"}},
     3,
     "epd_show_wiringpi: wiringPi could not set itself up",
     false},
    {"WiringPiSpi",
     kShowWiringPi,
     {"--white"},
     {{"EPD_SIM_FAIL", "wiringpi-spi"}},
     4,
     "epd_show_wiringpi: wiringPi cannot open SPI channel 0",
     false},
    {"LgpioBusyStuckHigh",
     kShowLgpio,
     {"card.png"},
     {{"EPD_SIM_BUSY", "stuck-high"}},
     5,
     "epd_show_lgpio: the panel stayed busy for 45 s",
     true},
    {"WiringPiBusyStuckHigh",
     kShowWiringPi,
     {"--white"},
     {{"EPD_SIM_BUSY", "stuck-high"}},
     5,
     "epd_show_wiringpi: the panel stayed busy for 45 s",
     true},
    {"LgpioNoPanel",
     kShowLgpio,
     {"card.png"},
     {{"EPD_SIM_PANEL", "absent"}},
     5,
     "the panel stayed busy",
     true},
    {"WiringPiNoPanel",
     kShowWiringPi,
     {"card.png"},
     {{"EPD_SIM_PANEL", "absent"}},
     6,
     "epd_show_wiringpi: the panel never went busy for the refresh",
     true},
    {"MissingPicture", kShowLgpio, {"missing.png"}, {}, 1, "cannot open", false},
    {"FolderAsPicture", kShowLgpio, {"--bw", "/"}, {}, 1, "cannot read /", false},
    {"NotAPng", kShowWiringPi, {"garbage.png"}, {}, 1, "; nothing was sent", false},
    {"ShortPlaneFile",
     kShowLgpio,
     {"--bw", "short.bw"},
     {},
     1,
     "a raw plane is exactly 5000",
     false},
    {"CppWithoutArrays", kShowLgpio, {"--bw", "empty.inc"}, {}, 1, "no array found", false},
};

class ShowFailure : public ShowTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ShowFailure, GivesItsStatusAndOneLineAndLeavesThePanelAsleep) {
    const FailureCase& c = GetParam();
    epdtest::WriteBytes(dir / "garbage.png", {'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'});
    // 10 bytes against the 5000 of a full plane, which is 200 x 200 pixels at eight to the byte.
    epdtest::WriteBytes(dir / "short.bw", std::vector<std::uint8_t>(10, 0xFF));
    epdtest::WriteBytes(dir / "empty.inc", {'/', '/', '\n'});
    const epdtest::Run run = Show(c.program, c.args, c.env);
    EXPECT_EQ(run.status, c.status);
    // An empty string has no back(), so the test must stop here.
    ASSERT_FALSE(run.err.empty());
    ASSERT_EQ(run.err.back(), '\n');
    // Only the last line has to carry the message; earlier lines on standard error are allowed.
    const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    EXPECT_NE(last.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(last.find("shown"), std::string::npos);
    EXPECT_EQ(SentBytes(run), c.sends);
    const std::string summary = run.File("summary.txt");
    // At most 0 rather than exactly 0, so a negative result from SummaryCount() passes as well.
    EXPECT_LE(epdtest::SummaryCount(summary, "refreshes"), 0) << summary;
    if (c.sends) {
        // It could not finish, but it did put the panel to sleep.
        const auto cycles = epdtest::CyclesFromTrace(run.File("trace.txt"));
        ASSERT_EQ(cycles.size(), 1u);
        // The last entry is the sleep command's data byte, so the command itself stands second
        // from the end.
        EXPECT_EQ(cycles.front().end()[-2], "C10");
        EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ShowFailure, testing::ValuesIn(kFailures),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ShowTest, WrongCommandLinesSendNothing) {
    // The x.bw and x.red files named here are never created. Status 2 instead of 1 thus shows that
    // the command line is judged before any file is opened.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "say what to show: a PNG file, --bw FILE or --white"},
        {{"card.png", "photo.png"}, "one picture at a time, not 2"},
        {{"card.png", "--white"}, "show one thing"},
        {{"--bw", "x.bw", "card.png"}, "show one thing"},
        {{"card.png", "--dither", "--threshold", "10"}, "--threshold and --dither exclude"},
        {{"card.png", "--threshold", "256"}, "--threshold wants a whole number from 0 to 255"},
        {{"card.png", "--rotate", "45"}, "--rotate is 0, 90, 180 or 270, not '45'"},
        {{"card.png", "--rotate"}, "--rotate needs a value"},
        {{"card.png", "--red", "x.red"}, "--red goes with --bw"},
        {{"--white", "--no-red"}, "--no-red is for a PNG picture"},
        {{"--white", "--rotate", "90"}, "--rotate does not go with --white"},
        {{"--bw", "x.bw", "--layout", "sideways"}, "--layout is 'full' or 'gui270'"},
        {{"card.png", "--quiet", "--quiet"}, "--quiet is given twice"},
        {{"card.png", "--white=yes"}, "--white takes no value"},
        {{"card.png", "--scale", "2"}, "unknown option '--scale'"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const epdtest::Run run = Show(kShowLgpio, args);
        EXPECT_EQ(run.status, 2);
        // A prefix test, so the table may leave out the end of a message.
        EXPECT_EQ(run.err.rfind("epd_show_lgpio: " + message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try 'epd_show_lgpio --help'."), std::string::npos);
        EXPECT_FALSE(SentBytes(run));
        EXPECT_EQ(run.out, "");
    }
}

// The kit's programs read their command lines by one rule: what starts with '-' is an option
// wherever it stands, so it is never taken for the value of the option before it.
TEST_F(ShowTest, EveryProgramReadsOptionsByOneRule) {
    // 5000 bytes make exactly one plane, so the command lines built on this file are valid by
    // themselves.
    epdtest::WriteBytes(dir / "white.bw", std::vector<std::uint8_t>(5000, 0xFF));
    struct Program {
        const char* path;
        const char* name;
        std::vector<std::string> valid;  // a command line it takes
    };
    // Each program starts from a command line it accepts, so the outcome depends on the arguments
    // a case appends.
    const Program programs[] = {
        {EPD_PICTURE_PROGRAM, "epd_picture", {"convert", dir / "card.png", "--bw-raw", dir / "x"}},
        {EPD_PICTURE_PROGRAM, "epd_picture", {"preview", "--bw", dir / "white.bw", dir / "x.png"}},
        {kShowLgpio, "epd_show_lgpio", {"--bw", dir / "white.bw"}},
        {kShowWiringPi, "epd_show_wiringpi", {"--bw", dir / "white.bw"}},
    };
    struct Case {
        std::vector<std::string> args;  // after the valid ones
        int status;
        std::string message;  // how standard error starts after the name; none for the help
    };
    // Arguments are judged from left to right and the first decisive one wins: "--bogus --help" is
    // an error, while "--layout full --help --bogus" prints the help and never complains of
    // --bogus. With '=' even a value that starts with '-' reaches the option, which then rejects
    // it by its own rule.
    const Case cases[] = {
        {{"--layout", "--help"},
         2,
         "--layout needs a value, not the option --help (a value that starts with - is "
         "written --layout=--help)"},
        {{"--layout", "-h", "full"}, 2, "--layout needs a value, not the option -h"},
        {{"--layout=--help"}, 2, "--layout is 'full' or 'gui270', not '--help'"},
        {{"--bogus", "--help"}, 2, "unknown option '--bogus'"},
        {{"--layout", "full", "--help", "--bogus"}, 0, ""},
        {{"-h"}, 0, ""},
    };
    for (const Program& program : programs) {
        for (const Case& c : cases) {
            std::vector<std::string> args = program.valid;
            args.insert(args.end(), c.args.begin(), c.args.end());
            SCOPED_TRACE(testing::PrintToString(args));
            const epdtest::Run run = runner.Start(program.path, args, {});
            EXPECT_EQ(run.status, c.status) << run.err;
            if (c.message.empty()) {
                EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
                EXPECT_EQ(run.err, "");
            } else {
                EXPECT_EQ(run.err.rfind(std::string(program.name) + ": " + c.message, 0), 0u)
                    << run.err;
            }
            // These are the outputs the valid command lines name. The folder is shared by all the
            // loops, so a file written by any earlier combination would show up here too.
            EXPECT_FALSE(std::filesystem::exists(dir / "x")) << "convert wrote its output";
            EXPECT_FALSE(std::filesystem::exists(dir / "x.png")) << "preview wrote its output";
        }
    }
}

// A signal in the middle of the cycle waits for the panel to sleep.
TEST_F(ShowTest, InterruptedItStillPutsThePanelToSleep) {
    const std::string folder = dir / "interrupted";
    const pid_t child = fork();
    if (child == 0) {
        // The child inherits the environment of the test, so simulator settings from outside are
        // cleared before its own are made.
        for (const char* name : epdtest::kSimVariables) {
            unsetenv(name);
        }
        setenv("EPD_SIM_OUT", folder.c_str(), 1);
        // In real time with a refresh of 1500 ms, the cycle is still under way when the signal
        // arrives after 300 ms.
        setenv("EPD_SIM_REALTIME", "1", 1);
        setenv("EPD_SIM_REFRESH_MS", "1500", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // The argument list ends in a cast null pointer because a variadic call does not convert a
        // plain nullptr or 0 to the char pointer it expects.
        execl(kShowLgpio, kShowLgpio, "--white", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers or
        // flushing the buffers copied from the test process, and 127 cannot be mistaken for the
        // expected 130.
        _exit(127);
    }
    // A failed fork returns -1, and kill(-1, SIGINT) would signal every process this user may
    // signal, so the test must stop before that call.
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // True only if the program ended by exiting. Had SIGINT killed it outright, WIFSIGNALED would
    // hold and there would be no exit status to read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal, leaving the panel awake";
    // 128 plus the signal number, the shell's convention: SIGINT is 2, so 130.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    // This run was started by hand and not through the runner, so its summary is read straight
    // from the folder given in EPD_SIM_OUT.
    std::ifstream file(folder + "/summary.txt");
    std::stringstream text;
    text << file.rdbuf();
    const std::string summary = text.str();
    EXPECT_NE(summary.find("violations: 0"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
    std::filesystem::remove_all(folder);
}

}  // namespace
