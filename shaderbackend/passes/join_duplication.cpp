// Join duplication for the late constant propagation. A join of a two-armed
// if whose used phis receive the constant 0 from one arm is copied to the end
// of the arm that jumps to it and absorbed by the arm that falls into it; the
// values the join defines for later readers meet again in new phis at the
// (now empty) join. Only shapes whose every value can be followed are taken:
// anything else leaves the join as it is.
#include "shaderbackend/passes/join_duplication.h"

#include <algorithm>
#include <cstring>

#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/propagation.h"
#include "shaderbackend/passes/ssa.h"

namespace {

constexpr uint32_t kB = 0x82061910, kIb = 0x86061912, kAlways = 7, kElseJump = 5;
constexpr uint32_t kLoopEnd = 7, kRepeatEnd = 9;
constexpr uint8_t kFlowChanged = 1u << 1;

bool branchFamily(uint32_t op) {
  const uint32_t l = op & 0xFFFF;
  return l >= 0x1900 && l <= 0x1923;
}
// Samples and lane exchanges read neighbouring pixels (implicit levels of
// detail, derivatives): moved into an arm they would run under divergent
// flow, so a join holding one is not copied.
bool readsNeighbours(const ScInstruction* n) {
  const uint32_t l = n->opcode & 0xFFFF;
  return (l >= 0x0f00 && l <= 0x0fff) || (l >= 0x1400 && l <= 0x14ff) ||
         (n->markFlags & kScMarkLaneExchange);
}
bool plainJump(const ScInstruction* n) {
  return n && (n->opcode == kB || n->opcode == kIb) && n->condition == kAlways;
}
ScSsaInstruction* record(const ScInstruction* n) { return static_cast<ScSsaInstruction*>(n->ssa); }

// The join's instructions that are copied: all of them, but for the
// phase's last instruction, which stays in the join (the arms branch to it).
struct Body {
  ScInstruction* first = nullptr;
  ScInstruction* last = nullptr;
  ScInstruction* kept = nullptr;
  uint32_t count = 0;
};

Body bodyOf(const ScPhase& p, const ScBlock& j) {
  Body b;
  if (j.empty || !j.first || !j.last) return b;
  b.first = j.first;
  b.last = j.last;
  if (j.last == p.last) {
    b.kept = j.last;
    b.last = j.first == j.last ? nullptr : j.last->prev;
    if (!b.last) b.first = nullptr;
  }
  for (ScInstruction* n = b.first; n; n = n->next) {
    ++b.count;
    if (n == b.last) break;
  }
  return b;
}

template <typename F>
void forEachBody(const Body& b, F&& f) {
  if (!b.first) return;
  for (ScInstruction *n = b.first, *next = nullptr; n; n = next) {
    next = n == b.last ? nullptr : n->next;
    f(n);
  }
}

bool isJoinPhi(const void* def, uint32_t ph, uint32_t j) {
  const auto* phi = static_cast<const ScSsaPhi*>(def);
  return phi && phi->phase == ph && phi->block == j;
}

// An instruction of the join's body (checked before the body moves).
bool inBody(const ScInstruction* n, const Body& b, uint32_t ph, uint32_t j) {
  return n && n != b.kept && n->phaseIndex == ph && n->blockIndex == j;
}

ScSsaPhiArgument* argumentFrom(const ScSsaPhi* phi, uint32_t tag) {
  for (ScSsaPhiArgument* a = phi->args; a; a = a->next)
    if (a->tag == tag) return a;
  return nullptr;
}

// The component of `def` whose cell is `cell`, or 4.
uint32_t componentOf(const ScInstruction* def, const void* cell) {
  const ScSsaInstruction* r = def ? record(def) : nullptr;
  if (!r || !cell) return 4;
  for (uint32_t k = 0; k < 4; ++k)
    if (r->cells[k] == cell) return k;
  return 4;
}

// The component of `def` writing key (type, id), or 4.
uint32_t componentWriting(const ScInstruction* def, uint32_t type, uint32_t id) {
  const ScSsaInstruction* r = def ? record(def) : nullptr;
  if (!r) return 4;
  for (uint32_t k = 0; k < 4; ++k) {
    if (!r->cells[k]) continue;
    uint32_t t, key;
    scSsaLaneKey(def->dst.kind, def->dst.reg, k, &t, &key);
    if (t == type && key == id) return k;
  }
  return 4;
}

bool usedInBlock(const ScLatticeCell* cell, uint32_t ph, uint32_t j) {
  for (const ScCellUse* u = cell->uses; u; u = u->next) {
    if (u->isPhi) {
      if (isJoinPhi(u->user, ph, j)) return true;
    } else {
      const auto* n = static_cast<const ScInstruction*>(u->user);
      if (n->phaseIndex == ph && n->blockIndex == j) return true;
    }
  }
  return false;
}

// A phi of the join read by the join's body only goes with the split; one
// read after the join (or by the phase's kept last instruction) stays, its
// arguments unchanged: the body does not write its register.
bool readByBodyOnly(const ScSsaPhi* phi, const Body& body, uint32_t ph, uint32_t j) {
  const auto* cell = static_cast<const ScLatticeCell*>(phi->cell);
  for (const ScCellUse* u = cell ? cell->uses : nullptr; u; u = u->next)
    if (u->isPhi || !inBody(static_cast<const ScInstruction*>(u->user), body, ph, j)) return false;
  return true;
}

// Whether predecessor b delivers the constant 0 to a phi the join uses.
bool zeroArm(const ScBlock& join, uint32_t ph, uint32_t j, uint32_t b) {
  uint32_t satisfied = 0;
  for (auto* phi = static_cast<const ScSsaPhi*>(join.phis); phi; phi = phi->next) {
    const ScSsaPhiArgument* a = argumentFrom(phi, scSsaTag(ph, b));
    const auto* cell = static_cast<const ScLatticeCell*>(phi->cell);
    if (!a || !cell || !usedInBlock(cell, ph, j) || cell->kind == kScCellCopy ||
        cell->kind == kScCellConstant)
      continue;
    if (!a->reached) break;
    if (a->isPhi || !a->def) return false;
    const auto* c = static_cast<const ScLatticeCell*>(a->cell);
    if (!c || c->kind != kScCellConstant || c->value != 0) return false;
    ++satisfied;
  }
  return satisfied > 0;
}

bool onlySuccessor(const ScBlock& b, int32_t to) {
  return b.succ[0] == to && (b.succ[1] < 0 || b.succ[1] == to);
}

// What must hold for the copy to keep every value: the jumping arm ends
// with a plain jump after at least one instruction, the other arm falls
// into the join from just before it, and the body holds no calls, returns,
// samples, lane exchanges, issue groups or branches but a last plain jump.
bool safeToCopy(const ScPhase& p, uint32_t jumping, uint32_t falling, uint32_t j,
                const Body& body) {
  const ScBlock& ja = p.blocks[jumping];
  const ScBlock& fa = p.blocks[falling];
  const ScBlock& join = p.blocks[j];
  if (!body.first || ja.empty || !ja.first || !plainJump(ja.last) || ja.first == ja.last ||
      ja.last->isBranchTarget() || !ja.last->prev || ja.last->prev->blockIndex != jumping)
    return false;
  if (fa.empty || !fa.first || !fa.last || fa.last->next != join.first ||
      branchFamily(fa.last->opcode) || scIsCallOrReturn(fa.last->flowKind))
    return false;
  // Without a jump of its own the copy branches to the join's successor,
  // which must have a first instruction to land on.
  if (!body.kept && !plainJump(body.last) &&
      (join.succ[0] < 0 || uint32_t(join.succ[0]) >= p.blockCount ||
       p.blocks[join.succ[0]].empty || !p.blocks[join.succ[0]].first))
    return false;
  bool ok = true;
  forEachBody(body, [&](const ScInstruction* n) {
    if (!record(n) || scIsCallOrReturn(n->flowKind) || readsNeighbours(n) ||
        (n->groupFlags & (kScGroupNext | kScGroupCarry)) ||
        (n->prev && (n->prev->groupFlags & kScGroupNext)) ||
        (branchFamily(n->opcode) && (n != body.last || body.kept || !plainJump(n))))
      ok = false;
  });
  if (!ok) return false;
  return true;
}

// A source lane that no definition reaches any more: a varying cell of its own.
uint32_t ownVaryingLane(ScCompileState* s, ScSsaLane* lane, uint32_t component) {
  ScLatticeCell* c = scNewLatticeCell(s, nullptr, component);
  if (!c) return kScOutOfMemory;
  c->kind = kScCellVarying;
  c->evaluated = 1;
  *lane = ScSsaLane{nullptr, 0, 0, 0, {}, c};
  return kScOk;
}

// Lane `lane` reads the join's phi: it takes what the phi's argument from
// `arm` carries and becomes a use of that definition's cell.
uint32_t laneFromArm(ScCompileState* s, ScInstruction* reader, ScSsaLane* lane, uint32_t ph,
                     uint32_t arm, uint32_t component) {
  const ScSsaPhiArgument* a = argumentFrom(static_cast<ScSsaPhi*>(lane->def), scSsaTag(ph, arm));
  if (!a || !a->reached || !a->def || !a->cell) return ownVaryingLane(s, lane, component);
  *lane = ScSsaLane{a->def, a->version, uint8_t(a->isPhi), 1, {}, a->cell};
  return scAddCellUse(s, static_cast<ScLatticeCell*>(a->cell), false, reader);
}

// Original and copy, sorted by original, for the copies' lookups.
struct CopyPair {
  const ScInstruction* original;
  ScInstruction* copy;
};

ScInstruction* copyOf(const CopyPair* pairs, uint32_t n, const void* original) {
  const CopyPair* end = pairs + n;
  const CopyPair* it = std::lower_bound(pairs, end, original, [](const CopyPair& p, const void* o) {
    return static_cast<const void*>(p.original) < o;
  });
  return it != end && it->original == original ? it->copy : nullptr;
}

uint32_t nextVersion(ScCompileState* s, const ScInstruction* n, uint32_t component) {
  uint32_t t, id;
  scSsaLaneKey(n->dst.kind, n->dst.reg, component, &t, &id);
  ScSsaRegister* r = scFindSsaRegister(s, t, id);
  return r ? r->versionCounter++ : kScNone;
}

}  // namespace

