// The raster group: face culling and orientation, polygon modes, polygon
// stipple, line and point state, viewport and scissor, depth range,
// primitive restart, depth clipping and the primitive-class blocks.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct EmitDirtyState;

// Bits of rasterBits (byte b bit i is bit 8b + i).
inline constexpr uint32_t kRasterFrontFace = 1u << 0;
inline constexpr uint32_t kRasterCullMode = 1u << 1;
inline constexpr uint32_t kRasterCullEnable = 1u << 2;
inline constexpr uint32_t kRasterPolygonMode = 1u << 3;
inline constexpr uint32_t kRasterStippleTexture = 1u << 9;
inline constexpr uint32_t kRasterStippleSampler = 1u << 10;
inline constexpr uint32_t kRasterLineWidth = 1u << 11;
inline constexpr uint32_t kRasterLineSmooth = 1u << 12;
inline constexpr uint32_t kRasterLinePattern = 1u << 13;
inline constexpr uint32_t kRasterLineStipple = 1u << 14;
inline constexpr uint32_t kRasterPointSize = 0x1F8000u;
inline constexpr uint32_t kRasterViewport = 1u << 21;
inline constexpr uint32_t kRasterDepthRange = 1u << 22;
inline constexpr uint32_t kRasterScissor = 1u << 23;
inline constexpr uint32_t kRasterPrimitiveClass = 1u << 24;
inline constexpr uint32_t kRasterClassBlock = 1u << 25;
inline constexpr uint32_t kRasterOutputClassBlock = 1u << 26;
inline constexpr uint32_t kRasterRestartEnable = 1u << 28;
inline constexpr uint32_t kRasterRestartIndex = 1u << 29;
inline constexpr uint32_t kRasterDepthClip = 1u << 31;

// The pixel-resource and pixel-sampler table entry the stipple texture uses.
inline constexpr uint32_t kRasterStippleEntry = 15;

// The raster group's part of the hardware context.
struct HwRasterState {
  uint8_t primitiveClass;          // 1 points, 2 lines, 3 triangles; 0 before the first draw
  uint32_t classBlocks[3][3];      // the prepared block of each class (header 0: none)
  uint32_t pointClassBlocks[2][3];   // the first, or the second for points and point-like output
  uint32_t outputClassBlocks[2][3];  // the first, or the second with output-control bit 1
  uint8_t classKeyBytes[4];        // the variant groups' class-dependent key bytes (bits 0-1)
  float viewportConstants[8];      // scale x y z, min z, offset x y z, max z
  // Kept here until the draw-surface hook carries it:
  uint8_t drawMayBeReduced;    // the draw-surface hook reported that the draw may be reduced
};

void __glQ7ExcEmitCullMode(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitPrimitiveClass(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitPolygonMode(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitStippleTexture(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitStippleSampler(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitLineState(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitPointSize(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitViewportScissor(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitClassBlock(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitOutputClassBlock(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitPrimitiveRestart(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitDepthClip(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
