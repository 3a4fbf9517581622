// The driver's command names and the simulated panel's command table name the same bytes: a
// command byte wrong on either side would otherwise pass every wire test that both share.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "epd_commands.h"
#include "panel.h"

namespace {

struct NamedCommand {
    uint8_t code;
    const char* meaning;  // as the panel model names it
};

constexpr NamedCommand kDriverCommands[] = {
    {epd::kCmdDriverOutputControl, "driver output control"},
    {epd::kCmdDeepSleep, "deep sleep"},
    {epd::kCmdDataEntryMode, "data entry mode"},
    {epd::kCmdSoftwareReset, "software reset"},
    {epd::kCmdTemperatureSensor, "temperature sensor"},
    {epd::kCmdWriteTemperature, "write temperature"},
    {epd::kCmdMasterActivation, "master activation"},
    {epd::kCmdDisplayUpdateControl1, "display update control 1"},
    {epd::kCmdDisplayUpdateControl2, "display update control 2"},
    {epd::kCmdWriteBwRam, "write black/white RAM"},
    {epd::kCmdWriteRedRam, "write red RAM"},
    {epd::kCmdBorderWaveform, "border waveform"},
    {epd::kCmdRamXWindow, "RAM X window"},
    {epd::kCmdRamYWindow, "RAM Y window"},
    {epd::kCmdRamXCounter, "RAM X counter"},
    {epd::kCmdRamYCounter, "RAM Y counter"},
};

TEST(Commands, EveryDriverCommandIsThePanelModelsCommandOfThatMeaning) {
    for (const NamedCommand& command : kDriverCommands) {
        const char* name = epdsim::CommandName(command.code);
        ASSERT_NE(name, nullptr) << "the panel model does not know 0x" << std::hex
                                 << int{command.code};
        EXPECT_EQ(std::string(name), command.meaning) << "0x" << std::hex << int{command.code};
    }
}

}  // namespace
