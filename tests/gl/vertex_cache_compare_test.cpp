// The vertex cache's replay on a context whose cache byte the test sets:
// a recorded batch sent again matches its cached block and draws it with
// the first draw's record; a call that does not match leaves the cache and
// the batch draws what the immediate path draws; the comparison is bitwise
// and by command id; the end of the stream falls back.
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "gl/dispatch_blocks.h"
#include "gl/core_state.h"
#include "gl/deferred.h"
#include "gl/vertex_cache.h"
#include "gl/vertex_cache_record.h"
#include "gl_gen/entries.h"
#include "immediate_fixture.h"

namespace {

using immtest::gDraws;

class VertexCacheReplay : public immtest::ImmediateTest {
 protected:
  void SetUp() override {
    ImmediateTest::SetUp();
    if (HasFatalFailure()) return;
    gc->vertexCacheEnable = gc->vertexCacheRecord = 1;
    ASSERT_EQ(__glImmVertexStoreAttach(gc, kSlot), 1u);
    buckets_.assign(kVertexCachePageBuckets, nullptr);
    gc->vertexCachePages.buckets = buckets_.data();
    cacheOn();
    gc->state.enabledTargetUnits |= 1;  // unit 0's coordinates are consumed
    restate();
  }
  void TearDown() override {
    plain();
    __glVertexCacheDestroy(gc);
    gc->vertexCacheRecord = 0;
    ImmediateTest::TearDown();
  }
  // The recording block inside glBegin/glEnd, as context creation installs
  // it for a context with the cache on.
  void cacheOn() {
    gc->vertexCacheEnable = 1;
    __glSetVertexSlotsRecord(gc->insideBlock.slots);
    gc->outsideBlock.slots[kSlotBegin] = reinterpret_cast<GLEntryPoint>(&__glimRecord_Begin);
    __glResetVertexBatch(gc, 0);
  }
  // The immediate path without the cache.
  void plain() {
    __glVertexCacheDropReplay(gc);
    gc->vertexCacheEnable = 0;
    __glSetVertexSlots(gc->insideBlock.slots);
    gc->outsideBlock.slots[kSlotBegin] = reinterpret_cast<GLEntryPoint>(&__glim_Begin);
    __glResetVertexBatch(gc, 0);
  }
  GLDispatchTable* block() { return gc->currentExecBlock ? gc->currentExecBlock : &gc->outsideBlock; }
  template <uint32_t Slot, class... A>
  void call(A... a) {
    __glDispatchGet<Slot>(block())(a...);
  }

  // Thirty textured triangles' vertices; `change` may replace the calls of
  // vertex i.
  using Change = std::function<bool(int i)>;
  void batch(const Change& change = nullptr) {
    call<kSlotBegin>(GLenum(GL_TRIANGLES));
    for (int i = 0; i < 30; ++i) {
      if (change && change(i)) continue;
      call<kSlotTexCoord2f>(0.5f, float(i % 3));
      call<kSlotVertex3f>(float(i), float(i / 3), 0.0f);
    }
    call<kSlotEnd>();
  }
  void flush() {
    if (gc->beginEndState == kGLVerticesPending) __glFlushPendingVertices(gc);
  }

