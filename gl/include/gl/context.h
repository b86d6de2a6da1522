// The GL context record: the frame every GL call runs in, with its imports,
// export table, limits, the six dispatch blocks, the state groups, the device
// function tables and the context layer's own words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/dispatch.h"
#include "gl/program_arb.h"
#include "gl/ati_fragment_shader.h"
#include "gl/attrib_stack.h"
#include "gl/config.h"
#include "gl/imports.h"
#include "gl/lighting.h"
#include "gl/matrix.h"
#include "gl/draw.h"
#include "gl/evaluators.h"
#include "gl/feedback.h"
#include "gl/immediate.h"
#include "gl/state.h"
#include "gl/sw_raster_state.h"
#include "gl/sw_vertices.h"
#include "gl/vertex_cache.h"
#include "gl/vertex_shader_ext.h"
#include "gl_gen/device_slots.h"
#include "pixel/pixel_state.h"
#include "platform/mutex_guard.h"

struct GLContext;
struct GLDrawable;
struct GLDrawableBuffers;
struct GLPixelPipeline;
struct GLShareGroup;

// The version and profile a context was asked for and holds.
struct ContextVersion {
  uint32_t major;
  uint32_t minor;
  uint32_t flags;    // bit 1 (value 2): forward-compatible requested
  uint32_t profile;  // 1 core, 2 compatibility
  uint8_t shared;    // created with a share context
  uint8_t forwardCompatible;
  uint8_t core;      // core profile of version 3.2 or later
  uint8_t spare;
};
static_assert(sizeof(ContextVersion) == 20);
static_assert(offsetof(ContextVersion, shared) == 16);

inline constexpr uint32_t kContextProfileCore = 1;
inline constexpr uint32_t kContextProfileCompat = 2;
inline constexpr uint32_t kContextFlagForwardCompatible = 2;

// Implementation limits and identification strings. Fields are signed
// 32-bit words unless their type says otherwise.
struct GLLimits {
  const char* vendor;
  const char* renderer;
  const char* version;
  const char* shadingLanguageVersion;
  char* extensions;  // built per context, freed with it
  int32_t extensionCount;
  int32_t maxClipPlanes;
  int32_t maxLights;
  int32_t queryCounterBits;
  int32_t maxViewportWidth, maxViewportHeight;
  int32_t maxDrawBuffers;
  int32_t maxTextureLodBias;
  int32_t maxTextureMaxAnisotropy;
  int32_t maxTextureUnits;
  int32_t maxTextureCoords;
  int32_t maxTextureSize;  // also the 3D, cube-map and rectangle sizes
  int32_t maxArrayTextureLayers;
  int32_t maxTextureBufferSize;
  int32_t maxVertexTextureImageUnits;
  int32_t maxGeometryTextureImageUnits;
  int32_t maxTextureImageUnits;
  int32_t maxCombinedTextureImageUnits;
  int32_t minProgramTexelOffset;
  int32_t maxProgramTexelOffset;
  int32_t maxMipmapLevels;
  int32_t maxGeometryVaryingComponents;
  int32_t maxVertexVaryingComponents;
  int32_t maxVaryingFloats;
  int32_t maxGeometryUniformComponents;
  int32_t maxGeometryOutputVertices;
  int32_t maxGeometryTotalOutputComponents;
  int32_t maxVertexUniformComponents;
  int32_t maxFragmentUniformComponents;
  int32_t maxVertexAttribs;
  int32_t maxVertexOutputComponents;
  int32_t maxGeometryInputComponents;
  int32_t maxGeometryOutputComponents;
  int32_t maxFragmentInputComponents;
  int32_t maxBindableUniforms[3];  // vertex, fragment, geometry
  int32_t maxBindableUniformSize;
  int32_t maxUniformBlocks[3];     // vertex, geometry, fragment
  int32_t maxCombinedUniformBlocks;
  int32_t maxUniformBufferBindings;
  int32_t maxUniformBlockSize;
  int32_t maxCombinedUniformComponents[3];  // vertex, geometry, fragment
  int32_t uniformBufferOffsetAlignment;
  int32_t subpixelBits;
  int32_t maxListNesting;
  int32_t maxEvalOrder;
  int32_t maxAttribStackDepth;
  int32_t maxClientAttribStackDepth;
  int32_t maxNameStackDepth;
  int32_t maxModelviewStackDepth;
  int32_t maxProjectionStackDepth;
  int32_t maxTextureStackDepth;
  int32_t programMatrixStacks;
  int32_t maxColorMatrixStackDepth;
  int32_t maxElementsVertices;
  int32_t maxElementsIndices;
  int32_t maxPixelMapTable;
  int32_t maxConvolution1DWidth;
  int32_t maxConvolution2DWidth, maxConvolution2DHeight;
  int32_t maxSeparable2DWidth, maxSeparable2DHeight;
  int32_t unreportedLimits[3];
  float pointSizeRange[2];
  float pointSizeGranularity;
  float lineWidthRange[2];
  float lineWidthGranularity;
  int32_t maxProgramNativeInstructions[2];  // vertex, fragment
  int32_t maxProgramTemporaries[2];
  int32_t maxProgramParameters[2];
  int32_t unreportedProgramWords[2];
  int32_t maxProgramAddressRegisters[2];
  int32_t maxProgramLocalParameters[2];
  int32_t maxProgramEnvParameters[2];
  int32_t maxProgramAluInstructions;
  int32_t maxProgramTexInstructions;
  int32_t maxProgramTexIndirections;
  int32_t maxRenderbufferWidth;
  int32_t maxRenderbufferHeight;
  int32_t maxSamples;
  int32_t maxTransformFeedbackInterleavedComponents;
  int32_t maxTransformFeedbackSeparateComponents;
  int32_t maxTransformFeedbackSeparateAttribs;
  int32_t pairWords[2];
  uint8_t featureBytes[4];  // glDrawPixels tests the first
  uint32_t vertexAttribTypeMask;
  int32_t furtherWords[6];  // set only by the device's limits hook
};

