// The show programs' command line, read by the one option rule of every program of the kit.
#include "show_command.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "picture_rotate.h"
#include "show_options.h"

namespace {

namespace pic = epd_picture;

// Turns the argument list into one checked ShowCommand, or throws a UsageError worded for the
// person who typed it. The panel is settled first, since the limits on text size, margin and
// refresh come from it. Next exactly one thing to show is picked, and options that belong to
// another kind of content are refused. Text, rotation, layout and timeout follow, then the whole
// request is held against the panel. The watch part comes before the rules, which read whether a
// watch was asked for. PanelTable stands apart and prints the panels for --list-panels.
constexpr int kQuarterTurn = 90;  // degrees
constexpr uint32_t kMillisecondsPerSecond = 1000;

constexpr char kStandardInput[] = "-";

// The options of a text, all but --text itself.
const char* const kTextOptions[] = {"--font",   "--size",  "--shrink", "--align",
                                    "--colour", "--color", "--margin"};

// The text's options; its size and margin within what the panel's sides allow.
TextRequest ParseText(const pic::Arguments& args, const std::string& file,
                      const epd::Panel& panel) {
    TextRequest text;
    text.file = file;
    const std::vector<std::string> fonts = args.All("--font");
    // Fonts given replace the request's own list as a whole; with none given that list stays.
    if (!fonts.empty()) {
        text.fonts = fonts;
    }
    if (const std::optional<std::string> size = args.Get("--size")) {
        text.size = pic::ParseInt("--size", *size, 1, MaxTextSize(panel));
    }
    text.shrink = args.Has("--shrink");
    if (const std::optional<std::string> align = args.Get("--align")) {
        if (*align == "left") {
            text.align = TextAlign::kLeft;
        } else if (*align == "centre" || *align == "center") {
            text.align = TextAlign::kCentre;
        } else if (*align == "right") {
            text.align = TextAlign::kRight;
        } else {
            throw pic::UsageError("--align is left, centre (or center) or right, not '" + *align +
                                  "'");
        }
    }
    // One option under both spellings.
    if (args.Has("--colour") && args.Has("--color")) {
        throw pic::UsageError("--colour is given twice (--color is the same option)");
    }
    const std::optional<std::string> colour =
        args.Has("--colour") ? args.Get("--colour") : args.Get("--color");
    if (colour) {
        if (*colour != "black" && *colour != "red") {
            throw pic::UsageError("--colour is black or red, not '" + *colour + "'");
        }
        text.red = *colour == "red";
    }
    if (const std::optional<std::string> margin = args.Get("--margin")) {
        text.margin = pic::ParseInt("--margin", *margin, 0, MaxTextMargin(panel));
    }
    return text;
}

// The upper limit of --full-after and --min-interval, and a thirtieth of that of --max-age.
constexpr int64_t kDayS = 86400;
// Refused without --watch, so that a single picture does not silently ignore them.
const char* const kWatchOptions[] = {"--min-interval",  "--max-age",     "--publish",
                                     "--clear-on-exit", "--quiet-hours", "--schedule"};
// These count partial refreshes or time them, so they are refused with any other refresh. They
// need no --watch: one picture at a time is held to the same rules.
const char* const kPartialOptions[] = {"--full-every", "--full-after"};

// The refreshes a panel has, for messages and the table: "full, fast, partial".
std::string ModeNames(const epd::Panel& panel) {
    std::string names;
    for (const epd::RefreshMode mode : epd::kRefreshModes) {
        if (panel.Has(mode)) {
            names += (names.empty() ? "" : ", ") + std::string(epd::RefreshModeName(mode));
        }
    }
    return names;
}

// Gives the table's own entry and not a copy, because the caller keeps its address in the command.
// The where argument says in the message whether the option or the environment variable held the
// wrong name.
const epd::Panel& PanelNamed(const std::string& name, const std::string& where) {
    if (const epd::Panel* panel = epd::FindPanel(name)) {
        return *panel;
    }
    throw pic::UsageError(where + " is one of " + std::string(epd::PanelNames()) + ", not '" +
                          name + "'");
}

// Two checks in turn: the word must be a known refresh, then the panel must have it. The default
// "full" goes through the second check too.
epd::RefreshMode ParseRefresh(const std::string& text, const epd::Panel& panel) {
    epd::RefreshMode mode = epd::RefreshMode::kFull;
    if (text == "fast") {
        mode = epd::RefreshMode::kFast;
    } else if (text == "partial") {
        mode = epd::RefreshMode::kPartial;
    } else if (text != "full") {
        throw pic::UsageError("--refresh is full, fast or partial, not '" + text + "'");
    }
    if (!panel.Has(mode)) {
        throw pic::UsageError("the " + std::string(panel.name) + " panel has no " + text +
                              " refresh: its refreshes are " + ModeNames(panel));
    }
    return mode;
}

// The panel's rules, with what the command line asks of them.
epd_watch::Rules ParseRules(const pic::Arguments& args, const ShowCommand& command) {
    const epd::Panel& panel = *command.panel;
    epd_watch::Rules rules =
        epd_watch::PanelRulesOf(panel, ParseRefresh(args.Get("--refresh").value_or("full"), panel));
    const bool partial = rules.refresh == epd::RefreshMode::kPartial;
    for (const char* option : kPartialOptions) {
        if (args.Has(option) && !partial) {
            throw pic::UsageError(std::string(option) + " goes with --refresh partial");
        }
    }
    if (const std::optional<std::string> every = args.Get("--full-every")) {
        // The panel's own most_partials is the ceiling: the command line can ask for a full
        // refresh sooner than the panel needs one, not later.
        rules.full_every = static_cast<uint32_t>(
            pic::ParseInt("--full-every", *every, 1, panel.rules.most_partials));
    }
    if (const std::optional<std::string> after = args.Get("--full-after")) {
        rules.full_after_ns = ParseDuration("--full-after", *after, 1, kDayS);
    }
    // One picture has no use for the interval and the age; the caller has already refused those
    // options without --watch.
    if (!command.watch) {
        return rules;
    }
    if (const std::optional<std::string> interval = args.Get("--min-interval")) {
        rules.min_interval_ns = ParseDuration("--min-interval", *interval, 0, kDayS);
    }
    if (const std::optional<std::string> age = args.Get("--max-age")) {
        rules.max_age_ns = ParseDuration("--max-age", *age, 1, 30 * kDayS);
    }
    // Compares the final values, given or inherited. With an interval of 180 s from the panel's
    // rules, --max-age 1m alone (60 s) is refused; equal values pass.
    if (rules.max_age_ns < rules.min_interval_ns) {
        throw pic::UsageError("--max-age (" + epd_watch::Duration(rules.max_age_ns) +
                              ") is shorter than --min-interval (" +
                              epd_watch::Duration(rules.min_interval_ns) + ")");
    }
    return rules;
}

// Reads command.show and command.quiet, which the caller must have filled in. The refusals come
// first: a watch needs a file that can change and be read again.
WatchRequest ParseWatch(const pic::Arguments& args, const ShowCommand& command) {
    const ShowRequest& request = command.show;
    if (request.white) {
        throw pic::UsageError(
            "--watch follows a file: a PNG, --bw FILE or --text FILE, not --white");
    }
    if (request.text && request.text->file == kStandardInput) {
        throw pic::UsageError("--watch follows a file, not standard input (--text -)");
    }
    if (command.quiet) {
        throw pic::UsageError("--quiet is for one picture: --watch says one line per event");
    }
    WatchRequest watch;
    watch.publish_dir = args.Get("--publish");
    watch.clear_on_exit = args.Has("--clear-on-exit");
    watch.schedule_file = args.Get("--schedule");
    const std::vector<std::string> spans = args.All("--quiet-hours");
    // Counted before any span is read, so too many spans are reported as such even if one of them
    // is also malformed.
    if (spans.size() > epd_watch::kMaxQuietSpans) {
        throw pic::UsageError("--quiet-hours is given " + std::to_string(spans.size()) +
                              " times: up to " + std::to_string(epd_watch::kMaxQuietSpans) +
                              " spans");
    }
    for (const std::string& text : spans) {
        std::string why;
        const std::optional<epd_watch::QuietSpan> span = epd_watch::ParseQuietSpan(text, &why);
        if (!span) {
            throw pic::UsageError("--quiet-hours: " + why + ", not '" + text + "'");
        }
        watch.quiet.push_back(*span);
    }
    // Each span may be fine alone and still leave no free time together, so this waits until all
    // are collected.
    if (epd_watch::CoverTheDay(watch.quiet)) {
        throw pic::UsageError("--quiet-hours " + epd_watch::QuietSpansText(watch.quiet) +
                              " cover the whole day: the panel must be refreshed once a day");
    }
    return watch;
}

}  // namespace

