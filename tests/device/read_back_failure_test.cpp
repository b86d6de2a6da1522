// glReadPixels whose host copy of the read rectangle cannot be allocated:
// GL_OUT_OF_MEMORY is recorded where the allocation fails, and nothing is
// written to the client's rows.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"

namespace {

// Matches the context's calloc import, whose first argument comes before the usual count and size.
// It refuses each request whatever its size, so no threshold has to be guessed.
void* refuseCalloc(void*, size_t, size_t) { return nullptr; }

class ReadBackFailure : public qmtest::EglTest {};

TEST_F(ReadBackFailure, AFailedHostCopyRecordsOutOfMemory) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  HwContext* hwc = __glQ7ExcHwContext(gc);
  ASSERT_NE(hwc, nullptr);
  auto genFramebuffers = proc<void (*)(GLsizei, GLuint*)>("glGenFramebuffers");
  auto bindFramebuffer = proc<void (*)(GLenum, GLuint)>("glBindFramebuffer");
  auto genRenderbuffers = proc<void (*)(GLsizei, GLuint*)>("glGenRenderbuffers");
  auto bindRenderbuffer = proc<void (*)(GLenum, GLuint)>("glBindRenderbuffer");
  auto storage = proc<void (*)(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage");
  auto attach = proc<void (*)(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer");
  auto readPixels =
      proc<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  auto getError = proc<GLenum (*)()>("glGetError");
  GLuint fb = 0, rb = 0;
  genFramebuffers(1, &fb);
  genRenderbuffers(1, &rb);
  bindRenderbuffer(GL_RENDERBUFFER, rb);
  storage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
  bindFramebuffer(GL_FRAMEBUFFER, fb);
  attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  // Reads away an error the framebuffer set-up may have recorded, so that the check after the read
  // sees the read's own error.
  getError();

  // The fill is a value that is neither 0 nor 0xFF, so a cleared or partly written row would show
  // in the comparison.
  std::vector<uint8_t> pixels(8 * 8 * 4, 0xA5);
  auto* const saved = hwc->head.imports.calloc;
  // The import is swapped for this one call only. It must be back before the second read and the
  // fixture's teardown, which use the same context.
  hwc->head.imports.calloc = refuseCalloc;
  readPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  hwc->head.imports.calloc = saved;
  EXPECT_EQ(getError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(pixels, std::vector<uint8_t>(8 * 8 * 4, 0xA5));

  // The same read with the real allocator shows that the failure left no lasting error and that
  // the arguments themselves were valid.
  readPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

}  // namespace
