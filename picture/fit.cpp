// Fitting to the panel: the box, and scaling into it in exact integer sums as rows arrive.
#include "fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "png_decode.h"

namespace epd_picture {
namespace {

constexpr int kRgb = 3;
// Finish fills the whole canvas with this before it writes the box, so it is what remains as the
// margins.
constexpr std::uint8_t kWhiteLevel = 0xFF;
// The sums along a row stay below 2^32 up to this width (255 times the denominator).
constexpr int kMaxScaledSide = 1 << 22;
// Rows of 8-bit samples whose sum fits in 16 bits.
constexpr int kRowsIn16Bits = 0xFFFF / 0xFF;

// band[k] += weight * samples[k], the hot loop of scaling: in fixed blocks, which compilers
// turn into vector code at -O2 (the pointers never alias).
template <typename Sample>
void AddWeighted(std::uint32_t* __restrict band, const Sample* __restrict samples, std::size_t n,
                 std::uint32_t weight) {
    // Samples after the last full block are left to the second loop: with n = 50, three blocks
    // take 48 and the tail takes 2. A band cannot overflow, since the weights of one output row
    // add up to the source height, at most 2^22, and 255 times that is below 2^32.
    constexpr std::size_t kBlock = 16;
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (std::size_t j = 0; j < kBlock; ++j) {
            band[k + j] += weight * samples[k + j];
        }
    }
    for (; k < n; ++k) {
        band[k] += weight * samples[k];
    }
}

// The same unweighted, into 16 bits.
void Add(std::uint16_t* __restrict band, const std::uint8_t* __restrict samples, std::size_t n) {
    // Nothing here guards the 16 bits. The caller has to spill the sums after 257 rows, as 257 *
    // 255 = 65535 is the most a sum can hold.
    constexpr std::size_t kBlock = 16;
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        for (std::size_t j = 0; j < kBlock; ++j) {
            band[k + j] += samples[k + j];
        }
    }
    for (; k < n; ++k) {
        band[k] += samples[k];
    }
}

}  // namespace

// Takes the smaller of the two ratios, so that the whole picture fits with its shape kept, and
// centres the result. The caller has to rule out a zero width or height, which would be divided
// by.
Box FitBox(int width, int height, Size size) {
    const double scale = std::min(static_cast<double>(size.width) / width,
                                  static_cast<double>(size.height) / height);
    Box box;
    // The clamp keeps very thin pictures visible: 4000 x 1 into 800 x 480 scales by 0.2, its
    // height rounds to 0 and is raised to 1. The box is then 800 x 1 at y = (480 - 1) / 2 = 239,
    // with the odd spare row below.
    box.width = std::clamp(static_cast<int>(std::lround(width * scale)), 1, size.width);
    box.height = std::clamp(static_cast<int>(std::lround(height * scale)), 1, size.height);
    box.x = (size.width - box.width) / 2;
    box.y = (size.height - box.height) / 2;
    return box;
}

