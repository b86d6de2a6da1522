// Immediate operand folding: every immediate source (kind 3) becomes an
// inline constant, the immediate field of an integer opcode's immediate form
// or a register (or the forward path) that a MOVIMM inserted before the
// instruction loads; SEL's register condition goes through an AND to the
// forward path. Runs once, before the register allocation is prepared.
#include "shaderbackend/passes/immediate_fold.h"

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/passes/hw_eval.h"

namespace {

constexpr uint32_t kMov = 0x80030ca6, kFmov = 0x80030c04, kMovImm = 0x80411f00, kAnd = 0x850f088f,
                   kSel = 0x80070200, kFxtfl = 0x80830c08, kSampEx = 0x80260ff0,
                   kEmitClr = 0x80821808, kImul32 = 0x84070400, kIntpProgLinearI = 0x84831441,
                   kSetoi = 0x84830cac, kSetwi = 0x84830cad, kSetowi = 0x84830cae,
                   kSetsr = 0x840708a3, kBfi = 0x840708a4, kBfe = 0x84030ca9, kLpcmpi = 0x80830c94,
                   kLpcmp = 0x80070894;
constexpr uint32_t kSignBit = 0x80000000u;
// Flag tests on the whole opcode word: in kForms the register forms other than kLpcmp have bit 24
// set and bit 23 clear, and the immediate forms have the reverse.
constexpr uint32_t kIntegerModifiers = 1u << 26, kHasImmediateForm = 1u << 24,
                   kImmediateFormBit = 1u << 23, kSamplingBit = 1u << 21;
constexpr uint32_t kOptionForwardPath = 12;

struct FormPair {
  uint32_t registerForm, immediateForm;
};
// Each pair differs by 0x0400 in its low 16 bits, but the upper halves change in more than one way
// (0xa507 to 0x8483, 0x8d0f to 0x8c8b), so the mapping needs a table.
constexpr FormPair kForms[] = {
    {0xa5070880, 0x84830c80}, {0xa5070881, 0x84830c81}, {0xe5070882, 0x84830c82},
    {0xe5070883, 0x84830c83}, {0x8d0f0884, 0x8c8b0c84}, {0x9d0f0885, 0x9c8b0c85},
    {0x8d0f0886, 0x8c8b0c86}, {0x9d0f0887, 0x9c8b0c87}, {0x850f0888, 0x848b0c88},
    {0x850f0889, 0x848b0c89}, {0x8507088a, 0x84830c8a}, {0x850f088b, 0x848b0c8b},
    {0x8507088c, 0x84830c8c}, {0x8507088d, 0x84830c8d}, {0x850f088e, 0x848b0c8e},
    {0x850f088f, 0x848b0c8f}, {0x850f0890, 0x848b0c90}, {0x850f0891, 0x848b0c91},
    {kLpcmp, kLpcmpi},
};

uint32_t low(uint32_t opcode) { return opcode & 0xFFFF; }

// Opcodes whose immediate may only be source 1.
bool immediateOnlyInSource1(uint32_t opcode) {
  switch (low(opcode)) {
    case 0x088b:
    case 0x0c8b:  // ICLAMP
    case 0x0886:
    case 0x0c86:  // ISUB
    case 0x0887:
    case 0x0c87:  // ISUBC
    case 0x088e:
    case 0x0c8e:  // NOR
    case 0x088c:
    case 0x0c8c:  // SHL
    case 0x088d:
    case 0x0c8d:  // SHR
      return true;
    default: return false;
  }
}

// Opcodes whose source 0 goes through the shift word: exchanging their
// sources would shift the other operand.
bool shiftsSource0(uint32_t opcode) {
  // Clearing 0x0400 lets one case match both forms: 0x0c86 and 0x0886 both become 0x0886.
  switch (low(opcode) & ~0x0400u) {
    case 0x0884:
    case 0x0886:
    case 0x088e:
    case 0x088f:
    case 0x0890:
    case 0x0891: return true;
    default: return false;
  }
}

// Exchanging the sources of a compare keeps its result only if the condition is exchanged with
// them. Applying this twice gives the first condition back.
uint32_t mirroredCondition(uint32_t c) {
  switch (c) {
    case 1: return 4;
    case 4: return 1;
    case 3: return 6;
    case 6: return 3;
    default: return c;
  }
}

bool isFloatOpcode(uint32_t opcode) {
  const uint32_t l = low(opcode);
  const uint32_t m = l & ~0x0400u;
  return (m >= 0x800 && m <= 0x806) || l <= 0x200;
}

bool isIcmp(uint32_t opcode) { return low(opcode) == 0x088a; }

// The register sources of an opcode word: bits 17 and 18 and the third
// source of the three-source forms (the immediate of an immediate form comes
// after them).
uint32_t registerSources(uint32_t opcode) {
  const uint32_t count = scOpcodeSourceCount(opcode);
  return (opcode & kImmediateFormBit) && count > 0 ? count - 1 : count;
}

// When this holds, general goes straight to the immediate form or a load. kScFoldKeepImmediates
// also bars the forward path in loadImmediate and keeps a MOVIMM as it is in visit.
bool skipsInline(const ScInstruction* n) {
  const uint32_t l = low(n->opcode);
  if (n->opcode & kSamplingBit) return true;
  if (l >= 0x1000 && l <= 0x1107) return true;
  if (l >= 0x1400 && l <= 0x1441) return true;
  if (l >= 0x1120 && l <= 0x113f && (l & 1)) return true;
  return (n->foldFlags & kScFoldKeepImmediates) != 0;
}

// An instruction gets at most one value through the forward path here, so loadImmediate uses a
// register once any source counts as forwarded.
bool hasForwardedOperand(const ScInstruction* n) {
  for (const ScOperand& s : n->src)
    if (s.kind == 5 || s.kind == 11 || s.kind == 12 || s.kind == kScKindForward) return true;
  return false;
}

// The counter is raised first, so each call gives a new number, 4 above the last: a counter of
// 16800 becomes 16801 and yields 4.
uint32_t freshRegister(ScCompileState* state) {
  ++state->program->freshIdCounter;
  return 4 * state->program->freshIdCounter - 67200;
}

// Overwrites reg and modifier, so a caller that still needs the old immediate or its modifier must
// have copied it first. latencyFlags stay as they were.
void setRegisterSource(ScOperand& o, uint32_t kind, uint32_t reg) {
  o.kind = kind;
  o.reg = reg;
  o.modifier = kScHwModNone;
  o.relBase = -1;
}

// A node inserted before `n` (and before the co-issued run in front of it).
uint32_t insertBefore(ScCompileState* state, ScInstruction* n, ScInstruction** inserted) {
  ScInstruction* at = n;
  const uint32_t status = scInsertInstruction(&at, state, nullptr, 1);
  if (status != kScOk) return status == kScBadProgram ? kScBadProgram : kScOutOfMemory;
  at->dst.ilCopy[0] = at->dst.ilCopy[1] = 0;
  at->dst.relBase = -1;
  *inserted = at;
  return kScOk;
}

// Ties the feeder to the one instruction that reads its forwarded value. loadImmediate tests
// kScGroupNext on the preceding node so that it does not put a second feeder behind one already
// tied.
void markForForwardPath(ScInstruction* feeder, ScInstruction* reader) {
  feeder->groupFlags = uint8_t(feeder->groupFlags | kScGroupNext | kScGroupPair);
  feeder->groupNext = reader;
}

struct Fold {
  ScCompileState* state;
  bool forwardOption;

