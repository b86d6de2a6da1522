// The encoded input loads of compiled programs name the input they load in
// bits 0-7: the register the signature laid the input out at in geometry
// programs, the input number itself in vertex programs that keep their
// loads (chip type 17 with the load option clear).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hw_word.h"
#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "token_asm.h"

namespace {

constexpr uint32_t kIldKey = 0x1100;

struct Load {
  uint32_t input, vertex, sourceFile, sourceModifier;
};

// The plain input loads of the program's code, in code order.
std::vector<Load> compiledLoads(const std::string& text, uint32_t chip, uint64_t option) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  qmtest::ScTestCompile c;
  c.host.chipFamily = chip;
  c.host.optionWord = option;
  auto shader = std::make_unique<ScCompiledShader>();
  const int32_t status = c.compileTokens(tokens, shader.get());
  EXPECT_GE(status, 0);
  std::vector<Load> loads;
  const auto* code = reinterpret_cast<const uint64_t*>(shader->code);
  for (uint32_t i = 0; status >= 0 && code && i < shader->codeLength / 8; ++i) {
    const uint64_t w = code[i];
    if (hwword::opcodeKey(w) != kIldKey) continue;
    loads.push_back({hwword::sourceAReg(w), uint32_t(hwword::bits(w, 12, 8)),
                     uint32_t(hwword::bits(w, 8, 2)), uint32_t(hwword::bits(w, 10, 2))});
  }
  c.releaseCompile(shader.get());
  return loads;
}

// v0 and v2 are declared: the signature lays them out at registers 0 and 1,
// so a load of input 2 names register 1.
TEST(InputLoadWords, GeometryLoadsNameTheInputsLocation) {
  const std::vector<Load> loads = compiledLoads(R"(gs_4_0
dcl_input_prim_type triangle
dcl_output_prim_topology pointlist
dcl_max_output_vertices 1
dcl_input v[3][0].xyzw
dcl_input v[3][2].xyzw
dcl_output_siv o0.xyzw, position
add o0.xyzw, v[1][2].xyzw, v[2][0].xyzw
emit
ret
)", 0, 1);
  ASSERT_EQ(loads.size(), 2u);
  struct Expected { uint32_t input, vertex; };
  const Expected expected[] = {{1, 1}, {0, 2}};
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(loads[k].input, expected[k].input);
    EXPECT_EQ(loads[k].vertex, expected[k].vertex);
    EXPECT_EQ(loads[k].sourceFile, 0u);
    EXPECT_EQ(loads[k].sourceModifier, 0u);
  }
}

// Chip type 17 with the load option clear keeps the vertex program's loads in
// its code; each names its input number, which the vertex-stage patches pair
// with the load's destination.
TEST(InputLoadWords, KeptVertexLoadsNameTheInputNumber) {
  const std::vector<Load> loads = compiledLoads(R"(vs_4_0
dcl_input v0.xyzw
dcl_input v3.xyzw
dcl_output_siv o0.xyzw, position
mul o0.xyzw, v3.xyzw, v0.xyzw
ret
)", 17, 0);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].input, 3u);
  EXPECT_EQ(loads[1].input, 0u);
  for (const Load& l : loads) {
    EXPECT_EQ(l.vertex, 0u);
    EXPECT_EQ(l.sourceFile, 0u);
  }
}

}  // namespace
