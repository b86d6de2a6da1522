// ATI object buffers on an in-process context whose device records buffer
// storage: creation with the usage mapping, the buffer queries, updates,
// the array commands with their temporary bindings put back (after errors
// of the called commands too, and with the same object when another context
// deleted it meanwhile), the array queries, the element array and its
// draws; then both ATI families through the loader.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "driver/context.h"
#include "gl/context.h"
#include "gl/enable.h"
#include "gl/nametable.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// One record per call of the device's buffer data slot, so a test can compare the usage the device
// is handed with the usage the ATI query answers for the same buffer.
struct Storage {
  uint32_t name;
  uint32_t usage;
  uint64_t size;
  uint32_t point;
};
std::vector<Storage> gStorage;
// One update that reaches the device adds two entries, so a size of 2 stands for one update and a
// refused update leaves the size as it was.
std::vector<uint64_t> gSubData;  // offset, size pairs
// What the device flags slot reports. SetUp returns it to 0, and the creation test changes it per
// case to steer the usage mapping.
uint64_t gDeviceFlags = 0;

// Name, usage and size are read from the buffer object and not from arguments, so the record shows
// what the object already held when the device was called.
uint32_t bufferData(GLContext*, GLBufferObject* b, uint32_t point, const void*) {
  gStorage.push_back({b->name, b->usage, b->size, point});
  return 1;
}
uint32_t bufferSubData(GLContext*, GLBufferObject*, uint32_t, uint64_t offset, uint64_t size,
                       const void*) {
  gSubData.push_back(offset);
  gSubData.push_back(size);
  return 1;
}
void deviceFlags(GLContext*, uint64_t* flags) { *flags = gDeviceFlags; }

// The element draw's slot: what it was called with and what was bound then.
struct ElementDraw {
  GLenum mode;
  GLsizei count;
  GLenum type;
  const void* indices;
  GLuint elementBinding;
};
std::vector<ElementDraw> gElementDraws;
// Stands in for the core element draw. It has to read the element binding during the call: the ATI
// draw puts the old binding back before it returns, so a test looking afterwards would see the
// restored name.
void drawElementsSpy(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  auto* gc = static_cast<GLContext*>(qmctx::tCurrent);
  gElementDraws.push_back({mode, count, type, indices, gc->objects.bufferBindings[1].name});
}

// Gives a buffer offset the pointer form in which the array state keeps it, so 6 is compared as a
// pointer of value 6.
const void* at(uintptr_t offset) { return reinterpret_cast<const void*>(offset); }

// Works on one context's own table, so a test that makes a second context has to call it for that
// one too. Bind and delete get null slots: those operations run here without a device function
// behind them.
void storeDevice(GLContext* gc) {
  __glDeviceStore<kDevBindBuffer>(gc->deviceTable, nullptr);
  __glDeviceStore<kDevDeleteBufferObject>(gc->deviceTable, nullptr);
  __glDeviceStore<kDevBufferData>(gc->deviceTable, &bufferData);
  __glDeviceStore<kDevBufferSubData>(gc->deviceTable, &bufferSubData);
  __glDeviceStore<kDevGetDeviceFlags>(gc->deviceTable, &deviceFlags);
}

// Fixture with one current context, gc, and a second one, other, that a test may fill in. The
// recording globals outlive a test, so SetUp clears them before the context is made.
class AtiObjectBuffers : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gStorage.clear();
    gSubData.clear();
    gElementDraws.clear();
    gDeviceFlags = 0;
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    storeDevice(gc);
    // Drops an error left over from creation, so that the first check of a test sees just what its
    // own commands recorded.
    error();
  }
  void TearDown() override {
    // Each context is made current before it is destroyed. The null test covers tests that never
    // make the second context, and a SetUp that stopped because creation failed.
    for (GLContext* c : {other, gc}) {
      if (!c) continue;
      qmctx::tCurrent = c;
      __glDestroyContext(c);
    }
    // Counted after both contexts are gone, since buffers in a shared name table can outlive the
    // first of them. A reference that a temporary binding failed to give back could show up here
    // as a live block.
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Reads and clears the field directly instead of calling glGetError, so it also works while a
  // test has the context marked as inside begin/end.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Point 0 is the array buffer binding and point 1 the element array buffer binding, as the
  // tests' BindBuffer calls show.
  GLuint binding(uint32_t point) const { return gc->objects.bufferBindings[point].name; }
  GLVertexArrayState& arrays() { return *gc->vertexArrays.currentArrayState; }
  // The result starts at -7, which no test expects as a real answer. Getting -7 back therefore
  // means that the command wrote nothing.
  GLint query(GLenum array, GLenum pname) {
    GLint v = -7;
    __glim_GetArrayObjectivATI(array, pname, &v);
    return v;
  }

  GLContext* gc = nullptr;
  GLContext* other = nullptr;
};

