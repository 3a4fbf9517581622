// The simulated panel from one run to the next: its state file kept and read back for every
// panel, refused by nobody when it is missing, damaged or another panel's, and the board that
// starts the next run in the same folder from it, with the power kept or cycled.
#include <gtest/gtest.h>
#include <lgpio.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "panel_state.h"
#include "sim.h"
#include "sim_support.h"

namespace {

namespace fs = std::filesystem;
using epdsim::Pixel;
using epdsim::detail::LoadPanel;
using epdsim::detail::SavePanel;

constexpr uint64_t kMs = 1'000'000;

class Folder {
  public:
    Folder() {
        char pattern[] = "/tmp/epd-state-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string State() const { return path_ + "/" + epdsim::kPanelStateFile; }
    std::string Read(const std::string& name) const {
        std::ifstream file(path_ + "/" + name, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
    }

  private:
    std::string path_;
};

// A panel's memory with something in every part of it.
epdsim::PanelMemory Marked(const epd::Panel& panel) {
    epdsim::PanelMemory memory;
    memory.bw_ram.resize(panel.PlaneBytes());
    memory.red_ram.resize(panel.PlaneBytes());
    for (size_t i = 0; i < memory.bw_ram.size(); ++i) {
        memory.bw_ram[i] = static_cast<uint8_t>(i * 7);
        memory.red_ram[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    memory.glass.resize(static_cast<size_t>(panel.width) * panel.Gates());
    for (size_t i = 0; i < memory.glass.size(); ++i) {
        memory.glass[i] = i % 3 == 0                 ? Pixel::Black
                          : i % 3 == 1 || !panel.red ? Pixel::White
                                                     : Pixel::Red;
    }
    memory.asleep = true;
    memory.partials_in_row = 3;
    memory.since_refresh_ns = 5000 * kMs;
    return memory;
}

TEST(PanelState, EveryPanelComesBackAsItWasKept) {
    for (const epd::Panel* panel : epd::Panels()) {
        Folder folder;
        const epdsim::PanelMemory kept = Marked(*panel);
        ASSERT_TRUE(SavePanel(folder.path(), *panel, kept)) << panel->name;
        const epdsim::detail::LoadedPanel loaded =
            LoadPanel(folder.path(), *panel, epdsim::Power::kKept);
        EXPECT_EQ(loaded.memory.bw_ram, kept.bw_ram) << panel->name;
        EXPECT_EQ(loaded.memory.red_ram, kept.red_ram) << panel->name;
        EXPECT_TRUE(loaded.memory.glass == kept.glass) << panel->name;
        EXPECT_TRUE(loaded.memory.asleep);
        EXPECT_EQ(loaded.memory.partials_in_row, 3u);
        ASSERT_TRUE(loaded.memory.since_refresh_ns.has_value());
        // The time since the refresh went on counting from the moment it was kept.
        EXPECT_GE(*loaded.memory.since_refresh_ns, 5000 * kMs);
        EXPECT_LT(*loaded.memory.since_refresh_ns, 65'000 * kMs);
        EXPECT_NE(loaded.account.find("as the last run left them"), std::string::npos)
            << loaded.account;
    }
}

TEST(PanelState, CycledPowerLosesTheRamAndWakesTheControllerButKeepsTheGlass) {
    const epd::Panel& panel = *epd::FindPanel("4.2-bwr");
    Folder folder;
    const epdsim::PanelMemory kept = Marked(panel);
    ASSERT_TRUE(SavePanel(folder.path(), panel, kept));
    const epdsim::detail::LoadedPanel loaded =
        LoadPanel(folder.path(), panel, epdsim::Power::kCycled);
    EXPECT_TRUE(loaded.memory.bw_ram.empty());
    EXPECT_TRUE(loaded.memory.red_ram.empty());
    EXPECT_FALSE(loaded.memory.asleep);
    EXPECT_TRUE(loaded.memory.glass == kept.glass);
    EXPECT_EQ(loaded.memory.partials_in_row, 3u);
    EXPECT_TRUE(loaded.memory.since_refresh_ns.has_value());
}

// The file's bytes with a CRC-32 of its own again, as a file of another making would have.
std::string Resealed(std::string bytes) {
    bytes.resize(bytes.size() - 4);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    }
    return bytes;
}

struct DamageCase {
    const char* name;
    std::string (*damage)(std::string);  // the kept file's bytes, to what is left of them
    const char* why;                     // in the trace's account
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr size_t kVersionAt = 13;  // after "EPDSIM-PANEL\n"

const DamageCase kDamage[] = {
    {"Empty", [](std::string) { return std::string(); }, "not a panel state file"},
    {"SomethingElse", [](std::string) { return std::string("\x89PNG\r\n\x1a\n and more"); },
     "not a panel state file"},
    {"CutShort", [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); },
     "check fails"},
    {"AByteChanged",
     [](std::string bytes) {
         bytes[bytes.size() / 2] ^= 0x10;
         return bytes;
     },
     "check fails"},
    {"AnotherVersion",
     [](std::string bytes) {
         bytes[kVersionAt] = 2;
         return Resealed(bytes);
     },
     "another version (2)"},
    {"ShorterThanItsFieldsSay",
     [](std::string bytes) {
         bytes.erase(bytes.size() - 100, 50);
         return Resealed(bytes);
     },
     "do not fit"},
    {"AnotherPanel",
     [](std::string bytes) {
         const size_t at = bytes.find("2.9-bw");
         bytes[at + 5] = 'X';  // "2.9-bX", of the same size
         return Resealed(bytes);
     },
     "another panel, 2.9-bX"},
};

class PanelStateDamaged : public testing::TestWithParam<DamageCase> {};

// Nothing is refused: the run starts from a fresh panel and its trace says why.
TEST_P(PanelStateDamaged, GivesAFreshPanel) {
    const epd::Panel& panel = *epd::FindPanel("2.9-bw");
    Folder folder;
    ASSERT_TRUE(SavePanel(folder.path(), panel, Marked(panel)));
    folder.Write(epdsim::kPanelStateFile, GetParam().damage(folder.Read(epdsim::kPanelStateFile)));
    const epdsim::detail::LoadedPanel loaded =
        LoadPanel(folder.path(), panel, epdsim::Power::kKept);
    EXPECT_TRUE(loaded.memory.bw_ram.empty());
    EXPECT_TRUE(loaded.memory.glass.empty());
    EXPECT_FALSE(loaded.memory.asleep);
    EXPECT_EQ(loaded.memory.partials_in_row, 0u);
    EXPECT_FALSE(loaded.memory.since_refresh_ns.has_value());
    EXPECT_NE(loaded.account.find(GetParam().why), std::string::npos) << loaded.account;
    EXPECT_NE(loaded.account.find("a fresh panel"), std::string::npos) << loaded.account;
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelStateDamaged, testing::ValuesIn(kDamage),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PanelState, AnotherPanelOfTheTableGivesAFreshPanel) {
    Folder folder;
    ASSERT_TRUE(
        SavePanel(folder.path(), *epd::FindPanel("2.9-bwr"), Marked(*epd::FindPanel("2.9-bwr"))));
    const epdsim::detail::LoadedPanel loaded =
        LoadPanel(folder.path(), *epd::FindPanel("1.54-bwr"), epdsim::Power::kKept);
    EXPECT_TRUE(loaded.memory.glass.empty());
    EXPECT_NE(loaded.account.find("another panel, 2.9-bwr"), std::string::npos) << loaded.account;
}

TEST(PanelState, AFileThatCannotBeWrittenLeavesNoEarlierOne) {
    const epd::Panel& panel = *epd::FindPanel("1.54-bw");
    Folder folder;
    ASSERT_TRUE(SavePanel(folder.path(), panel, Marked(panel)));
    // The temporary file of the next write cannot be made: a folder is in its place.
    fs::create_directory(folder.State() + ".part");
    EXPECT_FALSE(SavePanel(folder.path(), panel, Marked(panel)));
    EXPECT_FALSE(fs::exists(folder.State()));
}

// ---- The board across runs in one folder ------------------------------------------------

// A program on the 2.9-inch black-and-white panel, over the lgpio stand-in.
class Program {
  public:
    Program() {
        chip_ = lgGpiochipOpen(0);
        lgGpioClaimOutput(chip_, 0, 17, 1);
        lgGpioClaimOutput(chip_, 0, 25, 0);
        lgGpioClaimInput(chip_, 0, 24);
        spi_ = lgSpiOpen(0, 0, 4'000'000, 0);
    }
    ~Program() {
        lgSpiClose(spi_);
        lgGpiochipClose(chip_);
    }

    // Reset and the set-up of the panel's facts, with data entry 03.
    void SetUp() {
        lgGpioWrite(chip_, 17, 0);
        lguSleep(0.01);
        lgGpioWrite(chip_, 17, 1);
        lguSleep(0.01);
        WaitReady();
        Send(0x12, {});
        WaitReady();
        Send(0x01, {0x27, 0x01, 0x00});
        Send(0x11, {0x03});
        Send(0x44, {0x00, 0x0F});
        Send(0x45, {0x00, 0x00, 0x27, 0x01});
        Send(0x21, {0x00, 0x80});
    }
    // The whole panel `fill` in both RAMs, shown by a full refresh.
    void Full(uint8_t fill) {
        for (uint8_t ram : {uint8_t{0x24}, uint8_t{0x26}}) {
            Send(0x4E, {0x00});
            Send(0x4F, {0x00, 0x00});
            Send(ram, std::vector<uint8_t>(16 * 296, fill));
        }
        Update(0xF7);
    }
    // The first byte of rows 0 to 7 from `previous` to `next` by a partial refresh, the
    // previous picture written to the second RAM first or taken as the RAM holds it; then both
    // RAMs hold `next` there.
    void Partial(uint8_t previous, uint8_t next, bool write_previous = true) {
        Send(0x44, {0x00, 0x00});
        Send(0x45, {0x00, 0x00, 0x07, 0x00});
        if (write_previous) {
            Window(0x26, previous);
        }
        Window(0x24, next);
        Update(0xFC);
        Window(0x26, next);
    }
    void Sleep() { Send(0x10, {0x01}); }

  private:
    void Window(uint8_t ram, uint8_t fill) {
        Send(0x4E, {0x00});
        Send(0x4F, {0x00, 0x00});
        Send(ram, std::vector<uint8_t>(8, fill));
    }
    void Send(uint8_t command, const std::vector<uint8_t>& data) {
        lgGpioWrite(chip_, 25, 0);
        lgSpiWrite(spi_, reinterpret_cast<const char*>(&command), 1);
        lgGpioWrite(chip_, 25, 1);
        for (size_t at = 0; at < data.size(); at += 4096) {
            lgSpiWrite(spi_, reinterpret_cast<const char*>(data.data() + at),
                       static_cast<int>(std::min<size_t>(4096, data.size() - at)));
        }
    }
    void Update(uint8_t sequence) {
        Send(0x22, {sequence});
        Send(0x20, {});
        WaitReady();
    }
    void WaitReady() {
        while (lgGpioRead(chip_, 24) == 1) {
            lguSleep(0.001);
        }
    }

    int chip_ = -1;
    int spi_ = -1;
};

class BoardAcrossRuns : public testing::Test {
  protected:
    epdsim::Settings In(epdsim::Power power = epdsim::Power::kKept) const {
        epdsim::Settings settings = epdtest::QuietSettings();
        settings.out_dir = folder.path();
        settings.panel_model = epd::FindPanel("2.9-bw");
        settings.power = power;
        return settings;
    }
    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        for (const epdsim::Violation& violation : epdsim::Violations()) {
            codes.push_back(violation.code);
        }
        return codes;
    }
    // The first run: white on the whole panel, and where `partial` says so a partial refresh
    // of the first byte of rows 0 to 7 to black a second later; the run ends `then_ms` after.
    void FirstRun(bool partial, uint64_t then_ms) {
        epdsim::Reset(In());
        Program program;
        program.SetUp();
        program.Full(0xFF);
        if (partial) {
            lguSleep(1.0);
            program.Partial(0xFF, 0x00);
        }
        program.Sleep();
        lguSleep(static_cast<double>(then_ms) / 1000);
        epdsim::Finish();
        ASSERT_EQ(Codes(), std::vector<std::string>{});
    }

    Folder folder;
};

TEST_F(BoardAcrossRuns, ThePictureAndTheRamOutliveTheProgram) {
    FirstRun(false, 2000);
    epdsim::Reset(In());
    EXPECT_TRUE(epdsim::Panel().glass_known);
    EXPECT_TRUE(epdsim::Panel().deep_sleep) << "until the next program resets it";
    EXPECT_TRUE(std::all_of(epdsim::Panel().bw_ram, epdsim::Panel().bw_ram + 16 * 296,
                            [](uint8_t byte) { return byte == 0xFF; }));
    Program program;
    program.SetUp();
    program.Partial(0xFF, 0x00);
    program.Sleep();
    epdsim::Finish();
    EXPECT_EQ(Codes(), std::vector<std::string>{});
    ASSERT_EQ(epdsim::Refreshes().size(), 1u);
    EXPECT_EQ(epdsim::Refreshes()[0].mode, epd::RefreshMode::kPartial);
    EXPECT_EQ(epdsim::Refreshes()[0].picture[0][0], Pixel::Black);
    EXPECT_EQ(epdsim::Refreshes()[0].picture[8][0], Pixel::White) << "as the last run left it";
    EXPECT_NE(folder.Read("trace.txt")
                  .find("# Panel: 2.9-bw, 128 x 296 on an SSD1680; " + folder.State() +
                        ": the glass and the RAM as the last run left them."),
              std::string::npos)
        << folder.Read("trace.txt");
}

struct PowerCase {
    const char* name;
    epdsim::Power power;
    bool write_previous;  // the second RAM is written with the picture on the glass first
    std::vector<std::string> codes;
};

void PrintTo(const PowerCase& c, std::ostream* out) {
    *out << c.name;
}

class BoardPower : public BoardAcrossRuns, public testing::WithParamInterface<PowerCase> {};

// A partial refresh that takes its previous picture from the RAM works while the panel stayed
// powered; after a power cycle the RAM is noise, and only the picture written again will do.
TEST_P(BoardPower, DecidesWhatTheNextRunsPartialRefreshFinds) {
    const PowerCase& c = GetParam();
    FirstRun(false, 2000);
    epdsim::Reset(In(c.power));
    EXPECT_TRUE(epdsim::Panel().glass_known);
    EXPECT_EQ(epdsim::Panel().deep_sleep, c.power == epdsim::Power::kKept);
    Program program;
    program.SetUp();
    program.Partial(0xFF, 0x00, c.write_previous);
    program.Sleep();
    EXPECT_EQ(Codes(), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardPower,
    testing::Values(PowerCase{"KeptFromRam", epdsim::Power::kKept, false, {}},
                    PowerCase{"CycledFromRam", epdsim::Power::kCycled, false, {"partial-previous"}},
                    PowerCase{"CycledWrittenAgain", epdsim::Power::kCycled, true, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// A refresh of the last run and a partial refresh of this one are as far apart as the virtual
// time both runs spent after and before them, on however fast a clock, and the machine's time
// between the runs (milliseconds here).
TEST_F(BoardAcrossRuns, TheTimeOfTheLastRunsRefreshCountsForTheInterval) {
    for (const uint64_t then_ms : {100u, 1000u}) {
        FirstRun(true, then_ms);
        epdsim::Reset(In());
        Program program;
        program.SetUp();
        program.Partial(0x00, 0xFF);
        program.Sleep();
        EXPECT_EQ(Codes(), then_ms < 1000 ? std::vector<std::string>{"partial-interval"}
                                          : std::vector<std::string>{})
            << "the last run ended " << then_ms << " ms after its partial refresh";
    }
}

TEST_F(BoardAcrossRuns, APanelThatIsNotAttachedKeepsNothing) {
    epdsim::Settings settings = In();
    settings.panel_attached = false;
    epdsim::Reset(settings);
    Program program;
    program.SetUp();
    epdsim::Finish();
    EXPECT_FALSE(fs::exists(folder.State()));
}

}  // namespace
