// Test helpers for the drawing library: fresh canvases, snapshots of the planes, a panel's own
// planes lent to it, pictures of stored pixels as text, and small fixture fonts with
// recognisable glyphs.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "epd_gui.h"
#include "epd_panel.h"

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

// Two planes of a panel, with guards after them that nothing may write, lent to the drawing
// library (Gui_SetPlanes) while they live; it is given BWimage and RWimage back after.
class PanelPlanes {
  public:
    explicit PanelPlanes(const epd::Panel& panel, uint8_t fill = 0xFF);
    PanelPlanes(const PanelPlanes&) = delete;
    PanelPlanes& operator=(const PanelPlanes&) = delete;
    ~PanelPlanes();

    // Image_Init over the planes' whole panel at a rotation, and a mirror.
    void Init(uint16_t rotate, uint8_t mirror = MIRROR_NONE);
    void Fill(uint8_t value);
    // Both planes with their guards.
    std::vector<uint8_t> Snapshot() const;
    void Restore(const std::vector<uint8_t>& both);
    // Whether the bit of a stored row and column is set.
    bool Bit(const std::vector<uint8_t>& plane, int row, int column) const;
    const std::vector<uint8_t>& bw() const { return bw_; }
    const std::vector<uint8_t>& red() const { return red_; }
    // What is wrong if a spare bit of a row is not set or a guard was written; empty if
    // nothing is.
    std::string SpareBitsAndGuardsProblem() const;

  private:
    const epd::Panel& panel_;
    std::vector<uint8_t> bw_;
    std::vector<uint8_t> red_;
};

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
