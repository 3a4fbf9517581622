// Reading plane files with a size cap, and writing the outputs all or nothing.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "epd_picture.h"
#include "input_file.h"

namespace epd_picture {
namespace {

// A pair of planes as C++ source is about 62 kB; this leaves room for a header of a user's own.
constexpr std::size_t kMaxPlaneSource = 1024 * 1024;
constexpr std::size_t kReadStep = 64 * 1024;
constexpr mode_t kModeBits = 07777;    // permissions, set-id and sticky bits
constexpr mode_t kNewFileMode = 0666;  // before the umask, as for any new file
constexpr int kTempAttempts = 100;
constexpr std::size_t kTempSuffix = 6;  // random letters of a temporary file's name

std::string SystemError(const std::string& what, const std::string& path, int code = errno) {
    return what + " " + path + ": " + std::strerror(code);
}

// At most max_bytes of a file; *longer is set when it has more.
std::vector<std::uint8_t> ReadCapped(const std::string& path, std::size_t max_bytes,
                                     const InputRules& rules, bool* longer, off_t* size) {
    InputFile file(path, rules);
    *size = S_ISREG(file.status().st_mode) ? file.status().st_size : -1;
    std::vector<std::uint8_t> bytes;
    if (*size >= 0) {
        bytes.reserve(std::min(static_cast<std::size_t>(*size), max_bytes) + 1);
    }
    *longer = false;
    for (;;) {
        const std::size_t want = std::min(kReadStep, max_bytes + 1 - bytes.size());
        const std::size_t have = bytes.size();
        bytes.resize(have + want);
        const ssize_t n = file.Read(bytes.data() + have, want);
        if (n < 0 && errno == ECANCELED) {
            throw ReadingStopped(StoppedInputMessage(path));
        }
        if (n < 0) {
            throw Error(SystemError("cannot read", path));
        }
        bytes.resize(have + static_cast<std::size_t>(n));
        if (n == 0 || bytes.size() > max_bytes) {
            break;
        }
    }
    if (bytes.size() > max_bytes) {
        *longer = true;
        bytes.resize(max_bytes);
    }
    return bytes;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file by what the kernel knows it as, so that two spellings of one file are one: an
// existing file by its device and inode, a new name by its folder's and the name in it.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    std::string name;
    bool operator==(const FileId& other) const {
        return dev == other.dev && ino == other.ino && name == other.name;
    }
};

std::string RandomLetters(std::size_t count) {
    static std::mt19937 generator{std::random_device{}()};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string letters;
    for (std::size_t i = 0; i < count; ++i) {
        letters += kLetters[pick(generator)];
    }
    return letters;
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return kNewFileMode & ~mask;
}

void WriteAll(int fd, const std::vector<std::uint8_t>& bytes, const std::string& target) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw Error(SystemError("cannot write", target, n < 0 ? errno : ENOSPC));
        }
        done += static_cast<std::size_t>(n);
    }
}

// The signals that stop a program, and SIGXFSZ, which writing an output beyond the file size
// limit raises.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

}  // namespace

// Holds the stopping signals on the calling thread from the first temporary file to the end
// of the commit, so that none acts in between: one that comes before the commit has the
// temporary files removed and then acts, one during it acts once all are in place.
struct StagedFiles::SignalHold {
    sigset_t held{};
    sigset_t before{};  // the caller's own mask, put back at the end

    SignalHold() {
        sigemptyset(&held);
        for (const int signal : kStopSignals) {
            sigaddset(&held, signal);
        }
        pthread_sigmask(SIG_BLOCK, &held, &before);
    }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
    ~SignalHold() { pthread_sigmask(SIG_SETMASK, &before, nullptr); }

    // A held signal that waits to act: one that the caller neither blocks nor ignores itself;
    // 0 if there is none.
    int Waiting() const {
        sigset_t pending{};
        if (sigpending(&pending) != 0) {
            return 0;
        }
        for (const int signal : kStopSignals) {
            struct sigaction action {};
            if (sigismember(&pending, signal) == 1 && sigismember(&before, signal) == 0 &&
                sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
                return signal;
            }
        }
        return 0;
    }
};

// One output: where it goes and the temporary file that holds it until it is put in place.
struct StagedFiles::Entry {
    enum class State {
        kStaged,     // the new content is at temp
        kExchanged,  // put in place; the old content is at temp
        kPlaced,     // put in place under a name that was new
        kReplaced,   // put in place; the old content is gone (no exchange on this file system)
    };
    std::string target;  // as the caller named it, for messages
    int folder = -1;     // the folder it goes into, open
    std::string name;    // its name in that folder
    std::string temp;    // the temporary file's name in that folder, empty if there is none
    bool exists = false;
    struct stat old {};  // of the file it replaces
    FileId id;
    State state = State::kStaged;
};

