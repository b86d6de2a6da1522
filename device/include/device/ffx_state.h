// Records of the fixed-function emulation and of the built-in state constants:
// the stages' constant files, the vertex key, the program cache shared by both
// sides, the vertex emulation block, the state bindings of ARB programs and
// EXT vertex shaders, and the hardware record of an ARB program.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwShader;

// ---- constant files ----------------------------------------------------------------

inline constexpr uint32_t kFfConstantSlots = 256;
inline constexpr uint32_t kFfConstantDirtyWords = 16;
// Bit of a stage's state-group dirty word: constants of the stage changed.
inline constexpr uint32_t kFfStageConstantsChanged = 0x10;

// One stage's constant file: 256 slots of four floats and 16 dirty words,
// bit (s % 16) of word (s / 16) for slot s; bits 16-31 stay 0.
struct FfConstantFile {
  float slots[kFfConstantSlots][4];
  uint32_t dirty[kFfConstantDirtyWords];
};
static_assert(offsetof(FfConstantFile, dirty) == 4096);
static_assert(sizeof(FfConstantFile) == 4096 + 64);

inline void __glQ7ExcMarkConstantSlot(uint32_t* dirty, uint32_t slot) {
  dirty[(slot >> 4) & 15] |= 1u << (slot & 15);
}

// Which input register reads each vertex attribute (-1: none).
inline constexpr uint32_t kFfInputMapEntries = 32;
using FfInputRegisterMap = int32_t[kFfInputMapEntries];

// ---- the fixed-function vertex key -------------------------------------------------

// Six words; bit numbers are those of the little-endian key bytes.
struct FfVertexKey {
  // bytes 0-3
  uint32_t texCoordSizes0to5 : 18;  // set i at bits 3i..3i+2
  uint32_t frontColorMaterial : 3;
  uint32_t backColorMaterial : 3;
  uint32_t litFaces : 2;  // bit 0 front, bit 1 back
  uint32_t localViewer : 1;
  uint32_t singleColor : 1;
  uint32_t fogSource : 2;  // 1 GL_FOG_COORDINATE, 2 fragment depth
  uint32_t fogOutput : 1;
  uint32_t lighting : 1;
  // bytes 4-7
  uint32_t lightCountsLow : 16;  // low two bits of class c's count at 2c
  uint32_t texGen0 : 11;
  uint32_t texMatrix0to2 : 3;
  uint32_t pointSize : 1;
  uint32_t pointAttenuation : 1;
  // bytes 8-11
  uint32_t lightCountsHigh : 16;  // high two bits of class c's count at 2c
  uint32_t texCoordSizes6to7 : 6;
  uint32_t reserved10 : 3;  // stays 0
  uint32_t secondaryColor : 1;
  uint32_t texMatrix3to7 : 5;
  uint32_t normalize : 1;
  // bytes 12-15
  uint32_t texGen1 : 11;
  uint32_t texGen2 : 11;
  uint32_t texGen3Low : 10;
  // bytes 16-19
  uint32_t texGen4 : 11;
  uint32_t texGen5 : 11;
  uint32_t texGen6Low : 10;
  // bytes 20-23
  uint32_t texGen7 : 11;
  uint32_t texGen3High : 1;
  uint32_t texGen6High : 1;
  uint32_t texCoordOutputs : 8;  // bit i: set i is written
  uint32_t userClip : 1;
  uint32_t currentValueLayout : 10;  // bit 0 normal .. bits 6-9 sets 0-3
};
static_assert(sizeof(FfVertexKey) == 24);

// Bits of the current-value layout field.
inline constexpr uint32_t kFfLayoutNormal = 0x1, kFfLayoutColor = 0x2, kFfLayoutSecondary = 0x4,
                          kFfLayoutTexCoord0 = 0x40;  // sets 0-3 at bits 6-9

