// The performance-counter commands through the real loader: the counter
// list the device offers, the checks of each command (slot and index
// ranges, busy slots, running counters), results the device delivers from
// the stand-in, the context values of name 0, and the ES entries.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/counter_object.h"

namespace {

using qmtest::EglApi;

using GetNumFn = GLint (*)();
using GetInfoFn = GLintptr (*)(GLint);
using GenFn = void (*)(GLint, GLintptr);
using BeginFn = void (*)(GLint, GLint, GLint);
using EndFn = void (*)(GLint);
using GetFn = void (*)(GLint, GLint, GLintptr);
using ErrorFn = GLenum (*)();

// Holds one context and its counter commands, looked up by open(). The members are public because
// the case table in ChecksRecordTheirErrorsAndChangeNothing uses lambdas that take a CounterTest&;
// protected members could not be reached through a base reference from the test class derived by
// TEST_F.
class CounterTest : public qmtest::EglTest {
 public:
  // May be called again in the same test for another API, since it replaces the context and looks
  // every pointer up anew. On false some pointers may be null or belong to an earlier call, so
  // callers wrap it in ASSERT_TRUE before using them.
  bool open(EglApi api) {
    gc_ = makeCurrent(api);
    if (!gc_) return false;
    num = proc<GetNumFn>("glGetNumOfCounters");
    info = proc<GetInfoFn>("glGetCounterInfo");
    gen = proc<GenFn>("glGenCounters");
    del = proc<GenFn>("glDeleteCounters");
    begin = proc<BeginFn>("glBeginCounter");
    end = proc<EndFn>("glEndCounter");
    get = proc<GetFn>("glGetCounter");
    error = proc<ErrorFn>("glGetError");
    return num && info && gen && del && begin && end && get && error;
  }
  // glGetCounter(id, GL_QUERY_RESULT) into a word that starts as `fill`.
  uint64_t result(GLint id, uint64_t fill = 0xDEADBEEFu) {
    // The word starts as the fill so that a read which writes nothing can be told from one that
    // delivers 0. A test that gets the fill back knows that no result arrived.
    uint64_t v = fill;
    get(id, GL_QUERY_RESULT, GLintptr(&v));
    return v;
  }
  // The by-value parameter doubles as a one-element name array, so its address is good only for
  // the length of the call.
  void deleteOne(GLuint id) { del(1, GLintptr(&id)); }

