// epdkit-web: a page for the panel, served to a browser. It never touches the panel: it puts
// pictures into the folder a watcher follows and reads what the watcher publishes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bridge_panel.h"
#include "command_line.h"
#include "epd_picture.h"
#include "web_auth.h"
#include "web_panel.h"
#include "web_server.h"

namespace {

namespace pic = epd_picture;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Loopback, so that the program starts without a password unless told to serve other machines.
constexpr char kDefaultListen[] = "127.0.0.1:8080";
// The kit's folders, as its package makes them: the watched one and the published one.
constexpr char kDefaultInbox[] = "/var/lib/epdkit/inbox";
constexpr char kDefaultStatus[] = "/var/lib/epdkit/status";
// The page's secrets, for root alone; the service is handed them as credentials.
constexpr char kDefaultPasswordFile[] = "/etc/epdkit/web/password";
// Applies when a password is set; Serve only ever sees the hash.
constexpr std::size_t kShortestPassword = 8;
constexpr int kLargestUploadMb = 64;  // the picture library's bound of a JPEG's bytes
constexpr int kDefaultUploadMb = 20;
// An upload's whole time: 20 MB over a weak Wi-Fi link takes a minute or two.
constexpr int kShortestUploadS = 1;
constexpr int kLongestUploadS = 3600;
constexpr int kDefaultUploadS = 120;
// Bounds each of the two PEM files when it is read.
constexpr std::size_t kMaxPemBytes = 64 * 1024;
constexpr int kListenBacklog = 32;

constexpr const char* kHelp = R"(Usage:
  epdkit-web [--listen ADDRESS:PORT] [--inbox DIR] [--status DIR] [--panel NAME]
             [--password-file FILE] [--tls-cert FILE --tls-key FILE] [--max-upload MB]
             [--upload-time S]
  epdkit-web --set-password [--password-file FILE]
  epdkit-web --help

Serves a page for the e-paper panel to any browser: the picture the panel shows, when it
was refreshed and may be refreshed next, its last error and its log; a PNG or JPEG to put on
it (fitted or filling, turned, dithered or by threshold) or a text (font, size, alignment,
colour), each with a preview of exactly what the panel will show; the pictures it showed
before, any of which can be shown again. It never touches the panel: it puts the picture
into the folder that a watcher follows, and reads the state the watcher publishes there:
  epd_show_lgpio --watch DIR/panel.png --publish STATUS-DIR
The watcher shows the picture within its rules (at least 3 minutes between refreshes on a
three-colour panel), and the page says when.

  --inbox DIR          the watched folder: the picture goes to DIR/panel.png, written whole
                       (default /var/lib/epdkit/inbox)
  --status DIR         the folder the watcher publishes its state in, with --publish
                       (default /var/lib/epdkit/status)
  --listen ADDR:PORT   where to serve (default 127.0.0.1:8080; [::1]:8080 for IPv6;
                       0.0.0.0:8080 for every address). On any address but loopback a
                       password is needed.
  --panel NAME         the panel fed (default 1.54-bwr)
  --password-file FILE where the password's hash is (default: the credential "password"
                       that systemd hands the service, else /etc/epdkit/web/password);
                       a credential of white space only is no password
  --set-password       asks for a password (twice on a terminal, else one line of standard
                       input), and writes its salted hash to the password file
  --tls-cert FILE      serve HTTPS with this certificate (PEM), and
  --tls-key FILE       its private key (PEM); by default the credentials "tls-cert" and
                       "tls-key" that systemd hands the service, where they are not empty
  --max-upload MB      the largest picture taken, 1 to 64 (default 20)
  --upload-time S      the longest an upload may take, 1 to 3600 seconds (default 120)
  --help               this text

Exit status: 0 stopped by SIGTERM or SIGINT; 1 it cannot serve (the address is taken, the
password file or the certificate cannot be read); 2 the command line is wrong.
)";

