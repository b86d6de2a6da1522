// The I/O signature tables of a compile: their set-up and lookup, the
// perspective correction of interpolated pixel inputs with the marking of
// texture coordinates the interpolation can deliver directly, the
// constant-colour query and the summaries.
#include "shaderbackend/compile/signature.h"

#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/lists.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/regvalues.h"

namespace {

constexpr uint32_t kLastRegister = kScInputRegisters - 1;
constexpr uint32_t kUsagePosition = 0, kUsageTexCoord = 5, kUsageColour = 10, kUsageFace = 29,
                   kUsageAnyInterpolated = 30, kUsageInterpolatedW = 32;
constexpr uint8_t kClearedFlags = 0x0F;       // bits 0-3
constexpr uint8_t kClearedPatchFlags = 0x0B;  // bits 0, 1 and 3
constexpr uint32_t kNoLocation = 0xFFFFFFFFu;
constexpr uint32_t kCorrectedState = 1u << 0 | 1u << 2;

constexpr uint64_t kOptionDirectTexCoords = 1ull << 29;
constexpr uint32_t kChipType17 = 17;

// Hardware words.
constexpr uint32_t kOpIntpLinear = 0x84031401, kOpIntpCentroid = 0x84031402,
                   kOpIntpSamp = 0x84831420;
constexpr uint32_t kOpIntpMovPosIs = 0x84051425, kOpIntpMovIdx = 0x84011426,
                   kOpIntpMovPos2 = 0x84811422, kOpIntpMovPos = 0x84811424;
constexpr uint32_t kOpRcp = 0x80030d00, kOpFmul = 0xa0070801, kOpMovImm = 0x80411f00;
constexpr uint32_t kIntpLowFirst = 5120, kIntpLowLast = 5185;
constexpr uint32_t kIntpLowCentroid = 0x1402, kIntpLowSamp = 0x1420, kIntpLowSampIs = 0x1421;
constexpr uint32_t kNoValue = 0xFFFFFFFFu;

// The interpolated w of input register 32, one component per mode, and the
// fixed registers that hold its reciprocal.
constexpr uint32_t kWRegister = 32;
enum Mode : uint32_t { kLinear, kCentroid, kSampleRate, kModes };
constexpr uint32_t kModeWord[kModes] = {kOpIntpLinear, kOpIntpCentroid, kOpIntpSamp};
constexpr uint32_t kReciprocalId[kModes] = {16384, 16388, 16392};

// IL register types and controls.
constexpr uint32_t kIlInput = 1, kIlTexture = 3, kIlSampler = 10;
constexpr uint32_t kTexProjected = 1;
constexpr uint32_t kCubeTexture = 3;

bool isPixel(const ScCompileState* state) { return state->versionWord >> 16 == kScProgramPixel; }
uint32_t majorVersion(const ScCompileState* state) { return state->versionWord >> 8 & 0xFF; }

bool used(const ScSignatureEntry& e) { return e.flags & kScSignatureUsed; }

bool entryMatches(const ScSignatureEntry& e, uint32_t usage, uint32_t index) {
  if (!used(e)) return false;
  const bool indexMatches = index == kScAnyIndex || index == e.usageIndex;
  if (e.usage == usage) return indexMatches;
  if (usage == kScAnyUsage) return indexMatches;
  return usage == kUsageAnyInterpolated && index == kScAnyIndex &&
         (e.flags & kScSignatureInterpolated);
}

bool hasEntry(const ScSignatureTable* table, uint32_t usage, uint32_t index) {
  uint32_t reg = 0, component = 0;
  return scFindSignatureEntry(table, &reg, &component, usage, index) != 0;
}

ScPhase* phaseZero(ScCompileState* state) {
  ScProgram* program = state->program;
  if (!program || !program->phases || state->phaseCount == 0) return nullptr;
  return &program->phases[0];
}

// One phase whose phase 0 has at most one block (no block records count as one).
bool singleBlockProgram(ScCompileState* state) {
  if (state->phaseCount > 1) return false;
  const ScPhase* phase = phaseZero(state);
  if (!phase || !phase->blocks) return true;
  uint32_t blocks = 0;
  for (uint32_t b = kScFirstBlock; b < phase->blockCount && phase->blocks[b].valid; ++b) ++blocks;
  return blocks <= 1;
}

// ---- IL patterns ------------------------------------------------------------------------

bool reads(const ScIlOperand& s, uint32_t type, uint32_t number) {
  return s.type == type && s.index == number;
}
bool writes(const ScIlInstruction* il, uint32_t type, uint32_t number) {
  return il->hasDest() && il->dst[0].type == type && il->dst[0].index == number;
}

// Components of (type, number) any source 0-4 of `il` may read: every
// selector counts, so an instruction that reads more than it writes (a dot
// product) is never taken for one that reads less.
uint32_t readComponents(const ScIlInstruction* il, uint32_t type, uint32_t number) {
  uint32_t mask = 0;
  for (uint32_t i = 0; i < kScIlSources; ++i) {
    if (!il->hasSource(i) || !reads(il->slot[i], type, number)) continue;
    for (uint32_t c = 0; c < 4; ++c) mask |= 1u << (il->slot[i].swizzle[c] & 3);
  }
  return mask;
}

// The input register an interpolated coordinate source names: v#, and the
// texture registers t# of pixel versions before 3.0; kScNone otherwise or
// outside the table.
uint32_t coordinateRegister(const ScCompileState* state, const ScIlOperand& s) {
  if (s.type == kIlInput) return s.index < kScInputRegisters ? s.index : kScNone;
  const uint32_t major = majorVersion(state);
  if (s.type == kIlTexture && major >= 1 && major < 3)
    return s.index < kScInputRegisters - 2 ? s.index + 2 : kScNone;
  return kScNone;
}

void markDirect(ScIlInstruction* il, uint32_t reg) {
  il->texFlags |= kScIlDirectTexCoord;
  il->setTexCoordRegister(reg);
}

// rcp of an input component whose next reader multiplies it into the same
// input: the projective division of a texture coordinate.
void matchProjectiveRcp(ScCompileState* state, ScIlInstruction* rcp) {
  if (!rcp->hasDest() || !rcp->hasSource(0) || rcp->slot[0].type != kIlInput) return;
  const uint32_t input = rcp->slot[0].index;
  if (input >= kScInputRegisters) return;
  const ScIlDestOperand& d = rcp->dst[0];
  const uint32_t wrote = d.writeMask & 15;
  if (!wrote) return;

  ScIlInstruction* reader = rcp->next;
  for (; reader; reader = reader->next) {
    if (readComponents(reader, d.type, d.index)) break;
    if (writes(reader, d.type, d.index)) return;  // the result is gone before anything reads it
  }
  if (!reader || (reader->opcode != kScIl3Mul && reader->opcode != kScIl3Mad)) return;
  if (reader->opcode == kScIl3Mad && reader->hasSource(2) &&
      reads(reader->slot[2], d.type, d.index))
    return;
  uint32_t via = 2;
  for (uint32_t i = 0; i < 2 && via == 2; ++i)
    if (reader->hasSource(i) && reads(reader->slot[i], d.type, d.index)) via = i;
  if (via == 2) return;
  const uint32_t other = 1 - via;
  if (!reader->hasSource(other) || !reads(reader->slot[other], kIlInput, input)) return;
  if (!reader->hasDest()) return;

  bool onlyWritten = true;
  for (uint32_t c = 0; c < 4; ++c)
    if (reader->dst[0].writeMask >> c & 1)
      onlyWritten = onlyWritten && (wrote >> (reader->slot[via].swizzle[c] & 3) & 1);
  const bool overwrites =
      writes(reader, d.type, d.index) && (reader->dst[0].writeMask & wrote) == wrote;
  const bool deadAfter =
      overwrites || scRegisterReadBeforeWrite(state, reader->next, d.type, d.index, wrote) == 0;
  if (onlyWritten && deadAfter) {
    markDirect(rcp, input);
    markDirect(reader, input);
    return;
  }
  if (singleBlockProgram(state)) return;
  rcp->texFlags |= kScIlPairedTexCoord;
  reader->texFlags |= kScIlPairedTexCoord;
  rcp->pairedWith = reader;
  reader->pairedWith = rcp;
}

bool isDp3(const ScIlInstruction* il) {
  return il && (il->opcode == kScIl3Dp3 || il->opcode == kScIl4Dp3) && il->hasDest();
}

// The coordinate register `il` reads through source 0 or 1: `want` when it
// reads that one, else the first it reads; kScNone when it reads none.
uint32_t dp3Coordinate(const ScCompileState* state, const ScIlInstruction* il, uint32_t want) {
  uint32_t found = kScNone;
  for (uint32_t i = 0; i < 2; ++i) {
    if (!il->hasSource(i)) continue;
    const uint32_t reg = coordinateRegister(state, il->slot[i]);
    if (reg == kScNone) continue;
    if (reg == want) return reg;
    if (found == kScNone) found = reg;
  }
  return found;
}

// Three dp3 of one coordinate into x, y and z of one register, sampled from
// a cube map: the transform of a cube-map coordinate.
void matchCubeTransform(ScCompileState* state, ScIlInstruction* first) {
  ScIlInstruction* dots[3] = {first, nullptr, nullptr};
  for (uint32_t k = 1; k < 3; ++k) dots[k] = dots[k - 1] ? dots[k - 1]->next : nullptr;
  const ScIlDestOperand& d = first->dst[0];
  uint32_t reg = kScNone, cover = 0;
  for (ScIlInstruction* dot : dots) {
    if (!isDp3(dot) || !writes(dot, d.type, d.index)) return;
    const uint32_t r = dp3Coordinate(state, dot, reg);
    if (r == kScNone || (reg != kScNone && r != reg)) return;
    reg = r;
    cover |= dot->dst[0].writeMask;
  }
  if ((cover & 7) != 7) return;
  ScIlInstruction* tex = dots[2]->next;
  if (!tex || tex->opcode != kScIl3Tex || !tex->hasSource(0) || !tex->hasSource(1)) return;
  if (!reads(tex->slot[0], d.type, d.index) || tex->slot[1].type != kIlSampler) return;
  const uint32_t sampler = tex->slot[1].index;
  if (sampler >= kScSm3Samplers || state->samplerTypes[sampler] != kCubeTexture) return;
  for (ScIlInstruction* dot : dots) markDirect(dot, reg);
  markDirect(tex, reg);
}

// A projected sample of a texture register, or of an input declared as a
// texture coordinate.
void matchProjectedSample(ScCompileState* state, ScIlInstruction* tex) {
  if (tex->control != kTexProjected || !tex->hasSource(0)) return;
  const ScIlOperand& s = tex->slot[0];
  const uint32_t reg = coordinateRegister(state, s);
  if (reg == kScNone) return;
  if (s.type == kIlInput) {
    uint32_t found = reg, component = 0;
    if (!scFindSignatureEntry(&state->inputTable, &found, &component, kUsageTexCoord,
                              kScAnyIndex) ||
        found != reg)
      return;
  }
  markDirect(tex, reg);
}

// ---- hardware instructions --------------------------------------------------------------

// A fresh node in front of `at`; `at` stays the same node. Null when the
// node array cannot grow.
ScInstruction* insertBefore(ScCompileState* state, ScPhase* phase, ScInstruction* at) {
  const bool first = phase->first == at;
  ScInstruction* pos = at;
  if (scInsertInstruction(&pos, state, nullptr, 1) != kScOk) return nullptr;
  if (first) phase->first = pos;
  return pos;
}
ScInstruction* insertAfter(ScCompileState* state, ScPhase* phase, ScInstruction* at) {
  const bool last = phase->last == at;
  ScInstruction* pos = at;
  if (scInsertInstruction(&pos, state, nullptr, 0) != kScOk) return nullptr;
  if (last) phase->last = pos;
  return pos;
}

void setGeneral(ScOperand& s, uint32_t id) {
  s.reg = id;
  s.kind = kScKindGeneral;
}

ScIlInstruction* ilRecord(ScCompileState* state, int32_t index) {
  if (index < 0 || uint32_t(index) >= scChunkedArrayCount(&state->ilArray)) return nullptr;
  return static_cast<ScIlInstruction*>(scChunkedArrayAt(&state->ilArray, uint32_t(index)));
}

// The input register an interpolation word reads that the correction may
// rewrite, or kScNone: the position and index moves, words outside the
// interpolation range, the interpolated w itself, registers outside the
// table, and reads its IL instruction takes uncorrected (a direct texture
// coordinate of that register, or an eval instruction).
uint32_t correctableInput(ScCompileState* state, const ScInstruction* n) {
  const uint32_t low = scOpLow(n->opcode);
  if (low < kIntpLowFirst || low > kIntpLowLast) return kScNone;
  if (n->opcode == kOpIntpMovPosIs || n->opcode == kOpIntpMovIdx || n->opcode == kOpIntpMovPos2 ||
      n->opcode == kOpIntpMovPos)
    return kScNone;
  if (n->src[0].kind != kScKindInput) return kScNone;
  const uint32_t reg = n->src[0].reg;
  if (reg >= kScInputRegisters || reg == kWRegister) return kScNone;
  if (const ScIlInstruction* il = ilRecord(state, n->ilIndex)) {
    if ((il->texFlags & kScIlDirectTexCoord) && il->texCoordRegister() == reg) return kScNone;
    if (il->opcode >= kScIl4EvalSnapped && il->opcode <= kScIl4EvalCentroid) return kScNone;
  }
  return reg;
}

Mode modeOf(const ScInstruction* n) {
  const uint32_t low = scOpLow(n->opcode);
  if (low == kIntpLowCentroid) return kCentroid;
  if (low == kIntpLowSamp || low == kIntpLowSampIs) return kSampleRate;
  return kLinear;
}

// `m` continues the run that `n` starts: the same word, mode, input register
// and destination register.
bool continuesRun(ScCompileState* state, const ScInstruction* m, const ScInstruction* n,
                  uint32_t input) {
  return m->opcode == n->opcode && correctableInput(state, m) == input &&
         m->src[1].kind == n->src[1].kind && m->src[1].reg == n->src[1].reg &&
         m->dst.kind == n->dst.kind && (m->dst.reg & ~3u) == (n->dst.reg & ~3u);
}

// Destination components a node writes: its first component and the
// consecutive ones after it.
uint32_t writtenComponents(const ScInstruction* n) {
  const uint32_t count = (n->extraComponents > 3 ? 3 : n->extraComponents) + 1;
  uint32_t mask = 0;
  for (uint32_t k = 0; k < count; ++k) mask |= 1u << ((n->dst.reg + k) & 3);
  return mask;
}

uint32_t freshId(ScProgram* program) { return 4 * ++program->freshIdCounter - 67200; }

// Gives the run `first`..`last` of interpolations of `input` a fresh register
// and multiplies each used component back into the old one by the mode's
// reciprocal w. Returns the last node of the rewritten run (the last
// multiply), or null when the node array cannot grow.
ScInstruction* correctRun(ScCompileState* state, ScPhase* phase, ScInstruction* first,
                          ScInstruction* last, uint32_t input) {
  const uint32_t base = first->dst.reg & ~3u;
  const uint32_t fresh = freshId(state->program);
  uint32_t written = 0;
  for (ScInstruction* n = first;; n = n->next) {
    written |= writtenComponents(n);
    n->dst.reg = fresh + (n->dst.reg & 3);
    if (n == last) break;
  }
  const uint32_t reciprocal = kReciprocalId[modeOf(first)];
  ScInstruction* at = last;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(written >> c & 1) || !used(state->inputTable.entries[input][c])) continue;
    ScInstruction* mul = insertAfter(state, phase, at);
    if (!mul) return nullptr;
    mul->opcode = kOpFmul;
    mul->dst.reg = base + c;
    mul->dst.kind = last->dst.kind;
    setGeneral(mul->src[0], fresh + c);
    setGeneral(mul->src[1], reciprocal);
    mul->ilIndex = last->ilIndex;
    mul->sourceTag = last->sourceTag;
    // The multiply reads the input component too: a variant that takes the
    // component as a constant turns it into a move of the value.
    mul->inputReg = int32_t(input);
    mul->inputComponent = int32_t(c);
    mul->inputFlags |= kScInputRecorded;
    at = mul;
  }
  return at;
}

}  // namespace

