// The built-in full-screen pictures: panel planes laid out for EPD_HW_Init (stored row k is
// picture column k, the top pixel in bit 7), made by tools/pictures/make_pictures.sh.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t kPictureBytes = 5000;

extern const uint8_t gImage_0[kPictureBytes];        // picture 1, black/white plane
extern const uint8_t gImage_1[kPictureBytes];        // picture 1, red plane
extern const uint8_t gImage_basemap[kPictureBytes];  // a layout template, black/white only
