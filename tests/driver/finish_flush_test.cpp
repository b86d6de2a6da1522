// glFlush and glFinish: the Begin/End refusal, the geometry the GL side holds
// drawn before the device's flush or finish, the ES forwarding, and, through
// Mesa's EGL on a GBM device, a submission reaching the kernel interface.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gbm.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "context_test_support.h"
#include "control.h"
#include "dri_fixture.h"
#include "egl_support.h"
#include "driver/device_table.h"
#include "driver/hwcontext.h"
#include "platform/cm.h"
#include "gl/finish.h"

namespace {

// Which device slot ran, and the Begin/End state it saw.
struct DeviceCall {
  uint32_t slot;
  // Copied at the moment of the device call, because the command under test changes both words and
  // the context alone would show just their final values.
  uint32_t beginEndState;
  uint32_t drawsSinceFinish;
};
std::vector<DeviceCall> gDeviceCalls;

uint32_t recordFlush(GLContext* gc) {
  gDeviceCalls.push_back({kDevGlFlush, gc->beginEndState, gc->drawsSinceFinish});
  return 1;
}
uint32_t recordFinish(GLContext* gc) {
  gDeviceCalls.push_back({kDevGlFinish, gc->beginEndState, gc->drawsSinceFinish});
  return 1;
}

class FinishFlush : public qmctx::ContextEnv {
 protected:
  // Makes a current context whose flush and finish slots record instead of reaching the device.
  // The log is cleared last, so calls made during creation do not count. Returns null when
  // creation fails, which the tests assert on.
  GLContext* recordingContext(uint32_t apiKind) {
    GLContext* gc = createCurrent(apiKind);
    if (!gc) return nullptr;
    __glDeviceStore<kDevGlFlush>(gc->deviceTable, &recordFlush);
    __glDeviceStore<kDevGlFinish>(gc->deviceTable, &recordFinish);
    gDeviceCalls.clear();
    return gc;
  }
  void TearDown() override {
    // Destroys whatever context is still current, so most tests leave theirs alone. A test that
    // destroys its own context must set tCurrent to null, or it would be destroyed twice.
    if (GLContext* gc = static_cast<GLContext*>(qmctx::tCurrent)) __glDestroyContext(gc);
    qmctx::ContextEnv::TearDown();
  }
};

TEST_F(FinishFlush, EachCommandReachesItsDeviceSlotAfterTheHeldGeometry) {
  struct Case {
    const char* name;
    void (*command)();
    uint32_t slot;
    uint32_t state;  // Begin/End state word before the call
  };
  const Case cases[] = {
      {"flush", __glexec_Flush, kDevGlFlush, kGLOutsideBeginEnd},
      {"flush, list geometry deferred", __glexec_Flush, kDevGlFlush, kGLListGeometryPending},
      {"flush, vertices pending", __glexec_Flush, kDevGlFlush, kGLVerticesPending},
      {"finish", __glexec_Finish, kDevGlFinish, kGLOutsideBeginEnd},
      {"finish, list geometry deferred", __glexec_Finish, kDevGlFinish, kGLListGeometryPending},
      {"finish, vertices pending", __glexec_Finish, kDevGlFinish, kGLVerticesPending},
  };
  GLContext* gc = recordingContext(kGLApiDesktop);
  ASSERT_NE(gc, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDeviceCalls.clear();
    gc->beginEndState = c.state;
    c.command();
    // Exactly one call: drawing the held geometry must not trigger an extra flush or finish of its
    // own.
    ASSERT_EQ(gDeviceCalls.size(), 1u);
    EXPECT_EQ(gDeviceCalls[0].slot, c.slot);
    // The held geometry was drawn before the device saw the call.
    EXPECT_EQ(gDeviceCalls[0].beginEndState, kGLOutsideBeginEnd);
    EXPECT_EQ(gc->errorCode, 0u);
  }
}

TEST_F(FinishFlush, InsideBeginEndRecordsInvalidOperationAndDoesNothingElse) {
  GLContext* gc = recordingContext(kGLApiDesktop);
  ASSERT_NE(gc, nullptr);
  for (void (*command)() : {__glim_Flush, __glim_Finish}) {
    // The first error stays until it is reset, so without this the second command could pass on
    // the error left by the first.
    __glResetError();
    gc->beginEndState = kGLInsideBeginEnd;
    // A nonzero count that a completed finish would set to 0, so 7 afterwards shows that the
    // refusal came before the reset.
    gc->drawsSinceFinish = 7;
    command();
    EXPECT_EQ(gc->errorCode, static_cast<uint32_t>(GL_INVALID_OPERATION));
    EXPECT_TRUE(gDeviceCalls.empty());
    EXPECT_EQ(gc->beginEndState, kGLInsideBeginEnd);
    EXPECT_EQ(gc->drawsSinceFinish, 7u);
  }
}

TEST_F(FinishFlush, FinishResetsTheDrawCountFlushKeepsIt) {
  GLContext* gc = recordingContext(kGLApiDesktop);
  ASSERT_NE(gc, nullptr);
  gc->drawsSinceFinish = 5;
  __glim_Flush();
  EXPECT_EQ(gc->drawsSinceFinish, 5u);
  __glim_Finish();  // nothing drawn since the last finish: still reset
  ASSERT_EQ(gDeviceCalls.size(), 2u);
  // The recorder already saw 0, so the count is reset before the device's finish runs and not
  // after it.
  EXPECT_EQ(gDeviceCalls[1].drawsSinceFinish, 0u);
  EXPECT_EQ(gc->drawsSinceFinish, 0u);
}

TEST_F(FinishFlush, ExecDispatchersServeEveryApiKindAndNoOther) {
  struct Case {
    uint32_t apiKind;
    size_t calls;  // device calls of one flush and one finish
  };
  for (const Case c : {Case{kGLApiDesktop, 2}, Case{kGLApiES1, 2}, Case{kGLApiES2, 2},
                       Case{7, 0}}) {
    SCOPED_TRACE(c.apiKind);
    // Kind 7 is none of the three API kinds, so that context is created as desktop and relabelled
    // afterwards; the dispatchers must then make no device call.
    GLContext* gc = recordingContext(c.apiKind == 7 ? kGLApiDesktop : c.apiKind);
    ASSERT_NE(gc, nullptr);
    gc->apiKind = c.apiKind;
    __glexec_Flush();
    __glexec_Finish();
    EXPECT_EQ(gDeviceCalls.size(), c.calls);
    // Restored so that the context is destroyed under a real API kind, even in the round that used
    // 7.
    gc->apiKind = kGLApiDesktop;
    __glDestroyContext(gc);
    // Keeps TearDown from destroying this context a second time.
    qmctx::tCurrent = nullptr;
  }
}

TEST_F(FinishFlush, AnEmptyDeviceSlotIsNotCalled) {
  GLContext* gc = recordingContext(kGLApiDesktop);
  ASSERT_NE(gc, nullptr);
  __glDeviceStore<kDevGlFlush>(gc->deviceTable, nullptr);
  __glDeviceStore<kDevGlFinish>(gc->deviceTable, nullptr);
  __glim_Flush();
  __glim_Finish();
  EXPECT_TRUE(gDeviceCalls.empty());
}

// ---- through Mesa's loader ----

// Queues one packet in the current context's command buffer, so that a flush
// of the device has something to submit.
bool queuePacket(void* (*getContext)()) {
  // The getter returns the loader's current GL context, and the hardware context and its command
  // manager are reached from there. If either is absent nothing is queued and the caller's
  // assertion fails.
  HwContext* hw = __glQ7ExcHwContext(static_cast<GLContext*>(getContext()));
  CommandManager* cm = hw ? hw->head.commandManager : nullptr;
  if (!cm) return false;
  uint32_t* p = nullptr;
  // Asks for two 32-bit words; the call stores the place to write them in p.
  CmCommandRequest begin{0, 2, 0, 0, &p, 0};
  if (cmBeginCommand(cm, &begin) != 0 || !p) return false;
  p[0] = 0x6C010000u;
  p[1] = 0;
  // Closes the reservation with the same count of 2, matching the two words written above.
  CmCommandRequest end{0, 2, 0, 0, nullptr, 0};
  cmEndCommand(cm, &end);
  return true;
}

TEST(FinishFlushEgl, FlushAndFinishSubmitOnTheStandIn) {
  // Comes before the first EGL call, so that Mesa picks the built driver when it loads one.
  qmtest::useBuiltDriver();
  qmStandinReset();
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  gbm_device* gbm = gbm_create_device(fd);
  ASSERT_NE(gbm, nullptr);
  EGLDisplay dpy = eglGetPlatformDisplay(EGL_PLATFORM_GBM_KHR, gbm, nullptr);
  ASSERT_NE(dpy, EGL_NO_DISPLAY);
  ASSERT_TRUE(eglInitialize(dpy, nullptr, nullptr)) << std::hex << eglGetError();
  // With RTLD_NOLOAD the handle is given only if the library is already in the process. The getter
  // must come from the copy Mesa is using, since that one knows the current context.
  void* glapi = dlopen("libglapi.so.0", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(glapi, nullptr);
  auto getContext = reinterpret_cast<void* (*)()>(dlsym(glapi, "_glapi_get_context"));
  // Drops just the reference taken by dlopen; Mesa still holds the library, so the function
  // pointer stays usable.
  dlclose(glapi);
  ASSERT_NE(getContext, nullptr);

  struct Case {
    const char* name;
    EGLenum api;
    EGLint renderable;
    EGLint clientVersion;  // 0 for desktop GL
  };
  const Case cases[] = {
      {"desktop", EGL_OPENGL_API, EGL_OPENGL_BIT, 0},
      {"ES 1", EGL_OPENGL_ES_API, EGL_OPENGL_ES_BIT, 1},
      {"ES 2", EGL_OPENGL_ES_API, EGL_OPENGL_ES2_BIT, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(eglBindAPI(c.api));
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, c.renderable, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint n = 0;
    ASSERT_TRUE(eglChooseConfig(dpy, configAttribs, &config, 1, &n));
    ASSERT_EQ(n, 1);
    const EGLint esAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, c.clientVersion, EGL_NONE};
    EGLContext ctx =
        eglCreateContext(dpy, config, EGL_NO_CONTEXT, c.clientVersion ? esAttribs : nullptr);
    ASSERT_NE(ctx, EGL_NO_CONTEXT) << std::hex << eglGetError();
    // Made current without surfaces, since submitting queued packets needs no drawable.
    ASSERT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx));

    auto flush = reinterpret_cast<void (*)()>(eglGetProcAddress("glFlush"));
    auto finish = reinterpret_cast<void (*)()>(eglGetProcAddress("glFinish"));
    auto getError = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"));
    ASSERT_NE(flush, nullptr);
    ASSERT_NE(finish, nullptr);
    // Read before the packet is queued, so the difference of exactly 1 also shows that queuing
    // alone submits nothing.
    int before = qmStandinSubmissionCount();
    ASSERT_TRUE(queuePacket(getContext));
    flush();
    EXPECT_EQ(qmStandinSubmissionCount(), before + 1);
    before = qmStandinSubmissionCount();
    ASSERT_TRUE(queuePacket(getContext));
    finish();
    EXPECT_EQ(qmStandinSubmissionCount(), before + 1);
    QmStandinSubmission s = {};
    // Submissions are numbered from 0, so the latest one is the count minus 1.
    ASSERT_EQ(qmStandinGetSubmission(qmStandinSubmissionCount() - 1, &s), 1);
    EXPECT_EQ(s.reason, static_cast<uint32_t>(QM_STANDIN_ACCEPTED));
    EXPECT_EQ(getError(), static_cast<GLenum>(GL_NO_ERROR));

    // glBegin and glEnd exist in desktop GL and not in ES, so the refusal is tried in this round
    // alone.
    if (c.api == EGL_OPENGL_API) {
      // Between glBegin and glEnd: refused, nothing submitted.
      auto begin = reinterpret_cast<void (*)(GLenum)>(eglGetProcAddress("glBegin"));
      auto end = reinterpret_cast<void (*)()>(eglGetProcAddress("glEnd"));
      before = qmStandinSubmissionCount();
      ASSERT_TRUE(queuePacket(getContext));
      begin(GL_TRIANGLES);
      flush();
      finish();
      end();
      EXPECT_EQ(qmStandinSubmissionCount(), before);
      // Two commands were refused but one error is kept, and reading it clears it for later calls.
      EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
      flush();  // the packet is still queued
      EXPECT_EQ(qmStandinSubmissionCount(), before + 1);
    }

    // EGL keeps a destroyed context alive while it is current, so it is released first to make the
    // destruction take effect here.
    EXPECT_TRUE(eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
    EXPECT_TRUE(eglDestroyContext(dpy, ctx));
  }
  // Torn down in reverse order of creation: the display uses the GBM device, which uses the
  // descriptor.
  EXPECT_TRUE(eglTerminate(dpy));
  gbm_device_destroy(gbm);
  close(fd);
}

class FlushEgl : public qmtest::EglTest {};

TEST_F(FlushEgl, AFlushWithNothingWrittenAsksTheKernelNothingWhileFlushEventsAreOff) {
  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  auto flush = proc<void (*)()>("glFlush");
  auto getContext = qmtest::eglDisplay().getContext;
  ASSERT_TRUE(flush && getContext);
  ASSERT_TRUE(queuePacket(getContext));
  // Submits this packet along with anything left from making the context current, so the flushes
  // counted below start with nothing written.
  flush();
  const int submissions = qmStandinSubmissionCount();
  int calls = qmStandinCallTotal();
  for (int i = 0; i < 3; ++i) flush();
  // The total covers every kind of call, so an empty flush may not even ask for the status.
  EXPECT_EQ(qmStandinCallTotal(), calls);
  EXPECT_EQ(qmStandinSubmissionCount(), submissions);

  // Switched on (the status each submitting flush reads), flush events
  // bracket every flush, an empty one too, which reads the status again.
  qmStandinSetPerfStatus(1);
  // A packet is needed here because, with events still off, an empty flush does not read the
  // status and would not notice the change.
  ASSERT_TRUE(queuePacket(getContext));
  flush();
  EXPECT_EQ(qmStandinSubmissionCount(), submissions + 1);
  const int events = qmStandinCallCount("qmSendPerfEvent");
  const int reads = qmStandinCallCount("qmGetPerfStatus");
  // Changed before the flush, yet that flush still sends its events, because it goes by the status
  // read during the previous one.
  qmStandinSetPerfStatus(0);
  flush();
  // One event before the flush and one after it make 2, although nothing is submitted.
  EXPECT_EQ(qmStandinCallCount("qmSendPerfEvent"), events + 2);
  EXPECT_EQ(qmStandinCallCount("qmGetPerfStatus"), reads + 1);
  EXPECT_EQ(qmStandinSubmissionCount(), submissions + 1);
  // That read switched them off again.
  calls = qmStandinCallTotal();
  flush();
  EXPECT_EQ(qmStandinCallTotal(), calls);
}

}  // namespace
