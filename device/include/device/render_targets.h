// The render targets and read surfaces a hardware context has bound: eight
// colour views, a depth and a stencil view, the target size and the flags
// the register groups derive from them.
#pragma once

#include <cstdint>

struct HwResourceView;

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
};
