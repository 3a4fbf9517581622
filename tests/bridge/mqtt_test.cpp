// The MQTT bridge as in the field: Mosquitto with TLS, passwords and the documented ACL, a
// watcher on the simulated board with a fast clock, the bridge between them, and pictures sent
// with epdkit-publish. A picture is shown once with its state reported and Home Assistant's
// discovery; a retained picture replaced while the watcher waits shows only the last; a broker
// killed and started again, a payload cut short, a flood of commands, a wrong password and a
// certificate that does not match never make the panel refresh sooner than its rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit_json.h"
#include "mqtt_client.h"
#include "network_support.h"
#include "payload.h"
#include "tool_test_support.h"
#include "watch.h"
#include "watch_publish.h"

namespace {

namespace fs = std::filesystem;
using epdtest::Broker;
using epdtest::Process;
using Json = nlohmann::json;

const std::map<std::string, std::string> kUsers = {
    {"kitchen", "kitchen-secret"}, {"publisher", "publisher-secret"}, {"homeassistant", "ha-pass"}};

// 180 s of the watcher's clock pass in 0.18 s; --min-interval 10m in 0.6 s.
const std::pair<std::string, std::string> kFastClock{"EPD_SIM_TIME_RATE", "1000"};

// A picture told apart by its number: a black bar n * 10 pixels long, and a red one.
std::vector<std::uint8_t> NumberedPng(int n) {
    constexpr int kSide = 200;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool black = y >= 20 && y < 60 && x < 10 * n;
            const bool red = y >= 100 && y < 120 && x < 5 * n;
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(black ? 0 : 255),
                                   static_cast<std::uint8_t>(black || red ? 0 : 255),
                                   static_cast<std::uint8_t>(black || red ? 0 : 255)});
        }
    }
    return epdtest::MakeRgbPng(kSide, kSide, rgb);
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string DigestOf(const std::vector<std::uint8_t>& png) {
    const epd_bridge::BridgePanel panel = *epd_bridge::PanelNamed("1.54-bwr");
    return epd_watch::DigestText(epd_bridge::ReadPayload(png, panel).digest);
}

// A client of the broker in the test's own process, as Home Assistant or a publisher: it keeps
// the last message of every topic it follows.
class Client {
  public:
    Client(const epd_bridge::MqttSettings& settings, const std::string& id)
        : client_(settings, id) {
        client_.on_connect = [this](const std::string& refused) {
            EXPECT_EQ(refused, "");
            answered_ = true;
        };
        client_.on_message = [this](const epd_bridge::MqttClient::Message& message) {
            last_[message.topic] = std::string(message.payload.begin(), message.payload.end());
            ++count_[message.topic];
        };
        std::string why;
        EXPECT_TRUE(client_.Connect(&why)) << why;
        Pump([this] { return answered_; });
    }
    void Follow(const std::string& topic) {
        std::string why;
        EXPECT_TRUE(client_.Subscribe(topic, &why)) << why;
    }
    void Send(const std::string& topic, const std::string& payload, bool retain = true,
              int pump_ms = 100) {
        std::string why;
        EXPECT_TRUE(client_.Publish(topic, payload, retain, &why)) << why;
        Pump([] { return false; }, pump_ms);
    }
    // How many messages came on the topic.
    int Count(const std::string& topic) const {
        const auto found = count_.find(topic);
        return found == count_.end() ? 0 : found->second;
    }
    // Runs the client until `done` or `patience_ms` pass; whether done.
    template <typename Done>
    bool Pump(const Done& done, int patience_ms = 10000) {
        const auto give_up =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
        std::string why;
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up || !client_.Loop(20, &why)) {
                return done();
            }
        }
        return true;
    }
    std::optional<std::string> Last(const std::string& topic) const {
        const auto found = last_.find(topic);
        return found == last_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    Json State(const std::string& panel = "kitchen") const {
        const std::optional<std::string> state = Last("epdkit/" + panel + "/state");
        const Json json = state ? Json::parse(*state, nullptr, false) : Json();
        return json.is_object() ? json : Json::object();
    }
    // Waits until the panel's state satisfies `holds`.
    template <typename Holds>
    bool WaitForState(const Holds& holds, int patience_ms = 10000) {
        return Pump([&] { return holds(State()); }, patience_ms);
    }

  private:
    epd_bridge::MqttClient client_;
    bool answered_ = false;
    std::map<std::string, std::string> last_;
    std::map<std::string, int> count_;
};

