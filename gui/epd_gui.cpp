// The drawing library: canvas descriptor, pixel model, shapes and text over the two planes.
// Every pixel goes through Gui_SetPixel; the shapes only decide which pixels those are.
#include "epd_gui.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t BWimage[kPlaneBytes];
uint8_t RWimage[kPlaneBytes];
GuiImage Image;

namespace {

constexpr uint16_t kBitsPerByte = 8;
constexpr uint8_t kLeftmostBit = 0x80;

constexpr uint16_t kRotate0 = 0;
constexpr uint16_t kRotate90 = 90;
constexpr uint16_t kRotate180 = 180;
constexpr uint16_t kRotate270 = 270;

constexpr bool IsRotation(uint16_t rotate) {
    return rotate == kRotate0 || rotate == kRotate90 || rotate == kRotate180 ||
           rotate == kRotate270;
}

constexpr uint16_t RowBytes(uint16_t width) {
    return static_cast<uint16_t>(width / kBitsPerByte + (width % kBitsPerByte != 0 ? 1 : 0));
}

static_assert(RowBytes(200) * 200 == kPlaneBytes, "a plane holds the 200 x 200 panel exactly");

// The circle's centre test uses the panel's size, whatever the view.
constexpr uint16_t kCircleCentreMax = 200;

constexpr uint32_t kDecimalBase = 10;

// ---- Spans and boxes ------------------------------------------------------------------------
// Shapes are unions of dots, and dots are boxes of pixels. A box is kept in exact integers
// and only reduced modulo 2^16 when it is drawn, so that no size overflows a counter and only
// the pixels that can land on the view are ever visited.

constexpr int64_t kWrap = 65536;  // coordinates are taken modulo 2^16

int64_t Reduce(int64_t v) {
    const int64_t r = v % kWrap;
    return r < 0 ? r + kWrap : r;
}

// The coordinates lo to hi of one axis, before reduction; empty when hi < lo.
struct Span {
    int64_t lo;
    int64_t hi;
};

int64_t Length(Span s) {
    return s.hi - s.lo + 1;
}

// A box of pixels: every column of cols in every row of rows.
struct Box {
    Span cols;
    Span rows;
};

// The coordinates a to b covered by dots of the given size centred on each of them.
Span CentredDots(int64_t a, int64_t b, uint32_t size) {
    return {a - size, b + size - 2};
}

Box DotBox(uint16_t x, uint16_t y, uint32_t size, int32_t style) {
    if (style == DOT_CENTERED) {
        return {CentredDots(x, x, size), CentredDots(y, y, size)};
    }
    return {{x - 1, int64_t{x} + size - 2}, {y - 1, int64_t{y} + size - 2}};
}

// A dot is drawn only if its own coordinates pass this test, however far it would reach.
bool DotStarts(uint16_t x, uint16_t y) {
    return x <= Image.view_width && y <= Image.view_height;
}

// Half-open ranges of reduced coordinates below a limit: what a span leaves on the view.
struct Ranges {
    std::array<std::pair<uint16_t, uint32_t>, 2> range{};
    int count = 0;
};

Ranges OnView(Span s, uint16_t limit) {
    Ranges on;
    const int64_t length = Length(s);
    if (length <= 0 || limit == 0) {
        return on;
    }
    if (length >= kWrap) {
        on.range[on.count++] = {0, limit};
        return on;
    }
    const int64_t begin = Reduce(s.lo);
    const int64_t end = begin + length;  // past the wrap when the span crosses 2^16
    if (begin < limit) {
        on.range[on.count++] = {static_cast<uint16_t>(begin),
                                static_cast<uint32_t>(std::min<int64_t>(end, limit))};
    }
    if (end > kWrap) {
        on.range[on.count++] = {0, static_cast<uint32_t>(std::min<int64_t>(end - kWrap, limit))};
    }
    return on;
}

void FillBox(const Box& box, uint16_t color) {
    const Ranges cols = OnView(box.cols, Image.view_width);
    if (cols.count == 0) {
        return;
    }
    const Ranges rows = OnView(box.rows, Image.view_height);
    for (int r = 0; r < rows.count; ++r) {
        for (uint32_t y = rows.range[r].first; y < rows.range[r].second; ++y) {
            for (int c = 0; c < cols.count; ++c) {
                for (uint32_t x = cols.range[c].first; x < cols.range[c].second; ++x) {
                    Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
                }
            }
        }
    }
}

// The reduced coordinates of q that p does not cover. Along a trail a box keeps its size or
// shrinks, and then this is a single span (empty if there is nothing new); a longer q is
// returned whole.
Span Uncovered(Span q, Span p) {
    if (Length(q) > Length(p)) {
        return q;
    }
    // All that p leaves of one turn round (nothing if p covers a whole turn), and q moved by
    // whole turns to start within p's turn, so that it cannot reach p's next gap.
    const Span gap{p.hi + 1, p.lo + kWrap - 1};
    const int64_t lo = p.lo + Reduce(q.lo - p.lo);
    return {std::max(lo, gap.lo), std::min(lo + Length(q) - 1, gap.hi)};
}

// A dot no larger than this on each side is drawn whole rather than by its new edges.
constexpr int64_t kSmallDotSide = 3;

// Draws a sequence of boxes in one colour, each only where it adds to the box drawn before.
// Along a line or a circle the dots move by a pixel or so at each step, so a step costs the
// new edge instead of the whole dot, and the union drawn is the same.
struct Trail {
    uint16_t color;
    bool started = false;
    Box last{};
};

void TrailAdd(Trail& trail, const Box& box) {
    const bool small = Length(box.cols) <= kSmallDotSide && Length(box.rows) <= kSmallDotSide;
    if (!trail.started || small) {
        FillBox(box, trail.color);
    } else {
        // What is new lies in the new columns or in the new rows.
        FillBox({Uncovered(box.cols, trail.last.cols), box.rows}, trail.color);
        FillBox({box.cols, Uncovered(box.rows, trail.last.rows)}, trail.color);
    }
    trail.last = box;
    trail.started = true;
}

// A centred dot of size 1 is the single pixel up and left of it; larger dots go by the trail.
void TrailDot(Trail& trail, uint16_t x, uint16_t y, uint32_t size) {
    if (size == 1) {
        Gui_SetPixel(static_cast<uint16_t>(x - 1), static_cast<uint16_t>(y - 1), trail.color);
    } else {
        TrailAdd(trail, DotBox(x, y, size, DOT_CENTERED));
    }
}

// ---- Circle runs ------------------------------------------------------------------------------
// A circle step draws eight runs of points: each run lies on one column (or row) and covers a
// range of rows (or columns). Outlined, a run is a single point.

enum class RunAxis { kColumn, kRow };

// With centres up to 200 and radii up to 65535, a run's range lies within -65535 to 65735: it
// can meet the view in three turns of the wrap. Each turn keeps its own trail, which then moves
// steadily.
constexpr int kRunTurns = 3;
using RunTrails = std::array<Trail, kRunTurns>;

void DrawRun(RunTrails& trails, RunAxis axis, int32_t fixed, int32_t lo, int32_t hi,
             uint32_t width) {
    const bool column = axis == RunAxis::kColumn;
    const uint16_t fixed_limit = column ? Image.view_width : Image.view_height;
    const uint16_t run_limit = column ? Image.view_height : Image.view_width;
    const int64_t fixed_on_view = Reduce(fixed);
    if (fixed_on_view > fixed_limit) {
        return;
    }
    if (lo == hi) {
        // A single point, as every point of an outline: one dot if it passes the start test.
        const int64_t point = Reduce(lo);
        if (point <= run_limit) {
            const auto f = static_cast<uint16_t>(fixed_on_view);
            const auto p = static_cast<uint16_t>(point);
            TrailDot(trails[0], column ? f : p, column ? p : f, width);
        }
        return;
    }
    const Span across = CentredDots(fixed, fixed, width);
    for (int turn = 0; turn < kRunTurns; ++turn) {
        // The points whose reduced coordinate passes the dot's start test in this turn.
        const int64_t base = (turn - 1) * kWrap;
        const int64_t first = std::max<int64_t>(lo, base);
        const int64_t last = std::min<int64_t>(hi, base + run_limit);
        if (first > last) {
            continue;
        }
        const Span along = CentredDots(first, last, width);
        TrailAdd(trails[turn], column ? Box{across, along} : Box{along, across});
    }
}

}  // namespace

