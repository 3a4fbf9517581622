// The watch mode's loop.
#include "watch.h"

#include <algorithm>
#include <csignal>
#include <limits>
#include <optional>
#include <string>

#include "watch_schedule.h"

namespace epd_watch {
namespace {

namespace pic = epd_picture;

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
// With quiet hours, the wall clock is looked at again at least this often: their start and
// end are told, and a clock set meanwhile (a Pi without a real-time clock, from the network)
// moves them.
constexpr int64_t kLookNs = 60 * kNsPerSecond;

std::string SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal);
    }
}

class Loop {
  public:
    Loop(const WatchSettings& settings, RefreshRules& rules, Panel& panel, Clock& clock,
         Wakeups& wakeups, const Loader& load, const Log& log)
        : settings_(settings),
          rules_(rules),
          panel_(panel),
          clock_(clock),
          wakeups_(wakeups),
          load_(load),
          log_(log),
          schedule_(settings.schedule) {}

    int Run() {
        pending_ = true;  // the file as it is at the start
        settle_until_ = clock_.MonotonicNs();
        starting_ = true;
        // A restart within the interval or in quiet hours waits, maybe for hours: the log says
        // so at once.
        if (const int64_t at = NextAt(); const std::optional<int64_t> end = QuietEnd(at)) {
            log_("waiting: the quiet hours end at " + AtClock(*end) + " (in " +
                 Duration(*end - settle_until_) + "); " + settings_.name + " is read then");
        } else if (at > settle_until_) {
            log_("waiting: the panel may refresh again in " + Duration(at - settle_until_) +
                 ", no sooner than " + Duration(Interval()) + " after the last refresh; " +
                 settings_.name + " is read then");
        }
        Report();
        for (;;) {
            // A change pending and told: the next ones are coalesced into it unseen.
            Follow(!(pending_ && change_told_));
            const int64_t at = NextAt();
            if (clock_.WaitReadable(wakeups_.fd(), WakeAt(at))) {
                const Wake wake = wakeups_.Take();
                if (wake.stop_signal != 0) {
                    return Stop(wake.stop_signal);
                }
                if (wake.schedule_changed && schedule_ != nullptr) {
                    ScheduleChanged();
                }
                if (wake.changed || wake.show_now) {
                    Changed(wake.show_now, wake.changed && wake.whole);
                }
                if (wake.changed || wake.show_now || wake.schedule_changed) {
                    Report();
                }
            } else if (at != kNever && clock_.MonotonicNs() >= at && !Quiet()) {
                if (!following_) {
                    // What came unseen is taken before the file is read, so that a change
                    // after the read is seen as one.
                    const Wake wake = wakeups_.Take();
                    if (wake.stop_signal != 0) {
                        return Stop(wake.stop_signal);
                    }
                    if (wake.schedule_changed && schedule_ != nullptr) {
                        ScheduleChanged();
                    }
                }
                Attempt();
                Report(shown_now_ ? &*last_shown_ : nullptr);
                shown_now_ = false;
            } else if (schedule_ != nullptr && Quiet() != quiet_told_) {
                Report();  // the quiet hours began or ended
            }
        }
    }

  private:
    int64_t Interval() const { return rules_.rules().min_interval_ns; }

    void Follow(bool follow) {
        if (follow != following_) {
            following_ = follow;
            wakeups_.FollowChanges(follow);
        }
    }

    bool Due(int64_t now) const {
        const std::optional<int64_t> due = rules_.DueNs();
        return due && *due <= now;
    }

    // When to act next: show what is pending (before the playlist's next picture, which goes
    // on from it), the playlist's next picture, or refresh for the maximum age; never before
    // the interval since the last refresh, nor before a failed one may be tried again. Quiet
    // hours come after: WakeAt.
    int64_t NextAt() const {
        if (pending_) {
            return PendingAt();
        }
        int64_t at = kNever;
        if (const std::optional<int64_t> due = rules_.DueNs()) {
            at = std::max({*due, rules_.EarliestNs(), retry_at_, due_retry_at_});
        }
        if (const std::optional<int64_t> item = ItemAt()) {
            at = std::min(at, *item);
        }
        return at;
    }

    int64_t PendingAt() const { return std::max({settle_until_, rules_.EarliestNs(), retry_at_}); }

