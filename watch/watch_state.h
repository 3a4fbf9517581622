// What the watch mode knows of the panel across restarts (when it was last refreshed and which
// planes it shows), and the state folder that keeps it, written so that a crash at any moment
// leaves either the old record or the new one whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace epd_watch {

// A moment as the state records it: the wall clock, and the time since boot together with the
// boot it belongs to. The wall clock is what survives a reboot; the time since boot is what no
// setting of the clock moves.
struct Moment {
    int64_t wall_ns = 0;   // CLOCK_REALTIME
    std::string boot_id;   // the kernel's id of the boot; empty when unknown
    uint64_t boot_ns = 0;  // CLOCK_BOOTTIME, in that boot
    bool operator==(const Moment& other) const {
        return wall_ns == other.wall_ns && boot_id == other.boot_id && boot_ns == other.boot_ns;
    }
};

// The record of the panel. Each part may be unknown.
struct PanelState {
    std::optional<Moment> refreshed;   // when the last refresh ended
    std::optional<uint64_t> shows;     // digest of the planes the panel shows
    std::optional<Moment> refreshing;  // a refresh began then and was not seen to end...
    uint64_t refreshing_limit_ns = 0;  // ...and cannot have lasted longer than this
    // For the partial refreshes of a black-and-white panel: which panel this is, the partial
    // refreshes since the last full one, and when that full one ended.
    std::optional<std::string> panel;
    uint32_t partials = 0;
    std::optional<Moment> full_at;
    bool operator==(const PanelState& other) const {
        return refreshed == other.refreshed && shows == other.shows &&
               refreshing == other.refreshing && refreshing_limit_ns == other.refreshing_limit_ns &&
               panel == other.panel && partials == other.partials && full_at == other.full_at;
    }
};

// The state as its file holds it: a line of the format's name and version, one line per part
// that is known, and a check line (a digest of the lines before it) that a torn or edited file
// does not match.
std::string FormatState(const PanelState& state);
// The state a file holds, or nullopt with the reason when it is not a whole state of this
// format (torn, damaged, another version).
std::optional<PanelState> ParseState(const std::string& text, std::string* why);

// Where the state lives: loaded once at start, saved at every change.
class StateStore {
  public:
    virtual ~StateStore() = default;
    enum class Loaded { kNothing, kState, kDamaged };
    // kNothing: no state yet. kDamaged: a state file that cannot be read or understood, with
    // the reason in `why`.
    virtual Loaded Load(PanelState* state, std::string* why) = 0;
    // Replaces the state in one step; false with the reason when it cannot.
    virtual bool Save(const PanelState& state, std::string* why) = 0;
    // The planes the panel shows (both, one after the other), kept beside the state for a
    // partial refresh to come, under the digest the state records; a store that keeps none
    // says so.
    virtual bool SaveShown(uint64_t digest, const std::vector<uint8_t>& planes, std::string* why) {
        (void)digest;
        (void)planes;
        *why = "this state keeps no picture";
        return false;
    }
    // The planes kept under this digest, or none.
    virtual std::optional<std::vector<uint8_t>> LoadShown(uint64_t digest) {
        (void)digest;
        return std::nullopt;
    }
    // Where, for messages.
    virtual std::string Where() const = 0;
};

// The state in a file of a folder: written in full to a temporary file beside it, flushed to
// the disk, renamed over the old one and the folder flushed, so that a crash or a power cut
// at any moment leaves the old state or the new one.
class StateFolder : public StateStore {
  public:
    explicit StateFolder(std::string dir);
    // Creates the folder and its parents if need be; false with the reason.
    bool Prepare(std::string* why);
    Loaded Load(PanelState* state, std::string* why) override;
    bool Save(const PanelState& state, std::string* why) override;
    bool SaveShown(uint64_t digest, const std::vector<uint8_t>& planes, std::string* why) override;
    std::optional<std::vector<uint8_t>> LoadShown(uint64_t digest) override;
    std::string Where() const override { return file_; }

  private:
    // Writes bytes whole in place of the file `name` of the folder, crash-safe.
    bool Replace(const std::string& name, const std::string& bytes, std::string* why);

    std::string dir_;
    std::string file_;
};

// The state file's name in its folder, and that of the planes the panel shows.
constexpr char kStateFileName[] = "panel.state";
constexpr char kShownPlanesFileName[] = "panel.planes";

// The folder of --state when it is not given: $STATE_DIRECTORY (systemd's StateDirectory=, its
// first folder), else $XDG_STATE_HOME/epdkit, else $HOME/.local/state/epdkit (the home from
// the user database when HOME is unset); empty when none of them is known. Variables that do
// not hold an absolute path are passed over, as the XDG rules say.
std::string DefaultStateDir();

}  // namespace epd_watch
