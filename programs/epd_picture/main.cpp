// epd_picture: converts pictures into the panel's planes and planes back into pictures.
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return epd_picture::Run(args, std::cout, std::cerr);
}
