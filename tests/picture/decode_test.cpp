// The PNG decoder against libpng's own full decode of the same files: every colour type and
// bit depth, with and without transparency, plain and interlaced, under every row filter, at
// odd sizes, its image data in chunks and blocks of any size, on one thread or two. Then files
// at the edge of the format, which decode as libpng decodes them, files that are wrong, and
// files damaged by a flipped bit.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "png_decode.h"
#include "tool_test_support.h"

namespace {

using epd_picture::DecodeSettings;
using epd_picture::Pipeline;
using epd_picture::RgbImage;
using epdtest::ChunkFile;

// --- libpng's reading -------------------------------------------------------------------------

struct MemoryReader {
    // Borrowed, not owned: the file's bytes must outlive the reading.
    const std::vector<std::uint8_t>* bytes = nullptr;
    // Never passes the size of the bytes, because ReadFromMemory checks before it advances; the
    // subtraction there therefore cannot wrap around.
    std::size_t at = 0;
};

// The callback libpng calls for its input, with the MemoryReader as its I/O pointer. It must
// deliver exactly length bytes or fail: png_error does not return but jumps back to the setjmp in
// ReadRgb16, so nothing is copied from beyond the end.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->bytes->size() - reader->at < length) {
        png_error(png, "the file ends too early");
    }
    std::memcpy(out, reader->bytes->data() + reader->at, length);
    reader->at += length;
}

// Replaces libpng's default handler, which prints warnings to stderr.
void IgnoreWarning(png_structp, png_const_charp) {}

// Every kind expanded to 16-bit RGB, with alpha where the picture has some (an alpha channel or
// tRNS), interlacing undone.
bool ReadRgb16(png_structp png, png_infop info, MemoryReader* const reader) {
    // setjmp gives 0 when first called and another value when an error in libpng jumps back here.
    // Such a jump runs no destructors, so this function holds no objects that need one; the image
    // is built by the caller, after the reading is over.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, reader, ReadFromMemory);
    // EXPAND turns palette indices into colours and tRNS into alpha, EXPAND_16 widens the samples,
    // and GRAY_TO_RGB triples grey. What comes out has three or four channels of two bytes each,
    // and LibpngDecode relies on that.
    png_read_png(png, info,
                 PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_EXPAND_16 | PNG_TRANSFORM_GRAY_TO_RGB,
                 nullptr);
    return true;
}

// Alpha composited over white in 16 bits and rounded to 8: the tool's rule for every picture.
std::uint8_t OverWhite(std::uint32_t sample, std::uint32_t alpha) {
    // Adding half the divisor rounds to the nearest value. The largest sum, 0xFFFF * 0xFFFF +
    // 0x7FFF, still fits 32 bits. Black at alpha 0x8000 gives 32767 here, and the next line makes
    // that 127.
    const std::uint32_t over = (sample * alpha + 0xFFFF * (0xFFFF - alpha) + 0x7FFF) / 0xFFFF;
    return static_cast<std::uint8_t>((over * 0xFF + 0x7FFF) / 0xFFFF);
}

RgbImage LibpngDecode(const std::vector<std::uint8_t>& file) {
    MemoryReader reader{&file};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    RgbImage image;
    if (ReadRgb16(png, info, &reader)) {
        image.width = static_cast<int>(png_get_image_width(png, info));
        image.height = static_cast<int>(png_get_image_height(png, info));
        // Asked after the transformations, so this is 4 where the picture has transparency of
        // whatever sort and 3 otherwise.
        const std::size_t channels = png_get_channels(png, info);
        const png_bytepp rows = png_get_rows(png, info);
        // PNG stores 16-bit samples with the high byte first, so the bytes are joined by hand and
        // the result does not depend on the machine's byte order.
        const auto sample = [](const png_byte* p) { return (std::uint32_t{p[0]} << 8) | p[1]; };
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const png_byte* px = rows[y] + static_cast<std::size_t>(x) * channels * 2;
                // The alpha is the fourth sample, at bytes 6 and 7 of the pixel. A picture without
                // one counts as opaque, and OverWhite then merely rounds the sample to 8 bits.
                const std::uint32_t alpha = channels == 4 ? sample(px + 6) : 0xFFFF;
                for (int c = 0; c < 3; ++c) {
                    image.rgb.push_back(OverWhite(sample(px + 2 * c), alpha));
                }
            }
        }
    } else {
        // The image stays empty, with no rows read from info, and the libpng structures are still
        // freed below.
        ADD_FAILURE() << "libpng cannot read the test's own PNG";
    }
    // The rows from png_get_rows belong to info and go with it, so this has to come after the last
    // pixel is copied.
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// --- pictures of every kind -------------------------------------------------------------------

enum class Clear { kNone, kKey, kPaletteAlpha };

