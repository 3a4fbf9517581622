// The bridges' payloads: a PNG, a plane envelope and a JSON text each give the planes the show
// programs would give for the same picture, and every payload that is over a limit, damaged,
// of no known kind or not for this panel is refused with its reason.
#include "payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inbox.h"
#include "show_request.h"
#include "tool_test_support.h"
#include "watch.h"
#include "watch_publish.h"
#include "watcher_status.h"

namespace {

namespace pic = epd_picture;
using epd_bridge::PayloadKind;
using epd_bridge::ReadPayload;
using epd_bridge::Refused;

// PanelNamed gives an empty result for a name it doesn't know, and this dereference runs before
// any test does, so the name has to be one from the kit's table. The tests share this panel of 200
// x 200 pixels; one that needs another kind changes a copy.
const epd_bridge::BridgePanel kPanel = *epd_bridge::PanelNamed("1.54-bwr");

// The bytes of the text without a terminating NUL, so a payload ends exactly where its literal
// does. The tests of cut headers and unfinished JSON depend on that.
std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A picture of another size than the panel's, with all three inks and grey in it.
std::vector<std::uint8_t> PhotoPng() {
    // Neither side nor the proportion is that of the 200 x 200 panel, so the picture can't be
    // taken over pixel for pixel.
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A diagonal ramp of greys: x + y reaches 319 + 239 = 558, so the level runs from 0 to
            // 255, starts again at 256 and once more at 512. The jumps give hard edges beside the
            // smooth slopes.
            const std::uint8_t level = static_cast<std::uint8_t>((x + y) % 256);
            // The top right corner, x from 201 to 319 and y from 0 to 79, is red instead of grey.
            const bool red = x > 200 && y < 80;
            rgb.insert(rgb.end(), {red ? std::uint8_t{230} : level, red ? std::uint8_t{20} : level,
                                   red ? std::uint8_t{20} : level});
        }
    }
    return epdtest::MakeRgbPng(kWidth, kHeight, rgb);
}

// Planes with scattered bytes set in both colours, the same on every call, so tests can build them
// separately and still compare digests. The second loop reads the black plane as the first one
// left it, so their order matters.
pic::PlanePair Pattern() {
    pic::PlanePair planes = epd_watch::WhitePlanes();
    for (std::size_t i = 0; i < planes.bw.size(); i += 7) {
        // Only the low eight bits are kept: at i = 7 the product is 259 and the byte is 3.
        planes.bw[i] = static_cast<std::uint8_t>(i * 37);
    }
    for (std::size_t i = 3; i < planes.red.size(); i += 11) {
        // The low four bits are always set, which means no red there; the high four are the
        // inverse of the black plane's. At i = 91, a byte both loops touch, the black plane holds
        // 0x27, its inverse is 0xD8, and the red byte becomes 0xDF.
        planes.red[i] = static_cast<std::uint8_t>(~planes.bw[i] | 0x0F);
    }
    return planes;
}

// The same bytes go two ways, through a file to LoadShowContent and straight from memory to
// ReadPayload, so a difference in the planes can only come from the way they are read.
TEST(Payload, APngGivesThePlanesOfTheShowProgramsForTheSameFile) {
    const epdtest::ScratchDir dir;
    const std::vector<std::uint8_t> png = PhotoPng();
    epdtest::WriteBytes(dir / "photo.png", png);
    ShowRequest request;
    request.png = dir / "photo.png";
    const ShowContent shown = LoadShowContent(request);

    const epd_bridge::PanelPicture picture = ReadPayload(png, kPanel);
    EXPECT_EQ(picture.kind, PayloadKind::kPng);
    EXPECT_EQ(picture.planes.bw, shown.planes->bw);
    EXPECT_EQ(picture.planes.red, shown.planes->red);
    // The digest is compared with one computed here from the show programs' planes, because the
    // inbox tests recognise a picture by this number alone.
    EXPECT_EQ(picture.digest, epd_watch::PlaneDigest(*shown.planes));
}

