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
  double depthRange[2];  // near, far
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
  uint32_t clampVertexColor;
  // Colour clamping in force, derived from the modes and the draw framebuffer.
  uint8_t effectiveClampVertex;
  uint8_t effectiveClampFragment;
};

inline constexpr int kGLHintCount = 8;

struct GLHintState {
  uint32_t hints[kGLHintCount];
};

struct GLMultisampleState {
  float sampleCoverageValue;
  uint8_t sampleCoverageInvert;
  uint32_t sampleMaskValue;
};

struct GLEnableState {
  uint8_t dither;
  uint8_t lineStipple;
  uint8_t multisample;
  uint8_t multisampleFollowing[3];  // the three enables after GL_MULTISAMPLE
  // Set for a core-profile context; glEnable, glDisable and validation read it.
  uint8_t coreProfileFlag;
  uint8_t alphaTest;
  uint8_t blend[8];  // one per draw buffer
  uint8_t colorLogicOp;
  uint8_t depthTest;  // effective, as the deferred modes applied it
  uint8_t stencilTest;
  uint8_t stencilTestTwoSide;
  uint8_t scissorTest;
  uint8_t depthBoundsTest;
  uint8_t fog;
  uint8_t cullFace;
  uint8_t polygonOffsetPoint;
  uint8_t polygonOffsetLine;
  uint8_t polygonOffsetFill;  // effective
  uint8_t polygonSmooth;
  uint8_t polygonStipple;
  uint8_t lineSmooth;
  uint8_t lineStippleEffective;
  uint8_t pointSmooth;
  uint8_t pointSprite;
  uint8_t normalize;
  uint8_t rescaleNormal;
  uint8_t sampleMask;
  uint8_t colorSum;
  uint8_t rasterizerDiscard;
  uint8_t framebufferSRGB;
  uint8_t depthClamp;
  uint8_t cubeMapSeamless;
  uint8_t primitiveRestart;
  uint8_t lighting;
  uint8_t colorMaterial;
  uint8_t vertexProgramARB;
  uint8_t vertexProgramPointSize;
  uint8_t vertexProgramTwoSide;
  uint8_t fragmentProgramARB;
  uint8_t vertexShaderEXT;
  uint8_t fragmentShaderATI;
};

struct GLViewportState {
  int32_t viewport[4];  // x, y, width, height
  int32_t scissor[4];
  int32_t clipRect[4];
  uint32_t clipRectStamp;
};

struct GLFogState {
  float color[4];
  float index;
  float density;
  float start;
  float end;
  uint32_t mode;
  uint32_t coordSource;
};

struct GLMaterialFace {
  float colorIndexes[3];  // ambient, diffuse, specular
  float emission[4];
  float specular[4];
  float shininess;
  float ambient[4];
  float diffuse[4];
};

struct GLLightingState {
  uint32_t shadeModel;
  float modelAmbient[4];
  uint8_t localViewer;
  uint8_t twoSide;
  uint32_t colorControl;
  GLMaterialFace material[2];  // front, back
  uint32_t colorMaterialFace;
  uint32_t colorMaterialMode;
  uint32_t provokingVertex;
};

inline constexpr int kGLMaxLightRecords = 8;

struct GLLightSource {
  uint8_t enabled;
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float positionEye[4];
  float constantAttenuation;
  float linearAttenuation;
  float quadraticAttenuation;
  float spotDirectionEye[4];
  float spotExponent;
  float spotCutoff;
};

inline constexpr int kGLMaxClipPlaneRecords = 16;

struct GLClipPlaneState {
  float eyePlanes[kGLMaxClipPlaneRecords][4];
  uint32_t enabledMask;  // bit i: GL_CLIP_PLANEi enabled
};

inline constexpr int kGLTextureUnits = 48;

// Target index shared by the unit records: 0 none, 1 1D, 2 2D, 3 3D,
// 4 cube map, 5 rectangle, further values other targets.
enum GLTargetIndex : uint32_t {
  kGLTargetNone = 0,
  kGLTarget1D = 1,
  kGLTarget2D = 2,
  kGLTarget3D = 3,
  kGLTargetCubeMap = 4,
  kGLTargetRectangle = 5,
};

enum GLShaderStage : int { kGLStageVertex = 0, kGLStageGeometry = 1, kGLStageFragment = 2 };

struct GLTextureUnitState {
  uint8_t texGenEnables[4];  // S, T, R, Q
  uint8_t targetEnables[5];  // indexed by target index - 1: 1D, 2D, 3D, cube map, rectangle
  uint32_t enabledTarget;    // fixed-function target in force
  uint32_t samplerTargets[3];  // per stage, indexed by GLShaderStage
  uint32_t resolvedTarget;
};

// One dirty-bit block: per-unit words, then light, summary and group words.
struct GLDirtyState {
  uint64_t unitMask;
  uint64_t unitWords[48];
  uint32_t words[41];  // 0-31 lights, 32 summary, 33-40 state groups
};
static_assert(offsetof(GLDirtyState, unitWords) == 8);
static_assert(offsetof(GLDirtyState, words) == 8 + 48 * 8);
static_assert(sizeof(GLDirtyState) == 8 + 48 * 8 + 41 * 4 + 4);
inline constexpr int kGLDirtySummaryWord = 32;

// The values the device layer last validated: the compared groups with the
// live state's types, so every compared value has its mirror at the same
// place in the same record.
struct GLShadowState {
  GLPointState point;
  GLLineState line;
  GLPolygonState polygon;
  GLDepthState depth;
  GLAccumState accum;
  GLStencilState stencil;
  GLColorBufferState colorBuffer;
  GLMultisampleState multisample;
  GLEnableState enables;
  GLViewportState viewport;
  GLFogState fog;
  GLLightingState lighting;
  GLLightSource lights[kGLMaxLightRecords];
  GLClipPlaneState clip;
  GLTextureUnitState textureUnits[kGLTextureUnits];
};

// ---- object names, shared between contexts by reference ----

struct GLNameTable;  // gl/nametable.h

struct GLFramebufferObject {
  uint32_t changeCounter;
  uint32_t name;  // 0 for the window-system framebuffer
  // Colour kind of the attachments, filled by the completeness check.
  uint8_t integerColor = 0;
  uint8_t floatColor = 0;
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
  GLDirtyState pendingDirty;      // marked by setters, cleared by each validation
  GLDirtyState accumulatedDirty;  // what validation passed on, for the software path
  GLShadowState shadow;
  GLFogState fog;
  GLLightingState lighting;
  GLLightSource lights[kGLMaxLightRecords];
  GLClipPlaneState clip;
  GLTextureUnitState textureUnits[kGLTextureUnits];
  uint64_t enabledTargetUnits;  // bit u: unit u has a fixed-function enabled target
};
static_assert(offsetof(GLCoreState, accumulatedDirty) ==
              offsetof(GLCoreState, pendingDirty) + sizeof(GLDirtyState));
