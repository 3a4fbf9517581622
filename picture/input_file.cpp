// Opening an input: by what the descriptor is, never waiting for a writer, and as root with
// the rights of whoever could have put the file where it was named.
#include "input_file.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace epd_picture {
namespace {

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kMaxLinks = 40;  // as the kernel follows them
// The overflow user and group, whose rights to a file are the world's.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr uid_t kRoot = 0;

std::string OpenError(const std::string& path, int code) {
    return "cannot open " + path + ": " + std::strerror(code);
}

// A descriptor closed with the object.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd = -1) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

// The rights a file is opened with for a program run as root, other than root's own.
struct Rights {
    uid_t uid = kNobody;
    gid_t gid = kNoGroup;
    std::vector<gid_t> groups;
    std::string who;  // for messages: "user alice", "the group staff"
};

// The rights of the user uid, with the groups the user database gives; a user it does not know
// gets the group of the file or folder that is theirs, and no other.
Rights UserRights(uid_t uid, gid_t own_gid) {
    Rights rights;
    rights.uid = uid;
    rights.gid = own_gid;
    rights.who = "user " + std::to_string(uid);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        rights.groups = {own_gid};
        return rights;
    }
    rights.who = std::string("user ") + entry.pw_name;
    rights.gid = entry.pw_gid;
    int count = 32;
    rights.groups.resize(static_cast<std::size_t>(count));
    while (getgrouplist(entry.pw_name, entry.pw_gid, rights.groups.data(), &count) < 0) {
        rights.groups.resize(static_cast<std::size_t>(count) * 2);
        count = static_cast<int>(rights.groups.size());
    }
    rights.groups.resize(static_cast<std::size_t>(count));
    return rights;
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return entry.gr_name;
    }
    return std::to_string(gid);
}

// The rights that every user has: the world's, as nobody's.
Rights AnyUser() {
    Rights world;
    world.who = "any user";
    return world;
}

bool IsSticky(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0;
}

// Who besides root can change what a folder holds: its owner, or, in a folder of root's that
// others may write in without the sticky bit, anyone of its group or anyone at all (whose
// rights are the world's: nobody's). None for a folder that only root can change.
std::optional<Rights> FolderChangers(const struct stat& folder) {
    if (folder.st_uid != kRoot) {
        return UserRights(folder.st_uid, folder.st_gid);
    }
    if (IsSticky(folder)) {
        return std::nullopt;  // each entry is its owner's: see EntryChangers
    }
    if ((folder.st_mode & S_IWOTH) != 0) {
        return AnyUser();
    }
    if ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != 0) {
        Rights members;
        members.gid = folder.st_gid;
        members.groups = {folder.st_gid};
        members.who = "the group " + GroupName(folder.st_gid);
        return members;
    }
    return std::nullopt;
}

// Who besides root can change an entry of a folder that only root changes: in a sticky folder,
// its owner, who may remove it and put another in its place.
std::optional<Rights> EntryChangers(const struct stat& folder, const struct stat& entry) {
    if (IsSticky(folder) && entry.st_uid != kRoot) {
        return UserRights(entry.st_uid, entry.st_gid);
    }
    return std::nullopt;
}

long SetGroups(const std::vector<gid_t>& groups) {
    // The system call itself: the C library's setgroups changes every thread of the process.
#ifdef SYS_setgroups32
    return syscall(SYS_setgroups32, groups.size(), groups.data());
#else
    return syscall(SYS_setgroups, groups.size(), groups.data());
#endif
}

