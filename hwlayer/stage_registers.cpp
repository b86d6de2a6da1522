// Register blocks of compiled shaders per stage: the object block that the
// second callback builds and the variant block that the third one finishes.
// Each callback sets only its own fields and ORs its masks in, so running it
// again gives the same words.
#include "hwlayer/stage_registers.h"

#include <bit>
#include <cmath>

#include "platform/hwdevice.h"
#include "platform/os.h"

namespace {

// A masked register write {header, value, mask} at b: the bits of `fields`
// take `value`, the others keep theirs; `mask` is ORed into the mask word.
void masked(uint32_t* b, uint32_t header, uint32_t fields, uint32_t value, uint32_t mask) {
  b[0] = header;
  b[1] = (b[1] & ~fields) | (value & fields);
  b[2] |= mask;
}
// Same with the fields being the whole mask.
void masked(uint32_t* b, uint32_t header, uint32_t value, uint32_t mask) {
  masked(b, header, mask, value, mask);
}

uint32_t bit(bool on, uint32_t position) { return uint32_t(on) << position; }

// Three bits at most, so the finish callbacks can shift it to bits 9-11 or 10-12 without reaching
// the neighbouring fields.
uint32_t capabilityK(const HwDevice* device) { return device->hw.shaderCapability & 7; }
// The version word keeps the program type in its upper half and the major version in bits 8-15:
// 0xFFFE0300 gives 3.
uint32_t majorVersion(const ScCompileState* s) { return s->versionWord >> 8 & 0xFF; }

// The counts of the current variant, zero without one.
struct Summary {
  uint32_t c1 = 0, c2 = 0, c3 = 0, c4 = 0;
};
Summary summaryOf(const ScCompiledShader* v) {
  // Zero counts without a variant let a build callback run before one exists.
  if (!v) return {};
  return {v->c1, v->c2, v->c3, v->c4};
}

// The fields every stage places the same way: C4 in seven bits at `c4At`,
// (C3 + 1) AND 63 and C1 in the six bits above it.
uint32_t summaryFields(const ScCompiledShader* v, uint32_t c4At) {
  // The variant must not be null. With c4At 13 the three fields touch: C4 in bits 13-19, C3 + 1 in
  // 20-25, C1 in 26-31. Values too large for their field are cut, so a C3 of 63 is written as 0.
  return (v->c4 & 0x7F) << c4At | ((v->c3 + 1) & 63) << (c4At + 7) | (v->c1 & 63) << 26;
}

struct Shader {
  HwShader* object;
  ScCompileState* state;
};
// Unpacks the callback argument. On false `out` is untouched and the build callbacks return before
// they write a word.
bool shaderOf(void* object, Shader* out) {
  auto* shader = static_cast<HwShader*>(object);
  if (!shader || !shader->compileState) return false;
  *out = {shader, shader->compileState};
  return true;
}

void setRegisterWord(ScCompileState* state) {
  uint32_t r = 0;
  cilComputeStageRegisterWord(state, &r);
}

// Hull: the tessellation-factor outputs of the program's domain, by usage.
struct UsageRange {
  uint32_t first, count;
};
// The usages of a domain are consecutive, so a first value and a count describe them: domain 1
// gives 38 to 43. An unknown domain has none, which leaves all its factor bytes 0.
UsageRange tessFactorUsages(uint32_t domain) {
  switch (domain) {
    case 0: return {44, 4};
    case 1: return {38, 6};
    case 2: return {48, 2};
    default: return {0, 0};
  }
}
// 0x80 | register | component << 5 of the first used output of the usage, 0
// when the program has none.
uint8_t tessFactorByte(const ScCompiledShader* v, uint32_t usage) {
  if (!v) return 0;
  for (uint32_t r = 0; r < kScOutputRegisters; ++r)
    for (uint32_t c = 0; c < kScComponents; ++c) {
      const ScSignatureEntry& e = v->outputSignature[r][c];
      // Registers are searched before components, so the lowest register wins. Register 3,
      // component 2 gives 0x80 | 3 | 0x40 = 0xC3; bit 7 tells register 0, component 0 from "not
      // found".
      if ((e.flags & kScSignatureUsed) && e.usage == usage) return uint8_t(0x80 | r | c << 5);
    }
  return 0;
}
uint32_t tessFactorLimit(const HwDevice* device, float programFactor) {
  // Clamped before the conversion below, because converting a negative or too large float to an
  // unsigned integer is undefined.
  const float f = std::isnan(programFactor) ? 0.0f : std::fmin(std::fmax(programFactor, 0.0f), 127.0f);
  const uint32_t program = uint32_t(f);
  const uint32_t option = device->options.Q7GDW_MaxTSFactor;
  // The fraction is already dropped: a program factor of 15.5 with an option of 64 gives 15. The
  // program side is at most 127, so the smaller one fits the seven bits.
  return (program < option ? program : option) & 0x7F;
}

}  // namespace

