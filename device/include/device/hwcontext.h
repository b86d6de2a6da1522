// The hardware context behind every GL context: the leading part it shares
// with the adapter's screen-level state (command manager, HwDevice, imports,
// hardware-context buffer), the register images, the caches and the records
// of the draw validation and the state emission.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/buffers.h"
#include "device/draw_groups.h"
#include "device/draw_hazards.h"
#include "device/draw_state.h"
#include "device/immediate_capture.h"
#include "device/emit_state.h"
#include "device/ffx_state.h"
#include "device/output_merger.h"
#include "device/program_state.h"
#include "device/queries.h"
#include "device/raster_group.h"
#include "device/render_targets.h"
#include "device/accum.h"
#include "device/sampler_translate.h"
#include "device/shader_validation.h"
#include "device/soft_capture.h"
#include "device/stage_groups.h"
#include "device/stream_out.h"
#include "device/target_emit.h"
#include "device/tex_draw_hooks.h"
#include "device/texture_units.h"
#include "device/vertex_input.h"
#include "gl/imports.h"
#include "hwlayer/context_state.h"
#include "hwlayer/stage_resources.h"
#include "hwlayer/state_key.h"
#include "platform/cm.h"
#include "platform/containers.h"
#include "platform/hwdevice.h"
#include "platform/mm.h"
#include "shaderbackend/host.h"

struct DeviceRecord;
struct HwAppRecord;
struct HwTexture;
inline constexpr uint32_t kHwStageTextureSlots = 16;
struct CommandEmitterTable;

// Behaviour bits chosen by application id, beside the application record.
struct HwAppFlags {
  HwAppRecord* appRecord;  // the HwDevice's
  uint64_t flagWord;
};

// The leading part of a hardware context, which the adapter also keeps as its
// screen-level hardware state; osAlloc and osFree work on both.
struct HwContextHead {
  CommandManager* commandManager;  // mirrored in device.commandManager
  HwDevice device;
  GLImports imports;               // copy taken when the state is prepared
  uint32_t contextBufferSerial;
  MmMemoryFields contextBuffer;    // the hardware-context buffer; no allocation until made
  HwAppFlags* appFlags;
  CmPatchLookup patchSlots[kCmMaxEngines];
  DeviceRecord* deviceLink;
  uint8_t firstBind;
};

// ---- records of the emission code -------------------------------------------------

struct HwRegisterTemplate {
  uint32_t header;
  uint8_t flags;
  uint32_t data;
};

inline constexpr uint32_t kHwRegisterImageCommandDwords = 86;

struct HwRegisterImage {
  uint32_t fields[64];
  uint32_t commandLength;  // in dwords
  uint32_t command[kHwRegisterImageCommandDwords];
};

inline constexpr uint32_t kHwStreamRecords = 64;
inline constexpr uint32_t kHwStreamRecordsMarked = 48;
inline constexpr uint32_t kHwResourceSlots = 48;

struct HwStreamRecord {
  uint32_t words[8];
};

// A record of the sampler cache: its resource is freed at destruction.
struct HwSamplerRecord {
  MmMemoryFields memory;
  uint32_t words[16];
};

struct HwStateObjectRecord {
  uint32_t words[16];
};


// The emission's packed keys of the state rule caches (their blocks live in
// the device) and the two variant blocks.
struct HwStateCaches {
  uint32_t keyA;
  uint64_t keyB;
  uint32_t keyC;
  CilVertexVariantBlock vertexVariant;
  CilPixelVariantBlock pixelVariant;
};

inline constexpr uint32_t kHwDirtyGroups = 32;
// Bits of the render-target dirty byte.
inline constexpr uint8_t kHwRenderTargetDirtyBind = 0xA0;
inline constexpr uint32_t kHwDefaultTextures = 12;

// The textures every hardware context owns for polygon stipple and smooth
// points, and the cache of the GPU bitmap path.
struct HwResourceRecord;
struct HwResourceView;
struct HwBitmapCacheNode {
  void* cpuBuffer;
  HwResourceRecord* resource;
  void* glBuffer;
  HwBitmapCacheNode* next;
};
struct HwDefaultResources {
  HwResourceRecord* stipple;
  HwResourceView* stippleView;
  uint64_t stippleSampler[4];
  uint32_t stippleRows[32];  // the rows last uploaded
  uint8_t stippleAllOnes;
  HwResourceRecord* disc;
  HwResourceView* discView;
  uint64_t discSampler[4];
  HwBitmapCacheNode* bitmapCache;
  // The bitmap texture while glBitmap's textured quad is drawn, else null.
  HwResourceView* bitmapView;
};

