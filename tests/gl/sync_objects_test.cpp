// Sync objects: the commands' checks and results on an in-process context
// whose fence hooks are recorded; through the real loader, fences that the
// stand-in signals, holds unsignalled or fails to wait for; and a deletion
// on one thread while another thread waits on the object.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "device/sync_objects.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "gl/sync_object.h"
#include "gl_gen/entries.h"
#include "control.h"

namespace {

GLsync handle(uint64_t v) { return reinterpret_cast<GLsync>(uintptr_t(v)); }

// The recorded fence hooks: creation succeeds unless told otherwise, a wait
// answers gWaitResult.
struct WaitCall {
  GLSyncObject* object;
  uint32_t flags;
  uint64_t timeout;
  uint32_t server;
};
std::vector<WaitCall> gWaits;
int gFences = 0, gDeletes = 0;
bool gFenceFails = false;
uint32_t gWaitResult = GL_CONDITION_SATISFIED;

uint32_t fenceHook(GLContext*, GLSyncObject*, uint32_t, uint32_t) {
  ++gFences;
  return gFenceFails ? 0 : 1;
}
uint32_t deleteHook(GLContext*, GLSyncObject*) {
  ++gDeletes;
  return 1;
}
uint32_t waitHook(GLContext*, GLSyncObject* s, uint32_t flags, uint64_t timeout, uint32_t server) {
  gWaits.push_back({s, flags, timeout, server});
  return gWaitResult;
}

class SyncCommands : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevFenceSync>(gc->deviceTable, &fenceHook);
    __glDeviceStore<kDevDeleteSync>(gc->deviceTable, &deleteHook);
    __glDeviceStore<kDevClientWaitSync>(gc->deviceTable, &waitHook);
    gWaits.clear();
    gFences = gDeletes = 0;
    gFenceFails = false;
    gWaitResult = GL_CONDITION_SATISFIED;
  }
  void TearDown() override {
    if (gc) __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  GLint value(GLsync s, GLenum pname) {
    GLint v = -1;
    __glexec_GetSynciv(s, pname, 1, nullptr, &v);
    return v;
  }
  GLContext* gc = nullptr;
};

