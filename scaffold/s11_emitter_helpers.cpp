// The lowering helpers the legalisation and input loading call, each one
// hardware instruction per component through the per-component emitters,
// until the opcode lowering brings its own.
#include "shaderbackend/compile/emit.h"

int scEmitMovImm(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitUnary(host, work, 0x80411f00, cursor);  // MOVIMM
}
int scLowerAnd(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x850f088f, cursor);  // AND
}
int scLowerNor(ScHost* host, ScIlInstruction* work, ScInstruction** cursor) {
  return scEmitBinary(host, work, 0x850f088e, cursor);  // NOR
}
