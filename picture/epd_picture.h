// Picture <-> panel plane conversion for the 200 x 200 black/white/red panel: the library
// behind the epd_picture program, callable in-process by tests and other tools.
#pragma once

#include <array>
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

namespace epd_picture {

// The upright picture as a person sees the panel. Its columns are the planes' stored rows
// (docs/orientation.md); the panel is square, so the two frames have the same size.
constexpr int kPanelWidth = kEpdHeight;
constexpr int kPanelHeight = kEpdWidth;
constexpr int kPanelPixels = kPanelWidth * kPanelHeight;
constexpr std::size_t kRowBytes = kEpdRowBytes;
constexpr std::size_t kPlaneBytes = kEpdFrameBytes;
static_assert(kRowBytes * 8 == static_cast<std::size_t>(kPanelHeight),
              "a stored row holds one picture column");
static_assert(kEpdWidth == kEpdHeight, "a picture of the panel is square in every frame");

// One panel plane. Black/white plane: bit 1 white, 0 black. Red plane: bit 1 no red, 0 red.
using Plane = std::array<std::uint8_t, kPlaneBytes>;

struct PlanePair {
    Plane bw;
    Plane red;
};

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

// The upright 200 x 200 picture as the panel shows it, one ink per pixel: pixel (x, y) is
// pixels[y * kPanelWidth + x], x to the right, y down.
struct InkPicture {
    std::array<Ink, kPanelPixels> pixels;
};

// How stored rows map onto the upright picture (docs/orientation.md): kFullScreen for planes
// sent after EPD_HW_Init, kGui270 for planes sent after EPD_HW_Init_GUI, as a canvas at
// rotation 270 stores them.
enum class Layout { kFullScreen, kGui270 };

enum class Method { kThreshold, kDither };

struct QuantiseOptions {
    Method method = Method::kThreshold;
    int threshold = 128;    // non-red pixels with a luma at or above it turn white
    bool allow_red = true;  // false: black and white only, for a single plane
};

// Where the picture landed on the panel after fitting.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct FittedPicture {
    RgbImage canvas;  // 200 x 200, white outside the box
    Box box;
    int source_width = 0;  // the picture before fitting
    int source_height = 0;
};

// A picture is reduced to 200 x 200; a side longer than this is a mistake or a bomb, from a
// file or from memory.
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

// Scales the picture to fit 200 x 200 with its aspect kept (area average when shrinking,
// bilinear when enlarging, an exact copy at 200 x 200), centres it and pads with white. The
// averages are exact, rounded to the nearest level (a half upwards).
FittedPicture FitToPanel(const RgbImage& picture);

// Reads a PNG file and fits it to the panel: what convert and the show programs start from.
// The same pixels as FitToPanel(ReadPng(path)), for pictures of up to 64 megapixels, with
// the file read in blocks and the picture row by row (or pass by pass, interlaced): a few
// rows in memory, never the picture, and no chunk but those decoding needs. Throws Error.
FittedPicture ReadFittedPng(const std::string& path, const InputRules& rules = {});
// The same for a PNG file image in memory; name is the file name for messages.
FittedPicture DecodeFittedPng(const std::vector<std::uint8_t>& bytes, const std::string& name);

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

// Fits a picture in memory to the panel as ReadFittedPng fits a PNG of the same pixels: alpha
// composited over white and 16-bit levels rounded to 8 bits by the same rules, so that both
// give the same FittedPicture. Reads each row once, in order, copying none of them (but a row
// of alpha or 16-bit levels, once it is turned into 8-bit RGB or grey). Throws Error for a
// picture without pixels, with a side above kMaxPictureSide, or with a row missing.
FittedPicture FitPixelRows(const PixelRows& picture);

// Reduces the fitted picture to white, black and red. Threshold: a pixel is red where red is
// the nearest of the three inks, otherwise white where its luma reaches the threshold.
// Dither: serpentine Floyd-Steinberg error diffusion over the box towards the nearest ink.
// Outside the box every pixel is white.
InkPicture Quantise(const FittedPicture& fitted, const QuantiseOptions& options);

// Lays the picture out as the two planes. A red pixel is white in the black/white plane, so no
// pixel is black in one plane and red in the other.
PlanePair ToPlanes(const InkPicture& picture, Layout layout);

// Reads the planes back as the panel shows them: red where the red plane says red, otherwise
// the black/white plane decides. conflicts (if given) counts pixels that are black and red.
InkPicture FromPlanes(const PlanePair& planes, Layout layout, int* conflicts = nullptr);

// Upright RGB picture of the inks, each pixel drawn as a scale x scale square.
RgbImage Render(const InkPicture& picture, int scale);

// Number of pixels that are black in the black/white plane and red in the red plane.
int CountConflicts(const PlanePair& planes);

// C++ source of one plane: the comment lines, each written as // lines (a new line in one
// starts another, and none ends in a backslash that would join the next line to it), then
// "const uint8_t <name>[5000] = { ... };", which needs <cstdint> before it. Throws Error for a
// name that CppNameProblem refuses.
std::string FormatCppArray(const std::string& name, const Plane& plane,
                           const std::vector<std::string>& comment);

// Why name cannot name an array in C++ source (not an identifier, a keyword, reserved for the
// compiler, or declared by <cstdint>), or nothing if it can.
std::optional<std::string> CppNameProblem(const std::string& name);

struct NamedPlane {
    std::string name;
    Plane plane;
};

// Every "NAME[5000] = { ... }" array in C++ source of the kind FormatCppArray writes.
std::vector<NamedPlane> ParseCppArrays(const std::string& text, const std::string& origin);

// A plane file: raw (exactly 5000 bytes, one unnamed plane) or, by its extension (.inc .h .hpp
// .c .cc .cpp .cxx), C++ source of at most 1 MiB with one or more arrays. Reads no more than
// that, whatever the file is.
std::vector<NamedPlane> ReadPlaneFile(const std::string& path, const InputRules& rules = {});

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
