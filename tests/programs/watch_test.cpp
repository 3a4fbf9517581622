// The show programs' --watch as a user runs it, on the simulated board with a fast clock: the
// panel follows the file as a one-shot show would show it, under the interval, through
// restarts and a kill during a refresh, alone on the panel, through every fault of the board,
// the ways a file is put in place, and for ten thousand refreshes in flat memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file_kinds.h"
#include "live_process.h"
#include "png_read.h"
#include "run_program.h"
#include "tool_test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EPD_WATCH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define EPD_WATCH_SANITIZED 1
#endif

namespace {

namespace fs = std::filesystem;
using epdtest::Env;

struct Program {
    const char* path;
    std::string name;
};
const Program kLgpio{EPD_SHOW_LGPIO, "epd_show_lgpio"};
const Program kWiringPi{EPD_SHOW_WIRINGPI, "epd_show_wiringpi"};
const Program kPrograms[] = {kLgpio, kWiringPi};

// 180 s of the watch's clock pass in 1.8 ms.
const std::pair<std::string, std::string> kFastClock{"EPD_SIM_TIME_RATE", "100000"};
constexpr double kInterval = 180;  // s, the default
constexpr double kRefresh = 15;    // s, the simulated panel's refresh
constexpr double kBusyLimit = 45;  // s, the driver's default

// A picture told apart by its number: a black square of 10 n pixels a side in a red frame.
std::vector<std::uint8_t> NumberedPng(int n) {
    constexpr int kSide = 200;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool frame = x < 4 || y < 4 || x >= kSide - 4 || y >= kSide - 4;
            const bool square = x >= 20 && y >= 20 && x < 20 + 10 * n && y < 20 + 10 * n;
            const std::uint8_t r = square ? 0 : 255;
            const std::uint8_t gb = frame || square ? 0 : 255;
            rgb.insert(rgb.end(), {r, gb, gb});
        }
    }
    return epdtest::MakeRgbPng(kSide, kSide, rgb);
}

// Written beside the file and renamed into place, as a careful script does.
void RenameIntoPlace(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".new");
    epdtest::WriteBytes(temporary, bytes);
    fs::rename(temporary, path);
}

int64_t BootNs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

using epdtest::RefreshTimes;

// A run of a show program that goes on while the test watches its standard error, line by
// line, and signals it.
class Watcher : public epdtest::Process {
  public:
    Watcher(epdtest::ProgramRunner& runner, const Program& program,
            const std::vector<std::string>& args, const Env& env)
        : Process(runner, program.path, args, env, program.name) {}
};

class WatchTest : public testing::Test {
  protected:
    WatchTest() {
        fs::create_directories(pics);
        for (int n = 1; n <= 4; ++n) {
            epdtest::WriteBytes(dir / ("p" + std::to_string(n) + ".png"), NumberedPng(n));
        }
    }

    // What the one-shot show puts on the panel for these arguments: the oracle of a watch.
    epdtest::Image OneShot(const Program& program, const std::vector<std::string>& args) {
        const epdtest::Run run = runner.Start(program.path, args, {});
        EXPECT_EQ(run.status, 0) << run.err;
        return Refreshed(run, 1);
    }
    static epdtest::Image Refreshed(const epdtest::Run& run, int number) {
        char name[32];
        std::snprintf(name, sizeof name, "refresh-%02d.png", number);
        const std::optional<epdtest::Image> image = epdtest::ReadPng(run.folder + "/" + name);
        EXPECT_TRUE(image) << run.folder << "/" << name;
        return image.value_or(epdtest::Image{});
    }
    std::vector<std::string> WatchArgs(std::vector<std::string> args) const {
        args.insert(args.begin(), "--watch");
        args.insert(args.end(), {"--state", state});
        return args;
    }
    void Show(int n) {
        RenameIntoPlace(now, epdtest::ReadBytes(dir / ("p" + std::to_string(n) + ".png")));
    }

    epdtest::ScratchDir dir;
    const fs::path pics = dir / "pics";
    const fs::path now = pics / "now.png";
    const std::string state = dir / "state";
    epdtest::ProgramRunner runner;
};

TEST_F(WatchTest, ThePanelFollowsTheFileUnderTheIntervalAsAOneShotShowWouldShowIt) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        fs::remove_all(state);
        Show(1);
        Watcher watch(runner, program, WatchArgs({now}), {kFastClock});
        ASSERT_TRUE(watch.WaitFor("shown: "));
        epdtest::WriteBytes(now, epdtest::ReadBytes(dir / "p2.png"));  // written in place
        ASSERT_TRUE(watch.WaitFor("shown: ", 2));
        // Two changes that come together are shown as one, the last.
        watch.WhileStopped([&] {
            Show(3);
            Show(4);
        });
        ASSERT_TRUE(watch.WaitFor("shown: ", 3));
        Show(4);  // the same picture again
        ASSERT_TRUE(watch.WaitFor("skipped: "));
        watch.Signal(SIGTERM);
        const epdtest::Run& run = watch.Finish();

        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(watch.Lines().front(),
                  "watching " + now.string() +
                      ": a refresh no sooner than 3 min after the last, and at least every 24 h; "
                      "state in " +
                      state + "/panel.state");
        EXPECT_EQ(watch.Lines().back(), "stopped by SIGTERM; the panel is asleep");
        EXPECT_EQ(watch.Lines("skipped: "), std::vector<std::string>{"skipped: " + now.string() +
                                                                     " is what the panel shows"});
        EXPECT_EQ(watch.Lines("failed: ").size() + watch.Lines("unreadable: ").size(), 0u);
        const std::string summary = run.File("summary.txt");
        EXPECT_EQ(epdtest::SummaryCount(summary, "refreshes"), 3) << summary;
        EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
        EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
        const std::vector<double> times = RefreshTimes(summary);
        ASSERT_EQ(times.size(), 3u);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], kRefresh + kInterval) << summary;
        }
        const int shown[] = {1, 2, 4};
        for (int i = 0; i < 3; ++i) {
            const std::string picture = dir / ("p" + std::to_string(shown[i]) + ".png");
            EXPECT_EQ(Refreshed(run, i + 1).rgb, OneShot(program, {picture}).rgb) << i;
        }
        // Set up once and held, the lines idle between refreshes.
        EXPECT_EQ(run.out, program.name == "epd_show_lgpio"
                               ? "open pi gpiochip\nInit gpio for lgpio\r\n"
                               : "Init gpio for wiringpi\r\n");
    }
}

