// IL rewrites between reading the tokens and splitting the program into
// phases: the IL simplifications, the temporary-demand estimate, the phase
// count, if/else diamonds into selects, the record of relatively addressed
// register files and of the float constants read; and, just before
// translation, if blocks on SM1-3 predicate registers into predicated code.
#include <cstring>

#include "shaderbackend/compile/il_passes.h"
#include "shaderbackend/compile/rewrites.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"

namespace {

// IL opcodes used here.
constexpr uint32_t kOpMov3 = 0x01, kOpLoop3 = 0x1b, kOpEndLoop3 = 0x1d, kOpLabel3 = 0x1e,
                   kOpDcl3 = 0x1f, kOpRep3 = 0x26, kOpEndRep3 = 0x27, kOpIf3 = 0x28,
                   kOpIfc3 = 0x29, kOpElse3 = 0x2a, kOpEndIf3 = 0x2b, kOpAnd3 = 0x6f,
                   kOpNop3 = 0x00;
// For the matrix multiplies, source 1 names the first of several consecutive constant registers.
// scMarkConstantRegisterUse turns the opcode into the number of registers read.
constexpr uint32_t kOpM4x4 = 0x14, kOpM4x3 = 0x15, kOpM3x4 = 0x16, kOpM3x3 = 0x17,
                   kOpM3x2 = 0x18;
constexpr uint32_t kOpAnd = 0x81, kOpElse = 0x92, kOpEndIf = 0x95, kOpEndLoop = 0x96,
                   kOpIf = 0x9f, kOpLabel = 0xac, kOpLoop = 0xb0, kOpMovc = 0xb7,
                   kOpDclResource = 0xd8, kOpDclInput = 0xdf, kOpDclInputSiv = 0xe1,
                   kOpDclOutput = 0xe5, kOpDclOutputSiv = 0xe7, kOpDclTemps = 0xe8,
                   kOpDclIndexableTemp = 0xe9;

// IL register types used here.
constexpr uint32_t kTypeTemp = 0, kTypeInput = 1, kTypeConst = 2, kTypeTexture = 3,
                   kTypePredicate = 19, kTypeImmediate = 37, kTypeIndexable = 42;

constexpr uint8_t kIndexableRelative = 1u << 2;  // the array is relatively accessed
// Nesting level d computes its predicate into register 4100 + d, so the 64 levels use 4100 to
// 4163. Sibling ifs at the same level reuse one id.
constexpr uint32_t kFirstPredicateId = 4100;     // the predicates the if rewrite makes
constexpr uint32_t kPredicateLevels = 64;

constexpr uint64_t kOptPropagate = 1ull << 37, kOptUnroll = 1ull << 38;

// Bits 8 to 15 of the version word hold the major version and the high half holds the program
// type: 0xFFFE0300 gives 3 here and 0xFFFE below.
uint32_t majorVersion(const ScCompileState* state) { return state->versionWord >> 8 & 0xFF; }
uint32_t programType(const ScCompileState* state) { return state->versionWord >> 16; }
bool isSm4(const ScCompileState* state) { return majorVersion(state) > 3; }

uint32_t popCount(uint32_t v) { return uint32_t(__builtin_popcount(v)); }

// The if's test field: 0 tests zero, 1 nonzero.
uint32_t ifTest(const ScIlInstruction* il) { return il->control >> 7 & 7; }

// Until the declaration lowering records it, the resource's dimension is
// kept here by resource number.
void recordResourceDimension(ScCompileState* state, const ScIlInstruction* il) {
  // A resource number beyond the table is ignored. A second declaration of the same resource
  // overwrites the first.
  const uint32_t index = il->dst[0].index;
  if (index >= kScResourceSlots) return;
  state->resources[index].dimension = uint8_t(il->slot[0].imm[0]);
}

bool isTwoDestinationOpcode(uint32_t op) {
  switch (op) {
    case 0x25: case 0x280: case 0x10e: case 0x2a3: case 0xa6: case 0xcd: case 0xce: case 0xd1:
      return true;
    default:
      return false;
  }
}

// Compares only the register and the write mask. Relative addressing and result modifiers are not
// looked at here, so rewriteDiamond tests them separately.
bool sameDestinationRegister(const ScIlDestOperand& a, const ScIlDestOperand& b) {
  return a.type == b.type && a.index == b.index && a.index0 == b.index0 &&
         a.writeMask == b.writeMask;
}

void setTempSource(ScIlOperand& s, uint32_t reg, uint32_t writeMask) {
  memset(&s, 0, sizeof s);
  s.type = kTypeTemp;
  s.index = reg;
  // Each written component reads itself; the others repeat the last one.
  uint32_t last = writeMask ? scLastComponent(writeMask) : 0;
  // Mask 0b0101 gives x, z, z, z: components 0 and 2 read themselves, 1 and 3 take the last one.
  // Under a nonzero mask no selector names a component that the write left unset.
  for (uint32_t c = 0; c < 4; ++c) s.swizzle[c] = writeMask >> c & 1 ? c : last;
}

// if / A / else / B / endif with single-instruction branches that write the
// same temporary becomes A' B' movc, A and B writing fresh temporaries.
// Returns the node the walk continues at, or null when nothing changed.
ScIlInstruction* rewriteDiamond(ScCompileState* state, ScIlInstruction* ifNode) {
  // Field values above 1 are neither of the two tests a movc can express, so such an if stays as
  // it is.
  if (ifTest(ifNode) > 1 || !ifNode->hasSource(0)) return nullptr;
  ScIlInstruction* a = ifNode->next;
  ScIlInstruction* elseNode = a ? a->next : nullptr;
  ScIlInstruction* b = elseNode ? elseNode->next : nullptr;
  ScIlInstruction* endIf = b ? b->next : nullptr;
  // Each pointer above is null when its predecessor is, so a non-null endIf proves that all five
  // records exist. The opcode tests then pin the shape to exactly one instruction per branch.
  if (!endIf || elseNode->opcode != kOpElse || endIf->opcode != kOpEndIf) return nullptr;
  if (!a->hasDest() || !b->hasDest()) return nullptr;
  if (isTwoDestinationOpcode(a->opcode) || (a->opcode >= 0x134 && a->opcode <= 0x13d) ||
      scIsSamplingInstruction(a->opcode))
    return nullptr;
  // B runs unconditionally too: a second result or an atomic's side effect
  // would then happen on both paths.
  if (isTwoDestinationOpcode(b->opcode) || (b->opcode >= 0x134 && b->opcode <= 0x13d))
    return nullptr;
  // A single select can merge the branches only if both write the same components of the same
  // register. With an empty mask there is nothing to select.
  if (!sameDestinationRegister(a->dst[0], b->dst[0]) || a->dst[0].writeMask == 0) return nullptr;
  const ScIlDestOperand& bd = b->dst[0];
  // Relative destinations are refused in both branches because the select built below does not
  // carry over a destination address operand.
  if (bd.type != kTypeTemp || bd.resultFlags != 0 || bd.shift != 0 || bd.relative) return nullptr;
  if (a->dst[0].relative) return nullptr;

  // Copied by value, because the next lines rename both branch destinations while the select still
  // has to write the original register.
  const ScIlDestOperand target = a->dst[0];
  // With fresh temporaries the branches no longer touch the target, so each can run
  // unconditionally, B still reads the values from before A, and the condition is still intact
  // when the select reads it after both.
  const uint32_t t1 = scNewTempRegisterId(state);
  const uint32_t t2 = scNewTempRegisterId(state);
  a->dst[0].type = b->dst[0].type = kTypeTemp;
  a->dst[0].index0 = b->dst[0].index0 = 0;
  a->dst[0].index = t1;
  b->dst[0].index = t2;

  // The condition is copied together with its two address operands, so a relatively addressed
  // condition keeps its addressing in the select.
  const ScIlOperand cond = ifNode->slot[0];
  const ScIlOperand condIndex = ifNode->slot[scIlIndexAddressSlot(0)];
  const ScIlOperand condIndex0 = ifNode->slot[scIlIndex0AddressSlot(0)];
  const bool nonZero = ifTest(ifNode) == 1;
  ScIlInstruction* const next = endIf->next;
  ScIlInstruction* const prev = endIf->prev;
  const uint32_t index = endIf->index;
  // The endif record is reused as the select. Its operands and other state are wiped, then the
  // saved index and links are put back so that it keeps its place in the list.
  memset(reinterpret_cast<uint8_t*>(endIf) + offsetof(ScIlInstruction, presence), 0,
         offsetof(ScIlInstruction, customClass) - offsetof(ScIlInstruction, presence));
  endIf->index = index;
  endIf->next = next;
  endIf->prev = prev;
  endIf->opcode = kOpMovc;
  endIf->presence = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1) |
                    scPresenceSource(2);
  endIf->dst[0] = target;
  // The select itself writes plainly; A kept its own result modifiers.
  endIf->dst[0].resultFlags = 0;
  endIf->dst[0].shift = 0;
  endIf->slot[0] = cond;
  endIf->slot[scIlIndexAddressSlot(0)] = condIndex;
  endIf->slot[scIlIndex0AddressSlot(0)] = condIndex0;
  // movc takes source 1 when the condition is nonzero. For an if testing nonzero that is A's
  // result t1; for one testing zero the two are swapped, so a nonzero condition picks B's result
  // t2.
  setTempSource(endIf->slot[nonZero ? 1 : 2], t1, target.writeMask);
  setTempSource(endIf->slot[nonZero ? 2 : 1], t2, target.writeMask);

