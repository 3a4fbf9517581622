// epdkit-publish: a picture for one panel or several, sent over MQTT to their bridges. The
// picture is turned into the panel's planes here, with the show programs' own options and code,
// and sent as the panel's own picture (a PNG of its size in its colours), so that the digest
// printed is the one the panel will show.
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bridge_panel.h"
#include "command_line.h"
#include "mqtt_client.h"
#include "mqtt_options.h"
#include "show.h"
#include "show_command.h"
#include "show_request.h"
#include "watch.h"
#include "watch_publish.h"

namespace {

namespace pic = epd_picture;

// Sends one picture to the bridges of one or more panels and reports the outcome by its exit
// status. The command line is split in two: this program's and the broker's options are parsed
// here, the rest by the show programs' parser into a ShowRequest. That request is loaded into
// planes, whose digest is printed before PublishPicture sends them as a PNG. Each of the three
// steps has its own try block, which turns its errors into a message on stderr and a status.
constexpr int kExitBroker = 11;     // the broker cannot be reached, or refuses
constexpr int kExitNotShown = 12;   // --wait: a panel did not say it shows the picture in time
constexpr int kDefaultWaitS = 900;  // a panel may have to wait out its interval first

// The statuses 11 and 12 and the 900 seconds are written out here, so a change to the constants
// above has to be made in this text too.
constexpr const char* kHelp = R"(Usage:
  epdkit-publish --panel-id ID [--panel-id ID]... [--wait [--wait-limit S]]
                 PICTURE.png | --bw FILE [--red FILE] | --text FILE|- | --white
                 [their options, as epd_show's] [BROKER OPTIONS]

Sends a picture to e-paper panels over MQTT: to <prefix>/<panel id>/picture of each, retained,
so that a panel that is off shows it when it comes back, once. The picture is read, fitted and
quantised here exactly as epd_show does it, with the same options (epd_show_lgpio --help):
  --threshold N, --dither, --no-red, --bw, --red, --layout, --text and its --font, --size,
  --shrink, --align, --colour, --margin, --rotate, --white
Prints the digest of the planes the panels will show, as their state topic gives it.
  --panel-id ID        a panel's id (again for more panels)
  --panel NAME         the panels' kind, for their size and colours (default 1.54-bwr)
  --wait               wait until each panel's state says it shows the picture (a panel
                       shows it within its rules: after its interval, which can be minutes)
  --wait-limit S       wait no longer than S seconds (default 900)

Exit status: 0 sent (and with --wait, shown); 1 the picture cannot be read; 2 the command
line is wrong; 8 the text does not fit; 11 the broker cannot be reached or refuses; 12 a
panel did not show it within the wait.
)";

}  // namespace

