// One panel cycle on the path named on the command line (streaming or byte-by-byte): init, a
// frame, deep sleep. Prints the processor time that EPD_Display took, the upload and the wait
// for the refresh, as the program itself sees it; the simulated board's summary.txt says what
// a Pi would take. Run it with EPD_SIM_REALTIME=1 (bench/panel/compare.py does).
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "1in54_epd.h"

namespace {

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 ||
        (std::strcmp(argv[1], "streaming") != 0 && std::strcmp(argv[1], "byte-by-byte") != 0)) {
        std::fprintf(stderr, "usage: %s streaming|byte-by-byte\n", argv[0]);
        return 2;
    }
    Epaper_Panel_Path = std::strcmp(argv[1], "streaming") == 0 ? EpdPanelPath::kStreaming
                                                               : EpdPanelPath::kByteByByte;
    // A frame with something in both planes: stripes of black, and a red band.
    std::vector<uint8_t> bw(kEpdFrameBytes, 0xFF), red(kEpdFrameBytes, 0xFF);
    for (size_t i = 0; i < kEpdFrameBytes; ++i) {
        bw[i] = (i / kEpdRowBytes) % 20 < 10 ? 0xFF : 0x0F;
        red[i] = (i / kEpdRowBytes) % 50 < 5 ? 0x00 : 0xFF;
    }
    EPD_GPIO_Init();
    EPD_HW_Init();
    const double before = ProcessorSeconds();
    EPD_Display(bw.data(), red.data());
    const double during = ProcessorSeconds() - before;
    EPD_DeepSleep();
    EPD_GPIO_Release();
    std::printf("processor time during EPD_Display: %.1f ms\n", during * 1e3);
    return Epaper_Busy_Timed_Out ? 1 : 0;
}
