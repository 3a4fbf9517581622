// The drawing showcase as the two programs upload it: where each shape and text line lands
// on the rotated canvas, and that the programs differ only in the colours they give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_program.h"

namespace {

enum class Ink { White, Black, Red, Both };

// The showcase's two planes, read back from the bytes a run sent after the canvas init.
struct Canvas {
    std::vector<uint8_t> bw, red;  // host meaning: bw 0 black, red 0 red

    Ink At(int x, int y) const {
        // Rotation 270: logical (x, y) is stored at row 199 - x, column y.
        const size_t index = static_cast<size_t>((199 - x) * 25 + y / 8);
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (y % 8));
        const bool black = !(bw[index] & mask), red_ink = !(red[index] & mask);
        return black ? (red_ink ? Ink::Both : Ink::Black) : (red_ink ? Ink::Red : Ink::White);
    }
};

Canvas ShowcaseOf(const char* program) {
    epdtest::ProgramRunner runner;
    const auto cycles = epdtest::CyclesFromTrace(runner.Start(program, {}, {}).File("trace.txt"));
    for (const auto& cycle : cycles) {
        // C12, C01, D C7, D 00, D scan: the canvas init reverses the gate scan.
        if (cycle.size() < 5 || cycle[4] != "D01") {
            continue;
        }
        Canvas canvas;
        std::vector<uint8_t>* plane = nullptr;
        for (const std::string& token : cycle) {
            if (token == "C24") {
                plane = &canvas.bw;
            } else if (token == "C26") {
                plane = &canvas.red;
            } else if (token[0] == 'C') {
                plane = nullptr;
            } else if (plane) {
                const auto byte = static_cast<uint8_t>(std::stoi(token.substr(1), nullptr, 16));
                plane->push_back(plane == &canvas.red ? static_cast<uint8_t>(~byte) : byte);
            }
        }
        return canvas;
    }
    return {};
}

struct Box {
    int x0, y0, x1, y1;  // inclusive
    bool Holds(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Where the showcase may put ink, shape by shape.
const Box kDots{0, 0, 8, 58};
const Box kCrossedSquare{14, 9, 54, 49};
const Box kFilledSquare{69, 9, 109, 48};
const Box kRing{116, 11, 152, 47};
const Box kDisc{157, 11, 193, 47};
const Box kText1{10, 75, 58, 86};     // "abcdefg", Font12: 7 cells of 7 x 12
const Box kText2{10, 100, 141, 115};  // "ABCabc012345", Font16: 12 cells of 11 x 16
const Box kText3{10, 130, 191, 149};  // 13 cells of Font20, 14 x 20
const Box kText4{10, 160, 162, 183};  // "VELMORANT", Font24: 9 cells of 17 x 24

class Showcase : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        lgpio_ = new Canvas(ShowcaseOf(EPD_DEMO_LGPIO));
        wiringpi_ = new Canvas(ShowcaseOf(EPD_DEMO_WIRINGPI));
    }
    static void TearDownTestSuite() {
        delete lgpio_;
        delete wiringpi_;
    }
    static Canvas* lgpio_;
    static Canvas* wiringpi_;
};

Canvas* Showcase::lgpio_ = nullptr;
Canvas* Showcase::wiringpi_ = nullptr;

TEST_F(Showcase, BothProgramsUploadWholePlanes) {
    EXPECT_EQ(lgpio_->bw.size(), 5000u);
    EXPECT_EQ(lgpio_->red.size(), 5000u);
    EXPECT_EQ(wiringpi_->bw.size(), 5000u);
    EXPECT_EQ(wiringpi_->red.size(), 5000u);
}

TEST_F(Showcase, InkStaysInsideTheShapesAndNoTextLineWraps) {
    const Box boxes[] = {kDots,  kCrossedSquare, kFilledSquare, kRing, kDisc,
                         kText1, kText2,         kText3,        kText4};
    for (const Canvas* canvas : {lgpio_, wiringpi_}) {
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                if (canvas->At(x, y) == Ink::White) {
                    continue;
                }
                bool inside = false;
                for (const Box& box : boxes) {
                    inside = inside || box.Holds(x, y);
                }
                ASSERT_TRUE(inside) << "ink at (" << x << ", " << y << ")";
                ASSERT_NE(canvas->At(x, y), Ink::Both) << "black and red at once";
            }
        }
    }
}

