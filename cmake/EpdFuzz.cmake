# libFuzzer builds (EPD_FUZZ=ON, clang only). A fuzzer learns only from code compiled with its
# coverage instrumentation, so in a fuzz build every target of the kit gets it
# (-fsanitize=fuzzer-no-link): a fuzz target then sees the code of the libraries it links, not
# only its own harness. Programs and tests carry the instrumentation too; outside a fuzzer it
# does nothing but count.
#
#   epd_fuzzer(<name> <source>... [LIBRARIES <target>...])   one libFuzzer program
#
# EPD_FUZZ_ENABLED tells the CMake files below whether fuzz targets can be built.

set(EPD_FUZZ_ENABLED OFF)
if(EPD_FUZZ)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(EPD_FUZZ_ENABLED ON)
        add_compile_options(-fsanitize=fuzzer-no-link)
    else()
        message(STATUS "EPD_FUZZ needs clang: the fuzz targets are skipped")
    endif()
endif()

function(epd_fuzzer name)
    cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "" "LIBRARIES")
    add_executable(${name} ${FUZZ_UNPARSED_ARGUMENTS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
endfunction()
