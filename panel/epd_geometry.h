// The default panel's geometry as compile-time constants, for the demos, the drawing library's
// own planes and programs written for that panel: 200 x 200 pixels, held in planes of 200
// stored rows of 25 bytes, bit 7 of a byte the first pixel of its eight. Every size here comes
// from the panel's description (epd_panel.h); a program for any panel reads that instead.
// How a stored row lands on the panel: docs/orientation.md.
#pragma once

#include <cstddef>

#include "epd_panel.h"

constexpr int kEpdWidth = epd::DefaultPanel().width;                      // pixels per stored row
constexpr int kEpdHeight = epd::DefaultPanel().height;                    // stored rows: gate lines
constexpr int kEpdRowBytes = epd::DefaultPanel().row_bytes;               // 25
constexpr std::size_t kEpdFrameBytes = epd::DefaultPanel().PlaneBytes();  // one plane: 5000 bytes
static_assert(kEpdWidth % 8 == 0, "a plane row is a whole number of bytes");
static_assert(kEpdFrameBytes == 5000, "one plane of the 200 x 200 panel");
