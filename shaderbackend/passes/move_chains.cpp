// Move-chain coalescing, the source tables it and the zero-compare fold
// read, and moving one use of a value to another reader.
#include "shaderbackend/passes/move_chains.h"

#include <iterator>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/passes/source_tables.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"

namespace {

bool inRanges(const ScSourceRange* rows, uint32_t count, uint32_t field, uint32_t source,
              bool* except) {
  bool found = false;
  for (uint32_t i = 0; i < count; ++i) {
    const ScSourceRange& r = rows[i];
    if (r.source != source && r.source != 3) continue;
    if (except) *except = r.except;
    if (field >= r.first && field <= r.last) found = true;
  }
  return found;
}

uint32_t componentId(uint32_t id, uint32_t c) { return (id & ~3u) | ((id + c) & 3); }

}  // namespace

bool scOpcodeReadsSource(uint32_t opcode, uint32_t source) {
  if (source > 2) return false;
  bool except = false;
  const bool in = inRanges(kScSourceReadRanges, kScSourceReadRangesCount, scOpLow(opcode), source,
                           &except);
  return except ? !in : in;
}

bool scSourceRejectsModifier(uint32_t opcode, uint32_t source) {
  if (source > 2) return false;
  return inRanges(kScNoModifierRanges, kScNoModifierRangesCount, scOpLow(opcode), source, nullptr);
}

uint32_t scReplaceValueUse(ScCompileState* state, ScInstruction* instr, uint32_t operand,
                           ScInstruction* newInstr, uint32_t newOperand, uint32_t component,
                           uint32_t newComponent) {
  if (!state || !state->program || !instr || (operand > 2 && operand != 5)) return 0;
  uint32_t id;
  if (operand == 5)
    id = scNodeGuard(instr).predReg;
  else if (instr->src[operand].kind == kScKindPredicate)
    id = instr->src[operand].reg;
  else
    id = componentId(instr->src[operand].reg, component);
  const uint32_t web = scFindValueWeb(state, id, instr, 1);
  ScProgram* program = state->program;
  if (web == kScNone || web >= program->curWebTable->count) return 0;
  ScValue* values = scValueRecords(program->curValueTable);
  ScUse* uses = scUseRecords(program->curUseTable);
  const uint32_t valueCount = program->curValueTable->count, useCount = program->curUseTable->count;
  uint32_t rewritten = 0, seen = 0;
  for (uint32_t v = scWebRecords(program->curWebTable)[web].firstValue;
       v != kScNone && v < valueCount && seen++ < valueCount; v = values[v].webNext) {
    uint32_t steps = 0;
    for (uint32_t u = values[v].firstUse; u != kScNone && u < useCount && steps++ < useCount;
         u = uses[u].nextUse) {
      if (uses[u].instr != instr || uses[u].operand != operand || uses[u].component != component)
        continue;
      scRedirectUseRecord(state, u, newInstr, newOperand, newComponent);
      ++rewritten;
      break;
    }
  }
  return rewritten;
}

// ---- move-chain coalescing ----------------------------------------------------------------

