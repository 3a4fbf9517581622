// What the kit reads of a web request by itself: form fields, the session cookie, the Host
// header, history names, font names and the options of a picture or a text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web_request.h"

namespace {

using epd_web::Form;
using epd_web::RequestError;

// The status a call refuses with, or 0 if it does not.
template <typename Call>
int Refusal(Call call, std::string* message = nullptr) {
    // Only RequestError is caught here. Another exception type passes through to gtest and fails
    // the test, so a result of 0 means that the call returned normally.
    try {
        call();
    } catch (const RequestError& error) {
        // The message is copied out only on a refusal; without one, the caller's string stays as
        // it was.
        if (message != nullptr) {
            *message = error.what();
        }
        return error.status();
    }
    return 0;
}

TEST(WebForm, DecodesFieldsAsBrowsersEncodeThem) {
    // %C3%BC and %C3%9F are the UTF-8 bytes of ü and ß, and each + stands for a space. The doubled
    // & leaves an empty piece, which is passed over and not refused as a field without a name.
    const Form form = Form::Parse("text=Gr%C3%BC%C3%9Fe+an+alle&size=30&&shrink&empty=", 100);
    EXPECT_EQ(form.Get("text"), "Grüße an alle");
    EXPECT_EQ(form.Get("size"), "30");
    EXPECT_EQ(form.Get("shrink"), "");  // a name alone is a field with no value
    EXPECT_EQ(form.Get("empty"), "");
    EXPECT_FALSE(form.Has("missing"));
    // The body has to be split at & and = before the escapes are decoded. The other way round, %26
    // would end the value and %2B would turn into a space.
    EXPECT_EQ(Form::Parse("a=%26%3D%25%2B", 10).Get("a"), "&=%+");
    // An empty body is a form with no fields, not an error; the picture tests below use it to get
    // the defaults.
    EXPECT_EQ(Form::Parse("", 10).size(), 0u);
}

TEST(WebForm, RefusesWhatIsNotAPlainForm) {
    // Builds aa=1&ab=1&ba=1 and so on up to zb=1: 26 x 2 = 52 fields. The names are distinct and
    // lower-case and the values short, so their number is the only thing left to refuse.
    const std::string many = [] {
        std::string text;
        for (char a = 'a'; a <= 'z'; ++a) {
            for (char b : {'a', 'b'}) {
                text += std::string(1, a) + b + "=1&";
            }
        }
        return text;
    }();
    // Each case breaks one rule, and says is the part of the message that names it. With the limit
    // of 10 used below, 11 letters are one too many. The 40 bare % signs are also malformed
    // escapes, yet must be reported as too long, so the length is checked before decoding.
    const struct {
        const char* name;
        std::string text;
        const char* says;
    } kCases[] = {
        {"cut escape", "a=%4", "malformed % escape"},
        {"bad escape", "a=%zz", "malformed % escape"},
        {"twice", "a=1&a=2", "a is given twice"},
        {"upper-case name", "Path=x", "not a lower-case word"},
        {"escaped name", "a%2Fb=1", "not a lower-case word"},
        {"no name", "=1", "not a lower-case word"},
        {"too long", "a=" + std::string(11, 'x'), "a is too long"},
        {"too long escaped", "a=" + std::string(40, '%'), "too long"},
        {"too many", many, "too many form fields"},
    };
    for (const auto& c : kCases) {
        std::string message;
        // The status is 400 for every case, so it is the message that shows whether the intended
        // rule did the refusing.
        EXPECT_EQ(Refusal([&] { Form::Parse(c.text, 10); }, &message), 400) << c.name;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    }
}

TEST(WebCookie, FindsTheSessionTokenOnlyWhenItIsOneAndWellFormed) {
    // A well-formed token here has 64 lower-case characters; the cases below vary the length, the
    // case and the text around it.
    const std::string token(64, 'a');
    // The cookie name has to match whole, so the one with a leading x does not count. A name given
    // twice yields nothing even when both values agree, so there is no question of which one wins.
    const struct {
        std::string header;
        bool found;
    } kCases[] = {
        {"epdkit_session=" + token, true},
        {"theme=dark; epdkit_session=" + token + "; other=1", true},
        {"  epdkit_session=" + token + "  ", true},
        {"xepdkit_session=" + token, false},
        {"epdkit_session=" + token + "; epdkit_session=" + token, false},  // twice
        {"epdkit_session=" + token.substr(1), false},                      // short
        {"epdkit_session=" + std::string(64, 'A'), false},                 // not lower case
        {"epdkit_session=", false},
        {"", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(epd_web::CookieToken(c.header, "epdkit_session").has_value(), c.found)
            << c.header;
    }
}

TEST(WebHost, LoopbackNamesOnly) {
    // The port is optional, and 65535 is the highest one there is. An IPv6 address has to stand in
    // brackets, which keep its colons apart from the one before the port.
    for (const char* host :
         {"127.0.0.1", "127.0.0.1:8080", "localhost", "localhost:1", "[::1]", "[::1]:65535"}) {
        EXPECT_TRUE(epd_web::IsLoopbackHost(host)) << host;
    }
    for (const char* host : {"", "example.org", "localhost.example.org", "127.0.0.1.nip.example",
                             "127.0.0.1:", "127.0.0.1:80a", "localhost:123456", "[::1", "::1",
                             "127.0.0.2", "LOCALHOST"}) {
        EXPECT_FALSE(epd_web::IsLoopbackHost(host)) << host;
    }
}

TEST(WebHistory, OffersOnlyPlainPictureNames) {
    // The id is the file name without its .png ending, here 33 characters.
    EXPECT_EQ(epd_web::HistoryId("20250102T030405Z-0123456789abcdef.png"),
              "20250102T030405Z-0123456789abcdef");
    // Each name breaks the pattern once: no stem, wrong ending, a folder, a leading dot, a blank,
    // a percent sign or a line break.
    for (const char* name : {".png", "a.PNG", "a.txt", "../a.png", "a/b.png", ".hidden.png",
                             "a b.png", "a%2F.png", "a\n.png"}) {
        EXPECT_FALSE(epd_web::HistoryId(name)) << name;
    }
    // The characters and the ending are fine here, so only the length of the stem can be the
    // reason.
    EXPECT_FALSE(epd_web::HistoryId(std::string(100, 'a') + ".png"));
}

TEST(WebFonts, FamiliesBecomeNamesThatMeanThemAlone) {
    // A blank has no special meaning in a fontconfig name and stays unescaped.
    EXPECT_EQ(epd_web::FontconfigName("DejaVu Sans"), "DejaVu Sans");
    // '-' would start a size, ':' a property, ',' another family.
    EXPECT_EQ(epd_web::FontconfigName("Noto Sans-12:bold,Mono"), "Noto Sans\\-12\\:bold\\,Mono");
    // Anything that could be read as a path or a font file is refused, by its slash or its ending,
    // and so is the empty family.
    for (const char* family : {"", "fonts/evil", "/etc/passwd", "sneaky.ttf", "x.pcf.gz"}) {
        EXPECT_FALSE(epd_web::FontconfigName(family)) << family;
    }
}

TEST(WebPicture, OptionsBecomeTheLibrarysOwn) {
    // The second argument says whether the panel has red. With no fields given, every option takes
    // its default.
    const epd_web::PictureOptions plain = epd_web::ParsePictureOptions(Form::Parse("", 10), true);
    EXPECT_EQ(plain.fit, epd_picture::Fit::kFit);
    EXPECT_EQ(plain.quantise.method, epd_picture::Method::kThreshold);
    EXPECT_EQ(plain.quantise.threshold, 128);
    EXPECT_TRUE(plain.quantise.allow_red);
    // Zeros are real values: threshold=0 must not fall back to 128, and red=0 switches red off on
    // a panel that has it.
    const epd_web::PictureOptions all = epd_web::ParsePictureOptions(
        Form::Parse("fit=fill&rotate=270&method=threshold&threshold=0&red=0", 10), true);
    EXPECT_EQ(all.fit, epd_picture::Fit::kFill);
    EXPECT_EQ(all.rotation, 270);
    EXPECT_EQ(all.quantise.threshold, 0);
    EXPECT_FALSE(all.quantise.allow_red);
    // A panel without red: black and white unless red is asked for, which is refused.
    EXPECT_FALSE(epd_web::ParsePictureOptions(Form::Parse("", 10), false).quantise.allow_red);
    EXPECT_EQ(Refusal([] { epd_web::ParsePictureOptions(Form::Parse("red=1", 10), false); }), 400);
    // Numbers must be plain digits within range, so a sign, an exponent or a full turn of 360 is
    // refused and not converted. Words must match exactly, including their case.
    for (const char* bad : {"rotate=-90", "rotate=360", "rotate=+90", "threshold=1e2", "red=yes",
                            "method=Dither", "threshold=9999999"}) {
        EXPECT_EQ(Refusal([&] { epd_web::ParsePictureOptions(Form::Parse(bad, 10), true); }), 400)
            << bad;
    }
}

TEST(WebText, OptionsBecomeTheTextLayersOwn) {
    // The families on offer. Odd-Name contains a character that has to be escaped, so it shows
    // which spelling is compared and which is passed on.
    const std::vector<std::string> fonts = {"DejaVu Sans", "Odd-Name"};
    const epd_web::TextOptions options = epd_web::ParseTextOptions(
        Form::Parse("text=Hi&font=Odd-Name&size=40&shrink=1&align=center&colour=red&margin=0", 100),
        fonts, epd::DefaultPanel());
    EXPECT_EQ(options.text, "Hi");
    // ASSERT stops the test here, since fonts[0] below must not be read from an empty list.
    ASSERT_EQ(options.request.fonts.size(), 1u);
    // The form's font is looked up by its plain family name and handed on in escaped form.
    EXPECT_EQ(options.request.fonts[0], "Odd\\-Name");
    EXPECT_EQ(options.request.size, 40);
    EXPECT_TRUE(options.request.shrink);
    EXPECT_EQ(options.request.align, TextAlign::kCentre);
    EXPECT_TRUE(options.request.red);
    EXPECT_EQ(options.request.margin, 0);
    // Without a font, the text layer's default.
    EXPECT_EQ(epd_web::ParseTextOptions(Form::Parse("text=Hi", 100), fonts, epd::DefaultPanel())
                  .request.fonts,
              TextRequest{}.fonts);
    // Other would be a valid family name; it is refused only because it is not among the fonts
    // passed in.
    EXPECT_EQ(Refusal([&] {
                  epd_web::ParseTextOptions(Form::Parse("text=Hi&font=Other", 100), fonts,
                                            epd::DefaultPanel());
              }),
              400);
}

// The bounds are the panel's: a size up to its longer side, red only where it has red.
TEST(WebText, TheBoundsAreThoseOfThePanelServed) {
    const std::vector<std::string> fonts = {"DejaVu Sans"};
    // Accepted and refused values sit side by side to pin the limits. On the 200 x 200 panel a
    // margin of 99 on both sides leaves 200 - 2 x 99 = 2 pixels, while 100 would leave none.
    const struct {
        const char* panel;
        const char* form;
        int status;  // 0: accepted
    } cases[] = {
        {"1.54-bwr", "text=Hi&size=200&margin=99&colour=red", 0},
        {"1.54-bwr", "text=Hi&size=201", 400},
        {"1.54-bwr", "text=Hi&margin=100", 400},
        {"4.2-bw", "text=Hi&size=400&margin=149", 0},
        {"4.2-bw", "text=Hi&size=401", 400},
        {"4.2-bw", "text=Hi&colour=red", 400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Refusal([&] {
                      // The result of FindPanel is dereferenced unchecked, so a new case must use
                      // a panel name that it knows.
                      epd_web::ParseTextOptions(Form::Parse(c.form, 100), fonts,
                                                *epd::FindPanel(c.panel));
                  }),
                  c.status)
            << c.panel << ": " << c.form;
    }
}

}  // namespace
