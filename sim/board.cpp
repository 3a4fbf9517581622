// The virtual board: lines and pulls, the panel wired to them, virtual time, settings from
// the environment, and the recording (in memory for tests, as a trace file for people).
#include "board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "lgpio.h"
#include "output_file.h"
#include "panel.h"
#include "png_writer.h"

namespace epdsim {
namespace detail {
namespace {

constexpr uint64_t kCallNs = 1'000;             // what one library call costs
constexpr uint64_t kPollStepNs = 1'000'000;     // see ReadLine
constexpr uint32_t kPanelMaxBaud = 20'000'000;  // the controller's write clock limit
constexpr size_t kTraceViolationsPerCode = 20;  // the trace names the first ones of a kind

struct Line {
    LineMode mode = LineMode::Unclaimed;
    Pull pull = Pull::Default;
    int level = 0;
};

// At power-up BCM 0 to 8 have pull-ups, the others pull-downs.
int DefaultPullLevel(int bcm) {
    return bcm <= 8 ? 1 : 0;
}

class Board final : public PanelListener {
  public:
    explicit Board(const Settings& settings)
        : settings_(settings), panel_(*this, TimingOf(settings)) {
        for (int& owner : lgpio_.line_owner) {
            owner = -1;
        }
        for (int& chip : lgpio_.chip_of_handle) {
            chip = -1;
        }
        OpenOutput();
    }

    ~Board() { CloseTrace(); }

    static PanelModel::Timing TimingOf(const Settings& settings) {
        PanelModel::Timing timing;
        timing.refresh_ns = uint64_t{settings.refresh_ms} * 1'000'000;
        return timing;
    }

    // --- calls ----------------------------------------------------------------------------

    void BeginCall() {
        call_start_ = now_;
        Advance(kCallNs, false);
    }

    void EndCall(const std::string& text) {
        if (deferred_.empty() && !calls_.empty() && calls_since_event_ &&
            calls_.back().text == text) {
            ++calls_.back().repeat;
            ++pending_repeat_;
            return;
        }
        FlushPending();
        calls_.push_back(Call{call_start_, text, 1});
        calls_since_event_ = deferred_.empty();
        pending_ = FormatTime(call_start_) + "  " + text;
        pending_repeat_ = 1;
        if (!deferred_.empty()) {
            FlushPending();
            for (const std::string& line : deferred_) {
                TraceLine(line);
            }
            deferred_.clear();
        }
    }

    // --- time ------------------------------------------------------------------------------