// Accessors of the fields that are split over several words (sets, classes
// and units 0-7).
inline uint32_t __glQ7ExcKeyTexCoordSize(const FfVertexKey& k, uint32_t set) {
  return set < 6 ? (k.texCoordSizes0to5 >> (3 * set)) & 7 : (k.texCoordSizes6to7 >> (3 * (set - 6))) & 7;
}
inline void __glQ7ExcKeySetTexCoordSize(FfVertexKey& k, uint32_t set, uint32_t code) {
  if (set < 6)
    k.texCoordSizes0to5 = (k.texCoordSizes0to5 & ~(7u << (3 * set))) | (code & 7) << (3 * set);
  else
    k.texCoordSizes6to7 =
        (k.texCoordSizes6to7 & ~(7u << (3 * (set - 6)))) | (code & 7) << (3 * (set - 6));
}
inline uint32_t __glQ7ExcKeyLightCount(const FfVertexKey& k, uint32_t c) {
  return ((k.lightCountsLow >> (2 * c)) & 3) | ((k.lightCountsHigh >> (2 * c)) & 3) << 2;
}
inline void __glQ7ExcKeySetLightCount(FfVertexKey& k, uint32_t c, uint32_t count) {
  k.lightCountsLow = (k.lightCountsLow & ~(3u << (2 * c))) | (count & 3) << (2 * c);
  k.lightCountsHigh = (k.lightCountsHigh & ~(3u << (2 * c))) | (count >> 2 & 3) << (2 * c);
}
inline uint32_t __glQ7ExcKeyTexGen(const FfVertexKey& k, uint32_t unit) {
  switch (unit) {
    case 0: return k.texGen0;
    case 1: return k.texGen1;
    case 2: return k.texGen2;
    case 3: return k.texGen3Low | k.texGen3High << 10;
    case 4: return k.texGen4;
    case 5: return k.texGen5;
    case 6: return k.texGen6Low | k.texGen6High << 10;
    default: return k.texGen7;
  }
}
inline void __glQ7ExcKeySetTexGen(FfVertexKey& k, uint32_t unit, uint32_t code) {
  code &= 0x7FF;
  switch (unit) {
    case 0: k.texGen0 = code; break;
    case 1: k.texGen1 = code; break;
    case 2: k.texGen2 = code; break;
    case 3: k.texGen3Low = code & 0x3FF; k.texGen3High = code >> 10; break;
    case 4: k.texGen4 = code; break;
    case 5: k.texGen5 = code; break;
    case 6: k.texGen6Low = code & 0x3FF; k.texGen6High = code >> 10; break;
    default: k.texGen7 = code; break;
  }
}
inline uint32_t __glQ7ExcKeyTexMatrix(const FfVertexKey& k, uint32_t unit) {
  return unit < 3 ? (k.texMatrix0to2 >> unit) & 1 : (k.texMatrix3to7 >> (unit - 3)) & 1;
}
inline void __glQ7ExcKeySetTexMatrix(FfVertexKey& k, uint32_t unit, uint32_t on) {
  if (unit < 3)
    k.texMatrix0to2 = (k.texMatrix0to2 & ~(1u << unit)) | (on & 1) << unit;
  else
    k.texMatrix3to7 = (k.texMatrix3to7 & ~(1u << (unit - 3))) | (on & 1) << (unit - 3);
}

// Colour-material codes, light-class bits and internal program codes.
inline constexpr uint32_t kFfColorMaterialNone = 0, kFfColorMaterialAmbient = 1,
                          kFfColorMaterialDiffuse = 2, kFfColorMaterialAmbientDiffuse = 3,
                          kFfColorMaterialEmission = 4, kFfColorMaterialSpecular = 5;
inline constexpr uint32_t kFfLightLocal = 1, kFfLightSpot = 2, kFfLightSpecular = 4;
inline constexpr uint32_t kFfLightClasses = 8;
inline constexpr uint32_t kFfLights = 8;
inline constexpr uint32_t kFfInternalAccum = 1, kFfInternalPassThrough = 8;

// ---- the program cache -------------------------------------------------------------

inline constexpr uint32_t kFfCacheEntries = 512;
inline constexpr uint32_t kFfCacheBuckets = 256;

// Free list through each entry's older link, the LRU ring and the hash
// chains; one instance per side with that side's entry type.
template <class Entry>
struct FfProgramCache {
  Entry* freeList;
  Entry* mostRecent;
  Entry* buckets[kFfCacheBuckets];
};

