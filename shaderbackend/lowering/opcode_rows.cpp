// The opcode descriptor tables, built from the rows of il_opcodes.tsv: the
// main table (SM1-3 0x00-0x75, ten fillers, SM4/5 0x80-0x15b, then reserved0
// and the count sentinel) and the private table (0x280-0x2a7). Rows that name
// the same function share its pointer.
#include <array>

#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/lowering/check_prepare.h"
#include "shaderbackend/lowering/decoders.h"
#include "shaderbackend/lowering/lower_slots.h"
#include "shaderbackend/lowering/opcode_info.h"

// Builds both descriptor tables at compile time by joining each opcode's data row with its handler
// slots, then answers lookups by plain array indexing. scLookupOpcodeInfo is the shared path: it
// tries the test row, then the private range, then the main table. The SM3 and SM4 getters put
// their own range check in front of it and turn a miss into kScUnknownOpcode. The table accessors
// hand out the arrays directly, so a test row never shows there.
int scCheckDefault(ScHost*, ScIlInstruction*) { return 1; }
// Returns 1 without touching the cursor, so a filler row lowers to no node.
int scLowerEmpty(ScHost*, ScIlInstruction*, ScInstruction**) { return 1; }
int scCheckSm3Reserved(ScHost*, ScIlInstruction*) { return 0; }
int scLowerSm3Reserved(ScHost*, ScIlInstruction*, ScInstruction**) { return 0; }

namespace {

constexpr uint32_t kSm3Last = 0x75, kFillerFirst = 0x76, kFillerLast = 0x7f;
constexpr uint32_t kSm4First = 0x80, kSm4Last = 0x15b, kMainRows = 350;
constexpr uint32_t kPrivateFirst = 0x280, kPrivateLast = 0x2a7, kPrivateRows = 40;
constexpr uint32_t kFillerOpcode = 0xba;

struct Slots {
  uint32_t opcode;
  ScDecodeSlot decode;
  ScCheckSlot check;
  ScPrepareSlot prepare;
  ScLowerSlot lower;
};

#define SC_SLOT_ROW(op, dec, chk, prep, low) Slots{op, dec, chk, prep, low},
constexpr Slots kSlots[] = {SC_IL_OPCODE_SLOTS(SC_SLOT_ROW)};
#undef SC_SLOT_ROW
// Compares lengths only; rowAt pairs the two lists by position, so they must also keep the same
// order.
static_assert(sizeof kSlots / sizeof kSlots[0] == kScIlOpcodeRowCount);

// Takes a position in the data rows, not an opcode. The initialiser is positional and its slot
// order differs from that of Slots.
constexpr ScOpcodeInfo rowAt(uint32_t i) {
  const ScIlOpcodeRow& r = kScIlOpcodeRows[i];
  const Slots& s = kSlots[i];
  return {r.opcode, r.dsts, r.flow, r.srcs, s.prepare, s.check, s.lower, s.decode};
}

// Runs during constant evaluation, so a pointer outside kScIlOpcodeRows stops the build instead of
// giving a bad index.
constexpr uint32_t dataIndex(uint32_t opcode) {
  return uint32_t(scIlOpcodeRow(opcode) - kScIlOpcodeRows);
}

constexpr std::array<ScOpcodeInfo, kMainRows> kMain = [] {
  std::array<ScOpcodeInfo, kMainRows> rows{};
  for (uint32_t op = 0; op <= kSm3Last; ++op) rows[op] = rowAt(dataIndex(op));
  // Keeps index equal to opcode for the SM4 rows after the gap; the fillers themselves carry 0xba,
  // not their index.
  for (uint32_t op = kFillerFirst; op <= kFillerLast; ++op)
    rows[op] = {kFillerOpcode, 0, 0, 0, scPrepareDefault, scCheckDefault, scLowerEmpty,
                scDecodeSm4Instruction};
  for (uint32_t op = kSm4First; op <= kSm4Last; ++op) rows[op] = rowAt(dataIndex(op));
  // Indices 0x15c and 0x15d repeat the last two private rows, so here the index and the row's
  // opcode differ.
  rows[kSm4Last + 1] = rowAt(dataIndex(kPrivateLast - 1));
  rows[kSm4Last + 2] = rowAt(dataIndex(kPrivateLast));
  return rows;
}();

constexpr std::array<ScOpcodeInfo, kPrivateRows> kPrivate = [] {
  std::array<ScOpcodeInfo, kPrivateRows> rows{};
  for (uint32_t n = 0; n < kPrivateRows; ++n) rows[n] = rowAt(dataIndex(kPrivateFirst + n));
  return rows;
}();

static_assert(kMain[0x15c].opcode == 0x2a6 && kMain[0x15d].opcode == 0x2a7);
static_assert(kPrivate[kPrivateRows - 1].opcode == kPrivateLast);

const ScOpcodeInfo* gTestRow = nullptr;

}  // namespace

// Keeps the pointer without copying, so the row must outlive its use; null removes the override.
void scSetTestOpcodeRow(const ScOpcodeInfo* row) { gTestRow = row; }

const ScOpcodeInfo* scOpcodeMainTable(uint32_t* count) {
  if (count) *count = kMainRows;
  return kMain.data();
}

const ScOpcodeInfo* scOpcodePrivateTable(uint32_t* count) {
  if (count) *count = kPrivateRows;
  return kPrivate.data();
}

const ScOpcodeInfo* scLookupOpcodeInfo(uint32_t opcode) {
  if (gTestRow && gTestRow->opcode == opcode) return gTestRow;
  // For example, 0x2a6 gives index 0x26.
  if (opcode >= kPrivateFirst && opcode <= kPrivateLast) return &kPrivate[opcode - kPrivateFirst];
  if (opcode < kMainRows) return &kMain[opcode];
  return nullptr;
}

uint32_t scGetSm3OpcodeInfo(const ScOpcodeInfo** row, uint32_t opcode) {
  if (!row || opcode > kSm3Last) return kScUnknownOpcode;
  const ScOpcodeInfo* r = scLookupOpcodeInfo(opcode);
  if (!r) return kScUnknownOpcode;
  *row = r;
  return kScOk;
}

// The fillers 0x76-0x7f lie below the range; 0x15e-0x27f have no row.
uint32_t scGetSm4OpcodeInfo(const ScOpcodeInfo** row, uint32_t opcode) {
  // On failure *row is left unchanged. 0x200 passes this check but finds no row below unless a
  // test row has that opcode.
  if (!row || opcode < kSm4First || opcode > kPrivateLast) return kScUnknownOpcode;
  const ScOpcodeInfo* r = scLookupOpcodeInfo(opcode);
  if (!r) return kScUnknownOpcode;
  *row = r;
  return kScOk;
}
