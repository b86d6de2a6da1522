// Transform feedback on an in-process context over a compiler table of the
// test's own: begin and end with their refusals and the device hooks they
// reach, the binding points each buffer mode needs, the varying list with
// its errors and allocation failures, the varying query against the rows of
// the last link, and the ES entries without effect; then the misuse errors
// through the loader.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/shader_objects.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// Compiler records are plain tokens here; only their number is tracked.
int gLivePrograms = 0, gLiveShaders = 0;
// A one-byte allocation gives each program a distinct non-null token. Nothing may dereference it
// as a ProgramObject, and it has to come back through releaseProgram, which casts to char again so
// that delete matches new.
ProgramObject* createProgram() {
  ++gLivePrograms;
  return reinterpret_cast<ProgramObject*>(new char);
}
int32_t releaseProgram(ProgramObject* p) {
  --gLivePrograms;
  delete reinterpret_cast<char*>(p);
  return 1;
}
ShaderObject* createShader(int32_t) {
  ++gLiveShaders;
  return reinterpret_cast<ShaderObject*>(new char);
}
int32_t releaseShader(ShaderObject* s) {
  --gLiveShaders;
  delete reinterpret_cast<char*>(s);
  return 1;
}

int gBegins = 0, gEnds = 0;
// The comma expression counts the call and then yields 1, whatever the counter holds, so the count
// shows whether a begin got as far as the device.
uint32_t beginHook(GLContext*) { return ++gBegins, 1u; }
uint32_t endHook(GLContext*) { return ++gEnds, 1u; }

// Allocations through the context fail from the n-th on (counted from 1).
int gAllocsLeft = -1;
// With n in gAllocsLeft, n allocations pass and the next one fails. That failing test also steps
// the counter to -1, which switches the failure off: from 1, the first call passes, the second
// fails and the third passes.
bool allocFails() { return gAllocsLeft >= 0 && gAllocsLeft-- == 0; }
// Successful calls go on to the counting allocator, so gLiveBlocks stays exact even when a test
// makes some allocations fail.
void* failingCalloc(void* c, size_t n, size_t size) {
  return allocFails() ? nullptr : qmctx::countedCalloc(c, n, size);
}
void* failingMalloc(void* c, size_t size) {
  return allocFails() ? nullptr : qmctx::countedMalloc(c, size);
}

