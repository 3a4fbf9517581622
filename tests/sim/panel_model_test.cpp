// The panel model on its own: which misuses it reports, how its address counter walks and
// wraps, what each refresh shows and how long it takes, for every panel of the table driven
// with the byte sequences the panels' facts give (written out here, not read from the kit's
// descriptions, which these tests hold to the facts), and what a panel keeps for the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "panel.h"

namespace {

using epd::RefreshMode;
using epdsim::PanelModel;
using epdsim::Pixel;

// Keeps what the model reports, in order of arrival, so that a test can compare whole lists. Each
// refresh adds one entry to modes and one to pictures, so the same index in both means the same
// refresh.
class Recorder : public epdsim::PanelListener {
  public:
    void OnViolation(uint64_t, const char* code, const std::string&) override {
        codes.push_back(code);
    }
    void OnRefresh(uint64_t, RefreshMode mode, const epdsim::Picture& picture) override {
        modes.push_back(mode);
        // Stores a copy, so a test can still look at an earlier picture after later refreshes.
        pictures.push_back(picture);
    }
    // Tests that go on after an expected report clear this list first, so that the next comparison
    // starts from empty.
    std::vector<std::string> codes;
    std::vector<RefreshMode> modes;
    std::vector<epdsim::Picture> pictures;
};

constexpr uint64_t kMs = 1'000'000;

// Drives the model the way a program would, with a clock that moves on.
class Driven {
  public:
    // An empty memory stands for a panel with no earlier run. Passing the memory of another Driven
    // continues on the panel that one left, with the clock t starting at 0 again.
    explicit Driven(const epd::Panel& model = epd::DefaultPanel(), epdsim::PanelMemory memory = {})
        : panel(recorder, model, PanelModel::Timing::For(model), std::move(memory)) {}

    // True holds the controller in reset and false releases it. Each edge comes 1 ms after the
    // last event, and the wait afterwards lets the next byte go out without a "busy" report.
    void Reset() {
        panel.SetResetLine(true, t += kMs);
        panel.SetResetLine(false, t += kMs);
        WaitReady();
    }
    // Steps in whole milliseconds, so a measured BUSY time is rounded up to the next one. It must
    // not be called in deep sleep: BUSY then stays high until a hardware reset, and the loop would
    // not end.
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
    void Data(const std::vector<uint8_t>& values) {
        for (uint8_t value : values) {
            Byte(value, true);
        }
    }
    void Send(uint8_t command, const std::vector<uint8_t>& data) {
        Command(command);
        Data(data);
    }
    // Every byte, command or data, goes through here and takes 1 microsecond of the test's clock,
    // so a plane of 5000 bytes takes 5 ms. The note the model writes is dropped.
    void Byte(uint8_t value, bool data) {
        std::string note;
        panel.Byte(value, data, t += 1000, &note);
    }
    // The kit's configuration of the 1.54-inch panel: full window, X up and Y down from
    // (0, 199).
    void Configure(uint8_t scan) {
        // The software reset raises BUSY, so the wait has to come before the next command, or that
        // one would be reported as "busy".
        Command(0x12);
        WaitReady();
        // The last gate row, low byte first: 0xC7 is 199, for 200 rows. The scan byte follows it.
        Send(0x01, {0xC7, 0x00, scan});
        Send(0x11, {0x01});
        // First and last byte of a row: 0x18 is 24, so 25 bytes or 200 pixels.
        Send(0x44, {0x00, 0x18});
        // Start row 199, end row 0, each low byte first. The start is the higher one because data
        // entry 0x01 counts Y down, and the counters below begin at that same corner.
        Send(0x45, {0xC7, 0x00, 0x00, 0x00});
        Send(0x4E, {0x00});
        Send(0x4F, {0xC7, 0x00});
    }
    // Runs an update sequence; returns how long BUSY stayed high.
    uint64_t Update(uint8_t sequence) {
        Send(0x22, {sequence});
        Command(0x20);
        // Taken after the byte of 0x20 has moved the clock, so that the result holds the BUSY time
        // without the cost of sending the sequence.
        const uint64_t started = t;
        WaitReady();
        return t - started;
    }
    // 0xF7 is the sequence the model reports as a full refresh.
    void Refresh() { Update(0xF7); }
    // After this a Reset() has to come before anything else is sent, or the bytes are reported as
    // "asleep".
    void Sleep() { Send(0x10, {0x01}); }

    // Declared before panel, which is constructed with a reference to it: members are built in the
    // order of their declaration.
    Recorder recorder;
    PanelModel panel;
    uint64_t t = 0;
};

// ---- Misuse of any panel ----------------------------------------------------------------

struct MisuseCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; all they work on comes
    // in through the Driven.
    void (*run)(Driven&);
    // The complete list expected, in order. An empty one means that nothing may be reported.
    std::vector<std::string> codes;
};

