// The show program: puts one picture on the panel in one panel cycle (init, upload, refresh,
// deep sleep), then releases the board, and says in its exit status whether it worked. One
// source for both board libraries; what differs is in show_board.h of each.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "1in54_epd.h"
#include "command_line.h"
#include "epd_picture.h"
#include "picture_rotate.h"
#include "show.h"
#include "show_board.h"

namespace {

namespace pic = epd_picture;

constexpr const char* kHelp = R"(Usage:
  PROGRAM PICTURE.png [--threshold N | --dither] [--no-red] [--rotate DEG] [--quiet]
  PROGRAM --bw FILE [--red FILE] [--layout full|gui270] [--rotate DEG] [--quiet]
  PROGRAM --white [--quiet]
  PROGRAM --help

Shows one picture on the 1.54-inch black/white/red panel in one panel cycle: it wakes and
sets up the panel, sends the picture, waits for the refresh to end (about 15 s) and puts the
panel to sleep, then releases the board. The picture is read in full before the board is
touched, so a bad picture leaves the panel as it was. A pipe works as a file does (such as
/dev/stdin), but one that no program has open for writing reads as empty.

A PNG of any size and kind is fitted to 200 x 200 with its aspect kept, centred on white and
turned white, black or red, exactly as epd_picture convert does:
  --threshold N        quantise by threshold (the default, N = 128): a pixel whose nearest
                       ink is red turns red, any other white if its luma (0..255) is at
                       least N, else black. Best for text and line art.
  --dither             Floyd-Steinberg error diffusion. Best for photographs.
  --no-red             black and white only.
Planes, as epd_picture convert writes them or a program of yours does:
  --bw FILE            black/white plane: a raw 5000-byte file, or C++ source (.inc .h .hpp
                       .c .cc .cpp .cxx) holding the array; of two arrays, the first
  --red FILE           red plane, the same kinds; of two arrays, the second. Without it: no
                       red. A file from convert --cpp holds both: --bw FILE --red FILE.
  --layout full|gui270 how the planes are laid out, as for epd_picture (default full)
Either of them:
  --rotate DEG         turn the picture clockwise by 0, 90, 180 or 270 degrees
Or nothing but white:
  --white              clear the panel to white
  --quiet              no summary line
An argument that starts with - is an option wherever it stands: a value that starts with -
is written --name=VALUE, and a file whose name does comes after --, which ends the
options: PROGRAM -- -cat.png

Exit status:
  0    the picture was sent and the refresh ended with BUSY low
  1    the picture cannot be read or is not a picture; nothing was sent
  2    the command line is wrong; nothing was sent
  3    the board cannot be set up: lgpio cannot open the GPIO chip, or wiringPi cannot set
       itself up (permissions?); nothing was sent
  4    SPI cannot be opened (enable SPI; permissions?); nothing was sent
  5    the panel stayed busy for 45 s (check its wiring and power); it was sent to sleep
  6    the panel never went busy for the refresh, so none answered (check its wiring
       and power; a wiringPi board reads an unplugged panel as ready)
  128+N  stopped by signal N (Ctrl-C: 130), once the panel was asleep
A failure ends with one line on standard error that says what went wrong; lines before it
come from the board library and the driver.

Built for the simulated board, the program puts the panel's pictures in the folder
EPD_SIM_OUT (default sim-out) instead, as the demos do.
)";

constexpr int kQuarterTurn = 90;  // degrees
constexpr uint32_t kMillisecondsPerSecond = 1000;

// What to show and how, from the command line.
struct Request {
    bool help = false;
    bool white = false;
    std::optional<std::string> png;
    std::optional<std::string> bw_file;
    std::optional<std::string> red_file;
    pic::Layout layout = pic::Layout::kFullScreen;
    pic::QuantiseOptions quantise;
    int rotation = 0;
    bool quiet = false;
};

