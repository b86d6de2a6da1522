// Deferred current values and write masks: what applying them stores and
// marks, on a zero-filled context record with the creation defaults of the
// groups involved, and through a real context that loses current.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "gl/context.h"
#include "egl_support.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/core_state.h"

namespace {

std::unique_ptr<GLContext> newContext() {
  auto gc = std::make_unique<GLContext>();
  gc->state.depth.depthWriteMask = 1;
  memset(gc->state.colorBuffer.colorMasks, 1, sizeof gc->state.colorBuffer.colorMasks);
  __glInitDeferredState(gc.get());
  return gc;
}

void clearDirty(GLContext* gc) { memset(&gc->state.pendingDirty, 0, sizeof(GLDirtyState)); }

// Words 33-40 and the summary of the pending block, as one comparable value.
struct Marks {
  uint32_t summary;
  uint32_t words[8];
  bool operator==(const Marks&) const = default;
};
Marks marks(const GLContext* gc) {
  Marks m{};
  m.summary = gc->state.pendingDirty.words[kGLDirtySummaryWord];
  for (int w = 33; w <= 40; ++w) m.words[w - 33] = gc->state.pendingDirty.words[w];
  return m;
}
Marks only(int word, uint32_t bit) {
  Marks m{};
  m.summary = __glDirtySummaryBit(word);
  m.words[word - 33] = bit;
  return m;
}

TEST(DeferredMasks, CreationDefaultsMatchTheStateGroups) {
  auto gc = newContext();
  EXPECT_EQ(gc->state.deferred.requestedModes, kGLModeDepthWrite);
  EXPECT_EQ(gc->state.deferred.appliedModes, kGLModeDepthWrite);
  EXPECT_EQ(gc->state.deferred.requestedColorMasks, 0xFFFFFFFFu);
  EXPECT_EQ(gc->state.deferred.appliedColorMasks, 0xFFFFFFFFu);
  // Applying the defaults changes nothing and marks nothing.
  gc->state.deferredFlags = kGLDeferredModes | kGLDeferredColorMasks;
  __glApplyDeferredCurrent(gc.get());
  EXPECT_EQ(marks(gc.get()), Marks{});
  EXPECT_EQ(gc->state.deferredFlags, 0);
  EXPECT_EQ(gc->state.depth.depthWriteMask, 1);
}

struct ModeCase {
  const char* name;
  uint32_t requested;  // requestedModes to apply
  std::function<uint8_t&(GLContext&)> field;
  uint8_t expected;
  int word;
  uint32_t bit;
};

TEST(DeferredMasks, EachModeReachesItsFlagAndDirtyBit) {
  const ModeCase cases[] = {
      {"offset fill", kGLModeDepthWrite | kGLModePolygonOffsetFill,
       [](GLContext& c) -> uint8_t& { return c.state.enables.polygonOffsetFill; }, 1,
       kGLDirtyRaster, kGLDirtyPolygonOffsetFill},
      {"depth test", kGLModeDepthWrite | kGLModeDepthTest,
       [](GLContext& c) -> uint8_t& { return c.state.enables.depthTest; }, 1, kGLDirtyFragment,
       kGLDirtyDepthTest},
      {"line stipple", kGLModeDepthWrite | kGLModeLineStipple,
       [](GLContext& c) -> uint8_t& { return c.state.enables.lineStippleEffective; }, 1,
       kGLDirtyRaster, kGLDirtyLineStippleEnable},
      {"depth writes off", 0, [](GLContext& c) -> uint8_t& { return c.state.depth.depthWriteMask; },
       0, kGLDirtyFragment, kGLDirtyDepthMask},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto gc = newContext();
    gc->state.deferred.requestedModes = c.requested;
    gc->state.deferredFlags = kGLDeferredModes;
    __glApplyDeferredCurrent(gc.get());
    EXPECT_EQ(c.field(*gc), c.expected);
    EXPECT_EQ(marks(gc.get()), only(c.word, c.bit));
    EXPECT_EQ(gc->state.deferredFlags, 0);
    EXPECT_EQ(gc->state.deferred.appliedModes, c.requested);

    // Applied once: a second application marks nothing.
    clearDirty(gc.get());
    gc->state.deferredFlags = kGLDeferredModes;
    __glApplyDeferredMasks(gc.get());
    EXPECT_EQ(marks(gc.get()), Marks{});

    // A value restored behind the deferral's back is brought back in line,
    // although the applied word already equals the requested one.
    c.field(*gc) = c.expected ? 0 : 1;
    __glApplyDeferredMasks(gc.get());
    EXPECT_EQ(c.field(*gc), c.expected);
    EXPECT_EQ(marks(gc.get()), only(c.word, c.bit));
  }
}

TEST(DeferredMasks, ColourMaskBitsExpandPerBufferAndChannel) {
  auto gc = newContext();
  // Buffer 3 write-protected (bits 12-15), blue of buffer 5 (bit 22) too.
  gc->state.deferred.requestedColorMasks = ~(0xFu << 12 | 1u << 22);
  gc->state.deferredFlags = kGLDeferredColorMasks;
  __glApplyDeferredCurrent(gc.get());
  for (int b = 0; b < 8; ++b)
    for (int ch = 0; ch < 4; ++ch) {
      const uint8_t want = (b == 3 || (b == 5 && ch == 2)) ? 0 : 1;
      EXPECT_EQ(gc->state.colorBuffer.colorMasks[b][ch], want) << b << "," << ch;
    }
  EXPECT_EQ(marks(gc.get()), only(kGLDirtyFragment, kGLDirtyColorMasks));
  EXPECT_EQ(gc->state.deferred.appliedColorMasks, gc->state.deferred.requestedColorMasks);
  EXPECT_EQ(gc->state.deferredFlags, 0);
}

// A mask byte restored behind the deferral's back, in any buffer, is brought
// back in line and marked, although the applied word equals the requested.
TEST(DeferredMasks, AColourMaskByteOfAnyBufferIsBroughtBackInLine) {
  for (int b = 0; b < 8; ++b) {
    SCOPED_TRACE(b);
    auto gc = newContext();
    const int channel = b % 4;
    gc->state.colorBuffer.colorMasks[b][channel] = 0;
    gc->state.deferredFlags = kGLDeferredModes;
    __glApplyDeferredMasks(gc.get());
    EXPECT_EQ(gc->state.colorBuffer.colorMasks[b][channel], 1);
    EXPECT_EQ(marks(gc.get()), only(kGLDirtyFragment, kGLDirtyColorMasks));
    // In line again: the next application marks nothing.
    clearDirty(gc.get());
    __glApplyDeferredMasks(gc.get());
    EXPECT_EQ(marks(gc.get()), Marks{});
  }
}

TEST(DeferredCurrent, NormalAndColourAreCopiedOnlyWhenWaiting) {
  auto gc = newContext();
  const float normal[4] = {0.5f, -1.0f, 0.25f, 1.0f};
  const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const float kept[4] = {1, 1, 1, 1};
  memcpy(gc->state.current.color, kept, sizeof kept);
  memcpy(gc->state.deferred.deferredNormal, normal, sizeof normal);
  memcpy(gc->state.deferred.deferredColor, colour, sizeof colour);

  // Only the normal waits: the colour field is a stale mirror, not applied.
  gc->state.deferredFlags = kGLDeferredNormal;
  __glApplyDeferredCurrent(gc.get());
  EXPECT_EQ(memcmp(gc->state.current.normal, normal, sizeof normal), 0);
  EXPECT_EQ(memcmp(gc->state.current.color, kept, sizeof kept), 0);
  EXPECT_EQ(gc->state.deferredFlags, 0);

  gc->state.deferredFlags = kGLDeferredColor;
  __glApplyDeferredCurrent(gc.get());
  EXPECT_EQ(memcmp(gc->state.current.color, colour, sizeof colour), 0);
  EXPECT_EQ(gc->state.deferredFlags, 0);
  // Current values carry no dirty bits.
  EXPECT_EQ(marks(gc.get()), Marks{});
}

TEST(DeferredCurrent, ColourMaterialFollowsOnlyWhenTheColourIsApplied) {
  const float colour[4] = {0.75f, 0.5f, 0.25f, 1.0f};
  for (uint8_t enabled : {0, 1}) {
    SCOPED_TRACE(enabled);
    auto gc = newContext();
    gc->state.enables.colorMaterial = enabled;
    gc->state.lighting.colorMaterialFace = GL_FRONT;
    gc->state.lighting.colorMaterialMode = GL_DIFFUSE;
    memcpy(gc->state.deferred.deferredColor, colour, sizeof colour);
    gc->state.deferredFlags = kGLDeferredColor;
    // Still waiting: the material is untouched.
    EXPECT_EQ(gc->state.lighting.material[0].diffuse[0], 0.0f);
    __glApplyDeferredCurrent(gc.get());
    const float* diffuse = gc->state.lighting.material[0].diffuse;
    EXPECT_EQ(memcmp(diffuse, colour, sizeof colour) == 0, enabled == 1);
    EXPECT_EQ(gc->state.lighting.material[1].diffuse[0], 0.0f);  // back face not selected
  }
}

// Through Mesa's EGL: a real context starts with the defaults, and what is
// waiting when it loses current is applied and reaches the validation.
class DeferredEgl : public qmtest::EglTest {};

TEST_F(DeferredEgl, LoseCurrentAppliesAndValidatesWhatWaits) {
  GLContext* gc = makeCurrent(qmtest::EglApi::Compat);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->state.deferred.requestedModes, kGLModeDepthWrite);
  EXPECT_EQ(gc->state.deferred.requestedColorMasks, 0xFFFFFFFFu);

  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  gc->state.deferred.requestedModes |= kGLModeDepthTest;
  memcpy(gc->state.deferred.deferredColor, colour, sizeof colour);
  gc->state.deferredFlags = kGLDeferredModes | kGLDeferredColor;
  memset(&gc->state.accumulatedDirty, 0, sizeof(GLDirtyState));

  ASSERT_TRUE(eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
  EXPECT_EQ(gc->state.deferredFlags, 0);
  EXPECT_EQ(gc->state.enables.depthTest, 1);
  EXPECT_EQ(memcmp(gc->state.current.color, colour, sizeof colour), 0);
  // The delta update kept the changed enable and handed it on.
  EXPECT_TRUE(gc->state.accumulatedDirty.words[kGLDirtyFragment] & kGLDirtyDepthTest);
  EXPECT_FALSE(gc->state.accumulatedDirty.words[kGLDirtyFragment] & kGLDirtyDepthMask);
}

}  // namespace
