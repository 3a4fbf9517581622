// The simulated board's settings: the EPD_SIM_* environment variables, parsed and checked.
// A bad value ends the process with a message, so a mistyped fault never passes for a board.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim.h"

namespace epdsim {
namespace {

// Fills a Settings from environment variables, one after another, and ends the process with status
// 2 at the first value it cannot accept. Whole numbers go through NumberSetting, which checks
// their range; named choices are compared word for word, and the two list-like forms are parsed in
// place. An unset variable leaves or gives a default, and so does an empty one, except for the
// output folder. SettingsFromEnvironment therefore returns only when every value it looked at has
// passed.
[[noreturn]] void BadSetting(const char* name, const char* value, const char* expected) {
    std::fprintf(stderr, "epd-sim: %s=%s is not understood; expected %s\n", name, value, expected);
    std::exit(2);
}

// Returns the fallback for an unset or empty variable without checking it against the range. Both
// limits are themselves accepted.
long NumberSetting(const char* name, long low, long high, long fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        return fallback;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise make a good number look bad.
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    // The whole text must be a number: "15s" stops at the "s" and is refused, and so is "abc",
    // where nothing is converted.
    if (errno != 0 || *end != '\0' || number < low || number > high) {
        const std::string expected =
            "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
        BadSetting(name, value, expected.c_str());
    }
    return number;
}

}  // namespace

Settings SettingsFromEnvironment() {
    Settings settings;
    // An empty folder name is most likely a variable that was meant to be set: refused, so
    // that a run never ends without its pictures and nothing said.
    const char* out = std::getenv("EPD_SIM_OUT");
    if (out && !*out) {
        BadSetting("EPD_SIM_OUT", out, "a folder for the pictures and the trace (unset: sim-out)");
    }
    settings.out_dir = out ? out : "sim-out";

    if (const char* panel = std::getenv("EPD_SIM_PANEL"); panel && *panel) {
        if (std::strcmp(panel, "attached") == 0) {
            settings.panel_attached = true;
        } else if (std::strcmp(panel, "absent") == 0) {
            settings.panel_attached = false;
        } else {
            BadSetting("EPD_SIM_PANEL", panel, "attached or absent");
        }
    }
    if (const char* busy = std::getenv("EPD_SIM_BUSY"); busy && *busy) {
        if (std::strcmp(busy, "normal") == 0) {
            settings.busy_fault = BusyFault::None;
        } else if (std::strcmp(busy, "stuck-high") == 0) {
            settings.busy_fault = BusyFault::StuckHigh;
        } else if (std::strcmp(busy, "stuck-low") == 0) {
            settings.busy_fault = BusyFault::StuckLow;
        } else {
            BadSetting("EPD_SIM_BUSY", busy, "normal, stuck-high or stuck-low");
        }
    }
    if (const char* model = std::getenv("EPD_SIM_PANEL_MODEL"); model && *model) {
        settings.panel_model = epd::FindPanel(model);
        if (!settings.panel_model) {
            const std::string names(epd::PanelNames());
            BadSetting("EPD_SIM_PANEL_MODEL", model, ("one of " + names).c_str());
        }
    }
    if (const char* power = std::getenv("EPD_SIM_POWER"); power && *power) {
        if (std::strcmp(power, "kept") == 0) {
            settings.power = Power::kKept;
        } else if (std::strcmp(power, "cycled") == 0) {
            settings.power = Power::kCycled;
        } else {
            BadSetting("EPD_SIM_POWER", power, "kept or cycled");
        }
    }
    const char* chips = std::getenv("EPD_SIM_CHIPS");
    settings.gpio_chips = NamedGpioChips(chips && *chips ? chips : "auto");
    if (settings.gpio_chips.empty()) {
        BadSetting("EPD_SIM_CHIPS", chips, kGpioChipLayouts);
    }
    if (const char* fail = std::getenv("EPD_SIM_FAIL"); fail && *fail) {
        std::string list = fail;
        size_t start = 0;
        while (start <= list.size()) {
            const size_t comma = std::min(list.find(',', start), list.size());
            const std::string item = list.substr(start, comma - start);
            // The names of the faults that only wiringPi shows are kept as its users know
            // them; wiringpi-spi is spi.
            if (item == "gpiochip0") {
                settings.gpiochip0_fault = OpenFault::kMissing;
            } else if (item == "gpiochip4") {
                settings.gpiochip4_fault = OpenFault::kMissing;
            } else if (item == "gpio-permission") {
                settings.gpiochip_fault = OpenFault::kNoPermission;
            } else if (item == "spi" || item == "wiringpi-spi") {
                settings.spi_fails = true;
            } else if (item == "busy-line") {
                settings.busy_line_taken = true;
            } else if (item == "wiringpi-setup") {
                settings.setup_fails = true;
            } else if (item == "wiringpi-board") {
                settings.board_unknown = true;
            } else if (!item.empty()) {
                BadSetting("EPD_SIM_FAIL", fail,
                           "a comma-separated list of gpiochip0, gpiochip4, gpio-permission, spi, "
                           "busy-line, wiringpi-setup, wiringpi-spi, wiringpi-board");
            }
            start = comma + 1;
        }
    }
    if (const long refresh = NumberSetting("EPD_SIM_REFRESH_MS", 0, 600'000, -1); refresh >= 0) {
        settings.refresh_ms = static_cast<uint32_t>(refresh);
    }
    settings.realtime = NumberSetting("EPD_SIM_REALTIME", 0, 1, 0) == 1;
    settings.time_rate =
        static_cast<uint32_t>(NumberSetting("EPD_SIM_TIME_RATE", 1, 1'000'000'000, 1));
    if (settings.realtime && settings.time_rate != 1) {
        // Real time is what a person watches: it cannot also run faster.
        BadSetting("EPD_SIM_TIME_RATE", std::getenv("EPD_SIM_TIME_RATE"),
                   "1 with EPD_SIM_REALTIME=1, where virtual time follows real time");
    }
    if (const char* set = std::getenv("EPD_SIM_TIME_SET"); set && *set) {
        // AT:BY, in whole seconds: at AT the system's time is set by BY (negative: back).
        char* end = nullptr;
        errno = 0;
        const long at = std::strtol(set, &end, 10);
        const bool at_ok = errno == 0 && end != set && *end == ':' && at >= 0 && at <= 86'400;
        const char* by_text = at_ok ? end + 1 : "";
        const long long by = std::strtoll(by_text, &end, 10);
        if (!at_ok || errno != 0 || end == by_text || *end != '\0' || by < -1'000'000'000LL ||
            by > 1'000'000'000LL) {
            BadSetting("EPD_SIM_TIME_SET", set,
                       "AT:BY in seconds, AT from 0 to 86400 and BY from -1000000000 to "
                       "1000000000 (for example 2:-3600)");
        }
        settings.wall_set_at_ns = static_cast<uint64_t>(at) * 1'000'000'000;
        settings.wall_set_by_ns = static_cast<int64_t>(by) * 1'000'000'000;
    }
    settings.trace = NumberSetting("EPD_SIM_TRACE", 0, 1, 1) == 1;
    settings.png_scale = static_cast<int>(NumberSetting("EPD_SIM_SCALE", 1, 8, 1));
    // A program's run is read from its files; nothing in the process asks for its calls.
    settings.record = false;
    return settings;
}

}  // namespace epdsim