// The first case is the complete cycle without a report. Most of the others leave out or disturb
// one step of such a cycle, so that a single code is expected.
const MisuseCase kMisuses[] = {
    {"CorrectCycleHasNone",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         // Two bytes are enough: the rest of the RAM is left unwritten, which is not a misuse in
         // itself.
         d.Send(0x24, {0xFF, 0x00});
         d.Refresh();
         d.Sleep();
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
         // The line is set directly because Reset() would release it again, and the byte has to
         // arrive while it is held.
         d.panel.SetResetLine(true, d.t);
         d.Command(0x12);
     },
     {"reset"}},
    {"ByteWhileBusy",
     [](Driven& d) {
         d.Reset();
         d.Command(0x12);
         d.Command(0x01);  // the software reset is still running
     },
     {"busy"}},
    {"BytesInDeepSleepUntilAHardwareReset",
     [](Driven& d) {
         d.Reset();
         d.Sleep();
         d.Command(0x24);
         // The hardware reset ends deep sleep, so 0x12 after it adds no second "asleep".
         d.Reset();
         d.Command(0x12);
     },
     {"asleep"}},
    {"RamWrittenButSleptWithoutRefresh",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         d.Send(0x24, {0x00});
         d.Sleep();
     },
     {"ram-not-shown"}},
    {"RamRewrittenWithWhatTheGlassShowsIsNotLost",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         d.Send(0x24, {0x00});
         d.Refresh();
         // The first data byte moved the X counter on to 1. Setting both counters back makes the
         // second 0x00 land on the byte that the refresh has already shown.
         d.Send(0x4E, {0x00});
         d.Send(0x4F, {0xC7, 0x00});
         d.Send(0x24, {0x00});  // as shown
         d.Sleep();
     },
     {}},
    {"UnknownCommand",
     [](Driven& d) {
         d.Reset();
         d.Command(0x99);
     },
     {"unknown-command"}},
    {"TooFewParameters",
     [](Driven& d) {
         d.Reset();
         d.Send(0x44, {0x00});
         // A command with too few parameters can be recognised once the next command arrives,
         // since until then more data could follow. Nothing follows this 0x45, so its own missing
         // parameters add no second code.
         d.Command(0x45);
     },
     {"missing-parameters"}},
    {"TooManyParameters",
     [](Driven& d) {
         d.Reset();
         d.Send(0x11, {0x01, 0x02});
     },
     {"extra-parameter"}},
    {"ResetDuringARefresh",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         d.Send(0x22, {0xF7});
         d.Command(0x20);
         // The reset line goes active 1 ms after the refresh began, far inside the 15 s that a
         // full refresh takes on this panel.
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
    {"DisplayWithNoWaveformLoaded",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         d.Update(0xC7);  // display only: nothing loaded since the reset
     },
     {"no-waveform"}},
    {"WaveformForATemperatureNeverWritten",
     [](Driven& d) {
         d.Reset();
         d.Configure(0x00);
         // This loads a waveform for the temperature register, which nothing has written. The
         // 4.2-bwr facts below run the same sequence, but after 0x1A has set a temperature.
         d.Update(0x91);
     },
     {"no-temperature"}},
    {"UpdateControl1OptionsOneBitOff",
     [](Driven& d) {
         d.Reset();
         d.Send(0x21, {0x20, 0x00});  // neither normal, bypassed nor inverse
     },
     {"unmodelled-setting"}},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const MisuseCase& c, std::ostream* out) {
    *out << c.name;
}

class PanelMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(PanelMisuse, IsReported) {
    Driven d;
    GetParam().run(d);
    // Compares the whole list, so an extra, repeated or reordered report fails the test as much as
    // a missing one.
    EXPECT_EQ(d.recorder.codes, GetParam().codes);
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PanelMisuse, testing::ValuesIn(kMisuses),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Counter and picture of the default panel -------------------------------------------

TEST(PanelCounter, ReturnsToTheFirstCornerAfterAWholePlane) {
    // A plane is 25 bytes by 200 rows, 5000 bytes. Byte i is written as i modulo 256, so the value
    // found in a place tells which byte landed there.
    Driven d;
    d.Reset();
    d.Configure(0x00);
    d.Command(0x24);
    for (int i = 0; i < 5000; ++i) {
        d.Data({static_cast<uint8_t>(i)});
    }
    epdsim::PanelView view = d.panel.View(d.t);
    // The byte after the last one would go to (0, 199) again. Other tests rely on this wrap when
    // they write a second plane without setting the counters.
    EXPECT_EQ(view.ram_x, 0);
    EXPECT_EQ(view.ram_y, 199);
    EXPECT_EQ(view.bw_ram[199 * 25 + 0], 0) << "byte 0 at the first corner";
    EXPECT_EQ(view.bw_ram[198 * 25 + 0], 25) << "row 1 one gate row lower";
    // Byte 4999 is 199 rows of 25 plus 24, so it lands in byte 24 of row 199 - 199 = 0, and its
    // value is 4999 - 19 * 256 = 135.
    EXPECT_EQ(view.bw_ram[0 * 25 + 24], static_cast<uint8_t>(4999)) << "the last byte";
}

TEST(PanelCounter, MovesInYFirstInThatModeAndWrapsInsideASmallWindow) {
    Driven d;
    d.Reset();
    // With Y first, the window of X 2 to 3 and Y 0x10 to 0x11 is filled as (2, 0x10), (2, 0x11),
    // (3, 0x10), (3, 0x11). The fifth byte then overwrites the first, so 1 is not found anywhere
    // below.
    d.Send(0x11, {0x07});  // X up, Y up, Y first
    d.Send(0x44, {0x02, 0x03});
    d.Send(0x45, {0x10, 0x00, 0x11, 0x00});
    d.Send(0x4E, {0x02});
    d.Send(0x4F, {0x10, 0x00});
    d.Send(0x24, {1, 2, 3, 4, 5});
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
        // The highest bit is the leftmost pixel and 0 is black, so 0x3F, binary 00111111, blackens
        // pixels 0 and 1.
        d.Send(0x24, {0x3F});  // first byte: pixels 0 and 1 black
        // Both RAMs are written through the same counters, and the byte above moved X on. Without
        // going back, the red byte would land beside the black one.
        d.Send(0x4E, {0x00});
        d.Send(0x4F, {0xC7, 0x00});
        d.Send(0x26, {0x40});  // pixel 1 red as well
        d.Refresh();
        ASSERT_EQ(d.recorder.pictures.size(), 1u);
        const epdsim::Picture& picture = d.recorder.pictures[0];
        // Gate rows appear as columns of the upright picture: the first row written, 199, is
        // column 0 with scan 0x00 and column 199 with scan 0x01. Pixels along the row go down the
        // picture, which is why pixels 0 and 1 are looked up as picture[0] and picture[1].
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
    const std::vector<Pixel>& pixels = d.recorder.pictures[0].pixels();
    // The picture has 40,000 pixels. The bound of 1000 is far below what noise gives, yet a
    // picture of one colour would fail one of the two checks.
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), Pixel::Black), 1000);
    EXPECT_GT(std::count(pixels.begin(), pixels.end(), Pixel::Red), 1000);
}

