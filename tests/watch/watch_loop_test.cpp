// The watch mode's loop in a world of virtual time: when a change is shown, what is coalesced
// and skipped, how faults and stops end, and, over random runs of changes, restarts, crashes,
// reboots and faults, that no two refreshes ever come closer than the interval.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "watch.h"
#include "watch_world.h"

namespace {

using epd_watch::PanelEnd;
using epdtest::kRefresh;
using epdtest::kSecond;
using epdtest::Numbered;

const epd_watch::Rules kRules{180 * kSecond, 3600 * kSecond};

class WatchLoop : public testing::Test {
  protected:
    epdtest::World world;
    epdtest::MemoryStore store;

    int Run(const epd_watch::WatchSettings& settings = epdtest::World::DefaultSettings()) {
        return world.Run(store, kRules, settings);
    }
    // The number in the black/white plane of each cycle's picture (0 for white).
    std::vector<int> Shown() const {
        std::vector<int> numbers;
        for (const epdtest::CycleSeen& cycle : world.cycles) {
            numbers.push_back(cycle.planes ? cycle.planes->bw[0] : 0);
        }
        return numbers;
    }
};

TEST_F(WatchLoop, ShowsTheFileAtOnceThenEachChangeOnceTheIntervalHasPassed) {
    world.Write(10 * kSecond, Numbered(2));   // within the interval: waits for it
    world.Write(400 * kSecond, Numbered(3));  // after it: at once, once the change settles
    world.Stop(1000 * kSecond);
    EXPECT_EQ(Run(), SIGTERM);
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(world.Starts(), (std::vector<int64_t>{0, 15 + 180, 401}));
    ASSERT_EQ(world.Lines("waiting: ").size(), 1u);
    EXPECT_EQ(world.Lines("waiting: ")[0],
              "waiting: now.png changed; it is shown in 3 min, no sooner than 3 min after the last "
              "refresh");
    EXPECT_EQ(world.Lines("shown: ").size(), 3u);
    EXPECT_EQ(world.log.back(), "stopped by SIGTERM; the panel is asleep");
}

// A restart within the interval waits for it: the log says so at once, with how long, and
// tells the first change that comes meanwhile, as a wait later on does.
TEST_F(WatchLoop, ARestartWithinTheIntervalSaysItsWaitAndTheFirstChangeInIt) {
    world.Stop(20 * kSecond);
    Run();
    world.Restart(60 * kSecond);
    world.Write(100 * kSecond, Numbered(2));
    world.Write(110 * kSecond, Numbered(3));  // coalesced, and not told again
    world.Stop(1000 * kSecond);
    world.log.clear();
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 3}));
    EXPECT_EQ(world.Starts(), (std::vector<int64_t>{0, 15 + 180}));
    EXPECT_EQ(world.Lines("waiting: "),
              (std::vector<std::string>{
                  "waiting: the panel may refresh again in 2 min 15 s, no sooner than 3 min "
                  "after the last refresh; now.png is read then",
                  "waiting: now.png changed; it is shown in 1 min 35 s, no sooner than 3 min "
                  "after the last refresh"}));
}

TEST_F(WatchLoop, AFileRenamedIntoPlaceIsWholeAndReadWithoutSettling) {
    world.Rename(400 * kSecond, Numbered(2));  // after the interval: at once
    world.Rename(410 * kSecond, Numbered(3));  // within it: once it has passed, as any change
    world.Stop(1000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(world.Starts(), (std::vector<int64_t>{0, 400, 400 + 15 + 180}));
}

TEST_F(WatchLoop, ChangesWithinTheIntervalAreShownOnceAsTheLast) {
    for (int i = 0; i < 50; ++i) {
        world.Write((20 + 3 * i) * kSecond, Numbered(static_cast<uint8_t>(10 + i)));
    }
    world.Stop(1000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 59}));
    EXPECT_EQ(world.Lines("waiting: ").size(), 1u) << "one line for the changes it coalesces";
}

// A storm of changes (a folder renamed back and forth all day) wakes the loop once per picture
// it reads: once a change is pending and told, the next ones wait unseen until it is read.
TEST_F(WatchLoop, AStormOfChangesWakesTheLoopOnceAndTheLastIsShown) {
    for (int i = 0; i < 5000; ++i) {
        world.Write(20 * kSecond + i * kSecond / 100, Numbered(static_cast<uint8_t>(2 + i % 200)));
    }
    world.Write(400 * kSecond, Numbered(222));  // after the refresh that ends the wait
    world.Stop(1000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2 + 4999 % 200, 222}));
    EXPECT_EQ(world.change_wakes, 2);
}

