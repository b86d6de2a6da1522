// The shader back end's compile entry, until the back end is built: a token
// program compiles when its version token names a vertex, geometry or pixel
// program. Its code is taken from a comment block right after the version
// token, {0xFFFE | n << 16, 'QMSC', T, U, code dwords...}; without one the
// program gets 8 bytes of zero code. The stage set-up services of the
// hardware layer that are not built yet follow: the immediate constants,
// constant masks, code upload and I/O records do nothing, and the release
// of a compile state only hands it back to the back end.
#include <cstring>
#include <mutex>

#include "hwlayer/shader_code.h"
#include "hwlayer/stage_registers.h"
#include "platform/os.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/host.h"

namespace {

constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kHeaderTag = 0x43534D51;  // 'QMSC'
constexpr uint32_t kHeaderWords = 3;         // tag, T, U
constexpr uint32_t kDefaultCodeBytes = 8;

std::mutex gCompileMutex;

bool knownProgramType(uint32_t type) {
  return type == kScProgramVertex || type == kScProgramGeometry || type == kScProgramPixel;
}

}  // namespace

uint32_t scGetCompileStateSize() { return sizeof(ScCompileState); }

int32_t scCompileShader(ScCompileRequest* request, ScCompileState* state) {
  std::lock_guard<std::mutex> lock(gCompileMutex);
  if (!request || !state || !request->variant || !request->tokens || !request->host ||
      !request->host->alloc)
    return int32_t(kStatusFailure);
  const uint32_t* t = request->tokens;
  const uint32_t count = request->tokenLength / 4;
  if (count < 1 || !knownProgramType(t[0] >> 16)) return int32_t(kStatusFailure);

  const uint32_t* code = nullptr;
  uint32_t codeWords = 0, registersT = 0, registersU = 0;
  if (count >= 2 && (t[1] & 0xFFFF) == kCommentOpcode) {
    const uint32_t n = t[1] >> 16 & 0x7FFF;
    if (n < kHeaderWords || uint64_t(n) + 2 > count || t[2] != kHeaderTag)
      return int32_t(kStatusFailure);
    registersT = t[3];
    registersU = t[4];
    code = t + 2 + kHeaderWords;
    codeWords = n - kHeaderWords;
  }
  const uint32_t bytes = codeWords ? codeWords * 4 : kDefaultCodeBytes;
  void* block = nullptr;
  if (request->host->alloc(bytes, osTag("DQ7S"), &block) != 0 || !block)
    return int32_t(kStatusOutOfMemory);
  if (code)
    std::memcpy(block, code, bytes);
  else
    std::memset(block, 0, bytes);

  ScCompiledShader* v = request->variant;
  v->versionToken = t[0];
  v->programType = t[0] >> 16;
  v->compileState = state;
  v->code = static_cast<uint32_t*>(block);
  v->codeLength = bytes;
  v->codePair[0] = bytes / 8;
  v->codePair[1] = 0;
  v->shaderModel = t[0] >> 8 & 0xFF;
  state->versionWord = t[0];
  state->registerCountT = registersT;
  state->registerCountU = registersU;
  state->currentVariant = v;
  state->host = request->host;
  return 0;
}

void scReleaseCompileState(ScHost*, ScCompileState* state) {
  if (state) state->currentVariant = nullptr;
}

int32_t cilUploadImmediateConstantBuffer(HwDevice*, ScCompileState*) { return 0; }
int32_t cilComputeSamplerMasks(HwDevice*, HwShader*) { return 0; }
int32_t cilUploadShaderCode(HwDevice*, ScCompileState*, uint32_t**) { return 0; }
void cilBuildShaderIoTemplate(HwDevice*, const ScCompiledShader*, uint32_t*) {}
void cilGetShaderOutputInfo(HwDevice*, const ScCompiledShader*, uint8_t*) {}
void cilBuildPixelInputKey(HwDevice*, const ScCompiledShader*, uint8_t*, const uint8_t*,
                           const uint32_t*) {}
void cilPackPixelInputModes(HwDevice*, const uint8_t*, uint8_t*) {}
int32_t cilFreeShaderObjectMemory(HwDevice*, ScHost* host, ScCompileState* state) {
  scReleaseCompileState(host, state);
  return 0;
}
