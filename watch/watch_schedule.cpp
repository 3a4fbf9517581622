// A watcher's schedule at work: its quiet hours, its playlist and the playlist's state.
#include "watch_schedule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

#include "epd_picture.h"
#include "state_record.h"
#include "watch_publish.h"

namespace epd_watch {
namespace {

namespace pic = epd_picture;

// Decides which playlist picture comes next and when, and which quiet hours hold, and keeps the
// playlist's place across restarts. The constructor restores the saved state and then reads the
// schedule file; later reloads replace the schedule only with one that parses and fits the command
// line's settings. Next and Current load a picture without moving the place, so the caller reports
// back through ItemShown or FollowedShown, which record it and save. Due times run on the
// monotonic clock, while the saved state holds a Moment from which a later run works out the
// picture's age.
constexpr char kHeader[] = "epdkit playlist state 1";
constexpr std::size_t kMaxStateBytes = 4096;  // far more than a state: anything longer is none

using record::MomentText;
using record::Number;

// "a playlist of 3 pictures, one every 15 min": the schedule in force, for the log.
std::string Describe(const Schedule& schedule, const std::vector<QuietSpan>& quiet) {
    std::string text = quiet.empty() ? "no quiet hours" : "quiet hours " + QuietSpansText(quiet);
    if (!schedule.quiet_on && !schedule.quiet.empty()) {
        text += " (its own are off)";
    }
    const std::string pictures = std::to_string(schedule.items.size()) +
                                 (schedule.items.size() == 1 ? " picture" : " pictures");
    if (!schedule.playlist_on) {
        return text + "; its playlist is off (" + pictures + ")";
    }
    if (schedule.items.empty()) {
        return text + "; no playlist";
    }
    return text + "; a playlist of " + pictures + ", one every " + Duration(schedule.every_ns);
}

}  // namespace

// Absent optionals leave out their lines, so a fresh state is the header and the "showing" line
// before sealing. The index is written counting from 0: the third picture gives "item 2" and its
// file name.
std::string FormatPlaylistState(const PlaylistState& state) {
    std::string text = std::string(kHeader) + "\n";
    if (state.item) {
        text += "item " + std::to_string(state.index) + " " + *state.item + "\n";
    }
    if (state.since) {
        text += "since " + MomentText(*state.since) + "\n";
    }
    text += std::string("showing ") + (state.showing_item ? "item" : "followed") + "\n";
    if (state.followed) {
        text += "followed " + DigestText(*state.followed) + "\n";
    }
    return record::Sealed(text);
}

// Strict on each line but not on their order: a blank, unknown, repeated or malformed line refuses
// the whole state. A missing line is accepted and leaves its field at the default.
std::optional<PlaylistState> ParsePlaylistState(const std::string& text, std::string* why) {
    const std::optional<std::string> body = record::Unsealed(text, kHeader, "playlist state", why);
    if (!body) {
        return std::nullopt;
    }
    std::istringstream lines(*body);
    std::string line;
    PlaylistState state;
    std::set<std::string> seen;
    for (int number = 2; std::getline(lines, line); ++number) {
        const std::vector<std::string> words = record::Words(line);
        const std::string key = words.empty() ? "" : words[0];
        // The insert fails for a key seen before, which makes a second line of the same kind an
        // error instead of letting it overwrite the first.
        bool good = seen.insert(key).second;
        if (key == "item") {
            good = good && words.size() == 3 && Number(words[1], &state.index) &&
                   IsItemFileName(words[2]);
            // Set even from a bad line, which does no harm: the return below drops the whole
            // state.
            state.item = words.size() == 3 ? words[2] : "";
        } else if (key == "since") {
            state.since.emplace();
            good = good && words.size() == 4 && record::ParseMoment(words, 1, &*state.since);
        } else if (key == "showing") {
            good = good && words.size() == 2 && (words[1] == "item" || words[1] == "followed");
            state.showing_item = words.size() == 2 && words[1] == "item";
        } else if (key == "followed") {
            uint64_t followed = 0;
            // The digits are hexadecimal and there must be exactly 16 of them, so a digest cut
            // short is refused instead of being read as a smaller number.
            good = good && words.size() == 2 && words[1].size() == 16 &&
                   Number(words[1], &followed, 16);
            state.followed = followed;
        } else {
            good = false;
        }
        if (!good) {
            *why = "its line " + std::to_string(number) + " is not one that this version knows";
            return std::nullopt;
        }
    }
    return state;
}

std::optional<PlaylistState> PlaylistFile::Load(std::string* why) {
    // Cleared first because the constructor takes an empty reason, with no state, as nothing worth
    // a log line.
    why->clear();
    std::string text;
    if (record::ReadSmallFile(path_, kMaxStateBytes, "playlist state", &text, why) !=
        record::Read::kRead) {
        return std::nullopt;
    }
    return ParsePlaylistState(text, why);
}

bool PlaylistFile::Save(const PlaylistState& state, std::string* why) {
    return WriteFileWhole(path_, FormatPlaylistState(state), why);
}

// The state is loaded before Reload, since taking the schedule looks up the restored picture in
// the new list.
Scheduler::Scheduler(ScheduleSettings settings, Clock& clock, PlaylistStore& store, Log log)
    : settings_(std::move(settings)), clock_(clock), store_(store), log_(std::move(log)) {
    std::string why;
    if (std::optional<PlaylistState> loaded = store_.Load(&why)) {
        state_ = *loaded;
        if (state_.since) {
            // Puts the last change on this run's monotonic scale: a picture shown 10 min ago, in a
            // playlist of one every 15 min, comes due 5 min from now.
            since_ns_ = clock_.MonotonicNs() - AgeOfMoment(*state_.since, clock_.Now());
        }
    } else if (!why.empty()) {
        log_("playlist: " + store_.Where() + " cannot be used (" + why +
             "): the playlist starts again from its first picture");
    }
    Reload();
}

// The command line's spans come first and hold whatever the file says; a span of the file equal to
// one already listed is not added twice.
std::vector<QuietSpan> Scheduler::QuietSpans() const {
    std::vector<QuietSpan> spans = settings_.quiet;
    if (schedule_) {
        for (const QuietSpan& span : schedule_->QuietInForce()) {
            if (std::find(spans.begin(), spans.end(), span) == spans.end()) {
                spans.push_back(span);
            }
        }
    }
    return spans;
}

// Returns true only when a playlist picture counted as showing before the call and no longer does
// after it, because the playlist was switched off, emptied or removed. A file that is gone drops
// the schedule, while one that cannot be used leaves the last good one in force.
bool Scheduler::Reload() {
    if (settings_.file.empty()) {
        return false;
    }
    // Taken before schedule_ can change, as the answer depends on it.
    const bool showed_item = ShowsItem();
    const std::string& file = settings_.file;
    struct stat info {};
    // lstat does not follow links, so a link whose target is missing does not count as gone: it
    // goes on to the read. Errors other than ENOENT do too, and a failed read keeps the schedule
    // in force.
    if (lstat(file.c_str(), &info) != 0 && errno == ENOENT) {
        // Both are empty after the first pass, so a file that stays away is logged once and not at
        // each reload.
        if (schedule_ || !error_.empty()) {
            log_("schedule: " + file + " is gone: " +
                 (settings_.quiet.empty()
                      ? "no quiet hours and no playlist are in force"
                      : "only the quiet hours " + QuietSpansText(settings_.quiet) +
                            " of the command line are in force"));
        }
        schedule_.reset();
        error_.clear();
        return showed_item && !ShowsItem();
    }
    std::string why;
    std::optional<Schedule> read;
    try {
        pic::InputRules plain;
        plain.streams = false;
        const std::vector<std::uint8_t> bytes = pic::ReadFile(file, kMaxScheduleBytes, plain);
        read = ParseSchedule(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why);
        if (read) {
            std::vector<QuietSpan> all = settings_.quiet;
            const std::vector<QuietSpan> own = read->QuietInForce();
            all.insert(all.end(), own.begin(), own.end());
            // Checked on both sets together, as neither need cover the day alone: 22:00 to 10:00
            // on the command line and 10:00 to 22:00 in the file would leave no time to refresh.
            if (CoverTheDay(all)) {
                why =
                    "its quiet hours and those of the command line cover the whole day together: "
                    "the panel must be refreshed once a day";
                read.reset();
            } else if (const std::optional<std::string> fast = PlaylistTooFast(
                           *read, settings_.min_interval_ns, "the watcher's --min-interval")) {
                why = *fast;
                read.reset();
            }
        }
        if (!read) {
            why = file + " cannot be used: " + why;
        }
    } catch (const pic::Error& error) {
        why = error.what();  // names the file
    }
    if (!read) {
        // The same fault found again at the next reload is not logged again; error_ holds the last
        // one for this comparison.
        if (why != error_) {
            log_("schedule: " + why + "; " +
                 (schedule_ ? "the last good schedule stays in force" : "none is in force"));
        }
        error_ = why;
        return false;
    }
    // An unchanged schedule is taken again after an error too, so that the log says the file is
    // usable once more.
    if (!error_.empty() || !schedule_ || !(*read == *schedule_)) {
        Take(*read);
        log_("schedule: " + file + ": " + Describe(*schedule_, QuietSpans()));
    }
    error_.clear();
    return showed_item && !ShowsItem();
}

void Scheduler::Take(const Schedule& schedule) {
    schedule_ = schedule;
    // The picture shown last keeps its place by its name, wherever it is in the new list.
    if (const std::optional<std::size_t> index = IndexOfShown()) {
        // A picture that moved from index 3 to 0 gets index 0. One that left the list keeps its
        // old index, from which Next goes on. The new index reaches the store with the next Save.
        state_.index = static_cast<uint32_t>(*index);
    }
}

bool Scheduler::QuietNow() {
    return InQuietHours(QuietSpans(), clock_.Now().wall_ns);
}

// Carries the distance from now over to the wall clock, so the result holds only as long as nobody
// sets that clock.
int64_t Scheduler::WallAt(int64_t monotonic_ns) {
    return clock_.Now().wall_ns + (monotonic_ns - clock_.MonotonicNs());
}

// Puts a moment that falls in quiet hours off to their end: 23:00 with quiet hours from 22:00 to
// 06:00 moves 7 h later. Outside them the moment comes back unchanged, even one already past.
int64_t Scheduler::OutOfQuiet(int64_t at) {
    const std::vector<QuietSpan> spans = QuietSpans();
    if (at == kNeverNs || spans.empty()) {
        return at;
    }
    // A moment passed already is one to act on now.
    const int64_t from = std::max(at, clock_.MonotonicNs());
    const int64_t wall = WallAt(from);
    const int64_t end = QuietHoursEnd(spans, wall);
    return end > wall ? from + (end - wall) : at;
}

// Counts from the last change of either kind, so a followed picture also stays a full interval
// before the playlist goes on.
std::optional<int64_t> Scheduler::ItemDueNs() const {
    if (!schedule_ || !schedule_->PlaylistRuns()) {
        return std::nullopt;
    }
    // A playlist that nothing has shown yet begins at once.
    return since_ns_ ? *since_ns_ + schedule_->every_ns : clock_.MonotonicNs();
}

// False once the playlist stops running, though state_.showing_item stays set; Reload relies on
// that difference.
bool Scheduler::ShowsItem() const {
    return state_.showing_item && schedule_ && schedule_->PlaylistRuns();
}

std::optional<std::size_t> Scheduler::IndexOfShown() const {
    if (!schedule_ || !state_.item) {
        return std::nullopt;
    }
    const std::vector<PlaylistItem>& items = schedule_->items;
    // The recorded index is tried before the search by name, so a file listed twice keeps its
    // place: in a, b, a with index 2 the search alone would give 0.
    if (state_.index < items.size() && items[state_.index].file == *state_.item) {
        return state_.index;
    }
    const auto found = std::find_if(items.begin(), items.end(), [&](const PlaylistItem& item) {
        return item.file == *state_.item;
    });
    if (found == items.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - items.begin());
}

std::string Scheduler::ItemName(std::size_t index) const {
    return "playlist picture " + std::to_string(index + 1) + " of " +
           std::to_string(schedule_->items.size()) + " (" + schedule_->items[index].file + ")";
}

// Tries each picture at most once, skipping those that cannot be read. The place does not move
// here: without ItemShown a second call starts from the same picture.
std::optional<Scheduler::Item> Scheduler::Next() {
    if (!schedule_ || !schedule_->PlaylistRuns()) {
        return std::nullopt;
    }
    const std::size_t count = schedule_->items.size();
    // After the picture shown last; where it has left the list, at the place it had.
    const std::optional<std::size_t> shown = IndexOfShown();
    // With the picture at index 2 of 3 shown, start is 3 and wraps to 0. If the one at index 1 was
    // removed, its successor has moved into 1, so start stays 1. The modulo below also covers an
    // index beyond a shortened list.
    const std::size_t start = shown ? *shown + 1 : state_.item ? state_.index : 0;
    // Item files lie beside the schedule file. Without a slash rfind gives npos, and adding 1
    // wraps to 0, which leaves the folder empty.
    const std::string folder = settings_.file.substr(0, settings_.file.rfind('/') + 1);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t index = (start + k) % count;
        try {
            Picture picture = settings_.load_item(folder + schedule_->items[index].file);
            picture.summary = ItemName(index);
            return Item{index, std::move(picture)};
        } catch (const Unreadable& error) {
            log_("skipped: " + ItemName(index) + ": " + error.what());
        }
    }
    log_("playlist: none of its pictures can be read; it tries again in " +
         Duration(schedule_->every_ns));
    // Puts the next try one interval off; otherwise the playlist would stay due and be tried again
    // at once. state_.since is left alone, as no picture was shown.
    since_ns_ = clock_.MonotonicNs();
    return std::nullopt;
}

