// The depth test, stencil test and depth bounds registers and the render
// target bindings: colour targets, depth and stencil surfaces with their
// companions, and the per-target write and destination-read bits. Each
// emitter checks its own dirty bits and writes nothing without them; the
// caller clears the dirty words.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct HwResourceView;
struct EmitDirtyState;

inline constexpr uint32_t kTargetEmptyFormat = 28;
inline constexpr uint32_t kTargetAliasFormat = 29;  // programmed as 28 with the whole format mask

// Relocation types of the target address words.
inline constexpr uint32_t kTargetColourRelocation = 42;
inline constexpr uint32_t kTargetDepthRelocation = 44;
inline constexpr uint32_t kTargetStencilRelocation = 45;
inline constexpr uint32_t kTargetDepthCompanionRelocation = 46;

// outputMergerBits bits (byte b bit i is [b] & 1 << i).
inline constexpr uint8_t kOmDepthFunc = 1u << 1;       // byte 2
inline constexpr uint8_t kOmDepthTarget = 1u << 4;     // byte 2
inline constexpr uint8_t kOmDepthBounds = 1u << 4;     // byte 3
inline constexpr uint8_t kOmStencilTarget = 1u << 7;   // byte 3

// The target emission's part of the hardware context.
struct HwTargetEmitState {
  uint8_t destinationReads[8];       // 1 when bit 17 of 7.(t+1) was last written as 1
  uint8_t previousDestinationReads[8];  // as the previous emission left them
  HwResourceView* flagViews[8];      // the views of the output merger's colour flag mask
  uint32_t depthFlag;                // 1 with a depth flag view, else 0
};

void __glQ7ExcEmitDepthFunc(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitStencilState(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitDepthBounds(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitColorTargets(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitDepthTarget(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitStencilTarget(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitWrittenTargets(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
void __glQ7ExcEmitDestinationReads(GLContext* gc, HwContext* hwc, EmitDirtyState* dirty);
// One cache flush when a destination-read target needs its writes seen.
void __glQ7ExcEmitTargetCacheFlush(GLContext* gc, HwContext* hwc);
