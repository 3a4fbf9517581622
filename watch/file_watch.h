// Following files for the watch mode with inotify, on their folders rather than on the files:
// a file renamed into place, deleted and made again, or in a folder that was itself replaced
// is seen as surely as one written in place. A file counts as changed once it is closed after
// writing or renamed (or linked) into place, never while it is being written.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace epd_watch {

class FileWatch {
  public:
    // Follows each of the files. Throws std::runtime_error when inotify cannot be had, or when
    // neither a file's folder nor the folder that holds it exists (nothing could ever tell
    // when the file comes).
    explicit FileWatch(const std::vector<std::string>& files);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Readable when events are queued.
    int fd() const { return fd_; }

    // Reads every queued event; whether one of them may have changed a followed file: it was
    // closed after writing, renamed or linked into place, or its folder came back or was
    // replaced with the file in it, or the kernel's queue overflowed and events were lost.
    // `whole` (if given) says whether the changes were only the one followed file renamed into
    // place: then it is whole, and no other file is to be read with it.
    bool TakeChanges(bool* whole = nullptr);

  private:
    // A folder watched by path: for the followed files in it, or for the folders in it that
    // hold followed files, so that their coming, going and replacement are seen.
    struct Folder {
        std::string path;
        int wd = -1;                        // -1 while the path names no folder
        int error = 0;                      // why it could not be watched, when it could not
        std::vector<std::string> files;     // names of followed files in it
        std::vector<std::string> children;  // names of followed folders in it
        bool moved = false;                 // events say it may have come or gone: watch again
    };

    Folder& FolderAt(const std::string& path);
    bool Rewatch(Folder& folder);
    bool HasFile(const Folder& folder) const;
    bool Event(int wd, uint32_t mask, std::string_view name);

    int fd_ = -1;
    std::deque<Folder> folders_;
    std::size_t followed_ = 0;  // files followed
    bool renamed_ = false;      // of the changes being taken: a followed file renamed in...
    bool otherwise_ =
        false;  // ...or any other  // a deque: references to its folders stay good as it grows
};

}  // namespace epd_watch
