// The watcher's published state over a run of the loop in virtual time: status.json says what
// the panel shows, when it was refreshed and when it may be next, and what waits; shown.png
// and history/ hold the pictures shown, the last 20; events.log is rotated at its bound.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit_json.h"
#include "watch_publish.h"
#include "watch_world.h"

namespace {

namespace fs = std::filesystem;
namespace pic = epd_picture;
using epdtest::kSecond;
using epdtest::Numbered;
using Json = nlohmann::json;

// Each object owns one new folder under the test's temporary directory and removes it with
// everything in it when destroyed, so what a test wants to read must be read while its Scratch
// lives.
class Scratch {
  public:
    Scratch() {
        std::string pattern = ::testing::TempDir() + "epd_publish_XXXXXX";
        // mkdtemp writes the unique name over the six X's in place, so it needs the string's own
        // writable buffer; the pointer it returns is into `pattern`, and the assignment copies the
        // text before that goes.
        path_ = mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// A file that cannot be opened gives an empty string here, not an error; where the text goes on to
// Json::parse, that throws on the empty input.
std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The planes that a PNG of the folder holds, read as the watcher reads a picture.
pic::PlanePair PlanesOf(const fs::path& path) {
    const std::string bytes = Text(path);
    const pic::FittedPicture fitted =
        pic::DecodeFittedPng(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "png");
    // The size in the file must be the panel's own, so that the planes compared are those of the
    // PNG itself and not of a picture scaled to fit.
    EXPECT_EQ(fitted.source_width, pic::kPanelWidth);
    EXPECT_EQ(fitted.source_height, pic::kPanelHeight);
    return pic::ToPlanes(pic::Quantise(fitted, {}), pic::Layout::kFullScreen);
}

// A run of the loop with a publisher, keeping status.json as it was after each event.
struct PublishedRun {
    epdtest::World world;
    epdtest::MemoryStore store;
    // As a member it outlives the Publisher local to Run, so the tests can still read the files
    // after the loop has ended.
    Scratch folder;
    std::vector<Json> statuses;

    void Run(const epd_watch::Rules& rules) {
        epd_watch::Publisher publisher(folder.path(), epd_watch::WatchedPanel(epd::DefaultPanel()),
                                       "now.png", "9.9.9");
        std::string why;
        // ASSERT_TRUE returns from Run alone, which must be void for it; the folder has to be
        // prepared before the loop logs or reports anything.
        ASSERT_TRUE(publisher.Prepare(&why)) << why;
        // Each line goes both to the world's log and to events.log, stamped with the virtual wall
        // clock. The lambdas here hold references to locals, which is sound because Watch returns
        // before Run does.
        const epd_watch::Log log = [&](const std::string& line) {
            world.log.push_back(line);
            publisher.Log(world.Now().wall_ns, line);
        };
        epd_watch::RefreshRules kept(rules, store, world, log);
        epd_watch::WatchSettings settings = epdtest::World::DefaultSettings();
        settings.report = [&](const epd_watch::WatchReport& report) {
            publisher.Report(report, kept, world.Now().wall_ns, world.MonotonicNs());
            // Read back within the report itself, since a later report replaces status.json and
            // the states in between would be lost.
            statuses.push_back(Json::parse(Text(folder.path() + "/status.json")));
        };
        // The file is dereferenced unchecked: a run made this way must keep planes in
        // `world.file`, never nullopt.
        const epd_watch::Loader load = [&] { return epd_watch::Picture{*world.file, "now.png"}; };
        epd_watch::Watch(settings, kept, world, world, world, load, log);
    }
};

TEST(PublishedState, TellsWhatThePanelShowsWhenItWasRefreshedAndWhatWaits) {
    PublishedRun run;
    // Set before any event is added, because the times given to Write and Stop are absolute on
    // this clock.
    run.world.now = 1'700'000'000 * kSecond;  // a wall clock of 2023
    run.world.run_start = run.world.now;
    const int64_t start = run.world.now;
    run.world.Write(start + 30 * kSecond, Numbered(2));  // within the interval: it waits
    run.world.Stop(start + 1000 * kSecond);
    run.Run(epd_watch::Rules{});

    ASSERT_EQ(run.world.cycles.size(), 2u);
    // The status while picture 2 waited: the first shown, the second pending until the
    // interval after the first refresh's end.
    const Json* waiting = nullptr;
    for (const Json& status : run.statuses) {
        // A pending status without a digest, from before any picture is on the panel, is passed
        // over. The match is then the wait of picture 2: the first refresh ends 15 s after the
        // start, the change comes at 30 s, and it may be shown at 15 + 180 = 195 s.
        if (status["pending"] == true && status["digest"].is_string()) {
            waiting = &status;
            break;
        }
    }
    ASSERT_NE(waiting, nullptr);
    const int64_t first_end = run.world.cycles[0].end / kSecond;
    EXPECT_EQ((*waiting)["digest"], epd_watch::DigestText(epd_watch::PlaneDigest(Numbered(1))));
    EXPECT_EQ((*waiting)["last_refresh_unix"], first_end);
    EXPECT_EQ((*waiting)["last_refresh"], epd_watch::IsoTime(first_end * kSecond));
    EXPECT_EQ((*waiting)["next_refresh_unix"], first_end + 180);
    EXPECT_EQ((*waiting)["pending_at_unix"], first_end + 180);
    EXPECT_EQ((*waiting)["running"], true);

    const Json& last = run.statuses.back();
    EXPECT_EQ(last["format"], 1);
    EXPECT_EQ(last["panel"]["name"], "1.54-bwr");
    EXPECT_EQ(last["panel"]["width"], 200);
    EXPECT_EQ(last["panel"]["colours"], Json::array({"white", "black", "red"}));
    EXPECT_EQ(last["watcher"]["version"], "9.9.9");
    EXPECT_EQ(last["digest"], epd_watch::DigestText(epd_watch::PlaneDigest(Numbered(2))));
    EXPECT_EQ(last["pending"], false);
    EXPECT_EQ(last["running"], false);
    EXPECT_TRUE(last["last_error"].is_null());

    const fs::path folder = run.folder.path();
    EXPECT_EQ(PlanesOf(folder / "shown.png").bw, Numbered(2).bw);
    std::vector<fs::path> history;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder / "history")) {
        history.push_back(entry.path());
    }
    ASSERT_EQ(history.size(), 2u);
    // A directory is listed in no set order; the names sort in the order the pictures were shown.
    std::sort(history.begin(), history.end());
    EXPECT_EQ(PlanesOf(history[0]).bw, Numbered(1).bw);
    EXPECT_EQ(PlanesOf(history[1]).bw, Numbered(2).bw);
    EXPECT_NE(history[1].filename().string().find(last["digest"].get<std::string>()),
              std::string::npos);
    // No temporary file is left behind.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
    const std::string events = Text(folder / "events.log");
    // The Z ends the line's timestamp, and the newline shows that nothing follows the name.
    EXPECT_NE(events.find("Z shown: now.png\n"), std::string::npos) << events;
}

TEST(PublishedState, AFailureIsTheLastErrorUntilAPictureIsShown) {
    PublishedRun run;
    // Only the first attempt is given a result; the next one, made after the interval and well
    // before the stop at 1000 s, succeeds.
    run.world.results = {epd_watch::PanelEnd::kNotSent};
    run.world.Stop(1000 * kSecond);
    run.Run(epd_watch::Rules{});
    bool failed_seen = false;
    for (const Json& status : run.statuses) {
        // rfind with position 0 matches only at the start of the text, so this asks whether the
        // error begins with "failed".
        failed_seen =
            failed_seen || (status["last_error"].is_string() &&
                            status["last_error"].get<std::string>().rfind("failed", 0) == 0);
    }
    EXPECT_TRUE(failed_seen);
    EXPECT_TRUE(run.statuses.back()["last_error"].is_null());  // shown at the next attempt
}

TEST(PublishedState, HistoryKeepsTheLastTwentyPictures) {
    PublishedRun run;
    run.world.now = 1'700'000'000 * kSecond;
    run.world.run_start = run.world.now;
    for (int n = 2; n <= 25; ++n) {
        // Changes come at 200, 300 ... 2500 s, further apart than a refresh lasts. With the
        // interval at 0 none is coalesced: 24 changes and the first picture make 25 cycles.
        run.world.Write(run.world.now + n * 100 * kSecond, Numbered(static_cast<uint8_t>(n)));
    }
    run.world.Stop(run.world.now + 3000 * kSecond);
    epd_watch::Rules rules;
    rules.min_interval_ns = 0;
    run.Run(rules);
    ASSERT_EQ(run.world.cycles.size(), 25u);
    std::vector<fs::path> history;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(run.folder.path()) / "history")) {
        history.push_back(entry.path());
    }
    ASSERT_EQ(history.size(), epd_watch::kHistoryLength);
    std::sort(history.begin(), history.end());
    // Of pictures 1 to 25 the oldest five are gone, so the history runs from 6 to 25.
    EXPECT_EQ(PlanesOf(history.front()).bw, Numbered(6).bw);
    EXPECT_EQ(PlanesOf(history.back()).bw, Numbered(25).bw);
}

