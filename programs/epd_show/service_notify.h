// Telling systemd how a watch goes, as a unit of Type=notify hears it: one datagram per message
// on the socket that $NOTIFY_SOCKET names, written by hand (no libsystemd needed).
#pragma once

#include <string>

// A datagram socket connected to $NOTIFY_SOCKET (a path, or an abstract name after '@'), or -1:
// with `why` empty when the variable is unset (not run by systemd), else what failed.
int OpenNotifySocket(std::string* why);

// Sends one message ("READY=1"); whether it went.
bool Notify(int fd, const std::string& message);