TEST_F(WatchTest, ARestartKeepsTheIntervalAndDoesNotRefreshWhatIsShown) {
    const int64_t first_start = BootNs();
    Show(1);
    {
        Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
        ASSERT_TRUE(watch.WaitFor("shown: "));
        watch.Signal(SIGTERM);
        EXPECT_EQ(watch.Finish().status, 0);
    }
    {
        Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
        ASSERT_TRUE(watch.WaitFor("skipped: "));
        watch.Signal(SIGTERM);
        const epdtest::Run& run = watch.Finish();
        EXPECT_EQ(epdtest::SummaryCount(run.File("summary.txt"), "refreshes"), 0) << run.err;
    }
    Show(2);
    Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    const double since_first_start = static_cast<double>(BootNs() - first_start) / 1e9;
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    const std::vector<double> times = RefreshTimes(run.File("summary.txt"));
    ASSERT_EQ(times.size(), 1u);
    // The refresh before ended after the first run started, so no more than this has passed
    // since, in which the new run may have waited less than the interval.
    EXPECT_GE(times[0], kInterval - since_first_start) << run.err;
}

// A watcher restarted within the interval says at once that it waits, and for how long, and
// tells a change that comes meanwhile; on the real clock, the wait is minutes.
TEST_F(WatchTest, ARestartWithinTheIntervalSaysItWaitsAndTellsAChangeMeanwhile) {
    Show(1);
    {
        Watcher watch(runner, kLgpio, WatchArgs({now}), {{"EPD_SIM_REFRESH_MS", "0"}});
        ASSERT_TRUE(watch.WaitFor("shown: "));
        watch.Signal(SIGTERM);
        EXPECT_EQ(watch.Finish().status, 0);
    }
    Watcher watch(runner, kLgpio, WatchArgs({now}), {});
    ASSERT_TRUE(watch.WaitFor("waiting: "));
    const std::string waiting = watch.Lines("waiting: ")[0];
    EXPECT_EQ(waiting.rfind("waiting: the panel may refresh again in 3 min, ", 0), 0u) << waiting;
    EXPECT_NE(waiting.find(", no sooner than 3 min after the last refresh; " + now.string() +
                           " is read then"),
              std::string::npos)
        << waiting;
    Show(2);
    ASSERT_TRUE(watch.WaitFor("waiting: " + now.string() + " changed; it is shown in "));
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(watch.Lines("shown: ").size(), 0u);
}

