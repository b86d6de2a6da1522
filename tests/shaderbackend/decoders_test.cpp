// The token decoders through the real readers, on hand-assembled programs:
// what each consumes, the compile-state tables the declarations fill, and
// the numbers and lengths from the tokens that must fail the decode.
#include <gtest/gtest.h>

#include <vector>

#include "readers_fixture.h"
#include "shaderbackend/il_opcode_table.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/lowering/decoders.h"
#include "sm4_tokens.h"

namespace {

using sm4t::ilOpcode;

// A token read that hands the tables its declarations grew back to the host.
struct TokenRead : readtest::TokenRead {
  // Runs before the base members are destroyed, so the host that allocated these tables is still
  // there to take them back.
  ~TokenRead() {
    ScHost* host = &compile.host;
    scFree(host, state->interfaces);
    scFree(host, state->functionTables);
    scFree(host, state->functionBodies);
    scFree(host, state->sharedMemory);
    scFree(host, program->indexableTemps);
  }
};

// ---- SM1-3 ----

constexpr uint32_t kEnd = 0x0000FFFF;
constexpr uint32_t kVs30 = 0xFFFE0300, kPs30 = 0xFFFF0300;
// Bit 13 marks a parameter as relatively addressed; where that is honoured, an address token
// follows.
constexpr uint32_t kRel = 1u << 13;
constexpr uint32_t dst(uint32_t type, uint32_t n, uint32_t mask = 0xF) {
  return 0x80000000u | (type & 7) << 28 | (type >> 3 & 3) << 11 | mask << 16 | n;
}
// The default swizzle 0xE4 is the identity: two bits per component from the low end, 0, 1, 2, 3.
constexpr uint32_t src(uint32_t type, uint32_t n, uint32_t swizzle = 0xE4) {
  return 0x80000000u | (type & 7) << 28 | (type >> 3 & 3) << 11 | swizzle << 16 | n;
}
constexpr uint32_t ins(uint32_t op, uint32_t length = 0) { return op | length << 24; }

// Follows the token position: a decoder that takes one token too many or too few makes the next
// instruction start in the wrong place, so the opcode list and the last operand are checked as
// well.
TEST(Sm3Decoders, PixelDestinationAnnouncesNoAddressTokenAndDefTakesFiveTokens) {
  TokenRead t;
  // The destination has the relative bit set, yet its instruction holds two tokens, destination
  // and source. Taking an address token here would swallow the source.
  ASSERT_EQ(t.read({kPs30, ins(0x01, 2), dst(0, 0) | kRel, src(0, 1),
                    ins(0x51, 5), dst(2, 5), 0x3F800000, 0x40000000, 0x40400000, 0x40800000,
                    ins(0x02, 3), dst(0, 2), src(0, 3), src(0, 4), kEnd}),
            kScOk);
  ASSERT_EQ(t.opcodes(), (std::vector<uint32_t>{0x01, 0x51, 0x02}));
  const auto l = t.list();
  EXPECT_EQ(l[0]->slot[0].index, 1u);  // the next token is the source, not an address
  EXPECT_EQ(l[1]->dst[0].index, 5u);
  // The values of def are kept as raw bits, 0x3F800000 being 1.0f; nothing is converted while
  // decoding.
  EXPECT_EQ(l[1]->slot[0].imm[0], 0x3F800000u);
  EXPECT_EQ(l[1]->slot[0].imm[1], 0x40000000u);
  EXPECT_EQ(l[1]->slot[0].imm[2], 0x40400000u);
  EXPECT_EQ(l[1]->slot[0].imm[3], 0x40800000u);
  EXPECT_EQ(l[2]->slot[1].index, 4u);
}

// One selector per byte, the low byte for x. The second case shows that the word replaces the
// swizzle of the source token: that one is the identity, yet 0x00000003 gives 3, 0, 0, 0.
TEST(Sm3Decoders, SwzSelectorBytes) {
  struct Case {
    uint32_t word, x, y, z, w;
  };
  for (const Case& c : {Case{0x03020100, 0, 1, 2, 3}, Case{0x00000003, 3, 0, 0, 0}}) {
    TokenRead t;
    ASSERT_EQ(t.read({kVs30, ins(0x68, 3), dst(0, 1), src(0, 2), c.word, kEnd}), kScOk);
    const ScIlOperand& s = t.list()[0]->slot[0];
    EXPECT_EQ(s.swizzle[0], c.x);
    EXPECT_EQ(s.swizzle[1], c.y);
    EXPECT_EQ(s.swizzle[2], c.z);
    EXPECT_EQ(s.swizzle[3], c.w);
  }
}

TEST(Sm3Decoders, RefusedTokens) {
  // An address token naming the loop register: type 15 is split into 7 at bit 28 and 1 at bit 11.
  const uint32_t aL = 0x80000000u | 7u << 28 | 1u << 11;
  const std::vector<std::vector<uint32_t>> programs = {
      {kVs30, ins(0x51, 6), dst(2, 0) | kRel, aL, 1, 2, 3, 4, kEnd},  // relative def
      {kVs30, ins(0x30, 6), dst(7, 0) | kRel, aL, 1, 2, 3, 4, kEnd},  // relative defi
      {kVs30, ins(0x2F, 3), dst(14, 0) | kRel, aL, 1, kEnd},          // relative defb
      {kVs30, ins(0x1F, 3), 0x80000000u, dst(0, 0) | kRel, aL, kEnd}, // relative dcl
      {kPs30, ins(0x1F, 2), 0x80000000u, dst(10, 16), kEnd},          // sampler s16
      {kVs30, ins(0x31, 0), kEnd},                                    // reserved opcode
      {kVs30, ins(0x01, 2), 0x00000000u, src(0, 1), kEnd},            // not a parameter token
  };
  for (size_t i = 0; i < programs.size(); ++i) {
    TokenRead t;
    EXPECT_EQ(t.read(programs[i]), kScBadProgram) << "program " << i;
  }
  // def cut off by the end of the request, or by its own length (from 2.0),
  // reads nothing past it.
  TokenRead t;
  // The request ends after five tokens, so def finds its destination and two of its four values.
  // The remaining words do exist in the vector but lie outside the request.
  EXPECT_EQ(t.read({kVs30, ins(0x51, 5), dst(2, 0), 1, 2, 3, 4, kEnd}, 5), kScBadProgram);
  TokenRead u;
  // Here the length of 3 covers the destination and two values, although more tokens follow within
  // the request.
  EXPECT_EQ(u.read({kVs30, ins(0x51, 3), dst(2, 0), 1, 2, 3, 4, kEnd}), kScBadProgram);
}

// ---- SM4/SM5 ----

const uint32_t kHs50 = sm4t::version(sm4t::kHull, 5, 0);
const uint32_t kCs50 = sm4t::version(sm4t::kCompute, 5, 0);
const uint32_t kGs50 = sm4t::version(sm4t::kGeometry, 5, 0);
// Operand types as the SM4 tokens number them. The records use other numbers: a stream, 16 here,
// is read back as type 37.
constexpr uint32_t kSm4Output = 2, kSm4Tgsm = 31, kSm4Uav = 30, kSm4Stream = 16;

sm4t::Operand output() { return sm4t::reg4(kSm4Output).mask(0xF); }
uint32_t tgsm() { return sm4t::Operand{}.comps(sm4t::kComp0).type(kSm4Tgsm).dims(1); }
uint32_t one(uint32_t il) { return ilOpcode(il, 1); }
uint32_t withCount(uint32_t il, uint32_t count) { return ilOpcode(il, 1, count); }

// Output registers raise a maximum that depends on the phase they are declared in, so the order of
// the phase tokens decides which of the two counters moves.
TEST(Sm4Decoders, ControlPointWordAndHullPhases) {
  TokenRead t;
  sm4t::Program p(kHs50);
  p.add({one(kScIl4HsDecls), withCount(kScIl4DclInputControlPointCount, 32),
         withCount(kScIl4DclOutputControlPointCount, 4), one(kScIl4HsControlPointPhase),
         ilOpcode(kScIl4DclOutput, 3), output(), 7, one(kScIl4HsForkPhase),
         ilOpcode(kScIl4DclHsForkInstances, 2), 3, ilOpcode(kScIl4DclOutputSiv, 4), output(), 2,
         1, one(kScIl4HsJoinPhase), ilOpcode(kScIl4DclOutput, 3), output(), 5});
  ASSERT_EQ(t.read(p.finish()), kScOk);
  // The input count is kept in the low six bits, which hold 32, and the output count from bit 6:
  // 32 + 4 * 64 = 288.
  EXPECT_EQ(t.state->controlPointCount, 32u | 4u << 6);
  EXPECT_EQ(t.list()[1]->slot[0].imm[0], 32u);
  EXPECT_EQ(t.program->hullHighestOutput[0], 7u);  // control-point phase
  EXPECT_EQ(t.program->hullHighestOutput[1], 5u);  // fork o2, join o5
  // Kind 4 is the join phase, the last one entered. The fork instances survive that change, and
  // the join count stays 0 because none was declared.
  EXPECT_EQ(t.program->hullPhaseKind, 4u);
  EXPECT_EQ(t.program->hullForkInstances, 3u);
  EXPECT_EQ(t.program->hullJoinInstances, 0u);
  // Record 7 is the fork's dcl_output_siv. Its name goes to the second immediate, where the
  // lowering of declarations looks for it.
  EXPECT_EQ(t.list()[7]->slot[0].imm[1], 1u);  // the system-value name

  // The same declaration in a fork phase raises only the patch-constant maximum.
  TokenRead f;
  sm4t::Program q(kHs50);
  q.add({one(kScIl4HsDecls), one(kScIl4HsForkPhase), ilOpcode(kScIl4DclOutput, 3), output(), 7});
  ASSERT_EQ(f.read(q.finish()), kScOk);
  EXPECT_EQ(f.program->hullHighestOutput[0], 0u);
  EXPECT_EQ(f.program->hullHighestOutput[1], 7u);
}

// Bodies are declared out of order as 5, 2 and 9, and table 3 lists them. The counts are the
// highest number plus one, so they include numbers that were never declared.
TEST(Sm4Decoders, FunctionBodiesAndTables) {
  TokenRead t;
  sm4t::Program p(kCs50);
  p.add({ilOpcode(kScIl4DclFunctionBody, 2), 5, ilOpcode(kScIl4DclFunctionBody, 2), 2,
         ilOpcode(kScIl4DclFunctionBody, 2), 9, ilOpcode(kScIl4DclFunctionTable, 6), 3, 3, 5, 2,
         9});
  ASSERT_EQ(t.read(p.finish()), kScOk);
  ScCompileState& s = *t.state;
  EXPECT_EQ(s.functionBodyCount, 10u);
  EXPECT_EQ(s.functionTableCount, 4u);
  // The capacities are asserted before the entries are read, so a table that failed to grow ends
  // the test and is not read out of bounds.
  ASSERT_GT(s.functionTableCapacity, 3u);
  ASSERT_GT(s.functionBodyCapacity, 9u);
  EXPECT_EQ(s.functionTables[3].bodyCount, 3u);
  EXPECT_EQ(s.functionTables[3].firstBody, 5u);
  // The bodies of a table form a chain in the order listed, 5 to 2 to 9. The table keeps the first
  // body and the count, which says where the chain ends.
  EXPECT_EQ(s.functionBodies[5].next, 2);
  EXPECT_EQ(s.functionBodies[2].next, 9);
  EXPECT_EQ(s.functionBodies[9].next, 0);  // untouched since its growth

  // A link from a body outside the body table, and a table index whose
  // table could not be held, fail the read.
  for (const std::vector<uint32_t>& body :
       {std::vector<uint32_t>{ilOpcode(kScIl4DclFunctionTable, 5), 0, 2, 100, 1},
        std::vector<uint32_t>{ilOpcode(kScIl4DclFunctionTable, 3), 0xFFFFFFFF, 0},
        std::vector<uint32_t>{ilOpcode(kScIl4DclFunctionBody, 2), 0xFFFFFFFF}}) {
    TokenRead bad;
    sm4t::Program q(kCs50);
    // The two 0xFFFFFFFF cases matter because the table would need index + 1 entries, which wraps
    // to 0 in 32 bits.
    q.words.insert(q.words.end(), body.begin(), body.end());
    EXPECT_EQ(bad.read(q.finish()), kScBadProgram);
  }
}

// An interface array gets one record per element, and the listed function tables are shared out
// among them, two to each.
TEST(Sm4Decoders, InterfaceRecordsAndTheirTables) {
  TokenRead t;
  sm4t::Program p(kCs50);
  for (uint32_t table = 0; table < 4; ++table)
    p.add({ilOpcode(kScIl4DclFunctionTable, 3), table, 0});
  // interface 1[2], dynamically indexed, 3 call sites, 2 tables per record.
  p.add({ilOpcode(kScIl4DclInterface, 8, 1), 1, 3, 2 | 2u << 16, 0, 1, 2, 3});
  // interface 4 with array length 0: no record, no linking.
  p.add({ilOpcode(kScIl4DclInterface, 6), 4, 5, 2, 1, 3});
  ASSERT_EQ(t.read(p.finish()), kScOk);
  ScCompileState& s = *t.state;
  ASSERT_GT(s.interfaceCapacity, 4u);
  // Counts the records made, two for the array, and not the highest number plus one as with bodies
  // and tables.
  EXPECT_EQ(s.interfaceCount, 2u);
  EXPECT_EQ(s.callSiteTotal, 6u);
  // The records are 1 and 2. With 3 call sites and 2 tables each, the second starts at call site 3
  // and table 2, and just the first is marked as the start of the array.
  for (uint32_t k = 0; k < 2; ++k) {
    ScInterface& i = s.interfaces[1 + k];
    EXPECT_EQ(scInterfaceFlags(i), kScInterfaceDynamic | (k == 0 ? kScInterfaceFirstOfArray : 0));
    EXPECT_EQ(i.tableCount, 2u);
    EXPECT_EQ(scInterfaceCallSites(i), 3u);
    EXPECT_EQ(scInterfaceCallSiteBase(i), 3u * k);
    EXPECT_EQ(i.firstTable, 2u * k);
  }
  // Tables are chained within a record, 0 to 1 and 2 to 3, with no link from 1 to 2 across the
  // records.
  EXPECT_EQ(s.functionTables[0].next, 1);
  EXPECT_EQ(s.functionTables[2].next, 3);
  EXPECT_EQ(s.functionTables[1].next, 0);  // not linked by the array-length-0 interface
  EXPECT_EQ(s.interfaces[4].tableCount, 0u);

  TokenRead bad;
  sm4t::Program q(kCs50);
  // An array of length 1 at this index would end at 0xFFFFFFFF + 1, which wraps to 0.
  q.add({ilOpcode(kScIl4DclInterface, 5), 0xFFFFFFFF, 1, 1 | 1u << 16, 0});
  EXPECT_EQ(bad.read(q.finish()), kScBadProgram);
}

// The capacity is a multiple of 16 that holds the register: 15 fits in 16, 16 needs 32, and 1000
// needs 1001 entries, rounded up to 1008.
TEST(Sm4Decoders, SharedMemoryGrowsToHoldItsRegister) {
  struct Case {
    uint32_t reg, capacity;
  };
  TokenRead t;
  sm4t::Program p(kCs50);
  for (uint32_t reg : {0u, 15u}) p.add({ilOpcode(kScIl4DclTgsmRaw, 4), tgsm(), reg, 64});
  ASSERT_EQ(t.read(p.finish()), kScOk);
  EXPECT_EQ(t.state->sharedMemoryCapacity, 16u);
  EXPECT_EQ(t.list()[1]->slot[0].imm[0], 64u);

  for (const Case& c : {Case{16, 32}, Case{1000, 1008}}) {
    TokenRead g;
    sm4t::Program q(kCs50);
    // Register 15 comes first, so the second declaration has to grow a table of 16 that is already
    // in use.
    q.add({ilOpcode(kScIl4DclTgsmRaw, 4), tgsm(), 15, 64,
           ilOpcode(kScIl4DclTgsmStruct, 5), tgsm(), c.reg, 16, 8});
    ASSERT_EQ(g.read(q.finish()), kScOk);
    EXPECT_EQ(g.state->sharedMemoryCapacity, c.capacity);
    EXPECT_EQ(g.list()[1]->slot[0].imm[0], 16u);
    EXPECT_EQ(g.list()[1]->slot[1].imm[0], 8u);
  }
  // A register whose array would not fit 32 bits of bytes fails.
  TokenRead big;
  sm4t::Program r(kCs50);
  r.add({ilOpcode(kScIl4DclTgsmRaw, 4), tgsm(), 0x10000000, 4});
  EXPECT_EQ(big.read(r.finish()), kScBadProgram);
}

TEST(Sm4Decoders, IndexableTempStreamsUavsAndGsInstances) {
  TokenRead t;
  // A base other than 0 separates the two numbers checked below: the record keeps the program's
  // own 2, the program table stores 10 + 2 = 12.
  t.program->indexableTempBase = 10;
  sm4t::Program p(kGs50);
  const uint32_t stream = sm4t::Operand{}.comps(sm4t::kComp0).type(kSm4Stream).dims(1);
  const uint32_t uav = sm4t::Operand{}.comps(sm4t::kComp0).type(kSm4Uav).dims(1);
  p.add({ilOpcode(kScIl4DclIndexableTemp, 4), 2, 8, 4, ilOpcode(kScIl4DclStream, 3), stream, 1,
         ilOpcode(kScIl4EmitStream, 3), stream, 2, ilOpcode(kScIl4DclUavTyped, 4, 3), uav, 1,
         0x5432, ilOpcode(kScIl4DclGsInstanceCount, 2), 24, ilOpcode(kScIl4DclThreadGroup, 4), 8,
         4, 2});
  ASSERT_EQ(t.read(p.finish()), kScOk);
  const auto l = t.list();
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0]->dst[0].type, 42u);
  // The component count of 4 becomes a full write mask.
  EXPECT_EQ(l[0]->dst[0].writeMask, 0xFu);
  EXPECT_EQ(l[0]->dst[0].index0, 2u);
  EXPECT_EQ(l[0]->dst[0].index, 8u);
  ASSERT_EQ(t.program->indexableTempCount, 1u);
  EXPECT_EQ(t.program->indexableTemps[0].regNumber, 12u);
  EXPECT_EQ(t.program->indexableTemps[0].length, 8u);
  // Records 1 and 2 are dcl_stream and emit_stream, and their stream numbers were chosen to match
  // those positions.
  for (uint32_t i : {1u, 2u}) {
    const ScIlOperand& s = l[i]->slot[0];
    EXPECT_TRUE(l[i]->hasSource(0));
    EXPECT_EQ(s.type, 37u);
    EXPECT_EQ(s.imm[0], i);
  }
  EXPECT_EQ(l[3]->slot[0].imm[0], 3u);
  EXPECT_EQ(l[3]->slot[0].imm[1], 0x5432u);
  // Four bits per component from the low end, so 0x5432 gives 2, 3, 4, 5.
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(l[3]->resourceReturnType(c), 2 + c);
  EXPECT_EQ(t.state->gsInstanceCount, 24u);
  // The three thread group sizes go to the first immediate of slots 0, 1 and 2, not to three
  // immediates of one slot.
  EXPECT_EQ(l[5]->slot[1].imm[0], 4u);
  EXPECT_EQ(l[5]->slot[2].imm[0], 2u);
}

