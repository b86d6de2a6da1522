// SSA form over the hardware instructions of every phase: dominators as
// dense bit rows, iterated dominance frontiers, definition sites in 32 hash
// chains, phi placement (with the entry, exit and return phis of
// subroutines) and renaming that follows calls.
#include "shaderbackend/passes/ssa.h"

#include <cstring>

#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"

namespace {

// Indexes ssaPools, in the order in which scInitSsaPools() sets the pools up. kNodes serves two
// types: definition sites and dominator tree children.
enum Pool : uint32_t { kArgs, kPhis, kNodes, kRegisters, kVersions, kInstructions };

ScPool& pool(ScCompileState* s, Pool p) { return s->program->ssaPools[p]; }

template <typename T>
T* take(ScCompileState* s, Pool p) {
  return static_cast<T*>(scPoolAlloc(s, &pool(s, p)));
}

uint32_t low(uint32_t op) { return op & 0xFFFF; }
bool in(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
// The keep flag and the keep-waived flag: bits 1 and 3 of the second flag byte.
bool keepPinned(const ScInstruction* n) {
  return (n->passFlags1 & 2) != 0 && (n->passFlags1 & 8) == 0;
}
bool keepBoth(const ScInstruction* n) { return (n->passFlags1 & 10) == 10; }

bool isSampling(uint32_t op) { return in(low(op), 0xf00, 0xfff) || (op >> 21 & 1); }
bool isMaskedLoad(uint32_t l) {
  // Clearing bit 2 folds 0x1814 and 0x1815 onto 0x1810 and 0x1811.
  const uint32_t m = l & ~4u;
  return m == 0x1810 || m == 0x1811 || l == 0x1818 || l == 0x1819 || in(l, 0x1880, 0x18b0);
}
bool isStore(uint32_t l) {
  const uint32_t m = l & ~4u;
  return m == 0x1812 || m == 0x1813 || l == 0x181a || l == 0x181b;
}

// Rounds up to whole 32-bit words: 32 bits need 1 word, 33 need 2, and 0 need none.
uint32_t words(uint32_t bits) { return (bits + 31) / 32; }
bool test(const uint32_t* set, uint32_t i) { return set[i / 32] >> (i % 32) & 1; }
void add(uint32_t* set, uint32_t i) { set[i / 32] |= 1u << (i % 32); }

template <typename F>
void forEachRegister(ScCompileState* s, F&& f) {
  // The chains of phase 0 hold the registers of all phases. New registers are put at a chain's
  // head, so a walk in progress is not disturbed by one being added.
  for (void* head : s->program->phases[0].ssaChains)
    for (ScSsaRegister* r = static_cast<ScSsaRegister*>(head); r; r = r->next) f(r);
}

// The call targets of a call instruction, first target first.
template <typename F>
void forEachCallTarget(ScCompileState* s, const ScInstruction* call, F&& f) {
  if (!call) return;
  // The cursor belongs to scNextInterfaceCallTarget() and starts at -1. Targets outside the phase
  // table are dropped here, so callers can index phases with what they get.
  int32_t cursor = -1;
  uint32_t target = 0;
  while (scNextInterfaceCallTarget(s, call->interfaceIndex, &cursor, call->interfaceSlot,
                                   &target))
    if (target < s->phaseCount) f(target);
}

bool isCallBlock(const ScBlock& b) { return b.kind == kScFlowCall || b.kind == kScFlowCallIndirect; }

}  // namespace

// ---- component rules ------------------------------------------------------------------

uint32_t scSsaDefinedComponents(const ScInstruction* n) {
  const uint32_t l = low(n->opcode);
  uint32_t count = n->extraComponents + 1;
  if (count > 4) count = 4;
  uint32_t mask = (1u << count) - 1;
  // The write mask narrows the component count and does not replace it: extraComponents of 2 gives
  // 0b111, and a componentMask of 0b0101 leaves 0b101.
  if (isSampling(n->opcode)) mask &= n->componentMask & 0xF;
  else if (isMaskedLoad(l) || in(l, 0x1880, 0x18b0)) mask &= n->sampleWriteMask();
  if (l == 0x882 || l == 0x883 || l == 0x802 || n->opcode == 0x800711a0 ||
      n->opcode == 0x800711b0)
    mask &= 1;
  if (l == 0x400 || l == 0x500) mask &= 3;
  return mask;
}

uint32_t scSsaSourceCount(uint32_t opcode) {
  const uint32_t l = low(opcode);
  // Bits 17 and 18 of the opcode each stand for one source, and the low opcode can add a third.
  // 0x82061910 has both bits set and a low part outside the ranges, so it has 2.
  return (opcode >> 17 & 1) + (opcode >> 18 & 1) + ((l < 0x400 || in(l, 0x180a, 0x180d)) ? 1 : 0);
}

// Only source 0 can read the relative key. A pinned keep flag forces it; otherwise the source has
// to be of the relative type while the destination is not.
bool scSsaReadsRelative(const ScInstruction* n, uint32_t source) {
  if (source != 0) return false;
  if (keepPinned(n)) return true;
  return n->src[0].kind == kScSsaRelativeType && n->dst.kind != kScSsaRelativeType;
}

uint32_t scSsaSourceLanes(const ScInstruction* n, uint32_t source) {
  const uint32_t l = low(n->opcode);
  if (n->opcode == 0x82061910 || n->opcode == 0x86061912)
    if (n->condition == 7) return 0;
  if (scSsaReadsRelative(n, source)) return 1;
  uint32_t count = n->extraComponents + 1;
  if (count > 4) count = 4;
  uint32_t mask = (1u << count) - 1;
  // Emits, memory operations and sampling read the source-0 lanes of their
  // read mask (bits 13-16 of the flag word, the address-mask bits).
  const bool masked0 = l == 0x1800 || l == 0x1801 || l == 0x1808 || in(l, 0x1810, 0x18e0) ||
                       (in(l, 0xf00, 0xfff) && l != 0x0ff0);
  // Masks apply on top of the component count: four components with an address mask of 0b0011 read
  // lanes 0 and 1.
  if (source == 0 && masked0) mask &= n->addressMask();
  if (source == 1 && (isStore(l) || in(l, 0x1880, 0x18b0))) mask &= n->sampleWriteMask();
  const bool scalar = l == 0xe00 || l == 0xe01 || (in(l, 0x1001, 0x1440) && l != 0x112a && l != 0x112b) ||
                      l == 0x400 || (n->src[source].latencyFlags & kScOperandScalar);
  // Comes after the masks and overrides them: a scalar read is lane 0 even where the mask lacks
  // that bit.
  if (scalar) return 1;
  if ((l == 0x400 || l == 0x500) && n->extraComponents == 1 &&
      !(n->passFlags3 & 2))
    return 1;
  return mask;
}

// Names one lane as a key of its own, so each component gets separate versions. The lane is added
// within the group of four and wraps there: id 6 with lane 3 gives 4 | ((6 + 3) & 3) = 5. Types 1
// and 20 share their keys with type 0. Definitions and reads must both go through here or they
// would not meet.
void scSsaLaneKey(uint32_t type, uint32_t id, uint32_t lane, uint32_t* keyType, uint32_t* keyId) {
  *keyType = (type == 1 || type == 20) ? 0 : type;
  *keyId = (id & ~3u) | ((id + lane) & 3);
}

// Narrower than writesDest(): recordDefinitions() also takes in instructions that are refused
// here, so a definition site does not promise that a version is pushed.
bool scSsaGetsVersions(const ScInstruction* n) {
  return n->writesDest() && !keepBoth(n) && n->dst.kind != kScSsaRelativeType;
}

// ---- pools and registers --------------------------------------------------------------

void scInitSsaPools(ScCompileState* s) {
  ScProgram* p = s->program;
  // Makes repeated calls harmless; scComputeDominators() and scBuildSsaForm() both call this.
  if (p->ssaReady) return;
  scPoolInit(s, &p->ssaPools[kArgs], sizeof(ScSsaPhiArgument), 16);
  scPoolInit(s, &p->ssaPools[kPhis], sizeof(ScSsaPhi), 32);
  // Dominator tree children are taken from this pool as well, so ScSsaDomChild must not outgrow
  // ScSsaDefSite.
  scPoolInit(s, &p->ssaPools[kNodes], sizeof(ScSsaDefSite), 32);
  scPoolInit(s, &p->ssaPools[kRegisters], sizeof(ScSsaRegister), 32);
  scPoolInit(s, &p->ssaPools[kVersions], sizeof(ScSsaVersion), 64);
  scPoolInit(s, &p->ssaPools[kInstructions], sizeof(ScSsaInstruction), 64);
  p->ssaReady = 1;
}

void scFreeSsaPools(ScCompileState* s) {
  ScProgram* p = s ? s->program : nullptr;
  if (!p) return;
  for (uint32_t ph = 0; p->phases && ph < s->phaseCount; ++ph) {
    ScPhase& phase = p->phases[ph];
    for (uint32_t b = 0; phase.blocks && b < phase.blockCount; ++b) {
      ScBlock& blk = phase.blocks[b];
      // Phis and children live in the pools destroyed below, so only the pointers are dropped. The
      // frontier is host memory and has to be freed by itself.
      blk.phis = nullptr;
      blk.domChildren = nullptr;
      scFree(s->host, blk.frontier);
      blk.frontier = nullptr;
    }
    for (ScInstruction* n = phase.first; n; n = n->next) {
      n->ssa = nullptr;
      // The instruction list can run on past the phase, so the walk stops at the phase's own last
      // instruction.
      if (n == phase.last) break;
    }
    for (void*& head : phase.ssaChains) head = nullptr;
    scFree(s->host, phase.definedSet);
    scFree(s->host, phase.readSet);
    phase.definedSet = phase.readSet = nullptr;
  }
  // Tested this late so that the host memory above is released even when the pools were never set
  // up.
  if (!p->ssaReady) return;
  for (ScPool& pl : p->ssaPools) scPoolDestroy(s, &pl);
  p->ssaReady = 0;
}

ScSsaRegister* scFindSsaRegister(ScCompileState* s, uint32_t type, uint32_t id) {
  if (!s || !s->program || !s->program->phases) return nullptr;
  // The low five bits of the id choose the chain, so ids 5 and 37 share one. The type is not part
  // of the hash and must be compared too.
  for (auto* r = static_cast<ScSsaRegister*>(s->program->phases[0].ssaChains[id & 31]); r;
       r = r->next)
    if (r->type == type && r->id == id) return r;
  return nullptr;
}

uint32_t scAddDefinitionSite(ScCompileState* s, uint32_t phase, uint32_t block, uint32_t type,
                             uint32_t id) {
  ScSsaRegister* r = scFindSsaRegister(s, type, id);
  if (!r) {
    r = take<ScSsaRegister>(s, kRegisters);
    if (!r) return kScOutOfMemory;
    void*& head = s->program->phases[0].ssaChains[id & 31];
    *r = ScSsaRegister{static_cast<ScSsaRegister*>(head), type, id, nullptr, 0, nullptr, 0};
    head = r;
  }
  // One site per block and phase is enough, however many instructions there write the register.
  // placePhisInPhase() relies on this when it counts sites.
  for (ScSsaDefSite* d = r->sites; d; d = d->next)
    if (d->block == block && d->phase == phase) return kScOk;
  auto* d = take<ScSsaDefSite>(s, kNodes);
  if (!d) return kScOutOfMemory;
  *d = ScSsaDefSite{r->sites, block, phase};
  r->sites = d;
  return kScOk;
}

// Position within the register's own chain, which is not the ordinal field that summarise()
// numbers across all chains. Since new registers go to the head, the position grows by one
// whenever another register joins the chain. -1 for null or a register not in the chain.
int32_t scSsaRegisterOrdinal(ScCompileState* s, const ScSsaRegister* reg) {
  if (!reg) return -1;
  int32_t at = 0;
  for (auto* r = static_cast<ScSsaRegister*>(s->program->phases[0].ssaChains[reg->id & 31]); r;
       r = r->next, ++at)
    if (r == reg) return at;
  return -1;
}

ScSsaInstruction* scNewSsaInstruction(ScCompileState* s) {
  if (!s || !s->program || !s->program->ssaReady) return nullptr;
  auto* rec = take<ScSsaInstruction>(s, kInstructions);
  if (!rec) return nullptr;
  memset(rec, 0, sizeof *rec);
  // Zero cannot mean "no version", because version counters start at 0.
  for (uint32_t& v : rec->destVersion) v = kScNone;
  return rec;
}

ScSsaPhi* scNewSsaPhi(ScCompileState* s) {
  if (!s || !s->program || !s->program->ssaReady) return nullptr;
  auto* phi = take<ScSsaPhi>(s, kPhis);
  if (phi) *phi = ScSsaPhi{};
  return phi;
}

ScSsaPhiArgument* scNewSsaPhiArgument(ScCompileState* s) {
  if (!s || !s->program || !s->program->ssaReady) return nullptr;
  auto* a = take<ScSsaPhiArgument>(s, kArgs);
  if (a) *a = ScSsaPhiArgument{};
  return a;
}

// ---- dominators -----------------------------------------------------------------------

uint32_t scComputeDominators(ScCompileState* s, uint32_t phase) {
  if (!s || !s->program || phase >= s->phaseCount) return kScOk;
  scInitSsaPools(s);
  ScPhase& p = s->program->phases[phase];
  const uint32_t n = scSsaBlockCount(p);
  if (n == 0) return kScOk;
  for (uint32_t b = 0; b < n; ++b) {
    ScBlock& blk = p.blocks[b];
    // Cleared before scBlockPreorder() because the loops below read it as the mark of a reached
    // block.
    blk.visited = 0;
    blk.idom = -1;
    // Children of an earlier run go back to the pool, so dominators can be computed again for the
    // same phase.
    for (auto* c = static_cast<ScSsaDomChild*>(blk.domChildren); c;) {
      auto* next = c->next;
      scPoolPut(&pool(s, kNodes), c);
      c = next;
    }
    blk.domChildren = nullptr;
  }
  const uint32_t w = words(n);
  const uint64_t rowBytes = uint64_t(n) * w * 4;
  // One allocation holds the pre-order, the counts and one bit row per block. For 40 blocks a row
  // is 2 words, so this is 320 + 320 = 640 bytes. The sum is 64 bits wide so that a large phase
  // fails the check below instead of wrapping.
  const uint64_t bytes = uint64_t(n) * 4 * 2 + rowBytes;
  void* mem = nullptr;
  if (bytes > UINT32_MAX || scAlloc(s->host, uint32_t(bytes), &mem) != kScOk || !mem)
    return kScOutOfMemory;
  uint32_t* order = static_cast<uint32_t*>(mem);
  uint32_t* counts = order + n;
  uint32_t* rows = counts + n;
  uint32_t reached = 0;
  if (scBlockPreorder(s, phase, 0, order, sizeof(uint32_t), &reached) != kScOk) {
    scFree(s->host, mem);
    return kScOutOfMemory;
  }
  auto row = [&](uint32_t b) { return rows + size_t(b) * w; };
  for (uint32_t b = 0; b < n; ++b) {
    uint32_t* r = row(b);
    if (b == 0) {
      memset(r, 0, w * 4);
      add(r, 0);
      continue;
    }
    // Every block but the entry starts as dominated by all blocks and only loses bits, which is
    // why the iteration ends. Bits past the last block are cleared: with 40 blocks the last word
    // is 0xFF.
    memset(r, 0xFF, w * 4);
    if (n % 32) r[w - 1] = (1u << (n % 32)) - 1;
  }
  bool changed = true;
  while (changed) {
    changed = false;
    for (uint32_t i = 0; i < reached; ++i) {
      const uint32_t b = order[i];
      if (b == 0 || b >= n) continue;
      uint32_t* r = row(b);
      // Intersection of the reached predecessors' rows, into a spare word
      // walk: compare word by word and write back only on a change.
      bool any = false;
      for (uint32_t k = 0; k < w; ++k) {
        uint32_t v = ~0u;
        for (int32_t pr : p.blocks[b].pred) {
          if (pr < 0 || uint32_t(pr) >= n || !p.blocks[pr].visited) continue;
          v &= row(uint32_t(pr))[k];
          any = true;
        }
        if (k == b / 32) v |= 1u << (b % 32);
        if (k == w - 1 && n % 32) v &= (1u << (n % 32)) - 1;
        // Without a reached predecessor the intersection would be all ones, so the row is left as
        // it was.
        if (!any) break;
        if (v != r[k]) {
          r[k] = v;
          changed = true;
        }
      }
    }
  }
  // Strict dominators; the immediate one is the strict dominator with the
  // most dominators of its own (the dominators of a block form a chain).
  for (uint32_t b = 0; b < n; ++b) {
    uint32_t* r = row(b);
    // From here on the rows hold strict dominators. All counts must be complete before the next
    // loop compares them, so the two loops cannot be merged.
    r[b / 32] &= ~(1u << (b % 32));
    uint32_t c = 0;
    for (uint32_t k = 0; k < w; ++k) c += uint32_t(__builtin_popcount(r[k]));
    counts[b] = c;
  }
  for (uint32_t i = 0; i < reached; ++i) {
    const uint32_t b = order[i];
    if (b == 0 || b >= n) continue;
    const uint32_t* r = row(b);
    int32_t best = -1;
    for (uint32_t k = 0; k < w; ++k)
      for (uint32_t bits = r[k]; bits; bits &= bits - 1) {
        const uint32_t d = k * 32 + uint32_t(__builtin_ctz(bits));
        // For strict dominators 0, 2 and 4 with counts 0, 1 and 2 the choice is 4, the nearest
        // one.
        if (best < 0 || counts[d] > counts[best]) best = int32_t(d);
      }
    p.blocks[b].idom = best;
  }
  scFree(s->host, mem);
  for (uint32_t b = 0; b < n; ++b) {
    const int32_t l = p.blocks[b].idom;
    // The entry and unreached blocks keep an idom of -1 and hang under no parent, so renaming does
    // not come to them through the tree.
    if (l < 0 || !p.blocks[b].visited) continue;
    auto* c = take<ScSsaDomChild>(s, kNodes);
    if (!c) return kScOutOfMemory;
    *c = ScSsaDomChild{static_cast<ScSsaDomChild*>(p.blocks[l].domChildren), b};
    p.blocks[l].domChildren = c;
  }
  return kScOk;
}

// ---- construction ---------------------------------------------------------------------

namespace {

struct Build {
  ScCompileState* s;
  ScProgram* prog;
  uint32_t registers = 0;  // ordinals handed out
  uint32_t setWords = 0;
};

uint32_t buildFrontiers(ScCompileState* s, uint32_t phase) {
  ScPhase& p = s->program->phases[phase];
  const uint32_t n = scSsaBlockCount(p);
  if (n == 0) return kScOk;
  const uint32_t w = words(n);
  for (uint32_t b = 0; b < n; ++b) {
    void* mem = nullptr;
    // Each row belongs to its block until freeFrontiers(), which scBuildSsaForm() also calls on
    // failure; a partly built set needs no cleanup here.
    if (scAlloc(s->host, w * 4, &mem) != kScOk || !mem) return kScOutOfMemory;
    memset(mem, 0, w * 4);
    p.blocks[b].frontier = static_cast<uint32_t*>(mem);
  }
  // Children before parents: a post-order over the dominator tree, kept in
  // a host array so deep trees need no native stack.
  void* mem = nullptr;
  if (scAlloc(s->host, n * 8, &mem) != kScOk || !mem) return kScOutOfMemory;
  uint32_t* stack = static_cast<uint32_t*>(mem);
  uint32_t* post = stack + n;
  uint32_t top = 0, done = 0;
  stack[top++] = 0;
  while (top) {  // reverse of a pre-order with children pushed is a valid post-order
    const uint32_t b = stack[--top];
    post[done++] = b;
    for (auto* c = static_cast<ScSsaDomChild*>(p.blocks[b].domChildren); c; c = c->next)
      if (c->block < n && top < n) stack[top++] = c->block;
  }
  // Read backwards, the order gives each child before its parent, so the children's frontiers are
  // finished when the parent merges them.
  for (uint32_t i = done; i-- > 0;) {
    const uint32_t b = post[i];
    ScBlock& blk = p.blocks[b];
    if (b == kScExitBlock || blk.skip) continue;
    uint32_t* df = blk.frontier;
    for (int32_t sc : blk.succ)
      if (sc >= 0 && uint32_t(sc) < n && p.blocks[sc].idom != int32_t(b)) add(df, uint32_t(sc));
    for (auto* c = static_cast<ScSsaDomChild*>(blk.domChildren); c; c = c->next) {
      const uint32_t* cf = p.blocks[c->block].frontier;
      // A block passes up from the child unless b is its immediate dominator. If 7 leads to 8 and
      // 9 and both lead to 10, then 8 and 9 have 10 in their frontiers, while 7 drops it.
      for (uint32_t m = 0; m < n; ++m)
        if (test(cf, m) && p.blocks[m].idom != int32_t(b)) add(df, m);
    }
  }
  scFree(s->host, mem);
  // The iterated frontier.
  bool changed = true;
  while (changed) {
    changed = false;
    // Each row takes in the rows of the blocks it names until nothing changes; bits are only
    // added, so this ends. Phis are definitions too, and with the closure done here placement
    // needs just one union over the sites instead of a work list.
    for (uint32_t b = 0; b < n; ++b) {
      uint32_t* df = p.blocks[b].frontier;
      for (uint32_t m = 0; m < n; ++m) {
        if (!test(df, m) || m == b) continue;
        const uint32_t* mf = p.blocks[m].frontier;
        for (uint32_t k = 0; k < w; ++k)
          if ((df[k] | mf[k]) != df[k]) {
            df[k] |= mf[k];
            changed = true;
          }
      }
    }
  }
  return kScOk;
}

// Fills the shared register chains. It has to run for every phase before any phi is placed, since
// subroutine phis depend on what other phases define.
uint32_t recordDefinitions(ScCompileState* s, uint32_t phase) {
  ScPhase& p = s->program->phases[phase];
  const uint32_t n = scSsaBlockCount(p);
  for (uint32_t b = kScFirstBlock; b < n; ++b) {
    if (p.blocks[b].skip) continue;
    uint32_t status = kScOk;
    scForEachBlockInstruction(p.blocks[b], [&](ScInstruction* in) {
      // Returning from the callback only leaves this one instruction, so the status is kept
      // outside and makes the remaining calls do nothing.
      if (status != kScOk || !in->writesDest()) return;
      const uint32_t mask = scSsaDefinedComponents(in);
      for (uint32_t j = 0; j < 4 && status == kScOk; ++j) {
        if (!(mask >> j & 1)) continue;
        uint32_t t, id;
        scSsaLaneKey(in->dst.kind, in->dst.reg, j, &t, &id);
        status = scAddDefinitionSite(s, phase, b, t, id);
      }
    });
    if (status != kScOk) return status;
  }
  return kScOk;
}

ScSsaPhi* findPhi(ScBlock& blk, const ScSsaRegister* r) {
  for (auto* ph = static_cast<ScSsaPhi*>(blk.phis); ph; ph = ph->next)
    if (ph->type == r->type && ph->id == r->id) return ph;
  return nullptr;
}

uint32_t addArgument(ScCompileState* s, ScSsaPhi* phi, uint32_t tag) {
  auto* a = take<ScSsaPhiArgument>(s, kArgs);
  if (!a) return kScOutOfMemory;
  *a = ScSsaPhiArgument{phi->args, phi->id, phi->type, 0, nullptr, 0, 0, tag, nullptr};
  phi->args = a;
  return kScOk;
}

// A new phi of the register at the block, registered as a definition there.
uint32_t newPhi(ScCompileState* s, uint32_t phase, uint32_t block, ScSsaRegister* r,
                ScSsaPhi** out) {
  auto* ph = take<ScSsaPhi>(s, kPhis);
  if (!ph) return kScOutOfMemory;
  ScBlock& blk = s->program->phases[phase].blocks[block];
  *ph = ScSsaPhi{static_cast<ScSsaPhi*>(blk.phis), phase, block, r->id, 0, r->type, nullptr,
                 nullptr};
  blk.phis = ph;
  *out = ph;
  // Being a definition itself, the phi has to show up among the sites, so that phis placed later
  // account for it.
  return scAddDefinitionSite(s, phase, block, r->type, r->id);
}

// Arguments tagged with blocks [from, to) of a phase.
uint32_t addArguments(ScCompileState* s, ScSsaPhi* phi, uint32_t phase, uint32_t from,
                      uint32_t to) {
  for (uint32_t b = from; b < to; ++b)
    if (uint32_t st = addArgument(s, phi, scSsaTag(phase, b)); st != kScOk) return st;
  return kScOk;
}

// Every register's defined and read sets of phases 1 on, with everything
// their callees define and read. 0, or 1 when the sets cannot be had.
uint32_t summarise(Build& bd) {
  // Only phases from 1 on get sets; phase 0 has none, and the loops below step around it.
  ScCompileState* s = bd.s;
  uint32_t ord = 0;
  forEachRegister(s, [&](ScSsaRegister* r) { r->ordinal = ord++; });
  bd.registers = ord;
  // At least one word, so a program without registers still asks for a nonzero size.
  bd.setWords = words(ord ? ord : 1);
  for (uint32_t ph = 1; ph < s->phaseCount; ++ph) {
    ScPhase& p = bd.prog->phases[ph];
    void* d = nullptr;
    void* r = nullptr;
    if (scAlloc(s->host, bd.setWords * 4, &d) != kScOk || !d) return 1;
    // Attached at once, so that scBuildSsaForm() can free it if the next allocation fails.
    p.definedSet = static_cast<uint32_t*>(d);
    if (scAlloc(s->host, bd.setWords * 4, &r) != kScOk || !r) return 1;
    p.readSet = static_cast<uint32_t*>(r);
    memset(d, 0, bd.setWords * 4);
    memset(r, 0, bd.setWords * 4);
  }
  forEachRegister(s, [&](ScSsaRegister* r) {
    for (ScSsaDefSite* d = r->sites; d; d = d->next)
      if (d->phase >= 1 && d->phase < s->phaseCount) add(bd.prog->phases[d->phase].definedSet, r->ordinal);
  });
  for (uint32_t ph = 1; ph < s->phaseCount; ++ph) {
    ScPhase& p = bd.prog->phases[ph];
    const uint32_t n = scSsaBlockCount(p);
    auto reads = [&](uint32_t type, uint32_t id, uint32_t lane) {
      if (type == 3 || type == 6 || type == 14) return;
      uint32_t t, k;
      scSsaLaneKey(type, id, lane, &t, &k);
      // A key without a register is defined nowhere in the program, so there is no value to bring
      // in for it.
      if (ScSsaRegister* r = scFindSsaRegister(s, t, k)) add(p.readSet, r->ordinal);
    };
    for (uint32_t b = kScFirstBlock; b < n; ++b) {
      if (p.blocks[b].skip) continue;
      scForEachBlockInstruction(p.blocks[b], [&](ScInstruction* in) {
        const uint32_t sources = scSsaSourceCount(in->opcode);
        for (uint32_t i = 0; i < sources && i < 3; ++i) {
          if (scSsaReadsRelative(in, i)) {
            if (ScSsaRegister* r = scFindSsaRegister(s, kScSsaRelativeType, 0))
              add(p.readSet, r->ordinal);
            continue;
          }
          const uint32_t lanes = scSsaSourceLanes(in, i);
          for (uint32_t j = 0; j < 4; ++j)
            if (lanes >> j & 1) reads(in->src[i].kind, in->src[i].reg, j);
        }
        if (in->opcode == 0x84820e01 && in->dst.kind != kScKindNull) reads(in->dst.kind, in->dst.reg, 0);
      });
    }
  }
  // Closure over the call graph: a phase also defines and reads what every
  // phase it calls does (recursion included).
  bool changed = true;
  // A chain of calls may need several rounds. If phase 1 calls 2 and 2 calls 3, phase 1 merges
  // phase 2 before that has taken in phase 3, and gets the rest in the second round. Recursion
  // ends as well, because bits are only added.
  while (changed) {
    changed = false;
    for (uint32_t ph = 1; ph < s->phaseCount; ++ph) {
      ScPhase& p = bd.prog->phases[ph];
      for (int32_t e = p.calleeHead; e >= 0 && uint32_t(e) < bd.prog->callEdgeCount;
           e = bd.prog->callEdges[e].next) {
        const uint32_t c = bd.prog->callEdges[e].phase;
        if (c == 0 || c >= s->phaseCount || c == ph) continue;
        const ScPhase& q = bd.prog->phases[c];
        for (uint32_t k = 0; k < bd.setWords; ++k) {
          const uint32_t d = p.definedSet[k] | q.definedSet[k];
          const uint32_t r = p.readSet[k] | q.readSet[k];
          if (d != p.definedSet[k] || r != p.readSet[k]) changed = true;
          p.definedSet[k] = d;
          p.readSet[k] = r;
        }
      }
    }
  }
  return kScOk;
}

// The registers of a set, by ordinal, outside the relative key.
template <typename F>
uint32_t forEachInSet(Build& bd, const uint32_t* set, F&& f) {
  uint32_t status = kScOk;
  forEachRegister(bd.s, [&](ScSsaRegister* r) {
    // Registers numbered after the sets were sized would index past them, hence the check of the
    // ordinal before the bit test.
    if (status == kScOk && r->type != kScSsaRelativeType && r->ordinal < bd.registers &&
        test(set, r->ordinal))
      status = f(r);
  });
  return status;
}

uint32_t placeEntryAndExitPhis(Build& bd, uint32_t ph) {
  ScCompileState* s = bd.s;
  ScPhase& p = bd.prog->phases[ph];
  const uint32_t n = scSsaBlockCount(p);
  if (n <= kScFirstBlock) return kScOk;
  // Entry phis for what the phase reads and for what it defines: a path
  // through the phase that leaves a defined register alone brings the
  // caller's value to the exit phi through the entry phi.
  for (uint32_t k = 0; k < bd.setWords; ++k) p.readSet[k] |= p.definedSet[k];
  uint32_t st = forEachInSet(bd, p.readSet, [&](ScSsaRegister* r) -> uint32_t {
    ScSsaPhi* phi = nullptr;
    for (int32_t e = p.callerHead; e >= 0 && uint32_t(e) < bd.prog->callEdgeCount;
         e = bd.prog->callEdges[e].next) {
      const uint32_t c = bd.prog->callEdges[e].phase;
      if (c >= s->phaseCount) continue;
      // fillPhis() fills one argument per tag, so a second set for a caller with several call
      // sites would stay unreached.
      bool seen = false;  // one set of arguments per distinct caller
      for (int32_t f = p.callerHead; f != e; f = bd.prog->callEdges[f].next)
        seen = seen || bd.prog->callEdges[f].phase == c;
      if (seen) continue;
      if (!phi)
        if (uint32_t st2 = newPhi(s, ph, kScFirstBlock, r, &phi); st2 != kScOk) return st2;
      if (uint32_t st2 = addArguments(s, phi, c, kScExitBlock, scSsaBlockCount(bd.prog->phases[c]));
          st2 != kScOk)
        return st2;
    }
    return kScOk;
  });
  if (st != kScOk) return st;
  // The exit phi merges the phase's own definitions, the entry phi among them. Return blocks in
  // the callers name the callee's exit block as the source of the value.
  return forEachInSet(bd, p.definedSet, [&](ScSsaRegister* r) -> uint32_t {
    ScSsaPhi* phi = nullptr;
    if (uint32_t st2 = newPhi(s, ph, kScExitBlock, r, &phi); st2 != kScOk) return st2;
    return addArguments(s, phi, ph, kScFirstBlock, n);
  });
}

uint32_t placeReturnPhis(Build& bd, uint32_t ph, uint32_t callBlock, uint32_t ret,
                         uint32_t callee, bool more) {
  ScCompileState* s = bd.s;
  ScPhase& p = bd.prog->phases[ph];
  const ScBlock& cb = p.blocks[callBlock];
  // A return block that another block also leads to (a call skipped by a
  // branch) joins the caller's own values with the callee's.
  bool joined = false;
  for (int32_t pr : p.blocks[ret].pred)
    joined = joined || (pr >= 0 && uint32_t(pr) != callBlock);
  // In these cases a value of the caller can get past the call, so the phi needs the caller's own
  // blocks as arguments too. Otherwise the callee's exit is the only source.
  const bool both = cb.kind == kScFlowCallIndirect || (p.flags & 8) || joined;
  return forEachInSet(bd, bd.prog->phases[callee].definedSet, [&](ScSsaRegister* r) -> uint32_t {
    // For further targets of the same call the phi is already there and only gains an argument. A
    // register that the earlier targets do not define still gets a new phi.
    ScSsaPhi* phi = more ? findPhi(p.blocks[ret], r) : nullptr;
    if (phi) return addArgument(s, phi, scSsaTag(callee, kScExitBlock));
    if (uint32_t st = newPhi(s, ph, ret, r, &phi); st != kScOk) return st;
    if (uint32_t st = addArgument(s, phi, scSsaTag(callee, kScExitBlock)); st != kScOk) return st;
    return both ? addArguments(s, phi, ph, kScFirstBlock, scSsaBlockCount(p)) : kScOk;
  });
}

uint32_t placePhisInPhase(Build& bd, uint32_t ph) {
  ScCompileState* s = bd.s;
  ScPhase& p = bd.prog->phases[ph];
  const uint32_t n = scSsaBlockCount(p);
  if (n == 0) return kScOk;
  const uint32_t w = words(n);
  void* mem = nullptr;
  if (scAlloc(s->host, w * 8, &mem) != kScOk || !mem) return kScOutOfMemory;
  uint32_t* frontier = static_cast<uint32_t*>(mem);
  uint32_t* all = frontier + w;
  // Registers made while placing (none: phis register existing keys) do not
  // disturb the walk; the sites gathered first are the phase's own.
  uint32_t status = kScOk;
  forEachRegister(s, [&](ScSsaRegister* r) {
    if (status != kScOk || r->type == kScSsaRelativeType) return;
    // Both rows are cleared for every register: frontier collects where phis go, all collects
    // where values come from.
    memset(mem, 0, w * 8);
    uint32_t sites = 0;
    for (ScSsaDefSite* d = r->sites; d; d = d->next) {
      if (d->phase != ph || d->block >= n) continue;
      ++sites;
      add(all, d->block);
      if (const uint32_t* df = p.blocks[d->block].frontier)
        for (uint32_t k = 0; k < w; ++k) frontier[k] |= df[k];
    }
    // Sites are distinct blocks, entry, exit and return phis included. With a single one there are
    // no two definitions to merge.
    if (sites < 2) return;
    // The new phis are sources for each other, so their blocks join the argument tags.
    for (uint32_t k = 0; k < w; ++k) all[k] |= frontier[k];
    for (uint32_t k = 0; k < n && status == kScOk; ++k) {
      if (!test(frontier, k)) continue;
      ScBlock& blk = p.blocks[k];
      ScSsaPhi* phi = nullptr;
      // Only these blocks can already hold a phi of this register: entry and exit blocks of
      // subroutines, and return blocks, which placeAllPhis() marked as visited. That phi is
      // extended, so the register does not get two in one block.
      if ((ph != 0 && (k == kScExitBlock || k == kScFirstBlock)) || blk.visited)
        phi = findPhi(blk, r);
      if (!phi) status = newPhi(s, ph, k, r, &phi);
      for (uint32_t a = 0; a < n && status == kScOk; ++a)
        if (test(all, a)) status = addArgument(s, phi, scSsaTag(ph, a));
    }
  });
  scFree(s->host, mem);
  return status;
}

uint32_t placeAllPhis(Build& bd) {
  ScCompileState* s = bd.s;
  uint64_t total = 0;
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    const uint32_t n = scSsaBlockCount(bd.prog->phases[ph]);
    // The comparison keeps a phase with no more than kScFirstBlock blocks from wrapping the
    // unsigned difference.
    total += n > kScFirstBlock ? n - kScFirstBlock : 0;
  }
  if (total > kScSsaMaxBlocks) return 1;
  const bool many = s->phaseCount > 1;
  uint32_t st = kScOk;
  if (many) {
    if (summarise(bd) != kScOk) return 1;
    for (uint32_t ph = 1; ph < s->phaseCount && st == kScOk; ++ph) st = placeEntryAndExitPhis(bd, ph);
    if (st != kScOk) return st;
  }
  // The mark changes meaning here: from now on visited means "holds return phis", so traces of the
  // dominator walk have to go first.
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = bd.prog->phases[ph];
    for (uint32_t b = 0; p.blocks && b < p.blockCount; ++b) p.blocks[b].visited = 0;
  }
  if (many) {
    for (uint32_t ph = 0; ph < s->phaseCount && st == kScOk; ++ph) {
      ScPhase& p = bd.prog->phases[ph];
      const uint32_t n = scSsaBlockCount(p);
      for (uint32_t b = kScFirstBlock; b < n && st == kScOk; ++b) {
        const ScBlock& blk = p.blocks[b];
        if (!isCallBlock(blk)) continue;
        bool first = true;
        forEachCallTarget(s, blk.last, [&](uint32_t callee) {
          for (int32_t ret : blk.succ) {
            if (st != kScOk || ret < 0 || uint32_t(ret) >= n) continue;
            p.blocks[ret].visited = 1;
            st = placeReturnPhis(bd, ph, b, uint32_t(ret), callee, !first);
          }
          first = false;
        });
      }
    }
    if (st != kScOk) return st;
  }
  // Last of the placements, because the phis placed above are definition sites whose frontiers
  // count here too.
  for (uint32_t ph = 0; ph < s->phaseCount && st == kScOk; ++ph) st = placePhisInPhase(bd, ph);
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = bd.prog->phases[ph];
    // Set to null after freeing, since scBuildSsaForm() frees the same fields again.
    scFree(s->host, p.definedSet);
    scFree(s->host, p.readSet);
    p.definedSet = p.readSet = nullptr;
  }
  return st;
}

