// The option parser of epd_picture and the show programs.
#include "command_line.h"

#include <cerrno>
#include <cstdlib>

namespace epd_picture {
namespace {

// Breaks a command line into options and positional words, then turns option values into typed
// settings. A program with options of its own first calls SplitOwnArguments and gives the own half
// to Arguments, whose constructor does all the checking against an OptionNames. The Parse
// functions then read single values, some of them out of a finished Arguments. What the user got
// wrong is thrown as UsageError, with a message fit to print.
constexpr int kMaxThreshold = 255;  // a luma

}  // namespace

Arguments::Arguments(const std::vector<std::string>& args, const OptionNames& names) {
    bool options_over = false;  // after "--"
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_over || !IsOption(arg)) {
            positional_.push_back(arg);
            continue;
        }
        // Tested before the stops and the option names, as "--" itself passes IsOption and would
        // otherwise be reported as an unknown option.
        if (arg == kEndOfOptions) {
            options_over = true;
            continue;
        }
        // Arguments before the stop have been checked by now, so a mistake ahead of --help still
        // throws.
        if (names.stops.count(arg) != 0) {
            stop_ = arg;
            return;
        }
        std::string name = arg;
        std::optional<std::string> value;
        // Only the first '=' divides, so --text=a=b gives the name --text and the value a=b.
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (names.flags.count(name) != 0) {
            if (value) {
                throw UsageError(name + " takes no value");
            }
            // A flag is stored with an empty value, so Get tells a given flag (empty string) from
            // an absent one (nullopt).
            value = "";
        } else if (names.valued.count(name) != 0) {
            if (!value) {
                if (i + 1 == args.size()) {
                    throw UsageError(name + " needs a value");
                }
                const std::string& next = args[i + 1];
                if (IsOption(next)) {
                    throw UsageError(name + " needs a value, not the option " + next +
                                     " (a value that starts with - is written " + name + "=" +
                                     next + ")");
                }
                value = next;
                // Steps over the value, which would otherwise be read again as a positional
                // argument.
                ++i;
            }
            if (value->empty() && !names.empty_values) {
                throw UsageError(name + " needs a value");
            }
        } else {
            throw UsageError("unknown option '" + name + "'");
        }
        if (names.repeatable.count(name) == 0 && values_.count(name) != 0) {
            throw UsageError(name + " is given twice");
        }
        // Equal names keep their order of insertion in a multimap, which All relies on.
        values_.emplace(name, *value);
    }
}

bool IsOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-';
}

// Checks nothing itself: an own option without its value goes to `own` alone, and Arguments then
// reports it. With --panel-id valued, "--panel-id hall a.png" gives own "--panel-id", "hall" and
// rest "a.png".
SplitArguments SplitOwnArguments(const std::vector<std::string>& args, const OptionNames& own) {
    SplitArguments split;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kEndOfOptions) {
            // The "--" itself falls through to `rest`, so that the next parser also sees where its
            // options end.
            options = false;
        }
        const std::string name = arg.substr(0, arg.find('='));
        const bool valued = own.valued.count(name) != 0;
        if (options && (valued || own.flags.count(name) != 0 || own.stops.count(name) != 0)) {
            split.own.push_back(arg);
            if (valued && arg.find('=') == std::string::npos && i + 1 < args.size() &&
                !IsOption(args[i + 1])) {
                split.own.push_back(args[++i]);
            }
        } else {
            split.rest.push_back(arg);
        }
    }
    return split;
}

std::string ListArguments(const std::vector<std::string>& args) {
    std::string list;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The test for the first comes before the test for the last, so a single argument, which
        // is both, gets no separator.
        list += (i == 0 ? "" : i + 1 == args.size() ? " and " : ", ") + ("'" + args[i] + "'");
    }
    return list;
}

bool Arguments::Has(const std::string& name) const {
    return values_.count(name) != 0;
}

std::optional<std::string> Arguments::Get(const std::string& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::vector<std::string> Arguments::All(const std::string& name) const {
    std::vector<std::string> all;
    const auto range = values_.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) {
        all.push_back(it->second);
    }
    return all;
}

int ParseInt(const std::string& option, const std::string& text, int low, int high) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would look like a bad
    // number.
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // A rest such as the "px" of "12px" leaves end short of the terminator. Empty text leaves it
    // on the terminator, hence the test of its own.
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high) {
        throw UsageError(option + " wants a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return static_cast<int>(value);
}

Layout ParseLayout(const std::string& text) {
    if (text == "full") {
        return Layout::kFullScreen;
    }
    if (text == "gui270") {
        return Layout::kGui270;
    }
    throw UsageError("--layout is 'full' or 'gui270', not '" + text + "'");
}

// Only an absent --panel gives the default; an unknown name throws, and the message lists the
// known ones.
const epd::Panel& ParsePanel(const Arguments& args) {
    const std::optional<std::string> name = args.Get("--panel");
    if (!name) {
        return epd::DefaultPanel();
    }
    const epd::Panel* panel = epd::FindPanel(*name);
    if (panel == nullptr) {
        throw UsageError("--panel is one of " + std::string(epd::PanelNames()) + ", not '" + *name +
                         "'");
    }
    return *panel;
}

// Starts from the defaults of QuantiseOptions and changes what the options name. --red-as is read
// even beside --no-red, so a wrong value there still throws.
QuantiseOptions ParseQuantise(const Arguments& args) {
    QuantiseOptions options;
    if (args.Has("--dither")) {
        if (args.Has("--threshold")) {
            throw UsageError("--threshold and --dither exclude each other");
        }
        options.method = Method::kDither;
    }
    if (const std::optional<std::string> threshold = args.Get("--threshold")) {
        options.threshold = ParseInt("--threshold", *threshold, 0, kMaxThreshold);
    }
    options.allow_red = !args.Has("--no-red");
    if (const std::optional<std::string> red_as = args.Get("--red-as")) {
        options.red_as = ParseRedAs(*red_as);
    }
    return options;
}

RedAs ParseRedAs(const std::string& text) {
    if (text == "black") {
        return RedAs::kBlack;
    }
    if (text == "white") {
        return RedAs::kWhite;
    }
    throw UsageError("--red-as is black or white, not '" + text + "'");
}

}  // namespace epd_picture
