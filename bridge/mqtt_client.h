// What the kit's MQTT programs share (the bridge, epdkit-publish, the Python package): the
// broker's settings and their options, the credentials read from a file or systemd's
// credentials (never from the command line, never logged), the topics of a panel, checked, and
// a client on libmosquitto with TLS, and publishing a picture to panels with a wait for them
// to show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace epd_bridge {

// A setting that cannot work or a broker that cannot be reached: the message is for the user.
class MqttError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct MqttSettings {
    std::string host = "localhost";
    int port = 0;  // 0: 1883, or 8883 with TLS
    std::optional<std::string> username;
    std::optional<std::string> password_file;  // else $CREDENTIALS_DIRECTORY/mqtt_password
    bool tls = false;                          // also when any file of TLS is given
    std::optional<std::string> cafile;         // else the system's certificates
    std::optional<std::string> capath;
    std::optional<std::string> certfile;  // a client certificate...
    std::optional<std::string> keyfile;   // ...and its key, else $CREDENTIALS_DIRECTORY/mqtt_key
    int keepalive_s = 30;
    std::string prefix = "epdkit";  // a panel's topics are <prefix>/<panel id>/...
    // The largest packet the broker may send: a larger message is never sent to the client, so
    // that it never holds one in memory (MQTT 5's Maximum Packet Size). 0: no bound.
    std::size_t max_packet_bytes = 0;
};

// The systemd credentials a program may be given (LoadCredential=): the password, and the key
// of a client certificate.
constexpr char kPasswordCredential[] = "mqtt_password";
constexpr char kKeyCredential[] = "mqtt_key";
// The file of a credential that systemd gave the program ($CREDENTIALS_DIRECTORY/name), or none.
std::optional<std::string> Credential(const char* name);

// Why text cannot be one level of a topic (empty, a wildcard, a separator, a NUL, over 128
// bytes), or nothing.
std::optional<std::string> TopicLevelProblem(const std::string& text);
// A panel id is also a name for Home Assistant: letters, digits, - and _, 1 to 64 of them.
std::optional<std::string> PanelIdProblem(const std::string& id);
// A prefix is one or more levels, each a TopicLevelProblem would take.
std::optional<std::string> PrefixProblem(const std::string& prefix);

// <prefix>/<panel id>/<leaf>.
std::string PanelTopic(const MqttSettings& settings, const std::string& panel_id,
                       const std::string& leaf);

// The password as the settings find it (the first line of the file), or none.
std::optional<std::string> ReadPassword(const MqttSettings& settings);

// A connection to the broker through libmosquitto, on the caller's thread: nothing runs but in
// the calls made to it. Callbacks are called from Loop.
class MqttClient {
  public:
    struct Message {
        std::string topic;
        std::vector<std::uint8_t> payload;
        bool retained = false;
    };
    struct Will {
        std::string topic;
        std::string payload;
    };
    MqttClient(const MqttSettings& settings, const std::string& client_id,
               const std::optional<Will>& will = std::nullopt);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Called once the broker takes the connection, with an empty reason; or with why it refused.
    std::function<void(const std::string& refused)> on_connect;
    std::function<void(const Message&)> on_message;
    std::function<void()> on_disconnect;
    // A message of QoS 1 that the broker has acknowledged, by the id that Publish gave.
    std::function<void(int id)> on_published;

    // Starts a connection; false with the reason when it cannot even begin (no such host, the
    // port closed, TLS refused). The broker's answer comes through on_connect.
    bool Connect(std::string* why);
    // Waits up to timeout_ms for the network and handles what came; false with the reason once
    // the connection is lost or was never made.
    bool Loop(int timeout_ms, std::string* why);
    void Disconnect();
    bool Connected() const { return connected_; }

    // QoS 1. False with the reason when it cannot be queued; `id` (if given) is its id.
    bool Publish(const std::string& topic, const std::string& payload, bool retain,
                 std::string* why, int* id = nullptr);
    bool Subscribe(const std::string& topic, std::string* why);

  private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int id);

    MqttSettings settings_;
    mosquitto* mosq_ = nullptr;
    bool connected_ = false;  // the broker took the connection
};

// Publishes the payload, retained with QoS 1, to the picture topic of each panel. With a wait
// above 0, waits up to wait_s seconds for each panel's state to say that it shows the planes of
// `digest`, telling each as it comes; returns the panels that did not in time (none without a
// wait). Throws MqttError when the broker cannot be reached or refuses.
std::vector<std::string> PublishPicture(const MqttSettings& settings,
                                        const std::vector<std::string>& panel_ids,
                                        const std::vector<std::uint8_t>& payload, uint64_t digest,
                                        double wait_s,
                                        const std::function<void(const std::string&)>& shown);

}  // namespace epd_bridge
