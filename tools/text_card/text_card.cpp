// epd_text_card: draws a sample card with the text layer (several scripts, sizes, alignments,
// colours, a fallback face and a bitmap font) and writes it as the panel would show it, for
// the README's picture: epd_text_card docs/text/card.png
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "epd_gui.h"
#include "epd_picture.h"
#include "epd_text.h"

namespace {

constexpr uint16_t kRotation = 270;  // upright after EPD_HW_Init_GUI
constexpr int kScale = 2;            // pixels of the picture per panel pixel

epd_text::Style StyleOf(int size, uint16_t color, epd_text::Align align) {
    epd_text::Style style;
    style.size = size;
    style.color = color;
    style.align = align;
    return style;
}

void DrawCard() {
    using epd_text::Align;
    Image_Init(BWimage, kEpdWidth, kEpdHeight, kRotation, COLOR_WHITE);
    Gui_Clear(0xFF);

    epd_text::Fonts sans;
    sans.Add("DejaVu Sans");
    sans.Add("Unifont");  // what DejaVu Sans lacks: CJK
    epd_text::Fonts bold;
    bold.Add("DejaVu Sans:bold");
    epd_text::Fonts terminus;
    terminus.Add("Terminus");

    // A red band with white letters.
    Gui_Draw_Rectangle(1, 1, 200, 30, COLOR_RED, FILL_SOLID, 1);
    bold.Draw("Wetter · Погода", {0, 3, 200, 26}, StyleOf(18, COLOR_WHITE, Align::kCentre));

    // The largest size at which the temperature fills its box.
    const epd_text::Box big{10, 34, 180, 62};
    epd_text::Style temperature = StyleOf(16, COLOR_BLACK, Align::kCentre);
    temperature.size = bold.LargestFit("21 °C", big, temperature, 8, 120);
    bold.Draw("21 °C", big, temperature);

    sans.Draw("Καλημέρα! Ясно, ветер 3 м/с, λίγα σύννεφα", {8, 98, 184, 40},
              StyleOf(14, COLOR_BLACK, Align::kCentre));
    sans.Draw("温度 ☀ Δt = −2 K", {8, 140, 184, 20}, StyleOf(16, COLOR_RED, Align::kCentre));

    // A bitmap font's own strike, white on a black line, right-aligned.
    epd_text::Style strip = StyleOf(16, COLOR_WHITE, Align::kRight);
    strip.background = COLOR_BLACK;
    Gui_ClearWindows(0, 166, 200, 200, COLOR_BLACK);
    terminus.Draw("Terminus 16: €4,50 ÄÖÜ", {4, 174, 192, 20}, strip);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    try {
        DrawCard();
        epd_picture::PlanePair planes;
        std::copy(BWimage, BWimage + kEpdFrameBytes, planes.bw.begin());
        std::copy(RWimage, RWimage + kEpdFrameBytes, planes.red.begin());
        const std::vector<std::uint8_t> png = epd_picture::EncodePng(epd_picture::Render(
            epd_picture::FromPlanes(planes, epd_picture::Layout::kGui270), kScale));
        std::ofstream out(argv[1], std::ios::binary);
        out.write(reinterpret_cast<const char*>(png.data()),
                  static_cast<std::streamsize>(png.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "epd_text_card: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "epd_text_card: %s\n", e.what());
        return 1;
    }
    return 0;
}
