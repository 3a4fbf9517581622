// The driver's two paths to the panel, run in the test binary of each board library: the same
// bytes reach the controller on both; the streaming path sends a frame in few transfers and
// sleeps while it waits; both keep the busy limit, its line and its latch.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "epd_driver.h"
#include "epd_panel.h"
#include "sim.h"
#include "sim_support.h"
#include "streams.h"

namespace {

using Plane = std::vector<uint8_t>;
using Upload = void (*)(const uint8_t*, const uint8_t*);

constexpr uint64_t kMs = 1'000'000;
constexpr char kTimeoutLine[] = "ERR:e-Paper busy timeout, check the panel and its wiring!\r\n";

// A byte as the panel saw it: its value, the levels of D/C and chip select, and whether the
// controller took it.
struct SeenByte {
    uint8_t value;
    bool dc, selected, accepted;
    bool operator==(const SeenByte& other) const {
        return value == other.value && dc == other.dc && selected == other.selected &&
               accepted == other.accepted;
    }
};

std::vector<SeenByte> SeenBytes() {
    std::vector<SeenByte> bytes;
    for (const epdsim::WireByte& byte : epdsim::Wire()) {
        bytes.push_back({byte.value, byte.dc, byte.selected, byte.accepted});
    }
    return bytes;
}

Plane RandomPlane(std::mt19937& random) {
    Plane plane(kEpdFrameBytes);
    for (uint8_t& byte : plane) {
        byte = static_cast<uint8_t>(random());
    }
    return plane;
}

struct Way {
    const char* name;
    Upload upload;
    EpdPanelPath path;
};

// Whatever the path and the upload, the controller gets the same bytes at the same levels and
// shows the same pictures: every operation that writes RAM, after both inits.
TEST(PanelPaths, PutTheSameBytesOnTheWireAndShowTheSamePictures) {
    const Way ways[] = {
        {"Display, byte by byte", &EPD_Display, EpdPanelPath::kByteByByte},
        {"Display, streaming", &EPD_Display, EpdPanelPath::kStreaming},
        {"WhiteScreen_ALL, byte by byte", &EPD_WhiteScreen_ALL, EpdPanelPath::kByteByByte},
        {"WhiteScreen_ALL, streaming", &EPD_WhiteScreen_ALL, EpdPanelPath::kStreaming},
    };
    std::mt19937 random(1540);
    const Plane bw = RandomPlane(random), red = RandomPlane(random);
    std::vector<std::vector<SeenByte>> wires;
    std::vector<std::vector<epdsim::Picture>> pictures;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        epdtest::StartBoard(epdtest::QuietSettings(), way.path);
        EPD_HW_Init();
        way.upload(bw.data(), red.data());
        EPD_DeepSleep();
        EPD_HW_Init_GUI();
        way.upload(red.data(), bw.data());
        EPD_DeepSleep();
        EPD_HW_Init();
        EPD_WhiteScreen_White();
        EPD_DeepSleep();
        EXPECT_TRUE(epdsim::Violations().empty());
        wires.push_back(SeenBytes());
        pictures.emplace_back();
        for (const epdsim::Refresh& refresh : epdsim::Refreshes()) {
            pictures.back().push_back(refresh.picture);
        }
    }
    EXPECT_EQ(wires[0].size(), 3u * (25 + 10004 + 2)) << "init, frame and refresh, sleep";
    for (size_t way = 1; way < wires.size(); ++way) {
        SCOPED_TRACE(ways[way].name);
        ASSERT_EQ(wires[way].size(), wires[0].size());
        const auto differ = std::mismatch(wires[0].begin(), wires[0].end(), wires[way].begin());
        EXPECT_TRUE(differ.first == wires[0].end())
            << "byte " << (differ.first - wires[0].begin()) << " differs";
        EXPECT_TRUE(pictures[way] == pictures[0]);
    }
}

// SPI calls of the run so far.
uint32_t SpiCalls() {
    uint32_t count = 0;
    for (const epdsim::Call& call : epdsim::Calls()) {
        if (epdtest::IsCall(call.text, "lgSpiWrite") ||
            epdtest::IsCall(call.text, "wiringPiSPIDataRW")) {
            count += call.repeat;
        }
    }
    return count;
}

