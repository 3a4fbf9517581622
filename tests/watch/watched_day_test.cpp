// A clock watched for a day on the 2.9-inch black-and-white panel: the watch loop, its rules
// over a state folder on disk, the show layer's panel cycle and the driver, on the simulated
// board's model of that panel and its virtual clock. The picture changes once a minute,
// renamed into place as a careful script does: 1,440 refreshes, the full ones exactly those
// the rules call for and the rest partial, every picture the panel shows the minute's, and no
// violation of the panel model's.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "epd_clock.h"
#include "epd_gui.h"
#include "epd_panel.h"
#include "epd_picture.h"
#include "fake_cpuinfo.h"
#include "fonts.h"
#include "panel_cycle.h"
#include "sim.h"
#include "sim_support.h"
#include "watch.h"
#include "watch_rules.h"
#include "watch_state.h"

namespace {

namespace pic = epd_picture;
using epd_watch::kNsPerSecond;

const epdtest::FakeCpuinfo kThisIsAPi4(epdtest::kPi4Cpuinfo);

// A folder of the test's own for the state, on a memory file system where there is one: the
// state is flushed twice a refresh, thousands of flushes to a disk would be the test's time.
class StateDir {
  public:
    StateDir() {
        std::string pattern =
            (std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : testing::TempDir()) +
            "epd-day-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a folder from " << pattern;
        }
        path_ = pattern;
    }
    ~StateDir() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    StateDir(const StateDir&) = delete;
    StateDir& operator=(const StateDir&) = delete;
    std::string State() const { return path_ + "/state"; }

  private:
    std::string path_;
};

constexpr int64_t kMinute = 60 * kNsPerSecond;
constexpr int kMinutes = 24 * 60;

const epd::Panel& ThePanel() {
    return *epd::FindPanel("2.9-bw");
}

// The clock's face at a minute of the day: "HH:MM" in a frame, drawn with the drawing library
// on the panel's own planes.
pic::PlanePair Face(int minute) {
    const epd::Panel& panel = ThePanel();
    pic::PlanePair planes = pic::BlankPlanes(panel);
    Gui_SetPlanes(planes.bw.data(), planes.red.data(), panel.PlaneBytes());
    Image_Init(planes.bw.data(), panel.width, panel.height, 0, COLOR_WHITE);
    Gui_Clear(0xFF);
    Gui_Draw_Rectangle(4, 4, panel.width - 3, panel.height - 3, COLOR_BLACK, FILL_OUTLINE, 2);
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minute / 60 % 24, minute % 60);
    Gui_Draw_Str(22, 136, text, &Font24, BG_TRANSPARENT, COLOR_BLACK);
    Gui_SetPlanes(nullptr, nullptr, 0);
    return planes;
}

// What a person sees of a black/white plane of the panel: stored row r as row r.
epdsim::Picture Seen(const pic::Plane& bw) {
    const epd::Panel& panel = ThePanel();
    epdsim::Picture picture(panel.width, panel.height);
    for (int row = 0; row < panel.height; ++row) {
        for (int x = 0; x < panel.width; ++x) {
            const uint8_t byte = bw[static_cast<size_t>(row) * panel.row_bytes + x / 8];
            picture[static_cast<size_t>(row)][x] =
                (byte & (0x80 >> (x % 8))) != 0 ? epdsim::Pixel::White : epdsim::Pixel::Black;
        }
    }
    return picture;
}

// The day: the watch's clocks on the board's virtual clock, the picture renamed into place at
// every minute, a stop after the last, and the panel on the simulated board, set up once as
// the watcher sets it up.
class Day : public epd_watch::Clock, public epd_watch::Wakeups, public epd_watch::Panel {
  public:
    // Which minute's face each cycle was given, and whether the panel then showed it.
    std::vector<int> minutes;
    int wrong_pictures = 0;

    ~Day() override {
        if (set_up_) {
            ReleaseBoard();
        }
    }

    // Clock
    int64_t MonotonicNs() override { return static_cast<int64_t>(epd::MonotonicNs()); }
    epd_watch::Moment Now() override {
        const int64_t now = MonotonicNs();
        return {kWallAtStart + now, "boot-1", static_cast<uint64_t>(now)};
    }
    bool WaitReadable(int, int64_t deadline_ns) override {
        if (pending()) {
            return true;
        }
        const int64_t next = NextEventNs();
        const int64_t until = std::min(next, deadline_ns);
        const int64_t now = MonotonicNs();
        if (until > now) {
            epd::SleepNs(static_cast<uint64_t>(until - now));
        }
        if (next > deadline_ns) {
            return false;
        }
        if (changes_ < kMinutes) {
            minute_ = changes_++;
            changed_ = true;
        } else {
            stop_ = SIGTERM;
        }
        return true;
    }

    // Wakeups
    int fd() const override { return -1; }
    epd_watch::Wake Take() override {
        epd_watch::Wake wake;
        wake.changed = wake.whole = changed_;
        wake.stop_signal = stop_;
        changed_ = false;
        return wake;
    }

    // The loader: the face of the minute of the last change.
    epd_watch::Picture Load() const {
        return {Face(minute_), "clock.png, " + std::to_string(minute_)};
    }

