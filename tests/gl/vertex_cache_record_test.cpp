// The vertex cache's recording entries on a context whose cache byte the
// test sets: the command stream a batch leaves (ids, offsets, addresses and
// page words), the cases that record nothing, and the batches that stop
// recording (an adjacency glBegin, a relayout, a full area, a position past
// the offset's 16 bits) while drawing exactly what the immediate path draws.
#include <sys/mman.h>

#include <utility>
#include <vector>

#include "immediate_fixture.h"
#include "gl/vertex_cache.h"
#include "gl/vertex_cache_record.h"

namespace {

using immtest::gDraws;

// Each test gets a context with caching and recording switched on, a vertex store, and an empty
// bucket array owned by the fixture. The tests compare the commands of the batch that is still
// open, then end it and look at the draw captured in gDraws.
class VertexCacheRecord : public immtest::ImmediateTest {
 protected:
  void SetUp() override {
    ImmediateTest::SetUp();
    if (HasFatalFailure()) return;
    // Both bytes are set before the store is attached and the batch reset, so these two steps
    // already run with recording on. stream() and command() read through the command area without
    // a null test, hence the assertion on it.
    gc->vertexCacheEnable = gc->vertexCacheRecord = 1;
    ASSERT_EQ(__glImmVertexStoreAttach(gc, kSlot), 1u);
    __glResetVertexBatch(gc, 0);
    ASSERT_NE(gc->imm.vcCommandBase, nullptr);
    buckets_.assign(kVertexCachePageBuckets, nullptr);
    // The registry borrows this array. __glVertexCacheDestroy detaches it, so a test that destroys
    // the registry midway has to attach it again before registering more pages.
    gc->vertexCachePages.buckets = buckets_.data();
  }
  void TearDown() override {
    __glVertexCacheDestroy(gc);
    gc->vertexCacheEnable = gc->vertexCacheRecord = 0;
    ImmediateTest::TearDown();
  }

  // Copies id and offset of the commands from the batch's start up to the cursor. It has to be
  // called before glEnd, which rewinds the cursor.
  std::vector<std::pair<uint16_t, uint16_t>> stream() const {
    std::vector<std::pair<uint16_t, uint16_t>> s;
    for (const VertexCacheCommand* c = gc->imm.vcCommandStart; c < gc->imm.vcCommandCursor; ++c)
      s.emplace_back(c->id, c->offset);
    return s;
  }
  const VertexCacheCommand& command(size_t i) const { return gc->imm.vcCommandStart[i]; }

  std::vector<VertexCachePageNode*> buckets_;
};

using Stream = std::vector<std::pair<uint16_t, uint16_t>>;

TEST_F(VertexCacheRecord, ATrianglesBatchRecordsItsCommandsInCallOrder) {
  gc->state.enabledTargetUnits |= 1;  // unit 0's coordinates are consumed
  restate();
  __glimRecord_Begin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) {
    __glimRecord_TexCoord2f(0.5f, float(i));
    __glimRecord_Vertex3f(float(i), 1.0f, 2.0f);
  }
  EXPECT_EQ(gc->imm.immStride, 5u);
  // The Begin id is 16 plus the mode, so GL_TRIANGLES (4) gives 20. Offsets count floats from the
  // first vertex: two coordinates and three position floats make a stride of 5, so vertex 2 has
  // its coordinates at 10 and its position at 12.
  const Stream expected = {{20, 0}, {1031, 0}, {1025, 2}, {1031, 5}, {1025, 7},
                           {1031, 10}, {1025, 12}};
  EXPECT_EQ(stream(), expected);
  // The vertex data the records point into.
  for (size_t i = 1; i < expected.size(); i += 2) {
    // Odd indices hold the coordinate records: i = 5 is vertex 2 at offset 10, whose second
    // coordinate was given as 2.0. The integer division i / 2 yields that vertex number.
    const float* at = gc->imm.immVertexStart + command(i).offset;
    EXPECT_EQ(at[1], float(i / 2));
    EXPECT_EQ(command(i).page, &vertexCacheDummyPage) << "a converted value's address is never trusted";
  }
  // glEnd writes its record where the cursor stands now, so the slot is remembered beforehand. Its
  // offset is the end of the data, 3 vertices of 5 floats.
  const VertexCacheCommand* endAt = gc->imm.vcCommandCursor;
  __glimRecord_End();
  EXPECT_EQ(endAt->id, kVertexCacheIdEnd);
  EXPECT_EQ(endAt->offset, 15u);
  EXPECT_EQ(endAt->data, nullptr);
  EXPECT_EQ(endAt->page, nullptr);
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].record.vertexCount, 3u);
}

