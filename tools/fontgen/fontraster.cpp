// Maintainer tool: rasterises a monospaced outline font into the pixel-art files of the
// Font12 to Font24 cells, with the vertical layout of the kit's fonts, using FreeType.
//
//   fontraster [--check] <outline font file> <art folder>
//
// Writes font12.raster.txt ... font24.raster.txt into the folder, or with --check only says
// whether the files there are what the font rasterises to. Glyphs that the small cells spoil
// are mended in the matching .hand.txt files, which fontgen lays over these.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glyph_art.h"

namespace {

// Where one font's zones fall in its cell, in rows from the top, and how the outline is
// fitted to the cell. Overshoots of round letters snap to the zone edges, as a hinter would.
struct CellLayout {
    const char* name;  // record name, also the file stem in lower case
    int width;
    int height;
    int cap_top;        // first row of the capitals
    int x_top;          // first row of the lower case x-height
    int baseline;       // last row of the capitals and of the x-height
    int descender;      // last row of "p"
    double advance_px;  // the source's advance maps to this many pixels, centred in the cell
    double stem_px;     // width of vertical strokes after fitting
    double bar_px;      // thickness of horizontal strokes after fitting
};

constexpr CellLayout kLayouts[] = {
    {"Font12", 7, 12, 1, 3, 8, 10, 7.0, 1.0, 1.0},
    {"Font16", 11, 16, 2, 4, 10, 13, 10.5, 2.0, 1.0},
    {"Font20", 14, 20, 2, 5, 13, 17, 13.5, 2.0, 1.0},
    {"Font24", 17, 24, 3, 6, 16, 21, 16.5, 2.0, 2.0},
};

// Share of the em within which a point counts as an overshoot of a zone edge.
constexpr double kOvershootEm = 0.02;
constexpr int kGreyLevels = 256;
constexpr int kInkThreshold = kGreyLevels / 2;
// Horizontal placements tried per glyph, in steps of 1 / kShiftSteps pixel either way up to
// half a pixel; the one with the fewest half-covered pixels gives the crispest stems.
constexpr int kShiftSteps = 16;
constexpr double kSubpixels = 64.0;  // FreeType's 26.6 fixed point

// The source font's measures in font units, taken from its own letters.
struct SourceMeasures {
    double descender;  // bottom of "p"
    double x_height;   // top of "x"
    double cap;        // top of "H"
    double advance;    // advance of "H" (the font is monospaced)
    double stem;       // width of "|"
    double bar;        // thickness of "_"
    double overshoot;
};

bool LoadOutline(FT_Face face, int code) {
    return FT_Load_Char(face, static_cast<FT_ULong>(code),
                        FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
           face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}

bool MeasureBox(FT_Face face, char c, FT_BBox& box) {
    if (!LoadOutline(face, c)) {
        return false;
    }
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    return true;
}

bool MeasureSource(FT_Face face, SourceMeasures& m) {
    FT_BBox p, x, h, bar, stem;
    if (!MeasureBox(face, 'p', p) || !MeasureBox(face, 'x', x) || !MeasureBox(face, '|', stem) ||
        !MeasureBox(face, '_', bar) || !MeasureBox(face, 'H', h)) {
        return false;
    }
    m.advance = static_cast<double>(face->glyph->advance.x);
    m.descender = static_cast<double>(p.yMin);
    m.x_height = static_cast<double>(x.yMax);
    m.cap = static_cast<double>(h.yMax);
    m.stem = static_cast<double>(stem.xMax - stem.xMin);
    m.bar = static_cast<double>(bar.yMax - bar.yMin);
    m.overshoot = kOvershootEm * face->units_per_EM;
    return m.cap > m.x_height && m.x_height > 0 && m.descender < 0 && m.stem > 0 && m.bar > 0;
}

// How one cell size fits the source: scales and stroke gains, in font units.
struct Fit {
    double x_scale;        // pixels per font unit across
    double y_scale;        // pixels per font unit down the capitals
    double gain_x;         // emboldening across, so that stems come out stem_px wide
    double gain_y;         // emboldening down, so that bars come out bar_px thick
    SourceMeasures zones;  // the source's zones as moved by the emboldening
};

Fit FitCell(const SourceMeasures& m, const CellLayout& cell) {
    Fit fit;
    fit.x_scale = cell.advance_px / m.advance;
    fit.y_scale = (cell.baseline - cell.cap_top + 1) / m.cap;
    fit.gain_x = cell.stem_px / fit.x_scale - m.stem;
    fit.gain_y = cell.bar_px / fit.y_scale - m.bar;
    // Emboldening grows every outline by half the gain on each side. The grown outline is
    // lifted by half the gain to stand on the baseline again, which moves the upper zone
    // edges up by the whole gain and leaves the descender where it was.
    fit.zones = m;
    fit.zones.x_height += fit.gain_y;
    fit.zones.cap += fit.gain_y;
    return fit;
}

// Maps a height in font units to pixels above the baseline: piecewise linear through the
// zones, so that the descender, the baseline, the x-height and the cap height fall on row
// edges; beyond the outer zones the cap scale goes on.
double MapHeight(double y, const SourceMeasures& z, const CellLayout& cell) {
    const double cap_px = cell.baseline - cell.cap_top + 1;
    const double x_px = cell.baseline - cell.x_top + 1;
    const double desc_px = -static_cast<double>(cell.descender - cell.baseline);
    const double edges[] = {z.descender, 0.0, z.x_height, z.cap};
    for (double edge : edges) {
        if (std::fabs(y - edge) <= z.overshoot) {
            y = edge;
        }
    }
    if (y < z.descender) {
        return desc_px + (y - z.descender) * cap_px / z.cap;
    }
    if (y < 0.0) {
        return y / z.descender * desc_px;
    }
    if (y < z.x_height) {
        return y / z.x_height * x_px;
    }
    if (y < z.cap) {
        return x_px + (y - z.x_height) / (z.cap - z.x_height) * (cap_px - x_px);
    }
    return cap_px + (y - z.cap) * cap_px / z.cap;
}

// Renders the (emboldened, unscaled) outline `source` into a grey cell, shifted across by
// `shift` pixels. Returns the coverage, one byte per pixel, row by row.
std::vector<unsigned char> RenderGrey(FT_Library library, const FT_Outline& source, const Fit& fit,
                                      const CellLayout& cell, double shift) {
    std::vector<unsigned char> grey(static_cast<std::size_t>(cell.width) * cell.height, 0);
    FT_Outline outline;
    if (FT_Outline_New(library, static_cast<FT_UInt>(source.n_points),
                       static_cast<FT_Int>(source.n_contours), &outline) != 0) {
        return grey;
    }
    FT_Outline_Copy(&source, &outline);
    const double x_origin = (cell.width - cell.advance_px) / 2.0 + shift;
    // Outline y runs upwards from the bottom edge of the bitmap; the baseline row's bottom
    // edge lies height - 1 - baseline rows above it.
    const double y_origin = cell.height - 1 - cell.baseline;
    for (int i = 0; i < outline.n_points; ++i) {
        FT_Vector& p = outline.points[i];
        const double x = x_origin + static_cast<double>(p.x) * fit.x_scale;
        const double y = y_origin + MapHeight(static_cast<double>(p.y), fit.zones, cell);
        p.x = static_cast<FT_Pos>(std::lround(x * kSubpixels));
        p.y = static_cast<FT_Pos>(std::lround(y * kSubpixels));
    }
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(cell.height);
    bitmap.width = static_cast<unsigned>(cell.width);
    bitmap.pitch = cell.width;
    bitmap.buffer = grey.data();
    bitmap.num_grays = kGreyLevels;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Get_Bitmap(library, &outline, &bitmap);
    FT_Outline_Done(library, &outline);
    return grey;
}

// How far a grey cell is from black and white: the sum of each pixel's distance from the
// nearer of the two.
long Blur(const std::vector<unsigned char>& grey) {
    long sum = 0;
    for (unsigned char level : grey) {
        sum += std::min<int>(level, kGreyLevels - 1 - level);
    }
    return sum;
}

fontgen::GlyphRows RasteriseGlyph(FT_Library library, FT_Face face, int code, const Fit& fit,
                                  const CellLayout& cell) {
    fontgen::GlyphRows rows(cell.height, std::string(cell.width, fontgen::kPaper));
    if (!LoadOutline(face, code) || face->glyph->outline.n_points == 0) {
        return rows;
    }
    FT_Outline* outline = &face->glyph->outline;
    FT_Outline_EmboldenXY(outline, static_cast<FT_Pos>(std::lround(fit.gain_x)),
                          static_cast<FT_Pos>(std::lround(fit.gain_y)));
    FT_Outline_Translate(outline, 0, static_cast<FT_Pos>(std::lround(fit.gain_y / 2)));
    std::vector<unsigned char> best;
    long best_blur = 0;
    // Try the centred placement first and then ever larger shifts, so that ties stay central.
    for (int step = 0; step <= kShiftSteps / 2; ++step) {
        for (int sign : {1, -1}) {
            if (step == 0 && sign < 0) {
                continue;
            }
            const double shift = sign * static_cast<double>(step) / kShiftSteps;
            std::vector<unsigned char> grey = RenderGrey(library, *outline, fit, cell, shift);
            const long blur = Blur(grey);
            if (best.empty() || blur < best_blur) {
                best = grey;
                best_blur = blur;
            }
        }
    }
    for (int r = 0; r < cell.height; ++r) {
        for (int c = 0; c < cell.width; ++c) {
            if (best[static_cast<std::size_t>(r) * cell.width + c] >= kInkThreshold) {
                rows[r][c] = fontgen::kInk;
            }
        }
    }
    return rows;
}

// A name-table entry of the font as plain text (Windows Unicode entries, ASCII range only).
std::string NameEntry(FT_Face face, FT_UShort name_id) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName entry;
        if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || entry.name_id != name_id ||
            entry.platform_id != TT_PLATFORM_MICROSOFT) {
            continue;
        }
        std::string text;
        for (FT_UInt k = 0; k + 1 < entry.string_len; k += 2) {
            const unsigned unit = (entry.string[k] << 8) | entry.string[k + 1];
            text += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        return text;
    }
    return "";
}

