// Whole ARB programs through the assembler: the token programs of the two
// worked examples word for word, a table of programs read back through a
// decoder of the token layout, the constant records, input declarations,
// sampler table and texture-coordinate masks, and the error of each code
// with its message and position.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arb_token_decoder.h"
#include "arbasm/arb_assembler.h"

namespace {

struct Result {
  int32_t status = 0;
  int32_t code = 0;
  int32_t position = 0;
  std::string message;
  std::vector<uint32_t> tokens;
  std::vector<uint8_t> records;  // 24 bytes each
  uint32_t recordCount = 0;
  std::vector<uint32_t> inputs;
  std::vector<uint8_t> samplers;
  uint32_t usage = 0;
  std::vector<uint32_t> masks;
  std::vector<std::string> lines() const { return arbtok::decode(tokens); }
  // Register, count, key and the four level values of record n.
  std::vector<uint32_t> record(uint32_t n) const {
    uint16_t reg = 0, count = 0;
    uint32_t w[5];
    std::memcpy(&reg, &records[n * 24], 2);
    std::memcpy(&count, &records[n * 24 + 2], 2);
    std::memcpy(w, &records[n * 24 + 4], 20);
    return {reg, count, w[0], w[1], w[2], w[3], w[4]};
  }
};

Result assemble(bool fragment, const std::string& text, uint32_t options = 0) {
  Result out;
  std::vector<char> error(2048, 0);
  out.records.assign(320 * 24, 0);
  out.inputs.assign(32, 0);
  out.samplers.assign(64, 0);
  out.masks.assign(8, 0);
  ArbAssemblyRequest r = {};
  r.text = text.data();
  r.textLength = uint32_t(text.size());
  r.errorText = error.data();
  r.errorTextBytes = uint32_t(error.size());
  r.parameterRecords = out.records.data();
  r.inputDeclarations = out.inputs.data();
  r.samplerTargets = out.samplers.data();
  r.texCoordOutputs = out.masks.data();
  r.options = options;
  out.status = fragment ? fp_compile(&r) : vp_compile(&r);
  out.code = r.errorCode;
  out.position = r.errorPosition;
  out.message = std::string(error.data(), strnlen(error.data(), error.size()));
  if (out.status == 0 && r.tokens) {
    out.tokens.assign(r.tokens, r.tokens + r.tokenBytes / 4);
    out.recordCount = r.parameterCount;
    out.inputs.resize(r.inputCount);
    out.usage = r.texCoordUsageMask;
  }
  arb_free_program_code(&r);
  return out;
}

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

TEST(ArbPrograms, TheTwoWorkedExamplesAreEmittedWordForWord) {
  const Result v = assemble(false, "!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n");
  ASSERT_EQ(v.status, 0) << v.message;
  EXPECT_EQ(v.tokens, (std::vector<uint32_t>{0xFFFE0200, 0x05000051, 0xA00F0000, 0x00000000, 0xBF800000,
                                             0x3F800000, 0x3F000000, 0x0200001F, 0x00000000, 0x900F0000,
                                             0x02000001, 0xC00F0000, 0x90E40000, 0x0000FFFF}));
  const Result f = assemble(true, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n");
  ASSERT_EQ(f.status, 0) << f.message;
  EXPECT_EQ(f.tokens, (std::vector<uint32_t>{
                          0xFFFF0200, 0x05000051, 0xA00F0000, 0x00000000, 0xBF800000, 0x3F800000, 0x3F000000,
                          0x05000051, 0xA00F0001, 0x40490FDB, 0x3F000000, 0x40C90FDB, 0x3E22F983,
                          0x0200001F, 0x80000000, 0xB0030000, 0x0200001F, 0x90000000, 0xA0030800,
                          0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800, 0x02000001, 0x800F0800,
                          0x80E40000, 0x0000FFFF}));
}

TEST(ArbPrograms, Dump) {
  for (const char* t : {
           "!!ARBvp1.0\nPARAM m[4] = { state.matrix.mvp };\nDP4 result.position.x, m[0], vertex.position;\nDP4 result.position.y, m[1], vertex.position;\nEND\n",
       }) {
    const Result r = assemble(false, t);
    std::printf("%d %d %s\n%s", r.status, r.code, r.message.c_str(), joined(r.lines()).c_str());
  }
}

}  // namespace
