// The command lines of epd_picture and the show programs: options by name, with or without a
// value, and the readings of the option values that both programs take alike.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "epd_picture.h"

namespace epd_picture {

// A wrong command line. The message says what is wrong, for the user as it stands.
class UsageError : public Error {
  public:
    using Error::Error;
};

// The options a command takes, by their whole names ("--layout").
struct OptionNames {
    std::set<std::string> valued;      // take a value: --name VALUE or --name=VALUE
    std::set<std::string> flags;       // take none
    std::set<std::string> repeatable;  // may come more than once; any other only once
    // Arguments that end the command line where they stand, such as --help: nothing after one
    // is read, so a mistake there is no error.
    std::set<std::string> stops;
    bool empty_values = true;  // false: an empty value counts as none
};

// Whether the parser reads arg as an option: it starts with '-' and is longer than "-", which
// stands for a file as any other word does.
bool IsOption(const std::string& arg);

// "--": every argument after it is positional, whatever it starts with.
constexpr const char* kEndOfOptions = "--";

// A command line broken into options and positional arguments, by one rule for every program:
// an argument that IsOption is an option wherever it stands, so it is never the value of the
// option before it; a value that starts with '-' is given as --name=VALUE, and a file whose
// name does, after "--". Throws UsageError for an unknown option, a flag given a value, an
// option without its value and an option given twice.
class Arguments {
  public:
    Arguments(const std::vector<std::string>& args, const OptionNames& names);

    bool Has(const std::string& name) const;
    // The value of an option, the first one given of a repeatable one.
    std::optional<std::string> Get(const std::string& name) const;
    // Every value of an option, in the order given.
    std::vector<std::string> All(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }
    // The stop argument that ended the command line, if one did.
    const std::optional<std::string>& Stop() const { return stop_; }

  private:
    std::multimap<std::string, std::string> values_;  // a flag's value is empty
    std::vector<std::string> positional_;
    std::optional<std::string> stop_;
};

// A command line split in two: the options a program takes itself (`own`'s names, each with its
// value when one follows), and the rest in their order, for the show programs' parser. After
// "--" everything is the rest's.
struct SplitArguments {
    std::vector<std::string> own;
    std::vector<std::string> rest;
};
SplitArguments SplitOwnArguments(const std::vector<std::string>& args, const OptionNames& own);

// The arguments quoted, for a message: 'a', 'b' and 'c'.
std::string ListArguments(const std::vector<std::string>& args);

// text as a whole number from low to high; else UsageError, naming the option.
int ParseInt(const std::string& option, const std::string& text, int low, int high);

// The value of --layout: "full" or "gui270".
Layout ParseLayout(const std::string& text);

// The panel --panel names (epd::FindPanel), or the default panel without it.
const epd::Panel& ParsePanel(const Arguments& args);

// How --threshold N, --dither, --no-red and --red-as ask to quantise: a threshold of 128 with
// red, and red by luminance where it cannot be shown, unless they say otherwise. Throws
// UsageError.
QuantiseOptions ParseQuantise(const Arguments& args);

// The value of --red-as: black or white.
RedAs ParseRedAs(const std::string& text);

}  // namespace epd_picture
