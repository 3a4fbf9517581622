# What the build needs to know of lgpio. The function that makes everything of a board library
# from this is epd_board_library (cmake/EpdBoard.cmake).
set(BOARD_TITLE lgpio)                  # the library's name as its makers write it
set(BOARD_HEADERS lgpio.h)              # the headers of the real library and of the stand-in
set(BOARD_LIBRARY lgpio)                # -llgpio
set(BOARD_SOVERSION 1)                  # liblgpio.so.1, as the stand-in is installed for tests
set(BOARD_DEB_PACKAGE liblgpio-dev)     # the package that ships it (Raspberry Pi OS, Ubuntu)
set(BOARD_SOURCES 1in54_epd_lgpio.cpp lgpio_port.cpp)  # set-up, transport, access layer
set(BOARD_PUBLIC_HEADERS lgpio_port.h)  # installed in include/epdkit/ for programs of users
set(BOARD_PC_LIBS "")                   # what else a program linking it needs
# The demo's own paragraph of its manual page (app/demo_manual.txt.in).
set(BOARD_DEMO_MANUAL "@NAME@ reaches the panel through lgpio. It opens the GPIO chip of the
40-pin header (gpiochip4 on a Raspberry Pi 5, gpiochip0 on earlier boards, or whichever chip
is labelled as the header's), blanks the panel to white, shows the drawing showcase, blanks
the panel again and releases SPI and the GPIO chip. Its lines on standard output:
  1.54inch epaper demo
  open pi gpiochip     (on a Raspberry Pi 5: open pi 5 gpiochip)
  Init gpio for lgpio
  NewImage:BlackImage and RedImage
  end
and when something fails:
  gpiochip0 open failed, gpiochip4 open failed
                       no GPIO chip could be used (permissions?)
  lgpio lib init failed!
                       SPI could not be opened: enable it (raspi-config, Interface
                       Options, SPI) and check that this user may use it")
