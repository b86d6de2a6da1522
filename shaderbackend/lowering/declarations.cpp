// Declarations: no nodes, only records of what the program declares. Every
// register, range and record number comes from the token program and is
// checked against its table; one outside refuses the declaration.
#include "shaderbackend/lowering/declarations.h"

#include <cstring>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/operands.h"

namespace {

constexpr uint32_t kTables = kScInputRegisters;  // registers of every signature table
// These numbers index signatureRanges and are turned into a signature table by tableOf, so a
// declaration and its range bookkeeping must use the same one.
constexpr uint32_t kInputTable = 0, kOutputTable = 1, kPatchTable = 2;

// SM1-3 destination register types.
constexpr uint32_t kSm3Input = 1, kSm3Texture = 3, kSm3RastOut = 4, kSm3AttrOut = 5,
                   kSm3Output = 6, kSm3Sampler = 10, kSm3Misc = 17, kSm3Type21 = 21;
// IL register types of the SM4/SM5 declarations.
constexpr uint32_t kInput = 1, kDepth = 9, kOutput = 41, kPrimitiveId = 45, kCoverage = 47,
                   kInputControlPoint = 72, kOutputControlPoint = 73, kPatchConstant = 74,
                   kDomainPoint = 75, kInputCoverage = 82, kDepthGe = 85, kDepthLe = 86;

// Internal usage codes.
constexpr uint32_t kUsagePosition = 0, kUsageTexCoord = 5, kUsageSm3Type21 = 6,
                   kUsageColour = 10, kUsageDepth = 12, kUsageClip = 20, kUsageCull = 21,
                   kUsageInstanceId = 24, kUsagePrimitiveId = 26, kUsageGeneric = 27,
                   kUsageConstant = 28, kUsageFace = 29, kUsageCoverage = 34,
                   kUsageSampleIndex = 35;

constexpr uint32_t kHullForkPhase = 3, kHullJoinPhase = 4;
constexpr uint64_t kOptionIndexableInRegisters = 1ull << 41;
constexpr uint32_t kIndexableRegisterBase = 0xC90;

// The version word holds the program type in its upper 16 bits and the major model in bits 8-15:
// 0xFFFF0300 gives type 0xFFFF and major version 3.
uint32_t programType(const ScCompileState* s) { return s->versionWord >> 16; }
uint32_t majorVersion(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

// Any value other than the input and output numbers yields the patch table, so kNoTable must be
// ruled out before calling.
ScSignatureTable& tableOf(ScCompileState* s, uint32_t which) {
  return which == kInputTable ? s->inputTable : which == kOutputTable ? s->outputTable : s->patchTable;
}

// True in a hull program's fork and join phases. Before a program object exists it is false, so a
// caller that gets true may use s->program.
bool inPatchPhase(const ScCompileState* s) {
  return programType(s) == kScProgramHull && s->program &&
         (s->program->hullPhaseKind == kHullForkPhase || s->program->hullPhaseKind == kHullJoinPhase);
}

void raiseHighest(ScSignatureTable& t, uint32_t reg) {
  if (reg > t.highestDeclared) t.highestDeclared = reg;
}

// SM4/SM5 system-value name to internal usage code.
uint32_t usageOfName(uint32_t name) {
  // Indexed by names 0 to 10: name 1 gives 0 (position), 2 gives 20 (clip), 3 gives 21 (cull) and
  // 10 gives 35 (sample index).
  static constexpr uint8_t kFirst[11] = {27, 0, 20, 21, 22, 23, 25, 26, 24, 29, 35};
  if (name < 11) return kFirst[name];
  // Names 11 to 26 map in order onto usages 38 to 53, so 11 gives 38 and 22 gives 49.
  if (name <= 26) return 38 + (name - 11);
  switch (name) {
    case 256: return 4;
    case 257: return 33;
    case 258: case 259: case 260: case 261: return kUsageColour;
    case 262: return 54;
    // An unlisted name is not refused: it yields 0, the same code as position.
    default: return 0;
  }
}

// Per interpolation mode: interpolated, centroid, perspective, per-sample.
struct Interpolation {
  // The tables and callers fill this by position, so reordering the fields would change what every
  // initializer means.
  uint8_t interpolated, centroid, perspective, perSample;
};
// The row number is the mode. Modes 0 and 1 interpolate nothing, mode 3 is centroid with
// perspective, 4 is linear without perspective, and 6 and 7 are the per-sample forms of 2 and 4.
// Modes of 8 and up read as all zero through modeFlags.
constexpr Interpolation kModes[8] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0},
                                     {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 1}, {1, 0, 0, 1}};