// What the bridge writes into the watched folder reads back, as the watcher reads it, as the
// very planes it accepted: a PNG of the panel's size in its colours, or an envelope.
TEST(Payload, ThePanelsOwnPictureAndAnEnvelopeGiveBackTheirPlanesExactly) {
    ShowRequest request;
    // The pattern goes through LoadShowPlanes first, so the digest expected below is that of the
    // planes as the show programs would show them, not of the raw pattern.
    const pic::PlanePair planes = *LoadShowPlanes(Pattern(), "planes", request).planes;
    const uint64_t digest = epd_watch::PlaneDigest(planes);
    const epd_bridge::PanelPicture from_png =
        ReadPayload(epd_watch::PanelPng(*kPanel.description, planes), kPanel);
    EXPECT_EQ(from_png.digest, digest);
    const epd_bridge::PanelPicture from_envelope =
        ReadPayload(epd_bridge::PlaneEnvelope(planes, kPanel), kPanel);
    EXPECT_EQ(from_envelope.kind, PayloadKind::kPlanes);
    EXPECT_EQ(from_envelope.digest, digest);
    // A pixel black in one plane and red in the other shows red, as on the panel: the digest
    // is that of what is shown.
    EXPECT_EQ(ReadPayload(epd_bridge::PlaneEnvelope(Pattern(), kPanel), kPanel).digest, digest);
}

// The envelope is put together by hand: the header line, then one plane of 200 * 200 / 8 = 5000
// bytes. The pattern's red plane is left out, so the expected planes are its black one with a red
// one of 0xFF throughout.
TEST(Payload, AnEnvelopeOfTheBlackPlaneAloneHasNoRed) {
    pic::PlanePair planes = Pattern();
    std::vector<std::uint8_t> envelope = Bytes("EPDKIT-PLANES 1 200 200 bw\n");
    envelope.insert(envelope.end(), planes.bw.begin(), planes.bw.end());
    const epd_bridge::PanelPicture picture = ReadPayload(envelope, kPanel);
    planes.red.fill(0xFF);
    EXPECT_EQ(picture.digest, epd_watch::PlaneDigest(planes));
}

#ifdef EPD_BRIDGE_TEXT
TEST(Payload, AJsonTextIsLaidOutAsTheShowProgramsLayItOut) {
    ShowRequest request;
    TextRequest text;
    text.size = 30;
    text.red = true;
    text.align = TextAlign::kCentre;
    text.fonts = {"DejaVu Sans:bold"};
    request.text = text;
    request.rotation = 90;
    const ShowContent shown = LoadShowText("Hello,\nworld", "text", request);
    // In the raw string \n is a JSON escape of two characters; the parser turns it into the line
    // break that the literal given to LoadShowText already holds. Both sides have to state the
    // same size, colour, alignment, font and turn, or the digests differ.
    const epd_bridge::PanelPicture picture =
        ReadPayload(Bytes(R"({"text": "Hello,\nworld", "size": 30, "colour": "red",
                              "align": "center", "font": ["DejaVu Sans:bold"], "rotate": 90})"),
                    kPanel);
    EXPECT_EQ(picture.kind, PayloadKind::kText);
    EXPECT_EQ(picture.text, "Hello,\nworld");
    EXPECT_EQ(picture.digest, epd_watch::PlaneDigest(*shown.planes));
}
#endif

struct RefusedCase {
    // Googletest wants the names of a suite's cases to be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<std::uint8_t> payload;
    const char* says;  // a part of the reason
};

// Takes its own copy and shortens it. A size beyond the end would lengthen it with zeros instead,
// so it has to be below the payload's length.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// A PNG whose header claims a side of `side` pixels: refused before it is decoded.
std::vector<std::uint8_t> HugeHeader(std::uint32_t side) {
    std::vector<std::uint8_t> png = PhotoPng();
    for (int i = 0; i < 2; ++i) {
        for (int b = 0; b < 4; ++b) {
            // In a PNG the width stands at byte 16 and the height at byte 20, each with its
            // highest byte first: 5000 is written as 00 00 13 88. The header's checksum is left as
            // it was, so the expected reason appears only if the size is looked at before the
            // checksum.
            png[16 + 4 * i + b] = static_cast<std::uint8_t>(side >> (24 - 8 * b));
        }
    }
    return png;
}

// The body's length is given apart from the header line, so a case can make the two disagree.
std::vector<std::uint8_t> Envelope(const std::string& line, std::size_t body) {
    std::vector<std::uint8_t> bytes = Bytes(line);
    bytes.resize(bytes.size() + body, 0xFF);
    return bytes;
}