TEST_F(WatchLoop, AnUnchangedPictureIsSkippedButRefreshedAtTheMaximumAge) {
    world.Write(500 * kSecond, Numbered(1));  // the same planes, written again
    world.Hangup(600 * kSecond);
    world.Stop(8000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(world.Starts(), (std::vector<int64_t>{0, 15 + 3600, 2 * (15 + 3600)}));
    EXPECT_EQ(world.Lines("skipped: ").size(), 2u);
    ASSERT_EQ(world.Lines("shown again: ").size(), 2u);
    EXPECT_EQ(world.Lines("shown again: ")[0],
              "shown again: now.png #1 (1 h since the last refresh)");
}

TEST_F(WatchLoop, APictureThatCannotBeReadLeavesThePanelAsItIs) {
    world.Write(300 * kSecond, std::nullopt);
    world.Write(310 * kSecond, Numbered(2));
    world.Stop(1000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2}));
    EXPECT_EQ(world.Starts(), (std::vector<int64_t>{0, 311}));
    EXPECT_EQ(
        world.Lines("unreadable: "),
        std::vector<std::string>{"unreadable: now.png is cut short; the panel keeps its picture"});
}

TEST_F(WatchLoop, AtTheMaximumAgeAFileThatCannotBeReadGivesThePanelItsOwnPictureAgain) {
    world.Write(100 * kSecond, std::nullopt);
    world.Stop(4000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 1}));
    EXPECT_EQ(world.Lines("shown again: ").size(), 1u);
}

TEST_F(WatchLoop, AtTheMaximumAgeWithNoPictureKnownTheRefreshWaitsForAFileToRead) {
    world.file = std::nullopt;  // unreadable from the start, after an earlier run's refresh
    store.state = epd_watch::PanelState{};
    store.state->refreshed = world.Now();
    store.state->shows = 7;
    world.Write(4000 * kSecond, Numbered(2));
    world.Stop(5000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{2}));
    const std::vector<std::string> failed = world.Lines("failed: ");
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(failed[0],
              "failed: the panel is due a refresh (1 h since the last refresh), but now.png is "
              "cut short; trying again in 3 min");
    EXPECT_EQ(world.Starts(), (std::vector<int64_t>{4001}));
}

// Faults: each kind is logged, and the refresh is tried again after the interval, never
// sooner, however often the file changes meanwhile; the picture shown at last is the latest.
TEST_F(WatchLoop, AFailedRefreshIsTriedAgainAfterTheIntervalNeverSooner) {
    for (const PanelEnd fault : {PanelEnd::kNotSent, PanelEnd::kFailed}) {
        SCOPED_TRACE(static_cast<int>(fault));
        world = epdtest::World();
        store = epdtest::MemoryStore();
        world.results = {fault, fault, fault};
        for (int i = 0; i < 70; ++i) {
            world.Write((5 + 7 * i) * kSecond, Numbered(static_cast<uint8_t>(2 + i % 3)));
        }
        world.Stop(3000 * kSecond);
        Run();
        ASSERT_EQ(world.cycles.size(), 4u);
        for (std::size_t i = 1; i < world.cycles.size(); ++i) {
            EXPECT_GE(world.cycles[i].start - world.cycles[i - 1].end, kRules.min_interval_ns);
        }
        EXPECT_EQ(world.Lines("failed: ").size(), 3u);
        EXPECT_EQ(world.Lines("failed: ")[0],
                  "failed: the panel stayed busy; trying again in 3 min");
        EXPECT_EQ(world.cycles.back().result, PanelEnd::kShown);
        EXPECT_EQ(world.cycles.back().planes->bw[0], world.file->bw[0]);
        EXPECT_EQ(store.state->shows, epd_watch::PlaneDigest(*world.file));
    }
}

TEST_F(WatchLoop, StoppingWaitsForNothingAndPaintsWhiteOnlyWhenAsked) {
    world.Write(30 * kSecond, Numbered(2));
    world.Stop(60 * kSecond);
    EXPECT_EQ(Run(), SIGTERM);
    EXPECT_EQ(Shown(), (std::vector<int>{1})) << "the pending change is dropped";

    // With --clear-on-exit, white at once, despite the stop and the interval.
    epd_watch::WatchSettings clear = epdtest::World::DefaultSettings();
    clear.clear_on_exit = true;
    world.Restart(100 * kSecond);
    world.Stop(150 * kSecond);
    Run(clear);
    EXPECT_EQ(Shown(), (std::vector<int>{1, 0})) << "the change still waits for the interval";
    EXPECT_EQ(world.cycles.back().start, 150 * kSecond);
    EXPECT_TRUE(world.cycles.back().despite_stop);
    EXPECT_EQ(world.Lines("shown: white").size(), 1u);

    // A panel that is white already is left alone.
    world.file = epd_watch::WhitePlanes();
    world.Restart(1000 * kSecond);
    world.Stop(1500 * kSecond);
    Run(clear);
    EXPECT_EQ(Shown(), (std::vector<int>{1, 0})) << "white already, and its file white too";
}

TEST_F(WatchLoop, AStopWhileThePictureIsReadEndsTheLoopWithNoWordOnThePicture) {
    world.Write(300 * kSecond, Numbered(2));
    world.stop_in_read = 1;  // while the change is read
    EXPECT_EQ(Run(), SIGTERM);
    EXPECT_EQ(Shown(), (std::vector<int>{1}));
    EXPECT_EQ(world.Lines("unreadable: ").size() + world.Lines("failed: ").size(), 0u);
    EXPECT_EQ(world.log.back(), "stopped by SIGTERM; the panel is asleep");
}

