// Output files of the simulated board that appear whole or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace epdsim {

// Writes a file through `write` under a temporary name in the same folder, and renames it
// into place once it is written and closed, so that a failure (a full disk, a file size
// limit) never leaves a partial file that could pass for a whole one. `write` returns false
// when it could not write everything. Returns false with errno saying why; then nothing is
// left at `path` from this call.
bool WriteWholeFile(const std::string& path, const std::function<bool(std::FILE*)>& write);

// Says on standard error that `path` could not be written (errno tells why) and what of the run
// is lost with it: the one place left to say so, as the program's standard output and exit
// status stay its own.
void ReportLost(const std::string& path, const std::string& what);
// A new, empty file at path, open for writing: whatever was there (a pipe or a link that
// another put in the output folder, say) is removed first, never opened, so that making it
// never waits and never writes elsewhere. nullptr with errno set where it cannot be made.
std::FILE* CreateNewFile(const std::string& path);

}  // namespace epdsim
