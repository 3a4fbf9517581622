// Reading the simulated panel's PNG files back as pictures, for tests.
#pragma once

#include <png.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "png_writer.h"
#include "sim.h"

namespace epdtest {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // row by row, 3 bytes a pixel
};

// Any PNG, turned into 8-bit RGB; nullopt if the file cannot be read.
inline std::optional<Image> ReadPng(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::optional<Image> result;
    if (png_image_begin_read_from_stdio(&image, file)) {
        image.format = PNG_FORMAT_RGB;
        Image decoded;
        decoded.width = static_cast<int>(image.width);
        decoded.height = static_cast<int>(image.height);
        // assign, not resize: GCC 12 on 32-bit targets takes resize of an empty vector for a
        // null pointer dereference.
        decoded.rgb.assign(PNG_IMAGE_SIZE(image), 0);
        if (png_image_finish_read(&image, nullptr, decoded.rgb.data(), 0, nullptr)) {
            result = std::move(decoded);
        }
    }
    png_image_free(&image);
    std::fclose(file);
    return result;
}

// A PNG in the simulated panel's three colours as a picture of its size; nullopt otherwise.
inline std::optional<epdsim::Picture> PictureFromPng(const std::string& path) {
    const std::optional<Image> image = ReadPng(path);
    if (!image || image->width <= 0 || image->height <= 0) {
        return std::nullopt;
    }
    epdsim::Picture picture(image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned char* p = &image->rgb[static_cast<size_t>((y * image->width + x) * 3)];
            auto is = [p](epdsim::Rgb rgb) {
                return p[0] == rgb.r && p[1] == rgb.g && p[2] == rgb.b;
            };
            epdsim::Pixel pixel;
            if (is(epdsim::kWhiteRgb)) {
                pixel = epdsim::Pixel::White;
            } else if (is(epdsim::kBlackRgb)) {
                pixel = epdsim::Pixel::Black;
            } else if (is(epdsim::kRedRgb)) {
                pixel = epdsim::Pixel::Red;
            } else {
                return std::nullopt;
            }
            picture[static_cast<size_t>(y)][static_cast<size_t>(x)] = pixel;
        }
    }
    return picture;
}

}  // namespace epdtest
