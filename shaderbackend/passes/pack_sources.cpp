// Component source packing. Translation writes vector operations as runs of
// scalar instructions with one opcode word writing consecutive components.
// Where a source slot of such a run reads scattered scalar values, each
// value's web moves to consecutive components of one fresh register: its
// definition writes there (or a copy into it follows a definition that
// writes several components, samples or loads) and its readers read there.
//
// A web moves only when that keeps every read: it has one value with a real
// definition in the phase, every reader is a scalar source read in the
// phase, and no earlier rename of this pass touched it (the tables are not
// updated by the renames).
#include "shaderbackend/passes/pack_sources.h"

#include <unordered_set>
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/value_view.h"
#include "shaderbackend/regalloc/values.h"
#include "node_walk.h"

namespace {

using scnode::realNode;

constexpr uint32_t kFmov = 0x80030c04, kSel = 0x80070200, kSampEx = 0x80260ff0, kCldIo = 0x84131001;
constexpr uint32_t kSamplingBit = 1u << 21;
constexpr uint32_t kUsageExcluded = 5;
constexpr uint32_t kMaxMembers = 4;

// A status counts as a failure when its top bit is set, so a non-zero code below 0x80000000 passes
// as success here.
bool failed(uint32_t status) { return int32_t(status) < 0; }
uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool guarded(const ScInstruction* n) {
  for (const ScGuard& g : n->predicates)
    if (g.predUsed == 1) return true;
  return false;
}
// extraComponents counts the components beyond the first, so zero means a scalar operation.
bool isVector(const ScInstruction* n) { return n->extraComponents != 0; }
bool isSamplingWord(uint32_t l) { return l >= 0x0F00 && l <= 0x0FFF; }
bool isMemoryLoad(uint32_t l) {
  return l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 || l == 0x1818 || l == 0x1819 ||
         (l >= 0x1880 && l <= 0x18B0);
}
bool isSampling(const ScInstruction* n) {
  return (n->opcode & kSamplingBit) && n->opcode != kSampEx;
}
// A definition whose destination the rename may simply take: a plain scalar
// write of one general register.
bool plainScalarWrite(const ScInstruction* d, uint32_t id) {
  const uint32_t l = low(d);
  if (isVector(d) || (d->opcode & kSamplingBit) || isSamplingWord(l) || isMemoryLoad(l))
    return false;
  if (l >= 0x1000 && l <= 0x1107) return false;
  if (d->isBranch() || d->flowKind != 0) return false;
  // Relative addressing (relBase other than -1) also rules a definition out. Whatever fails this
  // test is not lost to the pass: scRenameWebForPacking then leaves the definition alone and
  // copies its result.
  return d->dst.kind == kScKindGeneral && d->dst.reg == id && d->dst.relBase == -1;
}

uint32_t componentOf(uint32_t id) { return id & 3; }
// Component k after `id` in the same register, or kScNone past its end.
uint32_t nextComponent(uint32_t id, uint32_t k) {
  // Ids hold the register in the upper bits and the component in the low two. For id 6 (component
  // 2), k = 1 gives 7, while k = 2 gives kScNone instead of running on into id 8 of the next
  // register.
  return componentOf(id) + k > 3 ? kScNone : id + k;
}

using Tables = ScValueView;

// What this pass changed, so that a stale table entry is never acted on.
std::unordered_set<const ScInstruction*>* gTouched = nullptr;  // under the compile lock
// The set exists only while scForwardOperandDefinitions runs. Outside it nothing is recorded and
// every instruction counts as untouched.
bool touched(const ScInstruction* n) { return gTouched && gTouched->count(n); }
void touch(const ScInstruction* n) {
  if (gTouched) gTouched->insert(n);
}

// The present sources of an opcode word: bits 17 and 18, and the third of
// the three-source forms.
uint32_t presentSources(uint32_t opcode) {
  // For example, kFmov (0x80030c04) has bit 17 but not bit 18 and a low word above 0x400, so the
  // mask is 1. kSel (0x80070200) has both bits and a low word below 0x400, so the mask is 7.
  const uint32_t l = opcode & 0xFFFF;
  uint32_t mask = 0;
  if (opcode & (1u << 17)) mask |= 1;
  if (opcode & (1u << 18)) mask |= 2;
  if (l < 0x400 || (l >= 0x180A && l <= 0x180D)) mask |= 4;
  return mask;
}

// Whether an instruction may start a run. Followers must repeat the head's opcode, so the opcodes
// refused here are kept out of runs altogether.
bool canHead(const ScCompileState* state, const ScInstruction* h) {
  const uint32_t l = low(h);
  // kSampEx needs this exemption because its own low word, 0x0ff0, falls in the range that
  // isSamplingWord accepts.
  if (h->opcode != kSampEx) {
    if (isSamplingWord(l) || isMemoryLoad(l) || l == 0x0e00) return false;
  }
  if (l == 0x1800 || l == 0x1801 || (l >= 0x1805 && l <= 0x1808) || (l >= 0x180A && l <= 0x180D))
    return false;
  // Refusing kFmov also means that the copies scRenameWebForPacking inserts never start a run
  // themselves.
  if (isVector(h) || h->opcode == kFmov || (h->opcode & (3u << 22)) || (h->opFlags & kScOpFlagNoComponentMerge))
    return false;
  if (h->isBranch() || h->flowKind != 0) return false;
  const uint32_t version = state->versionWord;
  // The range checks on inputReg and inputComponent must stay ahead of the table lookup, which
  // they keep within bounds. An instruction with a negative inputReg has no entry and is not
  // refused here.
  if (version >= 0xFFFF0000u && version <= 0xFFFF0103u && h->inputReg >= 0 &&
      uint32_t(h->inputReg) < kScInputRegisters && h->inputComponent >= 0 &&
      h->inputComponent < 4 &&
      state->inputTable.entries[h->inputReg][h->inputComponent].usage == kUsageExcluded)
    return false;
  return true;
}

bool sameGuard(const ScInstruction* a, const ScInstruction* b) {
  const ScGuard &x = a->predicates[3], &y = b->predicates[3];
  if (x.predUsed != y.predUsed) return false;
  // With predUsed already equal, an unused guard matches whatever register and negation it still
  // holds.
  return x.predUsed != 1 || (x.predReg == y.predReg && x.predNegate == y.predNegate);
}

// The followers of `h` in its block (up to three), by the member rules.
uint32_t followersOf(ScInstruction* h, const ScBlock& block, ScInstruction** members) {
  members[0] = h;
  uint32_t count = 0;
  // The walk stops at the block's last instruction, so a run never crosses into the next block
  // even though the instruction list goes on.
  for (ScInstruction* n = h; count < kMaxMembers - 1 && n != block.last && n->next;) {
    n = n->next;
    if (n->opcode != h->opcode || !sameGuard(h, n)) break;
    const uint32_t k = count + 1;
    if (h->writesDest()) {
      if (h->dst.kind != kScKindGeneral || n->dst.kind != kScKindGeneral) break;
      // A head that writes id 9 (component 1) takes followers writing 10 and 11. For a third,
      // nextComponent gives kScNone and the run ends, so the destinations stay within one
      // register.
      if (n->dst.reg != nextComponent(h->dst.reg, k)) break;
      if (scDestModifierBits(*n) != scDestModifierBits(*h) ||
          scDestScaleCode(*n) != scDestScaleCode(*h))
        break;
    }
    if (isVector(n)) break;
    members[++count] = n;
  }
  return count;
}

// The pre-selection over the members' sources: how many followers remain,
// and whether the group is worth packing.
bool preselect(ScInstruction** members, uint32_t* followers) {
  ScInstruction* h = members[0];
  const uint32_t present = presentSources(h->opcode);
  // The first follower sets the pattern for each source slot. If the head reads 8 and the
  // followers read 20 and 10, then 10 would be in place for k = 2, but it is not counted as
  // regular because 20 already broke the slot.
  bool regularForFirst[3] = {};
  bool toPack[kMaxMembers] = {}, fine[kMaxMembers] = {};
  uint32_t kept = *followers;
  for (uint32_t k = 1; k <= *followers; ++k) {
    ScInstruction* j = members[k];
    bool ends = false;
    for (uint32_t i = 0; i < 3 && !ends; ++i) {
      if (!(present >> i & 1)) continue;
      const ScOperand &hs = h->src[i], &js = j->src[i];
      // A different kind or modifier does not reject the group. It cuts the run just before this
      // follower, and the earlier ones are kept.
      if (hs.kind != js.kind || hs.modifier != js.modifier) {
        ends = true;
        break;
      }
      if (h->opcode == kCldIo && i == 0 && js.reg == hs.reg) continue;
      bool regular = false, conflict = false;
      if (js.reg == hs.reg) {
        regular = true;
        if (hs.kind != kScKindGeneral && hs.kind != kScKindPredicate &&
            hs.kind != kScKindImmediate && hs.kind != kScKindConstant)
          conflict = true;
      } else if (hs.kind == kScKindGeneral && js.reg == nextComponent(hs.reg, k)) {
        regular = true;
      }
      if (hs.kind == kScKindSpecial1) conflict = true;
      if (h->writesDest()) {
        // A conflict here means that the follower reads a register an earlier member of the same
        // run writes, so it depends on the scalar order.
        for (uint32_t e = 0; e < k; ++e)
          if (js.kind == members[e]->dst.kind && js.reg == members[e]->dst.reg) conflict = true;
        if (hs.kind == kScKindGeneral && (hs.reg == h->dst.reg || hs.reg == j->dst.reg))
          conflict = true;
      }
      if (k == 1)
        regularForFirst[i] = regular;
      else if (!regularForFirst[i])
        regular = false;
      if (!regular || conflict)
        toPack[k] = !toPack[k];
      else
        fine[k] = true;
    }
    if (ends) {
      kept = k - 1;
      break;
    }
  }
  *followers = kept;
  // The caller's count has already been lowered at this point, even when the answer is false. The
  // driver relies on that to step over the right number of instructions.
  if (kept == 0) return false;
  bool any = false;
  for (uint32_t k = 1; k <= kept; ++k) {
    // One follower with neither mark rejects the whole group, not just itself. Marks set on a
    // follower that ended the run lie beyond `kept` and are not read.
    if (!toPack[k] && !fine[k]) return false;
    any = any || toPack[k];
  }
  // If no follower asks for packing, the sources are already laid out well and the group is left
  // as it is.
  return any;
}

}  // namespace

