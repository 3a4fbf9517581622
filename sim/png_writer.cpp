// PNG output of what the simulated panel shows, through libpng.
#include "png_writer.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "output_file.h"

namespace epdsim {
namespace {

// Scales a picture into a block of RGB bytes in memory and has libpng write that block out as a
// PNG. WritePng does the scaling and builds a table of row pointers into the block; WriteWholeFile
// then supplies the open file to Encode, which drives libpng. The block and the table must stay
// alive and unmoved until Encode returns.
Rgb ColourOf(Pixel pixel) {
    switch (pixel) {
        case Pixel::Black:
            return kBlackRgb;
        case Pixel::Red:
            return kRedRgb;
        default:
            return kWhiteRgb;
    }
}

// libpng's own handlers would print to standard error; the caller reports the failure.
void OnPngError(png_structp png, png_const_charp) {
    // Must not return, as libpng cannot go on after an error: the jump lands at the setjmp in
    // Encode with 1.
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; keep the C++ objects out of that function's frame.
bool Encode(FILE* file, const std::vector<png_bytep>& rows, png_uint_32 width, png_uint_32 height) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (!png) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A libpng failure further down comes back here with a nonzero value, so this one branch frees
    // both structures.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const std::string& path, const Picture& picture, int scale) {
    // The scale is a divisor below, so zero must not get through.
    if (scale < 1) {
        scale = 1;
    }
    const auto width = static_cast<png_uint_32>(picture.width() * scale);
    const auto height = static_cast<png_uint_32>(picture.height() * scale);
    std::vector<png_byte> pixels(size_t{width} * height * 3);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = &pixels[size_t{y} * width * 3];
        for (png_uint_32 x = 0; x < width; ++x) {
            // Division repeats source pixels: at scale 2, output columns 4 and 5 both read source
            // column 2.
            const Rgb rgb = ColourOf(
                picture[y / static_cast<png_uint_32>(scale)][x / static_cast<png_uint_32>(scale)]);
            png_bytep p = rows[y] + size_t{x} * 3;
            p[0] = rgb.r;
            p[1] = rgb.g;
            p[2] = rgb.b;
        }
    }
    return WriteWholeFile(path, [&](FILE* file) { return Encode(file, rows, width, height); });
}

}  // namespace epdsim
