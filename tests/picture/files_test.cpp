// The outputs in-process: put in place all together or not at all, even when the file system
// changes between writing and putting in place or a signal comes; modes, links and long names.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "tool_test_support.h"

// A signal raised from within renameat2, once, the first time the kit puts an output in place.
volatile std::sig_atomic_t Raise_In_Rename = 0;

// renameat2 as the C library gives it, but for that signal: a signal at a chosen point of the
// commit.
extern "C" int renameat2(int old_folder, const char* old_name, int new_folder, const char* new_name,
                         unsigned int flags) noexcept {
    if (const int signal = Raise_In_Rename) {
        Raise_In_Rename = 0;
        raise(signal);
    }
    return static_cast<int>(
        syscall(SYS_renameat2, old_folder, old_name, new_folder, new_name, flags));
}

namespace {

using epd_picture::OutputFile;
using epd_picture::StagedFiles;
using epdtest::ReadText;
using epdtest::ScratchDir;

std::vector<std::uint8_t> Text(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(PutInPlace, NothingChangesWhenANewNameIsTakenMeanwhile) {
    ScratchDir dir;
    epdtest::WriteBytes(dir / "a.raw", Text("old a"));
    {
        StagedFiles staged(
            {OutputFile{dir / "a.raw", Text("new a")}, OutputFile{dir / "b.raw", Text("new b")}},
            {});
        EXPECT_EQ(ReadText(dir / "a.raw"), "old a");  // staging shows nothing yet
        epdtest::WriteBytes(dir / "b.raw", Text("someone else's"));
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
        StagedFiles staged(
            {OutputFile{dir / "new.raw", Text("new")}, OutputFile{dir / "old.raw", Text("newer")}},
            {});
        unlink((dir / "old.raw").c_str());  // the file to replace is gone
        EXPECT_THROW(staged.Commit(), epd_picture::Error);
    }
    EXPECT_EQ(dir.Files(), std::set<std::string>{});
}

TEST(PutInPlace, KeepsTheModeAndFollowsALink) {
    ScratchDir dir;
    epdtest::WriteBytes(dir / "kept.raw", Text("old"));
    ASSERT_EQ(chmod((dir / "kept.raw").c_str(), 0640), 0);
    epdtest::WriteBytes(dir / "real.raw", Text("old"));
    ASSERT_EQ(symlink("real.raw", (dir / "link.raw").c_str()), 0);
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
    const auto room = [&deep] { return PATH_MAX - 2 - deep.size(); };  // for the last name
    while (room() > NAME_MAX) {
        deep += "/" + std::string(std::min<std::size_t>(200, room() - NAME_MAX), 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0) << deep.size();
    }
    const std::string deepest = deep + "/" + std::string(room(), 'p');
    ASSERT_EQ(deepest.size(), static_cast<std::size_t>(PATH_MAX - 1));
    for (int round = 0; round < 2; ++round) {
        const std::string content = round == 0 ? "first" : "second";
        epd_picture::WriteFiles(
            {OutputFile{dir / longest_name, Text(content)}, OutputFile{deepest, Text(content)}});
        EXPECT_EQ(ReadText(dir / longest_name), content);
        EXPECT_EQ(ReadText(deepest), content);
    }
}

// ---- Signals ------------------------------------------------------------------------------

// What a test's signal handler saw when it acted: the signal, and the folder's entries then.
volatile std::sig_atomic_t Seen_Signal = 0;
const ScratchDir* Watched_Dir = nullptr;
std::set<std::string> Files_Then;

extern "C" void NoteSignal(int signal) {
    Seen_Signal = signal;
    Files_Then = Watched_Dir->Files();  // not async-signal-safe; the test knows where it lands
}

// A handler for SIGTERM for the test's length, in place of the default that would end it.
class SignalWatch {
  public:
    explicit SignalWatch(const ScratchDir& dir) {
        Watched_Dir = &dir;
        Seen_Signal = 0;
        Files_Then.clear();
        struct sigaction action {};
        action.sa_handler = NoteSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, &before_);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;
    ~SignalWatch() {
        sigaction(SIGTERM, &before_, nullptr);
        Watched_Dir = nullptr;
    }

  private:
    struct sigaction before_ {};
};

TEST(Signals, OneBeforeTheCommitActsOnceTheTemporaryFilesAreGone) {
    ScratchDir dir;
    epdtest::WriteBytes(dir / "a.raw", Text("old a"));
    const SignalWatch watch(dir);
    {
        StagedFiles staged(
            {OutputFile{dir / "a.raw", Text("new a")}, OutputFile{dir / "b.raw", Text("new b")}},
            {});
        raise(SIGTERM);
        EXPECT_EQ(Seen_Signal, 0) << "acted while the temporary files were there";
        try {
            staged.Commit();
            ADD_FAILURE() << "put in place after the signal";
        } catch (const epd_picture::Error& e) {
            EXPECT_NE(std::string(e.what()).find("stopped by a signal"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(Seen_Signal, SIGTERM);
    EXPECT_EQ(Files_Then, std::set<std::string>{"a.raw"});
    EXPECT_EQ(ReadText(dir / "a.raw"), "old a");
    EXPECT_EQ(dir.Files(), std::set<std::string>{"a.raw"});
}

TEST(Signals, OneDuringTheCommitActsOnceEveryOutputIsInPlace) {
    ScratchDir dir;
    epdtest::WriteBytes(dir / "a.raw", Text("old a"));
    epdtest::WriteBytes(dir / "c.raw", Text("old c"));
    const SignalWatch watch(dir);
    Raise_In_Rename = SIGTERM;
    epd_picture::WriteFiles({OutputFile{dir / "a.raw", Text("new a")},
                             OutputFile{dir / "b.raw", Text("new b")},
                             OutputFile{dir / "c.raw", Text("new c")}});
    EXPECT_EQ(Raise_In_Rename, 0) << "no output was put in place by renameat2";
    EXPECT_EQ(Seen_Signal, SIGTERM);
    EXPECT_EQ(Files_Then, (std::set<std::string>{"a.raw", "b.raw", "c.raw"}));
    EXPECT_EQ(ReadText(dir / "a.raw"), "new a");
    EXPECT_EQ(ReadText(dir / "c.raw"), "new c");
}

// A file size limit stops the program with SIGXFSZ, as it stops any, but only once the
// temporary file it was writing is gone.
TEST(Signals, AFileSizeLimitLeavesNoTemporaryFile) {
    ScratchDir dir;
    epdtest::WriteBytes(dir / "in.png", epdtest::MakeRgbPng(4, 4, std::vector<std::uint8_t>(48)));
    epdtest::WriteBytes(dir / "out.inc", Text("old"));
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limit = before;
    limit.rlim_cur = 16 * 1024;  // the C++ source of a plane is about 31 kB
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const epdtest::RunResult run =
        epdtest::RunProgram({"convert", dir / "in.png", "--bw-cpp", dir / "out.inc"}, dir);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(run.status, -1) << "not stopped by the signal: " << run.err;
    EXPECT_EQ(ReadText(dir / "out.inc"), "old");
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"in.png", "out.inc"}));
}

TEST(PlaneFiles, AreReadOnlyUpToTheirSize) {
    ScratchDir dir;
    std::string big = "// a header of a user's own\n";
    big.resize(1024 * 1024 + 1, ' ');
    epdtest::WriteBytes(dir / "big.inc", Text(big));
    try {
        epd_picture::ReadPlaneFile(dir / "big.inc");
        ADD_FAILURE() << "a source of more than 1 MiB was read";
    } catch (const epd_picture::Error& e) {
        EXPECT_NE(std::string(e.what()).find("more than 1 MiB"), std::string::npos) << e.what();
    }
    EXPECT_THROW(epd_picture::ReadFile("/dev/zero", 1000), epd_picture::Error);
    epdtest::WriteBytes(dir / "ten", Text("0123456789"));
    EXPECT_EQ(epd_picture::ReadFile(dir / "ten", 10), Text("0123456789"));
    EXPECT_THROW(epd_picture::ReadFile(dir / "ten", 9), epd_picture::Error);
}

}  // namespace
