// The tables a linked GLSL program's uniform, sampler, attribute and
// feedback commands work from, built from the link's binding tables after
// every successful link: uniform and sampler locations, the default storage
// of each constant-buffer slot, the built-in state uniforms the program
// reads, the sampler-to-unit map and the per-unit sampler lists, the
// attribute and fragment-output maps and the feedback varying matches.
//
// Stages of the binding tables and of these tables are numbered 0 vertex,
// 1 fragment, 2 geometry; the program's 48 sampler slots are the stage's
// slot plus the stage base (vertex 16, fragment 0, geometry 32).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/state.h"

struct GLContext;

inline constexpr uint32_t kGLSamplerSlotBase[3] = {16, 0, 32};
inline constexpr uint64_t kGLAllSamplerSlots = (uint64_t{1} << 48) - 1;
// The entries of the program's fragment outputs in attributeMap follow the
// 32 attribute slots.
inline constexpr int kGLAttribSlots = 32;
inline constexpr int kGLFragOutputs = 8;

// ---- the built-in state uniforms ----

inline constexpr uint32_t kGLBuiltinEntries = 304;
inline constexpr uint32_t kGLBuiltinLightBase = 14;
inline constexpr uint32_t kGLBuiltinUnitBase = 158;
inline constexpr uint32_t kGLBuiltinStateBase = 270;
inline constexpr uint32_t kGLBuiltinMaterialBase = 291;
inline constexpr uint32_t kGLBuiltinClipPlanes = 6;  // entries 273-278; planes 6 and 7 have none

// Group bits of builtinPresence.
inline constexpr uint32_t kGLBuiltinGroupMatrix = 1u << 1;
inline constexpr uint32_t kGLBuiltinGroupLight = 1u << 2;
inline constexpr uint32_t kGLBuiltinGroupUnit = 1u << 3;
inline constexpr uint32_t kGLBuiltinGroupState = 1u << 4;  // depth range, clip planes, point, fog
inline constexpr uint32_t kGLBuiltinGroupMaterial = 1u << 5;

// What a built-in state code marks: a matrix (field = matrix bit), a light
// field (field 0-17 of the light), a per-unit array (field 0-13 of the
// unit), a state bit (field = bit of stateFlags), the clip-plane array, or
// a material bit.
enum GLBuiltinClass : uint8_t {
  kGLBuiltinNone = 0,
  kGLBuiltinMatrix,
  kGLBuiltinLight,
  kGLBuiltinUnit,
  kGLBuiltinState,
  kGLBuiltinClipPlane,
  kGLBuiltinMaterial,
};
struct GLBuiltinStateCode {
  uint8_t kind;  // GLBuiltinClass
  uint8_t light;
  uint8_t field;
};
inline constexpr uint32_t kGLBuiltinStateCodes = 202;  // codes 0-201

namespace qm_builtin_detail {
constexpr GLBuiltinStateCode single(uint8_t kind, uint8_t field) { return {kind, 0, field}; }
struct StateCodeTable {
  GLBuiltinStateCode codes[kGLBuiltinStateCodes];
};
constexpr StateCodeTable makeStateCodes() {
  StateCodeTable t{};
  // Matrices: plain, transpose, inverse, inverse transpose of modelview,
  // projection and modelview-projection; the normal matrix and scale.
  constexpr uint8_t kMatrixCodes[14] = {1, 10, 6, 14, 2, 11, 7, 15, 3, 12, 8, 16, 5, 18};
  for (uint8_t n = 0; n < 14; ++n) t.codes[kMatrixCodes[n]] = single(kGLBuiltinMatrix, n);
  // The texture matrices are per-unit fields 9-12.
  constexpr uint8_t kTextureMatrixCodes[4] = {4, 13, 9, 17};
  for (uint8_t n = 0; n < 4; ++n)
    t.codes[kTextureMatrixCodes[n]] = single(kGLBuiltinUnit, uint8_t(9 + n));
  for (uint8_t n = 0; n < 3; ++n) t.codes[19 + n] = single(kGLBuiltinState, n);  // depth range
  t.codes[22] = single(kGLBuiltinClipPlane, 3);
  for (uint8_t n = 0; n < 7; ++n)
    t.codes[23 + n] = single(kGLBuiltinState, uint8_t(9 + n));                       // point
  for (uint8_t n = 0; n < 10; ++n) t.codes[30 + n] = single(kGLBuiltinMaterial, n);  // materials
  for (uint8_t l = 0; l < 8; ++l) {
    for (uint8_t f = 0; f < 12; ++f) t.codes[40 + 12 * l + f] = {kGLBuiltinLight, l, f};
    for (uint8_t p = 0; p < 3; ++p) {
      t.codes[139 + 3 * l + p] = {kGLBuiltinLight, l, uint8_t(12 + p)};  // front products
      t.codes[163 + 3 * l + p] = {kGLBuiltinLight, l, uint8_t(15 + p)};  // back products
    }
  }
  for (uint8_t n = 0; n < 3; ++n) t.codes[136 + n] = single(kGLBuiltinMaterial, uint8_t(10 + n));
  for (uint8_t n = 0; n < 9; ++n)
    t.codes[187 + n] = single(kGLBuiltinUnit, n);  // env colour, planes
  for (uint8_t n = 0; n < 5; ++n)
    t.codes[196 + n] = single(kGLBuiltinState, uint8_t(16 + n));  // fog
  t.codes[201] = single(kGLBuiltinUnit, 13);
  return t;
}
}  // namespace qm_builtin_detail

