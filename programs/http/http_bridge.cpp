// The HTTP bridge's fetch on libcurl and its polling loop on the kit's clock.
#include "http_bridge.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <random>
#include <string>

#include "epd_clock.h"
#include "inbox.h"
#include "stop_pipe.h"
#include "watch_publish.h"

namespace epd_http {
namespace {

// Polls a URL and hands each new picture to the inbox folder. RunHttpBridge loops: Fetch makes one
// request with libcurl, ReadPayload checks the body, and Inbox::Put writes the planes when their
// digest differs from the one held. Body and Header fill one Transfer on the stack of Fetch while
// curl_easy_perform runs. The etag and last_modified of a picture that could be read are carried
// into the next round, which is what lets the server answer 304. The inbox has to be prepared
// before the first fetch.
constexpr char kProgram[] = "epdkit-http";
// After an error: 30 s, then twice as long each time, up to the poll interval.
constexpr int64_t kFirstRetryNs = 30 * kSecondNs;
// Bounds the connection phase alone; the whole transfer has its own limit, so a --timeout below 20
// s ends the attempt first.
constexpr long kConnectTimeoutS = 20;

void Log(const std::string& line) {
    std::cerr << std::string(kProgram) + ": " + line + "\n" << std::flush;
}

// State of one request, reached by both callbacks through their user pointer. A callback can stop
// libcurl but not say why, so too_large keeps the reason for Fetch.
struct Transfer {
    std::size_t max_bytes = 0;
    std::string body;
    bool too_large = false;
    std::string etag;
    std::string last_modified;
};

// Called as often as the response has pieces. The bound is tested before the append, so body never
// grows past max_bytes: with a limit of 1000 and 900 held, a piece of 100 is kept and one of 101
// ends the transfer.
std::size_t Body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > transfer->max_bytes) {
        transfer->too_large = true;
        return 0;  // ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// Strips the line end and the spaces around a header value but leaves an ETag's quotes, which
// belong to it. A value of nothing but blanks comes back empty, which Fetch takes as absent.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    const std::size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? "" : text.substr(start);
}

// The headers of the last response only: a redirect's are forgotten at the next status line.
std::size_t Header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    // The data has no terminating null, so the length is passed along.
    const std::string line(data, size * count);
    constexpr std::size_t kMaxHeader = 1024;
    if (line.rfind("HTTP/", 0) == 0) {
        transfer->etag.clear();
        transfer->last_modified.clear();
    }
    const std::size_t colon = line.find(':');
    // A longer line is skipped, not cut, as part of an ETag would match nothing; the transfer goes
    // on.
    if (colon != std::string::npos && line.size() <= kMaxHeader) {
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive: ETag, Etag and etag must all match.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "etag") {
            transfer->etag = Trimmed(line.substr(colon + 1));
        } else if (name == "last-modified") {
            transfer->last_modified = Trimmed(line.substr(colon + 1));
        }
    }
    // Any other count would make libcurl abort, so lines of no interest are reported as taken too.
    return size * count;
}

// A header value from the server goes back only if it is one line of printable text.
bool Printable(const std::string& value) {
    // CR and LF fail the test, so a value cannot start a header line of its own in the request.
    // Bytes from 0x80 up pass, because the comparison is on unsigned char.
    return std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}

}  // namespace

// Each failure comes back as kFailed, the kind a Fetched starts with, and an error text; only a
// 200 or a 304 changes the kind.
Fetched Fetch(const HttpSettings& settings, const std::string& etag,
              const std::string& last_modified) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Fetched fetched;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        fetched.error = "cannot start libcurl";
        return fetched;
    }
    Transfer transfer;
    transfer.max_bytes = settings.limits.max_bytes;
    const bool https = settings.url.rfind("https://", 0) == 0;
    curl_slist* headers = nullptr;
    // On the first fetch both values are empty and the request is unconditional. Later both
    // conditions may be sent; by the HTTP standard If-None-Match then takes precedence over the
    // date.
    if (!etag.empty() && Printable(etag)) {
        headers = curl_slist_append(headers, ("If-None-Match: " + etag).c_str());
    }
    if (!last_modified.empty() && Printable(last_modified)) {
        headers = curl_slist_append(headers, ("If-Modified-Since: " + last_modified).c_str());
    }
    const std::string agent = std::string(kProgram) + "/" + epd_watch::KitVersion();
    curl_easy_setopt(curl, CURLOPT_URL, settings.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A picture asked for over TLS never comes over plain HTTP.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(settings.max_redirects));
    // libcurl wants milliseconds in a long: 60 s is 60,000,000,000 ns, and divided by 1,000,000
    // gives 60000.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(settings.timeout_ns / (kSecondNs / 1000)));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Ends the transfer early when the server announces a length over the limit; Body catches a
    // response that announces none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(settings.limits.max_bytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    // libcurl keeps this pointer and does not copy the list, so it is freed only after the
    // transfer. A null list means no extra headers.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.cafile) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.cafile->c_str());
    }
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // Asked first: a stop by Body arrives as a write error, whose text would say nothing of the
    // size.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        fetched.error = "the response is over the limit of " +
                        std::to_string(settings.limits.max_bytes) + " bytes";
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        fetched.error =
            "no whole response within " + std::to_string(settings.timeout_ns / kSecondNs) + " s";
    } else if (code != CURLE_OK) {
        fetched.error = curl_easy_strerror(code);
    } else if (status == 304) {
        fetched.kind = Fetched::Kind::kNotModified;
    } else if (status == 200) {
        fetched.kind = Fetched::Kind::kNew;
        fetched.body = std::move(transfer.body);
        fetched.etag = transfer.etag;
        fetched.last_modified = transfer.last_modified;
    } else {
        // Other successes such as 204 or 206 end here too: only a 200 is taken as a whole picture.
        fetched.error = "the server answered " + std::to_string(status);
    }
    return fetched;
}

