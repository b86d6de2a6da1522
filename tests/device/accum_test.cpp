// The accumulation pass (slot 136) on a compatibility context made current
// through Mesa's EGL, with an accumulation buffer allocated on its drawable
// as the fixture: the operations' bindings and blits, the quad drawn through
// the context's own GL entries (a spy in the dispatch blocks records them),
// the GL state and the pending error that survive the pass.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_gen/dispatch_access.h"
#include "api_gen/slot_numbers.h"
#include "device/accum.h"
#include "device/clears.h"
#include "device/ffx_state.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "driver/gl_drawable.h"
#include "dispatch_spy.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "hwlayer/views.h"

namespace {

// Arguments are kept as doubles so that enums, floats and booleans compare in one vector. The view
// pointers are only compared, by identity.
struct Call {
  uint32_t slot;
  std::vector<double> args;
  HwResourceView* target;  // colour target 0 when the call was made
  HwResourceView* units[2];  // the pass's units 0 and 1 then
  uint32_t opCode;
};

// The spy's callback is a plain function without a user pointer, so the destination is global and
// one Spy can be active at a time.
std::vector<Call>* gCalls = nullptr;

// Each call with the pass's colour target, units and operation at that moment.
void record(GLContext* gc, const qmtest::SpiedCall& c) {
  // The hardware state is copied at the moment of the call because the pass puts it back before it
  // returns; reading it afterwards would show the window's bindings.
  HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  gCalls->push_back({c.slot, c.args, hwc->targets.colour[0],
                     {hwc->emit.resources.views[0], hwc->emit.resources.views[1]},
                     hwc->accum.opCode});
}

// Records the GL calls the pass makes while alive.
class Spy {
 public:
  // The dispatch spy is installed before the global is set, and the destructor clears the global
  // before the spy is removed. No spied command may run in either gap, since the callback writes
  // through the pointer. The vector must outlive the Spy.
  Spy(GLContext* gc, std::vector<Call>* calls) : spy_(gc, record) { gCalls = calls; }
  ~Spy() { gCalls = nullptr; }

 private:
  // Commands outside this list are not recorded, so an empty result says nothing about other GL
  // calls.
  qmtest::DispatchSpy<kSlotBegin, kSlotMultiTexCoord2f, kSlotVertex4fv, kSlotEnd, kSlotFlush,
                      kSlotColorMask, kSlotClampColor, kSlotPushAttrib, kSlotPopAttrib,
                      kSlotViewport>
      spy_;
};

// Copies the matching calls in the order they were made, which the vertex and coordinate checks
// rely on.
std::vector<Call> only(const std::vector<Call>& calls, uint32_t slot) {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.slot == slot) out.push_back(c);
  return out;
}

class AccumPass : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be tested
    // here before the context is used.
    if (HasFatalFailure()) return;
    if (!qmtest::eglMakeWindowCurrent(32)) GTEST_SKIP() << "no window configuration";
    gc_ = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc_, nullptr);
    hwc_ = __glDeviceHwContext(gc_->deviceTable);
    ASSERT_NE(hwc_, nullptr);
    set_ = gc_->drawBuffer;
    ASSERT_NE(set_, nullptr);
  }

  // The fixture's accumulation buffer: a 64-bit region of the drawable's size.
  bool withAccum() {
    // The buffer is made on the first call and reused afterwards. Size and format must be set
    // before the ensure call, which allocates from them: 8 bytes per pixel are the 64 bits, and
    // the dimensions follow the drawable.
    if (!set_->accum.surface) {
      gc_->drawDrawable->config.haveAccumBuffer = 1;
      set_->accum.bitsPerPixel = 64;
      set_->accum.bytesPerPixel = 8;
      set_->accum.width = set_->width;
      set_->accum.height = set_->height;
      if (!__glQ7ExcEnsureAccumBuffer(gc_)) return false;
    }
    // Fetched on every call, also when the surface already existed. A missing view makes the
    // fixture fail instead of letting a later comparison match null with null.
    accumTarget_ = __glQ7ExcSurfaceTargetView(set_->accum.surface);
    accumCopy_ = __glQ7ExcSurfaceSampleView(set_->accum.surface);
    return accumTarget_ && accumCopy_;
  }

  // Calls the device slot directly, so the tests bypass the checks glAccum itself makes before it
  // reaches the device.
  uint32_t accum(uint32_t op, float value) { return __glDeviceCall<kDevAccum>(gc_, op, value); }

  GLContext* gc_ = nullptr;
  HwContext* hwc_ = nullptr;
  GLDrawableBuffers* set_ = nullptr;
  HwResourceView* accumTarget_ = nullptr;
  HwResourceView* accumCopy_ = nullptr;
  // These pointers are resolved while the fixture is constructed, before SetUp makes the context
  // current. They may be called only after SetUp has succeeded.
  GLenum (*getError_)() = proc<GLenum (*)()>("glGetError");
  void (*colorMask_)(GLboolean, GLboolean, GLboolean, GLboolean) =
      proc<void (*)(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask");
  void (*enable_)(GLenum) = proc<void (*)(GLenum)>("glEnable");
  void (*viewport_)(GLint, GLint, GLsizei, GLsizei) =
      proc<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  GLboolean (*isEnabled_)(GLenum) = proc<GLboolean (*)(GLenum)>("glIsEnabled");
  void (*getIntegerv_)(GLenum, GLint*) = proc<void (*)(GLenum, GLint*)>("glGetIntegerv");
  void (*getBooleanv_)(GLenum, GLboolean*) = proc<void (*)(GLenum, GLboolean*)>("glGetBooleanv");
};

