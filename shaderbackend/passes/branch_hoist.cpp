// Branch hoisting, the last pass before addresses: a block-ending branch on a
// predicate moves, with the instructions fused to it, above up to fourteen
// preceding instructions that touch none of the hardware registers its
// group reads or writes. Those instructions then run in the branch's shadow.
#include "shaderbackend/passes/branch_hoist.h"

#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "node_walk.h"

namespace {

using scnode::count;

constexpr uint32_t kIfAll = 0x82021903, kItms = 0x84820e01, kSync = 0x80001980,
                   kGmSync = 0x804018c0, kNop = 0x80401ff8;
constexpr uint32_t kReadsSource0 = 1u << 17, kReadsSource1 = 1u << 18, kFlowControlBit = 1u << 25;
// The special predicates the condition-flag writers define, and the loop
// counter registers a loop branch reads, in the special register file.
constexpr uint32_t kFlagPredicates[4] = {12, 13, 14, 15};
constexpr uint32_t kLoopRegisters[2] = {112, 113};

bool isBranchOpcode(uint32_t opcode) {
  const uint32_t k = scOpLow(opcode);
  return k == 0x0ca5 || (k >= 0x1900 && k <= 0x1914) || (k >= 0x1920 && k <= 0x1923);
}
bool tracked(uint32_t kind) { return kind == 0 || kind == 2 || kind == 16; }
uint32_t component(uint32_t h, uint32_t m) { return (h & ~3u) + ((h + m) & 3); }
bool fusedToNext(const ScInstruction* n) { return n->groupedWithNext(); }

bool readsSource(const ScInstruction* n, uint32_t i) {
  if (i == 0) return n->opcode & kReadsSource0;
  if (i == 1) return n->opcode & kReadsSource1;
  const uint32_t k = scOpLow(n->opcode);
  return (k >= 0x180a && k <= 0x180d) || k < 0x0400;
}
bool isSample(uint32_t opcode) {
  const uint32_t k = scOpLow(opcode);
  return k >= 0x0f00 && k <= 0x0fff && k != 0x0ff0;
}
bool isMemoryLoad(uint32_t opcode) {
  const uint32_t k = scOpLow(opcode);
  return k == 0x1810 || k == 0x1811 || k == 0x1814 || k == 0x1815 || k == 0x1818 ||
         k == 0x1819 || (k >= 0x1880 && k <= 0x18b0);
}

// The register table of one branch group.
class Table {
 public:
  explicit Table(ScBranchTableEntry* entries) : e_(entries) {
    for (uint32_t i = 0; i < kScBranchTableEntries; ++i) e_[i] = ScBranchTableEntry{};
  }
  // False when the table is full: the group then is not hoisted.
  bool add(uint32_t file, uint32_t reg, bool written) {
    for (uint32_t i = 0; i < used_; ++i)
      if (e_[i].file == file && e_[i].reg == reg) {
        if (written) e_[i].written = 1;
        return true;
      }
    if (used_ == kScBranchTableEntries) return false;
    e_[used_++] = ScBranchTableEntry{file, reg, written ? 1u : 0u, 1};
    return true;
  }
  bool contains(uint32_t file, uint32_t reg, bool any) const {
    return scBranchTableContains(e_, file, reg, any ? 1 : 0);
  }

 private:
  ScBranchTableEntry* e_;
  uint32_t used_ = 0;
};

struct Pass {
  ScCompileState* state;

  bool hw(uint32_t kind, uint32_t id, const ScInstruction* n, bool use, ScHwRegister* out) {
    const ScHwOperand o{kind, id};
    return scOperandHwRegister(state, &o, n, use ? 1 : 0, out) != 0;
  }