namespace {

constexpr uint32_t kOpFmov = 0x80030c04, kOpFmul = 0xa0070801;
constexpr uint32_t kKindInlineConstant = 19;
// First id of the array temporaries and IL-level registers; the coalescing
// only moves writes between plain temporaries below it.
constexpr uint32_t kFirstArrayId = 0xC6000;

bool failed(uint32_t status) { return int32_t(status) < 0; }
uint32_t low(const ScInstruction* n) { return scOpLow(n->opcode); }
bool guarded(const ScInstruction* n) { return scNodeGuard(n).predUsed != 0; }
uint32_t regNumber(uint32_t id) { return id >> 2; }

// The destination components an instruction writes, as offsets from its
// start component: the multiply-accumulates write the first only; 0 when
// the written components follow a mask (samples, memory loads) or a pair
// (IMUL32), which the coalescing leaves alone.
uint32_t writtenOffsets(const ScInstruction* p) {
  const uint32_t l = low(p);
  if (l == 0x0802 || l == 0x0882 || l == 0x0883) return 1;
  if (l == 0x0400 || l == 0x0500 || (l >= 0x0f00 && l <= 0x0fff) || l == 0x11a0 || l == 0x11b0 ||
      l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 || l == 0x1818 || l == 0x1819 ||
      (l >= 0x1880 && l <= 0x18b0) || (p->opcode & (1u << 21)))
    return 0;
  return (1u << (p->extraComponents + 1)) - 1;
}

// The register numbers an instruction reads or writes, for the interference
// test: false when it touches register number r (or may, through an
// address).
bool touchesRegister(const ScInstruction* n, uint32_t r) {
  if (n->dst.kind != kScKindNull && n->dst.kind != kScKindImmediate) {
    if (n->dst.relBase != -1) return true;
    if (regNumber(n->dst.reg) == r && n->dst.kind != kScKindPredicate) return true;
  }
  for (uint32_t k = 0; k < 3; ++k) {
    const ScOperand& s = n->src[k];
    if (s.kind == kScKindImmediate || s.kind == kScKindNull || s.kind == kKindInlineConstant ||
        s.kind == kScKindPredicate)
      continue;
    if (s.relBase != -1) return true;
    if (regNumber(s.reg) == r) return true;
  }
  return false;
}

// Negating a producer's source 0 needs an operand that takes a modifier:
// an immediate would change its bits.
bool flippable(const ScInstruction* p) {
  return p->src[0].kind != kScKindImmediate && p->src[0].kind != kKindInlineConstant;
}

struct Coalesce {
  ScCompileState* state;
  ScProgram* program;
  Coalesce(ScCompileState* s, ScProgram* p) : state(s), program(p) {}

  ScValue* values() { return scValueRecords(program->curValueTable); }
  ScUse* uses() { return scUseRecords(program->curUseTable); }
  uint32_t useCount() { return program->curUseTable->count; }

  uint32_t rebuild() {
    scSelectRegisterClass(state, kScClassTemp);
    uint32_t st = scResetRegisterValues(state);
    if (!failed(st)) st = scRebuildRegisterValues(state);
    scFreeBlockWorkArrays(state);
    return st;
  }

  // The one value that m reads at component d of source 0, kScNone when
  // there are none or several.
  uint32_t readValue(ScInstruction* m, uint32_t d) {
    const uint32_t id = componentId(m->src[0].reg, d);
    uint32_t v = kScNone, u = kScNone, found = kScNone, count = 0, guard = 0;
    if (!scFindValueUse(state, id, m, &v, &u)) return kScNone;
    do {
      if (uses()[u].operand == 0 && uses()[u].component == d && found != v) {
        found = v;
        ++count;
      }
    } while (++guard <= useCount() && scNextRegisterValue(state, id, m, &v, &u));
    return count == 1 ? found : kScNone;
  }
  // The value p defines for destination id `id`, and whether m is its only
  // reader.
  bool onlyReadBy(ScInstruction* p, uint32_t id, ScInstruction* m) {
    const uint32_t v = scFindRegisterValue(state, id, p, 1);
    if (v == kScNone) return false;
    uint32_t readers = 0, n = 0;
    for (uint32_t u = values()[v].firstUse; u != kScNone && u < useCount() && n++ < useCount();
         u = uses()[u].nextUse) {
      if (uses()[u].instr != m) return false;
      ++readers;
    }
    return readers == 1;
  }

