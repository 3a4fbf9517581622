// status_card: a greenhouse status screen for the 1.54-inch panel, drawn with the kit's
// drawing library and shown in one panel cycle: a title, the time, the temperature and a
// humidity bar. Readings come from the command line here; a real card reads a sensor.
//   usage: status_card [HH:MM:SS [TEMPERATURE [HUMIDITY]]]   (default: now, 21 C, 64 %)
#include <epdkit/epd_gui.h>
#include <epdkit/epd_show.h>
#include <epdkit/fonts.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr uint16_t kSize = kEpdWidth;  // the panel is square
constexpr uint16_t kRotation = 270;    // upright after EPD_HW_Init_GUI
constexpr uint8_t kWhite = 0xFF;       // Gui_Clear: both planes white

ClockTime TimeNow() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    ClockTime time{};
    time.hour = static_cast<uint8_t>(local->tm_hour);
    time.minute = static_cast<uint8_t>(local->tm_min);
    time.second = static_cast<uint8_t>(local->tm_sec);
    return time;
}

bool ParseTime(const char* text, ClockTime* time) {
    unsigned hour = 0, minute = 0, second = 0;
    if (std::sscanf(text, "%2u:%2u:%2u", &hour, &minute, &second) != 3 || hour > 23 ||
        minute > 59 || second > 59) {
        return false;
    }
    time->hour = static_cast<uint8_t>(hour);
    time->minute = static_cast<uint8_t>(minute);
    time->second = static_cast<uint8_t>(second);
    return true;
}

void DrawCard(const ClockTime& time, int temperature, int humidity) {
    Image_Init(BWimage, kSize, kSize, kRotation, COLOR_WHITE);
    Gui_Clear(kWhite);

    // Title: white letters on a red band.
    Gui_Draw_Rectangle(1, 1, kSize, 36, COLOR_RED, FILL_SOLID, 1);
    Gui_Draw_Str(30, 8, "GREENHOUSE", &Font20, BG_TRANSPARENT, COLOR_WHITE);

    Gui_draw_time(32, 48, &time, &Font24, BG_TRANSPARENT, COLOR_BLACK);
    Gui_Draw_Line(10, 82, 190, 82, COLOR_BLACK, 1, LINE_DOTTED);

    // Temperature, with a small ring for the degree sign; red when it is too warm.
    const uint16_t color = temperature >= 30 ? COLOR_RED : COLOR_BLACK;
    Gui_Draw_Str(10, 100, "Temp", &Font16, BG_TRANSPARENT, COLOR_BLACK);
    Gui_Draw_Num(90, 96, temperature, &Font24, BG_TRANSPARENT, color);
    Gui_Draw_Circle(132, 101, 3, color, FILL_OUTLINE, 1);
    Gui_Draw_Str(137, 96, "C", &Font24, BG_TRANSPARENT, color);

    // Humidity as a bar of 0 to 100 %.
    Gui_Draw_Str(10, 135, "Humidity", &Font16, BG_TRANSPARENT, COLOR_BLACK);
    Gui_Draw_Num(140, 135, humidity, &Font16, BG_TRANSPARENT, COLOR_BLACK);
    Gui_Draw_Str(140 + 2 * Font16.glyph_width, 135, "%", &Font16, BG_TRANSPARENT, COLOR_BLACK);
    Gui_Draw_Rectangle(10, 160, 190, 180, COLOR_BLACK, FILL_OUTLINE, 1);
    const int filled = humidity < 0 ? 0 : humidity > 100 ? 100 : humidity;
    if (filled > 0) {
        Gui_Draw_Rectangle(12, 162, static_cast<uint16_t>(12 + filled * 176 / 100), 179,
                           COLOR_BLACK, FILL_SOLID, 1);
    }
    Gui_Draw_Str(10, 186, "updated by status_card", &Font8, BG_TRANSPARENT, COLOR_BLACK);
}

}  // namespace

int main(int argc, char** argv) {
    ClockTime time = TimeNow();
    if (argc > 1 && !ParseTime(argv[1], &time)) {
        std::fprintf(stderr, "status_card: '%s' is no time; give HH:MM:SS\n", argv[1]);
        return 2;
    }
    const int temperature = argc > 2 ? std::atoi(argv[2]) : 21;
    const int humidity = argc > 3 ? std::atoi(argv[3]) : 64;
    DrawCard(time, temperature, humidity);

    // One panel cycle, through whichever board library the program was linked to: the board set
    // up, the card shown, the panel asleep and the board released, whatever happens; what went
    // wrong is said on standard error and in the status.
    epd::ShowSettings settings;
    settings.program = "status_card";
    return epd::ShowCanvas(BWimage, RWimage, settings);
}
