// The show layer's panel cycle and the words for how it ended; the board's set-up as a cycle
// needs it.
#include "panel_cycle.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "epd_board.h"
#include "epd_driver.h"
#include "show.h"
#include "stop_signals.h"

// A board library that ends the program in its set-up ends it as a board that cannot be set up.
static_assert(kExitBoard == epd::kBoardEndedStatus, "a board that cannot be set up");

namespace {

constexpr uint32_t kMillisecondsPerSecond = 1000;

std::string Limit(const CycleSettings& settings) {
    return std::to_string(settings.busy_timeout_ms / kMillisecondsPerSecond) + " s";
}

// After a wait that ended because BUSY could not be read: the panel may be working, but
// nothing tells when it is done, so it is reset, which stops whatever it does, and sent to
// sleep unseen.
CycleResult Unreadable(const CycleSettings& settings, bool refreshed) {
    std::string message = "could not read the panel's BUSY line (" +
                          epd::BoardBusyReadProblem(Epaper_Busy_Read_Error) +
                          "): is another program using it? check that this user may use GPIO; ";
    epd::ResetAndSleepPanel(*settings.panel);
    message += refreshed ? "the picture was sent, but its refresh could not be waited for: the "
                           "panel was reset, which stops a refresh, and sent to sleep"
                         : "nothing was shown; the panel was reset and sent to sleep";
    return {CycleEnd::kBusyTimedOut, message};
}

// After a busy wait timed out: stop what the controller is doing and put it to sleep.
CycleResult TimedOut(const CycleSettings& settings, bool refreshed) {
    if (Epaper_Busy_Read_Error != 0) {
        return Unreadable(settings, refreshed);
    }
    const bool asleep = epd::ResetAndSleepPanel(*settings.panel);
    std::string message = "the panel stayed busy for " + Limit(settings);
    if (!asleep) {
        message +=
            " and again after a reset: no panel answered, or its BUSY line is held high: check "
            "its wiring and power; deep sleep was sent, but the panel may not have taken it";
    } else if (refreshed) {
        message +=
            ", longer than its refresh should take (a cold panel is slow: give it longer with "
            "--busy-timeout); it was reset, which stops the refresh, and sent to sleep: the "
            "picture may show only in part";
    } else {
        message +=
            " before the picture was sent: check its wiring and power; it was reset and sent "
            "to sleep, and nothing was shown";
    }
    return {CycleEnd::kBusyTimedOut, message};
}

// After a refresh whose BUSY never rose: no panel answered, or one is refreshing with its BUSY
// wire loose; such a panel would ignore deep sleep until the refresh is over, so first wait
// as long as a refresh may take, which is what the busy limit allows it. The driver has waited
// the refresh's own longest time already, which counts.
CycleResult NoAnswer(const CycleSettings& settings) {
    std::fprintf(stderr,
                 "%s: BUSY never rose for the refresh; waiting %s, as long as a refresh may "
                 "take, before deep sleep, in case the panel is refreshing with its BUSY wire "
                 "loose\n",
                 settings.program.c_str(), Limit(settings).c_str());
    if (settings.busy_timeout_ms > Epaper_Busy_Blind_Ms) {
        epd::BoardSleepMs(settings.busy_timeout_ms - Epaper_Busy_Blind_Ms);
    }
    epd::SleepPanel(*settings.panel);
    return {CycleEnd::kNoAnswer,
            "the panel never went busy for the refresh: no panel answered, or its BUSY wire is "
            "loose: check its wiring and power; it was sent to sleep after " +
                Limit(settings)};
}

}  // namespace

std::optional<BoardFailure> SetUpBoard() {
    EPD_GPIO_Init();
    const epd::BoardProblem problem = epd::BoardOpenProblem();
    if (problem.fault == epd::BoardFault::kNone) {
        return std::nullopt;
    }
    EPD_GPIO_Release();
    return BoardFailure{problem.fault == epd::BoardFault::kSpi ? kExitSpi : kExitBoard,
                        problem.message};
}

void ReleaseBoard() {
    EPD_GPIO_Release();
}

CycleResult PanelCycle(const epd_picture::PlanePair* planes, const CycleSettings& settings,
                       CycleStop stop) {
    if (planes != nullptr && (planes->bw.size() != settings.panel->PlaneBytes() ||
                              planes->red.size() != settings.panel->PlaneBytes())) {
        throw std::invalid_argument("planes of " + std::to_string(planes->bw.size()) +
                                    " bytes for a panel of " +
                                    std::to_string(settings.panel->PlaneBytes()));
    }
    return PanelCycleOfPlanes(planes != nullptr ? planes->bw.data() : nullptr,
                              planes != nullptr ? planes->red.data() : nullptr, settings, stop);
}

CycleResult PanelCycleOfPlanes(const uint8_t* bw_plane, const uint8_t* red_plane,
                               const CycleSettings& settings, CycleStop stop) {
    const epd::Panel& panel = *settings.panel;
    const epd::BusyLimit limit{settings.busy_timeout_ms};
    const auto stopping = [stop] { return stop != nullptr ? stop() : HeldStopSignal() != 0; };
    if (stopping()) {
        return {CycleEnd::kStopped, ""};
    }
    // Every cycle gets the whole limit (a watch's next attempt, a Panel's next show), not the
    // latch of an earlier cycle's timeout.
    Epaper_Busy_Timed_Out = false;
    // White is a picture like any other for a fast or partial refresh.
    const std::vector<uint8_t> white(panel.PlaneBytes(), 0xFF);
    const uint8_t* bw = bw_plane != nullptr ? bw_plane : white.data();
    const uint8_t* red = red_plane != nullptr && bw_plane != nullptr ? red_plane : white.data();
    epd::PlaneWindow window;
    if (settings.mode == epd::RefreshMode::kPartial) {
        window = epd::ChangedWindow(panel, settings.shown, bw);
        if (window.Empty()) {
            return {CycleEnd::kShown, ""};  // the panel shows it already: nothing to wake it for
        }
    }
    // From the reset on, the panel is awake: every way out of here puts it to sleep.
    if (settings.reversed_scan) {
        epd::InitPanelReversed(panel, limit);
    } else {
        epd::InitPanel(panel, limit, settings.mode);
    }
    bool refreshed = false;
    if (!Epaper_Busy_Timed_Out && !stopping()) {
        switch (settings.mode) {
            case epd::RefreshMode::kFull:
                if (bw_plane == nullptr) {
                    epd::ShowWhite(panel, limit);
                } else {
                    epd::ShowPlanes(panel, bw, red, limit);
                }
                break;
            case epd::RefreshMode::kFast:
                epd::ShowPlanesFast(panel, bw, red, limit);
                break;
            case epd::RefreshMode::kPartial:
                epd::ShowPlanesPartial(panel, bw, settings.shown, window, limit);
                break;
        }
        refreshed = true;
    }
    CycleResult result{refreshed ? CycleEnd::kShown : CycleEnd::kStopped, ""};
    if (Epaper_Busy_Timed_Out) {
        result = TimedOut(settings, refreshed);
    } else if (refreshed && !Epaper_Busy_Was_High) {
        result = NoAnswer(settings);
    } else {
        epd::SleepPanel(panel);
    }
    result.sent = refreshed;
    return result;
}
