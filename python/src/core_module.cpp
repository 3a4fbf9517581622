// epdkit._core: what the Python package does without a board. Pictures, planes and texts
// turned into the panel's planes by the show programs' own code (their request parser and
// content loader), the drawing library's canvas, and the text layer's fonts. Private: the
// package's modules check and word the arguments; this module trusts them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "epd_gui.h"
#include "epd_picture.h"
#include "epd_text.h"
#include "failure.h"
#include "fonts.h"
#include "show.h"
#include "show_options.h"
#include "show_request.h"

namespace py = pybind11;
namespace pic = epd_picture;

namespace {

using epdkit_python::Failure;

// ---- What to show ---------------------------------------------------------------------------

// The panel of that name; Python checks the name before.
const epd::Panel& PanelNamed(const std::string& name) {
    const epd::Panel* panel = epd::FindPanel(name);
    if (panel == nullptr) {
        throw Failure(kExitUsage, "the panel is one of " + std::string(epd::PanelNames()) +
                                      ", not '" + name + "'");
    }
    return *panel;
}

// The panels of the table, the default first: (name, title, width, height, plane bytes, red),
// width and height upright, as a person sees the panel.
std::vector<py::tuple> Panels() {
    std::vector<py::tuple> panels;
    for (const epd::Panel* panel : epd::Panels()) {
        panels.push_back(py::make_tuple(std::string(panel->name), std::string(panel->title),
                                        panel->UprightWidth(), panel->UprightHeight(),
                                        panel->PlaneBytes(), panel->red));
    }
    return panels;
}

// A panel's refreshes and its rules' defaults and bounds, as Panel(...) takes them: refreshes
// (a list of "full", "fast", "partial"), min_interval and max_age (seconds), full_every,
// most_partials and full_after (seconds), for its partial refreshes.
py::dict PanelRules(const std::string& name) {
    const epd::Panel& panel = PanelNamed(name);
    py::list refreshes;
    for (const epd::RefreshMode mode : epd::kRefreshModes) {
        if (panel.Has(mode)) {
            refreshes.append(epd::RefreshModeName(mode));
        }
    }
    py::dict rules;
    rules["refreshes"] = refreshes;
    rules["min_interval"] = panel.rules.min_interval_s;
    rules["max_age"] = panel.rules.max_age_s;
    rules["full_every"] = panel.rules.full_every;
    rules["most_partials"] = panel.rules.most_partials;
    rules["full_after"] = panel.rules.full_after_s;
    return rules;
}

// The request of this kind with these options, checked as the show programs check theirs.
ShowRequest MakeRequest(const std::string& kind, const py::bytes& name, bool dither,
                        std::optional<int> threshold, bool no_red, std::optional<int> rotate,
                        std::optional<std::string> layout, const std::vector<py::bytes>& fonts,
                        std::optional<int> size, bool shrink, std::optional<std::string> align,
                        std::optional<std::string> colour, std::optional<int> margin,
                        std::optional<std::string> panel, std::optional<std::string> red_as) {
    ShowOptions options;
    options.panel = std::move(panel);
    options.red_as = std::move(red_as);
    if (kind == "picture") {
        options.kind = ShowKind::kPicture;
    } else if (kind == "planes") {
        options.kind = ShowKind::kPlanes;
    } else if (kind == "text") {
        options.kind = ShowKind::kText;
    } else {
        options.kind = ShowKind::kWhite;
    }
    options.name = name;
    options.dither = dither;
    options.threshold = threshold;
    options.no_red = no_red;
    options.rotate = rotate;
    if (layout) {
        options.layout = *layout == "gui270" ? pic::Layout::kGui270 : pic::Layout::kFullScreen;
    }
    for (const py::bytes& font : fonts) {
        options.fonts.push_back(font);
    }
    options.size = size;
    options.shrink = shrink;
    options.align = std::move(align);
    options.colour = std::move(colour);
    options.margin = margin;
    try {
        return MakeShowRequest(options);
    } catch (const ShowOptionError& error) {
        throw Failure(kExitUsage, error.what());
    }
}

// The busy limit for a number of seconds, checked as --busy-timeout is.
std::uint32_t BusyTimeoutMs(int seconds) {
    try {
        return CheckedBusyTimeoutMs(seconds);
    } catch (const ShowOptionError& error) {
        throw Failure(kExitUsage, error.what());
    }
}

// The planes and the summary of what is shown, (bw, red, summary); bw and red are None for
// white.
py::tuple Shown(const ShowContent& content) {
    if (!content.planes) {
        return py::make_tuple(py::none(), py::none(), epdkit_python::Decoded(content.summary));
    }
    const auto bytes = [](const pic::Plane& plane) {
        return py::bytes(reinterpret_cast<const char*>(plane.data()), plane.size());
    };
    return py::make_tuple(bytes(content.planes->bw), bytes(content.planes->red),
                          epdkit_python::Decoded(content.summary));
}

// Whether a load may run without the GIL: all but a text's, which is drawn on the drawing
// library's global canvas, as every Canvas call is, with the GIL held.
enum class Gil { kReleased, kHeld };

// Runs load; a failure to show as the status and line of the show programs.
template <typename Loader>
py::tuple Load(const Loader& load, Gil gil = Gil::kReleased) {
    ShowContent content;
    try {
        std::optional<py::gil_scoped_release> unlocked;
        if (gil == Gil::kReleased) {
            unlocked.emplace();
        }
        content = load();
    } catch (const ShowContentError& error) {
        throw Failure(error.status(), std::string(error.what()) + "; nothing was sent");
    }
    return Shown(content);
}

// What the request names in files (a PNG, plane files) or white. Plain files only, each read
// to its size when opened: a pipe or a device in a path would hold the call (and Ctrl-C) up
// for as long as its writer liked.
py::tuple LoadFiles(const ShowRequest& request) {
    pic::InputRules inputs;
    inputs.streams = false;
    return Load([&] { return LoadShowContent(request, inputs); });
}

pic::PixelLayout PillowLayout(const std::string& mode) {
    if (mode == "RGB" || mode == "RGBX") {
        return pic::PixelLayout::kRgbx;  // Pillow keeps 4 bytes for every pixel of these
    }
    if (mode == "RGBA") {
        return pic::PixelLayout::kRgba;
    }
    if (mode == "L" || mode == "1") {  // "1" keeps a byte of 0 or 255 a pixel
        return pic::PixelLayout::kGrey;
    }
    throw Failure(kExitPicture, "a Pillow image of mode " + mode + " cannot be read in place");
}

// A Pillow image of mode RGB, RGBX, RGBA, L or 1, loaded, read where Pillow keeps its rows.
py::tuple LoadPillow(const py::object& image, const std::string& name, const ShowRequest& request) {
    const py::object core = image.attr("im");  // held: the rows live while it does
    const std::string mode = core.attr("mode").cast<std::string>();
    const auto size = core.attr("size").cast<std::pair<int, int>>();
    std::uintptr_t address = 0;
    for (const py::handle entry : core.attr("unsafe_ptrs")) {
        const auto pointer = entry.cast<std::pair<std::string, std::uintptr_t>>();
        if (pointer.first == "image") {
            address = pointer.second;
        }
    }
    pic::PixelRows pixels;
    pixels.width = size.first;
    pixels.height = size.second;
    pixels.layout = PillowLayout(mode);
    if (address != 0 && pixels.width > 0 && pixels.height > 0) {
        const auto* rows = reinterpret_cast<const std::uint8_t* const*>(address);
        pixels.rows.assign(rows, rows + pixels.height);
    }
    return Load([&] { return LoadShowPixels(pixels, name, request); });
}

bool IsFormat(const std::string& format, char type) {
    return format.size() == 1 ? format[0] == type
                              : format.size() == 2 && std::strchr("=<|@", format[0]) != nullptr &&
                                    format[1] == type;
}

// An array of pixels: height x width of 8-bit grey or of 16-bit grey in the machine's order
// (little-endian on every processor the kit runs on), height x width x 3 (RGB) or x 4 (RGBA) of
// 8-bit samples; with any strides.
py::tuple LoadArray(const py::buffer& array, const std::string& name, const ShowRequest& request) {
    const py::buffer_info info = array.request();
    const bool grey = info.ndim == 2;
    const bool wide = grey && info.itemsize == 2 && IsFormat(info.format, 'H');
    if (!wide && (info.itemsize != 1 || !IsFormat(info.format, 'B') ||
                  !(grey || (info.ndim == 3 && (info.shape[2] == 3 || info.shape[2] == 4))))) {
        throw Failure(kExitPicture, "an array of pixels is height x width, x 3 or x 4 bytes");
    }
    const py::ssize_t samples = grey ? 1 : info.shape[2];
    const py::ssize_t pixel_bytes = samples * info.itemsize;
    const auto side = [](py::ssize_t n) {
        return static_cast<int>(std::min<py::ssize_t>(n, INT_MAX));
    };
    pic::PixelRows pixels;
    pixels.height = side(info.shape[0]);
    pixels.width = side(info.shape[1]);
    pixels.layout = wide           ? pic::PixelLayout::kGrey16
                    : grey         ? pic::PixelLayout::kGrey
                    : samples == 3 ? pic::PixelLayout::kRgb
                                   : pic::PixelLayout::kRgba;
    std::vector<std::uint8_t> copied;
    // No rows for a picture too large to take: FitPixelRows says why.
    if (pixels.width <= pic::kMaxPictureSide && pixels.height <= pic::kMaxPictureSide) {
        const auto* base = static_cast<const std::uint8_t*>(info.ptr);
        const py::ssize_t sample_stride = grey ? info.itemsize : info.strides[2];
        if (info.strides[1] == pixel_bytes && sample_stride == info.itemsize) {
            for (py::ssize_t y = 0; y < pixels.height; ++y) {
                pixels.rows.push_back(base + y * info.strides[0]);
            }
        } else {
            // Pixels that do not lie one after another in their row (a view of every other
            // column, channels in planes) are copied into rows whose pixels do.
            copied.resize(static_cast<std::size_t>(pixels.width * pixel_bytes) * pixels.height);
            std::uint8_t* out = copied.data();
            for (py::ssize_t y = 0; y < pixels.height; ++y) {
                pixels.rows.push_back(out);
                for (py::ssize_t x = 0; x < pixels.width; ++x) {
                    for (py::ssize_t c = 0; c < samples; ++c) {
                        const std::uint8_t* sample =
                            base + y * info.strides[0] + x * info.strides[1] + c * sample_stride;
                        out = std::copy_n(sample, info.itemsize, out);
                    }
                }
            }
        }
    }
    return Load([&] { return LoadShowPixels(pixels, name, request); });
}

// A plane of the panel, its PlaneBytes().
pic::Plane PlaneOf(const std::string& bytes, const epd::Panel& panel) {
    pic::Plane plane(panel);
    if (bytes.size() != plane.size()) {
        throw Failure(kExitPicture, "a " + pic::PlaneOfPanel(panel) + " is " +
                                        std::to_string(plane.size()) + " bytes, not " +
                                        std::to_string(bytes.size()));
    }
    std::memcpy(plane.data(), bytes.data(), plane.size());
    return plane;
}

// Two planes of the request's panel as the request's layout lays them out.
py::tuple LoadPlanes(const py::bytes& bw, const py::bytes& red, const std::string& name,
                     const ShowRequest& request) {
    const pic::PlanePair planes{PlaneOf(bw, *request.panel), PlaneOf(red, *request.panel)};
    return Load([&] { return LoadShowPlanes(planes, name, request); });
}

// Two arrays of booleans of the panel's upright size (height x width), upright: where black is
// true the panel shows black, where red is, red (which wins where both are).
py::tuple LoadMasks(const py::buffer& black, const py::buffer& red, const std::string& name,
                    const ShowRequest& request) {
    const epd::Panel& panel = *request.panel;
    const pic::Size size = pic::UprightSize(panel);
    const auto mask = [&size](const py::buffer& buffer, const char* which) {
        py::buffer_info info = buffer.request();
        if (info.ndim != 2 || info.shape[0] != size.height || info.shape[1] != size.width ||
            info.itemsize != 1) {
            throw Failure(kExitPicture, std::string("the ") + which + " mask is not " +
                                            std::to_string(size.height) + " x " +
                                            std::to_string(size.width) + " booleans");
        }
        return info;
    };
    const py::buffer_info black_info = mask(black, "black");
    const py::buffer_info red_info = mask(red, "red");
    pic::InkPicture inks(size);
    for (py::ssize_t y = 0; y < size.height; ++y) {
        for (py::ssize_t x = 0; x < size.width; ++x) {
            const auto at = [x, y](const py::buffer_info& info) {
                return static_cast<const std::uint8_t*>(
                           info.ptr)[y * info.strides[0] + x * info.strides[1]] != 0;
            };
            inks.at(static_cast<int>(x), static_cast<int>(y)) = at(red_info)     ? pic::Ink::kRed
                                                                : at(black_info) ? pic::Ink::kBlack
                                                                                 : pic::Ink::kWhite;
        }
    }
    return Load([&] { return LoadShowInks(inks, name, request); });
}

py::tuple LoadText(const std::string& text, const std::string& name, const ShowRequest& request) {
    return Load([&] { return LoadShowText(text, name, request); }, Gil::kHeld);
}

// What the panel shows for two planes of a layout, as 8-bit RGB rows of the panel's upright
// size, each pixel a square of scale pixels; on a panel without red, red shows black.
py::bytes Render(const py::bytes& bw, const py::bytes& red, const std::string& panel_name,
                 bool gui270, int scale) {
    const epd::Panel& panel = PanelNamed(panel_name);
    const pic::PlanePair planes{PlaneOf(bw, panel), PlaneOf(red, panel)};
    pic::InkPicture inks;
    try {
        inks = pic::FromPlanes(panel, planes,
                               gui270 ? pic::Layout::kGui270 : pic::Layout::kFullScreen);
    } catch (const pic::Error& error) {
        throw Failure(kExitUsage, error.what());
    }
    if (!panel.red) {
        pic::ReplaceRed(inks, pic::RedAs::kLuminance);
    }
    const pic::RgbImage image = pic::Render(inks, scale);
    return py::bytes(reinterpret_cast<const char*>(image.rgb.data()), image.rgb.size());
}

// ---- Drawing --------------------------------------------------------------------------------

const BitmapFont* FontOfHeight(int height) {
    for (const BitmapFont* font : {&Font8, &Font12, &Font16, &Font20, &Font24}) {
        if (font->glyph_height == height) {
            return font;
        }
    }
    throw std::invalid_argument("the built-in fonts are 8, 12, 16, 20 and 24 pixels high");
}

// A chain of FreeType faces with its glyph cache.
class TextFonts {
  public:
    explicit TextFonts(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            try {
                fonts_.Add(name);
            } catch (const epd_text::Error& error) {
                throw Failure(kExitPicture, error.what(), "", "font");
            }
        }
    }
    std::vector<std::string> Describe() const {
        std::vector<std::string> faces;
        for (int face = 0; face < fonts_.size(); ++face) {
            faces.push_back(fonts_.Describe(face));
        }
        return faces;
    }
    std::tuple<int, int, int> Metrics(int size) {
        const epd_text::Metrics metrics = fonts_.MetricsAt(size);
        return {metrics.ascent, metrics.descent, metrics.line_height};
    }
    int Measure(const std::string& text, int size) { return fonts_.Measure(text, size); }
    epd_text::Fonts& fonts() { return fonts_; }

