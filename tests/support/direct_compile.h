// A compile of a token program straight through scCompileShader on a given
// host, for tests that compare what a hardware shader object holds with
// what the back end gives for the same tokens: the status, the register
// counts, the code words and the variant's signatures.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shaderbackend/compile.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/isa/listers.h"
#include "shaderbackend/stage_code.h"

namespace qmtest {

struct DirectCompile {
  int32_t status = -1;
  uint32_t registersT = 0, registersU = 0;
  std::vector<uint32_t> code;                   // the variant's code, as dwords
  std::unique_ptr<ScCompiledShader> variant;    // its signatures and fields; code pointers cleared
};

inline std::vector<uint32_t> codeDwords(const ScCompiledShader* v) {
  std::vector<uint32_t> words(v && v->code ? v->codeLength / 4 : 0);
  if (!words.empty()) std::memcpy(words.data(), v->code, words.size() * 4);
  return words;
}

inline DirectCompile compileDirect(ScHost* host, const std::vector<uint32_t>& tokens) {
  DirectCompile r;
  r.variant = std::make_unique<ScCompiledShader>();
  void* memory = std::calloc(1, scGetCompileStateSize());
  if (!memory) return r;
  auto* state = static_cast<ScCompileState*>(memory);
  ScCompileRequest request{};
  request.host = host;
  request.program = tokens.data();
  request.programLength = uint32_t(tokens.size() * 4);
  request.compiledShader = r.variant.get();
  r.status = scCompileShader(&request, state);
  r.registersT = state->registerCountT;
  r.registersU = state->registerCountU;
  ScCompiledShader* v = r.variant.get();
  r.code = codeDwords(v);
  scReleaseCompileState(host, state);
  std::free(memory);
  if (host->free) {
    if (v->code) host->free(const_cast<uint8_t*>(v->code));
    if (v->branchTable) host->free(v->branchTable);
    if (v->ownsExtraBuffer && v->extraBuffer) host->free(v->extraBuffer);
  }
  v->code = nullptr;
  v->branchTable = nullptr;
  v->extraBuffer = nullptr;
  v->compileState = nullptr;
  return r;
}

// The word lister's lines for code dwords (two a word), one line each.
inline std::string listWords(const std::vector<uint32_t>& code, uint32_t versionWord) {
  std::string text;
  for (size_t i = 0; i + 1 < code.size(); i += 2) {
    const uint64_t word = uint64_t(code[i]) | uint64_t(code[i + 1]) << 32;
    char line[256] = {};
    scListHwWord(nullptr, &word, line, sizeof line, uint32_t(i / 2), versionWord);
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace qmtest
