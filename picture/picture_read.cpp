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

static_assert(kPanelWidth == kPanelHeight,
              "the orientation is applied to the fitted picture, which holds only on a square "
              "panel; another panel fits the stored picture to its turned size");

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

// The part of a width x height picture that fills the panel: all of it along the side that is
// short for the panel's aspect, and centred along the other (an odd pixel more on the right or
// below is cut).
Box FillCrop(int width, int height) {
    Box crop{0, 0, width, height};
    const std::int64_t wide = std::int64_t{width} * kPanelHeight;
    const std::int64_t tall = std::int64_t{height} * kPanelWidth;
    if (wide > tall) {
        crop.width = std::max(1, static_cast<int>((tall + kPanelHeight / 2) / kPanelHeight));
        crop.x = (width - crop.width) / 2;
    } else if (tall > wide) {
        crop.height = std::max(1, static_cast<int>((wide + kPanelWidth / 2) / kPanelWidth));
        crop.y = (height - crop.height) / 2;
    }
    return crop;
}

// Fits the rows it is given, or only those of the crop that fills the panel.
class FitOrFillSink : public RowSink {
  public:
    explicit FitOrFillSink(Fit fit) : fit_(fit) {}

    void Start(int width, int height, int channels) override {
        width_ = width;
        height_ = height;
        channels_ = channels;
        crop_ = fit_ == Fit::kFill ? FillCrop(width, height) : Box{0, 0, width, height};
        fitter_.emplace(crop_.width, crop_.height, channels);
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
    int width_ = 0;
    int height_ = 0;
    int channels_ = kRgb;
    Box crop_;
    std::optional<PanelFitter> fitter_;
};

// Where upright pixel (x, y) of an n x n picture lies in the picture as stored, for each EXIF
// orientation: 2 mirrored, 3 upside down, 4 mirrored upside down, 5 mirrored on its diagonal, 6
// on its left side (turned clockwise to be upright), 7 mirrored on the other diagonal, 8 on its
// right side.
void StoredAt(int orientation, int n, int x, int y, int* sx, int* sy) {
    const int last = n - 1;
    switch (orientation) {
        case 2:
            *sx = last - x;
            *sy = y;
            break;
        case 3:
            *sx = last - x;
            *sy = last - y;
            break;
        case 4:
            *sx = x;
            *sy = last - y;
            break;
        case 5:
            *sx = y;
            *sy = x;
            break;
        case 6:
            *sx = y;
            *sy = last - x;
            break;
        case 7:
            *sx = last - y;
            *sy = last - x;
            break;
        case 8:
            *sx = last - y;
            *sy = x;
            break;
        default:
            *sx = x;
            *sy = y;
            break;
    }
}

FittedPicture Upright(FittedPicture stored, int orientation) {
    if (orientation == kUpright) {
        return stored;
    }
    FittedPicture upright = stored;
    const int n = kPanelWidth;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int sx = 0;
            int sy = 0;
            StoredAt(orientation, n, x, y, &sx, &sy);
            std::memcpy(&upright.canvas.rgb[(static_cast<std::size_t>(y) * n + x) * kRgb],
                        &stored.canvas.rgb[(static_cast<std::size_t>(sy) * n + sx) * kRgb], kRgb);
        }
    }
    // The box is where the stored box's corners land.
    const Box& box = stored.box;
    int ax = 0;
    int ay = 0;
    int bx = 0;
    int by = 0;
    // The inverse of a quarter turn is the opposite quarter turn; every other one is its own.
    const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
    StoredAt(inverse, n, box.x, box.y, &ax, &ay);
    StoredAt(inverse, n, box.x + box.width - 1, box.y + box.height - 1, &bx, &by);
    upright.box =
        Box{std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + 1, std::abs(by - ay) + 1};
    if (orientation >= kFirstTransposed) {
        std::swap(upright.source_width, upright.source_height);
    }
    return upright;
}

FittedPicture DecodeAny(Kind kind, const DecodeInput& input, Fit fit) {
    FitOrFillSink sink(fit);
    if (kind == Kind::kJpeg) {
        const int orientation = DecodeJpegRows(input, sink);
        return Upright(sink.Finish(), orientation);
    }
    if (kind == Kind::kNeither) {
        throw Error(input.name + ": not a PNG or JPEG picture");
    }
    DecodePngRows(input, sink, DecodeSettings{});
    return sink.Finish();
}

// Closes a descriptor at the end of a scope.
struct Closer {
    int fd;
    ~Closer() { close(fd); }
};

}  // namespace

FittedPicture ReadFittedPicture(const std::string& path, Fit fit) {
    const int fd = OpenInput(path);
    if (fd < 0) {
        throw Error("cannot open " + path + ": " + std::strerror(errno));
    }
    const Closer closer{fd};
    // The first bytes tell the kind; the decoder takes them and reads on from the descriptor,
    // so that a pipe is read once.
    std::vector<std::uint8_t> head(kSniffBytes);
    std::size_t have = 0;
    while (have < head.size()) {
        const ssize_t n = read(fd, head.data() + have, head.size() - have);
        if (n < 0 && errno == EINTR) {
            continue;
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
    DecodeInput input{nullptr, nullptr, path, kMaxPixels, fd, &head};
    return DecodeAny(KindOf(head.data(), head.size()), input, fit);
}

FittedPicture DecodeFittedPicture(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                  Fit fit) {
    if (bytes.empty()) {
        throw Error(name + " is empty");
    }
    const DecodeInput input{nullptr, &bytes, name, kMaxPixels};
    return DecodeAny(KindOf(bytes.data(), bytes.size()), input, fit);
}

}  // namespace epd_picture
