// The schedule's file and its checks, and the quiet hours on a local clock with summer time:
// a span across midnight, the night the clocks go forward and the night they go back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "schedule.h"
#include "schedule_clock.h"

namespace {

using epd_watch::ParseQuietSpan;
using epd_watch::ParseSchedule;
using epd_watch::QuietSpan;
using epdtest::At;
using epdtest::kMinute;

TEST(QuietSpan, IsReadAsTwoTimesOfTheDay) {
    struct Case {
        const char* text;
        // Minutes after midnight; nullopt where the text must be refused.
        std::optional<QuietSpan> span;
    };
    // 24:00 is taken only as an end and becomes minute 0, so "23:00-24:00" is {1380, 0}.
    // "00:00-24:00" would become 0 to 0, a span of no length, and is refused like "07:00-07:00".
    // Hours need both digits.
    const Case cases[] = {
        {"22:00-07:00", QuietSpan{22 * 60, 7 * 60}},
        {"00:00-24:00", std::nullopt},  // the same time of the day: no span
        {"12:30-13:45", QuietSpan{12 * 60 + 30, 13 * 60 + 45}},
        {"23:00-24:00", QuietSpan{23 * 60, 0}},
        {"24:00-06:00", std::nullopt},
        {"07:00-07:00", std::nullopt},
        {"7:00-08:00", std::nullopt},
        {"22:60-07:00", std::nullopt},
        {"25:00-07:00", std::nullopt},
        {"22:00 07:00", std::nullopt},
        {"22:00-07:00-08:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(ParseQuietSpan(c.text, &why), c.span) << c.text;
        // A reason is given exactly when there is no span; a good text leaves why empty.
        EXPECT_EQ(why.empty(), c.span.has_value()) << c.text;
    }
    // The end is kept as minute 0, so it is written as 00:00 even if 24:00 was read.
    EXPECT_EQ(epd_watch::QuietSpanText(QuietSpan{23 * 60, 0}), "23:00-00:00");
}

TEST(ScheduleFile, IsWrittenAndReadBackAsItWas) {
    epd_watch::Schedule schedule;
    // Not in the order of the day, so the comparison below also shows that the spans keep the
    // order they were given in.
    schedule.quiet = {{22 * 60, 7 * 60}, {12 * 60, 13 * 60}};
    // Switched off but with items: these must survive the file although they are not in use.
    schedule.playlist_on = false;
    schedule.every_ns = 600 * epd_watch::kNsPerSecond;
    // One label has a letter outside ASCII and the other is empty, and both must come back
    // unchanged.
    schedule.items = {{"playlist-0123456789abcdef.png", "Küche"}, {"b.png", ""}};
    const std::string text = epd_watch::FormatSchedule(schedule);
    std::string why;
    const std::optional<epd_watch::Schedule> read = ParseSchedule(text, &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(*read, schedule);
    // What is not given has its default: quiet hours and the playlist on, none of either.
    const std::optional<epd_watch::Schedule> bare = ParseSchedule(R"({"format": 1})", &why);
    ASSERT_TRUE(bare) << why;
    EXPECT_EQ(*bare, epd_watch::Schedule{});
}

TEST(ScheduleFile, IsRefusedWholeByThePlaceOfWhatIsWrong) {
    // One byte more than the 80 that a label may have.
    const std::string long_label(81, 'x');
    // 51 items, one over the limit of 50. Each is valid by itself and the commas are right, so the
    // count is all there is to refuse.
    const std::string too_many = [] {
        std::string items;
        for (int i = 0; i < 51; ++i) {
            items += std::string(i ? "," : "") + R"({"file": "a.png"})";
        }
        return R"({"format": 1, "playlist": {"items": [)" + items + "]}}";
    }();
    struct Case {
        std::string text;
        // A part of the reason, enough to tell which check refused the text.
        const char* why;
    };
    // A missing format is refused like a wrong one. Numbers in the reasons count from one. 59 s is
    // one short of the shortest interval, and 64 * 1024 + 1 bytes is one over the longest text.
    // The file names that are refused have a folder in them, start with a dot or do not end in
    // .png.
    const Case cases[] = {
        {"", "not JSON"},
        {"{\"format\": 1", "not JSON"},
        {"[1]", "not a JSON object"},
        {R"({"format": 2})", "its format is not 1"},
        {R"({"quiet_hours": {}})", "its format is not 1"},
        {R"({"format": 1, "quiet": {}})", "a key other than format, quiet_hours, playlist"},
        {R"({"format": 1, "quiet_hours": {"on": 1}})", "quiet_hours's \"on\" is not true or false"},
        {R"({"format": 1, "quiet_hours": {"spans": ["22:00-7:00"]}})", "span 1 is not HH:MM-HH:MM"},
        {R"({"format": 1, "quiet_hours": {"spans": ["08:00-07:00", "06:00-09:00"]}})",
         "cover the whole day"},
        {R"({"format": 1, "playlist": {"every_s": 59}})", "every_s is not a whole number"},
        {R"({"format": 1, "playlist": {"every_s": 600.5}})", "every_s is not a whole number"},
        {R"({"format": 1, "playlist": {"items": [{"file": "../x.png"}]}})", "item 1 does not name"},
        {R"({"format": 1, "playlist": {"items": [{"file": "/etc/x.png"}]}})",
         "item 1 does not name"},
        {R"({"format": 1, "playlist": {"items": [{"file": ".hidden.png"}]}})",
         "item 1 does not name"},
        {R"({"format": 1, "playlist": {"items": [{"file": "a.jpg"}]}})", "item 1 does not name"},
        {R"({"format": 1, "playlist": {"items": [{"label": "x"}]}})", "item 1 does not name"},
        {R"({"format": 1, "playlist": {"items": [{"file": "a.png", "label": "a\nb"}]}})",
         "item 1's label"},
        {R"({"format": 1, "playlist": {"items": [{"file": "a.png", "label": ")" + long_label +
             R"("}]}})",
         "item 1's label"},
        {R"({"format": 1, "playlist": {"items": [{"file": "a.png", "path": "x"}]}})",
         "item 1 has a key other than file, label"},
        {too_many, "up to 50"},
        {R"({"format": 1, "playlist": {"items": [[[[]]]]}})", "nested deeper"},
        {"{\"format\": 1, \"x\": \"\xff\"}", "not UTF-8"},
        {std::string(64 * 1024 + 1, ' '), "longer than a schedule"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(ParseSchedule(c.text, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        // The reason quotes nothing of the file.
        EXPECT_EQ(why.find("hidden"), std::string::npos) << why;
    }
}

TEST(ScheduleFile, APlaylistFasterThanThePanelIsRefusedWithThePanelsMinimum) {
    epd_watch::Schedule schedule;
    schedule.every_ns = 120 * epd_watch::kNsPerSecond;
    const std::optional<std::string> why =
        epd_watch::PlaylistTooFast(schedule, 180 * epd_watch::kNsPerSecond, "the 1.54-bwr panel");
    // Stops here if there is no reason, since the next check reads through the optional.
    ASSERT_TRUE(why);
    EXPECT_EQ(*why,
              "a playlist's picture every 2 min is more often than the 1.54-bwr panel allows: its "
              "pictures must be at least 3 min apart");
    // Exactly the minimum is allowed; only less is too fast.
    schedule.every_ns = 180 * epd_watch::kNsPerSecond;
    EXPECT_FALSE(epd_watch::PlaylistTooFast(schedule, 180 * epd_watch::kNsPerSecond, "it"));
    // A panel that may refresh at any time still has a minute between two pictures; a
    // playlist that is off is not held to it.
    EXPECT_EQ(epd_watch::ShortestEveryNs(0), 60 * epd_watch::kNsPerSecond);
    // 20 s is below the panel's 180 s and also below the general minute, so only the switch can
    // let it pass.
    schedule.every_ns = 20 * epd_watch::kNsPerSecond;
    schedule.playlist_on = false;
    EXPECT_FALSE(epd_watch::PlaylistTooFast(schedule, 180 * epd_watch::kNsPerSecond, "it"));
}

TEST(ScheduleFile, ALabelIsOneLineOfTheText) {
    // Each run of line breaks, tabs and spaces becomes one space, and those at the end go.
    EXPECT_EQ(epd_watch::ItemLabelOf("Back at 3\n\nThe key\tis under the mat  "),
              "Back at 3 The key is under the mat");
    const std::string long_text = std::string(79, 'a') + "ü";  // its ü would end past 80 bytes
    // ü is 2 bytes in UTF-8, so 79 + 2 is 81. The cut falls before the whole letter and leaves 79
    // bytes, not 80 with half a letter.
    EXPECT_EQ(epd_watch::ItemLabelOf(long_text), std::string(79, 'a'));
    // The first two bytes are not valid UTF-8. Whatever is made of them, the result must be a
    // label that the check accepts.
    EXPECT_TRUE(epd_watch::IsItemLabel(epd_watch::ItemLabelOf("\xff\xfe ok")));
    // Valid UTF-8 and no byte below 0x20, so a check for ASCII controls alone would let it
    // through.
    EXPECT_FALSE(epd_watch::IsItemLabel("\xc2\x85"));  // NEL, a control
}

// The fixture sets the time zone for each test and puts the old one back, so the results do not
// depend on the machine's own.
class QuietHours : public epdtest::LocalTimeZone {};

TEST_F(QuietHours, AcrossMidnightTheyHoldFromTheirStartToTheirEnd) {
    const std::vector<QuietSpan> night = {{22 * 60, 7 * 60}};
    struct Case {
        int64_t at;
        bool quiet;
        // When the quiet ends; outside quiet hours this is the moment asked about itself.
        int64_t end;
    };
    // 2026-01-15, winter time (UTC+1): 22:00 local is 21:00 UTC.
    const Case cases[] = {
        {At("2026-01-15T20:59:59Z"), false, At("2026-01-15T20:59:59Z")},
        {At("2026-01-15T21:00:00Z"), true, At("2026-01-16T06:00:00Z")},
        {At("2026-01-15T23:30:20Z"), true, At("2026-01-16T06:00:00Z")},
        {At("2026-01-16T05:59:59Z"), true, At("2026-01-16T06:00:00Z")},
        {At("2026-01-16T06:00:00Z"), false, At("2026-01-16T06:00:00Z")},
    };
    for (const Case& c : cases) {
        // The start belongs to the span and the end does not: 21:00:00Z is quiet, 06:00:00Z no
        // longer is.
        EXPECT_EQ(epd_watch::InQuietHours(night, c.at), c.quiet) << c.at;
        EXPECT_EQ(epd_watch::QuietHoursEnd(night, c.at), c.end) << c.at;
    }
    // Two spans that meet are one stretch of quiet.
    const std::vector<QuietSpan> two = {{22 * 60, 0}, {0, 6 * 60}};
    // 21:30Z is 22:30 local. The first span ends at midnight, where the second begins, so the end
    // is 06:00 local, which is 05:00Z.
    EXPECT_EQ(epd_watch::QuietHoursEnd(two, At("2026-01-15T21:30:00Z")),
              At("2026-01-16T05:00:00Z"));
}

TEST_F(QuietHours, FollowTheWallClockOnTheNightsItChanges) {
    const std::vector<QuietSpan> night = {{22 * 60, 7 * 60}};
    // Forward on 2026-03-29 at 02:00 (01:00 UTC): 22:00 CET to 07:00 CEST is 8 hours.
    EXPECT_EQ(epd_watch::QuietHoursEnd(night, At("2026-03-28T21:00:00Z")),
              At("2026-03-29T05:00:00Z"));
    // Back on 2026-10-25 at 03:00 (01:00 UTC): 22:00 CEST to 07:00 CET is 10 hours.
    EXPECT_EQ(epd_watch::QuietHoursEnd(night, At("2026-10-24T20:00:00Z")),
              At("2026-10-25T06:00:00Z"));
    // A span in the hour that the change forward skips never comes that night...
    const std::vector<QuietSpan> skipped = {{2 * 60 + 15, 2 * 60 + 45}};
    // Goes minute by minute from 01:00 CET to 05:00 CEST. Local time jumps from 02:00 to 03:00, so
    // 02:15 to 02:45 does not occur.
    for (int64_t t = At("2026-03-29T00:00:00Z"); t < At("2026-03-29T03:00:00Z"); t += kMinute) {
        EXPECT_FALSE(epd_watch::InQuietHours(skipped, t)) << t;
    }
    // ...and one in the hour that the change back repeats comes twice.
    int quiet_minutes = 0;
    // From 01:00 CEST to 04:00 CET. The span comes at 00:15Z to 00:45Z and again at 01:15Z to
    // 01:45Z, 30 minutes each time, which makes the 60 expected below.
    for (int64_t t = At("2026-10-24T23:00:00Z"); t < At("2026-10-25T03:00:00Z"); t += kMinute) {
        quiet_minutes += epd_watch::InQuietHours(skipped, t) ? 1 : 0;
    }
    EXPECT_EQ(quiet_minutes, 60);
    // 02:20 in the first pass, still summer time. The end is 25 minutes away, not the 02:45 of the
    // second pass an hour later.
    EXPECT_EQ(epd_watch::QuietHoursEnd(skipped, At("2026-10-25T00:20:00Z")),
              At("2026-10-25T00:45:00Z"));
    // The same 02:20 on the clock an hour later, now in winter time, ends with the second pass.
    EXPECT_EQ(epd_watch::QuietHoursEnd(skipped, At("2026-10-25T01:20:00Z")),
              At("2026-10-25T01:45:00Z"));
}

TEST_F(QuietHours, ThatCoverTheDayAreTold) {
    // 08:00 to 07:00 leaves one hour free, and 06:00 to 09:00 covers it. Neither span does it
    // alone.
    EXPECT_TRUE(epd_watch::CoverTheDay({{8 * 60, 7 * 60}, {6 * 60, 9 * 60}}));
    // 07:01 to 07:00 leaves one minute of the 1440 free, and that is enough.
    EXPECT_FALSE(epd_watch::CoverTheDay({{7 * 60 + 1, 7 * 60}}));
    EXPECT_FALSE(epd_watch::CoverTheDay({}));
}

}  // namespace
