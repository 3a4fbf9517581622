// The controller commands and parameter values the driver sends, by name.
#pragma once

#include <cstdint>

namespace epd {

constexpr uint8_t kCmdDriverOutputControl = 0x01;    // gate count and scan direction
constexpr uint8_t kCmdDeepSleep = 0x10;              // enter deep sleep
constexpr uint8_t kCmdDataEntryMode = 0x11;          // address counter directions
constexpr uint8_t kCmdSoftwareReset = 0x12;          // settings back to defaults, RAM kept
constexpr uint8_t kCmdTemperatureSensor = 0x18;      // which temperature sensor to read
constexpr uint8_t kCmdMasterActivation = 0x20;       // run the update sequence; BUSY high
constexpr uint8_t kCmdDisplayUpdateControl2 = 0x22;  // choose the update sequence
constexpr uint8_t kCmdWriteBwRam = 0x24;             // black/white RAM data follows
constexpr uint8_t kCmdWriteRedRam = 0x26;            // red RAM data follows
constexpr uint8_t kCmdBorderWaveform = 0x3C;         // border behaviour during refresh
constexpr uint8_t kCmdRamXWindow = 0x44;             // X start and end, in bytes
constexpr uint8_t kCmdRamYWindow = 0x45;             // Y start and end, in gate rows
constexpr uint8_t kCmdRamXCounter = 0x4E;            // X address counter
constexpr uint8_t kCmdRamYCounter = 0x4F;            // Y address counter

constexpr uint8_t kGateLinesMinus1Low = 0xC7;   // 200 gate lines: 199 ...
constexpr uint8_t kGateLinesMinus1High = 0x00;  // ... and bit 8 clear
constexpr uint8_t kScanGate0First = 0x00;
constexpr uint8_t kScanLastGateFirst = 0x01;
constexpr uint8_t kEntryXUpYDownXFirst = 0x01;
constexpr uint8_t kRamXStart = 0x00;
constexpr uint8_t kRamXEnd = 0x18;  // byte 24: 200 pixels
constexpr uint8_t kRamYTop = 0xC7;  // row 199 ...
constexpr uint8_t kRamYTopHigh = 0x00;
constexpr uint8_t kRamYBottom = 0x00;  // ... down to row 0
constexpr uint8_t kRamYBottomHigh = 0x00;
constexpr uint8_t kBorderFollowLut1 = 0x05;  // border follows the waveform: white
constexpr uint8_t kInternalTemperatureSensor = 0x80;
constexpr uint8_t kFullUpdateMode1 = 0xF7;  // clock, analog, temperature, waveform, display, off
constexpr uint8_t kDeepSleepMode1 = 0x01;   // RAM kept, not accessible

constexpr uint8_t kWhiteByte = 0xFF;  // black/white RAM: eight white pixels
constexpr uint8_t kNoRedByte = 0x00;  // red RAM: eight pixels without red

constexpr uint32_t kResetDelay = 10;        // delay_xms units around the reset pulse
constexpr uint32_t kParameterDelay = 10;    // delay_xms units inside driver output control
constexpr uint32_t kDeepSleepSettle = 100;  // delay_xms units after entering deep sleep

}  // namespace epd