// Loads the picture shown last again, without advancing. A failure gives none and leaves the due
// time as it was.
std::optional<Scheduler::Item> Scheduler::Current() {
    const std::optional<std::size_t> index = IndexOfShown();
    if (!index) {
        return std::nullopt;
    }
    const std::string folder = settings_.file.substr(0, settings_.file.rfind('/') + 1);
    try {
        Picture picture = settings_.load_item(folder + schedule_->items[*index].file);
        picture.summary = ItemName(*index);
        return Item{*index, std::move(picture)};
    } catch (const Unreadable& error) {
        log_("skipped: " + ItemName(*index) + ": " + error.what());
        return std::nullopt;
    }
}

// The index must belong to the schedule now in force, so no Reload may come between Next or
// Current and this call.
void Scheduler::ItemShown(std::size_t index) {
    state_.item = schedule_->items[index].file;
    state_.index = static_cast<uint32_t>(index);
    state_.showing_item = true;
    state_.since = clock_.Now();
    since_ns_ = clock_.MonotonicNs();
    Save();
}

void Scheduler::FollowedRead(uint64_t digest) {
    // Saves only when the digest changes, so reading the same followed picture again writes
    // nothing.
    if (state_.followed != digest) {
        state_.followed = digest;
        Save();
    }
}

