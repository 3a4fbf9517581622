// The picture library's PNG files: reading them (through the decoder of png_decode.cpp)
// into a whole picture or straight into the panel fitter, and writing 8-bit RGB with libpng.
#include <png.h>

#include <memory>
#include <optional>

#include "epd_picture.h"
#include "fit.h"
#include "png_decode.h"

namespace epd_picture {
namespace {

// A picture is reduced to a panel's size; anything above this is a mistake or a decompression
// bomb.
constexpr std::uint64_t kMaxPixels = 64ULL * 1000 * 1000;
// ReadPng holds the picture whole, 3 bytes a pixel: it stays within 48 MB.
constexpr std::uint64_t kMaxWholePixels = 16ULL * 1000 * 1000;
constexpr int kRgb = 3;

// Passes decoded rows straight to a PanelFitter, keeping no picture of its own. The fitter is
// optional because the picture's size is known only when Start is called; Row and Finish
// dereference it unchecked, so Start must come first.
class FitSink : public RowSink {
  public:
    explicit FitSink(Size size) : size_(size) {}
    void Start(int width, int height, int channels) override {
        fitter_.emplace(width, height, channels, size_);
    }
    void Row(int y, int x0, int dx, int count, const std::uint8_t* samples) override {
        fitter_->AddRow(y, x0, dx, count, samples);
    }
    FittedPicture Finish() { return fitter_->Finish(); }

  private:
    Size size_;
    std::optional<PanelFitter> fitter_;
};

// Collects the rows into one RGB picture, whatever order they come in: each sample goes to the
// place its own y and x give it.
class WholeSink : public RowSink {
  public:
    void Start(int width, int height, int channels) override {
        image_.width = width;
        image_.height = height;
        // The cast on the first factor makes the whole product a size_t; at kMaxWholePixels it is
        // 48,000,000 bytes.
        image_.rgb.resize(static_cast<std::size_t>(width) * height * kRgb);
        channels_ = channels;
    }
    void Row(int y, int x0, int dx, int count, const std::uint8_t* samples) override {
        std::uint8_t* out = &image_.rgb[static_cast<std::size_t>(y) * image_.width * kRgb];
        for (int k = 0; k < count; ++k) {
            // The samples lie close together, but their pixels may be dx columns apart: with x0 =
            // 4 and dx = 8, sample k = 1 goes to column 12, byte 36 of the row.
            std::uint8_t* px = out + static_cast<std::size_t>(x0 + k * dx) * kRgb;
            const std::uint8_t* in = samples + static_cast<std::size_t>(k) * channels_;
            for (int c = 0; c < kRgb; ++c) {
                // A grey picture has one sample per pixel, repeated here into red, green and blue.
                px[c] = in[channels_ == 1 ? 0 : c];
            }
        }
    }
    // Moves the picture out, so call it once, after the last row.
    RgbImage Take() { return std::move(image_); }

  private:
    RgbImage image_;
    int channels_ = kRgb;
};

// Reached by the libpng callbacks through both the error pointer and the I/O pointer, so it must
// outlive the write struct.
struct WriteState {
    std::vector<std::uint8_t> bytes;
    std::string message;
};

// libpng does not allow an error handler to return: the message is saved first, then control jumps
// to the setjmp in Encode, which returns false.
void OnWriteError(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    state->message = message;
    png_longjmp(png, 1);
}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->bytes.insert(state->bytes.end(), data, data + length);
}

// The output is a vector in memory, so there is nothing to flush.
void OnFlush(png_structp) {}

// Replaces libpng's default handler, which would print warnings to standard error.
void OnWarning(png_structp, png_const_charp) {}

// The setjmp needs a frame that is still active when OnWriteError jumps, so every call that writes
// stays inside this function. Nothing with a destructor is created after it, as a jump would skip
// the destructor.
bool Encode(png_structp png, png_infop info, const RgbImage& image, WriteState* const state) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, state, OnWrite, OnFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // Rows are packed without padding, so image.rgb must hold width * height * 3 bytes; this
        // is not checked here.
        png_write_row(png, image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3);
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

RgbImage DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& name,
                   const DecodeSettings& settings) {
    WholeSink sink;
    DecodePngRows(DecodeInput{nullptr, &bytes, name, kMaxWholePixels}, sink, settings);
    return sink.Take();
}

FittedPicture DecodeFittedPng(const std::vector<std::uint8_t>& bytes, const std::string& name,
                              const DecodeSettings& settings, Size size) {
    FitSink sink(size);
    DecodePngRows(DecodeInput{nullptr, &bytes, name, kMaxPixels}, sink, settings);
    return sink.Finish();
}

RgbImage DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& name) {
    return DecodePng(bytes, name, DecodeSettings{});
}

FittedPicture DecodeFittedPng(const std::vector<std::uint8_t>& bytes, const std::string& name,
                              Size size) {
    return DecodeFittedPng(bytes, name, DecodeSettings{}, size);
}

RgbImage ReadPng(const std::string& path, const InputRules& rules) {
    InputFile file(path, rules);
    WholeSink sink;
    DecodePngRows(DecodeInput{&file, nullptr, path, kMaxWholePixels}, sink, DecodeSettings{});
    return sink.Take();
}

FittedPicture ReadFittedPng(const std::string& path, Size size, const InputRules& rules) {
    InputFile file(path, rules);
    FitSink sink(size);
    DecodePngRows(DecodeInput{&file, nullptr, path, kMaxPixels}, sink, DecodeSettings{});
    return sink.Finish();
}

std::vector<std::uint8_t> EncodePng(const RgbImage& image) {
    auto state = std::make_unique<WriteState>();
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, state.get(), OnWriteError, OnWarning);
    if (png == nullptr) {
        throw Error("out of memory");
    }
    png_infop info = png_create_info_struct(png);
    // Without an info struct Encode is not called, and ok is false.
    const bool ok = info != nullptr && Encode(png, info, image, state.get());
    // Comes before the throw, so that both structs are freed on failure too.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!ok) {
        throw Error("cannot encode the PNG (" + state->message + ")");
    }
    // The bytes are a member, not a local variable, so without the move they would be copied.
    return std::move(state->bytes);
}

}  // namespace epd_picture
