// The hardware-register values of long-latency instructions and the set
// operations over them.
#include "shaderbackend/regalloc/hw_values.h"

#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kSampleEx = 0x0FF0, kSampleLod = 0x0F28, kIldSgv = 0x1104;

// Sets hold one bit per record index, 32 to a word, so a set passed in here must cover t->count
// bits. Record 37 is bit 5 of word 1.
bool inSet(const uint32_t* s, uint32_t i) { return s[i / 32] >> (i % 32) & 1; }
void addSet(uint32_t* s, uint32_t i) { s[i / 32] |= 1u << (i % 32); }
void dropSet(uint32_t* s, uint32_t i) { s[i / 32] &= ~(1u << (i % 32)); }

bool isSample(uint32_t l) { return l >= 0x0F00 && l <= 0x0FFF; }
bool isInputLoad(uint32_t l) { return l >= 0x1100 && l <= 0x1107; }
bool isSharedRead(uint32_t l) { return l >= 0x1120 && l <= 0x113E && !(l & 1); }
bool isMemoryLoad(uint32_t l) {
  return l == 0x1810 || l == 0x1811 || l == 0x1814 || l == 0x1815 || l == 0x1818 || l == 0x1819;
}
bool isReduction(uint32_t l) { return l >= 0x1880 && l <= 0x18B0; }

// Steps j components from base but wraps inside its register of four: slot(6, 3) keeps register
// base 4 and gives 5, not 9.
uint32_t slot(uint32_t base, uint32_t j) { return (base & ~3u) | ((base + j) & 3); }

// Walks the other records of i's producer chain, both ways.
template <typename F>
void forEachChainRecord(const ScHwValueTable* t, uint32_t i, F&& f) {
  // Record i itself is not visited, so callers handle it separately. The kScNone link ends the
  // walk, and the step bound ends it even if the links form a loop.
  for (uint32_t r = scHwValueAt(t, i)->producerPrev, steps = 0; r < t->count && steps < t->count;
       r = scHwValueAt(t, r)->producerPrev, ++steps)
    f(r);
  for (uint32_t r = scHwValueAt(t, i)->producerNext, steps = 0; r < t->count && steps < t->count;
       r = scHwValueAt(t, r)->producerNext, ++steps)
    f(r);
}

// Walks the records of `key` in bucket order.
template <typename F>
void forEachKeyRecord(const ScHwValueTable* t, uint32_t key, F&& f) {
  // A bucket is picked by the low eight bits only, so keys 20 and 276 share one and the full key
  // must be compared. The callback returns false to stop early.
  for (uint32_t r = t->heads[key & 0xFF], steps = 0; r < t->count && steps < t->count;
       r = scHwValueAt(t, r)->bucketNext, ++steps)
    if (scHwValueAt(t, r)->key == key && !f(r)) return;
}

uint32_t destinationNumber(ScCompileState* state, const ScInstruction* instr) {
  // Kinds other than 16 are resolved as kind 0, through the colour of the written value. If
  // component 0 is masked out, the lookup uses a written component and shifts back: id 8 with only
  // component 2 written and coloured 22 still yields 20, so slot(h, i) stays right.
  const ScHwOperand d{instr->dst.kind == 16 ? 16u : 0u, instr->dst.reg};
  ScHwRegister hw{0, 0, 0};
  scOperandHwRegister(state, &d, instr, 0, &hw);
  return hw.number;
}

// Whether a load `e` of the block completes together with the producer
// whose opcode is `p`.
bool compatible(const ScCompileState* state, uint32_t p, uint32_t e) {
  // Must precede the input-load test, because 0x1104 also lies in that range and would otherwise
  // pair with the other input loads.
  if (p == kIldSgv) return e == kIldSgv;
  if (isSample(p) && p != kSampleLod) return isSample(e) && e != kSampleLod;
  if (p >= 0x1120 && p <= 0x113F && !(p & 1)) return e >= 0x1120 && e <= 0x113F && !(e & 1);
  if (isInputLoad(p))
    return isInputLoad(e) && e != kIldSgv && (state->versionWord >> 16) != kScProgramVertex;
  // Sample-LOD, memory loads, reductions, 0x0E00 and 0x0E02 end here: none of them completes
  // another load.
  return false;
}

}  // namespace

