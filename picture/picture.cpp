// Quantising and plane layout: the picture side of the conversion.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "epd_picture.h"

namespace epd_picture {
namespace {

// Turns a fitted RGB picture into white, black and red ink, packs the ink into a panel's two
// one-bit planes, and turns planes back into ink and ink into a preview image. Quantise chooses an
// ink for each pixel in the fitted box, by threshold or by error diffusion, and may replace red
// afterwards. ToPlanes and FromPlanes run in opposite directions but find a pixel's bit through
// the same StoredAt, so a change to that mapping moves both together. In a plane a cleared bit
// means ink. Unsuitable sizes, thresholds, layouts and scales are refused by throwing Error before
// any pixel is handled.
constexpr int kChannels = 3;
constexpr float kFull = 255.0F;

// The clamp comes before the rounding because the cast to eight bits would wrap: 256 would become
// 0.
std::uint8_t ToByte(float value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0F, kFull)));
}

// Floats rather than bytes, since a sample with diffused error may lie below 0 or above 255.
struct Colour {
    float r;
    float g;
    float b;
};

constexpr Colour kWhiteInk{kFull, kFull, kFull};
constexpr Colour kBlackInk{0.0F, 0.0F, 0.0F};
constexpr Colour kRedInk{kFull, 0.0F, 0.0F};

// The squared distance orders colours just as the distance does, so no square root is needed.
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

// The reference is to a namespace constant, so it stays valid after the call. White leaves the
// switch by break, so the last return also serves a value that is none of the enumerators.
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

// Red is tested before the lightness, because pure red has a luma of only about 76 and would be
// black at a threshold of 128. A luma equal to the threshold counts as white, so threshold 0
// leaves no black.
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
    const auto canvas_width = static_cast<std::size_t>(fitted.canvas.width);
    // The current row with its diffused error, and the error waiting for the row below; one
    // guard sample at each end absorbs what falls off the edges.
    std::vector<Colour> line(w + 2);
    std::vector<Colour> next(w + 2, Colour{0, 0, 0});
    // Takes coordinates relative to the box and adds the box's offset on the canvas.
    const auto at = [&](int x, int y) {
        const std::size_t i =
            (static_cast<std::size_t>(box.y + y) * canvas_width + box.x + x) * kChannels;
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
            // Sample x lives at index x + 1, after the left guard. The error read here was left by
            // the row above; for the first row it is zero.
            const Colour& e = next[static_cast<std::size_t>(x) + 1];
            line[static_cast<std::size_t>(x) + 1] = Colour{c.r + e.r, c.g + e.g, c.b + e.b};
        }
        // Cleared only after the loop above has added it to the line; from here on it collects the
        // error for the following row. Clearing it earlier would lose the error, and not clearing
        // it would count it twice.
        std::fill(next.begin(), next.end(), Colour{0, 0, 0});
        // Odd rows run from right to left, so that the error does not drift to one side all the
        // way down the picture.
        const bool leftwards = (y % 2) == 1;
        for (int step = 0; step < box.width; ++step) {
            const int x = leftwards ? box.width - 1 - step : step;
            const int ahead = leftwards ? -1 : 1;
            const std::size_t i = static_cast<std::size_t>(x) + 1;
            Colour& c = line[i];
            // Clamped before the ink is chosen, so the error passed on is bounded too: a white
            // area at 350 is cut to 319 and hands on 64, not 95.
            c = Colour{std::clamp(c.r, -kErrorMargin, kFull + kErrorMargin),
                       std::clamp(c.g, -kErrorMargin, kFull + kErrorMargin),
                       std::clamp(c.b, -kErrorMargin, kFull + kErrorMargin)};
            const Ink ink = NearestInk(c, allow_red);
            out.pixels[static_cast<std::size_t>(box.y + y) * canvas_width + box.x + x] = ink;
            const Colour& chosen = InkColour(ink);
            // What the ink failed to show, negative where the ink is too light. A grey of 100
            // becomes black with an error of 100: 43.75 goes to the pixel ahead, which at 100
            // becomes 143.75 and turns white.
            const Colour err{c.r - chosen.r, c.g - chosen.g, c.b - chosen.b};
            const auto spread = [&err](Colour& target, float share) {
                target.r += err.r * share;
                target.g += err.g * share;
                target.b += err.b * share;
            };
            // Floyd-Steinberg shares: 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead
            // below.
            spread(line[i + ahead], 7.0F / 16);
            // Ahead is -1 on odd rows, so behind and ahead swap sides with the direction. Index i
            // runs from 1 to w, so i - 1 and i + 1 reach at most the guards, which are never read
            // back.
            spread(next[i - ahead], 3.0F / 16);
            spread(next[i], 5.0F / 16);
            spread(next[i + ahead], 1.0F / 16);
        }
    }
}