void scDetachArmPhiUses(ScCompileState* s, uint32_t ph, uint32_t arm, uint32_t j) {
  ScPhase& p = s->program->phases[ph];
  const Body body = bodyOf(p, p.blocks[j]);
  scForEachBlockInstruction(p.blocks[arm], [&](ScInstruction* n) {
    ScSsaInstruction* r = record(n);
    if (!r) return;
    for (void* c : r->cells) {
      auto* cell = static_cast<ScLatticeCell*>(c);
      if (!cell) continue;
      for (ScCellUse** u = &cell->uses; *u;) {
        if ((*u)->isPhi && isJoinPhi((*u)->user, ph, j) &&
            readByBodyOnly(static_cast<const ScSsaPhi*>((*u)->user), body, ph, j)) {
          const void* user = (*u)->user;
          scRemoveCellUse(s, cell, user);  // unlinks every use by that phi
          u = &cell->uses;
          continue;
        }
        u = &(*u)->next;
      }
    }
  });
}

namespace {

// The split; `made` counts the new phis, which head the join's phi list.
uint32_t splitJoinPhis(ScCompileState* s, uint32_t ph, uint32_t j, uint32_t* made) {
  *made = 0;
  ScPhase& p = s->program->phases[ph];
  ScBlock& join = p.blocks[j];
  const Body body = bodyOf(p, join);
  // The phis the body alone reads go, their arguments' definitions no longer
  // naming them; the others stay.
  ScSsaPhi* kept = nullptr;
  for (auto *phi = static_cast<ScSsaPhi*>(join.phis), *next = phi; phi; phi = next) {
    next = phi->next;
    if (!readByBodyOnly(phi, body, ph, j)) {
      phi->next = kept;
      kept = phi;
      continue;
    }
    for (ScSsaPhiArgument* a = phi->args; a; a = a->next)
      scRemoveCellUse(s, static_cast<ScLatticeCell*>(a->cell), phi);
  }
  join.phis = kept;
  if (onlySuccessor(join, int32_t(kScExitBlock))) return kScOk;
  uint32_t position = 0, status = kScOk;
  forEachBody(body, [&](ScInstruction* n) {
    ScSsaInstruction* r = record(n);
    for (uint32_t k = 0; k < 4 && status == kScOk && r; ++k) {
      auto* cell = static_cast<ScLatticeCell*>(r->cells[k]);
      if (!cell || !n->writesDest()) continue;
      bool wanted = false;
      for (const ScCellUse* u = cell->uses; u && !wanted; u = u->next)
        wanted = u->isPhi || !inBody(static_cast<const ScInstruction*>(u->user), body, ph, j);
      if (!wanted) continue;
      uint32_t t, id;
      scSsaLaneKey(n->dst.kind, n->dst.reg, k, &t, &id);
      ScSsaPhi* phi = scNewSsaPhi(s);
      ScLatticeCell* phiCell = phi ? scNewLatticeCell(s, phi, 0) : nullptr;
      if (!phiCell) {
        status = kScOutOfMemory;
        return;
      }
      ScSsaRegister* reg = scFindSsaRegister(s, t, id);
      *phi = ScSsaPhi{static_cast<ScSsaPhi*>(join.phis), ph, j, id, reg ? reg->versionCounter++ : 0,
                      t, nullptr, phiCell};
      join.phis = phi;
      ++*made;
      // One argument per predecessor, defined for now by the instruction
      // at its position in the body.
      for (uint32_t slot = 0; slot < kScMaxPredecessors && join.pred[slot] >= 0; ++slot) {
        ScSsaPhiArgument* a = scNewSsaPhiArgument(s);
        if (!a) {
          status = kScOutOfMemory;
          return;
        }
        *a = ScSsaPhiArgument{phi->args, id, t, position, n, 0, 1,
                              scSsaTag(ph, uint32_t(join.pred[slot])), nullptr};
        phi->args = a;
      }
      // Readers after the join read the new phi.
      for (ScCellUse** u = &cell->uses; *u && status == kScOk;) {
        ScCellUse* use = *u;
        if (!use->isPhi && inBody(static_cast<ScInstruction*>(use->user), body, ph, j)) {
          u = &use->next;
          continue;
        }
        if (use->isPhi) {
          auto* q = static_cast<ScSsaPhi*>(use->user);
          for (ScSsaPhiArgument* a = q->args; a; a = a->next)
            if (a->def == n && a->cell == cell) {
              a->def = phi;
              a->isPhi = 1;
              a->version = phi->version;
              a->cell = phiCell;
            }
          status = scAddCellUse(s, phiCell, true, q);
        } else {
          auto* m = static_cast<ScInstruction*>(use->user);
          if (ScSsaInstruction* mr = record(m))
            for (auto& src : mr->lanes)
              for (ScSsaLane& l : src)
                if (l.def == n && l.cell == cell) l = ScSsaLane{phi, phi->version, 1, 1, {}, phiCell};
          status = scAddCellUse(s, phiCell, false, m);
        }
        const void* user = use->user;
        scRemoveCellUse(s, cell, user);
        u = &cell->uses;
      }
      if (status == kScOk) status = scAddCellUse(s, cell, true, phi);
    }
    ++position;
  });
  return status;
}

}  // namespace

