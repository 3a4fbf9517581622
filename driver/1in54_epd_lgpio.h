// The lgpio build's byte transport buffer, visible for tests of the transport.
#pragma once

#include <cstdint>

// The outgoing byte: each transfer stores its byte in tmp[0] and sends it from there;
// tmp[1] is never touched.
extern uint8_t tmp[2];
