// The picture library on panels of every size: the same tests over the default panel and
// panels of the tests' own (a 122-pixel row in 16 bytes, a panel wider than tall, one without
// red, one that shows its rows as columns without being square), and the plane files of the
// table's panels, each refused where it is another panel's.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "picture_rotate.h"
#include "test_panels.h"
#include "tool_test_support.h"

namespace {

namespace pic = epd_picture;
using pic::Ink;
using pic::InkPicture;
using pic::Layout;
using pic::Size;

// Takes a stored row and column, not picture coordinates. The leftmost column is the top bit of a
// byte, so column 10 is byte 1 of the row, mask 0x80 >> 2 = 0x20. True is blank and false is ink.
// The column may run past the shown width into the spare bits, up to row_bytes * 8 - 1.
bool StoredBit(const pic::Plane& plane, const epd::Panel& panel, int row, int column) {
    return (plane[static_cast<std::size_t>(row) * panel.row_bytes + column / 8] &
            (0x80U >> (column % 8))) != 0;
}

// A picture with every ink, different in every row and column.
InkPicture Scattered(Size size, bool red, unsigned seed) {
    // The standard fixes the sequence of mt19937 for a given seed, so a failure shows the same
    // picture on every run.
    std::mt19937 random(seed);
    InkPicture picture(size);
    for (Ink& ink : picture.pixels) {
        // The remainder is cast straight to Ink, so this leans on the numbering of the enum: red
        // has to be the third value for the two-ink case to leave it out.
        ink = static_cast<Ink>(random() % (red ? 3 : 2));
    }
    return picture;
}

// panel() gives the shape as stored, height rows of row_bytes each, while upright() gives the size
// as looked at. The two have their sides swapped where stored rows are shown as columns, so the
// tests must not mix them.
class OnEveryPanel : public testing::TestWithParam<const epd::Panel*> {
  protected:
    const epd::Panel& panel() const { return *GetParam(); }
    Size upright() const { return pic::UprightSize(panel()); }
};

INSTANTIATE_TEST_SUITE_P(Panels, OnEveryPanel, testing::ValuesIn(test_panels::All()),
                         test_panels::Named);

TEST_P(OnEveryPanel, PlanesInkTheShownBitsAndLeaveTheSpareOnesBlank) {
    for (const Ink ink : {Ink::kBlack, Ink::kRed}) {
        const pic::PlanePair planes =
            pic::ToPlanes(panel(), InkPicture(upright(), ink), Layout::kFullScreen);
        // Both planes come back at full size even where the panel has no red; the red one is then
        // blank.
        ASSERT_EQ(planes.bw.size(), panel().PlaneBytes());
        ASSERT_EQ(planes.red.size(), panel().PlaneBytes());
        // Without a red plane red is dark: black.
        const bool black = ink == Ink::kBlack || !panel().red;
        const bool red = ink == Ink::kRed && panel().red;
        for (int row = 0; row < panel().height; ++row) {
            // Runs over the stored bits, past the width. With 122 pixels in 16 bytes, columns 122
            // to 127 are spare and must be 1 in both planes whatever the ink.
            for (int column = 0; column < panel().row_bytes * 8; ++column) {
                const bool shown = column < panel().width;
                ASSERT_EQ(StoredBit(planes.bw, panel(), row, column), !(shown && black))
                    << "row " << row << ", column " << column;
                ASSERT_EQ(StoredBit(planes.red, panel(), row, column), !(shown && red))
                    << "row " << row << ", column " << column;
            }
        }
    }
}

TEST_P(OnEveryPanel, EachPixelIsStoredWhereItsLayoutSays) {
    const Size size = upright();
    const int last_row = panel().height - 1;
    const bool columns = panel().upright == epd::Upright::kRowsAsColumns;
    for (const Layout layout : {Layout::kFullScreen, Layout::kGui270}) {
        // A layout the panel cannot show is left out here; the next test checks that it is
        // refused.
        if (pic::LayoutProblem(panel(), layout)) {
            continue;
        }
        // Three corners and a point off the diagonals: swapped axes or a mirrored side would move
        // at least one of them.
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {0, 0}, {size.width - 1, 0}, {0, size.height - 1}, {size.width / 2, 7}}) {
            InkPicture picture(size);
            picture.at(x, y) = Ink::kBlack;
            const pic::PlanePair planes = pic::ToPlanes(panel(), picture, layout);
            // The stored place worked out apart from the library. Where rows are columns, x picks
            // the row, counted from the far end in the rotation-270 layout, and y the column. With
            // 200 rows, (10, 20) is row 10 full screen and row 189 in the other, column 20 in
            // both.
            const int row = !columns ? y : layout == Layout::kGui270 ? last_row - x : x;
            const int column = columns ? y : x;
            EXPECT_FALSE(StoredBit(planes.bw, panel(), row, column)) << x << ", " << y;
            // One byte differs from blank, so the pixel has not been stored a second time
            // elsewhere.
            EXPECT_EQ(std::count(planes.bw.begin(), planes.bw.end(), 0xFF),
                      static_cast<long>(planes.bw.size()) - 1);
        }
        // A single pixel cannot show two pixels landing on one bit. A scattered picture that
        // survives the way there and back does, with red in it where the panel can hold red.
        const InkPicture picture = Scattered(size, panel().red, 7);
        EXPECT_EQ(pic::FromPlanes(panel(), pic::ToPlanes(panel(), picture, layout), layout).pixels,
                  picture.pixels);
    }
}

