// Measures the drawing library on the showcase's 200 x 200 canvas (rotation 270 unless
// stated). Items are pixels handed to the planes, or shapes drawn.
#include <benchmark/benchmark.h>

#include <array>

#include "epd_gui.h"
#include "gui_model.h"

namespace {

// Loop bound and item counts rest on this: at 200 a side, one full pass is 200 * 200 = 40000
// pixels.
constexpr uint16_t kSide = kEpdWidth;  // the square showcase canvas

// Called ahead of each timed loop, so set-up and the first clear stay out of the measured time.
// BWimage is the plane passed to Image_Init.
void ShowcaseCanvas(uint16_t rotate = 270) {
    Image_Init(BWimage, kSide, kSide, rotate, COLOR_WHITE);
    Gui_Clear(0xFF);
}

// The benchmark argument is the rotation, so each of the four registered runs times the same
// row-by-row walk under a different one.
void BM_SetPixel(benchmark::State& state) {
    ShowcaseCanvas(static_cast<uint16_t>(state.range(0)));
    uint16_t color = COLOR_BLACK;
    for (auto _ : state) {
        for (uint16_t y = 0; y < kSide; ++y) {
            for (uint16_t x = 0; x < kSide; ++x) {
                Gui_SetPixel(x, y, color);
            }
        }
        // Swapping the colour after a full pass means the next pass never repeats the colour just
        // written.
        color = color == COLOR_BLACK ? COLOR_RED : COLOR_BLACK;
        // Makes the compiler treat the plane writes as observed, so it can't drop or merge them
        // across iterations.
        benchmark::ClobberMemory();
    }
    // The 64-bit iteration count comes first, so the whole product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SetPixel)->ArgName("rotation")->Arg(0)->Arg(90)->Arg(180)->Arg(270);

void BM_Clear(benchmark::State& state) {
    ShowcaseCanvas();
    for (auto _ : state) {
        Gui_Clear(0xFF);
        benchmark::ClobberMemory();
    }
    // The factor 2 counts both planes, each kEpdFrameBytes long.
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(kEpdFrameBytes));
}
BENCHMARK(BM_Clear);

void BM_ClearWindowsWholeCanvas(benchmark::State& state) {
    ShowcaseCanvas();
    for (auto _ : state) {
        Gui_ClearWindows(0, 0, kSide, kSide, COLOR_WHITE);
        benchmark::ClobberMemory();
    }
    // Same item count as BM_SetPixel, which makes the two rates comparable pixel for pixel.
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_ClearWindowsWholeCanvas);

// Rows of kLines fill these fields by position, so their order matters. Colour is absent because
// BM_Line always passes black.
struct LineArgs {
    uint16_t xs, ys, xe, ye;
    uint32_t width;
    int32_t style;
};

// Horizontal, diagonal, dotted, 8 wide, and one across the whole 16-bit range.
constexpr std::array<LineArgs, 5> kLines{{{1, 100, 200, 100, 1, LINE_SOLID},
                                          {1, 1, 200, 200, 1, LINE_SOLID},
                                          {1, 1, 200, 200, 1, LINE_DOTTED},
                                          {1, 1, 200, 200, 8, LINE_SOLID},
                                          {0, 0, 65535, 65535, 1, LINE_SOLID}}};

// Taking the drawing function as a template argument runs the library and the gui_model reference
// through an identical loop; both must match this signature exactly.
template <void (*Draw)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint32_t, int32_t)>
void BM_Line(benchmark::State& state) {
    ShowcaseCanvas();
    // The index is unchecked, so the registered range must stay inside kLines.
    const LineArgs& a = kLines[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        Draw(a.xs, a.ys, a.xe, a.ye, COLOR_BLACK, a.width, a.style);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
// DenseRange includes both ends: 0 to 4 is five cases, one per row of kLines. A new row needs a
// higher end here and in the reference below.
BENCHMARK(BM_Line<Gui_Draw_Line>)->Name("BM_Line")->ArgName("case")->DenseRange(0, 4);
BENCHMARK(BM_Line<gui_model::Line>)->Name("BM_Line_reference")->ArgName("case")->DenseRange(0, 4);

// Fill comes before width here, whereas the line signature has width before style.
template <void (*Draw)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, int32_t, uint32_t)>
void BM_FilledRectangle(benchmark::State& state) {
    ShowcaseCanvas();
    const auto width = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        Draw(1, 1, kSide, kSide, COLOR_RED, FILL_SOLID, width);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilledRectangle<Gui_Draw_Rectangle>)
    ->Name("BM_FilledRectangle")
    ->ArgName("width")
    ->Arg(1)
    ->Arg(4);
BENCHMARK(BM_FilledRectangle<gui_model::Rectangle>)
    ->Name("BM_FilledRectangle_reference")
    ->ArgName("width")
    ->Arg(1)
    ->Arg(4);

template <void (*Draw)(uint16_t, uint16_t, uint16_t, uint16_t, int32_t, uint32_t)>
void BM_Circle(benchmark::State& state) {
    ShowcaseCanvas();
    // 65535 is the largest radius that survives this cast; 65536 would wrap to 0.
    const auto radius = static_cast<uint16_t>(state.range(0));
    const auto filled = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        Draw(100, 100, radius, COLOR_BLACK, filled, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Circle<Gui_Draw_Circle>)
    ->Name("BM_Circle")
    ->ArgNames({"radius", "filled"})
    ->Args({18, FILL_OUTLINE})
    ->Args({90, FILL_OUTLINE})
    ->Args({18, FILL_SOLID})
    ->Args({90, FILL_SOLID})
    ->Args({65535, FILL_OUTLINE})
    ->Args({65535, FILL_SOLID});
// Radius 65535 is registered for the library alone, so those two rows have no reference time
// beside them.
BENCHMARK(BM_Circle<gui_model::Circle>)
    ->Name("BM_Circle_reference")
    ->ArgNames({"radius", "filled"})
    ->Args({18, FILL_OUTLINE})
    ->Args({90, FILL_OUTLINE})
    ->Args({18, FILL_SOLID})
    ->Args({90, FILL_SOLID});

// Font24's cell with an opaque background: 17 x 24 pixels per character, all of them painted.
void BM_DrawStr(benchmark::State& state) {
    // Static storage keeps the table alive for the font, which holds a pointer into it.
    static const std::array<uint8_t, FontTableBytes(17, 24)> table{};
    static const BitmapFont font{table.data(), 17, 24};
    ShowcaseCanvas();
    for (auto _ : state) {
        // Nine cells of 17 pixels from x = 10 end at 163, and 160 + 24 = 184, so the text fits the
        // canvas.
        Gui_Draw_Str(10, 160, "VELMORANT", &font, COLOR_WHITE, COLOR_RED);
        benchmark::ClobberMemory();
    }
    // Items are characters here; 9 is the string's length and must change with it.
    state.SetItemsProcessed(state.iterations() * 9);
}
BENCHMARK(BM_DrawStr);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
