// One board library's panel for Python (epdkit._lgpio, epdkit._wiringpi, ... and epdkit._sim):
// the show programs' board set-up, panel cycle and release, linked as that library's show
// program is, with their lock on the panel and, given a state folder, the watch mode's rules
// on the board's one clock. What the board library and the driver print is kept from the
// program's standard output and error and goes into the exception that says what happened;
// the GIL is released while the panel works and while a show waits for the interval; Python's
// signal handlers run between the cycle's steps and during that wait, and what they raise
// (KeyboardInterrupt) is raised once the panel is asleep. The driver keeps its state in
// globals: one board, and one open panel, per module.
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "epd_picture.h"
#include "failure.h"
#include "output_capture.h"
#include "panel_cycle.h"
#include "panel_lock.h"
#include "schedule.h"
#include "show.h"
#include "watch.h"
#include "watch_clock.h"
#include "watch_rules.h"
#include "watch_state.h"

namespace py = pybind11;

namespace {

using epdkit_python::Failure;
using epdkit_python::OutputCapture;

bool Board_Open = false;
// Whether a set-up in a child process has shown that the board library's set-up returns.
bool Setup_Returns = false;
// The show programs' lock on the panel, held from before the set-up until the release.
std::optional<epd::PanelLock> Panel_Lock;

// The panel of that name, the default one for none; Python checks the name before.
const epd::Panel& PanelNamed(const std::string& name) {
    const epd::Panel* panel = name.empty() ? &epd::DefaultPanel() : epd::FindPanel(name);
    if (panel == nullptr) {
        throw std::invalid_argument("no panel is named " + name);
    }
    return *panel;
}

// "full", "fast" or "partial", one the panel has; Python checks the word before.
epd::RefreshMode RefreshNamed(const std::string& word, const epd::Panel& panel) {
    for (const epd::RefreshMode mode : epd::kRefreshModes) {
        if (word == epd::RefreshModeName(mode) && panel.Has(mode)) {
            return mode;
        }
    }
    throw std::invalid_argument("the " + std::string(panel.name) + " panel has no refresh '" +
                                word + "'");
}

// The rules of a panel with a state folder: the watch mode's, on the board's clock, with what
// they log kept for Python's logger.
struct Kept {
    explicit Kept(const std::string& dir) : folder(dir) {}
    epd_watch::StateFolder folder;
    epd_watch::SystemClock clock;
    std::vector<std::string> notes;
    std::optional<epd_watch::RefreshRules> rules;
    std::vector<epd_watch::QuietSpan> quiet;  // no refresh begins in them
};
std::unique_ptr<Kept> Keeper;

// How often a wait for the interval lets Python's signal handlers run: Ctrl-C is felt within it.
constexpr int64_t kSignalCheckNs = 50'000'000;

// The exception a signal handler raised while the panel was awake, held until it is asleep.
PyObject* Held_Type = nullptr;
PyObject* Held_Value = nullptr;
PyObject* Held_Traceback = nullptr;

std::string Joined(const OutputCapture::Text& text) {
    return text.out + text.err;
}

// Board libraries may end the process that sets them up: wiringPi does on a board it cannot
// identify, whatever WIRINGPI_CODES says, and the simulated board on a setting it does not
// understand. That must not end Python, so the first set-up of the process runs in a child
// first, with its output kept; if the child did not come back from it, neither would this
// process, and the failure is what the child said.
std::optional<Failure> SetupEndsTheProcess() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;  // no child to try it in: the set-up is tried here
    }
    std::fflush(nullptr);  // the child must not write what this process has buffered
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        EPD_GPIO_Init();
        _exit(0);  // came back: this process's duties at exit are not the child's
    }
    close(fds[1]);
    std::string said;
    char block[512];
    for (;;) {
        const ssize_t got = read(fds[0], block, sizeof block);
        if (got > 0) {
            said.append(block, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return std::nullopt;
    }
    const std::string how = WIFEXITED(status) ? "with status " + std::to_string(WEXITSTATUS(status))
                                              : "by signal " + std::to_string(WTERMSIG(status));
    return Failure(kExitBoard,
                   std::string("the board cannot be set up: ") + EPD_PYTHON_LIBRARY +
                       "'s set-up ends the program that makes it (a child process tried it "
                       "first and ended " +
                       how + "); nothing was sent",
                   said);
}

// Sets the board up: open, with what the set-up wrote, or released again and the failure
// thrown.
OutputCapture::Text OpenBoard() {
    std::optional<Failure> failure;
    OutputCapture::Text said;
    {
        py::gil_scoped_release unlocked;
        if (!Setup_Returns) {
            failure = SetupEndsTheProcess();
            Setup_Returns = !failure;
        }
        if (!failure) {
            OutputCapture capture;
            if (const std::optional<BoardFailure> board = SetUpBoard()) {
                failure = Failure(board->status, board->message);
            }
            said = capture.Finish();
        }
    }
    if (failure) {
        throw Failure(failure->status(), failure->what(), failure->output() + Joined(said));
    }
    Board_Open = true;
    return said;
}

void Close() {
    Keeper.reset();
    if (Board_Open) {
        py::gil_scoped_release unlocked;
        OutputCapture capture;
        ReleaseBoard();
        Board_Open = false;
    }
    Panel_Lock.reset();  // once the lines are released
}

// The package opens a board that no Panel holds open: one still open here was left so by a
// Panel that an exception (Ctrl-C) ended as it was made, and is released first. With `lock`,
// the panel's lock is taken first, as the show programs take it: a panel that another program
// holds is refused before its lines are touched.
py::tuple Open(bool lock) {
    Close();
    if (lock) {
        Panel_Lock.emplace();
        std::string message;
        if (Panel_Lock->Take(epd::PanelLockPath(), &message) != epd::PanelLock::Result::kTaken) {
            Panel_Lock.reset();
            throw Failure(kExitInUse, message + "; nothing was sent");
        }
    }
    try {
        const OutputCapture::Text said = OpenBoard();
        return py::make_tuple(epdkit_python::Decoded(said.out), epdkit_python::Decoded(said.err));
    } catch (...) {
        Panel_Lock.reset();
        throw;
    }
}

py::list TakeNotes() {
    py::list notes;
    if (Keeper) {
        for (const std::string& note : Keeper->notes) {
            notes.append(epdkit_python::Decoded(note));
        }
        Keeper->notes.clear();
    }
    return notes;
}

// Keeps the rules of the open panel in a state folder, as --watch keeps them, for the refresh
// asked for (a partial one from the picture kept there), with the quiet hours given; what
// loading the state found that is not a plain state, as lines for the log.
py::list Keep(const std::string& dir, const std::string& panel_name, const std::string& refresh,
              int64_t min_interval_ns, int64_t max_age_ns, uint32_t full_every,
              int64_t full_after_ns, const std::vector<std::string>& quiet_hours) {
    if (!Board_Open) {
        throw std::logic_error("the panel of this board is not open");
    }
    const epd::Panel& panel = PanelNamed(panel_name);
    epd_watch::Rules rules = epd_watch::PanelRulesOf(panel, RefreshNamed(refresh, panel));
    rules.min_interval_ns = min_interval_ns;
    rules.max_age_ns = max_age_ns;
    rules.full_every = full_every;
    rules.full_after_ns = full_after_ns;
    auto kept = std::make_unique<Kept>(dir);
    for (const std::string& text : quiet_hours) {
        std::string why;
        const std::optional<epd_watch::QuietSpan> span = epd_watch::ParseQuietSpan(text, &why);
        if (!span) {
            throw Failure(kExitUsage, "quiet_hours: " + why + ", not '" + text + "'");
        }
        kept->quiet.push_back(*span);
    }
    if (epd_watch::CoverTheDay(kept->quiet)) {
        throw Failure(kExitUsage, "quiet_hours " + epd_watch::QuietSpansText(kept->quiet) +
                                      " cover the whole day: the panel must be refreshed once a "
                                      "day");
    }
    if (std::string why; !kept->folder.Prepare(&why)) {
        throw Failure(kExitWatch, "cannot keep the panel's state: " + why);
    }
    std::vector<std::string>* notes = &kept->notes;
    kept->rules.emplace(
        rules, kept->folder, kept->clock,
        [notes](const std::string& line) { notes->push_back(line); }, panel);
    Keeper = std::move(kept);
    return TakeNotes();
}

// Asked between the cycle's steps, without the GIL: runs Python's signal handlers, and holds
// what they raise.
bool StopRequested() {
    py::gil_scoped_acquire locked;
    if (Held_Type != nullptr) {
        return true;
    }
    if (PyErr_CheckSignals() != 0) {
        PyErr_Fetch(&Held_Type, &Held_Value, &Held_Traceback);
        return true;
    }
    return false;
}

// A plane of the panel cycled, its PlaneBytes().
epd_picture::Plane PlaneOf(const py::bytes& bytes, const char* which, const epd::Panel& panel) {
    const std::string data = bytes;
    epd_picture::Plane plane(panel);
    if (data.size() != plane.size()) {
        throw std::invalid_argument(std::string("the ") + which + " plane is " +
                                    std::to_string(data.size()) + " bytes, not the " +
                                    std::to_string(plane.size()) + " of the " +
                                    std::string(panel.name) + " panel");
    }
    std::memcpy(plane.data(), data.data(), plane.size());
    return plane;
}

void RaiseHeld() {
    if (Held_Type != nullptr) {
        PyErr_Restore(Held_Type, Held_Value, Held_Traceback);
        Held_Type = Held_Value = Held_Traceback = nullptr;
        throw py::error_already_set();
    }
}

// Waits on the board's clock until deadline_ns, without the GIL; false if a signal handler
// raised meanwhile (held).
bool WaitUntil(epd_watch::Clock& clock, int64_t deadline_ns) {
    py::gil_scoped_release unlocked;
    for (int64_t now = clock.MonotonicNs(); now < deadline_ns; now = clock.MonotonicNs()) {
        clock.WaitReadable(-1, std::min(deadline_ns, now + kSignalCheckNs));
        if (StopRequested()) {
            return false;
        }
    }
    return true;
}

// How a cycle ended, for the record of the rules.
epd_watch::RefreshEnd RecordedEnd(const CycleResult& cycle) {
    switch (cycle.end) {
        case CycleEnd::kShown:
            return epd_watch::RefreshEnd::kShown;
        case CycleEnd::kStopped:
            return epd_watch::RefreshEnd::kNothing;
        case CycleEnd::kBusyTimedOut:
        case CycleEnd::kNoAnswer:
            break;
    }
    return cycle.sent ? epd_watch::RefreshEnd::kUnknown : epd_watch::RefreshEnd::kNothing;
}

// One panel cycle: the planes (None for white), then deep sleep, whatever happened. With the
// rules kept, planes the panel shows already are not sent (unless the maximum age has
// passed), a cycle within the interval after the last refresh, or of planes in the quiet
// hours, waits for its end, or with `wait` false is not made, and the refresh is the one the
// rules plan (a partial one only from the picture kept, and a full one now and then); without
// them it is the one asked for, full or fast. A dict: what the board library and the driver
// wrote ("out", "err"), whether the panel was refreshed ("refreshed") and how ("refresh":
// "full", "fast", "partial"), how long the cycle waited for the interval ("waited_ns") or, not
// made, would have had to ("too_soon_ns") and whether for the quiet hours ("quiet"), and what
// the rules logged ("notes").
py::dict Cycle(const py::object& bw, const py::object& red, std::uint32_t busy_timeout_ms,
               bool wait, const std::string& panel_name, const std::string& refresh) {
    if (!Board_Open) {
        throw std::logic_error("the panel of this board is not open");
    }
    // Nothing is held from a cycle that ended on the way (an exception of the library's own).
    Py_CLEAR(Held_Type);
    Py_CLEAR(Held_Value);
    Py_CLEAR(Held_Traceback);
    const epd::Panel& panel = PanelNamed(panel_name);  // the panel cycled
    epd_watch::RefreshPlan plan;
    plan.mode = RefreshNamed(refresh, panel);
    if (plan.mode == epd::RefreshMode::kPartial && !Keeper) {
        throw std::logic_error("a partial refresh starts from the picture kept in a state folder");
    }
    std::optional<epd_picture::PlanePair> planes;
    if (!bw.is_none()) {
        planes =
            epd_picture::PlanePair{PlaneOf(bw, "black/white", panel), PlaneOf(red, "red", panel)};
    }
    py::dict outcome;
    outcome["out"] = py::str("");
    outcome["err"] = py::str("");
    outcome["refreshed"] = false;
    outcome["refresh"] = py::none();
    outcome["waited_ns"] = 0;
    outcome["too_soon_ns"] = 0;
    outcome["quiet"] = false;
    uint64_t digest = 0;
    if (Keeper) {
        epd_watch::RefreshRules& rules = *Keeper->rules;
        digest = epd_watch::PlaneDigest(planes ? *planes : epd_watch::WhitePlanes(panel));
        const int64_t now = Keeper->clock.MonotonicNs();
        const std::optional<int64_t> due = rules.DueNs();
        if (!(due && *due <= now) && rules.Shows(digest)) {
            outcome["notes"] = TakeNotes();
            return outcome;
        }
        // The interval's end, then the end of the quiet hours it falls in, on the wall clock;
        // looked at again after each wait, as the wall clock may have been set meanwhile.
        for (int64_t at = now;;) {
            int64_t earliest = std::max(rules.EarliestNs(), at);
            const int64_t wall = Keeper->clock.Now().wall_ns + (earliest - at);
            // White is not held by them: a panel put away must be white.
            const int64_t quiet_end = planes ? epd_watch::QuietHoursEnd(Keeper->quiet, wall) : wall;
            const bool quiet = quiet_end > wall;
            earliest += quiet_end - wall;
            if (at >= earliest) {
                break;
            }
            if (!wait) {
                outcome["too_soon_ns"] = earliest - at;
                outcome["quiet"] = quiet;
                outcome["notes"] = TakeNotes();
                return outcome;
            }
            if (!WaitUntil(Keeper->clock, earliest)) {
                RaiseHeld();  // nothing was touched
            }
            at = Keeper->clock.MonotonicNs();
            outcome["waited_ns"] = at - now;
        }
        plan = rules.Plan();
        rules.Began(CycleLimitNs(busy_timeout_ms));
    }
    CycleResult cycle{CycleEnd::kShown, ""};
    OutputCapture::Text said;
    {
        py::gil_scoped_release unlocked;
        OutputCapture capture;
        CycleSettings settings;
        settings.busy_timeout_ms = busy_timeout_ms;
        settings.program = EPD_PYTHON_PROGRAM;
        settings.panel = &panel;
        settings.mode = plan.mode;
        settings.shown = plan.shown.empty() ? nullptr : plan.shown.data();
        cycle = PanelCycle(planes ? &*planes : nullptr, settings, StopRequested);
        said = capture.Finish();
        if (Keeper) {
            // What was sent, for a partial refresh to come.
            const std::vector<uint8_t> sent =
                epd_watch::PlaneBytes(planes ? *planes : epd_watch::WhitePlanes(panel));
            Keeper->rules->Ended(RecordedEnd(cycle), digest, plan.mode, &sent);
        }
    }
    RaiseHeld();
    if (PyErr_CheckSignals() != 0) {  // one that came during the refresh: the panel is asleep
        throw py::error_already_set();
    }
    switch (cycle.end) {
        case CycleEnd::kBusyTimedOut:
            throw Failure(kExitBusy, cycle.message, Joined(said));
        case CycleEnd::kNoAnswer:
            throw Failure(kExitNoAnswer, cycle.message, Joined(said));
        case CycleEnd::kShown:
        case CycleEnd::kStopped:
            break;
    }
    outcome["out"] = epdkit_python::Decoded(said.out);
    outcome["err"] = epdkit_python::Decoded(said.err);
    outcome["refreshed"] = cycle.end == CycleEnd::kShown;
    if (cycle.end == CycleEnd::kShown) {
        outcome["refresh"] = epd::RefreshModeName(plan.mode);
    }
    outcome["notes"] = TakeNotes();
    return outcome;
}

}  // namespace

