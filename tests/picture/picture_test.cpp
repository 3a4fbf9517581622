// The picture library in-process: plane layouts, PNG kinds, fitting and both quantisers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "tool_test_support.h"

namespace {

using epd_picture::Ink;
using epd_picture::InkPicture;
using epd_picture::kPanelHeight;
using epd_picture::kPanelWidth;
using epd_picture::Layout;
using epd_picture::Method;
using epd_picture::PlanePair;
using epd_picture::QuantiseOptions;

// Indexes by the default panel's width, so the picture must be kPanelWidth wide; any other width
// would read the wrong pixel.
Ink At(const InkPicture& picture, int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * kPanelWidth + x];
}

InkPicture OnePixel(int px, int py, Ink ink) {
    return epdtest::DrawInks([=](int x, int y) { return x == px && y == py ? ink : Ink::kWhite; });
}

// Indexes of the bytes that are not 0xFF, each with its value.
std::vector<std::pair<std::size_t, int>> Marked(const epd_picture::Plane& plane) {
    // The pairs come out in index order. Comparing the whole list therefore catches a stray byte
    // as well as a missing or wrong one.
    std::vector<std::pair<std::size_t, int>> marked;
    for (std::size_t i = 0; i < plane.size(); ++i) {
        if (plane[i] != 0xFF) {
            marked.emplace_back(i, plane[i]);
        }
    }
    return marked;
}

struct PixelCase {
    const char* name;
    Layout layout;
    int x;
    int y;
    // Index of the byte within the whole plane, not within its row.
    std::size_t byte;
    // The bit the pixel clears. The byte itself then reads 0xFF without this bit: mask 0x08 gives
    // 0xF7.
    int mask;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }
};

class PlaneLayout : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PlaneLayout, PutsAPixelOnItsByteAndBit) {
    const PixelCase& c = GetParam();
    const PlanePair black = epd_picture::ToPlanes(OnePixel(c.x, c.y, Ink::kBlack), c.layout);
    // ~ works on an int and sets the high bits too, so the & 0xFF is needed to get back to a
    // byte's value.
    const std::vector<std::pair<std::size_t, int>> expected{{c.byte, 0xFF & ~c.mask}};
    EXPECT_EQ(Marked(black.bw), expected);
    EXPECT_TRUE(Marked(black.red).empty());

    // A red pixel clears only the red plane: it stays white in the black/white one.
    const PlanePair red = epd_picture::ToPlanes(OnePixel(c.x, c.y, Ink::kRed), c.layout);
    EXPECT_TRUE(Marked(red.bw).empty());
    EXPECT_EQ(Marked(red.red), expected);
}

// Full screen: pixel (x, y) is bit 7 - y % 8 of byte 25 x + y / 8. Rotation-270 canvas:
// stored row 199 - x, column y, which puts logical (0, 0) on byte 4975, (10, 20) on byte 4727
// mask 0x08 and (199, 0) on byte 0, as the drawing library stores them.
INSTANTIATE_TEST_SUITE_P(
    Pixels, PlaneLayout,
    ::testing::Values(PixelCase{"FullTopLeft", Layout::kFullScreen, 0, 0, 0, 0x80},
                      PixelCase{"FullBelowTopLeft", Layout::kFullScreen, 0, 1, 0, 0x40},
                      PixelCase{"FullSecondColumn", Layout::kFullScreen, 1, 0, 25, 0x80},
                      PixelCase{"FullInside", Layout::kFullScreen, 10, 20, 252, 0x08},
                      PixelCase{"FullBottomLeft", Layout::kFullScreen, 0, 199, 24, 0x01},
                      PixelCase{"FullTopRight", Layout::kFullScreen, 199, 0, 4975, 0x80},
                      PixelCase{"FullBottomRight", Layout::kFullScreen, 199, 199, 4999, 0x01},
                      PixelCase{"GuiTopLeft", Layout::kGui270, 0, 0, 4975, 0x80},
                      PixelCase{"GuiInside", Layout::kGui270, 10, 20, 4727, 0x08},
                      PixelCase{"GuiTopRight", Layout::kGui270, 199, 0, 0, 0x80},
                      PixelCase{"GuiBottomRight", Layout::kGui270, 199, 199, 24, 0x01}),
    epdtest::CaseName());