// Gives each test a context built over the fake compiler functions, the failing allocators and the
// two counting hooks. Tests call the __glexec_ entries directly and read or set the context's
// fields, so they can check state that GL itself does not expose.
class TransformFeedback : public qmctx::ContextEnv {
 protected:
  // The order matters: the compiler table is saved before it is changed, the allocators and
  // gAllocsLeft are set before the context is created, and the hooks come after, because they are
  // stored in the context's own device table.
  void SetUp() override {
    ContextEnv::SetUp();
    saved_ = __glCompilerInterface;
    __glCompilerInterface.CreateProgram = createProgram;
    __glCompilerInterface.ReleaseProgram = releaseProgram;
    __glCompilerInterface.CreateShader = createShader;
    __glCompilerInterface.ReleaseShader = releaseShader;
    imports_.calloc = failingCalloc;
    imports_.malloc = failingMalloc;
    gAllocsLeft = -1;
    gBegins = gEnds = 0;
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevBeginTransformFeedback>(gc->deviceTable, &beginHook);
    __glDeviceStore<kDevEndTransformFeedback>(gc->deviceTable, &endHook);
    // Drops any error left by the set-up, so the first check in a test sees only its own calls.
    error();
  }
  // Undoes by hand what the tests set by hand, then destroys the context while the fake compiler
  // table is still installed, since the release functions must lower the live counts before these
  // are checked.
  void TearDown() override {
    if (gc) {
      gc->state.shading.currentProgram = nullptr;
      // These pointers lead to local arrays of a test body that has already returned, so they are
      // cleared before the context and its programs are destroyed.
      for (GLProgramObject* p : linkedByHand) {
        p->feedbackVaryingRows = p->feedbackVaryingFound = nullptr;
        p->feedbackVaryingListCount = 0;
      }
      __glDestroyContext(gc);
    }
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    EXPECT_EQ(gLivePrograms, 0);
    EXPECT_EQ(gLiveShaders, 0);
    __glCompilerInterface = saved_;
    ContextEnv::TearDown();
  }
  // Reads and clears the error field directly instead of calling glGetError, which is itself an
  // error between glBegin and glEnd, where several tests check the result.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // The cast is unchecked, so the name must be that of a program and not of a shader.
  GLProgramObject* record(GLuint name) {
    return reinterpret_cast<GLProgramObject*>(__glLookupShaderProgram(gc, name));
  }
  // Takes the vector by value so that callers can pass a braced list; an empty list becomes count
  // 0.
  void varyings(GLuint p, std::vector<const char*> names, GLenum mode) {
    __glexec_TransformFeedbackVaryings(p, GLsizei(names.size()), names.data(), mode);
  }
  // A program with `count` varyings in `mode`, current with a vertex stage.
  GLuint currentProgram(GLsizei count, GLenum mode) {
    // Each call makes a new program, which lives until tear-down. Count may be at most 4, the size
    // of kNames, unless the call is meant to read past it.
    const GLuint p = __glexec_CreateProgram();
    static const char* const kNames[] = {"a", "b", "c", "d"};
    __glexec_TransformFeedbackVaryings(p, count, kNames, mode);
    // The record is made current by writing the state directly, so no link is needed. Only the
    // vertex flag is set here; flags a test set earlier for other stages stay as they were.
    gc->state.shading.currentProgram = record(p);
    gc->state.shading.currentStages[kGLStageVertex] = 1;
    return p;
  }
  // Binds buffer name 10 + index, so point 0 gets 10 and point 3 gets 13. The shadow is marked
  // current so that a begin which clears the mark can be seen; a null result means that nothing
  // was bound.
  GLBufferObject* bindFeedbackBuffer(GLuint index) {
    __glexec_BindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, index, 10 + index);
    GLBufferObject* b = gc->objects.bufferIndexed[6][index].buffer;
    if (b) b->shadowCurrent = 1;
    return b;
  }

  GLContext* gc = nullptr;
  OGL_CompilerInterface saved_{};
  // Programs whose feedback rows point to a test's local arrays. A test that sets such rows must
  // add its program here.
  std::vector<GLProgramObject*> linkedByHand;
};

// Runs a full begin and end cycle for each accepted mode and checks that a refused call changes
// neither the state nor the hook counts.
TEST_F(TransformFeedback, BeginAcceptsThreeModesAndEndsOnce) {
  currentProgram(1, GL_INTERLEAVED_ATTRIBS);
  ASSERT_NE(bindFeedbackBuffer(0), nullptr);
  const struct {
    GLenum mode;
    GLenum error;
  } cases[] = {{GL_POINTS, GL_NO_ERROR},         {GL_LINES, GL_NO_ERROR},
               {GL_TRIANGLES, GL_NO_ERROR},      {GL_LINE_STRIP, GL_INVALID_ENUM},
               {GL_TRIANGLE_STRIP, GL_INVALID_ENUM}, {GL_QUADS, GL_INVALID_ENUM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const int begins = gBegins;
    __glexec_BeginTransformFeedback(c.mode);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(gc->draw.transformFeedbackActive, c.error ? 0 : 1);
    EXPECT_EQ(gBegins, begins + (c.error ? 0 : 1));
    // A refused begin leaves nothing active, so there is no cycle to end.
    if (c.error) continue;
    EXPECT_EQ(gc->draw.transformFeedbackMode, c.mode);
    // A second begin keeps the first mode.
    __glexec_BeginTransformFeedback(GL_POINTS);
    // In the GL_LINES round, the begin with GL_POINTS is refused and the stored mode must still be
    // GL_LINES.
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(gc->draw.transformFeedbackMode, c.mode);
    const int ends = gEnds;
    __glexec_EndTransformFeedback();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gc->draw.transformFeedbackActive, 0);
    EXPECT_EQ(gEnds, ends + 1);
    __glexec_EndTransformFeedback();
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(gEnds, ends + 1);
  }
  // Between glBegin and glEnd neither runs.
  gc->beginEndState = kGLInsideBeginEnd;
  __glexec_BeginTransformFeedback(GL_POINTS);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // Marked active by hand so that the end would otherwise be valid; only the glBegin state is left
  // as a reason to refuse it.
  gc->draw.transformFeedbackActive = 1;
  __glexec_EndTransformFeedback();
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gc->draw.transformFeedbackActive, 1);
  gc->beginEndState = 0;
  gc->draw.transformFeedbackActive = 0;
}

