// State records of the GL state machine that live inside GLContext. Each
// record holds the fields in use so far, in their order in the context;
// the modules that own them add the rest behind what is here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/counter_object.h"
#include "gl/query_object.h"
#include "gl/sync_object.h"
#include "gl/texture_records.h"
#include "gl/binding_tables.h"

struct GLContext;

// ---- core state: the groups context creation gives defaults, in context order ----

struct GLCurrentValues {
  float color[4];
  float secondaryColor[4];
  float index;
  float genericAttribs[16][4];
  float normal[4];
  float fogCoord[4];      // the fog coordinate, then 0, 0, 1
  float texCoords[8][4];  // per texture unit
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
  // position holds the window x, y, z and the clip w; clip the clip-space
  // coordinates they came from.
  float clip[4];
  float invW;  // 1 / clip w
  // Where colour updates of the raster colours go; null means color and
  // secondaryColor (kept null by default so a context copy never carries a
  // pointer into another context).
  float* colorTarget;
  float* secondaryTarget;
  float colorSet2[4];  // second set of the raster colour
  float secondarySet2[4];
  float pointSize;
  float index;
  uint32_t aux;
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
  uint8_t map1[9];  // GL_MAP1_COLOR_4 ... GL_MAP1_VERTEX_4
  uint8_t map2[9];  // the GL_MAP2_ capabilities in the same order
  uint8_t autoNormal;
  uint8_t logicOp;  // effective logic-op enable: the index or colour one by drawable kind
  uint8_t indexLogicOp;
  uint8_t convolution1D;
  uint8_t convolution2D;
  uint8_t separable2D;
  uint8_t colorTable;
  uint8_t postConvolutionColorTable;
  uint8_t postColorMatrixColorTable;
  uint8_t histogram;
  uint8_t minmax;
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
  float scale;  // 1 / (end - start), kept by the fog constants while end differs from start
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
  float position[4];           // as last given, object coordinates
  float spotDirectionUnit[4];  // spotDirectionEye normalised, fourth component 0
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

struct GLTextureObject;
struct GLSamplerObject;

// Per-target binding slots of a unit, indexed by target index - 1.
inline constexpr int kGLTextureTargetSlots = 12;

struct GLTextureUnitState {
  uint8_t texGenEnables[4];  // S, T, R, Q
  uint8_t targetEnables[5];  // indexed by target index - 1: 1D, 2D, 3D, cube map, rectangle
  uint32_t enabledTarget;    // fixed-function target in force
  uint32_t samplerTargets[3];  // per stage, indexed by GLShaderStage
  uint32_t resolvedTarget;
  // The block the unit samples with: the resolved target's copy with the
  // bound sampler's subset in place; validation rebuilds it.
  GLTextureParams effectiveParams;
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
  // Each unit's coordinate generation and environment (LOD bias included).
  GLTexGenCoord unitTexGen[kGLTextureUnits][4];
  GLTexEnvState unitEnv[kGLTextureUnits];
  // The GLSL program last validated, the stages it had and its sampler
  // bindings.
  uint32_t programName;
  uint32_t programLinkSerial;
  uint8_t programStages[3];  // by GLShaderStage
  uint32_t samplerBindings[48];
};

// ---- object names, shared between contexts by reference ----

struct GLNameTable;  // gl/nametable.h

// Attachment points of a framebuffer object: colour 0-7, then depth and
// stencil.
inline constexpr int kGLAttachments = 10;
inline constexpr int kGLDepthAttachment = 8;
inline constexpr int kGLStencilAttachment = 9;

// What one attachment point names: its type (GL_TEXTURE, GL_RENDERBUFFER or
// 0 for none), the object's name and, for a texture, which image of it: the
// cube face or the array layer in face, the zoffset of a 3D texture in
// layer, and whether every layer is attached.
struct GLAttachment {
  uint32_t type;
  uint32_t name;
  int32_t level;
  int32_t face;
  int32_t layer;
  uint8_t layered;
};
static_assert(sizeof(GLAttachment) == 24);

struct GLAttachmentRef;  // gl/texture_records.h

// A framebuffer object, created zeroed at the first bind of its name; the
// context embeds one more as its default framebuffer (name 0, always
// complete).
struct GLFramebufferObject {
  int32_t refCount;  // draw and read bindings, counted separately
  uint32_t name;     // 0 for the window-system framebuffer
  GLAttachment attachments[kGLAttachments] = {};
  // Draw and read buffer selection: GL_NONE or GL_COLOR_ATTACHMENTi per slot.
  uint32_t drawBuffers[8] = {};
  uint32_t readBuffer = 0;
  uint32_t drawBufferCount = 0;  // never above the eight slots
  uint32_t flags = 0;   // kGLFramebuffer* bits
  uint32_t status = 0;  // the last completeness status enum
  // Filled by the completeness check: the size and sample count common to
  // the attachments (0 single-sampled) and three summary bytes: integer
  // colour, floating-point colour, fixed sample locations.
  int32_t width = 0;
  int32_t height = 0;
  int32_t samples = 0;
  uint8_t integerColor = 0;
  uint8_t floatColor = 0;
  uint8_t fixedSampleLocations = 0;
  uint32_t changeCounter = 0;  // advanced by every attachment or attached-storage change
};
static_assert(offsetof(GLFramebufferObject, name) == 4);
inline constexpr uint32_t kGLFramebufferDeletePending = 0x1;
inline constexpr uint32_t kGLFramebufferEvaluated = 0x100;
inline constexpr uint32_t kGLFramebufferComplete = 0x200;

// A renderbuffer, created at the first bind of its name; the context embeds
// one more as its default renderbuffer. The GL side stores what
// glRenderbufferStorage asked for; the hardware side writes the samples it
// uses and the format class (2 colour, 3 depth, 4 depth-stencil, 8 stencil,
// 0 unsupported) and hangs its record on hw.
struct GLTexFormat;
struct HwRenderbuffer;
struct GLRenderbufferObject {
  int32_t refCount;         // the binding (named only) plus one per attachment point
  GLAttachmentRef* fboRefs;  // one node per framebuffer that attaches it
  uint32_t name;
  int32_t width;
  int32_t height;
  uint32_t internalFormat;   // GL_RGBA for a new renderbuffer
  int32_t samples;           // samples in use, written by the storage hook
  uint32_t flags;            // kGLRenderbufferDeletePending
  const GLTexFormat* format;  // the storage's layout row, null before storage
  HwRenderbuffer* hw;         // created at first bind, null before
  int32_t requestedSamples;   // as glRenderbufferStorageMultisample asked
  uint32_t formatClass;
};
inline constexpr uint32_t kGLRenderbufferDeletePending = 0x1;


struct GLBufferObject;

// ---- buffer objects ----

// The binding points, by index: array, element array, pixel pack, pixel
// unpack, EXT uniform, texture, transform feedback, uniform, copy read, copy
// write. Points 6 and 7 also have indexed slots.
inline constexpr int kGLBufferBindingPoints = 10;

struct GLVertexArrayObject;
struct GLUniformHandle;
struct HwBuffer;

// A vertex array object that holds a buffer (as element buffer or in an
// array slot).
struct GLBufferVaoRef {
  GLVertexArrayObject* object;
  uintptr_t zero;  // always 0
  GLBufferVaoRef* next;
};
static_assert(sizeof(GLBufferVaoRef) == 24);

// A uniform-storage handle attached to a buffer by a bindable uniform, with
// the callback that lets it go when the buffer is destroyed. The handle's
// second byte is its buffer-changed flag.
struct GLUniformUserNode {
  GLUniformHandle* handle;
  void (*release)(GLContext* gc, GLUniformHandle* handle);  // null when none
  GLUniformUserNode* next;
};
struct GLUniformBufferUsers {
  uint8_t* rowMarks;  // one per 16-byte row: (size + 15) / 16
  GLUniformUserNode* users;
};

// A buffer texture whose data is the buffer.
struct GLBufferTextureNode {
  GLTextureObject* texture;
  void* release;  // always null
  GLBufferTextureNode* next;
};

// A range glFlushMappedBufferRange recorded, from the start of the buffer.
struct GLBufferFlushedRange {
  uint64_t offset;
  uint64_t length;
};

// A buffer object. Offsets, lengths and the shadow capacity are kept at the
// width of the 64-bit buffer sizes.
struct GLBufferObject {
  int32_t refCount;  // bindings, indexed slots and arrays (of every sharing context) holding it
  uint32_t flags;    // kGLBufferDeletedByApp
  uint8_t storageValid;  // result of the last storage operation
  HwBuffer* hw;          // the device's record, created on first bind
  uint32_t name;
  uint64_t size;    // bytes; 0 until glBufferData
  uint32_t usage;   // GL_STATIC_DRAW, GL_STREAM_DRAW, ...
  uint32_t access;  // GL_BUFFER_ACCESS
  uint8_t mapped;
  void* mapPointer;
  uint32_t accessFlags;  // GL_MAP_*_BIT of the current mapping
  int64_t mapOffset;
  int64_t mapLength;
  GLBufferFlushedRange* flushedRanges;  // recorded by glFlushMappedBufferRange
  int32_t flushedCount;
  uint8_t* shadow;  // system-memory copy that mappings hand out
  int64_t shadowCapacity;
  uint8_t shadowCurrent;  // the shadow matches the storage
  uint8_t mapUsesShadow;  // the current mapping hands out the shadow
  GLUniformBufferUsers* uniformUsers;
  GLBufferVaoRef* vaoRefs;
  GLBufferTextureNode* textureUsers;
};
static_assert(offsetof(GLBufferObject, flags) == 4);
static_assert(offsetof(GLBufferObject, storageValid) == 8);
static_assert(offsetof(GLBufferObject, hw) == 16);
static_assert(offsetof(GLBufferObject, name) == 24);
static_assert(offsetof(GLBufferObject, size) == 32);
static_assert(offsetof(GLBufferObject, usage) == 40);
static_assert(offsetof(GLBufferObject, access) == 44);
static_assert(offsetof(GLBufferObject, mapped) == 48);
static_assert(offsetof(GLBufferObject, mapPointer) == 56);
static_assert(offsetof(GLBufferObject, accessFlags) == 64);
static_assert(offsetof(GLBufferObject, mapOffset) == 72);
static_assert(offsetof(GLBufferObject, mapLength) == 80);
static_assert(offsetof(GLBufferObject, flushedRanges) == 88);
static_assert(offsetof(GLBufferObject, flushedCount) == 96);
static_assert(offsetof(GLBufferObject, shadow) == 104);
static_assert(offsetof(GLBufferObject, shadowCapacity) == 112);
static_assert(offsetof(GLBufferObject, shadowCurrent) == 120);
static_assert(offsetof(GLBufferObject, mapUsesShadow) == 121);
static_assert(offsetof(GLBufferObject, uniformUsers) == 128);
static_assert(offsetof(GLBufferObject, vaoRefs) == 136);
static_assert(offsetof(GLBufferObject, textureUsers) == 144);
static_assert(sizeof(GLBufferObject) == 152);
inline constexpr uint32_t kGLBufferDeletedByApp = 0x1;  // delete pending

struct GLBufferBinding {
  uint32_t name;
  GLBufferObject* object;
};

// One indexed buffer binding slot; size -1 means the whole buffer.
struct GLIndexedBufferBinding {
  uint32_t name;
  GLBufferObject* buffer;
  int64_t offset;
  int64_t size;
};
static_assert(sizeof(GLIndexedBufferBinding) == 32);

struct GLObjectState {
  GLNameTable* listNames;
  // Buffer objects: the name table, the indexed slot count of each point,
  // the general bindings, the indexed slots (null where the count is 0) and
  // the image every new buffer starts from.
  GLNameTable* bufferNames;
  uint32_t bufferIndexedCount[kGLBufferBindingPoints];
  GLBufferBinding bufferBindings[kGLBufferBindingPoints];  // point 0 is GL_ARRAY_BUFFER
  GLIndexedBufferBinding* bufferIndexed[kGLBufferBindingPoints];
  GLBufferObject bufferTemplate;
  GLNameTable* programNamesARB;
  GLNameTable* shaderProgramNames;
  GLNameTable* atiFragmentShaderNames;
  GLNameTable* vertexShaderEXTNames;
  GLNameTable* framebufferNames;
  GLNameTable* renderbufferNames;
  // Performance counters: the context's own hashed name table and the
  // counter running in each slot (null when none).
  GLNameTable* counterNames;
  GLCounterObject* activeCounters[kGLCounterSlots];
  GLNameTable* syncNames;
  GLNameTable* vertexArrayNames;
  // VDPAU interop: the context's own surface table, and the device word and
  // get-procedure function glVDPAUInitNV stored (null until then).
  GLNameTable* vdpauSurfaceNames;
  void* vdpauDevice;
  void* vdpauGetProcAddress;
  // Query objects: their name table (not shared) and the current query of
  // each kind (null when none).
  GLNameTable* queryNames;
  GLQueryObject* currentQueries[kGLQueryKindCount];
  // The mode of the conditional render glBeginConditionalRender started
  // (GL_QUERY_WAIT ... GL_QUERY_BY_REGION_NO_WAIT; 0 when none), whether one
  // is active, and the query it is predicated on.
  uint32_t conditionalRenderMode;
  uint8_t conditionalRenderActive;
  GLQueryObject* conditionalRenderQuery;
};

// ---- immediate mode, vertex path and display-list compilation ----

struct GLVertexPathState {
  // Three words of the vertex and draw path that the first make-current sets
  // to 0, 1 and 1; the first is also cleared by context creation.
  uint32_t drawPathWord;
  uint32_t vertexPathWord;
  uint32_t drawValidateWord;
};

struct DisplayListNode;
struct ListBlockStore;
struct ListGeometryBatchState;

struct GLListCompileState {
  uint32_t listMode;  // GL_COMPILE or GL_COMPILE_AND_EXECUTE while compiling, else 0
  uint32_t listName;  // the list being compiled, 0 when none
  const void* listExecuting;  // the innermost list being executed, null when none
  DisplayListNode* compileHead;  // the nodes recorded since glNewList
  DisplayListNode* compileTail;
  DisplayListNode* lastGeometryNode;  // a geometry node still open for merging
  ListBlockStore* listBlockStore;     // made by the first glNewList
  uint32_t listNestingDepth;          // list walks in progress
  uint32_t listBase;
  // The geometry cache and view-volume tests: off unless switched on.
  uint8_t listCacheEnabled;
  uint8_t listCacheAllowed;
  uint8_t listCullEnabled;
  uint32_t listCullThreshold;
  uint32_t listCullMode;  // 0 draw, 1 skip, 2 test each large geometry node
  int32_t listCacheMaxBucket;
  // The gathered lists and the cache buckets, made when first needed.
  ListGeometryBatchState* listBatch;
};

// ---- vertex arrays, vertex array objects and array draws ----

struct GLVertexArrayObject;


inline constexpr int kGLArraySlotCount = 32;

// One client vertex array.
struct GLVertexArrayRecord {
  int32_t size;  // components; 4 after a GL_BGRA size
  uint32_t elementBytes;
  uint32_t type;  // GL type, or 0x140F / 0x1410 / 0x1411 for the BGRA forms
  uint32_t stride;  // as given; 0 = tightly packed
  uint32_t effectiveStride;
  uint8_t normalized;
  uint8_t integer;
  const void* pointer;  // client pointer, or offset into bufferName's buffer
  uint32_t bufferName;
  uint32_t divisor;
};

// The arrays of one vertex array object (object 0's is in the context).
struct GLVertexArrayState {
  GLVertexArrayRecord arrays[kGLArraySlotCount];
  uint32_t enabledMask;
  uint32_t usedMask;
  uint32_t bufferMask;
  GLBufferObject* buffers[kGLArraySlotCount];
  // GL_ATI_element_array
  uint32_t elementATIWord;
  uint8_t elementATIEnabled;
  const void* elementATIPointer;
  uint32_t elementATIType;
  uint32_t elementATIBufferName;
};

struct GLVertexArrayObject {
  uint32_t name;
  GLVertexArrayState state;
  uint32_t elementBufferName;
  GLBufferObject* elementBuffer;
};

// The routines that the array commands' dispatch slots settle on.
struct GLArrayPaths {
  void (*arrayElement)(int32_t i);
  void (*drawArrays)(uint32_t mode, int32_t first, int32_t count);
  void (*drawElements)(uint32_t mode, int32_t count, uint32_t type, const void* indices);
  void (*drawArraysInstanced)(uint32_t mode, int32_t first, int32_t count, int32_t instances);
  void (*drawElementsInstanced)(uint32_t mode, int32_t count, uint32_t type, const void* indices,
                                int32_t instances);
  void (*drawElementsBaseVertex)(uint32_t mode, int32_t count, uint32_t type, const void* indices,
                                 int32_t base);
  void (*drawElementsInstancedBaseVertex)(uint32_t mode, int32_t count, uint32_t type,
                                          const void* indices, int32_t instances, int32_t base);
};

struct GLVertexArrayContext {
  GLVertexArrayState* currentArrayState;  // defaultArrayState or the bound object's
  GLVertexArrayState defaultArrayState;
  uint32_t boundVertexArrayName;
  GLVertexArrayObject* boundVertexArrayObject;  // null for object 0
  uint32_t arrayPathFlags;
  uint8_t arrayStateChanged;
  uint8_t arraysLocked;
  int32_t lockedFirst;
  int32_t lockedCount;
  uint32_t clientActiveTexture;  // 0-7, glClientActiveTexture
  GLArrayPaths arrayPaths;
  // The current array draw (its index list and count are in GLDrawState).
  uint32_t drawRangeStart;  // first vertex the draw may read
  uint32_t drawRangeEnd;    // one past the last
  int32_t baseVertex;
  uint32_t primitiveRestartIndex;
  uint32_t arrayChangesAtDraw;
  uint8_t pendingColorClear;
  int32_t pendingClearRect[4];  // x, y, width, height
};

// Modes and colour masks as the application asked for them and as last
// applied, and the normal and colour given while they belong to the
// immediate-mode vertex layout; applied before anything reads them.
struct GLDeferredState {
  uint32_t requestedModes;  // 0x1 offset fill, 0x2 depth test, 0x4 depth writes, 0x8 stipple
  uint32_t appliedModes;
  uint32_t requestedColorMasks;  // bit 4i + c: channel c (RGBA) of draw buffer i
  uint32_t appliedColorMasks;
  float deferredNormal[4];
  float deferredColor[4];
};

// ---- programs in use and their validation ----

inline constexpr int kGLSamplerSlots = 48;  // 0-15 fragment, 16-31 vertex, 32-47 geometry
inline constexpr uint32_t kGLNoSamplerUnit = 48;
inline constexpr int kGLUniformBlockSlots = 15;
inline constexpr int kGLUniformBufferBindings = 36;

struct HwBuffer;
// A uniform storage: the system-memory copy of a uniform buffer (or of an
// EXT_bindable_uniform storage) with one dirty byte per 16 bytes of data
// (non-zero: changed since the last upload), and its video-memory buffer.
struct GLUniformStorage {
  HwBuffer* hardware;  // from device slot 145, or null
  uint32_t size;       // bytes of data
  uint8_t* data;
  uint8_t* dirty;  // (size + 15) / 16 bytes
};

// The buffer storage tied to one uniform block slot of a stage.
struct GLBindableUniformSlot {
  void* handle;  // its GLUniformHandle, null until the first check creates it
  uint64_t availableSize;
  uint64_t offset;
};

inline constexpr uint32_t kGLProgramNotLinked = 0x1;     // not linked at the last validation
inline constexpr uint32_t kGLProgramStageInvalid = 0x2;    // a stage failed the device check
inline constexpr uint32_t kGLProgramSamplerConflict = 0x4;  // a unit is read with two targets

// One varying a program captures with transform feedback: its output
// registers and the components taken from each.
struct GLFeedbackVarying {
  uint32_t firstRegister;
  uint32_t registerCount;
  uint8_t componentMask;  // bit k: component k
};

struct HwProgram;
struct HwShader;

// One entry of a program's per-stage uniform-buffer table. The GL side sets
// the hold byte while the buffer must not be uploaded; the changed byte is
// set by every write into the storage.
struct GLProgramUniformBuffer {
  uint8_t hold;
  uint8_t changed;
  GLUniformStorage* storage;  // null for an unused slot
};
// Stage order of the program's uniform-buffer and built-in tables.
enum GLUniformStage : int { kGLUniformVertex = 0, kGLUniformFragment = 1, kGLUniformGeometry = 2 };

// Where one built-in uniform lives in each stage that reads it (vertex,
// fragment, geometry): its buffer (0-14) and its dword offset in it.
struct BuiltinUniformBinding {
  uint32_t used[3];
  uint32_t buffer[3];
  uint32_t offset[3];
};

inline constexpr int kGLBuiltinLights = 8;
inline constexpr int kGLBuiltinUnits = 8;
inline constexpr int kGLBuiltinMatrixBindings = 14;
inline constexpr int kGLBuiltinLightBindings = 18;
inline constexpr int kGLBuiltinUnitBindings = 14;
inline constexpr int kGLBuiltinStateBindings = 21;
inline constexpr int kGLBuiltinMaterialBindings = 13;

// The built-in uniforms a linked program reads: a flag word per group (bit
// n: binding n of the group is read), the lights and units that have
// entries, and one binding per flag bit.
struct GLBuiltinUniforms {
  uint32_t matrixFlags;
  uint32_t lightMask;
  uint32_t unitMask;
  uint32_t stateFlags;
  uint32_t materialFlags;
  uint32_t lightFlags[kGLBuiltinLights];
  uint32_t unitFlags[kGLBuiltinUnits];
  BuiltinUniformBinding matrix[kGLBuiltinMatrixBindings];
  BuiltinUniformBinding lights[kGLBuiltinLights][kGLBuiltinLightBindings];
  BuiltinUniformBinding units[kGLBuiltinUnits][kGLBuiltinUnitBindings];
  BuiltinUniformBinding state[kGLBuiltinStateBindings];
  BuiltinUniformBinding material[kGLBuiltinMaterialBindings];
};

// The head that shader and program records share, so that the name table's
// one delete callback can tell them apart.
inline constexpr uint32_t kGLShaderKind = 0;
inline constexpr uint32_t kGLProgramKind = 1;
struct GLShaderProgramHeader {
  uint32_t useCount;     // programs: contexts that have it current; shaders: 0
  uint32_t kind;         // kGLShaderKind, kGLProgramKind
  uint32_t name;
  void* compilerObject;  // the compiler's ShaderObject or ProgramObject
};

// A GLSL shader object.
struct GLShaderObject {
  GLShaderProgramHeader header;
  uint32_t type;  // GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER
  uint8_t deletePending;
  uint32_t compileState;  // kGLShaderNeverCompiled, kGLShaderCompiled, kGLShaderCompileFailed
  int32_t attachCount;    // programs that list it
};
inline constexpr uint32_t kGLShaderNeverCompiled = 0;
inline constexpr uint32_t kGLShaderCompiled = 1;
inline constexpr uint32_t kGLShaderCompileFailed = 2;

inline constexpr uint32_t kGLAttachGrowth = 32;  // attached-array entries at creation and per growth
inline constexpr int kGLAttributeMapEntries = 40;  // 32 attribute locations, 8 fragment outputs

// The sampler slots that read one texture unit, per stage (by
// GLUniformStage), in the order they were found.
struct GLUnitSamplerSlots {
  uint32_t slots[3][kGLSamplerSlots];
  uint32_t counts[3];
};

// A GLSL program object.
struct GLProgramObject {
  GLShaderProgramHeader header;
  uint8_t deletePending;  // deleted while current somewhere
  uint8_t linked;
  uint32_t validateFlags;  // kGLProgramNotLinked, kGLProgramStageInvalid, kGLProgramSamplerConflict
  uint32_t attachCapacity;
  uint32_t attachedCount;      // non-null entries of attached
  GLShaderObject** attached;   // attachCapacity entries; an empty one is null
  uint8_t hasStage[3];         // by GLShaderStage: the stages of the last link
  int32_t geometryVerticesOut;
  uint32_t geometryInputType;
  uint32_t geometryOutputType;
  uint32_t linkedOutputType;  // geometryOutputType at the last successful link
  uint32_t linkCount;
  uint32_t linkSerial;  // changed by every successful link; 0 while not linked
  ProgramBindingTables bindingTables;
  HwProgram* hwProgram;  // the hardware form built by device slot 141, or null
  uint32_t samplerBindings[kGLSamplerSlots];  // unit read by each sampler slot, 48 for none
  uint64_t samplerSerial;
  uint32_t samplerTargets[3][48];   // per stage and unit: the target its samplers use
  uint16_t samplerSlotMasks[3][48];  // per stage and unit: the stage's slots (0-15) reading it
  uint8_t twoTargets;                // one unit is used with two different targets
  int32_t attributeMap[kGLAttributeMapEntries];  // -1 for none
  GLBindableUniformSlot uniformSlots[3][kGLUniformBlockSlots];
  uint32_t vertexInputMask;
  uint32_t texCoordInputMask;
  // Transform feedback: GL_INTERLEAVED_ATTRIBS or GL_SEPARATE_ATTRIBS, the
  // varying names given, and the captured varyings in order.
  uint32_t feedbackBufferMode;
  uint32_t feedbackVaryingCount;
  char** feedbackVaryings;
  GLFeedbackVarying* feedbackTables;  // per name of the last link: what stream-out captures
  uint32_t feedbackVaryingMaxLength;
  // What program selection takes into the hardware context: the attribute
  // to input slot map, the fragment output to render target map (8
  // entries), the sampler to hardware slot maps (16 entries per stage,
  // fragment, vertex, geometry, indexed by sampler 0-47), the samplers whose
  // sampler state is re-emitted, and the built-in uniforms the program reads.
  const uint32_t* attributeSlots;
  const uint32_t* fragmentOutputs;
  uint32_t samplerSlots[kGLSamplerSlots];
  uint64_t samplerMask;
  uint32_t builtinPresence;
  GLBuiltinUniforms builtins;
  // The uniform buffers of each stage, by GLUniformStage.
  GLProgramUniformBuffer uniformBufferTable[3][kGLUniformBlockSlots];
  // The device's view of the buffer object a slot aliases (a bindable
  // uniform's or a uniform block's), by GLUniformStage.
  GLUniformStorage aliasStorages[3][kGLUniformBlockSlots];
  // The storage handle of each stage's constant-buffer slot (stage × 15 +
  // slot, stages by GLUniformStage), null for a slot without storage.
  GLUniformHandle* constantBufferHandles[3 * kGLUniformBlockSlots];
  // The tables every link rebuilds from the binding tables. Locations below
  // uniformLocationCount name uniform rows, the rest sampler rows; the table
  // holds the owning row of each location.
  uint32_t locationCount;
  uint32_t uniformLocationCount;
  uint32_t* locationTable;
  // Of each constant-buffer slot (indexed as constantBufferHandles): where
  // its data starts in the storage and its bytes.
  uint64_t constantBufferOffsets[3 * kGLUniformBlockSlots];  // bytes into the storage
  uint64_t constantBufferSizes[3 * kGLUniformBlockSlots];    // bytes of the slot
  // Per texture unit, by GLUniformStage: the sampler slots (0-47) that read it.
  GLUnitSamplerSlots unitSamplerSlots[kGLTextureUnits];
  // The matches of the feedback varying names among the last stage's
  // outputs: row index, a one-entry list of it, and whether it was found.
  uint32_t* feedbackVaryingRows;
  uint32_t** feedbackVaryingLists;
  uint32_t feedbackVaryingListCount;  // lists allocated
  uint32_t* feedbackVaryingFound;
  // The number of feedback varying names of the last successful link (set
  // by the link): the query reads no more matches than that link made.
  uint32_t feedbackLinkedCount;
};
static_assert(offsetof(GLShaderObject, header) == 0);
static_assert(offsetof(GLProgramObject, header) == 0);

// The programs in use and what their modules tell validation about them.
struct GLShadingState {
  GLProgramObject* currentProgram;  // glUseProgram, null when none
  uint8_t currentStages[3];         // by GLShaderStage: the current program's hasStage
  uint8_t spareStageBytes[3];
  uint32_t currentOutputType;       // the current program's linkedOutputType, GL_TRIANGLE_STRIP
  uint64_t pendingSamplerUnits;     // sampler slots whose unit must be re-sent
  uint64_t lastSamplerSerial;       // the current program's samplerSerial as last seen
  // 1 while the current program's vertex outputs include gl_PointSize. Kept
  // here rather than among the enables so that glPopAttrib never restores a
  // value of another program.
  uint8_t programPointSize;
  // Enabled and valid: recomputed by the __glUpdate*Enabled routines.
  uint8_t vertexProgramARBActive;
  uint8_t fragmentProgramARBActive;
  uint8_t vertexShaderEXTActive;
  uint8_t fragmentShaderATIActive;
  // Whether the bound program of each kind is valid (the ARB programs keep
  // theirs in the program's status).
  uint8_t vertexShaderEXTValid;
  uint8_t fragmentShaderATIValid;
  // Per unit: the bound ARB fragment program's sampler target, copied from
  // the program while it is active.
  uint32_t fragmentProgramARBTargets[48];
};

// Results of program and texture-unit validation.
struct GLValidationState {
  uint8_t stageValid[3];          // by GLShaderStage: the last device check of the stage
  uint64_t changedSamplerSlots;   // sampler slots whose unit changed
  uint64_t samplerSlotChanges;    // hardware sampler slots whose unit state changed
  uint64_t conflictUnits;         // units whose sampling sources ask for different targets
  uint64_t completeUnits;         // units whose resolved texture is complete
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
  GLDeferredState deferred;
  GLDirtyState pendingDirty;      // marked by setters, cleared by each validation
  GLDirtyState accumulatedDirty;  // what validation passed on, for the software path
  GLShadowState shadow;
  GLFogState fog;
  GLLightingState lighting;
  GLLightSource lights[kGLMaxLightRecords];
  GLClipPlaneState clip;
  GLTextureUnitState textureUnits[kGLTextureUnits];
  uint64_t enabledTargetUnits;  // bit u: unit u has a fixed-function enabled target
  GLShadingState shading;
  GLValidationState validation;
};
static_assert(offsetof(GLCoreState, accumulatedDirty) ==
              offsetof(GLCoreState, pendingDirty) + sizeof(GLDirtyState));