// The flag 0x20000 matters for dynamic buffers alone: their stored usage turns from
// GL_DYNAMIC_DRAW into GL_STREAM_DRAW, while the query goes on answering GL_DYNAMIC_ATI. Static
// buffers map the same way with and without it. The core token GL_STATIC_DRAW and the update token
// GL_PRESERVE_ATI are both refused as a usage.
TEST_F(AtiObjectBuffers, NewBuffersMapTheirUsageAndLeaveTheBindingAlone) {
  const struct {
    GLsizei size;
    GLenum usage;
    uint64_t flags;
    GLenum stored;  // 0: refused
    GLint answered;
  } cases[] = {
      {16, GL_STATIC_ATI, 0, GL_STATIC_DRAW, GL_STATIC_ATI},
      {16, GL_STATIC_ATI, 0x20000, GL_STATIC_DRAW, GL_STATIC_ATI},
      {24, GL_DYNAMIC_ATI, 0, GL_DYNAMIC_DRAW, GL_DYNAMIC_ATI},
      {24, GL_DYNAMIC_ATI, 0x20000, GL_STREAM_DRAW, GL_DYNAMIC_ATI},
      {0, GL_STATIC_ATI, 0, 0, 0},
      {-4, GL_DYNAMIC_ATI, 0, 0, 0},
      {16, GL_STATIC_DRAW, 0, 0, 0},
      {16, GL_PRESERVE_ATI, 0, 0, 0},
  };
  // Runs the table once with nothing bound and once with buffer 40 bound. With 0 alone, a command
  // that simply unbound its temporary buffer would pass as one that restores.
  for (GLuint previous : {0u, 40u}) {
    __glexec_BindBuffer(GL_ARRAY_BUFFER, previous);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << previous << " " << c.size << " " << c.usage << " " << c.flags);
      gDeviceFlags = c.flags;
      // Emptied per case, so that the size check below counts the storage call of this creation
      // and of no earlier one.
      gStorage.clear();
      const GLuint name = __glim_NewObjectBufferATI(c.size, nullptr, c.usage);
      EXPECT_EQ(binding(0), previous);
      // A refused creation must return name 0 and stop before the device is asked for storage. The
      // binding was already checked above, so that check holds for refused cases as well.
      if (!c.stored) {
        EXPECT_EQ(name, 0u);
        EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
        EXPECT_TRUE(gStorage.empty());
        continue;
      }
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      ASSERT_NE(name, 0u);
      ASSERT_EQ(gStorage.size(), 1u);
      EXPECT_EQ(gStorage[0].name, name);
      EXPECT_EQ(gStorage[0].usage, c.stored);
      EXPECT_EQ(gStorage[0].size, uint64_t(c.size));
      EXPECT_EQ(__glim_IsObjectBufferATI(name), GL_TRUE);
      GLint usage = 0, size = 0;
      GLfloat fsize = 0;
      // The usage query has to translate back: with the flag set, the object holds GL_STREAM_DRAW
      // and the answer must still be GL_DYNAMIC_ATI.
      __glim_GetObjectBufferivATI(name, GL_OBJECT_BUFFER_USAGE_ATI, &usage);
      __glim_GetObjectBufferivATI(name, GL_OBJECT_BUFFER_SIZE_ATI, &size);
      __glim_GetObjectBufferfvATI(name, GL_OBJECT_BUFFER_SIZE_ATI, &fsize);
      EXPECT_EQ(usage, c.answered);
      EXPECT_EQ(size, c.size);
      EXPECT_EQ(fsize, GLfloat(c.size));
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    }
  }
}

TEST_F(AtiObjectBuffers, QueriesOfNamesWithoutABufferRecordInvalidValue) {
  const GLuint name = __glim_NewObjectBufferATI(8, nullptr, GL_STATIC_ATI);
  // Stays alive so that the last table row pairs a good buffer with a bad pname. Its error can
  // then come from the pname alone.
  const GLuint kept = __glim_NewObjectBufferATI(8, nullptr, GL_STATIC_ATI);
  GLuint reserved = 0;
  __glexec_GenBuffers(1, &reserved);  // a name without a buffer
  __glim_FreeObjectBufferATI(name);
  EXPECT_EQ(__glim_IsObjectBufferATI(name), GL_FALSE);
  const struct {
    GLuint buffer;
    GLenum pname;
    GLenum error;
  } cases[] = {
      {0, GL_OBJECT_BUFFER_SIZE_ATI, GL_INVALID_VALUE},
      {name, GL_OBJECT_BUFFER_USAGE_ATI, GL_INVALID_VALUE},
      {reserved, GL_OBJECT_BUFFER_SIZE_ATI, GL_INVALID_VALUE},
      {0x7FFFFFF0, GL_OBJECT_BUFFER_SIZE_ATI, GL_INVALID_VALUE},
      {kept, GL_BUFFER_ACCESS, GL_INVALID_VALUE},
  };
  // Both the integer and the float query must refuse, and neither may touch its output: v and f
  // keep their -7 through the whole row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.buffer);
    GLint v = -7;
    GLfloat f = -7;
    __glim_GetObjectBufferivATI(c.buffer, c.pname, &v);
    EXPECT_EQ(error(), c.error);
    __glim_GetObjectBufferfvATI(c.buffer, c.pname, &f);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(v, -7);
    EXPECT_EQ(f, -7.0f);
  }
  // The begin/end state is set by hand, without a real glBegin. It goes back to 0 at the end so
  // that the teardown runs outside the pair.
  gc->beginEndState = kGLInsideBeginEnd;
  GLint v = 0;
  __glim_GetObjectBufferivATI(1, GL_OBJECT_BUFFER_SIZE_ATI, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_UpdateObjectBufferATI(1, 0, 4, &v, GL_PRESERVE_ATI);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = 0;
}

