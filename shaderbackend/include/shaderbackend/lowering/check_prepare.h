// The check and prepare slots of the opcode rows. A check accepts (nonzero)
// or refuses an IL instruction before it is lowered; a prepare adjusts the
// translation's working copy (usage marks, integer modifiers, immediates,
// write masks) and may emit instructions at the insertion point.
#pragma once

#include <cstdint>

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

// Operand-shape support.
int scIsWritableDestination(const ScIlDestOperand* dst);
// It is given one const operand and neither the host nor the owning instruction, so a rule that
// depends on the opcode or on the other operands has to be tested by the caller.
int scIsReadableSource(const ScIlOperand* src);
// The shape checks from here to scCheck2Dst3Src take a const record and no host. They therefore
// cannot adjust the instruction, and their type differs from that of a check slot, which takes the
// host first; a slot reaches them by a call with its own `il`.
int scCheck1Dst1Src(const ScIlInstruction* il);
int scCheck1Dst2Src(const ScIlInstruction* il);
int scCheck1Dst3Src(const ScIlInstruction* il);
// This is the shape of Direct3D 11's bfi, which reads a width, an offset, the bits to insert and
// the value they go into.
int scCheck1Dst4Src(const ScIlInstruction* il);
// Direct3D 10's sincos has this shape: one source, with the sine and the cosine as separate
// destinations, either of which a program may give as null.
int scCheck2Dst1Src(const ScIlInstruction* il);
int scCheck2Dst2Src(const ScIlInstruction* il);
// Direct3D 11's swapc has this shape: a condition and two values in, the two conditionally
// exchanged values out.
int scCheck2Dst3Src(const ScIlInstruction* il);
// Signedness matters because the same 16 bits stand for two values: 0x8000 in kImmediate16 reads
// as 32768 through scHwGet but as -32768 through scHwGetSigned. A wider value has to be kept out
// of the field beforehand, since scHwSet masks without reporting it: 0x12345 would be stored as
// 0x2345.
int scFitsImmediate16(uint32_t value, int isSigned);
// Works on the caller's record in place and returns nothing, so a caller that needs to know what
// changed must look at the operands again. Exchanging sources keeps the result only for
// commutative operations: 3 + x equals x + 3, but 3 - x is not x - 3. The position counts because
// the hardware word's extended field, bits 12-31, replaces source 1.
void scInlineSmallImmediates(ScIlInstruction* il, int swapAllowed, int isSigned);
// The record is not const, so source numbers noted before the call may no longer hold after it. In
// the hardware word the constant-buffer fields (buffer, component, offset) lie in bits 12-31, the
// place of source 1, which is why the second position suits a constant.
int scMoveConstantSourceSecond(ScIlInstruction* il);
// The empty list means no parameters in C++, so its type matches neither the check nor the prepare
// signature declared below.
int scReturnOne();

