// The SM4 reader on the forms the GLSL link writes: its private opcodes and
// declaration, the rectangle resource dimension, the resource-kind operand,
// the private system-value names, ld and resinfo with the resource operand
// twice, and the declarations of each stage. Every program is also checked
// to be well formed by the test-side disassembler.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "readers_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/memory.h"
#include "sm4_disassembler.h"
#include "sm4_tokens.h"

namespace {

using namespace sm4t;
// The read's indexable-temporary table is the compile's to free.
struct TokenRead : readtest::TokenRead {
  ~TokenRead() { scFree(&compile.host, program->indexableTemps); }
};

constexpr uint32_t kIlTemp = 0, kIlInput = 1, kIlResource = 3, kIlSampler = 10, kIlOutput = 41,
                   kIlIndexableTemp = 42, kIlConstantBuffer = 43, kIlPrimitiveId = 45, kIlNull = 46,
                   kIlResourceKind = 48;
constexpr uint32_t kResourceKind = 14, kPrimitiveId = 11;
constexpr uint32_t kNullOperand = 0xD000;
constexpr uint32_t kRet = 62;

constexpr uint32_t dst(uint32_t type, uint32_t mask) { return reg4(type).mask(mask); }
constexpr uint32_t xyzw(uint32_t type) { return reg4(type).swizzle(0, 1, 2, 3); }
constexpr uint32_t sel(uint32_t type, uint32_t c) { return reg4(type).select(c); }
constexpr uint32_t noComp(uint32_t type) { return Operand{}.type(type).dims(1); }

// A program of `body` followed by ret.
std::vector<uint32_t> unchecked(uint32_t versionToken, const std::vector<uint32_t>& body) {
  Program p(versionToken);
  for (uint32_t w : body) p.add({w});
  p.add({opcode(kRet, 1)});
  return p.finish();
}

// The same, well formed as the disassembler reads it, and sized by the
// compile's pre-scan unless `prescanned` is false.
std::vector<uint32_t> program(uint32_t versionToken, const std::vector<uint32_t>& body,
                              bool prescanned = true) {
  std::vector<uint32_t> words = unchecked(versionToken, body);
  if (prescanned) {
    qmtest::ScTestCompile scan;
    EXPECT_EQ(scPrescanTokens(scan.state.get(), words.data(), uint32_t(words.size())), kScOk);
  }
  qmtest::Sm4Program listing;
  std::string error;
  EXPECT_TRUE(qmtest::DisassembleSm4Program(words.data(), words.size(), &listing, &error)) << error;
  return words;
}

const uint32_t kVs = version(kVertex, 4, 1), kGs = version(kGeometry, 4, 1),
               kPs = version(kPixel, 4, 1);

// op r0.xyzw, r1.xyzw, r2.xyzw, ... with `sources` sources.
std::vector<uint32_t> arithmetic(uint32_t op, uint32_t sources) {
  std::vector<uint32_t> w{opcode(op, 3 + 2 * sources), dst(kTemp, 15), 0};
  for (uint32_t s = 0; s < sources; ++s) w.insert(w.end(), {xyzw(kTemp), s + 1});
  return w;
}

TEST(Sm4GlslForms, PrivateArithmeticOpcodesKeepTheirOperands) {
  struct Case {
    uint32_t op, sources;
  };
  // pow, expe, loge, sign, mod, mix, step, sstep, cross product, nrm2-4,
  // any, all, noise, isinf, isnan.
  const Case cases[] = {{514, 2}, {515, 1}, {516, 1}, {517, 1}, {518, 2}, {519, 3},
                        {520, 2}, {521, 3}, {522, 2}, {523, 1}, {524, 1}, {525, 1},
                        {526, 1}, {527, 1}, {528, 1}, {548, 1}, {549, 1}};
  for (const Case& c : cases) {
    TokenRead t;
    ASSERT_EQ(t.read(program(kPs, arithmetic(c.op, c.sources))), kScOk) << c.op;
    ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{c.op + 0x80, kScIl4Ret})) << c.op;
    const ScIlInstruction* r = t.list()[0];
    EXPECT_TRUE(r->hasDest()) << c.op;
    EXPECT_EQ(r->dst[0].writeMask, 15u) << c.op;
    for (uint32_t s = 0; s < c.sources; ++s) {
      EXPECT_TRUE(r->hasSource(s)) << c.op;
      EXPECT_EQ(r->slot[s].index, s + 1) << c.op;
    }
    EXPECT_FALSE(r->hasSource(c.sources)) << c.op;
  }
}