// By built-in state code: what the code marks; kGLBuiltinNone for code 0.
inline constexpr qm_builtin_detail::StateCodeTable kGLBuiltinStateCodeMap =
    qm_builtin_detail::makeStateCodes();

// The entry (0-303) of the built-in table that a code marks for light l or
// unit or clip plane j, or kGLBuiltinEntries when the code marks none.
constexpr uint32_t __glBuiltinEntryIndex(GLBuiltinStateCode c, uint32_t j) {
  switch (c.kind) {
    case kGLBuiltinMatrix: return c.field;
    case kGLBuiltinLight: return kGLBuiltinLightBase + 18u * c.light + c.field;
    case kGLBuiltinUnit: return kGLBuiltinUnitBase + 14u * j + c.field;
    case kGLBuiltinState: return kGLBuiltinStateBase + c.field;
    case kGLBuiltinClipPlane: return kGLBuiltinStateBase + 3 + j;
    case kGLBuiltinMaterial: return kGLBuiltinMaterialBase + c.field;
    default: return kGLBuiltinEntries;
  }
}

// Entry n (0-303) of the program's built-in table, in the order matrices,
// lights, units, state, material.
BuiltinUniformBinding& __glBuiltinEntry(GLBuiltinUniforms& b, uint32_t n);

// ---- the sampler target table ----

// The target code (texture target index plus one, 0 none) of a sampler data
// type code; 0 for any code that is no sampler with a target.
uint32_t __glSamplerTargetCode(uint32_t dataType);
bool __glIsBufferSampler(uint32_t dataType);

// ---- the builders, in the order a link runs them ----

void __glBuildProgramAttribMap(GLProgramObject* program);
void __glBuildProgramFragOutMap(GLProgramObject* program);
void __glBuildProgramSamplerMap(GLProgramObject* program);
bool __glBuildProgramConstantBuffers(GLContext* gc, GLProgramObject* program);
void __glBuildProgramUniformTables(GLContext* gc, GLProgramObject* program);
bool __glSumProgramUniformSizes(GLContext* gc, GLProgramObject* program);
bool __glBuildProgramFeedbackVaryings(GLContext* gc, GLProgramObject* program);

// Runs every builder in order after a successful compiler link; false (with
// the error recorded) at the first that fails, leaving the later tables as
// they were.
bool __glBuildProgramTables(GLContext* gc, GLProgramObject* program);

// Points the device's uniform-buffer table of the program at the owned
// storage of each constant-buffer slot (null for the others) and hands the
// slots' changed marks over to it, so that the next draw uploads their
// marked rows.
void __glSyncProgramUniformBuffers(GLProgramObject* program);

// Frees the location table, the feedback matches and every constant-buffer
// storage, leaving the fields empty: at program deletion.
void __glFreeProgramTables(GLContext* gc, GLProgramObject* program);

// ---- sampler units ----

// Rebuilds the current program's per-unit sampler lists and targets and
// its two-target flag.
void __glUpdateSamplerUnitTargets(GLContext* gc);
// True when a sampler of the program reads a unit whose fixed-function
// target (taken only without a fragment shader) differs from its own.
bool __glCheckSamplerTargetConflict(GLContext* gc, const GLProgramObject* program);

// ---- name lookups ----

// Splits "name[n]" into its base length and element; a name that does not
// end in ']' (or of three characters or fewer) is taken whole. False for a
// malformed subscript, and with GL_INVALID_OPERATION inside glBegin/glEnd.
bool __glParseUniformSubscript(GLContext* gc, const char* name, size_t* baseLength,
                               uint32_t* element, uint32_t* hasSubscript);
bool __glFindUniformLocation(GLContext* gc, const GLProgramObject* program, const char* name,
                             size_t baseLength, uint32_t element, uint32_t hasSubscript,
                             int32_t* location);
bool __glFindSamplerLocation(GLContext* gc, const GLProgramObject* program, const char* name,
                             size_t baseLength, uint32_t element, uint32_t hasSubscript,
                             int32_t* location);

// Appends text to the program's info log through the compiler.
void __glAppendProgramInfoLog(const GLProgramObject* program, const char* text);