uint32_t scSplitJoinPhis(ScCompileState* s, uint32_t ph, uint32_t j) {
  uint32_t made = 0;
  return splitJoinPhis(s, ph, j, &made);
}

uint32_t scCopyJoinIntoArm(ScCompileState* s, uint32_t ph, uint32_t arm, uint32_t j) {
  ScPhase& p = s->program->phases[ph];
  ScBlock& ja = p.blocks[arm];
  const Body body = bodyOf(p, p.blocks[j]);
  ScInstruction* jump = ja.last;
  if (!body.first || !plainJump(jump) || !jump->prev) return kScOk;
  void* mem = nullptr;
  if (scAlloc(s->host, body.count * uint32_t(sizeof(CopyPair)), &mem) != kScOk || !mem)
    return kScOutOfMemory;
  auto* pairs = static_cast<CopyPair*>(mem);
  uint32_t made = 0, status = kScOk;
  // The copies go between the arm's last instruction and its jump, which the
  // caller then retargets or removes. Written components get fresh versions
  // and cells, read where the original's are read after the join.
  ScInstruction* at = jump->prev;
  forEachBody(body, [&](ScInstruction* n) {
    if (status != kScOk) return;
    ScSsaInstruction* nr = scNewSsaInstruction(s);
    ScInstruction* pos = at;
    if (!nr || scInsertInstruction(&pos, s, nullptr, 0) != kScOk) {
      status = kScOutOfMemory;
      return;
    }
    ScInstruction* c = pos;
    scCopyInstruction(n, c);
    c->phaseIndex = ph;
    c->blockIndex = arm;
    c->ilIndex = -1;
    c->ssa = nr;
    pairs[made++] = CopyPair{n, c};
    const ScSsaInstruction* r = record(n);
    for (uint32_t k = 0; k < 4 && status == kScOk; ++k) {
      const auto* cell = static_cast<const ScLatticeCell*>(r->cells[k]);
      if (!cell) continue;
      if (r->destVersion[k] != kScNone) nr->destVersion[k] = nextVersion(s, n, k);
      ScLatticeCell* nc = scNewLatticeCell(s, c, k);
      if (!nc) {
        status = kScOutOfMemory;
        return;
      }
      nr->cells[k] = nc;
      for (const ScCellUse* u = cell->uses; u && status == kScOk; u = u->next)
        if (u->isPhi || !inBody(static_cast<const ScInstruction*>(u->user), body, ph, j))
          status = scAddCellUse(s, nc, u->isPhi, u->user);
    }
    at = c;
  });
  std::sort(pairs, pairs + made, [](const CopyPair& a, const CopyPair& b) {
    return static_cast<const void*>(a.original) < static_cast<const void*>(b.original);
  });
  // Sources: the arm's definitions in place of the join's phis, the copies
  // in place of the body's instructions, the rest unchanged.
  ScInstruction* c = jump->prev;
  for (uint32_t left = made; left > 1; --left) c = c->prev;
  forEachBody(body, [&](ScInstruction* n) {
    if (status != kScOk || !c || c == jump) return;
    const ScSsaInstruction* r = record(n);
    ScSsaInstruction* nr = record(c);
    for (uint32_t i = 0; i < 3 && status == kScOk; ++i)
      for (uint32_t l = 0; l < 4 && status == kScOk; ++l) {
        ScSsaLane lane = r->lanes[i][l];
        if (!lane.def && !lane.cell) continue;
        if (lane.hasDef && lane.def && lane.isPhi && isJoinPhi(lane.def, ph, j)) {
          status = laneFromArm(s, c, &lane, ph, arm, l);
        } else if (lane.hasDef && lane.def && !lane.isPhi &&
                   inBody(static_cast<ScInstruction*>(lane.def), body, ph, j)) {
          ScInstruction* cd = copyOf(pairs, made, lane.def);
          const uint32_t k = componentOf(static_cast<ScInstruction*>(lane.def), lane.cell);
          if (!cd) {
            status = ownVaryingLane(s, &lane, l);
          } else if (k < 4) {
            lane = ScSsaLane{cd, record(cd)->destVersion[k], 0, 1, {}, record(cd)->cells[k]};
            status = scAddCellUse(s, static_cast<ScLatticeCell*>(lane.cell), false, c);
          } else {
            lane.def = cd;
          }
        } else if (lane.hasDef && lane.def && lane.cell &&
                   static_cast<ScLatticeCell*>(lane.cell)->owner) {
          status = scAddCellUse(s, static_cast<ScLatticeCell*>(lane.cell), false, c);
        }
        nr->lanes[i][l] = lane;
      }
    c = c->next;
  });
  scFree(s->host, mem);
  return status;
}

