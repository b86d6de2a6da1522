// Buffer objects through Mesa's loader: bytes round-trip through the
// stand-in's buffer objects in desktop and ES 2 contexts (data, sub-data,
// copies, the shadow and direct mappings, explicit flushes), allocation
// failures, the error order of the commands, the indexed bindings, and the
// lifetime of buffers that other contexts, vertex arrays and buffer textures
// still hold.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "control.h"
#include "device/buffers.h"
#include "device/hw_texture.h"
#include "device/hwcontext.h"
#include "device/resource_views.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "hwlayer/views.h"
#include "gl_gen/dirty_bits.h"

namespace {

using qmtest::EglApi;

// The tests reach GL through these pointers, fetched by name, so one table type serves the
// desktop, ES 1 and ES 2 contexts alike. A call acts on whichever context is current, not on the
// one that was current when the table was filled.
struct BufferApi {
  void (*bindBuffer)(GLenum, GLuint);
  void (*genBuffers)(GLsizei, GLuint*);
  void (*deleteBuffers)(GLsizei, const GLuint*);
  GLboolean (*isBuffer)(GLuint);
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum);
  void (*bufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*);
  void (*getBufferSubData)(GLenum, GLintptr, GLsizeiptr, void*);
  void (*copyBufferSubData)(GLenum, GLenum, GLintptr, GLintptr, GLsizeiptr);
  void* (*mapBuffer)(GLenum, GLenum);
  void* (*mapBufferRange)(GLenum, GLintptr, GLsizeiptr, GLbitfield);
  void (*flushMappedBufferRange)(GLenum, GLintptr, GLsizeiptr);
  GLboolean (*unmapBuffer)(GLenum);
  void (*getBufferParameteriv)(GLenum, GLenum, GLint*);
  void (*getBufferParameteri64v)(GLenum, GLenum, GLint64*);
  void (*getBufferPointerv)(GLenum, GLenum, void**);
  void (*bindBufferBase)(GLenum, GLuint, GLuint);
  void (*bindBufferRange)(GLenum, GLuint, GLuint, GLintptr, GLsizeiptr);
  void (*bindBufferOffsetEXT)(GLenum, GLuint, GLuint, GLintptr);
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*vertexAttribPointer)(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*);
  void (*genVertexArrays)(GLsizei, GLuint*);
  void (*bindVertexArray)(GLuint);
  GLenum (*getError)();
};

// Fn is deduced from the member passed in, so the cast takes that member's signature. The compiler
// cannot compare it with the entry point's real signature: a wrong name or a wrong member type
// still builds and goes wrong at the call. A null result is not checked here.
template <typename Fn>
void load(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// A member added to BufferApi needs its own line here; without one it stays null from the
// value-initialisation and the first call through it crashes.
BufferApi loadApi() {
  BufferApi a{};
  load(a.bindBuffer, "glBindBuffer");
  load(a.genBuffers, "glGenBuffers");
  load(a.deleteBuffers, "glDeleteBuffers");
  load(a.isBuffer, "glIsBuffer");
  load(a.bufferData, "glBufferData");
  load(a.bufferSubData, "glBufferSubData");
  load(a.getBufferSubData, "glGetBufferSubData");
  load(a.copyBufferSubData, "glCopyBufferSubData");
  load(a.mapBuffer, "glMapBuffer");
  load(a.mapBufferRange, "glMapBufferRange");
  load(a.flushMappedBufferRange, "glFlushMappedBufferRange");
  load(a.unmapBuffer, "glUnmapBuffer");
  load(a.getBufferParameteriv, "glGetBufferParameteriv");
  load(a.getBufferParameteri64v, "glGetBufferParameteri64v");
  load(a.getBufferPointerv, "glGetBufferPointerv");
  load(a.bindBufferBase, "glBindBufferBase");
  load(a.bindBufferRange, "glBindBufferRange");
  load(a.bindBufferOffsetEXT, "glBindBufferOffsetEXT");
  load(a.vertexPointer, "glVertexPointer");
  load(a.vertexAttribPointer, "glVertexAttribPointer");
  load(a.genVertexArrays, "glGenVertexArrays");
  load(a.bindVertexArray, "glBindVertexArray");
  load(a.getError, "glGetError");
  return a;
}

// Byte i is (seed + 7 * i) mod 256: with seed 3 the bytes start 3, 10, 17, and byte 37 is 262 -
// 256 = 6. As 7 is odd, 256 neighbouring bytes are all different, so data that lands a few bytes
// off is noticed; a shift by a multiple of 256 is not.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
  return v;
}

// Device slot 108 and 190 spies: forward to the device's own functions.
GLDeviceSlotFn<kDevBindBuffer>* gBindBufferHook = nullptr;
// Counts calls while countBindBuffer sits in the device table. The device's own function has to be
// saved in gBindBufferHook before the spy is stored, because the spy forwards through that
// pointer.
int gBindBufferCalls = 0;
void countBindBuffer(GLContext* gc, GLBufferObject* b, uint32_t point) {
  ++gBindBufferCalls;
  gBindBufferHook(gc, b, point);
}
// The texture and attach value of each recorded call, in call order. The list is global and keeps
// its entries between tests, so a test clears it before use.
std::vector<std::pair<GLTextureObject*, uint32_t>> gTexBufferCalls;
// Records the call and reports 1 without passing it on, so it can take a texture that has no
// hardware side.
uint32_t recordTexBuffer(GLContext*, GLTextureObject* t, uint32_t attach) {
  gTexBufferCalls.emplace_back(t, attach);
  return 1;
}