// The same batch through the recording and the immediate entries draws the
// same vertices.
TEST_F(VertexCacheRecord, RecordingDrawsWhatTheImmediatePathDraws) {
  // Makes identical calls through either set of entries. Vertex 2 gives its colour as bytes after
  // two vertices with float colours, so the comparison also covers a conversion into a layout that
  // is already set.
  auto batch = [&](bool record) {
    (record ? __glimRecord_Begin : __glim_Begin)(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 4; ++i) {
      const float c[4] = {0.25f * float(i), 0.5f, 1.0f, 0.75f};
      const GLubyte b[3] = {GLubyte(10 * i), 20, 30};
      if (i == 2) (record ? __glimRecord_Color3ubv : __glim_Color3ubv)(b);
      else (record ? __glimRecord_Color4fv : __glim_Color4fv)(c);
      (record ? __glimRecord_Vertex2f : __glim_Vertex2f)(float(i), -float(i));
    }
    (record ? __glimRecord_End : __glim_End)();
  };
  batch(false);
  batch(true);
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[0].record.vertexCount, gDraws[1].record.vertexCount);
  EXPECT_EQ(gDraws[0].group.stride, gDraws[1].group.stride);
  EXPECT_EQ(gDraws[0].words, gDraws[1].words);
}

TEST_F(VertexCacheRecord, AddressesAndPagesOfTheRecords) {
  // A caller's array below 4 GiB on a page the test's table holds.
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (page == MAP_FAILED) GTEST_SKIP() << "no memory below 4 GiB";
  const uint32_t a = uint32_t(reinterpret_cast<uintptr_t>(page));
  VertexCachePageTable& t = __glVertexCachePageTable;
  // The table is global to the process, and the vectors below die with this test, so its fields
  // are kept here and put back at the end.
  const VertexCachePageTable saved{t.firstLevel.load(), t.firstMask, t.firstShift, t.secondMask,
                                   t.secondShift, t.stride};
  // With these masks an address of 0x40001000 selects first-level entry 512 and second-level word
  // 1. The stride of 1 means that page words lie next to each other.
  std::vector<uint64_t*> first(1u << 11, nullptr);
  std::vector<uint64_t> second(512, 0);
  first[a >> 21] = second.data();
  t.firstMask = 0xFFE00000u, t.firstShift = 21, t.secondMask = 0x001FF000u, t.secondShift = 12, t.stride = 1;
  t.firstLevel.store(first.data());
  uint64_t* word = &second[(a & 0x001FF000u) >> 12];
  *word = 0x45;  // present, changed
  gc->contextFlags &= ~kGLFlagNoClientArrayCache;

  auto* colour = static_cast<float*>(page);
  colour[0] = 0.1f, colour[1] = 0.2f, colour[2] = 0.3f;
  __glimRecord_Begin(GL_POINTS);
  __glimRecord_Color3fv(colour);  // the first vertex: joins the layout
  __glimRecord_Color3f(0.4f, 0.5f, 0.6f);  // the same vertex again
  __glimRecord_Vertex3fv(colour);
  __glimRecord_Color3fv(colour);
  __glimRecord_Vertex3f(1.0f, 2.0f, 3.0f);
  // Three colour and three position floats give a stride of 6. The repeated colour gets a record
  // of its own at offset 0, since it overwrites the same vertex; vertex 1 starts at 6.
  const Stream expected = {{16, 0}, {1027, 0}, {1027, 0}, {1025, 3}, {1027, 6}, {1025, 9}};
  EXPECT_EQ(stream(), expected);
  EXPECT_EQ(command(1).data, colour);
  EXPECT_EQ(command(1).page, word);
  EXPECT_EQ(*word, 0x5u) << "registration clears the changed bit only";
  EXPECT_NE(command(2).data, colour);
  EXPECT_EQ(command(2).page, &vertexCacheDummyPage);
  EXPECT_EQ(command(3).data, colour);
  EXPECT_EQ(command(3).page, word);
  EXPECT_EQ(command(5).page, &vertexCacheDummyPage);
  // The last page is kept per attribute and follows the latest call: the last colour came from the
  // caller's array, the last position was passed by value.
  EXPECT_EQ(gc->vertexCachePages.lastPage[kGLAttribColor], word);
  EXPECT_EQ(gc->vertexCachePages.lastPage[kGLAttribPosition], &vertexCacheDummyPage);
  // The vertex keeps the second colour.
  EXPECT_EQ(gc->imm.immVertexStart[0], 0.4f);
  __glimRecord_End();
  // Drops the registered nodes so that the next batch starts with an empty set. The bucket array
  // is detached by this and has to be attached again.
  __glVertexCacheDestroy(gc);
  gc->vertexCachePages.buckets = buckets_.data();

  // With pages untracked every address gets the dummy page.
  gc->contextFlags |= kGLFlagNoClientArrayCache;
  __glimRecord_Begin(GL_POINTS);
  __glimRecord_Color3fv(colour);
  __glimRecord_Vertex3fv(colour);
  // Recording goes on without page tracking: the Begin, colour and position records are all there,
  // and only their page words differ.
  ASSERT_EQ(stream().size(), 3u);
  EXPECT_EQ(command(1).page, &vertexCacheDummyPage);
  EXPECT_EQ(command(2).page, &vertexCacheDummyPage);
  __glimRecord_End();

  t.firstLevel.store(saved.firstLevel.load());
  t.firstMask = saved.firstMask, t.firstShift = saved.firstShift, t.secondMask = saved.secondMask;
  t.secondShift = saved.secondShift, t.stride = saved.stride;
  munmap(page, 4096);
}

