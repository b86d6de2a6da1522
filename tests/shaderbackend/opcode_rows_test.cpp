// The opcode descriptor tables against the IL opcode data file: shape, the
// counts of refused, no-code and default-prepare rows, the fillers, the
// flow flags, the shared lowering functions, and the three lookups.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/lowering/check_prepare.h"
#include "shaderbackend/lowering/decoders.h"
#include "shaderbackend/lowering/lower_slots.h"
#include "shaderbackend/lowering/opcode_info.h"

namespace {

// One row of the named slot list, in the order the list macro passes its arguments. The rows are
// brace-initialised, so the field order here and the argument order of SC_NAMED_ROW must change
// together.
struct Named {
  uint32_t opcode;
  ScDecodeSlot decode;
  ScCheckSlot check;
  ScPrepareSlot prepare;
  ScLowerSlot lower;
};
#define SC_NAMED_ROW(op, dec, chk, prep, low) Named{op, dec, chk, prep, low},
// Entry i is later compared with kScIlOpcodeRows[i] by position, so the slot list has to keep the
// order of the data file rows.
const Named kNamed[] = {SC_IL_OPCODE_SLOTS(SC_NAMED_ROW)};
#undef SC_NAMED_ROW

// Looks up each data file row in file order. A failed lookup leaves a null pointer in the result,
// so a caller that dereferences depends on all rows being found.
std::vector<const ScOpcodeInfo*> dataRows() {
  std::vector<const ScOpcodeInfo*> rows;
  for (const ScIlOpcodeRow& r : kScIlOpcodeRows) rows.push_back(scLookupOpcodeInfo(r.opcode));
  return rows;
}

// n is the position in the main table, which need not equal the opcode stored there: positions
// 0x76 to 0x7f store 0xba. There is no bounds check, so n must stay below the table's count.
const ScOpcodeInfo& mainRow(uint32_t n) {
  uint32_t count = 0;
  return scOpcodeMainTable(&count)[n];
}

TEST(OpcodeRows, TablesHoldTheDataFileRows) {
  uint32_t mainCount = 0, privateCount = 0;
  const ScOpcodeInfo* main = scOpcodeMainTable(&mainCount);
  const ScOpcodeInfo* priv = scOpcodePrivateTable(&privateCount);
  // 350 is 0x15e, so the main table's last position is 0x15d; 40 private rows cover opcodes 0x280
  // to 0x2a7. These are assertions because the loops below index both tables directly.
  ASSERT_EQ(mainCount, 350u);
  ASSERT_EQ(privateCount, 40u);
  ASSERT_EQ(sizeof kNamed / sizeof kNamed[0], size_t(kScIlOpcodeRowCount));
  for (uint32_t i = 0; i < kScIlOpcodeRowCount; ++i) {
    const ScIlOpcodeRow& d = kScIlOpcodeRows[i];
    const Named& n = kNamed[i];
    // The expected address is computed here without the lookup, so the lookup is checked against
    // it. For example opcode 0x2a5 gives priv[0x25], which is priv[37].
    const ScOpcodeInfo* row = d.opcode >= 0x280 ? &priv[d.opcode - 0x280] : &main[d.opcode];
    SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << d.opcode);
    // Compares addresses: the lookup must hand out the table's own row, not an equal copy.
    EXPECT_EQ(scLookupOpcodeInfo(d.opcode), row);
    EXPECT_EQ(row->opcode, d.opcode);
    EXPECT_EQ(row->dsts, d.dsts);
    EXPECT_EQ(row->srcs, d.srcs);
    EXPECT_EQ(row->flow, d.flow);
    EXPECT_EQ(n.opcode, d.opcode);
    EXPECT_EQ(row->decode, n.decode);
    EXPECT_EQ(row->check, n.check);
    EXPECT_EQ(row->prepare, n.prepare);
    EXPECT_EQ(row->lower, n.lower);
  }
  // The main table's last two rows repeat reserved0 and the count sentinel.
  for (uint32_t k = 0; k < 2; ++k) {
    // 0x15c is 348, the second to last of 350 rows, and priv[38] is the row of opcode 0x2a6, so
    // both sides store 0x2a6 + k.
    const ScOpcodeInfo& a = main[0x15c + k];
    const ScOpcodeInfo& b = priv[38 + k];
    EXPECT_EQ(a.opcode, 0x2a6u + k);
    EXPECT_EQ(a.prepare, scPrepareDefault);
    EXPECT_EQ(a.check, scCheckDefault);
    EXPECT_EQ(a.lower, scLowerEmpty);
    EXPECT_EQ(a.decode, b.decode);
  }
}

