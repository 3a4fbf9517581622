// The MQTT programs' options for the broker (epdkit-mqtt, epdkit-publish), read by the one
// option rule of the kit's programs.
#include "mqtt_options.h"

#include <optional>
#include <string>

namespace epd_bridge {
namespace {

namespace pic = epd_picture;

}  // namespace

// The port and keepalive ranges and the rules on which options go together are enforced in
// MqttSettingsFrom, so a change there needs one here too.
const char* const kMqttOptionsHelp = R"(The broker:
  --host HOST          the broker's host name or address (default localhost)
  --port N             its port (default 1883, or 8883 with TLS)
  --prefix P           the panels' topics are P/<panel id>/... (default epdkit)
  --username NAME      the user name to log in with
  --password-file F    the password: the first line of F (default: the credential
                       mqtt_password of a systemd service, if it has one); never on the
                       command line
  --tls                TLS, checked against the system's certificates
  --cafile F           TLS, checked against the CA certificate in F (PEM)
  --capath DIR         TLS, checked against the CA certificates in DIR
  --cert F             a client certificate (PEM), with
  --key F              its key (default: the credential mqtt_key), not encrypted
  --keepalive S        seconds between two pings of a quiet connection, 5 to 600 (default 30)
)";

void AddMqttOptions(pic::OptionNames* names) {
    for (const char* option : {"--host", "--port", "--prefix", "--username", "--password-file",
                               "--cafile", "--capath", "--cert", "--key", "--keepalive"}) {
        names->valued.insert(option);
    }
    // The one option here that takes no value; the others are registered as valued above.
    names->flags.insert("--tls");
}

// The order matters: --key is checked against --cert before a credential can fill in the key, and
// the password is checked against the user name only after its credential has been looked up.
MqttSettings MqttSettingsFrom(const pic::Arguments& args) {
    MqttSettings settings;
    settings.host = args.Get("--host").value_or(settings.host);
    if (const std::optional<std::string> port = args.Get("--port")) {
        settings.port = pic::ParseInt("--port", *port, 1, 65535);
    }
    settings.prefix = args.Get("--prefix").value_or(settings.prefix);
    // Checks the prefix in use, whether it was given or is the default.
    if (const std::optional<std::string> problem = PrefixProblem(settings.prefix)) {
        throw pic::UsageError("--prefix " + *problem);
    }
    settings.username = args.Get("--username");
    settings.password_file = args.Get("--password-file");
    settings.cafile = args.Get("--cafile");
    settings.capath = args.Get("--capath");
    settings.certfile = args.Get("--cert");
    settings.keyfile = args.Get("--key");
    // Tests only a key given on the command line, since the credential has not been looked up yet.
    if (settings.keyfile && !settings.certfile) {
        throw pic::UsageError("--key goes with --cert");
    }
    // A certificate is of no use without its key, so --cert alone falls back to the credential and
    // is refused if there is none.
    if (settings.certfile && !settings.keyfile) {
        settings.keyfile = Credential(kKeyCredential);
        if (!settings.keyfile) {
            throw pic::UsageError("--cert needs its key: --key FILE, or the credential " +
                                  std::string(kKeyCredential));
        }
    }
    // Any certificate option turns TLS on by itself: --cafile ca.pem needs no --tls beside it. The
    // key is not listed because it cannot be set here without a certificate.
    settings.tls = args.Has("--tls") || settings.cafile || settings.capath || settings.certfile;
    if (const std::optional<std::string> keepalive = args.Get("--keepalive")) {
        settings.keepalive_s = pic::ParseInt("--keepalive", *keepalive, 5, 600);
    }
    // An explicit --password-file wins; the credential is only the fallback.
    if (!settings.password_file) {
        settings.password_file = Credential(kPasswordCredential);
    }
    // This also catches a password that came from the credential: a service that has one must
    // still pass --username. A user name without a password is accepted.
    if (settings.password_file && !settings.username) {
        throw pic::UsageError("a password needs its --username");
    }
    return settings;
}

}  // namespace epd_bridge
