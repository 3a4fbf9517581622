// The show program: puts one picture on the panel in one panel cycle (init, upload, refresh,
// deep sleep), then releases the board, and says in its exit status whether it worked. One
// source for both board libraries; what differs is in show_board.h of each.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
#include "panel_cycle.h"
#include "picture_rotate.h"
#include "show.h"
#include "show_board.h"
#include "stop_signals.h"

namespace {

namespace pic = epd_picture;

constexpr const char* kHelp = R"(Usage:
  PROGRAM PICTURE.png [--threshold N | --dither] [--no-red] [--rotate DEG] [OPTIONS]
  PROGRAM --bw FILE [--red FILE] [--layout full|gui270] [--rotate DEG] [OPTIONS]
  PROGRAM --white [OPTIONS]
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
And with any of them (OPTIONS):
  --busy-timeout S     wait up to S seconds, 45 (the default) to 600, for the panel to end a
                       refresh; a panel in the cold refreshes slowly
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
  5    the panel stayed busy past the limit (45 s, or --busy-timeout): a slow refresh (give
       it longer), or no panel (an lgpio board reads an unplugged panel as busy); it was
       reset, which stops a refresh, and sent to sleep
  6    the panel never went busy for the refresh: none answered, or its BUSY wire is loose
       (a wiringPi board reads an unplugged panel as ready); check its wiring and power; it
       was sent to sleep once a refresh would have ended
  7    standard output cannot be written, though the picture was shown; a reader that stops
       reading early (such as head) is no failure
  128+N  ended by signal N (Ctrl-C: 130): the first SIGINT, SIGTERM, SIGHUP or SIGQUIT
       during the cycle waits until the panel is asleep, then ends the program by that
       signal; a second one ends it at once, leaving the panel awake
A failure ends with one line on standard error that says what went wrong; lines before it
come from the board library and the driver.

Built for the simulated board, the program puts the panel's pictures in the folder
EPD_SIM_OUT (default sim-out) instead, as the demos do.
)";

constexpr int kQuarterTurn = 90;  // degrees
constexpr uint32_t kMillisecondsPerSecond = 1000;
// --busy-timeout: from the driver's own limit, which suits a panel at room temperature, to
// ten minutes, beyond any refresh.
constexpr int kShortestBusyTimeoutS = kEpdBusyTimeoutMs / kMillisecondsPerSecond;
constexpr int kLongestBusyTimeoutS = 600;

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
    uint32_t busy_timeout_ms = kEpdBusyTimeoutMs;
    bool quiet = false;
};

// What the command line asks for; throws pic::UsageError for a wrong one.
Request Parse(const std::vector<std::string>& argv) {
    pic::OptionNames names;
    names.valued = {"--threshold", "--rotate", "--bw", "--red", "--layout", "--busy-timeout"};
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
    if (const std::optional<std::string> limit = args.Get("--busy-timeout")) {
        request.busy_timeout_ms =
            static_cast<uint32_t>(pic::ParseInt("--busy-timeout", *limit, kShortestBusyTimeoutS,
                                                kLongestBusyTimeoutS)) *
            kMillisecondsPerSecond;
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

// Descriptors 0, 1 and 2 open, on /dev/null where they were closed, before anything else is
// opened: otherwise the next file opened (the GPIO chip, the SPI device, the simulated board's
// trace) would take the place of standard output or error, and the program's lines would be
// written into it.
void OpenStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) {
            std::abort();  // no /dev/null: nothing can be said, and nothing is safe to open
        }
    }
}

// Why standard output could not be written, from the first write that failed, or 0.
int Stdout_Error = 0;

// Turns text that is still buffered into a known success or failure. Only the first reason is
// kept, since a later flush on a broken stream would tell less about the cause. errno is cleared
// first, so that a value left by some earlier call is not taken for the reason.
void FlushStdout() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // The stream's error flag stays set after a failed write, so a flush with nothing left to
    // write can succeed while ferror still reports the loss. In that case errno says nothing about
    // it, and EIO is recorded.
    if ((!flushed || std::ferror(stdout)) && Stdout_Error == 0) {
        // A write that failed before this flush has left no reason behind.
        Stdout_Error = !flushed && errno != 0 ? errno : EIO;
    }
}

// Hands the status back unchanged, so that a caller can report and leave in one return statement.
int Fail(int status, const std::string& message) {
    std::cerr << kShowProgram << ": " << message << '\n';
    return status;
}

// The exit status once standard output is flushed: an earlier failure's own; else a write
// that failed, unless its reader had gone (EPIPE: `| head -1` has what it wanted, which is no
// failure of the program).
int FinishStdout(int status, const char* what_was_done) {
    // This has to come before the test: a short text sits in the buffer until now, and a full
    // disk, say, shows only when it is flushed.
    FlushStdout();
    // A failure of the panel outranks one of the output: with kExitBusy and a full disk the status
    // stays kExitBusy, while kExitShown with the same full disk becomes kExitOutput.
    if (status != kExitShown || Stdout_Error == 0 || Stdout_Error == EPIPE) {
        return status;
    }
    return Fail(kExitOutput, std::string("cannot write standard output: ") +
                                 std::strerror(Stdout_Error) + "; " + what_was_done);
}

// Sets up the board, runs one panel cycle and releases the board; the exit status, which
// for a held stopping signal is the one a shell gives the end by that signal.
int Show(const pic::PlanePair* planes) {
    HoldStopSignals(kShowProgram);
    EPD_GPIO_Init();
    FlushStdout();
    if (const std::optional<BoardFailure> failure = ShowBoardFailure()) {
        ShowRelease();
        return Fail(failure->status, failure->message);
    }
    const CycleResult cycle = PanelCycle(planes);
    ShowRelease();
    FlushStdout();
    switch (cycle.end) {
        case CycleEnd::kShown:
        case CycleEnd::kStopped:
            break;
        case CycleEnd::kBusyTimedOut:
            return Fail(kExitBusy, cycle.message);
        case CycleEnd::kNoAnswer:
            return Fail(kExitNoAnswer, cycle.message);
    }
    return HeldStopSignal() != 0 ? kExitSignalBase + HeldStopSignal() : kExitShown;
}

}  // namespace

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    EndByHeldSignalAtExit();  // before the board library registers its own duties at exit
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
        std::fputs(help.c_str(), stdout);
        return FinishStdout(kExitShown, "the help is cut short");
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

    Epaper_Busy_Timeout_Ms = request.busy_timeout_ms;
    const int status = Show(request.white ? nullptr : &planes);
    if (status == kExitShown && !request.quiet) {
        std::printf("%s%s; shown\n", what.c_str(), counts.c_str());
    }
    // With a signal held, the exit ends the program by that signal, once the board library
    // has done its own duties at exit.
    return FinishStdout(status, "the picture was shown all the same");
}