  std::vector<VertexCachePageNode*> buckets_;
};

void expectSameDraw(const immtest::RecordedDraw& a, const immtest::RecordedDraw& b) {
  EXPECT_EQ(a.record.vertexCount, b.record.vertexCount);
  EXPECT_EQ(a.group.stride, b.group.stride);
  EXPECT_EQ(a.words, b.words);
  EXPECT_EQ(a.edges, b.edges);
}

TEST_F(VertexCacheReplay, ARepeatedBatchDrawsItsCachedBlockWithTheFirstDrawsRecord) {
  batch();
  flush();
  ASSERT_EQ(gDraws.size(), 1u);
  ASSERT_TRUE(gc->imm.vcReplaying) << "the batch was kept and is set up for replay";
  const VertexCacheCommand* first = gc->imm.vcReplayCursor;
  const float* written = gc->imm.immWritePtr;

  batch();
  EXPECT_EQ(gc->imm.immWritePtr, written) << "a replay writes no vertex";
  EXPECT_EQ(gc->imm.vcReplayCursor - first, 1 + 60 + 1);
  EXPECT_EQ(gc->imm.vcReplayCursor->id, kVertexCacheIdEndOfStream);
  EXPECT_EQ(gDraws.size(), 1u);
  flush();
  ASSERT_EQ(gDraws.size(), 2u);
  expectSameDraw(gDraws[1], gDraws[0]);
  EXPECT_EQ(memcmp(&gDraws[1].record, &gDraws[0].record, sizeof gDraws[0].record), 0);
  EXPECT_TRUE(gc->imm.vcReplaying) << "and is set up again";
  EXPECT_EQ(gc->errorCode, 0u);
}

// Each changed batch, replayed against the recorded one, draws what the
// immediate path draws for it.
TEST_F(VertexCacheReplay, MissesDrawWhatTheImmediatePathDraws) {
  struct Case {
    const char* what;
    Change change;
  };
  const std::vector<Case> cases = {
      {"a texture coordinate -0.0 where 0.0 was recorded",
       [&](int i) {
         if (i != 3) return false;
         call<kSlotTexCoord2f>(0.5f, -0.0f);
         call<kSlotVertex3f>(float(i), 1.0f, 0.0f);
         return true;
       }},
      {"an edge flag",
       [&](int i) {
         if (i == 4) call<kSlotEdgeFlag>(GLboolean(2));
         return false;
       }},
      {"a new attribute",
       [&](int i) {
         if (i == 5) call<kSlotColor3f>(1.0f, 0.0f, 0.0f);
         return false;
       }},
      {"an integer generic attribute",
       [&](int i) {
         if (i == 6) call<kSlotVertexAttribI4i>(1u, 1, 2, 3, 4);
         return false;
       }},
      {"a changed position",
       [&](int i) {
         if (i != 29) return false;
         call<kSlotTexCoord2f>(0.5f, 2.0f);
         call<kSlotVertex3f>(-1.0f, 9.0f, 0.0f);
         return true;
       }},
  };
  // Earlier draws leave their last values current; each run starts white.
  auto white = [&] {
    for (float& f : gc->state.current.color) f = 1.0f;
    float* g = __glCurrentAttrib(gc, kGLAttribGeneric0 + 1);
    g[0] = g[1] = g[2] = 0.0f, g[3] = 1.0f;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plain();
    white();
    gDraws.clear();
    batch(c.change);
    flush();
    ASSERT_EQ(gDraws.size(), 1u);
    const immtest::RecordedDraw expected = gDraws[0];

    cacheOn();
    __glVertexCacheInvalidate(gc);
    __glResetVertexBatch(gc, 0);
    batch();
    flush();
    ASSERT_TRUE(gc->imm.vcReplaying);
    gDraws.clear();
    white();
    batch(c.change);
    EXPECT_FALSE(gc->imm.vcReplaying && gc->imm.vcReplayCursor->id == kVertexCacheIdEndOfStream);
    flush();
    ASSERT_EQ(gDraws.size(), 1u);
    expectSameDraw(gDraws[0], expected);
    EXPECT_EQ(gc->errorCode, 0u);
  }
}

// One call against the first attribute command of a recorded batch.
TEST_F(VertexCacheReplay, CallsMatchBitForBitAndById) {
  struct Case {
    const char* what;
    std::function<void()> record, replay;
    bool match;
  };
  const float nan = std::bit_cast<float>(0x7FC01234u);
  const std::vector<Case> cases = {
      {"glColor3d against glColor3f", [] { __glimRecord_Color3f(0.25f, 0.5f, 1.0f); },
       [] { __glimCompare_Color3d(0.25, 0.5, 1.0); }, true},
      {"glColor3ub against glColor4ub(..., 255)", [] { __glimRecord_Color4ub(10, 20, 30, 255); },
       [] { __glimCompare_Color3ub(10, 20, 30); }, true},
      {"glColor4f(..., 1) against glColor3f", [] { __glimRecord_Color3f(0.25f, 0.5f, 1.0f); },
       [] { __glimCompare_Color4f(0.25f, 0.5f, 1.0f, 1.0f); }, false},
      {"+0.0 against -0.0", [] { __glimRecord_Color3f(-0.0f, 0.5f, 1.0f); },
       [] { __glimCompare_Color3f(0.0f, 0.5f, 1.0f); }, false},
      {"a NaN against the same NaN", [&] { __glimRecord_Color3f(nan, 0.5f, 1.0f); },
       [&] { __glimCompare_Color3f(nan, 0.5f, 1.0f); }, true},
      {"glTexCoord1f against (s, +0.0)", [] { __glimRecord_TexCoord2f(0.5f, 0.0f); },
       [] { __glimCompare_TexCoord1f(0.5f); }, true},
      {"glTexCoord1f against (s, -0.0)", [] { __glimRecord_TexCoord2f(0.5f, -0.0f); },
       [] { __glimCompare_TexCoord1f(0.5f); }, false},
      {"glTexCoord2d against glTexCoord2f", [] { __glimRecord_TexCoord2f(1.0f, 0.25f); },
       [] { __glimCompare_TexCoord2d(1.0, 0.25); }, true},
      {"glMultiTexCoord2f of unit 0", [] { __glimRecord_TexCoord2f(1.0f, 0.25f); },
       [] { __glimCompare_MultiTexCoord2f(GL_TEXTURE0, 1.0f, 0.25f); }, true},
      {"another array with the same values", [] {
         static const float c[3] = {0.1f, 0.2f, 0.3f};
         __glimRecord_Color3fv(c);
       },
       [] {
         const float c[3] = {0.1f, 0.2f, 0.3f};
         __glimCompare_Color3fv(c);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    __glVertexCacheInvalidate(gc);
    __glResetVertexBatch(gc, 0);
    __glimRecord_Begin(GL_POINTS);
    c.record();
    for (int i = 0; i < 30; ++i) __glimRecord_Vertex3f(float(i), 0.0f, 0.0f);
    __glimRecord_End();
    flush();
    ASSERT_TRUE(gc->imm.vcReplaying);
    __glimReplay_Begin(GL_POINTS);
    const VertexCacheCommand* at = gc->imm.vcReplayCursor;
    const float before[4] = {gc->state.current.color[0], gc->state.current.color[1],
                             gc->state.current.color[2], gc->state.current.color[3]};
    const uint16_t flags = gc->state.deferredFlags;
    c.replay();
    if (c.match) {
      EXPECT_TRUE(gc->imm.vcReplaying);
      EXPECT_EQ(gc->imm.vcReplayCursor, at + 1);
      EXPECT_EQ(memcmp(before, gc->state.current.color, sizeof before), 0) << "no current value changes";
      EXPECT_EQ(gc->state.deferredFlags, flags);
    } else {
      EXPECT_FALSE(gc->imm.vcReplaying) << "the call left the cache";
    }
    // Whatever the batch became, it finishes and draws.
    call<kSlotEnd>();
    flush();
    EXPECT_EQ(gc->errorCode, 0u);
  }
}

TEST_F(VertexCacheReplay, UnconsumedValuesBecomeCurrentAndTheReplayGoesOn) {
  batch();
  flush();
  ASSERT_TRUE(gc->imm.vcReplaying);
  call<kSlotBegin>(GLenum(GL_TRIANGLES));
  const VertexCacheCommand* at = gc->imm.vcReplayCursor;
  call<kSlotMultiTexCoord2f>(GLenum(GL_TEXTURE1), 0.5f, 0.25f);
  EXPECT_TRUE(gc->imm.vcReplaying);
  EXPECT_EQ(gc->imm.vcReplayCursor, at);
  const float* t1 = __glCurrentAttrib(gc, kGLAttribTexCoord0 + 1);
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1[0], 0.5f);
  EXPECT_EQ(t1[1], 0.25f);
  EXPECT_EQ(t1[2], 0.0f);
  EXPECT_EQ(t1[3], 1.0f);
  // A unit past the eighth records its error and changes nothing.
  call<kSlotMultiTexCoord2f>(GLenum(GL_TEXTURE0 + 8), 0.5f, 0.25f);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  gc->errorCode = 0;
  EXPECT_EQ(gc->imm.vcReplayCursor, at);
  // A generic index past the last leaves the cache; the command re-issued
  // records its error.
  call<kSlotVertexAttrib4f>(20u, 1.0f, 2.0f, 3.0f, 4.0f);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_VALUE));
  gc->errorCode = 0;
  EXPECT_FALSE(gc->imm.vcReplaying);
  EXPECT_EQ(gc->beginEndState, uint32_t(kGLInsideBeginEnd)) << "the matched glBegin was handed back";
  call<kSlotEnd>();
  flush();
}