// Holds the current context's internal record and its entry points, so a test can make a GL call
// and then look at the state it left. The helpers read gc, not EGL's current context: a test that
// switches with eglMakeCurrent must set gc itself or it inspects the wrong context.
class BufferObjects : public qmtest::EglTest {
 protected:
  // The entry points are loaded after the context is current, and one glGetError then drops an
  // error left from setup. A failure here does not stop the test, which is why callers wrap the
  // call in ASSERT_NE. It may be called again in one test to move to another API.
  GLContext* bind(EglApi api = EglApi::Compat) {
    gc = makeCurrent(api);
    EXPECT_NE(gc, nullptr);
    gl = loadApi();
    if (gc) gl.getError();
    return gc;
  }
  // Reading the error also clears it, so each check covers the calls made since the previous one.
  GLenum error() { return gl.getError(); }
  // The index is the context's own numbering of binding points, not the GL enum. The tests use 0
  // for the array buffer, 1 for the element array, 5 for the texture buffer, 6 for transform
  // feedback and 7 for uniform buffers. An empty point gives null.
  GLBufferObject* bound(uint32_t point) { return gc->objects.bufferBindings[point].object; }
  // Looks in the name table, which sharing contexts have in common. A deleted buffer that
  // something still holds is found here although glIsBuffer already denies it, so the tests use
  // this to tell deletion of the name from destruction of the object.
  GLBufferObject* lookup(uint32_t name) {
    return static_cast<GLBufferObject*>(__glLookupObject(gc, gc->objects.bufferNames, name));
  }

  GLContext* gc = nullptr;
  BufferApi gl{};
};

// ---- storage round trips ----

class BufferRoundTrip : public BufferObjects, public ::testing::WithParamInterface<EglApi> {};

