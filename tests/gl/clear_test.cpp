// glClear and glClearBuffer* through the real loader against recording
// device clear slots: the mask the device receives after the drops, the
// cases that clear nothing, and the argument errors.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "driver/gl_drawable.h"

namespace {

// Swaps the three device clear slots, 133 to 135, for recorders that append their arguments to one
// shared list, then calls the public GL clear commands and compares that list and glGetError with
// what is expected. Each test calls bind() first, since it makes the context current, installs the
// recorders and looks up the commands. The tests then change context fields directly to reach each
// case, and TearDown puts back what bind() saved. One record shape serves all three recorders, so
// fields a slot does not receive stay zero or null.
struct ClearCall {
  uint32_t slot;
  uint32_t mask;  // glClear's mask, or the buffer
  int32_t drawbuffer;
  const void* value;
  int32_t stencil;
  float depth;
};
// Global because the recorders are plain functions that receive only the context; bind() empties
// it so no test sees another's calls.
std::vector<ClearCall> gCalls;

uint32_t recordClear(GLContext*, uint32_t mask) {
  gCalls.push_back({133, mask, 0, nullptr, 0, 0});
  return 1;
}
uint32_t recordClearBuffer(GLContext*, uint32_t buffer, int32_t drawbuffer, const void* value) {
  // Only the address is kept. The tests compare it and never read through it.
  gCalls.push_back({134, buffer, drawbuffer, value, 0, 0});
  return 1;
}
// Stencil comes before depth here, the reverse of glClearBufferfi's own parameter order.
uint32_t recordClearBufferfi(GLContext*, uint32_t buffer, int32_t drawbuffer, int32_t stencil,
                             float depth) {
  gCalls.push_back({135, buffer, drawbuffer, nullptr, stencil, depth});
  return 1;
}

class ClearTest : public qmtest::EglTest {
 protected:
  void bind() {
    gc = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc, nullptr);
    // A drawable of its own with an area, and no loader refresh of it.
    saved = {gc->drawDrawable, gc->imports.refreshDrawable, gc->config, gc->drawableFlags};
    std::memset(&drawable, 0, sizeof drawable);
    drawable.width = 8, drawable.height = 4;
    drawable.valid = 1;
    gc->drawDrawable = &drawable;
    gc->imports.refreshDrawable = nullptr;
    gc->drawableFlags = 0;
    // Must run before the stores below, or TearDown would put the recorders back instead of the
    // device's own functions.
    for (int i = 0; i < 3; ++i) savedSlots[i] = gc->deviceTable.slots[133 + i];
    __glDeviceStore<kDevClear>(gc->deviceTable, &recordClear);
    __glDeviceStore<kDevClearBuffer>(gc->deviceTable, &recordClearBuffer);
    __glDeviceStore<kDevClearBufferfi>(gc->deviceTable, &recordClearBufferfi);
    gCalls.clear();
    getError = proc<GLenum (*)()>("glGetError");
    clear = proc<void (*)(GLbitfield)>("glClear");
    clearBufferfv = proc<void (*)(GLenum, GLint, const GLfloat*)>("glClearBufferfv");
    clearBufferiv = proc<void (*)(GLenum, GLint, const GLint*)>("glClearBufferiv");
    clearBufferfi = proc<void (*)(GLenum, GLint, GLfloat, GLint)>("glClearBufferfi");
    // Discards an error left from before, so the first check in a test sees only its own.
    getError();
  }
  void TearDown() override {
    // gc is still null if no context was made, and then there is nothing to restore.
    if (gc) {
      // The context points at a member of this fixture, so the pointer has to be replaced before
      // the fixture goes away.
      gc->drawDrawable = saved.draw;
      gc->imports.refreshDrawable = saved.refresh;
      gc->config = saved.config;
      gc->drawableFlags = saved.flags;
      for (int i = 0; i < 3; ++i) gc->deviceTable.slots[133 + i] = savedSlots[i];
    }
    EglTest::TearDown();
  }

  struct Saved {
    GLDrawable* draw;
    int (*refresh)(GLDrawable*);
    DriConfig config;
    uint32_t flags;
  } saved{};
  GLDeviceFn savedSlots[3] = {};
  GLDrawable drawable;
  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
  void (*clear)(GLbitfield) = nullptr;
  void (*clearBufferfv)(GLenum, GLint, const GLfloat*) = nullptr;
  void (*clearBufferiv)(GLenum, GLint, const GLint*) = nullptr;
  void (*clearBufferfi)(GLenum, GLint, GLfloat, GLint) = nullptr;
};

