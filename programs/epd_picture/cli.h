// The epd_picture program's command line, as a function that tests can call in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace epd_picture {

// The command line, as the epd_picture program runs it; returns the exit status.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace epd_picture
