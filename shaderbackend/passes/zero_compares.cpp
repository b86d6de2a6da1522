// Compares against zero: a one-component compare of a value with zero whose
// producer is an ALU instruction of the same block is removed, and its
// readers read the producer's condition flags (the negative flag 5136 and
// the zero flag 5140) instead.
#include <cstdint>
#include <initializer_list>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/move_chains.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kOpMovImm = 0x80411f00;
constexpr uint32_t kNegativeFlag = 5136, kZeroFlag = 5140;
constexpr uint32_t kFirstFixedPredicate = 5136, kLastFixedPredicate = 5152;
constexpr uint32_t kFirstForwardedFlag = 36, kLastForwardedFlag = 40;
constexpr uint32_t kGuardOperand = 5;

bool failed(uint32_t status) { return int32_t(status) < 0; }
uint32_t low(const ScInstruction* n) { return scOpLow(n->opcode); }
bool guarded(const ScInstruction* n) { return scNodeGuard(n).predUsed != 0; }

// The compares the fold takes: FCMP, ICMP, ICMPI, LPCMP, LPCMPI.
bool isFloatCompare(uint32_t l) { return l == 0x0806; }
bool isIntegerCompare(uint32_t l) { return l == 0x088a || l == 0x0c8a || l == 0x0894 || l == 0x0c94; }
bool isSignedCompare(const ScInstruction* e) {
  return (low(e) == 0x088a || low(e) == 0x0c8a) && e->isSigned();
}

// Producers whose flags describe a float result, and those whose flags
// describe an integer result. A compare folds only into a producer of its
// own domain: the flags of an integer result do not answer a float compare
// of the same bits (minus zero, NaNs), nor the other way round.
bool floatProducer(uint32_t l) { return (l >= 0x0800 && l <= 0x0802) || l == 0x0c00 || l == 0x0c01 || l == 0x0c04; }
bool integerProducer(uint32_t l) {
  return (l >= 0x0880 && l <= 0x0887) || (l >= 0x0c80 && l <= 0x0c87) || l == 0x088c ||
         l == 0x088d || l == 0x0c8c || l == 0x0c8d || l == 0x0892;
}
// The multiply-accumulates write component 0 only.
bool accumulates(uint32_t l) { return l == 0x0802 || l == 0x0882 || l == 0x0883; }

bool isZeroImmediate(const ScOperand& o) { return o.kind == kScKindImmediate && o.reg == 0; }
bool isFlagPredicate(const ScOperand& o) {
  return (o.kind == kScKindPredicate && o.reg >= kFirstFixedPredicate && o.reg <= kLastFixedPredicate) ||
         (o.kind >= kFirstForwardedFlag && o.kind <= kLastForwardedFlag);
}
bool readsFlags(const ScInstruction* n) {
  for (const ScOperand& s : n->src)
    if (isFlagPredicate(s)) return true;
  const ScGuard& g = scNodeGuard(n);
  return g.predUsed && g.predReg >= kFirstFixedPredicate && g.predReg <= kLastFixedPredicate;
}
bool writesFlags(const ScInstruction* n) {
  return (n->groupFlags & kScGroupCarry) ||
         (n->writesDest() && n->dst.kind == kScKindPredicate && n->dst.reg >= kFirstFixedPredicate &&
          n->dst.reg <= kLastFixedPredicate);
}
bool touchesFlags(const ScInstruction* n) { return readsFlags(n) || writesFlags(n); }

uint32_t swapped(uint32_t code) {
  switch (code) {
    case 1: return 4;
    case 3: return 6;
    case 4: return 1;
    case 6: return 3;
    default: return code;
  }
}

// Reads that take a single component of a predicate source whatever the
// instruction's width.
bool readsOneComponent(const ScInstruction* r) {
  const uint32_t l = low(r);
  return l == 0x0e00 || l == 0x0e02 || l == 0x0400 || l == 0x0500 ||
         (l >= 0x1001 && l <= 0x1440 && l != 0x112a && l != 0x112b);
}