Interpolation modeFlags(uint32_t mode) { return mode < 8 ? kModes[mode] : Interpolation{}; }

void setFlag(uint8_t& flags, uint32_t bit, bool on) {
  flags = uint8_t(on ? flags | bit : flags & ~bit);
}

// One declared input component.
void declareInput(ScCompileState* s, ScSignatureEntry& e, uint32_t usage, uint32_t index,
                  const Interpolation& f) {
  // Declared is only ever added here, while usage, index and the interpolation bits are replaced,
  // so a later declaration of the same component overrides an earlier one.
  e.flags |= kScSignatureDeclared;
  e.usage = usage;
  e.usageIndex = index;
  setFlag(e.flags, kScSignatureInterpolated, f.interpolated);
  setFlag(e.flags, kScSignatureCentroid, f.centroid);
  setFlag(e.flags, kScSignaturePerspective, f.perspective);
  e.flags2 = uint8_t(f.perSample ? e.flags2 | kScSignatureSampleRate : e.flags2 & ~kScSignatureSampleRate);
  // One per-sample component is enough to mark the whole compile state, and a later component
  // without it does not clear the mark.
  if (f.perSample) s->perSampleInterpolation = 1;
}

constexpr uint32_t kNoTable = 3;

}  // namespace

// Handles the SM1-3 dcl instruction. The token carries the usage in bits 0-3, the usage index in
// bits 16-19 and, for samplers, the type in bits 27-30. The register type picks a table and a
// fixed offset in it, then the loop fills one entry per component in the mask.
int scLowerSm3Dcl(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const ScIlDestOperand& d = il->dst[0];
  const uint32_t token = il->slot[0].imm[0];
  uint32_t usage = token & 15;
  const uint32_t usageIndexToken = token >> 16 & 15;
  const bool pixel = programType(s) == kScProgramPixel;
  // Below model 3 the write mask is ignored and all four components are declared.
  uint32_t mask = majorVersion(s) >= 3 ? d.writeMask & 15 : 15;
  bool centroid = d.resultFlags & kScResultCentroid;
  bool interpolated = true;
  uint32_t usageIndex = usageIndexToken;
  const uint32_t n = d.index;
  uint32_t table = kNoTable, reg = 0;
  // Several register files share one table, so each gets its own offset. On the input side texture
  // register 4 lands on 6, the two misc registers on 10 and 11, and type 21 starts at 14; on the
  // output side attribute register 1 lands on 4.
  switch (d.type) {
    case kSm3Input:
      table = kInputTable, reg = n;
      // The token's usage is replaced first, so the centroid test that follows holds for every
      // input register of a pixel program below model 3.
      if (pixel && majorVersion(s) < 3) usage = kUsageColour;
      // Colour inputs of the older pixel models are sampled at the centroid.
      if (pixel && usage == kUsageColour && majorVersion(s) < 3) centroid = true;
      break;
    case kSm3Texture: table = kInputTable, reg = n + 2, usage = kUsageTexCoord; break;
    case kSm3RastOut:
    case kSm3Output: table = kOutputTable, reg = n; break;
    case kSm3AttrOut: table = kOutputTable, reg = n + 3; break;
    case kSm3Sampler:
      // Samplers have no signature entry: the type goes to its own array and the function leaves
      // before any table is touched.
      if (n >= kScSm3Samplers) return 0;
      s->samplerTypes[n] = token >> 27 & 15;
      return 1;
    case kSm3Misc:
      if (n > 1) return 0;  // only vPos and vFace
      table = kInputTable, reg = n + 10;
      // The face input is one flat component, whatever mask the token gave.
      if (n == 1) usage = kUsageFace, mask = 1, interpolated = false;
      else usage = kUsagePosition;
      break;
    case kSm3Type21: table = kInputTable, reg = n + 14, usage = kUsageSm3Type21, usageIndex = n; break;
    // Other register types are accepted without recording anything.
    default: return 1;
  }
  // The raw number is tested as well as the shifted one because the addition can wrap: 0xFFFFFFFE
  // plus 2 is 0, which would pass the second test alone.
  if (n >= kTables || reg >= kTables) return 0;
  ScSignatureTable& t = tableOf(s, table);
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(mask >> c & 1)) continue;
    ScSignatureEntry& e = t.entries[reg][c];
    if (table == kInputTable) {
      declareInput(s, e, usage, usageIndex,
                   Interpolation{uint8_t(interpolated), uint8_t(centroid), 1, 0});
      continue;
    }
    e.flags |= kScSignatureDeclared | kScSignatureInterpolated | kScSignaturePerspective;
    e.usage = usage;
    e.usageIndex = usageIndex;
    // Texture coordinate outputs are also recorded by usage index, so they can be found without
    // searching the table.
    if (usage == kUsageTexCoord && usageIndex < kScTexCoordUsages) {
      ScTexCoordUsage& tc = s->texCoords[usageIndex];
      tc.used = 1;
      tc.reg = reg;
      // A component is counted the first time it appears: declaring mask 0x3 twice for one index
      // on a clear record leaves count 2 and componentMask 0x3. The bit must be tested before the
      // next line sets it.
      if (!(tc.componentMask >> c & 1)) ++tc.count;
      tc.componentMask |= 1u << c;
    }
  }
  raiseHighest(t, reg);
  return 1;
}

