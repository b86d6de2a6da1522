// Operands outside what a program declared, or outside the register files
// of its shader model, make the compile fail with the invalid-program status
// when the program is read; the same program with the operand in range
// compiles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "code_checks.h"
#include "shaderbackend/ir/records.h"
#include "sm4_tokens.h"
#include "token_asm.h"

namespace {

// Returns the compile status, or -1 after recording a failure when the text doesn't assemble. A
// mistake in a case's text is thus reported with the assembler's message and isn't taken for a
// refused program.
int32_t compileText(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  if (!qmtest::assembleTokens(text, &tokens, &error)) {
    ADD_FAILURE() << error << "\n" << text;
    return -1;
  }
  return qmtest::CompileChecked(tokens).status;
}

// Leaves out dcl_temps, so that each case can declare its own number of temporaries.
const std::string kVs4 = "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\n";

// The good program shows that the rest of the text is acceptable, so that the refusal of the bad
// one can be put down to the changed operand or instruction.
struct Case {
  const char* what;
  std::string good;  // compiles
  std::string bad;   // the same with one operand out of range
};

TEST(OperandRange, OperandsOutsideTheDeclarationsAreRefusedWhenRead) {
  // Writes all four elements of x0 and loads r0.x, so the good programs read nothing unwritten.
  // Valid constant indices are 0 to 3, and r0 is the one declared temporary, which makes r1 out of
  // range.
  const std::string indexed = kVs4 + "dcl_temps 1\ndcl_indexableTemp x0[4], 4\n"
                                     "mov x0[0].xyzw, v0.xyzw\nmov x0[1].xyzw, v0.xyzw\n"
                                     "mov x0[2].xyzw, v0.xyzw\nmov x0[3].xyzw, v0.xyzw\n"
                                     "ftou r0.x, v0.x\n";
  // Where possible a pair sits right at the limit: with dcl_temps 2, r1 compiles and r2 is
  // refused. The 5000 and 4294967295 cases declare more temporaries than the refused register
  // number, so comparing with the declared count alone would let r4096 and r8388610 through.
  const Case cases[] = {
      {"temporary at the dcl_temps count", kVs4 + "dcl_temps 2\nmov r1.xyzw, v0.xyzw\nmov o0.xyzw, r1.xyzw\nret\n",
       kVs4 + "dcl_temps 2\nmov r2.xyzw, v0.xyzw\nmov o0.xyzw, r2.xyzw\nret\n"},
      {"temporary read past dcl_temps", kVs4 + "dcl_temps 1\nmov r0.xyzw, v0.xyzw\nmov o0.xyzw, r0.xyzw\nret\n",
       kVs4 + "dcl_temps 1\nmov r0.xyzw, v0.xyzw\nmov o0.xyzw, r524288.xyzw\nret\n"},
      {"temporary at the back end's own temporaries under a larger dcl_temps",
       kVs4 + "dcl_temps 5000\nmov r4095.xyzw, v0.xyzw\nmov o0.xyzw, r4095.xyzw\nret\n",
       kVs4 + "dcl_temps 5000\nmov r4096.xyzw, v0.xyzw\nmov o0.xyzw, r4096.xyzw\nret\n"},
      {"temporary far past the ids of the back end's own under dcl_temps 0xFFFFFFFF",
       kVs4 + "dcl_temps 4294967295\nmov r1.xyzw, v0.xyzw\nmov o0.xyzw, r1.xyzw\nret\n",
       kVs4 + "dcl_temps 4294967295\nmov r1.xyzw, v0.xyzw\nmov r8388610.xyzw, v0.xyzw\n"
              "mov o0.xyzw, r1.xyzw\nret\n"},
      {"indexable temporary: constant index past its size",
       indexed + "mov o0.xyzw, x0[3].xyzw\nret\n", indexed + "mov o0.xyzw, x0[4].xyzw\nret\n"},
      {"indexable temporary: constant base of a relative index past its size",
       indexed + "mov o0.xyzw, x0[r0.x + 3].xyzw\nret\n", indexed + "mov o0.xyzw, x0[r0.x + 66].xyzw\nret\n"},
      {"indexable temporary never declared", indexed + "mov o0.xyzw, x0[r0.x].xyzw\nret\n",
       indexed + "mov o0.xyzw, x1[r0.x].xyzw\nret\n"},
      {"relative index in a temporary past dcl_temps", indexed + "mov o0.xyzw, x0[r0.x].xyzw\nret\n",
       indexed + "mov o0.xyzw, x0[r1.x].xyzw\nret\n"},
      {"input past the input file", kVs4 + "mov o0.xyzw, v0.xyzw\nret\n", kVs4 + "mov o0.xyzw, v37.xyzw\nret\n"},
      {"output past the output file", kVs4 + "mov o0.xyzw, v0.xyzw\nret\n",
       kVs4 + "mov o0.xyzw, v0.xyzw\nmov o32.xyzw, v0.xyzw\nret\n"},
      {"SM1-3 temporary past the version's file", "vs_2_0\ndcl_position v0\nmov r31, v0\nmov oPos, r31\n",
       "vs_2_0\ndcl_position v0\nmov r32, v0\nmov oPos, r32\n"},
      {"SM1-3 input past the version's file", "vs_2_0\ndcl_position v15\nmov oPos, v15\n",
       "vs_2_0\ndcl_position v16\nmov oPos, v16\n"},
      {"SM1-3 pixel colour output past oC3", "ps_2_0\ndcl v0\nmov oC0, v0\n", "ps_2_0\ndcl v0\nmov oC4, v0\n"},
      {"SM4 output read as a source", kVs4 + "dcl_temps 1\nmov r0.xyzw, v0.xyzw\nmov o0.xyzw, r0.xyzw\nret\n",
       kVs4 + "dcl_temps 1\nmov o0.xyzw, v0.xyzw\nmov r0.xyzw, o0.xyzw\nmov o0.xyzw, r0.xyzw\nret\n"},
      {"cut in a vertex program", kVs4 + "mov o0.xyzw, v0.xyzw\nret\n",
       kVs4 + "mov o0.xyzw, v0.xyzw\ncut\nret\n"},
      {"SM1-3 output read as a source", "vs_2_0\ndcl_position v0\nmov r0, v0\nmov oPos, r0\n",
       "vs_2_0\ndcl_position v0\nmov oPos, v0\nmov r0, oPos\nmov oPos, r0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A status of zero or above counts as compiled; the -1 from text that doesn't assemble fails
    // here too.
    EXPECT_GE(compileText(c.good), 0) << c.good;
    // Asks for the exact status, so a compile that fails for a different reason doesn't pass. The
    // status is signed and is cast for the comparison.
    EXPECT_EQ(uint32_t(compileText(c.bad)), kScBadProgram) << c.bad;
  }
}

// A constant-buffer element past the buffer's declared size.
TEST(OperandRange, ConstantBufferIndexPastTheDeclaredSizeIsRefused) {
  using namespace sm4t;
  // A constant buffer operand has two indices, so two tokens follow it: the buffer number and then
  // the element, or the size in the declaration.
  const Operand cb = Operand{}.comps(kComp4).swizzle(0, 1, 2, 3).type(kConstantBuffer).dims(2);
  auto program = [&](uint32_t element) {
    Program p(0x10040);
    // The second argument of ilOpcode equals the number of tokens in the braces, the opcode token
    // included: here opcode, operand, 0 and 1 make 4. It must be changed along with the tokens.
    p.add({ilOpcode(0xe7, 4), reg4(kOutput).mask(0xF), 0, 1});  // dcl_output_siv o0, position
    p.add({ilOpcode(0xd9, 4), cb, 0, 2});                       // dcl_constantbuffer cb0[2]
    // Moves cb0[element] to o0. The element is the last of the six tokens and the one value that
    // differs between the two programs.
    p.add({ilOpcode(0xb6, 6), reg4(kOutput).mask(0xF), 0, cb, 0, element});
    p.add({ilOpcode(0xbe, 1)});
    return p.finish();
  };
  // Rules out the invalid-program status without asking for a full success, since the reading of
  // the operand is what is tested.
  EXPECT_NE(uint32_t(qmtest::CompileChecked(program(1)).status), kScBadProgram);
  // Element 2 equals the declared size and is the first one outside; valid elements are 0 and 1.
  EXPECT_EQ(uint32_t(qmtest::CompileChecked(program(2)).status), kScBadProgram);
}

// A vertex program has no strip to cut: cut_stream is refused when read.
TEST(OperandRange, CutStreamInAVertexProgramIsRefused) {
  using namespace sm4t;
  // Both programs are equal except for the optional instruction, so the flag alone decides the
  // outcome.
  auto program = [&](bool cut) {
    Program p(0x10040);
    p.add({ilOpcode(0xe7, 4), reg4(kOutput).mask(0xF), 0, 1});  // dcl_output_siv o0, position
    p.add({ilOpcode(0xdf, 3), reg4(kInput).mask(0xF), 0});      // dcl_input v0
    p.add({ilOpcode(0xb6, 5), reg4(kOutput).mask(0xF), 0, reg4(kInput).swizzle(0, 1, 2, 3), 0});
    // Placed before the return, so that it belongs to the program's body.
    if (cut) p.add({ilOpcode(0xf6, 3), Operand{}.type(16).dims(1), 0});  // cut_stream m0
    p.add({ilOpcode(0xbe, 1)});
    return p.finish();
  };
  EXPECT_NE(uint32_t(qmtest::CompileChecked(program(false)).status), kScBadProgram);
  EXPECT_EQ(uint32_t(qmtest::CompileChecked(program(true)).status), kScBadProgram);
}

}  // namespace
