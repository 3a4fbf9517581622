// The board's set-up, run in the test binary of each board library: before it opens anything
// of the board, descriptors 0 to 2 that were closed are opened, so that no device of the
// board takes the place of standard output and receives the program's lines; and without it
// the driver drives nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "1in54_epd.h"
#include "epd_board.h"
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

// A program that never calls EPD_GPIO_Init drives nothing: the board's lines and SPI were never
// opened. Every operation sends nothing and waits for nothing (no busy limit waited out), and
// standard error says once what to call.
TEST(BoardNotSetUp, EveryOperationSendsNothingAndSaysOnceWhatToCall) {
    EXPECT_EXIT(
        {
            epdsim::Reset(epdtest::QuietSettings());
            epd::NoteBoardSetUp(false);  // as at the program's start, whatever ran before
            static uint8_t white[kEpdFrameBytes];
            std::fill(std::begin(white), std::end(white), uint8_t{0xFF});
            const std::string out = epdtest::StdoutOf([] {
                EPD_HW_Init();
                EPD_Display(white, white);
                Epaper_Write_Command(0x22);
                Epaper_READBUSY();
                EPD_DeepSleep();
            });
            const bool nothing = out.empty() && epdsim::Calls().empty() && epdsim::Wire().empty() &&
                                 epdsim::NowNs() < 1'000'000;
            std::fprintf(stderr, nothing ? "nothing sent\n" : "something sent\n");
            std::_Exit(nothing ? 0 : 1);
        },
        // The line once, and nothing else before the child's own.
        testing::ExitedWithCode(0),
        "^epdkit: the board is not set up: call EPD_GPIO_Init\\(\\) before driving the panel; "
        "nothing was sent\nnothing sent\n$");
}

}  // namespace
