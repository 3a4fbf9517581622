// The MQTT bridge's topics, state, discovery and loop.
#include "mqtt_bridge.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "inbox.h"
#include "kit_json.h"
#include "stop_pipe.h"
#include "watch.h"
#include "watch_publish.h"

namespace epd_mqtt {
namespace {

namespace pic = epd_picture;
using epd_bridge::MqttClient;
using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// Links a broker's topics with the folders shared with the watcher. Bridge::Run turns one loop: it
// connects or waits, lets the client work the network, and then looks for changes in the watcher's
// status. Incoming messages reach Message, which sends pictures and commands on to the inbox. What
// the bridge and the watcher know is merged by StateJson and published only when its text changes.
// A new connection goes through Connected, which subscribes and publishes everything again, so
// that changes made while offline are not lost.
constexpr char kProgram[] = "epdkit-mqtt";
constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
// Far more than either command word needs; it keeps a large payload from being copied and trimmed.
constexpr std::size_t kMaxCommandBytes = 64;
// Bounds the watcher's picture file when it is read for the shown topic.
constexpr std::size_t kMaxShownBytes = 1024 * 1024;
// Reconnecting: the first try after a second, each next one twice as late up to a minute,
// each at a random point of the second half of its delay, so that a fleet that lost its broker
// does not come back in one wave.
constexpr double kFirstDelayS = 1;
// Reached at the seventh failure in a row, where doubling from 1 s would give 64 s.
constexpr double kLongestDelayS = 60;
constexpr int kLoopMs = 100;        // the longest the bridge waits on the network before its folder
constexpr int kLongestState = 255;  // Home Assistant's longest state

// Each line in one write, so that no other writer's line comes into the middle of it.
void Log(const std::string& line) {
    std::cerr << std::string(kProgram) + ": " + line + "\n" << std::flush;
}

// Json has no notion of an empty optional: a missing value has to become null, so that its key
// stays in the state.
Json OrNull(const std::optional<std::string>& value) {
    return value ? Json(*value) : Json(nullptr);
}
Json OrNull(const std::optional<int64_t>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Compact, on one line. Text that is not valid UTF-8 would make dump throw by default; here the
// bad bytes are replaced, so an odd payload or path cannot end the loop.
std::string Dump(const Json& json) {
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Prefix of the ids Home Assistant knows the device and its entities by. Another value here would
// make them appear as new ones.
std::string NodeId(const BridgeSettings& settings) {
    return "epdkit_" + settings.panel_id;
}

// Holds the client, the inbox and everything remembered between messages. The client's callbacks
// keep a pointer to this object, so it must stay where it was built, and the settings are held by
// reference and must outlive it.
class Bridge {
  public:
    explicit Bridge(const BridgeSettings& settings)
        : settings_(settings),
          inbox_(settings.inbox_dir, *settings.panel.description),
          random_(std::random_device{}()),
          client_(settings.mqtt, "epdkit-" + settings.panel_id,
                  MqttClient::Will{Topic("availability"), kOffline}) {
        client_.on_connect = [this](const std::string& refused) { Connected(refused); };
        client_.on_message = [this](const MqttClient::Message& message) { Message(message); };
    }

    // Returns 10 if the inbox cannot be prepared, else 0 once a stop is asked for. Broker trouble
    // does not end the loop: each failure goes through Backoff, which sets the time of the next
    // try.
    int Run() {
        std::string why;
        if (!inbox_.Prepare(&why)) {
            Log("cannot feed the panel: " + why);
            return 10;
        }
        const int stop = epd_bridge::StopPipe();
        // The watch is set before the first ReadStatus, so a change that falls between the two
        // still raises an event.
        WatchStatusFolder();
        Log("feeding the " + settings_.panel.name + " panel through " + inbox_.PicturePath() +
            " from " + settings_.mqtt.host + ", topics " + Topic("#"));
        ReadStatus();
        SteadyClock::time_point next_try = SteadyClock::now();
        bool started = false;  // a connection under way or made
        while (!epd_bridge::StopRequested()) {
            if (!started && SteadyClock::now() >= next_try) {
                started = client_.Connect(&why);
                if (!started) {
                    next_try = Backoff("cannot connect: " + why);
                }
            }
            if (started) {
                // Loop fails when the connection is lost or never came about. A refusal by the
                // broker is reported through Connected instead, which sets the flag, so both have
                // to be asked.
                if (!client_.Loop(kLoopMs, &why) || refused_connection_) {
                    if (!refused_connection_) {
                        // Chooses the wording alone: a connection that had been made is 'lost',
                        // one that never was 'cannot connect'.
                        next_try = Backoff(client_.Connected() || was_connected_
                                               ? "lost the broker: " + why
                                               : "cannot connect: " + why);
                    } else {
                        // After a refusal the client is closed here, so that the next Connect
                        // begins afresh.
                        client_.Disconnect();
                        next_try =
                            Backoff("cannot connect: the broker refused: " + refused_reason_);
                    }
                    // All three go back together, or the next attempt would be judged by what
                    // happened to this one.
                    started = false;
                    was_connected_ = false;
                    refused_connection_ = false;
                }
            } else {
                // While no connection is under way the wait is on the stop pipe and the folder.
                // Without inotify the second descriptor is -1, which poll ignores.
                pollfd fds[] = {{stop, POLLIN, 0}, {inotify_, POLLIN, 0}};
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                    next_try - SteadyClock::now());
                // A try already due gives a negative wait, clamped to 0; a far one is cut to 100
                // ms, so the status timer below still gets its turn.
                poll(fds, 2, static_cast<int>(std::clamp<int64_t>(wait.count(), 0, kLoopMs)));
            }
            // Runs whether connected or not, so status_ is current when the broker comes back.
            TakeStatusChanges();
        }
        if (client_.Connected()) {
            // A clean stop sends no will: the bridge says it is gone itself.
            std::string ignored;
            client_.Publish(Topic("availability"), kOffline, true, &ignored);
            // Gives the client one pass over the network without waiting, so the message can leave
            // before the disconnect.
            client_.Loop(0, &ignored);
            client_.Disconnect();
        }
        Log("stopped; the panel keeps its picture");
        return 0;
    }

  private:
    // The one place where this class builds a panel topic, so that subscribing, publishing and
    // comparing agree on the name.
    std::string Topic(const std::string& leaf) const {
        return epd_bridge::PanelTopic(settings_.mqtt, settings_.panel_id, leaf);
    }

    // Counts the failure, logs it and returns the time of the next try. The third in a row has
    // attempts_ at 2, so a delay of 4 s and a wait of 2 to 4 s. The shift is capped at 6, which
    // keeps it in range however long the broker is away.
    SteadyClock::time_point Backoff(const std::string& why) {
        const double delay = std::min(kLongestDelayS, kFirstDelayS * (1 << std::min(attempts_, 6)));
        ++attempts_;
        const double jittered = std::uniform_real_distribution<double>(delay / 2, delay)(random_);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f s", jittered);
        Log(why + "; trying again in " + text);
        return SteadyClock::now() +
               std::chrono::milliseconds(static_cast<int64_t>(jittered * 1000));
    }

    // Called by the client with the reason of a refusal, or with an empty text once connected. A
    // refusal is just noted here and handled in Run, after the client's Loop has returned.
    void Connected(const std::string& refused) {
        if (!refused.empty()) {
            refused_connection_ = true;
            refused_reason_ = refused;
            return;
        }
        // Only an accepted connection starts the delays over; a broker that keeps refusing is
        // tried less and less often.
        attempts_ = 0;
        was_connected_ = true;
        Log("connected to " + settings_.mqtt.host);
        std::string why;
        // The first failure skips the rest and leaves its reason in why, which is logged below.
        bool good = client_.Subscribe(Topic("picture"), &why) &&
                    client_.Subscribe(Topic("command"), &why) &&
                    client_.Publish(Topic("availability"), kOnline, true, &why);
        if (good && settings_.discovery_prefix) {
            // Home Assistant announces itself on this topic; Message answers by sending the
            // discovery configs again.
            good = client_.Subscribe(*settings_.discovery_prefix + "/status", &why);
            PublishDiscovery();
        }
        if (!good) {
            Log(why);
        }
        // Published again in full: the broker may have lost its retained messages.
        published_state_.clear();
        published_shown_.clear();
        PublishState();
        PublishShown();
    }

    // Call it only with a discovery prefix set, as DiscoveryConfigs dereferences it. It stops at
    // the first failure; the next connection or Home Assistant's next 'online' sends the whole
    // list again.
    void PublishDiscovery() {
        std::string why;
        for (const Discovery& entity : DiscoveryConfigs(settings_)) {
            if (!client_.Publish(entity.topic, entity.config, true, &why)) {
                Log(why);
                return;
            }
        }
    }

    // Goes by the exact topic; a message on any other is dropped without a word.
    void Message(const MqttClient::Message& message) {
        if (message.topic == Topic("picture")) {
            Picture(message);
        } else if (message.topic == Topic("command")) {
            CommandMessage(message.payload);
        } else if (settings_.discovery_prefix &&
                   message.topic == *settings_.discovery_prefix + "/status") {
            if (std::string(message.payload.begin(), message.payload.end()) == kOnline) {
                PublishDiscovery();
            }
        }
    }

    void Picture(const MqttClient::Message& message) {
        // In MQTT an empty retained payload deletes the retained message, so it is no picture and
        // not an error either.
        if (message.payload.empty()) {
            Log("the retained picture was removed; the panel keeps its picture");
            return;
        }
        epd_bridge::PanelPicture picture;
        try {
            picture = epd_bridge::ReadPayload(message.payload, settings_.panel, settings_.limits);
        } catch (const epd_bridge::Refused& refused) {
            // Kept in the state until the next picture that can be read. latest_ and text are left
            // as they were, so a refresh command still has the last good picture.
            knows_.refused = refused.what();
            Log(std::string("refused: ") + refused.what() + "; the panel keeps its picture");
            PublishState();
            return;
        }
        const std::string digest = epd_watch::DigestText(picture.digest);
        knows_.refused.reset();
        // Set before the duplicate test: after a restart the retained picture is skipped as taken,
        // yet refresh and the text need it again.
        latest_ = picture.planes;
        knows_.text = picture.text;
        // The broker hands a retained picture again at every connection: taken once.
        if (message.retained && inbox_.Accepted() == picture.digest) {
            Log("duplicate: the retained picture " + digest + " was taken before");
            knows_.accepted = picture.digest;
            PublishState();
            return;
        }
        std::string why;
        if (!inbox_.Accept(picture.digest, &why)) {
            Log("cannot keep what was taken: " + why);
        }
        knows_.accepted = picture.digest;
        // Compares with what the folder holds, not with what the panel shows; the same planes are
        // not written twice.
        if (inbox_.Holds() == picture.digest) {
            Log("unchanged: " + picture.summary + " (" + digest +
                ") is the panel's picture already");
        } else if (Put(picture.planes, picture.summary + " (" + digest + ")")) {
            // Said by Put.
        }
        PublishState();
    }

    // Writes the planes for the watcher and logs the outcome. True means written, not shown: the
    // watcher decides when.
    bool Put(const pic::PlanePair& planes, const std::string& what) {
        std::string why;
        if (!inbox_.Put(planes, &why)) {
            Log("cannot write the panel's picture: " + why);
            return false;
        }
        Log("taken: " + what + "; the panel shows it within its rules");
        return true;
    }

    void CommandMessage(const std::vector<std::uint8_t>& payload) {
        const std::optional<Command> command = ParseCommand(payload);
        if (!command) {
            // Uses the same field as a refused picture, so it shows in the state until a good
            // picture arrives.
            knows_.refused = "a command that is neither refresh nor clear";
            Log("refused: " + *knows_.refused);
            PublishState();
            return;
        }
        if (*command == Command::kClear) {
            // latest_ is left alone, so a refresh after a clear brings the picture back.
            Put(epd_watch::WhitePlanes(), "clear: white");
        } else if (latest_) {
            // Written again: the watcher reads it now and shows it if the panel shows
            // anything else, as soon as its rules allow; never a refresh of what it shows.
            Put(*latest_, "refresh: the latest picture");
        } else if (inbox_.Planes()) {
            Put(*inbox_.Planes(), "refresh: the panel's picture");
        } else {
            Log("refresh: no picture is known yet");
        }
    }

    // Without inotify, for want of a descriptor or of the folder, inotify_ ends up negative, and
    // TakeStatusChanges goes by its timer.
    void WatchStatusFolder() {
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Close-after-write and moved-in are the moments when a file is complete; a plain modify
        // event would come in the middle of a write.
        if (inotify_ >= 0 && inotify_add_watch(inotify_, settings_.status_dir.c_str(),
                                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
            Log("cannot follow " + settings_.status_dir + " (" + std::strerror(errno) +
                "); the panel's state is read every second instead");
            close(inotify_);
            inotify_ = -1;
        }
    }

    void TakeStatusChanges() {
        bool changed = false;
        if (inotify_ >= 0) {
            // Events are read and thrown away, as any of them leads to the same full read. The
            // buffer has room for at least one event with the longest file name, without which
            // read would fail.
            alignas(inotify_event) char buffer[4096];
            // The descriptor does not block, so read returns -1 once the queue is empty. Events
            // left behind would make the poll in Run return at once.
            while (read(inotify_, buffer, sizeof buffer) > 0) {
                changed = true;
            }
        } else if (SteadyClock::now() - last_read_ > std::chrono::seconds(1)) {
            changed = true;
        }
        if (changed) {
            ReadStatus();
            PublishState();
            PublishShown();
        }
    }

    // Replaces the whole status. After a failed read it is empty, so the state shows nulls and the
    // reason rather than old values.
    void ReadStatus() {
        last_read_ = SteadyClock::now();
        std::string why;
        status_ = epd_bridge::ReadWatcherStatus(settings_.status_dir, &why);
        if (status_) {
            knows_.unread.reset();
        } else {
            knows_.unread =
                "the watcher's status in " + settings_.status_dir + " cannot be read: " + why;
        }
    }

    // Does nothing while disconnected, as Connected publishes the state anyway. The text is
    // remembered only after a successful Publish, so a failed one is tried again at the next call.
    void PublishState() {
        if (!client_.Connected()) {
            return;
        }
        const std::string state = StateJson(settings_, status_, knows_);
        std::string why;
        if (state != published_state_ && client_.Publish(Topic("state"), state, true, &why)) {
            published_state_ = state;
        }
    }

    void PublishShown() {
        if (!client_.Connected()) {
            return;
        }
        std::vector<std::uint8_t> bytes;
        try {
            // Read on each status change, but sent only if the bytes differ from the last picture
            // published.
            bytes = pic::ReadFile(settings_.status_dir + "/" + epd_watch::kShownFileName,
                                  kMaxShownBytes);
        } catch (const pic::Error&) {
            return;  // none yet
        }
        const std::string shown(bytes.begin(), bytes.end());
        std::string why;
        if (shown != published_shown_ && client_.Publish(Topic("shown"), shown, true, &why)) {
            published_shown_ = shown;
        }
    }

    // Members are built in this order: client_ takes its will from Topic, which reads settings_,
    // so settings_ has to stay above it.
    const BridgeSettings& settings_;
    epd_bridge::Inbox inbox_;
    std::mt19937 random_;
    MqttClient client_;
    int inotify_ = -1;
    int attempts_ = 0;
    bool was_connected_ = false;
    bool refused_connection_ = false;
    std::string refused_reason_;
    std::optional<epd_bridge::WatcherStatus> status_;
    SteadyClock::time_point last_read_;
    BridgeKnows knows_;
    std::optional<pic::PlanePair> latest_;
    std::string published_state_;
    std::string published_shown_;
};

}  // namespace

// Merges the watcher's status with what the bridge knows. Each key is present each time, null
// where nothing is known, so templates find it. Keys come out sorted, so equal states give equal
// text, which PublishState relies on. The templates in DiscoveryConfigs name some of these keys
// and change with them.
std::string StateJson(const BridgeSettings& settings,
                      const std::optional<epd_bridge::WatcherStatus>& status,
                      const BridgeKnows& knows) {
    Json state;
    state["panel"] = settings.panel.name;
    state["panel_id"] = settings.panel_id;
    state["width"] = settings.panel.width;
    state["height"] = settings.panel.height;
    state["colours"] = epd_bridge::PanelColours(settings.panel);
    state["digest"] = status ? OrNull(status->digest) : Json(nullptr);
    state["last_refresh"] = status ? OrNull(status->last_refresh) : Json(nullptr);
    state["last_refresh_unix"] = status ? OrNull(status->last_refresh_unix) : Json(nullptr);
    state["next_refresh"] = status ? OrNull(status->next_refresh) : Json(nullptr);
    state["next_refresh_unix"] = status ? OrNull(status->next_refresh_unix) : Json(nullptr);
    state["pending"] = status && status->pending;
    // The watcher's error first: it is the panel's; then why a payload was refused.
    std::optional<std::string> error = status ? status->last_error : knows.unread;
    if (!error) {
        error = knows.refused ? "refused: " + *knows.refused : std::optional<std::string>();
    }
    state["last_error"] = OrNull(error);
    // Given apart as well, since an error of the watcher hides it in last_error.
    state["refused"] = OrNull(knows.refused);
    state["accepted"] =
        knows.accepted ? Json(epd_watch::DigestText(*knows.accepted)) : Json(nullptr);
    state["text"] = knows.text;
    // The version only while the watcher runs; null covers both a stopped one and an unreadable
    // status.
    state["watcher"] = status && status->running ? Json(status->version) : Json(nullptr);
    state["bridge"] = epd_watch::KitVersion();
    return Dump(state);
}

// Needs settings.discovery_prefix to be set. Each entry pairs a config topic with its JSON text;
// the entities share one device, which is how Home Assistant groups them.
std::vector<Discovery> DiscoveryConfigs(const BridgeSettings& settings) {
    const auto topic = [&](const std::string& leaf) {
        return epd_bridge::PanelTopic(settings.mqtt, settings.panel_id, leaf);
    };
    Json device = {{"identifiers", {NodeId(settings)}},
                   {"name", "e-paper " + settings.panel_id},
                   {"model", settings.panel.name},
                   {"manufacturer", "epdkit"},
                   {"sw_version", epd_watch::KitVersion()}};
    if (settings.web_url) {
        device["configuration_url"] = *settings.web_url;
    }
    const auto entity = [&](const char* component, const char* object, const char* name,
                            Json config) {
        // Adds what the entities have in common to the config passed in. For the panel 'hall' and
        // the object 'clear' under the prefix homeassistant, unique_id is epdkit_hall_clear and
        // the topic homeassistant/button/hall/clear/config.
        config["name"] = name;
        config["unique_id"] = NodeId(settings) + "_" + object;
        config["object_id"] = NodeId(settings) + "_" + object;
        config["availability_topic"] = topic("availability");
        config["payload_available"] = kOnline;
        config["payload_not_available"] = kOffline;
        config["device"] = device;
        // The panel id alone as the node's level, so that a broker's ACL can give each bridge
        // its own: pattern write <prefix>/+/%u/+/config.
        return Discovery{*settings.discovery_prefix + "/" + component + "/" + settings.panel_id +
                             "/" + object + "/config",
                         Dump(config)};
    };
    // Both times come from the one state topic; the key picks the value, so 'last_refresh' gives
    // {{ value_json.last_refresh }}.
    const auto timestamp = [&](const char* key) {
        return Json{{"state_topic", topic("state")},
                    {"value_template", std::string("{{ value_json.") + key + " }}"},
                    {"device_class", "timestamp"}};
    };
    return {
        entity("image", "picture", "Picture",
               {{"image_topic", topic("shown")}, {"content_type", "image/png"}}),
        entity("sensor", "last_refresh", "Last refresh", timestamp("last_refresh")),
        entity("sensor", "next_refresh", "Next refresh allowed", timestamp("next_refresh")),
        entity("sensor", "last_error", "Last error",
               {{"state_topic", topic("state")},
                {"value_template",
                 "{{ (value_json.last_error or 'none')[:" + std::to_string(kLongestState) + "] }}"},
                {"icon", "mdi:alert-circle-outline"}}),
        entity("button", "refresh", "Refresh",
               {{"command_topic", topic("command")}, {"payload_press", "refresh"}, {"qos", 1}}),
        entity("button", "clear", "Clear",
               {{"command_topic", topic("command")}, {"payload_press", "clear"}, {"qos", 1}}),
        // A line of text, sent as the panel's picture: retained, as every picture is.
        entity("text", "text", "Text",
               {{"command_topic", topic("picture")},
                {"command_template", "{{ {'text': value} | tojson }}"},
                {"retain", true},
                {"qos", 1},
                {"state_topic", topic("state")},
                {"value_template", "{{ value_json.text[:" + std::to_string(kLongestState) + "] }}"},
                {"min", 1},
                {"max", 255}}),
    };
}

// Accepts the exact lower-case words with blanks around them: ' refresh\n' is a refresh, while
// 'Refresh', 'clear now' and an empty payload give nothing.
std::optional<Command> ParseCommand(const std::vector<std::uint8_t>& payload) {
    if (payload.size() > kMaxCommandBytes) {
        return std::nullopt;
    }
    std::string word(payload.begin(), payload.end());
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!word.empty() && blank(word.back())) {
        word.pop_back();
    }
    // If the word is all blanks it is empty by now, and erasing an empty range does no harm.
    word.erase(word.begin(), std::find_if_not(word.begin(), word.end(), blank));
    if (word == "refresh") {
        return Command::kRefresh;
    }
    if (word == "clear") {
        return Command::kClear;
    }
    return std::nullopt;
}

// The bridge is built inside the try, so an MqttError from setting up the client ends with 11 just
// as one from the loop does.
int RunBridge(const BridgeSettings& settings) {
    try {
        Bridge bridge(settings);
        return bridge.Run();
    } catch (const epd_bridge::MqttError& error) {
        Log(error.what());
        return 11;
    }
}

}  // namespace epd_mqtt