// The brackets are balanced, so the text is valid JSON and only its depth is wrong; the object
// around them adds one more level.
std::vector<std::uint8_t> Nested(int depth) {
    return Bytes(R"({"text": "x", "font": )" + std::string(depth, '[') + std::string(depth, ']') +
                 "}");
}

class PayloadRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(PayloadRefused, WithItsReason) {
    try {
        ReadPayload(GetParam().payload, kPanel);
        // Reached only when ReadPayload returns. An exception of another type than Refused isn't
        // caught here, and googletest reports it as a failure.
        ADD_FAILURE() << "taken";
    } catch (const Refused& refused) {
        EXPECT_NE(std::string(refused.what()).find(GetParam().says), std::string::npos)
            << refused.what();
    }
}

// The plane cases sit right at the edges: 9999 is one byte short of two planes of 5000, 5001 one
// byte over a single plane, and 9472 is exactly two planes of 296 x 128, so there only the panel's
// size is wrong. For sides of 0xF0000000 the product is 0 in 32 bits, which would pass a limit on
// the area computed that way. The 5 MiB payload begins like JSON but has to be refused for its
// length.
INSTANTIATE_TEST_SUITE_P(
    Payload, PayloadRefused,
    testing::Values(
        RefusedCase{"Empty", {}, "an empty payload"},
        RefusedCase{"NoKnownKind", Bytes("hello"), "neither a PNG"},
        RefusedCase{"AJsonArray", Bytes(R"(["text"])"), "neither a PNG"},
        RefusedCase{"APngCutInItsHeader", Cut(PhotoPng(), 20), "cut short"},
        RefusedCase{"APngCutShort", Cut(PhotoPng(), 200), "PNG"},
        RefusedCase{"APngTooLarge", HugeHeader(5000), "over the limit"},
        RefusedCase{"APngOfSidesWhoseProductOverflows", HugeHeader(0xF0000000u), "over the limit"},
        RefusedCase{"OverTheByteLimit", std::vector<std::uint8_t>(5 << 20, '{'), "bytes, over"},
        RefusedCase{"PlanesOfAnotherSize", Envelope("EPDKIT-PLANES 1 296 128 bwr\n", 9472),
                    "296 x 128"},
        RefusedCase{"PlanesCutShort", Envelope("EPDKIT-PLANES 1 200 200 bwr\n", 9999),
                    "9999 bytes"},
        RefusedCase{"PlanesTooLong", Envelope("EPDKIT-PLANES 1 200 200 bw\n", 5001), "5001 bytes"},
        RefusedCase{"PlanesOfAnotherVersion", Envelope("EPDKIT-PLANES 2 200 200 bwr\n", 10000),
                    "version 2"},
        RefusedCase{"PlanesOfUnknownColours", Envelope("EPDKIT-PLANES 1 200 200 bwy\n", 10000),
                    "bwy"},
        RefusedCase{"PlanesWithASloppyHeader", Envelope("EPDKIT-PLANES 1 200  200 bwr\n", 10000),
                    "header line"},
        RefusedCase{"PlanesWithoutAHeaderEnd", Bytes("EPDKIT-PLANES 1 200 200 bwr"),
                    "does not end"},
        RefusedCase{"JsonThatDoesNotParse", Bytes(R"({"text": "x")"), "does not parse"},
        RefusedCase{"JsonNotUtf8", Bytes("{\"text\": \"\xff\xfe\"}"), "does not parse"},
        RefusedCase{"JsonTooDeep", Nested(10), "deeper than 4"},
        RefusedCase{"JsonWithoutText", Bytes(R"({"size": 20})"), "without \"text\""},
        RefusedCase{"JsonWithAnUnknownKey", Bytes(R"({"text": "x", "file": "/etc/passwd"})"),
                    "\"file\""},
        RefusedCase{"AnEmptyText", Bytes(R"({"text": ""})"), "an empty text"},
        RefusedCase{"ATextTooLong", Bytes("{\"text\": \"" + std::string(5000, 'a') + "\"}"),
                    "5000 bytes, over the limit of 4096"},
        RefusedCase{"AFontFile", Bytes(R"({"text": "x", "font": "/etc/passwd"})"), "not a file"},
        RefusedCase{"AFontFileInTheFolder", Bytes(R"({"text": "x", "font": "evil.ttf"})"),
                    "not a file"},
        RefusedCase{"AFontPatternNamingAFile",
                    Bytes(R"({"text": "x", "font": "Sans:file=/etc/passwd"})"), "not a file"},
        RefusedCase{"TooManyFonts", Bytes(R"({"text": "x", "font": ["a","b","c","d","e"]})"),
                    "1 to 4 names"},
        RefusedCase{"ASizeOfNothing", Bytes(R"({"text": "x", "size": 0})"), "from 1 to 200"},
        RefusedCase{"ASizeInWords", Bytes(R"({"text": "x", "size": "big"})"), "from 1 to 200"},
        RefusedCase{"AFractionalMargin", Bytes(R"({"text": "x", "margin": 2.5})"), "from 0 to 99"},
        RefusedCase{"AnUnknownAlignment", Bytes(R"({"text": "x", "align": "middle"})"),
                    "left, centre"},
        RefusedCase{"AColourThePanelLacks", Bytes(R"({"text": "x", "colour": "yellow"})"),
                    "black, red"},
        RefusedCase{"BothSpellingsOfColour",
                    Bytes(R"({"text": "x", "colour": "red", "color": "red"})"), "twice"},
        RefusedCase{"ATurnThatIsNotQuarter", Bytes(R"({"text": "x", "rotate": 45})"),
                    "0, 90, 180 or 270"}),
    epdtest::CaseName());