// One long sequence on a single buffer: `want` is a copy in host memory that gets the same change
// as each successful write, and the buffer is read back whole after the writes. A step that also
// disturbs bytes outside its range therefore fails the next comparison. Steps depend on those
// before them, so a new write must update `want` too.
TEST_P(BufferRoundTrip, BytesTravelThroughTheStandInsBufferObjects) {
  ASSERT_NE(bind(GetParam()), nullptr);
  constexpr size_t kBytes = 4096;
  const std::vector<uint8_t> data = pattern(kBytes, 3);
  GLuint names[2] = {};
  gl.genBuffers(2, names);
  // Read before the data call, since the counter runs across the whole process and only its growth
  // means anything.
  const int creates = qmStandinCallCount("qm_bo_create_resource");
  gl.bindBuffer(GL_ARRAY_BUFFER, names[0]);
  gl.bufferData(GL_ARRAY_BUFFER, kBytes, data.data(), GL_DYNAMIC_DRAW);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_GT(qmStandinCallCount("qm_bo_create_resource"), creates);  // real storage behind it
  EXPECT_EQ(bound(0)->storageValid, 1);

  std::vector<uint8_t> got(kBytes);
  gl.getBufferSubData(GL_ARRAY_BUFFER, 0, kBytes, got.data());
  EXPECT_EQ(got, data);
  // Both patterns step by 7, so the patch differs from what it replaces in every byte by the same
  // amount: data[1000] is 7003 mod 256 = 91 and patch[0] is 200. No byte of a missed write could
  // match by chance.
  const std::vector<uint8_t> patch = pattern(100, 200);
  gl.bufferSubData(GL_ARRAY_BUFFER, 1000, 100, patch.data());
  std::vector<uint8_t> want = data;
  memcpy(want.data() + 1000, patch.data(), 100);
  gl.getBufferSubData(GL_ARRAY_BUFFER, 0, kBytes, got.data());
  EXPECT_EQ(got, want);

  // A copy into a second buffer, and within one buffer at equal offsets.
  gl.bindBuffer(GL_COPY_READ_BUFFER, names[0]);
  gl.bindBuffer(GL_COPY_WRITE_BUFFER, names[1]);
  gl.bufferData(GL_COPY_WRITE_BUFFER, 512, nullptr, GL_STATIC_DRAW);
  // The source range 960 to 1215 takes in the patched bytes 1000 to 1099, so the copy has to see
  // the sub-data write as well as the original data.
  gl.copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 960, 16, 256);
  // Source and destination are the same 32 bytes. The call is accepted and changes nothing, so
  // `want` stays as it is.
  gl.copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER, 64, 64, 32);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The copies are GPU work, which the stand-in carries out.
  EXPECT_EQ(gc->objects.bufferBindings[9].object->storageValid, 1);
  std::vector<uint8_t> copied(512);
  gl.getBufferSubData(GL_COPY_WRITE_BUFFER, 0, 512, copied.data());
  // Just bytes 16 to 271 are compared: the second buffer was given no data, so what lies around
  // the copied range is undefined.
  EXPECT_EQ(std::vector<uint8_t>(copied.begin() + 16, copied.begin() + 272),
            std::vector<uint8_t>(want.begin() + 960, want.begin() + 1216));
  // Within one buffer between ranges that touch but do not overlap.
  gl.copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER, 1000, 1100, 100);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The ranges are 1000 to 1099 and 1100 to 1199, with no byte in common, so memcpy is allowed on
  // the host copy as well.
  memcpy(want.data() + 1100, want.data() + 1000, 100);
  // Here the destination starts at 1050, inside the source range that ends at 1099. The refused
  // copy must leave the buffer alone, so `want` is not updated and the read that follows proves
  // it.
  gl.copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER, 1000, 1050, 100);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE)) << "overlapping ranges";
  gl.getBufferSubData(GL_ARRAY_BUFFER, 0, kBytes, got.data());
  EXPECT_EQ(got, want);

  // glMapBuffer hands out the shadow, filled from the storage by a GPU copy;
  // a range mapping without direct bits the shadow plus the offset, whose
  // bytes the unmap copies back.
  auto* p = static_cast<uint8_t*>(gl.mapBuffer(GL_ARRAY_BUFFER, GL_READ_WRITE));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, bound(0)->shadow);
  EXPECT_EQ(bound(0)->shadowCapacity, int64_t(kBytes));
  // The mapping has to show the earlier sub-data and GPU copy. A shadow filled before them, or not
  // filled at all, would differ from `want`.
  EXPECT_EQ(std::vector<uint8_t>(p, p + kBytes), want);
  EXPECT_EQ(gl.unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  p = static_cast<uint8_t*>(gl.mapBufferRange(GL_ARRAY_BUFFER, 256, 128, GL_MAP_WRITE_BIT));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, bound(0)->shadow + 256);
  EXPECT_EQ(bound(0)->mapOffset, 256);
  EXPECT_EQ(bound(0)->mapLength, 128);
  // The bytes go into the shadow; until the unmap the storage does not have them. The read after
  // the unmap is what proves the copy back, and that it covers bytes 256 to 383 alone.
  memset(p, 0x11, 128);
  memset(want.data() + 256, 0x11, 128);
  EXPECT_EQ(gl.unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  gl.getBufferSubData(GL_ARRAY_BUFFER, 0, kBytes, got.data());
  EXPECT_EQ(got, want);
  EXPECT_EQ(bound(0)->mapUsesShadow, 0);

  // Mappings of the storage itself: their bytes reach the stand-in's object.
  const int maps = qmStandinCallCount("qm_bo_map");

  // Invalidate and unsynchronised mappings go to the storage itself.
  for (GLbitfield bits : {GLbitfield(GL_MAP_INVALIDATE_RANGE_BIT), GLbitfield(GL_MAP_UNSYNCHRONIZED_BIT)}) {
    p = static_cast<uint8_t*>(gl.mapBufferRange(GL_ARRAY_BUFFER, 512, 64, GL_MAP_WRITE_BIT | bits));
    ASSERT_NE(p, nullptr) << bits;
    EXPECT_EQ(bound(0)->mapUsesShadow, 0);
    // A pointer inside the 4096 shadow bytes would mean the mapping had fallen back to the shadow,
    // even with the flag at 0.
    EXPECT_FALSE(p >= bound(0)->shadow && p < bound(0)->shadow + kBytes);
    // All 64 bytes are written, because the old contents of an invalidated range are undefined and
    // could not be compared afterwards.
    memset(p, 0x22, 64);
    memset(want.data() + 512, 0x22, 64);
    EXPECT_EQ(gl.unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
    gl.getBufferSubData(GL_ARRAY_BUFFER, 0, kBytes, got.data());
    EXPECT_EQ(got, want) << bits;
  }
  EXPECT_GT(qmStandinCallCount("qm_bo_map"), maps);

  // Flush-explicit: only the flushed ranges are written back; the recorded
  // starts count from the buffer's start.
  p = static_cast<uint8_t*>(
      gl.mapBufferRange(GL_ARRAY_BUFFER, 2048, 1024, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
  ASSERT_NE(p, nullptr);
  // The whole mapped range is filled but just 50 of its 1024 bytes are flushed, so an unmap that
  // copied everything back would show up as 0x33 between the flushed ranges.
  memset(p, 0x33, 1024);
  for (int i = 0; i < 5; ++i) gl.flushMappedBufferRange(GL_ARRAY_BUFFER, 100 * i, 10);
  ASSERT_EQ(bound(0)->flushedCount, 5);
  // glFlushMappedBufferRange takes an offset from the start of the mapping. The second flush
  // passes 100, the mapping starts at 2048, and the recorded offset is 2148.
  EXPECT_EQ(bound(0)->flushedRanges[1].offset, 2048u + 100u);
  for (int i = 0; i < 5; ++i) memset(want.data() + 2048 + 100 * i, 0x33, 10);
  EXPECT_EQ(gl.unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  gl.getBufferSubData(GL_ARRAY_BUFFER, 0, kBytes, got.data());
  EXPECT_EQ(got, want);
  gl.deleteBuffers(2, names);
}

INSTANTIATE_TEST_SUITE_P(Apis, BufferRoundTrip, ::testing::Values(EglApi::Compat, EglApi::ES2));

// A failed glBufferData must leave an object that can be used again. The failure is armed for one
// creation and after the bind, so it strikes the data call, and the second data call on the same
// object can succeed.
TEST_F(BufferObjects, AFailedAllocationRecordsOutOfMemoryAndLeavesTheObjectEmpty) {
  ASSERT_NE(bind(), nullptr);
  gl.bindBuffer(GL_ARRAY_BUFFER, 5);
  qmStandinFailNext("qm_bo_create_resource", 1);
  gl.bufferData(GL_ARRAY_BUFFER, 1024, nullptr, GL_STREAM_DRAW);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(bound(0)->storageValid, 0);
  EXPECT_EQ(bound(0)->size, 0u);  // no storage of the new size: no range inside it
  // The usage of the failed call is kept although its size is not.
  EXPECT_EQ(bound(0)->usage, GLenum(GL_STREAM_DRAW));
  const std::vector<uint8_t> data = pattern(1024, 9);
  gl.bufferData(GL_ARRAY_BUFFER, 1024, data.data(), GL_STATIC_DRAW);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound(0)->storageValid, 1);
  std::vector<uint8_t> got(1024);
  gl.getBufferSubData(GL_ARRAY_BUFFER, 0, 1024, got.data());
  EXPECT_EQ(got, data);
}

// The same sequence in two APIs with opposite results. In ES 2 the old size and the mapping both
// survive the refused call; on the desktop the new size and data take effect and the mapping is
// gone.
TEST_F(BufferObjects, ReSpecifyingAMappedBuffer) {
  // ES 2 refuses; desktop GL ends the mapping first, so no pointer into the
  // old storage stays handed out.
  ASSERT_NE(bind(EglApi::ES2), nullptr);
  gl.bindBuffer(GL_ARRAY_BUFFER, 1);
  gl.bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  ASSERT_NE(gl.mapBufferRange(GL_ARRAY_BUFFER, 0, 64, GL_MAP_WRITE_BIT), nullptr);
  gl.bufferData(GL_ARRAY_BUFFER, 128, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(bound(0)->size, 64u);
  EXPECT_EQ(bound(0)->mapped, 1);

  ASSERT_NE(bind(EglApi::Compat), nullptr);
  gl.bindBuffer(GL_ARRAY_BUFFER, 1);
  gl.bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  ASSERT_NE(gl.mapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
  const std::vector<uint8_t> data = pattern(256, 1);
  gl.bufferData(GL_ARRAY_BUFFER, 256, data.data(), GL_STATIC_DRAW);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Starts at -1, and the pointer below starts as a non-null address, so a query that wrote
  // nothing could not pass for one that reported an ended mapping.
  GLint mapped = -1;
  gl.getBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
  EXPECT_EQ(mapped, 0);
  void* pointer = &mapped;
  gl.getBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
  EXPECT_EQ(pointer, nullptr);
  std::vector<uint8_t> got(256);
  gl.getBufferSubData(GL_ARRAY_BUFFER, 0, 256, got.data());
  EXPECT_EQ(got, data);
}

// A draw not yet submitted reads a dynamic buffer that stays mapped between
// writes: a mapping without GL_MAP_UNSYNCHRONIZED_BIT submits the draw before
// the CPU may write, whatever else the access asks; an unsynchronised one
// does not.
TEST_F(BufferObjects, OnlyAnUnsynchronisedMappingLetsAPendingDrawGoUnsubmitted) {
  ASSERT_NE(bind(), nullptr);
  auto enableClientState = proc<void (*)(GLenum)>("glEnableClientState");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(enableClientState && drawArrays && flush);
  const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  struct Case {
    const char* name;
    GLbitfield access;
    int submitted;
  } cases[] = {
      {"write", GL_MAP_WRITE_BIT, 1},
      {"write, invalidating the range", GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT, 1},
      {"write, unsynchronised", GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT, 0},
      {"write, invalidating the range, unsynchronised",
       GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT, 0},
  };
  // The usage matters: the dynamic buffer is the kind that stays mapped between writes. The null
  // pointer given to glVertexPointer is then offset 0 in this buffer, which makes the draws below
  // read the memory that gets mapped.
  gl.bindBuffer(GL_ARRAY_BUFFER, 5);
  gl.bufferData(GL_ARRAY_BUFFER, sizeof triangle, triangle, GL_DYNAMIC_DRAW);
  gl.vertexPointer(3, GL_FLOAT, 0, nullptr);
  enableClientState(GL_VERTEX_ARRAY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drawArrays(GL_TRIANGLES, 0, 3);
    // Taken after the draw, so the difference counts what the mapping submits and nothing that the
    // draw itself caused.
    const int before = qmStandinSubmissionCount();
    // Twelve bytes are three floats, the first vertex, so the mapped range is one the waiting draw
    // reads.
    auto* p = static_cast<float*>(gl.mapBufferRange(GL_ARRAY_BUFFER, 0, 12, c.access));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qmStandinSubmissionCount() - before, c.submitted);
    p[0] = 0.5f;
    EXPECT_EQ(gl.unmapBuffer(GL_ARRAY_BUFFER), GLboolean(GL_TRUE));
    // Submits what is still waiting. Without it the draw of an unsynchronised case would carry
    // over into the next case.
    flush();
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// An object with size 0 has no range that 48 bytes could fit in, yet the call succeeds at offset
// 0: it acts like glBufferData with GL_STREAM_DRAW. The second half shows that a null pointer
// still sets the size, 16, with no data to copy.
TEST_F(BufferObjects, SubDataIntoAnEmptyBufferAtOffsetZeroSpecifiesIt) {
  ASSERT_NE(bind(), nullptr);
  gl.bindBuffer(GL_ARRAY_BUFFER, 3);
  const std::vector<uint8_t> data = pattern(48, 4);
  gl.bufferSubData(GL_ARRAY_BUFFER, 0, 48, data.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound(0)->size, 48u);
  EXPECT_EQ(bound(0)->usage, GLenum(GL_STREAM_DRAW));
  std::vector<uint8_t> got(48);
  gl.getBufferSubData(GL_ARRAY_BUFFER, 0, 48, got.data());
  EXPECT_EQ(got, data);
  gl.bindBuffer(GL_ARRAY_BUFFER, 4);
  gl.bufferSubData(GL_ARRAY_BUFFER, 0, 16, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound(0)->size, 16u);
}

// ---- checks and their order ----

TEST_F(BufferObjects, ChecksRecordTheFirstFailingErrorAndChangeNothing) {
  ASSERT_NE(bind(), nullptr);
  gl.bindBuffer(GL_ARRAY_BUFFER, 1);
  gl.bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  // The same buffer at a second point lets the copy cases overlap: reading 0 to 15 and writing 8
  // to 23 goes through two targets but one object, so the check must compare objects and not
  // targets.
  gl.bindBuffer(GL_COPY_READ_BUFFER, 1);
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  // Some rows break several rules at once to pin the order. Size -1 with nothing bound and usage 0
  // gives the size error; size 8 with the same faults gives the binding error, so size comes
  // before binding and binding before usage. The rows with INT64_MAX and INT64_MIN offsets make a
  // plain offset + size, or a difference of offsets, overflow.
  const Case cases[] = {
      {"data: bad target", [&] { gl.bufferData(GL_TEXTURE_2D, 8, nullptr, GL_STATIC_DRAW); }, GL_INVALID_ENUM},
      {"data: size before binding", [&] { gl.bufferData(GL_PIXEL_PACK_BUFFER, -1, nullptr, 0); }, GL_INVALID_VALUE},
      {"data: nothing bound", [&] { gl.bufferData(GL_PIXEL_PACK_BUFFER, 8, nullptr, 0); }, GL_INVALID_OPERATION},
      {"data: usage", [&] { gl.bufferData(GL_ARRAY_BUFFER, 8, nullptr, GL_RGBA); }, GL_INVALID_ENUM},
      {"sub: past the end", [&] { gl.bufferSubData(GL_ARRAY_BUFFER, 60, 8, "12345678"); }, GL_INVALID_VALUE},
      {"sub: negative size", [&] { gl.bufferSubData(GL_ARRAY_BUFFER, 4, -1, "x"); }, GL_INVALID_VALUE},
      {"get: huge offset", [&] { char b[4]; gl.getBufferSubData(GL_ARRAY_BUFFER, INT64_MAX, 4, b); }, GL_INVALID_VALUE},
      {"copy: write point empty", [&] { gl.copyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, 4); }, GL_INVALID_OPERATION},
      {"copy: overlap", [&] { gl.copyBufferSubData(GL_COPY_READ_BUFFER, GL_ARRAY_BUFFER, 0, 8, 16); }, GL_INVALID_VALUE},
      {"copy: extreme offsets", [&] { gl.copyBufferSubData(GL_COPY_READ_BUFFER, GL_ARRAY_BUFFER, INT64_MIN, INT64_MAX, 4); }, GL_INVALID_VALUE},
      {"map: access", [&] { gl.mapBuffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW); }, GL_INVALID_ENUM},
      {"range: read with invalidate, unbound", [&] { gl.mapBufferRange(GL_PIXEL_PACK_BUFFER, 0, 4, GL_MAP_READ_BIT | GL_MAP_INVALIDATE_RANGE_BIT); }, GL_INVALID_OPERATION},
      {"range: flush without write", [&] { gl.mapBufferRange(GL_ARRAY_BUFFER, 0, 4, GL_MAP_READ_BIT | GL_MAP_FLUSH_EXPLICIT_BIT); }, GL_INVALID_OPERATION},
      {"range: past the end", [&] { gl.mapBufferRange(GL_ARRAY_BUFFER, 32, 64, GL_MAP_WRITE_BIT); }, GL_INVALID_VALUE},
      {"flush: not mapped", [&] { gl.flushMappedBufferRange(GL_ARRAY_BUFFER, 0, 4); }, GL_INVALID_OPERATION},
      {"unmap: not mapped", [&] { gl.unmapBuffer(GL_ARRAY_BUFFER); }, GL_INVALID_OPERATION},
      {"pointer: pname", [&] { void* v; gl.getBufferPointerv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &v); }, GL_INVALID_ENUM},
      {"gen: negative", [&] { GLuint n; gl.genBuffers(-1, &n); }, GL_INVALID_VALUE},
      {"delete: negative", [&] { gl.deleteBuffers(-1, nullptr); }, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(error(), c.error) << c.what;
    // The size is still that of the 64-byte store made above, and no refused map call has left the
    // buffer marked as mapped.
    EXPECT_EQ(bound(0)->size, 64u) << c.what;
    EXPECT_EQ(bound(0)->mapped, 0) << c.what;
  }
  // The first error stays.
  gl.bufferData(GL_TEXTURE_2D, 8, nullptr, GL_STATIC_DRAW);
  // On its own this call would record GL_INVALID_VALUE. GL keeps the earlier error until it is
  // read, so the bad target is what gets reported.
  gl.bufferData(GL_ARRAY_BUFFER, -1, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  // glGetBufferParameteriv writes 0 after an error.
  GLint v = 77;
  // Nothing is bound at this point. The 77 put in beforehand shows that the 0 was really written.
  gl.getBufferParameteriv(GL_PIXEL_PACK_BUFFER, GL_BUFFER_SIZE, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(v, 0);
  // glMapBuffer records read and write access flags whatever the access.
  ASSERT_NE(gl.mapBuffer(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  // The value 3 is GL_MAP_READ_BIT (1) plus GL_MAP_WRITE_BIT (2), although the mapping was asked
  // for as read only.
  gl.getBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_ACCESS_FLAGS, &v);
  EXPECT_EQ(v, 3);
  GLint64 l = 0;
  gl.getBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_MAP_LENGTH, &l);
  EXPECT_EQ(l, 64);
  // The mapping has to end here, as a buffer that is already mapped cannot be mapped again.
  gl.unmapBuffer(GL_ARRAY_BUFFER);
  // A direct flush-explicit mapping records no ranges and reports nothing.
  ASSERT_NE(gl.mapBufferRange(GL_ARRAY_BUFFER, 0, 32,
                              GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_INVALIDATE_BUFFER_BIT),
            nullptr);
  // Asking to invalidate the buffer sends the mapping to the storage itself, so there is no shadow
  // range to copy back at the unmap and the flushed count stays at 0.
  gl.flushMappedBufferRange(GL_ARRAY_BUFFER, 0, 8);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(bound(0)->flushedCount, 0);
  gl.unmapBuffer(GL_ARRAY_BUFFER);
}

// ES 1 refuses usages and targets that the desktop accepts. The refused calls leave the buffer as
// it was, which the size of 16 at the end confirms.
TEST_F(BufferObjects, GlesOneTakesTheNarrowerListsAndIgnoresTheRest) {
  ASSERT_NE(bind(EglApi::ES1), nullptr);
  gl.bindBuffer(GL_ARRAY_BUFFER, 2);
  gl.bufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STREAM_DRAW);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  gl.bufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_DYNAMIC_DRAW);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The error is read once, after the data call, so this bind and that call share one check: the
  // test does not tell which of them recorded it.
  gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 3);
  gl.bufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  GLint v = 0;
  gl.getBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &v);
  EXPECT_EQ(v, 16);
  gl.getBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_ACCESS, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
}

// ---- names, binding and lifetime ----

TEST_F(BufferObjects, NamesBindingAndDeletion) {
  ASSERT_NE(bind(), nullptr);
  // A name never generated is created and reserved by its first bind.
  gl.bindBuffer(GL_ARRAY_BUFFER, 900);
  EXPECT_EQ(gl.isBuffer(900), GLboolean(GL_TRUE));
  GLuint gen = 0;
  gl.genBuffers(1, &gen);
  // Generating reserves the name, but there is no buffer object behind it until the first bind.
  EXPECT_EQ(gl.isBuffer(gen), GLboolean(GL_FALSE));

  // Rebinding the bound name at a point other than the element array calls
  // no device hook.
  gBindBufferHook = __glDeviceGet<kDevBindBuffer>(gc->deviceTable);
  __glDeviceStore<kDevBindBuffer>(gc->deviceTable, &countBindBuffer);
  gBindBufferCalls = 0;
  gl.bindBuffer(GL_ARRAY_BUFFER, 900);
  EXPECT_EQ(gBindBufferCalls, 0);
  gl.bindBuffer(GL_PIXEL_PACK_BUFFER, 900);
  EXPECT_EQ(gBindBufferCalls, 1);
  // Put back before the deletion below, which is not meant to run through the spy.
  __glDeviceStore<kDevBindBuffer>(gc->deviceTable, gBindBufferHook);

  // Deleting a buffer held only by this context unbinds it everywhere and
  // destroys it; the name can be generated again.
  gl.bufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  // With a buffer bound the pointer is an offset. A value other than zero is used so that the
  // later check for a null pointer can tell a cleared array from an untouched one.
  gl.vertexPointer(3, GL_FLOAT, 0, reinterpret_cast<const void*>(0xb0));
  // Takes two references, since the indexed call also binds the general uniform point.
  gl.bindBufferBase(GL_UNIFORM_BUFFER, 2, 900);
  GLBufferObject* b = lookup(900);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->refCount, 5);  // the array, pack and uniform points, the array, the indexed slot
  const int objects = qmStandinObjectCount();
  gl.deleteBuffers(1, std::vector<GLuint>{900}.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(lookup(900), nullptr);
  EXPECT_EQ(gl.isBuffer(900), GLboolean(GL_FALSE));
  EXPECT_EQ(bound(0), nullptr);
  EXPECT_EQ(gc->objects.bufferIndexed[7][2].buffer, nullptr);
  EXPECT_EQ(gc->vertexArrays.defaultArrayState.buffers[0], nullptr);
  EXPECT_EQ(gc->vertexArrays.defaultArrayState.arrays[0].bufferName, 0u);
  EXPECT_LT(qmStandinObjectCount(), objects);
  // The array's offset into the deleted buffer is not kept as a client
  // address: a draw from it reads nothing.
  EXPECT_EQ(gc->vertexArrays.defaultArrayState.arrays[0].pointer, nullptr);
  using EnableFn = void (*)(GLenum);
  using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
  // The array is enabled but has neither a buffer nor an address. Had the old offset been kept,
  // this draw would read client memory at 0xb0.
  reinterpret_cast<EnableFn>(eglGetProcAddress("glEnableClientState"))(GL_VERTEX_ARRAY);
  reinterpret_cast<DrawArraysFn>(eglGetProcAddress("glDrawArrays"))(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// The element array binding belongs to the vertex array object. With the second one bound,
// deleting the name cannot reach the binding in the first, so the buffer lives on under its
// deleted name until that binding is replaced.
TEST_F(BufferObjects, ABufferAnotherVertexArrayHoldsStaysUntilReleased) {
  ASSERT_NE(bind(), nullptr);
  GLuint vaos[2] = {};
  gl.genVertexArrays(2, vaos);
  gl.bindVertexArray(vaos[0]);
  gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 7);
  GLBufferObject* b = bound(1);
  ASSERT_NE(b, nullptr);
  gl.bindVertexArray(vaos[1]);
  gl.deleteBuffers(1, std::vector<GLuint>{7}.data());
  EXPECT_EQ(gl.isBuffer(7), GLboolean(GL_FALSE));
  EXPECT_EQ(lookup(7), b);
  EXPECT_TRUE(b->flags & kGLBufferDeletedByApp);
  // Binding the name again binds the same object.
  gl.bindBuffer(GL_ARRAY_BUFFER, 7);
  EXPECT_EQ(bound(0), b);
  // Drops the reference just taken, so that the first vertex array is again the last holder and
  // its release is what destroys the buffer. From then on b dangles; the test asks for the name
  // instead.
  gl.bindBuffer(GL_ARRAY_BUFFER, 0);
  // The vertex array object lets go: the buffer goes with it.
  gl.bindVertexArray(vaos[0]);
  gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  EXPECT_EQ(lookup(7), nullptr);
}

// Deletion in one context does not undo bindings in another. Three buffers are each held in a
// different kind of place by the second context, deleted by the first, and must disappear one at a
// time as the second lets go.
TEST_F(BufferObjects, ABufferASharingContextHoldsOutlivesItsDeletion) {
  ASSERT_NE(bind(), nullptr);
  EGLContext first = made_.back();
  EGLContext second = qmtest::eglCreate(EglApi::Compat, first);
  ASSERT_NE(second, EGL_NO_CONTEXT);
  made_.push_back(second);
  GLContext* gcFirst = gc;
  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, second));
  gc = qmtest::eglCurrentGLContext();
  // Both contexts must use one name table, otherwise names 11 to 13 would be different objects in
  // each and the rest would prove nothing.
  ASSERT_EQ(gc->objects.bufferNames, gcFirst->objects.bufferNames);
  // The second context holds buffer 11 in an indexed slot, buffer 12 in an
  // array of its default vertex-array state and buffer 13 at a point.
  gl.bindBufferRange(GL_UNIFORM_BUFFER, 1, 11, 0, 16);
  // The indexed call bound buffer 11 at the general point as well. Clearing that leaves the
  // indexed slot as the one holder this test is about.
  gl.bindBuffer(GL_UNIFORM_BUFFER, 0);
  gl.bindBuffer(GL_ARRAY_BUFFER, 12);
  gl.bufferData(GL_ARRAY_BUFFER, 32, nullptr, GL_STATIC_DRAW);
  gl.vertexPointer(2, GL_FLOAT, 0, nullptr);
  // The array took its own reference when glVertexPointer was called, so unbinding the point
  // leaves buffer 12 held by the array alone.
  gl.bindBuffer(GL_ARRAY_BUFFER, 0);
  gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 13);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, first));
  gc = gcFirst;
  const GLuint names[3] = {11, 12, 13};
  gl.deleteBuffers(3, names);
  for (GLuint n : names) {
    EXPECT_EQ(gl.isBuffer(n), GLboolean(GL_FALSE)) << n;
    ASSERT_NE(lookup(n), nullptr) << n;  // still held by the second context
  }

  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, second));
  gc = qmtest::eglCurrentGLContext();
  EXPECT_EQ(gc->objects.bufferIndexed[7][1].buffer, lookup(11));
  EXPECT_EQ(gc->vertexArrays.defaultArrayState.buffers[0], lookup(12));
  EXPECT_EQ(lookup(12)->size, 32u);  // still a live record
  // Binding 0 releases the slot, the last reference to buffer 11, and the name is gone at once.
  // The next two steps do the same for the array and for the plain binding point.
  gl.bindBufferBase(GL_UNIFORM_BUFFER, 1, 0);
  EXPECT_EQ(lookup(11), nullptr);
  gl.vertexPointer(2, GL_FLOAT, 0, nullptr);  // no buffer bound: a client array
  EXPECT_EQ(lookup(12), nullptr);
  gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  EXPECT_EQ(lookup(13), nullptr);
}

