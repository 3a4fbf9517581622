// The built-in full-screen pictures: panel planes laid out for EPD_HW_Init
// (docs/orientation.md), made by tools/pictures/make_pictures.sh.
#pragma once

#include <cstdint>

#include "epd_geometry.h"

extern const uint8_t gImage_0[kEpdFrameBytes];        // picture 1, black/white plane
extern const uint8_t gImage_1[kEpdFrameBytes];        // picture 1, red plane
extern const uint8_t gImage_basemap[kEpdFrameBytes];  // a layout template, black/white only
