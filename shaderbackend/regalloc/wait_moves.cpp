// Self-moves that wait for pending long-latency results: a forward solve of
// the hardware-register values that may still be in flight, then per issue
// group one self-move for each further load it would wait on, and at the
// end of the main program one for each load nothing waited for.
#include "shaderbackend/regalloc/wait_moves.h"

#include <cstring>

#include "shaderbackend/host.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/regalloc/dataflow.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kOpNop = 0x1FF8, kOpBlr = 0x0CA5, kOpSampleEx = 0x0FF0, kOpJump = 0x1F08;
// These two are compared with the whole opcode word, while the constants above are compared with
// what scOpLow returns.
constexpr uint32_t kOpEmitClr = 0x80821808, kOpVertexPrefetchLoad = 0x84131100;
constexpr uint32_t kChipOwnInputs = 17;

bool inSet(const uint32_t* s, uint32_t i) { return s[i / 32] >> (i % 32) & 1; }
void addSet(uint32_t* s, uint32_t i) { s[i / 32] |= 1u << (i % 32); }
void dropSet(uint32_t* s, uint32_t i) { s[i / 32] &= ~(1u << (i % 32)); }

// Component j counted from base, wrapping inside the same group of four, so the result never
// leaves base's register. With base 6 and j 3 it gives 4 | (9 & 3) = 5.
uint32_t slot(uint32_t base, uint32_t j) { return (base & ~3u) | ((base + j) & 3); }
bool isSample(uint32_t l) { return l >= 0x0F00 && l <= 0x0FFF && l != kOpSampleEx; }
bool isInputLoad(uint32_t l) { return l >= 0x1100 && l <= 0x1107; }
// Only the even opcodes of the range count here; the odd ones read their destination and are
// handled as DestRead in forEachAccess.
bool isSharedRead(uint32_t l) { return l >= 0x1120 && l <= 0x113E && !(l & 1); }
bool isStoreOrReduction(uint32_t l) {
  return l == 0x1812 || l == 0x1813 || l == 0x1816 || l == 0x1817 || l == 0x181A ||
         l == 0x181B || (l >= 0x1880 && l <= 0x18B0);
}

uint32_t programType(const ScCompileState* state) { return state->versionWord >> 16; }

// The input load of a vertex program that prefetching handles: it takes
// part only on chip type 17 with prefetching switched off.
bool ignoredVertexLoad(const ScCompileState* state, const ScInstruction* n) {
  if (n->opcode != kOpVertexPrefetchLoad || programType(state) != kScProgramVertex) return false;
  const ScHost* host = state->host;
  // A missing host counts as ignored, as does a set prefetchWord on chip 17.
  return !(host && host->chipFamily == kChipOwnInputs && host->prefetchWord == 0);
}

// The number is returned even when the lookup has no answer, so a caller that must tell register 0
// from a failed lookup has to pass `answered`.
uint32_t hwNumber(ScCompileState* state, uint32_t kind, uint32_t id, const ScInstruction* n,
                  uint32_t isUse, bool* answered = nullptr) {
  const ScHwOperand o{kind, id};
  ScHwRegister hw{0, 0, 0};
  const uint32_t a = scOperandHwRegister(state, &o, n, isUse, &hw);
  if (answered) *answered = a != 0;
  return hw.number;
}

// Read comes from a source operand and DestRead from a register read through the destination
// operand. LongWrite starts a pending result. PlainWrite does not, yet it still ends the pending
// state of whatever it overwrites, so the set updates treat it much like a read.
enum class Access { Read, DestRead, LongWrite, PlainWrite };

// The index register an indexed operand (kind 1 or 20) reads: its id, a
// temporary, when that has a value; an id without one reads nothing.
bool indexRegister(ScCompileState* state, uint32_t id, const ScInstruction* n, uint32_t* key) {
  if (scLookupClass0Value(state, id, n, 1) == kScNone) return false;
  *key = hwNumber(state, 0, id, n, 1);
  return true;
}

