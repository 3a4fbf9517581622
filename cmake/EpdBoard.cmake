# The board libraries. Everything the kit has once per board library is made by one function,
# epd_board_library(<lib>), which board/CMakeLists.txt calls for each name of its one list.
# What the build needs to know of a library is in board/<lib>/board.cmake.
#
# For each board library <lib> (upper case <LIB>):
#   EPD_<LIB>  AUTO | REAL | SIM   the real library where it is found (AUTO), or the simulated
#              board; the real one is looked for by header and library name wherever
#              CMAKE_PREFIX_PATH and the usual variables say (<LIB>_INCLUDE_DIR, <LIB>_LIBRARY).
#              Empty (the default): as EPD_BOARDS says for all of them (default AUTO).
#   EPD_TEST_PROGRAMS_AS_BUILT     ON when the "real" libraries found are the simulated board's
#              stand-ins installed as real ones: the program tests then run the programs as
#              built, and no twins on the simulated board are made
#
# Targets of each board library:
#   epd_<lib>_headers    where <lgpio.h> (...) comes from: the real library's, or the stand-in's
#   epd_<lib>_runtime    what a program links: the real library and the platform's clock
#                        (epd_platform_clock, board/CMakeLists.txt), or the stand-in epd_sim_<lib>
#   epd_sim_<lib>        the stand-in on the simulated board (board/<lib>/sim/)
#   epd_stand_in_<lib>   the stand-in as a shared library with the real library's name, built on
#                        demand and installed by component stand_in_<lib>, for tests
#   epd_driver_<lib>     the panel driver with this library's set-up and transport
#   epd_demo_<lib>, epd_show_<lib>   the programs, and <program>_sim twins where they link the
#                        real library
#   epd_python_<lib>     the Python module epdkit._<lib>, linked as epd_show_<lib> is
# and, installed, epdkit::<lib>_sim (and epdkit::<lib> where the library is found), the
# pkg-config files epdkit-<lib>.pc and epdkit-<lib>-sim.pc, and the packages' Depends. What
# links the real library gets an install RUNPATH to its folder where the loader does not
# search it (EPD_<LIB>_RUNPATH).
set(EPD_BOARDS "AUTO" CACHE STRING
    "Board library choice for every board library without an EPD_<LIB> of its own: AUTO, REAL, SIM")
set_property(CACHE EPD_BOARDS PROPERTY STRINGS AUTO REAL SIM)
option(EPD_TEST_PROGRAMS_AS_BUILT
       "The real board libraries are the simulated board's stand-ins: test the programs as built"
       OFF)

# epd_board_library(<lib>): everything of board library <lib>. Each step is a function of the
# layer it belongs to; it reads lib, LIB, dir and the BOARD_* settings from here. A target that
# exists once per board library is one more step.
function(epd_board_library lib)
    string(TOUPPER ${lib} LIB)
    set(dir ${PROJECT_SOURCE_DIR}/board/${lib})
    include(${dir}/board.cmake)

    epd_board_choose()      # real library or simulated board: epd_<lib>_headers, _runtime
    epd_board_stand_in()    # epd_sim_<lib>, epd_stand_in_<lib>
    epd_board_driver()      # epd_driver_<lib>
    epd_add_demo()          # app/CMakeLists.txt: epd_demo_<lib>
    if(EPD_BUILD_TOOLS)
        epd_add_show()      # programs/epd_show/CMakeLists.txt: epd_show_<lib>
        epd_add_python_module()  # python/CMakeLists.txt: epdkit._<lib> (and epdkit._sim)
    endif()
    epd_board_install()     # cmake/EpdInstall.cmake: epdkit::<lib>_sim, headers, .pc files
    epd_board_package()     # cmake/EpdPackage.cmake: what the package depends on
    epd_board_summary()     # for configure's report and for the scripts
endfunction()

