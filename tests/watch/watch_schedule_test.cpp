// The watch's loop with a schedule, in virtual time on a local clock with summer time: quiet
// hours across midnight and on the nights the clocks change, the daily refresh moved to their
// end, a playlist in turn with the followed file between its pictures, across a restart, with
// a picture that does not read, and schedules refused whole.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kit_json.h"
#include "schedule.h"
#include "schedule_clock.h"
#include "watch.h"
#include "watch_publish.h"
#include "watch_schedule.h"
#include "watch_world.h"

namespace {

namespace fs = std::filesystem;
using epd_watch::QuietSpan;
using epdtest::At;
using epdtest::kHour;
using epdtest::kMinute;
using epdtest::kSecond;
using epdtest::Numbered;

class MemoryPlaylist : public epd_watch::PlaylistStore {
  public:
    std::optional<epd_watch::PlaylistState> state;
    std::optional<epd_watch::PlaylistState> Load(std::string*) override { return state; }
    bool Save(const epd_watch::PlaylistState& saved, std::string*) override {
        state = saved;
        return true;
    }
    std::string Where() const override { return "memory"; }
};

const QuietSpan kNight{22 * 60, 7 * 60};

class WatchSchedule : public epdtest::LocalTimeZone {
  protected:
    void SetUp() override {
        LocalTimeZone::SetUp();
        dir_ = fs::temp_directory_path() /
               ("epd-schedule-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The watch starts at 21:00, a winter's evening.
        Begin("2026-01-15T20:00:00Z");
        items["a.png"] = Numbered(11);
        items["b.png"] = Numbered(12);
        items["c.png"] = Numbered(13);
    }
    void TearDown() override {
        fs::remove_all(dir_);
        LocalTimeZone::TearDown();
    }

    // The wall clock reads `utc` when the watch starts.
    void Begin(const char* utc) { world.wall_error = At(utc) - world.now; }

    std::string File() const { return (dir_ / epd_watch::kScheduleFileName).string(); }
    void Write(const epd_watch::Schedule& schedule) const { Write(FormatSchedule(schedule)); }
    void Write(const std::string& text) const { std::ofstream(File()) << text; }

    static epd_watch::Schedule Playlist(std::vector<std::string> files, int64_t every) {
        epd_watch::Schedule schedule;
        for (const std::string& file : files) {
            schedule.items.push_back({file, ""});
        }
        schedule.every_ns = every;
        return schedule;
    }

    // The schedule's settings as a program makes them.
    epd_watch::ScheduleSettings Scheduled(std::vector<QuietSpan> quiet = {}) {
        epd_watch::ScheduleSettings scheduled;
        scheduled.file = File();
        scheduled.quiet = std::move(quiet);
        scheduled.min_interval_ns = rules.min_interval_ns;
        scheduled.load_item = [this](const std::string& path) {
            const std::string name = fs::path(path).filename().string();
            const auto found = items.find(name);
            if (found == items.end() || !found->second) {
                throw epd_watch::Unreadable(name + " is cut short");
            }
            return epd_watch::Picture{*found->second, name};
        };
        return scheduled;
    }

    // One run of the watch, its schedule made afresh as a program's is.
    int Run(std::vector<QuietSpan> quiet = {},
            epd_watch::WatchSettings settings = epdtest::World::DefaultSettings()) {
        epd_watch::Scheduler scheduler(
            Scheduled(std::move(quiet)), world, playlist,
            [this](const std::string& line) { world.log.push_back(line); });
        settings.schedule = &scheduler;
        return world.Run(store, rules, settings);
    }

    // The number in each cycle's picture (0 for white), and when each began since the start.
    std::vector<int> Shown() const {
        std::vector<int> numbers;
        for (const epdtest::CycleSeen& cycle : world.cycles) {
            numbers.push_back(cycle.planes ? cycle.planes->bw[0] : 0);
        }
        return numbers;
    }
    std::vector<int64_t> Starts() const { return world.Starts(); }

    epdtest::World world;
    epdtest::MemoryStore store;
    MemoryPlaylist playlist;
    epd_watch::Rules rules{180 * kSecond, 24 * kHour};
    std::map<std::string, std::optional<epd_picture::PlanePair>> items;

  private:
    fs::path dir_;
};

TEST_F(WatchSchedule, AChangeInQuietHoursWaitsForTheirEndAndOnlyTheLatestIsShown) {
    epd_watch::Schedule night;
    night.quiet = {kNight};
    Write(night);
    world.Write(90 * kMinute, Numbered(2));  // 22:30
    world.Write(2 * kHour, Numbered(3));
    world.Write(9 * kHour, Numbered(4));  // 06:00
    world.Stop(11 * kHour);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 4}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 10 * 3600}));  // 07:00
    const std::vector<std::string> waiting = world.Lines("waiting: ");
    ASSERT_EQ(waiting.size(), 1u) << "the changes that it coalesces are one";
    EXPECT_EQ(waiting[0],
              "waiting: now.png changed; it is shown at Fri 07:00 (in 8 h 30 min), when the quiet "
              "hours end");
}