TEST(OpcodeRows, FillersAreUnreachableDefaultRows) {
  const ScOpcodeInfo* row = nullptr;
  // These ten positions lie between the last SM1-3 opcode, 0x75, and the first SM4 opcode, 0x80.
  // The rows exist so that the table can be indexed by opcode, yet both lookups must refuse them.
  for (uint32_t op = 0x76; op <= 0x7f; ++op) {
    const ScOpcodeInfo& f = mainRow(op);
    EXPECT_EQ(f.opcode, 0xbau);
    EXPECT_EQ(f.dsts + f.srcs + f.flow, 0u);
    EXPECT_EQ(f.prepare, scPrepareDefault);
    EXPECT_EQ(f.check, scCheckDefault);
    EXPECT_EQ(f.lower, scLowerEmpty);
    EXPECT_EQ(f.decode, scDecodeSm4Instruction);
    EXPECT_EQ(scGetSm3OpcodeInfo(&row, op), kScUnknownOpcode);
    EXPECT_EQ(scGetSm4OpcodeInfo(&row, op), kScUnknownOpcode);
  }
  // Twenty refused lookups were given this pointer; it is still null because a refused lookup
  // writes nothing through it.
  EXPECT_EQ(row, nullptr);
}

TEST(OpcodeRows, CountsOfRefusedNoCodeAndDefaultRows) {
  uint32_t refused = 0, noCode = 0, defaultPrepare = 0;
  // Goes through the data file rows, so the ten fillers and the two repeated rows at the main
  // table's end are not in the counts.
  for (const ScOpcodeInfo* r : dataRows()) {
    ASSERT_NE(r, nullptr);
    if (r->check == scCheckSm3Reserved) {
      ++refused;
      EXPECT_EQ(r->lower, scLowerSm3Reserved) << std::hex << r->opcode;
    }
    // Both conditions are needed: a row with an empty lowering but a check of its own is not
    // counted.
    if (r->check == scCheckDefault && r->lower == scLowerEmpty) ++noCode;
    if (r->prepare == scPrepareDefault) ++defaultPrepare;
  }
  // 15 + 1 + 4 + 1 rows make 21.
  EXPECT_EQ(refused, 21u);  // 0x31-0x3f, 0x4b, 0x61-0x64, 0x6e
  EXPECT_EQ(noCode, 31u);
  EXPECT_EQ(defaultPrepare, 309u);

  // Only 0x31-0x3f fail at decode; the other refused rows are read.
  for (uint32_t op = 0x31; op <= 0x3f; ++op)
    EXPECT_EQ(scLookupOpcodeInfo(op)->decode, scDecodeSm3Reserved);
  for (uint32_t op : {0x4bu, 0x61u, 0x6eu})
    EXPECT_EQ(scLookupOpcodeInfo(op)->decode, scDecodeSm3FlowControl);
  for (uint32_t op : {0x62u, 0x63u, 0x64u})
    EXPECT_EQ(scLookupOpcodeInfo(op)->decode, scDecodeSm3Instruction);
  EXPECT_EQ(scLookupOpcodeInfo(0)->decode, scDecodeNop);
}

TEST(OpcodeRows, FlowFlagMarksExactlyTheFlowControlOpcodes) {
  const std::set<uint32_t> flow = {0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x26, 0x27, 0x28,
                                   0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x60, 0x70, 0x82, 0x83,
                                   0x84, 0x85, 0x86, 0x87, 0x88, 0x8a, 0x92, 0x95, 0x96,
                                   0x97, 0x9f, 0xac, 0xb0, 0xbe, 0xbf, 0xcc};
  // Tests both directions: a row in the set must carry 1, and a row outside it must carry 0.
  for (const ScOpcodeInfo* r : dataRows())
    EXPECT_EQ(r->flow, flow.count(r->opcode) ? 1u : 0u) << std::hex << r->opcode;
}