// Calls f(access, key, operand slot, component) for every hardware-register
// component the instruction reads or writes, sources first.
template <typename F>
void forEachAccess(ScCompileState* state, ScInstruction* n, F&& f) {
  // Decides from the opcode ranges alone which operands count, so a new opcode must be checked
  // against each range below. The block summaries, the item collection and both set updates go
  // through here, which keeps them in agreement about what an instruction touches.
  const uint32_t l = scOpLow(n->opcode);
  if (l == kOpNop) return;
  // The field holds the component count less one, clamped to four: 2 gives three components, and 7
  // still gives four.
  const uint32_t count = n->extraComponents < 4 ? n->extraComponents + 1 : 4;
  // Sources 0 and 1 are announced by bits of the full opcode word, source 2 only by the opcode
  // range.
  const bool reads[3] = {(n->opcode & (1u << 17)) != 0, (n->opcode & (1u << 18)) != 0,
                         l < 0x400 || (l >= 0x180A && l <= 0x180D)};
  const bool firstOnly = (l & 0xFFFD) == 0x0E00 ||
                         (l >= 0x1001 && l <= 0x1440 && l != 0x112A && l != 0x112B) || l == 0x400;
  for (uint32_t i = 0; i < 3; ++i) {
    if (!reads[i]) continue;
    const ScOperand& o = n->src[i];
    if (o.kind == 0 || o.kind == 16) {
      bool answered = false;
      const uint32_t h = hwNumber(state, o.kind, o.reg, n, 1, &answered);
      // A source without a hardware register is skipped; otherwise the number 0 would be taken for
      // a real register.
      if (!answered) continue;
      uint32_t width = count;
      if (o.latencyFlags & kScOperandScalar)
        width = 1;
      else if (n->opcode == kOpEmitClr)
        width = 4;
      if (firstOnly) width = 1;
      // Exports, memory and sample operands 0 read the components their
      // component word names; no node field keeps that word, so all four.
      uint32_t mask = 0xF;
      // The upper four bits of componentFlags select the components read: 0x30 gives mask 3, so
      // only components 0 and 1 are reported, provided width reaches them.
      if (i == 1 && isStoreOrReduction(l)) mask = n->componentFlags >> 4;
      for (uint32_t j = 0; j < width; ++j)
        if (mask >> j & 1) f(Access::Read, slot(h, j), i, j);
    } else if (o.kind == 20 || o.kind == 1) {
      uint32_t key = 0;
      if (indexRegister(state, o.reg, n, &key)) f(Access::Read, key, i, 0u);
    }
  }

  const bool looked = (l <= 0x17FF && l != kOpBlr && l != kOpSampleEx && (l & 0xFFEF) != 0x1180) ||
                      (l & 0xFFDF) == 0x1F00 || l == 0x18A0 || (l & 0x1812) == 0x1810;
  const uint32_t kind = n->dst.kind;
  if (!looked || (kind != 0 && kind != 1 && kind != 16 && kind != 20)) return;
  const uint32_t mapKind = kind == 16 ? 16 : 0;
  // An indexed destination reports just the read of its index register. Its write is not reported,
  // since the register written is not named by the operand.
  if (kind == 1 || kind == 20) {
    uint32_t key = 0;
    if (indexRegister(state, n->dst.reg, n, &key)) f(Access::DestRead, key, 0u, 0u);
    return;
  }
  // For these opcodes the destination operand is a register that gets read, so it is looked up as
  // a use and no write follows.
  if ((l & 0xFFFD) == 0x0E01 || l == 0x1141 || (l >= 0x1121 && l <= 0x113F && (l & 1))) {
    f(Access::DestRead, hwNumber(state, mapKind, n->dst.reg, n, 1), 0u, 0u);
    return;
  }
  const uint32_t h = hwNumber(state, mapKind, n->dst.reg, n, 0);
  if (isInputLoad(l) || isSharedRead(l) || (l & 0xFFFD) == 0x0E00) {
    // An ignored load reports no write at all, not even a plain one, so it neither starts a
    // pending value nor ends one.
    if (ignoredVertexLoad(state, n)) return;
    // An input load may fill up to three registers after the first. With h = 8, field 1 and count
    // 4, the keys are 8 to 11 and then 12 to 15. The component part wraps within each register.
    const uint32_t extra = isInputLoad(l) ? (n->inputLoadField & 3) : 0;
    for (uint32_t r = 0; r <= extra; ++r)
      for (uint32_t j = 0; j < count; ++j)
        f(Access::LongWrite, ((h + 4 * r) & ~3u) | ((h + j) & 3), 0u, j);
  } else if (l >= 0x1810 && l <= 0x18E0) {
    // Here the mask sits in the upper bits of componentFlags and count still limits it, whereas a
    // sample below goes by componentMask over all four components and ignores count.
    for (uint32_t j = 0; j < count; ++j)
      if (n->componentFlags >> (4 + j) & 1) f(Access::LongWrite, slot(h, j), 0u, j);
  } else if (isSample(l)) {
    for (uint32_t j = 0; j < 4; ++j)
      if (n->componentMask >> j & 1) f(Access::LongWrite, slot(h, j), 0u, j);
  } else if ((l & 0xFBFF) == 0x0882 || (l & 0xFBFF) == 0x0883 || l == 0x0802 || l == 0x0500) {
    // These opcodes write a single component whatever their component count says.
    f(Access::PlainWrite, h, 0u, 0u);
  } else {
    for (uint32_t j = 0; j < count; ++j) f(Access::PlainWrite, slot(h, j), 0u, j);
  }
}

