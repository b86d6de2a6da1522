// The small codes that the link-time records of the GLSL compiler describe a
// symbol with: data type and basic type of its type, usage code, usage index
// and class code of its semantic, the attribute kind the GL side maps onto its
// fixed attribute slots, and the state code of a GL built-in uniform; with the
// three operations that compute them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/rtl_dump.h"

// ---- Results of the operations that can refuse.
enum CodeStatus : int32_t {
  kCodeOk = 0,
  // An ordinary refusal (no free colour slot): the symbol does not resolve
  // and the link fails as for any unresolvable symbol.
  kCodeRefused = 1,
  // A condition the program reached that the codes cannot express (an
  // unknown "gl_" uniform, a stage code outside 0, 3 and 4). It has been
  // reported on the standard error stream; the link fails with
  // kCodeFailureLinkStatus.
  kCodeLinkFailure = 2,
};
inline constexpr int32_t kCodeFailureLinkStatus = 5;

// Reports "in <function>, at <source>:<line>" on the standard error stream,
// the form of the compiler's internal-failure report, and returns.
void report_link_internal_failure(const char* function, const char* source, int line);

// ---- Data type codes (8 bits in a type record).
enum DataTypeCode : uint8_t {
  kDataTypeInt = 0,    // 1-3 ivec2-ivec4
  kDataTypeBool = 4,   // 5-7 bvec2-bvec4
  kDataTypeFloat = 8,  // 9-11 vec2-vec4
  kDataTypeMat2 = 12,
  kDataTypeMat3 = 13,
  kDataTypeMat4 = 14,
  kDataTypeMat2x3 = 15,
  kDataTypeMat2x4 = 16,
  kDataTypeMat3x2 = 17,
  kDataTypeMat3x4 = 18,
  kDataTypeMat4x2 = 19,
  kDataTypeMat4x3 = 20,
  kDataTypeUint = 21,    // 22-24 uvec2-uvec4
  kDataTypeDouble = 25,  // 26-28 dvec2-dvec4
  kDataTypeDmat2 = 29,   // 29-37 the double matrices in the order of 12-20
  kDataTypeFirstSampler = 38,
  kDataTypeSampler2D = 39,
  kDataTypeSamplerCube = 41,
  kDataTypeSampler2DRect = 42,
  kDataTypeSamplerBuffer = 53,
  kDataTypeIsampler1D = 54,
  kDataTypeNotProduced = 62,
  kDataTypeUsampler1D = 64,
  kDataTypeIntCubeArrayShadow = 72,  // isampler- and usamplerCubeArrayShadow
  kDataTypeSampler2DMS = 74,
  kDataTypeSamplerExternal = 80,
  kDataTypeLastSampler = 80,
  kDataTypeBindableBuffer = 81,  // a bindable-uniform buffer variable as a whole
  // 82, structure, block or any other type: kDataTypeOther of the unit blob.
};
inline constexpr uint32_t kDataTypeCodes = 83;
inline constexpr uint32_t kSamplerDataTypes = 43;  // codes 38 to 80

constexpr bool is_sampler_data_type(uint32_t code) {
  return static_cast<uint8_t>(code - kDataTypeFirstSampler) <=
         kDataTypeLastSampler - kDataTypeFirstSampler;
}

// One row of the data-type table.
struct data_type_row {
  uint32_t glType;        // the GL type enumerant; 0 for codes that have none
  uint8_t rowComponents;  // components in one 16-byte register row (a matrix: per column)
  uint8_t total;          // scalar components of one element
};
// The row of a code; null for a code above 82.
const data_type_row* data_type_row_of(uint32_t code);

// ---- Basic type codes: kBasic* of the unit blob (1 float, 2 double, 3 int,
// 4 uint, 5 bool, 7 + k sampler kind k, 68 structure, 69 interface block).

