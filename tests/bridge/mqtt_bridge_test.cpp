// The MQTT bridge's pure parts: topics and ids checked, the settings and credentials of the
// command line, the commands, the state, and Home Assistant's discovery configurations.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <vector>

#include "kit_json.h"
#include "mqtt_bridge.h"
#include "mqtt_client.h"
#include "mqtt_options.h"
#include "tool_test_support.h"

namespace {

namespace pic = epd_picture;
using Json = nlohmann::json;

// The three checks differ in strictness: a prefix may span several levels but none may be empty, a
// level may hold spaces and letters beyond ASCII, and an id takes neither. At 65 letters a text is
// too long for an id only, at 129 for all three.
TEST(MqttTopics, ALevelIdOrPrefixThatCannotBeATopicsIsRefused) {
    struct Case {
        std::string text;
        bool level, id, prefix;
    };
    // The text with a NUL needs its length of 3 spelled out: built from the literal alone it would
    // end at the NUL and be a plain "a".
    const Case cases[] = {
        {"kitchen", true, true, true},
        {"hall-2_b", true, true, true},
        {"home/epdkit", false, false, true},
        {"", false, false, false},
        {"a+b", false, false, false},
        {"#", false, false, false},
        {std::string("a\0b", 3), false, false, false},
        {"küche", true, false, true},
        {"two words", true, false, true},
        {"home//epdkit", false, false, false},
        {"/epdkit", false, false, false},
        {std::string(65, 'a'), true, false, true},
        {std::string(129, 'a'), false, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        // Each check returns a problem or nothing, so the negation reads as "accepted".
        EXPECT_EQ(!epd_bridge::TopicLevelProblem(test.text), test.level);
        EXPECT_EQ(!epd_bridge::PanelIdProblem(test.text), test.id);
        EXPECT_EQ(!epd_bridge::PrefixProblem(test.text), test.prefix);
    }
}

// Takes the path of the command line: the option names are registered first, as the arguments are
// parsed against them.
epd_bridge::MqttSettings Settings(const std::vector<std::string>& args) {
    pic::OptionNames names;
    epd_bridge::AddMqttOptions(&names);
    return epd_bridge::MqttSettingsFrom(pic::Arguments(args, names));
}

TEST(MqttSettings, ThePasswordAndKeyComeFromFilesOrTheServicesCredentials) {
    const epdtest::ScratchDir dir;
    // The environment of the test run must not supply credentials here: with an mqtt_key in such a
    // folder, "--cert" alone is accepted, as further down, and would not throw.
    unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_FALSE(Settings({}).password_file);
    EXPECT_FALSE(Settings({}).tls);
    EXPECT_TRUE(Settings({"--cafile", "ca.crt"}).tls);
    EXPECT_THROW(Settings({"--password-file", "p"}), pic::UsageError);  // no user name
    EXPECT_THROW(Settings({"--cert", "c.crt"}), pic::UsageError);       // no key
    EXPECT_THROW(Settings({"--key", "c.key"}), pic::UsageError);        // no certificate
    EXPECT_THROW(Settings({"--prefix", "a/#"}), pic::UsageError);

    // Only the first line counts, without its CR LF, so the password read below is "s3cret". Each
    // temporary stream closes at the end of its statement, which puts the content on disk before
    // it is read.
    std::ofstream(dir / "mqtt_password") << "s3cret\r\nignored\n";
    std::ofstream(dir / "mqtt_key") << "key";
    setenv("CREDENTIALS_DIRECTORY", dir.Path().c_str(), 1);
    const epd_bridge::MqttSettings settings =
        Settings({"--username", "kitchen", "--cert", "client.crt"});
    // The settings already hold the paths they found, so the variable can go before the checks,
    // and a failing check cannot leave it set for later tests.
    unsetenv("CREDENTIALS_DIRECTORY");
    EXPECT_EQ(settings.password_file, dir / "mqtt_password");
    EXPECT_EQ(settings.keyfile, dir / "mqtt_key");
    // No "--cafile" was given this time: the client certificate is enough to turn TLS on.
    EXPECT_TRUE(settings.tls);
    EXPECT_EQ(epd_bridge::ReadPassword(settings), "s3cret");

    // Creates a file of no bytes. A user name with such a file must throw rather than log in with
    // an empty password.
    std::ofstream(dir / "empty");
    epd_bridge::MqttSettings empty;
    empty.username = "kitchen";
    empty.password_file = dir / "empty";
    EXPECT_THROW(epd_bridge::ReadPassword(empty), epd_bridge::MqttError);
}

TEST(MqttCommands, OnlyRefreshAndClear) {
    const auto command = [](const std::string& text) {
        return epd_mqtt::ParseCommand(std::vector<std::uint8_t>(text.begin(), text.end()));
    };
    EXPECT_EQ(command("refresh"), epd_mqtt::Command::kRefresh);
    EXPECT_EQ(command(" clear\r\n"), epd_mqtt::Command::kClear);
    for (const char* other : {"", "Refresh", "reboot", "clear now", "refresh\nclear"}) {
        EXPECT_FALSE(command(other)) << other;
    }
    // Without its padding this would read "clear", but the spaces count towards the length, and
    // 105 bytes are too many for a command.
    EXPECT_FALSE(command(std::string(100, ' ') + "clear"));
}

// Sets no topic prefix, so the expected topics below start with the default "epdkit", while the
// discovery prefix is given and spans two levels.
epd_mqtt::BridgeSettings Bridge() {
    epd_mqtt::BridgeSettings settings;
    settings.panel_id = "kitchen";
    settings.panel = *epd_bridge::PanelNamed("1.54-bwr");
    settings.discovery_prefix = "home/ha";
    settings.web_url = "http://kitchen.local/";
    return settings;
}

TEST(MqttDiscovery, OneDeviceWithEveryEntityUnderThePrefixGiven) {
    const std::vector<epd_mqtt::Discovery> configs = epd_mqtt::DiscoveryConfigs(Bridge());
    ASSERT_EQ(configs.size(), 7u);
    std::set<std::string> ids;
    for (const epd_mqtt::Discovery& entity : configs) {
        SCOPED_TRACE(entity.topic);
        // rfind from position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(entity.topic.rfind("home/ha/", 0), 0u);
        EXPECT_NE(entity.topic.find("/kitchen/"), std::string::npos);
        EXPECT_EQ(entity.topic.substr(entity.topic.size() - 7), "/config");
        const Json config = Json::parse(entity.config);
        ids.insert(config["unique_id"].get<std::string>());
        EXPECT_EQ(config["device"]["configuration_url"], "http://kitchen.local/");
        EXPECT_EQ(config["device"]["model"], "1.54-bwr");
        EXPECT_EQ(config["availability_topic"], "epdkit/kitchen/availability");
    }
    // The set drops duplicates, so two entities sharing an id would make it smaller than the list.
    EXPECT_EQ(ids.size(), configs.size()) << "each entity its own id";
    // Relies on the text entity being the last of the configurations.
    const Json text = Json::parse(configs.back().config);
    EXPECT_EQ(text["command_topic"], "epdkit/kitchen/picture");
    EXPECT_EQ(text["retain"], true);
    EXPECT_EQ(text["max"], 255);
}

TEST(MqttState, TheWatchersErrorFirstThenTheRefusal) {
    epd_mqtt::BridgeKnows knows;
    knows.unread = "the watcher's status cannot be read";
    // With no watcher status at all, the fields taken from it are null, and the reason it could
    // not be read becomes the last error.
    Json state = Json::parse(epd_mqtt::StateJson(Bridge(), std::nullopt, knows));
    EXPECT_EQ(state["last_error"], "the watcher's status cannot be read");
    EXPECT_TRUE(state["digest"].is_null());
    EXPECT_TRUE(state["watcher"].is_null());

    epd_bridge::WatcherStatus status;
    status.digest = "00000000000000ff";
    status.running = true;
    status.version = "0.1.0";
    // Clears `unread` from the first part, so that the refusal is the only error left to report.
    knows = {};
    knows.refused = "an empty payload";
    // Digests are written as 16 hex digits with leading zeros, so 0xff becomes "00000000000000ff".
    knows.accepted = 0xff;
    state = Json::parse(epd_mqtt::StateJson(Bridge(), status, knows));
    EXPECT_EQ(state["last_error"], "refused: an empty payload");
    EXPECT_EQ(state["refused"], "an empty payload");
    EXPECT_EQ(state["accepted"], "00000000000000ff");
    EXPECT_EQ(state["digest"], "00000000000000ff");
    EXPECT_EQ(state["watcher"], "0.1.0");
    // The refusal is still set in `knows`; the watcher's own error now takes its place in
    // last_error.
    status.last_error = "failed: the panel stayed busy";
    state = Json::parse(epd_mqtt::StateJson(Bridge(), status, knows));
    EXPECT_EQ(state["last_error"], "failed: the panel stayed busy");
}

}  // namespace
