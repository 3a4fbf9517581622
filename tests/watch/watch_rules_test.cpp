// The rules over the recorded state: where a refresh of an earlier run lands on this run's
// clock, through restarts, reboots and a wall clock that is set wrong; what a refresh records
// as it begins and ends.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "watch_rules.h"
#include "watch_world.h"

namespace {

using epd_watch::Moment;
using epd_watch::RefreshRules;
using epdtest::kSecond;
using MemoryStoreShown = std::optional<std::pair<uint64_t, std::vector<uint8_t>>>;

const epd_watch::Rules kRules{180 * kSecond, 3600 * kSecond};
constexpr int64_t kLimit = 135 * kSecond;
constexpr int64_t kHour = 3600 * kSecond;

// A run that starts 150 s after its boot (boot 2), with the wall clock right.
class Rules : public testing::Test {
  protected:
    Rules() {
        world.Reboot(10'000 * kSecond - 150 * kSecond, 0);
        world.Restart(10'000 * kSecond);
    }

    // A moment `ago` before now: in this boot (up to 150 s ago), in the one before (`boot` 1)
    // or in one not known (0), with the wall clock `wall_off` from the truth.
    Moment Ago(int64_t ago, int boot = 2, int64_t wall_off = 0) {
        Moment moment = world.Now();
        moment.wall_ns += wall_off - ago;
        moment.boot_id = boot == 0 ? "" : "boot-" + std::to_string(boot);
        moment.boot_ns = boot == 2 ? moment.boot_ns - static_cast<uint64_t>(ago) : 999 * kSecond;
        return moment;
    }
    // Seconds from now, or nullopt for none.
    std::optional<int64_t> FromNow(std::optional<int64_t> at) {
        if (!at || *at == RefreshRules::kNoLimit) {
            return std::nullopt;
        }
        return (*at - world.MonotonicNs()) / kSecond;
    }

    epdtest::World world;
    epdtest::MemoryStore store;
    std::vector<std::string> log;
    epd_watch::Log to_log = [this](const std::string& line) { log.push_back(line); };
};

TEST_F(Rules, ARefreshOfAnEarlierRunIsPlacedSoThatNoClockSettingBringsTheNextNearer) {
    struct Case {
        const char* what;
        Moment refreshed;
        std::optional<int64_t> earliest, due;  // seconds from now
    };
    const Case cases[] = {
        {"this boot, 100 s ago", Ago(100 * kSecond), 80, 3500},
        // The time since boot tells; the wall clock was set since, either way.
        {"this boot, the wall clock set an hour on since", Ago(100 * kSecond, 2, -kHour), 80, 3500},
        {"this boot, the wall clock set an hour back since", Ago(100 * kSecond, 2, kHour), 80,
         3500},
        // An earlier boot was at least as long ago as this boot began (150 s): the wall
        // clock tells only how old the picture is, and never less than that.
        {"the boot before, an hour ago", Ago(kHour, 1), 30, 0},
        {"the boot before, by a wall clock set a day on", Ago(60 * kSecond, 1, -24 * kHour), 30,
         3600 - 24 * 3600 - 60},
        {"the boot before, by a wall clock behind it", Ago(kHour, 1, 2 * kHour), 30, 3450},
        {"the boot before, by a wall clock that says 10 s", Ago(10 * kSecond, 1), 30, 3450},
        // Which boot is not known: it may have been this one, just now.
        {"a boot not known, 100 s ago", Ago(100 * kSecond, 0), 180, 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.state = epd_watch::PanelState{};
        store.state->refreshed = c.refreshed;
        store.state->shows = 42;
        const RefreshRules rules(kRules, store, world, to_log);
        EXPECT_EQ(FromNow(rules.EarliestNs()), c.earliest);
        EXPECT_EQ(FromNow(rules.DueNs()), c.due);
        EXPECT_TRUE(rules.Shows(42));
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(Rules, ARunKilledInARefreshCountsItAsLastingItsLimitOfPlanesUnknown) {
    store.state = epd_watch::PanelState{};
    store.state->refreshed = Ago(100 * kSecond);
    store.state->shows = 42;
    store.state->refreshing = Ago(10 * kSecond);
    store.state->refreshing_limit_ns = kLimit;
    const RefreshRules rules(kRules, store, world, to_log);
    EXPECT_EQ(FromNow(rules.EarliestNs()), -10 + 135 + 180);
    EXPECT_EQ(FromNow(rules.DueNs()), -10 + 135 + 3600);
    EXPECT_FALSE(rules.Shows(42));
    EXPECT_EQ(log, std::vector<std::string>{"state: the last run stopped during a refresh: what "
                                            "the panel shows is not known"});
    // Written back as a refresh that ended at its limit, so that the next run says no more.
    ASSERT_TRUE(store.state && store.state->refreshed);
    EXPECT_FALSE(store.state->refreshing);
    EXPECT_FALSE(store.state->shows);
    EXPECT_EQ(*store.state->refreshed, Ago(10 * kSecond - kLimit));
}

TEST_F(Rules, NoStateAllowsARefreshAtOnceAndADamagedOneWaitsTheInterval) {
    {
        const RefreshRules rules(kRules, store, world, to_log);
        EXPECT_EQ(rules.EarliestNs(), RefreshRules::kNoLimit);
        EXPECT_FALSE(rules.DueNs());
        EXPECT_TRUE(log.empty());
    }
    store.damaged = true;
    const RefreshRules rules(kRules, store, world, to_log);
    EXPECT_EQ(FromNow(rules.EarliestNs()), 180);
    EXPECT_EQ(FromNow(rules.DueNs()), 3600);
    EXPECT_EQ(log, std::vector<std::string>{"state: memory cannot be used (torn): nothing is known "
                                            "of the panel, and the first refresh waits 3 min"});
}

TEST_F(Rules, ARefreshRecordsItsStartAndThenWhatThePanelShows) {
    RefreshRules rules(kRules, store, world, to_log);
    rules.Began(kLimit);
    ASSERT_TRUE(store.state);
    EXPECT_EQ(store.state->refreshing, world.Now());
    EXPECT_EQ(store.state->refreshing_limit_ns, static_cast<uint64_t>(kLimit));
    world.now += 15 * kSecond;
    rules.Ended(epd_watch::RefreshEnd::kShown, 7);
    EXPECT_EQ(*store.state,
              (epd_watch::PanelState{world.Now(), 7, std::nullopt, 0, "1.54-bwr", 0, world.Now()}));
    EXPECT_EQ(FromNow(rules.EarliestNs()), 180);

    // Nothing sent: the panel shows what it showed, and the interval runs from the refresh.
    world.now += 200 * kSecond;
    rules.Began(kLimit);
    EXPECT_FALSE(store.state->shows) << "not known while the refresh runs";
    rules.Ended(epd_watch::RefreshEnd::kNothing, 8);
    EXPECT_TRUE(rules.Shows(7));
    EXPECT_EQ(store.state->shows, 7u);
    EXPECT_EQ(FromNow(rules.EarliestNs()), -20);

    // A refresh that may have run in part: nothing is known of the picture.
    rules.Began(kLimit);
    world.now += 45 * kSecond;
    rules.Ended(epd_watch::RefreshEnd::kUnknown, 9);
    EXPECT_FALSE(rules.Shows(7));
    EXPECT_FALSE(rules.Shows(9));
    EXPECT_FALSE(store.state->shows);
    EXPECT_EQ(FromNow(rules.EarliestNs()), 180);
}

TEST(Duration, ToTheSecondAboveInTheTwoLargestUnits) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 s"},
        {1, "1 s"},
        {kSecond, "1 s"},
        {59 * kSecond + 1, "1 min"},
        {180 * kSecond, "3 min"},
        {185 * kSecond, "3 min 5 s"},
        {kHour, "1 h"},
        {24 * kHour, "24 h"},
        {47 * kHour + 60 * kSecond, "47 h 1 min"},
        {30 * 24 * kHour + kHour, "30 d 1 h"},
        {-5, "0 s"},
    };
    for (const auto& [ns, text] : cases) {
        EXPECT_EQ(epd_watch::Duration(ns), text) << ns;
    }
}

}  // namespace

namespace {

// A black-and-white panel with partial refreshes, its state in this boot unless a case says.
class PartialRules : public Rules {
  protected:
    const epd::Panel& panel = *epd::FindPanel("2.9-bw");
    epd_watch::Rules partial = epd_watch::PanelRulesOf(panel, epd::RefreshMode::kPartial);

    // A refresh of the planes numbered `n`, made with `mode`, recorded as the rules record it.
    void Refreshed(RefreshRules& rules, epd::RefreshMode mode, uint8_t n) {
        const std::vector<uint8_t> planes(2 * panel.PlaneBytes(), n);
        rules.Began(kLimit);
        world.now += kSecond;
        rules.Ended(epd_watch::RefreshEnd::kShown, n, mode, &planes);
        world.now += 60 * kSecond;
    }
};

TEST_F(PartialRules, APartialRefreshOnlyFromAPictureKnownToBeOnThePanel) {
    struct Case {
        const char* what;
        std::function<void(epd_watch::PanelState&, MemoryStoreShown&)> change;
        const char* why_full;  // nullptr: the refresh is partial
    };
    const Case cases[] = {
        {"the state of a full refresh in this boot", [](auto&, auto&) {}, nullptr},
        {"no state at all", [](auto& state, auto&) { state = epd_watch::PanelState{}; },
         "no picture is known"},
        {"another boot", [](auto& state, auto&) { state.refreshed->boot_id = "boot-1"; },
         "no picture is known"},
        {"another panel", [](auto& state, auto&) { state.panel = "2.13-bw"; },
         "no picture is known"},
        {"a refresh that did not end as it should", [](auto& state, auto&) { state.shows.reset(); },
         "no picture is known"},
        {"ten partial refreshes in a row", [](auto& state, auto&) { state.partials = 10; },
         "after 10 partial refreshes"},
        {"an hour after the last full one",
         [](auto& state, auto&) {
             state.full_at->boot_id = "boot-1";  // an earlier boot, an hour ago by the wall
             state.full_at->wall_ns -= 3600 * kSecond;
         },
         "1 h after the last full refresh"},
        {"its picture not kept", [](auto&, auto& shown) { shown.reset(); },
         "the picture on the panel is not kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store = epdtest::MemoryStore{};
        {
            RefreshRules first(partial, store, world, to_log, panel);
            Refreshed(first, epd::RefreshMode::kFull, 3);
        }
        c.change(*store.state, store.shown);
        RefreshRules rules(partial, store, world, to_log, panel);
        const epd_watch::RefreshPlan plan = rules.Plan();
        if (c.why_full == nullptr) {
            EXPECT_EQ(plan.mode, epd::RefreshMode::kPartial) << plan.why_full;
            EXPECT_EQ(plan.shown, std::vector<uint8_t>(2 * panel.PlaneBytes(), 3));
        } else {
            EXPECT_EQ(plan.mode, epd::RefreshMode::kFull);
            EXPECT_EQ(plan.why_full.rfind(c.why_full, 0), 0u) << plan.why_full;
        }
    }
}

TEST_F(PartialRules, PartialRefreshesAreCountedAndAFullOneComesWhenTheRulesSay) {
    partial.full_every = 3;
    RefreshRules rules(partial, store, world, to_log, panel);
    std::string modes;
    for (uint8_t n = 1; n <= 9; ++n) {
        const epd_watch::RefreshPlan plan = rules.Plan();
        modes += plan.mode == epd::RefreshMode::kPartial ? 'p' : 'F';
        Refreshed(rules, plan.mode, n);
    }
    EXPECT_EQ(modes, "FpppFpppF") << "the first with nothing known, then one in four";
    EXPECT_EQ(store.state->partials, 0u);
    EXPECT_EQ(FromNow(rules.EarliestNs()), -59)
        << "no interval of its own: a second after the last refresh ended, 60 s ago";
}

}  // namespace
