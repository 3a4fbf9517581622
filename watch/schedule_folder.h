// The schedule's folder as its writers keep it (the web page, epdkit-schedule, Python): the
// watcher's schedule.json, and beside it the playlist's pictures, each a PNG of the panel's
// size in its inks, named by the digest of its planes. Every file is written whole (a
// temporary file beside it, flushed, renamed, the folder flushed), a schedule only once it is
// checked whole, and a picture that the schedule no longer names is removed once the schedule
// that drops it is in place: the watcher sees one schedule or the next, never part of one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "epd_panel.h"
#include "epd_picture.h"
#include "schedule.h"

namespace epd_watch {

// The playlist's pictures that a writer puts in the folder: "playlist-<digest>.png".
constexpr char kPlaylistPicturePrefix[] = "playlist-";

// The shortest interval a playlist may have, and whose rule it is, for the message that
// refuses a faster one: "the 1.54-bwr panel", "the watcher's --min-interval".
struct PlaylistMinimum {
    int64_t ns = 0;
    std::string whose;
};
// The panel's rules', or the watcher's interval where its published status says a longer one
// (its rules' min_interval_s).
PlaylistMinimum PlaylistMinimumOf(const epd::Panel& panel,
                                  std::optional<int64_t> watcher_interval_s);

class ScheduleFolder {
  public:
    ScheduleFolder(std::string dir, const epd::Panel& panel);

    // The schedule in the folder; an empty one (quiet hours and playlist on, none of either)
    // where there is none yet. None, with the reason, for one that cannot be read: a writer
    // that changes a part of it must not drop the rest unseen.
    std::optional<Schedule> Read(std::string* why) const;

    // Puts the planes in the folder as a playlist's picture; its name, or none with the reason.
    std::optional<std::string> PutPicture(const epd_picture::PlanePair& planes,
                                          std::string* why) const;

    // Whether the schedule can be written: its bounds, as the watcher reads them; every
    // picture it names a plain file of the folder; its playlist no faster than the minimum.
    // False with the reason.
    bool Check(const Schedule& schedule, const PlaylistMinimum& minimum, std::string* why) const;
    // Checks the schedule and puts it in place; then removes the playlist's pictures that it
    // no longer names. False, with the reason, leaves the folder as it was.
    bool Write(const Schedule& schedule, const PlaylistMinimum& minimum, std::string* why) const;

    std::string SchedulePath() const { return dir_ + "/" + kScheduleFileName; }
    // The path of a picture the schedule names (IsItemFileName), for reading it back.
    std::string PicturePath(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& Where() const { return dir_; }
    const epd::Panel& panel() const { return panel_; }

  private:
    std::string dir_;
    const epd::Panel& panel_;
};

}  // namespace epd_watch
