// The show programs' text: UTF-8 laid out on the panel with the text layer, upright, as the
// panel shows it. Where the kit is built without the text layer, a stand-in says so.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "epd_panel.h"
#include "epd_picture.h"

enum class TextAlign { kLeft, kCentre, kRight };

// A text to lay out on the panel, and how.
struct TextRequest {
    std::string file;                               // "-" for standard input
    std::vector<std::string> fonts{"DejaVu Sans"};  // fontconfig names or font files, in order
    int size = 24;                                  // pixels per em; with shrink, the largest
    bool shrink = false;                            // the largest size that fits, up to size
    TextAlign align = TextAlign::kLeft;
    bool red = false;  // red ink, else black
    int margin = 4;    // pixels left free on every side of the panel
};

// The largest em: the panel's longer side, beyond which no line fits (200 on the default
// panel).
constexpr int MaxTextSize(const epd::Panel& panel) {
    return panel.UprightWidth() > panel.UprightHeight() ? panel.UprightWidth()
                                                        : panel.UprightHeight();
}
// The widest margin: one that leaves a box of 2 x 2 pixels or more on the panel's shorter side
// (99 on the default panel).
constexpr int MaxTextMargin(const epd::Panel& panel) {
    return ((panel.UprightWidth() < panel.UprightHeight() ? panel.UprightWidth()
                                                          : panel.UprightHeight()) -
            2) /
           2;
}
static_assert(MaxTextSize(epd::DefaultPanel()) == 200 && MaxTextMargin(epd::DefaultPanel()) == 99,
              "the default panel's bounds of --size and --margin");
// A text is read whole, and no more than this of it: far more than a panel can show.
constexpr std::size_t kMaxTextBytes = 64 * 1024;

struct DrawnText {
    epd_picture::InkPicture inks;  // upright, of the size laid out in
    std::string summary;           // "3 lines at 24 px" and what else the user should know
};

// The text laid out in the box the margin leaves in a picture of `size` (the panel's upright
// size, or its sides swapped for a panel mounted on its side), as the request says. It is
// drawn with the drawing library on planes of its own, which it lends the library for the
// while; the library is left on BWimage and RWimage, with an empty canvas. A font that cannot
// be found or read, and a text that does not fit, throw ShowContentError; the message names
// where the text stops fitting by `name` (the file, "standard input"), line and byte, and
// quotes none of it.
DrawnText DrawText(std::string_view text, const TextRequest& request, const std::string& name,
                   epd_picture::Size size = epd_picture::UprightSize(epd::DefaultPanel()));
