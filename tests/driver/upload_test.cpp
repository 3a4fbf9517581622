// Whole-frame upload, run in the test binary of each board library: the bytes on the wire
// for a pair of planes, and the picture the panel then shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "png_read.h"
#include "sim.h"
#include "sim_support.h"
#include "streams.h"

namespace {

using epdsim::Pixel;
using epdtest::FramePackets;
using epdtest::Packet;
using Plane = std::vector<uint8_t>;

constexpr size_t kPlane = kEpdFrameBytes;

using Upload = void (*)(const uint8_t*, const uint8_t*);

struct UploadCase {
    const char* name;
    Plane bw;
    Plane red;
    Plane bw_ram;   // expected after 0x24
    Plane red_ram;  // expected after 0x26
};

Plane Filled(uint8_t value) {
    return Plane(kPlane, value);
}

Plane With(Plane plane, size_t index, uint8_t value) {
    plane[index] = value;
    return plane;
}

Plane Ramp() {
    Plane plane(kPlane);
    for (size_t i = 0; i < kPlane; ++i) {
        plane[i] = static_cast<uint8_t>(i * 7 + i / 25);
    }
    return plane;
}

Plane Inverted(Plane plane) {
    for (uint8_t& byte : plane) {
        byte = static_cast<uint8_t>(~byte);
    }
    return plane;
}

std::vector<UploadCase> Cases() {
    return {
        {"AllWhiteIsTheWhiteScreen", Filled(0xFF), Filled(0xFF), Filled(0xFF), Filled(0x00)},
        {"RedPlaneOfZerosIsAllRed", Filled(0xFF), Filled(0x00), Filled(0xFF), Filled(0xFF)},
        {"AllBlack", Filled(0x00), Filled(0xFF), Filled(0x00), Filled(0x00)},
        {"RedByte7FIsSentAs80", Filled(0xFF), With(Filled(0xFF), 1234, 0x7F), Filled(0xFF),
         With(Filled(0x00), 1234, 0x80)},
        {"BytesGoInPlaneOrder", Ramp(), Ramp(), Ramp(), Inverted(Ramp())},
    };
}

// An upload on one of the driver's paths.
struct UploadWay {
    const char* name;
    Upload upload;
    EpdPanelPath path;
};

void PrintTo(const UploadWay& way, std::ostream* out) {
    *out << way.name;
}

const UploadWay kWays[] = {
    {"DisplayStreaming", &EPD_Display, EpdPanelPath::kStreaming},
    {"WhiteScreenAllStreaming", &EPD_WhiteScreen_ALL, EpdPanelPath::kStreaming},
    {"DisplayByteByByte", &EPD_Display, EpdPanelPath::kByteByByte},
    {"WhiteScreenAllByteByByte", &EPD_WhiteScreen_ALL, EpdPanelPath::kByteByByte},
};

class FrameUpload : public testing::TestWithParam<UploadWay> {
  protected:
    void SetUp() override { Start(); }
    void Start() {
        epdtest::StartBoard(epdtest::QuietSettings(), GetParam().path);
        EPD_HW_Init();
    }
};

TEST_P(FrameUpload, SendsBlackWhiteUnchangedAndRedInvertedThenRefreshes) {
    for (const UploadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Start();
        const size_t first = epdsim::Wire().size();
        const Plane bw = c.bw, red = c.red;
        GetParam().upload(bw.data(), red.data());
        EXPECT_EQ(epdtest::Packets(first), FramePackets(c.bw_ram, c.red_ram));
        EXPECT_EQ(bw, c.bw) << "the black/white plane is not changed";
        EXPECT_EQ(red, c.red) << "the red plane is not changed";
        EXPECT_TRUE(epdsim::Violations().empty());
        EXPECT_FALSE(epdsim::Panel().busy);
    }
}

TEST_P(FrameUpload, RowStartsAndTheLastByteSitWhereTheyBelong) {
    const Plane bw = Ramp();
    const Plane red = Filled(0xFF);
    const size_t first = epdsim::Wire().size();
    GetParam().upload(bw.data(), red.data());
    const std::vector<Packet> packets = epdtest::Packets(first);
    ASSERT_EQ(packets.size(), 4u);
    ASSERT_EQ(packets[0].data.size(), kPlane);
    EXPECT_EQ(packets[0].data[25], bw[25]) << "byte 25 starts row 1";
    EXPECT_EQ(packets[0].data.back(), bw[4999]) << "byte 4999 is the last before 0x26";
    EXPECT_EQ(packets[1].command, 0x26);
    // The panel put row 1 at gate row 198 and the last byte at column 24 of row 0.
    const epdsim::PanelView panel = epdsim::Panel();
    EXPECT_EQ(panel.bw_ram[198 * 25 + 0], bw[25]);
    EXPECT_EQ(panel.bw_ram[0 * 25 + 24], bw[4999]);
}

INSTANTIATE_TEST_SUITE_P(Uploads, FrameUpload, testing::ValuesIn(kWays),
                         [](const auto& test) { return std::string(test.param.name); });

// A frame with marks that tell every direction apart: a black run from the start of stored
// row 0, a red pixel at the end of row 199, a whole black stored row 10, pixel 50 of every
// row black, and a red block.
// Where pixel `pixel` of stored row `row` sits in a plane.
size_t ByteOf(int row, int pixel) {
    return static_cast<size_t>(row * 25 + pixel / 8);
}
uint8_t MaskOf(int pixel) {
    return static_cast<uint8_t>(0x80 >> (pixel % 8));
}

// Clears a pixel's bit: black in a black/white plane, red in a red plane.
void Ink(Plane& plane, int row, int pixel) {
    plane[ByteOf(row, pixel)] &= static_cast<uint8_t>(~MaskOf(pixel));
}

Plane MarkedBw() {
    Plane plane = Filled(0xFF);
    for (int pixel = 0; pixel < 10; ++pixel) {
        Ink(plane, 0, pixel);
    }
    for (int pixel = 0; pixel < 200; ++pixel) {
        Ink(plane, 10, pixel);
    }
    for (int row = 0; row < 200; ++row) {
        Ink(plane, row, 50);
    }
    return plane;
}

Plane MarkedRed() {
    Plane plane = Filled(0xFF);
    Ink(plane, 199, 199);
    for (int row = 150; row < 160; ++row) {
        for (int pixel = 20; pixel < 40; ++pixel) {
            Ink(plane, row, pixel);
        }
    }
    return plane;
}

Pixel PlanePixel(const Plane& bw, const Plane& red, int row, int pixel) {
    const size_t index = ByteOf(row, pixel);
    const uint8_t mask = MaskOf(pixel);
    if (!(red[index] & mask)) {
        return Pixel::Red;
    }
    return (bw[index] & mask) ? Pixel::White : Pixel::Black;
}

struct Orientation {
    const char* name;
    void (*init)();
    bool rows_reversed;
};

void PrintTo(const Orientation& o, std::ostream* out) {
    *out << o.name;
}

class PanelOrientation : public testing::TestWithParam<Orientation> {};

// After the full-screen init a stored row is a column, row 0 the leftmost, bit 7 of its
// first byte at the top; the reversed scan of the canvas init mirrors the row order.
TEST_P(PanelOrientation, ShowsStoredRowsAsColumnsPixelByPixelInThePng) {
    char folder[] = "/tmp/epd-orientation-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.out_dir = folder;
    settings.trace = false;
    epdtest::StartBoard(settings, EpdPanelPath::kStreaming);
    GetParam().init();
    const Plane bw = MarkedBw(), red = MarkedRed();
    EPD_Display(bw.data(), red.data());
    ASSERT_EQ(epdsim::Refreshes().size(), 1u);
    const std::optional<epdsim::Picture> png =
        epdtest::PictureFromPng(epdsim::Refreshes()[0].png_path);
    ASSERT_TRUE(png.has_value());
    EXPECT_TRUE(*png == epdsim::Refreshes()[0].picture);
    int wrong = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 200; ++x) {
            const int row = GetParam().rows_reversed ? 199 - x : x;
            if ((*png)[static_cast<size_t>(y)][static_cast<size_t>(x)] !=
                PlanePixel(bw, red, row, y)) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    const int left = GetParam().rows_reversed ? 199 : 0;
    EXPECT_EQ((*png)[0][static_cast<size_t>(left)], Pixel::Black) << "the black run's first pixel";
    EXPECT_EQ((*png)[199][static_cast<size_t>(199 - left)], Pixel::Red) << "the red corner";
    EXPECT_EQ((*png)[50][123], Pixel::Black) << "pixel 50 of every stored row is a picture row";
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Inits, PanelOrientation,
                         testing::Values(Orientation{"FullScreen", &EPD_HW_Init, false},
                                         Orientation{"Canvas", &EPD_HW_Init_GUI, true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
