// One panel cycle, on a board that is set up: wake the panel, send the picture, wait for the
// refresh and put the panel to sleep, whatever happens on the way. It keeps nothing between
// calls but what the driver keeps (its timeout latch), so a program may run one cycle after
// another. Beside it, the board's set-up and release as a cycle needs them, with the statuses
// of the show programs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "1in54_epd.h"
#include "epd_driver.h"
#include "epd_panel.h"
#include "epd_picture.h"

// How a panel cycle ended. In every case the panel was put to sleep, or never woken.
enum class CycleEnd {
    kShown,         // the picture was sent and the refresh ended with BUSY low
    kStopped,       // a stopping signal was held before the picture was sent
    kBusyTimedOut,  // BUSY stayed high past the busy limit, or could not be read
    kNoAnswer,      // BUSY never rose for the refresh
};

struct CycleResult {
    CycleEnd end;
    std::string message;  // a failure: what happened and what to check, for the user
    bool sent = false;    // the picture was sent and its refresh started
};

// What a cycle is run with.
struct CycleSettings {
    const epd::Panel* panel = &epd::DefaultPanel();
    uint32_t busy_timeout_ms = kEpdBusyTimeoutMs;  // each of the cycle's busy waits
    std::string program = "epdkit";                // names the lines the cycle writes itself
    // The refresh, one the panel has. A partial one changes the window where the picture
    // differs from `shown`, the black/white plane the panel shows (and wakes nothing where it
    // does not differ); the caller knows that the panel shows it (watch/: the rules).
    epd::RefreshMode mode = epd::RefreshMode::kFull;
    const uint8_t* shown = nullptr;
    // The gate scan reversed, for planes of a canvas drawn at rotation 270 on a panel that shows
    // its stored rows as columns (EPD_HW_Init_GUI); full refreshes only.
    bool reversed_scan = false;
};

// Whether the cycle is to stop, asked before the panel is woken and again before the picture
// is sent; without one, whether a stopping signal is held (stop_signals.h).
using CycleStop = bool (*)();

// One cycle with the planes, or white if `planes` is null, after the board is set up. Each busy
// wait is bounded by the settings' limit, each cycle's afresh. A refresh that outlasts it is
// stopped by a hardware reset before deep sleep; after a refresh whose BUSY never rose, the
// cycle waits as long as a refresh may take before deep sleep, saying so on standard error
// first.
CycleResult PanelCycle(const epd_picture::PlanePair* planes, const CycleSettings& settings,
                       CycleStop stop = nullptr);
// The same for planes of the panel's PlaneBytes() each (bw_plane null: white; red_plane null or
// ignored on a black-and-white panel: no red).
CycleResult PanelCycleOfPlanes(const uint8_t* bw_plane, const uint8_t* red_plane,
                               const CycleSettings& settings, CycleStop stop = nullptr);

// The longest a cycle can take from its start, with busy waits bounded by busy_timeout_ms: one
// limit for each of the init's three waits (after the reset, after the software reset, after
// the set-up) and for each of the refresh's (two for a fast refresh that loads its waveform
// first; a refresh whose BUSY never rose is waited out within one), and what the rest of the
// cycle takes: uploads, delays, and after a timeout the reset, whose wait is bounded by a
// second.
constexpr int kCycleBusyWaits = 5;
constexpr int64_t kCycleStepsNs = 5'000'000'000;
constexpr int64_t CycleLimitNs(uint32_t busy_timeout_ms) {
    return kCycleBusyWaits * static_cast<int64_t>(busy_timeout_ms) * 1'000'000 + kCycleStepsNs;
}

// Why the board cannot carry a panel cycle: the show programs' exit status and the line for
// the user.
struct BoardFailure {
    int status;
    std::string message;
};

// Sets up the board (EPD_GPIO_Init, whose lines on standard output the caller flushes); what
// keeps it from a panel cycle, if anything, in which case the board is released again.
std::optional<BoardFailure> SetUpBoard();
// Releases the board (EPD_GPIO_Release).
void ReleaseBoard();
