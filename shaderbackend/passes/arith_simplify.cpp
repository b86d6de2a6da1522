// Arithmetic simplification: every instruction first goes through the
// constant identities; then an integer instruction that reads the result of
// a MOVIMM takes its immediate opcode form, and a shift by a constant folds
// into the source-0 shift of a later integer instruction that reads it.
#include "shaderbackend/passes/arith_simplify.h"

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/passes/compare_folds.h"
#include "shaderbackend/passes/copies.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/identities.h"
#include "shaderbackend/passes/immediate_forms.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::count;
using scnode::guarded;
using scnode::blockOf;
using scnode::markStale;

constexpr uint32_t kMovImm = 0x80411f00, kFmov = 0x80030c04;
constexpr uint32_t kShl = 0x8507088c, kShli = 0x84830c8c, kShr = 0x8507088d, kShri = 0x84830c8d;
constexpr uint32_t kOpHasShift = 1u << 19, kOpHasImmediateForm = 1u << 24;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool reads(const ScOperand& o, uint32_t kind, uint32_t id) {
  return o.kind == kind && o.reg == id && o.relBase == -1;
}
// An operand standing for register `id` of `kind`, as a write test reads it.
ScOperand registerOperand(uint32_t kind, uint32_t id) {
  ScOperand o{};
  o.kind = kind;
  o.reg = id;
  o.relBase = -1;
  return o;
}
// 1 when `w` may write a component of the `components` + 1 components of
// register `id` from its own component on.
bool writes(const ScInstruction* w, uint32_t kind, uint32_t id, uint32_t components) {
  return scWritesOperandComponents(w, registerOperand(kind, id), components) != 0;
}
ScInstruction* after(const ScInstruction* n, const ScBlock& b) {
  return n == b.last ? nullptr : n->next;
}

// ---- MOVIMM users into immediate forms ----

// The immediate-form word of a register-form opcode word; 0 when none.
uint32_t immediateForm(uint32_t opcode) {
  for (const ScImmediateForm& f : kScImmediateForms)
    if (f.registerWord == opcode) return f.immediateWord;
  return 0;
}

bool noSwap(uint32_t l) {
  // ICLAMP, NOR, ISUBC, ISUB, SHL, SHR: source 0 and source 1 do not trade.
  return l == 0x088b || l == 0x088e || l == 0x0887 || l == 0x0886 || l == 0x088c || l == 0x088d;
}

void immediateUsers(ScCompileState* state, const ScBlock& b, ScInstruction* m) {
  const ScOperand& v = m->src[0];
  if (v.kind != kScKindImmediate || v.reg > 0xffff || v.modifier != kScHwModNone ||
      (m->lateFlags & kScLateLaneMask) || guarded(m) || m->dst.relBase != -1 ||
      scDestModifierBits(*m) != 0)
    return;
  const uint32_t kind = m->dst.kind, id = m->dst.reg;
  for (ScInstruction* n = after(m, b); n; n = after(n, b)) {
    const uint32_t form = immediateForm(n->opcode);
    // A wider reader needs every component it reads loaded with the value.
    const bool covers = count(n) <= count(m);
    if ((n->opcode & kOpHasImmediateForm) && form && covers &&
        scImmediateFitsField(n->opcode, v.reg)) {
      ScOperand imm = registerOperand(kScKindImmediate, v.reg);
      if (reads(n->src[1], kind, id) && n->src[1].modifier == kScHwModNone) {
        n->src[1] = imm;
        n->opcode = form;
        markStale(state);
      } else if (reads(n->src[0], kind, id) && n->srcShift == 0 &&
                 n->src[0].modifier == kScHwModNone && !noSwap(low(n))) {
        // Source 0 takes source 1's register with its modifier; the
        // immediate reads plain.
        n->src[0] = n->src[1];
        n->src[1] = imm;
        n->opcode = form;
        if (low(n) == 0x0c8a) n->condition = scSwappedCondition(n->condition);
        markStale(state);
      }
    }
    if (scInstructionWritesDest(n) && writes(n, kind, id, count(m))) return;
  }
}

