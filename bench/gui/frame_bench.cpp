// Measures the drawing library against fixed yardsticks, in one interleaved run: the showcase
// frame against the direct-pixel floor (clearing the planes and writing each ink pixel of the
// same frame straight into its byte), and heavy shape calls against setting each pixel of the
// 200 x 200 view once with Gui_SetPixel. Prints medians and their ratios.
//   usage: epd_gui_frame_bench [--rounds N] [--frame | --shapes] [--raw] [--draw N]
//   --raw prints "frame_ns floor_ns" only, for bench/frame_vs_pillow.py; --draw N only draws
//   the frame N times, for instruction counts:
//   valgrind --tool=callgrind --toggle-collect='*ShowcaseFrame*' epd_gui_frame_bench --draw 100
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "epd_gui.h"
#include "fonts.h"
#include "interleave.h"

namespace {

using bench::Interleave;
using bench::Median;
using bench::Subject;

constexpr uint16_t kSide = kEpdWidth;  // the square showcase canvas
constexpr uint16_t kRotation = 270;

// The showcase screen of epd_demo_lgpio, set-up and clear included.
void ShowcaseFrame() {
    Image_Init(BWimage, kSide, kSide, kRotation, 0xFF);
    Image_Init(RWimage, kSide, kSide, kRotation, 0xFF);
    Gui_Clear(0xFF);
    Gui_Draw_Point(5, 10, COLOR_BLACK, 1, DOT_CENTERED);
    Gui_Draw_Point(5, 25, COLOR_BLACK, 2, DOT_CENTERED);
    Gui_Draw_Point(5, 40, COLOR_BLACK, 3, DOT_CENTERED);
    Gui_Draw_Point(5, 55, COLOR_BLACK, 4, DOT_CENTERED);
    Gui_Draw_Line(15, 10, 55, 50, COLOR_BLACK, 1, LINE_SOLID);
    Gui_Draw_Line(15, 50, 55, 10, COLOR_BLACK, 1, LINE_SOLID);
    Gui_Draw_Rectangle(15, 10, 55, 50, COLOR_BLACK, FILL_OUTLINE, 1);
    Gui_Draw_Rectangle(70, 10, 110, 50, COLOR_RED, FILL_SOLID, 1);
    Gui_Draw_Circle(135, 30, 18, COLOR_BLACK, FILL_OUTLINE, 1);
    Gui_Draw_Circle(176, 30, 18, COLOR_BLACK, FILL_SOLID, 1);
    Gui_Draw_Str(10, 75, "abcdefg", &Font12, BG_TRANSPARENT, COLOR_BLACK);
    Gui_Draw_Str(10, 100, "ABCabc012345", &Font16, BG_TRANSPARENT, COLOR_BLACK);
    Gui_Draw_Str(10, 130, "1.54\" E-Paper", &Font20, BG_TRANSPARENT, COLOR_RED);
    Gui_Draw_Str(10, 160, "VELMORANT", &Font24, BG_TRANSPARENT, COLOR_RED);
}

// One cleared bit of a plane.
struct InkBit {
    uint16_t index;
    uint8_t mask;
};

// The frame's ink, as the bits that end up cleared in each plane.
struct FrameInk {
    std::vector<InkBit> black;  // in BWimage
    std::vector<InkBit> red;    // in RWimage
};

FrameInk InkOf(const uint8_t* bw, const uint8_t* rw) {
    FrameInk ink;
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        for (uint8_t mask = 0x80; mask != 0; mask >>= 1) {
            if ((bw[i] & mask) == 0) {
                ink.black.push_back({static_cast<uint16_t>(i), mask});
            }
            if ((rw[i] & mask) == 0) {
                ink.red.push_back({static_cast<uint16_t>(i), mask});
            }
        }
    }
    return ink;
}

// The floor: what the frame costs if every ink pixel's byte and mask were known beforehand.
void DirectFrame(const FrameInk& ink) {
    std::memset(BWimage, 0xFF, kEpdFrameBytes);
    std::memset(RWimage, 0xFF, kEpdFrameBytes);
    for (const InkBit& b : ink.black) {
        BWimage[b.index] &= static_cast<uint8_t>(~b.mask);
    }
    for (const InkBit& b : ink.red) {
        RWimage[b.index] &= static_cast<uint8_t>(~b.mask);
    }
}

// Every pixel of the view once: the yardstick of the shape calls.
void SetEveryPixel() {
    for (uint16_t y = 0; y < kSide; ++y) {
        for (uint16_t x = 0; x < kSide; ++x) {
            Gui_SetPixel(x, y, COLOR_BLACK);
        }
    }
}

void NewCanvas() {
    Image_Init(BWimage, kSide, kSide, kRotation, 0xFF);
    Gui_Clear(0xFF);
}

constexpr const char* kTenChars = "WWWWWWWWWW";