bool branchEnding(const ScBlock& b) {
  if (!b.last) return false;
  const uint32_t l = scOpLow(b.last->opcode);
  return l == kOpBlr || (l >= 0x1900 && l <= 0x1914) || (l >= 0x1920 && l <= 0x1923) ||
         l == kOpJump;
}

template <typename F>
void forEachInstruction(const ScBlock& b, F&& f) {
  if (b.empty || !b.first) return;
  // The walk ends at b.last, not at the end of the links, and reads n->next only after f returns,
  // so f must leave n linked.
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next) f(n);
}

// Selects the loads that go into the per-block list for in-order completion. It is narrower than
// LongWrite: destinations of kind 16 and the masked results of opcodes 0x1810 to 0x18E0 start
// pending values but are not listed.
bool takesPartInOrder(const ScCompileState* state, const ScInstruction* n) {
  if (!n->writesDest()) return false;
  const uint32_t kind = n->dst.kind;
  if (kind != 0 && kind != 1 && kind != 20) return false;
  const uint32_t l = scOpLow(n->opcode);
  // A sample that writes no component has no result to wait for.
  if (isSample(l)) return (n->componentMask & 0xF) != 0;
  if (isInputLoad(l)) return !ignoredVertexLoad(state, n);
  return isSharedRead(l);
}

// The kind a self-move names for an item: the reading operand's kind (the
// destination's for a destination wait); a wait that came from the index
// register of an indexed operand moves that register, a temporary.
uint32_t moveKind(const ScHwValueTable* t, const ScWaitItem& item) {
  const ScInstruction* n = item.instr;
  uint32_t kind = item.isSource ? n->src[item.operand].kind : n->dst.kind;
  if (kind == 1 || kind == 20) kind = 0;
  // A value produced into kind 16 is moved as kind 16 even if the reader names it otherwise,
  // because moveId must then give the hardware key and not the component id.
  if (kind == 0 && scHwValueAt(t, item.value)->producer->dst.kind == 16) kind = 16;
  return kind;
}
uint32_t moveId(const ScHwValueTable* t, uint32_t kind, uint32_t value) {
  const ScHwValue* v = scHwValueAt(t, value);
  return kind == 16 ? v->key : v->componentId;
}

// Writes a self-move of `count` components of (kind, id) before the issue
// group of `position`, and gives it a value in the web of the producer's
// value of `id` and a use. A producer value that cannot be found makes the
// move name the hardware register `key` directly. 0 or kScOutOfMemory, with
// nothing left in the list on failure.
uint32_t insertSelfMove(ScCompileState* state, ScInstruction* position, ScInstruction* producer,
                        uint32_t kind, uint32_t id, uint32_t count, uint32_t key) {
  uint32_t c = kScNone;
  if (kind != 16) {
    // True when a load of several registers produced `id` in a register other than the one its
    // destination names; the value lookup then gets 0 as its last argument.
    const bool otherRegister = isInputLoad(scOpLow(producer->opcode)) &&
                               (producer->inputLoadField & 3) != 0 &&
                               (id & ~3u) != (producer->dst.reg & ~3u);
    c = scFindRegisterValue(state, id, producer, otherRegister ? 0 : 1);
    if (c == kScNone) {
      kind = 16;
      id = key;
    }
  }
  ScInstruction* move = position;
  // `move` goes in as the position and must come back as the new instruction, so an unchanged
  // pointer is treated as a failure too.
  if (scInsertInstruction(&move, state, nullptr, 1) != kScOk || !move || move == position)
    return kScOutOfMemory;
  move->opcode = kScWaitMoveOpcode;
  // Stored as count less one, so count must be at least 1; the callers pass 1 or high - low + 1.
  move->extraComponents = count - 1;
  move->predicates[0] = ScGuard{0, 0, 0};
  move->dst.kind = kind;
  move->dst.reg = id;
  move->dst.relBase = -1;
  ScOperand& s = move->src[0];
  s.kind = kind;
  s.reg = id;
  s.relBase = -1;
  s.modifier = kScHwModNone;
  s.latencyFlags = uint8_t((s.latencyFlags & ~(0xFu << kScOperandLatencyComponentsShift)) |
                           kScWaitMoveKeep);
  // A move by hardware register gets no value or use records. Past this point kind is not 16 and c
  // is therefore a valid value index.
  if (kind == 16) return kScOk;

  ScProgram* program = state->program;
  ScValuePart* values = program->curValueTable;
  const ScValue from = scValueRecords(values)[c];
  // The record is filled in the slot just past the counted ones and only then claimed by
  // scNewValueRecord, so the table needs a spare slot on entry. The group fields are taken from
  // the producer's value, while the definition is the move itself.
  const uint32_t v = values->count;
  ScValue& rec = scValueRecords(values)[v];
  rec = ScValue{};
  rec.id = id;
  rec.group = from.group;
  rec.groupFlags = from.groupFlags;
  rec.groupWord = from.groupWord;
  rec.def = move;
  rec.passWords[1] = kind;
  rec.web = kScNone;
  rec.hashNext = rec.webNext = rec.firstUse = kScNone;
  if (scNewValueRecord(state) != kScOk) {
    // The move is already linked into the block at this point, so it has to be taken out again
    // when its value cannot be recorded.
    scRemoveInstruction(state, move->phaseIndex, move->blockIndex, move);
    return kScOutOfMemory;
  }
  scLinkValueToWeb(state, from.web, v);
  // The move also reads what it writes, so its source 0 is recorded as a use of the new value; v
  // must exist before the use is appended to it.
  const uint32_t u = scFillUseRecord(program->curUseTable, move, 0, 0);
  if (scNewUseRecord(state) != kScOk) return kScOutOfMemory;
  scAppendValueUse(state, 0, v, u);
  return kScOk;
}