// The caller's own array on an unchanged page matches without its values
// being read; once the page changed, or with pages untracked, the values
// decide.
TEST_F(VertexCacheReplay, AnUnchangedPageOfTheCallersArrayMatchesByAddress) {
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (page == MAP_FAILED) GTEST_SKIP() << "no memory below 4 GiB";
  const uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(page));
  VertexCachePageTable& t = __glVertexCachePageTable;
  const VertexCachePageTable saved{t.firstLevel.load(), t.firstMask, t.firstShift, t.secondMask,
                                   t.secondShift, t.stride};
  std::vector<uint64_t*> first(1u << 11, nullptr);
  std::vector<uint64_t> second(512, 0);
  first[a >> 21] = second.data();
  t.firstMask = 0xFFE00000u, t.firstShift = 21, t.secondMask = 0x001FF000u, t.secondShift = 12, t.stride = 1;
  t.firstLevel.store(first.data());
  uint64_t* word = &second[(a & 0x001FF000u) >> 12];
  *word = 0x45;  // present; registration clears the changed bit
  const uint32_t flags = gc->contextFlags;
  gc->contextFlags &= ~kGLFlagNoClientArrayCache;

  auto* v = static_cast<float*>(page);
  for (int i = 0; i < 90; ++i) v[i] = float(i);
  __glimRecord_Begin(GL_POINTS);
  for (int i = 0; i < 30; ++i) __glimRecord_Vertex3fv(v + 3 * i);
  __glimRecord_End();
  ASSERT_TRUE(gc->imm.vcReplaying);
  ASSERT_EQ(gc->imm.vcReplayBlock->commands[1].page, word);
  EXPECT_EQ(*word, 0x5u);

  __glimReplay_Begin(GL_POINTS);
  const VertexCacheCommand* at = gc->imm.vcReplayCursor;
  v[0] = 99.0f;  // written without the page word telling
  __glimCompare_Vertex3fv(v);
  EXPECT_EQ(gc->imm.vcReplayCursor, at + 1) << "matched by address";
  const float same[3] = {v[3], v[4], v[5]};
  __glimCompare_Vertex3fv(same);
  EXPECT_EQ(gc->imm.vcReplayCursor, at + 2) << "another array matches by its values";
  *word |= kVertexCachePageChanged;
  v[6] = 77.0f;
  __glimCompare_Vertex3fv(v + 6);
  EXPECT_FALSE(gc->imm.vcReplaying) << "a changed page leaves the values to decide";
  call<kSlotEnd>();
  flush();

  gc->contextFlags = flags;
  t.firstLevel.store(saved.firstLevel.load());
  t.firstMask = saved.firstMask, t.firstShift = saved.firstShift, t.secondMask = saved.secondMask;
  t.secondShift = saved.secondShift, t.stride = saved.stride;
  munmap(page, 4096);
}