struct Fold {
  ScCompileState* state;
  ScProgram* program;

  ScValue* values() { return scValueRecords(program->curValueTable); }
  ScUse* uses() { return scUseRecords(program->curUseTable); }
  uint32_t valueCount() { return program->curValueTable->count; }
  uint32_t useCount() { return program->curUseTable->count; }

  uint32_t rebuild() {
    for (uint32_t cls : {kScClassTemp, kScClassPredicate}) {
      scSelectRegisterClass(state, cls);
      uint32_t st = scResetRegisterValues(state);
      if (!failed(st)) st = scRebuildRegisterValues(state);
      if (cls == kScClassPredicate) scFreeBlockWorkArrays(state);
      if (failed(st)) {
        scFreeBlockWorkArrays(state);
        return st;
      }
    }
    return kScOk;
  }

  // The values of class 0 that `e` reads through source k, in *first and
  // their count; the count saturates at 2.
  uint32_t reachingValues(ScInstruction* e, uint32_t k, uint32_t* found, uint32_t cap) {
    uint32_t count = 0, v = kScNone, u = kScNone;
    if (!scFindValueUse(state, e->src[k].reg, e, &v, &u)) return 0;
    uint32_t guard = 0;
    do {
      if (uses()[u].operand == k && count < cap) found[count++] = v;
    } while (++guard < useCount() && scNextRegisterValue(state, e->src[k].reg, e, &v, &u));
    return count;
  }

