// The panel cycle for users' programs (epd_show.h) on the simulated lgpio board: a canvas's red
// shows red where the panel has red and black where it has none, never white.
#include "epd_show.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_cpuinfo.h"
#include "sim.h"
#include "sim_support.h"

namespace {

const epdtest::FakeCpuinfo kThisIsAPi4(epdtest::kPi4Cpuinfo);

// How many pixels of each kind the panel showed last.
struct Counts {
    std::size_t black = 0;
    std::size_t red = 0;
};
Counts Shown() {
    Counts counts;
    for (const epdsim::Pixel pixel : epdsim::Refreshes().back().picture.pixels()) {
        counts.black += pixel == epdsim::Pixel::Black ? 1 : 0;
        counts.red += pixel == epdsim::Pixel::Red ? 1 : 0;
    }
    return counts;
}

TEST(ShowCanvas, RedInkShowsRedWithRedAndBlackWithout) {
    char lock[] = "/tmp/epd_show_test.XXXXXX";
    ASSERT_NE(mkdtemp(lock), nullptr);
    ::setenv("EPDKIT_LOCK", (std::string(lock) + "/panel.lock").c_str(), 1);
    for (const char* name : {"1.54-bwr", "1.54-bw", "2.9-bw"}) {
        SCOPED_TRACE(name);
        const epd::Panel& panel = *epd::FindPanel(name);
        epdsim::Settings settings = epdtest::QuietSettings();
        settings.panel_model = &panel;
        epdsim::Reset(settings);
        // The first eighth of the planes black, the next eighth red.
        const std::size_t bytes = panel.PlaneBytes();
        std::vector<uint8_t> bw(bytes, 0xFF);
        std::vector<uint8_t> red(bytes, 0xFF);
        for (std::size_t i = 0; i < bytes / 8; ++i) {
            bw[i] = 0x00;
            red[bytes / 8 + i] = 0x00;
        }
        epd::ShowSettings show;
        show.panel = &panel;
        int status = -1;
        epdtest::StdoutOf([&] { status = epd::ShowCanvas(bw.data(), red.data(), show); });
        ASSERT_EQ(status, 0);
        ASSERT_FALSE(epdsim::Refreshes().empty());
        EXPECT_TRUE(epdsim::Violations().empty());
        const std::size_t eighth = bytes / 8 * 8;  // pixels in an eighth of a plane
        const Counts counts = Shown();
        if (panel.red) {
            EXPECT_EQ(counts.black, eighth);
            EXPECT_EQ(counts.red, eighth);
        } else {
            EXPECT_EQ(counts.black, 2 * eighth);
            EXPECT_EQ(counts.red, 0u);
        }
    }
    ::unsetenv("EPDKIT_LOCK");
}

}  // namespace