TEST(PublishedState, TheLogIsRotatedAtItsBound) {
    Scratch folder;
    epd_watch::Publisher publisher(folder.path(), epd_watch::WatchedPanel(epd::DefaultPanel()),
                                   "now.png", "1");
    std::string why;
    ASSERT_TRUE(publisher.Prepare(&why)) << why;
    const std::string line(1000, 'x');
    // Together the lines exceed twice the bound, so one rotation cannot hold them and events.log.1
    // has itself been replaced by a later one.
    const std::size_t lines = 2 * epd_watch::kEventsBytes / line.size() + 10;
    for (std::size_t i = 0; i < lines; ++i) {
        publisher.Log(0, line);
    }
    const auto size = [&](const char* name) { return fs::file_size(folder.path() + "/" + name); };
    EXPECT_LE(size("events.log"), epd_watch::kEventsBytes);
    EXPECT_LE(size("events.log.1"), epd_watch::kEventsBytes);
    // The rotated file must be nearly full: an entry is 1022 bytes with its time, space and
    // newline, so less than two lines' length may be left unused.
    EXPECT_GT(size("events.log.1"), epd_watch::kEventsBytes - 2 * line.size());
    EXPECT_EQ(Text(folder.path() + "/events.log").substr(0, 21), "1970-01-01T00:00:00Z ");
}

TEST(PublishedState, AFolderThatCannotBeMadeIsSaid) {
    Scratch folder;
    // A plain file in the middle of the path makes creating the folder fail whatever the user's
    // permissions, even for root.
    std::ofstream(folder.path() + "/file") << "not a folder";
    epd_watch::Publisher publisher(folder.path() + "/file/status",
                                   epd_watch::WatchedPanel(epd::DefaultPanel()), "now.png", "1");
    std::string why;
    EXPECT_FALSE(publisher.Prepare(&why));
    EXPECT_NE(why.find("cannot make"), std::string::npos) << why;
}

TEST(PublishedState, TimesAreIsoInUtc) {
    EXPECT_EQ(epd_watch::IsoTime(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(epd_watch::IsoTime(1'700'000'000 * kSecond + 999'999'999), "2023-11-14T22:13:20Z");
    // Times round down, before 1970 too: dividing -1 ns by a second would truncate to 0 and give
    // midnight instead.
    EXPECT_EQ(epd_watch::IsoTime(-1), "1969-12-31T23:59:59Z");
}

}  // namespace