// Returns 1 when the web of `value` can move to another register as a whole. The rename rewrites
// all of the web's readers, so each of them is checked here, not only the one given by `use`.
uint32_t scCheckPackableWeb(ScCompileState* state, uint32_t value, uint32_t use, uint32_t member) {
  (void)member;
  const Tables t(state);
  if (value >= t.valueCount || use >= t.useCount) return 0;
  const ScInstruction* reader = t.uses[use].instr;
  std::vector<uint32_t> values, uses;
  if (!realNode(reader) || !t.webValues(t.values[value].web, &values) || values.size() != 1)
    return 0;
  const ScInstruction* d = t.values[values[0]].def;
  if (!realNode(d) || d->phaseIndex != reader->phaseIndex || guarded(d) || touched(d)) return 0;
  if (d->opcode == kSel && d->src[2].kind == kScKindGeneral) return 0;
  if (!t.valueUses(values[0], &uses) || uses.empty()) return 0;
  for (uint32_t u : uses) {
    const ScUse& x = t.uses[u];
    if (!realNode(x.instr) || x.instr->phaseIndex != reader->phaseIndex || touched(x.instr))
      return 0;
    if (x.operand >= 3 || isVector(x.instr)) return 0;
    const ScOperand& o = x.instr->src[x.operand];
    // The operand must still name the value's register as the tables recorded it, since the rename
    // finds its operands by comparing against that id.
    if (o.kind != kScKindGeneral || o.reg != t.values[values[0]].id) return 0;
  }
  const uint32_t l = low(d);
  if (d->blockIndex == reader->blockIndex) {
    // Within one block the rules are stricter than across blocks: a definition writing several
    // components is refused, as is a sampling or load whose write mask is not just the first
    // component.
    if (!isSampling(d) && d->opcode != kSampEx && isVector(d)) return 0;
    if (isSampling(d) && d->sampleWriteMask() != 1) return 0;
    if (d->opcode == kSampEx && isVector(d)) return 0;
    if (isMemoryLoad(l) && d->sampleWriteMask() != 1) return 0;
    if (uses.size() == 1) return 1;
    if (uses.size() == 2) {
      const ScInstruction *a = t.uses[uses[0]].instr, *b = t.uses[uses[1]].instr;
      const bool sameRegister =
          a->dst.kind == b->dst.kind && (a->dst.reg >> 2) == (b->dst.reg >> 2);
      // Two readers with one opcode that write different components of one register, such as ids
      // 12 and 13, may belong to the same run, which would need the value in two components at
      // once. Ids 12 and 16 lie in different registers and are accepted. One instruction reading
      // the value twice also passes, as its destination equals itself.
      return !(a->opcode == b->opcode && sameRegister && a->dst.reg != b->dst.reg);
    }
    return 0;
  }
  // A definition in another block comes before the reader's block.
  return d->blockIndex < reader->blockIndex ? 1 : 0;
}

