// The tables of the declaration encoders: the system-value names written
// after some declarations, the declaration forms of outputs and fragment
// inputs, the interpolation of a qualifier class, the sampler and resource
// rows of each sampler basic type, and the geometry primitive codes.
// Control values are the control codes of GetOpecodeToken_SM40.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "interface/codes.h"
#include "interface/token_encoder.h"

// ---- System-value name tokens (256 and up private), by usage code.
struct ms_SystemValueName {
  uint32_t usage;
  uint32_t name;
};
inline constexpr ms_SystemValueName kMsSystemValueNames[] = {
    {kUsagePosition, 1},     {kUsageFragCoord, 1},
    {kUsageClipDistance, 2}, {kUsageCullDistance, 3},
    {kUsageLayer, 4},        {kUsageViewportIndex, 5},
    {kUsageVertexId, 6},     {kUsagePrimitiveId, 7},
    {kUsageInstanceId, 8},   {kUsageFrontFacing, 9},
    {kUsagePointSize, 256},  {kUsageClipVertex, 257},
    {kUsageColour, 258},     {kUsageFrontSecondaryColour, 259},
    {kUsageBackColour, 260}, {kUsageBackSecondaryColour, 261},
    {kUsagePointCoord, 262}, {kUsageSampleMask, 263},
};
inline constexpr size_t kMsSystemValueNameRows = 18;
static_assert(std::size(kMsSystemValueNames) == kMsSystemValueNameRows);

// The name token of a usage; 0 for a usage without one.
constexpr uint32_t ms_system_value_name(uint32_t usage) {
  for (const ms_SystemValueName& row : kMsSystemValueNames)
    if (row.usage == usage) return row.name;
  return 0;
}

// ---- Outputs declared with their system value (opcode 103), per stage.
// Every other output is a plain output (opcode 101); the depth output
// (usage 12) has its own form.
enum MsDeclStage : uint8_t { kMsDeclVertex = 1, kMsDeclGeometry = 2, kMsDeclFragment = 4 };
struct ms_OutputSystemValue {
  uint32_t usage;
  uint32_t control;
  uint8_t stages;  // MsDeclStage bits
};
inline constexpr ms_OutputSystemValue kMsOutputSystemValues[] = {
    {kUsagePosition, 8, kMsDeclVertex | kMsDeclGeometry},
    {kUsagePointSize, 8, kMsDeclVertex | kMsDeclGeometry},
    {kUsageColour, 8, kMsDeclVertex | kMsDeclGeometry},
    {kUsageClipVertex, 8, kMsDeclVertex | kMsDeclGeometry},
    {kUsageFrontSecondaryColour, 8, kMsDeclVertex | kMsDeclGeometry},
    {kUsageBackColour, 8, kMsDeclVertex | kMsDeclGeometry},
    {kUsageBackSecondaryColour, 8, kMsDeclVertex | kMsDeclGeometry},
    {kUsageClipDistance, 0, kMsDeclVertex | kMsDeclGeometry},
    {kUsageCullDistance, 0, kMsDeclVertex | kMsDeclGeometry},
    {kUsageLayer, 0, kMsDeclGeometry},
    {kUsageViewportIndex, 0, kMsDeclGeometry},
    {kUsageSampleMask, 0, kMsDeclFragment},
};
inline constexpr size_t kMsOutputSystemValueRows = 12;
static_assert(std::size(kMsOutputSystemValues) == kMsOutputSystemValueRows);

