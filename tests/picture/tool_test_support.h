// Helpers for the picture tool's tests: a scratch folder, PNG files of every kind written
// with libpng, and the epd_picture program run as a process.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "built_paths.h"
#include "epd_picture.h"
#include "png_stream.h"

namespace epdtest {

// Removes path and everything under it.
inline void RemoveTree(const std::string& path) {
    nftw(
        path.c_str(),
        [](const char* name, const struct stat*, int, FTW*) {
            std::remove(name);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// A fresh folder under the test's temporary directory, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = ::testing::TempDir() + "epd_picture_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a scratch folder from " << pattern;
        }
        path_ = name.data();
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() { RemoveTree(path_); }

    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

    // Every entry of the folder, hidden ones (temporary files) included.
    std::set<std::string> Files() const {
        std::set<std::string> names;
        DIR* dir = opendir(path_.c_str());
        if (!dir) {
            ADD_FAILURE() << "cannot list " << path_ << ": " << std::strerror(errno);
            return names;
        }
        // readdir ends the listing with a null both at the end and on an error (such as
        // EOVERFLOW for a large inode number without large-file support): tell them apart.
        int error = 0;
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(dir);
            if (!entry) {
                error = errno;
                break;
            }
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.insert(name);
            }
        }
        if (error != 0) {
            ADD_FAILURE() << "cannot list " << path_ << ": " << std::strerror(error);
        }
        closedir(dir);
        return names;
    }

  private:
    std::string path_;
};

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A PNG as libpng stores it: rows already packed for the colour type and bit depth.
struct PngRecipe {
    int width = 0;
    int height = 0;
    int color_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> palette_alpha;  // tRNS for a palette picture
    bool keyed = false;                   // tRNS for a grey or colour picture: ...
    png_color_16 key{};                   // ... its transparent colour
    int filters = 0;                      // PNG_FILTER_ bits to choose from; 0: libpng's choice
    std::vector<std::vector<png_byte>> rows;
};

namespace detail {
inline void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
inline void NoFlush(png_structp) {}

inline bool EncodeRecipe(png_structp png, png_infop info, const PngRecipe& recipe,
                         png_bytepp const rows, std::vector<std::uint8_t>* const out) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(recipe.width),
                 static_cast<png_uint_32>(recipe.height), recipe.bit_depth, recipe.color_type,
                 recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!recipe.palette.empty()) {
        png_set_PLTE(png, info, recipe.palette.data(), static_cast<int>(recipe.palette.size()));
    }
    if (!recipe.palette_alpha.empty()) {
        png_set_tRNS(png, info, recipe.palette_alpha.data(),
                     static_cast<int>(recipe.palette_alpha.size()), nullptr);
    }
    if (recipe.keyed) {
        png_color_16 key = recipe.key;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (recipe.filters != 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, recipe.filters);
    }
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}
}  // namespace detail

inline std::vector<std::uint8_t> MakePng(const PngRecipe& recipe) {
    std::vector<std::uint8_t> out;
    // Set up before libpng may jump: nothing with a destructor lives past its setjmp.
    std::vector<png_bytep> rows;
    for (const auto& row : recipe.rows) {
        rows.push_back(const_cast<png_bytep>(row.data()));
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool ok = detail::EncodeRecipe(png, info, recipe, rows.data(), &out);
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(ok) << "the test's own PNG did not encode";
    return out;
}

// An 8-bit RGB PNG of the given pixels (r, g, b per pixel, row by row).
inline std::vector<std::uint8_t> MakeRgbPng(int width, int height,
                                            const std::vector<std::uint8_t>& rgb) {
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    for (int y = 0; y < height; ++y) {
        const auto* first = rgb.data() + static_cast<std::size_t>(y) * width * 3;
        recipe.rows.emplace_back(first, first + static_cast<std::size_t>(width) * 3);
    }
    return MakePng(recipe);
}

// Names a parameterised test case after the name field of its parameter.
struct CaseName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return info.param.name;
    }
};

struct RunResult {
    int status = -1;  // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
    long peak_kib = 0;  // the most memory it held (maximum resident set), in KiB
};