// A version sits on two lists: below links the register's stack, pushedNext the versions of the
// current block that renameBlock() undoes. The counter is not turned back on a pop, so numbers
// stay unique: after pushing 0 and 1 and popping both, the next is 2.
uint32_t push(ScCompileState* s, ScSsaRegister* r, uint32_t phase, uint32_t block, bool isPhi,
              void* def, ScSsaVersion** pushed, uint32_t* version) {
  auto* v = take<ScSsaVersion>(s, kVersions);
  if (!v) return kScOutOfMemory;
  *v = ScSsaVersion{r->top, *pushed, r, r->versionCounter++, phase, block, isPhi ? 1u : 0u, def};
  r->top = v;
  *pushed = v;
  *version = v->version;
  return kScOk;
}

void fillPhis(ScCompileState* s, ScBlock& blk) {
  for (auto* ph = static_cast<ScSsaPhi*>(blk.phis); ph; ph = ph->next) {
    ScSsaRegister* r = scFindSsaRegister(s, ph->type, ph->id);
    // Without a current version the argument stays unreached, which marks a path on which the
    // register was not defined.
    if (!r || !r->top) continue;
    const ScSsaVersion* top = r->top;
    const uint32_t tag = scSsaTag(top->phase, top->block);
    for (ScSsaPhiArgument* a = ph->args; a; a = a->next) {
      // The block of the current definition selects the argument. Definitions from several
      // predecessors thus fill different arguments, and the same definition arriving twice fills
      // the same one.
      if (a->tag != tag) continue;
      a->version = top->version;
      a->def = top->def;
      a->isPhi = top->isPhi;
      a->reached = 1;
      break;
    }
  }
}

