// A world in virtual time for the watch mode's loop: its clock, what wakes it, the file it
// reads and the panel it refreshes, driven by a script of timed events, so that hours of a
// watch run in microseconds and every refresh is seen with its true time.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "watch.h"
#include "watch_rules.h"
#include "watch_state.h"

namespace epdtest {

using epd_picture::PlanePair;
using epd_watch::kNsPerSecond;

constexpr int64_t kSecond = kNsPerSecond;
constexpr int64_t kRefresh = 15 * kSecond;  // how long the fake panel takes for a refresh

// A picture told apart by one number: its black/white plane starts with it.
inline PlanePair Numbered(uint8_t number) {
    PlanePair planes = epd_watch::WhitePlanes();
    planes.bw[0] = number;
    return planes;
}

// The state in memory; a save can be made to fail.
class MemoryStore : public epd_watch::StateStore {
  public:
    std::optional<epd_watch::PanelState> state;
    bool damaged = false;
    bool fail_saves = false;
    int saves = 0;

    Loaded Load(epd_watch::PanelState* out, std::string* why) override {
        if (damaged) {
            *why = "torn";
            return Loaded::kDamaged;
        }
        if (!state) {
            return Loaded::kNothing;
        }
        *out = *state;
        return Loaded::kState;
    }
    bool Save(const epd_watch::PanelState& saved, std::string* why) override {
        ++saves;
        if (fail_saves) {
            *why = "disk full";
            return false;
        }
        state = saved;
        return true;
    }
    bool SaveShown(uint64_t digest, const std::vector<uint8_t>& planes, std::string*) override {
        shown = {digest, planes};
        return true;
    }
    std::optional<std::vector<uint8_t>> LoadShown(uint64_t digest) override {
        if (!shown || shown->first != digest) {
            return std::nullopt;
        }
        return shown->second;
    }
    std::string Where() const override { return "memory"; }

    std::optional<std::pair<uint64_t, std::vector<uint8_t>>> shown;  // the planes kept
};

// One panel cycle as the panel saw it, in true time.
struct CycleSeen {
    int64_t start, end;
    std::optional<PlanePair> planes;  // none for white
    bool despite_stop;
    epd_watch::PanelEnd result;
};

// Raised by the panel to end a run in the middle of a refresh, as a crash or SIGKILL does.
struct Killed {};

// True time runs on; the watch's clocks are views of it: the monotonic clock starts afresh
// with each run, the time since boot with each boot, and the wall clock may be set wrong.
class World : public epd_watch::Clock, public epd_watch::Wakeups, public epd_watch::Panel {
  public:
    int64_t now = 0;  // true time
    int64_t run_start = 0, mono_base = 0;
    int64_t boot_start = 0;
    int64_t wall_error = 0;  // how far the wall clock is off
    int boot = 1;

    std::optional<PlanePair> file = Numbered(1);  // what the file holds; none: unreadable
    std::vector<CycleSeen> cycles;
    std::vector<epd::RefreshMode> modes;      // the refresh of each cycle, as the plan had it
    std::deque<epd_watch::PanelEnd> results;  // the next cycles' ends; then kShown
    int kill_in_cycle = -1;                   // a run is killed in the cycle of this number
    int stop_in_read = -1;  // a stopping signal comes while the file is read this time (from 0)
    std::vector<std::string> log;
    int change_wakes = 0;  // waits that a change ended, as the loop followed changes

    // The script: at `at`, the file changes to `content` (none: unreadable), SIGHUP comes, or
    // a stopping signal.
    void Write(int64_t at, std::optional<PlanePair> content) {
        events_.emplace(at, Event{Event::kWrite, content});
    }
    // The one followed file renamed into place, whole.
    void Rename(int64_t at, PlanePair content) {
        events_.emplace(at, Event{Event::kRename, content});
    }
    // A change that no event tells of.
    void Replace(int64_t at, std::optional<PlanePair> content) {
        events_.emplace(at, Event{Event::kReplace, content});
    }
    void Hangup(int64_t at) { events_.emplace(at, Event{Event::kHangup, std::nullopt}); }
    // The schedule's file changed at `at`, as `change` makes it.
    void ScheduleChange(int64_t at, std::function<void()> change) {
        events_.emplace(at, Event{Event::kSchedule, std::nullopt, std::move(change)});
    }
    void Stop(int64_t at) { events_.emplace(at, Event{Event::kStop, std::nullopt}); }

    // A new run of the program in the same boot, at true time `at`.
    void Restart(int64_t at, int64_t mono_base_ns = 0) {
        now = std::max(now, at);
        run_start = now;
        mono_base = mono_base_ns;
        stop_held_ = 0;
        wake_ = {};
        following_ = true;
        unseen_change_ = false;
    }
    void Reboot(int64_t at, int64_t wall_error_ns) {
        Restart(at);
        boot_start = now;
        wall_error = wall_error_ns;
        ++boot;
    }