  // Step: SEL's register condition through an AND to the forward path.
  uint32_t routeSelectCondition(ScInstruction* n) {
    // The AND takes the condition as both sources, and x & x is x, so it only carries the value to
    // the forward path.
    ScInstruction* a = nullptr;
    if (const uint32_t st = insertBefore(state, n, &a); st != kScOk) return st;
    a->opcode = kAnd;
    a->dst.kind = kScKindForward;
    a->dst.reg = 0;
    a->src[0] = n->src[2];
    a->src[0].modifier = kScHwModNone;
    a->src[1] = a->src[0];
    a->extraComponents = n->extraComponents;
    markForForwardPath(a, n);
    // Comes after the copy into the AND, since it overwrites the register number. From here on SEL
    // has a forwarded operand, so an immediate in its other sources that needs loading goes to a
    // register.
    setRegisterSource(n->src[2], kScKindForward, 0);
    return kScOk;
  }

  // Loads the immediate of `slot` through a MOVIMM; later slots of the same
  // value read what it wrote.
  uint32_t loadImmediate(ScInstruction* n, uint32_t slot, uint32_t slots) {
    // An ICMP takes the forward path only in source 1.
    const uint32_t cls = scOpcodeExecutionClass(n->opcode);
    // The swap must stay last in this chain because it changes the instruction. If the forward
    // path is refused further down, the swapped compare still gives the same result, as its
    // condition was mirrored too.
    if (cls == 6 && slot == 0 && isIcmp(n->opcode) && forwardOption && !hasForwardedOperand(n) &&
        scSwapCompareForForward(state, n, slot))
      slot = 1;
    // Classes 4 and 5 may forward into any scanned slot, class 6 only into source 1; for other
    // classes the value goes to a register.
    const bool classAllows = cls == 4 || cls == 5 || (cls == 6 && slot == 1);
    const ScInstruction* before = n->prev;
    const bool forward = classAllows && !hasForwardedOperand(n) && forwardOption &&
                         !(before && (before->groupFlags & kScGroupNext)) &&
                         !(n->foldFlags & kScFoldKeepImmediates) && n->opcode != kSetoi &&
                         n->opcode != kSetwi && n->opcode != kSetowi && n->opcode != kSetsr &&
                         n->opcode != kBfi && n->opcode != kBfe;
    ScInstruction* m = nullptr;
    if (const uint32_t st = insertBefore(state, n, &m); st != kScOk) return st;
    m->opcode = kMovImm;
    m->src[0] = n->src[slot];
    m->src[0].modifier = kScHwModNone;
    // The load runs under the same guards as its reader, except for kSampEx, whose guards are not
    // copied.
    if (n->opcode != kSampEx)
      for (uint32_t g = 0; g < kScGuards; ++g) m->predicates[g] = n->predicates[g];
    // Copied out because the loop below overwrites this operand in its first round and still
    // compares later slots with the value.
    const uint32_t value = n->src[slot].reg;
    uint32_t kind = kScKindGeneral, reg = 0;
    if (forward) {
      kind = kScKindForward;
      m->extraComponents =
          (n->opcode == kImul32 || low(n->opcode) == 0x0500) ? 0 : n->extraComponents;
      markForForwardPath(m, n);
    } else {
      reg = freshRegister(state);
      m->extraComponents = n->opcode == kEmitClr ? 3 : 0;
    }
    m->dst.kind = kind;
    m->dst.reg = reg;
    // Starts at the slot itself, whose modifier general has already worked into the value. A later
    // slot with a modifier still pending stands for another number and is left for its own turn.
    // With 0x12345678 unmodified in slots 0 and 2, one MOVIMM serves both.
    for (uint32_t i = slot; i < slots; ++i) {
      ScOperand& o = n->src[i];
      if (o.kind != kScKindImmediate || o.reg != value || (i != slot && o.modifier != kScHwModNone))
        continue;
      setRegisterSource(o, kind, reg);
      // The load writes a single component, so a reader with extra components must be told that
      // they all read this one register. EMITCLR is exempt because its load writes extra
      // components itself.
      if (!forward && n->opcode != kEmitClr && n->extraComponents > 0)
        o.latencyFlags = uint8_t(o.latencyFlags | kScOperandScalar);
    }
    return kScOk;
  }

