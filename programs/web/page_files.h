// The page's files (programs/web/page/), embedded in the program when it is built, so that the
// page needs no file beside the program and nothing from the internet.
#pragma once

#include <cstddef>

namespace epd_web {

struct PageFile {
    const char* path;  // as the browser asks for it: "/index.html"
    const char* type;  // its Content-Type
    const unsigned char* data;
    std::size_t size;
};

extern const PageFile kPageFiles[];
extern const std::size_t kPageFileCount;

}  // namespace epd_web
