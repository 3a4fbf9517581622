// A watcher's schedule: quiet hours, in which the panel is not refreshed, and a playlist of
// pictures shown in turn. It is one small versioned JSON file that the page, epdkit-schedule
// and Python write beside the playlist's pictures, and that the watcher reads whole or not at
// all. Here: the file's format and its checks, and the quiet hours on the local wall clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace epd_watch {

constexpr int kMinutesPerDay = 24 * 60;

// A span of quiet hours on the local wall clock, in minutes of the day: from `from` up to (not
// including) `to`. A span whose end comes before its start crosses midnight (22:00-07:00).
struct QuietSpan {
    int from = 0;  // 0 to 1439
    int to = 0;    // 0 to 1439, not `from`
    bool operator==(const QuietSpan& other) const { return from == other.from && to == other.to; }
};

// "22:00-07:00": HH:MM-HH:MM, hours 00 to 23 (24:00 for the end of the day), minutes 00 to 59,
// the two ends different. Nothing, with the reason, for any other text.
std::optional<QuietSpan> ParseQuietSpan(std::string_view text, std::string* why);
// "22:00-07:00".
std::string QuietSpanText(const QuietSpan& span);
// "22:00-07:00, 12:30-13:30".
std::string QuietSpansText(const std::vector<QuietSpan>& spans);
// Whether the spans leave no minute of the day free: a panel under them could never be
// refreshed, not even once a day as it must be.
bool CoverTheDay(const std::vector<QuietSpan>& spans);

// Whether the local wall clock reads a time within a span at this moment of the system's clock
// (ns since the epoch, CLOCK_REALTIME), in the time zone of TZ or /etc/localtime. A span is
// wall-clock time on every day: the hour that a change to summer time skips never comes, and
// the hour that a change back repeats is quiet both times if it is in a span.
bool InQuietHours(const std::vector<QuietSpan>& spans, int64_t wall_ns);
// The first moment at or after wall_ns that is outside every span: wall_ns itself when it is
// not quiet, else the end of the quiet hours, to the minute of the local clock.
int64_t QuietHoursEnd(const std::vector<QuietSpan>& spans, int64_t wall_ns);
// "07:00", or "Sun 07:00" when the moment is not within the day of `now_ns`: a moment on the
// local clock, for the log.
std::string LocalClockText(int64_t wall_ns, int64_t now_ns);

// One picture of a playlist: a PNG of the panel's size in the schedule's folder.
struct PlaylistItem {
    std::string file;   // its name in the folder (IsItemFileName)
    std::string label;  // a few words for the page; may be empty
    bool operator==(const PlaylistItem& other) const {
        return file == other.file && label == other.label;
    }
};

struct Schedule {
    bool quiet_on = true;
    std::vector<QuietSpan> quiet;
    bool playlist_on = true;
    int64_t every_ns = 15 * 60 * 1'000'000'000LL;  // from one picture of the playlist to the next
    std::vector<PlaylistItem> items;
    bool operator==(const Schedule& other) const {
        return quiet_on == other.quiet_on && quiet == other.quiet &&
               playlist_on == other.playlist_on && every_ns == other.every_ns &&
               items == other.items;
    }

    // The quiet hours in force, the playlist in force.
    std::vector<QuietSpan> QuietInForce() const {
        return quiet_on ? quiet : std::vector<QuietSpan>{};
    }
    bool PlaylistRuns() const { return playlist_on && !items.empty(); }
};

// What a watcher's schedule does now, for the state it publishes (status.json).
struct ScheduleReport {
    std::string file;              // the schedule's file; empty when the watcher has none
    std::string error;             // why it cannot be used, while it cannot
    std::vector<QuietSpan> quiet;  // the quiet hours in force: the command line's and the file's
    bool quiet_now = false;
    int64_t quiet_until_wall_ns = 0;  // when they end, while quiet_now
    bool playlist_on = false;
    std::size_t items = 0;
    int64_t every_ns = 0;
    std::optional<std::size_t> item;  // the playlist's picture shown last, from 0
    std::string item_label;
    bool showing_item = false;                 // the panel shows it (not the followed picture)
    std::optional<int64_t> next_item_wall_ns;  // when the next one is due, while it runs
};

// The schedule's file in the watched folder, and the bounds a schedule keeps.
constexpr char kScheduleFileName[] = "schedule.json";
constexpr int kScheduleFormat = 1;
constexpr std::size_t kMaxScheduleBytes = 64 * 1024;
constexpr std::size_t kMaxQuietSpans = 8;
constexpr std::size_t kMaxPlaylistItems = 50;
constexpr std::size_t kMaxItemLabelBytes = 80;
constexpr std::size_t kMaxItemFileName = 64;
constexpr int64_t kShortestEveryNs = 60 * 1'000'000'000LL;            // a minute
constexpr int64_t kLongestEveryNs = 7 * 24 * 3600 * 1'000'000'000LL;  // a week

// Whether a name can be a playlist's picture in the schedule's folder: letters, digits, '_',
// '-' and '.', starting with a letter or digit, no "..", ending in ".png", at most
// kMaxItemFileName bytes. No path: a name from the schedule reaches no other folder.
bool IsItemFileName(std::string_view name);
// Whether a label can be shown and logged as it is: UTF-8 of up to kMaxItemLabelBytes, with no
// control character.
bool IsItemLabel(std::string_view label);
// The label cut to kMaxItemLabelBytes at a character's boundary, its line breaks and other
// control characters made spaces: a label made of a text's lines.
std::string ItemLabelOf(std::string_view text);

// The schedule as its file holds it (JSON, below); the writers' one format:
//   {"format": 1,
//    "quiet_hours": {"on": true, "spans": ["22:00-07:00"]},
//    "playlist": {"on": true, "every_s": 900,
//                 "items": [{"file": "playlist-0123456789abcdef.png", "label": "Kitchen"}]}}
std::string FormatSchedule(const Schedule& schedule);
// The schedule a file holds, checked whole: nothing, with the reason, for a file that is not
// JSON, nested deeper than a schedule, of another format, with a key that this version does
// not know, a value of the wrong kind or out of its bounds, quiet hours that cover the day, or
// more spans or items than a schedule has. The reason names the place, never what is there.
std::optional<Schedule> ParseSchedule(std::string_view text, std::string* why);

// Why the playlist is refreshed more often than `min_ns` allows, in words that say the
// panel's minimum (`whose`: "the 1.54-bwr panel", "the watcher's --min-interval"); nothing
// when it is not.
std::optional<std::string> PlaylistTooFast(const Schedule& schedule, int64_t min_ns,
                                           const std::string& whose);
// The shortest playlist interval for a panel whose refreshes are min_interval_ns apart: that,
// and never less than a minute.
int64_t ShortestEveryNs(int64_t min_interval_ns);

}  // namespace epd_watch