TEST_F(VertexCacheRecord, PackedColoursAndValuesThatOnlyBecomeCurrent) {
  __glimRecord_Begin(GL_LINES);
  __glimRecord_Color4ub(1, 2, 3, 4);
  __glimRecord_Vertex2f(0.0f, 0.0f);
  __glimRecord_Color3b(5, 6, 7);
  __glimRecord_Vertex2f(1.0f, 0.0f);
  // Fog coordinates are not consumed: current value only, no record.
  __glimRecord_FogCoordf(7.5f);
  // A packed colour takes one word and the position two, so the stride is 3 and vertex 1 starts at
  // offset 3. GL_LINES (1) gives the Begin id 17.
  const Stream expected = {{17, 0}, {1029, 0}, {1024, 1}, {1029, 3}, {1024, 4}};
  EXPECT_EQ(stream(), expected);
  // The two packed colour records carry neither an address nor a page word, whichever byte form
  // the caller used.
  for (size_t i : {size_t(1), size_t(3)}) {
    EXPECT_EQ(command(i).data, nullptr);
    EXPECT_EQ(command(i).page, nullptr);
  }
  EXPECT_EQ(gc->vertexCachePages.list->page, &vertexCacheDummyPage) << "only the positions registered";
  EXPECT_EQ(gc->vertexCachePages.list->listNext, nullptr);
  __glimRecord_End();
  EXPECT_EQ(__glCurrentAttrib(gc, kGLAttribFogCoord)[0], 7.5f);
}