TEST(Sm4GlslForms, PrivateSamplingOpcodesReadResourceAndSampler) {
  // dest, coordinate, resource, sampler, then one or two more sources.
  for (const auto& [op, extra] : {std::pair{529u, 1u}, std::pair{530u, 1u}, std::pair{531u, 2u}}) {
    std::vector<uint32_t> w{opcode(op, 9 + 2 * extra),
                            dst(kTemp, 15),
                            0,
                            xyzw(kTemp),
                            1,
                            xyzw(kResource),
                            2,
                            noComp(kSampler),
                            2};
    for (uint32_t e = 0; e < extra; ++e) w.insert(w.end(), {sel(kTemp, 0), 3 + e});
    TokenRead t;
    ASSERT_EQ(t.read(program(kPs, w)), kScOk) << op;
    ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{op + 0x80, kScIl4Ret})) << op;
    const ScIlInstruction* r = t.list()[0];
    EXPECT_EQ(r->slot[1].type, kIlResource) << op;
    EXPECT_EQ(r->slot[2].type, kIlSampler) << op;
    EXPECT_EQ(r->slot[2].index, 2u) << op;
    EXPECT_EQ(r->slot[2 + extra].index, 2 + extra) << op;
    EXPECT_FALSE(r->hasSource(3 + extra)) << op;
  }
}

TEST(Sm4GlslForms, SignedDivisionWithOrWithoutItsUnreadThirdSource) {
  // idiv r0, null, r1, r2 as the link writes it, and with a third source.
  for (const bool third : {false, true}) {
    std::vector<uint32_t> w{opcode(547, third ? 10 : 8),
                            dst(kTemp, 1),
                            0,
                            kNullOperand,
                            sel(kTemp, 0),
                            1,
                            sel(kTemp, 0),
                            2};
    if (third) w.insert(w.end(), {sel(kTemp, 0), 3});
    TokenRead t;
    ASSERT_EQ(t.read(program(kVs, w)), kScOk) << third;
    ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIlGIdiv, kScIl4Ret})) << third;
    const ScIlInstruction* r = t.list()[0];
    EXPECT_EQ(r->dst[0].type, kIlTemp);
    EXPECT_EQ(r->dst[1].type, kIlNull);
    EXPECT_EQ(r->slot[0].index, 1u);
    EXPECT_EQ(r->slot[1].index, 2u);
    EXPECT_EQ(r->hasSource(2), third);
    if (third) {
      EXPECT_EQ(r->slot[2].index, 3u);
    }
  }
  // A third source cut short by the length is still refused.
  TokenRead t;
  EXPECT_EQ(t.read(unchecked(kVs, {opcode(547, 9), dst(kTemp, 1), 0, kNullOperand, sel(kTemp, 0), 1,
                                   sel(kTemp, 0), 2, sel(kTemp, 0)})),
            kScBadProgram);
}

TEST(Sm4GlslForms, ResourceKindDeclaration) {
  TokenRead t;
  ASSERT_EQ(t.read(program(kPs, {opcode(544, 3), noComp(kResourceKind), 2})), kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIlGDclResAddr, kScIl4Ret}));
  const ScIlInstruction* r = t.list()[0];
  EXPECT_EQ(r->dst[0].type, kIlResourceKind);
  EXPECT_EQ(r->dst[0].index, 2u);
}

TEST(Sm4GlslForms, LdAndResinfoWithTheResourceTwice) {
  TokenRead t;
  ASSERT_EQ(t.read(program(kPs, {opcode(45, 9), dst(kTemp, 15), 0, xyzw(kTemp), 1, xyzw(kResource),
                                 2, xyzw(kResource), 2, opcode(61, 9, 2), dst(kTemp, 15), 3,
                                 sel(kTemp, 0), 4, xyzw(kResource), 5, xyzw(kResource), 5})),
            kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIl4Ld, kScIl4Resinfo, kScIl4Ret}));
  for (const ScIlInstruction* r : {t.list()[0], t.list()[1]}) {
    EXPECT_EQ(r->slot[0].type, kIlTemp);
    EXPECT_EQ(r->slot[1].type, kIlResource);
  }
  EXPECT_EQ(t.list()[0]->slot[1].index, 2u);
  EXPECT_EQ(t.list()[1]->slot[1].index, 5u);
  EXPECT_EQ(t.list()[1]->returnType(), 2u);
  EXPECT_EQ(t.list()[1]->dst[0].index, 3u);
}

