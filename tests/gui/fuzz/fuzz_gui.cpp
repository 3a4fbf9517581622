// Fuzzes the drawing library: a canvas of random geometry, then up to kMaxCalls drawing calls
// with random arguments. The sanitizers catch any access outside the planes and font tables;
// the canvas descriptor must keep its geometry within the planes; and each shape must set
// exactly the pixels of its reference walk whenever that walk is cheap enough to run.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "canvas.h"
#include "epd_gui.h"
#include "gui_model.h"

namespace {

// Turns fuzz bytes into a canvas and a bounded run of drawing calls. LLVMFuzzerTestOneInput sets
// up the canvas, then OneCall picks a call by number and takes its arguments from the same
// provider, so the state one call leaves carries into the next. Points, lines, rectangles and
// circles go through Shape, which repeats them with gui_model from the saved planes when the walk
// is affordable. A mismatch or a descriptor that breaks its rules aborts the process, which
// libFuzzer reports as a crash.
constexpr int kMaxCalls = 12;
constexpr std::size_t kMaxText = 48;

// The reference walks cost up to a view's area per dot and, for filled circles, the view's
// size per step; these bounds keep an input well under a second.
constexpr int64_t kSmallView = 1024;
// A dot of width 4 is at most 7 pixels a side, 49 visits, so it is cheap on a view of any size.
// Wider dots are compared only on views of up to kSmallView pixels, except in the point case.
constexpr uint32_t kThinDot = 4;
constexpr int64_t kCircleBudget = 4000000;
constexpr int64_t kWalkBudget = 1000000;

const gui_test::TestFont& FontFor(uint8_t pick) {
    // Built once, on the first call, and kept until exit, so the pointers handed out stay valid.
    // The odd cells, such as 0 x 3 and 1 x 1, exercise the edges of the glyph arithmetic.
    static const gui_test::TestFont fonts[] = {{5, 8},   {7, 12}, {11, 16}, {14, 20},
                                               {17, 24}, {1, 1},  {0, 3},   {40, 2}};
    return fonts[pick % std::size(fonts)];
}

uint8_t* PlaneFor(uint8_t pick) {
    switch (pick % 3) {
        case 0:
            return BWimage;
        case 1:
            return RWimage;
        default:
            // A null plane is a deliberate choice, passed on to Gui_SelectImage and Image_Init.
            return nullptr;
    }
}

void CheckDescriptor() {
    const bool fits = std::size_t{Image.row_bytes} * Image.row_count <= kEpdFrameBytes;
    // Areas are compared rather than sides because a quarter turn swaps the sides: a 40 x 16 plane
    // is seen as 16 x 40. Widening comes before the product, since 65535 * 65535 does not fit a
    // signed int.
    const bool views_the_plane = uint32_t{Image.view_width} * Image.view_height ==
                                 uint32_t{Image.plane_width} * Image.plane_height;
    if (!fits || !views_the_plane) {
        std::abort();
    }
}

// Pixels the reference visits for a line: every point of the walk, a whole dot each.
int64_t LineWalk(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint32_t w) {
    // The walk has one point per step along the longer axis, plus the start: (0, 0) to (9, 3)
    // gives 10.
    const int64_t points = std::max(std::abs(int64_t{xe} - xs), std::abs(int64_t{ye} - ys)) + 1;
    const int64_t side = w == 0 ? 0 : 2 * int64_t{w} - 1;
    // The cap stops the square from overflowing for huge widths. It does not let them through: a
    // single point at the cap already counts 1048576, more than kWalkBudget.
    const int64_t capped = std::min<int64_t>(side, kSmallView);
    return points * capped * capped;
}

// An upper bound for the reference rectangle: its four sides, or one line per filled row.
int64_t RectangleWalk(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint32_t w) {
    const int64_t rows = std::abs(int64_t{ye} - ys) + 1;
    // Outline and fill are both counted, whichever is drawn, so the bound holds for either and the
    // caller need not look at filled.
    return 2 * (LineWalk(xs, ys, xe, ys, w) + LineWalk(xs, ys, xs, ye, w)) +
           rows * LineWalk(xs, ys, xe, ys, w);
}

int64_t ViewArea() {
    return int64_t{Image.view_width} * Image.view_height;
}

// Runs a shape with the library and, when affordable, with the reference from the same start.
template <typename Library, typename Reference>
void Shape(bool compare, Library library, Reference reference) {
    // Taken before the library draws, because the reference has to start from the same planes.
    const gui_test::Planes start = gui_test::Snapshot();
    library();
    if (!compare) {
        return;
    }
    const gui_test::Planes drawn = gui_test::Snapshot();
    // Only the planes go back; the descriptor is shared by both runs. When they agree, the planes
    // end up as the library left them, so later calls continue from the same picture.
    gui_test::Restore(start);
    reference();
    if (!(gui_test::Snapshot() == drawn)) {
        std::abort();
    }
}

void SetUpCanvas(FuzzedDataProvider& in) {
    uint8_t* plane = in.ConsumeBool() ? BWimage : RWimage;
    uint16_t width = 200;
    uint16_t height = 200;
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            break;
        case 1:
            // Small sides often keep the view within kSmallView, where wide dots can be compared
            // too.
            width = in.ConsumeIntegralInRange<uint16_t>(0, 64);
            height = in.ConsumeIntegralInRange<uint16_t>(0, 64);
            break;
        default:
            width = in.ConsumeIntegral<uint16_t>();
            height = in.ConsumeIntegral<uint16_t>();
            break;
    }
    // 45 is not a quarter turn, so it tries a rotation outside the usual four.
    constexpr uint16_t kRotations[] = {0, 90, 180, 270, 45};
    const uint16_t rotate =
        in.ConsumeBool() ? in.PickValueInArray(kRotations) : in.ConsumeIntegral<uint16_t>();
    Image_Init(plane, width, height, rotate, in.ConsumeIntegral<uint16_t>());
    Gui_SetMirror(in.ConsumeIntegral<uint8_t>());
    Gui_Clear(in.ConsumeIntegral<uint16_t>());
}

