// The page's schedule, read and changed one change at a time.
#include "web_schedule.h"

#include <algorithm>

#include "kit_json.h"
#include "watch_rules.h"

namespace epd_web {
namespace {

using Json = nlohmann::json;

// 409 answers a page whose picture of the schedule no longer fits the folder, 422 a result that
// fails the check, and 503 a folder that will not take a write. Each is thrown as a RequestError.
constexpr int kConflict = 409;
constexpr int kUnprocessable = 422;
constexpr int kServiceUnavailable = 503;
// A picture of the panel as the folder holds it is a few kilobytes; this is far above.
constexpr std::size_t kMaxPictureBytes = 2 * 1024 * 1024;

// The interval goes out in whole seconds by integer division, so a part of a second is dropped.
// The playlist keeps its order, and the page's places count from that order.
Json ScheduleJson(const epd_watch::Schedule& schedule) {
    Json spans = Json::array();
    for (const epd_watch::QuietSpan& span : schedule.quiet) {
        spans.push_back(epd_watch::QuietSpanText(span));
    }
    Json items = Json::array();
    for (const epd_watch::PlaylistItem& item : schedule.items) {
        items.push_back({{"file", item.file}, {"label", item.label}});
    }
    return {{"quiet_hours", {{"on", schedule.quiet_on}, {"spans", spans}}},
            {"playlist",
             {{"on", schedule.playlist_on},
              {"every_s", schedule.every_ns / epd_watch::kNsPerSecond},
              {"items", items}}}};
}

// The picture at the place the page names, as the page saw it there.
void CheckPlace(const epd_watch::Schedule& schedule, const PlaylistPlace& place) {
    // The bound is tested first, so the name is compared only where an item exists. If a page
    // names index 2 of three pictures and one has since been removed, 2 >= 2 is a conflict. The
    // name catches a change that left the place filled, such as a move.
    if (place.index >= schedule.items.size() || schedule.items[place.index].file != place.file) {
        throw RequestError(kConflict, "the playlist has changed meanwhile: see it as it is now");
    }
}

}  // namespace

// Takes no lock: Change calls this while it holds mutex_, which is not recursive, so locking here
// would deadlock.
std::string SchedulePage::Show(const epd_watch::PlaylistMinimum& minimum) const {
    std::string why;
    const std::optional<epd_watch::Schedule> schedule = folder_.Read(&why);
    Json json =
        schedule ? ScheduleJson(*schedule) : Json{{"quiet_hours", nullptr}, {"playlist", nullptr}};
    json["file"] = folder_.SchedulePath();
    json["error"] = schedule ? Json(nullptr) : Json(why);
    json["min_every_s"] = epd_watch::ShortestEveryNs(minimum.ns) / epd_watch::kNsPerSecond;
    // The replace handler turns bytes that are not valid UTF-8 into a replacement character, where
    // the default would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::vector<std::uint8_t>> SchedulePage::Picture(const std::string& file) const {
    std::string why;
    const std::optional<epd_watch::Schedule> schedule = folder_.Read(&why);
    // The name comes from the request, so it is matched against the schedule's items before a path
    // is made of it. An unreadable schedule names no pictures.
    if (!schedule ||
        std::none_of(schedule->items.begin(), schedule->items.end(),
                     [&](const epd_watch::PlaylistItem& item) { return item.file == file; })) {
        return std::nullopt;
    }
    try {
        epd_picture::InputRules plain;
        plain.streams = false;
        return epd_picture::ReadFile(folder_.PicturePath(file), kMaxPictureBytes, plain);
    } catch (const epd_picture::Error&) {
        return std::nullopt;
    }
}

template <typename Edit>
std::string SchedulePage::Change(const epd_watch::PlaylistMinimum& minimum, bool fresh, Edit edit) {
    // Held from the read to the answer, so that a second change starts from what the first one
    // wrote.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string why;
    epd_watch::Schedule schedule;
    if (!fresh) {
        const std::optional<epd_watch::Schedule> read = folder_.Read(&why);
        if (!read) {
            throw RequestError(kConflict, why + ": start a new schedule to change it");
        }
        schedule = *read;
    }
    // The edit works on a local copy. If it throws, or the check below fails, the schedule file
    // has not been written.
    edit(schedule);
    // Checked apart from the write, so that a bad change is answered 422 and a failing folder 503.
    if (!folder_.Check(schedule, minimum, &why)) {
        throw RequestError(kUnprocessable, why);
    }
    if (!folder_.Write(schedule, minimum, &why)) {
        throw RequestError(kServiceUnavailable, "cannot write the schedule: " + why);
    }
    // Show reads the folder again, so the answer is the schedule as stored, not the copy edited
    // here.
    return Show(minimum);
}

std::string SchedulePage::SetQuiet(const QuietChange& change,
                                   const epd_watch::PlaylistMinimum& minimum) {
    return Change(minimum, false, [&](epd_watch::Schedule& schedule) {
        schedule.quiet_on = change.on;
        schedule.quiet = change.spans;
    });
}

std::string SchedulePage::SetPlaylist(const PlaylistChange& change,
                                      const epd_watch::PlaylistMinimum& minimum) {
    return Change(minimum, false, [&](epd_watch::Schedule& schedule) {
        schedule.playlist_on = change.on;
        schedule.every_ns = change.every_ns;
    });
}

std::string SchedulePage::Add(const epd_picture::PlanePair& planes, const std::string& label,
                              const epd_watch::PlaylistMinimum& minimum) {
    return Change(minimum, false, [&](epd_watch::Schedule& schedule) {
        // Tested before PutPicture, so that a full playlist is refused without putting a picture
        // in the folder.
        if (schedule.items.size() >= epd_watch::kMaxPlaylistItems) {
            throw RequestError(kUnprocessable, "the playlist has " +
                                                   std::to_string(schedule.items.size()) +
                                                   " pictures, the most it takes");
        }
        std::string why;
        const std::optional<std::string> name = folder_.PutPicture(planes, &why);
        if (!name) {
            throw RequestError(kServiceUnavailable, "cannot put the picture in the folder: " + why);
        }
        schedule.items.push_back({*name, label});
    });
}

std::string SchedulePage::Remove(const PlaylistPlace& place,
                                 const epd_watch::PlaylistMinimum& minimum) {
    return Change(minimum, false, [&](epd_watch::Schedule& schedule) {
        CheckPlace(schedule, place);
        schedule.items.erase(schedule.items.begin() + static_cast<std::ptrdiff_t>(place.index));
    });
}

std::string SchedulePage::Move(const PlaylistPlace& place,
                               const epd_watch::PlaylistMinimum& minimum) {
    return Change(minimum, false, [&](epd_watch::Schedule& schedule) {
        CheckPlace(schedule, place);
        // Compared with the size before the erase: with four items the highest place is 3, which
        // is the end of the three that remain and still valid for insert.
        if (place.to >= schedule.items.size()) {
            throw RequestError(kBadRequest, "to is past the playlist's end");
        }
        // Copied, because the erase would leave a reference pointing at another item.
        const epd_watch::PlaylistItem moved = schedule.items[place.index];
        schedule.items.erase(schedule.items.begin() + static_cast<std::ptrdiff_t>(place.index));
        // The place counts in the finished list: moving A from 0 to 2 in A B C D leaves B C D,
        // then gives B C A D.
        schedule.items.insert(schedule.items.begin() + static_cast<std::ptrdiff_t>(place.to),
                              moved);
    });
}

std::string SchedulePage::Clear(const epd_watch::PlaylistMinimum& minimum) {
    // With fresh set nothing is read, so this works where the stored schedule cannot be read. The
    // empty edit leaves a default Schedule, which is checked and written like any other.
    return Change(minimum, true, [](epd_watch::Schedule&) {});
}

}  // namespace epd_web