  GLContext* gc_ = nullptr;
  GetNumFn num = nullptr;
  GetInfoFn info = nullptr;
  GenFn gen = nullptr, del = nullptr;
  BeginFn begin = nullptr;
  EndFn end = nullptr;
  GetFn get = nullptr;
  ErrorFn error = nullptr;
};

// Only the columns that differ in their own right are kept here. The test expects a minimum of 0
// for each row and derives the scale from the maximum.
struct ListRow {
  uint64_t kind;
  const char* name;
  const char* description;
  int64_t maximum;
  uint64_t type;
};
// The counter list as applications read it, strings byte for byte.
const ListRow kList[] = {
    {1, "Occlusion", "Number of pixels that pass z-testing", -1, 2},
    {2, "Time stamp", "Ticks  have elapsed", -1, 3},
    {3, "Time stamp disjoint", "The frequency of the processor ", -1, 2},
    {8, "VertexIA", "Number of vertices read by input assembler", -1, 2},
    {9, "PrimitiveIA", "Number of primitives read by the input assembler", -1, 2},
    {10, "VS invocation", "Number of times a vertex shader was invoked", -1, 2},
    {11, "GS invocation", "Number of times a geometry shader was invoked", -1, 2},
    {12, "GS Primitive", "Number of primitives output by a geometry shader", -1, 2},
    {13, "Primitives2Raster", "Number of primitives that were sent to the rasterizer", -1, 2},
    {14, "Primitives2Render", "Number of primitives that were rendered", -1, 2},
    {15, "PS invocation", "Number of times a pixel shader was invoked", -1, 2},
    {4, "Occlusion pass", "Whether or not any samples passed the z-testing ", 1, 1},
    {6, "SO writtern", "Number of primitives written to the stream-output buffers", -1, 2},
    {7, "SO need writtern",
     "Number of primitives that would have been written to the stream-output buffers if there "
     "had been enough space for them all. ",
     -1, 2},
    {5, "SO overflow", "Determines whether or not any of the streaming output buffers overflowed ",
     -1, 1},
    {16, "Video memory", "Total video memory [byte]", -1, 2},
    {25, "%GPU busy", "Percentage of GPU busy", 100, 0},
    {26, "%vs busy", "Percentage of vertex processing", 100, 0},
    {27, "%gs busy", "Percentage of geometry processing", 100, 0},
    {28, "%ps busy", "Percentage of pixel processing", 100, 0},
    {29, "%rop busy", "Percentage of rop processing", 100, 0},
    {30, "%texture busy", "Percentage of texture processing", 100, 0},
    {31, "%rasterizer busy", "Percentage of rasterizer processing", 100, 0},
    {32, "%early z unit busy", "Percentage of early Z processing", 100, 0},
    {33, "%memory busy", "Percentage of memory processing 1", 100, 0},
};

// The row as its bytes lie: kind u64, name, description, minimum u64,
// maximum i64, scale f32, padding, type u64.
struct RawRow {
  // With 8-byte pointers the fields lie at offsets 0, 8, 16, 24, 32, 40 (scale), 44 (pad) and 48
  // (type), 56 bytes in all.
  uint64_t kind;
  const char* name;
  const char* description;
  uint64_t minimum;
  int64_t maximum;
  float scale;
  // Named padding: it brings type to an 8-byte boundary after the 4-byte scale, as the compiler
  // would do anyway.
  uint32_t pad;
  uint64_t type;
};
// Compares the sizes only. It guarantees that the memcpy in the list test reads exactly one row;
// the order of the fields is checked by the values compared there.
static_assert(sizeof(RawRow) == sizeof(GLCounterInfo));

TEST_F(CounterTest, ListMatchesInDesktopAndES2) {
  for (EglApi api : {EglApi::Compat, EglApi::ES2}) {
    ASSERT_TRUE(open(api));
    // The 25 here, the loop bound and the first bad index below all equal the number of rows in
    // kList, so a new row means changing them together.
    ASSERT_EQ(num(), 25);
    for (GLint i = 0; i < 25; ++i) {
      SCOPED_TRACE(i);
      RawRow row;
      const GLintptr p = info(i);
      // Must stop the test, because the address is read from on the next line.
      ASSERT_NE(p, 0);
      // Copying the bytes avoids reading the device's row through a pointer to an unrelated struct
      // type.
      memcpy(&row, reinterpret_cast<const void*>(p), sizeof row);
      EXPECT_EQ(row.kind, kList[i].kind);
      // Compares characters, not addresses, so the spelling and the trailing spaces in kList are
      // part of what is expected.
      EXPECT_STREQ(row.name, kList[i].name);
      EXPECT_STREQ(row.description, kList[i].description);
      EXPECT_EQ(row.minimum, 0u);
      EXPECT_EQ(row.maximum, kList[i].maximum);
      // An unbounded row carries -1 in both columns: "Occlusion" has maximum -1 and scale -1.0. A
      // bounded row such as "%GPU busy" has maximum 100 and scale 1.0.
      EXPECT_EQ(row.scale, kList[i].maximum == -1 ? -1.0f : 1.0f);
      EXPECT_EQ(row.type, kList[i].type);
    }
    EXPECT_EQ(info(7), info(7)) << "rows stay in place";
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Indexes outside the list answer null.
    for (GLint bad : {25, 26, -1, 0x7FFFFFFF}) {
      // 25 is the first index after the last row, and -1 must not pass as a large or small valid
      // one. Reading the error inside the loop also clears it, so every index has to record its
      // own.
      EXPECT_EQ(info(bad), 0) << bad;
      EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE)) << bad;
    }
  }
}

