// The watch mode's state: its file format, and the folder that keeps it crash-safe.
#include "watch_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_kind.h"

namespace epd_watch {
namespace {

constexpr char kHeader[] = "epdkit panel state 1";
constexpr char kNoBoot[] = "-";
// Far more than a state needs: anything longer is not one.
constexpr std::size_t kMaxStateBytes = 4096;
constexpr std::size_t kMaxBootIdLength = 64;
constexpr char kTemporaryPrefix[] = ".panel.state.";
// The planes file: this line, the digest's line, then the planes' bytes.
constexpr char kShownHeader[] = "epdkit panel planes 1";
// The largest planes of any panel, both of them, and their two lines.
constexpr std::size_t kMaxShownBytes = 2 * 15000 + 64;
constexpr std::size_t kMaxPanelNameLength = 32;

uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string MomentText(const Moment& moment) {
    return std::to_string(moment.wall_ns) + " " +
           (moment.boot_id.empty() ? kNoBoot : moment.boot_id) + " " +
           std::to_string(moment.boot_ns);
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// A whole decimal number, or hexadecimal digits for base 16, and nothing else.
template <typename T>
bool Number(const std::string& text, T* value, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value, base);
    return !text.empty() && error == std::errc() && stop == end && text[0] != '+';
}

bool BootId(const std::string& text, std::string* id) {
    if (text == kNoBoot) {
        id->clear();
        return true;
    }
    if (text.size() > kMaxBootIdLength) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) {
            return false;
        }
    }
    *id = text;
    return true;
}

// words[0] is the key; a moment in words[1..3].
bool ParseMoment(const std::vector<std::string>& words, Moment* moment) {
    return words.size() >= 4 && Number(words[1], &moment->wall_ns) &&
           BootId(words[2], &moment->boot_id) && Number(words[3], &moment->boot_ns);
}

// Writes all of text to fd; false with errno set when it cannot.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Temporary files of a save that a crash cut short.
void RemoveLeftovers(const std::string& dir) {
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1) == 0) {
            names.emplace_back(entry->d_name);
        }
    }
    closedir(folder);
    for (const std::string& name : names) {
        unlink((dir + "/" + name).c_str());
    }
}

std::string AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : "";
}

}  // namespace

std::string FormatState(const PanelState& state) {
    std::string text = std::string(kHeader) + "\n";
    if (state.refreshed) {
        text += "refreshed " + MomentText(*state.refreshed) + "\n";
    }
    if (state.shows) {
        text += "shows " + Hex(*state.shows) + "\n";
    }
    if (state.refreshing) {
        text += "refreshing " + MomentText(*state.refreshing) + " " +
                std::to_string(state.refreshing_limit_ns) + "\n";
    }
    if (state.panel) {
        text += "panel " + *state.panel + "\n";
    }
    if (state.partials != 0) {
        text += "partials " + std::to_string(state.partials) + "\n";
    }
    if (state.full_at) {
        text += "full " + MomentText(*state.full_at) + "\n";
    }
    return text + "check " + Hex(Fnv1a(text)) + "\n";
}

std::optional<PanelState> ParseState(const std::string& text, std::string* why) {
    const std::size_t check = text.rfind("check ");
    uint64_t digest = 0;
    if (text.empty() || text.back() != '\n' || check == std::string::npos ||
        (check != 0 && text[check - 1] != '\n') ||
        !Number(text.substr(check + 6, text.size() - check - 7), &digest, 16)) {
        *why = "it does not end with its check line (cut short?)";
        return std::nullopt;
    }
    const std::string body = text.substr(0, check);
    if (digest != Fnv1a(body)) {
        *why = "its check line does not match what it holds";
        return std::nullopt;
    }
    std::istringstream lines(body);
    std::string line;
    if (!std::getline(lines, line) || line != kHeader) {
        *why = "it is not a panel state of this version (its first line is another's)";
        return std::nullopt;
    }
    PanelState state;
    std::set<std::string> seen;
    for (int number = 2; std::getline(lines, line); ++number) {
        const std::vector<std::string> words = Words(line);
        const std::string key = words.empty() ? "" : words[0];
        bool good = seen.insert(key).second;
        if (key == "refreshed") {
            state.refreshed.emplace();
            good = good && words.size() == 4 && ParseMoment(words, &*state.refreshed);
        } else if (key == "shows") {
            uint64_t shows = 0;
            good =
                good && words.size() == 2 && words[1].size() == 16 && Number(words[1], &shows, 16);
            state.shows = shows;
        } else if (key == "refreshing") {
            state.refreshing.emplace();
            good = good && words.size() == 5 && ParseMoment(words, &*state.refreshing) &&
                   Number(words[4], &state.refreshing_limit_ns);
        } else if (key == "panel") {
            good = good && words.size() == 2 && words[1].size() <= kMaxPanelNameLength;
            state.panel = words.size() == 2 ? words[1] : "";
        } else if (key == "partials") {
            good = good && words.size() == 2 && Number(words[1], &state.partials);
        } else if (key == "full") {
            state.full_at.emplace();
            good = good && words.size() == 4 && ParseMoment(words, &*state.full_at);
        } else {
            good = false;
        }
        if (!good) {
            *why = "its line " + std::to_string(number) + " is not one that this version knows";
            return std::nullopt;
        }
    }
    return state;
}

