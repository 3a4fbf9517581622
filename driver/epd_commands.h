// The controller's commands, their bit fields and the parameter values the driver sends, by
// name. A panel's own values are in its description (epd_panel.h); those of the default panel
// are derived here from its geometry and checked against its description, and every value
// built from bits is checked against the byte the panel is known to take.
#pragma once

#include <cstdint>

#include "epd_geometry.h"
#include "epd_panel.h"

namespace epd {

// ---- Commands -------------------------------------------------------------------------------

constexpr uint8_t kCmdDriverOutputControl = 0x01;    // gate count and scan direction
constexpr uint8_t kCmdDeepSleep = 0x10;              // enter deep sleep
constexpr uint8_t kCmdDataEntryMode = 0x11;          // address counter directions
constexpr uint8_t kCmdSoftwareReset = 0x12;          // settings back to defaults, RAM kept
constexpr uint8_t kCmdTemperatureSensor = 0x18;      // which temperature sensor to read
constexpr uint8_t kCmdWriteTemperature = 0x1A;       // a temperature for the waveform to load
constexpr uint8_t kCmdMasterActivation = 0x20;       // run the update sequence; BUSY high
constexpr uint8_t kCmdDisplayUpdateControl1 = 0x21;  // RAM options (red RAM bypassed, ...)
constexpr uint8_t kCmdDisplayUpdateControl2 = 0x22;  // choose the update sequence
constexpr uint8_t kCmdWriteBwRam = 0x24;             // black/white RAM data follows
constexpr uint8_t kCmdWriteRedRam = 0x26;            // red RAM data follows
constexpr uint8_t kCmdBorderWaveform = 0x3C;         // border behaviour during refresh
constexpr uint8_t kCmdRamXWindow = 0x44;             // X start and end, in bytes
constexpr uint8_t kCmdRamYWindow = 0x45;             // Y start and end, in gate rows
constexpr uint8_t kCmdRamXCounter = 0x4E;            // X address counter
constexpr uint8_t kCmdRamYCounter = 0x4F;            // Y address counter

// A 9-bit gate or row address goes as two parameter bytes: bits 7..0, then bit 8.
constexpr uint8_t LowByte(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}
constexpr uint8_t HighBit(int value) {
    return static_cast<uint8_t>((value >> 8) & 0x01);
}

// ---- Driver output control (0x01): gate lines minus one, then the scan bits -----------------

constexpr int kGateLines = kEpdHeight;
constexpr uint8_t kGateLinesMinus1Low = LowByte(kGateLines - 1);
constexpr uint8_t kGateLinesMinus1High = HighBit(kGateLines - 1);
static_assert(kGateLinesMinus1Low == 0xC7 && kGateLinesMinus1High == 0x00, "200 gate lines");

constexpr uint8_t kScanLastGateFirst = 0x01;  // TB: gate 199 first (else gate 0 first)
constexpr uint8_t kScanInterlaced = 0x02;     // SM, unused here
constexpr uint8_t kScanGateDirection = 0x04;  // GD, unused here
constexpr uint8_t kScanGate0First = 0x00;     // none of the bits

// ---- Data entry mode (0x11) ---------------------------------------------------------------

constexpr uint8_t kEntryXIncrement = 0x01;  // ID0: X counts up (else down)
constexpr uint8_t kEntryYIncrement = 0x02;  // ID1: Y counts up (else down)
constexpr uint8_t kEntryYFirst = 0x04;      // AM: the counter moves in Y first (else X)
// X up, Y down, X first: a plane's stored rows land from the window's top row downwards.
constexpr uint8_t kEntryXUpYDownXFirst = kEntryXIncrement;
static_assert(kEntryXUpYDownXFirst == 0x01, "the data entry mode the panel is set to");

// ---- RAM window (0x44, 0x45) and address counters (0x4E, 0x4F): the whole panel -----------

constexpr uint8_t kRamXStart = 0x00;            // X in bytes of 8 source pixels
constexpr uint8_t kRamXEnd = kEpdRowBytes - 1;  // the last byte of a stored row
constexpr int kRamYFirstRow = kEpdHeight - 1;   // Y counts down: the window starts ...
constexpr int kRamYLastRow = 0;                 // ... at the last gate row
constexpr uint8_t kRamYTop = LowByte(kRamYFirstRow);
constexpr uint8_t kRamYTopHigh = HighBit(kRamYFirstRow);
constexpr uint8_t kRamYBottom = LowByte(kRamYLastRow);
constexpr uint8_t kRamYBottomHigh = HighBit(kRamYLastRow);
static_assert(kRamXEnd == 0x18, "byte 24: 200 pixels");
static_assert(kRamYTop == 0xC7 && kRamYTopHigh == 0x00, "row 199 ...");
static_assert(kRamYBottom == 0x00 && kRamYBottomHigh == 0x00, "... down to row 0");

// ---- Border, temperature sensor -------------------------------------------------------------

constexpr uint8_t kBorderFollowLut1 = 0x05;  // border follows the waveform, table 1: white
constexpr uint8_t kInternalTemperatureSensor = 0x80;

// ---- Display update control 2 (0x22): the steps master activation runs ---------------------

constexpr uint8_t kUpdateClockOn = 0x80;
constexpr uint8_t kUpdateAnalogOn = 0x40;
constexpr uint8_t kUpdateLoadTemperature = 0x20;
constexpr uint8_t kUpdateLoadWaveform = 0x10;
constexpr uint8_t kUpdateDisplayMode2 = 0x08;  // else display mode 1
constexpr uint8_t kUpdateDisplay = 0x04;
constexpr uint8_t kUpdateAnalogOff = 0x02;
constexpr uint8_t kUpdateOscillatorOff = 0x01;
// The full refresh in display mode 1, from clock on to oscillator off.
constexpr uint8_t kFullUpdateMode1 = kUpdateClockOn | kUpdateAnalogOn | kUpdateLoadTemperature |
                                     kUpdateLoadWaveform | kUpdateDisplay | kUpdateAnalogOff |
                                     kUpdateOscillatorOff;
static_assert(kFullUpdateMode1 == 0xF7, "the full refresh in mode 1");

// ---- Deep sleep (0x10) ----------------------------------------------------------------------

constexpr uint8_t kDeepSleepMode1 = 0x01;  // RAM kept, not accessible

// ---- RAM content ----------------------------------------------------------------------------

constexpr uint8_t kWhiteByte = 0xFF;  // black/white RAM: eight white pixels
constexpr uint8_t kNoRedByte = 0x00;  // red RAM: eight pixels without red

// ---- Delays, in delay_xms units -------------------------------------------------------------

constexpr uint32_t kResetDelay = 10;        // around the reset pulse
constexpr uint32_t kParameterDelay = 10;    // inside driver output control
constexpr uint32_t kDeepSleepSettle = 100;  // after entering deep sleep

// ---- The default panel's description holds the values above -------------------------------

static_assert(DefaultPanel().width == kEpdWidth && DefaultPanel().Gates() == kGateLines,
              "the default panel's size");
static_assert(DefaultPanel().setup.data_entry == kEntryXUpYDownXFirst &&
                  DefaultPanel().setup.y_down,
              "the default panel's data entry mode");
static_assert(DefaultPanel().setup.border == kBorderFollowLut1, "the default panel's border");
static_assert(DefaultPanel().setup.temperature_sensor == kInternalTemperatureSensor,
              "the default panel's temperature sensor");
static_assert(DefaultPanel().setup.update_full == kFullUpdateMode1,
              "the default panel's full refresh");
static_assert(!DefaultPanel().setup.update_control_1_full,
              "no update control 1 on the default panel");

}  // namespace epd
