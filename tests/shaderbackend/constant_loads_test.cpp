// Constant-load fusion on a one-block program: each ALU reader of a CLD_IO
// gets a fused copy of the load that forwards its result (register type
// CC), the load stays while another reader needs it, and the program
// computes the same in the test evaluator.
#include <gtest/gtest.h>

#include <vector>

#include "compare_program_fixture.h"
#include "shaderbackend/compile/steps.h"

namespace {

using cmptest::kA, cmptest::kB, cmptest::kImm, cmptest::kV;
constexpr uint32_t kCldIo = 0x84131001, kFadd = 0x80070800, kSample = 0x80230f00;
constexpr uint32_t kT = 0x1020, kR = 0x1030, kU = 0x1070;
constexpr uint32_t kCc = 11;
// Bank 0, offset 3, component 0.
constexpr uint32_t kAddress = 3u << 11;

// Every test starts from this program: one load into kT, indexed by kA, with the constant's
// address as an immediate in source 1. The constructor appends the load first, so whatever a test
// adds afterwards through p.op follows it in the block.
struct Loads {
  cmptest::Program p;
  ScInstruction* load;
  // The count is of components beyond the first: Loads(1) writes kT and kT + 1.
  explicit Loads(uint32_t components = 0) {
    load = p.op(kCldIo, kT, kA, kImm + kAddress);
    load->src[0].latencyFlags |= kScOperandScalar;
    load->extraComponents = components;
  }
};

TEST(IoConstantLoads, AnAluReaderGetsAFusedCopyAndTheLoadStaysForASample) {
  for (bool sampleReader : {false, true}) {
    SCOPED_TRACE(sampleReader);
    Loads l;
    ScInstruction* add = l.p.op(kFadd, kR, kT, kB);
    ScInstruction* sample = sampleReader ? l.p.op(kSample, kU, kT) : nullptr;
    // The sample reads just the one component the load writes.
    if (sample) sample->setAddressMask(1);
    const std::vector<std::pair<uint32_t, uint32_t>> in = {{kA, 1}, {kB, 0x3f800000}};
    // Results are taken before the pass runs, because it rewrites the operands and the list in
    // place.
    const std::vector<uint32_t> before = l.p.results(in, {kR});
    scOptimizeIoConstantLoads(l.p.c.state);
    // With the add as its only reader the load has no use left and goes; the sample still reads kT
    // from it.
    EXPECT_EQ(l.p.contains(l.load), sampleReader);
    // The copy has to stand directly before its reader, since the two form one group.
    ScInstruction* copy = add->prev;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->opcode, kCldIo);
    EXPECT_NE(copy, l.load);
    EXPECT_EQ(copy->dst.kind, kCc);
    EXPECT_EQ(copy->groupNext, add);
    EXPECT_EQ(copy->groupFlags & (kScGroupNext | kScGroupPair), kScGroupNext | kScGroupPair);
    EXPECT_EQ(add->src[0].kind, kCc);
    if (sampleReader) {
      EXPECT_EQ(sample->src[0].kind, uint32_t(kScKindGeneral));
    }
    EXPECT_EQ(l.p.results(in, {kR}), before);
  }
}

TEST(IoConstantLoads, EachComponentsReaderReadsItsOwnComponentOfTheConstant) {
  Loads l(1);
  ScInstruction* x = l.p.op(kFadd, kR, kT, kB);
  ScInstruction* y = l.p.op(kFadd, kR + 1, kT + 1, kB);
  const std::vector<std::pair<uint32_t, uint32_t>> in = {{kA, 2}, {kB, 0x40000000}};
  const std::vector<uint32_t> before = l.p.results(in, {kR, kR + 1});
  scOptimizeIoConstantLoads(l.p.c.state);
  EXPECT_FALSE(l.p.contains(l.load));
  // Bits 8 and 9 of the address operand select the component. The load's own address has 0 there,
  // so x's copy keeps it, while the copy for y, which read kT + 1, must have 1.
  EXPECT_EQ(x->prev->src[1].reg >> 8 & 3, 0u);
  EXPECT_EQ(y->prev->src[1].reg >> 8 & 3, 1u);
  EXPECT_EQ(l.p.results(in, {kR, kR + 1}), before);
}

