# What the build needs to know of wiringPi. The function that makes everything of a board
# library from this is epd_board_library (cmake/EpdBoard.cmake).
set(BOARD_TITLE wiringPi)                         # the library's name as its makers write it
set(BOARD_HEADERS wiringPi.h wiringPiSPI.h)       # of the real library and of the stand-in
set(BOARD_LIBRARY wiringPi)                       # -lwiringPi
set(BOARD_SOVERSION 3)                            # libwiringPi.so.3, the stand-in for tests
set(BOARD_DEB_PACKAGE wiringpi)                   # the package its maintainers publish
set(BOARD_SOURCES 1in54_epd_wiringpi.cpp)         # set-up and transport
set(BOARD_PUBLIC_HEADERS 1in54_epd_wiringpi.h)    # installed in include/epdkit/
set(BOARD_PC_LIBS "")                             # what else a program linking it needs
# The demo's own paragraph of its manual page (app/demo_manual.txt.in).
set(BOARD_DEMO_MANUAL "@NAME@ reaches the panel through wiringPi, with chip select driven by
hand around every byte. It shows the two built-in pictures, blanks the panel to white, shows
the drawing showcase and blanks the panel again, and leaves the board to the end of the
process. Its lines on standard output:
  1.54inch epaper demo
  Init gpio for wiringpi
  NewImage:BlackImage and RedImage
and when something fails:
  wiringPi lib init failed!
                       wiringPi could not set itself up; on a board it cannot identify,
                       the program then ends with status 3")