  // Folds an immediate form's own immediate; *resume is the MOVIMM to
  // visit next when one was inserted.
  uint32_t immediateFormSlot(ScInstruction* n, ScInstruction** resume) {
    const uint32_t slot = registerSources(n->opcode);
    if (slot >= 3 || n->src[slot].kind != kScKindImmediate) return kScOk;
    ScOperand& o = n->src[slot];
    // The modifier is worked into the bits before the range check, so the check sees the value
    // that would be encoded.
    o.reg = scApplySourceModifier(o.reg, o.modifier, (n->opcode & kIntegerModifiers) ? 1 : 0);
    o.modifier = kScHwModNone;
    if (!scImmediateOutOfRange(n, slot)) return kScOk;
    const uint32_t regForm = scRegisterFormOf(n->opcode);
    // INTP_PROG_LINEARI has no register form: its immediate cannot be
    // encoded, so the compile fails rather than truncate it.
    if (!regForm) return n->opcode == kIntpProgLinearI ? kScLimit : kScOk;
    ScInstruction* m = nullptr;
    if (const uint32_t st = insertBefore(state, n, &m); st != kScOk) return st;
    m->opcode = kMovImm;
    m->src[0] = o;
    for (uint32_t g = 0; g < kScGuards; ++g) m->predicates[g] = n->predicates[g];
    m->dst.kind = kScKindGeneral;
    m->dst.reg = freshRegister(state);
    // The walk resumes at the MOVIMM, which may become an FMOV of an inline constant, and later
    // reaches this instruction again. The second visit sees the register form, with the old
    // immediate slot now a register.
    n->opcode = regForm;
    setRegisterSource(o, kScKindGeneral, m->dst.reg);
    if (n->extraComponents > 0) o.latencyFlags = uint8_t(o.latencyFlags | kScOperandScalar);
    *resume = m;
    return kScOk;
  }