// ---- Usage codes (uint32 in descriptors and mapped records).
enum UsageCode : uint32_t {
  kUsagePosition = 0,
  kUsageNormal = 3,
  kUsagePointSize = 4,
  kUsageTexCoord = 5,
  kUsageColour = 10,
  kUsageFogCoord = 11,
  kUsageFragDepth = 12,
  kUsageSampler = 13,
  kUsageFrontSecondaryColour = 512,
  kUsageBackColour = 513,
  kUsageBackSecondaryColour = 514,
  kUsageFrontFacing = 517,
  kUsageFragCoord = 518,
  kUsageClipVertex = 519,
  kUsageClipDistance = 520,
  kUsageLayer = 521,
  kUsageUser = 522,
  kUsagePrimitiveId = 523,
  kUsageVertexId = 524,
  kUsageInstanceId = 525,
  kUsagePointCoord = 526,
  kUsageViewportIndex = 527,
  kUsageCullDistance = 528,
  kUsageSampleMask = 529,
};

// ---- Class codes (8 bits of the usage word). A class starts as the
// symbol's storage code; the built-ins recognised by name get their own.
enum ClassCode : uint8_t {
  kClassPlain = kStoragePlain,
  kClassVertexInput = kStorageVertexInput,
  kClassInput = kStorageInput,
  kClassOutput = kStorageOutput,
  kClassUniform = kStorageUniform,
  kClassBindableUniform = kStorageBindableUniform,
  kClassVertexId = 0x0F,
  kClassInstanceId = 0x10,
  kClassPosition = 0x11,
  kClassPointSize = 0x12,
  kClassClipVertex = 0x13,
  kClassFrontFacing = 0x14,
  kClassFragCoord = 0x15,
  kClassPrimitiveId = 0x16,  // gl_PrimitiveID outside the geometry stage
  kClassPointCoord = 0x17,
  kClassLayer = 0x18,           // gl_Layer outside the geometry stage
  kClassClipDistanceIn = 0x1A,  // gl_ClipDistance of the fragment stage
  kClassCullDistanceIn = 0x1B,
  kClassSampleMaskIn = 0x1C,
  kClassFragColour = 0x1D,
  kClassFragDepth = 0x1E,
  kClassPointSizeIn = 0x1F,
  kClassPositionIn = 0x20,
  kClassClipVertexIn = 0x21,
  kClassVerticesIn = 0x22,
  kClassPrimitiveIdIn = 0x23,
  kClassPrimitiveIdOut = 0x24,  // gl_PrimitiveID of the geometry stage
  kClassLayerOut = 0x25,        // gl_Layer of the geometry stage
  kClassViewportIndex = 0x26,
  kClassClipDistance = 0x27,
  kClassCullDistance = 0x28,
  kClassSampleMask = 0x29,
};

// Built-in storage codes of the front end that settle the usage by
// themselves (the class stays the storage code).
enum BuiltinStorageCode : uint8_t {
  kBuiltinStorageVertexId = 15,
  kBuiltinStorageInstanceId = 16,
  kBuiltinStorageFrontFacing = 20,
  kBuiltinStorageFragCoord = 21,
  kBuiltinStoragePrimitiveId = 22,
  kBuiltinStoragePointCoord = 23,
  kBuiltinStoragePointSize = 31,
  kBuiltinStoragePosition = 32,
  kBuiltinStorageClipVertex = 33,
  kBuiltinStoragePrimitiveIdIn = 35,
};

// ---- Built-in uniform state codes (8 bits).
inline constexpr uint32_t kUniformStateCodes = 201;             // 1 to 201; 0 for user uniforms
inline constexpr uint8_t kUniformStateLightSource = 40;         // + 12 light + field
inline constexpr uint8_t kUniformStateFrontLightProduct = 139;  // + 3 light + field
inline constexpr uint8_t kUniformStateBackLightProduct = 163;
inline constexpr uint8_t kUniformStateRectTextureConstant = 201;

// ---- Attribute kinds of the binding-table rows.
enum AttribKind : uint32_t {
  kAttribKindPosition = 0,
  kAttribKindGenericInput = 1,
  kAttribKindNormal = 2,
  kAttribKindPointSize = 3,
  kAttribKindTexCoord = 4,
  kAttribKindGenericOutput = 5,
  kAttribKindColour = 6,
  kAttribKindFogCoord = 7,
  kAttribKindBackColour = 8,
  kAttribKindClipVertex = 9,
  kAttribKindFrontFacing = 10,
  kAttribKindPrimitiveId = 11,
  kAttribKindVertexId = 12,
  kAttribKindInstanceId = 13,
  kAttribKindPointCoord = 14,
  // The kind of usages that have none of their own (fragment depth, clip
  // and cull distance, layer, viewport index, sample mask): a varying, which
  // the GL side maps onto no fixed attribute slot.
  kAttribKindNoSlot = kAttribKindGenericOutput,
};

