// Maintainer tool: draws a sheet of each bitmap font as a PNG, every glyph enlarged on a
// pixel grid with its cell's zones shaded, and sample text at twice the true size.
//
//   fontsheet <output folder>      writes font8.png ... font24.png
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fonts.h"

namespace {

// Renders each bitmap font to an RGB image in memory and saves it through libpng. main walks the
// table of fonts and calls DrawSheet, which works out the layout, creates a Canvas of that size
// and has DrawText, DrawLegend and DrawCell paint on it. All of these paint through Canvas::Fill,
// where later fills cover earlier ones, so the drawing order matters. GlyphInk reads the font bits
// and relies on its callers to ask HasGlyph first. WritePng comes last and hands the pixel array
// to libpng row by row.
struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kPaper = {255, 255, 255};
constexpr Rgb kInk = {0, 0, 0};
constexpr Rgb kPixelGrid = {225, 225, 225};
constexpr Rgb kCellEdge = {110, 110, 110};
constexpr Rgb kBaseline = {210, 60, 60};
constexpr Rgb kCapZone = {255, 244, 204};   // rows of capitals above the x-height
constexpr Rgb kXZone = {220, 236, 255};     // rows of the x-height
constexpr Rgb kDescZone = {253, 222, 222};  // rows of the descenders
constexpr Rgb kLabel = {90, 90, 90};

// One font and the rows its zones occupy, as the kit lays them out.
struct SheetFont {
    const char* name;
    const char* stem;
    const BitmapFont* font;
    // This and the next three are rows counted from 0 at the top of the cell. The baseline and
    // descender rows belong to their zones, while the capital zone ends just above x_top.
    int cap_top;
    int x_top;
    int baseline;
    int descender;
    int scale;  // screen pixels per font pixel in the glyph grid
};

// Name, file stem, record, first capital row, first x-height row, baseline, last descender
// row, enlargement.
const SheetFont kSheets[] = {
    {"Font8", "font8", &Font8, 0, 2, 5, 7, 10},     {"Font12", "font12", &Font12, 1, 3, 8, 10, 8},
    {"Font16", "font16", &Font16, 2, 4, 10, 13, 6}, {"Font20", "font20", &Font20, 2, 5, 13, 17, 5},
    {"Font24", "font24", &Font24, 3, 6, 16, 21, 4},
};

constexpr int kColumns = 16;
constexpr int kGlyphRows = 6;  // 0x20 to 0x7F, sixteen codes a row
constexpr int kMargin = 24;
// Must leave room for the frames of two neighbours, as DrawCell paints each frame one pixel
// outside its cell.
constexpr int kCellGap = 10;
constexpr int kSampleScale = 2;
constexpr int kLabelScale = 2;

const char* const kSamples[] = {
    "The quick brown fox jumps", "over the lazy dog.", "THE QUICK BROWN FOX JUMPS",
    "OVER THE LAZY DOG!",        "0123456789 +-*/=<>", "!\"#$%&'()*,.:;?@",
    "[\\]^_`{|}~ Hxg_ il1 O0",
};

class Canvas {
  public:
    Canvas(int width, int height)
        : width_(width),
          height_(height),
          pixels_(static_cast<std::size_t>(width) * height, kPaper) {}

    // Clips pixel by pixel, so callers may pass rectangles that lie partly or wholly outside the
    // image. Text too long for the sheet is cut off at the edge instead of writing beyond the
    // array.
    void Fill(int x, int y, int w, int h, Rgb colour) {
        for (int row = y; row < y + h; ++row) {
            for (int col = x; col < x + w; ++col) {
                if (col >= 0 && col < width_ && row >= 0 && row < height_) {
                    pixels_[static_cast<std::size_t>(row) * width_ + col] = colour;
                }
            }
        }
    }

    bool WritePng(const std::string& path) const;