TEST_P(OnEveryPanel, TheRotation270CanvasLayoutIsOnlyWhereStoredRowsAreColumns) {
    const bool columns = panel().upright == epd::Upright::kRowsAsColumns;
    // LayoutProblem gives an optional: empty when the layout fits the panel, filled when it does
    // not.
    EXPECT_EQ(pic::LayoutProblem(panel(), Layout::kGui270).has_value(), !columns);
    EXPECT_EQ(pic::CanvasOf(panel()).layout, columns ? Layout::kGui270 : Layout::kFullScreen);
    if (!columns) {
        // Both directions refuse the layout, so a picture can neither be written nor read back in
        // an order the panel does not have.
        EXPECT_THROW(pic::ToPlanes(panel(), InkPicture(upright()), Layout::kGui270), pic::Error);
        EXPECT_THROW(pic::FromPlanes(panel(), pic::BlankPlanes(panel()), Layout::kGui270),
                     pic::Error);
    }
}

TEST_P(OnEveryPanel, PicturesAndPlanesOfAnotherSizeAreRefused) {
    const Size size = upright();
    // One column too many, then one row too few: each side is wrong by the least amount, once
    // above and once below.
    for (const Size other :
         {Size{size.width + 1, size.height}, Size{size.width, size.height - 1}}) {
        try {
            pic::ToPlanes(panel(), InkPicture(other), Layout::kFullScreen);
            ADD_FAILURE() << "a picture of another size was laid out";
        } catch (const pic::Error& error) {
            // The message must give the upright size that was wanted, whichever side was off.
            const std::string expected =
                std::to_string(size.width) + " x " + std::to_string(size.height);
            EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
        }
    }
    // The black/white plane keeps its proper size and the red one is a byte short, so the red
    // plane has to be checked in its own right.
    pic::PlanePair short_red = pic::BlankPlanes(panel());
    short_red.red = pic::Plane(panel().PlaneBytes() - 1);
    EXPECT_THROW(pic::FromPlanes(panel(), short_red, Layout::kFullScreen), pic::Error);
    EXPECT_THROW(pic::CountConflicts(panel(), short_red), pic::Error);
}

TEST_P(OnEveryPanel, ConflictsAreCountedOnTheShownPixelsAlone) {
    // Every bit 0 in both planes, the spare ones too: black and red everywhere.
    const pic::PlanePair planes{pic::Plane(panel(), 0x00), pic::Plane(panel(), 0x00)};
    // On a 122 x 250 panel this is 30500 pixels, while the plane stores 32000 bits; the 1500 spare
    // ones must not be counted.
    const int shown = upright().width * upright().height;
    EXPECT_EQ(pic::CountConflicts(panel(), planes), shown);
    int conflicts = 0;
    // FromPlanes reports the same count through its optional last argument, so the two ways of
    // counting are held to one answer.
    pic::FromPlanes(panel(), planes, Layout::kFullScreen, &conflicts);
    EXPECT_EQ(conflicts, shown);
}