TEST_F(WatchSchedule, QuietHoursAreWallClockTimeOnTheNightsTheClocksChange) {
    struct Case {
        const char* evening;  // 21:00 local
        int64_t night_s;      // from 23:00 to 07:00 local, in true time
    };
    const Case cases[] = {
        {"2026-03-28T20:00:00Z", 7 * 3600},  // forward at 02:00: an hour less
        {"2026-10-24T19:00:00Z", 9 * 3600},  // back at 03:00: an hour more
        {"2026-01-15T20:00:00Z", 8 * 3600},
    };
    for (const Case& c : cases) {
        world = epdtest::World{};
        store = epdtest::MemoryStore{};
        playlist = MemoryPlaylist{};
        Begin(c.evening);
        world.Write(2 * kHour, Numbered(2));  // 23:00
        world.Stop(2 * kHour + c.night_s * kSecond + kMinute);
        Run({kNight});
        EXPECT_EQ(Shown(), (std::vector<int>{1, 2})) << c.evening;
        EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 2 * 3600 + c.night_s})) << c.evening;
    }
}

TEST_F(WatchSchedule, ThePanelIsPaintedWhiteOnAStopInQuietHoursAndRefreshedAtTheirEndForItsAge) {
    rules.max_age_ns = kHour;  // due at 22:00:15
    world.Stop(11 * kHour);    // 08:00
    epd_watch::WatchSettings settings = epdtest::World::DefaultSettings();
    settings.clear_on_exit = true;
    Run({kNight}, settings);
    // 21:00, then for its age at 07:00 (not 22:00:15), the white at the stop.
    EXPECT_EQ(Shown(), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 10 * 3600, 11 * 3600}));
    ASSERT_EQ(world.Lines("shown again: ").size(), 1u);

    // A stop in the quiet hours: the white at once, for the panel to be put away.
    world = epdtest::World{};
    store = epdtest::MemoryStore{};
    Begin("2026-01-15T20:00:00Z");
    world.Stop(2 * kHour);  // 23:00
    Run({kNight}, settings);
    EXPECT_EQ(Shown(), (std::vector<int>{1, 0}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 2 * 3600}));
}

TEST_F(WatchSchedule, APlaylistShowsItsPicturesInTurnAndAChangeOfTheFileComesBetween) {
    Write(Playlist({"a.png", "b.png", "c.png"}, 10 * kMinute));
    world.Write(1300 * kSecond, Numbered(2));
    world.Stop(2100 * kSecond);
    Run();
    // The file at the start, then a picture 10 min after each refresh ended; the change of the
    // file once the interval allows, and the playlist goes on from it with c.
    EXPECT_EQ(Shown(), (std::vector<int>{1, 11, 12, 2, 13}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 615, 1230, 1425, 2040}));
    EXPECT_EQ(world.Lines("shown: ")[1], "shown: playlist picture 1 of 3 (a.png)");
}

