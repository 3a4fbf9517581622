// The panel model on its own: which misuses it reports, how its address counter walks and
// wraps, and what a refresh shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel.h"

namespace {

using epdsim::PanelModel;
using epdsim::Pixel;

// Feeds a PanelModel command and data bytes at explicit times and compares what it reports, or
// what its RAM view holds, with expected values. Driven owns the clock, the panel and a Recorder,
// which keeps violation codes and refreshed pictures in arrival order. The misuse table runs one
// scripted sequence per case and compares the whole code list, so an additional report fails a
// case just as a missing one does. Sequences usually begin with Reset and wait after slow
// commands, because a byte sent while the panel is busy is itself reported.
class Recorder : public epdsim::PanelListener {
  public:
    void OnViolation(uint64_t, const char* code, const std::string&) override {
        codes.push_back(code);
    }
    void OnRefresh(uint64_t, const epdsim::Picture& picture) override {
        pictures.push_back(picture);
    }
    std::vector<std::string> codes;
    std::vector<epdsim::Picture> pictures;
};

constexpr uint64_t kMs = 1'000'000;

// Drives the model the way a program would, with a clock that moves on.
class Driven {
  public:
    Driven() : panel(recorder, PanelModel::Timing{}) {}

    void Reset() {
        panel.SetResetLine(true, t += kMs);
        panel.SetResetLine(false, t += kMs);
        WaitReady();
    }
    // Steps in whole milliseconds, so the clock can stop slightly after the busy period ends.
    // Don't call it after the deep-sleep command: that busy state lasts until a hardware reset,
    // and the loop would spin on.
    void WaitReady() {
        while (panel.Busy(t)) {
            t += kMs;
        }
    }
    void Command(uint8_t value) { Byte(value, false); }
    void Data(std::initializer_list<uint8_t> values) {
        for (uint8_t value : values) {
            Byte(value, true);
        }
    }
    // Moves the clock 1000 ns per byte, so back-to-back commands are 1 µs apart, close enough for
    // the second to fall inside a software reset.
    void Byte(uint8_t value, bool data) {
        std::string note;
        panel.Byte(value, data, t += 1000, &note);
    }
    // The kit's configuration: full window, X up and Y down from (0, 199).
    void Configure(uint8_t scan) {
        Command(0x12);
        WaitReady();
        Command(0x01);
        // 0xC7 is 199, the last gate row, sent low byte first; the third byte carries the scan
        // direction.
        Data({0xC7, 0x00, scan});
        Command(0x11);
        Data({0x01});
        Command(0x44);
        // X counts bytes, not pixels: 0 to 0x18 is 25 bytes, or 200 pixels a row.
        Data({0x00, 0x18});
        Command(0x45);
        Data({0xC7, 0x00, 0x00, 0x00});
        Command(0x4E);
        Data({0x00});
        Command(0x4F);
        Data({0xC7, 0x00});
    }
    void Refresh() {
        Command(0x22);
        Data({0xF7});
        Command(0x20);
        WaitReady();
    }

    // Declared before panel because members are built in this order: the panel's constructor is
    // handed a recorder that already exists and will outlive it.
    Recorder recorder;
    PanelModel panel;
    uint64_t t = 0;
};

struct MisuseCase {
    const char* name;
    void (*run)(Driven&);
    std::vector<std::string> codes;
};

const MisuseCase kMisuses[] = {
    {"CorrectCycleHasNone",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         d.Command(0x24);
         d.Data({0xFF, 0x00});
         d.Refresh();
         d.Command(0x10);
         d.Data({0x01});
         d.panel.EndOfRun(d.t);
     },
     {}},
    {"DataBeforeAnyCommand",
     [](Driven& d) {
         d.Reset();
         d.Data({0x01});
     },
     {"data-without-command"}},
    {"ByteDuringReset",
     [](Driven& d) {
         d.panel.SetResetLine(true, d.t);
         d.Command(0x12);
     },
     {"reset"}},
    {"ByteWhileBusy",
     [](Driven& d) {
         d.Reset();
         d.Command(0x12);
         // Sent without WaitReady, which Configure calls at this same point.
         d.Command(0x01);  // the software reset is still running
     },
     {"busy"}},
    {"BytesInDeepSleepUntilAHardwareReset",
     [](Driven& d) {
         d.Reset();
         d.Command(0x10);
         d.Data({0x01});
         d.Command(0x24);
         d.Reset();
         // Accepted, since the hardware reset woke the panel; the single expected code belongs to
         // the 0x24 above.
         d.Command(0x12);
     },
     {"asleep"}},
    {"RamWrittenButSleptWithoutRefresh",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         d.Command(0x24);
         d.Data({0x00});
         d.Command(0x10);
         d.Data({0x01});
     },
     {"ram-not-shown"}},
    {"UnknownCommand",
     [](Driven& d) {
         d.Reset();
         d.Command(0x99);
     },
     {"unknown-command"}},
    {"TooFewParameters",
     [](Driven& d) {
         d.Reset();
         d.Command(0x44);
         d.Data({0x00});
         // The next command ends the parameter list of 0x44, which got one byte of two. This 0x45
         // has no parameters either, but no command follows to end its list.
         d.Command(0x45);
     },
     {"missing-parameters"}},
    {"TooManyParameters",
     [](Driven& d) {
         d.Reset();
         d.Command(0x11);
         d.Data({0x01, 0x02});
     },
     {"extra-parameter"}},
    {"ResetDuringARefresh",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         d.Command(0x22);
         d.Data({0xF7});
         d.Command(0x20);
         // Driven::Refresh would have waited for the end; here the reset line goes active while
         // the refresh is still running.
         d.Reset();
     },
     {"refresh-interrupted"}},
    {"RunEndsAwake",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         d.panel.EndOfRun(d.t);
     },
     {"awake-at-end"}},
};

