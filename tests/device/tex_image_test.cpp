// Texture image definition on a current context: the resident bits the
// TexImage and TexSubImage slots leave, level records that follow shape
// changes by dropping storage that no longer fits, revalidation under the
// immediate-upload option, pending unpack buffers with their registration,
// and copies from a pending buffer at the offset of their own level.
#include "device/tex_image.h"

#include "device/buffers.h"
#include "device/tex_upload.h"
#include "gl/nametable.h"
#include "platform/options.h"
#include "tex_fixture.h"
#include "upload_watch.h"

namespace {

using namespace textest;

constexpr uint32_t kUnpackPoint = 3;

class TexImage : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (HasFatalFailure()) return;
    // No option file: the CPU-copy release mode is the default one.
    osSetRegOptionPathOverride("/nonexistent/qm-reg-option.conf");
    savedImmediate = hwc->head.device.options.Q7GDW_OGL_IMMRESIDENTUPLOADTEXTURE;
    hwc->head.device.options.Q7GDW_OGL_IMMRESIDENTUPLOADTEXTURE = 0;
  }
  void TearDown() override {
    if (hwc) {
      hwc->head.device.options.Q7GDW_OGL_IMMRESIDENTUPLOADTEXTURE = savedImmediate;
      gc->objects.bufferBindings[kUnpackPoint] = {};
      for (uint32_t i = 0; i < usedBuffers; ++i) {
        __glStoreObject(gc, gc->objects.bufferNames, buffers[i].name, nullptr);
        __glQ7ExcDeleteBufferObject(gc, &buffers[i]);
      }
    }
    osSetRegOptionPathOverride(nullptr);
    TexContext::TearDown();
  }

  // A named buffer object with storage, in the context's buffer names.
  GLBufferObject* buffer(uint32_t name) {
    GLBufferObject& b = buffers[usedBuffers++];
    b.name = name;
    b.size = 4096;
    b.usage = GL_STATIC_DRAW;
    EXPECT_EQ(__glQ7ExcBufferData(gc, &b, 0, nullptr), 1u);
    EXPECT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, name, &b));
    return &b;
  }
  static HwBuffer* hwBuffer(GLBufferObject* b) { return b->hw; }
  static uint32_t nodes(GLBufferObject* b, uint32_t texture) {
    uint32_t n = 0;
    for (auto* s = hwBuffer(b)->pendingSources; s; s = s->next) n += s->texture == texture;
    return n;
  }
  static bool resident(GLTextureObject* t, uint32_t face, uint32_t level) {
    return (t->hwTexture->residentMasks[face] >> level & 1) != 0;
  }
  void bindUnpack(uint32_t name) { gc->objects.bufferBindings[kUnpackPoint].name = name; }

  uint32_t savedImmediate = 0;
  GLBufferObject buffers[4] = {};
  uint32_t usedBuffers = 0;
};

// Slots 75-77 mark a level resident when the call had no data and no unpack
// buffer is bound, and clear its bit otherwise; slot 77 does so for every slice.
TEST_F(TexImage, TexImageSetsResidencyByContent) {
  const struct {
    uint32_t slot, data, unpack;
    bool want;
  } cases[] = {{75, 0, 0, true}, {75, 1, 0, false}, {75, 0, 1, false},
               {76, 0, 0, true}, {76, 1, 0, false}, {77, 0, 0, true},
               {77, 1, 0, false}, {77, 0, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " data " << c.data << " unpack " << c.unpack);
    bindUnpack(c.unpack ? 9 : 0);
    GLTextureObject* t = c.slot == 75   ? texture({kKind1D, 1, 2, 8, 1, 1, kRowRGBA8})
                         : c.slot == 76 ? texture({kKindCube, 6, 2, 8, 8, 1, kRowRGBA8})
                                        : texture({kKind2DArray, 4, 2, 8, 8, 1, kRowRGBA8});
    const bool wasResident = !c.want;
    for (uint32_t f = 0; f < t->faceCount; ++f) t->hwTexture->residentMasks[f] = wasResident ? 3 : 0;
    if (c.slot == 75) __glQ7ExcTexImage1D(gc, t, 1, c.data);
    if (c.slot == 76) __glQ7ExcTexImage2D(gc, t, 4, 1, c.data);
    if (c.slot == 77) __glQ7ExcTexImage3D(gc, t, 1, c.data);
    for (uint32_t f = 0; f < t->faceCount; ++f) {
      const bool touched = c.slot != 76 || f == 4;
      EXPECT_EQ(resident(t, f, 1), touched ? c.want : wasResident) << "face " << f;
      EXPECT_EQ(resident(t, f, 0), wasResident) << "face " << f;
    }
    EXPECT_EQ(t->hwTexture->storage, nullptr) << "no upload with immediate upload off";
  }
}

