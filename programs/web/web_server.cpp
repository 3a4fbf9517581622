// The web page's server: libmicrohttpd below, the page's routes and their security above.
#include "web_server.h"

#include <microhttpd.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "inbox.h"
#include "kit_json.h"
#include "page_files.h"
#include "web_auth.h"
#include "web_panel.h"
#include "web_request.h"
#include "web_schedule.h"

namespace epd_web {
namespace {

using Json = nlohmann::json;

constexpr int kOk = 200;
constexpr int kNotModified = 304;
constexpr int kUnauthorised = 401;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
// Answered when a loopback-only page is asked for under another Host name.
constexpr int kMisdirected = 421;
constexpr int kTooLarge = 413;
constexpr int kTooMany = 429;
constexpr int kInternalError = 500;
constexpr int kServiceUnavailable = 503;

// Start runs a thread for each connection, so this bounds the threads too. The limit for one
// client keeps a single address to a quarter of them.
constexpr unsigned kMaxConnections = 32;
constexpr unsigned kMaxConnectionsPerClient = 8;
constexpr unsigned kIdleSeconds = 30;
constexpr std::size_t kMaxFormBytes = 96 * 1024;  // a text of 64 KiB, escaped
// As large as a whole form, so a single field may fill the body and the form's own limit decides.
constexpr std::size_t kMaxFieldBytes = 96 * 1024;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kEventBytes = 32 * 1024;
constexpr std::size_t kDigestBytes = 8;

// Every answer's headers: no script but the page's own files, nothing framed, nothing sniffed,
// nothing of the page's addresses given away.
const std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
     "connect-src 'self'; form-action 'none'; frame-ancestors 'none'; base-uri 'none'"},
    {"X-Frame-Options", "DENY"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Opener-Policy", "same-origin"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

// The routes fill this in without touching libmicrohttpd; QueueReply turns it into a response and
// adds the headers that are common to the answers.
struct Reply {
    int status = kOk;
    std::string type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // May be kept by the browser if checked again each time (the page's files, the status).
    bool cacheable = false;
};

Reply JsonReply(const Json& json, int status = kOk) {
    Reply reply;
    reply.status = status;
    // Messages may carry text from outside, such as a file's path. Bytes that are not UTF-8 are
    // replaced here, where a strict dump would throw.
    reply.body = json.dump(-1, ' ', false, Json::error_handler_t::replace);
    return reply;
}

Reply ErrorReply(int status, const std::string& message) {
    return JsonReply(Json{{"error", message}}, status);
}

Reply BytesReply(std::string type, const std::vector<std::uint8_t>& bytes) {
    Reply reply;
    reply.type = std::move(type);
    reply.body.assign(bytes.begin(), bytes.end());
    return reply;
}

std::string Digest(const std::string& bytes) {
    unsigned char hash[kDigestBytes];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    // Two digits a byte and a terminating zero: 8 bytes make 16 digits. The quotes added below are
    // part of an ETag's syntax, so the result can be compared with If-None-Match as it stands.
    char hex[2 * kDigestBytes + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string("\"") + hex + "\"";
}

std::string DataUrl(const std::vector<std::uint8_t>& png) {
    // The encoded length counts a terminating zero: 3 bytes of picture need 4 characters and the
    // zero, so 5 are allotted and 4 kept.
    std::string text(sodium_base64_ENCODED_LEN(png.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), png.data(), png.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // its terminating zero
    return "data:image/png;base64," + text;
}

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// A request as the routes see it.
struct Request {
    std::string method;
    std::string path;
    std::string host;
    std::string cookie;
    std::string csrf;  // X-CSRF-Token
    std::string if_none_match;
    std::optional<Form> query;
    // Set when a query field is refused. It is kept until Api answers, because the fields are read
    // inside a libmicrohttpd callback, where an exception must not escape.
    std::optional<std::string> query_error;
    std::vector<std::uint8_t> body;
};

// What a connection keeps while its request arrives.
struct Connection {
    Request request;
    bool started = false;
    bool too_large = false;
    // Counted in State::buffered too. Completed gives back exactly this much, so it must grow only
    // together with that count.
    std::size_t reserved = 0;  // bytes of the upload budget taken
    // Starts when the headers are in, and is the point from which the upload's time limit is
    // measured.
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
};

}  // namespace

// One State serves the threads of all connections at once. libmicrohttpd holds its address as the
// callbacks' context, so it must outlive the daemon.
struct Server::State {
    // Must stay the first member: members are initialised in the order declared, and status and
    // schedule are built from these settings after the constructor's argument has been moved from.
    ServerSettings settings;
    MHD_Daemon* daemon = nullptr;
    Sessions sessions;
    LoginThrottle throttle;
    StatusFolder status;
    SchedulePage schedule;
    std::atomic<std::size_t> buffered{0};  // upload bytes held by all connections

    // The panel's description is dereferenced here, so it must be set before a Server is made.
    explicit State(ServerSettings s)
        : settings(std::move(s)),
          status(settings.status),
          schedule(settings.inbox, *settings.panel.description) {}

    const char* CookieName() const {
        // Under TLS the __Host- prefix binds the cookie to this host, over HTTPS, for every path.
        return settings.tls ? "__Host-epdkit_session" : "epdkit_session";
    }

    // Browsers accept the __Host- prefix only with Secure, Path=/ and no Domain, so these
    // attributes belong with CookieName. Clearing sends the same name and path with an empty value
    // and Max-Age=0, which makes the browser drop the cookie.
    std::string SessionCookie(const std::string& token, bool clear = false) const {
        return std::string(CookieName()) + "=" + (clear ? "" : token) +
               "; Path=/; HttpOnly; SameSite=Strict" + (settings.tls ? "; Secure" : "") +
               (clear ? "; Max-Age=0" : "");
    }

    Reply Handle(const Request& request);
    Reply Page(const Request& request) const;
    Reply Api(const Request& request);
    Reply Session(const Request& request);
    Reply Login(const Request& request, const std::optional<std::string>& token);
    Reply Status(const Request& request) const;
    Reply History() const;
    Reply Fonts() const;
    Reply KeepPreview(const std::string& token, const PanelPicture& picture);
    Reply Send(const PanelPicture& picture);
    Reply Schedule(const Request& request, const std::string& token);
    epd_watch::PlaylistMinimum PlaylistMinimum() const;
    Form BodyForm(const Request& request) const;
};

Reply Server::State::Handle(const Request& request) {
    // Comes before any routing, so it covers the page's files as well as the API.
    if (settings.loopback_only && !IsLoopbackHost(request.host)) {
        return ErrorReply(kMisdirected, "this page answers only as 127.0.0.1, localhost or [::1]");
    }
    // The routes throw to refuse. RequestError must be caught first: it is a std::exception too,
    // and the second handler would turn its status into 500.
    try {
        // A search allowed to start only at position 0 is a prefix test. "/api" without the second
        // slash is looked up among the page's files.
        if (request.path.rfind("/api/", 0) == 0) {
            return Api(request);
        }
        return Page(request);
    } catch (const RequestError& error) {
        return ErrorReply(error.status(), error.what());
    } catch (const std::exception& error) {
        // Out of memory, say: the request fails, the server goes on.
        return ErrorReply(kInternalError, std::string("the server failed: ") + error.what());
    }
}

Reply Server::State::Page(const Request& request) const {
    // HEAD gets the same reply as GET; libmicrohttpd leaves out the body when it sends it.
    if (request.method != "GET" && request.method != "HEAD") {
        return ErrorReply(kMethodNotAllowed, "the page's files are read with GET");
    }
    const std::string path = request.path == "/" ? "/index.html" : request.path;
    // The path is compared whole with a table built into the program and never reaches the file
    // system, so "/../x" is simply a name that is not in the table.
    for (std::size_t i = 0; i < kPageFileCount; ++i) {
        const PageFile& file = kPageFiles[i];
        if (path == file.path) {
            Reply reply;
            reply.type = file.type;
            reply.body.assign(reinterpret_cast<const char*>(file.data), file.size);
            reply.cacheable = true;
            return reply;
        }
    }
    return ErrorReply(kNotFound, "no such page");
}

// Throws RequestError for a malformed body, which Handle turns into the answer. An empty body is
// read as an empty view.
Form Server::State::BodyForm(const Request& request) const {
    return Form::Parse(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
        kMaxFieldBytes);
}

// The tests stand in a fixed order: a well-formed query, a session, the form's token for a POST,
// then the sign-in. A route's place among them decides what it requires, so a new route belongs
// below the sign-in test unless it must work without one.
Reply Server::State::Api(const Request& request) {
    if (request.query_error) {
        return ErrorReply(kBadRequest, *request.query_error);
    }
    const Form query = request.query.value_or(Form{});
    // Stands before the session test, because this is the request that makes a session for a
    // browser that has none.
    if (request.path == "/api/session") {
        return Session(request);
    }
    const std::optional<std::string> token = CookieToken(request.cookie, CookieName());
    const std::optional<Sessions::View> session =
        token ? sessions.Find(*token, Now()) : std::nullopt;
    if (!session) {
        return ErrorReply(kUnauthorised, "no session: reload the page");
    }
    const bool post = request.method == "POST";
    // Only POST is held to the token, so a route that changes something must refuse the other
    // methods. The token comes in a header of its own, which a plain cross-site form cannot set.
    if (post && !SameToken(session->csrf, request.csrf)) {
        return ErrorReply(kForbidden, "the form's token is missing or wrong: reload the page");
    }
    // Below the token test, so a login needs a session and its token, but above the sign-in test,
    // which it exists to satisfy.
    if (request.path == "/api/login") {
        return post ? Login(request, token) : ErrorReply(kMethodNotAllowed, "log in with POST");
    }
    // Everything below needs a signed-in session. Where the page has no password, Session creates
    // sessions that are signed in already.
    if (!session->signed_in) {
        return ErrorReply(kUnauthorised, "the password is needed");
    }
    const bool get = request.method == "GET" || request.method == "HEAD";
    const std::string& path = request.path;
    if (get && path == "/api/status") {
        return Status(request);
    }
    if (get && path == "/api/shown.png") {
        const auto shown = status.Shown();
        return shown ? BytesReply("image/png", *shown)
                     : ErrorReply(kNotFound, "the watcher has shown no picture yet");
    }
    if (get && path == "/api/history") {
        return History();
    }
    if (get && path == "/api/history/picture") {
        const std::optional<std::string> id = query.Get("id");
        // A missing id is answered like an unknown one, with 404.
        const auto picture = id ? status.HistoryPicture(*id) : std::nullopt;
        return picture ? BytesReply("image/png", *picture)
                       : ErrorReply(kNotFound, "no such picture in the history");
    }
    if (get && path == "/api/events") {
        Reply reply;
        reply.type = "text/plain; charset=utf-8";
        reply.body = status.Events(kEventBytes);
        return reply;
    }
    if (get && path == "/api/fonts") {
        return Fonts();
    }
    if (get && path == "/api/schedule/picture") {
        const std::optional<std::string> file = query.Get("file");
        const auto picture = file ? schedule.Picture(*file) : std::nullopt;
        return picture ? BytesReply("image/png", *picture)
                       : ErrorReply(kNotFound, "no such picture in the playlist");
    }
    // Comes after the thumbnail's route, which would otherwise be taken for a change, and before
    // the POST test, because Schedule sorts out the methods itself. The slash in the prefix keeps
    // a path such as "/api/schedules" out.
    if (path == "/api/schedule" || path.rfind("/api/schedule/", 0) == 0) {
        return Schedule(request, *token);
    }
    // The routes below are reached by POST alone. An unknown path read with GET is 404, while a
    // method such as PUT is 405.
    if (!post) {
        return ErrorReply(get ? kNotFound : kMethodNotAllowed, "no such request");
    }
    if (path == "/api/logout") {
        // The session is removed on the server as well as in the browser, so a kept copy of the
        // cookie no longer finds it.
        sessions.Remove(*token);
        Reply reply = JsonReply(Json{{"signed_in", false}});
        reply.headers.emplace_back("Set-Cookie", SessionCookie("", true));
        return reply;
    }
    if (path == "/api/preview/picture") {
        if (request.body.empty()) {
            throw RequestError(kBadRequest, "no picture was sent");
        }
        // The body is the picture's own bytes, not a form, so its options travel in the query.
        return KeepPreview(*token, PictureOfUpload(settings.panel, request.body,
                                                   ParsePictureOptions(query, settings.panel.red)));
    }
    if (path == "/api/preview/text") {
        // The font is checked against the families listed at this request, the same function that
        // fills the page's list.
        return KeepPreview(*token, PictureOfText(settings.panel,
                                                 ParseTextOptions(BodyForm(request), FontFamilies(),
                                                                  *settings.panel.description)));
    }
    if (path == "/api/send") {
        const std::optional<std::string> id = BodyForm(request).Get("preview");
        // Looked up under the session's token together with the id, so the id alone is not enough
        // to name a preview.
        const std::optional<epd_web::Preview> kept =
            id ? sessions.FindPreview(*token, *id) : std::nullopt;
        if (!kept) {
            throw RequestError(kBadRequest, "no such preview: make one first");
        }
        // Sends the inks kept with the preview, without converting the upload again, so the panel
        // gets what the page showed.
        return Send(PanelPicture{kept->inks, kept->summary});
    }
    if (path == "/api/history/show") {
        const std::optional<std::string> id = BodyForm(request).Get("id");
        const auto picture = id ? status.HistoryPicture(*id) : std::nullopt;
        if (!picture) {
            throw RequestError(kNotFound, "no such picture in the history");
        }
        return Send(PictureOfShown(settings.panel, *picture));
    }
    return ErrorReply(kNotFound, "no such request");
}

// The watcher's own interval where its status says a longer one than the panel's rules: a
// playlist that it would refuse is refused here, first.
epd_watch::PlaylistMinimum Server::State::PlaylistMinimum() const {
    // Stays empty when there is no status, or one without a whole number at rules.min_interval_s.
    // The minimum is then worked out from the panel's description without a watcher's figure.
    std::optional<int64_t> watcher_s;
    if (const std::optional<std::string> text = status.Status()) {
        // With exceptions off, text that is not JSON gives a discarded value, which is not an
        // object and so fails the first test below.
        const Json json = Json::parse(*text, nullptr, false);
        // The order matters: on a const value, operator[] needs the key to exist, so each contains
        // must come before the lookup it guards.
        if (json.is_object() && json.contains("rules") && json["rules"].is_object() &&
            json["rules"].contains("min_interval_s") &&
            json["rules"]["min_interval_s"].is_number_integer()) {
            watcher_s = json["rules"]["min_interval_s"].get<int64_t>();
        }
    }
    return epd_watch::PlaylistMinimumOf(*settings.panel.description, watcher_s);
}

// The schedule: GET shows it; each POST is one change, from its form.
Reply Server::State::Schedule(const Request& request, const std::string& token) {
    // Worked out anew for each request, because the watcher's status may change while the server
    // runs. GET needs it too, for the shortest interval that Show reports.
    const epd_watch::PlaylistMinimum minimum = PlaylistMinimum();
    Reply reply;
    if (request.method == "GET" || request.method == "HEAD") {
        if (request.path != "/api/schedule") {
            return ErrorReply(kNotFound, "no such request");
        }
        reply.body = schedule.Show(minimum);
        return reply;
    }
    if (request.method != "POST") {
        return ErrorReply(kMethodNotAllowed, "the schedule is changed with POST");
    }
    // One less than the prefix's 14 characters keeps the slash: "/api/schedule/add" gives "/add".
    // A POST to "/api/schedule" itself has exactly 13, so it gives an empty string, which matches
    // no change and ends as 404.
    const std::string change = request.path.substr(std::string("/api/schedule/").size() - 1);
    // Parsed before the change is looked at, so a malformed form is refused with 400 even where
    // the change is unknown.
    const Form form = BodyForm(request);
    if (change == "/quiet") {
        reply.body = schedule.SetQuiet(ParseQuietChange(form), minimum);
    } else if (change == "/playlist") {
        reply.body = schedule.SetPlaylist(ParsePlaylistChange(form), minimum);
    } else if (change == "/add") {
        // The branch without a preview dereferences history, so it relies on ParsePlaylistAdd
        // never returning both empty.
        const PlaylistAdd add = ParsePlaylistAdd(form);
        std::optional<PanelPicture> picture;
        if (add.preview) {
            if (const std::optional<epd_web::Preview> kept =
                    sessions.FindPreview(token, *add.preview)) {
                picture = PanelPicture{kept->inks, kept->summary};
            }
        } else if (const auto shown = status.HistoryPicture(*add.history)) {
            picture = PictureOfShown(settings.panel, *shown);
        }
        // Both sources end here when nothing was found: a preview that is not kept is 400, a
        // picture missing from the history 404.
        if (!picture) {
            throw RequestError(
                add.preview ? kBadRequest : kNotFound,
                add.preview ? "no such preview: make one first" : "no such picture in the history");
        }
        reply.body = schedule.Add(PlanesOf(settings.panel, *picture), add.label, minimum);
    } else if (change == "/remove") {
        reply.body = schedule.Remove(ParsePlaylistPlace(form, false), minimum);
    } else if (change == "/move") {
        reply.body = schedule.Move(ParsePlaylistPlace(form, true), minimum);
    } else if (change == "/clear" && form.size() == 0) {
        // Takes no fields at all: a clear with a stray field is refused as an unknown request, so
        // a mistaken form does not empty the playlist.
        reply.body = schedule.Clear(minimum);
    } else {
        return ErrorReply(kNotFound, "no such request");
    }
    return reply;
}

// Tells the page who it is and what it works with: the token to send with each POST, whether a
// password is still needed, the panel and the upload limit. A browser with a valid cookie keeps
// its session; otherwise one is created and its cookie set.
Reply Server::State::Session(const Request& request) {
    std::optional<std::string> token = CookieToken(request.cookie, CookieName());
    std::optional<Sessions::View> session = token ? sessions.Find(*token, Now()) : std::nullopt;
    Reply reply;
    if (!session) {
        // The second argument is true when no password is set, so such a session starts signed in.
        token = sessions.Create(Now(), !settings.password_hash.has_value());
        session = sessions.Find(*token, Now());
        reply.headers.emplace_back("Set-Cookie", SessionCookie(*token));
    }
    const epd_bridge::BridgePanel& panel = settings.panel;
    const Json json = {
        {"csrf", session->csrf},
        {"signed_in", session->signed_in},
        {"password", settings.password_hash.has_value()},
        {"panel",
         {{"name", panel.name},
          {"width", panel.width},
          {"height", panel.height},
          {"colours", epd_bridge::PanelColours(panel)}}},
        {"max_upload_bytes", settings.max_upload_bytes},
    };
    Reply json_reply = JsonReply(json);
    // Carries over the Set-Cookie of a new session; without it the browser would come back with no
    // session each time.
    json_reply.headers = reply.headers;
    return json_reply;
}

Reply Server::State::Login(const Request& request, const std::optional<std::string>& token) {
    if (!settings.password_hash) {
        return ErrorReply(kBadRequest, "this page has no password");
    }
    // Asked before the password is looked at, so during the wait even the right one is refused and
    // no hash is computed. A wait of 30 gives 429 with Retry-After: 30.
    const std::int64_t wait = throttle.WaitSeconds(Now());
    if (wait > 0) {
        Reply reply = ErrorReply(
            kTooMany, "too many wrong passwords: try again in " + std::to_string(wait) + " s");
        reply.headers.emplace_back("Retry-After", std::to_string(wait));
        return reply;
    }
    // Parsed with a bound far below that of other forms, so an overlong value is refused before it
    // reaches the password hash.
    const Form form = Form::Parse(
        std::string_view(reinterpret_cast<const char*>(request.body.data()), request.body.size()),
        kMaxPasswordBytes);
    // A missing field is checked as an empty password, so it goes through the same path and counts
    // as a failure when it does not match.
    const std::string password = form.Get("password").value_or("");
    if (!CheckPassword(*settings.password_hash, password)) {
        throttle.Failed(Now());
        return ErrorReply(kForbidden, "wrong password");
    }
    throttle.Succeeded();
    // The cookie and the csrf value both come from the token that SignIn returns, not from the one
    // the request brought. The page must use the new csrf value from here on.
    const std::string signed_in = sessions.SignIn(*token, Now());
    const std::optional<Sessions::View> session = sessions.Find(signed_in, Now());
    Reply reply = JsonReply(Json{{"csrf", session->csrf}, {"signed_in", true}});
    reply.headers.emplace_back("Set-Cookie", SessionCookie(signed_in));
    return reply;
}

Reply Server::State::Status(const Request& request) const {
    const std::optional<std::string> text = status.Status();
    if (!text) {
        return ErrorReply(kNotFound, "the watcher has published no state in " + status.Where() +
                                         " (is it running with --publish?)");
    }
    Reply reply;
    reply.body = *text;
    reply.cacheable = true;  // checked again at every poll: 304 while it is the same
    const std::string tag = Digest(*text);
    reply.headers.emplace_back("ETag", tag);
    // Compared as one exact string. Anything else, such as a list of tags, gets the full body with
    // 200, which costs only the transfer. A 304 still carries the ETag but no body.
    if (request.if_none_match == tag) {
        reply.status = kNotModified;
        reply.body.clear();
    }
    return reply;
}

Reply Server::State::History() const {
    Json list = Json::array();
    for (const StatusFolder::HistoryEntry& entry : status.History()) {
        list.push_back({{"id", entry.id}, {"unix", entry.unix_s}});
    }
    return JsonReply(Json{{"pictures", list}});
}

Reply Server::State::Fonts() const {
    // The default is the first font of a freshly made TextRequest, so the page starts from the
    // text layer's own choice.
    return JsonReply(Json{{"fonts", FontFamilies()}, {"default", TextRequest{}.fonts.front()}});
}

// Keeps the inks under a new random id in the session and returns the picture inline, so the page
// needs no second request for it. The content policy allows data: images for this. The id is what
// /api/send and /api/schedule/add take later.
Reply Server::State::KeepPreview(const std::string& token, const PanelPicture& picture) {
    const std::string id = NewToken();
    sessions.KeepPreview(token, epd_web::Preview{id, picture.inks, picture.summary});
    return JsonReply(
        Json{{"id", id}, {"summary", picture.summary}, {"png", DataUrl(PicturePng(picture))}});
}

Reply Server::State::Send(const PanelPicture& picture) {
    epd_bridge::Inbox inbox(settings.inbox, *settings.panel.description);
    std::string why;
    // Put runs only if Prepare succeeded, and why then holds the reason of whichever failed.
    if (!inbox.Prepare(&why) || !inbox.Put(PlanesOf(settings.panel, picture), &why)) {
        return ErrorReply(kServiceUnavailable,
                          "cannot put the picture in the watched folder: " + why);
    }
    return JsonReply(Json{{"sent", true}, {"summary", picture.summary}});
}

namespace {

MHD_Result QueueReply(MHD_Connection* connection, const Reply& reply) {
    // The library must copy the body: reply belongs to the caller and is gone before the response
    // has been sent.
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.type.c_str());
    for (const auto& [name, value] : kSecurityHeaders) {
        MHD_add_response_header(response, name, value);
    }
    // Here no-cache lets the browser keep a copy but makes it ask again before each use, which is
    // what brings the ETag back. The other answers, which may hold tokens or pictures, are not
    // stored at all.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL,
                            reply.cacheable ? "private, no-cache" : "no-store");
    for (const auto& [name, value] : reply.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Gives up this function's reference only; a queued response is kept by the library until it
    // has been sent. It must run whether or not queueing worked, or the response would leak.
    MHD_destroy_response(response);
    return queued;
}

// A header that is absent and one that is empty look the same to the caller.
std::string HeaderOf(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value != nullptr ? value : "";
}

Reply TooLarge(const Server::State& state, bool upload) {
    // Whole mebibytes, rounded down: a limit of 20971520 bytes is named as 20.
    const std::size_t mib = state.settings.max_upload_bytes / (1024 * 1024);
    return ErrorReply(kTooLarge, upload
                                     ? "the picture is larger than " + std::to_string(mib) + " MB"
                                     : "the form is too large");
}

MHD_Result AddQueryField(void* context, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<Request*>(context);
    try {
        // A field without '=' arrives with a null value and is taken as empty.
        request->query->Add(key, value != nullptr ? value : "", kMaxFieldBytes);
    } catch (const RequestError& error) {
        // MHD_NO ends the walk over the fields, so the first refusal is the one reported. Only Api
        // looks at it; the page's files are served whatever the query.
        request->query_error = error.what();
        return MHD_NO;
    }
    return MHD_YES;
}

// Called several times for one request: first with nothing stored for the connection, then for
// each piece of the body, and last with an upload size of 0, when the answer is made. What the
// first call stores belongs to the connection until Completed deletes it.
MHD_Result AnswerRequest(void* context, MHD_Connection* connection, const char* url,
                         const char* method, const char* upload_data, std::size_t* upload_size,
                         void** per_connection) {
    auto* state = static_cast<Server::State*>(context);
    auto* pending = static_cast<Connection*>(*per_connection);
    if (pending == nullptr) {
        // The headers are in; the body, if any, comes in the calls that follow.
        auto fresh = std::make_unique<Connection>();
        Request& request = fresh->request;
        request.method = method;
        request.path = url;
        request.host = HeaderOf(connection, MHD_HTTP_HEADER_HOST);
        request.cookie = HeaderOf(connection, MHD_HTTP_HEADER_COOKIE);
        request.csrf = HeaderOf(connection, "X-CSRF-Token");
        request.if_none_match = HeaderOf(connection, MHD_HTTP_HEADER_IF_NONE_MATCH);
        request.query.emplace();
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, AddQueryField, &request);
        const bool upload = request.path == "/api/preview/picture";
        const std::size_t limit = upload ? state->settings.max_upload_bytes : kMaxFormBytes;
        const std::string length = HeaderOf(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // Twelve digits at most keep std::stoull from overflowing; a sign, a space or a letter
        // makes the length invalid.
        const bool digits = !length.empty() && length.size() <= 12 &&
                            length.find_first_not_of("0123456789") == std::string::npos;
        // A length that is present but not plain digits is refused like one over the limit.
        // Without the header, as in a chunked upload, the request goes on and its bytes are
        // counted as they arrive.
        fresh->too_large = !length.empty() && (!digits || std::stoull(length) > limit);
        *per_connection = fresh.release();
        if (static_cast<Connection*>(*per_connection)->too_large) {
            // Refused before a byte of it is read; the connection closes after the answer.
            return QueueReply(connection, TooLarge(*state, upload));
        }
        return MHD_YES;
    }
    if (*upload_size > 0) {
        const std::size_t limit = pending->request.path == "/api/preview/picture"
                                      ? state->settings.max_upload_bytes
                                      : kMaxFormBytes;
        const auto elapsed = std::chrono::steady_clock::now() - pending->began;
        // Looked at only when a piece arrives, so it ends an upload that trickles in. A client
        // that sends nothing at all is left to the idle timeout.
        if (elapsed > std::chrono::seconds(state->settings.upload_seconds)) {
            return MHD_NO;  // too slow: the connection is closed
        }
        // Once over the limit, later pieces are taken and dropped, so the client can finish
        // sending and read the 413.
        if (!pending->too_large) {
            const std::size_t size = pending->request.body.size() + *upload_size;
            // Upload bytes held at once by all connections: twice the largest upload.
            const std::size_t more = size > pending->reserved ? size - pending->reserved : 0;
            // fetch_add returns the count before the addition, so more is added again to get the
            // new total. With a largest upload of 10 MiB, 19.5 MiB held and a piece of 1 MiB, the
            // total of 20.5 is over 20 and the connection is closed.
            if (size > limit) {
                pending->too_large = true;
            } else if (state->buffered.fetch_add(more) + more >
                       2 * state->settings.max_upload_bytes) {
                // Taken back here, because it is not in reserved yet and Completed would not
                // return it.
                state->buffered.fetch_sub(more);
                return MHD_NO;
            } else {
                // Noted before the insert: if that runs out of memory, Completed still returns the
                // bytes to the budget.
                pending->reserved += more;
                pending->request.body.insert(pending->request.body.end(), upload_data,
                                             upload_data + *upload_size);
            }
        }
        *upload_size = 0;
        // The size set to 0 tells the library that the whole piece was used; what is left over
        // would be offered again.
        return MHD_YES;
    }
    if (pending->too_large) {
        return QueueReply(connection,
                          TooLarge(*state, pending->request.path == "/api/preview/picture"));
    }
    return QueueReply(connection, state->Handle(pending->request));
}

// libmicrohttpd's access handler: no exception may leave it into the library's C code; one
// that would closes the connection.
MHD_Result Answer(void* context, MHD_Connection* connection, const char* url, const char* method,
                  const char*, const char* upload_data, std::size_t* upload_size,
                  void** per_connection) {
    try {
        return AnswerRequest(context, connection, url, method, upload_data, upload_size,
                             per_connection);
    } catch (...) {
        return MHD_NO;
    }
}

// Runs when a request ends in whatever way, a refusal or a broken connection included, so this is
// the one place that frees the Connection and returns its share of the budget. The pointer is null
// if the request ended before it was stored.
void Completed(void* context, MHD_Connection*, void** per_connection, MHD_RequestTerminationCode) {
    auto* state = static_cast<Server::State*>(context);
    auto* pending = static_cast<Connection*>(*per_connection);
    if (pending != nullptr) {
        state->buffered.fetch_sub(pending->reserved);
        delete pending;
        *per_connection = nullptr;
    }
}

// libmicrohttpd's messages, in its printf format.
__attribute__((format(printf, 2, 0))) void Log(void*, const char* format, va_list arguments) {
    std::fputs("epdkit-web: ", stderr);
    std::vfprintf(stderr, format, arguments);
}

}  // namespace

Server::Server(ServerSettings settings) : state_(std::make_unique<State>(std::move(settings))) {}

// The daemon must stop while State still exists, because its threads and Completed use it.
Server::~Server() {
    Stop();
}

bool Server::Start(int listen_fd, std::string* why) {
    // With a thread for each connection, slow work such as checking a password or rendering a text
    // holds up only the client that asked for it.
    unsigned flags =
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    std::vector<MHD_OptionItem> options = {
        // First, so that every message goes through it.
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(Log), nullptr},
        {MHD_OPTION_LISTEN_SOCKET, listen_fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerClient, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(Completed), state_.get()},
    };
    if (state_->settings.tls) {
        // Asked first, so that a library built without TLS gets its own message and not the
        // general one about the certificate.
        if (MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
            *why = "this libmicrohttpd has no TLS";
            return false;
        }
        flags |= MHD_USE_TLS;
        // The option holds a pointer into the settings, not a copy. State owns them and is not
        // moved while the daemon runs.
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0,
                           const_cast<char*>(state_->settings.tls_certificate.c_str())});
        options.push_back(
            {MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(state_->settings.tls_key.c_str())});
    }
    // Ends the array; the MHD_OPTION_END in the call below ends the argument list. Both are
    // needed, and options must be added before this line.
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // The port is 0 because the listening socket is given as an option, already opened by the
    // caller. The two nulls mean that no accept policy is set, so who may connect is decided by
    // that socket and the connection limits.
    state_->daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, Answer, state_.get(),
                                      MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (state_->daemon == nullptr) {
        *why = state_->settings.tls
                   ? "cannot start the server (is the certificate and its key PEM, "
                     "and do they match?)"
                   : "cannot start the server";
        return false;
    }
    return true;
}

void Server::Stop() {
    // May be called again, or after a failed Start: without a daemon it does nothing.
    if (state_ && state_->daemon != nullptr) {
        // Returns only when the connections' threads have ended, so no callback uses State
        // afterwards.
        MHD_stop_daemon(state_->daemon);
        state_->daemon = nullptr;
    }
}

}  // namespace epd_web
