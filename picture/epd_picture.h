// Picture <-> panel plane conversion for the panels of the table (epd_panel.h): the library
// behind the epd_picture program, callable in-process by tests and other tools. Every function
// that depends on a panel takes it; where a call site is simpler without, an overload or a
// default argument stands for the default panel, the 1.54-inch 200 x 200 black/white/red one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "epd_geometry.h"
#include "epd_panel.h"

namespace epd_picture {

// A width and a height in pixels.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& other) const {
        return width == other.width && height == other.height;
    }
    bool operator!=(const Size& other) const { return !(*this == other); }
};

// The upright picture of a panel, as a person in front of it sees it.
constexpr Size UprightSize(const epd::Panel& panel) {
    return {panel.UprightWidth(), panel.UprightHeight()};
}

// The default panel's sizes, for call sites written for it: its upright picture is 200 x 200,
// its planes 5000 bytes of 200 stored rows.
constexpr int kPanelWidth = epd::DefaultPanel().UprightWidth();
constexpr int kPanelHeight = epd::DefaultPanel().UprightHeight();
constexpr int kPanelPixels = kPanelWidth * kPanelHeight;
constexpr std::size_t kRowBytes = epd::DefaultPanel().row_bytes;
constexpr std::size_t kPlaneBytes = epd::DefaultPanel().PlaneBytes();

// One panel plane: the panel's stored rows, row_bytes each, bit 7 of a byte the first pixel of
// its eight. Black/white plane: bit 1 white, 0 black. Red plane: bit 1 no red, 0 red. The bits
// of a row past the panel's width are never shown, and are 1 in every plane the library makes.
class Plane {
  public:
    static constexpr std::uint8_t kBlank = 0xFF;  // white in one plane, no red in the other

    // A blank plane of the default panel.
    Plane() : Plane(kPlaneBytes) {}
    explicit Plane(std::size_t bytes, std::uint8_t fill = kBlank) : bytes_(bytes, fill) {}
    explicit Plane(const epd::Panel& panel, std::uint8_t fill = kBlank)
        : Plane(panel.PlaneBytes(), fill) {}