  private:
    epd_text::Fonts fonts_;
};

epd_text::Style StyleOf(int size, uint16_t colour, uint16_t background, int align,
                        double line_spacing) {
    epd_text::Style style;
    style.size = size;
    style.color = colour;
    style.background = background;
    style.align = static_cast<epd_text::Align>(align);
    style.line_spacing = line_spacing;
    return style;
}

// Code points in text[0, bytes): Python counts a str in them.
std::size_t CodePoints(const std::string& text, std::size_t bytes) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, text.size())),
        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Two planes of a panel's size, drawn on with the drawing library upright, at the rotation that
// is upright on that panel. The library draws on its global canvas (Image): each call lends it
// this canvas's planes (Gui_SetPlanes), and takes them back.
class Canvas {
  public:
    explicit Canvas(const std::string& panel)
        : panel_(&PanelNamed(panel)),
          geometry_(pic::CanvasOf(*panel_)),
          planes_(pic::BlankPlanes(*panel_)) {}

    int Width() const { return panel_->UprightWidth(); }
    int Height() const { return panel_->UprightHeight(); }
    // How the canvas stores its planes: "gui270" (a rotation-270 canvas) or "full".
    std::string Layout() const {
        return geometry_.layout == pic::Layout::kGui270 ? "gui270" : "full";
    }

