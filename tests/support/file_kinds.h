// Every kind of file that someone else can put where a program looks for one: a plain file, a
// named pipe with and without a writer, a device, a socket, a folder, a link to nothing, a loop
// of links and a file that grows without end; and a way to run an opener on one in a child
// process, so that one that waits for ever fails its test instead of holding up the suite.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace epdtest {

// Whether the process is root of the machine: root in a user namespace of its own (the cross
// suites run under one) may neither make devices nor act as users it does not map.
inline bool RootOfTheMachine() {
    if (geteuid() != 0) {
        return false;
    }
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 1;
    unsigned long outside = 1;
    unsigned long count = 0;
    return !(map >> inside >> outside >> count) ||  // no user namespaces in this kernel
           (inside == 0 && outside == 0 && count == 4294967295UL);
}

enum class FileKind {
    kPlain,           // a plain file holding Kinds::content
    kPipe,            // a named pipe that no program has open for writing
    kPipeWithWriter,  // a named pipe held open by a writer that never writes
    kDevice,          // a character device (/dev/zero's numbers)
    kSocket,          // a bound Unix socket
    kFolder,          // an empty folder
    kDanglingLink,    // a link to a name that does not exist
    kLoopingLink,     // a link to a link back to it
    kGrowing,         // a plain file that a writer appends to without end
};

constexpr FileKind kAllFileKinds[] = {
    FileKind::kPlain,        FileKind::kPipe,        FileKind::kPipeWithWriter,
    FileKind::kDevice,       FileKind::kSocket,      FileKind::kFolder,
    FileKind::kDanglingLink, FileKind::kLoopingLink, FileKind::kGrowing,
};

inline const char* KindName(FileKind kind) {
    switch (kind) {
        case FileKind::kPlain:
            return "plain file";
        case FileKind::kPipe:
            return "pipe";
        case FileKind::kPipeWithWriter:
            return "pipe with a writer";
        case FileKind::kDevice:
            return "device";
        case FileKind::kSocket:
            return "socket";
        case FileKind::kFolder:
            return "folder";
        case FileKind::kDanglingLink:
            return "link to nothing";
        case FileKind::kLoopingLink:
            return "loop of links";
        case FileKind::kGrowing:
            return "file that grows without end";
    }
    return "?";
}

// Makes files of each kind in a scratch folder of its own, and takes them away with it. A
// device can be made only by root: elsewhere Make gives /dev/zero itself, which an opener may
// read but must not be given to change.
class FileKinds {
  public:
    explicit FileKinds(std::vector<std::uint8_t> content) : content_(std::move(content)) {
        char pattern[] = "/tmp/epd-kinds-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "cannot make a scratch folder: " << std::strerror(errno);
        }
        dir_ = pattern;
        chmod(dir_.c_str(), 0755);  // any user may look in, as a shared folder would let them
    }
    ~FileKinds() {
        for (const int fd : fds_) {
            close(fd);
        }
        for (const pid_t pid : writers_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        nftw(
            dir_.c_str(),
            [](const char* name, const struct stat*, int, FTW*) {
                std::remove(name);
                return 0;
            },
            16, FTW_DEPTH | FTW_PHYS);
    }
    FileKinds(const FileKinds&) = delete;
    FileKinds& operator=(const FileKinds&) = delete;

    const std::string& dir() const { return dir_; }
    const std::vector<std::uint8_t>& content() const { return content_; }
    static bool CanMakeDevices() { return RootOfTheMachine(); }

    // A file of the kind under `name` in the folder (or /dev/zero, for a device where none can
    // be made); its path.
    std::string Make(FileKind kind, const std::string& name) {
        const std::string path = dir_ + "/" + name;
        switch (kind) {
            case FileKind::kPlain:
                Write(path, content_);
                break;
            case FileKind::kPipe:
                EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
                break;
            case FileKind::kPipeWithWriter: {
                EXPECT_EQ(mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
                // Open for reading and writing: a writer that never writes, at once.
                const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
                EXPECT_GE(fd, 0) << std::strerror(errno);
                fds_.push_back(fd);
                break;
            }
            case FileKind::kDevice:
                if (!CanMakeDevices()) {
                    return "/dev/zero";
                }
                EXPECT_EQ(mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)), 0)
                    << std::strerror(errno);
                break;
            case FileKind::kSocket: {
                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
                EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
                    << std::strerror(errno);
                EXPECT_EQ(listen(fd, 1), 0);
                fds_.push_back(fd);
                break;
            }
            case FileKind::kFolder:
                EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << std::strerror(errno);
                break;
            case FileKind::kDanglingLink:
                EXPECT_EQ(symlink((dir_ + "/nothing-here").c_str(), path.c_str()), 0);
                break;
            case FileKind::kLoopingLink:
                EXPECT_EQ(symlink((path + ".back").c_str(), path.c_str()), 0);
                EXPECT_EQ(symlink(path.c_str(), (path + ".back").c_str()), 0);
                break;
            case FileKind::kGrowing:
                Write(path, content_);
                Grow(path);
                break;
        }
        return path;
    }

  private:
    static void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << path << ": " << std::strerror(errno);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    // A writer that appends to the file until it is killed: 4 kB a millisecond, faster than a
    // reader of a stream would wait for, slow enough to fill no disk in a test's time.
    void Grow(const std::string& path) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
            static char zeros[4096];
            while (fd >= 0 && write(fd, zeros, sizeof zeros) > 0) {
                usleep(1000);
            }
            _exit(0);
        }
        writers_.push_back(pid);
        // Under way before the opener comes: the file is longer than it was made.
        struct stat info {};
        for (int i = 0; i < 1000 && (stat(path.c_str(), &info) != 0 ||
                                     info.st_size <= static_cast<off_t>(content_.size()));
             ++i) {
            usleep(1000);
        }
    }

    std::vector<std::uint8_t> content_;
    std::string dir_;
    std::vector<int> fds_;
    std::vector<pid_t> writers_;
};

// What `open` gave in a child process, as a line of text; "still waiting after N ms" if it had
// not ended by then, when the child is killed.
inline std::string InChild(const std::function<std::string()>& open, int patience_ms = 5000) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return "no pipe";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        const std::string said = open();
        const ssize_t written = write(out[1], said.data(), said.size());
        static_cast<void>(written);
        _exit(0);
    }
    close(out[1]);
    std::string said;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              give_up - std::chrono::steady_clock::now())
                              .count();
        pollfd fd{out[0], POLLIN, 0};
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) {
            kill(pid, SIGKILL);
            said = "still waiting after " + std::to_string(patience_ms) + " ms";
            break;
        }
        char buffer[4096];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        said.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return said;
}

}  // namespace epdtest
