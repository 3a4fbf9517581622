// Fuzzes the picture tool's PNG path with any bytes as a PNG file, and again with the CRCs of
// its chunks mended, so that mutations reach past the CRC checks. Whatever the decoder refuses
// must be refused with the tool's own Error; whatever it accepts must fit the panel as
// promised, quantise with every method onto planes that read back unchanged in both layouts,
// and give a preview PNG that decodes to the very pixels it was made from.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "epd_picture.h"

namespace {

using namespace epd_picture;

constexpr std::uint8_t kWhiteByte = 0xFF;

void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The box lies centred on the panel with the picture's aspect, its longer side filling the
// panel, and the canvas is white outside it.
void CheckFitted(const FittedPicture& fitted) {
    const Box& box = fitted.box;
    const int long_side = std::max(fitted.source_width, fitted.source_height);
    Require(fitted.source_width > 0 && fitted.source_height > 0);
    Require(fitted.canvas.width == kPanelWidth && fitted.canvas.height == kPanelHeight);
    Require(fitted.canvas.rgb.size() == std::size_t{kPanelPixels} * 3);
    Require(box.width >= 1 && box.width <= kPanelWidth && box.height >= 1 &&
            box.height <= kPanelHeight);
    Require(box.x == (kPanelWidth - box.width) / 2 && box.y == (kPanelHeight - box.height) / 2);
    Require((fitted.source_width == long_side ? box.width : box.height) == kPanelWidth);
    const double width = static_cast<double>(fitted.source_width) * kPanelWidth / long_side;
    const double height = static_cast<double>(fitted.source_height) * kPanelHeight / long_side;
    Require(std::abs(box.width - width) <= 0.5 || box.width == 1);
    Require(std::abs(box.height - height) <= 0.5 || box.height == 1);
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            const bool inside =
                x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
            if (!inside) {
                const std::size_t at = (static_cast<std::size_t>(y) * kPanelWidth + x) * 3;
                Require(fitted.canvas.rgb[at] == kWhiteByte &&
                        fitted.canvas.rgb[at + 1] == kWhiteByte &&
                        fitted.canvas.rgb[at + 2] == kWhiteByte);
            }
        }
    }
}

// The fitted picture must be what fitting the whole decoded picture gives, and a picture of
// exactly the panel's size must come through untouched.
void CheckAgainstWholeDecode(const std::vector<std::uint8_t>& bytes, const FittedPicture& fitted) {
    RgbImage whole;
    try {
        whole = DecodePng(bytes, "fuzz.png");
    } catch (const Error&) {
        return;  // the whole picture may be refused where the fitted one streams within bounds
    }
    Require(whole.width == fitted.source_width && whole.height == fitted.source_height);
    const FittedPicture again = FitToPanel(whole);
    Require(again.canvas.rgb == fitted.canvas.rgb);
    if (whole.width == kPanelWidth && whole.height == kPanelHeight) {
        Require(fitted.canvas.rgb == whole.rgb);
    }
}

void CheckInks(const InkPicture& inks, const FittedPicture& fitted, bool allow_red) {
    const Box& box = fitted.box;
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            const Ink ink = inks.pixels[static_cast<std::size_t>(y) * kPanelWidth + x];
            const bool inside =
                x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
            Require(ink == Ink::kWhite || ink == Ink::kBlack || ink == Ink::kRed);
            Require(inside || ink == Ink::kWhite);
            Require(allow_red || ink != Ink::kRed);
        }
    }
}

void CheckPlanes(const InkPicture& inks) {
    for (const Layout layout : {Layout::kFullScreen, Layout::kGui270}) {
        const PlanePair planes = ToPlanes(inks, layout);
        int conflicts = -1;
        const InkPicture back = FromPlanes(planes, layout, &conflicts);
        Require(back.pixels == inks.pixels);
        Require(conflicts == 0 && CountConflicts(planes) == 0);
    }
}

// The preview is written as a PNG and must read back as exactly the rendered pixels.
void CheckPreview(const InkPicture& inks) {
    const RgbImage preview = Render(inks, 1);
    const RgbImage back = DecodePng(EncodePng(preview), "preview.png");
    Require(back.width == preview.width && back.height == preview.height);
    Require(back.rgb == preview.rgb);
}

// The bytes with the CRC of every whole chunk made right; nothing else changes.
std::vector<std::uint8_t> WithCrcsMended(std::vector<std::uint8_t> bytes) {
    constexpr std::size_t kSignature = 8;
    constexpr std::size_t kFraming = 12;  // length, type and CRC
    for (std::size_t at = kSignature; at + kFraming <= bytes.size();) {
        const std::size_t length = (std::size_t{bytes[at]} << 24) |
                                   (std::size_t{bytes[at + 1]} << 16) |
                                   (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (length > bytes.size() - at - kFraming) {
            break;
        }
        const auto crc =
            static_cast<std::uint32_t>(crc32(0, &bytes[at + 4], static_cast<uInt>(length + 4)));
        for (int i = 0; i < 4; ++i) {
            bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        at += length + kFraming;
    }
    return bytes;
}

// Decodes the bytes; if they are accepted, checks all that follows from them.
bool DecodeAndCheck(const std::vector<std::uint8_t>& bytes) {
    FittedPicture fitted;
    try {
        fitted = DecodeFittedPng(bytes, "fuzz.png");
    } catch (const Error&) {
        return false;  // any other exception escapes and stops the fuzzer
    }
    CheckFitted(fitted);
    CheckAgainstWholeDecode(bytes, fitted);

    // The last byte (in a PNG the end chunk's checksum) picks the threshold.
    const int threshold = bytes.empty() ? 128 : bytes.back();
    for (const Method method : {Method::kThreshold, Method::kDither}) {
        for (const bool allow_red : {true, false}) {
            const InkPicture inks = Quantise(fitted, QuantiseOptions{method, threshold, allow_red});
            CheckInks(inks, fitted, allow_red);
            CheckPlanes(inks);
            if (method == Method::kDither && allow_red) {
                CheckPreview(inks);
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (!DecodeAndCheck(bytes)) {
        const std::vector<std::uint8_t> mended = WithCrcsMended(bytes);
        if (mended != bytes) {
            DecodeAndCheck(mended);
        }
    }
    return 0;
}
