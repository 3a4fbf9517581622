// A failure of the kit as the extension modules hand it to Python: the show programs' exit
// status and line for the user, with what the board library and the driver wrote, raised as
// the exception of epdkit._errors that the status names.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace epdkit_python {

class Failure : public std::runtime_error {
  public:
    // kind: a finer name for the failure than its status gives ("font"), or empty.
    Failure(int status, const std::string& message, std::string output = {}, std::string kind = {})
        : std::runtime_error(message),
          status_(status),
          output_(std::move(output)),
          kind_(std::move(kind)) {}
    int status() const { return status_; }
    const std::string& output() const { return output_; }
    const std::string& kind() const { return kind_; }

  private:
    int status_;
    std::string output_;
    std::string kind_;
};

// Text of the kit's (a message, a summary, a library's lines) as a str: UTF-8, with a byte
// that is not, such as one of a file's name, kept as Python keeps such bytes of names.
inline pybind11::str Decoded(const std::string& text) {
    PyObject* decoded =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (decoded == nullptr) {
        throw pybind11::error_already_set();
    }
    return pybind11::reinterpret_steal<pybind11::str>(decoded);
}

// Raises every Failure that leaves the module as the exception epdkit._errors.from_status makes
// of it. Call once, from the module's initialisation.
inline void TranslateFailures() {
    pybind11::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown) {
                std::rethrow_exception(thrown);
            }
        } catch (const Failure& failure) {
            const pybind11::object error =
                pybind11::module_::import("epdkit._errors")
                    .attr("from_status")(failure.status(), Decoded(failure.what()),
                                         Decoded(failure.output()), failure.kind());
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        }
    });
}

}  // namespace epdkit_python
