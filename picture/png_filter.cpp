// Row filters undone a pixel at a time in vector registers: every byte of a pixel depends on
// the same byte of the pixel to its left, so the bytes of one pixel are worked side by side,
// each in a lane of its own, and the chain from pixel to pixel is as short as it can be.
#include "png_filter.h"

#include <array>
#include <cstring>

namespace epd_picture {
namespace {

// One pixel in a vector register: its bytes in the low lanes of Bytes, for the filters that
// need no more than byte arithmetic, or widened to the 16-bit lanes of Lanes, for the sums and
// differences of Paeth. The widest pixel (16-bit RGBA) has 8 bytes. GCC and clang make SSE2 or
// NEON code of these, plain code elsewhere.
using Bytes = std::uint8_t __attribute__((vector_size(16)));
using Lanes = std::int16_t __attribute__((vector_size(16)));
using LaneBytes = std::uint8_t __attribute__((vector_size(8)));
using Words = std::uint64_t __attribute__((vector_size(16)));
constexpr std::size_t kPixelMax = 8;
static_assert(kPixelMax == kFilterSlack, "a load or store of a pixel reaches 8 bytes");
constexpr Lanes kByteMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr int kSignShift = 15;

// Through a 64-bit word, which compilers load into a register in one step; the bytes keep
// their order in memory on either byte order.
Bytes LoadBytes(const std::uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return reinterpret_cast<Bytes>(Words{word, 0});
}

// Writes 8 bytes; those beyond the pixel are rewritten by the next pixel or fall into the
// slack after the row.
void StoreBytes(std::uint8_t* p, Bytes v) {
    const std::uint64_t word = reinterpret_cast<Words>(v)[0];
    std::memcpy(p, &word, sizeof word);
}

Lanes Load(const std::uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return __builtin_convertvector(reinterpret_cast<LaneBytes>(word), Lanes);
}

void Store(std::uint8_t* p, Lanes v) {
    const auto word = reinterpret_cast<std::uint64_t>(__builtin_convertvector(v, LaneBytes));
    std::memcpy(p, &word, sizeof word);
}

Lanes Absolute(Lanes v) {
    const Lanes sign = v >> kSignShift;
    return (v ^ sign) - sign;
}

// Lanes of yes where mask is all ones, of no where it is zero.
Lanes Select(Lanes mask, Lanes yes, Lanes no) {
    return (yes & mask) | (no & ~mask);
}

// Up: the byte above, added in fixed blocks, which compilers turn into vector code at -O2.
void AddRows(const std::uint8_t* __restrict filtered, const std::uint8_t* __restrict above,
             std::uint8_t* __restrict out, std::size_t length) {
    constexpr std::size_t kBlock = 16;
    std::size_t i = 0;
    for (; i + kBlock <= length; i += kBlock) {
        for (std::size_t j = 0; j < kBlock; ++j) {
            out[i + j] = static_cast<std::uint8_t>(filtered[i + j] + above[i + j]);
        }
    }
    for (; i < length; ++i) {
        out[i] = static_cast<std::uint8_t>(filtered[i] + above[i]);
    }
}

using RowFunction = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t);

// Sub: the byte to the left.
template <std::size_t kPixel>
void SubRow(const std::uint8_t* filtered, const std::uint8_t*, std::uint8_t* out,
            std::size_t length) {
    Bytes left{};
    for (std::size_t i = 0; i < length; i += kPixel) {
        left += LoadBytes(filtered + i);
        StoreBytes(out + i, left);
    }
}

// Average: the mean of the bytes to the left and above, rounded down, which is their common
// bits and half their different ones: no carry out of a byte.
template <std::size_t kPixel>
void AverageRow(const std::uint8_t* filtered, const std::uint8_t* above, std::uint8_t* out,
                std::size_t length) {
    Bytes left{};
    for (std::size_t i = 0; i < length; i += kPixel) {
        const Bytes up = LoadBytes(above + i);
        left = LoadBytes(filtered + i) + (left & up) + ((left ^ up) >> 1);
        StoreBytes(out + i, left);
    }
}

// Paeth: of the bytes to the left, above and above left, the one nearest to left + above -
// above left; on a tie left before above before above left.
template <std::size_t kPixel>
void PaethRow(const std::uint8_t* filtered, const std::uint8_t* above, std::uint8_t* out,
              std::size_t length) {
    Lanes left{};
    Lanes corner{};
    for (std::size_t i = 0; i < length; i += kPixel) {
        const Lanes up = Load(above + i);
        // The estimate left + up - corner lies |up - corner| from left, |left - corner| from
        // up and |up - corner + left - corner| from the corner.
        const Lanes up_step = up - corner;
        const Lanes left_step = left - corner;
        const Lanes from_left = Absolute(up_step);
        const Lanes from_up = Absolute(left_step);
        const Lanes from_corner = Absolute(up_step + left_step);
        const Lanes not_left = (from_left > from_up) | (from_left > from_corner);
        const Lanes nearest = Select(not_left, Select(from_up > from_corner, corner, up), left);
        left = (Load(filtered + i) + nearest) & kByteMask;
        corner = up;
        Store(out + i, left);
    }
}

struct PixelFunctions {
    RowFunction sub;
    RowFunction average;
    RowFunction paeth;
};

template <std::size_t kPixel>
constexpr PixelFunctions kFunctions{SubRow<kPixel>, AverageRow<kPixel>, PaethRow<kPixel>};

// By pixel_bytes - 1; the sizes no PNG pixel has are empty.
constexpr std::array<PixelFunctions, kPixelMax> kByPixel{
    kFunctions<1>,    kFunctions<2>, kFunctions<3>,    kFunctions<4>,
    PixelFunctions{}, kFunctions<6>, PixelFunctions{}, kFunctions<8>};

}  // namespace

bool UnfilterRow(std::uint8_t filter, const std::uint8_t* filtered, const std::uint8_t* above,
                 std::uint8_t* out, std::size_t length, std::size_t pixel_bytes) {
    if (pixel_bytes == 0 || pixel_bytes > kPixelMax || kByPixel[pixel_bytes - 1].sub == nullptr) {
        return false;
    }
    const PixelFunctions& functions = kByPixel[pixel_bytes - 1];
    switch (static_cast<RowFilter>(filter)) {
        case RowFilter::kNone:
            std::memcpy(out, filtered, length);
            return true;
        case RowFilter::kSub:
            functions.sub(filtered, above, out, length);
            return true;
        case RowFilter::kUp:
            AddRows(filtered, above, out, length);
            return true;
        case RowFilter::kAverage:
            functions.average(filtered, above, out, length);
            return true;
        case RowFilter::kPaeth:
            functions.paeth(filtered, above, out, length);
            return true;
    }
    return false;
}

}  // namespace epd_picture
