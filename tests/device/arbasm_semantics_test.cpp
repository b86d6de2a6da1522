// What assembled ARB programs compute: token programs of the assembler run
// on the SM2 interpreters of the test support with chosen inputs and
// constants, and give what the program text says. The interpreters hold
// the tokens to Direct3D's forms, which the back end does not ask for: the
// fragment programs read their colour and fog inputs undeclared, so they get
// them declared in front of the instructions, and the vertex declarations'
// usage tokens, written with bit 31 clear, get it set.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arbasm/arb_assembler.h"
#include "ps_interpreter.h"
#include "vs2_interpreter.h"

namespace {

struct Assembled {
  std::vector<uint32_t> tokens;
  std::vector<uint8_t> records;
  uint32_t recordCount = 0;
  std::string error;
};

Assembled assemble(bool fragment, const std::string& text) {
  Assembled out;
  std::vector<char> error(512, 0);
  out.records.assign(320 * 24, 0);
  std::vector<uint32_t> inputs(32), masks(8);
  std::vector<uint8_t> samplers(64);
  ArbAssemblyRequest r = {};
  r.text = text.data();
  r.textLength = uint32_t(text.size());
  r.errorText = error.data();
  r.errorTextBytes = uint32_t(error.size());
  r.parameterRecords = out.records.data();
  r.inputDeclarations = inputs.data();
  r.samplerTargets = samplers.data();
  r.texCoordOutputs = masks.data();
  if ((fragment ? fp_compile(&r) : vp_compile(&r)) == 0) {
    out.tokens.assign(r.tokens, r.tokens + r.tokenBytes / 4);
    out.recordCount = r.parameterCount;
  }
  out.error = error.data();
  arb_free_program_code(&r);
  return out;
}

// The constant register of the record whose key is `key`, -1 when none.
int registerOf(const Assembled& a, uint32_t key) {
  for (uint32_t n = 0; n < a.recordCount; ++n) {
    uint32_t k = 0;
    uint16_t reg = 0;
    std::memcpy(&reg, &a.records[n * 24], 2);
    std::memcpy(&k, &a.records[n * 24 + 4], 4);
    if (k == key) return reg;
  }
  return -1;
}

// v0, v1 and vG0 declared after the version token.
std::vector<uint32_t> withInputs(std::vector<uint32_t> t) {
  const uint32_t dcls[] = {0x0200001F, 0x80000000, 0x900F0000, 0x0200001F, 0x80000000, 0x900F0001,
                           0x0200001F, 0x80000000, 0xD00F1000};
  t.insert(t.begin() + 1, std::begin(dcls), std::end(dcls));
  return t;
}

std::vector<uint32_t> withUsageBits(std::vector<uint32_t> t) {
  for (size_t i = 1; i + 2 < t.size(); ++i)
    if (t[i] == 0x0200001F) t[i + 1] |= 0x80000000u;
  return t;
}

void set(float* v, float x, float y, float z, float w) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
  v[3] = w;
}