// Invalidation during a replay hands what matched back first; a block
// kept meanwhile never replaces the block being handed back, even when the
// table's next slot is that block's.
TEST_F(VertexCacheReplay, InvalidationDuringAReplayDrawsWhatMatched) {
  // Sixteen different batches fill the table.
  auto shifted = [&](uint32_t k) {
    return [&, k](int i) {
      call<kSlotTexCoord2f>(0.5f, float(i % 3));
      call<kSlotVertex3f>(float(i), float(i / 3), float(k));
      return true;
    };
  };
  for (uint32_t k = 0; k < kVertexCacheBlocks; ++k) {
    batch(shifted(k));
    flush();
  }
  ASSERT_EQ(gc->imm.vcBlocks->next, 0u);
  ASSERT_EQ(gc->imm.vcReplayBlock, &gc->imm.vcBlocks->blocks[0]);
  const size_t drawn = gDraws.size();
  batch(shifted(0));
  ASSERT_EQ(gc->imm.vcReplayCursor->id, kVertexCacheIdEndOfStream);
  __glVertexCacheInvalidate(gc);
  EXPECT_FALSE(gc->imm.vcReplaying);
  flush();
  ASSERT_EQ(gDraws.size(), drawn + 1);
  expectSameDraw(gDraws.back(), gDraws[0]);
  for (const VertexCacheBlock& b : gc->imm.vcBlocks->blocks) EXPECT_EQ(b.commands, nullptr);
}

