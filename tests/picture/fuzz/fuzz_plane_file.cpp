// Fuzzes reading plane files with any bytes, both as a raw plane file and as C++ source. A file
// is either refused with the tool's own Error or read into planes which, written out again as
// C++ source, read back under the same names with the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "epd_picture.h"

namespace {

using namespace epd_picture;

void Require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// Where the input is put for ReadPlaneFile: one scratch folder per fuzzing process.
class Scratch {
  public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_plane_file-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        Require(mkdtemp(name.data()) != nullptr);
        folder_ = name.data();
        raw = folder_ + "/plane.bin";
        source = folder_ + "/plane.inc";
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        unlink(raw.c_str());
        unlink(source.c_str());
        rmdir(folder_.c_str());
    }

    static void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Require(fd >= 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = write(fd, data + done, size - done);
            Require(n > 0);
            done += static_cast<std::size_t>(n);
        }
        Require(close(fd) == 0);
    }

    std::string raw;
    std::string source;

  private:
    std::string folder_;
};

bool SameArrays(const std::vector<NamedPlane>& a, const std::vector<NamedPlane>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const NamedPlane& x, const NamedPlane& y) {
                          return x.name == y.name && x.plane == y.plane;
                      });
}

// A raw plane file is read exactly when it holds exactly one plane's bytes.
void CheckRaw(const Scratch& scratch, const std::uint8_t* data, std::size_t size) {
    try {
        const std::vector<NamedPlane> planes = ReadPlaneFile(scratch.raw);
        Require(size == kPlaneBytes && planes.size() == 1);
        Require(std::equal(planes[0].plane.begin(), planes[0].plane.end(), data));
    } catch (const Error&) {
        Require(size != kPlaneBytes);
    }
}

void CheckSource(const Scratch& scratch) {
    std::vector<NamedPlane> parsed;
    try {
        parsed = ReadPlaneFile(scratch.source);
    } catch (const Error&) {
        return;
    }
    Require(!parsed.empty());

    // Written back, each array under its own name where that name can be written.
    std::string again;
    std::vector<NamedPlane> expected;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        NamedPlane array = parsed[i];
        try {
            again += FormatCppArray(array.name, array.plane, {});
        } catch (const Error&) {
            array.name = "plane_" + std::to_string(i);
            again += FormatCppArray(array.name, array.plane, {});
        }
        expected.push_back(array);
    }
    Require(SameArrays(ParseCppArrays(again, "again.inc"), expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    Scratch::Write(scratch.raw, data, size);
    Scratch::Write(scratch.source, data, size);
    CheckRaw(scratch, data, size);
    CheckSource(scratch);
    return 0;
}
