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

// A fitted picture quantised as the request says (without red on a panel that has none), and
// what it was, for the summary.
pic::InkPicture QuantiseFitted(const pic::FittedPicture& fitted, const std::string& name,
                               const ShowRequest& request, std::string* what) {
    const pic::Box& box = fitted.box;
    *what = name + ": " + std::to_string(fitted.source_width) + " x " +
            std::to_string(fitted.source_height) + " fitted to " + std::to_string(box.width) +
            " x " + std::to_string(box.height) + " at (" + std::to_string(box.x) + ", " +
            std::to_string(box.y) + ")";
    pic::QuantiseOptions options = request.quantise;
    options.allow_red = options.allow_red && request.panel->red;
    return pic::Quantise(fitted, options);
}

// A text laid out upright in a picture of `size` as the request says, and what it became, for
// the summary.
pic::InkPicture TextInks(std::string_view text, const std::string& name, const ShowRequest& request,
                         pic::Size size, std::string* what) {
    const DrawnText drawn = DrawText(text, request.text.value_or(TextRequest{}), name, size);
    *what = name + ": " + drawn.summary;
    return drawn.inks;
}

// The planes that the request's files hold, and their names, for the summary.
pic::InkPicture PlaneFileInks(const ShowRequest& request, const pic::InputRules& inputs,
                              std::string* what) {
    const epd::Panel& panel = *request.panel;
    pic::PlanePair planes = pic::BlankPlanes(panel);
    planes.bw = pic::ReadPlaneFile(*request.bw_file, panel, inputs).front().plane;
    *what = *request.bw_file;
    if (request.red_file) {
        const std::vector<pic::NamedPlane> arrays =
            pic::ReadPlaneFile(*request.red_file, panel, inputs);
        planes.red = arrays.size() >= 2 ? arrays[1].plane : arrays.front().plane;
        *what += " and " + *request.red_file;
    }
    return pic::FromPlanes(panel, planes, request.layout);
}

// How many pixels of each ink, for the summary; red only where the panel has it.
std::string InkCounts(const pic::InkPicture& inks, const epd::Panel& panel) {
    int black = 0;
    int red = 0;
    for (const pic::Ink ink : inks.pixels) {
        black += ink == pic::Ink::kBlack ? 1 : 0;
        red += ink == pic::Ink::kRed ? 1 : 0;
    }
    const auto white = static_cast<long>(inks.pixels.size()) - black - red;
    return std::to_string(black) + " black, " + (panel.red ? std::to_string(red) + " red, " : "") +
           std::to_string(white) + " white pixels";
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

// What upright(size, &what) gives, the picture upright in `size` (the panel as it hangs) with
// a few words on what it is, without red where the panel has none, turned as the request says
// and laid out as the panel's planes, with the summary line; a failure on the way as a
// ShowContentError that names the input.
template <typename Upright>
ShowContent Show(const ShowRequest& request, const std::string& name, const Upright& upright) {
    const epd::Panel& panel = *request.panel;
    const pic::Size hangs = pic::TurnedFrom(pic::UprightSize(panel), request.rotation);
    ShowContent content;
    try {
        pic::InkPicture inks = upright(hangs, &content.summary);
        if (inks.size() != hangs) {
            throw pic::Error(name + " is " + std::to_string(inks.width) + " x " +
                             std::to_string(inks.height) + " pixels: turned by " +
                             std::to_string(request.rotation) + ", it does not fit the " +
                             std::string(panel.name) + " panel");
        }
        if (!panel.red) {
            pic::ReplaceRed(inks, request.quantise.red_as);
        }
        if (request.rotation != 0) {
            content.summary += ", turned " + std::to_string(request.rotation);
            inks = pic::RotatePicture(inks, request.rotation);
        }
        content.planes = pic::ToPlanes(panel, inks, pic::Layout::kFullScreen);
        content.summary += "; " + InkCounts(inks, panel);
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
    return Show(request, name, [&](pic::Size size, std::string* what) {
        if (request.png) {
            return QuantiseFitted(pic::ReadFittedPicture(*request.png, request.fit, size, inputs),
                                  name, request, what);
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
                request, size, what);
        }
        return PlaneFileInks(request, inputs, what);
    });
}

ShowContent LoadShowPixels(const pic::PixelRows& pixels, const std::string& name,
                           const ShowRequest& request) {
    return Show(request, name, [&](pic::Size size, std::string* what) {
        return QuantiseFitted(pic::FitPixelRows(pixels, size), name, request, what);
    });
}

ShowContent LoadShowPng(const std::vector<std::uint8_t>& png, const std::string& name,
                        const ShowRequest& request) {
    return Show(request, name, [&](pic::Size size, std::string* what) {
        return QuantiseFitted(pic::DecodeFittedPng(png, name, size), name, request, what);
    });
}

ShowContent LoadShowPlanes(const pic::PlanePair& planes, const std::string& name,
                           const ShowRequest& request) {
    return Show(request, name, [&](pic::Size, std::string* what) {
        *what = name;
        return pic::FromPlanes(*request.panel, planes, request.layout);
    });
}

ShowContent LoadShowText(std::string_view text, const std::string& name,
                         const ShowRequest& request) {
    return Show(request, name, [&](pic::Size size, std::string* what) {
        return TextInks(text, name, request, size, what);
    });
}

ShowContent LoadShowInks(const pic::InkPicture& inks, const std::string& name,
                         const ShowRequest& request) {
    return Show(request, name, [&](pic::Size, std::string* what) {
        *what = name;
        return inks;
    });
}
