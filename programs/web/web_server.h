// The web page's server: its routes over libmicrohttpd (a thread for each connection, a bounded
// number of them), the security every answer carries (sessions, form tokens, the Host check on
// loopback, the headers), bounded uploads, and the page's files embedded in the program.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "bridge_panel.h"

namespace epd_web {

struct ServerSettings {
    epd_bridge::BridgePanel panel;
    std::string inbox;   // the watched folder, where the picture is put
    std::string status;  // the watcher's published folder
    // The password's hash; none: no password, which only a server on loopback may go without.
    std::optional<std::string> password_hash;
    // Answer only a Host header that names loopback (see IsLoopbackHost).
    bool loopback_only = true;
    // TLS, with the certificate and key in PEM (GnuTLS, through libmicrohttpd).
    bool tls = false;
    std::string tls_certificate;
    std::string tls_key;
    // An upload larger than this is refused before it is read, one that takes longer than
    // upload_seconds cut off; uploads held at once are bounded to twice the size.
    std::size_t max_upload_bytes = 20 * 1024 * 1024;
    int upload_seconds = 120;
};

class Server {
  public:
    explicit Server(ServerSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves on a socket that listens already; false with the reason.
    bool Start(int listen_fd, std::string* why);
    // Stops serving: connections are closed, their threads joined.
    void Stop();

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace epd_web