TEST(AccumCodes, EachOperationHasItsCodeAndOthersNone) {
  const struct {
    // The codes do not follow the GL values: GL_RETURN is 0x0102 and GL_MULT 0x0103, yet their
    // codes are 5 and 3, so subtracting a base would not do. The values just below GL_ACCUM and
    // just above GL_ADD, and 0, must give 0.
    uint32_t op, code;
  } cases[] = {{GL_ACCUM, 1}, {GL_LOAD, 2}, {GL_MULT, 3}, {GL_ADD, 4}, {GL_RETURN, 5},
               {GL_ACCUM - 1, 0}, {GL_ADD + 1, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(__glQ7ExcOperationAccumCode(c.op), c.code) << c.op;
}

TEST_F(AccumPass, WithoutAnAccumulationBufferNothingIsDrawnOrMade) {
  if (set_->accum.surface || gc_->drawDrawable->config.haveAccumBuffer)
    GTEST_SKIP() << "the drawable has an accumulation buffer";
  std::vector<Call> calls;
  {
    // The inner scope removes the spy before the vector is examined. Both a reading and a
    // returning operation must do nothing, return 0 and leave no GL error.
    Spy spy(gc_, &calls);
    EXPECT_EQ(accum(GL_ACCUM, 0.5f), 0u);
    EXPECT_EQ(accum(GL_RETURN, 1.0f), 0u);
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(set_->accum.surface, nullptr);
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
}

TEST_F(AccumPass, EveryOperationDrawsOneQuadWithItsBindings) {
  ASSERT_TRUE(withAccum());
  // The colour target outside the pass. GL_RETURN must draw into it, and after every operation it
  // has to be bound again.
  HwResourceView* before = hwc_->targets.colour[0];
  ASSERT_NE(before, nullptr);
  proc<void (*)(GLenum)>("glReadBuffer")(GL_BACK);
  ASSERT_EQ(getError_(), GLenum(GL_NO_ERROR));
  // GL_RETURN is the odd one out: it writes to the window and flushes. GL_LOAD needs no old
  // accumulation contents, GL_MULT and GL_ADD need no colour buffer, and GL_ACCUM combines both.
  const struct {
    uint32_t op;
    bool toAccum;  // the quad's target is the accumulation buffer
    bool copyOn0;  // unit 0 samples the accumulation copy
    bool colourOn1;  // unit 1 samples the colour buffer
    bool flushed;
  } cases[] = {{GL_ACCUM, true, true, true, false},
               {GL_LOAD, true, false, true, false},
               {GL_MULT, true, true, false, false},
               {GL_ADD, true, true, false, false},
               {GL_RETURN, false, true, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    std::vector<Call> calls;
    {
      Spy spy(gc_, &calls);
      EXPECT_EQ(accum(c.op, 0.25f), 0u);
    }
    // One quad: four vertices with two coordinate sets each, t 1 at the bottom.
    const auto begins = only(calls, kSlotBegin);
    ASSERT_EQ(begins.size(), 1u);
    EXPECT_EQ(begins[0].args, std::vector<double>{GL_QUADS});
    const auto vertices = only(calls, kSlotVertex4fv);
    ASSERT_EQ(vertices.size(), 4u);
    const std::vector<double> corners[4] = {
        {-1, -1, 1, 1}, {1, -1, 1, 1}, {1, 1, 1, 1}, {-1, 1, 1, 1}};
    const auto coords = only(calls, kSlotMultiTexCoord2f);
    ASSERT_EQ(coords.size(), 8u);
    // Listed in the same order as the corners, with t running against y: the corner (-1, -1) gets
    // (0, 1) and (1, 1) gets (1, 0). Both texture units receive the same pair.
    const double st[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(vertices[i].args, corners[i]);
      // Each vertex has two coordinate calls ahead of it, so vertex 2 owns entries 4 and 5, unit 0
      // first.
      EXPECT_EQ(coords[2 * i].args, (std::vector<double>{GL_TEXTURE0, st[i][0], st[i][1]}));
      EXPECT_EQ(coords[2 * i + 1].args, (std::vector<double>{GL_TEXTURE1, st[i][0], st[i][1]}));
      EXPECT_EQ(vertices[i].opCode, __glQ7ExcOperationAccumCode(c.op));
      EXPECT_EQ(vertices[i].units[0], c.copyOn0 ? accumCopy_ : nullptr);
      // The fixture has no pointer to the colour buffer's view, so it can only check that
      // something is bound.
      if (c.colourOn1)
        EXPECT_NE(vertices[i].units[1], nullptr);
      else
        EXPECT_EQ(vertices[i].units[1], nullptr);
      if (c.toAccum)
        EXPECT_EQ(vertices[i].target, accumTarget_);
      else  // the draw buffer, the window's back buffer
        EXPECT_EQ(vertices[i].target, before);
    }
    EXPECT_EQ(only(calls, kSlotFlush).size(), c.flushed ? 1u : 0u);
    // Afterwards: the window's target, no pass, no override, nothing pending.
    EXPECT_EQ(hwc_->targets.colour[0], before);
    EXPECT_EQ(hwc_->accum.passFlag, 0u);
    EXPECT_EQ(hwc_->accum.opCode, 0u);
    EXPECT_EQ(gc_->imm.immNeededOverride, 0u);
    // One push and one pop per operation, so the application's attribute stack keeps its depth.
    EXPECT_EQ(only(calls, kSlotPushAttrib).size(), 1u);
    EXPECT_EQ(only(calls, kSlotPopAttrib).size(), 1u);
    EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(AccumPass, OnlyReturnKeepsTheApplicationsColourMask) {
  ASSERT_TRUE(withAccum());
  // An alternating mask, so that a mask left fully open or fully closed by the pass would differ
  // from it in the readback below.
  colorMask_(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  for (uint32_t op : {uint32_t(GL_ACCUM), uint32_t(GL_RETURN)}) {
    SCOPED_TRACE(op);
    std::vector<Call> calls;
    {
      Spy spy(gc_, &calls);
      accum(op, 1.0f);
    }
    const auto masks = only(calls, kSlotColorMask);
    const auto clamps = only(calls, kSlotClampColor);
    // GL_RETURN issues no mask call, so its quad is drawn under the application's mask. GL_ACCUM
    // opens all four channels and turns fragment clamping off, which lets values outside 0 to 1
    // reach the buffer.
    if (op == GL_RETURN) {
      EXPECT_TRUE(masks.empty());
      EXPECT_TRUE(clamps.empty());
    } else {
      ASSERT_EQ(masks.size(), 1u);
      EXPECT_EQ(masks[0].args, (std::vector<double>{1, 1, 1, 1}));
      ASSERT_EQ(clamps.size(), 1u);
      EXPECT_EQ(clamps[0].args, (std::vector<double>{GL_CLAMP_FRAGMENT_COLOR, GL_FALSE}));
    }
    // Read after the spy is gone. For GL_ACCUM this shows that the opened mask was undone, for
    // GL_RETURN that it was never changed.
    GLboolean m[4] = {};
    getBooleanv_(GL_COLOR_WRITEMASK, m);
    EXPECT_EQ(m[0], GL_TRUE);
    EXPECT_EQ(m[1], GL_FALSE);
    EXPECT_EQ(m[2], GL_TRUE);
    EXPECT_EQ(m[3], GL_FALSE);
  }
}

TEST_F(AccumPass, StateAndThePendingErrorSurvive) {
  ASSERT_TRUE(withAccum());
  enable_(GL_DEPTH_TEST);
  enable_(GL_BLEND);
  viewport_(3, 4, 20, 10);
  // Must stay the last GL error source before the pass, and nothing may call glGetError in
  // between, since reading the error clears it.
  enable_(GLenum(0x1234));  // GL_INVALID_ENUM stays pending
  accum(GL_ADD, 0.5f);
  EXPECT_TRUE(isEnabled_(GL_DEPTH_TEST));
  EXPECT_TRUE(isEnabled_(GL_BLEND));
  GLint vp[4] = {};
  getIntegerv_(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 3);
  EXPECT_EQ(vp[1], 4);
  EXPECT_EQ(vp[2], 20);
  EXPECT_EQ(vp[3], 10);
  // The first read returns the application's error and the second finds nothing, so the pass
  // neither swallowed it nor added one of its own.
  EXPECT_EQ(getError_(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
}

TEST_F(AccumPass, TheApplicationsProgramStaysInUse) {
  ASSERT_TRUE(withAccum());
  GLuint (*createProgram)() = proc<GLuint (*)()>("glCreateProgram");
  void (*linkProgram)(GLuint) = proc<void (*)(GLuint)>("glLinkProgram");
  void (*useProgram)(GLuint) = proc<void (*)(GLuint)>("glUseProgram");
  void (*deleteProgram)(GLuint) = proc<void (*)(GLuint)>("glDeleteProgram");
  GLuint (*createShader)(GLenum) = proc<GLuint (*)(GLenum)>("glCreateShader");
  void (*shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*) =
      proc<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
  void (*compileShader)(GLuint) = proc<void (*)(GLuint)>("glCompileShader");
  void (*attachShader)(GLuint, GLuint) = proc<void (*)(GLuint, GLuint)>("glAttachShader");
  void (*deleteShader)(GLuint) = proc<void (*)(GLuint)>("glDeleteShader");
  const GLuint program = createProgram();
  // A trivial vertex and fragment shader, so that the program links.
  const char* source = "void main() {}";
  for (GLenum type : {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}) {
    const GLuint shader = createShader(type);
    shaderSource(shader, 1, &source, nullptr);
    compileShader(shader);
    attachShader(program, shader);
    // An attached shader is only marked for deletion, so it stays usable for the link and goes
    // away with the program.
    deleteShader(shader);
  }
  linkProgram(program);
  useProgram(program);
  GLint current = 0;
  getIntegerv_(GL_CURRENT_PROGRAM, &current);
  // The test needs a current program to mean anything; if the link or glUseProgram failed, there
  // is nothing to preserve.
  if (current != GLint(program)) GTEST_SKIP() << "an empty program cannot be made current";
  ASSERT_EQ(getError_(), GLenum(GL_NO_ERROR));
  accum(GL_MULT, 0.5f);
  getIntegerv_(GL_CURRENT_PROGRAM, &current);
  EXPECT_EQ(current, GLint(program));
  // Unbinding comes first because GL postpones the deletion of a program that is in use.
  useProgram(0);
  deleteProgram(program);
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
}

TEST_F(AccumPass, AZeroSizedBufferBindsNothingButStillDrawsTheQuad) {
  ASSERT_TRUE(withAccum());
  HwResourceView* before = hwc_->targets.colour[0];
  // Only the recorded width changes; the surface stays allocated, so this differs from having no
  // accumulation buffer. The pass still draws its four vertices, but into the window's target.
  const int32_t w = set_->accum.width;
  set_->accum.width = 0;
  std::vector<Call> calls;
  {
    Spy spy(gc_, &calls);
    accum(GL_ACCUM, 0.5f);
  }
  // Put back before the first ASSERT, which could return early and leave the width at 0.
  set_->accum.width = w;
  const auto vertices = only(calls, kSlotVertex4fv);
  ASSERT_EQ(vertices.size(), 4u);
  for (const Call& v : vertices) EXPECT_EQ(v.target, before);
  EXPECT_EQ(only(calls, kSlotPopAttrib).size(), 1u);
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
}

TEST_F(AccumPass, AFullAttributeStackSkipsThePassAndPopsNothing) {
  ASSERT_TRUE(withAccum());
  void (*pushAttrib)(GLbitfield) = proc<void (*)(GLbitfield)>("glPushAttrib");
  void (*popAttrib)() = proc<void (*)()>("glPopAttrib");
  GLint depth = 0, limit = 0;
  getIntegerv_(GL_MAX_ATTRIB_STACK_DEPTH, &limit);
  ASSERT_GT(limit, 0);
  // Fills the stack to its limit, so the push the pass makes for itself has no room left.
  for (GLint i = 0; i < limit; ++i) pushAttrib(GL_ENABLE_BIT);
  getIntegerv_(GL_ATTRIB_STACK_DEPTH, &depth);
  ASSERT_EQ(depth, limit);
  std::vector<Call> calls;
  {
    Spy spy(gc_, &calls);
    accum(GL_ACCUM, 0.5f);
  }
  // Without a successful push there is nothing to restore. Drawing would leave changed state
  // behind, and a pop would take away one of the application's own levels; the depth below
  // therefore has to equal the limit still. The overflow error must not reach the application
  // either.
  EXPECT_TRUE(only(calls, kSlotBegin).empty());
  EXPECT_TRUE(only(calls, kSlotPopAttrib).empty());
  getIntegerv_(GL_ATTRIB_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, limit);
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
  // Empties the levels pushed above, so the stack ends at the depth it had before the test.
  for (GLint i = 0; i < limit; ++i) popAttrib();
}

}  // namespace

// The quad is drawn with the fixed-function accumulation programs of the
// operation (built once, compiled), and the next draw selects the keyed
// programs again.
TEST_F(AccumPass, TheQuadDrawsWithTheAccumulationProgramsOfItsOperation) {
  ASSERT_TRUE(withAccum());
  proc<void (*)(GLenum)>("glReadBuffer")(GL_BACK);
  // Returns the first pool entry that has a shader and the given code, or null. The code must be
  // nonzero, because ordinary keyed programs carry 0. The result points into the pool, so a later
  // search can be compared by address.
  auto fragmentEntry = [&](uint32_t code) -> const FfFragmentCacheEntry* {
    const FfFragmentState& f = hwc_->ffFragment;
    for (uint32_t i = 0; i < kFfCacheEntries; ++i)
      if (f.pool[i].shader && f.pool[i].accumCode == code) return &f.pool[i];
    return nullptr;
  };
  // Takes no operation code: one vertex program kind serves all five operations, while the
  // fragment program differs for each.
  auto vertexEntry = [&]() -> const FfVertexCacheEntry* {
    const FfVertexState& vs = hwc_->ffVertex;
    for (uint32_t i = 0; i < kFfCacheEntries; ++i)
      if (vs.pool[i].shader && vs.pool[i].internalCode == kFfInternalAccum) return &vs.pool[i];
    return nullptr;
  };
  for (const GLenum op : {GL_ACCUM, GL_LOAD, GL_MULT, GL_ADD, GL_RETURN}) {
    SCOPED_TRACE(op);
    EXPECT_EQ(accum(op, 0.5f), 0u);
    const FfFragmentCacheEntry* e = fragmentEntry(__glQ7ExcOperationAccumCode(op));
    EXPECT_NE(e, nullptr) << "no accumulation program of the operation was built";
    EXPECT_NE(vertexEntry(), nullptr);
    // The operation's value travels in a shader constant, the first component of slot 11, and is
    // not built into the program.
    EXPECT_EQ(hwc_->fragmentConstantFile.slots[11][0], 0.5f);
    // Both selectors must be back at 0 after the pass, or the next application draw would still
    // pick the accumulation programs.
    EXPECT_EQ(hwc_->ffFragment.accumMode, 0u);
    EXPECT_EQ(hwc_->ffVertex.kind, 0u);
  }
  // A second GL_ACCUM finds its program: nothing more is built.
  const FfFragmentCacheEntry* first = fragmentEntry(__glQ7ExcOperationAccumCode(GL_ACCUM));
  // The value changes from 0.5 to 0.25 and the entry found stays the same, so the value plays no
  // part in choosing the program.
  EXPECT_EQ(accum(GL_ACCUM, 0.25f), 0u);
  EXPECT_EQ(fragmentEntry(__glQ7ExcOperationAccumCode(GL_ACCUM)), first);
  // An ordinary draw is back on the keyed programs.
  proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays")(GL_TRIANGLES, 0, 3);
  proc<void (*)()>("glFlush")();
  // The current entries are filled in by drawing, so they are read after the draw and the flush.
  // Code 0 in both marks the programs as ordinary ones.
  ASSERT_NE(hwc_->ffFragment.current, nullptr);
  EXPECT_EQ(hwc_->ffFragment.current->accumCode, 0u);
  ASSERT_NE(hwc_->ffVertex.current, nullptr);
  EXPECT_EQ(hwc_->ffVertex.current->internalCode, 0u);
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
}
