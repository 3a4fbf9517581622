// Loading what a show request names (a PNG, plane files, a text, or white), or what a program
// holds in memory, and turning it into the panel's planes.
#include "show_request.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "input_file.h"
#include "picture_rotate.h"
#include "show.h"

namespace {

namespace pic = epd_picture;

constexpr char kStandardInput[] = "-";

// A fitted picture quantised as the request says, and what it was, for the summary.
pic::InkPicture QuantiseFitted(const pic::FittedPicture& fitted, const std::string& name,
                               const ShowRequest& request, std::string* what) {
    const pic::Box& box = fitted.box;
    *what = name + ": " + std::to_string(fitted.source_width) + " x " +
            std::to_string(fitted.source_height) + " fitted to " + std::to_string(box.width) +
            " x " + std::to_string(box.height) + " at (" + std::to_string(box.x) + ", " +
            std::to_string(box.y) + ")";
    return pic::Quantise(fitted, request.quantise);
}

// A text laid out upright as the request says, and what it became, for the summary.
pic::InkPicture TextInks(std::string_view text, const std::string& name, const ShowRequest& request,
                         std::string* what) {
    const DrawnText drawn = DrawText(text, request.text.value_or(TextRequest{}), name);
    *what = name + ": " + drawn.summary;
    return drawn.inks;
}

// The planes that the request's files hold, and their names, for the summary.
pic::InkPicture PlaneFileInks(const ShowRequest& request, const pic::InputRules& inputs,
                              std::string* what) {
    pic::PlanePair planes;
    planes.bw = pic::ReadPlaneFile(*request.bw_file, inputs).front().plane;
    planes.red.fill(0xFF);  // no red
    *what = *request.bw_file;
    if (request.red_file) {
        const std::vector<pic::NamedPlane> arrays = pic::ReadPlaneFile(*request.red_file, inputs);
        planes.red = arrays.size() >= 2 ? arrays[1].plane : arrays.front().plane;
        *what += " and " + *request.red_file;
    }
    return pic::FromPlanes(planes, request.layout);
}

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

}  // namespace

std::string SourceName(const ShowRequest& request) {
    if (request.png) {
        return *request.png;
    }
    if (request.bw_file) {
        return *request.bw_file;
    }
    if (request.text) {
        return request.text->file == kStandardInput ? "standard input" : request.text->file;
    }
    return "white";
}

std::vector<std::string> FollowedFiles(const ShowRequest& request) {
    std::vector<std::string> files;
    for (const std::optional<std::string>& file :
         {request.png, request.bw_file, request.red_file,
          request.text ? std::optional<std::string>(request.text->file) : std::nullopt}) {
        if (file && (files.empty() || files.front() != *file)) {
            files.push_back(*file);
        }
    }
    return files;
}

namespace {

// What upright(&what) gives, the picture upright with a few words on what it is, turned as
// the request says and laid out as the panel's planes, with the summary line; a failure on
// the way as a ShowContentError that names the input.
template <typename Upright>
ShowContent Show(const ShowRequest& request, const std::string& name, const Upright& upright) {
    ShowContent content;
    try {
        pic::InkPicture inks = upright(&content.summary);
        if (request.rotation != 0) {
            content.summary += ", turned " + std::to_string(request.rotation);
            inks = pic::RotatePicture(inks, request.rotation);
        }
        content.planes = pic::ToPlanes(inks, pic::Layout::kFullScreen);
        content.summary += "; " + InkCounts(inks);
    } catch (const ShowContentError&) {
        throw;
    } catch (const pic::ReadingStopped&) {
        throw;  // for the caller that asked for it
    } catch (const pic::Error& error) {
        throw ShowContentError(kExitPicture, error.what());
    } catch (const std::bad_alloc&) {
        throw ShowContentError(kExitPicture, "out of memory reading what to show");
    } catch (const std::exception& error) {
        // A failure the library does not word itself, such as a folder given as the file.
        throw ShowContentError(kExitPicture, "cannot read " + name + " (" + error.what() + ")");
    }
    return content;
}

}  // namespace

ShowContent LoadShowContent(const ShowRequest& request, const pic::InputRules& inputs) {
    if (request.white) {
        ShowContent content;
        content.summary = "white";
        return content;
    }
    const std::string name = SourceName(request);
    return Show(request, name, [&](std::string* what) {
        if (request.png) {
            return QuantiseFitted(pic::ReadFittedPng(*request.png, inputs), name, request, what);
        }
        if (request.text) {
            // Read as any input of the kit is: where the rules take them, a pipe or a device as
            // a stream, to a bound.
            const std::string& file = request.text->file;
            const std::vector<std::uint8_t> bytes =
                pic::ReadFile(file == kStandardInput ? "/dev/stdin" : file, kMaxTextBytes, inputs);
            if (bytes.empty()) {
                throw pic::Error(pic::EmptyInputMessage(name));
            }
            return TextInks(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name,
                request, what);
        }
        return PlaneFileInks(request, inputs, what);
    });
}

ShowContent LoadShowPixels(const pic::PixelRows& pixels, const std::string& name,
                           const ShowRequest& request) {
    return Show(request, name, [&](std::string* what) {
        return QuantiseFitted(pic::FitPixelRows(pixels), name, request, what);
    });
}

ShowContent LoadShowPlanes(const pic::PlanePair& planes, const std::string& name,
                           const ShowRequest& request) {
    return Show(request, name, [&](std::string* what) {
        *what = name;
        return pic::FromPlanes(planes, request.layout);
    });
}

ShowContent LoadShowText(std::string_view text, const std::string& name,
                         const ShowRequest& request) {
    return Show(request, name,
                [&](std::string* what) { return TextInks(text, name, request, what); });
}
