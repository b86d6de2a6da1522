// Temporary compaction. Each token instruction's expansion writes scratch
// temporaries (ids 4096 up to the fixed register ranges); they live only
// inside the expansion, so every expansion can number them from the same
// base. A register is keyed by its whole number (the table holds up to 64
// of them): two temporaries are never given one number, and an expansion
// with more than 64 is left as it was.
#include "shaderbackend/passes/temp_compaction.h"

#include <algorithm>
#include <vector>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/regalloc/hw_registers.h"
#include "shaderbackend/regalloc/values.h"

namespace {

constexpr uint32_t kFirstScratch = 4096, kScratchEnd = 0xC7000, kFixedScratchFirst = 0x4000,
                   kFixedScratchLast = 0x400B, kHardwareRegisterLast = 251, kKindHardware = 16;
constexpr uint32_t kTableSize = 64;

bool keepsMoveOrLoad(const ScInstruction* n) {
  const uint32_t low = n->opcode & 0xFFFF;
  if (low >= 0x1100 && low <= 0x1107) return true;
  return n->opcode == 0x80030ca6 &&
         (n->dst.kind == kScKindFixed62 || n->src[0].kind == kScKindFixed62);
}
bool interpolation(const ScInstruction* n) {
  const uint32_t low = n->opcode & 0xFFFF;
  return low >= 0x1400 && low <= 0x1441;
}
bool scratch(uint32_t id) { return id >= kFirstScratch && id < kScratchEnd; }

struct Range {
  ScInstruction* first;
  ScInstruction* end;  // not included
};

// The node ranges of every token instruction of every phase, in order.
std::vector<Range> expansions(ScCompileState* state) {
  std::vector<std::pair<ScIlInstruction*, ScInstruction*>> records;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    const ScPhase& phase = state->program->phases[p];
    for (ScIlInstruction* r = phase.firstIl; r; r = r == phase.lastIl ? nullptr : r->next)
      records.emplace_back(r, r->firstNode);
  }
  std::vector<Range> out;
  for (size_t i = 0; i < records.size(); ++i) {
    ScInstruction* first = records[i].second;
    ScInstruction* end = nullptr;
    for (size_t j = i + 1; j < records.size() && !end; ++j) end = records[j].second;
    out.push_back({first, first ? end : nullptr});
  }
  return out;
}

template <typename F>
void forEachGeneral(ScCompileState* state, ScInstruction* n, F f) {
  uint32_t mask = 0, ids[3] = {}, dstFlag = 0, dstId = 0, count = 0;
  scGetClassOperands(state, n, &mask, ids, &dstFlag, &dstId, &count);
  if (dstFlag && n->dst.kind == kScKindGeneral) f(n->dst.reg, n->dst.kind, true);
  for (uint32_t i = 0; i < 3; ++i)
    if ((mask >> i & 1) && n->src[i].kind == kScKindGeneral)
      f(n->src[i].reg, n->src[i].kind, false);
}

struct Numbers {
  uint32_t reg[kTableSize];    // old register number (id / 4)
  int32_t number[kTableSize];  // new number, -1 refused
  uint32_t count = 0;
  int32_t find(uint32_t r) const {
    for (uint32_t i = 0; i < count; ++i)
      if (reg[i] == r) return int32_t(i);
    return -1;
  }
};

}  // namespace

void scCompactTempRegisters(ScCompileState* state) {
  if (!state || !state->program || !state->program->phases) return;
  ScProgram* program = state->program;
  const uint32_t savedClass = program->currentClass;
  program->currentClass = 0;
  const std::vector<Range> ranges = expansions(state);

  // The base: past every register the program names below the scratch range.
  uint32_t base = program->tempBase;
  for (const Range& r : ranges)
    for (ScInstruction* n = r.first; n && n != r.end; n = n->next)
      forEachGeneral(state, n, [&](uint32_t& id, uint32_t&, bool) {
        if (id < kFirstScratch) base = std::max(base, id / 4 + 1);
      });

  uint32_t maximum = base;
  size_t t = 0;
  for (uint32_t p = 0; p < state->phaseCount; ++p) {
    const ScPhase& phase = program->phases[p];
    for (ScIlInstruction* il = phase.firstIl; il;
         il = il == phase.lastIl ? nullptr : il->next, ++t) {
      if (t >= ranges.size()) break;
      if (il->dst[0].index > 4095 && il->dst[0].type == 0) continue;
      const Range& r = ranges[t];
      Numbers table;
      uint32_t next = base;
      bool fits = true;
      for (ScInstruction* n = r.first; n && n != r.end && fits; n = n->next) {
        if (keepsMoveOrLoad(n)) continue;
        uint32_t mask = 0, ids[3] = {}, dstFlag = 0, dstId = 0, count = 0;
        scGetClassOperands(state, n, &mask, ids, &dstFlag, &dstId, &count);
        if (!dstFlag || n->dst.kind != kScKindGeneral || !scratch(n->dst.reg)) continue;
        const uint32_t c = n->dst.reg;
        if (table.find(c / 4) >= 0) continue;
        if (table.count == kTableSize) {
          fits = false;
          break;
        }
        const bool keep = (c >= kFixedScratchFirst && c <= kFixedScratchLast) || interpolation(n);
        table.reg[table.count] = c / 4;
        table.number[table.count] = keep ? -1 : int32_t(next++);
        ++table.count;
      }
      if (!fits) continue;
      for (ScInstruction* n = r.first; n && n != r.end; n = n->next) {
        if (keepsMoveOrLoad(n)) continue;
        forEachGeneral(state, n, [&](uint32_t& id, uint32_t&, bool) {
          if (!scratch(id)) return;
          const int32_t e = table.find(id / 4);
          if (e >= 0 && table.number[e] >= 0) id = uint32_t(table.number[e]) * 4 + id % 4;
        });
      }
      maximum = std::max(maximum, next);
    }
  }

  // Vertex programs: the registers move up past the signature registers in use.
  if (state->versionWord >> 16 == 0xFFFE) {
    uint32_t used = 0;
    for (uint32_t cursor = 0; scNextUsedIoRegister(&state->inputTable, &cursor); ++cursor) ++used;
    maximum += used;
    for (const Range& r : ranges)
      for (ScInstruction* n = r.first; n && n != r.end; n = n->next)
        forEachGeneral(state, n, [&](uint32_t& id, uint32_t&, bool) {
          // The fixed input and output ids keep their place.
          if (id < kScIdInputBase) id += 4 * used;
        });
  }
  program->tempBase = maximum;
  state->options = 0;

  for (const Range& r : ranges)
    for (ScInstruction* n = r.first; n && n != r.end; n = n->next)
      forEachGeneral(state, n, [&](uint32_t& id, uint32_t& kind, bool) {
        if (id <= kHardwareRegisterLast) kind = kKindHardware;
      });
  program->currentClass = savedClass;
}