TEST(Sm4GlslForms, RectangleDimensionAndSamplerReachedThroughAnIndexableTemporary) {
  TokenRead t;
  ASSERT_EQ(t.read(program(kPs,
                           {// dcl_resource_dim11 (sint x4) t1; dcl_indexableTemp x0[4]
                            opcode(88, 4, 11), noComp(kResource), 1, 0x3333, opcode(105, 3), 0, 4,
                            // sample_indexable(dim11)_aoffimmi(1,-1,0) r0, r1, t0, s[x0[3].x]
                            opcode(69, 13, 0, true), extResourceDim(11, true),
                            extSampleControls(1, 15, 0), dst(kTemp, 15), 0, xyzw(kTemp), 1,
                            xyzw(kResource), 0, Operand{}.type(kSampler).dims(1).rep0(kRelative),
                            Operand(sel(kIndexableTemp, 0)).dims(2), 0, 3})),
            kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIl4DclResource, kScIl4DclIndexableTemp,
                                                kScIl4Sample, kScIl4Ret}));
  const ScIlInstruction* dcl = t.list()[0];
  EXPECT_EQ(dcl->slot[0].imm[0], 11u);
  EXPECT_EQ(dcl->slot[0].imm[1], 0x3333u);
  const ScIlInstruction* s = t.list()[2];
  EXPECT_TRUE(s->hasResourceDimension());
  EXPECT_EQ(s->resourceDimension(), 11u);
  EXPECT_EQ(s->texelOffsets(), 1u | 15u << 4);
  EXPECT_EQ(s->slot[2].type, kIlSampler);
  EXPECT_TRUE(s->slot[2].flags & kScIlOperandIndexRelative);
  const ScIlOperand& index = s->slot[scIlIndexAddressSlot(2)];
  EXPECT_EQ(index.type, kIlIndexableTemp);
  EXPECT_EQ(index.index, 3u);
}

TEST(Sm4GlslForms, PrivateSystemValueNames) {
  for (uint32_t name = 256; name <= 263; ++name) {
    TokenRead t;
    ASSERT_EQ(t.read(program(kPs, {opcode(100, 4, 2), dst(kInput, 15), 1, name, opcode(103, 4),
                                   dst(kOutput, 15), 2, name})),
              kScOk)
        << name;
    ASSERT_EQ(t.opcodes(),
              (std::vector<uint32_t>{kScIl4DclInputPsSiv, kScIl4DclOutputSiv, kScIl4Ret}));
    EXPECT_EQ(t.list()[0]->slot[0].imm[1], name);
    EXPECT_EQ(t.list()[0]->slot[0].imm[0], 2u);  // linear
    EXPECT_EQ(t.list()[1]->slot[0].imm[1], name);
    EXPECT_EQ(t.list()[1]->dst[0].type, kIlOutput);
  }
}

TEST(Sm4GlslForms, StageDeclarations) {
  // Geometry: inputs with two indices and the primitive id, output with a
  // control, the primitive declarations and the closing sections.
  TokenRead g;
  ASSERT_EQ(g.read(program(kGs, {opcode(97, 5, 4),
                                 Operand(dst(kInput, 15)).dims(2),
                                 3,
                                 0,
                                 1,
                                 opcode(95, 4, 2),
                                 Operand(dst(kInput, 15)).dims(2),
                                 3,
                                 1,
                                 opcode(95, 2),
                                 Operand{}.type(kPrimitiveId),
                                 opcode(103, 4, 2),
                                 dst(kOutput, 15),
                                 0,
                                 1,
                                 opcode(89, 4, 1),
                                 Operand(xyzw(kConstantBuffer)).dims(2),
                                 0,
                                 2,
                                 opcode(104, 2),
                                 3,
                                 opcode(105, 3),
                                 1,
                                 2,
                                 customData(3),
                                 6,
                                 0x3f800000,
                                 0,
                                 0,
                                 0,
                                 opcode(93, 1, 3),
                                 opcode(92, 1, 5),
                                 opcode(94, 2),
                                 4})),
            kScOk);
  ASSERT_EQ(g.opcodes(), (std::vector<uint32_t>{
                             kScIl4DclInputSiv, kScIl4DclInput, kScIl4DclInput, kScIl4DclOutputSiv,
                             kScIl4DclConstantbuffer, kScIl4DclTemps, kScIl4DclIndexableTemp,
                             kScIl4CustomData, kScIl4DclInputPrimType, kScIl4DclOutputPrimTopology,
                             kScIl4DclMaxOutputVertices, kScIl4Ret}));
  const auto l = g.list();
  EXPECT_EQ(l[0]->dst[0].index0, 3u);  // vertices per primitive
  EXPECT_EQ(l[0]->slot[0].imm[1], 1u);
  EXPECT_EQ(l[1]->dst[0].index, 1u);
  EXPECT_EQ(l[1]->slot[0].imm[0], 2u);
  EXPECT_EQ(l[2]->dst[0].type, kIlPrimitiveId);
  EXPECT_EQ(l[4]->dst[0].type, kIlConstantBuffer);
  EXPECT_EQ(l[6]->dst[0].index0, 1u);
  EXPECT_EQ(l[6]->dst[0].index, 2u);
  EXPECT_EQ(l[7]->customLength, 4u);
  EXPECT_EQ(l[8]->slot[0].imm[0], 3u);
  EXPECT_EQ(l[9]->slot[0].imm[0], 5u);
  EXPECT_EQ(l[10]->slot[0].imm[0], 4u);

  // Fragment: an index range over the varyings and a depth output.
  TokenRead f;
  ASSERT_EQ(
      f.read(program(kPs, {opcode(98, 3, 2), dst(kInput, 15), 17, opcode(91, 4), dst(kInput, 15), 1,
                           17, opcode(101, 2), Operand{}.comps(kComp1).type(kOutputDepth)})),
      kScOk);
  ASSERT_EQ(f.opcodes(), (std::vector<uint32_t>{kScIl4DclInputPs, kScIl4DclIndexRange,
                                                kScIl4DclOutput, kScIl4Ret}));
  EXPECT_EQ(f.list()[1]->slot[0].imm[0], 17u);
}