TEST(PanelBusy, RefreshHoldsBusyForTheRefreshTimeAndDeepSleepUntilReset) {
    Driven d;
    d.Reset();
    d.Configure(0x00);
    d.Send(0x22, {0xF7});
    d.Command(0x20);
    const uint64_t started = d.t;
    // Busy() is asked about later moments without moving d.t: still high 1 ms before the 15 s are
    // over, low exactly at their end.
    EXPECT_TRUE(d.panel.Busy(started + 14'999 * kMs));
    EXPECT_FALSE(d.panel.Busy(started + 15'000 * kMs));
    // The clock still stands at the start of the refresh, so it has to catch up before the sleep
    // command can be sent.
    d.WaitReady();
    d.Sleep();
    EXPECT_TRUE(d.panel.Busy(d.t + 3'600'000 * kMs));
    // The largest value stands for a BUSY that has no end of its own.
    EXPECT_EQ(d.panel.BusyUntil(d.t), UINT64_MAX);
}

TEST(PanelBusy, SequencesThatShowNothingTakeAMomentAndShowNothing) {
    for (uint8_t sequence : {0xC0, 0xC3, 0xF8, 0x83}) {
        Driven d;
        d.Reset();
        d.Configure(0x00);
        // The conversion to int makes a failure print the sequence as a number; a uint8_t would be
        // printed as a character.
        EXPECT_LE(d.Update(sequence), 100 * kMs) << int{sequence};
        EXPECT_TRUE(d.recorder.pictures.empty()) << int{sequence};
        EXPECT_TRUE(d.recorder.codes.empty()) << int{sequence};
    }
}

// ---- Every panel, as the facts say it is driven --------------------------------------------

// One panel's facts: its size, the parameters of its set-up, and its fast refresh.
struct Facts {
    const char* name;
    // The width is what can be seen, while row_bytes is rounded up to whole bytes: 122 pixels take
    // 16 bytes, which leaves 6 bits of each row unseen.
    int width, height, row_bytes;
    // The last gate row, low byte first, then the scan byte: {0x27, 0x01, 0x00} is 0x0127 = 295,
    // for 296 rows.
    std::vector<uint8_t> driver_output;  // 01
    std::vector<uint8_t> x_window;       // 44
    // First and last row, each low byte first, counting upwards: {0x00, 0x00, 0x2B, 0x01} is rows
    // 0 to 299.
    std::vector<uint8_t> y_window;       // 45, for data entry 03
    uint8_t border;                      // 3C
    std::vector<uint8_t> control_1;      // 21 before a full refresh; empty: not sent
    // What 0x21 is sent before a partial refresh; empty: not sent.
    std::vector<uint8_t> control_1_partial;
    std::vector<uint8_t> fast_temperature;  // 1A; empty: no fast refresh
    // Run in this order. For 4.2-bwr the first, 0x91, loads the waveform and the second, 0xC7,
    // shows the RAM; the other fast panels do both in one sequence.
    std::vector<uint8_t> fast_sequences;    // 22 values, each run by 20
    // Whether 0xFC is accepted; where it is false, the tests expect "partial-unsupported".
    bool partial;
};

// The values are matched to the fields by position, so a field added in the middle of Facts has to
// be added at the same place in each entry. 4.2-bw is the entry whose two settings of 0x21 differ:
// its full refresh bypasses RAM 0x26, its partial refresh reads it.
const Facts kFacts[] = {
    {"1.54-bwr",
     200,
     200,
     25,
     {0xC7, 0x00, 0x00},
     {0x00, 0x18},
     {0x00, 0x00, 0xC7, 0x00},
     0x05,
     {},
     {},
     {},
     {},
     false},
    {"1.54-bw",
     200,
     200,
     25,
     {0xC7, 0x00, 0x00},
     {0x00, 0x18},
     {0x00, 0x00, 0xC7, 0x00},
     0x05,
     {},
     {},
     {0x64, 0x00},
     {0xD7},
     true},
    {"2.13-bwr",
     122,
     250,
     16,
     {0xF9, 0x00, 0x00},
     {0x00, 0x0F},
     {0x00, 0x00, 0xF9, 0x00},
     0x05,
     {0x00, 0x80},
     {},
     {},
     {},
     false},
    {"2.13-bw",
     122,
     250,
     16,
     {0xF9, 0x00, 0x00},
     {0x00, 0x0F},
     {0x00, 0x00, 0xF9, 0x00},
     0x05,
     {0x00, 0x80},
     {0x00, 0x80},
     {0x64, 0x00},
     {0xD7},
     true},
    {"2.9-bwr",
     128,
     296,
     16,
     {0x27, 0x01, 0x00},
     {0x00, 0x0F},
     {0x00, 0x00, 0x27, 0x01},
     0x05,
     {0x00, 0x80},
     {},
     {},
     {},
     false},
    {"2.9-bw",
     128,
     296,
     16,
     {0x27, 0x01, 0x00},
     {0x00, 0x0F},
     {0x00, 0x00, 0x27, 0x01},
     0x05,
     {0x00, 0x80},
     {0x00, 0x80},
     {0x64, 0x00},
     {0xD7},
     true},
    {"4.2-bwr",
     400,
     300,
     50,
     {0x2B, 0x01, 0x00},
     {0x00, 0x31},
     {0x00, 0x00, 0x2B, 0x01},
     0x05,
     {},
     {},
     {0x5A, 0x00},
     {0x91, 0xC7},
     false},
    {"4.2-bw",
     400,
     300,
     50,
     {0x2B, 0x01, 0x00},
     {0x00, 0x31},
     {0x00, 0x00, 0x2B, 0x01},
     0x01,
     {0x40, 0x00},
     {0x00, 0x00},
     {0x6E, 0x00},
     {0xD7},
     true},
};

void PrintTo(const Facts& f, std::ostream* out) {
    *out << f.name;
}

std::string TestName(const testing::TestParamInfo<Facts>& info) {
    std::string name = info.param.name;
    // GoogleTest does not accept dots or dashes in a test name, so "1.54-bwr" becomes "1_54_bwr".
    std::replace(name.begin(), name.end(), '.', '_');
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

const epd::Panel& PanelOf(const Facts& facts) {
    const epd::Panel* panel = epd::FindPanel(facts.name);
    EXPECT_NE(panel, nullptr) << facts.name;
    // An unknown name has already failed the test above. The default panel merely gives the
    // reference something valid to bind to, so that the fixture can still be constructed.
    return panel ? *panel : epd::DefaultPanel();
}

// A plane of the panel's rows, all white but for the pixels `marked`, (stored row, pixel).
std::vector<uint8_t> Plane(const Facts& f, uint8_t fill,
                           std::initializer_list<std::pair<int, int>> marked) {
    std::vector<uint8_t> plane(static_cast<size_t>(f.row_bytes) * f.height, fill);
    for (const auto& [row, pixel] : marked) {
        // Flipping the bit serves both kinds of plane: it makes a black pixel in a fill of 0xFF
        // and a red one in a fill of 0x00. For (20, 20) with 16 bytes a row this is byte 20 * 16 +
        // 2 = 322 and mask 0x80 >> 4 = 0x08. A pixel marked twice would be flipped back.
        plane[static_cast<size_t>(row) * f.row_bytes + pixel / 8] ^=
            static_cast<uint8_t>(0x80 >> (pixel % 8));
    }
    return plane;
}

// Where a person sees pixel `pixel` of stored row `row` of a plane written from RAM row 0 up.
Pixel Seen(const epd::Panel& panel, const epdsim::Picture& picture, int row, int pixel) {
    // On such a panel stored row 0 is the last column: with 250 gates, row 3 is seen in column 250
    // - 1 - 3 = 246, and the pixel's number becomes the picture's row.
    if (panel.upright == epd::Upright::kRowsAsColumns) {
        return picture[static_cast<size_t>(pixel)][panel.Gates() - 1 - row];
    }
    return picture[static_cast<size_t>(row)][pixel];
}

class PanelFacts : public testing::TestWithParam<Facts> {
  protected:
    // The reference has to be bound before d is built from it, which the order of the two members
    // below ensures.
    PanelFacts() : panel(PanelOf(GetParam())), d(panel) {}

    // Hardware reset, software reset and the set-up the facts give, for a full refresh or a
    // partial one.
    void SetUpPanel(bool for_partial = false) {
        const Facts& f = GetParam();
        d.Reset();
        d.Command(0x12);
        // The software reset keeps BUSY high for a while, and the settings must not be sent before
        // it ends.
        d.WaitReady();
        d.Send(0x01, f.driver_output);
        d.Send(0x11, {0x03});
        d.Send(0x44, f.x_window);
        d.Send(0x45, f.y_window);
        d.Send(0x3C, {f.border});
        // The two differ in how a refresh reads RAM 0x26, which holds the red or repeated picture
        // for a full refresh and the previous picture for a partial one.
        const std::vector<uint8_t>& control_1 = for_partial ? f.control_1_partial : f.control_1;
        if (!control_1.empty()) {
            d.Send(0x21, control_1);
        }
        d.Send(0x18, {0x80});
        d.Send(0x4E, {0x00});
        d.Send(0x4F, {0x00, 0x00});
    }
    // The RAM window and counters on bytes x0..x1 of rows y0..y1.
    void SetWindow(int x0, int x1, int y0, int y1) {
        d.Send(0x44, {static_cast<uint8_t>(x0), static_cast<uint8_t>(x1)});
        // Rows can exceed 255, so each goes out as two bytes, low byte first: row 295 is 0x27,
        // 0x01.
        d.Send(0x45, {static_cast<uint8_t>(y0), static_cast<uint8_t>(y0 >> 8),
                      static_cast<uint8_t>(y1), static_cast<uint8_t>(y1 >> 8)});
    }
    void WriteRam(uint8_t command, const std::vector<uint8_t>& bytes, int x = 0, int y = 0) {
        // The counters are set for each write because the previous one, to either RAM, has moved
        // them.
        d.Send(0x4E, {static_cast<uint8_t>(x)});
        d.Send(0x4F, {static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8)});
        d.Send(command, bytes);
    }
    // Both RAMs as the kit fills them for a full refresh: the picture, and red on a
    // three-colour panel or the same picture on a black-and-white one.
    void WritePlanes(const std::vector<uint8_t>& bw, const std::vector<uint8_t>& red) {
        WriteRam(0x24, bw);
        WriteRam(0x26, panel.red ? red : bw);
    }
    uint64_t Fast() {
        const Facts& f = GetParam();
        d.Send(0x1A, f.fast_temperature);
        uint64_t busy = 0;
        for (uint8_t sequence : f.fast_sequences) {
            // Adds up the BUSY times of the sequences and leaves out the sending in between.
            busy += d.Update(sequence);
        }
        return busy;
    }
    // Both RAMs' window of a plane, row by row.
    std::vector<uint8_t> WindowOf(const std::vector<uint8_t>& plane, int x0, int x1, int y0,
                                  int y1) const {
        std::vector<uint8_t> bytes;
        // Both ends are included, and the order, along X and then up in Y, is the one in which
        // data entry 0x03 walks the window.
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                bytes.push_back(plane[static_cast<size_t>(y) * GetParam().row_bytes + x]);
            }
        }
        return bytes;
    }

    const epd::Panel& panel;
    Driven d;
};

TEST_P(PanelFacts, FullRefreshShowsThePlaneUprightForTheMeasuredTime) {
    const Facts& f = GetParam();
    SetUpPanel();
    // A black pixel in row 3, a red one in row 7 (where the panel has red), and the last
    // whole byte of row 0 black: on the 2.13-inch panels only its first two pixels are seen.
    std::vector<uint8_t> bw = Plane(f, 0xFF, {{3, 5}});
    // On the 2.13-inch panels this is byte 15, pixels 120 to 127, of which 120 and 121 lie within
    // the width of 122.
    bw[static_cast<size_t>(f.row_bytes) - 1] = 0x00;
    WritePlanes(bw, Plane(f, 0x00, {{7, 9}}));
    // An exact comparison works because the refresh lasts whole milliseconds, as do the steps of
    // the wait.
    EXPECT_EQ(d.Update(0xF7), uint64_t{panel.times.full_ms} * kMs);
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{});
    ASSERT_EQ(d.recorder.pictures.size(), 1u);
    EXPECT_EQ(d.recorder.modes[0], RefreshMode::kFull);
    const epdsim::Picture& shown = d.recorder.pictures[0];
    EXPECT_EQ(shown.width(), panel.UprightWidth());
    EXPECT_EQ(shown.height(), panel.UprightHeight());
    EXPECT_EQ(Seen(panel, shown, 3, 5), Pixel::Black);
    EXPECT_EQ(Seen(panel, shown, 3, 4), Pixel::White);
    // On a black-and-white panel WritePlanes put the picture into the second RAM instead of the
    // red plane, so nothing is marked here.
    EXPECT_EQ(Seen(panel, shown, 7, 9), panel.red ? Pixel::Red : Pixel::White);
    EXPECT_EQ(Seen(panel, shown, 0, f.width - 1), Pixel::Black);
    // The last pixel before the blackened byte: (16 - 1) * 8 - 1 = 119 for a row of 16 bytes. With
    // the check above, it shows that the byte landed neither too early nor too late in the row.
    EXPECT_EQ(Seen(panel, shown, 0, (f.row_bytes - 1) * 8 - 1), Pixel::White);
    if (panel.upright == epd::Upright::kRowsAsRows) {
        EXPECT_EQ(shown.width(), f.width) << "as many columns as the panel shows of a row";
    }
    d.Sleep();
    d.panel.EndOfRun(d.t);
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{});
}

