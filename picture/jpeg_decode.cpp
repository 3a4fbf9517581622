// The JPEG decoder: libjpeg-turbo reads the file through a source of our own (memory, or a
// descriptor in blocks, counted against the bound), with its warnings made errors, its memory
// bounded and its progressive scans counted; the EXIF orientation is read from the first APP1
// segment by a marker reader of our own, which keeps no other segment.
#include "jpeg_decode.h"

#include <unistd.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
// After jpeglib.h: the codes of its messages.
#include <jerror.h>
#include <cstdio>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input_file.h"

namespace epd_picture {
namespace {

// Far more than a photograph at its best quality (a 24-megapixel one is under 25 MB).
constexpr std::uint64_t kMaxJpegBytes = 64ULL * 1024 * 1024;
// libjpeg's own buffers: those of a row group for a baseline picture, the whole picture's
// coefficients (2 bytes a sample) for a progressive one; with the fitter and the read block the
// program stays under the library's 64 MB.
constexpr long kMaxDecoderMemory = 48L * 1024 * 1024;
// A progressive picture has a few scans, ten or so; thousands of tiny ones are a way to make
// decoding take minutes.
constexpr int kMaxScans = 500;
constexpr std::size_t kReadBlock = 256 * 1024;
constexpr int kRgb = 3;
constexpr int kCmyk = 4;
constexpr unsigned kMax8 = 0xFF;
constexpr std::array<std::uint8_t, 6> kExifMagic{'E', 'x', 'i', 'f', 0, 0};

// Why decoding stopped, where libjpeg's own message would not say it (kAsked: the rules' stop
// asked to give up).
enum class Stop { kNone, kTooLong, kCutShort, kReadError, kTooManyScans, kAsked };

struct Decoder {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    std::array<char, JMSG_LENGTH_MAX> message{};
    bool created = false;

    // The bytes: memory, or a file read in blocks after the bytes read from it already.
    const std::uint8_t* memory = nullptr;
    std::size_t memory_size = 0;
    InputFile* file = nullptr;
    const std::vector<std::uint8_t>* head = nullptr;
    std::vector<std::uint8_t> block;
    std::uint64_t read = 0;
    bool head_given = false;
    Stop stop = Stop::kNone;
    int read_errno = 0;

    bool exif_seen = false;
    int orientation = kUpright;
    std::vector<std::uint8_t> exif;

    ~Decoder() {
        if (created) {
            jpeg_destroy_decompress(&cinfo);
        }
    }
};

Decoder& Of(j_common_ptr cinfo) {
    return *static_cast<Decoder*>(cinfo->client_data);
}
Decoder& Of(j_decompress_ptr cinfo) {
    return *static_cast<Decoder*>(cinfo->client_data);
}

[[noreturn]] void Fail(j_common_ptr cinfo) {
    Decoder& d = Of(cinfo);
    (*cinfo->err->format_message)(cinfo, d.message.data());
    std::longjmp(d.jump, 1);
}

[[noreturn]] void Stopped(j_decompress_ptr cinfo, Stop why) {
    Of(cinfo).stop = why;
    std::longjmp(Of(cinfo).jump, 1);
}

// A warning is damaged data that libjpeg would decode as something else (grey where the file
// ends, a row of noise): refused, as the PNG decoder refuses a file that breaks the format.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0) {
        Fail(cinfo);
    }
}

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr cinfo) {
    Decoder& d = Of(cinfo);
    if (d.memory != nullptr || d.file == nullptr) {
        Stopped(cinfo, Stop::kCutShort);  // memory is given whole, at the first call
    }
    std::size_t n = 0;
    if (!d.head_given && d.head != nullptr && !d.head->empty()) {
        d.head_given = true;
        n = std::min(d.head->size(), d.block.size());
        std::copy_n(d.head->begin(), n, d.block.begin());
    } else {
        const ssize_t got = d.file->Read(d.block.data(), d.block.size());
        if (got < 0 && errno == ECANCELED) {
            Stopped(cinfo, Stop::kAsked);
        }
        if (got < 0) {
            d.read_errno = errno;
            Stopped(cinfo, Stop::kReadError);
        }
        if (got == 0) {
            Stopped(cinfo, Stop::kCutShort);
        }
        n = static_cast<std::size_t>(got);
    }
    d.read += n;
    if (d.read > kMaxJpegBytes) {
        Stopped(cinfo, Stop::kTooLong);
    }
    cinfo->src->next_input_byte = d.block.data();
    cinfo->src->bytes_in_buffer = n;
    return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
    jpeg_source_mgr* src = cinfo->src;
    while (count > 0) {
        if (src->bytes_in_buffer == 0) {
            FillInput(cinfo);
        }
        const auto step = std::min(static_cast<std::size_t>(count), src->bytes_in_buffer);
        src->next_input_byte += step;
        src->bytes_in_buffer -= step;
        count -= static_cast<long>(step);
    }
}

