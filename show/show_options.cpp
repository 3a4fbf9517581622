// Show requests from typed values, checked in the show programs' words.
#include "show_options.h"

#include <string>

#include "1in54_epd.h"
#include "picture_rotate.h"

static_assert(kShortestBusyTimeoutS * 1000 == kEpdBusyTimeoutMs, "the driver's own limit");

namespace {

namespace pic = epd_picture;

constexpr int kMaxThreshold = 255;

void WholeNumber(const char* option, int value, int low, int high) {
    if (value < low || value > high) {
        throw ShowOptionError(std::string(option) + " wants a whole number from " +
                              std::to_string(low) + " to " + std::to_string(high) + ", not '" +
                              std::to_string(value) + "'");
    }
}

void Refuse(bool given, const char* option, const char* why) {
    if (given) {
        throw ShowOptionError(std::string(option) + why);
    }
}

TextRequest MakeText(const ShowOptions& options) {
    TextRequest text;
    text.file = options.name;
    if (!options.fonts.empty()) {
        text.fonts = options.fonts;
    }
    if (options.size) {
        WholeNumber("--size", *options.size, 1, kMaxTextSize);
        text.size = *options.size;
    }
    text.shrink = options.shrink;
    if (const std::optional<std::string>& align = options.align) {
        if (*align == "left") {
            text.align = TextAlign::kLeft;
        } else if (*align == "centre" || *align == "center") {
            text.align = TextAlign::kCentre;
        } else if (*align == "right") {
            text.align = TextAlign::kRight;
        } else {
            throw ShowOptionError("--align is left, centre (or center) or right, not '" + *align +
                                  "'");
        }
    }
    if (const std::optional<std::string>& colour = options.colour) {
        if (*colour != "black" && *colour != "red") {
            throw ShowOptionError("--colour is black or red, not '" + *colour + "'");
        }
        text.red = *colour == "red";
    }
    if (options.margin) {
        WholeNumber("--margin", *options.margin, 0, kMaxTextMargin);
        text.margin = *options.margin;
    }
    return text;
}

}  // namespace

ShowRequest MakeShowRequest(const ShowOptions& options) {
    const bool picture = options.kind == ShowKind::kPicture;
    const bool planes = options.kind == ShowKind::kPlanes;
    const bool text = options.kind == ShowKind::kText;
    const bool white = options.kind == ShowKind::kWhite;
    Refuse(!picture && options.threshold, "--threshold", " is for a PNG picture");
    Refuse(!picture && options.dither, "--dither", " is for a PNG picture");
    Refuse(!picture && options.no_red, "--no-red", " is for a PNG picture");
    Refuse(!planes && options.red_name, "--red", " goes with --bw");
    Refuse(!planes && options.layout, "--layout", " goes with --bw");
    Refuse(!text && !options.fonts.empty(), "--font", " goes with --text");
    Refuse(!text && options.size, "--size", " goes with --text");
    Refuse(!text && options.shrink, "--shrink", " goes with --text");
    Refuse(!text && options.align, "--align", " goes with --text");
    Refuse(!text && options.colour, "--colour", " goes with --text");
    Refuse(!text && options.margin, "--margin", " goes with --text");
    Refuse(white && options.rotate, "--rotate", " does not go with --white");

    ShowRequest request;
    request.white = white;
    if (picture) {
        request.png = options.name;
        if (options.dither && options.threshold) {
            throw ShowOptionError("--threshold and --dither exclude each other");
        }
        request.quantise.method = options.dither ? pic::Method::kDither : pic::Method::kThreshold;
        if (options.threshold) {
            WholeNumber("--threshold", *options.threshold, 0, kMaxThreshold);
            request.quantise.threshold = *options.threshold;
        }
        request.quantise.allow_red = !options.no_red;
    }
    if (planes) {
        request.bw_file = options.name;
        request.red_file = options.red_name;
        request.layout = options.layout.value_or(pic::Layout::kFullScreen);
    }
    if (text) {
        request.text = MakeText(options);
    }
    if (options.rotate) {
        if (!pic::IsQuarterTurn(*options.rotate)) {
            throw ShowOptionError("--rotate is 0, 90, 180 or 270, not '" +
                                  std::to_string(*options.rotate) + "'");
        }
        request.rotation = *options.rotate;
    }
    return request;
}

uint32_t CheckedBusyTimeoutMs(int seconds) {
    if (seconds < kShortestBusyTimeoutS || seconds > kLongestBusyTimeoutS) {
        throw ShowOptionError("--busy-timeout wants a whole number from " +
                              std::to_string(kShortestBusyTimeoutS) + " to " +
                              std::to_string(kLongestBusyTimeoutS) + ", not '" +
                              std::to_string(seconds) + "'");
    }
    return static_cast<uint32_t>(seconds) * 1000U;
}
