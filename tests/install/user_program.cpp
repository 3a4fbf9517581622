// A program of a user's against the installed kit: every header of the kit in one file
// together with both board libraries' own headers, and globals under names that programs
// give their own. It must compile and link with each board library's driver.
#include <epdkit/1in54_epd.h>
#include <epdkit/1in54_epd_wiringpi.h>
#include <epdkit/command_line.h>
#include <epdkit/epd_clock.h>
#include <epdkit/epd_geometry.h>
#include <epdkit/epd_gui.h>
#include <epdkit/epd_picture.h>
#include <epdkit/fonts.h>
#include <epdkit/lgpio_port.h>
#include <epdkit/picture_rotate.h>

// After the kit's: a declaration of the kit's that clashes with one of theirs shows here.
#include <lgpio.h>
#include <wiringPi.h>
#include <wiringPiSPI.h>

// Names a program may well give its own globals; the driver's transfer buffer is one.
int tmp[2];
int buffer[16];
unsigned count = 0;

int main() {
    Image_Init(BWimage, kEpdWidth, kEpdHeight, 0, COLOR_WHITE);
    EPD_GPIO_Init();
    const bool opened = EPD_GPIO_Opened();
    EPD_GPIO_Release();
    return opened ? tmp[0] + buffer[0] + static_cast<int>(count) : 1;
}
