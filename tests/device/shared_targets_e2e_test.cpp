// Render-target slots of a renderbuffer or texture shared between two
// contexts, through Mesa's loader. Context B renders to the object through a
// framebuffer, so its device keeps a slot that names the object's storage
// (released, not freed, when B stops being current). Context A then
// re-specifies or deletes the object, which frees that storage; when B is
// current again and opens a command buffer, the buffer's start unbinds B's
// released slots. No slot of B may still name the freed storage then.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include "device/framebuffers.h"
#include "device/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/nametable.h"

namespace {

using qmtest::EglApi;

struct Api {
  void (*genRenderbuffers)(GLsizei, GLuint*);
  void (*deleteRenderbuffers)(GLsizei, const GLuint*);
  void (*bindRenderbuffer)(GLenum, GLuint);
  void (*renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
  void (*genFramebuffers)(GLsizei, GLuint*);
  void (*deleteFramebuffers)(GLsizei, const GLuint*);
  void (*bindFramebuffer)(GLenum, GLuint);
  void (*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
  void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  GLenum (*checkFramebufferStatus)(GLenum);
  void (*genTextures)(GLsizei, GLuint*);
  void (*deleteTextures)(GLsizei, const GLuint*);
  void (*bindTexture)(GLenum, GLuint);
  void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*enableClientState)(GLenum);
  void (*drawArrays)(GLenum, GLint, GLsizei);
  void (*flush)();
  GLenum (*getError)();
};

template <typename Fn>
void load(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(eglGetProcAddress(name));
}

Api loadApi() {
  Api a{};
  load(a.genRenderbuffers, "glGenRenderbuffers");
  load(a.deleteRenderbuffers, "glDeleteRenderbuffers");
  load(a.bindRenderbuffer, "glBindRenderbuffer");
  load(a.renderbufferStorage, "glRenderbufferStorage");
  load(a.genFramebuffers, "glGenFramebuffers");
  load(a.deleteFramebuffers, "glDeleteFramebuffers");
  load(a.bindFramebuffer, "glBindFramebuffer");
  load(a.framebufferRenderbuffer, "glFramebufferRenderbuffer");
  load(a.framebufferTexture2D, "glFramebufferTexture2D");
  load(a.checkFramebufferStatus, "glCheckFramebufferStatus");
  load(a.genTextures, "glGenTextures");
  load(a.deleteTextures, "glDeleteTextures");
  load(a.bindTexture, "glBindTexture");
  load(a.texImage2D, "glTexImage2D");
  load(a.vertexPointer, "glVertexPointer");
  load(a.enableClientState, "glEnableClientState");
  load(a.drawArrays, "glDrawArrays");
  load(a.flush, "glFlush");
  load(a.getError, "glGetError");
  return a;
}

HwDevice* currentDevice() {
  GLContext* gc = qmtest::eglCurrentGLContext();
  HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  return hwc ? &hwc->head.device : nullptr;
}

// The resource of the one slot the device holds bound, or null.
CilResource* boundSlotResource(const HwDevice* d) {
  const HwTargetSlotCache& c = d->targetSlots;
  for (uint32_t s = 0; s < kHwTargetSlots; ++s)
    if (c.boundMask & (1u << s)) return c.slots[s].resource;
  return nullptr;
}

// Whether a bound or released slot of the device names the resource (only
// the pointer is compared; the resource may be gone).
bool slotNames(const HwDevice* d, const CilResource* r) {
  const HwTargetSlotCache& c = d->targetSlots;
  for (uint32_t s = 0; s < kHwTargetSlots; ++s)
    if (((c.boundMask | c.releasedMask) & (1u << s)) && c.slots[s].resource == r) return true;
  return false;
}

enum class Object { Renderbuffer, Texture };
enum class Change { Respecify, Delete };

class SharedTargets : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    gl = loadApi();
    ASSERT_TRUE(gl.genRenderbuffers && gl.renderbufferStorage && gl.framebufferTexture2D &&
                gl.texImage2D && gl.drawArrays && gl.flush && gl.getError);
  }

  bool makeCurrent(EGLContext c) { return eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, c); }

  void draw() {
    static const GLfloat kTriangle[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    gl.vertexPointer(3, GL_FLOAT, 0, kTriangle);
    gl.enableClientState(GL_VERTEX_ARRAY);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.flush();
  }

  // 16 by 16 storage, or 8 by 8 when re-specified.
  void specify(Object o, GLuint name, GLsizei size) {
    if (o == Object::Renderbuffer) {
      gl.bindRenderbuffer(GL_RENDERBUFFER, name);
      gl.renderbufferStorage(GL_RENDERBUFFER, size == 16 ? GL_RGBA8 : GL_RGB8, size, size);
    } else {
      gl.bindTexture(GL_TEXTURE_2D, name);
      gl.texImage2D(GL_TEXTURE_2D, 0, size == 16 ? GL_RGBA8 : GL_RGB8, size, size, 0,
                    size == 16 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    }
  }

  void attach(Object o, GLuint name) {
    if (o == Object::Renderbuffer)
      gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name);
    else
      gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
  }

  Api gl{};
};

