// A show request from typed values, as a program builds it in memory (the Python package's
// keywords): every value checked as the show programs check their options, and refused in the
// same words, which name those options (--rotate), so that one request never means two things.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "show_request.h"

// A value or a combination a request cannot take. The message names the show programs'
// option for it and is complete as it stands.
class ShowOptionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What to show: a picture (a PNG file, or pixels in memory named `name`), planes (files, or in
// memory), a text (a file, or in memory), or white.
enum class ShowKind { kPicture, kPlanes, kText, kWhite };

// The options of a show, each as given or not given.
struct ShowOptions {
    ShowKind kind = ShowKind::kPicture;
    std::optional<std::string> panel;     // a panel's name (epd::FindPanel); else the default
    std::optional<std::string> red_as;    // black or white
    std::string name;                     // the PNG's path, the black/white plane's, the text's
    std::optional<std::string> red_name;  // planes: the red plane's
    bool dither = false;
    std::optional<int> threshold;
    bool no_red = false;
    bool fill = false;  // the picture covers the panel, cut to it, in place of fitting within it
    std::optional<int> rotate;
    std::optional<epd_picture::Layout> layout;
    // A text's.
    std::vector<std::string> fonts;  // none given: the default
    std::optional<int> size;
    bool shrink = false;
    std::optional<std::string> align;   // left, centre, center or right
    std::optional<std::string> colour;  // black or red
    std::optional<int> margin;
};

// The request these options make; throws ShowOptionError.
ShowRequest MakeShowRequest(const ShowOptions& options);

// What the request asks of its panel that the panel cannot do, in the show programs' words
// (a half turn of planes on a panel that is not square, a layout it has not, --red-as where red
// is shown, a text size or margin beyond its sides), or nothing if it asks nothing of the kind.
std::optional<std::string> PanelProblem(const ShowRequest& request);

// The value of --red-as: black or white; throws ShowOptionError.
epd_picture::RedAs ParseRedAs(const std::string& text);

// The busy limit a program may set for a panel cycle: from the driver's own, which suits a
// panel at room temperature, to ten minutes, beyond any refresh; in seconds.
constexpr int kShortestBusyTimeoutS = 45;
constexpr int kLongestBusyTimeoutS = 600;
// The limit in milliseconds for a number of seconds; throws ShowOptionError, in the words of
// --busy-timeout, for one outside those bounds.
uint32_t CheckedBusyTimeoutMs(int seconds);
