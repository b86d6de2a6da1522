// The ARB assembler's driver: the message table, the three report formats
// with their exact lengths and positions, what a failed assembly leaves in
// the request, the build limits, the text copy and the result queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arbasm/arb_assembler.h"
#include "arbasm/arb_records.h"
#include "arbasm/arb_scanner.h"

namespace {

// A request with its tables, as the program object supplies them.
struct Request {
  explicit Request(const std::string& program, uint32_t errorBytes = 2048)
      : text(program), error(errorBytes, '?'), records(kArbMaxParameterRecords * 24, 0xAB),
        inputs(kArbMaxInputDeclarations, 0xABABABAB), samplers(64, 0xAB), masks(8, 0xABABABAB) {
    r.text = text.data();
    r.textLength = uint32_t(text.size());
    r.errorText = error.data();
    r.errorTextBytes = errorBytes;
    r.errorCode = 77;
    r.errorPosition = 77;
    r.parameterRecords = records.data();
    r.inputDeclarations = inputs.data();
    r.samplerTargets = samplers.data();
    r.texCoordOutputs = masks.data();
    r.tokens = reinterpret_cast<uint32_t*>(uintptr_t(0x1234));
    r.tokenBytes = 99;
    r.parameterCount = r.inputCount = r.samplerCount = r.texCoordOutputCount = 55;
    r.instructionCount = 55;
  }
  ~Request() {
    if (r.tokens != reinterpret_cast<uint32_t*>(uintptr_t(0x1234))) arb_free_program_code(&r);
  }
  std::string message() const { return std::string(error.data(), strnlen(error.data(), error.size())); }

