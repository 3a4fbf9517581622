# Installing the kit as a package: static libraries, public headers in include/epdkit/, the
# programs with their manual pages, the watch service's files, the CMake package epdkit
# (find_package(epdkit CONFIG)), pkg-config files, and the licences.
#
# What a program of yours is built with is component dev (the package epdkit-dev); the
# programs, the service and what they need to run are the default component (the package
# epdkit); the programs that feed a panel from the network, with their units, are component
# network (the package epdkit-network), so that a panel on the wall needs none of what they
# load; the Python package is component python. An install() without a COMPONENT puts its
# files into the runtime package: a unit file of the kit is one line,
#   install(FILES <unit> DESTINATION lib/systemd/system)
# and a program with its manual page one property (see epd_install_programs).
#
# A user's program links one board target, which brings the driver, the drawing library and
# the fonts with it; the board stays a link-time choice as it is for the demos:
#   epdkit::<lib>_sim   the simulated board, for every board library (always installed)
#   epdkit::<lib>       the real library, defined by epdkitConfig.cmake wherever that library
#                       is found when a program looks for the kit
# The driver's object code is the same for both: its headers never include the board
# library's, and the simulated board declares the same functions with the same signatures.
# Everything of one board library is installed by epd_board_install, a step of
# epd_board_library (cmake/EpdBoard.cmake).
include(GNUInstallDirs)  # lib/<multiarch> for the prefix /usr, as Debian wants
include(CMakePackageConfigHelpers)

set(EPDKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/epdkit)
set(EPDKIT_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/epdkit)
set(EPDKIT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# epd_export(<target> <name>): installs a library of the kit as epdkit::<name>, with the file
# name libepdkit_<name>.a, its headers found as <epdkit/...> from the installed include/,
# and C++17 for the programs that use them.
function(epd_export target name)
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        set_target_properties(${target} PROPERTIES OUTPUT_NAME epdkit_${name})
        set_property(GLOBAL APPEND PROPERTY EPD_INSTALLED_ARCHIVES
                     ${CMAKE_STATIC_LIBRARY_PREFIX}epdkit_${name}${CMAKE_STATIC_LIBRARY_SUFFIX})
    endif()
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${target} INTERFACE cxx_std_17)
    install(TARGETS ${target} EXPORT epdkitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
            COMPONENT dev)
endfunction()

epd_export(epd_geometry geometry)
epd_export(epd_panel panel)
epd_export(epd_show show)
epd_export(epd_font_headers font_headers)
epd_export(epd_fonts fonts)
epd_export(epd_gui gui)
epd_export(epd_sim_core sim_core)
if(TARGET epd_picture_lib)
    epd_export(epd_picture_lib picture)
    epd_export(epd_options options)
endif()
if(TARGET epd_text)
    epd_export(epd_text text)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/driver/1in54_epd.h ${PROJECT_SOURCE_DIR}/driver/epd_clock.h
              ${PROJECT_SOURCE_DIR}/driver/epd_driver.h
              ${PROJECT_SOURCE_DIR}/gui/epd_gui.h
              ${PROJECT_SOURCE_DIR}/fonts/fonts.h ${PROJECT_SOURCE_DIR}/panel/epd_geometry.h
              ${PROJECT_SOURCE_DIR}/panel/epd_panel.h ${PROJECT_SOURCE_DIR}/show/epd_show.h
        DESTINATION ${EPDKIT_HEADER_DIR} COMPONENT dev)
if(TARGET epd_picture_lib)
    install(FILES ${PROJECT_SOURCE_DIR}/picture/epd_picture.h
                  ${PROJECT_SOURCE_DIR}/picture/picture_rotate.h
                  ${PROJECT_SOURCE_DIR}/programs/options/command_line.h
            DESTINATION ${EPDKIT_HEADER_DIR} COMPONENT dev)
endif()
if(TARGET epd_text)
    # Its one header includes the drawing library's and neither FreeType's nor fontconfig's.
    install(FILES ${PROJECT_SOURCE_DIR}/gui/text/epd_text.h DESTINATION ${EPDKIT_HEADER_DIR}
            COMPONENT dev)
endif()
# What tests read of the simulated board, beside the geometry it includes.
install(FILES ${PROJECT_SOURCE_DIR}/sim/sim.h DESTINATION ${EPDKIT_HEADER_DIR} COMPONENT dev)

# pkg-config files. The prefix is found from the file's own place, so an installed tree can
# move.
file(RELATIVE_PATH EPDKIT_PC_TO_PREFIX /${EPDKIT_PC_DIR} /)
string(REGEX REPLACE "/$" "" EPDKIT_PC_TO_PREFIX "${EPDKIT_PC_TO_PREFIX}")

