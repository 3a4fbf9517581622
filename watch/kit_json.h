// nlohmann's JSON, which the watcher's published state and the bridges' payloads are read and
// written with. Its inlined code trips GCC's -Wnull-dereference on paths it never takes; the
// warning stays on for the kit's own code.
#pragma once

#include <string_view>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <nlohmann/json.hpp>
#pragma GCC diagnostic pop

namespace epd_watch {

// Whether a JSON text nests its objects and arrays no deeper than max_depth: a text from
// outside is measured so before the parser, whose recursion it would otherwise choose.
inline bool NestedWithin(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth) {
                return false;
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

}  // namespace epd_watch