TEST_F(VertexCacheRecord, NormalsRecordWhileLightingConsumesThem) {
  gc->state.enables.lighting = 1;
  restate();
  const GLbyte n[3] = {0, 127, 0};
  __glimRecord_Begin(GL_POINTS);
  __glimRecord_Normal3bv(n);
  __glimRecord_Vertex3f(0.0f, 0.0f, 0.0f);
  __glimRecord_Normal3f(1.0f, 0.0f, 0.0f);
  __glimRecord_Color3f(1.0f, 0.0f, 0.0f);  // not consumed under lighting
  __glimRecord_Vertex3f(1.0f, 0.0f, 0.0f);
  // Three normal and three position floats give a stride of 6. The colour between the last normal
  // and its position leaves no gap in the stream.
  const Stream expected = {{16, 0}, {1030, 0}, {1025, 3}, {1030, 6}, {1025, 9}};
  EXPECT_EQ(stream(), expected);
  EXPECT_EQ(gc->imm.immVertexStart[1], 1.0f);
  __glimRecord_End();
  gc->state.enables.lighting = 0;
  restate();
}

// A complete stream of a batch of 30 vertices or more is kept with the
// batch's vertex data; shorter batches and stopped streams are not.
TEST_F(VertexCacheRecord, CompleteBatchesAreKeptAsCachedBlocks) {
  // Every batch has a stride of 5, three colour floats and two position floats. The first two
  // calls below miss one condition each: 29 vertices are one too few, and the adjacency mode stops
  // recording.
  auto batch = [&](int n, GLenum mode) {
    __glimRecord_Begin(mode);
    for (int i = 0; i < n; ++i) {
      __glimRecord_Color3f(0.5f, float(i), 0.0f);
      __glimRecord_Vertex2f(float(i), 1.0f);
    }
    __glimRecord_End();
  };
  const VertexCacheBlockTable& t = *gc->imm.vcBlocks;
  batch(29, GL_POINTS);
  batch(31, GL_LINES_ADJACENCY);
  EXPECT_EQ(t.blocks[0].commands, nullptr);
  batch(30, GL_LINE_STRIP);
  ASSERT_NE(t.blocks[0].commands, nullptr);
  const VertexCacheBlock& b = t.blocks[0];
  EXPECT_EQ(b.vertexCount, 30u);
  EXPECT_EQ(b.stride, 5u);
  EXPECT_EQ(b.mode, uint32_t(GL_LINE_STRIP));
  // One Begin, a colour and a position for each of 30 vertices, then the end record and the end of
  // the stream: 63 commands, the last two at indices 61 and 62.
  ASSERT_EQ(b.commandCount, 1u + 60u + 2u);
  EXPECT_EQ(b.commands[0].id, 16 + GL_LINE_STRIP);
  EXPECT_EQ(b.commands[61].id, kVertexCacheIdEnd);
  EXPECT_EQ(b.commands[61].offset, 150u);
  EXPECT_EQ(b.commands[62].id, kVertexCacheIdEndOfStream);
  ASSERT_EQ(gDraws.size(), 3u);
  EXPECT_EQ(std::vector<float>(b.vertices, b.vertices + 150), gDraws[2].words);
  EXPECT_EQ(t.next, 1u);
  // Invalidation comes last because the block's commands and vertices are read above; it empties
  // the slot and rewinds the next index to 0.
  __glVertexCacheInvalidate(gc);
  EXPECT_EQ(t.blocks[0].commands, nullptr);
  EXPECT_EQ(t.next, 0u);
}

