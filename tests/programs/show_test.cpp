// The show programs as a user runs them, on the simulated board: pictures land on the panel
// as the picture tool's preview says, pixel for pixel, in one panel cycle that ends with the
// panel asleep; every failure has its exit status, its line on standard error, and a bad
// picture or command line sends nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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

#include "jpeg_make.h"
#include "png_read.h"
#include "run_program.h"
#include "tool_test_support.h"

namespace {

const char* const kShowLgpio = EPD_SHOW_LGPIO;
const char* const kShowWiringPi = EPD_SHOW_WIRINGPI;
const char* const kShows[] = {kShowLgpio, kShowWiringPi};
constexpr int kSize = epd::DefaultPanel().width;  // the default panel's square picture

using epdsim::Picture;
using epdsim::Pixel;
using Env = std::vector<std::pair<std::string, std::string>>;

// ---- Pictures ---------------------------------------------------------------------------

// 320 x 240, photo-like: smooth colour fields, a warm blob and fine noise, so that every
// ink and many shades between them occur, and the fit leaves white bands above and below.
std::vector<std::uint8_t> PhotoPng() {
    const int w = 320, h = 240;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int dx = x - 200, dy = y - 110;
            const bool blob = dx * dx + dy * dy < 60 * 60;
            const int noise = static_cast<int>((x * 7919u + y * 104729u) % 23u) - 11;
            const int r = blob ? 210 : x * 255 / w;
            const int g = blob ? 40 : y * 255 / h;
            const int b = blob ? 30 : 255 - x * 255 / w;
            for (const int c : {r, g, b}) {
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
            const bool stroke = (x + y) % 37 < 3 || (y % 50) < 2 || std::abs(x - 75) < 2;
            const bool frame = x < 6 || x >= w - 6 || y < 6 || y >= h - 6;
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
            if (border || (x >= 120 && x < 180 && y >= 20 && y < 80) ||
                (y >= 110 && ((x / 10 + y / 10) % 2 == 0))) {
                r = g = b = 0;
            } else if (x >= 20 && x < 90 && y >= 20 && y < 60) {
                g = b = 0;
            }
            rgb.insert(rgb.end(), {r, g, b});
        }
    }
    return epdtest::MakeRgbPng(kSize, kSize, rgb);
}

// Any PNG of the panel's size as panel pixels, each the nearest of the three inks.
Picture PanelPixels(const std::string& path) {
    Picture picture(kSize, kSize);
    const std::optional<epdtest::Image> image = epdtest::ReadPng(path);
    EXPECT_TRUE(image && image->width == kSize && image->height == kSize) << path;
    if (!image || image->width != kSize || image->height != kSize) {
        return picture;
    }
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const unsigned char* p = &image->rgb[static_cast<std::size_t>((y * kSize + x) * 3)];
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
    for (; degrees > 0; degrees -= 90) {
        Picture turned(kSize, kSize);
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
    void SetUp() override {
        epdtest::WriteBytes(dir / "photo.png", PhotoPng());
        epdtest::WriteBytes(dir / "lineart.png", LineArtPng());
        epdtest::WriteBytes(dir / "card.png", TestCardPng());
        // The photo again as a camera would store it.
        const epd_picture::RgbImage photo = epd_picture::DecodePng(PhotoPng(), "photo.png");
        epdtest::JpegRecipe jpeg;
        jpeg.width = photo.width;
        jpeg.height = photo.height;
        jpeg.samples = photo.rgb;
        epdtest::WriteBytes(dir / "photo.jpg", epdtest::MakeJpeg(jpeg));
    }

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
        args.push_back(dir / "preview.png");
        const epdtest::Run run = runner.Start(EPD_PICTURE_PROGRAM, args, {});
        EXPECT_EQ(run.status, 0) << run.err;
        return PanelPixels(dir / "preview.png");
    }

    // The preview of a PNG converted with the convert options.
    Picture Converted(const std::string& png, const std::vector<std::string>& options) {
        std::vector<std::string> args{"convert",    dir / png,   "--quiet",    "--bw-raw",
                                      dir / "c.bw", "--red-raw", dir / "c.red"};
        args.insert(args.end(), options.begin(), options.end());
        const epdtest::Run run = runner.Start(EPD_PICTURE_PROGRAM, args, {});
        EXPECT_EQ(run.status, 0) << run.err;
        return Preview({"--bw", "c.bw", "--red", "c.red"});
    }

    epdtest::Run Show(const char* program, const std::vector<std::string>& args,
                      const Env& env = {}) {
        return runner.Start(program, InDir(args), env);
    }

    // A run that worked: status 0, one refresh, no protocol violation, the panel asleep.
    static Picture Shown(const epdtest::Run& run) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, run.SimNotice());
        const std::string summary = run.File("summary.txt");
        EXPECT_EQ(epdtest::SummaryCount(summary, "refreshes"), 1) << summary;
        EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
        EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
        return PanelPixels(run.folder + "/refresh-01.png");
    }

    epdtest::ScratchDir dir;
    epdtest::ProgramRunner runner;
};

