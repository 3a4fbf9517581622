// The example programs, built against the installed kit with find_package and with
// pkg-config for every board of every board library, run on the simulated board: the status
// card's one refresh is the reviewed golden picture, pixel for pixel, with no protocol
// violation and the panel asleep at the end, and a board that does not open stops it; the
// showcase on every panel is that panel's picture in the docs; the door sign draws its text
// with the installed text layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "golden.h"
#include "png_read.h"
#include "run_program.h"

namespace {

// The readings the golden picture shows; the time would otherwise be the clock's.
const std::vector<std::string> kReadings = {"07:45:30", "31", "64"};

// What each board library's set-up prints, and a fault of the simulated board that keeps it
// from opening.
struct BoardLibrary {
    const char* name;
    const char* out;
    const char* fault;
};
const BoardLibrary kLibraries[] = {
    {"lgpio", "open pi gpiochip\nInit gpio for lgpio\r\n", "spi"},
    {"wiringpi", "Init gpio for wiringpi\r\n", "wiringpi-spi"},
};

struct Build {
    std::string board;  // the CMake target's name in epdkit::, e.g. lgpio_sim
    std::string way;    // cmake or make
    const BoardLibrary* library;
    std::string Program() const {
        return std::string(EPD_EXAMPLE_DIR) + "/" + board + "/" + way + "/status_card";
    }
};

void PrintTo(const Build& build, std::ostream* out) {
    *out << build.board << "/" << build.way;
}

std::vector<Build> Builds() {
    std::vector<Build> builds;
    std::istringstream boards(EPD_EXAMPLE_BOARDS);
    std::string board;
    while (std::getline(boards, board, ',')) {
        const BoardLibrary* library = nullptr;
        for (const BoardLibrary& candidate : kLibraries) {
            if (board.rfind(candidate.name, 0) == 0) {
                library = &candidate;
            }
        }
        for (const char* way : {"cmake", "make"}) {
            builds.push_back(Build{board, way, library});
        }
    }
    return builds;
}

class Example : public testing::TestWithParam<Build> {
  protected:
    epdtest::Run Start(const epdtest::Env& env = {}) {
        return StartProgram(GetParam().Program(), kReadings, env);
    }

    epdtest::Run StartProgram(const std::string& program, const std::vector<std::string>& args,
                              const epdtest::Env& env = {}) {
        EXPECT_NE(GetParam().library, nullptr) << "no row for " << GetParam().board;
        epdtest::Env all = env;
        // A real board library of this build lives in a folder of its own.
        all.emplace_back("LD_LIBRARY_PATH", EPD_EXAMPLE_LIBRARY_PATH);
        return runner_.Start(program, args, all);
    }

  private:
    epdtest::ProgramRunner runner_;
};

// An example's run that showed its one picture as it should, its summary returned.
std::string ExpectOneCleanRefresh(const epdtest::Run& run, const std::string& out) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, out);
    const std::string summary = run.File("summary.txt");
    EXPECT_EQ(epdtest::SummaryCount(summary, "refreshes"), 1) << summary;
    EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
    return summary;
}

TEST_P(Example, ShowsTheGoldenCardOnTheSimulatedBoard) {
    const epdtest::Run run = Start();
    ASSERT_NE(GetParam().library, nullptr);
    const std::string summary = ExpectOneCleanRefresh(run, GetParam().library->out);
    EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
    EXPECT_TRUE(epdtest::MatchesGolden(run.folder + "/refresh-01.png", EPD_EXAMPLE_GOLDEN));
}

TEST_P(Example, StopsWhenTheBoardDoesNotOpen) {
    ASSERT_NE(GetParam().library, nullptr);
    const epdtest::Run run = Start({{"EPD_SIM_FAIL", GetParam().library->fault}});
    EXPECT_EQ(run.status, 4) << "the show programs' status for SPI that cannot be opened";
    EXPECT_NE(run.err.find("\nstatus_card: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("SPI"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was sent"), std::string::npos) << run.err;
    EXPECT_LE(epdtest::SummaryCount(run.File("summary.txt"), "refreshes"), 0);
}

// The second example draws with the text layer: the room in white on a red band, and the
// text below in black. Its glyphs are the text layer's own tests' business; here it shows that
// a program links the installed layer both ways and draws where it says.
TEST_P(Example, DoorSignDrawsItsTextOnTheSimulatedBoard) {
    std::string program = GetParam().Program();
    program.replace(program.rfind('/') + 1, std::string::npos, "door_sign");
    if (access(program.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the kit was built without the text layer";
    }
    const epdtest::Run run = StartProgram(program, {"Raum 3.14", "Zoë Ångström"});
    ASSERT_NE(GetParam().library, nullptr);
    ExpectOneCleanRefresh(run, GetParam().library->out);
    const std::optional<epdsim::Picture> shown =
        epdtest::PictureFromPng(run.folder + "/refresh-01.png");
    ASSERT_TRUE(shown.has_value());
    int band_white = 0;  // the room's letters on the band
    int body_black = 0;  // the text's below it
    for (int y = 0; y < shown->height(); ++y) {
        for (int x = 0; x < shown->width(); ++x) {
            const epdsim::Pixel pixel = (*shown)[y][x];
            if (y < 40) {
                EXPECT_NE(pixel, epdsim::Pixel::Black) << "at " << x << ", " << y;
                band_white += pixel == epdsim::Pixel::White ? 1 : 0;
            } else if (y >= 50) {
                EXPECT_NE(pixel, epdsim::Pixel::Red) << "at " << x << ", " << y;
                body_black += pixel == epdsim::Pixel::Black ? 1 : 0;
            }
        }
    }
    EXPECT_GT(band_white, 200);
    EXPECT_GT(body_black, 500);
}

// The showcase on every panel of the table, on the simulated board wired as that panel: the
// panel's picture in docs/panels/, at twice its size, pixel for pixel, with no violation.
// scripts/panel_pictures.sh makes the pictures again.
TEST_P(Example, ShowcaseOnEveryPanelIsItsPictureInTheDocs) {
    std::string program = GetParam().Program();
    program.replace(program.rfind('/') + 1, std::string::npos, "showcase");
    ASSERT_NE(GetParam().library, nullptr);
    for (const epd::Panel* panel : epd::Panels()) {
        const std::string name(panel->name);
        SCOPED_TRACE(name);
        const epdtest::Run run = StartProgram(
            program, {"--panel", name}, {{"EPD_SIM_PANEL_MODEL", name}, {"EPD_SIM_SCALE", "2"}});
        ExpectOneCleanRefresh(run, GetParam().library->out);
        EXPECT_TRUE(epdtest::MatchesGolden(run.folder + "/refresh-01.png",
                                           std::string(EPD_PANEL_PICTURES) + "/" + name + ".png"));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, Example, testing::ValuesIn(Builds()),
                         [](const auto& test) { return test.param.board + "_" + test.param.way; });

}  // namespace
