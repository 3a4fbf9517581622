// PNG reading, row by row and pass by pass, straight into the panel fitter or into a whole
// picture; PNG writing (8-bit RGB). Both through libpng.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>

#include "epd_picture.h"
#include "fit.h"

namespace epd_picture {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A picture is reduced to 200 x 200; anything above these is a mistake or a decompression bomb.
constexpr std::uint32_t kMaxSide = 100000;
constexpr std::uint64_t kMaxPixels = 64ULL * 1000 * 1000;
// read_png holds the picture whole, 3 bytes a pixel: it stays within 48 MB.
constexpr std::uint64_t kMaxWholePixels = 16ULL * 1000 * 1000;
// Only the chunks that decoding needs reach libpng (see PngStream); these bound them all the
// same: the bytes libpng may allocate for one chunk, and how many ancillary ones it may keep.
constexpr png_alloc_size_t kChunkMallocMax = 64 * 1024;
constexpr png_uint_32 kChunkCacheMax = 16;
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;  // the largest length the format allows
constexpr std::size_t kChunkHeader = 8;                // length and type
constexpr std::size_t kChunkCrc = 4;
// The chunks whose CRC is checked are read whole; libpng refuses any of them that is longer.
constexpr std::size_t kMaxCheckedChunk = 1024;
constexpr std::size_t kReadBlock = 1024 * 1024;
constexpr int kRgb = 3;
constexpr std::uint32_t kMax16 = 0xFFFF;
constexpr std::uint32_t kMax8 = 0xFF;

bool is_letter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The bytes of a PNG: from a file, read in large blocks as they are needed, or from memory.
// Reading neither throws nor allocates, since it runs inside libpng; why it stopped is kept
// for the message.
class ByteSource {
  public:
    explicit ByteSource(const std::string& path) : path_(path), block_(kReadBlock) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            failed_ = "cannot open";
            errno_ = errno;
        }
    }
    explicit ByteSource(const std::vector<std::uint8_t>& bytes)
        : memory_(bytes.data()), have_(bytes.size()) {}
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    ~ByteSource() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    // Copies the next n bytes to out (or skips them, for a null out); false if they are not
    // all there.
    bool take(std::uint8_t* out, std::uint64_t n) {
        while (n > 0) {
            if (at_ == have_ && !refill()) {
                return false;
            }
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(n, have_ - at_));
            const std::uint8_t* from = memory_ != nullptr ? memory_ + at_ : block_.data() + at_;
            if (out != nullptr) {
                std::memcpy(out, from, part);
                out += part;
            }
            at_ += part;
            n -= part;
        }
        return true;
    }

    // Notes that the file is damaged: what is wrong, with the type of the chunk it is about.
    void set_damaged(const char* what, const std::uint8_t* chunk_type = nullptr) {
        failed_ = what;
        if (chunk_type != nullptr) {
            for (std::size_t i = 0; i < 4; ++i) {
                chunk_[i] = is_letter(chunk_type[i]) ? static_cast<char>(chunk_type[i]) : '?';
            }
        }
    }

    // Why the bytes stopped before they ended, as a message; empty if they just ended.
    std::string error() const {
        if (failed_ == nullptr) {
            return "";
        }
        if (errno_ != 0) {
            return std::string(failed_) + " " + path_ + ": " + std::strerror(errno_);
        }
        return chunk_[0] != 0 ? "the " + std::string(chunk_.data()) + " chunk " + failed_
                              : std::string(failed_);
    }

  private:
    bool refill() {
        if (memory_ != nullptr || fd_ < 0) {
            return false;  // memory: its end; file: not open
        }
        for (;;) {
            const ssize_t n = read(fd_, block_.data(), block_.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                failed_ = "cannot read";
                errno_ = errno;
            }
            if (n <= 0) {
                return false;
            }
            at_ = 0;
            have_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    std::string path_;
    int fd_ = -1;
    std::vector<std::uint8_t> block_;
    const std::uint8_t* memory_ = nullptr;
    std::size_t at_ = 0;
    std::size_t have_ = 0;
    const char* failed_ = nullptr;
    int errno_ = 0;
    std::array<char, 5> chunk_{};  // a chunk type and its terminating zero
};

// What libpng reads: the signature, then only the chunks that decoding needs. Ancillary
// chunks (text, profiles, metadata: a lower-case first letter) are skipped unread, except the
// transparency chunk tRNS, so that no chunk can make the decoder allocate or inflate it, and a
// photo with a large profile still converts. Critical chunks all pass, so that an unknown one
// is refused.
//
// The CRC of every chunk but the image data is checked here, before libpng sees the chunk. The
// image data (IDAT) is checked by zlib's Adler-32 over the inflated bytes instead: its CRC
// would cost another pass over most of the file.
struct PngStream {
    ByteSource* source = nullptr;
    // A small chunk read whole (header, data, CRC), or the header of an IDAT chunk or of a
    // large chunk that libpng will refuse; then pass_left bytes of the file pass straight on.
    std::array<std::uint8_t, kChunkHeader + kMaxCheckedChunk + kChunkCrc> pending{};
    std::size_t pending_at = 0;
    std::size_t pending_size = 0;
    std::uint64_t pass_left = 0;
};

bool is_skipped(const std::uint8_t* type) {
    const bool letters = std::all_of(type, type + 4, is_letter);
    const bool ancillary = (type[0] & 0x20) != 0;
    return letters && ancillary && std::memcmp(type, "tRNS", 4) != 0;
}

std::uint32_t big_endian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

// Reads the next chunk that libpng is to see into pending; false at the end of the file, on a
// read error or on a damaged chunk (with source's error set).
bool next_chunk(PngStream& stream) {
    for (;;) {
        std::uint8_t* header = stream.pending.data();
        if (!stream.source->take(header, kChunkHeader)) {
            return false;
        }
        const std::uint32_t length = big_endian32(header);
        const std::uint8_t* type = header + 4;
        if (length > kMaxChunkLength) {
            stream.source->set_damaged("has a length out of range", type);
            return false;
        }
        const std::uint64_t data_and_crc = length + std::uint64_t{kChunkCrc};
        if (is_skipped(type)) {
            if (!stream.source->take(nullptr, data_and_crc)) {
                return false;
            }
            continue;
        }
        stream.pending_at = 0;
        if (std::memcmp(type, "IDAT", 4) == 0 || length > kMaxCheckedChunk) {
            stream.pending_size = kChunkHeader;
            stream.pass_left = data_and_crc;
            return true;
        }
        std::uint8_t* data = header + kChunkHeader;
        if (!stream.source->take(data, data_and_crc)) {
            return false;
        }
        const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, type, 4), data, length));
        if (crc != big_endian32(data + length)) {
            stream.source->set_damaged("is damaged (bad CRC)", type);
            return false;
        }
        stream.pending_size = kChunkHeader + static_cast<std::size_t>(data_and_crc);
        stream.pass_left = 0;
        return true;
    }
}

