// The IL opcode space: one row per opcode of the three spaces, the numbers
// without an opcode, and the operand counts the readers take from the rows.
#include <gtest/gtest.h>

#include <string>

#include "shaderbackend/il_opcode_table.h"

namespace {

// Walks the numbers 0 to 0x3FF, well past the last space, so that the gaps between the spaces and
// the numbers after them are checked for a null row too.
TEST(IlOpcodeSpace, RowsCoverTheThreeSpacesInOrder) {
  // The sizes of the three spaces: 118 + 220 + 40 = 378 rows. The 40 covers 0x280 to 0x2A7
  // inclusive.
  EXPECT_EQ(kScIlOpcodeRowCount, 0x76u + (0x15Cu - 0x80u) + 40u);
  uint32_t n = 0;
  for (uint32_t op = 0; op < 0x400; ++op) {
    const ScIlOpcodeRow* row = scIlOpcodeRow(op);
    const bool inSpace = op <= 0x75 || (op >= 0x80 && op <= 0x15B) || (op >= 0x280 && op <= 0x2A7);
    ASSERT_EQ(row != nullptr, inSpace) << std::hex << op;
    if (row) {
      // Guards against shifted rows: one row missing in the table would make the lookup return a
      // neighbour with another number.
      EXPECT_EQ(row->opcode, op);
      ++n;
    }
  }
  // Together with the null checks this ties the table's size to the lookup, so a row that no
  // number reaches makes the counts differ.
  EXPECT_EQ(n, kScIlOpcodeRowCount);
}

// Names the special rows one by one and then counts the kinds over the whole table. The named
// holes are 15 (0x31 to 0x3F) plus 0x61 and 0x6E, which makes the 17 expected below, so a new hole
// elsewhere fails the count.
TEST(IlOpcodeSpace, HolesAndRefusedRows) {
  for (uint32_t op = 0x31; op <= 0x3F; ++op) EXPECT_EQ(scIlOpcodeRow(op)->kind, ScIlOpKind::Hole);
  EXPECT_EQ(scIlOpcodeRow(0x61)->kind, ScIlOpKind::Hole);
  EXPECT_EQ(scIlOpcodeRow(0x6E)->kind, ScIlOpKind::Hole);
  for (uint32_t op : {0x4Bu, 0x62u, 0x63u, 0x64u}) EXPECT_EQ(scIlOpcodeRow(op)->kind, ScIlOpKind::Refused);
  uint32_t holes = 0, refused = 0, noCode = 0, flow = 0;
  for (const ScIlOpcodeRow& r : kScIlOpcodeRows) {
    holes += r.kind == ScIlOpKind::Hole;
    refused += r.kind == ScIlOpKind::Refused;
    noCode += r.kind == ScIlOpKind::NoCode;
    // Adds the field's value, unlike the comparisons above it, so the total is a row count only
    // while flow is 0 or 1.
    flow += r.flow;
  }
  EXPECT_EQ(holes, 17u);
  EXPECT_EQ(refused, 4u);
  EXPECT_EQ(noCode, 31u);
  EXPECT_EQ(flow, 34u);
}

// The same mnemonic can have different counts in different spaces: sincos takes one destination
// and three sources in SM1-3, but two destinations and one source in SM4.
TEST(IlOpcodeSpace, OperandCountsAndNames) {
  struct Case {
    uint32_t op;
    const char* mnemonic;
    uint8_t dsts, srcs, flow;
  };
  const Case cases[] = {
      {kScIl3Mov, "mov", 1, 1, 0},         {kScIl3Mad, "mad", 1, 3, 0},
      {kScIl3Sincos, "sincos", 1, 3, 0},   {kScIl3Label, "label", 0, 1, 1},
      {kScIl3IfXx, "if_xx", 0, 2, 1},      {kScIl3Texkill, "texkill", 1, 0, 0},
      {kScIl3Texdepth, "texdepth", 1, 0, 0}, {kScIl3Swz, "swz", 0, 0, 0},
      {kScIl3Texldd, "texldd", 1, 4, 0},   {kScIl3Breakp, "breakp", 0, 1, 1},
      {kScIl4Mov, "mov", 1, 1, 0},         {kScIl4Imul, "imul", 2, 2, 0},
      {kScIl4Sincos, "sincos", 2, 1, 0},   {kScIl4Udiv, "udiv", 2, 2, 0},
      {kScIl4Swapc, "swapc", 2, 3, 0},     {kScIl4SampleD, "sample_d", 1, 5, 0},
      {kScIl4ImmAtomicCmpExch, "imm_atomic_cmp_exch", 2, 3, 0},
      {kScIl4ImmAtomicAlloc, "imm_atomic_alloc", 2, 0, 0},
      {kScIl4CutStream, "cut_stream", 0, 1, 0}, {kScIl4Switch, "switch", 0, 1, 1},
      {kScIl4CustomData, "customData", 0, 0, 0}, {kScIl4Filt4PoW, "filt4_po_w", 1, 4, 0},
      {kScIlGAsincos, "asincos", 2, 1, 0}, {kScIlGIdiv, "idiv", 2, 3, 0},
      {kScIlGSampleCD, "sample_c_d", 1, 5, 0},
  };
  for (const Case& c : cases) {
    const ScIlOpcodeRow* row = scIlOpcodeRow(c.op);
    // Has to be an ASSERT, as the lines after it dereference the row.
    ASSERT_NE(row, nullptr) << c.mnemonic;
    // Wrapped in std::string to compare the text; two const char pointers would compare by
    // address.
    EXPECT_EQ(std::string(row->mnemonic), c.mnemonic);
    EXPECT_EQ(row->dsts, c.dsts) << c.mnemonic;
    EXPECT_EQ(row->srcs, c.srcs) << c.mnemonic;
    EXPECT_EQ(row->flow, c.flow) << c.mnemonic;
  }
  // The SM4/5 numbers are the published opcode numbers plus 0x80.
  EXPECT_EQ(kScIl4Add, 0x80u);
  // Gives 0xB6.
  EXPECT_EQ(kScIl4Mov, 0x36u + 0x80u);
  EXPECT_EQ(kScIl4Msad, 0x155u);
}

}  // namespace

