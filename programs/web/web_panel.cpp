// The web page's pictures, made by the kit's own steps, and the watcher's published folder.
#include "web_panel.h"

#include <dirent.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "picture_rotate.h"
#include "show.h"
#include "show_request.h"
#include "watch_publish.h"

namespace epd_web {
namespace {

namespace pic = epd_picture;

// Turns an upload, a text or an earlier picture into the panel's inks, and reads what the watcher
// has published. The three ways of making a picture hold picture_mutex throughout and report what
// the picture kit refuses as a RequestError with status 422. Their PanelPicture then goes to
// PicturePng for the preview and to PlanesOf for the watcher's planes. CanDrawFor belongs before
// them, since they size pictures by the panel's description. StatusFolder takes no lock: it goes
// back to the disk at each call, and a file that is missing counts as nothing rather than as an
// error.
constexpr int kUnprocessable = 422;
// A larger status.json is treated as if there were none, so its text is given whole or not at all.
constexpr std::size_t kMaxStatusBytes = 64 * 1024;
// A picture of the panel as the watcher writes it is a few kilobytes; this is far above.
constexpr std::size_t kMaxShownBytes = 2 * 1024 * 1024;
constexpr std::size_t kMaxHistory = 100;  // the watcher keeps 20

// One picture at a time: a photograph's decoding takes up to the picture library's memory
// bound, and a text is drawn on the drawing library's one canvas.
std::mutex picture_mutex;

// White is what remains of kPanelPixels, so the sum is right for a picture of just that many
// pixels: of 40000 with 1200 black and 300 red, 38500 are white.
std::string InkCounts(const pic::InkPicture& inks) {
    int black = 0;
    int red = 0;
    for (const pic::Ink ink : inks.pixels) {
        black += ink == pic::Ink::kBlack ? 1 : 0;
        red += ink == pic::Ink::kRed ? 1 : 0;
    }
    return std::to_string(black) + " black, " + std::to_string(red) + " red, " +
           std::to_string(pic::kPanelPixels - black - red) + " white pixels";
}

// Turns the kit's exception into an empty result, so a caller can't tell a missing file from one
// over max bytes.
std::optional<std::vector<std::uint8_t>> ReadBounded(const std::string& path, std::size_t max) {
    try {
        return pic::ReadFile(path, max);
    } catch (const pic::Error&) {
        return std::nullopt;  // missing, unreadable or too large: there is none to show
    }
}

}  // namespace

// Writes to why on a mismatch alone, so on true it keeps whatever it held. The panel's description
// must be set, as it is dereferenced unchecked.
bool CanDrawFor(const epd_bridge::BridgePanel& panel, std::string* why) {
    const pic::Size size = pic::UprightSize(*panel.description);
    if (panel.width != size.width || panel.height != size.height) {
        *why = "the kit draws pictures of " + std::to_string(size.width) + " x " +
               std::to_string(size.height) + " pixels for panel " + panel.name + ", not " +
               std::to_string(panel.width) + " x " + std::to_string(panel.height);
        return false;
    }
    return true;
}

PanelPicture PictureOfUpload(const epd_bridge::BridgePanel& panel,
                             const std::vector<std::uint8_t>& bytes,
                             const PictureOptions& options) {
    const std::lock_guard<std::mutex> lock(picture_mutex);
    try {
        // Fitted to the box the panel makes once the picture is turned, then turned.
        pic::Size size = pic::UprightSize(*panel.description);
        // A quarter turn swaps the sides, so the box is swapped first: a panel of 100 x 200 turned
        // by 90 or 270 needs a picture of 200 x 100, which the turn makes 100 x 200. At 0 and 180
        // the box stays as it is.
        if (options.rotation % 180 != 0) {
            std::swap(size.width, size.height);
        }
        const pic::FittedPicture fitted =
            pic::DecodeFittedPicture(bytes, "the picture", options.fit, size);
        pic::QuantiseOptions quantise = options.quantise;
        // Red needs both the request and the panel. Without the panel's say, the picture could
        // hold an ink the panel lacks.
        quantise.allow_red = quantise.allow_red && panel.red;
        // Inks are chosen before the turn, which then moves finished pixels. The summary waits
        // until the picture exists, because it counts the turned inks.
        PanelPicture picture{pic::RotatePicture(pic::Quantise(fitted, quantise), options.rotation),
                             ""};
        picture.summary = std::to_string(fitted.source_width) + " x " +
                          std::to_string(fitted.source_height) +
                          (options.fit == pic::Fit::kFill ? " filling the panel" : " fitted") +
                          (options.rotation != 0 ? ", turned " + std::to_string(options.rotation)
                                                 : std::string()) +
                          "; " + InkCounts(picture.inks);
        return picture;
    } catch (const pic::Error& error) {
        throw RequestError(kUnprocessable, error.what());
    } catch (const std::bad_alloc&) {
        throw RequestError(kUnprocessable, "out of memory reading the picture");
    }
}

PanelPicture PictureOfText(const epd_bridge::BridgePanel& panel, const TextOptions& options) {
    const std::lock_guard<std::mutex> lock(picture_mutex);
    ShowRequest request;
    request.panel = panel.description;
    request.text = options.request;
    // The same guard as for an upload: red text on a panel without red is drawn as if red had not
    // been asked for. It must follow the copy of options.request, which would overwrite it.
    request.text->red = request.text->red && panel.red;
    request.rotation = options.rotation;
    try {
        const ShowContent content = LoadShowText(options.text, "the text", request);
        PanelPicture picture{
            pic::FromPlanes(*panel.description, *content.planes, pic::Layout::kFullScreen), ""};
        // "the text: 3 lines at 24 px; 120 black, ..." less the name.
        const std::string prefix = "the text: ";
        // rfind from position 0 can match at the very start only, so this asks whether the summary
        // begins with the prefix. A summary that doesn't is kept whole.
        picture.summary = content.summary.rfind(prefix, 0) == 0
                              ? content.summary.substr(prefix.size())
                              : content.summary;
        return picture;
    } catch (const ShowContentError& error) {
        throw RequestError(kUnprocessable, error.what());
    } catch (const pic::Error& error) {
        throw RequestError(kUnprocessable, error.what());
    }
}

PanelPicture PictureOfShown(const epd_bridge::BridgePanel& panel,
                            const std::vector<std::uint8_t>& png) {
    const std::lock_guard<std::mutex> lock(picture_mutex);
    try {
        const pic::RgbImage image = pic::DecodePng(png, "the picture shown before");
        // Checked before the fitting below, which would otherwise bring a picture of another size
        // to the panel's and hide the difference.
        if (image.width != panel.width || image.height != panel.height) {
            throw RequestError(kUnprocessable,
                               "the picture shown before is not of the panel's size");
        }
        // Exactly the panel's inks come back as they were: the threshold of the show programs.
        const pic::InkPicture inks = pic::Quantise(
            pic::FitToPanel(image, pic::UprightSize(*panel.description)), pic::QuantiseOptions{});
        // Drawing the inks back and comparing each colour proves that quantising changed nothing.
        // A single mid-grey pixel would have become some ink, come back as another colour, and the
        // picture is refused.
        if (pic::Render(inks, 1).rgb != image.rgb) {
            throw RequestError(kUnprocessable,
                               "the picture shown before is not in the panel's inks");
        }
        return PanelPicture{inks, "shown before; " + InkCounts(inks)};
    } catch (const pic::Error& error) {
        throw RequestError(kUnprocessable, error.what());
    }
}

std::vector<std::uint8_t> PicturePng(const PanelPicture& picture) {
    return pic::EncodePng(pic::Render(picture.inks, 1));
}

pic::PlanePair PlanesOf(const epd_bridge::BridgePanel& panel, const PanelPicture& picture) {
    return pic::ToPlanes(*panel.description, picture.inks, pic::Layout::kFullScreen);
}

// The static is filled at the first call, and the language makes other threads wait for it. Fonts
// installed later appear after a restart. The names are kept unescaped, as a form sends them back;
// ParseTextOptions escapes the chosen one.
const std::vector<std::string>& FontFamilies() {
    static const std::vector<std::string> families = [] {
        std::vector<std::string> names;
        // A set-up of its own, freed once listed: fontconfig's default one would live until
        // the end, and be left to the system then.
        FcConfig* config = FcInitLoadConfigAndFonts();
        // An empty pattern matches every font, and the object set limits what is reported of each
        // to its family. Any of these calls may give null, hence the checks before the listing and
        // before each release.
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* fonts = config != nullptr && pattern != nullptr && objects != nullptr
                               ? FcFontList(config, pattern, objects)
                               : nullptr;
        for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            // A font may name its family in several languages: the first is the one it uses.
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
                // The string belongs to the font set, so it is copied before the set is destroyed
                // below.
                const std::string name(reinterpret_cast<const char*>(family));
                if (FontconfigName(name)) {
                    names.push_back(name);
                }
            }
        }
        if (fonts != nullptr) {
            FcFontSetDestroy(fonts);
        }
        if (objects != nullptr) {
            FcObjectSetDestroy(objects);
        }
        if (pattern != nullptr) {
            FcPatternDestroy(pattern);
        }
        if (config != nullptr) {
            FcConfigDestroy(config);
        }
        // unique drops neighbouring repeats only, so the sort must come first. A family with
        // regular and bold files is listed once for each until then.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        return names;
    }();
    return families;
}