TEST_P(PanelFacts, FastRefreshWhereThePanelHasOne) {
    const Facts& f = GetParam();
    SetUpPanel();
    WritePlanes(Plane(f, 0xFF, {{1, 1}}), Plane(f, 0x00, {}));
    if (f.fast_sequences.empty()) {
        // A hot temperature written, a waveform loaded for it and shown: nothing the panel has.
        d.Send(0x1A, {0x64, 0x00});
        d.Update(0xD7);
        EXPECT_EQ(d.recorder.codes, std::vector<std::string>{"fast-unsupported"});
        return;
    }
    // One sequence shows the picture and takes the fast time; any other adds the short time of an
    // update that shows nothing. For 4.2-bwr, with two sequences, that is one short time.
    EXPECT_EQ(Fast(), uint64_t{panel.times.fast_ms} * kMs +
                          (f.fast_sequences.size() - 1) * PanelModel::Timing{}.other_update_ns);
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{});
    ASSERT_EQ(d.recorder.modes, std::vector<RefreshMode>{RefreshMode::kFast});
    EXPECT_EQ(Seen(panel, d.recorder.pictures[0], 1, 1), Pixel::Black);
}

TEST_P(PanelFacts, PartialRefreshChangesOnlyItsWindowWhereThePanelHasOne) {
    const Facts& f = GetParam();
    const std::vector<uint8_t> before = Plane(f, 0xFF, {{20, 20}});
    SetUpPanel();
    WritePlanes(before, Plane(f, 0x00, {}));
    d.Refresh();
    d.Sleep();
    // Two seconds pass so that the partial refresh does not come too soon after the full one,
    // which would add "partial-interval".
    d.t += 2000 * kMs;

    // In bytes 1 to 2 of rows 8 to 39: one pixel inside the window, one outside it.
    const std::vector<uint8_t> after = Plane(f, 0xFF, {{20, 20}, {10, 12}, {50, 50}});
    // The hardware reset in here also wakes the panel from the sleep above.
    SetUpPanel(true);
    SetWindow(1, 2, 8, 39);
    // The second RAM gets the picture now on the glass and the first the new one, because a
    // partial refresh drives from one to the other. The window is 2 bytes by 32 rows, 64 bytes for
    // each RAM. The pixel at (50, 50) lies in byte 6 of its row, so it is not among them.
    WriteRam(0x26, WindowOf(before, 1, 2, 8, 39), 1, 8);
    WriteRam(0x24, WindowOf(after, 1, 2, 8, 39), 1, 8);
    d.Send(0x4E, {0x01});
    d.Send(0x4F, {0x08, 0x00});
    const uint64_t busy = d.Update(0xFC);
    if (!f.partial) {
        EXPECT_EQ(d.recorder.codes, std::vector<std::string>{"partial-unsupported"});
        return;
    }
    EXPECT_EQ(busy, uint64_t{panel.times.partial_ms} * kMs);
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{});
    ASSERT_EQ(d.recorder.modes.size(), 2u);
    // Entry 0 is the full refresh that put the starting picture on the glass.
    EXPECT_EQ(d.recorder.modes[1], RefreshMode::kPartial);
    const epdsim::Picture& shown = d.recorder.pictures[1];
    EXPECT_EQ(Seen(panel, shown, 10, 12), Pixel::Black) << "inside the window";
    EXPECT_EQ(Seen(panel, shown, 50, 50), Pixel::White) << "outside it: as it was";
    EXPECT_EQ(Seen(panel, shown, 20, 20), Pixel::Black);
    EXPECT_EQ(d.panel.View(d.t).partials_in_row, 1);
}

