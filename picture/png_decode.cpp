// The PNG decoder: the file's chunks, read in large blocks, each checked by its CRC; the image
// data inflated by zlib into a small ring of blocks, on a thread of its own for a large
// picture, which checks the image data's CRCs as it goes; on the calling thread the blocks'
// Adler-32 checked, the rows unfiltered, expanded to 8-bit samples, composited over white and
// handed to the sink.
#include "png_decode.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "input_file.h"
#include "png_filter.h"

namespace epd_picture {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A picture is reduced to a panel's size; a side longer than this is a mistake or a bomb.
constexpr auto kMaxSide = static_cast<std::uint32_t>(kMaxPictureSide);
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;  // the largest length the format allows
constexpr std::size_t kChunkHeader = 8;                // length and type
constexpr std::size_t kChunkType = 4;
constexpr std::size_t kChunkCrc = 4;
// The chunks that decoding reads whole (header, palette, transparency, end) are small; one
// longer than this is refused unread.
constexpr std::size_t kMaxCheckedChunk = 1024;
constexpr std::size_t kReadBlock = 1024 * 1024;
constexpr std::size_t kIhdrLength = 13;
// Blocks in flight between the two threads, and how many blocks' worth of image data a
// picture must have for a second thread to pay for itself.
constexpr std::size_t kRingBlocks = 4;
constexpr std::uint64_t kThreadedFromBlocks = 4;
constexpr std::size_t kMaxBlock = std::size_t{1} << 30;  // what one inflate call can fill

constexpr std::uint32_t kMax16 = 0xFFFF;
constexpr std::uint32_t kMax8 = 0xFF;
constexpr int kRgb = 3;
constexpr std::uint8_t kWhite = 0xFF;

// Colour types, and the samples of a pixel of each.
constexpr int kGrey = 0;
constexpr int kColour = 2;
constexpr int kPaletted = 3;
constexpr int kGreyAlpha = 4;
constexpr int kColourAlpha = 6;

int SamplesPerPixel(int colour_type) {
    switch (colour_type) {
        case kColour:
            return 3;
        case kGreyAlpha:
            return 2;
        case kColourAlpha:
            return 4;
        default:
            return 1;
    }
}

bool IsLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

std::uint16_t BigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The bytes of a PNG: from a file, read in large blocks as they are needed, or from memory.
// Reading neither throws nor allocates, since it also runs on the inflating thread; the first
// reason it stopped is kept for the message.
class ByteSource {
  public:
    explicit ByteSource(const DecodeInput& input) : path_(input.name), file_(input.file) {
        if (input.bytes != nullptr) {
            memory_ = input.bytes->data();
            have_ = input.bytes->size();
            return;
        }
        block_.resize(kReadBlock);
        if (input.head != nullptr) {  // the first bytes, read from the file already
            have_ = std::min(input.head->size(), block_.size());
            std::copy_n(input.head->begin(), have_, block_.begin());
        }
    }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The next bytes, at least one, as many as lie in one piece; nullptr at the end of the
    // bytes or on a read error. They stay in place until the next call of Peek or Take.
    const std::uint8_t* Peek(std::size_t& count) {
        if (at_ == have_ && !Refill()) {
            count = 0;
            return nullptr;
        }
        count = have_ - at_;
        return (memory_ != nullptr ? memory_ : block_.data()) + at_;
    }
    // Takes n of the bytes that Peek showed.
    void Advance(std::size_t n) { at_ += n; }

    // Copies the next n bytes to out (or skips them, for a null out), and adds them to a CRC
    // if one is given; false if they are not all there.
    bool Take(std::uint8_t* out, std::uint64_t n, uLong* crc = nullptr) {
        while (n > 0) {
            std::size_t count = 0;
            const std::uint8_t* from = Peek(count);
            if (from == nullptr) {
                return false;
            }
            const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(n, count));
            if (out != nullptr) {
                std::memcpy(out, from, part);
                out += part;
            }
            if (crc != nullptr) {
                *crc = crc32_z(*crc, from, part);
            }
            at_ += part;
            n -= part;
        }
        return true;
    }

    // Whether the bytes end here; false too on a read error.
    bool AtEnd() {
        std::size_t count = 0;
        return Peek(count) == nullptr && what_ == nullptr;
    }

    // Where the chunk whose header comes next starts: what a failure about it names.
    void MarkChunk() { chunk_at_ = base_ + at_; }

    // Notes why decoding stops, with the type of the chunk it is about (the one marked last) or
    // a detail, unless a reason is noted already.
    void Fail(const char* what, const std::uint8_t* chunk_type = nullptr,
              const char* detail = nullptr) {
        if (what_ != nullptr) {
            return;
        }
        what_ = what;
        detail_ = detail;
        if (chunk_type != nullptr) {
            about_chunk_ = true;
            failed_at_ = chunk_at_;
            std::copy_n(chunk_type, kChunkType, chunk_.begin());
        }
    }

    // Whether the rules' stop asks to give up now: for the calling thread, while the other
    // may read.
    bool AskedToStop() const { return file_ != nullptr && file_->Stopped(); }
    // Whether the reading was given up, or should be now; once no other thread reads.
    bool Stopped() const { return stopped_ || AskedToStop(); }

    // Why the bytes stopped, as a message; empty if they just ended. A chunk is named by its
    // place, and by its type where the format defines that type: nothing of the file's own is
    // quoted.
    std::string ErrorMessage() const {
        if (stopped_) {
            return StoppedInputMessage(path_);
        }
        if (what_ == nullptr) {
            return "";
        }
        if (errno_ != 0) {
            return std::string(what_) + " " + path_ + ": " + std::strerror(errno_);
        }
        std::string message = what_;
        if (about_chunk_) {
            const char* const name = KnownChunk(chunk_.data());
            message = "at byte " + std::to_string(failed_at_) + ", " +
                      (name != nullptr ? "the " + std::string(name) + " chunk " : "a chunk ") +
                      what_;
        }
        if (detail_ != nullptr) {
            message += std::string(": ") + detail_;
        }
        return message;
    }

