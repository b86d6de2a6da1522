// The depth, stencil and early-test state of a draw packed into one 8-byte
// key, compared and cached as one 64-bit value.
#pragma once

#include <cstdint>

struct CilStateKey {
  uint8_t bytes[8];
};
static_assert(sizeof(CilStateKey) == 8);