  // scUnlinkIlNode is not given the state, so the list head has to be moved past the if here,
  // before the record leaves the list.
  if (state->firstIl == ifNode) state->firstIl = ifNode->next;
  scUnlinkIlNode(ifNode);
  scUnlinkIlNode(elseNode);
  // What remains is A, B, movc in a row; scRewriteIlProgram relies on this when it reaches A and B
  // through the prev links.
  return endIf;
}

// The single component an operand reads under a write mask, or 4 when it
// reads more than one.
uint32_t singleComponentRead(const ScIlOperand& s, uint32_t writeMask) {
  // The mask holds the source components actually read. Swizzle xxxx under mask 0b0011 reads only
  // x and gives 0, while xyzw under the same mask reads x and y and gives 4.
  const uint32_t mask = scSwizzleMaskForWriteMask(s.swizzle, writeMask);
  return popCount(mask) == 1 ? scLastComponent(mask) : 4;
}

// movc t.c, cond, 0, X directly followed by and d, cond, Y (cond read at one
// component) becomes movc t.c ... and movc d, t.c, 0, Y. The second select
// stands for the and only when t.c is never zero where cond is false, so X
// must be a nonzero literal.
void mergeMovcAnd(ScIlInstruction* movc) {
  // Only the and is changed. With cond all ones, t.c is 0 and the new select picks Y, as the and
  // did; with cond zero, t.c is X, which is nonzero, and the select picks 0.
  ScIlInstruction* andNode = movc->next;
  if (!andNode || andNode->opcode != kOpAnd || !andNode->hasDest() || !andNode->hasSource(1))
    return;
  const ScIlDestOperand& d = movc->dst[0];
  if (d.type != kTypeTemp || popCount(d.writeMask & 15) != 1 || d.relative) return;
  const ScIlOperand& zero = movc->slot[1];
  if (zero.type != kTypeImmediate || zero.imm[0] != 0) return;
  const ScIlOperand& x = movc->slot[2];
  const uint32_t xc = singleComponentRead(x, d.writeMask);
  // Only the literal component that lands in t.c matters. If it were 0, t.c would be 0 for both
  // outcomes and could no longer stand for the condition.
  if (x.type != kTypeImmediate || xc > 3 || x.imm[xc] == 0) return;
  const ScIlOperand& c0 = movc->slot[0];
  const ScIlOperand& a0 = andNode->slot[0];
  // Both instructions must read the same register with the same modifier. Relative operands are
  // refused, since equal indices would not prove equal addresses without comparing the address
  // operands too.
  if (c0.type != a0.type || c0.index != a0.index || c0.index0 != a0.index0 ||
      c0.modifier != a0.modifier || (c0.flags | a0.flags) & kScIlOperandRelative)
    return;
  const uint32_t mc = singleComponentRead(c0, d.writeMask);
  // The and may write several components, but all of them must read the one condition component
  // that the movc tested; otherwise t.c could not replace the operand.
  if (mc > 3 || singleComponentRead(a0, andNode->dst[0].writeMask) != mc) return;

  // Y moves from source 1 to source 2, so it is copied with its address operands before source 1
  // is overwritten with the zero literal.
  const ScIlOperand y = andNode->slot[1];
  const ScIlOperand yIndex = andNode->slot[scIlIndexAddressSlot(1)];
  const ScIlOperand yIndex0 = andNode->slot[scIlIndex0AddressSlot(1)];
  const uint32_t written = scLastComponent(d.writeMask);
  andNode->opcode = kOpMovc;
  andNode->presence |= scPresenceSource(2);
  ScIlOperand& cond = andNode->slot[0];
  memset(&cond, 0, sizeof cond);
  cond.type = kTypeTemp;
  cond.index = d.index;
  // t.c is the only component known to hold the select's result, so it is repeated across the
  // swizzle whatever the destination mask is.
  for (uint32_t& s : cond.swizzle) s = written;
  andNode->slot[1] = zero;
  andNode->slot[2] = y;
  andNode->slot[scIlIndexAddressSlot(2)] = yIndex;
  andNode->slot[scIlIndex0AddressSlot(2)] = yIndex0;
  // Source 1 is now a plain literal, so the address operands that belonged to Y are cleared from
  // its slots.
  memset(&andNode->slot[scIlIndexAddressSlot(1)], 0, sizeof(ScIlOperand));
  memset(&andNode->slot[scIlIndex0AddressSlot(1)], 0, sizeof(ScIlOperand));
}