namespace {

// def, defi and defb: constant `number` of the constant table.
int defineConstant(ScCompileState* s, uint32_t number, const uint32_t values[4], bool programDefined) {
  // A constant number splits into a bank and a position in it. The defined masks use four bits per
  // register and eight registers per word, so position 10 sets bits 8-11 of word 1.
  const uint32_t block = number / kScBankRegisters, pos = number % kScBankRegisters;
  if (block >= kScConstantBanks) return 0;
  ScConstantBank& bank = s->constantBanks[block];
  const uint32_t bits = 15u << (4 * (pos % 8));
  bank.definedMask[pos / 8] |= bits;
  // Of the three callers only def passes programDefined, so integer and boolean constants leave
  // the float masks alone.
  if (programDefined && block < kScFloatConstantBlocks) s->floatMasks[block].defined[pos / 8] |= bits;
  std::memcpy(bank.values[pos], values, sizeof bank.values[pos]);
  bank.flags |= kScBankDefined;
  return 1;
}

// Each value clamped to -1.0 .. 1.0; NaN passes unchanged.
void saturate4(uint32_t v[4]) {
  for (int c = 0; c < 4; ++c) {
    float f;
    std::memcpy(&f, &v[c], 4);
    f = f > 1.0f ? 1.0f : f < -1.0f ? -1.0f : f;
    std::memcpy(&v[c], &f, 4);
  }
}

}  // namespace

int scLowerDef(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const uint32_t n = il->dst[0].index;
  if (n >= kScConstantRegisters) return 0;
  uint32_t v[4];
  std::memcpy(v, il->slot[0].imm, sizeof v);
  // Pixel model 1 constants are clamped before they are stored: 2.5 becomes 1.0 and -3.0 becomes
  // -1.0. Other programs keep their words bit for bit.
  if (programType(s) == kScProgramPixel && majorVersion(s) == 1) saturate4(v);
  return defineConstant(s, n, v, true);
}

int scLowerDefi(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  // Integer constants occupy numbers 272 to 287, right after the sixteen boolean ones at 256 to
  // 271. The index is masked to four bits, so 17 lands on 273.
  if (!defineConstant(il->state, 272 + (il->dst[0].index & 15), il->slot[0].imm, false)) return 0;
  il->state->intBoolConstants = 1;
  return 1;
}

int scLowerDefb(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  // A boolean has one word; the rest are zeroed because defineConstant stores four words and marks
  // all four components defined.
  const uint32_t v[4] = {il->slot[0].imm[0], 0, 0, 0};
  if (!defineConstant(il->state, 256 + (il->dst[0].index & 15), v, false)) return 0;
  il->state->intBoolConstants = 1;
  return 1;
}

// ---- SM4/SM5 signature declarations ----

