// Fuzzes reading plane files with any bytes, both as a raw plane file and as C++ source, for a
// panel of the table. A file is either refused with the tool's own Error or read into planes
// of that panel which, written out again as C++ source, read back under the same names with
// the same bytes.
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

// The panel a file is read for: one whose planes have the file's size where there is one, so
// that every plane size of the table is read, else one chosen by the size.
const epd::Panel& PanelFor(std::size_t size) {
    const epd::PanelList panels = epd::Panels();
    for (const epd::Panel* panel : panels) {
        if (panel->PlaneBytes() == size) {
            return *panel;
        }
    }
    return *panels.entries[size % panels.count];
}

// A raw plane file is read exactly when it holds exactly one plane's bytes.
void CheckRaw(const Scratch& scratch, const std::uint8_t* data, std::size_t size,
              const epd::Panel& panel) {
    try {
        const std::vector<NamedPlane> planes = ReadPlaneFile(scratch.raw, panel);
        Require(size == panel.PlaneBytes() && planes.size() == 1);
        Require(std::equal(planes[0].plane.begin(), planes[0].plane.end(), data));
    } catch (const Error&) {
        Require(size != panel.PlaneBytes());
    }
}

void CheckSource(const Scratch& scratch, const epd::Panel& panel) {
    std::vector<NamedPlane> parsed;
    try {
        parsed = ReadPlaneFile(scratch.source, panel);
    } catch (const Error&) {
        return;
    }
    Require(!parsed.empty());
    for (const NamedPlane& array : parsed) {
        Require(array.plane.size() == panel.PlaneBytes());
    }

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
    Require(SameArrays(ParseCppArrays(again, "again.inc", panel), expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Scratch scratch;
    Scratch::Write(scratch.raw, data, size);
    Scratch::Write(scratch.source, data, size);
    const epd::Panel& panel = PanelFor(size);
    CheckRaw(scratch, data, size, panel);
    CheckSource(scratch, panel);
    return 0;
}