TEST_F(VertexCacheRecord, BatchesThatStopRecordingStillDraw) {
  struct Case {
    const char* what;
    void (*run)(GLContext* gc);
  };
  const Case cases[] = {
      {"an adjacency mode, whose Begin id would read as an end record",
       [](GLContext*) {
         __glimRecord_Begin(GL_LINES_ADJACENCY);
         for (int i = 0; i < 4; ++i) __glimRecord_Vertex2f(float(i), 0.0f);
       }},
      {"a colour that widens the layout after the first vertex",
       [](GLContext*) {
         __glimRecord_Begin(GL_LINE_STRIP);
         __glimRecord_Vertex2f(0.0f, 0.0f);
         __glimRecord_Color3f(1.0f, 0.0f, 0.0f);
         __glimRecord_Vertex2f(1.0f, 0.0f);
       }},
      {"a full command area",
       [](GLContext* gc) {
         __glimRecord_Begin(GL_LINES);
         // Moved after glBegin has written its own record. One slot is left, so the first position
         // fills the area and the second has no room; the cursor must stop exactly at the area's
         // end.
         gc->imm.vcCommandCursor = gc->imm.vcCommandBase + kVertexCacheCommands - 1;
         __glimRecord_Vertex2f(0.0f, 0.0f);
         __glimRecord_Vertex2f(1.0f, 0.0f);
         EXPECT_EQ(gc->imm.vcCommandCursor, gc->imm.vcCommandBase + kVertexCacheCommands);
       }},
      {"a position past the offset's 16 bits",
       [](GLContext* gc) {
         __glimRecord_Begin(GL_LINES);
         // 0x10000 floats past the start is one more than the largest 16-bit offset, 65,535.
         __glVertexCacheAppend(gc, 1025, gc->imm.immVertexStart + 0x10000, nullptr, 0, false);
         __glimRecord_Vertex2f(0.0f, 0.0f);
         __glimRecord_Vertex2f(1.0f, 0.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gDraws.clear();
    c.run(gc);
    // Taken before glEnd rewinds the cursor, so that the bound is checked for the stopped stream
    // as well.
    const VertexCacheCommand* cursor = gc->imm.vcCommandCursor;
    EXPECT_EQ(gc->imm.vcRecordStopped, 1);
    __glimRecord_Vertex2f(2.0f, 0.0f);
    __glimRecord_End();
    EXPECT_LE(gc->imm.vcCommandCursor - gc->imm.vcCommandBase, ptrdiff_t(kVertexCacheCommands));
    EXPECT_LE(cursor - gc->imm.vcCommandBase, ptrdiff_t(kVertexCacheCommands));
    ASSERT_EQ(gDraws.size(), 1u);
    // The modes use up different numbers of vertices, so only a lower bound is common to the
    // cases. Each gives its second vertex x = 1.
    EXPECT_GE(gDraws[0].record.vertexCount, 2u);
    EXPECT_EQ(gDraws[0].x(1), 1.0f);
    // The next batch records again.
    EXPECT_EQ(gc->imm.vcRecordStopped, 0);
    EXPECT_EQ(gc->imm.vcCommandCursor, gc->imm.vcCommandBase);
  }
}

TEST_F(VertexCacheRecord, TextureUnitsAndBadIndicesRecordNothingForAnError) {
  gc->state.enabledTargetUnits |= 1u << 2;
  restate();
  const float st[3] = {0.25f, 0.5f, 0.75f};
  __glimRecord_Begin(GL_POINTS);
  __glimRecord_MultiTexCoord3fv(GL_TEXTURE2, st);
  __glimRecord_MultiTexCoord2f(GL_TEXTURE0 + 8, 1.0f, 2.0f);  // no such unit: an error, no record
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  gc->errorCode = 0;
  const float v4[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  __glimRecord_VertexAttrib4fv(16, v4);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_VALUE));
  gc->errorCode = 0;
  __glimRecord_Vertex4f(1.0f, 2.0f, 3.0f, 4.0f);
  __glimRecord_MultiTexCoord3f(GL_TEXTURE2, 0.0f, 0.0f, 1.0f);
  __glimRecord_Vertex4f(1.0f, 2.0f, 3.0f, 4.0f);
  // Three coordinates and four position floats give a stride of 7. The two refused calls between
  // the first coordinate and its position shift nothing.
  const Stream expected = {{16, 0}, {1041, 0}, {1026, 3}, {1041, 7}, {1026, 10}};
  EXPECT_EQ(stream(), expected);
  EXPECT_EQ(command(1).data, st);
  EXPECT_NE(command(3).data, st);
  __glimRecord_End();
}

}  // namespace
