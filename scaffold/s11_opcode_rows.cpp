// The opcode descriptor rows, until the lowering tables are built: one row
// per IL opcode with the operand counts of il_opcode_table.h, prepare, check
// and lower slots that accept and emit nothing, and decode slots that read
// the operands the counts name (SM1-3: the destination, dcl's usage token,
// the literals of def/defi/defb, swz's operands; SM4/5: dsts destination and
// srcs source operands). Declarations and customData read nothing here.
#include <array>

#include "shaderbackend/compile/readers.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/operands.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

constexpr uint32_t kSamplerType = 10;

int prepareAccept(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }
int checkAccept(ScHost*, ScIlInstruction*) { return 1; }
int lowerAccept(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }

int decodeNothing(ScHost*, const uint32_t**, ScIlInstruction*, int*, int*) { return 1; }
int decodeRefused(ScHost*, const uint32_t**, ScIlInstruction*, int*, int*) { return 0; }

// The destination token, and in vertex programs from 3.0 its address token
// (reported through *extra).
bool readDest(const uint32_t** cursor, ScIlInstruction* r, int* extra) {
  uint32_t token = 0, relative = 0;
  if (!scTakeToken(cursor, r, &token) || !scDecodeDestParamToken(token, r, &relative)) return false;
  if (relative) {
    if (!scTakeToken(cursor, r, &token) ||
        !scDecodeRelativeToken(token, &r->slot[kScIlDestAddressSlot]))
      return false;
    if (extra) *extra = 1;
  }
  return true;
}

int decodeSm3Generic(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* extra) {
  const ScIlOpcodeRow* row = scIlOpcodeRow(r->opcode);
  if (!row) return 0;
  return row->dsts == 0 || readDest(cursor, r, extra);
}

int decodeSm3Dcl(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* extra) {
  uint32_t usage = 0;
  if (!scTakeToken(cursor, r, &usage)) return 0;
  r->slot[0].imm[0] = usage;
  if (!readDest(cursor, r, extra) || r->dst[0].relative) return 0;
  if (r->dst[0].type == kSamplerType) {
    if (r->dst[0].index >= kScSm3Samplers) return 0;
    r->state->samplerTypes[r->dst[0].index] = usage >> 27 & 15;
  }
  return 1;
}

// def and defi: four literal words; defb: one.
template <uint32_t Words>
int decodeSm3Literals(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* extra) {
  if (!readDest(cursor, r, extra) || r->dst[0].relative) return 0;
  for (uint32_t i = 0; i < Words; ++i)
    if (!scTakeToken(cursor, r, &r->slot[0].imm[i])) return 0;
  return 1;
}

int decodeSwz(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int*, int* extra) {
  uint32_t token = 0, relative = 0;
  if (!readDest(cursor, r, extra)) return 0;
  if (!scTakeToken(cursor, r, &token) || !scDecodeSrcParamToken(token, 0, r, &relative)) return 0;
  if (!scTakeToken(cursor, r, &token)) return 0;
  for (uint32_t c = 0; c < 4; ++c) r->slot[0].swizzle[c] = token >> (8 * c) & 0xFF;
  return 1;
}

int decodeSm4Generic(ScHost*, const uint32_t** cursor, ScIlInstruction* r, int* dsts, int* srcs) {
  if (!cursor || !*cursor || !r->state) return 0;
  const uint32_t* end = r->state->tokenEnd;
  const int nd = dsts ? *dsts : 0, ns = srcs ? *srcs : 0;
  if (nd < 0 || nd > 2 || ns < 0 || ns > int(kScIlSources)) return 0;
  const uint32_t* p = *cursor + 1;
  for (int i = 0; i < nd; ++i) {
    p = scDecodeDestOperand(p, end, r, &r->dst[i], r->control);
    if (!p) return 0;
  }
  for (int i = 0; i < ns; ++i) {
    p = scDecodeSrcOperand(p, end, r, uint32_t(i));
    if (!p) return 0;
  }
  *cursor = p - 1;
  return 1;
}