// Where a pixel of the upright picture is stored: its stored row follows the picture's x (as it
// is, or reversed from the last row) on a panel that shows its stored rows as columns, else its
// y; its stored column follows the other axis.
struct StoredAt {
    bool rows_follow_x;
    bool reversed;
    // Needed only for the reversed case, where x = 0 falls in the last stored row.
    int rows;
    std::size_t row_bytes;

    // With rows following x, reversed, and 200 rows, pixel (0, 10) is in stored row 199, column
    // 10: byte 199 * row_bytes + 1, where Mask gives 0x20.
    std::size_t Index(int x, int y) const {
        const int row = rows_follow_x ? (reversed ? rows - 1 - x : x) : y;
        const int column = rows_follow_x ? y : x;
        return static_cast<std::size_t>(row) * row_bytes + static_cast<std::size_t>(column / 8);
    }
    // The leftmost stored column of a byte is its highest bit. It must use the same column as
    // Index, or the byte and the bit would belong to different pixels.
    std::uint8_t Mask(int x, int y) const {
        return static_cast<std::uint8_t>(0x80U >> ((rows_follow_x ? y : x) % 8));
    }
};

// Both conversions get their mapping here, so a layout that does not suit the panel is refused
// before any plane is touched.
StoredAt StoredAtFor(const epd::Panel& panel, Layout layout) {
    if (const std::optional<std::string> problem = LayoutProblem(panel, layout)) {
        throw Error(*problem);
    }
    return {panel.upright == epd::Upright::kRowsAsColumns, layout == Layout::kGui270, panel.height,
            panel.row_bytes};
}

std::string SizeText(Size size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// The loops over planes index both by the panel's geometry, so a plane of another size must be
// refused first.
void CheckPlanes(const epd::Panel& panel, const PlanePair& planes) {
    const std::size_t bytes = panel.PlaneBytes();
    for (const Plane* plane : {&planes.bw, &planes.red}) {
        if (plane->size() != bytes) {
            throw Error("a plane of " + std::to_string(plane->size()) +
                        " bytes is not one of the " + std::string(panel.name) + " panel, " +
                        std::to_string(bytes) + " bytes");
        }
    }
}

}  // namespace

InkPicture Quantise(const FittedPicture& fitted, const QuantiseOptions& options) {
    if (options.threshold < 0 || options.threshold > 255) {
        throw Error("the threshold must lie in 0..255");
    }
    const Size size{fitted.canvas.width, fitted.canvas.height};
    const Box& box = fitted.box;
    // Both methods index the canvas and the output by the box without further checks and rely on
    // this one. A box of zero width or height passes and gets no ink.
    if (fitted.canvas.rgb.size() !=
            static_cast<std::size_t>(size.width) * size.height * kChannels ||
        box.x < 0 || box.y < 0 || box.width < 0 || box.height < 0 ||
        box.x + box.width > size.width || box.y + box.height > size.height) {
        throw Error("the fitted picture's box does not lie on its canvas");
    }
    // Red turned black or white is red first, then replaced; by luma, the lightness decides.
    const bool replace = !options.allow_red && options.red_as != RedAs::kLuminance;
    const bool allow_red = options.allow_red || replace;
    // Only pixels inside the box are written below; those around it keep the ink the constructor
    // gives them.
    InkPicture out(size);
    if (options.method == Method::kDither) {
        Dither(fitted, allow_red, out);
    } else {
        QuantiseOptions threshold = options;
        threshold.allow_red = allow_red;
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * size.width + x;
                const Colour c{static_cast<float>(fitted.canvas.rgb[p * kChannels]),
                               static_cast<float>(fitted.canvas.rgb[p * kChannels + 1]),
                               static_cast<float>(fitted.canvas.rgb[p * kChannels + 2])};
                out.pixels[p] = ThresholdInk(c, threshold);
            }
        }
    }
    // Done after the dithering, so the error was spread as if red had been printed; replacing red
    // during it would change the neighbours as well.
    if (replace) {
        ReplaceRed(out, options.red_as);
    }
    return out;
}

