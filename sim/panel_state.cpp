// The simulated panel's state file. A real panel keeps its picture unpowered, and its
// controller keeps its RAM while the Pi stays powered, from one program to the next; this file
// carries both, with what a partial refresh depends on, from one run in an output folder to the
// next. Its format, version 1, all numbers little-endian:
//
//   "EPDSIM-PANEL\n"                    what the file is
//   u32 version                         1
//   u8 n, n bytes                       the panel's name (epd::Panel::name)
//   u16 row bytes, u16 gates, u16 width the panel's geometry, checked against the name's
//   u8 flags                            1 the glass is known, 2 the controller is in deep
//                                       sleep, 4 a refresh was seen
//   u32                                 partial refreshes in a row
//   u64                                 ns since the last refresh began, when this was written
//   u64                                 the machine's CLOCK_BOOTTIME then, ns
//   u8 m, m bytes                       the id of the machine's boot then (empty: unknown)
//   gates x row bytes, four times       the black/white RAM, the red RAM, and the glass as a
//                                       plane of white and one of red (1: that colour)
//   u32                                 CRC-32 of every byte before it
//
// The time since the last refresh goes on counting between two runs on the machine's boot
// clock, which includes a suspend, as the panel rests through one; within a run it is the
// board's virtual clock, which tests run fast. A refresh of one run and a partial refresh of
// the next are then as far apart as the time both runs spent after and before them, on the
// clock each ran on, and the machine's time between the runs.
#include "panel_state.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "output_file.h"

namespace epdsim::detail {
namespace {

constexpr char kMagic[] = "EPDSIM-PANEL\n";
constexpr size_t kMagicBytes = sizeof kMagic - 1;
constexpr uint32_t kVersion = 1;
constexpr uint8_t kGlassKnown = 0x01;
constexpr uint8_t kAsleep = 0x02;
constexpr uint8_t kRefreshed = 0x04;
constexpr size_t kMaxFileBytes = 1 << 20;  // far more than the largest panel's four planes
constexpr uint64_t kNsPerSecond = 1'000'000'000;

uint64_t BootNs() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id.size() <= UINT8_MAX ? id : std::string();
}

uint32_t Crc(const std::string& bytes, size_t count) {
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(count)));
}

class Writer {
  public:
    void Number(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    }
    void Text(const std::string& text) {
        Number(text.size(), 1);
        out_ += text;
    }
    void Bytes(const std::vector<uint8_t>& bytes) { out_.append(bytes.begin(), bytes.end()); }
    void Raw(const char* bytes, size_t count) { out_.append(bytes, count); }
    std::string& out() { return out_; }

  private:
    std::string out_;
};

