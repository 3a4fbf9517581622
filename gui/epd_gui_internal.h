// Doors to the planes for the kit's own layers above the drawing library (the FreeType text
// layer): the same placement, clipping and inks as Gui_SetPixel, in exact integer coordinates.
// Not installed: users draw through epd_gui.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace epd_gui_internal {

// A one-bit bitmap of width x height pixels, rows of row_bytes bytes, bit 7 of a row's first
// byte its leftmost pixel, a set bit ink: drawn with its top-left pixel at logical (x, y) in
// fg, and its clear pixels in bg unless bg is BG_TRANSPARENT. Coordinates do not wrap: what
// lies outside the view (or the plane it lands on) is dropped, as Gui_SetPixel drops it.
void DrawBits(int32_t x, int32_t y, const uint8_t* bits, uint32_t width, uint32_t height,
              std::size_t row_bytes, uint16_t fg, uint16_t bg);

// Every logical pixel with x0 <= x < x1 and y0 <= y < y1 in color, clipped as above.
void FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color);

}  // namespace epd_gui_internal