class MqttBridge : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        pki_dir_ = new epdtest::ScratchDir;
        pki_ = new epdtest::Pki(pki_dir_->Path());
    }
    static void TearDownTestSuite() {
        delete pki_;
        delete pki_dir_;
    }

    MqttBridge() {
        fs::create_directories(inbox);
        fs::create_directories(status);
        if (!pki_->ok) {
            ADD_FAILURE() << "openssl could not make the test's certificates:\n"
                          << epdtest::ReadText(pki_->Path("openssl.log"));
        }
        for (const auto& [user, password] : kUsers) {
            std::ofstream(dir / (user + ".password")) << password << "\n";
        }
    }

    void StartBroker(Broker::Options options = {}) { broker.emplace(*pki_, kUsers, options); }

    epd_bridge::MqttSettings Settings(const std::string& user) const {
        epd_bridge::MqttSettings settings;
        settings.host = "127.0.0.1";
        settings.port = broker->port();
        settings.tls = true;
        settings.cafile = pki_->Path("ca.crt");
        settings.username = user;
        settings.password_file = dir / (user + ".password");
        settings.keepalive_s = 5;
        return settings;
    }
    std::vector<std::string> BrokerArgs(const std::string& user) const {
        return {"--host",          "127.0.0.1",
                "--port",          std::to_string(broker->port()),
                "--cafile",        pki_->Path("ca.crt"),
                "--username",      user,
                "--password-file", dir / (user + ".password")};
    }

    std::unique_ptr<Process> Watcher(const std::string& interval = "3m") {
        return std::make_unique<Process>(
            runner, EPD_SHOW_LGPIO,
            std::vector<std::string>{"--watch", inbox + "/panel.png", "--state", dir / "state",
                                     "--publish", status, "--min-interval", interval},
            epdtest::Env{kFastClock});
    }
    std::unique_ptr<Process> Bridge(std::vector<std::string> extra = {},
                                    const std::string& user = "kitchen") {
        std::vector<std::string> args = BrokerArgs(user);
        args.insert(args.end(), {"--panel-id", "kitchen", "--inbox", inbox, "--status", status});
        // An option of `extra` in place of the same one here: each option and its value.
        for (std::size_t i = 0; i + 1 < extra.size(); i += 2) {
            const auto same = std::find(args.begin(), args.end(), extra[i]);
            if (same != args.end()) {
                *(same + 1) = extra[i + 1];
            } else {
                args.insert(args.end(), {extra[i], extra[i + 1]});
            }
        }
        return std::make_unique<Process>(runner, EPDKIT_MQTT, args, epdtest::Env{});
    }
    // epdkit-publish as the publisher; its run.
    epdtest::Run Publish(std::vector<std::string> args) {
        std::vector<std::string> all = BrokerArgs("publisher");
        all.insert(all.end(), {"--panel-id", "kitchen"});
        all.insert(all.end(), args.begin(), args.end());
        return runner.Start(EPDKIT_PUBLISH, all, {});
    }
    std::string Picture(int n) {
        const std::string path = dir / ("p" + std::to_string(n) + ".png");
        epdtest::WriteBytes(path, NumberedPng(n));
        return path;
    }
    Json Status() const {
        const Json json = Json::parse(epdtest::ReadText(status + "/status.json"), nullptr, false);
        return json.is_object() ? json : Json::object();
    }
    // Waits until the watcher's published status says that the panel shows these planes (it
    // is written just after the watcher logs a refresh).
    bool StatusShows(const std::string& digest, int patience_s = 20) const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(patience_s);
        while (Status().value("digest", Json()) != digest) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the status never showed " << digest << ": " << Status();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The gaps between the refreshes of the watcher's run, in seconds of its clock.
    static std::vector<double> Gaps(Process& watcher) {
        watcher.Signal(SIGTERM);
        const epdtest::Run& run = watcher.Finish();
        const std::vector<double> times = epdtest::RefreshTimes(run.File("summary.txt"));
        std::vector<double> gaps;
        for (std::size_t i = 1; i < times.size(); ++i) {
            gaps.push_back(times[i] - times[i - 1]);
        }
        return gaps;
    }

    static epdtest::ScratchDir* pki_dir_;
    static epdtest::Pki* pki_;
    epdtest::ScratchDir dir;
    const std::string inbox = dir / "inbox";
    const std::string status = dir / "status";
    std::optional<Broker> broker;
    epdtest::ProgramRunner runner;
};

