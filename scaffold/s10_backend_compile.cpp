// The shader back end's compile entry, until the back end is built: a token
// program compiles when its version token names a vertex, geometry or pixel
// program. Its code is taken from a comment block right after the version
// token, {0xFFFE | n << 16, 'QMSC', T, U, code dwords...}; without one the
// program gets 8 bytes of zero code. A second comment block may follow,
// {0xFFFE | n << 16, 'QMSG', rows of 7 words}, each row one signature entry
// {0 input or 1 output, register, component, flags, usage, usage index,
// location}. The stage-code patching follows: the patch check reports the
// patches the compile state already holds, a patched build leaves the target
// variant's code as it is, and the release of a compile state only drops its
// current variant.
#include <cstring>
#include <mutex>

#include "platform/os.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/host.h"
#include "shaderbackend/stage_code.h"

namespace {

constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kHeaderTag = 0x43534D51;  // 'QMSC'
constexpr uint32_t kHeaderWords = 3;         // tag, T, U
constexpr uint32_t kDefaultCodeBytes = 8;
constexpr uint32_t kSignatureTag = 0x47534D51;  // 'QMSG'
constexpr uint32_t kSignatureRowWords = 7;

bool isComment(uint32_t token) { return (token & 0xFFFF) == kCommentOpcode; }
uint32_t commentWords(uint32_t token) { return token >> 16 & 0x7FFF; }

// The rows of a signature block into the variant; false for a row that
// names no entry.
bool readSignature(const uint32_t* rows, uint32_t words, ScCompiledShader* v) {
  if (words % kSignatureRowWords) return false;
  for (const uint32_t* r = rows; r < rows + words; r += kSignatureRowWords) {
    const bool output = r[0] == 1;
    if (r[0] > 1 || r[2] >= kScComponents ||
        r[1] >= (output ? kScOutputRegisters : kScInputRegisters))
      return false;
    ScSignatureEntry& e = output ? v->outputSignature[r[1]][r[2]] : v->inputSignature[r[1]][r[2]];
    e = scSignatureEntry(r[3], r[4], r[5], r[6]);
  }
  return true;
}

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
  const uint32_t* signature = nullptr;
  uint32_t codeWords = 0, signatureWords = 0, registersT = 0, registersU = 0;
  if (count >= 2 && isComment(t[1])) {
    const uint32_t n = commentWords(t[1]);
    if (n < kHeaderWords || uint64_t(n) + 2 > count || t[2] != kHeaderTag)
      return int32_t(kStatusFailure);
    registersT = t[3];
    registersU = t[4];
    code = t + 2 + kHeaderWords;
    codeWords = n - kHeaderWords;
    const uint32_t next = 2 + n;
    if (next < count && isComment(t[next])) {
      const uint32_t m = commentWords(t[next]);
      if (m < 1 || uint64_t(next) + 1 + m > count || t[next + 1] != kSignatureTag)
        return int32_t(kStatusFailure);
      signature = t + next + 2;
      signatureWords = m - 1;
    }
  }
  ScCompiledShader* v = request->variant;
  if (signature && !readSignature(signature, signatureWords, v)) return int32_t(kStatusFailure);
  const uint32_t bytes = codeWords ? codeWords * 4 : kDefaultCodeBytes;
  void* block = nullptr;
  if (request->host->alloc(bytes, osTag("DQ7S"), &block) != 0 || !block)
    return int32_t(kStatusOutOfMemory);
  if (code)
    std::memcpy(block, code, bytes);
  else
    std::memset(block, 0, bytes);

  v->versionToken = t[0];
  v->programType = t[0] >> 16;
  v->compileState = state;
  v->code = static_cast<const uint8_t*>(block);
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

uint32_t scComputeStagePatchMask(ScHost*, ScCompileState*, ScCompileState* target) {
  return target ? target->stagePatchMask : 0;
}

int32_t scFinalizeStageCode(ScHost*, ScCompileState*) { return 0; }