void scInitSignatureTables(ScCompileState* state) {
  if (!state) return;
  ScSignatureTable& in = state->inputTable;
  in.registerCount = kScInputRegisters;
  in.word1 = 0;
  for (auto& reg : in.entries)
    for (ScSignatureEntry& e : reg) {
      e.flags = uint8_t(e.flags & ~kClearedFlags);
      e.usage = kScUsageNone;
      e.interpolation = 0;
      e.refs1 = nullptr;
      e.refs2 = nullptr;
    }

  ScSignatureTable& out = state->outputTable;
  out.registerCount = kScOutputRegisters;
  out.word1 = 0;
  for (uint32_t r = 0; r < kScInputRegisters; ++r)
    for (ScSignatureEntry& e : out.entries[r]) {
      if (r < kScOutputRegisters) {
        e.flags = uint8_t(e.flags & ~kClearedFlags);
        e.usage = kScUsageNone;
        e.location = kNoLocation;
      } else {
        // Outside the output registers: never used, whatever a compile left.
        e = scSignatureEntry(0, kScUsageNone, 0, kNoLocation);
      }
    }

  if (state->versionWord >> 16 != kScProgramHull) return;
  ScSignatureTable& patch = state->patchTable;
  patch.registerCount = kScInputRegisters;
  patch.word1 = 0;
  for (auto& reg : patch.entries)
    for (ScSignatureEntry& e : reg) {
      e.flags = uint8_t(e.flags & ~kClearedPatchFlags);
      e.usage = kScUsageNone;
      e.location = kNoLocation;
    }
}

