// The page's schedule: the watcher's schedule in the watched folder as the page shows it, and
// each change the page asks for, made one at a time: read, changed, checked whole as the
// watcher reads it and written whole (watch/'s ScheduleFolder), so that two pages never write
// one change over half of another.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "epd_panel.h"
#include "epd_picture.h"
#include "schedule_folder.h"
#include "web_request.h"

namespace epd_web {

class SchedulePage {
  public:
    SchedulePage(std::string inbox, const epd::Panel& panel) : folder_(std::move(inbox), panel) {}

    // The schedule as JSON for the page: its quiet hours, its playlist with its pictures, the
    // shortest interval the playlist may have, and why the schedule cannot be read, if it
    // cannot.
    std::string Show(const epd_watch::PlaylistMinimum& minimum) const;
    // A picture the schedule names, for the page's thumbnail; none for any other name.
    std::optional<std::vector<std::uint8_t>> Picture(const std::string& file) const;

    // The changes, each answered with the schedule after it, as Show. RequestError: 409 for a
    // schedule that cannot be read, or that changed under the page (another picture at the
    // place named); 422 for one that the watcher would refuse; 503 for a folder that cannot be
    // written. What is refused changes nothing.
    std::string SetQuiet(const QuietChange& change, const epd_watch::PlaylistMinimum& minimum);
    std::string SetPlaylist(const PlaylistChange& change,
                            const epd_watch::PlaylistMinimum& minimum);
    std::string Add(const epd_picture::PlanePair& planes, const std::string& label,
                    const epd_watch::PlaylistMinimum& minimum);
    std::string Remove(const PlaylistPlace& place, const epd_watch::PlaylistMinimum& minimum);
    std::string Move(const PlaylistPlace& place, const epd_watch::PlaylistMinimum& minimum);
    // A new, empty schedule in place of one that cannot be read, say.
    std::string Clear(const epd_watch::PlaylistMinimum& minimum);

  private:
    template <typename Edit>
    std::string Change(const epd_watch::PlaylistMinimum& minimum, bool fresh, Edit edit);

    epd_watch::ScheduleFolder folder_;
    mutable std::mutex mutex_;
};

}  // namespace epd_web