// The transfers a run of the wire needs at the fewest: each command its own, then its
// parameters or RAM bytes in pieces of spidev's buffer; but driver output control, whose
// parameters each come after a pause.
uint32_t FewestTransfers() {
    uint32_t transfers = 0;
    for (const epdtest::Packet& packet : epdtest::Packets()) {
        const size_t pieces = (packet.data.size() + 4095) / 4096;
        transfers +=
            1 + static_cast<uint32_t>(packet.command == 0x01 ? packet.data.size() : pieces);
    }
    return transfers;
}

// Every panel's sequences, each refresh it has from its init to deep sleep: the same bytes at
// the same levels on both paths, and streamed in as few transfers as spidev takes.
TEST(PanelPaths, EveryPanelsRefreshesPutTheSameBytesOnBothPathsAndStreamAtTheFewestTransfers) {
    const epd::BusyLimit limit{};
    for (const epd::Panel* panel : epd::Panels()) {
        std::mt19937 random(panel->width);
        Plane bw(panel->PlaneBytes()), red(panel->PlaneBytes());
        for (uint8_t& byte : bw) {
            byte = static_cast<uint8_t>(random());
        }
        Plane next = bw;
        for (size_t row = 20; row < 52; ++row) {
            for (size_t byte = 2; byte < 6; ++byte) {
                next[row * panel->row_bytes + byte] ^= 0xFF;
            }
        }
        const epd::PlaneWindow window = epd::ChangedWindow(*panel, bw.data(), next.data());
        for (const epd::RefreshMode mode :
             {epd::RefreshMode::kFull, epd::RefreshMode::kFast, epd::RefreshMode::kPartial}) {
            if (!panel->Has(mode)) {
                continue;
            }
            std::vector<std::vector<SeenByte>> wires;
            for (const EpdPanelPath path : epdtest::kBothPaths) {
                SCOPED_TRACE(std::string(panel->name) + ", mode " +
                             std::to_string(static_cast<int>(mode)) + ", " +
                             epdtest::PathName(path));
                epdsim::Settings settings = epdtest::QuietSettings();
                settings.panel_model = panel;
                epdtest::StartBoard(settings, path);
                const size_t set_up = epdsim::Wire().size();
                const uint32_t set_up_calls = SpiCalls();
                if (mode == epd::RefreshMode::kPartial) {
                    epd::InitPanel(*panel, limit);
                    epd::ShowPlanes(*panel, bw.data(), red.data(), limit);
                    epd::SleepPanel(*panel);
                }
                epd::InitPanel(*panel, limit, mode);
                if (mode == epd::RefreshMode::kFull) {
                    epd::ShowPlanes(*panel, bw.data(), red.data(), limit);
                } else if (mode == epd::RefreshMode::kFast) {
                    epd::ShowPlanesFast(*panel, bw.data(), red.data(), limit);
                } else {
                    epd::ShowPlanesPartial(*panel, next.data(), bw.data(), window, limit);
                }
                epd::SleepPanel(*panel);
                EXPECT_TRUE(epdsim::Violations().empty()) << epdsim::Violations()[0].text;
                EXPECT_EQ(epdsim::Refreshes().back().mode, mode);
                wires.push_back(SeenBytes());
                wires.back().erase(wires.back().begin(), wires.back().begin() + set_up);
                if (path == EpdPanelPath::kStreaming) {
                    EXPECT_EQ(SpiCalls() - set_up_calls, FewestTransfers());
                }
            }
            EXPECT_TRUE(wires[0] == wires[1])
                << panel->name << ", mode " << static_cast<int>(mode) << ": the paths differ";
        }
    }
}