namespace {

// The clip or cull record: the first register in bits 0-7 (bit 15 set), its
// mask in bits 0-3; the second in bits 16-23 (bit 31 set), its mask in 4-7.
void recordClipCull(ScUsageRecord& r, uint32_t reg, uint32_t mask) {
  // The halves fill in order of declaration. On an empty record, register 3 with mask 0xF and then
  // register 4 with mask 0x3 give reg 0x80048003 and componentMask 0x3F. The set bits 15 and 31
  // tell a half holding register 0 from an empty one, and once both are set further calls change
  // neither.
  r.declared = 1;
  if (!(r.reg & 0x8000u)) {
    r.reg = (r.reg & ~0xFFFFu) | (reg & 0xFF) | 0x8000u;
    r.componentMask = (r.componentMask & ~0xFu) | (mask & 15);
  } else if (!(r.reg & 0x80000000u)) {
    r.reg = (r.reg & 0xFFFFu) | (reg & 0xFF) << 16 | 0x80000000u;
    r.componentMask = (r.componentMask & ~0xF0u) | (mask & 15) << 4;
  }
}

uint32_t firstComponent(uint32_t mask) {
  for (uint32_t c = 0; c < 4; ++c)
    if (mask >> c & 1) return c;
  // An empty mask gives the same answer as one starting at component 0.
  return 0;
}

// The usage record of the system values that dcl_input declares without
// entries; kNoTable for the other register types.
uint32_t systemValueRecord(uint32_t type) {
  // Types not listed return kScUsageRecords, which the caller's range test treats as having no
  // record. Types 81 and 83 share record 53.
  switch (type) {
    case kPrimitiveId: return kUsagePrimitiveId;
    case kDomainPoint: return 50;
    case 79: return 51;
    case 80: return 52;
    case 81: case 83: return 53;
    case 84: return 55;
    default: return kScUsageRecords;
  }
}

}  // namespace

