// A watcher's schedule: its file's format and checks, and the quiet hours on the local clock.
#include "schedule.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "kit_json.h"
#include "watch_rules.h"

namespace epd_watch {
namespace {

using Json = nlohmann::json;

constexpr int kMaxDepth = 4;  // the file, the playlist, its items, an item

bool InSpan(const QuietSpan& span, int minute) {
    return span.from < span.to ? minute >= span.from && minute < span.to
                               : minute >= span.from || minute < span.to;
}

bool InSpans(const std::vector<QuietSpan>& spans, int minute) {
    return std::any_of(spans.begin(), spans.end(),
                       [minute](const QuietSpan& span) { return InSpan(span, minute); });
}

// Minutes from `minute` of the day to the first minute that is quiet (or not, for `quiet`
// false), if there is one.
std::optional<int> MinutesTo(const std::vector<QuietSpan>& spans, int minute, bool quiet) {
    for (int ahead = 1; ahead <= kMinutesPerDay; ++ahead) {
        if (InSpans(spans, (minute + ahead) % kMinutesPerDay) == quiet) {
            return ahead;
        }
    }
    return std::nullopt;
}

// The local clock at a second of the system's clock.
struct Local {
    int minute = 0;   // of the day
    int second = 0;   // of the minute
    long offset = 0;  // from UTC, in seconds: a change of it is a change of summer time
};

Local LocalAt(time_t seconds) {
    tm local{};
    localtime_r(&seconds, &local);
    return Local{local.tm_hour * 60 + local.tm_min, std::min(local.tm_sec, 59), local.tm_gmtoff};
}

time_t SecondsOf(int64_t wall_ns) {
    time_t seconds = static_cast<time_t>(wall_ns / kNsPerSecond);
    if (wall_ns < 0 && static_cast<int64_t>(seconds) * kNsPerSecond != wall_ns) {
        --seconds;
    }
    return seconds;
}

// The first moment at or after wall_ns at which the local clock is within a span (`quiet`) or
// outside every span; wall_ns when it is so already, or when no such moment comes within two
// days (spans that cover the whole day never end). From minute to minute of the local clock:
// across a stretch of minutes in one leap where the clock's offset from UTC is the same at both
// ends (no change of summer time in between), else a minute at a time until the change is past.
int64_t FirstMoment(const std::vector<QuietSpan>& spans, int64_t wall_ns, bool quiet) {
    time_t at = SecondsOf(wall_ns);
    if (InSpans(spans, LocalAt(at).minute) == quiet) {
        return wall_ns;
    }
    for (int step = 0; step < 2 * kMinutesPerDay + 2; ++step) {
        const Local here = LocalAt(at);
        if (InSpans(spans, here.minute) == quiet) {
            return static_cast<int64_t>(at) * kNsPerSecond;
        }
        const time_t minute_start = at - here.second;
        const std::optional<int> ahead = MinutesTo(spans, here.minute, quiet);
        if (!ahead) {
            break;
        }
        const time_t leap = minute_start + static_cast<time_t>(60) * *ahead;
        at = LocalAt(leap).offset == here.offset ? leap : minute_start + 60;
    }
    return wall_ns;
}

// "HH:MM" read into minutes of the day; 24:00 as the end of a day when `end`.
std::optional<int> ClockMinutes(std::string_view text, bool end) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() != 5 || !digit(text[0]) || !digit(text[1]) || text[2] != ':' ||
        !digit(text[3]) || !digit(text[4])) {
        return std::nullopt;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (minutes > 59 || hours > 24 || (hours == 24 && (!end || minutes != 0))) {
        return std::nullopt;
    }
    return (hours * 60 + minutes) % kMinutesPerDay;
}

std::string ClockText(int minutes) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 100, minutes % 60);
    return text;
}

// A refusal of the file, by the place of what is wrong.
struct Refused {
    std::string why;
};

// The object's keys are among `known` (listed in the message as they are in it).
void OnlyKeys(const Json& object, const char* where, std::initializer_list<const char*> known) {
    for (const auto& entry : object.items()) {
        if (std::none_of(known.begin(), known.end(),
                         [&](const char* key) { return entry.key() == key; })) {
            std::string list;
            for (const char* key : known) {
                list += (list.empty() ? "" : ", ") + std::string(key);
            }
            throw Refused{std::string(where) + " has a key other than " + list};
        }
    }
}

bool Flag(const Json& object, const char* key, const char* where) {
    if (!object.contains(key)) {
        return true;
    }
    if (!object[key].is_boolean()) {
        throw Refused{std::string(where) + "'s \"" + key + "\" is not true or false"};
    }
    return object[key].get<bool>();
}

