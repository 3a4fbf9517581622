// Every upload the driver makes, on the simulated board's cost model: each panel's full planes,
// and a partial refresh of a 32 x 32 window on the 2.9-inch black-and-white panel, on both of
// the driver's paths. For each, what a Pi would take from the first RAM write to the end of the
// last RAM byte (the summary's upload) against the wire time of its RAM bytes, the time the SPI
// bus needs for them alone. Virtual time, so the figures are the same on every machine.
//   usage: epd_upload_bench_<lib> [--raw]   (--raw: one line per upload, for compare.py)
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "cost_model.h"
#include "epd_driver.h"
#include "epd_panel.h"
#include "sim.h"

namespace {

// The board libraries' SPI clock, as both set it up.
constexpr double kSpiHz = 8e6;

struct Measured {
    std::string what;
    EpdPanelPath path;
    epdsim::Upload upload;
    uint64_t to_refresh_ns;  // from the driver's call to the refresh's start, window set-up and all
    size_t violations;
};

// A fresh board with `wired` on the header, set up, the driver on `path`; the set-up's lines
// on standard output are not the bench's.
void StartBoard(const epd::Panel& wired, EpdPanelPath path) {
    epdsim::Settings settings;
    settings.out_dir.clear();
    settings.panel_model = &wired;
    epdsim::Reset(settings);
    Epaper_Panel_Path = path;
    Epaper_Busy_Timed_Out = false;
    std::fflush(stdout);
    const int kept = dup(STDOUT_FILENO);
    std::FILE* null = std::fopen("/dev/null", "w");
    dup2(fileno(null), STDOUT_FILENO);
    EPD_GPIO_Init();
    std::fflush(stdout);
    dup2(kept, STDOUT_FILENO);
    close(kept);
    std::fclose(null);
}

void EndBoard() {
    EPD_GPIO_Release();
    epdsim::Finish();
}

// Planes with something in both: stripes of black and a band of red.
std::vector<uint8_t> Stripes(const epd::Panel& panel, bool red) {
    std::vector<uint8_t> plane(panel.PlaneBytes(), 0xFF);
    for (size_t i = 0; i < plane.size(); ++i) {
        const size_t row = i / panel.row_bytes;
        plane[i] = red ? (row % 50 < 5 ? 0x00 : 0xFF) : (row % 20 < 10 ? 0xFF : 0x0F);
    }
    return plane;
}

// The upload of the last refresh of a run, whose driver call began at `called_ns`.
Measured Last(std::string what, EpdPanelPath path, uint64_t called_ns) {
    if (epdsim::Refreshes().empty()) {
        return {std::move(what), path, {}, 0, epdsim::Violations().size() + 1};
    }
    const epdsim::Refresh& refresh = epdsim::Refreshes().back();
    return {std::move(what), path, refresh.upload, refresh.t_ns - called_ns,
            epdsim::Violations().size()};
}

Measured FullPlanes(const epd::Panel& panel, EpdPanelPath path) {
    StartBoard(panel, path);
    const std::vector<uint8_t> bw = Stripes(panel, false), red = Stripes(panel, true);
    epd::InitPanel(panel, epd::BusyLimit{});
    const uint64_t called = epdsim::NowNs();
    epd::ShowPlanes(panel, bw.data(), red.data(), epd::BusyLimit{});
    epd::SleepPanel(panel);
    Measured measured = Last(std::string(panel.name) + " full planes", path, called);
    EndBoard();
    return measured;
}

// A full refresh, then a partial one of a 32 x 32 window in the middle of the panel.
Measured Partial32(const epd::Panel& panel, EpdPanelPath path) {
    StartBoard(panel, path);
    const std::vector<uint8_t> before = Stripes(panel, false);
    std::vector<uint8_t> after = before;
    const epd::PlaneWindow window{static_cast<uint16_t>(panel.row_bytes / 2 - 2), 4,
                                  static_cast<uint16_t>(panel.height / 2 - 16), 32};
    for (int row = window.first_row; row < window.first_row + window.rows; ++row) {
        for (int byte = window.first_byte; byte < window.first_byte + window.bytes; ++byte) {
            after[static_cast<size_t>(row) * panel.row_bytes + static_cast<size_t>(byte)] ^= 0xFF;
        }
    }
    epd::InitPanel(panel, epd::BusyLimit{});
    epd::ShowPlanes(panel, before.data(), before.data(), epd::BusyLimit{});
    epd::SleepPanel(panel);
    epd::InitPanel(panel, epd::BusyLimit{}, epd::RefreshMode::kPartial);
    const uint64_t called = epdsim::NowNs();
    epd::ShowPlanesPartial(panel, after.data(), before.data(), window, epd::BusyLimit{});
    epd::SleepPanel(panel);
    Measured measured = Last(std::string(panel.name) + " partial 32 x 32", path, called);
    EndBoard();
    return measured;
}

// The bus's time for the RAM bytes alone: nine clocks each on a Pi's SPI controller.
double WireMs(const epdsim::Upload& upload) {
    return static_cast<double>(upload.bytes) * epdsim::detail::kClocksPerByte / kSpiHz * 1e3;
}

const char* PathName(EpdPanelPath path) {
    return path == EpdPanelPath::kStreaming ? "streaming" : "byte-by-byte";
}

}  // namespace

int main(int argc, char** argv) {
    const bool raw = argc == 2 && std::strcmp(argv[1], "--raw") == 0;
    if (argc > 2 || (argc == 2 && !raw)) {
        std::fprintf(stderr, "usage: %s [--raw]\n", argv[0]);
        return 2;
    }
    std::vector<Measured> runs;
    for (const EpdPanelPath path : {EpdPanelPath::kStreaming, EpdPanelPath::kByteByByte}) {
        for (const epd::Panel* panel : epd::Panels()) {
            runs.push_back(FullPlanes(*panel, path));
        }
        runs.push_back(Partial32(*epd::FindPanel("2.9-bw"), path));
    }
    if (!raw) {
        std::printf("%-24s %-12s %6s %5s %9s %9s %6s %12s\n", "upload", "path", "bytes", "calls",
                    "Pi (ms)", "wire (ms)", "ratio", "to refresh");
    }
    bool clean = true;
    for (const Measured& run : runs) {
        const double ms = static_cast<double>(run.upload.ns) / 1e6;
        const double wire = WireMs(run.upload);
        if (raw) {
            std::printf("%s|%s|%u|%u|%llu|%llu\n", run.what.c_str(), PathName(run.path),
                        run.upload.bytes, run.upload.transfers,
                        static_cast<unsigned long long>(run.upload.ns),
                        static_cast<unsigned long long>(run.to_refresh_ns));
        } else {
            std::printf("%-24s %-12s %6u %5u %9.3f %9.3f %5.2fx %9.3f ms%s\n", run.what.c_str(),
                        PathName(run.path), run.upload.bytes, run.upload.transfers, ms, wire,
                        wire > 0 ? ms / wire : 0.0, static_cast<double>(run.to_refresh_ns) / 1e6,
                        run.violations ? "  (violations!)" : "");
        }
        clean = clean && run.violations == 0;
    }
    return clean ? 0 : 1;
}