std::string CollapseBlanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (blank) {
            if (!out.empty() && out.back() != ' ') {
                out += ' ';
            }
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

// The source's copyright and licence statement, without the licence body that follows it.
std::string LicenceStatement(FT_Face face) {
    std::string text = CollapseBlanks(NameEntry(face, TT_NAME_ID_LICENSE));
    for (const char* end : {" This license is copied below", " ---"}) {
        const std::size_t at = text.find(end);
        if (at != std::string::npos) {
            text.resize(at);
        }
    }
    return text;
}

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The raster art file of one cell size.
std::string FormatRaster(FT_Library library, FT_Face face, const SourceMeasures& measures,
                         const std::string& source, const CellLayout& cell) {
    fontgen::FontArt art;
    art.name = cell.name;
    art.width = cell.width;
    art.height = cell.height;
    art.notices = {
        "Glyphs rasterised from the outline font " + source + " and mended by hand.",
        LicenceStatement(face),
        "The licence is in docs/fonts/OFL.txt; the glyph data is licensed the same way.",
    };
    const Fit fit = FitCell(measures, cell);
    for (int code = fontgen::kFirstCode; code <= fontgen::kLastCode; ++code) {
        art.glyphs[code] = RasteriseGlyph(library, face, code, fit, cell);
    }
    const std::string stem = LowerCase(cell.name);
    return fontgen::FormatArt(
        art,
        {std::string(cell.name) + " " + std::to_string(cell.width) + " x " +
             std::to_string(cell.height) + ", written by fontraster from " + source +
             ". Do not edit:",
         "mend glyphs in " + stem + ".hand.txt, which fontgen lays over this file.",
         "Rows: capitals " + std::to_string(cell.cap_top) + " to " + std::to_string(cell.baseline) +
             ", x-height " + std::to_string(cell.x_top) + " to " + std::to_string(cell.baseline) +
             ", descenders to " + std::to_string(cell.descender) + "."});
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    if (check) {
        ++first;
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: fontraster [--check] <outline font file> <art folder>\n");
        return 2;
    }
    const char* const font_path = argv[first];
    const std::string folder = argv[first + 1];
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, font_path, 0, &face) != 0) {
        std::fprintf(stderr, "fontraster: cannot open %s as a font\n", font_path);
        return 1;
    }
    SourceMeasures measures;
    if (!MeasureSource(face, measures)) {
        std::fprintf(stderr, "fontraster: %s lacks the glyphs H x p | _ to measure\n", font_path);
        return 1;
    }
    const std::string source = CollapseBlanks(NameEntry(face, TT_NAME_ID_FULL_NAME) + " " +
                                              NameEntry(face, TT_NAME_ID_VERSION_STRING));
    int status = 0;
    for (const CellLayout& cell : kLayouts) {
        const std::string text = FormatRaster(library, face, measures, source, cell);
        const std::string path = folder + "/" + LowerCase(cell.name) + ".raster.txt";
        if (!fontgen::WriteOrCheck("fontraster", path, text, check,
                                   std::string("is not what ") + font_path + " rasterises to")) {
            status = 1;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return status;
}
