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

# liblgpio ships no pkg-config file: look for the header and the library by name.
find_path(LGPIO_INCLUDE_DIR lgpio.h)
find_library(LGPIO_LIBRARY lgpio)
find_path(WIRINGPI_INCLUDE_DIR wiringPi.h)
find_library(WIRINGPI_LIBRARY wiringPi)

# epd_choose_board(<LIB> <real-include-dir> <real-library>) sets EPD_<LIB>_REAL to ON or OFF.
function(epd_choose_board lib include_dir library)
    set(choice "${EPD_${lib}}")
    if(include_dir AND library)
        set(found ON)
    else()
        set(found OFF)
    endif()
    if(choice STREQUAL "REAL")
        if(NOT found)
            message(FATAL_ERROR "EPD_${lib}=REAL but the library was not found "
                                "(header and library of ${lib})")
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
    if(use_real)
        message(STATUS "${lib}: real library ${library}")
    else()
        message(STATUS "${lib}: simulated board")
    endif()
endfunction()

epd_choose_board(LGPIO "${LGPIO_INCLUDE_DIR}" "${LGPIO_LIBRARY}")
epd_choose_board(WIRINGPI "${WIRINGPI_INCLUDE_DIR}" "${WIRINGPI_LIBRARY}")

# The simulated board's headers; sim/CMakeLists.txt defines the stand-in libraries.
set(EPD_SIM_LGPIO_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../sim/include/lgpio)
set(EPD_SIM_WIRINGPI_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/../sim/include/wiringpi)

add_library(epd_lgpio_headers INTERFACE)
add_library(epd_lgpio_runtime INTERFACE)
add_library(epd_wiringpi_headers INTERFACE)
add_library(epd_wiringpi_runtime INTERFACE)
if(EPD_LGPIO_REAL)
    target_include_directories(epd_lgpio_headers SYSTEM INTERFACE ${LGPIO_INCLUDE_DIR})
    target_link_libraries(epd_lgpio_runtime INTERFACE ${LGPIO_LIBRARY})
else()
    target_include_directories(epd_lgpio_headers INTERFACE ${EPD_SIM_LGPIO_INCLUDE})
    target_link_libraries(epd_lgpio_runtime INTERFACE epd_sim_lgpio)
endif()
if(EPD_WIRINGPI_REAL)
    target_include_directories(epd_wiringpi_headers SYSTEM INTERFACE ${WIRINGPI_INCLUDE_DIR})
    target_link_libraries(epd_wiringpi_runtime INTERFACE ${WIRINGPI_LIBRARY})
else()
    target_include_directories(epd_wiringpi_headers INTERFACE ${EPD_SIM_WIRINGPI_INCLUDE})
    target_link_libraries(epd_wiringpi_runtime INTERFACE epd_sim_wiringpi)
endif()
