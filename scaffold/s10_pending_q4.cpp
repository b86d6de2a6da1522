// The compare choice of setp, until the compound float lowering brings its
// own: a signed ICMP for the signed integer compares of SM4/SM5 programs, an
// unsigned ICMP for the unsigned ones, FCMP for every other; the condition
// comes from the record's control field.
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/lowering/emitters.h"

int scLowerSetp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  constexpr uint32_t kIcmp = 0x8507088a, kFcmp = 0x80070806;
  if (!il || !il->state) return 0;
  const bool sm4 = (il->state->versionWord >> 8 & 0xFF) >= 4;
  const uint32_t op = il->opcode;
  if (sm4 && (op == 0xa0 || op == 0xa1 || op == 0xa2 || op == 0xa4 || op == 0xa5 || op == 0xa7))
    return scEmitBinaryMarked(host, il, kIcmp, cursor);
  if (sm4 && (op == 0xcf || op == 0xd0 || op == 0xd3 || op == 0xd4 || (op >= 0x134 && op <= 0x13d) ||
              op == 0x10e || op == 0xb7 || op == 0xbd))
    return scEmitBinary(host, il, kIcmp, cursor);
  return scEmitBinary(host, il, kFcmp, cursor);
}
