// The watcher's published state: status.json, shown.png, history/ and events.log.
#include "watch_publish.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>
#include "kit_json.h"

#include "epd_geometry.h"

namespace epd_watch {
namespace {

namespace pic = epd_picture;
using Json = nlohmann::json;

constexpr char kTemporaryPrefix[] = ".publish.";
constexpr char kPngSuffix[] = ".png";

// Reads errno, so it has to be called right after the call that failed, before another one can
// overwrite the value.
std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// write may take only part of the bytes, so the loop goes on from where the last call ended. A
// call interrupted by a signal is tried again. A return of 0 counts as failure, since looping on
// it might never end. Empty input succeeds without a write.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// The folder part of a path, by its last slash: "a.png" gives ".", "/a.png" gives "/", and
// "/x/a.png" gives "/x". The root needs its own case because cutting before the slash would leave
// an empty string.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename is an entry in the folder, so it survives a power cut for certain only once the folder
// itself is flushed. The reason is taken before close, which could change errno, and `why` is
// touched only on failure.
bool SyncFolder(const std::string& dir, std::string* why) {
    const int folder = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && fsync(folder) == 0;
    if (!synced) {
        *why = Reason("cannot flush " + dir + " to the disk");
    }
    if (folder >= 0) {
        close(folder);
    }
    return synced;
}

// A moment of the wall clock as the status gives it: ISO 8601 and Unix seconds, or null.
Json IsoOrNull(const std::optional<int64_t>& wall_ns) {
    return wall_ns ? Json(IsoTime(*wall_ns)) : Json(nullptr);
}
Json UnixSeconds(const std::optional<int64_t>& wall_ns) {
    if (!wall_ns) {
        return nullptr;
    }
    // Rounded down, as the ISO time is.
    const int64_t s = *wall_ns / kNsPerSecond;
    // Integer division cuts towards zero, which before 1970 is upwards. For -1.5 s it gives -1,
    // and as that times a second is not the input, one more is taken off: -2. Whole seconds stay
    // as they are.
    return *wall_ns < 0 && s * kNsPerSecond != *wall_ns ? s - 1 : s;
}

// What the schedule does now: its quiet hours in force and whether they hold now, until when;
// the playlist and its picture.
Json ScheduleJson(const ScheduleReport& schedule) {
    Json spans = Json::array();
    for (const QuietSpan& span : schedule.quiet) {
        spans.push_back(QuietSpanText(span));
    }
    std::optional<int64_t> until;
    // The end is filled in only while quiet hours hold, so both quiet_until fields are null at
    // other times, whatever the report carries.
    if (schedule.quiet_now) {
        until = schedule.quiet_until_wall_ns;
    }
    Json json = {{"file", schedule.file.empty() ? Json(nullptr) : Json(schedule.file)},
                 {"error", schedule.error.empty() ? Json(nullptr) : Json(schedule.error)},
                 {"quiet_hours", spans},
                 {"quiet_now", schedule.quiet_now},
                 {"quiet_until", IsoOrNull(until)},
                 {"quiet_until_unix", UnixSeconds(until)},
                 {"playlist", nullptr}};
    // Without a schedule file the playlist stays the null set above, so a reader can tell no
    // schedule from a playlist that is off. The picture's index counts from 0 and is told from 1:
    // index 0 becomes picture 1.
    if (!schedule.file.empty()) {
        json["playlist"] = {
            {"on", schedule.playlist_on},
            {"pictures", schedule.items},
            {"every_s", schedule.every_ns / kNsPerSecond},
            {"picture", schedule.item ? Json(*schedule.item + 1) : Json(nullptr)},
            {"label", schedule.item ? Json(schedule.item_label) : Json(nullptr)},
            {"showing", schedule.showing_item},
            {"next", IsoOrNull(schedule.next_item_wall_ns)},
            {"next_unix", UnixSeconds(schedule.next_item_wall_ns)},
        };
    }
    return json;
}

// "20250102T030405Z-0123456789abcdef.png": sorted by name, the oldest first.
std::string HistoryName(int64_t wall_ns, uint64_t digest) {
    // Dropping the dashes and colons keeps every field at its fixed width, so order by name is
    // still order by time, which the pruning in Report relies on. The same planes shown twice
    // within one second get the same name, and the later file replaces the earlier.
    std::string iso = IsoTime(wall_ns);
    iso.erase(std::remove_if(iso.begin(), iso.end(), [](char c) { return c == '-' || c == ':'; }),
              iso.end());
    return iso + "-" + DigestText(digest) + kPngSuffix;
}

}  // namespace

PublishedPanel WatchedPanel(const epd::Panel& panel) {
    std::vector<std::string> colours = {"white", "black"};
    if (panel.red) {
        colours.emplace_back("red");
    }
    return PublishedPanel{std::string(panel.name), panel.UprightWidth(), panel.UprightHeight(),
                          colours};
}

const char* KitVersion() {
    return EPD_KIT_VERSION;
}

std::string IsoTime(int64_t wall_ns) {
    time_t seconds = static_cast<time_t>(wall_ns / kNsPerSecond);
    // Rounds down before 1970, where the division rounds up: -1 ns divides to 0, is seen not to be
    // whole, and becomes second -1, that is 1969-12-31T23:59:59Z. UnixSeconds must round the same
    // way, or the two forms of one moment would differ.
    if (wall_ns < 0 && static_cast<int64_t>(seconds) * kNsPerSecond != wall_ns) {
        --seconds;
    }
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string DigestText(uint64_t digest) {
    // Sixteen digits and the closing null. The zero padding keeps the width fixed: 255 becomes
    // 00000000000000ff.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digest));
    return text;
}

std::vector<std::uint8_t> PanelPng(const epd::Panel& panel, const pic::PlanePair& planes) {
    return pic::EncodePng(pic::Render(pic::FromPlanes(panel, planes, pic::Layout::kFullScreen), 1));
}

bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string* why) {
    const std::string dir = FolderOf(path);
    // The temporary file has to be in the target's own folder, because rename replaces a file in
    // one step only within one file system. mkostemp puts a unique ending in place of the six X's
    // and opens the file for its owner alone, hence the fchmod below.
    std::string temporary = dir + "/" + kTemporaryPrefix + "XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *why = Reason("cannot create a file in " + dir);
        return false;
    }
    // Readable by all, as the umask allows: a reader runs as another user.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is set to 0 and put back at once. Nothing
    // that creates a file may come between the two calls.
    umask(mask);
    // The data is flushed before the rename below. The other way round, a crash could leave the
    // final name on a file whose contents never reached the disk.
    const bool written = fchmod(fd, 0644 & ~mask) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    // Kept because close may overwrite errno. The message then gives close's error only if
    // everything before it succeeded.
    const int write_error = errno;
    if (close(fd) != 0 || !written) {
        *why = "cannot write " + temporary + ": " + std::strerror(written ? errno : write_error);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *why = Reason("cannot put " + temporary + " in place of " + path);
        unlink(temporary.c_str());
        return false;
    }
    // By now the new file is in place. False from here means only that the rename may not outlast
    // a crash, though callers treat it like any other failure.
    return SyncFolder(dir, why);
}

