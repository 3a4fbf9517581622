// What a show is asked to show, and the one step that turns it into the panel's planes: a
// one-shot show takes that step once, a program that follows a file can take it at every
// change. Nothing here touches the board; the show programs read a request from their command
// line (programs/epd_show/show_command.h), Python builds one from its keywords.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "epd_panel.h"
#include "epd_picture.h"
#include "show_text.h"

// What to show and how, on which panel. One of png, bw_file, text or white.
struct ShowRequest {
    const epd::Panel* panel = &epd::DefaultPanel();  // what every load makes planes for
    bool white = false;
    std::optional<std::string> png;
    std::optional<std::string> bw_file;
    std::optional<std::string> red_file;
    std::optional<TextRequest> text;
    epd_picture::Layout layout = epd_picture::Layout::kFullScreen;
    // A picture's quantising; its red_as also says what the red of planes and of a text
    // becomes on a panel without red.
    epd_picture::QuantiseOptions quantise;
    epd_picture::Fit fit = epd_picture::Fit::kFit;  // --fill: the picture covers the panel
    int rotation = 0;                               // clockwise, in degrees: 0, 90, 180 or 270
};

// What the request shows, by name, for messages: "now.png", "standard input", the black/white
// plane's file for planes.
std::string SourceName(const ShowRequest& request);
// The files that a watch follows: the PNG, the plane files (once each) or the text file.
std::vector<std::string> FollowedFiles(const ShowRequest& request);

// What a request shows: the planes of its panel (none for white) and a few words on what they
// hold, for the summary line.
struct ShowContent {
    std::optional<epd_picture::PlanePair> planes;
    std::string summary;
};

// Reads what the request names (a picture, plane files, a text and its fonts) in full, lays
// it out upright on the request's panel and turns it as asked: a picture is fitted, and a text
// laid out, in the box the panel makes as it hangs (its sides swapped by a quarter turn), so
// that a panel mounted on its side is filled; planes of the panel turn by half turns only on
// a panel that is not square. On a panel without red, red turns black or white as
// request.quantise.red_as says. The files are read by `inputs`: by default a pipe or a device
// is read as a stream, as a one-shot show reads one; a program that must never wait on a file
// takes plain files only. Throws ShowContentError, or epd_picture::ReadingStopped where the
// rules' stop gave the reading up.
ShowContent LoadShowContent(const ShowRequest& request, const epd_picture::InputRules& inputs = {});

// The same steps for what a program of the kit's own holds in memory instead of a file (the
// Python modules): a picture's pixels, quantised as the request says a PNG of the same pixels
// would be; planes, laid out as request.layout says; or a text, with request.text's fonts and
// options. Each is turned as the request says; name stands for it in the summary and in
// messages. Throws ShowContentError.
ShowContent LoadShowPixels(const epd_picture::PixelRows& pixels, const std::string& name,
                           const ShowRequest& request);
// A PNG file image in memory (a bridge's payload), read as LoadShowContent reads the file.
ShowContent LoadShowPng(const std::vector<std::uint8_t>& png, const std::string& name,
                        const ShowRequest& request);
ShowContent LoadShowPlanes(const epd_picture::PlanePair& planes, const std::string& name,
                           const ShowRequest& request);
ShowContent LoadShowText(std::string_view text, const std::string& name,
                         const ShowRequest& request);
// An upright picture of inks of the panel's upright size, as planes are.
ShowContent LoadShowInks(const epd_picture::InkPicture& inks, const std::string& name,
                         const ShowRequest& request);
