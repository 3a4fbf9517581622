// What a watcher tells other programs of its panel (the bridges, the web page), in a folder
// they may read but the panel's lines are not in: status.json (the panel, what it shows, when
// it was refreshed and may be refreshed next, what is pending, the last error), shown.png (the
// panel's picture now), history/ (the last pictures shown) and events.log (the log lines, with
// their times). Every file but the log is written whole, so that a reader never sees part of
// one. Publishing never holds up the panel: a folder that cannot be written is said once on
// the log, and the watch goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_picture.h"
#include "watch.h"
#include "watch_rules.h"

namespace epd_watch {

// The panel as the status names it.
struct PublishedPanel {
    std::string name;  // "1.54-bwr"
    int width = 0;     // pixels of the upright picture
    int height = 0;
    std::vector<std::string> colours;  // "white", "black", "red"
};

// The panel the watcher drives, for its status.
PublishedPanel WatchedPanel(const epd::Panel& panel);
// The kit's version, as the build names it: "0.1.0".
const char* KitVersion();

// The names in the folder, which the bridges and the web page read.
constexpr char kStatusFileName[] = "status.json";
constexpr char kShownFileName[] = "shown.png";
constexpr char kHistoryFolderName[] = "history";
constexpr char kEventsFileName[] = "events.log";
constexpr std::size_t kHistoryLength = 20;        // pictures kept in history/
constexpr std::size_t kEventsBytes = 256 * 1024;  // events.log is rotated to events.log.1 then
constexpr int kStatusFormat = 1;                  // status.json's "format"

class Publisher {
  public:
    // `following` is what the watch follows, `version` the watcher's.
    Publisher(std::string dir, PublishedPanel panel, std::string following, std::string version);
    // Creates the folder and history/ if need be; false with the reason.
    bool Prepare(std::string* why);
    // A line of the log, with the time (the wall clock's, in UTC) before it.
    void Log(int64_t wall_ns, const std::string& line);
    // After each event of the loop: status.json, and with planes newly shown, shown.png and a
    // picture in history/. `wall_ns` and `monotonic_ns` are now on the two clocks, so that
    // the rules' times can be told on the wall clock.
    void Report(const WatchReport& report, const RefreshRules& rules, int64_t wall_ns,
                int64_t monotonic_ns);
    const std::string& Where() const { return dir_; }

  private:
    void Failed(const std::string& why);
    void Rotate();

    std::string dir_;
    PublishedPanel panel_;
    const epd::Panel& drawn_;  // the kit's panel of that name, whose planes are published
    std::string following_;
    std::string version_;
    int events_fd_ = -1;
    std::size_t events_bytes_ = 0;
    bool failed_ = false;      // said once on the log until a write succeeds again
    std::string last_status_;  // not written again when nothing changed
};

// Writes the file whole: in full to a temporary file beside it (mode 0644, or as the umask
// allows), flushed to the disk, renamed over the old one and the folder flushed, so that a
// reader or a crash at any moment sees the old file or the new one. False with the reason.
bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* why);

// "2025-01-02T03:04:05Z": a moment of the wall clock in ISO 8601, UTC, to the second.
std::string IsoTime(int64_t wall_ns);
// A plane digest as the state and the status write it: 16 hexadecimal digits.
std::string DigestText(uint64_t digest);

// The panel's picture in its own colours (white, black, pure red), at its size, as a PNG.
std::vector<std::uint8_t> PanelPng(const epd::Panel& panel, const epd_picture::PlanePair& planes);

}  // namespace epd_watch