// Serves the global flags and all SM4/SM5 input and output declarations. It first picks the table,
// then the opcode decides register, usage and interpolation, and a common loop writes one entry
// per component in the mask. Cases that return early leave the signature entries untouched.
int scLowerDclInput(ScHost* host, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const uint32_t op = il->opcode;
  if (op == kScIl4DclGlobalFlags) {
    if (il->control & 1u << 2) s->earlyDepthStencil = 1;
    return 1;
  }
  const ScIlDestOperand& d = il->dst[0];
  const uint32_t mode = il->slot[0].imm[0], name = il->slot[0].imm[1];
  const uint32_t mask = d.writeMask & 15;
  const bool output = op == kScIl4DclOutput || op == kScIl4DclOutputSgv || op == kScIl4DclOutputSiv;
  const uint32_t type = programType(s);
  const bool patchPhase = inPatchPhase(s);

  uint32_t table = output ? kOutputTable : kInputTable;
  if (type == kScProgramDomain &&
      ((op == kScIl4DclInputSiv && name >= 11 && name <= 22) ||
       (op == kScIl4DclInput && d.type == kPatchConstant)))
    table = kPatchTable;
  // Fork and join phases write patch constants, so their outputs belong in the patch table. Their
  // reads of patch constants and output control points declare nothing new and are accepted as
  // they are.
  if (patchPhase) {
    if (output) table = kPatchTable;
    if (op == kScIl4DclInput && (d.type == kPatchConstant || d.type == kOutputControlPoint)) return 1;
  }

  // The defaults describe a generic value whose usage index is its register number; the cases
  // below change what differs.
  uint32_t reg = d.index, usage = kUsageGeneric, usageIndex = reg;
  Interpolation f{1, 0, 0, 0};
  bool keepUsage = false;
  ScSignatureRanges& ranges = s->signatureRanges[table];
  switch (op) {
    case kScIl4DclInput: {
      const uint32_t record = systemValueRecord(d.type);
      // These system values have no signature register, so the number goes into the usage record
      // and is not held to the table size.
      if (record < kScUsageRecords) {
        ranges.usage[record].declared = 1;
        ranges.usage[record].reg = reg;
        return 1;
      }
      if (d.type == kInputCoverage) return 1;
      break;
    }
    case kScIl4DclInputSgv:
    case kScIl4DclInputSiv: {
      usage = usageOfName(name), usageIndex = 0;
      ScUsageRecord& r = ranges.usage[usage];
      // The whole record is replaced. A mask of 0xC, for example, stores first component 2 and
      // mask 0xC.
      r = ScUsageRecord{1, reg, firstComponent(mask), mask};
      break;
    }
    case kScIl4DclInputPs:
      f = modeFlags(mode);
      // Mode 1 is the constant mode, so the usage changes along with the cleared interpolation
      // flags.
      usage = mode == 1 ? kUsageConstant : kUsageGeneric;
      break;
    case kScIl4DclInputPsSgv:
    case kScIl4DclInputPsSiv:
      f = modeFlags(mode);
      usage = usageOfName(name);
      // In a pixel program an instance id is an ordinary constant input. It, the sample index,
      // clip and cull keep the register number as usage index, while the remaining system values
      // take 0.
      if (usage == kUsageInstanceId) {
        usage = kUsageConstant;
      } else if (usage == kUsageSampleIndex) {
        s->sampleIndexInput = 1;
        ranges.usage[kUsageSampleIndex].declared = 1;
        ranges.usage[kUsageSampleIndex].reg = reg;
      } else if (usage != kUsageClip && usage != kUsageCull) {
        usageIndex = 0;
      }
      break;
    case kScIl4DclOutput:
      // Coverage and depth outputs are placed at fixed registers 9 and 8 in place of the operand's
      // index. The three depth types share register 8.
      if (d.type == kCoverage) reg = 9, usage = kUsageCoverage, usageIndex = 0;
      else if (d.type == kDepth || d.type == kDepthGe || d.type == kDepthLe)
        reg = 8, usage = kUsageDepth, usageIndex = 0;
      break;
    case kScIl4DclOutputSgv:
    case kScIl4DclOutputSiv:
      // For a stream other than geometryOption the components are still declared, but the usage
      // already in their entries is kept. currentStream comes from scLowerDclStream, so the stream
      // declaration has to be lowered before its outputs.
      if (type == kScProgramGeometry && s->currentStream != s->geometryOption) {
        keepUsage = true;
        break;
      }
      usage = usageOfName(name);
      if (usage == kUsageInstanceId) {
        usage = kUsageConstant;
      } else if (usage == kUsageClip || usage == kUsageCull) {
        // Tested ahead of the common check because the record is written here and holds just the
        // low 8 bits of the register number.
        if (reg >= kTables) return 0;
        s->clipOrCull = 1;
        recordClipCull(ranges.usage[usage], reg, mask);
      } else if (usage == kUsageColour && host && host->deviceKind == kScDeviceKind) {
        // Names 258 to 261 are colour targets 0 to 3, so 260 gives index 2. No other name maps to
        // the colour usage, so the subtraction cannot go below zero. On other device kinds the
        // index is 0.
        usageIndex = name - 258;
      } else {
        usageIndex = 0;
      }
      break;
    default: return 0;
  }
  // Guards the entry writes below, since reg may come straight from the token.
  if (reg >= kTables) return 0;

  ScSignatureTable& t = tableOf(s, table);
  ScProgram* program = s->program;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(mask >> c & 1)) continue;
    ScSignatureEntry& e = t.entries[reg][c];
    if (!output) {
      declareInput(s, e, usage, usageIndex, f);
      continue;
    }
    e.flags |= kScSignatureDeclared;
    if (patchPhase && program) {
      // One bit per component, four per register: register 9 component 2 is bit 38, which is bit 6
      // of word 1. Fork and join outputs are kept in separate sets.
      const uint32_t bit = 4 * reg + c;
      uint32_t* set = program->hullPhaseKind == kHullForkPhase ? program->forkOutputs : program->joinOutputs;
      set[bit / 32] |= 1u << (bit % 32);
    }
    if (!keepUsage) {
      e.usage = usage;
      e.usageIndex = usageIndex;
    }
    e.flags |= kScSignatureInterpolated;
  }
  raiseHighest(t, reg);
  return 1;
}

