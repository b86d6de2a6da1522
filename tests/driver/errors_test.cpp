// GL error recording and the draw-time validation entry: the first-error
// rule, the buffer records a resized drawable gives its contexts, and the
// vertex-cache question.
#include <GL/gl.h>

#include <cstdlib>

#include "context_test_support.h"
#include "dri_fixture.h"
#include "driver/gl_drawable.h"

namespace {

using qmctx::ContextEnv;
using qmctx::TestDrawable;

// Drives the error word and the draw-time validation on contexts made by the ContextEnv fixture.
// Tests write the inputs directly, such as drawableFlags, a drawable's size or the dirty summary,
// then run a validation and read back records, flags and counters. A drawable's buffer record is
// reference counted and shared by the contexts bound to it, so the outcome of a resize depends on
// how many contexts hold it. Hooks report through file-level counters, which are reset before the
// calls being checked. Drawables are unbound before their contexts are destroyed.
TEST_F(ContextEnv, TheFirstErrorStaysUntilReset) {
  GLContext* gc = createCurrent();
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(__glSetError(GL_INVALID_ENUM), gc);
  __glSetError(GL_INVALID_VALUE);
  __glSetError(GL_OUT_OF_MEMORY);
  EXPECT_EQ(gc->errorCode, GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(__glResetError(), gc);
  EXPECT_EQ(gc->errorCode, 0u);
  __glSetError(GL_INVALID_VALUE);
  EXPECT_EQ(gc->errorCode, GLenum(GL_INVALID_VALUE));
  __glDestroyContext(gc);
}

TEST_F(ContextEnv, AResizeSeenByOneContextUpdatesItsRecordInPlace) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  TestDrawable t(64, 32);
  __glBindDrawables(gc, &t.d, &t.d);
  // Kept to tell an update in place from a replacement: the same pointer with new sizes means the
  // record was reused.
  GLDrawableBuffers* held = gc->drawBuffer;
  t.d.width = 100;
  t.d.height = 50;
  // Changing the size is not enough by itself; this flag asks the next validation to take the new
  // size up.
  gc->drawableFlags |= kGLDrawableRefresh;
  const std::string log = qmtest::captureStderr([&] { __glValidateDrawables(gc); });
  EXPECT_EQ(log, "");
  EXPECT_EQ(gc->drawBuffer, held);
  EXPECT_EQ(held->width, 100);
  EXPECT_EQ(held->height, 50);
  EXPECT_EQ(gc->readBuffer, held);
  // The flip height follows the record's new height, 50, because the context draws to the window
  // and not to a framebuffer object.
  EXPECT_EQ(gc->state.raster.yFlipHeight, 50.0f);
  EXPECT_EQ(gc->drawableFlags & kGLDrawableRefresh, 0u);
  EXPECT_EQ(t.records(), 1);
  __glUnbindDrawables(gc);
  __glDestroyContext(gc);
}

TEST_F(ContextEnv, AResizeOfASharedRecordSpawnsANewOneAndTheOtherContextFollows) {
  GLContext* first = create();
  GLContext* second = create();
  ASSERT_TRUE(first && second);
  TestDrawable t(64, 32);
  __glBindDrawables(first, &t.d, &t.d);
  __glBindDrawables(second, &t.d, &t.d);
  GLDrawableBuffers* old = t.d.buffers;
  // Each context binds the drawable for both drawing and reading but holds one reference, so two
  // contexts give 2 and not 4.
  EXPECT_EQ(old->refCount, 2);
  // Only the width changes, from 64 to 80, which is enough to count as a resize.
  t.d.width = 80;
  first->drawableFlags |= kGLDrawableRefresh;
  std::string log = qmtest::captureStderr([&] { __glValidateDrawables(first); });
  EXPECT_EQ(log, "QM WARNING:da spawn: headda is kept and spawn a new da \n\n");
  ASSERT_NE(first->drawBuffer, old);
  EXPECT_EQ(first->drawBuffer, t.d.buffers);
  EXPECT_EQ(first->drawBuffer->width, 80);
  EXPECT_EQ(first->readBuffer, first->drawBuffer);
  // The second context still uses the old record, so its count falls from 2 to 1 and the drawable
  // carries two records for a while.
  EXPECT_EQ(old->refCount, 1);
  EXPECT_EQ(t.records(), 2);

  second->drawableFlags |= kGLDrawableRefresh;
  log = qmtest::captureStderr([&] { __glValidateDrawables(second); });
  EXPECT_EQ(log, "QM WARNING:da spawn: switch to latest da\n\n");
  // The second context makes no third record: it finds the drawable's newer one and joins it,
  // which raises that count from 1 to 2.
  EXPECT_EQ(second->drawBuffer, first->drawBuffer);
  EXPECT_EQ(second->drawBuffer->refCount, 2);
  EXPECT_EQ(t.records(), 1);  // the old record went with its last reference
  __glUnbindDrawables(first);
  __glUnbindDrawables(second);
  __glDestroyContext(first);
  __glDestroyContext(second);
}

int gLocks = 0, gUnlocks = 0, gChangeNotes = 0;
void countLock(GLDrawable*, GLContext*) { ++gLocks; }
void countUnlock(GLDrawable*) { ++gUnlocks; }
void countChangeNote(GLContext*) { ++gChangeNotes; }

TEST_F(ContextEnv, ValidationLocksTheDrawableOnlyForFlaggedWork) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  TestDrawable t(64, 32);
  t.d.window.lock = countLock;
  t.d.window.unlock = countUnlock;
  __glBindDrawables(gc, &t.d, &t.d);
  __glDeviceStore<kDevDrawableHook13>(gc->deviceTable, &countChangeNote);
  // Cleared after binding, together with the flags below, so that nothing the bind did is counted
  // as validation work.
  gLocks = gUnlocks = gChangeNotes = 0;
  gc->drawableFlags = 0;
  for (int draw = 0; draw < 3; ++draw) __glValidateDrawables(gc);
  EXPECT_EQ(gLocks, 0);
  gc->drawableFlags = kGLDrawableChanged;
  for (int draw = 0; draw < 3; ++draw) __glValidateDrawables(gc);
  // Three validations give one lock: the first handles the flag and clears it, so the next two
  // find no work.
  EXPECT_EQ(gLocks, 1);
  EXPECT_EQ(gUnlocks, 1);
  EXPECT_EQ(gChangeNotes, 1);
  EXPECT_EQ(gc->drawableFlags, 0u);
  __glUnbindDrawables(gc);
  __glDestroyContext(gc);
}

