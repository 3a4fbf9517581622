// The demo program: blanks the panel, shows the drawing showcase between white screens and
// leaves the panel white and asleep. One source for both board libraries; what differs
// between the two programs is in demo_variant.h of each.
#include <cstdint>
#include <cstdio>

#include "1in54_epd.h"
#include "demo_variant.h"

namespace {

constexpr uint32_t kFirstPauseMs = 3000;
constexpr uint32_t kLastPauseMs = 2000;

// One panel cycle with white content: wake and configure, fill white, refresh, sleep, pause.
void White_Cycle(uint32_t pause_ms) {
    EPD_HW_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    delay(pause_ms);
}

}  // namespace

int main() {
    std::printf("1.54inch epaper demo\r\n");
    EPD_GPIO_Init();

    Demo_Picture_Cycles();
    White_Cycle(kFirstPauseMs);

    std::printf("NewImage:BlackImage and RedImage\r\n");

    White_Cycle(kLastPauseMs);
    Demo_End();
    return 0;
}
