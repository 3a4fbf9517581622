// The simulated board's recording: the run in memory for tests, and trace.txt, the refresh
// PNGs and summary.txt in the output folder.
#include "recorder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "output_file.h"
#include "png_writer.h"

namespace epdsim::detail {
namespace {

// Sorts what the board reports into vectors for a test, a trace, and pictures with a summary.
// Bytes, violations and refreshes arrive before the Call they belong to, so Event counts them and
// buffers their lines until Call can put its own line first. Call also folds quiet repeats by
// holding back its latest line. Trace text goes out through TraceLine, and a failed write closes
// the trace while the rest of the recording carries on. Finish comes last: it empties both
// buffers, writes the summary and closes the trace.
constexpr size_t kTraceViolationsPerCode = 20;  // the trace names the first ones of a kind
constexpr int kMaxRefreshFiles = 99;            // refresh-01.png ... refresh-99.png

// Seconds with six decimals, right-aligned in 11 characters, as "%11.6f" prints ns / 1e9.
// Nearly every time is a whole number of microseconds; those are written from integers,
// exactly and far faster than a floating-point conversion.
std::string FormatTime(uint64_t ns) {
    constexpr uint64_t kNsPerUs = 1'000;
    constexpr uint64_t kUsPerS = 1'000'000;
    constexpr int kWidth = 11;
    constexpr int kDecimals = 6;
    char text[32];
    if (ns % kNsPerUs != 0) {
        std::snprintf(text, sizeof text, "%11.6f", static_cast<double>(ns) / 1e9);
        return text;
    }
    const uint64_t us = ns / kNsPerUs;
    // Filled from the back, since the digits come out lowest first. For 1,234,567,000 ns, us is
    // 1,234,567: the fraction gives 234567, then come the point and 1, and three spaces pad
    // "1.234567" to 11 characters.
    char digits[32];
    int end = sizeof digits;
    uint64_t fraction = us % kUsPerS;
    for (int i = 0; i < kDecimals; ++i) {
        digits[--end] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    digits[--end] = '.';
    uint64_t seconds = us / kUsPerS;
    // Runs at least once, so that a time under a second still gets its 0 before the point.
    do {
        digits[--end] = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds != 0);
    while (static_cast<int>(sizeof digits) - end < kWidth) {
        digits[--end] = ' ';
    }
    return std::string(digits + end, digits + sizeof digits);
}

std::string Milliseconds(uint64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f ms", static_cast<double>(ns) / 1e6);
    return text;
}

// Only a count of exactly 1 takes the singular; zero gives "0 bytes".
std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The summary's account of an upload: what a Pi would take for it.
std::string DescribeUpload(const Upload& upload) {
    if (upload.transfers == 0) {
        return "nothing written to RAM since the last reset or refresh";
    }
    return Counted(upload.bytes, "byte", "bytes") + " of RAM in " +
           Counted(upload.transfers, "SPI call", "SPI calls") + ", " + Milliseconds(upload.ns);
}

// The summary's account of how the program waited for a refresh to end.
std::string DescribeWait(const BusyWait& wait) {
    if (wait.reads == 0) {
        return "BUSY not read";
    }
    std::string text = Counted(wait.reads, "read", "reads") + " of BUSY";
    if (wait.sleeps > 0) {
        text += ", sleeping between them (" + Counted(wait.sleeps, "sleep", "sleeps") + ")";
    } else if (wait.reads > 1) {
        // Said only from two reads on, as a single read has none before it to follow.
        text += ", each straight after the last (no sleep between them)";
    }
    if (!wait.seen_low) {
        return text + "; the refresh's end was not seen";
    }
    return text + "; the end seen " + Milliseconds(wait.seen_after_ns) + " after it came";
}

// Creates each level in turn: "a/b/c" makes "a", "a/b" and "a/b/c". The i > 0 test keeps a leading
// slash from yielding an empty name.
bool MakeDirectories(const std::string& path) {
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
    // EEXIST above is also what mkdir gives for a plain file of that name, so the end result is
    // checked to be a folder.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

// Only a reference to the settings is kept, so they must outlive the recorder.
Recorder::Recorder(const Settings& settings) : settings_(settings), keep_calls_(settings.record) {
    OpenOutput();
}

// Without an earlier Finish this closes the trace only: a held call, its events and the summary
// are not written.
Recorder::~Recorder() {
    CloseTrace();
}

// --- the run ---------------------------------------------------------------------------------

void Recorder::Call(uint64_t t_ns, const std::string& text) {
    // A call folds into the last one only if the text is the same and neither had an event. Three
    // equal quiet polls become one entry with repeat 3, and one trace line ending in [x3], under
    // the first call's time.
    const bool repeat = events_in_call_ == 0 && last_call_quiet_ && text == last_call_;
    if (repeat) {
        if (keep_calls_) {
            ++calls_.back().repeat;
        }
        ++held_repeats_;
        return;
    }
    if (keep_calls_) {
        calls_.push_back(epdsim::Call{t_ns, text, 1});
    }
    last_call_ = text;
    last_call_quiet_ = events_in_call_ == 0;
    events_in_call_ = 0;
    if (tracing()) {
        // The previous call's line goes out before held_line_ is overwritten with this one.
        WriteHeldCall();
        held_line_ = FormatTime(t_ns) + "  " + text;
        held_repeats_ = 1;
        // A call with events cannot be repeated, so its line is written at once and its events
        // straight after it.
        if (!events_.empty()) {
            WriteHeldCall();
            WriteEvents();
        }
    }
}

void Recorder::Byte(const WireByte& byte, const char* note) {
    if (keep_calls_) {
        wire_.push_back(byte);
    }
    if (tracing()) {
        char line[160];
        std::snprintf(line, sizeof line, "%s      spi 0x%02X dc=%d cs=%d  %s",
                      FormatTime(byte.t_ns).c_str(), byte.value, byte.dc ? 1 : 0,
                      byte.selected ? 0 : 1, note);
        Event(line);
    } else {
        // Counted even with no trace: the count keeps calls that sent bytes from being folded
        // together in calls_.
        Event({});
    }
}

void Recorder::Violation(uint64_t t_ns, const char* code, const std::string& text) {
    ++violation_total_;
    if (keep_calls_) {
        violations_.push_back(epdsim::Violation{t_ns, code, text});
    }
    // The 20th violation of a code is still traced, the 21st is not. Past the limit no event is
    // counted either, so such a violation does not stop calls from folding; the totals for the
    // summary still rise.
    if (++violation_counts_[code] <= kTraceViolationsPerCode) {
        Event(tracing() ? FormatTime(t_ns) + "  !! violation " + code + ": " + text : "");
    }
}

// The first refreshes have files and summary entries of their own; after them a program that
// runs for days (a panel on the wall) keeps only the last, so that neither its memory nor its
// output folder grows with every refresh. A test in the process keeps them all.
void Recorder::Refresh(uint64_t t_ns, epd::RefreshMode mode, const Picture& picture,
                       const Upload& upload) {
    const uint64_t number = ++refresh_count_;
    const bool numbered = number <= kMaxRefreshFiles;
    std::string path;
    if (output_ok_) {
        if (numbered) {
            char name[32];
            std::snprintf(name, sizeof name, "refresh-%02d.png", static_cast<int>(number));
            path = settings_.out_dir + "/" + name;
            if (!WritePng(path, picture, settings_.png_scale)) {
                ReportLost(path, "the picture of refresh " + std::to_string(number) + " is lost");
                // An empty path keeps the trace and the summary from naming a picture that was not
                // written.
                path.clear();
            }
        }
        // Replaced at every refresh, also past the last numbered file, so it follows the newest
        // picture.
        const std::string panel = settings_.out_dir + "/panel.png";
        if (!WritePng(panel, picture, settings_.png_scale)) {
            ReportLost(panel, "it does not show refresh " + std::to_string(number));
        }
    }
    epdsim::Refresh record{t_ns, mode, picture, path, upload, BusyWait{}};
    // Without a test reading along, refreshes_ stops at 99 entries and latest_ is overwritten from
    // refresh 100 on. RefreshWait and WriteSummary tell the two cases apart by comparing
    // refresh_count_ with the size of refreshes_.
    if (keep_calls_ || numbered) {
        refreshes_.push_back(std::move(record));
    } else {
        latest_ = std::move(record);
    }
    Event(tracing() ? FormatTime(t_ns) + "  == refresh " + std::to_string(number) + ", " +
                          epd::RefreshModeName(mode) + (path.empty() ? "" : ": " + path)
                    : "");
    FlushTrace();  // someone may be watching the run as it goes
}

// Goes straight to the trace, past the held line: a note made after a call could appear above that
// call.
void Recorder::Note(const std::string& text) {
    TraceLine("# " + text);
}

void Recorder::RefreshWait(const BusyWait& wait) {
    // More refreshes than entries means that the newest one is in latest_. Each report replaces
    // the one before it.
    if (refresh_count_ > refreshes_.size()) {
        latest_.wait = wait;
    } else if (!refreshes_.empty()) {
        refreshes_.back().wait = wait;
    }
}

// Only the first call has an effect. The held call comes before any events still buffered, because
// those belong to a call that has not ended, and the trace must stay open until the summary is in
// it.
void Recorder::Finish(uint64_t now_ns) {
    if (finished_) {
        return;
    }
    finished_ = true;
    WriteHeldCall();
    WriteEvents();
    WriteSummary(now_ns);
    CloseTrace();
}

// --- the trace -------------------------------------------------------------------------------

void Recorder::Event(const std::string& line) {
    // Counted whether or not there is a trace, as Call decides on folding by this number.
    ++events_in_call_;
    if (tracing()) {
        events_.push_back(line);
    }
}

void Recorder::WriteHeldCall() {
    // An empty line means nothing is held, so calling this again writes nothing twice.
    if (held_line_.empty()) {
        return;
    }
    if (held_repeats_ > 1) {
        held_line_ += "  [x" + std::to_string(held_repeats_) + "]";
    }
    TraceLine(held_line_);
    held_line_.clear();
    held_repeats_ = 0;
}

void Recorder::WriteEvents() {
    for (const std::string& line : events_) {
        TraceLine(line);
    }
    events_.clear();
}

// The trace ends at its first failed write: cut short, it still tells the run up to there,
// where lines missing from its middle would tell a different run.
void Recorder::TraceLine(const std::string& line) {
    // Output is buffered, so a full disk may show only at a later line, at a flush or at the
    // close.
    if (trace_ && (std::fputs(line.c_str(), trace_) == EOF || std::fputc('\n', trace_) == EOF)) {
        TraceLost();
    }
}

void Recorder::FlushTrace() {
    if (trace_ && std::fflush(trace_) != 0) {
        TraceLost();
    }
}

void Recorder::TraceLost() {
    // fclose may change errno, so the value from the failed write is saved and put back before the
    // report.
    const int error = errno;
    std::fclose(trace_);
    // From here on tracing() is false: no more trace lines are made or buffered, and TraceLine
    // does nothing.
    trace_ = nullptr;
    errno = error;
    ReportLost(trace_path_, "the trace is cut short");
}

void Recorder::CloseTrace() {
    if (trace_) {
        std::FILE* file = trace_;
        trace_ = nullptr;
        // Closing writes out what is still buffered, so it can fail even when every earlier write
        // succeeded.
        if (std::fclose(file) != 0) {
            ReportLost(trace_path_, "the trace is cut short");
        }
    }
}

// --- the output folder -----------------------------------------------------------------------

void Recorder::OpenOutput() {
    // An empty folder name means no output at all: output_ok_ stays false and only the vectors are
    // filled.
    if (settings_.out_dir.empty()) {
        return;
    }
    if (!MakeDirectories(settings_.out_dir)) {
        std::fprintf(stderr,
                     "epd-sim: cannot create output folder %s: %s; no pictures, trace or summary "
                     "are written\n",
                     settings_.out_dir.c_str(), std::strerror(errno));
        return;
    }
    output_ok_ = true;
    // Must come before the trace is created, because it deletes trace.txt by name.
    RemoveStaleOutput();
    if (settings_.trace) {
        trace_path_ = settings_.out_dir + "/trace.txt";
        trace_ = CreateNewFile(trace_path_);
        if (!trace_) {
            ReportLost(trace_path_, "there is no trace");
            // Only the trace is given up here; output_ok_ is already set, so pictures and summary
            // are still written.
            return;
        }
        TraceLine(
            "# Simulated board trace. Time in seconds of virtual time; library calls with\n"
            "# their arguments and results; 'spi' lines are bytes on the wire with the\n"
            "# data/command (dc) and chip select (cs) levels the panel saw.");
    }
}

// Pictures of an earlier, longer run must not pass for this run's. Only files of our own
// naming are removed.
void Recorder::RemoveStaleOutput() const {
    for (int number = 1; number <= kMaxRefreshFiles; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "/refresh-%02d.png", number);
        unlink((settings_.out_dir + name).c_str());
    }
    for (const char* name : {"/panel.png", "/trace.txt", "/summary.txt"}) {
        unlink((settings_.out_dir + name).c_str());
    }
}

void Recorder::WriteSummary(uint64_t now_ns) {
    // The lines are gathered once and used twice: in the trace behind "# ", and plain in
    // summary.txt.
    std::vector<std::string> lines;
    lines.push_back("refreshes: " + std::to_string(refresh_count_));
    auto describe = [&lines](uint64_t number, const epdsim::Refresh& refresh) {
        lines.push_back("  " + std::to_string(number) + " at " + FormatTime(refresh.t_ns) + " s, " +
                        epd::RefreshModeName(refresh.mode) +
                        (refresh.png_path.empty() ? "" : ": " + refresh.png_path));
        lines.push_back("    upload: " + DescribeUpload(refresh.upload));
        lines.push_back("    wait: " + DescribeWait(refresh.wait));
    };
    const uint64_t listed = std::min<uint64_t>(refresh_count_, kMaxRefreshFiles);
    for (uint64_t i = 0; i < listed; ++i) {
        describe(i + 1, refreshes_[i]);
    }
    // With 150 refreshes, 1 to 99 are listed, then "... 50 more", then number 150. With 100
    // nothing lies between, so this line is left out.
    if (refresh_count_ > listed + 1) {
        lines.push_back("  ... " + std::to_string(refresh_count_ - listed - 1) + " more");
    }
    if (refresh_count_ > listed) {
        // When a test keeps every refresh the last one is in refreshes_; otherwise it is in
        // latest_.
        describe(refresh_count_, refresh_count_ == refreshes_.size() ? refreshes_.back() : latest_);
    }
    lines.push_back("violations: " + std::to_string(violation_total_));
    for (const auto& [code, count] : violation_counts_) {
        lines.push_back("  " + code + ": " + std::to_string(count));
    }
    lines.push_back("virtual time: " + FormatTime(now_ns) + " s");
    for (const std::string& line : lines) {
        TraceLine("# " + line);
    }
    // Flushed before summary.txt is tried, so that a trace that fails now has already cleared
    // trace_ when the message below is chosen by it.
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
        ReportLost(path,
                   trace_ ? "the summary is only at the end of the trace" : "the summary is lost");
    }
}

}  // namespace epdsim::detail
