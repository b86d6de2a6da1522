// Removal of SM4/5 branches whose outcome an enclosing if or switch already
// decided, and of loops that can only run once.
#include <cstring>

#include "shaderbackend/compile/il_passes.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kTypeLiteral = 37;
constexpr uint32_t kKnownFalse = 0, kKnownTrue = 1, kUndecided = 2;

// One tracked if or switch level.
struct ScIlSwitchTracker {
  uint32_t active;      // the condition still holds the value it was tested with
  ScIlOperand cond;     // the if's source 0 or the switch's selector
  uint32_t sense;       // if: the body runs on zero; switch: a single case value is in force
  uint32_t known;       // kKnownFalse, kKnownTrue, kUndecided
  uint32_t caseValue;
};

struct Trackers {
  ScHost* host;
  ScIlSwitchTracker* level = nullptr;
  ScIlInstruction** opener = nullptr;
  uint32_t* closer = nullptr;
  uint8_t* skip = nullptr;  // the opening instruction was removed
  uint32_t depth = 0;

  explicit Trackers(ScHost* h) : host(h) {}
  ~Trackers() {
    scFree(host, level);
    scFree(host, opener);
    scFree(host, closer);
    scFree(host, skip);
  }
  uint32_t init() {
    void* p[4] = {};
    const uint32_t sizes[4] = {kScIlNestingLevels * uint32_t(sizeof(ScIlSwitchTracker)),
                               kScIlNestingLevels * uint32_t(sizeof(ScIlInstruction*)),
                               kScIlNestingLevels * uint32_t(sizeof(uint32_t)),
                               kScIlNestingLevels};
    for (uint32_t i = 0; i < 4; ++i) {
      if (scAlloc(host, sizes[i], &p[i]) != kScOk) {
        for (uint32_t j = 0; j < i; ++j) scFree(host, p[j]);
        return kScOutOfMemory;
      }
      memset(p[i], 0, sizes[i]);
    }
    level = static_cast<ScIlSwitchTracker*>(p[0]);
    opener = static_cast<ScIlInstruction**>(p[1]);
    closer = static_cast<uint32_t*>(p[2]);
    skip = static_cast<uint8_t*>(p[3]);
    return kScOk;
  }
};

void drop(ScCompileState* state, ScIlInstruction* r) {
  scUnlinkILInstruction(state, kScNone, kScNone, r);
}

bool isRelative(const ScIlOperand& op) { return op.flags & kScIlOperandRelative; }

// Same register (or the same literal value) and the same component read.
bool scIlConditionsEqual(const ScIlOperand& a, const ScIlOperand& b) {
  if (isRelative(a) || isRelative(b)) return false;
  if (a.type != b.type || a.index != b.index || a.index0 != b.index0 ||
      a.modifier != b.modifier || (a.swizzle[0] & 3) != (b.swizzle[0] & 3))
    return false;
  return a.type != kTypeLiteral || a.imm[a.swizzle[0] & 3] == b.imm[b.swizzle[0] & 3];
}

// The destination may change the component the condition reads.
bool scIlConditionMatches(const ScIlOperand& cond, const ScIlDestOperand& d) {
  if (cond.type != d.type || !(d.writeMask & 15)) return false;
  if (d.relative) return true;
  return cond.index == d.index && cond.index0 == d.index0 &&
         (d.writeMask >> (cond.swizzle[0] & 3) & 1);
}

bool isCall(uint32_t op) { return op == kScIl4Call || op == kScIl4Callc || op == kScIl4Fcall; }

// What an instruction may write stops the conditions it touches from being
// trusted; a call may write anything.
void scInvalidateIlConditions(Trackers& t, const ScIlInstruction* r) {
  for (uint32_t i = 0; i < t.depth; ++i) {
    ScIlSwitchTracker& l = t.level[i];
    if (!l.active) continue;
    if (isCall(r->opcode)) l.active = 0;
    else if (r->hasDest() &&
             (scIlConditionMatches(l.cond, r->dst[0]) || scIlConditionMatches(l.cond, r->dst[1])))
      l.active = 0;
  }
}