    void Clear(uint16_t colour) {
        Draw([=] { Gui_ClearWindows(0, 0, Image.view_width, Image.view_height, colour); });
    }
    void Pixel(uint16_t x, uint16_t y, uint16_t colour) {
        Draw([=] { Gui_SetPixel(x, y, colour); });
    }
    void Point(uint16_t x, uint16_t y, uint16_t colour, uint32_t size, bool centred) {
        Draw([=] { Gui_Draw_Point(x, y, colour, size, centred ? DOT_CENTERED : 0); });
    }
    void Line(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t colour, uint32_t width,
              bool dotted) {
        Draw([=] {
            Gui_Draw_Line(xs, ys, xe, ye, colour, width, dotted ? LINE_DOTTED : LINE_SOLID);
        });
    }
    void Rectangle(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye, uint16_t colour, bool fill,
                   uint32_t width) {
        Draw([=] {
            Gui_Draw_Rectangle(xs, ys, xe, ye, colour, fill ? FILL_SOLID : FILL_OUTLINE, width);
        });
    }
    // The centre is on the canvas (the library prints a line and draws nothing otherwise).
    void Circle(uint16_t x, uint16_t y, uint16_t radius, uint16_t colour, bool fill,
                uint32_t width) {
        Draw([=] {
            Gui_Draw_Circle(x, y, radius, colour, fill ? FILL_SOLID : FILL_OUTLINE, width);
        });
    }
    void Text(uint16_t x, uint16_t y, const std::string& ascii, int font, uint16_t background,
              uint16_t colour) {
        const BitmapFont* bitmap = FontOfHeight(font);
        Draw([&] { Gui_Draw_Str(x, y, ascii.c_str(), bitmap, background, colour); });
    }
    void Number(uint16_t x, uint16_t y, int32_t number, int font, uint16_t background,
                uint16_t colour) {
        const BitmapFont* bitmap = FontOfHeight(font);
        Draw([&] { Gui_Draw_Num(x, y, number, bitmap, background, colour); });
    }
    void Clock(uint16_t x, uint16_t y, uint8_t hour, uint8_t minute, uint8_t second, int font,
               uint16_t background, uint16_t colour) {
        const BitmapFont* bitmap = FontOfHeight(font);
        const ClockTime time{0, 0, 0, hour, minute, second};
        Draw([&] { Gui_draw_time(x, y, &time, bitmap, background, colour); });
    }
    // (fitted, code points placed, lines, width, height, missing, damaged)
    py::tuple Write(TextFonts& fonts, const std::string& text, int x, int y, int width, int height,
                    int size, uint16_t colour, uint16_t background, int align,
                    double line_spacing) {
        const epd_text::Box box{x, y, width, height};
        const epd_text::Style style = StyleOf(size, colour, background, align, line_spacing);
        epd_text::Layout done;
        Draw([&] { done = fonts.fonts().Draw(text, box, style); });
        return py::make_tuple(done.fitted, CodePoints(text, done.placed), done.lines, done.width,
                              done.height, done.missing, done.damaged);
    }
    int LargestFit(TextFonts& fonts, const std::string& text, int x, int y, int width, int height,
                   int align, double line_spacing, int largest) {
        const epd_text::Box box{x, y, width, height};
        const epd_text::Style style = StyleOf(1, COLOR_BLACK, BG_TRANSPARENT, align, line_spacing);
        int size = 0;
        Draw([&] { size = fonts.fonts().LargestFit(text, box, style, 1, largest); });
        return size;
    }
    int WriteLine(TextFonts& fonts, const std::string& text, int x, int baseline, int size,
                  uint16_t colour, uint16_t background) {
        const epd_text::Style style = StyleOf(size, colour, background, 0, 1.0);
        int advance = 0;
        Draw([&] { advance = fonts.fonts().DrawAt(x, baseline, text, style); });
        return advance;
    }