TEST(Planes, ReadBackAsThePanelShowsThemWithRedOverBlack) {
    PlanePair planes;
    // Blank is all ones, so the planes start white and the two lines that follow clear single
    // bits.
    planes.bw.fill(0xFF);
    planes.red.fill(0xFF);
    planes.bw[0] = 0x3F;   // (0, 0) and (0, 1) black ...
    planes.red[0] = 0x7F;  // ... and (0, 0) red as well
    // Starts at a value no count can have, so a call that left it alone would fail the check
    // below.
    int conflicts = -1;
    const InkPicture picture = epd_picture::FromPlanes(planes, Layout::kFullScreen, &conflicts);
    // Red wins when the picture is read, yet the pixel still counts as a conflict: of the two
    // cleared bits in the black/white plane, one is cleared in the red plane too.
    EXPECT_EQ(At(picture, 0, 0), Ink::kRed);
    EXPECT_EQ(At(picture, 0, 1), Ink::kBlack);
    EXPECT_EQ(At(picture, 0, 2), Ink::kWhite);
    EXPECT_EQ(conflicts, 1);
    EXPECT_EQ(epd_picture::CountConflicts(planes), 1);
}

// Planes -> preview PNG -> planes again, through the PNG encoder and decoder and both
// quantisers: a picture of the three pure inks comes back bit for bit.
TEST(RoundTrip, PlanesThroughAPreviewComeBackTheSame) {
    for (const Layout layout : {Layout::kFullScreen, Layout::kGui270}) {
        const PlanePair planes = epd_picture::ToPlanes(epdtest::Mixed(), layout);
        // At scale 1 the preview has the panel's own size, so fitting copies it pixel for pixel.
        // Pure inks then leave the dither no error to spread, which is why both methods must give
        // the same planes.
        const std::vector<std::uint8_t> png =
            epd_picture::EncodePng(epd_picture::Render(epd_picture::FromPlanes(planes, layout), 1));
        const epd_picture::FittedPicture fitted =
            epd_picture::FitToPanel(epd_picture::DecodePng(png, "preview"));
        for (const Method method : {Method::kThreshold, Method::kDither}) {
            QuantiseOptions options;
            options.method = method;
            const PlanePair again =
                epd_picture::ToPlanes(epd_picture::Quantise(fitted, options), layout);
            EXPECT_EQ(again.bw, planes.bw);
            EXPECT_EQ(again.red, planes.red);
        }
    }
}

TEST(RoundTrip, ScaledPreviewShrinksBackToTheSamePlanes) {
    const InkPicture picture = epdtest::Mixed();
    // Every ink becomes a 3 x 3 block of one colour, 600 pixels across in all. Shrinking averages
    // each block to that same colour, so no pixel changes its ink on the way back.
    const epd_picture::RgbImage big = epd_picture::Render(picture, 3);
    ASSERT_EQ(big.width, 600);
    const InkPicture again = epd_picture::Quantise(epd_picture::FitToPanel(big), QuantiseOptions{});
    EXPECT_TRUE(again.pixels == picture.pixels);
}