struct GeometryCase {
    const char* name;
    uint8_t command;
    // Makes the parameters from a panel's own facts, so that one case fits panels of every size.
    std::vector<uint8_t> (*data)(const Facts&);
    const char* code;
};

// Addresses one past the panel's last byte or row, and another panel's gate count.
const GeometryCase kGeometry[] = {
    {"XWindowPastTheRow", 0x44,
     [](const Facts& f) {
         // The last valid byte is row_bytes - 1, so on a row of 25 bytes the window 0 to 25 is one
         // too long.
         return std::vector<uint8_t>{0x00, static_cast<uint8_t>(f.row_bytes)};
     },
     "window"},
    {"YWindowPastTheLastRow", 0x45,
     [](const Facts& f) {
         // The last valid row is height - 1. For 300 rows this sends 300 = 0x012C as 0x2C, 0x01.
         return std::vector<uint8_t>{0x00, 0x00, static_cast<uint8_t>(f.height),
                                     static_cast<uint8_t>(f.height >> 8)};
     },
     "window"},
    {"XCounterPastTheRow", 0x4E,
     [](const Facts& f) { return std::vector<uint8_t>{static_cast<uint8_t>(f.row_bytes)}; },
     "counter"},
    {"YCounterPastTheLastRow", 0x4F,
     [](const Facts& f) {
         return std::vector<uint8_t>{static_cast<uint8_t>(f.height),
                                     static_cast<uint8_t>(f.height >> 8)};
     },
     "counter"},
    {"GatesOfAnotherPanel", 0x01,
     [](const Facts& f) {
         // The 296-row panels are given the setting for 250 rows and all others the one for 296,
         // so the count is wrong for each of them.
         return f.height == 296 ? std::vector<uint8_t>{0xF9, 0x00, 0x00}
                                : std::vector<uint8_t>{0x27, 0x01, 0x00};
     },
     "gate-count"},
};

