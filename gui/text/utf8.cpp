// The UTF-8 decoder of the text layer: well-formed sequences as Unicode's table of them gives,
// and one U+FFFD for each maximal ill-formed part, never reading past the text.
#include "epd_text.h"

namespace epd_text {

namespace {

constexpr uint8_t kContinuationLo = 0x80;
constexpr uint8_t kContinuationHi = 0xBF;
constexpr uint8_t kPayloadBits = 6;
constexpr uint8_t kPayloadMask = 0x3F;

// A lead byte: how many bytes its sequence has, its own bits, and the range its second byte
// must lie in (narrower after E0, ED, F0 and F4, which rules out overlong forms, surrogates
// and values above U+10FFFF).
struct Lead {
    int length;
    char32_t bits;
    uint8_t second_lo;
    uint8_t second_hi;
};

Lead LeadOf(uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) {
        return {2, b & 0x1Fu, kContinuationLo, kContinuationHi};
    }
    if (b >= 0xE0 && b <= 0xEF) {
        return {3, b & 0x0Fu, b == 0xE0 ? uint8_t{0xA0} : kContinuationLo,
                b == 0xED ? uint8_t{0x9F} : kContinuationHi};
    }
    if (b >= 0xF0 && b <= 0xF4) {
        return {4, b & 0x07u, b == 0xF0 ? uint8_t{0x90} : kContinuationLo,
                b == 0xF4 ? uint8_t{0x8F} : kContinuationHi};
    }
    return {0, 0, 0, 0};  // a continuation byte, C0, C1 or F5 to FF: never a lead
}

}  // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
    const auto first = static_cast<uint8_t>(text[pos++]);
    if (first < 0x80) {
        return first;
    }
    const Lead lead = LeadOf(first);
    if (lead.length == 0) {
        return kReplacement;
    }
    char32_t code = lead.bits;
    uint8_t lo = lead.second_lo;
    uint8_t hi = lead.second_hi;
    for (int i = 1; i < lead.length; ++i) {
        if (pos >= text.size()) {
            return kReplacement;  // cut short at the end
        }
        const auto b = static_cast<uint8_t>(text[pos]);
        if (b < lo || b > hi) {
            return kReplacement;  // b starts what follows
        }
        code = (code << kPayloadBits) | (b & kPayloadMask);
        ++pos;
        lo = kContinuationLo;
        hi = kContinuationHi;
    }
    return code;
}

}  // namespace epd_text
