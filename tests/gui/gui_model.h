// A reference for the shape primitives: their walks point by point, each point a dot of
// pixels through Gui_SetPixel. Slow but plain, to check the library's fast paths against.
#pragma once

#include <cstdint>

namespace gui_model {

// The dot's pixels are (x0 + i) mod 2^16 for i < side, per axis. A dot too big to walk pixel
// by pixel is drawn by testing every pixel of the view for membership instead; the result is
// the same, and the cost stays within the view's area.
void Point(uint16_t x, uint16_t y, uint16_t color, uint32_t size, int32_t style);
void Line(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color, uint32_t width,
          int32_t style);
void Rectangle(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color, int32_t filled,
               uint32_t width);
// A filled step visits only the values of s whose point can pass the dot's start test,
// found by solving for s rather than by walking every s from x to y: the walk of a radius
// near 65535 would take billions of steps. A centre coordinate above 200 draws nothing, as on
// the default planes; CircleWithin takes the limit of planes of the caller's own, the longer
// side of their plane.
void Circle(uint16_t xc, uint16_t yc, uint16_t radius, uint16_t color, int32_t filled,
            uint32_t width);
void CircleWithin(uint16_t centre_max, uint16_t xc, uint16_t yc, uint16_t radius, uint16_t color,
                  int32_t filled, uint32_t width);

}  // namespace gui_model
