// Dissolving an issue group that a spill changed beyond the register-port
// limits: the group-local operands (CC, IFWD, OPB, SFWD) become ordinary
// temporaries, fresh ones or the registers the producing members write, and
// the members lose their issue-group marks so that they issue one by one.
#include "shaderbackend/compile.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/regalloc/spill.h"
#include "shaderbackend/schedule/schedule.h"

namespace {

constexpr uint32_t kTypeR = 0, kTypeP = 2, kTypeIfwd = 5, kTypeCc = 11, kTypeOpb = 12,
                   kTypeSfwd = 18;
constexpr uint32_t kOpSel = 0x80070200;
constexpr uint8_t kConvertedPredicate = 1u << 5;  // ScDestOperand::componentBits
// The longest chain taken for one group: more members than any group holds.
constexpr uint32_t kMaxMembers = 16;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool threeSources(uint32_t l) { return l < 0x0400 || (l >= 0x180A && l <= 0x180D); }
bool readsSource(const ScInstruction* n, uint32_t k) {
  return k == 0 ? (n->opcode & (1u << 17)) : k == 1 ? (n->opcode & (1u << 18)) : threeSources(low(n));
}
uint32_t unit(const ScInstruction* n) { return n ? scOpcodeUnitType(n->opcode) : 0xFFFFFFFFu; }
bool unitIn(const ScInstruction* n, uint32_t a, uint32_t b) {
  const uint32_t u = unit(n);
  return u >= a && u <= b;
}

bool arithmetic(const ScInstruction* n) {
  if (n->opcode == kOpSel) return true;
  const uint32_t l = low(n);
  const uint32_t a = l & 0xFBFF;
  if (a >= 0x0880 && a <= 0x0887) return true;
  if (l == 0x0800 || l == 0x0801 || l == 0x0802 || (l >= 0x0C00 && l <= 0x0C04)) return true;
  if ((l & 0xFAFF) == 0 || l == 0x1F20 || l == 0x0892 || l == 0x0806) return true;
  switch (l) {
    case 0x088A: case 0x088C: case 0x088D: case 0x0894:
    case 0x0C8A: case 0x0C8C: case 0x0C8D: case 0x0C94:
      return true;
    default:
      return false;
  }
}

struct Ports {
  uint32_t destinations = 0, sources = 0, writers = 0;
  void add(const ScInstruction* n) {
    const bool dst = n->writesDest();
    if (dst && n->dst.kind == kTypeR) ++destinations;
    for (uint32_t k = 0; k < 3; ++k)
      if (readsSource(n, k) && n->src[k].kind == kTypeR) ++sources;
    const uint32_t t = n->dst.kind;
    if (dst && arithmetic(n) && (t == kTypeR || t == kTypeIfwd || t == kTypeCc || t == kTypeOpb)) ++writers;
  }
};

// The members of n's group in order; 0 when the chain is longer than any group.
uint32_t members(ScInstruction* n, ScInstruction** out) {
  ScInstruction* first = n;
  for (uint32_t steps = 0; first->prev && first->prev->groupedWithNext(); ++steps) {
    if (steps >= kMaxMembers) return 0;
    first = first->prev;
  }
  uint32_t count = 0;
  for (ScInstruction* m = first; m; m = m->groupedWithNext() ? m->next : nullptr) {
    if (count >= kMaxMembers) return 0;
    out[count++] = m;
  }
  return count;
}

// The end (one past) of the part that starts at members[at]: a run of
// members marked as paired together with the member after the run.
uint32_t partEnd(ScInstruction* const* m, uint32_t count, uint32_t at) {
  uint32_t k = at;
  while (k + 1 < count && (m[k]->groupFlags & kScGroupPair)) ++k;
  return k + 1;
}

uint32_t freshId(ScCompileState* state) {
  return 4 * ++state->program->freshIdCounter - 67200;
}

// The predicate a member's result stands for: the fresh id the spiller
// stored in a converted definition, else the predicate it writes.
uint32_t predicateResult(const ScInstruction* p) {
  return p->predicateResult != kScNone ? p->predicateResult : p->dst.reg;
}

// Source k of m reads the predicate that P produced: a converted producer's
// temporary is moved back into its predicate in front of m.
uint32_t readProducedPredicate(ScCompileState* state, ScInstruction* m, uint32_t k, const ScInstruction* p) {
  const uint32_t id = predicateResult(p);
  m->src[k].kind = kTypeP;
  m->src[k].reg = id;
  if (p->dst.kind != kTypeR) return kScOk;
  return scRewriteSpilledOperand(state, m, 0, id, p->dst.reg, 1);
}

void take(ScOperand& o, const ScDestOperand& d) {
  o.kind = d.kind;
  o.reg = d.reg;
}

}  // namespace