bool scProducesHwValues(const ScInstruction* instr) {
  if (!instr || !instr->writesDest()) return false;
  const uint32_t kind = instr->dst.kind;
  if (kind != 0 && kind != 1 && kind != 16 && kind != 20) return false;
  const uint32_t l = scOpLow(instr->opcode);
  return l == 0x0E00 || l == 0x0E02 || (isSample(l) && l != kSampleEx) || isMemoryLoad(l) ||
         isReduction(l) || isSharedRead(l) || isInputLoad(l);
}

uint32_t scAppendHwValueRecord(ScCompileState* state, ScHwValueTable* t, uint32_t* producerCursor) {
  // The caller has already filled slot t->count, whose key is read below. The records pointer is
  // reloaded because growing the array may move its data.
  if (!scChunkedArrayAppend(t->storage, state, nullptr)) return kScOutOfMemory;
  t->records = t->storage->data;
  const uint32_t index = t->count;
  ScHwValue* v = scHwValueAt(t, index);
  v->bucketNext = kScNone;
  // Appends at the tail, so a bucket lists its records in ascending index order;
  // scFindPendingHwValue depends on this to return the lowest pending index.
  uint32_t* link = &t->heads[v->key & 0xFF];
  for (uint32_t steps = 0; *link < index && steps < index; ++steps)
    link = &scHwValueAt(t, *link)->bucketNext;
  *link = index;
  // The cursor holds the producer's previous record, or kScNone for its first, which then gets no
  // back link.
  v->producerPrev = *producerCursor;
  if (*producerCursor < index) scHwValueAt(t, *producerCursor)->producerNext = index;
  *producerCursor = index;
  ++t->count;
  return kScOk;
}

uint32_t scBuildHwRegisterValues(ScCompileState* state, ScHwValueTable* t) {
  if (!state || !state->program || !t) return kScOutOfMemory;
  ScProgram* program = state->program;
  // Colour lookups read the tables of the current class, so class 0 must be selected before any
  // destinationNumber call.
  scSelectRegisterClass(state, 0);
  for (uint32_t& h : t->heads) h = kScNone;
  t->count = 0;
  t->storage = &program->hwValues;
  if (!t->storage->data &&
      scChunkedArrayInit(t->storage, sizeof(ScHwValue), 64, state, 0) != kScOk)
    return kScOutOfMemory;
  // The storage may have been sized for other records; only its stride
  // matters, and it must hold one.
  if (t->storage->elementSize < sizeof(ScHwValue) || t->storage->chained) return kScOutOfMemory;
  // The storage belongs to the program and outlives a build; only its fill level is reset, so the
  // allocation is reused.
  t->storage->used = 0;
  t->records = t->storage->data;
  t->stride = t->storage->elementSize;
  if (!program->phases || !state->phaseCount) return kScOk;

  for (ScInstruction* n = program->phases[0].first; n; n = n->next) {
    if (!scProducesHwValues(n)) continue;
    const uint32_t l = scOpLow(n->opcode);
    const uint32_t h = destinationNumber(state, n);
    const uint32_t d = n->dst.reg;
    const uint32_t count = n->extraComponents + 1;
    // Starting afresh for each instruction keeps every producer chain within one instruction.
    uint32_t cursor = kScNone;
    auto add = [&](uint32_t componentId, uint32_t key) {
      ScHwValue* v = scHwValueAt(t, t->count);
      *v = ScHwValue{componentId, key, n, kScNone, kScNone, kScNone};
      return scAppendHwValueRecord(state, t, &cursor);
    };
    // An input load may fill up to four consecutive registers. With d = 8, h = 20, extra = 1 and
    // count = 2, the ids are 8, 9, 12, 13 and the keys 20, 21, 24, 25.
    if (isInputLoad(l)) {
      const uint32_t extra = n->inputLoadField & 3;
      for (uint32_t r = 0; r <= extra; ++r)
        for (uint32_t i = 0; i < count && i < 4; ++i)
          if (add(slot(d + 4 * r, i), ((h + 4 * r) & ~3u) | ((h + i) & 3)) != kScOk)
            return kScOutOfMemory;
      continue;
    }
    // Bit i stands for component i counted from the destination. For memory loads, flags 0x50 with
    // count 2 give 5 & 3 = 1, so one record is made.
    uint32_t mask = 0;
    if (isSample(l))
      mask = n->componentMask & 0xF;
    else if (isMemoryLoad(l) || isReduction(l))
      mask = (n->componentFlags >> 4) & ((1u << (count < 4 ? count : 4)) - 1);
    else
      mask = (1u << (count < 4 ? count : 4)) - 1;
    for (uint32_t i = 0; i < 4; ++i)
      if (mask >> i & 1)
        if (add(slot(d, i), slot(h, i)) != kScOk) return kScOutOfMemory;
  }
  return kScOk;
}