// A buffer drawn from by one context before it had a data store (its bare
// header bound as the index buffer or in a vertex slot) gets its store from
// another context of the share group: the header is freed, and the first
// context's bindings let go of it, so its next draw does not touch it.
TEST_F(BufferObjects, ABufferGivenAStoreByAnotherContextLeavesTheFirstOnesBindings) {
  ASSERT_NE(bind(), nullptr);
  auto enableClientState = proc<void (*)(GLenum)>("glEnableClientState");
  auto drawArrays = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto drawElements = proc<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  ASSERT_TRUE(enableClientState && drawArrays && drawElements);
  EGLContext first = made_.back();
  EGLContext second = qmtest::eglCreate(EglApi::Compat, first);
  ASSERT_NE(second, EGL_NO_CONTEXT);
  made_.push_back(second);
  static const float kVertices[8] = {};
  static const uint16_t kIndices[4] = {};
  struct Row {
    GLenum target;
    GLuint name;
  };
  // One row per place that can hold the bare header: the index buffer binding and vertex slot 0.
  // Separate names keep the second row from starting with a buffer that already has a store.
  for (const Row row : {Row{GL_ELEMENT_ARRAY_BUFFER, 31}, Row{GL_ARRAY_BUFFER, 32}}) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, second));
    gc = qmtest::eglCurrentGLContext();
    HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc, nullptr);
    enableClientState(GL_VERTEX_ARRAY);
    gl.bindBuffer(row.target, row.name);
    // In the index row no array buffer is bound, so the vertices come from client memory; in the
    // vertex row the null pointer means offset 0 in the empty buffer.
    gl.vertexPointer(2, GL_FLOAT, 0, row.target == GL_ARRAY_BUFFER ? nullptr : kVertices);
    if (row.target == GL_ARRAY_BUFFER)
      drawArrays(GL_POINTS, 0, 1);
    else
      drawElements(GL_POINTS, 1, GL_UNSIGNED_SHORT, nullptr);
    // Drops whatever the draw from a buffer without a store recorded. That result is not what is
    // tested here, and it must not leak into the later checks.
    error();
    // Kept as a number because the header is freed further down: comparing addresses as integers
    // stays valid where using the old pointer would not.
    const auto header = reinterpret_cast<uintptr_t>(lookup(row.name)->hw);
    const auto index = [&] { return reinterpret_cast<uintptr_t>(hwc->vertexInput.index.buffer); };
    const auto slot = [&] { return reinterpret_cast<uintptr_t>(hwc->vertexInput.slots[0].buffer); };
    // Makes sure the draw really left the header in the binding. Otherwise the checks after the
    // data call would pass without testing anything.
    ASSERT_EQ(row.target == GL_ARRAY_BUFFER ? slot() : index(), header);

    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, first));
    gc = qmtest::eglCurrentGLContext();
    gl.bindBuffer(row.target, row.name);
    gl.bufferData(row.target, 64, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_NE(reinterpret_cast<uintptr_t>(lookup(row.name)->hw), header);
    // Both lambdas still read the second context's hardware state, though the first context is
    // current now. It must be clear already, before the second context runs again.
    EXPECT_NE(index(), header);
    EXPECT_NE(slot(), header);

    // The context that drew draws again, from client arrays.
    ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, second));
    gc = qmtest::eglCurrentGLContext();
    // Unbinding both points makes the arrays and indices below client memory, and leaves the
    // second context without bindings for the next row.
    gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    gl.bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl.vertexPointer(2, GL_FLOAT, 0, kVertices);
    drawElements(GL_POINTS, 1, GL_UNSIGNED_SHORT, kIndices);
    drawArrays(GL_POINTS, 0, 1);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