// A colour that does not match and is not consumed becomes current and
// takes the place of a colour still waiting, so applying the waiting values
// later does not bring the older one back.
TEST_F(VertexCacheReplay, AnUnconsumedColourSupersedesAWaitingOne) {
  gc->state.enables.lighting = 1;  // the colour is not consumed
  restate();
  batch();
  flush();
  ASSERT_TRUE(gc->imm.vcReplaying);
  call<kSlotBegin>(GLenum(GL_TRIANGLES));
  ASSERT_TRUE(gc->imm.vcReplaying);
  const float old[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  memcpy(gc->state.deferred.deferredColor, old, sizeof old);
  gc->state.deferredFlags |= kGLDeferredColor;
  const VertexCacheCommand* at = gc->imm.vcReplayCursor;
  call<kSlotColor3f>(0.0f, 1.0f, 0.0f);
  EXPECT_TRUE(gc->imm.vcReplaying);
  EXPECT_EQ(gc->imm.vcReplayCursor, at);
  EXPECT_FALSE(gc->state.deferredFlags & kGLDeferredColor);
  __glApplyDeferredCurrent(gc);
  EXPECT_EQ(gc->state.current.color[0], 0.0f);
  EXPECT_EQ(gc->state.current.color[1], 1.0f);
  __glVertexCacheDropReplay(gc);
  EXPECT_EQ(gc->beginEndState, uint32_t(kGLOutsideBeginEnd));
  gc->state.enables.lighting = 0;
  restate();
}

TEST_F(VertexCacheReplay, ACallAfterTheWholeStreamDrawsTheBlockFirst) {
  batch();
  flush();
  batch();
  ASSERT_EQ(gc->imm.vcReplayCursor->id, kVertexCacheIdEndOfStream);
  ASSERT_EQ(gDraws.size(), 1u);
  call<kSlotColor3f>(0.0f, 1.0f, 0.0f);
  ASSERT_EQ(gDraws.size(), 2u) << "the block was drawn before the colour";
  expectSameDraw(gDraws[1], gDraws[0]);
  // The colour, consumed, waits as the current-value entry leaves it.
  EXPECT_TRUE(gc->state.deferredFlags & kGLDeferredColor);
  EXPECT_EQ(gc->state.deferred.deferredColor[1], 1.0f);
  // An edge flag always leaves the cache.
  ASSERT_TRUE(gc->imm.vcReplaying);
  call<kSlotBegin>(GLenum(GL_TRIANGLES));
  ASSERT_TRUE(gc->imm.vcReplaying);
  call<kSlotEdgeFlag>(GLboolean(0));
  EXPECT_FALSE(gc->imm.vcReplaying);
  call<kSlotEnd>();
  flush();
  EXPECT_EQ(gc->errorCode, 0u);
}

// A stream whose end comes while its primitive is still open: the calls
// after it carry the matched vertices over into the immediate buffer and
// the primitive goes on there, drawing what the immediate path draws.
TEST_F(VertexCacheReplay, TheEndOfTheStreamInAnOpenPrimitiveCarriesItsVerticesOver) {
  auto open = [&](int extra) {
    call<kSlotBegin>(GLenum(GL_TRIANGLES));
    for (int i = 0; i < 30 + extra; ++i) {
      call<kSlotTexCoord2f>(0.5f, float(i % 3));
      call<kSlotVertex3f>(float(i), float(i / 3), 0.0f);
    }
  };
  for (int extra : {0, 3}) {
    SCOPED_TRACE(extra);
    __glVertexCacheInvalidate(gc);
    __glResetVertexBatch(gc, 0);
    gDraws.clear();
    batch();
    flush();
    ASSERT_TRUE(gc->imm.vcReplaying);
    // The cached stream loses its End record: it ends inside the primitive.
    VertexCacheBlock* b = gc->imm.vcReplayBlock;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->commands[b->commandCount - 2].id, kVertexCacheIdEnd);
    b->commands[b->commandCount - 2] = b->commands[b->commandCount - 1];
    --b->commandCount;
    open(extra);
    ASSERT_EQ(gc->beginEndState, kGLInsideBeginEnd);
    ASSERT_EQ(gDraws.size(), 1u);
    call<kSlotEnd>();
    flush();
    EXPECT_EQ(gc->errorCode, 0u) << "glEnd closed the carried-over primitive";
    ASSERT_EQ(gDraws.size(), 2u);
    EXPECT_EQ(gDraws[1].record.vertexCount, 30u + extra);
    plain();
    open(extra);
    call<kSlotEnd>();
    flush();
    ASSERT_EQ(gDraws.size(), 3u);
    expectSameDraw(gDraws[1], gDraws[2]);
    cacheOn();
  }
  EXPECT_EQ(gc->errorCode, 0u);
}

}  // namespace

