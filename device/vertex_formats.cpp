// The vertex format table and the buffer-free steps of the vertex fetch:
// attribute conversion, copy sizes, 8-bit index widening and the index range
// scan.
#include "device/vertex_formats.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "device/hooks.h"
#include "device_gen/vertex_format_table.h"

#ifndef GL_HALF_FLOAT_OES
// The OES half float has a different value from GL_HALF_FLOAT, so the switches below can list both
// as separate cases.
#define GL_HALF_FLOAT_OES 0x8D61
#endif

// 4096 bytes are 512 entries of 64 bits, or 16 types at the 32 entries per type that the lookup
// below steps by.
static_assert(sizeof(kVertexFormatTableData) == 4096);

namespace {

// Types without a GL name: the 10,10,10,2 forms packed high to low and the
// 2,10,10,10 forms with the fourth field on top.
constexpr uint32_t kTypeUnsigned1010102 = 0x140D;
constexpr uint32_t kTypeSigned1010102 = 0x140E;
constexpr uint32_t kTypeUnsigned2101010 = 0x1410;
constexpr uint32_t kTypeSigned2101010 = 0x1411;

// Formats of one to four 32-bit floats, by size.
constexpr uint32_t kFloatFormatBySize[5] = {0, 31, 12, 4, 1};


// One packed field: its lowest bit and width.
struct PackedField {
  uint8_t shift, width;
};
struct PackedLayout {
  // Fields stand in component order, x first, whatever their place in the word, so a component
  // number indexes them directly.
  PackedField fields[4];
  bool isSigned;
};

// A null result means the type is not packed; callers use it as that test. The layouts are static,
// so the pointer stays valid and nobody frees it.
const PackedLayout* packedLayout(uint32_t type) {
  static constexpr PackedLayout kHighToLow = {{{22, 10}, {12, 10}, {2, 10}, {0, 2}}, false};
  static constexpr PackedLayout kHighToLowSigned = {{{22, 10}, {12, 10}, {2, 10}, {0, 2}}, true};
  static constexpr PackedLayout k2101010 = {{{20, 10}, {10, 10}, {0, 10}, {30, 2}}, false};
  static constexpr PackedLayout k2101010Signed = {{{20, 10}, {10, 10}, {0, 10}, {30, 2}}, true};
  // The REV forms start with x in the lowest bits; the 2,10,10,10 forms above swap x and z, with x
  // at bit 20.
  static constexpr PackedLayout kRev = {{{0, 10}, {10, 10}, {20, 10}, {30, 2}}, false};
  static constexpr PackedLayout kRevSigned = {{{0, 10}, {10, 10}, {20, 10}, {30, 2}}, true};
  switch (type) {
    case kTypeUnsigned1010102: return &kHighToLow;
    case kTypeSigned1010102: return &kHighToLowSigned;
    case kTypeUnsigned2101010: return &k2101010;
    case kTypeSigned2101010: return &k2101010Signed;
    case GL_UNSIGNED_INT_2_10_10_10_REV: return &kRev;
    case GL_INT_2_10_10_10_REV: return &kRevSigned;
    default: return nullptr;
  }
}

// IEEE half to single, exactly: denormals become normal floats, infinities
// and NaNs (with their payload) are kept.
float halfToFloat(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
  const uint32_t exponent = (h >> 10) & 0x1F;
  uint32_t mantissa = h & 0x3FF;
  uint32_t bits;
  if (exponent == 0x1F) {
    // The shift by 13 puts the top half mantissa bit (9) on the top single mantissa bit (22), so a
    // quiet NaN stays quiet.
    bits = sign | 0x7F800000 | mantissa << 13;
  } else if (exponent != 0) {
    // 112 is the difference of the exponent biases, 127 - 15: 0x3C00 has exponent 15, which
    // becomes 127, giving 1.0.
    bits = sign | (exponent + 112) << 23 | mantissa << 13;
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Denormal: shift the leading one into the implicit bit.
    uint32_t e = 113;
    // Ends because the mantissa is not zero here. For 0x0001 it takes ten shifts, so e falls from
    // 113 to 103 and the result is 2^-24.
    while (!(mantissa & 0x400)) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | e << 23 | (mantissa & 0x3FF) << 13;
  }
  return std::bit_cast<float>(bits);
}

template <typename T>
T load(const uint8_t* p) {
  T v;
  // Copying bytes lets p have any alignment; attributes in client layouts need not sit on a
  // multiple of their size.
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A signed value c of a type whose largest value is max, normalised: c / max,
// never below -1.
float snorm(double c, double max) { return static_cast<float>(std::max(c / max, -1.0)); }
// No lower clamp is needed, since c comes from an unsigned type and cannot be negative.
float unorm(double c, double max) { return static_cast<float>(c / max); }

// Bytes of one component of a plain (unpacked) source type; 0 when the
// converting copy does not take it.
uint32_t componentBytes(uint32_t type, bool integer) {
  // The types accepted here bound what plainFloat and plainInteger may be given: their default
  // branches read 16 bits without looking at the type. A type added here needs a case there too.
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_INT:
    // 32-bit integers are taken only for a float result; for an integer result the 0 makes the
    // conversion refuse them.
    case GL_UNSIGNED_INT: return integer ? 0 : 4;
    case GL_DOUBLE: return integer ? 0 : 8;
    case GL_HALF_FLOAT:
    case GL_HALF_FLOAT_OES: return integer ? 0 : 2;
    default: return 0;
  }
}

// Component i of a plain source, as a float.
float plainFloat(uint32_t type, bool normalised, const uint8_t* p) {
  // The arithmetic is in double because it holds every 32-bit integer exactly, while float starts
  // rounding above 2^24. A signed byte of -128 gives -128/127, which snorm raises to -1.
  switch (type) {
    case GL_BYTE: {
      const double c = load<int8_t>(p);
      return normalised ? snorm(c, 127.0) : static_cast<float>(c);
    }
    case GL_UNSIGNED_BYTE: {
      const double c = load<uint8_t>(p);
      return normalised ? unorm(c, 255.0) : static_cast<float>(c);
    }
    case GL_SHORT: {
      const double c = load<int16_t>(p);
      return normalised ? snorm(c, 32767.0) : static_cast<float>(c);
    }
    case GL_UNSIGNED_SHORT: {
      const double c = load<uint16_t>(p);
      return normalised ? unorm(c, 65535.0) : static_cast<float>(c);
    }
    case GL_INT: {
      const double c = load<int32_t>(p);
      return normalised ? snorm(c, 2147483647.0) : static_cast<float>(c);
    }
    case GL_UNSIGNED_INT: {
      const double c = load<uint32_t>(p);
      return normalised ? unorm(c, 4294967295.0) : static_cast<float>(c);
    }
    // Doubles and half floats ignore the normalised flag, which has meaning for integer sources
    // only.
    case GL_DOUBLE: return static_cast<float>(load<double>(p));
    default: return halfToFloat(load<uint16_t>(p));
  }
}

// Signed sources are sign-extended and unsigned ones zero-extended, so the byte 0xFF gives -1 as
// GL_BYTE and 255 as GL_UNSIGNED_BYTE.
int32_t plainInteger(uint32_t type, const uint8_t* p) {
  switch (type) {
    case GL_BYTE: return load<int8_t>(p);
    case GL_UNSIGNED_BYTE: return load<uint8_t>(p);
    case GL_SHORT: return load<int16_t>(p);
    default: return load<uint16_t>(p);
  }
}

// Field f of a packed word: its raw integer (sign-extended for the signed
// forms) and, for the float result, the value or its normalised form.
int32_t packedInteger(const PackedLayout& layout, uint32_t word, uint32_t f) {
  const PackedField field = layout.fields[f];
  const uint32_t raw = (word >> field.shift) & ((1u << field.width) - 1);
  if (!layout.isSigned) return static_cast<int32_t>(raw);
  const uint32_t signBit = 1u << (field.width - 1);
  // Flipping the sign bit and subtracting it extends the sign without a branch: in 10 bits, 0x3FF
  // becomes 0x1FF, and 511 - 512 = -1.
  return static_cast<int32_t>(raw ^ signBit) - static_cast<int32_t>(signBit);
}

float packedFloat(const PackedLayout& layout, bool normalised, uint32_t word, uint32_t f) {
  const double c = packedInteger(layout, word, f);
  if (!normalised) return static_cast<float>(c);
  // The divisor follows the field's own width: signed fields divide by 511 or 1, unsigned ones by
  // 1023 or 3. A signed 2-bit -2 therefore clamps to -1.
  const uint32_t width = layout.fields[f].width;
  return layout.isSigned ? snorm(c, static_cast<double>((1u << (width - 1)) - 1))
                         : unorm(c, static_cast<double>((1u << width) - 1));
}

// On overflow it returns false and leaves *out untouched, so callers must test the result before
// using the size.
bool fitsU32(uint64_t value, uint32_t* out) {
  if (value > std::numeric_limits<uint32_t>::max()) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

template <typename T>
VertexIndexRange scanIndices(const uint8_t* p, uint32_t count, int32_t baseVertex) {
  // These start values are right only if at least one index is read; the caller returns early for
  // an empty scan.
  uint32_t lo = std::numeric_limits<uint32_t>::max(), hi = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = load<T>(p + static_cast<size_t>(i) * sizeof(T));
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  const auto clamp = [](int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<uint32_t>::max()));
  };
  // The second value is one past the highest index. The sums are 64-bit so that neither the + 1
  // nor a negative base wraps before clamping: indices 3 to 10 with base -5 give {0, 6}.
  return {clamp(int64_t{lo} + baseVertex), clamp(int64_t{hi} + 1 + baseVertex)};
}

}  // namespace