TEST_P(OnEveryPanel, PicturesAreFittedWithTheirAspectAndCentred) {
    const Size size = upright();
    // Sources smaller than the panel, of its size, wider, taller, much larger, and two thin ones
    // whose short side comes close to vanishing when scaled.
    for (const Size source :
         {Size{1, 1}, size, Size{2 * size.width, size.height}, Size{size.width, 3 * size.height},
          Size{4000, 3000}, Size{30, 1000}, Size{1000, 1}}) {
        // A flat level of 40 stays 40 however it is scaled, and it differs from the white of the
        // padding.
        pic::RgbImage picture{source.width, source.height,
                              std::vector<std::uint8_t>(
                                  static_cast<std::size_t>(source.width) * source.height * 3, 40)};
        const pic::FittedPicture fitted = pic::FitToPanel(picture, size);
        const pic::Box& box = fitted.box;
        const std::string what =
            std::to_string(source.width) + " x " + std::to_string(source.height);
        ASSERT_EQ(fitted.canvas.width, size.width) << what;
        ASSERT_EQ(fitted.canvas.height, size.height) << what;
        // One side fills the panel; the other keeps the aspect to within a pixel.
        EXPECT_TRUE(box.width == size.width || box.height == size.height) << what;
        // The aspects are compared by cross-multiplying, which avoids a division. An error of one
        // pixel in the box counts for at most the source's longer side. For 1000 x 1 on a panel
        // 200 wide the box is 200 x 1, and 200 * 1 - 1 * 1000 = -800 is within 1000.
        EXPECT_LE(std::abs(static_cast<long>(box.width) * source.height -
                           static_cast<long>(box.height) * source.width),
                  std::max(source.width, source.height))
            << what;
        // Integer halves put the odd pixel to the right or below: 67 spare rows become 33 above
        // and 34 under the picture.
        EXPECT_EQ(box.x, (size.width - box.width) / 2) << what;
        EXPECT_EQ(box.y, (size.height - box.height) / 2) << what;
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                const bool inside =
                    x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
                ASSERT_EQ(fitted.canvas.rgb[(static_cast<std::size_t>(y) * size.width + x) * 3],
                          inside ? 40 : 255)
                    << what << " at " << x << ", " << y;
            }
        }
        const InkPicture inks = pic::Quantise(fitted, pic::QuantiseOptions{});
        EXPECT_EQ(inks.size(), size);
    }
}

TEST_P(OnEveryPanel, APictureOfThePanelsOwnSizeIsCopiedExactly) {
    const Size size = upright();
    std::mt19937 random(3);
    pic::RgbImage picture{
        size.width, size.height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(size.width) * size.height * 3)};
    // Random levels in all three channels have no smooth areas to hide in, so even a slight blur
    // or a shift by one pixel would show.
    std::generate(picture.rgb.begin(), picture.rgb.end(), [&] { return random() & 0xFF; });
    EXPECT_EQ(pic::FitToPanel(picture, size).canvas.rgb, picture.rgb);
}

TEST_P(OnEveryPanel, AQuarterTurnSwapsTheSidesAndFourComeBack) {
    const InkPicture picture = Scattered(upright(), true, 11);
    const InkPicture turned = pic::RotatePicture(picture, 90);
    // TurnedFrom must foretell the size that RotatePicture produces; the next line checks the same
    // size against the plain swap of the sides.
    ASSERT_EQ(turned.size(), pic::TurnedFrom(upright(), 90));
    ASSERT_EQ(turned.size(), (Size{picture.height, picture.width}));
    // Clockwise: the left column becomes the top row.
    for (int y = 0; y < picture.height; ++y) {
        // The pixel at (0, y) goes to (height - 1 - y, 0), so the bottom left corner ends up at
        // the top left.
        EXPECT_EQ(turned.at(picture.height - 1 - y, 0), picture.at(0, y));
    }
    InkPicture back = turned;
    // Three more quarter turns after the first make a full circle, which must lose nothing on
    // panels that are not square either.
    for (int turn = 0; turn < 3; ++turn) {
        back = pic::RotatePicture(back, 90);
    }
    EXPECT_EQ(back.pixels, picture.pixels);
    EXPECT_EQ(pic::RotatePicture(picture, 180).size(), upright());
}

TEST_P(OnEveryPanel, APreviewIsThePanelsSizeScaledWithinItsBound) {
    const InkPicture picture = Scattered(upright(), true, 5);
    const pic::RgbImage twice = pic::Render(picture, 2);
    EXPECT_EQ(twice.width, 2 * upright().width);
    EXPECT_EQ(twice.height, 2 * upright().height);
    // Two limits hold together: the longer side times the scale stays within kMaxPreviewSide, and
    // the scale never passes 16. Render enforces the same bound, so one step more throws.
    const int largest = pic::MaxPreviewScale(upright());
    EXPECT_LE(std::max(upright().width, upright().height) * largest, pic::kMaxPreviewSide);
    EXPECT_LE(largest, 16);
    EXPECT_THROW(pic::Render(picture, largest + 1), pic::Error);
}

