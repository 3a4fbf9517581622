// The comparison with the golden pictures: a picture that differs fails with the number of
// pixels, and leaves a picture that shows the golden one, the shown one, and exactly which
// pixels differ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "golden.h"
#include "png_read.h"
#include "png_writer.h"

namespace {

// Two pictures are built that differ in exactly two pixels and saved in a temporary folder, then
// handed to the golden comparison as files. The failure message must give the count and the path
// of a difference picture, which is read back and sampled pixel by pixel. A last comparison uses a
// picture of another size, whose message must name both sizes. The folder is removed only at the
// end, because every step reads files from it.
TEST(GoldenPicture, DifferenceShowsBothPicturesAndMarksExactlyThePixelsThatDiffer) {
    char pattern[] = "/tmp/epd-golden-XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    constexpr int kWidth = 122, kHeight = 250;  // a panel that is not square
    epdsim::Picture golden(kWidth, kHeight);
    golden[20][10] = epdsim::Pixel::Black;
    epdsim::Picture shown = golden;
    shown[20][10] = epdsim::Pixel::Red;
    // Bottom-left corner; with the pixel at row 20, column 10 this makes the two differences the
    // message must count.
    shown[kHeight - 1][0] = epdsim::Pixel::Black;
    ASSERT_TRUE(epdsim::WritePng(dir / "golden.png", golden, 1));
    ASSERT_TRUE(epdsim::WritePng(dir / "shown.png", shown, 1));
    EXPECT_TRUE(epdtest::MatchesGolden(dir / "golden.png", dir / "golden.png"));

    const testing::AssertionResult result =
        epdtest::MatchesGolden(dir / "shown.png", dir / "golden.png");
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("2 pixels differ"), std::string::npos)
        << result.message();
    const std::string path = epdtest::DifferencePath(dir / "golden.png");
    EXPECT_NE(std::string(result.message()).find(path), std::string::npos) << result.message();

    const auto picture = epdtest::ReadPng(path);
    ASSERT_TRUE(picture.has_value()) << path;
    constexpr int kScale = epdtest::kDifferenceScale;
    constexpr int kStride = kWidth * kScale + epdtest::kDifferenceGap;
    // Three pictures side by side have only two gaps between them, so the last stride's gap is
    // taken off.
    ASSERT_EQ(picture->width, 3 * kStride - epdtest::kDifferenceGap);
    ASSERT_EQ(picture->height, kHeight * kScale);
    auto at = [&](int panel, int x, int y) {  // in panel pixels
        // Picks the top-left image pixel of the scaled block, at three bytes per pixel.
        const unsigned char* p = &picture->rgb[static_cast<size_t>(
            ((y * kScale) * picture->width + panel * kStride + x * kScale) * 3)];
        return std::string{static_cast<char>(p[0]), static_cast<char>(p[1]),
                           static_cast<char>(p[2])};
    };
    // The lengths are given because a plain literal would end at its first zero byte.
    const std::string black("\0\0\0", 3), red("\xff\0\0", 3), blue("\0\0\xff", 3),
        white("\xff\xff\xff", 3);
    EXPECT_EQ(at(0, 10, 20), black) << "golden";
    EXPECT_EQ(at(1, 10, 20), red) << "shown";
    EXPECT_EQ(at(2, 10, 20), blue) << "differs";
    EXPECT_EQ(at(2, 0, kHeight - 1), blue) << "differs";
    EXPECT_EQ(at(2, 0, 0), white) << "the same";
    // The right-hand neighbour of a differing pixel: a mark that spills over its block would show
    // here.
    EXPECT_NE(at(2, 11, 20), blue) << "the same";
    std::filesystem::remove(path);

    // Another panel's picture differs in size, not in pixels.
    ASSERT_TRUE(epdsim::WritePng(dir / "square.png", epdsim::Picture(200, 200), 1));
    const testing::AssertionResult other =
        epdtest::MatchesGolden(dir / "square.png", dir / "golden.png");
    EXPECT_FALSE(other);
    EXPECT_NE(std::string(other.message()).find("200 x 200"), std::string::npos) << other.message();
    EXPECT_NE(std::string(other.message()).find("122 x 250"), std::string::npos) << other.message();
    std::filesystem::remove_all(dir);
}

}  // namespace