std::vector<QuietSpan> ReadQuiet(const Json& quiet, bool* on) {
    if (!quiet.is_object()) {
        throw Refused{"its quiet_hours is not an object"};
    }
    OnlyKeys(quiet, "its quiet_hours", {"on", "spans"});
    *on = Flag(quiet, "on", "its quiet_hours");
    std::vector<QuietSpan> spans;
    if (!quiet.contains("spans")) {
        return spans;
    }
    const Json& list = quiet["spans"];
    if (!list.is_array() || list.size() > kMaxQuietSpans) {
        throw Refused{"its quiet_hours' spans are not a list of up to " +
                      std::to_string(kMaxQuietSpans)};
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string why;
        const std::optional<QuietSpan> span =
            list[i].is_string() ? ParseQuietSpan(list[i].get<std::string>(), &why) : std::nullopt;
        if (!span) {
            throw Refused{"its quiet hours' span " + std::to_string(i + 1) +
                          " is not HH:MM-HH:MM, two different times of the day"};
        }
        spans.push_back(*span);
    }
    if (*on && CoverTheDay(spans)) {
        throw Refused{
            "its quiet hours cover the whole day: the panel must be refreshed once a day"};
    }
    return spans;
}

void ReadPlaylist(const Json& playlist, Schedule* schedule) {
    if (!playlist.is_object()) {
        throw Refused{"its playlist is not an object"};
    }
    OnlyKeys(playlist, "its playlist", {"on", "every_s", "items"});
    schedule->playlist_on = Flag(playlist, "on", "its playlist");
    if (playlist.contains("every_s")) {
        const Json& every = playlist["every_s"];
        constexpr int64_t kLow = kShortestEveryNs / kNsPerSecond;
        constexpr int64_t kHigh = kLongestEveryNs / kNsPerSecond;
        if (!every.is_number_integer() || every.get<int64_t>() < kLow ||
            every.get<int64_t>() > kHigh) {
            throw Refused{"its playlist's every_s is not a whole number of seconds from " +
                          std::to_string(kLow) + " to " + std::to_string(kHigh)};
        }
        schedule->every_ns = every.get<int64_t>() * kNsPerSecond;
    }
    if (!playlist.contains("items")) {
        return;
    }
    const Json& items = playlist["items"];
    if (!items.is_array() || items.size() > kMaxPlaylistItems) {
        throw Refused{"its playlist's items are not a list of up to " +
                      std::to_string(kMaxPlaylistItems)};
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string where = "its playlist's item " + std::to_string(i + 1);
        const Json& item = items[i];
        if (!item.is_object()) {
            throw Refused{where + " is not an object"};
        }
        OnlyKeys(item, where.c_str(), {"file", "label"});
        if (!item.contains("file") || !item["file"].is_string() ||
            !IsItemFileName(item["file"].get<std::string>())) {
            throw Refused{where +
                          " does not name a PNG of the folder (letters, digits, _ - and ., " +
                          "ending in .png)"};
        }
        PlaylistItem read{item["file"].get<std::string>(), ""};
        if (item.contains("label")) {
            if (!item["label"].is_string() || !IsItemLabel(item["label"].get<std::string>())) {
                throw Refused{where + "'s label is not a line of up to " +
                              std::to_string(kMaxItemLabelBytes) + " bytes"};
            }
            read.label = item["label"].get<std::string>();
        }
        schedule->items.push_back(read);
    }
}

}  // namespace

std::optional<QuietSpan> ParseQuietSpan(std::string_view text, std::string* why) {
    const std::size_t dash = text.find('-');
    const std::optional<int> from =
        dash == std::string_view::npos ? std::nullopt : ClockMinutes(text.substr(0, dash), false);
    const std::optional<int> to =
        dash == std::string_view::npos ? std::nullopt : ClockMinutes(text.substr(dash + 1), true);
    if (!from || !to) {
        *why = "quiet hours are HH:MM-HH:MM (22:00-07:00), from 00:00 to 24:00";
        return std::nullopt;
    }
    if (*from == *to) {
        *why = "quiet hours from a time to the same time are no span (give two different times)";
        return std::nullopt;
    }
    return QuietSpan{*from, *to};
}

std::string QuietSpanText(const QuietSpan& span) {
    return ClockText(span.from) + "-" + ClockText(span.to);
}

std::string QuietSpansText(const std::vector<QuietSpan>& spans) {
    std::string text;
    for (const QuietSpan& span : spans) {
        text += (text.empty() ? "" : ", ") + QuietSpanText(span);
    }
    return text;
}

bool CoverTheDay(const std::vector<QuietSpan>& spans) {
    for (int minute = 0; minute < kMinutesPerDay; ++minute) {
        if (!InSpans(spans, minute)) {
            return false;
        }
    }
    return true;
}

bool InQuietHours(const std::vector<QuietSpan>& spans, int64_t wall_ns) {
    if (spans.empty()) {
        return false;
    }
    tzset();  // a time zone set meanwhile (raspi-config, timedatectl) counts from now on
    return InSpans(spans, LocalAt(SecondsOf(wall_ns)).minute);
}

int64_t QuietHoursEnd(const std::vector<QuietSpan>& spans, int64_t wall_ns) {
    return InQuietHours(spans, wall_ns) ? FirstMoment(spans, wall_ns, false) : wall_ns;
}

std::string LocalClockText(int64_t wall_ns, int64_t now_ns) {
    tzset();
    const time_t at = SecondsOf(wall_ns);
    const time_t now = SecondsOf(now_ns);
    tm local{};
    tm today{};
    localtime_r(&at, &local);
    localtime_r(&now, &today);
    const bool same_day = local.tm_year == today.tm_year && local.tm_yday == today.tm_yday;
    char text[32];
    std::strftime(text, sizeof text, same_day ? "%H:%M" : "%a %H:%M", &local);
    return text;
}

