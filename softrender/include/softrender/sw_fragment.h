// The per-fragment operations of the software rasteriser: the fragment
// functions with the clip-rectangle, alpha, stencil and depth tests, the
// depth and stencil records' functions and tables, the depth-test functions
// on a depth element, and fog.
#pragma once

#include <cstdint>

#include "gl/config.h"
#include "softrender/sw_state.h"

struct GLContext;

// ---- fragment functions ----
void __glSwChooseFragmentFunction(GLContext* gc);
void __glSwFragmentStore(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
void __glSwFragmentAlpha(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
void __glSwFragmentStencil(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
void __glSwFragmentAlphaStencil(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
void __glSwFragmentDepth(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
void __glSwFragmentAlphaDepth(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
void __glSwFragmentStencilDepth(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
void __glSwFragmentAlphaStencilDepth(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
void __glSwStoreNothing(GLContext* gc, SwColorBuffer* buffer, const SwFragment* fragment);
void __glSwStoreFrontAndBack(GLContext* gc, SwColorBuffer* buffer, const SwFragment* fragment);
// The pixel path's fragment-operations slot: the state's fragment function
// on the current draw buffer.
void __glSwNextPixelFragment(GLContext* gc, const SwDrawColorAccessor* draw, SwFragment* fragment);

// ---- depth records ----
void __glSwInitDepth16(SwDepthBuffer* record);
void __glSwInitDepth32(SwDepthBuffer* record);
void __glSwInitDepthBuffer(SwDepthBuffer* record, const DriConfig* config);
void __glSwPickDepthTest(GLContext* gc, SwDepthBuffer* record, uint32_t index);
uint32_t __glSwFetchDepth16(SwDepthBuffer* record, int32_t x, int32_t y);
uint32_t __glSwFetchDepth32(SwDepthBuffer* record, int32_t x, int32_t y);
// Entry index of the single-fragment table for (function, mask, bits).
SwDepthTestFn __glSwDepthFragmentTest(uint32_t index);
// The depth value a fragment depth stands for in the record (the 16-bit
// layout saturates at 0xFFFF).
uint32_t __glSwScaledDepth(const SwDepthBuffer* record, uint32_t z);
// Index (function - GL_NEVER) + 8 (writes off) + 16 (more than 16 bits).
uint32_t __glSwDepthTestIndex(uint32_t depthFunc, bool writesOff, int32_t bits);

// ---- depth-test functions on a depth element ----
SwDepthElementTestFn __glSwDepthElementTest(uint32_t index);

// ---- stencil records ----
void __glSwInitStencilBuffer(SwStencilBuffer* record, const DriConfig* config);
// Builds (allocating on the first build) the four tables; records
// GL_OUT_OF_MEMORY and leaves them absent when they cannot be had.
void __glSwBuildStencilTables(GLContext* gc);
void __glSwBuildStencilOpTable(GLContext* gc, uint8_t* table, uint32_t operation,
                               uint32_t reference, uint32_t writeMask);
uint8_t __glSwStencilTest(GLContext* gc, SwStencilBuffer* record, int32_t x, int32_t y);
void __glSwStencilFail(SwStencilBuffer* record, int32_t x, int32_t y);
void __glSwStencilDepthFail(SwStencilBuffer* record, int32_t x, int32_t y);
void __glSwStencilDepthPass(SwStencilBuffer* record, int32_t x, int32_t y);
void __glSwStoreStencil(GLContext* gc, SwStencilBuffer* record, int32_t x, int32_t y,
                        uint32_t value);
uint32_t __glSwFetchStencil(SwStencilBuffer* record, int32_t x, int32_t y);

// ---- depth compare ----
// The depth function kFunc (GL_NEVER + kFunc) of an incoming value against
// the stored one, for the depth element tables and the span's depth tests.
template <uint32_t kFunc>
inline bool __glSwDepthPasses(uint32_t v, uint32_t stored) {
  switch (kFunc) {
    case 0: return false;
    case 1: return v < stored;
    case 2: return v == stored;
    case 3: return v <= stored;
    case 4: return v > stored;
    case 5: return v != stored;
    case 6: return v >= stored;
    default: return true;
  }
}

// ---- alpha table ----
// Builds (allocating on first use) the front colour record's alpha table;
// records GL_OUT_OF_MEMORY when it cannot be had.
void __glSwBuildAlphaTable(GLContext* gc);

// ---- fog ----
float __glSwFogFactor(const GLContext* gc, float distance);
void __glSwFogColor(GLContext* gc, float* result, const float* color, float distance);
void __glSwFogNormalizedColor(GLContext* gc, SwFragment* fragment, float distance);
// The pixel path's fog slot: fogs a fragment in the colour buffer's scale.
void __glSwFogPixelFragment(float distance, GLContext* gc, SwFragment* fragment);
