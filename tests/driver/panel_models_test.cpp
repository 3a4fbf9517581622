// The driver against the simulated board's model of each panel: on the panel it was told,
// every refresh the panel has shows the planes with no violation; told another panel than the
// one wired, it meets violations, never a silent wrong picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epd_driver.h"
#include "epd_panel.h"
#include "sim.h"
#include "streams.h"

namespace {

using epdsim::Pixel;

// Planes of the panel's rows: white with a black block, and (host planes mark red with 0) a
// red block, and the last pixel a row shows black.
struct Planes {
    std::vector<uint8_t> bw, red;
};

void Paint(const epd::Panel& panel, std::vector<uint8_t>& plane, int rows, int first_row,
           int pixels, int first_pixel) {
    for (int row = first_row; row < first_row + rows; ++row) {
        for (int pixel = first_pixel; pixel < first_pixel + pixels; ++pixel) {
            plane[static_cast<size_t>(row) * panel.row_bytes + static_cast<size_t>(pixel / 8)] &=
                static_cast<uint8_t>(~(0x80 >> (pixel % 8)));
        }
    }
}

Planes TestPlanes(const epd::Panel& panel) {
    Planes planes{std::vector<uint8_t>(panel.PlaneBytes(), 0xFF),
                  std::vector<uint8_t>(panel.PlaneBytes(), 0xFF)};
    Paint(panel, planes.bw, 10, 10, 16, 16);
    Paint(panel, planes.bw, 1, 0, 1, panel.width - 1);
    Paint(panel, planes.red, 10, 30, 8, 40);
    return planes;
}

// What a person sees of the planes: a 1.54-inch panel shows stored row r as column r with its
// first pixel at the top, the others as row r with its first pixel on the left; red only
// where the panel has red.
epdsim::Picture Expected(const epd::Panel& panel, const Planes& planes) {
    const bool columns = panel.upright == epd::Upright::kRowsAsColumns;
    epdsim::Picture picture(columns ? panel.height : panel.width,
                            columns ? panel.width : panel.height);
    for (int row = 0; row < panel.height; ++row) {
        for (int pixel = 0; pixel < panel.width; ++pixel) {
            const size_t at = static_cast<size_t>(row) * panel.row_bytes + pixel / 8;
            const auto bit = static_cast<uint8_t>(0x80 >> (pixel % 8));
            const Pixel seen = panel.red && !(planes.red[at] & bit) ? Pixel::Red
                               : (planes.bw[at] & bit)              ? Pixel::White
                                                                    : Pixel::Black;
            (columns ? picture[static_cast<size_t>(pixel)][row]
                     : picture[static_cast<size_t>(row)][pixel]) = seen;
        }
    }
    return picture;
}

std::vector<std::string> Codes() {
    std::vector<std::string> codes;
    for (const epdsim::Violation& violation : epdsim::Violations()) {
        codes.push_back(violation.code);
    }
    return codes;
}

void Wire(const epd::Panel& wired) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.panel_model = &wired;
    epdtest::StartBoard(settings, EpdPanelPath::kStreaming);
}

std::string PanelName(const testing::TestParamInfo<const epd::Panel*>& info) {
    std::string name(info.param->name);
    for (char& c : name) {
        c = (c == '.' || c == '-') ? '_' : c;
    }
    return name;
}

class KitOnItsPanel : public testing::TestWithParam<const epd::Panel*> {};

// A full refresh, then a fast and a partial one where the panel has them, each cycle from a
// reset to deep sleep as the show programs run them.
TEST_P(KitOnItsPanel, ShowsThePlanesWithEveryRefreshItHasAndNoViolation) {
    const epd::Panel& panel = *GetParam();
    const epd::BusyLimit limit{};
    Wire(panel);
    const Planes planes = TestPlanes(panel);
    epd::InitPanel(panel, limit);
    epd::ShowPlanes(panel, planes.bw.data(), planes.red.data(), limit);
    epd::SleepPanel(panel);
    std::vector<epd::RefreshMode> modes{epd::RefreshMode::kFull};
    std::vector<epdsim::Picture> expected{Expected(panel, planes)};

    if (panel.Has(epd::RefreshMode::kFast)) {
        epd::InitPanel(panel, limit, epd::RefreshMode::kFast);
        epd::ShowPlanesFast(panel, planes.bw.data(), planes.red.data(), limit);
        epd::SleepPanel(panel);
        modes.push_back(epd::RefreshMode::kFast);
        expected.push_back(expected.back());
    }
    if (panel.Has(epd::RefreshMode::kPartial)) {
        Planes next = planes;
        Paint(panel, next.bw, 8, 50, 8, 8);
        const epd::PlaneWindow window = epd::ChangedWindow(panel, planes.bw.data(), next.bw.data());
        epd::InitPanel(panel, limit, epd::RefreshMode::kPartial);
        epd::ShowPlanesPartial(panel, next.bw.data(), planes.bw.data(), window, limit);
        epd::SleepPanel(panel);
        modes.push_back(epd::RefreshMode::kPartial);
        expected.push_back(Expected(panel, next));
    }
    epdsim::Finish();

    EXPECT_EQ(Codes(), std::vector<std::string>{});
    ASSERT_EQ(epdsim::Refreshes().size(), modes.size());
    for (size_t i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(epdsim::Refreshes()[i].mode, modes[i]) << "refresh " << i + 1;
        EXPECT_TRUE(epdsim::Refreshes()[i].picture == expected[i]) << "refresh " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPanel, KitOnItsPanel,
                         testing::ValuesIn(epd::Panels().begin(), epd::Panels().end()), PanelName);

// A full refresh of the planes of the panel the kit was told, on the panel wired.
std::vector<std::string> ToldOn(const epd::Panel& told, const epd::Panel& wired) {
    const epd::BusyLimit limit{};
    Wire(wired);
    const Planes planes = TestPlanes(told);
    epd::InitPanel(told, limit);
    epd::ShowPlanes(told, planes.bw.data(), planes.red.data(), limit);
    epd::SleepPanel(told);
    epdsim::Finish();
    return Codes();
}

bool Has(const std::vector<std::string>& codes, const char* code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

TEST(KitToldAnotherPanel, TheLargerThreeColourPanelOnTheDefaultOneIsTold) {
    const std::vector<std::string> codes =
        ToldOn(*epd::FindPanel("2.9-bwr"), *epd::FindPanel("1.54-bwr"));
    EXPECT_TRUE(Has(codes, "gate-count")) << "296 gates for 200";
    EXPECT_TRUE(Has(codes, "window")) << "rows past the controller's 200";
    EXPECT_TRUE(Has(codes, "ram-address")) << "the plane's rows past the panel's";
}

// Every other pair: a panel of another size meets its gate count; a three-colour panel's
// sequence on its black-and-white twin puts red in the second RAM. (A black-and-white panel's
// sequence on its three-colour twin shows red for white: plain to see, and nothing the
// controller is sent tells the two apart.)
TEST(KitToldAnotherPanel, EveryOtherPairMeetsViolations) {
    for (const epd::Panel* told : epd::Panels()) {
        for (const epd::Panel* wired : epd::Panels()) {
            const bool twins = told->diagonal == wired->diagonal;
            if (told == wired || (twins && !told->red)) {
                continue;
            }
            const std::vector<std::string> codes = ToldOn(*told, *wired);
            EXPECT_TRUE(Has(codes, twins ? "red-on-bw" : "gate-count"))
                << told->name << " told, " << wired->name << " wired";
        }
    }
}

}  // namespace
