// Finding and opening the text layer's faces: fontconfig for names, the file read whole by us
// and handed to FreeType as bytes, and messages that say which font failed and why.
#include "font_source.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "epd_text.h"

namespace epd_text {

namespace {

// Turns a font name or a path into an opened FreeType face, or throws an Error that names the font
// and the reason. OpenFace takes a path as it stands and passes other names to FindFont, which
// asks fontconfig for a file and a face index. FreeType then opens that pair, and the face is kept
// only if it has outlines or bitmap sizes and a character map. Lookups share one fontconfig
// set-up, while the face returned is the caller's to release.
struct FreeTypeError {
    int code;
    const char* message;
};

// FreeType's error list, expanded from its own header.
#undef FTERRORS_H_
// With its include guard undefined, the header can be read again, and each of its entries becomes
// one {code, message} row of the table. The closing row has a null message, which FreeTypeMessage
// skips, because its code 0 is also a real FreeType code.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST constexpr FreeTypeError kFreeTypeErrors[] = {
#define FT_ERROR_END_LIST \
    { 0, nullptr }        \
    }                     \
    ;
#include FT_ERRORS_H

// Compares backwards from the last characters, ignoring case, so "A.TTF" ends with ".ttf". The
// length check must come first: std::equal would otherwise run past the start of a shorter s.
bool EndsWith(const std::string& s, const char* suffix) {
    const std::string tail(suffix);
    if (s.size() < tail.size()) {
        return false;
    }
    return std::equal(tail.rbegin(), tail.rend(), s.rbegin(), [](char a, char b) {
        // std::tolower is undefined for negative values, which bytes above 0x7F are where char is
        // signed.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Families that fontconfig maps to whatever is installed: any match is what was asked for.
bool IsGenericFamily(const std::string& family) {
    static const std::array<const char*, 9> kGeneric{"sans-serif", "sans", "serif",
                                                     "monospace",  "mono", "system-ui",
                                                     "emoji",      "math", "fantasy"};
    // The whole name has to match: "Sans" is generic, "DejaVu Sans" is not.
    return std::any_of(kGeneric.begin(), kGeneric.end(),
                       [&](const char* g) { return SameName(family, g); });
}

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

struct ConfigFree {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

// The process's fontconfig set-up, loaded on the first lookup: reading the font lists costs
// milliseconds, and they do not change while a program draws.
FcConfig* Config() {
    // Initialised once, even with several threads. A failed load is kept as null too, so later
    // lookups fail without trying again.
    static const std::unique_ptr<FcConfig, ConfigFree> config(FcInitLoadConfigAndFonts());
    return config.get();
}

std::string StringOf(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    // The string found belongs to the pattern, so it is returned as a copy. An n past the last
    // value gives an empty string, which ends FindFont's loop over family names.
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) {
        return {};
    }
    return reinterpret_cast<const char*>(value);
}

// What a file that is not a plain file is, for a message.
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "not a plain file";
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string SystemError(int error) {
    return std::strerror(error);
}

}  // namespace

std::shared_ptr<const std::vector<unsigned char>> ReadFontFile(const std::string& path) {
    const std::string what = "cannot read font " + path + ": ";
    // Never blocks: a named pipe opens at once and is refused below, as is a device, which
    // also never becomes the controlling terminal.
    Descriptor file;
    file.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0) {
        const int error = errno;
        struct stat st {};
        // A socket cannot be opened at all; its kind is looked up for the message only.
        if (error == ENXIO && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            throw Error(what + "it is " + KindOf(st.st_mode) + ", not a font file");
        }
        throw Error(what + SystemError(error));
    }
    struct stat st {};
    if (fstat(file.fd, &st) != 0) {
        throw Error(what + SystemError(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        throw Error(what + "it is " + KindOf(st.st_mode) + ", not a font file");
    }
    const auto too_big = [&] {
        return Error(what + "it is larger than the " + std::to_string(kMaxFontBytes >> 20) +
                     " MiB a font file may have");
    };
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxFontBytes) {
        throw too_big();
    }
    // Read to its end, which may have moved since fstat: never more than the bound.
    auto bytes = std::make_shared<std::vector<unsigned char>>();
    bytes->resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes->size()) {
            if (bytes->size() > kMaxFontBytes) {
                throw too_big();
            }
            bytes->resize(std::min<std::size_t>(bytes->size() * 2, kMaxFontBytes + 1));
        }
        const ssize_t got = read(file.fd, bytes->data() + used, bytes->size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Error(what + SystemError(errno));
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    bytes->resize(used);
    bytes->shrink_to_fit();
    return bytes;
}

const char* FreeTypeMessage(FT_Error error) {
    for (const FreeTypeError& e : kFreeTypeErrors) {
        if (e.message != nullptr && e.code == error) {
            return e.message;
        }
    }
    return "unknown FreeType error";
}

bool IsFontPath(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        return true;
    }
    // ".pcf.gz" needs its own entry, since such a name does not end in ".pcf".
    for (const char* ext :
         {".ttf", ".otf", ".otb", ".ttc", ".otc", ".pcf", ".pcf.gz", ".bdf", ".pfb", ".woff"}) {
        if (EndsWith(name, ext)) {
            return true;
        }
    }
    return false;
}

std::string FindFont(const std::string& name, int* face_index) {
    FcConfig* config = Config();
    if (config == nullptr) {
        throw Error("cannot look up font \"" + name + "\": fontconfig cannot load its set-up");
    }
    const Pattern request(FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str())));
    if (!request) {
        throw Error("\"" + name + "\" is not a fontconfig font name");
    }
    // fontconfig drops blanks and empty names from the family list: ",,", " ", ":bold" and
    // "-" name none, and would match the default font, which is not what was asked for.
    const std::string family = StringOf(request.get(), FC_FAMILY);
    if (family.empty()) {
        throw Error("\"" + name +
                    "\" names no font family: give one, as in \"DejaVu Sans:bold\", or a font "
                    "file's path");
    }
    FcConfigSubstitute(config, request.get(), FcMatchPattern);
    FcDefaultSubstitute(request.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(config, request.get(), &result));
    const std::string file = match ? StringOf(match.get(), FC_FILE) : std::string();
    if (file.empty()) {
        throw Error("no installed font matches \"" + name + "\"");
    }
    // fontconfig always offers something; a different family is not the font asked for.
    if (!IsGenericFamily(family)) {
        bool same = false;
        for (int n = 0;; ++n) {
            const std::string offered = StringOf(match.get(), FC_FAMILY, n);
            if (offered.empty()) {
                break;
            }
            same = same || SameName(offered, family);
        }
        if (!same) {
            throw Error("no installed font of the family \"" + family + "\" (the closest is " +
                        StringOf(match.get(), FC_FAMILY) + ", " + file + ")");
        }
    }
    if (face_index != nullptr) {
        int index = 0;
        FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
        *face_index = index;
    }
    return file;
}

OpenedFace OpenFace(FT_Library library, const std::string& name_or_path) {
    OpenedFace opened;
    int index = 0;
    opened.file = IsFontPath(name_or_path) ? name_or_path : FindFont(name_or_path, &index);
    opened.bytes = ReadFontFile(opened.file);
    const FT_Error error =
        FT_New_Memory_Face(library, opened.bytes->data(),
                           static_cast<FT_Long>(opened.bytes->size()), index, &opened.face);
    if (error != 0) {
        throw Error("cannot read font " + opened.file + ": " + FreeTypeMessage(error));
    }
    FT_Face face = opened.face;
    const char* problem = nullptr;
    if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes <= 0) {
        problem = "it has neither outlines nor bitmap sizes";
    } else if (face->charmap == nullptr && FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0 &&
               // No Unicode map: a symbol font's own codes are the best there is.
               (face->num_charmaps <= 0 || FT_Set_Charmap(face, face->charmaps[0]) != 0)) {
        problem = "it has no character map";
    }
    if (problem != nullptr) {
        FT_Done_Face(face);
        throw Error("cannot use font " + opened.file + ": " + problem);
    }
    return opened;
}

}  // namespace epd_text