// The defaults here hold for whatever ParseOptions does not fill in, as when it returns early for
// --help or --set-password.
struct Options {
    bool help = false;
    bool set_password = false;
    std::string listen = kDefaultListen;
    std::string panel = epd_bridge::kDefaultPanel;
    std::string inbox = kDefaultInbox;
    std::string status = kDefaultStatus;
    // Stays empty when not given, because the fallback depends on the use: SetPassword takes the
    // default path, while Serve may take a credential or go without a password.
    std::optional<std::string> password_file;
    std::optional<std::string> tls_cert;
    std::optional<std::string> tls_key;
    int max_upload_mb = kDefaultUploadMb;
    int upload_seconds = kDefaultUploadS;
};

// Checks what can be told from the command line alone, such as options that exclude each other and
// numbers out of range. Panel names, addresses and files are left to Serve. Throws UsageError,
// which main turns into exit status 2.
Options ParseOptions(const std::vector<std::string>& argv) {
    pic::OptionNames names;
    names.valued = {"--listen",   "--panel",   "--inbox",      "--status",     "--password-file",
                    "--tls-cert", "--tls-key", "--max-upload", "--upload-time"};
    names.flags = {"--set-password"};
    names.stops = {"--help", "-h"};
    names.empty_values = false;
    const pic::Arguments args(argv, names);
    Options options;
    // Returns before the checks below, so --help is answered even beside a stray file name.
    if (args.Stop()) {
        options.help = true;
        return options;
    }
    if (!args.Positional().empty()) {
        throw pic::UsageError("epdkit-web takes no file names: " +
                              pic::ListArguments(args.Positional()));
    }
    options.set_password = args.Has("--set-password");
    options.password_file = args.Get("--password-file");
    if (options.set_password) {
        // These options only matter for serving, so with --set-password they are refused rather
        // than silently dropped. --password-file is not among them, since it says where the hash
        // goes.
        for (const char* option : {"--listen", "--panel", "--inbox", "--status", "--tls-cert",
                                   "--tls-key", "--max-upload", "--upload-time"}) {
            if (args.Has(option)) {
                throw pic::UsageError(std::string(option) + " does not go with --set-password");
            }
        }
        return options;
    }
    options.listen = args.Get("--listen").value_or(kDefaultListen);
    options.panel = args.Get("--panel").value_or(epd_bridge::kDefaultPanel);
    options.inbox = args.Get("--inbox").value_or(kDefaultInbox);
    options.status = args.Get("--status").value_or(kDefaultStatus);
    options.tls_cert = args.Get("--tls-cert");
    options.tls_key = args.Get("--tls-key");
    // One without the other is refused, so Serve can rely on the key's path being there whenever
    // the certificate's is.
    if (options.tls_cert.has_value() != options.tls_key.has_value()) {
        throw pic::UsageError("--tls-cert and --tls-key go together");
    }
    if (const std::optional<std::string> mb = args.Get("--max-upload")) {
        options.max_upload_mb = pic::ParseInt("--max-upload", *mb, 1, kLargestUploadMb);
    }
    if (const std::optional<std::string> seconds = args.Get("--upload-time")) {
        options.upload_seconds =
            pic::ParseInt("--upload-time", *seconds, kShortestUploadS, kLongestUploadS);
    }
    return options;
}

