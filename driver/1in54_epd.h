// Panel driver for the 1.54-inch 200 x 200 black/white/red panel: board set-up, byte
// transport, busy wait, controller sequences and whole-frame upload. Single-threaded; every
// operation blocks until its last step is done. Its state is the globals declared here and
// the board library's handles; nothing else is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "epd_geometry.h"

// The two ways the driver reaches the panel. The same bytes reach the controller either way.
enum class EpdPanelPath : uint8_t {
    // A plane goes out in as few SPI transfers as the device takes (spidev's 4096-byte
    // buffer), with D/C set once for the run of data and, where the board drives chip select
    // by hand (wiringPi), chip select held low across it; a busy wait sleeps kEpdBusyPollMs
    // between two reads of BUSY. Every program's path unless it says otherwise.
    kStreaming,
    // Every byte its own SPI transfer, and busy waits that read BUSY again at once: the path
    // of the demos, which link it in (app/demo_panel_path.cpp).
    kByteByByte,
};

// The path the driver takes. Linked in with its default, kStreaming, unless the program
// defines it itself, as the demos do; a program may also set it before any panel operation.
extern EpdPanelPath Epaper_Panel_Path;

// How long a busy wait on the streaming path sleeps between two reads of BUSY: it notices the
// end of a refresh within this long, and costs the processor almost nothing meanwhile.
constexpr uint32_t kEpdBusyPollMs = 5;

// The longest a busy wait lasts before it reports a timeout. A full three-colour refresh
// takes about 15 s at room temperature and longer in the cold.
constexpr uint32_t kEpdBusyTimeoutMs = 45000;

// The limit that busy waits use: kEpdBusyTimeoutMs unless a program sets another, such as a
// longer one for a panel in the cold, whose refresh is slow. The demos keep the default.
extern uint32_t Epaper_Busy_Timeout_Ms;

// Set when a busy wait timed out; cleared when BUSY is next seen low. While it is set, a
// wait that finds BUSY high gives up at once, so that a board with no panel (BUSY held high
// by its pull-up) costs one timeout per run rather than one per wait.
extern bool Epaper_Busy_Timed_Out;

// The board library's error code when the last busy wait ended because BUSY could not be read
// (lgpio's negative code; -1 from wiringPi), else 0. Such a wait ends at once, as a timeout:
// a line that cannot be read will not tell when the panel is ready.
extern int Epaper_Busy_Read_Error;

// Whether the last busy wait found BUSY high at all. A refresh always raises BUSY for seconds,
// so a refresh whose wait never saw it high was not run by any controller: a wiringPi board
// with no panel reads its pull-down as ready. The demos do not look; the show programs do.
extern bool Epaper_Busy_Was_High;

// On the streaming path, a wait after a step for which the controller raises BUSY (a reset, a
// software reset, a refresh) that finds BUSY low at once has not seen the controller at work:
// its BUSY wire may be loose (a wiringPi board reads its pull-down as ready). Nor has one that
// cannot read BUSY. Rather than send the next bytes to a controller that may be busy, the wait
// sleeps the controller's longest time for the step (twice the panel's measured time, within
// the busy limit). This is how long the last busy wait slept so, in milliseconds; 0 when BUSY
// told it. The demos' path reads BUSY and nothing else.
extern uint32_t Epaper_Busy_Blind_Ms;

// Opens and configures the panel's lines and SPI (one variant per board library) and
// prints its progress lines. Call once, before any other operation. First it makes sure
// that standard input, output and error are open (epd::OpenStandardDescriptors).
void EPD_GPIO_Init();
// After EPD_GPIO_Init: whether the board library opened the panel's lines and SPI.
bool EPD_GPIO_Opened();
// Releases what EPD_GPIO_Init opened: over lgpio SPI and then the GPIO chip (Gpio_unexport);
// wiringPi holds the board until the process ends.
void EPD_GPIO_Release();

// Busy-loops for count units of 12000 counter passes each; reads no clock, never sleeps.
void delay_xms(uint32_t count);

// The loop counters of delay_xms, in volatile storage so that every test and decrement is
// a real memory access that no optimiser can fold away.
extern volatile uint32_t Delay_Outer;
extern volatile uint32_t Delay_Inner;

// Returns when BUSY reads 0, or after Epaper_Busy_Timeout_Ms on the monotonic clock
// (epd_clock.h) with the line "ERR:e-Paper busy timeout, check the panel and its wiring!\r"
// on standard output. On the streaming path it sleeps between reads; on the byte-by-byte path
// it reads again at once.
void Epaper_READBUSY();

// The doors to the wire for single bytes: one byte per SPI transfer, D/C low for a command,
// high for data. Whole planes take the streaming path's door of the board (epd_board.h),
// unless the driver goes byte by byte.
void Epaper_Write_Command(uint8_t command);
void Epaper_Write_Data(uint8_t data);

// Hardware reset, software reset and configuration for full-screen planes, gate 0 first.
void EPD_HW_Init();
// The same with the gate scan reversed, for a canvas drawn at rotation 270
// (docs/orientation.md).
void EPD_HW_Init_GUI();
// Full refresh from both RAMs; returns when the refresh is over.
void EPD_Update();
// Deep sleep (RAM kept); only the hardware reset of the next init wakes the controller.
void EPD_DeepSleep();
// Deep sleep for a controller that may still be busy, as after a busy wait timed out: a
// controller ignores commands while BUSY is high, so a hardware reset first stops whatever
// it is doing (a refresh that outlasted the limit, say), then, once the reset's short busy
// period is over, deep sleep. Returns whether BUSY fell after the reset, that is whether a
// controller was ready to take the deep sleep; false when BUSY stays high (no panel on a
// pulled-up line, or a line held high), in which case deep sleep was sent all the same.
bool EPD_Reset_DeepSleep();
// All white: white into the black/white RAM, no red into the red RAM, then a refresh.
void EPD_WhiteScreen_White();

// Uploads a frame and refreshes: the black/white plane unchanged to the black/white RAM,
// the red plane inverted to the red RAM. Each plane is kEpdFrameBytes bytes, 200 rows of
// 25 bytes, bit 7 first; black/white 1 = white, red 0 = red. Neither plane is changed.
// Call after an init, and follow with EPD_DeepSleep.
void EPD_Display(const uint8_t* bw_plane, const uint8_t* red_plane);
// The same bytes on the wire, walking each plane as one run of bytes.
void EPD_WhiteScreen_ALL(const uint8_t* bw_plane, const uint8_t* red_plane);

namespace epd {

// Opens /dev/null in the place of any of descriptors 0, 1 and 2 that is closed. A program
// started with one closed would otherwise find the next file it opens (the GPIO chip, the SPI
// device) in its place, and write its lines into the device. Returns false when a closed
// one cannot be opened.
bool OpenStandardDescriptors();

}  // namespace epd
