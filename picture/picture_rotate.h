// Quarter turns of the upright ink picture, for a panel mounted on its side or upside down.
#pragma once

#include "epd_picture.h"

namespace epd_picture {

// Whether RotatePicture takes this many degrees: 0, 90, 180 or 270.
bool IsQuarterTurn(int degrees);

// The picture turned clockwise by degrees (0, 90, 180 or 270; anything else throws Error):
// by 90, its left column becomes the top row and its top row the right column.
InkPicture RotatePicture(const InkPicture& picture, int degrees);

}  // namespace epd_picture