// n source samples onto m output samples.
//   Shrinking: measured in 1/m of a source sample, output i covers [i n, (i + 1) n) and source j
//   covers [j m, (j + 1) m); the overlap is j's weight, and the weights of an output add up to n.
//   Same size: a copy.
//   Enlarging: output i's centre lies at ((2 i + 1) n - m) / 2m source samples, clamped to the
//   first and last sample centres; the two samples either side share 2m by their distance.
PanelFitter::Axis PanelFitter::MakeAxis(int n, int m) {
    Axis axis;
    axis.taps.resize(static_cast<std::size_t>(m));
    // The products below can reach about 2^44 for the largest sides, so they are formed in 64
    // bits.
    const std::int64_t big_n = n;
    const std::int64_t big_m = m;
    for (std::int64_t i = 0; i < big_m; ++i) {
        Tap& tap = axis.taps[static_cast<std::size_t>(i)];
        if (m < n) {
            // Five samples onto two: output 0 covers [0, 5) and takes samples 0, 1 and 2 with
            // weights 2, 2 and 1; output 1 covers [5, 10) and takes samples 2, 3 and 4 with
            // weights 1, 2 and 2. Both add up to 5.
            const std::int64_t lo = i * big_n;
            const std::int64_t hi = lo + big_n;
            tap.first = static_cast<int>(lo / big_m);
            // The range ends before hi, hence the - 1: with 4 onto 2, output 0 ends at 4, exactly
            // where sample 2 starts, and must stop at sample 1. As n > m, last is always beyond
            // first here, so no sample gets both end weights.
            tap.last = static_cast<int>((hi - 1) / big_m);
            tap.w_first = static_cast<std::uint32_t>((tap.first + 1) * big_m - lo);
            tap.w_inner = static_cast<std::uint32_t>(big_m);
            tap.w_last = static_cast<std::uint32_t>(hi - tap.last * big_m);
        } else if (m == n) {
            tap.first = tap.last = static_cast<int>(i);
            tap.w_first = 1;
        } else {
            // Two samples onto four give a span of 8 and centres -2, 2, 6 and 10, clamped to 0, 2,
            // 6 and 8. The weights of samples 0 and 1 are then 8:0, 6:2, 2:6 and 0:8.
            const std::int64_t span = 2 * big_m;
            const std::int64_t centre =
                std::clamp((2 * i + 1) * big_n - big_m, std::int64_t{0}, span * (big_n - 1));
            tap.first = static_cast<int>(centre / span);
            const std::int64_t beyond = centre % span;
            tap.w_first = static_cast<std::uint32_t>(span - beyond);
            // A centre exactly on a sample uses that one alone. At the right edge, first + 1 would
            // lie past the end of the row.
            tap.last = beyond == 0 ? tap.first : tap.first + 1;
            tap.w_last = static_cast<std::uint32_t>(beyond);
        }
    }
    // What the weights of any one output add up to on this axis. Finish divides by the product of
    // both axes' values, so it must change together with the weights above.
    axis.denominator = m < n    ? static_cast<std::uint64_t>(n)
                       : m == n ? 1
                                : 2 * static_cast<std::uint64_t>(m);
    return axis;
}

// Prepares the weights and empty sums, after which AddRow may be called for the rows and Finish
// once at the end. The sizes are checked first because FitBox divides by them and MakeAxis relies
// on them being positive.
PanelFitter::PanelFitter(int width, int height, int channels, Size size)
    : width_(width), height_(height), channels_(channels), size_(size) {
    if (width <= 0 || height <= 0) {
        throw Error("the picture has no pixels");
    }
    if (size.width <= 0 || size.height <= 0) {
        throw Error("a picture is fitted to a size with pixels, not " + std::to_string(size.width) +
                    " x " + std::to_string(size.height));
    }
    if (width > kMaxScaledSide || height > kMaxScaledSide) {
        throw Error("the picture is too large to scale");
    }
    fitted_.source_width = width;
    fitted_.source_height = height;
    fitted_.box = FitBox(width, height, size);
    across_ = MakeAxis(width, fitted_.box.width);
    down_ = MakeAxis(height, fitted_.box.height);

    // Turn the output rows' taps round: for each source row, the output rows it feeds.
    std::vector<std::vector<Share>> feeds(static_cast<std::size_t>(height));
    // Rows are visited by rising output, so the shares of one source row are in that order too.
    for (int i = 0; i < fitted_.box.height; ++i) {
        const Tap& tap = down_.taps[static_cast<std::size_t>(i)];
        for (int j = tap.first; j <= tap.last; ++j) {
            const std::uint32_t weight = j == tap.first  ? tap.w_first
                                         : j == tap.last ? tap.w_last
                                                         : tap.w_inner;
            if (weight != 0) {
                feeds[static_cast<std::size_t>(j)].push_back(Share{i, weight});
            }
        }
    }
    // The shares of source row y run from share_start_[y] up to share_start_[y + 1]; the extra
    // entry at the end closes the last row. Five rows onto two give 0, 1, 2, 4, 5, 6, because row
    // 2 feeds both outputs.
    share_start_.reserve(static_cast<std::size_t>(height) + 1);
    for (const std::vector<Share>& feed : feeds) {
        share_start_.push_back(shares_.size());
        shares_.insert(shares_.end(), feed.begin(), feed.end());
    }
    share_start_.push_back(shares_.size());

    const auto box_samples = static_cast<std::size_t>(fitted_.box.width) * channels;
    across_sums_.resize(box_samples);
    sums_.assign(box_samples * static_cast<std::size_t>(fitted_.box.height), 0);
    const auto row_samples = static_cast<std::size_t>(width) * channels;
    scattered_.assign(row_samples, 0);
    // Bands are used only when rows shrink. A source row then feeds at most two output rows, which
    // are neighbours, so two slots are enough. When enlarging it may feed more: of two rows onto
    // four, row 0 feeds outputs 0, 1 and 2.
    banded_ = fitted_.box.height < height;
    if (banded_) {
        for (std::size_t slot = 0; slot < 2; ++slot) {
            band_[slot].assign(row_samples, 0);
            inner_[slot].assign(row_samples, 0);
        }
    }
}