StagedFiles::StagedFiles(const std::vector<OutputFile>& files,
                         const std::vector<std::string>& inputs)
    : hold_(std::make_unique<SignalHold>()) {
    try {
        Stage(files, inputs);
    } catch (...) {
        Discard();
        hold_.reset();  // a signal that waited acts now
        throw;
    }
}

void StagedFiles::StopIfSignalled() {
    if (const int signal = hold_->Waiting()) {
        throw Error(std::string("stopped by a signal (") + strsignal(signal) +
                    ") before the outputs were put in place; no output was changed");
    }
}

void StagedFiles::Stage(const std::vector<OutputFile>& files,
                        const std::vector<std::string>& inputs) {
    std::vector<std::pair<FileId, std::string>> inputs_by_id;
    for (const std::string& input : inputs) {
        struct stat st {};
        if (stat(input.c_str(), &st) == 0) {
            inputs_by_id.push_back({FileId{st.st_dev, st.st_ino, ""}, input});
        }
    }

    // Every output is checked before any is written.
    for (const OutputFile& file : files) {
        entries_.emplace_back();
        Entry& entry = entries_.back();
        entry.target = file.path;
        if (file.path.empty()) {
            throw Error("an output needs a file name");
        }
        std::string path = file.path;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                // A link: the file it names is replaced, and the link stays.
                if (stat(path.c_str(), &st) != 0) {
                    throw Error(file.path + " is a link to nothing; name the file itself");
                }
                char real[PATH_MAX];
                if (S_ISREG(st.st_mode) && realpath(path.c_str(), real) == nullptr) {
                    throw Error(SystemError("cannot follow", file.path));
                }
                path = real;
            }
            if (!S_ISREG(st.st_mode)) {
                throw Error(file.path + " is " + FileKind(st.st_mode) +
                            "; an output is a regular file or a new name");
            }
            entry.exists = true;
            entry.old = st;
        } else if (errno != ENOENT) {
            throw Error(SystemError("cannot write", file.path));
        }
        entry.name = BaseOf(path);
        if (entry.name.empty() || entry.name == "." || entry.name == "..") {
            throw Error(file.path + " names a folder; an output is a regular file or a new name");
        }
        entry.folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat folder {};
        if (entry.folder < 0 || fstat(entry.folder, &folder) != 0) {
            throw Error(SystemError("cannot create a file next to", file.path));
        }
        entry.id = entry.exists ? FileId{entry.old.st_dev, entry.old.st_ino, ""}
                                : FileId{folder.st_dev, folder.st_ino, entry.name};
        for (const auto& [id, input] : inputs_by_id) {
            if (id == entry.id) {
                throw Error(file.path + " is the input " + input + "; write the output elsewhere");
            }
        }
        for (std::size_t i = 0; i + 1 < entries_.size(); ++i) {
            if (entries_[i].id == entry.id) {
                throw Error("two outputs go to one file: " + entries_[i].target + " and " +
                            file.path);
            }
        }
    }

    const mode_t fresh_mode = NewFileMode();
    for (std::size_t i = 0; i < files.size(); ++i) {
        Entry& entry = entries_[i];
        // A hidden name beside the output, short enough for any file system.
        const std::string stem = "." + entry.name.substr(0, NAME_MAX - 2 - kTempSuffix - 1) + ".";
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
            const std::string temp = stem + RandomLetters(kTempSuffix);
            fd = openat(entry.folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                entry.temp = temp;
            } else if (errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            throw Error(SystemError("cannot create a file next to", entry.target));
        }
        try {
            WriteAll(fd, files[i].bytes, entry.target);
            if (entry.exists) {
                // Keep the owner where allowed (as root), then the mode, which a change of
                // owner may have cleared set-id bits of.
                if (fchown(fd, entry.old.st_uid, entry.old.st_gid) != 0) {
                    // Not allowed: the new file stays the caller's own.
                }
            }
            const mode_t mode = entry.exists ? (entry.old.st_mode & kModeBits) : fresh_mode;
            if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
                throw Error(SystemError("cannot write", entry.target));
            }
        } catch (...) {
            close(fd);
            throw;
        }
        if (close(fd) != 0) {
            throw Error(SystemError("cannot write", entry.target));
        }
        StopIfSignalled();
    }
}

StagedFiles::StagedFiles(StagedFiles&& other) noexcept
    : entries_(std::move(other.entries_)), hold_(std::move(other.hold_)) {
    other.entries_.clear();
}

StagedFiles::~StagedFiles() {
    Discard();
    hold_.reset();
}

