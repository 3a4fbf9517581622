// The PNG decoder behind ReadPng and ReadFittedPng: it reads the file's chunks, inflates the
// image data in large blocks, undoes the row filters and hands the picture over row by row
// (pass by pass when interlaced) as 8-bit samples, alpha already composited over white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "input_file.h"

namespace epd_picture {

// Receives the decoded rows: 8-bit samples, 1 (grey) or 3 (RGB) to a pixel.
class RowSink {
  public:
    virtual ~RowSink() = default;
    // Before Start: how the picture is to be turned to be upright (a JPEG's EXIF orientation,
    // 1 upright to 8), so that a sink that fits it can fit it to the turned size.
    virtual void Oriented(int orientation) { (void)orientation; }
    virtual void Start(int width, int height, int channels) = 0;
    // count pixels of row y at columns x0, x0 + dx, ...
    virtual void Row(int y, int x0, int dx, int count, const std::uint8_t* samples) = 0;
};

// How the image data is inflated: on a thread of its own while the calling thread undoes the
// filters and feeds the sink, or all on the calling thread. The same pixels either way.
enum class Pipeline {
    kBySize,      // two threads for a picture of more than a few blocks, else one
    kOneThread,   // never starts a thread
    kTwoThreads,  // always starts one (falls back to one thread where none can start)
};

struct DecodeSettings {
    Pipeline pipeline = Pipeline::kBySize;
    std::size_t block_bytes = 256 * 1024;  // inflated data handed over at a time
};

// The source of the bytes and the largest picture accepted: its width times its height.
struct DecodeInput {
    InputFile* file = nullptr;                         // a file, read in blocks ...
    const std::vector<std::uint8_t>* bytes = nullptr;  // ... or a file image in memory
    std::string name;                                  // for messages
    std::uint64_t max_pixels = 0;
    // The first bytes of the file, read from it already (to tell its kind): the decoder
    // takes them first and reads on from the file.
    const std::vector<std::uint8_t>* head = nullptr;
};

// Decodes the whole PNG into sink, and reads the file to its end, where the end chunk must
// be. Throws Error.
void DecodePngRows(const DecodeInput& input, RowSink& sink, const DecodeSettings& settings);

// Alpha compositing over white, the one rule for every picture, from a PNG file or from memory:
// a 16-bit sample and alpha to an 8-bit level, and the same for 8-bit ones looked up, the level
// of sample v at alpha a being OverWhite8Table()[a * 256 + v].
std::uint8_t OverWhite16(std::uint32_t sample, std::uint32_t alpha);
const std::vector<std::uint8_t>& OverWhite8Table();

// DecodePng and DecodeFittedPng with settings of their own, for tests of the pipeline.
RgbImage DecodePng(const std::vector<std::uint8_t>& bytes, const std::string& name,
                   const DecodeSettings& settings);
FittedPicture DecodeFittedPng(const std::vector<std::uint8_t>& bytes, const std::string& name,
                              const DecodeSettings& settings,
                              Size size = UprightSize(epd::DefaultPanel()));

}  // namespace epd_picture