// The texture is built by hand on the stack and linked into the buffer's list of users, so the spy
// must stand in for the device, which would find no hardware texture to work on. Deletion has to
// clear the texture's buffer pointer and make one device call with attach 0.
TEST_F(BufferObjects, ADestroyedBufferDetachesItsBufferTextures) {
  ASSERT_NE(bind(), nullptr);
  gl.bindBuffer(GL_TEXTURE_BUFFER, 21);
  GLBufferObject* b = bound(5);
  ASSERT_NE(b, nullptr);
  GLTextureObject texture{};
  texture.bufferObject = b;
  auto* node = static_cast<GLBufferTextureNode*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferTextureNode)));
  ASSERT_NE(node, nullptr);
  node->texture = &texture;
  b->textureUsers = node;
  auto* saved = __glDeviceGet<kDevTexBuffer>(gc->deviceTable);
  __glDeviceStore<kDevTexBuffer>(gc->deviceTable, &recordTexBuffer);
  gTexBufferCalls.clear();
  gl.deleteBuffers(1, std::vector<GLuint>{21}.data());
  // Restored before the checks, because a failing ASSERT returns early and would leave the spy in
  // the device table.
  __glDeviceStore<kDevTexBuffer>(gc->deviceTable, saved);
  EXPECT_EQ(texture.bufferObject, nullptr);
  ASSERT_EQ(gTexBufferCalls.size(), 1u);
  EXPECT_EQ(gTexBufferCalls[0].first, &texture);
  EXPECT_EQ(gTexBufferCalls[0].second, 0u);
}

