// Test helpers for the drawing library.
#include "canvas.h"

#include <algorithm>
#include <cstring>

namespace gui_test {

// Both planes are filled whole whatever the canvas size, so nothing from an earlier test remains
// outside a small canvas.
void NewCanvas(uint16_t width, uint16_t height, uint16_t rotate, uint8_t fill) {
    std::memset(BWimage, fill, kEpdFrameBytes);
    std::memset(RWimage, fill, kEpdFrameBytes);
    Image_Init(BWimage, width, height, rotate, COLOR_WHITE);
}

// Copies only the plane bytes; the settings in Image are not part of a snapshot, so Restore leaves
// them as they are.
Planes Snapshot() {
    Planes planes{};
    std::memcpy(planes.bw.data(), BWimage, kEpdFrameBytes);
    std::memcpy(planes.rw.data(), RWimage, kEpdFrameBytes);
    return planes;
}

void Restore(const Planes& planes) {
    std::memcpy(BWimage, planes.bw.data(), kEpdFrameBytes);
    std::memcpy(RWimage, planes.rw.data(), kEpdFrameBytes);
}

namespace {

char StoredPixel(int x, int y) {
    // Rows are row_bytes apart and bit 7 is the leftmost pixel: with 25 bytes a row, x 10 of row 2
    // is byte 51, mask 0x20. A cleared bit means ink in either plane.
    const std::size_t index = static_cast<std::size_t>(y) * Image.row_bytes + x / 8;
    const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    const bool black = (BWimage[index] & mask) == 0;
    const bool red = (RWimage[index] & mask) == 0;
    return black ? (red ? '*' : '#') : (red ? 'R' : '.');
}

}  // namespace

std::string Picture(int x0, int y0, int width, int height) {
    std::string text;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            text += StoredPixel(x, y);
        }
        // The last row ends in a newline too, as in Art, so the two strings compare equal.
        text += '\n';
    }
    return text;
}

std::string Art(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

int CountInked() {
    int count = 0;
    for (int y = 0; y < Image.plane_height; ++y) {
        for (int x = 0; x < Image.plane_width; ++x) {
            // A pixel inked in both planes counts once.
            count += StoredPixel(x, y) != '.' ? 1 : 0;
        }
    }
    return count;
}

namespace {

constexpr std::size_t kGuard = 64;  // bytes after each plane that nothing may write
// Has both set and cleared bits, so a stray 0x00 or 0xFF changes it.
constexpr uint8_t kGuardByte = 0x5A;

}  // namespace

// The vectors start as guard bytes throughout; Fill then overwrites the plane part and leaves the
// last kGuard bytes. The library is told the plane size without the guard. The panel is held by
// reference and must outlive this object.
PanelPlanes::PanelPlanes(const epd::Panel& panel, uint8_t fill)
    : panel_(panel),
      bw_(panel.PlaneBytes() + kGuard, kGuardByte),
      red_(panel.PlaneBytes() + kGuard, kGuardByte) {
    Fill(fill);
    Gui_SetPlanes(bw_.data(), red_.data(), panel.PlaneBytes());
}

// Runs before the vectors are freed, so the library does not keep pointers into them.
PanelPlanes::~PanelPlanes() {
    Gui_SetPlanes(nullptr, nullptr, 0);
}

void PanelPlanes::Init(uint16_t rotate, uint8_t mirror) {
    Image_Init(bw_.data(), panel_.width, panel_.height, rotate, COLOR_WHITE);
    Gui_SetMirror(mirror);
}

void PanelPlanes::Fill(uint8_t value) {
    std::memset(bw_.data(), value, panel_.PlaneBytes());
    std::memset(red_.data(), value, panel_.PlaneBytes());
}

std::vector<uint8_t> PanelPlanes::Snapshot() const {
    std::vector<uint8_t> both(bw_.begin(), bw_.end());
    both.insert(both.end(), red_.begin(), red_.end());
    return both;
}

// Takes a Snapshot of planes of the same size: the halves include the guards, so 5000-byte planes
// split at 5064.
void PanelPlanes::Restore(const std::vector<uint8_t>& both) {
    const auto half = static_cast<std::ptrdiff_t>(bw_.size());
    std::copy(both.begin(), both.begin() + half, bw_.begin());
    std::copy(both.begin() + half, both.end(), red_.begin());
}

bool PanelPlanes::Bit(const std::vector<uint8_t>& plane, int row, int column) const {
    return (plane[static_cast<std::size_t>(row) * panel_.row_bytes + column / 8] &
            (0x80U >> (column % 8))) != 0;
}

std::string PanelPlanes::SpareBitsAndGuardsProblem() const {
    for (const std::vector<uint8_t>* plane : {&bw_, &red_}) {
        const char* which = plane == &bw_ ? "black/white" : "red";
        for (int row = 0; row < panel_.height; ++row) {
            // A width of 122 in 16-byte rows leaves columns 122 to 127 to check; a width that
            // fills its bytes leaves none. The check presumes a fill that sets these bits, such as
            // 0xFF.
            for (int column = panel_.width; column < panel_.row_bytes * 8; ++column) {
                if (!Bit(*plane, row, column)) {
                    return std::string(which) + " spare bit " + std::to_string(column) +
                           " of row " + std::to_string(row) + " inked";
                }
            }
        }
        for (std::size_t i = panel_.PlaneBytes(); i < plane->size(); ++i) {
            if ((*plane)[i] != kGuardByte) {
                return std::string(which) + " plane written past its end";
            }
        }
    }
    return "";
}

// The table starts zeroed, and font_ points into it, so table_ must be initialised first.
TestFont::TestFont(uint16_t width, uint16_t height, std::initializer_list<Glyph> art)
    : table_(FontTableBytes(width, height)), font_{table_.data(), width, height} {
    const std::size_t row_bytes = FontRowBytes(width);
    const auto set = [&](std::size_t glyph, int r, int c) {
        table_[glyph * FontGlyphBytes(width, height) + r * row_bytes + c / 8] |=
            static_cast<uint8_t>(0x80 >> (c % 8));
    };
    // Glyph 0 is skipped and stays blank.
    for (std::size_t glyph = 1; glyph < kFontGlyphCount; ++glyph) {
        const unsigned code = static_cast<unsigned>(kFontFirstChar + glyph);
        for (int r = 0; r < height; ++r) {
            for (int c = 0; c < width; ++c) {
                // Below the bar, each diagonal shows one of the code's low seven bits: for 'A'
                // (65, bits 0 and 6), row 1 is inked at columns 5 and 6.
                if (r == 0 || ((code >> ((r + c) % 7)) & 1u) != 0) {
                    set(glyph, r, c);
                }
            }
        }
    }
    for (const Glyph& g : art) {
        const std::size_t glyph = static_cast<unsigned char>(g.ch) - kFontFirstChar;
        // Drops the default pattern, so cells the art leaves out stay blank. The art must fit the
        // cell, since set does not check its position.
        std::memset(&table_[glyph * FontGlyphBytes(width, height)], 0,
                    FontGlyphBytes(width, height));
        for (int r = 0; r < static_cast<int>(g.rows.size()); ++r) {
            for (int c = 0; g.rows[r][c] != '\0'; ++c) {
                if (g.rows[r][c] == '#') {
                    set(glyph, r, c);
                }
            }
        }
    }
}

}  // namespace gui_test
