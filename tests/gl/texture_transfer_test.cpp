// Texture sub-images, framebuffer copies into textures and read-backs on an
// in-process context whose device hooks are recorded: where the texels land
// (2D-array and 1D-array layers, compressed blocks), the level masks after
// GPU and CPU copies, the dirty boxes, the read-back hook before every read,
// the copies' source-format table and read-framebuffer checks, and the bytes
// of every transfer through a pixel buffer checked against the buffer.
// Levels are defined with __glSetupTexImage directly. Through the loader,
// the read-backs' target and level errors in a desktop and an ES 2 context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "texture_extension_rows.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/strings.h"
#include "gl/texture_formats.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

constexpr uint32_t kRowRGBA8 = 69, kRowDXT1 = 55, kRowDXT5 = 58, kRowD24 = 52, kRowD24S8 = 53;

// ---- the recording device ----

// One hook call: its name and the integer arguments after the texture.
struct Hook {
  std::string name;
  std::vector<int32_t> args;
};
std::vector<Hook> gHooks;
uint32_t gGpuCopies = 0;         // what the copy hooks answer
uint32_t gReadFramebufferOk = 1;  // what the read-framebuffer check answers
std::vector<uint8_t> gBuffer;    // the bytes a mapped pixel buffer holds
bool gMapFails = false;

void note(const char* name, std::vector<int32_t> args) { gHooks.push_back({name, std::move(args)}); }

uint32_t readBack(GLContext*, GLTextureObject*, uint32_t level) {
  note("readback", {int32_t(level)});
  return 1;
}
void sub1D(GLContext*, GLTextureObject*, uint32_t level, int32_t x, int32_t w) {
  note("sub1D", {int32_t(level), x, w});
}
void sub2D(GLContext*, GLTextureObject*, uint32_t face, uint32_t level, int32_t x, int32_t y, int32_t w,
           int32_t h) {
  note("sub2D", {int32_t(face), int32_t(level), x, y, w, h});
}
void sub3D(GLContext*, GLTextureObject*, uint32_t level, int32_t x, int32_t y, int32_t z, int32_t w,
           int32_t h, int32_t d) {
  note("sub3D", {int32_t(level), x, y, z, w, h, d});
}
void compressedSub(GLContext*, GLTextureObject*, uint32_t face, uint32_t level, int32_t x, int32_t y,
                   int32_t w, int32_t h) {
  note("compressedSub", {int32_t(face), int32_t(level), x, y, w, h});
}
uint32_t copy1D(GLContext*, GLTextureObject*, uint32_t level, int32_t x, int32_t y) {
  note("copy1D", {int32_t(level), x, y});
  return gGpuCopies;
}
uint32_t copy2D(GLContext*, GLTextureObject*, uint32_t face, uint32_t level, int32_t x, int32_t y) {
  note("copy2D", {int32_t(face), int32_t(level), x, y});
  return gGpuCopies;
}
uint32_t copySub2D(GLContext*, GLTextureObject*, uint32_t face, uint32_t level, int32_t x, int32_t y,
                   int32_t w, int32_t h, int32_t xo, int32_t yo) {
  note("copySub2D", {int32_t(face), int32_t(level), x, y, w, h, xo, yo});
  return gGpuCopies;
}
uint32_t copySub3D(GLContext*, GLTextureObject*, uint32_t level, int32_t x, int32_t y, int32_t w,
                   int32_t h, int32_t xo, int32_t yo, int32_t zo) {
  note("copySub3D", {int32_t(level), x, y, w, h, xo, yo, zo});
  return gGpuCopies;
}
uint32_t checkReadFramebuffer(GLContext*, GLFramebufferObject*) { return gReadFramebufferOk; }
void flushFront(GLContext*) { note("flushFront", {}); }
void* mapBuffer(GLContext*, GLBufferObject*) {
  note("map", {});
  return gMapFails ? nullptr : gBuffer.data();
}
uint32_t unmapBuffer(GLContext*, GLBufferObject*) {
  note("unmap", {});
  return 1;
}

// The framebuffer the CPU copies read: pixel (x, y) is (x / 16, y / 16, 0.5,
// 1 - x / 16).
void fbPixel(int32_t x, int32_t y, float* out) {
  out[0] = float(x) / 16.0f;
  out[1] = float(y) / 16.0f;
  out[2] = 0.5f;
  out[3] = 1.0f - float(x) / 16.0f;
}
void fbReadPixel(GLContext*, const SwReadColorAccessor*, int32_t x, int32_t y, float* out) { fbPixel(x, y, out); }
void fbReadSpan(GLContext*, const SwReadColorAccessor*, int32_t x, int32_t y, float* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) fbPixel(x + i, y, out + 4 * i);
}
uint8_t unorm8(float v) { return uint8_t(v * 255.0f + 0.5f); }

DriConfig rgbaConfig() {
  DriConfig c{};
  c.rgbMode = 1;
  c.redBits = c.greenBits = c.blueBits = c.alphaBits = 8;
  return c;
}

