// The panel driver as the kit's own programs and programs of users call it for any panel of
// the table: the same controller sequences, busy wait and upload as the demos' operations
// (1in54_epd.h), with the panel and the busy limit passed in. Single-threaded; every operation
// blocks until its last step is done. Call EPD_GPIO_Init first.
#pragma once

#include <cstdint>

#include "1in54_epd.h"
#include "epd_panel.h"

namespace epd {

// How long a busy wait may last, and nothing else: what a caller passes down to each step.
struct BusyLimit {
    uint32_t ms = kEpdBusyTimeoutMs;
};

// Returns when BUSY reads 0, or after the limit with the driver's timeout line on standard
// output; as Epaper_READBUSY, with the same latch (Epaper_Busy_Timed_Out).
void WaitBusy(BusyLimit limit);

// Hardware reset, software reset and the panel's configuration for full-screen planes, gate 0
// first (for the default panel, EPD_HW_Init).
void InitPanel(const Panel& panel, BusyLimit limit);
// The same with the gate scan reversed (EPD_HW_Init_GUI), for a canvas drawn at rotation 270.
void InitPanelReversed(const Panel& panel, BusyLimit limit);

// Uploads the planes (panel.PlaneBytes() each: the black/white plane as it is, the red one
// inverted) and runs a full refresh; returns when it is over.
void ShowPlanes(const Panel& panel, const uint8_t* bw_plane, const uint8_t* red_plane,
                BusyLimit limit);
// All white, then a full refresh.
void ShowWhite(const Panel& panel, BusyLimit limit);

// Deep sleep, as EPD_DeepSleep; and after a timeout, the reset first (EPD_Reset_DeepSleep).
void SleepPanel(const Panel& panel);
bool ResetAndSleepPanel(const Panel& panel);

}  // namespace epd