TEST(OpcodeRows, SharedGroupsShareOneLoweringFunction) {
  const std::vector<std::vector<uint32_t>> groups = {
      {0x01, 0xb6, 0x147}, {0x02, 0x80}, {0x04, 0xb2}, {0x05, 0xb8, 0x142}, {0x06, 0x101},
      {0x07, 0xc4}, {0x08, 0x90}, {0x09, 0x91}, {0x0a, 0xb3, 0x141}, {0x0b, 0xb4, 0x140},
      {0x0c, 0x6b}, {0x0e, 0x99}, {0x0f, 0xaf}, {0x13, 0x9a}, {0x19, 0x84}, {0x1c, 0xbe},
      {0x1e, 0xac}, {0x20, 0x282}, {0x21, 0x28a}, {0x2a, 0x92}, {0x2b, 0x95}, {0x2c, 0x82},
      {0x2d, 0x83}, {0x5b, 0xfa}, {0x5c, 0xfc}, {0x8b, 0xfb}, {0x8c, 0xfd}, {0x6c, 0xc6},
      {0x6f, 0x81}, {0x70, 0x87}, {0x74, 0xb9, 0x146}, {0x98, 0x143}, {0x9d, 0x144},
      {0xb1, 0x145}, {0xb7, 0x148},
      {0xdf, 0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xea}, {0x113, 0x114},
      {0x115, 0x116, 0x117, 0x118},
      {0x129, 0x12a, 0x12b, 0x12c, 0x12d, 0x12e, 0x12f, 0x130, 0x131},
      {0x132, 0x133, 0x134, 0x135, 0x136, 0x137, 0x138, 0x139, 0x13a, 0x13b, 0x13c, 0x13d}};
  // Maps each lowering function to the group that uses it, so that two groups with the same
  // function are found.
  std::map<ScLowerSlot, size_t> owner;
  for (size_t g = 0; g < groups.size(); ++g) {
    const ScLowerSlot lower = scLookupOpcodeInfo(groups[g][0])->lower;
    for (uint32_t op : groups[g]) EXPECT_EQ(scLookupOpcodeInfo(op)->lower, lower) << std::hex << op;
    // emplace keeps an existing entry and returns it, so on a clash the iterator names the earlier
    // group and g the later one.
    const auto [it, fresh] = owner.emplace(lower, g);
    EXPECT_TRUE(fresh) << "groups " << it->second << " and " << g << " share a function";
  }
  // A row outside every group has a lowering function of its own kind:
  // none of the groups' functions.
  std::set<uint32_t> grouped;
  for (const auto& g : groups) grouped.insert(g.begin(), g.end());
  for (const ScOpcodeInfo* r : dataRows()) {
    if (!grouped.count(r->opcode)) {
      // Ungrouped rows may still share a function among themselves, as the 21 refused rows share
      // scLowerSm3Reserved.
      EXPECT_EQ(owner.count(r->lower), 0u) << std::hex << r->opcode;
    }
  }
}

