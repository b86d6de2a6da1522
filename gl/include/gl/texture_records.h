// The records of texture objects, sampler objects and texture units: the
// sampling parameters a sampler and a texture share, the sampling block and
// parameter block a texture object and every unit copy of it hold, the unit
// records with their coordinate generation and environment, and the
// context's texture state (name tables, unit bindings, default and proxy
// objects, the templates new objects start from).
//
// Two numberings meet here and stay apart: the object's target index (0
// GL_TEXTURE_1D .. 11 GL_TEXTURE_EXTERNAL_OES) indexes binding slots,
// default and proxy objects and the unit copies; the unit target codes of the
// enable state and of the sampler tables are that index + 1, 0 for none
// (`GLTargetIndex` in gl/state.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;
struct GLTextureObject;
struct GLTextureImage;
struct GLFramebufferObject;
struct GLNameTable;

// ---- target indices of texture objects ----

enum GLTextureTarget : uint32_t {
  kGLTexture1D = 0,
  kGLTexture2D = 1,
  kGLTexture3D = 2,
  kGLTextureCubeMap = 3,
  kGLTextureRectangle = 4,
  kGLTexture1DArray = 5,
  kGLTexture2DArray = 6,
  kGLTextureBuffer = 7,
  kGLTexture2DMultisample = 8,
  kGLTexture2DMultisampleArray = 9,
  kGLTextureCubeMapArray = 10,
  kGLTextureExternal = 11,
};
inline constexpr int kGLTextureTargetCount = 12;
// What the target lookups answer for a target they refuse.
inline constexpr uint32_t kGLTextureTargetInvalid = 12;

// The unit target code of a target index and back (0 is "none").
constexpr uint32_t __glUnitTargetOfIndex(uint32_t index) { return index + 1; }
constexpr uint32_t __glIndexOfUnitTarget(uint32_t code) { return code - 1; }

// ---- sampling parameters ----

// The fifteen parameters a sampler object carries, in the order texture
// objects share with it.
struct GLSamplerParams {
  uint32_t wrapS, wrapT, wrapR;
  float borderColor[4];
  uint32_t minFilter, magFilter, compareMode, compareFunc;
  float minLod, maxLod, lodBias, maxAnisotropy;
};
static_assert(sizeof(GLSamplerParams) == 15 * 4);

// A texture's sampling block: the sampler parameters and fourteen words the
// hardware side samples with. The two checksums of the object are taken over
// its first 16 words (with depthFormat still 0) and its last 13.
struct GLTextureSamplerBlock {
  GLSamplerParams sampler;
  uint32_t depthFormat;  // GL_DEPTH_COMPONENT, written after the checksums
  int32_t baseLevel;     // 0
  int32_t maxLevel;      // 1000
  int32_t effectiveBaseLevel;
  int32_t effectiveMaxLevel;
  uint32_t luminanceFormat;  // GL_LUMINANCE
  uint32_t reserved0, reserved1;
  uint32_t immutableFormat;  // GL_TEXTURE_IMMUTABLE_FORMAT, 0 or 1
  int32_t immutableLevels;   // GL_TEXTURE_IMMUTABLE_LEVELS
  uint32_t reserved2, reserved3;
  uint32_t reservedOne;  // 1
  uint32_t reserved4;
};
static_assert(sizeof(GLTextureSamplerBlock) == 29 * 4);
static_assert(offsetof(GLTextureSamplerBlock, baseLevel) == 16 * 4);
inline constexpr int kGLSamplerChecksumAWords = 16;
inline constexpr int kGLSamplerChecksumBWords = 13;

// The parameters of a texture object as GL sets and reads them, wrapS to
// packedSwizzle; every unit copy holds the same block.
struct GLTextureParams {
  uint32_t wrapS, wrapT, wrapR;
  uint32_t minFilter, magFilter;
  // Four floats, or four integers when set through glTexParameterI*.
  float borderColor[4];
  float priority;
  float minLod, maxLod;
  int32_t baseLevel, maxLevel;
  float maxAnisotropy;
  uint8_t generateMipmap;
  uint32_t depthTextureMode;
  uint32_t compareMode, compareFunc;
  float compareFailValue;
  float lodBias;
  uint32_t swizzle[4];     // R, G, B, A
  uint32_t packedSwizzle;  // nibbles R, G, B, A of source channels; 0x8421 by default
};