// Reads the fields in order; once one is missing every later read fails too.
class Reader {
  public:
    explicit Reader(const std::string& in, size_t end) : in_(in), end_(end) {}
    bool Number(uint64_t* value, int bytes) {
        if (!Has(static_cast<size_t>(bytes))) {
            return false;
        }
        *value = 0;
        for (int i = 0; i < bytes; ++i) {
            *value |= uint64_t{static_cast<uint8_t>(in_[at_++])} << (8 * i);
        }
        return true;
    }
    bool Text(std::string* text) {
        uint64_t size = 0;
        if (!Number(&size, 1) || !Has(size)) {
            return false;
        }
        *text = in_.substr(at_, size);
        at_ += size;
        return true;
    }
    bool Bytes(std::vector<uint8_t>* bytes, size_t count) {
        if (!Has(count)) {
            return false;
        }
        bytes->assign(in_.begin() + static_cast<std::ptrdiff_t>(at_),
                      in_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
        at_ += count;
        return true;
    }
    bool AtEnd() const { return ok_ && at_ == end_; }

  private:
    bool Has(size_t count) {
        ok_ = ok_ && count <= end_ - at_;
        return ok_;
    }
    const std::string& in_;
    const size_t end_;
    size_t at_ = 0;
    bool ok_ = true;
};

// The glass as two planes of the panel's rows, one bit a source: white, and red; both empty
// where the glass is not known.
void PackGlass(const epd::Panel& panel, const std::vector<Pixel>& glass,
               std::vector<uint8_t>* white, std::vector<uint8_t>* red) {
    white->assign(panel.PlaneBytes(), 0);
    red->assign(panel.PlaneBytes(), 0);
    if (glass.empty()) {
        return;
    }
    for (int gate = 0; gate < panel.Gates(); ++gate) {
        for (int source = 0; source < panel.width; ++source) {
            const Pixel pixel =
                glass[static_cast<size_t>(gate) * panel.width + static_cast<size_t>(source)];
            const size_t byte =
                static_cast<size_t>(gate) * panel.row_bytes + static_cast<size_t>(source / 8);
            const auto bit = static_cast<uint8_t>(0x80 >> (source % 8));
            if (pixel == Pixel::White) {
                (*white)[byte] |= bit;
            } else if (pixel == Pixel::Red) {
                (*red)[byte] |= bit;
            }
        }
    }
}

std::vector<Pixel> UnpackGlass(const epd::Panel& panel, const std::vector<uint8_t>& white,
                               const std::vector<uint8_t>& red) {
    std::vector<Pixel> glass(static_cast<size_t>(panel.width) * panel.Gates());
    for (int gate = 0; gate < panel.Gates(); ++gate) {
        for (int source = 0; source < panel.width; ++source) {
            const size_t byte =
                static_cast<size_t>(gate) * panel.row_bytes + static_cast<size_t>(source / 8);
            const auto bit = static_cast<uint8_t>(0x80 >> (source % 8));
            glass[static_cast<size_t>(gate) * panel.width + static_cast<size_t>(source)] =
                (red[byte] & bit)     ? Pixel::Red
                : (white[byte] & bit) ? Pixel::White
                                      : Pixel::Black;
        }
    }
    return glass;
}

std::string Path(const std::string& folder) {
    return folder + "/" + kPanelStateFile;
}

// What the file says, or why it cannot be used.
bool Parse(const std::string& in, const epd::Panel& panel, PanelMemory* memory, std::string* why) {
    constexpr size_t kCrcBytes = 4;
    if (in.size() < kMagicBytes + kCrcBytes || in.compare(0, kMagicBytes, kMagic) != 0) {
        *why = "it is not a panel state file";
        return false;
    }
    const size_t end = in.size() - kCrcBytes;
    uint64_t stored_crc = 0;
    for (size_t i = 0; i < kCrcBytes; ++i) {
        stored_crc |= uint64_t{static_cast<uint8_t>(in[end + i])} << (8 * i);
    }
    if (stored_crc != Crc(in, end)) {
        *why = "it is damaged: its check fails";
        return false;
    }
    Reader reader(in, end);
    std::vector<uint8_t> magic;
    uint64_t version = 0;
    reader.Bytes(&magic, kMagicBytes);
    if (!reader.Number(&version, 4) || version != kVersion) {
        *why = "it is of another version (" + std::to_string(version) + ")";
        return false;
    }
    std::string name;
    uint64_t row_bytes = 0, gates = 0, width = 0;
    if (!reader.Text(&name) || !reader.Number(&row_bytes, 2) || !reader.Number(&gates, 2) ||
        !reader.Number(&width, 2)) {
        *why = "it is cut short";
        return false;
    }
    if (name != panel.name || row_bytes != panel.row_bytes ||
        gates != static_cast<uint64_t>(panel.Gates()) || width != panel.width) {
        *why = "it is of another panel, " + name;
        return false;
    }
    uint64_t flags = 0, partials = 0, since = 0, boot_ns = 0;
    std::string boot_id;
    std::vector<uint8_t> white, red;
    const size_t plane = panel.PlaneBytes();
    if (!reader.Number(&flags, 1) || !reader.Number(&partials, 4) || !reader.Number(&since, 8) ||
        !reader.Number(&boot_ns, 8) || !reader.Text(&boot_id) ||
        !reader.Bytes(&memory->bw_ram, plane) || !reader.Bytes(&memory->red_ram, plane) ||
        !reader.Bytes(&white, plane) || !reader.Bytes(&red, plane) || !reader.AtEnd()) {
        *why = "its fields do not fit its size";
        return false;
    }
    if (flags & kGlassKnown) {
        memory->glass = UnpackGlass(panel, white, red);
    }
    memory->asleep = (flags & kAsleep) != 0;
    memory->partials_in_row = static_cast<uint32_t>(partials);
    if (flags & kRefreshed) {
        // The same boot: the machine's time between the runs; another, at least this boot's.
        const uint64_t now = BootNs();
        const bool same_boot = boot_id == BootId() && now >= boot_ns;
        const uint64_t between = same_boot ? now - boot_ns : now;
        memory->since_refresh_ns = since > UINT64_MAX - between ? UINT64_MAX : since + between;
    }
    return true;
}

}  // namespace

