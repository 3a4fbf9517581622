// The picture tool against pictures at its limits and files built to hurt it: peak memory
// stays under 64 MB for the largest pictures it accepts, interlaced or not, and chunks that
// declare gigabytes or inflate to them cost nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "tool_test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define EPD_TOOL_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EPD_TOOL_SANITIZED 1
#endif

namespace {

using epdtest::BigPng;
using epdtest::ChunkFile;
using epdtest::RunProgram;
using epdtest::ScratchDir;

constexpr long kBoundKib = 64 * 1024;

struct BigCase {
    const char* name;
    BigPng png;
    friend void PrintTo(const BigCase& c, std::ostream* os) { *os << c.name; }
};

class MemoryBound : public ::testing::TestWithParam<BigCase> {};

// The peak counts what the test process held when it started the program, so it is an upper
// bound of the program's own.
TEST_P(MemoryBound, HoldsForTheLargestPictures) {
#ifdef EPD_TOOL_SANITIZED
    GTEST_SKIP() << "a sanitizer's shadow memory is no measure of the tool's";
#endif
    const BigCase& c = GetParam();
    ScratchDir dir;
    epdtest::WriteBigPng(dir / "big.png", c.png);
    const epdtest::RunResult run =
        RunProgram({"convert", dir / "big.png", "--dither", "--bw-raw", dir / "bw.raw"}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::to_string(c.png.width) + " x " + std::to_string(c.png.height)),
              std::string::npos)
        << run.out;
    EXPECT_LT(run.peak_kib, kBoundKib);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, MemoryBound,
    ::testing::Values(BigCase{"Grey8000", {8000, 8000, PNG_COLOR_TYPE_GRAY, 8, false}},
                      BigCase{"Grey8000Interlaced", {8000, 8000, PNG_COLOR_TYPE_GRAY, 8, true}},
                      // The widest rows: 100000 pixels of 16-bit RGBA, 800 kB each.
                      BigCase{"WideRgba16Interlaced",
                              {100000, 640, PNG_COLOR_TYPE_RGB_ALPHA, 16, true}}),
    epdtest::CaseName());