void Scheduler::FollowedShown() {
    // The item and its index stay, so the playlist later goes on from where it was interrupted.
    state_.showing_item = false;
    state_.since = clock_.Now();
    since_ns_ = clock_.MonotonicNs();
    Save();
}

bool Scheduler::FollowedAsBefore(uint64_t digest) const {
    return state_.followed == digest;
}

void Scheduler::Save() {
    std::string why;
    if (store_.Save(state_, &why)) {
        save_failed_ = false;
        return;
    }
    // Only the first failure in a row is logged; a save that succeeds arms the message again. The
    // state in memory goes on either way.
    if (!save_failed_) {
        log_("playlist: cannot keep where it stands in " + store_.Where() + " (" + why +
             "): a restart begins it again");
    }
    save_failed_ = true;
}

ScheduleReport Scheduler::Report() {
    ScheduleReport report;
    report.file = settings_.file;
    report.error = error_;
    report.quiet = QuietSpans();
    const int64_t wall = clock_.Now().wall_ns;
    report.quiet_now = InQuietHours(report.quiet, wall);
    if (report.quiet_now) {
        report.quiet_until_wall_ns = QuietHoursEnd(report.quiet, wall);
    }
    if (schedule_) {
        report.playlist_on = schedule_->playlist_on;
        report.items = schedule_->items.size();
        report.every_ns = schedule_->every_ns;
    }
    // The place in the playlist is reported even while a followed picture is on the panel;
    // showing_item tells the two apart.
    if (const std::optional<std::size_t> index = IndexOfShown()) {
        report.item = *index;
        report.item_label = schedule_->items[*index].label;
    }
    report.showing_item = ShowsItem();
    if (const std::optional<int64_t> due = ItemDueNs()) {
        report.next_item_wall_ns = WallAt(OutOfQuiet(*due));
    }
    return report;
}

}  // namespace epd_watch
