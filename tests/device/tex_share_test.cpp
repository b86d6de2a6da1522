// Borrowed texture storage and the small texture services: a drawable
// buffer bound as a texture and released, a buffer object as a buffer
// texture's storage, the bindings and option clean-up when contexts share,
// the compressed-format list and the sample positions.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/hooks.h"
#include "dri_fixture.h"
#include "driver/hwdrawable.h"
#include "gl/drawable.h"
#include "gl/nametable.h"
#include "gl/strings.h"
#include "hwlayer/resource_bind.h"
#include "platform/os.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

// The accesses cilResolveSurface was asked for, per resource.
std::vector<std::pair<CilResource*, uint32_t>> gResolves;
int32_t recordResolve(HwDevice*, CilResource* resource, uint32_t access, uint32_t**) {
  gResolves.emplace_back(resource, access);
  return 0;
}

// Binding rows the context owns in a resource's metadata companion.
int rowsOwned(const CilResource* r, int32_t id) {
  int n = 0;
  for (uint32_t i = 0; r->meta && i < r->meta->rowCount; ++i) n += r->meta->rowOwners[i] == id;
  return n;
}

class TexShare : public TexContext {
 protected:
  void TearDown() override {
    gCilResolveHook = nullptr;
    if (buffer.surface) {
      // What the context wrote for the buffer goes before the buffer does.
      cmFlush(hwc->head.commandManager, 0);
      RegionBufferFreeRequest r = {&buffer, kRegionColour, hwc->head.deviceLink};
      __glQ7ExcFreeRegionBuffer(gc, &r);
    }
    TexContext::TearDown();
  }
  // A drawable's colour buffer of its own on the context's device.
  GLRegionBuffer* drawableBuffer(int32_t size) {
    buffer.width = buffer.height = size;
    buffer.bitsPerPixel = 32;
    buffer.bytesPerPixel = 4;
    RegionBufferRequest r = {};
    r.buffer = &buffer;
    r.kind = kRegionColour;
    r.device = hwc->head.deviceLink;
    EXPECT_EQ(__glQ7ExcAllocRegionBuffer(gc, &r, 0, 0), 1u);
    return &buffer;
  }
  int32_t contextId() const { return int32_t(hwc->head.device.serial); }

  GLRegionBuffer buffer{};
};

// While bound the texture samples the drawable's own resource and view,
// with the context's binding row; its own storage went first. Binding the
// same buffer again releases nothing; releasing leaves no storage, every
// level reset and resident, and the drawable's resource alive for the
// drawable to free (once).
TEST_F(TexShare, DrawableBufferBoundAndReleased) {
  GLRegionBuffer* b = drawableBuffer(8);
  ASSERT_NE(b->surface, nullptr);
  HwResourceRecord* record = __glQ7ExcSurfaceRecord(b->surface);
  ASSERT_NE(record, nullptr);
  GLTextureObject* t = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
  gCilResolveHook = recordResolve;
  gResolves.clear();

  ASSERT_EQ(__glQ7ExcBindTexImage(gc, nullptr, b, t), 1u);
  t->drawableBuffer = 0;  // as the GL side records it
  EXPECT_EQ(hw(t)->storage, record);
  EXPECT_EQ(hw(t)->samplingView, __glQ7ExcSurfaceSampleView(b->surface));
  EXPECT_NE(hw(t)->usage & kHwTexUsageColour, 0);
  EXPECT_EQ(hw(t)->levelCount, 1u);
  EXPECT_EQ(hw(t)->formatId, kRowRGBA8);
  EXPECT_EQ(hw(t)->levels[0][0].width, 8u);
  EXPECT_EQ(hw(t)->levels[0][0].formatId, kRowRGBA8);
  EXPECT_EQ(hw(t)->residentMasks[0] & 1u, 1u);
  if (__glQ7ExcTexCacheMode(hwc) == HwTexCacheMode::Default) {
    EXPECT_EQ(t->images[0][0].storage, nullptr) << "the CPU copy is released";
    EXPECT_EQ(t->cpuCopyMasks[0] & 1u, 0u);
  }
  ASSERT_EQ(gResolves.size(), 1u);
  EXPECT_EQ(gResolves[0].first, record->resource);
  EXPECT_EQ(gResolves[0].second, 0xC0000000u);
  if (record->resource->meta) {
    EXPECT_EQ(rowsOwned(record->resource, contextId()), 1);
  }

  ASSERT_EQ(__glQ7ExcBindTexImage(gc, nullptr, b, t), 1u);
  EXPECT_EQ(hw(t)->storage, record);
  EXPECT_EQ(hw(t)->samplingView, __glQ7ExcSurfaceSampleView(b->surface));

  EXPECT_EQ(__glQ7ExcReleaseTexImage(gc, t), 1u);
  EXPECT_EQ(hw(t)->storage, nullptr);
  EXPECT_EQ(hw(t)->samplingView, nullptr);
  EXPECT_EQ(hw(t)->levelCount, 0u);
  EXPECT_EQ(hw(t)->formatId, kHwNoTexFormat);
  EXPECT_EQ(hw(t)->levels[0][0].width, 0u);
  EXPECT_EQ(hw(t)->levels[0][0].formatId, kHwNoTexFormat);
  EXPECT_EQ(hw(t)->residentMasks[0] & 1u, 1u);
  EXPECT_EQ(rowsOwned(record->resource, contextId()), 0);
  EXPECT_EQ(__glQ7ExcSurfaceRecord(b->surface), record);
  // A texture no longer bound is left alone.
  EXPECT_EQ(__glQ7ExcReleaseTexImage(gc, t), 1u);
  EXPECT_EQ(__glQ7ExcSurfaceSampleView(b->surface)->resource, record->resource);
}