  private:
    // The name of a chunk type that the format defines, or nullptr for any other.
    static const char* KnownChunk(const std::uint8_t* type) {
        for (const char* known :
             {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "cHRM", "gAMA", "iCCP", "sBIT",
              "sRGB", "cICP", "mDCv", "cLLi", "iTXt", "tEXt", "zTXt", "bKGD", "hIST",
              "pHYs", "sPLT", "eXIf", "tIME", "acTL", "fcTL", "fdAT"}) {
            if (std::memcmp(type, known, kChunkType) == 0) {
                return known;
            }
        }
        return nullptr;
    }

    void FailErrno(const char* what) {
        if (what_ == nullptr) {
            what_ = what;
            errno_ = errno;
        }
    }

    void Stop() {
        if (what_ == nullptr) {
            what_ = "stopped";
            stopped_ = true;
        }
    }

    bool Refill() {
        if (memory_ != nullptr || file_ == nullptr) {
            return false;  // memory: its end
        }
        const ssize_t n = file_->Read(block_.data(), block_.size());
        if (n < 0 && errno == ECANCELED) {
            Stop();
        } else if (n < 0) {
            FailErrno("cannot read");
        }
        if (n <= 0) {
            return false;
        }
        base_ += have_;
        at_ = 0;
        have_ = static_cast<std::size_t>(n);
        return true;
    }

    std::string path_;
    InputFile* file_ = nullptr;
    std::vector<std::uint8_t> block_;
    const std::uint8_t* memory_ = nullptr;
    std::uint64_t base_ = 0;  // where in the file the block starts
    std::size_t at_ = 0;
    std::size_t have_ = 0;
    const char* what_ = nullptr;
    const char* detail_ = nullptr;
    int errno_ = 0;
    bool stopped_ = false;
    std::uint64_t chunk_at_ = 0;   // where the chunk marked last starts
    bool about_chunk_ = false;     // the failure is about that chunk, which starts at
    std::uint64_t failed_at_ = 0;  // ... this byte of the file
    std::array<std::uint8_t, kChunkType> chunk_{};  // and has this type
};

struct ChunkHeader {
    std::uint32_t length = 0;
    std::array<std::uint8_t, kChunkType> type{};
    bool Is(const char* name) const { return std::memcmp(type.data(), name, kChunkType) == 0; }
    // The CRC of the type, which the chunk's CRC starts from.
    uLong Crc() const { return crc32(0, type.data(), kChunkType); }
};

bool ReadChunkHeader(ByteSource& source, ChunkHeader& header) {
    source.MarkChunk();
    std::array<std::uint8_t, kChunkHeader> bytes{};
    if (!source.Take(bytes.data(), bytes.size())) {
        return false;
    }
    header.length = BigEndian32(bytes.data());
    std::copy_n(bytes.begin() + 4, kChunkType, header.type.begin());
    if (header.length > kMaxChunkLength) {
        source.Fail("has a length out of range", header.type.data());
        return false;
    }
    if (!std::all_of(header.type.begin(), header.type.end(), IsLetter)) {
        source.Fail("has an invalid type", header.type.data());
        return false;
    }
    return true;
}

// Takes the CRC that follows a chunk's data and compares it with crc, computed over its type
// and data. Every chunk is checked, those skipped too: a flipped bit anywhere, even in a
// chunk's type, is damage, not another picture.
bool TakeCrc(ByteSource& source, const std::uint8_t* type, uLong crc) {
    std::array<std::uint8_t, kChunkCrc> stored{};
    if (!source.Take(stored.data(), stored.size())) {
        return false;
    }
    if (BigEndian32(stored.data()) != static_cast<std::uint32_t>(crc)) {
        source.Fail("is damaged (bad CRC)", type);
        return false;
    }
    return true;
}

// Ancillary chunks (text, profiles, metadata: a lower-case first letter) are skipped, their
// bytes read only for the CRC, except the transparency chunk tRNS, so that no chunk can make
// the decoder allocate or inflate it, and a photo with a large profile still converts.
bool IsSkipped(const ChunkHeader& header) {
    return (header.type[0] & 0x20) != 0 && !header.Is("tRNS");
}

bool SkipChunk(ByteSource& source, const ChunkHeader& header) {
    uLong crc = header.Crc();
    return source.Take(nullptr, header.length, &crc) && TakeCrc(source, header.type.data(), crc);
}

// A chunk that decoding reads whole.
using ChunkData = std::array<std::uint8_t, kMaxCheckedChunk>;

bool ReadCheckedChunk(ByteSource& source, const ChunkHeader& header, ChunkData& data) {
    if (header.length > kMaxCheckedChunk) {
        source.Fail("is too long", header.type.data());
        return false;
    }
    uLong crc = header.Crc();
    return source.Take(data.data(), header.length, &crc) &&
           TakeCrc(source, header.type.data(), crc);
}

// What the chunks before the image data say about the picture.
struct ImageInfo {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int colour_type = 0;
    bool interlaced = false;
    // The palette: a pixel may name none beyond those the PLTE chunk gives, and an entry the
    // tRNS chunk gives no alpha for is opaque.
    int palette_entries = 0;  // 0: no PLTE chunk
    std::array<std::array<std::uint8_t, kRgb>, 256> palette{};
    std::array<std::uint8_t, 256> palette_alpha{};
    bool has_transparency = false;  // a tRNS chunk came
    // A grey or colour picture's transparent colour, from tRNS.
    bool keyed = false;
    std::array<std::uint16_t, kRgb> key{};

