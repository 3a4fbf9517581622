// The demos' path to the panel: every byte its own SPI transfer and busy waits that read BUSY
// again at once, as the demos have always driven it. Linked into the demos only; every other
// program gets the driver's own default (driver/panel_path.cpp), the streaming path.
#include "1in54_epd.h"

EpdPanelPath Epaper_Panel_Path = EpdPanelPath::kByteByByte;