// An array number with no matching record is ignored.
void markIndexableRelative(ScCompileState* state, uint32_t array) {
  if (ScIndexableTemp* t = scFindOperandArray(state, array)) t->flags |= kIndexableRelative;
}

// Relative addressing and constant reads of one instruction.
void recordRelativeUse(ScCompileState* state, ScIlInstruction* il) {
  // An indexable array is flagged individually through index0, its array number. Other relative
  // destinations share one program-wide flag, which hull programs do not set.
  if (il->hasDest() && il->dst[0].relative) {
    if (il->dst[0].type == kTypeIndexable) {
      markIndexableRelative(state, il->dst[0].index0);
    } else if (programType(state) != kScProgramHull) {
      state->setFlag(kScFlagDestRelative);
    }
  }
  for (uint32_t i = 0; i < kScIlSources; ++i) {
    if (!il->hasSource(i)) continue;
    const ScIlOperand& s = il->slot[i];
    // A relative constant read could reach registers unknown here, so it only raises a flag. A
    // direct read marks its own registers, with the source number passed on because matrix
    // multiplies read more through source 1.
    if (s.flags & kScIlOperandRelative) {
      if (s.type == kTypeIndexable) {
        markIndexableRelative(state, s.index0);
      } else if (s.type == kTypeInput) {
        state->setFlag(kScFlagInputsRelative);
        if (s.flags & kScIlOperandIndex0Relative) state->setFlag(kScFlagInputIndex0Relative);
      } else if (s.type == kTypeConst) {
        state->setFlag(kScFlagConstantsRelative);
      }
    } else if (s.type == kTypeConst) {
      scMarkConstantRegisterUse(state, s.index, il->opcode, i);
    }
  }
}

