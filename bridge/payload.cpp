// A bridge's payloads: told apart by their first bytes, bounded, and turned into the panel's
// planes by the show programs' own content loading.
#include "payload.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include "kit_json.h"

#include "picture_rotate.h"
#include "show.h"
#include "show_request.h"
#include "watch.h"

namespace epd_bridge {
namespace {

namespace pic = epd_picture;
using Json = nlohmann::json;

// Turns bytes from the network into the planes of one panel, or throws Refused with a reason for
// the sender. ReadPayload bounds the size, KindOf picks the format from the first bytes, and one
// reader for each format checks its header or keys before the show programs' loader does the
// expensive part. The readers all end in Finish, which takes the digest from the finished planes,
// so equal planes get equal digests whatever format they came in. PlaneEnvelope goes the other way
// and writes the format that ReadEnvelope takes.
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr char kEnvelopeMagic[] = "EPDKIT-PLANES ";
constexpr char kEnvelopeVersion[] = "1";
// The header line is short; a longer one is not an envelope of this kind.
constexpr std::size_t kMaxEnvelopeLine = 64;
// These two bound how many font names, and how long, one message can pass on to the font lookup.
constexpr std::size_t kMaxFonts = 4;
constexpr std::size_t kMaxFontName = 128;

bool StartsWith(const std::vector<std::uint8_t>& bytes, const void* start, std::size_t size) {
    // The size is compared first, so that memcmp never reads past a short payload.
    return bytes.size() >= size && std::memcmp(bytes.data(), start, size) == 0;
}

std::uint32_t BigEndian32(const std::uint8_t* at) {
    // Each byte is widened before the shift: as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit. The bytes 00 00 00 C8 give 200.
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}

// Skips the four characters that JSON counts as white space. Returns the size when there is
// nothing else, so the caller must check before it reads there.
std::size_t FirstNonSpace(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size() &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\n' || bytes[at] == '\r')) {
        ++at;
    }
    return at;
}

PanelPicture Finish(PayloadKind kind, const ShowContent& content) {
    PanelPicture picture;
    picture.kind = kind;
    // The content must hold planes; they are taken without a test.
    picture.planes = *content.planes;
    picture.digest = epd_watch::PlaneDigest(picture.planes);
    picture.summary = content.summary;
    return picture;
}

// The show programs' loading, its failures as refusals.
template <typename Load>
ShowContent Loaded(const Load& load) {
    try {
        return load();
    } catch (const ShowContentError& error) {
        // Only the loader's own error is translated here; others go on to the handlers in
        // ReadPayload.
        throw Refused(error.what());
    }
}

PanelPicture ReadPng(const std::vector<std::uint8_t>& payload, const BridgePanel& panel,
                     const Limits& limits) {
    // The size from the header, before a byte of the picture is decoded: IHDR comes first.
    constexpr std::size_t kIhdrEnd = 8 + 8 + 8;
    // The first 24 bytes are the signature (0 to 7), the chunk's length (8 to 11), its type (12 to
    // 15), the width (16 to 19) and the height (20 to 23). A shorter payload is refused before any
    // of them is read.
    if (payload.size() < kIhdrEnd || std::memcmp(payload.data() + 12, "IHDR", 4) != 0) {
        throw Refused("a PNG whose header is cut short or missing");
    }
    const std::uint32_t width = BigEndian32(payload.data() + 16);
    const std::uint32_t height = BigEndian32(payload.data() + 20);
    // Two 32-bit sides multiply without overflow in 64 bits unsigned.
    if (width == 0 || height == 0 ||
        static_cast<std::uint64_t>(width) * height >
            static_cast<std::uint64_t>(limits.max_pixels)) {
        // A small file can declare a huge picture, so the limit on bytes alone would not bound the
        // memory that decoding takes.
        throw Refused("a PNG of " + std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, over the limit of " + std::to_string(limits.max_pixels));
    }
    ShowRequest request;
    request.panel = panel.description;
    // Red is offered to the conversion only if the panel can show it.
    request.quantise.allow_red = panel.red;
    const ShowContent content = Loaded([&] { return LoadShowPng(payload, "the PNG", request); });
    return Finish(PayloadKind::kPng, content);
}

PanelPicture ReadEnvelope(const std::vector<std::uint8_t>& payload, const BridgePanel& panel) {
    // The search covers at most the first 64 bytes, the newline included, so a header has no more
    // than 63 characters.
    const auto end = std::find(payload.begin(),
                               payload.begin() + std::min(payload.size(), kMaxEnvelopeLine), '\n');
    // When nothing is found, end is the end of the searched range, which in a longer payload is an
    // ordinary byte. Hence the second test, which is reached only when there is a byte to read.
    if (end == payload.end() || *end != '\n') {
        throw Refused("a plane envelope whose header line does not end");
    }
    const std::string line(payload.begin(), end);
    // Eight bytes hold the seven characters that %7s lets through and the closing NUL.
    char version[8] = {};
    char colours[8] = {};
    int width = 0;
    int height = 0;
    // Set by %n to the number of characters read. It must equal the length of the line, which
    // rules out text after the colours and a NUL inside the line.
    int used = 0;
    // sscanf reads the numbers; the line must be exactly what they print back.
    if (std::sscanf(line.c_str(), "EPDKIT-PLANES %7s %d %d %7s%n", version, &width, &height,
                    colours, &used) != 4 ||
        static_cast<std::size_t>(used) != line.size() ||
        line != std::string(kEnvelopeMagic) + version + " " + std::to_string(width) + " " +
                    std::to_string(height) + " " + colours) {
        // Printing the values back allows one spelling only: "0200", "+200" or two spaces in a row
        // are read by sscanf but come out differently, and are refused.
        throw Refused(
            "a plane envelope whose header line is not \"EPDKIT-PLANES 1 WIDTH HEIGHT "
            "bw|bwr\"");
    }
    if (std::string(version) != kEnvelopeVersion) {
        throw Refused(std::string("a plane envelope of version ") + version + ", not " +
                      kEnvelopeVersion);
    }
    const std::string kinds = colours;
    if (kinds != "bw" && kinds != "bwr") {
        throw Refused("a plane envelope of colours '" + kinds + "', not bw or bwr");
    }
    // The size must match exactly: planes are ready for the panel and are not scaled or cropped,
    // unlike text, which is laid out for it.
    if (width != panel.width || height != panel.height) {
        throw Refused("planes of " + std::to_string(width) + " x " + std::to_string(height) +
                      " for the " + panel.name + " panel of " + std::to_string(panel.width) +
                      " x " + std::to_string(panel.height));
    }
    // The other way round is allowed: a bw envelope for a panel with red gets an empty red plane
    // below.
    if (kinds == "bwr" && !panel.red) {
        throw Refused("a red plane for the " + panel.name + " panel, which has no red");
    }
    const std::size_t plane = pic::kPlaneBytes;
    const std::size_t planes = kinds == "bwr" ? 2 : 1;
    // The 1 is the newline, which line leaves out. It was found above, so the subtraction cannot
    // go below zero. After "EPDKIT-PLANES 1 200 200 bwr", 27 characters, the planes start at byte
    // 28.
    const std::size_t body = payload.size() - line.size() - 1;
    if (body != planes * plane) {
        throw Refused("a plane envelope of " + std::to_string(body) +
                      " bytes after its header, not " + std::to_string(planes * plane) + " (" +
                      std::to_string(planes) + " of " + std::to_string(plane) + ")");
    }
    pic::PlanePair pair;
    const std::uint8_t* at = payload.data() + line.size() + 1;
    // The exact length checked above keeps both copies inside the payload. Black and white comes
    // first, then red, as PlaneEnvelope writes them.
    std::copy(at, at + plane, pair.bw.begin());
    if (planes == 2) {
        std::copy(at + plane, at + 2 * plane, pair.red.begin());
    } else {
        pair.red.fill(0xFF);  // no red
    }
    const ShowContent content = Loaded([&] {
        ShowRequest request;
        request.panel = panel.description;
        return LoadShowPlanes(pair, "planes", request);
    });
    return Finish(PayloadKind::kPlanes, content);
}

// A fontconfig name: a family, with styles after colons ("DejaVu Sans:bold",
// "Noto Sans:style=Bold"). Never a file: a name from the network reads no file of the
// bridge's choosing, and no property but a style.
std::string FontName(const Json& value) {
    if (!value.is_string()) {
        throw Refused("\"font\" is a name or a list of names");
    }
    const std::string name = value.get<std::string>();
    const auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == ' ' || c == '-' || c == '_' || c == ':' || c == '=';
    };
    // Slash, dot and comma are not among the characters allowed, so neither a path nor a list of
    // families gets through. A name must start with a family, not with a colon.
    bool good = !name.empty() && name.size() <= kMaxFontName && name[0] != ':' &&
                std::all_of(name.begin(), name.end(), allowed);
    // Checks each part between colons. In "Noto Sans:style=Bold" the part is "style=Bold" and its
    // key "style", which passes; "Noto Sans:file=x" has the key "file" and fails. A bare word such
    // as "bold" passes without a key, and an empty part, as in "Sans::bold" or "Sans:", fails.
    for (std::size_t colon = name.find(':'); good && colon != std::string::npos;
         colon = name.find(':', colon + 1)) {
        const std::size_t next = name.find(':', colon + 1);
        // For the last part next is npos, and substr stops at the end of the name.
        const std::string part = name.substr(colon + 1, next - colon - 1);
        const std::size_t equals = part.find('=');
        const std::string key = part.substr(0, equals);
        good = !part.empty() && (equals == std::string::npos || key == "style" || key == "weight" ||
                                 key == "slant" || key == "width");
    }
    if (!good) {
        throw Refused(
            "\"font\" is a fontconfig name such as \"DejaVu Sans:bold\" (letters, digits, "
            "spaces, - and _, styles after a colon), not a file");
    }
    return name;
}

int Whole(const Json& json, const char* key, int low, int high) {
    // The key must be there, as at() throws otherwise; the callers test with contains first.
    const Json& value = json.at(key);
    // A number written as 90.0 is a float and is refused. One too large for int64_t turns negative
    // when converted, and so falls below low, which is 0 or 1 in the calls here.
    if (!value.is_number_integer() || value.get<int64_t>() < low || value.get<int64_t>() > high) {
        throw Refused(std::string("\"") + key + "\" is a whole number from " + std::to_string(low) +
                      " to " + std::to_string(high));
    }
    return static_cast<int>(value.get<int64_t>());
}

std::string Word(const Json& json, const char* key, std::initializer_list<const char*> words) {
    const Json& value = json.at(key);
    std::string list;
    // The list for the message grows while the words are compared, so it is complete once none has
    // matched. A value that is not a string matches none and gets the same message.
    for (const char* word : words) {
        if (value.is_string() && value.get<std::string>() == word) {
            return word;
        }
        list += (list.empty() ? "" : ", ") + std::string(word);
    }
    throw Refused(std::string("\"") + key + "\" is one of " + list);
}

PanelPicture ReadText(const std::vector<std::uint8_t>& payload, const BridgePanel& panel,
                      const Limits& limits) {
    // Nesting is measured on the raw text, before the parser builds anything from it.
    if (!epd_watch::NestedWithin(
            std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()),
            limits.max_json_depth)) {
        throw Refused("a JSON text nested deeper than " + std::to_string(limits.max_json_depth));
    }
    // With exceptions off, a failed parse gives a discarded value, which is turned into a refusal
    // here.
    const Json json = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (json.is_discarded()) {
        throw Refused("a JSON text that does not parse (or is not UTF-8)");
    }
    if (!json.is_object()) {
        throw Refused("a JSON text that is not an object");
    }
    static const char* const kKeys[] = {"text",   "font",  "size",   "shrink", "align",
                                        "colour", "color", "margin", "rotate"};
    // An unknown key is refused rather than ignored, so that a misspelt option does not quietly
    // give a picture other than the one asked for.
    for (const auto& item : json.items()) {
        const std::string& key = item.key();
        if (std::find_if(std::begin(kKeys), std::end(kKeys),
                         [&](const char* known) { return key == known; }) == std::end(kKeys)) {
            // The key comes from the sender and may be long, so the message quotes 32 bytes of it
            // at most.
            throw Refused("a JSON text with the key \"" + key.substr(0, 32) +
                          "\", which is none of text, font, size, shrink, align, colour, margin, "
                          "rotate");
        }
    }
    if (!json.contains("text") || !json["text"].is_string()) {
        throw Refused("a JSON text without \"text\" as a string");
    }
    const std::string text = json["text"].get<std::string>();
    if (text.empty()) {
        throw Refused("an empty text");
    }
    // Bytes of UTF-8, not characters: 100 letters of two bytes each count as 200.
    if (text.size() > limits.max_text_bytes) {
        throw Refused("a text of " + std::to_string(text.size()) + " bytes, over the limit of " +
                      std::to_string(limits.max_text_bytes));
    }
    ShowRequest request;
    request.panel = panel.description;
    // Options that the message leaves out keep the defaults of TextRequest.
    TextRequest options;
    options.file = "the text";
    if (json.contains("font")) {
        const Json& font = json["font"];
        // The names given replace the default fonts instead of being added to them.
        options.fonts.clear();
        if (font.is_array()) {
            if (font.empty() || font.size() > kMaxFonts) {
                throw Refused("\"font\" lists 1 to " + std::to_string(kMaxFonts) + " names");
            }
            for (const Json& name : font) {
                options.fonts.push_back(FontName(name));
            }
        } else {
            options.fonts.push_back(FontName(font));
        }
    }
    if (json.contains("size")) {
        // The upper bound depends on the panel, so the same message may pass for one panel and be
        // refused for another.
        options.size = Whole(json, "size", 1, MaxTextSize(*panel.description));
    }
    if (json.contains("shrink")) {
        if (!json["shrink"].is_boolean()) {
            throw Refused("\"shrink\" is true or false");
        }
        options.shrink = json["shrink"].get<bool>();
    }
    if (json.contains("align")) {
        const std::string align = Word(json, "align", {"left", "centre", "center", "right"});
        // Word has let through only four values, so whatever is neither left nor right is one of
        // the two spellings of centre.
        options.align = align == "left"    ? TextAlign::kLeft
                        : align == "right" ? TextAlign::kRight
                                           : TextAlign::kCentre;
    }
    // Two spellings of one key could contradict each other, and neither has precedence.
    if (json.contains("colour") && json.contains("color")) {
        throw Refused("\"colour\" is given twice (\"color\" is the same key)");
    }
    for (const char* key : {"colour", "color"}) {
        if (json.contains(key)) {
            options.red = Word(json, key, {"black", "red"}) == "red";
        }
    }
    // Checked after both spellings have been read, so that it holds for either.
    if (options.red && !panel.red) {
        throw Refused("red text for the " + panel.name + " panel, which has no red");
    }
    if (json.contains("margin")) {
        options.margin = Whole(json, "margin", 0, MaxTextMargin(*panel.description));
    }
    if (json.contains("rotate")) {
        request.rotation = Whole(json, "rotate", 0, 270);
        // The range lets 45 through; this test leaves only the quarter turns.
        if (!pic::IsQuarterTurn(request.rotation)) {
            throw Refused("\"rotate\" is 0, 90, 180 or 270");
        }
    }
    request.text = options;
    const ShowContent content = Loaded([&] { return LoadShowText(text, "the text", request); });
    PanelPicture picture = Finish(PayloadKind::kText, content);
    // Set for this kind only; the other readers leave the field as it was made.
    picture.text = text;
    return picture;
}

}  // namespace

