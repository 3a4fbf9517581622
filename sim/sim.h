// The simulated board seen from tests: its settings, and what it recorded of a run.
// Programs never include this; they reach the board through the lgpio and wiringPi APIs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "epd_panel.h"

namespace epdsim {

enum class BusyFault { None, StuckHigh, StuckLow };

// What happens to the panel between two programs.
enum class Power : uint8_t {
    kKept,    // it stays powered, as on a Pi that keeps running: its RAM outlives the program
    kCycled,  // it is powered off and on: its RAM is lost, the glass keeps its picture
};

// The file in the output folder that carries the panel from one run to the next.
inline constexpr const char kPanelStateFile[] = "panel.state";

// Why a device of the board cannot be opened.
enum class OpenFault : uint8_t {
    kNone,
    kMissing,       // there is no such device
    kNoPermission,  // it exists, but this user may not open it
};

// One /dev/gpiochipN of the simulated board, with what lgpio's chip information tells of it.
struct GpioChip {
    int number;         // N of /dev/gpiochipN
    std::string name;   // the kernel's name of the chip: "gpiochipN", another for a link
    std::string label;  // what the chip is, e.g. "pinctrl-rp1"
    uint32_t lines;
    bool header;  // the 40-pin header's chip, on which the panel hangs
};
using GpioChips = std::vector<GpioChip>;

// The GPIO chips of a board and kernel, by the names of EPD_SIM_CHIPS (see the README):
// pi3, pi4, pi5-chip4, pi5-chip0, pi5-chip0-link, pi5-moved; auto is pi5-chip0-link where
// /proc/cpuinfo names a Raspberry Pi 5, else pi4. Empty for any other name.
GpioChips NamedGpioChips(const std::string& layout);
extern const char kGpioChipLayouts[];  // the names, for messages

struct Settings {
    std::string out_dir;         // folder for the PNGs and the trace; empty writes no files
    bool panel_attached = true;  // false: nothing on the header, BUSY follows its pull
    // The panel wired to the header, one of epd::Panels(): what its controller accepts and how
    // it behaves are the model's own; of the description it takes only what the glass is.
    const epd::Panel* panel_model = &epd::DefaultPanel();
    Power power = Power::kKept;  // between this run and the last one in the same out_dir
    BusyFault busy_fault = BusyFault::None;
    GpioChips gpio_chips = NamedGpioChips("pi4");  // the board's /dev/gpiochip*
    // The board's faults, in the kit's own terms: each stand-in says them in its library's
    // words (lgpio's error codes, wiringPi's -1 and its messages).
    OpenFault gpiochip0_fault = OpenFault::kNone;  // /dev/gpiochip0 cannot be opened
    OpenFault gpiochip4_fault = OpenFault::kNone;  // the same for chip 4
    OpenFault gpiochip_fault = OpenFault::kNone;   // the same for every chip there is
    bool spi_fails = false;                        // the SPI device cannot be opened
    bool busy_line_taken = false;  // another program holds BCM 24: it cannot be claimed or read
    bool setup_fails = false;      // a board library with a set-up of its own cannot set up
    bool board_unknown = false;    // the board library cannot tell which board this is, and
                                   // ends the process as wiringPi does
    // How long BUSY stays high for a full refresh; unset, the panel's own time (the other
    // refreshes always take the panel's).
    std::optional<uint32_t> refresh_ms;
    bool realtime = false;   // the board's clock follows the machine's: sleeps take real
                             // time, and reads of BUSY are answered at the real time
    uint32_t time_rate = 1;  // virtual time per unit of real time in epd::WaitReadable
    bool trace = true;       // write trace.txt into out_dir
    bool record = true;      // keep the calls, the bytes and the pictures in memory, for
                             // Calls(), Wire(), Refreshes()
    int png_scale = 1;       // pixels per panel pixel in the PNGs
    // The system's time is set at wall_set_at_ns of virtual time, by wall_set_by_ns: the wall
    // clock that lguTimestamp reads jumps, as on a Pi that learns the time from the network.
    uint64_t wall_set_at_ns = 0;
    int64_t wall_set_by_ns = 0;
};

// Settings from the EPD_SIM_* environment variables (see the README). A bad value ends the
// process with a message on standard error: a mistyped fault must not pass silently.
Settings SettingsFromEnvironment();

// A fresh board with the given settings: lines released, virtual clock at 0, recording empty,
// and the panel as the last run in out_dir left it (kPanelStateFile), or, with no such file,
// powered up with undefined RAM and an unknown picture. Without a call to Reset the board sets
// itself up from the environment on the first library call and finishes at process exit.
void Reset(const Settings& settings);
const Settings& CurrentSettings();

// End-of-run checks (panel left awake, RAM written but never shown), the trace's last lines
// and the panel's state for the next run. Runs once per Reset; at process exit it runs by
// itself.
void Finish();

// Virtual time since Reset, in nanoseconds.
uint64_t NowNs();

// One library call as the program made it, e.g. "lgGpioClaimOutput(0, 0, 17, 0) = 0".
// Consecutive identical calls (a busy poll) are kept as one entry with a repeat count.
struct Call {
    uint64_t t_ns;
    std::string text;
    uint32_t repeat;
};

// One byte clocked out on SPI, with the line levels the panel saw while it was sent.
struct WireByte {
    uint64_t t_ns;
    uint8_t value;
    bool dc;        // data/command line: 1 data, 0 command
    bool selected;  // chip select was active (low), so the panel saw the byte
    bool accepted;  // the panel took it (selected, awake, not in reset, not busy)
};

struct Violation {
    uint64_t t_ns;
    std::string code;  // short tag, e.g. "busy", "asleep", "window", "partial-count"
    std::string text;  // what happened, in words
};

enum class Pixel : uint8_t { White, Black, Red };

// What the panel shows, as a person in front of it sees it: picture[row][column], row 0 at the
// top. As large as the panel seen upright (epd::Panel::UprightWidth, UprightHeight).
class Picture {
  public:
    Picture() = default;  // no pixels
    Picture(int width, int height, Pixel fill = Pixel::White)
        : width_(width), height_(height), pixels_(Index(width, height), fill) {}

