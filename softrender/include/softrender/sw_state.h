// The software rasteriser's records: its per-context state, the software
// buffer set of a drawable with its colour, depth and stencil records, and
// the function types those records hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/sw_raster_state.h"

struct GLContext;
struct GLDrawable;
struct GLDrawableBuffers;
struct GLRegionBuffer;
struct GLTextureObject;
struct SwColorBuffer;
struct SwDepthBuffer;
struct SwStencilBuffer;
struct SwVertex;

inline constexpr int32_t kSwSpanPixels = 2048;
inline constexpr size_t kSwSpanColorBytes = size_t(kSwSpanPixels) * 4 * sizeof(float);
inline constexpr size_t kSwCoverageBytes = kSwSpanPixels / 8;
inline constexpr int32_t kSwAlphaTableSize = 256;

// ---- enables word ----
inline constexpr uint32_t kSwEnableClipRect = 0x1;
inline constexpr uint32_t kSwEnableSmooth = 0x2;
inline constexpr uint32_t kSwEnableDepth = 0x4;
inline constexpr uint32_t kSwEnableTexture = 0x8;
inline constexpr uint32_t kSwEnablePolygonStipple = 0x10;
inline constexpr uint32_t kSwEnableStencil = 0x20;
inline constexpr uint32_t kSwEnableDither = 0x40;
inline constexpr uint32_t kSwEnableLogicOp = 0x80;
inline constexpr uint32_t kSwEnableBlend = 0x100;
inline constexpr uint32_t kSwEnableAlphaTest = 0x200;
inline constexpr uint32_t kSwEnableTwoSide = 0x400;
inline constexpr uint32_t kSwEnableColorMask = 0x800;
inline constexpr uint32_t kSwEnableFog = 0x2000;
inline constexpr uint32_t kSwEnableDepthBuffer = 0x4000;
inline constexpr uint32_t kSwEnableLineStipple = 0x8000;
inline constexpr uint32_t kSwEnableCull = 0x10000;
inline constexpr uint32_t kSwEnableSmoothFaces = 0x20000;
inline constexpr uint32_t kSwEnableSeparateSpecular = 0x200000;
inline constexpr uint32_t kSwEnableBounded = 0x400000;
inline constexpr uint32_t kSwEnableTexture2 = 0x2000000;

// ---- buffer-use flags ----
inline constexpr uint32_t kSwMapDepth = 0x20;
inline constexpr uint32_t kSwMapStencil = 0x40;

// ---- function types ----
// Store one fragment into a colour buffer (blending, rounding, masks).
using SwStoreFn = void (*)(GLContext* gc, SwColorBuffer* buffer, const SwFragment* fragment);
// Test one fragment and end in the state's colour store.
using SwFragmentFn = void (*)(GLContext* gc, SwColorBuffer* buffer, SwFragment* fragment);
using SwReadColorFn = void (*)(GLContext* gc, SwColorBuffer* buffer, int32_t x, int32_t y,
                               float* color);
using SwReadColorSpanFn = void (*)(GLContext* gc, SwColorBuffer* buffer, int32_t x, int32_t y,
                                   float* colors, int32_t count);
using SwAccumSpanFn = void (*)(GLContext* gc, SwColorBuffer* buffer, int32_t x, int32_t y,
                               const int16_t* values, int32_t count, float value);
using SwContextFn = void (*)(GLContext* gc);
using SwValidateColorFn = void (*)(GLContext* gc, SwColorBuffer* buffer);

// Blend slots: fetch then blend; one pixel; the two factors; the equation.
using SwBlendWithDestinationFn = void (*)(GLContext* gc, SwColorBuffer* buffer,
                                          const SwFragment* fragment, float* result);
using SwBlendPixelFn = void (*)(GLContext* gc, const float* source, const float* destination,
                                float* result);
using SwBlendFactorFn = void (*)(GLContext* gc, const float* source, const float* destination,
                                 float* result);
using SwBlendEquationFn = void (*)(GLContext* gc, const float* source, const float* destination,
                                   float* result);

// Depth tests of single fragments (record, x, y, z) and of span elements
// (context, value, address).
using SwDepthTestFn = uint8_t (*)(SwDepthBuffer* record, int32_t x, int32_t y, uint32_t z);
using SwDepthStoreFn = void (*)(SwDepthBuffer* record, int32_t x, int32_t y, uint32_t z);
using SwDepthFetchFn = uint32_t (*)(SwDepthBuffer* record, int32_t x, int32_t y);
using SwDepthElementTestFn = uint8_t (*)(GLContext* gc, uint32_t value, void* element);

using SwStencilOpFn = void (*)(SwStencilBuffer* record, int32_t x, int32_t y);
using SwStencilTestFn = uint8_t (*)(GLContext* gc, SwStencilBuffer* record, int32_t x, int32_t y);
using SwStencilStoreFn = void (*)(GLContext* gc, SwStencilBuffer* record, int32_t x, int32_t y,
                                  uint32_t value);
using SwStencilFetchFn = uint32_t (*)(SwStencilBuffer* record, int32_t x, int32_t y);

// Fogs the red, green and blue of a fragment at a distance.
using SwFogFragmentFn = void (*)(GLContext* gc, SwFragment* fragment, float distance);

// ---- buffer records ----

