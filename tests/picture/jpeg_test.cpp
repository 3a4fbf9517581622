// JPEG pictures and filling the panel: a JPEG of every kind fits as its whole decode fits, turns
// upright as its EXIF orientation says, and is refused when damaged, cut short or beyond the
// bounds; a picture of either kind filling the panel is its centred crop fitted; a pipe is read
// as a file is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <jpeglib.h>
#include <cstdint>
#include <cstdio>

#include <string>
#include <thread>
#include <vector>

#include "epd_picture.h"
#include "jpeg_decode.h"
#include "jpeg_make.h"
#include "tool_test_support.h"

namespace {

using namespace epd_picture;
using epdtest::JpegRecipe;
using epdtest::MakeJpeg;

// The JPEG decoded whole with libjpeg's plain API, as a reference.
RgbImage DecodeWhole(const std::vector<std::uint8_t>& bytes) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    RgbImage image;
    image.width = static_cast<int>(cinfo.output_width);
    image.height = static_cast<int>(cinfo.output_height);
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row[1] = {
            &image.rgb[static_cast<std::size_t>(cinfo.output_scanline) * image.width * 3]};
        jpeg_read_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

JpegRecipe Gradient(int width, int height, JpegRecipe::Kind kind = JpegRecipe::kRgb) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.kind = kind;
    recipe.samples = epdtest::GradientRgb(width, height);
    if (kind == JpegRecipe::kGrey) {
        std::vector<std::uint8_t> grey;
        for (std::size_t i = 0; i < recipe.samples.size(); i += 3) {
            grey.push_back(recipe.samples[i]);
        }
        recipe.samples = grey;
    }
    return recipe;
}

struct FitCase {
    const char* name;
    JpegRecipe recipe;
};

class JpegFit : public ::testing::TestWithParam<FitCase> {};

// Row by row into the fitter gives the very pixels that fitting the whole decode gives.
TEST_P(JpegFit, IsTheWholeDecodeFitted) {
    const std::vector<std::uint8_t> jpeg = MakeJpeg(GetParam().recipe);
    const FittedPicture fitted = DecodeFittedPicture(jpeg, "photo.jpg");
    const FittedPicture expected = FitToPanel(DecodeWhole(jpeg));
    EXPECT_EQ(fitted.source_width, GetParam().recipe.width);
    EXPECT_EQ(fitted.source_height, GetParam().recipe.height);
    EXPECT_EQ(fitted.box.width, expected.box.width);
    EXPECT_EQ(fitted.box.height, expected.box.height);
    EXPECT_TRUE(fitted.canvas.rgb == expected.canvas.rgb);
}

JpegRecipe Progressive(JpegRecipe recipe) {
    recipe.progressive = true;
    return recipe;
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegFit,
                         ::testing::Values(FitCase{"Baseline", Gradient(640, 480)},
                                           FitCase{"Progressive", Progressive(Gradient(333, 517))},
                                           FitCase{"Grey", Gradient(300, 200, JpegRecipe::kGrey)},
                                           FitCase{"Small", Gradient(37, 21)},
                                           FitCase{"PanelSize", Gradient(200, 200)}),
                         epdtest::CaseName());

// Adobe's inverted CMYK comes out as the colour it stands for.
TEST(JpegColour, CmykIsTurnedIntoRgb) {
    JpegRecipe recipe;
    recipe.width = 64;
    recipe.height = 64;
    recipe.kind = JpegRecipe::kCmyk;
    // No cyan (255, inverted), full magenta and yellow, no black: red.
    for (int i = 0; i < 64 * 64; ++i) {
        recipe.samples.insert(recipe.samples.end(), {255, 0, 0, 255});
    }
    const FittedPicture fitted = DecodeFittedPicture(MakeJpeg(recipe), "cmyk.jpg");
    const std::uint8_t* centre = &fitted.canvas.rgb[(100 * kPanelWidth + 100) * 3];
    EXPECT_GT(centre[0], 245);
    EXPECT_LT(centre[1], 10);
    EXPECT_LT(centre[2], 10);
}

// A landscape picture, 300 x 200 as stored, with a dark square in its stored top-left corner.
struct OrientationCase {
    int orientation;
    bool portrait;  // upright, the picture stands on its short side
    bool at_right;  // where the square is, upright
    bool at_bottom;
};

