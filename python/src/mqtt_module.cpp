// epdkit._mqtt: planes sent to panels over MQTT (epdkit.publish), through the kit's MQTT client
// (bridge/mqtt_client.h) as epdkit-publish sends them: the panel's own picture, retained, and
// a bounded wait for the panels' state. Private: the package's module checks and words the
// arguments.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "epd_picture.h"
#include "mqtt_client.h"
#include "watch.h"
#include "watch_publish.h"

namespace py = pybind11;
namespace pic = epd_picture;

namespace {

// Copies Python bytes into a plane sized for the panel. The length must match exactly; otherwise
// Python gets a ValueError that names the plane by `which`. Publish calls this before it sends
// anything, so a plane of the wrong size reaches no panel.
pic::Plane PlaneOf(const py::bytes& bytes, const char* which, const epd::Panel& panel) {
    const std::string text = bytes;
    pic::Plane plane(panel);
    if (text.size() != plane.size()) {
        throw py::value_error(std::string("the ") + which + " plane has " +
                              std::to_string(text.size()) + " bytes, not " +
                              std::to_string(plane.size()));
    }
    // The size check above keeps this copy within the plane.
    std::copy(text.begin(), text.end(), plane.begin());
    return plane;
}

// (digest, the panels that did not say they show it within the wait).
std::tuple<std::string, std::vector<std::string>> Publish(
    const py::bytes& bw, const py::bytes& red, const std::vector<std::string>& panel_ids,
    const std::string& host, int port, const std::string& prefix,
    const std::optional<std::string>& username, const std::optional<std::string>& password_file,
    bool tls, const std::optional<std::string>& cafile, const std::optional<std::string>& capath,
    const std::optional<std::string>& cert, const std::optional<std::string>& key, int keepalive,
    double wait, const std::string& panel_name) {
    const epd::Panel* panel = epd::FindPanel(panel_name);
    if (panel == nullptr) {
        throw py::value_error("no panel is named " + panel_name);
    }
    // Braces evaluate left to right, so if both planes have a wrong size, the black/white one is
    // reported.
    pic::PlanePair planes{PlaneOf(bw, "black/white", *panel), PlaneOf(red, "red", *panel)};
    epd_bridge::MqttSettings settings;
    settings.host = host;
    settings.port = port;
    settings.prefix = prefix;
    settings.username = username;
    settings.password_file = password_file;
    settings.cafile = cafile;
    settings.capath = capath;
    settings.certfile = cert;
    settings.keyfile = key;
    // A CA file, a CA path or a certificate turns TLS on by itself: tls false with a cafile given
    // still yields true. A key alone does not.
    settings.tls = tls || cafile || capath || cert;
    settings.keepalive_s = keepalive;
    // Taken from the planes, not the PNG; the same value goes to PublishPicture and, as text, back
    // to the caller.
    const uint64_t digest = epd_watch::PlaneDigest(planes);
    const std::vector<std::uint8_t> png = epd_watch::PanelPng(*panel, planes);
    std::vector<std::string> missing;
    {
        // Other Python threads can run during the wait, so nothing in this block may touch a
        // Python object. The lock is taken again when the block ends, also by an exception, before
        // pybind11 builds the Python error.
        py::gil_scoped_release released;
        missing = epd_bridge::PublishPicture(settings, panel_ids, png, digest, wait, nullptr);
    }
    return {epd_watch::DigestText(digest), missing};
}

}  // namespace

PYBIND11_MODULE(_mqtt, module) {
    module.doc() = "Planes sent to panels over MQTT.";
    // With no base given, the Python class derives from Exception.
    py::register_exception<epd_bridge::MqttError>(module, "MqttError");
    module.def("panel_id_problem",
               [](const std::string& id) { return epd_bridge::PanelIdProblem(id); });
    module.def("prefix_problem",
               [](const std::string& prefix) { return epd_bridge::PrefixProblem(prefix); });
    // Names are matched to Publish's parameters by position, so both lists must keep one order.
    // None has a default: Python passes None for an absent optional.
    module.def("publish", &Publish, py::arg("bw"), py::arg("red"), py::arg("panel_ids"),
               py::arg("host"), py::arg("port"), py::arg("prefix"), py::arg("username"),
               py::arg("password_file"), py::arg("tls"), py::arg("cafile"), py::arg("capath"),
               py::arg("cert"), py::arg("key"), py::arg("keepalive"), py::arg("wait"),
               py::arg("panel"));
}
