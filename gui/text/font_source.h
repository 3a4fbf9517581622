// Where the text layer's faces come from: a font file by path, or a fontconfig name, read by
// the layer and opened from its bytes with FreeType, and FreeType's reasons in words.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace epd_text {

// FreeType's own text for an error code.
const char* FreeTypeMessage(FT_Error error);

// Whether a name given to Fonts::Add is a path to a font file rather than a fontconfig name.
bool IsFontPath(const std::string& name);

// The largest font file read: more than any font for this panel needs.
constexpr std::size_t kMaxFontBytes = std::size_t{64} << 20;

// The bytes of a font file, read through one descriptor: a named pipe, device, socket or
// folder is refused at once, as is a file larger than kMaxFontBytes. An Error names the file
// and the reason, never its content.
std::shared_ptr<const std::vector<unsigned char>> ReadFontFile(const std::string& path);

// An opened face, the bytes it is read from (FreeType reads them as long as the face lives),
// and what to call it in messages.
struct OpenedFace {
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    std::string file;
};

// Opens the face a path or a fontconfig name means (the file fontconfig names read as a path
// is), with a Unicode character map selected where it has one; an Error that names the font
// and the reason otherwise.
OpenedFace OpenFace(FT_Library library, const std::string& name_or_path);

}  // namespace epd_text
