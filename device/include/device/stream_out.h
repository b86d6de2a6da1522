// Transform feedback on the hardware: the stream-out unit's layout, buffer
// slots and control state inside a hardware context.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;
struct HwBuffer;
struct HwContext;

inline constexpr uint32_t kHwStreamOutSlots = 4;
inline constexpr uint32_t kHwStreamOutEntries = 64;
inline constexpr uint32_t kHwStreamOutRegisters = 32;
inline constexpr uint32_t kHwStreamOutDeclarationWords = 84;
inline constexpr uint32_t kHwStreamOutModeWords = 6;
// The most bytes one vertex writes into one buffer in separate mode: the
// stride word has five bits per buffer.
inline constexpr uint32_t kHwStreamOutSeparateBytes = 31;

struct HwStreamOutSlot {
  HwBuffer* buffer;
  uint32_t stride;  // written only by the internal capture
  uint32_t offset;  // bytes
  uint32_t size;    // bytes
};

// One captured output register: its buffer, the register (-1 for a gap of
// the mask's component count) and the components it takes (bit k:
// component k).
struct HwStreamOutEntry {
  uint32_t reserved;
  uint32_t buffer;
  int32_t reg;
  uint8_t mask;
};
static_assert(sizeof(HwStreamOutEntry) == 16);

struct HwStreamOutLayout {
  HwStreamOutEntry* entries;
  uint32_t entryCount;
  // Separate mode: per buffer i at bit 5i the bytes one vertex writes into
  // it; interleaved mode: the bytes of one vertex in the single buffer.
  uint32_t stride;
  uint32_t reserved[2];
  uint32_t interleaved;  // 1 interleaved, 0 separate
};

// Dirty bits of the stream-out state (also raised in the emission's
// streamOutBits).
inline constexpr uint8_t kHwStreamOutDirtyLayout = 0x1;   // enable, mode and declaration
inline constexpr uint8_t kHwStreamOutDirtySlots = 0x2;    // buffer addresses and ranges
inline constexpr uint8_t kHwStreamOutDirtyControl = 0x4;  // the control register

// Control bytes.
inline constexpr uint32_t kHwStreamOutBuffersOn = 0;   // flag A: the buffers are written
inline constexpr uint32_t kHwStreamOutCountingOn = 1;  // flag B: primitives are counted
inline constexpr uint32_t kHwStreamOutByte3 = 2;
inline constexpr uint32_t kHwStreamOutRunning = 3;  // the application's feedback runs

struct HwStreamOutState {
  uint8_t enable;
  uint8_t rasterizerDiscard;
  HwStreamOutSlot slots[kHwStreamOutSlots];

  HwStreamOutLayout* layout;  // in use: &feedback, &internal; null reads as &internal
  HwStreamOutLayout feedback;
  HwStreamOutLayout internal;  // the internal capture's; empty otherwise
  HwStreamOutEntry feedbackEntries[kHwStreamOutEntries];
  // The internal capture's entries: one per written output register.
  HwStreamOutEntry internalEntries[kHwStreamOutRegisters];
  uint32_t bufferCount;  // buffers the feedback layout writes
  uint32_t geometrySerial;  // of the geometry shader feeding the unit, 0 without one

  uint32_t activeQueries;  // running stream-out statistics queries
  uint8_t control[4];
  uint8_t savedControl[2];
  uint8_t savedRunning;
  uint8_t paused;
  uint8_t dirty;
  uint32_t boundMask;  // bit i: slot i holds a buffer prepared for writing

  // Prepared by the hardware layer at context set-up: the declaration packet
  // rebuilt before each emission, and the mode blocks for the unit off and on.
  uint32_t declarationCount;
  uint32_t declaration[kHwStreamOutDeclarationWords];
  uint32_t modeBlocks[2][kHwStreamOutModeWords];
};

// The layout of the current program's captured varyings, the buffer slots
// from the binding points and the unit on. 0 when the layout cannot be
// captured (a separate-mode varying wider than its stride field, more
// varyings than buffers, more registers than entries): nothing changes then.
uint32_t __glQ7ExcBuildStreamOutLayout(GLContext* gc, HwContext* hwc, uint32_t resetByte3);
void __glQ7ExcEndStreamOut(GLContext* gc, HwContext* hwc);
// Hooks of the two stream-out statistics queries: they keep the unit on
// while any runs.
void __glQ7ExcBeginStreamOutQuery(GLContext* gc, HwContext* hwc);
void __glQ7ExcEndStreamOutQuery(GLContext* gc, HwContext* hwc);
// The slots (and their draw-hazard records) that hold the buffer let go of
// it: its storage is about to go.
void __glQ7ExcReleaseStreamOutBuffer(HwContext* hwc, const HwBuffer* buffer);