  // Calls f(file, register) for every hardware component the instruction
  // writes (kind 0, 2 or 16 destinations and the flag predicates) and
  // g(file, register) for every one it reads (sources and guards). False
  // when an access cannot be named (a relative operand): it may touch any
  // register.
  template <typename W, typename R>
  bool accesses(const ScInstruction* n, W&& f, R&& g) {
    if (n->writesDest() && tracked(n->dst.kind)) {
      if (n->dst.relBase != -1) return false;
      ScHwRegister h{};
      if (hw(n->dst.kind, n->dst.reg, n, false, &h)) {
        // Samples and loads write the components of their write mask; all
        // four are taken, whatever the mask names.
        const bool whole = isSample(n->opcode) || isMemoryLoad(n->opcode);
        const uint32_t last = whole ? 3 : count(n);
        for (uint32_t m = 0; m <= last; ++m)
          if (!f(h.cls, whole ? (h.number & ~3u) + m : component(h.number, m))) return false;
      }
    }
    if (n->groupFlags & kScGroupCarry)
      for (uint32_t r : kFlagPredicates)
        if (!f(kScHwClassSpecial, r)) return false;
    for (uint32_t i = 0; i < 3; ++i) {
      const ScOperand& o = n->src[i];
      if (!readsSource(n, i) || !tracked(o.kind)) continue;
      if (o.relBase != -1) return false;
      ScHwRegister h{};
      if (!hw(o.kind, o.reg, n, true, &h)) continue;
      const uint32_t last = (o.latencyFlags & kScOperandScalar) ? 0 : count(n);
      for (uint32_t m = 0; m <= last; ++m)
        if (!g(h.cls, component(h.number, m))) return false;
    }
    for (const ScGuard& guard : n->predicates) {
      if (!guard.predUsed) continue;
      ScHwRegister h{};
      if (hw(kScKindPredicate, guard.predReg, n, true, &h) && !g(h.cls, h.number)) return false;
    }
    return true;
  }

  // Whether S may run after the branch group instead of before it.
  bool independent(const ScInstruction* s, const Table& t) {
    if (s->opcode == kSync || s->opcode == kGmSync || s->isBranch()) return false;
    if (s->opcode == kItms && (s->dst.kind == 0 || s->dst.kind == 16)) {
      if (s->dst.relBase != -1) return false;
      ScHwRegister h{};
      if (hw(s->dst.kind, s->dst.reg, s, true, &h) && t.contains(h.cls, h.number, false))
        return false;
    }
    return accesses(
        s, [&](uint32_t file, uint32_t reg) { return !t.contains(file, reg, true); },
        [&](uint32_t file, uint32_t reg) { return !t.contains(file, reg, false); });
  }

