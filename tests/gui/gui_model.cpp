// The reference walks of the shape primitives, kept as close to their plain description as
// a test can afford.
#include "gui_model.h"

#include <array>
#include <cstdlib>

#include "epd_gui.h"

namespace gui_model {
namespace {

constexpr int64_t kWrap = 65536;
constexpr int64_t kWalkedSide = 64;  // squares up to this side are walked pixel by pixel

int64_t Reduce(int64_t v) {
    const int64_t r = v % kWrap;
    return r < 0 ? r + kWrap : r;
}

// The pixels ((x0 + i) mod 2^16, (y0 + j) mod 2^16) for i, j < side.
void Square(int64_t x0, int64_t y0, int64_t side, uint16_t color) {
    if (side <= kWalkedSide) {
        for (int64_t i = 0; i < side; ++i) {
            for (int64_t j = 0; j < side; ++j) {
                Gui_SetPixel(static_cast<uint16_t>(Reduce(x0 + i)),
                             static_cast<uint16_t>(Reduce(y0 + j)), color);
            }
        }
        return;
    }
    for (int64_t u = 0; u < Image.view_width; ++u) {
        for (int64_t v = 0; v < Image.view_height; ++v) {
            if (Reduce(u - x0) < side && Reduce(v - y0) < side) {
                Gui_SetPixel(static_cast<uint16_t>(u), static_cast<uint16_t>(v), color);
            }
        }
    }
}

// The eight mirrored points of a circle step, as coefficients of x and s.
struct Octant {
    int px_x, px_s, py_x, py_s;
};
constexpr std::array<Octant, 8> kOctants{{
    {1, 0, 0, 1},    // (xc + x, yc + s)
    {0, 1, 1, 0},    // (xc + s, yc + x)
    {-1, 0, 0, 1},   // (xc - x, yc + s)
    {0, -1, 1, 0},   // (xc - s, yc + x)
    {-1, 0, 0, -1},  // (xc - x, yc - s)
    {0, -1, -1, 0},  // (xc - s, yc - x)
    {1, 0, 0, -1},   // (xc + x, yc - s)
    {0, 1, -1, 0},   // (xc + s, yc - x)
}};

void OctantPoint(const Octant& o, int64_t xc, int64_t yc, int64_t x, int64_t s, uint16_t color,
                 uint32_t width) {
    Point(static_cast<uint16_t>(Reduce(xc + o.px_x * x + o.px_s * s)),
          static_cast<uint16_t>(Reduce(yc + o.py_x * x + o.py_s * s)), color, width, DOT_CENTERED);
}

}  // namespace

void Point(uint16_t x, uint16_t y, uint16_t color, uint32_t size, int32_t style) {
    if (x > Image.view_width || y > Image.view_height || size == 0) {
        return;
    }
    if (style == DOT_CENTERED) {
        Square(int64_t{x} - size, int64_t{y} - size, 2 * int64_t{size} - 1, color);
    } else {
        Square(int64_t{x} - 1, int64_t{y} - 1, size, color);
    }
}

void Line(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color, uint32_t width,
          int32_t style) {
    uint16_t x = xs;
    uint16_t y = ys;
    const int32_t dx = std::abs(xe - xs);
    const int32_t dy = std::abs(ye - ys);
    int32_t err = dx - dy;
    const int sx = xs > xe ? -1 : 1;
    const int sy = ys > ye ? -1 : 1;
    int32_t count = 0;
    for (;;) {
        ++count;
        if (style == LINE_DOTTED) {
            if (count % 3 == 0) {
                Point(x, y, color, width, DOT_CENTERED);
            }
        } else if (style == LINE_SOLID) {
            Point(x, y, color, width, DOT_CENTERED);
        }
        if (x == xe && y == ye) {
            return;
        }
        const int32_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x = static_cast<uint16_t>(x + sx);
        }
        if (e2 <= dx) {
            err += dx;
            y = static_cast<uint16_t>(y + sy);
        }
    }
}

void Rectangle(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color, int32_t filled,
               uint32_t width) {
    if (xs > Image.view_width || ys > Image.view_height || xe > Image.view_width ||
        ye > Image.view_height) {
        return;
    }
    if (filled == FILL_SOLID) {
        for (uint16_t y = ys; y < ye; ++y) {
            Line(xs, y, xe, y, color, width, LINE_SOLID);
        }
        return;
    }
    Line(xs, ys, xe, ys, color, width, LINE_SOLID);
    Line(xs, ys, xs, ye, color, width, LINE_SOLID);
    Line(xe, ys, xe, ye, color, width, LINE_SOLID);
    Line(xs, ye, xe, ye, color, width, LINE_SOLID);
}

void Circle(uint16_t xc, uint16_t yc, uint16_t radius, uint16_t color, int32_t filled,
            uint32_t width) {
    constexpr uint16_t kDefaultCentreMax = 200;
    CircleWithin(kDefaultCentreMax, xc, yc, radius, color, filled, width);
}

void CircleWithin(uint16_t centre_max, uint16_t xc, uint16_t yc, uint16_t radius, uint16_t color,
                  int32_t filled, uint32_t width) {
    if (xc > centre_max || yc > centre_max) {
        return;
    }
    int64_t x = 0;
    int64_t y = radius;
    int64_t e = 1 - int64_t{radius};
    while (y > x) {
        for (const Octant& o : kOctants) {
            if (filled == FILL_OUTLINE) {
                OctantPoint(o, xc, yc, x, y, color, width);
            } else if (filled == FILL_SOLID) {
                // The coordinate that varies with s is c0 + sign * s; for each value t that
                // passes the start test there is at most one s from x to y that reaches it.
                const bool s_moves_x = o.px_s != 0;
                const int sign = s_moves_x ? o.px_s : o.py_s;
                const int64_t c0 = s_moves_x ? xc : yc;
                const int64_t limit = s_moves_x ? Image.view_width : Image.view_height;
                for (int64_t t = 0; t <= limit; ++t) {
                    const int64_t s = x + Reduce(sign * (t - c0) - x);
                    if (s <= y) {
                        OctantPoint(o, xc, yc, x, s, color, width);
                    }
                }
            }
        }
        if (e < 0) {
            e += 2 * x + 3;
        } else {
            e += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
}

}  // namespace gui_model
