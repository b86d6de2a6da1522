// The driver's own formatter: a single pass without widths or precisions that
// the shader printers use to build text into fixed buffers.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/os.h"

namespace {
constexpr char kDigits[] = "0123456789ABCDEF";

// Truncation toward zero as the x86 conversion does it: values outside the
// 32-bit range and NaN give the smallest 32-bit value instead of undefined
// behaviour.
int32_t truncToInt32(float v) {
  if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
  return int32_t(v);
}

char* writeMagnitude(uint32_t m, char* out) {
  if (m == 0) {
    *out++ = '0';
    return out;
  }
  bool started = false;
  for (uint32_t d = 1000000000u; d != 0; d /= 10) {
    uint32_t digit = m / d % 10;
    if (digit != 0 || started) {
      *out++ = kDigits[digit];
      started = true;
    }
  }
  return out;
}
}  // namespace

char* osFormatDecimal(int32_t value, char* out) {
  uint32_t m = uint32_t(value);
  if (value < 0) {
    *out++ = '-';
    m = 0u - m;
  }
  return writeMagnitude(m, out);
}

char* osFormatHex(uint32_t value, char* out) {
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xF];
  return out;
}

char* osFormatFloat(char* out, float value) {
  if (std::isnan(value) || std::fabs(value) >= 2000000000.0f) {
    memcpy(out, "LARGE", 5);
    return out + 5;
  }
  int32_t i = int32_t(value);
  if (value < 0.0f) *out++ = '-';
  out = writeMagnitude(i < 0 ? 0u - uint32_t(i) : uint32_t(i), out);
  *out++ = '.';
  float frac = std::fabs(value - float(i)) * 1000000.0f;
  uint32_t f = uint32_t(frac);
  char six[6];
  for (int k = 5; k >= 0; --k) {
    six[k] = kDigits[f % 10];
    f /= 10;
  }
  int keep = 6;
  while (keep > 1 && six[keep - 1] == '0') --keep;
  memcpy(out, six, size_t(keep));
  return out + keep;
}

void osFormatFixed(char* out, float value) {
  char* p = out;
  if (std::signbit(value)) {
    *p++ = '-';
    value = std::fabs(value);
  }
  int32_t i = truncToInt32(value);
  int32_t f = truncToInt32((value - float(i)) * 100000.0f);
  snprintf(p, 25 - size_t(p - out), "%d.%05d", i, f);
}

uint32_t osFormatStringV(char* out, const char* format, va_list args) {
  for (const char* f = format; *f; ++f) {
    if (*f != '%') {
      *out++ = *f;
      continue;
    }
    ++f;
    switch (*f) {
      case '\0':
        *out = '\0';
        return 0;
      case 'd':
        out = osFormatDecimal(va_arg(args, int32_t), out);
        break;
      case 'x':
        out = osFormatHex(va_arg(args, uint32_t), out);
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        size_t n = strlen(s);
        memcpy(out, s, n);
        out += n;
        break;
      }
      case 'f':
        out = osFormatFloat(out, float(va_arg(args, double)));
        break;
      default:
        *out++ = *f;
        break;
    }
  }
  *out = '\0';
  return 0;
}

uint32_t osFormatString(char* out, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  uint32_t status = osFormatStringV(out, format, ap);
  va_end(ap);
  return status;
}