  // Per-component coalescing of m; true when it changed the program.
  bool coalesceComponents(ScInstruction* m, uint32_t phase, uint32_t block, uint32_t* status) {
    const ScOperand& s = m->src[0];
    if (m->opcode != kOpFmov || s.kind != kScKindGeneral || (s.latencyFlags & kScOperandScalar) ||
        s.relBase != -1 || (s.modifier != kScHwModNone && s.modifier != kScHwModNegate))
      return false;
    if (m->dst.kind != kScKindGeneral || m->dst.relBase != -1) return false;
    if (m->dst.reg >= kFirstArrayId || s.reg >= kFirstArrayId) return false;
    if (regNumber(m->dst.reg) == regNumber(s.reg)) return false;
    // Result modifiers stay with the move: only the partial-precision mark
    // may be set, and no result shift.
    if ((m->dst.ilCopy[0] & ~kScResultPartial) || m->dst.ilCopy[1] || m->srcShift) return false;
    if (m->groupFlags & (kScGroupNext | kScGroupPair)) return false;
    const bool negates = s.modifier == kScHwModNegate;
    rewriteCount = 0;
    const uint32_t n = m->extraComponents;
    if (n > 3) return false;

    uint32_t coalesced = 0;  // m's components whose producer now writes them
    ScInstruction* producers[4] = {};
    uint32_t starts[4] = {};
    uint32_t producerCount = 0;
    for (uint32_t d = 0; d <= n; ++d) {
      if (coalesced >> d & 1) continue;
      const uint32_t v = readValue(m, d);
      if (v == kScNone) continue;
      ScInstruction* p = values()[v].def;
      if (!p || p == scPseudoInstruction(kScPseudoEntry) || p == m) continue;
      if (p->phaseIndex != phase) continue;
      // A producer in an earlier block, when the value may move across
      // blocks.
      const bool cross = p->blockIndex != block;
      if (cross && !movable(v, m, d)) continue;
      if (p->dst.kind != kScKindGeneral || p->dst.relBase != -1 || !p->writesDest() ||
          (p->groupFlags & (kScGroupNext | kScGroupPair)))
        continue;
      // A guarded p needs the move guarded the same way.
      if (guarded(p) && (!guarded(m) || scNodeGuard(p).predReg != scNodeGuard(m).predReg ||
                         scNodeGuard(p).predNegate != scNodeGuard(m).predNegate))
        continue;
      const uint32_t offsets = writtenOffsets(p);
      if (!offsets) continue;
      // A negation moves into an FMOV or FMUL producer's source 0. (Moved
      // into both sources of an FADD or FMAD, a zero sum would change sign.)
      if (negates) {
        if (p->opcode != kOpFmov && p->opcode != kOpFmul) continue;
        if ((p->dst.ilCopy[0] & kScResultSaturate) || !flippable(p)) continue;
      }
      // p lies before m in the block (in the phase, across blocks).
      bool before = false;
      for (ScInstruction* x = m->prev; x && !before; x = x->prev) {
        if (x->blockIndex != block && !cross) break;
        if (x->phaseIndex != phase) break;
        before = x == p;
      }
      if (!before) continue;
      // Every component p writes is read by m, at consecutive components
      // of m that nothing has coalesced yet.
      bool ok = true;
      uint32_t first = 4, mask = 0;
      for (uint32_t k = 0; k < 4 && ok; ++k) {
        if (!(offsets >> k & 1)) continue;
        const uint32_t pid = componentId(p->dst.reg, k);
        uint32_t dk = 4;
        for (uint32_t e = 0; e <= n; ++e)
          if (componentId(s.reg, e) == pid) dk = e;
        if (dk > n || (coalesced >> dk & 1) || readValue(m, dk) == kScNone ||
            values()[readValue(m, dk)].def != p || (cross && !movable(readValue(m, dk), m, dk)))
          ok = false;
        if (k == 0) first = dk;
        else if (dk != first + k) ok = false;
        mask |= 1u << dk;
      }
      if (!ok || first > n) continue;
      // Nothing between p and m reads or writes m's destination register,
      // nor does a multi-component p read it (its components would see
      // each other's results).
      if (p->extraComponents != 0)
        for (const ScOperand& o : p->src)
          if (o.kind != kScKindImmediate && o.kind != kScKindNull && o.kind != kKindInlineConstant &&
              o.kind != kScKindPredicate && regNumber(o.reg) == regNumber(m->dst.reg))
            ok = false;
      for (ScInstruction* x = p->next; x && x != m && ok; x = x->next) {
        if (touchesRegister(x, regNumber(m->dst.reg))) ok = false;
        // A guarded move needs its guard unchanged since p.
        if (guarded(m) && x->writesDest() && x->dst.kind == kScKindPredicate &&
            x->dst.reg == scNodeGuard(m).predReg)
          ok = false;
      }
      if (!ok) continue;
      // The other readers of p's components read m's destination instead.
      const uint32_t rewritesBefore = rewriteCount;
      if (!otherReaders(p, m, offsets, first, block, negates, cross)) {
        rewriteCount = rewritesBefore;
        continue;
      }
      coalesced |= mask;
      producers[producerCount] = p;
      starts[producerCount++] = first;
    }
    if (!coalesced) return false;

    // The components m keeps: one run, two runs (a second FMOV), or none.
    const uint32_t all = (1u << (n + 1)) - 1, keep = all & ~coalesced;
    ScInstruction* second = nullptr;
    uint32_t runs = 0;
    for (uint32_t d = 0; d <= n; ++d)
      if ((keep >> d & 1) && (d == 0 || !(keep >> (d - 1) & 1))) ++runs;
    if (runs > 2) return false;
    if (runs == 2) {
      second = scNewInstructionNode(state);
      // Without a node for the second run the move stays whole.
      if (!second) return false;
    }
    for (uint32_t i = 0; i < producerCount; ++i) {
      ScInstruction* p = producers[i];
      p->dst.reg = componentId(m->dst.reg, starts[i]);
      if (m->dst.ilCopy[0]) p->dst.ilCopy[0] |= m->dst.ilCopy[0];
      if (negates) p->src[0].modifier ^= kScHwModNegate;
      // An unguarded p takes the move's guard.
      if (guarded(m) && !guarded(p))
        for (uint32_t g = 0; g < kScGuards; ++g) p->predicates[g] = m->predicates[g];
    }
    for (uint32_t i = 0; i < rewriteCount; ++i)
      rewrites[i].reader->src[rewrites[i].operand].reg = rewrites[i].reg;
    *status = keepComponents(phase, block, m, keep, second);
    return true;
  }

