// The mapping of one IL operand component onto a register kind and id, with
// the I/O signature marks, usage records and compile-state flags it leaves.
// Every register index that names a table entry is checked first: a mapping
// that fails writes nothing.
#include <algorithm>

#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"

namespace {

constexpr uint8_t kNo = 0xFF;     // kind of an unmapped type
constexpr uint8_t kLabel = 0xFE;  // mapped, to nothing

// Kind by IL type, kNo where the type is not mapped.
constexpr uint8_t kKinds[kScIlRegisterTypes] = {
    0,   6,   14,  0,   0,   0,   0,   kNo, 0,   0,    //  0- 9
    kNo, kNo, kNo, kNo, kNo, 0,   kNo, 6,   kLabel, 2, // 10-19
    0,   6,   kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo,  // 20-29
    kNo, kNo, kNo, kNo, kNo, kNo, kNo, 3,   kNo, 6,    // 30-39
    kNo, 0,   kNo, 14,  kNo, 7,   9,   0,   kNo, kNo,  // 40-49
    0,   kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo,  // 50-59
    kNo, 0,   10,  13,  kNo, kNo, kNo, kNo, kNo, 0,    // 60-69
    0,   0,   6,   6,   8,   7,   kNo, kNo, kNo, 7,    // 70-79
    7,   7,   kNo, 7,   7,   0,   0,                   // 80-86
};

// Folds the two marker kinds into a row: kNo becomes an unmapped row, while kLabel becomes a
// mapped row of kind 0, so a label cannot be told from a general register by its row alone.
constexpr ScIlRegisterRow makeRow(uint8_t kind) {
  if (kind == kNo) return {0, 0};
  return {1, kind == kLabel ? uint8_t(0) : kind};
}
struct RowTable {
  ScIlRegisterRow rows[kScIlRegisterTypes];
};
// Builds the rows in a constant expression, so the table needs no initialisation at run time. The
// kinds array is positional: a value inserted in the middle would shift the kind of each later
// type.
constexpr RowTable makeRows() {
  RowTable t{};
  for (uint32_t i = 0; i < kScIlRegisterTypes; ++i) t.rows[i] = makeRow(kKinds[i]);
  return t;
}
constexpr RowTable kRows = makeRows();

// Signature entry flag bits.
constexpr uint32_t kUsed = kScSignatureUsed;
constexpr uint32_t kMark4 = 1u << 4, kMark5 = 1u << 5, kMark7 = 1u << 7;
constexpr uint32_t kMarks47 = kMark4 | kMark7;  // 0x90

// Usages.
constexpr uint32_t kUsagePosition = 0, kUsagePointSize = 4, kUsageTexCoord = 5, kUsageSecondary = 6,
                   kUsageColor = 10, kUsageFog = 11, kUsageDepth = 12, kUsagePrivate33 = 33,
                   kUsageCoverage = 34;

constexpr uint32_t kDepthOutput = 8, kCoverageOutput = 9;
// 228 is 0xE4, the swizzle byte whose two-bit fields select x, y, z and w in that order (0, 1, 2,
// 3 from the low bits up).
constexpr uint32_t kIdentitySwizzleByte = 228;

// What one mapping works on. The helpers take it by reference because rangeOk() leaves its result
// in first and last; loops over components rely on that call having succeeded before them.
struct Context {
  const ScMapOperand* op;
  ScCompileState* state;
  const ScIlInstruction* record;
  ScInstruction* node;
  bool perComponent;
  uint32_t first = 0, last = 0;  // components the node writes, when perComponent

  // The version word holds the program type in the upper 16 bits, the major version in bits 8 to
  // 15 and the minor in bits 0 to 7. Low bits of 0x0104 therefore read as version 1.4.
  uint32_t programType() const { return state->versionWord >> 16; }
  uint32_t major() const { return state->versionWord >> 8 & 0xFF; }
  uint32_t minor() const { return state->versionWord & 0xFF; }
  bool pixel() const { return programType() == kScProgramPixel; }
  bool vertex() const { return programType() == kScProgramVertex; }
  bool legacyVertex() const { return vertex() && major() <= 2; }