TEST_F(AtiObjectBuffers, UpdatesRestoreTheBindingAlsoAfterAnError) {
  const GLuint name = __glim_NewObjectBufferATI(32, nullptr, GL_DYNAMIC_ATI);
  // A nonzero binding, different from the buffer being updated, makes a missing restore visible.
  __glexec_BindBuffer(GL_ARRAY_BUFFER, 3);
  const uint8_t bytes[16] = {};
  // Bytes 8 to 24 of a 32-byte buffer, so the range fits and the device gets the pair {8, 16}.
  __glim_UpdateObjectBufferATI(name, 8, 16, bytes, GL_DISCARD_ATI);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gSubData, (std::vector<uint64_t>{8, 16}));
  EXPECT_EQ(binding(0), 3u);
  // Here 24 + 16 = 40 exceeds the 32 bytes. The error comes up while the object's own binding is
  // replaced, which is the path where an early return would leave the wrong buffer bound.
  __glim_UpdateObjectBufferATI(name, 24, 16, bytes, GL_PRESERVE_ATI);  // past the end
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gSubData.size(), 2u);
  EXPECT_EQ(binding(0), 3u);
}

// The name alone can't prove a correct restore: binding 7 again by name could make a fresh object
// that is also called 7. So the test keeps the object's address and compares that.
TEST_F(AtiObjectBuffers, ABindingPutBackIsTheSameObjectWhenDeletedElsewhere) {
  other = create();
  ASSERT_NE(other, nullptr);
  storeDevice(other);
  __glShareContext(other, gc);
  // Precondition of the test: without a common name table, the delete in the other context would
  // not reach the object that gc has bound.
  ASSERT_EQ(other->objects.bufferNames, gc->objects.bufferNames);
  __glexec_BindBuffer(GL_ARRAY_BUFFER, 7);
  GLBufferObject* held = gc->objects.bufferBindings[0].object;
  ASSERT_NE(held, nullptr);
  // The entry points act on the current context, so the delete has to be issued with the other one
  // current. Otherwise gc would drop its own binding and there would be nothing left to restore.
  qmctx::tCurrent = other;
  const GLuint seven = 7;
  __glexec_DeleteBuffers(1, &seven);
  qmctx::tCurrent = gc;
  // The object is marked deleted but still exists, because gc's binding holds a reference to it.
  ASSERT_TRUE(held->flags & kGLBufferDeletedByApp);

  // Creation, update and array setup each replace the array buffer binding for a while, so the
  // marked object is taken off and put back three times.
  const GLuint name = __glim_NewObjectBufferATI(16, nullptr, GL_STATIC_ATI);
  const uint8_t bytes[4] = {};
  __glim_UpdateObjectBufferATI(name, 0, 4, bytes, GL_PRESERVE_ATI);
  __glim_ArrayObjectATI(GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 0, name, 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(binding(0), 7u);
  EXPECT_EQ(gc->objects.bufferBindings[0].object, held);
  // Exactly the reference of gc's binding remains. A higher count would mean that a temporary
  // binding never gave its reference back; a count that dropped to zero on the way would have let
  // the object go while it was still needed.
  EXPECT_EQ(held->refCount, 1);
}

TEST_F(AtiObjectBuffers, ArrayObjectsSetTheirArrayThroughTheCoreCommands) {
  const GLuint buffer = __glim_NewObjectBufferATI(256, nullptr, GL_STATIC_ATI);
  __glexec_BindBuffer(GL_ARRAY_BUFFER, 2);
  // The texture coordinate array follows the client active texture. Unit 3 is why that row expects
  // slot 11, that is 8 + 3.
  __glexec_ClientActiveTexture(GL_TEXTURE3);
  const struct {
    GLenum array;
    GLint size;
    GLenum type;
    // Index into the array state, where -1 covers two different outcomes: commands ignored without
    // an error, such as the index and weight arrays, and commands refused with one.
    int slot;  // -1: nothing set
    GLenum error;
  } cases[] = {
      {GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, GL_NO_ERROR},
      {GL_NORMAL_ARRAY, 3, GL_SHORT, 2, GL_NO_ERROR},
      {GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 3, GL_NO_ERROR},
      {GL_SECONDARY_COLOR_ARRAY, 3, GL_FLOAT, 4, GL_NO_ERROR},
      {GL_FOG_COORD_ARRAY, 1, GL_FLOAT, 5, GL_NO_ERROR},
      {GL_EDGE_FLAG_ARRAY, 1, GL_UNSIGNED_BYTE, 6, GL_NO_ERROR},
      {GL_TEXTURE_COORD_ARRAY, 2, GL_FLOAT, 11, GL_NO_ERROR},
      {GL_INDEX_ARRAY, 1, GL_FLOAT, -1, GL_NO_ERROR},
      {GL_WEIGHT_ARRAY_ARB, 1, GL_FLOAT, -1, GL_NO_ERROR},
      {GL_VERTEX_ARRAY_BINDING, 3, GL_FLOAT, -1, GL_INVALID_ENUM},
      {GL_VERTEX_ARRAY, 5, GL_FLOAT, -1, GL_INVALID_VALUE},  // refused by glVertexPointer
      {GL_NORMAL_ARRAY, 3, GL_UNSIGNED_INT, -1, GL_INVALID_ENUM},
  };
  GLuint offset = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.array);
    // A new offset for every row (8, 16, 24 and so on), so a value left by an earlier row can't
    // satisfy this row's checks.
    offset += 8;
    // A copy of the whole array state, taken before the call. Rows that set nothing compare every
    // array with it, which also catches a write to a slot the row doesn't name.
    GLVertexArrayState before = arrays();
    __glim_ArrayObjectATI(c.array, c.size, c.type, 0, buffer, offset);
    EXPECT_EQ(error(), c.error);
    // Checked for all rows: set, ignored or refused, the command must leave buffer 2 bound.
    EXPECT_EQ(binding(0), 2u);
    if (c.slot < 0) {
      EXPECT_EQ(std::memcmp(&before.arrays, &arrays().arrays, sizeof before.arrays), 0);
      continue;
    }
    EXPECT_EQ(arrays().arrays[c.slot].bufferName, buffer);
    EXPECT_EQ(arrays().arrays[c.slot].pointer, at(offset));
    EXPECT_EQ(query(c.array, GL_ARRAY_OBJECT_BUFFER_ATI), GLint(buffer));
    EXPECT_EQ(query(c.array, GL_ARRAY_OBJECT_OFFSET_ATI), GLint(offset));
    GLfloat f = 0;
    __glim_GetArrayObjectfvATI(c.array, GL_ARRAY_OBJECT_OFFSET_ATI, &f);
    EXPECT_EQ(f, GLfloat(offset));
  }
  // The colour-index and weight arrays made no buffer for their name.
  __glim_ArrayObjectATI(GL_INDEX_ARRAY, 1, GL_FLOAT, 0, 99, 0);
  // Name 99 was never used. Binding it would have created a buffer, so the answer shows that these
  // arrays are dropped before any temporary binding takes place.
  EXPECT_EQ(__glim_IsObjectBufferATI(99), GL_FALSE);
}

