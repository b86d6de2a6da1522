// The declarations' records: signature tables, usage records, resources,
// constant buffers, samplers, constants, geometry and tessellation state;
// read through the real readers and lowered through the rows' slots, or
// from hand-built IL records. Numbers outside their tables refuse the
// declaration and write nothing past a table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "readers_fixture.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/lowering/declarations.h"
#include "shaderbackend/lowering/opcode_info.h"
#include "sm4_tokens.h"

namespace {

using sm4t::ilOpcode;

// Reads a program and lowers every record through its row's lower slot;
// the results of the lower slots, in order.
struct Lowered : readtest::TokenRead {
  std::vector<int> results;
  // The derived destructor runs before the base members are destroyed, so compile.host and program
  // are still alive when the array is handed back.
  ~Lowered() { scFree(&compile.host, program->indexableTemps); }
  // A read failure comes back unchanged and leaves results empty. A record without a row, or whose
  // row has no lower slot, stops the run with kScBadProgram. A slot that refuses its record
  // returns 0, which does not end the run and shows only in results, so tests check both the
  // status and the vector.
  uint32_t run(std::vector<uint32_t> t) {
    const uint32_t status = read(std::move(t));
    if (status != kScOk) return status;
    // The vector was moved into read, so the version is taken from the tokens member. It selects
    // the row table, because SM3 and SM4 opcode numbers overlap.
    const bool sm4 = isSm4(tokens[0]);
    for (ScIlInstruction* r : list()) {
      const ScOpcodeInfo* row = nullptr;
      const uint32_t found = sm4 ? scGetSm4OpcodeInfo(&row, r->opcode) : scGetSm3OpcodeInfo(&row, r->opcode);
      if (found != kScOk || !row || !row->lower) return kScBadProgram;
      // The cursor starts at null again for each record, so no lowering sees the position left by
      // the one before it.
      ScInstruction* cursor = nullptr;
      results.push_back(row->lower(&compile.host, r, &cursor));
    }
    return kScOk;
  }
  const ScSignatureEntry& in(uint32_t r, uint32_t c) const { return state->inputTable.entries[r][c]; }
  const ScSignatureEntry& out(uint32_t r, uint32_t c) const { return state->outputTable.entries[r][c]; }
};

// ---- SM1-3 ----

constexpr uint32_t kEnd = 0x0000FFFF;
constexpr uint32_t kVs20 = 0xFFFE0200, kVs30 = 0xFFFE0300, kPs20 = 0xFFFF0200,
                   kPs30 = 0xFFFF0300, kPs14 = 0xFFFF0104;
// Builds an SM1-3 destination token. The register type is split: its low three bits go to bits
// 28-30 and the next two to bits 11-12. For dst(17, 1), 17 gives 1 and 2, so the token is
// 0x80000000 + 0x10000000 + 0x1000 + 0xF0000 + 1 = 0x900F1001. A mod of 4 is the centroid
// modifier.
constexpr uint32_t dst(uint32_t type, uint32_t n, uint32_t mask = 0xF, uint32_t mod = 0) {
  return 0x80000000u | (type & 7) << 28 | (type >> 3 & 3) << 11 | mask << 16 | mod << 20 | n;
}
// The length in the top byte counts the tokens after the opcode token, so a dcl with its usage and
// destination has length 2. The SM4 lengths further down include the opcode token itself.
constexpr uint32_t ins(uint32_t op, uint32_t length) { return op | length << 24; }
// The first operand of dcl. The usage index sits at bit 16 and a sampler's texture type at bit 27,
// so usage(0, 0, 2) is 0x90000000.
constexpr uint32_t usage(uint32_t u, uint32_t index, uint32_t texture = 0) {
  return 0x80000000u | u | index << 16 | texture << 27;
}
constexpr uint8_t kDeclared = kScSignatureDeclared, kInterp = kScSignatureInterpolated,
                  kCentroid = kScSignatureCentroid, kPersp = kScSignaturePerspective;

// Declares one register per program and checks where its entries land. The expected register is a
// row of the input table, which differs from the token's number for several register types.
TEST(Sm3Declarations, InputEntries) {
  struct Case {
    const char* what;
    uint32_t version, usageToken, dest;
    uint32_t reg, mask, usage, index;
    uint8_t flags;  // of every declared component
  };
  // Rows that move: vPos goes to 10, vFace to 11, t3 of ps_2_0 to 3 + 2 = 5 and type 21 register 2
  // to 14 + 2 = 16. For v0 of ps_2_0 the usage token is overridden, as texcoord0 becomes usage 10.
  // vFace is the one case without the interpolated flag, and it declares a single component.
  const Case cases[] = {
      {"dcl_texcoord3 v2.xy, vs_3_0", kVs30, usage(5, 3), dst(1, 2, 3), 2, 3, 5, 3,
       kDeclared | kInterp | kPersp},
      {"dcl_texcoord3 v2.xy, vs_2_0: all four", kVs20, usage(5, 3), dst(1, 2, 3), 2, 15, 5, 3,
       kDeclared | kInterp | kPersp},
      {"dcl_texcoord0 v0, ps_2_0: colour at the centroid", kPs20, usage(5, 0), dst(1, 0), 0, 15, 10,
       0, kDeclared | kInterp | kCentroid | kPersp},
      {"dcl_color1 v1, ps_3_0", kPs30, usage(10, 1), dst(1, 1), 1, 15, 10, 1,
       kDeclared | kInterp | kPersp},
      {"dcl_texcoord2_centroid v3, ps_3_0", kPs30, usage(5, 2), dst(1, 3, 15, 4), 3, 15, 5, 2,
       kDeclared | kInterp | kCentroid | kPersp},
      {"dcl vFace", kPs30, usage(0, 0), dst(17, 1), 11, 1, 29, 0, kDeclared | kPersp},
      {"dcl vPos", kPs30, usage(0, 0), dst(17, 0), 10, 15, 0, 0, kDeclared | kInterp | kPersp},
      {"dcl t3, ps_2_0", kPs20, usage(0, 0), dst(3, 3), 5, 15, 5, 0, kDeclared | kInterp | kPersp},
      {"type 21 register 2", kPs30, usage(0, 0), dst(21, 2), 16, 15, 6, 2,
       kDeclared | kInterp | kPersp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh compile for each case, so that highestDeclared and the undeclared components below
    // speak for this declaration alone.
    Lowered t;
    ASSERT_EQ(t.run({c.version, ins(0x1F, 2), c.usageToken, c.dest, kEnd}), kScOk);
    // Lower slots answer 1 when they take a declaration and 0 when they refuse it.
    ASSERT_EQ(t.results, std::vector<int>{1});
    for (uint32_t k = 0; k < 4; ++k) {
      const ScSignatureEntry& e = t.in(c.reg, k);
      // Bit k of the mask stands for component k. With mask 3, x and y are compared in full, while
      // z and w need only be undeclared.
      if (!(c.mask >> k & 1)) {
        EXPECT_FALSE(e.flags & kDeclared) << k;
        continue;
      }
      EXPECT_EQ(e.flags, c.flags) << k;
      EXPECT_EQ(e.usage, c.usage) << k;
      EXPECT_EQ(e.usageIndex, c.index) << k;
    }
    // The highest register is counted in table rows, so vFace, number 1 in its own file, leaves 11
    // here.
    EXPECT_EQ(t.state->inputTable.highestDeclared, c.reg);
  }
}

// Four declarations in one vs_3_0 program: o4.xy and o4.yz, both as texcoord2, a 2D sampler s5,
// and register 0 of type 5 as a colour. The two halves of o4 share the y component on purpose,
// because the texcoord record must merge masks 3 and 6 into 7 and not add up 2 + 2 components.
TEST(Sm3Declarations, OutputsSamplersAndTexCoordRecord) {
  Lowered t;
  ASSERT_EQ(t.run({kVs30, ins(0x1F, 2), usage(5, 2), dst(6, 4, 3), ins(0x1F, 2), usage(5, 2),
                   dst(6, 4, 6), ins(0x1F, 2), usage(0, 0, 2), dst(10, 5), ins(0x1F, 2),
                   usage(10, 0), dst(5, 0), kEnd}),
            kScOk);
  EXPECT_EQ(t.results, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(t.out(4, 0).flags, kDeclared | kInterp | kPersp);
  EXPECT_EQ(t.out(4, 2).usage, 5u);
  EXPECT_EQ(t.out(4, 2).usageIndex, 2u);
  // Neither mask, 3 nor 6, contains w.
  EXPECT_FALSE(t.out(4, 3).flags & kDeclared);
  // x, y then y, z: three components counted once each.
  const ScTexCoordUsage& tc = t.state->texCoords[2];
  EXPECT_EQ(tc.used, 1u);
  EXPECT_EQ(tc.reg, 4u);
  EXPECT_EQ(tc.componentMask, 7u);
  EXPECT_EQ(tc.count, 3u);
  // dcl_2d s5: the sampler's texture type and no entry anywhere.
  EXPECT_EQ(t.state->samplerTypes[5], 2u);
  for (uint32_t r = 0; r < kScInputRegisters; ++r) EXPECT_FALSE(t.in(r, 0).flags & kDeclared) << r;
  // The attribute output o0 is register 3.
  EXPECT_EQ(t.out(3, 0).usage, 10u);
  // The colour declared last lands in row 3, and a lower row must not pull the maximum back from
  // 4.
  EXPECT_EQ(t.state->outputTable.highestDeclared, 4u);
}

// Registers outside the version's files are refused when the program is read.
TEST(Sm3Declarations, RegistersOutsideTheTablesAreRefused) {
  // The first four numbers sit one past the end once the offset of their file is added: 37, 35 +
  // 2, 34 + 3 and 23 + 14 all give 37, and row 36 is the last one the tables hold. Type 17 has the
  // two registers 0 and 1, which makes 2 its first bad number.
  for (uint32_t dest : {dst(1, 37), dst(3, 35), dst(5, 34), dst(21, 23), dst(17, 2)}) {
    Lowered t;
    EXPECT_EQ(t.run({kVs30, ins(0x1F, 2), usage(5, 0), dest, kEnd}), kScBadProgram) << std::hex << dest;
  }
}

// Copies the bits through memcpy, since reading a uint32_t through a float pointer would break the
// aliasing rules.
float asFloat(uint32_t v) {
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// The inverse of asFloat: the token that carries a float immediate in a shader program.
uint32_t bits(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

// The constants share one numbering, cut into banks of 16 with four mask bits per constant. c17 is
// bank 1, entry 1, so its mask is 0xF << 4 = 0xF0. Integer constant 2 is number 272 + 2 = 274,
// which is bank 17, entry 2, mask 0xF00. Boolean constant 0 is number 256, which is bank 16, entry
// 0, mask 0xF.
TEST(Sm3Declarations, DefDefiDefbFillTheConstantTable) {
  Lowered t;
  ASSERT_EQ(t.run({kVs30, ins(0x51, 5), dst(2, 17), bits(1), bits(2), bits(3), bits(4),
                   ins(0x30, 5), dst(7, 2), 5, 6, 7, 8, ins(0x2F, 2), dst(14, 0), 1, kEnd}),
            kScOk);
  EXPECT_EQ(t.results, (std::vector<int>{1, 1, 1}));
  const ScConstantBank& f = t.state->constantBanks[1];
  EXPECT_EQ(f.definedMask[0], 0xF0u);
  // The program-defined mask for floats uses the same split into banks as the values, so index 1
  // and bits 4-7 again mean c17.
  EXPECT_EQ(t.state->floatMasks[1].defined[0], 0xF0u);
  EXPECT_EQ(asFloat(f.values[1][3]), 4.0f);
  EXPECT_TRUE(f.flags & kScBankDefined);
  const ScConstantBank& i = t.state->constantBanks[17];  // constant 274
  EXPECT_EQ(i.definedMask[0], 0xF00u);
  EXPECT_EQ(i.values[2][0], 5u);
  EXPECT_EQ(i.values[2][3], 8u);
  const ScConstantBank& b = t.state->constantBanks[16];  // constant 256
  // defb supplies a single value, yet all four components count as defined; the ones after x read
  // as 0.
  EXPECT_EQ(b.definedMask[0], 0xFu);
  EXPECT_EQ(b.values[0][0], 1u);
  EXPECT_EQ(b.values[0][1], 0u);
  // Only def marks the program-defined masks.
  EXPECT_EQ(t.state->integerMasks.defined[0] | t.state->booleanMasks.defined[0], 0u);
  // Stays at 1 after one defi and one defb, so it does not add the two up. The next test shows
  // that def alone leaves it at 0.
  EXPECT_EQ(t.state->intBoolConstants, 1u);
}

// Runs the same def under two pixel versions. ps_1_4 limits the values to -1..1, so 2.0 becomes
// 1.0 and -3.0 becomes -1.0, while 0.5 and -0.25 are inside and stay. ps_2_0 keeps all four as
// written.
TEST(Sm3Declarations, PixelModelOneConstantsAreClamped) {
  for (uint32_t version : {kPs14, kPs20}) {
    Lowered t;
    ASSERT_EQ(t.run({version, ins(0x51, 5), dst(2, 0), bits(2.0f), bits(-3.0f), bits(0.5f),
                     bits(-0.25f), kEnd}),
              kScOk);
    const uint32_t* v = t.state->constantBanks[0].values[0];
    const bool clamped = version == kPs14;
    EXPECT_EQ(asFloat(v[0]), clamped ? 1.0f : 2.0f);
    EXPECT_EQ(asFloat(v[1]), clamped ? -1.0f : -3.0f);
    EXPECT_EQ(asFloat(v[2]), 0.5f);
    EXPECT_EQ(asFloat(v[3]), -0.25f);
    EXPECT_EQ(t.state->intBoolConstants, 0u);
  }
}

// ---- SM4/SM5 through the reader ----

const uint32_t kPs40 = sm4t::version(sm4t::kPixel, 4, 0);
const uint32_t kPs50 = sm4t::version(sm4t::kPixel, 5, 0);

// Takes one declaration of each kind from tokens through the reader and the row's lower slot to
// the compile state. The tests on hand-built records skip the reader, so this one ties the
// decoder's operand layout to what the lowering expects.
TEST(Sm4Declarations, ReadAndLowered) {
  Lowered t;
  sm4t::Program p(kPs50);
  // A constant buffer operand with two index dimensions: the tokens after it are the buffer
  // number, 3, and its size in the program, 16.
  const uint32_t cb = sm4t::Operand{}.comps(sm4t::kComp4).swizzle(0, 1, 2, 3)
                          .type(sm4t::kConstantBuffer).dims(2);
  // The second argument of ilOpcode is the length with the opcode token included, the third is the
  // control field. That field carries interpolation mode 5 for the input, dynamic indexing for the
  // buffer, dimension 4 for the resource and mode 1 for the sampler. The custom data block also
  // counts its two header tokens, so length 10 leaves 8 data words.
  p.add({ilOpcode(kScIl4DclInputPsSiv, 4, 5), sm4t::reg4(sm4t::kInput).mask(1), 1, 1,
         ilOpcode(kScIl4DclConstantbuffer, 4, 1), cb, 3, 16,
         ilOpcode(kScIl4DclResource, 4, 4),
         sm4t::Operand{}.comps(sm4t::kComp0).type(sm4t::kResource).dims(1), 2, 0x5555,
         ilOpcode(kScIl4DclSampler, 3, 1),
         sm4t::Operand{}.comps(sm4t::kComp0).type(sm4t::kSampler).dims(1), 7,
         sm4t::customData(3), 10, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(t.run(p.finish()), kScOk);
  // Five records, the custom data block among them: its slot reports success although nothing is
  // stored for it yet.
  EXPECT_EQ(t.results, (std::vector<int>{1, 1, 1, 1, 1}));
  // Position, linear no-perspective centroid.
  const ScSignatureEntry& e = t.in(1, 0);
  // Mode 5 interpolates without perspective, hence no kPersp here.
  EXPECT_EQ(e.flags, kDeclared | kInterp | kCentroid);
  EXPECT_EQ(e.usage, 0u);
  // A position gets usage index 0 and not its register number, which is 1.
  EXPECT_EQ(e.usageIndex, 0u);
  EXPECT_FALSE(t.in(1, 1).flags & kDeclared);
  EXPECT_EQ(t.state->signatureRanges[0].usage[0].declared, 0u);  // pixel inputs keep no record
  // The model flag follows from the 5 in the version token. A model 4 buffer with static indexing,
  // tested further down, has kScCbDeclared alone.
  EXPECT_EQ(t.state->constantBuffers[3].flags, kScCbModel5 | kScCbDeclared | kScCbDynamic);
  EXPECT_EQ(t.state->constantBuffers[3].size, 16u);
  EXPECT_EQ(t.state->resources[2].dimension, 4u);
  EXPECT_EQ(t.state->multisampleResources, 1u);
  EXPECT_EQ(t.state->samplerModes[7], 1u);
  // The immediate constant buffer is custom data that no row lowers here;
  // its own lowering records it.
  ScIlInstruction* icb = t.list().back();
  // The lookup relies on the block being the last record of the program; its class confirms that
  // the right record was found.
  ASSERT_EQ(icb->customClass, 3u);
  EXPECT_EQ(scCheckDclImmediateConstantBuffer(&t.compile.host, icb), 1);
  EXPECT_EQ(scLowerDclImmediateConstantBuffer(&t.compile.host, icb, nullptr), 1);
  const ScConstantSlot& slot = t.state->constantSlots[kScImmediateConstantSlot];
  // Eight data words make two entries of four components.
  EXPECT_EQ(slot.entryCount, 2u);
  // Pointer equality: the slot refers to the record's own data and holds no copy, so that data has
  // to outlive the users of the slot.
  EXPECT_EQ(slot.data, icb->customData);
  EXPECT_EQ(slot.used, 4u);
}

// ---- SM4/SM5 from hand-built records ----

struct Decls {
  // A compile state with a version and a program but no tokens, for feeding single records to a
  // lower slot. An object must stay where it was built, because s->program points at its own
  // program member.
  qmtest::ScTestCompile compile;
  ScCompileState* s = compile.state.get();
  ScProgram program{};
  // The version word has the program type from bit 16 up and the major version from bit 8 up. The
  // lowerings see both, so the same declaration can be tried as a pixel, geometry or hull program,
  // under model 4 or 5.
  explicit Decls(uint32_t programType = kScProgramPixel, uint32_t major = 4) {
    s->versionWord = programType << 16 | major << 8;
    s->program = &program;
    program.hullPhaseKind = 1;
  }
  ~Decls() { scFree(&compile.host, program.indexableTemps); }
  // Fills one zeroed record and calls the slot on it. The record lives on the stack for the length
  // of the call. x, y and z arrive as immediates of source slot 0, although presence announces
  // just the destination. index0 carries the number of the declared object where reg is needed for
  // a size, as with constant buffers and indexable temporaries.
  int lower(ScLowerSlot slot, uint32_t opcode, uint32_t type, uint32_t reg, uint32_t mask,
            uint32_t x = 0, uint32_t y = 0, uint32_t z = 0, uint32_t index0 = 0) {
    ScIlInstruction r{};
    r.opcode = opcode;
    r.state = s;
    r.programType = s->versionWord >> 16;
    r.presence = kScPresenceDest;
    r.dst[0].type = type;
    r.dst[0].index = reg;
    r.dst[0].index0 = index0;
    r.dst[0].writeMask = mask;
    r.slot[0].imm[0] = x;
    r.slot[0].imm[1] = y;
    r.slot[0].imm[2] = z;
    ScInstruction* cursor = nullptr;
    return slot(&compile.host, &r, &cursor);
  }
  // Shorthand for the slot that serves input and output declarations alike; the opcode and the
  // operand type tell them apart. The interpolation mode goes to the first immediate and the
  // system-value name to the second, the order the decoder uses.
  int input(uint32_t opcode, uint32_t type, uint32_t reg, uint32_t mask, uint32_t mode = 0,
            uint32_t name = 0) {
    return lower(scLowerDclInput, opcode, type, reg, mask, mode, name);
  }
};

constexpr uint32_t kIn = 1, kOut = 41;

// Crosses interpolation modes with system-value names for a pixel input v2.xy.
TEST(Sm4Declarations, PixelInputInterpolation) {
  struct Case {
    uint32_t opcode, mode, name;
    uint32_t usage, index;
    uint8_t flags;
    bool perSample;
  };
  // Mode 1 is constant, so the interpolated flag is missing and a plain input has usage 28; the
  // interpolated ones have usage 27. Modes 3 and 5 add the centroid flag, 5 and 7 drop
  // perspective, 6 and 7 run per sample. The usage index is the register number 2, except for
  // position and face, where it is 0.
  const Case cases[] = {
      {kScIl4DclInputPs, 1, 0, 28, 2, kDeclared, false},
      {kScIl4DclInputPs, 2, 0, 27, 2, kDeclared | kInterp | kPersp, false},
      {kScIl4DclInputPs, 3, 0, 27, 2, kDeclared | kInterp | kCentroid | kPersp, false},
      {kScIl4DclInputPs, 7, 0, 27, 2, kDeclared | kInterp, true},
      {kScIl4DclInputPsSiv, 5, 1, 0, 0, kDeclared | kInterp | kCentroid, false},
      {kScIl4DclInputPsSgv, 1, 8, 28, 2, kDeclared, false},       // instance id
      {kScIl4DclInputPsSiv, 2, 2, 20, 2, kDeclared | kInterp | kPersp, false},  // clip keeps n
      {kScIl4DclInputPsSgv, 1, 9, 29, 0, kDeclared, false},       // face
      {kScIl4DclInputPsSgv, 6, 10, 35, 2, kDeclared | kInterp | kPersp, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.opcode << " mode " << c.mode << " name " << c.name);
    // Per-sample interpolation and the sample index are facts about the whole compile, so a shared
    // state would carry them from one case into the next.
    Decls d;
    ASSERT_EQ(d.input(c.opcode, kIn, 2, 3, c.mode, c.name), 1);
    for (uint32_t k = 0; k < 2; ++k) {
      const ScSignatureEntry& e = d.s->inputTable.entries[2][k];
      EXPECT_EQ(e.flags, c.flags);
      EXPECT_EQ(e.usage, c.usage);
      EXPECT_EQ(e.usageIndex, c.index);
      // The sample rate is kept in flags2, apart from flags, which is why the exact comparison
      // above does not show it.
      EXPECT_EQ(bool(e.flags2 & kScSignatureSampleRate), c.perSample);
    }
    EXPECT_FALSE(d.s->inputTable.entries[2][2].flags & kDeclared);
    EXPECT_EQ(d.s->perSampleInterpolation, c.perSample ? 1 : 0);
    // Usage 35 is the sample index, and a declaration of it also marks the compile.
    EXPECT_EQ(d.s->sampleIndexInput, c.usage == 35 ? 1 : 0);
    EXPECT_EQ(d.s->inputTable.highestDeclared, 2u);
  }
}

// Covers values that are placed by their meaning and not by the register in the token. The
// geometry part looks at usage records of inputs, the pixel part at outputs that have rows of
// their own.
TEST(Sm4Declarations, SystemValueInputsAndOutputs) {
  Decls d(kScProgramGeometry);
  // Primitive id: only its usage record.
  ASSERT_EQ(d.input(kScIl4DclInput, 45, 0, 1), 1);
  EXPECT_EQ(d.s->signatureRanges[0].usage[26].declared, 1u);
  EXPECT_FALSE(d.s->inputTable.entries[0][0].flags & kDeclared);
  ASSERT_EQ(d.input(kScIl4DclInputSiv, kIn, 3, 6, 0, 1), 1);  // position .yz
  const ScUsageRecord& pos = d.s->signatureRanges[0].usage[0];
  // Mask 6 is y and z, so the record names register 3, with component 1 as the first one in use.
  EXPECT_EQ(pos.reg, 3u);
  EXPECT_EQ(pos.firstComponent, 1u);
  EXPECT_EQ(pos.componentMask, 6u);
  EXPECT_EQ(d.s->inputTable.entries[3][1].flags, kDeclared | kInterp);
  // Outputs: coverage and depth move to registers 9 and 8.
  Decls p;
  // Coverage and depth are both declared with register number 0. Without rows of their own they
  // would overwrite each other and a colour output o0.
  ASSERT_EQ(p.input(kScIl4DclOutput, 47, 0, 1), 1);
  ASSERT_EQ(p.input(kScIl4DclOutput, 9, 0, 1), 1);
  ASSERT_EQ(p.input(kScIl4DclOutput, kOut, 1, 15), 1);
  EXPECT_EQ(p.s->outputTable.entries[9][0].usage, 34u);
  EXPECT_EQ(p.s->outputTable.entries[8][0].usage, 12u);
  EXPECT_EQ(p.s->outputTable.entries[1][3].usage, 27u);
  EXPECT_EQ(p.s->outputTable.entries[1][3].usageIndex, 1u);
  EXPECT_EQ(p.s->outputTable.entries[1][3].flags, kDeclared | kInterp);
  // The row given to coverage counts towards the maximum, so it is 9 although the highest numbered
  // colour output is o1.
  EXPECT_EQ(p.s->outputTable.highestDeclared, 9u);
  // Colour names carry their index; global flags bit 2 asks early depth.
  ASSERT_EQ(p.input(kScIl4DclOutputSiv, kOut, 2, 15, 0, 260), 1);
  EXPECT_EQ(p.s->outputTable.entries[2][0].usage, 10u);
  EXPECT_EQ(p.s->outputTable.entries[2][0].usageIndex, 2u);
  // Global flags have no operand, just the control field, which the lower helper does not set;
  // hence the record filled by hand. The same lower slot takes it, with no cursor.
  ScIlInstruction g{};
  g.opcode = kScIl4DclGlobalFlags;
  g.state = p.s;
  g.control = 1u << 2;
  EXPECT_EQ(scLowerDclInput(&p.compile.host, &g, nullptr), 1);
  EXPECT_EQ(p.s->earlyDepthStencil, 1u);
}

// Clip distances may be spread over two registers, and a single usage record has to hold both.
TEST(Sm4Declarations, ClipRecordHoldsTwoRegisters) {
  Decls d(kScProgramVertex);
  ASSERT_EQ(d.input(kScIl4DclOutputSiv, kOut, 1, 1, 0, 2), 1);
  ASSERT_EQ(d.input(kScIl4DclOutputSiv, kOut, 2, 6, 0, 2), 1);
  const ScUsageRecord& r = d.s->signatureRanges[1].usage[20];
  // The first register sits in the low half with 0x8000 as its present bit, the second in the high
  // half with bit 31. Registers 1 and 2 together give 0x80028001. The present bits are needed
  // because 0 is a valid register number.
  EXPECT_EQ(r.reg, 1u | 0x8000u | 2u << 16 | 0x80000000u);
  // Four mask bits per register, in the order of declaration: x of o1 is 0x1, y and z of o2 are
  // 0x60, together 0x61.
  EXPECT_EQ(r.componentMask, 0x1u | 0x6u << 4);
  EXPECT_EQ(d.s->clipOrCull, 1u);
  EXPECT_EQ(d.s->outputTable.entries[2][1].usage, 20u);
  // Clip distances keep their register number as usage index, unlike a position.
  EXPECT_EQ(d.s->outputTable.entries[2][1].usageIndex, 2u);
}

// With geometryOption at 0, an output declared for stream 1 marks its components but leaves their
// usage as it was. With the option at 1, the same declaration writes the usage too.
TEST(Sm4Declarations, GeometryOutputsOfAnotherStreamKeepTheirUsage) {
  Decls d(kScProgramGeometry);
  d.s->geometryOption = 0;
  ScSignatureEntry& e = d.s->outputTable.entries[0][0];
  // Marker values that a position, usage 0 and index 0, could not produce, so a kept entry can be
  // told from a rewritten one.
  e.usage = 56;
  e.usageIndex = 7;
  ASSERT_EQ(d.lower(scLowerDclStream, kScIl4DclStream, 0, 0, 0, 1), 1);
  ASSERT_EQ(d.input(kScIl4DclOutputSiv, kOut, 0, 15, 0, 1), 1);
  EXPECT_EQ(e.flags, kDeclared | kInterp);
  EXPECT_EQ(e.usage, 56u);
  EXPECT_EQ(e.usageIndex, 7u);
  // The current stream is still 1 here. The option alone changes the outcome.
  d.s->geometryOption = 1;
  ASSERT_EQ(d.input(kScIl4DclOutputSiv, kOut, 0, 15, 0, 1), 1);
  EXPECT_EQ(e.usage, 0u);
}

// Patch constants have a table of their own. A domain program reads them as inputs, a hull program
// writes them as outputs of its fork and join phases, and in both cases the ordinary table must
// stay untouched.
TEST(Sm4Declarations, PatchTablesAndHullPhaseOutputs) {
  Decls dom(kScProgramDomain, 5);
  ASSERT_EQ(dom.input(kScIl4DclInputSiv, kIn, 4, 1, 0, 13), 1);  // a tessellation factor
  ASSERT_EQ(dom.input(kScIl4DclInput, 74, 6, 15), 1);
  EXPECT_EQ(dom.s->patchTable.entries[4][0].usage, 40u);
  EXPECT_EQ(dom.s->patchTable.entries[6][2].usage, 27u);
  EXPECT_FALSE(dom.s->inputTable.entries[4][0].flags & kDeclared);

  Decls hull(kScProgramHull, 5);
  // Phase kind 3 is the fork phase. The constructor's 1 would not send the output to the patch
  // table.
  hull.program.hullPhaseKind = 3;
  ASSERT_EQ(hull.input(kScIl4DclOutput, kOut, 2, 0xC), 1);
  ASSERT_EQ(hull.input(kScIl4DclInput, 73, 1, 15), 1);  // records nothing
  EXPECT_EQ(hull.s->patchTable.entries[2][3].flags, kDeclared | kInterp);
  EXPECT_FALSE(hull.s->outputTable.entries[2][3].flags & kDeclared);
  // Four bits per register: mask 0xC of register 2 lands at bits 8-11. The join mask stays empty
  // because the phase is a fork.
  EXPECT_EQ(hull.program.forkOutputs[0], 0xCu << 8);
  EXPECT_EQ(hull.program.joinOutputs[0], 0u);
  for (uint32_t r = 0; r < kScInputRegisters; ++r)
    EXPECT_FALSE(hull.s->inputTable.entries[r][0].flags & kDeclared);
}

// A range makes its registers reachable through an index, so each one needs the entries of the
// first. The range is o3 with 4 registers, which is o3 to o6 inclusive, and o10 is declared to
// show what a second range does.
TEST(Sm4Declarations, IndexRangeCopiesTheFirstRegisterWithinTheRange) {
  Decls d(kScProgramVertex);
  ASSERT_EQ(d.input(kScIl4DclOutput, kOut, 3, 3), 1);
  ASSERT_EQ(d.input(kScIl4DclOutput, kOut, 10, 15), 1);
  ASSERT_EQ(d.lower(scLowerDclIndexRange, kScIl4DclIndexRange, kOut, 3, 15, 4), 1);
  const ScSignatureTable& t = d.s->outputTable;
  for (uint32_t r = 3; r <= 6; ++r) {
    // The used flag comes from the range: an index known only at run time may reach each of these
    // registers.
    EXPECT_EQ(t.entries[r][0].flags, kDeclared | kInterp | kScSignatureUsed) << r;
    EXPECT_EQ(t.entries[r][0].usage, 27u);
    EXPECT_EQ(t.entries[r][0].usageIndex, r == 3 ? 3u : r);
    // The range itself was given mask 15, but what counts is the first register, and o3 was
    // declared with x and y alone.
    EXPECT_FALSE(t.entries[r][2].flags & kDeclared) << r;
  }
  EXPECT_EQ(d.s->signatureRanges[1].rangeLow, 3u);
  // The upper end is inclusive: 3 + 4 - 1 = 6.
  EXPECT_EQ(d.s->signatureRanges[1].rangeHigh, 6u);
  EXPECT_EQ(d.s->indexedOutputs, 1u);
  EXPECT_EQ(d.s->outputBankFirst, 3u) << "a write through an index may reach the range";
  EXPECT_EQ(d.s->outputBankCount, 4u);
  // A second range further up leaves the registers between the two alone.
  ASSERT_EQ(d.lower(scLowerDclIndexRange, kScIl4DclIndexRange, kOut, 10, 15, 2), 1);
  // The combined bounds now run from 3 to 11, yet o8 belongs to neither range and must not look
  // declared.
  EXPECT_FALSE(t.entries[8][0].flags & kDeclared);
  // Copied from o10, which has all four components, with the usage index set to the register's own
  // number.
  EXPECT_EQ(t.entries[11][1].usageIndex, 11u);
  EXPECT_EQ(d.s->signatureRanges[1].rangeHigh, 11u);
  EXPECT_EQ(d.s->outputBankCount, 9u) << "the bank spans both ranges";
  // Input ranges are listed by their first register, ascending.
  ASSERT_EQ(d.lower(scLowerDclIndexRange, kScIl4DclIndexRange, kIn, 5, 15, 2), 1);
  // Declared second but starting lower, so it has to be inserted ahead of the entry for 5.
  ASSERT_EQ(d.lower(scLowerDclIndexRange, kScIl4DclIndexRange, kIn, 1, 15, 2), 1);
  ASSERT_EQ(d.program.inputRangeCount, 2u);
  EXPECT_EQ(d.program.inputRangeStarts[0], 1u);
  EXPECT_EQ(d.program.inputRangeStarts[1], 5u);
}

// Tries the first number outside each table, then the last one inside. Refused declarations must
// return 0 and leave the compile state as it was.
TEST(Sm4Declarations, NumbersOutsideTheirTablesAreRefused) {
  Decls d(kScProgramVertex);
  // A byte copy of the whole state, compared after all the refusals, catches a stray write to
  // fields that no test names.
  std::vector<unsigned char> before(sizeof(ScCompileState));
  std::memcpy(before.data(), d.s, before.size());
  EXPECT_EQ(d.input(kScIl4DclInput, kIn, 37, 15), 0);
  // A clip output also has a usage record to fill, so the register has to be checked before that
  // record is touched.
  EXPECT_EQ(d.input(kScIl4DclOutputSiv, kOut, 40, 1, 0, 2), 0);
  EXPECT_EQ(d.input(kScIl4DclInputPs, kIn, 0xFFFFFFFF, 15, 2), 0);
  // The last register would be 34 + 4 - 1 = 37, one too many. The range accepted below starts at
  // 33 and ends exactly at 36.
  EXPECT_EQ(d.lower(scLowerDclIndexRange, kScIl4DclIndexRange, kOut, 34, 15, 4), 0);
  // In 32 bits 2 + 0xFFFFFFFF wraps to 1, so a check of the sum alone would let this length
  // through.
  EXPECT_EQ(d.lower(scLowerDclIndexRange, kScIl4DclIndexRange, kOut, 2, 15, 0xFFFFFFFF), 0);
  // An empty range is refused, since it has no last register: 2 + 0 - 1 lies below its start.
  EXPECT_EQ(d.lower(scLowerDclIndexRange, kScIl4DclIndexRange, kOut, 2, 15, 0), 0);
  EXPECT_EQ(d.lower(scLowerDclResource, kScIl4DclResource, 0, 128, 0, 3), 0);
  // The buffer number is the last argument, 16. The 16 in the register position is the size and is
  // not what gets refused.
  EXPECT_EQ(d.lower(scLowerDclConstantbuffer, kScIl4DclConstantbuffer, 0, 16, 0, 0, 0, 0, 16), 0);
  EXPECT_EQ(d.lower(scLowerDclSampler, kScIl4DclSampler, 0, 16, 0, 1), 0);
  EXPECT_EQ(std::memcmp(before.data(), d.s, before.size()), 0);  // nothing written
  // The largest numbers inside are taken.
  EXPECT_EQ(d.input(kScIl4DclInput, kIn, 36, 15), 1);
  EXPECT_EQ(d.lower(scLowerDclIndexRange, kScIl4DclIndexRange, kIn, 33, 15, 4), 1);
  EXPECT_EQ(d.lower(scLowerDclResource, kScIl4DclResource, 0, 127, 0, 3), 1);
  EXPECT_EQ(d.lower(scLowerDclConstantbuffer, kScIl4DclConstantbuffer, 0, 4, 0, 0, 0, 0, 15), 1);
  EXPECT_EQ(d.lower(scLowerDclSampler, kScIl4DclSampler, 0, 15, 0, 1), 1);
}

// A resource gets its sequence number at its first declaration, so t5 is 0 and t1 is 1 regardless
// of their register numbers. Declaring t5 again replaces the dimension and the sample count but
// keeps the sequence.
TEST(Sm4Declarations, ResourceSequenceAndMultisampleCount) {
  Decls d;
  ASSERT_EQ(d.lower(scLowerDclResource, kScIl4DclResource, 0, 5, 0, 9, 0, 4), 1);
  ASSERT_EQ(d.lower(scLowerDclResource, kScIl4DclResource, 0, 1, 0, 3), 1);
  ASSERT_EQ(d.lower(scLowerDclResource, kScIl4DclResource, 0, 5, 0, 3), 1);  // declared again
  EXPECT_EQ(d.s->resources[5].sequence, 0);
  EXPECT_EQ(d.s->resources[1].sequence, 1);
  EXPECT_EQ(d.s->resources[5].dimension, 3u);
  EXPECT_EQ(d.s->resources[5].sampleCount, 0u);
  // Still 1 after t5 was declared again without samples: the multisample mark is not taken back.
  EXPECT_EQ(d.s->multisampleResources, 1u);
  EXPECT_EQ(d.s->nextResourceSequence, 2u);
  EXPECT_EQ(d.s->highestResource, 5u);
  ASSERT_EQ(d.lower(scLowerDclConstantbuffer, kScIl4DclConstantbuffer, 0, 8, 0, 0, 0, 0, 2), 1);
  EXPECT_EQ(d.s->constantBuffers[2].flags, kScCbDeclared);  // model 4, static
  EXPECT_EQ(d.s->constantBuffers[2].size, 8u);
}

// Checks how topology, input primitive and vertex limit are reduced to the numbers kept in the
// state. The topology and the vertex limit share one word, geometryDeclaration.
TEST(Sm4Declarations, GeometryTopologyAndInputPrimitive) {
  Decls d(kScProgramGeometry);
  // Pairs of topology and output class. Points give 1, line lists and strips 2, triangle lists and
  // strips 3, and an unknown topology 0. The topology is cut to six bits first, so 0x41 counts as
  // 1.
  const uint32_t classes[][2] = {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 0}, {0x41, 1}};
  for (const auto& c : classes) {
    ASSERT_EQ(d.lower(scLowerDclOutputPrimTopology, kScIl4DclOutputPrimTopology, 0, 0, 0, c[0]), 1);
    EXPECT_EQ(d.s->geometryOutputClass, c[1]) << c[0];
    EXPECT_EQ(d.s->geometryDeclaration >> 16 & 0x3F, c[0] & 0x3F);
  }
  // Pairs of input primitive and vertex count: with adjacency a line has 4 vertices and a triangle
  // 6. Primitives without a count here are still accepted and recorded, with 0 vertices.
  const uint32_t vertices[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 0}, {6, 4}, {7, 6}, {8, 0}, {40, 0}};
  for (const auto& v : vertices) {
    ASSERT_EQ(d.lower(scLowerDclInputPrimType, kScIl4DclInputPrimType, 0, 0, 0, v[0]), 1);
    EXPECT_EQ(d.s->geometryInputVertices, v[1]) << v[0];
    EXPECT_EQ(d.s->geometryInputPrimitive, v[0]);
  }
  // The limit keeps its low 16 bits, so 0x10123 is stored as 0x123. The topology of 1 checked
  // below was left by the 0x41 case.
  ASSERT_EQ(d.lower(scLowerDclMaxOutputVertices, kScIl4DclMaxOutputVertices, 0, 0, 0, 0x10123), 1);
  EXPECT_EQ(d.s->geometryDeclaration & 0xFFFF, 0x123u);
  EXPECT_EQ(d.s->geometryDeclaration >> 16 & 0x3F, 1u);  // the topology stays
}

TEST(Sm4Declarations, HullLanesPerPatch) {
  // Highest control-point output 3, 16 output control points, highest
  // patch-constant output 5: 4 x 4 + 2 = 18 words, 16 patches per 288.
  const uint32_t cases[][3] = {{4, 1, 0}, {5, 4, 1}, {7, 16, 2}};
  for (const auto& c : cases) {
    Decls d(kScProgramHull, 5);
    // The lane exponent is the one input that varies between the cases; the output size stays at
    // 18 words throughout.
    d.compile.host.laneExponent = c[0];
    // The word the decoder builds: input control points in the low six bits, here 3, and output
    // control points from bit 6, here 16.
    d.s->controlPointCount = 16u << 6 | 3;
    // A bit that must be gone afterwards, as the lowering replaces the word with the mode at bit 5
    // and does not merge into it.
    d.s->tessDeclaration = 0x10;
    d.program.hullHighestOutput[0] = 3;
    d.program.hullHighestOutput[1] = 5;
    // The phase state starts out as a fork phase with instances, to show that hs_decls puts it
    // back to kind 1 with no instances.
    d.program.hullForkInstances = d.program.hullJoinInstances = 2;
    d.program.hullPhaseKind = 3;
    ASSERT_EQ(d.lower(scLowerHsDecls, kScIl4HsDecls, 0, 0, 0), 1);
    EXPECT_EQ(d.s->patchOutputSize, 18u);
    EXPECT_EQ(d.program.lanesPerPatch, c[1]) << c[0];
    EXPECT_EQ(d.s->tessDeclaration, c[2] << 5);
    EXPECT_EQ(d.s->hullModeFlags & kScHullMultiLane, c[2] << 5);
    EXPECT_EQ(d.program.hullPhaseKind, 1u);
    EXPECT_EQ(d.program.hullForkInstances + d.program.hullJoinInstances, 0u);
  }
}

// One lower slot serves four tessellator declarations and tells them apart by opcode. Extra high
// bits are cut off: domain 7 is kept as 3, and partitioning 0xB as 3.
TEST(Sm4Declarations, TessellatorState) {
  Decls d(kScProgramHull, 5);
  ASSERT_EQ(d.lower(scLowerDclTessellatorDomain, kScIl4DclTessellatorDomain, 0, 0, 0, 7), 1);
  ASSERT_EQ(d.lower(scLowerDclTessellatorDomain, kScIl4DclTessellatorPartitioning, 0, 0, 0, 0xB), 1);
  ASSERT_EQ(d.lower(scLowerDclTessellatorDomain, kScIl4DclTessellatorOutputPrimitive, 0, 0, 0, 4), 1);
  // The limit arrives as the bit pattern of a float and is stored as a float, not converted from
  // an integer.
  ASSERT_EQ(d.lower(scLowerDclTessellatorDomain, kScIl4DclHsMaxTessfactor, 0, 0, 0, bits(15.5f)), 1);
  EXPECT_EQ(d.s->tessDomain, 3u);
  EXPECT_EQ(d.s->tessPartitioning, 3u);
  EXPECT_EQ(d.s->tessOutputPrimitive, 4u);
  EXPECT_EQ(d.s->maxTessFactor, 15.5f);
}

// Three arrays of 8 registers each compete for a budget of 10. An array that is not a candidate
// goes to memory, a candidate goes to registers while the budget lasts.
TEST(Sm4Declarations, IndexableTemporaries) {
  Decls d;
  ScProgram& p = d.program;
  // An entry is written at indexableTempCount before it is counted, so there must be room first:
  // one call ahead of the loop, then one after each entry to count it and make room for the next.
  ASSERT_EQ(scAddIndexableTemp(d.s), kScOk);
  for (uint32_t a = 0; a < 3; ++a) {
    p.indexableTemps[p.indexableTempCount] = ScIndexableTemp{};
    p.indexableTemps[p.indexableTempCount].regNumber = a;
    p.indexableTemps[p.indexableTempCount].length = 8;
    p.indexableTemps[p.indexableTempCount].flags = a ? kScIndexableCandidate : 0;
    ASSERT_EQ(scAddIndexableTemp(d.s), kScOk);
  }
  // The shift needs a 64-bit operand, since 1 << 41 is undefined for a 32-bit int.
  d.s->options = 1ull << 41;
  p.indexableRegisterBudget = 10;
  d.s->indexableMemorySize = 4;
  const uint32_t x = 42;
  // x0 is not a candidate: memory at the current offset.
  ASSERT_EQ(d.lower(scLowerDclIndexableTemp, kScIl4DclIndexableTemp, x, 8, 15, 0, 0, 0, 0), 1);
  EXPECT_EQ(p.indexableTemps[0].base, 4u);
  // The array starts at the old offset, 4, and its 8 registers move the offset to 12.
  EXPECT_EQ(d.s->indexableMemorySize, 12u);
  EXPECT_FALSE(p.indexableTemps[0].flags & kScIndexableInRegisters);
  // x1 fits the budget: registers.
  ASSERT_EQ(d.lower(scLowerDclIndexableTemp, kScIl4DclIndexableTemp, x, 8, 15, 0, 0, 0, 1), 1);
  EXPECT_TRUE(p.indexableTemps[1].flags & kScIndexableInRegisters);
  // The base of an array in registers is built from its number: 0xC90 + 1 = 0xC91, times 256 is
  // 0xC9100.
  EXPECT_EQ(p.indexableTemps[1].base, (1u + 0xC90) * 256);
  // 10 - 8 leaves 2, too few for the 8 registers of x2.
  EXPECT_EQ(p.indexableRegisterBudget, 2u);
  EXPECT_EQ(p.indexableArraysInRegisters, 1u);
  EXPECT_EQ(d.s->indexableInRegisters, 1u);
  // x2 no longer fits: neither.
  ASSERT_EQ(d.lower(scLowerDclIndexableTemp, kScIl4DclIndexableTemp, x, 8, 15, 0, 0, 0, 2), 1);
  EXPECT_FALSE(p.indexableTemps[2].flags & kScIndexableInRegisters);
  EXPECT_EQ(p.indexableTemps[2].base, 0u);
  EXPECT_EQ(d.s->indexableMemorySize, 12u);
  // An array without its record refuses.
  EXPECT_EQ(d.lower(scLowerDclIndexableTemp, kScIl4DclIndexableTemp, x, 8, 15, 0, 0, 0, 9), 0);
}

}  // namespace