TEST_P(PanelFacts, AddressesAndGatesOutsideThePanelAreReported) {
    for (const GeometryCase& c : kGeometry) {
        // A new panel for each case keeps its list of codes to the one report being tested.
        Driven fresh(panel);
        fresh.Reset();
        fresh.Send(c.command, c.data(GetParam()));
        EXPECT_EQ(fresh.recorder.codes, std::vector<std::string>{c.code}) << c.name;
    }
}

TEST_P(PanelFacts, WhatTheNextRunFindsIsWhatThisOneLeft) {
    const Facts& f = GetParam();
    SetUpPanel();
    const std::vector<uint8_t> shown = Plane(f, 0xFF, {{4, 4}});
    WritePlanes(shown, Plane(f, 0x00, {{6, 6}}));
    d.Refresh();
    d.Sleep();
    d.t += 5000 * kMs;
    const epdsim::PanelMemory memory = d.panel.Memory(d.t);
    EXPECT_EQ(memory.bw_ram, shown);
    ASSERT_TRUE(memory.since_refresh_ns.has_value());
    // At least, not exactly: the bytes of the sleep command were sent after the refresh as well.
    EXPECT_GE(*memory.since_refresh_ns, 5000 * kMs);
    EXPECT_TRUE(memory.asleep);

    Driven next(panel, memory);
    // There is no Reset() here, so the new model shows the state it was handed, at time 0 of its
    // own clock.
    EXPECT_TRUE(next.panel.View(0).deep_sleep) << "asleep until a hardware reset";
    EXPECT_TRUE(next.panel.View(0).glass_known);
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), next.panel.View(0).bw_ram));
    // A panel still asleep from the run before counts as put to sleep, so "awake-at-end" is not
    // reported.
    next.panel.EndOfRun(0);
    EXPECT_EQ(next.recorder.codes, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelFacts, testing::ValuesIn(kFacts), TestName);

// Every panel of the kit's table has its facts here.
TEST(PanelFactsTable, CoversEveryPanel) {
    // PanelOf() checks that each entry of kFacts has a panel; this checks the other direction, so
    // a panel added to the kit's table fails here until its facts are written.
    for (const epd::Panel* panel : epd::Panels()) {
        EXPECT_TRUE(std::any_of(std::begin(kFacts), std::end(kFacts), [panel](const Facts& f) {
            return f.name == panel->name;
        })) << panel->name;
    }
}

// ---- Black-and-white panels: partial refreshes and their second RAM -----------------------

const Facts& FactsOf(const char* name) {
    // The name has to be one of kFacts, since the result of the search is dereferenced directly.
    // The std::string makes the comparison one of characters and not of pointers.
    return *std::find_if(std::begin(kFacts), std::end(kFacts),
                         [name](const Facts& f) { return std::string(f.name) == name; });
}

class BwPanel : public testing::Test {
  protected:
    // The 2.9-inch black-and-white panel, driven as its facts say.
    BwPanel() : facts(FactsOf("2.9-bw")), d(*epd::FindPanel("2.9-bw")) {}

    void SetUpPanel() {
        d.Reset();
        d.Command(0x12);
        d.WaitReady();
        d.Send(0x01, facts.driver_output);
        d.Send(0x11, {0x03});
        d.Send(0x44, facts.x_window);
        d.Send(0x45, facts.y_window);
        d.Send(0x21, facts.control_1);
        d.Send(0x4E, {0x00});
        d.Send(0x4F, {0x00, 0x00});
    }
    void Full(const std::vector<uint8_t>& bw, const std::vector<uint8_t>& second) {
        // Starts with a hardware reset and sets the full window again, which matters after
        // Partial() has left a small one.
        SetUpPanel();
        d.Send(0x24, bw);
        d.Send(0x4E, {0x00});
        d.Send(0x4F, {0x00, 0x00});
        d.Send(0x26, second);
        d.Refresh();
    }
    // A partial refresh of the first byte of rows 0 to 7 from `previous` in the second RAM to
    // `next` in the first; then both hold `next` there, as the glass does.
    void Partial(uint8_t previous, uint8_t next) {
        // There is no reset here, so the panel has to be awake. The window stays at one byte by 8
        // rows afterwards.
        d.Send(0x44, {0x00, 0x00});
        d.Send(0x45, {0x00, 0x00, 0x07, 0x00});
        // The second RAM is written first, then the first. Eight bytes fill the window exactly.
        for (const auto& [ram, value] : {std::pair{0x26, previous}, std::pair{0x24, next}}) {
            d.Send(0x4E, {0x00});
            d.Send(0x4F, {0x00, 0x00});
            d.Send(static_cast<uint8_t>(ram), std::vector<uint8_t>(8, value));
        }
        d.Update(0xFC);
        d.Send(0x4E, {0x00});
        d.Send(0x4F, {0x00, 0x00});
        d.Send(0x26, std::vector<uint8_t>(8, next));
    }
    std::vector<uint8_t> White() const { return Plane(facts, 0xFF, {}); }