// A loop body is entered again after its end: what it writes anywhere
// changes the conditions tested before it.
void invalidateLoopWrites(Trackers& t, const ScIlInstruction* loop) {
  uint32_t nest = 1;
  for (const ScIlInstruction* r = loop->next; r; r = r->next) {
    if (r->opcode == kScIl4Loop) ++nest;
    else if (r->opcode == kScIl4Endloop && --nest == 0) return;
    scInvalidateIlConditions(t, r);
  }
}

// Known state of a new if level from the enclosing levels testing the same operand.
uint32_t scResolveIlCondition(const Trackers& t) {
  const uint32_t top = t.depth - 1;
  const ScIlSwitchTracker& l = t.level[top];
  if (top == 0 || !l.active) return kUndecided;
  for (uint32_t j = top; j-- > 0;) {
    const ScIlSwitchTracker& e = t.level[j];
    if (t.closer[j] != kScIl4Endif || !e.active || !scIlConditionsEqual(e.cond, l.cond)) continue;
    return e.sense == l.sense ? kKnownTrue : kKnownFalse;
  }
  return kUndecided;
}

// A case decided by an enclosing switch on the same selector whose case
// value is known where this one is.
uint32_t resolveCase(const Trackers& t) {
  const uint32_t top = t.depth - 1;
  const ScIlSwitchTracker& l = t.level[top];
  if (!l.active || !l.sense) return kUndecided;
  for (uint32_t j = top; j-- > 0;) {
    const ScIlSwitchTracker& e = t.level[j];
    if (t.closer[j] != kScIl4Endswitch || !e.active || !scIlConditionsEqual(e.cond, l.cond))
      continue;
    if (!e.sense) return kUndecided;
    return e.caseValue == l.caseValue ? kKnownTrue : kKnownFalse;
  }
  return kUndecided;
}

void unlinkFromCaseChain(ScIlInstruction* sw, ScIlInstruction* c) {
  if (!sw) return;
  if (sw->firstCase == c) {
    sw->firstCase = c->nextCase;
  } else {
    for (ScIlInstruction* k = sw->firstCase; k; k = k->nextCase)
      if (k->nextCase == c) {
        k->nextCase = c->nextCase;
        break;
      }
  }
  c->nextCase = nullptr;
}

uint32_t push(Trackers& t, ScIlInstruction* r, uint32_t closer, uint32_t sense) {
  if (t.depth == kScIlNestingLevels) return kScBadProgram;
  const uint32_t d = t.depth++;
  t.level[d] = ScIlSwitchTracker{};
  t.level[d].cond = r->slot[0];
  t.level[d].active = isRelative(r->slot[0]) ? 0 : 1;
  t.level[d].sense = sense;
  t.level[d].known = kUndecided;
  t.opener[d] = r;
  t.closer[d] = closer;
  t.skip[d] = 0;
  return kScOk;
}

bool testsZero(const ScIlInstruction* r) { return !(r->control >> 7 & 1); }

}  // namespace

