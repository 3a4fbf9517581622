// The show program: puts one picture on the panel in one panel cycle (init, upload, refresh,
// deep sleep), then releases the board, and says in its exit status whether it worked. One
// source for every board library, which the link chooses.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "command_line.h"
#include "epd_picture.h"
#include "panel_cycle.h"
#include "panel_lock.h"
#include "show.h"
#include "show_command.h"
#include "show_program.h"
#include "show_request.h"
#include "stop_signals.h"
#include "watch.h"
#include "watch_clock.h"
#include "watch_main.h"
#include "watch_rules.h"
#include "watch_state.h"

namespace {

namespace pic = epd_picture;

// Parses the command line, then prints the help or the panel list, hands over to the watch, or
// shows one picture. For a picture the content is loaded first; Show then takes the panel's lock,
// consults the rules in the state folder if one is named, waits out the panel's interval with
// signals held, sets up the board, runs the cycle, and releases the board before it reports how
// the cycle ended. Statuses travel back as return values to main. The first failure to write
// standard output is remembered in Stdout_Error and judged at the end by FinishStdout.
constexpr const char* kHelp = R"(Usage:
  PROGRAM PICTURE [--threshold N | --dither] [--no-red] [--fill] [--rotate DEG]
          [OPTIONS]
  PROGRAM --bw FILE [--red FILE] [--layout full|gui270] [--rotate DEG] [OPTIONS]
  PROGRAM --text FILE|- [--font NAME]... [--size PX [--shrink]] [--align WHERE]
          [--colour INK] [--margin PX] [--rotate DEG] [OPTIONS]
  PROGRAM --white [OPTIONS]
  PROGRAM --watch PICTURE|--bw FILE [--red FILE]|--text FILE [their options]
          [--min-interval S] [--max-age S] [--state DIR] [--publish DIR] [--clear-on-exit]
          [--schedule FILE] [--quiet-hours HH:MM-HH:MM]... [OPTIONS]
  PROGRAM --list-panels
  PROGRAM --help

Shows one picture on an e-paper panel (the 1.54-inch black/white/red one unless --panel says
otherwise) in one panel cycle: it wakes and sets up the panel, sends the picture, waits for the
refresh to end (about 15 s on a three-colour panel) and puts the panel to sleep, then releases
the board. The picture, or the text and its fonts, is read and laid out in full before the
board is touched, so a bad one leaves the panel as it was. A pipe works as a file does (such
as /dev/stdin), but one that no program has open for writing reads as empty; --watch takes
plain files only. Run as root, the program opens a file only as the user whose folder holds
it could (links and all), and no message quotes a file: it names the place, line and byte.

A PNG or JPEG of any size and kind is fitted to the panel with its aspect kept, centred on
white (a JPEG turned upright as the camera says) and turned white, black or red, exactly as
epd_picture convert does:
  --threshold N        quantise by threshold (the default, N = 128): a pixel whose nearest
                       ink is red turns red, any other white if its luma (0..255) is at
                       least N, else black. Best for text and line art.
  --dither             Floyd-Steinberg error diffusion. Best for photographs.
  --no-red             black and white only.
  --fill               cover the whole panel, cutting what lies beyond its aspect off both
                       ends, in place of fitting the whole picture.
Planes, as epd_picture convert writes them or a program of yours does:
  --bw FILE            black/white plane: a raw file of the panel's plane (5000 bytes on the
                       default panel), or C++ source (.inc .h .hpp .c .cc .cpp .cxx)
                       holding the array; of two arrays, the first
  --red FILE           red plane, the same kinds; of two arrays, the second. Without it: no
                       red. A file from convert --cpp holds both: --bw FILE --red FILE.
  --layout full|gui270 how the planes are laid out, as for epd_picture (default full)
