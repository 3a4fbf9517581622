// The page's password, sessions and throttle.
#include "web_auth.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace epd_web {
namespace {

// OWASP's least for Argon2id: 19 MiB and two passes, one lane (libsodium's only).
constexpr unsigned long long kHashPasses = 2;
constexpr std::size_t kHashMemory = 19 * 1024 * 1024;
constexpr std::size_t kTokenBytes = 32;
// Bounds what ReadPasswordFile takes into memory, whatever the path names.
constexpr std::size_t kMaxPasswordFile = 1024;
constexpr std::int64_t kFirstWaitS = 1;
constexpr std::int64_t kLongestWaitS = 60;

// Shared by HashPassword and CheckPassword and held for the whole computation, so concurrent
// callers queue up and the memory of one hash is in use at a time.
std::mutex hash_mutex;

// Reads errno, so it must be called before anything else that could change it.
std::string Errno(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

// sodium_init gives 0 the first time, 1 when it was set up already and -1 on failure, so a
// repeated call counts as success. It must come before the other functions here that use
// libsodium.
bool InitCrypto() {
    return sodium_init() >= 0;
}

std::string NewToken() {
    std::array<unsigned char, kTokenBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // One char more than the digits, for the zero that sodium_bin2hex writes at the end: 32 bytes
    // need 65 chars and give a string of 64.
    std::array<char, kTokenBytes * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    return std::string(hex.data());
}

bool SameToken(const std::string& a, const std::string& b) {
    // The lengths must be equal first, since sodium_memcmp reads the same number of bytes from
    // both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string HashPassword(const std::string& password) {
    std::array<char, crypto_pwhash_STRBYTES> out{};
    const std::lock_guard<std::mutex> lock(hash_mutex);
    // This algorithm gives the string its "$argon2id$" beginning, which ReadPasswordFile insists
    // on; changing one means changing the other.
    if (crypto_pwhash_str_alg(out.data(), password.data(), password.size(), kHashPasses,
                              kHashMemory, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("cannot hash the password: out of memory");
    }
    return std::string(out.data());
}

bool CheckPassword(const std::string& hash, const std::string& password) {
    const std::lock_guard<std::mutex> lock(hash_mutex);
    // The salt and the costs are taken from the hash itself, so hashes made with other settings
    // still check after the constants above change.
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string ReadPasswordFile(const std::string& path) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        throw std::runtime_error(Errno("cannot read the password file", path));
    }
    // One byte over the limit, so that a longer file fills the buffer and fails the size check
    // below instead of passing as a shortened text.
    std::string text(kMaxPasswordFile + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        const ssize_t n = read(fd, &text[have], text.size() - have);
        // A signal that interrupts the read is no error; the read is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
        if (have == text.size()) {
            break;
        }
    }
    close(fd);
    text.resize(have);
    // Takes off the newline that WritePasswordFile adds, and a carriage return left by an editor.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // crypto_pwhash_STRBYTES counts the closing zero, so a hash must be shorter than that. A
    // newline still inside means more than one line.
    if (text.rfind("$argon2id$", 0) != 0 || text.size() >= crypto_pwhash_STRBYTES ||
        text.find('\n') != std::string::npos) {
        throw std::runtime_error("the password file " + path +
                                 " holds no password hash: set one with epdkit-web "
                                 "--set-password");
    }
    return text;
}

void WritePasswordFile(const std::string& path, const std::string& hash) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    // Makes only the last folder of the path, not its parents; one that exists already is fine.
    if (slash != std::string::npos && !folder.empty() && mkdir(folder.c_str(), 0700) != 0 &&
        errno != EEXIST) {
        throw std::runtime_error(Errno("cannot make the folder", folder));
    }
    const std::string temporary = path + ".new";
    // A file left by an interrupted run would make the O_EXCL below fail. Creating the file afresh
    // also ensures that the mode given here applies.
    unlink(temporary.c_str());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw std::runtime_error(Errno("cannot write", temporary));
    }
    const std::string line = hash + "\n";
    // The data is flushed before the rename, so that a power cut cannot leave the final name on an
    // empty file. A short write counts as a failure.
    const bool written =
        write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
    // close may change errno, so the reason of a failed write is put aside first.
    const int saved = errno;
    close(fd);
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        errno = written ? errno : saved;
        // The message is made before unlink, which may change errno again.
        const std::string message = Errno("cannot write", path);
        unlink(temporary.c_str());
        throw std::runtime_error(message);
    }
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Flushes the folder's entry, so that the rename itself lasts through a power cut. The new
        // file is in place by now, so a failure here is not reported.
        fsync(dir);
        close(dir);
    }
}