void cilComputeStageRegisterWord(ScCompileState* state, uint32_t* registerWord) {
  // The U count is rounded up to groups of four before the T count is added. U = 5 and T = 2 with
  // extended registers give 2 + 2 + 32 = 36. The state keeps this shifted by 9 (0x4800), while the
  // optional output gets the plain 36.
  const uint32_t r =
      (state->registerCountU + 3) / 4 + state->registerCountT + (state->extendedRegisters ? 32 : 0);
  state->registerWord = r << 9;
  if (registerWord) *registerWord = r;
}

// Runs the build callback of the program's stage and then, when a variant is current, the finish
// callback for it. A stage without a build callback is not an error.
uint32_t cilInitStageShader(HwDevice* device, HwShader* shader) {
  if (!shader || !shader->compileState) return kStatusFailure;
  const uint32_t type = shader->compileState->versionWord >> 16;
  // The type indexes the stage table after kHwProgramTypeFirst is subtracted; a smaller one would
  // wrap to a huge index.
  if (type < kHwProgramTypeFirst) return kStatusFailure;
  const CilStageRecord& record = device->stages[type - kHwProgramTypeFirst];
  if (record.buildShaderState) record.buildShaderState(device, shader);
  if (ScCompiledShader* variant = shader->compileState->currentVariant)
    return cilFinishStageShader(device, variant);
  return kStatusSuccess;
}

// Takes the stage from the variant's own program type, so it needs no shader object and can also
// be called for a variant alone.
uint32_t cilFinishStageShader(HwDevice* device, ScCompiledShader* variant) {
  if (!variant || variant->programType < kHwProgramTypeFirst || variant->programType > 0xFFFF)
    return kStatusFailure;
  const CilStageRecord& record = device->stages[variant->programType - kHwProgramTypeFirst];
  if (record.finishShaderState) record.finishShaderState(device, variant);
  return kStatusSuccess;
}

// ---- vertex --------------------------------------------------------------------

uint32_t cilVsBuildShaderState(HwDevice*, void* object) {
  Shader s;
  if (!shaderOf(object, &s)) return kStatusFailure;
  uint32_t* b = s.object->block;
  const ScCompileState* st = s.state;
  // The mask names bits 30 and 31 but only bit 30 is given a value; bit 31 of the value word keeps
  // what it held. Version word 0xFFFE0200 sets bit 30, 0xFFFE0300 clears it.
  masked(b, 0x31003490, 1u << 30, bit(st->versionWord < 0xFFFE0300, 30), 0xC0000000);
  masked(b + 3, 0x31003408, bit(st->inputUsage24 || st->inputUsage25, 8), 0x100);
  masked(b + 6, 0x31003418, st->registerCountT, 0x3FFF);
  if (majorVersion(st) < 4) {
    b[9] = 0x3007346C;
    for (uint32_t i = 0; i < 8; ++i) b[10 + i] = 0x00100010;
    b[18] = 0x3000348C;
    b[19] = s.object->usedResourceMask;
    // Counted in bytes: b[0] to b[19] are 20 dwords. The other stages also use bytes, except
    // pixel, which stores dwords.
    s.object->blockLength = 80;
  } else {
    // The emission writes the constant-buffer sizes and the resource mask
    // itself; the nine words in their place stay 0.
    s.object->blockLength = 72;
  }
  setRegisterWord(s.state);
  return kStatusSuccess;
}

uint32_t cilVsFinishShaderState(HwDevice* device, void* object) {
  auto* v = static_cast<ScCompiledShader*>(object);
  if (!v) return kStatusFailure;
  uint32_t* b = v->stageBlock;
  // The mask leaves out bits 8 and 12. Bit 8 of this same register belongs to the object block,
  // which writes it from the input usages, so the two blocks do not disturb each other.
  masked(b, 0x31003408, capabilityK(device) << 9 | summaryFields(v, 13), 0xFFFFEE00);
  b[3] = 0x30003414;  // the code address follows, written by the emission
  return kStatusSuccess;
}

// ---- geometry ------------------------------------------------------------------