    const Facts& facts;
    Driven d;
};

TEST_F(BwPanel, FirstPartialRefreshAfterPowerUpIsReported) {
    SetUpPanel();
    // Nothing has been refreshed, so what the glass shows is unknown and there is no picture that
    // a partial refresh could start from.
    d.Send(0x24, std::vector<uint8_t>(8, 0x00));
    d.Update(0xFC);
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{"partial-unknown"});
}

TEST_F(BwPanel, PartialRefreshFromASecondRamThatIsNotTheGlassIsReported) {
    Full(White(), White());
    d.t += 2000 * kMs;
    // The second RAM says black where the glass is white. The two seconds before it keep
    // "partial-interval" out of the list.
    Partial(0x00, 0x00);  // the glass is white there
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{"partial-previous"});
}

TEST_F(BwPanel, PartialRefreshesFollowThePanelsRules) {
    const epd::PanelRules& rules = epd::FindPanel("2.9-bw")->rules;
    Full(White(), White());
    uint8_t glass = 0xFF;  // of the window
    for (int i = 0; i < rules.most_partials; ++i) {
        d.t += uint64_t(rules.partial_min_interval_ms) * kMs;
        // Each round inverts the window, 0xFF to 0x00 and back, and passes the value on the glass
        // as the previous one. The cast is needed because ~ works on an int.
        Partial(glass, static_cast<uint8_t>(~glass));
        glass = static_cast<uint8_t>(~glass);
    }
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{}) << "as many as the rules allow";
    Partial(glass, static_cast<uint8_t>(~glass));  // at once, and one too many
    // Both rules are broken by one refresh, and each is reported once, the count before the
    // interval.
    EXPECT_EQ(d.recorder.codes, (std::vector<std::string>{"partial-count", "partial-interval"}));

    d.recorder.codes.clear();
    d.t += 2000 * kMs;
    Full(White(), White());
    d.t += 2000 * kMs;
    // The full refresh made the glass white again, so the previous value is 0xFF whatever the
    // rounds above ended with.
    Partial(0xFF, 0x00);
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{}) << "a full refresh starts the count";
}

struct SecondRamCase {
    const char* name;
    std::vector<uint8_t> control_1;
    uint8_t second;  // the byte in every place of RAM 0x26
    // Whether "red-on-bw" is expected.
    bool reported;
};