// Whether the run put any byte on the wire.
bool SentBytes(const epdtest::Run& run) {
    return run.File("trace.txt").find("      spi 0x") != std::string::npos;
}

// ---- Pictures on the panel ----------------------------------------------------------------

struct PictureCase {
    const char* name;
    const char* png;
    std::vector<std::string> options;  // for show and convert alike
    int rotation;                      // given to show alone
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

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
    {"JpegPhotoDithered", "photo.jpg", {"--dither"}, 0},
};

class ShowPicture : public ShowTest, public testing::WithParamInterface<PictureCase> {};

TEST_P(ShowPicture, LandsOnThePanelAsThePreviewSays) {
    const PictureCase& c = GetParam();
    const Picture upright = Converted(c.png, c.options);
    const Picture expected = Turned(upright, c.rotation);
    if (c.rotation != 0) {
        ASSERT_GT(Differing(expected, upright), 0) << "the turn must show in the picture";
    }
    std::vector<std::string> args{c.png};
    args.insert(args.end(), c.options.begin(), c.options.end());
    if (c.rotation != 0) {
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
        const epdtest::Run made = runner.Start(
            EPD_PICTURE_PROGRAM,
            {"convert", dir / "card.png", "--quiet", "--layout", l, "--cpp", dir / (l + ".inc"),
             "--bw-raw", dir / (l + ".bw"), "--red-raw", dir / (l + ".red")},
            {});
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
    const Picture expected = Turned(Preview(turned), 270);
    turned.insert(turned.end(), {"--rotate", "270"});
    EXPECT_EQ(Differing(Shown(Show(kShowLgpio, turned)), expected), 0);
}

// The show program's white is the demo's white cycle byte for byte, though the show program
// streams each plane and sleeps while it waits, and the demo sends a byte a transfer and reads
// BUSY again at once: the link gives each its path.
TEST_F(ShowTest, WhiteIsTheDemosWhiteCycleOnTheOtherPath) {
    struct Pair {
        const char* show;
        const char* demo;
        size_t white_cycle;  // the demo's first
    };
    const Pair pairs[] = {{kShowLgpio, EPD_DEMO_LGPIO, 0}, {kShowWiringPi, EPD_DEMO_WIRINGPI, 2}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.show);
        const epdtest::Run show = Show(pair.show, {"--white"});
        EXPECT_EQ(Differing(Shown(show), Picture(kSize, kSize)), 0) << "not all white";
        EXPECT_EQ(show.out.substr(show.out.rfind('\n', show.out.size() - 2) + 1), "white; shown\n");
        const epdtest::Run demo = runner.Start(pair.demo, {}, {});
        const auto show_cycles = epdtest::CyclesFromTrace(show.File("trace.txt"));
        const auto demo_cycles = epdtest::CyclesFromTrace(demo.File("trace.txt"));
        ASSERT_EQ(show_cycles.size(), 1u);
        ASSERT_GT(demo_cycles.size(), pair.white_cycle);
        EXPECT_EQ(show_cycles.front(), demo_cycles[pair.white_cycle]);

        const std::string shown = show.File("summary.txt");
        EXPECT_NE(shown.find("upload: 10000 bytes of RAM in 6 SPI calls"), std::string::npos)
            << shown;
        EXPECT_NE(shown.find("of BUSY, sleeping between them"), std::string::npos) << shown;
        const std::string demoed = demo.File("summary.txt");
        EXPECT_NE(demoed.find("upload: 10000 bytes of RAM in 10002 SPI calls"), std::string::npos)
            << demoed;
        EXPECT_NE(demoed.find("of BUSY, each straight after the last"), std::string::npos)
            << demoed;
        EXPECT_EQ(demoed.find("sleeping"), std::string::npos) << demoed;
    }
}