// Counter 7 runs in slot 1 for the length of the table, and many cases depend on it. They share
// one context, so a case that changed the state would also disturb the ones after it.
TEST_F(CounterTest, ChecksRecordTheirErrorsAndChangeNothing) {
  ASSERT_TRUE(open(EglApi::Compat));
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing and get the fixture
    // as an argument.
    void (*run)(CounterTest&);
    GLenum error;
  };
  // A kind has two halves: 0x50040 is selector 5 with slot 0x40, or 64, which is out of range.
  // 0x10001 has the running slot 1 in its low half, yet glEndCounter refuses it, because it does
  // not strip the selector. The cases with n < 0 pass a real address so that only the count can be
  // the reason for the error.
  const Case cases[] = {
      {"slot busy", [](CounterTest& t) { t.begin(1, 8, 0); }, GL_INVALID_OPERATION},
      {"name runs in another slot", [](CounterTest& t) { t.begin(2, 7, 0); }, GL_INVALID_OPERATION},
      {"slot past the array", [](CounterTest& t) { t.begin(39, 9, 0); }, GL_INVALID_VALUE},
      {"high kind, low bits past the array", [](CounterTest& t) { t.begin(0x50040, 9, 0); },
       GL_INVALID_VALUE},
      {"name 0", [](CounterTest& t) { t.begin(3, 0, 0); }, GL_INVALID_VALUE},
      {"end of an empty slot", [](CounterTest& t) { t.end(5); }, GL_INVALID_OPERATION},
      {"end past the array", [](CounterTest& t) { t.end(39); }, GL_INVALID_VALUE},
      {"end of a negative kind", [](CounterTest& t) { t.end(-1); }, GL_INVALID_VALUE},
      {"end with the selector in the kind", [](CounterTest& t) { t.end(0x10001); },
       GL_INVALID_VALUE},
      {"get of a running counter", [](CounterTest& t) { t.result(7); }, GL_INVALID_OPERATION},
      {"get of a name without object", [](CounterTest& t) { t.result(12345); },
       GL_INVALID_OPERATION},
      {"delete of a running counter", [](CounterTest& t) { t.deleteOne(7); }, GL_INVALID_OPERATION},
      {"delete with n < 0", [](CounterTest& t) { t.del(-1, GLintptr(&t)); }, GL_INVALID_VALUE},
      {"delete without ids", [](CounterTest& t) { t.del(1, 0); }, GL_INVALID_VALUE},
      {"gen with n < 0", [](CounterTest& t) { t.gen(-1, GLintptr(&t)); }, GL_INVALID_VALUE},
      {"gen without ids", [](CounterTest& t) { t.gen(1, 0); }, GL_INVALID_VALUE},
  };
  begin(1, 7, 0);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  for (const Case& c : cases) {
    c.run(*this);
    // Fetching the error clears it, so each case starts without one.
    EXPECT_EQ(error(), c.error) << c.what;
    // Counter 7 still runs in slot 1 and nothing else does.
    EXPECT_EQ(gc_->objects.activeCounters[1] ? gc_->objects.activeCounters[1]->name : 0u, 7u) << c.what;
    // Slot 2 is the one that the case "name runs in another slot" tries to take.
    for (uint32_t s = 2; s < kGLCounterSlots; ++s) EXPECT_EQ(gc_->objects.activeCounters[s], nullptr) << c.what;
  }
  // Ending comes first because reading and deleting are both refused while the counter runs, as
  // the table has just shown.
  end(1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Ended, it can be read once with GL_QUERY_RESULT only, and deleted.
  uint64_t v = 0;
  get(7, GL_QUERY_RESULT_AVAILABLE, GLintptr(&v));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  deleteOne(7);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // A deleted name behaves like 12345 in the table, a name that has no object.
  result(7);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << "deleted";
}

