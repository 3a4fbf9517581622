// The web page's requests as the kit reads them: form fields, the cookie, the Host header, and
// the options of a picture or a text.
#include "web_request.h"

#include <algorithm>
#include <cstdint>

#include "watch_rules.h"

namespace epd_web {
namespace {

// Checks the web page's form fields, cookie and Host header and turns them into typed options.
// Form::Parse splits and decodes the text, and Form::Add holds the limits on names, lengths,
// number and repeats. A finished Form goes to one of the later Parse functions, which first lets
// OnlyKnown refuse stray fields, then reads the rest through helpers that give a fallback for an
// absent field and throw RequestError for a wrong one. FontconfigName and HistoryId also filter
// the lists of fonts and pictures in web_panel.cpp, so what is offered and what is accepted follow
// the same rules.
constexpr int kMaxThreshold = 255;
// Counts the whole file name, so with ".png" taken off an id has at most 92 characters.
constexpr std::size_t kMaxHistoryId = 96;
constexpr int kQuarterTurn = 90;
constexpr int kFullTurn = 360;

// Gives -1 for anything that is not a hex digit, which Decode relies on to spot a bad escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Undoes form encoding: "+" is a space, and "%2F" is 2 * 16 + 15 = 47, a slash. The result may
// hold any byte, zero included, so callers check what they take from it.
std::string Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // An escape needs two characters after the "%", so "%4" at the end fails here without
            // reading past the text. A bad first digit makes low -1 too, and one test covers both.
            const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
            if (low < 0) {
                throw RequestError(kBadRequest, "a form field has a malformed % escape");
            }
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Digits, capitals and hyphens are refused as well. Since Form::Add tests this first, the names it
// repeats in its messages are short and plain.
bool IsName(std::string_view name) {
    return !name.empty() && name.size() <= Form::kMaxName &&
           std::all_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

// A whole number from low to high, in decimal digits only.
int Number(const Form& form, const std::string& name, int low, int high, int fallback) {
    const std::optional<std::string> value = form.Get(name);
    if (!value) {
        return fallback;
    }
    // Six digits at most keep stoi within an int, so it can't throw. Signs and spaces are not
    // digits: "+5" and "-1" are refused, while "007" is 7.
    const bool digits =
        !value->empty() && value->size() <= 6 &&
        std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
    const int number = digits ? std::stoi(*value) : -1;
    if (!digits || number < low || number > high) {
        throw RequestError(kBadRequest, name + " is a whole number from " + std::to_string(low) +
                                            " to " + std::to_string(high));
    }
    return number;
}

bool Flag(const Form& form, const std::string& name, bool fallback) {
    const std::optional<std::string> value = form.Get(name);
    // The fallback stands for an absent field only. One that is there but empty is neither "0" nor
    // "1" and is refused.
    if (!value) {
        return fallback;
    }
    if (*value != "0" && *value != "1") {
        throw RequestError(kBadRequest, name + " is 1 or 0");
    }
    return *value == "1";
}

// One of the words given, by the index of its meaning.
std::size_t Choice(const Form& form, const std::string& name,
                   const std::vector<std::string_view>& words, std::size_t fallback) {
    // The result and the fallback are both positions in words, so callers depend on the order in
    // which they list them. Reordering a list changes what a request means.
    const std::optional<std::string> value = form.Get(name);
    if (!value) {
        return fallback;
    }
    const auto at = std::find(words.begin(), words.end(), *value);
    if (at == words.end()) {
        std::string list;
        for (std::string_view word : words) {
            list += (list.empty() ? "" : ", ") + std::string(word);
        }
        throw RequestError(kBadRequest, name + " is one of " + list);
    }
    return static_cast<std::size_t>(at - words.begin());
}

// The range stops 360 and the remainder stops values such as 45, which leaves the four quarter
// turns.
int Rotation(const Form& form) {
    const int degrees = Number(form, "rotate", 0, kFullTurn - kQuarterTurn, 0);
    if (degrees % kQuarterTurn != 0) {
        throw RequestError(kBadRequest, "rotate is 0, 90, 180 or 270");
    }
    return degrees;
}

// Counts the known names that are present and compares that with all the fields. With text and foo
// given, one is found of two, so foo is unknown. This works because a Form has no repeated names;
// known must not repeat one either.
void OnlyKnown(const Form& form, const std::vector<std::string>& known) {
    std::size_t found = 0;
    for (const std::string& name : known) {
        found += form.Has(name) ? 1 : 0;
    }
    if (found != form.size()) {
        std::string list;
        for (const std::string& name : known) {
            list += (list.empty() ? "" : ", ") + name;
        }
        throw RequestError(kBadRequest, "unknown field: the fields are " + list);
    }
}

}  // namespace

// Each turn takes the piece up to the next "&", or to the end. Empty pieces, as in "a=1&&b=2" or
// an empty text, are skipped, and a name without "=" has an empty value. The split comes before
// the decoding, so an escaped "&" or "=" stays inside its value. A byte takes three characters at
// most when escaped, hence the bound of three times max_value.
Form Form::Parse(std::string_view text, std::size_t max_value) {
    Form form;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('&', start), text.size());
        const std::string_view pair = text.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            const std::string_view name = pair.substr(0, equals);
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
            // Bound the value before it is decoded, which only shortens it.
            if (value.size() > 3 * max_value) {
                throw RequestError(kBadRequest, "a form field is too long");
            }
            form.Add(Decode(name), Decode(value), max_value);
        }
        start = end + 1;
    }
    return form;
}

