// The token words of the encoder: growing code buffers, opcode tokens with
// their controls and the operand tokens of an operand description.
#include <algorithm>
#include <array>
#include <cstring>

#include "fe/infrastructure.h"
#include "interface/layouts.h"
#include "interface/token_encoder.h"

// Builds shader token streams in growable word buffers and packs register operands into descriptor
// bytes. Opcode and operand writers append through one put routine, which grows the buffer on
// demand. A failed growth records a link fault and leaves the buffer's block, count and capacity
// as they were, so the token is dropped and writing can go on. An instruction is written opcode
// token first, then its operands, with the length supplied by the caller, not counted here.
// Operand descriptions are filled in first and turned into tokens afterwards, index by index,
// recursing for relative indices.
void ms_reserve(ms_CodeBuffer* buffer, uint32_t tokens) {
  if (tokens <= buffer->capacity) return;
  uint32_t room = std::max<uint32_t>(tokens, buffer->capacity * 2);
  auto* grown =
      static_cast<uint32_t*>(compiler_xrealloc(buffer->tokens, size_t(room) * sizeof(uint32_t)));
  if (!grown) {
    // The block stays as it was; the link fails on the fault.
    link_fault("ms_reserve", "no memory for %u tokens", room);
    return;
  }
  buffer->tokens = grown;
  buffer->capacity = room;
}

// The first growth asks for 64 tokens, and later ones at least double the capacity through the
// reserve step, so 64 becomes 128 and then 256. Appending one token at a time therefore rarely
// reallocates.
void ms_put(ms_CodeBuffer* buffer, uint32_t token) {
  if (buffer->count == buffer->capacity) ms_reserve(buffer, std::max(buffer->count + 1, 64u));
  if (buffer->count == buffer->capacity) return;  // no room could be had: a fault is recorded
  buffer->tokens[buffer->count++] = token;
}

// A position at or past the end simply appends.
void ms_insert(ms_CodeBuffer* buffer, uint32_t position, uint32_t token) {
  if (position >= buffer->count) {
    ms_put(buffer, token);
    return;
  }
  const uint32_t before = buffer->count;
  // The dummy token makes room and may move the block, so the addresses for the shift are taken
  // only afterwards. With 5 tokens and position 2, the count becomes 6 and three tokens move from
  // slots 2-4 to slots 3-5. An unchanged count means no room was had, and shifting then would
  // write past the block.
  ms_put(buffer, 0);
  if (buffer->count == before) return;
  std::memmove(buffer->tokens + position + 1, buffer->tokens + position,
               size_t(buffer->count - 1 - position) * sizeof(uint32_t));
  buffer->tokens[position] = token;
}

void ms_release(ms_CodeBuffer* buffer) {
  compiler_xfree(buffer->tokens);
  *buffer = ms_CodeBuffer{};
}

namespace {

// Control code -> the value written in bits 11 and up (or a whole bit
// pattern for codes 3, 42 and 43).
constexpr uint32_t kControlCodes = 44;
// Codes that are not listed, such as 0, 2 or 12, keep the value 0 and add no control bits. The
// table is built at compile time.
constexpr std::array<uint32_t, kControlCodes> kControlValues = [] {
  std::array<uint32_t, kControlCodes> v{};
  auto set = [&](std::initializer_list<uint32_t> codes, uint32_t value) {
    for (uint32_t c : codes) v[c] = value << kMsControlShift;
  };
  set({5, 7, 13, 15, 27, 28, 37}, 1);
  set({6, 8, 14, 16, 29, 38}, 2);
  set({9, 17, 30, 39}, 3);
  set({1, 10, 23, 31}, 4);
  set({11, 18, 32}, 5);
  set({19, 40}, 6);
  set({20, 41}, 7);
  set({21}, 8);
  set({24}, 9);
  set({22, 33}, 10);
  set({25, 34}, 11);
  set({35}, 12);
  set({36}, 13);
  // These three are stored as finished bit patterns and bypass the shift that the set helper
  // applies.
  v[3] = 1u << 18;
  v[42] = 1u << 17;
  v[43] = 3u << 16;
  return v;
}();

}  // namespace