// Splits the text at the first character that is not a digit and looks the rest up as a unit. "3m"
// gives 3 and "m", so 180 s, returned in ns. "-5" and an empty text leave no number, and "1.5h"
// leaves the unit ".5h", so all three are refused. The limits low_s and high_s are both allowed
// values.
int64_t ParseDuration(const std::string& option, const std::string& text, int64_t low_s,
                      int64_t high_s) {
    struct Unit {
        const char* name;
        int64_t seconds;
    };
    constexpr Unit kUnits[] = {{"", 1},     {"s", 1},    {"m", 60},
                               {"min", 60}, {"h", 3600}, {"d", 86400}};
    // With digits alone this is npos: substr then takes the whole text as the number, and the unit
    // is the empty one, seconds.
    const std::size_t digits = text.find_first_not_of("0123456789");
    const std::string number = text.substr(0, digits);
    const std::string unit = digits == std::string::npos ? "" : text.substr(digits);
    for (const Unit& known : kUnits) {
        // A day in seconds has 5 digits; 9 keep the product far from overflow.
        if (unit == known.name && !number.empty() && number.size() <= 9) {
            const int64_t seconds = std::stoll(number) * known.seconds;
            // Checked in seconds, before the step to ns, so that the second product is bounded by
            // high_s.
            if (seconds >= low_s && seconds <= high_s) {
                return seconds * epd_watch::kNsPerSecond;
            }
        }
    }
    throw pic::UsageError(option + " is a time from " +
                          epd_watch::Duration(low_s * epd_watch::kNsPerSecond) + " to " +
                          epd_watch::Duration(high_s * epd_watch::kNsPerSecond) +
                          ", in seconds or with a unit (90, 3m, 24h, 1d), not '" + text + "'");
}

