// The HTTP bridge: a URL polled at an interval, its picture checked whole and written into the
// watched folder when it changed. An unchanged picture costs the server a 304 (ETag and
// If-Modified-Since), every response is bounded in size and time, redirects are bounded and
// never go from https to http, TLS is checked against the system's certificates (or a CA
// given), and errors are tried again sooner, backing off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bridge_panel.h"
#include "payload.h"

namespace epd_http {

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int64_t kMinimumPollNs = 300 * kSecondNs;  // a panel refreshes no more often anyway

struct HttpSettings {
    std::string url;
    int64_t poll_ns = kMinimumPollNs;
    int64_t timeout_ns = 60 * kSecondNs;  // a whole response, from the connection on
    int max_redirects = 5;
    std::optional<std::string> cafile;  // else the system's certificates
    epd_bridge::BridgePanel panel;
    std::string inbox_dir;
    epd_bridge::Limits limits;
    bool once = false;  // one fetch, then end: for cron, or to try a URL
};

// What one fetch gave.
struct Fetched {
    enum class Kind { kNew, kNotModified, kFailed } kind = Kind::kFailed;
    std::string body;
    std::string etag;           // of a new picture, for the next fetch
    std::string last_modified;  // likewise
    std::string error;          // for kFailed
};

// One request, conditional on what the last new picture had. Never throws.
Fetched Fetch(const HttpSettings& settings, const std::string& etag,
              const std::string& last_modified);

// Polls until SIGINT or SIGTERM (or once); the exit status.
int RunHttpBridge(const HttpSettings& settings);

}  // namespace epd_http
