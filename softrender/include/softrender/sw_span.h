// The span pipeline of the software rasteriser: the span stages, the span
// drivers that walk the two stage lists, and the choosers the derived-state
// update runs for the span and line lists and the point, triangle, fog,
// depth-test and primitive functions.
#pragma once

#include <cstdint>

#include "softrender/sw_state.h"

struct GLContext;

// ---- drivers ----
uint8_t __glSwRunSpan(GLContext* gc);
uint8_t __glSwRunSpanFrontAndBack(GLContext* gc);
uint8_t __glSwSkipSpan(GLContext* gc);
void __glSwSkipPrimitive(GLContext* gc);

// ---- span stages ----
uint8_t __glSwClipSpan(GLContext* gc);
uint8_t __glSwStippleSpan(GLContext* gc);
uint8_t __glSwStippleSpanMasked(GLContext* gc);
uint8_t __glSwAlphaTestSpan(GLContext* gc);
uint8_t __glSwAlphaTestSpanMasked(GLContext* gc);
uint8_t __glSwStencilTestSpan(GLContext* gc);
uint8_t __glSwStencilTestSpanMasked(GLContext* gc);
uint8_t __glSwStencilDepthTestSpan(GLContext* gc);
uint8_t __glSwStencilDepthTestSpanMasked(GLContext* gc);
uint8_t __glSwStencilPassSpan(GLContext* gc);
uint8_t __glSwStencilPassSpanMasked(GLContext* gc);
uint8_t __glSwDepthTestSpan(GLContext* gc);
uint8_t __glSwDepthTestSpanMasked(GLContext* gc);
uint8_t __glSwShadeSpanSmooth(GLContext* gc);
uint8_t __glSwShadeSpanFlat(GLContext* gc);
uint8_t __glSwTextureSpan(GLContext* gc);
uint8_t __glSwTextureSpanMasked(GLContext* gc);
uint8_t __glSwAddSpecularSpan(GLContext* gc);
// The write-out pair: the span's colour buffer's span writers.
uint8_t __glSwWriteSpanStage(GLContext* gc);
uint8_t __glSwWriteMaskedSpanStage(GLContext* gc);

// ---- choosers ----
void __glSwChooseSpanStages(GLContext* gc);
void __glSwChooseLineStages(GLContext* gc);
void __glSwChoosePointFunction(GLContext* gc);
void __glSwChooseTriangleFunctions(GLContext* gc);
void __glSwChooseFogFunction(GLContext* gc);
// The index of the depth-test function chosen; 0 without a depth buffer.
int32_t __glSwChooseDepthTest(GLContext* gc);
void __glSwChoosePrimitiveFunction(GLContext* gc, uint32_t mode);
