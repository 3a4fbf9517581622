// The state file: what it holds comes back as it was; a torn, edited or foreign one is never
// taken for a state; the folder replaces it in one step and sweeps up what a crash left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "watch_state.h"

namespace {

namespace fs = std::filesystem;
using epd_watch::Moment;
using epd_watch::PanelState;
using epd_watch::StateStore;

// A moment is a wall clock time in nanoseconds, the id of a boot, and the nanoseconds since that
// boot.
const Moment kRefreshed{1'734'000'000'123'456'789, "361f8dc7-3a83-4bd6-a364-52fd433d6a49",
                        9'249'277'291'133};
// The empty boot id needs a mark of its own in the file, as words there are split by spaces: it is
// written as "-", so this moment reads "-5 - 0".
const Moment kBegan{-5, "", 0};  // a wall clock before 1970, a boot not known

// Despite its name it leaves the last three fields at none, 0 and none; those write no lines, so
// the text has just a heading, three parts and the check line.
PanelState Full() {
    return PanelState{kRefreshed, 0x0123456789abcdefull, kBegan, 135'000'000'000, std::nullopt,
                      0,          std::nullopt};
}

// The check line that a body of state lines needs (64-bit FNV-1a of it), for edited files.
std::string Sealed(const std::string& body) {
    uint64_t hash = 14695981039346656037ull;
    // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed, which
    // would flip the hash's upper bits. The product wraps modulo 2^64, as FNV-1a needs.
    for (const char c : body) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char check[32];
    // Sixteen digits with leading zeros, so the line has one length whatever the hash: 23
    // characters and the terminator, within the 32.
    std::snprintf(check, sizeof check, "check %016llx\n", static_cast<unsigned long long>(hash));
    return body + check;
}

TEST(StateFile, WhatItHoldsComesBackAsItWas) {
    // Fills the three fields that Full() leaves out, so that between them the two carry a value in
    // every field.
    const PanelState partial{kRefreshed, 7, std::nullopt, 0, "2.9-bw", 4, kBegan};
    for (const PanelState& state :
         {PanelState{}, partial,
          PanelState{kRefreshed, std::nullopt, {}, 0, std::nullopt, 0, std::nullopt},
          PanelState{std::nullopt, 7, std::nullopt, 0, std::nullopt, 0, std::nullopt}, Full()}) {
        std::string why;
        const std::optional<PanelState> parsed = epd_watch::ParseState(FormatState(state), &why);
        ASSERT_TRUE(parsed) << why << "\n" << FormatState(state);
        EXPECT_EQ(*parsed, state);
    }
    // The exact text is pinned too, since a round trip would still pass if writer and reader
    // changed together and could no longer read files saved before. The digest keeps its leading
    // zero.
    EXPECT_EQ(FormatState(Full()),
              Sealed("epdkit panel state 1\n"
                     "refreshed 1734000000123456789 361f8dc7-3a83-4bd6-a364-52fd433d6a49 "
                     "9249277291133\n"
                     "shows 0123456789abcdef\n"
                     "refreshing -5 - 0 135000000000\n"));
}

TEST(StateFile, ATornOrChangedFileIsNeverTakenForAState) {
    const std::string whole = FormatState(Full());
    std::string why;
    // Every proper prefix is tried, from the empty file to one that lacks just its last newline.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(epd_watch::ParseState(whole.substr(0, length), &why)) << length;
    }
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::string changed = whole;
        // The byte always becomes a different one: a '1' turns into '2', anything else into '1'.
        // The check line's own bytes are changed in turn as well.
        changed[at] = changed[at] == '1' ? '2' : '1';
        EXPECT_FALSE(epd_watch::ParseState(changed, &why)) << at;
    }
    // The text ends in a well-formed check line, but that one was reckoned over a single body, not
    // over all that now stands before it.
    EXPECT_FALSE(epd_watch::ParseState(whole + whole, &why)) << "two states end to end";
}

TEST(StateFile, WhatThisVersionDoesNotKnowIsNoState) {
    const char* const bodies[] = {
        "epdkit panel state 2\n",  // a later version
        "epdkit panel state 1\nshows 0123456789abcdef\nshows 0123456789abcdef\n",  // twice
        "epdkit panel state 1\nbrightness 3\n",                        // an unknown part
        "epdkit panel state 1\nshows 12345\n",                         // a short digest
        "epdkit panel state 1\nshows 0123456789abcdeg\n",              // not hexadecimal
        "epdkit panel state 1\nrefreshed 1 - 2 3\n",                   // a word too many
        "epdkit panel state 1\nrefreshed 1 boot\n",                    // a word too few
        "epdkit panel state 1\nrefreshed +1 - 2\n",                    // a sign on a number
        "epdkit panel state 1\nrefreshed 1 - 99999999999999999999\n",  // out of range
        "epdkit panel state 1\nrefreshed 1 BOOT 2\n",                  // not a boot id
        "epdkit panel state 1\n\n",                                    // an empty line
    };
    for (const char* body : bodies) {
        std::string why;
        // Each body gets a check line that fits it, so the refusal has to come from its content
        // and not from a bad sum.
        EXPECT_FALSE(epd_watch::ParseState(Sealed(body), &why)) << body;
        EXPECT_FALSE(why.empty());
    }
    // Said by its place, never quoted: the reason goes to the journal.
    std::string why;
    EXPECT_FALSE(epd_watch::ParseState(Sealed("epdkit panel state 9 secret\n"), &why));
    EXPECT_EQ(why, "it is not a panel state of this version (its first line is another's)");
    EXPECT_FALSE(
        epd_watch::ParseState(Sealed("epdkit panel state 1\npartials 1\nsecret 1\n"), &why));
    EXPECT_EQ(why, "its line 3 is not one that this version knows");
}

