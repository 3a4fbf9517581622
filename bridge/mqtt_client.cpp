// The kit's MQTT client on libmosquitto: settings, credentials, topics, one connection, and
// publishing a picture.
#include "mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "kit_json.h"
#include "watch_publish.h"

namespace epd_bridge {
namespace {

namespace pic = epd_picture;

// Wraps libmosquitto in a client driven by the caller's thread, with the checks on topics and
// credentials that come before it. A client is configured in its constructor, started by Connect
// and then moved along by repeated calls to Loop, in which the library calls the static handlers
// that pass events to the std::function members. PublishPicture runs that whole cycle once: it
// connects, subscribes to the panels' states, publishes, and loops until the broker has
// acknowledged and the panels have answered or the wait is over. Failures come back as false with
// a reason from the client's methods, and as MqttError from its constructor and PublishPicture.
constexpr std::size_t kMaxTopicLevel = 128;
constexpr std::size_t kMaxPanelId = 64;
// The bound covers the whole password file, not just the first line that is used.
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr int kPlainPort = 1883;
constexpr int kTlsPort = 8883;
// Where Debian keeps the system's certificates, by hash, for a broker's TLS without --cafile.
constexpr char kSystemCertificates[] = "/etc/ssl/certs";

// The library's setup is global to the process, so the first client does it and later ones skip
// it. Cleanup is left to process exit, since another client may still be alive when one is
// destroyed.
void InitialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

// An encrypted key is never asked for on a terminal: a service has none, and would wait.
int NoKeyPassword(char* /*buffer*/, int /*size*/, int /*rwflag*/, void* /*userdata*/) {
    // The return value is the length of the passphrase: 0 gives none, so that an encrypted key
    // fails to load instead of prompting.
    return 0;
}

std::string ErrorText(int rc) {
    // MOSQ_ERR_ERRNO says only that a system call failed; the cause itself is in errno.
    if (rc == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    return mosquitto_strerror(rc);
}

}  // namespace

std::optional<std::string> Credential(const char* name) {
    const char* dir = std::getenv("CREDENTIALS_DIRECTORY");
    // An unset variable or a relative path counts as no credentials at all, so the lookup never
    // depends on the working directory.
    if (dir == nullptr || dir[0] != '/') {
        return std::nullopt;
    }
    const std::string path = std::string(dir) + "/" + name;
    struct stat info {};
    // Only existence is tested here; a file that cannot be read shows up when it is opened.
    if (stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> TopicLevelProblem(const std::string& text) {
    if (text.empty()) {
        return std::string("is empty");
    }
    // Counted in bytes, not characters: 128 pass, 129 do not.
    if (text.size() > kMaxTopicLevel) {
        return "is longer than " + std::to_string(kMaxTopicLevel) + " bytes";
    }
    for (const char c : text) {
        // A slash would split the level in two, + and # are wildcards in subscriptions, and a NUL
        // would cut the topic short where it is passed on as a C string.
        if (c == '/' || c == '+' || c == '#' || c == '\0') {
            return std::string("holds '") + (c == '\0' ? std::string("NUL") : std::string(1, c)) +
                   "', which a topic level cannot";
        }
    }
    return std::nullopt;
}

std::optional<std::string> PanelIdProblem(const std::string& id) {
    // Explicit ASCII ranges keep the answer independent of the locale. They also leave out the
    // slash and the wildcards, so a good id is always a valid topic level.
    const bool good =
        !id.empty() && id.size() <= kMaxPanelId && std::all_of(id.begin(), id.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_';
        });
    if (!good) {
        return "'" + id + "' is not a panel id: 1 to 64 letters, digits, - and _";
    }
    return std::nullopt;
}

// Walks the prefix level by level and reports the first bad one. For "a//b" the first level is
// "a", the next search starts at 2 and finds the second slash there, so that level is empty and
// the prefix is refused. A slash at either end fails in the same way.
std::optional<std::string> PrefixProblem(const std::string& prefix) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = prefix.find('/', start);
        // For the last level slash is npos; the length is then far too large and substr stops at
        // the end of the string.
        const std::string level = prefix.substr(start, slash - start);
        if (const std::optional<std::string> problem = TopicLevelProblem(level)) {
            return "'" + prefix + "' has a level that " + *problem;
        }
        if (slash == std::string::npos) {
            return std::nullopt;
        }
        start = slash + 1;
    }
}

// Joins the parts unchecked: prefix and id must have passed PrefixProblem and PanelIdProblem.
// "epdkit", "hall" and "state" give "epdkit/hall/state".
std::string PanelTopic(const MqttSettings& settings, const std::string& panel_id,
                       const std::string& leaf) {
    return settings.prefix + "/" + panel_id + "/" + leaf;
}

std::optional<std::string> ReadPassword(const MqttSettings& settings) {
    if (!settings.password_file) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = pic::ReadFile(*settings.password_file, kMaxPasswordBytes);
    } catch (const pic::Error& error) {
        // Rethrown as MqttError, the one type of error that callers of this client need to handle
        // for its settings.
        throw MqttError(std::string("cannot read the password: ") + error.what());
    }
    std::string password(bytes.begin(), bytes.end());
    // Keeps the first line only, so the newline that editors add is not sent as part of the
    // password. Without a newline, find gives npos and the whole text stays.
    password = password.substr(0, password.find('\n'));
    // A file with Windows line ends leaves a carriage return: "abc\r\n" becomes "abc\r" above and
    // "abc" here.
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    if (password.empty()) {
        // An empty first line is an error rather than no password: a file was named, so connecting
        // without one would hide the mistake.
        throw MqttError("the password file " + *settings.password_file + " is empty");
    }
    return password;
}