TEST(ArbSemantics, VertexProgramsComputeWhatTheirTextSays) {
  // SUB is ADD of the negated source; MAD of three attributes reads two of
  // them through temporaries.
  Assembled a = assemble(false,
                         "!!ARBvp1.0\nSUB result.position, vertex.position, vertex.normal;\n"
                         "MAD result.color, vertex.position, vertex.normal, vertex.color;\nEND\n");
  ASSERT_FALSE(a.tokens.empty()) << a.error;
  a.tokens = withUsageBits(a.tokens);
  qmtest::Vs2Io io{};
  set(io.inputs[0], 1, 2, 3, 4);     // position
  set(io.inputs[1], 0.5, 1, -1, 2);  // normal
  set(io.inputs[2], 10, 20, 30, 40); // colour
  std::string error;
  ASSERT_TRUE(qmtest::runVs2(a.tokens.data(), a.tokens.size(), &io, &error)) << error;
  EXPECT_EQ(std::vector<float>(io.rast[0], io.rast[0] + 4), (std::vector<float>{0.5, 1, 4, 2}));
  EXPECT_EQ(std::vector<float>(io.attr[0], io.attr[0] + 4), (std::vector<float>{10.5, 22, 27, 48}));

  // A negative relative offset goes through the address temporary: a.x - 2
  // reads element 3 when a.x is 5, and a.x + 1 still reads element 6 after it.
  a = assemble(false,
               "!!ARBvp1.0\nADDRESS a;\nPARAM c[] = { program.env[0..7] };\nARL a.x, vertex.attrib[1].x;\n"
               "MOV result.position, c[a.x - 2];\nMOV result.color, c[a.x + 1];\nEND\n");
  ASSERT_FALSE(a.tokens.empty()) << a.error;
  a.tokens = withUsageBits(a.tokens);
  io = {};
  set(io.inputs[0], 5.75f, 0, 0, 0);  // attrib[1], the only input
  for (int k = 0; k < 8; ++k) set(io.constants[1 + k], float(k), float(k), float(k), float(k));
  ASSERT_TRUE(qmtest::runVs2(a.tokens.data(), a.tokens.size(), &io, &error)) << error;
  EXPECT_EQ(io.rast[0][0], 3.0f);
  EXPECT_EQ(io.attr[0][0], 6.0f);
}

TEST(ArbSemantics, FragmentProgramsComputeWhatTheirTextSays) {
  // CMP picks the second operand where the first is negative; the two
  // constants are read through a temporary.
  Assembled a = assemble(true, "!!ARBfp1.0\nCMP result.color, fragment.color, program.env[0], program.env[1];\nEND\n");
  ASSERT_FALSE(a.tokens.empty()) << a.error;
  std::vector<uint32_t> t = withInputs(a.tokens);
  qmtest::PsIo io{};
  set(io.inputs[0], -1, 1, -0.5f, 0);
  set(io.constants[2], 1, 2, 3, 4);  // env[0]
  set(io.constants[3], 5, 6, 7, 8);  // env[1]
  std::string error;
  ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << error;
  EXPECT_EQ(std::vector<float>(io.colors[0], io.colors[0] + 4), (std::vector<float>{1, 6, 3, 8}));

  // Linear fog: f = (end - fogcoord) / (end - start), saturated; the colour
  // blends towards the fog colour and keeps its alpha.
  a = assemble(true, "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nEND\n");
  ASSERT_FALSE(a.tokens.empty()) << a.error;
  const int params = registerOf(a, 0xF0C2), color = registerOf(a, 0xE0C2);
  ASSERT_GE(params, 0);
  ASSERT_GE(color, 0);
  t = withInputs(a.tokens);
  io = {};
  set(io.inputs[0], 0.2f, 0.4f, 0.6f, 0.8f);
  set(io.constants[params], 0, 0, 10, 0.1f);
  set(io.constants[color], 1, 0, 1, 0);
  io.generic[0][0] = 5;
  ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << error;
  EXPECT_FLOAT_EQ(io.colors[0][0], 0.6f);
  EXPECT_FLOAT_EQ(io.colors[0][1], 0.2f);
  EXPECT_FLOAT_EQ(io.colors[0][2], 0.8f);
  EXPECT_FLOAT_EQ(io.colors[0][3], 0.8f);

  // Masked writes to the colour are collected and written once, last.
  a = assemble(true,
               "!!ARBfp1.0\nMOV result.color.xy, fragment.color;\nMOV result.color.zw, fragment.color.secondary;\nEND\n");
  ASSERT_FALSE(a.tokens.empty()) << a.error;
  t = withInputs(a.tokens);
  io = {};
  set(io.inputs[0], 1, 2, 3, 4);
  set(io.inputs[1], 5, 6, 7, 8);
  ASSERT_TRUE(qmtest::runPs(t.data(), t.size(), &io, &error)) << error;
  EXPECT_EQ(std::vector<float>(io.colors[0], io.colors[0] + 4), (std::vector<float>{1, 2, 7, 8}));
}

}  // namespace
