// C++ source from the picture tool compiles, whatever its comments say and whatever name it
// is given that the tool accepts: checked by compiling it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "epd_picture.h"
#include "tool_test_support.h"

namespace {

using epdtest::ScratchDir;

// Runs the C++ compiler the kit is built with on a file including source; true if it compiles
// without a warning.
bool Compiles(const ScratchDir& dir, const std::string& source, const std::string& standard) {
    // Both files are overwritten on each call, so one scratch directory serves a whole test, as
    // long as the compilations run one after another.
    epdtest::WriteBytes(dir / "picture.inc",
                        std::vector<std::uint8_t>(source.begin(), source.end()));
    // The <cstdint> include comes first because the array source may name the fixed-width types
    // without including the header itself.
    const std::string user = "#include <cstdint>\n#include \"picture.inc\"\n";
    epdtest::WriteBytes(dir / "user.cpp", std::vector<std::uint8_t>(user.begin(), user.end()));
    const pid_t pid = fork();
    // In the child, execlp returns just when the compiler could not be started. _exit then ends
    // the child at once, without running the test program's exit handlers or going on with the
    // tests a second time, and 127 reaches the parent as a plain failure.
    if (pid == 0) {
        const std::string flag = "-std=" + standard;
        // -fsyntax-only checks the source without writing an object file, and -Werror turns a
        // warning into a failing exit status, the one thing the parent looks at.
        execlp(EPD_CXX_COMPILER, EPD_CXX_COMPILER, flag.c_str(), "-fsyntax-only", "-Wall",
               "-Wextra", "-Wpedantic", "-Werror", (dir / "user.cpp").c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    // The order matters: a failed fork gives -1, which waitpid would take to mean whichever child
    // ends next. A compiler killed by a signal has no exit status, so WIFEXITED is asked before
    // WEXITSTATUS.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

epd_picture::Plane Mixed() {
    return epd_picture::ToPlanes(epdtest::Mixed(), epd_picture::Layout::kFullScreen).bw;
}

// Comments that would end early or swallow the array if written as they come. C++11 without
// GNU extensions still reads trigraphs.
TEST(CppSource, CompilesWhateverItsCommentsSay) {
    ScratchDir dir;
    // An empty source has nothing to complain about, so a failure here means that the compiler
    // itself does not run, and the test is skipped instead of blaming the comments.
    if (!Compiles(dir, "", "c++17")) {
        GTEST_SKIP() << EPD_CXX_COMPILER << " does not run here";
    }
    // A backslash at the end of a // line joins the next line to the comment, and the trigraph
    // stands for such a backslash; it is written with \? so that this file does not contain it.
    // The string with the zero byte is given its length, 13, because a plain literal would end at
    // the zero.
    const std::vector<std::string> comments{
        "ends in a backslash \\",
        "a backslash and then spaces \\  \t",
        "two\nlines",
        "carriage\rreturns\r\nand line feeds",
        "a */ and a /* and a // and a \\\\",
        "a trigraph ?\?/",
        "from C:\\pictures\\",
        std::string("a zero \0 byte", 13),
        "",
    };
    for (const std::string& comment : comments) {
        const epd_picture::Plane plane = Mixed();
        const std::string source = epd_picture::FormatCppArray("picture_bw", plane, {comment});
        for (const char* standard : {"c++11", "c++17"}) {
            EXPECT_TRUE(Compiles(dir, source, standard))
                << standard << ", comment \"" << comment << "\":\n"
                << source.substr(0, 200);
        }
        // Compiling is not enough, since an array could compile and still have lost a line to a
        // comment. Reading the source back must give the same plane, and the size is asserted
        // first because back[0] needs an element.
        const std::vector<epd_picture::NamedPlane> back =
            epd_picture::ParseCppArrays(source, "source");
        ASSERT_EQ(back.size(), 1U) << comment;
        EXPECT_EQ(back[0].plane, plane) << comment;
    }
}

// The program's own comment names the picture, whatever its file is called.
TEST(CppSource, CompilesWhateverThePictureIsCalled) {
    ScratchDir dir;
    if (!Compiles(dir, "", "c++17")) {
        GTEST_SKIP() << EPD_CXX_COMPILER << " does not run here";
    }
    const std::string picture = dir / "odd\nname\\";
    // 2 x 2 pixels of three bytes make the 12 zero bytes. The content does not matter here, just
    // the name.
    epdtest::WriteBytes(picture, epdtest::MakeRgbPng(2, 2, std::vector<std::uint8_t>(12)));
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(
        epd_picture::Run({"convert", picture, "--quiet", "--cpp", dir / "pair.inc"}, out, err), 0)
        << err.str();
    const std::string source = epdtest::ReadText(dir / "pair.inc");
    // The line feed in the file name starts a second comment line, and the text after the name
    // keeps its backslash away from the end of that line.
    EXPECT_NE(source.find("\n// name\\ (threshold 128)"), std::string::npos)
        << source.substr(0, 400);
    EXPECT_TRUE(Compiles(dir, source, "c++11"));
}

struct NameCase {
    const char* name;
    const char* problem;  // a part of the complaint; nullptr: a good name, which compiles
};

TEST(CppSource, TakesTheNamesThatCompileAndNoOthers) {
    ScratchDir dir;
    // Without a compiler the verdicts on the names are still checked, so this is kept as a flag
    // and the test is not skipped.
    const bool compiler = Compiles(dir, "", "c++17");
    for (const NameCase& c : {
             NameCase{"picture_bw", nullptr},
             NameCase{"gImage_0", nullptr},
             NameCase{"x", nullptr},
             NameCase{"final", nullptr},  // special only in some places
             NameCase{"import", nullptr},
             NameCase{"size_t", nullptr},
             NameCase{"", "is not a C++ identifier"},
             NameCase{"2nd", "is not a C++ identifier"},
             NameCase{"a-b", "is not a C++ identifier"},
             NameCase{"caf\xc3\xa9", "is not a C++ identifier"},
             NameCase{"int", "is a C++ keyword"},
             NameCase{"class", "is a C++ keyword"},
             NameCase{"and_eq", "is a C++ keyword"},
             NameCase{"co_await", "is a C++ keyword"},
             NameCase{"restrict", "is a C++ keyword"},
             NameCase{"_picture", "reserved"},
             NameCase{"_Bool", "reserved"},
             NameCase{"my__picture", "reserved"},
             NameCase{"main", "cannot name an array"},
             NameCase{"std", "cannot name an array"},
             NameCase{"uint8_t", "<cstdint>"},
             NameCase{"int_fast16_t", "<cstdint>"},
             NameCase{"UINT8_MAX", "<cstdint>"},
             NameCase{"INT64_C", "<cstdint>"},
             NameCase{"SIZE_MAX", "<cstdint>"},
         }) {
        const std::optional<std::string> problem = epd_picture::CppNameProblem(c.name);
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem.has_value()) << c.name << ": " << problem.value_or("");
            if (compiler) {
                EXPECT_TRUE(
                    Compiles(dir, epd_picture::FormatCppArray(c.name, Mixed(), {}), "c++17"))
                    << c.name;
            }
        } else {
            ASSERT_TRUE(problem.has_value()) << c.name;
            EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
            // FormatCppArray has to refuse the name on its own, so a caller that never asked
            // CppNameProblem still gets no source that fails to compile.
            EXPECT_THROW(epd_picture::FormatCppArray(c.name, Mixed(), {}), epd_picture::Error);
        }
    }
}

}  // namespace
