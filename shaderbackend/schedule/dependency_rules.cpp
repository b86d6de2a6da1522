// The dependencies of an instruction on the earlier instructions of its
// block: true-data reads, output and anti dependencies of writes, the fixed
// predicates and the keep-in-order rules of memory, output and flow
// instructions. Register reads and writes are compared component by
// component; operands whose registers cannot be told apart (outputs written
// as a bank, indexable arrays, address registers) are compared as a whole.
// An index of the earlier instructions by register and by order rule names
// those an instruction can depend on; they are compared in block order, as
// a scan of every earlier instruction would meet them.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "shaderbackend/compile.h"
#include "shaderbackend/ir/memory.h"
#include "sched_rules.h"

namespace {

constexpr uint32_t kTypeR = 0, kTypeRI = 1, kTypeP = 2, kTypeImm = 3, kTypeAdr = 4,
                   kTypeIfwd = 5, kTypeNull = 9, kTypeLR = 10, kTypeCC = 11, kTypeOpb = 12,
                   kTypeConst = 14, kTypeSfwd = 18, kTypeI = 20;
constexpr uint8_t kFileR = 0, kFileP = 1, kFileLR = 2, kFileOther = 3, kFileOutputs = 4,
                  kFileArrays = 5, kFileAddress = 6;
constexpr uint32_t kFixedPredicates[] = {5136, 5140, 5144, 5148, 5152};
constexpr uint32_t kPixelPredicate = 6144;

uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
uint32_t componentId(uint32_t id, uint32_t j) { return (id & ~3u) | ((id + j) & 3); }
bool isOutputId(uint32_t id) { return id >= kScIdOutputBase && id < kScIdIndexableBase; }
bool isArrayId(uint32_t id) { return id >= kScIdIndexableBase; }
bool isTranscendental(uint32_t l) { return l >= 0x0D00 && l <= 0x0D05; }
bool isSharedMemory(uint32_t l) { return l >= 0x1120 && l <= 0x11B0; }
bool isMemory(uint32_t l) { return l >= 0x1810 && l <= 0x18E0; }
bool isSampling(const ScInstruction* n) { return n->opcode & (1u << 21); }
bool threeSources(uint32_t l) { return l < 0x0400 || (l >= 0x180A && l <= 0x180D); }
bool isEmitFamily(uint32_t l) { return l >= 0x1800 && l <= 0x180E; }
bool isItm(uint32_t l) { return l == 0x0E00 || l == 0x0E01 || l == 0x0E02 || l == 0x0E03; }

// Instructions whose sources are read over all four components here: the
// source component masks of sampling and memory operations.
bool readsWholeSources(const ScInstruction* n) {
  const uint32_t l = low(n);
  return (isSampling(n) && n->opcode != 0x80260ff0) || isEmitFamily(l) || isMemory(l) ||
         isSharedMemory(l);
}
bool readsComponentZero(uint32_t l) {
  return l == 0x0E00 || l == 0x0E02 || (l >= 0x1001 && l <= 0x143F && l != 0x112A && l != 0x112B) ||
         l == 0x0400;
}
bool writesComponent(const ScInstruction* n, uint32_t j) {
  const uint32_t l = low(n);
  if (l == 0x0802 || l == 0x0882 || l == 0x0883 || l == 0x11A0 || l == 0x11B0) return j == 0;
  if (l == 0x0400 || l == 0x0500) return j < 2;
  if (isSampling(n)) return n->componentMask >> j & 1;
  if (l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 || l == 0x1818 || l == 0x1819 ||
      (l >= 0x1880 && l <= 0x18B0))
    return n->sampleWriteMask() >> j & 1;
  return true;
}
bool relative(const ScInstruction* n) {
  if (n->dst.relBase >= 0 && n->dst.kind != kTypeI) return true;
  for (const ScOperand& s : n->src)
    if (s.relBase >= 0 && s.kind != kTypeI) return true;
  return false;
}

uint64_t signature(const ScDepItem& it) {
  if (it.file >= kFileOutputs) return ~0ull;
  uint32_t h = (it.id & ~3u) * 2654435761u ^ it.file;
  return 1ull << (h >> 26);
}

// Whether two items name the same register.
bool overlaps(const ScDepItem& a, const ScDepItem& b) {
  if (a.file == kFileOutputs || b.file == kFileOutputs) {
    const ScDepItem& o = a.file == kFileOutputs ? b : a;
    return o.file == kFileOutputs || (o.file == kFileR && isOutputId(o.id));
  }
  if (a.file == kFileArrays || b.file == kFileArrays) {
    const ScDepItem& o = a.file == kFileArrays ? b : a;
    return o.file == kFileArrays || (o.file == kFileR && isArrayId(o.id));
  }
  if (a.file != b.file) return false;
  if (a.file == kFileP) return (a.id & ~3u) == (b.id & ~3u);
  return a.id == b.id;
}

uint32_t causeOf(const ScDepItem& it) {
  switch (it.file) {
    case kFileR: case kFileOutputs: case kFileArrays: return kScCauseTemp;
    case kFileP: return kScCausePredicate;
    case kFileLR: return kScCauseLinkRegister;
    default: return kScCauseOther;
  }
}

uint8_t fileOf(uint32_t type) {
  switch (type) {
    case kTypeR: return kFileR;
    case kTypeP: return kFileP;
    case kTypeLR: return kFileLR;
    default: return kFileOther;
  }
}

// Types that name no register of their own: immediates, the void register,
// constants, and the forwarded results inside one issue group.
bool noRegister(uint32_t type) {
  return type == kTypeImm || type == kTypeNull || type == kTypeConst || type == kTypeIfwd ||
         type == kTypeCC || type == kTypeOpb || type == kTypeSfwd || type == 6 || type == 7 ||
         type == 8 || (type >= 36 && type <= 40);
}

void addRead(ScDepInfo& d, uint8_t file, uint32_t id) {
  if (d.readCount >= sizeof d.reads / sizeof d.reads[0]) {
    // Too many to keep apart: the instruction reads every register.
    d.readSignature = ~0ull;
    d.reads[0] = {kFileOutputs, 0};
    d.reads[1] = {kFileArrays, 0};
    return;
  }
  d.reads[d.readCount] = {file, id};
  d.readSignature |= signature(d.reads[d.readCount]);
  ++d.readCount;
}
void addWrite(ScDepInfo& d, uint8_t file, uint32_t id) {
  if (d.writeCount >= sizeof d.writes / sizeof d.writes[0]) return;
  d.writes[d.writeCount] = {file, id};
  d.writeSignature |= signature(d.writes[d.writeCount]);
  ++d.writeCount;
}

void describe(ScDepInfo& d, ScInstruction* n, bool hull) {
  memset(&d, 0, sizeof d);
  d.instr = n;
  const uint32_t l = low(n);
  const uint32_t count = n->extraComponents < 4 ? n->extraComponents + 1 : 4;
  const bool whole = readsWholeSources(n);
  for (uint32_t i = 0; i < 3; ++i) {
    const bool reads = i == 0 ? (n->opcode & 0x20000) : i == 1 ? (n->opcode & 0x40000) : threeSources(l);
    if (!reads) continue;
    const ScOperand& s = n->src[i];
    // An operand through an index also reads the index register.
    if (s.kind == kTypeRI) {
      addRead(d, kFileOutputs, 0);
      addRead(d, kFileR, s.reg);
      continue;
    }
    if (s.kind == kTypeI) {
      addRead(d, kFileArrays, 0);
      addRead(d, kFileR, s.reg);
      continue;
    }
    if (s.kind == kTypeAdr) {
      addRead(d, kFileAddress, 0);
      continue;
    }
    if (noRegister(s.kind)) continue;
    uint32_t comps = whole ? 4 : count;
    if ((s.latencyFlags & kScOperandScalar) || (i < 2 && readsComponentZero(l))) comps = 1;
    if (l == 0x0500 && i < 2) comps = 2;
    for (uint32_t j = 0; j < comps; ++j) addRead(d, fileOf(s.kind), componentId(s.reg, j));
  }
  const ScGuard& g = scNodeGuard(n);
  if (g.predUsed) addRead(d, kFileP, g.predReg);
  if (isEmitFamily(l) && l != 0x1802) addRead(d, kFileOutputs, 0);
  // Hull programs: an input load of a control point reads what the earlier
  // output writes left there.
  if (hull && l >= 0x1100 && l <= 0x1107) addRead(d, kFileOutputs, 0);
  if (relative(n)) addRead(d, kFileAddress, 0);
  // An indexed store's destination is no write: it is the address it reads.
  if (l == 0x0E01 && !noRegister(n->dst.kind)) {
    const uint32_t t = n->dst.kind;
    if (t == kTypeRI || t == kTypeI) {
      addRead(d, t == kTypeRI ? kFileOutputs : kFileArrays, 0);
      addRead(d, kFileR, n->dst.reg);
    } else if (t == kTypeAdr) addRead(d, kFileAddress, 0);
    else addRead(d, fileOf(t), n->dst.reg);
  }
  // Writes.
  if (n->writesDest() && l != 0x0E01) {
    const uint32_t t = n->dst.kind;
    // A write through an index reads the index register first.
    if (t == kTypeRI) {
      addWrite(d, kFileOutputs, 0);
      addRead(d, kFileR, n->dst.reg);
    } else if (t == kTypeI) {
      addWrite(d, kFileArrays, 0);
      addRead(d, kFileR, n->dst.reg);
    } else if (t == kTypeAdr) {
      addWrite(d, kFileAddress, 0);
    } else if (!noRegister(t)) {
      for (uint32_t j = 0; j < count; ++j)
        if (writesComponent(n, j)) addWrite(d, fileOf(t), componentId(n->dst.reg, j));
    }
  }
  if (n->groupFlags & kScGroupCarry)
    for (uint32_t id : kFixedPredicates) addWrite(d, kFileP, id);
}

// Keep-in-order rules against an earlier instruction e: the kind, cause,
// or false when none applies.
bool orderRule(const ScCompileState* state, const ScInstruction* e, const ScInstruction* n,
               uint32_t* kind, uint32_t* cause) {
  const uint32_t le = low(e), ln = low(n);
  *cause = kScCauseOther;
  *kind = kScEdgeOrder;
  if (n->opcode == 0x84820E01 && e->opcode == 0x84830E00) {
    *kind = kScEdgeAnti;
    *cause = kScCauseIndexedMemory;
    return true;
  }
  // Indexed temporary memory: a store after every access, a load after every store.
  if (isItm(ln) && isItm(le) && (ln == 0x0E01 || ln == 0x0E03 || le == 0x0E01 || le == 0x0E03)) {
    *cause = kScCauseIndexedMemory;
    return true;
  }
  if (n->opcode & (1u << 27)) {
    if (e->opcode & (1u << 28)) {
      *kind = kScEdgeAnti;
      return true;
    }
    if (e->opcode & (1u << 27)) return true;
  }
  if (scIsOutputWrite(n->opcode) && scIsOutputWrite(e->opcode)) return true;
  const bool eSync = e->opcode == 0x80001980, eGmSync = e->opcode == 0x804018C0,
             eSmEx = e->opcode == 0x800211C0;
  if (n->opcode == 0x80001980 && (eSync || eSmEx || isSharedMemory(le) || isMemory(le))) return true;
  if (n->opcode == 0x804018C0 && (eSync || isMemory(le))) return true;
  if (isSharedMemory(ln) && (eSync || eSmEx || isSharedMemory(le))) return true;
  if (n->opcode == 0x800211C0 && (eSync || isSharedMemory(le))) return true;
  if (isMemory(ln) && (eSync || eGmSync || isMemory(le))) return true;
  if (isTranscendental(ln) && isTranscendental(le)) {
    *kind = kScEdgeUnit;
    *cause = kScCauseTranscendental;
    return true;
  }
  if ((n->opcode == 0xE5070882 || n->opcode == 0xE5070883 || n->opcode == 0x84070500) &&
      e->next == n && (e->opcode & (3u << 29))) {
    *kind = kScEdgeAnti;
    return true;
  }
  if (ln == 0x1F08 || (n->opcode & kScOpBranch) || n->flowKind != 0) return true;
  // Flow instructions keep everything after them in place too.
  if (le == 0x1F08 || (e->opcode & kScOpBranch) || e->flowKind != 0) return true;
  const uint32_t chip = state && state->host ? state->host->chipFamily : 0;
  if (n->opcode == 0x80821808 && (n->passFlags10 & kScFlagsBClearOrder) && chip != 17) return true;
  const bool pixel = state && (state->versionWord >> 16) == 0xFFFF;
  if (pixel && (state->versionWord >> 8 & 0xFF) > 3 &&
      (n->opcode == 0x80821805 || ln == 0x1806 || ln == 0x1807 || n->opcode == 0x80821808) &&
      le == 0x1F08)
    return true;
  if (n->src[0].kind == kTypeLR && (n->opcode & 0x20000) && e->writesDest() &&
      e->dst.kind == kTypeLR) {
    *kind = kScEdgeUnit;
    return true;
  }
  return false;
}

bool writesPixelPredicate(const ScDepInfo& d) {
  for (uint32_t w = 0; w < d.writeCount; ++w)
    if (d.writes[w].file == kFileP && (d.writes[w].id & ~3u) == kPixelPredicate) return true;
  return false;
}

}  // namespace