// ---- Canvas -----------------------------------------------------------------------------------

void Image_Init(uint8_t* image, uint16_t width, uint16_t height, uint16_t rotate, uint16_t color) {
    if (std::size_t{RowBytes(width)} * height > kPlaneBytes) {
        width = 0;
        height = 0;
    }
    Image.buffer = image;
    Image.plane_width = width;
    Image.plane_height = height;
    Image.init_color = color;
    Image.row_bytes = RowBytes(width);
    Image.row_count = height;
    Image.rotation = rotate;
    Image.mirror_mode = MIRROR_NONE;
    const bool upright = rotate == kRotate0 || rotate == kRotate180;
    Image.view_width = upright ? width : height;
    Image.view_height = upright ? height : width;
}

void Gui_SelectImage(uint8_t* image) {
    Image.buffer = image;
}

void Gui_SetRotate(uint16_t rotate) {
    if (IsRotation(rotate)) {
        Image.rotation = rotate;
    }
}

void Gui_SetMirror(uint8_t mirror) {
    if (mirror <= MIRROR_XY) {
        Image.mirror_mode = mirror;
    }
}

void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t color) {
    if (x >= Image.view_width || y >= Image.view_height) {
        return;
    }
    // All in 16 bits: a coordinate that wraps below zero becomes large and fails below.
    const uint16_t last_col = static_cast<uint16_t>(Image.plane_width - 1);
    const uint16_t last_row = static_cast<uint16_t>(Image.plane_height - 1);
    uint16_t col = 0;
    uint16_t row = 0;
    switch (Image.rotation) {
        case kRotate0:
            col = x;
            row = y;
            break;
        case kRotate90:
            col = static_cast<uint16_t>(last_col - y);
            row = x;
            break;
        case kRotate180:
            col = static_cast<uint16_t>(last_col - x);
            row = static_cast<uint16_t>(last_row - y);
            break;
        case kRotate270:
            col = y;
            row = static_cast<uint16_t>(last_row - x);
            break;
        default:
            return;
    }
    switch (Image.mirror_mode) {
        case MIRROR_NONE:
            break;
        case MIRROR_X:
            col = static_cast<uint16_t>(last_col - col);
            break;
        case MIRROR_Y:
            row = static_cast<uint16_t>(last_row - row);
            break;
        case MIRROR_XY:
            col = static_cast<uint16_t>(last_col - col);
            row = static_cast<uint16_t>(last_row - row);
            break;
        default:
            return;
    }
    if (col >= Image.plane_width || row >= Image.plane_height) {
        return;
    }
    // Within the planes: Image_Init keeps row_bytes * row_count <= kPlaneBytes.
    const std::size_t index = col / kBitsPerByte + std::size_t{row} * Image.row_bytes;
    const uint8_t mask = static_cast<uint8_t>(kLeftmostBit >> (col % kBitsPerByte));
    if (color == COLOR_BLACK) {
        BWimage[index] &= static_cast<uint8_t>(~mask);
    } else if (color == COLOR_RED) {
        RWimage[index] &= static_cast<uint8_t>(~mask);
    } else {
        BWimage[index] |= mask;
        RWimage[index] |= mask;
    }
}

