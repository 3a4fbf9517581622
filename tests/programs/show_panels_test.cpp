// The show programs on every panel of the table, each on the simulated board wired as that
// panel: with --panel NAME, every refresh the panel has (a partial one from the picture a first
// show kept in the state folder) shows what the picture tool's preview says of the same picture
// for that panel, pixel for pixel, with no violation of the panel model's.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "png_read.h"
#include "run_program.h"
#include "test_panels.h"
#include "tool_test_support.h"

namespace {

const char* const kShows[] = {EPD_SHOW_LGPIO, EPD_SHOW_WIRINGPI};

// 300 x 200: a red band, a black square, a checkerboard and a frame, and in `second` the
// square moved a little, the change a partial refresh sends.
std::vector<std::uint8_t> CardPng(bool second) {
    constexpr int kWidth = 300, kHeight = 200;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int left = second ? 190 : 170;
            std::uint8_t r = 255, g = 255, b = 255;
            if (x < 3 || y < 3 || x >= kWidth - 3 || y >= kHeight - 3 ||
                (x >= left && x < left + 60 && y >= 30 && y < 90) ||
                (y >= 120 && (x / 12 + y / 12) % 2 == 0)) {
                r = g = b = 0;
            } else if (x >= 20 && x < 140 && y >= 30 && y < 70) {
                g = b = 0;
            }
            rgb.insert(rgb.end(), {r, g, b});
        }
    }
    return epdtest::MakeRgbPng(kWidth, kHeight, rgb);
}

// The refreshes of a run's summary: "  1 at 0.021 s, full: ..." gives "full".
std::vector<std::string> RefreshModes(const std::string& summary) {
    std::vector<std::string> modes;
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        int number = 0;
        char mode[16] = {};
        if (std::sscanf(line.c_str(), "  %d at %*f s, %15[a-z]", &number, mode) == 2) {
            modes.push_back(mode);
        }
    }
    return modes;
}

class ShowProgramOnPanel : public testing::TestWithParam<const epd::Panel*> {
  protected:
    void SetUp() override {
        epdtest::WriteBytes(dir / "card.png", CardPng(false));
        epdtest::WriteBytes(dir / "moved.png", CardPng(true));
    }
    std::string Name() const { return std::string(GetParam()->name); }

    // What the picture tool's preview shows of a PNG converted for the panel.
    epdsim::Picture Preview(const std::string& png) {
        std::vector<std::string> convert{"convert", dir / png,  "--panel",   Name(),
                                         "--quiet", "--bw-raw", dir / "c.bw"};
        std::vector<std::string> preview{"preview", "--panel", Name(), "--bw", dir / "c.bw"};
        if (GetParam()->red) {
            convert.insert(convert.end(), {"--red-raw", dir / "c.red"});
            preview.insert(preview.end(), {"--red", dir / "c.red"});
        }
        preview.push_back(dir / "preview.png");
        for (const std::vector<std::string>* args : {&convert, &preview}) {
            const epdtest::Run run = runner.Start(EPD_PICTURE_PROGRAM, *args, {});
            EXPECT_EQ(run.status, 0) << run.err;
        }
        return Picture(dir / "preview.png");
    }

    // A show of the PNG on the panel wired as the one named, the board's folder given; the
    // wait for a partial refresh's interval after the last refresh a thousand times as fast.
    epdtest::Run Show(const char* program, const std::string& png, const std::string& board,
                      std::vector<std::string> options = {}) {
        options.insert(options.begin(), {dir / png, "--panel", Name()});
        return runner.Start(program, options,
                            {{"EPD_SIM_PANEL_MODEL", Name()},
                             {"EPD_SIM_OUT", board},
                             {"EPD_SIM_TIME_RATE", "1000"}});
    }

    // A run that worked, with the one refresh of `mode` and no violation: what it showed.
    static epdsim::Picture Shown(const epdtest::Run& run, const std::string& board,
                                 const std::string& mode) {
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::uint8_t> bytes = epdtest::ReadBytes(board + "/summary.txt");
        const std::string summary(bytes.begin(), bytes.end());
        EXPECT_EQ(RefreshModes(summary), std::vector<std::string>{mode}) << summary;
        EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
        EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
        return Picture(board + "/refresh-01.png");
    }

    static epdsim::Picture Picture(const std::string& path) {
        const std::optional<epdsim::Picture> picture = epdtest::PictureFromPng(path);
        EXPECT_TRUE(picture) << "no picture in the panel's inks in " << path;
        return picture.value_or(epdsim::Picture{});
    }

    epdtest::ScratchDir dir;
    epdtest::ProgramRunner runner;
};

// Full, then fast where the panel has it; then, where it has partial refresh, a first show
// that keeps its picture in the state folder (full, as nothing is known of the glass) and a
// second that refreshes only what moved, on the same board.
TEST_P(ShowProgramOnPanel, EveryRefreshItHasShowsWhatWasAskedWithNoViolation) {
    const epd::Panel& panel = *GetParam();
    const epdsim::Picture card = Preview("card.png");
    const epdsim::Picture moved = Preview("moved.png");
    ASSERT_EQ(card.width(), panel.UprightWidth());
    ASSERT_EQ(card.height(), panel.UprightHeight());
    ASSERT_NE(card, moved);
    int board = 0;
    for (const char* program : kShows) {
        SCOPED_TRACE(program);
        const std::string full = dir / ("board" + std::to_string(++board));
        EXPECT_EQ(Shown(Show(program, "card.png", full), full, "full"), card);
        if (panel.Has(epd::RefreshMode::kFast)) {
            const std::string fast = dir / ("board" + std::to_string(++board));
            EXPECT_EQ(Shown(Show(program, "card.png", fast, {"--refresh", "fast"}), fast, "fast"),
                      card);
        }
        if (panel.Has(epd::RefreshMode::kPartial)) {
            const std::string partial = dir / ("board" + std::to_string(++board));
            const std::string state = dir / ("state" + std::to_string(board));
            const std::vector<std::string> options{"--refresh", "partial", "--state", state};
            EXPECT_EQ(Shown(Show(program, "card.png", partial, options), partial, "full"), card);
            EXPECT_EQ(Shown(Show(program, "moved.png", partial, options), partial, "partial"),
                      moved);
        }
    }
}

std::vector<const epd::Panel*> TablePanels() {
    return {epd::Panels().begin(), epd::Panels().end()};
}

INSTANTIATE_TEST_SUITE_P(EveryPanel, ShowProgramOnPanel, testing::ValuesIn(TablePanels()),
                         test_panels::Named);

}  // namespace
