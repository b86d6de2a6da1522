// Defining texture images: which device hook each command calls and with
// what, the level records and texels they leave, the direct client upload
// and when it is refused, the upload left to the device from an unpack
// buffer, the unpack-buffer range and mapping checks, compressed image
// sizes, the paletted level walk, mipmap generation and the cube-map
// mipmap guard, on an in-process context with a recording device table;
// and, through the real loader, a level stored in the stand-in, compressed
// sizes and proxy answers in a desktop and an ES 2 context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "gl/texture_validate.h"
#include "texture_extension_rows.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/strings.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "gl/texture_teximage.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"
#include "control.h"
#include "device/hw_texture.h"
#include "device/resource_views.h"
#include "pixel/tex_format.h"

namespace {

// A DXT1 block covers 4x4 texels in 8 bytes, so a 4x4 image takes 8 bytes and a 16x16 one 16
// blocks, or 128 bytes. The sizes passed in the tests below follow from this.
constexpr uint32_t kDXT1 = GL_COMPRESSED_RGB_S3TC_DXT1_EXT;

// One device hook call: 1, 2, 3 (TexImage), c (compressed), m (mipmaps),
// p (map), u (unmap); the face, level and data flag or last level, and the
// image's system copy as the hook saw it with its first bytes.
struct Call {
  char hook;
  uint32_t face;
  uint32_t level;
  uint32_t arg;
  // Null when the hook ran for a face or level outside the allocated records, or for a level that
  // had no system copy at that moment.
  const void* storage;
  // Copied while the hook runs, since the driver may drop or replace the storage afterwards. Stays
  // zero when storage is null.
  uint8_t first[4];
};

// Holds the log of hook calls and the answers the hooks give. A test sets the answers before a
// command, clears calls, and reads the log afterwards.
struct Device {
  std::vector<Call> calls;
  uint64_t flags = 0;
  // hookGeneration's answer. A 2D upload is left to the device only when this is not 0, as the
  // unpack buffer tests show.
  uint32_t generation = 1;
  uint32_t takesBuffer = 0;  // chooseTexFormat's answer
  uint32_t mipmaps = 1;      // generateMipmaps' answer
  // The memory hookMap hands out. The buffer object itself only gets a size, so these bytes are
  // its whole content.
  std::vector<uint8_t> bufferBytes;
  bool mapFails = false;
};
// The hooks are plain functions without a user argument, so they reach the running fixture's
// Device through this pointer. It is valid from SetUp to TearDown.
Device* gDev = nullptr;

// Takes the snapshot that the hooks for images and mipmaps share. Face and level are checked
// against the allocated counts first, because indexing images beyond them would read outside the
// tables.
void record(char hook, GLTextureObject* t, uint32_t face, uint32_t level, uint32_t arg) {
  Call c{hook, face, level, arg, nullptr, {}};
  if (t && t->images && face < t->allocatedFaces && level < t->allocatedLevels) {
    const GLTextureImage& im = t->images[face][level];
    c.storage = im.storage;
    if (im.storage) memcpy(c.first, im.storage, 4);
  }
  gDev->calls.push_back(c);
}
void hook1D(GLContext*, GLTextureObject* t, uint32_t level, uint32_t data) { record('1', t, 0, level, data); }
void hook2D(GLContext*, GLTextureObject* t, uint32_t face, uint32_t level, uint32_t data) {
  record('2', t, face, level, data);
}
void hook3D(GLContext*, GLTextureObject* t, uint32_t level, uint32_t data) { record('3', t, 0, level, data); }
void hookCompressed(GLContext*, GLTextureObject* t, uint32_t face, uint32_t level, uint32_t data) {
  record('c', t, face, level, data);
}
// The last level to build goes into the log's arg, and the level field stays 0. The return value
// tells the driver whether the device built the chain.
uint32_t hookMipmaps(GLContext*, GLTextureObject* t, uint32_t face, int32_t last) {
  record('m', t, face, 0, uint32_t(last));
  return gDev->mipmaps;
}
// Answers only whether the device can read the buffer's format itself; both output arguments are
// left unwritten.
uint32_t hookChoose(GLContext*, uint32_t, uint32_t, uint32_t*, uint32_t*) { return gDev->takesBuffer; }
uint32_t hookGeneration(GLContext*) { return gDev->generation; }
void hookFlags(GLContext*, uint64_t* flags) { *flags = gDev->flags; }
// Logs the call before deciding the answer, so a failed mapping appears as a 'p' with no 'u' after
// it.
void* hookMap(GLContext*, GLBufferObject*) {
  gDev->calls.push_back({'p', 0, 0, 0, nullptr, {}});
  return gDev->mapFails ? nullptr : gDev->bufferBytes.data();
}
uint32_t hookUnmap(GLContext*, GLBufferObject*) {
  gDev->calls.push_back({'u', 0, 0, 0, nullptr, {}});
  return 1;
}

class TextureTexImage : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    gDev = &dev;
  }
  // The context goes first, while gDev still points at the device, so a hook called during
  // destruction has a place to record. gc is null if the test never got a context.
  void TearDown() override {
    if (gc) __glDestroyContext(gc);
    gDev = nullptr;
    ContextEnv::TearDown();
  }
  // Called by each test rather than by SetUp because the API differs between tests. The hooks
  // replace the device table's entries after the context exists, so calls made during creation are
  // not logged, and the error is cleared to give a known start.
  void start(uint32_t api = kGLApiDesktop) {
    gc = createCurrent(api);
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevTexImage1D>(gc->deviceTable, &hook1D);
    __glDeviceStore<kDevTexImage2D>(gc->deviceTable, &hook2D);
    __glDeviceStore<kDevTexImage3D>(gc->deviceTable, &hook3D);
    __glDeviceStore<kDevCompressedTexImage>(gc->deviceTable, &hookCompressed);
    __glDeviceStore<kDevGenerateMipmaps>(gc->deviceTable, &hookMipmaps);
    __glDeviceStore<kDevChooseTexFormat>(gc->deviceTable, &hookChoose);
    __glDeviceStore<kDevGetHwGeneration>(gc->deviceTable, &hookGeneration);
    __glDeviceStore<kDevGetDeviceFlags>(gc->deviceTable, &hookFlags);
    __glDeviceStore<kDevMapBufferObject>(gc->deviceTable, &hookMap);
    __glDeviceStore<kDevUnmapBufferObject>(gc->deviceTable, &hookUnmap);
    gc->errorCode = 0;
  }
  // Reads and clears the error straight from the context, as glGetError would, so one check does
  // not leak into the next.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Binds name to target on unit 0 and gives its object.
  GLTextureObject* bind(GLenum target, GLuint name, uint32_t index) {
    __glexec_BindTexture(target, name);
    // The index has to be the one that belongs to target; a mismatched pair would return the
    // object of another target.
    return gc->textures.bindings[0].textures[index];
  }
  // An unpack buffer of the given bytes, bound.
  GLBufferObject* unpackBuffer(std::vector<uint8_t> bytes) {
    __glexec_BindBuffer(GL_PIXEL_UNPACK_BUFFER, 9);
    // Slot 3 of the buffer bindings is the unpack buffer.
    GLBufferObject* b = gc->objects.bufferBindings[3].object;
    EXPECT_NE(b, nullptr);
    // The size is written by hand instead of through a buffer data call. It is what the range
    // checks compare against, and it must be read before the vector is moved away on the next
    // line.
    if (b) b->size = bytes.size();
    dev.bufferBytes = std::move(bytes);
    return b;
  }
  // Reduces the log to its hook letters, so a test can compare the order of calls in one
  // expression, such as p, u, 2 for a mapped copy.
  std::vector<char> hooks() const {
    std::vector<char> h;
    for (const Call& c : dev.calls) h.push_back(c.hook);
    return h;
  }
  // Does no bounds check: the caller must know that the face and level are allocated.
  static const GLTextureImage& image(const GLTextureObject* t, uint32_t face, uint32_t level) {
    return t->images[face][level];
  }

  Device dev;
  qmtest::TextureExtensionRows extensionRows_;
  GLContext* gc = nullptr;
};

