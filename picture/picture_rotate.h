// Quarter turns of the upright ink picture, for a panel mounted on its side or upside down.
#pragma once

#include "epd_picture.h"

namespace epd_picture {

// Whether RotatePicture takes this many degrees: 0, 90, 180 or 270.
bool IsQuarterTurn(int degrees);

// The size a picture must have to become `upright` once turned by degrees: upright itself, or
// its sides swapped by a quarter turn, so that a panel mounted on its side is filled as it
// hangs.
Size TurnedFrom(Size upright, int degrees);

// The picture turned clockwise by degrees (0, 90, 180 or 270; anything else throws Error):
// by 90, its left column becomes the top row and its top row the right column, and a
// width x height picture becomes height x width.
InkPicture RotatePicture(const InkPicture& picture, int degrees);

}  // namespace epd_picture