// Re-specifying level 2 with another size while the storage holds levels
// 0..4: the other levels are read back, the storage goes, no level stays
// resident and every face's record of level 2 takes the new shape.
TEST_F(TexImage, AShapeChangeDropsStorageThatNoLongerFits) {
  GLTextureObject* t = texture({kKindCube, 6, 5, 16, 16, 1, kRowRGBA8});
  for (uint32_t l = 0; l < 5; ++l) __glQ7ExcTexImage2D(gc, t, 0, l, 1);
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 4));
  markResident(t);
  for (uint32_t f = 0; f < 6; ++f) t->cpuCopyMasks[f] = 0;
  for (uint32_t f = 0; f < 6; ++f) {
    t->images[f][2].width = t->images[f][2].height = 3;
  }
  __glQ7ExcTexImage2D(gc, t, 0, 2, 1);
  HwTexture* h = hw(t);
  EXPECT_EQ(h->storage, nullptr);
  EXPECT_EQ(h->levelCount, 0u);
  for (uint32_t f = 0; f < 6; ++f) {
    EXPECT_EQ(h->residentMasks[f], 0u) << f;
    EXPECT_EQ(t->cpuCopyMasks[f], 0x1Bu) << "levels 0, 1, 3 and 4 read back, face " << f;
    EXPECT_EQ(h->levels[f][2].width, 3u);
    EXPECT_EQ(h->levels[f][2].height, 3u);
    EXPECT_NE(h->levels[f][2].slices, nullptr);
  }
  // The same shape again changes nothing.
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 4));
  __glQ7ExcTexImage2D(gc, t, 0, 2, 1);
  EXPECT_NE(h->storage, nullptr);
}

// With immediate upload on, a complete texture is allocated and uploaded at
// TexImage time; with it off only textures bound to external images are.
TEST_F(TexImage, RevalidationFollowsTheImmediateUploadOption) {
  constexpr uint32_t kComplete = kGLTextureCompleteCached | kGLTextureComplete;
  const struct {
    uint32_t immediate;
    uint8_t eglImage;
    uint32_t complete;
    bool wantStorage;
  } cases[] = {{1, 0, kComplete, true}, {0, 0, kComplete, false},
               {0, 1, kComplete, true}, {1, 0, kGLTextureCompleteCached, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "immediate " << c.immediate << " egl " << int(c.eglImage));
    hwc->head.device.options.Q7GDW_OGL_IMMRESIDENTUPLOADTEXTURE = c.immediate;
    GLTextureObject* t = texture({kKind2D, 1, 3, 8, 8, 1, kRowRGBA8});
    t->eglImage = c.eglImage;
    t->flags = c.complete;
    __glQ7ExcTexImage2D(gc, t, 0, 0, 1);
    ASSERT_EQ(hw(t)->storage != nullptr, c.wantStorage);
    if (c.wantStorage) {
      EXPECT_EQ(hw(t)->levelCount, 3u);
      EXPECT_EQ(hw(t)->residentMasks[0], 7u) << "every level uploaded";
    }
  }
}

// A sub-image clears only its level's resident bit; with an unpack buffer
// into a level inside the storage it only remembers the buffer.
TEST_F(TexImage, SubImageInsideTheStorageDefersItsCopy) {
  GLTextureObject* t = texture({kKindCube, 6, 3, 8, 8, 1, kRowRGBA8});
  GLBufferObject* b = buffer(21);
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  markResident(t);
  const int copies = uploadwatch::count;
  t->pendingBuffer = 21;
  t->pendingOffset = 96;
  __glQ7ExcTexSubImage2D(gc, t, 3, 1, 2, 2, 4, 4);
  EXPECT_EQ(uploadwatch::count, copies);
  EXPECT_EQ(t->pendingBuffer, 0u);
  EXPECT_EQ(hw(t)->residentMasks[3], 5u);
  EXPECT_EQ(hw(t)->residentMasks[2], 7u);
  EXPECT_EQ(hw(t)->levels[3][1].pendingBuffer, 21u);
  EXPECT_EQ(hw(t)->levels[3][1].pendingOffset, 96u);
  EXPECT_EQ(nodes(b, t->name), 1u);
  __glQ7ExcTexSubImage1D(gc, t, 0, 0, 1);
  EXPECT_EQ(hw(t)->residentMasks[0], 6u);
}

// A sub-image from a buffer into a level beyond the storage allocates the
// full chain, copies the rectangle and, on the last face, leaves the level
// resident with the buffer forgotten.
TEST_F(TexImage, SubImageBeyondTheStorageCopiesFromTheBuffer) {
  GLTextureObject* t = texture({kKind2D, 1, 4, 8, 8, 1, kRowRGBA8});
  GLBufferObject* b = buffer(22);
  const int copies = uploadwatch::count;
  t->pendingBuffer = 22;
  t->pendingOffset = 32;
  __glQ7ExcTexSubImage2D(gc, t, 0, 1, 1, 0, 2, 3);
  ASSERT_NE(hw(t)->storage, nullptr);
  EXPECT_EQ(hw(t)->levelCount, 4u) << "levels 0..3 of an 8 x 8 chain";
  EXPECT_EQ(uploadwatch::count, copies + 1);
  EXPECT_EQ(uploadwatch::last.offset, 32u);
  EXPECT_EQ(uploadwatch::last.subresource, 1u);
  EXPECT_EQ(uploadwatch::last.dest, storage(t));
  EXPECT_EQ(uploadwatch::lastRect.x0, 1);
  EXPECT_EQ(uploadwatch::lastRect.y0, 0);
  EXPECT_EQ(uploadwatch::lastRect.x1, 3);
  EXPECT_EQ(uploadwatch::lastRect.y1, 3);
  EXPECT_TRUE(resident(t, 0, 1));
  EXPECT_EQ(hw(t)->levels[0][1].pendingBuffer, 0u);
  EXPECT_EQ(nodes(b, t->name), 0u);
  EXPECT_EQ(t->images[0][1].storage, nullptr) << "the CPU copy is released";
}