// Waits until the simulated panel has begun its first refresh, as its trace tells at once.
void WaitForRefreshToBegin(const Watcher& watch) {
    std::string trace;
    for (int waited = 0; trace.find("== refresh 1") == std::string::npos; waited += 10) {
        ASSERT_LT(waited, 120'000) << "the refresh never began";
        usleep(10'000);
        std::ifstream file(watch.folder() + "/trace.txt");
        std::stringstream text;
        text << file.rdbuf();
        trace = text.str();
    }
}

// A refresh that takes 3 s of real time.
const Env kSlowRefresh = {{"EPD_SIM_REALTIME", "1"}, {"EPD_SIM_REFRESH_MS", "3000"}};

TEST_F(WatchTest, SigtermDuringARefreshLetsItEndAndThePanelSleep) {
    Show(1);
    Watcher watch(runner, kLgpio, WatchArgs({now}), kSlowRefresh);
    WaitForRefreshToBegin(watch);
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(watch.Lines("shown: ").size(), 1u) << run.err;
    const std::string summary = run.File("summary.txt");
    EXPECT_EQ(epdtest::SummaryCount(summary, "refreshes"), 1) << summary;
    EXPECT_EQ(epdtest::SummaryCount(summary, "violations"), 0) << summary;
    EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
}

// A job that a shell script starts in the background has SIGINT and SIGQUIT ignored: they stay
// ignored, during a refresh and while a watch waits, and SIGTERM still stops it.
TEST_F(WatchTest, ASignalIgnoredWhenTheProgramStartedStaysIgnored) {
    runner.IgnoreSignals({SIGINT, SIGQUIT});
    Show(1);
    {
        Watcher show(runner, kLgpio, {now}, kSlowRefresh);
        WaitForRefreshToBegin(show);
        show.Signal(SIGINT);
        show.Signal(SIGQUIT);
        const epdtest::Run& run = show.Finish();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("stopping"), std::string::npos) << run.err;
    }
    Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    // Pending together, SIGINT and SIGQUIT would come before SIGTERM.
    watch.Signal(SIGINT);
    watch.Signal(SIGQUIT);
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(watch.Lines().back(), "stopped by SIGTERM; the panel is asleep");
}

// systemd's notification socket as a test binds it: what a program of a Type=notify unit says.
class NotifySocket {
  public:
    explicit NotifySocket(std::string path) : path_(std::move(path)) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        EXPECT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << path_ << ": " << std::strerror(errno);
    }
    ~NotifySocket() {
        close(fd_);
        unlink(path_.c_str());
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The messages that have come, one per datagram.
    std::vector<std::string> Take() const {
        std::vector<std::string> messages;
        char buffer[512];
        for (ssize_t n; (n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) {
            messages.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        return messages;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

// The seconds of a systemd time span as the unit writes them: "9min", "90s", "1min 30s", "150".
double SpanSeconds(const std::string& span) {
    double seconds = 0;
    std::istringstream words(span);
    for (std::string word; words >> word;) {
        std::size_t digits = 0;
        const double number = std::stod(word, &digits);
        const std::string unit = word.substr(digits);
        const std::map<std::string, double> units = {{"", 1}, {"s", 1}, {"min", 60}, {"h", 3600}};
        EXPECT_EQ(units.count(unit), 1u) << span;
        seconds += number * (units.count(unit) != 0 ? units.at(unit) : 0);
    }
    return seconds;
}

// The value of `key=` in the installed unit.
std::string UnitSetting(const std::string& key) {
    std::ifstream unit(EPD_SERVICE_UNIT);
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    ADD_FAILURE() << "no " << key << " in " << EPD_SERVICE_UNIT;
    return "";
}

// The virtual time, in seconds, of the trace's first line that holds `mark`.
double TraceTime(const std::string& trace, const std::string& mark) {
    const std::size_t at = trace.find(mark);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no '" << mark << "' in the trace";
        return 0;
    }
    return std::stod(trace.substr(trace.rfind('\n', at) + 1));
}

// Waits until the simulated panel has begun its first refresh, signalled as soon as its
// picture is written (inotify): in time for a refresh of minutes of the board's clock, which
// passes in a tenth of a second.
void SignalAsTheRefreshBegins(const Watcher& watch, int signal) {
    mkdir(watch.folder().c_str(), 0755);  // the board makes it too: either comes first
    const int fd = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(inotify_add_watch(fd, watch.folder().c_str(), IN_CLOSE_WRITE), 0);
    const std::string picture = watch.folder() + "/refresh-01.png";
    for (int waited = 0; !fs::exists(picture); waited += 100) {
        ASSERT_LT(waited, 120'000) << "the refresh never began";
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            char events[4096];
            const ssize_t taken = read(fd, events, sizeof events);  // the picture is what counts
            static_cast<void>(taken);
        }
    }
    watch.Signal(signal);
    close(fd);
}

// systemd ends a stop that outlasts its stop timeout by SIGKILL, leaving the panel awake. As a
// stop begins the program says how long it may take with its options (Type=notify's
// EXTEND_TIMEOUT_USEC=), and for the default ones the unit's own timeout is enough. The longest
// stops, on a fast clock: SIGTERM as a refresh begins that takes nearly the busy limit (up to
// its longest, 600 s), then the white one of --clear-on-exit; each ends in the time it gave.
TEST_F(WatchTest, AStopEndsWithinTheTimeItGivesSystemd) {
    struct Case {
        std::vector<std::string> options;
        int refresh_ms;
        bool defaults;  // the unit's own stop timeout must cover the stop
    };
    const Case cases[] = {
        {{"--clear-on-exit"}, 44'000, true},
        {{"--clear-on-exit", "--busy-timeout", "600"}, 599'000, false},
        {{"--busy-timeout", "600"}, 599'000, false},
    };
    const double unit_timeout = SpanSeconds(UnitSetting("TimeoutStopSec"));
    EXPECT_EQ(UnitSetting("Type"), "notify");
    Show(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        bool during_the_refresh = false;
        // The signal must come during the first refresh, which passes in a tenth of a second:
        // a machine too busy to send it in time is given another run or two.
        for (int attempt = 0; attempt < 3 && !during_the_refresh; ++attempt) {
            fs::remove_all(state);
            NotifySocket notify(dir / "notify");
            std::vector<std::string> args = {now};
            args.insert(args.end(), c.options.begin(), c.options.end());
            Watcher watch(runner, kLgpio, WatchArgs(args),
                          {kFastClock,
                           {"EPD_SIM_REFRESH_MS", std::to_string(c.refresh_ms)},
                           {"NOTIFY_SOCKET", notify.path()}});
            SignalAsTheRefreshBegins(watch, SIGTERM);
            const epdtest::Run& run = watch.Finish();
            ASSERT_EQ(run.status, 0) << run.err;
            const std::vector<std::string> lines = watch.Lines();
            const auto held = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.rfind("stopping once the panel is asleep", 0) == 0;
            });
            const auto shown =
                std::find_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("shown: ", 0) == 0; });
            during_the_refresh = held < shown;
            if (!during_the_refresh) {
                continue;
            }
            const std::vector<std::string> messages = notify.Take();
            ASSERT_EQ(messages.size(), 2u);
            EXPECT_EQ(messages[0], "READY=1");
            const std::string extend = "STOPPING=1\nEXTEND_TIMEOUT_USEC=";
            ASSERT_EQ(messages[1].rfind(extend, 0), 0u) << messages[1];
            const double given = std::stod(messages[1].substr(extend.size())) / 1e6;
            const std::string summary = run.File("summary.txt");
            EXPECT_EQ(summary.find("awake-at-end"), std::string::npos) << summary;
            const double end = std::stod(summary.substr(summary.find("virtual time: ") + 14));
            const double stop = end - TraceTime(run.File("trace.txt"), "== refresh 1");
            const bool clear = c.options.front() == "--clear-on-exit";
            EXPECT_GE(stop, (clear ? 2 : 1) * c.refresh_ms / 1000.0) << "the refreshes ran out";
            EXPECT_LE(stop, given);
            if (c.defaults) {
                EXPECT_LE(given, unit_timeout);
            }
        }
        EXPECT_TRUE(during_the_refresh) << "SIGTERM never came during the refresh";
    }
}

TEST_F(WatchTest, AKillDuringARefreshIsNoReasonToRefreshSooner) {
    const int64_t first_start = BootNs();
    Show(1);
    {
        Watcher watch(runner, kLgpio, WatchArgs({now}), kSlowRefresh);
        WaitForRefreshToBegin(watch);
        watch.Signal(SIGKILL);
        watch.Finish();
    }
    Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    const double since_first_start = static_cast<double>(BootNs() - first_start) / 1e9;
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(watch.Lines("state: "),
              std::vector<std::string>{"state: the last run stopped during a refresh: what the "
                                       "panel shows is not known"});
    const std::vector<double> times = RefreshTimes(run.File("summary.txt"));
    ASSERT_EQ(times.size(), 1u) << "shown again: the panel may show it in part";
    // The killed refresh may have run on for three busy limits of its cycle.
    EXPECT_GE(times[0], 3 * kBusyLimit + kInterval - since_first_start) << run.err;
}

// A state folder on a full disk, from the start: each run may follow one that refreshed and
// could not record it (a crash loop), so none refreshes sooner than the interval after its own
// start, and each says why. The full disk is a small file system of its own, filled up, in a
// mount namespace of the program's.
TEST_F(WatchTest, AStateThatCannotBeWrittenHoldsEveryStartToTheInterval) {
    if (std::system("unshare --mount true 2>/dev/null") != 0) {
        GTEST_SKIP() << "a full file system of the test's own needs a mount namespace (root)";
    }
    Show(1);
    fs::create_directories(state);
    // Absolute paths: the runner's fake processor information puts a cat of its own first.
    const std::string full_disk =
        "/bin/mount -t tmpfs -o size=16k epdkit-full \"$0\" && (/bin/cat /dev/zero >\"$0/fill\") "
        "2>/dev/null; exec \"$@\"";
    const Program on_a_full_disk{"/usr/bin/unshare", kLgpio.name};
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        std::vector<std::string> args = {"--mount", "sh", "-c", full_disk, state, kLgpio.path};
        for (const std::string& arg : WatchArgs({now})) {
            args.push_back(arg);
        }
        Watcher watch(runner, on_a_full_disk, args, {kFastClock});
        ASSERT_TRUE(watch.WaitFor("shown: "));
        watch.Signal(SIGTERM);
        const epdtest::Run& run = watch.Finish();
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> said = watch.Lines("state: cannot keep");
        ASSERT_EQ(said.size(), 1u) << run.err;
        EXPECT_NE(said[0].find("No space left on device"), std::string::npos) << said[0];
        EXPECT_NE(said[0].find("so the first refresh waits 3 min, the interval from this start"),
                  std::string::npos)
            << said[0];
        const std::vector<double> times = RefreshTimes(run.File("summary.txt"));
        ASSERT_EQ(times.size(), 1u) << run.err;
        EXPECT_GE(times[0], kInterval);
    }
}

TEST_F(WatchTest, OneOwnerOfThePanel) {
    Show(1);
    Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    const std::string held = "the panel is in use: process " + std::to_string(watch.pid()) +
                             " (epd_show_lgpio) holds its lock, " + runner.LockPath() +
                             "; nothing was sent\n";
    for (const Program& program : kPrograms) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{dir / "p2.png"}, WatchArgs({dir / "p2.png"})}) {
            const epdtest::Run refused = runner.Start(program.path, args, {kFastClock});
            EXPECT_EQ(refused.status, 9) << refused.err;
            // Refused before the board library is called at all: no word from the board.
            EXPECT_EQ(refused.err, program.name + ": " + held);
            EXPECT_FALSE(fs::exists(refused.folder));
        }
    }
    watch.Signal(SIGTERM);
    EXPECT_EQ(watch.Finish().status, 0);
    EXPECT_EQ(runner.Start(kWiringPi.path, {dir / "p2.png"}, {}).status, 0) << "free again";
}

