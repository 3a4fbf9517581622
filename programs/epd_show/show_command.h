// The show programs' command line: what to show (a show request), how long to wait for the
// panel, and with --watch the rules to follow a file by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "show_request.h"
#include "watch_rules.h"

// With --watch: the panel follows what the request names, under these rules.
struct WatchRequest {
    epd_watch::Rules rules;
    std::optional<std::string> state_dir;  // --state; else the default folder
    bool clear_on_exit = false;
};

struct ShowCommand {
    bool help = false;
    ShowRequest show;
    uint32_t busy_timeout_ms = kEpdBusyTimeoutMs;
    bool quiet = false;
    std::optional<WatchRequest> watch;
};

// What the command line asks for; throws epd_picture::UsageError for a wrong one.
ShowCommand ParseShowCommand(const std::vector<std::string>& argv);