void freeWork(ScCompileState* state) { scFreeBlockWorkArrays(state); }

}  // namespace

// Fills program->phaseOrder with the phases in reverse postorder from phase 0, followed by those
// the walk did not reach. An array that already exists is reused as it is, so it must have room
// for phaseCount entries.
uint32_t scReversePhasePostorder(ScCompileState* state) {
  ScProgram* program = state->program;
  const uint32_t n = state->phaseCount;
  if (!program->phaseOrder) {
    void* mem = nullptr;
    if (scAlloc(state->host, n * 4, &mem) != kScOk) return kScOutOfMemory;
    program->phaseOrder = static_cast<uint32_t*>(mem);
  }
  uint32_t* order = program->phaseOrder;
  for (uint32_t p = 0; p < n; ++p) program->phases[p].onPath = 0;
  uint32_t count = 0;
  const uint32_t status = scPhasePostorder(state, 0, order, &count);
  if (status == kScOk) {
    // Reverses in place by swapping from both ends: 3, 1, 0 becomes 0, 1, 3, and with an odd count
    // the middle entry stays put.
    for (uint32_t i = 0; i < count / 2; ++i) {
      const uint32_t x = order[i];
      order[i] = order[count - 1 - i];
      order[count - 1 - i] = x;
    }
    // Phases whose onPath is still clear were not reached. Appending them in index order lets the
    // solver, which is given this array, cover them as well. The marks must therefore be cleared
    // only after this loop.
    for (uint32_t p = 0; p < n && count < n; ++p)
      if (!program->phases[p].onPath) order[count++] = p;
  }
  for (uint32_t p = 0; p < n; ++p) program->phases[p].onPath = 0;
  return status;
}

// Two values of the same producer count as one load, so waiting for either of them serves both and
// no second move is needed.
uint32_t scWaitItemsFromDifferentLoads(const ScHwValueTable* t, const ScWaitItem* a,
                                       const ScWaitItem* b) {
  if (a->value == b->value) return 0;
  return scHwValueAt(t, a->value)->producer != scHwValueAt(t, b->value)->producer ? 1 : 0;
}

void scUpdatePendingAfterInstruction(ScCompileState* state, const ScHwValueTable* t,
                                     uint32_t* strict, ScInstruction* instr, uint32_t* waited) {
  // `waited` belongs to the whole issue group: the caller sets it to 0 and passes it for each
  // member in turn. Passing null applies every read to the set.
  forEachAccess(state, instr, [&](Access a, uint32_t key, uint32_t, uint32_t) {
    switch (a) {
      case Access::Read:
      case Access::DestRead:
        // The group's first read that finds a pending value is its wait;
        // its later reads leave the set alone.
        if (!waited || *waited != 1) scApplyHwRegisterRead(t, key, waited, nullptr, strict, 0);
        break;
      case Access::LongWrite: scApplyHwRegisterWrite(t, key, instr, nullptr, strict, 0); break;
      case Access::PlainWrite: scApplyHwRegisterRead(t, key, nullptr, nullptr, strict, 0); break;
    }
  });
}