// Every value but kWhite gives black, kLuminance included; Quantise does not call it for that one.
void ReplaceRed(InkPicture& picture, RedAs red_as) {
    const Ink instead = red_as == RedAs::kWhite ? Ink::kWhite : Ink::kBlack;
    std::replace(picture.pixels.begin(), picture.pixels.end(), Ink::kRed, instead);
}

// Returns the reason as text, or nullopt where the layout fits, so a caller can ask without
// catching an Error. The one pairing refused is gui270 on a panel whose rows are not shown as
// columns.
std::optional<std::string> LayoutProblem(const epd::Panel& panel, Layout layout) {
    if (layout == Layout::kGui270 && panel.upright != epd::Upright::kRowsAsColumns) {
        return "the " + std::string(panel.name) +
               " panel shows its stored rows as rows: a canvas at rotation 0 is upright on it and "
               "its planes are laid out as the full-screen layout says; the gui270 layout is the "
               "rotation-270 canvas of a panel that shows its rows as columns (1.54-inch)";
    }
    return std::nullopt;
}

PlanePair BlankPlanes(const epd::Panel& panel) {
    return {Plane(panel), Plane(panel)};
}

PlanePair ToPlanes(const epd::Panel& panel, const InkPicture& picture, Layout layout) {
    const StoredAt at = StoredAtFor(panel, layout);
    // The pixel count is checked apart from the width and height, since the vector is a member
    // that can be resized on its own.
    if (picture.size() != UprightSize(panel) ||
        picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
        throw Error("a picture of " + SizeText(picture.size()) + " pixels is not one of the " +
                    std::string(panel.name) + " panel, " + SizeText(UprightSize(panel)));
    }
    // The loop only clears bits, so it relies on blank planes having them all set; white pixels
    // are skipped and keep theirs.
    PlanePair planes = BlankPlanes(panel);
    // Without a red plane, red is dark: black.
    Plane& red_plane = panel.red ? planes.red : planes.bw;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Ink ink = picture.at(x, y);
            if (ink == Ink::kWhite) {
                continue;
            }
            const std::size_t index = at.Index(x, y);
            // All ones but the pixel's own bit, so the AND leaves the other seven pixels of the
            // byte alone.
            const auto clear = static_cast<std::uint8_t>(~at.Mask(x, y));
            (ink == Ink::kBlack ? planes.bw : red_plane)[index] &= clear;
        }
    }
    return planes;
}

PlanePair ToPlanes(const InkPicture& picture, Layout layout) {
    return ToPlanes(epd::DefaultPanel(), picture, layout);
}

// Where both planes mark a pixel, red wins and the pixel is counted as a conflict. The count is
// written only if conflicts is not null.
InkPicture FromPlanes(const epd::Panel& panel, const PlanePair& planes, Layout layout,
                      int* conflicts) {
    const StoredAt at = StoredAtFor(panel, layout);
    CheckPlanes(panel, planes);
    InkPicture picture(UprightSize(panel));
    int both = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::size_t index = at.Index(x, y);
            const std::uint8_t mask = at.Mask(x, y);
            const bool black = (planes.bw[index] & mask) == 0;
            const bool red = (planes.red[index] & mask) == 0;
            both += black && red ? 1 : 0;
            picture.at(x, y) = red ? Ink::kRed : (black ? Ink::kBlack : Ink::kWhite);
        }
    }
    if (conflicts != nullptr) {
        *conflicts = both;
    }
    return picture;
}