    // The planes laid out as the canvas stores them (gui270: raw, as drawn), or as the panel
    // shows them after the set-up from gate 0 (full, EPD_HW_Init), where red wins over black as
    // on the panel, so that a pixel drawn black and then red is white in the black/white plane
    // and red in the other. Red is kept on a panel without red: a show turns it as it says.
    std::pair<py::bytes, py::bytes> Planes(bool gui270) const {
        const auto bytes = [](const std::string& plane) { return py::bytes(plane); };
        std::string bw(planes_.bw.begin(), planes_.bw.end());
        std::string red(planes_.red.begin(), planes_.red.end());
        if (gui270) {
            if (const std::optional<std::string> problem =
                    pic::LayoutProblem(*panel_, pic::Layout::kGui270)) {
                throw Failure(kExitUsage, *problem);
            }
            return {bytes(bw), bytes(red)};
        }
        if (geometry_.layout == pic::Layout::kGui270) {
            // The two layouts differ in the order of the stored rows alone: the gate scan.
            const std::size_t row = panel_->row_bytes;
            for (std::size_t at = 0; at < bw.size(); at += row) {
                std::memcpy(&bw[bw.size() - row - at], planes_.bw.data() + at, row);
                std::memcpy(&red[red.size() - row - at], planes_.red.data() + at, row);
            }
        }
        for (std::size_t i = 0; i < bw.size(); ++i) {
            bw[i] = static_cast<char>(bw[i] | ~red[i]);
        }
        return {bytes(bw), bytes(red)};
    }