// Moves the single value of `web` to register id `id`. A web without exactly one value, or without
// a real definition, is left unchanged and still reports kScOk, so callers must run
// scCheckPackableWeb first.
uint32_t scRenameWebForPacking(ScCompileState* state, uint32_t web, uint32_t id) {
  const Tables t(state);
  std::vector<uint32_t> values, uses;
  if (!t.webValues(web, &values) || values.size() != 1) return kScOk;
  const ScValue& v = t.values[values[0]];
  ScInstruction* d = v.def;
  const uint32_t b = v.id;
  if (!realNode(d) || !t.valueUses(values[0], &uses)) return kScOk;
  if (plainScalarWrite(d, b)) {
    d->dst.reg = id;
  } else {
    // A copy of the value into the new register right after its definition.
    ScInstruction* at = d;
    // On success `at` points to the new instruction, no longer to the definition, so the fields
    // set below belong to the copy.
    const uint32_t status = scInsertInstruction(&at, state, nullptr, 0);
    if (status != kScOk) return kScOutOfMemory;
    at->opcode = kFmov;
    at->dst.kind = kScKindGeneral;
    at->dst.reg = id;
    at->dst.relBase = -1;
    at->dst.ilCopy[0] = at->dst.ilCopy[1] = 0;
    at->src[0].kind = kScKindGeneral;
    at->src[0].reg = b;
    // The readers keep their own modifiers, so the copy has to pass the value on unmodified or a
    // modifier would apply twice.
    at->src[0].modifier = kScHwModNone;
    at->src[0].relBase = -1;
    at->extraComponents = 0;
    at->phaseIndex = d->phaseIndex;
    at->blockIndex = d->blockIndex;
    touch(at);
  }
  touch(d);
  for (uint32_t u : uses) {
    ScInstruction* r = t.uses[u].instr;
    // All source slots that name the old id change together. An instruction listed twice in `uses`
    // is therefore finished on its first visit, and the second finds nothing left to change.
    for (ScOperand& o : r->src)
      if (o.kind == kScKindGeneral && o.reg == b) o.reg = id;
    touch(r);
  }
  return kScOk;
}

