// The show programs' text where the kit is built without the text layer (FreeType, fontconfig,
// HarfBuzz or FriBidi were not found): --text says what the build needs.
#include "show_text.h"

#include "show.h"

DrawnText DrawText(std::string_view /*text*/, const TextRequest& /*request*/,
                   const std::string& /*name*/, epd_picture::Size /*size*/) {
    throw ShowContentError(kExitUsage,
                           "--text needs the text layer, which this build of the kit lacks: "
                           "install libfreetype-dev, libfontconfig-dev, libharfbuzz-dev and "
                           "libfribidi-dev and build it again");
}