class TextureTransfer : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    config_ = rgbaConfig();
    gc = createCurrent(kGLApiDesktop, &config_);
    ASSERT_NE(gc, nullptr);
    drawable_.d.windowFlag = 0;  // rows bottom-up, as the framebuffer pattern counts them
    gc->drawDrawable = gc->readDrawable = &drawable_.d;
    gc->state.colorBuffer.readBuffer = GL_BACK_LEFT;
    defaultRead_ = gc->readFramebuffer;
    SwReadColorAccessor& read = gc->swRaster.readColor;
    for (float& s : read.inverseScale) s = 1.0f;
    read.readPixel = fbReadPixel;
    read.readSpan = fbReadSpan;
    GLDeviceTable& d = gc->deviceTable;
    __glDeviceStore<kDevReadBackTexLevel>(d, &readBack);
    __glDeviceStore<kDevTexSubImage1D>(d, &sub1D);
    __glDeviceStore<kDevTexSubImage2D>(d, &sub2D);
    __glDeviceStore<kDevTexSubImage3D>(d, &sub3D);
    __glDeviceStore<kDevCompressedTexSubImage>(d, &compressedSub);
    __glDeviceStore<kDevCopyTexImage1D>(d, &copy1D);
    __glDeviceStore<kDevCopyTexImage2D>(d, &copy2D);
    __glDeviceStore<kDevCopyTexSubImage2D>(d, &copySub2D);
    __glDeviceStore<kDevCopyTexSubImage3D>(d, &copySub3D);
    __glDeviceStore<kDevCheckReadFramebuffer>(d, &checkReadFramebuffer);
    __glDeviceStore<kDevFlushFrontBuffer>(d, &flushFront);
    __glDeviceStore<kDevMapBufferObject>(d, &mapBuffer);
    __glDeviceStore<kDevUnmapBufferObject>(d, &unmapBuffer);
    gHooks.clear();
    gGpuCopies = 0;
    gReadFramebufferOk = 1;
    gBuffer.clear();
    gMapFails = false;
    gc->errorCode = 0;
  }
  void TearDown() override {
    gc->drawDrawable = gc->readDrawable = nullptr;
    gc->readFramebuffer = defaultRead_;
    __glDestroyContext(gc);
    ContextEnv::TearDown();
  }
  uint32_t error() {
    const uint32_t e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // The texture bound to target (a name of its own), its level defined with
  // row.
  GLTextureObject* texture(GLenum target, uint32_t row, uint32_t internalFormat, int32_t w, int32_t h,
                           int32_t d, uint32_t level = 0, uint32_t face = 0) {
    uint32_t index = 0;
    switch (target) {
      case GL_TEXTURE_1D: index = kGLTexture1D; break;
      case GL_TEXTURE_2D: index = kGLTexture2D; break;
      case GL_TEXTURE_3D: index = kGLTexture3D; break;
      case GL_TEXTURE_1D_ARRAY: index = kGLTexture1DArray; break;
      case GL_TEXTURE_2D_ARRAY: index = kGLTexture2DArray; break;
      default: index = kGLTextureCubeMap; break;
    }
    __glexec_BindTexture(target == GL_TEXTURE_CUBE_MAP_POSITIVE_X ? GL_TEXTURE_CUBE_MAP : target, 1 + index);
    GLTextureObject* t = gc->textures.bindings[0].textures[index];
    EXPECT_TRUE(__glSetupTexImage(gc, t, face, level, row, internalFormat, w, h, d, 0, false));
    t->faceCount = index == kGLTexture1DArray ? uint32_t(h) : index == kGLTexture2DArray ? uint32_t(d)
                   : index == kGLTextureCubeMap                                       ? 6
                                                                                      : 1;
    t->cpuCopyMasks[face] = 0;
    gHooks.clear();
    return t;
  }
  static uint8_t* bytes(GLTextureObject* t, uint32_t face = 0, uint32_t level = 0) {
    return static_cast<uint8_t*>(t->images[face][level].storage);
  }
  static GLTextureImage& image(GLTextureObject* t, uint32_t face = 0, uint32_t level = 0) {
    return t->images[face][level];
  }
  // A pixel buffer of n bytes bound at target (name 9).
  void bindPixelBuffer(GLenum target, size_t n, uint8_t fill = 0) {
    __glexec_BindBuffer(target, 9);
    GLBufferObject* b = gc->objects.bufferBindings[target == GL_PIXEL_PACK_BUFFER ? 2 : 3].object;
    ASSERT_NE(b, nullptr);
    b->size = n;
    gBuffer.assign(n, fill);
  }
  std::vector<std::string> hookNames() const {
    std::vector<std::string> names;
    for (const Hook& h : gHooks) names.push_back(h.name);
    return names;
  }
  const Hook* find(const char* name) const {
    for (const Hook& h : gHooks)
      if (h.name == name) return &h;
    return nullptr;
  }
  static std::vector<int32_t> box(const GLTextureImage& im) { return {im.dirtyBox, im.dirtyBox + 6}; }

  qmtest::TextureExtensionRows extensionRows_;
  DriConfig config_;
  qmctx::TestDrawable drawable_{16, 16};
  GLFramebufferObject* defaultRead_ = nullptr;
  GLContext* gc = nullptr;
};

