// nlohmann's JSON, which the watcher's published state and the bridges' payloads are read and
// written with. Its inlined code trips GCC's -Wnull-dereference on paths it never takes; the
// warning stays on for the kit's own code.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <nlohmann/json.hpp>
#pragma GCC diagnostic pop
