// Standard output and error of the C library swapped for memory streams, and back.
#include "output_capture.h"

#include <cstdlib>

namespace epdkit_python {

OutputCapture::OutputCapture() {
    Begin(stdout, out_);
    Begin(stderr, err_);
}

OutputCapture::~OutputCapture() {
    Finish();
}

void OutputCapture::Begin(std::FILE*& standard, Stream& stream) {
    std::fflush(standard);  // what is already buffered is not the call's
    stream.memory = open_memstream(&stream.bytes, &stream.size);
    if (stream.memory != nullptr) {
        stream.saved = standard;
        standard = stream.memory;
    }
}

std::string OutputCapture::End(std::FILE*& standard, Stream& stream) {
    if (stream.memory == nullptr) {
        return {};
    }
    standard = stream.saved;
    std::fclose(stream.memory);  // bytes and size are final now
    std::string text(stream.bytes != nullptr ? stream.bytes : "", stream.size);
    std::free(stream.bytes);
    stream = Stream{};
    return text;
}

OutputCapture::Text OutputCapture::Finish() {
    Text text;
    text.err = End(stderr, err_);
    text.out = End(stdout, out_);
    return text;
}

}  // namespace epdkit_python