  private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

// False if the file cannot be opened, libpng reports an error, or closing fails.
bool Canvas::WritePng(const std::string& path) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // libpng reports errors by jumping back to this setjmp, which then returns nonzero, so one
    // branch cleans up for every later call. The null test must come first: without a png
    // structure there is no jump buffer to set.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width_), static_cast<png_uint_32>(height_), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < height_; ++row) {
        // Rgb is three bytes in red, green, blue order, which is the layout of an 8-bit RGB row,
        // so the pixels are passed without conversion.
        png_write_row(png, reinterpret_cast<png_const_bytep>(
                               &pixels_[static_cast<std::size_t>(row) * width_]));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may only reach the disk here, so a full disk can first show up as a failed
    // close.
    return std::fclose(file) == 0;
}

// Needs a character that HasGlyph accepts, and a column and row inside the cell; nothing is
// checked here. The glyph's block is found by its distance from the first character, then the row,
// then the byte. Column 13 is in byte 1 under the mask 0x80 >> 5 = 0x04.
bool GlyphInk(const BitmapFont& font, char c, int col, int row) {
    const std::size_t index = static_cast<unsigned char>(c) - kFontFirstChar;
    const uint8_t* glyph =
        font.glyphs + index * FontGlyphBytes(font.glyph_width, font.glyph_height);
    const uint8_t byte = glyph[row * FontRowBytes(font.glyph_width) + col / 8];
    return (byte & (0x80u >> (col % 8))) != 0;
}

bool HasGlyph(char c) {
    // Where char is signed, bytes from 0x80 up would compare as negative numbers; the casts keep
    // them above the ASCII range.
    return static_cast<unsigned char>(c) >= kFontFirstChar &&
           static_cast<unsigned char>(c) <= kFontLastChar;
}

// Draws `text` at the font's true size times `scale`, the top left corner at (x, y).
void DrawText(Canvas& canvas, const BitmapFont& font, int x, int y, int scale,
              const std::string& text, Rgb colour) {
    for (char c : text) {
        if (HasGlyph(c)) {
            for (int row = 0; row < font.glyph_height; ++row) {
                for (int col = 0; col < font.glyph_width; ++col) {
                    if (GlyphInk(font, c, col, row)) {
                        canvas.Fill(x + col * scale, y + row * scale, scale, scale, colour);
                    }
                }
            }
        }
        // Advances even for a character without a glyph, which leaves a blank cell and keeps the
        // columns aligned.
        x += font.glyph_width * scale;
    }
}

// For Font12, with 1, 3, 8 and 10 in the table, rows 1 and 2 are capitals, 3 to 8 x-height and 9
// to 10 descenders. Row 0 and rows from 11 on stay white.
Rgb ZoneOf(const SheetFont& sheet, int row) {
    if (row >= sheet.cap_top && row < sheet.x_top) {
        return kCapZone;
    }
    if (row >= sheet.x_top && row <= sheet.baseline) {
        return kXZone;
    }
    if (row > sheet.baseline && row <= sheet.descender) {
        return kDescZone;
    }
    return kPaper;
}

// One enlarged glyph cell: zone shading, the pixel grid, the ink, the baseline and the edge.
void DrawCell(Canvas& canvas, const SheetFont& sheet, char c, int x, int y) {
    const BitmapFont& font = *sheet.font;
    const int s = sheet.scale;
    const int w = font.glyph_width * s;
    const int h = font.glyph_height * s;
    for (int row = 0; row < font.glyph_height; ++row) {
        for (int col = 0; col < font.glyph_width; ++col) {
            // A code without a glyph still gets its shaded, empty cell. HasGlyph must be asked
            // first, or GlyphInk would index outside the table.
            const bool ink = HasGlyph(c) && GlyphInk(font, c, col, row);
            canvas.Fill(x + col * s, y + row * s, s, s, kPixelGrid);
            // Leaves the top and left pixel of the square in the grid colour, which makes the grid
            // lines. At scale 8 the filled part is 7 by 7.
            canvas.Fill(x + col * s + 1, y + row * s + 1, s - 1, s - 1,
                        ink ? kInk : ZoneOf(sheet, row));
        }
    }
    // Drawn after the pixels so that it replaces the grid line below the baseline row. For Font12
    // that is (8 + 1) * 8 = 72 pixels down.
    canvas.Fill(x, y + (sheet.baseline + 1) * s, w, 1, kBaseline);
    // The frame surrounds the cell without covering its pixels; the extra 2 in the lengths closes
    // the corners.
    canvas.Fill(x - 1, y - 1, w + 2, 1, kCellEdge);
    canvas.Fill(x - 1, y + h, w + 2, 1, kCellEdge);
    canvas.Fill(x - 1, y - 1, 1, h + 2, kCellEdge);
    canvas.Fill(x + w, y - 1, 1, h + 2, kCellEdge);
}

// The key to the zone shading, on one line.
void DrawLegend(Canvas& canvas, const BitmapFont& label, int x, int y) {
    const struct {
        Rgb colour;
        const char* text;
    } keys[] = {{kCapZone, "capitals"},
                {kXZone, "x-height"},
                {kDescZone, "descenders"},
                {kBaseline, "under the baseline row"}};
    const int swatch = label.glyph_height * kLabelScale;
    for (const auto& key : keys) {
        canvas.Fill(x, y, swatch, swatch, kCellEdge);
        // The inner square is one pixel smaller on each side, so the first fill remains as a
        // border.
        canvas.Fill(x + 1, y + 1, swatch - 2, swatch - 2, key.colour);
        x += swatch + label.glyph_width * kLabelScale;
        DrawText(canvas, label, x, y, kLabelScale, key.text, kLabel);
        // The 2 adds two blank characters before the next swatch: "x-height" moves x on by 8 + 2 =
        // 10 label characters.
        x += (static_cast<int>(std::string(key.text).size()) + 2) * label.glyph_width * kLabelScale;
    }
}

bool DrawSheet(const SheetFont& sheet, const std::string& path) {
    const BitmapFont& font = *sheet.font;
    const BitmapFont& label = Font12;
    const int cell_w = font.glyph_width * sheet.scale;
    const int cell_h = font.glyph_height * sheet.scale;
    const int label_h = label.glyph_height * kLabelScale;
    // Row labels have two characters, such as "2x"; the third leaves space before the grid.
    const int label_w = 3 * label.glyph_width * kLabelScale;
    const int title_h = 2 * label_h + kMargin;
    const int grid_x = kMargin + label_w + kCellGap;
    // Stacks the title block, the line of column digits and a gap above the cells. The digits are
    // placed by subtracting the last two again, so both places must change together.
    const int grid_y = kMargin + title_h + label_h + kCellGap;
    const int grid_w = kColumns * (cell_w + kCellGap);
    const int grid_h = kGlyphRows * (cell_h + kCellGap);
    // The added part is two font pixels at the sample scale, so lines stay apart: a height of 12
    // gives 24 + 4 = 28.
    const int sample_line = font.glyph_height * kSampleScale + kSampleScale * 2;
    const int samples = static_cast<int>(sizeof kSamples / sizeof kSamples[0]);
    const int width = grid_x + grid_w + kMargin;
    const int height = grid_y + grid_h + kMargin + samples * sample_line + kMargin;

    Canvas canvas(width, height);
    const std::string title = std::string(sheet.name) + ", " + std::to_string(font.glyph_width) +
                              " x " + std::to_string(font.glyph_height) + ": glyphs at " +
                              std::to_string(sheet.scale) + ":1, text at 2:1";
    DrawText(canvas, label, kMargin, kMargin, kLabelScale, title, kInk);
    DrawLegend(canvas, label, kMargin, kMargin + label_h + kLabelScale * 2);
    const char* const hex = "0123456789ABCDEF";
    for (int col = 0; col < kColumns; ++col) {
        DrawText(canvas, label, grid_x + col * (cell_w + kCellGap), grid_y - label_h - kCellGap,
                 kLabelScale, std::string(1, hex[col]), kLabel);
    }
    for (int row = 0; row < kGlyphRows; ++row) {
        const int y = grid_y + row * (cell_h + kCellGap);
        // The grid starts at code 0x20, so row 0 is labelled "2x" and row 5 "7x".
        DrawText(canvas, label, kMargin, y, kLabelScale, std::string(1, hex[row + 2]) + "x",
                 kLabel);
        for (int col = 0; col < kColumns; ++col) {
            // Row 2, column 1 gives 0x20 + 33 = 0x41, the letter A, in agreement with the "4x" and
            // "1" labels.
            const char c = static_cast<char>(kFontFirstChar + row * kColumns + col);
            DrawCell(canvas, sheet, c, grid_x + col * (cell_w + kCellGap), y);
        }
    }
    int y = grid_y + grid_h + kMargin;
    for (const char* sample : kSamples) {
        DrawText(canvas, font, grid_x, y, kSampleScale, sample, kInk);
        y += sample_line;
    }
    return canvas.WritePng(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fontsheet <output folder>\n");
        return 2;
    }
    for (const SheetFont& sheet : kSheets) {
        const std::string path = std::string(argv[1]) + "/" + sheet.stem + ".png";
        // Stops at the first failure and leaves the sheets already written in place. The output
        // folder must exist, since fopen creates no folders.
        if (!DrawSheet(sheet, path)) {
            std::fprintf(stderr, "fontsheet: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
