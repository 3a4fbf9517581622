// libFuzzer target over the text layer with real fonts (DejaVu Sans, then Lohit Devanagari
// and Unifont as fallback), shaped and in both directions:
// the UTF-8 decoder on any bytes, then the box layout and drawing of the same bytes in any
// placement of the canvas, size, alignment, colour and box, with a cache small enough to be
// emptied often. Input: eight bytes of settings, then the text.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "epd_gui.h"
#include "epd_text.h"

namespace {

epd_text::Fonts* TheFonts = nullptr;

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

// A decoded code point is a Unicode scalar value, from one to four bytes; unless it stands
// for an ill-formed part, it is exactly what those bytes encode.
void CheckDecoder(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t from = pos;
        const char32_t code = epd_text::DecodeUtf8(text, pos);
        const std::size_t length = pos - from;
        Check(length >= 1 && length <= 4 && pos <= text.size());
        Check(code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF));
        if (code == epd_text::kReplacement && text.substr(from, length) != "\xEF\xBF\xBD") {
            continue;
        }
        const std::size_t expected = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        Check(length == expected);
    }
}

// Glyphs come line by line, each from a code point of the text, every line's from text after
// the line before's (on a line, display order may be any: runs and embeddings turn round).
class OrderCheck : public epd_text::GlyphSink {
  public:
    explicit OrderCheck(std::size_t size) : size_(size) {}
    void Place(const epd_text::PlacedGlyph& g) override {
        Check(g.offset < size_);
        Check(g.line >= line_);
        if (g.line != line_) {
            before_ = most_;
            has_before_ = count_ > 0;
        }
        Check(!has_before_ || g.offset > before_);
        most_ = count_ == 0 || g.line != line_ ? g.offset : std::max(most_, g.offset);
        line_ = g.line;
        ++count_;
    }

  private:
    std::size_t size_;
    std::size_t count_ = 0;
    int line_ = 0;
    std::size_t most_ = 0;    // the last code point of this line so far
    std::size_t before_ = 0;  // of the lines before
    bool has_before_ = false;
};

// Known leaks of the system's libraries, which hide their pointers from LeakSanitizer:
// fontconfig's set-up, loaded once.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}

constexpr std::array<uint16_t, 4> kColors{COLOR_BLACK, COLOR_RED, COLOR_WHITE, 0x1234};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static epd_text::Fonts fonts(epd_text::CacheLimits{200, 48 * 1024, 30, 600});
    fonts.Add("DejaVu Sans");
    fonts.Add("Lohit Devanagari");
    fonts.Add("Unifont");
    TheFonts = &fonts;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    constexpr std::size_t kSettings = 8;
    if (size < kSettings) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + kSettings), size - kSettings);
    CheckDecoder(text);

    Image_Init(BWimage, 200, 200, static_cast<uint16_t>(data[0] % 4 * 90), 0xFF);
    Gui_SetMirror(static_cast<uint8_t>(data[1] % 4));
    Gui_Clear(0xFF);
    epd_text::Style style;
    style.size = 1 + data[2] % 72;
    style.align = static_cast<epd_text::Align>(data[3] % 3);
    style.color = kColors[data[3] / 3 % 4];
    style.background = data[3] / 12 % 2 == 0 ? BG_TRANSPARENT : kColors[data[1] / 4 % 4];
    style.line_spacing = 0.5 + data[1] / 16 * 0.25;
    const epd_text::Box box{static_cast<int8_t>(data[4]) * 2, static_cast<int8_t>(data[5]) * 2,
                            data[6] - 8, data[7] - 8};

    OrderCheck order(text.size());
    const epd_text::Layout laid = TheFonts->Lay(text, box, style, &order);
    Check(laid.placed <= text.size() && (!laid.fitted || laid.placed == text.size()));
    const epd_text::Layout drawn = TheFonts->Draw(text, box, style);
    Check(drawn.placed == laid.placed && drawn.lines == laid.lines && drawn.width == laid.width &&
          drawn.fitted == laid.fitted && drawn.missing == laid.missing);
    TheFonts->DrawAt(box.x, box.y + box.height, text, style);
    if (data[0] >= 0xF0) {
        const int fit = TheFonts->LargestFit(text, box, style, 1, 80);
        if (fit > 0) {
            style.size = fit;
            Check(TheFonts->Lay(text, box, style).fitted);
        }
    }
    return 0;
}
