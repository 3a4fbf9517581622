# The Debian packages of an install, split as Debian splits a library with its programs: in a
# build folder configured with -DCMAKE_INSTALL_PREFIX=/usr, `cpack -G DEB` makes
#   epdkit          the programs, their manual pages, the watch service with its settings and
#                   groups: depends on the libraries the programs load (dpkg-shlibdeps) only
#   epdkit-dev      headers, static libraries, the CMake package, pkg-config files and the
#                   examples: depends on epdkit of the same version and on the -dev packages a
#                   program built on the kit needs (libpng's and zlib's; FreeType's,
#                   fontconfig's, HarfBuzz's and FriBidi's for the text layer; a real board
#                   library's where a package owns it)
#   epdkit-network  the programs that feed a panel from the network (the MQTT and HTTP
#                   bridges, epdkit-publish, the web page) with their units: depends on epdkit
#                   of the same version (the groups and folders they share with the watcher)
#                   and on what they load, none of which a panel without them needs
#   python3-epdkit  the Python package (python/CMakeLists.txt, epd_python_cpack)
# named epdkit-sim, epdkit-sim-dev, epdkit-sim-network and python3-epdkit-sim when any
# program runs on the simulated board, each conflicting with its namesake. What goes where is
# the install's component (cmake/EpdInstall.cmake): dev, network, python, and the runtime
# package for all the rest.
# A program that links a real board library that no package owns and that the loader does not
# find by itself would not run where the package is installed: cpack then refuses, and says
# what to do.
set(EPDKIT_PACKAGE_CONTACT "e-paper kit maintainers <epdkit@example.invalid>"
    CACHE STRING "Maintainer field of the Debian packages")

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

# What the packages need of one board library; a step of epd_board_library. The -dev package
# depends on the package of the library a program links (liblgpio.so: liblgpio-dev), the
# runtime and Python packages on that of the file it loads (liblgpio.so.1: liblgpio1).
function(epd_board_package)
    set(EPD_${LIB}_DEB_OWNER "" CACHE INTERNAL "the package of the real ${lib} to link")
    set(EPD_${LIB}_DEB_RUNTIME_OWNER "" CACHE INTERNAL "the package of the real ${lib} to load")
    if(NOT EPD_${LIB}_REAL)
        set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_SIMULATED ${BOARD_TITLE})
        set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_SUGGESTS ${BOARD_DEB_PACKAGE})
        return()
    endif()
    file(REAL_PATH ${${LIB}_LIBRARY} resolved)
    get_filename_component(folder ${resolved} DIRECTORY)
    epd_deb_owner(${${LIB}_LIBRARY} owner)
    set(EPD_${LIB}_DEB_OWNER "${owner}" CACHE INTERNAL "the package of the real ${lib} to link")
    if(owner)
        set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_DEV_DEPENDS ${owner})
    endif()
    if(${LIB}_LIBRARY MATCHES "\\.a$")
        return()  # linked into the programs: nothing for them to load
    endif()
    epd_deb_owner(${resolved} runtime_owner)
    set(EPD_${LIB}_DEB_RUNTIME_OWNER "${runtime_owner}" CACHE INTERNAL
        "the package of the real ${lib} to load")
    if(runtime_owner)
        set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_RUNTIME_DEPENDS ${runtime_owner})
    elseif(EPD_${LIB}_LOADER_FINDS)
        message(WARNING "No Debian package owns ${resolved}: the Debian packages of this build "
                        "(cpack -G DEB) will not depend on ${BOARD_TITLE}; every machine they "
                        "go to needs it installed where its loader finds it, as here.")
    else()
        string(CONCAT refusal
            "The programs load ${BOARD_TITLE} from ${folder}, which no Debian package "
            "installs and the loader does not search: installed from a package, they would "
            "not find it. Install the package of ${BOARD_TITLE} (${BOARD_DEB_PACKAGE}), or "
            "install ${BOARD_TITLE} where the loader looks (/usr/local/lib, then sudo ldconfig), and "
            "configure this build again. Or install the kit with cmake --install: its "
            "programs find ${BOARD_TITLE} in ${folder}.")
        set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_REFUSALS "${refusal}")
        message(NOTICE "${BOARD_TITLE} is in ${folder}, outside the loader's folders and in "
                       "no Debian package: the installed programs find it there by their "
                       "RUNPATH, and cpack -G DEB refuses to package this build, whose "
                       "packaged programs would not find it.")
    endif()
    # dpkg-shlibdeps looks for the libraries the programs load there too.
    set_property(GLOBAL APPEND PROPERTY EPD_PACKAGE_LIBRARY_DIRS ${folder})
