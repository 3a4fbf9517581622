// Plane files (raw and C++ source) and all-or-nothing writing of the outputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "epd_picture.h"

namespace epd_picture {
namespace {

// A full line is 4 blanks of indent, 16 x 5 characters and 15 blanks between them: 4 + 80 + 15 =
// 99.
constexpr std::size_t kBytesPerLine = 16;  // of the C++ array: 16 x "0xFF, " fits 100 columns

// Reads errno as it stands, so call it directly after the call that failed, before anything else
// can change it.
std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool is_identifier(const std::string& name) {
    // The test for empty comes first, as name[0] means nothing without it. The casts matter: the
    // ctype functions are undefined for a negative char.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return false;
    }
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

// For example, "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/".
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file in the output's own folder, so that the final rename stays on one file
// system and replaces the old file in one step.
class TempFile {
  public:
    explicit TempFile(const std::string& target) : target_(target) {
        // For "out/a.png" the pattern is "out/.a.png.XXXXXX", a hidden file beside the target.
        std::string pattern = folder_of(target) + "/." + base_of(target) + ".XXXXXX";
        // mkstemp writes the name it chose over the X's, so it needs a writable, zero-terminated
        // buffer.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        // A throwing constructor means that the destructor will not run, which is right here: no
        // file exists yet.
        if (fd_ < 0) {
            throw Error(system_error("cannot create a file next to", target));
        }
        path_ = name.data();
    }
    // A copy would close the same descriptor and delete the same file a second time.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // This is the clean-up for every failure after construction: unless commit succeeded, the
    // temporary file goes and the target keeps its old content.
    ~TempFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (!committed_) {
            unlink(path_.c_str());
        }
    }

    // Call it once, before commit: it closes the descriptor at the end.
    void write_all(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // write may take fewer bytes than offered, so done moves on by what was taken and the
            // loop offers the rest.
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            // A signal arrived before anything was written; the same bytes are offered again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw Error(system_error("cannot write", target_));
            }
            done += static_cast<std::size_t>(n);
        }
        // mkstemp makes the file private; give it the mode a plain new file would get.
        const mode_t mask = umask(0);
        // The mask can only be read by setting it, and it belongs to the whole process, so it is
        // put back at once.
        umask(mask);
        // With a mask of 022 the mode becomes 0644. fsync must come before the rename, or a crash
        // could leave the target's name on a file whose data never reached the disk.
        if (fchmod(fd_, static_cast<mode_t>(0666) & ~mask) != 0 || fsync(fd_) != 0) {
            throw Error(system_error("cannot write", target_));
        }
        // The member is cleared before closing, so that the destructor does not close the same
        // number again if close fails and this throws.
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) {
            throw Error(system_error("cannot write", target_));
        }
    }

    // Needs a finished write_all. If the rename fails, committed_ stays false and the destructor
    // removes the temporary file.
    void commit() {
        if (std::rename(path_.c_str(), target_.c_str()) != 0) {
            throw Error(system_error("cannot replace", target_));
        }
        committed_ = true;
    }

  private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error(system_error("cannot open", path));
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw Error(system_error("cannot read", path));
    }
    return bytes;
}

bool is_cpp_path(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    // A dot with a slash after it belongs to a folder: "v1.c/plane" has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return false;
    }
    const std::string ext = path.substr(dot);
    // The comparison is exact, so an ending in capitals such as ".H" counts as raw.
    for (const char* known : {".inc", ".h", ".hpp", ".c", ".cc", ".cpp", ".cxx"}) {
        if (ext == known) {
            return true;
        }
    }
    return false;
}

std::string format_cpp_array(const std::string& name, const Plane& plane,
                             const std::vector<std::string>& comment) {
    // The name goes into the source text as it is, so it is checked before anything is written.
    if (!is_identifier(name)) {
        throw Error("'" + name + "' is not a C++ identifier");
    }
    std::ostringstream out;
    for (const std::string& line : comment) {
        out << (line.empty() ? "//" : "// " + line) << '\n';
    }
    out << "const uint8_t " << name << '[' << kPlaneBytes << "] = {\n";
    for (std::size_t i = 0; i < kPlaneBytes; ++i) {
        // "0xFF," takes 5 characters and the terminating zero, so 8 are enough.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X,", plane[i]);
        out << ((i % kBytesPerLine) == 0 ? "    " : " ") << hex;
        // 5000 bytes make 312 full lines and one of 8, which only the second condition ends.
        if ((i % kBytesPerLine) == kBytesPerLine - 1 || i + 1 == kPlaneBytes) {
            out << '\n';
        }
    }
    out << "};\n";
    return out.str();
}

