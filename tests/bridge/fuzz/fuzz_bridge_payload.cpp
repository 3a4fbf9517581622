// Fuzzes the bridges' payload reader with any bytes: each payload is either refused with a
// reason or turned into planes whose digest is theirs, and which read back from the picture the
// bridge would put in the watched folder, and from their envelope, as the same planes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "payload.h"
#include "watch.h"
#include "watch_publish.h"

namespace {

void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const epd_bridge::BridgePanel panel = *epd_bridge::PanelNamed(epd_bridge::kDefaultPanel);
    // Smaller bounds than a bridge's, so that a run spends its time on the parsers rather than
    // on decoding large pictures.
    epd_bridge::Limits limits;
    limits.max_bytes = 256 * 1024;
    limits.max_pixels = 1024 * 1024;
    const std::vector<std::uint8_t> payload(data, data + size);
    epd_bridge::PanelPicture picture;
    try {
        picture = epd_bridge::ReadPayload(payload, panel, limits);
    } catch (const epd_bridge::Refused&) {
        return 0;
    }
    Require(picture.digest == epd_watch::PlaneDigest(picture.planes));
    Require(epd_bridge::ReadPayload(epd_watch::PanelPng(*panel.description, picture.planes), panel)
                .digest == picture.digest);
    Require(
        epd_bridge::ReadPayload(epd_bridge::PlaneEnvelope(picture.planes, panel), panel).digest ==
        picture.digest);
    return 0;
}
