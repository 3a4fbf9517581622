// Output files of the simulated board that appear whole or not at all.
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace epdsim {

std::FILE* CreateNewFile(const std::string& path) {
    unlink(path.c_str());  // a folder stays, and the exclusive open below says so
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "w");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

bool WriteWholeFile(const std::string& path, const std::function<bool(std::FILE*)>& write) {
    const std::string temporary = path + ".part";
    std::FILE* file = CreateNewFile(temporary);
    if (!file) {
        return false;
    }
    errno = 0;
    const bool written = write(file) && std::ferror(file) == 0;
    // A failed write usually leaves the reason in errno; a writer that gave up for a reason
    // of its own did not, and then the bytes are lost to an input/output error all the same.
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (std::fclose(file) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        std::remove(temporary.c_str());
        errno = error;
        return false;
    }
    return true;
}

void ReportLost(const std::string& path, const std::string& what) {
    std::fprintf(stderr, "epd-sim: cannot write %s: %s; %s\n", path.c_str(), std::strerror(errno),
                 what.c_str());
}

}  // namespace epdsim