TEST(OpcodeRows, LookupEdges) {
  const ScOpcodeInfo sentinel{};
  // The address of a local row can't occur in either table, so it shows whether a lookup wrote the
  // pointer, even if it wrote null.
  const ScOpcodeInfo* row = &sentinel;
  // SM4 mov equals SM1-3 mov but for the decoder.
  const ScOpcodeInfo* a = scLookupOpcodeInfo(0x01);
  const ScOpcodeInfo* b = scLookupOpcodeInfo(0xb6);
  EXPECT_EQ(a->dsts, b->dsts);
  EXPECT_EQ(a->srcs, b->srcs);
  EXPECT_EQ(a->check, b->check);
  EXPECT_EQ(a->prepare, b->prepare);
  EXPECT_EQ(a->lower, b->lower);
  EXPECT_NE(a->decode, b->decode);

  struct Case {
    uint32_t opcode;
    bool sm3, sm4;
  };
  // The cases stand on both sides of each range limit: 0x75 and 0x76, 0x7f and 0x80, 0x15d and
  // 0x15e, 0x27f and 0x280, 0x2a7 and 0x2a8.
  for (const Case& c : {Case{0x00, true, false}, Case{0x75, true, false},
                        Case{0x76, false, false}, Case{0x7f, false, false},
                        Case{0x80, false, true}, Case{0x15c, false, true},
                        Case{0x15d, false, true}, Case{0x15e, false, false},
                        Case{0x27f, false, false}, Case{0x280, false, true},
                        Case{0x2a7, false, true}, Case{0x2a8, false, false},
                        Case{0xFFFFFFFF, false, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.opcode);
    row = &sentinel;
    EXPECT_EQ(scGetSm3OpcodeInfo(&row, c.opcode), c.sm3 ? kScOk : kScUnknownOpcode);
    EXPECT_EQ(row == &sentinel, !c.sm3);
    // Set back before the second lookup, since a successful first one has left the pointer on a
    // table row.
    row = &sentinel;
    EXPECT_EQ(scGetSm4OpcodeInfo(&row, c.opcode), c.sm4 ? kScOk : kScUnknownOpcode);
    EXPECT_EQ(row == &sentinel, !c.sm4);
  }
  // Opcode 1 is a valid SM1-3 opcode, so here the null result pointer alone causes the refusal.
  EXPECT_EQ(scGetSm3OpcodeInfo(nullptr, 1), kScUnknownOpcode);
  EXPECT_EQ(scLookupOpcodeInfo(0x15e), nullptr);

  uint32_t count = 0;
  const ScOpcodeInfo* priv = scOpcodePrivateTable(&count);
  ASSERT_EQ(scGetSm4OpcodeInfo(&row, 0x2a5), kScOk);
  EXPECT_EQ(row, &priv[37]);
  // Position 0x15c of the main table holds a row that stores 0x2a6, while looking up 0x2a6 itself
  // leads to the private table. The two addresses differ although the stored opcode is the same.
  ASSERT_EQ(scGetSm4OpcodeInfo(&row, 0x15c), kScOk);
  EXPECT_EQ(row->opcode, 0x2a6u);
  EXPECT_EQ(scLookupOpcodeInfo(0x2a6), &priv[38]);
  EXPECT_EQ(scLookupOpcodeInfo(0x2a7), &priv[39]);
}

TEST(OpcodeRows, OperandCountsTheDecodersRelyOn) {
  for (uint32_t op : {0xa6u, 0xcdu, 0xceu, 0xd1u, 0x104u, 0x105u, 0x10eu, 0x280u, 0x2a3u})
    EXPECT_EQ(scLookupOpcodeInfo(op)->dsts, 2u) << std::hex << op;
  // The twelve opcodes of the last shared lowering group, each with two destinations.
  for (uint32_t op = 0x132; op <= 0x13d; ++op) EXPECT_EQ(scLookupOpcodeInfo(op)->dsts, 2u);
  for (uint32_t op : {0x41u, 0x57u}) {
    EXPECT_EQ(scLookupOpcodeInfo(op)->dsts, 1u);
    EXPECT_EQ(scLookupOpcodeInfo(op)->srcs, 0u);
  }
  EXPECT_EQ(scLookupOpcodeInfo(0x68)->dsts + scLookupOpcodeInfo(0x68)->srcs, 0u);
}

TEST(OpcodeRows, DefaultSlots) {
  ScIlInstruction il{};
  ScInstruction* node = nullptr;
  ScInstruction** cursor = &node;
  const uint32_t token = 0;
  const uint32_t* p = &token;
  // The host argument is null here and in the calls below, so these slots must give their answer
  // without using it. The default slots answer 1 and the reserved ones 0.
  EXPECT_EQ(scCheckDefault(nullptr, &il), 1);
  EXPECT_EQ(scLowerEmpty(nullptr, &il, cursor), 1);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(scDecodeNop(nullptr, &p, &il, nullptr, nullptr), 1);
  // The no-operation decoder must not advance the token pointer.
  EXPECT_EQ(p, &token);
  EXPECT_EQ(scDecodeSm3Reserved(nullptr, &p, &il, nullptr, nullptr), 0);
  EXPECT_EQ(scCheckSm3Reserved(nullptr, &il), 0);
  EXPECT_EQ(scLowerSm3Reserved(nullptr, &il, cursor), 0);
}

}  // namespace
