// Helper of the picture tool's comparison script: writes the test pictures and measures the
// floor of PNG decoding, zlib inflating the picture's compressed data and nothing else.
//   png_bench photo OUT.png WIDTH HEIGHT      a noisy photo-like 8-bit RGB picture
//   png_bench grey OUT.png WIDTH HEIGHT [--interlaced]
//                                             an 8-bit grey picture, quick to write at any size
//   png_bench inflate FILE.png                inflates the IDAT data; exit 0 when it is whole
//   png_bench peak PROGRAM [ARG...]           runs the program; says its peak memory on stderr
#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "png_stream.h"

namespace {

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "png_bench: %s\n", message.c_str());
    std::exit(1);
}

// A small deterministic generator, so that every run measures the same picture.
struct XorShift {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 32);
    }
};

std::uint8_t ClampByte(double v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v));
}

// Smooth colour fields, a soft glow, a hard-edged dark hill and strong sensor-like noise: it
// compresses about as badly as a real photograph, and libpng chooses its row filters as it
// would for one.
void WritePhoto(const std::string& path, int width, int height) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        Fail("cannot create " + path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        Fail("cannot write " + path);
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    XorShift noise;
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width;
            const double v = static_cast<double>(y) / height;
            const double disc = std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4)) * 12);
            const double hill = v > 0.7 + 0.12 * std::sin(u * 9) ? 0.3 : 1.0;
            const std::array<double, 3> base{
                hill * (110 + 90 * std::sin(u * 5 + v * 2) + 60 * disc),
                hill * (120 + 70 * std::cos(u * 3 - v * 4) - 40 * disc),
                hill * (100 + 80 * std::sin(v * 6 + 1) * std::cos(u * 2)),
            };
            for (int c = 0; c < 3; ++c) {
                const double grain = static_cast<int>(noise.Next() % 97) - 48;
                row[static_cast<std::size_t>(x) * 3 + c] = ClampByte(base[c] + grain);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0) {
        Fail("cannot write " + path);
    }
}

// A grey picture of diagonal bands, written by StreamPng: large pictures take a fraction of a
// second.
void WriteGrey(const std::string& path, int width, int height, bool interlaced) {
    const epdtest::PngShape shape{static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height), 0, 8, interlaced};
    const auto bands = [](std::uint32_t y, std::uint32_t x0, std::uint32_t dx,
                          std::uint32_t columns, std::uint8_t* samples) {
        for (std::uint32_t k = 0; k < columns; ++k) {
            samples[k] = static_cast<std::uint8_t>(((x0 + k * dx + y) / 64) * 37);
        }
    };
    if (!epdtest::StreamPng(path, shape, bands)) {
        Fail("cannot write " + path);
    }
}

// Reads the file in large blocks, walks its chunks and inflates the IDAT data into a small
// buffer that is thrown away: no filtering, no conversion, no picture.
int InflateFloor(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        Fail("cannot open " + path);
    }
    std::vector<std::uint8_t> block(1 << 20);
    std::size_t have = 0;
    std::size_t at = 0;
    const auto fill = [&](std::size_t need) {
        if (have - at >= need) {
            return true;
        }
        std::memmove(block.data(), block.data() + at, have - at);
        have -= at;
        at = 0;
        while (have < need) {
            const ssize_t n = read(fd, block.data() + have, block.size() - have);
            if (n <= 0) {
                return false;
            }
            have += static_cast<std::size_t>(n);
        }
        return true;
    };
    const auto u32 = [&](std::size_t i) {
        return (std::uint32_t{block[i]} << 24) | (std::uint32_t{block[i + 1]} << 16) |
               (std::uint32_t{block[i + 2]} << 8) | block[i + 3];
    };
    if (!fill(8)) {
        Fail(path + ": too short");
    }
    at = 8;
    z_stream z{};
    inflateInit(&z);
    std::vector<std::uint8_t> sink(1 << 16);
    int status = Z_OK;
    std::uint64_t produced = 0;
    while (status != Z_STREAM_END && fill(8)) {
        std::uint32_t length = u32(at);
        const bool idat = std::memcmp(&block[at + 4], "IDAT", 4) == 0;
        at += 8;
        while (length > 0) {
            if (!fill(1)) {
                Fail(path + ": cut short");
            }
            const std::size_t part = std::min<std::size_t>(length, have - at);
            if (idat && status != Z_STREAM_END) {
                z.next_in = &block[at];
                z.avail_in = static_cast<uInt>(part);
                while (z.avail_in > 0 && status == Z_OK) {
                    z.next_out = sink.data();
                    z.avail_out = static_cast<uInt>(sink.size());
                    status = inflate(&z, Z_NO_FLUSH);
                    produced += sink.size() - z.avail_out;
                }
                if (status != Z_OK && status != Z_STREAM_END) {
                    Fail(path + ": corrupt data");
                }
            }
            at += part;
            length -= static_cast<std::uint32_t>(part);
        }
        if (!fill(4)) {
            Fail(path + ": cut short");
        }
        at += 4;  // the CRC
    }
    inflateEnd(&z);
    close(fd);
    if (status != Z_STREAM_END) {
        Fail(path + ": the image data ends early");
    }
    std::printf("%llu bytes inflated\n", static_cast<unsigned long long>(produced));
    return 0;
}

// A child's peak resident memory counts what it had before exec too, so a measuring parent
// should be small: this one, rather than the script.
int Peak(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        Fail("cannot run " + std::string(argv[0]));
    }
    std::fprintf(stderr, "peak_kib=%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 4 && (args[0] == "photo" || args[0] == "grey")) {
        const int width = std::atoi(args[2].c_str());
        const int height = std::atoi(args[3].c_str());
        if (width <= 0 || height <= 0) {
            Fail("the size must be positive");
        }
        if (args[0] == "photo") {
            WritePhoto(args[1], width, height);
        } else {
            WriteGrey(args[1], width, height, args.size() > 4 && args[4] == "--interlaced");
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "inflate") {
        return InflateFloor(args[1]);
    }
    if (args.size() >= 2 && args[0] == "peak") {
        return Peak(argv + 2);
    }
    std::fprintf(stderr,
                 "usage: png_bench photo OUT.png W H | grey OUT.png W H [--interlaced] | "
                 "inflate FILE.png | peak PROGRAM [ARG...]\n");
    return 2;
}