// ---- sub-images ----

TEST_F(TextureTransfer, SubImageWritesItsRegionAfterTheReadBackAndReportsIt) {
  GLTextureObject* t = texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 4, 4, 1);
  memset(bytes(t), 0xEE, 64);
  memset(image(t).dirtyBox, 0, sizeof image(t).dirtyBox);
  const uint8_t texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  __glexec_TexSubImage2D(GL_TEXTURE_2D, 0, 1, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  EXPECT_EQ(error(), 0u);
  const uint8_t* s = bytes(t);
  EXPECT_EQ(0, memcmp(s + (2 * 4 + 1) * 4, texels, 8));
  EXPECT_EQ(0, memcmp(s + (3 * 4 + 1) * 4, texels + 8, 8));
  EXPECT_EQ(s[(2 * 4 + 0) * 4], 0xEE);
  EXPECT_EQ(s[(1 * 4 + 1) * 4], 0xEE);
  EXPECT_EQ(s[(3 * 4 + 3) * 4], 0xEE);
  EXPECT_EQ(t->cpuCopyMasks[0], 1u);
  EXPECT_EQ(box(image(t)), (std::vector<int32_t>{0, 3, 0, 4, 0, 1}));
  EXPECT_EQ(hookNames(), (std::vector<std::string>{"readback", "sub2D"}));
  EXPECT_EQ(gHooks[1].args, (std::vector<int32_t>{0, 0, 1, 2, 2, 2}));
  EXPECT_NE(gc->state.pendingDirty.unitWords[0] & kGLUnitImages, 0u);
}

TEST_F(TextureTransfer, EmptyRegionsChangeNothingAndRecordNoError) {
  GLTextureObject* t = texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 4, 4, 1);
  memset(bytes(t), 0xEE, 64);
  const uint32_t stamp = t->changeStamp;
  const uint8_t texel[4] = {};
  __glexec_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  __glexec_TexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  __glexec_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 0, 2);
  EXPECT_EQ(error(), 0u);
  EXPECT_TRUE(gHooks.empty());
  EXPECT_EQ(t->cpuCopyMasks[0], 0u);
  EXPECT_EQ(t->changeStamp, stamp);
  EXPECT_EQ(bytes(t)[0], 0xEE);
}

TEST_F(TextureTransfer, ArrayLayersTakeTheirOwnRowsAndSlices) {
  // 2D array of 3 layers of 2 x 2: slices 1 and 2 written, slice 0 kept.
  GLTextureObject* t = texture(GL_TEXTURE_2D_ARRAY, kRowRGBA8, GL_RGBA8, 2, 2, 3);
  for (int i = 0; i < 3; ++i) memset(image(t, uint32_t(i)).dirtyBox, 0, 24);
  memset(bytes(t), 0xEE, 48);
  std::vector<uint8_t> slices(32);
  for (size_t i = 0; i < slices.size(); ++i) slices[i] = uint8_t(i);
  __glexec_TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 2, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, slices.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(bytes(t, 0)[15], 0xEE);
  EXPECT_EQ(0, memcmp(bytes(t, 1), slices.data(), 16));
  EXPECT_EQ(0, memcmp(bytes(t, 2), slices.data() + 16, 16));
  EXPECT_EQ(box(image(t, 0)), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(box(image(t, 1)), (std::vector<int32_t>{0, 2, 0, 2, 0, 1}));
  EXPECT_EQ(box(image(t, 2)), (std::vector<int32_t>{0, 2, 0, 2, 0, 1}));
  // The level bit goes to the first written slice.
  EXPECT_EQ(t->cpuCopyMasks[1], 1u);
  EXPECT_EQ(t->cpuCopyMasks[0] | t->cpuCopyMasks[2], 0u);
  ASSERT_NE(find("sub3D"), nullptr);
  EXPECT_EQ(find("sub3D")->args, (std::vector<int32_t>{0, 0, 0, 1, 2, 2, 2}));

  // 1D array of 4 layers of 2: rows 2 and 3 are layers 2 and 3.
  GLTextureObject* a = texture(GL_TEXTURE_1D_ARRAY, kRowRGBA8, GL_RGBA8, 2, 4, 1);
  memset(bytes(a), 0xEE, 32);
  __glexec_TexSubImage2D(GL_TEXTURE_1D_ARRAY, 0, 1, 2, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, slices.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(bytes(a, 1)[7], 0xEE);
  EXPECT_EQ(0, memcmp(bytes(a, 2) + 4, slices.data(), 4));
  EXPECT_EQ(0, memcmp(bytes(a, 3) + 4, slices.data() + 4, 4));
  EXPECT_EQ(bytes(a, 3)[0], 0xEE);
}

// ---- compressed sub-images ----

TEST_F(TextureTransfer, CompressedBlocksLandAtTheirBlockPositions) {
  // DXT1 8 x 8: 2 x 2 blocks of 8 bytes.
  GLTextureObject* t = texture(GL_TEXTURE_2D, kRowDXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 1);
  ASSERT_TRUE(image(t).compressed);
  memset(bytes(t), 0xEE, 32);
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  __glexec_CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, block);
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(0, memcmp(bytes(t) + 24, block, 8));
  EXPECT_EQ(bytes(t)[23], 0xEE);
  EXPECT_EQ(t->cpuCopyMasks[0], 1u);
  ASSERT_NE(find("compressedSub"), nullptr);
  EXPECT_EQ(find("compressedSub")->args, (std::vector<int32_t>{0, 0, 4, 4, 4, 4}));

  std::vector<uint8_t> whole(32, 0x5A);
  __glexec_CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 8, 8, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 32, whole.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(0, memcmp(bytes(t), whole.data(), 32));

  // A wrong size, and blocks of another format's size, change nothing.
  __glexec_CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16, block);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_VALUE));
  std::vector<uint8_t> dxt5(16, 0x11);
  __glexec_CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 4, 4, 4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16, dxt5.data());
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(0, memcmp(bytes(t), whole.data(), 32));
}

