// Input loads before register allocation: the end flag on the last load of a
// block, and the preloaded input registers of vertex programs, whose loads
// either vanish (their readers read the preloaded register) or become moves
// from it.
#include <cstdint>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/isa/hw_opcode_words.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/rebuild.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kPreloadedBase = 0xC6000, kPreloadedLast = 0xC6FFF;
constexpr uint32_t kChip17 = 17;
constexpr uint32_t kMainBlock = kScFirstBlock;
constexpr uint32_t kNullDest = 46, kInputFile = 6, kInputFileRelative = 1;
constexpr uint32_t kFullLoadSelector = 4096;
constexpr int32_t kRelativeLoad = -2;

uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }
uint32_t low(uint32_t opcode) { return opcode & 0xFFFF; }
bool isInputLoad(const ScInstruction* n) { return low(n->opcode) >= 0x1100 && low(n->opcode) <= 0x1107; }

// Vertex programs keep their loads on chip type 17 when the host's load
// option is clear; everywhere else they get preloaded registers.
bool keepsVertexLoads(const ScCompileState* s) {
  return s->host && s->host->chipFamily == kChip17 && s->host->optionWord == 0;
}

uint32_t componentId(uint32_t id, uint32_t j) { return (id & ~3u) | ((id + j) & 3); }
bool real(const ScInstruction* n) {
  return n && n != scPseudoInstruction(kScPseudoEntry) && n != scPseudoInstruction(kScPseudoExit);
}

ScInstruction* newNode(ScCompileState* state, uint32_t opcode) {
  ScInstruction* n = scNewInstructionNode(state);
  if (!n) return nullptr;
  scInitInstructionNode(n);
  n->opcode = opcode;
  return n;
}

void immediate(ScOperand& o, uint32_t value) {
  o.kind = kScKindImmediate;
  o.reg = value;
}

// Whether every component the load writes is the only value of its web and
// is read only through plain source operands, so that the readers can read
// the preloaded register instead.
bool readersCanTakeOver(ScCompileState* state, const ScInstruction* load) {
  ScProgram* p = state->program;
  if (!p->curValueTable || !p->curUseTable || !p->curWebTable) return false;
  ScValue* values = scValueRecords(p->curValueTable);
  ScUse* uses = scUseRecords(p->curUseTable);
  ScWeb* webs = scWebRecords(p->curWebTable);
  const uint32_t nv = p->curValueTable->count, nu = p->curUseTable->count,
                 nw = p->curWebTable->count;
  for (uint32_t j = 0; j <= (load->extraComponents & 3); ++j) {
    const uint32_t v = scFindRegisterValue(state, componentId(load->dst.reg, j), load, 1);
    if (v >= nv || values[v].def != load) return false;
    const uint32_t w = values[v].web;
    if (w < nw && (webs[w].firstValue != v || values[v].webNext < nv)) return false;
    for (uint32_t u = values[v].firstUse, steps = 0; u < nu && steps < nu;
         u = uses[u].nextUse, ++steps) {
      const ScUse& use = uses[u];
      if (!real(use.instr) || use.operand > 2) return false;
      const ScOperand& o = use.instr->src[use.operand];
      if (o.kind != kScKindGeneral || o.relBase >= 0) return false;
      // A source indexed from the same register keeps the load.
      for (const ScOperand& other : use.instr->src)
        if (other.kind == kScKindGeneral && other.reg == o.reg && other.relBase >= 0) return false;
    }
  }
  return true;
}

// Points every reader of the load's values at the components of preloaded
// input register i that the load wrote to them.
void redirectReaders(ScCompileState* state, const ScInstruction* load, uint32_t i) {
  ScProgram* p = state->program;
  ScValue* values = scValueRecords(p->curValueTable);
  ScUse* uses = scUseRecords(p->curUseTable);
  const uint32_t nv = p->curValueTable->count, nu = p->curUseTable->count;
  for (uint32_t j = 0; j <= (load->extraComponents & 3); ++j) {
    const uint32_t v = scFindRegisterValue(state, componentId(load->dst.reg, j), load, 1);
    if (v >= nv) continue;
    for (uint32_t u = values[v].firstUse, steps = 0; u < nu && steps < nu;
         u = uses[u].nextUse, ++steps) {
      ScInstruction* reader = uses[u].instr;
      const uint32_t id = reader->src[uses[u].operand].reg;
      if (id >= kPreloadedBase && id <= kPreloadedLast) continue;
      // A reader that names the register in more than one source has one
      // use of it: every such source reads the preloaded register. The
      // load's first component is input component x, wherever its
      // destination starts.
      const uint32_t to = kPreloadedBase + 4 * i + ((id - load->dst.reg) & 3);
      for (ScOperand& o : reader->src)
        if (o.kind == kScKindGeneral && o.relBase < 0 && o.reg == id) o.reg = to;
    }
  }
}

void toMove(ScInstruction* n, uint32_t sourceKind, uint32_t sourceReg) {
  n->opcode = schw::kFmov;
  n->src[0].kind = sourceKind;
  n->src[0].reg = sourceReg;
  n->src[0].modifier = 0;
  n->src[0].relBase = -1;
  n->src[1].kind = kScKindNull;
  n->src[1].reg = 0;
}