void TermSource(j_decompress_ptr) {}

void OnProgress(j_common_ptr cinfo) {
    // The decoder's own struct, reached through the client data rather than by a cast of the
    // common one (which 32-bit Arm's alignment rules refuse).
    j_decompress_ptr decompress = &Of(cinfo).cinfo;
    if (decompress->progressive_mode && decompress->input_scan_number > kMaxScans) {
        Stopped(decompress, Stop::kTooManyScans);
    }
}

std::uint8_t NextByte(j_decompress_ptr cinfo) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0) {
        FillInput(cinfo);
    }
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
}

// An APP1 segment: the first that holds EXIF is kept for its orientation, every other
// skipped, so that no number of segments costs memory.
boolean ReadApp1(j_decompress_ptr cinfo) {
    Decoder& d = Of(cinfo);
    const unsigned high = NextByte(cinfo);
    const long length = static_cast<long>((high << 8) | NextByte(cinfo)) - 2;
    if (length < 0) {
        Stopped(cinfo, Stop::kCutShort);
    }
    if (d.exif_seen) {
        SkipInput(cinfo, length);
        return TRUE;
    }
    d.exif.resize(static_cast<std::size_t>(length));
    for (std::uint8_t& byte : d.exif) {
        byte = NextByte(cinfo);
    }
    if (d.exif.size() >= kExifMagic.size() &&
        std::equal(kExifMagic.begin(), kExifMagic.end(), d.exif.begin())) {
        d.exif_seen = true;
        d.orientation = ExifOrientation(d.exif.data(), d.exif.size());
    }
    d.exif.clear();
    d.exif.shrink_to_fit();
    return TRUE;
}

// Adobe's CMYK (and YCCK, which libjpeg turns into it) is stored inverted: 255 is no ink.
void CmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb, std::size_t pixels) {
    for (std::size_t x = 0; x < pixels; ++x) {
        const unsigned k = cmyk[4 * x + 3];
        for (std::size_t c = 0; c < kRgb; ++c) {
            rgb[kRgb * x + c] =
                static_cast<std::uint8_t>((cmyk[4 * x + c] * k + kMax8 / 2) / kMax8);
        }
    }
}

enum class Outcome { kDecoded, kTooLarge, kFailed };

// The steps that libjpeg may leave by longjmp: no object with a destructor lives here.
Outcome Decode(Decoder& d, RowSink& sink, std::uint64_t max_pixels, std::vector<std::uint8_t>& row,
               std::vector<std::uint8_t>& rgb) {
    if (setjmp(d.jump) != 0) {
        return Outcome::kFailed;
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.client_data = &d;
    d.cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    d.cinfo.src = &d.source;
    d.cinfo.progress = &d.progress;
    jpeg_set_marker_processor(&d.cinfo, JPEG_APP0 + 1, ReadApp1);
    jpeg_read_header(&d.cinfo, TRUE);

    const std::uint64_t width = d.cinfo.image_width;
    const std::uint64_t height = d.cinfo.image_height;
    if (width == 0 || height == 0 || width > static_cast<std::uint64_t>(kMaxPictureSide) ||
        height > static_cast<std::uint64_t>(kMaxPictureSide) || width * height > max_pixels) {
        return Outcome::kTooLarge;  // the caller words it, with the sizes
    }
    const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    const bool grey = d.cinfo.jpeg_color_space == JCS_GRAYSCALE;
    d.cinfo.out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    d.cinfo.dct_method = JDCT_ISLOW;  // the exact one: the same pixels on every processor
    jpeg_start_decompress(&d.cinfo);

    const int channels = grey ? 1 : kRgb;
    row.resize(static_cast<std::size_t>(width) * (cmyk ? kCmyk : channels));
    if (cmyk) {
        rgb.resize(static_cast<std::size_t>(width) * kRgb);
    }
    sink.Oriented(d.orientation);
    sink.Start(static_cast<int>(width), static_cast<int>(height), channels);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const int y = static_cast<int>(d.cinfo.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) {
            Stopped(&d.cinfo, Stop::kCutShort);
        }
        const std::uint8_t* samples = row.data();
        if (cmyk) {
            CmykToRgb(row.data(), rgb.data(), static_cast<std::size_t>(width));
            samples = rgb.data();
        }
        sink.Row(y, 0, 1, static_cast<int>(width), samples);
    }
    jpeg_finish_decompress(&d.cinfo);
    return Outcome::kDecoded;
}

std::uint32_t Read32(const std::uint8_t* p, bool big) {
    return big ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                     (std::uint32_t{p[2]} << 8) | p[3]
               : (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) |
                     (std::uint32_t{p[1]} << 8) | p[0];
}

