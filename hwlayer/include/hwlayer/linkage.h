// The varying linkage between the last vertex-processing stage and the pixel
// shader, and the partition of the on-chip vertex output buffer into batches
// that fit the primitive type.
#pragma once

#include <cstddef>
#include <cstdint>

struct HwDevice;
struct ScCompiledShader;

// The linkage template: 53 dwords of register packets. Masked packets carry
// (header, value, mask); the others (header, values...). The *Value indices
// below are dword indices of the values.
inline constexpr uint32_t kCilLinkageTemplateDwords = 53;
inline constexpr uint32_t kLinkR39 = 1;        // block 13 register 39
inline constexpr uint32_t kLinkR40 = 3;        // block 13 register 40
inline constexpr uint32_t kLinkR41 = 5;        // block 13 register 41
inline constexpr uint32_t kLinkR42 = 7;        // block 13 register 42
inline constexpr uint32_t kLinkB13R0 = 9;      // masked; mask at +1
inline constexpr uint32_t kLinkB13R2 = 12;     // masked
inline constexpr uint32_t kLinkB20R1 = 15;     // masked
inline constexpr uint32_t kLinkB20R2 = 18;     // masked
inline constexpr uint32_t kLinkB20R3 = 21;
inline constexpr uint32_t kLinkB31R2 = 23;
inline constexpr uint32_t kLinkB21R1 = 25;     // masked
inline constexpr uint32_t kLinkB21R2 = 28;     // masked
inline constexpr uint32_t kLinkB21R3 = 31;
inline constexpr uint32_t kLinkB14R1 = 33;     // masked
inline constexpr uint32_t kLinkB14R2 = 36;     // masked
inline constexpr uint32_t kLinkB16R4 = 39;     // masked
inline constexpr uint32_t kLinkMap = 42;       // block 17 registers 1-8
inline constexpr uint32_t kLinkB17R10 = 51;    // masked

struct CilLinkageTemplate {
  uint32_t words[kCilLinkageTemplateDwords];
};
static_assert(sizeof(CilLinkageTemplate) == 212);

inline constexpr uint32_t kCilLinkageLocations = 37;
// Raw map entries that are not a register: unlinked, and two defaults.
inline constexpr uint8_t kCilLinkUnlinked = 0x20;
inline constexpr uint8_t kCilLinkDefault1 = 0x21;
inline constexpr uint8_t kCilLinkDefault2 = 0x22;

// Bits of the linkage key word.
inline constexpr uint32_t kCilLinkKeyColourOptions = 0x7;  // bits 0-2
inline constexpr uint32_t kCilLinkKeyPrimitiveShift = 3;   // bits 3-10: t
inline constexpr uint32_t kCilLinkKeyModeShift = 11;       // bits 11-12
inline constexpr uint32_t kCilLinkKeyTwoSided = 1u << 13;
inline constexpr uint32_t kCilLinkKeyNoReuse = 1u << 14;

struct CilLinkageKey {
  uint16_t keyWord;
  uint8_t rest[54];
};
static_assert(sizeof(CilLinkageKey) == 56);

// One linkage record per linkage key (312 bytes).
struct CilLinkageRecord {
  CilLinkageTemplate block;             // the register block the emission copies
  uint8_t map[kCilLinkageLocations];    // per pixel-input location
  uint8_t reserved[3];
  uint32_t colourDistance;  // bits 0-4, 5-9 two distances; bit 10 a flag
  CilLinkageKey key;
};
static_assert(offsetof(CilLinkageRecord, map) == 212);
static_assert(offsetof(CilLinkageRecord, colourDistance) == 252);
static_assert(offsetof(CilLinkageRecord, key) == 256);
static_assert(sizeof(CilLinkageRecord) == 312);

inline constexpr uint32_t kCilNoSpecialInput = 0xFFFFFFFFu;

// What cilBuildVaryingLinkage links. The words after the record are the
// hardware shaders' parts that the compiled variants do not carry.
struct CilLinkageRequest {
  const ScCompiledShader* vertex;
  const ScCompiledShader* geometry;  // or null
  const ScCompiledShader* pixel;     // or null
  CilLinkageRecord* record;
  uint32_t vertexStreamOut;      // the vertex shader's two stream-output flags (bits 0-1)
  uint32_t geometryExtraOutput;  // the geometry shader's extra-output word
  uint32_t pixelExtraInput;      // the pixel shader's extra-input word
  uint32_t pixelSpecialInput;    // its special input register, kCilNoSpecialInput for none
  uint32_t pixelHasReplacement;  // its hardware record carries a replacement value
  uint32_t pixelReplacement;
};

// Vertices needed for n primitives of type t, and primitives from m vertices.
uint32_t cilPrimitiveVertices(uint32_t t, uint32_t n, bool noReuse);
uint32_t cilVertexPrimitives(uint32_t t, uint32_t m, bool noReuse);

// Fills the record's block (already a copy of the template), its map and its
// colour-distance word from the request and the record's key.
void cilBuildVaryingLinkage(HwDevice* device, const CilLinkageRequest* request);

// The last stage's disabled outputs D and kept outputs K (one bit per
// output register) and the flag "D empty and K all ones".
struct CilStageOutputMasks {
  uint32_t disabled;
  uint32_t kept;
  uint32_t flag;
};
// The stream-out state the masks come from: enable masks A and B, the output
// count n and the raw linkage map of the current record.
struct CilStageOutputState {
  uint32_t enableA;
  uint32_t enableB;
  uint32_t count;
  const uint8_t* map;  // kCilLinkageLocations entries
};
// Stores D, K and the flag into *masks and the flag into *flag; returns the
// bits of D and of K that changed.
uint32_t cilComputeStageOutputMasks(HwDevice* device, CilStageOutputMasks* masks,
                                    const ScCompiledShader* lastStage,
                                    const CilStageOutputState* state, uint32_t* flag);
