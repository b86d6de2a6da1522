// The conversions the compile functions of the attribute commands record
// their components with.
#pragma once

#include <cstdint>

#include "gl/attrib_entries.h"

// Components by value: doubles and 32-bit integers to the nearest float,
// unsigned values as unsigned.
template <typename T>
inline float __glListValue(T c) {
  return static_cast<float>(c);
}
// Normalised components.
inline float __glListNorm(GLbyte c) { return __glConvByte(c); }
inline float __glListNorm(GLubyte c) { return __glConvUByte(c); }
inline float __glListNorm(GLshort c) { return __glConvShort(c); }
inline float __glListNorm(GLushort c) { return __glConvUShort(c); }
inline float __glListNorm(GLint c) { return __glConvInt(c); }
inline float __glListNorm(GLuint c) { return __glConvUInt(c); }
inline float __glListNorm(GLfloat c) { return c; }
inline float __glListNorm(GLdouble c) { return static_cast<float>(c); }
// Integer attribute words: signed types sign-extended, unsigned ones
// zero-extended.
template <typename T>
inline uint32_t __glListIntWord(T c) {
  return static_cast<uint32_t>(static_cast<int64_t>(c));
}