TEST_F(ClearTest, MaskReachesTheDeviceAfterTheDrops) {
  bind();
  DriConfig& c = gc->config;
  // With stencil and accumulation bits present, all four mask bits survive: 0x4700 arrives whole.
  c.stencilBits = 8;
  c.accumRedBits = c.accumGreenBits = c.accumBlueBits = c.accumAlphaBits = 16;
  const uint32_t all =
      GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT;
  clear(all);
  // Without stencil bits, 0x400 is dropped and 0x4300 arrives.
  c.stencilBits = 0;
  clear(all);
  c.accumRedBits = c.accumGreenBits = c.accumBlueBits = c.accumAlphaBits = 0;
  clear(GL_ACCUM_BUFFER_BIT);  // nothing left: an empty mask is still handed over
  auto depthMask = proc<void (*)(GLboolean)>("glDepthMask");
  // With depth writes off the depth bit is dropped too, which leaves the fourth call a mask of 0.
  depthMask(GL_FALSE);
  clear(GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(getError(), 0u);
  ASSERT_EQ(gCalls.size(), 4u);
  EXPECT_EQ(gCalls[0].mask, all);
  EXPECT_EQ(gCalls[1].mask, all & ~static_cast<uint32_t>(GL_STENCIL_BUFFER_BIT));
  EXPECT_EQ(gCalls[2].mask, 0u);
  EXPECT_EQ(gCalls[3].mask, 0u);
}

TEST_F(ClearTest, ErrorsAndTheCasesThatClearNothing) {
  bind();
  clear(0x8000);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
  const uint8_t forward = gc->version.forwardCompatible;
  gc->version.forwardCompatible = 1;
  // The accumulation bit alone makes this an error, and the colour bit beside it is not cleared
  // either.
  clear(GL_COLOR_BUFFER_BIT | GL_ACCUM_BUFFER_BIT);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  gc->version.forwardCompatible = forward;
  gc->beginEndState = kGLInsideBeginEnd;
  clear(GL_COLOR_BUFFER_BIT);
  // Reset before the error is read, because glGetError is itself not allowed between glBegin and
  // glEnd.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));

  gc->renderMode = GL_SELECT;
  clear(GL_COLOR_BUFFER_BIT | 0x8000);  // not even checked
  gc->renderMode = GL_RENDER;
  EXPECT_EQ(getError(), 0u);

  // A zero-area scissor stops glClear but not glClearBuffer.
  gc->state.enables.scissorTest = 1;
  // Width 0 with height 10: one zero side is enough to make the area empty.
  const int32_t scissor[4] = {0, 0, 0, 10};
  std::memcpy(gc->state.viewport.scissor, scissor, sizeof scissor);
  clear(GL_COLOR_BUFFER_BIT);
  const GLfloat color[4] = {1, 0, 0, 1};
  clearBufferfv(GL_COLOR, 0, color);
  gc->state.enables.scissorTest = 0;
  // The list has grown since bind(), so a count of 1 also proves that none of the five glClear
  // calls above reached the device.
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].slot, 134u);
  EXPECT_EQ(gCalls[0].value, static_cast<const void*>(color));

  // An empty drawable, unlike the empty scissor, stops both commands, and without an error.
  drawable.width = 0;
  clear(GL_COLOR_BUFFER_BIT);
  clearBufferfv(GL_COLOR, 0, color);
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(getError(), 0u);
}

TEST_F(ClearTest, ClearBufferArguments) {
  bind();
  const GLint stencil[1] = {3};
  const GLfloat color[4] = {0, 0, 0, 0};
  clearBufferiv(GL_STENCIL, 1, stencil);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
  clearBufferfv(GL_COLOR, -1, color);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
  // The limit itself is the first index out of range; the last valid one is one less.
  clearBufferfv(GL_COLOR, gc->limits.maxDrawBuffers, color);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_VALUE));
  clearBufferfv(GL_ACCUM, 0, color);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  clearBufferfi(GL_DEPTH, 0, 1.0f, 0);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  // The same arguments reach the device in the test above, so the error comes from rgbMode alone.
  // It stays 0 for the rest of this test, and the stencil and depth-stencil clears below still go
  // through.
  gc->config.rgbMode = 0;
  clearBufferfv(GL_COLOR, 0, color);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
  EXPECT_TRUE(gCalls.empty());

  clearBufferiv(GL_STENCIL, 0, stencil);
  // Depth 0.5 and stencil 7 differ, so a mix-up of the two on the way to the recorder would show.
  // 0.5 is exact in binary, which allows the plain equality check.
  clearBufferfi(GL_DEPTH_STENCIL, 2, 0.5f, 7);  // the draw buffer is passed on unchecked
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].mask, static_cast<uint32_t>(GL_STENCIL));
  EXPECT_EQ(gCalls[0].value, static_cast<const void*>(stencil));
  EXPECT_EQ(gCalls[1].slot, 135u);
  EXPECT_EQ(gCalls[1].mask, static_cast<uint32_t>(GL_DEPTH_STENCIL));
  EXPECT_EQ(gCalls[1].drawbuffer, 2);
  EXPECT_EQ(gCalls[1].stencil, 7);
  EXPECT_EQ(gCalls[1].depth, 0.5f);
}

}  // namespace