TEST_F(TextureTransfer, CompressedSlicesOfA2DArrayTakeOneLayerEach) {
  GLTextureObject* t = texture(GL_TEXTURE_2D_ARRAY, kRowDXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 3);
  for (int i = 0; i < 3; ++i) memset(bytes(t, uint32_t(i)), 0xEE, 16);
  std::vector<uint8_t> data(32);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  __glexec_CompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 1, 4, 4, 2, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 32,
                                   data.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(bytes(t, 0)[0], 0xEE);
  EXPECT_EQ(0, memcmp(bytes(t, 1), data.data(), 16));
  EXPECT_EQ(0, memcmp(bytes(t, 2), data.data() + 16, 16));
  EXPECT_EQ(t->cpuCopyMasks[1], 1u);
  // A 3D texture is refused.
  texture(GL_TEXTURE_3D, kRowRGBA8, GL_RGBA8, 4, 4, 4);
  __glexec_CompressedTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 4, 4, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16,
                                   data.data());
  EXPECT_EQ(error(), uint32_t(GL_INVALID_VALUE));
}

TEST_F(TextureTransfer, CompressedWritesIntoA1DArrayAreRefused) {
  // The layers' block layout cannot take 4-row blocks: nothing is written
  // into this layer or the next.
  GLTextureObject* t = texture(GL_TEXTURE_1D_ARRAY, kRowDXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 4, 1);
  const std::vector<uint8_t> before(bytes(t), bytes(t) + image(t).byteSize * 4);
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  __glexec_CompressedTexSubImage2D(GL_TEXTURE_1D_ARRAY, 0, 4, 0, 4, 1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, block);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(0, memcmp(bytes(t), before.data(), before.size()));
  EXPECT_TRUE(gHooks.empty());
}

// ---- pixel buffers ----