// A texture deleted, re-allocated or re-created for rendering while bound
// forgets the drawable's storage and view instead of destroying them; a
// buffer entry without a surface binds nothing.
TEST_F(TexShare, BorrowedDrawableStorageIsNeverDestroyedByTheTexture) {
  GLRegionBuffer empty{};
  GLTextureObject* none = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  EXPECT_EQ(__glQ7ExcBindTexImage(gc, nullptr, &empty, none), 0u);
  EXPECT_EQ(hw(none)->storage, nullptr);

  GLRegionBuffer* b = drawableBuffer(8);
  HwResourceRecord* record = __glQ7ExcSurfaceRecord(b->surface);
  GLTextureObject* reallocated = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  ASSERT_EQ(__glQ7ExcBindTexImage(gc, nullptr, b, reallocated), 1u);
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, reallocated, kRowRGBA8, 0));
  EXPECT_NE(hw(reallocated)->storage, record);
  EXPECT_EQ(hw(reallocated)->borrowed, 0);

  GLTextureObject* rendered = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  ASSERT_EQ(__glQ7ExcBindTexImage(gc, nullptr, b, rendered), 1u);
  ASSERT_TRUE(__glQ7ExcPrepareRenderTexture(gc, hwc, rendered, 0));
  EXPECT_NE(hw(rendered)->storage, record);
  EXPECT_NE(hw(rendered)->samplingView, __glQ7ExcSurfaceSampleView(b->surface));

  GLTextureObject* deleted = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  ASSERT_EQ(__glQ7ExcBindTexImage(gc, nullptr, b, deleted), 1u);
  __glQ7ExcDeleteTexture(gc, deleted);
  EXPECT_EQ(deleted->hwTexture, nullptr);
  // The drawable still has its resource and views; the fixture frees them.
  EXPECT_EQ(__glQ7ExcSurfaceRecord(b->surface), record);
  EXPECT_EQ(__glQ7ExcSurfaceSampleView(b->surface)->resource, record->resource);
}

