// The JPEG decoder behind ReadFittedPicture: libjpeg-turbo hands the picture over row by row as
// 8-bit grey or RGB samples, within the picture library's bounds of bytes, pixels and memory.
#pragma once

#include "png_decode.h"

namespace epd_picture {

// How the camera held the picture: the EXIF orientation, 1 (upright) to 8.
constexpr int kUpright = 1;

// Decodes the whole JPEG into sink, rows in order, and returns its EXIF orientation (kUpright
// where it has none). A file cut short, damaged data (even what libjpeg only warns of), more
// than input.max_pixels, more than 64 MB of file or more than the decoder's memory bound (a
// progressive picture of over about 20 megapixels) is refused. Throws Error.
int DecodeJpegRows(const DecodeInput& input, RowSink& sink);

// The orientation that an EXIF block (from "Exif\0\0" on) gives, or kUpright if it gives none
// that is valid.
int ExifOrientation(const std::uint8_t* exif, std::size_t size);

}  // namespace epd_picture