// ---- The link's usage state, kept in the per-thread record's link band.
enum UsageCounter : int {
  kUsageCounterVertexInputs = 0,
  kUsageCounterVertexOutputs = 1,
  kUsageCounterGeometryInputs = 2,
  kUsageCounterGeometryOutputs = 3,
  kUsageCounterFragmentInputs = 4,
  kUsageCounters = 5,
};
inline constexpr int kPointCoordStages = 5;  // one flag per stage code 0 to 4
struct link_usage_state {
  uint32_t usageIndex[kUsageCounters];        // running usage indices of user varyings
  uint32_t colourSlotMask;                    // bit i: fragment colour slot i taken (bits 0-15)
  uint8_t pointCoordRead[kPointCoordStages];  // 1 when the stage reads gl_PointCoord
};
// Clears the counters, the colour slots and the point-coordinate flags; the
// end of every link does this.
void clear_link_usage_state(link_usage_state* state);

// ---- GetD3DUsage.
// Descriptor flag bits that GetD3DUsage settles.
inline constexpr uint8_t kRegDescBindable = 1u << 1;
inline constexpr uint8_t kRegDescNamedBlock = 1u << 2;
inline constexpr uint8_t kRegDescInstanceName = 1u << 3;

struct d3d_usage {
  uint32_t usageCode;
  uint16_t usageWord;        // bits 0-3 usage index, 4-11 class code, 12-15 qualifier class
  uint8_t flags;             // kRegDesc* bits
  uint32_t blockNameOffset;  // string offset of the block name when kRegDescNamedBlock
};
constexpr uint8_t usage_index_of(uint16_t usageWord) { return usageWord & 0xF; }
constexpr uint8_t class_code_of(uint16_t usageWord) { return (usageWord >> 4) & 0xFF; }
constexpr uint8_t qualifier_nibble_of(uint16_t usageWord) { return usageWord >> 12; }

// What GetD3DUsage reads of a symbol: its record's prefix word and, from
// the descriptor's layout root, the name, size and explicit location.
struct d3d_usage_symbol {
  uint32_t prefix;           // the record's prefix word
  const char* name;          // the symbol's name
  uint32_t size;             // bytes of the whole symbol, all elements
  uint8_t explicitLocation;  // 1 when the declaration gave a location
  uint16_t location;
};

// The usage code, usage index, class code and flags of a symbol of the stage
// (kShaderKind*: 0 vertex, 3 geometry, 4 fragment). User varyings take
// their usage index from the state's counters, fragment outputs a colour
// slot. kCodeRefused: no colour slot is free for a fragment output without
// a location. kCodeLinkFailure: a user varying of another stage code.
CodeStatus GetD3DUsage(link_usage_state* state, const d3d_usage_symbol& symbol, uint32_t stageCode,
                       d3d_usage* out);
// The same for symbol record `symbol` of a unit blob of `length` bytes;
// kCodeLinkFailure also for a name the blob does not hold.
CodeStatus GetD3DUsage(link_usage_state* state, const rtl_unit_dump* unit, size_t length,
                       const rtl_symbol_record* symbol, uint32_t stageCode, d3d_usage* out);

// ---- GetUniformType.
// The state code of a uniform name (exact comparison): 0 for a name that
// does not begin with "gl_", 1 to 201 for the built-ins. kCodeLinkFailure
// (reported) for a "gl_" name that is none of them.
CodeStatus GetUniformType(const char* name, uint8_t* stateCode);

// ---- GetAttribKind.
struct attrib_kind {
  uint32_t kind;
  uint32_t index;
};
attrib_kind GetAttribKind(uint32_t usageCode, bool input, uint32_t usageIndex,
                          uint32_t defaultKind = kAttribKindNoSlot);