void scApplyHwRegisterRead(const ScHwValueTable* t, uint32_t key, uint32_t* wasPending,
                           uint32_t* touched, uint32_t* pending, uint32_t producerWide) {
  if (!t || !pending) return;
  forEachKeyRecord(t, key, [&](uint32_t r) {
    if (touched) addSet(touched, r);
    // Tested before the bit is dropped. The flag is only ever raised, so the caller must clear it
    // beforehand.
    if (wasPending && inSet(pending, r)) *wasPending = 1;
    dropSet(pending, r);
    if (producerWide)
      forEachChainRecord(t, r, [&](uint32_t c) {
        if (touched) addSet(touched, c);
        dropSet(pending, c);
      });
    return true;
  });
}

void scApplyHwRegisterWrite(const ScHwValueTable* t, uint32_t key, const ScInstruction* writer,
                            uint32_t* touched, uint32_t* pending, uint32_t producerWide) {
  if (!t || !pending) return;
  forEachKeyRecord(t, key, [&](uint32_t r) {
    if (touched) addSet(touched, r);
    // The writer's own record becomes pending, while records of other producers under this key are
    // overwritten and stop being pending. The wide form also retires the rest of an overwritten
    // producer's chain.
    if (scHwValueAt(t, r)->producer == writer)
      addSet(pending, r);
    else
      dropSet(pending, r);
    if (producerWide)
      forEachChainRecord(t, r, [&](uint32_t c) {
        if (touched) addSet(touched, c);
        if (scHwValueAt(t, c)->producer != writer) dropSet(pending, c);
      });
    return true;
  });
}

uint32_t scFindPendingHwValue(const ScHwValueTable* t, uint32_t key, const uint32_t* pending,
                              uint32_t* second) {
  if (!t || !pending) return kScNone;
  uint32_t found = kScNone;
  forEachKeyRecord(t, key, [&](uint32_t r) {
    if (!inSet(pending, r)) return true;
    if (found == kScNone) {
      found = r;
      return true;
    }
    // A second match only raises the flag and ends the walk; the index returned is still the first
    // one's.
    if (second) *second = 1;
    return false;
  });
  return found;
}

uint32_t scConsumeHwRegisterInOrder(ScCompileState* state, const ScHwValueTable* t, uint32_t key,
                                    uint32_t* pending, ScInstruction* const* loads,
                                    uint32_t loadCount) {
  if (!state || !t || !pending) return 0;
  bool found = false;
  uint32_t producerOp = 0;
  uint32_t result = 0;
  forEachKeyRecord(t, key, [&](uint32_t r) {
    if (!inSet(pending, r)) return true;
    const ScHwValue* v = scHwValueAt(t, r);
    ScInstruction* producer = v->producer;
    dropSet(pending, r);
    const bool multiRegister = isInputLoad(scOpLow(producer->opcode));
    forEachChainRecord(t, r, [&](uint32_t c) {
      // Registers above the one read stay pending: reading component 9 gives a limit of 11, so 8
      // and 10 are dropped but 12 is kept.
      if (multiRegister && scHwValueAt(t, c)->componentId > (v->componentId | 3)) return;
      dropSet(pending, c);
    });
    // A predicated producer ends the walk with result 1, after its own chain was dropped but
    // before any other load is considered.
    if (scNodeGuard(producer).predUsed) {
      result = 1;
      return false;
    }
    // Runs from the end of the list. Entries are skipped until the producer turns up; then
    // compatible ones at lower indices lose their pending values too. If it is not listed, no
    // other load is affected.
    for (uint32_t i = loadCount; i-- > 0;) {
      ScInstruction* e = loads[i];
      if (!found) {
        if (e == producer) {
          found = true;
          producerOp = scOpLow(e->opcode);
        }
        continue;
      }
      if (!compatible(state, producerOp, scOpLow(e->opcode))) continue;
      const uint32_t h = destinationNumber(state, e);
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t k = slot(h, j);
        for (uint32_t x = t->heads[k & 0xFF], steps = 0; x < t->count && steps < t->count;
             x = scHwValueAt(t, x)->bucketNext, ++steps) {
          const ScHwValue* w = scHwValueAt(t, x);
          // Other instructions may have records under the same key, so the producer must match as
          // well.
          if (w->producer == e && w->key == k) {
            dropSet(pending, x);
            break;
          }
        }
      }
    }
    return true;
  });
  return result;
}
