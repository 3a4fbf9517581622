// The kit's C++ path for a picture a program holds in memory, for bench/python/compare.py to
// time beside the Python package: the show programs' content loading (fit, quantise, planes)
// and their panel cycle on the simulated board, as a C++ program of a user's would call them.
//   usage: epd_python_bench PIXELS.rgb WIDTH HEIGHT, then on standard input lines
//   "convert N" or "show N"; each answers with the seconds of each of its N calls.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "epd_picture.h"
#include "panel_cycle.h"
#include "show_request.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: epd_python_bench PIXELS.rgb WIDTH HEIGHT\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> rgb((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
    epd_picture::PixelRows pixels;
    pixels.width = std::atoi(argv[2]);
    pixels.height = std::atoi(argv[3]);
    pixels.layout = epd_picture::PixelLayout::kRgb;
    const std::size_t row_bytes = static_cast<std::size_t>(pixels.width) * 3;
    if (rgb.size() != row_bytes * static_cast<std::size_t>(pixels.height)) {
        std::cerr << "epd_python_bench: the file does not hold WIDTH x HEIGHT RGB pixels\n";
        return 2;
    }
    for (int y = 0; y < pixels.height; ++y) {
        pixels.rows.push_back(rgb.data() + static_cast<std::size_t>(y) * row_bytes);
    }
    ShowRequest request;
    request.png = "photo";

    EPD_GPIO_Init();  // the board set up once, as a Panel is
    std::string command;
    int count = 0;
    while (std::cin >> command >> count) {
        for (int i = 0; i < count; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const ShowContent content = LoadShowPixels(pixels, "photo", request);
            if (command == "show") {
                PanelCycle(&*content.planes, CycleSettings{});
            }
            std::cout
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                << (i + 1 < count ? " " : "\n");
        }
        std::cout.flush();
    }
    ReleaseBoard();
    return 0;
}
