// Draw hazards: which unit of the 3D pipeline uses each resource whose
// binding changed, the stamp of a draw's fences, and the synchronisation of
// the blit engine with the 3D engine around the pixel paths that use it.
#pragma once

#include <cstdint>

#include "platform/hwdevice.h"

struct HwContext;
struct CilResourceFences;

inline constexpr uint32_t kHazardVertexBuffers = 16;
inline constexpr uint32_t kHazardConstantSlots = 15;  // uniform-buffer slots per stage
inline constexpr uint32_t kHazardStreamOutBuffers = 4;
inline constexpr uint16_t kHazardDepthTarget = 1u << 8;

// The fence records of the buffers bound for the draw, by binding point:
// index buffer, vertex buffer slots, the stages' uniform-buffer slots
// (vertex, geometry, pixel) and the stream-out buffers with the number in
// use (one when interleaved, else one per output entry). The code that binds
// buffers keeps them; null where nothing is bound.
struct HwHazardBindings {
  CilResourceFences* indexBuffer;
  CilResourceFences* vertexBuffers[kHazardVertexBuffers];
  CilResourceFences* constants[3][kHazardConstantSlots];
  CilResourceFences* streamOut[kHazardStreamOutBuffers];
  uint32_t streamOutCount;
};

// Pending hazard words, set by code that rebinds or rewrites a resource
// outside the emission and ORed with the emission's dirty bits; the blit
// synchronisation; the record a draw's fence is stamped into; and the notes
// the stage constant and table emitters leave for a stage fence.
struct HwHazardState {
  uint32_t indexBuffer;
  uint16_t vertexBuffers;
  uint16_t constantSlots[3];  // vertex, geometry, pixel; slots 0-14
  uint16_t textureSlots[3];   // vertex, geometry, pixel
  uint8_t streamOut;          // bits 0-3
  uint16_t targets;           // bits 0-7 colour slots, kHazardDepthTarget
  uint32_t blitSyncEnabled;
  uint32_t blitSyncActive;
  uint32_t blitFencePending;
  CilSyncRecord drawSync;
  uint8_t vertexFenceNote;  // vertex or geometry stage
  uint8_t pixelFenceNote;
  HwHazardBindings bound;
};

// The state and binding steps are declared with the emission's groups
// (device/emit_groups.h), the draw stamp with the draw steps
// (device/draw_steps.h).

// Enable: the first enable fences engine 10 for unit 3 (a forced enable
// while active waits for idle); disable while active waits for idle. The
// emitter's status, else enable when nothing was written.
uint32_t __glQ7ExcSetBlitSync(HwContext* hwc, uint32_t enable, uint32_t force, uint32_t** cursor);
// Closes a pending blit fence with a fence of engine 7 for unit 3.
uint32_t __glQ7ExcEndBlitSync(HwContext* hwc, uint32_t** cursor);