// The same 200 x 200 picture of black, white and (in colour kinds) red, stored as every kind
// of PNG libpng knows; each must give the same planes. Transparent pixels count as white.
struct KindCase {
    const char* name;
    // One of libpng's colour types; its bits are tested below to tell colour and alpha.
    int color_type;
    int bit_depth;
    bool interlaced;
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

Ink ExpectedInk(int x, int y, bool colour) {
    // Squares of 10 pixels run in diagonal bands: (0, 0) is in band 0, white; (10, 0) in band 1,
    // black; (10, 10) in band 2, red or white; (20, 10) in band 3, transparent. KindPicture
    // repeats the band 3 test for its clear squares, so the two must change together.
    if ((x / 10 + y / 10) % 4 == 3) {
        return Ink::kWhite;  // transparent in the kinds with alpha
    }
    const int band = (x / 10 + y / 10) % 4;
    if (band == 1) {
        return Ink::kBlack;
    }
    return band == 2 && colour ? Ink::kRed : Ink::kWhite;
}

epdtest::PngRecipe KindPicture(const KindCase& kind) {
    // libpng's palette type carries the colour bit as well, so palette kinds count as colour and
    // expect red.
    const bool colour = (kind.color_type & PNG_COLOR_MASK_COLOR) != 0;
    const bool alpha = (kind.color_type & PNG_COLOR_MASK_ALPHA) != 0;
    const bool palette = kind.color_type == PNG_COLOR_TYPE_PALETTE;
    epdtest::PngRecipe recipe;
    recipe.width = kPanelWidth;
    recipe.height = kPanelHeight;
    recipe.color_type = kind.color_type;
    recipe.bit_depth = kind.bit_depth;
    recipe.interlaced = kind.interlaced;
    if (palette) {
        recipe.palette = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 0, 0}};
        recipe.palette_alpha = {255, 255, 255, 0};  // entry 3: black, but transparent
    }
    // The full level for the depth: 1 for one bit, 15 for four, 255 for eight and 65535 for
    // sixteen.
    const int max = (1 << kind.bit_depth) - 1;
    for (int y = 0; y < kPanelHeight; ++y) {
        std::vector<png_byte> row;
        int bits = 0;
        int acc = 0;
        // Appends one sample to the row in the order PNG stores it. Sixteen bits go high byte
        // first, eight bits as they are, and smaller samples are gathered in acc until they fill a
        // byte.
        const auto sample = [&](int value) {
            if (kind.bit_depth == 16) {
                row.push_back(static_cast<png_byte>(value >> 8));
                row.push_back(static_cast<png_byte>(value & 0xFF));
            } else if (kind.bit_depth == 8) {
                row.push_back(static_cast<png_byte>(value));
            } else {
                // Earlier samples move up, so the leftmost pixel ends in the high bits. Four
                // palette indexes 0, 0, 1, 1 at two bits make 0x05.
                acc = (acc << kind.bit_depth) | value;
                bits += kind.bit_depth;
                // Depths of 1, 2 and 4 reach 8 exactly. These kinds have one sample a pixel, so
                // 200 pixels fill 25, 50 or 100 whole bytes and nothing is left over at the end of
                // a row.
                if (bits == 8) {
                    row.push_back(static_cast<png_byte>(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        };
        for (int x = 0; x < kPanelWidth; ++x) {
            const bool clear = (x / 10 + y / 10) % 4 == 3;
            const Ink ink = ExpectedInk(x, y, colour);
            if (palette) {
                // Palette entries: 0 white, 1 black, 2 red, 3 transparent.
                sample(clear ? 3 : ink == Ink::kBlack ? 1 : ink == Ink::kRed ? 2 : 0);
                // A palette pixel is a single index; its colour and alpha come from the palette,
                // so no further samples follow.
                continue;
            }
            // Alpha kinds draw the transparent squares black, so that the alpha must be used.
            const bool dark = ink == Ink::kBlack || (alpha && clear);
            const int level = dark ? 0 : max;
            if (colour) {
                // Red is full, zero, zero. For the other inks the three samples share one level,
                // which gives black or white.
                sample(ink == Ink::kRed ? max : level);
                sample(ink == Ink::kRed ? 0 : level);
                sample(ink == Ink::kRed ? 0 : level);
            } else {
                sample(level);
            }
            if (alpha) {
                // Alpha is either nothing or full here; the values between are left to
                // HalfTransparentBlackIsCompositedOverWhite.
                sample(clear ? 0 : max);
            }
        }
        recipe.rows.push_back(row);
    }
    return recipe;
}

class PngKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(PngKinds, GiveThePlanesOfTheirPixels) {
    const KindCase& kind = GetParam();
    const bool colour = (kind.color_type & PNG_COLOR_MASK_COLOR) != 0;
    const epd_picture::RgbImage image =
        epd_picture::DecodePng(epdtest::MakePng(KindPicture(kind)), kind.name);
    const InkPicture inks =
        epd_picture::Quantise(epd_picture::FitToPanel(image), QuantiseOptions{});
    // The expected picture comes from the same ExpectedInk that drew the source, with colour alone
    // deciding whether band 2 is red. Depth, interlacing and alpha must leave no trace.
    const InkPicture expected =
        epdtest::DrawInks([colour](int x, int y) { return ExpectedInk(x, y, colour); });
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print tens of thousands of inks.
    EXPECT_TRUE(inks.pixels == expected.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngKinds,
    ::testing::Values(KindCase{"Grey1", PNG_COLOR_TYPE_GRAY, 1, false},
                      KindCase{"Grey4", PNG_COLOR_TYPE_GRAY, 4, false},
                      KindCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, false},
                      KindCase{"Grey16", PNG_COLOR_TYPE_GRAY, 16, false},
                      KindCase{"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
                      KindCase{"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
                      KindCase{"Rgb8", PNG_COLOR_TYPE_RGB, 8, false},
                      KindCase{"Rgb8Interlaced", PNG_COLOR_TYPE_RGB, 8, true},
                      KindCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, false},
                      KindCase{"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
                      KindCase{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
                      KindCase{"Palette2", PNG_COLOR_TYPE_PALETTE, 2, false},
                      KindCase{"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false}),
    epdtest::CaseName());

TEST(PngInput, HalfTransparentBlackIsCompositedOverWhite) {
    epdtest::PngRecipe recipe;
    recipe.width = 2;
    recipe.height = 1;
    recipe.color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    recipe.rows = {{0, 64, 0, 192}};  // black at alpha 64, black at alpha 192
    const epd_picture::RgbImage image = epd_picture::DecodePng(epdtest::MakePng(recipe), "alpha");
    // Over white, black leaves 255 less its alpha: 255 - 64 = 191 and 255 - 192 = 63. The grey is
    // spread over three equal channels, as a decoded image is RGB whatever the file held.
    EXPECT_EQ(image.rgb, (std::vector<std::uint8_t>{191, 191, 191, 63, 63, 63}));
}

// Fitting: the longer side fills the panel, the picture is centred and the rest is white.
struct FitCase {
    const char* name;
    int width;
    int height;
    // Where the picture must land on the panel, in the order x, y, width, height.
    epd_picture::Box box;
    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fit, KeepsTheAspectCentresAndPadsWithWhite) {
    const FitCase& c = GetParam();
    // All black, so that the box shows in the quantised picture.
    const std::vector<std::uint8_t> black(static_cast<std::size_t>(c.width) * c.height * 3, 0);
    const epd_picture::RgbImage image =
        epd_picture::DecodePng(epdtest::MakeRgbPng(c.width, c.height, black), c.name);
    const epd_picture::FittedPicture fitted = epd_picture::FitToPanel(image);
    EXPECT_EQ(fitted.box.x, c.box.x);
    EXPECT_EQ(fitted.box.y, c.box.y);
    EXPECT_EQ(fitted.box.width, c.box.width);
    EXPECT_EQ(fitted.box.height, c.box.height);
    // Black and white are pure inks, so both methods must draw the same sharp box, with nothing
    // spilling over its edge.
    for (const Method method : {Method::kThreshold, Method::kDither}) {
        QuantiseOptions options;
        options.method = method;
        const InkPicture inks = epd_picture::Quantise(fitted, options);
        const InkPicture expected = epdtest::DrawInks([&c](int x, int y) {
            const bool inside = x >= c.box.x && x < c.box.x + c.box.width && y >= c.box.y &&
                                y < c.box.y + c.box.height;
            return inside ? Ink::kBlack : Ink::kWhite;
        });
        EXPECT_TRUE(inks.pixels == expected.pixels);
    }
}

// The short side is rounded to the nearest pixel but is at least 1, and the offset is rounded
// down. 30 x 20 gives 133.3, so 133 high at y 33; 3 x 1 gives 66.7, so 67 high at y 66; 1000 x 1
// gives 0.2, so 1 high at y 99.
INSTANTIATE_TEST_SUITE_P(Sizes, Fit,
                         ::testing::Values(FitCase{"Exact", 200, 200, {0, 0, 200, 200}},
                                           FitCase{"Wide", 400, 200, {0, 50, 200, 100}},
                                           FitCase{"Tall", 50, 200, {75, 0, 50, 200}},
                                           FitCase{"SmallWide", 30, 20, {0, 33, 200, 133}},
                                           FitCase{"OnePixel", 1, 1, {0, 0, 200, 200}},
                                           FitCase{"ThinLine", 1000, 1, {0, 99, 200, 1}},
                                           FitCase{"OddPad", 3, 1, {0, 66, 200, 67}},
                                           FitCase{"BigSquare", 1234, 1234, {0, 0, 200, 200}}),
                         epdtest::CaseName());

TEST(Fit, ShrinksByAreaAverage) {
    // 2 x 2 blocks of a 400 x 400 picture become single pixels, unblurred; a 1-pixel
    // checkerboard averages to mid grey, 127.5 exactly, which rounds up.
    std::vector<std::uint8_t> blocks(400 * 400 * 3);
    std::vector<std::uint8_t> checker(400 * 400 * 3);
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 400; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * 400 + x) * 3;
            // Halving x and y makes the value constant over each 2 x 2 block, so panel pixel (x,
            // y) covers one block and should be black where (x + y) % 3 is 0, as the loop below
            // expects.
            std::fill_n(&blocks[i], 3, ((x / 2 + y / 2) % 3 == 0) ? 0 : 255);
            // Any 2 x 2 block holds two 0s and two 255s: 510 / 4 = 127.5.
            std::fill_n(&checker[i], 3, ((x + y) % 2 == 0) ? 0 : 255);
        }
    }
    const epd_picture::FittedPicture fitted =
        epd_picture::FitToPanel(epd_picture::DecodePng(epdtest::MakeRgbPng(400, 400, blocks), "b"));
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            const int expected = (x + y) % 3 == 0 ? 0 : 255;
            ASSERT_EQ(fitted.canvas.rgb[(static_cast<std::size_t>(y) * kPanelWidth + x) * 3],
                      expected)
                << "at (" << x << ", " << y << ")";
        }
    }
    const epd_picture::FittedPicture grey = epd_picture::FitToPanel(
        epd_picture::DecodePng(epdtest::MakeRgbPng(400, 400, checker), "c"));
    EXPECT_TRUE(std::all_of(grey.canvas.rgb.begin(), grey.canvas.rgb.end(),
                            [](std::uint8_t v) { return v == 128; }));
}

TEST(Fit, EnlargesSmoothlyBetweenPixelCentres) {
    // Black | white, two pixels wide, enlarged to 200 across: a ramp with its middle at 100.
    const epd_picture::FittedPicture fitted = epd_picture::FitToPanel(epd_picture::DecodePng(
        epdtest::MakeRgbPng(2, 2, {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255}), "r"));
    // Reads the first channel along the top row; both source rows are alike, so one row is enough.
    const auto level = [&fitted](int x) {
        return fitted.canvas.rgb[static_cast<std::size_t>(x) * 3];
    };
    // One source pixel covers 100 across, so the two centres fall at 50 and 150 and the ramp runs
    // between them. Pixel 49 has its centre at 49.5 and is still black, and pixel 150 at 150.5 is
    // already white. Pixels 99 and 100 lie on either side of the middle, at about 126 and 129.
    EXPECT_EQ(level(0), 0);
    EXPECT_EQ(level(49), 0);
    EXPECT_LT(level(99), 128);
    EXPECT_GE(level(100), 128);
    EXPECT_EQ(level(150), 255);
    EXPECT_EQ(level(199), 255);
    // The level must never fall from left to right, which rules out ringing or a step back between
    // the points checked above.
    for (int x = 1; x < kPanelWidth; ++x) {
        ASSERT_GE(level(x), level(x - 1));
    }
}

// Threshold quantising of single colours: red where red is the nearest ink, otherwise luma
// against the threshold; without red, red parts go by their luma.
struct ColourCase {
    const char* name;
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
    // The lowest luma that turns white: 128 against 128 is white and 127 is black. At 0 even black
    // is white, since its luma is not below the threshold.
    int threshold;
    bool allow_red;
    Ink ink;
    friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
};

class Threshold : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Threshold, ChoosesTheInk) {
    const ColourCase& c = GetParam();
    std::vector<std::uint8_t> rgb;
    // Fills a picture of the panel's own size, so fitting neither blends nor pads and the colour
    // reaches the quantiser as given.
    for (int i = 0; i < kPanelWidth * kPanelHeight; ++i) {
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
    QuantiseOptions options;
    options.threshold = c.threshold;
    options.allow_red = c.allow_red;
    const InkPicture inks = epd_picture::Quantise(
        epd_picture::FitToPanel(epd_picture::DecodePng(epdtest::MakeRgbPng(200, 200, rgb), c.name)),
        options);
    EXPECT_TRUE(std::all_of(inks.pixels.begin(), inks.pixels.end(),
                            [&c](Ink ink) { return ink == c.ink; }));
}

// Straight distances in RGB explain the reds. DarkRed is about 106 from red and 151 from black, so
// it is red; VeryDarkRed is 165 from red and 90 from black, so it is not. Pink is nearer to white.
// OrangeWithoutRed has a luma of about 194 and turns white, while pure red, at 76, turns black.
INSTANTIATE_TEST_SUITE_P(
    Colours, Threshold,
    ::testing::Values(ColourCase{"GreyBelow", 127, 127, 127, 128, true, Ink::kBlack},
                      ColourCase{"GreyAt", 128, 128, 128, 128, true, Ink::kWhite},
                      ColourCase{"GreyBelowHighThreshold", 199, 199, 199, 200, true, Ink::kBlack},
                      ColourCase{"ThresholdZeroAllWhite", 0, 0, 0, 0, true, Ink::kWhite},
                      ColourCase{"Black", 0, 0, 0, 255, true, Ink::kBlack},
                      ColourCase{"White", 255, 255, 255, 255, true, Ink::kWhite},
                      ColourCase{"Red", 255, 0, 0, 128, true, Ink::kRed},
                      ColourCase{"DarkRed", 150, 10, 10, 128, true, Ink::kRed},
                      ColourCase{"Orange", 255, 120, 0, 128, true, Ink::kRed},
                      ColourCase{"VeryDarkRed", 90, 0, 0, 128, true, Ink::kBlack},
                      ColourCase{"Pink", 255, 170, 170, 128, true, Ink::kWhite},
                      ColourCase{"Yellow", 255, 255, 0, 128, true, Ink::kWhite},
                      ColourCase{"Blue", 0, 0, 255, 128, true, Ink::kBlack},
                      ColourCase{"RedWithoutRed", 255, 0, 0, 128, false, Ink::kBlack},
                      ColourCase{"OrangeWithoutRed", 255, 200, 0, 128, false, Ink::kWhite}),
    epdtest::CaseName());

// Dithers one flat colour over the whole panel. The size matches the panel's, so there is no
// padding to upset the shares counted from the result.
InkPicture DitherFlat(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool allow_red) {
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < kPanelWidth * kPanelHeight; ++i) {
        rgb.insert(rgb.end(), {r, g, b});
    }
    QuantiseOptions options;
    options.method = Method::kDither;
    options.allow_red = allow_red;
    return epd_picture::Quantise(
        epd_picture::FitToPanel(epd_picture::DecodePng(epdtest::MakeRgbPng(200, 200, rgb), "flat")),
        options);
}

int Count(const InkPicture& picture, Ink ink) {
    return static_cast<int>(std::count(picture.pixels.begin(), picture.pixels.end(), ink));
}

TEST(Dither, KeepsTheMeanOfAGreyAndNeverTurnsItRed) {
    for (const int level : {32, 64, 128, 192, 224}) {
        const InkPicture inks =
            DitherFlat(static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level),
                       static_cast<std::uint8_t>(level), true);
        const double white =
            Count(inks, Ink::kWhite) / static_cast<double>(kPanelWidth * kPanelHeight);
        // Grey 64 should give 64 / 255 = 25.1 % white. The tolerance of 0.01 is 400 of the 40000
        // pixels.
        EXPECT_NEAR(white, level / 255.0, 0.01) << "grey " << level;
        EXPECT_EQ(Count(inks, Ink::kRed), 0) << "grey " << level;
        // Spread evenly, without bands or clumps: every 20 x 20 block holds about the same
        // share of white, except along the top, where the error has yet to build up.
        constexpr int kBlock = 20;
        // Starts at the second row of blocks, which leaves out the top 20 lines.
        for (int by = kBlock; by < kPanelHeight; by += kBlock) {
            for (int bx = 0; bx < kPanelWidth; bx += kBlock) {
                int whites = 0;
                for (int y = by; y < by + kBlock; ++y) {
                    for (int x = bx; x < bx + kBlock; ++x) {
                        whites += At(inks, x, y) == Ink::kWhite ? 1 : 0;
                    }
                }
                // A block has 400 pixels, so the tolerance of 0.05 lets it be 20 whites off. That
                // is looser than for the whole picture because a small block cuts through the
                // pattern.
                ASSERT_NEAR(whites / double{kBlock * kBlock}, level / 255.0, 0.05)
                    << "grey " << level << ", block at (" << bx << ", " << by << ")";
            }
        }
        // Error that only ran along the rows would repeat each row as the one above.
        int repeated = 0;
        // Each row is compared with the one above it, so the loop must not start at row 0, which
        // has none.
        for (int y = kBlock; y < kPanelHeight; ++y) {
            const Ink* row = inks.pixels.data() + static_cast<std::size_t>(y) * kPanelWidth;
            repeated += std::equal(row, row + kPanelWidth, row - kPanelWidth) ? 1 : 0;
        }
        EXPECT_EQ(repeated, 0) << "grey " << level;
    }
}

// The colour lies halfway between red and white: 128 / 255 leaves about half of the pixels white
// and half red. Both inks have a full red channel, so black has no part in the mix.
TEST(Dither, MixesRedAndWhiteForALightRed) {
    const InkPicture inks = DitherFlat(255, 128, 128, true);
    const double red = Count(inks, Ink::kRed) / static_cast<double>(kPanelWidth * kPanelHeight);
    EXPECT_NEAR(red, 0.5, 0.02);
    EXPECT_EQ(Count(inks, Ink::kBlack), 0);
}

TEST(Dither, TurnsRedIntoTheGreyOfItsLumaWithoutRed) {
    const InkPicture inks = DitherFlat(255, 0, 0, false);
    EXPECT_EQ(Count(inks, Ink::kRed), 0);
    const double white = Count(inks, Ink::kWhite) / static_cast<double>(kPanelWidth * kPanelHeight);
    // Red's weight in the luma is 0.299, so pure red, at 255, is as light as a grey of 76 and
    // should leave that share of the pixels white.
    EXPECT_NEAR(white, 0.299, 0.01);
}

TEST(Dither, LeavesThePaddingWhite) {
    // A mid-grey band 200 x 40 in the middle: its error must not leak into the white around it.
    std::vector<std::uint8_t> rgb(200 * 40 * 3, 100);
    QuantiseOptions options;
    options.method = Method::kDither;
    // At 200 x 40 the band already has the panel's width and is not scaled; it sits on rows 80 to
    // 119, with 80 rows of padding above and below.
    const InkPicture inks = epd_picture::Quantise(
        epd_picture::FitToPanel(epd_picture::DecodePng(epdtest::MakeRgbPng(200, 40, rgb), "band")),
        options);
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            // Just the padding is checked. The band itself is a mixture of inks, and the rows
            // right under it are where error carried downwards would first appear.
            if (y < 80 || y >= 120) {
                ASSERT_EQ(At(inks, x, y), Ink::kWhite) << "at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST(PlanesFromPictures, NeverHoldAPixelBlackAndRed) {
    for (const Method method : {Method::kThreshold, Method::kDither}) {
        // A gradient through every hue and lightness.
        std::vector<std::uint8_t> rgb;
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                // The last channel follows the product of the other two: at most 255 * 255 >> 8 =
                // 254, which fits a byte.
                rgb.insert(rgb.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                       static_cast<std::uint8_t>((x * y) >> 8)});
            }
        }
        QuantiseOptions options;
        options.method = method;
        const InkPicture inks =
            epd_picture::Quantise(epd_picture::FitToPanel(epd_picture::DecodePng(
                                      epdtest::MakeRgbPng(256, 256, rgb), "g")),
                                  options);
        for (const Layout layout : {Layout::kFullScreen, Layout::kGui270}) {
            const PlanePair planes = epd_picture::ToPlanes(inks, layout);
            // Without red and black in the picture a count of 0 would prove nothing, so the two
            // checks that follow make sure that both are there.
            EXPECT_EQ(epd_picture::CountConflicts(planes), 0);
            EXPECT_GT(Count(inks, Ink::kRed), 0);
            EXPECT_GT(Count(inks, Ink::kBlack), 0);
        }
    }
}