void OneCall(FuzzedDataProvider& in) {
    const auto u16 = [&] { return in.ConsumeIntegral<uint16_t>(); };
    const auto size = [&] {
        // Half the sizes are small, because a uniform 32-bit value would almost never be.
        return in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 8)
                                : in.ConsumeIntegral<uint32_t>();
    };
    const auto code = [&] {
        return in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(-1, 2)
                                : in.ConsumeIntegral<int32_t>();
    };
    const auto font = [&] { return FontFor(in.ConsumeIntegral<uint8_t>()).get(); };
    switch (in.ConsumeIntegralInRange(0, 16)) {
        case 0: {
            const uint16_t x = u16(), y = u16(), color = u16();
            Gui_SetPixel(x, y, color);
            break;
        }
        case 1:
            Gui_Clear(u16());
            break;
        case 2: {
            const uint16_t xs = u16(), ys = u16(), xe = u16(), ye = u16(), color = u16();
            Gui_ClearWindows(xs, ys, xe, ye, color);
            break;
        }
        case 3: {
            const std::string bytes = in.ConsumeBytesAsString(kEpdFrameBytes);
            // Gui_DrawBitMap gets a pointer without a length, so the array is always a whole
            // frame. Input that runs short leaves zeros at the end.
            std::array<uint8_t, kEpdFrameBytes> bitmap{};
            std::copy(bytes.begin(), bytes.end(), bitmap.begin());
            Gui_DrawBitMap(bitmap.data());
            break;
        }
        case 4:
            Gui_SelectImage(PlaneFor(in.ConsumeIntegral<uint8_t>()));
            break;
        case 5:
            Gui_SetRotate(u16());
            break;
        case 6:
            Gui_SetMirror(in.ConsumeIntegral<uint8_t>());
            break;
        case 7: {
            const uint16_t x = u16(), y = u16(), color = u16();
            const uint32_t s = size();
            const int32_t style = code();
            // Always compared: a single dot costs the reference at most one view's area, whatever
            // its size.
            Shape(
                true, [&] { Gui_Draw_Point(x, y, color, s, style); },
                [&] { gui_model::Point(x, y, color, s, style); });
            break;
        }
        case 8: {
            const uint16_t xs = u16(), ys = u16(), xe = u16(), ye = u16(), color = u16();
            const uint32_t w = size();
            const int32_t style = code();
            // The width test comes on top of the estimate because LineWalk knows nothing about the
            // view.
            Shape((w <= kThinDot || ViewArea() <= kSmallView) &&
                      LineWalk(xs, ys, xe, ye, w) <= kWalkBudget,
                  [&] { Gui_Draw_Line(xs, ys, xe, ye, color, w, style); },
                  [&] { gui_model::Line(xs, ys, xe, ye, color, w, style); });
            break;
        }
        case 9: {
            const uint16_t xs = u16(), ys = u16(), xe = u16(), ye = u16(), color = u16();
            const int32_t filled = code();
            const uint32_t w = size();
            Shape((w <= kThinDot || ViewArea() <= kSmallView) &&
                      RectangleWalk(xs, ys, xe, ye, w) <= kWalkBudget,
                  [&] { Gui_Draw_Rectangle(xs, ys, xe, ye, color, filled, w); },
                  [&] { gui_model::Rectangle(xs, ys, xe, ye, color, filled, w); });
            break;
        }
        case 10: {
            // Half the centres lie on or just past a 200-pixel canvas, since a uniform 16-bit
            // centre would mostly be far outside it.
            const uint16_t xc =
                in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 201) : u16();
            const uint16_t yc =
                in.ConsumeBool() ? in.ConsumeIntegralInRange<uint16_t>(0, 201) : u16();
            const uint16_t radius = u16(), color = u16();
            const int32_t filled = code();
            const uint32_t w = size();
            // Estimates a filled circle as one view width plus height, and 2 more, per step of the
            // radius. A 200 x 200 view costs 402 a step, so radii up to 9950 stay within
            // kCircleBudget.
            const int64_t walk = int64_t{radius} * (Image.view_width + Image.view_height + 2);
            // The radius limits only solid circles; an outline is compared at any radius.
            Shape((w <= kThinDot || ViewArea() <= kSmallView) &&
                      (filled != FILL_SOLID || walk <= kCircleBudget),
                  [&] { Gui_Draw_Circle(xc, yc, radius, color, filled, w); },
                  [&] { gui_model::Circle(xc, yc, radius, color, filled, w); });
            break;
        }
        case 11: {
            const uint16_t x = u16(), y = u16();
            const uint8_t ch = in.ConsumeIntegral<uint8_t>();
            const BitmapFont* f = font();
            const uint16_t bg = u16(), fg = u16();
            Gui_Draw_Char(x, y, ch, f, bg, fg);
            break;
        }
        case 12: {
            const uint16_t x = u16(), y = u16();
            const std::string text = in.ConsumeRandomLengthString(kMaxText);
            const BitmapFont* f = font();
            const uint16_t bg = u16(), fg = u16();
            // The text ends at its first zero byte, so a random string may be drawn shorter than
            // it was read.
            Gui_Draw_Str(x, y, text.c_str(), f, bg, fg);
            break;
        }
        case 13: {
            const uint16_t x = u16(), y = u16();
            const int32_t number = in.ConsumeIntegral<int32_t>();
            const BitmapFont* f = font();
            const uint16_t bg = u16(), fg = u16();
            Gui_Draw_Num(x, y, number, f, bg, fg);
            break;
        }
        case 14: {
            const uint16_t x = u16(), y = u16();
            ClockTime time{};
            // Whole bytes, so values no clock shows, such as hour 200, are tried as well.
            time.hour = in.ConsumeIntegral<uint8_t>();
            time.minute = in.ConsumeIntegral<uint8_t>();
            time.second = in.ConsumeIntegral<uint8_t>();
            const BitmapFont* f = font();
            const uint16_t bg = u16(), fg = u16();
            Gui_draw_time(x, y, &time, f, bg, fg);
            break;
        }
        case 15: {
            uint8_t* plane = PlaneFor(in.ConsumeIntegral<uint8_t>());
            const uint16_t width = u16(), height = u16(), rotate = u16(), color = u16();
            // Changes the geometry in mid-run, so the calls after it draw on a different canvas.
            Image_Init(plane, width, height, rotate, color);
            break;
        }
        default: {
            const uint16_t x = u16(), y = u16();
            const std::string text = in.ConsumeRandomLengthString(kMaxText);
            // The null font and the null time are tried apart, each with other arguments that are
            // valid, so a dereference of either would crash here.
            Gui_Draw_Str(x, y, text.c_str(), nullptr, u16(), u16());
            Gui_Draw_Char(x, y, 'A', nullptr, 0, 0);
            Gui_draw_time(x, y, nullptr, font(), 0, 0);
            break;
        }
    }
    // Checked after each call, not just those that change the geometry, so an abort points at the
    // call that broke the descriptor.
    CheckDescriptor();
}

}  // namespace

// libFuzzer runs this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The circle's error line would flood the fuzzer's log; libFuzzer reports on stderr.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    SetUpCanvas(in);
    CheckDescriptor();
    // An exhausted provider returns the lowest value of each range, so going on would only repeat
    // case 0 with zeros.
    for (int call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
        OneCall(in);
    }
    return 0;
}
