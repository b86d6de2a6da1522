// glClear and glClearBuffer on the hardware: one clear request per bound
// target, the clear colour packed in the target's format and the rectangle
// taken from the scissor box, handed to the hardware layer's clears. The
// three device-table slots are declared with the device table.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct HwDevice;
struct HwResourceView;
struct CilClearRequest;

// The draw buffer argument that selects every colour target.
inline constexpr int32_t kHwClearEveryDrawBuffer = 8;

// The hardware layer's clear entries the clears call; a test may point them
// at recorders.
struct HwClearEntries {
  uint32_t (*clearRenderTarget)(HwDevice* device, CilClearRequest* request);
  uint32_t (*clearDepthStencil)(HwDevice* device, CilClearRequest* request);
};
extern HwClearEntries __glQ7ExcClearEntries;

// Clears the buffers of `mask` of the bound draw framebuffer: the colour
// targets serving `drawBuffer` (every one for kHwClearEveryDrawBuffer) with
// the four words of `colour`, depth and stencil with the given values.
void __glQ7ExcClearBuffers(GLContext* gc, uint32_t mask, int32_t drawBuffer,
                           const uint32_t* colour, int32_t stencil, float depth);
void __glQ7ExcClearWindowBuffers(GLContext* gc, HwContext* hwc, uint32_t mask, int32_t drawBuffer,
                                 const uint32_t* colour, int32_t stencil, float depth);
void __glQ7ExcClearFramebufferBuffers(GLContext* gc, HwContext* hwc, uint32_t mask,
                                      int32_t drawBuffer, const uint32_t* colour, int32_t stencil,
                                      float depth);
void __glQ7ExcClearColorTargets(GLContext* gc, HwContext* hwc, int32_t drawBuffer,
                                const uint32_t* colour);
void __glQ7ExcClearDepthTarget(GLContext* gc, HwContext* hwc, float depth);
void __glQ7ExcClearStencilTarget(GLContext* gc, HwContext* hwc, int32_t stencil);
// The drawable's accumulation buffer with the context's accumulation clear
// colour.
void __glQ7ExcClearAccumBuffer(GLContext* gc, HwContext* hwc);

// The texel of `format` (a hardware format code) for the four words of
// `colour`, read as floats or as raw integers as the format needs: out[0]
// and out[1] the low 64 bits, out[2] and out[3] the high ones. `clamp`
// clamps float channels to [0, 1]; `opaqueAlpha` writes an alpha of 0xFF
// into the 8-bit RGBA formats.
void __glQ7ExcPackClearValue(uint32_t format, const uint32_t* colour, bool clamp, bool opaqueAlpha,
                             uint32_t* out);
// Fills the request's value and channel mask for colour target `slot`.
void __glQ7ExcPackClearColor(GLContext* gc, HwContext* hwc, const HwResourceView* view,
                             const uint8_t* writeMask, const uint32_t* colour, uint32_t slot,
                             CilClearRequest* request);
// The clear rectangle of the view (left, top, right, bottom; right and
// bottom exclusive) under the scissor box; `whole` when it covers the
// sub-resource. False when the rectangle is empty.
bool __glQ7ExcComputeClearRect(GLContext* gc, const HwResourceView* view, int32_t* rect,
                               bool* whole);

// Provided by the driver's drawable code: allocates the drawable's
// accumulation buffer when it has none; 1 when it has one.
uint32_t __glQ7ExcEnsureAccumBuffer(GLContext* gc);
