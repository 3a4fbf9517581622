// Reading the watcher's status.json.
#include "watcher_status.h"

#include <exception>
#include <string>
#include <vector>
#include "kit_json.h"

#include "epd_picture.h"
#include "watch_publish.h"

namespace epd_bridge {
namespace {

using Json = nlohmann::json;

// A key that is absent, null or of another type gives none rather than a failure, so these fields
// cannot make a status unreadable. The contains() test must come first: operator[] on a const
// object requires the key to exist.
std::optional<std::string> OptionalString(const Json& json, const char* key) {
    if (json.contains(key) && json[key].is_string()) {
        return json[key].get<std::string>();
    }
    return std::nullopt;
}

// As OptionalString, for whole numbers: 1700000000 is taken, while 1700000000.5 or "1700000000"
// gives none.
std::optional<int64_t> OptionalNumber(const Json& json, const char* key) {
    if (json.contains(key) && json[key].is_number_integer()) {
        return json[key].get<int64_t>();
    }
    return std::nullopt;
}

}  // namespace

std::optional<WatcherStatus> ParseWatcherStatus(const std::string& text, std::string* why) {
    // With exceptions off, a torn or empty text comes back as a discarded value, tested next; this
    // call stands outside the try below.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        *why = "it is not JSON";
        return std::nullopt;
    }
    if (!json.contains("format") || json["format"] != epd_watch::kStatusFormat) {
        *why = "it is not of format " + std::to_string(epd_watch::kStatusFormat);
        return std::nullopt;
    }
    // at() and get() throw on a missing key or a wrong type, so one bad required field drops the
    // whole status.
    try {
        WatcherStatus status;
        const Json& panel = json.at("panel");
        status.panel = panel.at("name").get<std::string>();
        status.width = panel.at("width").get<int>();
        status.height = panel.at("height").get<int>();
        status.colours = panel.at("colours").get<std::vector<std::string>>();
        status.digest = OptionalString(json, "digest");
        status.last_refresh = OptionalString(json, "last_refresh");
        status.last_refresh_unix = OptionalNumber(json, "last_refresh_unix");
        status.next_refresh = OptionalString(json, "next_refresh");
        status.next_refresh_unix = OptionalNumber(json, "next_refresh_unix");
        // The default covers only an absent key; a value that is present but not boolean throws
        // and ends in the catch.
        status.pending = json.value("pending", false);
        status.running = json.value("running", false);
        status.last_error = OptionalString(json, "last_error");
        // The "watcher" object is required, its version is not.
        status.version = json.at("watcher").value("version", "");
        return status;
    } catch (const std::exception& error) {
        *why = std::string("it lacks a part: ") + error.what();
        return std::nullopt;
    }
}

// Failures to read the file and to parse it both end as none with *why set; on success *why is
// left untouched.
std::optional<WatcherStatus> ReadWatcherStatus(const std::string& dir, std::string* why) {
    const std::string path = dir + "/" + epd_watch::kStatusFileName;
    try {
        const std::vector<std::uint8_t> bytes = epd_picture::ReadFile(path, kMaxStatusBytes);
        return ParseWatcherStatus(std::string(bytes.begin(), bytes.end()), why);
    } catch (const std::exception& error) {
        *why = error.what();
        return std::nullopt;
    }
}

}  // namespace epd_bridge
