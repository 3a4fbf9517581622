// What a file is, in the words of the kit's messages: "a pipe", "a device", "a folder".
// Header-only, so that a layer that takes no code of the picture library may say it too.
#pragma once

#include <sys/stat.h>

namespace epd_picture {

// What a file of this mode is, for messages: "a pipe", "a device", "a socket", "a folder", "a
// link", "a plain file".
inline const char* FileKind(mode_t mode) {
    if (S_ISREG(mode)) {
        return "a plain file";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISLNK(mode)) {
        return "a link";
    }
    return "not a file";
}

}  // namespace epd_picture