// A code outside the table gives no bits rather than reading past its end.
uint32_t ms_control_bits(uint32_t controlCode) {
  return controlCode < kControlCodes ? kControlValues[controlCode] : 0;
}

bool GetOpecodeToken_SM40(ms_CodeBuffer* cursor, uint32_t opcode, uint32_t controlCode,
                          uint32_t length, uint32_t extendedWord, const uint32_t* data,
                          uint32_t dataClass, uint32_t dataCount) {
  // A custom-data block has its own layout: the class sits where other opcodes carry control bits,
  // and a separate word holds the size. That size includes the two header words, so 16 data words
  // are announced as 18. The length, control code and extended word passed in are ignored here.
  if (opcode == kMsOpCustomData) {
    if (!data || dataCount == 0) {
      link_fault("GetOpecodeToken_SM40", "custom-data block without data");
      return false;
    }
    ms_put(cursor, kMsOpCustomData | dataClass << kMsControlShift);
    ms_put(cursor, dataCount + 2);
    for (uint32_t i = 0; i < dataCount; ++i) ms_put(cursor, data[i]);
    return true;
  }
  // The length shares the opcode token with other fields, so a value at or over the limit is
  // refused before anything is written.
  if (length >= kMsLengthLimit) {
    link_fault("GetOpecodeToken_SM40", "instruction length %u", length);
    return false;
  }
  uint32_t token = (opcode & kMsOpcodeMask) | ms_control_bits(controlCode) |
                   length << kMsLengthShift | (extendedWord ? kMsExtendedBit : 0);
  ms_put(cursor, token);
  // The extended word keeps its low 12 bits, placed from bit 9 up, and bit 0 is set. It must
  // directly follow the token whose extended bit announces it.
  if (extendedWord) ms_put(cursor, 1u | (extendedWord & 0xFFF) << 9);
  // This declaration carries its operand as a bare word, which is 0 when the caller passes no
  // data.
  if (opcode == kMsOpDclMaxOutputVertexCount) ms_put(cursor, data ? data[0] : 0);
  return true;
}

// Only scalars and four-component vectors can be immediates. On a wrong count the description is
// left untouched; otherwise it is cleared first, so no index or modifier from an earlier use
// survives.
bool CombineRegIMM32_SM40(ms_OperandDesc* description, const uint32_t* values, uint32_t count,
                          uint32_t modifier) {
  if (count != 1 && count != 4) {
    link_fault("CombineRegIMM32_SM40", "immediate of %u values", count);
    return false;
  }
  *description = ms_OperandDesc{};
  description->token = ms_operand_token(count == 1 ? kMsComp1 : kMsComp4, kMsSelectMask, 0,
                                        kMsImmediate32, 0);
  if (modifier) {
    description->token |= kMsExtendedBit;
    description->extended = 1u | (modifier & 0xFF) << 6;
  }
  std::copy(values, values + count, description->immediates);
  description->immediateCount = count;
  return true;
}