// A buffer texture samples its buffer object's storage through a view of
// its own, one level of the image's width; detaching drops both, and
// neither detaching nor deleting the texture destroys the buffer's storage.
TEST_F(TexShare, BufferTextureAttachAndDetach) {
  GLBufferObject object{};
  object.size = 256;
  object.usage = GL_STATIC_DRAW;
  ASSERT_EQ(__glQ7ExcBufferData(gc, &object, 0, nullptr), 1u);
  const auto* buffer = object.hw;
  ASSERT_NE(buffer, nullptr);
  GLTextureObject* t = texture({kKindBuffer, 1, 1, 64, 1, 1, kRowRGBA8});
  EXPECT_EQ(__glQ7ExcTexBuffer(gc, t, 1), 0u) << "no buffer object";

  t->bufferObject = &object;
  ASSERT_EQ(__glQ7ExcTexBuffer(gc, t, 1), 1u);
  EXPECT_EQ(hw(t)->storage, buffer->holder);
  ASSERT_NE(hw(t)->samplingView, nullptr);
  EXPECT_EQ(hw(t)->samplingView->resource, buffer->holder->resource);
  const HwTexLevel& l = hw(t)->levels[0][0];
  EXPECT_EQ(l.width, 64u);
  EXPECT_EQ(l.height, 1u);
  EXPECT_EQ(l.depth, 1u);
  EXPECT_EQ(l.formatId, kRowRGBA8);
  EXPECT_EQ(hw(t)->levelCount, 1u);
  EXPECT_EQ(hw(t)->formatId, kRowRGBA8);
  EXPECT_EQ(hw(t)->residentMasks[0] & 1u, 1u);

  EXPECT_EQ(__glQ7ExcTexBuffer(gc, t, 0), 1u);
  EXPECT_EQ(hw(t)->storage, nullptr);
  EXPECT_EQ(hw(t)->samplingView, nullptr);

  ASSERT_EQ(__glQ7ExcTexBuffer(gc, t, 1), 1u);
  __glQ7ExcDeleteTexture(gc, t);
  EXPECT_EQ(object.hw->holder, buffer->holder);
  __glQ7ExcDeleteBufferObject(gc, &object);
}

// The GL layer forgets the buffer object before it detaches (glTexBuffer
// with buffer 0, or the buffer being deleted): the texture still lets go of
// the borrowed storage, so sharing after the buffer is gone visits nothing
// of it.
TEST_F(TexShare, BufferTextureDetachedAfterItsBufferIsForgotten) {
  GLBufferObject object{};
  object.size = 256;
  object.usage = GL_STATIC_DRAW;
  ASSERT_EQ(__glQ7ExcBufferData(gc, &object, 0, nullptr), 1u);
  GLTextureObject* t = texture({kKindBuffer, 1, 1, 64, 1, 1, kRowRGBA8});
  t->bufferObject = &object;
  ASSERT_EQ(__glQ7ExcTexBuffer(gc, t, 1), 1u);
  ASSERT_NE(hw(t)->storage, nullptr);

  t->bufferObject = nullptr;
  EXPECT_EQ(__glQ7ExcTexBuffer(gc, t, 0), 1u);
  EXPECT_EQ(hw(t)->storage, nullptr);
  EXPECT_EQ(hw(t)->samplingView, nullptr);
  EXPECT_EQ(hw(t)->borrowed, 0);
  __glQ7ExcDeleteBufferObject(gc, &object);

  GLNameTable* names = gc->textures.textureNames;
  ASSERT_NE(names, nullptr);
  ASSERT_TRUE(__glStoreObject(gc, names, 7, t));
  EXPECT_EQ(__glQ7ExcShareTextureObjects(gc), 1u);
  __glStoreObject(gc, names, 7, nullptr);
}

