// The panel a bridge feeds, by name: its size and its colours. The one place a bridge learns
// them, so that a picture the panel cannot show is refused before anything is written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "epd_panel.h"

namespace epd_bridge {

struct BridgePanel {
    std::string name;  // "1.54-bwr"
    int width = 0;     // pixels of the upright picture
    int height = 0;
    bool red = false;  // a third colour, red, beside black and white
    const epd::Panel* description = &epd::DefaultPanel();  // the kit's description of it
};

constexpr char kDefaultPanel[] = "1.54-bwr";

// The panel of this name (one of the kit's table, epd::Panels()), or none for a name the kit
// does not know.
std::optional<BridgePanel> PanelNamed(const std::string& name);
// The names PanelNamed knows, for messages.
std::vector<std::string> PanelNames();
// "white", "black" and "red" as far as the panel has them, as the watcher's status lists them.
std::vector<std::string> PanelColours(const BridgePanel& panel);

}  // namespace epd_bridge