// ---- Fragment inputs with their own declaration; every other fragment input
// is an interpolated input (opcode 98) by its qualifier class. The primitive
// id has two rows: an interpolated constant input while a geometry stage
// passes it on, the system value otherwise.
enum MsPrimitiveIdRule : uint8_t { kMsAlways = 0, kMsWhenNotPassed = 1, kMsWhenPassed = 2 };
struct ms_FragmentInputRow {
  uint32_t usage;
  uint8_t rule;  // MsPrimitiveIdRule, against the primitive-id-passed flag
  uint32_t opcode;
  uint32_t control;
  uint32_t name;  // 0: none
};
inline constexpr ms_FragmentInputRow kMsFragmentInputs[] = {
    {kUsageColour, kMsAlways, kMsOpDclInputPsSiv, 8, 258},
    {kUsageFrontSecondaryColour, kMsAlways, kMsOpDclInputPsSiv, 8, 259},
    {kUsageFragCoord, kMsAlways, kMsOpDclInputPsSiv, 10, 1},
    {kUsageClipDistance, kMsAlways, kMsOpDclInputPsSiv, 0, 2},
    {kUsageLayer, kMsAlways, kMsOpDclInputPsSiv, 0, 4},
    {kUsageViewportIndex, kMsAlways, kMsOpDclInputPsSiv, 0, 5},
    {kUsageCullDistance, kMsAlways, kMsOpDclInputPsSiv, 0, 3},
    {kUsageSampleMask, kMsAlways, kMsOpDclInputPsSiv, 0, 263},
    {kUsagePrimitiveId, kMsWhenNotPassed, kMsOpDclInputPs, 7, 0},
    {kUsagePrimitiveId, kMsWhenPassed, kMsOpDclInputPsSgv, 0, 7},
    {kUsageFrontFacing, kMsAlways, kMsOpDclInputPsSgv, 0, 9},
    {kUsagePointCoord, kMsAlways, kMsOpDclInputPsSgv, 8, 262},
};
inline constexpr size_t kMsFragmentInputRows = 12;
static_assert(std::size(kMsFragmentInputs) == kMsFragmentInputRows);

// ---- Interpolation control of a varying input by its qualifier class
// (0 and 5 linear, 1 constant, 2 linear without perspective, 3 linear
// centroid, 4 without perspective, centroid).
inline constexpr uint32_t kMsInterpolationControls[] = {8, 7, 10, 9, 11, 8};
inline constexpr size_t kMsQualifierClasses = 6;
static_assert(std::size(kMsInterpolationControls) == kMsQualifierClasses);
// The qualifier nibble holds up to 15; a class outside the table is
// declared linear, like classes 0 and 5.
inline constexpr uint32_t kMsInterpolationFallback = 8;