TEST(JpegOrientation, TurnsThePictureUpright) {
    JpegRecipe recipe;
    recipe.width = 300;
    recipe.height = 200;
    recipe.samples.assign(300 * 200 * 3, 255);
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            std::fill_n(&recipe.samples[(static_cast<std::size_t>(y) * 300 + x) * 3], 3, 0);
        }
    }
    constexpr OrientationCase kCases[] = {
        {1, false, false, false}, {2, false, true, false}, {3, false, true, true},
        {4, false, false, true},  {5, true, false, false}, {6, true, true, false},
        {7, true, true, true},    {8, true, false, true},
    };
    for (const OrientationCase& c : kCases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        recipe.orientation = c.orientation;
        const FittedPicture fitted = DecodeFittedPicture(MakeJpeg(recipe), "turned.jpg");
        const Box& box = fitted.box;
        EXPECT_EQ(box.width < box.height, c.portrait);
        EXPECT_EQ(fitted.source_width < fitted.source_height, c.portrait);
        // 5 pixels in from the box's corner, inside the square's 33 or so.
        const int x = c.at_right ? box.x + box.width - 6 : box.x + 5;
        const int y = c.at_bottom ? box.y + box.height - 6 : box.y + 5;
        const int ox = c.at_right ? box.x + 5 : box.x + box.width - 6;
        EXPECT_LT(fitted.canvas.rgb[(static_cast<std::size_t>(y) * kPanelWidth + x) * 3], 40);
        EXPECT_GT(fitted.canvas.rgb[(static_cast<std::size_t>(y) * kPanelWidth + ox) * 3], 215);
    }
}

TEST(JpegOrientation, IsReadOnlyFromAWellFormedBlock) {
    std::vector<std::uint8_t> exif = epdtest::detail::ExifWithOrientation(6);
    EXPECT_EQ(ExifOrientation(exif.data(), exif.size()), 6);
    // Big-endian, the same entry.
    const std::vector<std::uint8_t> big = {'E', 'x', 'i',  'f',  0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                                           0,   1,   0x01, 0x12, 0, 3, 0,   0,   0, 1,  0, 8, 0, 0};
    EXPECT_EQ(ExifOrientation(big.data(), big.size()), 8);
    std::vector<std::uint8_t> nine = exif;
    nine[24] = 9;  // no such orientation
    EXPECT_EQ(ExifOrientation(nine.data(), nine.size()), kUpright);
    std::vector<std::uint8_t> far = exif;
    far[10] = 0xF0;  // the directory beyond the block
    EXPECT_EQ(ExifOrientation(far.data(), far.size()), kUpright);
    std::vector<std::uint8_t> many = exif;
    many[14] = 0xFF;  // more entries than the block holds
    many[15] = 0xFF;
    many[16] = 0;  // and the first one not the orientation
    EXPECT_EQ(ExifOrientation(many.data(), many.size()), kUpright);
    for (std::size_t cut = 0; cut < exif.size(); ++cut) {
        EXPECT_EQ(ExifOrientation(exif.data(), cut), cut >= 28 ? 6 : kUpright) << cut;
    }
}

// The offset of the first start-of-frame marker's height field.
std::size_t FrameSize(const std::vector<std::uint8_t>& jpeg) {
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            return i + 5;
        }
    }
    return 0;
}

std::vector<std::uint8_t> WithSize(std::vector<std::uint8_t> jpeg, int width, int height) {
    const std::size_t at = FrameSize(jpeg);
    jpeg[at] = static_cast<std::uint8_t>(height >> 8);
    jpeg[at + 1] = static_cast<std::uint8_t>(height);
    jpeg[at + 2] = static_cast<std::uint8_t>(width >> 8);
    jpeg[at + 3] = static_cast<std::uint8_t>(width);
    return jpeg;
}