// Calls whose cost could grow with their arguments, each against the yardstick.
std::vector<Subject> ShapeSubjects() {
    const uint32_t kHuge = 16384;
    return {
        {"Gui_SetPixel on all 40000 view pixels", SetEveryPixel},
        {"Circle(100, 100, 65535) filled, width 1",
         [] { Gui_Draw_Circle(100, 100, 65535, COLOR_BLACK, FILL_SOLID, 1); }},
        {"Circle(0, 0, 65535) filled, width 1",
         [] { Gui_Draw_Circle(0, 0, 65535, COLOR_BLACK, FILL_SOLID, 1); }},
        {"Circle(100, 100, 65535) filled, width 2",
         [] { Gui_Draw_Circle(100, 100, 65535, COLOR_BLACK, FILL_SOLID, 2); }},
        {"Circle(100, 100, 65535) filled, width 60",
         [] { Gui_Draw_Circle(100, 100, 65535, COLOR_BLACK, FILL_SOLID, 60); }},
        {"Circle(100, 100, 65535) outline, width 1",
         [] { Gui_Draw_Circle(100, 100, 65535, COLOR_BLACK, FILL_OUTLINE, 1); }},
        {"Circle(100, 100, 65535) outline, width 60",
         [] { Gui_Draw_Circle(100, 100, 65535, COLOR_BLACK, FILL_OUTLINE, 60); }},
        {"Circle(100, 100, 46000) outline, width 1",
         [] { Gui_Draw_Circle(100, 100, 46000, COLOR_BLACK, FILL_OUTLINE, 1); }},
        {"Circle(100, 100, 141) filled, width 1",
         [] { Gui_Draw_Circle(100, 100, 141, COLOR_BLACK, FILL_SOLID, 1); }},
        {"Circle(100, 100, 141) filled, width 30",
         [] { Gui_Draw_Circle(100, 100, 141, COLOR_BLACK, FILL_SOLID, 30); }},
        {"Line(65535, 65535, 0, 0), width 1",
         [] { Gui_Draw_Line(65535, 65535, 0, 0, COLOR_BLACK, 1, LINE_SOLID); }},
        {"Line(0, 0, 65535, 65535), width 1",
         [] { Gui_Draw_Line(0, 0, 65535, 65535, COLOR_BLACK, 1, LINE_SOLID); }},
        {"Line(65535, 0, 0, 65535), width 1",
         [] { Gui_Draw_Line(65535, 0, 0, 65535, COLOR_BLACK, 1, LINE_SOLID); }},
        {"Line(0, 0, 200, 200), width 100",
         [] { Gui_Draw_Line(0, 0, 200, 200, COLOR_BLACK, 100, LINE_SOLID); }},
        {"Line(0, 0, 200, 200), width 16384",
         [kHuge] { Gui_Draw_Line(0, 0, 200, 200, COLOR_BLACK, kHuge, LINE_SOLID); }},
        {"Rectangle(0, 0, 200, 200) filled, width 1",
         [] { Gui_Draw_Rectangle(0, 0, 200, 200, COLOR_BLACK, FILL_SOLID, 1); }},
        {"Rectangle(0, 0, 200, 200) outline, width 100",
         [] { Gui_Draw_Rectangle(0, 0, 200, 200, COLOR_BLACK, FILL_OUTLINE, 100); }},
        {"Point(100, 100), size 16384",
         [kHuge] { Gui_Draw_Point(100, 100, COLOR_BLACK, kHuge, DOT_CENTERED); }},
        // Strings grow with their length: one opaque Font24 cell costs the same in both.
        {"Str of 10 chars, Font24, opaque",
         [] { Gui_Draw_Str(10, 160, kTenChars, &Font24, COLOR_WHITE, COLOR_RED); }},
        {"Str of 1000 chars, Font24, opaque",
         [] {
             static const std::string text(1000, 'W');
             Gui_Draw_Str(10, 160, text.c_str(), &Font24, COLOR_WHITE, COLOR_RED);
         }},
    };
}

void PrintShapes(const std::vector<Subject>& subjects) {
    const double yardstick = Median(subjects.front().ns);
    std::printf("%-46s %12s %10s\n", "call (200 x 200 view, rotation 270)", "median us",
                "x yardstick");
    for (const Subject& s : subjects) {
        const double ns = Median(s.ns);
        std::printf("%-46s %12.2f %10.3f\n", s.name.c_str(), ns / 1e3, ns / yardstick);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 21;
    bool frame = true;
    bool shapes = true;
    bool raw = false;
    long draws = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--frame") {
            shapes = false;
        } else if (arg == "--shapes") {
            frame = false;
        } else if (arg == "--draw" && i + 1 < argc) {
            draws = std::max(1L, std::atol(argv[++i]));
        } else if (arg == "--raw") {
            raw = true;
            shapes = false;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--frame | --shapes] [--raw] [--draw N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (draws > 0) {
        for (long i = 0; i < draws; ++i) {
            ShowcaseFrame();
        }
        return 0;
    }
    if (frame) {
        ShowcaseFrame();
        const FrameInk ink = InkOf(BWimage, RWimage);
        std::vector<Subject> subjects{{"showcase frame", ShowcaseFrame},
                                      {"direct-pixel floor", [&ink] { DirectFrame(ink); }}};
        Interleave(subjects, rounds);
        const double frame_ns = Median(subjects[0].ns);
        const double floor_ns = Median(subjects[1].ns);
        if (raw) {
            std::printf("%.1f %.1f\n", frame_ns, floor_ns);
            return 0;
        }
        std::printf("showcase frame: %zu ink pixels (%zu black, %zu red), median of %d rounds\n",
                    ink.black.size() + ink.red.size(), ink.black.size(), ink.red.size(), rounds);
        std::printf("  showcase frame      %8.2f us\n", frame_ns / 1e3);
        std::printf("  direct-pixel floor  %8.2f us\n", floor_ns / 1e3);
        std::printf("  ratio               %8.2f\n\n", frame_ns / floor_ns);
    }
    if (shapes) {
        // A shape costs the same whatever the planes hold, so one clear serves every call.
        NewCanvas();
        std::vector<Subject> subjects = ShapeSubjects();
        Interleave(subjects, rounds);
        PrintShapes(subjects);
    }
    return 0;
}