// Refused calls: their error and value, in the documented order, and no
// wait reaches the device.
TEST_F(SyncCommands, RefusedCallsRecordTheirErrors) {
  EXPECT_EQ(__glexec_FenceSync(0, 1), nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));  // the condition first
  EXPECT_EQ(__glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 1), nullptr);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gFences, 0);
  GLsync s = __glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  __glexec_DeleteSync(nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  __glexec_DeleteSync(handle(55));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(__glexec_ClientWaitSync(s, 2, 0), GLenum(GL_WAIT_FAILED));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(__glexec_ClientWaitSync(nullptr, 0, 0), GLenum(GL_WAIT_FAILED));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(__glexec_ClientWaitSync(handle(55), 0, 0), GLenum(GL_WAIT_FAILED));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glexec_WaitSync(s, 0, 0);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glexec_WaitSync(s, 1, GL_TIMEOUT_IGNORED);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  __glexec_WaitSync(handle(55), 0, GL_TIMEOUT_IGNORED);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_TRUE(gWaits.empty());

  GLsizei length = -1;
  GLint v = -1;
  __glexec_GetSynciv(s, GL_SYNC_STATUS, 0, &length, &v);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(length, -1);
  EXPECT_EQ(v, -1);
  __glexec_GetSynciv(s, GL_TEXTURE_2D, 0, &length, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  __glexec_GetSynciv(handle(55), GL_SYNC_STATUS, 1, &length, &v);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(length, -1);
  EXPECT_FALSE(__glexec_IsSync(nullptr));
  EXPECT_FALSE(__glexec_IsSync(handle(55)));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// An object's values; a wait that finds the fence done signals it, and a
// later wait answers without the device; the handle's upper bits are not
// part of the name; glWaitSync asks for the server-side wait.
TEST_F(SyncCommands, WaitsSignalTheObject) {
  GLsync s = __glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(__glexec_IsSync(s));
  GLsizei length = 0;
  GLint v = 0;
  __glexec_GetSynciv(s, GL_OBJECT_TYPE, 4, &length, &v);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(v, GL_SYNC_FENCE);
  EXPECT_EQ(value(s, GL_SYNC_CONDITION), GL_SYNC_GPU_COMMANDS_COMPLETE);
  EXPECT_EQ(value(s, GL_SYNC_FLAGS), 0);
  // The status query polls the device without waiting.
  gWaitResult = GL_TIMEOUT_EXPIRED;
  EXPECT_EQ(value(s, GL_SYNC_STATUS), GL_UNSIGNALED);
  ASSERT_EQ(gWaits.size(), 1u);
  EXPECT_EQ(gWaits[0].flags, 0u);
  EXPECT_EQ(gWaits[0].timeout, 0u);
  gWaits.clear();

  EXPECT_EQ(__glexec_ClientWaitSync(s, GL_SYNC_FLUSH_COMMANDS_BIT, 10), GLenum(GL_TIMEOUT_EXPIRED));
  EXPECT_EQ(value(s, GL_SYNC_STATUS), GL_UNSIGNALED);
  gWaits.pop_back();  // the status poll
  gWaitResult = GL_CONDITION_SATISFIED;
  const GLsync high = handle(uint64_t(1) << 32 | uint32_t(uintptr_t(s)));
  EXPECT_EQ(__glexec_ClientWaitSync(high, 0, 20), GLenum(GL_CONDITION_SATISFIED));
  EXPECT_EQ(value(s, GL_SYNC_STATUS), GL_SIGNALED);
  EXPECT_EQ(__glexec_ClientWaitSync(s, 0, 0), GLenum(GL_ALREADY_SIGNALED));
  ASSERT_EQ(gWaits.size(), 2u);
  EXPECT_EQ(gWaits[0].flags, uint32_t(GL_SYNC_FLUSH_COMMANDS_BIT));
  EXPECT_EQ(gWaits[0].timeout, 10u);
  EXPECT_EQ(gWaits[0].server, 0u);
  EXPECT_EQ(gWaits[1].timeout, 20u);

  GLsync t = __glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  __glexec_WaitSync(t, 0, GL_TIMEOUT_IGNORED);
  ASSERT_EQ(gWaits.size(), 3u);
  EXPECT_EQ(gWaits[2].flags, 0u);
  EXPECT_EQ(gWaits[2].timeout, GL_TIMEOUT_IGNORED);
  EXPECT_EQ(gWaits[2].server, 1u);
  EXPECT_EQ(value(t, GL_SYNC_STATUS), GL_SIGNALED);
  __glexec_WaitSync(t, 0, GL_TIMEOUT_IGNORED);  // signalled: no wait
  EXPECT_EQ(gWaits.size(), 3u);

  __glexec_DeleteSync(s);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gDeletes, 1);
  EXPECT_FALSE(__glexec_IsSync(s));
  __glexec_DeleteSync(s);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

// A fence whose device side or record cannot be made records
// GL_OUT_OF_MEMORY, returns 0 and gives its name back.
TEST_F(SyncCommands, AFailedFenceGivesItsNameBack) {
  gFenceFails = true;
  EXPECT_EQ(__glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), nullptr);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  gFenceFails = false;
  auto* realCalloc = gc->imports.calloc;
  gc->imports.calloc = [](void*, size_t, size_t) -> void* { return nullptr; };
  EXPECT_EQ(__glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), nullptr);
  gc->imports.calloc = realCalloc;
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_FALSE(__glIsNameUsed(gc, gc->objects.syncNames, 1));
  EXPECT_EQ(__glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), handle(1));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

// The 16,001st live name moves the table to hashed mode; every object is
// still found, and deleting keeps working there.
TEST_F(SyncCommands, PastSixteenThousandLiveNamesTheTableIsHashed) {
  std::vector<GLsync> all;
  for (int i = 0; i < 16001; ++i) all.push_back(__glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(all.back(), handle(16001));
  EXPECT_EQ(gc->objects.syncNames->objects, nullptr);  // hashed
  for (size_t i : {size_t(0), size_t(8191), size_t(8192), size_t(16000)}) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(__glexec_IsSync(all[i]));
    EXPECT_EQ(value(all[i], GL_OBJECT_TYPE), GL_SYNC_FENCE);
    EXPECT_EQ(__glexec_ClientWaitSync(all[i], 0, 0), GLenum(GL_CONDITION_SATISFIED));
  }
  __glexec_DeleteSync(all[8192]);
  EXPECT_FALSE(__glexec_IsSync(all[8192]));
  EXPECT_EQ(__glexec_ClientWaitSync(all[8192], 0, 0), GLenum(GL_WAIT_FAILED));
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(__glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), all[8192]);  // the name is free again
}

