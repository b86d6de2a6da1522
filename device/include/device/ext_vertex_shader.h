// EXT_vertex_shader on the hardware side: symbol records, bound built-in
// parameters, the translation of a definition into a vs_2_0 token program,
// its compile, and its constants at draw time.
#pragma once

#include <cstdint>

#include "device/ffx_state.h"
#include "device/token_writer.h"
#include "gl/vertex_shader_ext.h"

struct GLContext;
struct HwContext;
struct HwShader;

inline constexpr uint32_t kFfExtMaxTemps = 12;
inline constexpr uint32_t kFfExtConstantSlots = 256;

// The writer of one EXT vertex shader.
struct FfExtShaderWriter {
  TokenProgramWriter tokens;
  uint32_t declarationCount, instructionCount;  // tokens written
  uint32_t definitionSerial, constantSerial, compiledSerial, seenConstantSerial;
  HwShader* shader;
  uint8_t written;
  uint8_t hasBoundState;
  uint32_t attributeMask;
  uint32_t fixedConstant;  // register of the fixed constant, 256 none
  uint32_t constantCount, tempCount;
  FfStateBindings bindings;
  int32_t itemOfSlot[kFfExtConstantSlots];  // -1 none
  int32_t inputMap[32];                     // -1 none
};

// ---- symbol record fields ----
constexpr uint32_t __glQ7ExcExtSymbolType(const FfExtSymbol& s) { return s.word0 & 3; }
constexpr uint32_t __glQ7ExcExtSymbolSwizzle(const FfExtSymbol& s) { return s.word0 >> 6 & 0xFF; }
constexpr uint32_t __glQ7ExcExtSymbolMask(const FfExtSymbol& s) {
  return (s.word0 >> 14 & 3) | (s.word1 & 3) << 2;
}
constexpr uint32_t __glQ7ExcExtSymbolRegisters(const FfExtSymbol& s) { return s.word1 >> 2 & 7; }
constexpr bool __glQ7ExcExtSymbolUsed(const FfExtSymbol& s) { return (s.word1 & kGLExtSymbolUsed) != 0; }
constexpr uint32_t __glQ7ExcExtSymbolRegister(const FfExtSymbol& s) { return s.word1 >> 6; }
inline void __glQ7ExcSetExtSymbolRegister(FfExtSymbol* s, uint32_t reg) {
  s->word1 = uint16_t((s->word1 & 0x3F) | (reg & 0x3FF) << 6);
}

// ---- device-table slots 161-173 ----
uint32_t __glQ7ExcBeginVertexShaderEXT(GLContext* gc, GLVertexShaderEXT* shader);
uint32_t __glQ7ExcEndVertexShaderEXT(GLContext* gc, GLVertexShaderEXT* shader);
uint32_t __glQ7ExcValidateVertexShaderEXT(GLContext* gc, GLVertexShaderEXT* shader);
uint32_t __glQ7ExcDeleteVertexShaderEXT(GLContext* gc, GLVertexShaderEXT* shader);
// Parses four output selectors into the record's swizzle fields; an invalid
// one sets the bound shader's error bit and gives 0.
uint32_t __glQ7ExcSwizzleEXT(GLContext* gc, uint32_t x, uint32_t y, uint32_t z, uint32_t w,
                             GLExtOpRecord* record);
uint32_t __glQ7ExcWriteMaskEXT(GLContext* gc, uint32_t x, uint32_t y, uint32_t z, uint32_t w,
                               uint32_t* mask);
// The first symbol id, or 0.
uint32_t __glQ7ExcGenSymbolsEXT(GLContext* gc, GLVertexShaderEXTState* def,
                                GLVertexShaderEXT* shader, uint32_t dataType, uint32_t storage,
                                uint32_t range, uint32_t count);
uint32_t __glQ7ExcBindLightParameterEXT(GLContext* gc, uint32_t light, uint32_t value);
uint32_t __glQ7ExcBindMaterialParameterEXT(GLContext* gc, uint32_t face, uint32_t value);
// Binds coordinate `coord` (0-3, s-q) of texture unit `unit`.
uint32_t __glQ7ExcBindTexGenParameterEXT(GLContext* gc, uint32_t unit, uint32_t coord,
                                         uint32_t value);
uint32_t __glQ7ExcBindTextureUnitParameterEXT(GLContext* gc, uint32_t unit, uint32_t value);
uint32_t __glQ7ExcBindParameterEXT(GLContext* gc, uint32_t value);
uint32_t __glQ7ExcSetLocalConstantEXT(GLContext* gc, GLVertexShaderEXT* shader);

// ---- translation steps ----
// Assigns input registers and writes their dcl tokens (3 per input) into
// `dcl`; the number of tokens written.
uint32_t __glQ7ExcAssignExtInputs(GLVertexShaderEXTState* def, FfExtShaderWriter* w, uint32_t* dcl);
// False when the constants do not fit in the constant file.
// The local constants and locals are the shader's.
bool __glQ7ExcAssignExtConstants(GLVertexShaderEXTState* def, GLVertexShaderEXT* shader,
                                 FfExtShaderWriter* w);
void __glQ7ExcAssignExtLocals(GLVertexShaderEXT* shader, FfExtShaderWriter* w);

// ---- draw time ----
void __glQ7ExcBindVertexShaderEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w);
void __glQ7ExcUploadVertexShaderConstantsEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w);
void __glQ7ExcUploadInvariantsEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w);
void __glQ7ExcUploadLocalConstantsEXT(GLContext* gc, HwContext* hwc, GLVertexShaderEXT* shader);
void __glQ7ExcWriteBoundStateConstantsEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w,
                                          bool full);
void __glQ7ExcWritePendingProductsEXT(GLContext* gc, HwContext* hwc, FfExtShaderWriter* w);
void __glQ7ExcSetExtTexCoordKey(HwContext* hwc);
// Context destruction: the default shader's writer and compiled shader.
void __glQ7ExcFreeDefaultVertexShaderEXT(GLContext* gc);
