// The options every bridge takes.
#include "bridge_options.h"

#include <string>

namespace epd_bridge {

namespace pic = epd_picture;

void AddBridgeOptions(pic::OptionNames* names) {
    for (const char* option : {"--panel", "--inbox", "--status", "--max-bytes", "--max-pixels"}) {
        names->valued.insert(option);
    }
}

// Starts from the defaults in BridgeFolders and replaces only what the command line gives; the
// panel is looked up by name even when it is the default.
BridgeFolders BridgeFoldersFrom(const pic::Arguments& args) {
    BridgeFolders folders;
    const std::string name = args.Get("--panel").value_or(kDefaultPanel);
    const std::optional<BridgePanel> panel = PanelNamed(name);
    if (!panel) {
        std::string known;
        for (const std::string& each : PanelNames()) {
            // The separator goes before every name but the first, giving "a, b, c" with no
            // trailing comma.
            known += (known.empty() ? "" : ", ") + each;
        }
        throw pic::UsageError("--panel " + name + " is not a panel the kit knows: " + known);
    }
    folders.panel = *panel;
    folders.inbox_dir = args.Get("--inbox").value_or(folders.inbox_dir);
    folders.status_dir = args.Get("--status").value_or(folders.status_dir);
    // Without the option the default in Limits stays. The lower bound is positive, so the cast to
    // size_t cannot turn a negative number into a huge one.
    if (const std::optional<std::string> bytes = args.Get("--max-bytes")) {
        // From a plane envelope's size to 64 MiB, the picture tool's own bound.
        folders.limits.max_bytes =
            static_cast<std::size_t>(pic::ParseInt("--max-bytes", *bytes, 16384, 64 << 20));
    }
    if (const std::optional<std::string> pixels = args.Get("--max-pixels")) {
        // The upper bound is 64 * 1048576 = 67108864 pixels.
        folders.limits.max_pixels = pic::ParseInt("--max-pixels", *pixels, 1, 64 << 20);
    }
    return folders;
}

}  // namespace epd_bridge