int RunHttpBridge(const HttpSettings& settings) {
    epd_bridge::Inbox inbox(settings.inbox_dir, *settings.panel.description);
    std::string why;
    if (!inbox.Prepare(&why)) {
        Log("cannot feed the panel: " + why);
        return 10;
    }
    const int stop = epd_bridge::StopPipe();
    Log("feeding the " + settings.panel.name + " panel through " + inbox.PicturePath() + " from " +
        settings.url + (settings.once ? ", once" : ""));
    std::mt19937 random(std::random_device{}());
    std::string etag;
    std::string last_modified;
    int failures = 0;
    int status = 0;
    while (!epd_bridge::StopRequested()) {
        const Fetched fetched = Fetch(settings, etag, last_modified);
        int64_t wait_ns = settings.poll_ns;
        if (fetched.kind == Fetched::Kind::kFailed) {
            // With a poll of 300 s the longest waits are 30, 60, 120, 240 and then 300 s. The
            // shift stops at 10, which is 30720 s and far inside int64.
            wait_ns = std::min(settings.poll_ns, kFirstRetryNs << std::min(failures, 10));
            // Anywhere in the second half of the wait, so that panels fed by one server do not
            // come back to it in one wave.
            wait_ns = std::uniform_int_distribution<int64_t>(wait_ns / 2, wait_ns)(random);
            ++failures;
            status = 12;
            Log("failed: " + fetched.error +
                (settings.once
                     ? ""
                     : "; trying again in " + std::to_string(wait_ns / kSecondNs) + " s"));
        } else if (fetched.kind == Fetched::Kind::kNotModified) {
            failures = 0;
            status = 0;
            Log("unchanged: the server says so (304)");
        } else {
            // The server answered, so the backoff starts over even if the picture is refused
            // below; the next fetch then waits the full interval.
            failures = 0;
            status = 0;
            try {
                const std::vector<std::uint8_t> bytes(fetched.body.begin(), fetched.body.end());
                const epd_bridge::PanelPicture picture =
                    epd_bridge::ReadPayload(bytes, settings.panel, settings.limits);
                const std::string digest = epd_watch::DigestText(picture.digest);
                // A server that ignores the conditions sends the same picture with each 200. The
                // digest shows it, and the watched folder is left alone.
                if (inbox.Holds() == picture.digest) {
                    Log("unchanged: " + picture.summary + " (" + digest + ")");
                } else if (inbox.Put(picture.planes, &why)) {
                    Log("taken: " + picture.summary + " (" + digest +
                        "); the panel shows it within its rules");
                } else {
                    Log("cannot write the panel's picture: " + why);
                    status = 10;
                }
                // Asked for again only on these: a refused picture is fetched in full again.
                etag = fetched.etag;
                last_modified = fetched.last_modified;
            } catch (const epd_bridge::Refused& refused) {
                Log(std::string("refused: ") + refused.what() + "; the panel keeps its picture");
                status = 1;
            }
        }
        if (settings.once) {
            return status;
        }
        // Waits on the stop descriptor rather than sleeping, so that a stop need not wait out an
        // interval of up to a week.
        epd::WaitReadable(stop, epd::MonotonicNs() + static_cast<uint64_t>(wait_ns));
    }
    Log("stopped; the panel keeps its picture");
    return 0;
}

}  // namespace epd_http