// Counts up from the given start and wraps at 256, so within 256 bytes no value repeats and a copy
// taken from a wrong offset shows. For example, byte 32 of ramp(64) is 33.
std::vector<uint8_t> ramp(size_t n, uint8_t from = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(from + i);
  return v;
}

// Defines level 1 rather than level 0, so a hook or mask that ignored the level would be caught.
// Each command runs once with client texels and once with null.
TEST_F(TextureTexImage, EachCommandDefinesItsLevelAndCallsItsHook) {
  start();
  __glSetExtensionEnabled(kExtTableDesktop, 10, 1);  // cube faces
  // 256 bytes, enough for the largest case: 4 layers of 4x4 texels at 4 bytes. The smaller images
  // read only the front of it.
  const std::vector<uint8_t> texels = ramp(4 * 4 * 4 * 4);
  struct Case {
    const char* name;
    uint32_t index;  // target index bound
    char hook;
    uint32_t face;
    uint32_t faces;  // faces whose level mask gets the bit
    void (*define)(const void*);
  } cases[] = {
      {"1D", kGLTexture1D, '1', 0, 1,
       [](const void* p) { __glim_TexImage1D(GL_TEXTURE_1D, 1, GL_RGBA, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"2D", kGLTexture2D, '2', 0, 1,
       [](const void* p) { __glexec_TexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"cube face", kGLTextureCubeMap, '2', 3, 1,
       [](const void* p) {
         // The cube face targets are consecutive from GL_TEXTURE_CUBE_MAP_POSITIVE_X, and negative
         // Y is the fourth, hence face 3 in the case.
         __glexec_TexImage2D(GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 1, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, p);
       }},
      {"2D array", kGLTexture2DArray, '3', 0, 4,
       [](const void* p) {
         __glexec_TexImage3D(GL_TEXTURE_2D_ARRAY, 1, GL_RGBA, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, p);
       }},
  };
  // Indexed by the texture's target index, so the order matters. The two zeros fill indices that
  // no case uses.
  const GLenum binds[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, 0, 0,
                          GL_TEXTURE_2D_ARRAY};
  GLuint name = 1;
  for (const Case& c : cases) {
    for (const void* pixels : {static_cast<const void*>(texels.data()), static_cast<const void*>(nullptr)}) {
      SCOPED_TRACE(std::string(c.name) + (pixels ? " with data" : " without data"));
      dev.calls.clear();
      // A new name for each run gives an object with no earlier levels, so masks and counts come
      // from this one definition.
      GLTextureObject* t = bind(binds[c.index], name++, c.index);
      // The cached completeness answer is set by hand, so that the check below can see the
      // definition throw it away.
      t->flags |= kGLTextureCompleteCached | kGLTextureComplete;
      const uint32_t stamp = t->changeStamp;
      c.define(pixels);
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      ASSERT_EQ(dev.calls.size(), 1u);
      EXPECT_EQ(dev.calls[0].hook, c.hook);
      EXPECT_EQ(dev.calls[0].face, c.face);
      EXPECT_EQ(dev.calls[0].level, 1u);
      EXPECT_EQ(dev.calls[0].arg, pixels ? 1u : 0u);
      // Storage is allocated even for null pixels; only the data flag differs between the two
      // runs.
      ASSERT_NE(dev.calls[0].storage, nullptr);
      if (pixels) {
        EXPECT_EQ(memcmp(dev.calls[0].first, texels.data(), 4), 0);
      }
      const GLTextureImage& im = image(t, c.face, 1);
      EXPECT_EQ(im.storedWidth, 4);
      EXPECT_EQ(im.format->id, 69u);
      // Array layers are kept as faces, so 4 layers give a count of 4. A cube map counts six even
      // though one face has been defined.
      EXPECT_EQ(t->faceCount, c.index == kGLTexture2DArray ? 4u : c.index == kGLTextureCubeMap ? 6u : 1u);
      // Bit n of a face's mask stands for level n, so level 1 gives 1 << 1 = 2. The array sets it
      // for its 4 layers, the cube map only for face 3.
      for (uint32_t f = 0; f < c.faces; ++f) EXPECT_EQ(t->cpuCopyMasks[c.face + f], 2u) << f;
      EXPECT_EQ(t->flags & (kGLTextureCompleteCached | kGLTextureComplete), 0u);
      EXPECT_EQ(t->changeStamp, stamp + 1);
      if (pixels && c.index == kGLTexture2DArray) {  // the last layer's texels arrived too
        // One layer is 4 x 4 x 4 = 64 bytes, so layer 3 starts at byte 192 of the source.
        EXPECT_EQ(memcmp(image(t, 3, 1).storage, texels.data() + 3 * 64, 64), 0);
      }
    }
  }
}

// Refusals have to happen before the level record is touched and before the device hears of the
// call. The compressed sizes used are correct for their images (4 slices x 8 = 32 bytes, one block
// = 8), so the size is not what gets them refused.
TEST_F(TextureTexImage, RefusedCallsChangeNothing) {
  start();
  GLTextureObject* t = bind(GL_TEXTURE_3D, 1, kGLTexture3D);
  struct Case {
    const char* name;
    GLenum error;
    // A plain function pointer, so the lambdas capture nothing and can use only constants such as
    // kDXT1.
    void (*call)();
  } cases[] = {
      {"2D target to glTexImage3D", GL_INVALID_ENUM,
       [] { __glexec_TexImage3D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"3D target to glTexImage2D", GL_INVALID_ENUM,
       [] { __glexec_TexImage2D(GL_TEXTURE_3D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"block format in a 3D texture", GL_INVALID_OPERATION,
       [] { __glexec_TexImage3D(GL_TEXTURE_3D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); }},
      {"compressed 3D that is no 2D array", GL_INVALID_VALUE,
       [] { __glexec_CompressedTexImage3D(GL_TEXTURE_3D, 0, kDXT1, 4, 4, 4, 0, 32, nullptr); }},
      {"compressed 1D", GL_INVALID_ENUM,
       [] { __glim_CompressedTexImage1D(GL_TEXTURE_1D, 0, kDXT1, 4, 0, 8, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev.calls.clear();
    c.call();
    EXPECT_EQ(error(), c.error);
    EXPECT_TRUE(dev.calls.empty());
    EXPECT_EQ(image(t, 0, 0).storage, nullptr);
  }
  // A compressed 1D proxy answers with an empty level and no error.
  __glim_CompressedTexImage1D(GL_PROXY_TEXTURE_1D, 0, kDXT1, 4, 0, 8, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Puts the context in the state between glBegin and glEnd by hand. The otherwise valid
  // definition must then fail, and the state is reset so that later calls are not refused as well.
  gc->beginEndState = 1;
  __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gc->beginEndState = 0;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(dev.calls.empty());
}

// Proxy levels live in the context's own proxy objects, not in the bound textures. They receive
// sizes and formats but no texel storage, and the device is not called.
TEST_F(TextureTexImage, ProxiesDefineWithoutStorageOrHook) {
  start();
  __glexec_TexImage3D(GL_PROXY_TEXTURE_2D_ARRAY, 0, GL_RGBA, 8, 8, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  __glexec_CompressedTexImage2D(GL_PROXY_TEXTURE_2D, 0, kDXT1, 16, 16, 0, 128, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(dev.calls.empty());
  const GLTextureImage& array = image(&gc->textures.proxies[kGLTexture2DArray], 0, 0);
  EXPECT_EQ(array.storedWidth, 8);
  EXPECT_EQ(array.layerCount, 3);
  EXPECT_EQ(array.storage, nullptr);
  // Layers count as faces for a proxy array too, so 3 layers give 3.
  EXPECT_EQ(gc->textures.proxies[kGLTexture2DArray].faceCount, 3u);
  // A reference into the proxy's record, so the checks in the loop below see what the later calls
  // wrote there.
  const GLTextureImage& dxt = image(&gc->textures.proxies[kGLTexture2D], 0, 0);
  EXPECT_EQ(dxt.requestedFormat, kDXT1);
  EXPECT_EQ(dxt.storage, nullptr);

  // A proxy whose compressed size is wrong gets the empty proxy level and
  // leaves no error, or keeps the one already pending.
  for (GLenum pending : {GLenum(GL_NO_ERROR), GLenum(GL_INVALID_ENUM)}) {
    SCOPED_TRACE(pending);
    // Refills the proxy with a valid 16x16 level, so the empty level found afterwards is the work
    // of the failing call and not left over from the previous round.
    __glexec_CompressedTexImage2D(GL_PROXY_TEXTURE_2D, 0, kDXT1, 16, 16, 0, 128, nullptr);
    // Planted after the valid call and just before the failing one, which uses 127 bytes instead
    // of 128. The proxy call must neither overwrite this error nor add one of its own.
    gc->errorCode = pending;
    __glexec_CompressedTexImage2D(GL_PROXY_TEXTURE_2D, 0, kDXT1, 16, 16, 0, 127, nullptr);
    EXPECT_EQ(error(), pending);
    EXPECT_EQ(dxt.storedWidth, 0);
    EXPECT_EQ(dxt.requestedFormat, 0u);
    // An empty level points at the shared null format row rather than at null, so code that reads
    // the format needs no null check.
    EXPECT_EQ(dxt.format, &__glNullTexFormat);
  }
}

// The first case meets the conditions for handing the client's pointer to the device. The cases
// after it depart from that setup, and their texels must go through a system copy instead.
TEST_F(TextureTexImage, DirectClientUploadOnlyForTheSameRgba8Layout) {
  start();
  std::vector<uint8_t> texels = ramp(4 * 4 * 4, 100);
  struct Case {
    const char* name;
    // The width of the image that already exists. The new image is always 4x4, so a 2 here means
    // the level would change size.
    GLsizei width;
    GLint internal;
    GLenum format, type;
    int alignment;
    uint64_t flags;
    bool buffer;
    bool direct;
  } cases[] = {
      {"same layout", 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1ull << 45, false, true},
      {"device flag off", 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, 0, false, false},
      {"other width", 2, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1ull << 45, false, false},
      {"other internal format", 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1ull << 45, false, false},
      {"other format", 4, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1ull << 45, false, false},
      {"other type", 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, 4, 1ull << 45, false, false},
      {"padded rows", 1, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 8, 1ull << 45, false, false},
      {"unpack buffer", 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1ull << 45, true, false},
  };
  GLuint name = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLTextureObject* t = bind(GL_TEXTURE_2D, name++, kGLTexture2D);
    // The existing image: GL_RGBA of the case's width, 4 rows.
    __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.width, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Bound only after the existing image is defined: with an unpack buffer bound, the null pixels
    // of that first call would mean offset 0 instead of no data.
    if (c.buffer) unpackBuffer(ramp(64));
    gc->pixel.unpack.alignment = c.alignment;
    dev.flags = c.flags;
    dev.calls.clear();
    __glexec_TexImage2D(GL_TEXTURE_2D, 0, c.internal, 4, 4, 0, c.format, c.type,
                      c.buffer ? nullptr : texels.data());
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    ASSERT_FALSE(dev.calls.empty());
    // Only the last call is examined, because the unpack buffer case logs a map and an unmap ahead
    // of the upload.
    const Call& hook = dev.calls.back();
    EXPECT_EQ(hook.hook, '2');
    // In a direct upload the hook sees the client's own pointer as the level's storage, which
    // proves that no copy was made.
    EXPECT_EQ(hook.storage == texels.data(), c.direct);
    if (c.direct) {
      // The client pointer must not stay in the record after the command, since the application
      // may free that memory as soon as the call returns.
      EXPECT_EQ(image(t, 0, 0).storage, nullptr);  // the device took the texels
      EXPECT_EQ(t->cpuCopyMasks[0], 1u);
    } else {
      EXPECT_NE(image(t, 0, 0).storage, nullptr);
    }
    // Alignment and buffer binding are context state and would otherwise carry into the next
    // case's first definition.
    gc->pixel.unpack.alignment = 4;
    __glexec_BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
}

// With an unpack buffer bound, the driver either records the buffer and offset for the device to
// read, or maps the buffer and copies. The cases vary dimension, format answer and hardware
// generation to find which path is taken.
TEST_F(TextureTexImage, UnpackBufferUploadsLeftToTheDeviceOrCopied) {
  start();
  struct Case {
    const char* name;
    int dims;
    uint32_t takes, generation;
    bool deferred;
  } cases[] = {
      {"2D, device takes the buffer", 2, 1, 2, true},
      {"2D, hardware generation 0", 2, 1, 0, false},
      {"2D, format the device cannot take", 2, 0, 2, false},
      {"1D needs no hardware generation", 1, 1, 0, true},
      {"3D is always copied", 3, 1, 2, false},
  };
  // This and the next table are indexed by the number of dimensions, so entry 0 is a filler.
  const GLenum targets[] = {0, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D};
  const uint32_t indices[] = {0, kGLTexture1D, kGLTexture2D, kGLTexture3D};
  GLuint name = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLTextureObject* t = bind(targets[c.dims], name++, indices[c.dims]);
    // The three image shapes are 64 bytes each (16, 4x4 or 4x2x2 texels of 4 bytes), so from
    // offset 32 they end exactly at byte 96.
    GLBufferObject* buffer = unpackBuffer(ramp(96));
    dev.takesBuffer = c.takes;
    dev.generation = c.generation;
    dev.calls.clear();
    const auto offset = reinterpret_cast<const void*>(uintptr_t(32));  // 64 bytes from 32
    if (c.dims == 1)
      __glim_TexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, offset);
    else if (c.dims == 2)
      __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, offset);
    else
      __glexec_TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, offset);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    const GLTextureImage& im = image(t, 0, 0);
    if (c.deferred) {
      ASSERT_EQ(hooks(), std::vector<char>({char('0' + c.dims)}));
      // The deferred path keeps the buffer's name, offset, format and type on the texture. No map
      // is logged, so nothing has been read from the buffer yet.
      EXPECT_EQ(t->pendingBuffer, buffer->name);
      EXPECT_EQ(t->pendingOffset, 32u);
      EXPECT_EQ(im.pendingFormat, GLenum(GL_RGBA));
      EXPECT_EQ(im.pendingType, GLenum(GL_UNSIGNED_BYTE));
    } else {
      // The buffer is mapped, copied and unmapped before the device hook runs, so the hook works
      // from the system copy alone.
      ASSERT_EQ(hooks(), std::vector<char>({'p', 'u', char('0' + c.dims)}));
      EXPECT_EQ(t->pendingBuffer, 0u);
      EXPECT_EQ(memcmp(im.storage, dev.bufferBytes.data() + 32, 64), 0);
    }
    // The data flag is 1 on both paths: a deferred upload still counts as one with texels,
    // although they have not been copied.
    EXPECT_EQ(dev.calls.back().arg, 1u);
    __glexec_BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
}

// The buffer holds 64 bytes, and the cases sit on its edge. A 4x4 RGBA image needs 64 bytes, so
// offset 1 ends at 65; a DXT1 block of 8 fits from 56 but not from 57; two layers of 8 fit from 48
// but not from 49.
TEST_F(TextureTexImage, UnpackBufferReadsStayInsideTheBuffer) {
  start();
  GLTextureObject* t = bind(GL_TEXTURE_2D_ARRAY, 1, kGLTexture2DArray);
  GLTextureObject* t2 = bind(GL_TEXTURE_2D, 2, kGLTexture2D);
  struct Case {
    const char* name;
    uintptr_t offset;
    // When 1, the copy would be skipped and the device would read the buffer later. The range
    // still has to be checked when the command is called.
    uint32_t takes;  // the device would read the buffer itself
    GLenum error;
    void (*call)(const void*);
  } cases[] = {
      {"2D copied, fits", 0, 0, GL_NO_ERROR,
       [](const void* p) { __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"2D copied, one byte past", 1, 0, GL_INVALID_OPERATION,
       [](const void* p) { __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"2D left to the device, one byte past", 1, 1, GL_INVALID_OPERATION,
       [](const void* p) { __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"offset beyond the buffer", 1000, 0, GL_INVALID_OPERATION,
       [](const void* p) { __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, p); }},
      {"compressed 2D at an offset, fits", 56, 0, GL_NO_ERROR,
       [](const void* p) { __glexec_CompressedTexImage2D(GL_TEXTURE_2D, 0, kDXT1, 4, 4, 0, 8, p); }},
      {"compressed 2D, one byte past", 57, 0, GL_INVALID_OPERATION,
       [](const void* p) { __glexec_CompressedTexImage2D(GL_TEXTURE_2D, 0, kDXT1, 4, 4, 0, 8, p); }},
      {"compressed 2D array reads the buffer", 48, 0, GL_NO_ERROR,
       [](const void* p) { __glexec_CompressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, kDXT1, 4, 4, 2, 0, 16, p); }},
      {"compressed 2D array, one byte past", 49, 0, GL_INVALID_OPERATION,
       [](const void* p) { __glexec_CompressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, kDXT1, 4, 4, 2, 0, 16, p); }},
  };
  // The test frees level 0's copies itself (an array's layers share the
  // block of layer 0), so every layer's record forgets them.
  auto forgetLevel0 = [&] {
    // Only overwrites the records and frees nothing, so the storage must already have been
    // released when this runs.
    for (GLTextureObject* o : {t, t2})
      for (uint32_t f = 0; f < o->allocatedFaces; ++f)
        if (o->images[f]) o->images[f][0] = GLTextureImage{};
  };
  unpackBuffer(ramp(64));
  // A generation other than 0 is needed for the 2D case with takes set to 1 to reach the deferred
  // path; with 0 it would be copied like the others.
  dev.generation = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    __glexec_BindTexture(GL_TEXTURE_2D_ARRAY, 1);
    __glexec_BindTexture(GL_TEXTURE_2D, 2);
    // Starts each case from an empty level, so a stored width of 0 after a refusal shows that the
    // call wrote nothing.
    forgetLevel0();
    dev.takesBuffer = c.takes;
    dev.calls.clear();
    c.call(reinterpret_cast<const void*>(c.offset));
    EXPECT_EQ(error(), c.error);
    if (c.error != GL_NO_ERROR) {
      EXPECT_TRUE(dev.calls.empty());
      EXPECT_EQ(t->images[0][0].storedWidth, 0);
      EXPECT_EQ(t2->images[0][0].storedWidth, 0);
      // A refused upload must not leave the buffer recorded for a later read by the device.
      EXPECT_EQ(t2->pendingBuffer, 0u);
      continue;
    }
    // The copied bytes are the buffer's from the offset.
    const GLTextureImage& im = (dev.calls.back().hook == 'c' && t->images[0][0].storage) ? t->images[0][0]
                                                                                       : t2->images[0][0];
    ASSERT_NE(im.storage, nullptr);
    // Compares 8 bytes because one DXT1 block is the smallest amount that the successful cases
    // upload.
    EXPECT_EQ(memcmp(im.storage, dev.bufferBytes.data() + c.offset, 8), 0);
    // The storage came from the context's allocator and goes back through the same imports. Only
    // face 0 is freed, because the array's other layers point into its block.
    for (GLTextureObject* o : {t, t2})
      if (o->images[0][0].storage) gc->imports.free(nullptr, o->images[0][0].storage);
  }
  // The last successful case leaves records that point at freed storage. They are cleared before
  // the calls below redefine the level.
  forgetLevel0();

  // A mapping that fails records GL_OUT_OF_MEMORY; the level is defined
  // without the buffer's texels.
  dev.takesBuffer = 0;
  // The buffer is still bound, so the null pixels of the next calls mean offset 0 and a mapping is
  // attempted. The range fits, which leaves the mapping as the only thing that can fail.
  dev.mapFails = true;
  dev.calls.clear();
  __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(hooks(), std::vector<char>({'p', '2'}));
  __glexec_CompressedTexImage2D(GL_TEXTURE_2D, 0, kDXT1, 4, 4, 0, 8, nullptr);
  EXPECT_EQ(error(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(dev.calls.back().hook, 'c');
  // The hook still runs for the defined level, but its data flag is 0 because no texels could be
  // read.
  EXPECT_EQ(dev.calls.back().arg, 0u);
}

// A three-dimensional image of one image still skips images and steps by
// the image height: the buffer range covers them, so nothing is read past
// the buffer's end.
TEST_F(TextureTexImage, UnpackBufferRangeOfOne3DImageCountsSkippedImages) {
  start();
  GLTextureObject* t = bind(GL_TEXTURE_3D, 1, kGLTexture3D);
  // One 4x2 RGBA image is 32 bytes, so the 64 bytes hold two of them and skipping one image starts
  // at byte 32.
  unpackBuffer(ramp(64));
  __glexec_PixelStorei(GL_UNPACK_SKIP_IMAGES, 1);
  // The image ends at offset + skipped bytes + 32. The first case ends at 64 and fits; with offset
  // 4 it ends at 68. A height of 3 makes the skipped image 3 rows x 16 = 48 bytes, so the last
  // case ends at 80.
  const struct {
    const char* name;
    int32_t imageHeight;
    uintptr_t offset;
    GLenum error;
  } cases[] = {
      {"the second image of 4x2 fills the buffer", 0, 0, GL_NO_ERROR},
      {"four bytes further it ends past the buffer", 0, 4, GL_INVALID_OPERATION},
      {"an image height of 3 starts at byte 48", 3, 0, GL_INVALID_OPERATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An image height of 0 means the image's own height, here 2 rows.
    __glexec_PixelStorei(GL_UNPACK_IMAGE_HEIGHT, c.imageHeight);
    dev.calls.clear();
    __glexec_TexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, 4, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        reinterpret_cast<const void*>(c.offset));
    EXPECT_EQ(error(), c.error);
    if (c.error != GL_NO_ERROR) {
      EXPECT_TRUE(dev.calls.empty());
      continue;
    }
    ASSERT_NE(image(t, 0, 0).storage, nullptr);
    // The copy must begin at the second image, byte 32, and not at the pointer's offset of 0.
    EXPECT_EQ(memcmp(image(t, 0, 0).storage, dev.bufferBytes.data() + 32, 32), 0);
  }
  __glexec_PixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
  __glexec_PixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
}

// The size given must equal the block size times the layers exactly: 128 for one 16x16 layer and
// 256 for two. A byte more is refused just as a byte less is, and so is a negative size.
TEST_F(TextureTexImage, CompressedSizeMustBeTheBlocksOfEveryLayer) {
  start();
  GLTextureObject* t = bind(GL_TEXTURE_2D, 1, kGLTexture2D);
  GLTextureObject* a = bind(GL_TEXTURE_2D_ARRAY, 2, kGLTexture2DArray);
  std::vector<uint8_t> blocks = ramp(256);
  struct Case {
    const char* name;
    bool array;
    uint8_t generateMipmap;  // the chooser then stores the texels decompressed
    GLsizei size;
    bool ok;
  } cases[] = {
      {"16x16 DXT1", false, 0, 128, true},       {"one byte short", false, 0, 127, false},
      {"one byte over", false, 0, 129, false},   {"negative", false, 0, -1, false},
      {"stored decompressed", false, 1, 128, true}, {"stored decompressed, short", false, 1, 127, false},
      {"2 layers", true, 0, 256, true},          {"2 layers, one layer's size", true, 0, 128, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GLTextureObject* o = c.array ? a : t;
    // A 4x4 level stands before each case.
    if (c.array)
      __glexec_CompressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, kDXT1, 4, 4, 1, 0, 8, blocks.data());
    else
      __glexec_CompressedTexImage2D(GL_TEXTURE_2D, 0, kDXT1, 4, 4, 0, 8, blocks.data());
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    // Written directly to the parameters, after the 4x4 level is in place, so it affects only the
    // definition under test.
    o->params.generateMipmap = c.generateMipmap;
    // Level 0 lies outside a chain that starts at level 5, so defining it does not start mipmap
    // generation, and the log holds the one compressed hook.
    o->params.baseLevel = 5;  // no mipmaps are built
    dev.calls.clear();
    if (c.array)
      __glexec_CompressedTexImage3D(GL_TEXTURE_2D_ARRAY, 0, kDXT1, 16, 16, 2, 0, c.size, blocks.data());
    else
      __glexec_CompressedTexImage2D(GL_TEXTURE_2D, 0, kDXT1, 16, 16, 0, c.size, blocks.data());
    const GLTextureImage& im = image(o, 0, 0);
    if (!c.ok) {
      EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
      EXPECT_TRUE(dev.calls.empty());
      EXPECT_EQ(im.storedWidth, 4);  // the old level stands
      continue;
    }
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(hooks(), std::vector<char>({'c'}));
    EXPECT_EQ(dev.calls[0].arg, 1u);
    EXPECT_EQ(im.requestedFormat, kDXT1);
    // The size is checked against the compressed format the caller named even when the level ends
    // up stored decompressed; requestedFormat keeps that name in both cases.
    EXPECT_EQ(im.compressed, c.generateMipmap ? 0 : 1);
    if (!c.generateMipmap) {
      EXPECT_EQ(memcmp(im.storage, blocks.data(), 128), 0);
      if (c.array) {
        // Layer 1 takes the second 128 bytes of the data, where the ramp has different values from
        // the first 128.
        EXPECT_EQ(memcmp(image(o, 1, 0).storage, blocks.data() + 128, 128), 0);
      }
    }
    EXPECT_EQ(o->cpuCopyMasks[0] & 1u, 1u);
    if (c.array) {
      EXPECT_EQ(o->cpuCopyMasks[1] & 1u, 1u);
    }
    // Switched off again so that the next case's 4x4 level is stored compressed.
    o->params.generateMipmap = 0;
  }
}

// The level walk below an empty base level clamps each side to 1: those
// levels fit the expansion's work buffer too.
TEST_F(TextureTexImage, PalettedLevelsBelowAnEmptyBaseStayInTheWorkBuffer) {
  start();
  GLTextureObject* t = bind(GL_TEXTURE_2D, 1, kGLTexture2D);
  // A palette of 16 entries at 3 bytes, followed by 64 bytes for the indices. That is more than
  // the levels need, and the surplus is accepted.
  std::vector<uint8_t> data(16 * 3 + 64, 0x11);
  __glexec_CompressedTexImage2D(GL_TEXTURE_2D, -1, GL_PALETTE4_RGB8_OES, 0, 12, 0,
                              GLsizei(data.size()), data.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Level -1 stands for levels 0 and 1. Halving 0x12 gives 0x6, and the width is raised to 1, so
  // level 1 has 6 real texels below a base that has none.
  EXPECT_EQ(image(t, 0, 1).storedWidth, 1);
  EXPECT_EQ(image(t, 0, 1).storedHeight, 6);
}

// In paletted formats a level of 0 or less gives the number of mipmap levels: -2 means levels 0, 1
// and 2. One palette comes first, then the indices of the levels in order, and the texels are
// expanded before they are stored.
TEST_F(TextureTexImage, PalettedDataNamesEveryLevelAndMustCoverIt) {
  start();
  GLTextureObject* t = bind(GL_TEXTURE_2D, 1, kGLTexture2D);
  // GL_PALETTE8_RGBA8_OES, level -2 of a 4x2 image: 256 entries, then 8, 2
  // and 1 index bytes.
  std::vector<uint8_t> data(256 * 4 + 8 + 2 + 1);
  // Entry i is (i, i+1, i+2, i+3) modulo 256, so a texel's first byte names the index it came
  // from.
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 4; ++k) data[size_t(i * 4 + k)] = uint8_t(i + k);
  // The first 8 indices belong to the 4x2 level, the next 2 to the 2x1 level and the last to the
  // 1x1 level.
  const uint8_t indices[] = {10, 11, 12, 13, 14, 15, 16, 17, 40, 41, 99};
  memcpy(data.data() + 1024, indices, sizeof indices);
  __glexec_CompressedTexImage2D(GL_TEXTURE_2D, -2, GL_PALETTE8_RGBA8_OES, 4, 2, 0,
                              GLsizei(data.size()), data.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The expanded levels go through the ordinary 2D hook, one call per level, and not through the
  // compressed one.
  ASSERT_EQ(hooks(), std::vector<char>({'2', '2', '2'}));
  const int32_t widths[] = {4, 2, 1}, heights[] = {2, 1, 1};
  // The first index of each level, at positions 0, 8 and 10. Level 1 therefore starts with entry
  // 40, whose bytes are 40, 41, 42 and 43.
  const uint8_t firstIndex[] = {10, 40, 99};
  for (uint32_t l = 0; l < 3; ++l) {
    SCOPED_TRACE(l);
    EXPECT_EQ(dev.calls[l].level, l);
    const GLTextureImage& im = image(t, 0, l);
    EXPECT_EQ(im.storedWidth, widths[l]);
    EXPECT_EQ(im.storedHeight, heights[l]);
    const uint8_t* texel = static_cast<const uint8_t*>(im.storage);
    ASSERT_NE(texel, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(texel[k], uint8_t(firstIndex[l] + k));
  }

  // One byte short of the last level's index: nothing is defined.
  dev.calls.clear();
  // The total is checked before the walk starts. The data would still cover levels 0 and 1, yet
  // not even those may be redefined.
  __glexec_CompressedTexImage2D(GL_TEXTURE_2D, -2, GL_PALETTE8_RGBA8_OES, 4, 2, 0,
                              GLsizei(data.size() - 1), data.data());
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_TRUE(dev.calls.empty());

  // 4-bit indices of a 3x1 level take two bytes (the second half used);
  // the 1x1 level's index starts in the next byte.
  std::vector<uint8_t> p4(16 * 4 + 2 + 1, 0);
  // Entry i has i * 10 in its first byte and zeros elsewhere, so that byte identifies the index.
  for (int i = 0; i < 16; ++i) p4[size_t(i * 4)] = uint8_t(i * 10);
  // The high half of a byte is the first index. 0x12 gives entries 1 and 2, or 10 and 20; 0x30
  // gives entry 3, or 30, and its low half is skipped at the end of the level.
  p4[64] = 0x12;
  p4[65] = 0x30;
  // Level 1 begins on a fresh byte, so its single index is the high half here: entry 5, or 50.
  p4[66] = 0x50;
  dev.calls.clear();
  __glexec_CompressedTexImage2D(GL_TEXTURE_2D, -1, GL_PALETTE4_RGBA8_OES, 3, 1, 0, GLsizei(p4.size()),
                              p4.data());
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(hooks(), std::vector<char>({'2', '2'}));
  const uint8_t* level0 = static_cast<const uint8_t*>(image(t, 0, 0).storage);
  const uint8_t* level1 = static_cast<const uint8_t*>(image(t, 0, 1).storage);
  EXPECT_EQ(level0[0], 10);
  EXPECT_EQ(level0[4], 20);
  EXPECT_EQ(level0[8], 30);
  EXPECT_EQ(level1[0], 50);

  // The expanded texels are read as packed client memory whatever the
  // unpack state and buffer binding.
  gc->pixel.unpack.alignment = 8;
  // Rows to skip would move the read past the small expanded image if the setting were applied to
  // it. The caller's value must also survive the command, as checked below.
  gc->pixel.unpack.skipRows = 3;
  unpackBuffer(p4);
  dev.calls.clear();
  __glexec_CompressedTexImage2D(GL_TEXTURE_2D, -1, GL_PALETTE4_RGBA8_OES, 3, 1, 0, GLsizei(p4.size()), nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // The buffer stays mapped across the whole walk, since palette and indices are read from it, and
  // is unmapped once after the last level.
  EXPECT_EQ(hooks(), std::vector<char>({'p', '2', '2', 'u'}));
  EXPECT_EQ(static_cast<const uint8_t*>(image(t, 0, 0).storage)[8], 30);
  EXPECT_EQ(gc->pixel.unpack.skipRows, 3);
  EXPECT_NE(gc->objects.bufferBindings[3].name, 0u);
}

// Defining the base level with automatic generation on creates records and storage down to 1x1,
// then asks the device to fill them. The loop covers a device that does so and one that answers 0.
TEST_F(TextureTexImage, GeneratedMipmapsDefineTheChainBelowTheBaseLevel) {
  start();
  for (uint32_t answer : {1u, 0u}) {
    SCOPED_TRACE(answer);
    GLTextureObject* t = bind(GL_TEXTURE_2D, 1 + answer, kGLTexture2D);
    t->params.generateMipmap = 1;
    dev.mipmaps = answer;
    dev.calls.clear();
    // Cleared so that a max level bit found afterwards was set by this definition.
    gc->state.pendingDirty.unitWords[0] = 0;
    __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(hooks(), std::vector<char>({'2', 'm'}));
    // 16 halves to 8, 4, 2 and 1, which is four steps, so the last level is 4.
    EXPECT_EQ(dev.calls[1].arg, 4u);  // through level 4
    for (uint32_t l = 1; l <= 4; ++l) {
      SCOPED_TRACE(l);
      const GLTextureImage& im = image(t, 0, l);
      EXPECT_EQ(im.storedWidth, 16 >> l);
      EXPECT_EQ(im.storedHeight, 16 >> l);
      EXPECT_EQ(im.storedDepth, 1);
      ASSERT_NE(im.storage, nullptr);
      EXPECT_NE(im.storage, image(t, 0, l - 1).storage);
    }
    EXPECT_EQ(image(t, 0, 5).storedWidth, 0);
    // The lower levels have storage, but their system copies hold no texels yet, so only level 0's
    // bit may be set.
    EXPECT_EQ(t->cpuCopyMasks[0], 1u);  // the device fills levels 1 to 4
    // When the device cannot build the chain, the texture is limited to its base level and the
    // unit's max level is marked dirty, so the change is picked up.
    EXPECT_EQ(t->baseLevelOnly, answer ? 0 : 1);
    EXPECT_EQ((gc->state.pendingDirty.unitWords[0] & kGLUnitMaxLevel) != 0, answer == 0);
  }
}

// Calls the generator directly, because a command that defines the level would give it storage
// first.
TEST_F(TextureTexImage, MipmapsOfALevelWithoutStorage) {
  start();
  GLTextureObject* t = bind(GL_TEXTURE_2D, 1, kGLTexture2D);
  // Level 0 was never defined: nothing to halve, no storage.
  for (uint64_t flags : {0ull, 1ull << 41}) {
    SCOPED_TRACE(flags);
    dev.flags = flags;
    dev.calls.clear();
    // With bit 41 of the device flags set, a base level without storage is refused and the hook is
    // not reached. With the bit clear, the hook runs without an error.
    __glGenerateMipmapLevels(gc, t, 0, 0);
    if (flags) {
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
      EXPECT_TRUE(dev.calls.empty());
    } else {
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(hooks(), std::vector<char>({'m'}));
    }
  }
  // A 1x1 level with storage passes the device test.
  __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The flag from the loop's last round is still set, so this call succeeds only because the level
  // now has storage.
  dev.calls.clear();
  __glGenerateMipmapLevels(gc, t, 0, 0);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(hooks(), std::vector<char>({'m'}));
  // An array level's mipmaps keep its layers.
  GLTextureObject* a = bind(GL_TEXTURE_2D_ARRAY, 2, kGLTexture2DArray);
  dev.flags = 0;
  __glexec_TexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, 4, 4, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  __glGenerateMipmapLevels(gc, a, 0, 0);
  for (uint32_t l = 1; l <= 2; ++l) {
    SCOPED_TRACE(l);
    EXPECT_EQ(image(a, 0, l).layerCount, 3);
    // Face 2 is the last of the 3 layers. It has its own record on each generated level, 2 texels
    // wide and then 1.
    EXPECT_EQ(image(a, 2, l).storedWidth, 4 >> l);
    // Layers are counted apart from depth, so halving never reduces them and the depth stays 1.
    EXPECT_EQ(image(a, 0, l).storedDepth, 1);
  }
}

// A lower level defined last with fewer layers left the texture's layer
// count at that level's; the generated levels take the base level's layers
// and so must the count the device sizes storage and per-layer copies by
// (a short count lost the base level's shared block).
TEST_F(TextureTexImage, GeneratedArrayMipmapsTakeTheBaseLevelsLayerCount) {
  start();
  struct Case {
    GLenum target;
    uint32_t index;
  };
  // A 1D array takes its layers from the height of glTexImage2D and a 2D array from the depth of
  // glTexImage3D. Both cases end up with 16 layers at level 0 and 2 at level 1.
  const Case cases[] = {{GL_TEXTURE_1D_ARRAY, kGLTexture1DArray},
                        {GL_TEXTURE_2D_ARRAY, kGLTexture2DArray}};
  GLuint name = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    GLTextureObject* t = bind(c.target, name++, c.index);
    if (c.index == kGLTexture1DArray) {
      __glexec_TexImage2D(c.target, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      __glexec_TexImage2D(c.target, 1, GL_RGBA, 8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    } else {
      __glexec_TexImage3D(c.target, 0, GL_RGBA, 16, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      __glexec_TexImage3D(c.target, 1, GL_RGBA, 8, 8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    // The count follows the level defined last, which is the state the generation has to correct.
    EXPECT_EQ(t->faceCount, 2u);
    __glexec_GenerateMipmap(c.target);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(t->faceCount, 16u);
    for (uint32_t l = 0; l <= 4; ++l) {
      SCOPED_TRACE(l);
      const GLTextureImage& first = image(t, 0, l);
      // Level 1 was defined with 2 layers, so generation has to replace it along with the levels
      // that did not exist.
      EXPECT_EQ(first.layerCount, 16);
      ASSERT_NE(first.storage, nullptr);
      // The layers of a level are slices of one block, layerSize bytes apart, and the block
      // belongs to layer 0.
      for (uint32_t f = 1; f < 16; ++f)
        EXPECT_EQ(image(t, f, l).storage,
                  static_cast<uint8_t*>(first.storage) + size_t(f) * first.layerSize);
    }
  }
}

// Face 0 is compressed when face 1 gets an uncompressed image with generation on. The driver then
// switches generation off for the whole texture instead of building a chain from mixed faces.
TEST_F(TextureTexImage, CubeFaceOverCompressedBaseStopsMipmapGeneration) {
  start();
  __glSetExtensionEnabled(kExtTableDesktop, 10, 1);
  GLTextureObject* t = bind(GL_TEXTURE_CUBE_MAP, 1, kGLTextureCubeMap);
  std::vector<uint8_t> blocks(128);
  __glexec_CompressedTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, kDXT1, 16, 16, 0, 128, blocks.data());
  ASSERT_EQ(image(t, 0, 0).compressed, 1);
  __glexec_TexParameteri(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, GL_TRUE);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(t->params.generateMipmap, 1);
  // Clears what the earlier commands marked, so the max level bit can only come from the face
  // defined below.
  gc->state.pendingDirty.unitWords[0] = 0;
  dev.calls.clear();
  __glexec_TexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->params.generateMipmap, 0);
  // Without a chain the texture falls back to its base level, the same state a device that fails
  // to build mipmaps leaves.
  EXPECT_EQ(t->baseLevelOnly, 1);
  EXPECT_NE(gc->state.pendingDirty.unitWords[0] & kGLUnitMaxLevel, 0u);
  EXPECT_EQ(hooks(), std::vector<char>({'2'}));  // no mipmaps were built
  // A rebind keeps it off.
  __glexec_BindTexture(GL_TEXTURE_CUBE_MAP, 0);
  __glexec_BindTexture(GL_TEXTURE_CUBE_MAP, 1);
  EXPECT_EQ(t->params.generateMipmap, 0);
}

// In ES 2 an RGB image with float texels gets a row of its own, chosen by the type, where the
// chooser alone would give the plain RGB row.
TEST_F(TextureTexImage, Es2RgbFloatTakesTheThreeFloatRow) {
  start(kGLApiES2);
  // The extension switch is set without a context and so outlasts this one. It is saved here and
  // put back at the end to keep other tests unaffected.
  const uint8_t saved = __glExtensionEnabled(kExtTableES2, 10);
  // Asked from the chooser instead of written as a number, so the comparison below follows the
  // format table.
  const uint32_t rgbRow = __glScreenChooseTexFormat(gc, GL_RGB, 0, 0);
  for (uint8_t on : {uint8_t(1), uint8_t(0)}) {
    SCOPED_TRACE(int(on));
    __glSetExtensionEnabled(kExtTableES2, 10, on);
    GLTextureObject* t = bind(GL_TEXTURE_2D, 1 + on, kGLTexture2D);
    __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_FLOAT, nullptr);
    if (on) {
      EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
      EXPECT_EQ(image(t, 0, 0).format->id, 87u);
      // 2 x 2 texels of three 4-byte floats make 48 bytes.
      EXPECT_EQ(image(t, 0, 0).layerSize, 48);
    } else {
      // Without the float extension ES 2 has no float texels.
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
      EXPECT_EQ(image(t, 0, 0).storedWidth, 0);
    }
    // Another type keeps the chooser's row.
    __glexec_TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(image(t, 0, 0).format->id, rgbRow);
  }
  // Nothing in the loop leaves the test early, so the saved value is put back even when a check
  // has failed.
  __glSetExtensionEnabled(kExtTableES2, 10, saved);
}

// ---- through the loader ----

class TextureTexImageLoader : public qmtest::EglTest {};

// Goes through the entry points that the loader returns, then looks into the current context to
// see what they stored. Compat runs first because it decides whether the DXT checks run in either
// context.
TEST_F(TextureTexImageLoader, LevelsCompressedSizesAndProxies) {
  bool dxtOn = false;  // the desktop row of the DXT formats, read in the first context
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto gen = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bind = proc<void (*)(GLenum, GLuint)>("glBindTexture");
    auto texImage2D =
        proc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
    auto compressed2D =
        proc<void (*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*)>("glCompressedTexImage2D");
    auto finish = proc<void (*)()>("glFinish");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(gen && bind && texImage2D && compressed2D && finish && getError);
    // Drains errors left from making the context current, so the checks below see only their own.
    while (getError() != GL_NO_ERROR) {
    }
    GLuint names[2] = {};
    gen(2, names);
    bind(GL_TEXTURE_2D, names[0]);
    std::vector<uint8_t> texels = ramp(16 * 16 * 4);
    texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    finish();
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    const GLTextureObject* t = gc->textures.bindings[0].textures[kGLTexture2D];
    ASSERT_EQ(t->name, names[0]);
    // The whole 1024 bytes are compared, so the system copy must still be present and unchanged
    // after glFinish.
    EXPECT_EQ(memcmp(t->images[0][0].storage, texels.data(), texels.size()), 0);

    // DXT1 16x16 needs 128 bytes where its extension is on.
    bind(GL_TEXTURE_2D, names[1]);
    std::vector<uint8_t> blocks(128);
    if (api == qmtest::EglApi::Compat) {
      auto getString = proc<const GLubyte* (*)(GLenum)>("glGetString");
      const char* ext = getString ? reinterpret_cast<const char*>(getString(GL_EXTENSIONS)) : nullptr;
      // If the name is not in the string, or no string is returned, dxtOn stays false and the two
      // compressed uploads are skipped in both contexts.
      dxtOn = ext && strstr(ext, "GL_EXT_texture_compression_q7tc") != nullptr;
    }
    if (dxtOn) {
      compressed2D(GL_TEXTURE_2D, 0, kDXT1, 16, 16, 0, 128, blocks.data());
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
      compressed2D(GL_TEXTURE_2D, 0, kDXT1, 16, 16, 0, 127, blocks.data());
      EXPECT_EQ(getError(), GLenum(GL_INVALID_VALUE));
    }

    // ES 2 has neither proxy targets nor level queries, so this part is for the desktop context
    // only.
    if (api == qmtest::EglApi::Compat) {
      auto level = proc<void (*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
      ASSERT_NE(level, nullptr);
      texImage2D(GL_PROXY_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
      // Started at values the queries must not return, so a query that writes nothing fails the
      // checks.
      GLint w = -1, h = -1, f = 0;
      level(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      level(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
      level(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
      EXPECT_EQ(w, 64);
      EXPECT_EQ(h, 32);
      EXPECT_EQ(f, GL_RGBA8);
      // One byte short of the 128 needed. For a real texture this is GL_INVALID_VALUE, but the
      // proxy answers with a width of 0 and no error.
      compressed2D(GL_PROXY_TEXTURE_2D, 0, kDXT1, 16, 16, 0, 127, nullptr);
      EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
      level(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      EXPECT_EQ(w, 0);
    }
  }
}

// The level's storage is the device's, in the stand-in's buffer objects,
// once a draw samples the texture.
TEST(TextureTexImageWindow, DrawnLevelGetsDeviceStorage) {
  qmtest::EglWindow window(16, 0, 0);
  ASSERT_TRUE(window.current());
  auto proc = [](const char* n) { return eglGetProcAddress(n); };
  auto gen = reinterpret_cast<void (*)(GLsizei, GLuint*)>(proc("glGenTextures"));
  auto bind = reinterpret_cast<void (*)(GLenum, GLuint)>(proc("glBindTexture"));
  auto param = reinterpret_cast<void (*)(GLenum, GLenum, GLint)>(proc("glTexParameteri"));
  auto texImage2D = reinterpret_cast<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum,
                                              GLenum, const void*)>(proc("glTexImage2D"));
  auto enable = reinterpret_cast<void (*)(GLenum)>(proc("glEnable"));
  auto drawArrays = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(proc("glDrawArrays"));
  auto finish = reinterpret_cast<void (*)()>(proc("glFinish"));
  auto getError = reinterpret_cast<GLenum (*)()>(proc("glGetError"));
  ASSERT_TRUE(gen && bind && param && texImage2D && enable && drawArrays && finish && getError);
  GLuint name = 0;
  gen(1, &name);
  bind(GL_TEXTURE_2D, name);
  // The default minification filter needs a full mipmap chain. With level 0 alone the texture
  // would be incomplete and the draw would not sample it.
  param(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  std::vector<uint8_t> texels = ramp(16 * 16 * 4);
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  const GLTextureObject* t = gc->textures.bindings[0].textures[kGLTexture2D];
  // The device's texture object exists as soon as the level is defined; the draw is what gives it
  // storage.
  ASSERT_NE(t->hwTexture, nullptr);
  // Counted after the upload and before the draw, so the growth checked at the end belongs to the
  // draw and not to the definition.
  const int before = qmStandinObjectCount();
  // Fixed-function texturing is off by default, and without it the draw would not use the bound
  // texture.
  enable(GL_TEXTURE_2D);
  drawArrays(GL_TRIANGLES, 0, 3);
  finish();
  EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  const HwResourceRecord* storage = t->hwTexture->storage;
  ASSERT_NE(storage, nullptr);
  EXPECT_GT(qmStandinObjectCount(), before);
}

}  // namespace