TEST_F(ShowTest, OneCycleEndsAsleepAndLgpioReleasesSpiThenTheChip) {
    const epdtest::Run run = Show(kShowLgpio, {"card.png"});
    const std::string trace = run.File("trace.txt");
    const auto cycles = epdtest::CyclesFromTrace(trace);
    ASSERT_EQ(cycles.size(), 1u);
    const std::vector<std::string>& bytes = cycles.front();
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(bytes.end() - 2, bytes.end()),
              (std::vector<std::string>{"C10", "D01"}))
        << "the cycle ends with deep sleep";
    const size_t sleep = trace.rfind("spi 0x10");
    const size_t spi = trace.rfind("lgSpiClose(");
    const size_t chip = trace.rfind("lgGpiochipClose(");
    ASSERT_NE(spi, std::string::npos);
    ASSERT_NE(chip, std::string::npos);
    EXPECT_LT(sleep, spi);
    EXPECT_LT(spi, chip);
    const std::string summary = "open pi gpiochip\nInit gpio for lgpio\r\n" + (dir / "card.png") +
                                ": 200 x 200 fitted to 200 x 200 at (0, 0); ";
    EXPECT_EQ(run.out.rfind(summary, 0), 0u) << run.out;
    EXPECT_NE(run.out.find(" red, "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 21), " white pixels; shown\n");
}

TEST_F(ShowTest, HelpNamesTheProgramAndItsExitStatuses) {
    const std::pair<const char*, std::string> programs[] = {{kShowLgpio, "epd_show_lgpio"},
                                                            {kShowWiringPi, "epd_show_wiringpi"}};
    for (const auto& [program, name] : programs) {
        const epdtest::Run run = Show(program, {"--dither", "--help"});
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("\n  " + name + " PICTURE [--threshold"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("PROGRAM"), std::string::npos);
        EXPECT_NE(run.out.find("Exit status:"), std::string::npos);
        EXPECT_NE(run.out.find("--busy-timeout S"), std::string::npos);
        EXPECT_FALSE(SentBytes(run));
    }
}