TEST_F(CounterTest, Kind3000UsesSlot34AndClassesStayApart) {
  ASSERT_TRUE(open(EglApi::Compat));
  // Kind 0x3000 is no slot number itself but is mapped to slot 34, so 0x3000 and 34 compete for
  // the same place.
  begin(0x3000, 21, 0);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_NE(gc_->objects.activeCounters[34], nullptr);
  EXPECT_EQ(gc_->objects.activeCounters[34]->name, 21u);
  begin(34, 22, 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << "slot 34 is busy";
  // glEndCounter applies the same mapping, so the counter is ended with the kind it was begun
  // with.
  end(0x3000);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gc_->objects.activeCounters[34], nullptr);

  // Counter 21 was made in a busy-counter slot; a query slot cannot take it.
  begin(1, 21, 0);
  // The class is set at the first begin and outlives the end: counter 21 started in slot 34, so
  // slot 26 accepts it below while slot 1 does not.
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gc_->objects.activeCounters[1], nullptr);
  begin(26, 21, 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR)) << "the same class takes it again";
  end(26);
  // The selector rides in the high half of the kind.
  begin(int32_t(0x000C0010), 23, 0);
  // 0x000C0010 splits into slot 0x0010, or 16, and selector 0xC, which the object keeps as its
  // group. The assertion guards the dereference that follows.
  ASSERT_NE(gc_->objects.activeCounters[16], nullptr);
  EXPECT_EQ(gc_->objects.activeCounters[16]->group, 0xCu);
  // The end names the bare slot, without the selector given at begin.
  end(16);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(CounterTest, GenReservesNamesAndAnyNameCanBegin) {
  ASSERT_TRUE(open(EglApi::Compat));
  GLuint ids[3] = {0, 0, 0};
  // A count of 0 is legal and writes nothing. An error from this call would still show at the
  // check below, since none is read in between.
  gen(0, GLintptr(ids));
  EXPECT_EQ(ids[0], 0u);
  gen(3, GLintptr(ids));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_NE(ids[0], 0u);
  // Names asked for in one call are consecutive when none of them is taken.
  EXPECT_EQ(ids[1], ids[0] + 1);
  EXPECT_EQ(ids[2], ids[0] + 2);
  // A name glGenCounters never gave makes a counter too, and its name is
  // then taken.
  begin(1, 500, 0);
  end(1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_NE(result(500), 0xDEADBEEFu);
  GLuint more[2] = {0, 0};
  gen(2, GLintptr(more));
  EXPECT_NE(more[0], 500u);
  EXPECT_NE(more[1], 500u);
  // These names were reserved but never begun, and deleting them is still no error.
  del(3, GLintptr(ids));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(CounterTest, DeviceDeliversResultsOnce) {
  ASSERT_TRUE(open(EglApi::Compat));
  // The three counters run at the same time, each in its own slot, and are read only after all
  // have ended.
  begin(3, 1, 0);  // time stamp disjoint: the timestamp frequency
  begin(16, 2, 0);  // video memory, known without GPU work
  begin(1, 3, 0);   // occlusion, through a hardware query the stand-in completes
  end(3);
  end(16);
  end(1);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(result(1), 625000000u);
  EXPECT_NE(result(2), 0xDEADBEEFu);
  // The second read starts from 5 and must leave it there, since the first read used the result
  // up. No error is recorded for this either.
  EXPECT_EQ(result(2, 5), 5u) << "a later read writes nothing";
  const uint64_t occlusion = result(3);
  EXPECT_NE(occlusion, 0xDEADBEEFu);
  EXPECT_EQ(result(3, 77), 77u) << "a delivered result is written once";
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // Begun again, the counter delivers again.
  begin(1, 3, 0);
  end(1);
  EXPECT_NE(result(3), 0xDEADBEEFu);

  // Slots without a row in the list are asked once and do not wait: slot 0
  // and slots 20 and 35 give nothing, 17 gives 0.
  for (GLint slot : {0, 20, 35, 17}) {
    // The names 40, 60, 75 and 57 are new, so no counter brings along a class from an earlier
    // slot.
    begin(slot, 40 + slot, 0);
    end(slot);
    const uint64_t v = result(40 + slot);
    // The fill is what separates the two outcomes: slot 17 overwrites it with 0, the other slots
    // leave it alone.
    EXPECT_EQ(v, slot == 17 ? 0u : 0xDEADBEEFu) << slot;
  }
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(CounterTest, NameZeroAnswersContextValues) {
  ASSERT_TRUE(open(EglApi::Compat));
  using DrawArraysFn = void (*)(GLenum, GLint, GLsizei);
  using VertexPointerFn = void (*)(GLint, GLenum, GLsizei, const void*);
  using EnableFn = void (*)(GLenum);
  // Two tightly packed 2D vertices, (0,0) and (1,1). The draw below leaves its mode and its vertex
  // count behind as context values.
  static const float kLine[] = {0, 0, 1, 1};
  proc<VertexPointerFn>("glVertexPointer")(2, GL_FLOAT, 0, kLine);
  proc<EnableFn>("glEnableClientState")(GL_VERTEX_ARRAY);
  proc<DrawArraysFn>("glDrawArrays")(GL_LINE_STRIP, 0, 2);
  // A 32-bit word is enough here: name 0 answers with 32-bit values, unlike the 64-bit results of
  // real counters.
  uint32_t mode = 0xFFFF;
  get(0, 40, GLintptr(&mode));
  EXPECT_EQ(mode, uint32_t(GL_LINE_STRIP));
  uint32_t vertices = 0xFFFF;
  get(0, 41, GLintptr(&vertices));
  EXPECT_EQ(vertices, 2u);
  // No texture is in use on the active unit.
  for (GLint pname : {44, 45}) {
    uint32_t v = 0xFFFF;
    get(0, pname, GLintptr(&v));
    EXPECT_EQ(v, 0u) << pname;
  }
  // This value arrives as a float, so the variable starts at a nonzero float to make a written 0.0
  // visible.
  float aniso = 5.0f;
  get(0, 46, GLintptr(&aniso));
  EXPECT_EQ(aniso, 0.0f);
  uint32_t other = 0xFFFF;
  get(0, 47, GLintptr(&other));
  get(0, 44, 0);
  // An unknown pname leaves the word alone, and the null address passed with 44 is ignored;
  // neither records an error.
  EXPECT_EQ(other, 0xFFFFu);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(CounterTest, InsideBeginEndEveryCommandRefuses) {
  ASSERT_TRUE(open(EglApi::Compat));
  using BeginPrimFn = void (*)(GLenum);
  using EndPrimFn = void (*)();
  // Begun before glBegin so that a glEndCounter issued inside has something to leave running.
  begin(1, 7, 0);
  proc<BeginPrimFn>("glBegin")(GL_POINTS);
  EXPECT_EQ(num(), GLint(0xFFFFFFFF));
  proc<EndPrimFn>("glEnd")();
  // The error is read after glEnd because glGetError is itself not allowed between glBegin and
  // glEnd.
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  proc<BeginPrimFn>("glBegin")(GL_POINTS);
  EXPECT_EQ(info(0), 0);
  end(1);
  proc<EndPrimFn>("glEnd")();
  // One recorded error covers both refused calls, so it cannot show which of them failed. The
  // check of slot 1 that follows proves that glEndCounter did.
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_NE(gc_->objects.activeCounters[1], nullptr) << "glEndCounter was refused";
  end(1);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

TEST_F(CounterTest, ES2RunsTheCommandsAndTheESEntriesDoNothing) {
  ASSERT_TRUE(open(EglApi::ES2));
  EXPECT_EQ(num(), 25);
  begin(16, 4, 0);
  end(16);
  EXPECT_NE(result(4), 0xDEADBEEFu);
  // Each entry below gets this address; a 9 at the end shows that none of them wrote through it.
  uint64_t word = 9;
  proc<void (*)(GLint, GLintptr)>("glGenPerfCountersQ7")(1, GLintptr(&word));
  proc<void (*)(GLint, GLint, GLint, GLintptr)>("glBeginPerfCounterQ7")(1, 2, 3, GLintptr(&word));
  proc<void (*)(GLint)>("glEndPerfCounterQ7")(1);
  proc<void (*)(GLint, GLint, GLintptr)>("glGetPerfCounterQ7")(1, 2, GLintptr(&word));
  proc<void (*)(GLint, GLintptr)>("glDeletePerfCountersQ7")(1, GLintptr(&word));
  proc<void (*)(GLintptr)>("glPlayerCommandNewQ7")(GLintptr(&word));
  EXPECT_EQ(proc<GLint (*)(GLint, GLintptr)>("glPlayerCommandQ7")(1, GLintptr(&word)), 0);
  EXPECT_EQ(word, 9u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // Under ES1 only the two player-command entries are looked up and called again, with the same
  // word.
  ASSERT_NE(makeCurrent(EglApi::ES1), nullptr);
  EXPECT_EQ(proc<GLint (*)(GLint, GLintptr)>("glPlayerCommandQ7")(1, GLintptr(&word)), 0);
  proc<void (*)(GLintptr)>("glPlayerCommandNewQ7")(GLintptr(&word));
  EXPECT_EQ(word, 9u);
}

}  // namespace
