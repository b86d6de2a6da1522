// Array draws against a recording device table: the draw records and stream
// groups the device receives for each kind of draw, argument errors, base
// vertex, primitive restart, the immediate-mode fall-back, and a few draws
// through the real loader.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <utility>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "api_gen/slot_numbers.h"
#include "gl_gen/entries.h"
#include "gl/array_draw.h"
#include "gl/dirty.h"
#include "gl/draw.h"
#include "gl/vertex_state.h"
#include "gl/vertex_array.h"

namespace {

// A snapshot taken while the device entry runs. The context reuses its draw record and stream
// groups for the next draw, and a rewritten index list may not outlive the call, so both the
// record and the indices are copied rather than pointed at.
struct Draw {
  uint32_t mode;
  GLDrawRecord record;
  std::vector<uint32_t> indices;  // copied from a client index list
  // The count exactly as the context held it; streamGroups below is capped at kGLMaxStreamGroups,
  // so the two can differ if the count is out of range.
  uint32_t groups;
  std::vector<GLStreamGroup> streamGroups;
  std::vector<float> xs;  // position x of each vertex of an immediate draw
};

std::vector<Draw> gDraws;
std::vector<int32_t> gElements;  // glArrayElement indices of the fall-back
uint8_t gBufferBytes[256];
int gMaps = 0, gUnmaps = 0;
// While set, recordPrepare refuses draws whose source is arrays. SetUp clears it so that one
// test's refusal does not leak into the next.
bool gForceFallback = false;

// Stands in for the device's prepare-draw entry. It copies what the context hands over into gDraws
// and returns 1 even when it refuses a draw, because a refusal is signalled through drawFallback
// and not through the result.
uint32_t recordPrepare(GLContext* gc, uint32_t mode) {
  Draw d{mode, gc->draw.drawRecord, {}, gc->draw.streamGroupCount, {}, {}};
  const GLDrawRecord& r = gc->draw.drawRecord;
  // Indices are copied only from a client list. A draw that sources a bound element buffer has a
  // null indexPointer, so its indices vector stays empty and tests look at indexBuffer and
  // indexOffset instead.
  if (r.indexPointer && r.indexCount) {
    for (uint32_t i = 0; i < r.indexCount; ++i) {
      const auto* p = static_cast<const uint8_t*>(r.indexPointer);
      // An index type other than the three below would be recorded as 0.
      uint32_t v = 0;
      if (r.indexType == GL_UNSIGNED_BYTE) v = p[i];
      if (r.indexType == GL_UNSIGNED_SHORT) v = reinterpret_cast<const uint16_t*>(p)[i];
      if (r.indexType == GL_UNSIGNED_INT) v = reinterpret_cast<const uint32_t*>(p)[i];
      d.indices.push_back(v);
    }
  }
  for (uint32_t g = 0; g < gc->draw.streamGroupCount && g < kGLMaxStreamGroups; ++g)
    d.streamGroups.push_back(gc->draw.streamGroups[g]);
  // For an immediate draw the vertices are real data in the batch, so the x values can be read
  // back. Just group 0 is searched, for the element whose attribute is 0, the position.
  if (r.source == kGLDrawSourceImmediate && r.vertexData && d.groups) {
    const GLStreamGroup& g = gc->draw.streamGroups[0];
    for (uint32_t k = 0; k < g.count; ++k) {
      if (g.descs[k].attribute != 0) continue;
      for (uint32_t v = 0; v < r.vertexCount; ++v) {
        float x;
        // Vertex v starts at base + v * stride and the element sits at its own offset within it.
        // The copy through memcpy makes no demand on the alignment of that address.
        memcpy(&x, static_cast<const char*>(g.base) + size_t(v) * g.stride + g.descs[k].offset, 4);
        d.xs.push_back(x);
      }
    }
  }
  // Recorded before the refusal, so a draw that falls back leaves two entries: the refused array
  // draw first, then its immediate redraw.
  gDraws.push_back(d);
  // The test on the source matters: the redraw comes through this same entry, and refusing it too
  // would leave nothing drawn.
  if (gForceFallback && r.source == kGLDrawSourceArrays) gc->draw.drawFallback = 1;
  return 1;
}
// Hands out the same bytes whichever buffer object is asked for, and counts the call so that tests
// can check each map is paired with an unmap.
void* mapIndices(GLContext*, GLBufferObject*) {
  ++gMaps;
  return gBufferBytes;
}
void unmapIndices(GLContext*, GLBufferObject*) { ++gUnmaps; }
void releaseBlock(void* block) { free(block); }
constexpr int32_t kSlot = 201;

class ArrayDrawTest : public qmctx::ContextEnv {
 protected:
  // The context has to exist before its device table can be patched, and the entries must be in
  // place before any test draws or binds a buffer.
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevPrepareDraw>(gc->deviceTable, &recordPrepare);
    __glDeviceStore<kDevMapIndexBuffer>(gc->deviceTable, &mapIndices);
    __glDeviceStore<kDevUnmapIndexBuffer>(gc->deviceTable, &unmapIndices);
    // The buffers' storage is the test's own bytes: the device neither makes
    // nor frees records for them.
    __glDeviceStore<kDevBindBuffer>(gc->deviceTable, nullptr);
    __glDeviceStore<kDevDeleteBufferObject>(gc->deviceTable, nullptr);
    gc->draw.drawBlockFlags = 0;
    // The recordings are globals, so they outlive a test and have to be emptied for each one.
    gDraws.clear();
    gElements.clear();
    gMaps = gUnmaps = 0;
    gForceFallback = false;
    memset(gBufferBytes, 0, sizeof gBufferBytes);
    // Two client arrays in one block: position (3 floats) and colour (4 bytes).
    for (int i = 0; i < 8; ++i) {
      // Each vertex takes 16 bytes: 12 of position, then 4 of colour. x is set to the vertex
      // number, so the x values of an immediate draw tell which vertices were fetched.
      float* v = reinterpret_cast<float*>(block + 16 * i);
      v[0] = float(i);
      v[1] = v[2] = 0.0f;
    }
    __glim_VertexPointer(3, GL_FLOAT, 16, block);
    __glim_ColorPointer(4, GL_UNSIGNED_BYTE, 16, block + 12);
    // Bits 0 and 3, one for each of the two arrays set above, written straight into the state
    // instead of through glEnableClientState.
    gc->vertexArrays.currentArrayState->enabledMask = 0x9;
  }
  void TearDown() override {
    __glDestroyContext(gc);
    // Runs after the context is gone, and also for tests that never called forceFallback and so
    // created no store in this slot.
    __glImmVertexStoreFree(kSlot, releaseBlock);
    ContextEnv::TearDown();
  }
  // A buffer bound to GL_ELEMENT_ARRAY_BUFFER whose storage the recording
  // device maps to gBufferBytes.
  GLBufferObject* elementBuffer(uint32_t name, uint64_t size) {
    __glexec_BindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    auto* b = static_cast<GLBufferObject*>(gc->objects.bufferBindings[1].object);
    b->size = size;
    b->hw = reinterpret_cast<HwBuffer*>(gBufferBytes);
    return b;
  }
  // Makes the device refuse every array draw, with an immediate-mode
  // vertex store for the redraw.
  void forceFallback() {
    gForceFallback = true;
    ASSERT_EQ(__glImmVertexStoreCreate(gc, kSlot), 1u);
    ASSERT_EQ(__glImmVertexStoreAttach(gc, kSlot), 1u);
    __glResetVertexBatch(gc, 0);
  }
  // Aligned because SetUp writes floats into it through a cast pointer. It holds eight vertices,
  // so draws that fetch data must stay within 0 to 7.
  alignas(16) unsigned char block[16 * 8] = {};
  GLContext* gc = nullptr;
};