// Sharing gives every texture with storage in the table (direct entries and
// hashed chains) a binding row for the context; application 69 also turns
// off colour and texture compression and colour auto-clear, with one line
// in the debug log.
TEST_F(TexShare, ShareTextureObjects) {
  GLTextureObject* direct = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  GLTextureObject* hashed = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  GLTextureObject* bare = texture({kKind2D, 1, 1, 8, 8, 1, kRowRGBA8});
  for (GLTextureObject* t : {direct, hashed}) {
    hw(t)->usage |= kHwTexUsageColour;
    ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
  }
  GLNameTable* names = gc->textures.textureNames;
  ASSERT_NE(names, nullptr);
  const uint32_t hashedName = names->arraySize + 5;
  ASSERT_TRUE(__glStoreObject(gc, names, 7, direct));
  ASSERT_TRUE(__glStoreObject(gc, names, 8, bare));
  ASSERT_LT(hashedName, names->arrayLimit);
  // A bucket entry made by hand, as a table that switched to hashing has.
  GLNameEntry entry = {nullptr, hashedName, hashed};
  std::vector<GLNameEntry*> buckets(8, nullptr);
  GLNameEntry** savedBuckets = names->buckets;
  const uint32_t savedCount = names->bucketCount;
  buckets[3] = &entry;
  names->buckets = buckets.data();
  names->bucketCount = 8;

  char dir[] = "/tmp/qm_share_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  osSetLogLevelMask(1);
  osSetLogSwitch(1);
  HwOptionBlock& o = hwc->head.device.options;
  const HwOptionBlock saved = o;
  const struct {
    uint32_t app;
    bool cleans;
  } cases[] = {{69, true}, {70, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.app);
    setApplication(c.app);
    o.Q7GDW_DCompression = o.Q7GDW_TexCompression = o.Q7GDW_DAutoClear = 1;
    o.Q7GDW_SCompression = 3;
    o.Q7GDW_ZCompression = 4;
    o.Q7GDW_SAutoClear = 5;
    o.Q7GDW_ZAutoClear = 6;
    const std::string err = qmtest::captureStderr([&] { __glQ7ExcShareTextureObjects(gc); });
    EXPECT_EQ(err, c.cleans ? "__glQ7ExcShareTextureObjects(): clean d/tex compression for this "
                              "chip, Compress[D,T,S,Z]-[0, 0, 3, 4], AutoClear[D,S,Z]-[0, 5, 6]\n"
                            : "");
    const uint32_t left = c.cleans ? 0 : 1;
    EXPECT_EQ(o.Q7GDW_DCompression, left);
    EXPECT_EQ(o.Q7GDW_TexCompression, left);
    EXPECT_EQ(o.Q7GDW_DAutoClear, left);
    EXPECT_EQ(o.Q7GDW_SCompression, 3u);
  }
  o = saved;
  osSetLogSwitch(0);
  EXPECT_EQ(chdir(old), 0);
  std::string rm = std::string("rm -rf ") + dir;
  EXPECT_EQ(system(rm.c_str()), 0);

  names->buckets = savedBuckets;
  names->bucketCount = savedCount;
  __glStoreObject(gc, names, 7, nullptr);
  __glStoreObject(gc, names, 8, nullptr);
  for (GLTextureObject* t : {direct, hashed}) {
    const CilResource* r = storage(t);
    ASSERT_NE(r->meta, nullptr) << "a colour storage keeps binding rows";
    EXPECT_GE(rowsOwned(r, contextId()), 2) << "one row per share";
    cilRemoveContextBinding(&hwc->head.device, storage(t));
  }
}

