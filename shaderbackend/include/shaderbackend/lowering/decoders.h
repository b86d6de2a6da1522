// The decode slots of the opcode rows: each reads the operand and
// declaration tokens of one token instruction into its IL record, starting
// after the token the cursor addresses and leaving the cursor on the last
// token it consumed. None reads at or past state->tokenEnd (which the SM4/5
// reader narrows to the instruction's end while a decoder runs). Declarations
// that size compile-state tables record their values here; a number outside
// its table, or a growth that does not fit, fails the decode (0).
#pragma once

#include <cstdint>

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

#define SC_DECODE_SLOTS(X) \
  X(scDecodeSm3FlowControl) \
  X(scDecodeSm3Instruction) \
  X(scDecodeSm3Dcl) \
  X(scDecodeSm3Def) \
  X(scDecodeDefb) \
  X(scDecodeSwz) \
  X(scDecodeSm4Instruction) \
  X(scDecodeDclResource) \
  X(scDecodeDclConstantbuffer) \
  X(scDecodeDclSampler) \
  X(scDecodeDclIndexRange) \
  X(scDecodeDclPrimitive) \
  X(scDecodeDclCount) \
  X(scDecodeDclInputOutput) \
  X(scDecodeDclSystemValue) \
  X(scDecodeDclIndexableTemp) \
  X(scDecodeHsDecls) \
  X(scDecodeHsControlPointPhase) \
  X(scDecodeHsForkPhase) \
  X(scDecodeHsJoinPhase) \
  X(scDecodeDclControlPointCount) \
  X(scDecodeDclTessellatorDomain) \
  X(scDecodeDclTessellatorPartitioning) \
  X(scDecodeDclTessellatorOutputPrimitive) \
  X(scDecodeDclHsMaxTessfactor) \
  X(scDecodeDclHsForkInstances) \
  X(scDecodeDclHsJoinInstances) \
  X(scDecodeFcall) \
  X(scDecodeEmitStream) \
  X(scDecodeDclStream) \
  X(scDecodeDclFunctionBody) \
  X(scDecodeDclFunctionTable) \
  X(scDecodeDclInterface) \
  X(scDecodeDclTgsmRaw) \
  X(scDecodeDclTgsmStruct) \
  X(scDecodeDclResourceRaw) \
  X(scDecodeDclUavRaw) \
  X(scDecodeDclUavStruct) \
  X(scDecodeDclResourceStruct) \
  X(scDecodeDclUavTyped) \
  X(scDecodeDclThreadGroup) \
  X(scDecodeDclGsInstanceCount)
// (host, cursor, record, a, b): SM1-3 a = out relative-source flag, b = out
// count of the destination's address token; SM4/5 a, b = the row's
// destination and source counts. scDecodeNop and scDecodeSm3Reserved are
// declared in opcode_info.h.
#define SC_DECLARE_DECODE(name) \
  int name(ScHost* host, const uint32_t** cursor, ScIlInstruction* record, int* a, int* b);
SC_DECODE_SLOTS(SC_DECLARE_DECODE)
#undef SC_DECLARE_DECODE

// The generic SM4/5 operand reading: `dsts` destination operands (control
// bits supply saturate), then `srcs` source operands in slot order. 1, or 0
// when an operand runs past the end or is malformed.
int scDecodeSm4Operands(ScHost* host, const uint32_t** cursor, ScIlInstruction* record, int dsts,
                        int srcs);

// Fields of ScInterface the interface declaration fills.
inline constexpr uint32_t kScInterfaceDynamic = 1u << 0, kScInterfaceFirstOfArray = 1u << 1;
inline uint32_t& scInterfaceFlags(ScInterface& i) { return i.pass0[0]; }
inline uint32_t& scInterfaceCallSites(ScInterface& i) { return i.pass0[1]; }  // the stride
inline uint32_t& scInterfaceCallSiteBase(ScInterface& i) { return i.pass1; }

// The shared-memory array grows in steps of this many 16-byte entries.
inline constexpr uint32_t kScSharedMemoryStep = 16, kScSharedMemoryEntry = 16;

// Hull programs: ScProgram::hullHighestOutput[0] is the control-point
// phase's highest output register, [1] that of the patch-constant phases.
