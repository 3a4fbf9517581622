// Quarter turns of the upright ink picture.
#include "picture_rotate.h"

#include <string>

namespace epd_picture {
namespace {

// Builds the turned picture by walking its pixels and fetching each from the source, after
// refusing angles that the size and the mapping do not cover.
constexpr int kQuarterTurn = 90;
constexpr int kFullTurn = 360;

// The remainder by 180 is 90 for 90 and 270, and 0 for 0 and 180.
bool SwapsSides(int degrees) {
    return degrees % (2 * kQuarterTurn) != 0;
}

}  // namespace

bool IsQuarterTurn(int degrees) {
    // Angles are not wrapped: 360 and -90 are refused.
    return degrees >= 0 && degrees < kFullTurn && degrees % kQuarterTurn == 0;
}

Size TurnedFrom(Size upright, int degrees) {
    return SwapsSides(degrees) ? Size{upright.height, upright.width} : upright;
}

InkPicture RotatePicture(const InkPicture& picture, int degrees) {
    if (!IsQuarterTurn(degrees)) {
        throw Error("a picture turns by 0, 90, 180 or 270 degrees, not " + std::to_string(degrees));
    }
    // Swapping sides is its own inverse, so the function that finds the size before a turn also
    // gives the one after it.
    const Size size = TurnedFrom(picture.size(), degrees);
    const int last_x = picture.width - 1;
    const int last_y = picture.height - 1;
    InkPicture turned(size);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // The source pixel that lands on (x, y) after the clockwise turn.
            int sx = x;
            int sy = y;
            switch (degrees) {
                case kQuarterTurn:
                    // For a 3 x 2 source, (0, 0) comes from (0, 1), the bottom left corner.
                    sx = y;
                    sy = last_y - x;
                    break;
                case 2 * kQuarterTurn:
                    sx = last_x - x;
                    sy = last_y - y;
                    break;
                case 3 * kQuarterTurn:
                    // Here (0, 0) of that picture comes from (2, 0), the top right corner.
                    sx = last_x - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            turned.at(x, y) = picture.at(sx, sy);
        }
    }
    return turned;
}

}  // namespace epd_picture
