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

#include "epd_picture.h"
#include "show_text.h"

// What to show and how. One of png, bw_file, text or white.
struct ShowRequest {
    bool white = false;
    std::optional<std::string> png;
    std::optional<std::string> bw_file;
    std::optional<std::string> red_file;
    std::optional<TextRequest> text;
    epd_picture::Layout layout = epd_picture::Layout::kFullScreen;
    epd_picture::QuantiseOptions quantise;
    int rotation = 0;  // clockwise, in degrees: 0, 90, 180 or 270
};

// What the request shows, by name, for messages: "now.png", "standard input", the black/white
// plane's file for planes.
std::string SourceName(const ShowRequest& request);
// The files that a watch follows: the PNG, the plane files (once each) or the text file.
std::vector<std::string> FollowedFiles(const ShowRequest& request);

// What a request shows: the planes (none for white) and a few words on what they hold, for
// the summary line.
struct ShowContent {
    std::optional<epd_picture::PlanePair> planes;
    std::string summary;
};

// Reads what the request names (a picture, plane files, a text and its fonts) in full, lays
// it out upright and turns it as asked. The files are read by `inputs`: by default a pipe or a
// device is read as a stream, as a one-shot show reads one; a program that must never wait on
// a file takes plain files only. Throws ShowContentError, or epd_picture::ReadingStopped where
// the rules' stop gave the reading up.
ShowContent LoadShowContent(const ShowRequest& request, const epd_picture::InputRules& inputs = {});

// The same steps for what a program of the kit's own holds in memory instead of a file (the
// Python modules): a picture's pixels, quantised as the request says a PNG of the same pixels
// would be; planes, laid out as request.layout says; or a text, with request.text's fonts and
// options. Each is turned as the request says; name stands for it in the summary and in
// messages. Throws ShowContentError.
ShowContent LoadShowPixels(const epd_picture::PixelRows& pixels, const std::string& name,
                           const ShowRequest& request);
ShowContent LoadShowPlanes(const epd_picture::PlanePair& planes, const std::string& name,
                           const ShowRequest& request);
ShowContent LoadShowText(std::string_view text, const std::string& name,
                         const ShowRequest& request);
