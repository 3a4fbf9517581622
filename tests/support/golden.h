// Comparing what the simulated panel showed with a reviewed golden picture. When they
// differ, a picture of the difference is written beside the test's output, so that the
// change can be seen rather than counted.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "png_read.h"
#include "sim.h"

namespace epdtest {

// Where a test's differences go: differences/ in the folder the test runs in.
inline std::string DifferencePath(const std::string& golden) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "test";
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    const std::string stem = std::filesystem::path(golden).stem().string();
    return (std::filesystem::current_path() / "differences" / (name + "-" + stem + ".png"))
        .string();
}

constexpr int kDifferenceScale = 2;  // picture pixels per panel pixel
constexpr int kDifferenceGap = 4;    // grey picture pixels between two panels

// The golden picture, the shown one and where they differ side by side, each pixel as a
// square of kDifferenceScale: in the third, a pixel that differs is blue and one that does not
// is its colour faded. The two are of the same size.
inline bool WriteDifference(const std::string& path, const epdsim::Picture& golden,
                            const epdsim::Picture& shown) {
    const int columns = golden.width();
    const int rows = golden.height();
    constexpr int scale = kDifferenceScale;
    const int stride = columns * scale + kDifferenceGap;  // from one panel to the next
    const int width = 3 * columns * scale + 2 * kDifferenceGap;
    std::vector<png_byte> rgb(static_cast<size_t>(width * rows * scale * 3), 128);
    auto colour = [](epdsim::Pixel pixel, bool faded) -> epdsim::Rgb {
        switch (pixel) {
            case epdsim::Pixel::Black:
                return faded ? epdsim::Rgb{200, 200, 200} : epdsim::kBlackRgb;
            case epdsim::Pixel::Red:
                return faded ? epdsim::Rgb{255, 200, 200} : epdsim::kRedRgb;
            default:
                return epdsim::kWhiteRgb;
        }
    };
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const epdsim::Pixel want = golden[static_cast<size_t>(y)][static_cast<size_t>(x)];
            const epdsim::Pixel got = shown[static_cast<size_t>(y)][static_cast<size_t>(x)];
            const epdsim::Rgb panels[3] = {
                colour(want, false), colour(got, false),
                want == got ? colour(got, true) : epdsim::Rgb{0, 0, 255}};
            for (int panel = 0; panel < 3; ++panel) {
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = panel * stride + x * scale + dx;
                        png_byte* p =
                            &rgb[static_cast<size_t>(((y * scale + dy) * width + px) * 3)];
                        p[0] = panels[panel].r;
                        p[1] = panels[panel].g;
                        p[2] = panels[panel].b;
                    }
                }
            }
        }
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(rows * scale);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// Whether the PNG the panel showed is the golden picture, pixel for pixel; if not, the
// failure says how many pixels differ and where the picture of the difference is.
inline testing::AssertionResult MatchesGolden(const std::string& shown_png,
                                              const std::string& golden_png) {
    const std::optional<epdsim::Picture> shown = PictureFromPng(shown_png);
    const std::optional<epdsim::Picture> golden = PictureFromPng(golden_png);
    if (!shown) {
        return testing::AssertionFailure() << "no picture of the panel's in " << shown_png;
    }
    if (!golden) {
        return testing::AssertionFailure() << "no golden picture " << golden_png;
    }
    if (shown->width() != golden->width() || shown->height() != golden->height()) {
        return testing::AssertionFailure()
               << "the panel showed a picture of " << shown->width() << " x " << shown->height()
               << ", the golden picture " << golden_png << " is " << golden->width() << " x "
               << golden->height();
    }
    int differing = 0;
    for (int y = 0; y < shown->height(); ++y) {
        for (int x = 0; x < shown->width(); ++x) {
            differing += (*shown)[static_cast<size_t>(y)][static_cast<size_t>(x)] !=
                         (*golden)[static_cast<size_t>(y)][static_cast<size_t>(x)];
        }
    }
    if (differing == 0) {
        return testing::AssertionSuccess();
    }
    const std::string path = DifferencePath(golden_png);
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << differing << " pixels differ from the golden picture " << golden_png;
    if (WriteDifference(path, *golden, *shown)) {
        failure << "; golden, shown and where they differ (blue): " << path;
    }
    return failure;
}

}  // namespace epdtest