class Folder : public testing::Test {
  protected:
    Folder() {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X's.
        char pattern[] = "/tmp/epd-state-XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Folder() override { fs::remove_all(dir); }
    // Looks in "state" below the test's folder, so a test must have made that first; the iterator
    // throws if it is absent. The order of the names is not specified.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir + "/state")) {
            names.push_back(entry.path().filename());
        }
        return names;
    }
    std::string dir;
};

TEST_F(Folder, ASaveReplacesTheStateInOneStepAndLeavesNothingBeside) {
    epd_watch::StateFolder folder(dir + "/state/of/the/panel");
    std::string why;
    ASSERT_TRUE(folder.Prepare(&why)) << why;
    PanelState loaded;
    EXPECT_EQ(folder.Load(&loaded, &why), StateStore::Loaded::kNothing);
    // The second state has fewer parts than the first and is loaded into the same object, so a
    // part left over from the earlier save or load would show as a difference.
    for (const PanelState& state :
         {Full(), PanelState{kRefreshed, 9, std::nullopt, 0, std::nullopt, 0, std::nullopt}}) {
        ASSERT_TRUE(folder.Save(state, &why)) << why;
        EXPECT_EQ(folder.Load(&loaded, &why), StateStore::Loaded::kState) << why;
        EXPECT_EQ(loaded, state);
    }
    EXPECT_EQ(fs::directory_iterator(dir + "/state/of/the/panel")->path().filename(),
              "panel.state");
    // Hidden names are counted too, so a temporary file left by a save would make this 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/state/of/the/panel"),
                            fs::directory_iterator()),
              1);
}

TEST_F(Folder, WhatACrashLeftIsSweptAndADamagedFileSaysWhy) {
    epd_watch::StateFolder folder(dir + "/state");
    std::string why;
    ASSERT_TRUE(folder.Prepare(&why)) << why;
    // Planted after Prepare, so it is Load that has to sweep it up.
    std::ofstream(dir + "/state/.panel.state.a1B2c3") << "half a st";
    std::ofstream(dir + "/state/notes.txt") << "the user's own";
    // Forty characters are the heading's 21 with its newline, then "refreshed " and the first nine
    // digits of the wall time: a cut in the middle of a number.
    std::ofstream(dir + "/state/panel.state") << FormatState(Full()).substr(0, 40);
    PanelState loaded;
    EXPECT_EQ(folder.Load(&loaded, &why), StateStore::Loaded::kDamaged);
    EXPECT_EQ(why, "it does not end with its check line (cut short?)");
    EXPECT_EQ(Names().size(), 2u) << "the leftover is gone, the user's file is not";
    // This text has no check line either, yet the reason differs from the one above: the length is
    // judged first.
    std::ofstream(dir + "/state/panel.state") << std::string(10000, 'x');
    EXPECT_EQ(folder.Load(&loaded, &why), StateStore::Loaded::kDamaged);
    EXPECT_EQ(why, "it is far longer than a panel state");
}

TEST_F(Folder, AFolderThatCannotBeMadeOrWrittenIsSaid) {
    std::ofstream(dir + "/file") << "in the way";
    std::string why;
    // A regular file stands where a parent folder is needed, so the system's own error is passed
    // on; in the next case the path itself is that file.
    EXPECT_FALSE(epd_watch::StateFolder(dir + "/file/state").Prepare(&why));
    EXPECT_EQ(why, "cannot create " + dir + "/file/state: Not a directory");
    EXPECT_FALSE(epd_watch::StateFolder(dir + "/file").Prepare(&why));
    EXPECT_EQ(why, dir + "/file is not a folder");
    // A save into a folder that has gone fails and says so.
    epd_watch::StateFolder gone(dir + "/gone");
    // Prepare was not called for this folder, and Save does not make it by itself.
    EXPECT_FALSE(gone.Save(Full(), &why));
    // Only the start of the reason is compared; what follows it is left open.
    EXPECT_EQ(why.rfind("cannot create a file in " + dir + "/gone", 0), 0u) << why;
}

TEST(DefaultStateDir, SystemdsFolderThenXdgThenHome) {
    struct Case {
        const char *state_directory, *xdg, *home;
        std::string expected;
    };
    // The first variable is used as it stands, up to a colon if it lists several folders, while
    // the other two get a subfolder added. A relative path is passed over for the next choice.
    const Case cases[] = {
        {"/var/lib/epdkit-watch", "/x", "/h", "/var/lib/epdkit-watch"},
        {"/var/lib/a:/var/lib/b", nullptr, nullptr, "/var/lib/a"},
        {nullptr, "/home/pi/.state", "/home/pi", "/home/pi/.state/epdkit"},
        {"relative", "relative", "/home/pi", "/home/pi/.local/state/epdkit"},
        {nullptr, nullptr, "/home/pi", "/home/pi/.local/state/epdkit"},
    };
    auto set = [](const char* name, const char* value) {
        // A null stands for a variable that is not set, which setenv cannot express.
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    };
    // All three variables are set or unset for each case, so nothing carries over from the case
    // before or from the environment of the test run.
    for (const Case& c : cases) {
        set("STATE_DIRECTORY", c.state_directory);
        set("XDG_STATE_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(epd_watch::DefaultStateDir(), c.expected);
    }
}

}  // namespace