// Packs the source slots of a run made of `head` and the next `followers` instructions in the
// list. A count of zero or above three does nothing.
uint32_t scPackGroupSources(ScCompileState* state, ScInstruction* head, uint32_t followers) {
  if (!head || followers == 0 || followers >= kMaxMembers) return kScOk;
  ScInstruction* members[kMaxMembers] = {head};
  for (uint32_t k = 1; k <= followers; ++k) {
    members[k] = members[k - 1]->next;
    if (!members[k]) return kScOk;
  }
  const uint32_t present = presentSources(head->opcode);
  const Tables t(state);
  for (uint32_t i = 0; i < 3; ++i) {
    if (!(present >> i & 1) || head->src[i].kind != kScKindGeneral) continue;
    uint32_t webs[kMaxMembers];
    bool ok = true;
    // Every member's web is checked before any is renamed, so a slot is moved whole or not at all.
    // Once a slot has been moved, its readers are marked as touched, and the run's later slots
    // fail this check.
    for (uint32_t k = 0; k <= followers && ok; ++k) {
      const ScOperand& o = members[k]->src[i];
      uint32_t value = kScNone, use = kScNone;
      ok = o.kind == kScKindGeneral && !touched(members[k]) &&
           scFindValueUse(state, o.reg, members[k], &value, &use) && value < t.valueCount &&
           scCheckPackableWeb(state, value, use, k);
      if (ok) webs[k] = t.values[value].web;
    }
    if (!ok) continue;
    bool consecutive = true, repeated = false;
    for (uint32_t k = 1; k <= followers; ++k) {
      if (members[k]->src[i].reg != nextComponent(head->src[i].reg, k)) consecutive = false;
      for (uint32_t e = 0; e < k; ++e)
        if (members[k]->src[i].reg == members[e]->src[i].reg) repeated = true;
    }
    // Ids such as 8, 9, 10 are already in place. A repeated id is one value, which cannot sit in
    // two components of the new register.
    if (consecutive || repeated) continue;
    ++state->program->freshIdCounter;
    // The result is a multiple of four, so it names component 0, and with at most three followers
    // g + k stays in that register. A counter of 16810 gives 40, and the members get 40 to 43.
    const uint32_t g = 4 * state->program->freshIdCounter - 67200;
    for (uint32_t k = 0; k <= followers; ++k) {
      const uint32_t status = scRenameWebForPacking(state, webs[k], g + k);
      if (failed(status)) return status;
    }
  }
  return kScOk;
}

