// What the simulated board keeps of a run: in memory for tests (calls, bytes, violations,
// refreshes), and in the output folder for people (trace.txt, one PNG per refresh,
// summary.txt). Text is made only for a reader: the trace file, or a test in this process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim.h"

namespace epdsim::detail {

class Recorder {
  public:
    // Creates the output folder, removes the files of an earlier run and opens the trace.
    explicit Recorder(const Settings& settings);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Whether anyone reads the calls' texts: when not, callers need not make them.
    bool WantsCallText() const { return keep_calls_ || tracing(); }
    // Whether the trace is being written: what happens needs its trace line made.
    bool tracing() const { return trace_ != nullptr; }

    // A library call that began at t_ns has ended.
    void Call(uint64_t t_ns, const std::string& text);
    // A byte clocked out on SPI; `note` says what the panel made of it (traced only).
    void Byte(const WireByte& byte, const char* note);
    void Violation(uint64_t t_ns, const char* code, const std::string& text);
    bool HasViolation(const char* code) const { return violation_counts_.count(code) != 0; }
    // A refresh began, after `upload`: its picture goes to refresh-NN.png and panel.png.
    void Refresh(uint64_t t_ns, epd::RefreshMode mode, const Picture& picture,
                 const Upload& upload);
    // A line of the trace's head, before the first call: what the run starts from.
    void Note(const std::string& text);
    // Whether the output folder is there to write files into.
    bool output_ok() const { return output_ok_; }
    // How the program has waited so far for the last refresh to end.
    void RefreshWait(const BusyWait& wait);
    // The run has ended at now_ns: the trace's last lines, the summary, the files closed.
    void Finish(uint64_t now_ns);

    const std::vector<epdsim::Call>& calls() const { return calls_; }
    const std::vector<WireByte>& wire() const { return wire_; }
    const std::vector<epdsim::Violation>& violations() const { return violations_; }
    const std::vector<epdsim::Refresh>& refreshes() const { return refreshes_; }

  private:
    // What happened during the call now running; the trace shows it after the call's line.
    void Event(const std::string& line);
    void WriteHeldCall();
    void WriteEvents();
    void TraceLine(const std::string& line);
    void FlushTrace();
    void TraceLost();
    void CloseTrace();
    void OpenOutput();
    void RemoveStaleOutput() const;
    void WriteSummary(uint64_t now_ns);

    const Settings& settings_;
    const bool keep_calls_;
    bool output_ok_ = false;  // the output folder exists

    std::vector<epdsim::Call> calls_;
    std::vector<WireByte> wire_;
    std::vector<epdsim::Violation> violations_;  // kept for a test in the process
    std::vector<epdsim::Refresh> refreshes_;     // all for a test, else the first ones
    uint64_t violation_total_ = 0;
    uint64_t refresh_count_ = 0;
    epdsim::Refresh latest_{};  // the last refresh, once refreshes_ holds no more
    std::map<std::string, size_t> violation_counts_;

    // The trace tells each call on a line of its own, and after it what happened during the
    // call (bytes, violations, refreshes), which is known before the call ends. A run of
    // identical calls with nothing happening in them, a busy poll, is one line with its count:
    // so the last call's line is held until a different call, or an event, ends the run.
    std::FILE* trace_ = nullptr;  // open while the trace is written and whole so far
    std::string trace_path_;
    std::string last_call_;            // the text of the last call
    bool last_call_quiet_ = false;     // nothing happened during the last call
    size_t events_in_call_ = 0;        // what happened so far during the call now running
    std::string held_line_;            // the last call's trace line, not yet written
    uint32_t held_repeats_ = 0;        // how many calls it stands for
    std::vector<std::string> events_;  // trace lines of what happened during the call
    bool finished_ = false;
};

}  // namespace epdsim::detail