Text in UTF-8 (ill-formed parts show as U+FFFD), where the kit is built with FreeType:
  --text FILE|-        the text of a file, or of standard input for -, of up to 64 KiB:
                       lines break at spaces (a word too long for a line, between its
                       letters) and where the text breaks them
  --font NAME          a fontconfig name such as "DejaVu Sans:bold" (fc-list lists them) or
                       a font file (TTF, OTF, OTB, PCF, BDF); again for fallbacks, each for
                       what the fonts before it lack. Default: DejaVu Sans
  --size PX            pixels per em, 1 to the panel's longer side (200; default 24)
  --shrink             the largest size up to --size at which the text fits
  --align WHERE        each line left (the default), centre (or center) or right
  --colour INK         black (the default) or red; --color is the same option
  --margin PX          pixels left free at every edge, 0 to 99 (less on a narrower panel;
                       default 4)
Any of them:
  --rotate DEG         turn the picture clockwise by 0, 90, 180 or 270 degrees; a picture or
                       a text fills the panel as it hangs, and planes of a panel that is not
                       square turn by 0 or 180
  --red-as INK         black or white: what red becomes on a panel without red, or in a PNG
                       with --no-red (default: by its lightness, as --threshold or --dither
                       judges it; the red of planes and of a text turns black)
Or nothing but white:
  --white              clear the panel to white
Or follow a file:
  --watch              show the PNG, the planes or the text that the command line names,
                       and again each time its file changes (closed after writing, or
                       renamed into place), until stopped by SIGTERM or Ctrl-C; SIGHUP
                       shows it now. As a three-colour panel wants, there is
  --min-interval S     no refresh sooner than S after the last one (default 180 s on a
                       three-colour panel, 0 on a black-and-white one, whose partial refreshes
                       come at most once a second): changes in between are shown once it has
                       passed, the last of them
  --max-age S          a refresh at least every S (default 24 h), of the same picture if
                       nothing changed; else an unchanged picture is not refreshed
  --state DIR          where the time of the last refresh and what the panel shows are kept,
                       so that a restart keeps the rules (default $STATE_DIRECTORY, else
                       $XDG_STATE_HOME/epdkit, else ~/.local/state/epdkit)
  --publish DIR        tell other programs (a bridge, a web page) of the panel in DIR, after
                       every event: status.json, shown.png (the picture on the panel),
                       history/ (the last 20 shown) and events.log (this log, with times)
  --clear-on-exit      paint the panel white before stopping, at once, to store it (in
                       quiet hours too: a panel put away must be white)
  --quiet-hours HH:MM-HH:MM
                       no refresh in these hours of the local clock (TZ, else
                       /etc/localtime; again for more spans; 22:00-07:00 crosses midnight):
                       a change waits for their end, then the last of them is shown, and
                       the refresh for --max-age moves to their end too
  --schedule FILE      quiet hours and a playlist (pictures shown in turn, every so many
                       minutes) from FILE, a schedule.json as epdkit-schedule, the web page
                       or epdkit.Schedule write it, followed as the picture is: one that
                       cannot be used is said once, and the last good one stays. Its quiet
                       hours add to --quiet-hours; a playlist faster than --min-interval is
                       refused. A change of the followed file is shown as ever, and the
                       playlist goes on from it; where it stands is kept in --state
  S is in seconds or has a unit: 90, 3m, 24h, 1d. A picture that cannot be read (or that is
  not a plain file: a pipe, say) leaves the panel as it is, and a refresh that fails is tried
  again after the interval. Standard error
  has one line per event (shown, skipped, waiting, unreadable, failed, stopped); between
  refreshes the panel sleeps and its lines stay idle. One program owns the panel at a time:
  any show program takes its lock, /run/lock/epdkit-panel.lock (or $EPDKIT_LOCK).
And with any of them (OPTIONS):
  --panel NAME         the panel that is wired: one of --list-panels (default $EPD_PANEL,
                       else 1.54-bwr). Sizes, colours, refreshes and rules follow it
  --refresh MODE       full (the default), fast (the full refresh from a temperature the
                       program writes: quicker, not for a cold room) or partial (only the
                       part that changed, on a black-and-white panel), where the panel has it.
                       A partial refresh starts from the picture on the panel, kept in the
                       state folder: a one-shot show needs --state DIR for it, and the first
                       refresh since the panel was powered, or after a failed one, is full
  --full-every N       with --refresh partial: a full refresh after N partial ones in a row,
                       1 to 50 (default 10), against ghosting
  --full-after S       with --refresh partial: a full refresh once S have passed since the
                       last full one (default 1 h)
  --state DIR          without --watch: keep the panel's rules and its picture there, as
                       --watch does, so that the next show can refresh partially; a show then
                       waits for the panel's interval and does not refresh a picture that the
                       panel shows already
  --busy-timeout S     wait up to S seconds, 45 (the default) to 600, for the panel to end a
                       refresh; a panel in the cold refreshes slowly
  --quiet              no summary line