  std::string text;
  std::vector<char> error;
  std::vector<uint8_t> records;
  std::vector<uint32_t> inputs;
  std::vector<uint8_t> samplers;
  std::vector<uint32_t> masks;
  ArbAssemblyRequest r = {};
};

// An assembler for a text, released at the end of the test.
struct Assembly {
  explicit Assembly(const std::string& program, uint32_t kind = kArbKindVertex) : req(program) {
    a = arb_create_assembler(kind, &req.r);
  }
  ~Assembly() { arb_destroy_assembler(a); }
  Request req;
  ArbAssembler* a;
};

TEST(ArbAssemblerDriver, TheMessageTableHoldsTheTwentyOneTextsByteForByte) {
  static const char* const kTexts[] = {
      "\nProgram syntax error,unrecognized identifier: ",
      "\nIdentifier duplicates!\n",
      "\nIdentifier conflicts with keywords!\n",
      "\nIdentifier not defined yet!\n",
      "\nIndex out of valid range!\n",
      "\nFor ranged array index, lower index is bigger than upper index!\n",
      "\nProgram parameter binding array not fully initialized!\n",
      "\nProgram parameter binding array size is too small!\n",
      "\nConventional attribute binding can not co-exist with generic attribute binding!\n",
      "\nRegister used is not the type that required!\n",
      "\nSwizzle flag for source register not valid!\n",
      "\nWrite mask for destination register not valid!\n",
      "\nScalar suffix not valid!\n",
      "",
      "\nToo much constant register binding!\n",
      "\nToo much temporary register declaration!\n",
      "\nFixed pool can NOT grow !\n",
      "\nSymbol type declaration conflicts with its usage!\n",
      "\nNumber should be dividable by 4!\n",
      "\nToo much address register declaration!\n",
      "\nThis feature is not supported yet!\n",
  };
  ASSERT_EQ(kArbErrorMessageCount, 21u);
  ASSERT_EQ(std::size(kTexts), 21u);
  for (int32_t code = 0; code < 21; ++code) EXPECT_STREQ(arb_error_message(code), kTexts[code]) << code;
  EXPECT_EQ(arb_error_message(-1), nullptr);
  EXPECT_EQ(arb_error_message(21), nullptr);
}

// Each code in its format; exactly the error text length is written.
TEST(ArbAssemblerDriver, ReportsFormatEachCodeAndWriteExactlyTheBufferLength) {
  const struct {
    int32_t code;
    int32_t line, column;
    uint32_t bytes;
    const char* expected;
  } cases[] = {
      {0, 0, 0, 2048, "\nProgram syntax error,unrecognized identifier:  'ident'"},
      {3, 4, 7, 2048, "Error[4,7]:\nIdentifier not defined yet!\n"},
      {12, 1, 0, 2048, "Error[1,0]:\nScalar suffix not valid!\n"},
      {14, 4, 7, 2048, "\nToo much constant register binding!\n"},
      {13, 4, 7, 2048, ""},
      {3, 4, 7, 8, "Error[4"},  // cut, and ends inside the buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Assembly as("!!ARBvp1.0\nEND\n");
    ASSERT_NE(as.a, nullptr);
    arb_save_identifier(as.a, "ident", 5);
    arb_set_error(as.a, c.code, 3, c.line, c.column);
    Request out("", c.bytes);
    arb_report_result(as.a, &out.r);
    EXPECT_EQ(out.r.errorCode, c.code);
    EXPECT_EQ(out.r.errorPosition, 3);
    EXPECT_EQ(out.message(), c.expected);
    // Every byte of the buffer written: the rest are zeros.
    for (size_t i = std::strlen(c.expected); i < out.error.size(); ++i) ASSERT_EQ(out.error[i], 0) << i;
  }
  // No error text at all: the code is still stored.
  Assembly as("!!ARBvp1.0\nEND\n");
  arb_set_error(as.a, 4);
  Request none("", 0);
  none.r.errorText = nullptr;
  arb_report_result(as.a, &none.r);
  EXPECT_EQ(none.r.errorCode, 4);
  EXPECT_EQ(none.r.errorPosition, int32_t(as.req.text.size()));  // no location: the text's length
}

TEST(ArbAssemblerDriver, TheFirstErrorWinsAndTheTokenTextIsCutTo255Bytes) {
  Assembly as("!!ARBvp1.0\nEND\n");
  const std::string token(300, 'k');
  arb_save_identifier(as.a, token.data(), uint32_t(token.size()));
  arb_set_error(as.a, 0, 11);
  arb_set_error(as.a, 16, 2);
  Request out("", 600);
  arb_report_result(as.a, &out.r);
  EXPECT_EQ(out.r.errorCode, 0);
  EXPECT_EQ(out.r.errorPosition, 11);
  EXPECT_EQ(out.message(), std::string(arb_error_message(0)) + " '" + std::string(255, 'k') + "'");
}

TEST(ArbAssemblerDriver, AnEmptyProgramAssemblesToTheVersionAndEndTokens) {
  const struct {
    bool fragment;
    const char* text;
    uint32_t version;
  } cases[] = {
      {false, "!!ARBvp1.0\nEND\n", 0xFFFE0200},
      {false, "!!ARBvp1.0\nEND", 0xFFFE0200},  // no final line end: the copy adds one
      {false, "!!ARBvp1.0 # a comment\n  END # more\n# after END\n", 0xFFFE0200},
      {true, "!!ARBfp1.0\nEND\n", 0xFFFF0200},
      {true, "!!ARBfp1.0\r\nEND", 0xFFFF0200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Request q(c.text);
    ASSERT_EQ(c.fragment ? fp_compile(&q.r) : vp_compile(&q.r), 0);
    EXPECT_EQ(q.r.errorCode, -1);
    EXPECT_EQ(q.r.errorPosition, -1);
    // The version, the fixed constants (one DEF for a vertex program, two
    // for a fragment program) and END.
    const uint32_t tokens = c.fragment ? 14 : 8;
    ASSERT_EQ(q.r.tokenBytes, tokens * 4);
    EXPECT_EQ(q.r.tokens[0], c.version);
    EXPECT_EQ(q.r.tokens[1], 0x05000051u);
    EXPECT_EQ(q.r.tokens[tokens - 1], 0x0000FFFFu);
    EXPECT_EQ(q.r.parameterCount, 0u);
    EXPECT_EQ(q.r.inputCount, 0u);
    EXPECT_EQ(q.r.instructionCount, 0u);
    // The tables of the kind are copied whole (zero for a program without statements).
    if (c.fragment) {
      EXPECT_EQ(q.samplers, std::vector<uint8_t>(64, 0));
      EXPECT_EQ(q.masks[0], 0xABABABABu);
      EXPECT_EQ(q.r.samplerCount, 16u);
      EXPECT_EQ(q.r.texCoordUsageMask, 0u);
      EXPECT_EQ(q.r.texCoordOutputCount, 55u);  // a vertex result, untouched
    } else {
      EXPECT_EQ(q.masks, std::vector<uint32_t>(8, 0));
      EXPECT_EQ(q.samplers[0], 0xAB);
      EXPECT_EQ(q.r.texCoordOutputCount, 8u);
      EXPECT_EQ(q.r.samplerCount, 55u);
    }
  }
}

// A text that fails reports its code, message and position and leaves the
// request's results as they were.
TEST(ArbAssemblerDriver, AFailedAssemblyReportsAndLeavesTheResultsAsTheyWere) {
  const struct {
    bool fragment;
    std::string text;
    int32_t code;
    int32_t position;
    const char* message;
  } cases[] = {
      {false, "!!ARBxx1.0\nEND\n", 0, 0,
       "\nProgram syntax error,unrecognized identifier:  '!!ARBxx1.0'"},
      {false, "", 0, 0, "\nProgram syntax error,unrecognized identifier:  ''"},
      {true, "!!ARBfp1.0\n", 0, 11, "\nProgram syntax error,unrecognized identifier:  ''"},
      {false, "!!ARBvp1.0\nOPTION NV_fancy;\nEND\n", 20, 18, "\nThis feature is not supported yet!\n"},
      {true, "!!ARBfp1.0\nMOV r0, r1;\nEND\n", 3, 15, "Error[2,15]:\nIdentifier not defined yet!\n"},
      {false, "!!ARBvp1.0\nPARAM p = program.env[4294967295];\nEND\n", 4, 33,
       "Error[2,22]:\nIndex out of valid range!\n"},
      {false, "!!ARBvp1.0\nMOV result.position vertex.position;\nEND\n", 0, 31,
       "\nProgram syntax error,unrecognized identifier:  'vertex'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Request q(c.text);
    EXPECT_EQ(c.fragment ? fp_compile(&q.r) : vp_compile(&q.r), 1);
    EXPECT_EQ(q.r.errorCode, c.code);
    EXPECT_EQ(q.r.errorPosition, c.position);
    EXPECT_LE(q.r.errorPosition, int32_t(c.text.size()));
    EXPECT_EQ(q.message(), c.message);
    EXPECT_EQ(q.r.tokens, reinterpret_cast<uint32_t*>(uintptr_t(0x1234)));
    EXPECT_EQ(q.r.tokenBytes, 99u);
    EXPECT_EQ(q.r.parameterCount, 55u);
    EXPECT_EQ(q.r.inputCount, 55u);
    EXPECT_EQ(q.r.samplerCount, 55u);
    EXPECT_EQ(q.r.texCoordOutputCount, 55u);
    EXPECT_EQ(q.r.instructionCount, 55u);
    EXPECT_EQ(q.records[0], 0xAB);
    EXPECT_EQ(q.inputs[0], 0xABABABABu);
  }
}

// The instruction count is of the program as emitted: END does not count,
// ARL is two instructions, and the moves and lines the assembler adds count
// with the rest.
TEST(ArbAssemblerDriver, TheInstructionCountIsOfTheEmittedProgram) {
  const struct {
    bool fragment;
    const char* text;
    uint32_t instructions;
  } cases[] = {
      {false, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n", 1},
      {false,
       "!!ARBvp1.0\nADDRESS a;\nPARAM p[4] = { program.env[0..3] };\nARL a.x, vertex.position.x;\n"
       "MOV result.position, p[a.x + 1];\nEND\n",
       3},
      // two constants in one instruction: one is moved to a temporary first
      {false, "!!ARBvp1.0\nADD result.position, program.env[0], program.env[1];\nEND\n", 2},
      {false, "!!ARBvp1.0\nOPTION ARB_position_invariant;\nMOV result.color, vertex.color;\nEND\n", 5},
      {true,
       "!!ARBfp1.0\nTEMP t;\nTEX t, fragment.texcoord[0], texture[0], 2D;\n"
       "MUL result.color, t, fragment.color;\nEND\n",
       2},
      // KIL reads its operand through a temporary
      {true, "!!ARBfp1.0\nKIL fragment.color;\nMOV result.color, fragment.color;\nEND\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Request q(c.text);
    ASSERT_EQ(c.fragment ? fp_compile(&q.r) : vp_compile(&q.r), 0) << q.message();
    EXPECT_EQ(q.r.instructionCount, c.instructions);
  }
}

// The build checks the limits in order after register assignment: a
// fragment program counts every constant register (the two fixed ones
// included) and the temporaries its instructions use.
std::string fragmentWithLimits(uint32_t constants, uint32_t temporaries) {
  std::string text = "!!ARBfp1.0\nTEMP ";
  for (uint32_t t = 0; t < 40; ++t) text += (t ? ", t" : "t") + std::to_string(t);
  text += ";\n";
  for (uint32_t c = 0; c + 2 < constants; ++c)
    text += "MOV t0, program." + std::string(c < 256 ? "env[" : "local[") + std::to_string(c % 256) + "];\n";
  for (uint32_t t = 1; t < temporaries; ++t) text += "MOV t" + std::to_string(t) + ", t0;\n";
  return text + "MOV result.color, t0;\nEND\n";
}

TEST(ArbAssemblerDriver, TheBuildChecksConstantsThenTemporariesAfterAssignment) {
  const struct {
    uint32_t constants, temporaries;
    int32_t code;
  } cases[] = {{320, 32, -1}, {321, 32, 14}, {3, 33, 15}, {321, 33, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string text = fragmentWithLimits(c.constants, c.temporaries);
    Assembly as(text, kArbKindFragment);
    ASSERT_EQ(arb_parse(as.a), 0);
    EXPECT_EQ(arb_build_program(as.a), c.code < 0 ? 0 : 1);
    EXPECT_EQ(as.a->program->constantRegisters, c.constants);
    EXPECT_EQ(as.a->program->temporaries, c.temporaries);
    Request out("");
    arb_report_result(as.a, &out.r);
    EXPECT_EQ(out.r.errorCode, c.code);
    // An error after the parse carries no location: the text's length.
    EXPECT_EQ(out.r.errorPosition, c.code < 0 ? -1 : int32_t(as.req.text.size()));
  }
}

// The copy takes a block of the text's real size, whatever its length, and
// the scanner reads it in pieces up to its last byte.
TEST(ArbAssemblerDriver, LongTextsAreCopiedWholeAndReadToTheirEnd) {
  for (uint32_t size : {65532u, 65533u, 70000u, 200000u}) {
    SCOPED_TRACE(size);
    std::string text = "!!ARBvp1.0\n";
    while (text.size() + 40 < size) text += "# a comment line of some length .....\n";
    text += "END\n";
    Assembly as(text);
    ASSERT_NE(as.a, nullptr);
    EXPECT_EQ(as.a->parse->length, text.size() + 3);
    EXPECT_EQ(std::memcmp(as.a->parse->text, text.data(), text.size()), 0);
    EXPECT_EQ(std::string(as.a->parse->text + text.size(), 3), std::string("\r\n\0", 3));
    EXPECT_EQ(arb_parse(as.a), 0);
    EXPECT_EQ(as.a->parse->readPosition, text.size() + 3);
  }
}

TEST(ArbAssemblerDriver, TheInputCallbackNeverCopiesPastTheText) {
  Assembly as("ab");
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(arb_read_input(as.a, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "ab\r");
  EXPECT_EQ(arb_read_input(as.a, buffer, 16), 2u);
  EXPECT_EQ(std::string(buffer, 3), std::string("\n\0\r", 3));
  EXPECT_EQ(arb_read_input(as.a, buffer, 16), 0u);
}

TEST(ArbAssemblerDriver, QueriesAnswerEachSelector) {
  Assembly as("!!ARBfp1.0\nEND\n", kArbKindFragment);
  ArbProgramRecord* p = as.a->program;
  ASSERT_NE(arb_constant_record_new(as.a), nullptr);
  ASSERT_NE(arb_constant_record_new(as.a), nullptr);
  ASSERT_NE(arb_attribute_word_new(as.a), nullptr);
  p->texCoordUsage = 0x5;
  uintptr_t v = 0;
  const struct {
    uint32_t selector;
    uintptr_t value;
  } cases[] = {
      {1, reinterpret_cast<uintptr_t>(p->constants)}, {2, 2}, {3, reinterpret_cast<uintptr_t>(p->attributes)},
      {4, 1}, {5, reinterpret_cast<uintptr_t>(p->samplers)}, {6, 16}, {7, 5},
      {8, reinterpret_cast<uintptr_t>(p->texCoordMasks)}, {9, 8},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(arb_query_count(as.a, c.selector, &v)) << c.selector;
    EXPECT_EQ(v, c.value) << c.selector;
  }
  EXPECT_FALSE(arb_query_count(as.a, 0, &v));
  EXPECT_FALSE(arb_query_count(as.a, 10, &v));
  EXPECT_EQ(p->constants[1].reg, 1u);
}

// Creation fails without memory: the request is not written and the two
// entry points answer 1 and 0x80000003.
TEST(ArbAssemblerDriver, ACreationWithoutMemoryReturnsTheKindsResultAndWritesNothing) {
  arb_set_alloc_hook([](void*, uint32_t) { return false; }, nullptr);
  Request v("!!ARBvp1.0\nEND\n"), f("!!ARBfp1.0\nEND\n");
  const int32_t vr = vp_compile(&v.r), fr = fp_compile(&f.r);
  arb_set_alloc_hook(nullptr, nullptr);
  EXPECT_EQ(vr, 1);
  EXPECT_EQ(fr, int32_t(0x80000003u));
  for (const Request* q : {&v, &f}) {
    EXPECT_EQ(q->r.errorCode, 77);
    EXPECT_EQ(q->r.errorPosition, 77);
    EXPECT_EQ(q->error[0], '?');
  }
}

TEST(ArbAssemblerDriver, FreeingProgramCodeClearsTheBufferAndToleratesNone) {
  Request q("!!ARBvp1.0\nEND\n");
  ASSERT_EQ(vp_compile(&q.r), 0);
  ASSERT_NE(q.r.tokens, nullptr);
  arb_free_program_code(&q.r);
  EXPECT_EQ(q.r.tokens, nullptr);
  arb_free_program_code(&q.r);
  arb_free_program_code(nullptr);
}

}  // namespace
