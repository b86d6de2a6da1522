// The stage uniform-buffer table: binding and unbinding with the slot masks,
// binding counts and last-use marks, the per-draw synchronisation with the
// current program's buffers (uploads of changed buffers, held buffers), and
// the removal of a deleted buffer from the table, and the buffer objects of
// bindable uniforms and uniform blocks reaching the table.
#include <cstdlib>
#include <vector>

#include "buffer_fixture.h"
#include "device/draw_steps.h"
#include "device/uniform_buffers.h"
#include "gl/program_tables.h"
#include "gl/uniform_storage.h"
#include "hwlayer/hazards.h"

namespace {

using buftest::BufferContext;

thread_local std::vector<GLUniformStorage*> gUploads;
void recordUpload(GLContext*, GLUniformStorage* storage) { gUploads.push_back(storage); }
void* heapMalloc(void*, size_t n) { return std::malloc(n); }
void* heapCalloc(void*, size_t c, size_t n) { return std::calloc(c, n); }
void heapFree(void*, void* p) { std::free(p); }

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

// A bindable uniform's buffer (through the slot's own handle) and a uniform
// block's buffer (through the block slot) are bound to the stage as the
// buffer objects' own device records; a row written through the uniform
// commands goes up from the buffer's shadow; a deleted buffer leaves its
// slot, while the other stays.
TEST_F(UniformBuffers, BindableUniformAndBlockBuffersReachTheStageTable) {
  // The GL side's handles come from the context's allocator.
  const GLImports saved = gc->imports;
  gc->imports.malloc = heapMalloc;
  gc->imports.calloc = heapCalloc;
  gc->imports.free = heapFree;
  GLBufferObject* bindable = object(64);
  GLBufferObject* block = object(32);
  ASSERT_EQ(__glQ7ExcBufferData(gc, bindable, 0, nullptr), 1u);
  ASSERT_EQ(__glQ7ExcBufferData(gc, block, 0, nullptr), 1u);
  GLUniformHandle* hb = __glCreateBindableUniform(gc, 0, true);
  GLUniformHandle* hk = __glCreateBindableUniform(gc, 0, true);
  ASSERT_TRUE(hb && hk);
  ASSERT_TRUE(__glAttachBindableUniform(gc, hb, bindable));
  ASSERT_TRUE(__glAttachBindableUniform(gc, hk, block));
  GLProgramObject p{};
  p.constantBufferHandles[kGLUniformVertex * kGLUniformBlockSlots + 2] = hb;
  p.uniformSlots[kGLStageFragment][5].handle = hk;
  // An empty alias of the slot's own gives way to the block's.
  GLUniformHandle* empty = __glCreateBindableUniform(gc, 0, true);
  ASSERT_NE(empty, nullptr);
  p.constantBufferHandles[kGLUniformFragment * kGLUniformBlockSlots + 5] = empty;

  __glSyncProgramUniformBuffers(&p);
  sync(&p);
  EXPECT_EQ(slot(0, 2), hw(bindable));
  EXPECT_EQ(slot(2, 5), hw(block));
  EXPECT_EQ(hw(bindable)->constantSlotMask[0], 1u << 2);
  EXPECT_EQ(hw(block)->constantSlotMask[2], 1u << 5);
  EXPECT_EQ(hwc->emit.dirty.vertexConstantSlots, 1u << 2);
  EXPECT_EQ(hwc->emit.dirty.pixelConstantSlots, 1u << 5);
  for (int s = 0; s < 3; ++s)
    for (int i = 0; i < kGLUniformBlockSlots; ++i)
      if (!(s == kGLUniformVertex && i == 2) && !(s == kGLUniformFragment && i == 5)) {
        EXPECT_EQ(p.uniformBufferTable[s][i].storage, nullptr) << s << " " << i;
      }

  // A uniform write marks a row of the buffer's shadow; the next draw
  // uploads through a storage that names the buffer, its shadow and marks.
  uint8_t shadow[64] = {};
  bindable->shadow = shadow;
  bindable->shadowCapacity = sizeof shadow;
  bindable->uniformUsers->rowMarks[1] = 1;
  hb->changed = 1;
  gUploads.clear();
  __glSyncProgramUniformBuffers(&p);
  sync(&p);
  ASSERT_EQ(gUploads.size(), 1u);
  EXPECT_EQ(gUploads[0]->hardware, hw(bindable));
  EXPECT_EQ(gUploads[0]->data, shadow);
  EXPECT_EQ(gUploads[0]->dirty, bindable->uniformUsers->rowMarks);
  EXPECT_EQ(gUploads[0]->size, 64u);
  bindable->shadow = nullptr;
  bindable->shadowCapacity = 0;

  // The block's buffer is deleted: the buffer lets each user go (its handle
  // empties) and drops its list; the slot empties with the handle.
  __glDetachBindableUniform(gc, hk);
  if (GLUniformBufferUsers* users = block->uniformUsers) {
    for (GLUniformUserNode* n = users->users; n;) {
      GLUniformUserNode* next = n->next;
      heapFree(nullptr, n);
      n = next;
    }
    heapFree(nullptr, users->rowMarks);
    heapFree(nullptr, users);
    block->uniformUsers = nullptr;
  }
  __glSyncProgramUniformBuffers(&p);
  sync(&p);
  EXPECT_EQ(slot(2, 5), nullptr);
  EXPECT_EQ(slot(0, 2), hw(bindable));
  EXPECT_EQ(hw(block)->useCount, 0u);

  sync(nullptr);
  for (GLUniformHandle* h : {hb, hk, empty}) __glReleaseBindableUniform(gc, h);
  gc->imports = saved;
}

}  // namespace