  // The per-component range is usable: a node, and components x to w.
  bool rangeOk() {
    // Without per-component marking the node may be null, and first and last keep their zeros; the
    // callers then skip their component loops.
    if (!perComponent) return true;
    if (!node) return false;
    if (reduces()) {
      // A reduction (a whole dot product in one FMAC, the integer
      // multiply-accumulates) writes one component of its destination and
      // reads its sources from their selected component on: the range
      // starts at the operand's component and ends at w at the latest.
      first = op->component & 3;
      // The end is clamped instead of refused: an operand at component 2 with three extra
      // components gives the range 2 to 3.
      last = std::min(first + node->extraComponents, 3u);
      return node->extraComponents <= 3;
    }
    // Here the range comes from the node's own start component and must fit: start 1 with two
    // extra components gives 1 to 3, while start 2 with two extra would end at 4 and fails.
    first = node->startComponent();
    last = first + node->extraComponents;
    return node->extraComponents <= 3 && last <= 3;
  }
  bool reduces() const {
    const uint32_t l = scOpLow(node->opcode);
    return l == scOpLow(schw::kFmac) || l == scOpLow(schw::kImac24) || l == scOpLow(schw::kImac16);
  }
  // What marking needs: a usable component range.
  bool canMark() { return rangeOk(); }