// The order matters: all options are checked before the picture is read, and the picture before
// the broker is asked to take it.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    pic::OptionNames names;
    names.valued = {"--panel-id", "--panel", "--wait-limit"};
    names.flags = {"--wait"};
    // This only lifts the rule against giving an option twice; --panel-id must stand among the
    // valued names as well to be known at all.
    names.repeatable = {"--panel-id"};
    names.stops = {"--help", "-h"};
    // Has to come before the split, or the broker's options would land in the show command's half.
    epd_bridge::AddMqttOptions(&names);

    epd_bridge::MqttSettings settings;
    std::vector<std::string> panel_ids;
    // Stays 0 without --wait.
    double wait_s = 0;
    ShowRequest request;
    epd_bridge::BridgePanel panel;
    try {
        const pic::SplitArguments split = pic::SplitOwnArguments(args, names);
        const pic::Arguments parsed(split.own, names);
        // Asked before the other checks, so --help works without a --panel-id, and before the show
        // command's half is parsed, so mistakes there do not hide the help.
        if (parsed.Stop()) {
            std::cout << kHelp << '\n' << epd_bridge::kMqttOptionsHelp;
            return 0;
        }
        settings = epd_bridge::MqttSettingsFrom(parsed);
        const std::vector<std::string> ids = parsed.All("--panel-id");
        if (ids.empty()) {
            throw pic::UsageError("say which panel: --panel-id ID (again for more)");
        }
        for (const std::string& id : ids) {
            if (const std::optional<std::string> problem = epd_bridge::PanelIdProblem(id)) {
                throw pic::UsageError("--panel-id: " + *problem);
            }
            // A repeated id is dropped and the order kept: a, b, a becomes a, b, so no panel is
            // sent the picture twice.
            if (std::find(panel_ids.begin(), panel_ids.end(), id) == panel_ids.end()) {
                panel_ids.push_back(id);
            }
        }
        const std::string kind = parsed.Get("--panel").value_or(epd_bridge::kDefaultPanel);
        const std::optional<epd_bridge::BridgePanel> named = epd_bridge::PanelNamed(kind);
        if (!named) {
            throw pic::UsageError("--panel " + kind + " is not a panel the kit knows");
        }
        panel = *named;
        if (parsed.Has("--wait-limit") && !parsed.Has("--wait")) {
            throw pic::UsageError("--wait-limit goes with --wait");
        }
        if (parsed.Has("--wait")) {
            wait_s = kDefaultWaitS;
            if (const std::optional<std::string> limit = parsed.Get("--wait-limit")) {
                // From one second to one day.
                wait_s = pic::ParseInt("--wait-limit", *limit, 1, 86400);
            }
        }
        const ShowCommand command = ParseShowCommand(split.rest);
        if (command.help) {
            std::cout << kHelp << '\n' << epd_bridge::kMqttOptionsHelp;
            return 0;
        }
        if (command.watch) {
            throw pic::UsageError("--watch is for a show program on the panel's own machine");
        }
        // The show parser accepts these options, but they have no use here, so they are refused
        // rather than silently ignored. The timeout has no mark of having been given and is
        // noticed by differing from kEpdBusyTimeoutMs.
        if (command.busy_timeout_ms != kEpdBusyTimeoutMs || command.quiet || command.list_panels ||
            command.state_dir) {
            throw pic::UsageError(
                "--busy-timeout, --quiet, --state and --list-panels are for a show program");
        }
        request = command.show;
        // The split kept --panel from the show parser, so the panel is put into the request here,
        // before LoadShowContent uses it.
        request.panel = panel.description;
    } catch (const pic::UsageError& error) {
        std::cerr << "epdkit-publish: " << error.what() << " (see epdkit-publish --help)\n";
        return kExitUsage;
    } catch (const epd_bridge::MqttError& error) {
        std::cerr << "epdkit-publish: " << error.what() << '\n';
        return kExitBroker;
    }

    pic::PlanePair planes;
    try {
        const ShowContent content = LoadShowContent(request);
        // Content without planes becomes WhitePlanes of this panel, so from here on there is
        // always a picture to send.
        planes = content.planes ? *content.planes : epd_watch::WhitePlanes(*panel.description);
        // Goes to stderr, which leaves stdout to the digest and the "shown on" lines for a script
        // to read.
        std::cerr << "epdkit-publish: " << content.summary << '\n';
    } catch (const ShowContentError& error) {
        std::cerr << "epdkit-publish: " << error.what() << '\n';
        return error.status();
    }
    // A byte of 0xFF in the red plane holds no red, so a single 0xFE is enough to refuse the
    // picture. This comes before the digest is printed, so a refused picture leaves stdout empty.
    if (!panel.red) {
        for (const std::uint8_t byte : planes.red) {
            if (byte != 0xFF) {
                std::cerr << "epdkit-publish: the picture has red, which the " << panel.name
                          << " panel has not: --no-red\n";
                return kExitPicture;
            }
        }
    }
    const uint64_t digest = epd_watch::PlaneDigest(planes);
    // std::endl flushes, so a reader on a pipe has the digest before a wait that can last minutes.
    // It is printed before sending: only the exit status tells whether the broker took the
    // picture.
    std::cout << epd_watch::DigestText(digest) << std::endl;
    try {
        // Returns the ids that did not report the picture in time; the callback prints, and
        // flushes, a line for each panel that did.
        const std::vector<std::string> missing = epd_bridge::PublishPicture(
            settings, panel_ids, epd_watch::PanelPng(*panel.description, planes), digest, wait_s,
            [](const std::string& id) { std::cout << "shown on " << id << std::endl; });
        if (!missing.empty()) {
            std::string list;
            for (const std::string& id : missing) {
                list += (list.empty() ? "" : ", ") + id;
            }
            // Names just the panels still missing; the others already have their line on stdout.
            std::cerr << "epdkit-publish: not shown within " << wait_s << " s on " << list << '\n';
            return kExitNotShown;
        }
    } catch (const epd_bridge::MqttError& error) {
        std::cerr << "epdkit-publish: " << error.what() << '\n';
        return kExitBroker;
    }
    return 0;
}