// The ring and chain links of both sides' entries (fields newer, older,
// chainPrev, chainNext and bucket).
namespace ffcache {

// The LRU ring: mostRecent->newer is the least recently used entry.
template <class Entry>
void ringUnlink(FfProgramCache<Entry>& c, Entry* e) {
  // e is not the most recent entry, so it has a newer one.
  e->newer->older = e->older;
  if (e->older) e->older->newer = e->newer;
  else c.mostRecent->newer = e->newer;
}

template <class Entry>
void ringInsertMostRecent(FfProgramCache<Entry>& c, Entry* e) {
  if (!c.mostRecent) {
    e->newer = e;
    e->older = nullptr;
  } else {
    e->newer = c.mostRecent->newer;
    e->older = c.mostRecent;
    c.mostRecent->newer = e;
  }
  c.mostRecent = e;
}

// Hash chains: the head's chainPrev is the tail.
template <class Entry>
void chainUnlink(FfProgramCache<Entry>& c, Entry* e) {
  Entry*& head = c.buckets[e->bucket];
  if (e == head) {
    head = e->chainNext;
    if (head) head->chainPrev = e->chainPrev;
  } else {
    e->chainPrev->chainNext = e->chainNext;
    if (e->chainNext) e->chainNext->chainPrev = e->chainPrev;
    else head->chainPrev = e->chainPrev;
  }
  e->chainPrev = nullptr;
  e->chainNext = nullptr;
}

template <class Entry>
void chainInsertHead(FfProgramCache<Entry>& c, Entry* e) {
  Entry*& head = c.buckets[e->bucket];
  if (head) {
    e->chainPrev = head->chainPrev;
    e->chainNext = head;
    head->chainPrev = e;
  } else {
    e->chainPrev = e;
    e->chainNext = nullptr;
  }
  head = e;
}

}  // namespace ffcache

struct FfVertexCacheEntry {
  FfVertexKey key;        // all 0xFF for an internal program
  uint32_t internalCode;  // 0 for a keyed program
  uint32_t bucket;
  HwShader* shader;
  FfInputRegisterMap inputMap;
  FfVertexCacheEntry* chainPrev;
  FfVertexCacheEntry* chainNext;
  FfVertexCacheEntry* newer;
  FfVertexCacheEntry* older;
  uint32_t outputLayout;  // low 24 bits: three bits per texture-coordinate set
  void* tokenCopy;
  uint32_t tokenCopyBytes;
};

// ---- the fixed-function vertex emulation block -----------------------------------------

inline constexpr uint32_t kFfVertexWorkBufferBytes = 10242;

// What the generator keeps while it writes one program.
struct FfVertexGenFields {
  uint32_t needs;
  // Source of colour, normal, secondary colour, fog coordinate and texture
  // sets 0-7: an input register number, or kFfSourceConstant | slot.
  uint32_t colorSource, normalSource, secondarySource, fogSource;
  uint32_t texSources[8];
  uint32_t nextInput;          // next free input register
  uint32_t integerConstants;   // defi written so far
  uint8_t classLoopConstant[kFfLightClasses];  // integer constant of a looped class
  uint8_t reflectionDone;
  uint8_t sphereDone;
};
inline constexpr uint32_t kFfSourceConstant = 0x10000;

struct FfVertexState {
  uint32_t* workBuffer;  // kFfVertexWorkBufferBytes
  uint32_t kind;         // 0 keyed program, 1 internal program
  FfVertexKey key;
  uint32_t internalCode;  // kFfInternal*
  uint8_t dirty;
  // The stream layout (the draw state's stream generation) the key's
  // texture-coordinate sizes were last set from, and the sizes that left:
  // while both stand, setting them again changes nothing.
  uint8_t inputSizesSet;
  uint32_t inputSizesGeneration, inputSizesLow, inputSizesHigh;
  FfVertexGenFields gen;
  uint32_t specularMask;
  uint32_t lightClasses[kFfLights];
  int32_t lightIndices[kFfLights];
  uint32_t countedMask;
  uint32_t outputLayout;
  // The file the constant updaters write: the hardware context's vertex file,
  // or privateConstants while the vertex stage runs a program object; with
  // the state-group dirty word that goes with it.
  FfConstantFile* constants;
  uint32_t* constantDirty;
  uint32_t* groupDirty;
  FfConstantFile privateConstants;
  uint32_t privateGroupDirty;
  uint32_t recompute;          // kFfRecompute*
  uint32_t productMasks[6];    // front ambient, diffuse, specular, back ambient, diffuse, specular
  FfProgramCache<FfVertexCacheEntry> cache;
  FfVertexCacheEntry* pool;    // kFfCacheEntries entries
  FfVertexCacheEntry* current;
};

