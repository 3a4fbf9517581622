// The panels a bridge knows: those of the kit's table (panel/epd_panel.h).
#include "bridge_panel.h"

#include "epd_picture.h"

namespace epd_bridge {

// Looks names up in the kit's panel table and copies an entry's upright size and red flag into the
// value that the payload code checks pictures against.
std::optional<BridgePanel> PanelNamed(const std::string& name) {
    const epd::Panel* panel = epd::FindPanel(name);
    if (panel == nullptr) {
        return std::nullopt;
    }
    // The kit's own entry stays reachable through the pointer, for the content loaders.
    return BridgePanel{name, panel->UprightWidth(), panel->UprightHeight(), panel->red, panel};
}

std::vector<std::string> PanelNames() {
    std::vector<std::string> names;
    for (const epd::Panel* panel : epd::Panels()) {
        names.emplace_back(panel->name);
    }
    return names;
}

std::vector<std::string> PanelColours(const BridgePanel& panel) {
    if (panel.red) {
        return {"white", "black", "red"};
    }
    return {"white", "black"};
}

}  // namespace epd_bridge