// One combination of colour type, bit depth and transparency. RandomPicture draws pictures from
// it, and its name labels the test and the errors.
struct KindCase {
    const char* name;
    int color_type;
    int bit_depth;
    // The transparency that comes in a tRNS chunk: a key colour or alphas for the palette. Kinds
    // with an alpha channel have it in color_type and say kNone here.
    Clear clear;
    // GoogleTest finds this function through the type of its argument and prints the name in
    // messages, instead of the bytes of the struct.
    friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

int SamplesPerPixel(int color_type) {
    switch (color_type) {
        case PNG_COLOR_TYPE_RGB:
            return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return 4;
        // Grey and palette pictures have one sample a pixel, a brightness or an index.
        default:
            return 1;
    }
}

// Samples of depth bits packed as PNG stores them: big-endian 16-bit, or the first sample in
// the high bits of a byte.
std::vector<png_byte> Pack(const std::vector<int>& samples, int depth) {
    std::vector<png_byte> packed;
    int bits = 0;
    int pending = 0;
    for (const int sample : samples) {
        if (depth == 16) {
            packed.push_back(static_cast<png_byte>(sample >> 8));
            packed.push_back(static_cast<png_byte>(sample & 0xFF));
            continue;
        }
        // At 2 bits, the samples 1, 2, 3 build up 011011. Each sample must fit its depth, or it
        // would run into the one before it. The depths 1, 2, 4 and 8 all divide 8, so bits reaches
        // exactly 8 and no sample is split between bytes.
        pending = (pending << depth) | sample;
        bits += depth;
        if (bits == 8) {
            packed.push_back(static_cast<png_byte>(pending));
            pending = 0;
            bits = 0;
        }
    }
    // A PNG row starts on a whole byte, so Pack is called once for each row and fills up the last
    // byte with zero bits: the 011011 from above is stored as 01101100, or 0x6C.
    if (bits != 0) {
        packed.push_back(static_cast<png_byte>(pending << (8 - bits)));
    }
    return packed;
}

// Random pixels of the kind. Transparency shows: alpha is often 0 or full, a third of the pixels
// have the key colour, and half the palette entries have an alpha.
epdtest::PngRecipe RandomPicture(const KindCase& kind, int width, int height,
                                 std::mt19937& random) {
    epdtest::PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.color_type = kind.color_type;
    recipe.bit_depth = kind.bit_depth;
    // The largest sample: 1 at 1 bit, 255 at 8 bits, 65535 at 16 bits.
    const int max = (1 << kind.bit_depth) - 1;
    const int samples = SamplesPerPixel(kind.color_type);
    const bool alpha = (kind.color_type & PNG_COLOR_MASK_ALPHA) != 0;
    const bool palette = kind.color_type == PNG_COLOR_TYPE_PALETTE;
    // A palette of fewer entries than the depth can name, but for 1 bit.
    const int entries = palette ? std::max(2, max * 3 / 4) : 0;
    // The count is 2 at depths 1 and 2, 11 at 4 bits and 191 at 8 bits. At least two entries are
    // needed for the alphas below to cover a clear one and an opaque one.
    for (int i = 0; i < entries; ++i) {
        recipe.palette.push_back(png_color{static_cast<png_byte>(random()),
                                           static_cast<png_byte>(random()),
                                           static_cast<png_byte>(random())});
    }
    if (kind.clear == Clear::kPaletteAlpha) {
        // Entry 0 is fully clear and entry 1 opaque, so both extremes occur even in a palette of
        // two. With 191 entries, 0 to 95 get an alpha; the entries after those have none in the
        // file and count as opaque.
        for (int i = 0; i <= entries / 2; ++i) {
            recipe.palette_alpha.push_back(static_cast<png_byte>(i == 0   ? 0
                                                                 : i == 1 ? 255
                                                                          : random()));
        }
    }
    // One value for each sample of a pixel. It is drawn for every kind, though just the keyed
    // kinds use it, so it always takes its numbers from the random sequence.
    std::vector<int> key(samples);
    for (int& sample : key) {
        sample = static_cast<int>(random() % (max + 1));
    }
    if (kind.clear == Clear::kKey) {
        recipe.keyed = true;
        recipe.key.gray = static_cast<png_uint_16>(key[0]);
        recipe.key.red = static_cast<png_uint_16>(key[0]);
        // Grey has a single sample, so green and blue fall back to index 0 instead of reading past
        // the end of key. The grey or the three colours are both filled in, whichever the colour
        // type needs.
        recipe.key.green = static_cast<png_uint_16>(key[samples > 1 ? 1 : 0]);
        recipe.key.blue = static_cast<png_uint_16>(key[samples > 2 ? 2 : 0]);
    }
    for (int y = 0; y < height; ++y) {
        std::vector<int> row;
        for (int x = 0; x < width; ++x) {
            // Diagonal lines of key pixels, starting at the top left corner, so that even the 1 x
            // 1 picture has a transparent pixel. Random samples alone would rarely hit a 16-bit
            // key.
            if (kind.clear == Clear::kKey && (x + y) % 3 == 0) {
                row.insert(row.end(), key.begin(), key.end());
                continue;
            }
            for (int s = 0; s < samples; ++s) {
                // An index stays below the number of entries, because a pixel beyond the palette
                // makes the file one that must be refused.
                int value = static_cast<int>(random() % (palette ? entries : max + 1));
                // Two thirds of the alpha samples are forced to an end of the range, 0 or max with
                // equal chance; the others keep their random value.
                if (alpha && s == samples - 1 && random() % 3 != 0) {
                    value = random() % 2 == 0 ? 0 : max;
                }
                row.push_back(value);
            }
        }
        recipe.rows.push_back(Pack(row, kind.bit_depth));
    }
    return recipe;
}

// The file with its image data cut into IDAT chunks of at most piece bytes.
std::vector<std::uint8_t> SplitImageData(const std::vector<std::uint8_t>& file, std::size_t piece) {
    std::vector<std::uint8_t> data;
    ChunkFile out;
    bool written = false;
    // Starts after the 8-byte signature. A chunk is a length, a type, a body and a CRC, so 12
    // bytes more than its body; the condition ends the walk when no whole frame is left. The
    // length is taken as it stands, so the file must be well formed.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = (std::uint32_t{file[at]} << 24) |
                                     (std::uint32_t{file[at + 1]} << 16) |
                                     (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
        const std::string type(file.begin() + at + 4, file.begin() + at + 8);
        const std::vector<std::uint8_t> body(file.begin() + at + 8, file.begin() + at + 8 + length);
        at += 12 + length;
        // The image data is one zlib stream however many chunks carry it, so the bodies can simply
        // be joined and cut again elsewhere.
        if (type == "IDAT") {
            data.insert(data.end(), body.begin(), body.end());
            continue;
        }
        // The first other chunk after the image data, at the latest the end chunk, triggers the
        // writing, which keeps the new IDAT chunks together and in their old place. Twelve bytes
        // in pieces of 5 become chunks of 5, 5 and 2 bytes.
        if (!data.empty() && !written) {
            for (std::size_t from = 0; from < data.size(); from += piece) {
                const std::size_t to = std::min(data.size(), from + piece);
                out.Chunk("IDAT",
                          std::vector<std::uint8_t>(data.begin() + from, data.begin() + to));
            }
            written = true;
        }
        out.Chunk(type.c_str(), body);
    }
    return out.Bytes();
}

// A way to run the decoder. The tests go through all of kSettings because neither threads nor
// block size may change the pixels or the reason for a refusal.
struct SettingsCase {
    const char* name;
    DecodeSettings settings;
};

// Blocks of one byte, and of a few bytes, put every row across blocks; the default blocks
// hold small pictures whole.
const SettingsCase kSettings[] = {
    {"one thread, 1-byte blocks", {Pipeline::kOneThread, 1}},
    {"two threads, 61-byte blocks", {Pipeline::kTwoThreads, 61}},
    {"the default", {}},
};

class DecodeKinds : public ::testing::TestWithParam<KindCase> {};

// For each kind, 5 sizes, plain and interlaced, under 6 filter choices make 60 files. Each is
// decoded in 2 chunkings with 3 settings, 360 times in all, and compared with a single reading by
// libpng.
TEST_P(DecodeKinds, GiveLibpngsPixelsForEveryFilterSizeAndPipeline) {
    const KindCase& kind = GetParam();
    // The seed comes from the kind, such as 208 for 8-bit RGB, so a failure can be repeated with
    // the same pictures.
    std::mt19937 random(static_cast<unsigned>(kind.color_type * 100 + kind.bit_depth));
    struct Size {
        int width;
        int height;
    };
    const std::pair<int, const char*> filters[] = {
        {PNG_FILTER_NONE, "none"},   {PNG_FILTER_SUB, "sub"},     {PNG_FILTER_UP, "up"},
        {PNG_FILTER_AVG, "average"}, {PNG_FILTER_PAETH, "Paeth"}, {PNG_ALL_FILTERS, "mixed"}};
    // The small sizes leave some interlace passes empty: at 1 x 1 just the first has a pixel. Odd
    // widths end rows inside a byte at low depths, as 13 pixels of 1 bit take two bytes with 3
    // bits to spare.
    for (const Size size : {Size{1, 1}, Size{2, 3}, Size{13, 7}, Size{9, 40}, Size{70, 3}}) {
        for (const bool interlaced : {false, true}) {
            for (const auto& [filter, filter_name] : filters) {
                epdtest::PngRecipe recipe = RandomPicture(kind, size.width, size.height, random);
                recipe.interlaced = interlaced;
                recipe.filters = filter;
                const std::vector<std::uint8_t> file = epdtest::MakePng(recipe);
                // Computed once from the file as written; cutting up the chunks and changing the
                // settings must not alter the result.
                const RgbImage expected = LibpngDecode(file);
                const std::string what =
                    std::to_string(size.width) + " x " + std::to_string(size.height) +
                    (interlaced ? " interlaced" : "") + ", " + filter_name + " filter";
                // Five bytes is less than most streams need, so the cuts fall inside the
                // compressed data and inside its checksum, and the decoder has to carry its state
                // from chunk to chunk.
                for (const std::vector<std::uint8_t>& variant : {file, SplitImageData(file, 5)}) {
                    for (const SettingsCase& settings : kSettings) {
                        const RgbImage image =
                            epd_picture::DecodePng(variant, kind.name, settings.settings);
                        // The sides are compared before the pixels, since 2 x 3 and 3 x 2 pictures
                        // have equally many bytes. An ASSERT ends the test at the first
                        // difference, where the loops could otherwise repeat it hundreds of times.
                        ASSERT_EQ(image.width, expected.width);
                        ASSERT_EQ(image.height, expected.height);
                        ASSERT_EQ(image.rgb, expected.rgb)
                            << what << ", " << settings.name
                            << (variant.size() != file.size() ? ", IDAT in 5-byte chunks" : "");
                    }
                }
                // Grey pictures are fitted in one channel, colour ones in three.
                EXPECT_EQ(epd_picture::DecodeFittedPng(file, kind.name).canvas.rgb,
                          epd_picture::FitToPanel(expected).canvas.rgb)
                    << what;
            }
        }
    }
}

// All 15 pairs of colour type and bit depth that PNG allows, then again with a key colour for grey
// and RGB and with alphas for palettes, which makes 26 kinds. The names must differ, because
// GoogleTest refuses two equal names in a suite.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeKinds,
    ::testing::Values(KindCase{"Grey1", PNG_COLOR_TYPE_GRAY, 1, Clear::kNone},
                      KindCase{"Grey2", PNG_COLOR_TYPE_GRAY, 2, Clear::kNone},
                      KindCase{"Grey4", PNG_COLOR_TYPE_GRAY, 4, Clear::kNone},
                      KindCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, Clear::kNone},
                      KindCase{"Grey16", PNG_COLOR_TYPE_GRAY, 16, Clear::kNone},
                      KindCase{"Grey1Key", PNG_COLOR_TYPE_GRAY, 1, Clear::kKey},
                      KindCase{"Grey2Key", PNG_COLOR_TYPE_GRAY, 2, Clear::kKey},
                      KindCase{"Grey4Key", PNG_COLOR_TYPE_GRAY, 4, Clear::kKey},
                      KindCase{"Grey8Key", PNG_COLOR_TYPE_GRAY, 8, Clear::kKey},
                      KindCase{"Grey16Key", PNG_COLOR_TYPE_GRAY, 16, Clear::kKey},
                      KindCase{"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, Clear::kNone},
                      KindCase{"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, Clear::kNone},
                      KindCase{"Rgb8", PNG_COLOR_TYPE_RGB, 8, Clear::kNone},
                      KindCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, Clear::kNone},
                      KindCase{"Rgb8Key", PNG_COLOR_TYPE_RGB, 8, Clear::kKey},
                      KindCase{"Rgb16Key", PNG_COLOR_TYPE_RGB, 16, Clear::kKey},
                      KindCase{"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, Clear::kNone},
                      KindCase{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, Clear::kNone},
                      KindCase{"Palette1", PNG_COLOR_TYPE_PALETTE, 1, Clear::kNone},
                      KindCase{"Palette2", PNG_COLOR_TYPE_PALETTE, 2, Clear::kNone},
                      KindCase{"Palette4", PNG_COLOR_TYPE_PALETTE, 4, Clear::kNone},
                      KindCase{"Palette8", PNG_COLOR_TYPE_PALETTE, 8, Clear::kNone},
                      KindCase{"Palette1Alpha", PNG_COLOR_TYPE_PALETTE, 1, Clear::kPaletteAlpha},
                      KindCase{"Palette2Alpha", PNG_COLOR_TYPE_PALETTE, 2, Clear::kPaletteAlpha},
                      KindCase{"Palette4Alpha", PNG_COLOR_TYPE_PALETTE, 4, Clear::kPaletteAlpha},
                      KindCase{"Palette8Alpha", PNG_COLOR_TYPE_PALETTE, 8, Clear::kPaletteAlpha}),
    epdtest::CaseName());

// --- files that are not quite right, and files that are wrong ----------------------------------

// Filtered rows of a grey or palette picture, one byte a pixel: filter none, then the values.
std::vector<std::uint8_t> Rows(const std::vector<std::vector<std::uint8_t>>& rows) {
    // Every row in a PNG starts with the number of its filter, and 0 leaves the bytes as they are.
    // The single row {40, 80} is stored as 0, 40, 80.
    std::vector<std::uint8_t> stored;
    for (const std::vector<std::uint8_t>& row : rows) {
        stored.push_back(0);
        stored.insert(stored.end(), row.begin(), row.end());
    }
    return stored;
}

// A palette of two entries: index 0 is red and index 1 is green.
const std::vector<std::uint8_t> kRedAndGreen = {255, 0, 0, 0, 255, 0};

struct OddCase {
    const char* name;
    // A function instead of the bytes, so that a file is built when its test runs and not while
    // the tables are being initialised. The lambdas in the tables capture nothing and so convert
    // to this pointer.
    std::vector<std::uint8_t> (*file)();
    friend void PrintTo(const OddCase& c, std::ostream* os) { *os << c.name; }
};

// Files at the edge of what the format allows, or past it where the picture cannot differ:
// each decodes as libpng decodes it.
const OddCase kOddCases[] = {
    {"MoreEntriesThanTheDepthCanNameAreDropped",
     [] {
         // One bit can name entries 0 and 1 of the four, and the two alphas belong to these. The
         // data byte 0x40 starts with the bits 0 and 1, so each of the two is used once.
         return ChunkFile()
             .Header(2, 1, 1, PNG_COLOR_TYPE_PALETTE)
             .Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
             .Chunk("tRNS", {7, 8})
             .Data({0, 0x40})
             .End()
             .Bytes();
     }},
    {"KeyTakesTheSamplesBitsOnly",
     [] {
         // A 2-bit key of 5 is 1: the second pixel is transparent.
         return ChunkFile()
             .Header(4, 1, 2, PNG_COLOR_TYPE_GRAY)
             .Chunk("tRNS", {0, 5})
             .Data({0, 0x1B})
             .End()
             .Bytes();
     }},
    {"ColourKeyTakesTheSamplesBitsOnly",
     [] {
         // The key holds two bytes a sample, here 1 10, 2 20 and 3 30. At 8 bits the low bytes
         // count, 10 20 30, which makes the first pixel transparent; the second differs from it by
         // one in blue.
         return ChunkFile()
             .Header(2, 1, 8, PNG_COLOR_TYPE_RGB)
             .Chunk("tRNS", {1, 10, 2, 20, 3, 30})
             .Data({0, 10, 20, 30, 10, 20, 31})
             .End()
             .Bytes();
     }},
    {"EmptyTransparencyOfAPalette",
     [] {
         // The chunk is there but gives no entry an alpha, so both pixels keep their full colour.
         return ChunkFile()
             .Header(2, 1, 8, PNG_COLOR_TYPE_PALETTE)
             .Chunk("PLTE", kRedAndGreen)
             .Chunk("tRNS", {})
             .Data(Rows({{0, 1}}))
             .End()
             .Bytes();
     }},
    {"PaletteOfAColourPictureIsIgnored",
     [] {
         // In an RGB picture a palette is a mere suggestion for displays with few colours. The
         // pixel is 1, 2, 3 from the image data and not an entry of the palette.
         return ChunkFile()
             .Header(1, 1, 8, PNG_COLOR_TYPE_RGB)
             .Chunk("PLTE", kRedAndGreen)
             .Data({0, 1, 2, 3})
             .End()
             .Bytes();
     }},
    {"EmptyImageDataAfterTheStreamAndTextAfterThat",
     [] {
         // The empty chunk directly follows the other IDAT, so the run of image data is unbroken
         // and nothing is added to the finished stream. The same chunk after the text would be
         // refused, as EmptyImageDataAfterText below shows.
         return ChunkFile()
             .Header(2, 1, 8, PNG_COLOR_TYPE_GRAY)
             .Data(Rows({{40, 80}}))
             .Chunk("IDAT", {})
             .Chunk("tEXt", {'k', 0, 'v'})
             .End()
             .Bytes();
     }},
};

class OddFiles : public ::testing::TestWithParam<OddCase> {};

TEST_P(OddFiles, DecodeAsLibpngDecodesThem) {
    const std::vector<std::uint8_t> file = GetParam().file();
    // The expected pixels come from libpng at run time, so the table holds no pixels and a new
    // case needs just a file that libpng accepts.
    const RgbImage expected = LibpngDecode(file);
    for (const SettingsCase& settings : kSettings) {
        EXPECT_EQ(epd_picture::DecodePng(file, "odd", settings.settings).rgb, expected.rgb)
            << settings.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OddFiles, ::testing::ValuesIn(kOddCases), epdtest::CaseName());

struct BadCase {
    const char* name;
    std::vector<std::uint8_t> (*file)();
    // A part of the error text. The message may say more around it, such as the place of the
    // chunk.
    const char* message;
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

// Rows of zeros, each with a leading filter byte, hence width + 1: Grey(50, 40) has 51 * 40 = 2040
// bytes. Asking for 39 or 41 rows under a header that says 40 makes image data that is too short
// or too long.
std::vector<std::uint8_t> Grey(std::uint32_t width, std::uint32_t height) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(width + 1) * height, 0);
}

// The stored rows as one zlib stream, as ChunkFile::Data puts them in a chunk.
std::vector<std::uint8_t> Stream(const std::vector<std::uint8_t>& rows) {
    // Neither a header nor an end chunk is added, so the image data chunk is the only one and can
    // be cut out by fixed offsets. Callers can then damage or divide the stream and wrap it in a
    // new chunk.
    std::vector<std::uint8_t> chunk = ChunkFile().Data(rows).Bytes();
    // Without the signature, the chunk's length and type, and its CRC.
    return std::vector<std::uint8_t>(chunk.begin() + 16, chunk.end() - 4);
}

const BadCase kBadCases[] = {
    {"HeaderOfTheWrongLength",
     [] {
         // Nine bytes, up to the bit depth, where an IHDR chunk has 13.
         return ChunkFile().Chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8}).Pixel(0).End().Bytes();
     },
     "the IHDR chunk has the wrong length"},
    {"NoWidth", [] { return ChunkFile().Header(0, 1, 8, 0).Pixel(0).End().Bytes(); },
     "the IHDR chunk gives a side of 0"},
    {"ColourOfFourBits",
     [] { return ChunkFile().Header(1, 1, 4, PNG_COLOR_TYPE_RGB).Pixel(0).End().Bytes(); },
     "no valid colour type and bit depth"},
    {"UnknownInterlacing",
     [] {
         // The last three bytes are the compression, filter and interlace methods. The format
         // defines interlace methods 0 and 1, so 2 is the first unknown one.
         return ChunkFile()
             .Chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 2})
             .Pixel(0)
             .End()
             .Bytes();
     },
     "unknown compression, filter or interlace method"},
    {"TwoHeaders", [] { return ChunkFile().Header().Header().Pixel(0).End().Bytes(); },
     "the IHDR chunk comes twice"},
    {"ChunkBeforeTheHeader",
     [] { return ChunkFile().Chunk("PLTE", kRedAndGreen).Header().Pixel(0).End().Bytes(); },
     "the PLTE chunk comes before the IHDR chunk"},
    {"PaletteMissing",
     [] { return ChunkFile().Header(PNG_COLOR_TYPE_PALETTE).Pixel(0).End().Bytes(); },
     "the PLTE chunk is missing"},
    {"PaletteOfTwoBytes",
     [] {
         // A palette entry takes three bytes, so a valid length is a multiple of 3.
         return ChunkFile()
             .Header(PNG_COLOR_TYPE_PALETTE)
             .Chunk("PLTE", {1, 2})
             .Pixel(0)
             .End()
             .Bytes();
     },
     "the PLTE chunk has a length that is no palette"},
    {"TwoPalettes",
     [] {
         return ChunkFile()
             .Header(PNG_COLOR_TYPE_PALETTE)
             .Chunk("PLTE", kRedAndGreen)
             .Chunk("PLTE", kRedAndGreen)
             .Pixel(0)
             .End()
             .Bytes();
     },
     "the PLTE chunk comes twice"},
    {"PaletteTooLongToRead",
     [] {
         // 1026 is 3 * 342, a multiple of three, so this file is refused for its size and not for
         // the reason in PaletteOfTwoBytes. The format allows 256 entries, 768 bytes.
         return ChunkFile()
             .Header(PNG_COLOR_TYPE_PALETTE)
             .Chunk("PLTE", std::vector<std::uint8_t>(1026, 0))
             .Pixel(0)
             .End()
             .Bytes();
     },
     "the PLTE chunk is too long"},
    {"InvalidChunkType",
     [] { return ChunkFile().Header().Chunk("ID@T", {1}).Pixel(0).End().Bytes(); },
     "at byte 33, a chunk has an invalid type"},
    {"NoImageData", [] { return ChunkFile().Header().End().Bytes(); },
     "the file has no image data"},
    {"UnknownCriticalChunkAfterTheImageData",
     [] { return ChunkFile().Header().Pixel(0).Chunk("QUUX", {}).End().Bytes(); },
     "a chunk is critical and unknown"},
    {"UnknownRowFilter",
     [] {
         // Filters 0 to 4 are defined. The stream itself is sound here, and the fault shows once
         // the row is unfiltered.
         return ChunkFile().Header().Data({5, 0}).End().Bytes();
     },
     "a row has the unknown filter 5"},
    {"ImageDataEndsBeforeTheLastRow",
     [] { return ChunkFile().Header(50, 40, 8, 0).Data(Grey(50, 39)).End().Bytes(); },
     "the image data ends too early"},
    {"ImageDataWithoutItsChecksum",
     [] { return ChunkFile().Header(50, 40, 8, 0).Data(Grey(50, 40), 4).End().Bytes(); },
     "the image data ends too early"},
    {"ImageDataCutShortByAnotherChunk",
     [] {
         // The first half of the stream, then the end chunk.
         std::vector<std::uint8_t> stream = Stream(Grey(50, 40));
         // The stream simply stops, with no damaged byte in it, so the decoder must notice that it
         // never reached its end.
         stream.resize(stream.size() / 2);
         return ChunkFile().Header(50, 40, 8, 0).Chunk("IDAT", stream).End().Bytes();
     },
     "the image data ends too early"},
    {"ImageDataDamaged",
     [] {
         // A stored block whose length and its complement disagree.
         return ChunkFile()
             .Header()
             .Chunk("IDAT", {0x78, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00})
             .End()
             .Bytes();
     },
     "the image data is damaged: invalid stored block lengths"},
    {"ImageDataChecksumWrong",
     [] {
         // All 40 rows inflate correctly and just the checksum after them is wrong, so a decoder
         // that stopped at the last row would miss it.
         std::vector<std::uint8_t> stream = Stream(Grey(50, 40));
         stream.back() ^= 0x10;  // the Adler-32's last byte, in a chunk with a right CRC
         return ChunkFile().Header(50, 40, 8, 0).Chunk("IDAT", stream).End().Bytes();
     },
     "the image data is damaged: incorrect data check"},
    {"StreamHeaderCheckWrong",
     [] {
         // The first two bytes of a zlib stream, read as one number, must be a multiple of 31.
         // 0x7801 is 30721 = 31 * 991, so 0x7802 leaves a remainder of 1.
         return ChunkFile().Header().Chunk("IDAT", {0x78, 0x02, 0x63, 0, 0}).End().Bytes();
     },
     "the image data is damaged: incorrect header check"},
    {"StreamNeedsADictionary",
     [] {
         // 0x78 0xBB: the check holds, and the bit for a preset dictionary is set.
         return ChunkFile()
             .Header()
             .Chunk("IDAT", {0x78, 0xBB, 0, 0, 0, 1, 0x63, 0, 0})
             .End()
             .Bytes();
     },
     "the image data is damaged: it needs a dictionary"},
    {"ImageDataHoldsMoreRowsThanThePicture",
     [] { return ChunkFile().Header(50, 40, 8, 0).Data(Grey(50, 41)).End().Bytes(); },
     "the image data holds more rows than the picture has"},
    // What the format forbids, where a decoder that let it pass would show another picture
    // than the one its maker drew, or one part of a file that is not all there.
    {"PaletteIndexBeyondThePalette",
     [] {
         // Two bits can name indices 0 to 3, and the palette has two entries. The wrong index is
         // the last pixel of the last row, so checking the first row alone would not find it.
         return ChunkFile()
             .Header(3, 2, 2, PNG_COLOR_TYPE_PALETTE)
             .Chunk("PLTE", kRedAndGreen)
             .Data({0, 0x10, 0, 0x18})  // 0 1 0, then 0 1 2
             .End()
             .Bytes();
     },
     "a pixel names palette index 2, and the palette has entries 0 to 1"},
    {"PaletteIndexBeyondThePaletteInALaterPass",
     [] {
         // Interlaced 2 x 1: pass 1 holds pixel 0, pass 2 (of 1 pixel) pixel 1.
         return ChunkFile()
             .Header(2, 1, 8, PNG_COLOR_TYPE_PALETTE, true)
             .Chunk("PLTE", kRedAndGreen)
             .Data({0, 1, 0, 7})
             .End()
             .Bytes();
     },
     "a pixel names palette index 7"},
    {"TransparencyLongerThanThePalette",
     [] {
         // Three alphas for two entries; the third belongs to nothing.
         return ChunkFile()
             .Header(2, 1, 8, PNG_COLOR_TYPE_PALETTE)
             .Chunk("PLTE", kRedAndGreen)
             .Chunk("tRNS", {0, 0, 0})
             .Data(Rows({{0, 1}}))
             .End()
             .Bytes();
     },
     "the tRNS chunk is longer than the palette"},
    {"TransparencyLongerThanTheEntriesTheDepthCanName",
     [] {
         // The palette has four entries, but one bit names just two, and those set the limit for
         // the alphas. With two alphas the same file is accepted, as
         // MoreEntriesThanTheDepthCanNameAreDropped shows.
         return ChunkFile()
             .Header(2, 1, 1, PNG_COLOR_TYPE_PALETTE)
             .Chunk("PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
             .Chunk("tRNS", {7, 8, 9})
             .Data({0, 0x40})
             .End()
             .Bytes();
     },
     "the tRNS chunk is longer than the palette"},
    {"TransparencyBeforeThePalette",
     [] {
         // Both chunks are right in themselves and fit each other; the order alone is wrong.
         return ChunkFile()
             .Header(2, 1, 8, PNG_COLOR_TYPE_PALETTE)
             .Chunk("tRNS", {0, 0})
             .Chunk("PLTE", kRedAndGreen)
             .Data(Rows({{0, 1}}))
             .End()
             .Bytes();
     },
     "the tRNS chunk comes before the PLTE chunk"},
    {"TransparencyTwice",
     [] {
         // Both keys occur among the pixels, 9 and 10, so the picture would depend on which of the
         // two chunks the decoder followed.
         return ChunkFile()
             .Header(2, 1, 8, PNG_COLOR_TYPE_GRAY)
             .Chunk("tRNS", {0, 9})
             .Chunk("tRNS", {0, 10})
             .Data(Rows({{9, 10}}))
             .End()
             .Bytes();
     },
     "the tRNS chunk comes twice"},
    {"TransparencyInGreyWithAlpha",
     [] {
         // The pixels already have an alpha of their own, so a key would be a second and
         // conflicting statement about them. The next case is the same with three colours.
         return ChunkFile()
             .Header(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA)
             .Chunk("tRNS", {0, 9})
             .Data({0, 9, 128})
             .End()
             .Bytes();
     },
     "the tRNS chunk comes in a picture with an alpha channel"},
    {"TransparencyInColourWithAlpha",
     [] {
         return ChunkFile()
             .Header(1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA)
             .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
             .Data({0, 1, 2, 3, 128})
             .End()
             .Bytes();
     },
     "the tRNS chunk comes in a picture with an alpha channel"},
    {"GreyKeyOfAColour",
     [] {
         // A key has two bytes for each colour sample: 2 for grey and 6 for RGB. This case and the
         // next give each colour type the length of the other.
         return ChunkFile()
             .Header(1, 1, 8, PNG_COLOR_TYPE_GRAY)
             .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
             .Pixel(1)
             .End()
             .Bytes();
     },
     "the tRNS chunk has the wrong length"},
    {"ColourKeyOfAGrey",
     [] {
         return ChunkFile()
             .Header(1, 1, 8, PNG_COLOR_TYPE_RGB)
             .Chunk("tRNS", {0, 1})
             .Data({0, 1, 1, 1})
             .End()
             .Bytes();
     },
     "the tRNS chunk has the wrong length"},
    {"TransparencyAfterTheImageData",
     [] {
         // The key names the grey of the one pixel, so ignoring the chunk would show an opaque
         // pixel where the file asks for a clear one.
         return ChunkFile().Header().Pixel(9).Chunk("tRNS", {0, 9}).End().Bytes();
     },
     "the tRNS chunk comes after the image data"},
    {"PaletteAfterTheImageData",
     [] {
         // A palette in an RGB picture is otherwise ignored, as in
         // PaletteOfAColourPictureIsIgnored, but its place is checked all the same.
         return ChunkFile()
             .Header(PNG_COLOR_TYPE_RGB)
             .Data({0, 1, 2, 3})
             .Chunk("PLTE", kRedAndGreen)
             .End()
             .Bytes();
     },
     "the PLTE chunk comes after the image data"},
    {"ImageDataSplitByText",
     [] {
         // The two halves join to a complete and correct stream, so nothing but the text chunk
         // between them is wrong.
         const std::vector<std::uint8_t> stream = Stream(Grey(50, 40));
         const auto half = stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2);
         return ChunkFile()
             .Header(50, 40, 8, 0)
             .Chunk("IDAT", std::vector<std::uint8_t>(stream.begin(), half))
             .Chunk("tEXt", {'k', 0, 'v'})
             .Chunk("IDAT", std::vector<std::uint8_t>(half, stream.end()))
             .End()
             .Bytes();
     },
     "the IDAT chunks are not consecutive"},
    {"EmptyImageDataAfterText",
     [] {
         // The late chunk is empty and could not change a pixel, yet it breaks the run of IDAT
         // chunks.
         return ChunkFile()
             .Header()
             .Pixel(0)
             .Chunk("tEXt", {'k', 0, 'v'})
             .Chunk("IDAT", {})
             .End()
             .Bytes();
     },
     "the IDAT chunks are not consecutive"},
    {"BytesAfterTheStreamInItsChunk",
     [] {
         // The three extra bytes follow the stream's checksum inside the same chunk, so the end of
         // the stream and the end of the chunk have to be compared.
         std::vector<std::uint8_t> stream = Stream(Rows({{40, 80}}));
         stream.insert(stream.end(), {1, 2, 3});
         return ChunkFile().Header(2, 1, 8, 0).Chunk("IDAT", stream).End().Bytes();
     },
     "the image data goes on after the end of its stream"},
    {"ImageDataAfterTheStream",
     [] {
         // Here the extra bytes have a chunk of their own, next to the first and therefore in a
         // permitted place. It is refused for what it holds, while an empty one there is accepted.
         return ChunkFile()
             .Header(2, 1, 8, 0)
             .Data(Rows({{40, 80}}))
             .Chunk("IDAT", {1, 2, 3})
             .End()
             .Bytes();
     },
     "the image data goes on after the end of its stream"},
    {"EndChunkWithData", [] { return ChunkFile().Header().Pixel(0).Chunk("IEND", {0}).Bytes(); },
     "the IEND chunk is not empty"},
    {"ChunkAfterTheEnd",
     [] {
         return ChunkFile().Header().Pixel(0).End().Chunk("tEXt", {'k', 0, 'v'}).Bytes();
     },
     "the file goes on after the IEND chunk"},
    {"ByteAfterTheEnd",
     [] {
         // One byte is too short to be a chunk, so this asks whether the file ends after IEND and
         // not whether another chunk can be read.
         std::vector<std::uint8_t> file = ChunkFile().Header().Pixel(0).End().Bytes();
         file.push_back(0);
         return file;
     },
     "the file goes on after the IEND chunk"},
};