    // One run of the watch over `store` until its stop (or its kill); the stop's signal, or 0.
    int Run(epd_watch::StateStore& store, const epd_watch::Rules& rules,
            const epd_watch::WatchSettings& settings = DefaultSettings()) {
        const epd_watch::Log to_log = [this](const std::string& line) { log.push_back(line); };
        epd_watch::RefreshRules kept(rules, store, *this, to_log);
        const epd_watch::Loader load = [this] {
            if (reads_++ == stop_in_read) {
                stop_held_ = SIGTERM;
                wake_.stop_signal = SIGTERM;
                throw epd_watch::LoadStopped();
            }
            if (!file) {
                throw epd_watch::Unreadable("now.png is cut short");
            }
            return epd_watch::Picture{*file, "now.png #" + std::to_string(file->bw[0])};
        };
        try {
            return epd_watch::Watch(settings, kept, *this, *this, *this, load, to_log);
        } catch (const Killed&) {
            return 0;
        }
    }

    static epd_watch::WatchSettings DefaultSettings() {
        epd_watch::WatchSettings settings;
        settings.name = "now.png";
        settings.cycle_limit_ns = 3 * 45 * kSecond;
        return settings;
    }

    // The log lines that start with `word`.
    std::vector<std::string> Lines(const std::string& word) const {
        std::vector<std::string> lines;
        for (const std::string& line : log) {
            if (line.rfind(word, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // The start times of the cycles, in seconds.
    std::vector<int64_t> Starts() const {
        std::vector<int64_t> starts;
        for (const CycleSeen& cycle : cycles) {
            starts.push_back(cycle.start / kSecond);
        }
        return starts;
    }

    // Clock
    int64_t MonotonicNs() override { return mono_base + now - run_start; }
    epd_watch::Moment Now() override {
        return {now + wall_error, "boot-" + std::to_string(boot),
                static_cast<uint64_t>(now - boot_start)};
    }
    bool WaitReadable(int /*fd*/, int64_t deadline_ns) override {
        // Events that wake nothing (a file replaced while no one follows it) are taken in turn.
        for (;;) {
            if (wake_.changed || wake_.show_now || wake_.schedule_changed ||
                wake_.stop_signal != 0) {
                return true;
            }
            const int64_t deadline = deadline_ns == std::numeric_limits<int64_t>::max()
                                         ? deadline_ns
                                         : now + std::max<int64_t>(0, deadline_ns - MonotonicNs());
            if (events_.empty() || events_.begin()->first > deadline) {
                if (deadline == std::numeric_limits<int64_t>::max()) {
                    ADD_FAILURE() << "the watch waits for ever: the script has no stop";
                    throw Killed{};
                }
                now = std::max(now, deadline);
                return false;
            }
            now = std::max(now, events_.begin()->first);
            const Event event = events_.begin()->second;
            events_.erase(events_.begin());
            switch (event.kind) {
                case Event::kReplace:
                    file = event.content;
                    continue;
                case Event::kWrite:
                case Event::kRename:
                    file = event.content;
                    if (!following_) {
                        unseen_change_ = true;  // gathered for the next Take, as inotify queues it
                        continue;
                    }
                    wake_.changed = true;
                    wake_.whole = event.kind == Event::kRename;
                    ++change_wakes;
                    break;
                case Event::kHangup:
                    wake_.show_now = true;
                    break;
                case Event::kStop:
                    stop_held_ = SIGTERM;
                    wake_.stop_signal = SIGTERM;
                    break;
                case Event::kSchedule:
                    event.change();
                    wake_.schedule_changed = true;
                    break;
            }
            return true;
        }
    }

    // Wakeups
    int fd() const override { return -1; }
    epd_watch::Wake Take() override {
        epd_watch::Wake wake = wake_;
        wake_ = {};
        wake.changed = wake.changed || unseen_change_;
        unseen_change_ = false;
        wake.stop_signal = stop_held_;
        return wake;
    }
    void FollowChanges(bool follow) override { following_ = follow; }

    // Panel
    epd_watch::PanelResult Cycle(const PlanePair* planes, bool despite_stop,
                                 const epd_watch::RefreshPlan& plan) override {
        modes.push_back(plan.mode);
        EXPECT_TRUE(despite_stop || stop_held_ == 0) << "a cycle began with a stop held";
        epd_watch::PanelEnd end = epd_watch::PanelEnd::kShown;
        if (!results.empty()) {
            end = results.front();
            results.pop_front();
        }
        const int64_t start = now;
        const bool refreshes =
            end == epd_watch::PanelEnd::kShown || end == epd_watch::PanelEnd::kFailed;
        const bool killed = static_cast<int>(cycles.size()) == kill_in_cycle;
        now += refreshes || killed ? kRefresh : kSecond;
        cycles.push_back({start, refreshes || killed ? now : start,
                          planes ? std::optional<PlanePair>(*planes) : std::nullopt, despite_stop,
                          end});
        if (killed) {
            kill_in_cycle = -1;
            throw Killed{};
        }
        return {end, end == epd_watch::PanelEnd::kShown ? "" : "the panel stayed busy"};
    }

  private:
    struct Event {
        enum Kind { kWrite, kRename, kReplace, kHangup, kStop, kSchedule } kind;
        std::optional<PlanePair> content;
        std::function<void()> change = nullptr;  // kSchedule's
    };
    std::multimap<int64_t, Event> events_;
    epd_watch::Wake wake_;
    int stop_held_ = 0;
    int reads_ = 0;
    bool following_ = true;       // a change ends a wait
    bool unseen_change_ = false;  // a change while not followed, for the next Take
};

}  // namespace epdtest