// ---- images the state translation writes for the emission groups ----------------

// The 32-byte pixel-state constant block, uploaded by the vertex-variant group.
struct HwPixelStateBlock {
  float polygonOffsetFactor;
  float polygonOffsetUnits;
  uint32_t reserved;
  float lineWidth;
  float pointSize;  // clamped to [pointSizeMin, pointSizeMax]
  float pointSizeMax;
  float pointSizeMin;
  uint8_t modes[4];  // bytes 28, 29, 30 (kHwPixelState*); byte 31 unused
};
static_assert(offsetof(HwPixelStateBlock, lineWidth) == 12);
static_assert(offsetof(HwPixelStateBlock, modes) == 28);
static_assert(sizeof(HwPixelStateBlock) == 32);
inline constexpr uint32_t kHwPixelStateR28 = 0, kHwPixelStateR29 = 1, kHwPixelStateR30 = 2;

// Bits of the raster flag byte: the special textures of the pixel stage in use.
inline constexpr uint8_t kHwRasterSmoothPoints = 0x01;
inline constexpr uint8_t kHwRasterStipple = 0x02;
inline constexpr uint8_t kHwRasterSmoothLines = 0x04;
inline constexpr uint8_t kHwRasterBitmap = 0x08;

// Bits of the translated pixel-stage control byte.
inline constexpr uint8_t kHwPixelControlAlphaTest = 0x01;
inline constexpr uint8_t kHwPixelControlAlphaFuncShift = 1;  // bits 1-3: GL_NEVER 0 .. GL_ALWAYS 7
inline constexpr uint8_t kHwPixelControlShadingShift = 4;    // bits 4-5: 1 flat, 2 smooth
inline constexpr uint8_t kHwPixelControlStipple = 0x40;
// Bits of the output-merger extras byte.
inline constexpr uint8_t kHwOutputExtrasAlphaToCoverage = 0x01;
inline constexpr uint8_t kHwOutputExtrasAlphaTest = 0x02;
// Bits of the draw-key word beside the state key.
inline constexpr uint16_t kHwDrawKeyInstanced = 0x0001;
inline constexpr uint16_t kHwDrawKeyTwoSided = 0x0002;
inline constexpr uint32_t kHwDrawKeyPrimitiveShift = 3;  // bits 3-10: primitive code
inline constexpr uint16_t kHwDrawKeyPrimitiveMask = 0x07F8;
inline constexpr uint8_t kHwDrawKeyProvokingShift = 4;  // bits 4-5 of the per-primitive byte
// Pixel special-texture slot of the polygon stipple and smooth points.
inline constexpr uint32_t kHwSpecialTextureSlot = 0x8000;

// The stencil step's inputs as it last translated them: both effective
// faces word for word, and the depth test and function only while the
// stencil test is on (its operation word ignores them otherwise).
struct HwStencilInputs {
  uint32_t faces[14];
  uint32_t depthFunc;
  uint8_t test;
  uint8_t depthTest;
  uint8_t companion;
  uint8_t valid;
};

