// What the bridges' network tests run, as in the field: a Mosquitto broker on 127.0.0.1 with a
// generated configuration (TLS with a CA made for the test, a password file, an ACL), on a port
// of its own, that a test can kill and start again; and the programs (a watcher on the
// simulated board with a fast clock, a bridge), each followed line by line on its standard
// error.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_process.h"
#include "run_program.h"

namespace epdtest {

namespace fs = std::filesystem;

// Runs a shell command line; whether it ended with status 0.
inline bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// A port that nothing listens on now.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

inline bool Accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return accepted;
}

// A CA of the test's own and what it signs, with openssl: the broker's certificate for
// localhost and 127.0.0.1, one for another host, a client's; and a CA that signed none of them.
struct Pki {
    explicit Pki(const std::string& folder) : dir(folder) {
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        const std::string in = "cd '" + dir + "' && ";
        const std::string quiet = " >>openssl.log 2>&1";
        ok = Shell(in + "openssl req -x509 " + key + " -keyout ca.key -out ca.crt -days 2 " +
                   "-subj /CN=epdkit-test-ca" + quiet) &&
             Shell(in + "openssl req -x509 " + key + " -keyout other-ca.key -out other-ca.crt " +
                   "-days 2 -subj /CN=epdkit-other-ca" + quiet) &&
             Sign("server", "localhost", "DNS:localhost,IP:127.0.0.1") &&
             Sign("elsewhere", "elsewhere.example", "DNS:elsewhere.example") &&
             Sign("client", "kitchen", "");
    }
    bool Sign(const std::string& name, const std::string& cn, const std::string& names) {
        const std::string in = "cd '" + dir + "' && ";
        if (!names.empty()) {
            std::ofstream(dir + "/" + name + ".ext") << "subjectAltName=" << names << "\n";
        } else {
            std::ofstream(dir + "/" + name + ".ext") << "basicConstraints=CA:FALSE\n";
        }
        return Shell(in + "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes " +
                     "-keyout " + name + ".key -out " + name + ".csr -subj /CN=" + cn +
                     " >>openssl.log 2>&1") &&
               Shell(in + "openssl x509 -req -in " + name + ".csr -CA ca.crt -CAkey ca.key " +
                     "-CAcreateserial -out " + name + ".crt -days 2 -extfile " + name +
                     ".ext >>openssl.log 2>&1");
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
    bool ok = false;
};

// The ACL of docs/network.md: each panel's bridge logs in under its panel's id and reads only
// its own picture and commands; a publisher writes only pictures and commands.
constexpr char kAcl[] = R"(pattern read epdkit/%u/picture
pattern read epdkit/%u/command
pattern write epdkit/%u/state
pattern write epdkit/%u/shown
pattern write epdkit/%u/availability
pattern write homeassistant/+/%u/+/config
pattern read homeassistant/status

user publisher
topic write epdkit/+/picture
topic write epdkit/+/command
topic read epdkit/+/state
topic read epdkit/+/availability

user homeassistant
topic write epdkit/+/picture
topic write epdkit/+/command
topic read epdkit/#
topic read homeassistant/#
topic write homeassistant/status
)";

// Mosquitto with TLS (the Pki's server certificate, or another), passwords and the ACL, on a
// port of its own; killed with the test.
class Broker {
  public:
    struct Options {
        std::string certificate = "server";  // the Pki's name of the broker's certificate
        bool require_certificate = false;
        std::size_t message_size_limit = 0;
    };
    Broker(const Pki& pki, const std::map<std::string, std::string>& users, Options options)
        : port_(FreePort()) {
        const std::string passwords = pki.Path("passwords");
        bool first = true;
        for (const auto& [user, password] : users) {
            EXPECT_TRUE(Shell("mosquitto_passwd -b " + std::string(first ? "-c " : "") + "'" +
                              passwords + "' '" + user + "' '" + password + "' >/dev/null 2>&1"));
            first = false;
        }
        std::ofstream(pki.Path("acl")) << kAcl;
        const passwd* me = getpwuid(getuid());
        config_ = pki.Path("mosquitto-" + std::to_string(port_) + ".conf");
        std::ofstream config(config_);
        // As the test's user: no files of the test are for another to read.
        config << "user " << (me != nullptr ? me->pw_name : "root") << "\n"
               << "persistence false\nlog_dest stderr\nlog_type error\nlog_type warning\n"
               << "per_listener_settings false\n"
               << "allow_anonymous false\npassword_file " << passwords << "\n"
               << "acl_file " << pki.Path("acl") << "\n"
               << "max_inflight_messages 20\nmax_queued_messages 1000\n";
        if (options.message_size_limit != 0) {
            config << "message_size_limit " << options.message_size_limit << "\n";
        }
        config << "listener " << port_ << " 127.0.0.1\n"
               << "cafile " << pki.Path("ca.crt") << "\n"
               << "certfile " << pki.Path(options.certificate + ".crt") << "\n"
               << "keyfile " << pki.Path(options.certificate + ".key") << "\n";
        if (options.require_certificate) {
            config << "require_certificate true\n";
        }
        config.close();
        Start();
    }
    ~Broker() { Kill(); }
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    void Start() {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string log = config_ + ".log";
            if (freopen(log.c_str(), "a", stderr) == nullptr ||
                freopen("/dev/null", "w", stdout) == nullptr) {
                _exit(126);
            }
            execlp("mosquitto", "mosquitto", "-c", config_.c_str(), nullptr);
            _exit(127);
        }
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Accepts(port_)) {
            if (std::chrono::steady_clock::now() > give_up ||
                waitpid(pid_, nullptr, WNOHANG) != 0) {
                ADD_FAILURE() << "mosquitto did not start on port " << port_ << ":\n" << Log();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // As a crash or a power cut would: no goodbye to anyone.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    int port() const { return port_; }
    std::string Log() const {
        std::ifstream in(config_ + ".log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    int port_;
    std::string config_;
    pid_t pid_ = -1;
};

}  // namespace epdtest