# What configure says of this board library's programs at its end (epd_board_report), and the
# lines of epdkit-build.sh, which the scripts that check an install or a package read.
function(epd_board_summary)
    get_property(programs GLOBAL PROPERTY EPD_BOARD_PROGRAMS_${lib})
    list(JOIN programs ", " programs)
    set(library_dir "")
    if(EPD_${LIB}_REAL)
        set(board "the real ${BOARD_TITLE}, ${${LIB}_LIBRARY}")
        get_filename_component(library_dir ${${LIB}_LIBRARY} DIRECTORY)
    else()
        set(board "the SIMULATED board, not a panel: what it would show goes to PNG files")
    endif()
    set_property(GLOBAL APPEND PROPERTY EPD_BOARD_REPORT "  ${programs}: ${board}")

    list(JOIN BOARD_HEADERS " " headers)
    string(CONCAT lines
        "EPD_BOARD_REAL_${lib}=${EPD_${LIB}_REAL}\n"
        "EPD_BOARD_HEADERS_${lib}='${headers}'\n"
        "EPD_BOARD_OWNER_${lib}='${EPD_${LIB}_DEB_OWNER}'\n"
        "EPD_BOARD_RUNTIME_OWNER_${lib}='${EPD_${LIB}_DEB_RUNTIME_OWNER}'\n"
        "EPD_BOARD_RUNPATH_${lib}='${EPD_${LIB}_RUNPATH}'\n"
        "EPD_BOARD_PACKAGE_${lib}='${BOARD_DEB_PACKAGE}'\n"
        "EPD_BOARD_LIBRARY_DIR_${lib}='${library_dir}'\n")
    set_property(GLOBAL APPEND_STRING PROPERTY EPD_BOARD_SCRIPT_LINES "${lines}")
endfunction()

# Finds the real library by its headers and library name (neither ships a CMake or pkg-config
# file), and by EPD_<LIB> chooses it or the simulated board. Sets EPD_<LIB>_REAL.
function(epd_board_choose)
    set(EPD_${LIB} "" CACHE STRING
        "Board library ${BOARD_TITLE}: AUTO, REAL or SIM; empty: as EPD_BOARDS says")
    set_property(CACHE EPD_${LIB} PROPERTY STRINGS "" AUTO REAL SIM)
    list(GET BOARD_HEADERS 0 first_header)
    find_path(${LIB}_INCLUDE_DIR ${first_header} DOC "Where ${BOARD_TITLE}'s ${first_header} is")
    find_library(${LIB}_LIBRARY ${BOARD_LIBRARY} DOC "The ${BOARD_TITLE} library")
    set(found ON)
    foreach(header ${BOARD_HEADERS})
        if(NOT ${LIB}_INCLUDE_DIR OR NOT EXISTS ${${LIB}_INCLUDE_DIR}/${header})
            set(found OFF)
        endif()
    endforeach()
    if(NOT ${LIB}_LIBRARY)
        set(found OFF)
    endif()

    set(choice "${EPD_${LIB}}")
    set(option EPD_${LIB})
    if(choice STREQUAL "")
        set(choice "${EPD_BOARDS}")
        set(option EPD_BOARDS)
    endif()
    if(choice STREQUAL "REAL")
        if(NOT found)
            message(FATAL_ERROR "${option}=REAL but ${BOARD_TITLE} was not found: no "
                                "${BOARD_HEADERS} and lib${BOARD_LIBRARY} on the search path. "
                                "Install it (${BOARD_DEB_PACKAGE}) or add its prefix to "
                                "CMAKE_PREFIX_PATH.")
        endif()
        set(real ON)
    elseif(choice STREQUAL "SIM")
        set(real OFF)
    elseif(choice STREQUAL "AUTO")
        set(real ${found})
    else()
        message(FATAL_ERROR "${option} must be AUTO, REAL or SIM, not '${choice}'")
    endif()
    set(EPD_${LIB}_REAL ${real} CACHE INTERNAL "whether the programs link the real ${lib}")
    # An installed program finds the library where the dynamic loader looks by itself, and
    # anywhere else by its RUNPATH: installing drops the build's own search path.
    set(runpath "")
    set(searched OFF)
    if(real AND ${LIB}_LIBRARY MATCHES "\\.a$")
        set(searched ON)  # linked into the programs: nothing to load
    elseif(real)
        file(REAL_PATH ${${LIB}_LIBRARY} resolved)
        get_filename_component(folder ${resolved} DIRECTORY)
        epd_loader_searches(${folder} searched)
        if(NOT searched)
            set(runpath ${folder})
        endif()
    endif()
    set(EPD_${LIB}_RUNPATH "${runpath}" CACHE INTERNAL
        "the folder of the real ${lib}, where the loader does not look by itself")
    set(EPD_${LIB}_LOADER_FINDS ${searched} CACHE INTERNAL
        "whether the loader finds the real ${lib} without a RUNPATH")

    add_library(epd_${lib}_headers INTERFACE)
    add_library(epd_${lib}_runtime INTERFACE)
    if(real)
        target_include_directories(epd_${lib}_headers SYSTEM INTERFACE ${${LIB}_INCLUDE_DIR})
        # The clock after the library: where the "real" library is the simulated board's
        # stand-in, that defines the clock itself, and the platform's is not linked.
        target_link_libraries(epd_${lib}_runtime INTERFACE ${${LIB}_LIBRARY} epd_platform_clock)
    else()
        target_include_directories(epd_${lib}_headers INTERFACE ${dir}/sim/include)
        target_link_libraries(epd_${lib}_runtime INTERFACE epd_sim_${lib})
    endif()
    if(choice STREQUAL "AUTO" AND NOT real)
        list(JOIN BOARD_HEADERS ", " headers)
        string(CONCAT line "  ${BOARD_TITLE} was not found (${headers}, lib${BOARD_LIBRARY}): "
                           "install ${BOARD_DEB_PACKAGE}, or add its prefix to "
                           "CMAKE_PREFIX_PATH (or -D${option}=SIM: the simulated board is meant)")
        set_property(GLOBAL APPEND PROPERTY EPD_BOARD_NOT_FOUND "${line}")
    endif()
