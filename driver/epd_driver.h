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
// first (for the default panel, EPD_HW_Init), as the refresh to come wants it (the RAM options
// of update control 1 differ for a partial one on some panels).
void InitPanel(const Panel& panel, BusyLimit limit, RefreshMode mode = RefreshMode::kFull);
// The same with the gate scan reversed (EPD_HW_Init_GUI), for a canvas drawn at rotation 270.
void InitPanelReversed(const Panel& panel, BusyLimit limit);

// Uploads the planes (panel.PlaneBytes() each: the black/white plane as it is, the red one
// inverted) and runs a full refresh; returns when it is over.
void ShowPlanes(const Panel& panel, const uint8_t* bw_plane, const uint8_t* red_plane,
                BusyLimit limit);
// All white, then a full refresh.
void ShowWhite(const Panel& panel, BusyLimit limit);

// The same planes with the panel's fast refresh (the full refresh from a temperature written by
// the host, for a shorter waveform); only on a panel that has one.
void ShowPlanesFast(const Panel& panel, const uint8_t* bw_plane, const uint8_t* red_plane,
                    BusyLimit limit);

// Where two pictures differ, in the planes' own terms: bytes [first_byte, first_byte + bytes)
// of stored rows [first_row, first_row + rows), so whole columns of 8 pixels.
struct PlaneWindow {
    uint16_t first_byte = 0;
    uint16_t bytes = 0;
    uint16_t first_row = 0;
    uint16_t rows = 0;
    bool Empty() const { return bytes == 0 || rows == 0; }
};
// The smallest window that holds every byte in which the two planes (PlaneBytes() each) differ;
// empty when they are the same.
PlaneWindow ChangedWindow(const Panel& panel, const uint8_t* before, const uint8_t* after);

// A partial refresh of a black-and-white panel that has one: only the window changes on the
// glass, from `shown` (the plane the panel shows now) to `bw_plane`. The RAM window is set to
// the window; the second RAM gets what is shown there and the first the new picture, the panel
// refreshes in display mode 2, and both RAMs then hold the new picture there. Only the window's
// rows go over the wire.
void ShowPlanesPartial(const Panel& panel, const uint8_t* bw_plane, const uint8_t* shown,
                       PlaneWindow window, BusyLimit limit);

// Deep sleep, as EPD_DeepSleep; and after a timeout, the reset first (EPD_Reset_DeepSleep).
void SleepPanel(const Panel& panel);
bool ResetAndSleepPanel(const Panel& panel);

}  // namespace epd
