// The stopping signals through a self-pipe.
#include "stop_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <initializer_list>

namespace epd_bridge {
namespace {

volatile std::sig_atomic_t stop_requested = 0;
int write_end = -1;

void OnStop(int /*signal*/) {
    stop_requested = 1;
    const char byte = 1;
    // A full pipe already wakes the wait.
    [[maybe_unused]] const ssize_t written = write(write_end, &byte, 1);
}

}  // namespace

int StopPipe() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return -1;
    }
    write_end = ends[1];
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM}) {
        sigaction(signal, &action, nullptr);
    }
    // A broker or a server that goes away mid-write is an error to handle, not a reason to end.
    std::signal(SIGPIPE, SIG_IGN);
    return ends[0];
}

bool StopRequested() {
    return stop_requested != 0;
}

}  // namespace epd_bridge
