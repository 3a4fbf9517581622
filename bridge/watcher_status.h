// The watcher's published state (its folder's status.json, written by --publish), as a bridge
// or the web page reads it to report the panel. Only what a report needs is read; the file
// itself has more.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace epd_bridge {

struct WatcherStatus {
    std::string panel;  // "1.54-bwr"
    int width = 0;
    int height = 0;
    std::vector<std::string> colours;
    std::optional<std::string> digest;        // of the planes the panel shows, 16 hex digits
    std::optional<std::string> last_refresh;  // ISO 8601, UTC
    std::optional<int64_t> last_refresh_unix;
    std::optional<std::string> next_refresh;  // the earliest the rules allow the next
    std::optional<int64_t> next_refresh_unix;
    bool pending = false;  // a picture waits for the rules
    bool running = false;  // the watcher runs
    std::optional<std::string> last_error;
    std::string version;  // the watcher's
};

// Bounds what is read: a status is a few hundred bytes.
constexpr std::size_t kMaxStatusBytes = 64 * 1024;

// The status in the folder, or none with the reason (none yet, torn, not this format).
std::optional<WatcherStatus> ReadWatcherStatus(const std::string& dir, std::string* why);
// The same, from the file's text.
std::optional<WatcherStatus> ParseWatcherStatus(const std::string& text, std::string* why);

}  // namespace epd_bridge
