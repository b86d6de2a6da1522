// The state the emission derives from packed keys: the draw-state templates
// cached per normalised key, the vertex and pixel variants with their small
// constant buffers, the vertex-to-pixel linkage records, the stage linkage
// constant and the pixel stage's special textures. Each group compares its
// keys and images with the copies it emitted last and writes only changes.
#pragma once

#include <cstdint>

#include "hwlayer/linkage.h"
#include "hwlayer/state_key.h"

struct GLContext;
struct HwContext;
struct KeyedArray;
struct CilShaderBuffer;
struct HwShader;

// Bits of keyBits (byte b bit i is 1 << (8 b + i)) served here.
inline constexpr uint32_t kGroupKeyStateTemplate = 1u << 4;
inline constexpr uint32_t kGroupKeyEarlyZWrite = 1u << 5;
inline constexpr uint32_t kGroupKeyEndPipe = 1u << 6;
inline constexpr uint32_t kGroupKeyPixelOutput = 1u << 7;
inline constexpr uint32_t kGroupKeyTargetPreset = 1u << 8;
inline constexpr uint32_t kGroupKeyScratch = 1u << 9;
inline constexpr uint32_t kGroupKeyLinkage = 1u << 10;
inline constexpr uint32_t kGroupKeySmoothPointTexture = 1u << 11;
inline constexpr uint32_t kGroupKeyBitmapTexture = 1u << 12;
inline constexpr uint32_t kGroupKeyTargetCacheFlush = 1u << 13;

// Bits of vertexVariantBits.
inline constexpr uint32_t kGroupVertexVariantStageSwitch = 1u << 0;
inline constexpr uint32_t kGroupVertexVariantCacheA = 1u << 1;
inline constexpr uint32_t kGroupVertexVariantCacheC = 1u << 2;
inline constexpr uint32_t kGroupVertexVariantStageCode = 1u << 3;
inline constexpr uint32_t kGroupVertexVariantBuffer = 1u << 4;
inline constexpr uint32_t kGroupVertexVariantViewport = 1u << 5;
inline constexpr uint32_t kGroupVertexVariantPixelState = 1u << 6;
inline constexpr uint32_t kGroupVertexVariantOutputControl = 1u << 7;
inline constexpr uint32_t kGroupVertexVariantStageOutput = 1u << 8;
inline constexpr uint32_t kGroupVertexVariantOutputFlag = 1u << 9;
inline constexpr uint32_t kGroupVertexVariantProvoking = 1u << 10;

// Bits of pixelVariantBits.
inline constexpr uint32_t kGroupPixelVariantSwitch = 1u << 0;
inline constexpr uint32_t kGroupPixelVariantCacheB = 1u << 1;
inline constexpr uint32_t kGroupPixelVariantShader = 1u << 2;
inline constexpr uint32_t kGroupPixelVariantBuffer = 1u << 3;
inline constexpr uint32_t kGroupPixelVariantExtra = 1u << 4;
inline constexpr uint32_t kGroupPixelVariantLinkageConstant = 1u << 5;
inline constexpr uint32_t kGroupPixelVariantInputs = 1u << 6;
inline constexpr uint32_t kGroupPixelVariantInputSpacing = 1u << 7;

// Bits of the output image byte (HwOutputMergerState::outputImage) and of
// the second byte.
inline constexpr uint8_t kGroupOutputImagePixelOutputOff = 1u << 6;
inline constexpr uint8_t kOutputImage2DeviceFlag = 1u << 0;

// Template flag word: summary0 in the low byte, summary1 in the high one.
inline constexpr uint16_t kGroupTemplateFlagsOutputMerger = 0x2A;  // a unit in an early-test level
inline constexpr uint16_t kGroupTemplateFlagsCache6 = 0x02;
inline constexpr uint16_t kGroupTemplateFlagsCache4 = 0x08;
inline constexpr uint16_t kGroupTemplateFlagsOutputFlag = 0x40;
inline constexpr uint16_t kGroupTemplateFlagsLevel1 = 0xC0;
inline constexpr uint16_t kGroupTemplateFlagsDeviceWord = 0x0800;
inline constexpr uint16_t kGroupTemplateFlagsResolve = 0xC800;

inline constexpr uint32_t kHwNoTemplate = 0xFFFFFFFFu;
inline constexpr uint32_t kHwNoLinkage = 0xFFFFFFFFu;
// The program types of the last vertex-processing stage.
inline constexpr uint32_t kHwLastStageVertex = 0xFFFE;
inline constexpr uint32_t kHwLastStageGeometry = 0xFFFD;

