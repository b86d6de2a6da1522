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

// The most words the emitters below write in one emission, the depth
// companion's resolve and the target cache flush apart: depth function 5,
// stencil 9, depth bounds 3, eight colour targets of 16, depth target 24,
// stencil target 7, written targets and destination reads 24 each.
inline constexpr uint32_t kTargetEmitDwords = 5 + 9 + 3 + 8 * 16 + 24 + 7 + 24 + 24;

// The target emission's part of the hardware context.
struct HwTargetEmitState {
  uint32_t formats[8];               // format code of each colour slot's view; 28 when empty
  uint8_t writtenMask;               // the mask last written to bit 16 of 7.(t+1)
  uint8_t destinationReads[8];       // 1 when bit 17 of 7.(t+1) was last written as 1
  uint8_t previousDestinationReads[8];  // as the previous emission left them
  uint8_t flagMask;                  // colour slots whose view needs target-flag clearing
  HwResourceView* flagViews[8];      // the views of that mask
  HwResourceView* depthFlagView;     // the depth view when its resource needs flag clearing
  uint32_t depthFlag;                // 1 with such a view, else 0
  uint8_t depthDirection;            // 0 less, 1 greater: the last direction written to 4.5
  // Read here, kept by the output-merger group and the pixel stage until
  // those carry them (bit t: colour slot t).
  uint8_t pixelColourOutputs;  // colour outputs the pixel shader writes
  uint8_t blendReadsTarget;    // slots whose blend reads the destination
  uint8_t logicReads;          // slots whose logic op reads the destination
  uint8_t logicWrites;         // slots the logic op leaves written
  uint8_t writtenChannels;     // slots with at least one channel written
  uint8_t partialMask;         // slots with a partial channel mask
  uint8_t blendFormFlag2;      // the blend form's flag 2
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
