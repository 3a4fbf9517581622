// The panels a bridge knows: today the kit's one panel, from its geometry.
#include "bridge_panel.h"

#include "epd_picture.h"

namespace epd_bridge {

std::optional<BridgePanel> PanelNamed(const std::string& name) {
    if (name == kDefaultPanel) {
        return BridgePanel{kDefaultPanel, epd_picture::kPanelWidth, epd_picture::kPanelHeight,
                           true};
    }
    return std::nullopt;
}

std::vector<std::string> PanelNames() {
    return {kDefaultPanel};
}

std::vector<std::string> PanelColours(const BridgePanel& panel) {
    if (panel.red) {
        return {"white", "black", "red"};
    }
    return {"white", "black"};
}

}  // namespace epd_bridge
