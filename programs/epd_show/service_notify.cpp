// The service manager's notification socket, by hand.
#include "service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Connects a datagram socket to the address that the environment names and sends whole messages
// over it. The first function returns a connected descriptor, which the caller passes to Notify
// for each message and closes when done; on failure nothing stays open.
int OpenNotifySocket(std::string* why) {
    why->clear();
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (name == nullptr || name[0] == '\0') {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(name);
    if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) {
        *why = std::string("NOTIFY_SOCKET is not a socket's path or abstract name: '") + name + "'";
        return -1;
    }
    std::memcpy(address.sun_path, name, length);
    if (name[0] == '@') {
        address.sun_path[0] = '\0';  // an abstract name: no file, and no terminating NUL either
    }
    // A path counts its terminating NUL and an abstract name does not: "/run/n" gives the offset
    // plus 7, "@abc" the offset plus 4.
    const socklen_t size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/'));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        *why = std::string("cannot reach ") + name + ": " + std::strerror(errno);
        // The message is put together before close, which may change errno.
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

bool Notify(int fd, const std::string& message) {
    ssize_t sent = -1;
    do {
        sent = send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(message.size());
}