uint32_t scRemoveKnownIlBranches(ScCompileState* state) {
  if (!state || (state->versionWord >> 8 & 0xFF) <= 3) return kScOk;
  Trackers t(state->host);
  if (t.init() != kScOk) return kScOutOfMemory;

  for (ScIlInstruction* r = state->firstIl; r;) {
    ScIlInstruction* const next = r->next;
    const uint32_t op = r->opcode;
    const bool haveTop = t.depth > 0;
    const uint32_t top = haveTop ? t.depth - 1 : 0;
    const bool dead = haveTop && t.level[top].known == kKnownFalse;

    if (op == kScIl4If) {
      if (push(t, r, kScIl4Endif, testsZero(r)) != kScOk) return kScBadProgram;
      ScIlSwitchTracker& l = t.level[t.depth - 1];
      l.known = dead ? kKnownFalse : scResolveIlCondition(t);
      if (l.known != kUndecided) {
        drop(state, r);
        t.skip[t.depth - 1] = 1;
      }
    } else if (op == kScIl4Else && haveTop && t.closer[top] == kScIl4Endif) {
      ScIlSwitchTracker& l = t.level[top];
      l.sense = !l.sense;
      if (top > 0) {
        if (t.level[top - 1].known == kKnownFalse || l.known == kKnownTrue) l.known = kKnownFalse;
        else if (l.known == kKnownFalse) l.known = kKnownTrue;
      }
      if (t.skip[top]) drop(state, r);
    } else if (op == kScIl4Endif && haveTop && t.closer[top] == kScIl4Endif) {
      if (t.skip[top]) drop(state, r);
      --t.depth;
    } else if (op == kScIl4Switch) {
      if (push(t, r, kScIl4Endswitch, 0) != kScOk) return kScBadProgram;
      if (dead) {
        t.level[t.depth - 1].known = kKnownFalse;
        t.skip[t.depth - 1] = 1;
        drop(state, r);
      }
    } else if ((op == kScIl4Case || op == kScIl4Default) && haveTop &&
               t.closer[top] == kScIl4Endswitch) {
      ScIlSwitchTracker& l = t.level[top];
      if (t.skip[top]) {
        drop(state, r);  // the whole switch is dead
      } else if (op == kScIl4Default) {
        l.known = kUndecided;
        l.sense = 0;
      } else {
        // A single value is in force only where nothing falls through
        // into this label: right after the switch or after a break.
        const ScIlInstruction* p = r->prev;
        l.sense = p && (p == t.opener[top] || p->opcode == kScIl4Break);
        l.caseValue = r->slot[0].imm[r->slot[0].swizzle[0] & 3];
        l.known = resolveCase(t);
        if (l.known == kKnownFalse) {
          unlinkFromCaseChain(t.opener[top], r);
          drop(state, r);
        }
      }
    } else if (op == kScIl4Endswitch && haveTop && t.closer[top] == kScIl4Endswitch) {
      if (t.skip[top]) drop(state, r);
      --t.depth;
    } else if (dead) {
      drop(state, r);
    } else {
      if (op == kScIl4Loop) invalidateLoopWrites(t, r);
      scInvalidateIlConditions(t, r);
    }
    r = next;
  }
  return scRemoveSinglePassLoops(state);
}

uint32_t scRemoveSinglePassLoops(ScCompileState* state) {
  if (!state) return kScOk;
  ScHost* host = state->host;
  void* a = nullptr;
  void* b = nullptr;
  if (scAlloc(host, kScIlNestingLevels * uint32_t(sizeof(ScIlInstruction*)), &a) != kScOk)
    return kScOutOfMemory;
  if (scAlloc(host, kScIlNestingLevels * uint32_t(sizeof(uint32_t)), &b) != kScOk) {
    scFree(host, a);
    return kScOutOfMemory;
  }
  auto* opener = static_cast<ScIlInstruction**>(a);
  auto* breaks = static_cast<uint32_t*>(b);
  uint32_t depth = 0, status = kScOk;
  bool continueSeen = false;
  for (ScIlInstruction* r = state->firstIl; r && status == kScOk;) {
    ScIlInstruction* const next = r->next;
    switch (r->opcode) {
      case kScIl4Loop:
      case kScIl4Switch:
        if (depth == kScIlNestingLevels) {
          status = kScBadProgram;
          break;
        }
        opener[depth] = r;
        breaks[depth++] = 0;
        break;
      case kScIl4Endswitch:
        if (depth && opener[depth - 1]->opcode == kScIl4Switch) --depth;
        break;
      case kScIl4Break:
      case kScIl4Breakc:
        if (depth && opener[depth - 1]->opcode == kScIl4Loop) ++breaks[depth - 1];
        break;
      case kScIl4Continue:
      case kScIl4Continuec:
        continueSeen = true;
        break;
      case kScIl4Endloop: {
        if (!depth || opener[depth - 1]->opcode != kScIl4Loop) break;
        --depth;
        ScIlInstruction* const last = r->prev;
        if (last && last->opcode == kScIl4Break && !continueSeen && breaks[depth] == 1) {
          drop(state, opener[depth]);
          drop(state, last);
          drop(state, r);
        }
        break;
      }
      default:
        break;
    }
    r = next;
  }
  scFree(host, a);
  scFree(host, b);
  return status;
}
