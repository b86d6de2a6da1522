// glBitmap on the software path: one fragment coloured, textured, fogged
// and given its depth once, sent at every set bit inside the clip
// rectangle; feedback mode writes the bitmap's record instead.
#pragma once

#include <cstdint>

struct GLBufferObject;
struct GLContext;

// The bitmap under the unpack state (in an unpack buffer when one is
// given, `bitmap` then being the offset into it). Answers 1; a copy or
// mapping that cannot be had records GL_OUT_OF_MEMORY and draws nothing.
uint32_t __glSwDrawBitmap(GLContext* gc, int32_t width, int32_t height, const uint8_t* bitmap,
                          GLBufferObject* unpackBuffer, float xorig, float yorig, float xmove,
                          float ymove);
// Draws a tightly packed bitmap (rows of ceil(width / 8) bytes, most
// significant bit first, the first row lowest); in feedback mode writes its
// record (the bits may then be null).
void __glSwRenderBitmap(GLContext* gc, int32_t width, int32_t height, float xorig, float yorig,
                        const uint8_t* bits);