bool readsInputRelatively(const ScIlInstruction* il) {
  for (uint32_t i = 0; i < kScIlSources; ++i)
    if (il->hasSource(i) && il->slot[i].type == kTypeInput &&
        il->slot[i].flags & kScIlOperandRelative)
      return true;
  return false;
}

// Inside a loop, a relative output write after a relative input read (or
// the other way round) means the outputs cannot simply be written at the end.
void findRelativeOutputInLoop(ScCompileState* state) {
  // The two flags span a whole outermost loop, nested loops included, because a later iteration
  // can bring a write before a read that precedes it in the list.
  uint32_t depth = 0;
  bool read = false, written = false;
  for (ScIlInstruction* il = state->firstIl; il; il = il->next) {
    if (il->opcode == kOpLoop) {
      ++depth;
      continue;
    }
    if (il->opcode == kOpEndLoop) {
      // Leaving an inner loop keeps the flags; only closing the outermost one resets them. An
      // endloop without an open loop is ignored.
      if (depth > 0 && --depth == 0) read = written = false;
      continue;
    }
    if (depth == 0) continue;
    // Reads are examined before the destination, so one instruction that does both sets the read
    // flag first and is then caught by the write test.
    if (readsInputRelatively(il)) {
      if (written) {
        state->program->relativeOutputInLoop = 1;
        return;
      }
      read = true;
    }
    if (il->hasDest() && il->dst[0].relative && il->dst[0].type != kTypeIndexable) {
      if (read) {
        state->program->relativeOutputInLoop = 1;
        return;
      }
      written = true;
    }
  }
}