void scUpdateInOrderPendingAfterInstruction(ScCompileState* state, const ScHwValueTable* t,
                                            uint32_t* inOrder, ScInstruction* instr,
                                            ScInstruction* const* loads, uint32_t loadCount) {
  // Unlike the strict update, this applies every read of the group. A source read or plain write
  // goes through the block's load list, so it may complete other listed loads, while a read
  // through the destination only affects its own value.
  forEachAccess(state, instr, [&](Access a, uint32_t key, uint32_t, uint32_t) {
    switch (a) {
      case Access::Read:
      case Access::PlainWrite:
        scConsumeHwRegisterInOrder(state, t, key, inOrder, loads, loadCount);
        break;
      case Access::DestRead: scApplyHwRegisterRead(t, key, nullptr, nullptr, inOrder, 0); break;
      case Access::LongWrite: scApplyHwRegisterWrite(t, key, instr, nullptr, inOrder, 0); break;
    }
  });
}

uint32_t scInsertGroupWaitMoves(ScCompileState* state, const ScHwValueTable* t,
                                const uint32_t* strict, const uint32_t* inOrder,
                                ScWaitItem* items, uint32_t m) {
  (void)strict;
  if (!state || !t || !items || m == 0) return kScOk;
  ScInstruction* head = items[0].instr;
  // Walks back to the first member of the group, because the moves must go before the whole group
  // and not between its members. The step limit bounds the walk should the links form a loop.
  for (uint32_t steps = 0; head->prev && (head->prev->groupFlags & kScGroupNext) &&
                           head->prev->groupNext == head && steps < 4096;
       ++steps)
    head = head->prev;

  // Which of two members of the group comes first over the group links.
  auto metFirst = [&](const ScInstruction* a, const ScInstruction* b) {
    uint32_t steps = 0;
    for (const ScInstruction* n = head; n && steps < 4096; n = n->groupNext, ++steps) {
      if (n == a) return true;
      if (n == b) return false;
      if (!(n->groupFlags & kScGroupNext)) break;
    }
    // If neither is found, a counts as the earlier one and b gets the move.
    return true;
  };

  // `selected` means the item needs its own move. In every pair from different loads one item is
  // selected, so the unselected ones belong to the load the group itself waits on. The exception
  // is two components of one non-scalar operand, where neither is selected.
  for (uint32_t i = 0; i < m; ++i) items[i].selected = 0;
  for (uint32_t i = 0; i + 1 < m; ++i) {
    for (uint32_t j = i + 1; j < m && !items[i].selected; ++j) {
      ScWaitItem& a = items[i];
      ScWaitItem& b = items[j];
      if (b.selected || !scWaitItemsFromDifferentLoads(t, &a, &b)) continue;
      if (a.instr == b.instr) {
        // Within one instruction a destination wait gets the move before a source wait does.
        // Between two sources the higher operand gets it: with operands 0 and 2, the item of
        // operand 2 is selected.
        if (!a.isSource) {
          a.selected = 1;
        } else if (!b.isSource) {
          b.selected = 1;
        } else if (a.instr->extraComponents > 0 && a.operand == b.operand) {
          if (a.instr->src[a.operand].latencyFlags & kScOperandScalar) b.selected = 1;
        } else if (a.operand > b.operand) {
          a.selected = 1;
        } else {
          b.selected = 1;
        }
      } else if (metFirst(a.instr, b.instr)) {
        // Between two instructions the later member's item gets the move, leaving the group's own
        // wait to the earliest read.
        b.selected = 1;
      } else {
        a.selected = 1;
      }
    }
  }
  // An earlier wait of the block may already have completed the load.
  for (uint32_t i = 0; i < m; ++i)
    if (items[i].selected && !inSet(inOrder, items[i].value)) items[i].selected = 0;

  for (uint32_t i = 0; i < m; ++i) {
    if (!items[i].selected) continue;
    // Cleared as soon as the item is taken, here and for each item merged below, so that one
    // component is not moved twice.
    items[i].selected = 0;
    const uint32_t kind = moveKind(t, items[i]);
    ScInstruction* producer = scHwValueAt(t, items[i].value)->producer;
    uint32_t low = moveId(t, kind, items[i].value), high = low;
    uint32_t rep = i;
    // Merges selected neighbours of the same load and kind into one move. It repeats until nothing
    // changes because items come in any order: from id 5 with 7 and 6 following, the first pass
    // skips 7 and takes 6, the second takes 7, giving three components from 5.
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t j = i + 1; j < m; ++j) {
        if (!items[j].selected || moveKind(t, items[j]) != kind ||
            scHwValueAt(t, items[j].value)->producer != producer)
          continue;
        const uint32_t u = moveId(t, kind, items[j].value);
        // The tests on the low two bits stop the range at the edges of its register: id 3 is not
        // joined to 4, although they are adjacent.
        if ((low & 3) != 0 && low - u == 1) {
          items[j].selected = 0;
          low = u;
          rep = j;
          changed = true;
        } else if ((high & 3) != 3 && u - high == 1) {
          items[j].selected = 0;
          high = u;
          changed = true;
        }
      }
    }
    (void)rep;
    const uint32_t key = scHwValueAt(t, items[i].value)->key;
    // Steps the item's key back by as many components as its id lies above low, wrapping inside
    // the register as slot() does. With key 10, id 6 and low 5 this is 8 | (9 & 3) = 9.
    const uint32_t lowKey = (key & ~3u) | ((key - (moveId(t, kind, items[i].value) - low)) & 3);
    if (const uint32_t st = insertSelfMove(state, head, producer, kind, low, high - low + 1, lowKey))
      return st;
  }
  return kScOk;
}

