// The picture cycles of epd_demo_wiringpi as they reach the panel: each built-in plane sent
// whole, the black/white one unchanged and the red one inverted.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"

#include "pictures/gImage_0.inc"
#include "pictures/gImage_1.inc"
#include "pictures/gImage_2.inc"
#include "pictures/gImage_3.inc"

namespace {

// The data sent after a RAM command in one cycle of tokens.
std::vector<uint8_t> RamData(const std::vector<std::string>& cycle, const std::string& command) {
    std::vector<uint8_t> data;
    bool in = false;
    for (const std::string& token : cycle) {
        if (token[0] == 'C') {
            in = token == command;
        } else if (in) {
            data.push_back(static_cast<uint8_t>(std::stoi(token.substr(1), nullptr, 16)));
        }
    }
    return data;
}

std::vector<uint8_t> Plane(const uint8_t* plane, bool invert) {
    std::vector<uint8_t> bytes(plane, plane + 5000);
    if (invert) {
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(~byte);
        }
    }
    return bytes;
}

TEST(PictureCycles, SendEachPlaneWholeWithTheRedPlaneInverted) {
    epdtest::ProgramRunner runner;
    const auto cycles =
        epdtest::CyclesFromTrace(runner.Start(EPD_DEMO_WIRINGPI, {}, {}).File("trace.txt"));
    ASSERT_EQ(cycles.size(), 5u);
    const struct {
        const uint8_t* bw;
        const uint8_t* red;
    } kPairs[] = {{gImage_0, gImage_1}, {gImage_2, gImage_3}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i + 1));
        EXPECT_EQ(cycles[i][4], "D00") << "the full-screen init";
        EXPECT_TRUE(RamData(cycles[i], "C24") == Plane(kPairs[i].bw, false));
        EXPECT_TRUE(RamData(cycles[i], "C26") == Plane(kPairs[i].red, true));
    }
    // A red-plane byte 0xFF (no red) reaches the panel as 0x00.
    EXPECT_EQ(gImage_1[0], 0xFF);
    EXPECT_EQ(RamData(cycles[0], "C26")[0], 0x00);
}

}  // namespace