// The table is constant data, complete before any context exists: there is
// nothing to fill at set-up, and no thread can see it half built.
void __glQ7ExcInitVertexFormatTable() {}

const uint64_t* __glQ7ExcVertexFormatTable() { return kVertexFormatTableData; }

uint64_t __glQ7ExcVertexFormatEntry(uint32_t type, uint32_t size, uint32_t variant) {
  if (size < 1 || size > 4 || variant > 3) return 0;
  // Testing for a type below the first one comes first, as the unsigned subtraction would wrap.
  // Types outside the table get the float format of the same size, with the not-fetchable flag in
  // the upper 32 bits.
  if (type < kVertexFormatFirstType || type - kVertexFormatFirstType >= kVertexFormatTypeCount)
    return kFloatFormatBySize[size] | uint64_t{kVertexFetchNotFetchable} << 32;
  // Each type has 32 entries, four variants per size: the second type with size 3 and variant 2 is
  // entry 32 + 12 + 2 = 46.
  return __glQ7ExcVertexFormatTable()[(type - kVertexFormatFirstType) * 32 + size * 4 + variant];
}

bool __glQ7ExcVertexNeedsConversion(uint32_t type, uint32_t size, uint32_t variant) {
  // Packed types are converted whatever their table entry says, so this test must come before the
  // lookup.
  if (packedLayout(type)) return true;
  return vertexFetchFlags(__glQ7ExcVertexFormatEntry(type, size, variant)) ==
         kVertexFetchNotFetchable;
}

