// The conversion between the kinds in which state is held and the kinds the
// typed getters answer in.
#include "gl/query.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Converts an array of state values from one kind to another, one element at a time.
// __glConvertStateValues takes the byte width of each side from the two size functions, where 0
// marks a kind that side does not accept. Each element is loaded into a Source tagged with its
// kind, and the destination kind then picks the converter that reads it. Nothing is kept between
// calls.
size_t sourceSize(uint32_t kind) {
  switch (kind) {
    case kGLValueFloat:
    case kGLValueInt:
    case kGLValueNormalized:
      return 4;
    case kGLValueBoolean:
      return 1;
    case kGLValueInt64:
      return 8;
    default:
      return 0;
  }
}

// The accepted set differs from the source side: double is only a result, normalized only a
// source. A kind added here also needs a case in the __glConvertStateValues switch, or its
// elements are skipped unwritten.
size_t resultSize(uint32_t kind) {
  switch (kind) {
    case kGLValueResultFloat:
    case kGLValueInt:
      return 4;
    case kGLValueDouble:
    case kGLValueInt64:
      return 8;
    case kGLValueBoolean:
      return 1;
    default:
      return 0;
  }
}

// Half away from zero in single precision, then toward zero; values past the
// range give its ends.
int64_t roundFloat(float v, int64_t lo, int64_t hi) {
  // A NaN fails both range tests below, and casting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // Adding the half with the sign of v makes the truncating cast round: 2.5 becomes 3.0 and gives
  // 3, -2.5 becomes -3.0 and gives -3.
  const float r = v >= 0.0f ? v + 0.5f : v - 0.5f;
  if (r >= static_cast<float>(hi)) return hi;  // hi + 1 as float: 2^31 or 2^63
  if (r <= static_cast<float>(lo)) return lo;
  return static_cast<int64_t>(r);
}

// Maps [-1, 1] symmetrically onto ±2147483647, so the lowest int32 is never returned. 0.5 scales
// to 1073741823.5 and gives 1073741824.
int32_t normalizedToInt(float v) {
  if (std::isnan(v)) return 0;
  if (v < -1.0f) return -2147483647;
  if (v > 1.0f) return 2147483647;
  return static_cast<int32_t>(std::floor(double(v) * 2147483647.0 + 0.5));
}

int64_t normalizedToInt64(float v) {
  if (std::isnan(v)) return 0;
  if (v < -1.0f) return std::numeric_limits<int64_t>::min();
  // 1.0 has to leave here, since it would scale to 2^63, one past the int64 range. -1.0 can go on,
  // as -2^63 fits.
  if (v >= 1.0f) return std::numeric_limits<int64_t>::max();
  const double scaled = std::floor(double(v) * 9223372036854775808.0 + 0.5);
  if (scaled >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(scaled);
}

// One value of the source, read as each of its possible readings.
struct Source {
  // Tells which one member below holds the value; the others stay zero.
  uint32_t kind;
  float f = 0.0f;
  int32_t i = 0;
  uint8_t b = 0;
  int64_t l = 0;
};

Source readSource(const uint8_t* p, uint32_t kind) {
  Source s{kind};
  switch (kind) {
    case kGLValueFloat:
    case kGLValueNormalized:
      // Copying bytes puts no alignment demand on the source array.
      memcpy(&s.f, p, 4);
      break;
    case kGLValueInt:
      memcpy(&s.i, p, 4);
      break;
    case kGLValueBoolean:
      s.b = *p;
      break;
    case kGLValueInt64:
      memcpy(&s.l, p, 8);
      break;
  }
  return s;
}

float toFloat(const Source& s) {
  switch (s.kind) {
    case kGLValueFloat:
    case kGLValueNormalized:
      return s.f;
    case kGLValueInt:
      // Above 2^24 not every integer has a float, so 16777217 becomes 16777216.
      return static_cast<float>(s.i);
    case kGLValueBoolean:
      return s.b;
    default:
      return static_cast<float>(s.l);
  }
}

double toDouble(const Source& s) {
  switch (s.kind) {
    case kGLValueFloat:
    case kGLValueNormalized:
      return s.f;
    case kGLValueInt:
      return s.i;
    case kGLValueBoolean:
      return s.b;
    default:
      return static_cast<double>(s.l);
  }
}

// The kind matters here although both float kinds share s.f: 0.5 gives 1 as a plain float but
// 1073741824 as a normalized one.
int32_t toInt(const Source& s) {
  switch (s.kind) {
    case kGLValueFloat:
      return int32_t(roundFloat(s.f, std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max()));
    case kGLValueNormalized:
      return normalizedToInt(s.f);
    case kGLValueInt:
      return s.i;
    case kGLValueBoolean:
      return s.b;
    default:
      // Wraps where the float cases clamp: 2^32 + 5 gives 5.
      return static_cast<int32_t>(static_cast<uint32_t>(s.l));  // the low 32 bits
  }
}

uint8_t toBoolean(const Source& s) {
  switch (s.kind) {
    case kGLValueFloat:
    case kGLValueNormalized:
      // Tested before any rounding, so 0.25 is true although toInt makes it 0.
      return s.f != 0.0f;  // a NaN is true
    case kGLValueInt:
      return s.i != 0;
    case kGLValueBoolean:
      return s.b != 0;
    default:
      return s.l != 0;
  }
}

int64_t toInt64(const Source& s) {
  switch (s.kind) {
    case kGLValueFloat:
      return roundFloat(s.f, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max());
    case kGLValueNormalized:
      return normalizedToInt64(s.f);
    case kGLValueInt:
      return s.i;
    case kGLValueBoolean:
      return s.b;
    default:
      return s.l;
  }
}

}  // namespace

int32_t __glRoundFloatToInt(float v) {
  return int32_t(roundFloat(v, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max()));
}

void __glConvertStateValues(const void* src, uint32_t srcKind, void* dst, uint32_t dstKind,
                            uint32_t count) {
  const size_t in = sourceSize(srcKind), out = resultSize(dstKind);
  // An unaccepted kind or a null pointer leaves dst untouched.
  if (!in || !out || !src || !dst) return;
  const auto* p = static_cast<const uint8_t*>(src);
  auto* q = static_cast<uint8_t*>(dst);
  // Both arrays are tightly packed and advance by their own widths, so dst needs count * out
  // bytes.
  for (uint32_t n = 0; n < count; ++n, p += in, q += out) {
    const Source s = readSource(p, srcKind);
    switch (dstKind) {
      case kGLValueResultFloat: {
        const float v = toFloat(s);
        memcpy(q, &v, 4);
        break;
      }
      case kGLValueDouble: {
        const double v = toDouble(s);
        memcpy(q, &v, 8);
        break;
      }
      case kGLValueInt: {
        const int32_t v = toInt(s);
        memcpy(q, &v, 4);
        break;
      }
      case kGLValueBoolean:
        *q = toBoolean(s);
        break;
      case kGLValueInt64: {
        const int64_t v = toInt64(s);
        memcpy(q, &v, 8);
        break;
      }
    }
  }
}