// What the state translation derives from the GL state at validation, read
// by the raster, output-merger and variant groups. The state key itself is
// HwContext::stateKey; the pixel-stage changed word, the alpha-test bit and
// the rasterizer-discard byte are in HwDrawState.
struct HwTranslatedState {
  HwPixelStateBlock pixelState;
  uint8_t pixelControl;    // kHwPixelControl*
  uint8_t pixelControl2;   // bit 0 smooth lines, bit 7 smooth points
  uint8_t outputExtras;    // kHwOutputExtras*
  float alphaReference;    // the alpha reference constant
  uint8_t alphaReferenceChanged;
  uint8_t rasterFlags;     // kHwRaster*
  uint32_t primitiveClass;  // of the draw's mode: 1 points, 2 lines, 3 triangles, 0 before any
  uint16_t drawKey;         // kHwDrawKey*
  uint8_t drawKeyPrimitive;  // per-primitive byte: bits 4-5 provoking-vertex field
  uint32_t lineProvoking;    // 0 first-vertex convention, 1 last
  uint8_t polygonModeImage;  // bits 2-3 front mode + 1, bits 4-5 back mode + 1, bit 6 two modes, bit 7 smooth lines
  uint8_t fillImage;         // bit 5 depth clipping (no depth clamp), bit 6 offset active, bit 7 smooth lines
  uint8_t fillModeFlags;     // bits 0-2: non-fill polygon mode in effect (with its two companions)
  uint8_t vertexClipEnable;    // planes the vertex stage clips against (six bits)
  uint8_t geometryClipEnable;  // the same for the geometry stage
  uint32_t vertexImageChanged;    // bit 0: clip enables
  uint32_t geometryImageChanged;  // bit 0: clip enables
  uint32_t clipPlaneCount;        // 1 once clip enables were translated
  uint32_t clipMask;              // the hardware's clip-enable mask
  uint32_t clipConstantDirty;     // bit i: clip plane i's constant needs an upload
  uint8_t linkageFlat;            // flat shading for the linkage image
  uint8_t linkageChanged;         // bit 0: shading
  uint32_t coordReplaceMask;      // bit 15: smooth points use the point texture
  uint32_t pixelSpecialTextures;  // kHwSpecialTextureSlot: the stipple texture is bound
  uint32_t stippleUses;           // uses of the stipple texture's fence record
  uint8_t stippleOverride;        // non-zero: polygon stipple is not drawn by texture
  HwStencilInputs stencilInputs;  // what the stencil bits of the key were made from
  uint32_t stencilKeyBits;        // and those bits (key bytes 0-3) as it wrote them
};

// ---- the hardware context -------------------------------------------------------------

struct HwContext {
  HwContextHead head;  // the layout the adapter's screen state shares

  uint32_t dirtyWords[kHwDirtyGroups];
  uint8_t dirtyBytes[kHwDirtyGroups];
  uint8_t renderTargetDirty;
  uint32_t* writePointer;
  uint32_t groupWord;  // 15 at creation
  uint32_t drawWords[4];
  HwTargetState targets;
  HwBuiltinConstants builtinConstants;
  HwOutputEnableImage outputEnable;
  CilStateKey stateKey;  // the depth-stencil state key of the next draw

  ScHost compileHost;
  ScCompileScratch compileScratch;
  CilFixedShaderTemplate fixedShader;
  MmMemoryFields resourceA;
  CilStageMemory stages[3];  // vertex, geometry, pixel
  void* stageTable[kCilStageTableSlots];  // the stages' copy and parameter areas
  int32_t drawBookkeeping[8];  // the first three start at -1
  FfVertexState ffVertex;
  FfFragmentState ffFragment;
  // The constant files of the fixed-function and legacy programs, the stages'
  // state-group dirty words (kFfStageConstantsChanged), the products the
  // built-in state writers still owe (bit 0 modelview-projection, bit 1 the
  // lights of pendingLightMask) and their scratch.
  FfConstantFile vertexConstantFile;
  FfConstantFile fragmentConstantFile;
  uint32_t vertexStageDirty;
  uint32_t fragmentStageDirty;
  uint32_t pendingProducts;
  uint32_t pendingLightMask;
  FfStateScratch stateScratch;
  HwStreamOutState streamOut;
  HwRegisterImage imageA;
  HwRegisterImage imageB;
  HwRegisterImage* imageInUse;
  uint8_t imageBytes[2];  // 1, 0
  HwBuffer* streamingBuffer;
  HwScreenStreams* screenStreams;  // the screen slot's streaming buffers, set at make-current
  HwVertexInputState vertexInput;
  KeyedArray* samplerCache;
  HwStreamRecord streams[kHwStreamRecords];
  void* resourceSlots[kHwResourceSlots];
  KeyedArray* stateObjectCache;
  HwStateCaches stateCaches;
  CilShaderBuffer stateBuffersA[3];
  uint8_t* stateBufferA3Copy;  // CPU copy of the third buffer
  uint32_t stateBufferA3Word;  // its first word
  CilShaderBuffer stateBuffersB[2];
  uint32_t stateBufferWordsB[2];
  HwRegisterTemplate templates[4];
  uint32_t templatePairs[32];
  // The blit scratch that each pixel-buffer transfer uploads its program
  // into, the context's copy of the blit register template and the adapter
  // block it is built from (made at the first make-current).
  MmMemoryFields blitScratch;
  // The host memory glReadPixels stages each source's rows in, kept from
  // read to read (up to kHwReadBackStoreLimit bytes a source), so that a
  // read neither maps fresh pages nor clears them.
  // The staging resource made on the block is kept with it, with the shape
  // it was made for.
  struct {
    void* memory;
    size_t bytes;
    CilResource* staging;
    void* stagingBlock;
    uint64_t shape[5];
  } readBackStore[2];
  // The staging resource of the last read copied straight into the
  // client's memory, kept while reads go to the same memory in the same
  // shape (it reaches that memory only during such a read).
  struct {
    CilResource* staging;
    void* stagingBlock;
    uint64_t shape[5];
  } directStaging;
  uint32_t blitTemplate[404];
  uint32_t blitAdapterBlock[33];
  float emitterHalf[6];  // 0.5
  float emitterOne;      // 1.0
  uint64_t constant64;   // 0
  uint32_t constant32;   // 10