epdtest::ScratchDir* MqttBridge::pki_dir_ = nullptr;
epdtest::Pki* MqttBridge::pki_ = nullptr;

TEST_F(MqttBridge, APictureIsShownOnceWithItsStateAndHomeAssistantSeesThePanel) {
    StartBroker();
    std::unique_ptr<Process> watcher = Watcher();
    std::unique_ptr<Process> bridge = Bridge();
    ASSERT_TRUE(bridge->WaitFor("connected to"));

    const epdtest::Run sent = Publish({"--wait", "--wait-limit", "20", Picture(1)});
    ASSERT_EQ(sent.status, 0) << sent.err;
    const std::string digest = DigestOf(NumberedPng(1));
    EXPECT_EQ(sent.out, digest + "\nshown on kitchen\n");
    ASSERT_TRUE(watcher->WaitFor("shown: "));

    Client home(Settings("homeassistant"), "home");
    home.Follow("epdkit/#");
    home.Follow("homeassistant/#");
    ASSERT_TRUE(home.WaitForState(
        [&](const Json& state) { return state.value("digest", Json()) == digest; }));
    const Json state = home.State();
    EXPECT_EQ(state["panel"], "1.54-bwr");
    EXPECT_EQ(state["panel_id"], "kitchen");
    EXPECT_EQ(state["accepted"], digest);
    EXPECT_TRUE(state["last_refresh"].is_string());
    EXPECT_TRUE(state["next_refresh_unix"].is_number_integer());
    EXPECT_TRUE(state["last_error"].is_null()) << state;
    EXPECT_EQ(home.Last("epdkit/kitchen/availability"), "online");
    // The panel's picture as Home Assistant's image entity gets it.
    ASSERT_TRUE(home.Pump([&] { return home.Last("epdkit/kitchen/shown").has_value(); }));
    const std::string shown = *home.Last("epdkit/kitchen/shown");
    EXPECT_EQ(DigestOf(std::vector<std::uint8_t>(shown.begin(), shown.end())), digest);

    // One device with every entity, each tied to it and to the panel's availability.
    ASSERT_TRUE(
        home.Pump([&] { return home.Last("homeassistant/text/kitchen/text/config").has_value(); }));
    for (const char* entity :
         {"image/kitchen/picture", "sensor/kitchen/last_refresh", "sensor/kitchen/next_refresh",
          "sensor/kitchen/last_error", "button/kitchen/refresh", "button/kitchen/clear",
          "text/kitchen/text"}) {
        const std::optional<std::string> config =
            home.Last("homeassistant/" + std::string(entity) + "/config");
        ASSERT_TRUE(config) << entity;
        const Json json = Json::parse(*config);
        EXPECT_EQ(json["device"]["identifiers"], Json::array({"epdkit_kitchen"})) << entity;
        EXPECT_EQ(json["availability_topic"], "epdkit/kitchen/availability") << entity;
        EXPECT_TRUE(json["unique_id"].is_string()) << entity;
    }
    EXPECT_EQ(Json::parse(*home.Last("homeassistant/image/kitchen/picture/config"))["image_topic"],
              "epdkit/kitchen/shown");

    // A bridge that starts again gets the retained picture again: a duplicate, not a refresh.
    bridge->Signal(SIGTERM);
    EXPECT_TRUE(home.Pump([&] { return home.Last("epdkit/kitchen/availability") == "offline"; }));
    bridge->Finish();
    bridge = Bridge();
    ASSERT_TRUE(bridge->WaitFor("duplicate: the retained picture " + digest));
    EXPECT_TRUE(home.Pump([&] { return home.Last("epdkit/kitchen/availability") == "online"; }));
    watcher->Settle(500);
    EXPECT_EQ(watcher->Count("shown"), 1u) << watcher->err();

    // Home Assistant that starts again asks for the discovery again.
    const std::string image = "homeassistant/image/kitchen/picture/config";
    const int before = home.Count(image);
    home.Send("homeassistant/status", "online", false);
    EXPECT_TRUE(home.Pump([&] { return home.Count(image) > before; }));
}