namespace {

// Set by tests that compare the graph of the index with that of the full scan.
thread_local bool gIndexOff = false;

// Instructions that depend on every earlier one: flow instructions, and a
// cleared emit kept in order on chips other than 17.
bool followsEverything(const ScCompileState* state, const ScInstruction* n) {
  const uint32_t l = low(n);
  if (l == 0x1F08 || (n->opcode & kScOpBranch) || n->flowKind != 0) return true;
  const uint32_t chip = state && state->host ? state->host->chipFamily : 0;
  return n->opcode == 0x80821808 && (n->passFlags10 & kScFlagsBClearOrder) && chip != 17;
}

// Index keys: the file and the id that overlaps compares (a predicate's
// register without its component); every output and every array have one
// key each.
uint64_t keyOf(const ScDepItem& it) {
  const uint32_t id = it.file >= kFileOutputs && it.file != kFileAddress ? 0
                      : it.file == kFileP                                 ? it.id & ~3u
                                                                          : it.id;
  return uint64_t(it.file + 1) << 32 | id;
}
constexpr uint64_t kOutputsKey = uint64_t(kFileOutputs + 1) << 32,
                   kArraysKey = uint64_t(kFileArrays + 1) << 32;

uint32_t keyHash(uint64_t key) { return uint32_t((key * 0x9E3779B97F4A7C15ull) >> 32); }

constexpr uint32_t kFirstSlots = 64, kNodeStep = 1024;

}  // namespace