// The copy reads the index where its reader stands: a reader after a write
// of the index register keeps the load; one before it takes the copy.
TEST(IoConstantLoads, AReaderAfterTheIndexIsWrittenAgainKeepsTheLoad) {
  struct Case {
    const char* name;
    bool writeBeforeReader;
    uint32_t written;  // the register the write names
  };
  const Case cases[] = {{"the index before the reader", true, kA},
                        {"another component of the index register before the reader", true, kA + 1},
                        {"the index after the reader", false, kA},
                        {"another register before the reader", true, kV}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Loads l;
    // This write lands between the load and the add, where a copy placed at the add would see the
    // new value.
    if (k.writeBeforeReader) l.p.op(cmptest::kFmov, k.written, kB);
    ScInstruction* add = l.p.op(kFadd, kR, kT, kB);
    if (!k.writeBeforeReader) l.p.op(cmptest::kFmov, k.written, kB);
    // The index is 1 and the write puts 6 in its register, so a copy made after a write of kA
    // would load from index 6 instead of 1.
    const std::vector<std::pair<uint32_t, uint32_t>> in = {{kA, 1}, {kB, 6}};
    const std::vector<uint32_t> before = l.p.results(in, {kR});
    scOptimizeIoConstantLoads(l.p.c.state);
    // A write to kA + 1 keeps the load too, although the index is read from kA alone: the whole
    // register counts, not the component.
    const bool kept = k.writeBeforeReader && k.written != kV;
    EXPECT_EQ(l.p.contains(l.load), kept);
    EXPECT_EQ(add->src[0].kind, kept ? uint32_t(kScKindGeneral) : kCc);
    EXPECT_EQ(l.p.results(in, {kR}), before);
  }
}

TEST(IoConstantLoads, ReadersThatCannotTakeACopyKeepTheLoad) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*make)(Loads&);
  };
  const Case cases[] = {
      {"a reader wider than the load", [](Loads& l) {
         // The add reads kT and kT + 1, but the load supplies only kT; the second component comes
         // from this move, so a forwarded load result could not replace the operand.
         l.p.op(cmptest::kFmov, kT + 1, kB);
         l.p.op(kFadd, kR, kT, kB)->extraComponents = 1;
       }},
      {"a replicated read", [](Loads& l) {
         l.p.op(kFadd, kR, kT, kB)->src[0].latencyFlags |= kScOperandScalar;
       }},
      {"a second source reading it replicated", [](Loads& l) {
         // Source 0 alone would qualify, but the replicated source 1 reads the same register and
         // rules out the copy for the whole instruction.
         l.p.op(kFadd, kR, kT, kT)->src[1].latencyFlags |= kScOperandScalar;
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Loads l;
    k.make(l);
    const std::vector<ScInstruction*> before = l.p.c.list();
    scOptimizeIoConstantLoads(l.p.c.state);
    // Comparing node pointers in order shows that nothing was inserted, removed or moved.
    EXPECT_EQ(l.p.c.list(), before);
  }
}

}  // namespace

namespace {

TEST(IoConstantLoads, WithoutANodeForTheCopyTheReaderKeepsTheLoad) {
  Loads l;
  ScInstruction* add = l.p.op(kFadd, kR, kT, kB);
  const std::vector<std::pair<uint32_t, uint32_t>> in = {{kA, 1}, {kB, 0x3f800000}};
  const std::vector<uint32_t> before = l.p.results(in, {kR});
  // The node array's chunk is full and no further one can be had.
  ScChunkedArray* nodes = &l.p.c.state->nodeArray;
  // Uses up the current chunk so that the next node needs a new one: with a capacity of 64 and 3
  // nodes taken, 61 more are allocated.
  while (scChunkedArrayCount(nodes) % nodes->capacity != 0)
    ASSERT_NE(scNewInstructionNode(l.p.c.state), nullptr);
  // Taken after the filling loop, so that only the pass can account for a difference.
  const std::vector<ScInstruction*> list = l.p.c.list();
  qmtest::ScTestCompile::failChunksFrom(1);
  scOptimizeIoConstantLoads(l.p.c.state);
  qmtest::ScTestCompile::failFrom(0);
  EXPECT_EQ(l.p.c.state->loweringOutOfMemory, 1u);  // the copy's node was refused
  // A refused node must leave the program whole: the load stays listed and the add still reads its
  // general register.
  EXPECT_EQ(l.p.c.list(), list);
  EXPECT_EQ(add->src[0].kind, uint32_t(kScKindGeneral));
  EXPECT_EQ(l.p.results(in, {kR}), before);
}

}  // namespace
