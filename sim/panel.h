// Model of the panel's controller as the kit drives it: command decoding, RAM windows and
// address counters, BUSY timing, deep sleep, and the picture each refresh shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim.h"

namespace epdsim {

// What the model tells the board about: protocol violations and finished pictures.
class PanelListener {
  public:
    virtual void OnViolation(uint64_t t_ns, const char* code, const std::string& text) = 0;
    virtual void OnRefresh(uint64_t t_ns, const Picture& picture) = 0;

  protected:
    ~PanelListener() = default;
};

class PanelModel {
  public:
    static constexpr int kRamColumns = kEpdRowBytes;  // X addresses, bytes of 8 source pixels
    static constexpr int kRamRows = kEpdHeight;       // Y addresses, gate rows
    static constexpr int kRamBytes = kRamColumns * kRamRows;

    // How long BUSY stays high for each kind of work.
    struct Timing {
        uint64_t hardware_reset_ns = 1'000'000;
        uint64_t software_reset_ns = 2'000'000;
        uint64_t refresh_ns = 15'000'000'000;
        uint64_t other_update_ns = 50'000'000;  // an update sequence that shows nothing
    };

    PanelModel(PanelListener& listener, const Timing& timing);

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

  private:
    struct Axis {
        int start, end, pos;
        int step;  // +1 or -1
        int mask;  // width of the address register
    };

    void PowerOnDefaults();
    void FillUndefinedRam();
    void StartCommand(uint8_t command, uint64_t t_ns);
    void FinishCommand(uint64_t t_ns);
    void Parameter(uint8_t value, uint64_t t_ns, std::string* note);
    void WriteRam(uint8_t value, uint64_t t_ns, std::string* note);
    void AdvanceCounter();
    void ApplyDataEntryMode();
    void Activate(uint64_t t_ns);
    void ComposePicture();
    void CheckRamShown(uint64_t t_ns, const char* when);
    bool Working(uint64_t t_ns) const;  // a reset, a refresh or another update is running
    void Violation(uint64_t t_ns, const char* code, const std::string& text);

    PanelListener& listener_;
    Timing timing_;

    std::array<uint8_t, kRamBytes> bw_ram_{};
    std::array<uint8_t, kRamBytes> red_ram_{};
    Picture picture_{};

    bool in_reset_ = false;
    bool deep_sleep_ = false;
    uint64_t busy_until_ = 0;
    bool refreshing_ = false;       // the busy period is a refresh
    bool busy_until_seen_ = false;  // a refresh of length 0, until BUSY is read

    // Settings, back to their defaults on every reset.
    int gate_count_ = kEpdHeight;
    uint8_t scan_bits_ = 0;
    uint8_t data_entry_ = 0x03;
    int x_start_ = 0, x_end_ = kRamColumns - 1;
    int y_start_ = 0, y_end_ = kRamRows - 1;
    Axis x_{}, y_{};
    uint8_t update_control_ = 0xFF;

    // Command decoding.
    int command_ = -1;  // current command, -1 before the first
    int params_seen_ = 0;
    int params_expected_ = 0;  // -1: a stream of RAM data
    bool ram_address_reported_ = false;

    bool ram_written_since_refresh_ = false;
    bool touched_ = false;  // any byte taken since power-up
    uint32_t noise_seed_ = 0x2545F491u;
};

// The name of a controller command the model knows, or nullptr.
const char* CommandName(uint8_t command);

}  // namespace epdsim