// This thread's file system rights, those of `rights` for the object's life; root's (and its
// capabilities over files) come back at its end.
class ThreadRights {
  public:
    explicit ThreadRights(const Rights& rights) {
        const int count = getgroups(0, nullptr);
        saved_groups_.resize(static_cast<std::size_t>(std::max(count, 0)));
        if (count < 0 || getgroups(count, saved_groups_.data()) != count) {
            return;
        }
        saved_gid_ = static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
        if (SetGroups(rights.groups) != 0) {
            return;
        }
        changed_ = true;
        setfsgid(rights.gid);
        setfsuid(rights.uid);
        // Each call returns the id from before: asking to change to no id tells what it is.
        taken_ = static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == rights.gid &&
                 static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == rights.uid;
    }
    ~ThreadRights() {
        if (!changed_) {
            return;
        }
        setfsuid(kRoot);
        setfsgid(saved_gid_);
        if (SetGroups(saved_groups_) != 0 ||
            static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != kRoot) {
            std::abort();  // a root process can always take its own rights back
        }
    }
    ThreadRights(const ThreadRights&) = delete;
    ThreadRights& operator=(const ThreadRights&) = delete;

    bool taken() const { return taken_; }

  private:
    std::vector<gid_t> saved_groups_;
    gid_t saved_gid_ = 0;
    bool changed_ = false;
    bool taken_ = false;
};

std::deque<std::string> Components(const std::string& path) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start && path.compare(start, slash - start, ".") != 0) {
            parts.push_back(path.substr(start, slash - start));
        }
        start = slash + 1;
    }
    return parts;
}

std::string Joined(const std::deque<std::string>& parts) {
    std::string path;
    for (const std::string& part : parts) {
        path += (path.empty() ? "" : "/") + part;
    }
    return path.empty() ? "." : path;
}

