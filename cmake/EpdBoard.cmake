# Board selection at link time. The product code includes <lgpio.h> and <wiringPi.h> and calls
# the libraries' own functions; here we decide whether those come from the real library
# (a Raspberry Pi with the library installed) or from the simulated board in sim/.
#
#   EPD_LGPIO     AUTO | REAL | SIM   board library for epd_demo_lgpio
#   EPD_WIRINGPI  AUTO | REAL | SIM   board library for epd_demo_wiringpi
#
# Each choice yields two interface targets: epd_<lib>_headers (where the header comes from)
# and epd_<lib>_runtime (what the program links). The tests always link the simulated board.

set(EPD_LGPIO "AUTO" CACHE STRING "Board library for epd_demo_lgpio: AUTO, REAL or SIM")
set_property(CACHE EPD_LGPIO PROPERTY STRINGS AUTO REAL SIM)
set(EPD_WIRINGPI "AUTO" CACHE STRING "Board library for epd_demo_wiringpi: AUTO, REAL or SIM")
set_property(CACHE EPD_WIRINGPI PROPERTY STRINGS AUTO REAL SIM)

# epd_choose_board(<LIB> <variant> <header> <library>): finds the real library by its header
# and library name (liblgpio ships no pkg-config file), sets EPD_<LIB>_REAL to ON or OFF by the
# choice, and defines epd_<variant>_headers and epd_<variant>_runtime for it.
function(epd_choose_board lib variant header library_name)
    find_path(${lib}_INCLUDE_DIR ${header})
    find_library(${lib}_LIBRARY ${library_name})
    set(include_dir "${${lib}_INCLUDE_DIR}")
    set(library "${${lib}_LIBRARY}")
    set(choice "${EPD_${lib}}")
    if(include_dir AND library)
        set(found ON)
    else()
        set(found OFF)
    endif()
    if(choice STREQUAL "REAL")
        if(NOT found)
            message(FATAL_ERROR "EPD_${lib}=REAL but the library was not found "
                                "(${header} and lib${library_name})")
        endif()
        set(use_real ON)
    elseif(choice STREQUAL "SIM")
        set(use_real OFF)
    elseif(choice STREQUAL "AUTO")
        set(use_real ${found})
    else()
        message(FATAL_ERROR "EPD_${lib} must be AUTO, REAL or SIM, not '${choice}'")
    endif()
    set(EPD_${lib}_REAL ${use_real} PARENT_SCOPE)

    # The simulated board's headers; sim/CMakeLists.txt defines the stand-in libraries.
    add_library(epd_${variant}_headers INTERFACE)
    add_library(epd_${variant}_runtime INTERFACE)
    if(use_real)
        message(STATUS "${lib}: real library ${library}")
        target_include_directories(epd_${variant}_headers SYSTEM INTERFACE ${include_dir})
        target_link_libraries(epd_${variant}_runtime INTERFACE ${library})
    else()
        message(STATUS "${lib}: simulated board")
        target_include_directories(epd_${variant}_headers INTERFACE
                                   ${PROJECT_SOURCE_DIR}/sim/include/${variant})
        target_link_libraries(epd_${variant}_runtime INTERFACE epd_sim_${variant})
    endif()
endfunction()

epd_choose_board(LGPIO lgpio lgpio.h lgpio)
epd_choose_board(WIRINGPI wiringpi wiringPi.h wiringPi)