// A fault while watching is said, and the refresh is tried again after the interval, never
// sooner; the program goes on until it is stopped. Each attempt leaves a mark in the trace.
TEST_F(WatchTest, EveryFaultOfTheBoardIsTriedAgainAfterTheInterval) {
    struct Case {
        Program program;
        Env env;
        std::string failure;  // the start of the "failed: " line's message
        std::string mark;     // what each attempt puts in the trace
    };
    const std::string init = "spi 0x12 dc=0";  // the software reset of each init
    const Case cases[] = {
        {kLgpio, {{"EPD_SIM_BUSY", "stuck-high"}}, "the panel stayed busy for 45 s", init},
        {kLgpio, {{"EPD_SIM_PANEL", "absent"}}, "the panel stayed busy for 45 s", init},
        {kLgpio, {{"EPD_SIM_BUSY", "stuck-low"}}, "the panel never went busy", init},
        {kLgpio, {{"EPD_SIM_REFRESH_MS", "50000"}}, "the panel stayed busy for 45 s", init},
        {kLgpio, {{"EPD_SIM_FAIL", "gpio-permission"}}, "cannot open the GPIO chip", "lgSpiOpen("},
        {kLgpio, {{"EPD_SIM_FAIL", "spi"}}, "cannot open SPI bus 0", "lgSpiOpen("},
        {kWiringPi, {{"EPD_SIM_PANEL", "absent"}}, "the panel never went busy", init},
        {kWiringPi, {{"EPD_SIM_BUSY", "stuck-high"}}, "the panel stayed busy for 45 s", init},
        {kWiringPi,
         {{"EPD_SIM_FAIL", "wiringpi-setup"}},
         "wiringPi could not set itself up",
         "wiringPiSetup("},
        {kWiringPi,
         {{"EPD_SIM_FAIL", "wiringpi-spi"}},
         "wiringPi cannot open SPI channel 0",
         "wiringPiSetup("},
    };
    Show(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.name + " " + c.env[0].first + "=" + c.env[0].second);
        fs::remove_all(state);
        Env env = c.env;
        env.push_back(kFastClock);
        Watcher watch(runner, c.program, WatchArgs({now}), env);
        ASSERT_TRUE(watch.WaitFor("failed: ", 3));
        watch.Signal(SIGTERM);
        const epdtest::Run& run = watch.Finish();
        EXPECT_EQ(run.status, 0);
        const std::string failed = watch.Lines("failed: ")[0];
        EXPECT_EQ(failed.rfind("failed: " + c.failure, 0), 0u) << failed;
        EXPECT_NE(failed.find("; trying again in 3 min"), std::string::npos) << failed;
        std::vector<double> attempts;
        std::istringstream trace(run.File("trace.txt"));
        for (std::string line; std::getline(trace, line);) {
            if (line.find(c.mark) != std::string::npos) {
                attempts.push_back(std::stod(line));
            }
        }
        ASSERT_GE(attempts.size(), 3u);
        for (std::size_t i = 1; i < attempts.size(); ++i) {
            EXPECT_GE(attempts[i] - attempts[i - 1], kInterval) << i;
        }
    }
}