TEST(CppSource, WritesOneNamedArrayThatReadsBack) {
    const PlanePair planes = epd_picture::ToPlanes(epdtest::Mixed(), Layout::kFullScreen);
    // Each string becomes a comment line above the array, and the empty one becomes a bare // with
    // no trailing space.
    const std::string text =
        epd_picture::FormatCppArray("gImage_7", planes.bw, {"What it is.", "", "Who made it."});
    // rfind with position 0 can match at the very start and nowhere else, so this checks a prefix
    // without searching the rest.
    EXPECT_EQ(
        text.rfind("// What it is.\n//\n// Who made it.\nconst uint8_t gImage_7[5000] = {\n", 0),
        0U);
    EXPECT_EQ(text.substr(text.size() - 3), "};\n");
    const std::vector<epd_picture::NamedPlane> arrays = epd_picture::ParseCppArrays(text, "t");
    ASSERT_EQ(arrays.size(), 1U);
    EXPECT_EQ(arrays[0].name, "gImage_7");
    EXPECT_EQ(arrays[0].plane, planes.bw);
    // The name goes into C++ source as it is, so it must be an identifier: a leading digit and a
    // hyphen are both refused.
    EXPECT_THROW(epd_picture::FormatCppArray("7up", planes.bw, {}), epd_picture::Error);
    EXPECT_THROW(epd_picture::FormatCppArray("a-b", planes.bw, {}), epd_picture::Error);
}