MqttClient::MqttClient(const MqttSettings& settings, const std::string& client_id,
                       const std::optional<Will>& will)
    : settings_(settings) {
    InitialiseOnce();
    // The third argument is what the library hands back to the static handlers as self, so the
    // object must stay at this address; that is why it cannot be copied. True asks for a clean
    // session, without subscriptions from an earlier connection.
    mosq_ = mosquitto_new(client_id.c_str(), true, this);
    if (mosq_ == nullptr) {
        throw MqttError("cannot make an MQTT client: " + std::string(std::strerror(errno)));
    }
    // MQTT 5, for the bound on what the broker may send.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // Sends small packets at once instead of holding them back to be merged.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttClient::OnPublish);
    std::string why;
    // Each later step runs only while rc is still a success, so at the check below rc and why
    // belong to the same failed step.
    int rc = MOSQ_ERR_SUCCESS;
    if (const std::optional<std::string> password = ReadPassword(settings)) {
        rc = mosquitto_username_pw_set(mosq_, settings.username->c_str(), password->c_str());
        why = "cannot set the user name and password";
    } else if (settings.username) {
        rc = mosquitto_username_pw_set(mosq_, settings.username->c_str(), nullptr);
        why = "cannot set the user name";
    }
    if (rc == MOSQ_ERR_SUCCESS && settings.tls) {
        // The library needs a CA file or a CA directory. The system's directory is used only when
        // the settings name neither, so a private CA replaces the system's and is not added to
        // them.
        const bool system = !settings.cafile && !settings.capath;
        rc = mosquitto_tls_set(
            mosq_, settings.cafile ? settings.cafile->c_str() : nullptr,
            system ? kSystemCertificates : (settings.capath ? settings.capath->c_str() : nullptr),
            settings.certfile ? settings.certfile->c_str() : nullptr,
            settings.keyfile ? settings.keyfile->c_str() : nullptr, NoKeyPassword);
        why = "cannot set up TLS (are the CA, certificate and key files readable PEM?)";
        if (rc == MOSQ_ERR_SUCCESS) {
            // The broker's certificate must be signed by the CA and name the host.
            rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
        }
    }
    if (rc == MOSQ_ERR_SUCCESS && will) {
        // The will travels in the connect packet, so it has to be set before Connect. It is sent
        // with QoS 1 and retained, so that those who subscribe later see it too.
        rc = mosquitto_will_set(mosq_, will->topic.c_str(), static_cast<int>(will->payload.size()),
                                will->payload.data(), 1, true);
        why = "cannot set the last will";
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        // A constructor that throws gets no destructor call, so the handle is released here.
        mosquitto_destroy(mosq_);
        throw MqttError(why + ": " + ErrorText(rc));
    }
}

MqttClient::~MqttClient() {
    mosquitto_destroy(mosq_);
}