TEST_F(WatchTest, APictureIsShownOnlyWholeAndOneThatCannotBeReadLeavesThePanel) {
    Show(1);
    Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    // Cut short, renamed into place: read, refused, the panel left as it is.
    const std::vector<std::uint8_t> whole = epdtest::ReadBytes(dir / "p2.png");
    RenameIntoPlace(now, std::vector<std::uint8_t>(whole.begin(), whole.begin() + 300));
    ASSERT_TRUE(watch.WaitFor("unreadable: "));
    EXPECT_EQ(watch.Lines("unreadable: ")[0].rfind("unreadable: " + now.string() + ": ", 0), 0u)
        << watch.Lines("unreadable: ")[0];
    EXPECT_NE(watch.Lines("unreadable: ")[0].find("; the panel keeps its picture"),
              std::string::npos);
    // Written in two halves with a pause between: nothing is read until it is closed.
    {
        std::ofstream file(now, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(whole.data()), 300).flush();
        usleep(200'000);
        file.write(reinterpret_cast<const char*>(whole.data()) + 300,
                   static_cast<std::streamsize>(whole.size() - 300));
    }
    ASSERT_TRUE(watch.WaitFor("shown: ", 2));
    // Deleted, and made again.
    fs::remove(now);
    epdtest::WriteBytes(now, epdtest::ReadBytes(dir / "p3.png"));
    ASSERT_TRUE(watch.WaitFor("shown: ", 3));
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(watch.Lines("unreadable: ").size(), 1u) << run.err;
    EXPECT_EQ(epdtest::SummaryCount(run.File("summary.txt"), "refreshes"), 3);
    EXPECT_EQ(Refreshed(run, 2).rgb, OneShot(kLgpio, {dir / "p2.png"}).rgb);
}

// A storm of renames of the followed folder, away and back as fast as a process can: the
// watcher follows the folder through it, and once it is over shows the last picture.
TEST_F(WatchTest, AStormOfRenamesOfTheFolderEndsWithTheLastPictureShown) {
    Show(1);
    Watcher watch(runner, kLgpio, WatchArgs({now, "--min-interval", "0"}),
                  {{"EPD_SIM_REFRESH_MS", "0"}});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    const fs::path away = dir / "pics.away";
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    long renames = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 100; ++i, renames += 2) {
            fs::rename(pics, away);
            fs::rename(away, pics);
        }
    }
    Show(3);
    ASSERT_TRUE(watch.WaitFor("shown: ", 2));
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    const long refreshes = epdtest::SummaryCount(run.File("summary.txt"), "refreshes");
    EXPECT_EQ(Refreshed(run, static_cast<int>(refreshes)).rgb,
              OneShot(kLgpio, {dir / "p3.png"}).rgb)
        << renames << " renames";
}

