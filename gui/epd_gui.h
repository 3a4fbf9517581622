// The drawing library: a canvas over two one-bit frame planes, pixels in three colours,
// points, lines, rectangles, circles and bitmap text. Procedural, global state, no heap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "epd_geometry.h"
#include "fonts.h"

// ---- Frame planes ---------------------------------------------------------------------------

// The default panel's planes, which the canvas draws in unless given others: kEpdHeight rows
// of kEpdRowBytes bytes (epd_geometry.h), row 0 first, bit 7 of a byte its leftmost pixel.
// BWimage: 1 white, 0 black. RWimage: 1 no red, 0 red. Zero at program start.
extern uint8_t BWimage[kEpdFrameBytes];
extern uint8_t RWimage[kEpdFrameBytes];

// Draws in planes of the caller's own from the next call on: bw (1 white, 0 black) and red
// (1 no red, 0 red), `bytes` each, laid out as BWimage and RWimage are; for a panel of any
// size, they are its PlaneBytes() (epd_panel.h). Image_Init then takes any geometry whose
// rows fit in `bytes`, and the circle's centre limit is the longer side of the plane that
// Image_Init was given, in place of the default panel's 200. A null plane or 0 bytes returns
// to BWimage and RWimage. A canvas whose geometry does not fit the planes chosen is left
// empty, as Image_Init leaves one. The planes must outlive their use; nothing is copied.
void Gui_SetPlanes(uint8_t* bw, uint8_t* red, std::size_t bytes);

// ---- Colour, mirror, style and fill codes -----------------------------------------------------

// Colour codes are compared in all 16 bits: 0x0000 black, 0x00FF red, anything else white.
constexpr uint16_t COLOR_BLACK = 0x0000;
constexpr uint16_t COLOR_RED = 0x00FF;
constexpr uint16_t COLOR_WHITE = 0xFFFF;
// As a text background, the code of red means "transparent": only ink is drawn.
constexpr uint16_t BG_TRANSPARENT = 0x00FF;

constexpr uint8_t MIRROR_NONE = 0;
constexpr uint8_t MIRROR_X = 1;   // stored column flipped
constexpr uint8_t MIRROR_Y = 2;   // stored row flipped
constexpr uint8_t MIRROR_XY = 3;  // both flipped

// Point styles: DOT_CENTERED is a square of side 2 * size - 1 centred on (x - 1, y - 1);
// any other value a square of side size from (x - 1, y - 1).
constexpr int32_t DOT_CENTERED = 1;
// Line styles: any other value walks the line and draws nothing.
constexpr int32_t LINE_SOLID = 0;
constexpr int32_t LINE_DOTTED = 1;  // every third point of the walk, the start point never
// Fill codes: a rectangle draws any other value as an outline, a circle draws nothing.
constexpr int32_t FILL_OUTLINE = 0;
constexpr int32_t FILL_SOLID = 1;

// ---- Canvas descriptor ------------------------------------------------------------------------

// The geometry of the stored planes and how logical (rotated, mirrored) coordinates map onto
// them. One instance, Image, all zero at program start: then nothing can be drawn or cleared.
struct GuiImage {
    uint8_t* buffer;        // the plane selected for Gui_DrawBitMap
    uint16_t view_width;    // logical width after rotation
    uint16_t view_height;   // logical height after rotation
    uint16_t plane_width;   // stored plane width in pixels
    uint16_t plane_height;  // stored plane height in pixels
    uint16_t init_color;    // recorded only
    uint16_t rotation;      // 0, 90, 180 or 270 degrees
    uint16_t mirror_mode;   // MIRROR_NONE ... MIRROR_XY
    uint16_t row_bytes;     // bytes per stored row: plane_width / 8, rounded up
    uint16_t row_count;     // stored rows: plane_height
};
extern GuiImage Image;

// Sets every field of Image for a plane of width x height pixels, rotation rotate (stored as
// given; any value but 0, 90, 180, 270 leaves a canvas on which no pixel can be drawn) and no
// mirror. The view is width x height for rotate 0 or 180, else height x width.
// A geometry whose row_bytes * row_count exceeds the planes' bytes (kEpdFrameBytes, or what
// Gui_SetPlanes was given) does not fit them: it leaves an empty canvas (all sizes 0), on
// which nothing is drawn, cleared or copied. A width that is not a multiple of 8 leaves spare
// bits at the end of each stored row: no drawing call writes them, and on planes of the
// caller's own (Gui_SetPlanes) Gui_Clear and Gui_DrawBitMap set them (no ink).
void Image_Init(uint8_t* image, uint16_t width, uint16_t height, uint16_t rotate, uint16_t color);
// Selects the plane that Gui_DrawBitMap writes; nothing else changes.
void Gui_SelectImage(uint8_t* image);
// Accepts 0, 90, 180 or 270 and ignores anything else. The view sizes are not recomputed.
void Gui_SetRotate(uint16_t rotate);
// Accepts MIRROR_NONE to MIRROR_XY and ignores anything else.
void Gui_SetMirror(uint8_t mirror);

