// A context with an immediate vertex store attached and a device table that
// records every draw: its mode, draw record, first stream group and a copy
// of the vertex words and edge flags it was handed.
#pragma once

#include <bit>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "../driver/context_test_support.h"
#include "imm_invariants.h"
#include "gl_gen/entries.h"
#include "gl/draw.h"
#include "gl/immediate.h"
#include "gl/vertex_state.h"

namespace immtest {

struct RecordedDraw {
  uint32_t mode = 0;
  GLDrawRecord record{};
  uint32_t groups = 0;
  GLStreamGroup group{};
  std::vector<float> words;    // vertexCount * stride / 4 words of group 0
  std::vector<uint8_t> edges;  // one per vertex when edge flags were handed over

  // Component c of attribute a of vertex v, read through the descriptors.
  float attr(uint32_t v, uint32_t a, uint32_t c = 0) const {
    for (uint32_t k = 0; k < group.count; ++k) {
      const GLStreamDesc& d = group.descs[k];
      if (d.attribute != a) continue;
      const size_t at = (v * group.stride + d.offset) / 4;
      if (d.type == GL_UNSIGNED_BYTE) {
        uint32_t packed;
        memcpy(&packed, &words[at], 4);
        return float((packed >> (8 * c)) & 0xFF);
      }
      return words[at + c];
    }
    return -12345.0f;
  }
  float x(uint32_t v) const { return attr(v, kGLAttribPosition, 0); }
};

inline std::vector<RecordedDraw> gDraws;
inline int gEmits = 0, gEnds = 0;

inline uint32_t recordPrepare(GLContext* gc, uint32_t mode) {
  RecordedDraw d;
  d.mode = mode;
  d.record = gc->draw.drawRecord;
  d.groups = gc->draw.streamGroupCount;
  if (d.groups) d.group = gc->draw.streamGroups[0];
  const auto* base = static_cast<const float*>(d.group.base);
  if (base) d.words.assign(base, base + size_t(d.record.vertexCount) * d.group.stride / 4);
  if (d.record.edgeFlags)
    d.edges.assign(d.record.edgeFlags, d.record.edgeFlags + d.record.vertexCount);
  gDraws.push_back(std::move(d));
  return 1;
}
inline void countEmit(GLContext*) { ++gEmits; }
inline uint32_t countEnd(GLContext*) { return ++gEnds, 1; }

class ImmediateTest : public qmctx::ContextEnv {
 protected:
  static constexpr int32_t kSlot = 201;

  void SetUp() override {
    ContextEnv::SetUp();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevPrepareDraw>(gc->deviceTable, &recordPrepare);
    __glDeviceStore<kDevEmitPrimitive>(gc->deviceTable, &countEmit);
    __glDeviceStore<kDevEndDraw>(gc->deviceTable, &countEnd);
    gc->deviceFunctions = gc->deviceTable.slots;
    gc->draw.drawBlockFlags = 0;
    gDraws.clear();
    gEmits = gEnds = 0;
    ASSERT_EQ(__glImmVertexStoreCreate(gc, kSlot), 1u);
    ASSERT_EQ(__glImmVertexStoreAttach(gc, kSlot), 1u);
    __glResetVertexBatch(gc, 0);
  }
  void TearDown() override {
    __glDestroyContext(gc);
    __glImmVertexStoreFree(kSlot, free);
    __glImmVertexStoreFree(kOtherSlot, free);
    ContextEnv::TearDown();
  }

  // What lose-current and make-current do with the buffer, the context
  // coming back on the other thread slot, whose buffer another context may
  // have filled: the buffer it leaves is scribbled over.
  static constexpr int32_t kOtherSlot = 202;
  void rebind() {
    float* old = gc->imm.immVertexBase;
    __glImmSuspendPrimitive(gc);
    __glVertexCacheDisable(gc);
    ASSERT_EQ(immInvariantViolation(gc), "") << "released";
    if (old) memset(old, 0xA5, kImmVertexBufferBytes);
    slot_ = slot_ == kSlot ? kOtherSlot : kSlot;
    ASSERT_EQ(__glImmVertexStoreCreate(gc, slot_), 1u);
    ASSERT_EQ(__glImmVertexStoreAttach(gc, slot_), 1u);
    __glResetVertexBatch(gc, 0);
    __glImmResumePrimitive(gc);
  }
  int32_t slot_ = kSlot;

  // The consumed attributes follow the state set directly by a test.
  void restate() { gc->imm.immNeededStale = 1; }

  void vertex(float x, float y = 0.0f, float z = 0.0f) {
    const float v[3] = {x, y, z};
    __glImmVertex(gc, kImmBitPosition3, v);
  }
  void attrib(uint32_t bit, float a, float b = 0.0f, float c = 0.0f, float d = 1.0f) {
    const float v[4] = {a, b, c, d};
    __glImmAttrib(gc, bit, v);
  }

  // True when every slot of the layout lies inside the vertex buffer.
  bool slotsInside() const {
    const GLImmediateState& im = gc->imm;
    const float* end = im.immVertexBase + kImmVertexBufferWords;
    uint32_t layout = im.immLayoutFixed ? im.immActiveMask | 1u : 0u;
    for (uint64_t bits = im.immBatchFormat | im.immLayoutBits; bits; bits &= bits - 1)
      layout |= __glAttribBit(__glImmLayoutBitInfo[std::countr_zero(bits)].attribute);
    for (uint32_t a = 0; a < kGLAttribCount; ++a) {
      if (!(layout & kImmLayoutAttribs & __glAttribBit(a)) || a == kGLAttribEdgeFlag) continue;
      const ImmAttribSlot& s = im.immSlots[a];
      if (s.lastSlot && s.lastSlot + s.size > end) return false;
    }
    const uint32_t n = im.immSlots[kGLAttribPosition].count;
    return size_t(n + 1) * im.immStride <= kImmVertexBufferWords;
  }

  GLContext* gc = nullptr;
};

}  // namespace immtest