// A credential that systemd hands the service (LoadCredential=), if it holds more than white
// space: where the file it names is missing, the unit gives a bare newline (SetCredential=).
std::optional<std::string> Credential(const char* name) {
    constexpr std::size_t kBlank = 16;  // white space only, up to this size, is no credential
    // systemd sets this variable for a service that is given credentials; without it there are
    // none to look for.
    const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
    if (folder == nullptr || *folder == '\0') {
        return std::nullopt;
    }
    const std::string path = std::string(folder) + "/" + name;
    try {
        // The bound makes ReadFile throw for a longer file, which then counts as a credential. An
        // empty file is blank too, since all_of is true of nothing: a lone newline gives no
        // credential, while a short text with one visible character goes on to stat.
        const std::vector<std::uint8_t> head = pic::ReadFile(path, kBlank);
        if (std::all_of(head.begin(), head.end(), [](std::uint8_t c) { return std::isspace(c); })) {
            return std::nullopt;
        }
    } catch (const pic::Error&) {
        // Longer than that: a credential; missing: stat says so below.
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return path;
}

// The terminal's settings while its echo is off, put back by a signal that ends the program
// meanwhile (Ctrl-C at the prompt), so that the shell after it echoes again.
termios terminal_settings{};

// Takes the settings from the global above, because a signal handler is passed nothing but the
// signal's number.
void RestoreTerminal(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal_settings);
    // With the default action back in place, raising the signal again ends the program by that
    // signal, so the shell sees an interrupted command and not an ordinary exit.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// A line from the terminal with its echo off, or from standard input.
std::optional<std::string> ReadSecretLine(const char* prompt, bool terminal) {
    // The signals that would commonly end the program at the prompt; each would otherwise leave
    // the terminal without echo.
    constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    if (terminal) {
        // The prompt goes to standard error, so it is still seen when standard output is
        // redirected.
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        // Saved before the handlers are set, since RestoreTerminal writes these settings back; in
        // the other order an early signal would apply empty ones.
        tcgetattr(STDIN_FILENO, &terminal_settings);
        for (const int signal : kEnding) {
            std::signal(signal, RestoreTerminal);
        }
        termios quiet = terminal_settings;
        // Only the echo is turned off. The terminal still collects a whole line, so backspace
        // works as usual.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH discards input typed but not yet read, so keys pressed before the prompt do
        // not become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    // Succeeds for a last line without a newline too, as a pipe may deliver it; it fails only when
    // there was nothing left to read.
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal_settings);
        // Default handling returns once the settings are restored, as the handler has nothing left
        // to put back.
        for (const int signal : kEnding) {
            std::signal(signal, SIG_DFL);
        }
        // The user's Enter was not echoed, so the cursor is still on the line of the prompt.
        std::fputs("\n", stderr);
    }
    // Tells the end of input from an empty line, which is returned as an empty string.
    if (!got && line.empty()) {
        return std::nullopt;
    }
    return line;
}

// Asks for the password, hashes it and writes the hash. Nothing is written until the length and
// the repetition have been checked, so a failure there keeps the former password. InitCrypto must
// have been called, which main does before coming here.
int SetPassword(const Options& options) {
    const std::string file = options.password_file.value_or(kDefaultPasswordFile);
    // Only a person typing unseen needs the second prompt; from a pipe one line is enough.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    const std::optional<std::string> password = ReadSecretLine("New password: ", terminal);
    if (!password || password->size() < kShortestPassword) {
        std::fprintf(stderr, "epdkit-web: a password has at least %zu characters\n",
                     kShortestPassword);
        return kExitFailure;
    }
    // Input that ends at the second prompt gives an empty optional, which differs from the
    // password and so counts as a mismatch.
    if (terminal && ReadSecretLine("The same again: ", terminal) != password) {
        std::fputs("epdkit-web: the two passwords differ; nothing was changed\n", stderr);
        return kExitFailure;
    }
    // Both calls report failure by throwing, the one for want of memory, the other for a file or
    // folder it cannot write.
    try {
        epd_web::WritePasswordFile(file, epd_web::HashPassword(*password));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "epdkit-web: %s\n", error.what());
        return kExitFailure;
    }
    std::printf("epdkit-web: the password's hash is in %s\n", file.c_str());
    return 0;
}

