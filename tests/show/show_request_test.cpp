// What a show request loads, on panels of every size: a picture fitted in the box the panel
// makes as it hangs and turned onto it, its red where the panel has none, a text laid out in
// the panel's box, the summary's counts of the panel's pixels; and the requests that a panel
// refuses, in the show programs' words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "picture_rotate.h"
#include "show.h"
#include "show_options.h"
#include "show_request.h"
#include "test_panels.h"
#include "watch.h"

namespace {

namespace pic = epd_picture;

// A 60 x 40 picture: red on the left half, black on the right.
struct Picture {
    Picture() {
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 60; ++x) {
                rgb.insert(rgb.end(), {static_cast<uint8_t>(x < 30 ? 255 : 0), 0, 0});
            }
        }
        // Row pointers are taken only once all the pixels are in, since a growing vector moves its
        // bytes. Each row is 60 * 3 = 180 bytes, so row 2 starts at byte 360. A copy of this
        // struct would still point into the original's bytes.
        for (int y = 0; y < 40; ++y) {
            pixels.rows.push_back(&rgb[static_cast<std::size_t>(y) * 60 * 3]);
        }
        pixels.width = 60;
        pixels.height = 40;
        pixels.layout = pic::PixelLayout::kRgb;
    }
    std::vector<uint8_t> rgb;
    pic::PixelRows pixels;
};

// The request keeps the panel's address, so the panel has to outlive it: pass a named panel, not a
// temporary.
ShowRequest RequestFor(const epd::Panel& panel, int rotation = 0) {
    ShowRequest request;
    request.panel = &panel;
    request.rotation = rotation;
    return request;
}

// The parameter is a pointer to a panel, and each test runs once for every panel of the list. The
// picture is built anew for each run.
class ShowOnPanel : public testing::TestWithParam<const epd::Panel*> {
  protected:
    const epd::Panel& panel() const { return *GetParam(); }
    Picture picture;
};

INSTANTIATE_TEST_SUITE_P(Panels, ShowOnPanel, testing::ValuesIn(test_panels::All()),
                         test_panels::Named);

// The expected picture is built step by step from the picture functions (fit, quantise, rotate)
// and compared with what the single load call gives. A change to one of those functions moves both
// sides alike; what is held here is how the load joins them.
TEST_P(ShowOnPanel, APictureTurnedOrNotFillsThePanelAsItHangs) {
    for (const int rotation : {0, 90, 180, 270}) {
        const ShowContent content =
            LoadShowPixels(picture.pixels, "p", RequestFor(panel(), rotation));
        ASSERT_TRUE(content.planes);
        ASSERT_EQ(content.planes->bw.size(), panel().PlaneBytes());
        // What the panel shows is the picture fitted to the box it makes on its side, turned.
        const pic::Size hangs = pic::TurnedFrom(pic::UprightSize(panel()), rotation);
        pic::RgbImage rgb{60, 40, picture.rgb};
        pic::QuantiseOptions options;
        // Has to follow the panel: with red allowed on a panel without it, the expected picture
        // would hold an ink that the loaded planes do not show.
        options.allow_red = panel().red;
        const pic::FittedPicture fitted = pic::FitToPanel(rgb, hangs);
        const pic::InkPicture expected =
            pic::RotatePicture(pic::Quantise(fitted, options), rotation);
        // The planes are read back into inks first, so the comparison is pixel by pixel and does
        // not depend on how a panel packs its bytes.
        EXPECT_EQ(pic::FromPlanes(panel(), *content.planes, pic::Layout::kFullScreen).pixels,
                  expected.pixels)
            << "rotation " << rotation;
        // The summary gives the box as the viewer sees it, in the picture before it is turned onto
        // the panel.
        const pic::Box& box = fitted.box;
        EXPECT_NE(content.summary.find("fitted to " + std::to_string(box.width) + " x " +
                                       std::to_string(box.height) + " at (" +
                                       std::to_string(box.x) + ", " + std::to_string(box.y) + ")"),
                  std::string::npos)
            << content.summary;
    }
}

// The counts are read back out of the summary's text, after its first "; ". They have to add up to
// the whole panel, the white around the picture included, and not to the picture's own 60 * 40 =
// 2400 pixels.
TEST_P(ShowOnPanel, TheSummaryCountsThePanelsPixelsAndRedWhereItHasRed) {
    const ShowContent content = LoadShowPixels(picture.pixels, "p", RequestFor(panel()));
    long black = 0;
    long red = 0;
    long white = 0;
    const std::string& summary = content.summary;
    if (panel().red) {
        ASSERT_EQ(std::sscanf(summary.substr(summary.find("; ") + 2).c_str(),
                              "%ld black, %ld red, %ld white pixels", &black, &red, &white),
                  3)
            << summary;
        EXPECT_GT(red, 0);
    } else {
        // sscanf counts numbers, not the words after the last one, so a red count in white's place
        // would still return 2. The sum below is what would catch it.
        ASSERT_EQ(std::sscanf(summary.substr(summary.find("; ") + 2).c_str(),
                              "%ld black, %ld white pixels", &black, &white),
                  2)
            << summary;
    }
    // Widened to long before the multiplication, to match the type of the counts.
    EXPECT_EQ(black + red + white,
              static_cast<long>(panel().UprightWidth()) * panel().UprightHeight());
}

