// epdkit-http: a panel fed from a URL, polled. It checks each picture whole and writes it into
// the folder a watcher follows; it never reaches the panel itself.
#include <iostream>
#include <string>
#include <vector>

#include "bridge_options.h"
#include "command_line.h"
#include "http_bridge.h"

namespace {

namespace pic = epd_picture;

// Turns the command line into HttpSettings and runs the bridge with them. main names the options,
// lets Arguments sort the words, checks each value and only then calls RunHttpBridge, whose status
// becomes the program's. A wrong option is thrown as a UsageError from wherever it is noticed and
// caught in one place, which ends the program with 2 before the bridge starts.
constexpr const char* kHelp = R"(Usage:
  epdkit-http URL [--poll S] [OPTIONS]

Feeds an e-paper panel from a URL (http:// or https://): a PNG, a plane envelope or a JSON
text, fetched every --poll, checked whole and written into the folder a watcher follows
(epd_show_lgpio --watch FILE, say), which shows it within the panel's rules. An unchanged
picture costs the server a 304 (ETag, If-Modified-Since). It never touches the panel's lines.
  --poll S             fetch every S, at least and by default 5 min (300, 5m, 1h)
  --timeout S          the longest a whole response may take, 1 to 600 s (default 60)
  --max-redirects N    redirects followed, 0 to 10 (default 5); never https to http
  --cafile F           check the server against the CA certificate in F (PEM), rather than
                       the system's certificates
  --once               fetch once and end: 0 shown or unchanged, 1 refused, 12 failed
  --panel NAME         the panel the watcher drives (default 1.54-bwr)
)" BRIDGE_FOLDER_HELP BRIDGE_LIMITS_HELP
                              "After an error the URL is fetched again after 30 s, then twice as "
                              "late each time up to --poll.\n";

// Seconds, or a number with a unit: s, m (min), h.
int64_t ParseSeconds(const std::string& option, const std::string& text, int64_t low,
                     int64_t high) {
    // Splits at the first character that is not a digit: '5m' gives 5 and m, so 300 s. With digits
    // alone the position is npos and the unit is empty, which means seconds. A sign or a fraction
    // falls into the unit and is refused: '1.5h' has the unit '.5h'.
    const std::size_t digits = text.find_first_not_of("0123456789");
    const std::string number = text.substr(0, digits);
    const std::string unit = digits == std::string::npos ? "" : text.substr(digits);
    // Stays 0 for an unknown unit, which leads to the error at the end.
    int64_t scale = 0;
    if (unit.empty() || unit == "s") {
        scale = 1;
    } else if (unit == "m" || unit == "min") {
        scale = 60;
    } else if (unit == "h") {
        scale = 3600;
    }
    // Six digits at most, so stoll cannot go out of range and the product cannot overflow: 999999
    // h is 3,599,996,400 s. An empty number, as in 'm', would make stoll throw something main does
    // not catch.
    if (scale != 0 && !number.empty() && number.size() <= 6) {
        const int64_t seconds = std::stoll(number) * scale;
        if (seconds >= low && seconds <= high) {
            return seconds;
        }
    }
    throw pic::UsageError(option + " is from " + std::to_string(low) + " to " +
                          std::to_string(high) + " s, in seconds or with a unit (90, 5m, 1h), " +
                          "not '" + text + "'");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    epd_http::HttpSettings settings;
    try {
        pic::OptionNames names;
        names.valued = {"--poll", "--timeout", "--max-redirects", "--cafile"};
        names.flags = {"--once"};
        names.stops = {"--help", "-h"};
        // Adds to the same lists, so it follows the assignments above, which would wipe its names,
        // and precedes Arguments, which reads them.
        epd_bridge::AddBridgeOptions(&names);
        const pic::Arguments parsed(args, names);
        // Asked before the URL is counted, so --help works without one.
        if (parsed.Stop()) {
            std::cout << kHelp;
            return 0;
        }
        if (parsed.Positional().size() != 1) {
            throw pic::UsageError("one URL, not " + std::to_string(parsed.Positional().size()));
        }
        settings.url = parsed.Positional()[0];
        // The test is case-sensitive, and Fetch tells https apart by the same lower-case prefix
        // when it limits redirects.
        if (settings.url.rfind("http://", 0) != 0 && settings.url.rfind("https://", 0) != 0) {
            throw pic::UsageError("the URL is http:// or https://, not '" + settings.url + "'");
        }
        if (const std::optional<std::string> poll = parsed.Get("--poll")) {
            // The least is the 300 s of kMinimumPollNs, the most a week: 604,800 s, which fits
            // int64 in nanoseconds too.
            settings.poll_ns = ParseSeconds("--poll", *poll, 300, 7 * 86400) * epd_http::kSecondNs;
        }
        if (const std::optional<std::string> timeout = parsed.Get("--timeout")) {
            settings.timeout_ns = ParseSeconds("--timeout", *timeout, 1, 600) * epd_http::kSecondNs;
        }
        if (const std::optional<std::string> redirects = parsed.Get("--max-redirects")) {
            settings.max_redirects = pic::ParseInt("--max-redirects", *redirects, 0, 10);
        }
        // Stays empty without the option, and Fetch then leaves libcurl's own certificates in
        // place.
        settings.cafile = parsed.Get("--cafile");
        settings.once = parsed.Has("--once");
        const epd_bridge::BridgeFolders folders = epd_bridge::BridgeFoldersFrom(parsed);
        settings.panel = folders.panel;
        settings.inbox_dir = folders.inbox_dir;
        settings.limits = folders.limits;
    } catch (const pic::UsageError& error) {
        std::cerr << "epdkit-http: " << error.what() << " (see epdkit-http --help)\n";
        return 2;
    }
    return epd_http::RunHttpBridge(settings);
}