std::optional<std::string> StatusFolder::Status() const {
    const auto bytes = ReadBounded(dir_ + "/" + epd_watch::kStatusFileName, kMaxStatusBytes);
    // An empty file counts as no status.
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

std::optional<std::vector<std::uint8_t>> StatusFolder::Shown() const {
    return ReadBounded(dir_ + "/" + epd_watch::kShownFileName, kMaxShownBytes);
}

std::vector<StatusFolder::HistoryEntry> StatusFolder::History() const {
    std::vector<HistoryEntry> entries;
    const std::string folder = dir_ + "/" + epd_watch::kHistoryFolderName;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return entries;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::optional<std::string> id = HistoryId(entry->d_name);
        struct stat info {};
        // The name is tested first, which drops "." and ".." without a stat. Symbolic links are
        // not followed, so a link is not a regular file here and stays out of the list.
        if (id && fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            entries.push_back(HistoryEntry{*id, static_cast<std::int64_t>(info.st_mtime)});
        }
    }
    closedir(dir);
    // readdir gives no useful order. Ids are compared as text, largest first, so newest first
    // holds as long as the names sort by time. Sorting before the cut below makes it drop the
    // smallest ids.
    std::sort(entries.begin(), entries.end(),
              [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; });
    if (entries.size() > kMaxHistory) {
        entries.resize(kMaxHistory);
    }
    return entries;
}

