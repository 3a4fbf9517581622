// Quarter turns of the upright ink picture.
#include "picture_rotate.h"

#include <string>

namespace epd_picture {
namespace {

constexpr int kQuarterTurn = 90;
constexpr int kFullTurn = 360;
static_assert(kPanelWidth == kPanelHeight, "a quarter turn keeps the square picture in place");

std::size_t IndexOf(int x, int y) {
    return static_cast<std::size_t>(y) * kPanelWidth + static_cast<std::size_t>(x);
}

}  // namespace

bool IsQuarterTurn(int degrees) {
    return degrees >= 0 && degrees < kFullTurn && degrees % kQuarterTurn == 0;
}

InkPicture RotatePicture(const InkPicture& picture, int degrees) {
    if (!IsQuarterTurn(degrees)) {
        throw Error("a picture turns by 0, 90, 180 or 270 degrees, not " + std::to_string(degrees));
    }
    constexpr int kLast = kPanelWidth - 1;
    InkPicture turned;
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            // The source pixel that lands on (x, y) after the clockwise turn.
            int sx = x;
            int sy = y;
            switch (degrees) {
                case kQuarterTurn:
                    sx = y;
                    sy = kLast - x;
                    break;
                case 2 * kQuarterTurn:
                    sx = kLast - x;
                    sy = kLast - y;
                    break;
                case 3 * kQuarterTurn:
                    sx = kLast - y;
                    sy = x;
                    break;
                default:
                    break;
            }
            turned.pixels[IndexOf(x, y)] = picture.pixels[IndexOf(sx, sy)];
        }
    }
    return turned;
}

}  // namespace epd_picture