class BadFiles : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFiles, AreRefusedWithTheReason) {
    const BadCase& c = GetParam();
    const std::vector<std::uint8_t> file = c.file();
    for (const SettingsCase& settings : kSettings) {
        try {
            // The result is dropped, because returning at all is the failure: the next line is
            // reached just when nothing was thrown.
            epd_picture::DecodePng(file, "bad.png", settings.settings);
            ADD_FAILURE() << "decoded, " << settings.name;
        } catch (const epd_picture::Error& error) {
            const std::string message = error.what();
            // rfind with position 0 looks at the start of the text and nowhere else, so this
            // checks that the message begins with the file's name. The reason from the table may
            // stand anywhere after it.
            EXPECT_EQ(message.rfind("bad.png: cannot decode the PNG (", 0), 0U) << message;
            EXPECT_NE(message.find(c.message), std::string::npos)
                << message << ", " << settings.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BadFiles, ::testing::ValuesIn(kBadCases), epdtest::CaseName());

// A chunk's type that the format does not define is the file's own bytes: a chunk is named by
// its place then, and a chunk of a type that the format defines by its type and place.
TEST(BadFile, AChunkIsNamedByItsPlaceAndOnlyAKnownTypeByName) {
    // The file is sound up to this chunk. The capital first letter of QUUX marks it as critical,
    // so a decoder that does not know it may not skip it.
    const std::vector<std::uint8_t> unknown =
        ChunkFile().Header().Pixel(0).Chunk("QUUX", {}).End().Bytes();
    const std::vector<std::uint8_t> twice = ChunkFile().Header().Header().Pixel(0).End().Bytes();
    const auto at = [](const std::vector<std::uint8_t>& file, const char* type) {
        // The end of the search pattern is type + 4, which leaves out the zero byte that ends the
        // literal.
        const auto found = std::search(file.begin(), file.end(), type, type + 4);
        return std::to_string(found - file.begin() - 4);  // the chunk starts with its length
    };
    // The second header is at byte 33 because the signature takes 8 bytes and the first IHDR chunk
    // 25: 13 of data and 12 around them. The place of the unknown chunk is searched for, as it
    // depends on the length of the compressed data before it.
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {unknown, "(at byte " + at(unknown, "QUUX") + ", a chunk is critical and unknown)"},
        {twice, "(at byte 33, the IHDR chunk comes twice)"},
    };
    for (const auto& [file, said] : cases) {
        try {
            epd_picture::DecodePng(file, "bad.png", {});
            ADD_FAILURE() << "decoded: " << said;
        } catch (const epd_picture::Error& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(said), std::string::npos) << message;
            // The unknown type must not appear anywhere in the message, since those four bytes
            // could be anything a file contains.
            EXPECT_EQ(message.find("QUUX"), std::string::npos) << message;
        }
    }
}

