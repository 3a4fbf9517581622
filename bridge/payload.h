// What a bridge accepts as a picture for the panel, checked whole before anything is written:
//
// - a PNG (by its signature), of any size up to the limits, fitted and quantised as the show
//   programs do by default;
// - a plane pair in the kit's envelope: the line "EPDKIT-PLANES 1 <width> <height> <colours>\n"
//   (the panel's size as its name gives it, colours "bw" or "bwr"), then the black/white plane
//   and, for "bwr", the red plane, each width x height / 8 bytes as the driver stores it
//   (bit 1 white / no red);
// - a text as a JSON object: {"text": "...", "font": "DejaVu Sans" or [names], "size": 24,
//   "shrink": false, "align": "left|centre|center|right", "colour": "black|red",
//   "margin": 4, "rotate": 0}, all but "text" optional; fonts by their fontconfig names only.
//
// Anything else, anything over a limit and anything the panel cannot show is refused with the
// reason, and the caller writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge_panel.h"
#include "epd_picture.h"

namespace epd_bridge {

struct Limits {
    std::size_t max_bytes = 4 * 1024 * 1024;  // the whole payload
    int64_t max_pixels = 4096 * 4096;         // of a PNG, from its header, before decoding
    int max_json_depth = 4;                   // nesting of objects and arrays
    std::size_t max_text_bytes = 4096;        // of the text itself, in UTF-8
};

enum class PayloadKind { kPng, kPlanes, kText };

// A payload turned into the panel's planes.
struct PanelPicture {
    PayloadKind kind = PayloadKind::kPng;
    epd_picture::PlanePair planes;
    uint64_t digest = 0;  // of the planes, as the watcher computes it (PlaneDigest)
    std::string summary;  // what it is, for the log
    std::string text;     // for a text: the text
};

// Why a payload is not taken: for the log, after "refused: ".
class Refused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The payload's kind by its first bytes, with no other check; throws Refused for none.
PayloadKind KindOf(const std::vector<std::uint8_t>& payload);

// Checks the payload whole against the limits and the panel, and turns it into the panel's
// planes. Throws Refused.
PanelPicture ReadPayload(const std::vector<std::uint8_t>& payload, const BridgePanel& panel,
                         const Limits& limits = Limits{});

// The envelope of a plane pair for the panel: what ReadPayload takes as kPlanes.
std::vector<std::uint8_t> PlaneEnvelope(const epd_picture::PlanePair& planes,
                                        const BridgePanel& panel);

}  // namespace epd_bridge
