// The board's set-up, run in the test binary of each board library: before it opens anything
// of the board, descriptors 0 to 2 that were closed are opened, so that no device of the
// board takes the place of standard output and receives the program's lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "1in54_epd.h"
#include "sim.h"
#include "sim_support.h"

namespace {

// Whether fd is open on /dev/null.
bool OnDevNull(int fd) {
    struct stat seen {};
    struct stat null {};
    return fstat(fd, &seen) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(seen.st_mode) &&
           seen.st_rdev == null.st_rdev;
}

TEST(StandardDescriptors, AreOpenedByTheSetUpBeforeTheBoard) {
    // In a child of its own: the test's own streams are not to be touched.
    EXPECT_EXIT(
        {
            epdsim::Reset(epdtest::QuietSettings());
            std::fflush(nullptr);
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
            EPD_GPIO_Init();
            const bool opened = OnDevNull(STDIN_FILENO) && OnDevNull(STDOUT_FILENO);
            std::fprintf(stderr, opened ? "both on /dev/null\n" : "left closed\n");
            std::_Exit(opened ? 0 : 1);
        },
        testing::ExitedWithCode(0), "both on /dev/null");
}

}  // namespace
