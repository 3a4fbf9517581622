// What the web page puts on the panel and what it reads of it: an upload or a text turned into
// the panel's picture by the kit (the same steps as the show programs take), at the panel's
// resolution in its inks, for a preview and then for the watched folder; and the watcher's
// published folder, read by fixed names only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge_panel.h"
#include "epd_picture.h"
#include "web_request.h"

namespace epd_web {

// Whether the kit can draw for this panel (today pictures are made at 200 x 200); the reason
// if not.
bool CanDrawFor(const epd_bridge::BridgePanel& panel, std::string* why);

// The panel's picture, upright, in its inks, with a few words on what it came from.
struct PanelPicture {
    epd_picture::InkPicture inks;
    std::string summary;
};

// An uploaded PNG or JPEG, fitted or filling, quantised and turned as asked. One picture is
// made at a time, whatever the number of requests, so that memory stays within the picture
// library's bound. Throws RequestError (422 for a picture the kit refuses, with its message).
PanelPicture PictureOfUpload(const epd_bridge::BridgePanel& panel,
                             const std::vector<std::uint8_t>& bytes, const PictureOptions& options);
// A text laid out as epd_show --text lays it out. Throws RequestError.
PanelPicture PictureOfText(const epd_bridge::BridgePanel& panel, const TextOptions& options);
// A picture the panel showed before (from history/), as it was: it must be the panel's size in
// its inks. Throws RequestError.
PanelPicture PictureOfShown(const epd_bridge::BridgePanel& panel,
                            const std::vector<std::uint8_t>& png);

// The picture as a PNG at the panel's resolution, one pixel a pixel, in the panel's colours:
// what the page shows as the preview.
std::vector<std::uint8_t> PicturePng(const PanelPicture& picture);

// The planes the watcher will show for the picture.
epd_picture::PlanePair PlanesOf(const epd_bridge::BridgePanel& panel, const PanelPicture& picture);

// The families of the fonts fontconfig finds that the text layer can be given by name, sorted
// and without repeats; read once.
const std::vector<std::string>& FontFamilies();

// The watcher's published folder (epd_show_<lib> --watch ... --publish DIR).
class StatusFolder {
  public:
    explicit StatusFolder(std::string dir) : dir_(std::move(dir)) {}

    // status.json as it is, if there is one of a sane size.
    std::optional<std::string> Status() const;
    // shown.png, the panel's picture now.
    std::optional<std::vector<std::uint8_t>> Shown() const;

    struct HistoryEntry {
        std::string id;       // the file's name less ".png"
        std::int64_t unix_s;  // when it was written
    };
    // history/'s pictures, newest first.
    std::vector<HistoryEntry> History() const;
    // The picture of an id that History lists; nothing for any other. The file opened is the
    // one the listing found, never a name the request made.
    std::optional<std::vector<std::uint8_t>> HistoryPicture(const std::string& id) const;

    // The last max_bytes or so of events.log, from the start of a line.
    std::string Events(std::size_t max_bytes) const;

    const std::string& Where() const { return dir_; }

  private:
    std::string dir_;
};

}  // namespace epd_web