// Marks a run of registers as reachable through an index. It copies entries from the first
// register, so that register's own declaration must already have been lowered.
int scLowerDclIndexRange(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const ScIlDestOperand& d = il->dst[0];
  const uint32_t first = d.index, count = il->slot[0].imm[0];
  // The range must lie inside the table: nothing is copied past it.
  if (count == 0 || first >= kTables || count > kTables - first) return 0;
  // Cannot wrap or pass the table's end, because the count is nonzero and was checked against the
  // room left after first.
  const uint32_t last = first + count - 1;

  uint32_t table = d.type == kOutput ? kOutputTable : kInputTable;
  if (inPatchPhase(s))
    table = d.type == kOutputControlPoint  ? kOutputTable
            : d.type == kInputControlPoint ? kInputTable
                                           : kPatchTable;
  ScSignatureRanges& ranges = s->signatureRanges[table];
  // The ranges of one table merge into a single span that includes any gap: 2-4 and 8-9 become
  // 2-9. rangeSet tells whether the stored bounds mean anything yet.
  if (!ranges.rangeSet || first < ranges.rangeLow) ranges.rangeLow = first;
  if (!ranges.rangeSet || last > ranges.rangeHigh) ranges.rangeHigh = last;
  ranges.rangeSet = 1;

  if (d.type == kInput && s->program) {
    ScProgram* p = s->program;
    bool known = false;
    // The starts are kept without duplicates, and a new one is dropped without an error when the
    // list is full.
    for (uint32_t i = 0; i < p->inputRangeCount && i < ScProgram::kMaxInputRanges; ++i)
      known = known || p->inputRangeStarts[i] == first;
    if (!known && p->inputRangeCount < ScProgram::kMaxInputRanges) {
      // Kept ascending.
      uint32_t at = p->inputRangeCount;
      // Larger starts move up one place to make room: adding 5 to 2, 9 gives 2, 5, 9.
      while (at > 0 && p->inputRangeStarts[at - 1] > first) {
        p->inputRangeStarts[at] = p->inputRangeStarts[at - 1];
        --at;
      }
      p->inputRangeStarts[at] = first;
      ++p->inputRangeCount;
    }
  }

  // Registers of the range not declared themselves take the first
  // register's entries with their own usage index.
  ScSignatureTable& t = tableOf(s, table);
  // The copy comes before the marking, so registers that have just inherited the declared flag are
  // also marked used. An index may reach any of them at run time.
  for (uint32_t r = first; r <= last; ++r) {
    if (r != first && !(t.entries[r][0].flags & kScSignatureDeclared))
      for (uint32_t c = 0; c < 4; ++c) {
        t.entries[r][c] = t.entries[first][c];
        t.entries[r][c].usageIndex = r;
      }
    for (ScSignatureEntry& e : t.entries[r])
      if (e.flags & kScSignatureDeclared) e.flags |= kScSignatureUsed;
  }
  if (d.type == kOutput) {
    if (table == kPatchTable) {
      s->indexedPatchOutputs = 1;
    } else {
      // The bank an output write through an index may reach: from the
      // lowest register of the ranges to the highest.
      s->outputBankFirst = ranges.rangeLow;
      // Taken from the merged span, so ranges 2-4 and 8-9 give first register 2 and a count of 8.
      s->outputBankCount = ranges.rangeHigh - ranges.rangeLow + 1;
      s->indexedOutputs = 1;
    }
  }
  return 1;
}

// ---- resources, constant buffers, samplers ----

int scLowerDclResource(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const uint32_t n = il->dst[0].index;
  if (n >= kScResourceSlots) return 0;
  ScResourceRecord& r = s->resources[n];
  r.dimension = uint8_t(il->slot[0].imm[0]);
  r.sampleCount = uint8_t(il->slot[0].imm[2]);
  if (r.dimension == 4 || r.dimension == 9) ++s->multisampleResources;
  uint32_t& sequenced = s->resourceSequenced[n / 32];
  // Numbers follow the order of declaration, not the slot: slot 5 declared before slot 2 gets the
  // lower one. A slot that already has a number keeps it when declared again.
  if (r.sequence == -1 || !(sequenced >> (n % 32) & 1)) {
    r.sequence = int32_t(s->nextResourceSequence++);
    sequenced |= 1u << (n % 32);
  }
  if (n > s->highestResource) s->highestResource = n;
  return 1;
}

// The operand's first index is the buffer's slot and the second its size. Flags and size are
// replaced, so the last declaration of a slot holds.
int scLowerDclConstantbuffer(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const uint32_t b = il->dst[0].index0;
  if (b >= kScConstantBufferRecords) return 0;
  ScConstantBufferRecord& r = s->constantBuffers[b];
  r.flags = uint8_t((majorVersion(s) >= 5 ? kScCbModel5 : 0) | kScCbDeclared |
                    (il->slot[0].imm[0] & 1 ? kScCbDynamic : 0));
  r.size = il->dst[0].index;
  return 1;
}

