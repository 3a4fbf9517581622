// The show programs' --watch on a board: the show layer's panel cycle, the stopping signals
// and the file's changes woken into one wait, and the rules kept in the state folder.
#include "watch_main.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "1in54_epd.h"
#include "file_watch.h"
#include "panel_cycle.h"
#include "panel_lock.h"
#include "service_notify.h"
#include "show.h"
#include "show_program.h"
#include "stop_signals.h"
#include "watch.h"
#include "watch_clock.h"
#include "watch_publish.h"
#include "watch_schedule.h"
#include "watch_state.h"

namespace {

namespace pic = epd_picture;
using epd_watch::PanelEnd;

// A cycle that goes on despite a held stopping signal: the white of --clear-on-exit.
bool NeverStop() {
    return false;
}

int Fail(int status, const std::string& message) {
    std::cerr << kShowProgram << ": " << message << '\n';
    return status;
}

// The panel on this board library. The board is set up at the first cycle and kept: between
// refreshes the controller is in deep sleep and its lines stay claimed and idle (reset high,
// so that nothing wakes it; a released line's level is not defined). A board that cannot be
// set up is set up again at the next attempt.
class BoardPanel : public epd_watch::Panel {
  public:
    explicit BoardPanel(CycleSettings settings) : settings_(std::move(settings)) {}
    ~BoardPanel() override {
        if (set_up_) {
            ReleaseBoard();
        }
    }

    epd_watch::PanelResult Cycle(const pic::PlanePair* planes, bool despite_stop,
                                 const epd_watch::RefreshPlan& plan) override {
        if (!set_up_) {
            const std::optional<BoardFailure> failure = SetUpBoard();
            std::fflush(stdout);
            if (failure) {
                return {PanelEnd::kNotSent, failure->message};
            }
            set_up_ = true;
        }
        CycleSettings settings = settings_;
        settings.mode = plan.mode;
        settings.shown = plan.shown.empty() ? nullptr : plan.shown.data();
        const CycleResult cycle = PanelCycle(planes, settings, despite_stop ? NeverStop : nullptr);
        std::fflush(stdout);
        switch (cycle.end) {
            case CycleEnd::kShown:
                return {PanelEnd::kShown, ""};
            case CycleEnd::kStopped:
                return {PanelEnd::kStopped, ""};
            case CycleEnd::kBusyTimedOut:
            case CycleEnd::kNoAnswer:
                break;
        }
        return {cycle.sent ? PanelEnd::kFailed : PanelEnd::kNotSent, cycle.message};
    }

  private:
    CycleSettings settings_;
    bool set_up_ = false;
};

// The followed files' changes, the schedule's and the signals' pipe, in one descriptor for the
// clock to wait on.
class SignalWakeups : public epd_watch::Wakeups {
  public:
    SignalWakeups(epd_watch::FileWatch& files, int pipe_fd, epd_watch::FileWatch* schedule)
        : files_(files), pipe_(pipe_fd), schedule_(schedule) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        std::vector<int> fds = {files.fd(), pipe_fd};
        if (schedule != nullptr) {
            fds.push_back(schedule->fd());
        }
        for (const int fd : fds) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            if (epoll_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
                const int error = errno;
                if (epoll_ >= 0) {
                    close(epoll_);
                }
                throw std::runtime_error(std::string("cannot wait for the file and signals: ") +
                                         std::strerror(error));
            }
        }
    }
    ~SignalWakeups() override { close(epoll_); }
    SignalWakeups(const SignalWakeups&) = delete;
    SignalWakeups& operator=(const SignalWakeups&) = delete;

    int fd() const override { return epoll_; }

    void FollowChanges(bool follow) override {
        epoll_event event{};
        event.events = follow ? uint32_t{EPOLLIN} : 0;
        event.data.fd = files_.fd();
        epoll_ctl(epoll_, EPOLL_CTL_MOD, files_.fd(), &event);
    }

    epd_watch::Wake Take() override {
        char bytes[64];
        while (read(pipe_, bytes, sizeof bytes) > 0) {
        }
        epd_watch::Wake wake;
        wake.changed = files_.TakeChanges(&wake.whole);
        wake.schedule_changed = schedule_ != nullptr && schedule_->TakeChanges();
        wake.show_now = TakeHangup();
        wake.stop_signal = HeldStopSignal();
        return wake;
    }

  private:
    epd_watch::FileWatch& files_;
    int pipe_;
    epd_watch::FileWatch* schedule_;
    int epoll_ = -1;
};

