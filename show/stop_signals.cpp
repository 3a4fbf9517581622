// Holding the stopping signals during a panel cycle, and ending by the held one at exit.
#include "stop_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "show.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t Held_Signal = 0;
volatile std::sig_atomic_t Hangup = 0;
const char* Program = "";
// The stopping signals that were ignored when the program started (a job started in the
// background by a shell script has SIGINT and SIGQUIT ignored; nohup ignores SIGHUP): they stay
// ignored, as the shell's conventions expect, and a held signal makes none of them act.
bool Ignored[NSIG] = {};
// Set by WatchStopSignals before the handlers are installed.
int Wake_Fd = -1;
bool Watching = false;
// What NotifyOnStop says as a stop is held: a datagram made beforehand, as the handler may
// only send it.
volatile std::sig_atomic_t Notice_Fd = -1;
char Notice[256];
std::size_t Notice_Length = 0;

void Wake() {
    if (Wake_Fd >= 0) {
        const char byte = 0;
        const ssize_t written = write(Wake_Fd, &byte, 1);  // a full pipe is awake already
        static_cast<void>(written);
    }
}

// The handler for `signal`; while it runs, no stopping signal interrupts it.
void SetAction(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int stop : kStopSignals) {
        sigaddset(&action.sa_mask, stop);
    }
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

// Only async-signal-safe calls here (sigaction, write, send, strlen), and errno left as it was.
extern "C" void HoldSignal(int signal) {
    const int saved_errno = errno;
    if (Watching && signal == SIGHUP && Held_Signal == 0) {
        Hangup = 1;
        Wake();
        errno = saved_errno;
        return;
    }
    if (Held_Signal != 0) {
        return;
    }
    Held_Signal = signal;
    for (const int stop : kStopSignals) {
        if (!Ignored[stop]) {
            SetAction(stop, SIG_DFL);  // a second one, of any kind, stops at once
        }
    }
    constexpr char kNote[] =
        ": stopping once the panel is asleep (another signal stops at once, leaving it awake)\n";
    // A short write to stderr is of no consequence.
    ssize_t written = write(STDERR_FILENO, Program, std::strlen(Program));
    written = write(STDERR_FILENO, kNote, sizeof kNote - 1);
    static_cast<void>(written);
    if (Notice_Fd >= 0) {
        const ssize_t sent = send(Notice_Fd, Notice, Notice_Length, MSG_NOSIGNAL | MSG_DONTWAIT);
        static_cast<void>(sent);  // nothing better to do here: the stop goes on
    }
    Wake();
    errno = saved_errno;
}

// Nothing to do: the write that met the closed pipe fails with EPIPE, for its caller to judge.
// A handler rather than SIG_IGN, so that programs started later get the default back.
extern "C" void NoteBrokenPipe(int) {}

extern "C" void EndByHeldSignal() {
    const int signal = Held_Signal;
    if (signal == 0 || (Watching && (signal == SIGINT || signal == SIGTERM))) {
        return;
    }
    std::fflush(nullptr);  // exit flushes the streams only after this
    SetAction(signal, SIG_DFL);
    sigset_t pending;
    sigemptyset(&pending);
    sigaddset(&pending, signal);
    sigprocmask(SIG_UNBLOCK, &pending, nullptr);
    std::raise(signal);
    _exit(kExitSignalBase + signal);  // not reached: each stopping signal ends the process
}

bool StartedIgnored(int signal) {
    struct sigaction current {};
    return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

void HoldStopSignals(const char* program) {
    Program = program;
    for (const int stop : kStopSignals) {
        Ignored[stop] = Ignored[stop] || StartedIgnored(stop);
        if (!Ignored[stop]) {
            SetAction(stop, HoldSignal);
        }
    }
    // Ignored already, a write to a reader that has gone fails with EPIPE all the same.
    if (!StartedIgnored(SIGPIPE)) {
        SetAction(SIGPIPE, NoteBrokenPipe);
    }
}

int HeldStopSignal() {
    return Held_Signal;
}

void WatchStopSignals(int wake_fd) {
    Wake_Fd = wake_fd;
    Watching = true;
}

bool NotifyOnStop(int fd, const std::string& message) {
    if (message.size() > sizeof Notice) {
        return false;
    }
    Notice_Fd = -1;  // not sent half made
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(Notice, message.data(), message.size());
    Notice_Length = message.size();
    std::atomic_signal_fence(std::memory_order_seq_cst);
    Notice_Fd = fd;
    return true;
}

bool TakeHangup() {
    const bool hangup = Hangup != 0;
    Hangup = 0;
    return hangup;
}

void EndByHeldSignalAtExit() {
    std::atexit(EndByHeldSignal);
}
