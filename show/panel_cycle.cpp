// The show programs' panel cycle and the words for how it ended.
#include "panel_cycle.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "1in54_epd.h"
#include "show_board.h"
#include "stop_signals.h"

namespace {

constexpr uint32_t kMillisecondsPerSecond = 1000;

std::string Limit() {
    return std::to_string(Epaper_Busy_Timeout_Ms / kMillisecondsPerSecond) + " s";
}

// After a wait that ended because BUSY could not be read: the panel may be working, but
// nothing tells when it is done, so it is reset, which stops whatever it does, and sent to
// sleep unseen.
CycleResult Unreadable(bool refreshed) {
    std::string message = "could not read the panel's BUSY line (" +
                          ShowBusyReadError(Epaper_Busy_Read_Error) +
                          "): is another program using it? check that this user may use GPIO; ";
    EPD_Reset_DeepSleep();
    message += refreshed ? "the picture was sent, but its refresh could not be waited for: the "
                           "panel was reset, which stops a refresh, and sent to sleep"
                         : "nothing was shown; the panel was reset and sent to sleep";
    return {CycleEnd::kBusyTimedOut, message};
}

// After a busy wait timed out: stop what the controller is doing and put it to sleep.
CycleResult TimedOut(bool refreshed) {
    if (Epaper_Busy_Read_Error != 0) {
        return Unreadable(refreshed);
    }
    const bool asleep = EPD_Reset_DeepSleep();
    std::string message = "the panel stayed busy for " + Limit();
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
// as long as a refresh may take, which is what the busy limit allows it.
CycleResult NoAnswer() {
    std::fprintf(stderr,
                 "%s: BUSY never rose for the refresh; waiting %s, as long as a refresh may "
                 "take, before deep sleep, in case the panel is refreshing with its BUSY wire "
                 "loose\n",
                 kShowProgram, Limit().c_str());
    ShowSleepMs(Epaper_Busy_Timeout_Ms);
    EPD_DeepSleep();
    return {CycleEnd::kNoAnswer,
            "the panel never went busy for the refresh: no panel answered, or its BUSY wire is "
            "loose: check its wiring and power; it was sent to sleep after " +
                Limit()};
}

}  // namespace

CycleResult PanelCycle(const epd_picture::PlanePair* planes, CycleStop stop) {
    const auto stopping = [stop] { return stop != nullptr ? stop() : HeldStopSignal() != 0; };
    if (stopping()) {
        return {CycleEnd::kStopped, ""};
    }
    // Every cycle gets the whole limit (a watch's next attempt, a Panel's next show), not the
    // latch of an earlier cycle's timeout.
    Epaper_Busy_Timed_Out = false;
    // From the reset on, the panel is awake: every way out of here puts it to sleep.
    EPD_HW_Init();
    bool refreshed = false;
    if (!Epaper_Busy_Timed_Out && !stopping()) {
        if (planes == nullptr) {
            EPD_WhiteScreen_White();
        } else {
            EPD_WhiteScreen_ALL(planes->bw.data(), planes->red.data());
        }
        refreshed = true;
    }
    CycleResult result{refreshed ? CycleEnd::kShown : CycleEnd::kStopped, ""};
    if (Epaper_Busy_Timed_Out) {
        result = TimedOut(refreshed);
    } else if (refreshed && !Epaper_Busy_Was_High) {
        result = NoAnswer();
    } else {
        EPD_DeepSleep();
    }
    result.sent = refreshed;
    return result;
}