// Every read from an unpack buffer checks the bytes it reads against the
// buffer first: past its end nothing is read or written.
TEST_F(TextureTransfer, UnpackBufferReadsStayInsideTheBuffer) {
  enum Cmd { kSub1D, kSub2D, kSub3D, kCompressed2D, kCompressed3D };
  struct Case {
    Cmd cmd;
    size_t bufferBytes;
    uintptr_t offset;
    int32_t skipRows;
    uint32_t error;
  };
  const Case cases[] = {
      {kSub1D, 16, 0, 0, 0},                             // 4 texels exactly
      {kSub1D, 16, 4, 0, GL_INVALID_OPERATION},          // one texel past the end
      {kSub2D, 32, 0, 0, 0},                             // 4 x 2 texels
      {kSub2D, 32, 0, 1, GL_INVALID_OPERATION},          // the skipped row counts
      {kSub2D, 32, 64, 0, GL_INVALID_OPERATION},         // offset past the end
      {kSub3D, 64, 0, 0, 0},                             // 2 x 2 x 4
      {kSub3D, 63, 0, 0, GL_INVALID_OPERATION},
      {kCompressed2D, 24, 16, 0, 0},                     // one DXT1 block at 16
      {kCompressed2D, 24, 17, 0, GL_INVALID_OPERATION},
      {kCompressed3D, 16, 0, 0, 0},                      // two DXT1 layers
      {kCompressed3D, 15, 0, 0, GL_INVALID_OPERATION},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "command " << k.cmd << ", buffer " << k.bufferBytes << ", offset "
                                    << k.offset);
    GLTextureObject* t = nullptr;
    switch (k.cmd) {
      case kSub1D: t = texture(GL_TEXTURE_1D, kRowRGBA8, GL_RGBA8, 4, 1, 1); break;
      case kSub2D: t = texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 4, 4, 1); break;
      case kSub3D: t = texture(GL_TEXTURE_3D, kRowRGBA8, GL_RGBA8, 2, 2, 4); break;
      case kCompressed2D: t = texture(GL_TEXTURE_2D, kRowDXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 1); break;
      case kCompressed3D:
        t = texture(GL_TEXTURE_2D_ARRAY, kRowDXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 2);
        break;
    }
    memset(bytes(t), 0, 8);
    bindPixelBuffer(GL_PIXEL_UNPACK_BUFFER, k.bufferBytes, 0x77);
    gc->pixel.unpack.skipRows = k.skipRows;
    const void* offset = reinterpret_cast<const void*>(k.offset);
    switch (k.cmd) {
      case kSub1D: __glim_TexSubImage1D(GL_TEXTURE_1D, 0, 0, 4, GL_RGBA, GL_UNSIGNED_BYTE, offset); break;
      case kSub2D: __glexec_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, offset); break;
      case kSub3D:
        __glexec_TexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, 2, 2, 4, GL_RGBA, GL_UNSIGNED_BYTE, offset);
        break;
      case kCompressed2D:
        __glexec_CompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, offset);
        break;
      case kCompressed3D:
        __glexec_CompressedTexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, 0, 4, 4, 2, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                         16, offset);
        break;
    }
    gc->pixel.unpack.skipRows = 0;
    EXPECT_EQ(error(), k.error);
    if (k.error) {
      EXPECT_EQ(bytes(t)[0], 0);
      EXPECT_EQ(find("map"), nullptr);
      EXPECT_EQ(t->cpuCopyMasks[0], 0u);
    } else {
      EXPECT_EQ(bytes(t)[0], 0x77);  // read from the buffer, not from the offset as an address
      EXPECT_NE(find("unmap"), nullptr);
    }
  }
  // A mapping that fails is GL_OUT_OF_MEMORY, with nothing written.
  GLTextureObject* t = texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 4, 4, 1);
  memset(bytes(t), 0, 64);
  bindPixelBuffer(GL_PIXEL_UNPACK_BUFFER, 64, 0x77);
  gMapFails = true;
  __glexec_TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_EQ(bytes(t)[0], 0);
  EXPECT_EQ(find("sub2D"), nullptr);
}

// ---- read-backs ----