inline constexpr uint32_t kFfRecomputeMvp = 0x01, kFfRecomputeFrontAmbient = 0x02,
                          kFfRecomputeFrontScene = 0x04, kFfRecomputeBackAmbient = 0x08,
                          kFfRecomputeBackScene = 0x10, kFfRecomputeProducts = 0x20,
                          kFfRecomputeNormalMatrix = 0x40;

// ---- the fixed-function fragment block ---------------------------------------------

inline constexpr uint32_t kFfUnitCount = 8;

// One unit's texture environment, from the least significant bit. Fields an
// operation does not use keep their last value and still take part in key
// comparisons.
struct FfTexEnvKey {
  uint64_t rgbScale : 3;    // 1, 2 or 4
  uint64_t alphaScale : 3;  // 1, 2 or 4
  uint64_t colorOp : 5;     // kFfOp*
  uint64_t colorArg0 : 6;   // kFfSrc* | kFfArg*
  uint64_t colorArg1 : 6;
  uint64_t colorArg2 : 6;
  uint64_t reserved29 : 3;  // stays 0
  uint64_t alphaOp : 5;
  uint64_t alphaArg0 : 6;  // never has kFfArgAlphaReplicate
  uint64_t alphaArg1 : 6;
  uint64_t alphaArg2 : 6;
  uint64_t depthCompare : 1;  // the texture compares with GL_COMPARE_R_TO_TEXTURE
  uint64_t reserved56 : 8;    // stays 0
};
static_assert(sizeof(FfTexEnvKey) == 8);

// Argument bits 0-3: the source; bit 4 complement (1 - x); bit 5 alpha
// replicate.
inline constexpr uint32_t kFfSrcPrimary = 0, kFfSrcPrevious = 1, kFfSrcTexture = 2,
                          kFfSrcConstant = 6, kFfSrcTexture0 = 7;  // 7-14: units 0-7
inline constexpr uint32_t kFfArgSourceMask = 0xF, kFfArgComplement = 0x10,
                          kFfArgAlphaReplicate = 0x20;

// Combiner operation codes, the same for the colour and the alpha half.
inline constexpr uint32_t kFfOpNone = 0, kFfOpReplace = 2, kFfOpModulate = 4, kFfOpAdd = 7,
                          kFfOpAddSigned = 8, kFfOpSubtract = 10, kFfOpDecal = 13,
                          kFfOpDot3Rgb = 24, kFfOpModulateAdd = 25, kFfOpInterpolate = 26,
                          kFfOpModulateSignedAdd = 27, kFfOpModulateSubtract = 28,
                          kFfOpDot3Rgba = 29, kFfOpDot3RgbExt = 30, kFfOpDot3RgbaExt = 31;

// Texture target codes of the target word (the unit's enabled target index
// plus one) and fog mode codes.
inline constexpr uint32_t kFfTargetOff = 0, kFfTarget1D = 1, kFfTarget2D = 2, kFfTarget3D = 3,
                          kFfTargetCube = 4, kFfTargetRectangle = 5;
inline constexpr uint32_t kFfFogOff = 0, kFfFogLinear = 1, kFfFogExp = 2, kFfFogExp2 = 3;

// Target word: bits 3u..3u+2 unit u's target code, bit 24 colour sum, bits
// 25-26 fog mode. Coordinate-layout word: bits 3u..3u+2 the coordinate
// count delivered for unit u.
inline constexpr uint32_t kFfTargetWordColorSum = 1u << 24;
inline constexpr uint32_t kFfTargetWordFogShift = 25;
inline constexpr uint32_t kFfTargetWordFogMask = 3u << kFfTargetWordFogShift;
inline constexpr uint32_t kFfUnitFieldsMask = 0xFFFFFF;
inline constexpr uint32_t kFfCoordLayoutAllFour = 0x924924;