// Success means only that the connection was opened and the request sent. Connected() stays false
// until Loop has handled the broker's answer.
bool MqttClient::Connect(std::string* why) {
    connected_ = false;
    // An explicit port wins over both defaults: 0 with TLS gives 8883, 0 without gives 1883.
    const int port = settings_.port != 0 ? settings_.port : (settings_.tls ? kTlsPort : kPlainPort);
    mosquitto_property* properties = nullptr;
    // MQTT 5 forbids a Maximum Packet Size of 0, so no bound is expressed by leaving the property
    // out.
    if (settings_.max_packet_bytes != 0) {
        mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                     static_cast<std::uint32_t>(settings_.max_packet_bytes));
    }
    const int rc = mosquitto_connect_bind_v5(mosq_, settings_.host.c_str(), port,
                                             settings_.keepalive_s, nullptr, properties);
    // Freed before rc is looked at, so that both outcomes release the list.
    mosquitto_property_free_all(&properties);
    if (rc != MOSQ_ERR_SUCCESS) {
        *why = "cannot connect to " + settings_.host + ":" + std::to_string(port) + ": " +
               (rc == MOSQ_ERR_TLS ? "TLS failed (the broker's certificate is not signed by the "
                                     "CA, or does not name " +
                                         settings_.host + "?)"
                                   : ErrorText(rc));
        return false;
    }
    return true;
}

bool MqttClient::Loop(int timeout_ms, std::string* why) {
    const int rc = mosquitto_loop(mosq_, timeout_ms, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Cleared here as well as in OnDisconnect, so that Connected() is false after any failed
        // Loop.
        connected_ = false;
        *why = rc == MOSQ_ERR_TLS ? "TLS failed (the broker's certificate is not signed by the CA, "
                                    "or does not name " +
                                        settings_.host + "?)"
                                  : ErrorText(rc);
        return false;
    }
    return true;
}

void MqttClient::Disconnect() {
    mosquitto_disconnect(mosq_);
    connected_ = false;
}

// True means that the library took the message, not that the broker has it; that is reported later
// through on_published with the same id. The payload goes by length, so it may hold NUL bytes, as
// a PNG does.
bool MqttClient::Publish(const std::string& topic, const std::string& payload, bool retain,
                         std::string* why, int* id) {
    const int rc = mosquitto_publish(mosq_, id, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        *why = "cannot publish to " + topic + ": " + ErrorText(rc);
        return false;
    }
    return true;
}

bool MqttClient::Subscribe(const std::string& topic, std::string* why) {
    // No message id is asked for, so the broker's answer to the subscription is not followed.
    const int rc = mosquitto_subscribe(mosq_, nullptr, topic.c_str(), 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        *why = "cannot subscribe to " + topic + ": " + ErrorText(rc);
        return false;
    }
    return true;
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
    auto* client = static_cast<MqttClient*>(self);
    // Set before the callback runs, so that on_connect already sees the right Connected().
    client->connected_ = rc == 0;
    if (client->on_connect) {
        client->on_connect(rc == 0 ? std::string() : mosquitto_reason_string(rc));
    }
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    if (client->on_message) {
        const auto* bytes = static_cast<const std::uint8_t*>(message->payload);
        // The library owns the message and frees it after this handler, so topic and payload are
        // copied. An empty payload gives an empty vector.
        client->on_message(Message{message->topic,
                                   std::vector<std::uint8_t>(bytes, bytes + message->payloadlen),
                                   message->retain});
    }
}

void MqttClient::OnDisconnect(mosquitto*, void* self, int /*rc*/) {
    auto* client = static_cast<MqttClient*>(self);
    client->connected_ = false;
    if (client->on_disconnect) {
        client->on_disconnect();
    }
}

void MqttClient::OnPublish(mosquitto*, void* self, int id) {
    auto* client = static_cast<MqttClient*>(self);
    if (client->on_published) {
        client->on_published(id);
    }
}