std::vector<NamedPlane> parse_cpp_arrays(const std::string& text, const std::string& origin) {
    // Comments first, so that a brace or a number in one does not count.
    std::string code;
    for (std::size_t i = 0; i < text.size();) {
        // The line break itself is kept, so code on the next line does not run into code before
        // the comment. A comment on the last line runs to the end of the text.
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            i = i == std::string::npos ? text.size() : i;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
            code += ' ';
        } else {
            code += text[i++];
        }
    }

    std::vector<NamedPlane> arrays;
    std::size_t pos = 0;
    // Each '[' is taken as the start of an array. The size inside the brackets is not read; the
    // number of values decides.
    while ((pos = code.find('[', pos)) != std::string::npos) {
        // Walks back from the bracket, first over blanks and then over the name: "uint8_t black
        // [5000]" gives "black".
        std::size_t name_end = pos;
        while (name_end > 0 && std::isspace(static_cast<unsigned char>(code[name_end - 1])) != 0) {
            --name_end;
        }
        std::size_t name_start = name_end;
        while (name_start > 0 &&
               (std::isalnum(static_cast<unsigned char>(code[name_start - 1])) != 0 ||
                code[name_start - 1] == '_')) {
            --name_start;
        }
        const std::size_t open = code.find('{', pos);
        // If there is no opening brace, close is npos as well, so the one test below covers both.
        const std::size_t close = open == std::string::npos ? open : code.find('}', open);
        if (close == std::string::npos) {
            throw Error(origin + ": an array without a complete { ... } initialiser");
        }
        NamedPlane array;
        array.name = code.substr(name_start, name_end - name_start);
        std::size_t count = 0;
        std::istringstream items(code.substr(open + 1, close - open - 1));
        std::string item;
        while (std::getline(items, item, ',')) {
            const std::size_t first = item.find_first_not_of(" \t\r\n");
            if (first == std::string::npos) {
                continue;  // the space after the last comma
            }
            const std::size_t last = item.find_last_not_of(" \t\r\n");
            const std::string literal = item.substr(first, last - first + 1);
            char* end = nullptr;
            errno = 0;
            // Base 0 follows the C++ prefixes: 0x1F is 31, 31 is 31 and 010 is octal 8.
            const unsigned long value = std::strtoul(literal.c_str(), &end, 0);
            // The whole item must be one number from 0 to 255. strtoul would also accept a sign,
            // so the first character has to be a digit; a suffix as in "12u" leaves *end non-zero.
            if (*end != '\0' || errno != 0 || value > 0xFF ||
                std::isdigit(static_cast<unsigned char>(literal[0])) == 0) {
                throw Error(origin + ": '" + literal + "' in " + array.name + " is not a byte");
            }
            // Checked before storing, so that count never indexes past the end of the plane.
            if (count == kPlaneBytes) {
                throw Error(origin + ": " + array.name + " has more than 5000 bytes");
            }
            array.plane[count++] = static_cast<std::uint8_t>(value);
        }
        if (count != kPlaneBytes) {
            throw Error(origin + ": " + array.name + " has " + std::to_string(count) +
                        " bytes, a plane has 5000");
        }
        arrays.push_back(array);
        // Continues behind the closing brace, so nothing inside this initialiser can start another
        // array.
        pos = close;
    }
    if (arrays.empty()) {
        throw Error(origin + ": no array found");
    }
    return arrays;
}

// The extension alone picks the format. A C++ file may yield several named planes, a raw file
// exactly one, which is given no name here.
std::vector<NamedPlane> read_plane_file(const std::string& path) {
    const std::vector<std::uint8_t> bytes = read_file(path);
    if (is_cpp_path(path)) {
        return parse_cpp_arrays(std::string(bytes.begin(), bytes.end()), path);
    }
    // The copy below relies on this size check, as it writes to the plane without a bound of its
    // own.
    if (bytes.size() != kPlaneBytes) {
        throw Error(path + ": " + std::to_string(bytes.size()) +
                    " bytes; a raw plane is exactly 5000 bytes");
    }
    NamedPlane raw;
    std::copy(bytes.begin(), bytes.end(), raw.plane.begin());
    return {raw};
}

// Works in two rounds: all files are written in full beside their targets, and only then renamed
// in the given order. If writing one fails, the temporaries are deleted as staged goes away, and
// no target has been touched.
void write_files(const std::vector<OutputFile>& files) {
    // Held by pointer because a TempFile can be neither copied nor moved, which a growing vector
    // would need.
    std::vector<std::unique_ptr<TempFile>> staged;
    for (const OutputFile& file : files) {
        staged.push_back(std::make_unique<TempFile>(file.path));
        staged.back()->write_all(file.bytes);
    }
    for (const auto& temp : staged) {
        temp->commit();
    }
}

}  // namespace epd_picture