bool IsItemFileName(std::string_view name) {
    constexpr std::string_view kSuffix = ".png";
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    };
    return name.size() > kSuffix.size() && name.size() <= kMaxItemFileName &&
           name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0 &&
           std::all_of(name.begin(), name.end(), allowed) && name[0] != '.' && name[0] != '-' &&
           name[0] != '_' && name.find("..") == std::string_view::npos;
}

bool IsItemLabel(std::string_view label) {
    if (label.size() > kMaxItemLabelBytes) {
        return false;
    }
    for (std::size_t i = 0; i < label.size();) {
        const auto byte = static_cast<unsigned char>(label[i]);
        if (byte < 0x20 || byte == 0x7f) {
            return false;
        }
        // A UTF-8 sequence whole: its length by its first byte, its other bytes 10xxxxxx.
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
        if ((byte >= 0x80 && byte < 0xc2) || byte > 0xf4 || i + length > label.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(label[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        // The C1 controls (U+0080 to U+009F) are controls too.
        if (byte == 0xc2 && static_cast<unsigned char>(label[i + 1]) < 0xa0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string ItemLabelOf(std::string_view text) {
    std::string label;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        label += byte < 0x20 || byte == 0x7f ? ' ' : c;
    }
    // Runs of spaces (a line break between words, say) are one.
    label.erase(std::unique(label.begin(), label.end(),
                            [](char a, char b) { return a == ' ' && b == ' '; }),
                label.end());
    while (!label.empty() && label.back() == ' ') {
        label.pop_back();
    }
    if (!label.empty() && label.front() == ' ') {
        label.erase(0, 1);
    }
    // Cut at a character's first byte, then drop what is still not a whole label (a broken
    // sequence in a text that was not UTF-8).
    std::size_t size = std::min(label.size(), kMaxItemLabelBytes);
    while (size > 0 && size < label.size() &&
           (static_cast<unsigned char>(label[size]) & 0xc0) == 0x80) {
        --size;
    }
    label.resize(size);
    while (!label.empty() && !IsItemLabel(label)) {
        label.pop_back();
    }
    return label;
}

std::string FormatSchedule(const Schedule& schedule) {
    Json spans = Json::array();
    for (const QuietSpan& span : schedule.quiet) {
        spans.push_back(QuietSpanText(span));
    }
    Json items = Json::array();
    for (const PlaylistItem& item : schedule.items) {
        items.push_back({{"file", item.file}, {"label", item.label}});
    }
    // In the order a person reads it.
    nlohmann::ordered_json file;
    file["format"] = kScheduleFormat;
    file["quiet_hours"] = {{"on", schedule.quiet_on}, {"spans", spans}};
    file["playlist"] = {{"on", schedule.playlist_on},
                        {"every_s", schedule.every_ns / kNsPerSecond},
                        {"items", items}};
    return file.dump(2) + "\n";
}

std::optional<Schedule> ParseSchedule(std::string_view text, std::string* why) {
    if (text.size() > kMaxScheduleBytes) {
        *why =
            "it is longer than a schedule (" + std::to_string(kMaxScheduleBytes / 1024) + " KiB)";
        return std::nullopt;
    }
    if (!NestedWithin(text, kMaxDepth)) {
        *why = "it is nested deeper than a schedule";
        return std::nullopt;
    }
    const Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        *why = "it is not JSON (or not UTF-8)";
        return std::nullopt;
    }
    try {
        if (!json.is_object()) {
            throw Refused{"it is not a JSON object"};
        }
        OnlyKeys(json, "it", {"format", "quiet_hours", "playlist"});
        if (!json.contains("format") || !json["format"].is_number_integer() ||
            json["format"].get<int64_t>() != kScheduleFormat) {
            throw Refused{"its format is not " + std::to_string(kScheduleFormat) +
                          ", the one this version reads"};
        }
        Schedule schedule;
        if (json.contains("quiet_hours")) {
            schedule.quiet = ReadQuiet(json["quiet_hours"], &schedule.quiet_on);
        }
        if (json.contains("playlist")) {
            ReadPlaylist(json["playlist"], &schedule);
        }
        return schedule;
    } catch (const Refused& refused) {
        *why = refused.why;
        return std::nullopt;
    }
}

int64_t ShortestEveryNs(int64_t min_interval_ns) {
    return std::max(kShortestEveryNs, min_interval_ns);
}

std::optional<std::string> PlaylistTooFast(const Schedule& schedule, int64_t min_ns,
                                           const std::string& whose) {
    const int64_t shortest = ShortestEveryNs(min_ns);
    if (!schedule.playlist_on || schedule.every_ns >= shortest) {
        return std::nullopt;
    }
    return "a playlist's picture every " + Duration(schedule.every_ns) + " is more often than " +
           whose + " allows: its pictures must be at least " + Duration(shortest) + " apart";
}

}  // namespace epd_watch