// ---- Failures -----------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    Env env;
    int status;
    const char* message;  // in the last line of standard error
    bool sends;           // whether bytes reach the wire before it gives up
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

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
    // wiringPi ends the process itself on a board it cannot identify; the program still ends
    // with the board's status and says why.
    {"WiringPiBoardUnknown",
     kShowWiringPi,
     {"card.png"},
     {{"EPD_SIM_FAIL", "wiringpi-board"}},
     3,
     "epd_show_wiringpi: wiringPi cannot identify this board",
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
    epdtest::WriteBytes(dir / "short.bw", std::vector<std::uint8_t>(10, 0xFF));
    epdtest::WriteBytes(dir / "empty.inc", {'/', '/', '\n'});
    const epdtest::Run run = Show(c.program, c.args, c.env);
    EXPECT_EQ(run.status, c.status);
    ASSERT_FALSE(run.err.empty());
    ASSERT_EQ(run.err.back(), '\n');
    const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
    EXPECT_NE(last.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(last.find("shown"), std::string::npos);
    EXPECT_EQ(SentBytes(run), c.sends);
    const std::string summary = run.File("summary.txt");
    EXPECT_LE(epdtest::SummaryCount(summary, "refreshes"), 0) << summary;
    if (c.sends) {
        // It could not finish, but it did put the panel to sleep.
        const auto cycles = epdtest::CyclesFromTrace(run.File("trace.txt"));
        ASSERT_EQ(cycles.size(), 1u);
        EXPECT_EQ(cycles.front().end()[-2], "C10");
        EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ShowFailure, testing::ValuesIn(kFailures),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ShowTest, WrongCommandLinesSendNothing) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "say what to show: a PNG file, --bw FILE, --text FILE or --white"},
        {{"card.png", "photo.png"}, "one picture at a time, not 2"},
        {{"card.png", "--white"}, "show one thing"},
        {{"--bw", "x.bw", "card.png"}, "show one thing"},
        {{"card.png", "--dither", "--threshold", "10"}, "--threshold and --dither exclude"},
        {{"card.png", "--threshold", "256"}, "--threshold wants a whole number from 0 to 255"},
        {{"card.png", "--rotate", "45"}, "--rotate is 0, 90, 180 or 270, not '45'"},
        {{"card.png", "--rotate"}, "--rotate needs a value"},
        {{"card.png", "--red", "x.red"}, "--red goes with --bw"},
        {{"--white", "--no-red"}, "--no-red is for a PNG or JPEG picture"},
        {{"--white", "--rotate", "90"}, "--rotate does not go with --white"},
        {{"--bw", "x.bw", "--layout", "sideways"}, "--layout is 'full' or 'gui270'"},
        {{"card.png", "--quiet", "--quiet"}, "--quiet is given twice"},
        {{"card.png", "--white=yes"}, "--white takes no value"},
        {{"card.png", "--scale", "2"}, "unknown option '--scale'"},
        {{"--white", "--busy-timeout", "44"},
         "--busy-timeout wants a whole number from 45 to 600, not '44'"},
        // What a panel cannot do.
        {{"card.png", "--red-as", "white"},
         "--red-as says what red becomes where it cannot be shown: on a panel without red, or a "
         "PNG picture with --no-red; the 1.54-bwr panel shows red"},
        {{"--white", "--red-as", "black"}, "--red-as does not go with --white"},
        {{"card.png", "--panel=2.13-bw", "--red-as", "pink"},
         "--red-as is black or white, not 'pink'"},
        {{"--bw", "x.bw", "--panel=2.9-bw", "--rotate", "90"},
         "--rotate 90 would turn planes of the 2.9-bw panel (128 x 296) on their side"},
        {{"--bw", "x.bw", "--panel=4.2-bwr", "--layout", "gui270"},
         "--layout gui270 does not go with the 4.2-bwr panel"},
        {{"--text", "t.txt", "--panel=2.13-bw", "--size", "251"},
         "--size wants a whole number from 1 to 250, not '251'"},
        {{"--text", "t.txt", "--panel=2.13-bw", "--margin", "61"},
         "--margin wants a whole number from 0 to 60, not '61'"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const epdtest::Run run = Show(kShowLgpio, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("epd_show_lgpio: " + message, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Try 'epd_show_lgpio --help'."), std::string::npos);
        EXPECT_FALSE(SentBytes(run));
        EXPECT_EQ(run.out, "");
    }
}

// The kit's programs read their command lines by one rule: what starts with '-' is an option
// wherever it stands, so it is never taken for the value of the option before it.
TEST_F(ShowTest, EveryProgramReadsOptionsByOneRule) {
    epdtest::WriteBytes(dir / "white.bw", std::vector<std::uint8_t>(5000, 0xFF));
    struct Program {
        const char* path;
        const char* name;
        std::vector<std::string> valid;  // a command line it takes
    };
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
            EXPECT_FALSE(std::filesystem::exists(dir / "x")) << "convert wrote its output";
            EXPECT_FALSE(std::filesystem::exists(dir / "x.png")) << "preview wrote its output";
        }
    }
}

// ---- Faults that leave the panel busy or silent --------------------------------------------

// The virtual time of a trace line: its leading number of seconds.
double TimeOf(const std::string& line) {
    return std::strtod(line.c_str(), nullptr);
}