// A palette picture with transparency, text before and a time after the image data, which
// comes in three chunks: a chunk of every kind that decoding reads, skips or inflates.
std::vector<std::uint8_t> EveryKindOfChunk() {
    const std::vector<std::uint8_t> stream =
        Stream(Rows({{0, 1, 2, 1, 0}, {2, 2, 1, 0, 0}, {1, 0, 2, 2, 1}}));
    // The division rounds down, and the middle chunk takes what is left over: a stream of 23 bytes
    // would be cut into 7, 9 and 7.
    const auto third = static_cast<std::ptrdiff_t>(stream.size() / 3);
    // The rows use all three palette entries. Entry 1 is clear and entry 2 has no alpha of its
    // own, so both the tRNS chunk and its missing tail affect the picture.
    return ChunkFile()
        .Header(5, 3, 8, PNG_COLOR_TYPE_PALETTE)
        .Chunk("tEXt", {'k', 0, 'v'})
        .Chunk("PLTE", {255, 0, 0, 0, 0, 0, 255, 255, 255})
        .Chunk("tRNS", {255, 0})
        .Chunk("IDAT", std::vector<std::uint8_t>(stream.begin(), stream.begin() + third))
        .Chunk("IDAT", std::vector<std::uint8_t>(stream.begin() + third, stream.end() - third))
        .Chunk("IDAT", std::vector<std::uint8_t>(stream.end() - third, stream.end()))
        .Chunk("tIME", {7, 233, 1, 2, 3, 4, 5})
        .End()
        .Bytes();
}

