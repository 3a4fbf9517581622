// epdkit-mqtt: a panel fed from an MQTT broker. It takes the pictures of the panel's topics,
// checks each whole and writes it into the folder a watcher follows; it never reaches the
// panel itself.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "bridge_options.h"
#include "command_line.h"
#include "mqtt_bridge.h"
#include "mqtt_client.h"
#include "mqtt_options.h"

namespace {

namespace pic = epd_picture;

// Turns the command line into BridgeSettings and runs the MQTT bridge with them. The broker's
// settings, the folders and the panel come from helpers shared through bridge_options.h and
// mqtt_options.h; the panel id, discovery and the web page are settled here. Problems with the
// options end with 2 and an MqttError met while the settings are read with 11, both before
// RunBridge is called. After that the status is RunBridge's.
constexpr const char* kHelp =
    R"(Usage:
  epdkit-mqtt [--panel-id ID] [OPTIONS]

Feeds an e-paper panel from an MQTT broker. A watcher (epd_show_lgpio --watch FILE
--publish DIR, say) owns the panel; this bridge writes into the folder it watches and reads
what it publishes, and never touches the panel's lines. Under <prefix>/<panel id>/:
  picture    in: a PNG, a plane envelope or a JSON text ({"text": "..."}), retained, QoS 1;
             each is checked whole, and a picture the panel cannot show is refused
  command    in: refresh (the latest picture again, if the panel shows another) or clear
             (white), each within the panel's rules
  state      out, retained: the panel, the planes' digest shown, the last refresh and the
             next one allowed, the last error
  shown      out, retained: the panel's picture (PNG)
  availability  out, retained: online, or offline (also the last will)
With Home Assistant, the panel appears as a device: a picture, the times of the last and the
next refresh, the last error, buttons to refresh and clear, and a line of text to show.

The panel:
  --panel-id ID        its topics' level: letters, digits, - and _ (default: the host name)
  --panel NAME         the panel the watcher drives, for its size and colours (default
                       1.54-bwr)
)" BRIDGE_FOLDER_HELP
    R"(  --discovery-prefix P Home Assistant's discovery prefix (default homeassistant)
  --no-discovery       no Home Assistant discovery
  --web-url URL        the panel's web page, for Home Assistant's device
)" BRIDGE_LIMITS_HELP;

// Makes a topic level of the host name up to its first dot: 'pi 4.lan' gives 'pi-4'. The name is
// what keeps two hosts with default options on separate topics.
std::string HostPanelId() {
    char host[256] = {};
    // One byte less than the buffer, which starts zeroed, so the text is terminated even if the
    // name is cut. If the call fails the buffer stays empty and the id becomes 'panel'.
    gethostname(host, sizeof host - 1);
    std::string id;
    for (const char* c = host; *c != '\0' && *c != '.' && id.size() < 64; ++c) {
        // Plain ranges rather than isalnum, whose answer depends on the locale. Characters such as
        // / + and #, which have a meaning in MQTT topics, turn into a dash.
        const bool good = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                          (*c >= '0' && *c <= '9') || *c == '-' || *c == '_';
        id += good ? *c : '-';
    }
    return id.empty() ? "panel" : id;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    epd_mqtt::BridgeSettings settings;
    try {
        pic::OptionNames names;
        names.valued = {"--panel-id", "--discovery-prefix", "--web-url"};
        names.flags = {"--no-discovery"};
        names.stops = {"--help", "-h"};
        // Both calls extend the lists assigned above, so they come after the assignments and
        // before Arguments is built.
        epd_bridge::AddBridgeOptions(&names);
        epd_bridge::AddMqttOptions(&names);
        const pic::Arguments parsed(args, names);
        if (parsed.Stop()) {
            std::cout << kHelp << '\n' << epd_bridge::kMqttOptionsHelp;
            return 0;
        }
        // Unlike the HTTP program this one takes no positional word; a stray one is more likely a
        // mistyped option, so it is refused by name.
        if (!parsed.Positional().empty()) {
            throw pic::UsageError("no arguments but options: " +
                                  pic::ListArguments(parsed.Positional()));
        }
        // Assigns the whole mqtt member, so it has to precede the setting of max_packet_bytes
        // below, which it would otherwise overwrite.
        settings.mqtt = epd_bridge::MqttSettingsFrom(parsed);
        const epd_bridge::BridgeFolders folders = epd_bridge::BridgeFoldersFrom(parsed);
        settings.panel = folders.panel;
        settings.inbox_dir = folders.inbox_dir;
        settings.status_dir = folders.status_dir;
        settings.limits = folders.limits;
        // A payload over the bound is never sent by the broker: room for the topic beside it.
        settings.mqtt.max_packet_bytes = folders.limits.max_bytes + 64 * 1024;
        // The default goes through the same check as an id that was given, so a single rule holds
        // for the topics.
        settings.panel_id = parsed.Get("--panel-id").value_or(HostPanelId());
        if (const std::optional<std::string> problem =
                epd_bridge::PanelIdProblem(settings.panel_id)) {
            throw pic::UsageError("--panel-id: " + *problem);
        }
        // Refused rather than letting one win, since the two ask for opposite things.
        if (parsed.Has("--no-discovery") && parsed.Has("--discovery-prefix")) {
            throw pic::UsageError("--no-discovery and --discovery-prefix do not go together");
        }
        if (parsed.Has("--no-discovery")) {
            // An empty prefix is how the bridge knows that discovery is off: it then neither
            // publishes configs nor subscribes to the status topic. With neither option given, the
            // default in BridgeSettings stands.
            settings.discovery_prefix.reset();
        } else if (const std::optional<std::string> prefix = parsed.Get("--discovery-prefix")) {
            if (const std::optional<std::string> problem = epd_bridge::PrefixProblem(*prefix)) {
                throw pic::UsageError("--discovery-prefix " + *problem);
            }
            // Reached only once PrefixProblem has found nothing, as the prefix becomes the start
            // of each discovery topic.
            settings.discovery_prefix = *prefix;
        }
        // Optional to the end: without it the device published to Home Assistant has no link.
        settings.web_url = parsed.Get("--web-url");
    } catch (const pic::UsageError& error) {
        std::cerr << "epdkit-mqtt: " << error.what() << " (see epdkit-mqtt --help)\n";
        return 2;
    } catch (const epd_bridge::MqttError& error) {
        // No pointer to --help here, as the trouble is not with how the options were written.
        std::cerr << "epdkit-mqtt: " << error.what() << '\n';
        return 11;
    }
    return epd_mqtt::RunBridge(settings);
}