// The line of the trace where `part` last occurs, or nothing.
std::string LastLine(const std::string& trace, const std::string& part) {
    const size_t at = trace.rfind(part);
    if (at == std::string::npos) {
        return "";
    }
    const size_t start = trace.rfind('\n', at);
    return trace.substr(start == std::string::npos ? 0 : start + 1);
}

struct FaultCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    Env env;
    int status;
    const char* message;  // in the last line of standard error; empty: none
    double sleep_after;   // the deep sleep comes this many virtual seconds after the refresh
    bool reset_stops_refresh;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr char kLooseBusy[] = "no panel answered, or its BUSY wire is loose";

const FaultCase kFaults[] = {
    {"RefreshOutlastsTheLimit",
     kShowLgpio,
     {"card.png"},
     {{"EPD_SIM_REFRESH_MS", "46000"}},
     5,
     "the panel stayed busy for 45 s, longer than its refresh should take",
     45,
     true},
    {"RefreshOutlastsAGivenLimit",
     kShowWiringPi,
     {"--white", "--busy-timeout", "90"},
     {{"EPD_SIM_REFRESH_MS", "100000"}},
     5,
     "the panel stayed busy for 90 s",
     90,
     true},
    {"GivenLimitWaitsOutAColdRefresh",
     kShowLgpio,
     {"--white", "--busy-timeout=120"},
     {{"EPD_SIM_REFRESH_MS", "100000"}},
     0,
     "",
     100,
     false},
    {"LgpioBusyStuckLow",
     kShowLgpio,
     {"card.png"},
     {{"EPD_SIM_BUSY", "stuck-low"}},
     6,
     kLooseBusy,
     45,
     false},
    {"WiringPiBusyStuckLow",
     kShowWiringPi,
     {"--white"},
     {{"EPD_SIM_BUSY", "stuck-low"}},
     6,
     kLooseBusy,
     45,
     false},
    {"WiringPiNoPanelWaitsAGivenLimit",
     kShowWiringPi,
     {"--white", "--busy-timeout", "60"},
     {{"EPD_SIM_PANEL", "absent"}},
     6,
     "it was sent to sleep after 60 s",
     60,
     false},
    // Another program holds the BUSY line: every read fails, and nothing can be waited for.
    {"LgpioBusyLineTaken",
     kShowLgpio,
     {"card.png"},
     {{"EPD_SIM_FAIL", "busy-line"}},
     5,
     "could not read the panel's BUSY line (lgpio cannot read GPIO 24: GPIO busy): is another "
     "program using it? check that this user may use GPIO; nothing was shown; the panel was "
     "reset and sent to sleep",
     0,
     false},
    {"LgpioZeroLengthRefresh",
     kShowLgpio,
     {"--white"},
     {{"EPD_SIM_REFRESH_MS", "0"}},
     0,
     "",
     0,
     false},
    {"WiringPiZeroLengthRefresh",
     kShowWiringPi,
     {"card.png"},
     {{"EPD_SIM_REFRESH_MS", "0"}},
     0,
     "",
     0,
     false},
};

class ShowFault : public ShowTest, public testing::WithParamInterface<FaultCase> {};