void scSetDependencyIndexOffForTest(bool off) { gIndexOff = off; }

uint32_t ScDepScan::begin(ScCompileState* state, uint32_t phase, uint32_t block) {
  state_ = state;
  count_ = 0;
  capacity_ = 0;
  infos_ = nullptr;
  indexed_ = false;
  const ScBlock& b = state->program->phases[phase].blocks[block];
  uint32_t n = 0;
  for (ScInstruction* i = b.first; i; i = i == b.last ? nullptr : i->next) ++n;
  if (n == 0) return kScOk;
  void* p = nullptr;
  if (scAlloc(state->host, n * uint32_t(sizeof(ScDepInfo)), &p) != kScOk || !p) return kScOutOfMemory;
  infos_ = static_cast<ScDepInfo*>(p);
  capacity_ = n;
  // The index; the scan goes on without it when there is no memory for it.
  void *slots = nullptr, *nodes = nullptr, *candidates = nullptr, *marks = nullptr;
  const bool ok = scAlloc(state->host, kFirstSlots * uint32_t(sizeof(ScDepSlot)), &slots) == kScOk &&
                  scAlloc(state->host, kNodeStep * uint32_t(sizeof(ScDepNode)), &nodes) == kScOk &&
                  scAlloc(state->host, n * 4, &candidates) == kScOk &&
                  scAlloc(state->host, n * 4, &marks) == kScOk;
  slots_ = static_cast<ScDepSlot*>(slots);
  nodes_ = static_cast<ScDepNode*>(nodes);
  candidates_ = static_cast<uint32_t*>(candidates);
  marks_ = static_cast<uint32_t*>(marks);
  if (!ok || !slots_ || !nodes_ || !candidates_ || !marks_) {
    freeIndex();
    return kScOk;
  }
  slotMask_ = kFirstSlots - 1;
  slotsUsed_ = 0;
  memset(slots_, 0, kFirstSlots * sizeof(ScDepSlot));
  nodeCount_ = 0;
  nodeCapacity_ = kNodeStep;
  for (uint32_t& l : lists_) l = kScNone;
  memset(marks_, 0, n * 4);
  indexed_ = true;
  return kScOk;
}