  uint32_t general(ScInstruction* n) {
    const uint32_t l = low(n->opcode);
    const bool emitIo = l >= 0x180a && l <= 0x180d;
    uint32_t slots = registerSources(n->opcode);
    if (slots > 3) slots = 3;
    for (uint32_t slot = 0; slot < slots; ++slot) {
      if (emitIo && slot == 1) continue;
      ScOperand& o = n->src[slot];
      if (o.kind != kScKindImmediate) continue;
      // Tried first and with the modifier still separate, since scInlineConstant matches on both.
      // It rewrites the operand only on success, so the steps below can still read the immediate.
      if (!skipsInline(n) && scInlineConstant(n->opcode, o.reg, o.modifier, &o)) continue;
      const bool integer = n->opcode == kFxtfl || (n->opcode & kIntegerModifiers);
      o.reg = scApplySourceModifier(o.reg, o.modifier, integer ? 1 : 0);
      o.modifier = kScHwModNone;
      // A plain FMOV of an immediate is a MOVIMM; one with a destination
      // scale or modifier keeps them and loads the value instead.
      if (slot == 0 && n->opcode == kFmov && !(n->foldFlags & kScFoldRegisterForm) &&
          scDestModifierBits(*n) == 0 && scDestScaleCode(*n) == 0) {
        n->opcode = kMovImm;
        continue;
      }
      // After a fold from slot 0 the former source 1 sits in slot 0 and has not been looked at,
      // hence the restart; the -1 wraps to 0 at the loop's increment. It can happen only once,
      // because the immediate forms in kForms lack the bit scUseImmediateForm requires.
      if (scUseImmediateForm(state, n, slot)) {
        if (slot == 0) {
          slots = registerSources(n->opcode);
          slot = uint32_t(-1);  // the scan restarts at slot 0
        }
        continue;
      }
      if (const uint32_t st = loadImmediate(n, slot, slots); st != kScOk) return st;
    }
    return kScOk;
  }

  // One instruction; *resume names the node to visit next instead of the
  // successor.
  uint32_t visit(ScInstruction* n, ScInstruction** resume) {
    const uint32_t l = low(n->opcode);
    if (l >= 0x1910 && l <= 0x1914 && (n->condition == 0 || n->condition == 7)) {
      n->src[0].kind = kScKindGeneral;
      n->src[1].kind = kScKindGeneral;
      return kScOk;
    }
    // Matching as kFmov admits the negative floats too. The opcode changes only if a constant was
    // found; otherwise the immediate stays in the MOVIMM.
    if (n->opcode == kMovImm) {
      if (!(n->foldFlags & kScFoldKeepImmediates) && n->src[0].kind == kScKindImmediate &&
          scInlineConstant(kFmov, n->src[0].reg, n->src[0].modifier, &n->src[0]))
        n->opcode = n->dst.kind == kScKindPredicate ? kMov : kFmov;
      return kScOk;
    }
    // Must precede general, so that the condition takes the forward path before an immediate in
    // source 0 or 1 can claim it.
    if (n->opcode == kSel && n->src[2].kind == kScKindGeneral)
      if (const uint32_t st = routeSelectCondition(n); st != kScOk) return st;
    // An immediate that fits stays in its slot and control goes on to general, which handles the
    // remaining register sources.
    if ((n->opcode & kImmediateFormBit && scRegisterFormOf(n->opcode)) ||
        n->opcode == kIntpProgLinearI) {
      ScInstruction* m = nullptr;
      if (const uint32_t st = immediateFormSlot(n, &m); st != kScOk) return st;
      if (m) {
        *resume = m;
        return kScOk;
      }
    }
    // These opcodes keep their immediates in the operands; only the opcode changes to say which
    // sources are immediate. Source 0 alone gives SETWI, source 1 alone SETOI, both SETOWI.
    if (n->opcode == kSetoi || n->opcode == kSetwi || n->opcode == kSetowi || n->opcode == kSetsr) {
      const bool a = n->src[0].kind == kScKindImmediate, b = n->src[1].kind == kScKindImmediate;
      if (a)
        n->opcode = b ? kSetowi : kSetwi;
      else if (b)
        n->opcode = kSetoi;
      return kScOk;
    }
    return general(n);
  }
};

}  // namespace

// Returns 0 for an opcode outside the table; no table entry is 0, so callers can test the result
// directly.
uint32_t scImmediateFormOf(uint32_t opcode) {
  for (const FormPair& f : kForms)
    if (f.registerForm == opcode) return f.immediateForm;
  return 0;
}

uint32_t scRegisterFormOf(uint32_t opcode) {
  for (const FormPair& f : kForms)
    if (f.immediateForm == opcode) return f.registerForm;
  return 0;
}