TEST(Sm4GlslForms, InstructionOperandForms) {
  TokenRead t;
  ASSERT_EQ(t.read(program(
                kVs,
                {// imul null, r0.x, r1.x, r2.x
                 opcode(38, 8), kNullOperand, dst(kTemp, 1), 0, sel(kTemp, 0), 1, sel(kTemp, 0), 2,
                 // sincos r0.x, null, r1.x
                 opcode(77, 6), dst(kTemp, 1), 0, kNullOperand, sel(kTemp, 0), 1,
                 // mov with the private move control, and with the integer one
                 opcode(54, 5, 0x40), dst(kTemp, 1), 0, sel(kTemp, 0), 1, opcode(54, 5, 0x60),
                 dst(kTemp, 1), 0, sel(kTemp, 0), 1,
                 // add r0.x, r1.x, -cb0[r2.x + 1].y
                 opcode(0, 11), dst(kTemp, 1), 0, sel(kTemp, 0), 1,
                 Operand(sel(kConstantBuffer, 1)).dims(2).rep1(kImm32Relative).extended(),
                 extModifier(1), 0, 1, sel(kTemp, 0), 2})),
            kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{kScIl4Imul, kScIl4Sincos, kScIl4Mov, kScIl4Mov,
                                                kScIl4Add, kScIl4Ret}));
  const auto l = t.list();
  EXPECT_EQ(l[0]->dst[0].type, kIlNull);
  EXPECT_EQ(l[0]->dst[1].type, kIlTemp);
  EXPECT_EQ(l[1]->dst[1].type, kIlNull);
  EXPECT_EQ(l[2]->control, 0x40u);
  EXPECT_EQ(l[3]->control, 0x60u);
  EXPECT_EQ(l[2]->dst[0].resultFlags, 0u);
  const ScIlOperand& cb = l[4]->slot[1];
  EXPECT_EQ(cb.type, kIlConstantBuffer);
  EXPECT_EQ(cb.modifier, uint32_t(kScModNegate));
  EXPECT_EQ(cb.index, 1u);
  EXPECT_EQ(l[4]->slot[scIlIndexAddressSlot(1)].index, 2u);
}

TEST(Sm4GlslForms, OpcodesWithoutOperandCountsAreStillAccepted) {
  // The double-precision ops without operand counts in their rows and the
  // private level-of-detail sampling opcodes: read as records of their
  // opcode, the next instruction found by the length.
  // dadd, dtof, ftod, ddiv, dfma; sample_lod as (dest, coordinate,
  // resource, sampler), sample_levels as (dest, sampler).
  const std::pair<uint32_t, uint32_t> cases[] = {{191, 2}, {201, 1}, {202, 1}, {210, 2},
                                                 {211, 3}, {550, 3}, {551, 1}};
  for (const auto& [op, sources] : cases) {
    TokenRead t;
    // The pre-scan has no cost rows for 550 and 551.
    ASSERT_EQ(t.read(program(kPs, arithmetic(op, sources), op < 550)), kScOk) << op;
    EXPECT_EQ(t.opcodes(), (std::vector<uint32_t>{op + 0x80, kScIl4Ret})) << op;
  }
}

}  // namespace