// The longer side decides: 200 pixels at 16 and 400 pixels at 8 both come to 3200.
TEST(PreviewScale, IsSixteenOnTheDefaultPanelAndEightOnA400PixelOne) {
    EXPECT_EQ(pic::MaxPreviewScale(pic::UprightSize(epd::DefaultPanel())), 16);
    EXPECT_EQ(pic::MaxPreviewScale(pic::UprightSize(test_panels::kWide)), 8);
}

// What red becomes where the planes have none, by each method.
struct RedCase {
    const char* name;
    pic::Method method;
    bool allow_red;
    // Has a say only when allow_red is false: the first case asks for white and still expects red.
    pic::RedAs red_as;
    // Counts for the luminance cases. The two cases named for any threshold use 10 and 250, which
    // by luma would turn red, at 76, the other way.
    int threshold;
    Ink expected;  // of a picture all red
};

class RedWithout : public testing::TestWithParam<RedCase> {};

TEST_P(RedWithout, TurnsAsTheOptionsSay) {
    const RedCase& c = GetParam();
    pic::RgbImage red{8, 8, {}};
    for (int i = 0; i < 64; ++i) {
        red.rgb.insert(red.rgb.end(), {255, 0, 0});
    }
    pic::QuantiseOptions options;
    options.method = c.method;
    options.allow_red = c.allow_red;
    options.red_as = c.red_as;
    options.threshold = c.threshold;
    // Fitting to a size equal to the picture's own copies it, so the quantiser sees pure red and
    // no padding.
    const InkPicture inks = pic::Quantise(pic::FitToPanel(red, Size{8, 8}), options);
    EXPECT_EQ(std::count(inks.pixels.begin(), inks.pixels.end(), c.expected), 64);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedWithout,
    testing::Values(
        RedCase{"RedWhereAllowed", pic::Method::kThreshold, true, pic::RedAs::kWhite, 128,
                Ink::kRed},
        // By luminance red (a luma of 76) is below the default threshold, above a low one.
        RedCase{"ByLuminanceDark", pic::Method::kThreshold, false, pic::RedAs::kLuminance, 128,
                Ink::kBlack},
        RedCase{"ByLuminanceLight", pic::Method::kThreshold, false, pic::RedAs::kLuminance, 50,
                Ink::kWhite},
        RedCase{"AsBlackWhateverTheThreshold", pic::Method::kThreshold, false, pic::RedAs::kBlack,
                10, Ink::kBlack},
        RedCase{"AsWhiteWhateverTheThreshold", pic::Method::kThreshold, false, pic::RedAs::kWhite,
                250, Ink::kWhite},
        RedCase{"DitheredAsBlack", pic::Method::kDither, false, pic::RedAs::kBlack, 128,
                Ink::kBlack},
        RedCase{"DitheredAsWhite", pic::Method::kDither, false, pic::RedAs::kWhite, 128,
                Ink::kWhite}),
    [](const testing::TestParamInfo<RedCase>& param) { return std::string(param.param.name); });

TEST(RedWithout, DitheredByLuminanceIsAGreyOfBlackAndWhite) {
    pic::RgbImage red{20, 20, {}};
    for (int i = 0; i < 400; ++i) {
        red.rgb.insert(red.rgb.end(), {255, 0, 0});
    }
    pic::QuantiseOptions options;
    options.method = pic::Method::kDither;
    // red_as keeps its default here, which the grey expected below shows to be by luminance.
    options.allow_red = false;
    const InkPicture inks = pic::Quantise(pic::FitToPanel(red, Size{20, 20}), options);
    const auto white = std::count(inks.pixels.begin(), inks.pixels.end(), Ink::kWhite);
    EXPECT_EQ(std::count(inks.pixels.begin(), inks.pixels.end(), Ink::kRed), 0);
    // A luma of 76 is 30 % of white.
    EXPECT_GT(white, 400 * 20 / 100);
    EXPECT_LT(white, 400 * 40 / 100);
}

// ---- Plane files of the table's panels ------------------------------------------------------

std::vector<const epd::Panel*> TablePanels() {
    const epd::PanelList list = epd::Panels();
    return {list.begin(), list.end()};
}

