// ATI_fragment_shader on the hardware side: each definition command becomes
// ps_1_4 tokens as it arrives; the end joins the two passes, adds the moves
// that give unwritten registers their start value and compiles the program.
#pragma once

#include <cstdint>

#include "device/hw_shader.h"
#include "device/token_writer.h"

struct GLContext;
struct HwContext;
struct GLAtiFragmentShader;

// The token buffer of a definition: declarations grow down from the split
// point (the version token goes in front of them at the end), instructions
// grow up from it.
inline constexpr uint32_t kFfAtiDeclarationTokens = 64;
inline constexpr uint32_t kFfAtiInstructionTokens = 832;
inline constexpr uint32_t kFfAtiBufferBytes =
    (kFfAtiDeclarationTokens + kFfAtiInstructionTokens) * 4;
inline constexpr uint32_t kFfAtiZeroOneConstant = 8;

// The writer of an ATI shader: the token writer with the bookkeeping of the
// definition and of its compiled shader. The instructions of a definition in
// progress are gathered in the defining context's pass state
// (FfAtiPassState::instructionCursor) and copied here at its end.
struct FfAtiWriter {
  TokenProgramWriter tokens;
  uint32_t* split;              // start of the instruction area in tokens.buffer
  uint32_t* declarationCursor;  // next declaration goes just below it
  uint32_t declarationCount;    // tokens
  uint32_t instructionCount;    // tokens
  uint32_t definitionSerial;
  uint32_t compiledSerial;
  TokenProgramHolder compiled;
  uint8_t written;  // the last constant upload wrote a slot
};

// One argument of a recorded colour or alpha op.
struct FfAtiArgument {
  uint32_t argument;
  uint32_t replicate;
  uint32_t modifier;
};
// A colour or alpha op as the handler reads it.
struct FfAtiOp {
  uint32_t op;
  uint32_t coIssue;
  uint32_t dst;
  uint32_t dstMask;
  uint32_t dstMod;
  uint32_t count;  // 1-3
  FfAtiArgument args[3];
};

// ---- device-table slots 148-160 ----
uint32_t __glQ7ExcValidateFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t);
uint32_t __glQ7ExcDeleteFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* sh);
uint32_t __glQ7ExcBeginFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* sh);
uint32_t __glQ7ExcEndFragmentShaderATI(GLContext* gc, GLAtiFragmentShader* sh);
uint32_t __glQ7ExcPassTexCoordATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t dst,
                                  uint32_t coord, uint32_t swizzle);
uint32_t __glQ7ExcSampleMapATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t dst,
                               uint32_t interp, uint32_t swizzle);
uint32_t __glQ7ExcColorFragmentOp1ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                      uint32_t a1, uint32_t a1Rep, uint32_t a1Mod);
uint32_t __glQ7ExcColorFragmentOp2ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                      uint32_t a1, uint32_t a1Rep, uint32_t a1Mod, uint32_t a2,
                                      uint32_t a2Rep, uint32_t a2Mod);
uint32_t __glQ7ExcColorFragmentOp3ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                      uint32_t a1, uint32_t a1Rep, uint32_t a1Mod, uint32_t a2,
                                      uint32_t a2Rep, uint32_t a2Mod, uint32_t a3,
                                      uint32_t a3Rep, uint32_t a3Mod);
uint32_t __glQ7ExcAlphaFragmentOp1ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMod, uint32_t a1,
                                      uint32_t a1Rep, uint32_t a1Mod);
uint32_t __glQ7ExcAlphaFragmentOp2ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMod, uint32_t a1,
                                      uint32_t a1Rep, uint32_t a1Mod, uint32_t a2,
                                      uint32_t a2Rep, uint32_t a2Mod);
uint32_t __glQ7ExcAlphaFragmentOp3ATI(GLContext* gc, GLAtiFragmentShader* sh, uint32_t op,
                                      uint32_t dst, uint32_t dstMod, uint32_t a1,
                                      uint32_t a1Rep, uint32_t a1Mod, uint32_t a2,
                                      uint32_t a2Rep, uint32_t a2Mod, uint32_t a3,
                                      uint32_t a3Rep, uint32_t a3Mod);
uint32_t __glQ7ExcSetFragmentShaderConstantATI(GLContext* gc, GLAtiFragmentShader* sh,
                                               uint32_t index, float x, float y, float z,
                                               float w);

// ---- the translation steps ----
// Register number of GL_REG_k_ATI (k < 32); else bit 0 of the bad-argument byte and 0.
uint32_t __glQ7ExcDecodeAtiRegister(GLAtiFragmentShader* sh, uint32_t reg);
// A source token of GL_TEXTUREk (k < 8) or GL_REG_k_ATI (k < 32) without swizzle
// and modifier; else bad argument and the token of r0.
uint32_t __glQ7ExcDecodeAtiCoordSource(GLAtiFragmentShader* sh, uint32_t source);
// Token swizzle and source modifier of a routing swizzle; false (bad argument) for
// the forms that have none.
bool __glQ7ExcDecodeAtiSwizzle(GLAtiFragmentShader* sh, uint32_t swizzle, uint32_t* tokenSwizzle,
                               uint32_t* modifier);
// Moves the pass state on for a routing (true) or arithmetic command of `tokens`
// tokens; false (error bit) when the command is refused or does not fit.
bool __glQ7ExcAdvanceAtiPass(GLContext* gc, GLAtiFragmentShader* sh, bool routing,
                             uint32_t tokens);
// Translates a recorded op through the op table; unsupported ops set the error bit.
void __glQ7ExcDispatchAtiOp(GLContext* gc, GLAtiFragmentShader* sh, const FfAtiOp* op);
// The table handler of GL_MOV_ATI and GL_ADD_ATI-GL_CND0_ATI.
void __glQ7ExcTranslateAtiArithmeticOp(GLContext* gc, GLAtiFragmentShader* sh, const FfAtiOp* op);
// The handler of the ops that are not translated: sets the error bit.
void __glQ7ExcAtiOpUnsupported(GLContext* gc, GLAtiFragmentShader* sh, const FfAtiOp* op);
// Places the second pass behind the first: start moves, conflict copies,
// routing, arithmetic. False (error bit) when it does not fit.
bool __glQ7ExcAssembleAtiSecondPass(GLContext* gc, GLAtiFragmentShader* sh);

// ---- binding and constants ----
void __glQ7ExcBindFragmentShaderATI(GLContext* gc, HwContext* hwc, GLAtiFragmentShader* sh);
// Copies every context constant the shader reads and does not define into the
// fragment constant file.
void __glQ7ExcUploadFragmentShaderConstantsATI(GLContext* gc, HwContext* hwc,
                                               GLAtiFragmentShader* sh);
