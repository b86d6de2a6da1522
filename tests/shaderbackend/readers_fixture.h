// A compile state ready for the token readers: the scratch heap, a chained
// IL store, a program body, and the version word and token end set from the
// program read, as the compile driver sets them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "sc_test_host.h"
#include "shaderbackend/compile/readers.h"
#include "shaderbackend/ir/memory.h"

namespace readtest {

struct TokenRead {
  qmtest::ScTestCompile compile;
  ScCompileState* state = compile.state.get();
  std::unique_ptr<ScProgram> program{new ScProgram{}};
  std::vector<uint32_t> tokens;

  TokenRead() {
    EXPECT_EQ(scCreateScratch(state), kScOk);
    EXPECT_EQ(scChunkedArrayInit(&state->ilArray, sizeof(ScIlInstruction), 8, state, 1), kScOk);
    state->program = program.get();
  }

  static bool isSm4(uint32_t version) { return version >> 16 <= 5; }
  // The driver's version word: SM4/5 types 0-5 become kinds 0xFFFF down to 0xFFFA.
  static uint32_t versionWord(uint32_t version) {
    if (!isSm4(version)) return version;
    return (0xFFFFu - (version >> 16)) << 16 | ((version & 0xFFFF) == 0x50 ? 0x0500 : 0x0400);
  }

  // Reads `t`; the request's token count is `visible` words (all by default).
  uint32_t read(std::vector<uint32_t> t, size_t visible = SIZE_MAX) {
    tokens = std::move(t);
    if (visible > tokens.size()) visible = tokens.size();
    state->versionWord = versionWord(tokens[0]);
    state->tokenEnd = tokens.data() + visible;
    return isSm4(tokens[0]) ? scReadSm4Program(&compile.host, state, tokens.data())
                            : scReadSm3Program(&compile.host, state, tokens.data());
  }

  std::vector<ScIlInstruction*> list() const {
    std::vector<ScIlInstruction*> out;
    for (ScIlInstruction* r = state->firstIl; r; r = r->next) {
      out.push_back(r);
      if (out.size() > 10000) break;  // a cycle would never end
    }
    return out;
  }
  std::vector<uint32_t> opcodes() const {
    std::vector<uint32_t> out;
    for (ScIlInstruction* r : list()) out.push_back(r->opcode);
    return out;
  }
};

}  // namespace readtest