// Takes a name and value already decoded, and max_value limits the decoded bytes. On any refusal
// the form stays as it was.
void Form::Add(std::string_view name, std::string_view value, std::size_t max_value) {
    if (!IsName(name)) {
        throw RequestError(kBadRequest, "a form field's name is not a lower-case word");
    }
    if (value.size() > max_value) {
        throw RequestError(kBadRequest, std::string(name) + " is too long");
    }
    if (fields_.size() == kMaxFields) {
        throw RequestError(kBadRequest, "too many form fields");
    }
    // emplace keeps the first value and reports the repeat, so a second value can't quietly
    // replace the one before it.
    if (!fields_.emplace(std::string(name), std::string(value)).second) {
        throw RequestError(kBadRequest, std::string(name) + " is given twice");
    }
}

std::optional<std::string> Form::Get(const std::string& name) const {
    const auto at = fields_.find(name);
    if (at == fields_.end()) {
        return std::nullopt;
    }
    return at->second;
}

// Capitals are refused, so a token has one spelling and can be compared as plain text.
bool IsToken(std::string_view text) {
    return text.size() == kTokenHexDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Goes through the pairs between semicolons, trims blanks around each and compares the whole name,
// so "xid=..." is no match for "id". The result is empty when the name is absent, given twice, or
// its value is not a token.
std::optional<std::string> CookieToken(std::string_view header, std::string_view name) {
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(';', start);
        if (end == std::string_view::npos) {
            end = header.size();
        }
        std::string_view pair = header.substr(start, end - start);
        while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) {
            pair.remove_prefix(1);
        }
        while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) {
            pair.remove_suffix(1);
        }
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
            if (found) {
                return std::nullopt;  // twice: which one the browser meant is not known
            }
            found = std::string(pair.substr(equals + 1));
        }
        start = end + 1;
    }
    // Tested after the loop, so a malformed value still counts towards a repeat: one good and one
    // bad cookie of the same name give nothing.
    if (found && !IsToken(*found)) {
        return std::nullopt;
    }
    return found;
}

// Accepts one of three exact spellings, alone or with a port: "localhost:8080" passes.
// "localhost.example" begins the same way, but what follows the name is not a colon, so it fails.
// No name here begins another, so the first match can decide.
bool IsLoopbackHost(std::string_view host) {
    for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host.substr(0, name.size()) != name) {
            continue;
        }
        const std::string_view rest = host.substr(name.size());
        if (rest.empty()) {
            return true;
        }
        // rest has at least one character here, so rest[0] and substr(1) are valid. A colon with
        // nothing after it is refused.
        const std::string_view port = rest.substr(1);
        return rest[0] == ':' && !port.empty() && port.size() <= 5 &&
               std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return false;
}