void markAllFloatConstants(ScCompileState* state) {
  // Each mask word covers eight registers at four bits each. The count is set rather than added
  // to, since registers read directly have already been counted.
  for (uint32_t b = 0; b < kScFloatConstantBanks; ++b) {
    state->constantBanks[b].flags |= kScBankReferenced;
    state->constantBanks[b].usedMask[0] = state->constantBanks[b].usedMask[1] = 0xFFFFFFFFu;
  }
  state->constantsUsed = 1;
  state->usedFloatConstants = kScConstantRegisters;
}

// ---- predicated ifs ----------------------------------------------------------------

struct PredicateLevel {
  // For a level below the first, the record is also the template for its else, which computes the
  // same and with its first source inverted.
  ScIlInstruction* opener;  // the mov or and that computes the level's predicate
  uint32_t id;
  // Two bits per component, x lowest. It stays 0, which is xxxx, matching the single x component
  // that setPredicateDest writes.
  uint32_t swizzle;         // packed
  // Flipped by an else only at the outermost level; deeper levels recompute their register
  // instead.
  bool negated;
  // Ifs that are not on a predicate and are still open inside this level. While it is above zero,
  // the next else or endif belongs to one of them.
  uint32_t ordinaryIfs;
};

bool isPredicateIf(const ScIlInstruction* il) {
  return il->opcode == kOpIf3 && il->hasSource(0) && il->slot[0].type == kTypePredicate;
}

