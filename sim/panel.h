// Model of a panel's controller as the kit drives it, for each panel of the table: command
// decoding, RAM windows and address counters, BUSY timing, deep sleep, the refreshes its update
// sequences run and the picture each one leaves on the glass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "sim.h"

namespace epdsim {

// What the model tells the board about: protocol violations and finished pictures.
class PanelListener {
  public:
    virtual void OnViolation(uint64_t t_ns, const char* code, const std::string& text) = 0;
    virtual void OnRefresh(uint64_t t_ns, epd::RefreshMode mode, const Picture& picture) = 0;

  protected:
    ~PanelListener() = default;
};

// What a controller of the family can address: its source and gate outputs.
struct ControllerLimits {
    const char* name;  // "SSD1680"
    int sources;
    int gates;
    constexpr int RowBytes() const { return sources / 8; }  // X addresses
};
ControllerLimits LimitsOf(epd::Controller controller);

// What outlives a program: the picture on the glass, the controller's RAM while it stays
// powered, and what its next partial refresh depends on.
struct PanelMemory {
    // The panel's gates of row_bytes each; empty where the RAM was lost (noise in its place).
    std::vector<uint8_t> bw_ram, red_ram;
    // The glass, [gate * width + source]; empty where nothing is known of it.
    std::vector<Pixel> glass;
    bool asleep = false;  // in deep sleep, until a hardware reset
    uint32_t partials_in_row = 0;
    std::optional<uint64_t> since_refresh_ns;  // since the last refresh began, if there was one
};

class PanelModel {
  public:
    // How long BUSY stays high for each kind of work.
    struct Timing {
        uint64_t hardware_reset_ns = 1'000'000;
        uint64_t software_reset_ns = 2'000'000;
        uint64_t full_ns = 0;
        uint64_t fast_ns = 0;
        uint64_t partial_ns = 0;
        uint64_t other_update_ns = 50'000'000;  // an update sequence that shows nothing

        // The panel's measured times, the full refresh's replaced by full_ms where given. A
        // refresh the panel does not have takes as long as a full one.
        static Timing For(const epd::Panel& panel, std::optional<uint32_t> full_ms = {});
    };

    // The panel as `memory` says it was left (by default, just powered up: noise in RAM,
    // nothing known of the glass); its settings at their power-on defaults.
    PanelModel(PanelListener& listener, const epd::Panel& panel, const Timing& timing,
               PanelMemory memory = {});

    // Reset line: low holds the controller in reset; the rising edge restarts it.
    void SetResetLine(bool low, uint64_t t_ns);

    // One byte with chip select active. Returns whether the controller took it; `note`, when
    // given, receives a short description for the trace.
    bool Byte(uint8_t value, bool data, uint64_t t_ns, std::string* note);

    bool Busy(uint64_t t_ns) const;

    // Whether the bytes now go to a RAM: the last command was a RAM write.
    bool WritingRam() const;

    // A read of BUSY saw it high. A refresh of length 0 ends here: it raises BUSY, as every
    // refresh does, until the program has seen it.
    void BusySeen();

    // Time at which the current busy period ends, or UINT64_MAX when it has no end in
    // sight (reset held low, deep sleep); t_ns when not busy.
    uint64_t BusyUntil(uint64_t t_ns) const;

    // Checks at the end of a run.
    void EndOfRun(uint64_t t_ns);

    PanelView View(uint64_t t_ns) const;

    // What the next program finds, as of t_ns.
    PanelMemory Memory(uint64_t t_ns) const;

    const epd::Panel& panel() const { return panel_; }

  private:
    struct Axis {
        int start, end, pos;
        int step;  // +1 or -1
        int mask;  // width of the address register
    };
    // A rectangle of RAM: bytes x0..x1 of rows y0..y1; empty when x0 > x1.
    struct Area {
        int x0 = 0, x1 = -1, y0 = 0, y1 = -1;
        bool Empty() const { return x0 > x1 || y0 > y1; }
        void Add(int x, int y);
    };
    // How update control 1 has the controller read a RAM for a refresh.
    enum class RamOption : uint8_t { kNormal, kBypassed, kInverse };
    // Where the temperature that a waveform is loaded for came from.
    enum class Temperature : uint8_t { kNone, kSensor, kWritten };