uint32_t scFindSignatureEntry(const ScSignatureTable* table, uint32_t* reg, uint32_t* component,
                              uint32_t usage, uint32_t usageIndex) {
  if (!table || !reg || !component) return 0;
  uint32_t r = *reg, c = *component;
  if (r > kLastRegister) return 0;
  if (c > 3) {
    if (r == kLastRegister) return 0;
    ++r;
    c = 0;
  }
  for (; r <= kLastRegister; ++r, c = 0)
    for (; c < kScComponents; ++c)
      if (entryMatches(table->entries[r][c], usage, usageIndex)) {
        *reg = r;
        *component = c;
        return 1;
      }
  return 0;
}

void scMarkDirectTexcoordSamples(ScCompileState* state) {
  if (!state || !isPixel(state) || !(state->options & kOptionDirectTexCoords)) return;
  for (ScIlInstruction* il = state->firstIl; il; il = il->next) {
    if (il->opcode == kScIl3Rcp) matchProjectiveRcp(state, il);
    else if (isDp3(il)) matchCubeTransform(state, il);
    else if (il->opcode == kScIl3Tex) matchProjectedSample(state, il);
  }
}

uint32_t scCorrectInterpolatedInputs(ScHost* host, ScCompileState* state) {
  if (!state || !isPixel(state)) return kScOk;
  scMarkDirectTexcoordSamples(state);

  // Inputs that need the correction, and the modes they are interpolated in.
  bool voted[kModes] = {};
  bool any = false;
  for (auto& reg : state->inputTable.entries)
    for (ScSignatureEntry& e : reg) {
      if (!used(e) || !(e.flags & kScSignaturePerspective)) continue;
      if (e.usage == kUsagePosition || e.usage == kUsageInterpolatedW || e.usage == kUsageFace)
        continue;
      e.interpolation |= kCorrectedState;
      const Mode mode = (e.flags & kScSignatureCentroid)      ? kCentroid
                        : (e.flags2 & kScSignatureSampleRate) ? kSampleRate
                                                              : kLinear;
      voted[mode] = true;
      any = true;
    }
  if (!any) return kScOk;

  ScPhase* phase = phaseZero(state);
  if (!phase || !phase->first) return kScBadProgram;
  const ScHost* h = host ? host : state->host;
  const uint32_t chip = h ? h->chipFamily : 0;

  // The interpolated w of each mode, then its reciprocal in place, in front
  // of the program.
  ScInstruction* const start = phase->first;
  static constexpr Mode kInterpolationOrder[kModes] = {kLinear, kCentroid, kSampleRate};
  for (Mode mode : kInterpolationOrder) {
    if (!voted[mode]) continue;
    ScSignatureEntry& w = state->inputTable.entries[kWRegister][mode];
    w.flags |= kScSignatureUsed | kScSignatureInterpolated | kScSignaturePerspective;
    if (mode == kSampleRate) w.flags2 |= kScSignatureSampleRate;
    w.usage = kUsageInterpolatedW;
    w.usageIndex = mode;
    ScInstruction* n = insertBefore(state, phase, start);
    if (!n) return kScOutOfMemory;
    n->opcode = kModeWord[mode];
    n->dst.reg = kReciprocalId[mode];
    n->dst.kind = kScKindGeneral;
    n->src[0].reg = kWRegister;
    n->src[0].kind = kScKindInput;
    n->src[0].setComponent(mode);
    n->inputReg = int32_t(kWRegister);
    n->inputComponent = int32_t(mode);
    n->inputFlags |= kScInputRecorded;
    if (mode == kSampleRate && chip != kChipType17) n->groupFlags |= kScGroupInterpolationFlag;
  }
  for (Mode mode : kInterpolationOrder) {
    if (!voted[mode]) continue;
    ScInstruction* n = insertBefore(state, phase, start);
    if (!n) return kScOutOfMemory;
    n->opcode = kOpRcp;
    n->dst.reg = kReciprocalId[mode];
    n->dst.kind = kScKindGeneral;
    setGeneral(n->src[0], kReciprocalId[mode]);
  }

  // Every other interpolation of a used input: into a fresh register, then
  // multiplied by the reciprocal w into the register it wrote.
  for (ScInstruction* n = start; n;) {
    const uint32_t input = correctableInput(state, n);
    if (input == kScNone) {
      n = n == phase->last ? nullptr : n->next;
      continue;
    }
    ScInstruction* last = n;
    while (last != phase->last && last->next && continuesRun(state, last->next, n, input))
      last = last->next;
    bool anyUsed = false;
    for (const ScSignatureEntry& e : state->inputTable.entries[input]) anyUsed = anyUsed || used(e);
    // A mode no input voted for has no reciprocal to multiply by.
    if (anyUsed && voted[modeOf(n)]) {
      last = correctRun(state, phase, n, last, input);
      if (!last) return kScOutOfMemory;
    }
    n = last == phase->last ? nullptr : last->next;
  }

  state->setFlag(kScFlagInputsCorrected);
  state->setFlag(kScFlagInputsCorrected5);
  return kScOk;
}