void ScDepScan::freeIndex() {
  ScHost* host = state_ ? state_->host : nullptr;
  for (void* p : {static_cast<void*>(slots_), static_cast<void*>(nodes_),
                  static_cast<void*>(candidates_), static_cast<void*>(marks_)})
    scFree(host, p);
  slots_ = nullptr;
  nodes_ = nullptr;
  candidates_ = marks_ = nullptr;
  slotMask_ = slotsUsed_ = nodeCount_ = nodeCapacity_ = 0;
  indexed_ = false;
}

void ScDepScan::end() {
  freeIndex();
  if (state_) scFree(state_->host, infos_);
  infos_ = nullptr;
  count_ = capacity_ = 0;
}

ScDepSlot* ScDepScan::slot(uint64_t key, bool create) {
  for (uint32_t i = keyHash(key) & slotMask_;; i = (i + 1) & slotMask_) {
    if (slots_[i].key == key) return &slots_[i];
    if (slots_[i].key != 0) continue;
    if (!create) return nullptr;
    if (2 * (slotsUsed_ + 1) > slotMask_ + 1) {
      // Half full: twice the slots, every key placed again.
      const uint32_t size = 2 * (slotMask_ + 1);
      if (size > (1u << 26)) return nullptr;
      void* p = nullptr;
      if (scAlloc(state_->host, size * uint32_t(sizeof(ScDepSlot)), &p) != kScOk || !p) return nullptr;
      ScDepSlot* grown = static_cast<ScDepSlot*>(p);
      memset(grown, 0, size * sizeof(ScDepSlot));
      for (uint32_t j = 0; j <= slotMask_; ++j) {
        if (!slots_[j].key) continue;
        uint32_t at = keyHash(slots_[j].key) & (size - 1);
        while (grown[at].key) at = (at + 1) & (size - 1);
        grown[at] = slots_[j];
      }
      scFree(state_->host, slots_);
      slots_ = grown;
      slotMask_ = size - 1;
      return slot(key, true);
    }
    ++slotsUsed_;
    slots_[i] = ScDepSlot{key, kScNone, kScNone};
    return &slots_[i];
  }
}