// Weighs one row across into across_sums_, replacing what was there. It takes either 8-bit samples
// or a 32-bit band already weighed down the picture; sums are 64-bit because a band value is
// multiplied by the width's weights as well.
template <typename Sample>
void PanelFitter::SumAcross(const Sample* row) {
    const auto ch = static_cast<std::size_t>(channels_);
    for (std::size_t i = 0; i < across_.taps.size(); ++i) {
        const Tap& tap = across_.taps[i];
        const Sample* first = row + static_cast<std::size_t>(tap.first) * ch;
        const Sample* last = row + static_cast<std::size_t>(tap.last) * ch;
        std::uint64_t* out = &across_sums_[i * ch];
        for (std::size_t c = 0; c < ch; ++c) {
            std::uint64_t inner = 0;
            // Inner samples share one weight, so they are added first and multiplied once. The
            // loop does not run when last is first or the sample next to it, which covers copying
            // and enlarging.
            for (const Sample* p = first + ch + c; p < last; p += ch) {
                inner += *p;
            }
            out[c] = std::uint64_t{tap.w_first} * first[c] + tap.w_inner * inner +
                     (tap.last != tap.first ? std::uint64_t{tap.w_last} * last[c] : 0);
        }
    }
}

// Finishes an output row's band: the step across runs once for the output row instead of once for
// each source row. The result is added to sums_, not stored, so shares that came by AddRow's other
// path are kept. SpillInner must come first, while band_row_ still names the row.
void PanelFitter::FlushBand(std::size_t slot) {
    if (band_row_[slot] < 0) {
        return;
    }
    SpillInner(slot);
    SumAcross(band_[slot].data());
    std::uint64_t* sum = &sums_[static_cast<std::size_t>(band_row_[slot]) * across_sums_.size()];
    for (std::size_t k = 0; k < across_sums_.size(); ++k) {
        sum[k] += across_sums_[k];
    }
    std::fill(band_[slot].begin(), band_[slot].end(), 0);
    band_row_[slot] = -1;
}

// Moves the plain 16-bit sums into the band, multiplied by the weight that all inner rows of this
// output row share.
void PanelFitter::SpillInner(std::size_t slot) {
    if (inner_rows_[slot] == 0) {
        return;
    }
    const Tap& tap = down_.taps[static_cast<std::size_t>(band_row_[slot])];
    AddWeighted(band_[slot].data(), inner_[slot].data(), band_[slot].size(), tap.w_inner);
    std::fill(inner_[slot].begin(), inner_[slot].end(), 0);
    inner_rows_[slot] = 0;
}

