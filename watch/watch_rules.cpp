// The rules of a panel over its recorded state.
#include "watch_rules.h"

#include <algorithm>
#include <utility>

namespace epd_watch {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// a + b, held within int64_t.
int64_t Add(int64_t a, int64_t b) {
    if (b > 0 && a > kMax - b) {
        return kMax;
    }
    if (b < 0 && a < RefreshRules::kNoLimit - b) {
        return RefreshRules::kNoLimit;
    }
    return a + b;
}

int64_t Signed(uint64_t ns) {
    return ns > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(ns);
}

// How long ago `then` was: at least `lower` for certain, and most likely `guess`.
struct Since {
    int64_t lower;
    int64_t guess;
};

Since SinceMoment(const Moment& then, const Moment& now) {
    if (!then.boot_id.empty() && then.boot_id == now.boot_id) {
        const int64_t passed = now.boot_ns >= then.boot_ns ? Signed(now.boot_ns - then.boot_ns) : 0;
        return {passed, passed};
    }
    const int64_t by_wall = std::max<int64_t>(0, Add(now.wall_ns, -then.wall_ns));
    if (then.boot_id.empty() || now.boot_id.empty()) {
        return {0, by_wall};  // which boot it was is not known: it may have been just now
    }
    // An earlier boot: at least as long ago as this boot began.
    const int64_t since_boot = Signed(now.boot_ns);
    return {since_boot, std::max(since_boot, by_wall)};
}

Moment Later(Moment moment, int64_t ns) {
    moment.wall_ns = Add(moment.wall_ns, ns);
    moment.boot_ns += static_cast<uint64_t>(std::max<int64_t>(0, ns));
    return moment;
}

std::string Unit(int64_t count, const char* unit) {
    return std::to_string(count) + " " + unit;
}

}  // namespace

std::string Duration(int64_t ns) {
    const int64_t s = ns <= 0 ? 0 : (ns - 1) / kNsPerSecond + 1;  // to the second above
    constexpr int64_t kMinute = 60, kHour = 3600, kDay = 86400;
    auto two = [](int64_t big, const char* big_unit, int64_t small, const char* small_unit) {
        return small == 0 ? Unit(big, big_unit)
                          : Unit(big, big_unit) + " " + Unit(small, small_unit);
    };
    if (s < kMinute) {
        return Unit(s, "s");
    }
    if (s < kHour) {
        return two(s / kMinute, "min", s % kMinute, "s");
    }
    if (s < 2 * kDay) {  // "24 h" reads better than "1 d"
        return two(s / kHour, "h", s % kHour / kMinute, "min");
    }
    return two(s / kDay, "d", s % kDay / kHour, "h");
}

int64_t AgeOfMoment(const Moment& then, const Moment& now) {
    return SinceMoment(then, now).guess;
}

Rules PanelRulesOf(const epd::Panel& panel, epd::RefreshMode refresh) {
    Rules rules;
    rules.min_interval_ns = panel.rules.min_interval_s * kNsPerSecond;
    rules.max_age_ns = panel.rules.max_age_s * kNsPerSecond;
    rules.refresh = refresh;
    rules.partial_interval_ns = panel.rules.partial_min_interval_ms * 1'000'000;
    rules.full_every = static_cast<uint32_t>(panel.rules.full_every);
    rules.full_after_ns = panel.rules.full_after_s * kNsPerSecond;
    return rules;
}

RefreshRules::RefreshRules(const Rules& rules, StateStore& store, Clock& clock, Log log,
                           const epd::Panel& panel)
    : rules_(rules), panel_(panel), store_(store), clock_(clock), log_(std::move(log)) {
    PanelState loaded;
    std::string why;
    const int64_t now = clock_.MonotonicNs();
    switch (store_.Load(&loaded, &why)) {
        case StateStore::Loaded::kNothing:
            break;
        case StateStore::Loaded::kDamaged:
            log_("state: " + store_.Where() + " cannot be used (" + why +
                 "): nothing is known of the panel, and the first refresh waits " +
                 Duration(rules_.min_interval_ns));
            last_end_ns_ = now;
            last_moment_ns_ = now;
            state_.refreshed = clock_.Now();  // as the rules take it, for a restart too
            break;
        case StateStore::Loaded::kState:
            Place(loaded, now);
            break;
    }
    KeepFromTheStart(now);
}

void RefreshRules::Place(const PanelState& loaded, int64_t now) {
    state_ = loaded;
    const Moment moment = clock_.Now();
    if (loaded.refreshed) {
        const Since since = SinceMoment(*loaded.refreshed, moment);
        last_end_ns_ = Add(now, -since.lower);
        last_moment_ns_ = Add(now, -since.guess);
    }
    if (loaded.refreshing) {
        // Killed in a refresh, which may have run on: it ended within its limit of its start.
        const int64_t limit = Signed(loaded.refreshing_limit_ns);
        const Since since = SinceMoment(*loaded.refreshing, moment);
        const int64_t end = Add(Add(now, -since.lower), limit);
        if (!last_end_ns_ || end > *last_end_ns_) {
            last_end_ns_ = end;
            last_moment_ns_ = Add(Add(now, -since.guess), limit);
            state_.refreshed = Later(*loaded.refreshing, limit);
        }
        state_.refreshing.reset();
        state_.refreshing_limit_ns = 0;
        state_.shows.reset();
        log_("state: the last run stopped during a refresh: what the panel shows is not known");
    }
}

