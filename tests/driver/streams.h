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

// Resets the simulated board and the driver's globals, the driver on `path`. Defined once per
// board library.
void ResetBoard(const epdsim::Settings& settings, EpdPanelPath path);

// The names of this board library's calls that write the reset line and read BUSY. Defined
// once per board library.
CallNames BoardCallNames();

// A reset board after EPD_GPIO_Init, its output swallowed.
inline void StartBoard(const epdsim::Settings& settings, EpdPanelPath path) {
    ResetBoard(settings, path);
    StdoutOf([] { EPD_GPIO_Init(); });
}

constexpr EpdPanelPath kBothPaths[] = {EpdPanelPath::kStreaming, EpdPanelPath::kByteByByte};

inline const char* PathName(EpdPanelPath path) {
    return path == EpdPanelPath::kStreaming ? "Streaming" : "ByteByByte";
}

// The calls of the run from `first` on, repeats spelled out, one entry per call.
inline std::vector<std::string> ExpandedCalls(size_t first = 0) {
    std::vector<std::string> calls;
    const auto& recorded = epdsim::Calls();
    for (size_t i = first; i < recorded.size(); ++i) {
        calls.insert(calls.end(), recorded[i].repeat, recorded[i].text);
    }
    return calls;
}

// A buffer of `count` bytes of `value`, as the recorded calls show it.
inline std::string ShownBytes(uint8_t value, int count) {
    std::string text = "[";
    for (int i = 0; i < count && i < 8; ++i) {
        text += (i ? ", 0x" : "0x") + Hex(value);
    }
    if (count > 8) {
        text += ", ... " + std::to_string(count) + " bytes";
    }
    return text + "]";
}

// How many of `calls` are calls of `name`.
inline size_t CountOf(const std::vector<std::string>& calls, const char* name) {
    size_t count = 0;
    for (const std::string& call : calls) {
        count += IsCall(call, name) ? 1 : 0;
    }
    return count;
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
