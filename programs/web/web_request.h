// What the web page's requests carry, read by the kit itself: form fields (a query string or a
// urlencoded body), the session cookie, the Host header, and the options of a picture or a text
// checked into the picture library's and the text layer's own settings. Nothing here touches a
// file or the network; every refusal is a RequestError with the HTTP status and a message for
// the page.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "epd_picture.h"
#include "schedule.h"
#include "show_text.h"

namespace epd_web {

// A request the server refuses: status is the HTTP status (400, 403, 413, ...), and the
// message says why, in words for the page.
class RequestError : public std::runtime_error {
  public:
    RequestError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

constexpr int kBadRequest = 400;

// A form's fields by name. Names are short lower-case words; each comes once; values are
// bounded (a text field by the text layer's own bound).
class Form {
  public:
    static constexpr std::size_t kMaxFields = 32;
    static constexpr std::size_t kMaxName = 32;

    // Parses application/x-www-form-urlencoded text (a query string or a body): name=value
    // pairs separated by '&', '+' a space, %XX a byte. Throws RequestError for a malformed
    // escape, a name that is not [a-z_]+, a field given twice, more than kMaxFields, or a
    // value longer than max_value bytes.
    static Form Parse(std::string_view text, std::size_t max_value);

    // Adds one field whose name and value are decoded already (by the HTTP library); the
    // same rules as Parse.
    void Add(std::string_view name, std::string_view value, std::size_t max_value);

    std::optional<std::string> Get(const std::string& name) const;
    bool Has(const std::string& name) const { return fields_.count(name) != 0; }
    std::size_t size() const { return fields_.size(); }

  private:
    std::map<std::string, std::string> fields_;
};

// The value of the cookie of this name in a Cookie header, if it is there once and is a
// token (IsToken); nothing for any other cookie header.
std::optional<std::string> CookieToken(std::string_view header, std::string_view name);

// A session's or a form's token: kTokenHexDigits lower-case hexadecimal digits.
constexpr std::size_t kTokenHexDigits = 64;
bool IsToken(std::string_view text);

// Whether a Host header names this machine's loopback interface: 127.0.0.1, localhost or
// [::1], with or without a port. A page served on loopback answers no other name, so that a
// web site whose name was pointed at 127.0.0.1 (DNS rebinding) cannot read it.
bool IsLoopbackHost(std::string_view host);

// How an uploaded picture becomes the panel's: fit or fill, the turn, the quantiser.
struct PictureOptions {
    epd_picture::Fit fit = epd_picture::Fit::kFit;
    epd_picture::QuantiseOptions quantise;
    int rotation = 0;
};

// fit=fit|fill, rotate=0|90|180|270, method=threshold|dither, threshold=0..255 (threshold
// only), red=1|0 (0: black and white only, as on a panel without red). Unknown fields are
// refused, so that a misspelt option is never silently ignored.
PictureOptions ParsePictureOptions(const Form& form, bool panel_has_red);

// A text and how to lay it out: the text layer's request, with the one font chosen from
// those offered, and the turn.
struct TextOptions {
    std::string text;
    TextRequest request;
    int rotation = 0;
};

// text (UTF-8, up to the text layer's bound), font (one of fonts, exactly), size=1 up to the
// panel's longer side (200 on the default panel), shrink=1|0, align=left|centre|center|right,
// colour=black|red (red only on a panel with red), margin=0 up to the panel's widest (99),
// rotate.
TextOptions ParseTextOptions(const Form& form, const std::vector<std::string>& fonts,
                             const epd::Panel& panel);

// A font family as a fontconfig name that means that family and nothing else: the characters
// that the name syntax reads ('-', ':', ',', '\\') escaped. Nothing for a family that the text
// layer would take for a file (a '/' in it, or a font file's extension at its end).
std::optional<std::string> FontconfigName(const std::string& family);

// The part of a history file's name that the page names it by: the name less ".png", if the
// name is made only of [0-9A-Za-z._:+-] and is of a sane length; else nothing, and the file is
// not offered.
std::optional<std::string> HistoryId(std::string_view file_name);

// The schedule's changes that the page asks for, each from its form; unknown fields are
// refused, as are values out of the schedule's bounds (its file's, schedule.h).

// on=1|0 (default 1), spans=HH:MM-HH:MM,HH:MM-HH:MM (none: empty), up to kMaxQuietSpans.
struct QuietChange {
    bool on = true;
    std::vector<epd_watch::QuietSpan> spans;
};
QuietChange ParseQuietChange(const Form& form);

// on=1|0 (default 1), every=minutes, 1 to a week.
struct PlaylistChange {
    bool on = true;
    int64_t every_ns = 0;
};
PlaylistChange ParsePlaylistChange(const Form& form);

// A picture of the playlist by its place, index=N (1 for the first), and its file, file=NAME,
// which must be the one there (a page that shows an older playlist changes nothing); for a
// move, to=M, the place it goes to.
struct PlaylistPlace {
    std::size_t index = 0;  // from 0
    std::string file;
    std::size_t to = 0;  // from 0
};
PlaylistPlace ParsePlaylistPlace(const Form& form, bool move);

// What to add to the playlist: preview=ID (a preview of the session) or history=ID (a picture
// shown before), and label=TEXT, made one line of up to the schedule's bound.
struct PlaylistAdd {
    std::optional<std::string> preview;
    std::optional<std::string> history;
    std::string label;
};
PlaylistAdd ParsePlaylistAdd(const Form& form);

}  // namespace epd_web