// ---- Pixels and whole planes --------------------------------------------------------------

// Sets one logical pixel in the colour's plane(s): black clears its bit in the black/white
// plane (BWimage), red in the red one (RWimage), white sets it in both; the other pixels of the
// byte keep their bits. Clipping: a point with x >= view_width or y >= view_height, or one
// that rotation and mirror take outside the stored plane (coordinates wrap at 16 bits), is
// dropped silently.
// Every drawing call below puts its pixels down by these same rules, as runs and boxes where
// it can; the descriptor may be changed at any time, and the next call follows it.
void Gui_SetPixel(uint16_t x, uint16_t y, uint16_t color);
// Stores the low byte of color in every byte of both planes (raw: 0xFF is all white); on planes
// of the caller's own, a row's spare bits stay set.
void Gui_Clear(uint16_t color);
// Gui_SetPixel for every logical pixel with xs <= x < xe and ys <= y < ye.
void Gui_ClearWindows(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color);
// Copies row_bytes * row_count bytes from image into the selected plane, raw (on planes of the
// caller's own, the rows' spare bits then set). Does nothing if either pointer is null.
void Gui_DrawBitMap(const uint8_t* image);

// ---- Shapes -----------------------------------------------------------------------------------
// Every point of a shape is a square dot of the given size (see the point styles), anchored
// one pixel up and left of its coordinates; a size of 0 draws nothing. Dots whose own
// coordinates lie beyond the view (x > view_width or y > view_height) are skipped; the rest
// is clipped pixel by pixel. Coordinates wrap at 16 bits. Any size and radius is served, and
// a call costs what its part on the canvas costs: no call walks points or pixels that cannot
// reach the canvas.

// One dot.
void Gui_Draw_Point(uint16_t x, uint16_t y, uint16_t color, uint32_t size, int32_t style);
// A line from (xs, ys) to (xe, ye), both ends included; a dot of side 2 * width - 1 at every
// point of the walk (LINE_SOLID) or at every third (LINE_DOTTED).
void Gui_Draw_Line(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color,
                   uint32_t width, int32_t style);
// A rectangle with corners (xs, ys) and (xe, ye), drawn only if no corner lies beyond the
// view. FILL_SOLID fills the rows ys to ye - 1; any other value draws the four sides.
void Gui_Draw_Rectangle(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t color,
                        int32_t filled, uint32_t width);
// A midpoint circle. A centre coordinate above 200 (on planes of the caller's own, above the
// longer side of the plane) prints "ERR:circle center point out of screen area!\r" and a
// newline and draws nothing.
void Gui_Draw_Circle(uint16_t xc, uint16_t yc, uint16_t radius, uint16_t color, int32_t filled,
                     uint32_t width);

// ---- Text -------------------------------------------------------------------------------------
// Fixed-pitch text in the cells of a BitmapFont, each pixel where Gui_SetPixel would put it.
// bg BG_TRANSPARENT (0x00FF exactly) draws only ink; any other bg paints the whole cell.
// A null font or text draws nothing. A character costs at most its cell's part on the canvas.

// One cell with its top-left pixel at (x, y); nothing if x > view_width or y > view_height.
// A code without a glyph (outside 0x20 to 0x7E) is drawn as a blank cell.
void Gui_Draw_Char(uint16_t x, uint16_t y, uint8_t ch, const BitmapFont* font, uint16_t bg,
                   uint16_t fg);
// A zero-terminated string from (x, y). Before each character: if the cell would end right of
// the view, back to x and one line down; then, if it would end below the view, back to the
// starting row and one cell right.
void Gui_Draw_Str(uint16_t x, uint16_t y, const char* text, const BitmapFont* font, uint16_t bg,
                  uint16_t fg);
// The decimal text of number ("-" first if negative) as Gui_Draw_Str draws it; nothing if
// x > view_width or y > view_height.
void Gui_Draw_Num(uint16_t x, uint16_t y, int32_t number, const BitmapFont* font, uint16_t bg,
                  uint16_t fg);

// A clock time for Gui_draw_time. The date fields are the caller's; only the time is drawn.
struct ClockTime {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
};
static_assert(offsetof(ClockTime, hour) == 4, "the time fields follow 32 bits of date");

// "hh:mm:ss" on row y, the colons in cells that overlap their neighbours. A field above 99
// shows its last two digits. Nothing if time or font is null.
void Gui_draw_time(uint16_t x, uint16_t y, const ClockTime* time, const BitmapFont* font,
                   uint16_t bg, uint16_t fg);