TEST_F(SharedTargets, FreedStorageLeavesNoSlotInTheContextThatRenderedToIt) {
  const struct {
    const char* what;
    Object object;
    Change change;
  } cases[] = {
      {"renderbuffer storage re-specified", Object::Renderbuffer, Change::Respecify},
      {"renderbuffer deleted", Object::Renderbuffer, Change::Delete},
      {"texture image re-specified", Object::Texture, Change::Respecify},
      {"texture deleted", Object::Texture, Change::Delete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EGLContext a = qmtest::eglCreate(EglApi::Compat);
    ASSERT_NE(a, EGL_NO_CONTEXT);
    made_.push_back(a);
    const EGLContext b = qmtest::eglCreate(EglApi::Compat, a);
    ASSERT_NE(b, EGL_NO_CONTEXT);
    made_.push_back(b);

    // A makes the object; B renders to it through a framebuffer of its own.
    ASSERT_TRUE(makeCurrent(a));
    GLuint name = 0;
    if (c.object == Object::Renderbuffer)
      gl.genRenderbuffers(1, &name);
    else
      gl.genTextures(1, &name);
    specify(c.object, name, 16);
    gl.flush();
    ASSERT_TRUE(makeCurrent(b));
    HwDevice* deviceB = currentDevice();
    ASSERT_NE(deviceB, nullptr);
    GLuint fb = 0;
    gl.genFramebuffers(1, &fb);
    gl.bindFramebuffer(GL_FRAMEBUFFER, fb);
    attach(c.object, name);
    ASSERT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    draw();
    const CilResource* storage = boundSlotResource(deviceB);
    ASSERT_NE(storage, nullptr) << "the draw took no target slot";
    // A deleted object goes only once no framebuffer attaches it.
    if (c.change == Change::Delete) {
      gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.deleteFramebuffers(1, &fb);
    }
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));

    // A frees the storage while B is not current; B's slot goes with it.
    ASSERT_TRUE(makeCurrent(a));
    if (c.change == Change::Respecify)
      specify(c.object, name, 8);
    else if (c.object == Object::Renderbuffer)
      gl.deleteRenderbuffers(1, &name);
    else
      gl.deleteTextures(1, &name);
    gl.flush();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(slotNames(deviceB, storage));

    // B draws again: its next command buffer unbinds its released slots.
    ASSERT_TRUE(makeCurrent(b));
    draw();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    if (c.change == Change::Respecify) {
      // Still attached: B renders to the new storage.
      EXPECT_NE(boundSlotResource(deviceB), nullptr);
      gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
      gl.deleteFramebuffers(1, &fb);
    }
    ASSERT_TRUE(makeCurrent(EGL_NO_CONTEXT));
  }
}

}  // namespace

// Whether the render-target state of the current context binds the view as
// a colour, depth, stencil or read surface (only the pointer is compared).
bool targetsHold(const HwResourceView* view) {
  GLContext* gc = qmtest::eglCurrentGLContext();
  const HwContext* hwc = gc ? __glDeviceHwContext(gc->deviceTable) : nullptr;
  if (!hwc || !view) return false;
  const HwTargetState& t = hwc->targets;
  for (const HwResourceView* v : t.colour)
    if (v == view) return true;
  return t.depth == view || t.stencil == view || t.readColour == view || t.readDepth == view ||
         t.readStencil == view;
}

// B renders to a renderbuffer and deletes its name, which leaves the view
// as B's read surface; A still binds the renderbuffer, and destroying A
// frees it while B is current. No target or read slot of B may still hold
// the freed view then.
TEST_F(SharedTargets, RenderbufferFreedByAnotherContextLeavesItsTargets) {
  const struct {
    const char* what;
    GLenum format;
    GLenum point;
  } cases[] = {
      {"colour target", GL_RGBA8, GL_COLOR_ATTACHMENT0},
      {"depth target", GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EGLContext a = qmtest::eglCreate(EglApi::Compat);
    ASSERT_NE(a, EGL_NO_CONTEXT);
    const EGLContext b = qmtest::eglCreate(EglApi::Compat, a);
    ASSERT_NE(b, EGL_NO_CONTEXT);
    made_.push_back(b);

    // A makes the renderbuffer and keeps it bound.
    ASSERT_TRUE(makeCurrent(a));
    GLuint name = 0;
    gl.genRenderbuffers(1, &name);
    gl.bindRenderbuffer(GL_RENDERBUFFER, name);
    gl.renderbufferStorage(GL_RENDERBUFFER, c.format, 16, 16);
    gl.flush();

    // B renders to it, then deletes the name: A's binding keeps the object.
    ASSERT_TRUE(makeCurrent(b));
    GLuint fb = 0, colour = 0;
    gl.genFramebuffers(1, &fb);
    gl.bindFramebuffer(GL_FRAMEBUFFER, fb);
    if (c.point != GL_COLOR_ATTACHMENT0) {
      gl.genRenderbuffers(1, &colour);
      gl.bindRenderbuffer(GL_RENDERBUFFER, colour);
      gl.renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
      gl.bindRenderbuffer(GL_RENDERBUFFER, 0);
      gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    }
    gl.framebufferRenderbuffer(GL_FRAMEBUFFER, c.point, GL_RENDERBUFFER, name);
    ASSERT_EQ(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    draw();
    GLContext* gcB = qmtest::eglCurrentGLContext();
    ASSERT_NE(gcB, nullptr);
    const GLRenderbufferObject* rb = static_cast<const GLRenderbufferObject*>(
        __glLookupObject(gcB, gcB->objects.renderbufferNames, name));
    ASSERT_TRUE(rb && rb->hw && rb->hw->view);
    const HwResourceView* view = rb->hw->view;
    ASSERT_TRUE(targetsHold(view)) << "the draw bound no target";
    gl.deleteRenderbuffers(1, &name);

    // Destroying A drops its binding, which frees the storage.
    eglDestroyContext(dpy_, a);
    EXPECT_FALSE(targetsHold(view));
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.deleteFramebuffers(1, &fb);
    if (colour) gl.deleteRenderbuffers(1, &colour);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    ASSERT_TRUE(makeCurrent(EGL_NO_CONTEXT));
  }
}