  uint32_t hoist(uint32_t p, uint32_t bi, ScBlock& block, ScBranchTableEntry* entries) {
    ScInstruction* const b = block.last;
    Table table(entries);
    ScHwRegister pred{};
    if (!hw(b->src[0].kind, b->src[0].reg, b, true, &pred) ||
        !table.add(pred.cls, pred.number, false))
      return kScOk;
    bool readsLoop = b->flowKind >= 1 && b->flowKind <= 3;
    for (const ScOperand& o : b->src) readsLoop = readsLoop || o.kind == 33 || o.kind == 34;
    if (readsLoop)
      for (uint32_t r : kLoopRegisters)
        if (!table.add(kScHwClassSpecial, r, true)) return kScOk;

    // The group: B and the instructions fused in a run up to it.
    std::vector<ScInstruction*> group{b};
    ScInstruction* start = b;
    while (start != block.first && start->prev && fusedToNext(start->prev)) {
      start = start->prev;
      group.push_back(start);
    }
    if (start == block.first && group.size() > 1) return kScOk;
    bool fits = true;
    for (ScInstruction* g : group)
      fits = fits && accesses(
                         g, [&](uint32_t file, uint32_t reg) { return table.add(file, reg, true); },
                         [&](uint32_t file, uint32_t reg) { return table.add(file, reg, false); });
    // A group the table cannot hold, or one with relative accesses, stays.
    if (!fits) return kScOk;

    // The scan: backwards from the instruction before the group.
    uint32_t passed = 0;
    ScInstruction* insertAt = nullptr;
    ScInstruction* stop = nullptr;
    for (ScInstruction* s = start->prev;; s = s->prev) {
      // An instruction in an earlier branch's shadow stops it too: B would
      // land in that shadow.
      if (!s || passed == kScMaxBranchShadow || !independent(s, table) ||
          (s->shadowOwner && s->shadowOwner != b)) {
        stop = s;
        break;
      }
      if (s->opcode != kNop) {
        ++passed;
        s->shadowOwner = b;
      }
      if (s == block.first) {
        insertAt = s;
        break;
      }
    }
    if (stop) {
      // The shadow never splits a fused run: its members after S stay before
      // the branch.
      ScInstruction* last = stop;
      while (fusedToNext(last) && last->next != start) {
        last = last->next;
        if (last->shadowOwner == b) {
          last->shadowOwner = nullptr;
          --passed;
        }
      }
      insertAt = last->next;
    }

    // IFALL also counts the first instructions of its fall-through block,
    // which stay where they are.
    uint32_t shadow = passed;
    ScPhase& phase = state->program->phases[p];
    if (b->opcode == kIfAll && passed < kScMaxBranchShadow && b->next &&
        b->next->phaseIndex == p && b->next->blockIndex < phase.blockCount) {
      const ScBlock& f = phase.blocks[b->next->blockIndex];
      const uint32_t room = kScMaxBranchShadow - passed;
      std::vector<ScInstruction*> taken;
      ScInstruction* const end = f.last ? f.last->next : nullptr;
      ScInstruction* x = f.first;
      for (; x && x != end; x = x->next) {
        if (x->opcode == kNop) continue;
        // No branch runs in another's shadow: the count ends before one.
        if (taken.size() == room || (x->opcode & kFlowControlBit)) break;
        taken.push_back(x);
      }
      // A run of fused instructions cut by the limit leaves the shadow.
      if (x && x != end)
        while (!taken.empty() && fusedToNext(taken.back())) taken.pop_back();
      for (ScInstruction* t : taken) t->shadowOwner = b;
      shadow += uint32_t(taken.size());
    }
    if (shadow == 0 || !insertAt) return kScOk;
    b->spanCount = uint8_t(shadow);
    if (passed == 0) return kScOk;  // nothing to move over

    for (ScInstruction* g : group) scRemoveInstruction(state, p, bi, g);
    ScInstruction* at = insertAt;
    for (ScInstruction* g : group) {
      const uint32_t status = scInsertInstruction(&at, state, g, 1);
      if (status != kScOk) return status;
    }
    return kScOk;
  }
};

}  // namespace

uint32_t scBranchTableContains(const ScBranchTableEntry* table, uint32_t file, uint32_t reg,
                               uint32_t any) {
  if (!table) return 0;
  for (uint32_t i = 0; i < kScBranchTableEntries; ++i) {
    const ScBranchTableEntry& e = table[i];
    if (e.valid && e.file == file && e.reg == reg && (any || e.written)) return 1;
  }
  return 0;
}

uint32_t scHoistBranches(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return kScOk;
  void* block = nullptr;
  if (scAlloc(state->host, sizeof(ScBranchTableEntry) * kScBranchTableEntries, &block) != kScOk)
    return kScOutOfMemory;
  auto* entries = static_cast<ScBranchTableEntry*>(block);
  // Predicate lookups make their register class current; the caller's comes back.
  const uint32_t registerClass = state->program->currentClass;
  Pass pass{state};
  uint32_t status = kScOk;
  for (uint32_t p = 0; p < state->phaseCount && status == kScOk; ++p) {
    ScPhase& phase = state->program->phases[p];
    for (uint32_t bi = kScFirstBlock; bi < phase.blockCount && phase.blocks[bi].valid; ++bi) {
      ScBlock& b = phase.blocks[bi];
      // Blocks left without instructions are passed over; later ones of the
      // phase are still visited.
      if (b.skip || !b.first || !b.last) continue;
      ScInstruction* const last = b.last;
      if (last == b.first || !isBranchOpcode(last->opcode) || last->condition == 0 ||
          last->src[0].kind != kScKindPredicate)
        continue;
      status = pass.hoist(p, bi, b, entries);
      if (status != kScOk) break;
    }
  }
  scFree(state->host, block);
  if (registerClass < kScRegisterClasses) scSelectRegisterClass(state, registerClass);
  return status;
}