An argument that starts with - is an option wherever it stands: a value that starts with -
is written --name=VALUE, and a file whose name does comes after --, which ends the
options: PROGRAM -- -cat.png

Exit status:
  0    the picture was sent and the refresh ended with BUSY low
  1    the picture, the text or a font cannot be read or found, or the picture is not a
       picture; nothing was sent
  2    the command line is wrong (a refresh the panel does not have, say); nothing was sent
  3    the board cannot be set up: lgpio cannot open the GPIO chip, or wiringPi cannot set
       itself up (permissions?); nothing was sent
  4    SPI cannot be opened (enable SPI; permissions?); nothing was sent
  5    the panel stayed busy past the limit (45 s, or --busy-timeout): a slow refresh (give
       it longer), or no panel (an lgpio board reads an unplugged panel as busy); or its BUSY
       line could not be read (another program holds it?); it was reset, which stops a
       refresh, and sent to sleep
  6    the panel never went busy for the refresh: none answered, or its BUSY wire is loose
       (a wiringPi board reads an unplugged panel as ready); check its wiring and power; it
       was sent to sleep once a refresh would have ended
  7    standard output cannot be written, though the picture was shown; a reader that stops
       reading early (such as head) is no failure
  8    the text does not fit the panel at its size (--shrink makes it fit); nothing was sent
  9    the panel is in use: another show program holds its lock (a watcher, say), or the
       lock cannot be taken; nothing was sent
  10   --watch cannot follow the file (neither its folder nor the one above exists) or keep
       its state (the folder cannot be written)
  128+N  ended by signal N (Ctrl-C: 130): the first SIGINT, SIGTERM, SIGHUP or SIGQUIT
       during the cycle waits until the panel is asleep, then ends the program by that
       signal; a second one ends it at once, leaving the panel awake. With --watch, SIGINT
       and SIGTERM end it with status 0 once the panel is asleep
A failure ends with one line on standard error that says what went wrong; lines before it
come from the board library and the driver.

Built for the simulated board, the program puts the panel's pictures in the folder
EPD_SIM_OUT (default sim-out) instead, as the demos do.
)";

// Why standard output could not be written, from the first write that failed, or 0.
int Stdout_Error = 0;

// Checks the stream's error flag as well as the flush itself, because a write that failed earlier
// can leave nothing for fflush to fail on. The first reason recorded stays: a later failure does
// not replace it.
void FlushStdout() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if ((!flushed || std::ferror(stdout)) && Stdout_Error == 0) {
        // A write that failed before this flush has left no reason behind.
        Stdout_Error = !flushed && errno != 0 ? errno : EIO;
    }
}

// Writes text to standard output, keeping the reason when a write fails: text longer than the
// stream's buffer is written before any flush.
void PutStdout(const std::string& text) {
    // Cleared so that a nonzero errno after the write comes from the write and not from an earlier
    // call.
    errno = 0;
    if (std::fputs(text.c_str(), stdout) == EOF && Stdout_Error == 0) {
        Stdout_Error = errno != 0 ? errno : EIO;
    }
}

// Prints the line and hands the status back, so that a caller can report and return in one
// statement; it does not end the program itself.
int Fail(int status, const std::string& message) {
    std::cerr << kShowProgram << ": " << message << '\n';
    return status;
}

// The exit status once standard output is flushed: an earlier failure's own; else a write
// that failed, unless its reader had gone (EPIPE: `| head -1` has what it wanted, which is no
// failure of the program).
int FinishStdout(int status, const char* what_was_done) {
    // A short text may still sit in the stream's buffer, so a full disk may show up only at this
    // flush; Stdout_Error is final after it.
    FlushStdout();
    // With ENOSPC recorded, kExitShown becomes kExitOutput, while kExitBusy stays kExitBusy: the
    // panel's failure matters more than the lost line.
    if (status != kExitShown || Stdout_Error == 0 || Stdout_Error == EPIPE) {
        return status;
    }
    return Fail(kExitOutput, std::string("cannot write standard output: ") +
                                 std::strerror(Stdout_Error) + "; " + what_was_done);
}