void readLane(ScCompileState* s, ScSsaLane& lane, uint32_t type, uint32_t id) {
  ScSsaRegister* r = scFindSsaRegister(s, type, id);
  if (r && r->top) {
    lane = ScSsaLane{r->top->def, r->top->version, uint8_t(r->top->isPhi), 1, {}, nullptr};
  } else {
    // Version 0 is also a real version, so the fourth field tells the cases apart: 1 when a
    // definition was found, 0 here.
    lane = ScSsaLane{nullptr, 0, 0, 0, {}, nullptr};
  }
}

uint32_t renameBlock(ScCompileState* s, uint32_t phase, uint32_t block, uint32_t depth);

uint32_t renameInstructions(ScCompileState* s, uint32_t phase, uint32_t block,
                            ScSsaVersion** pushed) {
  ScBlock& blk = s->program->phases[phase].blocks[block];
  // Phis take effect at the start of the block, so their versions are pushed before any
  // instruction reads.
  for (auto* ph = static_cast<ScSsaPhi*>(blk.phis); ph; ph = ph->next) {
    ScSsaRegister* r = scFindSsaRegister(s, ph->type, ph->id);
    if (!r) continue;
    if (uint32_t st = push(s, r, phase, block, true, ph, pushed, &ph->version); st != kScOk)
      return st;
  }
  uint32_t status = kScOk;
  scForEachBlockInstruction(blk, [&](ScInstruction* in) {
    if (status != kScOk) return;
    auto* rec = static_cast<ScSsaInstruction*>(in->ssa);
    if (!rec) {
      rec = take<ScSsaInstruction>(s, kInstructions);
      if (!rec) {
        status = kScOutOfMemory;
        return;
      }
      in->ssa = rec;
    }
    // An existing record is reused and wiped, so lanes from an earlier use do not linger.
    memset(rec, 0, sizeof *rec);
    for (uint32_t& v : rec->destVersion) v = kScNone;
    const uint32_t sources = scSsaSourceCount(in->opcode);
    // Sources are read before the destination is pushed; an instruction that reads and writes one
    // register sees the older version.
    for (uint32_t i = 0; i < sources && i < 3; ++i) {
      if (scSsaReadsRelative(in, i)) {
        readLane(s, rec->lanes[i][0], kScSsaRelativeType, 0);
        continue;
      }
      const uint32_t lanes = scSsaSourceLanes(in, i);
      for (uint32_t j = 0; j < 4; ++j) {
        if (!(lanes >> j & 1)) continue;
        uint32_t t, id;
        scSsaLaneKey(in->src[i].kind, in->src[i].reg, j, &t, &id);
        readLane(s, rec->lanes[i][j], t, id);
      }
    }
    // This opcode also reads lane 0 of its destination. Its source count is 1, so row 2 is free to
    // hold that read.
    if (in->opcode == 0x84820e01 && in->dst.kind != kScKindNull) {
      uint32_t t, id;
      scSsaLaneKey(in->dst.kind, in->dst.reg, 0, &t, &id);
      readLane(s, rec->lanes[2][0], t, id);
    }
    if (!scSsaGetsVersions(in)) return;
    const uint32_t mask = scSsaDefinedComponents(in);
    for (uint32_t j = 0; j < 4 && status == kScOk; ++j) {
      if (!(mask >> j & 1)) continue;
      uint32_t t, id;
      scSsaLaneKey(in->dst.kind, in->dst.reg, j, &t, &id);
      ScSsaRegister* r = scFindSsaRegister(s, t, id);
      if (r) status = push(s, r, phase, block, false, in, pushed, &rec->destVersion[j]);
    }
  });
  return status;
}

