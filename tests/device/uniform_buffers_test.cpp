// The stage uniform-buffer table: binding and unbinding with the slot masks,
// binding counts and last-use marks, the per-draw synchronisation with the
// current program's buffers (uploads of changed buffers, held buffers), and
// the removal of a deleted buffer from the table.
#include <vector>

#include "buffer_fixture.h"
#include "device/draw_steps.h"
#include "device/uniform_buffers.h"
#include "hwlayer/hazards.h"

namespace {

using buftest::BufferContext;

thread_local std::vector<GLUniformStorage*> gUploads;
void recordUpload(GLContext*, GLUniformStorage* storage) { gUploads.push_back(storage); }

class UniformBuffers : public BufferContext {
 protected:
  void SetUp() override {
    BufferContext::SetUp();
    gUploads.clear();
    __glDeviceStore<kDevUploadBindableUniform>(gc->deviceTable, &recordUpload);
  }
  // A buffer with a resource and its storage record.
  HwBuffer* buffer(GLUniformStorage& storage) {
    GLBufferObject* o = object(64);
    EXPECT_EQ(__glQ7ExcBufferData(gc, o, 0, nullptr), 1u);
    storage = {hw(o), 64, nullptr, nullptr};
    return hw(o);
  }
  static CilResourceFences* fences(HwBuffer* b) { return __glQ7ExcBufferResource(b)->bindingBlock; }
  HwBuffer*& slot(int stage, int i) { return hwc->stageTables.uniformBuffers[stage][i]; }
  void sync(GLProgramObject* p) { __glQ7ExcBindProgramUniformBuffers(gc, hwc, p); }
};

TEST_F(UniformBuffers, TheLastUnbindMarksTheUseByItsKind) {
  struct Case {
    uint32_t first, last;  // kinds bound, unbound in this order
    uint8_t mark;          // the changed bit the last use sets
  };
  const Case cases[] = {{kHwUniformKindVertex, kHwUniformKindFragment, 1u << 2},
                        {kHwUniformKindFragment, kHwUniformKindVertex, 1u << 1},
                        {kHwUniformKindFragment, kHwUniformKindGeometry, 1u << 1}};
  for (const Case& c : cases) {
    GLUniformStorage storage;
    HwBuffer* b = buffer(storage);
    CilResourceFences* f = fences(b);
    ASSERT_NE(f, nullptr);
    hwc->emit.dirty = {};
    __glQ7ExcBindStageResource(hwc, b, 4, c.first);
    __glQ7ExcBindStageResource(hwc, b, 4, c.last);
    EXPECT_EQ(b->useCount, 2u);
    EXPECT_EQ(hwc->emit.dirty.vertexConstantSlots | hwc->emit.dirty.geometryConstantSlots |
                  hwc->emit.dirty.pixelConstantSlots, 1u << 4);
    f->changed[0] = 0;
    __glQ7ExcUnbindStageResource(hwc, b, 4, c.first);
    EXPECT_EQ(f->changed[0], 0) << "only the last binding records the use";
    __glQ7ExcUnbindStageResource(hwc, b, 4, c.last);
    EXPECT_EQ(b->useCount, 0u);
    EXPECT_EQ(f->changed[0], c.mark) << c.first << " " << c.last;
    EXPECT_EQ(b->constantSlotMask[0] | b->constantSlotMask[1] | b->constantSlotMask[2], 0u);
    // An unbind past the count or of an unknown slot or kind changes nothing.
    __glQ7ExcUnbindStageResource(hwc, b, 4, c.last);
    __glQ7ExcBindStageResource(hwc, b, 15, c.last);
    __glQ7ExcBindStageResource(hwc, b, 0, 3);
    EXPECT_EQ(b->useCount, 0u);
  }
}

TEST_F(UniformBuffers, ThePerDrawSyncBindsUploadsAndUnbindsTheProgramsBuffers) {
  GLUniformStorage sv, sf, sg;
  HwBuffer* v = buffer(sv);
  HwBuffer* f = buffer(sf);
  HwBuffer* g = buffer(sg);
  GLProgramObject p{};
  p.uniformBufferTable[kGLUniformVertex][0] = {0, 1, &sv};
  p.uniformBufferTable[kGLUniformFragment][3] = {0, 0, &sf};
  p.uniformBufferTable[kGLUniformGeometry][14] = {0, 1, &sg};
  sync(&p);
  EXPECT_EQ(slot(0, 0), v);
  EXPECT_EQ(slot(2, 3), f);  // the table runs vertex, geometry, pixel
  EXPECT_EQ(slot(1, 14), g);
  EXPECT_EQ(hwc->hazards.bound.constants[2][3], fences(f));
  EXPECT_EQ(f->constantSlotMask[2], 1u << 3);
  EXPECT_EQ(gUploads, (std::vector<GLUniformStorage*>{&sv, &sg}));
  EXPECT_EQ(p.uniformBufferTable[kGLUniformVertex][0].changed, 0);
  EXPECT_EQ(hwc->emit.dirty.vertexConstantSlots, 1u << 0);
  EXPECT_EQ(hwc->emit.dirty.pixelConstantSlots, 1u << 3);
  EXPECT_EQ(hwc->emit.dirty.geometryConstantSlots, 1u << 14);

  // Unchanged buffers that stay bound cost nothing; a changed one is
  // uploaded and bound afresh.
  hwc->emit.dirty = {};
  gUploads.clear();
  sync(&p);
  EXPECT_TRUE(gUploads.empty());
  EXPECT_EQ(hwc->emit.dirty.vertexConstantSlots | hwc->emit.dirty.pixelConstantSlots, 0u);
  p.uniformBufferTable[kGLUniformFragment][3].changed = 1;
  sync(&p);
  EXPECT_EQ(gUploads, (std::vector<GLUniformStorage*>{&sf}));
  EXPECT_EQ(hwc->emit.dirty.pixelConstantSlots, 1u << 3);
  EXPECT_EQ(f->useCount, 1u);

  // A program without buffers (and no program) empties every slot.
  GLProgramObject none{};
  sync(&none);
  EXPECT_EQ(slot(0, 0), nullptr);
  EXPECT_EQ(slot(2, 3), nullptr);
  EXPECT_EQ(slot(1, 14), nullptr);
  EXPECT_EQ(v->useCount + f->useCount + g->useCount, 0u);
  sync(&p);
  sync(nullptr);
  EXPECT_EQ(slot(0, 0), nullptr);
}

TEST_F(UniformBuffers, AHeldBufferKeepsItsChangeUntilTheHoldIsReleased) {
  GLUniformStorage s;
  HwBuffer* b = buffer(s);
  GLProgramObject p{};
  GLProgramUniformBuffer& e = p.uniformBufferTable[kGLUniformFragment][1];
  e = {1, 1, &s};
  sync(&p);
  EXPECT_EQ(slot(2, 1), b);
  EXPECT_TRUE(gUploads.empty());
  EXPECT_EQ(e.changed, 1);
  sync(&p);
  EXPECT_TRUE(gUploads.empty());
  EXPECT_EQ(e.changed, 1);
  hwc->emit.dirty = {};
  e.hold = 0;
  sync(&p);
  EXPECT_EQ(gUploads, (std::vector<GLUniformStorage*>{&s}));
  EXPECT_EQ(e.changed, 0);
  EXPECT_EQ(hwc->emit.dirty.pixelConstantSlots, 1u << 1);
  EXPECT_EQ(b->useCount, 1u);
}

TEST_F(UniformBuffers, DeletingABufferTakesItOutOfEveryStageSlot) {
  GLUniformStorage s, other;
  HwBuffer* b = buffer(s);
  HwBuffer* keep = buffer(other);
  __glQ7ExcBindStageResource(hwc, b, 2, kHwUniformKindVertex);
  __glQ7ExcBindStageResource(hwc, b, 7, kHwUniformKindGeometry);
  __glQ7ExcBindStageResource(hwc, b, 0, kHwUniformKindFragment);
  __glQ7ExcBindStageResource(hwc, keep, 1, kHwUniformKindFragment);
  __glQ7ExcUnbindBuffer(hwc, b);
  EXPECT_EQ(slot(0, 2), nullptr);
  EXPECT_EQ(slot(1, 7), nullptr);
  EXPECT_EQ(slot(2, 0), nullptr);
  EXPECT_EQ(slot(2, 1), keep);
  EXPECT_EQ(b->useCount, 0u);
  __glQ7ExcUnbindBuffer(hwc, keep);
}

}  // namespace