int scLowerDclSampler(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  const uint32_t n = il->dst[0].index;
  if (n >= kScSamplerModes) return 0;
  il->state->samplerModes[n] = il->slot[0].imm[0];
  return 1;
}

// ---- geometry ----

int scLowerDclOutputPrimTopology(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const uint32_t topology = il->slot[0].imm[0] & 0x3F;
  // The topology sits in bits 16-21 and the vertex limit in bits 0-15. Each declaration clears
  // just its own field, so the two may come in either order.
  s->geometryDeclaration = (s->geometryDeclaration & ~(0x3Fu << 16)) | topology << 16;
  // Points give class 1, line lists and strips 2, triangle lists and strips 3, and any other
  // topology 0.
  s->geometryOutputClass = topology == 1 ? 1 : topology == 2 || topology == 3 ? 2
                         : topology == 4 || topology == 5 ? 3 : 0;
  return 1;
}

int scLowerDclInputPrimType(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const uint32_t primitive = il->slot[0].imm[0] & 0x3F;
  s->geometryInputPrimitive = primitive;
  static constexpr uint8_t kVertices[8] = {0, 1, 2, 3, 0, 0, 4, 6};
  s->geometryInputVertices = primitive < 8 ? kVertices[primitive] : 0;
  return 1;
}

int scLowerDclMaxOutputVertices(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  // The limit is cut to 16 bits so that it cannot spill into the topology field.
  s->geometryDeclaration = (s->geometryDeclaration & ~0xFFFFu) | (il->slot[0].imm[0] & 0xFFFF);
  return 1;
}

int scLowerDclStream(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  il->state->currentStream = il->slot[0].imm[0];
  return 1;
}

// ---- indexable temporaries ----

int scLowerDclIndexableTemp(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state || !il->state->program) return 0;
  ScCompileState* s = il->state;
  ScProgram* p = s->program;
  const uint32_t array = il->dst[0].index0, length = il->dst[0].index;
  // Array numbers are relative to the program's base. The sum is made in 64 bits so that an
  // overflow is refused instead of wrapping onto another array's record.
  const uint64_t number = uint64_t(array) + p->indexableTempBase;
  if (number > UINT32_MAX) return 0;
  ScIndexableTemp* t = scFindIndexableTemp(s, uint32_t(number));
  if (!t) return 0;
  if (!(t->flags & kScIndexableCandidate)) {
    // In indexable-temporary memory, placed now.
    if (uint64_t(s->indexableMemorySize) + length > UINT32_MAX) return 0;
    t->flags = uint8_t((t->flags & ~kScIndexableInRegisters) | kScIndexableMemoryPlaced);
    // Arrays are laid end to end in declaration order: with 10 already used, a length of 6 gets
    // base 10 and leaves the size at 16.
    t->base = s->indexableMemorySize;
    s->indexableMemorySize += length;
    return 1;
  }
  // The register form of the base has the array number above its low 8 bits: array 2 gives 0xC92 *
  // 256 = 0xC9200.
  const uint64_t base = (uint64_t(array) + kIndexableRegisterBase) * 256;
  if ((s->options & kOptionIndexableInRegisters) && length <= p->indexableRegisterBudget &&
      base <= UINT32_MAX) {
    t->flags |= kScIndexableInRegisters;
    // The budget is spent first come, first served, so a long early array can keep later ones out
    // of registers.
    p->indexableRegisterBudget -= length;
    ++p->indexableArraysInRegisters;
    t->base = uint32_t(base);
    s->indexableInRegisters = 1;
    return 1;
  }
  // A candidate that cannot go in registers gets no memory here; it is left with base 0 and the
  // register flag cleared, and the declaration still succeeds.
  t->base = 0;
  t->flags = uint8_t(t->flags & ~kScIndexableInRegisters);
  return 1;
}

// ---- tessellation ----