// Each is refused with the place of what is wrong, line and byte, and quotes none of the source:
// a plane file may be someone else's to read.
TEST(CppSource, RejectsArraysThatAreNoPlaneNamingThePlace) {
    std::string planes = "// made by hand\nconst uint8_t secret_name[5000] = {";
    for (int i = 0; i < 5000; ++i) {
        planes += i == 17 ? "\n 0x1F5," : "0xFF,";
    }
    // Byte offsets count from 0. The first line takes 16 characters with its newline and "const
    // uint8_t " another 14, so the place given is that of the name.
    const std::string array = "the array at line 2 (byte 30)";
    const struct {
        std::string source;
        std::string message;
    } cases[] = {
        {"// made by hand\nconst uint8_t secret_name[5000] = { 1, 2, 3, 4 };",
         "t: " + array + " has 4 bytes, a plane has 5000"},
        {planes + "};", "t: the item at line 3 (byte 138) of " + array + " is not a byte"},
        {"// made by hand\nconst uint8_t secret_name[5000] = { 1, 2",
         "t: " + array +
             " has no complete { ... } "
             "initialiser"},
        {"/* 0x1F5 */ // nothing here\n", "t: no array found"},
    };
    // The four are an array too short, an item out of range, an initialiser cut off and a number
    // that stands in a comment and so makes no array.
    for (const auto& c : cases) {
        try {
            epd_picture::ParseCppArrays(c.source, "t");
            ADD_FAILURE() << "taken: " << c.message;
        } catch (const epd_picture::Error& error) {
            // Compared whole, so a message that quoted secret_name or the bad item would fail.
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

}  // namespace
