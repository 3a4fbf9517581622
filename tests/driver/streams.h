// What the driver must put on the wire, shared by the tests of both board libraries, and
// how each test binary starts its board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "sim.h"
#include "sim_support.h"

namespace epdtest {

// Resets the simulated board and the driver's globals. Defined once per board library.
void ResetBoard(const epdsim::Settings& settings);

// A reset board after EPD_GPIO_Init, its output swallowed.
inline void StartBoard(const epdsim::Settings& settings) {
    ResetBoard(settings);
    StdoutOf([] { EPD_GPIO_Init(); });
}

inline std::vector<std::string> InitTokens(uint8_t scan) {
    return {"RST0", "RST1", "WAIT", "C12", "WAIT", "C01", "DC7", "D00", "D" + Hex(scan), "C11",
            "D01",  "C44",  "D00",  "D18", "C45",  "DC7", "D00", "D00", "D00",           "C3C",
            "D05",  "C18",  "D80",  "C4E", "D00",  "C4F", "DC7", "D00", "WAIT"};
}

inline std::vector<Packet> FramePackets(const std::vector<uint8_t>& bw_ram,
                                        const std::vector<uint8_t>& red_ram) {
    return {{0x24, bw_ram}, {0x26, red_ram}, {0x22, {0xF7}}, {0x20, {}}};
}

inline std::vector<Packet> WhitePackets() {
    return FramePackets(std::vector<uint8_t>(5000, 0xFF), std::vector<uint8_t>(5000, 0x00));
}

}  // namespace epdtest
