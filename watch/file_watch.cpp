// Following files through inotify watches on their folders and on the folders above those.
#include "file_watch.h"

#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace epd_watch {
namespace {

// Everything that can bring a followed file, or a followed folder, into being or away. A folder
// that is watched for both (a file's folder that is also another file's folder's parent)
// carries the same mask, as inotify keeps one per folder.
constexpr uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr uint32_t kEntryComes = IN_CREATE | IN_MOVED_TO;
constexpr uint32_t kEntryComesOrGoes = kEntryComes | IN_DELETE | IN_MOVED_FROM;

bool Contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void AddName(std::vector<std::string>& names, const std::string& name) {
    if (!Contains(names, name)) {
        names.push_back(name);
    }
}

bool IsLink(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

FileWatch::FileWatch(const std::vector<std::string>& files) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        throw std::runtime_error(std::string("cannot follow files (inotify): ") +
                                 std::strerror(errno));
    }
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> followed;  // file, its folder
    for (const std::string& file : files) {
        // By the path as written, made absolute: a folder given through a link stays followed
        // through that link when the link is pointed elsewhere.
        const fs::path path = fs::absolute(file).lexically_normal();
        if (!path.has_filename()) {
            throw std::runtime_error("cannot follow " + file + ": it names a folder");
        }
        const std::string folder = path.parent_path().string();
        std::vector<std::string>& names = FolderAt(folder).files;
        const std::size_t before = names.size();
        AddName(names, path.filename().string());
        followed_ += names.size() - before;
        if (folder != "/") {
            const fs::path folder_path(folder);
            AddName(FolderAt(folder_path.parent_path().string()).children,
                    folder_path.filename().string());
        }
        followed.emplace_back(file, folder);
    }
    for (Folder& folder : folders_) {
        Rewatch(folder);
    }
    for (const auto& [file, folder] : followed) {
        const std::string parent = std::filesystem::path(folder).parent_path().string();
        const Folder& own = FolderAt(folder);
        if (own.wd < 0 && FolderAt(parent).wd < 0) {
            close(fd_);
            throw std::runtime_error("cannot follow " + file + ": neither its folder " + folder +
                                     " nor " + parent + " can be watched (" +
                                     std::strerror(own.error) + ")");
        }
    }
}

FileWatch::~FileWatch() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

FileWatch::Folder& FileWatch::FolderAt(const std::string& path) {
    for (Folder& folder : folders_) {
        if (folder.path == path) {
            return folder;
        }
    }
    folders_.push_back(Folder{path, -1, 0, {}, {}, false});
    return folders_.back();
}

// Watches the folder that the path names now; whether there is one. A watch on the folder it
// named before goes, unless another path still names that folder.
bool FileWatch::Rewatch(Folder& folder) {
    const int old = folder.wd;
    const int wd = inotify_add_watch(fd_, folder.path.c_str(), kMask);
    const int error = errno;
    folder.wd = wd >= 0 ? wd : -1;
    folder.error = wd >= 0 ? 0 : error;
    const bool shared = std::any_of(folders_.begin(), folders_.end(),
                                    [old](const Folder& other) { return other.wd == old; });
    if (old >= 0 && old != folder.wd && !shared) {
        inotify_rm_watch(fd_, old);  // fails harmlessly where the kernel has dropped it already
    }
    errno = error;
    return folder.wd >= 0;
}

bool FileWatch::HasFile(const Folder& folder) const {
    struct stat info {};
    return std::any_of(folder.files.begin(), folder.files.end(), [&](const std::string& name) {
        return lstat(Join(folder.path, name).c_str(), &info) == 0;
    });
}

// The events are read first and the folders they moved watched again after, each once: a
// storm of renames queues thousands of events on a folder, and what counts is what its path
// names once they are read. Only what was queued when the call began is read, as a storm
// queues events as fast as they can be read; the rest waits for the next call.
bool FileWatch::TakeChanges(bool* whole) {
    bool changed = false;
    renamed_ = false;
    otherwise_ = false;
    char buffer[8192];
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0) {
        queued = INT_MAX;  // read to the end
    }
    for (ssize_t left = queued; left > 0;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // EAGAIN: nothing more queued
        }
        left -= n;
        for (ssize_t at = 0; at < n;) {
            // Copied out rather than cast in place, which a processor that wants aligned
            // reads (and the compiler for it) would not take from a byte buffer.
            inotify_event event{};
            std::memcpy(&event, buffer + at, sizeof event);
            const char* const name_at = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                for (Folder& folder : folders_) {
                    folder.moved = true;
                }
                changed = true;
                otherwise_ = true;
                continue;
            }
            // The name is padded with NULs to its length.
            const std::string_view name(name_at, strnlen(name_at, event.len));
            changed = Event(event.wd, event.mask, name) || changed;
        }
    }
    for (Folder& folder : folders_) {
        if (folder.moved) {
            folder.moved = false;
            const bool came = Rewatch(folder) && HasFile(folder);
            otherwise_ = came || otherwise_;
            changed = came || changed;
        }
    }
    if (whole != nullptr) {
        *whole = changed && renamed_ && !otherwise_ && followed_ == 1;
    }
    return changed;
}

// What one event means: whether it changed a followed file, and how; a folder that it may
// have brought or taken away is marked to be watched again once the queue is read.
bool FileWatch::Event(int wd, uint32_t mask, std::string_view name) {
    bool changed = false;
    for (Folder& folder : folders_) {
        if (folder.wd != wd) {
            continue;
        }
        if ((mask & kFolderGone) != 0) {
            // Deleted, moved away or unmounted: whatever the path names now is followed, and
            // so are the followed folders in it.
            if ((mask & IN_IGNORED) != 0) {
                folder.wd = -1;
            }
            folder.moved = true;
            for (const std::string& child : folder.children) {
                FolderAt(Join(folder.path, child)).moved = true;
            }
            continue;
        }
        if (Contains(folder.files, name)) {
            // A file being written is not changed until it is closed; a link is whole at once.
            const bool renamed = (mask & IN_MOVED_TO) != 0;
            const bool file_changed =
                renamed || (mask & IN_CLOSE_WRITE) != 0 ||
                ((mask & IN_CREATE) != 0 && IsLink(Join(folder.path, std::string(name))));
            if (file_changed) {
                (renamed ? renamed_ : otherwise_) = true;
            }
            changed = file_changed || changed;
        }
        if (Contains(folder.children, name) && (mask & kEntryComesOrGoes) != 0) {
            FolderAt(Join(folder.path, std::string(name))).moved = true;
        }
    }
    return changed;
}

}  // namespace epd_watch