endfunction()

# epd_loader_searches(<folder> <variable>): whether the target system's dynamic loader finds
# a library in the folder by itself (its own folders and those of ld.so.conf, as ldconfig
# lists them), so that a program linked to it runs without a RUNPATH. A cross build asks
# the target's usual folders under the sysroot, as this machine's ldconfig speaks for itself.
function(epd_loader_searches folder variable)
    get_property(known GLOBAL PROPERTY EPD_LOADER_FOLDERS SET)
    if(NOT known)
        find_program(EPD_LDCONFIG ldconfig PATHS /sbin /usr/sbin)
        if(NOT CMAKE_CROSSCOMPILING AND EPD_LDCONFIG)
            set(folders /lib /usr/lib)  # the loader's own, searched whatever the cache says
            # -N -X: list the folders, touching neither the cache nor the links.
            execute_process(COMMAND ${EPD_LDCONFIG} -v -N -X OUTPUT_VARIABLE listing
                            ERROR_QUIET)
            string(REPLACE "\n" ";" lines "${listing}")
            foreach(line IN LISTS lines)
                if(line MATCHES "^(/[^:]+):")
                    list(APPEND folders ${CMAKE_MATCH_1})
                endif()
            endforeach()
        else()
            set(folders /lib /usr/lib /usr/local/lib)
            if(CMAKE_LIBRARY_ARCHITECTURE)
                list(APPEND folders /lib/${CMAKE_LIBRARY_ARCHITECTURE}
                                    /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
            endif()
            list(TRANSFORM folders PREPEND "${CMAKE_SYSROOT}")
        endif()
        set(resolved)
        foreach(entry IN LISTS folders)
            file(REAL_PATH ${entry} entry)
            list(APPEND resolved ${entry})
        endforeach()
        set_property(GLOBAL PROPERTY EPD_LOADER_FOLDERS ${resolved})
    endif()
    get_property(folders GLOBAL PROPERTY EPD_LOADER_FOLDERS)
    file(REAL_PATH ${folder} folder)
    if(folder IN_LIST folders)
        set(${variable} ON PARENT_SCOPE)
    else()
        set(${variable} OFF PARENT_SCOPE)
    endif()
endfunction()

# epd_board_runpath(<target>): a program or module that links the real library finds it when
# installed, wherever the build found it (a step of the functions that make such targets).
function(epd_board_runpath target)
    if(EPD_${LIB}_RUNPATH)
        set_property(TARGET ${target} APPEND PROPERTY INSTALL_RPATH ${EPD_${LIB}_RUNPATH})
    endif()
endfunction()

# The stand-in on the simulated board, and the same as a shared library named as the real one
# (lib<name>.so.<version>, headers at include/) for the build that tests the real-library
# configuration on any machine.
function(epd_board_stand_in)
    add_library(epd_sim_${lib} STATIC ${dir}/sim/${lib}_sim.cpp)
    target_include_directories(epd_sim_${lib} PUBLIC $<BUILD_INTERFACE:${dir}/sim/include>)
    target_link_libraries(epd_sim_${lib} PUBLIC epd_sim_core)

    add_library(epd_stand_in_${lib} SHARED EXCLUDE_FROM_ALL ${dir}/sim/${lib}_sim.cpp)
    target_include_directories(epd_stand_in_${lib} PRIVATE ${dir}/sim/include)
    target_link_libraries(epd_stand_in_${lib} PRIVATE epd_sim_core)
    set_target_properties(epd_stand_in_${lib} PROPERTIES
        OUTPUT_NAME ${BOARD_LIBRARY} SOVERSION ${BOARD_SOVERSION}
        LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/stand-ins/${lib})
    list(TRANSFORM BOARD_HEADERS PREPEND ${dir}/sim/include/ OUTPUT_VARIABLE headers)
    install(TARGETS epd_stand_in_${lib} LIBRARY DESTINATION lib
            COMPONENT stand_in_${lib} EXCLUDE_FROM_ALL)
    install(FILES ${headers} DESTINATION include COMPONENT stand_in_${lib} EXCLUDE_FROM_ALL)
endfunction()

# The panel driver over this library: the sequences both share (epd_driver_common) with its
# board set-up, byte transport and whatever access layer it has.
function(epd_board_driver)
    list(TRANSFORM BOARD_SOURCES PREPEND ${dir}/ OUTPUT_VARIABLE sources)
    add_library(epd_driver_${lib} STATIC ${sources} $<TARGET_OBJECTS:epd_driver_common>)
    target_include_directories(epd_driver_${lib} PUBLIC $<BUILD_INTERFACE:${dir}>
                                                        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/driver>)
    target_link_libraries(epd_driver_${lib} PUBLIC epd_geometry epd_panel
                                            PRIVATE $<BUILD_INTERFACE:epd_${lib}_headers>)
endfunction()

# epd_board_program(<name> SUMMARY <text> [MANUAL <template>] SOURCES <source>...
#                   [LINK <target>...]): one program of this board library, linked to its
# runtime (the real library or the simulated board) and to its headers, and its twin
# <name>_sim on the simulated board where the runtime is the real library, for the tests.
# EPD_PROGRAM_<name>_ON_SIM names whichever of the two runs on the simulated board. SUMMARY is
# the line of its manual page; a program without --help gives its page's text as a template
# (@NAME@ the program, BOARD_* of board.cmake).
function(epd_board_program name)
    cmake_parse_arguments(PARSE_ARGV 1 PROGRAM "" "SUMMARY;MANUAL" "SOURCES;LINK")
    set(programs ${name})
    set(on_sim ${name})
    if(EPD_${LIB}_REAL AND NOT EPD_TEST_PROGRAMS_AS_BUILT)
        list(APPEND programs ${name}_sim)
        set(on_sim ${name}_sim)
    endif()
    foreach(program ${programs})
        add_executable(${program} ${PROGRAM_SOURCES})
        set(summary "${PROGRAM_SUMMARY}")
        if(program STREQUAL name)
            target_link_libraries(${program} PRIVATE epd_driver_${lib} ${PROGRAM_LINK}
                                                     epd_${lib}_headers epd_${lib}_runtime)
            epd_board_runpath(${program})
        else()
            target_link_libraries(${program} PRIVATE epd_driver_${lib} ${PROGRAM_LINK}
                                                     epd_sim_${lib})
            string(APPEND summary ", on the simulated board")
        endif()
        set_target_properties(${program} PROPERTIES EPD_SUMMARY "${summary}")
        if(PROGRAM_MANUAL)
            # Twice: the board's own text, which comes in the first time, names the program.
            set(NAME ${program})
            file(READ ${PROGRAM_MANUAL} text)
            string(CONFIGURE "${text}" text @ONLY)
            string(CONFIGURE "${text}" text @ONLY)
            set(file ${PROJECT_BINARY_DIR}/man/${program}.txt)
            file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROGRAM_MANUAL})
            set_target_properties(${program} PROPERTIES EPD_MANUAL_TEXT ${file})
        endif()
    endforeach()
    set(EPD_PROGRAM_${name}_ON_SIM ${on_sim} CACHE INTERNAL "${name} on the simulated board")
    set_property(GLOBAL APPEND PROPERTY EPD_BOARD_PROGRAMS ${programs})
    set_property(GLOBAL APPEND PROPERTY EPD_BOARD_PROGRAMS_${lib} ${name})
endfunction()

# After the last board library: which board each program got, said so that nobody misses it.
function(epd_board_report)
    get_property(report GLOBAL PROPERTY EPD_BOARD_REPORT)
    get_property(not_found GLOBAL PROPERTY EPD_BOARD_NOT_FOUND)
    list(JOIN report "\n" report)
    message(NOTICE "Boards of the programs:\n${report}")
    if(not_found)
        list(JOIN not_found "\n" not_found)
        message(WARNING "Programs built for the simulated board run without a panel.\n"
                        "${not_found}")
    endif()
endfunction()
