// The software buffers of a drawable: the hooks that create and free a
// buffer set, the colour buffer functions, draw- and read-buffer selection
// and the mapping of the buffers for CPU access.
#pragma once

#include <cstdint>

#include "gl/config.h"
#include "softrender/sw_state.h"

struct GLContext;
struct GLDrawable;
struct GLDrawableBuffers;

// ---- drawable hooks ----
// Installs the hooks into a drawable and allocates its hook block; 1 on
// success, 0 when the block cannot be had (the drawable then has no hooks).
uint32_t __glSwInitDrawableHooks(GLDrawable* drawable);
void __glSwFreeDrawableBlock(GLDrawable* drawable);
void __glSwDrawableHookTrue();
void __glSwAllocBufferFlag(GLDrawable* drawable, GLDrawableBuffers* record);
void __glSwFreeBufferFlag(GLDrawable* drawable, GLDrawableBuffers* record);
void __glSwAllocDrawableBuffers(GLDrawable* drawable, GLDrawableBuffers* record);
void __glSwFreeDrawableBuffers(GLDrawable* drawable, GLDrawableBuffers* record);
// The buffer set of a record, null when it has none or it is not allocated.
SwFramebuffer* __glSwFramebufferOf(const GLDrawableBuffers* record);

// ---- colour buffers ----
void __glSwInitColorBuffer(SwColorBuffer* record, const DriConfig* config);
void __glSwValidateColorBuffer(GLContext* gc, SwColorBuffer* record);
void __glSwValidateColorBuffer16(GLContext* gc, SwColorBuffer* record);
bool __glSwInsideBuffer(const SwColorBuffer* record, int32_t x, int32_t y);
void __glSwReadSpan(GLContext* gc, SwColorBuffer* record, int32_t x, int32_t y, float* colors,
                    int32_t count);
void __glSwWriteSpan(GLContext* gc);
void __glSwWriteMaskedSpan(GLContext* gc);
void __glSwWriteSpan16(GLContext* gc);
void __glSwWriteSpan16Fast(GLContext* gc);
void __glSwWriteSpan16Dither(GLContext* gc);
void __glSwReadDestinationSpan(GLContext* gc);
void __glSwReturnAccumSpan(GLContext* gc, SwColorBuffer* record, int32_t x, int32_t y,
                           const int16_t* values, int32_t count, float value);
float __glSwHalfToFloat(uint16_t half);
uint16_t __glSwFloatToHalf(float value);

// ---- selection and mapping ----
void __glSwSelectDrawBuffer(GLContext* gc);
void __glSwSelectReadBuffer(GLContext* gc);
void __glSwValidateColorBuffers(GLContext* gc);
// Maps (unmaps) the draw side's colour buffer, or the read side's with
// readSide set, or the depth, stencil or both buffers by format.
void __glSwMapBuffer(GLContext* gc, uint32_t format, uint32_t readSide);
void __glSwUnmapBuffer(GLContext* gc, uint32_t format, uint32_t readSide);
// The drawable's front-buffer mode word: 1 when its front buffer is the
// one rendered to (a pixmap), 0 for windows, whose front is rendered
// through the second front record.
int32_t __glSwFrontBufferMode(const GLDrawable* drawable);