// The general-purpose compressed formats of the enabled groups, in group
// order: ETC1 only on ES 2 and first, DXT by the desktop row the generic
// formats choose by, for every API, paletted on ES 2 by its table; LATC
// and RGTC never. A null list asks for the count only; the list is written
// no further than the count.
TEST_F(TexShare, CompressedFormatList) {
  struct Row {
    uint32_t table, row;
  };
  const Row rows[] = {{kExtTableES2, kExtES2_GL_OES_compressed_ETC1_RGB8_texture},
                      {kExtTableDesktop, kExtGL_GL_EXT_texture_compression_q7tc},
                      {kExtTableDesktop, kExtGL_GL_EXT_texture_compression_latc},
                      {kExtTableDesktop, kExtGL_GL_EXT_texture_compression_rgtc},
                      {kExtTableDesktop, kExtGL_GL_OES_compressed_paletted_texture},
                      {kExtTableES2, kExtES2_GL_OES_compressed_paletted_texture}};
  uint8_t saved[6];
  for (int i = 0; i < 6; ++i) saved[i] = __glExtensionEnabled(rows[i].table, rows[i].row);
  const std::vector<int32_t> dxt = {0x83F0, 0x83F1, 0x83F2, 0x83F3};
  std::vector<int32_t> paletted;
  for (int32_t f = 0x8B90; f <= 0x8B99; ++f) paletted.push_back(f);
  const auto join = [](std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const struct {
    const char* what;
    uint32_t api;
    uint8_t enabled[6];  // ETC1, DXT, LATC, RGTC, paletted desktop, paletted ES 2
    std::vector<int32_t> want;
  } cases[] = {
      {"desktop: DXT only, LATC and RGTC are not general-purpose", 0, {0, 1, 1, 1, 0, 0}, dxt},
      {"ES 2 ETC1 and paletted", 2, {1, 0, 0, 0, 0, 1}, join({{GL_ETC1_RGB8_OES}, paletted})},
      {"ETC1 and paletted are for ES 2 only", 0, {1, 0, 0, 0, 1, 1}, {}},
      {"ES 2 takes DXT from the desktop table", 2, {1, 1, 0, 0, 0, 0},
       join({{GL_ETC1_RGB8_OES}, dxt})},
      {"everything on ES 2", 2, {1, 1, 1, 1, 1, 1}, join({{GL_ETC1_RGB8_OES}, dxt, paletted})},
      {"nothing", 0, {0, 0, 0, 0, 0, 0}, {}},
  };
  const uint32_t savedApi = gc->apiKind;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 6; ++i) __glSetExtensionEnabled(rows[i].table, rows[i].row, c.enabled[i]);
    gc->apiKind = c.api;
    const int32_t n = __glQ7ExcGetCompressedTexFormats(gc, nullptr);
    std::vector<int32_t> list(c.want.size() + 4, -7);
    EXPECT_EQ(__glQ7ExcGetCompressedTexFormats(gc, list.data()), n);
    ASSERT_EQ(n, int32_t(c.want.size()));
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + n), c.want);
    for (size_t i = size_t(n); i < list.size(); ++i) EXPECT_EQ(list[i], -7) << i;
  }
  gc->apiKind = savedApi;
  for (int i = 0; i < 6; ++i) __glSetExtensionEnabled(rows[i].table, rows[i].row, saved[i]);
}

// Sample positions by the bound framebuffer object's sample count, else the
// context's: the 2-, 4- and 8-sample tables; any other count, or an index
// past the table, answers the pixel centre without reading past a table.
TEST_F(TexShare, SamplePositions) {
  GLFramebufferObject object{};
  object.name = 3;
  GLFramebufferObject* savedFb = gc->drawFramebuffer;
  const int32_t savedSamples = gc->config.samples;
  const struct {
    bool fbo;
    int32_t samples;
    uint32_t index;
    float x, y;
  } cases[] = {
      {false, 2, 0, 0.25f, 0.25f},     {false, 2, 1, 0.75f, 0.75f},
      {true, 4, 0, 0.375f, 0.125f},    {true, 4, 3, 0.625f, 0.875f},
      {false, 4, 2, 0.125f, 0.625f},   {true, 8, 0, 0.5625f, 0.8333f},
      {true, 8, 3, 0.3125f, 0.2f},     {false, 8, 7, 0.9375f, 0.0625f},
      {false, 0, 0, 0.5f, 0.5f},       {true, 1, 0, 0.5f, 0.5f},
      {true, 6, 5, 0.5f, 0.5f},        {false, 16, 15, 0.5f, 0.5f},
      {true, 4, 9, 0.5f, 0.5f},        {false, 2, 1000, 0.5f, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fbo << " " << c.samples << " " << c.index);
    if (c.fbo) {
      object.samples = c.samples;
      gc->config.samples = 4;  // the framebuffer object's count wins
      gc->drawFramebuffer = &object;
    } else {
      gc->config.samples = c.samples;
      gc->drawFramebuffer = savedFb;
    }
    float p[3] = {-1.0f, -1.0f, -9.0f};
    __glQ7ExcGetMultisamplefv(gc, c.index, p);
    EXPECT_EQ(p[0], c.x);
    EXPECT_EQ(p[1], c.y);
    EXPECT_EQ(p[2], -9.0f);
  }
  gc->drawFramebuffer = savedFb;
  gc->config.samples = savedSamples;
}

}  // namespace
