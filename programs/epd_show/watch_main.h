// The show programs' --watch: the panel follows a file until the program is stopped.
#pragma once

#include "show_command.h"

// Takes the panel's lock, sets up the state and the watch on the file, and follows it; the
// exit status (0 once stopped by SIGTERM or SIGINT). The board is set up at the first refresh
// and held, its lines idle, until the end.
int WatchMain(const ShowCommand& command);
