// Every opener of the kit against every kind of file that someone else can put in its place:
// none waits for ever (but a one-shot show's stream, which waits for its writer as a pipe's
// reader does), and each says what it refused. Each open runs in a child process, so that one
// that waits fails its case.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "file_kinds.h"
#include "file_watch.h"
#ifdef EPD_FILE_KINDS_FONTS
#include "epd_text.h"
#include "font_source.h"
#endif
#include "output_file.h"
#include "panel_lock.h"
#include "watch_state.h"

namespace {

namespace pic = epd_picture;
using epdtest::FileKind;

// A picture of 2 x 2 white pixels: what the plain file holds.
std::vector<std::uint8_t> SmallPng() {
    // 2 x 2 pixels of 3 bytes each make the 12 bytes, and 0xFF in all of them is white.
    pic::RgbImage image;
    image.width = 2;
    image.height = 2;
    image.rgb.assign(12, 0xFF);
    return pic::EncodePng(image);
}

// 1 MiB. The device row expects this number spelled out as 1048576, so the two must change
// together.
constexpr std::size_t kReadCap = 1024 * 1024;

// Starts from the default rules and turns streams off. With the defaults a pipe is read like any
// stream; with these it is refused by name, as the first two rows of the table show side by side.
pic::InputRules PlainFilesOnly() {
    pic::InputRules rules;
    rules.streams = false;
    return rules;
}

// Turns success and refusal alike into one line of text, so that the outcome can be handed back
// from the child process and compared with the table.
std::string ReadAll(const std::string& path, const pic::InputRules& rules) {
    try {
        return "read " + std::to_string(pic::ReadFile(path, kReadCap, rules).size()) + " bytes";
    } catch (const pic::Error& error) {
        return error.what();
    }
}

// One row of the table that Openers() builds. Rows are filled in by position, so the order of the
// fields matters, and a row that stops after says leaves the last field false.
struct Opener {
    const char* name;
    // Opens the file at path (the folder it is in, for a folder that is followed) as the kit
    // does, and says what came of it.
    std::function<std::string(const std::string& path)> open;
    // What it says, in part, for each kind of file; "" for any answer at all, as long as one
    // comes.
    std::map<FileKind, std::string> says;
    // The test then makes a folder for the case and puts the file into it under that name, and the
    // opener cuts the name off again to get the folder.
    bool in_a_folder_of_its_own = false;  // the file is a folder's panel.state
};

const std::string kAnyAnswer;

// Builds the whole table. plain_size is the size of the PNG that the plain file holds, so a full
// read of it is expected to report exactly that many bytes.
std::vector<Opener> Openers(std::size_t plain_size) {
    const std::string plain = "read " + std::to_string(plain_size) + " bytes";
    // The system's text for EISDIR. The colon ties it to the end of a message that names something
    // before it.
    const std::string a_folder = ": Is a directory";
    // Each row must have an entry for every kind in kAllFileKinds, because the test looks them up
    // with at(), which throws when one is absent. The texts are parts of the answer, not the whole
    // of it.
    return {
        {"a one-shot show's file, a stream as it comes",
         [](const std::string& path) { return ReadAll(path, {}); },
         {{FileKind::kPlain, plain},
          {FileKind::kPipe, "read 0 bytes"},
          {FileKind::kPipeWithWriter, "still waiting"},  // as any reader of a pipe waits
          {FileKind::kDevice, "more than 1048576 bytes"},
          {FileKind::kSocket, "is a socket, not a file"},
          {FileKind::kFolder, a_folder},
          {FileKind::kDanglingLink, "is a link to nothing"},
          {FileKind::kLoopingLink, "is a loop of links"},
          {FileKind::kGrowing, kAnyAnswer}}},
        {"a watch's or the binding's file, plain files only",
         [](const std::string& path) { return ReadAll(path, PlainFilesOnly()); },
         {{FileKind::kPlain, plain},
          {FileKind::kPipe, "is a pipe, not a plain file"},
          {FileKind::kPipeWithWriter, "is a pipe, not a plain file"},
          {FileKind::kDevice, "is a device, not a plain file"},
          {FileKind::kSocket, "is a socket, not a plain file"},
          {FileKind::kFolder, a_folder},
          {FileKind::kDanglingLink, "is a link to nothing"},
          {FileKind::kLoopingLink, "is a loop of links"},
          {FileKind::kGrowing, "read "}}},  // to its size when opened
        {"a watch's picture, read in blocks to its size when opened",
         [](const std::string& path) -> std::string {
             try {
                 // The panel's size only says what to fit the picture to. The answer reports the
                 // source's own size, which stays 2 x 2 whatever panel is the default.
                 const pic::FittedPicture fitted = pic::ReadFittedPicture(
                     path, pic::Fit::kFit, pic::UprightSize(epd::DefaultPanel()), PlainFilesOnly());
                 return "fitted " + std::to_string(fitted.source_width) + " x " +
                        std::to_string(fitted.source_height);
             } catch (const pic::Error& error) {
                 return error.what();
             }
         },
         {{FileKind::kPlain, "fitted 2 x 2"},
          {FileKind::kPipe, "is a pipe, not a plain file"},
          {FileKind::kPipeWithWriter, "is a pipe, not a plain file"},
          {FileKind::kDevice, "is a device, not a plain file"},
          {FileKind::kSocket, "is a socket, not a plain file"},
          {FileKind::kFolder, a_folder},
          {FileKind::kDanglingLink, "is a link to nothing"},
          {FileKind::kLoopingLink, "is a loop of links"},
          {FileKind::kGrowing, "the file goes on after the IEND chunk"}}},
        {"the panel's lock",
         [](const std::string& path) -> std::string {
             // A lock of its own for each call. The expected answers show that it judges the path
             // itself: a link is refused as a link wherever it points, while the readers above
             // follow it and tell a link to nothing from a loop. The contents do not matter to it,
             // so a growing file is taken as well.
             epd::PanelLock lock;
             std::string message;
             // The message counts only when the lock was not taken.
             return lock.Take(path, &message) == epd::PanelLock::Result::kTaken ? "taken" : message;
         },
         {{FileKind::kPlain, "taken"},
          {FileKind::kPipe, "is a pipe, not a plain file"},
          {FileKind::kPipeWithWriter, "is a pipe, not a plain file"},
          {FileKind::kDevice, "is a device, not a plain file"},
          {FileKind::kSocket, "is a socket, not a plain file"},
          {FileKind::kFolder, "is a folder, not a plain file"},
          {FileKind::kDanglingLink, "is a link, not a plain file"},
          {FileKind::kLoopingLink, "is a link, not a plain file"},
          {FileKind::kGrowing, "taken"}}},
        {"the watch's state",
         [](const std::string& path) -> std::string {
             // StateFolder is given the folder, not the file: ".../file-7/panel.state" becomes
             // ".../file-7". The path therefore has to end in the name that the store itself looks
             // for.
             epd_watch::StateFolder folder(path.substr(0, path.rfind('/')));
             epd_watch::PanelState state;
             std::string why;
             // kDamaged leaves the switch for the return below it, the only place where why is
             // used. The plain file ends there too, since a PNG is no panel state.
             switch (folder.Load(&state, &why)) {
                 case epd_watch::StateStore::Loaded::kNothing:
                     return "nothing";
                 case epd_watch::StateStore::Loaded::kState:
                     return "a state";
                 case epd_watch::StateStore::Loaded::kDamaged:
                     break;
             }
             return "damaged: " + why;
         },
         {{FileKind::kPlain, "damaged: it does not end with its check line"},
          {FileKind::kPipe, "damaged: it is a pipe, not a plain file"},
          {FileKind::kPipeWithWriter, "damaged: it is a pipe, not a plain file"},
          {FileKind::kDevice, "damaged: it is a device, not a plain file"},
          {FileKind::kSocket, "damaged: it is a socket, not a plain file"},
          {FileKind::kFolder, "damaged: it is a folder, not a plain file"},
          {FileKind::kDanglingLink, "damaged: it is a link, not a plain file"},
          {FileKind::kLoopingLink, "damaged: it is a link, not a plain file"},
          {FileKind::kGrowing, "damaged: it is far longer than a panel state"}},
         true},
        {"the simulated board's files",
         [](const std::string& path) -> std::string {
             // Unlike the readers, this one replaces what stands at the path, links included. Only
             // a folder stays, and is reported as EEXIST.
             std::FILE* file = epdsim::CreateNewFile(path);
             if (file == nullptr) {
                 return std::string("cannot: ") + std::strerror(errno);
             }
             struct stat made {};
             // Looks at the open stream rather than at the path, so it judges what was really
             // opened. A pipe or a device opened as it stood would fail S_ISREG, and contents left
             // over would fail the size check.
             const bool fresh =
                 fstat(fileno(file), &made) == 0 && S_ISREG(made.st_mode) && made.st_size == 0;
             // Closed only after fstat, which needs the stream's descriptor.
             std::fclose(file);
             return fresh ? "made anew" : "made, but not as a new plain file";
         },
         {{FileKind::kPlain, "made anew"},
          {FileKind::kPipe, "made anew"},
          {FileKind::kPipeWithWriter, "made anew"},
          {FileKind::kDevice, "made anew"},
          {FileKind::kSocket, "made anew"},
          {FileKind::kFolder, "cannot: File exists"},
          {FileKind::kDanglingLink, "made anew"},
          {FileKind::kLoopingLink, "made anew"},
          {FileKind::kGrowing, "made anew"}}},
        {"a followed file's folder",
         [](const std::string& path) -> std::string {
             try {
                 // Here the path stands for the folder and now.png for the file followed in it.
                 // Making the watch is the whole test: it must neither wait nor throw, even when
                 // the path is no folder.
                 epd_watch::FileWatch watch({path + "/now.png"});
                 return "following";
             } catch (const std::runtime_error& error) {
                 return error.what();
             }
         },
         // Whatever it is, the folder above it is followed until a folder comes in its place.
         {{FileKind::kPlain, "following"},
          {FileKind::kPipe, "following"},
          {FileKind::kPipeWithWriter, "following"},
          {FileKind::kDevice, "following"},
          {FileKind::kSocket, "following"},
          {FileKind::kFolder, "following"},
          {FileKind::kDanglingLink, "following"},
          {FileKind::kLoopingLink, "following"},
          {FileKind::kGrowing, "following"}}},
#ifdef EPD_FILE_KINDS_FONTS
        {"a font file (--font FILE, epdkit.Fonts())",
         [](const std::string& path) -> std::string {
             try {
                 // Reads the whole font, so the plain case reports the PNG's size. Nothing here
                 // parses it, which is why a PNG will do.
                 return "read " + std::to_string(epd_text::ReadFontFile(path)->size()) + " bytes";
             } catch (const epd_text::Error& error) {
                 return error.what();
             }
         },
         {{FileKind::kPlain, plain},
          {FileKind::kPipe, "it is a named pipe, not a font file"},
          {FileKind::kPipeWithWriter, "it is a named pipe, not a font file"},
          {FileKind::kDevice, "it is a character device, not a font file"},
          {FileKind::kSocket, "it is a socket, not a font file"},
          {FileKind::kFolder, "it is a folder, not a font file"},
          {FileKind::kDanglingLink, "No such file or directory"},
          {FileKind::kLoopingLink, "Too many levels of symbolic links"},
          {FileKind::kGrowing, "read "}}},  // to its end, within the font's bound
#endif
    };
}

TEST(FileKinds, NoOpenerWaitsForEverAndEachSaysWhatItRefused) {
    // Outlives the loop, because the files of the cases lie in its folder and their contents come
    // from it.
    epdtest::FileKinds kinds(SmallPng());
    // Gives every case a name not used before, so that a file that one opener replaced or locked
    // is not met by the next.
    int made = 0;
    for (const Opener& opener : Openers(kinds.content().size())) {
        for (const FileKind kind : epdtest::kAllFileKinds) {
            // A failure would otherwise show only the answer, not which of the many pairs gave it.
            SCOPED_TRACE(std::string(opener.name) + ", " + epdtest::KindName(kind));
            // Found by the row's name: whoever renames that row must change this text too, or its
            // device case is no longer skipped.
            const bool changes = std::string(opener.name) == "the simulated board's files";
            // Without the right to make devices, a reader can still be pointed at /dev/zero. That
            // does not do for an opener that replaces its file, nor for one that needs the file to
            // be panel.state in a folder of its own.
            if (kind == FileKind::kDevice && !epdtest::FileKinds::CanMakeDevices() &&
                (changes || opener.in_a_folder_of_its_own)) {
                continue;  // no device can be made here, and /dev/zero is not to be replaced
            }
            std::string name = "file-" + std::to_string(made++);
            if (opener.in_a_folder_of_its_own) {
                // The folder has to be there before Make puts the file into it.
                mkdir((kinds.dir() + "/" + name).c_str(), 0755);
                name += "/panel.state";
            }
            const std::string path = kinds.Make(kind, name);
            // Whatever the opener holds when it is done, such as a lock or a watch, belongs to the
            // child and does not reach the next case.
            const std::string said = epdtest::InChild([&] { return opener.open(path); }, 2000);
            const std::string& expected = opener.says.at(kind);
            if (expected.empty()) {
                // Searching backwards from position 0 matches only at the start, so this asks
                // whether the answer begins with these words. Any other answer passes.
                EXPECT_EQ(said.rfind("still waiting", 0), std::string::npos) << said;
            } else {
                // The one case that should wait passes here too, since its expected text is "still
                // waiting" itself.
                EXPECT_NE(said.find(expected), std::string::npos) << said;
            }
        }
    }
}

}  // namespace
