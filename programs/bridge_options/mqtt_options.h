// The options every MQTT program of the kit takes for its broker, and the settings they give.
#pragma once

#include "command_line.h"
#include "mqtt_client.h"
#include "mqtt_options.h"

namespace epd_bridge {

void AddMqttOptions(epd_picture::OptionNames* names);
// Throws epd_picture::UsageError.
MqttSettings MqttSettingsFrom(const epd_picture::Arguments& args);
// Their lines of --help.
extern const char* const kMqttOptionsHelp;

}  // namespace epd_bridge