TEST_F(ArrayDrawTest, DrawArraysDescribesOneInterleavedGroup) {
  __glim_DrawArrays(GL_TRIANGLES, 2, 3);
  ASSERT_EQ(gDraws.size(), 1u);
  const Draw& d = gDraws[0];
  EXPECT_EQ(d.mode, uint32_t(GL_TRIANGLES));
  EXPECT_EQ(d.record.source, kGLDrawSourceArrays);
  EXPECT_EQ(d.record.indexCount, 0u);
  // The first vertex travels in the record; it is not folded into the group's base, which stays at
  // the start of the block.
  EXPECT_EQ(d.record.firstVertex, 2u);
  EXPECT_EQ(d.record.vertexCount, 3u);
  ASSERT_EQ(d.groups, 1u);
  // Both arrays have stride 16 and lie within the same 16 bytes, so they merge into one group of
  // two elements, with colour 12 bytes after the base.
  EXPECT_EQ(d.streamGroups[0].count, 2u);
  EXPECT_EQ(d.streamGroups[0].stride, 16u);
  EXPECT_EQ(d.streamGroups[0].base, block);
  EXPECT_EQ(d.streamGroups[0].descs[1].offset, 12u);
  EXPECT_EQ(gc->draw.drawMode, uint32_t(GL_TRIANGLES));
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(ArrayDrawTest, ElementDrawsCarryIndicesRangeAndBaseVertex) {
  static const uint16_t idx[] = {0, 1, 2, 2, 1, 3};
  // Locks vertices 1 to 4. The next draw has no range of its own and takes this one, although its
  // indices include 0 and its base vertex is 2: neither widens or shifts the recorded range.
  __glim_LockArraysEXT(1, 4);
  __glim_DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, idx, 2);
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].record.indexCount, 6u);
  EXPECT_EQ(gDraws[0].record.indexType, uint32_t(GL_UNSIGNED_SHORT));
  EXPECT_EQ(gDraws[0].record.indexPointer, idx);
  EXPECT_EQ(gDraws[0].record.firstVertex, 1u) << "the locked range";
  EXPECT_EQ(gDraws[0].record.vertexCount, 4u);
  // The base stays in the context after the draw, so every later draw without a base has to put it
  // back to 0.
  EXPECT_EQ(gc->vertexArrays.baseVertex, 2);

  // The range is inclusive: 3 to 6 gives 6 - 3 + 1 = 4 vertices. The arrays are still locked at 1
  // to 4, so this also shows that an explicit range wins over the lock.
  __glim_DrawRangeElements(GL_LINES, 3, 6, 2, GL_UNSIGNED_BYTE, "\x03\x06");
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[1].record.firstVertex, 3u);
  EXPECT_EQ(gDraws[1].record.vertexCount, 4u);
  EXPECT_EQ(gc->vertexArrays.baseVertex, 0);

  // The reset marks the base vertex dirty (an empty instanced draw stops
  // right after it, before any validation).
  gc->vertexArrays.baseVertex = 3;
  // Cleared first so that the bit checked below can have been set only by the following call.
  gc->state.pendingDirty.words[35] = 0;
  __glim_DrawArraysInstanced(GL_POINTS, 0, 3, 0);
  EXPECT_EQ(gc->vertexArrays.baseVertex, 0);
  EXPECT_TRUE(gc->state.pendingDirty.words[35] & 0x100000);
  EXPECT_EQ(gDraws.size(), 2u);

  // glDrawElementsBaseVertex followed by glDrawArrays leaves the base at 0.
  __glim_DrawElementsBaseVertex(GL_POINTS, 1, GL_UNSIGNED_SHORT, idx, 5);
  __glim_DrawArrays(GL_POINTS, 0, 1);
  EXPECT_EQ(gc->vertexArrays.baseVertex, 0);

  // The element buffer of the bound object is the index source.
  GLBufferObject* b = elementBuffer(4, 64);
  // With an element buffer bound, the pointer argument is a byte offset: 8 means starting at the
  // third 32-bit index. It must reach the device as indexOffset, with no client pointer.
  __glim_DrawElementsInstanced(GL_TRIANGLES, 3, GL_UNSIGNED_INT, reinterpret_cast<void*>(8), 2);
  EXPECT_EQ(gDraws.back().record.indexBuffer, b->hw);
  EXPECT_EQ(gDraws.back().record.indexOffset, 8u);
  EXPECT_EQ(gDraws.back().record.indexPointer, nullptr);
  EXPECT_EQ(gc->draw.drawInstances, 2u);
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(ArrayDrawTest, ArgumentErrorsAndSilentReturns) {
  struct Case {
    const char* what;
    std::function<void()> call;
    uint32_t error;
  };
  // Static, so the lambdas below can name it without capturing anything.
  static const uint16_t idx[3] = {0, 1, 2};
  // The table also fixes the order of the checks. A bad mode is reported even with count 0, but a
  // bad index type with count 0 is not. The start of 0xFFFFFFFF guards the unsigned comparison:
  // read as signed it would be -1, below the end of 0, and would pass. The multi draws with null
  // arrays show that a draw count of 0 or less returns before the arrays are touched.
  const Case cases[] = {
      {"arrays count 0 with a bad mode", [] { __glim_DrawArrays(99, 0, 0); }, GL_INVALID_ENUM},
      {"arrays count 0", [] { __glim_DrawArrays(GL_TRIANGLES, 0, 0); }, 0},
      {"arrays patches on desktop", [] { __glim_DrawArrays(0xE, 0, 3); }, GL_INVALID_ENUM},
      {"arrays first < 0", [] { __glim_DrawArrays(GL_POINTS, -1, 3); }, GL_INVALID_VALUE},
      {"instanced mode 14", [] { __glim_DrawArraysInstanced(0xE, 0, 3, 1); }, GL_INVALID_ENUM},
      {"instanced n < 0", [] { __glim_DrawArraysInstanced(GL_POINTS, 0, 3, -1); }, GL_INVALID_VALUE},
      {"instanced n 0", [] { __glim_DrawArraysInstanced(GL_POINTS, 0, 3, 0); }, 0},
      {"elements count 0 bad type", [] { __glim_DrawElements(GL_TRIANGLES, 0, 0x1234, idx); }, 0},
      {"elements bad type", [] { __glim_DrawElements(GL_TRIANGLES, 3, 0x1234, idx); }, GL_INVALID_ENUM},
      {"elements count < 0", [] { __glim_DrawElements(GL_TRIANGLES, -3, GL_UNSIGNED_SHORT, idx); }, GL_INVALID_VALUE},
      {"range start > end", [] { __glim_DrawRangeElements(GL_TRIANGLES, 5, 4, 3, GL_UNSIGNED_SHORT, idx); }, GL_INVALID_VALUE},
      {"range start 0xFFFFFFFF", [] { __glim_DrawRangeElements(GL_TRIANGLES, 0xFFFFFFFFu, 0, 3, GL_UNSIGNED_SHORT, idx); }, GL_INVALID_VALUE},
      {"range patches", [] { __glim_DrawRangeElements(0xE, 0, 4, 3, GL_UNSIGNED_SHORT, idx); }, GL_INVALID_ENUM},
      {"instanced elements n 0", [] { __glim_DrawElementsInstanced(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, idx, 0); }, 0},
      {"multi base vertex n < 0", [] { __glim_MultiDrawElementsBaseVertex(GL_POINTS, nullptr, GL_UNSIGNED_SHORT, nullptr, -1, nullptr); }, GL_INVALID_VALUE},
      {"multi arrays n 0", [] { __glim_MultiDrawArrays(GL_POINTS, nullptr, nullptr, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // GL keeps the first error until it is read, so a leftover one would hide the result of the
    // next case.
    gc->errorCode = 0;
    c.call();
    EXPECT_EQ(gc->errorCode, c.error);
    // Holds for the silent cases too: neither an error nor an empty draw may reach the device.
    EXPECT_TRUE(gDraws.empty());
  }
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_DrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_OPERATION));
  // Put back so that the context is torn down outside a begin/end pair.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_TRUE(gDraws.empty());
}

TEST_F(ArrayDrawTest, ModesByApi) {
  // The API is passed in rather than taken from the current context, so one context can check all
  // three. Mode 0xE passes for ES2, while the desktop draws above refuse it.
  EXPECT_TRUE(__glCheckDrawMode(GL_TRIANGLE_STRIP_ADJACENCY, kGLApiDesktop));
  EXPECT_TRUE(__glCheckDrawMode(0xE, kGLApiES2));
  EXPECT_TRUE(__glCheckDrawMode(GL_TRIANGLE_FAN, kGLApiES1));
  EXPECT_EQ(gc->errorCode, 0u);
  EXPECT_FALSE(__glCheckDrawMode(GL_QUADS, kGLApiES1));
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
}

// Empty entries are skipped; a negative count anywhere, or a negative draw
// count, refuses the whole call before anything is drawn.
TEST_F(ArrayDrawTest, MultiDrawsSkipEmptyEntries) {
  // Reads and clears the error in one step, so each check below sees just its own call.
  const auto error = [this] { return std::exchange(gc->errorCode, 0u); };
  const GLint firsts[] = {0, 1, 2, 3};
  // The first entry is valid and comes before the negative one, yet must not be drawn: all counts
  // are checked before the first draw goes out.
  const GLsizei counts[] = {3, 0, -2, 2};
  __glim_MultiDrawArrays(GL_POINTS, firsts, counts, 4);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_TRUE(gDraws.empty());
  __glim_MultiDrawArrays(GL_POINTS, firsts, counts, -1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  // Entries 0 and 3 remain, so the second draw recorded starts at firsts[3] = 3.
  const GLsizei valid[] = {3, 0, 0, 2};
  __glim_MultiDrawArrays(GL_POINTS, firsts, valid, 4);
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[1].record.firstVertex, 3u);
  static const uint8_t a[] = {0, 1}, b[] = {2, 3};
  const void* lists[] = {a, b};
  // The first list is empty, so the single draw must pair list b with base 9. Advancing the lists
  // and bases out of step with the counts would give a or 7.
  const GLsizei ecounts[] = {0, 2};
  const GLint bases[] = {7, 9};
  __glim_MultiDrawElementsBaseVertex(GL_LINES, ecounts, GL_UNSIGNED_BYTE, lists, 2, bases);
  ASSERT_EQ(gDraws.size(), 3u);
  EXPECT_EQ(gDraws[2].record.indexPointer, b);
  EXPECT_EQ(gc->vertexArrays.baseVertex, 9);
  EXPECT_EQ(gc->errorCode, 0u);
  const GLsizei negative[] = {2, -1};
  __glim_MultiDrawElements(GL_LINES, negative, GL_UNSIGNED_BYTE, lists, 2);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glim_MultiDrawElementsBaseVertex(GL_LINES, negative, GL_UNSIGNED_BYTE, lists, 2, bases);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gDraws.size(), 3u);
}

