// Fuzzes the picture library's JPEG path with any bytes after a JPEG's first marker: whatever
// libjpeg or the bounds refuse must be refused with the library's own Error; whatever is
// accepted must fit the panel, or fill it, with a canvas of the panel's size that is white
// outside the box and quantises onto the panel's inks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "epd_picture.h"
#include "jpeg_decode.h"

namespace {

using namespace epd_picture;

void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void Check(const FittedPicture& fitted, Fit fit) {
    const Box& box = fitted.box;
    Require(fitted.source_width > 0 && fitted.source_height > 0);
    Require(fitted.canvas.width == kPanelWidth && fitted.canvas.height == kPanelHeight);
    Require(fitted.canvas.rgb.size() == std::size_t{kPanelPixels} * 3);
    Require(box.x >= 0 && box.y >= 0 && box.width >= 1 && box.height >= 1 &&
            box.x + box.width <= kPanelWidth && box.y + box.height <= kPanelHeight);
    Require(fit == Fit::kFit || (box.width == kPanelWidth && box.height == kPanelHeight));
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            const bool inside =
                x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
            const std::uint8_t* px = &fitted.canvas.rgb[(std::size_t{0} + y * kPanelWidth + x) * 3];
            Require(inside || (px[0] == 0xFF && px[1] == 0xFF && px[2] == 0xFF));
        }
    }
    const InkPicture inks = Quantise(fitted, QuantiseOptions{Method::kDither, 128, true});
    for (const Ink ink : inks.pixels) {
        Require(ink == Ink::kWhite || ink == Ink::kBlack || ink == Ink::kRed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input is a JPEG by its first bytes, so that none is spent on being told apart.
    std::vector<std::uint8_t> bytes = {0xFF, 0xD8, 0xFF};
    bytes.insert(bytes.end(), data, data + size);
    const int orientation = ExifOrientation(data, size);
    Require(orientation >= 1 && orientation <= 8);
    for (const Fit fit : {Fit::kFit, Fit::kFill}) {
        try {
            Check(DecodeFittedPicture(bytes, "fuzz.jpg", fit), fit);
        } catch (const Error&) {
            return 0;  // any other exception escapes and stops the fuzzer
        }
    }
    return 0;
}