// Adds count pixels of source row y, lying at x0, x0 + dx and so on, all of which must be inside
// the width. Sums only grow, so each source pixel has to be given exactly once. Nothing of samples
// is kept after the return.
void PanelFitter::AddRow(int y, int x0, int dx, int count, const std::uint8_t* samples) {
    if (y < 0 || y >= height_ || count <= 0) {
        return;
    }
    const auto ch = static_cast<std::size_t>(channels_);
    const bool whole = x0 == 0 && dx == 1 && count == width_;
    const std::size_t from = share_start_[static_cast<std::size_t>(y)];
    const std::size_t to = share_start_[static_cast<std::size_t>(y) + 1];

    // The quick path needs whole rows in order from the top. Any other row takes the path below
    // without moving next_row_; both paths add to the same exact sums, so mixing them does not
    // change the result.
    if (banded_ && whole && y == next_row_) {
        ++next_row_;
        const std::size_t row_samples = static_cast<std::size_t>(width_) * ch;
        for (std::size_t s = from; s < to; ++s) {
            const int output_row = shares_[s].row;
            // The two output rows a source row can feed are neighbours, one even and one odd, so
            // they never compete for a slot.
            const auto slot = static_cast<std::size_t>(output_row & 1);
            if (band_row_[slot] != output_row) {
                FlushBand(slot);
                band_row_[slot] = output_row;
            }
            const Tap& tap = down_.taps[static_cast<std::size_t>(output_row)];
            if (y != tap.first && y != tap.last) {
                // One more row could carry a 16-bit sum past 65535, so the 257 rows already in it
                // are spilled first.
                if (inner_rows_[slot] == kRowsIn16Bits) {
                    SpillInner(slot);
                }
                Add(inner_[slot].data(), samples, row_samples);
                ++inner_rows_[slot];
            } else {
                AddWeighted(band_[slot].data(), samples, row_samples, shares_[s].weight);
            }
            // The output row is complete, and its slot is free for the row two further down.
            if (y == tap.last) {
                FlushBand(slot);
            }
        }
        return;
    }

    const std::uint8_t* row = samples;
    if (!whole) {
        // A pass of an interlaced picture: the missing pixels count as 0, and the other passes
        // add their share of the same sums later.
        std::fill(scattered_.begin(), scattered_.end(), 0);
        for (int k = 0; k < count; ++k) {
            std::memcpy(&scattered_[static_cast<std::size_t>(x0 + k * dx) * ch],
                        samples + static_cast<std::size_t>(k) * ch, ch);
        }
        row = scattered_.data();
    }
    // The step across is the same for every output row this row feeds, so it is done once and only
    // the weight down differs below.
    SumAcross(row);
    for (std::size_t s = from; s < to; ++s) {
        std::uint64_t* sum = &sums_[static_cast<std::size_t>(shares_[s].row) * across_sums_.size()];
        const std::uint64_t weight = shares_[s].weight;
        for (std::size_t k = 0; k < across_sums_.size(); ++k) {
            sum[k] += weight * across_sums_[k];
        }
    }
}

// Flushes bands that are still open, then divides the sums into levels. A pixel that was never
// added counts as 0 and darkens the result, since the divisor stays the same.
FittedPicture PanelFitter::Finish() {
    FlushBand(0);
    FlushBand(1);
    FittedPicture fitted = fitted_;
    fitted.canvas.width = size_.width;
    fitted.canvas.height = size_.height;
    fitted.canvas.rgb.assign(static_cast<std::size_t>(size_.width) * size_.height * kRgb,
                             kWhiteLevel);
    const Box& box = fitted.box;
    // The total weight behind each box pixel. For 5 x 5 onto 2 x 2 it is 25, so white sums to 6375
    // and comes back as (12750 + 25) / 50 = 255.
    const std::uint64_t whole = across_.denominator * down_.denominator;
    const auto ch = static_cast<std::size_t>(channels_);
    for (int y = 0; y < box.height; ++y) {
        for (int x = 0; x < box.width; ++x) {
            const std::uint64_t* sum = &sums_[(static_cast<std::size_t>(y) * box.width + x) * ch];
            std::uint8_t* px =
                &fitted.canvas
                     .rgb[(static_cast<std::size_t>(box.y + y) * size_.width + box.x + x) * kRgb];
            // A single grey channel fills all three colours; a fourth channel is summed along with
            // the others but never read here.
            for (std::size_t c = 0; c < kRgb; ++c) {
                // Rounded to the nearest level, a half upwards.
                px[c] = static_cast<std::uint8_t>((2 * sum[ch == 1 ? 0 : c] + whole) / (2 * whole));
            }
        }
    }
    return fitted;
}