TEST_F(Showcase, ShapesLandOnTheirPixels) {
    const Canvas& c = *lgpio_;
    // Dots of side 1, 3, 5 and 7 centred on (4, 9), (4, 24), (4, 39) and (4, 54).
    const struct { int centre_y, half; } kDotCases[] = {{9, 0}, {24, 1}, {39, 2}, {54, 3}};
    for (const auto& dot : kDotCases) {
        for (int y = dot.centre_y - dot.half - 1; y <= dot.centre_y + dot.half + 1; ++y) {
            for (int x = 4 - dot.half - 1; x <= 4 + dot.half + 1; ++x) {
                const bool in = x >= 4 - dot.half && x <= 4 + dot.half &&
                                y >= dot.centre_y - dot.half && y <= dot.centre_y + dot.half;
                EXPECT_EQ(c.At(x, y), in ? Ink::Black : Ink::White) << x << ", " << y;
            }
        }
    }
    // The outline's corners and the diagonals' ends and crossing.
    for (const auto& [x, y] : {std::pair{14, 9}, {54, 9}, {14, 49}, {54, 49}, {34, 29}, {30, 9}}) {
        EXPECT_EQ(c.At(x, y), Ink::Black) << x << ", " << y;
    }
    EXPECT_EQ(c.At(34, 20), Ink::White);
    // The filled square: columns 69 to 109 of rows 9 to 48, one row short of its outline.
    EXPECT_EQ(c.At(69, 9), Ink::Red);
    EXPECT_EQ(c.At(109, 48), Ink::Red);
    EXPECT_EQ(c.At(109, 49), Ink::White);
    EXPECT_EQ(c.At(68, 30), Ink::White);
    // The ring of radius 18 around (134, 29) and the disc around (175, 29).
    EXPECT_EQ(c.At(134, 11), Ink::Black);
    EXPECT_EQ(c.At(116, 29), Ink::Black);
    EXPECT_EQ(c.At(134, 29), Ink::White) << "the ring is hollow";
    EXPECT_EQ(c.At(175, 29), Ink::Black) << "the disc is full";
    EXPECT_EQ(c.At(175, 46), Ink::Black);
}

TEST_F(Showcase, ProgramsDifferOnlyInTheColoursOfFourShapes) {
    const Box moved[] = {kFilledSquare, kRing, kText1, kText2};
    int differing = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            const Ink a = lgpio_->At(x, y), b = wiringpi_->At(x, y);
            if (a == b) {
                continue;
            }
            ++differing;
            bool in_moved = false;
            for (const Box& box : moved) {
                in_moved = in_moved || box.Holds(x, y);
            }
            ASSERT_TRUE(in_moved) << "(" << x << ", " << y << ") differs";
            ASSERT_TRUE((a == Ink::Black && b == Ink::Red) || (a == Ink::Red && b == Ink::Black))
                << "(" << x << ", " << y << ") must move between the planes";
            const bool square = kFilledSquare.Holds(x, y);
            EXPECT_EQ(a, square ? Ink::Red : Ink::Black) << x << ", " << y;
        }
    }
    EXPECT_GT(differing, 1640) << "at least the whole square";
    // The two lower text lines are red in both programs.
    for (const Canvas* canvas : {lgpio_, wiringpi_}) {
        int red = 0, black = 0;
        for (const Box& box : {kText3, kText4}) {
            for (int y = box.y0; y <= box.y1; ++y) {
                for (int x = box.x0; x <= box.x1; ++x) {
                    red += canvas->At(x, y) == Ink::Red;
                    black += canvas->At(x, y) == Ink::Black;
                }
            }
        }
        EXPECT_GT(red, 500);
        EXPECT_EQ(black, 0);
    }
}

}  // namespace