// Runs the built epd_picture with args, its standard output and error captured, and input (if
// given) on its standard input through a pipe.
inline RunResult RunProgram(const std::vector<std::string>& args, const ScratchDir& dir,
                            const std::vector<std::uint8_t>* input = nullptr) {
    const std::string out_path = dir / ".stdout";
    const std::string err_path = dir / ".stderr";
    std::vector<std::string> argv_strings{EPD_PICTURE_PROGRAM};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    RunResult result;
    int feed[2] = {-1, -1};
    if (input != nullptr && pipe2(feed, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe: " << std::strerror(errno);
        return result;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (input != nullptr) {
            dup2(feed[0], STDIN_FILENO);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (input != nullptr) {
        close(feed[0]);
        // The program may stop reading early: a write to its closed pipe just fails.
        void (*const was)(int) = signal(SIGPIPE, SIG_IGN);
        for (std::size_t done = 0; done < input->size();) {
            const ssize_t n = write(feed[1], input->data() + done, input->size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        signal(SIGPIPE, was);
        close(feed[1]);
    }
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
        result.peak_kib = usage.ru_maxrss;
    }
    result.out = ReadText(out_path);
    result.err = ReadText(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    return result;
}

// A large 8-bit or 16-bit PNG of any colour type, written by StreamPng, so that a test can
// make a 64-megapixel picture in a fraction of a second. Its samples are all 0x80 (0x8080),
// its alpha full.
struct BigPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int color_type = PNG_COLOR_TYPE_GRAY;
    int bit_depth = 8;
    bool interlaced = false;
};

inline void WriteBigPng(const std::string& path, const BigPng& png) {
    const int channels = png.color_type == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                         : png.color_type == PNG_COLOR_TYPE_RGB        ? 3
                         : png.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                       : 1;
    const std::size_t pixel_bytes = static_cast<std::size_t>(channels) * (png.bit_depth / 8);
    bool filled = false;  // every row is the same: made once, kept in the buffer
    const auto fill = [&](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          std::uint8_t* samples) {
        if (filled) {
            return;
        }
        filled = true;
        std::fill_n(samples, png.width * pixel_bytes, 0x80);
        if ((png.color_type & PNG_COLOR_MASK_ALPHA) != 0) {
            for (std::size_t x = 0; x < png.width; ++x) {  // full alpha
                std::fill_n(&samples[(x + 1) * pixel_bytes - pixel_bytes / channels],
                            pixel_bytes / channels, 0xFF);
            }
        }
    };
    ASSERT_TRUE(StreamPng(
        path, PngShape{png.width, png.height, png.color_type, png.bit_depth, png.interlaced}, fill))
        << path;
}

// A PNG file image of chunks put together by hand.
class ChunkFile {
  public:
    ChunkFile() { bytes_ = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }
    // A 1 x 1 grey picture of one pixel.
    ChunkFile& Header(int color_type = PNG_COLOR_TYPE_GRAY) { return Header(1, 1, 8, color_type); }
    ChunkFile& Header(std::uint32_t width, std::uint32_t height, int bit_depth, int color_type,
                      bool interlaced = false) {
        std::vector<std::uint8_t> data;
        Put32(data, width);
        Put32(data, height);
        data.insert(data.end(),
                    {static_cast<std::uint8_t>(bit_depth), static_cast<std::uint8_t>(color_type), 0,
                     0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
        return Chunk("IHDR", data);
    }
    ChunkFile& Pixel(std::uint8_t grey) { return Data({0, grey}); }
    // Image data: the rows as stored (each its filter byte and filtered bytes), compressed
    // into one zlib stream, of which the last cut bytes are left out.
    ChunkFile& Data(const std::vector<std::uint8_t>& rows, std::size_t cut = 0) {
        std::vector<std::uint8_t> packed(compressBound(rows.size()));
        uLongf size = packed.size();
        compress2(packed.data(), &size, rows.data(), rows.size(), Z_BEST_SPEED);
        packed.resize(size - cut);
        return Chunk("IDAT", packed);
    }
    ChunkFile& Chunk(const char* type, const std::vector<std::uint8_t>& data) {
        const std::size_t start = bytes_.size();
        Put32(bytes_, static_cast<std::uint32_t>(data.size()));
        bytes_.insert(bytes_.end(), type, type + 4);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        Put32(bytes_, static_cast<std::uint32_t>(crc32(0, &bytes_[start + 4], data.size() + 4)));
        return *this;
    }
    // Only the length and type of a chunk, claiming length bytes that never come.
    ChunkFile& Claim(const char* type, std::uint32_t length) {
        Put32(bytes_, length);
        bytes_.insert(bytes_.end(), type, type + 4);
        return *this;
    }
    ChunkFile& End() { return Chunk("IEND", {}); }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

  private:
    static void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    std::vector<std::uint8_t> bytes_;
};

// The ink picture drawn by a function of (x, y).
template <typename F>
epd_picture::InkPicture DrawInks(F ink_at) {
    epd_picture::InkPicture picture;
    for (int y = 0; y < epd_picture::kPanelHeight; ++y) {
        for (int x = 0; x < epd_picture::kPanelWidth; ++x) {
            picture.pixels[static_cast<std::size_t>(y) * epd_picture::kPanelWidth + x] =
                ink_at(x, y);
        }
    }
    return picture;
}

// A busy picture with all three inks, no two neighbouring rows or columns alike.
inline epd_picture::InkPicture Mixed() {
    return DrawInks([](int x, int y) {
        const unsigned h = static_cast<unsigned>(x * 7919 + y * 104729 + x * y * 31);
        return static_cast<epd_picture::Ink>((h ^ (h >> 5)) % 3);
    });
}

}  // namespace epdtest