// ---- constant shifts into the source-0 shift ----

bool isShift(uint32_t op) { return op == kShl || op == kShli || op == kShr || op == kShri; }
bool isLeft(uint32_t op) { return op == kShl || op == kShli; }
// The instructions whose source-0 shift the fold may set, with how a right
// shift of source 0 fills: arithmetic for IADD and ISUB, logical for NOR,
// AND, OR and XOR (register and immediate forms alike).
bool shiftTarget(const ScInstruction* n, bool* arithmetic) {
  if (!(n->opcode & kOpHasShift) || count(n) != 0) return false;
  switch (low(n) & ~0x0400u) {
    case 0x0884: case 0x0886: *arithmetic = true; return true;
    case 0x088e: case 0x088f: case 0x0890: case 0x0891: *arithmetic = false; return true;
    default: return false;
  }
}

void foldShift(ScCompileState* state, uint32_t phase, uint32_t block, ScInstruction* z) {
  ScBlock* b = blockOf(state, phase, block);
  const ScOperand& s0 = z->src[0];
  const ScOperand& s1 = z->src[1];
  if (count(z) != 0 || guarded(z) || z->dst.kind != kScKindGeneral || z->dst.relBase != -1 ||
      s0.kind != kScKindGeneral || s0.relBase != -1 || s0.modifier != kScHwModNone ||
      s1.kind != kScKindImmediate || s1.modifier != kScHwModNone || s1.reg > 31 ||
      scDestModifierBits(*z) != 0)
    return;
  const int32_t c = int32_t(s1.reg);
  const bool left = isLeft(z->opcode);
  const uint32_t zkind = z->dst.kind, zid = z->dst.reg;
  uint32_t source = s0.reg;
  bool renamed = false;
  // The shift overwrites its own source, or a later instruction writes it.
  bool sourceChanged = zid == source;
  for (ScInstruction* n = after(z, *b); n; n = after(n, *b)) {
    bool arithmetic = false;
    const int32_t d = n->srcShift;
    bool fold = shiftTarget(n, &arithmetic) && d - c >= -31 && d - c <= -1;
    // Both shifts must go the same way: a left shift drops high bits that
    // a right shift would bring back, and the other way round.
    if (left) fold = fold && d >= 0 && c + d <= 31;
    else
      fold = fold && d <= 0 && n->isSigned() == z->isSigned() && arithmetic == z->isSigned();
    bool viaSource1 = false;
    if (fold) {
      if (reads(n->src[0], zkind, zid) && n->src[0].modifier == kScHwModNone) {
      } else if (reads(n->src[1], zkind, zid) && n->src[1].modifier == kScHwModNone &&
                 low(n) != 0x0886 && low(n) != 0x0887 && low(n) != 0x088e && d == 0 &&
                 n->src[0].kind != kScKindImmediate && n->src[0].relBase == -1) {
        viaSource1 = true;
      } else {
        fold = false;
      }
    }
    if (fold && sourceChanged && !renamed) {
      const uint32_t r = scRenameShiftSource(state, phase, block, z, zid == source ? 0 : 1);
      b = blockOf(state, phase, block);
      if (r == kScNone) return;
      source = r;
      renamed = true;
    }
    if (fold) {
      if (viaSource1) {
        const ScOperand t = n->src[0];
        n->src[0] = n->src[1];
        n->src[1] = t;
        n->src[2] = n->src[0];
      }
      n->srcShift = left ? d + c : d - c;
      n->src[0].kind = zkind;
      n->src[0].reg = source;
      markStale(state);
    }
    if (scInstructionWritesDest(n) && writes(n, zkind, zid, 0)) return;
    if (scInstructionWritesDest(n) && writes(n, s0.kind, source, 0)) {
      // Later folds read a renamed copy; a renamed source written again
      // cannot be folded further.
      if (renamed) return;
      sourceChanged = true;
    }
  }
}

}  // namespace