InkPicture FromPlanes(const PlanePair& planes, Layout layout, int* conflicts) {
    return FromPlanes(epd::DefaultPanel(), planes, layout, conflicts);
}

// Counts on the stored bytes, so it needs no layout: turning the picture moves pixels but does not
// change how many overlap.
int CountConflicts(const epd::Panel& panel, const PlanePair& planes) {
    CheckPlanes(panel, planes);
    // The bits of a row that the panel shows: whole bytes, and the first bits of the last.
    const std::size_t row_bytes = panel.row_bytes;
    // The unused bits at the end of each row are masked out, as they are no pixels. A row of 122
    // pixels in 16 bytes has 6 spare bits, so the last byte's mask is 0xC0.
    const unsigned spare = row_bytes * 8 - panel.width;
    const unsigned last_shown = (0xFFU << spare) & 0xFFU;
    int both = 0;
    for (std::size_t i = 0; i < planes.bw.size(); ++i) {
        const unsigned shown = i % row_bytes == row_bytes - 1 ? last_shown : 0xFFU;
        const unsigned overlap = ~static_cast<unsigned>(planes.bw[i]) & ~planes.red[i] & shown;
        // Each turn removes the lowest set bit, so the turns equal the overlapping pixels: 1010
        // becomes 1000, then 0, which counts 2.
        for (unsigned bits = overlap; bits != 0; bits &= bits - 1) {
            ++both;
        }
    }
    return both;
}

int CountConflicts(const PlanePair& planes) {
    return CountConflicts(epd::DefaultPanel(), planes);
}

std::string PlaneSizeOf(const epd::Panel& panel) {
    return std::to_string(panel.width) + " x " + std::to_string(panel.height);
}

// The default panel's plane is called just "plane"; the name and size are added only for the
// others.
std::string PlaneOfPanel(const epd::Panel& panel) {
    if (panel.name == epd::DefaultPanel().name) {
        return "plane";
    }
    return "plane of the " + std::string(panel.name) + " panel (" + PlaneSizeOf(panel) + ")";
}

std::optional<std::string> PanelsWithPlaneBytes(std::size_t bytes) {
    std::string names;
    const epd::Panel* fits = nullptr;
    for (const epd::Panel* panel : epd::Panels()) {
        if (panel->PlaneBytes() == bytes) {
            names += (names.empty() ? "" : " or ") + std::string(panel->name);
            fits = panel;
        }
    }
    if (fits == nullptr) {
        return std::nullopt;
    }
    return "a plane of the " + names + " panel (" + PlaneSizeOf(*fits) + ")";
}

// The 1 in the maximum avoids a division by zero for an empty picture. A side longer than
// kMaxPreviewSide divides to 0 and is raised to 1, so scale 1 is never refused by Render.
int MaxPreviewScale(Size size) {
    constexpr int kMaxScale = 16;
    const int side = std::max({size.width, size.height, 1});
    return std::clamp(kMaxPreviewSide / side, 1, kMaxScale);
}

RgbImage Render(const InkPicture& picture, int scale) {
    if (scale < 1) {
        throw Error("the preview scale must be at least 1");
    }
    // Checked before the sides are multiplied by the scale, so a huge scale cannot overflow them
    // or ask for a huge buffer.
    if (scale > MaxPreviewScale(picture.size())) {
        throw Error("a preview of " + SizeText(picture.size()) + " pixels is drawn at a scale of " +
                    std::to_string(MaxPreviewScale(picture.size())) + " at most, not " +
                    std::to_string(scale));
    }
    RgbImage image;
    image.width = picture.width * scale;
    image.height = picture.height * scale;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * kChannels);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            // Integer division repeats each pixel as a square block: at scale 3, image columns 0
            // to 2 all show picture column 0.
            const Colour& c = InkColour(picture.at(x / scale, y / scale));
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