void PrintTo(const MisuseCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(PanelMisuse, IsReported) {
    Driven d;
    GetParam().run(d);
    EXPECT_EQ(d.recorder.codes, GetParam().codes);
}

// The case name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PanelMisuse, testing::ValuesIn(kMisuses),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PanelCounter, ReturnsToTheFirstCornerAfterAWholePlane) {
    Driven d;
    d.Reset();
    d.Configure(0x00);
    d.Command(0x24);
    // 25 bytes times 200 rows is 5000, exactly one plane. Each value is i modulo 256, so the last
    // byte is 135.
    for (int i = 0; i < 5000; ++i) {
        d.Data({static_cast<uint8_t>(i)});
    }
    epdsim::PanelView view = d.panel.View(d.t);
    EXPECT_EQ(view.ram_x, 0);
    EXPECT_EQ(view.ram_y, 199);
    EXPECT_EQ(view.bw_ram[199 * 25 + 0], 0) << "byte 0 at the first corner";
    EXPECT_EQ(view.bw_ram[198 * 25 + 0], 25) << "row 1 one gate row lower";
    EXPECT_EQ(view.bw_ram[0 * 25 + 24], static_cast<uint8_t>(4999)) << "the last byte";
}

TEST(PanelCounter, MovesInYFirstInThatModeAndWrapsInsideASmallWindow) {
    Driven d;
    d.Reset();
    d.Command(0x11);
    d.Data({0x07});  // X up, Y up, Y first
    d.Command(0x44);
    d.Data({0x02, 0x03});
    d.Command(0x45);
    // Y 16 to 17 and X 2 to 3 make a window of four bytes. With Y first, the values land at
    // (2,16), (2,17), (3,16) and (3,17), and the fifth replaces the first.
    d.Data({0x10, 0x00, 0x11, 0x00});
    d.Command(0x4E);
    d.Data({0x02});
    d.Command(0x4F);
    d.Data({0x10, 0x00});
    d.Command(0x24);
    d.Data({1, 2, 3, 4, 5});
    const epdsim::PanelView view = d.panel.View(d.t);
    EXPECT_EQ(view.bw_ram[0x10 * 25 + 2], 5) << "the fifth byte wrapped to the first corner";
    EXPECT_EQ(view.bw_ram[0x11 * 25 + 2], 2);
    EXPECT_EQ(view.bw_ram[0x10 * 25 + 3], 3);
    EXPECT_EQ(view.bw_ram[0x11 * 25 + 3], 4);
    EXPECT_TRUE(d.recorder.codes.empty());
}

TEST(PanelPicture, RedWinsOverBlackAndTheScanDirectionMirrorsColumns) {
    for (uint8_t scan : {0x00, 0x01}) {
        Driven d;
        d.Reset();
        d.Configure(scan);
        d.Command(0x24);
        d.Data({0x3F});  // first byte: pixels 0 and 1 black
        d.Command(0x4E);
        // The counter moved on after the black byte; setting it back makes the red byte cover the
        // same eight pixels.
        d.Data({0x00});
        d.Command(0x4F);
        d.Data({0xC7, 0x00});
        d.Command(0x26);
        // The planes have opposite senses: a clear bit is black in 0x24, a set bit is red in 0x26.
        // 0x40 sets only the second bit from the left, pixel 1.
        d.Data({0x40});  // pixel 1 red as well
        d.Refresh();
        ASSERT_EQ(d.recorder.pictures.size(), 1u);
        const epdsim::Picture& picture = d.recorder.pictures[0];
        // The window starts at gate row 199, which shows as column 0 with scan 0 and as column 199
        // with scan 1.
        const size_t column = scan ? 199 : 0;
        EXPECT_EQ(picture[0][column], Pixel::Black);
        EXPECT_EQ(picture[1][column], Pixel::Red);
    }
}

TEST(PanelPicture, RamThatWasNeverWrittenShowsNoise) {
    Driven d;
    d.Reset();
    d.Configure(0x00);
    d.Refresh();
    ASSERT_EQ(d.recorder.pictures.size(), 1u);
    int black = 0, red = 0;
    for (const auto& row : d.recorder.pictures[0]) {
        for (Pixel pixel : row) {
            black += pixel == Pixel::Black;
            red += pixel == Pixel::Red;
        }
    }
    EXPECT_GT(black, 1000);
    EXPECT_GT(red, 1000);
}

TEST(PanelBusy, RefreshHoldsBusyForTheRefreshTimeAndDeepSleepUntilReset) {
    Driven d;
    d.Reset();
    d.Configure(0x00);
    d.Command(0x22);
    d.Data({0xF7});
    d.Command(0x20);
    const uint64_t started = d.t;
    // Asking about a later time leaves d.t alone, which is why WaitReady is still needed before
    // the sleep command below.
    EXPECT_TRUE(d.panel.Busy(started + 14'999 * kMs));
    EXPECT_FALSE(d.panel.Busy(started + 15'000 * kMs));
    d.WaitReady();
    d.Command(0x10);
    d.Data({0x01});
    EXPECT_TRUE(d.panel.Busy(d.t + 3'600'000 * kMs));
    EXPECT_EQ(d.panel.BusyUntil(d.t), UINT64_MAX);
}

}  // namespace
