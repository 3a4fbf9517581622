// The GPIO chip layouts of the boards and kernels the kit meets: which /dev/gpiochipN exist,
// their labels and line counts, and which one is the header's.
#include <fstream>
#include <string>

#include "sim.h"

namespace epdsim {
namespace {

constexpr char kPi5Header[] = "pinctrl-rp1";
constexpr uint32_t kRp1Lines = 54;

GpioChip Chip(int number, const char* label, uint32_t lines, bool header = false) {
    return GpioChip{number, "gpiochip" + std::to_string(number), label, lines, header};
}

// The Pi 5's own (BCM2712) GPIO chips, numbered from `first`.
void AddBrcmstbChips(GpioChips& chips, int first) {
    chips.push_back(Chip(first, "gpio-brcmstb@107d508500", 32));
    chips.push_back(Chip(first + 1, "gpio-brcmstb@107d508520", 4));
    chips.push_back(Chip(first + 2, "gpio-brcmstb@107d517c00", 17));
    chips.push_back(Chip(first + 3, "gpio-brcmstb@107d517c20", 6));
}

// /dev/gpiochip<number> as a link that the OS adds to the chip named `target`.
GpioChip Link(int number, const GpioChip& target) {
    GpioChip link = target;
    link.number = number;
    return link;
}

// Whether the processor information names a Raspberry Pi 5, as the kit's own test does.
bool ThisMachineIsAPi5() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.find("Pi 5") != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

const char kGpioChipLayouts[] = "auto, pi3, pi4, pi5-chip4, pi5-chip0, pi5-chip0-link or pi5-moved";

GpioChips NamedGpioChips(const std::string& layout) {
    GpioChips chips;
    if (layout == "auto") {
        return NamedGpioChips(ThisMachineIsAPi5() ? "pi5-chip0-link" : "pi4");
    }
    if (layout == "pi3" || layout == "pi4") {
        // Pi 4 and earlier, any kernel: the header is gpiochip0, the firmware's expander next.
        chips.push_back(layout == "pi4" ? Chip(0, "pinctrl-bcm2711", 58, true)
                                        : Chip(0, "pinctrl-bcm2835", 54, true));
        chips.push_back(Chip(1, "raspberrypi-exp-gpio", 8));
    } else if (layout == "pi5-chip4") {
        // Pi 5, kernels before 6.6.45: the RP1's chip after the four of the BCM2712.
        AddBrcmstbChips(chips, 0);
        chips.push_back(Chip(4, kPi5Header, kRp1Lines, true));
    } else if (layout == "pi5-chip0" || layout == "pi5-chip0-link") {
        // Pi 5, 6.6.45 and later: the RP1's chip first, and no gpiochip4 unless the OS links it.
        chips.push_back(Chip(0, kPi5Header, kRp1Lines, true));
        AddBrcmstbChips(chips, 10);
        if (layout == "pi5-chip0-link") {
            chips.push_back(Link(4, chips.front()));
        }
    } else if (layout == "pi5-moved") {
        // Pi 5 on a kernel that numbers the header chip elsewhere, while the OS's link
        // /dev/gpiochip4 still points at gpiochip0, now a BCM2712 chip.
        AddBrcmstbChips(chips, 0);
        chips.push_back(Link(4, chips.front()));
        chips.push_back(Chip(10, kPi5Header, kRp1Lines, true));
    }
    return chips;
}

}  // namespace epdsim
