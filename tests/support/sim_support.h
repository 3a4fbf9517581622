// Helpers for tests on the simulated board: the recorded run read back as commands with
// their data, as a line of panel actions, and stdout captured around a call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim.h"

namespace epdtest {

// A command byte and the data bytes that followed it, as the panel took them.
struct Packet {
    uint8_t command;
    std::vector<uint8_t> data;
    bool operator==(const Packet& other) const {
        return command == other.command && data == other.data;
    }
};

inline std::vector<Packet> Packets(size_t first_byte = 0) {
    std::vector<Packet> packets;
    const auto& wire = epdsim::Wire();
    for (size_t i = first_byte; i < wire.size(); ++i) {
        const epdsim::WireByte& byte = wire[i];
        if (!byte.dc) {
            packets.push_back(Packet{byte.value, {}});
        } else if (!packets.empty()) {
            packets.back().data.push_back(byte.value);
        }
    }
    return packets;
}

inline std::string Hex(uint8_t value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

inline void PrintTo(const Packet& packet, std::ostream* out) {
    *out << "C" << Hex(packet.command) << " +" << packet.data.size() << " bytes";
}

// Whether a call text is one of the given library calls.
inline bool IsCall(const std::string& text, const char* name) {
    return text.rfind(std::string(name) + "(", 0) == 0;
}

// The GPIO chips that a list of lgpio calls leaves open: handle -> chip number.
inline std::map<int, int> ChipsLeftOpen(const std::vector<std::string>& calls) {
    std::map<int, int> open;
    for (const std::string& call : calls) {
        int chip = 0, handle = 0, result = 0;
        if (std::sscanf(call.c_str(), "lgGpiochipOpen(%d) = %d", &chip, &handle) == 2 &&
            handle >= 0) {
            open[handle] = chip;
        } else if (std::sscanf(call.c_str(), "lgGpiochipClose(%d) = %d", &handle, &result) == 2 &&
                   result == 0) {
            open.erase(handle);
        }
    }
    return open;
}

// The run as a line of tokens: "C12" a command byte, "DC7" a data byte, "RST0"/"RST1" the
// reset line, "WAIT" one or more reads of BUSY in a row, "SLEEP" a program sleep. Pass the
// library's names for the reset write and busy read calls and their argument prefixes.
struct CallNames {
    std::string reset_low, reset_high, busy_read;
};

inline CallNames LgpioNames() {
    return {"lgGpioWrite(0, 17, 0)", "lgGpioWrite(0, 17, 1)", "lgGpioRead(0, 24)"};
}
inline CallNames WiringPiNames() {
    return {"digitalWrite(0, 0)", "digitalWrite(0, 1)", "digitalRead(5)"};
}

inline std::vector<std::string> Tokens(const CallNames& names, size_t first_call = 0) {
    std::vector<std::string> tokens;
    const auto& calls = epdsim::Calls();
    const auto& wire = epdsim::Wire();
    size_t byte = 0;
    // Bytes are matched to calls by time: every byte belongs to the transfer call before it.
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& text = calls[i].text;
        const uint64_t end = i + 1 < calls.size() ? calls[i + 1].t_ns : UINT64_MAX;
        std::vector<std::string> bytes;
        while (byte < wire.size() && wire[byte].t_ns < end) {
            bytes.push_back((wire[byte].dc ? "D" : "C") + Hex(wire[byte].value));
            ++byte;
        }
        if (i < first_call) {
            continue;
        }
        if (text.rfind(names.reset_low, 0) == 0) {
            tokens.push_back("RST0");
        } else if (text.rfind(names.reset_high, 0) == 0) {
            tokens.push_back("RST1");
        } else if (text.rfind(names.busy_read, 0) == 0) {
            if (tokens.empty() || tokens.back() != "WAIT") {
                tokens.push_back("WAIT");
            }
        } else if (IsCall(text, "lguSleep") || IsCall(text, "delay")) {
            tokens.push_back("SLEEP");
        }
        tokens.insert(tokens.end(), bytes.begin(), bytes.end());
    }
    return tokens;
}

// How many reads of BUSY each wait made, in order.
inline std::vector<uint32_t> ReadsPerWait(const std::string& busy_read) {
    std::vector<uint32_t> waits;
    bool in_wait = false;
    for (const epdsim::Call& call : epdsim::Calls()) {
        if (call.text.rfind(busy_read, 0) == 0) {
            if (!in_wait) {
                waits.push_back(0);
            }
            waits.back() += call.repeat;
            in_wait = true;
        } else {
            in_wait = false;
        }
    }
    return waits;
}

// The environment variables the simulated board reads its settings from.
inline constexpr const char* kSimVariables[] = {
    "EPD_SIM_OUT",   "EPD_SIM_PANEL",      "EPD_SIM_BUSY",     "EPD_SIM_FAIL",
    "EPD_SIM_CHIPS", "EPD_SIM_REFRESH_MS", "EPD_SIM_REALTIME", "EPD_SIM_TRACE",
    "EPD_SIM_SCALE", "EPD_SIM_TIME_RATE",  "EPD_SIM_TIME_SET", "EPD_SIM_PANEL_MODEL",
    "EPD_SIM_POWER"};

// Settings for in-process tests: no files, everything else as on a working board.
inline epdsim::Settings QuietSettings() {
    epdsim::Settings settings;
    settings.out_dir.clear();
    return settings;
}

// Standard output of a piece of code.
template <typename Body>
std::string StdoutOf(Body body) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

template <typename Body>
std::string StderrOf(Body body) {
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    body();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

}  // namespace epdtest