// ---- device function tables ----
// The slot names, the slot types, the GLDeviceTable and SwDeviceFunctions
// records and the typed call helpers come from driver/data/device_table.tsv.

// ---- the export table ----

struct GLContextExports {
  uint32_t (*destroyContext)(GLContext* gc);
  uint32_t (*loseCurrent)(GLContext* gc, void** perThread);
  uint32_t (*makeCurrent)(GLContext* gc, int32_t slot, void** perThread);
  uint32_t (*shareContext)(GLContext* gc, GLContext* share);
  void (*copyContext)(GLContext* dst, GLContext* src, uint32_t mask);
  void (*bindDrawables)(GLContext* gc, GLDrawable* draw, GLDrawable* read);
  void (*unbindDrawables)(GLContext* gc);
  void (*setContextFlags)(GLContext* gc, uint32_t flags, uint8_t enable);
  void (*setVertexCacheMode)(GLContext* gc, uint32_t mode);
  void (*refreshDrawableConfig)(GLContext* gc);
  void (*setContextVersion)(GLContext* gc, const ContextVersion* version);
  uint32_t (*deviceHook187)(GLContext* gc, void* ignored, uint32_t flag);
  void (*bindTexImage)(GLContext* gc, GLDrawable* drawable, uint32_t buffer, uint32_t kind);
  void (*releaseTexImage)(GLContext* gc, GLDrawable* drawable, uint32_t kind);
  uint32_t (*newBufferRegion)(GLContext* gc, uint32_t mask);
  void (*deleteBufferRegion)(GLContext* gc, uint32_t id);
  uint32_t (*readBufferRegion)(GLContext* gc, uint32_t id, int32_t x, int32_t y, int32_t width,
                               int32_t height);
  uint32_t (*drawBufferRegion)(GLContext* gc, uint32_t id, int32_t x, int32_t y, int32_t width,
                               int32_t height, int32_t xDest, int32_t yDest);
  void (*queryDeviceFlags)(GLContext* gc, uint64_t* flags);
  uint32_t (*interopDeviceInfo)(GLContext* gc, void* request);
  uint32_t (*interopGetBuffer)(GLContext* gc, void* request);
  uint32_t (*interopGetTexture)(GLContext* gc, void* request);
  uint32_t (*interopGetRenderbuffer)(GLContext* gc, void* request);
  uint32_t (*interopScreenInfo)(GLContext* gc, void* request);
  uint32_t (*interopGetTextureImage)(GLContext* gc, void* request);
  uint32_t (*interopHook219)(GLContext* gc, void* request);
  uint32_t (*interopReleaseTexture)(GLContext* gc, void* request);
};
static_assert(sizeof(GLContextExports) == 27 * 8);

// ---- the context ----

// contextFlags bits.
inline constexpr uint32_t kGLFlagFirstMakeCurrent = 1u << 0;
inline constexpr uint32_t kGLFlagNoClientArrayCache = 1u << 1;
// The window-system read buffer has been chosen (by glReadBuffer, or as the
// default when a drawable first became current).
inline constexpr uint32_t kGLFlagReadBufferChosen = 1u << 2;
inline constexpr uint32_t kGLFlagFrontRendering = 1u << 4;
inline constexpr uint32_t kGLFlag15 = 1u << 15;
// The draw drawable has no hardware buffers; a complete framebuffer check
// clears it too.
inline constexpr uint32_t kGLFlagNoDrawBuffers = 1u << 17;
inline constexpr uint32_t kGLFlagFramebufferIncomplete = 1u << 20;      // the draw framebuffer
inline constexpr uint32_t kGLFlagReadFramebufferIncomplete = 1u << 22;  // ES 2 only

