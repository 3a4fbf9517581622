// The schedule as its writers keep its folder: the playlist's pictures named by their planes
// and read back as the very planes, the schedule checked whole as the watcher reads it before
// it is put in place, the pictures it drops removed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "epd_picture.h"
#include "schedule.h"
#include "schedule_folder.h"
#include "watch.h"
#include "watch_publish.h"

namespace {

namespace fs = std::filesystem;
namespace pic = epd_picture;
using epd_watch::kNsPerSecond;

constexpr int64_t kMinute = 60 * kNsPerSecond;
// The interval and the panel's name as the refusal words them: 180 s comes out as "at least 3 min
// apart".
const epd_watch::PlaylistMinimum kThreeColourInterval{180 * kNsPerSecond, "the 1.54-bwr panel"};

class Scratch {
  public:
    // mkdtemp fills in the X's in the string's own buffer, so the pattern cannot be const. path_
    // then takes a copy of the finished name.
    Scratch() {
        std::string pattern = ::testing::TempDir() + "epd_schedule_XXXXXX";
        path_ = mkdtemp(pattern.data());
    }
    // Takes the folder with all that the test left in it.
    ~Scratch() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Binary, so that files can be compared byte for byte. A file that cannot be opened gives an empty
// string.
std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The planes a PNG of the folder holds, read as the watcher reads a playlist's picture.
pic::PlanePair PlanesOf(const std::string& path) {
    // Goes back from PNG to pixels to planes. Comparing the result with the planes that were put
    // shows that storing them as a picture loses nothing.
    const std::string bytes = Text(path);
    const pic::FittedPicture fitted =
        pic::DecodeFittedPng(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), "png");
    return pic::ToPlanes(pic::Quantise(fitted, {}), pic::Layout::kFullScreen);
}

// The number changes one byte of the bw plane, enough for another digest and so another file name.
// The byte set in red keeps that plane from being blank, so the round trip is tested on both.
pic::PlanePair Numbered(uint8_t number) {
    pic::PlanePair planes = epd_watch::WhitePlanes();
    planes.bw[0] = number;
    planes.red[100] = 0x0f;
    return planes;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order. Sorted, the "playlist-" names come before
    // "schedule.json".
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScheduleFolder, APictureIsTheVeryPlanesAndTheScheduleIsWrittenWhole) {
    const Scratch dir;
    const epd_watch::ScheduleFolder folder(dir.path(), epd::DefaultPanel());
    std::string why;
    // A folder without a schedule reads as the default one. It is not an error, which would be an
    // empty optional with a reason in why.
    const std::optional<epd_watch::Schedule> none = folder.Read(&why);
    ASSERT_TRUE(none) << why;
    EXPECT_EQ(*none, epd_watch::Schedule{});

    const std::optional<std::string> one = folder.PutPicture(Numbered(1), &why);
    const std::optional<std::string> two = folder.PutPicture(Numbered(2), &why);
    ASSERT_TRUE(one && two) << why;
    // The name follows from the planes alone, so the same picture gets the same name again.
    EXPECT_EQ(*one,
              "playlist-" + epd_watch::DigestText(epd_watch::PlaneDigest(Numbered(1))) + ".png");
    // Read as the watcher reads a playlist's picture: the planes put there.
    EXPECT_EQ(epd_watch::PlaneBytes(PlanesOf(folder.PicturePath(*one))),
              epd_watch::PlaneBytes(Numbered(1)));

    epd_watch::Schedule schedule;
    // Minutes after midnight: 1320 to 420, that is 22:00 to 07:00 across midnight.
    schedule.quiet = {{22 * 60, 7 * 60}};
    // Each item is a file of the folder and its label. The pictures were put first, because Write
    // refuses a schedule that names a file not there.
    schedule.items = {{*one, "one"}, {*two, "two"}};
    ASSERT_TRUE(folder.Write(schedule, kThreeColourInterval, &why)) << why;
    const std::optional<epd_watch::Schedule> read = folder.Read(&why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(*read, schedule);

    // A schedule that drops a picture takes its file away.
    schedule.items.erase(schedule.items.begin());
    ASSERT_TRUE(folder.Write(schedule, kThreeColourInterval, &why)) << why;
    // The whole listing is compared, so besides the dropped picture it also shows that writing
    // leaves no other file behind.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{*two, "schedule.json"}));
}

TEST(ScheduleFolder, AScheduleTheWatcherWouldRefuseIsNotWritten) {
    const Scratch dir;
    const epd_watch::ScheduleFolder folder(dir.path(), epd::DefaultPanel());
    std::string why;
    const std::optional<std::string> picture = folder.PutPicture(Numbered(1), &why);
    ASSERT_TRUE(picture) << why;
    epd_watch::Schedule good;
    good.items = {{*picture, ""}};
    ASSERT_TRUE(folder.Write(good, kThreeColourInterval, &why)) << why;
    // The good schedule's bytes. After each refusal the file must still hold exactly these.
    const std::string before = Text(folder.SchedulePath());

    struct Case {
        // Each is the good schedule with one thing wrong, so the reason can come only from that.
        epd_watch::Schedule schedule;
        const char* why;
    };
    epd_watch::Schedule fast = good;
    // 2 min is below the 3 min of kThreeColourInterval.
    fast.every_ns = 2 * kMinute;
    epd_watch::Schedule missing = good;
    // No such picture was put. As the second item it is "picture 2" in the message, which counts
    // from one.
    missing.items.push_back({"playlist-gone.png", ""});
    epd_watch::Schedule day = good;
    // The first span leaves only 07:00 to 08:00 free, and the second, 06:00 to 09:00, closes that
    // gap.
    day.quiet = {{8 * 60, 7 * 60}, {6 * 60, 9 * 60}};
    epd_watch::Schedule label = good;
    // A label is a single line, so the line break makes it invalid.
    label.items[0].label = "two\nlines";
    const Case cases[] = {
        {fast,
         "a playlist's picture every 2 min is more often than the 1.54-bwr panel allows: its "
         "pictures must be at least 3 min apart"},
        {missing, "the playlist's picture 2 (playlist-gone.png) is not a file of "},
        {day, "the schedule cannot be written: its quiet hours cover the whole day"},
        {label, "the schedule cannot be written: its playlist's item 1's label"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(folder.Write(c.schedule, kThreeColourInterval, &why));
        // The reason must begin with the expected text. That allows the missing picture's message
        // to go on with the folder's path, which differs from run to run, and it shows that why is
        // replaced and not added to.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        EXPECT_EQ(Text(folder.SchedulePath()), before);
    }
    // A schedule that cannot be read is said, not taken for an empty one.
    std::ofstream(folder.SchedulePath()) << "{\"format\": 9}";
    // The stream above was a temporary, closed at the end of its statement, so the text is in the
    // file by now.
    EXPECT_FALSE(folder.Read(&why));
    EXPECT_NE(why.find("its format is not 1"), std::string::npos) << why;
}

}  // namespace