int scLowerDclTessellatorDomain(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state) return 0;
  ScCompileState* s = il->state;
  const uint32_t v = il->slot[0].imm[0];
  switch (il->opcode) {
    case kScIl4DclTessellatorDomain: s->tessDomain = v & 3; return 1;
    case kScIl4DclTessellatorPartitioning: s->tessPartitioning = v & 7; return 1;
    case kScIl4DclTessellatorOutputPrimitive: s->tessOutputPrimitive = v & 7; return 1;
    // The immediate is the bit pattern of a float, so it is copied, not converted.
    case kScIl4DclHsMaxTessfactor: std::memcpy(&s->maxTessFactor, &v, 4); return 1;
    default: return 0;
  }
}

int scLowerHsDecls(ScHost* host, ScIlInstruction* il, ScInstruction**) {
  if (!host || !il || !il->state || !il->state->program) return 0;
  ScCompileState* s = il->state;
  ScProgram* p = s->program;
  // This value is neither the fork nor the join kind, so inPatchPhase is false for the
  // declarations that follow until the kind changes.
  p->hullPhaseKind = 1;
  const uint64_t outputPoints = s->controlPointCount >> 6 & 0x3F;
  // Both parts round up to groups of four. With highest outputs 3 and 5 and 3 control points, the
  // size is 4 * 1 + 2 = 6. The second part is at least 1, which keeps the division below from
  // dividing by zero.
  const uint64_t size = (uint64_t(p->hullHighestOutput[0]) + 1) * ((outputPoints + 3) >> 2) +
                        ((uint64_t(p->hullHighestOutput[1]) + 4) >> 2);
  s->patchOutputSize = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
  const uint64_t perGroup = 288 / size;  // size is at least 1
  // A large exponent saturates, so the shift stays within 64 bits.
  const uint64_t lanes = host->laneExponent < 63 ? 1ull << host->laneExponent : UINT64_MAX;
  uint32_t code = 2;
  p->lanesPerPatch = 16;
  // With 32 lanes, size 6 gives 48 and code 0, size 20 gives 14 and code 1 since a quarter of the
  // lanes is 8, and size 40 gives 7 and keeps code 2 with 16 lanes per patch.
  if (perGroup >= lanes) code = 0, p->lanesPerPatch = 1;
  else if (perGroup >= lanes >> 2) code = 1, p->lanesPerPatch = 4;
  // The declaration byte: bit 4 cleared, the lanes-per-patch code in 5-6.
  s->tessDeclaration = (s->tessDeclaration & ~0x70u) | code << 5;
  p->hullForkInstances = 0;
  p->hullJoinInstances = 0;
  // The same code is repeated in bits 5-6 here, so both bytes must be updated together.
  s->hullModeFlags = uint8_t((s->hullModeFlags & ~kScHullMultiLane) | code << 5);
  return 1;
}

// ---- declarations their decoders recorded ----

int scLowerDclTemps(ScHost*, ScIlInstruction* il, ScInstruction**) { return il ? 1 : 0; }
int scLowerDclInputControlPointCount(ScHost*, ScIlInstruction* il, ScInstruction**) {
  return il ? 1 : 0;
}
int scLowerDclFunctionBody(ScHost*, ScIlInstruction* il, ScInstruction**) { return il ? 1 : 0; }
int scLowerDclFunctionTable(ScHost*, ScIlInstruction* il, ScInstruction**) { return il ? 1 : 0; }
int scLowerDclInterface(ScHost*, ScIlInstruction* il, ScInstruction**) { return il ? 1 : 0; }
int scLowerDclGsInstanceCount(ScHost*, ScIlInstruction* il, ScInstruction**) { return il ? 1 : 0; }

// ---- the immediate constant buffer ----

int scCheckDclImmediateConstantBuffer(ScHost*, ScIlInstruction* il) { return il ? 1 : 0; }

int scLowerDclImmediateConstantBuffer(ScHost*, ScIlInstruction* il, ScInstruction**) {
  if (!il || !il->state || !il->customData) return 0;
  ScConstantSlot& slot = il->state->constantSlots[kScImmediateConstantSlot];
  // A last element of fewer than four words counts: its missing words read 0.
  slot.entryCount = (il->customLength + 3) / 4;
  // Keeps the exact word count beside the rounded entry count: 10 words make 3 entries, the last
  // with two words present.
  slot.dataWords = il->customLength;
  slot.data = il->customData;
  // Clears bit 0 and sets bit 2, leaving the slot's other use bits as they were.
  slot.used = (slot.used & ~1u) | 1u << 2;
  return 1;
}
