// 128-bit two's-complement integers as a pair of 64-bit host words: the
// value is low + high * 2^64, the sign of high being the value's sign.
#pragma once

#include <cstdint>

struct double_word {
  uint64_t low;
  int64_t high;
};
