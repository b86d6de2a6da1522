// The traced entry points: a begin event, the slot of the block in force
// with the arguments unchanged, an end event, then the slot's result.
#include "api_gen/slot_numbers.h"
#include "api_support.h"
#include "control.h"
#include "platform/svc.h"

namespace {

using apitest::FakeCurrentContext;
using apitest::TestContext;
using apitest::tCurrent;

// Shows up as the first argument of every send, which lets the tests check which device an event
// went to.
constexpr int kDeviceFd = 57;

// Each test starts with a recorder in every harness slot of outsideBlock, that block in force and
// the context current on this thread's behalf. The other blocks are not filled here, so a test
// that switches to one has to supply the slots it needs.
struct TracedEntry : ::testing::Test {
  FakeCurrentContext fake;
  TestContext ctx;
  SvcDeviceFields device{};
  void SetUp() override {
    device.fd = kDeviceFd;
    ctx->imports.device = &device;
    for (const auto& s : harness::kSlots) ctx->outsideBlock.slots[s.slot] = s.recorder;
    ctx.use(ctx->outsideBlock);
    tCurrent = ctx.get();
    // Comes last so that the log starts empty whatever the steps above have sent.
    qmStandinReset();
  }

  // The events sent since the last reset, as (fd, id) pairs.
  static std::vector<std::pair<uint64_t, uint32_t>> events() {
    std::vector<std::pair<uint64_t, uint32_t>> out;
    QmStandinCall call;
    for (int i = 0; qmStandinGetCall(i, &call); ++i) {
      if (strcmp(call.function, "qmSendPerfEvent") != 0) continue;
      uint32_t kind = 0, id = 0;
      memcpy(&kind, call.record, 4);
      memcpy(&id, call.record + 4, 4);
      EXPECT_EQ(kind, kApiPerfEventPlain);
      out.emplace_back(call.args[0], id);
    }
    return out;
  }
};

// The matching end event has this id plus one.
uint32_t beginIdOf(uint32_t slot) {
  return __glPerfEventBeginId(__glSlotInfo[slot].eventPosition);
}

TEST_F(TracedEntry, EveryRowSendsItsEventsAroundItsSlot) {
  for (int i = 0; i < __driPerfEventEntryTable.count; ++i) {
    const uint32_t slot = harness::kRowSlot[i];
    // Without a reset per row the log would grow and the size check below would fail from the
    // second row on.
    qmStandinReset();
    EXPECT_TRUE(apitest::harnessSlot(slot)->call(__driPerfEventEntryTable.rows[i].entry))
        << __driPerfEventEntryTable.rows[i].names[0];
    const auto sent = events();
    const uint32_t begin = beginIdOf(slot);
    // Fatal, because the two elements are read right after it.
    ASSERT_EQ(sent.size(), 2u) << __driPerfEventEntryTable.rows[i].names[0];
    EXPECT_EQ(sent[0], std::make_pair(uint64_t(kDeviceFd), begin));
    EXPECT_EQ(sent[1], std::make_pair(uint64_t(kDeviceFd), begin + 1));
  }
}

TEST_F(TracedEntry, ForwardingRowsSendTheirTargetsIds) {
  // Literal ids instead of beginIdOf, so the names are tied to fixed numbers. The three
  // glDeleteFramebuffers spellings, for instance, must all send 8334 and then 8335.
  struct Case {
    const char* name;
    uint32_t begin;
  } cases[] = {{"glIsRenderbuffer", 8318},        {"glIsRenderbufferEXT", 8318},
               {"glCheckFramebufferStatus", 8338}, {"glCheckFramebufferStatusOES", 8338},
               {"glCheckFramebufferStatusEXT", 8338}, {"glDeleteFramebuffers", 8334},
               {"glDeleteFramebuffersEXT", 8334}, {"glDeleteFramebuffersOES", 8334},
               {"glBindBufferARB", 8256},         {"glNewList", 8718},
               {"glGenLists", 8746}};
  for (const auto& c : cases) {
    const int row = apitest::findRow(__driPerfEventEntryTable, c.name);
    ASSERT_GE(row, 0) << c.name;
    qmStandinReset();
    EXPECT_TRUE(apitest::harnessSlot(harness::kRowSlot[row])
                    ->call(__driPerfEventEntryTable.rows[row].entry));
    const auto sent = events();
    ASSERT_EQ(sent.size(), 2u) << c.name;
    EXPECT_EQ(sent[0].second, c.begin) << c.name;
    EXPECT_EQ(sent[1].second, c.begin + 1) << c.name;
  }
}

// glNewList's slot switches the block; the end event still goes out, to the
// descriptor of the context the stub started with.
TestContext* gSwitching;
// Has the signature of glNewList, which leaves no room for a context argument, hence the global.
// The test must set it before the slot is called.
void switchingNewList(GLuint, GLenum) { gSwitching->use((*gSwitching)->listCompileBlock); }
GLuint emptySlotGenLists(GLsizei) { return 77; }

TEST_F(TracedEntry, BlockSwitchInsideTheCall) {
  gSwitching = &ctx;
  ctx->outsideBlock.slots[kSlotNewList] = reinterpret_cast<GLEntryPoint>(&switchingNewList);
  // The 77 comes only from this block; outsideBlock still has its recorder in the same slot.
  // Getting 77 back shows that the second stub read the block put in force by the first call.
  ctx->listCompileBlock.slots[kSlotGenLists] = reinterpret_cast<GLEntryPoint>(&emptySlotGenLists);
  __glPerfEvent_NewList(1, 0x1300);
  EXPECT_EQ(__glPerfEvent_GenLists(1), 77u);
  const auto sent = events();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].second, 8718u);
  EXPECT_EQ(sent[1].second, 8719u);
  EXPECT_EQ(sent[2].second, 8746u);
  EXPECT_EQ(sent[3].second, 8747u);
  for (const auto& e : sent) EXPECT_EQ(e.first, uint64_t(kDeviceFd));
}

TEST_F(TracedEntry, EmptySlotStillSendsBothEvents) {
  // SetUp puts nothing in this block, so the results checked below are zero and null. Two calls
  // still make four events.
  ctx.use(ctx->es1Block);
  EXPECT_EQ(__glPerfEvent_GetError(), 0u);
  EXPECT_EQ(__glPerfEvent_MapBuffer(0x8892, 0x88B8), nullptr);
  const auto sent = events();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].second, beginIdOf(kSlotGetError));
  EXPECT_EQ(sent[1].second, beginIdOf(kSlotGetError) + 1);
}

TEST_F(TracedEntry, FailedSendDoesNotStopTheCommand) {
  // Two failures cover both sends of one traced call, the begin and the end event.
  qmStandinFailNext("qmSendPerfEvent", 2);
  EXPECT_TRUE(apitest::harnessSlot(kSlotGetUniformOffsetEXT)
                  ->call(__glSlotInfo[kSlotGetUniformOffsetEXT].traced));
}

}  // namespace