constexpr bool isSm4Declaration(const ScIlOpcodeRow& row) {
  const uint32_t op = row.opcode;
  return (op >= kScIl4DclResource && op <= kScIl4DclGlobalFlags) ||
         (op >= kScIl4DclStream && op <= kScIl4DclResourceStruct) ||
         op == kScIl4DclGsInstanceCount || op == kScIl4CustomData ||
         (op >= kScIl4HsDecls && op <= kScIl4HsJoinPhase);
}

constexpr ScDecodeSlot decoderOf(const ScIlOpcodeRow& row) {
  const uint32_t op = row.opcode;
  if (op <= 0x75) {
    if (op == kScIl3Nop) return decodeNothing;
    if (op >= 0x31 && op <= 0x3f) return decodeRefused;
    if (op == kScIl3Dcl) return decodeSm3Dcl;
    if (op == kScIl3Def || op == kScIl3Defi) return decodeSm3Literals<4>;
    if (op == kScIl3Defb) return decodeSm3Literals<1>;
    if (op == kScIl3Swz) return decodeSwz;
    return decodeSm3Generic;
  }
  return isSm4Declaration(row) ? decodeNothing : decodeSm4Generic;
}

constexpr ScOpcodeInfo rowOf(const ScIlOpcodeRow& row) {
  return {row.opcode, row.dsts, row.flow, row.srcs, prepareAccept, checkAccept, lowerAccept,
          decoderOf(row)};
}

constexpr auto kRows = [] {
  std::array<ScOpcodeInfo, kScIlOpcodeRowCount> rows{};
  for (uint32_t i = 0; i < kScIlOpcodeRowCount; ++i) rows[i] = rowOf(kScIlOpcodeRows[i]);
  return rows;
}();

// Rows 0x76-0x7f of the main table: fillers that neither typed lookup returns.
constexpr ScOpcodeInfo kFiller{0xba, 0, 0, 0, prepareAccept, checkAccept, lowerAccept,
                               decodeSm4Generic};

const ScOpcodeInfo* rowFor(uint32_t opcode) {
  const ScIlOpcodeRow* row = scIlOpcodeRow(opcode);
  return row ? &kRows[size_t(row - kScIlOpcodeRows)] : nullptr;
}

// Test seam: one row the lookups return in place of the table's row of the
// same opcode; null restores the table.
const ScOpcodeInfo* gTestRow = nullptr;

}  // namespace

void scSetTestOpcodeRow(const ScOpcodeInfo* row);
void scSetTestOpcodeRow(const ScOpcodeInfo* row) { gTestRow = row; }

const ScOpcodeInfo* scLookupOpcodeInfo(uint32_t opcode) {
  if (gTestRow && gTestRow->opcode == opcode) return gTestRow;
  if (opcode >= 0x76 && opcode <= 0x7f) return &kFiller;
  // The main table's last two rows hold reserved0 and the count sentinel.
  if (opcode == 0x15c || opcode == 0x15d) return rowFor(opcode - 0x15c + kScIlGReserved0);
  return rowFor(opcode);
}

uint32_t scGetSm3OpcodeInfo(const ScOpcodeInfo** row, uint32_t opcode) {
  if (!row || opcode > 0x75) return kScUnknownOpcode;
  const ScOpcodeInfo* r = scLookupOpcodeInfo(opcode);
  if (!r) return kScUnknownOpcode;
  *row = r;
  return kScOk;
}

uint32_t scGetSm4OpcodeInfo(const ScOpcodeInfo** row, uint32_t opcode) {
  if (!row || opcode < 0x80 || opcode > 0x2a7) return kScUnknownOpcode;
  const ScOpcodeInfo* r = scLookupOpcodeInfo(opcode);
  if (!r) return kScUnknownOpcode;
  *row = r;
  return kScOk;
}
