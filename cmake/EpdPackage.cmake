# The Debian package of an install: in a build folder configured with
# -DCMAKE_INSTALL_PREFIX=/usr, `cpack -G DEB` makes <name>_<version>_<arch>.deb. Its name is
# epdkit when every program drives the panel through a real board library, and epdkit-sim when
# any runs on the simulated board. It depends on what this build was made against: the
# libraries the programs load (found by dpkg-shlibdeps, also in other prefixes), and the
# development packages a program built on the installed kit needs (libpng's; FreeType's and
# fontconfig's for the text layer; each real board library's where a package owns it).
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

# What the package needs of one board library; a step of epd_board_library.
function(epd_board_package)
    set(EPD_${LIB}_DEB_OWNER "" CACHE INTERNAL "the package that owns the real ${lib}")
    if(NOT EPD_${LIB}_REAL)
        set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_SIMULATED ${BOARD_TITLE})
        set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_SUGGESTS ${BOARD_DEB_PACKAGE})
        return()
    endif()
    epd_deb_owner(${${LIB}_LIBRARY} owner)
    set(EPD_${LIB}_DEB_OWNER "${owner}" CACHE INTERNAL "the package that owns the real ${lib}")
    if(owner)
        set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_DEPENDS ${owner})
    else()
        message(WARNING "No Debian package owns ${${LIB}_LIBRARY}: the Debian package of this "
                        "build (cpack -G DEB) will not depend on ${BOARD_TITLE}, and needs it "
                        "installed at the same place on the machines it goes to.")
    endif()
    # dpkg-shlibdeps looks for the libraries the programs load there too.
    file(REAL_PATH ${${LIB}_LIBRARY} resolved)
    get_filename_component(folder ${resolved} DIRECTORY)
    set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_LIBRARY_DIRS ${folder})
endfunction()

# The package, its documents and the kit's licences, once every board library has said what it
# needs. A macro: CPack reads its settings from the scope it is included in.
macro(epd_package)
    get_property(epd_simulated GLOBAL PROPERTY EPD_PACKAGE_SIMULATED)
    if(epd_simulated)
        set(EPDKIT_PACKAGE_NAME epdkit-sim)
        set(epd_other_package epdkit)
    else()
        set(EPDKIT_PACKAGE_NAME epdkit)
        set(epd_other_package epdkit-sim)
    endif()
    epd_package_documents()
    epd_strip_installed_archives()

    find_package(PNG REQUIRED)
    epd_deb_owner(${PNG_LIBRARY} epd_png_owner)
    get_property(epd_depends GLOBAL PROPERTY EPD_PACKAGE_DEPENDS)
    list(PREPEND epd_depends ${epd_png_owner})
    # The picture library reads JPEG files with libjpeg-turbo.
    if(TARGET epd_picture_lib)
        find_package(JPEG REQUIRED)
        epd_deb_owner(${JPEG_LIBRARY_RELEASE} epd_jpeg_owner)
        list(APPEND epd_depends ${epd_jpeg_owner})
    endif()
    # The text layer's static library needs FreeType's and fontconfig's to link against.
    if(TARGET epd_text)
        foreach(epd_library ${FREETYPE_LIBRARY_RELEASE} ${Fontconfig_LIBRARY})
            epd_deb_owner(${epd_library} epd_owner)
            list(APPEND epd_depends ${epd_owner})
        endforeach()
    endif()
    list(REMOVE_DUPLICATES epd_depends)
    list(JOIN epd_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
    # The text layer's default font (--text without --font); any other font does as well.
    if(TARGET epd_text)
        set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
    endif()
    get_property(epd_suggests GLOBAL PROPERTY EPD_PACKAGE_SUGGESTS)
    list(JOIN epd_suggests ", " CPACK_DEBIAN_PACKAGE_SUGGESTS)
    get_property(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS GLOBAL
                 PROPERTY EPD_PACKAGE_LIBRARY_DIRS)

    set(CPACK_PACKAGE_NAME ${EPDKIT_PACKAGE_NAME})
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_CONTACT ${EPDKIT_PACKAGE_CONTACT})
    # Both ship the same programs under the same names.
    set(CPACK_DEBIAN_PACKAGE_CONFLICTS ${epd_other_package})
    set(CPACK_DEBIAN_PACKAGE_REPLACES ${epd_other_package})
    if(epd_simulated)
        list(JOIN epd_simulated " and " epd_simulated)
        set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
            "e-paper panel kit built for the simulated board (${epd_simulated})")
        set(epd_board_text
            "This build's ${epd_simulated} programs run on the simulated board: they
drive no panel, but write what it would show as PNG files. Build the kit
where the board library is installed for programs that drive the panel.")
    else()
        set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
            "driver and drawing kit for the 1.54-inch black/white/red e-paper panel")
        set(epd_board_text "Its programs drive the panel through the real board libraries.")
    endif()
    # The summary is the first line of the field; this is the rest.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "The panel driver for each board library, the drawing library, the fonts,
