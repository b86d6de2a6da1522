// The accumulation pass: each glAccum operation is one full-window quad
// drawn through the context's own GL entries with a pixel program that
// combines the copy of the accumulation buffer (unit 0), the colour buffer
// (unit 1) and the operation's value.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct HwResourceView;

// Operation codes the fixed-function program generator builds the pass's
// pixel program for.
inline constexpr uint32_t kHwAccumNone = 0;
inline constexpr uint32_t kHwAccumAccum = 1;
inline constexpr uint32_t kHwAccumLoad = 2;
inline constexpr uint32_t kHwAccumMult = 3;
inline constexpr uint32_t kHwAccumAdd = 4;
inline constexpr uint32_t kHwAccumReturn = 5;

// The value's bit of the fixed-function constant block's dirty word.
inline constexpr uint32_t kHwAccumConstantDirty = 0x800;
// The pixel-shader group's pending bit the pass sets.
inline constexpr uint16_t kHwAccumPixelPending = 0x10;
// The third 64-bit word of the pass's sampler images.
inline constexpr uint64_t kHwAccumSamplerWord = 0x5B40;

struct HwAccumState {
  uint32_t passFlag;  // 1 while the pass draws
  uint32_t opCode;    // kHwAccum*
  float value;        // the operation's value, in the fixed-function constant block
  uint32_t constantDirty;
  // Fixed-function flags the program generator reads: A, B and C all 1 at
  // the start of the pass, B 0 and C 1 at its end; the fragment flag 1 at
  // both.
  uint32_t flagA;
  uint32_t flagB;
  uint8_t flagC;
  uint32_t fragmentFlag;
  // The sampler-state images of units 0 and 1.
  uint64_t samplerImages[2][4];
  // What the pass saved of the GL state.
  uint32_t savedError;
  uint8_t savedMultisample;
  uint32_t savedProgram;
};

uint32_t __glQ7ExcOperationAccumCode(uint32_t operation);
// Save, neutralise and restore the GL state around the pass; only GL calls
// through the context's current dispatch table. The save answers false when
// the attribute stack was full: nothing was pushed and the pass must not run.
bool __glQ7ExcSaveGLState(GLContext* gc, HwContext* hwc);
void __glQ7ExcNeutraliseGLState(GLContext* gc, HwContext* hwc);
void __glQ7ExcRestoreGLState(GLContext* gc, HwContext* hwc);
