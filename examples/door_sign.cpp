// door_sign: a meeting-room sign for the 1.54-inch panel in any language, drawn with the kit's
// FreeType text layer and shown in one panel cycle: the room on a red band, then who has it,
// centred and as large as fits.
//   usage: door_sign [ROOM [TEXT]]   (default: "Raum 3.14", "Zoë Ångström · 会議中")
// The fonts are DejaVu Sans, with Unifont for what it lacks where Unifont is installed.
#include <epdkit/epd_gui.h>
#include <epdkit/epd_show.h>
#include <epdkit/epd_text.h>

#include <cstdio>

namespace {

constexpr uint16_t kSize = kEpdWidth;  // the panel is square
constexpr uint16_t kRotation = 270;    // upright after EPD_HW_Init_GUI
constexpr uint8_t kWhite = 0xFF;       // Gui_Clear: both planes white
constexpr int kBand = 44;              // height of the red band, in pixels
constexpr int kMargin = 6;

// Returns false, having said why, when the text does not fit the panel at any size.
bool DrawSign(epd_text::Fonts& fonts, const char* room, const char* text) {
    Image_Init(BWimage, kSize, kSize, kRotation, COLOR_WHITE);
    Gui_Clear(kWhite);
    Gui_Draw_Rectangle(1, 1, kSize, kBand, COLOR_RED, FILL_SOLID, 1);

    epd_text::Style style;
    style.align = epd_text::Align::kCentre;
    style.color = COLOR_WHITE;
    const epd_text::Box band{kMargin, kMargin, kSize - 2 * kMargin, kBand - kMargin};
    style.size = fonts.LargestFit(room, band, style, 8, 32);

    const epd_text::Box below{kMargin, kBand + kMargin, kSize - 2 * kMargin,
                              kSize - kBand - 2 * kMargin};
    epd_text::Style body = style;
    body.color = COLOR_BLACK;
    body.size = fonts.LargestFit(text, below, body, 8, 48);
    if (style.size == 0 || body.size == 0) {
        std::fprintf(stderr, "door_sign: the text does not fit the panel\n");
        return false;
    }
    fonts.Draw(room, band, style);
    fonts.Draw(text, below, body);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* room = argc > 1 ? argv[1] : "Raum 3.14";
    const char* text = argc > 2 ? argv[2] : "Zoë Ångström · 会議中";
    epd_text::Fonts fonts;
    try {
        fonts.Add("DejaVu Sans");
    } catch (const epd_text::Error& error) {
        std::fprintf(stderr, "door_sign: %s\n", error.what());
        return 1;
    }
    try {
        fonts.Add("Unifont");
    } catch (const epd_text::Error&) {
        // Without it, what DejaVu Sans lacks is drawn as boxes.
    }
    if (!DrawSign(fonts, room, text)) {
        return 1;
    }

    // One panel cycle, through whichever board library the program was linked to: the board set
    // up, the card shown, the panel asleep and the board released, whatever happens; what went
    // wrong is said on standard error and in the status.
    epd::ShowSettings settings;
    settings.program = "door_sign";
    return epd::ShowCanvas(BWimage, RWimage, settings);
}