TEST_F(WatchLoop, SighupShowsTheFileNowWithinTheRules) {
    world.Replace(300 * kSecond, Numbered(2));  // changes that no event tells of
    world.Hangup(400 * kSecond);                // shown at once: no change to settle
    world.Replace(450 * kSecond, Numbered(3));
    world.Hangup(500 * kSecond);  // within the interval of the refresh at 400
    world.Hangup(900 * kSecond);  // nothing new
    world.Stop(1000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(world.Starts(), (std::vector<int64_t>{0, 400, 415 + 180}));
    EXPECT_EQ(world.Lines("waiting: now.png is asked for; it is shown in 1 min 35 s").size(), 1u);
    EXPECT_EQ(world.Lines("skipped: now.png is what the panel shows").size(), 1u);
}

// A state that cannot be written (a full disk) may lack the refresh of an earlier run: each
// run waits the interval from its start, and holds it while it runs. A crash loop then wears
// the panel no faster than the rules allow, where it would refresh at every start.
TEST_F(WatchLoop, AStateThatCannotBeWrittenHoldsTheIntervalFromEachStart) {
    store.state = epd_watch::PanelState{};  // written before the disk filled, long ago
    store.state->refreshed = world.Now();
    store.state->shows = 7;
    world.Restart(5000 * kSecond);
    store.fail_saves = true;
    for (const int64_t crash : {5100, 5200, 5300}) {  // each run killed before its interval
        world.Stop(crash * kSecond);
        Run();
        world.Restart((crash + 5) * kSecond);
    }
    EXPECT_TRUE(world.cycles.empty());
    world.Write(5320 * kSecond, Numbered(2));
    world.Write(5600 * kSecond, Numbered(3));
    world.Stop(6000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{2, 3}));
    EXPECT_EQ(world.Starts(), (std::vector<int64_t>{5305 + 180, 5305 + 180 + 15 + 180}));
    const std::vector<std::string> said = world.Lines("state: cannot keep");
    ASSERT_EQ(said.size(), 4u) << "once per run";
    EXPECT_EQ(said[0],
              "state: cannot keep the panel's state in memory (disk full): an earlier run's "
              "refresh may not be in it, so the first refresh waits 3 min, the interval from "
              "this start; the rules hold while this program runs, but a restart will not know "
              "them");
}

// Random runs of everything that can happen to a watch: changes (some unreadable), SIGHUP,
// refreshes that fail before or after sending, runs killed in a refresh, stops, restarts after
// any downtime, reboots with the wall clock set wrong by up to a day either way, and a
// damaged state. However it goes, no refresh starts sooner than the interval after the end of
// the one before, a refresh killed half-way included (its panel refreshes on to its end).
TEST(WatchRules, NoTwoRefreshesAreCloserThanTheIntervalInAnyRunOfEvents) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
        auto between = [&](int64_t low, int64_t high) {
            return low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low + 1));
        };
        epdtest::World world;
        epdtest::MemoryStore store;
        for (int run = 0; run < 8; ++run) {
            const int64_t start = world.now;
            int64_t at = start;
            for (int event = between(0, 12); event > 0; --event) {
                at += between(0, 400) * kSecond;
                if (chance(15)) {
                    world.Hangup(at);
                } else {
                    world.Write(at,
                                chance(10)
                                    ? std::nullopt
                                    : std::optional(Numbered(static_cast<uint8_t>(between(1, 4)))));
                }
            }
            for (int cycle = 0; cycle < 6; ++cycle) {
                world.results.push_back(chance(20)   ? PanelEnd::kFailed
                                        : chance(20) ? PanelEnd::kNotSent
                                                     : PanelEnd::kShown);
            }
            if (chance(25)) {
                world.kill_in_cycle = static_cast<int>(world.cycles.size() + between(0, 3));
            }
            world.Stop(at + between(1, 4000) * kSecond);
            world.Run(store, kRules);
            world.results.clear();
            world.kill_in_cycle = -1;
            store.damaged = chance(5);
            const int64_t down = between(0, 600) * kSecond;
            if (chance(30)) {
                world.Reboot(world.now + down, between(-86400, 86400) * kSecond);
            } else {
                world.Restart(world.now + down, between(-1000, 1000) * kSecond);
            }
        }
        int64_t last_end = std::numeric_limits<int64_t>::min() / 2;
        for (const epdtest::CycleSeen& cycle : world.cycles) {
            if (cycle.end == cycle.start) {
                continue;  // nothing was sent: no refresh
            }
            ASSERT_GE(cycle.start - last_end, kRules.min_interval_ns)
                << "a refresh at " << cycle.start / kSecond << " s, the one before ended at "
                << last_end / kSecond << " s";
            last_end = cycle.end;
        }
    }
}

}  // namespace