# epd_pkg_config(<file> <description> <requires> <cflags> <libs>)
function(epd_pkg_config file description requires cflags libs)
    set(PC_NAME ${file})
    set(PC_DESCRIPTION "${description}")
    set(PC_REQUIRES "${requires}")
    set(PC_CFLAGS "${cflags}")
    set(PC_LIBS "${libs}")
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/epdkit.pc.in
                   ${PROJECT_BINARY_DIR}/pkgconfig/${file}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${file}.pc DESTINATION ${EPDKIT_PC_DIR}
            COMPONENT dev)
endfunction()

epd_pkg_config(epdkit "drawing library and fonts; link a board too (epdkit-lgpio-sim, ...)"
               "" "-I\${includedir}" "-L\${libdir} -lepdkit_gui -lepdkit_fonts")
if(TARGET epd_picture_lib)
    epd_pkg_config(epdkit-picture "picture conversion: PNG and JPEG files to the panel's two planes and back"
                   "libpng, zlib, libjpeg" "-I\${includedir}" "-L\${libdir} -lepdkit_options -lepdkit_picture -pthread")
endif()

if(TARGET epd_text)
    # A static library: a program that links it links FreeType, fontconfig, HarfBuzz and
    # FriBidi too.
    epd_pkg_config(epdkit-text "UTF-8 text in any script and font on the canvas, on FreeType"
                   "epdkit, freetype2, fontconfig, harfbuzz, fribidi" "-I\${includedir}"
                   "-L\${libdir} -lepdkit_text")
endif()

# The watch service's system files, beside its unit (programs/epd_show/): its settings, with
# every setting commented, where the unit reads them (/etc/default for the prefix /usr, the
# prefix's etc/ otherwise), kept when they exist, as they are the administrator's; and the
# groups that may use GPIO and SPI with the devices given to them, where systemd and udev
# look below the prefix (/usr/lib, /usr/local/lib). The package makes the groups when it is
# installed (cmake/debian/postinst.in).
set(EPDKIT_SYSUSERS_FILE ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d/epdkit.conf)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/system/epdkit.sysusers DESTINATION lib/sysusers.d
        RENAME epdkit.conf)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/system/60-epdkit.rules DESTINATION lib/udev/rules.d)
# The folders shared with the network's bridges and the web page: the watched one and the
# watcher's published state, each set-group-ID of its group.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/system/epdkit.tmpfiles DESTINATION lib/tmpfiles.d
        RENAME epdkit.conf)
