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

#include "file_kind.h"

namespace epd {
namespace {

constexpr char kLockName[] = "epdkit-panel.lock";

// A process's name as the kernel keeps it, for a line of the journal: anything but printable
// ASCII (a terminal's control codes, which its owner may put there) as '?'.
std::string Printable(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c < 0x20 || c > 0x7E) {
            c = '?';
        }
    }
    return out;
}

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
        return "process " + std::to_string(pid) +
               (name.empty() ? "" : " (" + Printable(name) + ")");
    }
    return "";
}

std::string NotAPlainFile(const std::string& path, mode_t mode) {
    return "the panel's lock " + path + " is " + epd_picture::FileKind(mode) +
           ", not a plain file (remove it, or name another lock with EPDKIT_LOCK)";
}

// Opens the lock file for reading, making it if it is not there: anyone may then open it, and
// a lock needs no more. Never through a link, which someone else may have put in its place,
// and never waiting: what is not a plain file is refused unopened where its name shows it,
// and a pipe put there in between is opened without waiting for a writer, then refused by what
// the descriptor is, as *opened says. -1 with *message set when it cannot be opened.
int OpenLockFile(const std::string& path, struct stat* opened, std::string* message) {
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat named {};
        if (lstat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
            *message = NotAPlainFile(path, named.st_mode);
            return -1;
        }
        int fd = open(path.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                fchmod(fd, 0644);  // whatever the umask, other users may open it to lock it
            } else if (errno == EEXIST) {
                continue;  // made by another meanwhile: open it as it is
            }
        }
        if (fd < 0) {
            const int error = errno;
            // A link, a socket or the like put there since the look at its name.
            if ((error == ELOOP || error == ENXIO) && lstat(path.c_str(), &named) == 0) {
                *message = NotAPlainFile(path, named.st_mode);
            } else {
                *message = "cannot open the panel's lock " + path + ": " + std::strerror(error);
            }
            return -1;
        }
        if (fstat(fd, opened) != 0 || !S_ISREG(opened->st_mode)) {
            *message = NotAPlainFile(path, opened->st_mode);
            close(fd);
            return -1;
        }
        return fd;
    }
    *message = "cannot open the panel's lock " + path + ": it comes and goes";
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
    struct stat info {};
    const int fd = OpenLockFile(path, &info, message);
    if (fd < 0) {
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
