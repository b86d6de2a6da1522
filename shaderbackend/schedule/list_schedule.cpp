// List scheduling of a block: groups issue one at a time as their
// predecessors' latencies allow, lowest order first, with merging of newly
// available groups while scheduling; the block is spliced back in the new
// order and the forwarded fixed predicates are marked.
#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/values.h"
#include "shaderbackend/schedule/schedule.h"
#include "sched_issue.h"

namespace {

// Reorders one block by repeatedly filtering the ready groups into an available list, optionally
// merging groups that have just become available, choosing one and appending its members to a new
// instruction list. When nothing is available the cycle advances until something is. The lists,
// the cycle and the group graph are shared through ScSchedState, and scIssueGroupEdges must run
// after each issue, before the next turn reads the ready list. The block's ends are replaced only
// once all its instructions are placed; on failure the members' consumer lists are freed instead.
constexpr uint32_t kListStep = 32;
constexpr uint32_t kFixedPredicates[] = {5136, 5140, 5144, 5148, 5152};
constexpr uint32_t kTypeP = 2;

bool contains(const ScSchedList& l, uint32_t g) {
  for (uint32_t i = 0; i < l.count; ++i)
    if (l.entries[i] == g) return true;
  return false;
}

// Refills the available list from the ready one. With mode3 set, latencies are ignored and every
// valid ready group qualifies.
uint32_t buildAvailable(ScSchedState* s, uint32_t mode3) {
  s->available.count = 0;
  uint32_t lowest = kScNone;
  for (uint32_t i = 0; i < s->ready.count; ++i) {
    const uint32_t g = s->ready.entries[i];
    if (g >= s->groupCount) continue;
    const ScSchedGroup& grp = s->groups[g];
    const bool avail = mode3 || int64_t(s->cycle) >= int64_t(grp.readyCycle);
    if (lowest == kScNone || grp.order < s->groups[lowest].order) lowest = g;
    if (avail)
      if (const uint32_t st = scAppendSchedList(s->state, &s->available, g, kListStep); st != kScOk)
        return st;
  }
  // If the lowest-order ready group is still waiting, nothing may overtake it. At cycle 5, with
  // order 1 ready at 7 and order 2 ready at 4, the list is emptied and the caller stalls until
  // cycle 7.
  if (!mode3 && lowest != kScNone && int64_t(s->cycle) < int64_t(s->groups[lowest].readyCycle))
    s->available.count = 0;
  return kScOk;
}

// The available list must not be empty, since the fallbacks index its last entry; the caller
// handles an empty list as a stall first.
uint32_t select(const ScSchedState* s, uint32_t listPairing, uint32_t mode3) {
  const ScSchedList& a = s->available;
  const uint32_t pref = s->state->host ? s->state->host->groupSizePreference : 0;
  if (mode3) {
    if (!pref) return a.entries[a.count - 1];
    // Picks the group with the most members, the earlier one on a tie. Single-member groups are
    // passed over unless they are the sole choice, and if nothing is left the last entry is taken.
    uint32_t best = kScNone;
    for (uint32_t i = 0; i < a.count; ++i) {
      const ScSchedGroup& g = s->groups[a.entries[i]];
      if (a.count != 1 && g.memberCount <= 1) continue;
      if (best == kScNone || g.memberCount > s->groups[best].memberCount) best = a.entries[i];
    }
    return best != kScNone ? best : a.entries[a.count - 1];
  }
  // d tracks the lowest order so far, and f the latest such group that also meets the size
  // preference. A group is considered for f only when it lowers d, so list order matters: with the
  // preference and pairing on, order 5 with two members followed by order 3 with one returns order
  // 5, while the reverse sequence returns order 3.
  uint32_t d = kScNone, f = kScNone;
  for (uint32_t i = 0; i < a.count; ++i) {
    const uint32_t g = a.entries[i];
    if (d != kScNone && s->groups[g].order >= s->groups[d].order) continue;
    d = g;
    if (pref && (!listPairing || s->groups[g].memberCount > 1 || a.count == 1)) f = g;
  }
  return f != kScNone ? f : d;
}

bool loggedData(const ScSchedState* s, const ScSchedEdge* e) {
  // The step limit ends the walk even if the prev links form a loop.
  for (uint32_t at = e->newestLog, steps = 0; at != kScNone && at < s->logCount && steps < s->logCount;
       at = s->log[at].prev, ++steps)
    if (s->log[at].kind == kScEdgeData) return true;
  return false;
}

// Tries to merge h into g under the kind selector: *merged is set when it
// merged. A failure after the commit changed the issue groups is returned
// (kScOutOfMemory); one before leaves the pair unmerged.
uint32_t tryMerge(ScSchedState* s, uint32_t g, uint32_t h, uint32_t kindSelector, bool keepOrder,
                  bool* merged) {
  ScCompileState* state = s->state;
  const uint32_t mode = state->program->schedulingMode;
  // In modes below 2, and in mode 3 with selector 0, h is not merged when its level contribution
  // is lower than g's.
  if (((kindSelector == 0 && mode == 3) || mode < 2) &&
      scGroupLevelContribution(s, h) < scGroupLevelContribution(s, g))
    return kScOk;
  const uint64_t options = state->options;
  // Fusing is tried before the plain merge. Selector 0 allows just fusing, 1 just the plain merge
  // and 2 both, each subject to its option bit.
  for (const uint32_t fuse : {1u, 0u}) {
    const bool allowed = fuse ? (options >> 49 & 1) && (kindSelector == 0 || kindSelector == 2)
                              : (options >> 40 & 1) && kindSelector != 0;
    if (!allowed) continue;
    ScMergeCandidate c{s->groups[g].members[0], s->groups[h].members[0], kScNone, 0, fuse,
                       keepOrder ? 1u : 0u, 0};
    if (!scTryMergeIssueGroups(state, &c)) continue;
    // The producer's group index is read before the commit, because the scheduling graph is merged
    // only if the commit returns that same index.
    const int32_t ig = scInstructionIssueGroup(state, c.producer);
    if (scCommitMerge(state, &c) != ig) return kScOk;
    if (scMergeGroups(s, g, &h, 1) != kScOk) return kScOutOfMemory;
    *merged = true;
    return kScOk;
  }
  return kScOk;
}

// Merging can retire a group whose index still sits in a list, so callers test this again before
// each attempt.
bool live(const ScSchedState* s, uint32_t g) {
  return g < s->groupCount && (s->groups[g].flags & kScSchedLive) && !(s->groups[g].flags & kScSchedIssued);
}

// Tries each newly available group against the previously available ones, then the later new ones,
// then its own successors.
uint32_t listTimeMerging(ScSchedState* s, uint32_t kindSelector, uint32_t* changed) {
  // Only the counts are compared: when the list has not grown, no merge is tried even if its
  // entries differ.
  if (s->previousAvailable.count >= s->available.count) return kScOk;
  s->newlyAvailable.count = 0;
  for (uint32_t i = 0; i < s->available.count; ++i) {
    const uint32_t g = s->available.entries[i];
    // Merging is optional, so running out of memory while building this list just skips it.
    if (!contains(s->previousAvailable, g) &&
        scAppendSchedList(s->state, &s->newlyAvailable, g, kListStep) != kScOk)
      return kScOk;
  }
  auto attempt = [&](uint32_t g, uint32_t h, bool keepOrder) {
    bool merged = false;
    const uint32_t st = tryMerge(s, g, h, kindSelector, keepOrder, &merged);
    if (merged) *changed = 1;
    return st;
  };
  for (uint32_t i = 0; i < s->newlyAvailable.count; ++i) {
    const uint32_t g = s->newlyAvailable.entries[i];
    if (!live(s, g)) continue;
    for (uint32_t k = 0; k < s->previousAvailable.count; ++k) {
      const uint32_t h = s->previousAvailable.entries[k];
      if (h != g && live(s, h) && live(s, g))
        if (const uint32_t st = attempt(g, h, false); st != kScOk) return st;
    }
    // Starting at i + 1 tries each pair of new groups once.
    for (uint32_t k = i + 1; k < s->newlyAvailable.count; ++k) {
      const uint32_t h = s->newlyAvailable.entries[k];
      if (live(s, h) && live(s, g))
        if (const uint32_t st = attempt(g, h, false); st != kScOk) return st;
    }
    for (const ScSchedEdge* e = s->groups[g].succ; e;) {
      const uint32_t h = e->dstGroup;
      // A successor qualifies when g is its last outstanding predecessor and no data dependence is
      // logged on the edge. It is not independent of g, so the attempt asks for the order to be
      // kept.
      if (live(s, h) && live(s, g) && s->groups[h].pendingPreds == 1 && !loggedData(s, e)) {
        if (const uint32_t st = attempt(g, h, true); st != kScOk) return st;
        // A merge re-made g's edges: the walk starts over.
        if (!live(s, h)) {
          e = s->groups[g].succ;
          continue;
        }
      }
      e = e->nextSucc;
    }
  }
  return kScOk;
}

// The arithmetic-slot readers of a fixed predicate defined in the same slot
// read it forwarded.
void forwardFixedPredicates(ScCompileState* state, uint32_t phase, uint32_t block) {
  ScProgram* p = state->program;
  if (!p->issueGroups || !p->classTables[1].values.storage) return;
  // This switches the current value and use tables to class 1, so each return after it has to
  // select class 0 again.
  scSelectRegisterClass(state, 1);
  ScValuePart* values = p->curValueTable;
  ScValuePart* uses = p->curUseTable;
  if (!values || !values->storage || !uses || !uses->storage) {
    scSelectRegisterClass(state, 0);
    return;
  }
  ScValue* v = scValueRecords(values);
  ScUse* u = scUseRecords(uses);
  // The scan covers all the program's issue groups, not just those of this block.
  for (uint32_t gi = 0; gi < p->issueGroupCount; ++gi) {
    ScIssueGroup& g = p->issueGroups[gi];
    if (g.free || g.memberCount < 2 || g.slotCount < 1) continue;
    for (uint32_t si = 0; si < g.slotCount && si < kScIssueGroupMembers; ++si) {
      const ScIssueSlot& slot = g.slots[si];
      if (slot.kind != kScSlotArithmetic) continue;
      for (int32_t pos = slot.last; pos >= int32_t(slot.first); --pos) {
        ScInstruction* n = g.members[pos];
        if (!n) continue;
        const uint32_t l = n->opcode & 0xFFFF;
        const uint32_t sources = l < 0x0400 || (l >= 0x180A && l <= 0x180D) ? 3 : 2;
        for (uint32_t k = 0; k < sources; ++k) {
          ScOperand& o = n->src[k];
          if (o.kind != kTypeP) continue;
          // 5 stands for no match. A match becomes an operand kind from 36 to 40: register 5144
          // gives which 2 and kind 38.
          uint32_t which = 5;
          for (uint32_t f = 0; f < 5; ++f)
            if (o.reg == kFixedPredicates[f]) which = f;
          if (which == 5) continue;
          // The value read, its defining instruction, and its only use.
          for (uint32_t vi = 0; vi < values->count; ++vi) {
            if (v[vi].id != o.reg) continue;
            // Counts the value's uses and finds the one belonging to this operand. Forwarding
            // requires it to be the sole use, since any other reader would still need the
            // predicate itself.
            uint32_t mine = kScNone, usesCount = 0;
            for (uint32_t at = v[vi].firstUse, steps = 0; at != kScNone && at < uses->count && steps < uses->count;
                 at = u[at].nextUse, ++steps) {
              ++usesCount;
              if (u[at].instr == n && u[at].operand == k) mine = at;
            }
            const ScInstruction* def = v[vi].def;
            if (mine == kScNone || usesCount != 1 || !def || intptr_t(def) <= 0) continue;
            // The definition must carry the mark and sit in this same group and slot.
            if (!(def->groupFlags & kScGroupCarry) || def->issueGroup != int32_t(gi) ||
                def->issueSlot != int32_t(si))
              continue;
            o.kind = 36 + which;
            // Removing the only use leaves the value unread, which lets the walk below clear the
            // mark on its writer.
            scUnlinkValueUse(state, v[vi].web, vi, mine);
            break;
          }
        }
      }
    }
  }
  // A fixed-predicate writer none of whose values is read any more loses its mark.
  const ScBlock& b = p->phases[phase].blocks[block];
  // The walk must stop at b.last, as next may continue into the following block.
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) {
    if (!(n->groupFlags & kScGroupCarry)) continue;
    bool read = false;
    for (uint32_t vi = 0; vi < values->count && !read; ++vi)
      if (v[vi].def == n && v[vi].firstUse != kScNone) read = true;
    if (!read) n->groupFlags &= uint8_t(~kScGroupCarry);
  }
  scSelectRegisterClass(state, 0);
}

}  // namespace