uint32_t scRewriteGroupOperands(ScCompileState* state, ScInstruction* first, ScInstruction* last) {
  ScInstruction* part[kMaxMembers];
  uint32_t count = 0;
  for (ScInstruction* m = first; m && count < kMaxMembers; m = m == last ? nullptr : m->next) part[count++] = m;
  ScInstruction* F = first;
  for (uint32_t i = 0; i < count; ++i) {
    ScInstruction* m = part[i];
    ScInstruction* P = i ? part[i - 1] : m->prev;
    if (m->writesDest() && m->dst.kind == kTypeSfwd) {
      m->dst.kind = kTypeR;
      m->dst.reg = freshId(state);
    }
    const uint32_t u = unit(m);
    for (uint32_t k = 0; k < 3; ++k) {
      if (m->src[k].kind != kTypeSfwd) continue;
      ScOperand& o = m->src[k];
      if (u == 4 || u == 5) {
        if (P) take(o, P->dst);
      } else if (u == 6) {
        if (k == 0 && P) take(o, P->dst);
        else if (k > 0 && unitIn(F, 1, 3)) take(o, F->dst);
      } else if (u == 7 && m->opcode == kOpSel) {
        if (k == 0 && P) {
          if (unitIn(P, 4, 5)) {
            take(o, P->dst);
          } else if (unit(F) == 3 || (unit(P) == 6 && unitIn(F, 4, 5))) {
            if (unit(P) == 6 && P->src[0].kind == kTypeR) {
              o.kind = kTypeR;
              o.reg = P->src[0].reg;
            } else {
              take(o, F->dst);
            }
          }
        } else if (k == 1 && unitIn(F, 1, 3)) {
          if (P && unit(P) == 6 && P->src[1].kind == kTypeR) {
            o.kind = kTypeR;
            o.reg = P->src[1].reg;
          } else {
            take(o, F->dst);
          }
        } else if (k == 2 && P && unit(P) == 6) {
          if (const uint32_t st = readProducedPredicate(state, m, 2, P); st != kScOk) return st;
        }
      } else if (u == 7) {
        if (k == 0) {
          if (P)
            if (const uint32_t st = readProducedPredicate(state, m, 0, P); st != kScOk) return st;
        } else if (unitIn(F, 1, 3)) {
          take(o, F->dst);
        }
      }
    }
  }
  return kScOk;
}

uint32_t scRenameGroupLocalRegisters(ScCompileState* state, ScInstruction* first) {
  ScInstruction* m[kMaxMembers];
  const uint32_t count = members(first, m);
  if (!count) return kScOk;
  ScProgram* program = state->program;
  const uint32_t constantValue = ++program->freshIdCounter;
  const uint32_t boundary = 4 * ++program->freshIdCounter - 67200;
  // A constant load forwarded through CC writes a temporary instead.
  ScInstruction* F = m[0];
  if (low(F) >= 0x1000 && low(F) <= 0x1007 && F->dst.kind == kTypeCc) {
    const uint32_t id = 4 * constantValue - 67200;
    F->dst.kind = kTypeR;
    F->dst.reg = id;
    for (uint32_t i = 0; i < count; ++i)
      for (ScOperand& o : m[i]->src)
        if (o.kind == kTypeCc) {
          o.kind = kTypeR;
          o.reg = id;
        }
  }
  // Values passed across part boundaries through IFWD and OPB.
  uint32_t starts[kMaxMembers + 1];
  uint32_t parts = 0;
  for (uint32_t at = 0; at < count; at = partEnd(m, count, at)) starts[parts++] = at;
  starts[parts] = count;
  for (uint32_t p = 1; p < parts; ++p) {
    ScInstruction* producer = nullptr;
    for (uint32_t i = starts[p]; i-- > starts[p - 1];)
      if (m[i]->writesDest() && (m[i]->dst.kind == kTypeIfwd || m[i]->dst.kind == kTypeOpb)) {
        producer = m[i];
        break;
      }
    uint32_t kind = kTypeR, reg = boundary;
    if (producer) {
      producer->dst.kind = kTypeR;
      producer->dst.reg = boundary;
    } else {
      ScInstruction* writer = nullptr;
      for (uint32_t i = starts[p]; i-- > starts[p - 1];)
        if (m[i]->writesDest() && m[i]->dst.kind == kTypeR && !(m[i]->dst.componentBits & kConvertedPredicate)) {
          writer = m[i];
          break;
        }
      if (!writer) continue;
      kind = writer->dst.kind;
      reg = writer->dst.reg;
    }
    for (uint32_t i = starts[p]; i < starts[p + 1]; ++i)
      for (ScOperand& o : m[i]->src)
        if (o.kind == kTypeIfwd || o.kind == kTypeOpb) {
          o.kind = kind;
          o.reg = reg;
        }
  }
  for (uint32_t p = 0; p < parts; ++p)
    if (const uint32_t st = scRewriteGroupOperands(state, m[starts[p]], m[starts[p + 1] - 1]); st != kScOk)
      return st;
  for (uint32_t i = 0; i < count; ++i)
    m[i]->groupFlags &= uint8_t(~(kScGroupNext | kScGroupPair | kScGroupClosesSlot));
  return kScOk;
}

uint32_t scRenumberGroupRegisters(ScCompileState* state, ScInstruction* instr) {
  if (!state || !state->program || !instr) return kScOk;
  ScInstruction* m[kMaxMembers];
  const uint32_t count = members(instr, m);
  if (count < 2) return kScOk;
  Ports first, second;
  const uint32_t split = partEnd(m, count, 0);
  for (uint32_t i = 0; i < count; ++i) (i < split ? first : second).add(m[i]);
  const bool dissolve = second.destinations > 1 || first.destinations > 1 || first.sources > 2 ||
                        second.sources > 2 ||
                        first.destinations + first.sources + second.destinations + second.sources >= 6 ||
                        first.writers >= 2 || second.writers >= 2;
  return dissolve ? scRenameGroupLocalRegisters(state, m[0]) : kScOk;
}
