// Programs that read what they never wrote (an output emitted without a
// write, an array element loaded before or without a store, a loop's first
// read of a temporary no path set before it) compile to code whose reads
// take undefined content: the checks hold the allocation to the values the
// program defines and report none of these reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_checks.h"
#include "token_asm.h"

namespace {

struct Case {
  const char* what;
  const char* text;
};

const Case kCases[] = {
    {"a vertex emitted with its output never written",
     "gs_4_0\ndcl_input_prim_type triangle\ndcl_output_prim_topology trianglestrip\n"
     "dcl_max_output_vertices 3\ndcl_input v[3][0].xyzw\ndcl_output_siv o0.xyzw, position\n"
     "dcl_temps 1\nemit\ncut\nret\n"},
    // (A program that reads an output register is refused when it is read.)
    {"a colour output exported with only one component written",
     "ps_4_0\ndcl_input_ps linear v1.xyzw\ndcl_output o0.xyzw\ndcl_temps 1\n"
     "mov o0.x, v1.x\nret\n"},
    {"an array element loaded before it is stored",
     "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
     "dcl_indexableTemp x0[2], 4\nmov x0[0].xyzw, x0[0].xyzw\nmov x0[1].xyzw, v0.xyzw\n"
     "add o0.xyzw, x0[0].xyzw, x0[1].xyzw\nret\n"},
    {"an array element component never stored, through a computed index",
     "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
     "dcl_indexableTemp x0[2], 4\nmov x0[0].xyz, v0.xyzw\nmov x0[1].xyzw, v0.wzyx\n"
     "ftou r0.x, v0.w\nand r0.x, r0.x, l(1)\nadd o0.xyzw, x0[r0.x + 0].xyzw, v0.xyzw\nret\n"},
    {"a loop counter read before any path sets it",
     "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 2\n"
     "mov r0.xyzw, v0.xyzw\nloop\nige r1.y, r1.x, l(4)\nbreakc_nz r1.y\n"
     "add r0.xyzw, r0.xyzw, v0.xyzw\niadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n"},
    {"a loop sum never given its first value",
     "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 2\n"
     "mov r1.x, l(0)\nloop\nige r1.y, r1.x, l(4)\nbreakc_nz r1.y\n"
     "add r0.xyzw, r0.xyzw, v0.xyzw\niadd r1.x, r1.x, l(1)\nendloop\nmov o0.xyzw, r0.xyzw\nret\n"},
};

TEST(UndefinedReadsCheck, ReadsOfValuesTheProgramNeverWrotePassTheChecks) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> tokens;
    std::string error;
    ASSERT_TRUE(qmtest::assembleTokens(c.text, &tokens, &error)) << error;
    const qmtest::CheckedCompile r = qmtest::CompileChecked(tokens);
    ASSERT_GE(r.status, 0) << r.listing;
    EXPECT_TRUE(r.checked);
    EXPECT_EQ(r.faults, std::vector<std::string>{}) << r.listing;
  }
}

}  // namespace
