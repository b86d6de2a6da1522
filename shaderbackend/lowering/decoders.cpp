// The token decoders of the opcode rows.
#include "shaderbackend/lowering/decoders.h"

#include "shaderbackend/compile/readers.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

// Compared with the destination type in scDecodeSm3Dcl: only a dcl of this register type records a
// sampler type in the compile state.
constexpr uint32_t kSamplerType = 10;
constexpr uint32_t kImmediateType = 37;
constexpr uint32_t kIndexableTempType = 42;
// The phase kind that scDecodeHsControlPointPhase stores. It selects entry 0 of hullHighestOutput,
// and every other kind selects entry 1.
constexpr uint32_t kHullControlPointPhase = 2;

// Turns the int status into a bool, so the decoders can chain reads with || and stop at the first
// token that cannot be had.
bool take(const uint32_t** cursor, const ScIlInstruction* r, uint32_t* value) {
  return scTakeToken(cursor, r, value) != 0;
}

// ---- SM1-3 ----

// The destination parameter token and, when it announces one, its address
// token (reported through *extra).
bool sm3Dest(const uint32_t** cursor, ScIlInstruction* r, int* extra) {
  // The relative flag comes out of the parameter token itself, so that token must be decoded
  // before it is known whether an address token follows.
  uint32_t token = 0, relative = 0;
  if (!take(cursor, r, &token) || !scDecodeDestParamToken(token, r, &relative)) return false;
  if (relative) {
    if (!take(cursor, r, &token) || !scDecodeRelativeToken(token, &r->slot[kScIlDestAddressSlot]))
      return false;
    // Written only when an address token was read. In all other cases *extra keeps the caller's
    // value, and a null pointer is accepted.
    if (extra) *extra = 1;
  }
  return true;
}

// def, defi and defb: a destination that is not relatively addressed, then
// `words` value tokens into source 0's immediates.
int sm3Literals(const uint32_t** cursor, ScIlInstruction* r, int* extra, uint32_t words) {
  if (!sm3Dest(cursor, r, extra) || r->dst[0].relative) return 0;
  // The tokens are stored as raw bits without conversion, so float and integer literals take the
  // same path.
  for (uint32_t i = 0; i < words; ++i)
    if (!take(cursor, r, &r->slot[0].imm[i])) return 0;
  return 1;
}

// ---- SM4/5 ----

bool sm4Dest(const uint32_t** cursor, ScIlInstruction* r, uint32_t i) {
  // The operand decoder needs the state for the end of the token stream, hence the check before
  // the state is dereferenced. The cursor rests on the last token consumed, so the operand starts
  // one token further on. The decoder returns the position after the operand, and stepping back by
  // one restores that convention for the next read. On failure the cursor has not moved.
  if (!cursor || !*cursor || !r->state) return false;
  const uint32_t* p = scDecodeDestOperand(*cursor + 1, r->state->tokenEnd, r, &r->dst[i], r->control);
  if (!p) return false;
  *cursor = p - 1;
  return true;
}

// The same cursor convention as sm4Dest, with the operand decoded into source i. Decoders call the
// two in token order, since each starts where the one before it stopped.
bool sm4Src(const uint32_t** cursor, ScIlInstruction* r, uint32_t i) {
  if (!cursor || !*cursor || !r->state) return false;
  const uint32_t* p = scDecodeSrcOperand(*cursor + 1, r->state->tokenEnd, r, i);
  if (!p) return false;
  *cursor = p - 1;
  return true;
}

// Null when the instruction has no state or the state has no program; callers treat either as a
// decode failure.
ScProgram* programOf(const ScIlInstruction* r) { return r->state ? r->state->program : nullptr; }

// The program kind is in the upper 16 bits of the version word. The state is dereferenced
// unchecked, so this must run after a step that has verified it, as sm4Dest does.
bool isHull(const ScIlInstruction* r) { return r->state->versionWord >> 16 == kScProgramHull; }