TEST_F(MqttBridge, ARetainedPictureReplacedWhileTheWatcherWaitsShowsOnlyTheLast) {
    StartBroker();
    // An interval of 3.6 s in real time: the pictures after the first come well within it.
    std::unique_ptr<Process> watcher = Watcher("1h");
    std::unique_ptr<Process> bridge = Bridge();
    ASSERT_TRUE(bridge->WaitFor("connected to"));
    ASSERT_EQ(Publish({"--wait", Picture(1)}).status, 0);
    Client publisher(Settings("publisher"), "publisher");
    for (int n = 2; n <= 4; ++n) {
        publisher.Send("epdkit/kitchen/picture", Text(NumberedPng(n)), true, 0);
    }
    ASSERT_TRUE(bridge->WaitFor("taken: ", 4));
    ASSERT_TRUE(watcher->WaitFor("shown: ", 2));
    EXPECT_TRUE(StatusShows(DigestOf(NumberedPng(4))));
    watcher->Settle(500);
    EXPECT_EQ(watcher->Count("shown: "), 2u) << watcher->err();
    for (const double gap : Gaps(*watcher)) {
        EXPECT_GE(gap, 3600);
    }
}

TEST_F(MqttBridge, TheBrokerKilledAndStartedAgainMidStreamLosesNoPictureAndBreaksNoRule) {
    StartBroker();
    std::unique_ptr<Process> watcher = Watcher();
    std::unique_ptr<Process> bridge = Bridge();
    ASSERT_TRUE(bridge->WaitFor("connected to"));
    ASSERT_EQ(Publish({"--wait", Picture(1)}).status, 0);
    ASSERT_EQ(Publish({Picture(2)}).status, 0);
    ASSERT_TRUE(bridge->WaitFor("taken: ", 2));
    broker->Kill();
    ASSERT_TRUE(bridge->WaitFor("lost the broker"));
    // While the broker is away the panel shows the last picture the bridge took.
    EXPECT_TRUE(StatusShows(DigestOf(NumberedPng(2))));
    // Started again on the same port, without the retained messages it had: the panel keeps
    // its picture.
    broker->Start();
    ASSERT_TRUE(bridge->WaitFor("connected to", 2, 30));
    const std::vector<std::string> retries = bridge->Lines("lost the broker");
    EXPECT_NE(retries.front().find("trying again in"), std::string::npos) << retries.front();

    // Killed again in the middle of a stream of pictures, some of which it never passed on.
    Client publisher(Settings("publisher"), "publisher");
    for (int n = 3; n <= 8; ++n) {
        publisher.Send("epdkit/kitchen/picture", Text(NumberedPng(n)), true, 0);
    }
    broker->Kill();
    broker->Start();
    ASSERT_TRUE(bridge->WaitFor("connected to", 3, 30));
    const epdtest::Run sent = Publish({"--wait", Picture(9)});
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(Status()["digest"], DigestOf(NumberedPng(9)));
    for (const double gap : Gaps(*watcher)) {
        EXPECT_GE(gap, 180);
    }
}

struct DamagedCase {
    const char* name;
    std::string payload;
    const char* says;
};

TEST_F(MqttBridge, APayloadCutShortOrOtherwiseWrongIsRefusedAndThePanelKeepsItsPicture) {
    StartBroker();
    std::unique_ptr<Process> watcher = Watcher();
    std::unique_ptr<Process> bridge = Bridge();
    ASSERT_TRUE(bridge->WaitFor("connected to"));
    ASSERT_EQ(Publish({"--wait", Picture(1)}).status, 0);
    const std::string digest = DigestOf(NumberedPng(1));

    const std::string png = Text(NumberedPng(2));
    const DamagedCase cases[] = {
        {"a PNG cut short", png.substr(0, png.size() / 2), "refused: "},
        {"planes cut short", "EPDKIT-PLANES 1 200 200 bwr\n" + std::string(9000, '\xff'),
         "9000 bytes"},
        {"a font that is a file", R"({"text": "x", "font": "/etc/shadow"})", "not a file"},
        {"no kind at all", "hello", "neither a PNG"},
    };
    Client publisher(Settings("publisher"), "publisher");
    std::size_t refused = 0;
    for (const DamagedCase& damaged : cases) {
        publisher.Send("epdkit/kitchen/picture", damaged.payload);
        ASSERT_TRUE(bridge->WaitFor("refused: ", ++refused)) << damaged.name;
        EXPECT_NE(bridge->Lines("refused: ").back().find(damaged.says), std::string::npos)
            << damaged.name << ": " << bridge->Lines("refused: ").back();
    }
    Client home(Settings("homeassistant"), "home");
    home.Follow("epdkit/kitchen/state");
    EXPECT_TRUE(home.WaitForState([](const Json& state) {
        return state.value("refused", Json()).is_string() &&
               state["last_error"].get<std::string>().rfind("refused: ", 0) == 0;
    }));
    EXPECT_EQ(home.State()["digest"], digest);
    watcher->Settle(500);
    EXPECT_EQ(watcher->Count("shown"), 1u) << watcher->err();
    EXPECT_EQ(Status()["digest"], digest);

    // Over the bridge's bound (4 MiB): the broker never sends it to the bridge, which goes on.
    publisher.Send("epdkit/kitchen/picture", std::string(5 << 20, '{'));
    publisher.Send("epdkit/kitchen/picture", Text(NumberedPng(2)));
    ASSERT_TRUE(bridge->WaitFor("taken: ", 2));
    EXPECT_EQ(bridge->Count("refused: "), refused);
}