uint32_t cilGsBuildShaderState(HwDevice*, void* object) {
  Shader s;
  if (!shaderOf(object, &s)) return kStatusFailure;
  uint32_t* b = s.object->block;
  const ScCompileState* st = s.state;
  const Summary sum = summaryOf(st->currentVariant);
  // The comparison alone is not enough here: a word with a smaller upper half, such as 0xFFFD0400,
  // is below 0xFFFE0300 whatever its version. The major version test keeps bit 30 clear for it.
  masked(b, 0x31003888, 1u << 30,
         bit(st->versionWord < 0xFFFE0300 && majorVersion(st) < 4, 30), 0xC0000000);
  masked(b + 3, 0x31003810, st->registerCountT, 0x3FFF);
  masked(b + 6, 0x31003808, st->geometryDeclaration, 0x7FF);
  masked(b + 9, 0x31000C08, bit(st->outputUsage22, 3) | bit(st->outputUsage23, 4), 0x18);
  // The declaration packs two values: the vertex maximum in bits 0-10, written above, and the
  // topology in bits 16-21. Topologies 1 and 3 map to classes 1 and 2, any other to 3.
  const uint32_t topology = st->geometryDeclaration >> 16 & 0x3F;
  const uint32_t topologyClass = topology == 1 ? 1 : topology == 3 ? 2 : 3;
  // Without a current variant C2 is 0 here. The finish callback writes the same four bits (9-12)
  // from the variant it is given, and leaves the topology class in bits 0-2 alone.
  masked(b + 12, 0x31003C58, topologyClass | (sum.c2 & 15) << 9, 0x1E07);
  s.object->blockLength = 60;
  setRegisterWord(s.state);
  return kStatusSuccess;
}

uint32_t cilGsFinishShaderState(HwDevice* device, void* object) {
  auto* v = static_cast<ScCompiledShader*>(object);
  if (!v) return kStatusFailure;
  // A variant without compile state is accepted; what comes from the state then counts as 0.
  const ScCompileState* st = v->compileState;
  const bool usage26 = st && st->inputUsage26;
  const uint32_t n = st ? st->geometryCount & 63 : 0;
  const uint32_t maxVertices = st ? st->geometryDeclaration & 0x7FF : 0;
  uint32_t* b = v->stageBlock;
  // Bit 9 is set when either usage 26 or a non-zero count is present. The mask covers everything
  // but bits 0 and 2.
  masked(b, 0x31003804,
         bit(usage26, 1) | n << 3 | bit(usage26 || n, 9) | capabilityK(device) << 10 |
             summaryFields(v, 13),
         0xFFFFFFFA);
  b[3] = 0x3000380C;  // the code address, then the code pair
  b[7] = 0x30003898;
  // Clears the low ten bits only; the upper ones keep their contents.
  b[8] &= ~0x3FFu;
  b[9] = 0x30003894;
  // Vertices in groups of four, rounded up and at least one; the zero test keeps maxVertices - 1
  // from wrapping. Six vertices give 5 / 4 + 1 = 2 rows, and with C3 = 4 the word below gets 5 * 2
  // = 10. The product is cut to ten bits.
  const uint32_t rows = (maxVertices > 0 ? (maxVertices - 1) / 4 : 0) + 1;
  b[10] = (b[10] & ~0x3FFu) | (((v->c3 + 1) & 63) * rows & 0x3FF);
  masked(b + 11, 0x31003C58, (v->c2 & 15) << 9, 0x1E00);
  return kStatusSuccess;
}

// ---- pixel ---------------------------------------------------------------------

uint32_t cilPsBuildShaderState(HwDevice*, void* object) {
  Shader s;
  if (!shaderOf(object, &s)) return kStatusFailure;
  uint32_t* b = s.object->block;
  const ScCompileState* st = s.state;
  const ScCompiledShader* v = st->currentVariant;
  // Without a current variant both flags read as false, so the block can be built before one
  // exists.
  const bool f0 = v && (v->flagsF & 1);
  const bool g3 = v && (v->flagsG >> 3 & 1);
  masked(b, 0x31004884, 1u << 30, bit(st->versionWord < 0xFFFF0300, 30), 0xC0000000);
  masked(b + 3, 0x3100182C, bit(f0, 0), 1);
  const bool model3 = majorVersion(st) < 4;
  // Programs from major version 4 on leave b[6] to b[14] untouched, but the writes after them keep
  // their offsets, so the layout up to b[20] is the same for both kinds.
  if (model3) {
    b[6] = 0x30074860;
    for (uint32_t i = 0; i < 8; ++i) b[7 + i] = 0x00100010;
  }
  // The variant block writes this register too. Bit 11 is in this mask only, while bit 10 is in
  // both and is derived there from other flags.
  masked(b + 15, 0x31004804, bit(g3, 10) | bit(f0, 11), 0xC00);
  masked(b + 18, 0x3100480C, st->registerCountT, 0x3FFF);
  if (model3) {
    b[21] = 0x30004880;
    b[22] = s.object->usedResourceMask;
  }
  // The two extra dwords are b[21] and b[22], the resource mask write, which is why that pair
  // comes last.
  s.object->blockLength = model3 ? 23 : 21;  // dwords
  setRegisterWord(s.state);
  return kStatusSuccess;
}