// The desktop dispatchers answer their fixed values for an ES 1 context
// and reach nothing.
TEST_F(SyncCommands, AnES1ContextHasNone) {
  __glDestroyContext(gc);
  gc = createCurrent(kGLApiES1);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(__glexec_FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), nullptr);
  EXPECT_EQ(__glexec_ClientWaitSync(handle(1), 0, 0), GLenum(GL_WAIT_FAILED));
  __glexec_WaitSync(handle(1), 0, GL_TIMEOUT_IGNORED);
  EXPECT_FALSE(__glexec_IsSync(handle(1)));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gFences, 0);
  EXPECT_TRUE(gWaits.empty());
}

// Through the loader, desktop and ES 2: a flushed fence is found signalled;
// a fence whose submission the stand-in refused is signalled at once, the
// refusal recording GL_OUT_OF_MEMORY;
// a failed kernel wait is GL_WAIT_FAILED. Fences are accepted between
// glBegin and glEnd.
class SyncObjectsLoader : public qmtest::EglTest {};

TEST_F(SyncObjectsLoader, FencesAnswerFromTheStandIn) {
  for (auto api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto fenceSync = proc<GLsync (*)(GLenum, GLbitfield)>("glFenceSync");
    auto clientWait = proc<GLenum (*)(GLsync, GLbitfield, GLuint64)>("glClientWaitSync");
    auto deleteSync = proc<void (*)(GLsync)>("glDeleteSync");
    auto flush = proc<void (*)()>("glFlush");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(fenceSync && clientWait && deleteSync && flush && getError);

    GLsync done = fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    ASSERT_NE(done, nullptr);
    flush();
    const GLenum r = clientWait(done, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    EXPECT_TRUE(r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) << std::hex << r;

    // The submission that carries the fence's signal is refused: the
    // commands are lost with GL_OUT_OF_MEMORY, and the fence, which the GPU
    // will never signal, does not keep its waiters.
    GLsync lost = fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    qmStandinFailNext("qmRender", 1);
    EXPECT_EQ(clientWait(lost, 0, 1000000000ull), GLenum(GL_ALREADY_SIGNALED));
    EXPECT_EQ(getError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    auto getSynciv = proc<void (*)(GLsync, GLenum, GLsizei, GLsizei*, GLint*)>("glGetSynciv");
    ASSERT_NE(getSynciv, nullptr);
    GLint status = 0;
    getSynciv(lost, GL_SYNC_STATUS, 1, nullptr, &status);
    EXPECT_EQ(status, GL_SIGNALED);

    GLsync held = fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    qmStandinFailNext("qmWaitFenceSyncObject", 1);
    EXPECT_EQ(clientWait(held, 0, 0), GLenum(GL_WAIT_FAILED));
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    deleteSync(done);
    deleteSync(lost);
    deleteSync(held);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }

  ASSERT_NE(makeCurrent(qmtest::EglApi::Compat), nullptr);
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto end = proc<void (*)()>("glEnd");
  auto fenceSync = proc<GLsync (*)(GLenum, GLbitfield)>("glFenceSync");
  auto deleteSync = proc<void (*)(GLsync)>("glDeleteSync");
  auto getError = proc<GLenum (*)()>("glGetError");
  begin(GL_POINTS);
  GLsync inside = fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  deleteSync(inside);
  end();
  EXPECT_NE(inside, nullptr);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
}

// Two contexts sharing one sync table, current on two threads. The waiting
// thread's device wait is held open at a gate; meanwhile the other thread
// deletes the object: no error, glIsSync answers GL_FALSE, the object still
// answers glGetSynciv and its kernel fence lives. When the wait returns, the
// waiter destroys the object and its fence.
std::mutex gGateMutex;
std::condition_variable gGate;
bool gInside = false, gOpen = false;
GLDeviceSlotFn<kDevClientWaitSync>* gRealWait = nullptr;

uint32_t gatedWait(GLContext* gc, GLSyncObject* s, uint32_t flags, uint64_t timeout, uint32_t server) {
  {
    std::unique_lock<std::mutex> lock(gGateMutex);
    gInside = true;
    gGate.notify_all();
    gGate.wait(lock, [] { return gOpen; });
  }
  return gRealWait(gc, s, flags, timeout, server);
}

class SyncObjectThreads : public qmtest::EglTest {};

TEST_F(SyncObjectThreads, ADeletionDuringAWaitFallsToTheLastWaiter) {
  GLContext* deleter = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(deleter, nullptr);
  EGLContext shared = qmtest::eglCreate(qmtest::EglApi::Compat, made_.back());
  ASSERT_NE(shared, EGL_NO_CONTEXT);
  made_.push_back(shared);
  auto fenceSync = proc<GLsync (*)(GLenum, GLbitfield)>("glFenceSync");
  auto clientWait = proc<GLenum (*)(GLsync, GLbitfield, GLuint64)>("glClientWaitSync");
  auto deleteSync = proc<void (*)(GLsync)>("glDeleteSync");
  auto isSync = proc<GLboolean (*)(GLsync)>("glIsSync");
  auto getSynciv = proc<void (*)(GLsync, GLenum, GLsizei, GLsizei*, GLint*)>("glGetSynciv");
  auto getError = proc<GLenum (*)()>("glGetError");
  ASSERT_TRUE(fenceSync && clientWait && deleteSync && isSync && getSynciv && getError);

  auto flush = proc<void (*)()>("glFlush");
  ASSERT_TRUE(flush);
  GLsync s = fenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ASSERT_NE(s, nullptr);
  flush();  // the fence's signal goes out with this context's commands
  auto* object = static_cast<GLSyncObject*>(
      __glLookupObject(deleter, deleter->objects.syncNames, uint32_t(uintptr_t(s))));
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->hw, nullptr);
  const uint32_t fenceId = object->hw->fenceId;
  uint64_t reached = 0;
  ASSERT_EQ(qmStandinFenceValue(fenceId, &reached), 1);

  gInside = gOpen = false;
  std::atomic<GLenum> waitResult{0}, waitError{1};
  std::atomic<bool> sharesTable{false};
  std::thread waiter([&] {
    if (!eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, shared)) {
      std::lock_guard<std::mutex> lock(gGateMutex);
      gInside = true;
      gGate.notify_all();
      return;
    }
    GLContext* gc = qmtest::eglCurrentGLContext();
    sharesTable = gc->objects.syncNames == deleter->objects.syncNames;
    gRealWait = __glDeviceGet<kDevClientWaitSync>(gc->deviceTable);
    __glDeviceStore<kDevClientWaitSync>(gc->deviceTable, &gatedWait);
    waitResult = clientWait(s, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000);
    waitError = getError();
    __glDeviceStore<kDevClientWaitSync>(gc->deviceTable, gRealWait);
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglReleaseThread();
  });
  {
    std::unique_lock<std::mutex> lock(gGateMutex);
    gGate.wait(lock, [] { return gInside; });
  }
  ASSERT_TRUE(sharesTable.load());

  deleteSync(s);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_FALSE(isSync(s));
  GLint type = 0;
  getSynciv(s, GL_OBJECT_TYPE, 1, nullptr, &type);  // still there for its waiter
  EXPECT_EQ(type, GL_SYNC_FENCE);
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(qmStandinFenceValue(fenceId, &reached), 1);

  {
    std::lock_guard<std::mutex> lock(gGateMutex);
    gOpen = true;
    gGate.notify_all();
  }
  waiter.join();
  const GLenum r = waitResult.load();
  EXPECT_TRUE(r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) << std::hex << r;
  EXPECT_EQ(waitError.load(), GLenum(GL_NO_ERROR));
  // The waiter destroyed it: the name holds nothing, the kernel fence is gone.
  EXPECT_EQ(qmStandinFenceValue(fenceId, &reached), 0);
  EXPECT_EQ(__glLookupObject(deleter, deleter->objects.syncNames, uint32_t(uintptr_t(s))), nullptr);
  deleteSync(s);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
}

}  // namespace