struct FfFragmentUnitSlot {
  FfTexEnvKey env;
  uint64_t zero;  // stays 0
};
static_assert(sizeof(FfFragmentUnitSlot) == 16);

// Compared and hashed as a whole.
struct FfFragmentKey {
  uint32_t targets;      // target word
  uint32_t coordLayout;  // coordinate-layout word; bits 24-31 stay 0
  FfFragmentUnitSlot units[kFfUnitCount];
  uint8_t reserved[8];  // stays 0
};
static_assert(offsetof(FfFragmentKey, units) == 8);
static_assert(sizeof(FfFragmentKey) == 144);

inline uint32_t __glQ7ExcFragmentUnitTarget(const FfFragmentKey& k, uint32_t unit) {
  return (k.targets >> (3 * unit)) & 7;
}
inline uint32_t __glQ7ExcFragmentUnitCoords(const FfFragmentKey& k, uint32_t unit) {
  return (k.coordLayout >> (3 * unit)) & 7;
}
inline uint32_t __glQ7ExcFragmentFogMode(const FfFragmentKey& k) {
  return (k.targets & kFfTargetWordFogMask) >> kFfTargetWordFogShift;
}

// Writes the operation and argument fields of a unit for a non-combine
// environment mode; a mode it does not know leaves the unit alone.
using FfTexEnvHandler = void (*)(FfFragmentUnitSlot* slots, uint32_t mode, uint32_t unit);

// Accumulation codes of the accumulation-buffer programs.
inline constexpr uint32_t kFfAccumAccum = 1, kFfAccumLoad = 2, kFfAccumMult = 3,
                          kFfAccumAdd = 4, kFfAccumReturn = 5;

struct FfFragmentCacheEntry {
  FfFragmentKey key;      // all 0xFF for an accumulation program
  uint32_t accumCode;     // 0 for a keyed program
  uint32_t bucket;
  int32_t stamp;
  HwShader* shader;
  FfFragmentCacheEntry* chainPrev;
  FfFragmentCacheEntry* chainNext;
  FfFragmentCacheEntry* newer;
  FfFragmentCacheEntry* older;  // also links the free list
  void* tokenCopy;
  uint32_t tokenCopyBytes;
};
static_assert(offsetof(FfFragmentCacheEntry, shader) == 160);
static_assert(sizeof(FfFragmentCacheEntry) == 216);

inline constexpr uint32_t kFfFragmentWorkBufferBytes = 12290;
inline constexpr uint32_t kFfFragmentPoolBytes = kFfCacheEntries * sizeof(FfFragmentCacheEntry);
static_assert(kFfFragmentPoolBytes == 110592);

// Fragment constant slots the generated programs read.
inline constexpr uint32_t kFfFragmentSlotHelpers = 0;  // (0.5, 1, 2, 4)
inline constexpr uint32_t kFfFragmentSlotEnvColor0 = 1;  // 1-8: units 0-7
inline constexpr uint32_t kFfFragmentSlotFogColor = 9;
inline constexpr uint32_t kFfFragmentSlotFogParams = 10;
inline constexpr uint32_t kFfFragmentSlotAccum = 11;

// Bits of the staged mask: the environment colours of units 0-7, the fog
// colour and the fog parameters.
inline constexpr uint32_t kFfStagedEnvColors = 0xFF, kFfStagedFogColor = 0x100,
                          kFfStagedFogParams = 0x200;

// Input flags filled by the generator.
inline constexpr uint32_t kFfInputPrimary = 0x1, kFfInputSecondary = 0x2, kFfInputFog = 0x4;

// The whole fixed-function fragment emulation block of a hardware context.
struct FfFragmentState {
  uint32_t* workBuffer;  // kFfFragmentWorkBufferBytes
  FfFragmentKey key;
  // The file the constants go to: the hardware context's fragment file, or
  // `scratch` while another kind of fragment program runs; and its dirty
  // word 0.
  FfConstantFile* constants;
  uint32_t* constantMask;
  FfConstantFile scratch;
  uint32_t stagedMask;  // kFfStaged*
  float stagedEnvColors[kFfUnitCount][4];
  float stagedFogColor[4];
  float stagedFogParams[4];
  uint32_t dirty;
  FfFragmentCacheEntry* current;
  uint32_t inputFlags;  // kFfInput*
  int32_t stamp;        // -1, then one less per generated program
  uint8_t accumulatorWritten;
  uint8_t regenerate;
  FfProgramCache<FfFragmentCacheEntry> cache;
  FfFragmentCacheEntry* pool;  // kFfCacheEntries entries
  uint32_t accumMode;          // 1 while an accumulation operation is drawn
  uint32_t accumCode;          // kFfAccum*
};

