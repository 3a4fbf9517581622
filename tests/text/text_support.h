// Helpers for the text layer's tests: the Debian fonts they draw with, a sink that records
// where a layout puts each glyph, and a reference that blits FreeType's own bitmap of each
// recorded glyph through Gui_SetPixel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "epd_text.h"

namespace text_test {

// Font files from the packages the test set-up installs, found as a user would find them.
std::string DejaVuSans();       // fonts-dejavu-core
std::string DejaVuSansMono();   // fonts-dejavu-core
std::string Unifont();          // fonts-unifont
std::string TerminusOtb();      // fonts-terminus-otb: bitmap strikes from 12 to 32 pixels
std::string TerminusPcf16();    // xfonts-terminus: the same design, 16 pixels, as PCF
std::string LohitDevanagari();  // fonts-lohit-deva
std::string Loma();             // fonts-tlwg-loma-otf: Thai

// Every glyph a layout places.
class Recorder : public epd_text::GlyphSink {
  public:
    void Place(const epd_text::PlacedGlyph& glyph) override { glyphs.push_back(glyph); }
    // The text of each line, as UTF-8.
    std::vector<std::string> Lines() const;
    std::vector<epd_text::PlacedGlyph> glyphs;
};

// Draws glyphs as FreeType renders them, one Gui_SetPixel per ink pixel: the glyph of each
// placed glyph's face (an index into files) at size pixels, hinted for one-bit output, its
// bitmap's origin on the glyph's origin (x, y). A bitmap-only face must have a
// strike of exactly that size.
class FreeTypeReference {
  public:
    explicit FreeTypeReference(std::vector<std::string> files);
    ~FreeTypeReference();
    FreeTypeReference(const FreeTypeReference&) = delete;
    FreeTypeReference& operator=(const FreeTypeReference&) = delete;
    void Blit(const std::vector<epd_text::PlacedGlyph>& glyphs, int size, uint16_t color);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// UTF-8 of one code point.
std::string Utf8(char32_t code);

}  // namespace text_test
