// glRenderMode, the feedback buffer and glPassThrough, the selection buffer,
// the name stack and the hit records.
#include "gl/feedback.h"

#include <GL/gl.h>

#include "api/glapi.h"
#include "gl/error.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/command.h"
#include "gl/dirty.h"
#include "gl/core_state.h"
#include "gl/vertex_array.h"

namespace {

// The command preamble: refused inside Begin/End, held geometry drawn first.
GLContext* preamble() {
  GLContext* gc = __glCurrentContext();
  if (!gc) return nullptr;
  if (__glRefuseInsideBeginEnd(gc)) return nullptr;
  __glFlushHeldGeometry(gc);
  return gc;
}

uint32_t depthWord(float d) {
  return static_cast<uint32_t>(static_cast<uint64_t>(double(d) * 4294967295.0 + 0.5));
}

// Leaves an inverted range, minimum 1 and maximum 0, so that the first depth sets both ends: after
// 0.3 arrives, both are 0.3.
void resetHit(GLSelectionState& s) {
  s.selectHitPending = 0;
  s.selectMinDepth = 1.0f;
  s.selectMaxDepth = 0.0f;
}

// Has to run before any change to the name stack, because the record lists the names on the stack
// at the time of writing.
void writePendingHit(GLContext* gc) {
  if (gc->selection.selectHitPending) __glWriteHitRecord(gc);
}

// nameTop points one past the top name, so the difference is the count, and 0 for an empty stack.
uint32_t stackDepth(const GLSelectionState& s) { return uint32_t(s.nameTop - s.nameStack); }

}  // namespace

// The overflow flag is sticky: once a value has not fitted, later ones are dropped too. Filling
// the buffer exactly is no overflow; with size 4, the fifth value sets the flag.
void __glFeedbackPutFloat(GLContext* gc, float value) {
  GLFeedbackState& f = gc->feedback;
  if (f.feedbackOverflow) return;
  if (f.feedbackBuffer && f.feedbackWritePtr < f.feedbackBuffer + f.feedbackSize)
    *f.feedbackWritePtr++ = value;
  else
    f.feedbackOverflow = 1;
}

void __glSelectUpdateDepth(GLContext* gc, float depth) {
  GLSelectionState& s = gc->selection;
  s.selectHitPending = 1;
  if (depth > s.selectMaxDepth) s.selectMaxDepth = depth;
  if (depth < s.selectMinDepth) s.selectMinDepth = depth;
}

// A record is the name count, the minimum and maximum depth, then the names from the bottom up.
// Names 7 and 9 with depths 0.5 to 1.0 give 2, 2147483648, 4294967295, 7, 9. Each word is checked
// by itself, so a record that does not fit is cut off where the buffer ends.
void __glWriteHitRecord(GLContext* gc) {
  GLSelectionState& s = gc->selection;
  const uint32_t n = stackDepth(s);
  auto put = [&](uint32_t word) {
    if (s.selectOverflow) return;
    if (!s.selectBuffer || s.selectWritePos >= s.selectBufferSize) {
      s.selectOverflow = 1;
      return;
    }
    s.selectBuffer[s.selectWritePos++] = word;
  };
  put(n);
  put(depthWord(s.selectMinDepth));
  put(depthWord(s.selectMaxDepth));
  for (uint32_t i = 0; i < n; ++i) put(s.nameStack[i]);
  ++s.selectHitCount;
  resetHit(s);
}

// With a null buffer, glRenderMode refuses GL_FEEDBACK until glFeedbackBuffer has supplied one.
void __glInitFeedback(GLContext* gc) {
  gc->feedback.feedbackOverflow = 0;
  gc->feedback.feedbackBuffer = nullptr;
  gc->feedback.feedbackWritePtr = nullptr;
  gc->feedback.feedbackSize = 0;
}

void __glInitSelection(GLContext* gc) {
  GLSelectionState& s = gc->selection;
  // A limit of zero or less gives no stack at all; __glim_PushName then reports GL_STACK_OVERFLOW,
  // as it does when the allocation failed.
  const int32_t depth = gc->limits.maxNameStackDepth > 0 ? gc->limits.maxNameStackDepth : 0;
  s.nameStack = depth ? static_cast<uint32_t*>(gc->imports.malloc(gc, size_t(depth) * 4)) : nullptr;
  s.nameTop = s.nameStack;
  s.selectOverflow = 0;
  s.selectHitPending = 0;
  s.selectBuffer = nullptr;
  s.selectBufferSize = 0;
  s.selectHitCount = 0;
}

void __glFreeSelection(GLContext* gc) {
  if (gc->selection.nameStack) gc->imports.free(gc, gc->selection.nameStack);
  gc->selection.nameStack = gc->selection.nameTop = nullptr;
}

// ---- the entries ----

void __glim_FeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // The five feedback types are consecutive enumerants, so a range test is enough.
  if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  if (size < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The buffer may not change while in use: glRenderMode gets its count from the distance between
  // write pointer and buffer start.
  if (gc->renderMode == GL_FEEDBACK) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLFeedbackState& f = gc->feedback;
  // The application's pointer is kept, not its contents, so the memory must stay valid while
  // feedback mode writes to it.
  f.feedbackBuffer = f.feedbackWritePtr = buffer;
  f.feedbackSize = size;
  f.feedbackOverflow = 0;
  f.feedbackType = type;
}