TEST_F(ContextEnv, RenderingIntoAFramebufferObjectFlipsNothing) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  TestDrawable t(64, 32);
  GLFramebufferObject fbo = {0, 7};
  gc->drawFramebuffer = &fbo;
  __glBindDrawables(gc, &t.d, &t.d);
  gc->drawableFlags |= kGLDrawableRefresh;
  // Neither the window's height, 32, nor the expected 0, so the 0 read afterwards must have been
  // written by the validation.
  gc->state.raster.yFlipHeight = 9.0f;
  __glValidateDrawables(gc);
  EXPECT_EQ(gc->state.raster.yFlipHeight, 0.0f);
  // The object lives on this test's stack, so the context lets go of it before unbinding and
  // destruction.
  gc->drawFramebuffer = nullptr;
  __glUnbindDrawables(gc);
  __glDestroyContext(gc);
}

int gFrontFlushes = 0;
void countFrontFlush(GLContext*) { ++gFrontFlushes; }

TEST_F(ContextEnv, ValidationRunsTheFrontBufferHookAndUpdatesOnlyDirtyState) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  __glDeviceStore<kDevFlushFrontBuffer>(gc->deviceTable, &countFrontFlush);
  gFrontFlushes = 0;
  gc->state.pendingDirty.words[kGLDirtySummaryWord] = 0x2;
  __glValidateAndEmit(gc);
  EXPECT_EQ(gFrontFlushes, 1);
  EXPECT_EQ(__glDirtySummary(gc), 0u);
  // Nothing is dirty any more, yet the hook count still goes from 1 to 2: the hook does not depend
  // on dirty state.
  __glValidateAndEmit(gc);
  EXPECT_EQ(gFrontFlushes, 2);
  __glDestroyContext(gc);
}

TEST_F(ContextEnv, TheVertexCacheIsNeverUsable) {
  GLContext* gc = create();
  ASSERT_NE(gc, nullptr);
  gc->vertexCacheEnable = 1;  // even a switched-on cache is refused in these states
  gc->state.colorBuffer.drawBuffers[0] = GL_FRONT_LEFT;
  EXPECT_EQ(__glVertexCacheUsable(gc), 0u);
  // Drawing goes back to the back buffer before list compilation starts, so the second refusal
  // cannot be put down to front-buffer drawing.
  gc->state.colorBuffer.drawBuffers[0] = GL_BACK_LEFT;
  gc->list.listMode = GL_COMPILE;
  EXPECT_EQ(__glVertexCacheUsable(gc), 0u);
  gc->list.listMode = 0;
  gc->vertexCacheEnable = 0;
  EXPECT_EQ(__glVertexCacheUsable(gc), 0u);
  __glDestroyContext(gc);
}

}  // namespace