uint32_t scInsertExitWaitMove(ScCompileState* state, ScInstruction* position,
                              ScInstruction* producer, uint32_t id, uint32_t key) {
  if (!state || !position || !producer) return kScOk;
  const uint32_t l = scOpLow(producer->opcode);
  if (l >= 0x0F00 && l <= 0x0FFF) {
    // A sample may leave its first components unwritten, so the move names the first one it does
    // write: mask 0b1100 with id 8 gives id 10. The search stops at component 3 even when the mask
    // is empty.
    uint32_t c = 0;
    while (c < 3 && !(producer->componentMask >> c & 1)) ++c;
    id = slot(id, c);
  }
  const uint32_t kind = producer->dst.kind;
  return insertSelfMove(state, position, producer, kind, id, 1, key);
}

uint32_t scInsertLoadWaitMoves(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases || !state->phaseCount) return kScOk;
  ScProgram* program = state->program;
  ScHost* host = state->host;
  ScHwValueTable table{};
  const ScHwValueTable* t = &table;
  if (const uint32_t st = scBuildHwRegisterValues(state, &table)) return st;
  const uint32_t n = table.count;
  if (n == 0) return kScOk;
  // The operands' registers are looked up by instruction in class 0.
  const ScValueReadIndex reads(state, kScClassTemp);
  // One bit per value, rounded up to whole words: 33 values take two words.
  const uint32_t words = (n + 31) / 32;
  const uint32_t phases = state->phaseCount;

  uint32_t* scratch = nullptr;  // entry set, S, Q
  ScInstruction** loads = nullptr;
  ScWaitItem* items = nullptr;
  uint32_t status = scReversePhasePostorder(state);
  auto alloc = [&](uint64_t bytes, void** out) {
    // After the first failure later requests do nothing, so the steps can follow one another with
    // a single status check, and the pointers not reached stay null.
    if (status != kScOk) return;
    // scAlloc is given a 32-bit size, so a larger request is refused instead of being cut short.
    if (bytes > UINT32_MAX || scAlloc(host, uint32_t(bytes), out) != kScOk) status = kScOutOfMemory;
  };
  alloc(uint64_t(words) * 4 * 3, reinterpret_cast<void**>(&scratch));
  for (uint32_t p = 0; status == kScOk && p < phases; ++p)
    status = scPrepareWorkArray(state, p, words, ScWorkOrder::ReversePostorder);
  if (status == kScOk) memset(scratch, 0, size_t(words) * 4 * 3);

  auto entries = [&](uint32_t p) -> ScPhaseWork* { return program->phases[p].workArrays; };
  // Block summaries: G pending at the end, T touched.
  for (uint32_t p = 0; status == kScOk && p < phases; ++p) {
    ScPhase& ph = program->phases[p];
    ScPhaseWork* w = entries(p);
    for (uint32_t i = 0; w && i < w->entryCount; ++i) {
      ScWorkEntry& e = w->entries[i];
      const ScBlock& b = ph.blocks[e.block];
      const uint32_t wide = branchEnding(b) ? 1 : 0;
      forEachInstruction(b, [&](ScInstruction* in) {
        forEachAccess(state, in, [&](Access a, uint32_t key, uint32_t, uint32_t) {
          // Only a long write can leave a value pending at the end of the block. The other
          // accesses, plain writes included, end the pending state, and the order of the
          // instructions decides which of the two holds.
          if (a == Access::LongWrite)
            scApplyHwRegisterWrite(t, key, in, e.kill, e.gen, wide);
          else
            scApplyHwRegisterRead(t, key, nullptr, e.kill, e.gen, wide);
        });
      });
    }
  }

  // Solve; a branch-ending block that completes part of a load's results
  // while others may still be pending ends the pending state of the rest.
  for (uint32_t round = 0; status == kScOk; ++round) {
    // The exit sets are cleared before each solve so that a value dropped in this round cannot
    // survive from the previous one.
    for (uint32_t p = 0; p < phases; ++p)
      if (ScPhaseWork* w = entries(p); w && w->exitSet) memset(w->exitSet, 0, size_t(words) * 4);
    status = scSolveDataFlowForward(state, program->phaseOrder, n, scratch, 0);
    if (status != kScOk) break;
    bool changed = false;
    for (uint32_t p = 0; p < phases; ++p) {
      ScPhase& ph = program->phases[p];
      ScPhaseWork* w = entries(p);
      for (uint32_t i = 0; w && i < w->entryCount; ++i) {
        ScWorkEntry& e = w->entries[i];
        if (!branchEnding(ph.blocks[e.block])) continue;
        for (uint32_t v = 0; v < n; ++v) {
          // Only values that enter the block pending and that the block does not touch itself are
          // of interest.
          if (!inSet(e.meet, v) || inSet(e.kill, v)) continue;
          // For an input load, results above the four components of v's own register are left out
          // of the comparison: with component id 5, top is 7 and a sibling at 8 is not looked at.
          const uint32_t top = scHwValueAt(t, v)->componentId | 3;
          const bool multi = isInputLoad(scOpLow(scHwValueAt(t, v)->producer->opcode));
          bool partial = false;
          // The results of one load are chained in both directions from v. An index not below n
          // ends the chain, and the counter bounds the walk.
          for (uint32_t r = scHwValueAt(t, v)->producerPrev, s = 0; r < n && s < n;
               r = scHwValueAt(t, r)->producerPrev, ++s)
            if (!(multi && scHwValueAt(t, r)->componentId > top) && !inSet(e.meet, r)) partial = true;
          for (uint32_t r = scHwValueAt(t, v)->producerNext, s = 0; r < n && s < n;
               r = scHwValueAt(t, r)->producerNext, ++s)
            if (!(multi && scHwValueAt(t, r)->componentId > top) && !inSet(e.meet, r)) partial = true;
          if (partial) {
            // The kill sets only ever gain bits, and a new round needs at least one new bit, so
            // the outer loop must end.
            addSet(e.kill, v);
            changed = true;
          }
        }
      }
    }
    if (!changed) break;
  }

  // Group waits.
  alloc(uint64_t(n) * sizeof(ScInstruction*), reinterpret_cast<void**>(&loads));
  alloc(uint64_t(kScMaxWaitItems) * sizeof(ScWaitItem), reinterpret_cast<void**>(&items));
  uint32_t* strict = scratch + words;
  uint32_t* inOrder = scratch + 2 * words;
  for (uint32_t p = 0; status == kScOk && p < phases; ++p) {
    ScPhase& ph = program->phases[p];
    ScPhaseWork* w = entries(p);
    for (uint32_t i = 0; status == kScOk && w && i < w->entryCount; ++i) {
      const ScWorkEntry& e = w->entries[i];
      const ScBlock& b = ph.blocks[e.block];
      // Both sets start from the values pending on entry but then drift apart. strict drops at
      // most the first pending read of a group, so a value can turn up as an item again; inOrder
      // follows every read and decides whether such an item still needs a move.
      memcpy(strict, e.meet, size_t(words) * 4);
      memcpy(inOrder, e.meet, size_t(words) * 4);
      uint32_t loadCount = 0;
      forEachInstruction(b, [&](ScInstruction* in) {
        // The marks and the load list must be complete before the group walk begins: the walk
        // skips marked instructions, and the in-order update receives the loads of the whole
        // block.
        in->markFlags &= uint8_t(~kScMarkVisited);
        if (loadCount < n && takesPartInOrder(state, in)) loads[loadCount++] = in;
      });
      ScInstruction* const end = b.last;
      for (ScInstruction* in = b.empty ? nullptr : b.first; status == kScOk && in;) {
        // Taken before any move is inserted. Since the moves go ahead of the group, the walk does
        // not meet them.
        ScInstruction* const following = in == end ? nullptr : in->next;
        if (in->markFlags & kScMarkVisited) {
          in = following;
          continue;
        }
        // Members beyond the 64th are not marked here, so the walk collects them later as a
        // separate group.
        ScInstruction* members[64];
        uint32_t memberCount = 0;
        for (ScInstruction* g = in; g && memberCount < 64; g = g->groupNext) {
          members[memberCount++] = g;
          if (!(g->groupFlags & kScGroupNext)) break;
        }
        // Items are gathered for all members before either set is updated, so every member is
        // judged by what is pending when the group begins. Writes to a pending register count as
        // well, as destination waits.
        uint32_t itemCount = 0;
        for (uint32_t k = 0; k < memberCount; ++k) {
          ScInstruction* g = members[k];
          g->markFlags |= kScMarkVisited;
          forEachAccess(state, g, [&](Access a, uint32_t key, uint32_t slotIndex, uint32_t comp) {
            uint32_t second = 0;
            const uint32_t v = scFindPendingHwValue(t, key, strict, &second);
            if (v == kScNone) return;
            // One item per value: a value read several times in the group is represented by the
            // first access that meets it.
            for (uint32_t x = 0; x < itemCount; ++x)
              if (items[x].value == v) return;
            if (itemCount == kScMaxWaitItems) return;
            const bool source = a == Access::Read;
            items[itemCount++] = ScWaitItem{v,      g, source ? 1u : 0u, 0, second,
                                            source ? slotIndex : 0u, source ? comp : 0u};
          });
        }
        status = scInsertGroupWaitMoves(state, t, strict, inOrder, items, itemCount);
        uint32_t waited = 0;
        for (uint32_t k = 0; k < memberCount; ++k) {
          scUpdatePendingAfterInstruction(state, t, strict, members[k], &waited);
          scUpdateInOrderPendingAfterInstruction(state, t, inOrder, members[k], loads, loadCount);
        }
        in = following;
      }
    }
  }

  // Exit waits: loads of which no result has been waited for when the main
  // program ends.
  ScPhase& main = program->phases[0];
  uint32_t* exitSet = entries(0) ? entries(0)->exitSet : nullptr;
  for (uint32_t v = 0; status == kScOk && exitSet && v < n; ++v) {
    if (!inSet(exitSet, v)) continue;
    // Stays true only if every result of the load is still pending. The siblings are dropped from
    // the set on the way, so a load is examined once: with four results of which one was waited
    // for, the other three are cleared and no move is made.
    bool all = true;
    dropSet(exitSet, v);
    for (uint32_t r = scHwValueAt(t, v)->producerPrev, s = 0; r < n && s < n;
         r = scHwValueAt(t, r)->producerPrev, ++s) {
      all = all && inSet(exitSet, r);
      dropSet(exitSet, r);
    }
    for (uint32_t r = scHwValueAt(t, v)->producerNext, s = 0; r < n && s < n;
         r = scHwValueAt(t, r)->producerNext, ++s) {
      all = all && inSet(exitSet, r);
      dropSet(exitSet, r);
    }
    if (!all || main.blockCount <= kScExitBlock) continue;
    ScInstruction* producer = scHwValueAt(t, v)->producer;
    const ScBlock& exit = main.blocks[kScExitBlock];
    // In this case the move goes ahead of the last two instructions of the block instead of just
    // the last one.
    const bool beforeExport = programType(state) == kScProgramPixel && state->host &&
                              state->host->chipFamily != kChipOwnInputs && state->outputMask != 0;
    // Every path into the exit block needs its own wait, so a move goes into each non-empty
    // predecessor. Negative entries are unused slots.
    for (uint32_t s = 0; status == kScOk && s < kScMaxPredecessors; ++s) {
      const int32_t pb = exit.pred[s];
      if (pb < 0 || uint32_t(pb) >= main.blockCount) continue;
      ScInstruction* last = main.blocks[pb].last;
      if (!last || main.blocks[pb].empty) continue;
      ScInstruction* position = beforeExport && last->prev && last != main.blocks[pb].first
                                    ? last->prev
                                    : last;
      status = scInsertExitWaitMove(state, position, producer, producer->dst.reg,
                                    scHwValueAt(t, v)->key);
    }
  }

  // Failures after the allocations began also come through here, so the work arrays are released
  // and register class 0 is selected again before the status is returned.
  scFree(host, items);
  scFree(host, loads);
  scFree(host, scratch);
  freeWork(state);
  scSelectRegisterClass(state, 0);
  return status;
}