// Fills out with the next length bytes of the filtered stream; false if the file has no more
// (or cannot be read, or is damaged: source's error).
bool pass_on(PngStream& stream, std::uint8_t* out, std::size_t length) {
    while (length > 0) {
        if (stream.pending_at < stream.pending_size) {
            const std::size_t part = std::min(length, stream.pending_size - stream.pending_at);
            std::memcpy(out, stream.pending.data() + stream.pending_at, part);
            stream.pending_at += part;
            out += part;
            length -= part;
        } else if (stream.pass_left > 0) {
            const auto part =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, stream.pass_left));
            if (!stream.source->take(out, part)) {
                return false;
            }
            stream.pass_left -= part;
            out += part;
            length -= part;
        } else if (!next_chunk(stream)) {
            return false;
        }
    }
    return true;
}

// Receives the decoded rows: 8-bit samples, 1 (grey) or 3 (RGB) to a pixel, alpha already
// composited over white. Neither function may throw once rows arrive: libpng's frames are
// below them.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void start(int width, int height, int channels) = 0;
    // count pixels of row y at columns x0, x0 + dx, ...
    virtual void row(int y, int x0, int dx, int count, const std::uint8_t* samples) = 0;
};

// Alpha compositing over white in 16-bit samples, rounded to 8 bits: the one rule for every
// kind of picture, so that an 8-bit and a 16-bit picture of the same pixels agree.
std::uint8_t over_white16(std::uint32_t sample, std::uint32_t alpha) {
    const std::uint32_t over = (sample * alpha + kMax16 * (kMax16 - alpha) + kMax16 / 2) / kMax16;
    return static_cast<std::uint8_t>((over * kMax8 + kMax16 / 2) / kMax16);
}