TEST_F(AtiObjectBuffers, ArrayQueriesAnswerWithoutABuffer) {
  static const float client[4] = {};
  // With no buffer bound, the pointer is a client address. The offset query still answers from it,
  // cut down to its low 32 bits to fit a GLint, which is why the expected value goes through
  // uint32_t.
  __glexec_VertexPointer(2, GL_FLOAT, 0, client);
  EXPECT_EQ(query(GL_VERTEX_ARRAY, GL_ARRAY_OBJECT_BUFFER_ATI), 0);
  EXPECT_EQ(query(GL_VERTEX_ARRAY, GL_ARRAY_OBJECT_OFFSET_ATI),
            GLint(uint32_t(reinterpret_cast<uintptr_t>(client))));
  // An array outside the table answers 0; a pname outside the two is refused.
  EXPECT_EQ(query(GL_INDEX_ARRAY, GL_ARRAY_OBJECT_BUFFER_ATI), 0);
  EXPECT_EQ(query(GL_RGBA, GL_ARRAY_OBJECT_OFFSET_ATI), 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(query(GL_VERTEX_ARRAY, GL_BUFFER_SIZE), -7);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));

  // A buffer deleted under its array: the array no longer names it.
  const GLuint buffer = __glim_NewObjectBufferATI(64, nullptr, GL_STATIC_ATI);
  __glim_ArrayObjectATI(GL_NORMAL_ARRAY, 3, GL_FLOAT, 0, buffer, 12);
  // Freeing the buffer must also detach it from the normal array. The query then answers 0 without
  // an error, and not the stale name.
  __glim_FreeObjectBufferATI(buffer);
  EXPECT_EQ(query(GL_NORMAL_ARRAY, GL_ARRAY_OBJECT_BUFFER_ATI), 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(AtiObjectBuffers, AttributeAndVariantArraysFromObjectBuffers) {
  const GLuint buffer = __glim_NewObjectBufferATI(128, nullptr, GL_STATIC_ATI);
  __glim_VertexAttribArrayObjectATI(3, 4, GL_FLOAT, GL_FALSE, 16, buffer, 32);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(binding(0), 0u);
  // Generic attributes start at slot 16 of the same array table, so attribute 3 lies in slot 19.
  EXPECT_EQ(arrays().arrays[16 + 3].bufferName, buffer);
  GLint v = -7;
  __glim_GetVertexAttribArrayObjectivATI(3, GL_ARRAY_OBJECT_BUFFER_ATI, &v);
  EXPECT_EQ(v, GLint(buffer));
  __glim_GetVertexAttribArrayObjectivATI(3, GL_ARRAY_OBJECT_OFFSET_ATI, &v);
  EXPECT_EQ(v, 32);
  // Attribute 4 was never given a buffer. It answers 0, which also shows that the query does not
  // mix up neighbouring attributes.
  __glim_GetVertexAttribArrayObjectivATI(4, GL_ARRAY_OBJECT_BUFFER_ATI, &v);
  EXPECT_EQ(v, 0);

  // The variant's array is whatever glVariantPointerEXT made of it.
  const GLuint variant = 0x20000000u;
  __glim_VariantArrayObjectATI(variant, GL_SHORT, 8, buffer, 40);
  EXPECT_EQ(binding(0), 0u);
  // Whether the variant call recorded an error is deliberately left open here. Clearing it keeps
  // it out of the check on the queries below.
  gc->errorCode = 0;
  const uint32_t attrib = __glVariantAttribIndex(gc, 0);
  // Only an index below 16 has an array slot to compare with; for any other the queries are not
  // tried.
  if (attrib < 16) {
    const GLBufferObject* b = arrays().buffers[16 + attrib];
    GLint name = -7, offset = -7;
    __glim_GetVariantArrayObjectivATI(variant, GL_ARRAY_OBJECT_BUFFER_ATI, &name);
    __glim_GetVariantArrayObjectivATI(variant, GL_ARRAY_OBJECT_OFFSET_ATI, &offset);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Compares the answer with the state as it stands and not with a fixed name, so it holds
    // whether or not the variant call attached the buffer.
    EXPECT_EQ(name, b ? GLint(b->name) : 0);
    EXPECT_EQ(offset,
              GLint(uint32_t(reinterpret_cast<uintptr_t>(arrays().arrays[16 + attrib].pointer))));
  }

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas can't capture. They get the buffer as an argument
    // and reach the context through the current-context variable.
    void (*run)(GLuint buffer);
    GLenum error;
  };
  const Case cases[] = {
      {"attrib type",
       [](GLuint b) { __glim_VertexAttribArrayObjectATI(0, 4, GL_HALF_FLOAT, 0, 0, b, 0); },
       GL_INVALID_ENUM},
      {"attrib stride",
       [](GLuint b) { __glim_VertexAttribArrayObjectATI(0, 4, GL_FLOAT, 0, -1, b, 0); },
       GL_INVALID_VALUE},
      {"attrib index",
       [](GLuint b) { __glim_VertexAttribArrayObjectATI(16, 4, GL_FLOAT, 0, 0, b, 0); },
       GL_INVALID_VALUE},  // refused by glVertexAttribPointer
      {"variant type",
       [](GLuint b) { __glim_VariantArrayObjectATI(0x20000000u, GL_RGBA, 0, b, 0); },
       GL_INVALID_ENUM},
      {"variant stride",
       [](GLuint b) { __glim_VariantArrayObjectATI(0x20000000u, GL_FLOAT, -4, b, 0); },
       GL_INVALID_VALUE},
      {"query index",
       [](GLuint) {
         GLint v;
         __glim_GetVertexAttribArrayObjectivATI(16, GL_ARRAY_OBJECT_BUFFER_ATI, &v);
       },
       GL_INVALID_VALUE},
      {"query pname",
       [](GLuint) {
         GLfloat v;
         __glim_GetVertexAttribArrayObjectfvATI(0, GL_BUFFER_SIZE, &v);
       },
       GL_INVALID_ENUM},
      {"variant class",
       [](GLuint) {
         GLint v;
         __glim_GetVariantArrayObjectivATI(0x40000000u, GL_ARRAY_OBJECT_BUFFER_ATI, &v);
       },
       GL_INVALID_VALUE},
      {"variant past the bound",
       [](GLuint) {
         GLint v;
         // The variant's index is or-ed into the name, so this asks for count + 1, an index beyond
         // the number of variants the context has.
         const GLuint past =
             0x20000000u | (__glVariantCount(static_cast<GLContext*>(qmctx::tCurrent)) + 1);
         __glim_GetVariantArrayObjectivATI(past, GL_ARRAY_OBJECT_BUFFER_ATI, &v);
       },
       GL_INVALID_VALUE},
      {"variant pname",
       [](GLuint) {
         GLfloat v;
         __glim_GetVariantArrayObjectfvATI(0x20000000u, GL_BUFFER_USAGE, &v);
       },
       GL_INVALID_ENUM},
  };
  // Binding 5 is neither 0 nor the test's buffer, so after each refusal both a lost binding and a
  // leftover temporary one would be noticed.
  __glexec_BindBuffer(GL_ARRAY_BUFFER, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run(buffer);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(binding(0), 5u);
  }
}

