# The Debian package of an install: `cpack -G DEB` in the build folder makes epdkit_*.deb.
# Its Depends are what this build was made against: the libraries the programs load (found
# by dpkg-shlibdeps), and the development packages a program built on the installed kit
# needs (libpng's, and the real lgpio's or wiringPi's only where this build linked them).
set(EPDKIT_PACKAGE_CONTACT "e-paper kit maintainers <epdkit@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

# epd_deb_owner(<file> <variable>): the Debian package that installed the file, or "".
function(epd_deb_owner file variable)
    file(REAL_PATH ${file} resolved)
    set(owner "")
    foreach(path IN ITEMS ${file} ${resolved})
        execute_process(COMMAND dpkg-query --search ${path} OUTPUT_VARIABLE found
                        RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT failed)
            # "libpng-dev:amd64: /usr/lib/x86_64-linux-gnu/libpng.so": the name before the colon
            string(REGEX MATCH "^[^:, ]+" owner "${found}")
            break()
        endif()
    endforeach()
    set(${variable} "${owner}" PARENT_SCOPE)
endfunction()

find_package(PNG REQUIRED)
set(epd_dev_libraries ${PNG_LIBRARY})
if(EPD_LGPIO_REAL)
    list(APPEND epd_dev_libraries ${LGPIO_LIBRARY})
endif()
if(EPD_WIRINGPI_REAL)
    list(APPEND epd_dev_libraries ${WIRINGPI_LIBRARY})
endif()
set(epd_depends)
foreach(library ${epd_dev_libraries})
    epd_deb_owner(${library} owner)
    if(owner)
        list(APPEND epd_depends ${owner})
    elseif(EXISTS ${library})
        message(STATUS "Debian package: no package owns ${library}; it is left out of Depends")
    endif()
endforeach()
list(REMOVE_DUPLICATES epd_depends)
list(JOIN epd_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
if(NOT EPD_LGPIO_REAL)
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "liblgpio-dev")  # for the epdkit::lgpio target
endif()

set(CPACK_PACKAGE_NAME epdkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${EPDKIT_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "driver and drawing kit for the 1.54-inch black/white/red e-paper panel")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The panel driver for lgpio and for wiringPi, the drawing library, the fonts,
the simulated board and the picture conversion library, as static libraries with
headers in /usr/include/epdkit, the CMake package epdkit and pkg-config files;
and the programs epd_show_lgpio, epd_show_wiringpi, epd_picture and the demos.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)  # the programs without their debugging information
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
include(CPack)