// A node of a texture's or sampler's list of units (datum: the unit), and of
// a texture's or renderbuffer's list of attaching framebuffers. The release
// callback, when set, runs with the datum before the node is freed.
struct GLTextureObjectNode {
  uint64_t datum;
  void (*release)(GLContext* gc, uint64_t datum);
  GLTextureObjectNode* next;
};
static_assert(sizeof(GLTextureObjectNode) == 24);

struct GLAttachmentRef {
  GLFramebufferObject* framebuffer;
  void (*release)(GLContext* gc, uint64_t datum);
  GLAttachmentRef* next;
};
static_assert(sizeof(GLAttachmentRef) == sizeof(GLTextureObjectNode));

// ---- sampler objects ----

struct GLSamplerObject {
  int32_t refCount;  // unit bindings holding it (nonzero names only)
  GLTextureObjectNode* boundUnits;
  uint32_t flags;  // kGLObjectDeletePending
  uint32_t name;
  GLSamplerParams params;
};

// Bit 0 of a texture's or sampler's flags: deleted while still bound.
inline constexpr uint32_t kGLObjectDeletePending = 0x1;

// ---- texture units ----

// A unit's copy of the object bound to one target.
struct GLTextureUnitTarget {
  uint32_t boundName;
  GLTextureSamplerBlock samplerBlock;
  uint32_t samplerChecksumA;
  uint32_t samplerChecksumB;
  GLTextureParams params;
};

// Coordinate generation of one of S, T, R, Q.
struct GLTexGenCoord {
  uint32_t mode;
  float eyePlane[4];  // in eye space
  float objectPlane[4];
};

// The texture environment of a unit, its point-sprite coordinate
// replacement and its level-of-detail bias.
struct GLTexEnvState {
  uint32_t mode;
  float color[4];
  uint32_t combineRGB, combineAlpha;
  uint32_t sourceRGB[3], sourceAlpha[3];
  uint32_t operandRGB[3], operandAlpha[3];
  float rgbScale, alphaScale;
  uint8_t coordReplace;
  float lodBias;  // GL_TEXTURE_FILTER_CONTROL's GL_TEXTURE_LOD_BIAS
};

struct GLTextureUnit {
  GLTexGenCoord texGen[4];  // S, T, R, Q
  GLTextureUnitTarget target[kGLTextureTargetCount];
  GLTexEnvState env;
};

// Binding slots of a unit: 0-11 the object bound to each target index (the
// default object for name 0, never null), 12 the object state validation
// chose (null when none), 13 the bound sampler (null when none).
inline constexpr int kGLUnitBindingSlots = 14;
inline constexpr int kGLUnitResolvedSlot = 12;
inline constexpr int kGLUnitSamplerSlot = 13;

// ---- texture objects ----

struct HwTexture;
struct GLBufferObject;
struct GLDrawable;
struct GLEGLImageDescription;

// An external image a texture is bound to (an EGL image, or the plane of a
// VDPAU surface as the device layer reads it): its two format words, layout
// words, kernel handle and size.
struct GLTextureExternalImage {
  uint32_t formatWords[2];
  uint32_t layoutWords[2];  // layout word, pitch
  uint32_t handle;
  uint32_t width;
  uint32_t height;
};

// The plane of a VDPAU surface that level 0 of a texture shows while the
// surface is mapped: what the device layer opens the texture's storage by.
struct GLVdpauPlane {
  uint32_t bufferHandle;  // the surface's imported kernel buffer
  uint32_t width;         // the plane's size in texels
  uint32_t height;
  uint32_t layoutWord;  // the surface's layout word
  uint32_t pitch;       // the plane's row pitch in bytes
  uint32_t offset;      // the plane's first byte in the buffer
  uint32_t tiled;       // the surface's tiled flag
  uint32_t formatCode;  // the surface's format code and the format derived from it
  uint32_t glFormat;
};
static_assert(offsetof(GLVdpauPlane, layoutWord) == 12);
static_assert(offsetof(GLVdpauPlane, glFormat) == 32);
static_assert(sizeof(GLVdpauPlane) == 9 * 4);