TEST_F(AtiObjectBuffers, TheElementArrayDrawsThroughItsOwnBuffer) {
  // Replaces the core draw in the dispatch block, so that what the ATI draws pass on lands in
  // gElementDraws.
  __glDispatchSet<kSlotDrawElements>(&gc->outsideBlock, &drawElementsSpy);
  const GLuint buffer = __glim_NewObjectBufferATI(64, nullptr, GL_STATIC_ATI);
  // GL_FLOAT is not an index type and is refused, so the state checked further down can come from
  // the next call alone.
  __glim_ElementPointerATI(GL_FLOAT, nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  // For the element array a size of 0 goes through, unlike the sizes the other arrays are given.
  // The result lands in separate element fields and the element buffer binding stays 0.
  __glim_ArrayObjectATI(GL_ELEMENT_ARRAY_ATI, 0, GL_UNSIGNED_SHORT, 0, buffer, 6);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(binding(1), 0u);
  EXPECT_EQ(arrays().elementATIBufferName, buffer);
  EXPECT_EQ(arrays().elementATIType, GLenum(GL_UNSIGNED_SHORT));
  EXPECT_EQ(arrays().elementATIPointer, at(6));
  EXPECT_EQ(query(GL_ELEMENT_ARRAY_ATI, GL_ARRAY_OBJECT_BUFFER_ATI), GLint(buffer));
  EXPECT_EQ(query(GL_ELEMENT_ARRAY_ATI, GL_ARRAY_OBJECT_OFFSET_ATI), 6);

  // Not enabled: refused.
  __glim_DrawElementArrayATI(GL_TRIANGLES, 3);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  __glim_DrawRangeElementArrayATI(GL_TRIANGLES, 0, 2, 3);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The refusals came before the core draw: the spy was not called.
  EXPECT_TRUE(gElementDraws.empty());

  __glexec_EnableClientState(GL_ELEMENT_ARRAY_ATI);
  // A different element buffer is bound, so the draw has to swap in the recorded one and swap 9
  // back. The spy must see the first, and the check after the call the second.
  __glexec_BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 9);
  __glim_DrawElementArrayATI(GL_LINES, 4);
  ASSERT_EQ(gElementDraws.size(), 1u);
  const ElementDraw& d = gElementDraws[0];
  EXPECT_EQ(d.mode, GLenum(GL_LINES));
  EXPECT_EQ(d.count, 4);
  EXPECT_EQ(d.type, GLenum(GL_UNSIGNED_SHORT));
  // The offset of 6 bytes is passed on unchanged as the index pointer; with unsigned shorts that
  // is the fourth index.
  EXPECT_EQ(d.indices, at(6));
  EXPECT_EQ(d.elementBinding, buffer);
  EXPECT_EQ(binding(1), 9u);
  // The range draw's error is its own; the binding comes back all the same.
  __glim_DrawRangeElementArrayATI(GL_TRIANGLES, 5, 2, 3);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(binding(1), 9u);

  // The element pointer records the buffer bound when it is given.
  static const GLubyte client[3] = {0, 1, 2};
  __glexec_BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  // No element buffer is bound at this moment, so name 0 is recorded and the pointer stays a
  // client address. The next draw must run with binding 0.
  __glim_ElementPointerATI(GL_UNSIGNED_BYTE, client);
  EXPECT_EQ(arrays().elementATIBufferName, 0u);
  __glim_DrawElementArrayATI(GL_POINTS, 3);
  ASSERT_EQ(gElementDraws.size(), 2u);
  EXPECT_EQ(gElementDraws[1].indices, client);
  EXPECT_EQ(gElementDraws[1].elementBinding, 0u);
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_DrawElementArrayATI(GL_POINTS, 3);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = 0;
  // Still two: the draw inside begin/end was refused without reaching the spy.
  EXPECT_EQ(gElementDraws.size(), 2u);
}

