// The value kinds of state queries and the one conversion every getter uses.
#pragma once

#include <cstdint>

// The kind a value is held in, or the kind a caller asks for.
enum GLValueKind : uint32_t {
  kGLValueFloat = 0,         // source only: a plain float
  kGLValueResultFloat = 1,   // result only: GLfloat
  kGLValueDouble = 2,        // result only: GLdouble
  kGLValueInt = 3,           // GLint
  kGLValueBoolean = 4,       // one byte, 0 or not 0
  kGLValueNormalized = 5,    // source only: colour, normal or depth float
  kGLValueInt64 = 7,         // GLint64
};

// Converts count values of srcKind at src into dstKind at dst. A kind that
// is not valid on its side writes nothing. Float-to-integer conversions
// round half away from zero and saturate at the integer range; NaN gives 0.
void __glConvertStateValues(const void* src, uint32_t srcKind, void* dst, uint32_t dstKind,
                            uint32_t count);

// The rounding of a float to GLint that the conversion uses.
int32_t __glRoundFloatToInt(float v);