  // Whole-move coalescing of m: every definition of its source, each in
  // an earlier block and read by m alone, writes m's destination instead,
  // and m goes. Only in a phase without back edges, where nothing between
  // such a definition and m can read m's destination. True when it
  // changed the program.
  bool coalesceWhole(ScInstruction* m, uint32_t phase, uint32_t block) {
    const ScOperand& s = m->src[0];
    if (m->opcode != kOpFmov || s.kind != kScKindGeneral || (s.latencyFlags & kScOperandScalar) ||
        s.relBase != -1 || s.modifier != kScHwModNone)
      return false;
    if (m->dst.kind != kScKindGeneral || m->dst.relBase != -1 || m->dst.reg >= kFirstArrayId ||
        s.reg >= kFirstArrayId || regNumber(m->dst.reg) == regNumber(s.reg))
      return false;
    if ((m->dst.ilCopy[0] & ~kScResultPartial) || m->dst.ilCopy[1] || m->srcShift || guarded(m) ||
        (m->groupFlags & (kScGroupNext | kScGroupPair)))
      return false;
    const uint32_t n = m->extraComponents;
    if (n > 3) return false;
    ScInstruction* defs[8];
    uint32_t defCount = 0;
    for (uint32_t d = 0; d <= n; ++d) {
      if (!scHasSingleValue(state, componentId(m->dst.reg, d))) return false;
      // A value m reads there; its web holds every other.
      uint32_t v = kScNone, u = kScNone;
      if (!scFindValueUse(state, componentId(s.reg, d), m, &v, &u)) return false;
      const uint32_t web = values()[v].web;
      if (web == kScNone || web >= program->curWebTable->count) return false;
      uint32_t guard = 0;
      for (uint32_t w = scWebRecords(program->curWebTable)[web].firstValue;
           w != kScNone && guard++ < program->curValueTable->count; w = values()[w].webNext) {
        ScInstruction* p = values()[w].def;
        if (!p || p == scPseudoInstruction(kScPseudoEntry) || p == m) return false;
        if (p->phaseIndex != phase || p->blockIndex >= block || p->dst.reg != s.reg ||
            p->extraComponents != n || p->dst.kind != kScKindGeneral || p->dst.relBase != -1 ||
            !p->writesDest() || guarded(p) || (p->groupFlags & (kScGroupNext | kScGroupPair)) ||
            writtenOffsets(p) != (1u << (n + 1)) - 1)
          return false;
        if (n != 0)
          for (const ScOperand& o : p->src)
            if (o.kind != kScKindImmediate && o.kind != kScKindNull && o.kind != kKindInlineConstant &&
                o.kind != kScKindPredicate && regNumber(o.reg) == regNumber(m->dst.reg))
              return false;
        // Each component it writes is read once, by m.
        for (uint32_t k = 0; k <= n; ++k)
          if (!onlyReadBy(p, componentId(p->dst.reg, k), m)) return false;
        bool seen = false;
        for (uint32_t i = 0; i < defCount; ++i) seen |= defs[i] == p;
        if (!seen) {
          if (defCount == 8) return false;
          defs[defCount++] = p;
        }
      }
    }
    if (!defCount) return false;
    for (uint32_t i = 0; i < defCount; ++i) {
      defs[i]->dst.reg = m->dst.reg;
      if (m->dst.ilCopy[0]) defs[i]->dst.ilCopy[0] |= m->dst.ilCopy[0];
    }
    scRemoveInstruction(state, phase, block, m);
    return true;
  }