// Looks at the first bytes only, so a kind is a promise that the reader still has to check. The
// two fixed beginnings must match from byte 0, while JSON may have white space before its brace. A
// JSON array is refused here already, as it does not start with a brace.
PayloadKind KindOf(const std::vector<std::uint8_t>& payload) {
    if (StartsWith(payload, kPngSignature, sizeof kPngSignature)) {
        return PayloadKind::kPng;
    }
    if (StartsWith(payload, kEnvelopeMagic, std::strlen(kEnvelopeMagic))) {
        return PayloadKind::kPlanes;
    }
    const std::size_t first = FirstNonSpace(payload);
    if (first < payload.size() && payload[first] == '{') {
        return PayloadKind::kText;
    }
    throw Refused(payload.empty() ? "an empty payload"
                                  : "a payload that is neither a PNG, nor a plane envelope "
                                    "(EPDKIT-PLANES), nor a JSON text ({\"text\": ...})");
}

PanelPicture ReadPayload(const std::vector<std::uint8_t>& payload, const BridgePanel& panel,
                         const Limits& limits) {
    // Comes before the payload is looked at, so that the work done in the readers is bounded by
    // the limit.
    if (payload.size() > limits.max_bytes) {
        throw Refused("a payload of " + std::to_string(payload.size()) +
                      " bytes, over the limit of " + std::to_string(limits.max_bytes));
    }
    try {
        switch (KindOf(payload)) {
            case PayloadKind::kPng:
                return ReadPng(payload, panel, limits);
            case PayloadKind::kPlanes:
                return ReadEnvelope(payload, panel);
            case PayloadKind::kText:
                return ReadText(payload, panel, limits);
        }
    } catch (const Refused&) {
        // Passed on as it is: a refusal already has its message for the sender and needs no
        // prefix.
        throw;
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception too, so its handler has to stand before the general one.
        throw Refused("a payload that needs more memory than there is");
    } catch (const std::exception& error) {
        // Whatever else a library throws becomes a refusal of this one payload, so callers can
        // handle a bad message by catching Refused.
        throw Refused(std::string("a payload that cannot be read: ") + error.what());
    }
    // Every kind in the switch returns, so this is reached only by a value without a case.
    throw Refused("a payload of no known kind");
}

std::vector<std::uint8_t> PlaneEnvelope(const pic::PlanePair& planes, const BridgePanel& panel) {
    // The header must match what ReadEnvelope prints back, down to the single spaces. A 200 x 200
    // panel with red gives "EPDKIT-PLANES 1 200 200 bwr" and a newline.
    const std::string line = std::string(kEnvelopeMagic) + kEnvelopeVersion + " " +
                             std::to_string(panel.width) + " " + std::to_string(panel.height) +
                             (panel.red ? " bwr\n" : " bw\n");
    std::vector<std::uint8_t> bytes(line.begin(), line.end());
    bytes.insert(bytes.end(), planes.bw.begin(), planes.bw.end());
    // Follows the same flag as the colours in the header, so that the length matches what the
    // header announces. Without red the second plane is left out.
    if (panel.red) {
        bytes.insert(bytes.end(), planes.red.begin(), planes.red.end());
    }
    return bytes;
}

}  // namespace epd_bridge