// drawn_ looks up the name in panel_, not in the parameter, which has been moved from by then.
// Members are initialised in the order they are declared, so panel_ must stay declared before
// drawn_. A name the kit does not know falls back to the default panel.
Publisher::Publisher(std::string dir, PublishedPanel panel, std::string following,
                     std::string version)
    : dir_(std::move(dir)),
      panel_(std::move(panel)),
      drawn_(epd::FindPanel(panel_.name) != nullptr ? *epd::FindPanel(panel_.name)
                                                    : epd::DefaultPanel()),
      following_(std::move(following)),
      version_(std::move(version)) {}

bool Publisher::Prepare(std::string* why) {
    // The folder comes before history/ inside it. mkdir makes one level only, so the parent of
    // dir_ must exist already. A folder left from an earlier run is accepted through EEXIST.
    for (const std::string& folder : {dir_, dir_ + "/" + kHistoryFolderName}) {
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            *why = Reason("cannot make " + folder);
            return false;
        }
    }
    const std::string events = dir_ + "/" + kEventsFileName;
    events_fd_ = open(events.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (events_fd_ < 0) {
        *why = Reason("cannot open " + events);
        return false;
    }
    struct stat info {};
    // Counting starts from what earlier runs left in the file, so the size limit holds across
    // restarts. If the size cannot be read, it starts from 0.
    events_bytes_ = fstat(events_fd_, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    return true;
}

void Publisher::Failed(const std::string& why) {
    if (!failed_) {
        failed_ = true;
        // Straight to the file rather than through the log, which would come back here.
        std::fprintf(stderr, "cannot publish the panel's state in %s: %s\n", dir_.c_str(),
                     why.c_str());
    }
}

// The open descriptor follows the renamed file, so it is closed and the path opened afresh. An
// existing events.log.1 is replaced, which keeps one older file. If the rename fails, the same
// file is appended to, and the count from 0 puts off the next try until another kEventsBytes are
// written.
void Publisher::Rotate() {
    const std::string events = dir_ + "/" + kEventsFileName;
    if (rename(events.c_str(), (events + ".1").c_str()) != 0) {
        Failed(Reason("cannot rotate " + events));
    }
    close(events_fd_);
    events_fd_ = open(events.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    events_bytes_ = 0;
}

void Publisher::Log(int64_t wall_ns, const std::string& line) {
    // Before Prepare has opened the file, or after a rotation that could not reopen it, lines are
    // dropped without a word.
    if (events_fd_ < 0) {
        return;
    }
    const std::string text = IsoTime(wall_ns) + " " + line + "\n";
    // An empty file is never rotated, so a single line longer than the limit is still written,
    // alone in its file. A line that fills the file to exactly kEventsBytes does not rotate it.
    if (events_bytes_ > 0 && events_bytes_ + text.size() > kEventsBytes) {
        Rotate();
    }
    if (events_fd_ < 0 || !WriteAll(events_fd_, text)) {
        Failed(Reason("cannot write " + dir_ + "/" + kEventsFileName));
        return;
    }
    events_bytes_ += text.size();
}

// Writes the pictures first, then the status built from the report and the rules' state. The first
// failure stops the later writes, and its reason is the one told. Both clock values must be taken
// at the same moment, since each time in the status is reckoned from their difference.
void Publisher::Report(const WatchReport& report, const RefreshRules& rules, int64_t wall_ns,
                       int64_t monotonic_ns) {
    const PanelState& state = rules.state();
    // A time of the rules' monotonic scale, told on the wall clock.
    const auto on_wall = [&](int64_t at_ns) { return wall_ns + (at_ns - monotonic_ns); };
    std::string why;
    bool good = true;

    if (report.shown != nullptr && state.shows) {
        const std::string png = [&] {
            const std::vector<std::uint8_t> bytes = PanelPng(drawn_, *report.shown);
            return std::string(bytes.begin(), bytes.end());
        }();
        const std::string history = dir_ + "/" + kHistoryFolderName;
        good = WriteFileWhole(dir_ + "/" + kShownFileName, png, &why) &&
               WriteFileWhole(history + "/" + HistoryName(wall_ns, *state.shows), png, &why);
        // The oldest pictures go, down to the last kHistoryLength.
        std::vector<std::string> names;
        if (DIR* folder = opendir(history.c_str()); folder != nullptr) {
            while (const dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                // The length check keeps size() - 4 from wrapping below zero and leaves out a bare
                // ".png". Names with a leading dot are the temporary files of WriteFileWhole,
                // which are not pictures to count or remove.
                if (name.size() > 4 && name.compare(name.size() - 4, 4, kPngSuffix) == 0 &&
                    name[0] != '.') {
                    names.push_back(name);
                }
            }
            closedir(folder);
        }
        std::sort(names.begin(), names.end());
        // The sum is on the left because names.size() - kHistoryLength would wrap round with fewer
        // than 20 pictures. With 23 names, indexes 0 to 2, the oldest, are removed and 20 stay.
        for (std::size_t i = 0; i + kHistoryLength < names.size(); ++i) {
            unlink((history + "/" + names[i]).c_str());
        }
    }

    Json status;
    status["format"] = kStatusFormat;
    status["panel"] = {{"name", panel_.name},
                       {"width", panel_.width},
                       {"height", panel_.height},
                       {"colours", panel_.colours}};
    status["watcher"] = {{"version", version_}, {"following", following_}};
    status["digest"] = state.shows ? Json(DigestText(*state.shows)) : Json(nullptr);
    std::optional<int64_t> refreshed;
    if (state.refreshed) {
        refreshed = state.refreshed->wall_ns;
    }
    status["last_refresh"] = IsoOrNull(refreshed);
    status["last_refresh_unix"] = UnixSeconds(refreshed);
    std::optional<int64_t> next;
    if (!report.stopped && rules.EarliestNs() != RefreshRules::kNoLimit) {
        // A limit already past is told as now, not as a moment gone by: 90 s when the clock stands
        // at 100 s would otherwise come out 10 s ago. The pending time below is held to now in the
        // same way.
        next = std::max(wall_ns, on_wall(rules.EarliestNs()));
    } else if (!report.stopped) {
        next = wall_ns;  // no refresh is known: one may come at once
    }
    status["next_refresh"] = IsoOrNull(next);
    status["next_refresh_unix"] = UnixSeconds(next);
    status["refreshing"] = state.refreshing.has_value();
    status["pending"] = report.pending;
    std::optional<int64_t> pending_at;
    if (report.pending) {
        pending_at = std::max(wall_ns, on_wall(report.pending_at_ns));
    }
    status["pending_at"] = IsoOrNull(pending_at);
    status["pending_at_unix"] = UnixSeconds(pending_at);
    status["last_error"] = report.last_error.empty() ? Json(nullptr) : Json(report.last_error);
    status["running"] = !report.stopped;
    status["waiting_for"] = report.waiting_for.empty() ? Json(nullptr) : Json(report.waiting_for);
    status["rules"] = {{"min_interval_s", rules.rules().min_interval_ns / kNsPerSecond},
                       {"max_age_s", rules.rules().max_age_ns / kNsPerSecond}};
    status["schedule"] = report.schedule ? ScheduleJson(*report.schedule) : Json(nullptr);
    // Invalid UTF-8 in a message (a file name) is replaced, never a reason to write nothing.
    const std::string text = status.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    // An unchanged text is not written again, which spares the disk two flushes. last_status_ is
    // set only after a successful write, so a failed one is tried again at the next report even if
    // the text is the same.
    if (good && text != last_status_) {
        good = WriteFileWhole(dir_ + "/" + kStatusFileName, text, &why);
        if (good) {
            last_status_ = text;
        }
    }
    if (!good) {
        Failed(why);
    } else {
        failed_ = false;
    }
}

}  // namespace epd_watch
