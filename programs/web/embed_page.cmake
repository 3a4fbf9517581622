# Writes the page's files into a C++ source as byte arrays (page_files.h), run at build time:
#   cmake -DOUTPUT=page_files.cpp -DFILES=index.html,app.js,style.css -DFOLDER=page -P embed_page.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(name ${FILES})
    file(READ ${FOLDER}/${name} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    get_filename_component(extension ${name} LAST_EXT)
    string(SUBSTRING "${extension}" 1 -1 extension)
    if(extension STREQUAL "html")
        set(type "text/html; charset=utf-8")
    elseif(extension STREQUAL "js")
        set(type "text/javascript; charset=utf-8")
    elseif(extension STREQUAL "css")
        set(type "text/css; charset=utf-8")
    elseif(extension STREQUAL "svg")
        set(type "image/svg+xml")
    else()
        message(FATAL_ERROR "${name}: no Content-Type is known for .${extension}")
    endif()
    string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}0};\n")
    string(APPEND entries "    {\"/${name}\", \"${type}\", kFile${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by programs/web/embed_page.cmake from programs/web/page/: do not edit.
#include \"page_files.h\"

namespace epd_web {
namespace {
${arrays}}  // namespace

const PageFile kPageFiles[] = {
${entries}};
const std::size_t kPageFileCount = ${index};

}  // namespace epd_web
")
# Only a change makes the program build again.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