PictureOptions ParsePictureOptions(const Form& form, bool panel_has_red) {
    OnlyKnown(form, {"fit", "rotate", "method", "threshold", "red"});
    PictureOptions options;
    options.fit = Choice(form, "fit", {"fit", "fill"}, 0) == 0 ? epd_picture::Fit::kFit
                                                               : epd_picture::Fit::kFill;
    options.rotation = Rotation(form);
    const bool dither = Choice(form, "method", {"threshold", "dither"}, 0) == 1;
    options.quantise.method =
        dither ? epd_picture::Method::kDither : epd_picture::Method::kThreshold;
    // An explicit threshold would have no meaning when dithering, so the request is refused rather
    // than the field ignored.
    if (dither && form.Has("threshold")) {
        throw RequestError(kBadRequest, "threshold goes with method=threshold, not dither");
    }
    options.quantise.threshold =
        Number(form, "threshold", 0, kMaxThreshold, options.quantise.threshold);
    // Left out, red follows the panel. The refusal below is therefore met only by a request that
    // says red=1 for a panel without it.
    options.quantise.allow_red = Flag(form, "red", panel_has_red);
    if (options.quantise.allow_red && !panel_has_red) {
        throw RequestError(kBadRequest, "this panel shows no red");
    }
    return options;
}

TextOptions ParseTextOptions(const Form& form, const std::vector<std::string>& fonts,
                             const epd::Panel& panel) {
    OnlyKnown(form, {"text", "font", "size", "shrink", "align", "colour", "margin", "rotate"});
    TextOptions options;
    const std::optional<std::string> text = form.Get("text");
    if (!text || text->empty()) {
        throw RequestError(kBadRequest, "there is no text");
    }
    if (text->size() > kMaxTextBytes) {
        throw RequestError(kBadRequest, "the text is longer than 64 KiB");
    }
    options.text = *text;
    if (const std::optional<std::string> font = form.Get("font")) {
        // The name is compared as the list gives it, before any escaping. An escaped name would
        // fail to match a family with a hyphen in it.
        if (std::find(fonts.begin(), fonts.end(), *font) == fonts.end()) {
            throw RequestError(kBadRequest, "no font of that name is installed");
        }
        const std::optional<std::string> name = FontconfigName(*font);
        if (!name) {
            throw RequestError(kBadRequest, "no font of that name is installed");
        }
        options.request.fonts = {*name};
    }
    options.request.size = Number(form, "size", 1, MaxTextSize(panel), options.request.size);
    options.request.shrink = Flag(form, "shrink", false);
    const std::size_t align = Choice(form, "align", {"left", "centre", "center", "right"}, 0);
    // Positions 1 and 2 are the two spellings of centre, so both fall to the last case.
    options.request.align = align == 0   ? TextAlign::kLeft
                            : align == 3 ? TextAlign::kRight
                                         : TextAlign::kCentre;
    options.request.red = Choice(form, "colour", {"black", "red"}, 0) == 1;
    if (options.request.red && !panel.red) {
        throw RequestError(kBadRequest, "this panel shows no red");
    }
    options.request.margin =
        Number(form, "margin", 0, MaxTextMargin(panel), options.request.margin);
    options.rotation = Rotation(form);
    return options;
}

// Gives the name ready for a fontconfig pattern, or nothing if it reads as a file: one with a
// slash or a font file's ending. FontFamilies uses it as a test alone, ParseTextOptions uses the
// escaped name.
std::optional<std::string> FontconfigName(const std::string& family) {
    if (family.empty() || family.find('/') != std::string::npos) {
        return std::nullopt;
    }
    for (const char* extension :
         {".ttf", ".otf", ".otb", ".ttc", ".otc", ".pcf", ".pcf.gz", ".bdf", ".pfb", ".woff"}) {
        const std::string_view end(extension);
        if (family.size() >= end.size() &&
            family.compare(family.size() - end.size(), end.size(), end) == 0) {
            return std::nullopt;
        }
    }
    std::string name;
    for (const char c : family) {
        // In a fontconfig pattern a hyphen starts the size, a colon the properties and a comma the
        // next family. A backslash makes them ordinary: "Semi-Mono" becomes "Semi\-Mono".
        if (c == '-' || c == ':' || c == ',' || c == '\\') {
            name.push_back('\\');
        }
        name.push_back(c);
    }
    return name;
}

// Takes a file name, not an id: "a1.png" gives "a1". No slash passes, so a name accepted here
// can't lead out of the history folder.
std::optional<std::string> HistoryId(std::string_view file_name) {
    constexpr std::string_view kPng = ".png";
    // The first test also makes sure that something stands before ".png" and that the substr after
    // it can't start below zero. A leading dot rules out hidden files.
    if (file_name.size() <= kPng.size() || file_name.size() > kMaxHistoryId ||
        file_name.substr(file_name.size() - kPng.size()) != kPng || file_name[0] == '.') {
        return std::nullopt;
    }
    const std::string_view id = file_name.substr(0, file_name.size() - kPng.size());
    const bool plain = std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '.' || c == '_' || c == ':' || c == '+' || c == '-';
    });
    if (!plain) {
        return std::nullopt;
    }
    return std::string(id);
}