// Check slots.
#define SC_CHECK_SLOTS(X) \
  X(scCheckAbs) \
  X(scCheckAdd) \
  X(scCheckAll) \
  X(scCheckAnd) \
  X(scCheckAny) \
  X(scCheckArl) \
  X(scCheckAtomic) \
  X(scCheckAve) \
  X(scCheckBem) \
  X(scCheckBfi) \
  X(scCheckBfrev) \
  X(scCheckBreak) \
  X(scCheckBreakSm3) \
  X(scCheckBreakp) \
  X(scCheckBufinfo) \
  X(scCheckCall) \
  X(scCheckCallc) \
  X(scCheckCallnz) \
  X(scCheckCase) \
  X(scCheckClamp) \
  X(scCheckCmp) \
  X(scCheckCnd) \
  X(scCheckContinue) \
  X(scCheckContinuec) \
  X(scCheckCos) \
  X(scCheckCountbits) \
  X(scCheckCrossProduct) \
  X(scCheckCut) \
  X(scCheckDeal) \
  X(scCheckDeclaration) \
  X(scCheckDef) \
  X(scCheckDefaultSm4) \
  X(scCheckDefb) \
  X(scCheckDefi) \
  X(scCheckDerivX) \
  X(scCheckDerivY) \
  X(scCheckDiscard) \
  X(scCheckDiv) \
  X(scCheckDp2) \
  X(scCheckDp2add) \
  X(scCheckDp3) \
  X(scCheckDp4) \
  X(scCheckDph) \
  X(scCheckDst) \
  X(scCheckElse) \
  X(scCheckEmit) \
  X(scCheckEmitcut) \
  X(scCheckEndif) \
  X(scCheckEndloop) \
  X(scCheckEndloopSm3) \
  X(scCheckEndrep) \
  X(scCheckEndswitch) \
  X(scCheckEq) \
  X(scCheckExp) \
  X(scCheckExpe) \
  X(scCheckExpp) \
  X(scCheckF16tof32) \
  X(scCheckF32tof16) \
  X(scCheckFcall) \
  X(scCheckFirstbitHi) \
  X(scCheckFirstbitLo) \
  X(scCheckFirstbitShi) \
  X(scCheckFlr) \
  X(scCheckFrc) \
  X(scCheckFtoi) \
  X(scCheckFtou) \
  X(scCheckGather4) \
  X(scCheckGather4C) \
  X(scCheckGather4Po) \
  X(scCheckGather4PoC) \
  X(scCheckGe) \
  X(scCheckIadd) \
  X(scCheckIbfe) \
  X(scCheckIclamp) \
  X(scCheckIdiv) \
  X(scCheckIeq) \
  X(scCheckIf) \
  X(scCheckIfSm3) \
  X(scCheckIfSm4) \
  X(scCheckIge) \
  X(scCheckIlt) \
  X(scCheckImad) \
  X(scCheckImax) \
  X(scCheckImin) \
  X(scCheckImmAtomic) \
  X(scCheckImul) \
  X(scCheckIne) \
  X(scCheckIneg) \
  X(scCheckIsInf) \
  X(scCheckIsNan) \
  X(scCheckIshl) \
  X(scCheckIshr) \
  X(scCheckItof) \
  X(scCheckLabel) \
  X(scCheckLd) \
  X(scCheckLdMs) \
  X(scCheckLdRaw) \
  X(scCheckLdStruct) \
  X(scCheckLdUavTyped) \
  X(scCheckLit) \
  X(scCheckLod) \
  X(scCheckLog) \
  X(scCheckLoge) \
  X(scCheckLogp) \
  X(scCheckLoop) \
  X(scCheckLoopSm4) \
  X(scCheckLrp) \
  X(scCheckLt) \
  X(scCheckM3x2) \
  X(scCheckM3x3) \
  X(scCheckM3x4) \
  X(scCheckM4x3) \
  X(scCheckM4x4) \
  X(scCheckMad) \
  X(scCheckMax) \
  X(scCheckMin) \
  X(scCheckMix) \
  X(scCheckMod) \
  X(scCheckMov) \
  X(scCheckMova) \
  X(scCheckMovc) \
  X(scCheckMul) \
  X(scCheckNor) \
  X(scCheckNot) \
  X(scCheckNrm) \
  X(scCheckNrm2) \
  X(scCheckNrm3) \
  X(scCheckNrm4) \
  X(scCheckOr) \
  X(scCheckPack) \
  X(scCheckPow) \
  X(scCheckRcp) \
  X(scCheckRep) \
  X(scCheckResinfo) \
  X(scCheckRet) \
  X(scCheckRetc) \
  X(scCheckRoundNe) \
  X(scCheckRoundNi) \
  X(scCheckRoundPi) \
  X(scCheckRoundZ) \
  X(scCheckRsq) \
  X(scCheckSample) \
  X(scCheckSampleB) \
  X(scCheckSampleC) \
  X(scCheckSampleCB) \
  X(scCheckSampleCD) \
  X(scCheckSampleCL) \
  X(scCheckSampleCLz) \
  X(scCheckSampleD) \
  X(scCheckSampleL) \
  X(scCheckSampleinfo) \
  X(scCheckSamplepos) \
  X(scCheckSetp) \
  X(scCheckSge) \
  X(scCheckSgn) \
  X(scCheckSgt) \
  X(scCheckSign) \
  X(scCheckSin) \
  X(scCheckSincos) \
  X(scCheckSincosSm4) \
  X(scCheckSlt) \
  X(scCheckSm3Dcl) \
  X(scCheckSne) \
  X(scCheckSqrt) \
  X(scCheckSstep) \
  X(scCheckStRaw) \
  X(scCheckStStruct) \
  X(scCheckStUavTyped) \
  X(scCheckStep) \
  X(scCheckSub) \
  X(scCheckSwapc) \
  X(scCheckSwitch) \
  X(scCheckSwz) \
  X(scCheckTex) \
  X(scCheckTexbem) \
  X(scCheckTexbeml) \
  X(scCheckTexdepth) \
  X(scCheckTexdp3) \
  X(scCheckTexdp3tex) \
  X(scCheckTexkill) \
  X(scCheckTexldd) \
  X(scCheckTexldl) \
  X(scCheckTexldlC) \
  X(scCheckTexm3x2depth) \
  X(scCheckTexm3x2pad) \
  X(scCheckTexm3x2tex) \
  X(scCheckTexm3x3) \
  X(scCheckTexm3x3pad) \
  X(scCheckTexm3x3spec) \
  X(scCheckTexm3x3tex) \
  X(scCheckTexm3x3vspec) \
  X(scCheckTexreg2ar) \
  X(scCheckTexreg2gb) \
  X(scCheckTexreg2rgb) \
  X(scCheckUaddc) \
  X(scCheckUbfe) \
  X(scCheckUdiv) \
  X(scCheckUge) \
  X(scCheckUlt) \
  X(scCheckUmad) \
  X(scCheckUmax) \
  X(scCheckUmin) \
  X(scCheckUmul) \
  X(scCheckUnpack) \
  X(scCheckUshr) \
  X(scCheckUsubb) \
  X(scCheckUtof) \
  X(scCheckXor)
