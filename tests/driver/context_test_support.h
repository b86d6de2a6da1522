// A small in-process frame for context tests: a current-context getter of
// the test's own in place of the shared dispatch library, imports whose
// allocations are counted, and a device record whose context hook the test
// controls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/glapi.h"
#include "driver/context.h"
#include "driver/device.h"
#include "gl/context.h"
#include "driver/gl_drawable.h"

namespace qmctx {

inline thread_local void* tCurrent = nullptr;
inline thread_local void* tDispatch = nullptr;
inline void* getCurrent() { return tCurrent; }
inline void setCurrent(const void* c) { tCurrent = const_cast<void*>(c); }
inline void setDispatch(void* d) { tDispatch = d; }

inline std::atomic<int> gLiveBlocks{0};
inline void* countedCalloc(void*, size_t n, size_t size) {
  ++gLiveBlocks;
  return calloc(n, size);
}
inline void* countedMalloc(void*, size_t size) {
  ++gLiveBlocks;
  return malloc(size);
}
inline void countedFree(void*, void* block) {
  if (block) --gLiveBlocks;
  free(block);
}

inline uint32_t gCreateHookResult = 1;
inline int gCreateHookCalls = 0;
inline uint32_t createHook(GLContext*) {
  ++gCreateHookCalls;
  return gCreateHookResult;
}

// Imports, device and dispatch library pointed at the test's own functions.
class ContextEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_[0] = reinterpret_cast<void*>(_glapi_get_context);
    saved_[1] = reinterpret_cast<void*>(_glapi_set_context);
    saved_[2] = reinterpret_cast<void*>(_glapi_set_dispatch);
    __glapiSetContextGetter(getCurrent);
    _glapi_set_context = setCurrent;
    _glapi_set_dispatch = setDispatch;
    tCurrent = nullptr;
    memset(&imports_, 0, sizeof imports_);
    __driFillImports(&imports_);
    imports_.calloc = countedCalloc;
    imports_.malloc = countedMalloc;
    imports_.free = countedFree;
    memset(&device_, 0, sizeof device_);
    device_.hooks.createContext = createHook;
    gCreateHookResult = 1;
    gCreateHookCalls = 0;
    gLiveBlocks = 0;
    imports_.device = &device_;
    imports_.driContext = &driContext_;
  }
  void TearDown() override {
    __glapiSetContextGetter(reinterpret_cast<GlapiGetContextFn>(saved_[0]));
    _glapi_set_context = reinterpret_cast<GlapiSetContextFn>(saved_[1]);
    _glapi_set_dispatch = reinterpret_cast<GlapiSetDispatchFn>(saved_[2]);
    tCurrent = nullptr;
  }

  GLContext* create(uint32_t apiKind = kGLApiDesktop, const DriConfig* config = nullptr) {
    imports_.apiKind = apiKind;
    return __glCreateContext(&imports_, config);
  }

  // A context made current on this thread through the test's getter.
  GLContext* createCurrent(uint32_t apiKind = kGLApiDesktop, const DriConfig* config = nullptr) {
    GLContext* gc = create(apiKind, config);
    tCurrent = gc;
    return gc;
  }

  GLImports imports_;
  DeviceRecord device_;
  DriContext driContext_ = {};
  void* saved_[3] = {};
};

inline void* zeroed(size_t n, size_t size) { return calloc(n, size); }
inline void release(void* block) { free(block); }

// A window drawable with one buffer set of its size.
struct TestDrawable {
  explicit TestDrawable(int32_t w, int32_t h) {
    d.width = w;
    d.height = h;
    d.windowFlag = 1;
    d.valid = 1;
    d.window.allocateZeroed = zeroed;
    d.window.free = release;
    GLDrawableBuffers* r = __glNewDrawableRecord(&d);
    r->width = w;
    r->height = h;
  }
  ~TestDrawable() {
    while (d.buffers) __glDestroyDrawableRecord(&d, d.buffers);
  }
  int records() const {
    int n = 0;
    for (const GLDrawableBuffers* r = d.buffers; r; r = r->next) ++n;
    return n;
  }
  GLDrawable d = {};
};

}  // namespace qmctx
