// Quantising and plane layout: the picture side of the conversion.
#include <algorithm>
#include <cmath>

#include "epd_picture.h"

namespace epd_picture {
namespace {

constexpr int kChannels = 3;
constexpr float kFull = 255.0F;

std::uint8_t ToByte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, kFull)));
}

struct Colour {
    float r;
    float g;
    float b;
};

constexpr Colour kWhiteInk{kFull, kFull, kFull};
constexpr Colour kBlackInk{0.0F, 0.0F, 0.0F};
constexpr Colour kRedInk{kFull, 0.0F, 0.0F};

float Distance2(const Colour& a, const Colour& b) {
    const float dr = a.r - b.r;
    const float dg = a.g - b.g;
    const float db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// The nearest ink in RGB; on a tie white wins over black and both over red, so that an
// exact grey never turns red.
Ink NearestInk(const Colour& c, bool allow_red) {
    Ink best = Ink::kWhite;
    float best_distance = Distance2(c, kWhiteInk);
    if (const float d = Distance2(c, kBlackInk); d < best_distance) {
        best = Ink::kBlack;
        best_distance = d;
    }
    if (allow_red && Distance2(c, kRedInk) < best_distance) {
        best = Ink::kRed;
    }
    return best;
}

const Colour& InkColour(Ink ink) {
    switch (ink) {
        case Ink::kBlack:
            return kBlackInk;
        case Ink::kRed:
            return kRedInk;
        case Ink::kWhite:
            break;
    }
    return kWhiteInk;
}

// Rec. 601 luma: what "light" means for a grey threshold on colour input.
float Luma(const Colour& c) {
    return 0.299F * c.r + 0.587F * c.g + 0.114F * c.b;
}

Ink ThresholdInk(const Colour& c, const QuantiseOptions& options) {
    if (options.allow_red && NearestInk(c, true) == Ink::kRed) {
        return Ink::kRed;
    }
    return Luma(c) >= static_cast<float>(options.threshold) ? Ink::kWhite : Ink::kBlack;
}

// Error diffusion lets a pixel carry its neighbours' error; bounding it keeps a long run of
// saturated colour from building up an error that later smears across a light area.
constexpr float kErrorMargin = 64.0F;

void Dither(const FittedPicture& fitted, bool allow_red, InkPicture& out) {
    const Box& box = fitted.box;
    const std::size_t w = static_cast<std::size_t>(box.width);
    // The current row with its diffused error, and the error waiting for the row below; one
    // guard sample at each end absorbs what falls off the edges.
    std::vector<Colour> line(w + 2);
    std::vector<Colour> next(w + 2, Colour{0, 0, 0});
    const auto at = [&](int x, int y) {
        const std::size_t i =
            (static_cast<std::size_t>(box.y + y) * kPanelWidth + box.x + x) * kChannels;
        return Colour{static_cast<float>(fitted.canvas.rgb[i]),
                      static_cast<float>(fitted.canvas.rgb[i + 1]),
                      static_cast<float>(fitted.canvas.rgb[i + 2])};
    };
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            Colour c = at(x, y);
            if (!allow_red) {
                // Black and white only: spread the error of the lightness alone, as the
                // threshold judges it, so a red area turns into a grey and not into black.
                const float l = Luma(c);
                c = Colour{l, l, l};
            }
            const Colour& e = next[static_cast<std::size_t>(x) + 1];
            line[static_cast<std::size_t>(x) + 1] = Colour{c.r + e.r, c.g + e.g, c.b + e.b};
        }
        std::fill(next.begin(), next.end(), Colour{0, 0, 0});
        const bool leftwards = (y % 2) == 1;
        for (int step = 0; step < box.width; ++step) {
            const int x = leftwards ? box.width - 1 - step : step;
            const int ahead = leftwards ? -1 : 1;
            const std::size_t i = static_cast<std::size_t>(x) + 1;
            Colour& c = line[i];
            c = Colour{std::clamp(c.r, -kErrorMargin, kFull + kErrorMargin),
                       std::clamp(c.g, -kErrorMargin, kFull + kErrorMargin),
                       std::clamp(c.b, -kErrorMargin, kFull + kErrorMargin)};
            const Ink ink = NearestInk(c, allow_red);
            out.pixels[static_cast<std::size_t>(box.y + y) * kPanelWidth + box.x + x] = ink;
            const Colour& chosen = InkColour(ink);
            const Colour err{c.r - chosen.r, c.g - chosen.g, c.b - chosen.b};
            const auto spread = [&err](Colour& target, float share) {
                target.r += err.r * share;
                target.g += err.g * share;
                target.b += err.b * share;
            };
            // Floyd-Steinberg shares: 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead
            // below.
            spread(line[i + ahead], 7.0F / 16);
            spread(next[i - ahead], 3.0F / 16);
            spread(next[i], 5.0F / 16);
            spread(next[i + ahead], 1.0F / 16);
        }
    }
}