PYBIND11_MODULE(EPD_PYTHON_MODULE, module) {
    epdkit_python::TranslateFailures();
    module.doc() = "The panel through " EPD_PYTHON_LIBRARY
                   " (private: use epdkit.Panel, which holds the package's lock around each "
                   "call)";
    module.attr("BOARD") = EPD_PYTHON_BOARD;
    module.attr("LIBRARY") = EPD_PYTHON_LIBRARY;
    module.attr("SIMULATED") = py::bool_(EPD_PYTHON_SIMULATED != 0);
    module.attr("PROGRAM") = EPD_PYTHON_PROGRAM;
    module.def("open", &Open, py::arg("lock"),
               "Takes the panel's lock (lock=True), sets up the board; (stdout, stderr) of the "
               "set-up.");
    module.def("keep", &Keep, py::arg("state_dir"), py::arg("panel"), py::arg("refresh"),
               py::arg("min_interval_ns"), py::arg("max_age_ns"), py::arg("full_every"),
               py::arg("full_after_ns"), py::arg("quiet_hours"),
               "Keeps the watch mode's rules in a state folder; what loading it logged.");
    module.def("cycle", &Cycle, py::arg("bw"), py::arg("red"), py::arg("busy_timeout_ms"),
               py::arg("wait"), py::arg("panel") = std::string(),
               py::arg("refresh") = std::string("full"),
               "One panel cycle with the planes (None: white), within the rules kept; a dict of "
               "how it went.");
    module.def("close", &Close, "Releases the board and the panel's lock.");
}
