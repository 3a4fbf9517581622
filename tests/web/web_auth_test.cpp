// The page's password, sessions and throttle: a hash that checks only its password, a file
// that holds only a hash, sessions that a sign-in renews and a flood cannot push out, and
// waits that double after each wrong password.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "web_auth.h"

namespace {

using epd_web::Sessions;

// Drives the password, session and throttle code directly, with no server running. The session and
// throttle calls take the time as an argument, so the tests step through idle times and waits
// without sleeping. Tests that hash passwords or make tokens first require InitCrypto to succeed.
// The password file test works in a ScratchFolder, which removes its directory and all it holds
// when it leaves scope.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = ::testing::TempDir() + "epd_web_XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so pattern itself holds the real
        // path afterwards.
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

TEST(WebPassword, TheHashChecksItsPasswordAlone) {
    ASSERT_TRUE(epd_web::InitCrypto());
    const std::string hash = epd_web::HashPassword("correct horse");
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(epd_web::CheckPassword(hash, "correct horse"));
    // Near misses: nothing, one character short, one space too many and another case, so a check
    // that trims, cuts or folds its input fails here.
    for (const char* wrong : {"", "correct hors", "correct horse ", "Correct horse"}) {
        EXPECT_FALSE(epd_web::CheckPassword(hash, wrong)) << wrong;
    }
    EXPECT_NE(epd_web::HashPassword("correct horse"), hash);  // salted
}

TEST(WebPassword, TheFileHoldsTheHashForItsOwnerAlone) {
    ASSERT_TRUE(epd_web::InitCrypto());
    ScratchFolder dir;
    const std::string file = dir / "etc/password";  // its folder is made
    const std::string hash = epd_web::HashPassword("correct horse");
    epd_web::WritePasswordFile(file, hash);
    EXPECT_EQ(epd_web::ReadPasswordFile(file), hash);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(access((file + ".new").c_str(), F_OK), 0);

    for (const std::string& text : {std::string("correct horse\n"), std::string(""),
                                    hash + "\n" + hash + "\n", std::string(2000, '$')}) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the read below, and each round replaces the last one's text.
        std::ofstream(dir / "bad") << text;
        EXPECT_THROW(epd_web::ReadPasswordFile(dir / "bad"), std::runtime_error) << text;
    }
    EXPECT_THROW(epd_web::ReadPasswordFile(dir / "missing"), std::runtime_error);
}

TEST(WebSessions, SigningInRenewsTheTokenAndEndsTheOldOne) {
    ASSERT_TRUE(epd_web::InitCrypto());
    Sessions sessions;
    const std::string anonymous = sessions.Create(100, false);
    const auto before = sessions.Find(anonymous, 100);
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->signed_in);
    const std::string signed_in = sessions.SignIn(anonymous, 101);
    EXPECT_NE(signed_in, anonymous);
    EXPECT_FALSE(sessions.Find(anonymous, 101));
    const auto after = sessions.Find(signed_in, 101);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->signed_in);
    EXPECT_NE(after->csrf, before->csrf);
    // Unused for longer than the idle time, it is gone.
    EXPECT_TRUE(sessions.Find(signed_in, 101 + Sessions::kIdleSeconds));
    // This is kIdleSeconds + 1 after the previous Find, so the session must be gone even if that
    // call counted as a use. A gap of exactly kIdleSeconds was still accepted there.
    EXPECT_FALSE(sessions.Find(signed_in, 102 + 2 * Sessions::kIdleSeconds));
}

TEST(WebSessions, AFloodOfNewSessionsNeverPushesOutOneSignedIn) {
    ASSERT_TRUE(epd_web::InitCrypto());
    Sessions sessions;
    // The oldest session of all and not looked up during the flood, so dropping simply the oldest
    // would lose it.
    const std::string kept = sessions.Create(0, true);
    std::set<std::string> tokens;
    for (int i = 1; i <= 1000; ++i) {
        tokens.insert(sessions.Create(i, false));
    }
    EXPECT_EQ(tokens.size(), 1000u);
    EXPECT_TRUE(sessions.Find(kept, 1000));
    std::size_t alive = 0;
    for (const std::string& token : tokens) {
        alive += sessions.Find(token, 1000) ? 1 : 0;
    }
    // The flood fills the table, and the one place missing from the count is the one that kept
    // still holds.
    EXPECT_EQ(alive, Sessions::kMaxSessions - 1);
}

TEST(WebSessions, APreviewBelongsToItsSession) {
    ASSERT_TRUE(epd_web::InitCrypto());
    Sessions sessions;
    const std::string one = sessions.Create(0, true);
    const std::string two = sessions.Create(0, true);
    epd_web::Preview preview;
    preview.id = epd_web::NewToken();
    preview.summary = "a picture";
    sessions.KeepPreview(one, preview);
    EXPECT_TRUE(sessions.FindPreview(one, preview.id));
    EXPECT_TRUE(sessions.FindPreview(one, preview.id));  // kept, to be sent again
    // The right id under another session finds nothing: knowing an id is not enough.
    EXPECT_FALSE(sessions.FindPreview(two, preview.id));
    EXPECT_FALSE(sessions.FindPreview(one, epd_web::NewToken()));
    EXPECT_FALSE(sessions.FindPreview(one, ""));
}

TEST(WebThrottle, EachWrongPasswordDoublesTheWaitUpToAMinute) {
    epd_web::LoginThrottle throttle;
    EXPECT_EQ(throttle.WaitSeconds(0), 0);
    const int kWaits[] = {1, 2, 4, 8, 16, 32, 60, 60};
    std::int64_t now = 1000;
    // Each failure comes at the very second the last wait ends: at 1000 the wait is 1, at 1001 it
    // is 2, at 1003 it is 4. Sitting out a wait therefore does not reset the doubling, and after
    // 32 the cap gives 60 instead of 64.
    for (const int wait : kWaits) {
        throttle.Failed(now);
        EXPECT_EQ(throttle.WaitSeconds(now), wait);
        now += wait;
        EXPECT_EQ(throttle.WaitSeconds(now), 0);
    }
    throttle.Failed(now);
    // Success must clear both the wait now running and the count behind it, so the next failure
    // starts again at 1 second instead of 60.
    throttle.Succeeded();
    EXPECT_EQ(throttle.WaitSeconds(now), 0);
    throttle.Failed(now);
    EXPECT_EQ(throttle.WaitSeconds(now), 1);
}

}  // namespace
