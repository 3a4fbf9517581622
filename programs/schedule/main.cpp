// epdkit-schedule: the schedule of a watcher from the command line, as the web page sets it:
// quiet hours, and a playlist of pictures shown in turn. It reads the schedule in the watched
// folder, makes the changes asked for, checks the whole and writes it back whole, the
// playlist's pictures beside it; with no change it prints the schedule.
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "schedule.h"
#include "schedule_folder.h"
#include "show.h"
#include "show_command.h"
#include "show_request.h"
#include "watch.h"
#include "watch_rules.h"

namespace {

namespace pic = epd_picture;

constexpr char kProgram[] = "epdkit-schedule";
constexpr char kDefaultInbox[] = "/var/lib/epdkit/inbox";
constexpr int kExitFolder = 10;  // the schedule cannot be read or written
// The upper bound given to ParseDuration for --every, in seconds: 604800.
constexpr int64_t kWeekS = 7 * 24 * 3600;

constexpr const char* kHelp = R"(Usage:
  epdkit-schedule [--inbox DIR] [--panel NAME] [CHANGES]
  epdkit-schedule --add PICTURE | --bw FILE [--red FILE] | --text FILE|- [their options]
                  [--label TEXT] [--at N] [--inbox DIR] [--panel NAME] [CHANGES]
  epdkit-schedule --help

Sets the schedule of the panel's watcher (epd_show_lgpio --watch ... --schedule
DIR/schedule.json; the watch service follows /var/lib/epdkit/inbox/schedule.json): quiet
hours in which the panel is not refreshed, and a playlist of pictures shown in turn. It reads
the schedule, makes the changes asked for, checks the whole and writes it back whole, as the
web page does: the watcher takes it at once, and a schedule it would refuse is refused here.
Then, or with no change, it prints the schedule.
  --inbox DIR          the watched folder, which holds schedule.json and the playlist's
                       pictures (default /var/lib/epdkit/inbox; its group epdkit-inbox may
                       write it)
  --panel NAME         the panel, for the pictures' size and colours and the playlist's
                       shortest interval (default 1.54-bwr)
Quiet hours, on the local clock of the watcher's machine:
  --quiet-hours HH:MM-HH:MM
                       the quiet hours, in place of those set; again for more spans (up to
                       8); a span may cross midnight: 22:00-07:00
  --no-quiet-hours     none
  --quiet on|off       whether the quiet hours hold (off keeps them for later)
The playlist:
  --add ...            a picture at its end, read, fitted and quantised as epd_show reads
                       it, with the same options (epd_show_lgpio --help): a PNG or JPEG and
                       --threshold N, --dither, --no-red, --fill, --rotate DEG, --red-as INK;
                       --bw FILE [--red FILE] [--layout L]; or --text FILE|- and --font,
                       --size, --shrink, --align, --colour, --margin; or --white. A text is
                       laid out now, once: the watcher shows a picture of it
  --label TEXT         with --add: a few words for the page (default: the file's name)
  --at N               with --add: its place, 1 for the first (default: the end)
  --remove N           take picture N away (1 for the first)
  --move N --to M      put picture N at place M
  --every S            a picture every S (90, 15m, 1h; default 15 min): at least 3 min on a
                       three-colour panel, 1 min on others, at most a week
  --playlist on|off    whether the playlist runs (off keeps its pictures)
  --clear              an empty schedule in place of the one there (then the other changes):
                       also for a schedule that cannot be read
Changes are made in that order: --clear, the quiet hours, --every and --playlist, --remove,
--move, --add; the schedule is written once, at the end. A change of the followed picture is
shown as ever, and the playlist goes on from it; in quiet hours nothing is shown.

Exit status: 0 done; 1 the picture cannot be read; 2 the command line is wrong, or asks for
a schedule the watcher would refuse (a playlist faster than the panel allows, quiet hours
that cover the day, more than 50 pictures); 8 the text does not fit; 10 the schedule cannot
be read or written.
)";

// The options of epdkit-schedule itself; the rest are the show programs', for --add.
pic::OptionNames OwnOptions() {
    // These names decide what this program keeps for itself: main hands whatever SplitOwnArguments
    // leaves over to ParseShowCommand. A new option of this program must therefore be listed here,
    // or it is taken for a part of the picture.
    pic::OptionNames names;
    names.valued = {"--inbox", "--panel", "--quiet-hours", "--quiet", "--every", "--playlist",
                    "--label", "--at",    "--remove",      "--move",  "--to"};
    names.flags = {"--add", "--no-quiet-hours", "--clear"};
    // main goes through all the values of --quiet-hours, one span for each; the other options with
    // a value are read once, with Get.
    names.repeatable = {"--quiet-hours"};
    names.stops = {"--help", "-h"};
    names.empty_values = false;
    return names;
}

