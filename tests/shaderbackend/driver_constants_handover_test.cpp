// A compiled SM4 program hands its layout of driver constant buffer 17 to
// the driver that fills it: per sampler slot whose sizes the code reads, the
// element the code reads them from; the two counts that size the buffer to
// the whole layout; and constant slot 17 marked used. A program that reads
// nothing of the buffer hands over nothing.
#include <gtest/gtest.h>

#include <string>

#include "compile_examine.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/driver_constants.h"

namespace {

TEST(DriverConstantsHandOver, SizeQueriesNameTheirElementsAndTheBufferSize) {
  struct Case {
    const char* name;
    std::string body;
    uint32_t mask;
    uint32_t index[16];  // 0: kScNoSizeEntry
    uint32_t elements;   // 0: the buffer is not read
  };
  const std::string head =
      "ps_4_0\ndcl_resource t0, texture2d, float\ndcl_resource t3, texture3d, float\n"
      "dcl_resource t5, texture2d, float\ndcl_output o0.xyzw\ndcl_temps 2\n";
  // t0, t3 and t5 are declared in that order: elements 0, 1 and 2 of three
  // views, no UAV and no multisample view, 3 + 9 elements in all.
  const Case cases[] = {
      {"t3 only", "resinfo r0.xyzw, l(0), t3.xyzw\nmov o0.xyzw, r0.xyzw\n", 1u << 3, {}, 12},
      {"t5 and t0",
       "resinfo r0.xyzw, l(1), t5.xyzw\nresinfo r1.xyzw, l(0), t0.xyzw\n"
       "add o0.xyzw, r0.xyzw, r1.xyzw\n",
       1u << 5 | 1u, {}, 12},
      {"no query", "mov o0.xyzw, l(1.0, 0.0, 0.0, 1.0)\n", 0, {}, 0},
  };
  const uint32_t element[16] = {0, 0, 0, 1, 0, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool seen = false;
    qmtest::compileAndExamine(head + c.body + "ret\n", [&](ScCompileState* s) {
      seen = true;
      const ScCompiledShader* v = s->compiledShader;
      ASSERT_NE(v, nullptr);
      const ScConstantSlot& slot = s->constantSlots[kScSizeTableSlot];
      if (!c.elements) {
        EXPECT_EQ(v->samplerSlotMask, 0u);
        EXPECT_EQ(slot.used & 1, 0u);
        return;
      }
      EXPECT_EQ(v->samplerSlotMask, c.mask);
      for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(v->sizeTableIndex[i], c.mask >> i & 1 ? element[i] : kScNoSizeEntry) << i;
      EXPECT_EQ(5 * v->sizeCountA + v->sizeCountB + 5, c.elements);
      EXPECT_EQ(s->driverConstantElements, c.elements);
      EXPECT_EQ(slot.used & 1, 1u);
      EXPECT_EQ(slot.entryCount, c.elements);
    });
    EXPECT_TRUE(seen) << "the program compiles";
  }
}

}  // namespace
