// C++ source of planes: writing an array that compiles whatever its comment says, checking
// array names, and reading arrays back.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "epd_picture.h"

namespace epd_picture {
namespace {

constexpr std::size_t kBytesPerLine = 16;  // of the C++ array: 16 x "0xFF, " fits 100 columns

// Keywords and alternative tokens of C++20 and C, and GNU's typeof: none can name an array.
const std::set<std::string>& Keywords() {
    static const std::set<std::string> words{
        "alignas",
        "alignof",
        "and",
        "and_eq",
        "asm",
        "auto",
        "bitand",
        "bitor",
        "bool",
        "break",
        "case",
        "catch",
        "char",
        "char8_t",
        "char16_t",
        "char32_t",
        "class",
        "compl",
        "concept",
        "const",
        "consteval",
        "constexpr",
        "constinit",
        "const_cast",
        "continue",
        "co_await",
        "co_return",
        "co_yield",
        "decltype",
        "default",
        "delete",
        "do",
        "double",
        "dynamic_cast",
        "else",
        "enum",
        "explicit",
        "export",
        "extern",
        "false",
        "float",
        "for",
        "friend",
        "goto",
        "if",
        "inline",
        "int",
        "long",
        "mutable",
        "namespace",
        "new",
        "noexcept",
        "not",
        "not_eq",
        "nullptr",
        "operator",
        "or",
        "or_eq",
        "private",
        "protected",
        "public",
        "register",
        "reinterpret_cast",
        "requires",
        "restrict",
        "return",
        "short",
        "signed",
        "sizeof",
        "static",
        "static_assert",
        "static_cast",
        "struct",
        "switch",
        "template",
        "this",
        "thread_local",
        "throw",
        "true",
        "try",
        "typedef",
        "typeid",
        "typename",
        "typeof",
        "union",
        "unsigned",
        "using",
        "virtual",
        "void",
        "volatile",
        "wchar_t",
        "while",
        "xor",
        "xor_eq",
    };
    return words;
}

// The names <cstdint> declares, types and macros, which the source needs included.
const std::set<std::string>& CstdintNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> all{"intptr_t",       "uintptr_t",   "intmax_t",    "uintmax_t",
                                  "INTPTR_MIN",     "INTPTR_MAX",  "UINTPTR_MAX", "INTMAX_MIN",
                                  "INTMAX_MAX",     "UINTMAX_MAX", "INTMAX_C",    "UINTMAX_C",
                                  "PTRDIFF_MIN",    "PTRDIFF_MAX", "SIZE_MAX",    "SIG_ATOMIC_MIN",
                                  "SIG_ATOMIC_MAX", "WCHAR_MIN",   "WCHAR_MAX",   "WINT_MIN",
                                  "WINT_MAX"};
        for (const std::string sign : {"", "u"}) {
            for (const std::string kind : {"", "_least", "_fast"}) {
                for (const std::string bits : {"8", "16", "32", "64"}) {
                    const std::string type = sign + "int" + kind + bits;
                    std::string macro = type;
                    std::transform(macro.begin(), macro.end(), macro.begin(),
                                   [](unsigned char c) { return std::toupper(c); });
                    all.insert({type + "_t", macro + "_MAX"});
                    if (sign.empty()) {
                        all.insert(macro + "_MIN");
                    }
                    if (kind.empty()) {
                        all.insert(macro + "_C");
                    }
                }
            }
        }
        return all;
    }();
    return names;
}

bool IsIdentifier(const std::string& name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c < 0x80 && std::isalnum(c) != 0) || c == '_';
    });
}

// The comment as // lines that can neither end early nor take the next line in: a new line
// in the text starts a new comment line, and no line ends in a backslash (or the trigraph
// ??/, which older standards read as one), which would join the next line to the comment.
std::vector<std::string> CommentLines(const std::vector<std::string>& comment) {
    std::vector<std::string> lines;
    for (const std::string& text : comment) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find_first_of("\r\n", start);
            std::string line = text.substr(start, end == std::string::npos ? end : end - start);
            std::replace(line.begin(), line.end(), '\0', '?');
            line.erase(line.find_last_not_of(" \t\v\f") + 1);
            const bool joins = (!line.empty() && line.back() == '\\') ||
                               (line.size() >= 3 && line.compare(line.size() - 3, 3, "?\?/") == 0);
            lines.push_back(joins ? line + "." : line);
            if (end == std::string::npos) {
                break;
            }
            // CR LF is one line break.
            start = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        }
    }
    return lines;
}

}  // namespace

std::optional<std::string> CppNameProblem(const std::string& name) {
    if (!IsIdentifier(name)) {
        return "'" + name + "' is not a C++ identifier";
    }
    if (Keywords().count(name) != 0) {
        return "'" + name + "' is a C++ keyword";
    }
    if (name[0] == '_' || name.find("__") != std::string::npos) {
        return "'" + name + "' is reserved for the compiler (a leading _ or a __)";
    }
    if (name == "main" || name == "std") {
        return "'" + name + "' cannot name an array";
    }
    if (CstdintNames().count(name) != 0) {
        return "'" + name + "' is declared by <cstdint>, which the source needs";
    }
    return std::nullopt;
}