// ---- through the loader ----

class AtiLoader : public qmtest::EglTest {};

// The commands the refusal table below calls.
constexpr GLuint reg(GLuint k) { return GLuint(GL_REG_0_ATI + k); }
// These three stand at namespace scope because the refusal table holds plain function pointers,
// whose lambdas can't capture the test's local ones. The test fills them in before it walks the
// table.
void (*gColor1)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) = nullptr;
void (*gPass)(GLuint, GLuint, GLenum) = nullptr;
void (*gSample)(GLuint, GLuint, GLenum) = nullptr;

TEST_F(AtiLoader, BothFamiliesAnswerInADesktopContext) {
  constexpr auto R = [](GLuint k) { return GLuint(GL_REG_0_ATI + k); };
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  auto getError = proc<GLenum (*)()>("glGetError");
  auto getIntegerv = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
  auto bindBuffer = proc<void (*)(GLenum, GLuint)>("glBindBuffer");
  // The entry points are looked up at run time, so each group is checked before its first call; a
  // missing one ends the test here instead of crashing it.
  ASSERT_TRUE(getError && getIntegerv && bindBuffer);

  // Fragment shaders.
  auto gen = proc<GLuint (*)(GLuint)>("glGenFragmentShadersATI");
  auto bind = proc<void (*)(GLuint)>("glBindFragmentShaderATI");
  auto del = proc<void (*)(GLuint)>("glDeleteFragmentShaderATI");
  auto begin = proc<void (*)()>("glBeginFragmentShaderATI");
  auto end = proc<void (*)()>("glEndFragmentShaderATI");
  auto sample = proc<void (*)(GLuint, GLuint, GLenum)>("glSampleMapATI");
  auto pass = proc<void (*)(GLuint, GLuint, GLenum)>("glPassTexCoordATI");
  auto color1 = proc<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint)>(
      "glColorFragmentOp1ATI");
  auto alpha2 =
      proc<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint)>(
          "glAlphaFragmentOp2ATI");
  auto constant = proc<void (*)(GLuint, const GLfloat*)>("glSetFragmentShaderConstantATI");
  ASSERT_TRUE(gen && bind && del && begin && end && sample && pass && color1 && alpha2 && constant);

  // A request for no shaders is an error and answers 0, the value that can't be mistaken for a
  // name.
  EXPECT_EQ(gen(0), 0u);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  const GLuint s = gen(1);
  EXPECT_NE(s, 0u);
  // The default shader is bound, and is defined like any other.
  begin();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  sample(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
  color1(GL_MOV_ATI, R(0), GL_NONE, 0, R(0), GL_NONE, 0);
  end();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  bind(s);
  begin();
  // A definition is already open, so the second begin is refused. It doesn't close or reset the
  // first: the commands after it and the one end still succeed.
  begin();
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  sample(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
  // Saturation may be combined with one scale. Two scales together are what the table below
  // refuses.
  color1(GL_MOV_ATI, R(0), GL_NONE, GL_SATURATE_BIT_ATI | GL_2X_BIT_ATI, R(0), GL_NONE, 0);
  alpha2(GL_MUL_ATI, R(0), 0, R(0), GL_NONE, 0, GL_ONE, GL_NONE, 0);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  end();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  // A refused command records its error and nothing else: the rest of the
  // definition stands and the end succeeds.
  const struct {
    const char* what;
    void (*refused)();
    GLenum error;
  } refusals[] = {
      {"unknown operation", [] { gColor1(GL_ADD_ATI, reg(0), GL_NONE, 0, reg(0), GL_NONE, 0); }, GL_INVALID_ENUM},
      {"two scales", [] { gColor1(GL_MOV_ATI, reg(0), GL_NONE, GL_2X_BIT_ATI | GL_4X_BIT_ATI, reg(0), GL_NONE, 0); },
       GL_INVALID_ENUM},
      {"no such unit", [] { gPass(reg(0), GL_TEXTURE8, GL_SWIZZLE_STR_ATI); }, GL_INVALID_ENUM},
      {"no such register", [] { gSample(reg(8), GL_TEXTURE0, GL_SWIZZLE_STR_ATI); }, GL_INVALID_ENUM},
      {"a register in the first pass", [] { gPass(reg(1), reg(0), GL_SWIZZLE_STR_ATI); }, GL_INVALID_OPERATION},
  };
  // Has to come before the loop, since the lambdas call through these pointers.
  gColor1 = color1;
  gPass = pass;
  gSample = sample;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    // Every row opens its own definition and then completes it with a valid sample and operation,
    // so a refusal that damaged the definition would show as an error there or at the end.
    begin();
    r.refused();
    EXPECT_EQ(getError(), r.error);
    sample(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
    color1(GL_MOV_ATI, R(0), GL_NONE, 0, R(0), GL_NONE, 0);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    end();
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
  // The second pass reads registers, but not their q; there is no third.
  begin();
  sample(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
  color1(GL_MOV_ATI, R(0), GL_NONE, 0, R(0), GL_NONE, 0);
  // Coming after an operation, this starts the second pass, where reading register 0 is allowed.
  // The STQ swizzle would take its q and is refused; the same call with STR below is accepted.
  pass(R(1), R(0), GL_SWIZZLE_STQ_ATI);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  pass(R(1), R(0), GL_SWIZZLE_STR_ATI);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  color1(GL_MOV_ATI, R(1), GL_NONE, 0, R(1), GL_NONE, 0);
  // Another sample after the second pass's operation would have to open a third pass, hence the
  // error. The definition still ends cleanly.
  sample(R(2), GL_TEXTURE1, GL_SWIZZLE_STR_ATI);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  end();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  // Eight operations fill a pass; the ninth is refused.
  begin();
  sample(R(0), GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
  // The sample above does not count towards the limit: all eight operations are accepted after it.
  for (int i = 0; i < 8; ++i) color1(GL_MOV_ATI, R(0), GL_NONE, 0, R(0), GL_NONE, 0);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  color1(GL_MOV_ATI, R(0), GL_NONE, 0, R(0), GL_NONE, 0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  end();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  const GLfloat v[4] = {0.5f, 0.5f, 0.5f, 1};
  // Set outside any definition. Index 8 is accepted and index 9 is the first one refused.
  constant(GL_CON_0_ATI + 8, v);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  constant(GL_CON_0_ATI + 9, v);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  del(0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  // The shader is still bound when it is deleted, and that is no error.
  del(s);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));

  // Object buffers.
  auto newBuffer = proc<GLuint (*)(GLsizei, const void*, GLenum)>("glNewObjectBufferATI");
  auto isBuffer = proc<GLboolean (*)(GLuint)>("glIsObjectBufferATI");
  auto update =
      proc<void (*)(GLuint, GLuint, GLsizei, const void*, GLenum)>("glUpdateObjectBufferATI");
  auto getBuffer = proc<void (*)(GLuint, GLenum, GLint*)>("glGetObjectBufferivATI");
  auto freeBuffer = proc<void (*)(GLuint)>("glFreeObjectBufferATI");
  auto arrayObject =
      proc<void (*)(GLenum, GLint, GLenum, GLsizei, GLuint, GLuint)>("glArrayObjectATI");
  auto getArray = proc<void (*)(GLenum, GLenum, GLint*)>("glGetArrayObjectivATI");
  auto drawElementArray = proc<void (*)(GLenum, GLsizei)>("glDrawElementArrayATI");
  ASSERT_TRUE(newBuffer && isBuffer && update && getBuffer && freeBuffer && arrayObject &&
              getArray && drawElementArray);

  EXPECT_EQ(newBuffer(0, nullptr, GL_STATIC_ATI), 0u);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  // Fixes the starting point, so that the binding queries after the creation and at the end can
  // expect 0.
  bindBuffer(GL_ARRAY_BUFFER, 0);
  const float data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const GLuint b = newBuffer(sizeof data, data, GL_DYNAMIC_ATI);
  ASSERT_NE(b, 0u);
  GLint bound = -1;
  getIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(isBuffer(b), GL_TRUE);
  GLint value = 0;
  getBuffer(b, GL_OBJECT_BUFFER_SIZE_ATI, &value);
  EXPECT_EQ(value, GLint(sizeof data));
  getBuffer(b, GL_OBJECT_BUFFER_USAGE_ATI, &value);
  EXPECT_EQ(value, GL_DYNAMIC_ATI);
  // The buffer holds 8 floats, 32 bytes: 16 + 16 ends exactly at its end and is accepted, while 24
  // + 16 = 40 below is refused.
  update(b, 16, 16, data, GL_PRESERVE_ATI);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  update(b, 24, 16, data, GL_PRESERVE_ATI);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  arrayObject(GL_VERTEX_ARRAY, 2, GL_FLOAT, 0, b, 8);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  getArray(GL_VERTEX_ARRAY, GL_ARRAY_OBJECT_BUFFER_ATI, &value);
  EXPECT_EQ(value, GLint(b));
  getArray(GL_VERTEX_ARRAY, GL_ARRAY_OBJECT_OFFSET_ATI, &value);
  EXPECT_EQ(value, 8);
  // GL_RGBA names no array and is refused. The queries just above were made first, so they still
  // describe the vertex array.
  arrayObject(GL_RGBA, 2, GL_FLOAT, 0, b, 8);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // The element array was never enabled in this context, so the draw is refused.
  drawElementArray(GL_TRIANGLES, 3);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  getIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  freeBuffer(b);
  EXPECT_EQ(isBuffer(b), GL_FALSE);
  // Reset because value still holds 8 from the offset query; an unchanged -7 then proves that the
  // refused query wrote nothing.
  value = -7;
  getBuffer(b, GL_OBJECT_BUFFER_SIZE_ATI, &value);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(value, -7);
}

}  // namespace