TEST_F(TransformFeedback, BeginNeedsAProgramStageAndVaryings) {
  ASSERT_NE(bindFeedbackBuffer(0), nullptr);
  __glexec_BeginTransformFeedback(GL_POINTS);  // no current program
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

  currentProgram(1, GL_INTERLEAVED_ATTRIBS);
  // Takes back the vertex flag that currentProgram has just set, leaving the fragment stage alone.
  gc->state.shading.currentStages[kGLStageVertex] = 0;
  gc->state.shading.currentStages[kGLStageFragment] = 1;
  __glexec_BeginTransformFeedback(GL_POINTS);  // a fragment stage only
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->state.shading.currentStages[kGLStageGeometry] = 1;
  __glexec_BeginTransformFeedback(GL_POINTS);  // a geometry stage is enough
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  __glexec_EndTransformFeedback();

  // The vertex flag is set again and the geometry flag is still on, so the empty list is the one
  // thing missing.
  currentProgram(0, GL_INTERLEAVED_ATTRIBS);  // an empty list
  __glexec_BeginTransformFeedback(GL_POINTS);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // Of the four begins here only the one with the geometry stage reached the device.
  EXPECT_EQ(gBegins, 1);
}

// Interleaved mode needs a buffer at point 0 only, while separate mode needs one at each point
// from 0 to count - 1. The shadow marks show how far a begin got before it was refused.
TEST_F(TransformFeedback, BufferModesNeedTheirBindingPoints) {
  const struct {
    GLenum mode;
    GLsizei count;
    uint32_t bound;    // bit i: a buffer at binding point i
    GLenum error;
    uint32_t cleared;  // bit i: that buffer's shadow marked stale
  } cases[] = {
      {GL_INTERLEAVED_ATTRIBS, 3, 0x1, GL_NO_ERROR, 0x1},  // point 0 alone, whatever the count
      {GL_INTERLEAVED_ATTRIBS, 1, 0x2, GL_INVALID_OPERATION, 0x0},
      {GL_SEPARATE_ATTRIBS, 3, 0x7, GL_NO_ERROR, 0x7},
      {GL_SEPARATE_ATTRIBS, 3, 0x3, GL_INVALID_OPERATION, 0x3},  // those before the gap stay stale
      {GL_SEPARATE_ATTRIBS, 2, 0x2, GL_INVALID_OPERATION, 0x0},
      {GL_SEPARATE_ATTRIBS, 4, 0xF, GL_NO_ERROR, 0xF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.count << " " << c.bound);
    currentProgram(c.count, c.mode);
    GLBufferObject* buffers[4] = {};
    for (GLuint i = 0; i < 4; ++i) {
      // Binding buffer 0 first removes what the previous round left at this point, so the mask
      // alone decides what is bound.
      __glexec_BindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, i, 0);
      // The shift binds tighter than the and: a mask of 0x2 gives 0 for point 0 and 1 for point 1.
      if (c.bound >> i & 1) {
        ASSERT_NE(buffers[i] = bindFeedbackBuffer(i), nullptr);
      }
    }
    __glexec_BeginTransformFeedback(GL_TRIANGLES);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(gc->draw.transformFeedbackActive, c.error ? 0 : 1);
    for (int i = 0; i < 4; ++i) {
      if (buffers[i]) {
        // With three separate varyings and mask 0x3, points 0 and 1 are marked stale before point
        // 2 is found empty. With mask 0x2, point 0 fails at once and the buffer at point 1 keeps
        // its mark.
        EXPECT_EQ(buffers[i]->shadowCurrent, (c.cleared >> i & 1) ? 0 : 1) << i;
      }
    }
    if (!c.error) __glexec_EndTransformFeedback();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(TransformFeedback, VaryingsReplaceTheListOrChangeNothing) {
  const GLuint p = __glexec_CreateProgram();
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  GLProgramObject* r = record(p);
  varyings(p, {"pos", "longer_name"}, GL_SEPARATE_ATTRIBS);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(r->feedbackVaryingCount, 2u);
  EXPECT_STREQ(r->feedbackVaryings[1], "longer_name");
  // The longest name has 11 characters, and the stored length counts the closing NUL as well.
  EXPECT_EQ(r->feedbackVaryingMaxLength, 12u);
  EXPECT_EQ(r->feedbackBufferMode, GLenum(GL_SEPARATE_ATTRIBS));

  const GLint limit = gc->limits.maxTransformFeedbackSeparateAttribs;
  // One entry more than the limit, so a call with limit + 1 names still reads valid pointers if it
  // gets that far.
  std::vector<const char*> many(size_t(limit) + 1, "v");
  const struct {
    GLuint program;
    GLsizei count;
    GLenum mode;
    GLenum error;
  } refused[] = {
      {p, limit + 1, GL_SEPARATE_ATTRIBS, GL_INVALID_VALUE},
      {p, -1, GL_INTERLEAVED_ATTRIBS, GL_INVALID_VALUE},
      {p, -1, GL_SEPARATE_ATTRIBS, GL_INVALID_VALUE},
      {p, 1, GL_RGBA, GL_INVALID_ENUM},
      {s, 1, GL_INTERLEAVED_ATTRIBS, GL_INVALID_VALUE},  // a shader
      {99, 1, GL_INTERLEAVED_ATTRIBS, GL_INVALID_VALUE},
      {0, 1, GL_INTERLEAVED_ATTRIBS, GL_INVALID_VALUE},
  };
  // Each refusal has to leave the two names and the separate mode from the first call in place.
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::Message() << c.program << " " << c.count << " " << c.mode);
    __glexec_TransformFeedbackVaryings(c.program, c.count, many.data(), c.mode);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(r->feedbackVaryingCount, 2u);
    EXPECT_EQ(r->feedbackBufferMode, GLenum(GL_SEPARATE_ATTRIBS));
  }
  gc->beginEndState = kGLInsideBeginEnd;
  varyings(p, {"x"}, GL_INTERLEAVED_ATTRIBS);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = 0;
  EXPECT_EQ(r->feedbackVaryingCount, 2u);

  // The limit itself is allowed in separate mode, any count interleaved.
  __glexec_TransformFeedbackVaryings(p, limit, many.data(), GL_SEPARATE_ATTRIBS);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(r->feedbackVaryingCount, uint32_t(limit));
  __glexec_TransformFeedbackVaryings(p, limit + 1, many.data(), GL_INTERLEAVED_ATTRIBS);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(r->feedbackVaryingCount, uint32_t(limit) + 1);
  // The new list replaces the maximum instead of raising it: "v" plus its NUL is 2, although the
  // earlier list had 12.
  EXPECT_EQ(r->feedbackVaryingMaxLength, 2u);
  // Count 0 empties the list and keeps the mode given.
  varyings(p, {}, GL_SEPARATE_ATTRIBS);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(r->feedbackVaryingCount, 0u);
  EXPECT_EQ(r->feedbackVaryings, nullptr);
  EXPECT_EQ(r->feedbackVaryingMaxLength, 0u);
  EXPECT_EQ(r->feedbackBufferMode, GLenum(GL_SEPARATE_ATTRIBS));
}