std::string FollowedName(const ShowRequest& request) {
    std::string name;
    for (const std::string& file : FollowedFiles(request)) {
        name += (name.empty() ? "" : " and ") + file;
    }
    return name;
}

}  // namespace

int WatchMain(const ShowCommand& command) {
    const ShowRequest& request = command.show;
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        return Fail(kExitWatch, std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    epd_watch::WatchSettings settings;
    settings.name = FollowedName(request);
    settings.panel = command.panel;
    settings.clear_on_exit = command.watch->clear_on_exit;
    settings.cycle_limit_ns = CycleLimitNs(command.busy_timeout_ms);
    // Run by systemd (Type=notify): it hears when the watch follows the file, and as a stop
    // begins, how long the stop may take with these options (a refresh under way and the white
    // one of --clear-on-exit, each up to its busy limits), so that its stop timeout never cuts
    // the panel's sleep short.
    std::string notify_problem;
    const int notify = OpenNotifySocket(&notify_problem);
    if (notify >= 0) {
        NotifyOnStop(notify, "STOPPING=1\nEXTEND_TIMEOUT_USEC=" +
                                 std::to_string(epd_watch::StopLimitNs(settings) / 1000));
    }
    WatchStopSignals(wake[1]);
    HoldStopSignals(kShowProgram);

    epd::PanelLock lock;
    std::string message;
    if (lock.Take(epd::PanelLockPath(), &message) != epd::PanelLock::Result::kTaken) {
        return Fail(kExitInUse, message + "; nothing was sent");
    }
    const std::string dir = command.state_dir.value_or(epd_watch::DefaultStateDir());
    if (dir.empty()) {
        return Fail(kExitWatch, "no folder is known for the panel's state: give one with --state");
    }
    epd_watch::StateFolder state(dir);
    if (std::string why; !state.Prepare(&why)) {
        return Fail(kExitWatch, "cannot keep the panel's state: " + why);
    }
    const WatchRequest& watch = *command.watch;
    // The schedule's file is followed as the picture is; one whose folder cannot be followed is
    // read at the start only, and the panel goes on.
    std::optional<epd_watch::FileWatch> schedule_files;
    std::string schedule_unfollowed;
    if (watch.schedule_file) {
        try {
            schedule_files.emplace(std::vector<std::string>{*watch.schedule_file});
        } catch (const std::runtime_error& error) {
            schedule_unfollowed = error.what();
        }
    }
    std::optional<epd_watch::FileWatch> files;
    std::optional<SignalWakeups> wakeups;
    try {
        files.emplace(FollowedFiles(request));
        wakeups.emplace(*files, wake[0], schedule_files ? &*schedule_files : nullptr);
    } catch (const std::runtime_error& error) {
        return Fail(kExitWatch, error.what());
    }

    epd_watch::SystemClock clock;
    std::optional<epd_watch::Publisher> publisher;
    if (command.watch->publish_dir) {
        publisher.emplace(*command.watch->publish_dir, epd_watch::WatchedPanel(*command.panel),
                          FollowedName(request), epd_watch::KitVersion());
        // The panel is the watch's first work: it goes on without the published state.
        if (std::string why; !publisher->Prepare(&why)) {
            Fail(kExitWatch, "cannot publish the panel's state: " + why);
            publisher.reset();
        }
    }
    // Each line in one write, so that no other writer's line comes into the middle of it.
    const epd_watch::Log log = [&](const std::string& line) {
        std::cerr << std::string(kShowProgram) + ": " + line + "\n";
        if (publisher) {
            publisher->Log(clock.Now().wall_ns, line);
        }
    };
    const epd_watch::Rules& rules = command.rules;
    log("watching " + settings.name + ": a refresh no sooner than " +
        epd_watch::Duration(rules.min_interval_ns) + " after the last, and at least every " +
        epd_watch::Duration(rules.max_age_ns) +
        (watch.quiet.empty()
             ? ""
             : ", none in the quiet hours " + epd_watch::QuietSpansText(watch.quiet)) +
        (watch.schedule_file ? "; schedule in " + *watch.schedule_file : "") + "; state in " +
        state.Where() + (publisher ? "; published in " + publisher->Where() : ""));
    if (!schedule_unfollowed.empty()) {
        log("schedule: " + schedule_unfollowed + ": it is read at the start only");
    }
    if (!notify_problem.empty()) {
        log("cannot tell systemd how the watch goes: " + notify_problem);
    }

    epd_watch::RefreshRules kept(rules, state, clock, log, *command.panel);
    if (publisher) {
        settings.report = [&](const epd_watch::WatchReport& report) {
            publisher->Report(report, kept, clock.Now().wall_ns, clock.MonotonicNs());
        };
    }
    CycleSettings cycle_settings;
    cycle_settings.panel = command.panel;
    cycle_settings.busy_timeout_ms = command.busy_timeout_ms;
    cycle_settings.program = kShowProgram;
    BoardPanel panel(cycle_settings);
    // Plain files only, each read to its size when opened: a pipe put in the file's place, or
    // a file that grows without end, never holds the watch up, and a stop cuts a long read
    // short.
    pic::InputRules inputs;
    inputs.streams = false;
    inputs.stop = [] { return HeldStopSignal() != 0; };
    const epd_watch::Loader load = [&request, &inputs] {
        try {
            ShowContent content = LoadShowContent(request, inputs);
            return epd_watch::Picture{*content.planes, content.summary};
        } catch (const pic::ReadingStopped&) {
            throw epd_watch::LoadStopped();
        } catch (const ShowContentError& error) {
            throw epd_watch::Unreadable(error.what());
        }
    };
    // A playlist's pictures are the panel's own, as the bridges and the page write them: each
    // read as it is, with none of the followed picture's options.
    const epd_watch::ItemLoader load_item = [&command, &inputs](const std::string& path) {
        ShowRequest item;
        item.png = path;
        item.panel = command.panel;
        try {
            ShowContent content = LoadShowContent(item, inputs);
            return epd_watch::Picture{*content.planes, content.summary};
        } catch (const pic::ReadingStopped&) {
            throw epd_watch::LoadStopped();
        } catch (const ShowContentError& error) {
            throw epd_watch::Unreadable(error.what());
        }
    };
    std::optional<epd_watch::PlaylistFile> playlist;
    std::optional<epd_watch::Scheduler> scheduler;
    if (watch.schedule_file || !watch.quiet.empty()) {
        epd_watch::ScheduleSettings scheduled;
        scheduled.file = watch.schedule_file.value_or("");
        scheduled.quiet = watch.quiet;
        scheduled.min_interval_ns = rules.min_interval_ns;
        scheduled.load_item = load_item;
        playlist.emplace(dir);
        scheduler.emplace(scheduled, clock, *playlist, log);
        settings.schedule = &*scheduler;
    }
    if (notify >= 0) {
        Notify(notify, "READY=1");
    }
    epd_watch::Watch(settings, kept, panel, clock, *wakeups, load, log);
    // A held SIGQUIT ends the program by itself at exit; SIGINT and SIGTERM with this status.
    return kExitShown;
}
