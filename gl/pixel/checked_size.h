// 64-bit size arithmetic for image layouts that come from the application:
// each step reports an overflow through a sticky flag, so a chain of
// products and sums is checked once at its end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixel_size {

inline int64_t mul(int64_t a, int64_t b, bool& ok) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) {
    ok = false;
    return 0;
  }
  return r;
}

inline int64_t add(int64_t a, int64_t b, bool& ok) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) {
    ok = false;
    return 0;
  }
  return r;
}

// Whether extent bytes from address stay inside the address space and
// inside what one object can span.
inline bool fitsAt(uint64_t address, int64_t extent) {
  if (extent < 0 || uint64_t(extent) > uint64_t(PTRDIFF_MAX)) return false;
  return address <= UINT64_MAX - uint64_t(extent);
}

}  // namespace pixel_size
