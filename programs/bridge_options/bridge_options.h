// The options every bridge takes: the panel it feeds, the watched folder it writes into, the
// watcher's published folder it reads, and the bounds of a payload.
#pragma once

#include <string>

#include "bridge_panel.h"
#include "command_line.h"
#include "payload.h"

// Their lines of --help, as string literals to join into a program's own.
#define BRIDGE_FOLDER_HELP                                                                   \
    "  --inbox DIR          the folder the watcher follows; the picture is DIR/panel.png\n"  \
    "                       (default /var/lib/epdkit/inbox)\n"                               \
    "  --status DIR         the folder the watcher publishes its state in (--publish DIR)\n" \
    "                       (default /var/lib/epdkit/status)\n"
#define BRIDGE_LIMITS_HELP                                                                   \
    "Bounds:\n"                                                                              \
    "  --max-bytes N        the largest payload taken, in bytes (default 4194304, 4 MiB)\n"  \
    "  --max-pixels N       the most pixels of a PNG taken (default 16777216)\n"             \
    "A payload over a bound, damaged or for another panel is refused (\"refused: ...\" on\n" \
    "standard error) and the panel keeps its picture. A JSON text has at most 4096 bytes\n"  \
    "of text and its fonts are fontconfig names, never files.\n"

namespace epd_bridge {

constexpr char kDefaultInbox[] = "/var/lib/epdkit/inbox";
constexpr char kDefaultStatus[] = "/var/lib/epdkit/status";

struct BridgeFolders {
    BridgePanel panel;
    std::string inbox_dir = kDefaultInbox;
    std::string status_dir = kDefaultStatus;
    Limits limits;
};

void AddBridgeOptions(epd_picture::OptionNames* names);
// Throws epd_picture::UsageError.
BridgeFolders BridgeFoldersFrom(const epd_picture::Arguments& args);

}  // namespace epd_bridge
