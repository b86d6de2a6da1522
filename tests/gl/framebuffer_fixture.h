// An in-process context whose framebuffer and renderbuffer hooks are
// recorded, shared by the framebuffer object and attachment tests.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "../driver/context_test_support.h"
#include "device/framebuffers.h"
#include "gl/context.h"
#include "gl/framebuffers.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/texture_records.h"
#include "gl_gen/entries.h"

namespace qmfbo {

// d/r: draw/read bind (old, new); c/x: renderbuffer create/delete; s: storage;
// t: texture attach (point, texture, level, face); b: renderbuffer attach.
struct Hook {
  char kind;
  // The object the hook was called for; for d and r it is the framebuffer being replaced and b is
  // its successor.
  const void* a;
  const void* b;
  // The attachment point for t and b. For x it carries the renderbuffer's name instead, kept
  // because the object itself goes away after the hook.
  uint32_t point;
  int32_t level;
  uint32_t face;
};
inline std::vector<Hook> gHooks;
// What storageRb answers. With 0, glRenderbufferStorage raises GL_OUT_OF_MEMORY; SetUp puts 1 back
// so a failing case does not leak into the next test.
inline uint32_t gStorageResult = 1;
// A made-up address that is compared but not dereferenced here; the interop query has to hand it
// back unchanged.
inline HwResourceRecord* const kFakeHolder = reinterpret_cast<HwResourceRecord*>(uintptr_t(0x5000));
inline HwRenderbuffer gFakeHw{kFakeHolder, nullptr};

inline int hooks(char kind) {
  int n = 0;
  for (const Hook& h : gHooks) n += h.kind == kind;
  return n;
}

inline void onBindDraw(GLContext*, GLFramebufferObject* o, GLFramebufferObject* n) { gHooks.push_back({'d', o, n, 0, 0, 0}); }
inline void onBindRead(GLContext*, GLFramebufferObject* o, GLFramebufferObject* n) { gHooks.push_back({'r', o, n, 0, 0, 0}); }
inline void createRb(GLContext*, GLRenderbufferObject* rb) {
  gHooks.push_back({'c', rb, nullptr, 0, 0, 0});
  // Renderbuffers share this one static record, so deleteRb has nothing to free and just clears
  // the pointer.
  rb->hw = &gFakeHw;
}
inline void deleteRb(GLContext*, GLRenderbufferObject* rb) {
  gHooks.push_back({'x', rb, nullptr, rb->name, 0, 0});
  rb->hw = nullptr;
}
inline uint32_t storageRb(GLContext*, GLRenderbufferObject* rb) {
  gHooks.push_back({'s', rb, nullptr, 0, 0, 0});
  return gStorageResult;
}
inline void attachTex(GLContext*, GLFramebufferObject* fb, uint32_t p, GLTextureObject* t, int32_t level, uint32_t face) {
  gHooks.push_back({'t', fb, t, p, level, face});
}
inline void attachRb(GLContext*, GLFramebufferObject* fb, uint32_t p, GLRenderbufferObject* rb) {
  gHooks.push_back({'b', fb, rb, p, 0, 0});
}

// Overrides entries of one context's device table, so it has to run for each new context. make()
// calls it after creation, hence hook calls made during creation are not recorded.
inline void storeHooks(GLContext* gc) {
  __glDeviceStore<kDevOnBindDrawFramebuffer>(gc->deviceTable, &onBindDraw);
  __glDeviceStore<kDevOnBindReadFramebuffer>(gc->deviceTable, &onBindRead);
  __glDeviceStore<kDevCreateRenderbuffer>(gc->deviceTable, &createRb);
  __glDeviceStore<kDevDeleteRenderbuffer>(gc->deviceTable, &deleteRb);
  __glDeviceStore<kDevRenderbufferStorage>(gc->deviceTable, &storageRb);
  __glDeviceStore<kDevFramebufferTexture>(gc->deviceTable, &attachTex);
  __glDeviceStore<kDevFramebufferRenderbuffer>(gc->deviceTable, &attachRb);
}

class Fixture : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // The record outlives a test because it is global.
    gHooks.clear();
    gStorageResult = 1;
  }
  void TearDown() override {
    for (GLContext* c : made_) __glDestroyContext(c);
    ContextEnv::TearDown();
  }
  // Makes another context current and points gc at it, so the look-ups below follow the newest
  // context. Earlier ones live on in made_ until TearDown.
  GLContext* make(uint32_t api = kGLApiDesktop, const DriConfig* config = nullptr) {
    GLContext* c = createCurrent(api, config);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    made_.push_back(c);
    storeHooks(c);
    gc = c;
    return c;
  }
  // Takes the error straight from the context and clears it, so successive checks are independent
  // of each other.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Null when the name has no object, as after destruction or when it is merely reserved.
  GLFramebufferObject* fbo(uint32_t name) {
    return static_cast<GLFramebufferObject*>(__glLookupObject(gc, gc->objects.framebufferNames, name));
  }
  GLRenderbufferObject* rbo(uint32_t name) {
    return static_cast<GLRenderbufferObject*>(__glLookupObject(gc, gc->objects.renderbufferNames, name));
  }
  GLTextureObject* tex(uint32_t name) {
    return static_cast<GLTextureObject*>(__glLookupObject(gc, gc->textures.textureNames, name));
  }
  template <typename List>
  static int nodes(const List* head) {
    int n = 0;
    for (; head; head = head->next) ++n;
    return n;
  }

  GLContext* gc = nullptr;
  std::vector<GLContext*> made_;
};

}  // namespace qmfbo