namespace {

template <class Fn>
GLEntryPoint entry(Fn* f) {
  return reinterpret_cast<GLEntryPoint>(f);
}

// With the cache off the one effect left: a waiting normal arms the
// comparison block, and a needed mask without the normal makes it plain.
using NormalVertexPath = immtest::ImmediateTest;

TEST_F(NormalVertexPath, AWaitingNormalArmsTheComparisonBlockUntilTheNormalIsNotConsumed) {
  GLDispatchTable& cmp = gc->vertexCacheBlock;
  ASSERT_EQ(cmp.slots[kSlotVertex3fv], entry(&__glimCompare_Vertex3fv));
  gc->state.enables.lighting = 1;
  restate();
  __glimCurrent_Normal3f(0.0f, 0.0f, 1.0f);
  EXPECT_TRUE(gc->state.deferredFlags & kGLDeferredNormal);
  EXPECT_EQ(cmp.slots[kSlotVertex3fv], entry(&__glimCompare_NormalVertex3fv));
  EXPECT_EQ(cmp.slots[kSlotNormal3b], entry(&__glimCompareDisarm_Normal3b));
  EXPECT_EQ(cmp.slots[kSlotVertex3sv], entry(&__glimCompareDisarm_Vertex3sv));
  EXPECT_EQ(gc->insideBlock.slots[kSlotVertex3fv], entry(&__glim_Vertex3fv)) << "no recording block to arm";
  // A vertex disarm entry puts only the plain glVertex3fv back.
  __glimCompareDisarm_Vertex3f(1.0f, 2.0f, 3.0f);
  EXPECT_EQ(cmp.slots[kSlotVertex3fv], entry(&__glimCompare_Vertex3fv));
  EXPECT_EQ(cmp.slots[kSlotVertex3f], entry(&__glimCompareDisarm_Vertex3f));
  // Plain again once the normal is not consumed.
  __glimCurrent_Normal3f(1.0f, 0.0f, 0.0f);
  ASSERT_EQ(cmp.slots[kSlotVertex3fv], entry(&__glimCompare_NormalVertex3fv));
  gc->state.enables.lighting = 0;
  __glComputeNeededAttribs(gc);
  EXPECT_EQ(cmp.slots[kSlotVertex3fv], entry(&__glimCompare_Vertex3fv));
  EXPECT_EQ(gc->insideBlock.slots[kSlotVertex3fv], entry(&__glim_Vertex3fv));
  gc->state.enables.lighting = 0;
  restate();
  gc->errorCode = 0;
}

// Under lighting, a normal given before glBegin goes with every glVertex3fv
// as one combined command, and a replay matches it on the normal and the
// position.
TEST_F(VertexCacheReplay, TheCombinedNormalAndVertexPathRecordsAndReplays) {
  gc->state.enables.lighting = 1;
  restate();
  float positions[30][3];
  for (int i = 0; i < 30; ++i) positions[i][0] = float(i), positions[i][1] = 1.0f, positions[i][2] = 0.0f;
  auto run = [&](float nz) {
    __glimCurrent_Normal3f(0.0f, 0.0f, nz);
    call<kSlotBegin>(GLenum(GL_POINTS));
    for (auto& p : positions) call<kSlotVertex3fv>(static_cast<const GLfloat*>(p));
    call<kSlotEnd>();
    flush();
  };
  ASSERT_EQ(gc->insideBlock.slots[kSlotVertex3fv], entry(&__glimRecord_Vertex3fv));
  run(1.0f);
  ASSERT_EQ(gDraws.size(), 1u);
  ASSERT_EQ(gDraws[0].group.stride, 24u) << "each vertex carries the normal";
  EXPECT_EQ(gDraws[0].words[2], 1.0f);
  EXPECT_EQ(gDraws[0].words[3], 0.0f);
  ASSERT_TRUE(gc->imm.vcReplaying);
  const VertexCacheBlock* b = gc->imm.vcReplayBlock;
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->commandCount, 1u + 30u + 2u);
  EXPECT_EQ(b->commands[1].id, kVertexCacheIdNormalVertex);
  EXPECT_EQ(b->commands[1].data, positions[0]);