TEST_F(WatchSchedule, ARestartGoesOnWhereThePlaylistWas) {
    Write(Playlist({"a.png", "b.png", "c.png"}, 10 * kMinute));
    world.Stop(1300 * kSecond);
    Run();
    world.Restart(1500 * kSecond);
    world.Stop(2400 * kSecond);
    Run();
    // b ended at 1245: c 10 min later, and the file, as it was, not shown again.
    EXPECT_EQ(Shown(), (std::vector<int>{1, 11, 12, 13}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 615, 1230, 1845}));
    EXPECT_EQ(world.Lines("skipped: "),
              std::vector<std::string>{"skipped: now.png is as it was; the playlist goes on"});

    // A file that changed while no watcher ran is shown at once, and the playlist goes on.
    world.file = Numbered(5);
    world.Restart(2600 * kSecond);
    world.Stop(3400 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 11, 12, 13, 5, 11}));
    EXPECT_EQ(world.Starts().back(), 2600 + 15 + 600);
}

TEST_F(WatchSchedule, APictureThatDoesNotReadIsSkippedWithALine) {
    items["a.png"] = std::nullopt;
    Write(Playlist({"a.png", "b.png"}, 10 * kMinute));
    world.Stop(1000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 12}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 615}));
    EXPECT_EQ(
        world.Lines("skipped: "),
        std::vector<std::string>{"skipped: playlist picture 1 of 2 (a.png): a.png is cut short"});
}

TEST_F(WatchSchedule, AScheduleThatCannotBeUsedIsSaidOnceAndTheLastGoodOneStays) {
    // Faster than the panel: refused whole, with the panel's minimum.
    Write(Playlist({"a.png", "b.png"}, 2 * kMinute));
    world.ScheduleChange(100 * kSecond, [this] {
        Write(Playlist({"a.png", "b.png"}, 10 * kMinute));
    });
    world.ScheduleChange(700 * kSecond, [this] { Write("{\"format\": 1, "); });
    world.ScheduleChange(800 * kSecond, [this] { Write("{\"format\": 1, "); });
    // The file gone: the playlist stops, and the panel shows the followed file again.
    world.ScheduleChange(1300 * kSecond, [this] { fs::remove(File()); });
    world.Stop(2000 * kSecond);
    Run();
    const std::vector<std::string> lines = world.Lines("schedule: ");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "schedule: " + File() +
                  " cannot be used: a playlist's picture every 2 min is more often than "
                  "the watcher's --min-interval allows: its pictures must be at least 3 min "
                  "apart; "
                  "none is in force");
    EXPECT_EQ(lines[1], "schedule: " + File() +
                            ": no quiet hours; a playlist of 2 pictures, one every 10 min");
    EXPECT_EQ(lines[2], "schedule: " + File() +
                            " cannot be used: it is not JSON (or not UTF-8); the last good "
                            "schedule stays in force");
    EXPECT_EQ(lines[3],
              "schedule: " + File() + " is gone: no quiet hours and no playlist are in force");
    EXPECT_EQ(Shown(), (std::vector<int>{1, 11, 12, 1}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 615, 1230, 1425}));
}

TEST_F(WatchSchedule, APictureTakenFromThePlaylistStaysUntilTheNextComes) {
    Write(Playlist({"a.png", "b.png", "c.png"}, 10 * kMinute));
    world.ScheduleChange(700 * kSecond, [this] {
        Write(Playlist({"b.png", "c.png"}, 10 * kMinute));  // a, on the panel, taken away
    });
    world.Stop(2000 * kSecond);
    Run();
    EXPECT_EQ(Shown(), (std::vector<int>{1, 11, 12, 13}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 615, 1230, 1845}));
}