  // Source k of e reads zero: every value reaching it inside the program is
  // a MOVIMM of 0 into a temporary; the last one goes to *movimm.
  bool readsZeroTemp(ScInstruction* e, uint32_t k, ScInstruction** movimm) {
    const ScOperand& s = e->src[k];
    if (s.kind != kScKindGeneral || s.modifier != kScHwModNone) return false;
    uint32_t found[16];
    const uint32_t count = reachingValues(e, k, found, 16);
    if (count == 0 || count == 16) return false;
    ScInstruction* last = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      ScInstruction* d = values()[found[i]].def;
      if (!d || d == scPseudoInstruction(kScPseudoEntry)) return false;
      if (d->opcode != kOpMovImm || d->dst.kind != kScKindGeneral || !isZeroImmediate(d->src[0]) ||
          guarded(d))
        return false;
      last = d;
    }
    *movimm = last;
    return true;
  }

  uint32_t useListLength(uint32_t v) {
    uint32_t n = 0;
    for (uint32_t u = values()[v].firstUse; u != kScNone && u < useCount() && n <= useCount();
         u = uses()[u].nextUse)
      ++n;
    return n;
  }

  // Tries the fold of compare e; true when it rewrote the program.
  bool tryFold(ScInstruction* e, uint32_t phase, uint32_t block, uint32_t* status) {
    const uint32_t l = low(e);
    if (!isFloatCompare(l) && !isIntegerCompare(l)) return false;
    if (!e->writesDest() || e->dst.kind != kScKindPredicate || e->extraComponents != 0) return false;
    if (e->condition == 0 || e->condition == 7) return false;

    // 1. The zero operand.
    scSelectRegisterClass(state, kScClassTemp);
    uint32_t z;
    ScInstruction* zeroMove = nullptr;
    if (isZeroImmediate(e->src[0]))
      z = 0;
    else if (isZeroImmediate(e->src[1]))
      z = 1;
    else if (readsZeroTemp(e, 0, &zeroMove))
      z = 0;
    else if (readsZeroTemp(e, 1, &zeroMove))
      z = 1;
    else
      return false;
    ScOperand& x = e->src[1 - z];

    // 2. The modifier of x goes into the condition code; the compare keeps
    // that form whether or not it folds.
    bool clears = false;
    e->condition = scFoldZeroCompareModifier(e->condition, x.modifier, z, isIntegerCompare(l), &clears);
    if (clears) x.modifier = kScHwModNone;
    // Only the zero flag ignores a modifier left on x.
    const bool zeroTest = e->condition == 2 || e->condition == 5;
    if (x.modifier != kScHwModNone && !zeroTest) return false;

    // 3. The flag that answers it. An unsigned integer compare is answered
    // by the zero flag only: the negative flag is the sign bit, which an
    // unsigned order against zero does not look at.
    bool inverted = false;
    const uint32_t flag = scZeroCompareFlag(e->condition, z, &inverted);
    if (!flag) return false;
    if (isIntegerCompare(l) && !isSignedCompare(e) && flag != kZeroFlag) return false;
    // Nor does the inverted negative flag answer a float compare: it also
    // holds for a NaN, which GE and LE refuse.
    if (isFloatCompare(l) && flag == kNegativeFlag && inverted) return false;

    // 4. x: the only value of its web, read at its start component, defined
    // by an ALU producer of e's block and domain that agrees on the guard.
    if (x.kind != kScKindGeneral) return false;
    uint32_t xv[2];
    if (reachingValues(e, 1 - z, xv, 2) != 1) return false;
    const ScValue& value = values()[xv[0]];
    if (value.web == kScNone || value.web >= program->curWebTable->count) return false;
    if (scWebRecords(program->curWebTable)[value.web].firstValue != xv[0] || value.webNext != kScNone)
      return false;
    ScInstruction* p = value.def;
    if (!p || p == scPseudoInstruction(kScPseudoEntry)) return false;
    const uint32_t pl = low(p);
    if (p->phaseIndex != phase || p->blockIndex != block || p->dst.kind != kScKindGeneral ||
        p->dst.reg != x.reg)
      return false;
    if (!(isFloatCompare(l) ? floatProducer(pl) : integerProducer(pl))) return false;
    if (p->extraComponents != 0 && !accumulates(pl)) return false;
    const ScGuard &pg = scNodeGuard(p), &eg = scNodeGuard(e);
    if (guarded(p) != guarded(e)) return false;
    if (guarded(p) && (pg.predReg != eg.predReg || pg.predNegate != eg.predNegate)) return false;

    // 6. Between p and e nothing already uses the flags, and nothing
    // rewrites e's guard.
    {
      ScInstruction* n = e->prev;
      for (; n; n = n == p ? nullptr : n->prev) {
        if (n->blockIndex != block || n->phaseIndex != phase) return false;
        if (touchesFlags(n)) return false;
        if (guarded(e) && n != p && n->writesDest() && n->dst.kind == kScKindPredicate &&
            n->dst.reg == eg.predReg)
          return false;
        if (n == p) break;
      }
      if (!n) return false;
    }

    // 5. e's predicate: at most one other definition (a MOVIMM of 0), every
    // reader in e's block after e, reading one component.
    scSelectRegisterClass(state, kScClassPredicate);
    const uint32_t pred = e->dst.reg;
    const uint32_t ev = scFindRegisterValue(state, pred, e, 1);
    if (ev == kScNone) return false;
    ScInstruction* otherDef = nullptr;
    {
      int32_t cursor = -1;
      uint32_t guard = 0;
      for (uint32_t v = scNextValueById(state, pred, &cursor); v != kScNone && guard++ < valueCount();
           v = scNextValueById(state, pred, &cursor)) {
        if (v == ev) continue;
        ScInstruction* d = values()[v].def;
        if (otherDef || !d || d == scPseudoInstruction(kScPseudoEntry) || d->opcode != kOpMovImm ||
            !isZeroImmediate(d->src[0]) || guarded(d))
          return false;
        otherDef = d;
        // Every reader of the MOVIMM's value also reads e's, so it goes with e.
        for (uint32_t u = values()[v].firstUse, n = 0; u != kScNone && u < useCount() && n++ < useCount();
             u = uses()[u].nextUse) {
          uint32_t ov = kScNone, ou = kScNone;
          if (!scFindValueUse(state, pred, uses()[u].instr, &ov, &ou)) return false;
          bool readsE = false;
          uint32_t g2 = 0;
          do readsE |= ov == ev;
          while (!readsE && g2++ < useCount() &&
                 scNextRegisterValue(state, pred, uses()[u].instr, &ov, &ou));
          if (!readsE) return false;
        }
      }
    }
    ScInstruction* lastReader = nullptr;
    uint32_t readers = 0;
    for (uint32_t u = values()[ev].firstUse, n = 0; u != kScNone && u < useCount() && n++ < useCount();
         u = uses()[u].nextUse) {
      ScInstruction* r = uses()[u].instr;
      const uint32_t op = uses()[u].operand;
      if (!r || intptr_t(r) < 0 || r == e || r->phaseIndex != phase || r->blockIndex != block) return false;
      if (op == kGuardOperand) {
        if (scNodeGuard(r).predReg != pred) return false;
      } else {
        if (op > 2 || r->src[op].kind != kScKindPredicate || r->src[op].reg != pred) return false;
        // A negated predicate source is not something the readers' words
        // carry reliably: an inverted flag is read through guards only.
        if (inverted) return false;
        if (r->extraComponents != 0 && !readsOneComponent(r) && !(r->src[op].latencyFlags & kScOperandScalar))
          return false;
      }
      for (uint32_t k = 0; k < 3; ++k) {
        const ScOperand& s = r->src[k];
        if (s.kind == kScKindPredicate && s.reg < pred && s.reg + r->extraComponents >= pred &&
            !readsOneComponent(r))
          return false;
      }
      ++readers;
      lastReader = r;
    }
    if (!readers) return false;
    // Every reader lies after e. From p to the last reader nothing else
    // touches the flags, and no flag value written before p is read after
    // the last reader (p would overwrite it on the way).
    {
      bool seenLast = false;
      for (ScInstruction* n = e->next; n && n->blockIndex == block; n = n->next)
        if (n == lastReader) {
          seenLast = true;
          break;
        }
      if (!seenLast) return false;
      for (uint32_t u = values()[ev].firstUse, n = 0; u != kScNone && u < useCount() && n++ < useCount();
           u = uses()[u].nextUse) {
        bool after = false;
        for (ScInstruction* m = e->next; m && !after; m = m == lastReader ? nullptr : m->next)
          after = m == uses()[u].instr;
        if (!after) return false;
      }
      for (ScInstruction* n = p->next; n; n = n == lastReader ? nullptr : n->next)
        if (n != e && touchesFlags(n)) return false;
      const ScBlock& b = program->phases[phase].blocks[block];
      for (ScInstruction* n = lastReader == b.last ? nullptr : lastReader->next; n;
           n = n == b.last ? nullptr : n->next) {
        if (readsFlags(n)) return false;
        if (writesFlags(n)) break;
      }
    }

    // 7. The rewrite.
    if (guarded(p)) {
      ScInstruction* mov = scNewInstructionNode(state);
      if (!mov) {
        *status = kScOutOfMemory;
        return false;
      }
      scInitInstructionNode(mov);
      mov->opcode = kOpMovImm;
      mov->dst.kind = kScKindPredicate;
      mov->dst.reg = flag;
      mov->src[0].kind = kScKindImmediate;
      mov->src[0].reg = inverted ? 0xFFFFFFFFu : 0;
      mov->src[1].kind = mov->src[2].kind = kScKindNull;
      mov->phaseIndex = phase;
      mov->blockIndex = block;
      ScInstruction* at = p;
      if (scLinkInstruction(&at, state, mov, 1) != kScOk) {
        *status = kScOutOfMemory;
        return false;
      }
    }
    p->groupFlags |= kScGroupCarry;
    program->flagByte |= kScProgramFixedPredicate;
    for (uint32_t u = values()[ev].firstUse, n = 0; u != kScNone && u < useCount() && n++ < useCount();
         u = uses()[u].nextUse) {
      ScInstruction* r = uses()[u].instr;
      const uint32_t op = uses()[u].operand;
      if (op == kGuardOperand) {
        ScGuard& g = scNodeGuard(r);
        g.predReg = flag;
        if (inverted) g.predNegate = !g.predNegate;
      } else {
        r->src[op].reg = flag;
      }
    }
    if (otherDef) scRemoveInstruction(state, phase, block, otherDef);
    if (zeroMove) {
      scSelectRegisterClass(state, kScClassTemp);
      const uint32_t zv = scFindRegisterValue(state, zeroMove->dst.reg, zeroMove, 1);
      if (zv != kScNone && useListLength(zv) <= 1)
        scRemoveInstruction(state, zeroMove->phaseIndex, zeroMove->blockIndex, zeroMove);
    }
    scRemoveInstruction(state, phase, block, e);
    return true;
  }

  uint32_t run() {
    uint32_t st = rebuild();
    if (failed(st)) return st;
    for (uint32_t ph = 0; ph < state->phaseCount && program->phases; ++ph) {
      ScPhase& phase = program->phases[ph];
      for (uint32_t b = kScFirstBlock; phase.blocks && b < phase.blockCount && phase.blocks[b].valid; ++b) {
        if (phase.blocks[b].skip) continue;
        for (ScInstruction* e = phase.blocks[b].first; e;) {
          ScInstruction* next = e == phase.blocks[b].last ? nullptr : e->next;
          uint32_t status = kScOk;
          if (tryFold(e, ph, b, &status)) {
            // The tables describe the program again before the next compare.
            if (failed(st = rebuild())) return st;
            next = phase.blocks[b].first;
          }
          if (failed(status)) return status;
          e = next;
        }
      }
    }
    return kScOk;
  }
};

}  // namespace