// The rules of a one-shot show with a state folder, kept as a watch keeps them.
struct KeptRules {
    // Needs a command with both state_dir and panel set, since it dereferences them; Show builds
    // it only inside its check of state_dir.
    KeptRules(const ShowCommand& command, const epd_watch::Log& log)
        : folder(*command.state_dir), rules(command.rules, folder, clock, log, *command.panel) {}
    // Members are built in the order they are declared, whatever the initialiser list says.
    // `rules` is built from `folder` and `clock`, so it has to stay last.
    epd_watch::StateFolder folder;
    epd_watch::SystemClock clock;
    epd_watch::RefreshRules rules;
};

// Waits on the kit's clock until `deadline`, or until a stopping signal is held; whether the
// wait ran to its end.
bool WaitUntil(epd_watch::Clock& clock, int64_t deadline) {
    // In nanoseconds, as the clock counts. With 250 ms to go, the loop waits until 100, 200 and
    // then 250 ms, looking for a held signal before each slice.
    constexpr int64_t kSlice = 100'000'000;  // a held signal is seen within a tenth of a second
    while (clock.MonotonicNs() < deadline) {
        if (HeldStopSignal() != 0) {
            return false;
        }
        // The smaller of the two ends keeps the last slice from running past the deadline.
        clock.WaitReadable(-1, std::min(deadline, clock.MonotonicNs() + kSlice));
    }
    // Asked once more because a signal may arrive in the last slice, or the deadline may have
    // passed before the loop began; either way a held signal counts as a stop.
    return HeldStopSignal() == 0;
}

// What a show did, for the summary line.
enum class Outcome { kRefreshed, kAlreadyShown };

