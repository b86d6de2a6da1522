// The issuing steps both list schedulers share: a group's issue cost and
// the release of its successors when it issues.
#pragma once

#include <cstdint>

#include "shaderbackend/schedule/schedule.h"

// Issue slots a group takes: one per member (at most four), plus the extra
// components of members that are not long latency.
inline uint32_t scGroupIssueCost(const ScSchedGroup& g) {
  uint32_t c = 0;
  for (uint32_t m = 0; m < g.memberCount && m < 4; ++m) {
    const ScInstruction* n = g.members[m];
    c += 1;
    if (!scIsLongLatency(n) && n->opcode != 0x84820E01) c += n->extraComponents;
  }
  return c;
}

// Takes group `g` off the ready list and releases its successors: a
// successor with no pending predecessors left joins the ready list (grown
// by `listStep`), and each successor's ready cycle becomes the latest of its
// own, g's and the current cycle plus the edge's latency.
inline uint32_t scIssueGroupEdges(ScSchedState* s, uint32_t g, uint32_t listStep) {
  ScSchedGroup& grp = s->groups[g];
  scRemoveReadyGroup(s, g, 0);
  for (ScSchedEdge* e = grp.succ; e; e = e->nextSucc) {
    if (e->dstGroup >= s->groupCount) return kScLimit;
    ScSchedGroup& t = s->groups[e->dstGroup];
    if (t.flags & kScSchedIssued) continue;
    if (--t.pendingPreds == 0)
      if (const uint32_t st = scAppendSchedList(s->state, &s->ready, e->dstGroup, listStep); st != kScOk)
        return st;
    e->savedReadyCycle = t.readyCycle;
    uint32_t ready = t.readyCycle > grp.readyCycle ? t.readyCycle : grp.readyCycle;
    const uint32_t at = uint32_t(s->cycle) + e->latency;
    if (at > ready) ready = at;
    t.readyCycle = ready;
  }
  return kScOk;
}