uint32_t cilPsFinishShaderState(HwDevice* device, void* object) {
  auto* v = static_cast<ScCompiledShader*>(object);
  if (!v) return kStatusFailure;
  const ScCompileState* st = v->compileState;
  const bool f1 = v->flagsF >> 1 & 1, f2 = v->flagsF >> 2 & 1;
  const bool g3 = v->flagsG >> 3 & 1, g4 = v->flagsG >> 4 & 1, g6 = v->flagsG >> 6 & 1;
  // One used input with the property is enough, in any register or component.
  bool property5 = false;
  for (const auto& reg : v->inputSignature)
    for (const ScSignatureEntry& e : reg)
      if ((e.flags & kScSignatureUsed) && (e.flags & kScSignatureProperty5)) property5 = true;
  // These three are shared by several registers below, and each implies less than the next: `bb`
  // always sets `sb`, but `sb` can also come from g4 alone.
  const bool p = f1 || f2 || g3;
  const bool bb = (v->flagsH >> 5 & 1) || property5;
  const bool sb = bb || g4;
  const uint32_t targets = v->outputTargetMask;
  const uint32_t formats = st ? st->targetFormatMask : 0;

  uint32_t* b = v->stageBlock;
  // Targets 0x05 set bit 12 and put a count of 2 at bit 22. The count has four bits before C1
  // begins at 26, enough for the eight targets handled below.
  masked(b, 0x31004804,
         bit(p || (!bb && g6), 1) | bit(sb, 3) | bit(bb, 4) | bit(v->signatureFlags & 1, 5) |
             bit(g6, 6) | bit(f1 || f2 || (st && st->outputUsage34), 10) | bit(targets != 0, 12) |
             (v->c4 & 0x7F) << 15 | uint32_t(std::popcount(targets)) << 22 | (v->c1 & 63) << 26,
         0xFFFF947A);
  masked(b + 3, 0x3100142C, bit(bb || g4, 0), 1);
  // Bit 7 is set only for a shader that writes no target, and the option can suppress it. The mask
  // names it either way, so a 0 is written too.
  masked(b + 6, 0x3100182C,
         bit(p, 4) | bit(targets == 0 && !device->options.Q7GDW_DisableZL3EndPipe, 7), 0x90);
  b[9] = 0x30004808;  // the code address, then the code pair
  b[13] = 0x30004894;
  b[14] &= ~0x3FFu;
  masked(b + 15, 0x31000C00, bit(g6, 13), 0x2000);
  b[18] = 0x31071C04;
  // One header is followed by eight value and mask pairs. Targets 0x05 set bit 18 in pairs 0 and
  // 2; bit 25 comes from the format mask. Both bits are cleared first so that a target no longer
  // written loses its bit.
  for (uint32_t j = 0; j < 8; ++j) {
    uint32_t* pair = b + 19 + 2 * j;
    pair[0] = (pair[0] & ~0x02040000u) | bit(targets >> j & 1, 18) | bit(formats >> j & 1, 25);
    pair[1] |= 0x02040000;
  }
  return kStatusSuccess;
}

// ---- hull, domain, compute -----------------------------------------------------

