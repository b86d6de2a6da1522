// Hand-assembled SM4/SM5 token programs read through the real readers and
// decoders; every IL record they read lists as the Direct3D 10 dialect
// writes it: declarations with their values, operand forms, mnemonic
// variants and the letters of each program type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "readers_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/isa/listers.h"
#include "sm4_tokens.h"

namespace {

using sm4t::ilOpcode;
using sm4t::Operand;
using sm4t::reg4;

uint32_t floatBits(float v) {
  uint32_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

// Operand tokens of the table.
uint32_t temp(uint32_t mask) { return reg4(sm4t::kTemp).mask(mask); }
// Each argument is the source component, 0 to 3, that the matching position reads. tempSwizzle(3,
// 2, 1, 0) therefore lists as .abgr in a pixel program, and tempSwizzle(0, 0, 1, 1) as .xxyy in a
// vertex program.
uint32_t tempSwizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return reg4(sm4t::kTemp).swizzle(x, y, z, w);
}
// The listing prints no letters for the swizzle 0, 1, 2, 3, so these operands show up as a bare r1
// or t0.
uint32_t identity(uint32_t type) { return reg4(type).swizzle(0, 1, 2, 3); }
// An operand with one index and no components, as samplers and resource declarations use it. The
// index is not part of this token; the body has to supply it as the next one.
uint32_t noComponents(uint32_t type) { return Operand{}.comps(sm4t::kComp0).type(type).dims(1); }
// A one-component immediate. The value follows as a token of its own, and the listing repeats it
// over four components: 5 prints as vec4 with 0x00000005 four times.
uint32_t imm1() { return Operand{}.comps(sm4t::kComp1).type(sm4t::kImmediate32); }

// One program: raw tokens in, listed lines out. The test adds the closing ret itself, so neither
// body nor expected may contain it.
struct Case {
  const char* what;
  uint32_t version;
  std::vector<uint32_t> body;            // instructions; a ret is appended
  std::vector<std::string> expected;     // the listing of every record, without the ret's
};

// Wraps the body into a complete program, reads it and lists the records in list order. The read
// status goes out through the pointer because gtest's ASSERT macros need a void function; the
// caller asserts on it.
std::vector<std::string> listRead(const Case& c, uint32_t* status) {
  sm4t::Program p(c.version);
  p.words.insert(p.words.end(), c.body.begin(), c.body.end());
  // The ret goes in after the body and before finish(), so it is the last record read.
  p.add({ilOpcode(kScIl4Ret, 1)});
  readtest::TokenRead t;
  *status = t.read(p.finish());
  std::vector<std::string> lines;
  char line[1024];
  for (ScIlInstruction* r : t.list()) {
    // The version word taken from the compile state decides the component letters: rgba for pixel
    // programs, xyzw for the vertex cases.
    scListIlInstruction(r, line, sizeof line, t.state->versionWord);
    // The push copies the text into a std::string, which it must, as the next record overwrites
    // the same buffer.
    lines.push_back(line);
  }
  return lines;
}

// The second argument of ilOpcode is the instruction's length in tokens, the opcode token
// included. It has to match what follows: mov r0.rg, r1.abgr is 5, one opcode plus two tokens for
// each operand. A wrong count would make the reader start the next instruction in the middle of
// this one.
TEST(Sm4IlListing, HandAssembledProgramsListAsTheyWereWritten) {
  const uint32_t ps40 = sm4t::version(sm4t::kPixel, 4, 0);
  const uint32_t vs40 = sm4t::version(sm4t::kVertex, 4, 0);
  const uint32_t gs40 = sm4t::version(sm4t::kGeometry, 4, 0);
  const uint32_t hs50 = sm4t::version(sm4t::kHull, 5, 0);
  const uint32_t cs50 = sm4t::version(sm4t::kCompute, 5, 0);
  // cb2[r4.x + 5]: two immediate indices, the second with a relative part.
  const uint32_t cbRelative = Operand{}
                                  .comps(sm4t::kComp4)
                                  .swizzle(0, 1, 2, 3)
                                  .type(sm4t::kConstantBuffer)
                                  .dims(2)
                                  .rep0(sm4t::kImm32)
                                  .rep1(sm4t::kImm32Relative);
  // The nested operand of cbRelative. In the body the order is 2, 5, r4x, 4: the first index, the
  // immediate part of the second, then the operand token with its own register number, which lists
  // as cb[2][r4.x+5].
  const uint32_t r4x = reg4(sm4t::kTemp).select(0);
  // A geometry input has two indices, vertex first and register second, so the tokens 2, 3 after
  // it list as v[2][3].
  const uint32_t input2d = Operand{}.comps(sm4t::kComp4).swizzle(0, 1, 2, 3).type(sm4t::kInput).dims(2);

  // The third ilOpcode argument fills the control bits, whose meaning depends on the opcode. Bit 7
  // selects the nonzero test, so if with it lists as if_nz and discard without it as discard_z.
  // Bit 2 on sincos gives _sat on the mnemonic and on the first destination. On dcl_resource the
  // value 3 is Texture2D. Custom data instead carries its length in the second token: 10 is two
  // header tokens plus eight values, hence two vec4 elements.
  const Case cases[] = {
      {"pixel declarations", ps40,
       {ilOpcode(kScIl4DclTemps, 2), 4,
        ilOpcode(kScIl4DclResource, 4, 3), noComponents(sm4t::kResource), 0, 0x3333,
        ilOpcode(kScIl4DclSampler, 3), noComponents(sm4t::kSampler), 1,
        ilOpcode(kScIl4DclConstantbuffer, 4, 1),
        uint32_t(Operand{}.comps(sm4t::kComp4).swizzle(0, 1, 2, 3).type(sm4t::kConstantBuffer).dims(2)),
        0, 4,
        ilOpcode(kScIl4DclInputPsSiv, 4, 2), reg4(sm4t::kInput).mask(1), 2, 9,
        ilOpcode(kScIl4DclInputPs, 3, 3), reg4(sm4t::kInput).mask(3), 1,
        ilOpcode(kScIl4DclOutput, 3), reg4(sm4t::kOutput).mask(0xF), 0},
       {"dcl_temps 4", "dcl_resource t0, Texture2D, Unorm, Unorm, Unorm, Unorm",
        "dcl_sampler s1, ", "dcl_constantbuffer cb[0][4], dynamicIndexed",
        "dcl_input_ps_siv v2.r, linear, is_front_face", "dcl_input_ps v1.rg, linear_centroid",
        "dcl_output o0"}},
      {"pixel letters, modifiers and the test field", ps40,
       {ilOpcode(kScIl4Mov, 5), temp(0x3), 0, tempSwizzle(3, 2, 1, 0), 1,
        ilOpcode(kScIl4Mov, 6), temp(0x1), 0, uint32_t(reg4(sm4t::kTemp).select(0).extended()), sm4t::extModifier(3), 1,
        ilOpcode(kScIl4If, 3, 1u << 7), reg4(sm4t::kTemp).select(1), 0,
        ilOpcode(kScIl4Discard, 3, 0), reg4(sm4t::kTemp).select(3), 2,
        ilOpcode(kScIl4Endif, 1)},
       {"mov r0.rg, r1.abgr", "mov r0.r, -abs(r1).r", "if_nz r0.g", "discard_z r2.a", "endif"}},
      {"sampling with texel offsets", ps40,
       {ilOpcode(kScIl4Sample, 10, 0, true), sm4t::extSampleControls(15, 0, 2), temp(0xF), 0,
        identity(sm4t::kTemp), 1, identity(sm4t::kResource), 0, noComponents(sm4t::kSampler), 3},
       {"sample_aoffimmi(15,0,2) r0, r1, t0, s3"}},
      {"vertex constant buffers, immediates and loops", vs40,
       {ilOpcode(kScIl4Mov, 8), temp(0xF), 0, cbRelative, 2, 5, r4x, 4,
        ilOpcode(kScIl4Iadd, 7), temp(0x2), 3, reg4(sm4t::kTemp).select(0), 1, imm1(), 5,
        ilOpcode(kScIl4Loop, 1),
        ilOpcode(kScIl4Breakc, 3, 1u << 7), reg4(sm4t::kTemp).select(2), 6,
        ilOpcode(kScIl4Endloop, 1),
        ilOpcode(kScIl4Mov, 5), reg4(sm4t::kOutput).mask(0x3), 1, tempSwizzle(0, 0, 1, 1), 0},
       {"mov r0, cb[2][r4.x+5]", "iadd r3.y, r1.x, vec4(0x00000005, 0x00000005, 0x00000005, 0x00000005)",
        "loop", "breakc_nz r6.z", "endloop", "mov o1.xy, r0.xxyy"}},
      {"two destinations", vs40,
       {ilOpcode(kScIl4Sincos, 7, 1u << 2), temp(0x1), 0, temp(0x2), 1, identity(sm4t::kTemp), 2},
       {"sincos_sat r0.x_sat, r1.y, r2"}},
      {"geometry inputs and declarations", gs40,
       {ilOpcode(kScIl4DclInputPrimType, 1, 3),
        ilOpcode(kScIl4DclOutputPrimTopology, 1, 5),
        ilOpcode(kScIl4DclMaxOutputVertices, 2), 3,
        ilOpcode(kScIl4Mov, 6), temp(0xF), 0, input2d, 2, 3,
        ilOpcode(kScIl4Emit, 1), ilOpcode(kScIl4Cut, 1)},
       {"dcl_input_prim_type, triangle", "dcl_output_prim_topology, trianglestrip",
        "dcl_max_output_vertices 3", "mov r0, v[2][3]", "emit", "cut"}},
      {"hull declarations and phases", hs50,
       {ilOpcode(kScIl4HsDecls, 1),
        ilOpcode(kScIl4DclInputControlPointCount, 1, 3),
        ilOpcode(kScIl4DclTessellatorDomain, 1, 2),
        ilOpcode(kScIl4DclTessellatorPartitioning, 1, 3),
        ilOpcode(kScIl4DclTessellatorOutputPrimitive, 1, 3),
        ilOpcode(kScIl4DclHsMaxTessfactor, 2), floatBits(64.0f),
        ilOpcode(kScIl4HsForkPhase, 1),
        ilOpcode(kScIl4DclHsForkInstances, 2), 2},
       {"hs_decls", "dcl_input_control_point_count 3", "dcl_tessellator_domain domain_tri",
        "dcl_tessellator_partitioning partitioning_fractional_odd",
        "dcl_tessellator_output_primitive output_tri_cw", "dcl_hs_max_tessfactor 64.00000",
        "hs_fork_phase", "dcl_hs_fork_instances 2"}},
      {"compute thread group and an immediate constant buffer", cs50,
       {ilOpcode(kScIl4DclThreadGroup, 4), 8, 4, 1,
        sm4t::customData(3), 10, 1, 2, 3, 4, 5, 6, 7, 8},
       {"dcl_thread_group 8, 4, 1",
        "dcl_immediateConstantBuffer {{0x00000001, 0x00000002, 0x00000003, 0x00000004}, "
        "{0x00000005, 0x00000006, 0x00000007, 0x00000008}}"}},
  };
  // The cases are independent, since listRead builds a new program and a new reader for each of
  // them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t status = 0;
    std::vector<std::string> lines = listRead(c, &status);
    ASSERT_EQ(status, kScOk);
    // back() on an empty vector is undefined, so this has to stop the test before the next line
    // runs.
    ASSERT_FALSE(lines.empty());
    // Seeing ret as the final line shows that the reader got through the whole body. It is then
    // dropped so that the rest can be compared with expected as it stands.
    EXPECT_EQ(lines.back(), "ret");
    lines.pop_back();
    // Comparing whole vectors also catches a record too many or too few, not just a wrong line.
    EXPECT_EQ(lines, c.expected);
  }
}

}  // namespace