bool __glQ7ExcConvertVertices(const VertexConversion& conv, const void* src, size_t srcStride,
                              uint32_t count, void* dst, size_t dstStride) {
  // A destination vertex must hold at least the requested components; this also keeps the writes
  // below within one stride.
  if (conv.size < 1 || conv.size > 4 || dstStride < conv.size * 4u) return false;
  const PackedLayout* packed = packedLayout(conv.type);
  const uint32_t unit = packed ? 0 : componentBytes(conv.type, conv.integer);
  if (!packed && unit == 0) return false;
  // Fills as much of the destination vertex as fits, up to four components: size 2 with a stride
  // of 16 writes x, y, 0, 1, while a stride of 8 writes just x and y.
  const uint32_t written = static_cast<uint32_t>(std::min<size_t>(dstStride / 4, 4));
  const auto* in = static_cast<const uint8_t*>(src);
  auto* out = static_cast<uint8_t*>(dst);
  for (uint32_t v = 0; v < count; ++v) {
    const uint8_t* s = in + v * srcStride;
    uint8_t* d = out + v * dstStride;
    // A packed vertex is a single 32-bit word, so it is loaded once and each component is cut out
    // of it.
    const uint32_t word = packed ? load<uint32_t>(s) : 0;
    for (uint32_t c = 0; c < written; ++c) {
      uint32_t bits;
      if (conv.integer) {
        // Components the source lacks take the GL defaults, 0 for y and z and 1 for w, here as
        // integers and below as floats.
        int32_t value = c == 3 ? 1 : 0;
        if (c < conv.size)
          value = packed ? packedInteger(*packed, word, c) : plainInteger(conv.type, s + c * unit);
        bits = static_cast<uint32_t>(value);
      } else {
        float value = c == 3 ? 1.0f : 0.0f;
        if (c < conv.size)
          value = packed ? packedFloat(*packed, conv.normalised, word, c)
                         : plainFloat(conv.type, conv.normalised, s + c * unit);
        bits = std::bit_cast<uint32_t>(value);
      }
      std::memcpy(d + c * 4, &bits, 4);
    }
  }
  return true;
}