// The linkage key: the key word (its second byte's bits 3-4 are the input
// spacing mode the pixel-variant group sets) and, at the start of the rest,
// the shaders and the stream-out state the record was built for; the other
// bytes are zero.
struct HwLinkageKeyRest {
  uint32_t vertexSerial, vertexVariant;
  uint32_t geometrySerial, geometryVariant;
  uint32_t pixelSerial, pixelVariant;
  uint32_t streamOut;
};
static_assert(sizeof(HwLinkageKeyRest) <= sizeof(CilLinkageKey::rest));

inline constexpr uint32_t kHwKeyGroupInputWords = 9;

struct HwDrawGroupsState {
  // ---- draw-state key group ----
  CilStateKey rawKey;         // the raw key as the last emission saw it
  CilStateKey normalisedKey;  // the last normalised key
  KeyedArray* templates;      // CilStateTemplate records by normalised key
  uint32_t currentTemplate;   // kHwNoTemplate before the first
  uint16_t templateFlags;     // the current template's flag word
  uint8_t outputImage2;       // kOutputImage2DeviceFlag
  uint8_t deviceWord;         // template flag bit 11 of the current template
  // Raised while a query of type 1 or 4 runs; kept here until the hardware
  // queries hold their active counters.
  uint32_t activeQueryCounter2;
  // The output image the target preset block reads (byte 4: none set here).
  uint8_t outputImage[8];

  // ---- vertex-variant group ----
  uint32_t vertexKey, lastVertexKey;  // the vertex-variant key word
  uint32_t lastKeyA, lastKeyC;
  uint8_t stateCacheAFlag;  // the on switch block was chosen
  uint8_t stageFlag, lastStageFlag;
  // A word of the last vertex-processing stage's compile state that the
  // stage validation copies; zero until it does.
  uint32_t stageFlagWord;
  uint32_t lastOutputControl;      // word 0 of the output-control block last sent
  uint32_t lastStageOutputImage;   // the stage-output image last sent
  // The shader whose variant record is current (its cache's last index;
  // the records move when the cache grows), null without one.
  const HwShader* vertexVariantShader;
  uint32_t highestOutput, outputBits;
  uint32_t lastVertexStage;  // kHwLastStage*

  // ---- pixel-variant group ----
  uint32_t pixelKey, lastPixelKey;  // CilPixelVariantKey as a word
  const HwShader* pixelVariantShader;  // as vertexVariantShader
  uint64_t lastKeyB;
  uint32_t pixelInputImage;  // bits 0-5 count, 6, 7, 8-9; bits 16-18 the next byte
  uint32_t pixelInputCount;
  uint8_t pixelInputModes;   // the first byte of the current variant's packed modes
  uint8_t pixelVariantFlag;  // the second pixel switch block was chosen

  // ---- linkage group ----
  CilLinkageKey linkageKey;
  KeyedArray* linkages;    // CilLinkageRecord by linkage key
  uint32_t currentLinkage;  // kHwNoLinkage before the first
  uint32_t linkageHeader[2];  // the record's first two value words last sent
  uint32_t stageLinkageConstant;
  CilStageOutputMasks outputMasks;
  uint32_t outputMaskFlag;

  // ---- prepared blocks whose registers the hardware layer gives; a block
  // never prepared (header 0) writes nothing ----
  uint32_t pixelOutputBlocks[2][3];  // on, off
  uint32_t deviceBlocks[2][3];       // by the device flag

  // What the draw-state key, pixel-variant and vertex-variant groups read
  // of other steps' state, as it stood after their last full run: while it
  // stands, none of their dirty words is set and each stage's variant record
  // stands, running them again would change and write nothing.
  uint8_t keyGroupsNoted;
  uint64_t keyGroupInputs[kHwKeyGroupInputWords];
};

// Made at hardware-context creation: the template and linkage arrays. 1, or
// 0 when one cannot be made (nothing is then left behind).
uint32_t __glQ7ExcInitDrawGroups(HwContext* hwc);
void __glQ7ExcFreeDrawGroups(HwContext* hwc);
// After the initial state: the copies the groups compare with are set so
// that the next draw writes what they guard.
void __glQ7ExcResetDrawGroupCaches(HwContext* hwc);

// The steps the variant groups always run before their dirty bits.
void __glQ7ExcSelectPixelVariant(GLContext* gc, HwContext* hwc);
void __glQ7ExcSelectVertexVariant(GLContext* gc, HwContext* hwc);