// Unlike a refused call, a call that runs out of memory loses the old list too, and the partial
// new one must be freed.
TEST_F(TransformFeedback, AFailedCopyLeavesAnEmptyList) {
  const GLuint p = __glexec_CreateProgram();
  GLProgramObject* r = record(p);
  // The name array, the first name, the third name.
  for (int failAt : {0, 1, 3}) {
    SCOPED_TRACE(failAt);
    varyings(p, {"old"}, GL_INTERLEAVED_ATTRIBS);
    ASSERT_EQ(r->feedbackVaryingCount, 1u);
    // With 0 the name array fails, with 1 the array passes and "a" fails, and with 3 the array,
    // "a" and "bb" pass and "ccc" fails.
    gAllocsLeft = failAt;
    varyings(p, {"a", "bb", "ccc", "dddd"}, GL_SEPARATE_ATTRIBS);
    // Switched off again before the checks, so the next round can store "old" without a failure.
    gAllocsLeft = -1;
    EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(r->feedbackVaryingCount, 0u);
    EXPECT_EQ(r->feedbackVaryings, nullptr);
    EXPECT_EQ(r->feedbackVaryingMaxLength, 0u);
  }
  // Nothing of the partial lists stays allocated (checked at tear-down too).
  const int live = qmctx::gLiveBlocks;
  // The list is empty when the blocks are counted, so setting one name and emptying the list again
  // must return to the same number.
  varyings(p, {"a"}, GL_INTERLEAVED_ATTRIBS);
  varyings(p, {}, GL_INTERLEAVED_ATTRIBS);
  EXPECT_EQ(qmctx::gLiveBlocks, live);
}

