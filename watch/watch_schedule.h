// A watcher's schedule at work: the quiet hours in force (the command line's and the schedule
// file's), the playlist and where it stands, kept in the state folder so that a restart goes
// on where it was. The loop (watch.h) asks it when it may refresh and what is due; the rules
// of the panel stay the loop's: nothing here brings a refresh nearer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "schedule.h"
#include "watch.h"
#include "watch_rules.h"
#include "watch_state.h"

namespace epd_watch {

// Where the playlist stands, across restarts.
struct PlaylistState {
    std::optional<std::string> item;   // the file of the playlist's picture shown last...
    uint32_t index = 0;                // ...and its place in the playlist then
    std::optional<Moment> since;       // when the panel last changed: the playlist goes on from it
    bool showing_item = false;         // the panel shows that picture, not the followed one
    std::optional<uint64_t> followed;  // the digest of the followed picture as last read
    bool operator==(const PlaylistState& other) const {
        return item == other.item && index == other.index && since == other.since &&
               showing_item == other.showing_item && followed == other.followed;
    }
};

// The state as its file holds it: a line of the format's name and version, a line per part
// that is known, and a check line that a torn or edited file does not match.
std::string FormatPlaylistState(const PlaylistState& state);
std::optional<PlaylistState> ParsePlaylistState(const std::string& text, std::string* why);

class PlaylistStore {
  public:
    virtual ~PlaylistStore() = default;
    // The state kept; none when there is none yet, or with `why` set when it cannot be read.
    virtual std::optional<PlaylistState> Load(std::string* why) = 0;
    virtual bool Save(const PlaylistState& state, std::string* why) = 0;
    virtual std::string Where() const = 0;
};

// The state in a file of the state folder, written whole (a temporary file, flushed, renamed,
// the folder flushed) and read only if it is a plain file, never through a link.
class PlaylistFile : public PlaylistStore {
  public:
    explicit PlaylistFile(const std::string& dir) : path_(dir + "/" + kFileName) {}
    std::optional<PlaylistState> Load(std::string* why) override;
    bool Save(const PlaylistState& state, std::string* why) override;
    std::string Where() const override { return path_; }

    static constexpr char kFileName[] = "playlist.state";

  private:
    std::string path_;
};

// A playlist's picture read from the schedule's folder: the file's path; throws Unreadable or
// LoadStopped as a Loader does.
using ItemLoader = std::function<Picture(const std::string& path)>;

struct ScheduleSettings {
    std::string file;              // the schedule's file, or empty for none
    std::vector<QuietSpan> quiet;  // quiet hours of the command line, always in force
    int64_t min_interval_ns = 0;   // the rules' interval: no playlist may be faster
    ItemLoader load_item;
};

class Scheduler {
  public:
    // Reads the playlist's state and the schedule's file, saying on the log what is in force.
    Scheduler(ScheduleSettings settings, Clock& clock, PlaylistStore& store, Log log);

    // Reads the schedule's file again, as it changed; a file that cannot be used is said once,
    // and the last good schedule (or none) stays in force. Whether the playlist stopped while
    // the panel showed one of its pictures: then the followed picture is to be shown again.
    bool Reload();

    // Quiet hours, on the clock's monotonic scale.
    bool HasQuietHours() const { return !QuietSpans().empty(); }
    bool QuietNow();
    // `at`, or the end of the quiet hours that it falls in (kNeverNs stays so).
    int64_t OutOfQuiet(int64_t at);

    // The playlist's next picture is due then; none while no playlist runs.
    std::optional<int64_t> ItemDueNs() const;
    // Whether the panel shows the playlist's picture rather than the followed one (which may
    // have left the playlist since: it stays until the next one comes).
    bool ShowsItem() const;

    struct Item {
        std::size_t index;
        Picture picture;
    };
    // The playlist's next picture that reads, from the one after the last shown; each that
    // does not read is skipped with a line on the log. None when none reads: the next try is
    // an interval later.
    std::optional<Item> Next();
    // The picture shown last, for a refresh that the maximum age calls for; none if it does
    // not read or has left the playlist.
    std::optional<Item> Current();
    // The picture of `index` is on the panel now (shown, or it was already).
    void ItemShown(std::size_t index);
    // The followed picture was read (its digest), and shown: the playlist goes on from now.
    void FollowedRead(uint64_t digest);
    void FollowedShown();
    // Whether the followed picture is the one read before the last stop, while the panel
    // shows the playlist: at a restart the playlist then goes on rather than give way to it.
    bool FollowedAsBefore(uint64_t digest) const;

    ScheduleReport Report();

    static constexpr int64_t kNeverNs = std::numeric_limits<int64_t>::max();

  private:
    std::vector<QuietSpan> QuietSpans() const;
    // The moment of the clock's monotonic scale on the wall clock, and back.
    int64_t WallAt(int64_t monotonic_ns);
    std::optional<std::size_t> IndexOfShown() const;
    std::string ItemName(std::size_t index) const;
    void Take(const Schedule& schedule);
    void Save();

    ScheduleSettings settings_;
    Clock& clock_;
    PlaylistStore& store_;
    Log log_;
    std::optional<Schedule> schedule_;  // the file's, in force
    std::string error_;                 // what is wrong with the file, while it is
    PlaylistState state_;
    std::optional<int64_t> since_ns_;  // when the panel last changed, on the monotonic clock
    bool save_failed_ = false;
};

}  // namespace epd_watch
