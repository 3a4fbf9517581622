// Fuzzer for the panel model: for every panel of the table, any sequence of reset edges, bytes
// and waits must keep every RAM, glass and picture access inside the panel, as the sanitizers
// check.
#include <cstddef>
#include <cstdint>
#include <string>

#include "panel.h"

namespace {

class Ignore : public epdsim::PanelListener {
  public:
    void OnViolation(uint64_t, const char*, const std::string&) override {}
    void OnRefresh(uint64_t, epd::RefreshMode, const epdsim::Picture&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the panel, the rest drives it.
    const epd::PanelList panels = epd::Panels();
    const epd::Panel& model = *panels.entries[data[0] % panels.count];
    Ignore listener;
    epdsim::PanelModel::Timing timing = epdsim::PanelModel::Timing::For(model, 5);
    timing.fast_ns = timing.partial_ns = 2'000'000;
    epdsim::PanelModel panel(listener, model, timing);
    uint64_t t = 0;
    std::string note;
    for (size_t i = 1; i + 1 < size; i += 2) {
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
    // What the next run would start from, on the same panel.
    epdsim::PanelModel next(listener, model, timing, panel.Memory(t));
    next.EndOfRun(t);
    return 0;
}
