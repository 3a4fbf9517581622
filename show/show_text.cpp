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

// Where in the text a byte is, for a message: "line 6 of menu.txt (byte 25)", counting lines
// from 1 and bytes from 0, as an editor and a hex dump do. The place, never what is there: a
// message goes to a journal that others may read.
std::string Place(std::string_view text, std::size_t at, const std::string& name) {
    const auto breaks =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    return "line " + std::to_string(breaks + 1) + " of " + name + " (byte " + std::to_string(at) +
           ")";
}

// Why the layout does not fit, and what to do about it.
std::string NoFit(std::string_view text, const epd_text::Layout& done, const epd_text::Box& box,
                  int size, const std::string& name) {
    std::string message = "the text does not fit at " + std::to_string(size) + " px in the " +
                          std::to_string(box.width) + " x " + std::to_string(box.height) +
                          " pixels the margins leave: ";
    if (done.placed < text.size()) {
        message += Count(done.lines, "line fits", "lines fit") + "; the rest, from " +
                   Place(text, done.placed, name) + ", does not";
    } else {
        message += "a line is " + std::to_string(done.width) + " pixels wide";
    }
    return message + "; --shrink finds the largest size that fits";
}

}  // namespace

DrawnText DrawText(std::string_view text, const TextRequest& request, const std::string& name) {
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
        throw ShowContentError(kExitNoFit, NoFit(text, done, box, style.size, name));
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
