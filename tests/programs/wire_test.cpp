// The bytes each demo puts on the wire, held to a reviewed record of them: the same on every
// processor the kit is built for, as are its standard output and pictures (program_test).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "run_program.h"

namespace {

struct Program {
    const char* name;  // also the folder of its golden files
    const char* path;
};

const Program kPrograms[] = {{"lgpio", EPD_DEMO_LGPIO}, {"wiringpi", EPD_DEMO_WIRINGPI}};

void PrintTo(const Program& program, std::ostream* out) {
    *out << program.name;
}

class DemoWire : public testing::TestWithParam<Program> {};

// With EPD_UPDATE_GOLDENS set (tests/programs/update_goldens.sh) the record is rewritten.
TEST_P(DemoWire, SendsTheGoldenBytes) {
    epdtest::ProgramRunner runner;
    const epdtest::Run run = runner.Start(GetParam().path, {}, {});
    ASSERT_EQ(run.status, 0);
    const std::string sent = epdtest::WireSummary(run.File("trace.txt"));
    ASSERT_FALSE(sent.empty()) << "no bytes in the trace";
    const std::string path = std::string(EPD_GOLDEN_DIR) + "/" + GetParam().name + "/wire.txt";
    constexpr char kHeading[] =
        "# Bytes on the wire of a run, one line per command: the command, and the number of\n"
        "# data bytes after it with their FNV-1a digest. Made by "
        "tests/programs/update_goldens.sh.\n";
    if (std::getenv("EPD_UPDATE_GOLDENS")) {
        std::ofstream(path, std::ios::binary) << kHeading << sent;
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "no golden record " << path;
    std::stringstream golden;
    golden << file.rdbuf();
    ASSERT_EQ(golden.str().rfind(kHeading, 0), 0u) << path;
    const std::string expected = golden.str().substr(sizeof kHeading - 1);

    // Name the first command that differs rather than print thousands of lines.
    std::istringstream sent_lines(sent), expected_lines(expected);
    std::string got, want;
    for (int command = 1; std::getline(expected_lines, want); ++command) {
        ASSERT_TRUE(std::getline(sent_lines, got)) << "the run ends before command " << command;
        ASSERT_EQ(got, want) << "command " << command << " of " << path;
    }
    EXPECT_FALSE(std::getline(sent_lines, got)) << "the run sends more: " << got;
}

INSTANTIATE_TEST_SUITE_P(Programs, DemoWire, testing::ValuesIn(kPrograms),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