void PrintTo(const SecondRamCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes the panel and its helpers from BwPanel and adds the parameter, since that fixture has none
// of its own.
class BwSecondRam : public BwPanel, public testing::WithParamInterface<SecondRamCase> {};

// A full refresh of white after one of white: RAM 0x26 may hold that picture, the glass's, or
// be bypassed; a red plane there (inverted: 0 where there is no red) is a three-colour program.
TEST_P(BwSecondRam, HoldsAPictureOrIsBypassed) {
    const SecondRamCase& c = GetParam();
    Full(White(), White());
    d.t += 2000 * kMs;
    SetUpPanel();
    // Replaces the setting that SetUpPanel() has just sent from the facts.
    d.Send(0x21, c.control_1);
    d.Send(0x24, White());
    d.Send(0x4E, {0x00});
    d.Send(0x4F, {0x00, 0x00});
    d.Send(0x26, Plane(facts, c.second, {}));
    d.Refresh();
    EXPECT_EQ(d.recorder.codes,
              c.reported ? std::vector<std::string>{"red-on-bw"} : std::vector<std::string>{});
    EXPECT_EQ(d.recorder.pictures.back(), epdsim::Picture(128, 296)) << "white whatever it says";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BwSecondRam,
    testing::Values(SecondRamCase{"ThePicture", {0x00, 0x80}, 0xFF, false},
                    SecondRamCase{"ARedPlane", {0x00, 0x80}, 0x00, true},
                    SecondRamCase{"ARedPlaneBypassed", {0x40, 0x80}, 0x00, false},
                    SecondRamCase{"ARedPlaneInverse", {0x80, 0x80}, 0x00, false}),
    [](const auto& test) { return std::string(test.param.name); });

// A plain test that shares the suite's name but not its fixture, so it builds its own Driven, for
// the 1.54-inch panel. That one has 25 bytes by 200 rows, which is why Configure() and planes of
// 5000 bytes fit it.
TEST(BwSecondRam, MayHoldThePictureOnTheGlass) {
    Driven d(*epd::FindPanel("1.54-bw"));
    d.Reset();
    d.Configure(0x00);
    const std::vector<uint8_t> black(5000, 0x00), white(5000, 0xFF);
    d.Send(0x24, black);
    d.Send(0x26, black);  // the counter wrapped to the first corner
    d.Refresh();
    d.t += 2000 * kMs;
    d.Send(0x24, white);
    // The second RAM differs from the new picture but matches what the first refresh put on the
    // glass, so "red-on-bw" is not reported.
    d.Send(0x26, black);  // the previous picture
    d.Refresh();
    EXPECT_EQ(d.recorder.codes, std::vector<std::string>{});
}

// ---- Update control 1 on a three-colour panel ---------------------------------------------

struct OptionCase {
    const char* name;
    uint8_t options;
    // Pixel 0 of the test's bytes, where both RAMs hold 1; none_black is pixel 4, where both hold
    // 0. Together they tell bypassing and inverting apart for either RAM.
    Pixel red_white;   // red RAM 1 over black/white RAM 1
    Pixel none_black;  // red RAM 0 over black/white RAM 0
};

void PrintTo(const OptionCase& c, std::ostream* out) {
    *out << c.name;
}

class RamOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(RamOptions, ChangeHowARefreshReadsTheRams) {
    const OptionCase& c = GetParam();
    Driven d(*epd::FindPanel("2.9-bwr"));
    d.Reset();
    d.Send(0x11, {0x03});
    d.Send(0x21, {c.options, 0x80});
    d.Send(0x24, {0xF0});  // pixels 0 to 3 white, 4 to 7 black
    d.Send(0x4E, {0x00});
    d.Send(0x4F, {0x00, 0x00});
    // In 0xF0 the first four pixels are 1 and the last four 0, so one byte in each RAM covers both
    // combinations of the table. With "RedInverse", for example, pixel 0 reads as no red over
    // white and pixel 4 as red.
    d.Send(0x26, {0xF0});  // 0 to 3 red
    d.Refresh();
    ASSERT_EQ(d.recorder.pictures.size(), 1u);
    EXPECT_EQ(d.recorder.pictures[0][0][0], c.red_white);
    EXPECT_EQ(d.recorder.pictures[0][0][4], c.none_black);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RamOptions,
    testing::Values(OptionCase{"Normal", 0x00, Pixel::Red, Pixel::Black},
                    OptionCase{"RedBypassed", 0x40, Pixel::White, Pixel::Black},
                    OptionCase{"RedInverse", 0x80, Pixel::White, Pixel::Red},
                    OptionCase{"BlackWhiteInverse", 0x08, Pixel::Red, Pixel::White},
                    OptionCase{"BlackWhiteBypassed", 0x04, Pixel::Red, Pixel::Black}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Power between two runs -------------------------------------------------------------

TEST(PanelMemory, LostRamIsNoiseAndTheGlassIsKept) {
    Driven d(*epd::FindPanel("2.9-bw"));
    d.Reset();
    d.Send(0x11, {0x03});
    d.Send(0x44, {0x00, 0x0F});
    d.Send(0x45, {0x00, 0x00, 0x27, 0x01});
    d.Send(0x21, {0x00, 0x80});
    d.Send(0x24, std::vector<uint8_t>(16 * 296, 0xFF));
    d.Send(0x26, std::vector<uint8_t>(16 * 296, 0xFF));
    d.Refresh();
    d.Sleep();
    epdsim::PanelMemory memory = d.panel.Memory(d.t + 2000 * kMs);
    // What a loss of power does: both RAMs are gone, given as empty vectors, and the controller is
    // no longer asleep. The glass is left in the memory, as it keeps its picture without power.
    memory.bw_ram.clear();
    memory.red_ram.clear();
    memory.asleep = false;

    Driven next(*epd::FindPanel("2.9-bw"), memory);
    const epdsim::PanelView view = next.panel.View(0);
    EXPECT_TRUE(view.glass_known);
    EXPECT_FALSE(view.deep_sleep);
    EXPECT_GT(std::count(view.bw_ram, view.bw_ram + 16 * 296, uint8_t{0xFF}), 0);
    // Had the white planes survived, all 4736 bytes would be 0xFF. Noise has some, but fewer than
    // half.
    EXPECT_LT(std::count(view.bw_ram, view.bw_ram + 16 * 296, uint8_t{0xFF}), 16 * 296 / 2);
    // A partial refresh straight from that RAM drives from noise; one whose second RAM is
    // written with the glass's picture first does not.
    next.Reset();
    next.Send(0x11, {0x03});
    next.Send(0x44, {0x00, 0x00});
    next.Send(0x45, {0x00, 0x00, 0x07, 0x00});
    // The first RAM alone is written, so the second still holds noise where the glass is white.
    next.Send(0x24, std::vector<uint8_t>(8, 0x00));
    next.Update(0xFC);
    EXPECT_EQ(next.recorder.codes, std::vector<std::string>{"partial-previous"});
    next.recorder.codes.clear();
    next.t += 2000 * kMs;
    next.Send(0x4E, {0x00});
    next.Send(0x4F, {0x00, 0x00});
    // The refresh above was reported but did change the glass, so black is now the correct
    // previous picture for these 8 bytes.
    next.Send(0x26, std::vector<uint8_t>(8, 0x00));  // as the glass now shows it there
    next.Update(0xFC);
    EXPECT_EQ(next.recorder.codes, std::vector<std::string>{});
}

TEST(PanelMemory, ARefreshOfAnEarlierRunCountsForTheInterval) {
    const epd::Panel& panel = *epd::FindPanel("1.54-bw");
    epdsim::PanelMemory memory;
    // Built by hand instead of by an earlier run: a white glass of 200 by 200 pixels, and both
    // RAMs white at 25 bytes by 200 rows.
    memory.glass.assign(200 * 200, Pixel::White);
    memory.bw_ram.assign(5000, 0xFF);
    memory.red_ram.assign(5000, 0xFF);
    for (const uint64_t since_ms : {400u, 1000u}) {
        // The age of the last refresh when the new run starts. At 400 ms the partial refresh below
        // comes too soon, at 1000 ms it does not.
        memory.since_refresh_ns = since_ms * kMs;
        Driven d(panel, memory);
        d.Reset();
        d.Configure(0x00);
        d.Send(0x44, {0x00, 0x00});
        // From row 7 down to row 0, because Configure() set Y to count down; the counter starts at
        // row 7 to match.
        d.Send(0x45, {0x07, 0x00, 0x00, 0x00});
        d.Send(0x4E, {0x00});
        d.Send(0x4F, {0x07, 0x00});
        // The second RAM is not written: it holds 0xFF from the memory, which agrees with the
        // white glass, so the interval is all that can be reported.
        d.Send(0x24, std::vector<uint8_t>(8, 0x00));
        d.Update(0xFC);
        EXPECT_EQ(d.recorder.codes, since_ms < 1000 ? std::vector<std::string>{"partial-interval"}
                                                    : std::vector<std::string>{})
            << since_ms << " ms before the run";
    }
}

}  // namespace