    // When the playlist's next picture may be shown, if one is to come.
    std::optional<int64_t> ItemAt() const {
        if (schedule_ == nullptr) {
            return std::nullopt;
        }
        const std::optional<int64_t> due = schedule_->ItemDueNs();
        if (!due) {
            return std::nullopt;
        }
        return std::max({*due, rules_.EarliestNs(), retry_at_});
    }

    // The wait's end for an act at `at`: after the quiet hours that it falls in, and with
    // quiet hours no later than the next look at the wall clock.
    int64_t WakeAt(int64_t at) {
        if (schedule_ == nullptr || !schedule_->HasQuietHours()) {
            return at;
        }
        return std::min(schedule_->OutOfQuiet(at), clock_.MonotonicNs() + kLookNs);
    }

    bool Quiet() { return schedule_ != nullptr && schedule_->QuietNow(); }

    // The schedule's file changed: its quiet hours and playlist count from now. A playlist
    // that stops while the panel shows one of its pictures gives the panel back to the file.
    void ScheduleChanged() {
        if (schedule_->Reload() && !pending_) {
            pending_ = true;
            settle_until_ = clock_.MonotonicNs();
        }
    }

    // A change seen, or SIGHUP (show_now); `whole`: the file was renamed into place whole, so
    // nothing is to settle.
    void Changed(bool show_now, bool whole) {
        const int64_t now = clock_.MonotonicNs();
        if (pending_) {
            if (show_now || whole) {
                settle_until_ = std::min(settle_until_, now);
            }
            // Coalesced: the file is read once, when the wait ends. The first change of a wait
            // that began otherwise (the start, a failure) is told, as any wait's first is.
            if (const int64_t at = NextAt();
                !change_told_ && (at > std::max(settle_until_, now) || QuietEnd(at))) {
                TellWait(show_now, now, at);
            }
            change_told_ = true;
            return;
        }
        pending_ = true;
        change_told_ = true;
        settle_until_ = show_now || whole ? now : now + settings_.settle_ns;
        const int64_t at = std::max({settle_until_, rules_.EarliestNs(), retry_at_});
        if (at > settle_until_ || QuietEnd(at)) {
            TellWait(show_now, now, at);
        }
    }

    void TellWait(bool show_now, int64_t now, int64_t at) {
        const std::string what = settings_.name + (show_now ? " is asked for" : " changed");
        if (const std::optional<int64_t> end = QuietEnd(at)) {
            log_("waiting: " + what + "; it is shown at " + AtClock(*end) + " (in " +
                 Duration(*end - now) + "), when the quiet hours end");
            return;
        }
        log_("waiting: " + what + "; it is shown in " + Duration(at - now) + ", no sooner than " +
             Duration(Interval()) + " after the last refresh");
    }

    // The end of the quiet hours that an act at `at` falls in, if it does.
    std::optional<int64_t> QuietEnd(int64_t at) {
        const int64_t after = schedule_ != nullptr ? schedule_->OutOfQuiet(at) : at;
        return after > at ? std::optional<int64_t>(after) : std::nullopt;
    }

    // "07:00": a moment of the monotonic clock on the local wall clock, for the log.
    std::string AtClock(int64_t at) {
        const int64_t wall = clock_.Now().wall_ns;
        return LocalClockText(wall + (at - clock_.MonotonicNs()), wall);
    }

