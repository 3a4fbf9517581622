// The virtual board: header lines and pulls, the panel wired to them, the SPI bus and the
// virtual clock. Its settings come from settings.cpp; what it records goes to the Recorder.
#include "board.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "cost_model.h"
#include "epd_clock.h"
#include "output_file.h"
#include "panel.h"
#include "panel_state.h"
#include "recorder.h"

namespace epdsim {
namespace detail {
namespace {

constexpr uint64_t kPollStepNs = 1'000'000;     // see Board::ReadBusy
constexpr uint32_t kPanelMaxBaud = 20'000'000;  // the controller's write clock limit
constexpr uint64_t kNsPerSecond = 1'000'000'000;

struct Line {
    LineMode mode = LineMode::Unclaimed;
    Pull pull = Pull::Default;
    int level = 0;
};

// At power-up BCM 0 to 8 have pull-ups, the others pull-downs.
int DefaultPullLevel(int bcm) {
    return bcm <= 8 ? 1 : 0;
}

timespec ToTimespec(uint64_t ns) {
    return timespec{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

// The machine's own monotonic clock, which the board's real-time waits are measured on.
uint64_t RealNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

// Sleeps `ns` of real time, whatever signals come meanwhile.
void SleepReal(uint64_t ns) {
    timespec pause = ToTimespec(ns);
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

// The panel this run starts from: with no output folder, or no panel, a fresh one.
LoadedPanel StartingPanel(const Settings& settings) {
    if (settings.out_dir.empty() || !settings.panel_attached) {
        return LoadedPanel{};
    }
    return LoadPanel(settings.out_dir, *settings.panel_model, settings.power);
}

class Board final : public PanelListener {
  public:
    Board(const Settings& settings, uint64_t run)
        : settings_(settings),
          recorder_(settings_),
          starting_(StartingPanel(settings_)),
          panel_(*this, *settings_.panel_model,
                 PanelModel::Timing::For(*settings_.panel_model, settings_.refresh_ms),
                 std::move(starting_.memory)),
          run_(run),
          real_start_(RealNs()) {
        const epd::Panel& panel = *settings_.panel_model;
        const ControllerLimits controller = LimitsOf(panel.controller);
        recorder_.Note(settings_.panel_attached
                           ? "Panel: " + std::string(panel.name) + ", " +
                                 std::to_string(panel.width) + " x " +
                                 std::to_string(panel.Gates()) + " on an " + controller.name +
                                 (starting_.account.empty() ? "" : "; " + starting_.account) + "."
                           : std::string("No panel on the header."));
    }

    // --- calls ----------------------------------------------------------------------------

    void BeginCall(uint64_t cost_ns) {
        CatchUp();
        call_start_ = now_;
        call_start_modelled_ = modelled_;
        ++calls_;
        follows_busy_high_ = read_busy_high_;
        read_busy_high_ = false;
        Advance(cost_ns, false);
    }

    uint64_t call_start() const { return call_start_; }

    // --- time ------------------------------------------------------------------------------

    // The clock moves on by `ns`. In real time a wait (`wait_real`) lasts until the machine's
    // clock has caught up with the board's, so that what the calls before it cost passes in
    // real time too.
    void Advance(uint64_t ns, bool wait_real) {
        now_ += ns;
        modelled_ += ns;
        if (wait_real && settings_.realtime) {
            const uint64_t real = Real();
            if (now_ > real) {
                SleepReal(now_ - real);
            }
        }
    }

    // The program sleeps: the clock moves on, and the wait for a refresh's end notes it.
    void Sleep(uint64_t ns) {
        NoteSleep();
        Advance(ns, true);
    }

    uint64_t now() {
        CatchUp();
        return now_;
    }

    // Waits in real time for `fd` to be readable, up to the virtual deadline at the board's
    // rate: a real wait of t moves the clock on by t x rate, to the deadline at most, and a
    // wait that reaches its deadline leaves the clock exactly there. A descriptor readable at
    // once costs no time: at a high rate even the system call's microseconds would be seconds.
    bool WaitReadable(int fd, uint64_t deadline_ns) {
        CatchUp();
        pollfd watched{fd, POLLIN, 0};
        const timespec now{0, 0};
        if (ppoll(&watched, 1, &now, nullptr) > 0) {
            NoteSleep();
            return true;
        }
        const uint64_t rate = settings_.time_rate;
        const uint64_t left = deadline_ns > now_ ? deadline_ns - now_ : 0;
        const uint64_t real_limit = left / rate + (left % rate != 0 ? 1 : 0);
        const uint64_t start = RealNs();
        bool readable = false;
        for (;;) {
            const uint64_t waited = RealNs() - start;
            const timespec timeout = ToTimespec(real_limit > waited ? real_limit - waited : 0);
            const int ready = ppoll(&watched, 1, &timeout, nullptr);
            if (ready > 0) {
                readable = true;
                break;
            }
            if (ready == 0) {
                break;
            }
            if (errno != EINTR) {
                const uint64_t spent = RealNs() - start;
                SleepReal(real_limit > spent ? real_limit - spent : 0);
                break;
            }
        }
        const uint64_t waited = RealNs() - start;
        if (!readable || waited >= real_limit) {
            now_ += left;
        } else {
            now_ += std::min(left, waited * rate);  // waited * rate <= left: no overflow
        }
        NoteSleep();
        return readable;
    }

    // --- lines -----------------------------------------------------------------------------

    void Configure(int bcm, LineMode mode, Pull pull, int level) {
        Line& line = lines_[static_cast<size_t>(bcm)];
        line.mode = mode;
        line.pull = pull;
        if (mode == LineMode::Output) {
            line.level = level ? 1 : 0;
        }
        PanelLinesChanged();
    }

    LineMode ModeOf(int bcm) const { return lines_[static_cast<size_t>(bcm)].mode; }

    void Write(int bcm, int level) {
        lines_[static_cast<size_t>(bcm)].level = level ? 1 : 0;
        PanelLinesChanged();
    }

    int Read(int bcm) { return bcm == kLineBusy ? ReadBusy() : Level(bcm); }

    // While BUSY reads high nothing changes between two reads but the clock, so a read that
    // comes straight after a read of BUSY high, with no other call between them, stands for
    // all the reads a polling loop makes in a millisecond (or until the controller finishes,
    // if sooner). A whole refresh then costs thousands of reads, not millions, and a test of a
    // run takes milliseconds. A program that sleeps between its reads makes no more reads than
    // it is charged for. In real time nothing is folded: each read is answered at the
    // machine's time, and a loop that reads again at once reads for the whole refresh.
    int ReadBusy() {
        if (settings_.realtime) {
            now_ = std::max(call_start_, Real());
        } else if (follows_busy_high_) {
            PollStep();
        }
        const int level = Level(kLineBusy);
        if (level) {
            read_busy_high_ = true;
            if (PanelDrivesBusy()) {
                panel_.BusySeen();
            }
        }
        NoteBusyRead(level == 0);
        return level;
    }

    // A read of BUSY that the library refused learns nothing and always takes the whole step.
    void RefusedBusyRead() {
        PollStep(false);
        NoteBusyRead(false);
    }

    // `line_high`: BUSY was seen high, so the step ends early when the controller becomes
    // ready.
    void PollStep(bool line_high = true) {
        uint64_t step = kPollStepNs;
        if (line_high && PanelDrivesBusy()) {
            const uint64_t until = panel_.BusyUntil(now_);
            if (until != UINT64_MAX && until - now_ < step) {
                step = until - now_;
            }
        }
        Advance(step, true);
    }

    int Level(int bcm) const {
        const Line& line = lines_[static_cast<size_t>(bcm)];
        if (line.mode == LineMode::Output) {
            return line.level;
        }
        if (bcm == kLineBusy) {
            if (settings_.busy_fault == BusyFault::StuckHigh) {
                return 1;
            }
            if (settings_.busy_fault == BusyFault::StuckLow) {
                return 0;
            }
            if (settings_.panel_attached) {
                return panel_.Busy(now_) ? 1 : 0;
            }
        }
        switch (line.pull) {
            case Pull::Up:
                return 1;
            case Pull::Down:
                return 0;
            default:
                return DefaultPullLevel(bcm);
        }
    }

    // --- SPI -------------------------------------------------------------------------------

    uint8_t Transfer(uint8_t value, uint32_t baud, bool device_selects) {
        const Line& cs = lines_[kLineChipSelect];
        // A chip-select line taken over as a GPIO output no longer follows the SPI device.
        const bool selected = cs.mode == LineMode::Output ? cs.level == 0 : device_selects;
        const bool data = Level(kLineDataCommand) != 0;
        const uint64_t t = now_;
        if (baud > kPanelMaxBaud) {
            ReportOnce("spi-clock", "SPI clock of " + std::to_string(baud) +
                                        " Hz is above the controller's 20 MHz write limit");
        }
        bool accepted = false;
        std::string note;
        if (!settings_.panel_attached) {
            note = "no panel";
        } else if (!selected) {
            note = "chip select high: the panel did not see it";
            recorder_.Violation(
                t, "chip-select",
                std::string(data ? "data" : "command") + " byte sent while chip select is high");
        } else {
            accepted = panel_.Byte(value, data, t, recorder_.tracing() ? &note : nullptr);
        }
        recorder_.Byte(WireByte{t, value, data, selected, accepted}, note.c_str());
        if (baud > 0) {
            Advance(kClocksPerByte * kNsPerSecond / baud, false);
        }
        if (accepted && panel_.WritingRam()) {
            NoteUploadByte(data);
        }
        return 0x00;  // the controller is write-only here: nothing comes back on MISO
    }

    // A misuse that is told once per run, however often it happens.
    void ReportOnce(const char* code, const std::string& text) {
        if (!recorder_.HasViolation(code)) {
            recorder_.Violation(now_, code, text);
        }
    }

    // --- the panel's reports ----------------------------------------------------------------

    void OnViolation(uint64_t t_ns, const char* code, const std::string& text) override {
        recorder_.Violation(t_ns, code, text);
    }

    // The upload before it goes with the refresh, and the wait for its end begins. Where the
    // glass or the RAM changed, the next run finds them so even if this one never ends.
    void OnRefresh(uint64_t t_ns, epd::RefreshMode mode, const Picture& picture) override {
        recorder_.Refresh(t_ns, mode, picture, upload_);
        KeepPanel(t_ns, true);
        upload_ = Upload{};
        wait_ = BusyWait{};
        sleeps_since_read_ = 0;
        waiting_ = true;
        refresh_end_ = panel_.BusyUntil(t_ns);
    }

    void Finish() {
        if (!finished_ && settings_.panel_attached) {
            panel_.EndOfRun(now_);
            KeepPanel(now_, false);
        }
        finished_ = true;
        recorder_.Finish(now_);
    }

    const Settings& settings() const { return settings_; }
    Recorder& recorder() { return recorder_; }
    PanelView view() const { return panel_.View(now_); }
    uint64_t run() const { return run_; }

  private:
    // In real time the board's clock does not fall behind the machine's: however long the
    // simulation of a call takes, what the call starts (a refresh, say) lasts its whole length
    // in real time.
    void CatchUp() {
        if (settings_.realtime) {
            now_ = std::max(now_, Real());
        }
    }

    // The machine's time since the board started.
    uint64_t Real() const { return RealNs() - real_start_; }

    // A RAM byte the panel took, a command or data, at the end of its clocking. The upload's
    // time is what its calls cost in the model, whatever the machine's clock did meanwhile.
    void NoteUploadByte(bool data) {
        if (upload_.transfers == 0) {
            upload_start_ = call_start_modelled_;
        }
        if (upload_call_ != calls_) {
            upload_call_ = calls_;
            ++upload_.transfers;
        }
        if (data) {
            ++upload_.bytes;
        }
        upload_.ns = modelled_ - upload_start_;
    }

    void NoteBusyRead(bool low) {
        if (!waiting_) {
            return;
        }
        ++wait_.reads;
        wait_.sleeps += sleeps_since_read_;
        sleeps_since_read_ = 0;
        if (low) {
            waiting_ = false;
            wait_.seen_low = true;
            wait_.seen_after_ns = now_ > refresh_end_ ? now_ - refresh_end_ : 0;
        }
        recorder_.RefreshWait(wait_);
    }

    // A sleep counts for the wait once a read of BUSY follows it.
    void NoteSleep() {
        if (waiting_ && wait_.reads > 0) {
            ++sleeps_since_read_;
        }
    }

    // The panel's state for the next run in the output folder; a loss is told once. During
    // the run only a change of what the glass shows or the RAM holds is written: a program that
    // refreshes the same picture all day does not write the file each time, and should it be
    // killed, the next run finds the picture and merely an earlier last refresh.
    void KeepPanel(uint64_t t_ns, bool if_changed) {
        if (!settings_.panel_attached || !recorder_.output_ok()) {
            return;
        }
        PanelMemory memory = panel_.Memory(t_ns);
        if (if_changed && kept_ && memory.glass == kept_->glass && memory.bw_ram == kept_->bw_ram &&
            memory.red_ram == kept_->red_ram && memory.partials_in_row == kept_->partials_in_row) {
            return;
        }
        if (SavePanel(settings_.out_dir, *settings_.panel_model, memory)) {
            kept_ = std::move(memory);
        } else {
            kept_.reset();
            if (!panel_lost_) {
                panel_lost_ = true;
                ReportLost(settings_.out_dir + "/" + kPanelStateFile,
                           "the next run in this folder starts from a fresh panel");
            }
        }
    }

    // Whether BUSY reads what the panel says (else its pull, or a fault).
    bool PanelDrivesBusy() const {
        return settings_.panel_attached && settings_.busy_fault == BusyFault::None;
    }

    // The panel's reset input has a pull-up on the panel board: undriven, it is released.
    bool ResetLow() const {
        const Line& line = lines_[kLineReset];
        return line.mode == LineMode::Output && line.level == 0;
    }

    void PanelLinesChanged() {
        if (ResetLow()) {
            waiting_ = false;  // a reset ends whatever the controller was doing
            upload_ = Upload{};
        }
        if (settings_.panel_attached) {
            panel_.SetResetLine(ResetLow(), now_);
        }
    }

    const Settings settings_;
    Recorder recorder_;
    LoadedPanel starting_;  // what the run started from; its memory moved into the panel
    PanelModel panel_;
    std::optional<PanelMemory> kept_;  // what the state file holds, once this run wrote it
    bool panel_lost_ = false;          // the panel's state could not be kept
    const uint64_t run_;
    std::array<Line, kLineCount> lines_{};
    uint64_t now_ = 0;
    uint64_t modelled_ = 0;  // what the calls and sleeps cost, without catching up in real time
    uint64_t call_start_ = 0;
    uint64_t call_start_modelled_ = 0;
    uint64_t calls_ = 0;              // library calls so far, for telling one call from the next
    bool read_busy_high_ = false;     // the call now running read BUSY high
    bool follows_busy_high_ = false;  // the call before it did
    const uint64_t real_start_;       // RealNs() when the board started
    Upload upload_;                   // the RAM writes since the last refresh
    uint64_t upload_start_ = 0;
    uint64_t upload_call_ = 0;  // the last call that carried a RAM byte
    BusyWait wait_;             // the wait for the last refresh's end
    uint32_t sleeps_since_read_ = 0;
    bool waiting_ = false;  // until a read of BUSY sees it low
    uint64_t refresh_end_ = 0;
    bool finished_ = false;
};

// The one board of the process, made on first use or by Reset, and finished at exit.
std::unique_ptr<Board>& Instance() {
    static std::unique_ptr<Board> board;
    return board;
}

void FinishAtExit() {
    if (Instance()) {
        Instance()->Finish();
        Instance().reset();
    }
}

// A Python program that an uncaught Ctrl-C ends ends itself by SIGINT once the interpreter is
// finalised, so the C library's duties at exit never run; the interpreter's own last duties
// (Py_AtExit) do. Where the board runs inside Python, its files are finished there as well;
// the board itself stays, for the exit that may still come.
void FinishInPython() {
    if (Instance()) {
        Instance()->Finish();
    }
}

void FinishWithPython() {
    using AtExit = int (*)(void (*)());
    if (const auto at_exit = reinterpret_cast<AtExit>(dlsym(RTLD_DEFAULT, "Py_AtExit"))) {
        at_exit(FinishInPython);
    }
}

Board& TheBoard() {
    if (!Instance()) {
        // A program's first call: it was built for the simulated board, which it says once,
        // as a program that runs without its panel must not pass for one that drives it.
        const Settings settings = SettingsFromEnvironment();
        std::fprintf(stderr,
                     "epd-sim: %s runs on the simulated board, not on a panel; what the panel "
                     "shows goes to %s/\n",
                     program_invocation_short_name, settings.out_dir.c_str());
        Reset(settings);
    }
    return *Instance();
}

__attribute__((format(printf, 1, 0))) std::string Format(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

}  // namespace

void BeginCall(uint64_t cost_ns) {
    TheBoard().BeginCall(cost_ns);
}

int EndCall(int result, const char* format, ...) {
    Board& board = TheBoard();
    std::string text;
    if (board.recorder().WantsCallText()) {
        va_list args;
        va_start(args, format);
        text = Format(format, args) + " = " + std::to_string(result);
        va_end(args);
    }
    board.recorder().Call(board.call_start(), text);
    return result;
}

void EndVoidCall(const char* format, ...) {
    Board& board = TheBoard();
    std::string text;
    if (board.recorder().WantsCallText()) {
        va_list args;
        va_start(args, format);
        text = Format(format, args);
        va_end(args);
    }
    board.recorder().Call(board.call_start(), text);
}

std::string TraceBytes(const uint8_t* bytes, int count) {
    if (!TheBoard().recorder().WantsCallText()) {
        return {};  // nobody reads it
    }
    if (!bytes) {
        return "NULL";
    }
    constexpr int kShown = 8;
    std::string text = "[";
    for (int i = 0; i < count && i < kShown; ++i) {
        char item[8];
        std::snprintf(item, sizeof item, "%s0x%02X", i ? ", " : "", bytes[i]);
        text += item;
    }
    if (count > kShown) {
        text += ", ... " + std::to_string(count) + " bytes";
    }
    return text + "]";
}

uint64_t BoardRun() {
    return TheBoard().run();
}
void Sleep(uint64_t ns) {
    TheBoard().Sleep(ns);
}
uint64_t Now() {
    return TheBoard().now();
}
void ConfigureLine(int bcm, LineMode mode, Pull pull, int level) {
    TheBoard().Configure(bcm, mode, pull, level);
}
LineMode ModeOf(int bcm) {
    return TheBoard().ModeOf(bcm);
}
void WriteLine(int bcm, int level) {
    TheBoard().Write(bcm, level);
}
int ReadLine(int bcm) {
    return TheBoard().Read(bcm);
}
void RefusedRead(int bcm) {
    if (bcm == kLineBusy) {
        TheBoard().RefusedBusyRead();
    }
}
uint8_t TransferByte(uint8_t value, uint32_t baud, bool device_selects) {
    return TheBoard().Transfer(value, baud, device_selects);
}
void BusViolation(const char* code, const std::string& text) {
    TheBoard().ReportOnce(code, text);
}

}  // namespace detail

void Reset(const Settings& settings) {
    // The board must outlive the exit hook: construct it before registering the hook, so
    // that at exit the hook runs first and the board is destroyed after it.
    static uint64_t runs = 0;
    std::unique_ptr<detail::Board>& board = detail::Instance();
    static const bool exit_hook = std::atexit(detail::FinishAtExit) == 0;
    static const bool python_hook = (detail::FinishWithPython(), true);
    (void)exit_hook;
    (void)python_hook;
    board.reset();
    board = std::make_unique<detail::Board>(settings, ++runs);
}

const Settings& CurrentSettings() {
    return detail::TheBoard().settings();
}
void Finish() {
    detail::TheBoard().Finish();
}
uint64_t NowNs() {
    return detail::TheBoard().now();
}
const std::vector<Call>& Calls() {
    return detail::TheBoard().recorder().calls();
}
const std::vector<WireByte>& Wire() {
    return detail::TheBoard().recorder().wire();
}
const std::vector<Violation>& Violations() {
    return detail::TheBoard().recorder().violations();
}
const std::vector<Refresh>& Refreshes() {
    return detail::TheBoard().recorder().refreshes();
}
PanelView Panel() {
    return detail::TheBoard().view();
}
int LineLevel(int bcm) {
    return bcm >= 0 && bcm < detail::kLineCount ? detail::TheBoard().Level(bcm) : 0;
}

}  // namespace epdsim

// The kit's clock (epd_clock.h) on the simulated board: the board's virtual clock. Reading it
// costs nothing and is not listed in the recording, as lgpio's and wiringPi's clock reads are
// not; sleeps and waits are calls of their own.
namespace epd {

uint64_t MonotonicNs() {
    return epdsim::detail::Now();
}

void SleepNs(uint64_t ns) {
    epdsim::detail::BeginCall(epdsim::detail::kClockCallNs);
    epdsim::detail::Sleep(ns);
    epdsim::detail::EndVoidCall("epd::SleepNs(%llu)", static_cast<unsigned long long>(ns));
}

bool WaitReadable(int fd, uint64_t deadline_ns) {
    epdsim::detail::BeginCall(epdsim::detail::kClockCallNs);
    const bool readable = epdsim::detail::TheBoard().WaitReadable(fd, deadline_ns);
    epdsim::detail::EndCall(readable ? 1 : 0, "epd::WaitReadable(%d, %.6f)", fd,
                            static_cast<double>(deadline_ns) / 1e9);
    return readable;
}

}  // namespace epd