TEST_F(TextureTransfer, ReadBacksAskForTheLevelFirstAndReadEveryLayer) {
  GLTextureObject* t = texture(GL_TEXTURE_2D_ARRAY, kRowRGBA8, GL_RGBA8, 2, 1, 3, 1);
  for (int i = 0; i < 3; ++i) memset(bytes(t, uint32_t(i), 1), 0x10 * (i + 1), 8);
  std::vector<uint8_t> out(24, 0);
  __glexec_GetTexImage(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  EXPECT_EQ(error(), 0u);
  ASSERT_FALSE(gHooks.empty());
  EXPECT_EQ(gHooks[0].name, "readback");
  EXPECT_EQ(gHooks[0].args, (std::vector<int32_t>{1}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[size_t(8 * i + 7)], 0x10 * (i + 1)) << i;

  // Three DXT5 layers of 8 x 8: 3 x 64 bytes.
  t = texture(GL_TEXTURE_2D_ARRAY, kRowDXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 3);
  for (int i = 0; i < 3; ++i) memset(bytes(t, uint32_t(i)), 0x20 + i, 64);
  std::vector<uint8_t> blocks(200, 0);
  __glexec_GetCompressedTexImage(GL_TEXTURE_2D_ARRAY, 0, blocks.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(hookNames(), (std::vector<std::string>{"readback"}));
  EXPECT_EQ(blocks[0], 0x20);
  EXPECT_EQ(blocks[127], 0x21);
  EXPECT_EQ(blocks[191], 0x22);
  EXPECT_EQ(blocks[192], 0);

  // An uncompressed level has no compressed image.
  texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 4, 4, 1);
  __glexec_GetCompressedTexImage(GL_TEXTURE_2D, 0, blocks.data());
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
}

// Depth and stencil values read back only from an image that holds them:
// from colour texels they would be written with four components a pixel
// into a client image sized for one.
TEST_F(TextureTransfer, DepthAndStencilReadBackOnlyFromDepthImages) {
  GLTextureObject* t = texture(GL_TEXTURE_1D, kRowRGBA8, GL_RGBA8, 4, 1, 1);
  memset(bytes(t), 0x80, 16);
  for (GLenum format : {GL_STENCIL_INDEX, GL_DEPTH_COMPONENT}) {
    std::vector<float> out(4, -1.0f);  // exactly the image, one float a pixel
    __glexec_GetTexImage(GL_TEXTURE_1D, 0, format, GL_FLOAT, out.data());
    EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION)) << format;
    EXPECT_EQ(out, std::vector<float>(4, -1.0f)) << format;
  }
  // A depth image reads into the same four floats.
  t = texture(GL_TEXTURE_1D, kRowD24, GL_DEPTH_COMPONENT24, 4, 1, 1);
  const uint32_t words[4] = {0, 0xFFFFFF, 0xFF000000u, 0xFFFFFFFFu};
  memcpy(bytes(t), words, sizeof words);
  std::vector<float> out(4, -1.0f);
  __glexec_GetTexImage(GL_TEXTURE_1D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, out.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
}

// A packed depth-stencil image keeps one word a texel, depth in bits 0-23
// and stencil in bits 24-31: written from and read back into the client's
// layouts, no texel reaches past the image.
TEST_F(TextureTransfer, PackedDepthStencilImagesKeepOneWordATexel) {
  GLTextureObject* t = texture(GL_TEXTURE_1D, kRowD24S8, GL_DEPTH24_STENCIL8, 4, 1, 1);
  // GL_UNSIGNED_INT_24_8: depth in bits 8-31, stencil in bits 0-7.
  const std::vector<uint32_t> client = {0xFFFFFF05u, 0x00000000u, 0x800000FFu, 0x0000017Fu};
  __glim_TexSubImage1D(GL_TEXTURE_1D, 0, 0, 4, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
                       client.data());
  EXPECT_EQ(error(), 0u);
  std::vector<uint32_t> stored(4);
  memcpy(stored.data(), bytes(t), 16);
  EXPECT_EQ(stored, (std::vector<uint32_t>{0x05FFFFFFu, 0u, 0xFF800000u, 0x7F000001u}));

  std::vector<uint32_t> words(4, 0xDEADBEEFu);
  __glexec_GetTexImage(GL_TEXTURE_1D, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, words.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(words, client);
  std::vector<float> depths(4, -1.0f);
  __glexec_GetTexImage(GL_TEXTURE_1D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(depths[0], 1.0f);
  EXPECT_EQ(depths[1], 0.0f);
  EXPECT_FLOAT_EQ(depths[2], float(double(0x800000) / 16777215.0));

  // Depth alone leaves the stencil bits clear.
  const std::vector<float> ones(4, 1.0f);
  __glim_TexSubImage1D(GL_TEXTURE_1D, 0, 0, 4, GL_DEPTH_COMPONENT, GL_FLOAT, ones.data());
  EXPECT_EQ(error(), 0u);
  memcpy(stored.data(), bytes(t), 16);
  EXPECT_EQ(stored, std::vector<uint32_t>(4, 0x00FFFFFFu));
}

// Every write into a pack buffer lands at the offset inside the buffer, and
// one that would reach past it writes nothing.
TEST_F(TextureTransfer, PackBufferWritesStayInsideTheBuffer) {
  struct Case {
    bool compressed;
    size_t bufferBytes;
    uintptr_t offset;
    uint32_t error;
  };
  const Case cases[] = {
      {false, 80, 16, 0},  {false, 79, 16, GL_INVALID_OPERATION}, {false, 64, 65, GL_INVALID_OPERATION},
      {true, 12, 4, 0},    {true, 11, 4, GL_INVALID_OPERATION},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "compressed " << k.compressed << ", buffer " << k.bufferBytes << ", offset "
                                    << k.offset);
    GLTextureObject* t = k.compressed
                             ? texture(GL_TEXTURE_2D, kRowDXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 1)
                             : texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 4, 4, 1);
    memset(bytes(t), 0x3C, k.compressed ? 8 : 64);
    bindPixelBuffer(GL_PIXEL_PACK_BUFFER, k.bufferBytes, 0);
    void* offset = reinterpret_cast<void*>(k.offset);
    if (k.compressed)
      __glexec_GetCompressedTexImage(GL_TEXTURE_2D, 0, offset);
    else
      __glexec_GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, offset);
    EXPECT_EQ(error(), k.error);
    const size_t n = k.compressed ? 8 : 64;
    for (size_t i = 0; i < gBuffer.size(); ++i) {
      const bool written = !k.error && i >= k.offset && i < k.offset + n;
      ASSERT_EQ(gBuffer[i], written ? 0x3C : 0) << i;
    }
  }
}

// ---- copies ----