// The state as this run takes it is written at once: so a restart knows what this run knew,
// and a state that cannot be written is known before the first refresh. Then an earlier run
// may have refreshed the panel and recorded nothing (a crash loop on a full disk, each run
// refreshing at its start), so the last refresh may have been as late as this start: the first
// one waits the interval from it.
void RefreshRules::KeepFromTheStart(int64_t now) {
    std::string why;
    if (store_.Save(state_, &why)) {
        return;
    }
    save_failed_ = true;
    if (!last_end_ns_ || *last_end_ns_ < now) {
        last_end_ns_ = now;
    }
    if (!last_moment_ns_) {
        last_moment_ns_ = now;
    }
    log_("state: cannot keep the panel's state in " + store_.Where() + " (" + why +
         "): an earlier run's refresh may not be in it, so the first refresh waits " +
         Duration(*last_end_ns_ + rules_.min_interval_ns - now) +
         ", the interval from this start; the rules hold while this program runs, but a "
         "restart will not know them");
}

int64_t RefreshRules::EarliestNs() const {
    int64_t interval = rules_.min_interval_ns;
    if (rules_.refresh == epd::RefreshMode::kPartial) {
        interval = std::max(interval, rules_.partial_interval_ns);
    }
    return last_end_ns_ ? Add(*last_end_ns_, interval) : kNoLimit;
}

RefreshPlan RefreshRules::Plan() {
    RefreshPlan plan;
    plan.mode = rules_.refresh;
    if (rules_.refresh != epd::RefreshMode::kPartial) {
        return plan;
    }
    plan.mode = epd::RefreshMode::kFull;
    const Moment now = clock_.Now();
    if (!state_.shows || state_.panel != std::string(panel_.name) || !state_.refreshed ||
        state_.refreshed->boot_id.empty() || state_.refreshed->boot_id != now.boot_id) {
        plan.why_full = "no picture is known to be on the panel since it was powered up";
        return plan;
    }
    if (state_.partials >= rules_.full_every) {
        plan.why_full = "after " + std::to_string(state_.partials) + " partial refreshes";
        return plan;
    }
    if (!state_.full_at || SinceMoment(*state_.full_at, now).guess >= rules_.full_after_ns) {
        plan.why_full = Duration(rules_.full_after_ns) + " after the last full refresh";
        return plan;
    }
    std::optional<std::vector<uint8_t>> shown = store_.LoadShown(*state_.shows);
    if (!shown || shown->size() != 2 * panel_.PlaneBytes()) {
        plan.why_full = "the picture on the panel is not kept in " + store_.Where();
        return plan;
    }
    plan.mode = epd::RefreshMode::kPartial;
    plan.shown = std::move(*shown);
    return plan;
}

std::optional<int64_t> RefreshRules::DueNs() const {
    if (!last_moment_ns_) {
        return std::nullopt;
    }
    return Add(*last_moment_ns_, rules_.max_age_ns);
}

void RefreshRules::Began(int64_t limit_ns) {
    shown_before_ = state_.shows;
    state_.shows.reset();
    state_.refreshing = clock_.Now();
    state_.refreshing_limit_ns = static_cast<uint64_t>(std::max<int64_t>(0, limit_ns));
    Save();
}

void RefreshRules::Ended(RefreshEnd end, uint64_t digest, epd::RefreshMode mode,
                         const std::vector<uint8_t>* planes) {
    state_.refreshing.reset();
    state_.refreshing_limit_ns = 0;
    switch (end) {
        case RefreshEnd::kShown:
        case RefreshEnd::kUnknown:
            state_.refreshed = clock_.Now();
            last_end_ns_ = last_moment_ns_ = clock_.MonotonicNs();
            state_.panel = std::string(panel_.name);
            if (end == RefreshEnd::kShown) {
                state_.shows = digest;
                if (mode == epd::RefreshMode::kPartial) {
                    ++state_.partials;
                } else {
                    state_.partials = 0;
                    state_.full_at = state_.refreshed;
                }
                if (planes != nullptr && panel_.Has(epd::RefreshMode::kPartial)) {
                    std::string why;
                    if (!store_.SaveShown(digest, *planes, &why)) {
                        log_("state: cannot keep the picture on the panel (" + why +
                             "): the next refresh is a full one");
                    }
                }
            } else {
                state_.full_at.reset();  // the panel shows what no partial refresh can start from
            }
            break;
        case RefreshEnd::kNothing:
            state_.shows = shown_before_;
            break;
    }
    Save();
}

void RefreshRules::Save() {
    std::string why;
    if (store_.Save(state_, &why)) {
        if (save_failed_) {
            log_("state: " + store_.Where() + " is written again");
        }
        save_failed_ = false;
        return;
    }
    if (!save_failed_) {
        log_("state: cannot keep the panel's state in " + store_.Where() + " (" + why +
             "): the rules hold while this program runs, but a restart will not know them");
    }
    save_failed_ = true;
}

}  // namespace epd_watch
