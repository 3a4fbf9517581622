// The show programs' panel cycle in one process on the simulated lgpio board, as a loop of
// cycles will run it: each cycle leaves nothing behind that spoils the next, a fault included.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "1in54_epd.h"
#include "1in54_epd_lgpio.h"
#include "epd_picture.h"
#include "fake_cpuinfo.h"
#include "lgpio_port.h"
#include "panel_cycle.h"
#include "sim.h"
#include "sim_support.h"

namespace {

const epdtest::FakeCpuinfo kThisIsAPi4(epdtest::kPi4Cpuinfo);

// A fresh board, the driver's globals as at program start, and the board set up.
void StartBoard(const epdsim::Settings& settings) {
    epdsim::Reset(settings);
    Gpio_handle = SPI_handle = UART_handle = I2C_handle = 0;
    Epaper_Busy_Timed_Out = false;
    Epaper_Busy_Read_Error = 0;
    epdtest::StdoutOf([] { EPD_GPIO_Init(); });
}

// Half black, half white, with no red.
epd_picture::PlanePair HalfBlack() {
    epd_picture::PlanePair planes;
    planes.red.fill(0xFF);
    for (std::size_t i = 0; i < planes.bw.size(); ++i) {
        planes.bw[i] = i < planes.bw.size() / 2 ? 0x00 : 0xFF;
    }
    return planes;
}

CycleEnd Cycle(const epd_picture::PlanePair* planes, const CycleSettings& settings = {}) {
    CycleEnd end = CycleEnd::kStopped;
    epdtest::StdoutOf([&] { end = PanelCycle(planes, settings).end; });
    return end;
}

TEST(PanelCycle, CyclesRunOneAfterAnotherAndEachEndsAsleep) {
    StartBoard(epdtest::QuietSettings());
    const epd_picture::PlanePair planes = HalfBlack();
    for (const epd_picture::PlanePair* shown :
         {&planes, static_cast<decltype(&planes)>(nullptr), &planes}) {
        EXPECT_EQ(Cycle(shown), CycleEnd::kShown);
        EXPECT_TRUE(epdsim::Panel().deep_sleep);
    }
    ASSERT_EQ(epdsim::Refreshes().size(), 3u);
    EXPECT_EQ(epdsim::Refreshes()[0].picture, epdsim::Refreshes()[2].picture);
    EXPECT_NE(epdsim::Refreshes()[0].picture, epdsim::Refreshes()[1].picture);
    EXPECT_TRUE(epdsim::Violations().empty());
}

TEST(PanelCycle, AfterARefreshStoppedByTheLimitTheNextCycleShows) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.refresh_ms = 46000;
    StartBoard(settings);
    CycleResult first{};
    epdtest::StdoutOf([&] { first = PanelCycle(nullptr, CycleSettings{}); });
    EXPECT_EQ(first.end, CycleEnd::kBusyTimedOut);
    EXPECT_NE(first.message.find("it was reset, which stops the refresh"), std::string::npos)
        << first.message;
    EXPECT_TRUE(epdsim::Panel().deep_sleep);

    CycleSettings longer;
    longer.busy_timeout_ms = 60000;
    EXPECT_EQ(Cycle(nullptr, longer), CycleEnd::kShown);
    EXPECT_TRUE(epdsim::Panel().deep_sleep);
    EXPECT_EQ(epdsim::Refreshes().size(), 2u);
    ASSERT_EQ(epdsim::Violations().size(), 1u) << "nothing but the stopped refresh";
    EXPECT_EQ(epdsim::Violations()[0].code, "refresh-interrupted");
}

}  // namespace
