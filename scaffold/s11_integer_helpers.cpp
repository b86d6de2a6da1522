// The lowering helpers the legalisation and input loading call, each one
// hardware instruction per component through the per-component emitters,
// until the opcode lowering brings its own.
#include "shaderbackend/compile/emit.h"

int scLowerXor(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x850f0891, cursor);  // XOR
}
int scLowerIadd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x8d0f0884, cursor);  // IADD
}
int scLowerUmul(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x84070400, cursor);  // IMUL32
}