// The order of the steps matters: later ones rely on what earlier ones have set or ruled out.
ShowCommand ParseShowCommand(const std::vector<std::string>& argv) {
    pic::OptionNames names;
    names.valued = {"--threshold",    "--rotate", "--bw",       "--red",          "--layout",
                    "--busy-timeout", "--text",   "--font",     "--size",         "--align",
                    "--colour",       "--color",  "--margin",   "--min-interval", "--max-age",
                    "--state",        "--panel",  "--refresh",  "--full-every",   "--full-after",
                    "--publish",      "--red-as", "--schedule", "--quiet-hours"};
    names.flags = {"--dither", "--no-red", "--white",         "--quiet",
                   "--shrink", "--watch",  "--clear-on-exit", "--fill"};
    // The options read with All(), which returns every value given.
    names.repeatable = {"--font", "--quiet-hours"};
    names.stops = {"--help", "-h", "--list-panels"};
    names.empty_values = false;
    const pic::Arguments args(argv, names);
    ShowCommand command;
    // Help and the panel list return before any other check, so they work without a picture and
    // with a wrong EPD_PANEL. The rest of the command keeps its defaults.
    if (args.Stop()) {
        command.help = *args.Stop() != "--list-panels";
        command.list_panels = !command.help;
        return command;
    }
    if (const std::optional<std::string> panel = args.Get("--panel")) {
        command.panel = &PanelNamed(*panel, "--panel");
    } else if (const char* environment = std::getenv("EPD_PANEL");
               environment != nullptr && *environment != '\0') {
        command.panel = &PanelNamed(environment, "EPD_PANEL");
    }
    ShowRequest& request = command.show;
    // Must come before ParseText and PanelProblem, which take the panel from the request.
    request.panel = command.panel;

    const std::vector<std::string>& positional = args.Positional();
    if (positional.size() > 1) {
        throw pic::UsageError("one picture at a time, not " + std::to_string(positional.size()) +
                              ": " + pic::ListArguments(positional));
    }
    if (positional.size() == 1) {
        request.png = positional[0];
    }
    request.bw_file = args.Get("--bw");
    request.red_file = args.Get("--red");
    const std::optional<std::string> text = args.Get("--text");
    request.white = args.Has("--white");
    command.quiet = args.Has("--quiet");
    // One entry for each kind of content named, as typed, so that the size tells none from too
    // many and the message can list them. "a.png --white" gives two entries and is refused. Past
    // these checks exactly one kind is set.
    std::vector<std::string> given;
    if (request.png) {
        given.push_back(*request.png);
    }
    if (request.bw_file) {
        given.push_back("--bw " + *request.bw_file);
    }
    if (text) {
        given.push_back("--text " + *text);
    }
    if (request.white) {
        given.push_back("--white");
    }
    if (given.empty()) {
        throw pic::UsageError("say what to show: a PNG file, --bw FILE, --text FILE or --white");
    }
    if (given.size() > 1) {
        throw pic::UsageError(
            "show one thing: a PNG file, --bw FILE, --text FILE or --white, not " +
            pic::ListArguments(given));
    }
    // An option that would have no effect on the chosen content is an error here, as in the two
    // loops below.
    for (const char* option : {"--threshold", "--dither", "--no-red", "--fill"}) {
        if (args.Has(option) && !request.png) {
            throw pic::UsageError(std::string(option) + " is for a PNG or JPEG picture");
        }
    }
    request.fit = args.Has("--fill") ? pic::Fit::kFill : pic::Fit::kFit;
    for (const char* option : {"--red", "--layout"}) {
        if (args.Has(option) && !request.bw_file) {
            throw pic::UsageError(std::string(option) + " goes with --bw");
        }
    }
    for (const char* option : kTextOptions) {
        if (args.Has(option) && !text) {
            throw pic::UsageError(std::string(option) + " goes with --text");
        }
    }
    const std::optional<std::string> rotate = args.Get("--rotate");
    if (request.white && rotate) {
        throw pic::UsageError("--rotate does not go with --white");
    }
    if (request.white && args.Has("--red-as")) {
        throw pic::UsageError("--red-as does not go with --white");
    }

    request.quantise = pic::ParseQuantise(args);
    if (text) {
        request.text = ParseText(args, *text, *request.panel);
    }
    if (rotate) {
        std::optional<int> degrees;
        // Compares spelling, not value: "90" matches, "090" and "+90" do not. The loop ends at the
        // first multiple of 90 that IsQuarterTurn refuses.
        for (int turn = 0; pic::IsQuarterTurn(turn); turn += kQuarterTurn) {
            if (*rotate == std::to_string(turn)) {
                degrees = turn;
            }
        }
        if (!degrees) {
            throw pic::UsageError("--rotate is 0, 90, 180 or 270, not '" + *rotate + "'");
        }
        request.rotation = *degrees;
    }
    if (const std::optional<std::string> layout = args.Get("--layout")) {
        request.layout = pic::ParseLayout(*layout);
    }
    if (const std::optional<std::string> limit = args.Get("--busy-timeout")) {
        command.busy_timeout_ms =
            static_cast<uint32_t>(pic::ParseInt("--busy-timeout", *limit, kShortestBusyTimeoutS,
                                                kLongestBusyTimeoutS)) *
            kMillisecondsPerSecond;
    }
    // Runs once the request is complete, since it judges the content, rotation and layout together
    // against the panel.
    if (const std::optional<std::string> problem = PanelProblem(request)) {
        throw pic::UsageError(*problem);
    }
    if (args.Has("--watch")) {
        // Has to precede ParseRules, which takes an unset command.watch to mean a single picture.
        command.watch = ParseWatch(args, command);
    } else {
        for (const char* option : kWatchOptions) {
            if (args.Has(option)) {
                throw pic::UsageError(std::string(option) + " goes with --watch");
            }
        }
    }
    command.rules = ParseRules(args, command);
    command.state_dir = args.Get("--state");
    return command;
}