TEST_F(WatchSchedule, ThePlaylistPausesInQuietHours) {
    epd_watch::Schedule schedule = Playlist({"a.png", "b.png"}, 30 * kMinute);
    schedule.quiet = {kNight};
    Write(schedule);
    world.Stop(10 * kHour + 45 * kMinute);
    Run();
    // 21:00 the file, 21:30 a; b was due at 22:00:30, in them, and comes at their end.
    EXPECT_EQ(Shown(), (std::vector<int>{1, 11, 12, 11}));
    EXPECT_EQ(Starts(), (std::vector<int64_t>{0, 1815, 10 * 3600, 10 * 3600 + 15 + 1800}));
}

TEST_F(WatchSchedule, TheStatusSaysWhenQuietHoursEndAndThatAChangeWaitsForThem) {
    epd_watch::Schedule schedule = Playlist({"a.png", "b.png"}, 30 * kMinute);
    schedule.quiet = {kNight};
    Write(schedule);
    world.Write(90 * kMinute, Numbered(2));  // 22:30
    world.Stop(3 * kHour);
    const fs::path published = fs::path(File()).parent_path() / "status";
    epd_watch::Publisher publisher(published.string(), epd_watch::WatchedPanel(epd::DefaultPanel()),
                                   "now.png", "9");
    std::string why;
    ASSERT_TRUE(publisher.Prepare(&why)) << why;
    const epd_watch::Log log = [&](const std::string& line) { world.log.push_back(line); };
    epd_watch::RefreshRules kept(rules, store, world, log);
    epd_watch::Scheduler scheduler(Scheduled(), world, playlist, log);
    std::vector<nlohmann::json> statuses;
    epd_watch::WatchSettings settings = epdtest::World::DefaultSettings();
    settings.schedule = &scheduler;
    settings.report = [&](const epd_watch::WatchReport& report) {
        publisher.Report(report, kept, world.Now().wall_ns, world.MonotonicNs());
        std::ifstream in(published / "status.json");
        statuses.push_back(nlohmann::json::parse(in));
    };
    const epd_watch::Loader load = [&] { return epd_watch::Picture{*world.file, "now.png"}; };
    epd_watch::Watch(settings, kept, world, world, world, load, log);

    // Before 22:00: the playlist shows a, and b comes when the quiet hours end.
    const auto evening = std::find_if(statuses.begin(), statuses.end(), [](const auto& status) {
        return status["schedule"]["playlist"]["picture"] == 1;
    });
    ASSERT_NE(evening, statuses.end());
    EXPECT_EQ((*evening)["schedule"]["quiet_now"], false);
    EXPECT_EQ((*evening)["schedule"]["quiet_hours"], nlohmann::json::array({"22:00-07:00"}));
    EXPECT_EQ((*evening)["schedule"]["playlist"]["next"], "2026-01-16T06:00:00Z");
    EXPECT_EQ((*evening)["rules"]["min_interval_s"], 180);
    // The change at 22:30: it waits for the end of the quiet hours, and says so.
    const auto night = std::find_if(statuses.begin(), statuses.end(), [](const auto& status) {
        return status["pending"] == true && status["schedule"]["quiet_now"] == true;
    });
    ASSERT_NE(night, statuses.end());
    EXPECT_EQ((*night)["waiting_for"], "quiet_hours");
    EXPECT_EQ((*night)["pending_at"], "2026-01-16T06:00:00Z");
    EXPECT_EQ((*night)["schedule"]["quiet_now"], true);
    EXPECT_EQ((*night)["schedule"]["quiet_until"], "2026-01-16T06:00:00Z");
    EXPECT_EQ((*night)["schedule"]["playlist"]["showing"], true);
    EXPECT_EQ((*night)["schedule"]["playlist"]["label"], "");
    EXPECT_EQ((*night)["schedule"]["error"], nullptr);
}

}  // namespace
