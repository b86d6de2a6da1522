// The plain entry points: each reaches its slot in the block the current
// context has in force, with its arguments and result unchanged.
#include <atomic>
#include <thread>

#include "api_gen/slot_numbers.h"
#include "api_support.h"

namespace {

using apitest::FakeCurrentContext;
using apitest::TestContext;
using apitest::tCurrent;

// Checks that a call through an entry point lands in the matching slot of the block that the
// current context has in force. SetUp fills the outside block with one recorder per harness slot,
// puts that block in force and stores the context in tCurrent, which must happen before an entry
// is called. The table-driven tests then let a harness slot call an entry and judge what arrived,
// while the later ones put counting functions in the glColor4f slot or switch blocks between
// calls.
struct PlainEntry : ::testing::Test {
  FakeCurrentContext fake;
  TestContext ctx;
  void SetUp() override {
    for (const auto& s : harness::kSlots) ctx->outsideBlock.slots[s.slot] = s.recorder;
    ctx.use(ctx->outsideBlock);
    tCurrent = ctx.get();
  }
};

TEST_F(PlainEntry, EveryRowReachesItsSlotWithArgumentsAndResult) {
  for (int i = 0; i < __driEntryTable.count; ++i) {
    // kRowSlot runs parallel to the entry table: element i is the slot that row i must reach.
    const auto* slot = apitest::harnessSlot(harness::kRowSlot[i]);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->call(__driEntryTable.rows[i].entry))
        << __driEntryTable.rows[i].names[0] << " (slot " << slot->slot << ")";
  }
}

// A getter may change every register a call may change: the arguments
// still reach the slot unchanged.
void* scramblingGetter() {
#if defined(__x86_64__)
  // Comparing a register with itself sets all its bits, so each xmm register ends as all ones, and
  // the integer registers become -1. The clobber list tells the compiler that these values are
  // lost, so it keeps nothing it needs in them across the block.
  asm volatile(
      "pcmpeqd %%xmm0, %%xmm0\n\tpcmpeqd %%xmm1, %%xmm1\n\tpcmpeqd %%xmm2, %%xmm2\n\t"
      "pcmpeqd %%xmm3, %%xmm3\n\tpcmpeqd %%xmm4, %%xmm4\n\tpcmpeqd %%xmm5, %%xmm5\n\t"
      "pcmpeqd %%xmm6, %%xmm6\n\tpcmpeqd %%xmm7, %%xmm7\n\tpcmpeqd %%xmm8, %%xmm8\n\t"
      "pcmpeqd %%xmm9, %%xmm9\n\tpcmpeqd %%xmm10, %%xmm10\n\tpcmpeqd %%xmm11, %%xmm11\n\t"
      "pcmpeqd %%xmm12, %%xmm12\n\tpcmpeqd %%xmm13, %%xmm13\n\tpcmpeqd %%xmm14, %%xmm14\n\t"
      "pcmpeqd %%xmm15, %%xmm15\n\t"
      "movq $-1, %%rdi\n\tmovq $-1, %%rsi\n\tmovq $-1, %%rdx\n\tmovq $-1, %%rcx\n\t"
      "movq $-1, %%r8\n\tmovq $-1, %%r9\n\tmovq $-1, %%r10\n\tmovq $-1, %%r11"
      :
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
        "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "rdi", "rsi", "rdx", "rcx", "r8",
        "r9", "r10", "r11");
#endif
  return tCurrent;
}

TEST_F(PlainEntry, ArgumentsSurviveAGetterThatChangesEveryScratchRegister) {
  // This getter still returns tCurrent, so the context stays the one from SetUp and only the
  // register contents differ from the test above.
  __glapiSetContextGetter(&scramblingGetter);
  for (int i = 0; i < __driEntryTable.count; ++i) {
    const auto* slot = apitest::harnessSlot(harness::kRowSlot[i]);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->call(__driEntryTable.rows[i].entry))
        << __driEntryTable.rows[i].names[0] << " (slot " << slot->slot << ")";
  }
}