// Begin/End states.
inline constexpr uint32_t kGLOutsideBeginEnd = 0;
inline constexpr uint32_t kGLInsideBeginEnd = 1;
inline constexpr uint32_t kGLListGeometryPending = 2;
inline constexpr uint32_t kGLVerticesPending = 3;

inline constexpr uint32_t kGLApiDesktop = 0;
inline constexpr uint32_t kGLApiES1 = 1;
inline constexpr uint32_t kGLApiES2 = 2;

struct GLContext {
  GLImports imports;  // the context's own copy, taken at creation
  GLContextExports exports;
  GLDrawable* readDrawable;
  GLDrawable* drawDrawable;
  GLDrawableBuffers* readBuffer;  // buffer sets the context holds a reference on
  GLDrawableBuffers* drawBuffer;
  DriConfig config;  // the configuration copy
  uint8_t configES;          // the configuration's ES byte: set for a GL ES context
  uint32_t configESMajor;    // its ES major version word (1 or 2, 0 for desktop GL)
  uint32_t apiKind;  // 0 desktop GL, 1 GL ES 1, 2 GL ES 2 and later
  ContextVersion version;
  uint32_t requestedMajor, requestedMinor;
  GLLimits limits;

  // Byte distance from the start of the context to slot 0 of the block in
  // force; every entry point reads it on every call.
  uint32_t dispatchOffset;
  uint32_t savedDispatchOffset;  // kept by glNewList, restored by glEndList
  // The lock of the share group while the context shares objects with
  // another, null while it shares with none; every entry point holds it for
  // its command (stored and read atomically: another thread's creation of a
  // sharing context sets it).
  OsRecursiveLock* shareLock;
  // How deep this context's thread is inside entry points of this context
  // (written by that thread only; read by a thread making the first context
  // that shares with this one, which waits for a command running without
  // the lock to end).
  uint32_t commandDepth;

  GLDispatchTable outsideBlock;
  GLDispatchTable insideBlock;
  GLDispatchTable es2Block;
  GLDispatchTable es1Block;
  GLDispatchTable vertexCacheBlock;
  GLDispatchTable listCompileBlock;
  GLDispatchTable* currentExecBlock;  // the desktop block in force

  uint32_t renderMode;
  GLCoreState state;

  uint32_t beginEndState;
  uint8_t vertexCacheEnable;
  uint8_t vertexCacheRecord;
  uint8_t vertexCacheActive;
  uint8_t vertexCacheDraw;
  uint32_t insideBlockOffset;  // the block glBegin installs
  GLDispatchTable* insideBlockHeader;

  void* immVertexStore;  // the thread slot's immediate-mode vertex storage
  uint32_t vertexCacheMode;
  VertexCachePageSet vertexCachePages;  // the client pages the cache's records refer to
  GLVertexPathState vertexPath;
  GLListCompileState list;
  GLObjectState objects;
  GLTextureState textures;  // texture and sampler objects, bindings and units

  // Framebuffer and renderbuffer bindings: the records bound for draw and
  // read (the default framebuffer when 0 is bound), the change counters they
  // had when last bound, and the bound renderbuffer (the default one for 0).
  GLFramebufferObject defaultFramebuffer;
  GLRenderbufferObject defaultRenderbuffer;
  GLFramebufferObject* drawFramebuffer;
  GLFramebufferObject* readFramebuffer;
  uint32_t cachedDrawCounter;
  uint32_t cachedReadCounter;
  GLRenderbufferObject* currentRenderbuffer;

  GLDeviceTable deviceTable;
  SwDeviceFunctions swDeviceFunctions;
  GLDeviceFn* deviceFunctions;  // the set in use: the device table or the software set
  void* swClipState;