// A buffer texture reads its buffer's store: each new data store of the
// buffer (glBufferData again, larger, smaller, one texel) is attached to the
// texture again, so its storage and sampling view are the new store's and
// its texel count the new size's, never the freed store's.
TEST_F(BufferObjects, ABufferTextureIsAttachedAgainToEachNewDataStore) {
  ASSERT_NE(bind(), nullptr);
  auto bindTexture = reinterpret_cast<void (*)(GLenum, GLuint)>(eglGetProcAddress("glBindTexture"));
  auto texBuffer = reinterpret_cast<void (*)(GLenum, GLenum, GLuint)>(eglGetProcAddress("glTexBuffer"));
  auto deleteTextures = reinterpret_cast<void (*)(GLsizei, const GLuint*)>(eglGetProcAddress("glDeleteTextures"));
  ASSERT_TRUE(bindTexture && texBuffer && deleteTextures);
  const std::vector<uint8_t> data = pattern(4096, 9);
  gl.bindBuffer(GL_TEXTURE_BUFFER, 31);
  gl.bufferData(GL_TEXTURE_BUFFER, 256, data.data(), GL_STATIC_DRAW);
  bindTexture(GL_TEXTURE_BUFFER, 32);
  texBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, 31);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  GLBufferObject* b = lookup(31);
  const auto* t = static_cast<const GLTextureObject*>(__glLookupObject(gc, gc->textures.textureNames, 32));
  ASSERT_TRUE(b && t && t->hwTexture);

  struct Case {
    GLsizeiptr size;
    bool withData;
  };
  // A GL_RGBA32F texel takes 16 bytes, so the sizes give 16, 256, 1 and 64 texels. They cover the
  // same size again, growth without data, the smallest store and growth with data.
  for (const Case c : {Case{256, true}, Case{4096, false}, Case{16, true}, Case{1024, true}}) {
    SCOPED_TRACE(c.size);
    gl.bufferData(GL_TEXTURE_BUFFER, c.size, c.withData ? data.data() : nullptr, GL_DYNAMIC_DRAW);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    ASSERT_NE(b->hw, nullptr);
    HwResourceRecord* store = b->hw->holder;
    ASSERT_NE(store, nullptr);
    // Read again in each round, after the data call, as attaching the new store may change what
    // the texture points at.
    const HwTexture* hw = t->hwTexture;
    EXPECT_EQ(hw->storage, store);
    ASSERT_NE(hw->samplingView, nullptr);
    EXPECT_EQ(hw->samplingView->resource, __glQ7ExcRecordResource(store));
    // The view spans the store it names and no more (16 bytes a texel).
    EXPECT_LE(uint64_t(hw->samplingView->elementCount) * 16, uint64_t(__glQ7ExcRecordResource(store)->width));
    // Two bounds and not an equality, since a store can be wider than the size asked for. For 16
    // bytes the view needs at least one element, but may not run past the width of the resource.
    EXPECT_GE(uint64_t(hw->samplingView->elementCount) * 16, uint64_t(c.size));
    EXPECT_EQ(t->images[0][0].width, int32_t(c.size / 16));
  }
  const GLuint name = 32;
  deleteTextures(1, &name);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// ---- indexed bindings ----