// dcl_output and dcl_output_siv of hull programs: the register raises the
// highest output of the phase kind the declaration appears in.
bool raiseHullOutput(const ScIlInstruction* r) {
  // Programs of other kinds succeed with nothing recorded. Call this after the destination is
  // decoded, because it reads dst[0].index.
  if (!isHull(r)) return true;
  ScProgram* program = programOf(r);
  if (!program) return false;
  uint32_t& highest =
      program->hullHighestOutput[program->hullPhaseKind == kHullControlPointPhase ? 0 : 1];
  if (r->dst[0].index > highest) highest = r->dst[0].index;
  return true;
}

// The shared-memory array holds g# `reg` afterwards, grown in steps of 16
// entries; false when the host cannot grow it or its size leaves 32 bits.
bool reserveSharedMemory(ScCompileState* state, uint32_t reg) {
  if (reg < state->sharedMemoryCapacity) return true;
  // Computed in 64 bits, since reg + 1 would wrap to 0 for the largest register number. With
  // capacity 16 and reg 40, 25 entries are missing, which rounds up to a growth of 32 and a
  // capacity of 48.
  const uint64_t missing = uint64_t(reg) + 1 - state->sharedMemoryCapacity;
  const uint64_t growBy = (missing + kScSharedMemoryStep - 1) / kScSharedMemoryStep * kScSharedMemoryStep;
  // Bounding the total byte size also bounds growBy, so the narrowing to 32 bits in the call below
  // loses nothing.
  if ((state->sharedMemoryCapacity + growBy) * kScSharedMemoryEntry > UINT32_MAX) return false;
  // The growth works on local copies, and the state takes the new pointer and capacity together
  // only after it succeeds.
  void* array = state->sharedMemory;
  uint32_t capacity = state->sharedMemoryCapacity;
  if (scGrowArray(state->host, &array, &capacity, uint32_t(growBy), kScSharedMemoryEntry) != kScOk)
    return false;
  state->sharedMemory = static_cast<uint8_t*>(array);
  state->sharedMemoryCapacity = capacity;
  return reg < capacity;
}

// One declaration parameter token into imm[which] of source `slot`.
bool param(const uint32_t** cursor, ScIlInstruction* r, uint32_t slot, uint32_t which) {
  return take(cursor, r, &r->slot[slot].imm[which]);
}

}  // namespace

// Succeeds without consuming a token.
int scDecodeNop(ScHost*, const uint32_t**, ScIlInstruction*, int*, int*) { return 1; }
// Fails unconditionally, so a reserved opcode ends the decode instead of being skipped.
int scDecodeSm3Reserved(ScHost*, const uint32_t**, ScIlInstruction*, int*, int*) { return 0; }
int scDecodeSm3FlowControl(ScHost*, const uint32_t**, ScIlInstruction*, int*, int*) { return 1; }

// Reads the destination only. Here b is an output that becomes 1 when an address token was
// consumed; in scDecodeSm4Instruction the same parameter is an input count.
int scDecodeSm3Instruction(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* b) {
  return r && sm3Dest(cursor, r, b) ? 1 : 0;
}

int scDecodeSm3Dcl(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* b) {
  uint32_t usage = 0;
  // The usage token precedes the destination in the stream, so it is read first and kept until the
  // register type is known.
  if (!r || !take(cursor, r, &usage)) return 0;
  r->slot[0].imm[0] = usage;
  if (!sm3Dest(cursor, r, b) || r->dst[0].relative) return 0;
  if (r->dst[0].type == kSamplerType) {
    // The index comes from the token stream and subscripts samplerTypes, so it must be bounded
    // before the write.
    if (r->dst[0].index >= kScSm3Samplers) return 0;
    // The sampler type is in bits 27-30 and the mask drops bit 31: 0x90000000 shifts to 18, which
    // leaves 2.
    r->state->samplerTypes[r->dst[0].index] = usage >> 27 & 15;
  }
  return 1;
}

int scDecodeSm3Def(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* b) {
  return r ? sm3Literals(cursor, r, b, 4) : 0;
}

int scDecodeDefb(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* b) {
  return r ? sm3Literals(cursor, r, b, 1) : 0;
}