// Deepest nesting of predicate ifs, so that a program too deep for the level
// stack is left as it is rather than half rewritten.
uint32_t predicateNesting(const ScCompileState* state) {
  // Uses the same matching as the rewrite: in if p, if b, endif, endif, the first endif takes the
  // ordinary count from 1 to 0 and the second closes the predicate level.
  uint32_t depth = 0, deepest = 0;
  // Per level, the ordinary ifs open inside it; only the innermost matters
  // for matching endifs, so one count per level on a small stack.
  uint32_t ordinary[kPredicateLevels + 1] = {};
  for (const ScIlInstruction* il = state->firstIl; il; il = il->next) {
    if (isPredicateIf(il)) {
      if (++depth > deepest) deepest = depth;
      // Returning before the store keeps the index at 64 or below, which is why the array has one
      // element more than the number of levels.
      if (depth > kPredicateLevels) return depth;
      ordinary[depth] = 0;
    } else if (depth > 0 && (il->opcode == kOpIf3 || il->opcode == kOpIfc3)) {
      ++ordinary[depth];
    } else if (depth > 0 && il->opcode == kOpEndIf3) {
      if (ordinary[depth]) --ordinary[depth];
      else --depth;
    }
  }
  return deepest;
}

void clearSlot(ScIlOperand& s) { memset(&s, 0, sizeof s); }

void setPredicateDest(ScIlInstruction* il, uint32_t id) {
  memset(&il->dst[0], 0, sizeof il->dst[0]);
  il->dst[0].type = kTypePredicate;
  il->dst[0].index = id;
  il->dst[0].writeMask = 1;
}

}  // namespace

uint32_t scRewriteIlProgram(ScHost* host, ScCompileState* state, uint32_t* phaseCount) {
  if (!state || !state->program || !phaseCount) return kScBadProgram;
  const bool sm4 = isSm4(state);
  if (sm4) {
    // Any result other than kScOk from these passes is reported as kScOutOfMemory. They run first,
    // so the estimate and the walk below see the program they leave behind.
    if (scRemoveKnownIlBranches(state) != kScOk) return kScOutOfMemory;
    if (state->options & kOptUnroll && scUnrollIlLoops(state) != kScOk) return kScOutOfMemory;
    if (state->options & kOptPropagate && scPropagateIlConstants(state) != kScOk)
      return kScOutOfMemory;
  } else if (state->options & kOptUnroll && scUnrollIlLoops(state) != kScOk) {
    return kScOutOfMemory;
  }
  const uint32_t labelOp = sm4 ? kOpLabel : kOpLabel3;

  scEstimateTempDemand(host, state);

  // A program without labels is one phase and each label starts another, so two labels give three.
  uint32_t phases = 1, inputs = 0, outputs = 0;
  for (ScIlInstruction* il = state->firstIl; il; il = il->next) {
    const uint32_t op = il->opcode;
    if (op == labelOp) {
      ++phases;
    } else if (sm4 && op == kOpDclTemps) {
      state->program->dclTemps = il->slot[0].imm[0];
    } else if (sm4 && op == kOpDclResource) {
      recordResourceDimension(state, il);
    } else if (sm4 && op >= kOpDclInput && op <= kOpDclInputSiv) {
      inputs |= 1u << (il->dst[0].index % 32);
    } else if (sm4 && op >= kOpDclOutput && op <= kOpDclOutputSiv) {
      outputs |= 1u << (il->dst[0].index % 32);
    } else if (sm4 && op == kOpIf) {
      if (ScIlInstruction* movc = rewriteDiamond(state, il)) {
        // The walk jumps ahead to the select, so A and B, now the two records before it, must be
        // recorded here or their constants and relative accesses would be missed.
        recordRelativeUse(state, movc->prev->prev);
        recordRelativeUse(state, movc->prev);
        il = movc;
      }
    } else if (sm4 && op == kOpMovc) {
      // If the following and is turned into a movc, the walk meets it next, so it can start
      // another merge and its moved operand is recorded then.
      mergeMovcAnd(il);
    }
    recordRelativeUse(state, il);
  }

  // Has to wait for the end of the walk, because the flag can be raised by any instruction up to
  // the last.
  if (state->hasFlag(kScFlagConstantsRelative)) markAllFloatConstants(state);

  constexpr uint32_t kEnds = 1u | 1u << 31;
  // The loop scan is worth its extra walk only when both sides are relatively addressed and
  // registers 0 and 31 are declared on both.
  if (sm4 && programType(state) == kScProgramVertex && state->hasFlag(kScFlagInputsRelative) &&
      state->hasFlag(kScFlagDestRelative) && (inputs & kEnds) == kEnds &&
      (outputs & kEnds) == kEnds)
    findRelativeOutputInLoop(state);

  *phaseCount = phases;
  return kScOk;
}

