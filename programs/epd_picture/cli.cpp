// The epd_picture command line: "convert" a picture into planes, "preview" planes as a picture.
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "cli.h"
#include "command_line.h"
#include "epd_picture.h"

namespace epd_picture {
namespace {

constexpr int kExitFailure = 1;  // the work failed: unreadable input, unwritable output
constexpr int kExitUsage = 2;    // the command line is wrong

constexpr const char* kHelp = R"(Usage:
  epd_picture convert PICTURE.png [options]    picture -> panel planes
  epd_picture preview --bw FILE [--red FILE] [options] OUT.png
                                               panel planes -> upright picture
  epd_picture --help

An argument that starts with - is an option wherever it stands, never the value of the
option before it: a value that starts with - is written --name=VALUE (--comment=--draft),
and a file whose name does comes after --, which ends the options:
  epd_picture convert --bw-raw OUT -- -cat.png

The panel is the 1.54-inch one of 200 x 200 pixels, black, white and red, unless --panel
names another (either command):
  --panel NAME         the panel, one of:
                       PANELS
A picture is held as two planes of 5000 bytes on that panel (the other panels' sizes follow
theirs): the black/white plane (bit 1 white, 0 black) and the red plane (bit 1 no red, 0
red), the two arguments of EPD_WhiteScreen_ALL or EPD_Display in that order. A panel without
red has the black/white plane alone. A stored row holds the panel's width of pixels in whole
bytes: where the width is not a multiple of 8 (122 on the 2.13-inch panels, in 16 bytes), the
bits past it are never shown and always 1.

convert reads a PNG of any kind (grey, colour or palette, with or without alpha, 1 to 16
bits, interlaced or not; transparent parts count as white) of up to 64 megapixels and 100000
pixels a side, in a few megabytes of memory whatever its size. It scales the picture to fit
the panel as a person sees it (200 x 200; 122 x 250 on the 2.13-inch panels, which stand
upright) with its aspect kept (area average when shrinking, bilinear when enlarging),
centres it (an odd pixel of padding goes right or below) and pads the rest with white, then
turns every pixel white, black or red, and writes the planes. A damaged PNG is refused: one
whose chunks fail their CRCs, or that breaks a rule of the format the picture depends on.
  --threshold N        quantise by threshold (the default): a pixel whose nearest ink is red
                       turns red, any other turns white if its luma (0..255) is at least N,
                       else black. Default 128. Best for text and line art.
  --dither             quantise by Floyd-Steinberg error diffusion. Best for photographs.
  --no-red             black and white only (red parts turn black or white by luma).
  --red-as INK         black or white: what red becomes on a panel without red, or with
                       --no-red (default: by its luma, as --threshold or --dither judges it)
  --layout full        planes for EPD_HW_Init (the default): stored row k is picture column
                       k, bit 7 of a row's first byte its top pixel; on a panel that shows
                       its stored rows as rows (all but the 1.54-inch ones), picture row k,
                       bit 7 its leftmost pixel.
  --layout gui270      planes for EPD_HW_Init_GUI, as the drawing library stores a canvas
                       with rotation 270: picture pixel (x, y) at stored row 199 - x, column
                       y. On the 1.54-inch panels only: on the others a canvas at rotation 0
                       is upright, and its planes are laid out as full says.
  --cpp FILE           both planes as C++ source, two const uint8_t arrays of 5000 bytes
                       (on a panel without red, the black/white one alone)
  --bw-cpp FILE        the black/white plane alone as C++ source
  --red-cpp FILE       the red plane alone as C++ source (a panel with red)
  --bw-name NAME       name of the black/white array (default picture_bw)
  --red-name NAME      name of the red array (default picture_red); a name must be a C++
                       identifier, not a keyword, not reserved (a leading _ or a __) and not
                       a name of <cstdint>, which the source needs included before it
  --comment TEXT       one more comment at the top of the C++ source (repeatable); each line
                       of TEXT becomes a // line
  --bw-raw FILE        the black/white plane as a raw 5000-byte file
  --red-raw FILE       the red plane as a raw 5000-byte file (a panel with red)
  --quiet              no summary line
At least one output is needed.

preview draws the planes as the panel shows them, upright: red where the red plane says red,
otherwise black or white as the black/white plane says. A plane of another panel's size is
refused, with the panels it fits.
  --bw FILE            black/white plane: a raw 5000-byte file, or C++ source (.inc .h .hpp
                       .c .cc .cpp .cxx, at most 1 MiB) holding the array; of two arrays,
                       the first
  --red FILE           red plane, the same kinds; of two arrays, the second. Without it: no red.
                       On a panel without red, its red turns black (or as --red-as says), as
                       the show programs show it there.
  --red-as INK         black or white, for --red on a panel without red
  --layout full|gui270 how the planes are laid out, as for convert (default full)
  --scale N            draw each pixel as N x N (1..16, default 1; a preview is at most
                       3200 pixels a side: up to 8 on the 4.2-inch panels)

Inputs of both commands are read as they come: a file, or a pipe (a named one, /dev/stdin,
<(...)) or a device, to the same limits. A pipe that no program has open for writing when it
is opened reads as empty rather than waiting for a writer: start the writer first.

Outputs of both commands: each must be a regular file or a new name (a link is followed to
its file), and neither the input nor another output, however spelled. Every output is first
written in full to a hidden temporary file in its own folder; only when all are written are
they put in place, each in one step, so that no output is ever seen half written. If one
cannot be put in place, those already in place get their old files back on file systems that
can exchange two names in one step (ext4, xfs, btrfs, tmpfs and most others), and the message
names any that could not be restored. A replaced file keeps its mode, and its owner where
allowed. Writing needs permission to create files in each output's folder. A signal that
stops the program (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, a file size limit's SIGXFSZ) while the
outputs are written removes the temporary files first; one that comes while they are put
in place waits until all are.

Example: put a photo on the panel next to the demo's own pictures
  epd_picture convert cat.png --dither --cpp app/my_picture.inc \
      --bw-name my_picture_bw --red-name my_picture_red
and in main.cpp, after #include <cstdint>:
  #include "my_picture.inc"
  EPD_HW_Init(); EPD_WhiteScreen_ALL(my_picture_bw, my_picture_red); EPD_DeepSleep();
)";

// Whether the panel is the default one, whose own driver calls the notes can name.
bool IsDefault(const epd::Panel& panel) {
    return panel.name == epd::DefaultPanel().name;
}

std::string LayoutNote(const epd::Panel& panel, Layout layout) {
    if (IsDefault(panel)) {
        return layout == Layout::kFullScreen
                   ? "Laid out for EPD_HW_Init: stored row k is picture column k, top pixel in "
                     "bit 7."
                   : "Laid out for EPD_HW_Init_GUI, as a rotation-270 canvas: (x, y) at row 199 "
                     "- x.";
    }
    if (layout == Layout::kGui270) {
        return "Laid out for epd::InitPanelReversed, as a rotation-270 canvas: (x, y) at row " +
               std::to_string(panel.height - 1) + " - x.";
    }
    return panel.upright == epd::Upright::kRowsAsColumns
               ? "Laid out for epd::InitPanel: stored row k is picture column k, top pixel in bit "
                 "7."
               : "Laid out for epd::InitPanel: stored row k is picture row k, leftmost pixel in "
                 "bit 7.";
}

// "200 x 200 picture", or "122 x 250 picture for the 2.13-bwr panel": what the arrays hold.
std::string PictureOf(const epd::Panel& panel) {
    const Size size = UprightSize(panel);
    return std::to_string(size.width) + " x " + std::to_string(size.height) + " picture" +
           (IsDefault(panel) ? "" : " for the " + std::string(panel.name) + " panel");
}

// A layout that the panel has.
Layout PanelLayout(const Arguments& args, const epd::Panel& panel) {
    const Layout layout = ParseLayout(args.Get("--layout").value_or("full"));
    if (const std::optional<std::string> problem = LayoutProblem(panel, layout)) {
        throw UsageError("--layout gui270: " + *problem);
    }
    return layout;
}

// The help with the names of the panels the kit drives.
std::string Help() {
    std::string help = kHelp;
    const std::string mark = "PANELS";
    help.replace(help.find(mark), mark.size(), std::string(epd::PanelNames()));
    return help;
}

std::vector<std::uint8_t> BytesOf(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> BytesOf(const Plane& plane) {
    return std::vector<std::uint8_t>(plane.begin(), plane.end());
}

// --red-as where red cannot be shown: on a panel without red, or with --no-red.
void CheckRedAs(const Arguments& args, const epd::Panel& panel, bool no_red) {
    if (args.Has("--red-as") && panel.red && !no_red) {
        throw UsageError(
            "--red-as says what red becomes where it cannot be shown: on a panel "
            "without red, or with --no-red; the " +
            std::string(panel.name) + " panel shows red");
    }
}

// The one positional argument a command takes; for none or more, the message says which.
const std::string& OnePositional(const Arguments& args, const std::string& if_none,
                                 const std::string& if_more) {
    const std::vector<std::string>& positional = args.Positional();
    if (positional.size() != 1) {
        throw UsageError(positional.empty() ? if_none
                                            : if_more + std::to_string(positional.size()) + ": " +
                                                  ListArguments(positional));
    }
    return positional[0];
}

// The options that end a command line with the help, as in every program of the kit.
const std::set<std::string> kHelpOptions = {"--help", "-h"};

int Convert(const std::vector<std::string>& argv, std::ostream& out) {
    OptionNames names;
    names.valued = {"--threshold", "--layout",  "--cpp",    "--bw-cpp",  "--red-cpp", "--bw-name",
                    "--red-name",  "--comment", "--bw-raw", "--red-raw", "--panel",   "--red-as"};
    names.flags = {"--dither", "--no-red", "--quiet"};
    names.repeatable = {"--comment"};
    names.stops = kHelpOptions;
    const Arguments args(argv, names);
    if (args.Stop()) {
        out << Help();
        return 0;
    }
    const std::string& input =
        OnePositional(args, "convert needs one picture", "convert takes one picture, not ");

    const epd::Panel& panel = ParsePanel(args);
    QuantiseOptions options = ParseQuantise(args);
    CheckRedAs(args, panel, !options.allow_red);
    const bool no_red = !options.allow_red;
    options.allow_red = options.allow_red && panel.red;
    const Layout layout = PanelLayout(args, panel);
    if (!panel.red) {
        for (const char* option : {"--red-cpp", "--red-raw", "--red-name"}) {
            if (args.Has(option)) {
                throw UsageError(std::string(option) + " is for a panel with red: the " +
                                 std::string(panel.name) +
                                 " panel has the black/white plane alone");
            }
        }
    }
    const std::string bw_name = args.Get("--bw-name").value_or("picture_bw");
    const std::string red_name = args.Get("--red-name").value_or("picture_red");
    for (const std::string& name : {bw_name, red_name}) {
        if (const std::optional<std::string> problem = CppNameProblem(name)) {
            throw UsageError(*problem);
        }
    }
    if (bw_name == red_name) {
        throw UsageError("the two arrays need different names, not both '" + bw_name +
                         "': give --bw-name or --red-name another");
    }

    int outputs = 0;
    for (const char* option : {"--cpp", "--bw-cpp", "--red-cpp", "--bw-raw", "--red-raw"}) {
        if (const auto path = args.Get(option)) {
            if (path->empty()) {
                throw UsageError(std::string(option) + " needs a file name");
            }
            ++outputs;
        }
    }
    if (outputs == 0) {
        throw UsageError(
            "convert needs an output: --cpp, --bw-cpp, --red-cpp, --bw-raw or --red-raw");
    }

    const FittedPicture fitted = ReadFittedPicture(input, Fit::kFit, UprightSize(panel));
    const InkPicture inks = Quantise(fitted, options);
    const PlanePair planes = ToPlanes(panel, inks, layout);

    std::vector<std::string> comment{
        "Generated by epd_picture from " + input + " (" +
            (options.method == Method::kDither ? std::string("dithered")
                                               : "threshold " + std::to_string(options.threshold)) +
            (no_red ? ", no red" : "") + "); do not edit.",
        LayoutNote(panel, layout)};
    for (const std::string& line : args.All("--comment")) {
        comment.push_back(line);
    }
    const auto with_role = [&comment](const std::string& role) {
        std::vector<std::string> lines{role};
        lines.insert(lines.end(), comment.begin(), comment.end());
        return lines;
    };
    const std::string bw_role =
        "Black/white plane of a " + PictureOf(panel) + ": bit 1 white, 0 black.";
    const std::string red_role = "Red plane of a " + PictureOf(panel) + ": bit 1 no red, 0 red.";

    std::vector<OutputFile> files;
    if (const auto path = args.Get("--cpp")) {
        if (!panel.red) {
            files.push_back(
                OutputFile{*path, BytesOf(FormatCppArray(bw_name, planes.bw, with_role(bw_role)))});
        } else if (IsDefault(panel)) {
            files.push_back(OutputFile{
                *path, BytesOf(FormatCppArray(bw_name, planes.bw,
                                              with_role("Planes of a 200 x 200 picture, for "
                                                        "EPD_WhiteScreen_ALL(" +
                                                        bw_name + ", " + red_name + ").")) +
                               "\n" + FormatCppArray(red_name, planes.red, {}))});
        } else {
            files.push_back(OutputFile{
                *path, BytesOf(FormatCppArray(bw_name, planes.bw,
                                              with_role("Planes of a " + PictureOf(panel) + ": " +
                                                        bw_name + " and " + red_name + ".")) +
                               "\n" + FormatCppArray(red_name, planes.red, {}))});
        }
    }
    if (const auto path = args.Get("--bw-cpp")) {
        files.push_back(
            OutputFile{*path, BytesOf(FormatCppArray(bw_name, planes.bw, with_role(bw_role)))});
    }
    if (const auto path = args.Get("--red-cpp")) {
        files.push_back(
            OutputFile{*path, BytesOf(FormatCppArray(red_name, planes.red, with_role(red_role)))});
    }
    if (const auto path = args.Get("--bw-raw")) {
        files.push_back(OutputFile{*path, BytesOf(planes.bw)});
    }
    if (const auto path = args.Get("--red-raw")) {
        files.push_back(OutputFile{*path, BytesOf(planes.red)});
    }
    WriteFiles(files, {input});

    if (!args.Has("--quiet")) {
        int black = 0;
        int red = 0;
        for (const Ink ink : inks.pixels) {
            black += ink == Ink::kBlack ? 1 : 0;
            red += ink == Ink::kRed ? 1 : 0;
        }
        const Box& box = fitted.box;
        out << input << ": " << fitted.source_width << " x " << fitted.source_height
            << " fitted to " << box.width << " x " << box.height << " at (" << box.x << ", "
            << box.y << "); " << black << " black, "
            << (panel.red ? std::to_string(red) + " red, " : "")
            << (static_cast<long>(inks.pixels.size()) - black - red) << " white pixels\n";
    }
    return 0;
}

int Preview(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    OptionNames names;
    names.valued = {"--bw", "--red", "--layout", "--scale", "--panel", "--red-as"};
    names.stops = kHelpOptions;
    const Arguments args(argv, names);
    if (args.Stop()) {
        out << Help();
        return 0;
    }
    const std::string& output =
        OnePositional(args, "preview needs the PNG file to write", "preview writes one PNG, not ");
    if (!args.Has("--bw")) {
        throw UsageError("preview needs --bw FILE");
    }
    const epd::Panel& panel = ParsePanel(args);
    const Layout layout = PanelLayout(args, panel);
    const QuantiseOptions red = ParseQuantise(args);
    if (args.Has("--red-as") && (panel.red || !args.Has("--red"))) {
        throw UsageError("--red-as says what the red of --red becomes on a panel without red");
    }
    const int scale = args.Has("--scale") ? ParseInt("--scale", *args.Get("--scale"), 1,
                                                     MaxPreviewScale(UprightSize(panel)))
                                          : 1;

    PlanePair planes = BlankPlanes(panel);
    std::vector<std::string> inputs{*args.Get("--bw")};
    planes.bw = ReadPlaneFile(inputs.front(), panel).front().plane;
    if (const auto path = args.Get("--red")) {
        const std::vector<NamedPlane> arrays = ReadPlaneFile(*path, panel);
        planes.red = arrays.size() >= 2 ? arrays[1].plane : arrays.front().plane;
        inputs.push_back(*path);
    }
    int conflicts = 0;
    InkPicture inks = FromPlanes(panel, planes, layout, &conflicts);
    if (!panel.red) {
        ReplaceRed(inks, red.red_as);
        conflicts = 0;  // the red is what --red-as made of it
    }
    WriteFiles({OutputFile{output, EncodePng(Render(inks, scale))}}, inputs);
    if (conflicts != 0) {
        err << "epd_picture: warning: " << conflicts
            << " pixel(s) are black in the black/white plane and red in the red plane; shown "
               "red, as the panel shows them\n";
    }
    return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        if (args.empty()) {
            throw UsageError("no command: say convert or preview");
        }
        const std::string& command = args[0];
        if (kHelpOptions.count(command) != 0 || command == "help") {
            out << Help();
            return 0;
        }
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "convert") {
            return Convert(rest, out);
        }
        if (command == "preview") {
            return Preview(rest, out, err);
        }
        throw UsageError("unknown command '" + command + "': say convert or preview");
    } catch (const UsageError& e) {
        err << "epd_picture: " << e.what() << "\nTry 'epd_picture --help'.\n";
        return kExitUsage;
    } catch (const Error& e) {
        err << "epd_picture: " << e.what() << '\n';
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        err << "epd_picture: out of memory\n";
        return kExitFailure;
    }
}

}  // namespace epd_picture
