// Show requests from typed values, checked in the show programs' words.
#include "show_options.h"

#include <string>

#include "1in54_epd.h"
#include "epd_panel.h"
#include "picture_rotate.h"

// Turns the loosely typed options of a show into one ShowRequest, throwing ShowOptionError at the
// first value or combination that does not hold. MakeShowRequest refuses options foreign to the
// kind, settles the panel, and fills in the kind's own fields, a text's through MakeText.
// PanelProblem then judges the finished request against its panel and returns its objection as
// text, which MakeShowRequest throws. File names are copied without being opened. The busy limit
// is checked apart from any request, and the assertion stops the build if its lower bound and the
// driver's limit drift apart.
static_assert(kShortestBusyTimeoutS * 1000 == kEpdBusyTimeoutMs, "the driver's own limit");

namespace {

namespace pic = epd_picture;

constexpr int kMaxThreshold = 255;

// Both bounds are allowed: with 0 to 255, 255 passes and 256 throws "--threshold wants a whole
// number from 0 to 255, not '256'".
void WholeNumber(const char* option, int value, int low, int high) {
    if (value < low || value > high) {
        throw ShowOptionError(std::string(option) + " wants a whole number from " +
                              std::to_string(low) + " to " + std::to_string(high) + ", not '" +
                              std::to_string(value) + "'");
    }
}

// `why` is joined straight onto the option's name, so it must begin with a space.
void Refuse(bool given, const char* option, const char* why) {
    if (given) {
        throw ShowOptionError(std::string(option) + why);
    }
}

// Needs the request's final panel, since the largest size and margin depend on it. An option that
// was not given leaves TextRequest's own default in place.
TextRequest MakeText(const ShowOptions& options, const epd::Panel& panel) {
    TextRequest text;
    text.file = options.name;
    // An empty list means no font was asked for; copying it would wipe out the default fonts.
    if (!options.fonts.empty()) {
        text.fonts = options.fonts;
    }
    if (options.size) {
        WholeNumber("--size", *options.size, 1, MaxTextSize(panel));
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
        WholeNumber("--margin", *options.margin, 0, MaxTextMargin(panel));
        text.margin = *options.margin;
    }
    return text;
}

}  // namespace

// The order matters: the panel must be known before MakeText measures against it, and PanelProblem
// needs every field set.
ShowRequest MakeShowRequest(const ShowOptions& options) {
    const bool picture = options.kind == ShowKind::kPicture;
    const bool planes = options.kind == ShowKind::kPlanes;
    const bool text = options.kind == ShowKind::kText;
    const bool white = options.kind == ShowKind::kWhite;
    // An optional counts as given whatever it holds, so even a threshold of 0 is refused for a
    // text. These checks come before any value is looked at: a misplaced option is reported as
    // misplaced, not as out of range.
    Refuse(!picture && options.threshold, "--threshold", " is for a PNG or JPEG picture");
    Refuse(!picture && options.dither, "--dither", " is for a PNG or JPEG picture");
    Refuse(!picture && options.no_red, "--no-red", " is for a PNG or JPEG picture");
    Refuse(!picture && options.fill, "--fill", " is for a PNG or JPEG picture");
    Refuse(!planes && options.red_name, "--red", " goes with --bw");
    Refuse(!planes && options.layout, "--layout", " goes with --bw");
    Refuse(!text && !options.fonts.empty(), "--font", " goes with --text");
    Refuse(!text && options.size, "--size", " goes with --text");
    Refuse(!text && options.shrink, "--shrink", " goes with --text");
    Refuse(!text && options.align, "--align", " goes with --text");
    Refuse(!text && options.colour, "--colour", " goes with --text");
    Refuse(!text && options.margin, "--margin", " goes with --text");
    Refuse(white && options.rotate, "--rotate", " does not go with --white");
    Refuse(white && options.red_as, "--red-as", " does not go with --white");

    ShowRequest request;
    if (options.panel) {
        request.panel = epd::FindPanel(*options.panel);
        // Checked before anything dereferences the pointer, as MakeText's argument and
        // PanelProblem both do.
        if (request.panel == nullptr) {
            throw ShowOptionError("--panel is one of " + std::string(epd::PanelNames()) +
                                  ", not '" + *options.panel + "'");
        }
    }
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
        request.fit = options.fill ? pic::Fit::kFill : pic::Fit::kFit;
    }
    if (planes) {
        request.bw_file = options.name;
        // May stay empty: the red plane is optional, and loading then keeps the blank one.
        request.red_file = options.red_name;
        request.layout = options.layout.value_or(pic::Layout::kFullScreen);
    }
    if (text) {
        request.text = MakeText(options, *request.panel);
    }
    // Stored with the quantising options for planes and texts too, because loading reads it from
    // there when the panel has no red.
    if (options.red_as) {
        request.quantise.red_as = ParseRedAs(*options.red_as);
    }
    if (options.rotate) {
        if (!pic::IsQuarterTurn(*options.rotate)) {
            throw ShowOptionError("--rotate is 0, 90, 180 or 270, not '" +
                                  std::to_string(*options.rotate) + "'");
        }
        request.rotation = *options.rotate;
    }
    if (const std::optional<std::string> problem = PanelProblem(request)) {
        throw ShowOptionError(*problem);
    }
    return request;
}

