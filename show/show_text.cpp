// The show programs' text on the text layer: the fonts opened, the text laid out and drawn on
// the drawing library's canvas, upright, and read back as the panel's inks.
#include "show_text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "epd_geometry.h"
#include "epd_gui.h"
#include "epd_text.h"
#include "show.h"

namespace {

namespace pic = epd_picture;

// The canvas upright as the panel shows it: planes drawn at this rotation are laid out as
// epd_picture::Layout::kGui270 says.
constexpr uint16_t kUprightRotation = 270;
constexpr uint16_t kWhiteFill = 0xFF;  // Gui_Clear's byte for white in both planes

constexpr std::size_t kExcerptCodePoints = 24;

epd_text::Align AlignOf(TextAlign align) {
    switch (align) {
        case TextAlign::kCentre:
            return epd_text::Align::kCentre;
        case TextAlign::kRight:
            return epd_text::Align::kRight;
        case TextAlign::kLeft:
            break;
    }
    return epd_text::Align::kLeft;
}

std::string Count(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The start of text[from, end) for a message on one line: well-formed UTF-8 (U+FFFD where the
// text is not), control codes and line breaks as spaces, cut short with an ellipsis.
std::string Excerpt(std::string_view text, std::size_t from) {
    std::string out;
    std::size_t pos = from;
    for (std::size_t n = 0; pos < text.size() && n < kExcerptCodePoints; ++n) {
        const std::size_t start = pos;
        const char32_t code = epd_text::DecodeUtf8(text, pos);
        if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029) {
            out += ' ';
        } else if (code == epd_text::kReplacement) {
            out += "\uFFFD";
        } else {
            out += text.substr(start, pos - start);
        }
    }
    return pos < text.size() ? out + "\u2026" : out;
}

// Why the layout does not fit, and what to do about it.
std::string NoFit(std::string_view text, const epd_text::Layout& done, const epd_text::Box& box,
                  int size) {
    std::string message = "the text does not fit at " + std::to_string(size) + " px in the " +
                          std::to_string(box.width) + " x " + std::to_string(box.height) +
                          " pixels the margins leave: ";
    if (done.placed < text.size()) {
        message += Count(done.lines, "line fits", "lines fit") + ", and from \"" +
                   Excerpt(text, done.placed) + "\" on it does not";
    } else {
        message += "a line is " + std::to_string(done.width) + " pixels wide";
    }
    return message + "; --shrink finds the largest size that fits";
}

}  // namespace

DrawnText DrawText(std::string_view text, const TextRequest& request) {
    epd_text::Fonts fonts;
    for (const std::string& font : request.fonts) {
        try {
            fonts.Add(font);
        } catch (const epd_text::Error& error) {
            throw ShowContentError(kExitPicture, error.what());
        }
    }
    Image_Init(BWimage, kEpdWidth, kEpdHeight, kUprightRotation, COLOR_WHITE);
    Gui_Clear(kWhiteFill);
    epd_text::Style style;
    style.size = request.size;
    style.align = AlignOf(request.align);
    style.color = request.red ? COLOR_RED : COLOR_BLACK;
    const epd_text::Box box = epd_text::Box::Canvas(request.margin);
    if (request.shrink) {
        style.size = fonts.LargestFit(text, box, style, 1, request.size);
        if (style.size == 0) {
            throw ShowContentError(kExitNoFit, "the text does not fit at any size from 1 to " +
                                                   std::to_string(request.size) + " px in the " +
                                                   std::to_string(box.width) + " x " +
                                                   std::to_string(box.height) +
                                                   " pixels the margins leave");
        }
    }
    const epd_text::Layout done = fonts.Draw(text, box, style);
    if (!done.fitted) {
        throw ShowContentError(kExitNoFit, NoFit(text, done, box, style.size));
    }

    pic::PlanePair planes;
    std::copy(BWimage, BWimage + planes.bw.size(), planes.bw.begin());
    std::copy(RWimage, RWimage + planes.red.size(), planes.red.begin());
    DrawnText drawn;
    drawn.inks = pic::FromPlanes(planes, pic::Layout::kGui270);
    drawn.summary =
        Count(done.lines, "line", "lines") + " at " + std::to_string(style.size) + " px";
    if (style.size != request.size) {
        drawn.summary += ", shrunk from " + std::to_string(request.size);
    }
    if (done.missing > 0) {
        drawn.summary +=
            ", " + Count(done.missing, "character", "characters") + " in no font, drawn as boxes";
    }
    if (done.damaged > 0) {
        drawn.summary += ", " + Count(done.damaged, "glyph", "glyphs") +
                         " that a font could not draw (" + done.error + "), drawn as boxes";
    }
    return drawn;
}
