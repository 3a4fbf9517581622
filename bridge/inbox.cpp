// The watched folder as a bridge writes it.
#include "inbox.h"

#include <unistd.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "show_request.h"
#include "watch.h"
#include "watch_publish.h"

namespace epd_bridge {
namespace {

namespace pic = epd_picture;

// Hidden, so that no watcher of the folder's picture takes it for one.
std::string AcceptedPath(const std::string& dir, const std::string& name) {
    return dir + "/." + name + ".accepted";
}

}  // namespace

Inbox::Inbox(std::string dir, const epd::Panel& panel, std::string name)
    : dir_(std::move(dir)), panel_(panel), name_(std::move(name)) {}

bool Inbox::Prepare(std::string* why) {
    if (access(dir_.c_str(), W_OK | X_OK) != 0) {
        *why = "cannot write to " + dir_ + ": " + std::strerror(errno);
        return false;
    }
    // The picture as the watcher reads it; one that does not read (none yet, or another
    // program's) is simply not known.
    try {
        ShowRequest request;
        request.png = PicturePath();
        request.panel = &panel_;
        const ShowContent content = LoadShowContent(request);
        planes_ = *content.planes;
        holds_ = epd_watch::PlaneDigest(*planes_);
    } catch (const std::exception&) {
        planes_.reset();
        holds_.reset();
    }
    std::ifstream file(AcceptedPath(dir_, name_));
    std::string text;
    uint64_t digest = 0;
    if (std::getline(file, text) && text.size() == 16 &&
        std::from_chars(text.data(), text.data() + text.size(), digest, 16).ptr ==
            text.data() + text.size()) {
        accepted_ = digest;
    }
    return true;
}

bool Inbox::Put(const pic::PlanePair& planes, std::string* why) {
    const std::vector<std::uint8_t> png = epd_watch::PanelPng(panel_, planes);
    if (!epd_watch::WriteFileWhole(PicturePath(), std::string(png.begin(), png.end()), why)) {
        return false;
    }
    planes_ = planes;
    holds_ = epd_watch::PlaneDigest(planes);
    return true;
}

bool Inbox::Accept(uint64_t digest, std::string* why) {
    if (accepted_ == digest) {
        return true;
    }
    if (!epd_watch::WriteFileWhole(AcceptedPath(dir_, name_), epd_watch::DigestText(digest) + "\n",
                                   why)) {
        return false;
    }
    accepted_ = digest;
    return true;
}

}  // namespace epd_bridge