  int32_t threadSlot;  // the screen thread slot the context is current on, -1 when none
  int32_t lastThreadSlot;
  uint32_t contextFlags;
  uint32_t errorCode;      // the pending GL error, 0 when none
  uint32_t drawableFlags;  // drawable update requests
  uint8_t createdByDri;    // set by the DRI layer's context creation
  uint8_t currentByDri;    // set while the DRI layer has the context bound
  uint8_t hwPlatformByte;  // set by the hardware side
  uint32_t drawsSinceFinish;  // draws issued since the last glFinish
  int32_t configIndexBits;    // the configuration's colour-index bits, 0 for RGBA
  GLMatrixState matrices;  // matrix mode, the matrix stacks and the matrix operations
  GLMaterialSplitState materialSplit;  // a primitive drawn in parts around glMaterial
  GLVertexArrayContext vertexArrays;  // array state, vertex array objects, array draws
  uint32_t activeTextureUnit;        // 0-47, set by glActiveTexture
  char programErrorString[2048];     // filled by glProgramStringARB
  GLProgramARBState programsARB;     // ARB program bindings and parameters
  GLAtiFragmentShaderState atiFragmentShader;  // ATI_fragment_shader binding, constants, definition
  GLEvaluatorState evaluators;
  GLFeedbackState feedback;
  GLSelectionState selection;
  GLImmediateState imm;              // the immediate-mode vertex buffer
  GLDrawState draw;                  // the draw in progress
  GLAttribStacks attribStacks;       // glPushAttrib and glPushClientAttrib levels
  // Pixel state: pack and unpack pixel store, pixel transfer and zoom, the
  // ten pixel maps and the component scale tables.
  GLPixelState pixel;
  // The pixel pipeline record, allocated at creation and freed at destruction.
  GLPixelPipeline* pixelPipeline;
  // The software rasteriser's colour accessors, store-fragment slot and
  // fragment operations, filled by __glSwCreateRasterizer; the pixel path's
  // framebuffer stages reach the framebuffer through them.
  SwRasterState swRaster;
  // The vertices of a software pass as the device layer read them back from
  // the GPU; the buffers are the context's allocations.
  SwVertexArrays swVertices;
  // Set by a glReadPixels or glCopyPixels from GL_FRONT_LEFT.
  uint8_t frontBufferRead;
  // Per colour attachment 0-7 of the framebuffer object last checked for
  // completeness: the attached image has an sRGB format.
  uint8_t colorAttachmentSRGB[8];
  // EXT_vertex_shader definition state, symbols and the default shader.
  GLVertexShaderEXTState vertexShaderEXT;
  // The share group the context belongs to (null until it shares with
  // another) and the next member of its list.
  GLShareGroup* shareGroup;
  GLContext* shareNext;
};
static_assert(offsetof(GLContext, imports) == 0);
static_assert(offsetof(GLContext, outsideBlock) % 8 == 0);
static_assert(offsetof(GLContext, dispatchOffset) == kGLContextDispatchOffsetAt,
              "the entry points read the dispatch offset here");
static_assert(offsetof(GLContext, shareLock) == kGLContextShareLockAt,
              "the entry points read the share group's lock here");
static_assert(offsetof(GLContext, commandDepth) == kGLContextCommandDepthAt,
              "the entry points count their commands here");
static_assert(offsetof(GLContext, imports) + offsetof(GLImports, device) == kGLContextDeviceAt,
              "the traced entry points read the device record here");
static_assert(offsetof(GLContext, swDeviceFunctions) ==
              offsetof(GLContext, deviceTable) + sizeof(GLDeviceTable));

// Byte offset of a block's first slot, as dispatchOffset holds it.
#define GL_BLOCK_OFFSET(block) \
  static_cast<uint32_t>(offsetof(GLContext, block) + offsetof(GLDispatchTable, slots))

inline GLDispatchTable* __glBlockAtOffset(GLContext* gc, uint32_t offset) {
  return reinterpret_cast<GLDispatchTable*>(reinterpret_cast<char*>(gc) + offset -
                                            offsetof(GLDispatchTable, slots));
}

inline uint32_t __glDirtySummary(const GLContext* gc) {
  return gc->state.pendingDirty.words[kGLDirtySummaryWord];
}

// What the context holds of its version: a forward-compatible context, a core
// profile of version 3.2 or later.
inline uint32_t __glIsForwardCompatible(const GLContext* gc) {
  return gc->version.forwardCompatible ? 1 : 0;
}
inline uint32_t __glIsCoreProfile(const GLContext* gc) { return gc->version.core ? 1 : 0; }

// The drawable update requests of a context are also set from other threads:
// the refresh of a drawable that two contexts draw to flags the one that
// bound it last, which may be current on another thread. Every access is
// atomic; the owner takes a request before it acts on it, so a request set
// meanwhile waits for the next validation instead of being lost.
inline uint32_t __glDrawableFlags(const GLContext* gc) {
  return __atomic_load_n(&gc->drawableFlags, __ATOMIC_ACQUIRE);
}
inline void __glSetDrawableFlags(GLContext* gc, uint32_t bits) {
  __atomic_fetch_or(&gc->drawableFlags, bits, __ATOMIC_RELEASE);
}
inline void __glClearDrawableFlags(GLContext* gc, uint32_t bits) {
  __atomic_fetch_and(&gc->drawableFlags, ~bits, __ATOMIC_ACQ_REL);
}
// Clears `bits` and answers which of them were set.
inline uint32_t __glTakeDrawableFlags(GLContext* gc, uint32_t bits) {
  return __atomic_fetch_and(&gc->drawableFlags, ~bits, __ATOMIC_ACQ_REL) & bits;
}
