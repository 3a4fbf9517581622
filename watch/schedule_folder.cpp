// The schedule's folder as its writers keep it.
#include "schedule_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "watch.h"
#include "watch_publish.h"

namespace epd_watch {
namespace {

namespace pic = epd_picture;

// lstat looks at the entry itself, so a link counts as not plain even when it leads to a PNG; a
// missing file gives false too.
bool IsPlainFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

ScheduleFolder::ScheduleFolder(std::string dir, const epd::Panel& panel)
    : dir_(std::move(dir)), panel_(panel) {}

// A missing file and an unusable one part here: the first gives an empty Schedule, the second
// nullopt with *why set.
std::optional<Schedule> ScheduleFolder::Read(std::string* why) const {
    const std::string path = SchedulePath();
    struct stat info {};
    // Only ENOENT means that there is no schedule yet. Any other failure goes on to the read
    // below, and so does a link that leads nowhere, since lstat finds the link itself.
    if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        return Schedule{};
    }
    try {
        pic::InputRules plain;
        plain.streams = false;
        const std::vector<std::uint8_t> bytes = pic::ReadFile(path, kMaxScheduleBytes, plain);
        std::string reason;
        std::optional<Schedule> schedule = ParseSchedule(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &reason);
        if (!schedule) {
            *why = path + " cannot be used: " + reason;
        }
        return schedule;
    } catch (const pic::Error& error) {
        *why = error.what();
        return std::nullopt;
    }
}

std::optional<std::string> ScheduleFolder::PutPicture(const pic::PlanePair& planes,
                                                      std::string* why) const {
    // The name comes from the planes alone, so putting the same picture twice writes one file. Its
    // prefix also marks it for the clean-up in Write: put the picture first, then write a schedule
    // that names it, because a Write that does not name it removes it.
    const std::string name =
        std::string(kPlaylistPicturePrefix) + DigestText(PlaneDigest(planes)) + ".png";
    const std::vector<std::uint8_t> png = PanelPng(panel_, planes);
    if (!WriteFileWhole(PicturePath(name), std::string(png.begin(), png.end()), why)) {
        return std::nullopt;
    }
    return name;
}

bool ScheduleFolder::Check(const Schedule& schedule, const PlaylistMinimum& minimum,
                           std::string* why) const {
    // Checked as the watcher will read it: what it would refuse is refused here, first.
    std::string reason;
    if (!ParseSchedule(FormatSchedule(schedule), &reason)) {
        *why = "the schedule cannot be written: " + reason;
        return false;
    }
    if (const std::optional<std::string> fast =
            PlaylistTooFast(schedule, minimum.ns, minimum.whose)) {
        *why = *fast;
        return false;
    }
    // The items are checked even when playlist_on is false, so a playlist that is switched off can
    // be switched on again with its pictures there.
    for (std::size_t i = 0; i < schedule.items.size(); ++i) {
        const std::string& file = schedule.items[i].file;
        if (!IsPlainFile(PicturePath(file))) {
            *why = "the playlist's picture " + std::to_string(i + 1) + " (" + file +
                   ") is not a file of " + dir_;
            return false;
        }
    }
    return true;
}

bool ScheduleFolder::Write(const Schedule& schedule, const PlaylistMinimum& minimum,
                           std::string* why) const {
    if (!Check(schedule, minimum, why)) {
        return false;
    }
    // A set, as several items may name one picture. A playlist that is off still counts here and
    // keeps its files.
    std::set<std::string> named;
    for (const PlaylistItem& item : schedule.items) {
        named.insert(item.file);
    }
    const std::string text = FormatSchedule(schedule);
    // The new schedule goes in before any picture is removed; the other way round, a crash in
    // between would leave the old schedule naming files that are gone.
    if (!WriteFileWhole(SchedulePath(), text, why)) {
        return false;
    }
    // The pictures of earlier schedules that this one drops. A removal that fails leaves a
    // file behind, and no schedule names it.
    if (DIR* folder = opendir(dir_.c_str()); folder != nullptr) {
        // The names are gathered first and unlinked after closedir, since POSIX leaves open what
        // readdir returns for entries removed during the scan.
        std::vector<std::string> dropped;
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            // A file without the prefix is left alone, whatever put it in the folder.
            if (name.rfind(kPlaylistPicturePrefix, 0) == 0 && IsItemFileName(name) &&
                named.count(name) == 0) {
                dropped.push_back(name);
            }
        }
        closedir(folder);
        for (const std::string& name : dropped) {
            unlink(PicturePath(name).c_str());
        }
    }
    return true;
}

PlaylistMinimum PlaylistMinimumOf(const epd::Panel& panel,
                                  std::optional<int64_t> watcher_interval_s) {
    // With a panel minimum of 180 s, a watcher at 300 s gives 300 s and its own name; one at 60 s
    // or 180 s, or none, gives the panel's 180 s.
    if (watcher_interval_s && *watcher_interval_s > panel.rules.min_interval_s) {
        return {*watcher_interval_s * kNsPerSecond, "the watcher's --min-interval"};
    }
    return {panel.rules.min_interval_s * kNsPerSecond, "the " + std::string(panel.name) + " panel"};
}

}  // namespace epd_watch
