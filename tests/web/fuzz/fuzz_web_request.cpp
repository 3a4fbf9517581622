// Fuzzes what the web page's server reads by itself: any bytes as a form (a query string or a
// body) with its picture and text options and the schedule's changes, as a Cookie header, a Host
// header, a history file's name and a font family. Every refusal must be a RequestError with a 4xx
// status; what is accepted must hold what was promised of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "web_request.h"

namespace {

// Aborts on a broken promise, which a fuzzer reports as a crash. LLVMFuzzerTestOneInput hands the
// same bytes to CheckForm and then to the cookie, host, history and font readers, so one input
// exercises them all. In CheckForm, bytes that do not parse as a form end there; a parsed form
// goes on to several readers, each call in a try block of its own, so that a refusal by one does
// not keep the next from running. Only RequestError is caught, so an exception of another type
// ends the run too.
void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void CheckForm(std::string_view text) {
    constexpr std::size_t kMaxValue = 64;
    epd_web::Form form;
    try {
        form = epd_web::Form::Parse(text, kMaxValue);
    } catch (const epd_web::RequestError& error) {
        Require(error.status() == 400);
        return;
    }
    // From here the form has been accepted, and the readers below all work on this one object.
    Require(form.size() <= epd_web::Form::kMaxFields);
    for (const char* name : {"text", "fit", "rotate", "font", "size"}) {
        // A field that the input lacks gives no value and is passed over; only values present are
        // held to the limit.
        if (const auto value = form.Get(name)) {
            Require(value->size() <= kMaxValue);
        }
    }
    // The schedule's changes: within the schedule's own bounds, or refused with a 400.
    try {
        const epd_web::QuietChange quiet = epd_web::ParseQuietChange(form);
        Require(quiet.spans.size() <= epd_watch::kMaxQuietSpans);
        for (const epd_watch::QuietSpan& span : quiet.spans) {
            // Spans with from greater than to are let through, so one across midnight, such as
            // 1320 to 360, holds. Only equal ends are ruled out.
            Require(span.from >= 0 && span.from < epd_watch::kMinutesPerDay && span.to >= 0 &&
                    span.to < epd_watch::kMinutesPerDay && span.from != span.to);
        }
    } catch (const epd_web::RequestError& error) {
        Require(error.status() == 400);
    }
    try {
        const epd_web::PlaylistChange playlist = epd_web::ParsePlaylistChange(form);
        Require(playlist.every_ns >= epd_watch::kShortestEveryNs &&
                playlist.every_ns <= epd_watch::kLongestEveryNs);
    } catch (const epd_web::RequestError& error) {
        Require(error.status() == 400);
    }
    // The bounds on place.to are checked in both rounds, so it must hold an index in range even
    // when no move is asked for.
    for (const bool move : {false, true}) {
        try {
            const epd_web::PlaylistPlace place = epd_web::ParsePlaylistPlace(form, move);
            Require(epd_watch::IsItemFileName(place.file));
            Require(place.index < epd_watch::kMaxPlaylistItems &&
                    place.to < epd_watch::kMaxPlaylistItems);
        } catch (const epd_web::RequestError& error) {
            Require(error.status() == 400);
        }
    }
    try {
        const epd_web::PlaylistAdd add = epd_web::ParsePlaylistAdd(form);
        // Unequal flags mean exactly one source: an add with both a preview and a history entry,
        // or with neither, aborts.
        Require(epd_watch::IsItemLabel(add.label) &&
                add.preview.has_value() != add.history.has_value());
    } catch (const epd_web::RequestError& error) {
        Require(error.status() == 400);
    }
    const std::vector<std::string> fonts = {"DejaVu Sans", "A-B:c"};
    // One panel of each kind, so that the checks on red below run with red both true and false.
    for (const epd::Panel* panel : {epd::FindPanel("1.54-bwr"), epd::FindPanel("4.2-bw")}) {
        const bool red = panel->red;
        try {
            const epd_web::PictureOptions options = epd_web::ParsePictureOptions(form, red);
            // Together these leave 0, 90, 180 and 270: 450 is a multiple of 90 but too large, and
            // -90 is negative.
            Require(options.rotation % 90 == 0 && options.rotation >= 0 && options.rotation < 360);
            Require(options.quantise.threshold >= 0 && options.quantise.threshold <= 255);
            Require(red || !options.quantise.allow_red);
        } catch (const epd_web::RequestError& error) {
            Require(error.status() == 400);
        }
        try {
            const epd_web::TextOptions options = epd_web::ParseTextOptions(form, fonts, *panel);
            Require(!options.text.empty() && options.text.size() <= kMaxTextBytes);
            Require(options.request.size >= 1 && options.request.size <= MaxTextSize(*panel));
            Require(options.request.margin >= 0 && options.request.margin <= MaxTextMargin(*panel));
            Require(options.request.fonts.size() == 1);
            Require(red || !options.request.red);
        } catch (const epd_web::RequestError& error) {
            Require(error.status() == 400);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckForm(text);
    if (const auto token = epd_web::CookieToken(text, "epdkit_session")) {
        Require(epd_web::IsToken(*token));
    }
    if (epd_web::IsLoopbackHost(text)) {
        // Searching backwards from position 0 can match only at the start, which makes each call a
        // test for a prefix.
        Require(text.rfind("127.0.0.1", 0) == 0 || text.rfind("localhost", 0) == 0 ||
                text.rfind("[::1]", 0) == 0);
    }
    if (const auto id = epd_web::HistoryId(text)) {
        Require(id->find('/') == std::string::npos && id->find("..") != 0 && !id->empty());
        // The id is the name less its ending, so adding ".png" must give back the input byte for
        // byte.
        Require(std::string(*id) + ".png" == text);
    }
    if (const auto name = epd_web::FontconfigName(std::string(text))) {
        Require(name->find('/') == std::string::npos);
        // Every character that the name syntax reads stands escaped.
        for (std::size_t i = 0; i < name->size(); ++i) {
            const char c = (*name)[i];
            // A backslash takes the next character with it: in A\-B the walk skips the hyphen and
            // goes on at B. One at the very end would escape nothing, so it aborts.
            if (c == '\\') {
                Require(i + 1 < name->size());
                ++i;
            } else {
                Require(c != '-' && c != ':' && c != ',');
            }
        }
    }
    return 0;
}
