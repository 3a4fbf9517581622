// The HTTP bridge against a local server (Python's http.server, started by the test): a picture
// is taken once and an unchanged one costs a 304; redirects are bounded and never lead from
// https to http; a response too large or too slow is cut off; errors are tried again sooner,
// backing off; TLS is checked against the CA given. Its five-minute polls pass on the
// simulated board's fast clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bridge_panel.h"
#include "network_support.h"
#include "payload.h"
#include "tool_test_support.h"
#include "watch_publish.h"

namespace {

namespace fs = std::filesystem;
using epdtest::Process;

// 5 min of the bridge's clock pass in 3 ms.
const std::pair<std::string, std::string> kFastClock{"EPD_SIM_TIME_RATE", "100000"};

// Draws a 150 by 100 white picture with a black bar over rows 41 to 59, `length` columns wide from
// the left edge. Pictures of different lengths up to 150 differ in their pixels, so a test can
// tell by digest which one arrived; beyond 150 the bar no longer grows.
std::vector<std::uint8_t> BarPng(int length) {
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 150; ++x) {
            const bool black = y > 40 && y < 60 && x < length;
            rgb.insert(rgb.end(), 3, black ? 0 : 255);
        }
    }
    return epdtest::MakeRgbPng(150, 100, rgb);
}

// Reads the PNG as the bridge would for this panel and digests the resulting planes, so two files
// compare equal when they give the same planes, even if their PNG bytes differ.
std::string DigestOf(const std::vector<std::uint8_t>& png) {
    return epd_watch::DigestText(
        epd_bridge::ReadPayload(png, *epd_bridge::PanelNamed("1.54-bwr")).digest);
}

// Each test gets its own fixture object, hence its own folders and an empty inbox. The member
// order matters: `dir` comes before the two paths built from it, and `server` comes last, so that
// its process is destroyed before the runner it was started with and before the folder it serves.
class HttpBridge : public testing::Test {
  protected:
    HttpBridge() {
        fs::create_directories(site);
        fs::create_directories(inbox);
        epdtest::WriteBytes(site + "/now.png", BarPng(50));
    }

    // The server, and the URL of its folder.
    std::string Serve(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {EPD_HTTP_SERVER, site};
        args.insert(args.end(), extra.begin(), extra.end());
        server = std::make_unique<Process>(runner, "/usr/bin/python3", args, epdtest::Env{});
        // The server's first line of output is its port. Waiting for the newline makes sure that
        // the number is whole before it is cut out below.
        EXPECT_TRUE(server->WaitForOutput("\n"));
        const std::string port = server->out().substr(0, server->out().find('\n'));
        // Any extra argument is taken to mean TLS: the URL then becomes https and names localhost,
        // the host that the certificate is checked against.
        return std::string(extra.empty() ? "http" : "https") + "://" +
               (extra.empty() ? "127.0.0.1" : "localhost") + ":" + port;
    }
    // Starts a bridge on the fast clock that feeds this test's inbox. Without "--once" among the
    // extra options it goes on polling until the test lets go of it.
    std::unique_ptr<Process> Bridge(const std::string& url, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {url, "--inbox", inbox};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Process>(runner, EPDKIT_HTTP_SIM, args, epdtest::Env{kFastClock},
                                         "epdkit-http");
    }
    std::string InboxDigest() const { return DigestOf(epdtest::ReadBytes(inbox + "/panel.png")); }

    epdtest::ScratchDir dir;
    const std::string site = dir / "site";
    const std::string inbox = dir / "inbox";
    epdtest::ProgramRunner runner;
    std::unique_ptr<Process> server;
};

TEST_F(HttpBridge, APictureIsTakenOnceAndAnUnchangedOneCostsA304) {
    const std::string url = Serve() + "/now.png";
    std::unique_ptr<Process> bridge = Bridge(url);
    ASSERT_TRUE(bridge->WaitFor("taken: "));
    EXPECT_EQ(InboxDigest(), DigestOf(BarPng(50)));
    ASSERT_TRUE(bridge->WaitFor("unchanged: the server says so (304)", 3));
    // Each poll after the first named the picture it had.
    EXPECT_TRUE(server->WaitForOutput(" 304\n", 3));
    EXPECT_NE(server->out().find("GET /now.png - 200\n"), std::string::npos) << server->out();

    // Other content under the same URL: 120 columns instead of 50 give another digest. The counts
    // run from the bridge's start, so the exact count of 2 at the end also shows that the
    // unchanged polls in between took nothing.
    epdtest::WriteBytes(site + "/now.png", BarPng(120));
    ASSERT_TRUE(bridge->WaitFor("taken: ", 2));
    EXPECT_EQ(InboxDigest(), DigestOf(BarPng(120)));
    EXPECT_EQ(bridge->Count("taken: "), 2u);
}