// Returns 1 and rewrites the operand on a match, or returns 0 and leaves it untouched. Value and
// modifier are passed by copy, so they may come from that same operand.
uint32_t scInlineConstant(uint32_t opcode, uint32_t value, uint32_t modifier, ScOperand* operand) {
  if (!operand) return 0;
  for (uint32_t i = 0; i < kScInlineConstantCount; ++i) {
    if (kScInlineConstants[i] != value) continue;
    setRegisterSource(*operand, kScKindInline, i);
    operand->modifier = modifier;
    return 1;
  }
  // Splitting off the sign bit negates only floats: the integer 0xffffffff is -1, but its lower 31
  // bits are 0x7fffffff, not 1.
  if (!isFloatOpcode(opcode) || !(value & kSignBit)) return 0;
  // The negative floats: the positive constant under the modifier that keeps
  // the operand's value (-|-v| stays negative).
  const uint32_t magnitude = value & ~kSignBit;
  static constexpr uint32_t kFloatNumbers[] = {0, 7, 2, 1, 5, 6};
  for (uint32_t number : kFloatNumbers) {
    if (kScInlineConstants[number] != magnitude) continue;
    uint32_t m = kScHwModNone;
    // For 0xbf800000 (-1.0) the magnitude is 0x3f800000. If that is one of the listed constants,
    // no modifier becomes negate, while negate and absolute value both yield +1.0 and need none.
    switch (modifier) {
      case kScHwModNone: m = kScHwModNegate; break;
      case kScHwModNegate: m = kScHwModNone; break;
      case kScHwModAbs: m = kScHwModNone; break;
      case kScHwModNegAbs: m = kScHwModNegAbs; break;
      default: return 0;
    }
    setRegisterSource(*operand, kScKindInline, number);
    operand->modifier = m;
    return 1;
  }
  return 0;
}

// Returns 1 once the opcode is the immediate form and the immediate sits in source 1. The tests
// come before the first write, so a result of 0 leaves the instruction unchanged.
uint32_t scUseImmediateForm(ScCompileState*, ScInstruction* n, uint32_t slot) {
  if (!n || slot > 1 || !(n->opcode & kHasImmediateForm)) return 0;
  const uint32_t immediateForm = scImmediateFormOf(n->opcode);
  if (!immediateForm || n->opcode == kLpcmp) return 0;
  if (scImmediateOutOfRange(n, slot)) return 0;
  if (slot == 1) {
    n->opcode = immediateForm;
    return 1;
  }
  // Source 0 must trade places with source 1 to reach the immediate field, which is wrong where
  // order matters: 5 - r is not r - 5.
  if (n->src[0].modifier != kScHwModNone || immediateOnlyInSource1(n->opcode)) return 0;
  if (shiftsSource0(n->opcode) && n->srcShift != 0) return 0;
  const ScOperand immediate = n->src[0];
  n->src[0] = n->src[1];
  n->src[1] = immediate;
  // Must come before the opcode changes, since isIcmp matches the register form 0x088a and not
  // 0x0c8a.
  if (isIcmp(n->opcode)) n->condition = mirroredCondition(n->condition);
  n->opcode = immediateForm;
  return 1;
}

uint32_t scSwapCompareForForward(ScCompileState*, ScInstruction* n, uint32_t slot) {
  if (!n || slot != 0 || low(n->opcode) != 0x088a) return 0;
  const ScOperand immediate = n->src[0];
  n->src[0] = n->src[1];
  n->src[1] = immediate;
  n->condition = mirroredCondition(n->condition);
  return 1;
}

// A state without a program or phases counts as success. An error ends the pass at once and leaves
// the rewrites made so far in place.
uint32_t scFoldImmediateOperands(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  Fold fold{state, (state->options >> kOptionForwardPath & 1) != 0};
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    ScPhase& phase = state->program->phases[p];
    if (!phase.blocks) continue;
    for (uint32_t b = kScFirstBlock; b < phase.blockCount && phase.blocks[b].valid; ++b) {
      ScBlock& block = phase.blocks[b];
      if (block.skip || !block.first) continue;
      // Insertions go before the visited node, so the block's last node stays.
      const ScInstruction* last = block.last;
      for (ScInstruction* n = block.first; n;) {
        // The successor is read before the visit, and the walk stops at the block's last node
        // without following its next pointer.
        ScInstruction* const next = n == last ? nullptr : n->next;
        ScInstruction* resume = nullptr;
        if (const uint32_t st = fold.visit(n, &resume); st != kScOk) return st;
        n = resume ? resume : next;
      }
    }
  }
  return kScOk;
}
