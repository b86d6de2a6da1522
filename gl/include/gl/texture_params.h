// Texture completeness and texture parameters: the effective last level of
// a texture's mipmap chain, the parameter store that reaches every unit
// where the object is bound, the packed swizzle word, and the shared body
// of the per-level image queries.
#pragma once

#include <cstdint>

#include "gl/texture_records.h"

struct GLContext;

// Recomputes texture->lastLevel from its target, minification filter, level
// range and base image; called whenever one of those changes.
void __glUpdateTextureLastLevel(GLTextureObject* texture);

// The four swizzle enums of the object as source-channel nibbles R, G, B, A
// (red 1, green 2, blue 4, alpha 8, one 15, zero 0); 0x8421 by default.
uint32_t __glPackTextureSwizzle(const GLTextureObject* texture);

// The pname check of glTexParameterf/fv/i/iv by API kind; records the error
// and answers false when the name is refused. `value` is the first value,
// converted to float.
bool __glCheckTexParameterName(GLContext* gc, uint32_t target, uint32_t pname, float value);

// The target index of a parameter command's target, or kGLTextureTargetInvalid
// after recording GL_INVALID_ENUM.
uint32_t __glTexParameterTargetIndex(GLContext* gc, uint32_t target);

// Stores one parameter (one value, four for the border colour and the RGBA
// swizzle, as 32-bit words holding floats, or integers for an unclamped
// border colour) into the object bound at (unit, targetIndex) and into that
// unit's copy, with its dirty bit and a changeStamp step. Records the error
// of a refused value and changes nothing then.
void __glSetTexParameter(GLContext* gc, uint32_t unit, uint32_t targetIndex, uint32_t pname,
                         const float* values, bool clampBorder);

// The shared body of glGetTexLevelParameteriv/fv: false after recording an
// error (nothing is written then).
bool __glGetTexLevelParameter(GLContext* gc, uint32_t target, int32_t level, uint32_t pname,
                              uint32_t* out);
