// State records of the GL state machine that live inside GLContext. Each
// record holds the fields in use so far, in their order in the context;
// the modules that own them add the rest behind what is here.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

// ---- core state: the groups context creation gives defaults, in context order ----

struct GLCurrentValues {
  float color[4];
  float secondaryColor[4];
  float index;
  float genericAttribs[16][4];
};

struct GLRasterState {
  float color[4];
  float secondaryColor[4];
  float texCoords[8][4];
  float position[4];
  uint8_t positionValid;
  float distance;
  // Window height used to flip y for the window-system framebuffer, 0.0
  // while rendering into a framebuffer object.
  float yFlipHeight;
};

struct GLPointState {
  float pointSize;
  float pointSizeRounded;
  float pointSizeMin;
  float pointSizeMax;
  float pointFadeThreshold;
  float pointDistanceAttenuation[3];
  uint32_t pointSpriteCoordOrigin;
};

struct GLLineState {
  float lineWidth;
  float lineWidthClamped;
  int32_t lineWidthInt;
  uint16_t lineStipplePattern;
  int16_t lineStippleRepeat;
};

struct GLPolygonState {
  uint32_t polygonModeFront;
  uint32_t polygonModeBack;
  uint32_t polygonBothFill;
  uint32_t cullFaceMode;
  uint32_t frontFace;
  float polygonOffsetFactor;
  float polygonOffsetUnits;
  float polygonOffsetBias;
  uint8_t edgeFlag;
  uint8_t polygonStipplePattern[128];  // 32 rows of 4 bytes
};

struct GLDepthState {
  uint8_t depthWriteMask;
  uint32_t depthFunc;
  float clearDepth;
  double depthBounds[2];
};

struct GLAccumState {
  float clearAccum[4];
};

struct GLStencilFace {
  uint32_t func;
  int32_t ref;
  uint32_t valueMask;
  uint32_t failOp;
  uint32_t depthFailOp;
  uint32_t depthPassOp;
  uint32_t writeMask;
};
static_assert(sizeof(GLStencilFace) == 28);

struct GLStencilState {
  GLStencilFace stencilEffective[2];  // front, back
  GLStencilFace stencilSeparate[2];
  GLStencilFace stencilExtTwoSide[2];
  int32_t stencilClear;
  uint32_t activeStencilFace;
};

struct GLColorBufferState {
  uint32_t alphaFunc;
  float alphaRef;
  float blendColor[4];
  uint32_t blendSrcRGB, blendDstRGB, blendSrcAlpha, blendDstAlpha;
  uint32_t blendEquationRGB, blendEquationAlpha;
  uint32_t logicOpMode;
  uint32_t clearColor[4];  // float bits, or the raw integer clear colour
  float clearIndex;
  uint32_t clampFragmentColor;
  uint32_t clampReadColor;
  uint8_t colorMasks[8][4];
  uint32_t drawBuffers[8];
  uint32_t drawBufferRequested;
  uint32_t readBuffer;
  uint32_t readBufferRequested;
  uint32_t indexWriteMask;
};

inline constexpr int kGLHintCount = 8;

struct GLHintState {
  uint32_t hints[kGLHintCount];
};

struct GLMultisampleState {
  float sampleCoverageValue;
  uint8_t sampleCoverageInvert;
};

struct GLEnableState {
  uint8_t dither;
  uint8_t lineStipple;
  uint8_t multisample;
  uint8_t multisampleFollowing[3];  // the three enables after GL_MULTISAMPLE
  // Set for a core-profile context; glEnable, glDisable and validation read it.
  uint8_t coreProfileFlag;
};

struct GLViewportState {
  int32_t viewport[4];  // x, y, width, height
  int32_t scissor[4];
  int32_t clipRect[4];
  uint32_t clipRectStamp;
};

// One dirty-bit block: per-unit words, then light, summary and group words.
struct GLDirtyState {
  uint64_t unitMask;
  uint64_t unitWords[48];
  uint32_t words[41];  // 0-31 lights, 32 summary, 33-40 state groups
};
inline constexpr int kGLDirtySummaryWord = 32;

// ---- object names, shared between contexts by reference ----

struct GLNameTable;  // gl/nametable.h

struct GLFramebufferObject {
  uint32_t changeCounter;
  uint32_t name;  // 0 for the window-system framebuffer
};
static_assert(offsetof(GLFramebufferObject, name) == 4);

struct GLTextureObject {
  uint32_t depthTextureMode;  // GL_LUMINANCE until a forward-compatible context sets GL_RED
};

inline constexpr int kGLDefaultTextureObjects = 24;
inline constexpr int kGLBufferBindingPoints = 10;

struct GLBufferBinding {
  uint32_t name;
  void* object;
};

struct GLObjectState {
  GLTextureObject textureTemplate;
  GLTextureObject defaultTextures[kGLDefaultTextureObjects];
  GLBufferBinding bufferBindings[kGLBufferBindingPoints];  // point 0 is GL_ARRAY_BUFFER
  GLNameTable* listNames;
  GLNameTable* textureNames;
  GLNameTable* bufferNames;
  GLNameTable* programNamesARB;
  GLNameTable* shaderProgramNames;
  GLNameTable* atiFragmentShaderNames;
  GLNameTable* vertexShaderEXTNames;
  GLNameTable* framebufferNames;
  GLNameTable* renderbufferNames;
  GLNameTable* syncNames;
  GLNameTable* vertexArrayNames;
  void* vdpauDevice;          // stored by glVDPAUInitNV
  void* vdpauGetProcAddress;  // the interop library's get-procedure function
};

// ---- immediate mode, vertex path and display-list compilation ----

struct GLVertexPathState {
  // Three words of the vertex and draw path that the first make-current sets
  // to 0, 1 and 1; the first is also cleared by context creation.
  uint32_t drawPathWord;
  uint32_t vertexPathWord;
  uint32_t drawValidateWord;
};

struct GLListCompileState {
  uint32_t listMode;  // GL_COMPILE or GL_COMPILE_AND_EXECUTE while compiling, else 0
  uint32_t listName;
  const void* listExecuting;  // the list being executed, null when none
};

// ---- the core state block of a context ----

struct GLCoreState {
  GLCurrentValues current;
  GLRasterState raster;
  GLPointState point;
  GLLineState line;
  GLPolygonState polygon;
  GLDepthState depth;
  GLAccumState accum;
  GLStencilState stencil;
  GLColorBufferState colorBuffer;
  GLHintState hints;
  GLMultisampleState multisample;
  GLEnableState enables;
  GLViewportState viewport;
  // Rasterisation feature words (the second mirrors the first) and the two
  // all-ones words after them.
  uint32_t rasterFeatures[2];
  uint32_t rasterMasks[2];
  uint16_t deferredFlags;  // deferred current values and masks
  GLDirtyState dirty[3];
};