std::vector<std::string> PublishPicture(const MqttSettings& settings,
                                        const std::vector<std::string>& panel_ids,
                                        const std::vector<std::uint8_t>& payload, uint64_t digest,
                                        double wait_s,
                                        const std::function<void(const std::string&)>& shown) {
    using Clock = std::chrono::steady_clock;
    // All ids are checked before a connection is made, so one bad id stops the whole call before
    // any panel gets the picture.
    for (const std::string& id : panel_ids) {
        if (const std::optional<std::string> problem = PanelIdProblem(id)) {
            throw MqttError(*problem);
        }
    }
    // The process id keeps two runs on one machine apart: a broker drops the older of two
    // connections with the same client id.
    MqttClient client(settings, "epdkit-publish-" + std::to_string(getpid()));
    std::string refused;
    bool answered = false;
    client.on_connect = [&](const std::string& why) {
        answered = true;
        refused = why;
    };
    const std::string want = epd_watch::DigestText(digest);
    // As a set, it holds an id that was given twice just once.
    std::set<std::string> waiting(panel_ids.begin(), panel_ids.end());
    std::map<std::string, std::string> state_of;  // a state topic's panel
    for (const std::string& id : panel_ids) {
        state_of[PanelTopic(settings, id, "state")] = id;
    }
    client.on_message = [&](const MqttClient::Message& message) {
        // Leaves out other topics and panels already counted, so shown is called at most once for
        // each panel.
        const auto panel = state_of.find(message.topic);
        if (panel == state_of.end() || waiting.count(panel->second) == 0) {
            return;
        }
        // With exceptions off, bad JSON becomes a discarded value, which is no object and is
        // ignored below. A broken state message must not end the wait for the others.
        const nlohmann::json state =
            nlohmann::json::parse(message.payload.begin(), message.payload.end(), nullptr, false);
        // The default is a null JSON value, so a digest that is missing or not a string simply
        // compares unequal instead of throwing.
        if (state.is_object() && state.value("digest", nlohmann::json()) == want) {
            waiting.erase(panel->second);
            if (shown) {
                shown(panel->second);
            }
        }
    };
    std::string why;
    if (!client.Connect(&why)) {
        throw MqttError(why);
    }
    const Clock::time_point connect_by = Clock::now() + std::chrono::seconds(settings.keepalive_s);
    // The answer arrives inside Loop, which runs in steps of up to 100 ms so that the deadline is
    // looked at between them.
    while (!answered) {
        if (!client.Loop(100, &why)) {
            throw MqttError("the broker ended the connection: " + why);
        }
        if (Clock::now() > connect_by) {
            throw MqttError("the broker did not answer within " +
                            std::to_string(settings.keepalive_s) + " s");
        }
    }
    if (!refused.empty()) {
        throw MqttError("the broker refused the connection: " + refused);
    }
    // Subscribed before the picture is published, so that a quick answer is not missed. A retained
    // state that already has this digest counts as well.
    if (wait_s > 0) {
        for (const auto& [topic, id] : state_of) {
            if (!client.Subscribe(topic, &why)) {
                throw MqttError(why);
            }
        }
    }
    std::set<int> unacknowledged;
    // Handlers run only inside Loop, so each id published below is in the set before its
    // acknowledgement can be handled.
    client.on_published = [&](int id) { unacknowledged.erase(id); };
    const std::string bytes(payload.begin(), payload.end());
    for (const std::string& id : panel_ids) {
        int message = 0;
        if (!client.Publish(PanelTopic(settings, id, "picture"), bytes, true, &why, &message)) {
            throw MqttError(why);
        }
        unacknowledged.insert(message);
    }
    // Until the broker has every message (QoS 1: acknowledged), and the panels have said that
    // they show it, or the wait is over.
    const Clock::time_point acknowledged_by =
        Clock::now() + std::chrono::seconds(settings.keepalive_s);
    // Cut to whole milliseconds: 2.5 s becomes 2500.
    const Clock::time_point give_up =
        Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(wait_s * 1000));
    // The two waits are separate. Missing acknowledgements keep the loop going even after give_up,
    // up to their own deadline and then an error; silent panels only hold it until give_up and are
    // no error.
    while (!unacknowledged.empty() || (wait_s > 0 && !waiting.empty() && Clock::now() < give_up)) {
        if (!client.Loop(50, &why)) {
            throw MqttError("the broker ended the connection: " + why);
        }
        if (!unacknowledged.empty() && Clock::now() > acknowledged_by) {
            throw MqttError("the broker did not take the picture within " +
                            std::to_string(settings.keepalive_s) + " s");
        }
    }
    client.Disconnect();
    // One more turn lets the disconnect go out. Its result is ignored, as the work is done by now.
    client.Loop(0, &why);
    // Without a wait nothing was subscribed and waiting still holds every id, so an empty list is
    // returned in its place.
    return wait_s > 0 ? std::vector<std::string>(waiting.begin(), waiting.end())
                      : std::vector<std::string>{};
}

}  // namespace epd_bridge