// A relatively addressed load reads the input file through a register:
// t = (index - first marked register) << 2.
uint32_t relativeToMove(ScCompileState* state, ScInstruction* load) {
  uint32_t first = 0;
  if (!scNextMarkedIoRegister(&state->inputTable, &first)) first = 0;
  const uint32_t t = 4 * ++state->program->freshIdCounter - 67200;
  ScInstruction* at = load;
  ScOperand shifted = load->src[0];
  if (first != 0) {
    ScInstruction* sub = newNode(state, schw::kIsubi);
    if (!sub) return kScOutOfMemory;
    sub->dst.kind = kScKindGeneral;
    sub->dst.reg = t;
    sub->src[0] = load->src[0];
    immediate(sub->src[1], first);
    if (const uint32_t st = scInsertInstruction(&at, state, sub, 1); st != kScOk) return st;
    shifted = ScOperand{};
    shifted.kind = kScKindGeneral;
    shifted.reg = t;
    shifted.relBase = -1;
  }
  ScInstruction* shl = newNode(state, schw::kShli);
  if (!shl) return kScOutOfMemory;
  shl->dst.kind = kScKindGeneral;
  shl->dst.reg = t;
  shl->src[0] = shifted;
  immediate(shl->src[1], 2);
  at = load;
  if (const uint32_t st = scInsertInstruction(&at, state, shl, 1); st != kScOk) return st;
  toMove(load, kInputFileRelative, t);
  return kScOk;
}

}  // namespace

void scMarkLastInputLoad(ScCompileState* state, uint32_t phase, uint32_t block) {
  if (!state || !state->program) return;
  const uint32_t type = programType(state);
  if (type == kScProgramPixel) return;
  if (type == kScProgramVertex && !keepsVertexLoads(state)) return;
  if (!state->program->inputMarking) return;
  if (phase >= state->phaseCount) return;
  ScPhase& ph = state->program->phases[phase];
  if (!ph.blocks || block >= ph.blockCount || !ph.blocks[block].valid) return;
  ScBlock& b = ph.blocks[block];
  if (!b.first || !b.last) return;
  bool hasLoads = false;
  for (ScInstruction* n = b.first; n; n = n == b.last ? nullptr : n->next)
    hasLoads = hasLoads || isInputLoad(n);
  if (hasLoads) {
    // The block's first instruction is not examined.
    for (ScInstruction* n = b.last; n && n != b.first; n = n->prev) {
      if (!isInputLoad(n)) continue;
      n->inputFlags |= kScInputLastLoad;
      return;
    }
    return;
  }
  ScInstruction* load = newNode(state, schw::kIld);
  if (!load) {
    state->fixupStatus = kScOutOfMemory;
    return;
  }
  load->dst.kind = kNullDest;
  load->dst.reg = 0;
  load->inputFlags |= kScInputLastLoad;
  ScInstruction* at = b.first;
  if (scInsertInstruction(&at, state, load, 1) != kScOk) state->fixupStatus = kScOutOfMemory;
}

uint32_t scFinalizeInputLoads(ScCompileState* state) {
  if (!state || !state->program) return kScOk;
  if (programType(state) != kScProgramVertex || keepsVertexLoads(state)) return kScOk;
  scSelectRegisterClass(state, kScClassTemp);
  scFreeRegisterTables(state);
  scFreeBlockWorkArrays(state);
  if (const uint32_t st = scRebuildClass0Values(state); st & 0x80000000u) return st;

  ScPhase& main = state->program->phases[0];
  if (!main.blocks || main.blockCount <= kMainBlock || !main.blocks[kMainBlock].valid ||
      !main.blocks[kMainBlock].first)
    return kScOk;
  ScInstruction* const start = main.blocks[kMainBlock].first;
  // The loads' values are looked up by definer.
  const ScValueReadIndex reads(state);

  // One four-component load per input register, in register order.
  uint32_t registers[kScInputRegisters];
  uint32_t count = 0;
  if (state->hasFlag(kScFlagInputsRelative)) {
    uint32_t first = 0, last = 0, r = 0;
    bool any = false;
    for (; scNextMarkedIoRegister(&state->inputTable, &r); ++r) {
      if (!any) first = r;
      last = r;
      any = true;
    }
    for (uint32_t k = first; any && k <= last && k < kScInputRegisters; ++k) registers[count++] = k;
  } else {
    for (uint32_t r = 0; count < kScInputRegisters && scNextUsedIoRegister(&state->inputTable, &r); ++r)
      registers[count++] = r;
  }
  for (uint32_t k = 0; k < count; ++k) {
    ScInstruction* load = newNode(state, schw::kIld);
    if (!load) return kScOutOfMemory;
    load->extraComponents = 3;
    load->dst.kind = kScKindGeneral;
    load->dst.reg = kPreloadedBase + 4 * registers[k];
    load->dst.relBase = -1;
    load->src[0].kind = kInputFile;
    load->src[0].reg = registers[k];
    load->src[0].relBase = -1;
    immediate(load->src[1], kFullLoadSelector);
    load->inputReg = -1;
    ScInstruction* at = start;
    if (const uint32_t st = scInsertInstruction(&at, state, load, 1); st != kScOk) return st;
  }

  for (ScInstruction* n = start; n;) {
    ScInstruction* const next = n->next;
    if (!isInputLoad(n) || n->opcode == schw::kIldSgv) {
      n = next;
      continue;
    }
    const int32_t i = n->inputReg;
    if (i >= 0 && uint32_t(i) < kScInputRegisters) {
      if (readersCanTakeOver(state, n)) {
        redirectReaders(state, n, uint32_t(i));
        scRemoveInstruction(state, n->phaseIndex, n->blockIndex, n);
      } else {
        toMove(n, kScKindGeneral, kPreloadedBase + 4 * uint32_t(i));
      }
    } else if (i == kRelativeLoad) {
      if (const uint32_t st = relativeToMove(state, n); st != kScOk) return st;
    }
    n = next;
  }
  return kScOk;
}
