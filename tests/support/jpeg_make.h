// JPEG files for tests, written with libjpeg: colour, grey or CMYK, baseline or progressive,
// with an EXIF orientation if asked; and the same file decoded whole, for a reference.
#pragma once

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <cstdio>

#include <csetjmp>
#include <cstdint>
#include <vector>

namespace epdtest {

struct JpegRecipe {
    int width = 0;
    int height = 0;
    enum Kind { kRgb, kGrey, kCmyk } kind = kRgb;
    int quality = 90;
    bool progressive = false;
    int orientation = 0;  // 0: no EXIF; 1 to 8: an EXIF block with that orientation
    // Samples row by row: 3 a pixel for kRgb, 1 for kGrey, 4 (inverted CMYK) for kCmyk.
    std::vector<std::uint8_t> samples;
};

namespace detail {
struct JpegJump {
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};
inline void JumpOnError(j_common_ptr cinfo) {
    std::longjmp(static_cast<JpegJump*>(cinfo->client_data)->jump, 1);
}

// An EXIF block, little-endian, whose first directory has only the orientation.
inline std::vector<std::uint8_t> ExifWithOrientation(int orientation) {
    return {'E',
            'x',
            'i',
            'f',
            0,
            0,
            'I',
            'I',
            42,
            0,
            8,
            0,
            0,
            0,  // header, directory at 8
            1,
            0,  // one entry
            0x12,
            0x01,
            3,
            0,
            1,
            0,
            0,
            0,  // orientation, SHORT, 1
            static_cast<std::uint8_t>(orientation),
            0,
            0,
            0,  // its value
            0,
            0,
            0,
            0};  // no next directory
}

inline bool Compress(jpeg_compress_struct* cinfo, const JpegRecipe& r, unsigned char** out,
                     unsigned long* size, JpegJump* jump) {
    if (setjmp(jump->jump)) {
        return false;
    }
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, out, size);
    cinfo->image_width = static_cast<JDIMENSION>(r.width);
    cinfo->image_height = static_cast<JDIMENSION>(r.height);
    const int channels = r.kind == JpegRecipe::kRgb ? 3 : r.kind == JpegRecipe::kGrey ? 1 : 4;
    cinfo->input_components = channels;
    cinfo->in_color_space = r.kind == JpegRecipe::kRgb    ? JCS_RGB
                            : r.kind == JpegRecipe::kGrey ? JCS_GRAYSCALE
                                                          : JCS_CMYK;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, r.quality, TRUE);
    if (r.progressive) {
        jpeg_simple_progression(cinfo);
    }
    jpeg_start_compress(cinfo, TRUE);
    if (r.orientation != 0) {
        const std::vector<std::uint8_t> exif = ExifWithOrientation(r.orientation);
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPLE*>(r.samples.data()) +
                           static_cast<std::size_t>(cinfo->next_scanline) * r.width * channels};
        jpeg_write_scanlines(cinfo, row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}
}  // namespace detail

inline std::vector<std::uint8_t> MakeJpeg(const JpegRecipe& recipe) {
    jpeg_compress_struct cinfo{};
    detail::JpegJump jump{};
    cinfo.err = jpeg_std_error(&jump.errors);
    cinfo.client_data = &jump;
    jump.errors.error_exit = detail::JumpOnError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = detail::Compress(&cinfo, recipe, &out, &size, &jump);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes;
    if (out != nullptr) {
        bytes.assign(out, out + size);
        std::free(out);
    }
    EXPECT_TRUE(ok) << "the test's own JPEG did not encode";
    return bytes;
}

// A colour picture's samples with something to see everywhere: a gradient each way.
inline std::vector<std::uint8_t> GradientRgb(int width, int height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<std::uint8_t>(255 * x / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(255 * y / std::max(1, height - 1));
            p[2] = static_cast<std::uint8_t>((x + y) % 256);
        }
    }
    return rgb;
}

}  // namespace epdtest
