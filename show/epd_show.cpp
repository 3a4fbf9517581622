// The panel cycle for programs of users, over the show layer's.
#include "epd_show.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "panel_cycle.h"
#include "panel_lock.h"
#include "show.h"

namespace epd {
namespace {

int Say(const ShowSettings& settings, int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", settings.program, message.c_str());
    return status;
}

int Show(const uint8_t* bw_plane, const uint8_t* red_plane, const ShowSettings& settings,
         bool reversed_scan) {
    // A panel without red shows the canvas's red ink black, as the previews and Python show
    // it: a red line on such a panel is still a line. Both planes share one layout, and a
    // pixel is black where either plane has its bit clear.
    std::vector<uint8_t> folded;
    if (!settings.panel->red && red_plane != nullptr) {
        folded.assign(red_plane, red_plane + settings.panel->PlaneBytes());
        if (bw_plane != nullptr) {
            for (std::size_t i = 0; i < folded.size(); ++i) {
                folded[i] &= bw_plane[i];
            }
        }
        bw_plane = folded.data();
        red_plane = nullptr;
    }
    PanelLock lock;
    std::string in_use;
    if (lock.Take(PanelLockPath(), &in_use) != PanelLock::Result::kTaken) {
        return Say(settings, kExitInUse, in_use + "; nothing was sent");
    }
    const std::optional<BoardFailure> failure = SetUpBoard();
    std::fflush(stdout);
    if (failure) {
        return Say(settings, failure->status, failure->message);
    }
    CycleSettings cycle;
    cycle.panel = settings.panel;
    cycle.busy_timeout_ms = settings.busy_timeout_ms;
    cycle.program = settings.program;
    cycle.reversed_scan = reversed_scan;
    const CycleResult result = PanelCycleOfPlanes(bw_plane, red_plane, cycle);
    ReleaseBoard();
    std::fflush(stdout);
    switch (result.end) {
        case CycleEnd::kShown:
        case CycleEnd::kStopped:
            return kExitShown;
        case CycleEnd::kBusyTimedOut:
            return Say(settings, kExitBusy, result.message);
        case CycleEnd::kNoAnswer:
            return Say(settings, kExitNoAnswer, result.message);
    }
    return kExitShown;
}

}  // namespace

int ShowCanvas(const uint8_t* bw_plane, const uint8_t* red_plane, const ShowSettings& settings) {
    return Show(bw_plane, red_plane, settings, settings.panel->upright == Upright::kRowsAsColumns);
}

int ShowFullScreen(const uint8_t* bw_plane, const uint8_t* red_plane,
                   const ShowSettings& settings) {
    return Show(bw_plane, red_plane, settings, false);
}

}  // namespace epd
