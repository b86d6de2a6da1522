// The software rasteriser's records: its per-context state, the software
// buffer set of a drawable with its colour, depth and stencil records, and
// the function types those records hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/sw_raster_state.h"
#include "softrender/sw_stream.h"

struct GLContext;
struct GLDrawable;
struct GLDrawableBuffers;
struct GLRegionBuffer;
struct GLTextureObject;
struct SwColorBuffer;
struct SwDepthBuffer;
struct SwStencilBuffer;
struct SwVertex;
struct SwClipState;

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

// ---- spans ----

// A span stage: works on the whole span in flight. In the first list, true
// means it wrote the coverage mask; in the masked list, that no pixel of the
// span is alive any more.
using SwSpanStageFn = uint8_t (*)(GLContext* gc);
using SwSpanDriverFn = uint8_t (*)(GLContext* gc);
using SwPointFn = void (*)(GLContext* gc, SwVertex* vertex);
using SwLineFn = void (*)(GLContext* gc, SwVertex* vertex0, SwVertex* vertex1);
using SwTriangleFn = void (*)(GLContext* gc, SwVertex* vertex0, SwVertex* vertex1,
                              SwVertex* vertex2);

// One texture unit's part of a span: the starting s, t, r, q and
// level-of-detail term (already multiplied by q), then the current
// fragment's projected coordinates and texel cache.
struct SwSpanUnit {
  float s, t, r, q, lod;
  uint8_t fetched;
  float ps, pt, pr;
  float plod;
  uint8_t texel[4];
};

inline constexpr int kSwStageSlots = 15;
inline constexpr int kSwLineStageSlots = 16;

struct SwSpan {
  int32_t x, y;
  uint32_t z;             // depth of the first pixel before the depth buffer's shift
  float color[2][4];      // primary, then secondary start colour
  SwSpanUnit units[8];
  int32_t length;         // 0 .. 2048 for the stages; the driver splits longer spans
  float colorStep[2][4];  // d/dx of each colour set
  int32_t zStep;
  int32_t zStep32;        // zStep << 5
  float texStep[8][5];    // d/dx of s, t, r, q and the level-of-detail term
  uint8_t* depthAddress;
  uint8_t* stencilAddress;
  float* colors;           // 2048 working colours
  float* secondaryColors;  // 2048 working secondary colours
  uint32_t* mask;          // 64 coverage words
  uint8_t rejected;
  SwColorBuffer* colorBuffer;  // the buffer the write-out stage writes to
};

// ---- texturing ----

// A texture object's software record.
struct SwTextureLod {
  float levelClamp;
  float minScale;
  float maxScale;
  int32_t topLevel;
  float switchOver;
};
static_assert(sizeof(SwTextureLod) == 20);

// Per-fragment entry of a unit: colour in place, primary colour, projected
// s, t, r, unit, projected level-of-detail term.
using SwSampleUnitFn = void (*)(GLContext* gc, float* color, const float* primary,
                                const float* coords, uint32_t unit, float lod);
// A filter: coordinates in (and, for a cube map, the face's out), texel out.
using SwFilterFn = void (*)(GLContext* gc, GLTextureObject* texture, float* coords,
                            uint8_t* texel, uint32_t unit, float lambda);
struct GLTextureImage;
// A sampler on one image at coordinates scaled to texels.
using SwSamplerFn = void (*)(const GLTextureObject* texture, const GLTextureImage* image,
                             const float* coords, uint8_t* texel);
using SwTexEnvFn = void (*)(GLContext* gc, float* color, const float* primary,
                            const uint8_t* texel, uint32_t unit);
using SwTriangleLodFn = float (*)(GLContext* gc, const float* gradients, const float* coords,
                                  uint32_t unit);
using SwLineLodFn = float (*)(GLContext* gc, const SwVertex* p, const SwVertex* q,
                              const float* coords, uint32_t unit);

struct SwTextureUnitFunctions {
  SwTexEnvFn environment;
  SwFilterFn magnify;
  SwFilterFn minify;
  SwSamplerFn linear;
  SwSamplerFn nearest;
};

struct SwTextureUnit {
  SwLineLodFn lineLod;
  SwTriangleLodFn triangleLod;
  SwSampleUnitFn sample;
  SwTextureUnitFunctions functions;
  GLTextureObject* texture;
  uint32_t dimension;   // 1 1D, 2 2D, 3 3D, 4 cube map
  uint32_t baseFormat;  // of the level-0 image
  float lodBias;
};

