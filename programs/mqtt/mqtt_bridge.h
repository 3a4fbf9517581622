// The MQTT bridge: a panel's topics on a broker, turned into its picture in the watched folder,
// and the watcher's published state turned into the panel's state on the broker, with Home
// Assistant's discovery. What it publishes is made by pure functions, so that the topics and
// the configurations are tested without a broker.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bridge_panel.h"
#include "mqtt_client.h"
#include "payload.h"
#include "watcher_status.h"

namespace epd_mqtt {

struct BridgeSettings {
    epd_bridge::MqttSettings mqtt;
    std::string panel_id;
    epd_bridge::BridgePanel panel;
    std::string inbox_dir;   // the watched folder
    std::string status_dir;  // the watcher's published state
    std::optional<std::string> discovery_prefix = std::string("homeassistant");  // none: off
    std::optional<std::string> web_url;  // the panel's page, for Home Assistant's device
    epd_bridge::Limits limits;
};

// What the bridge knows beside the watcher's status, for the state topic.
struct BridgeKnows {
    std::optional<uint64_t> accepted;    // the latest picture taken from the network
    std::string text;                    // its text, if it was one
    std::optional<std::string> refused;  // why the latest payload was refused, until one is taken
    std::optional<std::string> unread;   // why the watcher's status cannot be read
};

// The state topic's JSON: the panel, the watcher's status and what the bridge knows.
std::string StateJson(const BridgeSettings& settings,
                      const std::optional<epd_bridge::WatcherStatus>& status,
                      const BridgeKnows& knows);

// Home Assistant's discovery: each entity's retained configuration, by its topic.
struct Discovery {
    std::string topic;
    std::string config;
};
std::vector<Discovery> DiscoveryConfigs(const BridgeSettings& settings);

// The commands of the command topic.
enum class Command { kRefresh, kClear };
// The command a payload names ("refresh", "clear", with blanks around it), or none.
std::optional<Command> ParseCommand(const std::vector<std::uint8_t>& payload);

// Runs the bridge until SIGINT or SIGTERM; the exit status.
int RunBridge(const BridgeSettings& settings);

}  // namespace epd_mqtt