// ---- state bindings of ARB programs and EXT vertex shaders -------------------------

inline constexpr uint32_t kFfStateItems = 1512;

// The constant slot of each built-in state item and the flag words that
// select what the full and delta updates write.
struct FfStateBindings {
  int32_t slot[kFfStateItems];
  uint8_t usesState;
  uint8_t usesFogPointDepth;
  uint32_t lightCount;
  uint32_t unitCount;
  uint32_t depthWord;
  uint32_t miscWord;
  uint32_t materialWord;
  uint32_t lightMask;
  uint32_t clipWord;
  uint32_t lightWords[32];
  uint64_t unitMask;
  uint32_t matrixWord;
  uint32_t textureMatrixWord;
  uint32_t programMatrixWords[2];
  uint32_t lightModelWord;
  uint32_t productWords[32];
  uint64_t unitWords[48];
  uint32_t localUsed[8];
  uint32_t envUsed[8];
};
static_assert(offsetof(FfStateBindings, usesState) == 6048);
static_assert(offsetof(FfStateBindings, lightCount) == 6052);
static_assert(offsetof(FfStateBindings, lightWords) == 6080);
static_assert(offsetof(FfStateBindings, unitMask) == 6208);
static_assert(offsetof(FfStateBindings, productWords) == 6236);
static_assert(offsetof(FfStateBindings, unitWords) == 6368);
static_assert(offsetof(FfStateBindings, envUsed) == 6784);
static_assert(sizeof(FfStateBindings) == 6816);

// ---- the hardware record of an ARB program ------------------------------------------

inline constexpr uint32_t kFfArbErrorTextBytes = 2048;

struct FfArbProgram {
  FfStateBindings bindings;
  uint8_t* parameterRecords;  // 256 records of 24 bytes
  uint32_t parameterCount;
  char errorText[kFfArbErrorTextBytes];
  int32_t errorCode;  // -1 none
  uint32_t* inputDeclarations;  // 32 words
  uint32_t inputCount;
  uint8_t* samplerTargets;  // fragment: 16 entries of 4 bytes
  uint32_t samplerCount;
  uint32_t* tokens;  // the assembled token program
  uint32_t tokenBytes;
  uint32_t* texCoordOutputs;  // vertex: 8 component write masks
  uint32_t texCoordOutputCount;
  FfInputRegisterMap inputMap;
  uint32_t target;  // 0 vertex, 1 fragment
  HwShader* shader;
  uint8_t written;
  uint8_t reserved[47];
};
static_assert(offsetof(FfArbProgram, parameterRecords) == 6816);
static_assert(offsetof(FfArbProgram, errorText) == 6828);
static_assert(offsetof(FfArbProgram, errorCode) == 8876);
static_assert(offsetof(FfArbProgram, inputDeclarations) == 8880);
static_assert(offsetof(FfArbProgram, samplerTargets) == 8896);
static_assert(offsetof(FfArbProgram, tokens) == 8912);
static_assert(offsetof(FfArbProgram, texCoordOutputs) == 8928);
static_assert(offsetof(FfArbProgram, inputMap) == 8940);
static_assert(offsetof(FfArbProgram, target) == 9068);
static_assert(offsetof(FfArbProgram, shader) == 9072);
static_assert(offsetof(FfArbProgram, written) == 9080);
static_assert(sizeof(FfArbProgram) == 9128);

// Scratch of the built-in state writers, in the hardware context.
struct FfStateScratch {
  float lightProducts[32][6][4];
  float sceneColors[2][4];  // the fourth float stays 0
  float mvpTranspose[16];
  float mvpInverse[16];
  float mvpInverseTranspose[16];
  float halfVectors[32][4];
};