set(EPDKIT_WATCH_SETTINGS ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default/epdkit-watch)
install(CODE "
    # The folder the unit reads, for the prefix it was made for; below another prefix, its etc/.
    if(CMAKE_INSTALL_PREFIX STREQUAL [[${CMAKE_INSTALL_PREFIX}]])
        set(epd_settings [[${EPDKIT_WATCH_SETTINGS}]])
    else()
        set(epd_settings \${CMAKE_INSTALL_PREFIX}/etc/default/epdkit-watch)
    endif()
    if(EXISTS \$ENV{DESTDIR}\${epd_settings})
        message(STATUS \"Kept: \$ENV{DESTDIR}\${epd_settings}, the watch service's settings\")
    else()
        get_filename_component(epd_folder \${epd_settings} DIRECTORY)
        file(INSTALL DESTINATION \${epd_folder} TYPE FILE  # under DESTDIR, as any install
             FILES [[${CMAKE_CURRENT_LIST_DIR}/system/epdkit-watch.default]]
             RENAME epdkit-watch)
    endif()")

# The flag that names a folder to a compiler or linker, unless it searches the folder anyway.
function(epd_search_flag flag folder implicit variable)
    set(${variable} "" PARENT_SCOPE)
    if(folder AND NOT folder IN_LIST implicit)
        set(${variable} " ${flag}${folder}" PARENT_SCOPE)
    endif()
endfunction()

# Everything of one board library that is installed; a step of epd_board_library.
function(epd_board_install)
    epd_export(epd_driver_${lib} driver_${lib})
    epd_export(epd_sim_${lib} sim_${lib})
    target_include_directories(epd_sim_${lib} INTERFACE
        $<INSTALL_INTERFACE:${EPDKIT_HEADER_DIR}/sim/${lib}>)
    add_library(epdkit_${lib}_sim INTERFACE)
    target_link_libraries(epdkit_${lib}_sim INTERFACE epd_show epd_driver_${lib} epd_gui epd_fonts
                                                      epd_sim_${lib})
    epd_export(epdkit_${lib}_sim ${lib}_sim)

    list(TRANSFORM BOARD_PUBLIC_HEADERS PREPEND ${dir}/ OUTPUT_VARIABLE headers)
    install(FILES ${headers} DESTINATION ${EPDKIT_HEADER_DIR} COMPONENT dev)
    # The stand-in's headers in a folder of their own, on the include path only of programs
    # that link the simulated board: they never meet the real library's.
    list(TRANSFORM BOARD_HEADERS PREPEND ${dir}/sim/include/ OUTPUT_VARIABLE headers)
    install(FILES ${headers} DESTINATION ${EPDKIT_HEADER_DIR}/sim/${lib} COMPONENT dev)

    # The real library wherever this build found it: its folders, where the compiler and the
    # linker do not search them by themselves; a library found nowhere is left to the
    # default paths and LDFLAGS.
    set(include_dir "")
    set(library_dir "")
    if(${LIB}_INCLUDE_DIR AND ${LIB}_LIBRARY)
        set(include_dir ${${LIB}_INCLUDE_DIR})
        get_filename_component(library_dir ${${LIB}_LIBRARY} DIRECTORY)
    endif()
    epd_search_flag(-I "${include_dir}" "${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES}" cflags)
    epd_search_flag(-L "${library_dir}" "${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES}" ldflags)
    string(STRIP "${cflags}" cflags)
    set(driver "-L\${libdir} -lepdkit_show -lepdkit_driver_${lib} -lepdkit_panel")
    string(STRIP "${driver}${ldflags} -l${BOARD_LIBRARY} -lepdkit_platform ${BOARD_PC_LIBS}" libs)
    epd_pkg_config(epdkit-${lib}
                   "panel driver, drawing library and fonts on the real ${BOARD_TITLE}"
                   "epdkit" "${cflags}" "${libs}")
    epd_pkg_config(epdkit-${lib}-sim
                   "panel driver, drawing library and fonts on the simulated board (${BOARD_TITLE})"
                   "epdkit, libpng, zlib" "-I\${includedir}/epdkit/sim/${lib}"
                   "${driver} -lepdkit_sim_${lib} -lepdkit_sim_core -lepdkit_panel")

    # The real board target of epdkitConfig.cmake: found when a program asks for the kit,
    # first where this build found the library.
    string(CONCAT line "_epdkit_real_board(${lib} ${BOARD_LIBRARY} \"${BOARD_HEADERS}\" "
                       "\"${include_dir}\" \"${library_dir}\" \"${BOARD_PC_LIBS}\")\n")
    set_property(GLOBAL APPEND_STRING PROPERTY EPDKIT_CONFIG_BOARDS "${line}")
endfunction()

# epd_manual(<name> <summary> [PROGRAM <target>] [TEXT <file>] [SECTION <n>]): the manual page
# share/man/man<n>/<name>.<n>.gz (section 1 unless said), made from what `<target> --help`
# prints (so that the two cannot differ) or, for a program without --help or a page of
# another section, from a text file (which tests/docs/test_pages.py holds to the code).
function(epd_manual name summary)
    cmake_parse_arguments(PARSE_ARGV 2 MANUAL "" "PROGRAM;TEXT;SECTION;COMPONENT" "")
    if(NOT MANUAL_SECTION)
        set(MANUAL_SECTION 1)
    endif()
    set(component)
    if(MANUAL_COMPONENT)
        set(component COMPONENT ${MANUAL_COMPONENT})
    endif()
    set(page ${PROJECT_BINARY_DIR}/man/${name}.${MANUAL_SECTION}.gz)
    set(script ${PROJECT_SOURCE_DIR}/cmake/EpdManual.cmake)
    set(args -DNAME=${name} "-DSUMMARY=${summary}" -DVERSION=${PROJECT_VERSION}
             -DOUTPUT=${page} -DSECTION=${MANUAL_SECTION})
    if(MANUAL_PROGRAM)
        if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
            return()  # the program cannot run here to say what its page holds
        endif()
        list(APPEND args "-DPROGRAM=$<TARGET_FILE:${MANUAL_PROGRAM}>"
                         "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
        set(depends ${MANUAL_PROGRAM})
    else()
        list(APPEND args -DTEXT=${MANUAL_TEXT})
        set(depends ${MANUAL_TEXT})
    endif()
    add_custom_command(OUTPUT ${page} COMMAND ${CMAKE_COMMAND} ${args} -P ${script}
                       DEPENDS ${depends} ${script} VERBATIM
                       COMMENT "Manual page ${name}(${MANUAL_SECTION})")
    string(MAKE_C_IDENTIFIER ${name} target)
    add_custom_target(epd_manual_${target} ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${MANUAL_SECTION} ${component})
endfunction()

# epd_programs_in(<directory> <variable>): the executables with an EPD_SUMMARY made in the
# directory and below it.
function(epd_programs_in directory variable)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    set(programs)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        get_target_property(summary ${target} EPD_SUMMARY)
        if(type STREQUAL "EXECUTABLE" AND summary)
            list(APPEND programs ${target})
        endif()
    endforeach()
    foreach(subdirectory ${subdirectories})
        epd_programs_in(${subdirectory} below)
        list(APPEND programs ${below})
    endforeach()
    set(${variable} ${programs} PARENT_SCOPE)
endfunction()

# The programs and their manual pages, once every board library has made its own: every
# executable of the tree with an EPD_SUMMARY, the line of its manual page, which
# epd_board_program gives each program of a board library. Another program of the runtime
# package needs that one line,
#   set_target_properties(<target> PROPERTIES EPD_SUMMARY "<what it does>")
# in a folder added before this runs, and EPD_MANUAL_TEXT (a text file of --help's form) where
# it has no --help.
function(epd_install_programs)
    if(TARGET epd_picture)
        set_target_properties(epd_picture PROPERTIES EPD_SUMMARY
            "turn PNG pictures into the 1.54-inch e-paper panel's planes and back")
    endif()
    epd_programs_in(${PROJECT_SOURCE_DIR} programs)
    # The bridges and the web page (programs/CMakeLists.txt) go into their own package.
    get_property(network GLOBAL PROPERTY EPD_BRIDGE_PROGRAMS)
    set(panel_programs ${programs})
    if(network)
        list(REMOVE_ITEM panel_programs ${network})
        install(TARGETS ${network} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT network)
    endif()
    install(TARGETS ${panel_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    set_property(GLOBAL APPEND PROPERTY EPD_INSTALLED_PROGRAMS ${programs})
    # The pages that are no program's: the simulated board's settings, the watch service.
    epd_manual(epd-sim "the e-paper kit's simulated board and its settings" SECTION 7
               TEXT ${PROJECT_SOURCE_DIR}/sim/epd-sim.7.txt)
    epd_manual(epdkit-watch@.service "the e-paper panel following a picture file, as a service"
               SECTION 8 TEXT ${PROJECT_SOURCE_DIR}/programs/epd_show/epdkit-watch@.service.8.txt)
    foreach(program ${programs})
        get_target_property(summary ${program} EPD_SUMMARY)
        get_target_property(text ${program} EPD_MANUAL_TEXT)
        set(component)
        if(program IN_LIST network)
            set(component COMPONENT network)
        endif()
        if(text)
            epd_manual(${program} "${summary}" TEXT ${text} ${component})
        else()
            epd_manual(${program} "${summary}" PROGRAM ${program} ${component})
        endif()
    endforeach()
endfunction()

# The CMake package, once every board library has added its real board target.
function(epd_install_cmake_package)
    install(EXPORT epdkitTargets NAMESPACE epdkit:: DESTINATION ${EPDKIT_CMAKE_DIR}
            COMPONENT dev)
    get_property(EPDKIT_CONFIG_BOARDS GLOBAL PROPERTY EPDKIT_CONFIG_BOARDS)
    # epdkit::text links FreeType's, fontconfig's, HarfBuzz's and FriBidi's targets, which a
    # program must find too: the last two with the kit's own find modules, installed beside.
    if(TARGET epd_text)
        set(EPDKIT_TEXT_DEPENDENCIES "find_dependency(Freetype)
find_dependency(Fontconfig)
set(_epdkit_module_path \${CMAKE_MODULE_PATH})
list(PREPEND CMAKE_MODULE_PATH \${CMAKE_CURRENT_LIST_DIR})
find_dependency(HarfBuzz)
find_dependency(FriBidi)
set(CMAKE_MODULE_PATH \${_epdkit_module_path})")
        install(FILES ${PROJECT_SOURCE_DIR}/cmake/FindHarfBuzz.cmake
                      ${PROJECT_SOURCE_DIR}/cmake/FindFriBidi.cmake
                DESTINATION ${EPDKIT_CMAKE_DIR} COMPONENT dev)
    endif()
    configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/epdkitConfig.cmake.in
                                  ${PROJECT_BINARY_DIR}/epdkitConfig.cmake
                                  INSTALL_DESTINATION ${EPDKIT_CMAKE_DIR})
    # 0.x: a request for 0.1 takes any 0.1.x from 0.1 on; one for 0.2 or 1.0 takes none.
    write_basic_package_version_file(${PROJECT_BINARY_DIR}/epdkitConfigVersion.cmake
                                     COMPATIBILITY SameMinorVersion)
    install(FILES ${PROJECT_BINARY_DIR}/epdkitConfig.cmake
                  ${PROJECT_BINARY_DIR}/epdkitConfigVersion.cmake
            DESTINATION ${EPDKIT_CMAKE_DIR} COMPONENT dev)
endfunction()