TEST(PictureLimits, AreRefusedBeforeAnyPixelIsRead) {
    ScratchDir dir;
    struct Case {
        BigPng png;
        const char* message;
    };
    for (const Case& c :
         {Case{{8001, 8000, PNG_COLOR_TYPE_GRAY, 8, false}, "8001 x 8000 pixels is more than 64"},
          Case{{100001, 1, PNG_COLOR_TYPE_GRAY, 8, false}, "cannot decode the PNG"}}) {
        epdtest::WriteBigPng(dir / "big.png", c.png);
        const epdtest::RunResult run =
            RunProgram({"convert", dir / "big.png", "--bw-raw", dir / "bw.raw"}, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Holding a picture whole is for small ones.
    epdtest::WriteBigPng(dir / "big.png", {4001, 4000, PNG_COLOR_TYPE_GRAY, 8, false});
    EXPECT_THROW(epd_picture::ReadPng(dir / "big.png"), epd_picture::Error);
    EXPECT_EQ(epd_picture::ReadFittedPng(dir / "big.png").box.height, 200);
}

// 16 MB of text compressed into a zTXt chunk: what a decompression bomb looks like.
std::vector<std::uint8_t> TextBomb() {
    const std::vector<std::uint8_t> text(16 * 1024 * 1024, 'a');
    std::vector<std::uint8_t> packed(compressBound(text.size()));
    uLongf size = packed.size();
    compress2(packed.data(), &size, text.data(), text.size(), Z_BEST_SPEED);
    // The keyword, its end and the compression method, then the text.
    packed.resize(size);
    packed.insert(packed.begin(), {'k', 0, 0});
    return packed;
}

struct HostileCase {
    const char* name;
    // Made in the test and gone before the program starts, so that its memory is not counted.
    std::vector<std::uint8_t> (*file)();
    const char* message;  // nullptr: converts, white
    friend void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
};

const HostileCase kHostileCases[] = {
    {"DeclaresA2GBTextChunk", [] { return ChunkFile().Header().Claim("tEXt", 0x7FFFFFFF).Bytes(); },
     "the file ends too early"},
    {"DeclaresA2GBUnknownChunk",
     [] { return ChunkFile().Header().Claim("zzZz", 0x7FFFFFF0).Bytes(); },
     "the file ends too early"},
    {"DeclaresA2GBImageChunk",
     [] { return ChunkFile().Header().Claim("IDAT", 0x7FFFFFFF).Bytes(); },
     "the file ends too early"},
    {"ChunkLengthOutOfRange", [] { return ChunkFile().Header().Claim("tEXt", 0x80000000).Bytes(); },
     "the tEXt chunk has a length out of range"},
    {"TextBombBeforeThePixels",
     [] { return ChunkFile().Header().Chunk("zTXt", TextBomb()).Pixel(0xFF).End().Bytes(); },
     nullptr},
    {"LargeProfileBeforeThePixels",
     [] {
         return ChunkFile()
             .Header()
             .Chunk("iCCP", std::vector<std::uint8_t>(8 << 20, 7))
             .Pixel(0xFF)
             .End()
             .Bytes();
     },
     nullptr},
    {"UnknownCriticalChunk",
     [] {
         return ChunkFile().Header().Chunk("ABCD", {1, 2, 3}).Pixel(0xFF).End().Bytes();
     },
     "cannot decode the PNG"},
    {"DamagedHeader",
     [] {
         std::vector<std::uint8_t> file = ChunkFile().Header().Pixel(0xFF).End().Bytes();
         file[20] ^= 0x01;  // a bit of the height
         return file;
     },
     "the IHDR chunk is damaged (bad CRC)"},
    {"DamagedImageData",
     [] {
         std::vector<std::uint8_t> file = ChunkFile().Header().Pixel(0x00).End().Bytes();
         file[file.size() - 12 - 5] ^= 0x01;  // a byte of the deflate stream's check
         return file;
     },
     "cannot decode the PNG"},
    {"NoEnd", [] { return ChunkFile().Header().Pixel(0xFF).Bytes(); }, "the file ends too early"},
    // Image data that inflates to far more than the header's 2 MB: stopped where the picture
    // ends.
    {"ImageDataBomb",
     [] {
         return ChunkFile()
             .Header(2000, 1000, 8, PNG_COLOR_TYPE_GRAY)
             .Data(std::vector<std::uint8_t>(16 << 20, 0))
             .End()
             .Bytes();
     },
     "the image data holds more rows than the picture has"},
    {"HeaderPromisesFarMoreThanTheData",
     [] {
         return ChunkFile()
             .Header(8000, 8000, 8, PNG_COLOR_TYPE_GRAY)
             .Data(std::vector<std::uint8_t>(8001 * 10, 0))
             .End()
             .Bytes();
     },
     "the image data ends too early"},
    {"UnknownRowFilterFarIn",
     [] {
         std::vector<std::uint8_t> rows(2001 * 1000, 0);
         rows[2001 * 900] = 7;
         return ChunkFile().Header(2000, 1000, 8, PNG_COLOR_TYPE_GRAY).Data(rows).End().Bytes();
     },
     "a row has the unknown filter 7"},
};

class HostilePng : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePng, IsAnsweredAtOnceInLittleMemory) {
    const HostileCase& c = GetParam();
    ScratchDir dir;
    epdtest::WriteBytes(dir / "in.png", c.file());
    const epdtest::RunResult run =
        RunProgram({"convert", dir / "in.png", "--quiet", "--bw-raw", dir / "bw.raw"}, dir);
    if (c.message == nullptr) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(epdtest::ReadBytes(dir / "bw.raw"), std::vector<std::uint8_t>(5000, 0xFF));
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(dir.Files(), (std::set<std::string>{"in.png"}));
    }
#if !defined(EPD_TOOL_SANITIZED) && !defined(EPD_TESTS_EMULATED)
    EXPECT_LT(run.peak_kib, 16 * 1024);
#endif
    // In memory the same.
    if (c.message == nullptr) {
        EXPECT_NO_THROW(epd_picture::DecodeFittedPng(c.file(), "in.png"));
    } else {
        EXPECT_THROW(epd_picture::DecodeFittedPng(c.file(), "in.png"), epd_picture::Error);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, HostilePng, ::testing::ValuesIn(kHostileCases),
                         epdtest::CaseName());

// The passes of an interlaced picture feed the same sums as its rows: the fitted pixels are
// equal, not nearly so, for every way of scaling.
TEST(Interlaced, FitsToExactlyThePixelsOfThePlainPicture) {
    std::mt19937 random(11);
    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size{1, 1}, Size{3, 2}, Size{7, 9}, Size{150, 37}, Size{200, 200},
                            Size{333, 201}, Size{401, 1000}, Size{1203, 17}}) {
        for (const int color_type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB}) {
            const int channels = color_type == PNG_COLOR_TYPE_RGB ? 3 : 1;
            epdtest::PngRecipe recipe;
            recipe.width = size.width;
            recipe.height = size.height;
            recipe.color_type = color_type;
            for (int y = 0; y < size.height; ++y) {
                std::vector<png_byte> row(static_cast<std::size_t>(size.width) * channels);
                for (png_byte& sample : row) {
                    sample = static_cast<png_byte>(random());
                }
                recipe.rows.push_back(row);
            }
            const std::string name = std::to_string(size.width) + " x " +
                                     std::to_string(size.height) + " in " +
                                     std::to_string(channels) + " channels";
            const epd_picture::FittedPicture plain =
                epd_picture::DecodeFittedPng(epdtest::MakePng(recipe), "plain");
            recipe.interlaced = true;
            const std::vector<std::uint8_t> interlaced_png = epdtest::MakePng(recipe);
            const epd_picture::FittedPicture interlaced =
                epd_picture::DecodeFittedPng(interlaced_png, "interlaced");
            EXPECT_EQ(interlaced.canvas.rgb, plain.canvas.rgb) << name;
            EXPECT_EQ(
                epd_picture::FitToPanel(epd_picture::DecodePng(interlaced_png, "whole")).canvas.rgb,
                plain.canvas.rgb)
                << name;
        }
    }
}

}  // namespace
