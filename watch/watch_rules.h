// The rules of a panel that a program keeps across its restarts: no refresh sooner than the
// interval after the last one, a refresh at least once per maximum age, no refresh of the
// planes the panel already shows, and on a black-and-white panel partial refreshes only from a
// picture known to be on the panel, with a full one after so many of them or so long. Kept over
// a StateStore and a Clock, so that any program (the show programs, their watch mode, Python, a
// program of yours) can keep them, and tests can drive them with a clock of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "watch_state.h"

namespace epd_watch {

constexpr int64_t kNsPerSecond = 1'000'000'000;

struct Rules {
    int64_t min_interval_ns = 180 * kNsPerSecond;   // from the end of a refresh to the next
    int64_t max_age_ns = 24 * 3600 * kNsPerSecond;  // the longest the panel goes unrefreshed
    // The refresh asked for, and for partial ones: at most one per partial_interval_ns, and a
    // full one after full_every of them in a row or full_after_ns since the last full one.
    epd::RefreshMode refresh = epd::RefreshMode::kFull;
    int64_t partial_interval_ns = kNsPerSecond;
    uint32_t full_every = 10;
    int64_t full_after_ns = 3600 * kNsPerSecond;
};

// A panel's own rules (epd::Panel::rules) with the refresh asked for.
Rules PanelRulesOf(const epd::Panel& panel, epd::RefreshMode refresh = epd::RefreshMode::kFull);

// The refresh a program is to make: a partial one only from a picture known to be on the panel.
struct RefreshPlan {
    epd::RefreshMode mode = epd::RefreshMode::kFull;
    std::vector<uint8_t> shown;  // a partial refresh's: both planes the panel shows
    std::string why_full;        // why a partial one asked for is full, for the log
};

// The clocks of a watch. Waiting uses the monotonic clock, which a test may speed up; the
// state records moments of the wall clock and of the time since boot, for the next run.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual int64_t MonotonicNs() = 0;
    // Waits until fd is readable (true) or the monotonic clock reaches deadline_ns (false).
    virtual bool WaitReadable(int fd, int64_t deadline_ns) = 0;
    virtual Moment Now() = 0;
};

// Where a line for the log goes: one line per event, without a newline.
using Log = std::function<void(const std::string&)>;

// How a refresh that began ended, for the record.
enum class RefreshEnd {
    kShown,    // the planes are on the panel
    kNothing,  // the panel was not refreshed and shows what it showed
    kUnknown,  // a refresh may have run in part: what the panel shows is not known
};

// "3 min 5 s", "24 h", "0 s": a length of time for the log, to the second.
std::string Duration(int64_t ns);

// How long ago `then` most likely was, as the rules judge it (below): by the time since boot
// in the same boot, else by the wall clock, and never less than this boot has lasted.
int64_t AgeOfMoment(const Moment& then, const Moment& now);

// The record of the panel and the times that follow from it. Times are on the clock's
// monotonic scale; a refresh before this run is placed on it from the state's moments:
// - in the same boot, by the time since boot, which no setting of the wall clock moves;
// - from an earlier boot, no later than this boot began: a wall clock that jumps (a board
//   without a real-time clock sets its time from the network after it starts) cannot bring
//   the next refresh nearer, so after a reboot the first refresh comes once the interval has
//   passed since boot. The wall clock then only tells how old the picture is, for the maximum
//   age, and is never taken for less than the time since boot.
// A refresh that began and was never seen to end (the program was killed in it) is taken to
// have lasted as long as it could have. A damaged state, or one that cannot be read, counts
// as a refresh just now of planes unknown: it costs at most one interval's wait, and never
// brings a refresh nearer. A state that cannot be written may lack an earlier run's refresh,
// which then counts as at this run's start, the latest it can have been.
class RefreshRules {
  public:
    // Loads the state, saying on the log what it found when that is not a plain state, and
    // writes it back as this run takes it (or says that it cannot). The panel is the one the
    // state must be of for a partial refresh.
    RefreshRules(const Rules& rules, StateStore& store, Clock& clock, Log log,
                 const epd::Panel& panel = epd::DefaultPanel());

    const Rules& rules() const { return rules_; }
    // The earliest time at which the next refresh may begin; kNoLimit when no refresh is known.
    // A partial one waits for its own interval too.
    int64_t EarliestNs() const;
    // The refresh to make now, as the rules have it.
    RefreshPlan Plan();
    // When the maximum age calls for a refresh though nothing changed; none when no refresh
    // is known.
    std::optional<int64_t> DueNs() const;
    // Whether the panel shows the planes of this digest, as far as is known.
    bool Shows(uint64_t digest) const { return state_.shows == digest; }
    // The record as it stands, with a refresh under way in `refreshing`.
    const PanelState& state() const { return state_; }

    // Recorded before the panel is touched: a refresh begins, and ends within limit_ns.
    void Began(int64_t limit_ns);
    // Recorded once the panel is asleep again; `digest` is that of the planes sent, `mode` the
    // refresh made, and `planes` (both planes, one after the other) what a partial refresh to
    // come starts from, where the panel has one.
    void Ended(RefreshEnd end, uint64_t digest, epd::RefreshMode mode = epd::RefreshMode::kFull,
               const std::vector<uint8_t>* planes = nullptr);

    static constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::min();

  private:
    void Place(const PanelState& loaded, int64_t now);
    void KeepFromTheStart(int64_t now);
    void Save();

    Rules rules_;
    const epd::Panel& panel_;
    StateStore& store_;
    Clock& clock_;
    Log log_;
    PanelState state_;                       // as saved, but for the refresh under way
    std::optional<uint64_t> shown_before_;   // what the panel showed before it
    std::optional<int64_t> last_end_ns_;     // the latest the last refresh can have ended
    std::optional<int64_t> last_moment_ns_;  // the best guess of when it ended, for the age
    bool save_failed_ = false;
};

}  // namespace epd_watch