TEST_F(BufferObjects, IndexedBindingsCheckAndBindTheGeneralPointToo) {
  ASSERT_NE(bind(), nullptr);
  gl.bindBuffer(GL_UNIFORM_BUFFER, 40);
  // Cleared so that the dirty bit checked below can only come from the bindings made after this
  // line.
  gc->state.pendingDirty.words[kGLDirtyProgram] = 0;
  gl.bindBufferRange(GL_UNIFORM_BUFFER, 3, 41, 16, 32);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gc->objects.bufferBindings[7].name, 41u);
  const GLIndexedBufferBinding& slot = gc->objects.bufferIndexed[7][3];
  EXPECT_EQ(slot.name, 41u);
  EXPECT_EQ(slot.buffer, bound(7));
  EXPECT_EQ(slot.offset, 16);
  EXPECT_EQ(slot.size, 32);
  EXPECT_TRUE(gc->state.pendingDirty.words[kGLDirtyProgram] & kGLDirtyUniformBuffers);
  gl.bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 1, 42);
  EXPECT_EQ(gc->objects.bufferBindings[6].name, 42u);
  // glBindBufferBase has no size, and -1 in the slot marks that no range was given.
  EXPECT_EQ(gc->objects.bufferIndexed[6][1].size, -1);

  // Set by hand so the cases do not depend on the device's limit: offset 4 is misaligned, and
  // offset 8 is accepted further down.
  gc->limits.uniformBufferOffsetAlignment = 8;
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum error;
  };
  // Buffer 0 does not excuse everything: offset 4 is refused for its alignment, and a feedback
  // size of 6 for not being a multiple of 4. Index 36 for uniform buffers and 4 for feedback are
  // out of range.
  const Case cases[] = {
      {"base: target", [&] { gl.bindBufferBase(GL_ARRAY_BUFFER, 0, 1); }, GL_INVALID_ENUM},
      {"base: index", [&] { gl.bindBufferBase(GL_UNIFORM_BUFFER, 36, 1); }, GL_INVALID_VALUE},
      {"base: feedback index", [&] { gl.bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 4, 1); }, GL_INVALID_VALUE},
      {"range: size 0", [&] { gl.bindBufferRange(GL_UNIFORM_BUFFER, 0, 1, 0, 0); }, GL_INVALID_VALUE},
      {"range: alignment, buffer 0", [&] { gl.bindBufferRange(GL_UNIFORM_BUFFER, 0, 0, 4, -5); }, GL_INVALID_VALUE},
      {"range: feedback multiple of 4, buffer 0", [&] { gl.bindBufferRange(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0, 0, 6); }, GL_INVALID_VALUE},
      {"offset: target", [&] { gl.bindBufferOffsetEXT(GL_UNIFORM_BUFFER, 0, 1, 0); }, GL_INVALID_ENUM},
      {"offset: multiple of 4", [&] { gl.bindBufferOffsetEXT(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 1, 2); }, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(error(), c.error) << c.what;
    // The refused calls name buffer 1 or 0, so 41 still being bound shows that the checks come
    // before the general point is changed.
    EXPECT_EQ(gc->objects.bufferBindings[7].name, 41u) << c.what;
  }
  // Buffer 0 skips the sign checks only.
  gl.bindBufferRange(GL_UNIFORM_BUFFER, 0, 0, 8, -5);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Transform feedback active refuses the feedback point.
  gc->draw.transformFeedbackActive = 1;
  gl.bindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gl.bindBufferOffsetEXT(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 1, 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The flag was set directly, with no capture running, so it must be cleared by hand before the
  // next bind can be accepted.
  gc->draw.transformFeedbackActive = 0;
  gl.bindBufferOffsetEXT(GL_TRANSFORM_FEEDBACK_BUFFER, 2, 43, 8);
  EXPECT_EQ(gc->objects.bufferIndexed[6][2].offset, 8);
  EXPECT_EQ(gc->objects.bufferIndexed[6][2].name, 43u);
}

}  // namespace
