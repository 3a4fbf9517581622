// Where a face comes from: a name that names no family is an error, never the default font;
// a path to something that is not a plain file is refused at once, without waiting for a
// writer; a file too large is refused unread; and no message quotes what a file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "epd_text.h"

namespace {

// What Add says of a font, or "" if it took it.
std::string AddError(const std::string& name) {
    epd_text::Fonts fonts;
    try {
        fonts.Add(name);
    } catch (const epd_text::Error& e) {
        EXPECT_EQ(fonts.size(), 0);
        return e.what();
    }
    return "";
}

TEST(FontNames, ANameWithoutAFamilyIsAnError) {
    for (const std::string name : {",,,,", " ", ":", "-", ":bold", "", "-12", " : slant=italic"}) {
        const std::string error = AddError(name);
        EXPECT_NE(error.find("\"" + name + "\" names no font family"), std::string::npos)
            << "[" << name << "]: " << error;
    }
    // A name with a family among blanks is that family's.
    EXPECT_EQ(AddError(",DejaVu Sans,"), "");
    EXPECT_EQ(AddError("  DejaVu Sans:bold"), "");
}

class FontFiles : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/epd-font-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        for (const std::string& f : made_) {
            std::remove(f.c_str());
        }
        rmdir(dir_.c_str());
    }
    std::string Made(const std::string& name) {
        made_.push_back(dir_ + "/" + name);
        return made_.back();
    }
    std::string dir_;
    std::vector<std::string> made_;
};

// A named pipe that no program writes to: Add must not wait for one. Should it block in
// open or read all the same, the test opens the pipe's other end so that it ends, and fails.
TEST_F(FontFiles, ANamedPipeIsRefusedAtOnce) {
    const std::string fifo = Made("font.ttf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto adding = std::async(std::launch::async, [&] { return AddError(fifo); });
    if (adding.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "Add waits for a writer to " << fifo;
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        close(writer);
    }
    EXPECT_EQ(adding.get(), "cannot read font " + fifo + ": it is a named pipe, not a font file");
}

TEST_F(FontFiles, WhatIsNotAPlainFileIsRefusedWithItsKind) {
    const std::string socket_path = Made("font.otf");
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    const std::vector<std::pair<std::string, std::string>> cases{
        {dir_, "a folder"},
        {dir_ + "/", "a folder"},
        {"/dev/null", "a character device"},
        {"/dev/zero", "a character device"},
        {socket_path, "a socket"},
    };
    for (const auto& [path, kind] : cases) {
        EXPECT_EQ(AddError(path),
                  "cannot read font " + path + ": it is " + kind + ", not a font file");
    }
    close(server);
}

TEST_F(FontFiles, AFileLargerThanTheBoundIsRefusedUnread) {
    const std::string big = Made("huge.ttf");
    const int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);  // sparse: no disk taken
    close(fd);
    EXPECT_EQ(AddError(big),
              "cannot read font " + big + ": it is larger than the 64 MiB a font file may have");
}

TEST_F(FontFiles, NoMessageQuotesTheFile) {
    const std::string secret = Made("secret.ttf");
    std::ofstream(secret) << "root:$6$not-a-font$Zq0Vh:19000:0:99999:7:::\n";
    const std::string unreadable = Made("unreadable.ttf");
    std::ofstream(unreadable) << "x";
    chmod(unreadable.c_str(), 0);
    for (const std::string& path : {secret, unreadable, dir_ + "/missing.ttf"}) {
        const std::string error = AddError(path);
        EXPECT_EQ(error.rfind("cannot read font " + path + ": ", 0), 0u) << error;
        EXPECT_EQ(error.find("not-a-font"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

}  // namespace