LoadedPanel LoadPanel(const std::string& folder, const epd::Panel& panel, Power power) {
    LoadedPanel loaded;
    const std::string path = Path(folder);
    const std::string fresh =
        ": a fresh panel, noise in its RAM and nothing known of what its glass shows";
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        loaded.account = "no " + path + fresh;
        return loaded;
    }
    std::string in;
    char buffer[4096];
    while (in.size() <= kMaxFileBytes && file.read(buffer, sizeof buffer).gcount() > 0) {
        in.append(buffer, static_cast<size_t>(file.gcount()));
    }
    std::string why;
    if (in.size() > kMaxFileBytes || file.bad()) {
        why = in.size() > kMaxFileBytes ? "it is too large" : "it cannot be read";
    } else if (Parse(in, panel, &loaded.memory, &why)) {
        if (power == Power::kCycled) {
            loaded.memory.bw_ram.clear();
            loaded.memory.red_ram.clear();
            loaded.memory.asleep = false;
            loaded.account = path +
                             ", the power cycled since: the glass as the last run left "
                             "it, noise in the RAM";
        } else {
            loaded.account = path + ": the glass and the RAM as the last run left them";
        }
        return loaded;
    }
    loaded.memory = PanelMemory{};
    loaded.account = path + " is not used, " + why + fresh;
    return loaded;
}

bool SavePanel(const std::string& folder, const epd::Panel& panel, const PanelMemory& memory) {
    Writer writer;
    writer.Raw(kMagic, kMagicBytes);
    writer.Number(kVersion, 4);
    writer.Text(std::string(panel.name));
    writer.Number(panel.row_bytes, 2);
    writer.Number(static_cast<uint64_t>(panel.Gates()), 2);
    writer.Number(panel.width, 2);
    const uint8_t flags = static_cast<uint8_t>((memory.glass.empty() ? 0 : kGlassKnown) |
                                               (memory.asleep ? kAsleep : 0) |
                                               (memory.since_refresh_ns ? kRefreshed : 0));
    writer.Number(flags, 1);
    writer.Number(memory.partials_in_row, 4);
    writer.Number(memory.since_refresh_ns.value_or(0), 8);
    writer.Number(BootNs(), 8);
    writer.Text(BootId());
    std::vector<uint8_t> white, red;
    PackGlass(panel, memory.glass, &white, &red);
    const std::vector<uint8_t> none(panel.PlaneBytes(), 0);
    writer.Bytes(memory.bw_ram.size() == none.size() ? memory.bw_ram : none);
    writer.Bytes(memory.red_ram.size() == none.size() ? memory.red_ram : none);
    writer.Bytes(white);
    writer.Bytes(red);
    writer.Number(Crc(writer.out(), writer.out().size()), 4);

    const std::string path = Path(folder);
    const std::string& out = writer.out();
    if (WriteWholeFile(path, [&out](std::FILE* file) {
            return std::fwrite(out.data(), 1, out.size(), file) == out.size();
        })) {
        return true;
    }
    const int error = errno;
    std::remove(path.c_str());  // an earlier state would pass for this one
    errno = error;
    return false;
}

}  // namespace epdsim::detail