std::uint16_t Read16(const std::uint8_t* p, bool big) {
    return static_cast<std::uint16_t>(big ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
}

}  // namespace

// The TIFF structure after "Exif\0\0": byte order, 42, the first directory's offset; its
// entries of 12 bytes, of which tag 0x0112 (a SHORT, count 1) is the orientation.
int ExifOrientation(const std::uint8_t* exif, std::size_t size) {
    constexpr std::uint16_t kOrientationTag = 0x0112;
    constexpr std::uint16_t kShort = 3;
    constexpr std::uint16_t kTiffMagic = 42;
    constexpr std::size_t kEntry = 12;
    constexpr int kLastOrientation = 8;
    if (size < kExifMagic.size() + 8) {
        return kUpright;
    }
    const std::uint8_t* tiff = exif + kExifMagic.size();
    const std::size_t tiff_size = size - kExifMagic.size();
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) {
        return kUpright;
    }
    if (Read16(tiff + 2, big) != kTiffMagic) {
        return kUpright;
    }
    const std::uint32_t directory = Read32(tiff + 4, big);
    if (directory > tiff_size || tiff_size - directory < 2) {
        return kUpright;
    }
    const std::size_t entries = Read16(tiff + directory, big);
    const std::size_t first = directory + 2;
    for (std::size_t i = 0; i < entries && (tiff_size - first) / kEntry > i; ++i) {
        const std::uint8_t* entry = tiff + first + i * kEntry;
        if (Read16(entry, big) == kOrientationTag && Read16(entry + 2, big) == kShort &&
            Read32(entry + 4, big) == 1) {
            const int value = Read16(entry + 8, big);
            return value >= kUpright && value <= kLastOrientation ? value : kUpright;
        }
    }
    return kUpright;
}

int DecodeJpegRows(const DecodeInput& input, RowSink& sink) {
    auto d = std::make_unique<Decoder>();
    d->cinfo.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = Fail;
    d->errors.emit_message = OnMessage;
    d->source.init_source = InitSource;
    d->source.fill_input_buffer = FillInput;
    d->source.skip_input_data = SkipInput;
    d->source.resync_to_restart = jpeg_resync_to_restart;
    d->source.term_source = TermSource;
    d->progress.progress_monitor = OnProgress;
    if (input.bytes != nullptr) {
        d->memory = input.bytes->data();
        d->memory_size = input.bytes->size();
        if (d->memory_size > kMaxJpegBytes) {
            throw Error(input.name + ": more than 64 MB of JPEG");
        }
        d->source.next_input_byte = d->memory;
        d->source.bytes_in_buffer = d->memory_size;
    } else {
        d->block.resize(kReadBlock);
        d->head = input.head;
        d->file = input.file;
    }

    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> rgb;
    const Outcome outcome = Decode(*d, sink, input.max_pixels, row, rgb);
    if (outcome == Outcome::kFailed) {
        switch (d->stop) {
            case Stop::kTooLong:
                throw Error(input.name + ": more than 64 MB of JPEG");
            case Stop::kCutShort:
                throw Error(input.name + ": cannot decode the JPEG (the file ends too early)");
            case Stop::kAsked:
                throw ReadingStopped(StoppedInputMessage(input.name));
            case Stop::kReadError:
                throw Error("cannot read " + input.name + ": " + std::strerror(d->read_errno));
            case Stop::kTooManyScans:
                throw Error(input.name + ": cannot decode the JPEG (more than " +
                            std::to_string(kMaxScans) + " progressive scans)");
            case Stop::kNone:
                break;
        }
        std::string why = d->message.data();
        if (d->errors.msg_code == JERR_NO_BACKING_STORE ||
            d->errors.msg_code == JERR_OUT_OF_MEMORY) {
            why = "it needs more than " + std::to_string(kMaxDecoderMemory / (1024 * 1024)) +
                  " MB to decode, as a progressive JPEG of this size does; save it as a baseline "
                  "JPEG or smaller";
        }
        throw Error(input.name + ": cannot decode the JPEG (" + why + ")");
    }
    const std::uint64_t width = d->cinfo.image_width;
    const std::uint64_t height = d->cinfo.image_height;
    if (outcome == Outcome::kTooLarge) {
        const std::string size = std::to_string(width) + " x " + std::to_string(height);
        if (width == 0 || height == 0) {
            throw Error(input.name + ": the JPEG has no pixels");
        }
        if (width > static_cast<std::uint64_t>(kMaxPictureSide) ||
            height > static_cast<std::uint64_t>(kMaxPictureSide)) {
            throw Error(input.name + ": " + size + " pixels; a side may be at most " +
                        std::to_string(kMaxPictureSide));
        }
        throw Error(input.name + ": " + size + " pixels is more than " +
                    std::to_string(input.max_pixels / 1000000) + " megapixels");
    }
    return d->orientation;
}

}  // namespace epd_picture
