// The simulated wiringPi library: the calls the kit makes, in wiringPi's pin numbering and
// with its failure rule, acting on the virtual board.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board.h"
#include "cost_model.h"
#include "wiringPi.h"
#include "wiringPiSPI.h"

using epdsim::detail::BeginCall;
using epdsim::detail::EndCall;
using epdsim::detail::EndVoidCall;
using epdsim::detail::kWiringPiCosts;
using epdsim::detail::LineMode;
using epdsim::detail::Pull;

namespace {

// wiringPi pin number -> BCM line on the 40-pin header.
constexpr int kBcmOfPin[] = {17, 18, 27, 22, 23, 24, 25, 4,  2,  3,  8,  7,  10, 9,  11, 14,
                             15, -1, -1, -1, -1, 5,  6,  13, 19, 26, 12, 16, 20, 21, 0,  1};
constexpr int kPinCount = static_cast<int>(sizeof kBcmOfPin / sizeof kBcmOfPin[0]);
constexpr int kSpiFd = 3;  // what the set-up returns: a file descriptor

int BcmOf(int pin) {
    return pin >= 0 && pin < kPinCount ? kBcmOfPin[pin] : -1;
}

// What the library has set up, on the board now running.
struct WiringPiState {
    bool setup_called = false;  // any wiringPiSetup, failed or not
    bool spi_setup_called = false;
    bool set_up = false;
    uint64_t setup_ns = 0;
    bool spi_set_up = false;
    uint32_t spi_speed = 0;
};

WiringPiState& State() {
    static WiringPiState state;
    static uint64_t run = 0;
    if (run != epdsim::detail::BoardRun()) {  // a new board: the library starts afresh
        run = epdsim::detail::BoardRun();
        state = WiringPiState{};
    }
    return state;
}

// wiringPi ends the program on a set-up failure unless WIRINGPI_CODES is set; then the
// call returns -1 and leaves the decision to the caller.
int SetupFailure(const char* what) {
    if (std::getenv("WIRINGPI_CODES")) {
        return -1;
    }
    std::fprintf(stderr, "%s: cannot reach the hardware (simulated failure); ending the program\n",
                 what);
    std::exit(EXIT_FAILURE);
}

// A call on the lines or SPI before the program set that part of the library up: nothing it
// does reaches the board, and the simulated board says so once.
void BeforeSetUp(bool called, const char* call, const char* setup) {
    if (!called) {
        epdsim::detail::BusViolation("before-set-up", std::string(call) + " before " + setup +
                                                          ": the board was never set up");
    }
}

}  // namespace

