// The token pre-scan: estimates from the token program how many IL records,
// nodes, phases and register values the compile will need, reserves their
// sizes and creates the scratch heap with room for them. A program that is
// malformed (lengths past its end, no end token, unknown opcodes) ends the
// compile here, before anything reads it.
#include <bit>

#include "shaderbackend/ir/memory.h"
#include "shaderbackend/ir/prescan.h"

namespace {

constexpr uint32_t kSm4Highest = 0x5FFFF;  // a first token up to this is an SM4/SM5 version
constexpr uint32_t kSm4CustomData = 0xB5;
constexpr uint32_t kSm4ImmediateConstants = 3;  // custom-data class
constexpr uint32_t kSm3End = 0xFFFF, kSm3Comment = 0xFFFE, kSm3Phase = 0xFFFD;
constexpr uint32_t kParamBit = 1u << 31, kRelativeBit = 1u << 13, kPredicatedBit = 1u << 28;
constexpr uint32_t kVertexKind = 0xFFFE, kPixelKind = 0xFFFF;

uint32_t saturatingAdd(uint32_t a, uint64_t b) {
  const uint64_t s = a + b;
  return s > UINT32_MAX ? UINT32_MAX : uint32_t(s);
}

bool isBlockOpcode(uint32_t op) {
  return (op >= 0x19 && op <= 0x1D) || (op >= 0x26 && op <= 0x2D) || op == 0x70 ||
         (op >= 0x82 && op <= 0x87) || op == 0x8A || op == 0x92 || (op >= 0x95 && op <= 0x97) ||
         op == 0x9F || op == 0xB0 || op == 0xBE || op == 0xBF || op == 0xCC;
}

// Counts one instruction through its cost row and the written-component mask.
void countInstruction(ScPrescanCounts& n, const ScPrescanCost& row, uint32_t mask) {
  n.ilRecords = saturatingAdd(n.ilRecords, uint64_t(row.ilRecords) * (row.flowOp ? 4 : 1));
  n.dsts = saturatingAdd(n.dsts, row.dsts);
  n.srcs = saturatingAdd(n.srcs, row.srcs);
  const uint32_t c = row.perComponent == 1 ? uint32_t(std::popcount(mask & 15u)) : 1;
  const uint64_t hw = uint64_t(c) * row.hwPerComponent;
  n.hwInstructions = saturatingAdd(n.hwInstructions, hw);
  n.values = saturatingAdd(n.values, hw);
  n.uses = saturatingAdd(n.uses, 2 * hw);
  if (isBlockOpcode(row.opcode)) n.blocks = saturatingAdd(n.blocks, 1);
  if (row.opcode == 0x1E || row.opcode == 0xAC) {
    n.labels = saturatingAdd(n.labels, 1);
    n.labels2 = saturatingAdd(n.labels2, 1);
    n.blocks = saturatingAdd(n.blocks, 3);
  }
}

// The written components of an SM4 destination operand token.
uint32_t sm4DestMask(uint32_t d) {
  if ((d & 3) == 1) return 1;
  if (d & 0xC) return 15;
  return (d >> 4) & 15;
}

uint32_t scanSm4(ScPrescanCounts& n, const uint32_t* tokens, uint32_t tokenCount) {
  if (tokenCount < 2) return kScBadProgram;
  const uint32_t length = tokens[1];
  if (length < 2 || length > tokenCount) return kScBadProgram;
  uint32_t remaining = length - 2;  // a length of 2 leaves nothing to count
  uint32_t pos = 2;
  while (remaining > 0) {
    const uint32_t t = tokens[pos];
    const uint32_t op = (t + 0x80) & 0x7FF;
    if (op == kSm4CustomData) {
      // The block's length counts the opcode and length tokens too.
      if (remaining < 2) return kScBadProgram;
      const uint32_t blockLength = tokens[pos + 1];
      if (blockLength < 2 || blockLength > remaining) return kScBadProgram;
      if ((t + 0x80) >> 11 == kSm4ImmediateConstants)
        countInstruction(n, *scPrescanCostRow(kSm4CustomData), 0);
      remaining -= blockLength;
      pos += blockLength;
      continue;
    }
    const uint32_t instLength = ((t + 0x80) >> 24) & 0x7F;
    if (instLength == 0 || instLength > remaining) return kScBadProgram;
    const ScPrescanCost* row = scPrescanCostRow(op);
    if (!row) return kScBadProgram;
    uint32_t mask = 0;
    if (row->dsts) {
      const uint32_t d = pos + 1 + (t & kParamBit ? 1 : 0);
      if (d < pos + instLength) mask = sm4DestMask(tokens[d]);
    }
    countInstruction(n, *row, mask);
    remaining -= instLength;
    pos += instLength;
  }
  return kScOk;
}

// Register type of an SM1-3 parameter token: bits 28-30, bits 11-12 above them.
uint32_t sm3RegisterType(uint32_t token) { return (token >> 28 & 7) | (token >> 11 & 3) << 3; }

uint32_t scanSm3(ScPrescanCounts& n, const uint32_t* tokens, uint32_t tokenCount) {
  const uint32_t version = tokens[0];
  const uint32_t kind = version >> 16;
  const bool destRelative = kind == kVertexKind && version >= 0xFFFE0300;
  const bool srcRelative = (kind == kVertexKind && version >= 0xFFFE0200) ||
                           (kind == kPixelKind && version >= 0xFFFF0300);
  uint32_t pos = 1;
  // Takes the next token, or fails when the program ends first.
  auto take = [&](uint32_t& out) {
    if (pos >= tokenCount) return false;
    out = tokens[pos++];
    return true;
  };
  auto skip = [&](uint32_t count) {
    if (count > tokenCount - pos) return false;
    pos += count;
    return true;
  };
  for (;;) {
    uint32_t t = 0;
    if (!take(t)) return kScBadProgram;  // no end token
    const uint32_t op = t & 0xFFFF;
    if (op == kSm3End) return kScOk;
    if (op == kSm3Comment) {
      if (!skip(t >> 16 & 0x7FFF)) return kScBadProgram;
      continue;
    }
    if (op == kSm3Phase) continue;
    const ScPrescanCost* row = scPrescanCostRow(op);
    if (!row) return kScBadProgram;

    // Fixed-length instructions: their bodies are skipped whole.
    uint32_t fixedBody = 0;
    if (op == 0x30 || op == 0x51) fixedBody = 5;  // defi, def
    else if (op == 0x1F || op == 0x2F) fixedBody = 2;  // dcl, defb
    else if (op == 0x68) fixedBody = 3;  // swz
    if (fixedBody) {
      if (!skip(fixedBody)) return kScBadProgram;
      countInstruction(n, *row, 0);
      continue;
    }

    uint32_t mask = 0, extraDest = 0;
    if (row->dsts) {
      uint32_t d = 0;
      if (!take(d)) return kScBadProgram;
      mask = d & kParamBit ? d >> 16 & 15 : 0;
      if (destRelative && (d & kRelativeBit)) {
        if (!skip(1)) return kScBadProgram;
        countInstruction(n, *row, 15);
        extraDest = 1;
      }
    }
    const uint32_t predicated = t & kPredicatedBit ? 1 : 0;
    if (predicated && !skip(1)) return kScBadProgram;
    if (row->srcs) {
      uint32_t left =
          scSm3SourceTokenCount(version, t, row->srcs, row->dsts + extraDest + predicated);
      while (left > 0) {
        uint32_t s = 0;
        if (!take(s)) return kScBadProgram;
        left--;
        if (!(s & kParamBit)) continue;
        if ((s & kRelativeBit) && srcRelative) {
          if (!skip(1)) return kScBadProgram;
          countInstruction(n, *row, 15);
          if (left > 0) left--;
        }
        if (sm3RegisterType(s) == 3) {
          n.hwInstructions = saturatingAdd(n.hwInstructions, 4);
          n.values = saturatingAdd(n.values, 4);
          n.uses = saturatingAdd(n.uses, 8);
        }
      }
    }
    countInstruction(n, *row, mask);
  }
}

// count × 1.5 + 20 (times `factor`), in single precision, truncated.
uint32_t estimate(uint32_t count, float factor = 1.0f) {
  const float v = (float(count) * 1.5f + 20.0f) * factor;
  return v >= 4294967040.0f ? UINT32_MAX : uint32_t(v);
}

}  // namespace