uint32_t scAbsorbJoinIntoArm(ScCompileState* s, uint32_t ph, uint32_t arm, uint32_t j) {
  ScPhase& p = s->program->phases[ph];
  ScBlock& fa = p.blocks[arm];
  ScBlock& join = p.blocks[j];
  const Body body = bodyOf(p, join);
  if (!body.first) return kScOk;
  join.first->markFlags = uint8_t(join.first->markFlags & ~kScMarkBranchTarget);
  uint32_t status = kScOk;
  forEachBody(body, [&](ScInstruction* n) {
    ScSsaInstruction* r = record(n);
    for (uint32_t i = 0; i < 3 && status == kScOk; ++i)
      for (uint32_t l = 0; l < 4 && status == kScOk; ++l) {
        ScSsaLane& lane = r->lanes[i][l];
        if (!lane.hasDef || !lane.def || !lane.isPhi || !isJoinPhi(lane.def, ph, j)) continue;
        // A phi that stays is no longer read by this instruction.
        scRemoveCellUse(s, static_cast<ScLatticeCell*>(static_cast<ScSsaPhi*>(lane.def)->cell), n);
        status = laneFromArm(s, n, &lane, ph, arm, l);
      }
  });
  forEachBody(body, [&](ScInstruction* n) { n->blockIndex = arm; });
  fa.last = body.last;
  fa.kind = body.last->flowKind;
  return status;
}

