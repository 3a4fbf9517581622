// Pictures of either kind, PNG or JPEG, told apart by their first bytes and fitted to the panel
// or filling it, turned upright as a camera's EXIF orientation says.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "epd_picture.h"
#include "fit.h"
#include "input_file.h"
#include "jpeg_decode.h"
#include "png_decode.h"

namespace epd_picture {
namespace {

// As ReadFittedPng: a picture is reduced to the panel's size; more is a mistake or a bomb.
constexpr std::uint64_t kMaxPixels = 64ULL * 1000 * 1000;
constexpr std::size_t kSniffBytes = 8;  // a PNG's signature; a JPEG's first marker is in it
constexpr int kRgb = 3;
// The orientations that turn the picture's axes, by which it lies on its side as stored.
constexpr int kFirstTransposed = 5;

enum class Kind { kPng, kJpeg, kNeither };

Kind KindOf(const std::uint8_t* head, std::size_t size) {
    constexpr std::uint8_t kPngFirst[] = {0x89, 'P', 'N', 'G'};
    constexpr std::uint8_t kJpegFirst[] = {0xFF, 0xD8, 0xFF};  // start of image, then a marker
    if (size >= sizeof kPngFirst && std::equal(kPngFirst, kPngFirst + sizeof kPngFirst, head)) {
        return Kind::kPng;
    }
    if (size >= sizeof kJpegFirst && std::equal(kJpegFirst, kJpegFirst + sizeof kJpegFirst, head)) {
        return Kind::kJpeg;
    }
    return Kind::kNeither;
}

// The part of a width x height picture that fills a picture of `size`: all of it along the side
// that is short for that aspect, and centred along the other (an odd pixel more on the right or
// below is cut).
Box FillCrop(int width, int height, Size size) {
    Box crop{0, 0, width, height};
    const std::int64_t wide = std::int64_t{width} * size.height;
    const std::int64_t tall = std::int64_t{height} * size.width;
    if (wide > tall) {
        crop.width = std::max(1, static_cast<int>((tall + size.height / 2) / size.height));
        crop.x = (width - crop.width) / 2;
    } else if (tall > wide) {
        crop.height = std::max(1, static_cast<int>((wide + size.width / 2) / size.width));
        crop.y = (height - crop.height) / 2;
    }
    return crop;
}

bool Transposed(int orientation) {
    return orientation >= kFirstTransposed;
}

// The picture as it is to be stored and fitted for an upright one of `size`.
Size StoredSize(int orientation, Size size) {
    return Transposed(orientation) ? Size{size.height, size.width} : size;
}

// Fits the rows it is given, or only those of the crop that fills the panel.
class FitOrFillSink : public RowSink {
  public:
    // `size` is that of the upright picture; a JPEG that lies on its side is fitted, as stored,
    // to the turned size.
    FitOrFillSink(Fit fit, Size size) : fit_(fit), size_(size) {}

    void Oriented(int orientation) override {
        orientation_ = orientation;
        size_ = StoredSize(orientation, size_);
    }
    int orientation() const { return orientation_; }

    void Start(int width, int height, int channels) override {
        width_ = width;
        height_ = height;
        channels_ = channels;
        crop_ = fit_ == Fit::kFill ? FillCrop(width, height, size_) : Box{0, 0, width, height};
        fitter_.emplace(crop_.width, crop_.height, channels, size_);
    }

    void Row(int y, int x0, int dx, int count, const std::uint8_t* samples) override {
        if (y < crop_.y || y >= crop_.y + crop_.height || dx <= 0) {
            return;
        }
        // The pixels x0 + k dx that fall within the crop's columns.
        const int left = crop_.x;
        const int right = crop_.x + crop_.width;
        const int first = x0 >= left ? 0 : (left - x0 + dx - 1) / dx;
        const int end = x0 >= right ? 0 : std::min(count, (right - x0 + dx - 1) / dx);
        if (first >= end) {
            return;
        }
        fitter_->AddRow(y - crop_.y, x0 + first * dx - left, dx, end - first,
                        samples + static_cast<std::size_t>(first) * channels_);
    }

    FittedPicture Finish() {
        FittedPicture fitted = fitter_->Finish();
        fitted.source_width = width_;
        fitted.source_height = height_;
        return fitted;
    }