    int BitsPerPixel() const { return SamplesPerPixel(colour_type) * depth; }
};

bool ValidDepth(int colour_type, int depth) {
    switch (colour_type) {
        case kGrey:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case kPaletted:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case kColour:
        case kGreyAlpha:
        case kColourAlpha:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

bool ReadHeader(ByteSource& source, const ChunkHeader& header, const ChunkData& data,
                ImageInfo& info) {
    if (header.length != kIhdrLength) {
        source.Fail("has the wrong length", header.type.data());
        return false;
    }
    info.width = BigEndian32(&data[0]);
    info.height = BigEndian32(&data[4]);
    info.depth = data[8];
    info.colour_type = data[9];
    const int compression = data[10];
    const int filter_method = data[11];
    const int interlace = data[12];
    if (info.width == 0 || info.height == 0 || info.width > kMaxSide || info.height > kMaxSide) {
        source.Fail("gives a side of 0 or of more than 100000 pixels", header.type.data());
        return false;
    }
    if (!ValidDepth(info.colour_type, info.depth)) {
        source.Fail("gives no valid colour type and bit depth", header.type.data());
        return false;
    }
    if (compression != 0 || filter_method != 0 || interlace > 1) {
        source.Fail("gives an unknown compression, filter or interlace method", header.type.data());
        return false;
    }
    info.interlaced = interlace == 1;
    info.palette_alpha.fill(kMax8);
    return true;
}

bool ReadPalette(ByteSource& source, const ChunkHeader& header, const ChunkData& data,
                 ImageInfo& info) {
    if (info.palette_entries != 0) {
        source.Fail("comes twice", header.type.data());
        return false;
    }
    if (info.colour_type != kPaletted) {
        return true;  // a suggestion for viewers with few colours
    }
    if (header.length == 0 || header.length % kRgb != 0 || header.length > kRgb * 256) {
        source.Fail("has a length that is no palette", header.type.data());
        return false;
    }
    // Entries that no pixel can name are dropped; a tRNS chunk may not be longer than the rest.
    info.palette_entries = std::min(static_cast<int>(header.length / kRgb), 1 << info.depth);
    for (int i = 0; i < info.palette_entries; ++i) {
        std::copy_n(&data[static_cast<std::size_t>(i) * kRgb], kRgb, info.palette[i].begin());
    }
    return true;
}

// Takes the transparency from the tRNS chunk: an alpha for each of the first palette entries,
// or the one transparent grey or colour, whose key takes the sample's own bits only. A chunk
// that the picture cannot have is refused, as a damaged file: one after the first, one before
// the palette or longer than it, one of the wrong length, one in a picture with an alpha
// channel. Taking the first of them, or none, as decoders commonly do, would show a picture
// its maker never drew.
bool ReadTransparency(ByteSource& source, const ChunkHeader& header, const ChunkData& data,
                      ImageInfo& info) {
    if (info.has_transparency) {
        source.Fail("comes twice", header.type.data());
        return false;
    }
    info.has_transparency = true;
    if (info.colour_type == kPaletted) {
        if (info.palette_entries == 0) {
            source.Fail("comes before the PLTE chunk", header.type.data());
            return false;
        }
        if (header.length > static_cast<std::uint32_t>(info.palette_entries)) {
            source.Fail("is longer than the palette", header.type.data());
            return false;
        }
        std::copy_n(data.begin(), header.length, info.palette_alpha.begin());
        return true;
    }
    const std::size_t samples = info.colour_type == kGrey     ? 1
                                : info.colour_type == kColour ? kRgb
                                                              : 0;
    if (samples == 0) {
        source.Fail("comes in a picture with an alpha channel", header.type.data());
        return false;
    }
    if (header.length != 2 * samples) {
        source.Fail("has the wrong length", header.type.data());
        return false;
    }
    const std::uint32_t sample_mask = (1U << info.depth) - 1;
    info.keyed = true;
    for (std::size_t c = 0; c < samples; ++c) {
        info.key[c] = static_cast<std::uint16_t>(BigEndian16(&data[2 * c]) & sample_mask);
    }
    return true;
}

// Reads the chunks up to the first of the image data; true with the length of that chunk.
bool ReadToImageData(ByteSource& source, ImageInfo& info, std::uint32_t& first_length) {
    bool have_header = false;
    auto data = std::make_unique<ChunkData>();
    for (;;) {
        ChunkHeader header;
        if (!ReadChunkHeader(source, header)) {
            return false;
        }
        if (IsSkipped(header)) {
            if (!SkipChunk(source, header)) {
                return false;
            }
            continue;
        }
        if (header.Is("IDAT")) {
            if (!have_header) {
                source.Fail("comes before the IHDR chunk", header.type.data());
                return false;
            }
            if (info.colour_type == kPaletted && info.palette_entries == 0) {
                source.Fail("the PLTE chunk is missing");
                return false;
            }
            first_length = header.length;
            return true;
        }
        // Read and checked before anything it says counts, even its place.
        if (!ReadCheckedChunk(source, header, *data)) {
            return false;
        }
        if (!have_header && !header.Is("IHDR")) {
            source.Fail("comes before the IHDR chunk", header.type.data());
            return false;
        }
        if (header.Is("IHDR")) {
            if (have_header) {
                source.Fail("comes twice", header.type.data());
                return false;
            }
            have_header = true;
            if (!ReadHeader(source, header, *data, info)) {
                return false;
            }
        } else if (header.Is("PLTE")) {
            if (!ReadPalette(source, header, *data, info)) {
                return false;
            }
        } else if (header.Is("tRNS")) {
            if (!ReadTransparency(source, header, *data, info)) {
                return false;
            }
        } else if (header.Is("IEND")) {
            source.Fail("the file has no image data");
            return false;
        } else {
            source.Fail("is critical and unknown", header.type.data());
            return false;
        }
    }
}

// Reads the chunks after the image data, whose stream has ended, to the end chunk and the end
// of the file. Empty IDAT chunks may still follow the last one; anything the picture depends
// on must have come before the image data. Each chunk is checked before it is judged.
bool ReadToEnd(ByteSource& source) {
    auto data = std::make_unique<ChunkData>();
    bool image_data_over = false;  // a chunk of another type has come since
    for (;;) {
        ChunkHeader header;
        if (!ReadChunkHeader(source, header)) {
            return false;
        }
        const bool image_data = header.Is("IDAT");
        if (IsSkipped(header) || image_data) {
            if (!SkipChunk(source, header)) {
                return false;
            }
            if (image_data && image_data_over) {
                source.Fail("the IDAT chunks are not consecutive");
                return false;
            }
            if (image_data && header.length != 0) {
                source.Fail("the image data goes on after the end of its stream");
                return false;
            }
            image_data_over = image_data_over || !image_data;
            continue;
        }
        image_data_over = true;
        if (!ReadCheckedChunk(source, header, *data)) {
            return false;
        }
        if (header.Is("IEND")) {
            if (header.length != 0) {
                source.Fail("is not empty", header.type.data());
                return false;
            }
            if (!source.AtEnd()) {
                source.Fail("the file goes on after the IEND chunk");
                return false;
            }
            return true;
        }
        if (header.Is("IHDR")) {
            source.Fail("comes twice", header.type.data());
        } else if (header.Is("PLTE") || header.Is("tRNS")) {
            source.Fail("comes after the image data", header.type.data());
        } else {
            source.Fail("is critical and unknown", header.type.data());
        }
        return false;
    }
}

// One pass of the picture: the whole picture, or one of the seven of Adam7 interlacing.
struct Pass {
    int x0 = 0;
    int y0 = 0;
    int dx = 1;
    int dy = 1;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::size_t row_bytes = 0;  // without the filter byte
};

std::vector<Pass> PassesOf(const ImageInfo& info) {
    // First column, first row, column step and row step of each Adam7 pass.
    constexpr int kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    constexpr int kWhole[4] = {0, 0, 1, 1};
    std::vector<Pass> passes;
    for (int p = 0; p < (info.interlaced ? 7 : 1); ++p) {
        const int* geometry = info.interlaced ? kAdam7[p] : kWhole;
        Pass pass;
        pass.x0 = geometry[0];
        pass.y0 = geometry[1];
        pass.dx = geometry[2];
        pass.dy = geometry[3];
        const auto count = [](std::uint32_t size, int first, int step) {
            const auto from = static_cast<std::uint32_t>(first);
            const auto by = static_cast<std::uint32_t>(step);
            return size > from ? (size - from + by - 1) / by : 0;
        };
        pass.columns = count(info.width, pass.x0, pass.dx);
        pass.rows = count(info.height, pass.y0, pass.dy);
        const std::size_t bits =
            std::size_t{pass.columns} * static_cast<std::size_t>(info.BitsPerPixel());
        pass.row_bytes = (bits + 7) / 8;
        if (pass.columns != 0 && pass.rows != 0) {
            passes.push_back(pass);  // an empty pass has no bytes at all, not even filter bytes
        }
    }
    return passes;
}

}  // namespace

// Alpha compositing over white in 16-bit samples, rounded to 8 bits: the one rule for every
// kind of picture, so that an 8-bit and a 16-bit picture of the same pixels agree.
std::uint8_t OverWhite16(std::uint32_t sample, std::uint32_t alpha) {
    const std::uint32_t over = (sample * alpha + kMax16 * (kMax16 - alpha) + kMax16 / 2) / kMax16;
    return static_cast<std::uint8_t>((over * kMax8 + kMax16 / 2) / kMax16);
}

// The same for 8-bit samples and alpha, looked up: [alpha][sample].
const std::vector<std::uint8_t>& OverWhite8Table() {
    static const std::vector<std::uint8_t> table = [] {
        constexpr std::uint32_t kWiden = 257;  // 8 bits to 16: 0xAB -> 0xABAB
        std::vector<std::uint8_t> t((kMax8 + 1) * (kMax8 + 1));
        for (std::uint32_t a = 0; a <= kMax8; ++a) {
            for (std::uint32_t v = 0; v <= kMax8; ++v) {
                t[a * (kMax8 + 1) + v] = OverWhite16(v * kWiden, a * kWiden);
            }
        }
        return t;
    }();
    return table;
}

namespace {

// Turns the unfiltered rows of any kind of picture into 8-bit samples composited over white:
// one channel for grey pictures, three for colour and palette ones.
class RowExpander {
  public:
    explicit RowExpander(const ImageInfo& info)
        : depth_(info.depth), keyed_(info.keyed), key_(info.key) {
        const bool grey = (info.colour_type & kColour) == 0;
        channels_ = grey ? 1 : kRgb;
        out_.resize(static_cast<std::size_t>(info.width) * channels_);
        if (info.colour_type == kPaletted) {
            kind_ = Kind::kPalette;
            palette_entries_ = static_cast<std::size_t>(info.palette_entries);
            // Only a palette shorter than the depth can name leaves indices to check.
            check_indices_ = info.palette_entries < (1 << info.depth);
            const std::vector<std::uint8_t>& over8 = OverWhite8Table();
            for (std::size_t i = 0; i < info.palette.size(); ++i) {
                const std::uint8_t* by_alpha = &over8[info.palette_alpha[i] * (kMax8 + 1)];
                for (std::size_t c = 0; c < kRgb; ++c) {
                    levels_[i * kRgb + c] = by_alpha[info.palette[i][c]];
                }
            }
        } else if (info.depth == 16) {
            kind_ =
                grey ? (info.colour_type == kGreyAlpha ? Kind::kGreyAlpha16 : Kind::kGrey16)
                     : (info.colour_type == kColourAlpha ? Kind::kColourAlpha16 : Kind::kColour16);
        } else if (info.colour_type == kGreyAlpha || info.colour_type == kColourAlpha) {
            kind_ = info.colour_type == kGreyAlpha ? Kind::kGreyAlpha8 : Kind::kColourAlpha8;
            over8_ = OverWhite8Table().data();
        } else if (info.colour_type == kColour) {
            kind_ = info.keyed ? Kind::kColourKeyed8 : Kind::kColour8;
        } else if (info.depth == 8 && !info.keyed) {
            kind_ = Kind::kGrey8;
        } else {
            // Grey of 1 to 8 bits: each value scaled to 8 bits (a 1-bit 1 is 255, a 2-bit 1 is
            // 85), or white where it is the transparent one.
            kind_ = Kind::kGreyLevels;
            const std::uint32_t top = (1U << info.depth) - 1;
            for (std::uint32_t v = 0; v <= top; ++v) {
                levels_[v] = info.keyed && v == info.key[0]
                                 ? kWhite
                                 : static_cast<std::uint8_t>(v * kMax8 / top);
            }
        }
    }

    int Channels() const { return channels_; }
    std::size_t PaletteEntries() const { return palette_entries_; }
    std::size_t BadIndex() const { return bad_index_; }

    // The count pixels of an unfiltered row, Channels() samples each; nullptr if a pixel names
    // a palette entry that the palette does not have (BadIndex() is the highest in the row).
    const std::uint8_t* Expand(const std::uint8_t* row, std::size_t count) {
        std::uint8_t* out = out_.data();
        switch (kind_) {
            case Kind::kGrey8:
            case Kind::kColour8:
                return row;
            case Kind::kGreyLevels:
                for (std::size_t x = 0; x < count; ++x) {
                    out[x] = levels_[Index(row, x)];
                }
                break;
            case Kind::kPalette: {
                std::size_t highest = 0;
                for (std::size_t x = 0; x < count; ++x) {
                    const std::size_t index = Index(row, x);
                    highest = std::max(highest, index);
                    std::memcpy(out + x * kRgb, &levels_[index * kRgb], kRgb);
                }
                if (check_indices_ && highest >= palette_entries_) {
                    bad_index_ = highest;
                    return nullptr;
                }
                break;
            }
            case Kind::kColourKeyed8:
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint8_t* px = row + x * kRgb;
                    const bool clear = px[0] == key_[0] && px[1] == key_[1] && px[2] == key_[2];
                    for (std::size_t c = 0; c < kRgb; ++c) {
                        out[x * kRgb + c] = clear ? kWhite : px[c];
                    }
                }
                break;
            case Kind::kGreyAlpha8:
                for (std::size_t x = 0; x < count; ++x) {
                    out[x] = over8_[row[2 * x + 1] * (kMax8 + 1) + row[2 * x]];
                }
                break;
            case Kind::kColourAlpha8:
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint8_t* px = row + 4 * x;
                    const std::uint8_t* by_alpha = over8_ + px[3] * (kMax8 + 1);
                    for (std::size_t c = 0; c < kRgb; ++c) {
                        out[x * kRgb + c] = by_alpha[px[c]];
                    }
                }
                break;
            case Kind::kGrey16:
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint8_t* px = row + 2 * x;
                    out[x] = keyed_ && IsKey16(px, 1) ? kWhite : Opaque16(px);
                }
                break;
            case Kind::kColour16:
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint8_t* px = row + 2 * kRgb * x;
                    const bool clear = keyed_ && IsKey16(px, kRgb);
                    for (std::size_t c = 0; c < kRgb; ++c) {
                        out[x * kRgb + c] = clear ? kWhite : Opaque16(px + 2 * c);
                    }
                }
                break;
            case Kind::kGreyAlpha16:
                for (std::size_t x = 0; x < count; ++x) {
                    out[x] = OverWhite16(BigEndian16(row + 4 * x), BigEndian16(row + 4 * x + 2));
                }
                break;
            case Kind::kColourAlpha16:
                for (std::size_t x = 0; x < count; ++x) {
                    const std::uint8_t* px = row + 8 * x;
                    const std::uint32_t alpha = BigEndian16(px + 6);
                    for (std::size_t c = 0; c < kRgb; ++c) {
                        out[x * kRgb + c] = OverWhite16(BigEndian16(px + 2 * c), alpha);
                    }
                }
                break;
        }
        return out;
    }

  private:
    enum class Kind {
        kGrey8,
        kGreyLevels,
        kGrey16,
        kGreyAlpha8,
        kGreyAlpha16,
        kColour8,
        kColourKeyed8,
        kColour16,
        kColourAlpha8,
        kColourAlpha16,
        kPalette,
    };

    // Pixel x of a row of 1-, 2-, 4- or 8-bit values, the first in the high bits of a byte.
    std::size_t Index(const std::uint8_t* row, std::size_t x) const {
        const std::size_t bit = x * static_cast<std::size_t>(depth_);
        const unsigned shift = 8 - depth_ - static_cast<unsigned>(bit % 8);
        return (row[bit / 8] >> shift) & ((1U << depth_) - 1);
    }

    bool IsKey16(const std::uint8_t* px, std::size_t samples) const {
        for (std::size_t c = 0; c < samples; ++c) {
            if (BigEndian16(px + 2 * c) != key_[c]) {
                return false;
            }
        }
        return true;
    }

    static std::uint8_t Opaque16(const std::uint8_t* sample) {
        return OverWhite16(BigEndian16(sample), kMax16);
    }

    Kind kind_ = Kind::kGrey8;
    int depth_;
    bool keyed_;
    std::array<std::uint16_t, kRgb> key_;
    int channels_ = 1;
    const std::uint8_t* over8_ = nullptr;
    std::array<std::uint8_t, 256 * kRgb> levels_{};
    std::size_t palette_entries_ = 0;
    bool check_indices_ = false;
    std::size_t bad_index_ = 0;
    std::vector<std::uint8_t> out_;
};