QuietChange ParseQuietChange(const Form& form) {
    OnlyKnown(form, {"on", "spans"});
    QuietChange change;
    change.on = Flag(form, "on", true);
    const std::string spans = form.Get("spans").value_or("");
    // Spans between commas, each one whole: "" is none, and "22:00-07:00," is refused.
    for (std::size_t from = 0; !spans.empty();) {
        const std::size_t comma = spans.find(',', from);
        std::string why;
        // With no further comma, comma - from is still a huge number, which substr cuts to the end
        // of the text. After a trailing comma, from equals the length and the last span is empty.
        const std::optional<epd_watch::QuietSpan> span =
            epd_watch::ParseQuietSpan(std::string_view(spans).substr(from, comma - from), &why);
        if (!span) {
            throw RequestError(kBadRequest, why);
        }
        // Tested before adding, so exactly kMaxQuietSpans spans are accepted and the next one is
        // refused.
        if (change.spans.size() == epd_watch::kMaxQuietSpans) {
            throw RequestError(
                kBadRequest,
                "quiet hours have up to " + std::to_string(epd_watch::kMaxQuietSpans) + " spans");
        }
        change.spans.push_back(*span);
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return change;
}

PlaylistChange ParsePlaylistChange(const Form& form) {
    OnlyKnown(form, {"on", "every"});
    // There is no sensible default, so the field is required. The fallback of 0 given to Number
    // below is then not used.
    if (!form.Has("every")) {
        throw RequestError(kBadRequest, "every is the minutes from one picture to the next");
    }
    constexpr int kWeekMinutes = 7 * 24 * 60;
    PlaylistChange change;
    change.on = Flag(form, "on", true);
    // Widened before the multiplication, as a week's 10080 minutes in nanoseconds would not fit in
    // 32 bits.
    change.every_ns = static_cast<int64_t>(Number(form, "every", 1, kWeekMinutes, 0)) * 60 *
                      epd_watch::kNsPerSecond;
    return change;
}

PlaylistPlace ParsePlaylistPlace(const Form& form, bool move) {
    // "to" is known only for a move, so sending it with any other request is refused as an unknown
    // field.
    OnlyKnown(form, move ? std::vector<std::string>{"index", "file", "to"}
                         : std::vector<std::string>{"index", "file"});
    const int most = static_cast<int>(epd_watch::kMaxPlaylistItems);
    if (!form.Has("index") || (move && !form.Has("to"))) {
        throw RequestError(kBadRequest, move ? "index and to are the places of the move"
                                             : "index is the picture's place");
    }
    PlaylistPlace place;
    // Places count from 1 in the form and from 0 in the result, so index=1 gives 0. The upper
    // limit is the most a playlist may hold, not the length of the present one, which the caller
    // has to compare.
    place.index = static_cast<std::size_t>(Number(form, "index", 1, most, 1)) - 1;
    place.file = form.Get("file").value_or("");
    if (!epd_watch::IsItemFileName(place.file)) {
        throw RequestError(kBadRequest, "file is the name of a picture of the playlist");
    }
    if (move) {
        place.to = static_cast<std::size_t>(Number(form, "to", 1, most, 1)) - 1;
    }
    return place;
}

PlaylistAdd ParsePlaylistAdd(const Form& form) {
    OnlyKnown(form, {"preview", "history", "label"});
    PlaylistAdd add;
    add.preview = form.Get("preview");
    add.history = form.Get("history");
    // Equal means both or neither, and each is refused. After this just one of the two is set.
    if (add.preview.has_value() == add.history.has_value()) {
        throw RequestError(kBadRequest, "add one picture: preview=ID or history=ID");
    }
    // HistoryId expects a file name, so the ending is put back for the check. This tests the form
    // of the id; whether such a picture exists is not looked up here.
    if (add.history && !HistoryId(*add.history + ".png")) {
        throw RequestError(kBadRequest, "no such picture in the history");
    }
    add.label = epd_watch::ItemLabelOf(form.Get("label").value_or(""));
    return add;
}

}  // namespace epd_web
