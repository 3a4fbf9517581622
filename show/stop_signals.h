// The signals that stop the show programs, held while the panel is awake, since a panel
// stopped in the middle of a refresh or left awake is what a stop must not do; once the panel
// is asleep the program ends by the held signal itself, so that a shell sees how it ended.
#pragma once

#include <string>

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT: the first that comes is held, with a note on
// standard error that begins with `program`, and from then on each of them acts at once.
// SIGPIPE makes a write to a reader that has gone fail with EPIPE instead of ending the
// program. Programs started later get every one of them back at its default. A signal that
// was ignored when the program started stays ignored, as a shell expects of the jobs it starts
// in the background (SIGINT) or with nohup (SIGHUP).
void HoldStopSignals(const char* program);

// The stopping signal held so far, or 0.
int HeldStopSignal();

// For a program that runs until it is stopped (the watch mode); call before HoldStopSignals.
// Each stopping signal and each SIGHUP also writes a byte to wake_fd (a pipe's end, not
// blocking), so that a wait on the pipe ends; SIGHUP is no longer a stop but a request, told
// by TakeHangup, until a stopping signal is held; and a held SIGINT or SIGTERM ends the program
// with its own exit status rather than by the signal.
void WatchStopSignals(int wake_fd);
// Whether SIGHUP came since the last call.
bool TakeHangup();

// As the first stopping signal is held, `message` is also sent on the socket fd, at once (the
// handler sends it), so that a service manager hears that the stop has begun however long the
// panel keeps the program; false when it is too long to keep (256 bytes).
bool NotifyOnStop(int fd, const std::string& message);

// Turns the end of the process, however it exits, into the end by the held signal, if one
// was held: after every other duty at exit (a board library's own), with the standard
// streams flushed, the signal is raised at its default action. Call first thing in main,
// before any library registers its duties, so that this one comes after them all.
void EndByHeldSignalAtExit();
