// The watched folder as a bridge writes it: the panel's picture, one PNG of exactly the panel's
// size in its own colours, put in place whole (a temporary file beside it, flushed, renamed,
// the folder flushed), so that the watcher following that one file reads exactly the planes the
// bridge accepted, and never a part of them. Beside it, the digest of the last picture that came
// from the network, so that the same picture delivered again (a retained message after a
// reconnect or a restart) is known for a duplicate even once the panel has been cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "epd_panel.h"
#include "epd_picture.h"

namespace epd_bridge {

constexpr char kInboxPicture[] = "panel.png";

class Inbox {
  public:
    // The folder, the panel its picture is for, and the picture's name in it.
    Inbox(std::string dir, const epd::Panel& panel, std::string name = kInboxPicture);
    // Reads what the folder holds (the picture and the last accepted digest); false with the
    // reason when the folder does not exist or cannot be written.
    bool Prepare(std::string* why);

    // Puts the planes in place as the folder's picture; false with the reason, leaving the
    // picture there as it was.
    bool Put(const epd_picture::PlanePair& planes, std::string* why);
    // The digest of the planes in the folder's picture, if there is one that reads.
    std::optional<uint64_t> Holds() const { return holds_; }
    // Its planes.
    const std::optional<epd_picture::PlanePair>& Planes() const { return planes_; }

    // The last picture accepted from the network, by digest, kept across restarts.
    std::optional<uint64_t> Accepted() const { return accepted_; }
    bool Accept(uint64_t digest, std::string* why);

    std::string PicturePath() const { return dir_ + "/" + name_; }
    const std::string& Where() const { return dir_; }

  private:
    std::string dir_;
    const epd::Panel& panel_;
    std::string name_;
    std::optional<uint64_t> holds_;
    std::optional<epd_picture::PlanePair> planes_;
    std::optional<uint64_t> accepted_;
};

}  // namespace epd_bridge