    void Advance(uint64_t ns, bool wait_real) {
        now_ += ns;
        if (wait_real && settings_.realtime && ns > 0) {
            timespec pause{static_cast<time_t>(ns / 1'000'000'000),
                           static_cast<long>(ns % 1'000'000'000)};
            while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
            }
        }
    }

    uint64_t now() const { return now_; }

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

    // While BUSY reads high nothing changes between two reads but the clock, so each such
    // read stands for all the reads a polling loop makes in a millisecond (or until the
    // controller finishes, if sooner). A whole refresh then costs thousands of reads, not
    // millions, and a test of a run takes milliseconds.
    int Read(int bcm) {
        const int level = Level(bcm);
        if (bcm == kLineBusy && level) {
            PollStep();
        }
        return level;
    }

    // `line_high`: the read saw BUSY high, so the step ends early when the controller
    // becomes ready. A refused read learns nothing and always takes the whole step.
    void PollStep(bool line_high = true) {
        uint64_t step = kPollStepNs;
        if (line_high && settings_.panel_attached && settings_.busy_fault == BusyFault::None) {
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

    // The panel's reset input has a pull-up on the panel board: undriven, it is released.
    bool ResetLow() const {
        const Line& line = lines_[kLineReset];
        return line.mode == LineMode::Output && line.level == 0;
    }

    void PanelLinesChanged() {
        if (settings_.panel_attached) {
            panel_.SetResetLine(ResetLow(), now_);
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
            Violation(
                t, "chip-select",
                std::string(data ? "data" : "command") + " byte sent while chip select is high");
        } else {
            accepted = panel_.Byte(value, data, t, note);
        }
        wire_.push_back(WireByte{t, value, data, selected, accepted});
        char line[160];
        std::snprintf(line, sizeof line, "%s      spi 0x%02X dc=%d cs=%d  %s",
                      FormatTime(t).c_str(), value, data ? 1 : 0, selected ? 0 : 1, note.c_str());
        deferred_.emplace_back(line);
        if (baud > 0) {
            Advance(8'000'000'000ull / baud, false);
        }
        return 0x00;  // the controller is write-only here: nothing comes back on MISO
    }

    // --- recording -------------------------------------------------------------------------

    void OnViolation(uint64_t t_ns, const char* code, const std::string& text) override {
        Violation(t_ns, code, text);
    }

    void OnRefresh(uint64_t t_ns, const Picture& picture) override {
        const int number = static_cast<int>(refreshes_.size()) + 1;
        std::string path;
        if (output_ok_) {
            char name[32];
            std::snprintf(name, sizeof name, "refresh-%02d.png", number);
            path = settings_.out_dir + "/" + name;
            if (!WritePng(path, picture, settings_.png_scale)) {
                ReportLost(path, "the picture of refresh " + std::to_string(number) + " is lost");
                path.clear();
            }
            const std::string panel = settings_.out_dir + "/panel.png";
            if (!WritePng(panel, picture, settings_.png_scale)) {
                ReportLost(panel, "it does not show refresh " + std::to_string(number));
            }
        }
        refreshes_.push_back(Refresh{t_ns, picture, path});
        deferred_.push_back(FormatTime(t_ns) + "  == refresh " + std::to_string(number) +
                            (path.empty() ? "" : ": " + path));
        FlushTrace();
    }

    void Violation(uint64_t t_ns, const char* code, const std::string& text) {
        violations_.push_back(epdsim::Violation{t_ns, code, text});
        size_t& seen = violation_counts_[code];
        if (++seen <= kTraceViolationsPerCode) {
            deferred_.push_back(FormatTime(t_ns) + "  !! violation " + code + ": " + text);
        }
    }

    void ReportOnce(const char* code, const std::string& text) {
        if (violation_counts_.count(code) == 0) {
            Violation(now_, code, text);
        }
    }

    void Finish() {
        if (finished_) {
            return;
        }
        finished_ = true;
        if (settings_.panel_attached) {
            panel_.EndOfRun(now_);
        }
        FlushPending();
        for (const std::string& line : deferred_) {
            TraceLine(line);
        }
        deferred_.clear();
        WriteSummary();
        CloseTrace();
    }

    const Settings& settings() const { return settings_; }
    const std::vector<Call>& calls() const { return calls_; }
    const std::vector<WireByte>& wire() const { return wire_; }
    const std::vector<epdsim::Violation>& violations() const { return violations_; }
    const std::vector<Refresh>& refreshes() const { return refreshes_; }
    PanelView view() const { return panel_.View(now_); }
    LgpioState& lgpio() { return lgpio_; }
    WiringPiState& wiringpi() { return wiringpi_; }

  private:
    static std::string FormatTime(uint64_t ns) {
        char text[32];
        std::snprintf(text, sizeof text, "%11.6f", static_cast<double>(ns) / 1e9);
        return text;
    }

    // Standard error is the one place left to say that a file of the run is missing or
    // incomplete; the program's standard output and exit status stay its own.
    static void ReportLost(const std::string& path, const std::string& what) {
        std::fprintf(stderr, "epd-sim: cannot write %s: %s; %s\n", path.c_str(),
                     std::strerror(errno), what.c_str());
    }

    // The trace ends at its first failed write: cut short, it still tells the run up to
    // there, where lines missing from its middle would tell a different run.
    void TraceLine(const std::string& line) {
        if (trace_ &&
            (std::fputs(line.c_str(), trace_) == EOF || std::fputc('\n', trace_) == EOF)) {
            TraceLost();
        }
    }

    void FlushTrace() {
        if (trace_ && std::fflush(trace_) != 0) {
            TraceLost();
        }
    }

    void TraceLost() {
        const int error = errno;
        std::fclose(trace_);
        trace_ = nullptr;
        errno = error;
        ReportLost(trace_path_, "the trace is cut short");
    }

    void CloseTrace() {
        if (trace_) {
            std::FILE* file = trace_;
            trace_ = nullptr;
            if (std::fclose(file) != 0) {
                ReportLost(trace_path_, "the trace is cut short");
            }
        }
    }

    void FlushPending() {
        if (pending_.empty()) {
            return;
        }
        if (pending_repeat_ > 1) {
            pending_ += "  [x" + std::to_string(pending_repeat_) + "]";
        }
        TraceLine(pending_);
        pending_.clear();
        pending_repeat_ = 0;
    }

    void OpenOutput() {
        if (settings_.out_dir.empty()) {
            return;
        }
        if (!MakeDirectories(settings_.out_dir)) {
            std::fprintf(stderr,
                         "epd-sim: cannot create output folder %s: %s; no pictures, trace or "
                         "summary are written\n",
                         settings_.out_dir.c_str(), std::strerror(errno));
            return;
        }
        output_ok_ = true;
        RemoveStaleOutput();
        if (settings_.trace) {
            trace_path_ = settings_.out_dir + "/trace.txt";
            trace_ = std::fopen(trace_path_.c_str(), "w");
            if (!trace_) {
                ReportLost(trace_path_, "there is no trace");
                return;
            }
            TraceLine(
                "# Simulated board trace. Time in seconds of virtual time; library calls with\n"
                "# their arguments and results; 'spi' lines are bytes on the wire with the\n"
                "# data/command (dc) and chip select (cs) levels the panel saw.");
        }
    }

    static bool MakeDirectories(const std::string& path) {
        std::string partial;
        for (size_t i = 0; i <= path.size(); ++i) {
            if (i == path.size() || (path[i] == '/' && i > 0)) {
                partial = path.substr(0, i);
                if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) {
                    return false;
                }
            }
        }
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    // Pictures of an earlier, longer run must not pass for this run's. Only files of our
    // own naming are removed.
    void RemoveStaleOutput() {
        for (int number = 1; number <= 99; ++number) {
            char name[32];
            std::snprintf(name, sizeof name, "/refresh-%02d.png", number);
            unlink((settings_.out_dir + name).c_str());
        }
        for (const char* name : {"/panel.png", "/trace.txt", "/summary.txt"}) {
            unlink((settings_.out_dir + name).c_str());
        }
    }

    void WriteSummary() {
        std::vector<std::string> lines;
        lines.push_back("refreshes: " + std::to_string(refreshes_.size()));
        for (size_t i = 0; i < refreshes_.size(); ++i) {
            lines.push_back("  " + std::to_string(i + 1) + " at " + FormatTime(refreshes_[i].t_ns) +
                            " s" +
                            (refreshes_[i].png_path.empty() ? "" : ": " + refreshes_[i].png_path));
        }
        lines.push_back("violations: " + std::to_string(violations_.size()));
        for (const auto& [code, count] : violation_counts_) {
            lines.push_back("  " + code + ": " + std::to_string(count));
        }
        lines.push_back("virtual time: " + FormatTime(now_) + " s");
        for (const std::string& line : lines) {
            TraceLine("# " + line);
        }
        FlushTrace();
        if (!output_ok_) {
            return;
        }
        const std::string path = settings_.out_dir + "/summary.txt";
        const bool written = WriteWholeFile(path, [&lines](std::FILE* file) {
            for (const std::string& line : lines) {
                if (std::fprintf(file, "%s\n", line.c_str()) < 0) {
                    return false;
                }
            }
            return true;
        });
        if (!written) {
            ReportLost(path, trace_ ? "the summary is only at the end of the trace"
                                    : "the summary is lost");
        }
    }

    Settings settings_;
    PanelModel panel_;
    std::array<Line, kLineCount> lines_{};
    uint64_t now_ = 0;
    uint64_t call_start_ = 0;
    LgpioState lgpio_{};
    WiringPiState wiringpi_{};

    std::vector<Call> calls_;
    std::vector<WireByte> wire_;
    std::vector<epdsim::Violation> violations_;
    std::vector<Refresh> refreshes_;
    std::map<std::string, size_t> violation_counts_;
    bool calls_since_event_ = false;  // nothing but calls since the last call entry

    std::FILE* trace_ = nullptr;  // open while the trace is written and whole so far
    std::string trace_path_;
    bool output_ok_ = false;
    std::string pending_;  // the last call line, held back while it repeats
    uint32_t pending_repeat_ = 0;
    std::vector<std::string> deferred_;  // trace lines produced inside the current call
    bool finished_ = false;
};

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

Board& TheBoard() {
    if (!Instance()) {
        Reset(SettingsFromEnvironment());
    }
    return *Instance();
}

__attribute__((format(printf, 1, 0))) std::string Format(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

[[noreturn]] void BadSetting(const char* name, const char* value, const char* expected) {
    std::fprintf(stderr, "epd-sim: %s=%s is not understood; expected %s\n", name, value, expected);
    std::exit(2);
}

long NumberSetting(const char* name, long low, long high, long fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        return fallback;
    }
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    if (errno != 0 || *end != '\0' || number < low || number > high) {
        const std::string expected =
            "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        BadSetting(name, value, expected.c_str());
    }
    return number;
}

}  // namespace

void BeginCall() {
    TheBoard().BeginCall();
}

int EndCall(int result, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    TheBoard().EndCall(text + " = " + std::to_string(result));
    return result;
}

void EndVoidCall(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    TheBoard().EndCall(text);
}

std::string TraceBytes(const uint8_t* bytes, int count) {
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

void Sleep(uint64_t ns) {
    TheBoard().Advance(ns, true);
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
        TheBoard().PollStep(false);
    }
}
uint8_t TransferByte(uint8_t value, uint32_t baud, bool device_selects) {
    return TheBoard().Transfer(value, baud, device_selects);
}
void BusViolation(const char* code, const std::string& text) {
    TheBoard().ReportOnce(code, text);
}
LgpioState& Lgpio() {
    return TheBoard().lgpio();
}
WiringPiState& WiringPi() {
    return TheBoard().wiringpi();
}

}  // namespace detail

Settings SettingsFromEnvironment() {
    using detail::BadSetting;
    Settings settings;
    // An empty folder name is most likely a variable that was meant to be set: refused, so
    // that a run never ends without its pictures and nothing said.
    const char* out = std::getenv("EPD_SIM_OUT");
    if (out && !*out) {
        BadSetting("EPD_SIM_OUT", out, "a folder for the pictures and the trace (unset: sim-out)");
    }
    settings.out_dir = out ? out : "sim-out";

    if (const char* panel = std::getenv("EPD_SIM_PANEL"); panel && *panel) {
        if (std::strcmp(panel, "attached") == 0) {
            settings.panel_attached = true;
        } else if (std::strcmp(panel, "absent") == 0) {
            settings.panel_attached = false;
        } else {
            BadSetting("EPD_SIM_PANEL", panel, "attached or absent");
        }
    }
    if (const char* busy = std::getenv("EPD_SIM_BUSY"); busy && *busy) {
        if (std::strcmp(busy, "normal") == 0) {
            settings.busy_fault = BusyFault::None;
        } else if (std::strcmp(busy, "stuck-high") == 0) {
            settings.busy_fault = BusyFault::StuckHigh;
        } else if (std::strcmp(busy, "stuck-low") == 0) {
            settings.busy_fault = BusyFault::StuckLow;
        } else {
            BadSetting("EPD_SIM_BUSY", busy, "normal, stuck-high or stuck-low");
        }
    }
    const char* chips = std::getenv("EPD_SIM_CHIPS");
    settings.gpio_chips = NamedGpioChips(chips && *chips ? chips : "auto");
    if (settings.gpio_chips.empty()) {
        BadSetting("EPD_SIM_CHIPS", chips, kGpioChipLayouts);
    }
    if (const char* fail = std::getenv("EPD_SIM_FAIL"); fail && *fail) {
        std::string list = fail;
        size_t start = 0;
        while (start <= list.size()) {
            const size_t comma = std::min(list.find(',', start), list.size());
            const std::string item = list.substr(start, comma - start);
            if (item == "gpiochip0") {
                settings.gpiochip0_error = LG_CANNOT_OPEN_CHIP;
            } else if (item == "gpiochip4") {
                settings.gpiochip4_error = LG_CANNOT_OPEN_CHIP;
            } else if (item == "gpio-permission") {
                settings.gpiochip_error = LG_NO_PERMISSIONS;
            } else if (item == "spi") {
                settings.spi_open_error = LG_SPI_OPEN_FAILED;
            } else if (item == "wiringpi-setup") {
                settings.wiringpi_setup_fails = true;
            } else if (item == "wiringpi-spi") {
                settings.wiringpi_spi_fails = true;
            } else if (!item.empty()) {
                BadSetting("EPD_SIM_FAIL", fail,
                           "a comma-separated list of gpiochip0, gpiochip4, gpio-permission, spi, "
                           "wiringpi-setup, wiringpi-spi");
            }
            start = comma + 1;
        }
    }
    settings.refresh_ms =
        static_cast<uint32_t>(detail::NumberSetting("EPD_SIM_REFRESH_MS", 0, 600'000, 15'000));
    settings.realtime = detail::NumberSetting("EPD_SIM_REALTIME", 0, 1, 0) == 1;
    settings.trace = detail::NumberSetting("EPD_SIM_TRACE", 0, 1, 1) == 1;
    settings.png_scale = static_cast<int>(detail::NumberSetting("EPD_SIM_SCALE", 1, 8, 1));
    return settings;
}

void Reset(const Settings& settings) {
    // The board must outlive the exit hook: construct it before registering the hook, so
    // that at exit the hook runs first and the board is destroyed after it.
    std::unique_ptr<detail::Board>& board = detail::Instance();
    static const bool exit_hook = std::atexit(detail::FinishAtExit) == 0;
    (void)exit_hook;
    board = std::make_unique<detail::Board>(settings);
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
    return detail::TheBoard().calls();
}
const std::vector<WireByte>& Wire() {
    return detail::TheBoard().wire();
}
const std::vector<Violation>& Violations() {
    return detail::TheBoard().violations();
}
const std::vector<Refresh>& Refreshes() {
    return detail::TheBoard().refreshes();
}
PanelView Panel() {
    return detail::TheBoard().view();
}
int LineLevel(int bcm) {
    return bcm >= 0 && bcm < detail::kLineCount ? detail::TheBoard().Level(bcm) : 0;
}

}  // namespace epdsim