void scEstimateTempDemand(ScHost* host, ScCompileState* state) {
  if (!state || !state->program) return;
  const bool kind = host && host->deviceKind == kScDeviceKind;
  const uint64_t limit = kind ? 256 : 64;
  uint64_t sum = 0, indexed = 0;
  if (isSm4(state)) {
    for (const ScIlInstruction* il = state->firstIl; il; il = il->next) {
      if (il->opcode == kOpDclTemps) {
        sum += kind ? 16 : 4 * uint64_t(il->slot[0].imm[0]);
      } else if (kind && il->opcode == kOpDclIndexableTemp) {
        indexed += 4 * uint64_t(il->slot[0].imm[0]);
        sum += indexed;
      }
    }
  } else {
    uint64_t seen = 0;  // 4 bits for each of r0-r15
    for (const ScIlInstruction* il = state->firstIl; il; il = il->next) {
      if (il->opcode == kOpDcl3) {
        if (il->dst[0].type == kTypeInput || il->dst[0].type == kTypeTexture) sum += 4;
        continue;
      }
      // Registers from r16 up are skipped because the 64-bit mask has room for 16 registers of
      // four components.
      if (!il->hasDest() || il->dst[0].type != kTypeTemp || il->dst[0].index >= 16) continue;
      const uint64_t bits = uint64_t(il->dst[0].writeMask & 15) << (4 * il->dst[0].index);
      // A component counts 2 the first time it is written. Writing r1.xy adds 4, and a later write
      // of r1.yz adds only 2 for z.
      sum += 2 * uint64_t(popCount(uint32_t((bits & ~seen) >> (4 * il->dst[0].index))));
      seen |= bits;
    }
  }
  ScProgram* prog = state->program;
  prog->tempDemand = sum > UINT32_MAX ? UINT32_MAX : uint32_t(sum);
  if (sum >= 64) prog->manyTemps = 1;
  if (sum > limit) {
    prog->freeQuads = 0;
  } else if (kind) {
    prog->freeQuads = indexed > limit ? 64 : uint32_t(indexed / 4);
  } else {
    prog->freeQuads = uint32_t((limit - sum) / 4);
  }
}

void scMarkConstantRegisterUse(ScCompileState* state, uint32_t reg, uint32_t opcode,
                               uint32_t source) {
  if (!state) return;
  uint32_t count = 1;
  // m4x3 with c10 as source 1 marks c10, c11 and c12. Any other source, or any other opcode, marks
  // one register.
  if (source == 1) {
    switch (opcode) {
      case kOpM4x4: case kOpM3x4: count = 4; break;
      case kOpM4x3: case kOpM3x3: count = 3; break;
      case kOpM3x2: count = 2; break;
      default: break;
    }
  }
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t r = reg + k;
    // Stops at the end of the register file, and also if the addition wraps. Registers marked
    // before that point stay marked.
    if (r < reg || r >= kScConstantRegisters) return;
    ScConstantBank& bank = state->constantBanks[r / kScBankRegisters];
    const uint32_t inBank = r % kScBankRegisters;
    uint32_t& word = bank.usedMask[inBank / 8];
    // Register 10 of a bank uses bits 8 to 11 of word 1. All four bits are set together, so
    // finding none of them set means the register has not been counted yet.
    const uint32_t bits = 15u << (4 * (inBank % 8));
    if (!(word & bits)) ++state->usedFloatConstants;
    word |= bits;
    bank.flags |= kScBankReferenced;
    state->constantsUsed = 1;
  }
}