// The zlib stream's header: compression method deflate, a window of at most 32 KB, a check
// of the two bytes, and no preset dictionary.
constexpr unsigned kDeflate = 8;
constexpr unsigned kMaxWindowCode = 7;  // 2^(7 + 8) bytes
constexpr unsigned kHeaderCheck = 31;
constexpr unsigned kPresetDictionary = 0x20;
constexpr int kWindowBits = 15;
constexpr std::size_t kTrailer = 4;  // the Adler-32 of the inflated bytes
constexpr std::array<std::uint8_t, kChunkType> kIdat{'I', 'D', 'A', 'T'};

// The image data: the IDAT chunks' contents, one zlib stream, inflated straight into the
// caller's blocks. The first chunk's header has been read. zlib inflates the deflate data
// only; the stream's header and its Adler-32 trailer are read here, and the caller computes
// the Adler-32 of the blocks with zlib, on its own thread, to compare with Checksum(). Each
// chunk's CRC is computed here as its bytes are handed to zlib, and checked at its end.
class Inflater {
  public:
    Inflater(ByteSource& source, std::uint32_t first_length)
        : source_(source), chunk_left_(first_length) {
        crc_ = crc32(0, kIdat.data(), kChunkType);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (started_) {
            inflateEnd(&stream_);
        }
    }

