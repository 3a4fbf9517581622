// PNG output of what the simulated panel shows.
#pragma once

#include <string>

#include "sim.h"

namespace epdsim {

// Colours of the picture files; the golden pictures of the tests use the same three.
struct Rgb {
    unsigned char r, g, b;
};
constexpr Rgb kWhiteRgb{255, 255, 255};
constexpr Rgb kBlackRgb{0, 0, 0};
constexpr Rgb kRedRgb{255, 0, 0};

// Writes the picture, each pixel as a scale x scale square; false if the file cannot be
// written (errno tells why). The file appears whole or not at all.
bool WritePng(const std::string& path, const Picture& picture, int scale);

}  // namespace epdsim