TEST_F(WatchTest, PlanesWrittenTogetherAreShownTogether) {
    const std::string bw = pics / "now.bw", red = pics / "now.red";
    auto convert = [&](int n) {
        const epdtest::Run run = runner.Start(EPD_PICTURE_PROGRAM,
                                              {"convert", dir / ("p" + std::to_string(n) + ".png"),
                                               "--quiet", "--bw-raw", bw, "--red-raw", red},
                                              {});
        ASSERT_EQ(run.status, 0) << run.err;
    };
    convert(1);
    Watcher watch(runner, kWiringPi, WatchArgs({"--bw", bw, "--red", red}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    watch.WhileStopped([&] { convert(2); });  // two renames, one after the other
    ASSERT_TRUE(watch.WaitFor("shown: ", 2));
    // A plane file of the wrong size is not a plane.
    epdtest::WriteBytes(red, std::vector<std::uint8_t>(4999, 0xFF));
    ASSERT_TRUE(watch.WaitFor("unreadable: "));
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(watch.Lines().front().rfind("watching " + bw + " and " + red + ": ", 0), 0u);
    EXPECT_EQ(epdtest::SummaryCount(run.File("summary.txt"), "refreshes"), 2) << run.err;
    EXPECT_EQ(Refreshed(run, 2).rgb, OneShot(kWiringPi, {dir / "p2.png"}).rgb);
}

#ifdef EPD_WATCH_TEXT
TEST_F(WatchTest, AFollowedTextIsLaidOutWithItsOptionsAsAOneShotShowLaysItOut) {
    const std::vector<std::string> options = {"--size", "40",       "--align",
                                              "centre", "--colour", "red"};
    auto with = [&](const std::string& file) {
        std::vector<std::string> args = {"--text", file};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    const fs::path note = pics / "note.txt";
    std::ofstream(dir / "tea.txt") << "Tea at four";
    std::ofstream(dir / "lunch.txt") << "Lunch at one";
    fs::copy_file(dir / "tea.txt", note);
    Watcher watch(runner, kWiringPi, WatchArgs(with(note)), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    std::ofstream(note) << std::string(400, 'W');  // far too much for 40 px
    ASSERT_TRUE(watch.WaitFor("unreadable: "));
    EXPECT_EQ(watch.Lines("unreadable: ")[0].rfind("unreadable: the text does not fit at 40 px", 0),
              0u)
        << watch.Lines("unreadable: ")[0];
    fs::copy_file(dir / "lunch.txt", note, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(watch.WaitFor("shown: ", 2));
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(Refreshed(run, 1).rgb, OneShot(kWiringPi, with(dir / "tea.txt")).rgb);
    EXPECT_EQ(Refreshed(run, 2).rgb, OneShot(kWiringPi, with(dir / "lunch.txt")).rgb);
}
#endif

TEST_F(WatchTest, SighupShowsTheFileNowAndClearOnExitLeavesThePanelWhite) {
    Show(1);
    Watcher watch(runner, kLgpio, WatchArgs({now, "--clear-on-exit"}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    watch.Signal(SIGHUP);
    ASSERT_TRUE(watch.WaitFor("skipped: ")) << "the picture it shows already";
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(watch.Lines("shown: white"),
              std::vector<std::string>{"shown: white, for the panel to be put away"});
    EXPECT_EQ(Refreshed(run, 2).rgb, OneShot(kLgpio, {"--white"}).rgb);
}

TEST_F(WatchTest, AWrongCommandLineIsSaidAndFollowsNothing) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--watch", "--white"},
         "--watch follows a file: a PNG, --bw FILE or --text FILE, not --white"},
        {{"--watch", "--text", "-"}, "--watch follows a file, not standard input (--text -)"},
        {{"--watch", "a.png", "--quiet"},
         "--quiet is for one picture: --watch says one line per event"},
        {{"a.png", "--min-interval", "60"}, "--min-interval goes with --watch"},
        {{"a.png", "--clear-on-exit"}, "--clear-on-exit goes with --watch"},
        {{"a.png", "--refresh", "partial"},
         "the 1.54-bwr panel has no partial refresh: its refreshes are full"},
        {{"a.png", "--panel", "2.9-bw", "--full-every", "5"},
         "--full-every goes with --refresh partial"},
        {{"a.png", "--panel", "2.9"},
         "--panel is one of 1.54-bwr, 1.54-bw, 2.13-bwr, 2.13-bw, 2.9-bwr, 2.9-bw, 4.2-bwr, "
         "4.2-bw, "
         "not '2.9'"},
        {{"--watch", "a.png", "--min-interval", "2d"},
         "--min-interval is a time from 0 s to 24 h, in seconds or with a unit (90, 3m, 24h, 1d), "
         "not '2d'"},
        {{"--watch", "a.png", "--max-age", "soon"},
         "--max-age is a time from 1 s to 30 d, in seconds or with a unit (90, 3m, 24h, 1d), not "
         "'soon'"},
        {{"--watch", "a.png", "--max-age", "2m"},
         "--max-age (2 min) is shorter than --min-interval (3 min)"},
        {{"--watch=yes", "a.png"}, "--watch takes no value"},
    };
    for (const auto& [args, message] : cases) {
        const epdtest::Run run = runner.Start(kLgpio.path, args, {});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("epd_show_lgpio: " + message + "\n", 0), 0u) << run.err;
    }
    const epdtest::Run nowhere =
        runner.Start(kLgpio.path, WatchArgs({dir / "no/such/now.png"}), {});
    EXPECT_EQ(nowhere.status, 10);
    EXPECT_NE(nowhere.err.find("cannot follow"), std::string::npos) << nowhere.err;
}

// Anyone may put something other than a plain file where the panel's lock goes (/run/lock is
// everyone's): every show program refuses it at once, saying what it is, before the board.
TEST_F(WatchTest, ALockThatIsNoPlainFileIsRefusedAtOnce) {
    Show(1);
    const std::string lock = runner.LockPath();
    ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
    const int writer = open(lock.c_str(), O_RDWR | O_CLOEXEC);  // one that never writes
    for (const Program& program : kPrograms) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{dir / "p2.png"}, WatchArgs({now})}) {
            SCOPED_TRACE(program.name + " " + args.front());
            Watcher refused(runner, program, args, {kFastClock});
            ASSERT_TRUE(refused.WaitFor("the panel's lock ", 1, 30));
            const epdtest::Run& run = refused.Finish();
            EXPECT_EQ(run.status, 9) << run.err;
            EXPECT_EQ(run.err, "\n" + program.name + ": the panel's lock " + lock +
                                   " is a pipe, not a plain file (remove it, or name another "
                                   "lock with EPDKIT_LOCK); nothing was sent\n");
            EXPECT_FALSE(fs::exists(run.folder)) << "the board was touched";
        }
    }
    close(writer);
}

// A named pipe renamed into the picture's place, held open by a writer that never writes, is
// no picture: the watch says so and goes on, showing the changes that come after it, and stops
// at once when asked.
TEST_F(WatchTest, APipeInThePicturesPlaceIsUnreadableAndTheWatchGoesOn) {
    Show(1);
    Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    const fs::path pipe = pics / ".now.png.pipe";
    std::vector<int> writers;
    const auto pipe_in_place = [&] {
        ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
        writers.push_back(open(pipe.c_str(), O_RDWR | O_CLOEXEC));
        fs::rename(pipe, now);
    };
    pipe_in_place();
    ASSERT_TRUE(watch.WaitFor("unreadable: "));
    EXPECT_EQ(watch.Lines("unreadable: ")[0],
              "unreadable: " + now.string() +
                  " is a pipe, not a plain file; the panel keeps its picture");
    Show(2);
    ASSERT_TRUE(watch.WaitFor("shown: ", 2)) << "a change after the pipe is shown";
    pipe_in_place();
    ASSERT_TRUE(watch.WaitFor("unreadable: ", 2));
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.WaitFor("stopped by SIGTERM", 1, 30));
    const epdtest::Run& run = watch.Finish();
    for (const int writer : writers) {
        close(writer);
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(epdtest::SummaryCount(run.File("summary.txt"), "refreshes"), 2) << run.err;
    EXPECT_EQ(Refreshed(run, 2).rgb, OneShot(kLgpio, {dir / "p2.png"}).rgb);
}

