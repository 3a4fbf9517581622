// The show programs' command line: what to show (a show request), how long to wait for the
// panel, and with --watch the rules to follow a file by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "epd_panel.h"
#include "schedule.h"
#include "show_request.h"
#include "watch_rules.h"

// With --watch: the panel follows what the request names.
struct WatchRequest {
    std::optional<std::string> publish_dir;  // --publish: the panel's state for other programs
    bool clear_on_exit = false;
    std::optional<std::string> schedule_file;  // --schedule: quiet hours and a playlist
    std::vector<epd_watch::QuietSpan> quiet;   // --quiet-hours
};

struct ShowCommand {
    bool help = false;
    bool list_panels = false;
    ShowRequest show;
    // The panel: --panel, else $EPD_PANEL, else the default one.
    const epd::Panel* panel = &epd::DefaultPanel();
    uint32_t busy_timeout_ms = kEpdBusyTimeoutMs;
    bool quiet = false;
    // The panel's rules with what the command line changes of them: the refresh asked for, and
    // for --watch the interval and the maximum age.
    epd_watch::Rules rules;
    // --state: where the rules and the picture on the panel are kept; a watch has a default.
    std::optional<std::string> state_dir;
    std::optional<WatchRequest> watch;
};

// The panels of the table, one line each, for --list-panels.
std::string PanelTable();

// A length of time of the command line (--min-interval, --max-age): whole seconds, or a number
// with a unit, s, m (or min), h or d, from low_s to high_s; in ns. Throws
// epd_picture::UsageError that names the option.
int64_t ParseDuration(const std::string& option, const std::string& text, int64_t low_s,
                      int64_t high_s);

// What the command line asks for; throws epd_picture::UsageError for a wrong one.
ShowCommand ParseShowCommand(const std::vector<std::string>& argv);
