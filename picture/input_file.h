// How the kit opens what it reads: a plain file, or a pipe or device read as a stream where the
// program takes one; never waiting for a writer, and for a program run as root, only what the
// user who could have put the file there could open.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "epd_picture.h"
#include "file_kind.h"

namespace epd_picture {

// An input open for reading, closed with the object.
//
// The open never waits: a named pipe is opened without waiting for a writer (one that no
// program has open for writing reads as empty), and a file that the rules do not take is
// refused before it is read, by what the descriptor is (fstat), not by its name. A program run
// as root follows the path as root only through folders that no one else can change; from the
// first folder on the way that another user owns (or that others may write in), the rest is
// opened with that user's rights, on this thread alone (file system ids and groups, put back
// at once), and where the name is in a folder of a second user's, it must open as that user
// too, to the same file: a user who can put a link where the file was named can show on the
// panel only what that user could read anyway.
class InputFile {
  public:
    // Throws Error, whose message names the path and says what is wrong: "cannot open
    // now.png: No such file or directory", "now.png is a pipe, not a plain file".
    InputFile(const std::string& path, const InputRules& rules);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads up to count bytes, retrying when a signal interrupts; never past a plain file's
    // size when opened, where the rules take only plain files. 0 at the end; -1 with errno set
    // on a failure, ECANCELED where the rules' stop asked to give up. Neither throws nor
    // allocates.
    ssize_t Read(void* buffer, std::size_t count);

    // The file's status when it was opened.
    const struct stat& status() const { return status_; }
    // Whether the rules' stop asks to give up now.
    bool Stopped() const { return rules_.stop && rules_.stop(); }

  private:
    int fd_ = -1;
    struct stat status_ {};
    off_t left_ = -1;  // what may still be read, or -1 for no limit
    InputRules rules_;
};

// The message that refuses an input with no bytes at all.
inline std::string EmptyInputMessage(const std::string& path) {
    return path + " is empty (as a pipe is that no program has open for writing)";
}

// The message for a read that the rules' stop gave up.
inline std::string StoppedInputMessage(const std::string& path) {
    return "the reading of " + path + " was given up (stopped)";
}

}  // namespace epd_picture