// A copy the GPU did clears the level's mask bit; one the CPU did through
// the pixel path sets it and holds the framebuffer's pixels.
TEST_F(TextureTransfer, LevelMasksFollowWhoDidTheCopy) {
  for (const uint32_t gpu : {1u, 0u}) {
    SCOPED_TRACE(gpu ? "GPU" : "CPU");
    gGpuCopies = gpu;
    GLTextureObject* t = texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 4, 4, 1);
    memset(bytes(t), 0, 64);
    t->cpuCopyMasks[0] = gpu ? 1u : 0u;
    __glexec_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 3, 2, 2);
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(t->cpuCopyMasks[0], gpu ? 0u : 1u);
    ASSERT_NE(find("copySub2D"), nullptr);
    EXPECT_EQ(find("copySub2D")->args, (std::vector<int32_t>{0, 0, 2, 3, 2, 2, 1, 1}));
    EXPECT_EQ(find("readback") != nullptr, !gpu);  // the CPU copy makes the level's copy current first
    EXPECT_EQ(find("sub2D"), nullptr);
    const uint8_t* texel = bytes(t) + (1 * 4 + 1) * 4;  // (1, 1) came from window pixel (2, 3)
    if (gpu) {
      EXPECT_EQ(texel[0], 0);
    } else {
      EXPECT_NEAR(texel[0], unorm8(2 / 16.0f), 1);
      EXPECT_NEAR(texel[1], unorm8(3 / 16.0f), 1);
      EXPECT_NEAR(texel[3], unorm8(14 / 16.0f), 1);
      EXPECT_EQ(bytes(t)[0], 0);
    }

    t = texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 1, 1, 1, 1);
    t->cpuCopyMasks[0] = gpu ? 2u : 0u;
    const uint32_t stamp = t->changeStamp;
    __glexec_CopyTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 5, 2, 2, 0);
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(t->cpuCopyMasks[0], gpu ? 0u : 2u);
    EXPECT_EQ(image(t, 0, 1).width, 2);
    EXPECT_EQ(t->changeStamp, stamp + 1);
    if (!gpu) {
      EXPECT_NEAR(bytes(t, 0, 1)[4], unorm8(5 / 16.0f), 1);  // texel (1, 0) from (5, 5)
    }
  }
}

TEST_F(TextureTransfer, OnlyAColourCopyFromTheFrontBufferFlushesIt) {
  gGpuCopies = 1;
  struct Case {
    GLenum readBuffer;
    uint32_t internalFormat;
    bool flushed;
  };
  config_.depthBits = 24;
  gc->config.depthBits = 24;
  // State validation presents front-buffer output of its own; the copy's
  // flush comes on top of it.
  const Case cases[] = {
      {GL_BACK_LEFT, GL_RGBA8, false},
      {GL_FRONT_LEFT, GL_RGBA8, true},
      {GL_FRONT_LEFT, GL_DEPTH_COMPONENT24, false},
  };
  size_t validationFlushes = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.readBuffer << " " << k.internalFormat);
    texture(GL_TEXTURE_2D, k.internalFormat == GL_RGBA8 ? kRowRGBA8 : kRowD24, k.internalFormat, 4, 4, 1);
    gc->state.colorBuffer.readBuffer = k.readBuffer;
    gc->frontBufferRead = 0;
    __glexec_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2);
    EXPECT_EQ(error(), 0u);
    ASSERT_NE(find("copySub2D"), nullptr);
    size_t flushes = 0, beforeCopy = 0;
    for (const Hook& h : gHooks) {
      if (h.name == "copySub2D") beforeCopy = flushes;
      flushes += h.name == "flushFront";
    }
    if (&k == cases) validationFlushes = beforeCopy;
    EXPECT_EQ(beforeCopy, validationFlushes + (k.flushed ? 1 : 0));
    EXPECT_EQ(gc->frontBufferRead, k.flushed ? 1 : 0);
  }
}

// The destination's internal format picks the source and the buffers it
// needs; a window with neither depth nor stencil.
TEST_F(TextureTransfer, CopyTexImageSourceFormats) {
  gGpuCopies = 1;
  struct Case {
    uint32_t internalFormat;
    uint32_t error;
  };
  const Case cases[] = {
      {GL_RGBA8, 0},
      {GL_RGB, 0},
      {3, GL_INVALID_ENUM},
      {GL_DEPTH_COMPONENT, GL_INVALID_OPERATION},
      {GL_DEPTH_COMPONENT24, GL_INVALID_OPERATION},
      {GL_DEPTH_COMPONENT32F, GL_INVALID_OPERATION},
      {GL_DEPTH24_STENCIL8, GL_INVALID_OPERATION},
      {GL_DEPTH32F_STENCIL8, GL_INVALID_OPERATION},
      {GL_RGBA8UI_EXT, GL_INVALID_OPERATION},     // no integer read buffer
      {GL_RGB10_A2UI, GL_INVALID_OPERATION},      // no integer read buffer
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.internalFormat);
    GLTextureObject* t = texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 1, 1, 1);
    __glexec_CopyTexImage2D(GL_TEXTURE_2D, 0, k.internalFormat, 0, 0, 2, 2, 0);
    EXPECT_EQ(error(), k.error);
    EXPECT_EQ(find("copy2D") != nullptr, k.error == 0);
    EXPECT_EQ(image(t).width, k.error ? 1 : 2);
  }
  // With its extension an integer format still needs an integer read buffer.
  const uint8_t was = __glExtensionEnabled(kExtTableDesktop, 268);
  __glSetExtensionEnabled(kExtTableDesktop, 268, 1);
  texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 1, 1, 1);
  __glexec_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8UI_EXT, 0, 0, 2, 2, 0);
  __glSetExtensionEnabled(kExtTableDesktop, 268, was);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
}

