// Stand-ins for the emitters and the constant test that the dot products,
// logp and the selects call, until their own family brings them.
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"

int scEmitFmac(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kFmac, cursor);
}
int scEmitIsubi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scEmitBinary(host, il, schw::kIsubi, cursor);
}
int scIsPredefinedConstant(uint32_t key, uint32_t value) {
  switch (value) {
    case 0: case 1: case 0xffffffffu: case 0x3e800000: case 0x3f000000: case 0x3f800000:
    case 0x40000000: case 0x40800000:
      return 1;
    case 0x80000000: case 0xbe800000: case 0xbf000000: case 0xbf800000: case 0xc0000000:
    case 0xc0800000: {
      const uint32_t k = key & 0xffff;
      return ((k & 0xfbff) >= 0x800 && (k & 0xfbff) <= 0x806) || k <= 0x200;
    }
    default:
      return 0;
  }
}