    bool Start() {
        started_ = inflateInit2(&stream_, -kWindowBits) == Z_OK;
        return started_;
    }

    // The Adler-32 the stream ends with, once Finish has succeeded.
    std::uint32_t Checksum() const { return checksum_; }

    // Fills out with the next n inflated bytes; false if the image data is damaged or ends
    // before them (the reason noted in the source).
    bool Fill(std::uint8_t* out, std::size_t n) {
        if (!have_header_ && !ReadHeader()) {
            return false;
        }
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(n);
        while (stream_.avail_out > 0) {
            if (ended_) {
                return FailData("the image data ends too early");
            }
            if (!Step()) {
                return false;
            }
        }
        return true;
    }

    // After the last row: the stream must end here, with its checksum right, inflate to
    // nothing more and be followed by nothing in its chunk, whose CRC ends the image data.
    bool Finish() {
        if (!have_header_ && !ReadHeader()) {
            return false;
        }
        std::array<std::uint8_t, 64> beyond{};
        while (!ended_) {
            stream_.next_out = beyond.data();
            stream_.avail_out = static_cast<uInt>(beyond.size());
            if (!Step()) {
                return false;
            }
            if (stream_.avail_out != beyond.size()) {
                return FailData("the image data holds more rows than the picture has");
            }
        }
        std::array<std::uint8_t, kTrailer> trailer{};
        if (!TakeStream(trailer.data(), trailer.size())) {
            return false;
        }
        checksum_ = BigEndian32(trailer.data());
        if (stream_.avail_in != 0 || chunk_left_ != 0) {
            return FailData("the image data goes on after the end of its stream");
        }
        return TakeCrc(source_, kIdat.data(), crc_);
    }