    void Attempt() {
        const int64_t now = clock_.MonotonicNs();
        const bool due = Due(now);
        // The file's change comes first; else the playlist's next picture, or its picture
        // again for the maximum age.
        if (!pending_ && schedule_ != nullptr) {
            if (const std::optional<int64_t> item = ItemAt(); item && now >= *item) {
                ShowItem(false);
                return;
            }
            if (due && schedule_->ShowsItem() && ShowItem(true)) {
                return;
            }
        }
        const std::string age =
            due ? " (" + Duration(rules_.rules().max_age_ns) + " since the last refresh)" : "";
        Picture picture;
        try {
            picture = load_();
        } catch (const LoadStopped&) {
            return;  // still pending: the wait that comes next takes the stop
        } catch (const Unreadable& error) {
            last_error_ = std::string("unreadable: ") + error.what();
            if (!due) {
                log_(last_error_ + "; the panel keeps its picture");
                pending_ = false;
                return;
            }
            // The refresh is due all the same: the picture on the panel, if it is known; else it
            // waits for a file to read, which a change brings at once.
            if (!last_shown_ || !rules_.Shows(PlaneDigest(*last_shown_))) {
                last_error_ = "failed: the panel is due a refresh" + age + ", but " + error.what();
                log_(last_error_ + "; trying again in " + Duration(Interval()));
                pending_ = false;
                due_retry_at_ = now + Interval();
                return;
            }
            picture = {*last_shown_, std::string("the picture on the panel, as ") + error.what()};
        }
        const uint64_t digest = PlaneDigest(picture.planes);
        const bool starting = starting_;
        starting_ = false;
        if (schedule_ != nullptr) {
            // At a start, a playlist that the panel shows goes on, unless the file changed
            // while no watcher ran.
            if (starting && !due && schedule_->ShowsItem() && schedule_->FollowedAsBefore(digest)) {
                log_("skipped: " + settings_.name + " is as it was; the playlist goes on");
                pending_ = false;
                return;
            }
            schedule_->FollowedRead(digest);
        }
        if (!due && rules_.Shows(digest)) {
            log_("skipped: " + settings_.name + " is what the panel shows");
            last_error_.clear();
            pending_ = false;
            return;
        }
        const bool again = rules_.Shows(digest);
        if (Refresh(&picture.planes, digest, false)) {
            log_((again ? "shown again: " : "shown: ") + picture.summary + age);
            last_shown_ = picture.planes;
            shown_now_ = true;
            last_error_.clear();
            pending_ = false;
            if (schedule_ != nullptr) {
                schedule_->FollowedShown();
            }
        }
    }

    // The playlist's next picture, or with `again` the one it showed last, for the maximum
    // age; whether there was one to read. A picture on the panel already is not refreshed (but
    // for the maximum age); a refresh that fails is tried again after the interval, as any.
    bool ShowItem(bool again) {
        const int64_t now = clock_.MonotonicNs();
        const bool due = Due(now);
        std::optional<Scheduler::Item> item;
        try {
            // For its age, the picture on the panel; else, or where it is gone, the next.
            item = again ? schedule_->Current() : std::nullopt;
            if (!item) {
                item = schedule_->Next();
            }
        } catch (const LoadStopped&) {
            return true;  // the wait that comes next takes the stop
        }
        if (!item) {
            return false;
        }
        const uint64_t digest = PlaneDigest(item->picture.planes);
        const bool on_panel = rules_.Shows(digest);
        if (on_panel && !due) {
            schedule_->ItemShown(item->index);
            return true;
        }
        const bool was_pending = pending_;
        if (Refresh(&item->picture.planes, digest, false)) {
            log_((on_panel ? "shown again: " : "shown: ") + item->picture.summary +
                 (due ? " (" + Duration(rules_.rules().max_age_ns) + " since the last refresh)"
                      : ""));
            last_shown_ = item->picture.planes;
            shown_now_ = true;
            last_error_.clear();
            schedule_->ItemShown(item->index);
        } else {
            pending_ = was_pending;  // the picture is tried again, not the file
        }
        return true;
    }

    // One panel cycle and its record; whether it showed the planes. A failure is logged and
    // tried again after the interval.
    bool Refresh(const pic::PlanePair* planes, uint64_t digest, bool despite_stop) {
        const RefreshPlan plan = rules_.Plan();
        if (!plan.why_full.empty()) {
            log_("full refresh: " + plan.why_full);
        }
        rules_.Began(settings_.cycle_limit_ns);
        const PanelResult result = panel_.Cycle(planes, despite_stop, plan);
        switch (result.end) {
            case PanelEnd::kShown: {
                const std::vector<uint8_t> shown =
                    PlaneBytes(planes ? *planes : WhitePlanes(*settings_.panel));
                rules_.Ended(RefreshEnd::kShown, digest, plan.mode, &shown);
                retry_at_ = RefreshRules::kNoLimit;
                return true;
            }
            case PanelEnd::kStopped:
                rules_.Ended(RefreshEnd::kNothing, digest);
                return false;
            case PanelEnd::kNotSent:
            case PanelEnd::kFailed:
                rules_.Ended(
                    result.end == PanelEnd::kFailed ? RefreshEnd::kUnknown : RefreshEnd::kNothing,
                    digest);
                last_error_ = "failed: " + result.message;
                log_(last_error_ + "; trying again in " + Duration(Interval()));
                Failed();
                return false;
        }
        return false;
    }