// Sets up the board, runs one panel cycle and releases the board, within the rules kept in the
// state folder if there is one; the exit status, which for a held stopping signal is the one a
// shell gives the end by that signal.
int Show(const pic::PlanePair* planes, CycleSettings settings, const ShowCommand& command,
         Outcome* outcome) {
    *outcome = Outcome::kRefreshed;
    // Declared before `kept`, so it is destroyed after it. The state folder is prepared, and the
    // rules are read and updated, with the lock taken, so two shows that use the same lock do not
    // mix their records.
    epd::PanelLock lock;  // held while the board is in use
    std::string in_use;
    if (lock.Take(epd::PanelLockPath(), &in_use) != epd::PanelLock::Result::kTaken) {
        return Fail(kExitInUse, in_use + "; nothing was sent");
    }
    // Each line is joined into one string and written with a single <<, so it does not go out in
    // pieces. Declared before `kept`, which is built with it, so it also outlives it.
    const epd_watch::Log log = [](const std::string& line) {
        std::cerr << std::string(kShowProgram) + ": " + line + "\n";
    };
    // Filled exactly when a state folder is named and could be prepared; the later tests of `kept`
    // stand for "the rules apply".
    std::optional<KeptRules> kept;
    uint64_t digest = 0;
    // Declared out here, not in the block that fills it, because settings.shown points into
    // plan.shown while the panel cycle runs.
    epd_watch::RefreshPlan plan;
    if (command.state_dir) {
        epd_watch::StateFolder folder(*command.state_dir);
        // The folder is prepared before the rules are built on it, and a folder that cannot be
        // used ends the show before the board is set up.
        if (std::string why; !folder.Prepare(&why)) {
            return Fail(kExitWatch, "cannot keep the panel's state: " + why + "; nothing was sent");
        }
        kept.emplace(command, log);
        // Null planes mean an all-white panel, so they are given the digest of real white planes.
        // A second --white in a row can then be recognised as already shown, like any other
        // picture.
        digest = epd_watch::PlaneDigest(planes ? *planes : epd_watch::WhitePlanes(*command.panel));
        const int64_t now = kept->clock.MonotonicNs();
        const std::optional<int64_t> due = kept->rules.DueNs();
        // A matching picture is skipped unless its periodic refresh is due. With `due` an hour
        // ahead, or no due time at all, the show ends here with success; with `due` equal to `now`
        // it goes on and refreshes the same picture. This comes before the wait, so an unchanged
        // picture does not wait for the interval either.
        if (kept->rules.Shows(digest) && !(due && *due <= now)) {
            *outcome = Outcome::kAlreadyShown;
            return kExitShown;
        }
    } else if (command.rules.refresh == epd::RefreshMode::kPartial) {
        // Said once here and carried out further down, where a mode other than fast becomes full
        // when no rules are kept.
        log("full refresh: a partial one starts from the picture on the panel, which is kept "
            "with --state DIR");
    }
    // Must come before the wait, since WaitUntil learns of a stop through HeldStopSignal, and
    // before the board is set up, so that a signal during the cycle lets the panel reach its
    // sleep.
    HoldStopSignals(kShowProgram);
    if (kept) {
        const int64_t earliest = kept->rules.EarliestNs();
        const int64_t now = kept->clock.MonotonicNs();
        // `now` is read afresh after the preparation above, and the test keeps the duration in the
        // message above zero.
        if (now < earliest) {
            log("waiting: the panel may refresh again in " + epd_watch::Duration(earliest - now));
            // Ctrl-C during the wait gives 128 + 2 = 130. The rules have not been told of a
            // refresh yet, so the record of the last one stays as it was.
            if (!WaitUntil(kept->clock, earliest)) {
                return kExitSignalBase + HeldStopSignal();  // nothing was touched
            }
        }
        // Asked after the wait and not before it: time counts towards --full-after, so a refresh
        // that could have been partial earlier may have to be full by now.
        plan = kept->rules.Plan();
        if (!plan.why_full.empty()) {
            log("full refresh: " + plan.why_full);
        }
        // The plan's mode takes the place of the one asked for, and the same field is later
        // reported to Ended, so the record holds the mode that was used.
        settings.mode = plan.mode;
        // Null tells the cycle that no earlier picture is known. Otherwise this is a bare pointer
        // into `plan`, which must be neither changed nor destroyed until PanelCycle returns.
        settings.shown = plan.shown.empty() ? nullptr : plan.shown.data();
    } else {
        // Without kept rules there is no earlier picture to start from, so partial falls back to
        // full; fast needs none and stays.
        settings.mode = command.rules.refresh == epd::RefreshMode::kFast ? epd::RefreshMode::kFast
                                                                         : epd::RefreshMode::kFull;
    }
    // An empty result means the board is ready. On failure the function returns before Began, so
    // the rules count no refresh, and ReleaseBoard is not called.
    const std::optional<BoardFailure> failure = SetUpBoard();
    // Writes out whatever is waiting in the buffer and records a failure now, before later calls
    // change errno.
    FlushStdout();
    if (failure) {
        return Fail(failure->status, failure->message);
    }
    if (kept) {
        // Told before the cycle starts, with a limit worked out from the busy timeout that the
        // cycle will use. No return stands between this and Ended below, so a cycle that returns
        // has both its start and its end recorded.
        kept->rules.Began(CycleLimitNs(settings.busy_timeout_ms));
    }
    // Failures come back as a value and are looked at only after the board is released and the
    // rules are updated. Returning early here would skip both.
    const CycleResult cycle = PanelCycle(planes, settings);
    ReleaseBoard();
    FlushStdout();
    if (kept) {
        // The bytes of the picture this cycle was meant to show, with white planes again standing
        // in for null; `end` tells the rules how far to rely on them.
        const std::vector<uint8_t> shown =
            epd_watch::PlaneBytes(planes ? *planes : epd_watch::WhitePlanes(*command.panel));
        // Three cases: a finished refresh puts the new picture on the panel; a time-out after the
        // picture was sent leaves the panel's content unknown; an end before sending means the old
        // picture is still there. So kBusyTimedOut can give kUnknown or kNothing, depending on
        // `sent`.
        const epd_watch::RefreshEnd end = cycle.end == CycleEnd::kShown
                                              ? epd_watch::RefreshEnd::kShown
                                          : cycle.sent ? epd_watch::RefreshEnd::kUnknown
                                                       : epd_watch::RefreshEnd::kNothing;
        // Stores the digest that the next show compares with its own to find that the panel shows
        // the picture already.
        kept->rules.Ended(end, digest, settings.mode, &shown);
    }
    // A shown and a stopped cycle both go on to the last return, where the held signal decides the
    // status; the other two ends print the cycle's own message.
    switch (cycle.end) {
        case CycleEnd::kShown:
        case CycleEnd::kStopped:
            break;
        case CycleEnd::kBusyTimedOut:
            return Fail(kExitBusy, cycle.message);
        case CycleEnd::kNoAnswer:
            return Fail(kExitNoAnswer, cycle.message);
    }
    // A signal that arrived during the cycle decides the status even when the refresh finished:
    // SIGTERM gives 128 + 15 = 143, and main then prints no summary.
    return HeldStopSignal() != 0 ? kExitSignalBase + HeldStopSignal() : kExitShown;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because a file opened while descriptor 0, 1 or 2 is closed takes that number,
    // and text meant for standard output or error would then be written into it.
    if (!epd::OpenStandardDescriptors()) {
        std::abort();  // no /dev/null: nothing can be said, and nothing is safe to open
    }
    // Duties at exit run in the reverse of the order in which they were registered. Registered
    // first, this one runs last, so the signal does not cut off the board library's clean-up.
    EndByHeldSignalAtExit();  // before the board library registers its own duties at exit
    ShowCommand command;
    try {
        // The program's own name is left out of the arguments. Only a usage error is caught here,
        // and it ends with status 2 before any file or board is opened.
        command = ParseShowCommand(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const pic::UsageError& usage) {
        std::cerr << kShowProgram << ": " << usage.what() << "\nTry '" << kShowProgram
                  << " --help'.\n";
        return kExitUsage;
    }
    // Help is looked at before the panel list, and both before the watch, so the first of them
    // that is set wins.
    if (command.help) {
        std::string help = kHelp;
        const std::string placeholder = "PROGRAM";
        // The search resumes at the start of the name just put in, so the loop ends only as long
        // as kShowProgram does not itself contain PROGRAM.
        for (std::size_t at = help.find(placeholder); at != std::string::npos;
             at = help.find(placeholder, at)) {
            help.replace(at, placeholder.size(), kShowProgram);
        }
        PutStdout(help);
        return FinishStdout(kExitShown, "the help is cut short");
    }
    if (command.list_panels) {
        PutStdout(PanelTable());
        return FinishStdout(kExitShown, "the list is cut short");
    }

    // The watch returns its own status directly, without passing through FinishStdout, and it
    // takes over before any content is loaded here.
    if (command.watch) {
        return WatchMain(command);
    }
    // Declared outside the try block because Show receives a pointer into it, so it has to live
    // until the cycle is over.
    ShowContent content;
    try {
        // Loaded before the lock is taken and the board set up, so unreadable content costs the
        // panel nothing. The error carries its own exit status, which lets bad input and a text
        // that does not fit end differently.
        content = LoadShowContent(command.show);
    } catch (const ShowContentError& error) {
        return Fail(error.status(), std::string(error.what()) + "; nothing was sent");
    }

    // The mode and the picture on the panel are not set here: Show fills them in on its own copy,
    // once it knows whether rules are kept.
    CycleSettings settings;
    settings.panel = command.panel;
    settings.busy_timeout_ms = command.busy_timeout_ms;
    settings.program = kShowProgram;
    Outcome outcome = Outcome::kRefreshed;
    // Content without planes is passed as null, which Show and the cycle take as plain white.
    const int status =
        Show(content.planes ? &*content.planes : nullptr, settings, command, &outcome);
    // A failure has printed its line on standard error already, and a held signal gives a status
    // above 128, so neither is followed by a summary that claims success.
    if (status == kExitShown && !command.quiet) {
        PutStdout(content.summary + (outcome == Outcome::kAlreadyShown
                                         ? "; the panel shows it already\n"
                                         : "; shown\n"));
    }
    // With a signal held, the exit ends the program by that signal, once the board library
    // has done its own duties at exit.
    return FinishStdout(status, "the picture was shown all the same");
}