uint32_t scDuplicateConstantJoins(ScCompileState* s) {
  if (!s || !s->program || !s->program->phases || s->phaseCount == 0) return 1;
  ScProgram* prog = s->program;
  bool changed = false;
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = prog->phases[ph];
    const uint32_t nb = scSsaBlockCount(p);
    for (uint32_t j = 0; j < nb; ++j) {
      ScBlock& join = p.blocks[j];
      if (join.visited || join.kind == kLoopEnd || join.kind == kRepeatEnd || !join.phis) continue;
      if (j < kScFirstBlock || join.skip) continue;
      int32_t a = -1;
      for (uint32_t slot = 0; slot < kScMaxPredecessors && join.pred[slot] >= 0; ++slot)
        if (uint32_t(join.pred[slot]) < nb && zeroArm(join, ph, j, uint32_t(join.pred[slot]))) {
          a = join.pred[slot];
          break;
        }
      if (a < 0) continue;
      // Shape: p -> a -> j and p -> x -> j, nothing else entering.
      const ScBlock& arm = p.blocks[a];
      if (!onlySuccessor(arm, int32_t(j)) || arm.pred[0] < 0 || arm.pred[1] >= 0) continue;
      const int32_t top = arm.pred[0];
      int32_t x = -1;
      bool shape = true;
      for (uint32_t slot = 0; slot < kScMaxPredecessors && join.pred[slot] >= 0; ++slot) {
        const int32_t q = join.pred[slot];
        if (q == a) continue;
        if (x >= 0 && q != x) shape = false;
        x = q;
      }
      if (!shape || x < 0 || uint32_t(x) >= nb) continue;
      const ScBlock& other = p.blocks[x];
      if (other.succ[0] < 0 || (other.succ[1] >= 0 && other.succ[1] != other.succ[0])) continue;
      if (other.pred[0] < 0) continue;
      for (uint32_t slot = 0; slot < kScMaxPredecessors && other.pred[slot] >= 0; ++slot)
        if (other.pred[slot] != top) shape = false;
      if (!shape) continue;
      join.visited = 1;
      const bool twoSuccessors =
          join.succ[0] >= 0 && join.succ[1] >= 0 && join.succ[0] != join.succ[1];
      if (twoSuccessors || join.succ[0] == int32_t(kScExitBlock) ||
          join.succ[1] == int32_t(kScExitBlock))
        continue;
      const ScInstruction* aLast = arm.last;
      const bool aJumps = !arm.empty && aLast && branchFamily(aLast->opcode) &&
                          aLast->targetBlock == int32_t(j);
      const uint32_t jumping = aJumps ? uint32_t(a) : uint32_t(x);
      const uint32_t falling = aJumps ? uint32_t(x) : uint32_t(a);
      const Body body = bodyOf(p, join);
      if (!safeToCopy(p, jumping, falling, j, body)) continue;

      ScBlock& ja = p.blocks[jumping];
      ScInstruction* jump = ja.last;
      ScInstruction* remembered = jump->prev;
      scDetachArmPhiUses(s, ph, jumping, j);
      scDetachArmPhiUses(s, ph, falling, j);
      uint32_t made = 0;
      uint32_t st = splitJoinPhis(s, ph, j, &made);
      if (st == kScOk) st = scCopyJoinIntoArm(s, ph, jumping, j);
      if (st == kScOk) st = scAbsorbJoinIntoArm(s, ph, falling, j);
      if (st != kScOk) return kScOutOfMemory;
      // The new phis' arguments from the jumping arm name the copies, every
      // argument the version and cell its definition holds now.
      auto* phi = static_cast<ScSsaPhi*>(join.phis);
      for (uint32_t n = 0; n < made && phi; ++n, phi = phi->next)
        for (ScSsaPhiArgument* arg = phi->args; arg; arg = arg->next) {
          auto* def = static_cast<ScInstruction*>(arg->def);
          if (arg->tag == scSsaTag(ph, jumping)) {
            ScInstruction* c = remembered->next;
            for (uint32_t at = 0; c && at < arg->version; ++at) c = c->next;
            def = c;
            arg->def = c;
          }
          const uint32_t k = componentWriting(def, phi->type, phi->id);
          arg->version = k < 4 ? record(def)->destVersion[k] : 0;
          arg->cell = k < 4 ? record(def)->cells[k] : nullptr;
          if (!arg->cell) arg->reached = 0;
        }
      // The arm ends with a branch: the copied jump, or its own retargeted
      // to the join's successor (to the kept last instruction at the end of
      // the phase).
      ScInstruction* lastCopy = jump->prev;
      if (body.kept || !branchFamily(lastCopy->opcode)) {
        const int32_t to = body.kept ? int32_t(j) : join.succ[0];
        jump->opcode = kIb;
        jump->condition = kAlways;
        jump->flowKind = kElseJump;
        jump->targetBlock = to;
        jump->target = body.kept ? body.kept : p.blocks[to].first;
        if (body.kept) body.kept->markFlags = uint8_t(body.kept->markFlags | kScMarkBranchTarget);
        ja.last = jump;
      } else {
        scRemoveInstruction(s, ph, jumping, jump);
        jump->ssa = nullptr;
        ja.last = lastCopy;
      }
      ja.kind = ja.last->flowKind;
      if (body.kept) {
        join.first = join.last = body.kept;
      } else {
        join.first = join.last = nullptr;
        join.empty = 1;
      }
      changed = true;
    }
  }
  if (!changed) return 1;
  prog->flowFlags = uint8_t(prog->flowFlags | kFlowChanged);
  return kScOk;
}
