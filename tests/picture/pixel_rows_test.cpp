// Pictures in memory, row by row: fitted exactly as a PNG file of the same pixels is.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "tool_test_support.h"

namespace {

using epd_picture::PixelLayout;

// Builds the same random pixels twice, as rows in memory and as an encoded PNG, and expects
// FitPixelRows on the first to give the same source size, box and canvas as DecodeFittedPng on the
// second. Make turns a LayoutCase into both forms, and the parameterised test compares the two
// results, so the PNG path is the reference and no expected pixels are stored. A separate test
// checks the exact error text for rows that cannot form a picture.
struct LayoutCase {
    std::string name;
    PixelLayout layout;
    int bytes_per_pixel;
    int png_colour_type;  // the PNG that holds the same pixels
    int png_depth;
    int width;
    int height;
};

// The same picture twice: rows in memory in the case's layout, each in a block of its own
// and bottom row first in memory, and a PNG file image of the same pixels.
struct TwoForms {
    // Owns the bytes that pixels.rows points into. Moving a TwoForms keeps those pointers good,
    // but a copy's pixels would still point into the original.
    std::vector<std::vector<std::uint8_t>> rows;
    epd_picture::PixelRows pixels;
    std::vector<std::uint8_t> png;
};

TwoForms Make(const LayoutCase& c) {
    // Seeded from the size alone, so a case gets the same pixels on every run: 733 x 421 gives
    // seed 23144.
    std::mt19937 random(static_cast<unsigned>(c.width * 31 + c.height));
    std::uniform_int_distribution<int> byte(0, 255);
    TwoForms forms;
    forms.rows.resize(static_cast<std::size_t>(c.height));
    epdtest::PngRecipe recipe;
    recipe.width = c.width;
    recipe.height = c.height;
    recipe.color_type = c.png_colour_type;
    recipe.bit_depth = c.png_depth;
    // Filled from the bottom up, yet rows[0] is still the top row of the picture.
    for (int y = c.height - 1; y >= 0; --y) {
        std::vector<std::uint8_t>& row = forms.rows[static_cast<std::size_t>(y)];
        std::vector<png_byte> png_row;
        for (int x = 0; x < c.width; ++x) {
            for (int b = 0; b < c.bytes_per_pixel; ++b) {
                row.push_back(static_cast<std::uint8_t>(byte(random)));
            }
            // Taken only once the pixel's bytes are in, since push_back may move the block. At 3
            // bytes per pixel, the second pixel starts at 6 - 3 = 3.
            const std::uint8_t* px = &row[row.size() - static_cast<std::size_t>(c.bytes_per_pixel)];
            switch (c.layout) {
                case PixelLayout::kGrey16:  // little-endian in memory, big-endian in a PNG
                    png_row.insert(png_row.end(), {px[1], px[0]});
                    break;
                case PixelLayout::kRgbx:  // the fourth byte is in no PNG
                    // The fourth byte is random in memory, so a fit that let it affect the colour
                    // would differ from the PNG's.
                    png_row.insert(png_row.end(), px, px + 3);
                    break;
                default:
                    png_row.insert(png_row.end(), px, px + c.bytes_per_pixel);
            }
        }
        // Inserting at the front undoes the bottom-up loop: rows 2, 1, 0 end up as 0, 1, 2, the
        // top-first order a PNG needs.
        recipe.rows.insert(recipe.rows.begin(), png_row);
    }
    forms.pixels.width = c.width;
    forms.pixels.height = c.height;
    forms.pixels.layout = c.layout;
    // Pointers are collected after every row is complete, because a row that still grew could
    // leave its pointer dangling.
    for (const std::vector<std::uint8_t>& row : forms.rows) {
        forms.pixels.rows.push_back(row.data());
    }
    forms.png = epdtest::MakePng(recipe);
    return forms;
}

class PixelRowsFit : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PixelRowsFit, GivesWhatThePngOfTheSamePixelsGives) {
    const TwoForms forms = Make(GetParam());
    const epd_picture::FittedPicture from_memory = epd_picture::FitPixelRows(forms.pixels);
    const epd_picture::FittedPicture from_file = epd_picture::DecodeFittedPng(forms.png, "same");
    EXPECT_EQ(from_memory.source_width, from_file.source_width);
    EXPECT_EQ(from_memory.source_height, from_file.source_height);
    EXPECT_EQ(from_memory.box.x, from_file.box.x);
    EXPECT_EQ(from_memory.box.y, from_file.box.y);
    EXPECT_EQ(from_memory.box.width, from_file.box.width);
    EXPECT_EQ(from_memory.box.height, from_file.box.height);
    EXPECT_TRUE(from_memory.canvas.rgb == from_file.canvas.rgb);
}

// Shrunk by whole and by uneven steps (rows summed in bands), the same size, enlarged.
INSTANTIATE_TEST_SUITE_P(
    EveryLayout, PixelRowsFit,
    ::testing::Values(
        LayoutCase{"rgb_shrunk", PixelLayout::kRgb, 3, PNG_COLOR_TYPE_RGB, 8, 733, 421},
        LayoutCase{"rgbx_shrunk", PixelLayout::kRgbx, 4, PNG_COLOR_TYPE_RGB, 8, 640, 960},
        LayoutCase{"rgba_shrunk", PixelLayout::kRgba, 4, PNG_COLOR_TYPE_RGBA, 8, 517, 300},
        LayoutCase{"grey_shrunk", PixelLayout::kGrey, 1, PNG_COLOR_TYPE_GRAY, 8, 401, 999},
        LayoutCase{"grey16_shrunk", PixelLayout::kGrey16, 2, PNG_COLOR_TYPE_GRAY, 16, 300, 250},
        LayoutCase{"rgb_same_size", PixelLayout::kRgb, 3, PNG_COLOR_TYPE_RGB, 8, 200, 200},
        LayoutCase{"rgba_enlarged", PixelLayout::kRgba, 4, PNG_COLOR_TYPE_RGBA, 8, 31, 17},
        LayoutCase{"grey16_enlarged", PixelLayout::kGrey16, 2, PNG_COLOR_TYPE_GRAY, 16, 3, 50}),
    epdtest::CaseName());

TEST(PixelRowsFit, RefusesWhatCannotBeAPicture) {
    const std::vector<std::uint8_t> row(3 * 10, 0);
    // Returns the error's message, or "accepted" if nothing was thrown, so one comparison checks
    // both the refusal and its reason.
    const auto refused = [](const epd_picture::PixelRows& pixels) {
        try {
            epd_picture::FitPixelRows(pixels);
        } catch (const epd_picture::Error& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    epd_picture::PixelRows empty;
    EXPECT_EQ(refused(empty), "the picture has no pixels");

    epd_picture::PixelRows wide;
    wide.width = epd_picture::kMaxPictureSide + 1;
    wide.height = 1;
    // The block holds only 30 bytes, so the width must be refused before the row is read.
    wide.rows = {row.data()};
    EXPECT_EQ(refused(wide), "the picture is 100001 x 1 pixels; a side may be at most 100000");

    epd_picture::PixelRows short_of_rows;
    short_of_rows.width = 10;
    short_of_rows.height = 2;
    short_of_rows.rows = {row.data()};
    EXPECT_EQ(refused(short_of_rows), "the picture's rows do not match its height");
    // The count now matches the height of 2, but a null row is refused with the same message.
    short_of_rows.rows = {row.data(), nullptr};
    EXPECT_EQ(refused(short_of_rows), "the picture's rows do not match its height");
}

}  // namespace