// A level defined from a buffer while the storage fits is copied at once
// (the whole level); one that does not fit waits, and its later copy reads
// the offset remembered with its own level, not the texture's latest.
TEST_F(TexImage, DeferredCopiesUseTheirOwnLevelsOffset) {
  GLTextureObject* t = texture({kKind2D, 1, 3, 8, 8, 1, kRowRGBA8});
  GLBufferObject* b = buffer(23);
  __glQ7ExcTexImage2D(gc, t, 0, 0, 1);
  bindUnpack(23);
  t->pendingBuffer = 23;
  t->pendingOffset = 64;
  __glQ7ExcTexImage2D(gc, t, 0, 1, 0);
  EXPECT_EQ(hw(t)->levels[0][1].pendingBuffer, 23u);
  EXPECT_FALSE(resident(t, 0, 1));
  t->pendingBuffer = 23;
  t->pendingOffset = 128;
  __glQ7ExcTexImage2D(gc, t, 0, 2, 0);
  EXPECT_EQ(nodes(b, t->name), 2u);

  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 2));
  __glQ7ExcCopyLevelFromBuffer(gc, hwc, t, nullptr, 0, 1);
  EXPECT_EQ(uploadwatch::last.offset, 64u);
  EXPECT_EQ(uploadwatch::last.subresource, 1u);
  EXPECT_EQ(uploadwatch::lastRect.x1, 4);
  EXPECT_EQ(uploadwatch::lastRect.y1, 4);

  // The storage fits now: a new definition from the buffer is copied at once.
  const int copies = uploadwatch::count;
  t->pendingBuffer = 23;
  t->pendingOffset = 256;
  __glQ7ExcTexImage2D(gc, t, 0, 0, 0);
  EXPECT_EQ(uploadwatch::count, copies + 1);
  EXPECT_EQ(uploadwatch::last.offset, 256u);
  EXPECT_TRUE(resident(t, 0, 0));
  EXPECT_EQ(hw(t)->levels[0][0].pendingBuffer, 0u);
  // Without a buffer a new image replaces what the buffer held.
  bindUnpack(0);
  __glQ7ExcTexImage2D(gc, t, 0, 1, 1);
  EXPECT_EQ(hw(t)->levels[0][1].pendingBuffer, 0u);
  EXPECT_EQ(nodes(b, t->name), 1u);
}

TEST_F(TexImage, PendingBufferRegistration) {
  GLBufferObject* b = buffer(24);
  EXPECT_FALSE(__glQ7ExcAttachPendingBuffer(gc, 99, 5)) << "no such buffer";
  ASSERT_TRUE(__glQ7ExcAttachPendingBuffer(gc, 24, 5));
  ASSERT_TRUE(__glQ7ExcAttachPendingBuffer(gc, 24, 6));
  ASSERT_TRUE(__glQ7ExcAttachPendingBuffer(gc, 24, 5));
  HwBufferPendingSource* s = hwBuffer(b)->pendingSources;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->texture, 5u) << "newest first";
  EXPECT_EQ(s->next->texture, 6u);
  __glQ7ExcDetachPendingBuffer(gc, 24, 5);
  EXPECT_EQ(nodes(b, 5), 1u);
  EXPECT_EQ(nodes(b, 6), 1u);
  __glQ7ExcDetachPendingBuffer(gc, 24, 7);
  __glQ7ExcDetachPendingBuffer(gc, 99, 6);
  EXPECT_EQ(nodes(b, 6), 1u);
  // Nodes still registered go with the buffer.
}

// A buffer gone before its pending content was copied is skipped.
TEST_F(TexImage, ACopyFromAMissingBufferIsSkipped) {
  GLTextureObject* t = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
  hw(t)->levels[0][0].pendingBuffer = 77;
  const int copies = uploadwatch::count;
  __glQ7ExcCopyLevelFromBuffer(gc, hwc, t, nullptr, 0, 0);
  const HwTexBox box = {0, 0, 8, 8, 0, 1};
  __glQ7ExcCopyVolumeFromBuffer(gc, hwc, t, &box, 0, 0);
  EXPECT_EQ(uploadwatch::count, copies);
  hw(t)->levels[0][0].pendingBuffer = 0;
}

}  // namespace