// ---- Samplers: one row per sampler basic type 7 to 49 (7 + sampler kind).
enum MsSamplerMode : uint8_t {
  kMsSamplerDefault = 12,
  kMsSamplerComparison = 13,
  kMsSamplerCarried = 0,  // the mode of the last sampler declared by a row with its own
};
inline constexpr uint32_t kMsReturnFloat = 0x5555;
inline constexpr uint32_t kMsReturnSigned = 0x3333;
inline constexpr uint32_t kMsReturnUnsigned = 0x4444;
struct ms_SamplerRow {
  uint32_t dimension;   // the resource dimension control, 15 to 25
  uint32_t returnType;  // kMsReturn*
  uint8_t mode;         // MsSamplerMode
  bool fragmentOnly;    // cube arrays: no row in the vertex and geometry stages
};
inline constexpr uint32_t kMsSamplerFirstBasic = kBasicSamplerFirst;  // 7
inline constexpr ms_SamplerRow kMsSamplerRows[] = {
    {16, kMsReturnFloat, kMsSamplerDefault, false},        // 7 1D
    {17, kMsReturnFloat, kMsSamplerDefault, false},        // 8 2D
    {18, kMsReturnFloat, kMsSamplerDefault, false},        // 9 3D
    {19, kMsReturnFloat, kMsSamplerDefault, false},        // 10 cube
    {16, kMsReturnFloat, kMsSamplerComparison, false},     // 11 1D shadow
    {17, kMsReturnFloat, kMsSamplerComparison, false},     // 12 2D shadow
    {25, kMsReturnFloat, kMsSamplerCarried, false},        // 13 rectangle
    {25, kMsReturnFloat, kMsSamplerCarried, false},        // 14 rectangle shadow
    {20, kMsReturnFloat, kMsSamplerDefault, false},        // 15 1D array
    {21, kMsReturnFloat, kMsSamplerDefault, false},        // 16 2D array
    {20, kMsReturnFloat, kMsSamplerComparison, false},     // 17 1D array shadow
    {21, kMsReturnFloat, kMsSamplerComparison, false},     // 18 2D array shadow
    {19, kMsReturnFloat, kMsSamplerComparison, false},     // 19 cube shadow
    {16, kMsReturnSigned, kMsSamplerDefault, false},       // 20 integer 1D
    {17, kMsReturnSigned, kMsSamplerDefault, false},       // 21 integer 2D
    {18, kMsReturnSigned, kMsSamplerDefault, false},       // 22 integer 3D
    {19, kMsReturnSigned, kMsSamplerDefault, false},       // 23 integer cube
    {25, kMsReturnSigned, kMsSamplerCarried, false},       // 24 integer rectangle
    {20, kMsReturnSigned, kMsSamplerDefault, false},       // 25 integer 1D array
    {21, kMsReturnSigned, kMsSamplerDefault, false},       // 26 integer 2D array
    {16, kMsReturnUnsigned, kMsSamplerDefault, false},     // 27 unsigned 1D
    {17, kMsReturnUnsigned, kMsSamplerDefault, false},     // 28 unsigned 2D
    {18, kMsReturnUnsigned, kMsSamplerDefault, false},     // 29 unsigned 3D
    {19, kMsReturnUnsigned, kMsSamplerDefault, false},     // 30 unsigned cube
    {25, kMsReturnUnsigned, kMsSamplerCarried, false},     // 31 unsigned rectangle
    {20, kMsReturnUnsigned, kMsSamplerDefault, false},     // 32 unsigned 1D array
    {21, kMsReturnUnsigned, kMsSamplerDefault, false},     // 33 unsigned 2D array
    {15, kMsReturnFloat, kMsSamplerDefault, false},        // 34 buffer
    {15, kMsReturnSigned, kMsSamplerDefault, false},       // 35 integer buffer
    {15, kMsReturnUnsigned, kMsSamplerDefault, false},     // 36 unsigned buffer
    {23, kMsReturnFloat, kMsSamplerDefault, false},        // 37 2D multisample
    {24, kMsReturnFloat, kMsSamplerComparison, false},     // 38 2D multisample array
    {23, kMsReturnSigned, kMsSamplerDefault, false},       // 39 integer 2D multisample
    {24, kMsReturnSigned, kMsSamplerComparison, false},    // 40 integer 2D multisample array
    {23, kMsReturnUnsigned, kMsSamplerDefault, false},     // 41 unsigned 2D multisample
    {24, kMsReturnUnsigned, kMsSamplerComparison, false},  // 42 unsigned 2D multisample array
    {22, kMsReturnFloat, kMsSamplerDefault, true},         // 43 cube array
    {22, kMsReturnFloat, kMsSamplerDefault, true},         // 44 cube array shadow
    {22, kMsReturnSigned, kMsSamplerDefault, true},        // 45 integer cube array
    {22, kMsReturnSigned, kMsSamplerDefault, true},        // 46 integer cube array
    {22, kMsReturnUnsigned, kMsSamplerDefault, true},      // 47 unsigned cube array
    {22, kMsReturnUnsigned, kMsSamplerDefault, true},      // 48 unsigned cube array
    {17, kMsReturnFloat, kMsSamplerDefault, false},        // 49 external
};
inline constexpr size_t kMsSamplerRowCount = 43;
static_assert(std::size(kMsSamplerRows) == kMsSamplerRowCount);
// The basic type declared as a private resource kind (opcode 544) instead.
inline constexpr uint32_t kMsResourceKindBasic = 71;

// The row of a sampler basic type; null for a type without one.
constexpr const ms_SamplerRow* ms_sampler_row(uint32_t basicType) {
  uint32_t k = basicType - kMsSamplerFirstBasic;
  return k < kMsSamplerRowCount ? &kMsSamplerRows[k] : nullptr;
}

// ---- Geometry primitives, by the program's input and output codes 0 to 6;
// a code outside them selects 0.
struct ms_InputPrimitive {
  uint32_t verticesPerPrimitive;
  uint32_t control;
};
inline constexpr ms_InputPrimitive kMsInputPrimitives[] = {
    {1, 37}, {2, 38}, {0, 0}, {4, 40}, {3, 39}, {0, 0}, {6, 41},
};
inline constexpr uint32_t kMsOutputTopologies[] = {28, 29, 30, 33, 31, 32, 35};
inline constexpr size_t kMsPrimitiveCodes = 7;
static_assert(std::size(kMsInputPrimitives) == kMsPrimitiveCodes);
static_assert(std::size(kMsOutputTopologies) == kMsPrimitiveCodes);

// A geometry stage's output vertices are limited so that rows × vertices
// stays within this many.
inline constexpr uint32_t kMsGeometryOutputBudget = 256;
