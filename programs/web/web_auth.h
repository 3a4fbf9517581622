// Who may use the page: the password, kept as a salted Argon2id hash (libsodium) in a file of
// its own; the sessions, each a random token in an HttpOnly cookie with the token that its
// forms must carry; and a throttle on wrong passwords.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "epd_picture.h"

namespace epd_web {

// Sets libsodium up; false if it cannot be (no source of randomness).
bool InitCrypto();

// A new random token: 32 bytes from the system's generator, as 64 hexadecimal digits.
std::string NewToken();

// Whether two tokens are the same, in time that does not depend on where they differ.
bool SameToken(const std::string& a, const std::string& b);

// The password as libsodium's Argon2id string (its salt and settings in it), with 19 MiB of
// memory and two passes: slow to guess, and within a small Pi's means. Throws
// std::runtime_error if memory runs out.
std::string HashPassword(const std::string& password);
// Whether password is the one hash was made from. One check at a time, so that many logins
// at once cannot take more than one hash's memory.
bool CheckPassword(const std::string& hash, const std::string& password);

// The hash kept in a password file (its one line); throws std::runtime_error with a message
// naming the file if it cannot be read or holds no hash.
std::string ReadPasswordFile(const std::string& path);
// Writes the hash as the file's one line, whole (beside it first, then renamed over it),
// readable by its owner alone; makes the folder (0700) if it is missing. Throws
// std::runtime_error.
void WritePasswordFile(const std::string& path, const std::string& hash);

// A picture computed for a preview and kept until it is sent, so that what is sent is what
// was seen.
struct Preview {
    std::string id;
    epd_picture::InkPicture inks;
    std::string summary;
};

// The sessions, in memory: a restart signs everyone out. A session lasts kIdleSeconds after its
// last use; beyond kMaxSessions the one used longest ago goes.
class Sessions {
  public:
    static constexpr std::size_t kMaxSessions = 64;
    static constexpr std::int64_t kIdleSeconds = 7 * 24 * 3600;

    struct View {
        std::string csrf;
        bool signed_in = false;
    };

    // The session of a token, its use noted; nothing for an unknown or expired one.
    std::optional<View> Find(const std::string& token, std::int64_t now_s);
    // A new session; its token.
    std::string Create(std::int64_t now_s, bool signed_in);
    // Signing in ends the session that asked and starts a new one under a new token, so that
    // a token known before the password was given is worth nothing after.
    std::string SignIn(const std::string& token, std::int64_t now_s);
    void Remove(const std::string& token);

    void KeepPreview(const std::string& token, Preview preview);
    // The session's preview if its id is the one given; it stays kept, to be sent again.
    std::optional<Preview> FindPreview(const std::string& token, const std::string& id);

  private:
    struct Session {
        std::string csrf;
        bool signed_in = false;
        std::int64_t last_used_s = 0;
        std::optional<Preview> preview;
    };
    void Expire(std::int64_t now_s);

    std::mutex mutex_;
    std::map<std::string, Session> sessions_;
};

// Wrong passwords make the next try wait: 1 s after the first, doubling to a minute, for every
// client alike (a home network has few); a right one clears it.
class LoginThrottle {
  public:
    // Seconds to wait before a password is checked again; 0 if it may be now.
    std::int64_t WaitSeconds(std::int64_t now_s);
    void Failed(std::int64_t now_s);
    void Succeeded();

  private:
    std::mutex mutex_;
    int failures_ = 0;
    std::int64_t next_s_ = 0;
};

}  // namespace epd_web
