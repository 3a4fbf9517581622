// The panel's lock: one owner at a time, named to whoever is refused, free again once its
// owner ends, and never taken through a file that is not a plain one.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "panel_lock.h"

namespace {

namespace fs = std::filesystem;
using Result = epd::PanelLock::Result;

// Each test gets a folder of its own, so it never meets the machine's real lock. The fixture only
// names the lock file: the first Take makes it, or a test puts something else in its place.
class Lock : public testing::Test {
  protected:
    Lock() {
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/epd-lock-XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/panel.lock";
    }
    ~Lock() override { fs::remove_all(dir); }
    std::string dir, path;
};

// The owner has to be another live process for its id and name to be checked, hence the fork. The
// child reports on one pipe whether it took the lock, then sits on the other until the parent has
// looked at everything.
TEST_F(Lock, OneOwnerAtATimeAndTheRefusedAreToldWhichProcessOwnsIt) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t owner = fork();
    if (owner == 0) {
        epd::PanelLock lock;
        std::string message;
        const char taken = lock.Take(path, &message) == Result::kTaken ? 'y' : 'n';
        ssize_t io = write(ready[1], &taken, 1);
        char end = 0;
        // The child inherits the write end of this pipe too, so a close in the parent would not
        // end the read. It takes the byte written below.
        io = read(done[0], &end, 1);  // held until the test is done with it
        static_cast<void>(io);
        // _exit runs no destructors: the fixture's would delete the folder under the parent, and
        // the lock's would hide whether the process's end alone frees it.
        _exit(0);
    }
    char taken = 0;
    // Blocks until the child has tried for the lock, so the parent cannot get there first.
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');

    epd::PanelLock lock;
    std::string message;
    EXPECT_EQ(lock.Take(path, &message), Result::kInUse);
    // The name the system gives the process: this test's, or an emulator's that runs it.
    std::ifstream comm("/proc/" + std::to_string(owner) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(message, "the panel is in use: process " + std::to_string(owner) + " (" + name +
                           ") holds its lock, " + path);
    // Under an emulator the name is the emulator's own. Otherwise it is the test binary's, whose
    // 15 letters just fit what Linux keeps of a process name.
    if (name.rfind("qemu-", 0) != 0) {
        EXPECT_EQ(name, "show_layer_test");
    }
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read)
        << "others may open it to lock it";

    ASSERT_EQ(write(done[1], "x", 1), 1);
    int status = 0;
    // The lock comes free when the child ends, not when it is told to, so wait before trying
    // again.
    waitpid(owner, &status, 0);
    EXPECT_EQ(lock.Take(path, &message), Result::kTaken) << "free once its owner has ended";
    epd::PanelLock second;
    // A POSIX record lock belongs to the process and would be granted here a second time.
    EXPECT_EQ(second.Take(path, &message), Result::kInUse) << "even for the same process";
    for (const int fd : {ready[0], ready[1], done[0], done[1]}) {
        close(fd);
    }
}

TEST_F(Lock, ALockThatCannotBeHadIsSaidAndNeverFollowsALink) {
    epd::PanelLock lock;
    std::string message;
    EXPECT_EQ(lock.Take(dir + "/no/such/panel.lock", &message), Result::kUnavailable);
    EXPECT_EQ(message, "cannot open the panel's lock " + dir +
                           "/no/such/panel.lock: No such file or directory");
    // The link dangles on purpose: an open that followed it and creates files would make the
    // target, and the check below would find it.
    fs::create_symlink(dir + "/elsewhere", path);
    EXPECT_EQ(lock.Take(path, &message), Result::kUnavailable);
    EXPECT_FALSE(fs::exists(dir + "/elsewhere")) << "nothing made where the link points";
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_EQ(lock.Take(path, &message), Result::kUnavailable);
    EXPECT_EQ(message, "the panel's lock " + path +
                           " is a folder, not a plain file (remove it, or name another lock with "
                           "EPDKIT_LOCK)");
}

// A holder's name is its own to choose: a terminal's control codes in it would reach the
// journal, and the terminal, of whoever is refused.
TEST_F(Lock, AHoldersNameIsSaidInPrintableLettersOnly) {
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t owner = fork();
    if (owner == 0) {
        // Seven bytes, set before the lock is taken. Escape and tab each turn into a question
        // mark, while "[2J" is printable and stays, which gives "a?[2J?b".
        prctl(PR_SET_NAME, "a\x1b[2J\tb", 0, 0, 0);
        epd::PanelLock lock;
        std::string message;
        const char taken = lock.Take(path, &message) == Result::kTaken ? 'y' : 'n';
        ssize_t io = write(ready[1], &taken, 1);
        char end = 0;
        io = read(done[0], &end, 1);
        static_cast<void>(io);
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');
    epd::PanelLock lock;
    std::string message;
    EXPECT_EQ(lock.Take(path, &message), Result::kInUse);
    EXPECT_EQ(message, "the panel is in use: process " + std::to_string(owner) +
                           " (a?[2J?b) holds its lock, " + path);
    ASSERT_EQ(write(done[1], "x", 1), 1);
    waitpid(owner, nullptr, 0);
    for (const int fd : {ready[0], ready[1], done[0], done[1]}) {
        close(fd);
    }
}

// The fallback depends on the machine, so the test asks for /run/lock itself rather than expect
// one fixed path.
TEST(LockPath, TheEnvironmentNamesItElseRunLock) {
    setenv("EPDKIT_LOCK", "/srv/panel.lock", 1);
    EXPECT_EQ(epd::PanelLockPath(), "/srv/panel.lock");
    unsetenv("EPDKIT_LOCK");
    EXPECT_EQ(epd::PanelLockPath(), fs::is_directory("/run/lock") ? "/run/lock/epdkit-panel.lock"
                                                                  : "/tmp/epdkit-panel.lock");
}

}  // namespace
