// The show programs' command line and the loading of what it names: a PNG, plane files, a
// text, or white.
#include "show_request.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "input_file.h"
#include "picture_rotate.h"
#include "show.h"

namespace {

namespace pic = epd_picture;

constexpr int kQuarterTurn = 90;  // degrees
constexpr uint32_t kMillisecondsPerSecond = 1000;
// --busy-timeout: from the driver's own limit, which suits a panel at room temperature, to
// ten minutes, beyond any refresh.
constexpr int kShortestBusyTimeoutS = kEpdBusyTimeoutMs / kMillisecondsPerSecond;
constexpr int kLongestBusyTimeoutS = 600;

// The value of --text that stands for standard input. SourceName words it as "standard input",
// ParseWatch refuses it, and LoadShowContent reads /dev/stdin for it.
constexpr char kStandardInput[] = "-";

// The options of a text, all but --text itself.
const char* const kTextOptions[] = {"--font",   "--size",  "--shrink", "--align",
                                    "--colour", "--color", "--margin"};

// Starts from the defaults of TextRequest and overwrites only what was given, so an option left
// out keeps the default there. A wrong value throws pic::UsageError. ParseShowRequest calls it
// only once --text is known to be there.
TextRequest ParseText(const pic::Arguments& args, const std::string& file) {
    TextRequest text;
    text.file = file;
    // --font may be repeated, so it is read as a list. With none given, the default fonts stay
    // rather than being replaced by an empty list.
    const std::vector<std::string> fonts = args.All("--font");
    if (!fonts.empty()) {
        text.fonts = fonts;
    }
    if (const std::optional<std::string> size = args.Get("--size")) {
        text.size = pic::ParseInt("--size", *size, 1, kMaxTextSize);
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
    // Both spellings together were refused above, so at most one is present here; otherwise
    // --color would be dropped without a word. With neither, the default colour stays.
    const std::optional<std::string> colour =
        args.Has("--colour") ? args.Get("--colour") : args.Get("--color");
    if (colour) {
        if (*colour != "black" && *colour != "red") {
            throw pic::UsageError("--colour is black or red, not '" + *colour + "'");
        }
        text.red = *colour == "red";
    }
    if (const std::optional<std::string> margin = args.Get("--margin")) {
        text.margin = pic::ParseInt("--margin", *margin, 0, kMaxTextMargin);
    }
    return text;
}

// A fitted picture quantised as the request says, and what it was, for the summary.
pic::InkPicture QuantiseFitted(const pic::FittedPicture& fitted, const std::string& name,
                               const ShowRequest& request, std::string* what) {
    // The box is the part of the panel that the picture takes up. A 400 x 200 source in a box of
    // 200 x 100 at (0, 50) reads "NAME: 400 x 200 fitted to 200 x 100 at (0, 50)".
    const pic::Box& box = fitted.box;
    *what = name + ": " + std::to_string(fitted.source_width) + " x " +
            std::to_string(fitted.source_height) + " fitted to " + std::to_string(box.width) +
            " x " + std::to_string(box.height) + " at (" + std::to_string(box.x) + ", " +
            std::to_string(box.y) + ")";
    return pic::Quantise(fitted, request.quantise);
}

// A text laid out upright as the request says, and what it became, for the summary.
pic::InkPicture TextInks(std::string_view text, const std::string& name, const ShowRequest& request,
                         std::string* what) {
    // LoadShowText can come here with a request that has no text options of its own; the defaults
    // of TextRequest serve then.
    const DrawnText drawn = DrawText(text, request.text.value_or(TextRequest{}));
    *what = name + ": " + drawn.summary;
    return drawn.inks;
}

// The planes that the request's files hold, and their names, for the summary.
pic::InkPicture PlaneFileInks(const ShowRequest& request, std::string* what) {
    // Needs request.bw_file to be set, as it is dereferenced unchecked. LoadShowContent gets here
    // only after ruling out white, a PNG and a text, which in a parsed request leaves --bw.
    pic::PlanePair planes;
    planes.bw = pic::ReadPlaneFile(*request.bw_file).front().plane;
    planes.red.fill(0xFF);  // no red
    *what = *request.bw_file;
    if (request.red_file) {
        const std::vector<pic::NamedPlane> arrays = pic::ReadPlaneFile(*request.red_file);
        // Of two or more arrays the second is the red one, so a single file that holds both planes
        // can be given to --bw and --red alike. A file with one array gives that one.
        planes.red = arrays.size() >= 2 ? arrays[1].plane : arrays.front().plane;
        *what += " and " + *request.red_file;
    }
    return pic::FromPlanes(planes, request.layout);
}

// White is not counted but is what remains of kPanelPixels, so the three numbers add up to the
// panel. On 200 x 200 pixels, 1000 black and 500 red leave 38500 white.
std::string InkCounts(const pic::InkPicture& inks) {
    int black = 0;
    int red = 0;
    for (const pic::Ink ink : inks.pixels) {
        black += ink == pic::Ink::kBlack ? 1 : 0;
        red += ink == pic::Ink::kRed ? 1 : 0;
    }
    return std::to_string(black) + " black, " + std::to_string(red) + " red, " +
           std::to_string(pic::kPanelPixels - black - red) + " white pixels";
}

// --min-interval and --max-age: whole seconds, or a number with a unit: s, m (or min), h, d.
int64_t ParseDuration(const std::string& option, const std::string& text, int64_t low_s,
                      int64_t high_s) {
    struct Unit {
        const char* name;
        int64_t seconds;
    };
    // The empty name makes a bare number mean seconds. Units must match in full and in lower case,
    // so "3M" and "1.5h" are refused.
    constexpr Unit kUnits[] = {{"", 1},     {"s", 1},    {"m", 60},
                               {"min", 60}, {"h", 3600}, {"d", 86400}};
    // Splits the text at its first character that is not a digit: "3m" gives "3" and "m", or 180
    // seconds. "90" has no such character, so the position is npos and the whole text is the
    // number. "-5" gives an empty number and is refused.
    const std::size_t digits = text.find_first_not_of("0123456789");
    const std::string number = text.substr(0, digits);
    // The test for npos is needed: substr starting past the end of the text would throw
    // std::out_of_range instead of giving an empty unit.
    const std::string unit = digits == std::string::npos ? "" : text.substr(digits);
    for (const Unit& known : kUnits) {
        // A day in seconds has 5 digits; 9 keep the product far from overflow.
        if (unit == known.name && !number.empty() && number.size() <= 9) {
            // stoll cannot throw here, as the number is one to nine digits and nothing else. The
            // largest product, 999999999 days, is about 8.6e13 seconds, well inside 64 bits.
            const int64_t seconds = std::stoll(number) * known.seconds;
            // The range is checked in seconds, before the step to nanoseconds, so that the
            // multiplication only sees values up to high_s. The longest limit used here, 30 days,
            // is 2592000 seconds.
            if (seconds >= low_s && seconds <= high_s) {
                return seconds * epd_watch::kNsPerSecond;
            }
        }
    }
    // An unknown unit, a missing or too long number and a time out of range all end here, with the
    // same message.
    throw pic::UsageError(option + " is a time from " +
                          epd_watch::Duration(low_s * epd_watch::kNsPerSecond) + " to " +
                          epd_watch::Duration(high_s * epd_watch::kNsPerSecond) +
                          ", in seconds or with a unit (90, 3m, 24h, 1d), not '" + text + "'");
}

constexpr int64_t kDayS = 86400;
// ParseShowRequest refuses these when --watch is absent. A new option for watching belongs both
// here and in the names that ParseShowRequest hands to the argument parser.
const char* const kWatchOptions[] = {"--min-interval", "--max-age", "--state", "--publish",
                                     "--clear-on-exit"};

// Reads white, text and quiet from the request, so ParseShowRequest must have filled them in
// before it calls this.
WatchRequest ParseWatch(const pic::Arguments& args, const ShowRequest& request) {
    if (request.white) {
        throw pic::UsageError(
            "--watch follows a file: a PNG, --bw FILE or --text FILE, not --white");
    }
    if (request.text && request.text->file == kStandardInput) {
        throw pic::UsageError("--watch follows a file, not standard input (--text -)");
    }
    if (request.quiet) {
        throw pic::UsageError("--quiet is for one picture: --watch says one line per event");
    }
    WatchRequest watch;
    if (const std::optional<std::string> interval = args.Get("--min-interval")) {
        watch.rules.min_interval_ns = ParseDuration("--min-interval", *interval, 0, kDayS);
    }
    if (const std::optional<std::string> age = args.Get("--max-age")) {
        watch.rules.max_age_ns = ParseDuration("--max-age", *age, 1, 30 * kDayS);
    }
    // Compared after both options are read, defaults included, so one option given alone can still
    // clash with the default of the other. Equal times pass.
    if (watch.rules.max_age_ns < watch.rules.min_interval_ns) {
        throw pic::UsageError("--max-age (" + epd_watch::Duration(watch.rules.max_age_ns) +
                              ") is shorter than --min-interval (" +
                              epd_watch::Duration(watch.rules.min_interval_ns) + ")");
    }
    watch.state_dir = args.Get("--state");
    watch.publish_dir = args.Get("--publish");
    watch.clear_on_exit = args.Has("--clear-on-exit");
    return watch;
}

}  // namespace

// Tests the sources in the same order as LoadShowContent, so the name in a summary or an error is
// that of the input it loads. For planes it is the black/white file.
std::string SourceName(const ShowRequest& request) {
    if (request.png) {
        return *request.png;
    }
    if (request.bw_file) {
        return *request.bw_file;
    }
    if (request.text) {
        return request.text->file == kStandardInput ? "standard input" : request.text->file;
    }
    return "white";
}

std::vector<std::string> FollowedFiles(const ShowRequest& request) {
    std::vector<std::string> files;
    for (const std::optional<std::string>& file :
         {request.png, request.bw_file, request.red_file,
          request.text ? std::optional<std::string>(request.text->file) : std::nullopt}) {
        // Comparing with the first entry is enough: a parsed request has one source, and only --bw
        // can bring a second file, --red. When both name the same file it is listed once; for
        // white the list is empty.
        if (file && (files.empty() || files.front() != *file)) {
            files.push_back(*file);
        }
    }
    return files;
}

// Checks go from the general to the particular: help, exactly one source, options that do not suit
// that source, and only then the values. Each mistake throws pic::UsageError, so a request that is
// returned has passed them all.
ShowRequest ParseShowRequest(const std::vector<std::string>& argv) {
    pic::OptionNames names;
    names.valued = {"--threshold",    "--rotate", "--bw",     "--red",          "--layout",
                    "--busy-timeout", "--text",   "--font",   "--size",         "--align",
                    "--colour",       "--color",  "--margin", "--min-interval", "--max-age",
                    "--state",        "--publish"};
    names.flags = {"--dither", "--no-red", "--white",         "--quiet",
                   "--shrink", "--watch",  "--clear-on-exit", "--fill"};
    names.repeatable = {"--font"};
    names.stops = {"--help", "-h"};
    names.empty_values = false;
    const pic::Arguments args(argv, names);
    ShowRequest request;
    // Help returns before a source is demanded, so the other fields hold only their defaults and a
    // caller has to look at help first.
    if (args.Stop()) {
        request.help = true;
        return request;
    }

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
    request.quiet = args.Has("--quiet");
    // Collects the sources as they would be typed, both to count them and to list them in the
    // error. Past the two checks below exactly one is set, which the loading further down relies
    // on.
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
    // Options that do not suit the source are refused rather than ignored, so that a mistaken
    // command line does not show something unexpected.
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
    // Tests the local text, since request.text is filled in only further down.
    for (const char* option : kTextOptions) {
        if (args.Has(option) && !text) {
            throw pic::UsageError(std::string(option) + " goes with --text");
        }
    }
    const std::optional<std::string> rotate = args.Get("--rotate");
    if (request.white && rotate) {
        throw pic::UsageError("--rotate does not go with --white");
    }

    // Called for every source. Without a PNG the quantising options were refused above, so this
    // then gives the defaults.
    request.quantise = pic::ParseQuantise(args);
    if (text) {
        request.text = ParseText(args, *text);
    }
    if (rotate) {
        std::optional<int> degrees;
        // Compares the text itself with "0", "90", "180" and "270", so other spellings of the same
        // number, such as "090" or "+90", are refused.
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
    // The limits and the value are in seconds, the request in milliseconds: 90 becomes 90000. The
    // largest, 600 s, is 600000 and fits 32 bits easily.
    if (const std::optional<std::string> limit = args.Get("--busy-timeout")) {
        request.busy_timeout_ms =
            static_cast<uint32_t>(pic::ParseInt("--busy-timeout", *limit, kShortestBusyTimeoutS,
                                                kLongestBusyTimeoutS)) *
            kMillisecondsPerSecond;
    }
    // Comes last because ParseWatch checks the finished request. Without --watch, request.watch is
    // left as it was made.
    if (args.Has("--watch")) {
        request.watch = ParseWatch(args, request);
    } else {
        for (const char* option : kWatchOptions) {
            if (args.Has(option)) {
                throw pic::UsageError(std::string(option) + " goes with --watch");
            }
        }
    }
    return request;
}

namespace {

// What upright(&what) gives, the picture upright with a few words on what it is, turned as
// the request says and laid out as the panel's planes, with the summary line; a failure on
// the way as a ShowContentError that names the input.
template <typename Upright>
ShowContent Show(const ShowRequest& request, const std::string& name, const Upright& upright) {
    ShowContent content;
    try {
        // upright must run first: it assigns the start of the summary, to which the turn and the
        // ink counts are then appended, as in "NAME, turned 90; 1000 black, 500 red, 38500 white
        // pixels".
        pic::InkPicture inks = upright(&content.summary);
        if (request.rotation != 0) {
            content.summary += ", turned " + std::to_string(request.rotation);
            inks = pic::RotatePicture(inks, request.rotation);
        }
        // The planes are laid out as kFullScreen whatever request.layout says: that option only
        // tells how planes given as input are to be read.
        content.planes = pic::ToPlanes(inks, pic::Layout::kFullScreen);
        content.summary += "; " + InkCounts(inks);
    } catch (const ShowContentError&) {
        // Handlers are tried in order. Standing first, this one lets an error that already has its
        // status and message go on unchanged.
        throw;
    } catch (const pic::Error& error) {
        throw ShowContentError(kExitPicture, error.what());
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is a std::exception too, so it needs its own handler ahead of the general
        // one, which would report it as an input that cannot be read.
        throw ShowContentError(kExitPicture, "out of memory reading what to show");
    } catch (const std::exception& error) {
        // A failure the library does not word itself, such as a folder given as the file.
        throw ShowContentError(kExitPicture, "cannot read " + name + " (" + error.what() + ")");
    }
    return content;
}

}  // namespace

// White loads nothing and so skips Show: the planes stay as ShowContent makes them, and the
// summary has no ink counts. The other sources differ only in the function they pass to Show,
// which turns, lays out and counts for them all.
ShowContent LoadShowContent(const ShowRequest& request) {
    if (request.white) {
        ShowContent content;
        content.summary = "white";
        return content;
    }
    const std::string name = SourceName(request);
    // Capturing by reference is sound because Show calls the function before it returns, while
    // name and request still exist.
    return Show(request, name, [&](std::string* what) {
        if (request.png) {
            return QuantiseFitted(pic::ReadFittedPicture(*request.png, request.fit), name, request,
                                  what);
        }
        if (request.text) {
            // Read as any input of the kit is: a pipe or a device as a stream, to a bound.
            const std::string& file = request.text->file;
            const std::vector<std::uint8_t> bytes =
                pic::ReadFile(file == kStandardInput ? "/dev/stdin" : file, kMaxTextBytes);
            // Thrown inside the function that Show calls, so it reaches the caller as a
            // ShowContentError with kExitPicture, like other failures to load.
            if (bytes.empty()) {
                throw pic::Error(pic::EmptyInputMessage(name));
            }
            // The view carries its length, as the bytes have no ending zero, and borrows from
            // bytes, which must outlive the call to TextInks.
            return TextInks(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name,
                request, what);
        }
        return PlaneFileInks(request, what);
    });
}

// For pixels already in memory. The name serves only the summary and the errors, while the request
// gives the quantising and the turn; its own source is not looked at.
ShowContent LoadShowPixels(const pic::PixelRows& pixels, const std::string& name,
                           const ShowRequest& request) {
    return Show(request, name, [&](std::string* what) {
        return QuantiseFitted(pic::FitPixelRows(pixels), name, request, what);
    });
}

ShowContent LoadShowPng(const std::vector<std::uint8_t>& png, const std::string& name,
                        const ShowRequest& request) {
    return Show(request, name, [&](std::string* what) {
        return QuantiseFitted(pic::DecodeFittedPng(png, name), name, request, what);
    });
}

// Takes planes in memory laid out as request.layout says. They go through ink pixels and come out
// in the full-screen layout, even when there is no turn.
ShowContent LoadShowPlanes(const pic::PlanePair& planes, const std::string& name,
                           const ShowRequest& request) {
    return Show(request, name, [&](std::string* what) {
        *what = name;
        return pic::FromPlanes(planes, request.layout);
    });
}

// Shares TextInks with --text, so the same text and options are drawn alike whether they come from
// a file or from memory.
ShowContent LoadShowText(std::string_view text, const std::string& name,
                         const ShowRequest& request) {
    return Show(request, name,
                [&](std::string* what) { return TextInks(text, name, request, what); });
}
