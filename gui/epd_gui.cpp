// The drawing library: canvas descriptor, pixel model, shapes and text over the two planes.
// One placement decides where logical pixels land: Gui_SetPixel puts a single pixel through
// it, the span writer whole boxes and runs, and every shape and glyph goes through one of them.
#include "epd_gui.h"

#include "epd_gui_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

uint8_t BWimage[kEpdFrameBytes];
uint8_t RWimage[kEpdFrameBytes];
GuiImage Image;

namespace {

constexpr uint16_t kBitsPerByte = 8;
constexpr uint8_t kLeftmostBit = 0x80;
constexpr uint8_t kAllBits = 0xFF;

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

static_assert(RowBytes(kEpdWidth) * kEpdHeight == kEpdFrameBytes,
              "a plane holds the 200 x 200 panel exactly");

// On the default planes the circle's centre test uses the default panel's size, whatever the
// view.
constexpr uint16_t kCircleCentreMax = kEpdWidth;
static_assert(kEpdWidth == kEpdHeight, "one centre limit serves both axes");

// The planes the canvas draws in: BWimage and RWimage, or the caller's own.
struct DrawnPlanes {
    uint8_t* bw;
    uint8_t* red;
    std::size_t bytes;
    bool own;
};
DrawnPlanes Planes{BWimage, RWimage, kEpdFrameBytes, false};

constexpr uint32_t kDecimalBase = 10;

// ---- Placement --------------------------------------------------------------------------------
// Rotation and mirror make each stored axis follow one logical axis, either as it is or
// reversed from the plane's far edge. In 16 bits a reversed coordinate beyond the plane wraps
// to a large one that fails the stored range test, and a mirror's reversal undoes the
// rotation's; so a logical pixel inside the view lands exactly when the coordinate that feeds
// each stored axis is below that axis's size. What lands is the box [0, width) x [0, height).

// How one stored axis follows its logical coordinate v: stored = (v ^ flip) + offset in 16
// bits, which is v itself (flip 0, offset 0) or size - 1 - v (flip 0xFFFF, offset size).
struct AxisMap {
    static constexpr uint16_t kReverse = 0xFFFF;  // v ^ kReverse is 65535 - v
    uint16_t flip = 0;
    uint16_t offset = 0;
    bool reversed() const { return flip != 0; }
    uint16_t operator()(uint16_t v) const { return static_cast<uint16_t>((v ^ flip) + offset); }
};

struct Placement {
    bool swapped = false;  // stored columns follow logical y (the quarter turns)
    AxisMap col;           // the stored column from logical x, or y when swapped
    AxisMap row;           // the stored row from logical y, or x when swapped
    uint16_t width = 0;    // logical x that lands: 0 to width - 1
    uint16_t height = 0;   // logical y that lands: 0 to height - 1
};

// A quarter turn swaps the axes; each turn reverses some of them.
struct Turn {
    uint16_t rotation;
    bool swapped;
    bool cols_reversed;
    bool rows_reversed;
};
constexpr std::array<Turn, 4> kTurns{{{kRotate0, false, false, false},
                                      {kRotate90, true, true, false},     // (W - 1 - y, x)
                                      {kRotate180, false, true, true},    // (W - 1 - x, H - 1 - y)
                                      {kRotate270, true, false, true}}};  // (y, H - 1 - x)

// The mirror codes are bit flags: MIRROR_X reverses the stored columns, MIRROR_Y the rows.
static_assert(MIRROR_XY == (MIRROR_X | MIRROR_Y), "mirror codes combine as flags");

inline AxisMap Axis(bool reversed, uint16_t size) {
    AxisMap a;
    if (reversed) {
        a.flip = AxisMap::kReverse;
        a.offset = size;
    }
    return a;
}

// Any rotation or mirror code that the pixel model does not know leaves nothing to land.
Placement PlacementOf(const GuiImage& image) {
    Placement p;
    const Turn* turn = nullptr;
    for (const Turn& t : kTurns) {
        if (t.rotation == image.rotation) {
            turn = &t;
        }
    }
    if (turn == nullptr || image.mirror_mode > MIRROR_XY) {
        return p;
    }
    p.swapped = turn->swapped;
    p.col = Axis(turn->cols_reversed != ((image.mirror_mode & MIRROR_X) != 0), image.plane_width);
    p.row = Axis(turn->rows_reversed != ((image.mirror_mode & MIRROR_Y) != 0), image.plane_height);
    p.width = std::min(image.view_width, p.swapped ? image.plane_height : image.plane_width);
    p.height = std::min(image.view_height, p.swapped ? image.plane_width : image.plane_height);
    return p;
}

// The placement of the descriptor as last seen, so that a pixel does not re-derive it. Image
// is public and may be changed by hand, so every use compares the fields that the placement
// depends on (view_width to mirror_mode, and init_color and row_bytes among them, whose
// change only costs a refresh) as one block of bytes: two loads and a branch.
constexpr std::size_t kGeometryAt = offsetof(GuiImage, view_width);
constexpr std::size_t kGeometryBytes = 16;
static_assert(offsetof(GuiImage, mirror_mode) + sizeof(Image.mirror_mode) <=
                  kGeometryAt + kGeometryBytes,
              "the compared block holds every field of the geometry");

struct PlacementCache {
    std::array<unsigned char, kGeometryBytes> seen{};  // all zero, as Image at program start
    Placement place{};
};
PlacementCache LastPlacement;

const unsigned char* Geometry() {
    return reinterpret_cast<const unsigned char*>(&Image) + kGeometryAt;
}

bool PlacementIsCurrent() {
    return std::memcmp(LastPlacement.seen.data(), Geometry(), kGeometryBytes) == 0;
}

void RefreshPlacement() {
    std::memcpy(LastPlacement.seen.data(), Geometry(), kGeometryBytes);
    LastPlacement.place = PlacementOf(Image);
}

const Placement& CurrentPlacement() {
    if (!PlacementIsCurrent()) {
        RefreshPlacement();
    }
    return LastPlacement.place;
}

// The stored coordinates lo to hi of an axis fed by the logical coordinates a to b, all of
// which land.
struct StoredRange {
    uint16_t lo;
    uint16_t hi;
};

inline StoredRange Stored(const AxisMap& axis, uint16_t a, uint16_t b) {
    return axis.reversed() ? StoredRange{axis(b), axis(a)} : StoredRange{a, b};
}

// ---- Writing the planes -----------------------------------------------------------------------
// Black clears the pixels' bits in the black/white plane, red in the red plane, white sets them
// in both; the other bits of a byte keep their values. One type per ink, so that a loop over a
// run has nothing left to decide per pixel; each holds the planes it writes, so that a loop
// keeps them in registers. Image_Init keeps every stored row within the planes, and only the
// stored columns below plane_width are written: a row's spare bits never take ink.

struct BlackInk {
    uint8_t* bw;
    void Put(std::size_t index, uint8_t mask) const { bw[index] &= static_cast<uint8_t>(~mask); }
    void Fill(std::size_t index, std::size_t count) const { std::memset(bw + index, 0x00, count); }
};

struct RedInk {
    uint8_t* red;
    void Put(std::size_t index, uint8_t mask) const { red[index] &= static_cast<uint8_t>(~mask); }
    void Fill(std::size_t index, std::size_t count) const { std::memset(red + index, 0x00, count); }
};

struct WhiteInk {
    uint8_t* bw;
    uint8_t* red;
    void Put(std::size_t index, uint8_t mask) const {
        bw[index] |= mask;
        red[index] |= mask;
    }
    void Fill(std::size_t index, std::size_t count) const {
        std::memset(bw + index, kAllBits, count);
        std::memset(red + index, kAllBits, count);
    }
};

enum class Ink : uint8_t { kBlack, kRed, kWhite };

// Colour codes are compared in all 16 bits.
inline Ink InkOf(uint16_t color) {
    if (color == COLOR_BLACK) {
        return Ink::kBlack;
    }
    return color == COLOR_RED ? Ink::kRed : Ink::kWhite;
}

template <typename Body>
inline void WithInk(Ink ink, Body&& body) {
    switch (ink) {
        case Ink::kBlack:
            body(BlackInk{Planes.bw});
            return;
        case Ink::kRed:
            body(RedInk{Planes.red});
            return;
        case Ink::kWhite:
            body(WhiteInk{Planes.bw, Planes.red});
            return;
    }
}

// Where and in what ink a drawing call writes, decided once per call.
struct Pen {
    Placement place;
    Ink ink;
};

inline Pen PenFor(uint16_t color) {
    return {CurrentPlacement(), InkOf(color)};
}

// Stored columns c0 to c1 of the stored rows r0 to r1, both ends included: whole bytes where a
// row spans them, one bit per row where the box is a single column.
template <typename I>
void FillStoredBox(I ink, uint16_t c0, uint16_t c1, uint16_t r0, uint16_t r1) {
    const std::size_t stride = Image.row_bytes;
    const std::size_t first = c0 / kBitsPerByte;
    const std::size_t last = c1 / kBitsPerByte;
    const auto head = static_cast<uint8_t>(kAllBits >> (c0 % kBitsPerByte));
    const auto tail = static_cast<uint8_t>(kAllBits << (kBitsPerByte - 1 - c1 % kBitsPerByte));
    const std::size_t begin = std::size_t{r0} * stride;
    const std::size_t end = std::size_t{r1} * stride;
    if (first == last) {
        const auto mask = static_cast<uint8_t>(head & tail);
        for (std::size_t row = begin; row <= end; row += stride) {
            ink.Put(row + first, mask);
        }
        return;
    }
    for (std::size_t row = begin; row <= end; row += stride) {
        ink.Put(row + first, head);
        ink.Fill(row + first + 1, last - first - 1);
        ink.Put(row + last, tail);
    }
}

// The span writer: the logical box x0 to x1 by y0 to y1, both ends included, all of which
// lands. Rotation and mirror turn it into one stored box. A caller with many boxes in one ink
// decides the ink once and calls the first form.
template <typename I>
void FillView(I ink, const Placement& p, uint16_t x0, uint16_t x1, uint16_t y0, uint16_t y1) {
    const StoredRange cols = p.swapped ? Stored(p.col, y0, y1) : Stored(p.col, x0, x1);
    const StoredRange rows = p.swapped ? Stored(p.row, x0, x1) : Stored(p.row, y0, y1);
    FillStoredBox(ink, cols.lo, cols.hi, rows.lo, rows.hi);
}

void FillView(const Pen& pen, uint16_t x0, uint16_t x1, uint16_t y0, uint16_t y1) {
    WithInk(pen.ink, [&](auto ink) { FillView(ink, pen.place, x0, x1, y0, y1); });
}

// The pixel door: one logical pixel, dropped unless it lands.
inline void Plot(const Placement& p, Ink ink, uint16_t x, uint16_t y) {
    if (x >= p.width || y >= p.height) {
        return;
    }
    const uint16_t col = p.col(p.swapped ? y : x);
    const uint16_t row = p.row(p.swapped ? x : y);
    const std::size_t index = col / kBitsPerByte + std::size_t{row} * Image.row_bytes;
    const auto mask = static_cast<uint8_t>(kLeftmostBit >> (col % kBitsPerByte));
    WithInk(ink, [&](auto i) { i.Put(index, mask); });
}

void Plot(const Pen& pen, uint16_t x, uint16_t y) {
    Plot(pen.place, pen.ink, x, y);
}

// Gui_SetPixel's way round a changed descriptor, out of line so that the common case needs
// no registers saved.
__attribute__((noinline)) void RefreshAndSetPixel(uint16_t x, uint16_t y, uint16_t color) {
    RefreshPlacement();
    Gui_SetPixel(x, y, color);
}

// ---- Spans and boxes ------------------------------------------------------------------------
// Shapes are unions of dots, and dots are boxes of pixels. A box is kept in exact integers
// and only reduced modulo 2^16 when it is drawn, so that no size overflows a counter and only
// the pixels that can land are ever visited.

constexpr int64_t kWrap = 65536;  // coordinates are taken modulo 2^16

// v modulo 2^16, also for negative v: the low bits of its two's complement.
int64_t Reduce(int64_t v) {
    return v & (kWrap - 1);
}

// The coordinates lo to hi of one axis, before reduction; empty when hi < lo.
struct Span {
    int64_t lo;
    int64_t hi;
};

int64_t Length(Span s) {
    return s.hi - s.lo + 1;
}

Span Intersect(Span a, Span b) {
    return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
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

// Half-open ranges of reduced coordinates below a limit: what a span leaves that lands.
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

void FillBox(const Pen& pen, const Box& box) {
    const Ranges cols = OnView(box.cols, pen.place.width);
    if (cols.count == 0) {
        return;
    }
    const Ranges rows = OnView(box.rows, pen.place.height);
    for (int r = 0; r < rows.count; ++r) {
        for (int c = 0; c < cols.count; ++c) {
            FillView(pen, cols.range[c].first, static_cast<uint16_t>(cols.range[c].second - 1),
                     rows.range[r].first, static_cast<uint16_t>(rows.range[r].second - 1));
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
    const Pen* pen = nullptr;
    bool started = false;
    Box last{};
};

void TrailAdd(Trail& trail, const Box& box) {
    const bool small = Length(box.cols) <= kSmallDotSide && Length(box.rows) <= kSmallDotSide;
    if (!trail.started || small) {
        FillBox(*trail.pen, box);
    } else {
        // What is new lies in the new columns or in the new rows.
        FillBox(*trail.pen, {Uncovered(box.cols, trail.last.cols), box.rows});
        FillBox(*trail.pen, {box.cols, Uncovered(box.rows, trail.last.rows)});
    }
    trail.last = box;
    trail.started = true;
}

// A centred dot of size 1 is the single pixel up and left of it; larger dots go by the trail.
void TrailDot(Trail& trail, uint16_t x, uint16_t y, uint32_t size) {
    if (size == 1) {
        Plot(*trail.pen, static_cast<uint16_t>(x - 1), static_cast<uint16_t>(y - 1));
    } else {
        TrailAdd(trail, DotBox(x, y, size, DOT_CENTERED));
    }
}

// ---- Line walk --------------------------------------------------------------------------------
// The error-term walk in closed form: after n steps the longer axis has moved n and the shorter
// one floor((2 d n + D) / (2 D)), D and d the two extents. Both coordinates move one way, so
// the steps whose points pass the start test form one interval, found without walking to it.

struct LineWalk {
    int64_t dx, dy;  // extents
    int sx, sy;      // directions
    int64_t major;   // the longer extent: the walk has major + 1 points
    int64_t minor;   // the shorter one
};

int64_t MinorMoved(const LineWalk& w, int64_t n) {
    return w.major == 0 ? 0 : (2 * w.minor * n + w.major) / (2 * w.major);
}

// The first step after which the shorter axis has moved at least m; past the walk if never.
int64_t FirstMinorStep(const LineWalk& w, int64_t m) {
    if (m <= 0) {
        return 0;
    }
    if (w.minor == 0) {
        return w.major + 1;
    }
    const int64_t need = 2 * w.major * m - w.major;  // 2 d n + D >= 2 D m
    return (need + 2 * w.minor - 1) / (2 * w.minor);
}

// How far an axis has moved after n steps, and the first step after which it has moved m.
int64_t Moved(const LineWalk& w, bool x_axis, int64_t n) {
    return (x_axis ? w.dx >= w.dy : w.dy > w.dx) ? n : MinorMoved(w, n);
}

int64_t FirstStepMoving(const LineWalk& w, bool x_axis, int64_t m) {
    return (x_axis ? w.dx >= w.dy : w.dy > w.dx) ? std::max<int64_t>(m, 0) : FirstMinorStep(w, m);
}

// The steps at which start + sign * moved stays at or below limit.
Span StepsWithin(const LineWalk& w, bool x_axis, int64_t start, int sign, int64_t limit) {
    if (sign > 0) {
        return {0, FirstStepMoving(w, x_axis, limit - start + 1) - 1};
    }
    return {FirstStepMoving(w, x_axis, start - limit), w.major};
}

// ---- Circle walk ------------------------------------------------------------------------------
// The midpoint walk in closed form: at step x its y is the least y >= 0 with
// y (y + 1) >= r^2 - x^2, its error term is x^2 + 2x + 1 + y^2 - y - r^2, and it stops at the
// first x with 2 x^2 + x >= r^2 (where y <= x). So each octant can walk just the steps whose
// points can land, starting mid-way with the state the full walk would have there.

int64_t FloorSqrt(int64_t n) {
    auto s = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (s * s > n) {
        --s;
    }
    while ((s + 1) * (s + 1) <= n) {
        ++s;
    }
    return s;
}

int64_t CeilSqrt(int64_t n) {
    const int64_t s = FloorSqrt(n);
    return s * s == n ? s : s + 1;
}

int64_t WalkY(int64_t r, int64_t x) {
    const int64_t t = r * r - x * x;
    if (t <= 0) {
        return 0;
    }
    const int64_t s = FloorSqrt(t);
    return s * (s + 1) >= t ? s : s + 1;
}

int64_t WalkError(int64_t r, int64_t x, int64_t y) {
    return x * x + 2 * x + 1 + y * y - y - r * r;
}

// One step of the walk from step x: the error term and y move on as the midpoint walk moves them.
void WalkStep(int64_t x, int64_t& y, int64_t& e) {
    if (e < 0) {
        e += 2 * x + 3;
    } else {
        e += 2 * (x - y) + 5;
        --y;
    }
}

// The number of steps drawn: the walk runs while y > x.
int64_t WalkSteps(int64_t r) {
    int64_t x = FloorSqrt(r * r / 2);
    while (x > 0 && 2 * (x - 1) * (x - 1) + (x - 1) >= r * r) {
        --x;
    }
    while (2 * x * x + x < r * r) {
        ++x;
    }
    return x;
}

// The first step whose y is at most y_max; y only falls as the walk goes. No step has y < 0.
int64_t FirstStepWithYAtMost(int64_t r, int64_t y_max) {
    if (y_max < 0) {
        return r + 1;
    }
    const int64_t t = r * r - y_max * (y_max + 1);
    return t <= 0 ? 0 : CeilSqrt(t);
}

// With 16-bit centres (200 at most on the default planes) and radii, a coordinate of a circle
// lies within -65535 to 131070: it can meet the view in three turns of the wrap.
constexpr int kRunTurns = 3;

// Spans of a coordinate's offsets, one per turn of the wrap.
struct TurnSpans {
    std::array<Span, kRunTurns> span{};
    int count = 0;
};

// The offsets v from 0 to v_max for which centre + sign * v, reduced, is at most limit.
TurnSpans PassingOffsets(int64_t centre, int sign, int64_t limit, int64_t v_max) {
    TurnSpans out;
    for (int turn = -1; turn <= 1; ++turn) {
        const int64_t base = turn * kWrap;
        const Span v = sign > 0 ? Span{base - centre, base + limit - centre}
                                : Span{centre - base - limit, centre - base};
        const Span kept = Intersect(v, {0, v_max});
        if (kept.lo <= kept.hi) {
            out.span[out.count++] = kept;
        }
    }
    return out;
}

// One of the eight mirrored points of a step: the step's x moves one axis and its y the other,
// each away from the centre in its own direction.
struct Octant {
    bool x_on_columns;  // (xc + sign x, yc + sign y), else (xc + sign y, yc + sign x)
    int col_sign;
    int row_sign;
};

// In the order of the walk's eight points.
constexpr std::array<Octant, 8> kOctants{{{true, 1, 1},
                                          {false, 1, 1},
                                          {true, -1, 1},
                                          {false, -1, 1},
                                          {true, -1, -1},
                                          {false, -1, -1},
                                          {true, 1, -1},
                                          {false, 1, -1}}};

// An octant's two axes: the one the step's x moves, and the one its y (or a filled run) moves.
struct OctantAxes {
    int64_t x_centre, y_centre;
    int x_sign, y_sign;
    int64_t x_limit, y_limit;  // the start tests, the view's sizes
};

OctantAxes AxesOf(const Octant& o, uint16_t xc, uint16_t yc) {
    const int64_t vw = Image.view_width;
    const int64_t vh = Image.view_height;
    if (o.x_on_columns) {
        return {xc, yc, o.col_sign, o.row_sign, vw, vh};
    }
    return {yc, xc, o.row_sign, o.col_sign, vh, vw};
}

// The step's point in canvas coordinates, reduced.
void OctantPoint(const Octant& o, const OctantAxes& a, int64_t x, int64_t y, uint16_t& px,
                 uint16_t& py) {
    const auto along_x = static_cast<uint16_t>(Reduce(a.x_centre + a.x_sign * x));
    const auto along_y = static_cast<uint16_t>(Reduce(a.y_centre + a.y_sign * y));
    px = o.x_on_columns ? along_x : along_y;
    py = o.x_on_columns ? along_y : along_x;
}

// The outline's points of one octant: only the steps at which both coordinates pass the start
// test are walked.
void OutlineOctant(const Octant& o, const Pen& pen, uint16_t xc, uint16_t yc, int64_t r,
                   int64_t steps, uint32_t width) {
    const OctantAxes a = AxesOf(o, xc, yc);
    const TurnSpans x_ok = PassingOffsets(a.x_centre, a.x_sign, a.x_limit, steps - 1);
    const TurnSpans y_ok = PassingOffsets(a.y_centre, a.y_sign, a.y_limit, r);
    Trail trail{&pen};
    for (int i = 0; i < x_ok.count; ++i) {
        for (int j = 0; j < y_ok.count; ++j) {
            const Span y_steps{FirstStepWithYAtMost(r, y_ok.span[j].hi),
                               FirstStepWithYAtMost(r, y_ok.span[j].lo - 1) - 1};
            const Span walk = Intersect(x_ok.span[i], y_steps);
            if (walk.lo > walk.hi) {
                continue;
            }
            int64_t y = WalkY(r, walk.lo);
            int64_t e = WalkError(r, walk.lo, y);
            for (int64_t x = walk.lo;; ++x) {
                uint16_t px = 0;
                uint16_t py = 0;
                OctantPoint(o, a, x, y, px, py);
                TrailDot(trail, px, py, width);
                if (x == walk.hi) {
                    break;
                }
                WalkStep(x, y, e);
            }
        }
    }
}

using RunTrails = std::array<Trail, kRunTurns>;

// A filled step's run: the points at `fixed` on one axis and lo to hi on the other, of which
// only those passing the start test are drawn: one box of dots per turn of the wrap. Each turn
// keeps its own trail, which then moves steadily.
void DrawRun(RunTrails& trails, bool column, int64_t fixed, int64_t lo, int64_t hi,
             uint32_t width) {
    const int64_t run_limit = column ? Image.view_height : Image.view_width;
    const Span across = CentredDots(fixed, fixed, width);
    for (int turn = 0; turn < kRunTurns; ++turn) {
        const int64_t base = (turn - 1) * kWrap;
        const Span points = Intersect({lo, hi}, {base, base + run_limit});
        if (points.lo > points.hi) {
            continue;
        }
        const Span along = CentredDots(points.lo, points.hi, width);
        const Box box = column ? Box{across, along} : Box{along, across};
        if (width == 1) {
            FillBox(*trails[turn].pen, box);  // one pixel wide: no two runs overlap
        } else {
            TrailAdd(trails[turn], box);
        }
    }
}

// The filled runs of one octant: only the steps whose run lies on a row or column that passes
// the start test are walked.
void FillOctant(const Octant& o, const Pen& pen, uint16_t xc, uint16_t yc, int64_t r, int64_t steps,
                uint32_t width) {
    const OctantAxes a = AxesOf(o, xc, yc);
    const TurnSpans x_ok = PassingOffsets(a.x_centre, a.x_sign, a.x_limit, steps - 1);
    RunTrails trails{};
    for (Trail& t : trails) {
        t.pen = &pen;
    }
    for (int i = 0; i < x_ok.count; ++i) {
        const Span walk = x_ok.span[i];
        int64_t y = WalkY(r, walk.lo);
        int64_t e = WalkError(r, walk.lo, y);
        for (int64_t x = walk.lo;; ++x) {
            const int64_t from = a.y_centre + a.y_sign * x;
            const int64_t to = a.y_centre + a.y_sign * y;
            DrawRun(trails, o.x_on_columns, a.x_centre + a.x_sign * x, std::min(from, to),
                    std::max(from, to), width);
            if (x == walk.hi) {
                break;
            }
            WalkStep(x, y, e);
        }
    }
}

// A filled circle of width 1 whose points do not wrap (the centre at least the radius from
// both axes): the union of its eight octants' runs holds, in the column at offset u from the
// centre, the points of rows -H(|u|) to H(|u|), with H(u) the walk's y at step u while u is a
// step, and beyond that the last step whose y still reaches u. The union is the same turned
// about the diagonal, so it is drawn a run per logical row or column, whichever lands along
// the stored rows. Each point (px, py) is the pixel (px - 1, py - 1), which lands only if the
// point passes the start test.
bool IsThinUnwrappedDisc(uint16_t xc, uint16_t yc, uint16_t r, uint32_t width) {
    return width == 1 && xc >= r && yc >= r;
}

template <typename I>
void FillThinDisc(I ink, const Pen& pen, uint16_t xc, uint16_t yc, int64_t r, int64_t steps) {
    const bool columns = pen.place.swapped;  // logical columns land along stored rows
    const int64_t fixed_centre = columns ? xc : yc;
    const int64_t run_centre = columns ? yc : xc;
    const int64_t fixed_limit = columns ? pen.place.width : pen.place.height;
    const int64_t run_limit = columns ? pen.place.height : pen.place.width;
    int64_t walk_y = r;  // the walk's y at step u, while u is a step
    int64_t walk_e = WalkError(r, 0, r);
    for (int64_t u = 0; u <= r; ++u) {
        int64_t h = 0;
        if (u < steps) {
            h = walk_y;
            WalkStep(u, walk_y, walk_e);
        } else {
            h = std::min(steps, FirstStepWithYAtMost(r, u - 1)) - 1;
        }
        const Span run = Intersect({run_centre - h - 1, run_centre + h - 1}, {0, run_limit - 1});
        if (run.lo > run.hi) {
            continue;
        }
        for (const int64_t fixed : {fixed_centre - u - 1, fixed_centre + u - 1}) {
            if (fixed >= 0 && fixed < fixed_limit) {
                const auto f = static_cast<uint16_t>(fixed);
                const auto lo = static_cast<uint16_t>(run.lo);
                const auto hi = static_cast<uint16_t>(run.hi);
                if (columns) {
                    FillView(ink, pen.place, f, f, lo, hi);
                } else {
                    FillView(ink, pen.place, lo, hi, f, f);
                }
            }
            if (u == 0) {
                break;  // one centre column
            }
        }
    }
}

// ---- Glyphs -----------------------------------------------------------------------------------

// Where the pixels of one logical row land: logical x = x0 + k is the stored coordinate
// start + dir * k along a stored row (no quarter turn) or down a stored column (quarter
// turns), and `fixed` is the stored row or column that the logical row itself lands on.
struct RowLanding {
    bool along_stored_row;
    uint16_t fixed;
    int32_t start;
    int32_t dir;
};

RowLanding LandingOfRow(const Placement& p, uint16_t x0, uint16_t y) {
    const AxisMap& along = p.swapped ? p.row : p.col;
    const AxisMap& across = p.swapped ? p.col : p.row;
    return {!p.swapped, across(y), along(x0), along.reversed() ? -1 : 1};
}

// Pixels k0 to k0 + count - 1 of a landed row, all of which land.
template <typename I>
inline void PutRowRun(I ink, const RowLanding& row, int32_t k0, int32_t count) {
    const int32_t a = row.start + row.dir * k0;
    const int32_t b = a + row.dir * (count - 1);
    const auto lo = static_cast<uint16_t>(std::min(a, b));
    if (row.along_stored_row) {
        FillStoredBox(ink, lo, static_cast<uint16_t>(std::max(a, b)), row.fixed, row.fixed);
        return;
    }
    // Down one stored column: the same bit of one byte per stored row.
    const std::size_t stride = Image.row_bytes;
    const auto mask = static_cast<uint8_t>(kLeftmostBit >> (row.fixed % kBitsPerByte));
    std::size_t index = row.fixed / kBitsPerByte + std::size_t{lo} * stride;
    for (int32_t n = 0; n < count; ++n, index += stride) {
        ink.Put(index, mask);
    }
}

void PutRowRun(const RowLanding& row, Ink ink, int32_t k0, int32_t count) {
    WithInk(ink, [&](auto i) { PutRowRun(i, row, k0, count); });
}

constexpr uint32_t kWordBits = 32;
constexpr uint32_t kWordBytes = kWordBits / kBitsPerByte;

// Calls put(first, count) for each run of set bits of a word, bit positions counted from the
// most significant bit.
template <typename Put>
void ForEachRun(uint32_t word, Put&& put) {
    uint64_t bits = uint64_t{word} << kWordBits;  // zeros below, so a run always ends
    int done = 0;
    while (bits != 0) {
        const int start = __builtin_clzll(bits);
        const int length = __builtin_clzll(~(bits << start));
        put(done + start, length);
        bits <<= start + length;  // at most 32: the set bits are all in the upper half
        done += start + length;
    }
}

// The count (1 to 4) bytes of a glyph row from `row` on, the first in the top bits of a word.
uint32_t RowWord(const uint8_t* row, uint32_t count) {
    uint32_t word = uint32_t{row[0]} << (3 * kBitsPerByte);
    if (count > 1) {
        word |= uint32_t{row[1]} << (2 * kBitsPerByte);
    }
    if (count > 2) {
        word |= uint32_t{row[2]} << kBitsPerByte;
    }
    if (count > 3) {
        word |= row[3];
    }
    return word;
}

// The part of a glyph's cell that lands: glyph columns gc to gc + cols - 1 at logical x from
// lx, glyph rows gr to gr + rows - 1 at logical y from ly.
struct GlyphPiece {
    uint32_t gc, cols;
    uint16_t lx;
    uint32_t gr, rows;
    uint16_t ly;
};

// The piece is read in words of 32 glyph columns (one word for every font of the kit), row by
// row; blank words cost a test, and the ink (with a background, the clear pixels too) goes
// down in runs. A null glyph is a blank cell.
void DrawGlyphPiece(const uint8_t* glyph, std::size_t row_bytes, const GlyphPiece& piece,
                    const Pen& ink, const Pen* paper) {
    const uint32_t gc_end = piece.gc + piece.cols;
    const AxisMap& across = ink.place.swapped ? ink.place.col : ink.place.row;
    const int32_t row_step = across.reversed() ? -1 : 1;  // of `fixed`, per glyph row
    for (uint32_t word_col = piece.gc / kWordBits * kWordBits; word_col < gc_end;
         word_col += kWordBits) {
        // The word's columns that belong to the piece, and the bytes that hold them.
        const uint32_t first = std::max(piece.gc, word_col) - word_col;
        const uint32_t end = std::min(gc_end, word_col + kWordBits) - word_col;
        const uint32_t visible =
            (~uint32_t{0} >> first) & ~(end == kWordBits ? 0 : ~uint32_t{0} >> end);
        const uint32_t byte = word_col / kBitsPerByte;
        const uint32_t bytes =
            std::min<uint32_t>(kWordBytes, static_cast<uint32_t>(row_bytes - byte));
        // The word's top bit is logical x0; 16-bit sums, as the cell's own.
        RowLanding row = LandingOfRow(
            ink.place, static_cast<uint16_t>(piece.lx + word_col - piece.gc), piece.ly);
        const uint8_t* bits =
            glyph == nullptr ? nullptr : glyph + std::size_t{piece.gr} * row_bytes + byte;
        // The ink is decided once for the piece, so that its runs are written inline.
        WithInk(ink.ink, [&](auto fg) {
            for (uint32_t i = 0; i < piece.rows;
                 ++i, row.fixed = static_cast<uint16_t>(row.fixed + row_step)) {
                const uint32_t set =
                    bits == nullptr ? 0 : RowWord(bits + i * row_bytes, bytes) & visible;
                ForEachRun(set, [&](int k, int n) { PutRowRun(fg, row, k, n); });
                if (paper != nullptr) {
                    ForEachRun(~set & visible,
                               [&](int k, int n) { PutRowRun(row, paper->ink, k, n); });
                }
            }
        });
    }
}

// Whether a plane of width x height pixels fits in the planes drawn in.
bool FitsPlanes(uint16_t width, uint16_t height) {
    return std::size_t{RowBytes(width)} * height <= Planes.bytes;
}

// A canvas on which nothing is drawn, cleared or copied: every size 0.
void EmptyCanvas() {
    Image.plane_width = 0;
    Image.plane_height = 0;
    Image.row_bytes = 0;
    Image.row_count = 0;
    Image.view_width = 0;
    Image.view_height = 0;
}

// On planes of the caller's own, sets the bits of every stored row past plane_width, which the
// panel never shows: they hold no ink, whatever was copied or cleared into the plane. The
// default planes keep the raw fill and copy of the system's own calls.
void BlankSpareBits(uint8_t* plane) {
    const unsigned used = Image.plane_width % kBitsPerByte;
    const std::size_t stride = Image.row_bytes;
    if (!Planes.own || plane == nullptr || used == 0 || stride == 0) {
        return;
    }
    const auto spare = static_cast<uint8_t>(kAllBits >> used);
    for (std::size_t end = stride; end <= stride * Image.row_count; end += stride) {
        plane[end - 1] |= spare;
    }
}

}  // namespace

// ---- Canvas -----------------------------------------------------------------------------------

void Gui_SetPlanes(uint8_t* bw, uint8_t* red, std::size_t bytes) {
    if (bw == nullptr || red == nullptr || bytes == 0) {
        Planes = DrawnPlanes{BWimage, RWimage, kEpdFrameBytes, false};
    } else {
        Planes = DrawnPlanes{bw, red, bytes, true};
    }
    if (!FitsPlanes(Image.plane_width, Image.plane_height) ||
        std::size_t{Image.row_bytes} * Image.row_count > Planes.bytes) {
        EmptyCanvas();
    }
}

void Image_Init(uint8_t* image, uint16_t width, uint16_t height, uint16_t rotate, uint16_t color) {
    if (!FitsPlanes(width, height)) {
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
    if (!PlacementIsCurrent()) {
        RefreshAndSetPixel(x, y, color);
        return;
    }
    Plot(LastPlacement.place, InkOf(color), x, y);
}

void Gui_Clear(uint16_t color) {
    const auto fill = static_cast<uint8_t>(color);  // the low byte, raw
    const std::size_t bytes = std::size_t{Image.row_bytes} * Image.row_count;
    std::memset(Planes.red, fill, bytes);
    std::memset(Planes.bw, fill, bytes);
    BlankSpareBits(Planes.red);
    BlankSpareBits(Planes.bw);
}

void Gui_ClearWindows(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color) {
    const Pen pen = PenFor(color);
    // Pixels at or past the landing box would be dropped; the ends are exclusive.
    const uint16_t x_end = std::min(xe, pen.place.width);
    const uint16_t y_end = std::min(ye, pen.place.height);
    if (xs < x_end && ys < y_end) {
        FillView(pen, xs, static_cast<uint16_t>(x_end - 1), ys, static_cast<uint16_t>(y_end - 1));
    }
}

void Gui_DrawBitMap(const uint8_t* image) {
    if (Image.buffer == nullptr || image == nullptr) {
        return;
    }
    std::memmove(Image.buffer, image, std::size_t{Image.row_bytes} * Image.row_count);
    BlankSpareBits(Image.buffer);
}

// ---- Shapes -----------------------------------------------------------------------------------

void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t color, uint32_t size, int32_t style) {
    if (!DotStarts(x, y) || size == 0) {
        return;
    }
    FillBox(PenFor(color), DotBox(x, y, size, style));
}

void Gui_Draw_Line(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color,
                   uint32_t width, int32_t style) {
    if (width == 0 || (style != LINE_SOLID && style != LINE_DOTTED)) {
        return;  // the walk would draw nothing
    }
    constexpr int64_t kDotSpacing = 3;
    LineWalk w{};
    w.dx = std::abs(int64_t{xe} - xs);
    w.dy = std::abs(int64_t{ye} - ys);
    w.sx = xs > xe ? -1 : 1;
    w.sy = ys > ye ? -1 : 1;
    w.major = std::max(w.dx, w.dy);
    w.minor = std::min(w.dx, w.dy);
    // The steps whose points pass the start test.
    const Span visible = Intersect(Intersect(StepsWithin(w, true, xs, w.sx, Image.view_width),
                                             StepsWithin(w, false, ys, w.sy, Image.view_height)),
                                   {0, w.major});
    if (visible.lo > visible.hi) {
        return;
    }
    const int64_t moved_x = Moved(w, true, visible.lo);
    const int64_t moved_y = Moved(w, false, visible.lo);
    auto x = static_cast<uint16_t>(xs + w.sx * moved_x);
    auto y = static_cast<uint16_t>(ys + w.sy * moved_y);
    const Pen pen = PenFor(color);
    if (style == LINE_SOLID && w.minor == 0) {
        // Along one axis the dots make a single box.
        const auto x_last = static_cast<uint16_t>(xs + w.sx * Moved(w, true, visible.hi));
        const auto y_last = static_cast<uint16_t>(ys + w.sy * Moved(w, false, visible.hi));
        FillBox(pen, {CentredDots(std::min(x, x_last), std::max(x, x_last), width),
                      CentredDots(std::min(y, y_last), std::max(y, y_last), width)});
        return;
    }
    int64_t err = w.dx - w.dy - moved_x * w.dy + moved_y * w.dx;
    Trail trail{&pen};
    for (int64_t n = visible.lo;; ++n) {
        if (style == LINE_SOLID || (n + 1) % kDotSpacing == 0) {
            TrailDot(trail, x, y, width);
        }
        if (n == visible.hi) {
            break;
        }
        const int64_t e2 = 2 * err;
        if (e2 >= -w.dy) {
            err -= w.dy;
            x = static_cast<uint16_t>(x + w.sx);
        }
        if (e2 <= w.dx) {
            err += w.dx;
            y = static_cast<uint16_t>(y + w.sy);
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
        FillBox(PenFor(color), block);
        return;
    }
    Gui_Draw_Line(xs, ys, xe, ys, color, width, LINE_SOLID);
    Gui_Draw_Line(xs, ys, xs, ye, color, width, LINE_SOLID);
    Gui_Draw_Line(xe, ys, xe, ye, color, width, LINE_SOLID);
    Gui_Draw_Line(xs, ye, xe, ye, color, width, LINE_SOLID);
}

void Gui_Draw_Circle(uint16_t xc, uint16_t yc, uint16_t radius, uint16_t color, int32_t filled,
                     uint32_t width) {
    const uint16_t centre_max =
        Planes.own ? std::max(Image.plane_width, Image.plane_height) : kCircleCentreMax;
    if (xc > centre_max || yc > centre_max) {
        std::printf("ERR:circle center point out of screen area!\r\n");
        return;
    }
    if (width == 0 || (filled != FILL_OUTLINE && filled != FILL_SOLID)) {
        return;  // the walk would draw nothing
    }
    const int64_t steps = WalkSteps(radius);
    if (steps == 0) {
        return;
    }
    const Pen pen = PenFor(color);
    if (filled == FILL_SOLID && IsThinUnwrappedDisc(xc, yc, radius, width)) {
        WithInk(pen.ink, [&](auto ink) { FillThinDisc(ink, pen, xc, yc, radius, steps); });
        return;
    }
    for (const Octant& o : kOctants) {
        if (filled == FILL_SOLID) {
            FillOctant(o, pen, xc, yc, radius, steps, width);
        } else {
            OutlineOctant(o, pen, xc, yc, radius, steps, width);
        }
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
    const uint8_t* glyph =
        has_glyph ? font->glyphs + (ch - kFontFirstChar) *
                                       FontGlyphBytes(font->glyph_width, font->glyph_height)
                  : nullptr;
    const Pen ink = PenFor(fg);
    const Pen paper{ink.place, InkOf(bg)};
    // The cell's pixels are (x + c, y + r) in 16 bits; what lands of them is one to four boxes.
    const Ranges cols = OnView({x, int64_t{x} + font->glyph_width - 1}, ink.place.width);
    const Ranges rows = OnView({y, int64_t{y} + font->glyph_height - 1}, ink.place.height);
    for (int r = 0; r < rows.count; ++r) {
        for (int c = 0; c < cols.count; ++c) {
            const GlyphPiece piece{static_cast<uint32_t>(Reduce(int64_t{cols.range[c].first} - x)),
                                   cols.range[c].second - cols.range[c].first,
                                   cols.range[c].first,
                                   static_cast<uint32_t>(Reduce(int64_t{rows.range[r].first} - y)),
                                   rows.range[r].second - rows.range[r].first,
                                   rows.range[r].first};
            DrawGlyphPiece(glyph, FontRowBytes(font->glyph_width), piece, ink,
                           bg == BG_TRANSPARENT ? nullptr : &paper);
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

// ---- Doors for the layers above ---------------------------------------------------------------

namespace {

// The part [lo, lo + length) of an axis that lands below limit, in exact integers.
struct Clipped {
    int64_t lo;
    int64_t hi;  // exclusive
    bool empty() const { return lo >= hi; }
};

Clipped ClipAxis(int64_t lo, int64_t length, uint16_t limit) {
    return {std::max<int64_t>(lo, 0), std::min<int64_t>(lo + length, limit)};
}

}  // namespace

void epd_gui_internal::DrawBits(int32_t x, int32_t y, const uint8_t* bits, uint32_t width,
                                uint32_t height, std::size_t row_bytes, uint16_t fg, uint16_t bg) {
    if (bits == nullptr) {
        return;
    }
    const Pen ink = PenFor(fg);
    const Clipped cols = ClipAxis(x, width, ink.place.width);
    const Clipped rows = ClipAxis(y, height, ink.place.height);
    if (cols.empty() || rows.empty()) {
        return;
    }
    const Pen paper{ink.place, InkOf(bg)};
    const GlyphPiece piece{
        static_cast<uint32_t>(cols.lo - x),       static_cast<uint32_t>(cols.hi - cols.lo),
        static_cast<uint16_t>(cols.lo),           static_cast<uint32_t>(rows.lo - y),
        static_cast<uint32_t>(rows.hi - rows.lo), static_cast<uint16_t>(rows.lo)};
    DrawGlyphPiece(bits, row_bytes, piece, ink, bg == BG_TRANSPARENT ? nullptr : &paper);
}

void epd_gui_internal::FillRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t color) {
    const Pen pen = PenFor(color);
    const Clipped cols = ClipAxis(x0, int64_t{x1} - x0, pen.place.width);
    const Clipped rows = ClipAxis(y0, int64_t{y1} - y0, pen.place.height);
    if (cols.empty() || rows.empty()) {
        return;
    }
    FillView(pen, static_cast<uint16_t>(cols.lo), static_cast<uint16_t>(cols.hi - 1),
             static_cast<uint16_t>(rows.lo), static_cast<uint16_t>(rows.hi - 1));
}