TEST_F(MqttBridge, AFloodOfCommandsNeverRefreshesSoonerThanTheRules) {
    StartBroker();
    std::unique_ptr<Process> watcher = Watcher("10m");
    std::unique_ptr<Process> bridge = Bridge();
    ASSERT_TRUE(bridge->WaitFor("connected to"));
    ASSERT_EQ(Publish({"--wait", Picture(1)}).status, 0);
    Client publisher(Settings("publisher"), "publisher");
    for (int i = 0; i < 40; ++i) {
        publisher.Send("epdkit/kitchen/command", i % 2 == 0 ? "clear" : "refresh", false, 0);
    }
    publisher.Send("epdkit/kitchen/command", "clear", false, 0);
    publisher.Send("epdkit/kitchen/command", "reboot", false);
    ASSERT_TRUE(bridge->WaitFor("taken: clear", 21));
    ASSERT_TRUE(bridge->WaitFor("refused: a command"));
    // The last command, clear, is shown once the interval has passed.
    EXPECT_TRUE(
        StatusShows(epd_watch::DigestText(epd_watch::PlaneDigest(epd_watch::WhitePlanes()))));
    for (const double gap : Gaps(*watcher)) {
        EXPECT_GE(gap, 600);
    }
}

TEST_F(MqttBridge, AWrongPasswordIsRefusedTriedAgainLaterAndNeverShown) {
    StartBroker();
    std::ofstream(dir / "wrong.password") << "not-the-password\n";
    std::unique_ptr<Process> bridge = Bridge({"--password-file", dir / "wrong.password"});
    ASSERT_TRUE(bridge->WaitFor("cannot connect: the broker refused", 2));
    const std::string line = bridge->Lines("cannot connect").front();
    EXPECT_NE(line.find("trying again in"), std::string::npos) << line;
    EXPECT_EQ(bridge->err().find("not-the-password"), std::string::npos);
    EXPECT_EQ(bridge->err().find("kitchen-secret"), std::string::npos);
    EXPECT_FALSE(fs::exists(inbox + "/panel.png"));
}

TEST_F(MqttBridge, ACertificateThatDoesNotMatchIsRefused) {
    struct Case {
        const char* name;
        Broker::Options broker;
        std::vector<std::string> bridge;
        const char* says;
    };
    const Case cases[] = {
        {"another CA", {}, {"--cafile", pki_->Path("other-ca.crt")}, "TLS failed"},
        {"another host's certificate", {"elsewhere", false, 0}, {}, "TLS failed"},
        {"no client certificate where one is asked for", {"server", true, 0}, {}, "cannot connect"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        broker.reset();
        StartBroker(test.broker);
        std::unique_ptr<Process> bridge = Bridge(test.bridge);
        ASSERT_TRUE(bridge->WaitFor("cannot connect"));
        EXPECT_NE(bridge->Lines("cannot connect").front().find(test.says), std::string::npos)
            << bridge->err();
        EXPECT_EQ(bridge->Count("connected to"), 0u);
    }
    // With its certificate the bridge is let in.
    std::unique_ptr<Process> bridge =
        Bridge({"--cert", pki_->Path("client.crt"), "--key", pki_->Path("client.key")});
    EXPECT_TRUE(bridge->WaitFor("connected to"));
}

TEST_F(MqttBridge, ABridgeThatCannotWriteItsFolderSaysSoAndEnds) {
    StartBroker();
    std::unique_ptr<Process> bridge = Bridge({"--inbox", dir / "no-such-folder"});
    const epdtest::Run& run = bridge->Finish();
    EXPECT_EQ(run.status, 10);
    EXPECT_NE(run.err.find("cannot feed the panel: cannot write to"), std::string::npos) << run.err;
}

}  // namespace
