// The outputs in-process: put in place all together or not at all, even when the file system
// changes between writing and putting in place; modes, links and long names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "tool_test_support.h"

namespace {

using epd_picture::OutputFile;
using epd_picture::StagedFiles;
using epdtest::ReadText;
using epdtest::ScratchDir;

// Exercises writing outputs in two steps, staging and then Commit, by changing the directory
// between them, and checks what is left on disk. Each test works in its own scratch directory and
// mostly ends by comparing contents or the exact set of names, so a leftover temporary file fails
// it as surely as a wrong output. The last test turns to reading, where a size limit decides
// between content and an Error.
std::vector<std::uint8_t> Text(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(PutInPlace, NothingChangesWhenANewNameIsTakenMeanwhile) {
    ScratchDir dir;
    epdtest::WriteBytes(dir / "a.raw", Text("old a"));
    {
        // At this point a.raw exists and b.raw does not, so one output is a replacement and the
        // other a new name. The enclosing block destroys the staged files before the directory is
        // listed below.
        StagedFiles staged(
            {OutputFile{dir / "a.raw", Text("new a")}, OutputFile{dir / "b.raw", Text("new b")}},
            {});
        EXPECT_EQ(ReadText(dir / "a.raw"), "old a");  // staging shows nothing yet
        epdtest::WriteBytes(dir / "b.raw", Text("someone else's"));
        // Caught by hand, not with EXPECT_THROW, because the message matters too: it must name the
        // output that failed and say that nothing changed.
        try {
            staged.Commit();
            ADD_FAILURE() << "b.raw was taken, and replaced all the same";
        } catch (const epd_picture::Error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot put in place " + (dir / "b.raw")),
                      std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("no output was changed"), std::string::npos);
        }
    }
    EXPECT_EQ(ReadText(dir / "a.raw"), "old a");
    EXPECT_EQ(ReadText(dir / "b.raw"), "someone else's");
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"a.raw", "b.raw"}));
}

TEST(PutInPlace, ANewFileIsTakenBackWhenALaterOneFails) {
    ScratchDir dir;
    epdtest::WriteBytes(dir / "old.raw", Text("old"));
    {
        // The new file is listed before the one whose replacement will fail, so a commit working
        // in list order has already placed new.raw and must remove it again.
        StagedFiles staged(
            {OutputFile{dir / "new.raw", Text("new")}, OutputFile{dir / "old.raw", Text("newer")}},
            {});
        unlink((dir / "old.raw").c_str());  // the file to replace is gone
        EXPECT_THROW(staged.Commit(), epd_picture::Error);
    }
    // Empty also means that the deleted old.raw is not brought back with the new content.
    EXPECT_EQ(dir.Files(), std::set<std::string>{});
}

TEST(PutInPlace, KeepsTheModeAndFollowsALink) {
    ScratchDir dir;
    epdtest::WriteBytes(dir / "kept.raw", Text("old"));
    // 0640 differs from the 0644 that a fresh file gets below, so a replacement that merely
    // created a new file would show.
    ASSERT_EQ(chmod((dir / "kept.raw").c_str(), 0640), 0);
    epdtest::WriteBytes(dir / "real.raw", Text("old"));
    ASSERT_EQ(symlink("real.raw", (dir / "link.raw").c_str()), 0);
    // The mask belongs to the whole process, so it is fixed for the expected 0666 & ~022 = 0644
    // and restored straight after the write.
    const mode_t mask = umask(022);
    epd_picture::WriteFiles({OutputFile{dir / "kept.raw", Text("new kept")},
                             OutputFile{dir / "fresh.raw", Text("new fresh")},
                             OutputFile{dir / "link.raw", Text("new real")}});
    umask(mask);

    struct stat st {};
    ASSERT_EQ(stat((dir / "kept.raw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
    ASSERT_EQ(stat((dir / "fresh.raw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644U);
    // lstat looks at the link itself; stat would follow it and could not tell whether a regular
    // file had replaced it.
    ASSERT_EQ(lstat((dir / "link.raw").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadText(dir / "kept.raw"), "new kept");
    EXPECT_EQ(ReadText(dir / "fresh.raw"), "new fresh");
    EXPECT_EQ(ReadText(dir / "real.raw"), "new real");
    EXPECT_EQ(dir.Files(),
              (std::set<std::string>{"kept.raw", "fresh.raw", "real.raw", "link.raw"}));
}

TEST(PutInPlace, TakesTheLongestNamesAndPaths) {
    ScratchDir dir;
    // A name of the most bytes a file system allows, and a path of nearly the most a call
    // takes, both replacing and new.
    const std::string longest_name(NAME_MAX, 'n');
    std::string deep = dir.Path();
    // The 2 covers the slash before the last name and the terminating null, which PATH_MAX
    // includes.
    const auto room = [&deep] { return PATH_MAX - 2 - deep.size(); };  // for the last name
    while (room() > NAME_MAX) {
        // Each step adds a slash and at most 200 bytes, and the final one stops short so that a
        // usable last name remains: with NAME_MAX 255, a room of 300 adds 46 and leaves 254.
        deep += "/" + std::string(std::min<std::size_t>(200, room() - NAME_MAX), 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
    }
    const std::string deepest = deep + "/" + std::string(room(), 'p');
    ASSERT_EQ(deepest.size(), static_cast<std::size_t>(PATH_MAX - 1));
    // The first round creates both files, the second replaces them. A temporary name made by
    // lengthening the output's own would exceed the limit in either.
    for (int round = 0; round < 2; ++round) {
        const std::string content = round == 0 ? "first" : "second";
        epd_picture::WriteFiles(
            {OutputFile{dir / longest_name, Text(content)}, OutputFile{deepest, Text(content)}});
        EXPECT_EQ(ReadText(dir / longest_name), content);
        EXPECT_EQ(ReadText(deepest), content);
    }
}

TEST(PlaneFiles, AreReadOnlyUpToTheirSize) {
    ScratchDir dir;
    std::string big = "// a header of a user's own\n";
    // One byte over 1 MiB, padded with spaces after a harmless comment, so that size is what gets
    // it refused.
    big.resize(1024 * 1024 + 1, ' ');
    epdtest::WriteBytes(dir / "big.inc", Text(big));
    try {
        epd_picture::ReadPlaneFile(dir / "big.inc");
        ADD_FAILURE() << "a source of more than 1 MiB was read";
    } catch (const epd_picture::Error& e) {
        EXPECT_NE(std::string(e.what()).find("more than 1 MiB"), std::string::npos) << e.what();
    }
    // This device never reaches an end and has no useful file size, so the limit has to hold on
    // the bytes actually read.
    EXPECT_THROW(epd_picture::ReadFile("/dev/zero", 1000), epd_picture::Error);
    epdtest::WriteBytes(dir / "ten", Text("0123456789"));
    // The limit is inclusive: ten bytes pass with 10 and throw with 9.
    EXPECT_EQ(epd_picture::ReadFile(dir / "ten", 10), Text("0123456789"));
    EXPECT_THROW(epd_picture::ReadFile(dir / "ten", 9), epd_picture::Error);
}

}  // namespace
