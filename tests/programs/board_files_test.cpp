// The simulated board's own files when the disk fills up: the program's standard output and
// exit status stay as they are, standard error names every file that was lost or cut short,
// and no partial picture or summary is left to pass for a whole one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string kLgpioOut =
    "1.54inch epaper demo\r\nopen pi gpiochip\nInit gpio for lgpio\r\n"
    "NewImage:BlackImage and RedImage\r\nend\n";
const std::string kWiringPiOut =
    "1.54inch epaper demo\r\nInit gpio for wiringpi\r\nNewImage:BlackImage and RedImage\r\n";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Moved(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Without room for a single byte: every file is reported, in the order the run lost them.
TEST(BoardFiles, NothingFitsAndEveryLossIsNamed) {
    epdtest::ProgramRunner runner;
    runner.LimitFileSize(0);
    const epdtest::Run run = runner.Start(EPD_DEMO_WIRINGPI, {}, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kWiringPiOut);

    const std::string lost = "epd-sim: cannot write " + run.folder + "/";
    std::vector<std::string> expected{Lines(run.SimNotice()).front(),
                                      lost + "trace.txt: File too large; the trace is cut short"};
    for (int n = 1; n <= 5; ++n) {
        const std::string number = std::to_string(n);
        expected.push_back(lost + "refresh-0" + number +
                           ".png: File too large; the picture of refresh " + number + " is lost");
        expected.push_back(lost + "panel.png: File too large; it does not show refresh " + number);
        if (n == 1) {  // the panel's state for the next run, from its first refresh on: told once
            expected.push_back(
                lost +
                "panel.state: File too large; the next run in this folder starts from a "
                "fresh panel");
        }
    }
    expected.push_back(lost + "summary.txt: File too large; the summary is lost");
    EXPECT_EQ(Lines(run.err), expected);

    // The trace was opened before the first write failed; nothing else is left, not even a
    // temporary file.
    EXPECT_EQ(Entries(run.folder), std::vector<std::string>{"trace.txt"});
    EXPECT_EQ(run.File("trace.txt"), "");
}

// Room for the pictures and the summary but not the whole trace: the trace is what the run
// traced up to the limit, and it alone is reported.
TEST(BoardFiles, TraceCutShortAtTheLimitAndTheRestWhole) {
    constexpr rlim_t kLimit = 64 * 1024;
    epdtest::ProgramRunner runner;
    const epdtest::Run whole = runner.Start(EPD_DEMO_LGPIO, {}, {});
    runner.LimitFileSize(kLimit);
    const epdtest::Run cut = runner.Start(EPD_DEMO_LGPIO, {}, {});
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out, kLgpioOut);
    EXPECT_EQ(cut.err, cut.SimNotice() + "epd-sim: cannot write " + cut.folder +
                           "/trace.txt: File too large; the trace is cut short\n");

    // What the run saved names the run's folder; runs with the same settings are otherwise
    // the same.
    const std::string trace = cut.File("trace.txt");
    EXPECT_EQ(trace.size(), kLimit);
    const std::string full = Moved(whole.File("trace.txt"), whole.folder, cut.folder);
    EXPECT_EQ(full.compare(0, trace.size(), trace), 0) << "not the start of the run's trace";
    EXPECT_EQ(cut.File("summary.txt"), Moved(whole.File("summary.txt"), whole.folder, cut.folder));
    EXPECT_EQ(epdtest::SummaryCount(cut.File("summary.txt"), "refreshes"), 3);
    for (const char* picture :
         {"refresh-01.png", "refresh-02.png", "refresh-03.png", "panel.png"}) {
        EXPECT_EQ(cut.File(picture), whole.File(picture)) << picture;
    }
}

}  // namespace