bool ScDepScan::push(uint32_t* head, uint32_t k) {
  // An instruction's own entries of one list come one after another.
  if (*head != kScNone && nodes_[*head].instr == k) return true;
  if (nodeCount_ >= nodeCapacity_) {
    void* a = nodes_;
    uint32_t cap = nodeCapacity_;
    if (scGrowArray(state_->host, &a, &cap, kNodeStep, sizeof(ScDepNode)) != kScOk || !a) return false;
    nodes_ = static_cast<ScDepNode*>(a);
    nodeCapacity_ = cap;
  }
  nodes_[nodeCount_] = ScDepNode{k, *head};
  *head = nodeCount_++;
  return true;
}

bool ScDepScan::note(uint32_t k) {
  const ScDepInfo& e = infos_[k];
  const ScInstruction* i = e.instr;
  const uint32_t l = low(i);
  // The registers.
  for (uint32_t side = 0; side < 2; ++side) {
    const ScDepItem* items = side ? e.reads : e.writes;
    const uint32_t count = side ? e.readCount : e.writeCount;
    for (uint32_t x = 0; x < count; ++x) {
      ScDepSlot* at = slot(keyOf(items[x]), true);
      if (!at || !push(side ? &at->readers : &at->writers, k)) return false;
      if (items[x].file == kFileR && isOutputId(items[x].id) &&
          !push(&lists_[side ? kOutputIdRead : kOutputIdWrite], k))
        return false;
      if (items[x].file == kFileR && isArrayId(items[x].id) &&
          !push(&lists_[side ? kArrayIdRead : kArrayIdWrite], k))
        return false;
    }
  }
  // The order rules.
  const bool in[] = {
      i->opcode == 0x84820E01,
      i->opcode == 0x84830E00,
      isItm(l),
      l == 0x0E01 || l == 0x0E03,
      (i->opcode & (3u << 27)) != 0,
      scIsOutputWrite(i->opcode),
      i->opcode == 0x80001980,
      i->opcode == 0x804018C0,
      i->opcode == 0x800211C0,
      isSharedMemory(l),
      isMemory(l),
      isTranscendental(l),
      l == 0x1F08 || (i->opcode & kScOpBranch) || i->flowKind != 0,
      writesPixelPredicate(e),
      i->writesDest() && i->dst.kind == kTypeLR,
  };
  static_assert(sizeof in / sizeof in[0] == kLinkWrite + 1, "a flag for each order list");
  for (uint32_t list = 0; list <= kLinkWrite; ++list)
    if (in[list] && !push(&lists_[list], k)) return false;
  return true;
}