    void Failed() {
        retry_at_ = clock_.MonotonicNs() + Interval();
        pending_ = true;
        change_told_ = false;
    }

    int Stop(int signal) {
        const pic::PlanePair white = WhitePlanes(*settings_.panel);
        const uint64_t digest = PlaneDigest(white);
        const bool cleared =
            settings_.clear_on_exit && !rules_.Shows(digest) && Refresh(nullptr, digest, true);
        if (cleared) {
            log_("shown: white, for the panel to be put away");
        }
        log_("stopped by " + SignalName(signal) + "; the panel is asleep");
        pending_ = false;
        stopped_ = true;
        Report(cleared ? &white : nullptr);
        return signal;
    }

    void Report(const pic::PlanePair* shown = nullptr) {
        if (!settings_.report) {
            return;
        }
        WatchReport report;
        report.shown = shown;
        report.pending = pending_;
        report.pending_at_ns = pending_ ? PendingAt() : 0;
        if (schedule_ != nullptr) {
            if (pending_) {
                const int64_t after = schedule_->OutOfQuiet(report.pending_at_ns);
                if (after > report.pending_at_ns) {
                    report.waiting_for = "quiet_hours";
                }
                report.pending_at_ns = after;
            }
            report.schedule = schedule_->Report();
            quiet_told_ = report.schedule->quiet_now;
        }
        if (pending_ && report.waiting_for.empty() && report.pending_at_ns > clock_.MonotonicNs()) {
            report.waiting_for = "interval";
        }
        report.last_error = last_error_;
        report.stopped = stopped_;
        settings_.report(report);
    }

    const WatchSettings& settings_;
    RefreshRules& rules_;
    Panel& panel_;
    Clock& clock_;
    Wakeups& wakeups_;
    const Loader& load_;
    const Log& log_;
    Scheduler* const schedule_;

    bool pending_ = false;                           // a change to show, once the wait for it ends
    bool change_told_ = false;                       // a change during this wait was logged
    bool following_ = true;                          // a change ends a wait
    int64_t settle_until_ = 0;                       // when the pending change is read
    int64_t retry_at_ = RefreshRules::kNoLimit;      // a failed refresh is tried again from then
    int64_t due_retry_at_ = RefreshRules::kNoLimit;  // a due one with no picture to show
    std::optional<pic::PlanePair> last_shown_;       // what this run put on the panel
    bool shown_now_ = false;                         // by the attempt just made
    std::string last_error_;                         // since the last picture shown
    bool stopped_ = false;
    bool starting_ = false;    // the file is yet to be read for the first time
    bool quiet_told_ = false;  // whether the last report had the quiet hours on
};

}  // namespace

int64_t StopLimitNs(const WatchSettings& settings) {
    constexpr int64_t kStopStepsNs = 30 * kNsPerSecond;
    return settings.cycle_limit_ns * (settings.clear_on_exit ? 2 : 1) + kStopStepsNs;
}

uint64_t PlaneDigest(const pic::PlanePair& planes) {
    uint64_t hash = 14695981039346656037ull;
    for (const pic::Plane* plane : {&planes.bw, &planes.red}) {
        for (const uint8_t byte : *plane) {
            hash = (hash ^ byte) * 1099511628211ull;
        }
    }
    return hash;
}

std::vector<uint8_t> PlaneBytes(const pic::PlanePair& planes) {
    std::vector<uint8_t> bytes(planes.bw.begin(), planes.bw.end());
    bytes.insert(bytes.end(), planes.red.begin(), planes.red.end());
    return bytes;
}

pic::PlanePair WhitePlanes(const epd::Panel& panel) {
    return pic::BlankPlanes(panel);  // white, and no red
}

int Watch(const WatchSettings& settings, RefreshRules& rules, Panel& panel, Clock& clock,
          Wakeups& wakeups, const Loader& load, const Log& log) {
    return Loop(settings, rules, panel, clock, wakeups, load, log).Run();
}

}  // namespace epd_watch
