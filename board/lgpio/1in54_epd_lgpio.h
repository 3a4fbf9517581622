// The lgpio build's byte transport buffer, visible for tests of the transport.
#pragma once

#include <cstdint>

namespace epd {

// The driver's outgoing byte, tmp: each transfer stores its byte in tmp[0] and sends it from
// there; tmp[1] is never touched. tmp itself has internal linkage, so that a program of a
// user may have a tmp of its own.
uint8_t (&LgpioTransferBuffer())[2];

}  // namespace epd