namespace {

// The block's list is detached while it is scheduled: after a failure the
// members' consumer lists are released here, since the finishing walk over
// the block no longer reaches every member.
void releaseMemberRecords(ScSchedState* s) {
  for (uint32_t g = 0; g < s->groupCount; ++g)
    for (uint32_t m = 0; m < s->groups[g].memberCount && m < 4; ++m) {
      ScInstruction* n = s->groups[g].members[m];
      if (!n) continue;
      // Clearing the pointer and counters afterwards keeps later cleanup from freeing the list
      // again.
      scFree(s->state->host, n->consumers);
      n->consumers = nullptr;
      n->consumerCount = n->pendingConsumers = 0;
    }
}

// Expects the caller to have built the groups and filled the ready list. An empty block succeeds
// with nothing changed.
uint32_t listScheduleBlock(uint32_t phase, uint32_t block, ScSchedState* s, uint32_t listPairing,
                             uint32_t kindSelector, uint32_t mode3, uint32_t* changed) {
  ScCompileState* state = s->state;
  ScProgram* program = state->program;
  ScPhase& ph = program->phases[phase];
  ScBlock& b = ph.blocks[block];
  if (changed) *changed = 0;
  uint32_t merged = 0;
  if (!b.first) return kScOk;
  // The neighbours and the phase-end tests are saved now, because issuing overwrites prev and next
  // and the splice replaces b.first and b.last.
  ScInstruction* oldFirst = b.first;
  ScInstruction* before = b.first->prev;
  ScInstruction* after = b.last ? b.last->next : nullptr;
  const bool phaseFirst = ph.first == b.first;
  const bool phaseLast = ph.last == b.last;
  for (uint32_t g = 0; g < s->groupCount; ++g) s->groups[g].readyCycle = 0;
  s->cycle = 0;
  s->stallCount = -1;
  s->issuedGroups = 0;
  s->previousAvailable.count = 0;
  ScInstruction* head = nullptr;
  ScInstruction* tail = nullptr;
  uint32_t placed = 0, members = 0;
  // This count has to come before the loop, which breaks the old links; it is compared with the
  // number placed at the end.
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) ++members;
  while (s->ready.count) {
    if (const uint32_t st = buildAvailable(s, mode3); st != kScOk) return st;
    if (listPairing)
      if (const uint32_t st = listTimeMerging(s, kindSelector, &merged); st != kScOk) return st;
    if (s->available.count == 0) {
      // -1 means not stalling, so the first empty cycle records 0 and the next one 1.
      s->stallCount = s->stallCount == -1 ? 0 : s->stallCount + 1;
      ++s->cycle;
      // After a stall everything that becomes available counts as new for merging.
      s->previousAvailable.count = 0;
      // A ready group always becomes available; a graph that keeps none
      // available is corrupt.
      if (uint32_t(s->cycle) > (1u << 30)) return kScLimit;
      continue;
    }
    const uint32_t g = select(s, listPairing, mode3);
    ScSchedGroup& grp = s->groups[g];
    // The cycle moves past the group's issue cost before its edges are processed, so that step
    // sees the advanced cycle.
    s->cycle += int32_t(scGroupIssueCost(grp));
    for (uint32_t m = 0; m < grp.memberCount && m < 4; ++m) {
      ScInstruction* n = grp.members[m];
      n->prev = tail;
      n->next = nullptr;
      if (tail) tail->next = n;
      else head = n;
      tail = n;
      ++placed;
    }
    grp.flags |= kScSchedIssued;
    ++s->issuedGroups;
    s->stallCount = -1;
    if (const uint32_t st = scIssueGroupEdges(s, g, kListStep); st != kScOk) return st;
    // The previous available list: this cycle's, without the issued group.
    s->previousAvailable.count = 0;
    // Leaving out g keeps an issued group from being offered as a merge partner on the next turn.
    for (uint32_t i = 0; i < s->available.count; ++i)
      if (s->available.entries[i] != g)
        if (const uint32_t st = scAppendSchedList(state, &s->previousAvailable, s->available.entries[i], kListStep);
            st != kScOk)
          return st;
  }
  // Every instruction of the block must have been placed once.
  if (!head || placed != members) return kScLimit;
  // Splice the new list in place of the block.
  head->prev = before;
  if (before) before->next = head;
  tail->next = after;
  if (after) after->prev = tail;
  b.first = head;
  b.last = tail;
  if (phaseFirst) ph.first = head;
  if (phaseLast) ph.last = tail;
  // Branches that named the old first instruction must follow the block's new head, or they would
  // enter it partway through.
  if (head != oldFirst) scRetargetBranches(state, phase, oldFirst, head);
  if (program->flagByte & kScProgramFixedPredicate) forwardFixedPredicates(state, phase, block);
  // The merge flag is reported only on success; after a failure the caller sees 0 even if groups
  // were merged.
  if (changed) *changed = merged;
  return kScOk;
}

}  // namespace

// Wraps the scheduler so that each of its early error returns gets the same cleanup.
uint32_t scListScheduleBlock(uint32_t phase, uint32_t block, ScSchedState* s, uint32_t listPairing,
                             uint32_t kindSelector, uint32_t mode3, uint32_t* changed) {
  const uint32_t status = listScheduleBlock(phase, block, s, listPairing, kindSelector, mode3, changed);
  if (status != kScOk) releaseMemberRecords(s);
  return status;
}