// The same for 8-bit samples and alpha, looked up: [alpha][sample].
const std::vector<std::uint8_t>& over_white8_table() {
    static const std::vector<std::uint8_t> table = [] {
        constexpr std::uint32_t kWiden = 257;  // 8 bits to 16: 0xAB -> 0xABAB
        std::vector<std::uint8_t> t((kMax8 + 1) * (kMax8 + 1));
        for (std::uint32_t a = 0; a <= kMax8; ++a) {
            for (std::uint32_t v = 0; v <= kMax8; ++v) {
                t[a * (kMax8 + 1) + v] = over_white16(v * kWiden, a * kWiden);
            }
        }
        return t;
    }();
    return table;
}

// What libpng hands over, after the transformations decode_header asks for.
enum class RowFormat { kGrey8, kRgb8, kRgba8, kRgba16 };

// libpng reports errors by longjmp. Everything the reader changes after setjmp lives behind a
// pointer fixed before it, so no automatic variable is left indeterminate by the jump, and no
// frame between the setjmp and libpng holds an object with a destructor.
struct ReadState {
    PngStream stream;
    std::string message;  // libpng's reason for an error
    int width = 0;
    int height = 0;
    bool interlaced = false;
    RowFormat format = RowFormat::kRgb8;
    std::vector<png_byte> row;
    std::vector<std::uint8_t> composited;
};

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    state->message = message;
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (!pass_on(state->stream, data, length)) {
        png_error(png, "the file ends too early");
    }
}

// Reads the header and sets libpng up to hand over the narrowest rows that hold the picture:
// 8 bits unless it has 16, alpha only where it has some, one channel for grey.
bool decode_header(png_structp png, png_infop info, ReadState* const state) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_user_limits(png, kMaxSide, kMaxSide);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);  // see PngStream
    png_set_read_fn(png, state, on_read);
    png_read_info(png, info);
    state->width = static_cast<int>(png_get_image_width(png, info));
    state->height = static_cast<int>(png_get_image_height(png, info));
    state->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    const int colour = png_get_color_type(png, info);
    const bool transparent =
        (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (png_get_bit_depth(png, info) == 16) {
        state->format = RowFormat::kRgba16;
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, kMax16, PNG_FILLER_AFTER);
    } else if (transparent) {
        state->format = RowFormat::kRgba8;
        png_set_expand(png);
        png_set_gray_to_rgb(png);
    } else if (colour == PNG_COLOR_TYPE_GRAY) {
        state->format = RowFormat::kGrey8;
        png_set_expand_gray_1_2_4_to_8(png);
    } else {
        state->format = RowFormat::kRgb8;
        png_set_palette_to_rgb(png);
    }
    // No interlace handling: the passes come one after another, each row only the pass's
    // pixels, which the sink adds where they belong.
    png_read_update_info(png, info);
    const std::size_t pixel_bytes = state->format == RowFormat::kGrey8   ? 1
                                    : state->format == RowFormat::kRgb8  ? 3
                                    : state->format == RowFormat::kRgba8 ? 4
                                                                         : 8;
    if (png_get_rowbytes(png, info) != static_cast<std::size_t>(state->width) * pixel_bytes) {
        png_error(png, "unexpected row format");
    }
    return true;
}

// Reads every row, pass by pass, into the sink, and the file up to its end chunk.
bool decode_rows(png_structp png, ReadState* const state, RowSink* const sink) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    const std::vector<std::uint8_t>& over8 = over_white8_table();
    const int passes = state->interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int x0 = state->interlaced ? PNG_PASS_START_COL(pass) : 0;
        const int dx = state->interlaced ? PNG_PASS_COL_OFFSET(pass) : 1;
        const auto width = static_cast<png_uint_32>(state->width);
        const auto height = static_cast<png_uint_32>(state->height);
        const int count = static_cast<int>(state->interlaced ? PNG_PASS_COLS(width, pass) : width);
        const png_uint_32 rows = state->interlaced ? PNG_PASS_ROWS(height, pass) : height;
        if (count == 0) {
            continue;  // libpng skips a pass that is empty
        }
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(png, state->row.data(), nullptr);
            const std::uint8_t* samples = state->row.data();
            if (state->format == RowFormat::kRgba8) {
                for (int x = 0; x < count; ++x) {
                    const png_byte* px = &state->row[static_cast<std::size_t>(x) * 4];
                    const std::uint8_t* by_alpha = &over8[std::size_t{px[3]} * (kMax8 + 1)];
                    for (int c = 0; c < kRgb; ++c) {
                        state->composited[static_cast<std::size_t>(x) * kRgb + c] = by_alpha[px[c]];
                    }
                }
                samples = state->composited.data();
            } else if (state->format == RowFormat::kRgba16) {
                const auto sample = [](const png_byte* p) {
                    return (std::uint32_t{p[0]} << 8) | p[1];
                };
                for (int x = 0; x < count; ++x) {
                    const png_byte* px = &state->row[static_cast<std::size_t>(x) * 8];
                    for (int c = 0; c < kRgb; ++c) {
                        state->composited[static_cast<std::size_t>(x) * kRgb + c] =
                            over_white16(sample(px + 2 * c), sample(px + 6));
                    }
                }
                samples = state->composited.data();
            }
            const png_uint_32 y = state->interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r;
            sink->row(static_cast<int>(y), x0, dx, count, samples);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