  // Neither accessor checks its arguments. The mappers compare the register with the table size
  // first, and rangeOk() keeps the components within x to w.
  ScSignatureEntry& input(uint32_t reg, uint32_t c) { return state->inputTable.entries[reg][c]; }
  ScSignatureEntry& output(uint32_t reg, uint32_t c) { return state->outputTable.entries[reg][c]; }
  void raiseOutputs(uint32_t reg) {
    // highestOutput is a count, one past the largest index mapped so far: register 5 raises it to
    // at least 6, and a lower register leaves it alone.
    if (state->highestOutput < reg + 1) state->highestOutput = reg + 1;
  }
};

// Usage and index are overwritten, but flags are only added, so marks from an earlier mapping of
// the same entry survive. A mark that must be absent has to be cleared separately, as the callers
// do for kMark5.
void setUsage(ScSignatureEntry& e, uint32_t usage, uint32_t usageIndex, uint32_t flags) {
  e.usage = usage;
  e.usageIndex = usageIndex;
  e.flags |= flags;
}

// Register index of the loop counter `index` in the current phase; false
// without a program body or phase.
bool loopCounterPhase(Context& cx, ScPhase** phase) {
  ScProgram* program = cx.state->program;
  // The current phase indexes the phase array, so it is held against phaseCount before the pointer
  // is formed.
  if (!program || !program->phases || program->currentPhase >= cx.state->phaseCount) return false;
  *phase = &program->phases[program->currentPhase];
  return true;
}
// Must follow a successful loopCounterPhase(), since it may take a new loop number and there is no
// way back from that if the mapping then fails.
uint32_t loopCounterId(Context& cx, ScPhase* phase, uint32_t index, uint32_t component) {
  ScProgram* program = cx.state->program;
  // The first loop counter mapped in a phase claims the next free number; later ones in that phase
  // reuse it. Each number spans 64 register indices in the ids below.
  if (phase->loopReg == kScNoIndex) phase->loopReg = int32_t(program->loopCounterCount++);
  const uint32_t loop = uint32_t(phase->loopReg);
  // The fixed layout keeps the counter (x) in component w, where a call
  // hands it to its callee; the other components follow in turn, so each
  // has a value of its own (a loop's y counts its iterations).
  if (program->loopCounterBase == 0)
    return 4 * (0x1420 + index + 64 * loop) + ((component + 3) & 3);
  // With a base set, components keep their own order. Base 1, index 0, loop 0 and component x give
  // 4 × 0x1420 = 0x5080; the fixed layout puts y there and x at 0x5083.
  return 4 * (0x141F + program->loopCounterBase + index + 64 * loop) + component;
}

// One slot holds one register, so a later mapping of the same system value replaces the index
// recorded earlier.
void recordSystemValue(ScCompileState* state, ScSystemValueSlot slot, uint32_t index) {
  state->systemValues[slot].used = 1;
  state->systemValues[slot].reg = index;
}

// Inputs read as texture coordinates (types 3 in later pixel programs, 39).
bool mapTexCoordInput(Context& cx, ScMappedRegister& m, bool clearMark5) {
  const uint32_t reg = cx.op->index + 2;
  // The bound is put on the operand's index, not on the sum, so a huge index cannot wrap around in
  // the + 2 and pass.
  if (cx.op->index >= kScInputRegisters - 2 || !cx.canMark()) return false;
  m = {kScKindInput, reg};
  if (!cx.perComponent) return true;
  for (uint32_t c = cx.first; c <= cx.last; ++c) {
    scMarkSignatureComponent(cx.state, reg, c, 1);
    ScSignatureEntry& e = cx.input(reg, c);
    setUsage(e, kUsageTexCoord, cx.op->index, kMarks47);
    if (clearMark5) e.flags &= ~kMark5;
    // A node records one input only: the first component of the first such operand mapped. The
    // flag keeps later components and operands from replacing it. The node is known to exist here
    // because the per-component range check requires one.
    if (!(cx.node->inputFlags & kScInputRecorded)) {
      cx.node->inputReg = int32_t(reg);
      cx.node->inputComponent = int32_t(c);
      cx.node->inputFlags |= kScInputRecorded;
    }
  }
  return true;
}

bool mapInput(Context& cx, ScMappedRegister& m) {
  // The two special inputs are compared first, with the operand's unshifted index, and leave the
  // input table unmarked because they become system values 0 and 1.
  const ScRegisterSlot* special = cx.state->specialInputs;
  if (special[0].used && cx.op->index == special[0].reg) {
    m = {kScKindSystemValue, 0};
    return true;
  }
  if (special[1].used && cx.op->index == special[1].reg) {
    m = {kScKindSystemValue, 1};
    return true;
  }
  uint32_t reg = cx.op->index;
  // In 2.0 pixel programs registers 0 and 1 stay in place and the rest move up by 12, so register
  // 2 lands on entry 14, the first entry mapSecondaryInput() uses.
  if (cx.pixel() && cx.major() == 2 && cx.minor() == 0 && reg > 1) reg += 12;
  const bool colourInputs = cx.pixel() && cx.major() <= 2;
  if (reg >= kScInputRegisters || !cx.canMark()) return false;
  m = {kScKindInput, reg};
  if (cx.perComponent)
    for (uint32_t c = cx.first; c <= cx.last; ++c) scMarkSignatureComponent(cx.state, reg, c, 1);
  // Unlike the marking above, this covers all four components even when perComponent is off. The
  // usage index is the operand's own index, not the shifted register: index 2 is stored in entry
  // 14 with usage index 2.
  if (colourInputs)
    for (uint32_t c = 0; c < kScComponents; ++c)
      setUsage(cx.input(reg, c), kUsageColor, cx.op->index, kUsed | kMark4 | kMark5 | kMark7);
  return true;
}

bool mapConstant(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index, c = cx.op->component;
  if (index >= kScConstantRegisters || c >= kScComponents) return false;
  // The id packs the group of 16 registers from bit 14 up, the register within the group in bits 2
  // to 5 and the component in bits 0 and 1. Register 37, component y: 2 << 14 | 5 << 2 | 1 =
  // 32789.
  m = {kScKindConstant, (index / 16) << 14 | (index % 16) << 2 | c};
  ScConstantBank& bank = cx.state->constantBanks[index / kScBankRegisters];
  const uint32_t reg = index % kScBankRegisters;
  // Counts registers, not components, so the test has to come before the bit is set below;
  // afterwards the register would already look used.
  if (scBankRegisterMask(bank, reg) == 0) ++cx.state->usedFloatConstants;
  // Each mask word covers eight registers with four bits apiece: register 10 of the bank,
  // component z, is bit 4 × 2 + 2 = 10 of word 1.
  bank.usedMask[reg / 8] |= 1u << (4 * (reg % 8) + c);
  bank.flags |= kScBankReferenced;
  return true;
}

// An output register `reg` with id base + 4 × reg-relative index + component;
// marks every written component and gives its entries a usage.
struct OutputMark {
  // When false, the other three fields are ignored, flags included, and the entry keeps the usage
  // it has.
  bool setUsage;
  uint32_t usage, usageIndex, flags;
};
// Uses the range left by canMark() and does not check reg, so both checks belong before the call.
// Without perComponent it does nothing.
void markOutput(Context& cx, uint32_t reg, const OutputMark& mark) {
  if (!cx.perComponent) return;
  for (uint32_t c = cx.first; c <= cx.last; ++c) {
    scMarkSignatureComponent(cx.state, reg, c, 0);
    if (mark.setUsage) setUsage(cx.output(reg, c), mark.usage, mark.usageIndex, mark.flags);
  }
}

bool mapRasterOutput(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  if (index >= kScOutputRegisters || !cx.canMark()) return false;
  m = {kScKindGeneral, kScIdOutputBase + 4 * index + cx.op->component};
  OutputMark mark{false, 0, 0, kMarks47};
  // Vertex programs up to version 2 carry the meaning of these outputs in the register index, so
  // the usage is derived here. Other programs, and other indices, leave the entry's usage
  // untouched.
  if (cx.legacyVertex()) {
    mark.setUsage = true;
    switch (index) {
      case 0: mark.usage = kUsagePosition; break;
      case 1: mark.usage = kUsageFog; break;
      case 2: mark.usage = kUsagePointSize; break;
      case 15: mark.usage = kUsagePrivate33; break;
      default: mark.setUsage = false; break;
    }
  }
  markOutput(cx, index, mark);
  cx.raiseOutputs(index);
  return true;
}

bool mapAttributeOutput(Context& cx, ScMappedRegister& m) {
  // The colours of old programs are not contiguous in the output table: indices 0 to 3 go to
  // registers 3, 4, 13 and 14, and a larger index falls back to register 3.
  static constexpr uint32_t kLegacyColours[4] = {3, 4, 13, 14};
  const uint32_t index = cx.op->index;
  uint32_t reg = index;
  if (cx.major() <= 2) reg = index < 4 ? kLegacyColours[index] : kLegacyColours[0];
  if (reg >= kScOutputRegisters || !cx.canMark()) return false;
  m = {kScKindGeneral, kScIdOutputBase + 4 * reg + cx.op->component};
  // For the old layout this undoes the table above: registers 3 and 4 give usage index 0 and 1,
  // registers 13 and 14 give 2 and 3.
  markOutput(cx, reg, {true, kUsageColor, reg <= 4 ? reg - 3 : reg - 11, kMarks47});
  cx.raiseOutputs(reg);
  return true;
}

bool mapTexCoordOutput(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  const bool legacy = cx.legacyVertex();
  const uint32_t reg = legacy ? index + 5 : index;
  // The index is tested as well as the register because index + 5 can wrap to a small number. Old
  // vertex programs also need an index inside texCoords, which is smaller in purpose: it has one
  // record per texture coordinate.
  if (index >= kScOutputRegisters || reg >= kScOutputRegisters ||
      (legacy && index >= kScTexCoordUsages) || !cx.canMark())
    return false;
  m = {kScKindGeneral, kScIdOutputBase + 4 * reg + cx.op->component};
  if (legacy) {
    markOutput(cx, reg, {true, kUsageTexCoord, index, kMarks47});
    if (cx.perComponent) {
      ScTexCoordUsage& t = cx.state->texCoords[index];
      t.used = 1;
      t.reg = reg;
      for (uint32_t c = cx.first; c <= cx.last; ++c) t.componentMask |= 1u << c;
      // Recounted from the accumulated mask, so writing a component twice does not count it twice:
      // x followed by xy gives mask 3 and count 2.
      t.count = uint32_t(__builtin_popcount(t.componentMask & 0xF));
    }
  } else {
    markOutput(cx, reg, {false, 0, 0, 0});
  }
  cx.raiseOutputs(reg);
  return true;
}

bool mapColourOutput(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  if (index >= kScOutputRegisters || !cx.canMark()) return false;
  m = {kScKindGeneral, kScIdOutputBase + 4 * index + cx.op->component};
  markOutput(cx, index, {true, kUsageColor, index, 0});
  // Colour outputs are tracked by this mask, one bit per index; highestOutput is not raised for
  // them here.
  cx.state->outputMask |= 1u << index;
  return true;
}

// The operand's index plays no part: depth has one fixed register, and the type only selects the
// flags.
bool mapDepthOutput(Context& cx, ScMappedRegister& m, uint32_t type) {
  if (!cx.canMark()) return false;
  m = {kScKindGeneral, kScIdOutputBase + 4 * kDepthOutput + cx.op->component};
  markOutput(cx, kDepthOutput, {true, kUsageDepth, 0, 0});
  cx.state->depthFlags |= kScDepthWritten;
  // Type 9 is plain depth. Types 85 and 86 both set the conservative flag, and 85 adds the
  // greater-equal flag, whose absence tells 86 apart.
  if (type != 9) cx.state->depthFlags |= kScDepthConservative;
  if (type == 85) cx.state->depthFlags |= kScDepthGreaterEqual;
  return true;
}

// Outputs of SM4/SM5 programs: patch constants in the patch-constant phases
// of hull programs, else the output table.
bool mapSm4Output(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  const ScProgram* program = cx.state->program;
  // Phase kinds 3 and 4 write to the patch table and leave the output table, outputMask and
  // highestOutput alone.
  const bool patch = cx.programType() == kScProgramHull && program &&
                     (program->hullPhaseKind == 3 || program->hullPhaseKind == 4);
  if (index >= kScOutputRegisters || !cx.rangeOk()) return false;
  if (patch) {
    m = {kScKindGeneral, kScIdPatchBase + 4 * index + cx.op->component};
    if (cx.perComponent)
      for (uint32_t c = cx.first; c <= cx.last; ++c)
        cx.state->patchTable.entries[index][c].flags |= kUsed;
    return true;
  }
  // Pixel outputs other than depth and coverage name a colour target.
  uint32_t targetBit = 0;
  if (cx.pixel()) {
    // The component indexes the signature entry on the next line, so it is checked even when
    // perComponent is off and no range is computed.
    if (cx.op->component >= kScComponents) return false;
    const ScSignatureEntry& e = cx.output(index, cx.op->component);
    if (e.usage != kUsageDepth && e.usage != kUsageCoverage) {
      // The index becomes a shift count in a 32-bit mask. The bit is only kept in targetBit until
      // the remaining check has passed, so that a failure leaves outputMask as it was. Usage index
      // 2 gives bit value 4.
      if (e.usageIndex >= 32) return false;
      targetBit = 1u << e.usageIndex;
    }
  }
  if (!cx.canMark()) return false;
  m = {kScKindGeneral, kScIdOutputBase + 4 * index + cx.op->component};
  markOutput(cx, index, {false, 0, 0, 0});
  cx.state->outputMask |= targetBit;
  cx.raiseOutputs(index);
  return true;
}

bool mapSecondaryOutput(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  if (index >= kScOutputRegisters - 16 || !cx.canMark()) return false;
  // Secondary outputs start at register 16, hence 0x40 = 4 × 16. Index 1, component x, has offset
  // 0x44, which is the id register 17 would get, in step with the index + 16 used for marking.
  m = {kScKindGeneral, kScIdOutputBase + 0x40 + 4 * index + cx.op->component};
  markOutput(cx, index + 16, {true, kUsageSecondary, index, 0});
  cx.raiseOutputs(index + 16);
  return true;
}

bool mapSecondaryInput(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  if (index >= kScInputRegisters - 14 || !cx.canMark()) return false;
  const uint32_t reg = index + 14;
  m = {kScKindInput, reg};
  if (cx.perComponent)
    for (uint32_t c = cx.first; c <= cx.last; ++c) {
      scMarkSignatureComponent(cx.state, reg, c, 1);
      ScSignatureEntry& e = cx.input(reg, c);
      setUsage(e, kUsageSecondary, index, kUsed | kMarks47);
      // Has to be done explicitly, since setUsage() only adds flags and the entry may carry this
      // mark already.
      e.flags &= ~kMark5;
    }
  return true;
}

bool mapMiscInput(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  // Indices 32 and 33 keep their place; the others are moved up by 10, so index 3 reads entry 13.
  const uint32_t reg = (index == 32 || index == 33) ? index : index + 10;
  if (index >= kScInputRegisters || reg >= kScInputRegisters || !cx.canMark()) return false;
  m = {kScKindInput, reg};
  if (cx.perComponent)
    for (uint32_t c = cx.first; c <= cx.last; ++c) scMarkSignatureComponent(cx.state, reg, c, 1);
  return true;
}

// Like depth, coverage has a fixed register and ignores the operand's index.
bool mapCoverageOutput(Context& cx, ScMappedRegister& m) {
  if (!cx.canMark()) return false;
  m = {kScKindGeneral, kScIdOutputBase + 4 * kCoverageOutput + cx.op->component};
  markOutput(cx, kCoverageOutput, {true, kUsageCoverage, 0, 0});
  cx.state->coverageWritten = 1;
  return true;
}

bool mapLoopCounter(Context& cx, ScMappedRegister& m) {
  ScPhase* phase = nullptr;
  if (!loopCounterPhase(cx, &phase)) return false;
  m = {kScKindGeneral, loopCounterId(cx, phase, cx.op->index, cx.op->component)};
  return true;
}

// Type 61: a register read together with a second value the node takes as
// an immediate in source 1.
bool mapPairedRead(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  if (!cx.node || !cx.record || !cx.canMark()) return false;
  // The index limit matters only for marking, which touches the input table; without it the index
  // goes into the id alone.
  if (cx.perComponent && index >= kScInputRegisters) return false;
  ScPhase* phase = nullptr;
  const bool loopCounter = cx.op->subKind == 15;
  // The phase is resolved before the node is changed, because the id calculation and the writes to
  // source 1 below have no failure path.
  if (loopCounter && !loopCounterPhase(cx, &phase)) return false;
  m = {kScKindGeneral, loopCounter ? loopCounterId(cx, phase, index, cx.op->component)
                                   : 4 * index + cx.op->component};
  // The second value comes from slot 1 of the IL record, which is why this mapping needs both a
  // record and a node. Whatever source 1 held before is overwritten.
  cx.node->src[1].kind = kScKindImmediate;
  cx.node->src[1].reg = cx.record->slot[1].index;
  cx.node->groupFlags |= 1u << 6;
  if (cx.perComponent)
    for (uint32_t c = cx.first; c <= cx.last; ++c) scMarkSignatureComponent(cx.state, index, c, 1);
  return true;
}

// Marks the same patch table that mapSm4Output() marks for patch constants, so one table shows
// entries that were written or read.
bool mapPatchInput(Context& cx, ScMappedRegister& m) {
  const uint32_t index = cx.op->index;
  if (index >= kScOutputRegisters || !cx.rangeOk()) return false;
  m = {kScKindPatchInput, index};
  if (cx.perComponent)
    for (uint32_t c = cx.first; c <= cx.last; ++c) cx.state->patchTable.entries[index][c].flags |= kUsed;
  return true;
}

uint32_t predicateId(const ScMapOperand* op) {
  // An identity swizzle stands in the component field when no single component was selected; it is
  // taken as x, since adding 228 would name a different register.
  const uint32_t c = op->component == kIdentitySwizzleByte ? 0 : op->component;
  // High indices are moved down by range. Index 3072, component x, gives 12288 − 0x2400 = 3072,
  // and index 4096 gives 16384 − 0x3000 = 4096. Below 3072 the id is simply 4 × index + component.
  uint32_t id = 4 * op->index + c;
  if (op->index > 4095) id -= 0x3000;
  else if (op->index >= 3072) id -= 0x2400;
  return id;
}

// Dispatches on the IL type. Cases that need no table checks are mapped in place, the others go to
// a helper. A type marked as mapped in kKinds needs a case here too, or it ends in the default and
// fails.
bool mapType(Context& cx, ScMappedRegister& m) {
  const ScMapOperand* op = cx.op;
  const uint32_t index = op->index, c = op->component;
  switch (op->type) {
    case 0: m = {kScKindGeneral, 4 * index + c}; return true;
    case 1: return mapInput(cx, m);
    case 2: return mapConstant(cx, m);
    case 3:
      // Type 3 has two meanings: an input in pixel programs from version 1.4 on, and a general
      // register everywhere else. Its row in kRows can show only one kind, so the choice is made
      // here.
      if (cx.pixel() && (cx.major() > 1 || cx.minor() > 3)) return mapTexCoordInput(cx, m, false);
      m = {kScKindGeneral, kScIdJoinInstance + 4 * index + c};
      return true;
    case 4: return mapRasterOutput(cx, m);
    case 5: return mapAttributeOutput(cx, m);
    case 6: return mapTexCoordOutput(cx, m);
    case 8: return mapColourOutput(cx, m);
    case 9: case 85: case 86: return mapDepthOutput(cx, m, op->type);
    case 15: return mapLoopCounter(cx, m);
    case 17: return mapMiscInput(cx, m);
    case 19: m = {kScKindPredicate, predicateId(op)}; return true;
    case 20: return mapSecondaryOutput(cx, m);
    case 21: return mapSecondaryInput(cx, m);
    case 37: m = {kScKindImmediate, 0}; return true;
    case 39: return mapTexCoordInput(cx, m, true);
    case 41: return mapSm4Output(cx, m);
    case 43:
      // The buffer number is a bit position in the 32-bit constantBuffersUsed mask, so 32 and
      // above must be refused before the shift.
      if (op->index2 >= 32) return false;
      m = {kScKindConstant, op->index2 << 14 | index << 2 | c};
      cx.state->constantBuffersUsed |= 1u << op->index2;
      // The buffer's slot record tells the stage emission which uniform
      // buffers the code reads.
      if (op->index2 < kScConstantSlots) cx.state->constantSlots[op->index2].used |= 1;
      return true;
    case 45: {
      const uint32_t t = cx.programType();
      // The system value register depends on the stage: 8 in hull programs, 9 in domain programs
      // and 2 in the others.
      m = {kScKindSystemValue, t == kScProgramHull ? 8u : t == kScProgramDomain ? 9u : 2u};
      recordSystemValue(cx.state, kScSvPrimitiveId, index);
      return true;
    }
    case 46: m = {kScKindNull, 0}; return true;
    case 47: return mapCoverageOutput(cx, m);
    case 50:
      if (!scFindOperandArray(cx.state, op->index2)) return false;
      // Each array owns 256 ids, room for 64 registers of four components. Array 1, register 2,
      // component w is at offset 256 + 8 + 3 = 267.
      m = {kScKindGeneral, kScIdIndexableBase + 256 * op->index2 + 4 * index + c};
      return true;
    case 61: return mapPairedRead(cx, m);
    case 62: m = {kScKindFixed62, 0}; return true;
    case 63: m = {kScKindFixed63, 0}; return true;
    // These three instance and control point ids leave the component out, so each swizzle of the
    // operand maps to the same id.
    case 69: m = {kScKindGeneral, kScIdControlPointId + 4 * index}; return true;
    case 70: m = {kScKindGeneral, kScIdForkInstance + 4 * index}; return true;
    case 71: m = {kScKindGeneral, kScIdJoinInstance + 4 * index}; return true;
    case 72: case 73: m = {kScKindInput, index}; return true;
    case 74: return mapPatchInput(cx, m);
    case 75:
      m = {kScKindSystemValue, 6};
      recordSystemValue(cx.state, kScSvDomainPoint, index);
      return true;
    case 79: case 80:
      m = {kScKindSystemValue, 4};
      // Thread id and group id share system value register 4, as does the id within the group
      // below; the slot recorded here is what keeps them apart.
      recordSystemValue(cx.state, op->type == 79 ? kScSvThreadId : kScSvThreadGroupId, index);
      return true;
    case 81: case 83:
      m = {kScKindSystemValue, 4};
      recordSystemValue(cx.state, kScSvThreadIdInGroup, index);
      return true;
    case 84:
      m = {kScKindSystemValue, 7};
      recordSystemValue(cx.state, kScSvGsInstanceId, index);
      return true;
    default:
      return false;
  }
}

}  // namespace

// The table has static storage, so the caller must not free it. The count is optional.
const ScIlRegisterRow* scIlRegisterTable(uint32_t* count) {
  if (count) *count = kScIlRegisterTypes;
  return kRows.rows;
}

// Returns 1 when the operand is mapped and 0 otherwise. The type is checked first because it
// indexes kRows. Record and node may be null for the types that do not use them, but perComponent
// with a null node fails wherever components have to be marked.
uint32_t scMapIlOperandRegister(const ScMapOperand* operand, ScMappedRegister* out,
                                ScCompileState* state, const ScIlInstruction* record,
                                ScInstruction* node, uint32_t perComponent) {
  if (!operand || !out || !state || operand->type >= kScIlRegisterTypes) return 0;
  if (!kRows.rows[operand->type].mapped) return 0;
  // Succeeds without writing *out, so a caller must not read the result for a label.
  if (operand->type == 18) return 1;  // a label maps to nothing
  Context cx{operand, state, record, node, perComponent != 0};
  // The result is built in a local and copied on success only, because a helper may have filled it
  // in part before failing.
  ScMappedRegister m{};
  if (!mapType(cx, m)) return 0;
  *out = m;
  return 1;
}