#include "shaderbackend/il_register_type_table.h"

namespace {

// The register-type codes: 0-21 are the SM1-3 register types themselves,
// the SM4/5 operand types land on their codes.
TEST(IlRegisterTypes, CodeSpace) {
  // There are fewer rows than codes: 55 rows spread over 0 to 86, so a code is not a row index.
  EXPECT_EQ(kScIlRegisterTypeRowCount, 55u);
  uint32_t sm3 = 0;
  for (const ScIlRegisterTypeRow& r : kScIlRegisterTypeRows) {
    EXPECT_LE(r.code, 86u);
    sm3 += r.sm3;
    if (r.sm3) {
      EXPECT_LE(r.code, 21u);
    }
  }
  // 22 is the size of the range 0 to 21 that the loop allows for these rows.
  EXPECT_EQ(sm3, 22u);
  struct Case {
    uint32_t sm4, code;
  };
  // Operand types 5, 16, 40 and 42 give code 0, the same as type 0, so the mapping cannot be
  // reversed. The samples at 17, 30 and 39 each lie 47 below their code, 39 reaching the highest
  // code, 86.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 41}, {3, 42}, {4, 37}, {5, 0}, {6, 10}, {7, 3},
                        {12, 9}, {13, 46}, {15, 47}, {16, 0}, {17, 64}, {30, 77}, {39, 86},
                        {40, 0}, {42, 0}};
  for (const Case& c : cases) EXPECT_EQ(kScSm4OperandToIlType[c.sm4], c.code) << c.sm4;
}

}  // namespace
