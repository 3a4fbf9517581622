// Following a file on real folders: every way a script puts a file in place is seen, once it
// is whole, and nothing else is; so is the folder itself coming, going and being replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_watch.h"

namespace {

namespace fs = std::filesystem;

// Writes in place: the file is emptied or made, written once and closed. The close matters, as the
// watch counts a file written this way as whole only then. A failed ASSERT leaves Put, not the
// test that called it.
void Put(const fs::path& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// Gives each test an empty pics folder under a root of its own.
class FileWatchTest : public testing::Test {
  protected:
    FileWatchTest() {
        // An array, not a pointer to the literal, because mkdtemp writes the name it chose over
        // the X's.
        char pattern[] = "/tmp/epd-watch-XXXXXX";
        root = mkdtemp(pattern);
        fs::create_directory(root / "pics");
    }
    // Runs after the test's body has ended, so the watches made there are already gone when the
    // folders are removed.
    ~FileWatchTest() override { fs::remove_all(root); }
    fs::path root;
};

// Each step, and whether the watch on pics/now.png sees a change once it is done.
struct Step {
    // Names the step when it fails. That of the first step also names the whole case in the trace.
    const char* what;
    std::function<void(const fs::path& root)> act;
    // What TakeChanges must say straight after this step, for this step alone: earlier changes
    // have been taken by then.
    bool changed;
};

// Each inner list is a sequence run on one watch, where a step builds on what those before it
// left. The lists are independent of each other.
TEST_F(FileWatchTest, EachWayAFileComesIsSeenOnceItIsWhole) {
    // Carries the open file from the half-written step to the one that closes it. Both capture it
    // by reference.
    int fd = -1;
    const std::vector<std::vector<Step>> cases = {
        {{"written in place", [](const fs::path& r) { Put(r / "pics/now.png", "a"); }, true}},
        {{"opened and half written",
          [&fd](const fs::path& r) {
              // Left open on purpose: until the next step closes it, the file may still grow and
              // must not be told of.
              fd = open((r / "pics/now.png").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
              ASSERT_EQ(write(fd, "half", 4), 4);
          },
          false},
         {"closed", [&fd](const fs::path&) { close(fd); }, true}},
        {{"written beside it", [](const fs::path& r) { Put(r / "pics/.now.png.tmp", "a"); }, false},
         {"renamed into place",
          [](const fs::path& r) { fs::rename(r / "pics/.now.png.tmp", r / "pics/now.png"); },
          true}},
        {{"written", [](const fs::path& r) { Put(r / "pics/now.png", "a"); }, true},
         {"deleted", [](const fs::path& r) { fs::remove(r / "pics/now.png"); }, false},
         {"made again", [](const fs::path& r) { Put(r / "pics/now.png", "b"); }, true}},
        {{"truncated", [](const fs::path& r) { Put(r / "pics/now.png", ""); }, true},
         {"written again", [](const fs::path& r) { Put(r / "pics/now.png", "c"); }, true}},
        {{"a link put in its place",
          [](const fs::path& r) {
              // The target is written outside pics, so making the link is all that happens in the
              // followed folder. No write or close of now.png follows there, and the link alone
              // must count.
              Put(r / "other.png", "a");
              fs::create_symlink(r / "other.png", r / "pics/now.png");
          },
          true}},
        {{"another file of the folder", [](const fs::path& r) { Put(r / "pics/old.png", "a"); },
          false},
         {"a file of the same name elsewhere", [](const fs::path& r) { Put(r / "now.png", "a"); },
          false}},
        {{"its folder renamed away", [](const fs::path& r) { fs::rename(r / "pics", r / "old"); },
          false},
         {"written in the folder that went", [](const fs::path& r) { Put(r / "old/now.png", "a"); },
          false},
         {"a folder with the file renamed in",
          [](const fs::path& r) {
              // The file is written before its folder gets the followed name, so the watch can
              // learn of it only from the folder's arrival. It must then look inside and find
              // now.png already there.
              fs::create_directory(r / "new");
              Put(r / "new/now.png", "b");
              fs::rename(r / "new", r / "pics");
          },
          true},
         {"written in the new folder", [](const fs::path& r) { Put(r / "pics/now.png", "c"); },
          true},
         {"written in the old one again", [](const fs::path& r) { Put(r / "old/now.png", "d"); },
          false}},
        {{"its folder deleted", [](const fs::path& r) { fs::remove_all(r / "pics"); }, false},
         {"made again, empty", [](const fs::path& r) { fs::create_directory(r / "pics"); }, false},
         {"the file written in it", [](const fs::path& r) { Put(r / "pics/now.png", "a"); }, true}},
    };
    for (const std::vector<Step>& steps : cases) {
        SCOPED_TRACE(steps.front().what);
        // Clears what the last case left, such as old or other.png. The root goes too and is made
        // again under the same path.
        fs::remove_all(root);
        fs::create_directories(root / "pics");
        // Made after the folders, so that setting them up is not taken for a change, and before
        // the first step, so that now.png does not exist yet.
        epd_watch::FileWatch watch({(root / "pics/now.png").string()});
        for (const Step& step : steps) {
            step.act(root);
            // Asked at once, with no wait after the act. Each call also uses up what it tells:
            // "deleted" after "written" gives false, not the earlier change again.
            EXPECT_EQ(watch.TakeChanges(), step.changed) << step.what;
        }
    }
}

TEST_F(FileWatchTest, OnlyTheOneFollowedFileRenamedIntoPlaceIsWholeAtOnce) {
    epd_watch::FileWatch watch({(root / "pics/now.png").string()});
    // Starts false, so the first check shows that TakeChanges sets it.
    bool whole = false;
    Put(root / "pics/.now.png.tmp", "a");
    // A rename within one folder puts the complete file there in a single step, so nothing more of
    // it needs to be waited for.
    fs::rename(root / "pics/.now.png.tmp", root / "pics/now.png");
    EXPECT_TRUE(watch.TakeChanges(&whole));
    EXPECT_TRUE(whole);
    Put(root / "pics/now.png", "b");  // written in place: perhaps one of several writes
    EXPECT_TRUE(watch.TakeChanges(&whole));
    EXPECT_FALSE(whole);
    Put(root / "pics/.now.png.tmp", "c");
    fs::rename(root / "pics/.now.png.tmp", root / "pics/now.png");
    // Both changes are taken by one call. The rename alone would have been whole, but the write
    // after it makes the batch as doubtful as any write in place.
    Put(root / "pics/now.png", "d");  // and written again in the same batch
    EXPECT_TRUE(watch.TakeChanges(&whole));
    EXPECT_FALSE(whole);
    fs::create_directory(root / "new");
    Put(root / "new/now.png", "e");
    // pics has to move away first: it holds now.png, and a rename onto a folder that is not empty
    // fails.
    fs::rename(root / "pics", root / "old");
    fs::rename(root / "new", root / "pics");  // a folder replaced
    EXPECT_TRUE(watch.TakeChanges(&whole));
    EXPECT_FALSE(whole);

    // Of two files followed, one renamed in may be half of a pair.
    epd_watch::FileWatch pair({(root / "pics/bw.bin").string(), (root / "pics/red.bin").string()});
    Put(root / "pics/.bw.tmp", "a");
    // Only bw.bin comes and red.bin stays absent. The change is still told, but not as whole, so
    // that a caller can wait for the other file.
    fs::rename(root / "pics/.bw.tmp", root / "pics/bw.bin");
    EXPECT_TRUE(pair.TakeChanges(&whole));
    EXPECT_FALSE(whole);
}

TEST_F(FileWatchTest, AFolderGivenThroughALinkIsFollowedWhereTheLinkPoints) {
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    // The path given to the watch runs through this link, so two things can change what it means:
    // a file in the folder pointed to, and the link itself.
    fs::create_directory_symlink(root / "a", root / "current");
    epd_watch::FileWatch watch({(root / "current/now.png").string()});
    Put(root / "a/now.png", "a");
    EXPECT_TRUE(watch.TakeChanges());
    // Not seen yet, but it stays there: it is the file that the link leads to once it is turned to
    // b.
    Put(root / "b/now.png", "b");
    EXPECT_FALSE(watch.TakeChanges()) << "not where the link points";
    // Pointed elsewhere in one step, as deployment scripts do.
    fs::create_directory_symlink(root / "b", root / "next");
    // Renaming onto a link replaces the link and leaves the folder it points to alone.
    fs::rename(root / "next", root / "current");
    // Nothing was written since the last call. Turning the link to a folder that already has
    // now.png is the change.
    EXPECT_TRUE(watch.TakeChanges());
    Put(root / "b/now.png", "c");
    EXPECT_TRUE(watch.TakeChanges());
    // The folder the link left is no longer followed, although it was the one watched at first.
    Put(root / "a/now.png", "d");
    EXPECT_FALSE(watch.TakeChanges());
}

TEST_F(FileWatchTest, AFolderThatIsNotThereYetIsAwaitedInTheOneAboveIt) {
    // The folder is missing but the root above it exists, which is enough for the watch to be
    // made.
    epd_watch::FileWatch watch({(root / "later/now.png").string()});
    fs::create_directory(root / "later");
    // The folder coming empty is no change of the file, yet from here on the watch must see what
    // is written in it.
    EXPECT_FALSE(watch.TakeChanges());
    Put(root / "later/now.png", "a");
    EXPECT_TRUE(watch.TakeChanges());

    try {
        // Two levels are missing here. Only the folder and the one directly above it are tried, so
        // the constructor throws.
        epd_watch::FileWatch nowhere({(root / "no/such/now.png").string()});
        // Reached only if the constructor did not throw.
        ADD_FAILURE() << "followed a file that nothing can tell of";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot follow " + (root / "no/such/now.png").string() + ": neither its folder " +
                      (root / "no/such").string() + " nor " + (root / "no").string() +
                      " can be watched (No such file or directory)");
    }
}

TEST_F(FileWatchTest, TwoFilesInTwoFoldersAreEachFollowed) {
    fs::create_directory(root / "red");
    epd_watch::FileWatch watch({(root / "pics/a.bw").string(), (root / "red/a.red").string()});
    Put(root / "red/a.red", "r");
    EXPECT_TRUE(watch.TakeChanges());
    Put(root / "pics/a.bw", "b");
    EXPECT_TRUE(watch.TakeChanges());
    // The name is followed, but in red and not in pics: a file counts by its folder and name
    // together, not by a name that any followed folder may hold.
    Put(root / "pics/a.red", "r");
    EXPECT_FALSE(watch.TakeChanges());
}

}  // namespace