  // Creation progress, so a failed creation releases only what it built.
  uint8_t compileHostReady;
  uint8_t osAllocDone;

  HwDefaultResources defaults;

  // The draw validation, the draw sequence and the state emission.
  HwDrawState draw;
  HwEmitState emit;
  HwHazardState hazards;
  const CommandEmitterTable* emitterTable;  // the adapter's, set at creation
  uint8_t oversizedStorage;  // a glBufferData kept storage larger than it needed

  // The output-merger group's target masks, blend forms and write masks.
  HwOutputMergerState outputMerger;
  // The bound shaders' largest per-thread scratch need and its buffer.
  CilScratchRecord scratch;
  // Images and words the state translation derives for the emission groups.
  HwTranslatedState translated;
  // The raster group's class, blocks and viewport constants, and the target
  // emission's flag views and destination-read bits.
  HwRasterState raster;
  HwTargetEmitState targetEmit;
  // The programs the stages run and the variant keys of new shaders.
  HwProgramState program;
  // The per-draw shader validation: the programs last made current, the
  // stage images derived from them and the stages' sampler-slot state.
  HwShaderValidationState shaderValidation;
  // Per texture unit the sampler record: the descriptor the sampler tables
  // copy, its clamp and compare flags and its border-colour table (a
  // record of samplerCache).
  HwUnitSamplerState unitSamplers[kHwUnitSamplers];
  // Per shader stage (vertex, geometry, pixel) and sampler slot the view
  // bound there (a texture's sampling view or its sampling copy's); a
  // texture whose views go clears its entries.
  HwResourceView* stageTextures[3][kHwStageTextureSlots];
  // Names of the textures to revalidate at glFinish, without duplicates,
  // grown in steps of 4096; only while the enable byte is set.
  uint32_t* revalidateList;
  uint32_t revalidateCapacity;
  uint32_t revalidateCount;
  uint8_t revalidateEnabled;
  // The texture-unit translation's images: rectangle size constants, the
  // stages' slot hazard masks, the cube-map and coordinate-replace masks of
  // the pixel stage and the clip planes the hardware last got.
  HwUnitTranslationState unitTranslation;
  // The stage groups' descriptor tables and the stages' bound uniform
  // buffers.
  HwStageTables stageTables;
  // While a linkage of a model-4 shader with an older one is built: the
  // saved signature rows of the rewritten side (null otherwise).
  void* savedLinkageSignature;
  // The overlay hook's unit description and map, and the overlay unit mask.
  HwOverlayState overlay;
  // Per colour attachment of the bound draw framebuffer object, the draw
  // buffer that uses it (kHwNoDrawBuffer when none does).
  uint8_t drawBufferMap[8];
  // The draw-state templates, the variant and linkage groups' keys, images
  // and records.
  HwDrawGroupsState drawGroups;
  // The capture of the immediate-mode split draw.
  HwImmediateCapture immediateCapture;
  // The capture of the software paths.
  HwSoftCapture softCapture;
  // The accumulation pass's flags, value, sampler images and saved GL state.
  HwAccumState accum;
  // The ended and submitted query lists.
  HwQueryLists queries;
};
static_assert(offsetof(HwContext, head) == 0);
