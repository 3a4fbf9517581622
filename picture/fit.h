// Fitting a picture to the panel while its rows arrive, shared by the PNG decoder (which never
// holds the whole picture) and FitToPanel (which has it in memory).
#pragma once

#include <cstdint>
#include <vector>

#include "epd_picture.h"

namespace epd_picture {

// Where a width x height picture lands in `size`: scaled as far as both sides fit, the side that
// fills is exact and the other is rounded to whole pixels, and the box is centred (an odd pixel
// of padding goes right or below).
Box FitBox(int width, int height, Size size);

// Scales a picture into its box, area average when shrinking and linear between sample
// centres when enlarging. The sums are exact integers, so rows may come in any order and in
// parts (the passes of an interlaced PNG): every order gives the same pixels. It holds the
// box's sums and two rows of column sums, never the picture.
class PanelFitter {
  public:
    // A width x height picture fitted to `size`. channels: 1 for grey samples, 3 for RGB, 4 for
    // RGB and a fourth sample that is summed with the others but not used (so that 4-byte
    // pixels need not be repacked). Throws Error for a picture or a size without pixels.
    PanelFitter(int width, int height, int channels, Size size);

    // Adds count pixels of source row y, at columns x0, x0 + dx, x0 + 2 dx, ...; samples holds
    // them one after another, channels bytes each. Every pixel must be added exactly once.
    void AddRow(int y, int x0, int dx, int count, const std::uint8_t* samples);

    FittedPicture Finish();

  private:
    // One output sample along an axis: the source samples first..last, weighted w_first, then
    // w_inner each, then w_last (first == last: w_first alone).
    struct Tap {
        int first = 0;
        int last = 0;
        std::uint32_t w_first = 0;
        std::uint32_t w_inner = 0;
        std::uint32_t w_last = 0;
    };
    // The output rows one source row feeds, with their weights.
    struct Share {
        int row = 0;
        std::uint32_t weight = 0;
    };
    struct Axis {
        std::uint64_t denominator = 1;  // every output is its weighted sum over this
        std::vector<Tap> taps;
    };
    static Axis MakeAxis(int n, int m);
    // The weighted sums across one row of samples (8-bit, or column sums) into across_.
    template <typename Sample>
    void SumAcross(const Sample* row);
    void SpillInner(std::size_t slot);
    void FlushBand(std::size_t slot);

    int width_;
    int height_;
    int channels_;
    Size size_;
    FittedPicture fitted_;
    Axis across_;
    Axis down_;
    std::vector<std::size_t> share_start_;  // source row y feeds shares_[start[y] .. start[y+1])
    std::vector<Share> shares_;
    std::vector<std::uint8_t> scattered_;     // a full row assembled from one interlaced pass
    std::vector<std::uint64_t> across_sums_;  // box width x channels
    std::vector<std::uint64_t> sums_;         // box height x box width x channels
    // Whole rows in order, shrinking down: each row is first summed down into the column sums
    // of the one or two output rows it feeds (a slot for even and one for odd output rows),
    // and an output row is summed across once, when its last source row is in. The rows
    // inside an output row all weigh the same, so they are added up unweighted, in 16 bits
    // (inner_, at most 257 rows at a time), and weighted into the band when it is full or the
    // output row is done.
    bool banded_ = false;
    int next_row_ = 0;
    std::vector<std::uint32_t> band_[2];
    std::vector<std::uint16_t> inner_[2];
    int inner_rows_[2] = {0, 0};
    int band_row_[2] = {-1, -1};
};

}  // namespace epd_picture
