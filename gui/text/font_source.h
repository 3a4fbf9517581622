// Where the text layer's faces come from: a font file by path, or a fontconfig name, opened
// with FreeType, and FreeType's reasons in words.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace epd_text {

// FreeType's own text for an error code.
const char* FreeTypeMessage(FT_Error error);

// Whether a name given to Fonts::Add is a path to a font file rather than a fontconfig name.
bool IsFontPath(const std::string& name);

// An opened face and what to call it in messages.
struct OpenedFace {
    FT_Face face = nullptr;
    std::string file;
};

// Opens the face a path or a fontconfig name means, with a Unicode character map selected
// where it has one; an Error that names the font and the reason otherwise.
OpenedFace OpenFace(FT_Library library, const std::string& name_or_path);

}  // namespace epd_text