extern "C" {

int wiringPiSetup(void) {
    BeginCall(kWiringPiCosts.other_ns);
    State().setup_called = true;
    int result = 0;
    if (epdsim::CurrentSettings().board_unknown) {
        // As the library does on a board it cannot identify, whatever WIRINGPI_CODES says.
        EndVoidCall("wiringPiSetup()");
        std::fprintf(stderr,
                     "Oops: Unable to determine Raspberry Pi board revision (simulated: "
                     "EPD_SIM_FAIL=wiringpi-board)\n");
        std::exit(EXIT_FAILURE);
    }
    if (epdsim::CurrentSettings().setup_fails) {
        EndCall(-1, "wiringPiSetup()");
        result = SetupFailure("wiringPiSetup");
    } else {
        State().set_up = true;
        State().setup_ns = epdsim::NowNs();
    }
    return result < 0 ? result : EndCall(result, "wiringPiSetup()");
}

void pinMode(int pin, int mode) {
    BeginCall(kWiringPiCosts.other_ns);
    BeforeSetUp(State().setup_called, "pinMode", "wiringPiSetup");
    const int bcm = BcmOf(pin);
    if (State().set_up && bcm >= 0 && (mode == INPUT || mode == OUTPUT)) {
        const int level = epdsim::LineLevel(bcm);
        epdsim::detail::ConfigureLine(bcm, mode == OUTPUT ? LineMode::Output : LineMode::Input,
                                      Pull::Default, mode == OUTPUT ? 0 : level);
    }
    EndVoidCall("pinMode(%d, %d)", pin, mode);
}

void pullUpDnControl(int pin, int pud) {
    BeginCall(kWiringPiCosts.other_ns);
    BeforeSetUp(State().setup_called, "pullUpDnControl", "wiringPiSetup");
    const int bcm = BcmOf(pin);
    if (State().set_up && bcm >= 0) {
        const Pull pull = pud == PUD_UP ? Pull::Up : pud == PUD_DOWN ? Pull::Down : Pull::None;
        if (pud == PUD_UP || pud == PUD_DOWN || pud == PUD_OFF) {
            const LineMode mode = epdsim::detail::ModeOf(bcm);
            epdsim::detail::ConfigureLine(bcm, mode, pull, epdsim::LineLevel(bcm));
        }
    }
    EndVoidCall("pullUpDnControl(%d, %d)", pin, pud);
}

void digitalWrite(int pin, int value) {
    BeginCall(kWiringPiCosts.line_ns);
    BeforeSetUp(State().setup_called, "digitalWrite", "wiringPiSetup");
    const int bcm = BcmOf(pin);
    if (State().set_up && bcm >= 0 && epdsim::detail::ModeOf(bcm) == LineMode::Output) {
        epdsim::detail::WriteLine(bcm, value != LOW);
    }
    EndVoidCall("digitalWrite(%d, %d)", pin, value);
}

int digitalRead(int pin) {
    BeginCall(kWiringPiCosts.line_ns);
    BeforeSetUp(State().setup_called, "digitalRead", "wiringPiSetup");
    const int bcm = BcmOf(pin);
    const int level = State().set_up && bcm >= 0 ? epdsim::detail::ReadLine(bcm) : LOW;
    return EndCall(level, "digitalRead(%d)", pin);
}

// Clock reads are not listed in the recording; see lguTimestamp.
unsigned int millis(void) {
    return static_cast<unsigned int>((epdsim::NowNs() - State().setup_ns) / 1'000'000);
}

void delay(unsigned int howLong) {
    BeginCall(kWiringPiCosts.other_ns);
    epdsim::detail::Sleep(uint64_t{howLong} * 1'000'000);
    EndVoidCall("delay(%u)", howLong);
}

int wiringPiSPISetup(int channel, int speed) {
    BeginCall(kWiringPiCosts.other_ns);
    State().spi_setup_called = true;
    if (epdsim::CurrentSettings().spi_fails || (channel != 0 && channel != 1) || speed <= 0) {
        EndCall(-1, "wiringPiSPISetup(%d, %d)", channel, speed);
        return SetupFailure("wiringPiSPISetup");
    }
    State().spi_set_up = true;
    State().spi_speed = static_cast<uint32_t>(speed);
    return EndCall(kSpiFd, "wiringPiSPISetup(%d, %d)", channel, speed);
}

// Full duplex: each byte of the buffer goes out and is replaced by the byte clocked in.
int wiringPiSPIDataRW(int channel, unsigned char* data, int len) {
    BeginCall(kWiringPiCosts.transfer_ns);
    BeforeSetUp(State().spi_setup_called, "wiringPiSPIDataRW", "wiringPiSPISetup");
    const std::string shown = epdsim::detail::TraceBytes(data, len);
    int result = -1;
    if (len > epdsim::detail::kSpidevBufferBytes) {
        errno = EMSGSIZE;  // spidev refuses a transfer longer than its buffer
    } else if (State().spi_set_up && (channel == 0 || channel == 1) && len >= 0 &&
               (data || len == 0)) {
        for (int i = 0; i < len; ++i) {
            data[i] = epdsim::detail::TransferByte(data[i], State().spi_speed, channel == 0);
        }
        result = len;
    }
    return EndCall(result, "wiringPiSPIDataRW(%d, %s, %d)", channel, shown.c_str(), len);
}

}  // extern "C"
