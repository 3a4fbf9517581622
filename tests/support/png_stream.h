// Writes a PNG straight through zlib at its fastest level, unfiltered and a row at a time, so
// that a picture of many megapixels takes a fraction of a second. The tests and the picture
// benchmark make their large pictures with it.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace epdtest {

namespace png_stream_detail {

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

inline void PutChunk(std::FILE* out, const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk;
    PutU32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    PutU32(chunk, static_cast<std::uint32_t>(
                      crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    std::fwrite(chunk.data(), 1, chunk.size(), out);
}

// Samples per pixel of a PNG colour type: grey 0, RGB 2, palette 3, grey+alpha 4, RGBA 6.
inline int ChannelsOf(int color_type) {
    switch (color_type) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

}  // namespace png_stream_detail

struct PngShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int color_type = 0;  // PNG's: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bit_depth = 8;   // 8 or 16
    bool interlaced = false;
};

// Writes the picture to path; fill(y, x0, dx, columns, samples) puts the samples of the pixels
// (x0 + k dx, y), k below columns, at samples, each pixel's bytes in PNG order. Whatever fill
// leaves in the buffer stays for the next row. False when the file cannot be written.
template <typename Fill>
bool StreamPng(const std::string& path, const PngShape& png, Fill fill) {
    using png_stream_detail::PutChunk;
    using png_stream_detail::PutU32;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(signature, 1, sizeof signature, out);
    std::vector<std::uint8_t> ihdr;
    PutU32(ihdr, png.width);
    PutU32(ihdr, png.height);
    ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(png.bit_depth),
                             static_cast<std::uint8_t>(png.color_type), 0, 0,
                             static_cast<std::uint8_t>(png.interlaced ? 1 : 0)});
    PutChunk(out, "IHDR", ihdr);

    const std::size_t pixel_bytes =
        static_cast<std::size_t>(png_stream_detail::ChannelsOf(png.color_type)) *
        static_cast<std::size_t>(png.bit_depth / 8);
    std::vector<std::uint8_t> line(1 + png.width * pixel_bytes, 0);  // filter byte 0: none
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::vector<std::uint8_t> packed(1 << 20);
    const auto feed = [&](std::size_t bytes, int flush) {
        z.next_in = line.data();
        z.avail_in = static_cast<uInt>(bytes);
        do {
            z.next_out = packed.data();
            z.avail_out = static_cast<uInt>(packed.size());
            deflate(&z, flush);
            const std::size_t made = packed.size() - z.avail_out;
            if (made != 0) {
                PutChunk(out, "IDAT",
                         std::vector<std::uint8_t>(
                             packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(made)));
            }
        } while (z.avail_out == 0);
    };
    // Adam7: first row, first column, row step, column step of each pass.
    const std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                        {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
    for (int p = 0; p < (png.interlaced ? 7 : 1); ++p) {
        const std::uint32_t* pass = passes[png.interlaced ? p : 6];
        const std::uint32_t y0 = png.interlaced ? pass[0] : 0;
        const std::uint32_t x0 = png.interlaced ? pass[1] : 0;
        const std::uint32_t dy = png.interlaced ? pass[2] : 1;
        const std::uint32_t dx = png.interlaced ? pass[3] : 1;
        const std::uint32_t columns = png.width > x0 ? (png.width - x0 + dx - 1) / dx : 0;
        for (std::uint32_t y = y0; y < png.height && columns > 0; y += dy) {
            fill(y, x0, dx, columns, line.data() + 1);
            feed(1 + columns * pixel_bytes, Z_NO_FLUSH);
        }
    }
    feed(0, Z_FINISH);
    deflateEnd(&z);
    PutChunk(out, "IEND", {});
    return std::fclose(out) == 0;
}

}  // namespace epdtest