// X(scCheckAbs) turns into `int scCheckAbs(ScHost* host, ScIlInstruction* il);`. The semicolon
// belongs to the macro because the list separates its entries by spaces alone. `il` is not const
// here, unlike in the shape checks.
#define SC_DECLARE_CHECK(name) int name(ScHost* host, ScIlInstruction* il);
// A name added to the list is declared here with no further edit, but still needs a definition of
// exactly this signature once it is used. The list macro stays defined, so an includer can expand
// it again with another X. The check for the immediate constant buffer is not in the list;
// declarations.h declares it by hand.
SC_CHECK_SLOTS(SC_DECLARE_CHECK)
#undef SC_DECLARE_CHECK

// Prepare slots.
#define SC_PREPARE_SLOTS(X) \
  X(scPrepareAtomic) \
  X(scPrepareDefault) \
  X(scPrepareDerivX) \
  X(scPrepareDerivY) \
  X(scPrepareDp2add) \
  X(scPrepareIadd) \
  X(scPrepareIdiv) \
  X(scPrepareIeq) \
  X(scPrepareIf) \
  X(scPrepareIge) \
  X(scPrepareIlt) \
  X(scPrepareImad) \
  X(scPrepareImax) \
  X(scPrepareImin) \
  X(scPrepareImmAtomic) \
  X(scPrepareImul) \
  X(scPrepareIne) \
  X(scPrepareIneg) \
  X(scPrepareIshl) \
  X(scPrepareIshr) \
  X(scPrepareItof) \
  X(scPrepareLdMs) \
  X(scPrepareLdRaw) \
  X(scPrepareLdStruct) \
  X(scPrepareLdUavTyped) \
  X(scPrepareLrp) \
  X(scPrepareNot) \
  X(scPrepareSampleL) \
  X(scPrepareSgn) \
  X(scPrepareSincos) \
  X(scPrepareStRaw) \
  X(scPrepareStStruct) \
  X(scPrepareStUavTyped) \
  X(scPrepareTexldd) \
  X(scPrepareUaddc) \
  X(scPrepareUdiv) \
  X(scPrepareUge) \
  X(scPrepareUlt) \
  X(scPrepareUmad) \
  X(scPrepareUmax) \
  X(scPrepareUmin) \
  X(scPrepareUmul) \
  X(scPrepareUshr) \
  X(scPrepareUsubb) \
  X(scPrepareUtof)
#define SC_DECLARE_PREPARE(name) int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
SC_PREPARE_SLOTS(SC_DECLARE_PREPARE)
#undef SC_DECLARE_PREPARE
