// The simulated panel from one run to the next: what the glass shows, the controller's RAM while
// the panel stays powered, and what its next partial refresh depends on, in a file of the board's
// own in the output folder (kPanelStateFile).
#pragma once

#include <string>

#include "epd_panel.h"
#include "panel.h"
#include "sim.h"

namespace epdsim::detail {

// The panel a run starts from, and where it came from, in a line for the trace.
struct LoadedPanel {
    PanelMemory memory;
    std::string account;
};

// The panel as the last run in `folder` left it, the time since its last refresh counted on
// to now, and with its RAM lost when the power was cycled between the runs. A missing file, or
// one that is damaged, of another version or of another panel, is refused by nobody: the run
// starts from a fresh panel, noise in its RAM and nothing known of its glass.
LoadedPanel LoadPanel(const std::string& folder, const epd::Panel& panel, Power power);

// Keeps `memory` for the next run in `folder`; false, with errno saying why, if it could not be
// written, and then no file of an earlier moment is left to pass for this one.
bool SavePanel(const std::string& folder, const epd::Panel& panel, const PanelMemory& memory);

}  // namespace epdsim::detail