the text layer, the simulated board and the picture conversion library, as
static libraries with headers in /usr/include/epdkit, the CMake package epdkit
and pkg-config files; and the programs: the demos, the show programs,
epd_picture, and the bridges that feed a panel over the network (epdkit-mqtt,
epdkit-http, epdkit-publish) with their services.
${epd_board_text}")
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_STRIP_FILES ON)  # the programs and the static libraries without debug information
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/EpdCPackOptions.cmake)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/EpdCPackOptions.cmake.in
                   ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
    # The bridges' groups and folders are made when the package is installed.
    if(EPD_KIT_POSTINST)
        set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${EPD_KIT_POSTINST})
        set(CPACK_DEBIAN_KIT_PACKAGE_CONTROL_EXTRA ${EPD_KIT_POSTINST})
        set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    endif()
    epd_python_cpack()  # python/CMakeLists.txt: python3-epdkit beside it
    set(CPACK_GENERATOR DEB)
    include(CPack)
endmacro()

# The licences and the changelog in share/doc/<package>/: the copyright file in Debian's
# machine-readable form, made from LICENSE and the fonts' licence so that neither is written
# twice, the changelog compressed as Debian wants it, and the fonts' licence as it is.
function(epd_package_documents)
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${EPDKIT_PACKAGE_NAME})
    set(ofl ${PROJECT_SOURCE_DIR}/docs/fonts/OFL.txt)
    epd_license_paragraph(${PROJECT_SOURCE_DIR}/LICENSE "Permission is hereby granted" EXPAT)
    epd_license_paragraph(${ofl} "SIL OPEN FONT LICENSE Version 1.1" OFL)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright
                   @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/docs/changelog ${PROJECT_BINARY_DIR}/doc/changelog
                   COPYONLY)
    execute_process(COMMAND gzip -9nf ${PROJECT_BINARY_DIR}/doc/changelog
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot compress the changelog")
    endif()
    install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
            DESTINATION ${docdir})
    # The fonts' licence travels with them, beside the kit's own.
    install(FILES ${ofl} DESTINATION ${docdir}/fonts)
endfunction()

# epd_license_paragraph(<file> <first words> <variable>): the licence text of the file from the
# line that starts with the words, as the body of a copyright file's License paragraph: each
# line indented by a space, an empty line as " .".
function(epd_license_paragraph file start variable)
    file(READ ${file} text)
    string(FIND "${text}" "${start}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${file} has no line starting '${start}'")
    endif()
    string(SUBSTRING "${text}" ${at} -1 text)
    string(REGEX REPLACE "\n+$" "" text "${text}")
    string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
    string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")  # runs of empty lines
    string(REPLACE "\n" "\n " text " ${text}")
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# Static libraries keep their debug information in the build, but a stripped install (cpack,
# cmake --install --strip) leaves it out as Debian's own packages do; the programs, which
# CMake strips itself, lose the compiler's notes as well.
function(epd_strip_installed_archives)
    get_property(archives GLOBAL PROPERTY EPD_INSTALLED_ARCHIVES)
    get_property(programs GLOBAL PROPERTY EPD_INSTALLED_PROGRAMS)
    list(TRANSFORM archives PREPEND ${CMAKE_INSTALL_LIBDIR}/)
    list(TRANSFORM programs PREPEND ${CMAKE_INSTALL_BINDIR}/)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(file ${archives} ${programs})
                if(file MATCHES [[\\.a$]])
                    set(debug --strip-debug --enable-deterministic-archives)
                else()
                    set(debug)
                endif()
                execute_process(COMMAND \"${CMAKE_STRIP}\" \${debug}
                    --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                    RESULT_VARIABLE failed)
                if(failed)
                    message(FATAL_ERROR \"cannot strip \${file}\")
                endif()
            endforeach()
        endif()")
endfunction()