uint32_t scSm3SourceTokenCount(uint32_t version, uint32_t token, uint32_t sources,
                               uint32_t destinations) {
  const uint32_t op = token & 0xFFFF;
  if (op == 0x68) return 0;  // swz reads its operands itself
  if ((version & 0xFFFF) >= 0x0200) {
    const uint32_t length = token >> 24 & 15;
    return length > destinations ? length - destinations : 0;
  }
  if ((op == 0x40 || op == 0x42 || op == 0x71) && version != 0xFFFF0104) return 0;
  return sources;
}

uint32_t scPrescanTokens(ScCompileState* state, const uint32_t* tokens, uint32_t tokenCount) {
  if (!state || !tokens || tokenCount == 0) return kScBadProgram;
  ScPrescanCounts n = state->prescan;
  const uint32_t status = tokens[0] <= kSm4Highest ? scanSm4(n, tokens, tokenCount)
                                                   : scanSm3(n, tokens, tokenCount);
  if (status != kScOk) return status;
  state->prescan = n;

  scReserveScratch(state, estimate(n.ilRecords), sizeof(ScIlInstruction));
  scReserveScratch(state, saturatingAdd(20, uint64_t(n.hwInstructions) * 2), sizeof(ScInstruction));
  scReserveScratch(state, saturatingAdd(5, n.labels), sizeof(ScPhase));
  scReserveScratch(state, estimate(n.values, 2.0f), sizeof(ScValue));
  scReserveScratch(state, estimate(n.uses, 2.0f), sizeof(ScUse));
  scReserveScratch(state, estimate(n.values, 2.0f), sizeof(ScWeb));
  scReserveScratch(state, 1024, sizeof(ScValue));
  scReserveScratch(state, 2048, sizeof(ScUse));
  scReserveScratch(state, 1024, sizeof(ScWeb));
  scReserveScratch(state, 1, sizeof(ScProgram));
  return scCreateScratch(state);
}
