// One owner of the panel at a time: an advisory lock (flock) on a lock file that every show
// program takes before it touches the board, a watcher for as long as it runs. It works for
// any users without root: the file lives in /run/lock, which anyone may write, and a lock
// needs only a file open for reading. Since anyone may put something else there too, taking
// it never waits: a pipe, a device, a socket, a folder or a link in its place is refused at
// once, saying what it is.
#pragma once

#include <string>

namespace epd {

// The panel's lock file: $EPDKIT_LOCK when set (two programs that drive the same panel must
// name the same file), else /run/lock/epdkit-panel.lock, or /tmp/epdkit-panel.lock on a
// system without /run/lock.
std::string PanelLockPath();

class PanelLock {
  public:
    PanelLock() = default;
    ~PanelLock();
    PanelLock(const PanelLock&) = delete;
    PanelLock& operator=(const PanelLock&) = delete;

    enum class Result {
        kTaken,        // this process owns the panel until it ends or the lock is dropped
        kInUse,        // another process holds the lock
        kUnavailable,  // the lock file cannot be made or opened, or is not a plain file
    };
    // Takes the lock without waiting, whatever the file is. For kInUse and kUnavailable,
    // `message` says what holds the panel (the process and its name, where the system tells)
    // or why the lock cannot be had ("... is a pipe, not a plain file").
    Result Take(const std::string& path, std::string* message);

  private:
    int fd_ = -1;
};

}  // namespace epd