// One edge of the triangle walk: the integer x steps, the 31-bit fraction
// step (negative for negative slopes), the current x and fraction.
struct SwEdge {
  int32_t little, big;
  int32_t fractionStep;
  int32_t x;
  int32_t fraction;
};

// What is interpolated along the left edge of a triangle: per row the
// little- and big-step increments with the x and y derivatives, and the
// values at the current row.
struct SwLeftEdge {
  float colorLittle[2][4], colorBig[2][4], colorDx[2][4], colorDy[2][4];
  float texLittle[8][5], texBig[8][5], texDx[8][5], texDy[8][5];
  int32_t zLittle, zBig;
  float zDx, zDy;
  // Row steps of the depth and stencil addresses in bytes.
  int32_t depthLittle, depthBig, stencilLittle, stencilBig;
  float color[2][4];
  float tex[8][5];
  uint32_t z;
};

// The line being drawn: its digital-line walk (first pixel, little and big
// steps, 31-bit minor fraction and its step), the stipple position that
// carries over from line to line (restarted when the render functions clear
// the state's lineReset byte), and the antialiased line's distances.
struct SwLineSetup {
  int32_t yMajor;
  int32_t count;
  float firstOffset;
  float majorLength;
  int32_t x, y;
  int32_t xLittle, yLittle, xBig, yBig;
  int32_t fraction;
  int32_t fractionStep;
  int32_t stippleBit;
  int32_t stippleRepeat;
  int32_t width;
  SwVertex* vertex0;
  SwVertex* vertex1;
  float length;
  float dirX, dirY;
  float normalX, normalY;
  float alongLittle, alongBig, perpLittle, perpBig;
  float along, perp;
  float stippleOffset;
  float stippleInverseFactor;
};

struct SwRasterStateRecord {
  SwContextFn renderFunction;
  SwDepthElementTestFn depthTest;
  // The span stage lists, the first colour-buffer stage, the stage count
  // and the span driver.
  SwSpanStageFn firstStages[kSwStageSlots];
  SwSpanStageFn maskedStages[kSwStageSlots];
  int32_t colorPassStart;
  int32_t stageCount;
  SwSpanDriverFn spanFunction;
  // Colours of the span saved by the front-and-back driver (2048 entries).
  float* spanSave;
  // Primitive functions: triangle entry, fill and wrapped fill; line and
  // wrapped line; point.
  SwTriangleFn triangleEntry;
  SwTriangleFn fillFunction;
  SwTriangleFn wrappedFill;
  SwLineFn lineFunction;
  SwLineFn wrappedLine;
  SwPointFn pointFunction;
  // The line fragment lists, their counts and driver.
  SwSpanStageFn lineFirst[kSwLineStageSlots];
  SwSpanStageFn lineMasked[kSwLineStageSlots];
  int32_t lineLeading, lineBeforeStore, lineWithStore;
  SwSpanDriverFn lineDriver;
  SwLineSetup line;
  // Pixel masks saved by the wide-line and front-and-back line drivers.
  uint32_t lineWideMask[kSwSpanPixels / 32];
  uint32_t lineBothMask[kSwSpanPixels / 32];
  SwTextureUnit units[8];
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
  SwSpan span;
  // The triangle walk's two edges and the left edge's interpolation.
  SwEdge leftEdge, rightEdge;
  SwLeftEdge left;
  uint32_t enables;
  float* destColors;  // the destination colours the blending span writers read
  // The facing table: face (0 front, 1 back) for a negative and a
  // non-negative area, the low bits of the polygon modes of faces 0 and 1,
  // the culled face (2 none).
  uint8_t faceForArea[2];
  uint8_t polygonMode[2];
  uint8_t culledFace;
  SwVertex* provoking;
  // The stream fields of the current draw; its discard word (AND of the
  // clip codes) and clip word (their OR).
  SwStream stream;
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
  SwClipState* clipState;
  // The draw and read drawables' buffer sets.
  SwFramebuffer* drawSet;
  SwFramebuffer* readSet;
  // What the last mapping through the pixel path's map slot mapped.
  uint32_t pixelMapFormat;
  uint32_t pixelMapRead;
  uint32_t drawGeneration, readGeneration;
  // Set once the first validation has filled the function slots.
  uint8_t validated;
};

// The state of a context: slot 18 of its software set.
SwRasterStateRecord* __glSwState(const GLContext* gc);
