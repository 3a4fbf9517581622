// epd_picture --panel over every panel of the table: convert and preview at the panel's size,
// what a panel without red writes, and what each panel refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "epd_picture.h"
#include "test_panels.h"
#include "tool_test_support.h"

namespace {

namespace pic = epd_picture;
using epdtest::ScratchDir;

// What one run of the tool left behind: its exit status and the text of both streams. The tests
// below expect 0 for success, 2 for options the panel refuses and 1 for a plane file of the wrong
// size.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool in-process, with string streams where it would write its output and errors. The
// arguments begin with the subcommand; no program name goes in front.
Ran RunTool(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = pic::Run(args, out, err);
    return {status, out.str(), err.str()};
}

std::vector<const epd::Panel*> TablePanels() {
    const epd::PanelList list = epd::Panels();
    return {list.begin(), list.end()};
}

class PanelOption : public testing::TestWithParam<const epd::Panel*> {
  protected:
    void SetUp() override {
        // Red over the left half, black over the right: 60 x 40.
        std::vector<std::uint8_t> rgb;
        // Three bytes a pixel, row by row: x from 0 to 29 gives 255, 0, 0 and x from 30 to 59
        // gives 0, 0, 0.
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x < 30 ? 255 : 0), 0, 0});
            }
        }
        epdtest::WriteBytes(dir / "in.png", epdtest::MakeRgbPng(60, 40, rgb));
    }
    const epd::Panel& panel() const { return *GetParam(); }
    std::string name() const { return std::string(panel().name); }

    ScratchDir dir;
};

INSTANTIATE_TEST_SUITE_P(Table, PanelOption, testing::ValuesIn(TablePanels()), test_panels::Named);

TEST_P(PanelOption, ConvertsToThePanelsPlanesAndPreviewsThemAtItsSize) {
    std::vector<std::string> convert{"convert", dir / "in.png", "--panel",
                                     name(),    "--bw-raw",     dir / "bw.raw"};
    std::vector<std::string> preview{"preview", "--panel", name(), "--bw", dir / "bw.raw"};
    // The red options go in only where the panel has red, since convert refuses --red-raw on the
    // others, as the next test shows.
    if (panel().red) {
        convert.insert(convert.end(), {"--red-raw", dir / "red.raw"});
        preview.insert(preview.end(), {"--red", dir / "red.raw"});
    }
    const Ran converted = RunTool(convert);
    ASSERT_EQ(converted.status, 0) << converted.err;
    // A raw file is the bare plane with no header, so its length is the panel's plane size.
    EXPECT_EQ(epdtest::ReadBytes(dir / "bw.raw").size(), panel().PlaneBytes());
    // The summary counts the panel's pixels, red where it has red.
    EXPECT_EQ(converted.out.find(" red, ") != std::string::npos, panel().red) << converted.out;
    // The picture to write is a positional argument and comes last, after the options.
    preview.insert(preview.end(), {"--scale", "2", dir / "shown.png"});
    const Ran previewed = RunTool(preview);
    ASSERT_EQ(previewed.status, 0) << previewed.err;
    const pic::RgbImage shown = pic::ReadPng(dir / "shown.png");
    EXPECT_EQ(shown.width, 2 * panel().UprightWidth());
    EXPECT_EQ(shown.height, 2 * panel().UprightHeight());
    // What was red shows red, or black on a panel without red (by luminance).
    const int middle = shown.height / 2;
    // The first byte of the pixel a quarter of the way along the middle row. The fitted picture is
    // centred, so that row crosses it on every panel shape. At 400 x 400 this is x 100, y 200:
    // panel pixel (50, 100), within the red half.
    const std::uint8_t* left =
        &shown.rgb[(static_cast<std::size_t>(middle) * shown.width + shown.width / 4) * 3];
    // Green at 0 rules out white, so the first byte alone tells red from black.
    EXPECT_EQ(left[0], panel().red ? 255 : 0);
    EXPECT_EQ(left[1], 0);
}