StateFolder::StateFolder(std::string dir)
    : dir_(std::move(dir)), file_(dir_ + "/" + kStateFileName) {}

bool StateFolder::Prepare(std::string* why) {
    for (std::size_t at = 1; at <= dir_.size(); ++at) {
        if (at == dir_.size() || dir_[at] == '/') {
            const std::string part = dir_.substr(0, at);
            if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
                *why = Reason("cannot create " + part);
                return false;
            }
        }
    }
    struct stat info {};
    if (stat(dir_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        *why = dir_ + " is not a folder";
        return false;
    }
    if (access(dir_.c_str(), W_OK | X_OK) != 0) {
        *why = Reason("cannot write in " + dir_);
        return false;
    }
    return true;
}

StateStore::Loaded StateFolder::Load(PanelState* state, std::string* why) {
    RemoveLeftovers(dir_);
    // Never through a link, and never waiting for a pipe's writer: what is not a plain file is
    // no state, by what the descriptor is.
    const int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return Loaded::kNothing;
        }
        struct stat named {};
        *why = (errno == ELOOP || errno == ENXIO) && lstat(file_.c_str(), &named) == 0
                   ? std::string("it is ") + epd_picture::FileKind(named.st_mode) +
                         ", not a plain file"
                   : Reason("cannot open it");
        return Loaded::kDamaged;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *why = std::string("it is ") + epd_picture::FileKind(opened.st_mode) + ", not a plain file";
        close(fd);
        return Loaded::kDamaged;
    }
    std::string text;
    char buffer[1024];
    ssize_t n = 0;
    while (text.size() <= kMaxStateBytes && (n = read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *why = Reason("cannot read it");
            close(fd);
            return Loaded::kDamaged;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    if (text.size() > kMaxStateBytes) {
        *why = "it is far longer than a panel state";
        return Loaded::kDamaged;
    }
    const std::optional<PanelState> parsed = ParseState(text, why);
    if (!parsed) {
        return Loaded::kDamaged;
    }
    *state = *parsed;
    return Loaded::kState;
}

bool StateFolder::Save(const PanelState& state, std::string* why) {
    return Replace(kStateFileName, FormatState(state), why);
}

bool StateFolder::SaveShown(uint64_t digest, const std::vector<uint8_t>& planes, std::string* why) {
    std::string text = std::string(kShownHeader) + "\n" + Hex(digest) + "\n";
    text.append(planes.begin(), planes.end());
    return Replace(kShownPlanesFileName, text, why);
}

std::optional<std::vector<uint8_t>> StateFolder::LoadShown(uint64_t digest) {
    const int fd = open((dir_ + "/" + kShownPlanesFileName).c_str(),
                        O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= kMaxShownBytes) {
        char buffer[4096];
        ssize_t n = 0;
        while (text.size() <= kMaxShownBytes && (n = read(fd, buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                text.clear();
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    const std::string head = std::string(kShownHeader) + "\n" + Hex(digest) + "\n";
    if (text.size() <= head.size() || text.size() > kMaxShownBytes ||
        text.compare(0, head.size(), head) != 0) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(text.begin() + static_cast<std::ptrdiff_t>(head.size()),
                                text.end());
}

bool StateFolder::Replace(const std::string& name, const std::string& bytes, std::string* why) {
    const std::string target = dir_ + "/" + name;
    std::string temporary = dir_ + "/" + kTemporaryPrefix + "XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *why = Reason("cannot create a file in " + dir_);
        return false;
    }
    const bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    const int write_error = errno;
    if (close(fd) != 0 || !written) {
        *why = std::string("cannot write ") + temporary + ": " +
               std::strerror(written ? errno : write_error);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        *why = Reason("cannot put " + temporary + " in place of " + target);
        unlink(temporary.c_str());
        return false;
    }
    // The rename is on the disk once the folder is.
    const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && fsync(folder) == 0;
    if (folder >= 0) {
        close(folder);
    }
    if (!synced) {
        *why = Reason("cannot flush " + dir_ + " to the disk");
        return false;
    }
    return true;
}

std::string DefaultStateDir() {
    if (const char* systemd = std::getenv("STATE_DIRECTORY"); systemd != nullptr) {
        const std::string first = std::string(systemd).substr(0, std::string(systemd).find(':'));
        if (!first.empty() && first[0] == '/') {
            return first;
        }
    }
    if (const std::string xdg = AbsoluteVariable("XDG_STATE_HOME"); !xdg.empty()) {
        return xdg + "/epdkit";
    }
    std::string home = AbsoluteVariable("HOME");
    if (home.empty()) {
        if (const passwd* user = getpwuid(getuid());
            user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
            home = user->pw_dir;
        }
    }
    return home.empty() ? "" : home + "/.local/state/epdkit";
}

}  // namespace epd_watch