void ScDepScan::gather(uint32_t head) {
  for (uint32_t at = head; at != kScNone; at = nodes_[at].next) {
    const uint32_t k = nodes_[at].instr;
    if (marks_[k] == count_ + 1) continue;
    marks_[k] = count_ + 1;
    candidates_[candidateCount_++] = k;
  }
}

void ScDepScan::gatherKey(uint64_t key, bool withReaders) {
  if (const ScDepSlot* at = slot(key, false)) {
    gather(at->writers);
    if (withReaders) gather(at->readers);
  }
}

uint32_t ScDepScan::compare(ScSchedState* s, ScInstruction* n, const ScDepInfo& d, uint32_t k,
                            bool pixelTest) {
  const ScDepInfo& e = infos_[k];
  ScInstruction* src = e.instr;
  // A dependency of the pair that was added once changes nothing when added
  // again (the pending one holds it, the levels and flags are set), so each
  // kind and cause is added once.
  uint64_t made = 0;
  auto bit = [](uint32_t kind, uint32_t cause) {
    return kind < 8 && cause < 8 ? 1ull << (kind * 8 + cause) : 0;
  };
  auto dep = [&](uint32_t kind, uint32_t cause) {
    const uint64_t b = bit(kind, cause);
    if (made & b) return kScOk;
    made |= b;
    return scAddSchedDependency(s, src, kScNone, 0, n, kind, cause);
  };
  // Reads of what e wrote.
  if (d.readSignature & e.writeSignature)
    for (uint32_t r = 0; r < d.readCount; ++r) {
      if (made & bit(kScEdgeData, causeOf(d.reads[r]))) continue;
      for (uint32_t w = 0; w < e.writeCount; ++w)
        if (overlaps(d.reads[r], e.writes[w])) {
          if (const uint32_t st = dep(kScEdgeData, causeOf(d.reads[r])); st != kScOk) return st;
          break;
        }
    }
  // Writes over what e wrote or read.
  if (d.writeSignature & (e.writeSignature | e.readSignature))
    for (uint32_t w = 0; w < d.writeCount; ++w) {
      const uint32_t cause = causeOf(d.writes[w]);
      if (!(made & bit(kScEdgeOrder, cause)))
        for (uint32_t x = 0; x < e.writeCount; ++x)
          if (overlaps(d.writes[w], e.writes[x])) {
            if (const uint32_t st = dep(kScEdgeOrder, cause); st != kScOk) return st;
            break;
          }
      if (!(made & bit(kScEdgeAnti, cause)))
        for (uint32_t r = 0; r < e.readCount; ++r)
          if (overlaps(d.writes[w], e.reads[r])) {
            if (const uint32_t st = dep(kScEdgeAnti, cause); st != kScOk) return st;
            break;
          }
    }
  // The carry of an add directly before.
  if ((n->opcode & (1u << 28)) && (src->opcode & (1u << 27)) && src->next == n)
    if (const uint32_t st = dep(kScEdgeData, kScCauseOther); st != kScOk) return st;
  if (n->opcode == 0x84820E01 && src->opcode == 0x84820E01 && src->next == n)
    if (const uint32_t st = dep(kScEdgeData, kScCauseIndexedMemory); st != kScOk) return st;
  if (n->opcode == 0x84830E00 && src->opcode == 0x84820E01)
    if (const uint32_t st = dep(kScEdgeData, kScCauseIndexedMemory); st != kScOk) return st;
  if (pixelTest && writesPixelPredicate(e))
    if (const uint32_t st = dep(kScEdgeOrder, kScCauseOther); st != kScOk) return st;
  uint32_t kind = 0, cause = 0;
  if (orderRule(state_, src, n, &kind, &cause))
    if (const uint32_t st = dep(kind, cause); st != kScOk) return st;
  return kScOk;
}