// The widths in the format match the heading's columns, each one space wider than its field. A
// longer value is not cut: it pushes the rest of its line to the right.
std::string PanelTable() {
    std::string table =
        "name       size   pixels (w x h)  colours             controller  refreshes\n";
    for (const epd::Panel* panel : epd::Panels()) {
        char line[160];
        // The last arm takes whatever is not one of the first two, so a controller added to the
        // table needs an arm of its own.
        const char* controller = panel->controller == epd::Controller::kSsd1680   ? "SSD1680"
                                 : panel->controller == epd::Controller::kSsd1681 ? "SSD1681"
                                                                                  : "SSD1683";
        // The temporary strings behind each c_str() last until the end of this statement, which is
        // long enough for snprintf. It writes at most 159 characters and the ending null; a longer
        // line would lose its newline.
        std::snprintf(
            line, sizeof line, "%-10s %-6s %-15s %-19s %-11s %s\n",
            std::string(panel->name).c_str(), (std::string(panel->diagonal) + "\"").c_str(),
            (std::to_string(panel->width) + " x " + std::to_string(panel->height)).c_str(),
            panel->red ? "black, white, red" : "black, white", controller,
            ModeNames(*panel).c_str());
        table += line;
    }
    // Said apart, so that no column reads as if it held a default of its own.
    table += "\nThe default panel is " + std::string(epd::DefaultPanel().name) +
             " (--panel NAME or EPD_PANEL for another),\nrefreshed in full unless --refresh says "
             "otherwise.\n";
    return table;
}
