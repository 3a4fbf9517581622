// The table of panels the kit drives.
#include "epd_panel.h"

namespace epd {
namespace {

constexpr const Panel* kPanels[] = {&kPanel154Bwr};

}  // namespace

PanelList Panels() {
    return {kPanels, sizeof kPanels / sizeof kPanels[0]};
}

const Panel* FindPanel(std::string_view name) {
    for (const Panel* panel : Panels()) {
        if (panel->name == name) {
            return panel;
        }
    }
    return nullptr;
}

std::string_view PanelNames() {
    return "1.54-bwr";
}

}  // namespace epd
