// Planes from epd_picture on the simulated panel: each layout, sent after its init, shows the
// picture upright, as the tool's preview draws it; so do the built-in pictures.
#include <gtest/gtest.h>

#include <cstdint>

#include "1in54_epd.h"
#include "epd_picture.h"
#include "sim.h"
#include "sim_support.h"
#include "tool_test_support.h"

#include "gImage_0.inc"
#include "gImage_1.inc"
#include "gImage_2.inc"
#include "gImage_3.inc"

namespace {

using epd_picture::Ink;
using epd_picture::InkPicture;
using epd_picture::Layout;

// What the panel showed at its last refresh, as inks.
InkPicture Shown() {
    const epdsim::Picture& shown = epdsim::Refreshes().back().picture;
    return epdtest::DrawInks([&shown](int x, int y) {
        switch (shown[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) {
            case epdsim::Pixel::Black:
                return Ink::kBlack;
            case epdsim::Pixel::Red:
                return Ink::kRed;
            case epdsim::Pixel::White:
                break;
        }
        return Ink::kWhite;
    });
}

// One panel cycle with the init that belongs to the layout.
InkPicture ShowOnPanel(const std::uint8_t* bw, const std::uint8_t* red, Layout layout) {
    epdsim::Reset(epdtest::QuietSettings());
    epdtest::StdoutOf([&] {
        EPD_GPIO_Init();
        if (layout == Layout::kFullScreen) {
            EPD_HW_Init();
            EPD_WhiteScreen_ALL(bw, red);
        } else {
            EPD_HW_Init_GUI();
            EPD_Display(bw, red);
        }
        EPD_DeepSleep();
    });
    EXPECT_TRUE(epdsim::Violations().empty());
    return Shown();
}

TEST(PanelShows, EachLayoutUprightAfterItsInit) {
    const InkPicture picture = epdtest::Mixed();
    for (const Layout layout : {Layout::kFullScreen, Layout::kGui270}) {
        const epd_picture::PlanePair planes = epd_picture::ToPlanes(picture, layout);
        EXPECT_TRUE(ShowOnPanel(planes.bw.data(), planes.red.data(), layout).pixels ==
                    picture.pixels)
            << (layout == Layout::kFullScreen ? "full" : "gui270");
    }
}

TEST(PanelShows, TheBuiltInPicturesAsTheirPreviews) {
    const std::uint8_t* const pairs[][2] = {{gImage_0, gImage_1}, {gImage_2, gImage_3}};
    for (const auto& pair : pairs) {
        epd_picture::PlanePair planes;
        std::copy_n(pair[0], epd_picture::kPlaneBytes, planes.bw.begin());
        std::copy_n(pair[1], epd_picture::kPlaneBytes, planes.red.begin());
        EXPECT_TRUE(ShowOnPanel(pair[0], pair[1], Layout::kFullScreen).pixels ==
                    epd_picture::FromPlanes(planes, Layout::kFullScreen).pixels);
    }
}

}  // namespace