    int width() const { return width_; }
    int height() const { return height_; }
    // The pixels of a row, from the left; the row must be inside the picture.
    Pixel* operator[](std::size_t row) { return &pixels_[row * Index(width_, 1)]; }
    const Pixel* operator[](std::size_t row) const { return &pixels_[row * Index(width_, 1)]; }
    // Every pixel, row by row.
    const std::vector<Pixel>& pixels() const { return pixels_; }

    bool operator==(const Picture& other) const {
        return width_ == other.width_ && height_ == other.height_ && pixels_ == other.pixels_;
    }
    bool operator!=(const Picture& other) const { return !(*this == other); }

  private:
    static std::size_t Index(int width, int height) {
        return width > 0 && height > 0
                   ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height)
                   : 0;
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<Pixel> pixels_;
};

// The RAM writes before a refresh, from the call that sent the first RAM write command to the
// end of the last RAM byte, at what they would cost on a Pi.
struct Upload {
    uint32_t bytes = 0;      // RAM data bytes
    uint32_t transfers = 0;  // SPI calls that carried them and their commands
    uint64_t ns = 0;         // modelled time
};

// How the program waited for a refresh to end: its reads of BUSY from the refresh's start to
// the read that saw it low, and its sleeps between them.
struct BusyWait {
    uint32_t reads = 0;
    uint32_t sleeps = 0;
    bool seen_low = false;       // a read saw the refresh end
    uint64_t seen_after_ns = 0;  // how long after the refresh ended that read came
};

struct Refresh {
    uint64_t t_ns;
    epd::RefreshMode mode;  // as the controller ran it: full, fast (a waveform for a temperature
                            // written to it) or partial (display mode 2)
    Picture picture;        // upright, as a person in front of the panel sees it
    std::string png_path;   // empty when no files are written
    Upload upload;
    BusyWait wait;
};

const std::vector<Call>& Calls();
const std::vector<WireByte>& Wire();
const std::vector<Violation>& Violations();
const std::vector<Refresh>& Refreshes();

// The controller's state, for tests that look inside the panel.
struct PanelView {
    bool in_reset;
    bool deep_sleep;
    bool busy;
    int gate_count;
    bool reverse_scan;  // gate scan from the last gate
    uint8_t data_entry;
    int ram_x, ram_y;        // address counter
    const uint8_t* bw_ram;   // ram_rows rows (Y) of ram_row_bytes bytes (X)
    const uint8_t* red_ram;  // the same for the red RAM
    int ram_row_bytes;       // the panel's: row_bytes
    int ram_rows;            // the panel's: its gates
    bool glass_known;        // the model knows what the glass shows
    int partials_in_row;     // partial refreshes since the last full or fast one
};
PanelView Panel();

// Current level of a BCM line as the header sees it.
int LineLevel(int bcm);

}  // namespace epdsim