// Where to listen, as a socket that listens already; -1 with the reason.
int Listen(const std::string& where, bool* loopback, std::string* url, std::string* why) {
    // The last colon, because an IPv6 address has colons of its own. "[::1]:8080" splits at 5 into
    // "[::1]" and "8080", and the brackets then come off to give "::1".
    const std::size_t colon = where.rfind(':');
    std::string host = colon == std::string::npos ? "" : where.substr(0, colon);
    // Without a colon the whole text counts as the port and the host stays empty, so a bare "8080"
    // is refused below.
    const std::string port = colon == std::string::npos ? where : where.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos) {
        *why = "--listen is ADDRESS:PORT, such as 127.0.0.1:8080 or [::]:8080, not '" + where + "'";
        return -1;
    }
    addrinfo hints{};
    // Numeric only: no name is looked up, so the start does not depend on a name server and the
    // address bound is the one written.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        *why = "--listen needs a numeric address (127.0.0.1, ::1, 0.0.0.0, ::), not '" + host + "'";
        return -1;
    }
    // A numeric address leaves nothing to choose between, so the first result is used.
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) {
        // Allows a restart to bind the port again while old connections linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (found->ai_family == AF_INET6) {
            // Keeps an IPv6 socket to IPv6, so [::] does not take IPv4 connections as well.
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        }
    }
    if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 ||
        listen(fd, kListenBacklog) != 0) {
        *why = "cannot listen on " + where + ": " + std::strerror(errno);
        // The message above reads errno, so it has to be made before the calls here, which may
        // change it.
        freeaddrinfo(found);
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks the system which address was bound instead of trusting the text. With port 0 the system
    // chooses one, and the URL then shows the real number.
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char text[INET6_ADDRSTRLEN] = {};
    int bound_port = 0;
    if (bound.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&bound);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        bound_port = ntohs(v4->sin_port);
        *loopback = (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
        *url = std::string("http://") + text + ":" + std::to_string(bound_port) + "/";
    } else {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&bound);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        // IPv6 has a single loopback address, ::1. In the URL the address needs brackets, to keep
        // its colons apart from the port's.
        bound_port = ntohs(v6->sin6_port);
        *loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
        *url = std::string("http://[") + text + "]:" + std::to_string(bound_port) + "/";
    }
    freeaddrinfo(found);
    return fd;
}

