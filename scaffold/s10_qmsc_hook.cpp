// Until the lowering exists, the code output takes a program's code from a
// comment block right after the version token,
// {0xFFFE | n << 16, 'QMSC', T, U, code dwords...} (SM4/5: a customData
// block of class 0). A second block may follow,
// {0xFFFE | m << 16, 'QMSG', rows of 7 words}, each row one signature entry
// {0 input or 1 output, register, component, flags, usage, usage index,
// location}. A program without a 'QMSC' block gets its encoded code. The lowering deletes this file.
#include <cstring>

#include "shaderbackend/compile/encode.h"
#include "shaderbackend/ir/memory.h"

namespace {

constexpr uint32_t kCommentOpcode = 0xFFFE;
constexpr uint32_t kHeaderTag = 0x43534D51;  // 'QMSC'
constexpr uint32_t kHeaderWords = 3;         // tag, T, U
constexpr uint32_t kDefaultCodeBytes = 8;
constexpr uint32_t kSignatureTag = 0x47534D51;  // 'QMSG'
constexpr uint32_t kSignatureRowWords = 7;

bool isComment(uint32_t token) { return (token & 0xFFFF) == kCommentOpcode; }
uint32_t commentWords(uint32_t token) { return token >> 16 & 0x7FFF; }

constexpr uint32_t kLargestSm4Version = 0x5FFFF;
constexpr uint32_t kCustomDataComment = 0x35;  // customData opcode field, class 0

// Tokens in front of a block's payload: the comment token, or customData's
// opcode and length tokens.
uint32_t headerTokens(bool sm4) { return sm4 ? 2 : 1; }

// Whether a comment (SM1-3) or class-0 customData block (SM4/5) starts at
// t[at] and lies inside the program; its payload length in *words.
bool blockAt(const uint32_t* t, uint32_t count, uint32_t at, bool sm4, uint32_t* words) {
  if (at >= count) return false;
  if (!sm4) {
    if (!isComment(t[at])) return false;
    *words = commentWords(t[at]);
    return uint64_t(at) + 1 + *words <= count;
  }
  if (t[at] != kCustomDataComment || uint64_t(at) + 1 >= count) return false;
  const uint32_t length = t[at + 1];  // both header tokens included
  if (length < 2 || uint64_t(at) + length > count) return false;
  *words = length - 2;
  return true;
}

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

}  // namespace

uint32_t scWriteProgramCodeScaffoldHook(ScCompileState* state, uint32_t* status) {
  ScCompiledShader* v = state ? state->compiledShader : nullptr;
  const uint32_t* t = state ? state->tokenStart : nullptr;
  if (!v || !t || state->tokenEnd <= t) return 0;
  const uint32_t count = uint32_t(state->tokenEnd - t);

  const uint32_t* code = nullptr;
  const uint32_t* signature = nullptr;
  uint32_t codeWords = 0, signatureWords = 0, registersT = 0, registersU = 0;
  // SM1-3 programs carry the blocks as comments right after the version
  // token; SM4/5 programs as customData blocks of class 0 after the length.
  const bool sm4 = t[0] <= kLargestSm4Version;
  uint32_t at = sm4 ? 2 : 1;
  uint32_t n = 0;
  if (!blockAt(t, count, at, sm4, &n) || n < 1 || t[at + headerTokens(sm4)] != kHeaderTag)
    return 0;
  *status = kScBadProgram;
  {
    if (n < kHeaderWords) return 1;
    const uint32_t* body = t + at + headerTokens(sm4);
    registersT = body[1];
    registersU = body[2];
    code = body + kHeaderWords;
    codeWords = n - kHeaderWords;
    at += headerTokens(sm4) + n;
    uint32_t m = 0;
    if (blockAt(t, count, at, sm4, &m)) {
      if (m < 1 || t[at + headerTokens(sm4)] != kSignatureTag) return 1;
      signature = t + at + headerTokens(sm4) + 1;
      signatureWords = m - 1;
    }
  }
  if (signature && !readSignature(signature, signatureWords, v)) return 1;
  const uint32_t bytes = codeWords ? codeWords * 4 : kDefaultCodeBytes;
  void* block = nullptr;
  *status = kScOutOfMemory;
  if (scAlloc(state->host, bytes, &block) != kScOk) return 1;
  if (code)
    std::memcpy(block, code, bytes);
  else
    std::memset(block, 0, bytes);

  v->versionToken = t[0];
  v->programType = state->versionWord >> 16;
  v->compileState = state;
  v->code = static_cast<const uint8_t*>(block);
  v->codeLength = bytes;
  v->codePair[0] = bytes / 8;
  v->codePair[1] = 0;
  v->shaderModel = state->versionWord >> 8 & 0xFF;
  state->registerCountT = registersT;
  state->registerCountU = registersU;
  state->currentVariant = v;
  *status = kScOk;
  return 1;
}
