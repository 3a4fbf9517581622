// The show programs' text on the text layer: the fonts opened, the text laid out and drawn
// upright with the drawing library on planes of its own, and read back as the panel's inks.
#include "show_text.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "epd_gui.h"
#include "epd_text.h"
#include "show.h"

namespace {

namespace pic = epd_picture;

constexpr uint8_t kWhiteFill = 0xFF;  // white in the black/white plane, no red in the other
constexpr unsigned kBitsPerByte = 8;
constexpr uint8_t kFirstPixel = 0x80;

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

// Planes of a picture of `size` drawn at rotation 0, where stored row y is the picture's row y
// and bit 7 of its first byte the leftmost pixel, lent to the drawing library while they live.
class TextPlanes {
  public:
    explicit TextPlanes(pic::Size size)
        : width_(static_cast<uint16_t>(size.width)),
          height_(static_cast<uint16_t>(size.height)),
          row_bytes_((width_ + kBitsPerByte - 1) / kBitsPerByte),
          bw_(row_bytes_ * height_, kWhiteFill),
          red_(bw_.size(), kWhiteFill) {
        Gui_SetPlanes(bw_.data(), red_.data(), bw_.size());
        Image_Init(bw_.data(), width_, height_, 0, COLOR_WHITE);
    }
    TextPlanes(const TextPlanes&) = delete;
    TextPlanes& operator=(const TextPlanes&) = delete;
    ~TextPlanes() {
        Gui_SetPlanes(nullptr, nullptr, 0);
        Image_Init(BWimage, 0, 0, 0, COLOR_WHITE);
    }

    // The picture as drawn: red where the red plane says, else the black/white plane decides.
    pic::InkPicture Inks() const {
        pic::InkPicture inks(width_, height_);
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const std::size_t index =
                    static_cast<std::size_t>(y) * row_bytes_ + static_cast<std::size_t>(x) / 8;
                const auto mask = static_cast<uint8_t>(kFirstPixel >> (x % kBitsPerByte));
                inks.at(x, y) = (red_[index] & mask) == 0  ? pic::Ink::kRed
                                : (bw_[index] & mask) == 0 ? pic::Ink::kBlack
                                                           : pic::Ink::kWhite;
            }
        }
        return inks;
    }

  private:
    uint16_t width_;
    uint16_t height_;
    std::size_t row_bytes_;
    std::vector<uint8_t> bw_;
    std::vector<uint8_t> red_;
};

}  // namespace

DrawnText DrawText(std::string_view text, const TextRequest& request, const std::string& name,
                   pic::Size size) {
    epd_text::Fonts fonts;
    for (const std::string& font : request.fonts) {
        try {
            fonts.Add(font);
        } catch (const epd_text::Error& error) {
            throw ShowContentError(kExitPicture, error.what());
        }
    }
    const TextPlanes planes(size);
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

    DrawnText drawn;
    drawn.inks = planes.Inks();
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
