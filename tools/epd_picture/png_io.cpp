// PNG reading (any kind, composited over white) and writing (8-bit RGB), through libpng.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "epd_picture.h"

namespace epd_picture {
namespace {

constexpr std::size_t kSignatureBytes = 8;
// A picture is reduced to 200 x 200; anything above this is a mistake or a decompression bomb.
constexpr std::uint32_t kMaxSide = 100000;
constexpr std::uint64_t kMaxPixels = 64ULL * 1000 * 1000;
constexpr unsigned long kOpaque = 0xFFFF;  // full 16-bit alpha

// libpng reports errors by longjmp. Everything the reader changes after setjmp lives behind a
// pointer fixed before it, so no automatic variable is left indeterminate by the jump.
struct ReadState {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t offset = 0;
    std::string message;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    RgbImage image;
};

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    state->message = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (state->bytes->size() - state->offset < length) {
        png_error(png, "the file ends too early");
    }
    std::memcpy(data, state->bytes->data() + state->offset, length);
    state->offset += length;
}

constexpr std::size_t kBytesPerPixel = 8;  // 16-bit R, G, B, A

// One row of 16-bit RGBA, composited over white and rounded to 8-bit RGB.
void composite_row(const png_byte* row, png_uint_32 width, std::uint8_t* rgb) {
    const auto sample = [](const png_byte* p) { return (unsigned{p[0]} << 8) | p[1]; };
    for (png_uint_32 x = 0; x < width; ++x) {
        const png_byte* px = row + x * kBytesPerPixel;
        const unsigned long alpha = sample(px + 6);
        for (std::size_t c = 0; c < 3; ++c) {
            const unsigned long over =
                (sample(px + 2 * c) * alpha + kOpaque * (kOpaque - alpha) + kOpaque / 2) / kOpaque;
            rgb[x * 3 + c] = static_cast<std::uint8_t>((over * 255 + kOpaque / 2) / kOpaque);
        }
    }
}

// Decodes into state->image; returns false with state->message set when libpng fails.
bool decode(png_structp png, png_infop info, ReadState* const state) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_read_fn(png, state, on_read);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (static_cast<std::uint64_t>(width) * height > kMaxPixels) {
        png_error(png, "the picture is larger than 64 megapixels");
    }
    // Whatever the kind, have libpng hand over 16-bit RGBA.
    png_set_expand(png);
    png_set_expand_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, kOpaque, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    if (row_bytes != width * kBytesPerPixel) {
        png_error(png, "unexpected row format");
    }
    state->image.width = static_cast<int>(width);
    state->image.height = static_cast<int>(height);
    state->image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    if (passes == 1) {
        // Row by row: only the 8-bit result is held whole, not the 16-bit RGBA.
        state->pixels.resize(row_bytes);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, state->pixels.data(), nullptr);
            composite_row(state->pixels.data(), width,
                          &state->image.rgb[static_cast<std::size_t>(y) * width * 3]);
        }
    } else {
        // Interlaced passes each fill in part of every row: the whole picture is needed.
        state->pixels.resize(row_bytes * height);
        state->rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y) {
            state->rows[y] = state->pixels.data() + y * row_bytes;
        }
        png_read_image(png, state->rows.data());
        for (png_uint_32 y = 0; y < height; ++y) {
            composite_row(state->rows[y], width,
                          &state->image.rgb[static_cast<std::size_t>(y) * width * 3]);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

struct WriteState {
    std::vector<std::uint8_t> bytes;
    std::string message;
};

void on_write_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    state->message = message;
    png_longjmp(png, 1);
}

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->bytes.insert(state->bytes.end(), data, data + length);
}

void on_flush(png_structp) {}

bool encode(png_structp png, png_infop info, const RgbImage& image, WriteState* const state) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, state, on_write, on_flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

RgbImage decode_png(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    if (bytes.size() < kSignatureBytes || png_sig_cmp(bytes.data(), 0, kSignatureBytes) != 0) {
        throw Error(name + ": not a PNG file");
    }
    auto state = std::make_unique<ReadState>();
    state->bytes = &bytes;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), on_error, on_warning);
    if (png == nullptr) {
        throw Error(name + ": out of memory");
    }
    png_infop info = png_create_info_struct(png);
    const bool ok = info != nullptr && decode(png, info, state.get());
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    if (!ok) {
        throw Error(name + ": cannot decode the PNG (" +
                    (state->message.empty() ? std::string("out of memory") : state->message) + ")");
    }
    return std::move(state->image);
}

RgbImage read_png(const std::string& path) {
    return decode_png(read_file(path), path);
}

FittedPicture read_fitted_png(const std::string& path) {
    return fit_to_panel(read_png(path));
}

FittedPicture decode_fitted_png(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    return fit_to_panel(decode_png(bytes, name));
}

std::vector<std::uint8_t> encode_png(const RgbImage& image) {
    auto state = std::make_unique<WriteState>();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, state.get(), on_write_error, on_warning);
    if (png == nullptr) {
        throw Error("out of memory");
    }
    png_infop info = png_create_info_struct(png);
    const bool ok = info != nullptr && encode(png, info, image, state.get());
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!ok) {
        throw Error("cannot encode the PNG (" + state->message + ")");
    }
    return std::move(state->bytes);
}

}  // namespace epd_picture