// Turns the exception of ReadFile into an empty result with the reason in why. Only reading is
// tested here; whether the content is valid PEM is not looked at.
std::optional<std::string> ReadPem(const std::string& path, std::string* why) {
    try {
        const std::vector<std::uint8_t> bytes = pic::ReadFile(path, kMaxPemBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const pic::Error& error) {
        *why = error.what();
        return std::nullopt;
    }
}

// Everything that can fail is tried before the page is announced: the panel, the password's hash,
// the certificate and key, then the address. From there this function owns the listening socket
// and closes it on each way out, also after the server has stopped.
int Serve(const Options& options) {
    const std::optional<epd_bridge::BridgePanel> panel = epd_bridge::PanelNamed(options.panel);
    if (!panel) {
        std::string names;
        for (const std::string& name : epd_bridge::PanelNames()) {
            names += (names.empty() ? "" : ", ") + name;
        }
        std::fprintf(stderr, "epdkit-web: --panel is one of %s, not '%s'\n", names.c_str(),
                     options.panel.c_str());
        return kExitUsage;
    }
    std::string why;
    // A known name is not enough; the page must also be able to draw for that panel.
    if (!epd_web::CanDrawFor(*panel, &why)) {
        std::fprintf(stderr, "epdkit-web: %s\n", why.c_str());
        return kExitUsage;
    }
    epd_web::ServerSettings settings;
    settings.panel = *panel;
    settings.inbox = options.inbox;
    settings.status = options.status;
    // Counted in units of 1024 * 1024: the default of 20 allows 20971520 bytes.
    settings.max_upload_bytes = static_cast<std::size_t>(options.max_upload_mb) * 1024 * 1024;
    settings.upload_seconds = options.upload_seconds;

    // A password file given is needed; the default one is used where it is. Under systemd the
    // credential stands in its place, and an empty one means none.
    const bool handed = std::getenv("CREDENTIALS_DIRECTORY") != nullptr;
    // The first that applies wins. A path from the command line is used as it is; with a
    // credentials folder only the credential counts, and the default file is not looked at even if
    // it exists; otherwise the default file is used if it is there.
    const std::optional<std::string> password_file =
        options.password_file                     ? options.password_file
        : handed                                  ? Credential("password")
        : access(kDefaultPasswordFile, F_OK) == 0 ? std::optional<std::string>(kDefaultPasswordFile)
                                                  : std::nullopt;
    // Once a file has been chosen, failing to read it ends the program; it does not go on to serve
    // without a password.
    if (password_file) {
        try {
            settings.password_hash = epd_web::ReadPasswordFile(*password_file);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "epdkit-web: %s\n", error.what());
            return kExitFailure;
        }
    }
    std::optional<std::string> cert_file = options.tls_cert;
    std::optional<std::string> key_file = options.tls_key;
    // Credentials are used only as a pair and only when no certificate was named, so a lone one
    // leaves the page on plain HTTP.
    if (!cert_file && Credential("tls-cert") && Credential("tls-key")) {
        cert_file = Credential("tls-cert");
        key_file = Credential("tls-key");
    }
    if (cert_file) {
        const std::optional<std::string> cert = ReadPem(*cert_file, &why);
        // The key is read only after the certificate, so why still holds the certificate's reason
        // if that failed. Either failure leaves key empty, and the one test below covers both.
        const std::optional<std::string> key = cert ? ReadPem(*key_file, &why) : std::nullopt;
        if (!key) {
            std::fprintf(stderr, "epdkit-web: %s\n", why.c_str());
            return kExitFailure;
        }
        settings.tls = true;
        settings.tls_certificate = *cert;
        settings.tls_key = *key;
    }

    bool loopback = false;
    std::string url;
    const int fd = Listen(options.listen, &loopback, &url, &why);
    if (fd < 0) {
        std::fprintf(stderr, "epdkit-web: %s\n", why.c_str());
        return kExitFailure;
    }
    // Judged by the address really bound, not by the option's text. The socket listens by now, but
    // no server has been started on it, so closing it is enough.
    if (!loopback && !settings.password_hash) {
        std::fprintf(stderr,
                     "epdkit-web: on %s, which other machines reach, the page needs a password: "
                     "set one with epdkit-web --set-password, or listen on 127.0.0.1\n",
                     options.listen.c_str());
        close(fd);
        return kExitFailure;
    }
    settings.loopback_only = loopback;
    if (settings.tls) {
        url.replace(0, 4, "https");
    }

    // The signals that end the server are taken by this thread alone, from here on.
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&stopping, signal);
    }
    // Must come before server.Start: new threads inherit the mask of the thread that makes them,
    // so any the server makes leave these signals to the sigwait below.
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // Writing to a connection the browser has closed then fails with an error for that connection
    // instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);

    epd_web::Server server(settings);
    if (!server.Start(fd, &why)) {
        std::fprintf(stderr, "epdkit-web: %s\n", why.c_str());
        // A failed Start leaves the socket to be closed here.
        close(fd);
        return kExitFailure;
    }
    std::printf("epdkit-web: the page for panel %s is on %s%s\n", panel->name.c_str(), url.c_str(),
                settings.password_hash ? " (with a password)" : "");
    // Standard output is fully buffered when it is not a terminal, so without this the line could
    // stay unseen for as long as the server runs.
    std::fflush(stdout);
    int signal = 0;
    do {
        signal = 0;
        // Sleeps until one of the blocked signals arrives and takes it off the queue, so no
        // handler is needed. SIGHUP goes round again; SIGINT and SIGTERM leave the loop.
        sigwait(&stopping, &signal);
    } while (signal == SIGHUP);  // nothing to read again: the password is read at the start
    // The server is stopped before its socket is closed, so that it is not left using a descriptor
    // that is gone.
    server.Stop();
    close(fd);
    return 0;
}

}  // namespace

// Maps the outcomes to exit statuses: 2 for a wrong command line, 1 for a failed set-up, and
// otherwise what SetPassword or Serve returns.
int main(int argc, char** argv) {
    Options options;
    try {
        options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const pic::UsageError& error) {
        std::fprintf(stderr, "epdkit-web: %s (see epdkit-web --help)\n", error.what());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kHelp, stdout);
        // The flush shows whether the text was really written; on a full disk, for instance, the
        // status is then 1.
        return std::fflush(stdout) == 0 ? 0 : kExitFailure;
    }
    // Done before either branch, as both need libsodium: one to hash the password, the other for
    // the page's tokens and password checks.
    if (!epd_web::InitCrypto()) {
        std::fputs("epdkit-web: cannot set up libsodium\n", stderr);
        return kExitFailure;
    }
    return options.set_password ? SetPassword(options) : Serve(options);
}