void StagedFiles::Discard() noexcept {
    for (Entry& entry : entries_) {
        if (!entry.temp.empty() && entry.state != Entry::State::kPlaced &&
            entry.state != Entry::State::kReplaced) {
            unlinkat(entry.folder, entry.temp.c_str(), 0);
        }
        if (entry.folder >= 0) {
            close(entry.folder);
        }
    }
    entries_.clear();
}

void StagedFiles::Commit() {
    if (hold_ == nullptr) {
        throw Error("the outputs were put in place already");
    }
    try {
        StopIfSignalled();
        PutInPlace();
    } catch (...) {
        Discard();
        hold_.reset();
        throw;
    }
    hold_.reset();
}

void StagedFiles::PutInPlace() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        const char* temp = entry.temp.c_str();
        const char* name = entry.name.c_str();
        // Exchange with the old file, so that it can be put back; take a new name only if it
        // is still new. Where the file system cannot do either, rename plainly.
        int done = renameat2(entry.folder, temp, entry.folder, name,
                             entry.exists ? RENAME_EXCHANGE : RENAME_NOREPLACE);
        bool plain = false;
        if (done != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            done = renameat(entry.folder, temp, entry.folder, name);
            plain = true;
        }
        if (done == 0) {
            entry.state = !entry.exists ? Entry::State::kPlaced
                          : plain       ? Entry::State::kReplaced
                                        : Entry::State::kExchanged;
            continue;
        }

        const int code = errno;
        std::string lost;
        for (std::size_t j = i; j-- > 0;) {
            Entry& back = entries_[j];
            bool restored = false;
            if (back.state == Entry::State::kExchanged) {
                restored = renameat2(back.folder, back.temp.c_str(), back.folder, back.name.c_str(),
                                     RENAME_EXCHANGE) == 0;
            } else if (back.state == Entry::State::kPlaced) {
                restored = unlinkat(back.folder, back.name.c_str(), 0) == 0;
                back.temp.clear();
            }
            if (restored) {
                back.state = Entry::State::kStaged;
            } else {
                lost += (lost.empty() ? "" : ", ") + back.target;
            }
        }
        throw Error(SystemError("cannot put in place", entry.target, code) +
                    (lost.empty() ? "; no output was changed"
                                  : "; already replaced, and not restored: " + lost));
    }
    for (Entry& entry : entries_) {
        if (entry.state == Entry::State::kExchanged) {
            unlinkat(entry.folder, entry.temp.c_str(), 0);  // the old content
        }
        entry.temp.clear();
        fsync(entry.folder);
    }
}

std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t max_bytes,
                                   const InputRules& rules) {
    bool longer = false;
    off_t size = -1;
    std::vector<std::uint8_t> bytes = ReadCapped(path, max_bytes, rules, &longer, &size);
    if (longer) {
        throw Error(path + ": more than " + std::to_string(max_bytes) + " bytes");
    }
    return bytes;
}

std::vector<NamedPlane> ReadPlaneFile(const std::string& path, const epd::Panel& panel,
                                      const InputRules& rules) {
    bool longer = false;
    off_t size = -1;
    const bool cpp = IsCppPath(path);
    const std::size_t plane_bytes = panel.PlaneBytes();
    // A raw file is read to one byte past the largest plane of the table, so that one of
    // another panel's size is known by its size even where it is a pipe.
    const std::vector<std::uint8_t> bytes =
        ReadCapped(path, cpp ? kMaxPlaneSource : std::max(plane_bytes, epd::kMaxPlaneBytes), rules,
                   &longer, &size);
    if (bytes.empty()) {
        throw Error(EmptyInputMessage(path));
    }
    if (cpp) {
        if (longer) {
            throw Error(path + ": more than 1 MiB, too large for the source of planes");
        }
        return ParseCppArrays(std::string(bytes.begin(), bytes.end()), path, panel);
    }
    if (longer || bytes.size() != plane_bytes) {
        std::string found = !longer     ? std::to_string(bytes.size()) + " bytes"
                            : size >= 0 ? std::to_string(size) + " bytes"
                                        : "more than " + std::to_string(plane_bytes) + " bytes";
        if (const std::optional<std::string> fits = PanelsWithPlaneBytes(
                !longer ? bytes.size() : static_cast<std::size_t>(std::max<off_t>(size, 0)))) {
            found += ", " + *fits;
        }
        throw Error(path + ": " + found + "; a raw " + PlaneOfPanel(panel) + " is exactly " +
                    std::to_string(plane_bytes) + " bytes");
    }
    NamedPlane raw{"", Plane(plane_bytes)};
    std::copy(bytes.begin(), bytes.end(), raw.plane.begin());
    return {raw};
}

void WriteFiles(const std::vector<OutputFile>& files, const std::vector<std::string>& inputs) {
    StagedFiles staged(files, inputs);
    staged.Commit();
}

}  // namespace epd_picture
