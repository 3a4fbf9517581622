// The panel's lock: flock on a lock file, and who holds it, from /proc/locks.
#include "panel_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace epd {
namespace {

constexpr char kLockName[] = "epdkit-panel.lock";

// "process 1234 (epd_show_lgpio)" for the process that holds a lock on the file, from the
// kernel's list of locks; empty where the list does not tell.
std::string Holder(const struct stat& file) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, advisory, access, place;
        long pid = 0;
        if (!(words >> number >> kind >> advisory >> access >> pid >> place) || kind != "FLOCK" ||
            pid <= 0) {
            continue;
        }
        unsigned int major_number = 0, minor_number = 0;
        unsigned long long inode = 0;
        if (std::sscanf(place.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3 ||
            major_number != major(file.st_dev) || minor_number != minor(file.st_dev) ||
            inode != file.st_ino) {
            continue;
        }
        std::string name;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, name);
        return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
    }
    return "";
}

// Opens the lock file for reading, making it if it is not there: anyone may then open it, and
// a lock needs no more. Not through a link, which someone else may have put in its place.
int OpenLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT) {
            return fd;
        }
        const int made =
            open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (made >= 0) {
            fchmod(made, 0644);  // whatever the umask, other users may open it to lock it
            return made;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

}  // namespace

std::string PanelLockPath() {
    if (const char* path = std::getenv("EPDKIT_LOCK"); path != nullptr && *path != '\0') {
        return path;
    }
    struct stat info {};
    if (stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode)) {
        return std::string("/run/lock/") + kLockName;
    }
    return std::string("/tmp/") + kLockName;
}

PanelLock::~PanelLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

PanelLock::Result PanelLock::Take(const std::string& path, std::string* message) {
    const int fd = OpenLockFile(path);
    if (fd < 0) {
        *message = "cannot open the panel's lock " + path + ": " + std::strerror(errno);
        return Result::kUnavailable;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        *message = "the panel's lock " + path + " is not a plain file";
        return Result::kUnavailable;
    }
    int locked = 0;
    while ((locked = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) {
            const std::string holder = Holder(info);
            *message = "the panel is in use: " + (holder.empty() ? "another program" : holder) +
                       " holds its lock, " + path;
            return Result::kInUse;
        }
        *message = "cannot lock the panel's lock " + path + ": " + std::strerror(error);
        return Result::kUnavailable;
    }
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
    return Result::kTaken;
}

}  // namespace epd