uint32_t scForwardOperandDefinitions(ScCompileState* state, uint32_t phase) {
  if (!state || !state->program || phase >= state->phaseCount) return kScOk;
  ScPhase& ph = state->program->phases[phase];
  if (!ph.blocks) return kScOk;
  scSelectRegisterClass(state, kScClassTemp);
  // Only the call for phase 0 rebuilds the register values. Calls for other phases use the tables
  // as they find them.
  if (phase == 0) {
    uint32_t status = scResetRegisterValues(state);
    if (!failed(status)) status = scRebuildRegisterValues(state);
    if (failed(status)) return status;
    scFreeBlockWorkArrays(state);
  }
  std::unordered_set<const ScInstruction*> changed;
  // The pointer refers to a local set, so it must be cleared before returning. That is why errors
  // inside the loops go through `status` and do not return directly.
  gTouched = &changed;
  uint32_t status = kScOk;
  {
    const ScValueReadIndex index(state);
    for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid && !failed(status);
         ++b) {
      ScBlock& block = ph.blocks[b];
      if (block.skip) continue;
      for (ScInstruction* n = block.first; n && !failed(status);) {
        ScInstruction* members[kMaxMembers] = {};
        // `followers` may shrink inside preselect. A run that is refused but not shortened is
        // stepped over whole, while followers that were cut off are looked at again as possible
        // heads.
        uint32_t followers = canHead(state, n) ? followersOf(n, block, members) : 0;
        ScInstruction* last = n;
        if (followers > 0 && preselect(members, &followers)) {
          last = members[followers];
          status = scPackGroupSources(state, n, followers);
        } else if (followers > 0) {
          last = members[followers];
        }
        // The next instruction is read only after packing, so the walk follows the list as the
        // inserted copies left it.
        n = last == block.last ? nullptr : last->next;
      }
    }
  }
  gTouched = nullptr;
  return status;
}
