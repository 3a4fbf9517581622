// epdkit-schedule as a user runs it: quiet hours and a playlist set as the page sets them, the
// picture and the text added with epd_show's options, and every refusal of what the watcher
// would refuse, writing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "schedule.h"
#include "tool_test_support.h"
#include "watch_rules.h"

namespace {

namespace fs = std::filesystem;

// Runs epdkit-schedule as a child process on a scratch inbox and judges it by its exit status, its
// messages and the files it leaves. The fixture gives each run the same inbox, so what one run
// writes to schedule.json is what the next one starts from. The first test builds on this, and its
// runs depend on their order. The second needs the inbox to stay without a schedule until it
// plants a damaged one itself.
constexpr int64_t kMinute = 60 * epd_watch::kNsPerSecond;

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, and the names are compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

class ScheduleProgram : public testing::Test {
  protected:
    epdtest::Run Run(std::vector<std::string> args) {
        // At the front, so that a case ending in a bare option, such as --add, still ends with it.
        args.insert(args.begin(), {"--inbox", inbox});
        return runner.Start(EPDKIT_SCHEDULE, args, {});
    }
    // Reads the file anew at each call, so it tells what the latest run left; empty if the parser
    // refuses the text.
    std::optional<epd_watch::Schedule> Written() const {
        std::string why;
        return epd_watch::ParseSchedule(epdtest::ReadText(inbox + "/schedule.json"), &why);
    }

    // Must stay declared before inbox, which is initialised from its path.
    epdtest::ScratchDir dir;
    const std::string inbox = dir.Path();
    epdtest::ProgramRunner runner;
};

TEST_F(ScheduleProgram, SetsQuietHoursAndAPlaylistAsThePageDoes) {
    // 2 x 2 pixels of 3 bytes make the 12 zeros: a black picture, of which the test checks only
    // the name.
    epdtest::WriteBytes(dir / "red.png", epdtest::MakeRgbPng(2, 2, std::vector<uint8_t>(12, 0)));
    std::ofstream(dir / "note.txt") << "Back at 3";
    epdtest::Run run =
        Run({"--quiet-hours", "22:00-07:00", "--quiet-hours", "12:30-13:30", "--every", "10m"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, inbox +
                           "/schedule.json:\nquiet hours: 22:00-07:00, 12:30-13:30\nplaylist: "
                           "on, a picture every 10 min, no pictures\n");
    run = Run({"--add", dir / "red.png", "--dither"});
    ASSERT_EQ(run.status, 0) << run.err;
    // --at 1 puts the text before the picture added earlier, hence "Away" at items[0].
    run =
        Run({"--add", "--text", dir / "note.txt", "--size", "40", "--label", "Away", "--at", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::optional<epd_watch::Schedule> written = Written();
    ASSERT_TRUE(written);
    ASSERT_EQ(written->items.size(), 2u);
    EXPECT_EQ(written->items[0].label, "Away");
    EXPECT_EQ(written->items[1].label, "red.png");
    // The program chooses the stored name, so it is read back here; the sorted listing at the end
    // expects it between note.txt and red.png.
    const std::string red = written->items[1].file;
    // Positions count from 1: red.png, at items[1], is number 2 and moves to the front, so that
    // --remove 2 then drops the text's entry.
    run = Run({"--move", "2", "--to", "1", "--quiet", "off"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = Run({"--remove", "2", "--playlist", "off"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Switching off keeps the settings: the hours and the 10 min are still listed.
    EXPECT_EQ(run.out, inbox +
                           "/schedule.json:\nquiet hours: 22:00-07:00, 12:30-13:30 (off)\n"
                           "playlist: off, a picture every 10 min\n  1  " +
                           red + "  red.png\n");
    // The text's picture went with it; the schedule and the one picture are left.
    EXPECT_EQ(Names(inbox),
              (std::vector<std::string>{"note.txt", red, "red.png", "schedule.json"}));
}

TEST_F(ScheduleProgram, RefusesWhatTheWatcherWouldRefuseAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        // How standard error starts after the program's name; "cannot open " and "--size " stop
        // short of the rest.
        std::string message;
    };
    // In the third case 08:00-07:00 leaves only 07:00-08:00 free, which 06:00-09:00 covers. In the
    // last, --size is refused although the text file is missing too, which alone would give status
    // 1.
    const Case cases[] = {
        {{"--every", "2m"},
         2,
         "--every: a playlist's picture every 2 min is more often than the 1.54-bwr panel allows: "
         "its pictures must be at least 3 min apart"},
        {{"--panel", "2.9-bw", "--every", "30"},
         2,
         "--every: a playlist's picture every 30 s is more often than the 2.9-bw panel allows: "
         "its pictures must be at least 1 min apart"},
        {{"--quiet-hours", "08:00-07:00", "--quiet-hours", "06:00-09:00"},
         2,
         "the schedule cannot be written: its quiet hours cover the whole day: the panel must be "
         "refreshed once a day"},
        {{"--quiet-hours", "22-7"},
         2,
         "--quiet-hours: quiet hours are HH:MM-HH:MM (22:00-07:00), from 00:00 to 24:00, not "
         "'22-7'"},
        {{"--remove", "1"}, 2, "--remove: the playlist has no pictures"},
        {{"--move", "1"}, 2, "--move N goes with --to M (see epdkit-schedule --help)"},
        {{"--label", "x"}, 2, "--label goes with --add (see epdkit-schedule --help)"},
        {{"--add"},
         2,
         "--add needs a picture: PICTURE, --bw FILE, --text FILE or --white (see epdkit-schedule "
         "--help)"},
        {{"photo.png"}, 2, "'photo.png': a picture goes with --add (see epdkit-schedule --help)"},
        {{"--playlist", "maybe"}, 2, "--playlist is on or off, not 'maybe'"},
        {{"--add", "nothing.png"}, 1, "cannot open "},
        {{"--add", "--text", "nothing.txt", "--size", "999"}, 2, "--size "},
    };
    // The cases share one inbox, so a schedule written by one would fail the later ones as well.
    for (const Case& c : cases) {
        const epdtest::Run run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err.rfind("epdkit-schedule: " + c.message, 0), 0u) << run.err;
        EXPECT_FALSE(fs::exists(inbox + "/schedule.json")) << c.message;
    }
    // One that cannot be read is not replaced but by --clear.
    std::ofstream(inbox + "/schedule.json") << "not json";
    const epdtest::Run damaged = Run({"--every", "20m"});
    EXPECT_EQ(damaged.status, 10);
    EXPECT_NE(damaged.err.find("it is not JSON (or not UTF-8) (--clear writes a new one)"),
              std::string::npos)
        << damaged.err;
    EXPECT_EQ(Run({"--clear", "--every", "20m"}).status, 0);
    ASSERT_TRUE(Written());
    EXPECT_EQ(Written()->every_ns, 20 * kMinute);
}

}  // namespace