int scDecodeSwz(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* b) {
  uint32_t token = 0, relative = 0;
  if (!r || !sm3Dest(cursor, r, b)) return 0;
  if (!take(cursor, r, &token) || !scDecodeSrcParamToken(token, 0, r, &relative)) return 0;
  if (!take(cursor, r, &token)) return 0;
  // The separate swizzle token has one byte per component, x in the lowest: 0x03020100 gives 0, 1,
  // 2, 3. This runs after the source token is decoded, so these values are the ones that remain.
  for (uint32_t c = 0; c < 4; ++c) r->slot[0].swizzle[c] = token >> (8 * c) & 0xFF;
  return 1;
}

int scDecodeSm4Operands(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int dsts, int srcs) {
  // The counts index dst and slot, so they are checked before anything is read. All destinations
  // precede the sources in the token stream.
  if (!r || dsts < 0 || dsts > 2 || srcs < 0 || srcs > int(kScIlSources)) return 0;
  for (int i = 0; i < dsts; ++i)
    if (!sm4Dest(cursor, r, uint32_t(i))) return 0;
  for (int i = 0; i < srcs; ++i)
    if (!sm4Src(cursor, r, uint32_t(i))) return 0;
  return 1;
}

int scDecodeSm4Instruction(ScHost* host, const uint32_t** cursor, ScIlInstruction* r, int* a,
                           int* b) {
  // a and b carry the destination and source counts in, and a null pointer counts as zero
  // operands.
  return scDecodeSm4Operands(host, cursor, r, a ? *a : 0, b ? *b : 0);
}

int scDecodeDclResource(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  r->slot[0].imm[0] = r->control & 15;
  // The control field starts at bit 11 of the opcode token, which is why token bit 16 is found at
  // a shift of 5. Entry 1 is left for the parameter token read after the destination.
  r->slot[0].imm[2] = r->control >> 5 & 0xFF;  // opcode-token bits 16-23
  return sm4Dest(cursor, r, 0) && param(cursor, r, 0, 1);
}

int scDecodeDclConstantbuffer(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  r->slot[0].imm[0] = r->control & 1;
  return sm4Dest(cursor, r, 0);
}

int scDecodeDclSampler(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  r->slot[0].imm[0] = r->control & 15;
  return sm4Dest(cursor, r, 0);
}

// Also dcl_uav_struct and dcl_resource_struct: the destination, then one
// parameter (register count or stride).
int scDecodeDclIndexRange(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  return r && sm4Dest(cursor, r, 0) && param(cursor, r, 0, 0);
}
int scDecodeDclUavStruct(ScHost* h, const uint32_t** c, ScIlInstruction* r, int* a, int* b) {
  return scDecodeDclIndexRange(h, c, r, a, b);
}
int scDecodeDclResourceStruct(ScHost* h, const uint32_t** c, ScIlInstruction* r, int* a, int* b) {
  return scDecodeDclIndexRange(h, c, r, a, b);
}

int scDecodeDclPrimitive(ScHost*, const uint32_t**, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  // The value sits in the opcode token's control field, so the cursor does not move.
  r->slot[0].imm[0] = r->control & 0x3F;
  return 1;
}

int scDecodeDclCount(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  return r && param(cursor, r, 0, 0);
}

int scDecodeDclInputOutput(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  r->slot[0].imm[0] = r->control & 15;
  if (!sm4Dest(cursor, r, 0)) return 0;
  // Only dcl_output raises the hull maximum; the other declarations decoded here merely keep their
  // control bits.
  return r->opcode == kScIl4DclOutput ? raiseHullOutput(r) : 1;
}

int scDecodeDclSystemValue(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  r->slot[0].imm[0] = r->control & 15;
  if (!sm4Dest(cursor, r, 0) || !param(cursor, r, 0, 1)) return 0;
  // The extra parameter token is consumed before the hull update, which concerns dcl_output_siv
  // only.
  return r->opcode == kScIl4DclOutputSiv ? raiseHullOutput(r) : 1;
}