// A panel of the table whose planes have another size than this one's.
const epd::Panel& OtherSize(const epd::Panel& panel) {
    // Compares plane sizes rather than widths and heights, because a raw file tells its panel by
    // length alone. The first match in table order is taken.
    for (const epd::Panel* other : epd::Panels()) {
        if (other->PlaneBytes() != panel.PlaneBytes()) {
            return *other;
        }
    }
    // Fails the calling test but still returns a valid reference, so the caller can carry on to
    // its end.
    ADD_FAILURE() << "the table has no panel of another size than " << panel.name;
    return panel;
}

// Takes the table's panels and not the tests' own, since the messages checked here name panels
// found by their plane size.
class TablePlaneFiles : public testing::TestWithParam<const epd::Panel*> {};

INSTANTIATE_TEST_SUITE_P(Table, TablePlaneFiles, testing::ValuesIn(TablePanels()),
                         test_panels::Named);

TEST_P(TablePlaneFiles, ARawFileIsThePanelsPlaneAndAnotherPanelsIsRefusedByName) {
    const epd::Panel& panel = *GetParam();
    const epd::Panel& other = OtherSize(panel);
    epdtest::ScratchDir dir;
    // The fill also reaches the spare bits of each row, and the reader must hand those back
    // unchanged.
    const pic::Plane plane(panel, 0x5A);
    epdtest::WriteBytes(dir / "own.raw", std::vector<std::uint8_t>(plane.begin(), plane.end()));
    EXPECT_EQ(pic::ReadPlaneFile(dir / "own.raw", panel).front().plane, plane);

    // A proper plane for the other panel, so nothing but its length gives it away.
    epdtest::WriteBytes(dir / "other.raw", std::vector<std::uint8_t>(other.PlaneBytes(), 0xFF));
    try {
        pic::ReadPlaneFile(dir / "other.raw", panel);
        ADD_FAILURE() << "another panel's plane was read";
    } catch (const pic::Error& error) {
        const std::string message = error.what();
        // The message has three parts to check: the size found, the panels that size fits and the
        // size wanted.
        EXPECT_NE(message.find(std::to_string(other.PlaneBytes()) + " bytes, a plane of the "),
                  std::string::npos)
            << message;
        // Looked for within the message and not compared whole, because several panels may share a
        // size and are then listed together.
        EXPECT_NE(message.find(std::string(other.name)), std::string::npos) << message;
        EXPECT_NE(message.find("exactly " + std::to_string(panel.PlaneBytes()) + " bytes"),
                  std::string::npos)
            << message;
    }
}

TEST_P(TablePlaneFiles, CppArraysHaveThePanelsSizeAndAnotherPanelsIsRefusedByName) {
    const epd::Panel& panel = *GetParam();
    const epd::Panel& other = OtherSize(panel);
    const pic::Plane plane(panel, 0xA5);
    const std::string source = pic::FormatCppArray("plane", plane, {});
    EXPECT_NE(source.find("plane[" + std::to_string(panel.PlaneBytes()) + "] = {"),
              std::string::npos);
    // The text is parsed from memory; "plane.inc" serves as a name for it.
    const std::vector<pic::NamedPlane> read = pic::ParseCppArrays(source, "plane.inc", panel);
    ASSERT_EQ(read.size(), 1U);
    EXPECT_EQ(read.front().plane, plane);
    try {
        // The same text is now read for the other panel. The roles turn round from the raw test:
        // the array belongs to this panel, so its size and name come first and the other's size is
        // the one wanted.
        pic::ParseCppArrays(source, "plane.inc", other);
        ADD_FAILURE() << "another panel's array was read";
    } catch (const pic::Error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("has " + std::to_string(panel.PlaneBytes()) + " bytes, "),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(std::string(panel.name)), std::string::npos) << message;
        EXPECT_NE(message.find("has " + std::to_string(other.PlaneBytes())), std::string::npos)
            << message;
    }
}

TEST(PlaneFiles, ASizeOfNoPanelIsRefusedWithTheDefaultPanelsWordsOfOld) {
    epdtest::ScratchDir dir;
    // No panel of the table has planes of 4321 bytes, so the message has no list of panels.
    // ReadPlaneFile without a panel argument wants the default panel's 5000.
    epdtest::WriteBytes(dir / "odd.raw", std::vector<std::uint8_t>(4321, 0xFF));
    try {
        pic::ReadPlaneFile(dir / "odd.raw");
        ADD_FAILURE() << "a plane of no panel was read";
    } catch (const pic::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  dir / "odd.raw" + ": 4321 bytes; a raw plane is exactly 5000 bytes");
    }
}

}  // namespace
