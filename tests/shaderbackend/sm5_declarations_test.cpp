// SM5 declarations, barriers, streams and fcall: binding indexes in order of
// first declaration, the group-shared layout with the system-area reclaim
// and its limit, the two sync words, the stream operands of cut and emit,
// and fcall's interface and slot.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "int_lowering_fixture.h"
#include "readers_fixture.h"
#include "sc_test_host.h"
#include "shaderbackend/compile.h"
#include "shaderbackend/ir/graphs.h"
#include "shaderbackend/ir/memory.h"
#include "shaderbackend/lowering/calls.h"
#include "shaderbackend/lowering/decoders.h"
#include "shaderbackend/lowering/sm5_memory.h"
#include "sm4_tokens.h"

namespace {

using namespace lowtest;
using namespace schw;

// Each test builds IL instructions by hand, lowers them through the Sm5 fixture and then checks
// the compile state, the emitted hardware instructions or both. Declarations change only tables
// and counters, except when group-shared memory outgrows its limit and instructions are emitted to
// save the system values. State builds up across lowerings within one test, so the order of
// declarations decides binding indexes and region bases. Two tests start from token programs
// instead, one through the whole compile and one through the decoder alone.
constexpr uint32_t kCs50 = 0xFFFA0500, kGs50 = 0xFFFD0500, kVs50 = 0xFFFE0500;
constexpr uint32_t kUavType = 77, kResourceType = 3, kSharedType = 78, kLabelType = 18;
constexpr uint32_t kLaneGuard = 6144;

// A compile with room for 16 group-shared regions and the declaration
// tables as compile set-up leaves them.
struct Sm5 : Lowering {
  explicit Sm5(uint32_t version = kCs50) : Lowering(version, 17, 64) {
    void* array = nullptr;
    uint32_t capacity = 0;
    EXPECT_EQ(scGrowArray(&compile.host, &array, &capacity, 16, sizeof(ScSharedMemoryRecord)), kScOk);
    state->sharedMemory = static_cast<uint8_t*>(array);
    state->sharedMemoryCapacity = capacity;
    // kScNone has to mark an undeclared slot because 0 is a real index: the first UAV or resource
    // declared receives it.
    for (ScResourceRecord& r : state->resources) r.binding = kScNone;
    for (ScUavRecord& u : state->uavs) u.bindingIndex = kScNone;
    // Regions are laid out after the system area, so the running total starts at its size and not
    // at zero.
    state->sharedBytes = kScSharedSystemBytes;
    program->systemValuesReg = kScNone;
  }
  // The body runs before the base class is destroyed, so the host is still there to take the array
  // back.
  ~Sm5() { scFree(&compile.host, state->sharedMemory); }
  // Only builds the instruction, with the declared register as its destination; the caller passes
  // it to lower, which gives 1 on success and 0 on refusal.
  ScIlInstruction* declare(uint32_t opcode, uint32_t type, uint32_t number,
                           std::initializer_list<ScIlOperand> params = {}) {
    return op(opcode, dst(type, number, 0), params);
  }
  int raw(uint32_t g, uint32_t bytes) {
    return lower(declare(kScIl4DclTgsmRaw, kSharedType, g, {lit(bytes)}));
  }
  int structured(uint32_t g, uint32_t stride, uint32_t count) {
    return lower(declare(kScIl4DclTgsmStruct, kSharedType, g, {lit(stride), lit(count)}));
  }
  const ScSharedMemoryRecord& region(uint32_t g) { return *scSharedRegion(state, g); }
};

// Both fields must match: the register number counts only when the predicate is marked as used.
bool laneGuarded(const ScInstruction* n) {
  return n->predicates[0].predReg == kLaneGuard && n->predicates[0].predUsed == 1;
}

TEST(Sm5Declarations, BindingIndexesFollowTheFirstDeclarationOfEachTable) {
  Sm5 f;
  // UAV 1 comes before UAV 0 on purpose, so an index taken from the register number would differ
  // from one taken from declaration order.
  ASSERT_EQ(f.lower(f.declare(kScIl4DclUavRaw, kUavType, 1)), 1);
  ASSERT_EQ(f.lower(f.declare(kScIl4DclUavStruct, kUavType, 0, {lit(16)})), 1);
  ASSERT_EQ(f.lower(f.declare(kScIl4DclResourceStruct, kResourceType, 5, {lit(8)})), 1);
  ASSERT_EQ(f.lower(f.declare(kScIl4DclResourceRaw, kResourceType, 2)), 1);
  // A second declaration overwrites the kind and keeps the index.
  ASSERT_EQ(f.lower(f.declare(kScIl4DclUavTyped, kUavType, 1, {lit(3)})), 1);
  EXPECT_EQ(f.state->uavs[1].bindingIndex, 0u);
  EXPECT_EQ(f.state->uavs[1].kind, 3u);
  EXPECT_EQ(f.state->uavs[0].bindingIndex, 1u);
  EXPECT_EQ(f.state->uavs[0].kind, kScKindStructured);
  EXPECT_EQ(f.state->uavs[0].stride, 16u);
  EXPECT_EQ(f.state->resources[5].binding, 0u) << "resources count apart from UAVs";
  EXPECT_EQ(f.state->resources[5].stride, 8u);
  EXPECT_EQ(f.state->resources[2].binding, 1u);
  EXPECT_EQ(f.state->resources[2].kind, kScKindRaw);
  EXPECT_EQ(f.state->uavBindingCounter, 2u);
  EXPECT_EQ(f.state->resourceBindingCounter, 2u);
  // The cursor is the node the next instruction will fill, so it still equals the first node when
  // nothing was emitted.
  EXPECT_EQ(f.cursor, f.first) << "declarations emit nothing";

  // Numbers outside the tables are refused.
  EXPECT_EQ(f.lower(f.declare(kScIl4DclUavRaw, kUavType, kScUavSlots)), 0);
  EXPECT_EQ(f.lower(f.declare(kScIl4DclResourceRaw, kResourceType, kScResourceSlots)), 0);
  EXPECT_EQ(f.lower(f.declare(kScIl4DclTgsmRaw, kSharedType, 16, {lit(4)})), 0);
}

TEST(Sm5Declarations, ThreadGroupSize) {
  Sm5 f;
  ASSERT_EQ(f.lower(f.op(kScIl4DclThreadGroup, {lit(8), lit(4), lit(2)})), 1);
  EXPECT_EQ(f.state->threadGroup[0], 8u);
  EXPECT_EQ(f.state->threadGroup[1], 4u);
  EXPECT_EQ(f.state->threadGroup[2], 2u);
}

TEST(Sm5Declarations, RegionsFollowTheSystemAreaOnWordBoundaries) {
  Sm5 f;
  // The total is not rounded up after a region: 24 + 10 = 34. Alignment happens when the next
  // region is placed.
  ASSERT_EQ(f.raw(0, 10), 1);
  EXPECT_EQ(f.region(0).base, 24u);
  EXPECT_EQ(f.state->sharedBytes, 34u);
  // 34 rounds up to base 36, and 12 * 3 = 36 bytes bring the total to 72.
  ASSERT_EQ(f.structured(1, 12, 3), 1);
  EXPECT_EQ(f.region(1).base, 36u);
  EXPECT_EQ(f.region(1).kind, kScKindStructured);
  EXPECT_EQ(f.region(1).stride, 12u);
  // For a structured region the size field holds the element count, for a raw one the bytes.
  EXPECT_EQ(f.region(1).size, 3u);
  EXPECT_EQ(f.state->sharedBytes, 72u) << "the total covers the region from its aligned base";
  ASSERT_EQ(f.raw(2, 6), 1);
  EXPECT_EQ(f.region(2).base, 72u);
  EXPECT_EQ(f.region(2).size, 6u);
  EXPECT_EQ(f.cursor, f.first);
  EXPECT_EQ(f.program->systemValuesMoved, 0u);
}

TEST(Sm5Declarations, OutgrowingSharedMemoryGivesUpTheSystemAreaOnce) {
  Sm5 f;
  // Region 3 is declared before region 0, so bases follow declaration order and the later move has
  // to reach records on both sides of the current number.
  ASSERT_EQ(f.raw(3, 16384), 1);
  ASSERT_EQ(f.raw(0, 16360), 1);  // 16408 + 16360 = 32768
  // Reaching 32768 is already too much. Dropping the 24 system bytes moves both regions down and
  // leaves 32744.
  EXPECT_EQ(f.state->sharedBytes, 32744u);
  EXPECT_EQ(f.region(3).base, 0u) << "a region numbered above the one declared moves too";
  EXPECT_EQ(f.region(0).base, 16384u);
  EXPECT_EQ(f.program->systemValuesMoved, 1u);
  const uint32_t t = f.program->systemValuesReg;
  EXPECT_EQ(f.state->groupIdRegister, t + 1) << "the system-value loader reads the temporary";

  ASSERT_EQ(f.opcodes(), (std::vector<uint32_t>{kMovImm, kMovImm, kMovImm, kSmRdInd, kSmRdInd,
                                                 kSmRdInd, kSync}));
  const std::vector<ScInstruction*> n = f.nodes();
  for (uint32_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(n[j]->dst.reg, tempId(t, j));
    EXPECT_EQ(n[j]->src[0].reg, j) << "t = (0, 1, 2)";
    // Each read overwrites the component that held its own offset, so all three offsets must be
    // loaded before the reads.
    const ScInstruction* rd = n[3 + j];
    EXPECT_EQ(rd->dst.reg, tempId(t, j));
    EXPECT_EQ(rd->src[0].reg, tempId(t, j)) << "dword j";
    EXPECT_EQ(rd->src[1].kind, kScKindImmediate);
    EXPECT_EQ(rd->src[1].reg, 0u);
    EXPECT_EQ(rd->extraComponents, 0u);
    EXPECT_TRUE(laneGuarded(rd));
  }
  EXPECT_TRUE(laneGuarded(n[6]));
  // Past the limit again there is no system area left to give up.
  EXPECT_EQ(f.raw(1, 24), 0);
  EXPECT_EQ(f.state->sharedOverflow, 1u);
}

TEST(Sm5Declarations, ALayoutThatDoesNotFitWithoutTheSystemAreaFails) {
  struct Case {
    const char* what;
    uint32_t stride, count;
  } cases[] = {
      {"32768 bytes after the system area is given up", 1, 16384},
      {"a structured size beyond 32 bits", 0x10000, 0x10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sm5 f;
    ASSERT_EQ(f.raw(0, 16384), 1);
    EXPECT_EQ(f.structured(1, c.stride, c.count), 0);
    EXPECT_EQ(f.state->sharedOverflow, 1u);
    // A refused layout must leave no trace of the reclaim: neither the moved flag nor any
    // instruction.
    EXPECT_EQ(f.program->systemValuesMoved, 0u);
    EXPECT_EQ(f.cursor, f.first);
  }
}

// cs_5_0 with two raw regions: the compile fails with the limit status
// when they do not fit.
TEST(Sm5Declarations, TheCompileOfAnOversizedLayoutFailsWithTheLimitStatus) {
  const uint32_t tgsm = sm4t::Operand{}.comps(sm4t::kComp0).type(31).dims(1);
  sm4t::Program cs(sm4t::version(sm4t::kCompute, 5, 0));
  // The second argument of ilOpcode is the instruction's length in tokens, its opcode token
  // included.
  cs.add({sm4t::ilOpcode(kScIl4DclThreadGroup, 4), 8, 1, 1,
          sm4t::ilOpcode(kScIl4DclTgsmRaw, 4), tgsm, 0, 16384,
          sm4t::ilOpcode(kScIl4DclTgsmRaw, 4), tgsm, 1, 16384, sm4t::ilOpcode(kScIl4Ret, 1)});
  qmtest::ScTestCompile c;
  *c.state = ScCompileState{};
  auto shader = std::make_unique<ScCompiledShader>();
  EXPECT_EQ(uint32_t(c.compileTokens(cs.finish(), shader.get())), kScLimit);
  c.releaseCompile(shader.get());
}

TEST(Sm5Barriers, OnlyAUavMemoryFlagAloneTakesTheGlobalBarrier) {
  struct Case {
    uint32_t flags, word;
  } cases[] = {{0, kSync}, {1, kSync}, {2, kSync}, {4, kGmSync}, {8, kGmSync}, {0xC, kSync},
               {5, kSync}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Sm5 f;
    ScIlInstruction* il = f.op(kScIl4Sync);
    scIlSyncFlags(il) = c.flags;
    ASSERT_EQ(f.lower(il), 1);
    ASSERT_EQ(f.opcodes(), (std::vector<uint32_t>{c.word}));
    EXPECT_TRUE(laneGuarded(f.first));
  }
}

TEST(Sm5Barriers, TheDecoderKeepsTheFourFlagBitsOfTheOpcodeToken) {
  readtest::TokenRead t;
  sm4t::Program p(sm4t::version(sm4t::kCompute, 5, 0));
  // 0x1F also sets the bit just above the field, which must be dropped to give 0xF.
  p.add({sm4t::ilOpcode(kScIl4Sync, 1, 0x9), sm4t::ilOpcode(kScIl4Sync, 1, 0x1F)});
  ASSERT_EQ(t.read(p.finish()), kScOk);
  const auto l = t.list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(scIlSyncFlags(l[0]), 0x9u);
  EXPECT_EQ(scIlSyncFlags(l[1]), 0xFu) << "bits 11 to 14 only";
}

TEST(Sm5Streams, CutAndEmitCarryTheStreamNumber) {
  for (uint32_t stream : {0u, 2u, 3u}) {
    SCOPED_TRACE(stream);
    Sm5 f(kGs50);
    ScIlInstruction* cut = f.op(kScIl4CutStream, {lit(stream)});
    ASSERT_EQ(f.lower(cut), 1);
    ASSERT_EQ(f.opcodes(), (std::vector<uint32_t>{kCut}));
    EXPECT_EQ(f.first->src[0].kind, kScKindImmediate);
    // Stream 2 gives 2 << 18 | 0x2f0 = 0x802f0.
    EXPECT_EQ(f.first->src[0].reg, stream << 18 | 0x2f0u);
    EXPECT_TRUE(laneGuarded(f.first));

    f.state->outputTable.entries[0][0].flags = kScSignatureDeclared;
    for (uint32_t opcode : {kScIl4EmitStream, kScIl4EmitthencutStream}) {
      // Taken before lowering, because this node becomes the first instruction emitted and the
      // cursor then moves on.
      ScInstruction* at = f.cursor;
      ASSERT_EQ(f.lower(f.op(opcode, {lit(stream)})), 1);
      EXPECT_EQ(at->opcode, opcode == kScIl4EmitStream ? kEmit : kEmitCut);
      // The stream sits in bits 6 to 9, so stream 3 appears there as 0xC0.
      EXPECT_EQ(at->src[1].reg >> 6 & 15, stream) << "the group bits";
    }
  }
}

TEST(Sm5Calls, FcallBranchesThroughTheInterfaceAndSlotOfItsOperand) {
  Sm5 f(kVs50);
  std::vector<ScPhase> phases(2);
  for (uint32_t i = 0; i < 2; ++i) {
    phases[i].label = i;
    phases[i].loopReg = -1;
    phases[i].linkSaveReg = kScNone;
  }
  f.program->phases = phases.data();
  f.state->phaseCount = 2;
  f.state->recursionBase = 1;
  // Three interfaces are reserved so that index 2, used by the call, exists.
  ASSERT_TRUE(scReserveInterfaces(f.state, 3));
  scInterfaceCallSites(f.state->interfaces[2]) = 3;
  f.state->callSiteTotal = 3;
  ScIlOperand fp = reg(kLabelType, 0);
  // The interface number and the slot differ, so swapping index0 and imm[0] would show in the
  // checks.
  fp.index0 = 2;
  fp.imm[0] = 1;
  ASSERT_EQ(f.lower(f.op(kScIl4Fcall, {fp})), 1);
  const std::vector<ScInstruction*> n = f.nodes();
  ASSERT_FALSE(n.empty());
  // Only the last instruction is checked, which leaves the lowering free to emit set-up before the
  // branch.
  EXPECT_EQ(n.back()->opcode, kBli);
  EXPECT_EQ(n.back()->interfaceIndex, 2u);
  EXPECT_EQ(n.back()->interfaceSlot, 1u);
  qmtest::scTestFree(f.state->interfaces);
}

}  // namespace