// Deep sleep is ignored while the controller refreshes: it must come after the refresh ended,
// or after a reset stopped it.
TEST_P(ShowFault, PutsThePanelToSleepOnceItCanTakeIt) {
    const FaultCase& c = GetParam();
    const epdtest::Run run = Show(c.program, c.args, c.env);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (*c.message == '\0') {
        EXPECT_EQ(run.err, run.SimNotice());
    } else {
        ASSERT_FALSE(run.err.empty());
        const std::string last = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_NE(last.find(c.message), std::string::npos) << run.err;
    }
    const std::string summary = run.File("summary.txt");
    EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("refresh-interrupted") != std::string::npos, c.reset_stops_refresh)
        << summary;
    // Whatever BUSY says, no byte reached a busy controller, nor followed a command it lost.
    EXPECT_EQ(summary.find("  busy: "), std::string::npos) << summary;
    EXPECT_EQ(summary.find("  data-without-command: "), std::string::npos) << summary;
    const std::string trace = run.File("trace.txt");
    const auto cycles = epdtest::CyclesFromTrace(trace);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(cycles.front().end() - 2, cycles.front().end()),
              (std::vector<std::string>{"C10", "D01"}));
    // Without a panel there is no refresh: the master activation stands for it.
    const double refresh = TimeOf(LastLine(trace, "spi 0x20 dc=0"));
    const double sleep = TimeOf(LastLine(trace, "spi 0x10 dc=0"));
    EXPECT_GE(sleep - refresh, c.sleep_after);
    EXPECT_LT(sleep - refresh, c.sleep_after + 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, ShowFault, testing::ValuesIn(kFaults),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Signals and standard streams, with programs started by hand ---------------------------

// How a program started by hand ended.
struct Ending {
    int status = -1;  // exit status, or -1 if a signal ended it
    int signal = 0;   // the signal that ended it, or 0
};

Ending WaitFor(pid_t child) {
    int status = 0;
    Ending ending;
    if (waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "lost the child";
        return ending;
    }
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return ending;
}

// Starts `argv` with the simulated board's output in `folder`, on a Pi 4, with `env`, after
// `prepare` has run in the child (to set up its standard streams, say).
template <typename Prepare>
pid_t Start(const std::vector<std::string>& argv, const std::string& folder, const Env& env,
            Prepare prepare) {
    const pid_t child = fork();
    if (child == 0) {
        for (const char* name : epdtest::kSimVariables) {
            unsetenv(name);
        }
        setenv("EPD_SIM_OUT", folder.c_str(), 1);
        setenv("EPD_SIM_CHIPS", "pi4", 1);
        setenv("EPDKIT_LOCK", (folder + ".lock").c_str(), 1);  // this test's panel alone
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        const rlimit no_core{0, 0};  // SIGQUIT would leave a core file
        setrlimit(RLIMIT_CORE, &no_core);
        prepare();
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    EXPECT_GT(child, 0);
    return child;
}

void Redirect(int fd, const std::string& path, int flags) {
    const int file = open(path.c_str(), flags, 0644);
    dup2(file, fd);
    close(file);
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Standard error as the program wrote it. Under qemu-user (the cross-built suite) the emulator
// adds a line of its own when a signal dumps the program's core.
std::string ProgramErr(const std::string& path) {
    std::istringstream lines(Contents(path));
    std::string text, line;
    while (std::getline(lines, line)) {
        if (line.rfind("qemu: ", 0) != 0) {
            text += line + "\n";
        }
    }
    return text;
}

// Waits until `path` exists: a refresh picture shows that the refresh has begun.
bool AppearsSoon(const std::string& path) {
    for (int i = 0; i < 5000; ++i) {
        if (std::filesystem::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A refresh of a second in real time, so that a signal surely lands in the middle of it.
const Env kRealRefresh = {{"EPD_SIM_REALTIME", "1"}, {"EPD_SIM_REFRESH_MS", "1000"}};
constexpr char kHeldNote[] =
    "epd_show_lgpio: stopping once the panel is asleep (another signal stops at once, leaving "
    "it awake)\n";

TEST_F(ShowTest, EachStoppingSignalWaitsForSleepThenEndsTheProgramItself) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string folder = dir / ("signal" + std::to_string(signal));
        const std::string err = folder + ".err";
        const pid_t child = Start({kShowLgpio, "--white"}, folder, kRealRefresh, [&] {
            Redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
            Redirect(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
        });
        ASSERT_TRUE(AppearsSoon(folder + "/refresh-01.png"));
        kill(child, signal);
        const Ending ending = WaitFor(child);
        EXPECT_EQ(ending.signal, signal) << "exit status " << ending.status;
        EXPECT_EQ(ProgramErr(err), epdtest::SimNotice(kShowLgpio, folder) + kHeldNote);
        const std::string summary = Contents(folder + "/summary.txt");
        EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
        EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
    }
}

// A shell goes on with its loop after a program that caught Ctrl-C and exited, and stops
// only when the program ended by the signal.
TEST_F(ShowTest, CtrlCStopsAShellLoopAroundIt) {
    const std::string folder = dir / "loop";
    const std::string out = folder + ".out";
    const pid_t shell = Start({"/bin/bash", "-c",
                               "for i in 1 2 3; do EPD_SIM_OUT=\"$1/$i\" \"$0\" --white "
                               "--quiet; echo \"after $i\"; done",
                               kShowLgpio, folder},
                              folder, kRealRefresh, [&] {
                                  setsid();  // a process group of its own, as a terminal's job
                                  Redirect(STDOUT_FILENO, out, O_WRONLY | O_CREAT | O_TRUNC);
                                  Redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
                              });
    ASSERT_TRUE(AppearsSoon(folder + "/1/refresh-01.png"));
    kill(-shell, SIGINT);  // as Ctrl-C does, to the whole job
    const Ending ending = WaitFor(shell);
    EXPECT_EQ(ending.signal, SIGINT) << "exit status " << ending.status;
    EXPECT_EQ(Contents(out), "open pi gpiochip\nInit gpio for lgpio\r\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "/2"));
    EXPECT_EQ(Contents(folder + "/1/summary.txt").find("awake-at-end"), std::string::npos);
}

TEST_F(ShowTest, ASecondSignalOfAnyKindEndsItAtOnce) {
    const Env long_refresh = {{"EPD_SIM_REALTIME", "1"}, {"EPD_SIM_REFRESH_MS", "60000"}};
    for (const int second : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(second));
        const std::string folder = dir / ("second" + std::to_string(second));
        const std::string err = folder + ".err";
        const pid_t child = Start({kShowLgpio, "--white"}, folder, long_refresh, [&] {
            Redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
            Redirect(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
        });
        ASSERT_TRUE(AppearsSoon(folder + "/refresh-01.png"));
        const auto start = std::chrono::steady_clock::now();
        kill(child, SIGINT);
        // Until the first is taken: its note follows the simulated board's own line.
        for (int i = 0; i < 5000 && Contents(err).find(kHeldNote) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(child, second);
        const Ending ending = WaitFor(child);
        EXPECT_EQ(ending.signal, second);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20))
            << "it waited for the refresh";
    }
}

// Started with a standard stream closed, the program must not find the board's files in its
// place: the trace would take the lines meant for standard output or error.
TEST_F(ShowTest, ClosedStandardStreamsKeepTheirLinesOutOfTheBoardsFiles) {
    struct Case {
        const char* name;
        std::vector<int> closed;
        Env env;
        int status;
        std::vector<std::string> lines;  // the program's, which must not reach the trace
    };
    const Case cases[] = {
        {"Stdin", {STDIN_FILENO}, {}, 0, {}},
        {"Stdout", {STDOUT_FILENO}, {}, 0, {"Init gpio for lgpio", "white; shown"}},
        {"Stderr", {STDERR_FILENO}, {{"EPD_SIM_PANEL", "absent"}}, 5, {"stayed busy"}},
        {"All",
         {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO},
         {{"EPD_SIM_PANEL", "absent"}},
         5,
         {"Init gpio for lgpio", "stayed busy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / c.name;
        const pid_t child = Start({kShowLgpio, "--white"}, folder, c.env, [&] {
            Redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
            Redirect(STDERR_FILENO, "/dev/null", O_WRONLY);
            for (const int fd : c.closed) {
                close(fd);
            }
        });
        EXPECT_EQ(WaitFor(child).status, c.status);
        const std::string trace = Contents(folder + "/trace.txt");
        EXPECT_EQ(trace.rfind("# ", 0), 0u) << "the trace begins with its own header";
        for (const std::string& line : c.lines) {
            EXPECT_EQ(trace.find(line), std::string::npos) << line;
        }
        EXPECT_EQ(Contents(folder + "/summary.txt").find("awake-at-end"), std::string::npos);
    }
}

// The demos and any program on the driver alike: the board's set-up opens the standard
// streams it finds closed before it opens the board's own files.
TEST_F(ShowTest, DemosStartedWithClosedStreamsKeepTheirLinesOutOfTheBoardsFiles) {
    struct Demo {
        const char* program;
        const char* line;  // one of its lines on standard output
    };
    const Demo demos[] = {{EPD_DEMO_LGPIO, "Init gpio for lgpio"},
                          {EPD_DEMO_WIRINGPI, "Init gpio for wiringpi"}};
    for (const Demo& demo : demos) {
        SCOPED_TRACE(demo.program);
        const std::string folder = dir / std::filesystem::path(demo.program).filename();
        const pid_t child = Start({demo.program}, folder, {}, [] {
            for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
                close(fd);
            }
        });
        EXPECT_EQ(WaitFor(child).status, 0);
        const std::string trace = Contents(folder + "/trace.txt");
        EXPECT_EQ(trace.rfind("# ", 0), 0u) << "the trace begins with its own header";
        for (const char* line : {"1.54inch epaper demo", demo.line, "simulated board"}) {
            EXPECT_EQ(trace.find(line), std::string::npos) << line;
        }
        const std::string summary = Contents(folder + "/summary.txt");
        EXPECT_NE(summary.find("violations: 0"), std::string::npos) << summary;
    }
}

TEST_F(ShowTest, StandardOutputThatCannotBeWrittenIsAnErrorOfItsOwn) {
    struct Case {
        std::vector<std::string> args;
        Env env;
        int status;
        const char* err;  // all of standard error
    };
    const Case cases[] = {
        {{"--white"},
         {},
         7,
         "epd_show_lgpio: cannot write standard output: No space left on device; the picture "
         "was shown all the same\n"},
        {{"--help"},
         {},
         7,
         "epd_show_lgpio: cannot write standard output: No space left on device; the help is "
         "cut short\n"},
        // A failure of the show itself comes first.
        {{"--white"}, {{"EPD_SIM_PANEL", "absent"}}, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const std::string folder = dir / "full";
        const std::string err = folder + ".err";
        std::vector<std::string> argv{kShowLgpio};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const pid_t child = Start(argv, folder, c.env, [&] {
            Redirect(STDOUT_FILENO, "/dev/full", O_WRONLY);
            Redirect(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
        });
        EXPECT_EQ(WaitFor(child).status, c.status);
        const std::string text = Contents(err);
        if (c.err != nullptr) {
            // --help never starts the board, so it says nothing of it.
            const bool board = c.args.front() != "--help";
            EXPECT_EQ(text, (board ? epdtest::SimNotice(kShowLgpio, folder) : "") + c.err);
        } else {
            EXPECT_NE(text.find("the panel stayed busy"), std::string::npos) << text;
        }
        std::filesystem::remove_all(folder);
    }
}

// `| head -1`: the reader takes the first line and goes. The show has done its work; the
// write that finds the reader gone is no failure of it.
TEST_F(ShowTest, AReaderThatLeavesEarlyIsNoFailure) {
    const std::string folder = dir / "head";
    const std::string err = folder + ".err";
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const Env slow = {{"EPD_SIM_REALTIME", "1"}, {"EPD_SIM_REFRESH_MS", "300"}};
    const pid_t child = Start({kShowLgpio, "--white"}, folder, slow, [&] {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        Redirect(STDERR_FILENO, err, O_WRONLY | O_CREAT | O_TRUNC);
    });
    close(pipe_fds[1]);
    std::string first;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        first += c;
    }
    close(pipe_fds[0]);  // long before the summary line comes
    const Ending ending = WaitFor(child);
    EXPECT_EQ(first, "open pi gpiochip");
    EXPECT_EQ(ending.signal, 0) << strsignal(ending.signal);
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(Contents(err), epdtest::SimNotice(kShowLgpio, folder));
    EXPECT_EQ(Contents(folder + "/summary.txt").find("awake-at-end"), std::string::npos);
}

}  // namespace