int scDecodeDclIndexableTemp(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  uint32_t array = 0, count = 0;
  if (!r || !take(cursor, r, &array) || !take(cursor, r, &count)) return 0;
  ScProgram* program = programOf(r);
  if (!program) return 0;
  // The stream's array number is relative to the program's base: with array 2 and base 3 the
  // record gets register 5, while the destination's index0 stays 2. The 64-bit sum lets overflow
  // be detected.
  const uint64_t number = uint64_t(array) + program->indexableTempBase;
  if (number > UINT32_MAX) return 0;
  // No operand token describes this destination, so it is built by hand: index0 holds the array
  // number and index its length. The presence bit marks it as decoded.
  ScIlDestOperand& d = r->dst[0];
  d.type = kIndexableTempType;
  d.writeMask = 0xF;
  d.index0 = array;
  d.index = count;
  r->presence |= kScPresenceDest;
  // The array's first call makes the spare record; the second commits it.
  if (!program->indexableTemps && scAddIndexableTemp(r->state) != kScOk) return 0;
  // The record is written at position indexableTempCount, one past the committed ones, so that
  // spare place must exist.
  if (!program->indexableTemps || program->indexableTempCount >= program->indexableTempCapacity)
    return 0;
  ScIndexableTemp& t = program->indexableTemps[program->indexableTempCount];
  // Cleared first so that fields not set here start at zero. The record must be complete before
  // the call below commits it.
  t = ScIndexableTemp{};
  t.regNumber = uint32_t(number);
  t.length = count;
  return scAddIndexableTemp(r->state) == kScOk ? 1 : 0;
}

int scDecodeHsDecls(ScHost*, const uint32_t**, ScIlInstruction* r, int*, int*) {
  ScProgram* program = r ? programOf(r) : nullptr;
  if (!program) return 0;
  // Kind 1 stays in force until a phase opcode stores 2, 3 or 4. Outputs declared meanwhile count
  // towards entry 1 of hullHighestOutput.
  program->hullPhaseKind = 1;
  program->hullForkInstances = program->hullJoinInstances = 0;
  return 1;
}

int scDecodeHsControlPointPhase(ScHost*, const uint32_t**, ScIlInstruction* r, int*, int*) {
  ScProgram* program = r ? programOf(r) : nullptr;
  if (!program) return 0;
  // From here until the next phase opcode, hull output declarations raise entry 0 of
  // hullHighestOutput.
  program->hullPhaseKind = 2;
  return 1;
}

int scDecodeHsForkPhase(ScHost*, const uint32_t**, ScIlInstruction* r, int*, int*) {
  ScProgram* program = r ? programOf(r) : nullptr;
  if (!program) return 0;
  program->hullPhaseKind = 3;
  // Each fork phase starts at zero instances; a following instance declaration replaces the value
  // through scDecodeDclHsForkInstances.
  program->hullForkInstances = 0;
  return 1;
}

// The join phase also clears the join phases' register word of the hull
// output writes.
int scDecodeHsJoinPhase(ScHost*, const uint32_t**, ScIlInstruction* r, int*, int*) {
  ScProgram* program = r ? programOf(r) : nullptr;
  if (!program) return 0;
  program->hullPhaseKind = 4;
  program->hullJoinInstances = 0;
  program->hullOutputMasks[1] = 0;
  return 1;
}

// The control-point word: input count in bits 0-5, output count in 6-11.
int scDecodeDclControlPointCount(ScHost*, const uint32_t**, ScIlInstruction* r, int*, int*) {
  if (!r || !r->state) return 0;
  const uint32_t count = r->control & 0x3F;
  r->slot[0].imm[0] = count;
  const uint32_t shift = r->opcode == kScIl4DclOutputControlPointCount ? 6 : 0;
  uint32_t& word = r->state->controlPointCount;
  // Only the six bits of this count are replaced, so the two declarations may come in either
  // order. Input count 3 and output count 4 give 3 | 4 << 6 = 259.
  word = (word & ~(0x3Fu << shift)) | count << shift;
  return 1;
}

int scDecodeDclTessellatorDomain(ScHost*, const uint32_t**, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  r->slot[0].imm[0] = r->control & 3;
  return 1;
}

int scDecodeDclTessellatorPartitioning(ScHost*, const uint32_t**, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  r->slot[0].imm[0] = r->control & 7;
  return 1;
}

int scDecodeDclTessellatorOutputPrimitive(ScHost* h, const uint32_t** c, ScIlInstruction* r, int* a,
                                          int* b) {
  return scDecodeDclTessellatorPartitioning(h, c, r, a, b);
}