  private:
    bool ReadHeader() {
        std::array<std::uint8_t, 2> header{};
        if (!TakeStream(header.data(), header.size())) {
            return false;
        }
        have_header_ = true;
        const unsigned method = header[0] & 0x0F;
        const unsigned window = header[0] >> 4;
        const char* problem = ((header[0] << 8) | header[1]) % kHeaderCheck != 0
                                  ? "incorrect header check"
                              : method != kDeflate                   ? "unknown compression method"
                              : window > kMaxWindowCode              ? "invalid window size"
                              : (header[1] & kPresetDictionary) != 0 ? "it needs a dictionary"
                                                                     : nullptr;
        if (problem != nullptr) {
            return FailData("the image data is damaged", problem);
        }
        return true;
    }

    // Notes that the image data cannot be right, and why. A damaged chunk is the likelier
    // reason, so its CRC is checked first, over the rest of it: a flipped bit is then reported
    // as such, not as what zlib or the rows make of it.
    bool FailData(const char* what, const char* detail = nullptr) {
        if (source_.Take(nullptr, chunk_left_, &crc_) && TakeCrc(source_, kIdat.data(), crc_)) {
            source_.Fail(what, nullptr, detail);
        }
        chunk_left_ = 0;
        return false;
    }

    // Copies the next n bytes of the stream that are not deflate data (its header, its trailer).
    bool TakeStream(std::uint8_t* out, std::size_t n) {
        for (; n > 0; --n) {
            if (stream_.avail_in == 0 && !Feed()) {
                return false;
            }
            *out++ = *stream_.next_in++;
            --stream_.avail_in;
        }
        return true;
    }

    // One call of inflate, with input from the current chunk, or the next one.
    bool Step() {
        if (stream_.avail_in == 0 && !Feed()) {
            return false;
        }
        const int status = inflate(&stream_, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            ended_ = true;
        } else if (status != Z_OK) {
            const char* detail = stream_.msg != nullptr  ? stream_.msg
                                 : status == Z_MEM_ERROR ? "out of memory"
                                 : status == Z_NEED_DICT ? "it needs a dictionary"
                                                         : "zlib cannot inflate it";
            return FailData("the image data is damaged", detail);
        }
        return true;
    }

