// The watcher's small state files: sealed with a check line, read whole from a plain file.
#include "state_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "file_kind.h"

namespace epd_watch::record {
namespace {

constexpr char kCheck[] = "check ";
// Without the terminating NUL: 6.
constexpr std::size_t kCheckLength = sizeof kCheck - 1;
constexpr char kNoBoot[] = "-";
constexpr std::size_t kMaxBootIdLength = 64;

// "-" is tested first because it would also pass the character test below, and would then be kept
// as an id instead of meaning none. *id is untouched when the result is false.
bool BootId(const std::string& text, std::string* id) {
    if (text == kNoBoot) {
        id->clear();
        return true;
    }
    const bool good = !text.empty() && text.size() <= kMaxBootIdLength &&
                      std::all_of(text.begin(), text.end(), [](char c) {
                          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
                      });
    if (good) {
        *id = text;
    }
    return good;
}

// Reads errno, so call it before any other call that may change it, close included.
std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        // The cast keeps the digest the same where char is signed: a byte of 0xE9 would otherwise
        // be sign-extended and flip the upper bits as well. The product wraps modulo 2^64, as
        // unsigned arithmetic does.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

std::string Hex(uint64_t value) {
    // 16 digits and the NUL; smaller values are padded with zeros, so 0xab ends a row of fourteen
    // zeros.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The text must be empty or end with a newline, since Unsealed takes the check line only at the
// start of a line.
std::string Sealed(const std::string& text) {
    return text + kCheck + Hex(Fnv1a(text)) + "\n";
}

std::optional<std::string> Unsealed(const std::string& text, const std::string& header,
                                    const std::string& what, std::string* why) {
    // The last match, as the lines before it may hold the same word.
    const std::size_t check = text.rfind(kCheck);
    uint64_t digest = 0;
    // The order guards the indexing: back() needs a text that is not empty, and check - 1 a match
    // that is not at 0. For "a\n" sealed, 25 bytes in all, check is 2 and the digits are the 25 -
    // 2 - 6 - 1 = 16 bytes from 8.
    if (text.empty() || text.back() != '\n' || check == std::string::npos ||
        (check != 0 && text[check - 1] != '\n') ||
        !Number(text.substr(check + kCheckLength, text.size() - check - kCheckLength - 1), &digest,
                16)) {
        *why = "it does not end with its check line (cut short?)";
        return std::nullopt;
    }
    const std::string body = text.substr(0, check);
    // Compared before the header, so that a damaged first line is reported as damage and not as
    // another version.
    if (digest != Fnv1a(body)) {
        *why = "its check line does not match what it holds";
        return std::nullopt;
    }
    // With its newline, so that a header ending in 1 does not match a first line ending in 10.
    const std::string first = header + "\n";
    if (body.compare(0, first.size(), first) != 0) {
        *why = "it is not a " + what + " of this version (its first line is another's)";
        return std::nullopt;
    }
    return body.substr(first.size());
}

Read ReadSmallFile(const std::string& path, std::size_t max_bytes, const std::string& what,
                   std::string* text, std::string* why) {
    text->clear();
    // O_NONBLOCK lets the open of a named pipe return without a writer, O_NOFOLLOW makes a link
    // fail with ELOOP, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return Read::kNothing;
        }
        // A link (ELOOP) or a socket (ENXIO) is named by its kind, as the name shows it.
        struct stat named {};
        *why = (errno == ELOOP || errno == ENXIO) && lstat(path.c_str(), &named) == 0
                   ? std::string("it is ") + epd_picture::FileKind(named.st_mode) +
                         ", not a plain file"
                   : Reason("cannot open it");
        return Read::kUnusable;
    }
    struct stat opened {};
    // Asked of the descriptor, not the path, so the answer holds for the file being read even if
    // the name is replaced meanwhile.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *why = std::string("it is ") + epd_picture::FileKind(opened.st_mode) + ", not a plain file";
        close(fd);
        return Read::kUnusable;
    }
    char buffer[4096];
    // Goes on at exactly max_bytes, to tell a file that ends there from a longer one; the text can
    // pass the limit by one buffer at most. It is whole only when the result is kRead.
    while (text->size() <= max_bytes) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *why = Reason("cannot read it");
            close(fd);
            return Read::kUnusable;
        }
        if (n == 0) {
            break;
        }
        text->append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (text->size() > max_bytes) {
        *why = "it is far longer than a " + what;
        return Read::kUnusable;
    }
    return Read::kRead;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// An empty boot id is written as "-", because Words would drop an empty word and shift the boot
// time into its place.
std::string MomentText(const Moment& moment) {
    return std::to_string(moment.wall_ns) + " " +
           (moment.boot_id.empty() ? kNoBoot : moment.boot_id) + " " +
           std::to_string(moment.boot_ns);
}

// With first at 1 there must be 4 words; further ones are ignored. A failure midway leaves the
// earlier fields already set, so *moment counts only when this returns true.
bool ParseMoment(const std::vector<std::string>& words, std::size_t first, Moment* moment) {
    return words.size() >= first + 3 && Number(words[first], &moment->wall_ns) &&
           BootId(words[first + 1], &moment->boot_id) && Number(words[first + 2], &moment->boot_ns);
}

}  // namespace epd_watch::record