uint64_t __glQ7ExcStreamSpanVertices(const VertexStreamSpan& span) {
  // Per-instance data advances once every divisor instances, rounded up: 7 instances with divisor
  // 3 need 6 / 3 + 1 = 3 elements. Zero instances is handled apart because the subtraction would
  // wrap.
  if (span.divisor != 0)
    return span.instanceCount == 0 ? 0 : uint64_t{(span.instanceCount - 1) / span.divisor} + 1;
  if (span.arrayKind2 && !span.indexed) return span.end > span.first ? span.end - span.first : 0;
  // Otherwise the span counts from vertex 0, not from first.
  return span.end;
}

bool __glQ7ExcPlainCopyBytes(const VertexStreamSpan& span, uint32_t stride, uint32_t tailBytes,
                             uint32_t* bytes) {
  const uint64_t vertices = __glQ7ExcStreamSpanVertices(span);
  // Must precede the formula below, where vertices - 1 would wrap. As an example of that formula,
  // 10 vertices of stride 32 with a tail of 20 take 9 * 32 + 20 = 308 bytes.
  if (vertices == 0) return fitsU32(0, bytes);
  // The last vertex of an array-kind-2 stream is read only up to the end of
  // its last attribute.
  const uint64_t total = span.arrayKind2 ? (vertices - 1) * stride + tailBytes : vertices * stride;
  return fitsU32(total, bytes);
}

bool __glQ7ExcConvertedCopyBytes(const VertexStreamSpan& span, uint32_t size, uint32_t* bytes) {
  // Converted vertices are tightly packed, four bytes per component; the product is 64-bit from
  // its first factor on.
  return fitsU32(__glQ7ExcStreamSpanVertices(span) * size * 4, bytes);
}

bool __glQ7ExcIndexStageBytes(uint32_t type, uint32_t count, uint32_t* bytes) {
  switch (type) {
    case GL_UNSIGNED_BYTE:
    // Byte indices are counted at two bytes each because they are staged after widening to 16
    // bits.
    case GL_UNSIGNED_SHORT: return fitsU32(uint64_t{count} * 2, bytes);
    case GL_UNSIGNED_INT: return fitsU32(uint64_t{count} * 4, bytes);
    default: return false;
  }
}

uint32_t __glQ7ExcWidenIndices8(const uint8_t* src, uint32_t count, size_t available,
                                uint16_t* dst) {
  // A null source counts as having nothing available. With count 6 and 4 bytes available, four
  // indices are copied, two become zero and 4 is returned; dst must have room for all six.
  const uint32_t readable = static_cast<uint32_t>(std::min<size_t>(count, src ? available : 0));
  for (uint32_t i = 0; i < readable; ++i) dst[i] = src[i];
  std::fill(dst + readable, dst + count, uint16_t{0});
  return readable;
}

VertexIndexRange __glQ7ExcScanIndexRange(const void* indices, uint32_t type, uint32_t count,
                                         size_t available, int32_t baseVertex) {
  const size_t unit = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2
                      : type == GL_UNSIGNED_INT ? 4 : 0;
  if (!indices || unit == 0) return {0, 0};
  // The division drops an incomplete last index: 7 bytes of 16-bit indices give 3. Indices beyond
  // the available data do not affect the range.
  const uint32_t readable = static_cast<uint32_t>(std::min<size_t>(count, available / unit));
  if (readable == 0) return {0, 0};
  const auto* p = static_cast<const uint8_t*>(indices);
  if (unit == 1) return scanIndices<uint8_t>(p, readable, baseVertex);
  if (unit == 2) return scanIndices<uint16_t>(p, readable, baseVertex);
  return scanIndices<uint32_t>(p, readable, baseVertex);
}