uint32_t renameSuccessors(ScCompileState* s, uint32_t phase, uint32_t block, uint32_t depth) {
  ScProgram* prog = s->program;
  ScPhase& p = prog->phases[phase];
  ScBlock& blk = p.blocks[block];
  const uint32_t n = scSsaBlockCount(p);
  if (isCallBlock(blk)) {
    // The callees' entry phis take the caller's values on every call, even when the callee has
    // been renamed before.
    forEachCallTarget(s, blk.last, [&](uint32_t t) {
      ScPhase& q = prog->phases[t];
      if (scSsaBlockCount(q) > kScFirstBlock) fillPhis(s, q.blocks[kScFirstBlock]);
    });
    uint32_t status = kScOk;
    forEachCallTarget(s, blk.last, [&](uint32_t t) {
      ScPhase& q = prog->phases[t];
      // A callee is renamed once, from the first call that gets here. Setting the mark before
      // descending also stops recursive calls.
      if (status != kScOk || q.ssaVisited || scSsaBlockCount(q) <= kScFirstBlock) return;
      q.ssaVisited = 1;
      status = renameBlock(s, t, kScFirstBlock, depth + 1);
    });
    return status;
  }
  if (block == kScExitBlock && phase != 0) {
    // Back into every caller: the return blocks of its calls first take the
    // exit's definitions, then renaming goes on there. Only after calls
    // already renamed: the return block of a call not yet reached would see
    // the caller's stacks without the definitions before that call; it is
    // renamed later through the dominator tree.
    for (int pass = 0; pass < 2; ++pass)
      for (int32_t e = p.callerHead; e >= 0 && uint32_t(e) < prog->callEdgeCount;
           e = prog->callEdges[e].next) {
        const ScCallEdge& edge = prog->callEdges[e];
        if (edge.phase >= s->phaseCount) continue;
        ScPhase& c = prog->phases[edge.phase];
        const uint32_t cn = scSsaBlockCount(c);
        if (edge.callSite >= cn) continue;
        for (int32_t ret : c.blocks[edge.callSite].succ) {
          if (ret < 0 || uint32_t(ret) >= cn) continue;
          // The first pass fills the return phis of all callers, including calls not renamed yet.
          // It has to: the callee is not renamed again for them, so its exit values would not
          // reach their return blocks later.
          if (pass == 0) {
            fillPhis(s, c.blocks[ret]);
          } else if (c.blocks[edge.callSite].visited) {
            // Runs while the callee's versions are still on the stacks, so the return block sees
            // the exit's definitions. If that block was renamed before, the call returns at once.
            const uint32_t st = renameBlock(s, edge.phase, uint32_t(ret), depth + 1);
            if (st != kScOk) return st;
          }
        }
      }
    return kScOk;
  }
  for (int32_t sc : blk.succ)
    if (sc >= 0 && uint32_t(sc) < n) fillPhis(s, p.blocks[sc]);
  return kScOk;
}

