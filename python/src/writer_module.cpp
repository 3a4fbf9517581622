// epdkit._writer: a watcher's schedule written from Python (epdkit.Schedule) by the same
// code as the web page and epdkit-schedule write it: the playlist's pictures put in the
// folder, the schedule checked whole as the watcher reads it and put in place whole. Private:
// the package's module checks and words the arguments.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "failure.h"
#include "schedule.h"
#include "schedule_folder.h"
#include "show.h"
#include "watch.h"

namespace py = pybind11;

namespace {

using epdkit_python::Failure;

epd_picture::Plane PlaneOf(const py::bytes& bytes, const epd::Panel& panel) {
    const std::string data = bytes;
    epd_picture::Plane plane(panel);
    if (data.size() != plane.size()) {
        throw py::value_error("a plane of " + std::to_string(data.size()) + " bytes, not " +
                              std::to_string(plane.size()));
    }
    std::memcpy(plane.data(), data.data(), plane.size());
    return plane;
}

// Writes the schedule, its pictures (black/white plane, red plane, label) in its order, into
// the folder. Refused as the watcher would refuse it: status 2; a folder
// that cannot be written: status 10.
void Write(const std::string& folder, const std::string& panel_name, bool quiet_on,
           const std::vector<std::string>& spans, bool playlist_on, int64_t every_s,
           const std::vector<std::tuple<py::bytes, py::bytes, std::string>>& items) {
    const epd::Panel* panel = epd::FindPanel(panel_name);
    if (panel == nullptr) {
        throw py::value_error("no panel is named " + panel_name);
    }
    epd_watch::Schedule schedule;
    schedule.quiet_on = quiet_on;
    for (const std::string& text : spans) {
        std::string why;
        const std::optional<epd_watch::QuietSpan> span = epd_watch::ParseQuietSpan(text, &why);
        if (!span) {
            throw Failure(kExitUsage, "quiet_hours: " + why + ", not '" + text + "'");
        }
        schedule.quiet.push_back(*span);
    }
    schedule.playlist_on = playlist_on;
    schedule.every_ns = every_s * epd_watch::kNsPerSecond;
    const epd_watch::ScheduleFolder writer(folder, *panel);
    const epd_watch::PlaylistMinimum minimum = epd_watch::PlaylistMinimumOf(*panel, std::nullopt);
    std::string why;
    // What can be refused before a picture is written, is.
    if (items.size() > epd_watch::kMaxPlaylistItems) {
        throw Failure(kExitUsage, "a playlist of " + std::to_string(items.size()) +
                                      " pictures: up to " +
                                      std::to_string(epd_watch::kMaxPlaylistItems));
    }
    if (!writer.Check(schedule, minimum, &why)) {
        throw Failure(kExitUsage, why);
    }
    for (const auto& [bw, red, label] : items) {
        const std::optional<std::string> name = writer.PutPicture(
            epd_picture::PlanePair{PlaneOf(bw, *panel), PlaneOf(red, *panel)}, &why);
        if (!name) {
            throw Failure(kExitWatch,
                          "cannot put a picture of the playlist in " + folder + ": " + why);
        }
        schedule.items.push_back({*name, epd_watch::ItemLabelOf(label)});
    }
    if (!writer.Write(schedule, minimum, &why)) {
        throw Failure(kExitWatch, "cannot write the schedule: " + why);
    }
}

}  // namespace

PYBIND11_MODULE(_writer, module) {
    epdkit_python::TranslateFailures();
    module.doc() = "A watcher's schedule, written as the web page writes it.";
    module.attr("FILE_NAME") = epd_watch::kScheduleFileName;
    module.attr("MAX_PICTURES") = epd_watch::kMaxPlaylistItems;
    module.def("write", &Write, py::arg("folder"), py::arg("panel"), py::arg("quiet_on"),
               py::arg("spans"), py::arg("playlist_on"), py::arg("every_s"), py::arg("items"),
               "Writes the schedule and its pictures into the folder.");
}