TEST_F(PlainEntry, AliasRowsReachTheirSlots) {
  struct Case {
    const char* name;
    uint32_t slot;
  } cases[] = {{"glBindFramebuffer", 661},       {"glBindFramebufferEXT", 661},
               {"glDeleteFramebuffersEXT", 665}, {"glDeleteFramebuffersOES", 665},
               {"glBindRenderbuffer", 662},      {"glBindRenderbufferEXT", 1275}};
  for (const auto& c : cases) {
    const int row = apitest::findRow(__driEntryTable, c.name);
    // A negative row must stop the test here, before it is used as an index below.
    ASSERT_GE(row, 0) << c.name;
    EXPECT_TRUE(apitest::harnessSlot(c.slot)->call(__driEntryTable.rows[row].entry)) << c.name;
  }
  const int rb = apitest::findRow(__driEntryTable, "glBindRenderbuffer");
  // The counterpart of the loop: glBindRenderbuffer belongs to slot 662, so the check for 1275,
  // the slot of its EXT form, has to fail.
  EXPECT_FALSE(apitest::harnessSlot(1275)->call(__driEntryTable.rows[rb].entry));
}

// Shared by two tests, so each sets both counters to zero first.
std::atomic<int> gHitsA, gHitsB;
void color4fA(GLfloat, GLfloat, GLfloat, GLfloat) { ++gHitsA; }
void color4fB(GLfloat, GLfloat, GLfloat, GLfloat) { ++gHitsB; }

TEST_F(PlainEntry, OffsetIsReadOnEveryCall) {
  gHitsA = gHitsB = 0;
  ctx->outsideBlock.slots[kSlotColor4f] = reinterpret_cast<GLEntryPoint>(&color4fA);
  ctx->insideBlock.slots[kSlotColor4f] = reinterpret_cast<GLEntryPoint>(&color4fB);
  glColor4f(1, 2, 3, 4);
  // Only the block in force changes here, so the same entry must now count in B; after the switch
  // back, A stands at 2 and B at 1.
  ctx.use(ctx->insideBlock);
  glColor4f(1, 2, 3, 4);
  ctx.use(ctx->outsideBlock);
  glColor4f(1, 2, 3, 4);
  EXPECT_EQ(gHitsA, 2);
  EXPECT_EQ(gHitsB, 1);
}

TEST_F(PlainEntry, EmptySlotIsNotEntered) {
  ctx.use(ctx->es1Block);  // all empty
  // Clears the record so that a count of zero at the end shows that no recorder ran during these
  // calls.
  gRecord = HarnessRecord{};
  glColor4f(1, 2, 3, 4);
  EXPECT_EQ(glGetError(), 0u);
  EXPECT_EQ(glIsEnabled(0x0BE2), 0);
  EXPECT_EQ(glMapBuffer(0x8892, 0x88B8), nullptr);
  EXPECT_EQ(glGetString(0x1F00), nullptr);
  EXPECT_EQ(gRecord.count, 0u);
}

TEST_F(PlainEntry, ThreadsReachTheirOwnContext) {
  gHitsA = gHitsB = 0;
  TestContext other;
  ctx->outsideBlock.slots[kSlotColor4f] = reinterpret_cast<GLEntryPoint>(&color4fA);
  other->outsideBlock.slots[kSlotColor4f] = reinterpret_cast<GLEntryPoint>(&color4fB);
  other.use(other->outsideBlock);
  constexpr int kCalls = 2000;
  auto run = [](GLContext* gc) {
    // Set inside the thread, before its first call, so that each thread works with its own
    // context.
    tCurrent = gc;
    for (int i = 0; i < kCalls; ++i) glColor4f(0, 0, 0, 1);
  };
  std::thread a(run, ctx.get()), b(run, other.get());
  // Both joins come before the counters are read and before other goes out of scope.
  a.join();
  b.join();
  EXPECT_EQ(gHitsA, kCalls);
  EXPECT_EQ(gHitsB, kCalls);
}

}  // namespace
