// Indexable temporaries numbered from a base other than 0: the records carry
// the x# number plus the program's numbering base, the operands the x#
// number. Every step that maps an operand to its array must add the base,
// so a whole compile gives the same code whatever the base is, with the
// arrays in memory or kept in registers, and that code passes the decode
// and allocation checks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "code_checks.h"
#include "listing_support.h"
#include "sc_test_host.h"
#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/ir/records.h"
#include "token_asm.h"

namespace indexable_numbering_test {
namespace {

uint32_t gNumberingBase = 0;
bool gInRegisters = false;  // arrays may be kept in registers
uint8_t gArrayFlags[2];  // of x0 and x1 after the translation

uint32_t prepareNumbered(ScHost* h, ScCompileState* s) {
  const uint32_t st = scPrepareCompile(h, s);
  if (st != kScOk || !s->program) return st;
  s->program->indexableTempBase = gNumberingBase;
  if (gInRegisters) {
    s->options |= 1ull << 41;
    s->program->indexableRegisterBudget = 16;
  }
  return st;
}

uint32_t translateNoted(ScHost* h, ScCompileState* s) {
  const uint32_t st = scTranslateIl(h, s);
  for (uint32_t x = 0; x < 2; ++x) {
    const ScIndexableTemp* t = scFindIndexableTemp(s, x + gNumberingBase);
    gArrayFlags[x] = t ? t->flags : 0xFF;
  }
  return st;
}

struct Result {
  int32_t status = -1;
  std::vector<uint8_t> code;
  std::string listing;
  std::vector<std::string> faults;  // of the decode and allocation checks
};
Result* gResult = nullptr;

// The code words decode and agree with their nodes, and the allocation holds.
uint32_t writeAndCheck(ScCompileState* s) {
  const uint32_t st = scWriteProgramCode(s);
  if (int32_t(st) < 0 || !gResult) return st;
  for (std::string& f : qmtest::CheckDecode(s)) gResult->faults.push_back("decode: " + f);
  for (std::string& f : qmtest::CheckAllocation(s)) gResult->faults.push_back("allocation: " + f);
  return st;
}

Result compileNumbered(const std::string& text, uint32_t numberingBase, bool inRegisters) {
  Result r;
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(qmtest::assembleTokens(text, &tokens, &error)) << error;
  if (tokens.empty()) return r;
  static ScCompileSteps steps;
  steps = kScDefaultCompileSteps;
  steps.prepareCompile = prepareNumbered;
  steps.translateIl = translateNoted;
  steps.finalFixups = qmtest::FinalFixupsNotingDroppedMoves;
  steps.writeProgramCode = writeAndCheck;
  gResult = &r;
  gNumberingBase = numberingBase;
  gInRegisters = inRegisters;
  scSetCompileStepsForTest(&steps);
  {
    qmtest::ScTestCompile c(tokens[0]);
    auto shader = std::make_unique<ScCompiledShader>();
    r.status = c.compileTokens(tokens, shader.get());
    if (shader->code) r.code.assign(shader->code, shader->code + shader->codeLength);
    r.listing = listing::wordListing(c.state.get());
    c.releaseCompile(shader.get());
  }
  scSetCompileStepsForTest(nullptr);
  qmtest::ForgetDroppedMoves();
  gResult = nullptr;
  gNumberingBase = 0;
  gInRegisters = false;
  return r;
}

// x1 is shorter than x0: with the base 1 an operand's x1 read as a record
// number would find x0's record.
struct NumberingCase {
  const char* what;
  const char* text;
  bool relative;  // the arrays are read through an index (then kept in registers when they may be)
};
const NumberingCase kNumberingCases[] = {
    {"both arrays written and read through a computed index and directly",
     "vs_4_0\ndcl_input v0.xyzw\ndcl_input v1.xyzw\ndcl_output_siv o0.xyzw, position\n"
     "dcl_output o1.xyzw\ndcl_temps 2\ndcl_indexableTemp x0[4], 4\ndcl_indexableTemp x1[2], 4\n"
     "mov x0[0].xyzw, v0.xyzw\nmov x0[1].xyzw, v1.xyzw\nmov x0[2].xyzw, l(1.0, 2.0, 3.0, 4.0)\n"
     "mov x0[3].xyzw, l(0.0, 0.0, 0.0, 1.0)\nmov x1[0].xyzw, v1.wzyx\n"
     "mov x1[1].xyzw, l(5.0, 6.0, 7.0, 8.0)\nftou r0.x, v1.w\nand r0.x, r0.x, l(1)\n"
     "mov r1.xyzw, x0[r0.x + 2].xyzw\nmov x1[r0.x + 0].xy, r1.xyxx\n"
     "add o0.xyzw, r1.xyzw, x0[r0.x + 0].xyzw\nadd o1.xyzw, x1[0].xyzw, x1[r0.x + 0].xyzw\nret\n",
     true},
    {"constant indexes only",
     "vs_4_0\ndcl_input v0.xyzw\ndcl_output_siv o0.xyzw, position\ndcl_temps 1\n"
     "dcl_indexableTemp x0[2], 4\ndcl_indexableTemp x1[3], 4\nmov x1[2].xyzw, v0.xyzw\n"
     "mov x0[1].xyzw, v0.yxzw\nadd o0.xyzw, x1[2].xyzw, x0[1].xyzw\nret\n",
     false},
};

TEST(IndexableNumbering, ACompileGivesTheSameCodeWhateverTheNumberingBase) {
  for (const NumberingCase& k : kNumberingCases)
    for (const bool inRegisters : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (inRegisters ? ", arrays may be kept in registers" : ""));
      const Result plain = compileNumbered(k.text, 0, inRegisters);
      ASSERT_EQ(plain.status, kScOk);
      for (const std::string& f : plain.faults) ADD_FAILURE() << f << "\n" << plain.listing;
      const uint8_t plainFlags[2] = {gArrayFlags[0], gArrayFlags[1]};
      for (const uint8_t f : plainFlags)
        EXPECT_EQ(bool(f & kScIndexableInRegisters), inRegisters && k.relative) << int(f);
      for (const uint32_t base : {1u, 10u}) {
        SCOPED_TRACE("numbering base " + std::to_string(base));
        const Result numbered = compileNumbered(k.text, base, inRegisters);
        ASSERT_EQ(numbered.status, kScOk);
        // The same arrays are marked relatively accessed and placed alike.
        EXPECT_EQ(gArrayFlags[0], plainFlags[0]);
        EXPECT_EQ(gArrayFlags[1], plainFlags[1]);
        EXPECT_TRUE(numbered.code == plain.code) << "base 0:\n"
                                                 << plain.listing << "base " << base << ":\n"
                                                 << numbered.listing;
      }
    }
}

}  // namespace
}  // namespace indexable_numbering_test
