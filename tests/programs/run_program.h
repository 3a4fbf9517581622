// Runs a built demo program as a child process on the simulated board and collects what it
// left: exit status, standard output and error, the trace and the pictures.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "built_paths.h"
#include "fake_cpuinfo.h"
#include "sim_support.h"

namespace epdtest {

using Env = std::vector<std::pair<std::string, std::string>>;  // variables for a program

// The line with which a program on the simulated board starts its standard error, once its
// first library call has started the board with EPD_SIM_OUT=folder.
inline std::string SimNotice(const std::string& program, const std::string& folder) {
    return "epd-sim: " + program.substr(program.rfind('/') + 1) +
           " runs on the simulated board, not on a panel; what the panel shows goes to " + folder +
           "/\n";
}

struct Run {
    int status = -1;  // exit status, or -1 if the program did not exit normally
    std::string out, err;
    std::string program;  // as started
    std::string folder;   // the simulated board's output folder
    std::string SimNotice() const { return epdtest::SimNotice(program, folder); }
    std::string File(const std::string& name) const {
        std::ifstream file(folder + "/" + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
};

class ProgramRunner {
  public:
    ProgramRunner() {
        char pattern[] = "/tmp/epd-program-XXXXXX";
        root_ = mkdtemp(pattern);
        if (!FakeCpuinfo::Active()) {
            pi4_.emplace(kPi4Cpuinfo);
        }
    }
    ~ProgramRunner() { std::filesystem::remove_all(root_); }
    ProgramRunner(const ProgramRunner&) = delete;
    ProgramRunner& operator=(const ProgramRunner&) = delete;

    // A program started and running: its pid and the read ends of its standard output and
    // error. `run` has its program and folder; the rest comes once it ends.
    struct Started {
        pid_t pid = -1;
        int out = -1, err = -1;
        Run run;
    };

    // Starts `program` with `args`, the simulated board's variables cleared and `env` added. The
    // program runs on a simulated Pi 4 whatever the machine, unless `env` or a FakeCpuinfo of
    // the test says otherwise.
    Started Spawn(const std::string& program, const std::vector<std::string>& args,
                  const Env& env) {
        Started started;
        Run& run = started.run;
        run.program = program;
        run.folder = root_ + "/run" + std::to_string(++runs_);
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) {
            ADD_FAILURE() << "cannot make the pipes for " << program;
            return started;
        }
        const pid_t child = fork();
        if (child == 0) {
            for (const char* name : kSimVariables) {
                unsetenv(name);
            }
            unsetenv("WIRINGPI_CODES");
            setenv("EPD_SIM_OUT", run.folder.c_str(), 1);
            // The panel's lock of this runner's programs alone: tests run side by side.
            setenv("EPDKIT_LOCK", LockPath().c_str(), 1);
            setenv("EPD_SIM_CHIPS", "pi4", 1);
            for (const auto& [name, value] : env) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            for (const int ignored : ignored_signals_) {
                signal(ignored, SIG_IGN);  // as a shell starts a job in the background
            }
            if (file_size_limit_ != RLIM_INFINITY) {
                // A write beyond the limit then fails with EFBIG instead of ending the process.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{file_size_limit_, file_size_limit_};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (const int fd : {out[0], out[1], err[0], err[1]}) {
                close(fd);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        if (child < 0) {
            ADD_FAILURE() << "cannot start " << program;
            close(out[0]);
            close(err[0]);
            return started;
        }
        started.pid = child;
        started.out = out[0];
        started.err = err[0];
        return started;
    }

    // Reads what a started program writes until it ends, and its exit status.
    static Run Finish(Started started) {
        Run& run = started.run;
        if (started.pid < 0) {
            return run;
        }
        Drain(started.out, run.out, started.err, run.err);
        int status = 0;
        waitpid(started.pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }

    // Runs `program` to its end, as Spawn starts it.
    Run Start(const std::string& program, const std::vector<std::string>& args, const Env& env) {
        return Finish(Spawn(program, args, env));
    }

    // The panel's lock file of this runner's programs (EPDKIT_LOCK).
    std::string LockPath() const { return root_ + "/panel.lock"; }

    // Later runs can write no file larger than `bytes`, as if the disk filled up there.
    void LimitFileSize(rlim_t bytes) { file_size_limit_ = bytes; }

    // Later runs start with these signals ignored, as a job that a shell script starts in the
    // background has SIGINT and SIGQUIT ignored.
    void IgnoreSignals(std::vector<int> signals) { ignored_signals_ = std::move(signals); }

  private:
    // Reads both pipes to their ends, so that neither can fill up and stall the program.
    static void Drain(int out_fd, std::string& out, int err_fd, std::string& err) {
        pollfd fds[] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        std::string* texts[] = {&out, &err};
        int open_fds = 2;
        while (open_fds > 0) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) {
                    continue;
                }
                char buffer[4096];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    texts[i]->append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
        for (const pollfd& entry : fds) {
            if (entry.fd >= 0) {
                close(entry.fd);
            }
        }
    }

    std::optional<FakeCpuinfo> pi4_;  // the processor information, unless the test fakes it
    std::string root_;
    int runs_ = 0;
    rlim_t file_size_limit_ = RLIM_INFINITY;
    std::vector<int> ignored_signals_;
};

// A byte on the wire as the trace tells it.
struct TracedByte {
    std::string value;  // two hex digits, e.g. "C7"
    bool data;          // D/C high
    bool unselected;    // chip select high: the panel did not see it
};

// Every byte on the wire of a run, in order, from its trace's "spi" lines.
inline std::vector<TracedByte> BytesFromTrace(const std::string& trace) {
    constexpr size_t kValueOffset = 12;  // from the "      spi 0x" to the value's digits
    std::vector<TracedByte> bytes;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t spi = line.find("      spi 0x");
        if (spi != std::string::npos) {
            bytes.push_back(TracedByte{line.substr(spi + kValueOffset, 2),
                                       line.find("dc=1", spi) != std::string::npos,
                                       line.find("cs=1", spi) != std::string::npos});
        }
    }
    return bytes;
}

// The bytes of a run from its trace, as "C12" / "DC7" tokens, split into panel cycles: a
// cycle starts with the software reset command of an init.
inline std::vector<std::vector<std::string>> CyclesFromTrace(const std::string& trace) {
    std::vector<std::vector<std::string>> cycles;
    for (const TracedByte& byte : BytesFromTrace(trace)) {
        if (!byte.data && byte.value == "12") {
            cycles.emplace_back();
        }
        if (!cycles.empty()) {
            cycles.back().push_back((byte.data ? "D" : "C") + byte.value);
        }
    }
    return cycles;
}

// The library calls of a run from its trace, as the in-process recording gives them
// ("lgGpiochipOpen(0) = 0"), a repeated call once.
inline std::vector<std::string> CallsFromTrace(const std::string& trace) {
    constexpr size_t kTimeWidth = 13;  // "%11.6f" and two spaces
    std::vector<std::string> calls;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() <= kTimeWidth || line[0] == '#' || line[kTimeWidth] == ' ' ||
            line.compare(kTimeWidth, 2, "==") == 0 || line.compare(kTimeWidth, 2, "!!") == 0) {
            continue;  // a comment, a byte on the wire, a refresh or a violation
        }
        std::string call = line.substr(kTimeWidth);
        const size_t repeat = call.rfind("  [x");
        if (repeat != std::string::npos) {
            call.erase(repeat);
        }
        calls.push_back(call);
    }
    return calls;
}

// The bytes of a run from its trace, one line per command: the command, how many data bytes
// followed it and a digest of them (64-bit FNV-1a), e.g. "C24 +5000 8c3f9e0a12b4d677", or
// the command alone. A byte the panel did not see selected is marked with a '!' after its
// command; data with no command before it counts as command "--".
inline std::string WireSummary(const std::string& trace) {
    constexpr uint64_t kFnvOffset = 14695981039346656037ull, kFnvPrime = 1099511628211ull;
    std::string summary, command;
    size_t count = 0;
    uint64_t digest = kFnvOffset;
    auto flush = [&] {
        if (count == 0) {
            summary += command.empty() ? "" : command + "\n";
            return;
        }
        char line[64];
        std::snprintf(line, sizeof line, "%s +%zu %016llx\n", command.c_str(), count,
                      static_cast<unsigned long long>(digest));
        summary += line;
    };
    for (const TracedByte& byte : BytesFromTrace(trace)) {
        if (!byte.data) {
            flush();
            command = "C" + byte.value + (byte.unselected ? "!" : "");
            count = 0;
            digest = kFnvOffset;
            continue;
        }
        if (command.empty()) {
            command = "--";  // data with no command before it
        }
        for (const uint8_t part : {static_cast<uint8_t>(std::stoul(byte.value, nullptr, 16)),
                                   uint8_t{byte.unselected}}) {
            digest = (digest ^ part) * kFnvPrime;
        }
        ++count;
    }
    flush();
    return summary;
}

// Whether two runs made the same calls and put the same bytes on the wire at the same
// virtual times: their traces are equal but for the names of their output folders.
inline bool SameRun(const Run& a, const Run& b) {
    auto strip = [](std::string trace, const std::string& folder) {
        for (size_t at = trace.find(folder); at != std::string::npos; at = trace.find(folder, at)) {
            trace.erase(at, folder.size());
        }
        return trace;
    };
    return strip(a.File("trace.txt"), a.folder) == strip(b.File("trace.txt"), b.folder);
}

// The value of a "name: value" line of the board's summary, or -1.
inline long SummaryCount(const std::string& summary, const std::string& name) {
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(name + ": ", 0) == 0) {
            return std::strtol(line.c_str() + name.size() + 2, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace epdtest