    std::size_t size() const { return bytes_.size(); }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    std::vector<std::uint8_t>::iterator begin() { return bytes_.begin(); }
    std::vector<std::uint8_t>::iterator end() { return bytes_.end(); }
    std::vector<std::uint8_t>::const_iterator begin() const { return bytes_.begin(); }
    std::vector<std::uint8_t>::const_iterator end() const { return bytes_.end(); }
    void fill(std::uint8_t value) { bytes_.assign(bytes_.size(), value); }
    bool operator==(const Plane& other) const { return bytes_ == other.bytes_; }
    bool operator!=(const Plane& other) const { return bytes_ != other.bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

// The two planes of a picture. A panel without red has a red plane all the same, blank: what
// the library reads and writes as planes always comes in pairs of one size.
struct PlanePair {
    Plane bw;
    Plane red;
};

// Two blank planes (white, no red) of the panel's size.
PlanePair BlankPlanes(const epd::Panel& panel);

// Every failure of the library: bad input, bad options, files that cannot be read or written.
// The message is complete and meant for the user as it stands.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a program reads the files it is given. Whatever the rules, no open waits for a writer,
// a folder or a socket is refused with a message that says what it is, and a program run as
// root opens a file only with the rights of the user who could have put it where it was
// named (input_file.h).
struct InputRules {
    // A pipe or a device is read as a stream, as it comes (a one-shot program's standard
    // input, /dev/stdin, <(...)). Otherwise only a plain file is taken, and read no further than
    // its size when it was opened: what a program that must never wait on a file wants (a watch,
    // the Python binding).
    bool streams = true;
    // Asked between reads and between rows: true gives up the reading, and the call throws
    // ReadingStopped. Called from the thread that inflates a large picture too.
    std::function<bool()> stop;
};

// A reading that InputRules::stop gave up.
class ReadingStopped : public Error {
  public:
    using Error::Error;
};

// A picture as 8-bit sRGB, alpha already composited over white; pixel (x, y) is
// rgb[3 * (y * width + x)] and the two bytes after it.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

enum class Ink : std::uint8_t { kWhite, kBlack, kRed };

// An upright picture as a panel shows it, one ink per pixel: pixel (x, y) is
// pixels[y * width + x], x to the right, y down. Made white; by default of the default panel's
// 200 x 200.
struct InkPicture {
    InkPicture() : InkPicture(kPanelWidth, kPanelHeight) {}
    InkPicture(int w, int h, Ink fill = Ink::kWhite)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    explicit InkPicture(Size size, Ink fill = Ink::kWhite)
        : InkPicture(size.width, size.height, fill) {}

    Size size() const { return {width, height}; }
    Ink& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Ink at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    int width;
    int height;
    std::vector<Ink> pixels;
};

// How stored rows map onto the upright picture (docs/orientation.md).
//   kFullScreen: as the panel shows them after the kit's set-up with the gate scan from gate 0
//     (EPD_HW_Init on the default panel): on a panel that shows its stored rows as columns
//     (Upright::kRowsAsColumns), stored row k is the picture's column k and bit 7 of a row's
//     first byte its top pixel; on one that shows them as rows, stored row k is the picture's
//     row k and bit 7 of its first byte its leftmost pixel.
//   kGui270: as the drawing library stores a canvas at rotation 270, for planes sent with the
//     gate scan reversed (EPD_HW_Init_GUI): picture pixel (x, y) at stored row height - 1 - x,
//     column y. Only on a panel that shows its stored rows as columns, where that canvas is
//     the upright one; elsewhere a canvas at rotation 0 is upright and its planes are laid out
//     as kFullScreen says (CanvasOf).
enum class Layout { kFullScreen, kGui270 };

// Why the panel's planes cannot be laid out so, or nothing if they can.
std::optional<std::string> LayoutProblem(const epd::Panel& panel, Layout layout);

// The drawing library's upright canvas on a panel: the rotation that Image_Init is given for
// the panel's planes, and how the planes it draws are laid out.
struct CanvasGeometry {
    std::uint16_t rotation;
    Layout layout;
};
constexpr CanvasGeometry CanvasOf(const epd::Panel& panel) {
    return panel.upright == epd::Upright::kRowsAsColumns ? CanvasGeometry{270, Layout::kGui270}
                                                         : CanvasGeometry{0, Layout::kFullScreen};
}

enum class Method { kThreshold, kDither };

// What red in a picture becomes where the planes have no red: on a panel without red, or
// with allow_red false.
enum class RedAs {
    kLuminance,  // black or white by its lightness, as the threshold or the dither decides
    kBlack,      // what would be red is black
    kWhite,      // what would be red is white
};

struct QuantiseOptions {
    Method method = Method::kThreshold;
    int threshold = 128;    // non-red pixels with a luma at or above it turn white
    bool allow_red = true;  // false: black and white only, for a single plane
    RedAs red_as = RedAs::kLuminance;
};

// Where the picture landed on the panel after fitting.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct FittedPicture {
    RgbImage canvas;  // the size fitted to, white outside the box
    Box box;
    int source_width = 0;  // the picture before fitting
    int source_height = 0;
};

// A picture is reduced to a panel's few hundred pixels a side; a side longer than this is a
// mistake or a bomb, from a file or from memory.
constexpr int kMaxPictureSide = 100000;

// Reads a PNG of any kind (grey, colour, palette, with or without alpha, 1- to 16-bit,
// interlaced or not) and composites it over white, whole: 3 bytes a pixel, so at most 16
// megapixels (48 MB). For tests, previews and small pictures; convert uses ReadFittedPng.
// A file that fails a CRC or breaks a rule of the format on which the picture depends is
// refused, never shown otherwise than its maker drew it. Throws Error.
RgbImage ReadPng(const std::string& path, const InputRules& rules = {});
RgbImage DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& name);

// Encodes 8-bit RGB as a PNG file image.
std::vector<std::uint8_t> EncodePng(const RgbImage& image);

// Scales the picture to fit `size` (by default the default panel's 200 x 200) with its aspect
// kept (area average when shrinking, bilinear when enlarging, an exact copy at that size),
// centres it and pads with white. The averages are exact, rounded to the nearest level (a half
// upwards). Throws Error for a size without pixels.
FittedPicture FitToPanel(const RgbImage& picture, Size size = UprightSize(epd::DefaultPanel()));

// Reads a PNG file and fits it to `size`: what convert and the show programs start from.
// The same pixels as FitToPanel(ReadPng(path), size), for pictures of up to 64 megapixels,
// with the file read in blocks and the picture row by row (or pass by pass, interlaced): a few
// rows in memory, never the picture, and no chunk but those decoding needs. Throws Error.
FittedPicture ReadFittedPng(const std::string& path, Size size = UprightSize(epd::DefaultPanel()),
                            const InputRules& rules = {});
// The same for a PNG file image in memory; name is the file name for messages.
FittedPicture DecodeFittedPng(const std::vector<std::uint8_t>& bytes, const std::string& name,
                              Size size = UprightSize(epd::DefaultPanel()));

// How a picture meets the panel: kFit shows it whole, centred on white; kFill covers the
// panel, the picture's excess beyond the panel's aspect cut off equally at both ends.
enum class Fit { kFit, kFill };