void scRewritePredicatedIfs(ScHost*, ScCompileState* state) {
  if (!state) return;
  const uint32_t type = programType(state);
  const uint32_t major = majorVersion(state);
  if ((type != kScProgramVertex && type != kScProgramPixel) || major < 2 || major > 3) return;
  // Checked before anything is changed, which also guarantees that the level stack below cannot
  // overflow.
  if (predicateNesting(state) > kPredicateLevels) return;

  PredicateLevel levels[kPredicateLevels];
  uint32_t depth = 0;
  for (ScIlInstruction* il = state->firstIl; il; il = il->next) {
    const uint32_t op = il->opcode;
    if (isPredicateIf(il)) {
      const uint32_t id = kFirstPredicateId + depth;
      // Source 0 of the if stays in place as the source of the mov or and. A nested level also
      // needs its outer predicate, so that the register is true only when both conditions hold.
      if (depth == 0) {
        il->opcode = kOpMov3;
        il->presence = kScPresenceDest | scPresenceSource(0);
      } else {
        const PredicateLevel& outer = levels[depth - 1];
        il->opcode = kOpAnd3;
        il->presence = kScPresenceDest | scPresenceSource(0) | scPresenceSource(1);
        ScIlOperand& s1 = il->slot[1];
        clearSlot(s1);
        s1.type = kTypePredicate;
        s1.index = outer.id;
        for (uint32_t c = 0; c < 4; ++c) s1.swizzle[c] = outer.swizzle >> (2 * c) & 3;
        // Inside the else of the outermost if, the outer register still holds the unnegated
        // condition, so the and must read it inverted.
        s1.modifier = outer.negated ? kScModNot : kScModNone;
      }
      setPredicateDest(il, id);
      levels[depth++] = PredicateLevel{il, id, 0, false, 0};
      continue;
    }
    if (depth == 0) continue;
    PredicateLevel& level = levels[depth - 1];
    if (op == kOpIf3 || op == kOpIfc3) {
      ++level.ordinaryIfs;
      continue;
    }
    if (op == kOpEndIf3) {
      // Ordinary ifs keep their endif and else records; only the instructions inside them become
      // predicated.
      if (level.ordinaryIfs) {
        --level.ordinaryIfs;
        continue;
      }
      il->opcode = kOpNop3;
      il->presence = 0;
      --depth;
      continue;
    }
    if (op == kOpElse3) {
      if (level.ordinaryIfs) continue;
      // At the outermost level, inverting the register is enough, so later instructions just read
      // it negated.
      if (depth == 1) {
        il->opcode = kOpNop3;
        il->presence = 0;
        level.negated = !level.negated;
      } else {
        // A deeper level cannot simply be negated: with outer false and p true, not (outer and p)
        // is true although nothing should run. The else therefore recomputes the register as outer
        // and not p.
        scCopyIlInstruction(level.opener, il);
        ScIlOperand& s0 = il->slot[0];
        s0.modifier = s0.modifier == kScModNot ? kScModNone : kScModNot;
      }
      continue;
    }
    if (op == kOpLoop3 || op == kOpEndLoop3 || op == kOpLabel3 || op == kOpRep3 ||
        op == kOpEndRep3)
      continue;
    const uint8_t negated = level.negated && depth == 1 ? kScPredicateNegated : 0;
    // An instruction with a predicate of its own keeps it, and the level's predicate goes into the
    // second predicate words, so both apply.
    if (il->predicated()) {
      uint32_t* second = scIlSecondPredicate(il);
      second[0] = kScPredicated | negated;
      second[1] = level.id;
      second[2] = level.swizzle;
    } else {
      il->predFlags = uint8_t((il->predFlags & ~(kScPredicated | kScPredicateNegated)) |
                              kScPredicated | negated);
      il->predReg = level.id;
      il->predSwizzle = level.swizzle;
    }
  }
}
