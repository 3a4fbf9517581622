// The watch mode's state: its file format, and the folder that keeps it crash-safe.
#include "watch_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "state_record.h"

namespace epd_watch {
namespace {

// Both the writer and the parser use this line, so a changed wording or number makes files already
// on disk unreadable as a state.
constexpr char kHeader[] = "epdkit panel state 1";
// Far more than a state needs: anything longer is not one.
constexpr std::size_t kMaxStateBytes = 4096;
// Replace names its temporary files with this prefix and RemoveLeftovers finds them by it, for the
// state and the planes alike. The two must agree, or files cut short would pile up in the folder.
constexpr char kTemporaryPrefix[] = ".panel.state.";
// The planes file: this line, the digest's line, then the planes' bytes.
constexpr char kShownHeader[] = "epdkit panel planes 1";
// The largest planes of any panel, both of them, and their two lines.
constexpr std::size_t kMaxShownBytes = 2 * 15000 + 64;
constexpr std::size_t kMaxPanelNameLength = 32;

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
                // A write of 0 bytes sets no errno, and the caller's message would otherwise name
                // some earlier error.
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads errno, so it has to be called before anything else can change it.
std::string Reason(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Temporary files of a save that a crash cut short.
void RemoveLeftovers(const std::string& dir) {
    DIR* folder = opendir(dir.c_str());
    if (folder == nullptr) {
        return;
    }
    // The names are gathered first and removed after the folder is closed, since removing entries
    // during readdir may upset the listing.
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

using record::Hex;
using record::MomentText;
using record::Number;

// Unknown parts get no line, and a count of 0 partials is left out too, as the parser starts from
// 0. The panel's name must be one word of at most 32 characters, or ParseState refuses the whole
// state.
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
    return record::Sealed(text);
}

// Strict on purpose of wholeness: one bad line refuses the entire state, and nothing half-read
// gets out. The order of the lines does not matter.
std::optional<PanelState> ParseState(const std::string& text, std::string* why) {
    const std::optional<std::string> body = record::Unsealed(text, kHeader, "panel state", why);
    if (!body) {
        return std::nullopt;
    }
    std::istringstream lines(*body);
    std::string line;
    PanelState state;
    std::set<std::string> seen;
    // Counts from 2 because the header is the file's first line.
    for (int number = 2; std::getline(lines, line); ++number) {
        const std::vector<std::string> words = record::Words(line);
        const std::string key = words.empty() ? "" : words[0];
        // A key seen before fails the insert, so a repeated line is refused rather than overriding
        // the first.
        bool good = seen.insert(key).second;
        if (key == "refreshed") {
            state.refreshed.emplace();
            good = good && words.size() == 4 && record::ParseMoment(words, 1, &*state.refreshed);
        } else if (key == "shows") {
            uint64_t shows = 0;
            good =
                good && words.size() == 2 && words[1].size() == 16 && Number(words[1], &shows, 16);
            state.shows = shows;
        } else if (key == "refreshing") {
            state.refreshing.emplace();
            // Five words: the key, three for the moment and the limit in nanoseconds.
            good = good && words.size() == 5 && record::ParseMoment(words, 1, &*state.refreshing) &&
                   Number(words[4], &state.refreshing_limit_ns);
        } else if (key == "panel") {
            good = good && words.size() == 2 && words[1].size() <= kMaxPanelNameLength;
            state.panel = words.size() == 2 ? words[1] : "";
        } else if (key == "partials") {
            good = good && words.size() == 2 && Number(words[1], &state.partials);
        } else if (key == "full") {
            state.full_at.emplace();
            good = good && words.size() == 4 && record::ParseMoment(words, 1, &*state.full_at);
        } else {
            // Blank lines end here too, their key being empty. A new kind of line therefore makes
            // builds that lack it refuse the file.
            good = false;
        }
        if (!good) {
            *why = "its line " + std::to_string(number) + " is not one that this version knows";
            return std::nullopt;
        }
    }
    return state;
}

// file_ is built from dir_, not from the moved-from parameter, which relies on dir_ being declared
// first in the class.
StateFolder::StateFolder(std::string dir)
    : dir_(std::move(dir)), file_(dir_ + "/" + kStateFileName) {}

bool StateFolder::Prepare(std::string* why) {
    // Creates each parent in turn: for "/var/lib/x" it tries "/var", "/var/lib", then the whole
    // path. One that exists already is fine; whether the last is a folder is checked below.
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
    // Saves create and rename files here, which takes both write and search permission on the
    // folder.
    if (access(dir_.c_str(), W_OK | X_OK) != 0) {
        *why = Reason("cannot write in " + dir_);
        return false;
    }
    return true;
}

// Clears leftovers first, then reads. `state` is written only when kState is returned; otherwise
// the caller's value stays untouched.
StateStore::Loaded StateFolder::Load(PanelState* state, std::string* why) {
    RemoveLeftovers(dir_);
    std::string text;
    switch (record::ReadSmallFile(file_, kMaxStateBytes, "panel state", &text, why)) {
        case record::Read::kNothing:
            return Loaded::kNothing;
        case record::Read::kUnusable:
            return Loaded::kDamaged;
        case record::Read::kRead:
            break;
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

// The planes follow the two text lines as raw bytes, with no check line; the digest's line ties
// them to the state.
bool StateFolder::SaveShown(uint64_t digest, const std::vector<uint8_t>& planes, std::string* why) {
    std::string text = std::string(kShownHeader) + "\n" + Hex(digest) + "\n";
    text.append(planes.begin(), planes.end());
    return Replace(kShownPlanesFileName, text, why);
}

std::optional<std::vector<uint8_t>> StateFolder::LoadShown(uint64_t digest) {
    std::string text;
    std::string why;
    if (record::ReadSmallFile(dir_ + "/" + kShownPlanesFileName, kMaxShownBytes, "panel's planes",
                              &text, &why) != record::Read::kRead) {
        return std::nullopt;
    }
    const std::string head = std::string(kShownHeader) + "\n" + Hex(digest) + "\n";
    // Planes kept under another digest fail the comparison of the head, and a file that ends with
    // its head holds no planes: both count as none.
    if (text.size() <= head.size() || text.size() > kMaxShownBytes ||
        text.compare(0, head.size(), head) != 0) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(text.begin() + static_cast<std::ptrdiff_t>(head.size()),
                                text.end());
}

bool StateFolder::Replace(const std::string& name, const std::string& bytes, std::string* why) {
    const std::string target = dir_ + "/" + name;
    // The temporary file lies in the same folder because rename replaces in one step only within
    // one file system. mkstemp fills in the X's in place.
    std::string temporary = dir_ + "/" + kTemporaryPrefix + "XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *why = Reason("cannot create a file in " + dir_);
        return false;
    }
    // mkstemp makes the file private to its owner, hence the fchmod. The fsync must come before
    // the rename, or a power cut could leave the new name on incomplete bytes.
    const bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    // Kept because close may change errno. The close stands first in the condition below so that
    // the descriptor is released even after a failed write.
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
        // By now the new file is already in place, so false here means that it may not survive a
        // power cut, not that the old one is still there.
        return false;
    }
    return true;
}

std::string DefaultStateDir() {
    if (const char* systemd = std::getenv("STATE_DIRECTORY"); systemd != nullptr) {
        // "/var/lib/a:/var/lib/b" gives "/var/lib/a", used as it is with no subfolder added. If
        // the first entry is not absolute, the later ones are not tried.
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