TEST(Sm4Decoders, NoDecoderReadsPastItsInstruction) {
  // Each declaration is one token short of what it reads; the tokens after
  // it belong to the next instruction and must not be taken.
  const std::vector<std::vector<uint32_t>> bodies = {
      {ilOpcode(kScIl4DclThreadGroup, 3), 8, 4, one(kScIl4Ret)},
      {ilOpcode(kScIl4DclFunctionTable, 4), 0, 3, 1, ilOpcode(kScIl4DclFunctionBody, 2), 1},
      {ilOpcode(kScIl4DclInterface, 3), 0, 1, ilOpcode(kScIl4DclFunctionBody, 2), 1},
      {ilOpcode(kScIl4DclGsInstanceCount, 1), ilOpcode(kScIl4DclFunctionBody, 2), 1},
      {ilOpcode(kScIl4Mov, 3), sm4t::reg4(0).mask(0xF), 0, sm4t::reg4(0).swizzle(0, 1, 2, 3), 1},
  };
  // The bound is the instruction's own length, not the end of the program. The thread group has
  // length 3, opcode and two sizes, so the third size would be the ret token. The mov has room for
  // its destination, and its source lies past the end.
  for (size_t i = 0; i < bodies.size(); ++i) {
    TokenRead t;
    sm4t::Program p(kCs50);
    p.words.insert(p.words.end(), bodies[i].begin(), bodies[i].end());
    EXPECT_EQ(t.read(p.finish()), kScBadProgram) << "program " << i;
  }
}

}  // namespace