void Gui_Clear(uint16_t color) {
    const auto fill = static_cast<uint8_t>(color);  // the low byte, raw
    const std::size_t bytes = std::size_t{Image.row_bytes} * Image.row_count;
    std::memset(RWimage, fill, bytes);
    std::memset(BWimage, fill, bytes);
}

void Gui_ClearWindows(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color) {
    // Pixels right of or below the view would be dropped: do not walk them.
    const uint16_t x_end = std::min(xe, Image.view_width);
    const uint16_t y_end = std::min(ye, Image.view_height);
    for (uint32_t y = ys; y < y_end; ++y) {
        for (uint32_t x = xs; x < x_end; ++x) {
            Gui_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
        }
    }
}

void Gui_DrawBitMap(const uint8_t* image) {
    if (Image.buffer == nullptr || image == nullptr) {
        return;
    }
    std::memmove(Image.buffer, image, std::size_t{Image.row_bytes} * Image.row_count);
}

// ---- Shapes -----------------------------------------------------------------------------------

void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t color, uint32_t size, int32_t style) {
    if (!DotStarts(x, y) || size == 0) {
        return;
    }
    FillBox(DotBox(x, y, size, style), color);
}

void Gui_Draw_Line(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color,
                   uint32_t width, int32_t style) {
    if (width == 0 || (style != LINE_SOLID && style != LINE_DOTTED)) {
        return;  // the walk would draw nothing
    }
    constexpr uint32_t kDotSpacing = 3;
    const int32_t dx = std::abs(int32_t{xe} - int32_t{xs});
    const int32_t dy = std::abs(int32_t{ye} - int32_t{ys});
    const int sx = xs > xe ? -1 : 1;
    const int sy = ys > ye ? -1 : 1;
    int32_t err = dx - dy;
    uint16_t x = xs;
    uint16_t y = ys;
    Trail trail{color};
    for (uint32_t count = 1;; ++count) {
        // The walk never turns back: once past the view in the way it moves, no later point
        // can pass the start test.
        if ((sx > 0 && x > Image.view_width) || (sy > 0 && y > Image.view_height)) {
            break;
        }
        const bool drawn = style == LINE_SOLID || count % kDotSpacing == 0;
        if (drawn && DotStarts(x, y)) {
            TrailDot(trail, x, y, width);
        }
        if (x == xe && y == ye) {
            break;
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

void Gui_Draw_Rectangle(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color,
                        int32_t filled, uint32_t width) {
    if (xs > Image.view_width || ys > Image.view_height || xe > Image.view_width ||
        ye > Image.view_height) {
        return;
    }
    if (filled == FILL_SOLID) {
        // A solid line from xs to xe in every row from ys to ye - 1: together one block of
        // dots, every one of which passes the start test.
        if (ys >= ye || width == 0) {
            return;
        }
        const Box block{CentredDots(std::min(xs, xe), std::max(xs, xe), width),
                        CentredDots(ys, ye - 1, width)};
        FillBox(block, color);
        return;
    }
    Gui_Draw_Line(xs, ys, xe, ys, color, width, LINE_SOLID);
    Gui_Draw_Line(xs, ys, xs, ye, color, width, LINE_SOLID);
    Gui_Draw_Line(xe, ys, xe, ye, color, width, LINE_SOLID);
    Gui_Draw_Line(xs, ye, xe, ye, color, width, LINE_SOLID);
}

void Gui_Draw_Circle(uint16_t xc, uint16_t yc, uint16_t radius, uint16_t color, int32_t filled,
                     uint32_t width) {
    if (xc > kCircleCentreMax || yc > kCircleCentreMax) {
        std::printf("ERR:circle center point out of screen area!\r\n");
        return;
    }
    if (width == 0 || (filled != FILL_OUTLINE && filled != FILL_SOLID)) {
        return;  // the walk would draw nothing
    }
    std::array<RunTrails, 8> trails{};
    for (RunTrails& run : trails) {
        for (Trail& trail : run) {
            trail.color = color;
        }
    }
    // The walk over one octant; a filled step draws the runs from x to y, an outlined one the
    // points at y. Wide counters: with radius 65535 the run from 0 to y has 65536 points.
    int32_t x = 0;
    int32_t y = radius;
    int32_t e = 1 - int32_t{radius};
    while (y > x) {
        const int32_t from = filled == FILL_SOLID ? x : y;
        DrawRun(trails[0], RunAxis::kColumn, xc + x, yc + from, yc + y, width);
        DrawRun(trails[1], RunAxis::kRow, yc + x, xc + from, xc + y, width);
        DrawRun(trails[2], RunAxis::kColumn, xc - x, yc + from, yc + y, width);
        DrawRun(trails[3], RunAxis::kRow, yc + x, xc - y, xc - from, width);
        DrawRun(trails[4], RunAxis::kColumn, xc - x, yc - y, yc - from, width);
        DrawRun(trails[5], RunAxis::kRow, yc - x, xc - y, xc - from, width);
        DrawRun(trails[6], RunAxis::kColumn, xc + x, yc - y, yc - from, width);
        DrawRun(trails[7], RunAxis::kRow, yc - x, xc + from, xc + y, width);
        if (e < 0) {
            e += 2 * x + 3;
        } else {
            e += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
}

// ---- Text -------------------------------------------------------------------------------------

void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t ch, const BitmapFont* font, uint16_t bg,
                   uint16_t fg) {
    if (font == nullptr || font->glyphs == nullptr) {
        return;
    }
    if (x > Image.view_width || y > Image.view_height) {
        return;
    }
    const bool has_glyph = ch >= kFontFirstChar && ch <= kFontLastChar;
    if (!has_glyph && bg == BG_TRANSPARENT) {
        return;  // a blank cell without background
    }
    const std::size_t row_bytes = FontRowBytes(font->glyph_width);
    const uint8_t* row =
        has_glyph ? font->glyphs + (ch - kFontFirstChar) *
                                       FontGlyphBytes(font->glyph_width, font->glyph_height)
                  : nullptr;
    for (uint32_t r = 0; r < font->glyph_height; ++r) {
        const auto py = static_cast<uint16_t>(y + r);
        for (uint32_t c = 0; c < font->glyph_width; ++c) {
            const auto px = static_cast<uint16_t>(x + c);
            const bool ink =
                row != nullptr && (row[c / kBitsPerByte] & (kLeftmostBit >> (c % kBitsPerByte)));
            if (ink) {
                Gui_SetPixel(px, py, fg);
            } else if (bg != BG_TRANSPARENT) {
                Gui_SetPixel(px, py, bg);
            }
        }
        if (row != nullptr) {
            row += row_bytes;
        }
    }
}

void Gui_Draw_Str(uint16_t x, uint16_t y, const char* text, const BitmapFont* font, uint16_t bg,
                  uint16_t fg) {
    if (text == nullptr || font == nullptr) {
        return;
    }
    const uint16_t w = font->glyph_width;
    const uint16_t h = font->glyph_height;
    uint16_t cx = x;
    uint16_t cy = y;
    for (const char* p = text; *p != '\0'; ++p) {
        // Both tests compare the full sums, not their 16-bit remainders.
        if (uint32_t{cx} + w > Image.view_width) {
            cx = x;
            cy = static_cast<uint16_t>(cy + h);
        }
        if (uint32_t{cy} + h > Image.view_height) {
            cy = y;
            cx = static_cast<uint16_t>(cx + w);
        }
        Gui_Draw_Char(cx, cy, static_cast<uint8_t>(*p), font, bg, fg);
        cx = static_cast<uint16_t>(cx + w);
    }
}

void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const BitmapFont* font, uint16_t bg,
                  uint16_t fg) {
    if (x > Image.view_width || y > Image.view_height) {
        return;
    }
    constexpr std::size_t kMaxDigits = 10;  // of a 32-bit value
    // The magnitude in unsigned arithmetic, so that INT32_MIN has one too.
    uint32_t magnitude =
        number < 0 ? 0u - static_cast<uint32_t>(number) : static_cast<uint32_t>(number);
    std::array<char, kMaxDigits> digits{};  // least significant first
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % kDecimalBase);
        magnitude /= kDecimalBase;
    } while (magnitude != 0);
    std::array<char, kMaxDigits + 2> text{};  // sign, digits, terminator
    std::size_t length = 0;
    if (number < 0) {
        text[length++] = '-';
    }
    while (count > 0) {
        text[length++] = digits[--count];
    }
    Gui_Draw_Str(x, y, text.data(), font, bg, fg);
}

void Gui_draw_time(uint16_t x, uint16_t y, const ClockTime* time, const BitmapFont* font,
                   uint16_t bg, uint16_t fg) {
    if (time == nullptr || font == nullptr) {
        return;
    }
    constexpr std::array<char, kDecimalBase> kDigits{'0', '1', '2', '3', '4',
                                                     '5', '6', '7', '8', '9'};
    constexpr uint8_t kColon = ':';
    // A field above 99 shows its last two digits.
    const auto tens = [&](uint8_t v) {
        return static_cast<uint8_t>(kDigits[v / kDecimalBase % kDecimalBase]);
    };
    const auto units = [&](uint8_t v) { return static_cast<uint8_t>(kDigits[v % kDecimalBase]); };
    const uint16_t w = font->glyph_width;
    // Cells of w; the colons overlap their neighbours. All sums in 16 bits.
    const auto at = [&](int offset) { return static_cast<uint16_t>(x + offset); };
    Gui_Draw_Char(at(0), y, tens(time->hour), font, bg, fg);
    Gui_Draw_Char(at(w), y, units(time->hour), font, bg, fg);
    Gui_Draw_Char(at(w + w / 4 + w / 2), y, kColon, font, bg, fg);
    Gui_Draw_Char(at(2 * w + w / 2), y, tens(time->minute), font, bg, fg);
    Gui_Draw_Char(at(3 * w + w / 2), y, units(time->minute), font, bg, fg);
    Gui_Draw_Char(at(4 * w + w / 2 - w / 4), y, kColon, font, bg, fg);
    Gui_Draw_Char(at(5 * w), y, tens(time->second), font, bg, fg);
    Gui_Draw_Char(at(6 * w), y, units(time->second), font, bg, fg);
}
