// The ARB program assembler comes later: this stand-in accepts any text that starts with the program's header and gives an empty token program.
// A vertex program ("!!ARBvp1.0") gets vs_2_0, a fragment program
// ("!!ARBfp1.0") ps_2_0: the version token and the end token, heap-allocated
// and freed by arb_free_program_code. No parameters, inputs, samplers or
// texture-coordinate outputs are reported. Other text gives error code 1
// with its message and position 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device/ffx_arb.h"

namespace {

constexpr uint32_t kEndToken = 0x0000FFFF;
constexpr int32_t kSyntaxError = 1;

int32_t assemble(ArbCompileRequest* r, const char* header, uint32_t version) {
  r->parameterCount = r->inputCount = r->samplerCount = r->texCoordOutputCount = 0;
  r->tokens = nullptr;
  r->tokenBytes = 0;
  const size_t n = std::strlen(header);
  if (!r->text || r->textLength < n || std::memcmp(r->text, header, n) != 0) {
    r->errorCode = kSyntaxError;
    r->errorPosition = 0;
    if (r->errorText && r->errorTextBytes)
      std::snprintf(r->errorText, r->errorTextBytes, "line 1: expected \"%s\"", header);
    return kSyntaxError;
  }
  auto* tokens = static_cast<uint32_t*>(std::malloc(2 * sizeof(uint32_t)));
  if (!tokens) {
    r->errorCode = kSyntaxError;
    r->errorPosition = 0;
    if (r->errorText && r->errorTextBytes) std::snprintf(r->errorText, r->errorTextBytes, "out of memory");
    return kSyntaxError;
  }
  tokens[0] = version;
  tokens[1] = kEndToken;
  r->tokens = tokens;
  r->tokenBytes = 2 * sizeof(uint32_t);
  r->errorCode = -1;
  r->errorPosition = -1;
  if (r->errorText && r->errorTextBytes) r->errorText[0] = 0;
  return 0;
}

}  // namespace

int32_t vp_compile(ArbCompileRequest* request) {
  return assemble(request, "!!ARBvp1.0", 0xFFFE0200);
}
int32_t fp_compile(ArbCompileRequest* request) {
  return assemble(request, "!!ARBfp1.0", 0xFFFF0200);
}
void arb_free_program_code(ArbCompileRequest* request) {
  std::free(request->tokens);
  request->tokens = nullptr;
}
