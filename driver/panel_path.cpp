// The driver's path to the panel, for every program that does not define Epaper_Panel_Path
// itself: the streaming path. The demos define it (app/demo_panel_path.cpp), and then the
// linker, which takes an object of a library only for what is still missing, leaves this one
// out.
#include "1in54_epd.h"

EpdPanelPath Epaper_Panel_Path = EpdPanelPath::kStreaming;