  private:
    // The drawing library on this canvas's planes for the length of one call.
    class Lent {
      public:
        Lent(const epd::Panel& panel, pic::CanvasGeometry geometry, pic::PlanePair& planes) {
            Gui_SetPlanes(planes.bw.data(), planes.red.data(), planes.bw.size());
            Image_Init(planes.bw.data(), panel.width, panel.height, geometry.rotation, COLOR_WHITE);
        }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        ~Lent() {
            Gui_SetPlanes(nullptr, nullptr, 0);
            Image_Init(BWimage, 0, 0, 0, COLOR_WHITE);  // nothing drawn until lent again
        }
    };

    template <typename Drawing>
    void Draw(const Drawing& drawing) {
        const Lent lent(*panel_, geometry_, planes_);
        drawing();
    }

    const epd::Panel* panel_;
    pic::CanvasGeometry geometry_;
    pic::PlanePair planes_;
};

}  // namespace

PYBIND11_MODULE(_core, module) {
    epdkit_python::TranslateFailures();
    module.doc() = "The kit without a board (private: use epdkit)";
    module.attr("DEFAULT_PANEL") = std::string(epd::DefaultPanel().name);
    module.attr("MAX_TEXT_BYTES") = kMaxTextBytes;
    module.def("panels", &Panels);
    module.def("panel_rules", &PanelRules, py::arg("panel"));

    py::class_<ShowRequest>(module, "Request", "What a show is asked to show, and how");
    module.def("request", &MakeRequest, py::arg("kind"), py::arg("name"), py::kw_only(),
               py::arg("dither") = false, py::arg("threshold") = py::none(),
               py::arg("no_red") = false, py::arg("rotate") = py::none(),
               py::arg("layout") = py::none(), py::arg("fonts") = std::vector<py::bytes>{},
               py::arg("size") = py::none(), py::arg("shrink") = false,
               py::arg("align") = py::none(), py::arg("colour") = py::none(),
               py::arg("margin") = py::none(), py::arg("panel") = py::none(),
               py::arg("red_as") = py::none());
    module.def("busy_timeout_ms", &BusyTimeoutMs, py::arg("seconds"));
    module.def("load_files", &LoadFiles, py::arg("request"));
    module.def("load_pillow", &LoadPillow, py::arg("image"), py::arg("name"), py::arg("request"));
    module.def("load_array", &LoadArray, py::arg("array"), py::arg("name"), py::arg("request"));
    module.def("load_planes", &LoadPlanes, py::arg("bw"), py::arg("red"), py::arg("name"),
               py::arg("request"));
    module.def("load_masks", &LoadMasks, py::arg("black"), py::arg("red"), py::arg("name"),
               py::arg("request"));
    module.def("load_text", &LoadText, py::arg("text"), py::arg("name"), py::arg("request"));
    module.def("render", &Render, py::arg("bw"), py::arg("red"), py::arg("panel"),
               py::arg("gui270"), py::arg("scale"));

    py::class_<TextFonts>(module, "Fonts")
        .def(py::init<const std::vector<std::string>&>(), py::arg("names"))
        .def("describe", &TextFonts::Describe)
        .def("metrics", &TextFonts::Metrics, py::arg("size"))
        .def("measure", &TextFonts::Measure, py::arg("text"), py::arg("size"));

    py::class_<Canvas>(module, "Canvas")
        .def(py::init<const std::string&>(), py::arg("panel"))
        .def_property_readonly("width", &Canvas::Width)
        .def_property_readonly("height", &Canvas::Height)
        .def_property_readonly("layout", &Canvas::Layout)
        .def("clear", &Canvas::Clear)
        .def("pixel", &Canvas::Pixel)
        .def("point", &Canvas::Point)
        .def("line", &Canvas::Line)
        .def("rectangle", &Canvas::Rectangle)
        .def("circle", &Canvas::Circle)
        .def("text", &Canvas::Text)
        .def("number", &Canvas::Number)
        .def("clock", &Canvas::Clock)
        .def("write", &Canvas::Write)
        .def("largest_fit", &Canvas::LargestFit)
        .def("write_line", &Canvas::WriteLine)
        .def("planes", &Canvas::Planes, py::arg("gui270"));
}