uint32_t ScDepScan::add(ScSchedState* s, ScInstruction* n) {
  if (count_ >= capacity_) return kScOutOfMemory;
  ScDepInfo& d = infos_[count_];
  describe(d, n, (state_->versionWord >> 16) == kScProgramHull);
  n->waitsForProducer = 0;
  const uint32_t ln = low(n);
  const bool pixelTest = ln == 0x1805 || ln == 0x1808 || ln == 0x1803 || ln == 0x1809 || ln == 0x180E;
  if (!indexed_ || gIndexOff || followsEverything(state_, n)) {
    for (uint32_t k = 0; k < count_; ++k)
      if (const uint32_t st = compare(s, n, d, k, pixelTest); st != kScOk) return st;
  } else {
    // The earlier instructions n can depend on, in their order: those whose
    // registers overlap n's, those of the order rules n takes part in, and
    // the one directly before (the rules of adjacent pairs).
    candidateCount_ = 0;
    if (count_ > 0) {
      marks_[count_ - 1] = count_ + 1;
      candidates_[candidateCount_++] = count_ - 1;
    }
    for (uint32_t r = 0; r < d.readCount; ++r) {
      const ScDepItem& it = d.reads[r];
      if (it.file == kFileOutputs) {
        gatherKey(kOutputsKey, false);
        gather(lists_[kOutputIdWrite]);
      } else if (it.file == kFileArrays) {
        gatherKey(kArraysKey, false);
        gather(lists_[kArrayIdWrite]);
      } else {
        gatherKey(keyOf(it), false);
        if (it.file == kFileR && isOutputId(it.id)) gatherKey(kOutputsKey, false);
        if (it.file == kFileR && isArrayId(it.id)) gatherKey(kArraysKey, false);
      }
    }
    for (uint32_t w = 0; w < d.writeCount; ++w) {
      const ScDepItem& it = d.writes[w];
      if (it.file == kFileOutputs) {
        gatherKey(kOutputsKey, true);
        gather(lists_[kOutputIdWrite]);
        gather(lists_[kOutputIdRead]);
      } else if (it.file == kFileArrays) {
        gatherKey(kArraysKey, true);
        gather(lists_[kArrayIdWrite]);
        gather(lists_[kArrayIdRead]);
      } else {
        gatherKey(keyOf(it), true);
        if (it.file == kFileR && isOutputId(it.id)) gatherKey(kOutputsKey, true);
        if (it.file == kFileR && isArrayId(it.id)) gatherKey(kArraysKey, true);
      }
    }
    gather(lists_[kFlow]);
    if (n->opcode == 0x84820E01) gather(lists_[kOpLoadIndexed]);
    if (n->opcode == 0x84830E00) gather(lists_[kOpStoreIndexed]);
    if (isItm(ln)) gather(lists_[ln == 0x0E01 || ln == 0x0E03 ? kItm : kItmStore]);
    if (n->opcode & (1u << 27)) gather(lists_[kCarry]);
    if (scIsOutputWrite(n->opcode)) gather(lists_[kOutputWrite]);
    if (n->opcode == 0x80001980)
      for (List l : {kSync, kSharedExchange, kShared, kMemory}) gather(lists_[l]);
    if (n->opcode == 0x804018C0)
      for (List l : {kSync, kMemory}) gather(lists_[l]);
    if (isSharedMemory(ln))
      for (List l : {kSync, kSharedExchange, kShared}) gather(lists_[l]);
    if (n->opcode == 0x800211C0)
      for (List l : {kSync, kShared}) gather(lists_[l]);
    if (isMemory(ln))
      for (List l : {kSync, kGlobalSync, kMemory}) gather(lists_[l]);
    if (isTranscendental(ln)) gather(lists_[kTranscendental]);
    if (pixelTest) gather(lists_[kPixelPredicate]);
    if (n->src[0].kind == kTypeLR && (n->opcode & 0x20000)) gather(lists_[kLinkWrite]);
    std::sort(candidates_, candidates_ + candidateCount_);
    for (uint32_t c = 0; c < candidateCount_; ++c)
      if (const uint32_t st = compare(s, n, d, candidates_[c], pixelTest); st != kScOk) return st;
  }
  // After a call at the block's start every group waits for it.
  if (state_->program->hasCalls && count_ > 0) {
    ScInstruction* first = infos_[0].instr;
    if (scIsCallOrReturn(first->flowKind) || (first->opcode & kScOpBranch))
      if (const uint32_t st = scAddSchedDependency(s, first, kScNone, 0, n, kScEdgeUnit, kScCauseOther);
          st != kScOk)
        return st;
  }
  if (indexed_ && !note(count_)) freeIndex();
  ++count_;
  return kScOk;
}