  // Operands of other readers of p's value that are to read m's
  // destination.
  struct Rewrite {
    ScInstruction* reader;
    uint32_t operand;
    uint32_t reg;
  };
  Rewrite rewrites[16];
  uint32_t rewriteCount = 0;

  // Whether value v (read by m at component d) may move to m's register
  // from an earlier block: the phase only branches forward (so the list
  // order of its instructions is an order of execution and the
  // interference walks see every path), v and the value m writes at d are
  // each the only value of their webs, v is no vector member, fixed
  // register or array element, and the program is no hull program.
  bool movable(uint32_t v, ScInstruction* m, uint32_t d) {
    if (!crossBlocks || (state->versionWord >> 16) == kScProgramHull) return false;
    if (v == kScNone || (values()[v].flags & (kScValueVector | kScValueFixed | kScValueGrouped)))
      return false;
    auto alone = [&](uint32_t x) {
      const uint32_t w = values()[x].web;
      return w != kScNone && w < program->curWebTable->count &&
             scWebRecords(program->curWebTable)[w].firstValue == x && values()[x].webNext == kScNone;
    };
    const uint32_t out = scFindRegisterValue(state, componentId(m->dst.reg, d), m, 1);
    return alone(v) && out != kScNone && alone(out);
  }
  bool crossBlocks = false;