  // The same normal and positions replay the block.
  run(1.0f);
  ASSERT_EQ(gDraws.size(), 2u);
  expectSameDraw(gDraws[1], gDraws[0]);
  EXPECT_TRUE(gc->imm.vcReplaying);
  // Another normal does not match, though glBegin applied it: the batch is
  // built again with it, as a recording from scratch builds it.
  run(-1.0f);
  ASSERT_EQ(gDraws.size(), 3u);
  EXPECT_EQ(gDraws[2].words[2], -1.0f);
  __glVertexCacheInvalidate(gc);
  __glResetVertexBatch(gc, 0);
  run(-1.0f);
  ASSERT_EQ(gDraws.size(), 4u);
  expectSameDraw(gDraws[2], gDraws[3]);

  // In the armed recording block a normal command disarms it, and glVertex3f
  // records its own vertex, keeping its disarm entry.
  __glVertexCacheDropReplay(gc);
  __glimCurrent_Normal3f(0.0f, 1.0f, 0.0f);
  GLDispatchTable& rec = gc->insideBlock;
  ASSERT_EQ(rec.slots[kSlotVertex3fv], entry(&__glimRecord_NormalVertex3fv));
  call<kSlotBegin>(GLenum(GL_POINTS));
  call<kSlotVertex3f>(1.0f, 2.0f, 3.0f);
  EXPECT_EQ(rec.slots[kSlotVertex3fv], entry(&__glimRecord_Vertex3fv));
  EXPECT_EQ(rec.slots[kSlotVertex3f], entry(&__glimRecordDisarm_Vertex3f));
  EXPECT_EQ(gc->imm.vcCommandCursor[-1].id, kVertexCacheIdAttrib + 1);
  __glSelectNormalVertexPath(gc);
  call<kSlotNormal3s>(GLshort(1), GLshort(2), GLshort(3));
  EXPECT_EQ(rec.slots[kSlotNormal3s], entry(&__glimRecord_Normal3s));
  EXPECT_EQ(rec.slots[kSlotVertex3fv], entry(&__glimRecord_Vertex3fv));
  call<kSlotEnd>();
  flush();
  gc->state.enables.lighting = 0;
  restate();
  __glComputeNeededAttribs(gc);
  EXPECT_EQ(rec.slots[kSlotVertex3fv], entry(&__glimRecord_Vertex3fv));
  EXPECT_EQ(gc->errorCode, 0u);
}

}  // namespace