std::size_t PlaneIndex(int x, int y, Layout layout) {
    const int row = layout == Layout::kFullScreen ? x : kPanelWidth - 1 - x;
    return static_cast<std::size_t>(row) * kRowBytes + static_cast<std::size_t>(y / 8);
}

std::uint8_t PlaneMask(int y) {
    return static_cast<std::uint8_t>(0x80U >> (y % 8));
}

}  // namespace

InkPicture Quantise(const FittedPicture& fitted, const QuantiseOptions& options) {
    if (options.threshold < 0 || options.threshold > 255) {
        throw Error("the threshold must lie in 0..255");
    }
    InkPicture out;
    out.pixels.fill(Ink::kWhite);
    if (options.method == Method::kDither) {
        Dither(fitted, options.allow_red, out);
        return out;
    }
    const Box& box = fitted.box;
    for (int y = box.y; y < box.y + box.height; ++y) {
        for (int x = box.x; x < box.x + box.width; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * kPanelWidth + x;
            const Colour c{static_cast<float>(fitted.canvas.rgb[p * kChannels]),
                           static_cast<float>(fitted.canvas.rgb[p * kChannels + 1]),
                           static_cast<float>(fitted.canvas.rgb[p * kChannels + 2])};
            out.pixels[p] = ThresholdInk(c, options);
        }
    }
    return out;
}

PlanePair ToPlanes(const InkPicture& picture, Layout layout) {
    PlanePair planes;
    planes.bw.fill(0xFF);
    planes.red.fill(0xFF);
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            const Ink ink = picture.pixels[static_cast<std::size_t>(y) * kPanelWidth + x];
            const std::size_t index = PlaneIndex(x, y, layout);
            const auto clear = static_cast<std::uint8_t>(~PlaneMask(y));
            if (ink == Ink::kBlack) {
                planes.bw[index] &= clear;
            } else if (ink == Ink::kRed) {
                planes.red[index] &= clear;
            }
        }
    }
    return planes;
}

InkPicture FromPlanes(const PlanePair& planes, Layout layout, int* conflicts) {
    InkPicture picture;
    int both = 0;
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            const std::size_t index = PlaneIndex(x, y, layout);
            const std::uint8_t mask = PlaneMask(y);
            const bool black = (planes.bw[index] & mask) == 0;
            const bool red = (planes.red[index] & mask) == 0;
            both += black && red ? 1 : 0;
            picture.pixels[static_cast<std::size_t>(y) * kPanelWidth + x] =
                red ? Ink::kRed : (black ? Ink::kBlack : Ink::kWhite);
        }
    }
    if (conflicts != nullptr) {
        *conflicts = both;
    }
    return picture;
}

int CountConflicts(const PlanePair& planes) {
    int both = 0;
    for (std::size_t i = 0; i < kPlaneBytes; ++i) {
        const unsigned overlap = ~static_cast<unsigned>(planes.bw[i]) & ~planes.red[i] & 0xFFU;
        for (unsigned bits = overlap; bits != 0; bits &= bits - 1) {
            ++both;
        }
    }
    return both;
}

RgbImage Render(const InkPicture& picture, int scale) {
    if (scale < 1) {
        throw Error("the preview scale must be at least 1");
    }
    RgbImage image;
    image.width = kPanelWidth * scale;
    image.height = kPanelHeight * scale;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * kChannels);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Ink ink =
                picture.pixels[static_cast<std::size_t>(y / scale) * kPanelWidth + x / scale];
            const Colour& c = InkColour(ink);
            std::uint8_t* px =
                &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * kChannels];
            px[0] = ToByte(c.r);
            px[1] = ToByte(c.g);
            px[2] = ToByte(c.b);
        }
    }
    return image;
}

}  // namespace epd_picture