  // m reads every component p writes; the other readers of them, all in
  // m's block after p, read them through operands that span only p's
  // components, and m's destination keeps p's value until they read it:
  // their operands are noted for the rewrite. Other readers are refused
  // for a negating or guarded m.
  bool otherReaders(ScInstruction* p, ScInstruction* m, uint32_t offsets, uint32_t first,
                    uint32_t block, bool negates, bool cross) {
    for (uint32_t k = 0; k < 4; ++k) {
      if (!(offsets >> k & 1)) continue;
      const uint32_t v = scFindRegisterValue(state, componentId(p->dst.reg, k), p, 1);
      if (v == kScNone) return false;
      bool readByMove = false;
      uint32_t steps = 0;
      for (uint32_t u = values()[v].firstUse; u != kScNone && u < useCount() && steps++ < useCount();
           u = uses()[u].nextUse) {
        ScInstruction* r = uses()[u].instr;
        const uint32_t op = uses()[u].operand;
        if (r == m) {
          readByMove = true;
          continue;
        }
        if (!r || intptr_t(r) < 0 || negates || guarded(m)) return false;
        if (r->phaseIndex != p->phaseIndex || (r->blockIndex != block && !cross) || op > 2 ||
            !writtenOffsets(r))
          return false;
        const ScOperand& o = r->src[op];
        if (o.kind != kScKindGeneral || o.relBase != -1) return false;
        // Where r lies: between p and m, or after m.
        bool between = false, after = false;
        for (ScInstruction* x = p->next; x && x->phaseIndex == p->phaseIndex && (cross || x->blockIndex == block);
             x = x->next) {
          if (x == m) after = true;
          if (x == r) {
            between = !after;
            break;
          }
        }
        if (!between && !after) return false;
        if (after)
          for (ScInstruction* x = m->next; x && x != r; x = x->next)
            if (x->dst.kind != kScKindNull && x->dst.kind != kScKindPredicate &&
                (x->dst.relBase != -1 || regNumber(x->dst.reg) == regNumber(m->dst.reg)))
              return false;
        // The operand spans p's components only; its start gives its new register.
        const uint32_t span = (o.latencyFlags & kScOperandScalar) ? 1 : r->extraComponents + 1;
        uint32_t start = 4;
        for (uint32_t j = 0; j < span; ++j) {
          uint32_t kk = 4;
          for (uint32_t c = 0; c < 4; ++c)
            if ((offsets >> c & 1) && componentId(p->dst.reg, c) == componentId(o.reg, j)) kk = c;
          if (kk == 4) return false;
          if (j == 0) start = kk;
        }
        // A source repeating this operand's register has no use of its own
        // (the first one's stands for both): it is rewritten with it.
        const uint32_t reg = componentId(m->dst.reg, first + start);
        for (uint32_t k = op; k < 3; ++k) {
          const ScOperand& q = r->src[k];
          if (k != op && (q.kind != o.kind || q.reg != o.reg ||
                          (q.latencyFlags & kScOperandScalar) != (o.latencyFlags & kScOperandScalar)))
            continue;
          if (q.relBase != -1) return false;
          bool noted = false;
          for (uint32_t i = 0; i < rewriteCount; ++i)
            noted |= rewrites[i].reader == r && rewrites[i].operand == k;
          if (noted) continue;
          if (rewriteCount == std::size(rewrites)) return false;
          rewrites[rewriteCount++] = {r, k, reg};
        }
      }
      if (!readByMove) return false;
    }
    return true;
  }