    // Points zlib at the next bytes of image data: those of the source's buffer that belong to
    // the current chunk, or else to the next chunk, which must be another IDAT.
    bool Feed() {
        while (chunk_left_ == 0) {
            ChunkHeader header;
            if (!TakeCrc(source_, kIdat.data(), crc_) || !ReadChunkHeader(source_, header)) {
                return false;
            }
            if (!header.Is("IDAT")) {
                return FailBetween(header);
            }
            chunk_left_ = header.length;
            crc_ = header.Crc();
        }
        std::size_t count = 0;
        const std::uint8_t* bytes = source_.Peek(count);
        if (bytes == nullptr) {
            return false;
        }
        const std::size_t part = std::min<std::size_t>(count, chunk_left_);
        source_.Advance(part);  // stays in place until the source is next read
        chunk_left_ -= static_cast<std::uint32_t>(part);
        crc_ = crc32_z(crc_, bytes, part);
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = static_cast<uInt>(part);
        return true;
    }

    // The image data stops at a chunk of another type before its stream ends: cut short, or,
    // where an IDAT chunk comes after that chunk, split, which the format forbids.
    bool FailBetween(const ChunkHeader& header) {
        ChunkHeader next;
        if (SkipChunk(source_, header) && ReadChunkHeader(source_, next) && next.Is("IDAT")) {
            source_.Fail("the IDAT chunks are not consecutive");
        } else {
            source_.Fail("the image data ends too early");
        }
        return false;
    }

    ByteSource& source_;
    z_stream stream_{};
    bool started_ = false;
    bool have_header_ = false;
    bool ended_ = false;
    std::uint32_t checksum_ = 0;
    std::uint32_t chunk_left_;  // bytes of the current chunk not yet given to zlib
    uLong crc_ = 0;             // of the current chunk's type and the bytes given to zlib
};

// The inflated image data in blocks, from the inflater to the rows. With a second thread the
// inflater fills a ring of blocks ahead while the caller works through the blocks before;
// without one, each block is filled when the caller asks for it.
class BlockPipeline {
  public:
    BlockPipeline(Inflater& inflater, std::uint64_t total, std::size_t block_bytes, bool threaded)
        : inflater_(inflater), total_(total), block_bytes_(block_bytes) {
        const std::size_t blocks = threaded ? kRingBlocks : 1;
        for (std::size_t i = 0; i < blocks; ++i) {
            ring_.emplace_back(block_bytes + kFilterSlack, std::uint8_t{0});
        }
        sizes_.resize(blocks);
        if (threaded) {
            try {
                thread_ = std::thread(&BlockPipeline::Produce, this);
            } catch (const std::system_error&) {
                // No thread to be had: the caller fills the blocks itself, one at a time.
            }
        }
    }
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;
    ~BlockPipeline() { Stop(); }

    // The next block: its bytes, and kFilterSlack more that may be read. False when the image
    // data failed (the reason noted in the source).
    bool Acquire(const std::uint8_t*& data, std::size_t& size) {
        if (!thread_.joinable()) {
            size = static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes_, total_ - made_));
            if (size == 0 || !inflater_.Fill(ring_[0].data(), size)) {
                return false;
            }
            made_ += size;
            data = ring_[0].data();
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        filled_.wait(lock, [this] { return produced_ > consumed_ || done_; });
        if (produced_ == consumed_) {
            return false;  // done without it: failed
        }
        const std::size_t slot = consumed_ % ring_.size();
        data = ring_[slot].data();
        size = sizes_[slot];
        return true;
    }

    // Gives the block from Acquire back, to be filled again.
    void Release() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++consumed_;
            }
            emptied_.notify_one();
        }
    }

    // After the last block: whether the stream ended where it should, checksum and all.
    bool Finish() {
        if (!thread_.joinable()) {
            return inflater_.Finish();
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            filled_.wait(lock, [this] { return done_; });
        }
        thread_.join();
        return !failed_;
    }

  private:
    // The inflating thread: fills each free block of the ring in turn, then checks the
    // stream's end. It stops early when the caller stops.
    void Produce() {
        bool ok = true;
        for (std::uint64_t made = 0; ok && made < total_;) {
            std::size_t slot = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                emptied_.wait(lock,
                              [this] { return stopping_ || produced_ - consumed_ < ring_.size(); });
                if (stopping_) {
                    return;
                }
                slot = produced_ % ring_.size();
            }
            const auto size =
                static_cast<std::size_t>(std::min<std::uint64_t>(block_bytes_, total_ - made));
            ok = inflater_.Fill(ring_[slot].data(), size);
            if (ok) {
                made += size;
                std::lock_guard<std::mutex> lock(mutex_);
                sizes_[slot] = size;
                ++produced_;
            }
            filled_.notify_one();
        }
        ok = ok && inflater_.Finish();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            failed_ = !ok;
        }
        filled_.notify_one();
    }

    void Stop() noexcept {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stopping_ = true;
            }
            emptied_.notify_one();
            thread_.join();
        }
    }

    Inflater& inflater_;
    const std::uint64_t total_;  // bytes of inflated image data in all
    const std::size_t block_bytes_;
    std::vector<std::vector<std::uint8_t>> ring_;
    std::vector<std::size_t> sizes_;  // of the data in each block of the ring
    std::uint64_t made_ = 0;          // one thread: bytes inflated so far
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable filled_;   // a block is ready, or the inflater is done
    std::condition_variable emptied_;  // a block is free, or the caller stops
    std::uint64_t produced_ = 0;       // blocks filled so far ...
    std::uint64_t consumed_ = 0;       // ... and given back
    bool done_ = false;
    bool failed_ = false;
    bool stopping_ = false;
};

// The inflated image data as rows of filter byte and filtered bytes, each in one piece with
// kFilterSlack readable bytes after it: inside its block where it fits, else put together
// from the blocks it spans.
class RowReader {
  public:
    RowReader(BlockPipeline& blocks, std::size_t max_row)
        : blocks_(blocks), joined_(max_row + kFilterSlack) {}