// A PNG whose reading takes many seconds (a header, then chunks of 2 GiB that the file holds
// as holes): a stop that comes while it is read ends the watch then, without waiting for the
// reading to end, which would have found every chunk's CRC wrong and said so.
TEST_F(WatchTest, AStopWhileALongFileIsReadEndsTheReading) {
    {
        const std::vector<std::uint8_t> small = epdtest::ReadBytes(dir / "p1.png");
        constexpr std::size_t kHeaderEnd = 8 + 25;  // the signature and the IHDR chunk
        std::vector<std::uint8_t> head(small.begin(), small.begin() + kHeaderEnd);
        constexpr std::uint32_t kChunk = 0x7FFFFFFF;  // the longest the format allows
        constexpr int kChunks = 8;
        epdtest::WriteBytes(now, head);
        const int fd = open(now.c_str(), O_WRONLY);
        off_t at = kHeaderEnd;
        for (int i = 0; i < kChunks; ++i) {
            const std::uint8_t header[8] = {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't'};
            ASSERT_EQ(pwrite(fd, header, sizeof header, at), 8);
            at += 8 + static_cast<off_t>(kChunk) + 4;
        }
        ASSERT_EQ(ftruncate(fd, at), 0);
        close(fd);
    }
    Watcher watch(runner, kLgpio, WatchArgs({now}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("watching "));
    usleep(500'000);  // well into the reading, which takes seconds
    watch.Signal(SIGTERM);
    ASSERT_TRUE(watch.WaitFor("stopped by SIGTERM", 1, 30));
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(watch.Lines("unreadable: ").size(), 0u) << "read to its end: " << run.err;
    EXPECT_EQ(watch.Lines("shown: ").size(), 0u) << run.err;
}

// Run as root (the README lets the programs run with sudo), a show shows nothing that the user
// whose folder it was named in could not read: that user could have put a link to any file
// there. Needs root to make another user's folder; skipped elsewhere.
TEST_F(WatchTest, RunAsRootAPictureIsShownOnlyWhereTheFoldersOwnerCouldReadIt) {
    if (!epdtest::RootOfTheMachine()) {
        GTEST_SKIP() << "needs root of the machine, to make a folder of another user (CI runs it "
                        "as root)";
    }
    constexpr uid_t kNobody = 65534;
    constexpr gid_t kNoGroup = 65534;
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const fs::path secret = dir / "secret.png", theirs = dir / "theirs";
    fs::copy_file(dir / "p2.png", secret);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(theirs);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNoGroup), 0);
    const fs::path link = theirs / "now.png", own = theirs / "own.png";
    fs::create_symlink(secret, link);
    fs::copy_file(dir / "p3.png", own);
    ASSERT_EQ(chown(own.c_str(), kNobody, kNoGroup), 0);
    fs::permissions(own, fs::perms::owner_read | fs::perms::owner_write);
    const std::string refused =
        " as user nobody: Permission denied (run as root, a program opens "
        "a file only as the user who could have put it where it was "
        "named)";

    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const epdtest::Run run = runner.Start(program.path, {link}, {});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err, program.name + ": cannot open " + link.string() + refused +
                               "; nothing was sent\n");
        EXPECT_FALSE(fs::exists(run.folder)) << "the board was touched";
        EXPECT_EQ(runner.Start(program.path, {own}, {}).status, 0) << "nobody's own file";
    }

    Watcher watch(runner, kLgpio, WatchArgs({link}), {kFastClock});
    ASSERT_TRUE(watch.WaitFor("unreadable: "));
    EXPECT_EQ(watch.Lines("unreadable: ")[0], "unreadable: cannot open " + link.string() + refused +
                                                  "; the panel keeps its picture");
    fs::rename(own, link);  // the user's own picture in its place
    ASSERT_TRUE(watch.WaitFor("shown: "));
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(epdtest::SummaryCount(run.File("summary.txt"), "refreshes"), 1) << run.err;
    EXPECT_EQ(Refreshed(run, 1).rgb, OneShot(kLgpio, {dir / "p3.png"}).rgb);
}

// Ten thousand refreshes of an unchanged picture, each as its maximum age comes: the
// program's resident memory after the thousandth and after the last are within 0.5 MB. (Under
// the sanitizers or an emulator the memory is theirs more than the program's: there it is not
// measured.)
TEST_F(WatchTest, MemoryStaysFlatOverTenThousandRefreshes) {
#ifdef EPD_WATCH_SANITIZED
    GTEST_SKIP() << "resident memory under the sanitizers is theirs";
#endif
#ifdef EPD_TESTS_EMULATED
    GTEST_SKIP() << "resident memory under an emulator is the emulator's, and ten thousand "
                    "refreshes take it many minutes";
#endif
    constexpr std::size_t kWarm = 1000, kRefreshes = 10'000;
    constexpr long kFlatKb = 512;
    const std::string bw = pics / "now.bw", red = pics / "now.red";
    ASSERT_EQ(
        runner
            .Start(EPD_PICTURE_PROGRAM,
                   {"convert", dir / "p1.png", "--quiet", "--bw-raw", bw, "--red-raw", red}, {})
            .status,
        0);
    // The state on a memory file system where there is one: twenty thousand flushes to a
    // disk would be the test's whole time.
    const std::string fast_state =
        fs::is_directory("/dev/shm") ? "/dev/shm/epd-watch-" + std::to_string(getpid()) : state;
    Watcher watch(runner, kLgpio,
                  {"--watch", "--bw", bw, "--red", red, "--min-interval", "1", "--max-age", "1",
                   "--state", fast_state},
                  {kFastClock, {"EPD_SIM_TRACE", "0"}, {"EPD_SIM_REFRESH_MS", "0"}});
    auto resident_kb = [&] {
        std::ifstream status("/proc/" + std::to_string(watch.pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) {
                return std::stol(line.substr(6));
            }
        }
        return -1L;
    };
    constexpr int kPatienceS = 900;
    ASSERT_TRUE(watch.WaitFor("shown again: ", kWarm, kPatienceS));
    const long warm = resident_kb();
    ASSERT_TRUE(watch.WaitFor("shown again: ", kRefreshes, kPatienceS));
    const long last = resident_kb();
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    fs::remove_all(fast_state);
    EXPECT_EQ(run.status, 0);
    EXPECT_GE(epdtest::SummaryCount(run.File("summary.txt"), "refreshes"),
              static_cast<long>(kRefreshes));
    EXPECT_LE(last - warm, kFlatKb) << "after " << kWarm << ": " << warm << " kB, after "
                                    << kRefreshes << ": " << last << " kB";
    std::printf("resident memory: %ld kB after %zu refreshes, %ld kB after %zu\n", warm, kWarm,
                last, kRefreshes);
}