// Every depth copy takes depth from a bound read framebuffer's attachments,
// not from the window's configuration.
TEST_F(TextureTransfer, DepthCopiesLookForDepthWhereEachCopyReads) {
  gGpuCopies = 1;
  GLFramebufferObject fb{};
  fb.name = 7;
  fb.attachments[kGLDepthAttachment].type = GL_RENDERBUFFER;
  fb.width = fb.height = 16;
  gc->readFramebuffer = &fb;
  GLTextureObject* t = texture(GL_TEXTURE_2D, kRowRGBA8, GL_RGBA8, 1, 1, 1);
  __glexec_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 0, 0, 4, 4, 0);
  EXPECT_EQ(error(), 0u);
  EXPECT_EQ(image(t).internalFormat, uint32_t(GL_DEPTH_COMPONENT24));
  __glexec_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(error(), 0u);
  EXPECT_NE(find("copySub2D"), nullptr);
  gHooks.clear();
  // Without the attachment both refuse, whatever depth the window has.
  fb.attachments[kGLDepthAttachment].type = 0;
  const int32_t windowDepth = gc->config.depthBits;
  gc->config.depthBits = 24;
  __glexec_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(find("copySub2D"), nullptr);
  __glexec_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 0, 0, 4, 4, 0);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  gc->config.depthBits = windowDepth;

  // An unreadable or multisampled read framebuffer refuses both.
  gReadFramebufferOk = 0;
  __glexec_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 4, 4, 0);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_FRAMEBUFFER_OPERATION));
  gReadFramebufferOk = 1;
  fb.samples = 4;
  __glexec_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, 2, 2);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_FRAMEBUFFER_OPERATION));
  gc->readFramebuffer = defaultRead_;

  // A window-system read without a read drawable.
  gc->readDrawable = nullptr;
  __glexec_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 0, 0, 4, 4, 0);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_FRAMEBUFFER_OPERATION));
}

TEST_F(TextureTransfer, ACopiedSliceMustLieInsideTheLevel) {
  gGpuCopies = 0;
  GLTextureObject* t = texture(GL_TEXTURE_3D, kRowRGBA8, GL_RGBA8, 2, 2, 2);
  memset(bytes(t), 0, 32);
  __glexec_CopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 2, 0, 0, 2, 2);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_VALUE));
  EXPECT_TRUE(gHooks.empty());
  __glexec_CopyTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 1, 4, 0, 2, 2);
  EXPECT_EQ(error(), 0u);
  ASSERT_NE(find("copySub3D"), nullptr);
  EXPECT_EQ(find("copySub3D")->args, (std::vector<int32_t>{0, 4, 0, 2, 2, 0, 0, 1}));
  EXPECT_EQ(bytes(t)[0], 0);                                 // slice 0 kept
  EXPECT_NEAR(bytes(t)[16], unorm8(4 / 16.0f), 1);           // slice 1 from (4, 0)
  EXPECT_EQ(box(image(t)), (std::vector<int32_t>{0, 2, 0, 2, 0, 2}));
}

// ---- through the loader ----

class TextureTransferLoader : public qmtest::EglTest {};

TEST_F(TextureTransferLoader, ReadBacksRefuseTargetsAndLevelsTheyCannotRead) {
  for (const qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto getTexImage = proc<void (*)(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage");
    auto getCompressed = proc<void (*)(GLenum, GLint, void*)>("glGetCompressedTexImage");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(getTexImage && getCompressed && getError);
    while (getError() != GL_NO_ERROR) {
    }
    struct Case {
      GLenum target;
      GLint level;
      GLenum error;
    } cases[] = {
        {GL_TEXTURE_CUBE_MAP, 0, GL_INVALID_ENUM},        // a face must be named
        {GL_PROXY_TEXTURE_2D, 0, GL_INVALID_ENUM},
        {GL_TEXTURE_2D, -1, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 1000, GL_INVALID_VALUE},
        {GL_TEXTURE_RECTANGLE, 1, GL_INVALID_VALUE},
        {GL_TEXTURE_2D, 0, GL_NO_ERROR},                   // an empty level reads nothing
        {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 0, GL_NO_ERROR},
    };
    uint8_t out[16];
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << k.target << " level " << std::dec << k.level);
      memset(out, 0xA5, sizeof out);
      getTexImage(k.target, k.level, GL_RGBA, GL_UNSIGNED_BYTE, out);
      EXPECT_EQ(getError(), k.error);
      EXPECT_EQ(out[0], 0xA5);
    }
    // An empty level holds no compressed image.
    getCompressed(GL_TEXTURE_2D, 0, out);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  }
}

}  // namespace