// Lists the folder anew, so an id beyond the first kMaxHistory is not found. A file removed
// between the listing and the reading gives nothing.
std::optional<std::vector<std::uint8_t>> StatusFolder::HistoryPicture(const std::string& id) const {
    for (const HistoryEntry& entry : History()) {
        if (entry.id == id) {
            return ReadBounded(dir_ + "/" + epd_watch::kHistoryFolderName + "/" + entry.id + ".png",
                               kMaxShownBytes);
        }
    }
    return std::nullopt;
}

std::string StatusFolder::Events(std::size_t max_bytes) const {
    const int fd = open((dir_ + "/" + epd_watch::kEventsFileName).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // Of 5000 bytes with max_bytes 2000, reading starts at 3000. The size is taken once, so
        // lines added meanwhile don't make the answer longer.
        const std::size_t from = size > max_bytes ? size - max_bytes : 0;
        text.resize(size - from);
        const ssize_t n = pread(fd, text.data(), text.size(), static_cast<off_t>(from));
        // A short read leaves fewer bytes than were asked for and a failed one gives -1. Without
        // this, the rest would be zero bytes in the text.
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        if (from > 0) {
            // Starting past the beginning probably lands inside a line, so everything up to the
            // first newline goes. A tail with no newline at all is dropped whole.
            const std::size_t line = text.find('\n');
            text.erase(0, line == std::string::npos ? text.size() : line + 1);
        }
    }
    close(fd);
    return text;
}

}  // namespace epd_web