namespace {

// Emits the operand token, then the optional extended token, then either the immediates or the
// indices. A failure returns at once, and the tokens already appended stay in the buffer.
bool writeOperand(ms_CodeBuffer* cursor, const ms_OperandDesc* d, const char* function,
                  int depth) {
  // A relative operand nests one level per index; the descriptions the
  // encoder builds never go deeper than a few levels.
  if (depth > 8) {
    link_fault(function, "relative operands nested too deep");
    return false;
  }
  ms_put(cursor, d->token);
  if (d->token & kMsExtendedBit) ms_put(cursor, d->extended);
  if (((d->token >> 12) & 0xFF) == kMsImmediate32) {
    for (uint32_t i = 0; i < d->immediateCount; ++i) ms_put(cursor, d->immediates[i]);
    return true;
  }
  uint32_t dimension = (d->token >> 20) & 3;
  if (dimension == 3) {
    link_fault(function, "index dimension 3");
    return false;
  }
  for (uint32_t i = 0; i < dimension; ++i) {
    // Each index has a three-bit representation field, the first at bit 22 and the second at bit
    // 25.
    uint32_t rep = (d->token >> (22 + 3 * i)) & 7;
    switch (rep) {
      case kMsIndexImm32:
        ms_put(cursor, d->index[i].immediate);
        break;
      // The immediate part comes first and the operand that supplies the relative part follows it,
      // hence the fall through.
      case kMsIndexImm32Relative:
        ms_put(cursor, d->index[i].immediate);
        [[fallthrough]];
      case kMsIndexRelative:
        if (!d->index[i].relative) {
          link_fault(function, "relative index without its operand");
          return false;
        }
        if (!writeOperand(cursor, d->index[i].relative, "GetOperandToken_Rel_SM40", depth + 1))
          return false;
        break;
      default:
        link_fault(function, "index representation %u", rep);
        return false;
    }
  }
  return true;
}

}  // namespace

bool GetOperandToken_SM40(ms_CodeBuffer* cursor, const ms_OperandDesc* description) {
  return writeOperand(cursor, description, "GetOperandToken_SM40", 0);
}

// It differs from the plain operand writer only in the function name that a fault carries.
bool GetOperandToken_Rel_SM40(ms_CodeBuffer* cursor, const ms_OperandDesc* description) {
  return writeOperand(cursor, description, "GetOperandToken_Rel_SM40", 0);
}

// Direct-register fields, at descriptor offsets 16 (file), 17-18 (register),
// 20-21 (mask), 22 (count low nibble, first index high nibble), 23 (index
// dimension, low two bits), 24-25 (swizzle).
namespace {
uint8_t* directBytes(rtl_operand_descriptor* o) { return reinterpret_cast<uint8_t*>(o); }
const uint8_t* directBytes(const rtl_operand_descriptor* o) {
  return reinterpret_cast<const uint8_t*>(o);
}
}  // namespace

// Fields are cut to their slots without a fault: file to 8 bits, register, mask and swizzle to 16,
// count and first index to 4, dimension to 2. Count 1 with first index 2 is stored as 0x21. The
// reader below must unpack the same layout.
void ms_set_direct_register(rtl_operand_descriptor* operand, const ms_DirectRegister& f) {
  *operand = rtl_operand_descriptor{};
  operand->kind = kOperandRegister;
  operand->accessClass = kAccessDirectRegister;
  uint8_t* b = directBytes(operand);
  b[16] = uint8_t(f.file);
  b[17] = uint8_t(f.reg);
  b[18] = uint8_t(f.reg >> 8);
  b[20] = uint8_t(f.mask);
  b[21] = uint8_t(f.mask >> 8);
  b[22] = uint8_t((f.count & 15) | (f.firstIndex & 15) << 4);
  b[23] = uint8_t(f.dimension & 3);
  b[24] = uint8_t(f.swizzle);
  b[25] = uint8_t(f.swizzle >> 8);
}

ms_DirectRegister ms_direct_register(const rtl_operand_descriptor* operand) {
  const uint8_t* b = directBytes(operand);
  ms_DirectRegister f{};
  f.file = b[16];
  f.reg = uint32_t(b[17]) | uint32_t(b[18]) << 8;
  f.mask = uint32_t(b[20]) | uint32_t(b[21]) << 8;
  f.count = b[22] & 15;
  f.firstIndex = b[22] >> 4;
  f.dimension = b[23] & 3;
  f.swizzle = uint32_t(b[24]) | uint32_t(b[25]) << 8;
  return f;
}

void ms_set_null_register(rtl_operand_descriptor* operand) {
  ms_set_direct_register(operand, ms_DirectRegister{kMsNull, 0, 0, 1, 0, 0, 0});
}