uint32_t scImmediateFitsField(uint32_t opcode, uint32_t value) {
  const uint32_t l = opcode & 0xFFFF;
  if ((l >= 0x0880 && l <= 0x0889) || l == 0x088b || (l >= 0x088e && l <= 0x0894))
    return value < 1024;
  if (l == 0x088a) return value < 8192;
  if (l == 0x088c || l == 0x088d) return value < 65536;
  return 0;
}

uint32_t scRenameShiftSource(ScCompileState* state, uint32_t phase, uint32_t block,
                             ScInstruction* shift, uint32_t copy) {
  ScBlock* b = blockOf(state, phase, block);
  if (!state || !b || !shift) return kScNone;
  const ScOperand& s = shift->src[0];
  ScInstruction* q = nullptr;
  bool readBetween = false;
  for (ScInstruction* x = shift == b->first ? nullptr : shift->prev; x;
       x = x == b->first ? nullptr : x->prev) {
    if (scInstructionWritesDest(x) && writes(x, s.kind, s.reg, 0)) {
      q = x;
      break;
    }
    for (const ScOperand& o : x->src)
      if (o.kind == s.kind && (o.relBase != -1 || (o.reg & ~3u) == (s.reg & ~3u))) readBetween = true;
  }
  if (!q) return kScNone;
  const uint32_t id = s.kind == kScKindGeneral ? 4 * (state->program->freshIdCounter + 1) - 67200
                                               : scNewPredicateRegisterId(state);
  // Q writes the new register itself only when it is a plain, whole write
  // of that one component.
  const bool direct = !copy && !readBetween && count(q) == 0 && !guarded(q) && q->dst.relBase == -1 &&
                      q->dst.kind == s.kind && q->dst.reg == s.reg &&
                      !(q->groupFlags & (kScGroupNext | kScGroupPair));
  if (direct) {
    if (s.kind == kScKindGeneral) ++state->program->freshIdCounter;
    q->dst.reg = id;
  } else {
    ScInstruction* at = q;
    if (scInsertInstruction(&at, state, nullptr, 0) != kScOk || at == q) return kScNone;
    if (s.kind == kScKindGeneral) ++state->program->freshIdCounter;
    at->opcode = kFmov;
    at->dst = ScDestOperand{};
    at->dst.kind = s.kind;
    at->dst.reg = id;
    at->dst.relBase = -1;
    at->extraComponents = 0;
    at->src[0] = registerOperand(s.kind, s.reg);
    at->src[1] = registerOperand(kScKindNull, 0);
    at->src[2] = registerOperand(kScKindNull, 0);
    at->phaseIndex = phase;
    at->blockIndex = block;
  }
  shift->src[0].reg = id;
  markStale(state);
  return id;
}

void scUseImmediateForms(ScCompileState* state, uint32_t phase, uint32_t block,
                         ScInstruction* instr) {
  ScBlock* b = blockOf(state, phase, block);
  if (!b || !instr) return;
  if (instr->opcode == kMovImm) immediateUsers(state, *b, instr);
  else if (isShift(instr->opcode)) foldShift(state, phase, block, instr);
}

void scSimplifyArithmetic(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  ScProgram* p = state->program;
  for (uint32_t ph = 0; ph < state->phaseCount; ++ph)
    for (uint32_t bi = kScFirstBlock;; ++bi) {
      ScBlock* b = blockOf(state, ph, bi);
      if (!b || !b->valid) break;
      if (b->skip) continue;
      for (ScInstruction* n = b->first; n;) {
        scSimplifyConstantOperands(state, n);
        scUseImmediateForms(state, ph, bi, n);
        b = &p->phases[ph].blocks[bi];
        n = after(n, *b);
      }
    }
}
