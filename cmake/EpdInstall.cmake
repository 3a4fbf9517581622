# Installing the kit as a package: static libraries, public headers in include/epdkit/, the
# programs, the CMake package epdkit (find_package(epdkit CONFIG)) and pkg-config files.
#
# A user's program links one board target, which brings the driver, the drawing library and
# the fonts with it; the board stays a link-time choice as it is for the demos:
#   epdkit::lgpio_sim, epdkit::wiringpi_sim   the simulated board (always installed)
#   epdkit::lgpio, epdkit::wiringpi           the real library, defined by the package file
#                                             wherever that library is installed
# The driver's object code is the same for both: its headers never include the board
# library's, and the simulated board declares the same functions with the same signatures.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(EPDKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/epdkit)
set(EPDKIT_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/epdkit)

# epd_export(<target> <name>): installs a library of the kit as epdkit::<name>, with the file
# name libepdkit_<name>.a, its headers found as <epdkit/...> from the installed include/,
# and C++17 for the programs that use them.
function(epd_export target name)
    set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        set_target_properties(${target} PROPERTIES OUTPUT_NAME epdkit_${name})
    endif()
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    target_compile_features(${target} INTERFACE cxx_std_17)
    install(TARGETS ${target} EXPORT epdkitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
endfunction()

epd_export(epd_geometry geometry)
epd_export(epd_font_headers font_headers)
epd_export(epd_fonts fonts)
epd_export(epd_gui gui)
epd_export(lgpio_port lgpio_port)
epd_export(epd_driver_lgpio driver_lgpio)
epd_export(epd_driver_wiringpi driver_wiringpi)
epd_export(epd_sim_core sim_core)
epd_export(epd_sim_lgpio sim_lgpio)
epd_export(epd_sim_wiringpi sim_wiringpi)
target_include_directories(epd_sim_lgpio INTERFACE
    $<INSTALL_INTERFACE:${EPDKIT_HEADER_DIR}/sim/lgpio>)
target_include_directories(epd_sim_wiringpi INTERFACE
    $<INSTALL_INTERFACE:${EPDKIT_HEADER_DIR}/sim/wiringpi>)
if(TARGET epd_picture_lib)
    epd_export(epd_picture_lib picture)
endif()

# The simulated board targets, one per board library: everything a program needs.
foreach(board lgpio wiringpi)
    add_library(epdkit_${board}_sim INTERFACE)
    target_link_libraries(epdkit_${board}_sim INTERFACE epd_driver_${board} epd_gui epd_fonts
                                                        epd_sim_${board})
    epd_export(epdkit_${board}_sim ${board}_sim)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/driver/1in54_epd.h ${PROJECT_SOURCE_DIR}/driver/1in54_epd_wiringpi.h
              ${PROJECT_SOURCE_DIR}/board/lgpio_port.h ${PROJECT_SOURCE_DIR}/gui/epd_gui.h
              ${PROJECT_SOURCE_DIR}/fonts/fonts.h ${PROJECT_SOURCE_DIR}/geometry/epd_geometry.h
        DESTINATION ${EPDKIT_HEADER_DIR})
if(TARGET epd_picture_lib)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/epd_picture/epd_picture.h
                  ${PROJECT_SOURCE_DIR}/tools/epd_picture/picture_rotate.h
                  ${PROJECT_SOURCE_DIR}/tools/epd_picture/command_line.h
            DESTINATION ${EPDKIT_HEADER_DIR})
endif()
# What tests read of the simulated board, beside the geometry it includes. The board's library
# headers live in folders of their own, on the include path only of programs that link the
# simulated board: they never meet a real lgpio.h.
install(FILES ${PROJECT_SOURCE_DIR}/sim/sim.h DESTINATION ${EPDKIT_HEADER_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/sim/include/lgpio/lgpio.h
        DESTINATION ${EPDKIT_HEADER_DIR}/sim/lgpio)
install(FILES ${PROJECT_SOURCE_DIR}/sim/include/wiringpi/wiringPi.h
              ${PROJECT_SOURCE_DIR}/sim/include/wiringpi/wiringPiSPI.h
        DESTINATION ${EPDKIT_HEADER_DIR}/sim/wiringpi)

# The programs, with their simulated twins where a real library was linked.
foreach(program epd_demo_lgpio epd_demo_wiringpi epd_show_lgpio epd_show_wiringpi epd_picture)
    foreach(name ${program} ${program}_sim)
        if(TARGET ${name})
            install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        endif()
    endforeach()
endforeach()

install(EXPORT epdkitTargets NAMESPACE epdkit:: DESTINATION ${EPDKIT_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/epdkitConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/epdkitConfig.cmake
                              INSTALL_DESTINATION ${EPDKIT_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/epdkitConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/epdkitConfig.cmake ${PROJECT_BINARY_DIR}/epdkitConfigVersion.cmake
        DESTINATION ${EPDKIT_CMAKE_DIR})

# pkg-config: epdkit (drawing library and fonts) and one file per board target, which
# requires it. The prefix is found from the file's own place, so an installed tree can move.
set(EPDKIT_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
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
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${file}.pc DESTINATION ${EPDKIT_PC_DIR})
endfunction()

set(sim_dir "\${includedir}/epdkit/sim")
epd_pkg_config(epdkit "drawing library and fonts; link a board too (epdkit-lgpio-sim, ...)"
               "" "-I\${includedir}" "-L\${libdir} -lepdkit_gui -lepdkit_fonts")
epd_pkg_config(epdkit-lgpio "panel driver, drawing library and fonts on the real lgpio"
               "epdkit" "" "-L\${libdir} -lepdkit_driver_lgpio -lepdkit_lgpio_port -llgpio")
epd_pkg_config(epdkit-lgpio-sim
               "panel driver, drawing library and fonts on the simulated board (lgpio)"
               "epdkit, libpng" "-I${sim_dir}/lgpio"
               "-L\${libdir} -lepdkit_driver_lgpio -lepdkit_lgpio_port -lepdkit_sim_lgpio -lepdkit_sim_core")
epd_pkg_config(epdkit-wiringpi "panel driver, drawing library and fonts on the real wiringPi"
               "epdkit" "" "-L\${libdir} -lepdkit_driver_wiringpi -lwiringPi")
epd_pkg_config(epdkit-wiringpi-sim
               "panel driver, drawing library and fonts on the simulated board (wiringPi)"
               "epdkit, libpng" "-I${sim_dir}/wiringpi"
               "-L\${libdir} -lepdkit_driver_wiringpi -lepdkit_sim_wiringpi -lepdkit_sim_core")
if(TARGET epd_picture_lib)
    epd_pkg_config(epdkit-picture "picture conversion: PNG files to the panel's two planes and back"
                   "libpng, zlib" "-I\${includedir}" "-L\${libdir} -lepdkit_picture -pthread")
endif()