// Reads a PNG or a JPEG (told apart by their first bytes) and fits or fills the panel with it:
// a PNG as ReadFittedPng reads it, a JPEG (baseline or progressive, grey, colour or CMYK) row by
// row with libjpeg-turbo, turned upright as its EXIF orientation says, within the same bounds:
// 64 megapixels, 64 MB of file, 64 MB of memory. A JPEG whose data is damaged or cut short is
// refused, as a PNG is. Throws Error.
FittedPicture ReadFittedPicture(const std::string& path, Fit fit = Fit::kFit,
                                Size size = UprightSize(epd::DefaultPanel()),
                                const InputRules& rules = {});
// The same for a file image in memory; name is the file name for messages.
FittedPicture DecodeFittedPicture(const std::vector<std::uint8_t>& bytes, const std::string& name,
                                  Fit fit = Fit::kFit,
                                  Size size = UprightSize(epd::DefaultPanel()));

// How the samples of a picture in memory are laid out, 8 bits each unless said otherwise.
enum class PixelLayout {
    kGrey,    // 1 byte a pixel
    kGrey16,  // 2 bytes a pixel: a 16-bit level, least significant byte first
    kRgb,     // 3 bytes: red, green, blue
    kRgbx,    // 4 bytes: red, green, blue and a byte that counts for nothing
    kRgba,    // 4 bytes: red, green, blue and alpha (not premultiplied)
};

// A picture as a program holds it in memory: one pointer per row, to width pixels, so that
// the rows may lie anywhere (in blocks, bottom-up, inside a larger picture).
struct PixelRows {
    int width = 0;
    int height = 0;
    PixelLayout layout = PixelLayout::kRgb;
    std::vector<const std::uint8_t*> rows;  // height of them
};

// Fits a picture in memory to `size` as ReadFittedPng fits a PNG of the same pixels: alpha
// composited over white and 16-bit levels rounded to 8 bits by the same rules, so that both
// give the same FittedPicture. Reads each row once, in order, copying none of them (but a row
// of alpha or 16-bit levels, once it is turned into 8-bit RGB or grey). Throws Error for a
// picture without pixels, with a side above kMaxPictureSide, or with a row missing.
FittedPicture FitPixelRows(const PixelRows& picture, Size size = UprightSize(epd::DefaultPanel()));

// Reduces the fitted picture to white, black and red, a picture of the fitted size. Threshold:
// a pixel is red where red is the nearest of the three inks, otherwise white where its luma
// reaches the threshold. Dither: serpentine Floyd-Steinberg error diffusion over the box
// towards the nearest ink. Outside the box every pixel is white. Without red, what would be
// red turns as options.red_as says: by luma, where the threshold or the dither weighs each
// pixel's lightness alone, or black or white, where the pixels that would be red with red
// allowed are.
InkPicture Quantise(const FittedPicture& fitted, const QuantiseOptions& options);

// Turns every red pixel black or white: by luminance red (a luma of 76) is dark, so black.
void ReplaceRed(InkPicture& picture, RedAs red_as);

// Lays the picture out as the panel's two planes; the picture must be the panel's upright
// size. A red pixel is white in the black/white plane, so no pixel is black in one plane and
// red in the other; on a panel without red, it is black (ReplaceRed first for another choice)
// and the red plane stays blank. The bits past the panel's width stay blank. Throws Error for
// a picture of another size or a layout the panel does not have (LayoutProblem).
PlanePair ToPlanes(const epd::Panel& panel, const InkPicture& picture, Layout layout);
// The default panel's.
PlanePair ToPlanes(const InkPicture& picture, Layout layout);

// Reads the planes back as the panel shows them: red where the red plane says red, otherwise
// the black/white plane decides; a picture of the panel's upright size. conflicts (if given)
// counts pixels that are black and red. The bits past the panel's width are not read. Throws
// Error for planes of another size or a layout the panel does not have.
InkPicture FromPlanes(const epd::Panel& panel, const PlanePair& planes, Layout layout,
                      int* conflicts = nullptr);
// The default panel's.
InkPicture FromPlanes(const PlanePair& planes, Layout layout, int* conflicts = nullptr);

// A preview is at most this many pixels a side (the default panel's at scale 16), so that it
// stays within the memory of a conversion.
constexpr int kMaxPreviewSide = 3200;
// The largest scale at which Render draws the picture, at most 16.
int MaxPreviewScale(Size size);

// Upright RGB picture of the inks, each pixel drawn as a scale x scale square. Throws Error for
// a scale below 1 or above MaxPreviewScale.
RgbImage Render(const InkPicture& picture, int scale);