struct SwColorBuffer {
  int32_t width, height;
  int32_t bitsPerPixel;
  uint8_t* base;
  uint8_t* data;
  int32_t bytesPerPixel, pitchPixels, pitchBytes, xOffset, yOffset;
  int32_t redMax, greenMax, blueMax;
  int32_t bitOffset;
  uint8_t* alphaTable;
  float redMaxF, greenMaxF, blueMaxF;
  int32_t redMaxI, greenMaxI, blueMaxI;
  int32_t redShift, greenShift, blueShift, alphaShift;
  float alphaMaxF;
  int32_t alphaMaxI;
  float inverse[4];  // red, green, blue, alpha
  uint32_t writeMask, keepMask;
  uint32_t masks[4];  // the configuration's channel masks, red to alpha
  uint8_t floatingPoint;
  uint8_t hasAlpha;
  SwValidateColorFn validate;
  SwStoreFn store;
  SwReadColorFn readPixel;
  SwReadColorFn readPixel2;
  SwReadColorSpanFn readSpan;
  SwAccumSpanFn returnAccumSpan;
  SwContextFn writeSpan;
  SwContextFn writeMaskedSpan;
  SwContextFn readDestinationSpan;
  SwContextFn readDestinationSpan2;
  int32_t mapCount;  // nested mappings of the same record
};

struct SwDepthBuffer {
  int32_t width, height;
  int32_t bits;  // 16 or 32
  uint8_t* base;
  uint8_t* data;
  int32_t bytesPerPixel, pitchPixels, pitchBytes, xOffset, yOffset;
  uint32_t maxZ;
  int32_t bias;
  uint32_t rightShift;
  uint32_t mask;
  uint32_t leftShift;
  uint32_t depthFunc;
  float offsetUnit;
  float maxZF;
  void (*pickTest)(GLContext* gc, SwDepthBuffer* record, uint32_t index);
  SwDepthTestFn test;
  SwDepthStoreFn store;
  SwDepthFetchFn fetch;
  int32_t mapCount;
};

struct SwStencilBuffer {
  int32_t width, height;
  int32_t bits;
  uint8_t* base;
  uint8_t* data;
  int32_t bytesPerPixel, pitchPixels, pitchBytes, xOffset, yOffset;
  uint32_t maxValue;
  int32_t bitOffset;
  uint8_t* testTable;
  uint8_t* failTable;
  uint8_t* depthFailTable;
  uint8_t* depthPassTable;
  void (*rebuildTables)(GLContext* gc);
  SwStencilStoreFn store;
  SwStencilFetchFn fetch;
  SwStencilTestFn test;
  SwStencilOpFn fail;
  SwStencilOpFn depthFail;
  SwStencilOpFn depthPass;
  int32_t mapCount;
};

// One colour slot of a buffer set: the device's descriptor and the record.
struct SwColorSlot {
  GLRegionBuffer* descriptor;
  SwColorBuffer* record;
};

inline constexpr int kSwBackSlot = 0;
inline constexpr int kSwRightSlot = 1;
inline constexpr int kSwSecondFrontSlot = 6;
inline constexpr int kSwFurtherColorSlots = 7;

// The software buffer set of one buffer-set record of a drawable.
struct SwFramebuffer {
  SwColorSlot front;
  SwColorSlot colors[kSwFurtherColorSlots];
  void* accum;
  GLRegionBuffer* depthDescriptor;
  SwDepthBuffer* depth;
  GLRegionBuffer* stencilDescriptor;
  SwStencilBuffer* stencil;
  SwColorSlot further;
  uint8_t* allocated;  // 1 while the records exist
  GLDrawable* drawable;
  uint32_t generation;  // a fresh number each time the records are built
};

// ---- the rasteriser's per-context state ----

// The current span the span writers take.
struct SwSpanPosition {
  int32_t x, y, length;
};

struct SwRasterStateRecord {
  SwContextFn renderFunction;
  SwDepthElementTestFn depthTest;
  void* spanStages[8];
  int32_t spanStageCount;
  SwFogFragmentFn fogFunction;
  SwBlendWithDestinationFn blendWithDestination;
  SwBlendPixelFn blendPixel;
  SwBlendFactorFn srcFactor;
  SwBlendFactorFn dstFactor;
  SwBlendEquationFn equation;
  // Channels (bit 0 red .. bit 3 alpha) whose equation is GL_MIN or GL_MAX.
  uint32_t blendMinMax;
  SwStoreFragmentFn pixelHook;
  SwFragmentFn fragmentFunction;
  SwStoreFn colorStore;
  int32_t alphaTableSize;
  float alphaIndexScale;
  float depthMax;
  float colorMax[4];  // red, green, blue, alpha
  uint8_t lineReset;
  uint32_t stipple[32];
  SwSpanPosition span;
  uint32_t enables;
  float* spanColors;
  float* spanColors2;
  float* destColors;
  uint32_t* coverage;
  SwColorBuffer* spanBuffer;
  uint8_t faceForArea[2];  // face (0 front, 1 back) for a negative and a non-negative area
  uint8_t polygonMode[2];  // per face: 0 points, 1 lines, 2 fill
  uint8_t culledFace;
  SwVertex* provoking;
  uint32_t layoutWords[4];
  uint32_t discard;
  uint32_t clip;
  SwColorBuffer* drawBuffer;
  SwColorBuffer* readBuffer;
  uint8_t floatColorBuffer;
  uint8_t clampColors;
  float envColors[8][4];
  float fogColor[4];
  float blendColor[4];
  float alphaRef;
  uint32_t buffersToMap;
  void* clipState;
  // The draw and read drawables' buffer sets.
  SwFramebuffer* drawSet;
  SwFramebuffer* readSet;
  // What the last mapping through the pixel path's map slot mapped.
  uint32_t pixelMapFormat;
  uint32_t pixelMapRead;
  uint32_t drawGeneration, readGeneration;
  // Changes the clipper has still to take in.
  uint8_t clipViewportChanged;
  uint8_t clipProjectionChanged;
  uint16_t clipPlaneChanges;
  // Set once the first validation has filled the function slots.
  uint8_t validated;
};

// The state of a context: slot 18 of its software set.
SwRasterStateRecord* __glSwState(const GLContext* gc);