int scDecodeDclHsMaxTessfactor(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  return r && param(cursor, r, 0, 0);
}

int scDecodeDclHsForkInstances(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  ScProgram* program = r ? programOf(r) : nullptr;
  if (!program || !param(cursor, r, 0, 0)) return 0;
  // Replaces the zero stored when the fork phase opened, so this has to be decoded after the phase
  // opcode.
  program->hullForkInstances = r->slot[0].imm[0];
  return 1;
}

int scDecodeDclHsJoinInstances(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  ScProgram* program = r ? programOf(r) : nullptr;
  if (!program || !param(cursor, r, 0, 0)) return 0;
  program->hullJoinInstances = r->slot[0].imm[0];
  return 1;
}

int scDecodeFcall(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  // The parameter token comes before the source operand, and both are decoded into source 0.
  return r && param(cursor, r, 0, 0) && sm4Src(cursor, r, 0);
}

// Source 0 becomes the immediate stream number: the index token after the
// stream operand's token, which is skipped.
int scDecodeEmitStream(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  uint32_t operand = 0, index = 0;
  if (!r || !take(cursor, r, &operand) || !take(cursor, r, &index)) return 0;
  ScIlOperand& s = r->slot[0];
  // No operand decoder runs for this source, so its flags and modifier are cleared and its
  // presence bit is set by hand.
  s.flags = 0;
  s.modifier = 0;
  s.type = kImmediateType;
  s.imm[0] = index;
  r->presence |= scPresenceSource(0);
  return 1;
}

int scDecodeDclStream(ScHost* h, const uint32_t** c, ScIlInstruction* r, int* a, int* b) {
  return scDecodeEmitStream(h, c, r, a, b);
}

int scDecodeDclFunctionBody(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  uint32_t body = 0;
  if (!r || !r->state || !take(cursor, r, &body)) return 0;
  ScCompileState* state = r->state;
  if (!scReserveFunctionBodies(state, body)) return 0;
  // The count is a high-water mark: declaring body 4 when the count is 2 makes it 5, and declaring
  // a lower body later leaves it alone.
  if (state->functionBodyCount <= body) state->functionBodyCount = body + 1;
  return 1;
}

// The table's first body, then each further body linked as the next of the
// one before it; every body linked from must lie inside the body table.
int scDecodeDclFunctionTable(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  uint32_t table = 0, count = 0;
  if (!r || !r->state || !take(cursor, r, &table) || !take(cursor, r, &count)) return 0;
  ScCompileState* state = r->state;
  if (!scReserveFunctionTables(state, table)) return 0;
  if (state->functionTableCount <= table) state->functionTableCount = table + 1;
  ScFunctionTable& entry = state->functionTables[table];
  entry.bodyCount = count;
  // An empty table has no body tokens to read, and its firstBody is left as it was.
  if (count == 0) return 1;
  uint32_t previous = 0;
  if (!take(cursor, r, &previous)) return 0;
  entry.firstBody = previous;
  // A table with bodies 5, 7, 2 gets firstBody 5, then body 5 links to 7 and body 7 to 2. The link
  // of body 2 is not written.
  for (uint32_t i = 1; i < count; ++i) {
    uint32_t body = 0;
    if (!take(cursor, r, &body)) return 0;
    // Links are signed, so a body number above INT32_MAX cannot be stored. The capacity check
    // covers the body being written to, not the one it names.
    if (!state->functionBodies || previous >= state->functionBodyCapacity || body > INT32_MAX)
      return 0;
    state->functionBodies[previous].next = int32_t(body);
    previous = body;
  }
  return 1;
}

