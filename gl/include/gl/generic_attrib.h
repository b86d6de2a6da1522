// Generic vertex attributes and the current-value texture coordinates: the
// write routine every immediate-buffer generic attribute command ends in,
// and the packed forms.
#pragma once

#include <GL/gl.h>

#include <cstdint>

#include "gl/context.h"
#include "gl/attrib_entries.h"
#include "gl/immediate.h"

// Stores four 32-bit words (float bit patterns or integers) as generic
// attribute `index`: into the vertex being built between glBegin and glEnd,
// else as the current value. An index above 15 records GL_INVALID_VALUE.
void __glImmWriteGenericAttrib(GLContext* gc, uint32_t index, const void* value);

// The packed 2_10_10_10 generic attribute commands: decodes the first `count`
// fields (1 to 4) of `value` by `type` and stores them as attribute `index`.
// Refused between glBegin and glEnd.
void __glVertexAttribPacked(GLuint index, GLenum type, GLboolean normalized, GLuint value,
                            uint32_t count);
// Splits a signed 2_10_10_10 word into its four two's-complement fields.
void __glUnpackInt2_10_10_10(GLuint value, GLint* x, GLint* y, GLint* z, GLint* w);
