// The show layer's statuses, the show programs' exit statuses (documented in their --help and
// manual page), and how a thing to show that cannot be shown is described.
#pragma once

#include <stdexcept>
#include <string>

// Exit statuses, documented in --help and the README.
constexpr int kExitShown = 0;         // sent, and the refresh ended with BUSY low
constexpr int kExitPicture = 1;       // the picture, text or font cannot be read; nothing was sent
constexpr int kExitUsage = 2;         // the command line is wrong; nothing was sent
constexpr int kExitBoard = 3;         // GPIO chip (lgpio) or library set-up (wiringPi) failed
constexpr int kExitSpi = 4;           // the SPI device cannot be opened
constexpr int kExitBusy = 5;          // BUSY stayed high past the driver's limit
constexpr int kExitNoAnswer = 6;      // BUSY never rose for the refresh: no panel answered
constexpr int kExitOutput = 7;        // standard output cannot be written
constexpr int kExitNoFit = 8;         // the text does not fit the panel; nothing was sent
constexpr int kExitInUse = 9;         // the panel's lock is held or cannot be had; nothing sent
constexpr int kExitWatch = 10;        // --watch cannot follow the file or keep the state
constexpr int kExitSignalBase = 128;  // plus the signal that stopped the program, as shells say

// Why what was asked for cannot be shown (a picture, a text or a font that cannot be read, a
// text that does not fit): the exit status, and a message for the user that names the input
// at fault.
class ShowContentError : public std::runtime_error {
  public:
    ShowContentError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};
