// Undoing the row filters of PNG image data: each stored byte is the difference between the
// pixel's byte and a prediction from its left neighbour, the byte above, or both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace epd_picture {

// The filter types a row may name in its first byte.
enum class RowFilter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Bytes past the end of a row that UnfilterRow may read (in filtered and above) and write (in
// out): it works a whole pixel at a time, up to 8 bytes wide, whatever the pixel's size.
constexpr std::size_t kFilterSlack = 8;

// Reconstructs the length bytes of one row into out from its filtered bytes, the row above
// (all zeros for the first row of a pass) and out's own bytes to the left. pixel_bytes is the
// distance to the left neighbour: the bytes of one pixel, rounded up to 1, at most 8. The three
// buffers must not overlap and must each have kFilterSlack bytes after the row. False for a
// filter type that does not exist, with out left undefined.
bool UnfilterRow(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* above,
                 std::uint8_t* out, std::size_t length, std::size_t pixel_bytes);

}  // namespace epd_picture