// Expects a panel that is not null and a rotation that is already a quarter turn. Only the first
// problem found is returned.
std::optional<std::string> PanelProblem(const ShowRequest& request) {
    const epd::Panel& panel = *request.panel;
    const std::string name = "the " + std::string(panel.name) + " panel";
    const pic::Size upright = pic::UprightSize(panel);
    // Planes have a fixed shape, so a turn must leave the sides as they were. Upright sides of 100
    // x 200 become 200 x 100 at 90 degrees and are refused; 200 x 200 passes at any quarter turn.
    if (request.bw_file && pic::TurnedFrom(upright, request.rotation) != upright) {
        return "--rotate " + std::to_string(request.rotation) + " would turn planes of " + name +
               " (" + std::to_string(upright.width) + " x " + std::to_string(upright.height) +
               ") on their side, which it cannot show: on a panel that is not square planes "
               "turn by 0 or 180, and a picture or a text by any quarter turn";
    }
    if (request.bw_file) {
        if (const std::optional<std::string> problem = pic::LayoutProblem(panel, request.layout)) {
            return "--layout gui270 does not go with " + name + ": " + *problem;
        }
    }
    // ParseRedAs never yields kLuminance, so any other value means a colour was asked for. On a
    // panel with red, a PNG with --no-red passes, while planes or a text are refused, as their red
    // is shown.
    if (request.quantise.red_as != pic::RedAs::kLuminance && panel.red &&
        (!request.png || request.quantise.allow_red)) {
        return "--red-as says what red becomes where it cannot be shown: on a panel without red, "
               "or a PNG picture with --no-red; " +
               name + " shows red";
    }
    if (request.text) {
        // MakeText has already held size and margin to this panel's limits, so these two checks
        // matter for a request built some other way.
        if (request.text->size > MaxTextSize(panel)) {
            return "--size wants a whole number from 1 to " + std::to_string(MaxTextSize(panel)) +
                   " on " + name + ", not '" + std::to_string(request.text->size) + "'";
        }
        if (request.text->margin > MaxTextMargin(panel)) {
            return "--margin wants a whole number from 0 to " +
                   std::to_string(MaxTextMargin(panel)) + " on " + name + ", not '" +
                   std::to_string(request.text->margin) + "'";
        }
    }
    return std::nullopt;
}

// The match is exact: "Black" or an empty string throws.
pic::RedAs ParseRedAs(const std::string& text) {
    if (text == "black") {
        return pic::RedAs::kBlack;
    }
    if (text == "white") {
        return pic::RedAs::kWhite;
    }
    throw ShowOptionError("--red-as is black or white, not '" + text + "'");
}

// The range is checked before the cast, so a negative number cannot wrap into a huge unsigned one.
// Both ends are allowed: 45 gives 45000 and 600 gives 600000, well within 32 bits.
uint32_t CheckedBusyTimeoutMs(int seconds) {
    if (seconds < kShortestBusyTimeoutS || seconds > kLongestBusyTimeoutS) {
        throw ShowOptionError("--busy-timeout wants a whole number from " +
                              std::to_string(kShortestBusyTimeoutS) + " to " +
                              std::to_string(kLongestBusyTimeoutS) + ", not '" +
                              std::to_string(seconds) + "'");
    }
    return static_cast<uint32_t>(seconds) * 1000U;
}