bool IsCppPath(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return false;
    }
    const std::string ext = path.substr(dot);
    for (const char* known : {".inc", ".h", ".hpp", ".c", ".cc", ".cpp", ".cxx"}) {
        if (ext == known) {
            return true;
        }
    }
    return false;
}

std::string FormatCppArray(const std::string& name, const Plane& plane,
                           const std::vector<std::string>& comment) {
    if (const std::optional<std::string> problem = CppNameProblem(name)) {
        throw Error(*problem);
    }
    std::ostringstream out;
    for (const std::string& line : CommentLines(comment)) {
        out << (line.empty() ? "//" : "// " + line) << '\n';
    }
    const std::size_t bytes = plane.size();
    out << "const uint8_t " << name << '[' << bytes << "] = {\n";
    for (std::size_t i = 0; i < bytes; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", plane[i]);
        out << ((i % kBytesPerLine) == 0 ? "    " : " ") << hex;
        if ((i % kBytesPerLine) == kBytesPerLine - 1 || i + 1 == bytes) {
            out << '\n';
        }
    }
    out << "};\n";
    return out.str();
}

namespace {

// Where a byte of the source is, for a message: "line 12 (byte 345)", lines from 1 and bytes
// from 0. Messages name the place and never quote the source: it may not be the user's to
// show.
std::string Place(const std::string& text, std::size_t at) {
    const auto breaks =
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    return "line " + std::to_string(breaks + 1) + " (byte " + std::to_string(at) + ")";
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::vector<NamedPlane> ParseCppArrays(const std::string& text, const std::string& origin,
                                       const epd::Panel& panel) {
    const std::size_t plane_bytes = panel.PlaneBytes();
    // Comments blanked first, so that a brace or a number in one does not count; the code
    // keeps the text's length, so that a place in it is the same place in the text.
    std::string code = text;
    for (std::size_t i = 0; i < code.size();) {
        std::size_t end = i;
        if (code.compare(i, 2, "//") == 0) {
            end = std::min(code.find('\n', i), code.size());
        } else if (code.compare(i, 2, "/*") == 0) {
            const std::size_t close = code.find("*/", i + 2);
            end = close == std::string::npos ? code.size() : close + 2;
        }
        if (end == i) {
            ++i;
            continue;
        }
        for (; i < end; ++i) {
            if (code[i] != '\n') {
                code[i] = ' ';
            }
        }
    }

    std::vector<NamedPlane> arrays;
    std::size_t pos = 0;
    while ((pos = code.find('[', pos)) != std::string::npos) {
        std::size_t name_end = pos;
        while (name_end > 0 && IsSpace(code[name_end - 1])) {
            --name_end;
        }
        std::size_t name_start = name_end;
        while (name_start > 0 &&
               (std::isalnum(static_cast<unsigned char>(code[name_start - 1])) != 0 ||
                code[name_start - 1] == '_')) {
            --name_start;
        }
        const std::string array = "the array at " + Place(text, name_start);
        const std::size_t open = code.find('{', pos);
        const std::size_t close = open == std::string::npos ? open : code.find('}', open);
        if (close == std::string::npos) {
            throw Error(origin + ": " + array + " has no complete { ... } initialiser");
        }
        NamedPlane named{code.substr(name_start, name_end - name_start), Plane(plane_bytes)};
        std::size_t count = 0;
        for (std::size_t item = open + 1; item < close;) {
            const std::size_t comma = std::min(code.find(',', item), close);
            std::size_t first = item;
            std::size_t last = comma;
            while (first < last && IsSpace(code[first])) {
                ++first;
            }
            while (last > first && IsSpace(code[last - 1])) {
                --last;
            }
            item = comma + 1;
            if (first == last) {
                continue;  // the space after the last comma
            }
            const std::string literal = code.substr(first, last - first);
            char* end = nullptr;
            errno = 0;
            const unsigned long value = std::strtoul(literal.c_str(), &end, 0);
            if (*end != '\0' || errno != 0 || value > 0xFF ||
                std::isdigit(static_cast<unsigned char>(literal[0])) == 0) {
                throw Error(origin + ": the item at " + Place(text, first) + " of " + array +
                            " is not a byte");
            }
            // Counted on past the plane, so that the message can say what the array is.
            if (count < plane_bytes) {
                named.plane[count] = static_cast<std::uint8_t>(value);
            }
            ++count;
        }
        if (count != plane_bytes) {
            const std::optional<std::string> fits = PanelsWithPlaneBytes(count);
            throw Error(origin + ": " + array + " has " + std::to_string(count) + " bytes" +
                        (fits ? ", " + *fits + "; a " : ", a ") + PlaneOfPanel(panel) + " has " +
                        std::to_string(plane_bytes));
        }
        arrays.push_back(named);
        pos = close;
    }
    if (arrays.empty()) {
        throw Error(origin + ": no array found");
    }
    return arrays;
}

}  // namespace epd_picture