// Each of the k records of an interface array: flags, table count, call
// sites and their base, the first table; the record's further tables are
// linked as the next of the table before. With k = 0 nothing is written and
// nothing linked.
int scDecodeDclInterface(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  uint32_t number = 0, sites = 0, shape = 0;
  if (!r || !r->state || !take(cursor, r, &number) || !take(cursor, r, &sites) ||
      !take(cursor, r, &shape))
    return 0;
  ScCompileState* state = r->state;
  sites &= 0xFFFF;
  // The low half is the table count per record and the high half the array length: 0x00020003
  // means two records of three tables each.
  const uint32_t tables = shape & 0xFFFF, length = shape >> 16;
  // The sum is tested in 64 bits first, so the reservation and the later number + k cannot wrap.
  if (uint64_t(number) + length > UINT32_MAX || !scReserveInterfaces(state, number + length))
    return 0;
  if (length == 0) return 1;
  if (uint64_t(state->interfaceCount) + length > UINT32_MAX) return 0;
  const uint32_t dynamic = r->control & 1 ? kScInterfaceDynamic : 0;
  for (uint32_t k = 0; k < length; ++k) {
    // Every record gets its own range of call sites. With a running total of 10 and 4 sites, two
    // records get bases 10 and 14 and the total ends at 18.
    if (uint64_t(state->callSiteTotal) + sites > UINT32_MAX) return 0;
    ScInterface& iface = state->interfaces[number + k];
    scInterfaceFlags(iface) = dynamic | (k == 0 ? kScInterfaceFirstOfArray : 0);
    iface.tableCount = tables;
    scInterfaceCallSites(iface) = sites;
    scInterfaceCallSiteBase(iface) = state->callSiteTotal;
    state->callSiteTotal += sites;
    // A record without tables has no table tokens, so reading one here would consume a token
    // belonging to something else.
    if (tables == 0) continue;
    uint32_t previous = 0;
    if (!take(cursor, r, &previous)) return 0;
    iface.firstTable = previous;
    for (uint32_t i = 1; i < tables; ++i) {
      uint32_t next = 0;
      if (!take(cursor, r, &next)) return 0;
      // The same linking rule as for function bodies: the table written to must lie inside the
      // array, and the number stored must fit a signed link.
      if (!state->functionTables || previous >= state->functionTableCapacity || next > INT32_MAX)
        return 0;
      state->functionTables[previous].next = int32_t(next);
      previous = next;
    }
  }
  // Added once all records have been decoded. A failure inside the loop leaves this count
  // unchanged, although callSiteTotal may already have advanced.
  state->interfaceCount += length;
  return 1;
}

int scDecodeDclTgsmRaw(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  if (!r || !r->state || !sm4Dest(cursor, r, 0) || !param(cursor, r, 0, 0)) return 0;
  // The reservation needs the g# number, which is known only after the destination is decoded.
  return reserveSharedMemory(r->state, r->dst[0].index) ? 1 : 0;
}

int scDecodeDclTgsmStruct(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  // The two parameters go to entry 0 of sources 0 and 1 respectively, in stream order.
  if (!r || !r->state || !sm4Dest(cursor, r, 0) || !param(cursor, r, 0, 0) ||
      !param(cursor, r, 1, 0))
    return 0;
  return reserveSharedMemory(r->state, r->dst[0].index) ? 1 : 0;
}

int scDecodeDclResourceRaw(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  return r && sm4Dest(cursor, r, 0);
}
int scDecodeDclUavRaw(ScHost* h, const uint32_t** c, ScIlInstruction* r, int* a, int* b) {
  return scDecodeDclResourceRaw(h, c, r, a, b);
}

int scDecodeDclUavTyped(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  if (!r) return 0;
  r->slot[0].imm[0] = r->control & 15;
  if (!sm4Dest(cursor, r, 0) || !param(cursor, r, 0, 1)) return 0;
  // The return-type token has four bits per component, x lowest: 0x4321 gives 1, 2, 3, 4 for x to
  // w.
  for (uint32_t c = 0; c < 4; ++c) r->setResourceReturnType(c, r->slot[0].imm[1] >> (4 * c) & 15);
  return 1;
}

int scDecodeDclThreadGroup(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  // The three group sizes land in entry 0 of sources 0, 1 and 2, not in three entries of one
  // source. The && chain keeps the stream order.
  return r && param(cursor, r, 0, 0) && param(cursor, r, 1, 0) && param(cursor, r, 2, 0);
}

int scDecodeDclGsInstanceCount(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int*) {
  uint32_t count = 0;
  if (!r || !r->state || !take(cursor, r, &count)) return 0;
  // Kept in the compile state only; the instruction record receives no copy.
  r->state->gsInstanceCount = count;
  return 1;
}