uint32_t cilHsBuildShaderState(HwDevice* device, void* object) {
  Shader s;
  if (!shaderOf(object, &s)) return kStatusFailure;
  uint32_t* b = s.object->block;
  const ScCompileState* st = s.state;
  const ScCompiledShader* v = st->currentVariant;
  const Summary sum = summaryOf(v);
  // The mask also names bit 10, for which no value is given, so it is written as 0. C4 sits in
  // bits 14-20.
  masked(b, 0x31005004,
         bit(st->inputUsage26 || (st->tessDeclaration >> 4 & 1), 7) |
             (st->tessDeclaration >> 5 & 3) << 8 | (sum.c4 & 0x7F) << 14,
         0x001FC780);
  // Count plus one in the top six bits, the same for both registers: 3 gives 4 << 26 = 0x10000000,
  // and 63 wraps to 0.
  const uint32_t points = ((st->controlPointCount + 1) & 63) << 26;
  masked(b + 3, 0x31005008, points, 0xFC000000);
  masked(b + 6, 0x31005408, points, 0xFC000000);
  masked(b + 9, 0x31005014, st->registerCountT, 0x3FFF);
  b[12] = 0x30007C04;
  // The word is assigned whole, not merged. The factor limit is at most 127 and so fills exactly
  // bits 25-31.
  b[13] = 3u << 10 | (st->tessDomain & 3) << 16 | (st->tessPartitioning & 3) << 18 |
          (st->tessOutputPrimitive & 3) << 23 | tessFactorLimit(device, st->maxTessFactor) << 25;
  b[14] = 0x30017C0C;
  uint8_t bytes[8] = {};
  const UsageRange usages = tessFactorUsages(st->tessDomain);
  // Byte i belongs to the i-th usage of the domain, lowest byte first. Domain 1 has six and spills
  // its last two into b[16]; domain 2 uses the low half of b[15] only.
  for (uint32_t i = 0; i < usages.count; ++i) bytes[i] = tessFactorByte(v, usages.first + i);
  b[15] = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
          uint32_t(bytes[3]) << 24;
  b[16] = uint32_t(bytes[4]) | uint32_t(bytes[5]) << 8;
  s.object->blockLength = 68;
  setRegisterWord(s.state);
  return kStatusSuccess;
}

uint32_t cilHsFinishShaderState(HwDevice*, void* object) {
  auto* v = static_cast<ScCompiledShader*>(object);
  if (!v) return kStatusFailure;
  v->stageBlock[0] = 0x30005010;
  return kStatusSuccess;
}

uint32_t cilDsBuildShaderState(HwDevice*, void* object) {
  Shader s;
  if (!shaderOf(object, &s)) return kStatusFailure;
  uint32_t* b = s.object->block;
  masked(b, 0x31005404, s.state->inputUsage26 ? 0xC000 : 0, 0xC000);
  masked(b + 3, 0x31005414, s.state->registerCountT, 0x3FFF);
  s.object->blockLength = 24;
  setRegisterWord(s.state);
  return kStatusSuccess;
}

uint32_t cilDsFinishShaderState(HwDevice*, void* object) {
  auto* v = static_cast<ScCompiledShader*>(object);
  if (!v) return kStatusFailure;
  // Takes the domain register word where the other stages use C3, again plus one and cut to six
  // bits. Bits 19-31 do not meet bits 14-15, which the object block writes in the same register.
  masked(v->stageBlock, 0x31005404,
         (v->c4 & 0x7F) << 19 | ((v->domainRegisterWord + 1) & 63) << 26, 0xFFF80000);
  v->stageBlock[3] = 0x30005410;
  return kStatusSuccess;
}

uint32_t cilCsBuildShaderState(HwDevice*, void* object) {
  Shader s;
  if (!shaderOf(object, &s)) return kStatusFailure;
  uint32_t* b = s.object->block;
  static constexpr uint32_t kLayout[3] = {0x30003408, 0x3000340C, 0x30003410};
  for (uint32_t i = 0; i < 3; ++i) {
    b[2 * i] = kLayout[i];
    b[2 * i + 1] = s.state->threadGroup[i];
  }
  // No field is given, so the value word keeps its contents and only mask bits 27-30 are added.
  masked(b + 6, 0x310034A0, 0, 0, 0x78000000);
  b[9] = 0x31071C04;
  // Only the mask words of the eight pairs are filled; their value words, at b[10 + 2 * j], are
  // left as they are.
  for (uint32_t j = 0; j < 8; ++j) b[11 + 2 * j] |= 0x02040000;
  masked(b + 26, 0x31003418, s.state->registerCountT, 0x3FFF);
  s.object->blockLength = 116;
  // Unlike the other stages, a register word that is already set is kept.
  if (s.state->registerWord == 0) setRegisterWord(s.state);
  return kStatusSuccess;
}

uint32_t cilCsFinishShaderState(HwDevice*, void* object) {
  auto* v = static_cast<ScCompiledShader*>(object);
  if (!v) return kStatusFailure;
  v->stageBlock[0] = 0x30003414;
  return kStatusSuccess;
}