  uint32_t keepComponents(uint32_t phase, uint32_t block, ScInstruction* m, uint32_t keep,
                          ScInstruction* second);
  uint32_t run();
};

// A phase whose blocks only branch forward: block order is an order of
// execution, and no value flows back to an earlier instruction.
bool forwardOnly(const ScPhase& phase) {
  for (uint32_t b = 0; phase.blocks && b < phase.blockCount && (b < kScFirstBlock || phase.blocks[b].valid); ++b)
    for (int32_t t : phase.blocks[b].succ)
      if (t >= 0 && b >= kScFirstBlock && uint32_t(t) >= kScFirstBlock && uint32_t(t) <= b) return false;
  return true;
}

uint32_t Coalesce::keepComponents(uint32_t phase, uint32_t block, ScInstruction* m, uint32_t keep,
                                  ScInstruction* second) {
  if (!keep) {
    scRemoveInstruction(state, phase, block, m);
    return kScOk;
  }
  uint32_t b0 = 0;
  while (!(keep >> b0 & 1)) ++b0;
  uint32_t l0 = 0;
  while (b0 + l0 < 4 && (keep >> (b0 + l0) & 1)) ++l0;
  const uint32_t rest = keep & ~(((1u << l0) - 1) << b0);
  // The records of m's kept reads and writes follow their new components.
  auto renumber = [&](ScInstruction* to, uint32_t from, uint32_t j) {
    scReplaceValueUse(state, m, 0, to, 0, from, j);
    const uint32_t v = scFindRegisterValue(state, componentId(m->dst.reg, from), m, 1);
    if (v != kScNone) {
      values()[v].def = to;
      values()[v].component = j;
    }
  };
  if (rest && second) {
    uint32_t b1 = b0 + l0;
    while (!(rest >> b1 & 1)) ++b1;
    uint32_t l1 = 0;
    while (b1 + l1 < 4 && (rest >> (b1 + l1) & 1)) ++l1;
    scInitInstructionNode(second);
    second->opcode = kOpFmov;
    second->dst.kind = kScKindGeneral;
    second->dst.reg = componentId(m->dst.reg, b1);
    second->dst.relBase = -1;
    second->src[0].kind = kScKindGeneral;
    second->src[0].reg = componentId(m->src[0].reg, b1);
    second->src[0].relBase = -1;
    // The second move keeps the negation of the first.
    second->src[0].modifier = m->src[0].modifier;
    second->src[1].kind = second->src[2].kind = kScKindNull;
    second->extraComponents = l1 - 1;
    second->phaseIndex = phase;
    second->blockIndex = block;
    second->ilIndex = m->ilIndex;
    for (uint32_t j = 0; j < l1; ++j) renumber(second, b1 + j, j);
    ScInstruction* at = m;
    if (scLinkInstruction(&at, state, second, 0) != kScOk) return kScOutOfMemory;
  }
  for (uint32_t j = 0; j < l0; ++j) renumber(m, b0 + j, j);
  m->dst.reg = componentId(m->dst.reg, b0);
  m->src[0].reg = componentId(m->src[0].reg, b0);
  m->extraComponents = l0 - 1;
  return kScOk;
}

uint32_t Coalesce::run() {
  uint32_t st = rebuild();
  if (failed(st)) return st;
  for (uint32_t ph = 0; ph < state->phaseCount && program->phases; ++ph) {
    ScPhase& phase = program->phases[ph];
    for (uint32_t b = kScFirstBlock; phase.blocks && b < phase.blockCount && phase.blocks[b].valid; ++b) {
      if (phase.blocks[b].skip) continue;
      crossBlocks = forwardOnly(phase);
      for (ScInstruction* m = phase.blocks[b].first; m;) {
        ScInstruction* next = m == phase.blocks[b].last ? nullptr : m->next;
        uint32_t status = kScOk;
        if (coalesceComponents(m, ph, b, &status)) {
          if (failed(status)) return status;
          // The tables describe the program again before the next move.
          if (failed(st = rebuild())) return st;
          next = phase.blocks[b].first;
        }
        m = next;
      }
      if (!forwardOnly(phase)) continue;
      for (ScInstruction* m = phase.blocks[b].first; m;) {
        ScInstruction* next = m == phase.blocks[b].last ? nullptr : m->next;
        if (coalesceWhole(m, ph, b)) {
          if (failed(st = rebuild())) return st;
          next = phase.blocks[b].first;
        }
        m = next;
      }
    }
  }
  return kScOk;
}

}  // namespace

uint32_t scKeepMoveComponents(ScCompileState* state, uint32_t phase, uint32_t block, ScInstruction* m,
                              uint32_t mask) {
  if (!state || !state->program || !m) return kScOk;
  Coalesce c{state, state->program};
  const uint32_t all = (1u << ((m->extraComponents & 3) + 1)) - 1;
  mask &= all;
  uint32_t runs = 0;
  for (uint32_t d = 0; d < 4; ++d)
    if ((mask >> d & 1) && (d == 0 || !(mask >> (d - 1) & 1))) ++runs;
  ScInstruction* second = nullptr;
  if (runs == 2 && !(second = scNewInstructionNode(state))) return kScOutOfMemory;
  return c.keepComponents(phase, block, m, mask, second);
}

uint32_t scCoalesceMoveChains(ScCompileState* state) {
  if (!state || !state->program) return kScOk;
  Coalesce c{state, state->program};
  const uint32_t st = c.run();
  scSelectRegisterClass(state, kScClassTemp);
  scFreeRegisterTables(state);
  scFreeBlockWorkArrays(state);
  return failed(st) ? st : kScOk;
}
