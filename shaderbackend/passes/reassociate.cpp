// Reassociation of scalar expression trees inside one block. An exchange of
// two operands between node instructions keeps every value: the operand that
// moves down is not written between the two instructions, the one that moves
// up is not written there either (its definition already precedes the earlier
// instruction), and instructions with a third source or a shift word never
// take part.
#include "shaderbackend/passes/reassociate.h"

#include <utility>

#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/passes/hw_eval.h"
#include "shaderbackend/passes/identities.h"
#include "shaderbackend/passes/ssa.h"

#define SC_TRY(expr)                          \
  do {                                        \
    const uint32_t scTryStatus_ = (expr);     \
    if (scTryStatus_ != kScOk) return scTryStatus_; \
  } while (0)

namespace {

constexpr uint32_t kFmul = 0xa0070801, kAnd = 0x850f088f, kOr = 0x850f0890;
constexpr uint32_t kRcp = 0x80030d00, kRsq = 0x80030d01;
constexpr uint32_t kItms = 0x84820e01;

uint32_t low(uint32_t op) { return op & 0xFFFF; }
bool in(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool keepPinned(const ScInstruction* n) { return (n->passFlags1 & 2) && !(n->passFlags1 & 8); }
bool relativeType(uint32_t t) { return t == 1 || t == 20; }
bool hasThirdSource(uint32_t op) { return low(op) < 0x400 || in(low(op), 0x180a, 0x180d); }
bool present(uint32_t op, uint32_t i) {
  return i == 0 ? (op >> 17 & 1) : i == 1 ? (op >> 18 & 1) : hasThirdSource(op);
}
bool stopsWalk(const ScInstruction* n) {
  const uint32_t l = low(n->opcode);
  return n->opcode == kItms || in(l, 0x1800, 0x1802) || in(l, 0x1805, 0x1808) || in(l, 0x180a, 0x180d);
}
bool freeRegister(const ScOperand& o) {
  return (o.kind == kScKindGeneral && !in(o.reg, 0xC6000, 0xC6FFF)) || o.kind == kScKindPredicate;
}
bool sameRegister(const ScOperand& a, const ScOperand& b) { return a.kind == b.kind && a.reg == b.reg; }
bool sameOperand(const ScOperand& a, const ScOperand& b) {
  return sameRegister(a, b) && a.modifier == b.modifier && a.selector == b.selector &&
         a.relBase == b.relBase && a.kind != kScKindImmediate;
}

// Whether n may write register (type, id): exact for plain scalar writes,
// every component of the register for vector writes, every general register
// for a relative destination.
bool mayWrite(const ScInstruction* n, uint32_t type, uint32_t id) {
  if (!n->writesDest()) return false;
  if (relativeType(n->dst.kind) || n->dst.kind == kScKindSpecial4)
    return type == kScKindGeneral || relativeType(type) || type == kScKindSpecial4;
  if (n->dst.kind != type) return false;
  if (type == kScKindImmediate) return false;
  const uint32_t mask = scSsaDefinedComponents(n);
  for (uint32_t k = 0; k < 4; ++k)
    if ((mask >> k & 1) && ((n->dst.reg & ~3u) | ((n->dst.reg + k) & 3u)) == id) return true;
  return false;
}
// Whether n writes exactly that one register component and nothing else.
bool writesOnly(const ScInstruction* n, uint32_t type, uint32_t id) {
  return n->writesDest() && n->dst.kind == type && n->dst.reg == id && n->extraComponents == 0 &&
         n->dst.relBase == -1 && !n->predicates[3].predUsed && scSsaDefinedComponents(n) == 1;
}
// Whether n may read register (type, id): any component of the register, and
// every general register through a relative source.
bool mayRead(const ScInstruction* n, uint32_t type, uint32_t id) {
  for (uint32_t i = 0; i < 3; ++i) {
    if (!present(n->opcode, i)) continue;
    const ScOperand& o = n->src[i];
    if ((relativeType(o.kind) || o.relBase != -1) && (type == kScKindGeneral || relativeType(type)))
      return true;
    if (o.kind == type && (o.reg & ~3u) == (id & ~3u) && type != kScKindImmediate) return true;
  }
  // Calls and returns read whatever the callee or caller reads.
  return (n->opcode & kScOpBranch) != 0;
}

ScInstruction* nextIn(const ScInstruction* n, const ScInstruction* last) {
  return n == last ? nullptr : n->next;
}

// 1 when b is met walking forward from a up to the block's last instruction.
bool comesBefore(const ScInstruction* a, const ScInstruction* b, const ScInstruction* last) {
  for (const ScInstruction* n = a; n; n = nextIn(n, last))
    if (n == b) return true;
  return false;
}

// Whether an instruction from `from` up to (not including) `to` may write the
// operand's register.
bool writtenBetween(const ScInstruction* from, const ScInstruction* to, const ScOperand& o) {
  if (o.kind == kScKindImmediate) return false;
  for (const ScInstruction* n = from; n && n != to; n = n->next)
    if (mayWrite(n, o.kind, o.reg) || relativeType(o.kind) || o.relBase != -1) return true;
  return false;
}

struct Walk {
  ScCompileState* state;
  uint32_t phase, block;
  ScBlock* b;
  ScExprTree* tree;
};

// Whether an instruction may become a node or a root of kind k.
bool nodeFits(const ScInstruction* n) {
  // A scale, a shift or a guard changes what the node's operands mean.
  return n->extraComponents == 0 && !n->predicates[3].predUsed && !keepPinned(n) &&
         (scDestModifierBits(*n) == 0 || scDestModifierBits(*n) == 2) && scDestScaleCode(*n) == 0 &&
         n->srcShift == 0 && n->dst.relBase == -1 && scArithmeticKind(n->opcode) != 6 &&
         (n->dst.kind == kScKindSpecial4 || n->src[0].kind != kScKindSpecial4);
}

uint32_t growNodes(ScCompileState* s, ScExprTree* t) {
  if (t->nodeCount < t->nodeCapacity) return kScOk;
  void* p = t->nodes;
  if (scGrowArray(s->host, &p, &t->nodeCapacity, 32, sizeof(ScExprNode)) != kScOk)
    return kScOutOfMemory;
  t->nodes = static_cast<ScExprNode*>(p);
  return kScOk;
}

void setChildLeaf(ScExprTree* t, uint32_t node, uint32_t slot, uint32_t leaf) {
  ScExprNode& n = t->nodes[node];
  n.child[slot] = leaf;
  n.leafBits |= 1u << slot;
  n.height[slot] = 0;
}

uint32_t leafSlot(Walk& w, uint32_t node, uint32_t slot) {
  const uint32_t leaf = w.tree->leafCount;
  SC_TRY(scAddTreeLeaf(w.state, w.tree, node, w.tree->nodes[node].instruction, slot, 0));
  setChildLeaf(w.tree, node, slot, leaf);
  return kScOk;
}

// ---- exchanges ---------------------------------------------------------------------------

// An operand slot of the tree: a node and the slot of its instruction.
struct Slot {
  uint32_t node, slot;
};
// Slot -1 (the whole node) is the slot of its parent that reads it.
bool resolve(const ScExprTree* t, uint32_t node, int32_t slot, Slot* out) {
  if (slot >= 0) {
    *out = {node, uint32_t(slot)};
    return true;
  }
  const uint32_t p = t->nodes[node].parent;
  if (p == kScExprNone) return false;
  for (uint32_t i = 0; i < 2; ++i)
    if (!(t->nodes[p].leafBits >> i & 1) && t->nodes[p].child[i] == node) {
      *out = {p, i};
      return true;
    }
  return false;
}

// Whether node `node` lies in the subtree that slot `s` holds.
bool contains(const ScExprTree* t, Slot s, uint32_t node) {
  if (t->nodes[s.node].leafBits >> s.slot & 1) return false;
  const uint32_t top = t->nodes[s.node].child[s.slot];
  for (uint32_t x = node, guard = 0; x != kScExprNone && guard <= t->nodeCount; ++guard) {
    if (x == top) return true;
    x = t->nodes[x].parent;
  }
  return false;
}

// Whether the definition x of an operand that moves up to e can itself move
// to just before e: it is the operand's only writer between the two, its
// sources and its destination are neither written nor read from e up to it,
// and it is a plain computation outside any issue group.
bool definitionMovable(const ScInstruction* e, const ScInstruction* x, const ScOperand& up) {
  if (!x->writesDest() || (x->opcode & kScOpBranch) || stopsWalk(x) || keepPinned(x) ||
      x->predicates[3].predUsed || x->groupNext || x->issueGroup != -1 || x->dst.relBase != -1 ||
      relativeType(x->dst.kind) || (x->passFlags1 & kScInExpressionTree))
    return false;
  const uint32_t mask = scSsaDefinedComponents(x);
  for (const ScInstruction* n = e; n != x; n = n->next) {
    if (mayWrite(n, up.kind, up.reg) || (n->opcode & kScOpBranch) || stopsWalk(n)) return false;
    for (uint32_t k = 0; k < 4; ++k) {
      if (!(mask >> k & 1)) continue;
      const uint32_t id = (x->dst.reg & ~3u) | ((x->dst.reg + k) & 3u);
      if (mayWrite(n, x->dst.kind, id) || mayRead(n, x->dst.kind, id)) return false;
    }
    for (uint32_t i = 0; i < 3; ++i)
      if (present(x->opcode, i) && x->src[i].kind != kScKindImmediate &&
          (mayWrite(n, x->src[i].kind, x->src[i].reg) || relativeType(x->src[i].kind) ||
           x->src[i].relBase != -1))
        return false;
  }
  return true;
}

// Whether two slots may exchange their operands; *move is set to an
// instruction that must first move to just before the earlier of the two.
bool exchangeAllowed(Walk& w, Slot a, Slot c, ScInstruction** move) {
  *move = nullptr;
  ScInstruction* ia = w.tree->nodes[a.node].instruction;
  ScInstruction* ic = w.tree->nodes[c.node].instruction;
  if (hasThirdSource(ia->opcode) || hasThirdSource(ic->opcode)) return false;
  // Operands flagged for their source slot (special input reads) stay there.
  if ((ia->src[a.slot].srcFlags & 3) || (ic->src[c.slot].srcFlags & 3)) return false;
  if (ia == ic) return true;
  const bool aFirst = comesBefore(ia, ic, w.b->last);
  ScInstruction* e = aFirst ? ia : ic;
  ScInstruction* l = aFirst ? ic : ia;
  const ScOperand& down = aFirst ? ia->src[a.slot] : ic->src[c.slot];
  const ScOperand& up = aFirst ? ic->src[c.slot] : ia->src[a.slot];
  if (writtenBetween(e, l, down)) return false;
  if (!writtenBetween(e, l, up)) return true;
  if (relativeType(up.kind) || up.relBase != -1) return false;
  ScInstruction* x = nullptr;
  for (ScInstruction* n = l->prev; n && n != e; n = n->prev)
    if (mayWrite(n, up.kind, up.reg)) {
      x = n;
      break;
    }
  if (!x || !definitionMovable(e, x, up)) return false;
  *move = x;
  return true;
}

void updatePath(ScExprTree* t, uint32_t node) { scUpdateTreeHeights(t, node); }

// Exchanges two operand slots (slot -1: the node as a whole); false when refused.
bool swapOperands(Walk& w, uint32_t na, int32_t sa, uint32_t nc, int32_t sc) {
  ScExprTree* t = w.tree;
  Slot a, c;
  if (!resolve(t, na, sa, &a) || !resolve(t, nc, sc, &c)) return false;
  if (a.node == c.node && a.slot == c.slot) return false;
  // A subtree is never exchanged with a slot inside it.
  ScInstruction* move = nullptr;
  if (contains(t, a, c.node) || contains(t, c, a.node) || !exchangeAllowed(w, a, c, &move)) {
    t->nodes[na].movable = 0;
    return false;
  }
  ScExprNode& A = t->nodes[a.node];
  ScExprNode& C = t->nodes[c.node];
  if (move) {
    ScInstruction* e = comesBefore(A.instruction, C.instruction, w.b->last) ? A.instruction : C.instruction;
    scMoveInstruction(w.state, w.phase, move, e, 1);
  }
  ScOperand tmp = A.instruction->src[a.slot];
  A.instruction->src[a.slot] = C.instruction->src[c.slot];
  C.instruction->src[c.slot] = tmp;
  const uint32_t childA = A.child[a.slot], childC = C.child[c.slot];
  const uint32_t leafA = A.leafBits >> a.slot & 1, leafC = C.leafBits >> c.slot & 1;
  const uint32_t hA = A.height[a.slot], hC = C.height[c.slot];
  A.child[a.slot] = childC;
  A.height[a.slot] = hC;
  A.leafBits = (A.leafBits & ~(1u << a.slot)) | leafC << a.slot;
  C.child[c.slot] = childA;
  C.height[c.slot] = hA;
  C.leafBits = (C.leafBits & ~(1u << c.slot)) | leafA << c.slot;
  auto fix = [&](uint32_t child, uint32_t isLeaf, Slot to) {
    if (isLeaf) {
      t->leaves[child].node = to.node;
      t->leaves[child].slot = to.slot;
      t->leaves[child].instruction = t->nodes[to.node].instruction;
    } else {
      t->nodes[child].parent = to.node;
    }
  };
  fix(childC, leafC, a);
  fix(childA, leafA, c);
  updatePath(t, a.node);
  updatePath(t, c.node);
  return true;
}

// ---- folding -----------------------------------------------------------------------------

bool bothImmediate(const ScInstruction* n) {
  return n->src[0].kind == kScKindImmediate && n->src[1].kind == kScKindImmediate;
}

// Replaces node `node` (not the root) by the operand it computes, given as
// an operand record, in its parent's slot; the parent's slot becomes a leaf
// (the one given) and the instruction is removed.
void replaceNodeByOperand(Walk& w, uint32_t node, const ScOperand& value, uint32_t leaf) {
  ScExprTree* t = w.tree;
  Slot p;
  if (!resolve(t, node, -1, &p)) return;
  ScExprNode& P = t->nodes[p.node];
  P.instruction->src[p.slot] = value;
  for (uint32_t i = 0; i < 2; ++i)
    if (t->nodes[node].leafBits >> i & 1) t->leaves[t->nodes[node].child[i]].live = 0;
  t->leaves[leaf].live = 1;
  t->leaves[leaf].node = p.node;
  t->leaves[leaf].slot = p.slot;
  t->leaves[leaf].instruction = P.instruction;
  t->leaves[leaf].function = 0;
  setChildLeaf(t, p.node, p.slot, leaf);
  t->nodes[node].instruction->passFlags1 &= uint8_t(~kScInExpressionTree);
  scRemoveInstruction(w.state, w.phase, w.block, t->nodes[node].instruction);
  t->nodes[node].instruction = nullptr;
  t->nodes[node].parent = kScExprNone;
  updatePath(t, p.node);
}

// Folds a node whose two sources are immediates, and then its parents while
// they can be evaluated. The root is left for the later constant passes,
// since its value may be read beyond the block.
void foldConstantNode(Walk& w, uint32_t node) {
  ScExprTree* t = w.tree;
  while (node != kScExprNone && node != t->root && t->nodes[node].instruction &&
         bothImmediate(t->nodes[node].instruction) && t->nodes[node].leafBits == 3) {
    ScOperand result{};
    if (scEvaluateInstruction(t->nodes[node].instruction, &result) != kScOk) return;
    ScOperand value = t->nodes[node].instruction->src[0];
    value.kind = kScKindImmediate;
    value.reg = scOperandLanes(result)[0];
    value.modifier = kScHwModNone;
    value.relBase = -1;
    value.srcFlags = 0;
    const uint32_t parent = t->nodes[node].parent;
    replaceNodeByOperand(w, node, value, t->nodes[node].child[0]);
    node = parent;
  }
}

// Node results that share a register with another instruction of the tree
// (a chain accumulating into one register) get fresh registers, so that
// exchanges do not meet the shared register between the two instructions.
// The parent's slot is the node result's only reader, and the value is not
// read after the parent, so the old register loses nothing.
void renameNodeDestinations(Walk& w) {
  ScExprTree* t = w.tree;
  for (uint32_t i = 0; i < t->nodeCount; ++i) {
    ScInstruction* n = t->nodes[i].instruction;
    Slot p;
    if (i == t->root || !n || n->dst.kind != kScKindGeneral || !resolve(t, i, -1, &p)) continue;
    bool shared = false;
    for (uint32_t j = 0; j < t->nodeCount && !shared; ++j) {
      const ScInstruction* m = t->nodes[j].instruction;
      if (j == i || !m) continue;
      shared = (m->dst.kind == n->dst.kind && (m->dst.reg & ~3u) == (n->dst.reg & ~3u));
      for (uint32_t k = 0; k < 2 && !shared; ++k)
        shared = (t->nodes[j].leafBits >> k & 1) && m->src[k].kind == n->dst.kind &&
                 (m->src[k].reg & ~3u) == (n->dst.reg & ~3u);
    }
    ScOperand& reader = t->nodes[p.node].instruction->src[p.slot];
    if (!shared || reader.kind != n->dst.kind || reader.reg != n->dst.reg) continue;
    const uint32_t fresh = 4 * ++w.state->program->freshIdCounter - 67200;
    n->dst.reg = fresh;
    reader.reg = fresh;
  }
}

// ---- rewriting steps ---------------------------------------------------------------------

bool liveLeaf(const ScExprTree* t, uint32_t i) { return t->leaves[i].live && !t->leaves[i].function; }

const ScOperand& leafOperand(const ScExprTree* t, uint32_t i) {
  return t->leaves[i].instruction->src[t->leaves[i].slot];
}

// x AND x and x OR x below the root: the node is its operand.
void removeDuplicateLeaves(Walk& w) {
  ScExprTree* t = w.tree;
  for (uint32_t i = 0; i < t->leafCount; ++i)
    for (uint32_t j = i + 1; j < t->leafCount; ++j) {
      if (!liveLeaf(t, i) || !liveLeaf(t, j)) continue;
      if (!sameOperand(leafOperand(t, i), leafOperand(t, j))) continue;
      if (t->leaves[i].node != t->leaves[j].node) {
        // The second leaf takes the place of the first one's sibling.
        if (!swapOperands(w, t->leaves[i].node, int32_t(1 - t->leaves[i].slot), t->leaves[j].node,
                          int32_t(t->leaves[j].slot)))
          continue;
      }
      const uint32_t node = t->leaves[i].node;
      if (t->leaves[j].node != node || node == t->root) continue;
      ScInstruction* n = t->nodes[node].instruction;
      Slot p;
      if (!resolve(t, node, -1, &p)) continue;
      // The operand must hold the same value where the parent reads it.
      const ScOperand kept = n->src[0];
      if (writtenBetween(n, t->nodes[p.node].instruction, kept)) continue;
      replaceNodeByOperand(w, node, kept, i);
    }
}

void pairImmediates(Walk& w) {
  ScExprTree* t = w.tree;
  uint32_t held = kScExprNone;
  for (uint32_t i = 0; i < t->leafCount; ++i) {
    if (!liveLeaf(t, i) || leafOperand(t, i).kind != kScKindImmediate) continue;
    const ScExprLeaf& li = t->leaves[i];
    if (!t->nodes[li.node].instruction) continue;
    if (t->nodes[li.node].instruction->src[1 - li.slot].kind == kScKindImmediate) continue;
    if (held == kScExprNone) {
      held = i;
      continue;
    }
    const ScExprLeaf& lh = t->leaves[held];
    bool done;
    if (lh.node >= li.node)
      done = swapOperands(w, lh.node, int32_t(1 - lh.slot), li.node, int32_t(li.slot));
    else
      done = swapOperands(w, li.node, int32_t(1 - li.slot), lh.node, int32_t(lh.slot));
    if (!done) continue;
    const uint32_t node = t->leaves[i].node;
    held = kScExprNone;
    foldConstantNode(w, node);
  }
}

// rcp(a) * rcp(b) (or rsq) in one FMUL node: the node computes a * b into the
// first function's destination, and that function, moved behind it, gives
// the node's old destination its reciprocal; the other function goes.
bool mergeFunctions(Walk& w, uint32_t node, uint32_t fx, uint32_t fy) {
  ScExprTree* t = w.tree;
  ScInstruction* n = t->nodes[node].instruction;
  ScInstruction* f1 = t->leaves[fx].instruction;
  ScInstruction* f2 = t->leaves[fy].instruction;
  if (n->opcode != kFmul || n->src[0].modifier || n->src[1].modifier) return false;
  if (t->leaves[t->leaves[fx].node].node != node || t->leaves[t->leaves[fy].node].node != node)
    return false;
  for (ScInstruction* f : {f1, f2})
    if (!nodeFits(f) || scDestModifierBits(*f) != 0 || f->src[0].relBase != -1) return false;
  if (!comesBefore(f1, n, w.b->last) || !comesBefore(f2, n, w.b->last)) return false;
  if (!comesBefore(f1, f2, w.b->last)) std::swap(f1, f2), std::swap(fx, fy);
  // a and b must hold the same values at the node as at the functions.
  if (writtenBetween(f1, n, f1->src[0]) || writtenBetween(f2, n, f2->src[0])) return false;
  const uint32_t s1 = t->leaves[t->leaves[fx].node].slot;
  ScOperand reader = f1->src[0];
  reader.kind = f1->dst.kind;
  reader.reg = f1->dst.reg;
  reader.modifier = kScHwModNone;
  reader.relBase = -1;
  reader.srcFlags = 0;
  reader.latencyFlags = 0;
  reader.setComponent(f1->dst.reg & 3);
  n->src[s1] = f1->src[0];
  n->src[1 - s1] = f2->src[0];
  const ScDestOperand nodeDest = n->dst;
  n->dst = f1->dst;
  f1->dst = nodeDest;
  f1->src[0] = reader;
  scRemoveInstruction(w.state, w.phase, w.block, f2);
  scMoveInstruction(w.state, w.phase, f1, n, 0);
  t->leaves[fx].live = t->leaves[fy].live = 0;
  // Below the root the node no longer computes its part of the tree: the
  // parent's slot becomes a leaf reading the function's result.
  Slot p;
  if (node != t->root && resolve(t, node, -1, &p)) {
    for (uint32_t i = 0; i < 2; ++i)
      if (t->nodes[node].leafBits >> i & 1) t->leaves[t->nodes[node].child[i]].live = 0;
    t->leaves[fx] = {t->nodes[p.node].instruction, p.slot, p.node, 0, 1};
    setChildLeaf(t, p.node, p.slot, fx);
    t->nodes[node].parent = kScExprNone;
    updatePath(t, p.node);
  }
  return true;
}

void mergeFunctionLeaves(Walk& w) {
  ScExprTree* t = w.tree;
  for (uint32_t i = 0; i < t->leafCount; ++i) {
    if (!t->leaves[i].live || !t->leaves[i].function) continue;
    const uint32_t op = t->leaves[i].instruction->opcode;
    if (op != kRcp && op != kRsq) continue;  // LOG and EXP leaves stay as they are
    for (uint32_t j = i + 1; j < t->leafCount; ++j) {
      if (!t->leaves[j].live || !t->leaves[j].function || t->leaves[j].instruction->opcode != op)
        continue;
      const ScExprLeaf& pi = t->leaves[t->leaves[i].node];
      const ScExprLeaf& pj = t->leaves[t->leaves[j].node];
      if (pi.node != pj.node &&
          !swapOperands(w, pi.node, int32_t(1 - pi.slot), pj.node, int32_t(pj.slot)))
        continue;
      if (mergeFunctions(w, t->leaves[t->leaves[i].node].node, i, j)) break;
    }
  }
}

uint32_t subtreeHeight(const ScExprTree* t, uint32_t node) {
  const ScExprNode& n = t->nodes[node];
  return (n.height[0] > n.height[1] ? n.height[0] : n.height[1]) + 1;
}

void balance(Walk& w, uint32_t node, uint32_t depth) {
  ScExprTree* t = w.tree;
  if (depth > kScExprMaxNode + 2) return;
  for (uint32_t i = 0; i < 2; ++i)
    if (!(t->nodes[node].leafBits >> i & 1)) balance(w, t->nodes[node].child[i], depth + 1);
  for (uint32_t round = 0; round <= t->nodeCount; ++round) {
    ScExprNode& n = t->nodes[node];
    const uint32_t h0 = n.height[0], h1 = n.height[1];
    if ((h0 > h1 ? h0 - h1 : h1 - h0) < 2) return;
    const uint32_t tall = h0 > h1 ? 0 : 1;
    // D: down the taller side to a node with two leaf children.
    uint32_t d = n.child[tall];
    for (;;) {
      const ScExprNode& x = t->nodes[d];
      if (x.leafBits == 0) {
        uint32_t pick = x.height[0] > x.height[1] ? 0 : x.height[1] > x.height[0] ? 1
                        : t->nodes[x.child[0]].movable ? 0 : 1;
        d = x.child[pick];
      } else if (x.leafBits != 3) {
        d = x.child[(x.leafBits & 1) ? 1 : 0];
      } else {
        break;
      }
    }
    // The partner: a leaf slot on the shorter side.
    uint32_t pn = node, ps = 1 - tall;
    if (!(n.leafBits >> ps & 1)) {
      uint32_t x = n.child[ps];
      while (t->nodes[x].leafBits == 0) {
        const ScExprNode& y = t->nodes[x];
        x = y.child[y.height[1] > y.height[0] ? 1 : y.height[0] > y.height[1] ? 0
                    : t->nodes[y.child[0]].movable ? 0 : 1];
      }
      pn = x;
      ps = (t->nodes[x].leafBits & 1) ? 0 : 1;
    }
    const uint32_t formerParent = t->nodes[d].parent;
    if (!swapOperands(w, d, -1, pn, int32_t(ps))) return;
    if (formerParent == kScExprNone) return;
  }
}

}  // namespace

uint32_t scAddTreeLeaf(ScCompileState* s, ScExprTree* t, uint32_t node, ScInstruction* n,
                       uint32_t slot, uint32_t function) {
  if (t->leafCount >= t->leafCapacity) {
    void* p = t->leaves;
    if (scGrowArray(s->host, &p, &t->leafCapacity, 32, sizeof(ScExprLeaf)) != kScOk)
      return kScOutOfMemory;
    t->leaves = static_cast<ScExprLeaf*>(p);
  }
  t->leaves[t->leafCount++] = {n, slot, node, function, 1};
  return kScOk;
}

uint32_t scValueReadLater(ScCompileState* s, const ScInstruction* n, const ScInstruction* blockEnd,
                          uint32_t id, uint32_t type) {
  // The instruction's own write ends the value it reads.
  if (writesOnly(n, type, id)) return 0;
  for (const ScInstruction* x = nextIn(n, blockEnd); x; x = nextIn(x, blockEnd)) {
    if (mayRead(x, type, id)) return 1;
    if (writesOnly(x, type, id)) return 0;
  }
  if (s->phaseCount != 1) return 1;
  const ScPhase& p = s->program->phases[0];
  uint32_t blocks = 0;
  for (uint32_t b = kScFirstBlock; p.blocks && b < p.blockCount && p.blocks[b].valid; ++b)
    blocks += p.blocks[b].skip ? 0 : 1;
  return blocks == 1 ? 0 : 1;
}

void scComputeTreeHeights(ScExprTree* t, uint32_t node) {
  ScExprNode& n = t->nodes[node];
  for (uint32_t i = 0; i < 2; ++i) {
    if (n.leafBits >> i & 1) {
      n.height[i] = 0;
      continue;
    }
    scComputeTreeHeights(t, n.child[i]);
    n.height[i] = subtreeHeight(t, n.child[i]);
  }
  n.heightsValid = 1;
}

void scUpdateTreeHeights(ScExprTree* t, uint32_t node) {
  for (uint32_t guard = 0; node != kScExprNone && guard <= t->nodeCount; ++guard) {
    const uint32_t p = t->nodes[node].parent;
    if (p == kScExprNone) return;
    ScExprNode& P = t->nodes[p];
    for (uint32_t i = 0; i < 2; ++i)
      if (!(P.leafBits >> i & 1) && P.child[i] == node) P.height[i] = subtreeHeight(t, node);
    node = p;
  }
}

uint32_t scBuildExpressionTree(ScCompileState* s, uint32_t phase, uint32_t block, ScInstruction* n,
                               ScExprTree* t, uint32_t negate, uint32_t multiplyIntoAdd) {
  Walk w{s, phase, block, &s->program->phases[phase].blocks[block], t};
  const uint32_t k = scArithmeticKind(n->opcode);
  SC_TRY(growNodes(s, t));
  const uint32_t me = t->nodeCount++;
  ScExprNode& fresh = t->nodes[me];
  const uint32_t parent = me == 0 ? kScExprNone : fresh.parent;
  fresh = {};
  fresh.parent = parent;
  fresh.instruction = n;
  fresh.movable = 1;
  n->passFlags1 |= kScInExpressionTree;
  bool open[2] = {true, true};
  // A negated node: the negation moves onto its operands (both for a sum,
  // one factor for a product).
  for (uint32_t j = 0; j < 2; ++j)
    if (negate && (j == 0 || k == 0 || k == 3)) n->src[j].modifier ^= kScHwModNegate;
  for (uint32_t j = 0; j < 2; ++j) {
    const ScOperand& o = n->src[j];
    const bool candidate = freeRegister(o) && o.relBase == -1 &&
                           (o.modifier == 0 || (o.modifier == 1 && k <= 6)) &&
                           !(k == 2 && sameRegister(o, n->src[2]) && o.modifier == 1) &&
                           me <= kScExprMaxNode;
    if (!candidate) {
      SC_TRY(leafSlot(w, me, j));
      open[j] = false;
    }
  }
  if ((!open[0] && !open[1]) || sameRegister(n->src[0], n->src[1])) {
    for (uint32_t j = 0; j < 2; ++j)
      if (open[j]) SC_TRY(leafSlot(w, me, j));
    return kScOk;
  }
  for (ScInstruction* x = n == w.b->first ? nullptr : n->prev; x && (open[0] || open[1]);
       x = x == w.b->first ? nullptr : x->prev) {
    if (stopsWalk(x)) break;
    for (uint32_t j = 0; j < 2; ++j) {
      if (!open[j]) continue;
      ScOperand& o = n->src[j];
      if (mayWrite(x, o.kind, o.reg)) {
        open[j] = false;
        const uint32_t k2 = scArithmeticKind(x->opcode);
        const bool fits = (k2 == k && k != 2) || (k == 2 && k2 == 1 && multiplyIntoAdd) ||
                          (k2 == 9 && k == 1) || (k2 == 10 && k == 0);
        const bool usable = writesOnly(x, o.kind, o.reg) && nodeFits(x) && fits &&
                            !(x->passFlags1 & kScInExpressionTree) &&
                            !scValueReadLater(s, n, w.b->last, o.reg, o.kind);
        if (!usable) {
          SC_TRY(leafSlot(w, me, j));
        } else if (k2 == 9 || k2 == 10) {
          const uint32_t plain = t->leafCount;
          SC_TRY(leafSlot(w, me, j));
          SC_TRY(scAddTreeLeaf(s, t, plain, x, 0, 1));
        } else {
          SC_TRY(growNodes(s, t));
          const uint32_t child = t->nodeCount;
          t->nodes[child].parent = me;
          t->nodes[me].child[j] = child;
          const uint32_t neg = o.modifier == kScHwModNegate ? 1 : 0;
          o.modifier = kScHwModNone;
          SC_TRY(scBuildExpressionTree(s, phase, block, x, t, neg, 0));
        }
      } else if (mayRead(x, o.kind, o.reg)) {
        open[j] = false;
        SC_TRY(leafSlot(w, me, j));
      }
    }
  }
  for (uint32_t j = 0; j < 2; ++j)
    if (open[j]) SC_TRY(leafSlot(w, me, j));
  return kScOk;
}

namespace {

// Whether a rewriting step has something to do: two immediates, a repeated
// AND or OR operand, two reciprocal or root functions, or a node whose sides
// differ in height by two or more. Fresh registers are taken only then.
bool worthRewriting(ScExprTree* t, uint32_t rootOp) {
  uint32_t immediates = 0, functions = 0;
  for (uint32_t i = 0; i < t->leafCount; ++i) {
    if (!t->leaves[i].live) continue;
    if (t->leaves[i].function) {
      const uint32_t op = t->leaves[i].instruction->opcode;
      functions += op == kRcp || op == kRsq;
    } else if (leafOperand(t, i).kind == kScKindImmediate) {
      ++immediates;
    } else if (rootOp == kAnd || rootOp == kOr) {
      for (uint32_t j = i + 1; j < t->leafCount; ++j)
        if (liveLeaf(t, j) && sameOperand(leafOperand(t, i), leafOperand(t, j))) return true;
    }
  }
  if (immediates >= 2 || functions >= 2) return true;
  scComputeTreeHeights(t, t->root);
  for (uint32_t i = 0; i < t->nodeCount; ++i) {
    const ScExprNode& n = t->nodes[i];
    if ((n.height[0] > n.height[1] ? n.height[0] - n.height[1] : n.height[1] - n.height[0]) >= 2)
      return true;
  }
  return false;
}

}  // namespace

uint32_t scRewriteExpressionTree(ScCompileState* s, uint32_t phase, uint32_t block, ScExprTree* t) {
  Walk w{s, phase, block, &s->program->phases[phase].blocks[block], t};
  const uint32_t rootOp = t->nodes[t->root].instruction->opcode;
  if (!worthRewriting(t, rootOp)) return kScOk;
  renameNodeDestinations(w);
  if (rootOp == kAnd || rootOp == kOr) removeDuplicateLeaves(w);
  scComputeTreeHeights(t, t->root);
  pairImmediates(w);
  mergeFunctionLeaves(w);
  scComputeTreeHeights(t, t->root);
  balance(w, t->root, 0);
  return kScOk;
}

uint32_t scReassociateBlock(ScCompileState* s, uint32_t phase, uint32_t block, ScExprTree* t) {
  ScBlock& b = s->program->phases[phase].blocks[block];
  if (b.empty || !b.first || !b.last) return kScOk;
  for (ScInstruction* n = b.last; n;) {
    const uint32_t k = scArithmeticKind(n->opcode);
    const ScOperand &a = n->src[0], &c = n->src[1];
    const bool root =
        !(n->passFlags1 & kScInExpressionTree) && k <= 8 && n->writesDest() &&
        !relativeType(n->dst.kind) && !relativeType(a.kind) && !relativeType(c.kind) &&
        (freeRegister(a) || freeRegister(c)) &&
        !(hasThirdSource(n->opcode) && (sameRegister(n->src[2], a) || sameRegister(n->src[2], c))) &&
        nodeFits(n) && !sameRegister(a, c);
    if (root) {
      if (!t->nodes) {
        void* p = nullptr;
        SC_TRY(scAlloc(s->host, 32 * sizeof(ScExprNode), &p));
        t->nodes = static_cast<ScExprNode*>(p);
        t->nodeCapacity = 32;
        p = nullptr;
        SC_TRY(scAlloc(s->host, 32 * sizeof(ScExprLeaf), &p));
        t->leaves = static_cast<ScExprLeaf*>(p);
        t->leafCapacity = 32;
      }
      t->root = 0;
      SC_TRY(scBuildExpressionTree(s, phase, block, n, t, 0, 1));
      SC_TRY(scRewriteExpressionTree(s, phase, block, t));
      t->nodeCount = t->leafCount = 0;
    }
    // The root stays in place while its tree is rewritten (nodes before it
    // may be removed or moved), so the walk goes on from its predecessor.
    n = n == b.first ? nullptr : n->prev;
  }
  return kScOk;
}

uint32_t scReassociateExpressions(ScCompileState* s) {
  if (!s || !s->program || !s->program->phases) return kScOk;
  ScExprTree t{};
  t.root = kScExprNone;
  uint32_t status = kScOk;
  for (uint32_t p = 0; p < s->phaseCount && status == kScOk; ++p) {
    ScPhase& ph = s->program->phases[p];
    if (!ph.blocks) continue;
    for (uint32_t b = kScFirstBlock; b < ph.blockCount && ph.blocks[b].valid && status == kScOk; ++b)
      if (!ph.blocks[b].skip) status = scReassociateBlock(s, p, b, &t);
  }
  scFree(s->host, t.nodes);
  scFree(s->host, t.leaves);
  return status;
}