    // The next n bytes; nullptr when the image data failed.
    const std::uint8_t* Next(std::size_t n) {
        if (left_ == 0 && !Advance()) {
            return nullptr;
        }
        if (left_ >= n) {
            const std::uint8_t* row = at_;
            at_ += n;
            left_ -= n;
            return row;
        }
        for (std::size_t have = 0; have < n;) {
            if (left_ == 0 && !Advance()) {
                return nullptr;
            }
            const std::size_t part = std::min(n - have, left_);
            std::memcpy(joined_.data() + have, at_, part);
            have += part;
            at_ += part;
            left_ -= part;
        }
        return joined_.data();
    }

    // The Adler-32 of every byte so far.
    std::uint32_t Checksum() const { return static_cast<std::uint32_t>(checksum_); }

    // Gives the last block back, once its last row is used.
    void Done() {
        if (holding_) {
            blocks_.Release();
            holding_ = false;
        }
    }

  private:
    bool Advance() {
        Done();
        holding_ = blocks_.Acquire(at_, left_);
        if (holding_) {
            checksum_ = adler32_z(checksum_, at_, left_);
        }
        return holding_;
    }

    BlockPipeline& blocks_;
    std::vector<std::uint8_t> joined_;
    const std::uint8_t* at_ = nullptr;
    std::size_t left_ = 0;
    bool holding_ = false;
    uLong checksum_ = adler32(0, nullptr, 0);
};

}  // namespace

void DecodePngRows(const DecodeInput& input, RowSink& sink, const DecodeSettings& settings) {
    ByteSource source(input);
    const auto failed = [&source, &input]() {
        if (source.Stopped()) {
            throw ReadingStopped(StoppedInputMessage(input.name));
        }
        std::string why = source.ErrorMessage();
        if (why.empty()) {
            why = "the file ends too early";
        }
        return Error(input.name + ": cannot decode the PNG (" + why + ")");
    };
    if (source.AtEnd()) {
        throw Error(EmptyInputMessage(input.name));
    }
    std::array<std::uint8_t, kSignature.size()> signature{};
    if (!source.Take(signature.data(), signature.size()) || signature != kSignature) {
        if (source.Stopped()) {
            throw ReadingStopped(StoppedInputMessage(input.name));
        }
        throw Error(source.ErrorMessage().empty() ? input.name + ": not a PNG file"
                                                  : source.ErrorMessage());
    }
    ImageInfo info;
    std::uint32_t first_length = 0;
    if (!ReadToImageData(source, info, first_length)) {
        throw failed();
    }
    if (std::uint64_t{info.width} * info.height > input.max_pixels) {
        throw Error(input.name + ": " + std::to_string(info.width) + " x " +
                    std::to_string(info.height) + " pixels is more than " +
                    std::to_string(input.max_pixels / 1000000) + " megapixels");
    }

    const std::vector<Pass> passes = PassesOf(info);
    std::uint64_t total = 0;
    std::size_t max_row = 0;
    for (const Pass& pass : passes) {
        total += std::uint64_t{pass.rows} * (1 + pass.row_bytes);
        max_row = std::max(max_row, pass.row_bytes);
    }
    // The filters look one pixel to the left, at whole bytes: a pixel of under 8 bits counts as
    // one byte.
    const std::size_t pixel_bytes = std::max(1, info.BitsPerPixel() / 8);
    const std::size_t block_bytes = std::clamp<std::size_t>(settings.block_bytes, 1, kMaxBlock);
    const bool threaded =
        settings.pipeline == Pipeline::kTwoThreads ||
        (settings.pipeline == Pipeline::kBySize && total > kThreadedFromBlocks * block_bytes);

    RowExpander expander(info);
    Inflater inflater(source, first_length);
    if (!inflater.Start()) {
        throw Error(input.name + ": out of memory");
    }
    sink.Start(static_cast<int>(info.width), static_cast<int>(info.height), expander.Channels());
    std::vector<std::uint8_t> above(max_row + kFilterSlack);
    std::vector<std::uint8_t> current(max_row + kFilterSlack);
    {
        BlockPipeline blocks(inflater, total, block_bytes, threaded);
        RowReader rows(blocks, 1 + max_row);
        for (const Pass& pass : passes) {
            std::fill(above.begin(), above.end(), 0);
            for (std::uint32_t r = 0; r < pass.rows; ++r) {
                const std::uint8_t* row = rows.Next(1 + pass.row_bytes);
                if (row == nullptr) {
                    throw failed();
                }
                if (source.AskedToStop()) {
                    throw ReadingStopped(StoppedInputMessage(input.name));
                }
                if (!UnfilterRow(row[0], row + 1, above.data(), current.data(), pass.row_bytes,
                                 pixel_bytes)) {
                    throw Error(input.name +
                                ": cannot decode the PNG (a row has the unknown filter " +
                                std::to_string(row[0]) + ")");
                }
                const std::uint8_t* samples = expander.Expand(current.data(), pass.columns);
                if (samples == nullptr) {
                    throw Error(input.name +
                                ": cannot decode the PNG (a pixel names palette index " +
                                std::to_string(expander.BadIndex()) +
                                ", and the palette has entries 0 to " +
                                std::to_string(expander.PaletteEntries() - 1) + ")");
                }
                sink.Row(pass.y0 + static_cast<int>(r) * pass.dy, pass.x0, pass.dx,
                         static_cast<int>(pass.columns), samples);
                std::swap(above, current);
            }
        }
        rows.Done();
        if (!blocks.Finish()) {
            throw failed();
        }
        if (rows.Checksum() != inflater.Checksum()) {
            source.Fail("the image data is damaged", nullptr, "incorrect data check");
            throw failed();
        }
    }
    if (!ReadToEnd(source)) {
        throw failed();
    }
}

}  // namespace epd_picture