struct ReaderGuard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReaderGuard() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Decodes the PNG from source into sink, row by row. Throws Error.
void decode_into(ByteSource& source, const std::string& name, std::uint64_t max_pixels,
                 RowSink& sink) {
    std::array<std::uint8_t, kSignature.size()> signature{};
    if (!source.take(signature.data(), signature.size()) || signature != kSignature) {
        throw Error(source.error().empty() ? name + ": not a PNG file" : source.error());
    }
    auto state = std::make_unique<ReadState>();
    state->stream.source = &source;
    std::copy(signature.begin(), signature.end(), state->stream.pending.begin());
    state->stream.pending_size = signature.size();
    const auto failed = [&]() {
        std::string why = source.error();
        if (why.empty()) {
            why = state->message.empty() ? "out of memory" : state->message;
        }
        return Error(name + ": cannot decode the PNG (" + why + ")");
    };

    ReaderGuard reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state.get(), on_error, on_warning);
    if (reader.png == nullptr) {
        throw Error(name + ": out of memory");
    }
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr || !decode_header(reader.png, reader.info, state.get())) {
        throw failed();
    }
    if (static_cast<std::uint64_t>(state->width) * static_cast<std::uint64_t>(state->height) >
        max_pixels) {
        throw Error(name + ": " + std::to_string(state->width) + " x " +
                    std::to_string(state->height) + " pixels is more than " +
                    std::to_string(max_pixels / 1000000) + " megapixels");
    }
    const bool rgba = state->format == RowFormat::kRgba8 || state->format == RowFormat::kRgba16;
    state->row.resize(png_get_rowbytes(reader.png, reader.info));
    state->composited.resize(rgba ? static_cast<std::size_t>(state->width) * kRgb : 0);
    sink.start(state->width, state->height, state->format == RowFormat::kGrey8 ? 1 : kRgb);
    if (!decode_rows(reader.png, state.get(), &sink)) {
        throw failed();
    }
}

class FitSink : public RowSink {
  public:
    void start(int width, int height, int channels) override {
        fitter_.emplace(width, height, channels);
    }
    void row(int y, int x0, int dx, int count, const std::uint8_t* samples) override {
        fitter_->add_row(y, x0, dx, count, samples);
    }
    FittedPicture finish() { return fitter_->finish(); }

  private:
    std::optional<PanelFitter> fitter_;
};

class WholeSink : public RowSink {
  public:
    void start(int width, int height, int channels) override {
        image_.width = width;
        image_.height = height;
        image_.rgb.resize(static_cast<std::size_t>(width) * height * kRgb);
        channels_ = channels;
    }
    void row(int y, int x0, int dx, int count, const std::uint8_t* samples) override {
        std::uint8_t* out = &image_.rgb[static_cast<std::size_t>(y) * image_.width * kRgb];
        for (int k = 0; k < count; ++k) {
            std::uint8_t* px = out + static_cast<std::size_t>(x0 + k * dx) * kRgb;
            const std::uint8_t* in = samples + static_cast<std::size_t>(k) * channels_;
            for (int c = 0; c < kRgb; ++c) {
                px[c] = in[channels_ == 1 ? 0 : c];
            }
        }
    }
    RgbImage take() { return std::move(image_); }

  private:
    RgbImage image_;
    int channels_ = kRgb;
};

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
    ByteSource source(bytes);
    WholeSink sink;
    decode_into(source, name, kMaxWholePixels, sink);
    return sink.take();
}

RgbImage read_png(const std::string& path) {
    ByteSource source(path);
    WholeSink sink;
    decode_into(source, path, kMaxWholePixels, sink);
    return sink.take();
}

FittedPicture read_fitted_png(const std::string& path) {
    ByteSource source(path);
    FitSink sink;
    decode_into(source, path, kMaxPixels, sink);
    return sink.finish();
}

FittedPicture decode_fitted_png(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    ByteSource source(bytes);
    FitSink sink;
    decode_into(source, name, kMaxPixels, sink);
    return sink.finish();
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