uint32_t renameBlock(ScCompileState* s, uint32_t phase, uint32_t block, uint32_t depth) {
  // Depth grows with the dominator tree and with calls, all on the native stack, so a very deep
  // program fails with 1.
  if (depth > kScSsaMaxDepth) return 1;
  ScPhase& p = s->program->phases[phase];
  if (block >= scSsaBlockCount(p)) return kScOk;
  ScBlock& blk = p.blocks[block];
  if (blk.skip || blk.visited) return kScOk;
  // Set before going on, because calls and returns can lead back to this block while it is still
  // in work.
  blk.visited = 1;
  ScSsaVersion* pushed = nullptr;
  uint32_t st = renameInstructions(s, phase, block, &pushed);
  if (st == kScOk) st = renameSuccessors(s, phase, block, depth);
  // The children run before the pops below, so they see the versions of this block, which
  // dominates them.
  for (auto* c = static_cast<ScSsaDomChild*>(blk.domChildren); c && st == kScOk; c = c->next)
    st = renameBlock(s, phase, c->block, depth + 1);
  // Newest first, so two versions of one register unwind in the right order down to the one that
  // was current before the block. This also happens on failure. Records and phis keep numbers and
  // definition pointers, not these nodes, so the nodes can be reused.
  while (pushed) {
    ScSsaVersion* v = pushed;
    pushed = v->pushedNext;
    v->reg->top = v->below;
    scPoolPut(&pool(s, kVersions), v);
  }
  return st;
}