// Returns current when the option is absent, so main can call it unconditionally and a setting not
// mentioned stays as it was read. Any spelling but on and off throws, upper case included.
bool OnOff(const pic::Arguments& args, const char* option, bool current) {
    const std::optional<std::string> value = args.Get(option);
    if (!value) {
        return current;
    }
    if (*value != "on" && *value != "off") {
        throw pic::UsageError(std::string(option) + " is on or off, not '" + *value + "'");
    }
    return *value == "on";
}

// A place of the playlist, 1 for the first, up to `count`.
std::size_t Place(const pic::Arguments& args, const char* option, std::size_t count) {
    // The option must have been given, since its value is dereferenced unchecked. Callers test Has
    // first; --to is covered by main's earlier check that it comes together with --move.
    const std::string value = *args.Get(option);
    // With no pictures the range 1 to count would be empty, so this case gets a message of its
    // own.
    if (count == 0) {
        throw pic::UsageError(std::string(option) + ": the playlist has no pictures");
    }
    // The user counts from 1 and the vector from 0: with three pictures, "3" gives index 2.
    return static_cast<std::size_t>(pic::ParseInt(option, value, 1, static_cast<int>(count))) - 1;
}

// Builds the whole printout as one string that ends in a newline. It reads only the schedule
// passed in, so after a change it shows the state in memory that was just written.
std::string Describe(const epd_watch::Schedule& schedule) {
    std::string text = "quiet hours: ";
    if (schedule.quiet.empty()) {
        text += "none\n";
    } else {
        // The mark (off) appears only beside spans that exist; without spans the line says none,
        // whatever quiet_on holds.
        text +=
            epd_watch::QuietSpansText(schedule.quiet) + (schedule.quiet_on ? "" : " (off)") + "\n";
    }
    text += std::string("playlist: ") + (schedule.playlist_on ? "on" : "off") +
            ", a picture every " + epd_watch::Duration(schedule.every_ns);
    if (schedule.items.empty()) {
        return text + ", no pictures\n";
    }
    text += "\n";
    // Numbered from 1, so that a number printed here can be given to --remove, --move or --to on
    // the next run.
    for (std::size_t i = 0; i < schedule.items.size(); ++i) {
        const epd_watch::PlaylistItem& item = schedule.items[i];
        text += "  " + std::to_string(i + 1) + "  " + item.file +
                (item.label.empty() ? "" : "  " + item.label) + "\n";
    }
    return text;
}

// Returns the status it was given, so that main can report and leave in one statement.
int Fail(int status, const std::string& message) {
    std::cerr << kProgram << ": " << message << '\n';
    return status;
}

}  // namespace

