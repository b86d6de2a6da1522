// A context of the test's own with the immediate vertex buffer attached and
// a device table that accepts every call, for the attribute and vertex entry
// points: each test opens a primitive, sends commands straight to the entry
// points and reads the vertex words the buffer holds before glEnd.
#pragma once

#include <type_traits>
#include <utility>

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../driver/context_test_support.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/immediate.h"
#include "gl/vertex_state.h"

namespace immtest {

// A device whose every function does nothing and answers 1 (null for a
// pointer), with each slot's own signature.
template <typename Fn>
struct AnswerOne;
template <typename R, typename... A>
struct AnswerOne<R(A...)> {
  static R call(A...) {
    if constexpr (std::is_pointer_v<R>)
      return nullptr;
    else if constexpr (!std::is_void_v<R>)
      return R(1);
  }
};
template <GLDeviceSlot S>
concept HoldsFunction = requires { typename GLDeviceSlotType<S>::Fn; };
template <size_t... I>
void answerOneEverywhere(GLDeviceTable& t, std::index_sequence<I...>) {
  auto put = [&]<GLDeviceSlot S>() {
    if constexpr (HoldsFunction<S>) __glDeviceStore<S>(t, &AnswerOne<GLDeviceSlotFn<S>>::call);
  };
  (put.template operator()<GLDeviceSlot(I)>(), ...);
}

inline constexpr uint32_t kColor = 1u << kGLAttribColor;
inline constexpr uint32_t kSecondary = 1u << kGLAttribSecondaryColor;
inline constexpr uint32_t kNormal = 1u << kGLAttribNormal;
inline constexpr uint32_t kFog = 1u << kGLAttribFogCoord;
inline constexpr uint32_t kEdge = 1u << kGLAttribEdgeFlag;
inline constexpr uint32_t kTex0 = 1u << kGLAttribTexCoord0;
inline constexpr uint32_t kTex1 = 1u << (kGLAttribTexCoord0 + 1);
inline constexpr uint32_t kAll = 1u | kColor | kSecondary | kNormal | kFog | kEdge | kTex0 | kTex1;

class ImmFixture : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    answerOneEverywhere(gc->deviceTable, std::make_index_sequence<kGLDeviceSlotCount>{});
    gc->deviceFunctions = gc->deviceTable.slots;
    __glImmVertexStoreCreate(gc, 3);
    __glImmVertexStoreAttach(gc, 3);
    __glResetVertexBatch(gc, 0);
  }
  void TearDown() override {
    if (gc) {
      __glVertexCacheDisable(gc);
      __glDestroyContext(gc);
    }
    __glImmVertexStoreFree(3, free);
    ContextEnv::TearDown();
  }

  // Opens a primitive in which exactly the attributes of `needed` are consumed.
  void begin(GLenum mode, uint32_t needed) {
    __glim_Begin(mode);
    ASSERT_EQ(gc->beginEndState, kGLInsideBeginEnd);
    gc->imm.immNeededMask = needed;
    gc->imm.immActiveMask = needed & __glImmPrimitiveMask(mode);
  }

  const GLImmediateState& im() const { return gc->imm; }
  // Word w of vertex k of the batch.
  float word(uint32_t k, uint32_t w) const { return im().immVertexStart[k * im().immStride + w]; }
  uint32_t packedWord(uint32_t k, uint32_t w) const {
    uint32_t u;
    memcpy(&u, &im().immVertexStart[k * im().immStride + w], 4);
    return u;
  }
  // The words of attribute a in vertex k.
  const float* attrib(uint32_t k, uint32_t a) const {
    return im().immVertexStart + k * im().immStride + im().immSlots[a].offset;
  }
  uint32_t vertices() const { return im().immSlots[kGLAttribPosition].count; }

  GLContext* gc = nullptr;
};

// Expects the n floats at p to equal want, bit for bit where exact.
inline void expectFloats(const float* p, std::initializer_list<float> want, float tolerance = 0.0f) {
  int i = 0;
  for (float w : want) {
    if (tolerance == 0.0f)
      EXPECT_EQ(p[i], w) << "component " << i;
    else
      EXPECT_NEAR(p[i], w, tolerance) << "component " << i;
    ++i;
  }
}

}  // namespace immtest