TEST_F(HttpBridge, EveryResponseIsBoundedAndAFailureIsTriedAgainSoonerBackingOff) {
    const std::string base = Serve();
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> options;
        const char* says;
    };
    // All the cases share one inbox, and only the first puts a picture there. The last check of
    // the test reads that picture, so without a successful case there would be no file to read.
    const Case cases[] = {
        {"redirects within the bound", "/redirect/3/now.png", {}, "taken: "},
        {"too many redirects", "/redirect/9/now.png", {"--max-redirects", "5"}, "failed: "},
        {"a body that never ends",
         "/endless",
         {"--max-bytes", "100000"},
         "failed: the response is over the limit of 100000 bytes"},
        {"a response too slow",
         "/slow",
         {"--timeout", "1"},
         "failed: no whole response within 1 s"},
        {"an error of the server", "/fail", {}, "failed: the server answered 500"},
        {"no such picture", "/none.png", {}, "failed: the server answered 404"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> options = test.options;
        // With "--once" the bridge ends after its one attempt, so that its exit status can be
        // checked; otherwise it would try again after the failure.
        options.push_back("--once");
        std::unique_ptr<Process> bridge = Bridge(base + test.path, options);
        const epdtest::Run& run = bridge->Finish();
        EXPECT_NE(run.err.find(test.says), std::string::npos) << run.err;
        // A fetch that fails ends with 12, apart from the 1 of a refused payload and the 2 of a
        // bad option in the tests below. The std::string makes this a comparison of text rather
        // than of pointers.
        EXPECT_EQ(run.status, std::string(test.says) == "taken: " ? 0 : 12);
    }
    // Polling, an error is tried again after 30 s, then 60 s, 120 s, each somewhat sooner.
    std::unique_ptr<Process> bridge = Bridge(base + "/fail");
    ASSERT_TRUE(bridge->WaitFor("failed: ", 4));
    const std::vector<std::string> lines = bridge->Lines("failed: ");
    const int64_t limits[] = {30, 60, 120, 240};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = lines[i].find("trying again in ");
        ASSERT_NE(at, std::string::npos) << lines[i];
        // 16 is the length of "trying again in ", so the number starts there; stoll stops at the
        // first character that is not a digit.
        const int64_t seconds = std::stoll(lines[i].substr(at + 16));
        EXPECT_LE(seconds, limits[i]) << lines[i];
        // Each wait may fall short of its step by up to half: the first lies within 15 to 30 s,
        // the fourth within 120 to 240 s.
        EXPECT_GE(seconds, limits[i] / 2) << lines[i];
    }
    // The failures left the picture that the first case took.
    EXPECT_EQ(InboxDigest(), DigestOf(BarPng(50)));
}

TEST_F(HttpBridge, APictureThatIsNotOneIsRefusedAndThePanelKeepsItsPicture) {
    const std::string base = Serve();
    epdtest::WriteBytes(site + "/text.txt", {'h', 'i'});
    std::unique_ptr<Process> bridge = Bridge(base + "/text.txt", {"--once"});
    const epdtest::Run& run = bridge->Finish();
    // The fetch itself succeeded and only the content was refused, hence 1 and not 12.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("refused: a payload that is neither"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(inbox + "/panel.png"));
}

// Three runs against one TLS server: with the right CA, without it, and with the right CA but a
// redirect to http. The first run shows that the certificate is accepted, so the failure of the
// third comes from the redirect.
TEST_F(HttpBridge, TlsIsCheckedAndNeverLeadsToPlainHttp) {
    epdtest::Pki pki(dir.Path());
    ASSERT_TRUE(pki.ok) << epdtest::ReadText(pki.Path("openssl.log"));
    const std::string base = Serve({"--tls", pki.Path("server.crt"), pki.Path("server.key")});
    {
        std::unique_ptr<Process> bridge =
            Bridge(base + "/now.png", {"--once", "--cafile", pki.Path("ca.crt")});
        const epdtest::Run& run = bridge->Finish();
        EXPECT_EQ(run.status, 0) << run.err;
    }
    {
        // The system's certificates know nothing of the test's CA.
        std::unique_ptr<Process> bridge = Bridge(base + "/now.png", {"--once"});
        const epdtest::Run& run = bridge->Finish();
        EXPECT_EQ(run.status, 12);
        EXPECT_NE(run.err.find("failed: SSL"), std::string::npos) << run.err;
    }
    {
        std::unique_ptr<Process> bridge =
            Bridge(base + "/to-http/now.png", {"--once", "--cafile", pki.Path("ca.crt")});
        const epdtest::Run& run = bridge->Finish();
        EXPECT_EQ(run.status, 12);
        EXPECT_NE(run.err.find("failed: "), std::string::npos) << run.err;
    }
}

// No server is started: the option must be refused before any fetch, with status 2 rather than 12.
// As "--once" is not given either, the run ends only because 1m, 60 s, is below the least of 300
// s.
TEST_F(HttpBridge, APollShorterThanFiveMinutesIsRefused) {
    std::unique_ptr<Process> bridge = Bridge("http://127.0.0.1:1/now.png", {"--poll", "1m"});
    const epdtest::Run& run = bridge->Finish();
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--poll is from 300"), std::string::npos) << run.err;
}

}  // namespace