uint32_t scFoldZeroCompareModifier(uint32_t condition, uint32_t modifier, uint32_t zeroSide,
                                   bool integer, bool* clears) {
  *clears = false;
  if (condition == 2 || condition == 5 || condition == 0 || condition == 7 ||
      modifier == kScHwModNone || integer)
    return condition;
  // Read the relation as x op 0 (a zero in source 0 mirrors it), fold the
  // modifier there, and mirror back.
  uint32_t c = zeroSide == 0 ? swapped(condition) : condition;
  switch (modifier) {
    case kScHwModNegate: c = swapped(c); break;
    case kScHwModAbs:  // |x| GT 0, GE 0, LT 0, LE 0
      c = c == 1 ? 5 : c == 3 ? 7 : c == 4 ? 0 : 2;
      break;
    case kScHwModNegAbs:  // -|x| GT 0, GE 0, LT 0, LE 0
      c = c == 1 ? 0 : c == 3 ? 2 : c == 4 ? 5 : 7;
      break;
    default: return condition;
  }
  // NE and always would also hold for a NaN, which the compare refused.
  if (c == 5 || c == 7) return condition;
  *clears = true;
  return zeroSide == 0 ? swapped(c) : c;
}

uint32_t scZeroCompareFlag(uint32_t condition, uint32_t zeroSide, bool* inverted) {
  struct Entry {
    uint16_t flag;
    bool inverted;
  };
  static constexpr Entry kTable[2][8] = {
      // 0 op x
      {{0, false}, {kNegativeFlag, false}, {kZeroFlag, false}, {0, false}, {0, false},
       {kZeroFlag, true}, {kNegativeFlag, true}, {0, false}},
      // x op 0
      {{0, false}, {0, false}, {kZeroFlag, false}, {kNegativeFlag, true}, {kNegativeFlag, false},
       {kZeroFlag, true}, {0, false}, {0, false}},
  };
  *inverted = false;
  if (condition > 7 || zeroSide > 1) return 0;
  const Entry& e = kTable[zeroSide][condition];
  *inverted = e.inverted;
  return e.flag;
}

uint32_t scFoldZeroCompares(ScCompileState* state) {
  if (!state || !state->program) return kScOk;
  Fold fold{state, state->program};
  uint32_t st = fold.run();
  // Both classes' tables are released.
  scSelectRegisterClass(state, kScClassPredicate);
  scFreeRegisterTables(state);
  scSelectRegisterClass(state, kScClassTemp);
  scFreeRegisterTables(state);
  scFreeBlockWorkArrays(state);
  return failed(st) ? st : kScOk;
}