TEST(JpegRefusal, SaysWhatIsWrongAndShowsNothing) {
    const std::vector<std::uint8_t> good = MakeJpeg(Gradient(320, 240));
    std::vector<std::uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    std::vector<std::uint8_t> damaged = good;
    for (std::size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) {
        damaged[i] = static_cast<std::uint8_t>(i * 37);
    }
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* says;
    } kCases[] = {
        {"cut short", cut, "photo.jpg: cannot decode the JPEG (the file ends too early)"},
        {"damaged", damaged, "photo.jpg: cannot decode the JPEG ("},
        {"not a picture", text, "photo.jpg: not a PNG or JPEG picture"},
        {"too many pixels", WithSize(good, 9000, 8000), "9000 x 8000 pixels is more than 64"},
        // Its coefficients alone would take 72 MB.
        {"progressive, too large for memory",
         WithSize(MakeJpeg(Progressive(Gradient(64, 64))), 6000, 4000), "needs more than 48 MB"},
        {"empty", {}, "photo.jpg is empty"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            DecodeFittedPicture(c.bytes, "photo.jpg");
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// Segments that libjpeg skips still count against the bound of the file's bytes; reading
// them costs no memory.
TEST(JpegRefusal, StopsReadingPastTheBoundOfBytes) {
    epdtest::ScratchDir dir;
    const std::vector<std::uint8_t> good = MakeJpeg(Gradient(16, 16));
    std::FILE* out = std::fopen((dir / "long.jpg").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(good.data(), 1, 2, out);  // start of image
    // A marker and the largest segment after it: its length counts its own two bytes.
    std::vector<std::uint8_t> segment(2 + 0xFFFF, 0);
    segment[0] = 0xFF;
    segment[1] = JPEG_APP0 + 15;
    segment[2] = 0xFF;
    segment[3] = 0xFF;
    for (int i = 0; i < 1030; ++i) {  // 1030 x 64 KiB: a little over 64 MiB
        std::fwrite(segment.data(), 1, segment.size(), out);
    }
    std::fwrite(good.data() + 2, 1, good.size() - 2, out);
    std::fclose(out);
    try {
        ReadFittedPicture(dir / "long.jpg");
        ADD_FAILURE() << "accepted";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("more than 64 MB of JPEG"), std::string::npos)
            << error.what();
    }
}

// Through a pipe, which can be read only once: the first bytes that tell the kind are not lost.
TEST(PictureKinds, AreReadFromAPipeAsFromMemory) {
    const std::vector<std::vector<std::uint8_t>> files = {
        MakeJpeg(Gradient(500, 300)),
        epdtest::MakeRgbPng(500, 300, epdtest::GradientRgb(500, 300))};
    for (const std::vector<std::uint8_t>& bytes : files) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = write(fds[1], bytes.data() + at, bytes.size() - at);
                if (n <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            close(fds[1]);
        });
        const FittedPicture piped = ReadFittedPicture("/dev/fd/" + std::to_string(fds[0]));
        writer.join();
        close(fds[0]);
        EXPECT_TRUE(piped.canvas.rgb == DecodeFittedPicture(bytes, "memory").canvas.rgb);
    }
}

// The source's pixels inside box, as a picture of their own.
RgbImage Crop(const RgbImage& image, const Box& box) {
    RgbImage crop;
    crop.width = box.width;
    crop.height = box.height;
    for (int y = box.y; y < box.y + box.height; ++y) {
        const auto* row = &image.rgb[(static_cast<std::size_t>(y) * image.width + box.x) * 3];
        crop.rgb.insert(crop.rgb.end(), row, row + static_cast<std::size_t>(box.width) * 3);
    }
    return crop;
}

struct FillCase {
    const char* name;
    int width;
    int height;
    bool interlaced;
    Box crop;  // what covers the panel
};

class Fill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fill, FitsTheCentredCropToTheWholePanel) {
    const FillCase& c = GetParam();
    RgbImage image;
    image.width = c.width;
    image.height = c.height;
    image.rgb = epdtest::GradientRgb(c.width, c.height);
    epdtest::PngRecipe recipe;
    recipe.width = c.width;
    recipe.height = c.height;
    recipe.interlaced = c.interlaced;
    for (int y = 0; y < c.height; ++y) {
        const auto* row = &image.rgb[static_cast<std::size_t>(y) * c.width * 3];
        recipe.rows.emplace_back(row, row + static_cast<std::size_t>(c.width) * 3);
    }
    const FittedPicture filled =
        DecodeFittedPicture(epdtest::MakePng(recipe), "wide.png", Fit::kFill);
    EXPECT_EQ(filled.box.x, 0);
    EXPECT_EQ(filled.box.y, 0);
    EXPECT_EQ(filled.box.width, kPanelWidth);
    EXPECT_EQ(filled.box.height, kPanelHeight);
    EXPECT_EQ(filled.source_width, c.width);
    EXPECT_TRUE(filled.canvas.rgb == FitToPanel(Crop(image, c.crop)).canvas.rgb);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Fill,
    ::testing::Values(FillCase{"Wide", 640, 400, false, {120, 0, 400, 400}},
                      FillCase{"WideOddExcess", 401, 200, false, {100, 0, 200, 200}},
                      FillCase{"Tall", 90, 333, false, {0, 121, 90, 90}},
                      FillCase{"Square", 150, 150, false, {0, 0, 150, 150}},
                      FillCase{"WideInterlaced", 517, 300, true, {108, 0, 300, 300}},
                      FillCase{"TallInterlaced", 61, 100, true, {0, 19, 61, 61}}),
    epdtest::CaseName());

TEST(Fill, CoversThePanelWithAJpegToo) {
    const std::vector<std::uint8_t> jpeg = MakeJpeg(Gradient(480, 320));
    const FittedPicture filled = DecodeFittedPicture(jpeg, "wide.jpg", Fit::kFill);
    EXPECT_TRUE(filled.canvas.rgb ==
                FitToPanel(Crop(DecodeWhole(jpeg), {80, 0, 320, 320})).canvas.rgb);
}

}  // namespace