void freeFrontiers(ScCompileState* s) {
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = s->program->phases[ph];
    for (uint32_t b = 0; p.blocks && b < p.blockCount; ++b) {
      scFree(s->host, p.blocks[b].frontier);
      // scFreeSsaPools() frees this field too, so it must not keep the old pointer.
      p.blocks[b].frontier = nullptr;
    }
  }
}

uint32_t construct(ScCompileState* s) {
  Build bd{s, s->program};
  // Both steps finish for all phases before placement starts, as placing subroutine phis reads
  // sites across phases.
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    if (uint32_t st = recordDefinitions(s, ph); st != kScOk) return st;
    if (uint32_t st = buildFrontiers(s, ph); st != kScOk) return st;
  }
  if (uint32_t st = placeAllPhis(bd); st != kScOk) return st;
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = s->program->phases[ph];
    p.ssaVisited = 0;
    // Clears the return block marks from placement; renameBlock() would otherwise take those
    // blocks for finished.
    for (uint32_t b = 0; p.blocks && b < p.blockCount; ++b) p.blocks[b].visited = 0;
  }
  forEachRegister(s, [](ScSsaRegister* r) {
    r->versionCounter = 0;
    r->top = nullptr;
  });
  // Phase 0 is entered right below and not through a call, so it is marked by hand to keep a call
  // to it from renaming it again. Other phases are renamed only if a call reached from here leads
  // to them.
  s->program->phases[0].ssaVisited = 1;
  return renameBlock(s, 0, kScEntryBlock, 0);
}

}  // namespace

uint32_t scBuildSsaForm(ScCompileState* s) {
  // Unlike scComputeDominators(), which returns kScOk, this reports a missing program or an empty
  // phase list as 1.
  if (!s || !s->program || !s->program->phases || s->phaseCount == 0) return 1;
  scInitSsaPools(s);
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph)
    if (uint32_t st = scComputeDominators(s, ph); st != kScOk) return st;
  // Adds to whatever phi lists and register chains it finds, so scFreeSsaPools() has to run before
  // the form is built a second time.
  const uint32_t st = construct(s);
  // Frontiers and register sets serve construction only and are released whatever the status.
  // Phis, versions in the records and the dominator tree stay until scFreeSsaPools().
  freeFrontiers(s);
  for (uint32_t ph = 0; ph < s->phaseCount; ++ph) {
    ScPhase& p = s->program->phases[ph];
    scFree(s->host, p.definedSet);
    scFree(s->host, p.readSet);
    p.definedSet = p.readSet = nullptr;
  }
  return st;
}
