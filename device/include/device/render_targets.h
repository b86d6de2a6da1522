// The render targets and read surfaces a hardware context has bound: eight
// colour views, a depth and a stencil view, the target size and the flags
// the register groups derive from them.
#pragma once

#include <cstdint>

struct HwContext;
struct HwResourceView;
struct CilResource;

inline constexpr uint32_t kHwColourTargets = 8;

struct HwTargetState {
  HwResourceView* colour[kHwColourTargets];
  HwResourceView* depth;
  HwResourceView* stencil;
  uint32_t colourEnableMask;  // bit i while colour slot i holds a view
  uint32_t width;             // of the sub-resource that gives the target size
  uint32_t height;
  uint32_t samples;
  uint8_t yInverted;           // the draw targets are stored bottom-up
  uint8_t integerTargets;      // the colour format is an integer format
  uint8_t floatTargets;        // the colour format is a floating-point format
  uint8_t depthStencilShared;  // stencil comes from the depth target's companion
  uint8_t readYInverted;
  uint8_t readInteger;
  uint8_t readStencilInDepth;
  HwResourceView* readColour;
  HwResourceView* readDepth;
  HwResourceView* readStencil;
  uint32_t readWidth;
  uint32_t readHeight;
  // The depth target's stencil companion while the depth binding holds a use
  // of its binding record (shared depth-stencil), so the use is dropped once.
  CilResource* heldStencilCompanion;
  uint8_t status;  // kHwTargetsReady
};

// Bit of HwTargetState::status: the depth target and its sub-resources were
// found usable; a draw path clears it so the next draw checks again.
inline constexpr uint8_t kHwTargetsReady = 0x40;

// The context's built-in constants, uploaded by the draw-time constant
// validation, which clears `changed` afterwards.
inline constexpr uint32_t kHwBuiltinConstantWords = 32;
inline constexpr uint32_t kHwBuiltinYFlipScale = 16;   // -1.0 y inverted, else 1.0
inline constexpr uint32_t kHwBuiltinYFlipOffset = 17;  // the target height y inverted, else 0.0
inline constexpr uint8_t kHwBuiltinYFlipChanged = 0x10;
struct HwBuiltinConstants {
  uint32_t words[kHwBuiltinConstantWords];
  uint8_t changed;
};

// The output-enable register image: bits 1-8 mirror the colour enable mask.
inline constexpr uint8_t kHwOutputEnableChanged = 0x04;
struct HwOutputEnableImage {
  uint32_t value;
  uint8_t changed;
};

// Binding the draw targets. Every setter keeps the use counts of the target
// resources' binding records, resolves a surface before it stops being a
// target and marks the register groups that depend on what changed.
void __glQ7ExcSetRenderTargetState(HwContext* hwc, uint8_t yInverted, uint8_t integerTargets,
                                   uint8_t floatTargets, uint8_t depthStencilShared,
                                   HwResourceView* const* colour, HwResourceView* depth,
                                   HwResourceView* stencil);
void __glQ7ExcSetColorTarget(HwContext* hwc, HwResourceView* view, uint32_t slot);
void __glQ7ExcSetDepthTarget(HwContext* hwc, HwResourceView* view);
void __glQ7ExcSetStencilTarget(HwContext* hwc, HwResourceView* view);
// The target size and sample count from the depth, else the stencil, else
// the first colour view; 0 with none.
void __glQ7ExcUpdateTargetSize(HwContext* hwc, HwResourceView* colour, HwResourceView* depth,
                               HwResourceView* stencil);
// Stores the read set; nothing is marked.
void __glQ7ExcSetReadSurfaces(HwContext* hwc, uint8_t yInverted, uint8_t integer,
                              uint8_t stencilInDepth, HwResourceView* colour,
                              HwResourceView* depth, HwResourceView* stencil);

// Sets kHwTargetsReady when a depth target with storage is bound and none of
// the sub-resources its view covers is still pending; clears it otherwise.
void __glQ7ExcUpdateTargetReadyFlag(HwContext* hwc);