// Red that a sender asks for outright, as a plane or as a text colour, is refused, while a photo
// that merely contains red is converted.
TEST(Payload, APanelWithoutRedTakesNoRed) {
    epd_bridge::BridgePanel black_and_white = kPanel;
    black_and_white.red = false;
    EXPECT_THROW(ReadPayload(epd_bridge::PlaneEnvelope(Pattern(), kPanel), black_and_white),
                 Refused);
    EXPECT_THROW(ReadPayload(Bytes(R"({"text": "x", "colour": "red"})"), black_and_white), Refused);
    // A picture with red in it is quantised to black and white.
    const epd_bridge::PanelPicture picture = ReadPayload(PhotoPng(), black_and_white);
    for (const std::uint8_t byte : picture.planes.red) {
        // ASSERT stops at the first wrong byte instead of reporting each one in the plane.
        ASSERT_EQ(byte, 0xFF);
    }
}

TEST(Panel, ByNameOnly) {
    ASSERT_TRUE(epd_bridge::PanelNamed("1.54-bwr"));
    EXPECT_EQ(epd_bridge::PanelNamed("1.54-bwr")->width, 200);
    ASSERT_TRUE(epd_bridge::PanelNamed("2.9-bw")) << "every panel of the kit's table";
    EXPECT_FALSE(epd_bridge::PanelNamed("2.9-bw")->red);
    // The start of a known name is not enough: "2.9" finds nothing although "2.9-bw" exists.
    EXPECT_FALSE(epd_bridge::PanelNamed("2.9"));
    EXPECT_FALSE(epd_bridge::PanelNamed(""));
}

TEST(Inbox, APictureIsPutWholeAndReadBackAfterARestart) {
    const epdtest::ScratchDir dir;
    const pic::PlanePair planes = *LoadShowPlanes(Pattern(), "planes", ShowRequest{}).planes;
    // What the folder must give back at each later step: from the inbox itself, from the PNG read
    // as the watcher reads it, and from a second inbox.
    const uint64_t digest = epd_watch::PlaneDigest(planes);
    {
        // The block ends this inbox before the next one is made, so the second has only the files
        // in the folder to go by. The order is Prepare, Put, then Accept.
        epd_bridge::Inbox inbox(dir.Path(), epd::DefaultPanel());
        std::string why;
        ASSERT_TRUE(inbox.Prepare(&why)) << why;
        EXPECT_FALSE(inbox.Holds());
        EXPECT_FALSE(inbox.Accepted());
        ASSERT_TRUE(inbox.Put(planes, &why)) << why;
        ASSERT_TRUE(inbox.Accept(digest, &why)) << why;
        EXPECT_EQ(inbox.Holds(), digest);
    }
    // The whole set is compared, so a temporary file left behind by Put or Accept would fail the
    // test.
    EXPECT_EQ(dir.Files(), (std::set<std::string>{"panel.png", ".panel.png.accepted"}));
    // What the watcher reads of it: the same planes.
    ShowRequest request;
    request.png = dir / "panel.png";
    EXPECT_EQ(epd_watch::PlaneDigest(*LoadShowContent(request).planes), digest);

    epd_bridge::Inbox again(dir.Path(), epd::DefaultPanel());
    std::string why;
    ASSERT_TRUE(again.Prepare(&why)) << why;
    EXPECT_EQ(again.Holds(), digest);
    EXPECT_EQ(again.Accepted(), digest);
}