// A local time of now and an hour either side, as the watcher's clock reads it (TZ=UTC).
std::string QuietNowSpan() {
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    const int minute = utc.tm_hour * 60 + utc.tm_min;
    char span[16];
    std::snprintf(span, sizeof span, "%02d:%02d-%02d:%02d", (minute + 1380) % 1440 / 60,
                  (minute + 1380) % 60, (minute + 60) % 1440 / 60, (minute + 60) % 60);
    return span;
}

std::string ScheduleJson(const std::string& quiet, const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items) {
        list += (list.empty() ? "" : ", ") + std::string("{\"file\": \"") + item + "\"}";
    }
    return "{\"format\": 1, \"quiet_hours\": {\"spans\": [" +
           (quiet.empty() ? "" : "\"" + quiet + "\"") +
           "]}, \"playlist\": {\"every_s\": 180, \"items\": [" + list + "]}}\n";
}

TEST_F(WatchTest, QuietHoursHoldThePanelAndTheStatusSaysUntilWhen) {
    const fs::path schedule = pics / "schedule.json";
    const fs::path status = dir / "status";
    RenameIntoPlace(schedule, [&] {
        const std::string json = ScheduleJson(QuietNowSpan(), {});
        return std::vector<std::uint8_t>(json.begin(), json.end());
    }());
    Show(1);
    Watcher watch(runner, kLgpio, WatchArgs({now, "--schedule", schedule, "--publish", status}),
                  {kFastClock, {"TZ", "UTC"}});
    ASSERT_TRUE(watch.WaitFor("waiting: "));
    EXPECT_EQ(watch.Lines("waiting: ")[0].rfind("waiting: the quiet hours end at ", 0), 0u)
        << watch.Lines("waiting: ")[0];
    // Published right after the line is said.
    std::string published;
    for (int tries = 0; tries < 100 && published.find("quiet_hours\"") == std::string::npos;
         ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        published = epdtest::ReadText(status / "status.json");
    }
    EXPECT_NE(published.find("\"waiting_for\": \"quiet_hours\""), std::string::npos) << published;
    EXPECT_NE(published.find("\"quiet_now\": true"), std::string::npos) << published;
    // The quiet hours taken away: the picture is shown at once.
    RenameIntoPlace(schedule, [&] {
        const std::string json = ScheduleJson("", {});
        return std::vector<std::uint8_t>(json.begin(), json.end());
    }());
    ASSERT_TRUE(watch.WaitFor("shown: "));
    watch.Signal(SIGTERM);
    const epdtest::Run& run = watch.Finish();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(epdtest::SummaryCount(run.File("summary.txt"), "refreshes"), 1) << run.err;
    EXPECT_EQ(Refreshed(run, 1).rgb, OneShot(kLgpio, {now}).rgb);
}

TEST_F(WatchTest, APlaylistGoesOnWhereItWasAfterARestart) {
    const fs::path schedule = pics / "schedule.json";
    fs::copy_file(dir / "p2.png", pics / "two.png");
    fs::copy_file(dir / "p3.png", pics / "three.png");
    RenameIntoPlace(schedule, [&] {
        const std::string json = ScheduleJson("", {"two.png", "three.png"});
        return std::vector<std::uint8_t>(json.begin(), json.end());
    }());
    Show(1);
    const std::vector<std::string> args = WatchArgs({now, "--schedule", schedule});
    {
        Watcher watch(runner, kLgpio, args, {kFastClock});
        ASSERT_TRUE(watch.WaitFor("shown: playlist picture 2 of 2"));
        watch.Signal(SIGTERM);
        const epdtest::Run& run = watch.Finish();
        EXPECT_EQ(Refreshed(run, 2).rgb, OneShot(kLgpio, {dir / "p2.png"}).rgb);
        EXPECT_EQ(Refreshed(run, 3).rgb, OneShot(kLgpio, {dir / "p3.png"}).rgb);
    }
    ASSERT_TRUE(fs::exists(fs::path(state) / "playlist.state"));
    Watcher watch(runner, kLgpio, args, {kFastClock});
    ASSERT_TRUE(watch.WaitFor("shown: "));
    watch.Signal(SIGTERM);
    watch.Finish();
    // The file, as it was, gives the panel no refresh; the playlist goes on after three.png.
    EXPECT_EQ(watch.Lines("skipped: ").front(),
              "skipped: " + now.string() + " is as it was; the playlist goes on");
    EXPECT_EQ(watch.Lines("shown: ").front(), "shown: playlist picture 1 of 2 (two.png)");
}

TEST_F(WatchTest, ScheduleOptionsAreChecked) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"a.png", "--schedule", "s.json"}, "--schedule goes with --watch"},
        {{"a.png", "--quiet-hours", "22:00-07:00"}, "--quiet-hours goes with --watch"},
        {{"--watch", "a.png", "--quiet-hours", "7-8"},
         "--quiet-hours: quiet hours are HH:MM-HH:MM (22:00-07:00), from 00:00 to 24:00, not "
         "'7-8'"},
        {{"--watch", "a.png", "--quiet-hours", "08:00-07:00", "--quiet-hours", "06:00-09:00"},
         "--quiet-hours 08:00-07:00, 06:00-09:00 cover the whole day: the panel must be refreshed "
         "once a day"},
    };
    for (const auto& [args, message] : cases) {
        const epdtest::Run run = runner.Start(kLgpio.path, args, {});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.rfind("epd_show_lgpio: " + message + "\n", 0), 0u) << run.err;
    }
}

}  // namespace