    // Panel
    epd_watch::PanelResult Cycle(const pic::PlanePair* planes, bool,
                                 const epd_watch::RefreshPlan& plan) override {
        if (!set_up_) {
            std::optional<BoardFailure> failure;
            epdtest::StdoutOf([&] { failure = SetUpBoard(); });
            if (failure) {
                return {epd_watch::PanelEnd::kNotSent, failure->message};
            }
            set_up_ = true;
        }
        CycleSettings settings;
        settings.panel = &ThePanel();
        settings.mode = plan.mode;
        settings.shown = plan.shown.empty() ? nullptr : plan.shown.data();
        const size_t refreshes = epdsim::Refreshes().size();
        CycleResult cycle{};
        epdtest::StdoutOf([&] { cycle = PanelCycle(planes, settings, [] { return false; }); });
        minutes.push_back(minute_);
        if (epdsim::Refreshes().size() != refreshes + 1 ||
            epdsim::Refreshes().back().picture != Seen(planes->bw)) {
            ++wrong_pictures;
        }
        if (cycle.end != CycleEnd::kShown) {
            return {epd_watch::PanelEnd::kFailed, cycle.message};
        }
        return {epd_watch::PanelEnd::kShown, ""};
    }

  private:
    static constexpr int64_t kWallAtStart = 1'750'000'000 * kNsPerSecond;

    bool pending() const { return changed_ || stop_ != 0; }
    // The next change at its minute, the first at once; the stop half a minute after the last.
    int64_t NextEventNs() const {
        return changes_ < kMinutes ? changes_ * kMinute : (kMinutes - 1) * kMinute + kMinute / 2;
    }

    int changes_ = 0;  // the changes made so far
    int minute_ = 0;   // the minute of the last change
    bool changed_ = false;
    int stop_ = 0;
    bool set_up_ = false;
};

struct DayRules {
    const char* name;
    uint32_t full_every;
    int64_t full_after_ns;
    int fulls;  // in the day: the first, then one after each run of partials
};

void PrintTo(const DayRules& rules, std::ostream* out) {
    *out << rules.name;
}

// A full refresh of the panel takes 4 s; at one change a minute, ten partial refreshes come
// well before an hour of them, and thirty before fifty.
const DayRules kDays[] = {
    {"FullEveryTenPartials", 10, 3600 * kNsPerSecond, 131},  // runs of 1 + 10: 1440 / 11
    {"FullAfterHalfAnHour", 50, 1800 * kNsPerSecond, 47},    // runs of 1 + 30: 1440 / 31
};

class WatchedClock : public testing::TestWithParam<DayRules> {};

TEST_P(WatchedClock, ADayOfMinutesIsFullRefreshedExactlyWhenTheRulesSayAndShowsEachMinute) {
    const DayRules& day_rules = GetParam();
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.panel_model = &ThePanel();
    epdsim::Reset(settings);
    Epaper_Busy_Timed_Out = false;

    const StateDir dir;
    epd_watch::StateFolder state(dir.State());
    std::string why;
    ASSERT_TRUE(state.Prepare(&why)) << why;
    epd_watch::Rules rules = epd_watch::PanelRulesOf(ThePanel(), epd::RefreshMode::kPartial);
    rules.full_every = day_rules.full_every;
    rules.full_after_ns = day_rules.full_after_ns;
    std::vector<std::string> log;
    const epd_watch::Log to_log = [&log](const std::string& line) { log.push_back(line); };

    Day day;
    epd_watch::RefreshRules kept(rules, state, day, to_log, ThePanel());
    epd_watch::WatchSettings watch;
    watch.name = "clock.png";
    watch.panel = &ThePanel();
    watch.cycle_limit_ns = CycleLimitNs(kEpdBusyTimeoutMs);
    const epd_watch::Loader load = [&day] { return day.Load(); };
    EXPECT_EQ(epd_watch::Watch(watch, kept, day, day, day, load, to_log), SIGTERM);
    epdsim::Finish();

    // The panel's own record: what it refreshed, when and how.
    const std::vector<epdsim::Refresh>& refreshes = epdsim::Refreshes();
    ASSERT_EQ(refreshes.size(), size_t{kMinutes});
    EXPECT_TRUE(epdsim::Violations().empty())
        << epdsim::Violations().size() << " violations, the first: " << epdsim::Violations()[0].code
        << ": " << epdsim::Violations()[0].text;
    EXPECT_EQ(day.wrong_pictures, 0) << "refreshes that did not show their minute's face";

    // The rules, applied to the record: a full refresh first, and after full_every partial ones
    // or once full_after has passed since the last full one ended (4 s after it began), at each
    // refresh's start.
    const int64_t full_ms = ThePanel().times.full_ms;
    int fulls = 0;
    uint32_t partials = 0;
    int64_t full_ended = 0;
    for (size_t i = 0; i < refreshes.size(); ++i) {
        const int64_t at = static_cast<int64_t>(refreshes[i].t_ns);
        EXPECT_EQ(day.minutes[i], static_cast<int>(i));
        EXPECT_EQ(at / kMinute, static_cast<int64_t>(i)) << "refresh " << i << " in its minute";
        const bool full =
            i == 0 || partials == rules.full_every || at - full_ended >= rules.full_after_ns;
        ASSERT_EQ(refreshes[i].mode, full ? epd::RefreshMode::kFull : epd::RefreshMode::kPartial)
            << "refresh " << i << ", " << partials << " partial ones after the last full one";
        if (full) {
            ++fulls;
            partials = 0;
            full_ended = at + full_ms * 1'000'000;
        } else {
            ++partials;
        }
    }
    EXPECT_EQ(fulls, day_rules.fulls);
    EXPECT_EQ(refreshes.back().picture, Seen(Face(kMinutes - 1).bw)) << "23:59 last";
    EXPECT_TRUE(epdsim::Panel().deep_sleep);
}

INSTANTIATE_TEST_SUITE_P(Rules, WatchedClock, testing::ValuesIn(kDays),
                         [](const testing::TestParamInfo<DayRules>& rules) {
                             return std::string(rules.param.name);
                         });

}  // namespace
