// Test helpers for the drawing library: fresh canvases, snapshots of the planes, pictures of
// stored pixels as text, and small fixture fonts with recognisable glyphs.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "epd_gui.h"

namespace gui_test {

// Fills both planes with fill and sets up a width x height canvas (rotation 0 by default).
void NewCanvas(uint16_t width = 200, uint16_t height = 200, uint16_t rotate = 0,
               uint8_t fill = 0xFF);

struct Planes {
    std::array<uint8_t, kEpdFrameBytes> bw;
    std::array<uint8_t, kEpdFrameBytes> rw;
    bool operator==(const Planes& other) const { return bw == other.bw && rw == other.rw; }
};
Planes Snapshot();
void Restore(const Planes& planes);

// Whether drawing with the library and with a reference, each from the planes `start`, leaves
// the same planes.
template <typename Library, typename Reference>
bool DrawnAlike(const Planes& start, Library library, Reference reference) {
    Restore(start);
    library();
    const Planes drawn = Snapshot();
    Restore(start);
    reference();
    return drawn == Snapshot();
}

// The stored pixels of a region, one text line per row, with Image.row_bytes per row:
// '.' white, '#' black, 'R' red, '*' black and red at once.
std::string Picture(int x0, int y0, int width, int height);
// Joins the lines of an expected picture the way Picture writes them.
std::string Art(std::initializer_list<const char*> lines);
// The number of stored pixels of the whole plane area that are not white.
int CountInked();

// A fixture font of any cell size. Unless given as art ('#' ink), the glyph of a code is a
// full bar on its top row over a pattern of the code's bits, so that every glyph differs;
// the space is blank.
class TestFont {
  public:
    struct Glyph {
        char ch;
        std::vector<const char*> rows;
    };
    TestFont(uint16_t width, uint16_t height, std::initializer_list<Glyph> art = {});
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;
    const BitmapFont* get() const { return &font_; }

  private:
    std::vector<uint8_t> table_;
    BitmapFont font_;
};

}  // namespace gui_test