// What the command line asks for; throws pic::UsageError for a wrong one.
Request Parse(const std::vector<std::string>& argv) {
    pic::OptionNames names;
    names.valued = {"--threshold", "--rotate", "--bw", "--red", "--layout"};
    names.flags = {"--dither", "--no-red", "--white", "--quiet"};
    names.stops = {"--help", "-h"};
    names.empty_values = false;
    const pic::Arguments args(argv, names);
    Request request;
    if (args.Stop()) {
        request.help = true;
        return request;
    }

    const std::vector<std::string>& positional = args.Positional();
    if (positional.size() > 1) {
        throw pic::UsageError("one picture at a time, not " + std::to_string(positional.size()) +
                              ": " + pic::ListArguments(positional));
    }
    if (positional.size() == 1) {
        request.png = positional[0];
    }
    request.bw_file = args.Get("--bw");
    request.red_file = args.Get("--red");
    request.white = args.Has("--white");
    request.quiet = args.Has("--quiet");
    const int sources = (request.png ? 1 : 0) + (request.bw_file ? 1 : 0) + (request.white ? 1 : 0);
    if (sources == 0) {
        throw pic::UsageError("say what to show: a PNG file, --bw FILE or --white");
    }
    if (sources > 1) {
        std::vector<std::string> given;
        if (request.png) {
            given.push_back(*request.png);
        }
        if (request.bw_file) {
            given.push_back("--bw " + *request.bw_file);
        }
        if (request.white) {
            given.push_back("--white");
        }
        throw pic::UsageError("show one thing: a PNG file, --bw FILE or --white, not " +
                              pic::ListArguments(given));
    }
    for (const char* option : {"--threshold", "--dither", "--no-red"}) {
        if (args.Has(option) && !request.png) {
            throw pic::UsageError(std::string(option) + " is for a PNG picture");
        }
    }
    for (const char* option : {"--red", "--layout"}) {
        if (args.Has(option) && !request.bw_file) {
            throw pic::UsageError(std::string(option) + " goes with --bw");
        }
    }
    const std::optional<std::string> rotate = args.Get("--rotate");
    if (request.white && rotate) {
        throw pic::UsageError("--rotate does not go with --white");
    }

    request.quantise = pic::ParseQuantise(args);
    if (rotate) {
        std::optional<int> degrees;
        for (int turn = 0; pic::IsQuarterTurn(turn); turn += kQuarterTurn) {
            if (*rotate == std::to_string(turn)) {
                degrees = turn;
            }
        }
        if (!degrees) {
            throw pic::UsageError("--rotate is 0, 90, 180 or 270, not '" + *rotate + "'");
        }
        request.rotation = *degrees;
    }
    if (const std::optional<std::string> layout = args.Get("--layout")) {
        request.layout = pic::ParseLayout(*layout);
    }
    return request;
}

