// A program run for the length of a test, its standard error read as it comes: the watch's
// tests and the bridges' start watchers, bridges and brokers' clients this way, wait for their
// lines, signal them and read their simulated board's pictures.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace epdtest {

class Process {
  public:
    // `name` is the one its lines start with, if not its file's.
    Process(ProgramRunner& runner, const std::string& path, const std::vector<std::string>& args,
            const Env& env, const std::string& name = "")
        : name_(name.empty() ? std::filesystem::path(path).filename().string() : name),
          started_(runner.Spawn(path, args, env)) {}
    ~Process() {
        if (!finished_) {
            kill(started_.pid, SIGKILL);
            Finish();
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Reads standard error until `count` of the program's lines start with `start` (after its
    // name); false when it ended before. A program that hangs fails the test after
    // `patience_s` rather than hold up the suite.
    bool WaitFor(const std::string& start, std::size_t count = 1, int patience_s = 120) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(patience_s);
        while (Count(start) < count) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << name_ << ": waited " << patience_s << " s for " << count << " of '"
                              << start << "'; standard error ends:\n"
                              << err_.substr(err_.size() -
                                             std::min<std::size_t>(err_.size(), 3000));
                return false;
            }
            if (!ReadFor(50)) {
                return Count(start) >= count;
            }
        }
        return true;
    }
    // Reads until standard output holds `count` times `text`; false as WaitFor.
    bool WaitForOutput(const std::string& text, std::size_t count = 1, int patience_s = 20) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(patience_s);
        const auto counted = [&] {
            std::size_t n = 0;
            for (std::size_t at = out_.find(text); at != std::string::npos;
                 at = out_.find(text, at + 1)) {
                ++n;
            }
            return n;
        };
        while (counted() < count) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << name_ << ": waited " << patience_s << " s for '" << text
                              << "' on standard output:\n"
                              << out_ << err_;
                return false;
            }
            if (!ReadFor(50)) {
                return counted() >= count;
            }
        }
        return true;
    }
    // Reads what comes for `ms`.
    void Settle(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until && ReadFor(10)) {
        }
    }

    // How many of the program's lines start with `start`, counted as they come (a long run's
    // standard error is not read again from its start for each question).
    std::size_t Count(const std::string& start) const {
        const std::string prefix = "\n" + name_ + ": " + start;
        std::size_t& counted = counts_[start];
        std::size_t& from = counted_to_[start];
        for (std::size_t at = err_.find(prefix, from); at != std::string::npos;
             at = err_.find(prefix, at + 1)) {
            ++counted;
            from = at + 1;
        }
        return counted;
    }
    // The program's own lines of standard error that start with `start`, without its name.
    std::vector<std::string> Lines(const std::string& start = "") const {
        std::vector<std::string> lines;
        std::istringstream text(err_);
        const std::string prefix = name_ + ": " + start;
        for (std::string line; std::getline(text, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line.substr(name_.size() + 2));
            }
        }
        return lines;
    }
    const std::string& err() const { return err_; }
    const std::string& out() const { return out_; }

    void Signal(int signal) const { kill(started_.pid, signal); }
    // Stopped for as long as `act` runs, so that the program sees all that it does at once.
    template <typename Act>
    void WhileStopped(Act act) {
        kill(started_.pid, SIGSTOP);
        int status = 0;
        ASSERT_EQ(waitpid(started_.pid, &status, WUNTRACED), started_.pid);
        ASSERT_TRUE(WIFSTOPPED(status));
        act();
        kill(started_.pid, SIGCONT);
    }
    pid_t pid() const { return started_.pid; }
    // The simulated board's output folder.
    const std::string& folder() const { return started_.run.folder; }

    // Reads to the end and waits for the program.
    const Run& Finish() {
        if (!finished_) {
            finished_ = true;
            run_ = ProgramRunner::Finish(started_);
            run_.err = err_ += run_.err;
            run_.out = out_ += run_.out;
        }
        return run_;
    }

  private:
    // Reads what has come within `ms`; false once both streams have ended.
    bool ReadFor(int ms) {
        pollfd fds[] = {{started_.out, POLLIN, 0}, {started_.err, POLLIN, 0}};
        if (poll(fds, 2, ms) <= 0) {
            return true;
        }
        bool open = false;
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) {
                open = true;
                continue;
            }
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
                open = true;
            }
        }
        return open;
    }

    std::string name_;
    ProgramRunner::Started started_;
    std::string out_, err_ = "\n";  // a newline before the first line, as before every other
    mutable std::map<std::string, std::size_t> counts_, counted_to_;
    bool finished_ = false;
    Run run_;
};

// The refresh times of a run of the simulated board, in seconds of its virtual time, from its
// summary.
inline std::vector<double> RefreshTimes(const std::string& summary) {
    std::vector<double> times;
    std::istringstream lines(summary);
    for (std::string line; std::getline(lines, line);) {
        int number = 0;
        double at = 0;
        if (std::sscanf(line.c_str(), "  %d at %lf s", &number, &at) == 2) {
            times.push_back(at);
        }
    }
    return times;
}

}  // namespace epdtest
