// Run as root, the kit opens a file only as the user who could have put it where it was named:
// links and hard links in another user's folder lead only to what that user could read. The
// cases need root (to make other users' folders); elsewhere they are skipped, saying so.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "epd_picture.h"
#include "file_kinds.h"
#include "tool_test_support.h"

namespace {

namespace pic = epd_picture;
using epdtest::ScratchDir;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

std::string Read(const std::string& path) {
    try {
        return "read " + std::to_string(pic::ReadFile(path, 4096).size()) + " bytes";
    } catch (const pic::Error& error) {
        return error.what();
    }
}

void WriteFile(const std::string& path, const std::string& text, uid_t uid, gid_t gid,
               mode_t mode) {
    epdtest::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

void MakeFolder(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    ASSERT_EQ(chown(path.c_str(), uid, gid), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// The user nobody by the user database's name, as the message gives it.
std::string Nobody() {
    const passwd* user = getpwuid(kNobody);
    return user != nullptr ? std::string("user ") + user->pw_name
                           : "user " + std::to_string(kNobody);
}

std::string NoGroup() {
    const group* entry = getgrgid(kNoGroup);
    return entry != nullptr ? std::string("the group ") + entry->gr_name
                            : "the group " + std::to_string(kNoGroup);
}

class AsRoot : public testing::Test {
  protected:
    void SetUp() override {
        if (!epdtest::RootOfTheMachine()) {
            GTEST_SKIP() << "needs root of the machine, to make folders of another user (CI runs "
                            "it as root)";
        }
        chmod(dir.Path().c_str(), 0755);
        WriteFile(dir / "secret.txt", "root's alone", 0, 0, 0600);
        WriteFile(dir / "public.txt", "anyone's", 0, 0, 0644);
        MakeFolder(dir / "vault", 0, 0, 0700);
        WriteFile(dir / "vault/open.txt", "anyone's, behind a shut door", 0, 0, 0644);
        // A folder of nobody's, as a script's user has one for the picture.
        MakeFolder(dir / "theirs", kNobody, kNoGroup, 0755);
        WriteFile(dir / "theirs/own.txt", "nobody's own", kNobody, kNoGroup, 0600);
    }
    ScratchDir dir;
};

TEST_F(AsRoot, AFileIsReadOnlyWhereTheUserWhoCouldHavePutItThereCouldReadIt) {
    const std::string secret = dir / "secret.txt";
    const std::string refused =
        ": Permission denied (run as root, a program opens a file only "
        "as the user who could have put it where it was named)";
    // Root's own folders: root's choices, links and all.
    MakeFolder(dir / "mine", 0, 0, 0755);
    ASSERT_EQ(symlink(secret.c_str(), (dir / "mine/link.txt").c_str()), 0);
    // In nobody's folder: links, a hard link, and a folder of root's that nobody could swap.
    ASSERT_EQ(symlink(secret.c_str(), (dir / "theirs/shadow.txt").c_str()), 0);
    ASSERT_EQ(symlink("../vault/open.txt", (dir / "theirs/vault.txt").c_str()), 0);
    ASSERT_EQ(symlink((dir / "public.txt").c_str(), (dir / "theirs/public.txt").c_str()), 0);
    ASSERT_EQ(link(secret.c_str(), (dir / "theirs/hard.txt").c_str()), 0);
    MakeFolder(dir / "theirs/roots", 0, 0, 0755);
    ASSERT_EQ(symlink(secret.c_str(), (dir / "theirs/roots/link.txt").c_str()), 0);
    // A link of root's to nobody's folder: from there on, nobody's rights.
    ASSERT_EQ(symlink((dir / "theirs").c_str(), (dir / "mine/theirs").c_str()), 0);
    // A sticky folder that anyone may write in, as /tmp: each entry is its owner's.
    MakeFolder(dir / "shared", 0, 0, 01777);
    ASSERT_EQ(symlink(secret.c_str(), (dir / "shared/left.txt").c_str()), 0);
    ASSERT_EQ(lchown((dir / "shared/left.txt").c_str(), kNobody, kNoGroup), 0);
    ASSERT_EQ(symlink(secret.c_str(), (dir / "shared/roots.txt").c_str()), 0);
    // A folder of root's that a group may write in: that group's rights.
    MakeFolder(dir / "group", 0, kNoGroup, 0775);
    ASSERT_EQ(symlink(secret.c_str(), (dir / "group/link.txt").c_str()), 0);

    const struct {
        const char* path;
        std::string said;
    } cases[] = {
        {"secret.txt", "read 12 bytes"},
        {"mine/link.txt", "read 12 bytes"},
        {"theirs/own.txt", "read 12 bytes"},
        {"theirs/public.txt", "read 8 bytes"},
        {"theirs/shadow.txt", "as " + Nobody() + refused},
        {"theirs/vault.txt", "as " + Nobody() + refused},
        {"theirs/hard.txt", "as " + Nobody() + refused},
        {"theirs/roots/link.txt", "as " + Nobody() + refused},
        {"theirs/../secret.txt", "read 12 bytes"},  // back in root's folder, by name
        {"mine/theirs/shadow.txt", "as " + Nobody() + refused},
        {"mine/theirs/own.txt", "read 12 bytes"},
        {"shared/left.txt", "as " + Nobody() + refused},
        {"shared/roots.txt", "read 12 bytes"},
        {"group/link.txt", "as " + NoGroup() + refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string said = Read(dir / c.path);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Whatever came of it, the thread has root's rights back.
        EXPECT_EQ(Read(secret), "read 12 bytes");
    }
    // A relative path from a folder of nobody's: nobody's rights from the start.
    const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(chdir((dir / "theirs").c_str()), 0);
    EXPECT_NE(Read("shadow.txt").find("as " + Nobody() + refused), std::string::npos);
    EXPECT_EQ(Read("own.txt"), "read 12 bytes");
    ASSERT_EQ(fchdir(back), 0);
    close(back);
}

// A folder of a second user's inside the first one's: the file must be one that both could
// read, the first (who could have swapped the second one's folder) and the owner of the
// folder it is named in.
TEST_F(AsRoot, InASecondUsersFolderTheFileIsOneThatBothCouldRead) {
    constexpr uid_t kDaemon = 1;
    const passwd* daemon = getpwuid(kDaemon);
    if (daemon == nullptr) {
        GTEST_SKIP() << "no user " << kDaemon << " to own the second folder";
    }
    const std::string second = std::string("user ") + daemon->pw_name;
    MakeFolder(dir / "theirs/second", kDaemon, daemon->pw_gid, 0755);
    WriteFile(dir / "theirs/second/own.txt", "the second's", kDaemon, daemon->pw_gid, 0600);
    WriteFile(dir / "theirs/second/open.txt", "anyone's", kDaemon, daemon->pw_gid, 0644);
    ASSERT_EQ(symlink("../own.txt", (dir / "theirs/second/firsts.txt").c_str()), 0);
    const std::string refused =
        ": Permission denied (run as root, a program opens a file only "
        "as the user who could have put it where it was named)";
    EXPECT_EQ(Read(dir / "theirs/second/open.txt"), "read 8 bytes");
    EXPECT_EQ(Read(dir / "theirs/second/own.txt"),
              "cannot open " + (dir / "theirs/second/own.txt") + " as " + Nobody() + refused);
    EXPECT_EQ(Read(dir / "theirs/second/firsts.txt"),
              "cannot open " + (dir / "theirs/second/firsts.txt") + " as " + second + refused);
}

// The rights are the thread's own: another thread reading at the same time keeps root's.
TEST_F(AsRoot, AnotherThreadKeepsRootsRights) {
    ASSERT_EQ(symlink((dir / "secret.txt").c_str(), (dir / "theirs/shadow.txt").c_str()), 0);
    std::vector<std::string> root_reads;
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            root_reads.push_back(Read(dir / "secret.txt"));
        }
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_NE(Read(dir / "theirs/shadow.txt").find("Permission denied"), std::string::npos);
    }
    reader.join();
    for (const std::string& said : root_reads) {
        ASSERT_EQ(said, "read 12 bytes");
    }
}

}  // namespace