endfunction()

# epd_package_owners(<variable> <file>...): the packages that installed the files.
function(epd_package_owners variable)
    set(owners)
    foreach(file ${ARGN})
        epd_deb_owner(${file} owner)
        list(APPEND owners ${owner})
    endforeach()
    set(${variable} ${owners} PARENT_SCOPE)
endfunction()

# The packages, their documents and the kit's licences, once every board library has said what
# it needs. A macro: CPack reads its settings from the scope it is included in.
macro(epd_package)
    get_property(epd_simulated GLOBAL PROPERTY EPD_PACKAGE_SIMULATED)
    if(epd_simulated)
        set(EPDKIT_PACKAGE_NAME epdkit-sim)
        set(epd_other_package epdkit)
    else()
        set(EPDKIT_PACKAGE_NAME epdkit)
        set(epd_other_package epdkit-sim)
    endif()
    set(EPDKIT_DEV_PACKAGE_NAME ${EPDKIT_PACKAGE_NAME}-dev)
    set(EPDKIT_NETWORK_PACKAGE_NAME ${EPDKIT_PACKAGE_NAME}-network)
    epd_package_documents()
    epd_strip_installed_archives()

    # Every component but the stand-ins (for the real libraries' tests) is packaged: dev,
    # network and python each in a package of its own, all others in the runtime package.
    set(CPACK_DEB_COMPONENT_INSTALL ON)
    get_cmake_property(CPACK_COMPONENTS_ALL COMPONENTS)
    list(FILTER CPACK_COMPONENTS_ALL EXCLUDE REGEX "^stand_in_")
    foreach(epd_component ${CPACK_COMPONENTS_ALL})
        string(TOUPPER ${epd_component} epd_upper)
        if(epd_component MATCHES "^(dev|network|python)$")
            set(CPACK_COMPONENT_${epd_upper}_GROUP ${epd_component})
        else()
            set(CPACK_COMPONENT_${epd_upper}_GROUP runtime)
        endif()
    endforeach()

    # The runtime package: what its programs load, found by dpkg-shlibdeps, and each real board
    # library's package.
    get_property(epd_runtime_depends GLOBAL PROPERTY EPD_PACKAGE_RUNTIME_DEPENDS)
    list(REMOVE_DUPLICATES epd_runtime_depends)
    list(JOIN epd_runtime_depends ", " CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS)
    # The -dev package: the runtime package, and the development packages of what the kit's
    # static libraries link (epdkitConfig.cmake finds them with find_dependency).
    find_package(PNG REQUIRED)
    find_package(ZLIB REQUIRED)
    set(epd_linked ${PNG_LIBRARY} ${ZLIB_LIBRARY})
    # The picture library reads JPEG files with libjpeg-turbo.
    if(TARGET epd_picture_lib)
        find_package(JPEG REQUIRED)
        list(APPEND epd_linked ${JPEG_LIBRARY_RELEASE})
    endif()
    if(TARGET epd_text)
        list(APPEND epd_linked ${FREETYPE_LIBRARY_RELEASE} ${Fontconfig_LIBRARY} ${HarfBuzz_LIBRARY}
                               ${FriBidi_LIBRARY})
    endif()
    epd_package_owners(epd_dev_depends ${epd_linked})
    get_property(epd_board_depends GLOBAL PROPERTY EPD_PACKAGE_DEV_DEPENDS)
    list(PREPEND epd_dev_depends "${EPDKIT_PACKAGE_NAME} (= ${PROJECT_VERSION})")
    list(APPEND epd_dev_depends ${epd_board_depends})
    list(REMOVE_DUPLICATES epd_dev_depends)
    list(JOIN epd_dev_depends ", " CPACK_DEBIAN_DEV_PACKAGE_DEPENDS)
    # The text layer's default font (--text without --font); any other font does as well.
    # Each package's own fields: what is not set for a package is taken from the field of all
    # (CPACK_DEBIAN_PACKAGE_*), which stays empty.
    set(EPD_TEXT_FONT_PACKAGE "")
    if(TARGET epd_text)
        set(EPD_TEXT_FONT_PACKAGE fonts-dejavu-core)
        set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS ${EPD_TEXT_FONT_PACKAGE})
    endif()
    # The board libraries that would drive a panel, for a program built on the -dev package.
    get_property(epd_suggests GLOBAL PROPERTY EPD_PACKAGE_SUGGESTS)
    list(JOIN epd_suggests ", " CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS)
    get_property(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS GLOBAL
                 PROPERTY EPD_PACKAGE_LIBRARY_DIRS)

    set(CPACK_PACKAGE_NAME ${EPDKIT_PACKAGE_NAME})
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_CONTACT ${EPDKIT_PACKAGE_CONTACT})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${EPDKIT_PACKAGE_NAME})
    set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${EPDKIT_DEV_PACKAGE_NAME})
    set(CPACK_DEBIAN_NETWORK_PACKAGE_NAME ${EPDKIT_NETWORK_PACKAGE_NAME})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION misc)
    set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
    set(CPACK_DEBIAN_NETWORK_PACKAGE_SECTION net)
    # The network package: the runtime package's groups and folders (sysusers.d, tmpfiles.d,
    # made by its postinst), and what its programs load, found by dpkg-shlibdeps.
    set(CPACK_DEBIAN_NETWORK_PACKAGE_DEPENDS "${EPDKIT_PACKAGE_NAME} (= ${PROJECT_VERSION})")
    # Each ships the same files under the same names as its namesake of the other kind.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONFLICTS ${epd_other_package})
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_REPLACES ${epd_other_package})
    set(CPACK_DEBIAN_DEV_PACKAGE_CONFLICTS ${epd_other_package}-dev)
    set(CPACK_DEBIAN_DEV_PACKAGE_REPLACES ${epd_other_package}-dev)
    set(CPACK_DEBIAN_NETWORK_PACKAGE_CONFLICTS ${epd_other_package}-network)
    set(CPACK_DEBIAN_NETWORK_PACKAGE_REPLACES ${epd_other_package}-network)
    # The groups and the devices' rules take effect when the package is installed, and the
    # service's settings are the administrator's.
    set(epd_control ${PROJECT_BINARY_DIR}/runtime-debian)
    get_filename_component(EPDKIT_SYSUSERS_NAME ${EPDKIT_SYSUSERS_FILE} NAME)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/postinst.in ${epd_control}/postinst @ONLY)
    file(WRITE ${epd_control}/conffiles "${EPDKIT_WATCH_SETTINGS}\n")
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${epd_control}/postinst
                                                   ${epd_control}/conffiles)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

    if(epd_simulated)
        list(JOIN epd_simulated " and " epd_simulated)
        set(epd_runtime_summary
            "e-paper panel programs built for the simulated board (${epd_simulated})")
        set(epd_dev_summary "e-paper panel kit's development files, built for the simulated board")
        set(epd_network_summary
            "network feeds and a web page for e-paper panels, beside the simulated board")
        set(epd_board_text
            "This build's ${epd_simulated} programs run on the simulated board: they
drive no panel, but write what it would show as PNG files. Build the kit
where the board library is installed for programs that drive the panel.")
    else()
        set(epd_runtime_summary "programs for 1.54- to 4.2-inch e-paper panels")
        set(epd_dev_summary "driver and drawing kit for 1.54- to 4.2-inch e-paper panels")
        set(epd_network_summary "network feeds and a web page for e-paper panels")
        set(epd_board_text "Its programs drive the panel through the real board libraries.")
    endif()
    # Each package's description starts with its own summary line: none is prepended.
    set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "${epd_runtime_summary}
The demos, the show programs, which put a PNG or JPEG picture, two planes or
a text on the panel once or follow a file under the panel's rules, and
epd_picture,
which converts pictures; their manual pages, and the watch service
epdkit-watch@.service, with its settings in /etc/default/epdkit-watch and
the groups gpio and spi for the GPIO and SPI devices.
${epd_board_text}")
    set(CPACK_DEBIAN_DEV_DESCRIPTION "${epd_dev_summary}
The panel driver for each board library, the drawing library, the fonts,
the text layer, the simulated board and the picture conversion library, as
static libraries with headers in /usr/include/epdkit, the CMake package epdkit
and pkg-config files, for programs of your own; and examples of such programs
in /usr/share/doc/${EPDKIT_DEV_PACKAGE_NAME}/examples. A program links a board target: a
real board library where it is installed, or the simulated board, which
needs no panel.")
    set(CPACK_DEBIAN_NETWORK_DESCRIPTION "${epd_network_summary}
epdkit-mqtt and epdkit-http, which put the pictures of an MQTT broker or of
a URL into the folder that a watcher follows, epdkit-publish, which sends a
picture to panels over MQTT, and epdkit-web, a page to see the panel and put
a picture or a text on it; their manual pages and services. None of them
drives the panel: the watcher of ${EPDKIT_PACKAGE_NAME} does, under its rules.")
    unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_STRIP_FILES ON)  # the programs and the static libraries without debug information
    set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
    # The settings reach cpack as they are written here: quotes in a description included.
    set(CPACK_VERBATIM_VARIABLES ON)
    get_property(epd_refusals GLOBAL PROPERTY EPD_PACKAGE_REFUSALS)
    list(JOIN epd_refusals "\n" EPD_PACKAGE_REFUSAL)
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/EpdCPackOptions.cmake)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/EpdCPackOptions.cmake.in
                   ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
    epd_python_cpack()  # python/CMakeLists.txt: python3-epdkit beside them
    epd_package_facts()
    set(CPACK_GENERATOR DEB)
    include(CPack)
endmacro()

# What the package checks (scripts/deb_check.sh) hold the packages to: their names, and each
# one's description as it is meant, in the build folder.
function(epd_package_facts)
    set(packages ${EPDKIT_PACKAGE_NAME} ${EPDKIT_DEV_PACKAGE_NAME})
    file(WRITE ${PROJECT_BINARY_DIR}/package/${EPDKIT_PACKAGE_NAME}.description
         "${CPACK_DEBIAN_RUNTIME_DESCRIPTION}\n")
    file(WRITE ${PROJECT_BINARY_DIR}/package/${EPDKIT_DEV_PACKAGE_NAME}.description
         "${CPACK_DEBIAN_DEV_DESCRIPTION}\n")
    set(network "")
    get_property(bridges GLOBAL PROPERTY EPD_BRIDGE_PROGRAMS)
    if(bridges)
        set(network ${EPDKIT_NETWORK_PACKAGE_NAME})
        list(APPEND packages ${network})
        file(WRITE ${PROJECT_BINARY_DIR}/package/${network}.description
             "${CPACK_DEBIAN_NETWORK_DESCRIPTION}\n")
    endif()
    if(CPACK_DEBIAN_PYTHON_DESCRIPTION)
        list(APPEND packages ${EPD_PYTHON_PACKAGE_NAME})
        file(WRITE ${PROJECT_BINARY_DIR}/package/${EPD_PYTHON_PACKAGE_NAME}.description
             "${CPACK_DEBIAN_PYTHON_DESCRIPTION}\n")
    endif()
    list(JOIN packages " " packages)
    list(JOIN bridges " " bridges)
    string(REPLACE "\n" " " refusal "${EPD_PACKAGE_REFUSAL}")
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/epdkit-package.sh CONTENT
"# What the package checks need to know of this build's packages; generated by CMake.
EPD_PACKAGES='${packages}'
EPD_RUNTIME_PACKAGE='${EPDKIT_PACKAGE_NAME}'
EPD_DEV_PACKAGE='${EPDKIT_DEV_PACKAGE_NAME}'
EPD_NETWORK_PACKAGE='${network}'
EPD_NETWORK_PROGRAMS='${bridges}'
EPD_PACKAGE_REFUSED='${refusal}'
EPD_SETTINGS_FILE='${EPDKIT_WATCH_SETTINGS}'
")
endfunction()

# The licences and the changelog in share/doc/<package>/ of the runtime and -dev packages: the
# copyright file in Debian's machine-readable form, made from LICENSE and the fonts' licence
# so that neither is written twice, the changelog compressed as Debian wants it, and the
# fonts' licence as it is; and the C++ examples with the -dev package.
function(epd_package_documents)
    set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${EPDKIT_PACKAGE_NAME})
    set(dev_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${EPDKIT_DEV_PACKAGE_NAME})
    set(network_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${EPDKIT_NETWORK_PACKAGE_NAME})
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
    install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
            DESTINATION ${dev_docdir} COMPONENT dev)
    install(FILES ${PROJECT_BINARY_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
            DESTINATION ${network_docdir} COMPONENT network)
    # The fonts' licence travels with them (in the programs and in libepdkit_fonts.a), beside
    # the kit's own.
    install(FILES ${ofl} DESTINATION ${docdir}/fonts)
    install(FILES ${ofl} DESTINATION ${dev_docdir}/fonts COMPONENT dev)
    install(FILES ${ofl} DESTINATION ${network_docdir}/fonts COMPONENT network)
    # The examples, to build against the installed kit as they are.
    install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
                  ${PROJECT_SOURCE_DIR}/examples/Makefile
                  ${PROJECT_SOURCE_DIR}/examples/status_card.cpp
                  ${PROJECT_SOURCE_DIR}/examples/showcase.cpp
                  ${PROJECT_SOURCE_DIR}/examples/door_sign.cpp
            DESTINATION ${dev_docdir}/examples COMPONENT dev)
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
# CMake strips itself, lose the compiler's notes as well. Each in the component it is
# installed with.
function(epd_strip_installed_archives)
    get_property(archives GLOBAL PROPERTY EPD_INSTALLED_ARCHIVES)
    get_property(programs GLOBAL PROPERTY EPD_INSTALLED_PROGRAMS)
    get_property(network GLOBAL PROPERTY EPD_BRIDGE_PROGRAMS)
    if(network)
        list(REMOVE_ITEM programs ${network})
        list(TRANSFORM network PREPEND ${CMAKE_INSTALL_BINDIR}/)
        epd_strip_on_install("${network}" COMPONENT network)
    endif()
    list(TRANSFORM archives PREPEND ${CMAKE_INSTALL_LIBDIR}/)
    list(TRANSFORM programs PREPEND ${CMAKE_INSTALL_BINDIR}/)
    epd_strip_on_install("${archives}" --strip-debug --enable-deterministic-archives
                         COMPONENT dev)
    epd_strip_on_install("${programs}")
endfunction()

# epd_strip_on_install(<files> [<strip option>...] [COMPONENT <component>])
function(epd_strip_on_install files)
    cmake_parse_arguments(PARSE_ARGV 1 STRIP "" "COMPONENT" "")
    list(JOIN STRIP_UNPARSED_ARGUMENTS " " options)
    set(component)
    if(STRIP_COMPONENT)
        set(component COMPONENT ${STRIP_COMPONENT})
    endif()
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            foreach(file ${files})
                execute_process(COMMAND \"${CMAKE_STRIP}\" ${options}
                    --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                    RESULT_VARIABLE failed)
                if(failed)
                    message(FATAL_ERROR \"cannot strip \${file}\")
                endif()
            endforeach()
        endif()" ${component})
endfunction()
