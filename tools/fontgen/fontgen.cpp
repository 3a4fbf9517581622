// Maintainer tool: turns each font's pixel-art layers into its C++ glyph table unit.
//
//   fontgen [--check] <repository root> <font> [<font> ...]     e.g. fontgen . font8 font12
//
// For font "font12" it lays tools/fontgen/art/font12.hand.txt over font12.raster.txt (when
// that exists) and writes fonts/font12.cpp; with --check it only says whether the unit
// on disk is what the art makes.
#include <cstdio>
#include <cstring>
#include <string>

#include "glyph_art.h"

int main(int argc, char** argv) {
    int first = 1;
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    if (check) {
        ++first;
    }
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: fontgen [--check] <repository root> <font> [<font> ...]\n");
        return 2;
    }
    const std::string root = argv[first];
    int status = 0;
    for (int i = first + 1; i < argc; ++i) {
        const std::string stem = argv[i];
        const std::string path = root + "/" + fontgen::kUnitFolder + "/" + stem + ".cpp";
        std::string source;
        std::string error;
        if (!fontgen::BuildFontUnit(root, stem, source, error)) {
            std::fprintf(stderr, "fontgen: %s\n", error.c_str());
            return 1;
        }
        if (!fontgen::WriteOrCheck("fontgen", path, source, check, "is not what its art makes")) {
            status = 1;
        }
    }
    return status;
}
