// The option parser the picture tool and the show programs share: how it splits a command
// line, where a stop argument ends it, and which command lines it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

using epd_picture::Arguments;
using epd_picture::OptionNames;

OptionNames Names(bool empty_values) {
    OptionNames names;
    names.valued = {"--bw", "--comment"};
    names.flags = {"--quiet"};
    names.repeatable = {"--comment"};
    names.stops = {"--help"};
    names.empty_values = empty_values;
    return names;
}

// The parse as one line: the positional arguments, each option's values in order, the stop.
std::string Describe(const Arguments& args) {
    std::string text = "[";
    for (const std::string& arg : args.Positional()) {
        text += (text.size() > 1 ? " " : "") + arg;
    }
    text += "]";
    for (const char* name : {"--bw", "--comment", "--quiet"}) {
        for (const std::string& value : args.All(name)) {
            text += std::string(" ") + name + "=" + value;
        }
    }
    if (args.Stop()) {
        text += " stop " + *args.Stop();
    }
    return text;
}

struct ParseCase {
    std::vector<std::string> args;
    bool empty_values;
    std::string expected;  // the parse, or the message of the UsageError
};

TEST(CommandLine, SplitsStopsAndRefusesAsEachCommandAsks) {
    const ParseCase cases[] = {
        {{"a.png", "-", "--bw", "x", "--quiet"}, true, "[a.png -] --bw=x --quiet="},
        {{"--bw=x=y", "b"}, true, "[b] --bw=x=y"},
        {{"--comment", "one", "--comment=two"}, true, "[] --comment=one --comment=two"},
        {{"--bw="}, true, "[] --bw="},
        {{"--bw", ""}, true, "[] --bw="},
        // A stop ends the line; mistakes before it count.
        {{"a", "--help", "--bogus", "--quiet=1"}, true, "[a] stop --help"},
        // What starts with '-' is an option wherever it stands, never the value before it:
        // such a value comes after '=', such a file after "--".
        {{"--bw", "--help"},
         true,
         "--bw needs a value, not the option --help (a value that starts with - is written "
         "--bw=--help)"},
        {{"--comment", "-x", "a"},
         true,
         "--comment needs a value, not the option -x (a value "
         "that starts with - is written --comment=-x)"},
        {{"--bw=--help", "--comment=-x"}, true, "[] --bw=--help --comment=-x"},
        {{"--bw", "-", "-"}, true, "[-] --bw=-"},
        {{"--quiet", "--", "-x.png", "--help", "--"}, true, "[-x.png --help --] --quiet="},
        {{"--bogus", "--help"}, true, "unknown option '--bogus'"},
        {{"--help=x"}, true, "unknown option '--help'"},
        {{"-q"}, true, "unknown option '-q'"},
        {{"--quiet=1"}, true, "--quiet takes no value"},
        {{"--quiet=", "--help"}, true, "--quiet takes no value"},
        {{"a", "--bw"}, true, "--bw needs a value"},
        {{"--bw="}, false, "--bw needs a value"},
        {{"--bw", "", "--bw", "x"}, false, "--bw needs a value"},
        {{"--bw", "x", "--bw=x"}, true, "--bw is given twice"},
        {{"--quiet", "--quiet", "--help"}, true, "--quiet is given twice"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + (c.empty_values ? "" : ", no empty values"));
        try {
            EXPECT_EQ(Describe(Arguments(c.args, Names(c.empty_values))), c.expected);
        } catch (const epd_picture::UsageError& e) {
            EXPECT_EQ(e.what(), c.expected);
        }
    }
}

TEST(CommandLine, GetGivesTheFirstValueOfARepeatedOption) {
    const Arguments args({"--comment", "one", "--comment", "two"}, Names(true));
    EXPECT_EQ(args.Get("--comment"), "one");
    EXPECT_EQ(args.Get("--bw"), std::nullopt);
    EXPECT_TRUE(args.Has("--comment"));
    EXPECT_FALSE(args.Has("--quiet"));
}

}  // namespace
