// The signals that stop the show programs, held while the panel is awake, since a panel
// stopped in the middle of a refresh or left awake is what a stop must not do; once the panel
// is asleep the program ends by the held signal itself, so that a shell sees how it ended.
#pragma once

// Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT: the first that comes is held, with a note on
// standard error that begins with `program`, and from then on each of them acts at once.
// SIGPIPE makes a write to a reader that has gone fail with EPIPE instead of ending the
// program. Programs started later get every one of them back at its default.
void HoldStopSignals(const char* program);

// The stopping signal held so far, or 0.
int HeldStopSignal();

// Turns the end of the process, however it exits, into the end by the held signal, if one
// was held: after every other duty at exit (a board library's own), with the standard
// streams flushed, the signal is raised at its default action. Call first thing in main,
// before any library registers its duties, so that this one comes after them all.
void EndByHeldSignalAtExit();