void __glim_SelectBuffer(GLsizei size, GLuint* buffer) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  if (size < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Refused in selection mode, where records may already be going into the current buffer.
  if (gc->renderMode == GL_SELECT) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFlushHeldGeometry(gc);
  GLSelectionState& s = gc->selection;
  s.selectOverflow = 0;
  s.selectBuffer = buffer;
  s.selectBufferSize = uint32_t(size);
  resetHit(s);
}

void __glim_PassThrough(GLfloat token) {
  GLContext* gc = preamble();
  if (!gc || gc->renderMode != GL_FEEDBACK) return;
  // Two values go in, the marker and then the token. preamble has already drawn held geometry, so
  // the marker lands behind the output of earlier primitives.
  __glFeedbackPutFloat(gc, float(GL_PASS_THROUGH_TOKEN));
  __glFeedbackPutFloat(gc, token);
}

void __glim_InitNames() {
  GLContext* gc = preamble();
  if (!gc || gc->renderMode != GL_SELECT) return;
  // A hit still pending belongs to the old names, so it is recorded before the stack is emptied.
  writePendingHit(gc);
  gc->selection.nameTop = gc->selection.nameStack;
  resetHit(gc->selection);
}

void __glim_LoadName(GLuint name) {
  GLContext* gc = preamble();
  if (!gc || gc->renderMode != GL_SELECT) return;
  GLSelectionState& s = gc->selection;
  // Tested first because nameTop[-1] exists only when at least one name is on the stack.
  if (s.nameTop == s.nameStack) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  writePendingHit(gc);
  s.nameTop[-1] = name;
}

void __glim_PopName() {
  GLContext* gc = preamble();
  if (!gc || gc->renderMode != GL_SELECT) return;
  GLSelectionState& s = gc->selection;
  if (s.nameTop == s.nameStack) {
    __glSetError(GL_STACK_UNDERFLOW);
    return;
  }
  writePendingHit(gc);
  --s.nameTop;
}

void __glim_PushName(GLuint name) {
  GLContext* gc = preamble();
  if (!gc || gc->renderMode != GL_SELECT) return;
  GLSelectionState& s = gc->selection;
  const int32_t depth = gc->limits.maxNameStackDepth;
  // Covers both a full stack and one that was never allocated. Setting selectOverflow also stops
  // further hit words and turns the glRenderMode result into -1.
  if (!s.nameStack || int64_t(stackDepth(s)) >= int64_t(depth)) {
    s.selectOverflow = 1;
    __glSetError(GL_STACK_OVERFLOW);
    return;
  }
  writePendingHit(gc);
  *s.nameTop++ = name;
}

// Returns the outcome of the mode being left, not the one entered: the number of floats for
// feedback, the number of hit records for selection, -1 if either overflowed, and 0 for GL_RENDER.
GLint __glim_RenderMode(GLenum mode) {
  GLContext* gc = __glCurrentContext();
  if (!gc) return 0;
  if (gc->beginEndState == kGLInsideBeginEnd) {
    __glSetError(GL_INVALID_OPERATION);
    return 0;
  }
  if (mode != GL_RENDER && mode != GL_FEEDBACK && mode != GL_SELECT) {
    __glSetError(GL_INVALID_ENUM);
    return 0;
  }
  if ((mode == GL_FEEDBACK && !gc->feedback.feedbackBuffer) ||
      (mode == GL_SELECT && !gc->selection.selectBuffer)) {
    __glSetError(GL_INVALID_OPERATION);
    return 0;
  }
  // Held geometry belongs to the old mode and may still add values or hits, so it is drawn before
  // the result is read.
  __glFlushHeldGeometry(gc);
  GLint result = 0;
  switch (gc->renderMode) {
    case GL_FEEDBACK:
      result = gc->feedback.feedbackOverflow
                   ? -1
                   : GLint(gc->feedback.feedbackWritePtr - gc->feedback.feedbackBuffer);
      break;
    case GL_SELECT:
      // The last hit has no later name change to write it out, so it is added here, before the
      // count is taken.
      writePendingHit(gc);
      result = gc->selection.selectOverflow ? -1 : GLint(gc->selection.selectHitCount);
      break;
  }
  if (mode == gc->renderMode) return result;
  gc->renderMode = mode;
  if (mode == GL_FEEDBACK) {
    // Entering a mode starts at the beginning of its buffer with the overflow flag cleared, so the
    // buffer can be reused without setting it again.
    gc->feedback.feedbackWritePtr = gc->feedback.feedbackBuffer;
    gc->feedback.feedbackOverflow = 0;
  } else if (mode == GL_SELECT) {
    GLSelectionState& s = gc->selection;
    s.selectOverflow = 0;
    resetHit(s);
    s.selectWritePos = 0;
    s.selectHitCount = 0;
  }
  __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyRenderMode);
  __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
  return result;
}