    void PowerOnDefaults();
    void FillUndefinedRam();
    void StartCommand(uint8_t command, uint64_t t_ns);
    void FinishCommand(uint64_t t_ns);
    void Parameter(uint8_t value, uint64_t t_ns, std::string* note);
    void UpdateControl1(uint8_t value, uint64_t t_ns);
    void WriteRam(uint8_t value, uint64_t t_ns, std::string* note);
    void AdvanceCounter();
    void ApplyDataEntryMode();
    void CheckX(uint64_t t_ns, const char* code, const std::string& what, int x);
    void CheckY(uint64_t t_ns, const char* code, const std::string& what, int y);
    void CheckGates(uint64_t t_ns);

    void Activate(uint64_t t_ns);
    void CheckRefresh(uint64_t t_ns, epd::RefreshMode mode);
    void Show(epd::RefreshMode mode);
    void ComposeUpright();
    void CheckRamShown(uint64_t t_ns, const char* when);
    bool Working(uint64_t t_ns) const;  // a reset, a refresh or another update is running
    void Violation(uint64_t t_ns, const char* code, const std::string& text);

    // The RAM as a refresh reads it.
    bool RamBit(const std::vector<uint8_t>& ram, int row, int source) const;
    bool WhiteAt(int row, int source) const;
    bool RedAt(int row, int source) const;
    Pixel ShownBy(int row, int source) const;  // what a full refresh would make of the RAM
    // Gates that the scan drives, and the gate that drives a RAM row (and back).
    int DrivenGates() const;
    int GateOfRow(int row) const;
    Pixel& Glass(int gate, int source);
    Pixel Glass(int gate, int source) const;
    // The RAM window of a partial refresh, inside the panel.
    Area Window() const;
    bool SecondRamHoldsGlass(const Area& area) const;
    bool SecondRamIsAPicture() const;
    std::string Describe(const Area& area) const;

    PanelListener& listener_;
    const epd::Panel& panel_;
    const ControllerLimits limits_;
    Timing timing_;

    std::vector<uint8_t> bw_ram_;
    std::vector<uint8_t> red_ram_;
    std::vector<Pixel> glass_;  // [gate * width + source], in the controller's terms
    bool glass_known_ = false;  // what the glass shows is known (after a whole full refresh)
    Picture picture_;           // the glass upright, as a person sees it

    bool in_reset_ = false;
    bool deep_sleep_ = false;
    uint64_t busy_until_ = 0;
    bool refreshing_ = false;       // the busy period is a refresh
    bool busy_until_seen_ = false;  // a refresh of length 0, until BUSY is read

    // Settings, back to their defaults on every reset.
    int gate_count_ = 0;
    uint8_t scan_bits_ = 0;
    uint8_t data_entry_ = 0x03;
    int x_start_ = 0, x_end_ = 0;
    int y_start_ = 0, y_end_ = 0;
    Axis x_{}, y_{};
    uint8_t update_control_ = 0xFF;
    RamOption bw_option_ = RamOption::kNormal;
    RamOption red_option_ = RamOption::kNormal;
    Temperature temperature_ = Temperature::kNone;
    Temperature waveform_ = Temperature::kNone;  // kNone: no waveform loaded

    // Command decoding.
    int command_ = -1;  // current command, -1 before the first
    int params_seen_ = 0;
    int params_expected_ = 0;  // -1: a stream of RAM data
    bool ram_address_reported_ = false;

    // What a partial refresh depends on.
    uint32_t partials_in_row_ = 0;
    std::optional<int64_t> last_refresh_ns_;  // on this run's clock: before 0 in an earlier run

    Area written_;          // RAM written since the last refresh
    bool touched_ = false;  // any byte taken since power-up
    uint32_t noise_seed_ = 0x2545F491u;
};

// The name of a controller command the model knows, or nullptr.
const char* CommandName(uint8_t command);

}  // namespace epdsim