bool OnProc(int folder) {
    struct statfs system {};
    return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Where a path leads from the folder at, and with whose rights the rest of it is opened.
struct Resolved {
    Fd at;
    std::string rest;
    std::optional<Rights> rights;  // none: root's own
};

// Follows the path as root for as long as only root can change what it names: every folder
// on the way owned by root and written by no one else (or sticky, with entries of root's), and
// every link in such a folder followed by hand. It stops at the first folder or entry that
// another can change, or at the last name; the kernel opens the rest.
bool Resolve(const std::string& path, Resolved* out, int* error) {
    out->at.Reset(open(!path.empty() && path[0] == '/' ? "/" : ".", kFolderFlags));
    struct stat folder {};
    if (out->at.get() < 0 || fstat(out->at.get(), &folder) != 0) {
        *error = errno;
        return false;
    }
    std::deque<std::string> parts = Components(path);
    int links = 0;
    while (!parts.empty()) {
        const std::string name = parts.front();
        if (name == "..") {
            // The parent of the folder held open, which its owner cannot change: a folder that
            // another user can move is one the walk did not come to.
            Fd up(openat(out->at.get(), "..", kFolderFlags));
            if (up.get() < 0 || fstat(up.get(), &folder) != 0) {
                *error = errno;
                return false;
            }
            out->at.Reset(up.Release());
            parts.pop_front();
            continue;
        }
        if ((out->rights = FolderChangers(folder))) {
            break;
        }
        struct stat entry {};
        if (fstatat(out->at.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            // Missing: the kernel says so. In a sticky folder that others may write in, any of
            // them may make it meanwhile, so the rest is theirs: anyone's.
            if (IsSticky(folder) && (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0) {
                out->rights = AnyUser();
            }
            break;
        }
        if ((out->rights = EntryChangers(folder, entry))) {
            break;
        }
        if (S_ISLNK(entry.st_mode) && OnProc(out->at.get())) {
            // A link of /proc's own (/dev/stdin leads to /proc/self/fd/0) names no path: the
            // kernel follows it, to a descriptor or a folder of a process of root's (another
            // user's process has a folder of that user's, which the walk stopped at). A folder
            // it leads to is looked at as any other.
            if (parts.size() == 1) {
                break;
            }
            Fd next(openat(out->at.get(), name.c_str(), kFolderFlags));
            if (next.get() < 0 || fstat(next.get(), &folder) != 0) {
                break;
            }
            out->at.Reset(next.Release());
            parts.pop_front();
            continue;
        }
        if (S_ISLNK(entry.st_mode)) {
            if (++links > kMaxLinks) {
                *error = ELOOP;
                return false;
            }
            std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(entry.st_size, 0)) +
                                     PATH_MAX);
            const ssize_t length =
                readlinkat(out->at.get(), name.c_str(), target.data(), target.size() - 1);
            if (length < 0) {
                *error = errno;
                return false;
            }
            parts.pop_front();
            const std::string link(target.data(), static_cast<std::size_t>(length));
            std::deque<std::string> inner = Components(link);
            parts.insert(parts.begin(), inner.begin(), inner.end());
            if (!link.empty() && link[0] == '/') {
                out->at.Reset(open("/", kFolderFlags));
                if (out->at.get() < 0 || fstat(out->at.get(), &folder) != 0) {
                    *error = errno;
                    return false;
                }
            }
            continue;
        }
        if (parts.size() == 1 || !S_ISDIR(entry.st_mode)) {
            break;  // the file itself, or a file where a folder should be: the kernel says so
        }
        Fd next(openat(out->at.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
        if (next.get() < 0 || fstat(next.get(), &folder) != 0) {
            break;
        }
        out->at.Reset(next.Release());
        parts.pop_front();
    }
    out->rest = Joined(parts);
    return true;
}

// What OpenResolved found when it opened nothing, beside an errno value.
constexpr int kRefusedByKind = -1;   // the file is of a kind the rules do not take
constexpr int kRightsNotTaken = -2;  // the thread could not take the rights the path calls for

// fstatat and openat of the rest, with the rights that the path calls for; -1 with *error set
// when it cannot be opened. A file that the rules do not take is refused before it is opened,
// so that no device is opened for nothing (the descriptor is checked all the same).
int OpenResolved(const Resolved& resolved, bool streams, struct stat* before, int* error) {
    std::optional<ThreadRights> theirs;
    if (resolved.rights) {
        theirs.emplace(*resolved.rights);
        if (!theirs->taken()) {
            *error = kRightsNotTaken;
            return -1;
        }
    }
    const char* rest = resolved.rest.c_str();
    if (!streams && fstatat(resolved.at.get(), rest, before, 0) == 0 && !S_ISREG(before->st_mode) &&
        !S_ISDIR(before->st_mode)) {
        *error = kRefusedByKind;
        return -1;
    }
    const int fd = openat(resolved.at.get(), rest, kOpenFlags);
    *error = errno;
    return fd;
}

// The user who owns the folder that the name is in, where that is neither root nor the user
// whose rights opened the file (a folder of a second user's inside the first one's): the file
// must be one that they could open too, and the very file that was opened. Who could not, or
// nothing.
std::optional<std::string> RefusedByTheFoldersOwner(const Resolved& resolved,
                                                    const struct stat& opened) {
    const std::size_t slash = resolved.rest.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;  // the name is in the folder whose owner's rights opened it
    }
    Fd folder;
    {
        const ThreadRights theirs(*resolved.rights);
        if (theirs.taken()) {
            folder.Reset(
                openat(resolved.at.get(), resolved.rest.substr(0, slash).c_str(), kFolderFlags));
        }
    }
    struct stat owned {};
    if (folder.get() < 0 || fstat(folder.get(), &owned) != 0) {
        return resolved.rights->who;
    }
    if (owned.st_uid == kRoot || owned.st_uid == resolved.rights->uid) {
        return std::nullopt;
    }
    const Rights owner = UserRights(owned.st_uid, owned.st_gid);
    const ThreadRights theirs(owner);
    Fd again(theirs.taken() ? openat(folder.get(), resolved.rest.c_str() + slash + 1, kOpenFlags)
                            : -1);
    struct stat same {};
    if (again.get() < 0 || fstat(again.get(), &same) != 0 || same.st_dev != opened.st_dev ||
        same.st_ino != opened.st_ino) {
        return owner.who;
    }
    return std::nullopt;
}

std::string NotTheirs(const std::string& path, const std::string& who, int error) {
    return "cannot open " + path + " as " + who + ": " + std::strerror(error) +
           " (run as root, a program opens a file only as the user who could have put it where "
           "it was named)";
}

bool IsRoot() {
    return geteuid() == kRoot;
}

// What the name is when it cannot be opened, if that says more than the error: a link to
// nothing, a loop of links, a socket.
std::string WhyNotOpened(const std::string& path, int code) {
    struct stat link {};
    if (code == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        return path + " is a link to nothing";
    }
    if (code == ELOOP) {
        return path + " is a loop of links (or more than 40 links in a row)";
    }
    if (code == ENXIO && stat(path.c_str(), &link) == 0 && S_ISSOCK(link.st_mode)) {
        return path + " is a socket, not a file";
    }
    return OpenError(path, code);
}

std::string Refused(const std::string& path, mode_t mode, bool streams) {
    if (S_ISDIR(mode)) {
        return "cannot read " + path + ": " + std::strerror(EISDIR);
    }
    return path + " is " + FileKind(mode) +
           (streams ? ", not a file, a pipe or a device" : ", not a plain file");
}

}  // namespace

InputFile::InputFile(const std::string& path, const InputRules& rules) : rules_(rules) {
    const auto takes = [&rules](mode_t mode) {
        return S_ISREG(mode) ||
               (rules.streams && (S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode)));
    };
    struct stat before {};
    int error = 0;
    Resolved resolved;
    const bool root = IsRoot();
    if (root) {
        if (!Resolve(path, &resolved, &error)) {
            throw Error(WhyNotOpened(path, error));
        }
        fd_ = OpenResolved(resolved, rules.streams, &before, &error);
        if (fd_ < 0 && error == kRefusedByKind) {
            throw Error(Refused(path, before.st_mode, rules.streams));
        }
        if (fd_ < 0 && error == kRightsNotTaken) {
            throw Error("cannot open " + path + " as " + resolved.rights->who +
                        ": this thread cannot take that user's rights");
        }
        if (fd_ < 0 && resolved.rights && (error == EACCES || error == EPERM)) {
            throw Error(NotTheirs(path, resolved.rights->who, error));
        }
    } else {
        // Not even opened where the name shows a kind the rules do not take.
        if (!rules.streams && stat(path.c_str(), &before) == 0 && !takes(before.st_mode) &&
            !S_ISDIR(before.st_mode)) {
            throw Error(Refused(path, before.st_mode, rules.streams));
        }
        fd_ = open(path.c_str(), kOpenFlags);
        error = errno;
    }
    if (fd_ < 0) {
        throw Error(WhyNotOpened(path, error));
    }
    const auto fail = [this](const std::string& message) {
        close(fd_);
        fd_ = -1;
        throw Error(message);
    };
    // What the descriptor is decides, whatever the name named a moment before.
    if (fstat(fd_, &status_) != 0) {
        fail(OpenError(path, errno));
    }
    if (!takes(status_.st_mode)) {
        fail(Refused(path, status_.st_mode, rules.streams));
    }
    if (root && resolved.rights) {
        if (const std::optional<std::string> who = RefusedByTheFoldersOwner(resolved, status_)) {
            fail(NotTheirs(path, *who, EACCES));
        }
    }
    // Reads wait for data again, as a stream's reader expects.
    const int flags = fcntl(fd_, F_GETFL);
    if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        fail(OpenError(path, errno));
    }
    if (!rules.streams) {
        left_ = status_.st_size;
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

ssize_t InputFile::Read(void* buffer, std::size_t count) {
    if (Stopped()) {
        errno = ECANCELED;
        return -1;
    }
    if (left_ >= 0) {
        count = static_cast<std::size_t>(std::min<off_t>(left_, static_cast<off_t>(count)));
    }
    if (count == 0) {
        return 0;
    }
    for (;;) {
        const ssize_t n = read(fd_, buffer, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n > 0 && left_ >= 0) {
            left_ -= n;
        }
        return n;
    }
}

}  // namespace epd_picture
