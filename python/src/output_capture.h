// What the board libraries and the driver print, kept from a Python program's own standard
// output and error: their lines belong in the exception that says what happened.
#pragma once

#include <cstdio>
#include <string>

namespace epdkit_python {

// While one lives, the C library's stdout and stderr are streams in memory (glibc lets a
// program set them), so that whatever the libraries print through them is kept. Python's own
// sys.stdout and sys.stderr write to the descriptors and are left as they are. One at a time
// in the process: the Python package holds one lock around every call that makes one.
class OutputCapture {
  public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Puts the streams back and gives what each received; later calls give nothing more.
    struct Text {
        std::string out;
        std::string err;
    };
    Text Finish();

  private:
    struct Stream {
        std::FILE* saved = nullptr;  // the stream it stands in for
        std::FILE* memory = nullptr;
        char* bytes = nullptr;
        std::size_t size = 0;
    };
    static void Begin(std::FILE*& standard, Stream& stream);
    static std::string End(std::FILE*& standard, Stream& stream);
    Stream out_;
    Stream err_;
};

}  // namespace epdkit_python