// The picture to show, upright and turned, with a few words on what it is for the summary.
pic::InkPicture LoadPicture(const Request& request, std::string* what) {
    pic::InkPicture inks;
    if (request.png) {
        const pic::FittedPicture fitted = pic::ReadFittedPng(*request.png);
        inks = pic::Quantise(fitted, request.quantise);
        const pic::Box& box = fitted.box;
        *what = *request.png + ": " + std::to_string(fitted.source_width) + " x " +
                std::to_string(fitted.source_height) + " fitted to " + std::to_string(box.width) +
                " x " + std::to_string(box.height) + " at (" + std::to_string(box.x) + ", " +
                std::to_string(box.y) + ")";
    } else {
        pic::PlanePair planes;
        planes.bw = pic::ReadPlaneFile(*request.bw_file).front().plane;
        planes.red.fill(0xFF);  // no red
        *what = *request.bw_file;
        if (request.red_file) {
            const std::vector<pic::NamedPlane> arrays = pic::ReadPlaneFile(*request.red_file);
            planes.red = arrays.size() >= 2 ? arrays[1].plane : arrays.front().plane;
            *what += " and " + *request.red_file;
        }
        inks = pic::FromPlanes(planes, request.layout);
    }
    if (request.rotation != 0) {
        *what += ", turned " + std::to_string(request.rotation);
    }
    return pic::RotatePicture(inks, request.rotation);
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

// A signal during the panel cycle is held until the panel is asleep; a second one acts at once.
volatile std::sig_atomic_t Held_Signal = 0;

extern "C" void HoldSignal(int signal) {
    Held_Signal = signal;
    constexpr char kNote[] =
        ": stopping once the panel is asleep (again to stop at once, leaving it awake)\n";
    // Only async-signal-safe calls here; a short write to stderr is of no consequence.
    ssize_t written = write(STDERR_FILENO, kShowProgram, sizeof kShowProgram - 1);
    written = write(STDERR_FILENO, kNote, sizeof kNote - 1);
    static_cast<void>(written);
}

void HoldSignals() {
    struct sigaction action {};
    action.sa_handler = HoldSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

int Fail(int status, const std::string& message) {
    std::cerr << kShowProgram << ": " << message << '\n';
    return status;
}

// One panel cycle with the planes (or white); the exit status.
int Show(const pic::PlanePair* planes) {
    HoldSignals();
    EPD_GPIO_Init();
    std::fflush(stdout);
    if (const std::optional<BoardFailure> failure = ShowBoardFailure()) {
        ShowRelease();
        return Fail(failure->status, failure->message);
    }
    if (Held_Signal != 0) {
        ShowRelease();
        return kExitSignalBase + Held_Signal;
    }

    // From the reset on, the panel is awake: every way out of here puts it to sleep.
    EPD_HW_Init();
    bool timed_out = Epaper_Busy_Timed_Out;
    bool answered = false;
    if (!timed_out && Held_Signal == 0) {
        if (planes == nullptr) {
            EPD_WhiteScreen_White();
        } else {
            EPD_WhiteScreen_ALL(planes->bw.data(), planes->red.data());
        }
        timed_out = Epaper_Busy_Timed_Out;
        answered = Epaper_Busy_Was_High;
    }
    EPD_DeepSleep();
    ShowRelease();
    std::fflush(stdout);

    if (Held_Signal != 0) {
        return kExitSignalBase + Held_Signal;
    }
    if (timed_out) {
        return Fail(kExitBusy, "the panel stayed busy for " +
                                   std::to_string(kEpdBusyTimeoutMs / kMillisecondsPerSecond) +
                                   " s: check its wiring and power; it was sent to sleep, the "
                                   "picture may not show");
    }
    if (!answered) {
        return Fail(kExitNoAnswer,
                    "the panel never went busy for the refresh, so no panel "
                    "answered: check its wiring and power");
    }
    return kExitShown;
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    try {
        request = Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const pic::UsageError& usage) {
        std::cerr << kShowProgram << ": " << usage.what() << "\nTry '" << kShowProgram
                  << " --help'.\n";
        return kExitUsage;
    }
    if (request.help) {
        std::string help = kHelp;
        const std::string placeholder = "PROGRAM";
        for (std::size_t at = help.find(placeholder); at != std::string::npos;
             at = help.find(placeholder, at)) {
            help.replace(at, placeholder.size(), kShowProgram);
        }
        std::cout << help;
        return kExitShown;
    }

    pic::PlanePair planes;
    std::string what = "white";
    std::string counts;
    if (!request.white) {
        try {
            const pic::InkPicture inks = LoadPicture(request, &what);
            planes = pic::ToPlanes(inks, pic::Layout::kFullScreen);
            counts = "; " + InkCounts(inks);
        } catch (const pic::Error& error) {
            return Fail(kExitPicture, std::string(error.what()) + "; nothing was sent");
        } catch (const std::bad_alloc&) {
            return Fail(kExitPicture, "out of memory reading the picture; nothing was sent");
        } catch (const std::exception& error) {
            // A failure the library does not word itself, such as a folder given as the file.
            const std::string& source = request.png ? *request.png : *request.bw_file;
            return Fail(kExitPicture,
                        "cannot read " + source + " (" + error.what() + "); nothing was sent");
        }
    }

    const int status = Show(request.white ? nullptr : &planes);
    if (status == kExitShown && !request.quiet) {
        std::printf("%s%s; shown\n", what.c_str(), counts.c_str());
    }
    return status;
}