// Before a link the index is checked against the names given; after it, against the linked count.
// The link is imitated by filling the program record with local tables, which must be detached
// again before they go out of scope.
TEST_F(TransformFeedback, QueryAnswersFromTheLastLink) {
  const GLuint p = __glexec_CreateProgram();
  GLProgramObject* r = record(p);
  varyings(p, {"outA", "outB"}, GL_INTERLEAVED_ATTRIBS);

  char name[16];
  GLsizei length = -1, size = -1;
  GLenum type = 0;
  // Refills all outputs before each call with values that an answer would replace, so an output
  // the query did not write can be told from one it did.
  auto query = [&](GLuint program, GLuint index, GLsizei bufSize) {
    memset(name, 'x', sizeof name);
    length = size = -1;
    type = 0;
    __glexec_GetTransformFeedbackVarying(program, index, bufSize, &length, &size, &type, name);
    return error();
  };
  // Unlinked: an empty answer for each given name, size and type untouched.
  EXPECT_EQ(query(p, 1, sizeof name), GLenum(GL_NO_ERROR));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(query(p, 2, sizeof name), GLenum(GL_INVALID_VALUE));
  const GLuint s = __glexec_CreateShader(GL_VERTEX_SHADER);
  EXPECT_EQ(query(s, 0, sizeof name), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(query(77, 0, sizeof name), GLenum(GL_INVALID_VALUE));

  // The rows a link would leave: two vertex outputs, one geometry output;
  // the two names matched rows 1 and 0.
  char vertex0[] = "outB", vertex1[] = "outA", geometry0[] = "gsOut";
  ProgramVaryingRow vertexRows[2] = {}, geometryRows[1] = {};
  vertexRows[0].name = vertex0;
  vertexRows[0].dataType = 11;  // vec4
  vertexRows[0].elementEnd = 1;
  vertexRows[1].name = vertex1;
  vertexRows[1].dataType = 15;  // mat2x3
  vertexRows[1].firstElement = 2;
  // The size reported is elementEnd minus firstElement, here 5 - 2 = 3. The other rows start at 0
  // and end at 1, which makes their size 1.
  vertexRows[1].elementEnd = 5;
  geometryRows[0].name = geometry0;
  geometryRows[0].dataType = 22;  // uvec2
  geometryRows[0].elementEnd = 1;
  // Indexed by varying: entry 0 sends "outA" to row 1 and entry 1 sends "outB" to row 0. The third
  // entry is marked not found and is used only once the counts are raised to 3.
  uint32_t rows[3] = {1, 0, 0}, found[3] = {1, 1, 0};
  r->bindingTables.vertexOutputs = vertexRows;
  r->bindingTables.vertexOutputCount = 2;
  r->linked = 1;
  r->hasStage[kGLStageVertex] = 1;
  r->feedbackLinkedCount = 2;
  r->feedbackVaryingRows = rows;
  r->feedbackVaryingFound = found;
  r->feedbackVaryingListCount = 2;
  // The row and found arrays are locals, so tear-down has to detach them from the program.
  linkedByHand.push_back(r);

  EXPECT_EQ(query(p, 0, sizeof name), GLenum(GL_NO_ERROR));
  EXPECT_STREQ(name, "outA");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(type, GLenum(GL_FLOAT_MAT2x3));
  EXPECT_EQ(query(p, 1, sizeof name), GLenum(GL_NO_ERROR));
  EXPECT_STREQ(name, "outB");
  EXPECT_EQ(type, GLenum(GL_FLOAT_VEC4));

  // A list given after the link is not read against the old rows: the
  // query keeps to the two names that were linked.
  varyings(p, {"n0", "n1", "n2", "n3"}, GL_INTERLEAVED_ATTRIBS);
  // Four names are now stored, but the linked count is still 2, so index 2 is out of range.
  EXPECT_EQ(query(p, 2, sizeof name), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(query(p, 1, sizeof name), GLenum(GL_NO_ERROR));
  EXPECT_STREQ(name, "outB");

  // Cut names: the full length is still reported, the rest filled with NULs.
  const struct {
    GLsizei bufSize;
    const char* text;
  } cuts[] = {{1, ""}, {3, "ou"}, {5, "outA"}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(c.bufSize);
    EXPECT_EQ(query(p, 0, c.bufSize), GLenum(GL_NO_ERROR));
    EXPECT_STREQ(name, c.text);
    EXPECT_EQ(length, 4);
    // The first byte past the given size must keep its fill: with size 3 the query writes 'o', 'u'
    // and a NUL, and name[3] stays 'x'.
    EXPECT_EQ(name[c.bufSize], 'x');
  }
  // Size 0 is no error, but there is no room even for the NUL, so the buffer is left alone.
  EXPECT_EQ(query(p, 0, 0), GLenum(GL_NO_ERROR));
  EXPECT_EQ(name[0], 'x');

  // A geometry stage supplies the rows; an index past them reads nothing.
  r->hasStage[kGLStageGeometry] = 1;
  r->bindingTables.geometryOutputs = geometryRows;
  r->bindingTables.geometryOutputCount = 1;
  EXPECT_EQ(query(p, 1, sizeof name), GLenum(GL_NO_ERROR));
  EXPECT_STREQ(name, "gsOut");
  EXPECT_EQ(type, GLenum(GL_UNSIGNED_INT_VEC2));
  EXPECT_EQ(query(p, 0, sizeof name), GLenum(GL_NO_ERROR));  // row 1 of one
  EXPECT_EQ(length, 0);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(type, 0u);
  // A name the link found no row for answers empty too.
  r->feedbackLinkedCount = r->feedbackVaryingListCount = 3;
  // Its row entry is 0, which is a valid geometry row, so the empty answer can come only from the
  // found flag.
  EXPECT_EQ(query(p, 2, sizeof name), GLenum(GL_NO_ERROR));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(size, -1);
  // Neither vertex nor geometry stage: the empty answer.
  r->hasStage[kGLStageGeometry] = r->hasStage[kGLStageVertex] = 0;
  EXPECT_EQ(query(p, 1, sizeof name), GLenum(GL_NO_ERROR));
  EXPECT_EQ(length, 0);
  EXPECT_EQ(size, -1);

  // The output tables point to local arrays too and must be gone from the record before this
  // function returns.
  r->bindingTables = {};
  gc->beginEndState = kGLInsideBeginEnd;
  EXPECT_EQ(query(p, 0, sizeof name), GLenum(GL_INVALID_OPERATION));
  gc->beginEndState = 0;
}

// Outputs start from values that a working entry would overwrite, so 7 and -3 still being there
// shows that nothing was written.
TEST_F(TransformFeedback, EsEntriesHaveNoEffect) {
  GLuint names[2] = {7, 7};
  __glimES2_GenTransformFeedbacks(2, names);
  EXPECT_EQ(names[0], 7u);
  EXPECT_EQ(__glimES2_IsTransformFeedback(names[0]), GL_FALSE);
  __glimES2_BindTransformFeedback(GL_TRANSFORM_FEEDBACK, 1);
  __glimES2_PauseTransformFeedback();
  GLsizei length = -3;
  __glimES2_GetObjectLabel(GL_BUFFER, 1, 4, &length, nullptr);
  EXPECT_EQ(length, -3);
  EXPECT_EQ(__glimES2_GetDebugMessageLog(4, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            0u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// Uses a context made through EGL and entry points looked up by name, without the fake compiler
// table or access to the context's fields, so results are checked through public queries alone.
class TransformFeedbackLoader : public qmtest::EglTest {};

TEST_F(TransformFeedbackLoader, MisuseErrorsInDesktopAndEs) {
  using qmtest::EglApi;
  for (EglApi api : {EglApi::Compat, EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto begin = proc<void (*)(GLenum)>("glBeginTransformFeedback");
    auto end = proc<void (*)()>("glEndTransformFeedback");
    auto tfVaryings =
        proc<void (*)(GLuint, GLsizei, const GLchar* const*, GLenum)>("glTransformFeedbackVaryings");
    auto getVarying = proc<void (*)(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
        "glGetTransformFeedbackVarying");
    auto createProgram = proc<GLuint (*)()>("glCreateProgram");
    auto getProgramiv = proc<void (*)(GLuint, GLenum, GLint*)>("glGetProgramiv");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(begin && end && tfVaryings && getVarying && createProgram && getProgramiv &&
                getError);
    begin(GL_POINTS);  // no current program
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    // There is still no current program, so getting GL_INVALID_ENUM here shows that the mode is
    // checked before the program.
    begin(GL_LINE_LOOP);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    end();
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));

    const GLuint p = createProgram();
    const char* names[] = {"gl_Position", "v"};
    tfVaryings(p, -1, names, GL_INTERLEAVED_ATTRIBS);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    tfVaryings(p, 2, names, GL_RGBA);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    // Only p has been created in this round, so the next name stands for no program.
    tfVaryings(p + 1, 2, names, GL_INTERLEAVED_ATTRIBS);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    tfVaryings(p, 2, names, GL_SEPARATE_ATTRIBS);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    GLint v = -1;
    getProgramiv(p, GL_TRANSFORM_FEEDBACK_VARYINGS, &v);
    EXPECT_EQ(v, 2);
    getProgramiv(p, GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH, &v);
    // "gl_Position" has 11 characters, and the query counts the NUL.
    EXPECT_EQ(v, 12);
    char name[8] = "zz";
    GLsizei length = -1;
    // Null size and type pointers are accepted here. The name starts as "zz", so a NUL in its
    // first byte must come from the query.
    getVarying(p, 0, sizeof name, &length, nullptr, nullptr, name);  // not linked
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(name[0], 0);
    getVarying(p, 2, sizeof name, &length, nullptr, nullptr, name);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));

    // The transform feedback object entries are looked up in the ES round only. They must leave
    // the ids at 0 and raise no error.
    if (api == EglApi::ES2) {
      auto isTf = proc<GLboolean (*)(GLuint)>("glIsTransformFeedback");
      auto genTf = proc<void (*)(GLsizei, GLuint*)>("glGenTransformFeedbacks");
      ASSERT_TRUE(isTf && genTf);
      GLuint ids[2] = {0, 0};
      genTf(2, ids);
      EXPECT_EQ(ids[0], 0u);
      EXPECT_EQ(isTf(1), GL_FALSE);
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    }
  }
}

}  // namespace
