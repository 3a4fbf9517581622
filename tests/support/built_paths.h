// Where this build folder put the programs and files that a test runs, by the name the test's
// CMake file gives it with epd_built_paths() (EPD_PICTURE_PROGRAM is
// epdtest::Built("EPD_PICTURE_PROGRAM")): read at run time, so that the test's sources compile
// alike in every build folder.
#pragma once

namespace epdtest {

// The path named so; a name the target was not given ends the test program with a message.
const char* Built(const char* name);

}  // namespace epdtest