// Every single flipped bit of a file is refused, wherever it lies: the picture never changes
// unnoticed. One in a chunk's type, data or CRC is named as damage to that chunk, unless it
// lies in the image data, where zlib or a row may be first to fail.
TEST(DamagedFiles, EveryFlippedBitIsRefused) {
    const std::vector<std::uint8_t> file = EveryKindOfChunk();
    // The undamaged file has to decode correctly first; otherwise the refusals below would prove
    // nothing.
    ASSERT_EQ(epd_picture::DecodePng(file, "good.png").rgb, LibpngDecode(file).rgb);
    struct Span {
        std::size_t start;  // of its length field
        std::size_t end;    // past its CRC
        bool image_data;
    };
    std::vector<Span> chunks;
    for (std::size_t at = 8; at < file.size();) {
        // Reads the low two bytes of the four-byte length, which is enough because every chunk of
        // this file is far shorter than 65536 bytes.
        const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
        chunks.push_back({at, at + 12 + length, std::memcmp(&file[at + 4], "IDAT", 4) == 0});
        at += 12 + length;
    }
    for (std::size_t i = 0; i < file.size(); ++i) {
        const Span* chunk = nullptr;
        for (const Span& span : chunks) {
            // The spans do not overlap, so at most one matches. For the 8 signature bytes none
            // does, and chunk stays null.
            chunk = i >= span.start && i < span.end ? &span : chunk;
        }
        // The first 4 bytes of a chunk are its length. A flip there moves the place where the CRC
        // is looked for, so several errors are possible and the message is not checked, and the
        // same goes for the signature.
        const bool named = chunk != nullptr && i >= chunk->start + 4 && !chunk->image_data;
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> flipped = file;
            // Each byte gives 8 damaged files with a single wrong bit, and each of them is decoded
            // under all three settings.
            flipped[i] ^= static_cast<std::uint8_t>(1 << bit);
            for (const SettingsCase& settings : kSettings) {
                try {
                    epd_picture::DecodePng(flipped, "bad.png", settings.settings);
                    ADD_FAILURE() << "byte " << i << " bit " << bit << ": decoded, "
                                  << settings.name;
                } catch (const epd_picture::Error& error) {
                    const std::string message = error.what();
                    if (named) {
                        // Two messages are right because a flip in the type can leave something
                        // that is not a letter: P with bit 4 flipped is @. Such a type may be
                        // refused as invalid before the CRC is compared.
                        EXPECT_TRUE(message.find("chunk is damaged (bad CRC)") !=
                                        std::string::npos ||
                                    message.find("chunk has an invalid type") != std::string::npos)
                            << "byte " << i << " bit " << bit << ": " << message;
                    }
                }
            }
        }
    }
}

}  // namespace