FittedPicture FitToPanel(const RgbImage& picture, Size size) {
    PanelFitter fitter(picture.width, picture.height, kRgb, size);
    const auto row_bytes = static_cast<std::size_t>(picture.width) * kRgb;
    // Checked before the loop, which takes row pointers into rgb by the stated size.
    if (picture.rgb.size() != row_bytes * static_cast<std::size_t>(picture.height)) {
        throw Error("the picture's pixels do not match its size");
    }
    for (int y = 0; y < picture.height; ++y) {
        fitter.AddRow(y, 0, 1, picture.width,
                      picture.rgb.data() + static_cast<std::size_t>(y) * row_bytes);
    }
    return fitter.Finish();
}

// Fits a picture given as row pointers, turning each row where its layout needs it and passing the
// others to AddRow as they are.
FittedPicture FitPixelRows(const PixelRows& picture, Size size) {
    const int width = picture.width;
    const int height = picture.height;
    if (width <= 0 || height <= 0) {
        throw Error("the picture has no pixels");
    }
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        throw Error("the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; a side may be at most " + std::to_string(kMaxPictureSide));
    }
    if (picture.rows.size() != static_cast<std::size_t>(height) ||
        std::find(picture.rows.begin(), picture.rows.end(), nullptr) != picture.rows.end()) {
        throw Error("the picture's rows do not match its height");
    }
    const auto pixels = static_cast<std::size_t>(width);
    const PixelLayout layout = picture.layout;
    const bool grey = layout == PixelLayout::kGrey || layout == PixelLayout::kGrey16;
    // Four-byte pixels without alpha go in unturned as four channels, which saves a copy; those
    // with alpha are turned into three first.
    PanelFitter fitter(width, height, grey ? 1 : layout == PixelLayout::kRgbx ? 4 : kRgb, size);
    // Rows that are not yet 8-bit levels over white are turned into them here, one at a time.
    std::vector<std::uint8_t> turned;
    // One row's buffer serves the whole picture, because AddRow has used the samples by the time
    // it returns.
    if (layout == PixelLayout::kGrey16 || layout == PixelLayout::kRgba) {
        turned.resize(pixels * (grey ? 1 : kRgb));
    }
    constexpr std::uint32_t kOpaque16 = 0xFFFF;
    const std::vector<std::uint8_t>& over_white = OverWhite8Table();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = picture.rows[static_cast<std::size_t>(y)];
        if (layout == PixelLayout::kGrey16) {
            for (std::size_t x = 0; x < pixels; ++x) {
                // The low byte comes first: bytes 0x34, 0x12 make the level 0x1234.
                const std::uint32_t level = row[2 * x] | std::uint32_t{row[2 * x + 1]} << 8;
                turned[x] = OverWhite16(level, kOpaque16);
            }
            row = turned.data();
        } else if (layout == PixelLayout::kRgba) {
            for (std::size_t x = 0; x < pixels; ++x) {
                // The table holds 256 entries for each alpha, indexed by level: alpha 128 starts
                // at entry 32768. This is done before scaling, so that neighbours are averaged
                // only after each pixel's own alpha has been applied.
                const std::uint8_t* by_alpha = &over_white[std::size_t{row[4 * x + 3]} << 8];
                for (std::size_t c = 0; c < kRgb; ++c) {
                    turned[x * kRgb + c] = by_alpha[row[4 * x + c]];
                }
            }
            row = turned.data();
        }
        fitter.AddRow(y, 0, 1, width, row);
    }
    return fitter.Finish();
}

}  // namespace epd_picture
