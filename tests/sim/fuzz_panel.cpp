// Fuzzer for the panel model: any sequence of reset edges, bytes and waits must keep every
// RAM access inside the 200 x 200 RAMs and every picture inside the panel.
#include <cstddef>
#include <cstdint>
#include <string>

#include "panel.h"

namespace {

class Ignore : public epdsim::PanelListener {
  public:
    void OnViolation(uint64_t, const char*, const std::string&) override {}
    void OnRefresh(uint64_t, const epdsim::Picture& picture) override {
        // Touch every pixel so that a broken picture shows up under the sanitizers.
        for (const auto& row : picture) {
            for (epdsim::Pixel pixel : row) {
                sum += static_cast<unsigned>(pixel);
            }
        }
    }
    unsigned sum = 0;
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
                panel.Byte(value, false, t, note);
                break;
            case 1:
                panel.Byte(value, true, t, note);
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
    const epdsim::PanelView view = panel.View(t);
    return view.bw_ram[0] == 0x5A && listener.sum == 1 ? 0 : 0;
}