// What the upload costs on a Pi in the simulated board's model: byte by byte, a transfer's gap
// for every byte; streamed, six transfers and little more than the wire's own 11.25 ms (10000
// bytes of nine clocks at 8 MHz).
TEST(PanelPaths, StreamingSendsAFrameInSixTransfersNearTheWiresOwnTime) {
    std::mt19937 random(154);
    const Plane bw = RandomPlane(random), red = RandomPlane(random);
    std::vector<epdsim::Upload> uploads;
    for (const EpdPanelPath path : epdtest::kBothPaths) {
        epdtest::StartBoard(epdtest::QuietSettings(), path);
        EPD_HW_Init();
        EPD_Display(bw.data(), red.data());
        ASSERT_EQ(epdsim::Refreshes().size(), 1u);
        uploads.push_back(epdsim::Refreshes()[0].upload);
    }
    const epdsim::Upload& streamed = uploads[0];
    const epdsim::Upload& byte_by_byte = uploads[1];
    EXPECT_EQ(streamed.bytes, 10000u);
    EXPECT_EQ(byte_by_byte.bytes, 10000u);
    EXPECT_EQ(streamed.transfers, 6u) << "each plane: its command, 4096 bytes, 904 bytes";
    EXPECT_EQ(byte_by_byte.transfers, 10002u);
    EXPECT_GE(streamed.ns, 11'250'000u);
    EXPECT_LE(streamed.ns, 17 * kMs) << "1.5 times the wire's own time";
    EXPECT_GT(byte_by_byte.ns, 10 * streamed.ns);
}

// The streaming path sleeps between two reads of BUSY and still sees a refresh end within one
// pause; the byte-by-byte path reads again at once.
TEST(PanelPaths, StreamingWaitSleepsBetweenReadsAndSeesTheEndWithinAPause) {
    for (const EpdPanelPath path : epdtest::kBothPaths) {
        SCOPED_TRACE(epdtest::PathName(path));
        epdtest::StartBoard(epdtest::QuietSettings(), path);
        EPD_HW_Init();
        EPD_WhiteScreen_White();
        ASSERT_EQ(epdsim::Refreshes().size(), 1u);
        const epdsim::BusyWait& wait = epdsim::Refreshes()[0].wait;
        ASSERT_TRUE(wait.seen_low);
        EXPECT_FALSE(epdsim::Panel().busy);
        if (path == EpdPanelPath::kStreaming) {
            EXPECT_EQ(wait.sleeps + 1, wait.reads) << "a sleep between each two reads";
            EXPECT_NEAR(wait.reads, 15000 / kEpdBusyPollMs, 5) << "one read a pause";
            EXPECT_LE(wait.seen_after_ns, uint64_t{kEpdBusyPollMs} * kMs);
        } else {
            EXPECT_EQ(wait.sleeps, 0u);
            EXPECT_LE(wait.seen_after_ns, kMs);
        }
    }
}

// A BUSY line held high: on either path the wait ends at the limit with its line, once, and
// later waits give up at once; the streaming path reads once a pause all the while.
TEST(PanelPaths, StuckBusyTimesOutAtTheLimitOnceThenWaitsGiveUpAtOnce) {
    for (const EpdPanelPath path : epdtest::kBothPaths) {
        SCOPED_TRACE(epdtest::PathName(path));
        epdsim::Settings settings = epdtest::QuietSettings();
        settings.busy_fault = epdsim::BusyFault::StuckHigh;
        epdtest::StartBoard(settings, path);
        // The reads of BUSY so far (a run of identical calls is one entry with its count).
        auto reads = [] {
            const std::string busy_read = epdtest::BoardCallNames().busy_read;
            uint32_t count = 0;
            for (const epdsim::Call& call : epdsim::Calls()) {
                count += call.text.rfind(busy_read, 0) == 0 ? call.repeat : 0;
            }
            return count;
        };
        const uint64_t start = epdsim::NowNs();
        uint32_t before = reads();
        EXPECT_EQ(epdtest::StdoutOf([] { Epaper_READBUSY(); }), kTimeoutLine);
        const uint64_t waited = epdsim::NowNs() - start;
        EXPECT_GE(waited, uint64_t{kEpdBusyTimeoutMs} * kMs);
        EXPECT_LT(waited, uint64_t{kEpdBusyTimeoutMs + 2 * kEpdBusyPollMs} * kMs);
        if (path == EpdPanelPath::kStreaming) {
            EXPECT_NEAR(reads() - before, kEpdBusyTimeoutMs / kEpdBusyPollMs, 5);
        }
        EXPECT_TRUE(Epaper_Busy_Timed_Out);
        EXPECT_EQ(Epaper_Busy_Read_Error, 0) << "the line was read: it was high";

        before = reads();
        EXPECT_EQ(epdtest::StdoutOf([] { Epaper_READBUSY(); }), "");
        EXPECT_EQ(reads() - before, 1u) << "given up at once";
    }
}

}  // namespace
