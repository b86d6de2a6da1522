// The drawable configuration record: every GL context and every drawable
// keeps a copy and reads its channel sizes, masks, depth, stencil,
// accumulation and sample fields from it.
#pragma once

#include <cstdint>

// The loader knows the record as __DRIconfig.
struct __DRIconfigRec {
  int32_t rgbMode;
  int32_t doubleBufferMode;
  int32_t stereoMode;
  int32_t haveAccumBuffer, haveDepthBuffer, haveStencilBuffer;
  int32_t samples, sampleBuffers;
  int32_t redBits, greenBits, blueBits, alphaBits;
  uint32_t redMask, greenMask, blueMask, alphaMask;
  int32_t rgbBits;
  int32_t accumBits, accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;
  int32_t depthBits, stencilBits;
  int32_t numAuxBuffers, level;
  uint8_t sRGBCapable;
  int32_t visualRating;
  int32_t transparentPixel;
  int32_t transparentRed, transparentGreen, transparentBlue, transparentAlpha, transparentIndex;
  int32_t maxPbufferWidth, maxPbufferHeight, maxPbufferPixels;
  int32_t optimalPbufferWidth, optimalPbufferHeight;
  int32_t swapMethod;
  int32_t bindToTextureRgb, bindToTextureRgba, bindToMipmapTexture, bindToTextureTargets;
  int32_t yInverted;
};

using DriConfig = __DRIconfigRec;

// The colour-index bits of a configuration: none for an RGBA one, else its
// buffer size.
inline int32_t __glConfigIndexBits(const DriConfig& c) { return c.rgbMode ? 0 : c.rgbBits; }