// A panel of another size: the picture is written at its size and known again after a
// restart, so that a retained message delivered again is still a duplicate.
TEST(Inbox, APictureOfAnotherPanelIsKnownAgainAtThatPanelsSize) {
    const epdtest::ScratchDir dir;
    const epd::Panel& panel = *epd::FindPanel("2.9-bw");
    pic::PlanePair planes = pic::BlankPlanes(panel);
    for (std::size_t i = 0; i < planes.bw.size(); i += 7) {
        // Every seventh byte is changed, so that the digest isn't that of a blank picture.
        planes.bw.data()[i] = 0x0F;
    }
    const uint64_t digest = epd_watch::PlaneDigest(planes);
    std::string why;
    {
        epd_bridge::Inbox inbox(dir.Path(), panel);
        ASSERT_TRUE(inbox.Prepare(&why)) << why;
        // Accept is not called here, so Holds in the second inbox has to work from the picture and
        // not from an accepted mark.
        ASSERT_TRUE(inbox.Put(planes, &why)) << why;
    }
    const pic::RgbImage written =
        pic::DecodePng(pic::ReadFile(dir / "panel.png", 1 << 20), "panel.png");
    // The file has the panel's upright sides, so a reader must not assume the 200 x 200 of the
    // other tests.
    EXPECT_EQ(written.width, panel.UprightWidth());
    EXPECT_EQ(written.height, panel.UprightHeight());
    epd_bridge::Inbox again(dir.Path(), panel);
    ASSERT_TRUE(again.Prepare(&why)) << why;
    EXPECT_EQ(again.Holds(), digest);
}

TEST(Inbox, AFolderThatCannotBeWrittenIsSaid) {
    epd_bridge::Inbox inbox("/nonexistent/inbox", epd::DefaultPanel());
    std::string why;
    EXPECT_FALSE(inbox.Prepare(&why));
    // The reason has to name the folder, since that is what a user would have to correct.
    EXPECT_NE(why.find("/nonexistent/inbox"), std::string::npos) << why;
}

TEST(WatcherStatus, OnlyAStatusOfItsFormatIsRead) {
    std::string why;
    EXPECT_FALSE(epd_bridge::ParseWatcherStatus("{", &why));
    EXPECT_FALSE(epd_bridge::ParseWatcherStatus(R"({"format": 2})", &why));
    // Checked before the next call, which may overwrite the reason. The right format number alone
    // is not enough either: the status after this one has it but lacks the other fields.
    EXPECT_NE(why.find("format 1"), std::string::npos) << why;
    EXPECT_FALSE(epd_bridge::ParseWatcherStatus(R"({"format": 1})", &why));
    const std::optional<epd_bridge::WatcherStatus> status = epd_bridge::ParseWatcherStatus(
        R"({"format": 1, "panel": {"name": "1.54-bwr", "width": 200, "height": 200,
            "colours": ["white", "black", "red"]}, "digest": "00000000000000ff",
            "last_refresh": "2025-01-01T00:00:00Z", "last_refresh_unix": 1735689600,
            "next_refresh": null, "pending": true, "running": true, "last_error": null,
            "watcher": {"version": "0.1.0"}})",
        &why);
    ASSERT_TRUE(status) << why;
    // The digest stays text with its leading zeros, 16 hexadecimal digits.
    EXPECT_EQ(status->digest, "00000000000000ff");
    EXPECT_EQ(status->last_refresh_unix, 1735689600);
    // A null in the JSON becomes an empty value and doesn't make the status unreadable.
    EXPECT_FALSE(status->next_refresh);
    EXPECT_TRUE(status->pending);
    EXPECT_EQ(status->version, "0.1.0");
}

}  // namespace
