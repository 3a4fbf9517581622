// Fuzzer for the panel model: any sequence of reset edges, bytes and waits must keep every
// RAM and picture access inside the panel, as the sanitizers check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "panel.h"

namespace {

class Ignore : public epdsim::PanelListener {
  public:
    void OnViolation(uint64_t, const char*, const std::string&) override {}
    void OnRefresh(uint64_t, const epdsim::Picture&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Ignore listener;
    epdsim::PanelModel::Timing timing;
    timing.refresh_ns = 5'000'000;
    epdsim::PanelModel panel(listener, timing);
    uint64_t t = 0;
    std::string note;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t op = data[i], value = data[i + 1];
        switch (op & 0x03) {
            case 0:
                panel.Byte(value, false, t, &note);
                break;
            case 1:
                panel.Byte(value, true, t, &note);
                break;
            case 2:
                panel.SetResetLine(value & 1, t);
                break;
            default:
                t += uint64_t{value} * 100'000;
                break;
        }
        t += 1000;
        panel.Busy(t);
    }
    panel.EndOfRun(t);
    return 0;
}