TEST_P(ShowOnPanel, PlanesOfAnotherSizeAreNotShown) {
    // One byte too many is enough to be refused: the size has to match exactly.
    const pic::PlanePair planes{pic::Plane(panel().PlaneBytes() + 1),
                                pic::Plane(panel().PlaneBytes() + 1)};
    try {
        LoadShowPlanes(planes, "planes", RequestFor(panel()));
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test as well.
        ADD_FAILURE() << "planes of another size were shown";
    } catch (const ShowContentError& error) {
        EXPECT_EQ(error.status(), kExitPicture);
        EXPECT_NE(std::string(error.what()).find(std::to_string(panel().PlaneBytes()) + " bytes"),
                  std::string::npos)
            << error.what();
    }
}

// Both planes are held to the panel's size, with no exception for a panel that has no red.
TEST_P(ShowOnPanel, WhitePlanesOfTheWatchAreThePanelsSize) {
    const pic::PlanePair white = epd_watch::WhitePlanes(panel());
    EXPECT_EQ(white.bw.size(), panel().PlaneBytes());
    EXPECT_EQ(white.red.size(), panel().PlaneBytes());
}

// One red_as setting has to give the same ink by all three ways in: ready planes, inks and pixels.
// Luminance ends in black like kBlack, as pure red is dark.
TEST(ShowWithoutRed, RedTurnsAsRedAsSaysInPicturesPlanesAndInks) {
    const epd::Panel& panel = test_panels::kBlackWhite;
    Picture picture;
    // A red plane on a panel without red: its red turns as well.
    pic::InkPicture reds(pic::UprightSize(panel), pic::Ink::kRed);
    // A copy that differs only in having red, so that ToPlanes puts the red in the red plane at
    // the right size. The requests below still name the panel without red.
    epd::Panel with_red = panel;
    with_red.red = true;
    const pic::PlanePair red_planes = pic::ToPlanes(with_red, reds, pic::Layout::kFullScreen);
    for (const auto& [red_as, ink] : {std::pair{pic::RedAs::kLuminance, pic::Ink::kBlack},
                                      std::pair{pic::RedAs::kBlack, pic::Ink::kBlack},
                                      std::pair{pic::RedAs::kWhite, pic::Ink::kWhite}}) {
        ShowRequest request = RequestFor(panel);
        request.quantise.red_as = red_as;
        // Both loads start from an all red picture, so every pixel shown must be the one expected
        // ink.
        for (const ShowContent& content :
             {LoadShowPlanes(red_planes, "planes", request), LoadShowInks(reds, "inks", request)}) {
            ASSERT_TRUE(content.planes);
            EXPECT_EQ(content.planes->red, pic::Plane(panel)) << "no red is ever sent";
            const pic::InkPicture shown =
                pic::FromPlanes(panel, *content.planes, pic::Layout::kFullScreen);
            EXPECT_EQ(std::count(shown.pixels.begin(), shown.pixels.end(), ink),
                      static_cast<long>(shown.pixels.size()));
        }
        // The picture's red half, by the threshold's luma or as asked.
        const ShowContent content = LoadShowPixels(picture.pixels, "p", request);
        const pic::InkPicture shown =
            pic::FromPlanes(panel, *content.planes, pic::Layout::kFullScreen);
        // The middle row crosses the picture rather than the white above or below it. Ten pixels
        // in from the left lies in its red half, ten from the right in its black half, which must
        // stay black whatever red turns into.
        const int y = panel.UprightHeight() / 2;
        EXPECT_EQ(shown.at(10, y), ink);
        EXPECT_EQ(shown.at(panel.UprightWidth() - 10, y), pic::Ink::kBlack);
    }
}

#ifdef EPD_TEST_TEXT
// Each rotation is tried twice with the same text: at a fixed 40 px it must be refused with the
// box named in the message, and with shrinking allowed it must load. A quarter turn swaps the box
// from 114 x 242 to 242 x 114.
TEST(ShowText, IsLaidOutInThePanelsBoxAsItHangs) {
    const epd::Panel& panel = test_panels::kStrip;
    ShowRequest request = RequestFor(panel);
    request.text = TextRequest{};
    request.text->size = 40;
    // More lines than either box holds at 40 px.
    std::string text;
    for (int i = 0; i < 12; ++i) {
        text += "Wonderful ";
    }
    for (const auto& [rotation, box] :
         {std::pair{0, std::string("114 x 242")}, std::pair{90, std::string("242 x 114")}}) {
        request.rotation = rotation;
        try {
            LoadShowText(text, "text", request);
            ADD_FAILURE() << "a word wider than the panel fitted";
        } catch (const ShowContentError& error) {
            EXPECT_EQ(error.status(), kExitNoFit);
            EXPECT_NE(std::string(error.what()).find("in the " + box + " pixels the margins leave"),
                      std::string::npos)
                << error.what();
        }
        request.text->shrink = true;
        const ShowContent shrunk = LoadShowText(text, "text", request);
        ASSERT_TRUE(shrunk.planes);
        // The planes keep the panel's own size whichever way the text is turned.
        EXPECT_EQ(shrunk.planes->bw.size(), panel.PlaneBytes());
        EXPECT_NE(shrunk.summary.find("shrunk from 40"), std::string::npos) << shrunk.summary;
        // The request is used again for the next rotation, whose first load must be refused once
        // more.
        request.text->shrink = false;
    }
}
#endif