  private:
    Fit fit_;
    Size size_;
    int orientation_ = kUpright;
    int width_ = 0;
    int height_ = 0;
    int channels_ = kRgb;
    Box crop_;
    std::optional<PanelFitter> fitter_;
};

// Where upright pixel (x, y) of a width x height picture lies in the picture as stored (turned
// size for 5 to 8), for each EXIF orientation: 2 mirrored, 3 upside down, 4 mirrored upside
// down, 5 mirrored on its diagonal, 6 on its left side (turned clockwise to be upright), 7
// mirrored on the other diagonal, 8 on its right side.
void StoredAt(int orientation, int width, int height, int x, int y, int* sx, int* sy) {
    switch (orientation) {
        case 2:
            *sx = width - 1 - x;
            *sy = y;
            break;
        case 3:
            *sx = width - 1 - x;
            *sy = height - 1 - y;
            break;
        case 4:
            *sx = x;
            *sy = height - 1 - y;
            break;
        case 5:
            *sx = y;
            *sy = x;
            break;
        case 6:
            *sx = y;
            *sy = width - 1 - x;
            break;
        case 7:
            *sx = height - 1 - y;
            *sy = width - 1 - x;
            break;
        case 8:
            *sx = height - 1 - y;
            *sy = x;
            break;
        default:
            *sx = x;
            *sy = y;
            break;
    }
}

// The inverse: where stored pixel (sx, sy) lands in the upright width x height picture.
void UprightAt(int orientation, int width, int height, int sx, int sy, int* x, int* y) {
    switch (orientation) {
        case 2:
            *x = width - 1 - sx;
            *y = sy;
            break;
        case 3:
            *x = width - 1 - sx;
            *y = height - 1 - sy;
            break;
        case 4:
            *x = sx;
            *y = height - 1 - sy;
            break;
        case 5:
            *x = sy;
            *y = sx;
            break;
        case 6:
            *x = width - 1 - sy;
            *y = sx;
            break;
        case 7:
            *x = width - 1 - sy;
            *y = height - 1 - sx;
            break;
        case 8:
            *x = sy;
            *y = height - 1 - sx;
            break;
        default:
            *x = sx;
            *y = sy;
            break;
    }
}

// The fitted picture as stored turned upright, to `size`.
FittedPicture Upright(FittedPicture stored, int orientation, Size size) {
    if (orientation == kUpright) {
        return stored;
    }
    const int width = size.width;
    const int height = size.height;
    const int stored_width = Transposed(orientation) ? height : width;
    FittedPicture upright = stored;
    upright.canvas.width = width;
    upright.canvas.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sx = 0;
            int sy = 0;
            StoredAt(orientation, width, height, x, y, &sx, &sy);
            std::memcpy(
                &upright.canvas.rgb[(static_cast<std::size_t>(y) * width + x) * kRgb],
                &stored.canvas.rgb[(static_cast<std::size_t>(sy) * stored_width + sx) * kRgb],
                kRgb);
        }
    }
    // The box is where the stored box's corners land.
    const Box& box = stored.box;
    int ax = 0;
    int ay = 0;
    int bx = 0;
    int by = 0;
    UprightAt(orientation, width, height, box.x, box.y, &ax, &ay);
    UprightAt(orientation, width, height, box.x + box.width - 1, box.y + box.height - 1, &bx, &by);
    upright.box =
        Box{std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + 1, std::abs(by - ay) + 1};
    if (Transposed(orientation)) {
        std::swap(upright.source_width, upright.source_height);
    }
    return upright;
}

FittedPicture DecodeAny(Kind kind, const DecodeInput& input, Fit fit, Size size) {
    if (kind == Kind::kJpeg) {
        // The sink learns the orientation from the decoder before the rows, and fits them to the
        // size they have as stored.
        FitOrFillSink sink(fit, size);
        const int orientation = DecodeJpegRows(input, sink);
        return Upright(sink.Finish(), orientation, size);
    }
    if (kind == Kind::kNeither) {
        throw Error(input.name + ": not a PNG or JPEG picture");
    }
    FitOrFillSink sink(fit, size);
    DecodePngRows(input, sink, DecodeSettings{});
    return sink.Finish();
}

}  // namespace

FittedPicture ReadFittedPicture(const std::string& path, Fit fit, Size size,
                                const InputRules& rules) {
    InputFile file(path, rules);
    // The first bytes tell the kind; the decoder takes them and reads on from the file, so
    // that a pipe is read once.
    std::vector<std::uint8_t> head(kSniffBytes);
    std::size_t have = 0;
    while (have < head.size()) {
        const ssize_t n = file.Read(head.data() + have, head.size() - have);
        if (n < 0 && errno == ECANCELED) {
            throw ReadingStopped(StoppedInputMessage(path));
        }
        if (n < 0) {
            throw Error("cannot read " + path + ": " + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    head.resize(have);
    if (head.empty()) {
        throw Error(EmptyInputMessage(path));
    }
    DecodeInput input{&file, nullptr, path, kMaxPixels};
    input.head = &head;
    return DecodeAny(KindOf(head.data(), head.size()), input, fit, size);
}

FittedPicture DecodeFittedPicture(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                  Fit fit, Size size) {
    if (bytes.empty()) {
        throw Error(name + " is empty");
    }
    const DecodeInput input{nullptr, &bytes, name, kMaxPixels};
    return DecodeAny(KindOf(bytes.data(), bytes.size()), input, fit, size);
}

}  // namespace epd_picture
