// How the picture tool opens what it reads: a file, or a pipe or device read as a stream.
#pragma once

#include <string>

namespace epd_picture {

// Opens path for reading (close-on-exec); -1 with errno set if it cannot. It never waits for
// a writer: a named pipe that no program has open for writing reads as empty, where a plain
// open would wait for one for ever. Reads then wait for data as usual.
int OpenInput(const std::string& path);

// The message that refuses an input with no bytes at all.
inline std::string EmptyInputMessage(const std::string& path) {
    return path + " is empty (as a pipe is that no program has open for writing)";
}

}  // namespace epd_picture
