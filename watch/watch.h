// The watch mode: the panel follows a picture file under the rules of a three-colour panel.
// A change is shown once the interval since the last refresh has passed, changes in between
// are coalesced into the last, an unchanged picture is not refreshed but for the maximum age,
// a picture that cannot be read leaves the panel as it is, and a failed refresh is tried again
// after the interval, never sooner. The loop takes the panel, the clock, what wakes it and how
// the picture is read as parameters, so that it runs the same on a board and in a test.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "schedule.h"
#include "watch_rules.h"

namespace epd_watch {

// How one panel cycle ended. Whatever the end, the panel is asleep.
enum class PanelEnd {
    kShown,    // the planes are on the panel
    kStopped,  // a stopping signal came before anything was sent; the panel shows what it showed
    kNotSent,  // a failure before the picture was sent; the panel shows what it showed
    kFailed,   // a failure once the picture was sent; what the panel shows is not known
};

struct PanelResult {
    PanelEnd end;
    std::string message;  // for a failure: what happened and what to check
};

class Panel {
  public:
    virtual ~Panel() = default;
    // One panel cycle with the planes, or white for null, that ends with the panel asleep, with
    // the refresh the plan says. A stopping signal held before the picture is sent skips it,
    // unless `despite_stop`.
    virtual PanelResult Cycle(const epd_picture::PlanePair* planes, bool despite_stop,
                              const RefreshPlan& plan) = 0;
};

// What ended a wait.
struct Wake {
    bool changed = false;   // a followed file may have changed...
    bool whole = false;     // ...only by the one followed file renamed into place: read at once
    bool show_now = false;  // asked to show the file now (SIGHUP), within the rules
    bool schedule_changed = false;  // the schedule's file may have changed
    int stop_signal = 0;            // the stopping signal held, or 0
};

class Wakeups {
  public:
    virtual ~Wakeups() = default;
    // Readable when something is to be taken.
    virtual int fd() const = 0;
    // What happened since the last call.
    virtual Wake Take() = 0;
    // Whether a change makes fd() readable; a stopping signal and SIGHUP always do. While not,
    // changes are gathered all the same, for the next Take: the loop stops following them once
    // one is pending, so that a storm of changes costs it nothing until it reads the file.
    virtual void FollowChanges(bool follow) { (void)follow; }
};

// A picture that cannot be read as a whole, or cannot be shown: what is wrong with it.
class Unreadable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Thrown by a Loader that gave up reading because a stopping signal came: the loop stops at
// once, with no word on the picture.
class LoadStopped : public std::exception {
  public:
    const char* what() const noexcept override { return "stopped while reading"; }
};

struct Picture {
    epd_picture::PlanePair planes;
    std::string summary;  // what it is, for the log: "now.png: 320 x 240 fitted to ..."
};

// Reads the followed file(s) in full, within a bound: a file that cannot be read in time (a pipe,
// say) is unreadable, and a stop cuts the reading short. Throws Unreadable or LoadStopped.
using Loader = std::function<Picture()>;

// Where the loop stands after each of its events, for a program that tells others of the panel
// (watch_publish.h); the rest is in the rules.
struct WatchReport {
    const epd_picture::PlanePair* shown = nullptr;  // the planes that this event put on the panel
    bool pending = false;                           // a change waits to be shown...
    int64_t pending_at_ns = 0;  // ...no sooner than then, on the clock's monotonic scale
    std::string last_error;     // the last failure since a picture was shown; empty when none
    bool stopped = false;       // the watch has ended
    // What the pending change waits for: "interval" (the rules'), "quiet_hours", or empty.
    std::string waiting_for;
    std::optional<ScheduleReport> schedule;  // with a schedule: what it does now
};
using Report = std::function<void(const WatchReport&)>;

class Scheduler;  // watch_schedule.h

struct WatchSettings {
    std::string name;                                // what is followed, for the log
    const epd::Panel* panel = &epd::DefaultPanel();  // the panel shown on
    bool clear_on_exit = false;  // paint the panel white before stopping, unless it is white
    // After a change is seen, the wait before it is read, so that files written together (the
    // two planes of a picture) are read together; none for one file renamed into place, which
    // is whole (Wake::whole).
    int64_t settle_ns = kNsPerSecond;
    // The longest a panel cycle can take from its start, for the record of one under way.
    int64_t cycle_limit_ns = 0;
    Report report;  // none: nothing is told
    // Quiet hours and a playlist; none: the file alone, whenever the rules allow.
    Scheduler* schedule = nullptr;
};

// The longest a stop can take from its signal, with these settings: the panel cycle under way
// to its end, with clear_on_exit the white one after it, and the rest (a picture being read,
// the state written).
int64_t StopLimitNs(const WatchSettings& settings);

// A digest of both planes, of whatever size (64-bit FNV-1a): what the state records of the
// panel's picture.
uint64_t PlaneDigest(const epd_picture::PlanePair& planes);
// Both planes, one after the other, as the state keeps them for a partial refresh.
std::vector<uint8_t> PlaneBytes(const epd_picture::PlanePair& planes);
// The planes of a white panel: what a cycle with no planes sends.
epd_picture::PlanePair WhitePlanes(const epd::Panel& panel = epd::DefaultPanel());

// Follows the file until a stopping signal, logging one line per event: shown, skipped,
// waiting, unreadable, failed, stopped. The file is shown at the start, within the rules. With
// a schedule, no refresh begins in its quiet hours (what comes meanwhile waits for their end),
// and its playlist's pictures are shown in turn; a change of the file is shown as ever, and the
// playlist goes on from it. On the stop, with clear_on_exit, the panel is painted white at
// once, in quiet hours too: a panel put away for long must be white, and that matters more
// than the interval. Returns the stopping signal.
int Watch(const WatchSettings& settings, RefreshRules& rules, Panel& panel, Clock& clock,
          Wakeups& wakeups, const Loader& load, const Log& log);

}  // namespace epd_watch