struct GLTextureObject {
  // Unit bindings holding it (nonzero names only, in every context sharing
  // the name table) plus the framebuffer attachments holding it.
  int32_t refCount;
  GLAttachmentRef* framebufferUsers;  // one node per attaching framebuffer
  GLTextureObjectNode* boundUnits;    // every unit it was ever bound to; never shrinks
  uint32_t changeStamp;               // 1 in a new object
  uint32_t flags;                     // kGLObjectDeletePending, kGLTextureComplete*
  HwTexture* hwTexture;               // the device layer's record, made by the bind hook
  void* swData;                       // the software rasteriser's data
  uint32_t name;                      // 0 for default and proxy objects
  uint32_t targetIndex;               // GLTextureTarget, fixed at creation
  GLTextureSamplerBlock samplerBlock;
  uint32_t samplerChecksumA;
  uint32_t samplerChecksumB;
  GLTextureParams params;
  // Per face (or array layer) the level images and the mask of levels whose
  // system copy holds texels the GPU has not produced itself.
  GLTextureImage** images;  // [face][level], allocatedFaces x allocatedLevels
  uint32_t* cpuCopyMasks;   // [face], bit L for level L
  int32_t lastLevel;        // effective last level (__glUpdateTextureLastLevel)
  uint8_t baseLevelOnly;    // a compressed base level: the last level is the base level
  uint32_t drawableLevels;  // levels a drawable binding defines
  int32_t drawableBuffer;   // -1 none
  GLDrawable* drawable;     // bound with BindTexImage, null when none
  uint32_t pendingBuffer;   // pixel-unpack buffer of a deferred upload, 0 = none
  uint64_t pendingOffset;
  uint32_t faceCount;        // faces or array layers in use (written by every image command)
  uint32_t allocatedFaces;   // faces of the image table
  uint32_t allocatedLevels;  // levels per face
  GLBufferObject* bufferObject;  // of a buffer texture
  uint32_t sampleCount;
  uint8_t fixedSampleLocations;
  uint8_t eglImage;  // bound to eglImageRecord
  GLTextureExternalImage eglImageRecord;
  // The texture's copy of the bound EGL image's description, made on the
  // first binding and freed with the texture.
  GLEGLImageDescription* eglImageDescription;
  uint8_t vdpauMapped;       // a VDPAU surface plane is mapped into level 0
  GLVdpauPlane* vdpauPlane;  // exactly while vdpauMapped: the mapped plane
  // What the hardware side keeps of the texture for its shader stages: the
  // sampler-return word (0x8421 returns the channels as stored), the texel
  // layout (GLTexFormat id) and the base format of the base level, and the
  // first level of the chain it holds.
  uint16_t samplerReturn;
  uint32_t baseLayout;
  uint32_t baseInternalFormat;
  int32_t firstLevel;
};
inline constexpr uint32_t kGLTextureCompleteCached = 0x100;  // the completeness answer is cached
inline constexpr uint32_t kGLTextureComplete = 0x200;        // and it is "complete"

// ---- the context's texture state ----

struct GLUnitBindings {
  GLTextureObject* textures[kGLTextureTargetCount];
  GLTextureObject* resolved;
  GLSamplerObject* sampler;
};
static_assert(sizeof(GLUnitBindings) == kGLUnitBindingSlots * sizeof(void*));

inline constexpr int kGLMaxTextureUnits = 48;

struct GLTextureState {
  GLNameTable* textureNames;  // shared between the contexts that share objects
  GLNameTable* samplerNames;  // per context
  GLUnitBindings bindings[kGLMaxTextureUnits];
  GLTextureObject defaults[kGLTextureTargetCount];  // name 0 of each target
  GLTextureObject proxies[kGLTextureTargetCount];
  // Kept by state validation: two unit masks (0 at start) and a word (-1).
  uint64_t derivedUnitMasks[2];
  int64_t derivedWord;
  GLTextureObject textureTemplate;
  GLSamplerObject samplerTemplate;
  GLTextureUnit units[kGLMaxTextureUnits];
};
