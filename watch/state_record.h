// The watcher's small state files (panel.state, playlist.state): a first line naming the
// format, lines of a key and its values, and a last line "check <digest>" over all before it,
// so that a file cut short by a crash, or changed by hand, is known as such and never half-read.
// Read from a plain file only, never through a link and never waiting for a pipe's writer.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "watch_state.h"

namespace epd_watch::record {

// 64-bit FNV-1a: a check against damage, not against an attacker.
uint64_t Fnv1a(const std::string& text);
// 16 lower-case hexadecimal digits.
std::string Hex(uint64_t value);

// text (whole lines) with its check line after it.
std::string Sealed(const std::string& text);
// The lines between the header and the check line; nullopt with *why saying what is wrong,
// `what` naming the kind of file ("panel state").
std::optional<std::string> Unsealed(const std::string& text, const std::string& header,
                                    const std::string& what, std::string* why);

enum class Read { kNothing, kUnusable, kRead };
// The file whole into *text when it is a plain file of at most max_bytes; kNothing when there
// is no file; kUnusable with *why otherwise ("it is a named pipe, not a plain file").
Read ReadSmallFile(const std::string& path, std::size_t max_bytes, const std::string& what,
                   std::string* text, std::string* why);

// The words of a line, split at blanks.
std::vector<std::string> Words(const std::string& line);

// A whole decimal number, or hexadecimal digits for base 16, and nothing else.
template <typename T>
bool Number(const std::string& text, T* value, int base = 10) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, *value, base);
    return !text.empty() && error == std::errc() && stop == end && text[0] != '+';
}

// A moment as three words: its wall time, its boot's id ("-" when unknown), its boot time.
std::string MomentText(const Moment& moment);
// The moment in words[first], words[first + 1] and words[first + 2].
bool ParseMoment(const std::vector<std::string>& words, std::size_t first, Moment* moment);

}  // namespace epd_watch::record