// A request of typed options that the panel refuses, and what the refusal says.
struct Refusal {
    // Ends up in the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    ShowOptions options;
    // A part of the refusal's text, looked for anywhere in it.
    const char* message;
};

// Everything else keeps its default, so a refusal comes from the fields that a case sets itself.
ShowOptions Options(ShowKind kind, const char* panel) {
    ShowOptions options;
    options.kind = kind;
    options.name = "in";
    options.panel = panel;
    return options;
}

std::vector<Refusal> Refusals() {
    std::vector<Refusal> all;
    ShowOptions unknown = Options(ShowKind::kPicture, "9.7-bwr");
    all.push_back({"UnknownPanel", unknown, "--panel is one of 1.54-bwr, "});
    // Red can be turned into another ink only where it is not shown. The same option passes on a
    // panel with red once no_red is set, as PanelAccepts checks.
    ShowOptions shows_red = Options(ShowKind::kPicture, "2.13-bwr");
    shows_red.red_as = "white";
    all.push_back({"RedAsWhereRedIsShown", shows_red, "the 2.13-bwr panel shows red"});
    ShowOptions which = Options(ShowKind::kPicture, "2.13-bw");
    which.red_as = "pink";
    all.push_back({"RedAsNeitherBlackNorWhite", which, "--red-as is black or white, not 'pink'"});
    ShowOptions white = Options(ShowKind::kWhite, "2.13-bw");
    white.red_as = "black";
    all.push_back({"RedAsWithWhite", white, "--red-as does not go with --white"});
    ShowOptions turned = Options(ShowKind::kPlanes, "2.9-bw");
    // At 128 x 296 the sides differ, so planes cannot be turned by a quarter. A half turn is
    // accepted below.
    turned.rotate = 90;
    all.push_back({"PlanesOnTheirSide", turned, "planes of the 2.9-bw panel (128 x 296)"});
    ShowOptions gui270 = Options(ShowKind::kPlanes, "4.2-bwr");
    gui270.layout = pic::Layout::kGui270;
    all.push_back({"Gui270OnRows", gui270, "--layout gui270 does not go with the 4.2-bwr panel"});
    ShowOptions size = Options(ShowKind::kText, "2.13-bw");
    // One above the largest size for this panel. The limit goes with the panel: 4.2-bw takes 400.
    size.size = 251;
    all.push_back({"TextLargerThanThePanel", size, "--size wants a whole number from 1 to 250"});
    ShowOptions margin = Options(ShowKind::kText, "2.13-bw");
    // One above this panel's limit of 60, where 4.2-bw takes 149.
    margin.margin = 61;
    all.push_back(
        {"MarginWiderThanThePanel", margin, "--margin wants a whole number from 0 to 60"});
    return all;
}

class PanelRefuses : public testing::TestWithParam<Refusal> {};

// Only ShowOptionError counts as a refusal; any other exception escapes the catch and fails the
// case.
TEST_P(PanelRefuses, WithTheShowProgramsWords) {
    try {
        MakeShowRequest(GetParam().options);
        ADD_FAILURE() << "the request was made";
    } catch (const ShowOptionError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
            << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PanelRefuses, testing::ValuesIn(Refusals()),
                         [](const testing::TestParamInfo<Refusal>& param) {
                             return std::string(param.param.name);
                         });

// The other side of the refusals: values that another panel or setting would turn away have to
// pass here, so that a check made too strict is noticed.
TEST(PanelAccepts, WhatItsSidesAndColoursAllow) {
    ShowOptions text = Options(ShowKind::kText, "4.2-bw");
    text.size = 400;
    text.margin = 149;
    text.red_as = "white";
    const ShowRequest request = MakeShowRequest(text);
    EXPECT_EQ(request.panel->name, "4.2-bw");
    EXPECT_EQ(request.quantise.red_as, pic::RedAs::kWhite);
    ShowOptions no_red = Options(ShowKind::kPicture, "1.54-bwr");
    no_red.no_red = true;
    no_red.red_as = "black";
    EXPECT_NO_THROW(MakeShowRequest(no_red));
    ShowOptions half_turn = Options(ShowKind::kPlanes, "2.9-bw");
    half_turn.rotate = 180;
    EXPECT_NO_THROW(MakeShowRequest(half_turn));
}

}  // namespace
