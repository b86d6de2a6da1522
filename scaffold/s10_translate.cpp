// The translation, the driver's fix-ups, the post-allocation fix-ups and the
// code output, until they are built. The translation only gives phase 0 a
// first and last node. The code output takes the program's code from a
// comment block right after the version token,
// {0xFFFE | n << 16, 'QMSC', T, U, code dwords...}; without one the program
// gets 8 bytes of zero code. A second comment block may follow,
// {0xFFFE | m << 16, 'QMSG', rows of 7 words}, each row one signature entry
// {0 input or 1 output, register, component, flags, usage, usage index,
// location}.
#include <cstring>

#include "shaderbackend/compile/steps.h"
#include "shaderbackend/ir/lists.h"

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

}  // namespace

uint32_t scTranslateIl(ScHost*, ScCompileState* state) {
  ScProgram* program = state ? state->program : nullptr;
  if (!program || !program->phases || state->phaseCount == 0) return kScOk;
  ScPhase& main = program->phases[0];
  if (main.first) return kScOk;
  ScInstruction* node = scNewInstructionNode(state);
  if (!node) return kScOutOfMemory;
  scInitInstructionNode(node);
  main.first = main.last = node;
  return kScOk;
}

void scOrderPhases(ScCompileState*) {}
void scFixupRcpRsqMoves(ScCompileState*) {}
void scNoteFlaggedPixelSample(ScCompileState*) {}
void scExpandFmad(ScCompileState*) {}
void scExpandLoopBranches(ScCompileState*) {}
uint32_t scFixupEmitMasks(ScCompileState*) { return kScOk; }
void scFinalFixups(ScCompileState*) {}
uint32_t scAssignAddresses(ScCompileState*) { return kScOk; }
void scSummariseRegisterUsage(ScCompileState*) {}

uint32_t scWriteProgramCode(ScCompileState* state) {
  ScCompiledShader* v = state ? state->compiledShader : nullptr;
  const uint32_t* t = state ? state->tokenStart : nullptr;
  if (!v || !t || state->tokenEnd <= t) return kScBadProgram;
  const uint32_t count = uint32_t(state->tokenEnd - t);

  const uint32_t* code = nullptr;
  const uint32_t* signature = nullptr;
  uint32_t codeWords = 0, signatureWords = 0, registersT = 0, registersU = 0;
  if (count >= 2 && isComment(t[1])) {
    const uint32_t n = commentWords(t[1]);
    if (n < kHeaderWords || uint64_t(n) + 2 > count || t[2] != kHeaderTag) return kScBadProgram;
    registersT = t[3];
    registersU = t[4];
    code = t + 2 + kHeaderWords;
    codeWords = n - kHeaderWords;
    const uint32_t next = 2 + n;
    if (next < count && isComment(t[next])) {
      const uint32_t m = commentWords(t[next]);
      if (m < 1 || uint64_t(next) + 1 + m > count || t[next + 1] != kSignatureTag)
        return kScBadProgram;
      signature = t + next + 2;
      signatureWords = m - 1;
    }
  }
  if (signature && !readSignature(signature, signatureWords, v)) return kScBadProgram;
  const uint32_t bytes = codeWords ? codeWords * 4 : kDefaultCodeBytes;
  void* block = nullptr;
  if (scAlloc(state->host, bytes, &block) != kScOk) return kScOutOfMemory;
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
  return kScOk;
}