// Works in three stages: the command line is parsed and checked without touching the folder, the
// changes are made to a schedule in memory, and that schedule is written once at the end. Every
// error return before the last stage comes ahead of folder.Write, so the changes asked for are
// written together or not at all.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const pic::OptionNames names = OwnOptions();
    // Optional because it is built inside the try block, where a usage error can be caught, and
    // used after it.
    std::optional<pic::Arguments> parsed;
    // Holds a value exactly when --add was given; the later steps test this rather than the
    // option.
    std::optional<ShowRequest> adding;
    std::string inbox = kDefaultInbox;
    const epd::Panel* panel = &epd::DefaultPanel();
    try {
        const pic::SplitArguments split = pic::SplitOwnArguments(args, names);
        parsed.emplace(split.own, names);
        // Help is answered before the checks on combinations below, so --help beside a lone --move
        // still prints the text.
        if (parsed->Stop()) {
            std::cout << kHelp;
            return 0;
        }
        inbox = parsed->Get("--inbox").value_or(kDefaultInbox);
        if (const std::optional<std::string> kind = parsed->Get("--panel")) {
            // FindPanel gives null for a name it does not know, so the pointer must be tested
            // before anything uses the panel.
            panel = epd::FindPanel(*kind);
            if (panel == nullptr) {
                throw pic::UsageError("--panel is one of " + std::string(epd::PanelNames()) +
                                      ", not '" + *kind + "'");
            }
        }
        // Without --add these two would have no effect, so they are refused rather than ignored.
        for (const char* option : {"--label", "--at"}) {
            if (parsed->Has(option) && !parsed->Has("--add")) {
                throw pic::UsageError(std::string(option) + " goes with --add");
            }
        }
        // True when just one of the two is given; both or neither pass.
        if (parsed->Has("--move") != parsed->Has("--to")) {
            throw pic::UsageError("--move N goes with --to M");
        }
        if (parsed->Has("--quiet-hours") && parsed->Has("--no-quiet-hours")) {
            throw pic::UsageError("--quiet-hours and --no-quiet-hours: give one");
        }
        if (parsed->Has("--add")) {
            if (split.rest.empty()) {
                throw pic::UsageError(
                    "--add needs a picture: PICTURE, --bw FILE, --text FILE or --white");
            }
            std::vector<std::string> show = split.rest;
            // --panel is one of this program's own options and so is missing from split.rest. It
            // is put back by name, the default panel's included, so that the picture is prepared
            // for the same panel as the schedule.
            show.insert(show.end(), {"--panel", std::string(panel->name)});
            const ShowCommand command = ParseShowCommand(show);
            // ParseShowCommand also understands options that matter only to a program driving a
            // panel. A busy timeout is noticed by its differing from the default.
            if (command.watch || command.state_dir || command.quiet ||
                command.busy_timeout_ms != kEpdBusyTimeoutMs) {
                throw pic::UsageError(
                    "--watch, --state, --quiet and --busy-timeout are for a show program");
            }
            // Only the request is kept at this point. The picture is loaded later, once the
            // schedule has been read and checked.
            adding = command.show;
        } else if (!split.rest.empty()) {
            // A stray argument stops the run: "epdkit-schedule cat.png" without --add is an error,
            // not a plain printout.
            throw pic::UsageError(pic::ListArguments(split.rest) + ": a picture goes with --add");
        }
    } catch (const pic::UsageError& error) {
        return Fail(kExitUsage, std::string(error.what()) + " (see epdkit-schedule --help)");
    }

    // The dereference holds because parsed is set early in the try block and the catch above
    // returns.
    const pic::Arguments& given = *parsed;
    const epd_watch::ScheduleFolder folder(inbox, *panel);
    epd_watch::Schedule schedule;
    // With --clear the old file is not read at all, so one that cannot be read does not stand in
    // the way; the changes then start from a default Schedule.
    if (!given.Has("--clear")) {
        std::string why;
        const std::optional<epd_watch::Schedule> read = folder.Read(&why);
        if (!read) {
            return Fail(kExitFolder, why + " (--clear writes a new one)");
        }
        schedule = *read;
    }
    // The same minimum serves the check of --every, the check of the whole schedule and the final
    // write, so all three judge by one limit.
    const epd_watch::PlaylistMinimum minimum = epd_watch::PlaylistMinimumOf(*panel, std::nullopt);
    // Decides whether the file is written at the end. --clear counts by itself, so that it writes
    // an empty schedule even with no other change.
    bool changed = given.Has("--clear");
    try {
        if (given.Has("--quiet-hours") || given.Has("--no-quiet-hours")) {
            // New spans replace the old ones instead of joining them. With --no-quiet-hours the
            // loop below has nothing to go through, as the two options exclude each other, and the
            // list stays empty.
            schedule.quiet.clear();
            for (const std::string& text : given.All("--quiet-hours")) {
                std::string why;
                const std::optional<epd_watch::QuietSpan> span =
                    epd_watch::ParseQuietSpan(text, &why);
                if (!span) {
                    throw pic::UsageError("--quiet-hours: " + why + ", not '" + text + "'");
                }
                schedule.quiet.push_back(*span);
            }
            changed = true;
        }
        schedule.quiet_on = OnOff(given, "--quiet", schedule.quiet_on);
        if (const std::optional<std::string> every = given.Get("--every")) {
            // A scratch schedule carries just the new interval, so that a refusal can be reported
            // under --every. The real schedule takes the value only after it has passed.
            epd_watch::Schedule asked;
            asked.every_ns = ParseDuration("--every", *every, 1, kWeekS);
            if (const std::optional<std::string> fast =
                    epd_watch::PlaylistTooFast(asked, minimum.ns, minimum.whose)) {
                throw pic::UsageError("--every: " + *fast);
            }
            schedule.every_ns = asked.every_ns;
        }
        schedule.playlist_on = OnOff(given, "--playlist", schedule.playlist_on);
        // Being given is enough: --quiet on writes the file again even if the quiet hours were on
        // already.
        changed =
            changed || given.Has("--quiet") || given.Has("--every") || given.Has("--playlist");
        std::vector<epd_watch::PlaylistItem>& items = schedule.items;
        // Removal comes before the move and the addition, so their numbers count what is left.
        // With A B C D E, "--remove 2 --move 2 --to 4" first leaves A C D E, then takes C to the
        // end: A D E C.
        if (given.Has("--remove")) {
            items.erase(items.begin() +
                        static_cast<std::ptrdiff_t>(Place(given, "--remove", items.size())));
            changed = true;
        }
        if (given.Has("--move")) {
            // Both places are checked against the full list before anything is taken out, so a
            // wrong --to leaves the list as it was.
            const std::size_t from = Place(given, "--move", items.size());
            const std::size_t to = Place(given, "--to", items.size());
            // A copy, since the erase below destroys the element.
            const epd_watch::PlaylistItem moved = items[from];
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
            // After the erase the list is one shorter, so the largest index allowed is its end,
            // which insert accepts. With A B C D, "--move 1 --to 3" has from 0 and to 2: the erase
            // leaves B C D and the insert gives B C A D.
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), moved);
            changed = true;
        }
        // Tested before the picture is loaded or stored, and after --remove, so a full playlist
        // can swap one picture for another in a single run.
        if (adding && items.size() >= epd_watch::kMaxPlaylistItems) {
            throw pic::UsageError("the playlist has " + std::to_string(items.size()) +
                                  " pictures, the most it takes");
        }
        std::string why;
        // Checked before PutPicture, so that a schedule refused here leaves no new picture behind
        // in the folder. The picture to be added is not in the list yet.
        if (!folder.Check(schedule, minimum, &why)) {
            throw pic::UsageError(why);
        }
        if (adding) {
            // An addition has one place more than there are pictures: with three, --at 4 gives
            // index 3, the end, just as leaving --at out does. An empty playlist takes --at 1.
            const std::size_t at =
                given.Has("--at") ? Place(given, "--at", items.size() + 1) : items.size();
            pic::PlanePair planes;
            // A picture that fails to load carries its own exit status, which is passed on; the
            // outer catch would turn it into a usage error.
            try {
                const ShowContent content = LoadShowContent(*adding);
                // Content without planes of its own is stored as an all-white picture of the
                // panel.
                planes = content.planes ? *content.planes : epd_watch::WhitePlanes(*panel);
                // Goes to standard error, so that standard output holds only the schedule.
                std::cerr << kProgram << ": " << content.summary << '\n';
            } catch (const ShowContentError& error) {
                return Fail(error.status(), error.what());
            }
            // The picture goes into the folder before the schedule that names it is written, so a
            // watcher does not read a name whose picture is still to come. The name returned is
            // what the playlist item stores.
            const std::optional<std::string> name = folder.PutPicture(planes, &why);
            if (!name) {
                return Fail(kExitFolder, "cannot put the picture in " + inbox + ": " + why);
            }
            const std::string source = adding->white ? "white" : SourceName(*adding);
            // --label wins; otherwise the part after the last slash is used. "photos/cat.png" has
            // its slash at 6, so the text from 7 on is "cat.png"; a name without a slash is taken
            // whole. Either way the text passes through ItemLabelOf.
            const std::string label = epd_watch::ItemLabelOf(given.Get("--label").value_or(
                source.substr(source.rfind('/') == std::string::npos ? 0 : source.rfind('/') + 1)));
            // The index is still valid here: the list has not changed since it was worked out.
            items.insert(items.begin() + static_cast<std::ptrdiff_t>(at),
                         epd_watch::PlaylistItem{*name, label});
            changed = true;
        }
    } catch (const pic::UsageError& error) {
        return Fail(kExitUsage, error.what());
    }
    // A run without changes skips the write and only prints.
    if (changed) {
        std::string why;
        if (!folder.Write(schedule, minimum, &why)) {
            return Fail(kExitFolder, "cannot write the schedule: " + why);
        }
    }
    std::cout << folder.SchedulePath() << ":\n" << Describe(schedule);
    return 0;
}
