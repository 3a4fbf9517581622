// showcase: the drawing library's showcase on any panel of the kit, laid out for its size: the
// panel's edge, dots of each size, a crossed box, a red square, a ring and a disc, then a line
// in each built-in font, wrapped at the edge; red where the panel has red, black where it has
// none. Shown in one panel cycle.
//   usage: showcase [--panel NAME]   (default $EPD_PANEL, else 1.54-bwr)
#include <epdkit/epd_gui.h>
#include <epdkit/epd_panel.h>
#include <epdkit/epd_show.h>
#include <epdkit/fonts.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint8_t kWhite = 0xFF;  // Gui_Clear: both planes white
constexpr int kMargin = 6;        // between the panel's edge and what is drawn
constexpr int kGap = 6;           // between two shapes, and after a block of lines

// The planes of the largest panel, lent to the drawing library.
uint8_t Bw_Plane[epd::kMaxPlaneBytes];
uint8_t Red_Plane[epd::kMaxPlaneBytes];

// Lines of text from the left margin down, from row y of a canvas of width x height.
struct Lines {
    int y, width, height;

    // Draws the text broken at spaces into lines that fit the width, and leaves out a line
    // that would pass the bottom margin; then a gap.
    void Draw(const std::string& text, const BitmapFont& font, uint16_t color) {
        const int fits = std::max(1, (width - 2 * kMargin) / font.glyph_width);  // characters
        std::string line, word;
        auto flush = [&] {
            if (!line.empty() && y + font.glyph_height <= height - kMargin) {
                Gui_Draw_Str(kMargin, static_cast<uint16_t>(y), line.c_str(), &font, BG_TRANSPARENT,
                             color);
                y += font.glyph_height + 2;
            }
            line.clear();
        };
        for (std::size_t at = 0; at <= text.size(); ++at) {
            if (at < text.size() && text[at] != ' ') {
                word += text[at];
                continue;
            }
            if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > fits) {
                flush();
            }
            line += (line.empty() ? "" : " ") + word;
            word.clear();
        }
        flush();
        y += kGap - 2;
    }
};

// One of the four shapes in a square of `side` from (x, y).
void DrawShape(int shape, int x, int y, int side, uint16_t red) {
    const auto x2 = static_cast<uint16_t>(x + side), y2 = static_cast<uint16_t>(y + side);
    const auto cx = static_cast<uint16_t>(x + side / 2), cy = static_cast<uint16_t>(y + side / 2);
    const auto r = static_cast<uint16_t>(side / 2 - 2);
    switch (shape) {
        case 0:  // a crossed box
            Gui_Draw_Rectangle(x, y, x2, y2, COLOR_BLACK, FILL_OUTLINE, 1);
            Gui_Draw_Line(x, y, x2, y2, COLOR_BLACK, 1, LINE_SOLID);
            Gui_Draw_Line(x, y2, x2, y, COLOR_BLACK, 1, LINE_SOLID);
            break;
        case 1:
            Gui_Draw_Rectangle(x, y, x2, y2, red, FILL_SOLID, 1);
            break;
        case 2:
            Gui_Draw_Circle(cx, cy, r, COLOR_BLACK, FILL_OUTLINE, 1);
            break;
        default:
            Gui_Draw_Circle(cx, cy, r, COLOR_BLACK, FILL_SOLID, 1);
            break;
    }
}

void DrawShowcase(const epd::Panel& panel) {
    Gui_SetPlanes(Bw_Plane, Red_Plane, panel.PlaneBytes());
    Image_Init(Bw_Plane, panel.width, panel.height, epd::CanvasRotation(panel), COLOR_WHITE);
    Gui_Clear(kWhite);
    const int width = panel.UprightWidth(), height = panel.UprightHeight();
    const uint16_t red = panel.red ? COLOR_RED : COLOR_BLACK;
    Gui_Draw_Rectangle(1, 1, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                       COLOR_BLACK, FILL_OUTLINE, 1);

    // Dots of sizes 1 to 4 down the left, then the shapes, as many a row as fit.
    for (int size = 1; size <= 4; ++size) {
        Gui_Draw_Point(kMargin + 3, static_cast<uint16_t>(kMargin + 6 + 11 * (size - 1)),
                       COLOR_BLACK, static_cast<uint16_t>(size), DOT_CENTERED);
    }
    const int side = width >= 300 ? 80 : 40;
    const int left = kMargin + 10;
    const int per_row = std::clamp((width - left - kMargin + kGap) / (side + kGap), 1, 4);
    for (int shape = 0; shape < 4; ++shape) {
        DrawShape(shape, left + shape % per_row * (side + kGap),
                  kMargin + 2 + shape / per_row * (side + kGap), side, red);
    }
    const int rows = (4 + per_row - 1) / per_row;

    Lines lines{kMargin + 2 + rows * (side + kGap) + 2, width, height};
    lines.Draw("abcdefg", Font12, COLOR_BLACK);
    lines.Draw("ABCabc 012345", Font16, COLOR_BLACK);
    lines.Draw("E-Paper", Font20, red);
    lines.Draw(std::string(panel.diagonal) + "\"", Font24, red);
    lines.Draw(std::string(panel.title), Font8, COLOR_BLACK);
    lines.Draw(std::to_string(width) + " x " + std::to_string(height) + " pixels", Font8,
               COLOR_BLACK);
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = std::getenv("EPD_PANEL");
    if (argc == 3 && std::strcmp(argv[1], "--panel") == 0) {
        name = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: showcase [--panel NAME]\n");
        return 2;
    }
    const epd::Panel* panel = name && *name ? epd::FindPanel(name) : &epd::DefaultPanel();
    if (panel == nullptr) {
        std::fprintf(stderr, "showcase: the panel is one of %.*s, not '%s'\n",
                     static_cast<int>(epd::PanelNames().size()), epd::PanelNames().data(), name);
        return 2;
    }
    DrawShowcase(*panel);

    // One panel cycle, through whichever board library the program was linked to.
    epd::ShowSettings settings;
    settings.panel = panel;
    settings.program = "showcase";
    return epd::ShowCanvas(Bw_Plane, Red_Plane, settings);
}
