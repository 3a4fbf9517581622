// The kit's panel cycle for a program of yours: the board set up, the panel woken, the planes
// shown, the panel asleep and the board released, whatever happens on the way, with the panel's
// lock held meanwhile (one owner at a time, as the show programs and the watcher keep it). What
// went wrong is said on standard error and in the status, in the show programs' words and
// statuses. Link a board target (epdkit::lgpio, epdkit::lgpio_sim, ...): it brings this too.
#pragma once

#include <cstdint>

#include "1in54_epd.h"
#include "epd_panel.h"

namespace epd {

struct ShowSettings {
    const Panel* panel = &DefaultPanel();
    uint32_t busy_timeout_ms = kEpdBusyTimeoutMs;  // for each busy wait: longer for a cold panel
    const char* program = "epdkit";                // begins each line on standard error
};

// The rotation at which a canvas of the panel's size (Image_Init with its width and height)
// reads upright when ShowCanvas shows it: 270 on the 1.54-inch panels, 0 on the others.
constexpr uint16_t CanvasRotation(const Panel& panel) {
    return panel.upright == Upright::kRowsAsColumns ? 270 : 0;
}

// Shows the planes of a canvas drawn at CanvasRotation(panel) in one full refresh; on a
// black-and-white panel its red ink shows black (a null plane: white, or no red). 0 when shown;
// else the show programs' status: 3 the board cannot be set up, 4 SPI cannot be opened, 5 the panel
// stayed busy, 6 it never went busy for the refresh, 9 another program holds the panel.
int ShowCanvas(const uint8_t* bw_plane, const uint8_t* red_plane,
               const ShowSettings& settings = {});

// The same for planes in the panel's full-screen layout (stored row 0 first, as epd_picture
// convert writes them).
int ShowFullScreen(const uint8_t* bw_plane, const uint8_t* red_plane,
                   const ShowSettings& settings = {});

}  // namespace epd