// Number of pixels that are black in the black/white plane and red in the red plane, of those
// the panel shows. Throws Error for planes of another size.
int CountConflicts(const epd::Panel& panel, const PlanePair& planes);
// The default panel's.
int CountConflicts(const PlanePair& planes);

// For messages about plane sizes: the size of a plane of the panel (its width x its stored
// rows, in pixels); "plane" for the default panel and "plane of the 2.13-bwr panel (122 x 250)"
// for another; and the panels of the table whose planes have `bytes` bytes, "a plane of the
// 2.13-bwr or 2.13-bw panel (122 x 250)", or nothing if no panel's has.
std::string PlaneSizeOf(const epd::Panel& panel);
std::string PlaneOfPanel(const epd::Panel& panel);
std::optional<std::string> PanelsWithPlaneBytes(std::size_t bytes);

// C++ source of one plane: the comment lines, each written as // lines (a new line in one
// starts another, and none ends in a backslash that would join the next line to it), then
// "const uint8_t <name>[N] = { ... };" with the plane's N bytes, which needs <cstdint> before
// it. Throws Error for a name that CppNameProblem refuses.
std::string FormatCppArray(const std::string& name, const Plane& plane,
                           const std::vector<std::string>& comment);

// Why name cannot name an array in C++ source (not an identifier, a keyword, reserved for the
// compiler, or declared by <cstdint>), or nothing if it can.
std::optional<std::string> CppNameProblem(const std::string& name);

struct NamedPlane {
    std::string name;
    Plane plane;
};

// Every "NAME[N] = { ... }" array in C++ source of the kind FormatCppArray writes, each of the
// panel's PlaneBytes(); an array of another size is refused with a message that names both
// sizes (and the panels whose planes have its size).
std::vector<NamedPlane> ParseCppArrays(const std::string& text, const std::string& origin,
                                       const epd::Panel& panel = epd::DefaultPanel());

// A plane file of the panel: raw (exactly the panel's PlaneBytes(), one unnamed plane) or, by
// its extension (.inc .h .hpp .c .cc .cpp .cxx), C++ source of at most 1 MiB with one or more
// arrays. A raw file of another size is refused with a message that names both sizes and,
// where one has its size, the panels it fits. Reads no more than 1 MiB of source, or one byte
// more than the largest plane of the table, whatever the file is.
std::vector<NamedPlane> ReadPlaneFile(const std::string& path,
                                      const epd::Panel& panel = epd::DefaultPanel(),
                                      const InputRules& rules = {});

bool IsCppPath(const std::string& path);
// The whole file; Error if it has more than max_bytes, of which no more are read.
std::vector<std::uint8_t> ReadFile(const std::string& path, std::size_t max_bytes,
                                   const InputRules& rules = {});

struct OutputFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// Writes every file, or none. Each output must be a regular file (a link is followed to its
// file, which is replaced) or a new name, and neither one of the inputs nor another output,
// by the file itself, however spelled. Each is first written in full to a hidden temporary
// file in its own folder; only when all are written are they put in place, each in one step
// (readers see the old file or the new one, never a part). If putting one in place fails, the
// ones already in place get their old files back, on file systems that can exchange two names
// in one step (ext4, xfs, btrfs, tmpfs and most others); elsewhere the message names those
// that could not be restored. A replaced file keeps its mode, and its owner where allowed.
// Throws Error.
void WriteFiles(const std::vector<OutputFile>& files, const std::vector<std::string>& inputs = {});

// WriteFiles in its two steps. Staging checks every output and writes the temporary files;
// nothing at the outputs' names changes. Commit() puts them all in place (once). Temporary
// files that were not put in place are removed with the object.
//
// From staging to the end of the commit (or the object's end), the signals that stop a
// program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGXFSZ of a file size limit) are held on the
// calling thread, which must be the one to commit: one that comes before the commit has the
// temporary files removed, then acts (the call throws Error if it returns); one that comes
// during the commit acts once every output is in place. A signal the caller blocks or ignores
// stays as it is.
class StagedFiles {
  public:
    StagedFiles(const std::vector<OutputFile>& files, const std::vector<std::string>& inputs);
    StagedFiles(StagedFiles&& other) noexcept;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    StagedFiles& operator=(StagedFiles&&) = delete;
    ~StagedFiles();
    void Commit();

  private:
    struct Entry;
    struct SignalHold;
    void Stage(const std::vector<OutputFile>& files, const std::vector<std::string>& inputs);
    void StopIfSignalled();
    void PutInPlace();
    void Discard() noexcept;
    std::vector<Entry> entries_;
    std::unique_ptr<SignalHold> hold_;
};

}  // namespace epd_picture