std::optional<Sessions::View> Sessions::Find(const std::string& token, std::int64_t now_s) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // There is no timer: sessions run out when Find or Create is called.
    Expire(now_s);
    const auto at = sessions_.find(token);
    if (at == sessions_.end()) {
        return std::nullopt;
    }
    at->second.last_used_s = now_s;
    // Returns copies, so the caller holds nothing that depends on the lock.
    return View{at->second.csrf, at->second.signed_in};
}

std::string Sessions::Create(std::int64_t now_s, bool signed_in) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Expire(now_s);
    // Makes room before adding, so the map never exceeds kMaxSessions. A session not signed in and
    // used at 900 goes before a signed-in one used at 100, as false sorts before true.
    if (sessions_.size() >= kMaxSessions) {
        const auto oldest =
            std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
                // Sessions not signed in go first: a flood of them never pushes one out that is.
                return std::make_pair(a.second.signed_in, a.second.last_used_s) <
                       std::make_pair(b.second.signed_in, b.second.last_used_s);
            });
        sessions_.erase(oldest);
    }
    const std::string token = NewToken();
    Session& session = sessions_[token];
    session.csrf = NewToken();
    session.signed_in = signed_in;
    session.last_used_s = now_s;
    return token;
}

std::string Sessions::SignIn(const std::string& token, std::int64_t now_s) {
    // Remove and Create each take the lock themselves; holding it here would deadlock, since
    // std::mutex is not recursive. The old session's preview goes with it.
    Remove(token);
    return Create(now_s, true);
}

void Sessions::Remove(const std::string& token) {
    const std::lock_guard<std::mutex> lock(mutex_);
    sessions_.erase(token);
}

void Sessions::KeepPreview(const std::string& token, Preview preview) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A session holds one preview and a new one replaces it. If the session has ended meanwhile,
    // the preview is dropped silently.
    const auto at = sessions_.find(token);
    if (at != sessions_.end()) {
        at->second.preview = std::move(preview);
    }
}

std::optional<Preview> Sessions::FindPreview(const std::string& token, const std::string& id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto at = sessions_.find(token);
    if (at == sessions_.end() || !at->second.preview || !SameToken(at->second.preview->id, id)) {
        return std::nullopt;
    }
    return at->second.preview;
}

// The caller must hold mutex_. A session idle for exactly kIdleSeconds stays; one second more ends
// it.
void Sessions::Expire(std::int64_t now_s) {
    for (auto at = sessions_.begin(); at != sessions_.end();) {
        at = now_s - at->second.last_used_s > kIdleSeconds ? sessions_.erase(at) : std::next(at);
    }
}

std::int64_t LoginThrottle::WaitSeconds(std::int64_t now_s) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::max<std::int64_t>(0, next_s_ - now_s);
}

void LoginThrottle::Failed(std::int64_t now_s) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The cap keeps the shift below small, at most 15 places. Waits run 1, 2, 4, 8, 16, 32 s; the
    // seventh failure would give 64 and is held at 60.
    failures_ = std::min(failures_ + 1, 16);
    next_s_ = now_s + std::min(kLongestWaitS, kFirstWaitS << (failures_ - 1));
}

void LoginThrottle::Succeeded() {
    const std::lock_guard<std::mutex> lock(mutex_);
    failures_ = 0;
    next_s_ = 0;
}

}  // namespace epd_web