void scQueryOutputSignature(ScCompileState* state) {
  if (!state || !isPixel(state)) return;
  state->clearFlag(kScFlagConstantColour);
  scSelectRegisterClass(state, 0);
  uint32_t reg = 0, component = 0;
  if (!scFindSignatureEntry(&state->outputTable, &reg, &component, kUsageColour, 0)) return;
  const uint32_t id = kScIdOutputBase + 3 + reg;
  int32_t cursor = -1;
  const uint32_t first = scNextValueById(state, id, &cursor);
  if (first == kNoValue) return;
  const ScInstruction* def = scValueDefinition(state, first);
  if (def && def->opcode == kOpMovImm) {
    state->setFlag(kScFlagConstantColour);
    state->constantColour = def->src[0].reg;
  }
  if (scNextValueById(state, id, &cursor) != kNoValue) state->clearFlag(kScFlagConstantColour);
}

uint32_t scSummariseSignature(ScSignatureSummary* summary, const ScSignatureTable* table) {
  if (!summary || !table) return 0;
  if (hasEntry(table, kUsageColour, 0)) summary->flags |= 1u << 0;
  if (hasEntry(table, kUsageColour, 1)) summary->flags |= 1u << 1;
  for (uint32_t i = 0; i < 16; ++i)
    if (hasEntry(table, kUsageTexCoord, i))
      summary->texCoordMask = uint16_t(summary->texCoordMask | 1u << i);
  return 0;
}

void scMarkInputRegister0Used(ScCompileState* state) {
  if (!state || !(state->stateFlags & kScStateForceInput0)) return;
  for (ScSignatureEntry& e : state->inputTable.entries[0]) e.flags |= kScSignatureUsed;
  state->inputTable.header[1] = 1;
  state->inputTable.header[2] = 4;
  state->setFlag(kScFlagInput0Live);
}

uint32_t scRegisterReadBeforeWrite(ScCompileState* state, const ScIlInstruction* first,
                                   uint32_t type, uint32_t number, uint32_t mask) {
  if (!state) return 1;
  if (!singleBlockProgram(state)) return 1;
  mask &= 15;
  for (const ScIlInstruction* il = first; il; il = il->next) {
    if (readComponents(il, type, number) & mask) return 1;
    if (writes(il, type, number) && !il->predicated() && (il->dst[0].writeMask & mask) == mask)
      return 0;
  }
  return 0;
}