TEST_F(ArrayDrawTest, PrimitiveRestartRewritesFansAndLoops) {
  gc->state.enables.primitiveRestart = 1;
  __glim_PrimitiveRestartIndex(0xFFFF);
  EXPECT_TRUE(gc->state.pendingDirty.words[35] & 0x400000);

  // The restart index splits this into the fans 0 1 2 and 3 4 5, one triangle each. Both go out in
  // a single draw, as a list of 32-bit indices although the source is 16-bit.
  static const uint16_t fan[] = {0, 1, 2, 0xFFFF, 3, 4, 5};
  __glim_DrawElements(GL_TRIANGLE_FAN, 7, GL_UNSIGNED_SHORT, fan);
  ASSERT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gDraws[0].mode, uint32_t(GL_TRIANGLES));
  EXPECT_EQ(gDraws[0].record.indexType, uint32_t(GL_UNSIGNED_INT));
  EXPECT_EQ(gDraws[0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));

  static const uint16_t loop[] = {4, 5, 6, 0xFFFF, 7, 8, 0xFFFF, 9};
  __glim_DrawElements(GL_LINE_LOOP, 8, GL_UNSIGNED_SHORT, loop);
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[1].mode, uint32_t(GL_LINES));
  EXPECT_EQ(gDraws[1].indices, (std::vector<uint32_t>{4, 5, 5, 6, 6, 4, 7, 8, 8, 7}));

  // Unsigned bytes cannot hold 0xFFFF; small loops and fans go unchanged.
  static const uint8_t bytes[] = {0, 1, 2, 3};
  __glim_DrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_BYTE, bytes);
  __glim_DrawElements(GL_LINE_LOOP, 2, GL_UNSIGNED_SHORT, loop);
  __glim_DrawElements(GL_TRIANGLE_FAN, 3, GL_UNSIGNED_SHORT, fan);
  ASSERT_EQ(gDraws.size(), 5u);
  EXPECT_EQ(gDraws[2].mode, uint32_t(GL_TRIANGLE_FAN));
  EXPECT_EQ(gDraws[3].mode, uint32_t(GL_LINE_LOOP));
  EXPECT_EQ(gDraws[4].mode, uint32_t(GL_TRIANGLE_FAN));

  // Nothing but restarts: nothing drawn.
  static const uint16_t none[] = {0xFFFF, 1, 0xFFFF, 0xFFFF};
  __glim_DrawElements(GL_TRIANGLE_FAN, 4, GL_UNSIGNED_SHORT, none);
  EXPECT_EQ(gDraws.size(), 5u);
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(ArrayDrawTest, RestartRewriteFromAnElementBufferStaysInsideIt) {
  gc->state.enables.primitiveRestart = 1;
  __glim_PrimitiveRestartIndex(0xFFFF);
  // Six indices at offset 4 of a 12-byte buffer: only four lie inside it.
  const uint16_t data[] = {0xAAAA, 0xAAAA, 0, 1, 2, 3, 6, 7};
  // All 16 bytes are copied though the buffer is declared as 12, so 6 and 7 are really there and
  // would show up as extra triangles if the size were ignored.
  memcpy(gBufferBytes, data, sizeof data);
  elementBuffer(3, 12);
  __glim_DrawElements(GL_TRIANGLE_FAN, 6, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(4));
  ASSERT_EQ(gDraws.size(), 1u);
  // 12 - 4 = 8 bytes hold the indices 0 1 2 3, and that fan gives the triangles 0 1 2 and 0 2 3.
  EXPECT_EQ(gDraws[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(gDraws[0].record.indexBuffer, nullptr) << "drawn from the rewritten client list";
  EXPECT_EQ(gMaps, 1);
  EXPECT_EQ(gUnmaps, 1);
  EXPECT_EQ(gc->objects.bufferBindings[1].name, 3u) << "bound again after the draw";

  // An offset past the end reads nothing and draws nothing.
  __glim_DrawElements(GL_TRIANGLE_FAN, 6, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(40));
  EXPECT_EQ(gDraws.size(), 1u);
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(ArrayDrawTest, FallbackRedrawsThroughImmediateMode) {
  forceFallback();
  __glim_DrawArrays(GL_POINTS, 1, 3);
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[1].record.source, kGLDrawSourceImmediate);
  // First vertex 1 and count 3, and each x equals its vertex number.
  EXPECT_EQ(gDraws[1].xs, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(gc->draw.drawFallback, 0) << "consumed by the draw";
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(ArrayDrawTest, FallbackReadsIndicesOnlyInsideTheElementBuffer) {
  const uint16_t data[] = {0, 1, 2, 3, 4, 5, 6, 7};
  memcpy(gBufferBytes, data, sizeof data);
  GLBufferObject* b = elementBuffer(2, 8);  // four indices
  // Filled with a marker so that an entry written beyond the returned count is noticed.
  std::vector<uint32_t> got(8, 0xDEAD);
  // Offset 2 leaves 8 - 2 = 6 bytes, room for three of the eight indices asked for: 1, 2 and 3.
  EXPECT_EQ(__glReadIndices(gc, b, 8, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(2), got.data()), 3u);
  EXPECT_EQ(got[2], 3u);
  EXPECT_EQ(got[3], 0xDEADu) << "nothing read past what the buffer holds";

  forceFallback();
  __glim_DrawElementsBaseVertex(GL_POINTS, 8, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(2), 1);
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[0].record.indexCount, 8u) << "the device is handed the draw as given";
  // The same three indices, 1 2 3, each moved up by the base vertex 1.
  EXPECT_EQ(gDraws[1].xs, (std::vector<float>{2, 3, 4}));
  EXPECT_EQ(gMaps, gUnmaps);
  EXPECT_EQ(gc->errorCode, 0u);
}

TEST_F(ArrayDrawTest, NegativeElementsAreNeverRead) {
  // glArrayElement itself refuses a negative index.
  __glim_ArrayElement(-1);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_VALUE));
  EXPECT_TRUE(gDraws.empty());
  gc->errorCode = 0;

  // The fall-back redraw skips the indices a negative base vertex moves
  // before the arrays, without an error, and draws the rest.
  const uint16_t data[] = {0, 1, 2, 3};
  memcpy(gBufferBytes, data, sizeof data);
  elementBuffer(2, 8);
  forceFallback();
  // With the buffer bound, the null pointer is offset 0. The indices 0 1 2 3 plus -2 become -2 -1
  // 0 1, and the first two are skipped.
  __glim_DrawElementsBaseVertex(GL_POINTS, 4, GL_UNSIGNED_SHORT, nullptr, -2);
  ASSERT_EQ(gDraws.size(), 2u);
  EXPECT_EQ(gDraws[1].xs, (std::vector<float>{0, 1}));
  EXPECT_EQ(gc->errorCode, 0u);
}

std::vector<std::array<int32_t, 4>> gClears;
// Records the scissor box, since that is what limits each tile. The state checks run for every
// clear, whatever its mask: scissoring must be on and blending off while the device clears.
uint32_t recordClear(GLContext* gc, uint32_t mask) {
  if (mask == GL_COLOR_BUFFER_BIT) gClears.push_back({gc->state.viewport.scissor[0], gc->state.viewport.scissor[1],
                                                      gc->state.viewport.scissor[2], gc->state.viewport.scissor[3]});
  EXPECT_EQ(gc->state.enables.scissorTest, 1);
  EXPECT_EQ(gc->state.enables.blend[0], 0);
  return 1;
}

TEST_F(ArrayDrawTest, DrawArraysCarriesOutThePlatformClearInTiles) {
  // SetUp does not empty this list or install the clear entry, so the test does both itself.
  gClears.clear();
  __glDeviceStore<kDevClear>(gc->deviceTable, &recordClear);
  // Blending and an odd scissor width are set beforehand so that a missing restore shows up after
  // the draw.
  gc->state.enables.blend[0] = 1;
  gc->state.viewport.scissor[2] = 7;
  gc->vertexArrays.pendingColorClear = 1;
  const int32_t rect[4] = {10, 20, 300, 100};
  memcpy(gc->vertexArrays.pendingClearRect, rect, sizeof rect);
  __glim_DrawArrays(GL_POINTS, 0, 1);
  ASSERT_EQ(gClears.size(), 2u);
  // The rectangle is x, y, width, height. The first tile is 128 wide; the second starts at 10 +
  // 128 = 138 and takes all the remaining 300 - 128 = 172, rather than being split again.
  EXPECT_EQ(gClears[0], (std::array<int32_t, 4>{10, 20, 128, 100}));
  EXPECT_EQ(gClears[1], (std::array<int32_t, 4>{138, 20, 172, 100}));
  EXPECT_EQ(gc->state.enables.blend[0], 1) << "restored";
  EXPECT_EQ(gc->state.enables.scissorTest, 0);
  EXPECT_EQ(gc->state.viewport.scissor[2], 7);
  EXPECT_EQ(gc->vertexArrays.pendingColorClear, 1) << "renewed by the device, not here";
}

// ---- through the real loader ----

class ArrayDrawEgl : public qmtest::EglTest {};

TEST_F(ArrayDrawEgl, DrawCommandsPerApi) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto getError = proc<GLenum (*)()>("glGetError");
  // GL keeps the pointer and reads through it at each draw. Stride 0 means tightly packed, so the
  // nine floats are three vertices, enough for both draws below.
  static const float v[9] = {};
  proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer")(3, GL_FLOAT, 0, v);
  proc<void (*)(GLenum)>("glEnableClientState")(GL_VERTEX_ARRAY);
  const uint32_t before = gc->drawsSinceFinish;
  // Saved before the first draw, because that call replaces the slot's entry. The second draw must
  // then find the settled entry and leave it alone.
  const GLEntryPoint lazy = gc->outsideBlock.slots[kSlotDrawArrays];
  drawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(gc->drawsSinceFinish, before + 1);
  EXPECT_NE(gc->outsideBlock.slots[kSlotDrawArrays], lazy) << "the lazy entry settled";
  const GLEntryPoint settled = gc->outsideBlock.slots[kSlotDrawArrays];
  drawArrays(GL_POINTS, 1, 2);
  EXPECT_EQ(gc->drawsSinceFinish, before + 2);
  EXPECT_EQ(gc->outsideBlock.slots[kSlotDrawArrays], settled);
  drawArrays(0xE, 0, 3);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));

  GLContext* es = makeCurrent(qmtest::EglApi::ES2);
  ASSERT_NE(es, nullptr);
  // Issued before the draw so that the single glGetError below covers both calls.
  proc<void (*)(GLuint, GLuint, GLuint)>("glDispatchCompute")(1, 1, 1);
  proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays")(0xE, 0, 3);  // GL_PATCHES
  EXPECT_EQ(proc<GLenum (*)()>("glGetError")(), GLenum(GL_NO_ERROR));
  // Shows that the patch draw was really carried out, since the absence of an error would also fit
  // a draw silently dropped.
  EXPECT_EQ(es->draw.drawMode, 0xEu);
}

}  // namespace