TEST_P(PanelOption, APanelWithoutRedWritesTheBlackWhitePlaneAlone) {
    // On a panel with red the question turns round: --red-as is refused as long as red is shown,
    // and taken once --no-red gives the red up.
    if (panel().red) {
        const Ran refused = RunTool({"convert", dir / "in.png", "--panel", name(), "--red-as",
                                     "white", "--bw-raw", dir / "bw.raw"});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("the " + name() + " panel shows red"), std::string::npos)
            << refused.err;
        EXPECT_EQ(RunTool({"convert", dir / "in.png", "--panel", name(), "--no-red", "--red-as",
                           "white", "--bw-raw", dir / "bw.raw"})
                      .status,
                  0);
        return;
    }
    for (const char* option : {"--red-raw", "--red-cpp"}) {
        const Ran refused =
            RunTool({"convert", dir / "in.png", "--panel", name(), option, dir / "red.out"});
        EXPECT_EQ(refused.status, 2) << option;
        EXPECT_NE(refused.err.find(std::string(option) + " is for a panel with red"),
                  std::string::npos)
            << refused.err;
    }
    ASSERT_EQ(RunTool({"convert", dir / "in.png", "--panel", name(), "--quiet", "--cpp",
                       dir / "both.inc"})
                  .status,
              0);
    // Parsed back rather than searched as text: one array means that no red plane came along, not
    // even a blank one.
    const std::vector<pic::NamedPlane> arrays = pic::ReadPlaneFile(dir / "both.inc", panel());
    ASSERT_EQ(arrays.size(), 1U);
    EXPECT_EQ(arrays.front().name, "picture_bw");
    ASSERT_EQ(RunTool({"convert", dir / "in.png", "--panel", name(), "--quiet", "--red-as", "white",
                       "--bw-raw", dir / "white.raw"})
                  .status,
              0);
    // Red is black by default and white as asked: the black half alone is inked then.
    const auto inked = [](const auto& plane) {
        int count = 0;
        for (const std::uint8_t byte : plane) {
            // Ink is a 0 bit, so a byte adds eight less its set bits: 0xFF adds 0 and 0x3F adds 2.
            // Spare bits at the end of a row stay 1 and add nothing.
            count += 8 - __builtin_popcount(byte);
        }
        return count;
    };
    const int as_white = inked(epdtest::ReadBytes(dir / "white.raw"));
    EXPECT_GT(as_white, 0);
    // The default plane inks both halves and the other one the right half, so twice the second
    // should match the first. Pixels on the seam may blend to either side, hence the room of two
    // for each upright row.
    EXPECT_NEAR(2 * as_white, inked(arrays.front().plane), 2 * panel().UprightHeight());
}

TEST_P(PanelOption, RefusesWhatThePanelDoesNotHave) {
    pic::Plane plane(panel());
    // The file has exactly the panel's size, so a refusal below comes from the option under test
    // and not from the plane.
    epdtest::WriteBytes(dir / "own.raw", std::vector<std::uint8_t>(plane.begin(), plane.end()));
    // The largest scale is asked of the library because it depends on the panel's longer side; one
    // more is the first that must fail.
    const int largest = pic::MaxPreviewScale(pic::UprightSize(panel()));
    const Ran too_large = RunTool({"preview", "--panel", name(), "--bw", dir / "own.raw", "--scale",
                                   std::to_string(largest + 1), dir / "x.png"});
    EXPECT_EQ(too_large.status, 2);
    const Ran gui270 = RunTool({"preview", "--panel", name(), "--bw", dir / "own.raw", "--layout",
                                "gui270", dir / "x.png"});
    EXPECT_EQ(gui270.status, panel().upright == epd::Upright::kRowsAsColumns ? 0 : 2) << gui270.err;
    const Ran unknown =
        RunTool({"preview", "--panel", "9.7-bwr", "--bw", dir / "own.raw", dir / "x.png"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--panel is one of 1.54-bwr, "), std::string::npos) << unknown.err;
}

// A plain TEST, run once and without the fixture above, so it makes its own scratch directory.
TEST(PanelOption, APlaneOfAnotherPanelIsRefusedWithBothSizesAndThePanelsItFits) {
    ScratchDir dir;
    // A row of 122 pixels takes 16 bytes, and 250 rows make 4000. With no --panel given the
    // default panel's 5000 are wanted. The whole message is compared, down to the order of the
    // names and the newline.
    epdtest::WriteBytes(dir / "small.raw", std::vector<std::uint8_t>(4000, 0xFF));
    const Ran refused = RunTool({"preview", "--bw", dir / "small.raw", dir / "x.png"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "epd_picture: " + dir / "small.raw" +
                               ": 4000 bytes, a plane of the 2.13-bwr or 2.13-bw panel (122 x "
                               "250); a raw plane is exactly 5000 bytes\n");
}

}  // namespace
