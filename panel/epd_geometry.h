// The panel's geometry and the plane format that every layer shares: 200 x 200 pixels, held
// in planes of 200 stored rows of 25 bytes, bit 7 of a byte the first pixel of its eight.
// How a stored row lands on the panel: docs/orientation.md.
#pragma once

#include <cstddef>

constexpr int kEpdWidth = 200;                                     // pixels per stored row
constexpr int kEpdHeight = 200;                                    // stored rows: gate lines
constexpr int kEpdRowBytes = kEpdWidth / 8;                        // 25
constexpr std::size_t kEpdFrameBytes = kEpdRowBytes * kEpdHeight;  // one plane: 5000 bytes
static_assert(kEpdWidth % 8 == 0, "a plane row is a whole number of bytes");
static_assert(kEpdFrameBytes == 5000, "one plane of the 200 x 200 panel");
