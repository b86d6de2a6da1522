// Immutable storage, multisample images, buffer textures, EGL images and
// drawables bound as textures, on an in-process context whose image hooks
// are recorded; and glTexStorage2D's level rules through the real loader in
// a desktop and an ES 2 context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../driver/context_test_support.h"
#include "../support/egl_support.h"
#include "texture_extension_rows.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/drawable.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/objects.h"
#include "gl/texture_image.h"
#include "gl/texture_objects.h"
#include "gl/texture_storage.h"
#include "gl_gen/entries.h"
#include "pixel/tex_format.h"

namespace {

// What the image hooks saw: '2' texImage2D (face, level, data), '3'
// texImage3D (level, data), 'c' compressedTexImage (face, level, data), 'b'
// texBuffer (attach), 'B' bindTexImage, 'R' releaseTexImage, 'm'
// getMultisamplefv (index).
struct HookCall {
  char hook;
  const GLTextureObject* texture;
  // Filled in the order of the hook's own arguments, so the data flag is c for '2' and 'c' but b
  // for '3'. Values a hook does not have stay 0, and record is set just for 'B'.
  uint32_t a, b, c;
  const void* record;
};
// Global because the device hooks are plain functions that cannot reach the fixture. SetUp empties
// it, and tests clear it again just before the call whose hooks they count.
std::vector<HookCall> gHooks;
int gFakeHw = 0;

// The address of gFakeHw stands in for a hardware texture: non-null, so the object counts as
// created, and not read through by the hooks here.
void createHook(GLContext*, GLTextureObject* t) { t->hwTexture = reinterpret_cast<HwTexture*>(&gFakeHw); }
void deleteHook(GLContext*, GLTextureObject* t) { t->hwTexture = nullptr; }
void viewsHook(GLContext*, GLTextureObject*) {}
void image2D(GLContext*, GLTextureObject* t, uint32_t face, uint32_t level, uint32_t data) {
  gHooks.push_back({'2', t, face, level, data, nullptr});
}
void image3D(GLContext*, GLTextureObject* t, uint32_t level, uint32_t data) {
  gHooks.push_back({'3', t, level, data, 0, nullptr});
}
void compressed(GLContext*, GLTextureObject* t, uint32_t face, uint32_t level, uint32_t data) {
  gHooks.push_back({'c', t, face, level, data, nullptr});
}
uint32_t texBuffer(GLContext*, GLTextureObject* t, uint32_t attach) {
  gHooks.push_back({'b', t, attach, 0, 0, nullptr});
  return 1;
}
uint32_t bindImage(GLContext*, GLDrawable*, GLRegionBuffer* record, GLTextureObject* t) {
  gHooks.push_back({'B', t, 0, 0, 0, record});
  return 1;
}
uint32_t releaseImage(GLContext*, GLTextureObject* t) {
  gHooks.push_back({'R', t, 0, 0, 0, nullptr});
  return 1;
}
// Two different values, neither of them the -1 the test starts with, so a position can be
// recognised as coming from this hook.
void samplePosition(GLContext*, uint32_t index, float* out) {
  gHooks.push_back({'m', nullptr, index, 0, 0, nullptr});
  out[0] = 0.25f;
  out[1] = 0.75f;
}
void bindBufferHook(GLContext*, GLBufferObject*, uint32_t) {}
void deleteBufferHook(GLContext*, GLBufferObject*) {}

int count(char hook) {
  int n = 0;
  for (const HookCall& h : gHooks) n += h.hook == hook;
  return n;
}

// The EGL images the loader knows: handle 1 a valid 8 x 4 image, 2 one
// naming face 1, 3 one naming level 13, 4 one naming level -1; any other
// handle is unknown.
GLEGLImageDescription gImages[4];
// Handles are small integers carried in a pointer and are not dereferenced. They count from 1, so
// handle 3 selects gImages[2], and handle 0 or 9 answers null.
const GLEGLImageDescription* lookupImage(GLContext*, void* handle, uint32_t, uint32_t) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  return h >= 1 && h <= 4 ? &gImages[h - 1] : nullptr;
}

class TextureStorage : public qmctx::ContextEnv {
 protected:
  // The hooks go into the context's own device table, so they can be stored just after
  // createCurrent() and must be in place before a test touches a texture.
  void SetUp() override {
    ContextEnv::SetUp();
    gHooks.clear();
    gc = createCurrent();
    ASSERT_NE(gc, nullptr);
    __glDeviceStore<kDevCreateTexture>(gc->deviceTable, &createHook);
    __glDeviceStore<kDevDeleteTexture>(gc->deviceTable, &deleteHook);
    __glDeviceStore<kDevUnbindTextureViews>(gc->deviceTable, &viewsHook);
    __glDeviceStore<kDevTexImage2D>(gc->deviceTable, &image2D);
    __glDeviceStore<kDevTexImage3D>(gc->deviceTable, &image3D);
    __glDeviceStore<kDevCompressedTexImage>(gc->deviceTable, &compressed);
    __glDeviceStore<kDevTexBuffer>(gc->deviceTable, &texBuffer);
    __glDeviceStore<kDevBindTexImage>(gc->deviceTable, &bindImage);
    __glDeviceStore<kDevReleaseTexImage>(gc->deviceTable, &releaseImage);
    __glDeviceStore<kDevGetMultisamplefv>(gc->deviceTable, &samplePosition);
    __glDeviceStore<kDevBindBuffer>(gc->deviceTable, &bindBufferHook);
    __glDeviceStore<kDevDeleteBufferObject>(gc->deviceTable, &deleteBufferHook);
    gc->imports.lookupEGLImage = lookupImage;
    for (GLEGLImageDescription& d : gImages) {
      // The descriptions are global, so each test resets them in full before the faulty ones are
      // marked below.
      d = GLEGLImageDescription{};
      d.internalFormat = GL_RGBA;
      d.type = GL_UNSIGNED_BYTE;
      d.width = 8;
      d.height = 4;
      d.handle = 77;
      // Eight texels of four bytes make one row of 32 bytes; the EGL image test looks for this
      // number and for the handle 77 in the texture's record.
      d.pitch = 32;
    }
    gImages[1].face = 1;
    gImages[2].level = 13;
    gImages[3].level = -1;
    gc->errorCode = 0;
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at its assertion, so gc may be null. The context goes
    // before the environment it was created in.
    if (gc) __glDestroyContext(gc);
    ContextEnv::TearDown();
  }
  // Reads and clears the context's error field directly. The field holds the first error until it
  // is cleared, so a test that makes several failing calls before reading sees the first one.
  GLenum error() {
    const GLenum e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // target is the driver's own index, such as kGLTexture2D, and not the GL enum; bindNew shows the
  // translation between the two.
  GLTextureObject* bound(uint32_t target, uint32_t unit = 0) {
    return gc->textures.bindings[unit].textures[target];
  }
  // Binds name to target on the active unit and answers its object.
  GLTextureObject* bindNew(GLenum target, GLuint name) {
    // Binding a name not used before creates its object, and name 0 gives the default texture.
    // Both the index and the unit are looked up afterwards, so the answer is what the active unit
    // really holds.
    __glexec_BindTexture(target, name);
    uint32_t index = 0;
    __glBindTextureTargetIndex(gc, target, &index);
    return bound(index, gc->activeTextureUnit);
  }
  // Each unit holds its own copy of the bound texture's sampler state. Changes to the object must
  // reach these copies as well, which is why some tests compare the two.
  GLTextureUnitTarget& copyOf(uint32_t unit, uint32_t target) {
    return gc->textures.units[unit].target[target];
  }
  // For array textures the first index is the layer, as in the tests that read images[5] of a
  // six-layer array.
  static const GLTextureImage& image(const GLTextureObject* t, uint32_t face, uint32_t level) {
    return t->images[face][level];
  }

  qmtest::TextureExtensionRows extensionRows_;
  GLContext* gc = nullptr;
};

// ---- glTexStorage2D ----

TEST_F(TextureStorage, TexStorage2DLevelRules) {
  struct Case {
    const char* what;
    GLenum target;
    GLuint name;
    GLsizei levels;
    GLenum format;
    GLsizei width, height;
    GLenum error;
    int definedLevels;  // levels of each face defined
  } cases[] = {
      {"five levels of 16x16", GL_TEXTURE_2D, 10, 5, GL_RGBA8, 16, 16, GL_NO_ERROR, 5},
      {"a chain from 16x4", GL_TEXTURE_2D, 11, 5, GL_RGBA8, 16, 4, GL_NO_ERROR, 5},
      {"one level too many", GL_TEXTURE_2D, 12, 6, GL_RGBA8, 16, 16, GL_INVALID_OPERATION, 0},
      {"an unsized format", GL_TEXTURE_2D, 13, 1, GL_RGBA, 16, 16, GL_INVALID_ENUM, 0},
      {"no levels", GL_TEXTURE_2D, 14, 0, GL_RGBA8, 16, 16, GL_INVALID_VALUE, 0},
      {"a zero width", GL_TEXTURE_2D, 15, 1, GL_RGBA8, 0, 16, GL_INVALID_VALUE, 0},
      {"the default texture", GL_TEXTURE_2D, 0, 1, GL_RGBA8, 16, 16, GL_INVALID_OPERATION, 0},
      {"a 3D target", GL_TEXTURE_3D, 16, 1, GL_RGBA8, 16, 16, GL_INVALID_ENUM, 0},
      {"a cube map", GL_TEXTURE_CUBE_MAP, 17, 3, GL_RGBA8, 4, 4, GL_NO_ERROR, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 3D row binds a 2D texture so that there is an object to inspect: the refused call must
    // leave it without levels and not immutable.
    GLTextureObject* t = bindNew(c.target == GL_TEXTURE_3D ? GL_TEXTURE_2D : c.target, c.name);
    gHooks.clear();
    __glim_TexStorage2D(c.target, c.levels, c.format, c.width, c.height);
    EXPECT_EQ(error(), c.error);
    const bool ok = c.error == GL_NO_ERROR;
    EXPECT_EQ(t->samplerBlock.immutableFormat, ok ? 1u : 0u);
    EXPECT_EQ(t->samplerBlock.immutableLevels, ok ? c.levels : 0);
    const uint32_t faces = c.target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    // One '2' call is expected per level and face: the cube map with three levels makes 3 * 6 =
    // 18, and a refused row makes none.
    EXPECT_EQ(count('2'), c.definedLevels * int(faces));
    for (uint32_t f = 0; f < faces; ++f) {
      // One bit per defined level: five levels give 31, and a refused row gives 0.
      EXPECT_EQ(t->cpuCopyMasks[f], (1u << c.definedLevels) - 1);
      for (int l = 0; l < c.definedLevels; ++l) {
        // A side that has reached 1 stays there while the other goes on shrinking: 16 x 4 runs 16
        // x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1.
        EXPECT_EQ(image(t, f, l).width, std::max(c.width >> l, 1)) << l;
        EXPECT_EQ(image(t, f, l).height, std::max(c.height >> l, 1)) << l;
        EXPECT_NE(image(t, f, l).storage, nullptr);
      }
      // The level just past the last one must be untouched, which catches a loop that defines one
      // too many.
      EXPECT_EQ(image(t, f, c.definedLevels).storedWidth, 0);
    }
    for (const HookCall& h : gHooks) EXPECT_EQ(h.c, 0u);  // storage without data
  }
}

// Immutable storage refuses a second glTexStorage2D; a level the level limit
// refuses withdraws immutability again, keeping the levels defined before it.
TEST_F(TextureStorage, TexStorage2DOnImmutableOrFailingLevels) {
  GLTextureObject* t = bindNew(GL_TEXTURE_2D, 5);
  __glim_TexStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 8, 8);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  gHooks.clear();
  __glim_TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The refusal has to come before the device hears of anything, since the existing storage is
  // still in use.
  EXPECT_TRUE(gHooks.empty());
  EXPECT_EQ(t->samplerBlock.immutableLevels, 2);

  // 8192 x 1: fourteen levels fit the size, but level 0 is above 4096.
  GLTextureObject* wide = bindNew(GL_TEXTURE_2D, 6);
  __glim_TexStorage2D(GL_TEXTURE_2D, 14, GL_RGBA8, 8192, 1);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(wide->samplerBlock.immutableFormat, 0u);
  EXPECT_EQ(wide->samplerBlock.immutableLevels, 0);
  // The immutable flag is withdrawn in the unit's copy too, not just in the object.
  EXPECT_EQ(copyOf(0, kGLTexture2D).samplerBlock.immutableFormat, 0u);
}

// The level range the hardware samples with follows the storage's levels,
// in the object and in every unit copy binding it, and survives a rebind.
TEST_F(TextureStorage, TexStorage2DClampsTheSampledLevelRange) {
  GLTextureObject* t = bindNew(GL_TEXTURE_2D, 7);
  // The texture is bound on unit 0 by bindNew and now on unit 3 as well, so there are two unit
  // copies that must follow the change.
  __glexec_ActiveTexture(GL_TEXTURE3);
  __glexec_BindTexture(GL_TEXTURE_2D, 7);
  __glexec_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 7);
  // Cleared after the base level was set, so that a bit found below was set by glTexStorage2D and
  // not by glTexParameteri.
  memset(gc->state.pendingDirty.unitWords, 0, sizeof gc->state.pendingDirty.unitWords);
  __glim_TexStorage2D(GL_TEXTURE_2D, 3, GL_RGBA8, 16, 16);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // The requested base level 7 lies beyond the three levels, so it is pulled back to the last one,
  // 3 - 1 = 2. The maximum level ends at the same value.
  EXPECT_EQ(t->samplerBlock.effectiveBaseLevel, 2);
  EXPECT_EQ(t->samplerBlock.effectiveMaxLevel, 2);
  // The second checksum covers the sampler words that follow those of the first: it starts 4 *
  // kGLSamplerChecksumAWords bytes in. It must be computed again once the effective levels change,
  // or it would describe the old block.
  const auto* words = reinterpret_cast<const uint8_t*>(&t->samplerBlock);
  EXPECT_EQ(t->samplerChecksumB,
            __glTextureCrc32(words + 4 * kGLSamplerChecksumAWords, 4 * kGLSamplerChecksumBWords));
  EXPECT_NE(gc->state.pendingDirty.unitWords[3] & kGLUnitBaseLevel, 0u);
  for (uint32_t u : {0u, 3u}) {
    const GLTextureUnitTarget& copy = copyOf(u, kGLTexture2D);
    EXPECT_EQ(copy.samplerBlock.effectiveBaseLevel, 2) << u;
    EXPECT_EQ(copy.samplerBlock.immutableFormat, 1u) << u;
    EXPECT_EQ(copy.samplerChecksumB, t->samplerChecksumB) << u;
  }
  // Rebinding writes unit 0's copy back into the object.
  __glexec_ActiveTexture(GL_TEXTURE0);
  __glexec_BindTexture(GL_TEXTURE_2D, 8);
  // Had unit 0's copy missed the change, the write-back would have put the old, mutable state over
  // the object's.
  EXPECT_EQ(t->samplerBlock.immutableFormat, 1u);
  EXPECT_EQ(t->samplerBlock.immutableLevels, 3);
}

// ---- glTexStorage3D ----

TEST_F(TextureStorage, TexStorage3DLayersAndDepths) {
  GLTextureObject* array = bindNew(GL_TEXTURE_2D_ARRAY, 20);
  __glim_TexStorage3D(GL_TEXTURE_2D_ARRAY, 3, GL_RGBA8, 8, 8, 6);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // The layers of an array are kept as faces, so six layers give a face count of 6. They do not
  // shrink with the level, unlike the depth of the 3D texture below.
  EXPECT_EQ(array->faceCount, 6u);
  EXPECT_EQ(array->samplerBlock.immutableFormat, 1u);
  EXPECT_EQ(array->samplerBlock.immutableLevels, 0);  // glTexStorage3D leaves it
  for (uint32_t l = 0; l < 3; ++l) {
    EXPECT_EQ(image(array, 5, l).layerCount, 6) << l;
    EXPECT_EQ(image(array, 5, l).width, 8 >> l) << l;
  }
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(array->cpuCopyMasks[f], 7u);

  GLTextureObject* volume = bindNew(GL_TEXTURE_3D, 21);
  gHooks.clear();
  __glim_TexStorage3D(GL_TEXTURE_3D, 3, GL_RGBA8, 8, 8, 6);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // Depth halves per level and rounds down, like width and height: 6, 6 >> 1 = 3, 6 >> 2 = 1.
  const int32_t depths[] = {6, 3, 1};
  for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(image(volume, 0, l).depth, depths[l]) << l;
  EXPECT_EQ(count('3'), 3);
}

// A 2D array deeper than the layer limit (256) is refused before any level
// is defined, in the plain and the compressed form.
TEST_F(TextureStorage, TexStorage3DRefusesMoreLayersThanTheLimit) {
  for (GLenum format : {GLenum(GL_RGBA8), GLenum(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT)}) {
    SCOPED_TRACE(format);
    // Each format gets an object of its own, because the accepted 256-layer call at the end of a
    // pass leaves the texture defined.
    GLTextureObject* t = bindNew(GL_TEXTURE_2D_ARRAY, format == GL_RGBA8 ? 30 : 31);
    gHooks.clear();
    __glim_TexStorage3D(GL_TEXTURE_2D_ARRAY, 1, format, 4, 4, 257);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
    EXPECT_TRUE(gHooks.empty());
    // The refused count of 257 must not have been stored, as faceCount bounds the per-face arrays.
    EXPECT_LE(t->faceCount, 256u);
    EXPECT_EQ(image(t, 0, 0).storedWidth, 0);
    EXPECT_EQ(t->samplerBlock.immutableFormat, 0u);
    // The limit itself is accepted.
    EXPECT_TRUE(__glTexStorageLevel3D(gc, GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, 4, 4, 256));
    EXPECT_EQ(t->faceCount, 256u);
  }
}

TEST_F(TextureStorage, StorageLevelOperationErrors) {
  // The level functions work on whatever is bound to the target they are given, so all three
  // targets need an object before the table is built.
  bindNew(GL_TEXTURE_2D, 40);
  bindNew(GL_TEXTURE_2D_ARRAY, 41);
  bindNew(GL_TEXTURE_3D, 42);
  // The calls run while the table is initialised, in the order written. Level 12 of a 4096 texel
  // limit is one texel, which is why a width of 2 or a 3D depth of 2 fails there, while 200 array
  // layers pass: layers are not bound by the level's size.
  struct Case {
    const char* what;
    bool ok;
    GLenum error;
  } cases[] = {
      {"level 12 is 1x1 at most", __glTexStorageLevel2D(gc, GL_TEXTURE_2D, 12, GL_RGBA8, 2, 1), GL_INVALID_VALUE},
      {"level 13 is beyond the limit", __glTexStorageLevel2D(gc, GL_TEXTURE_2D, 13, GL_RGBA8, 1, 1), GL_INVALID_VALUE},
      {"a block format", __glTexStorageLevel2D(gc, GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4), GL_INVALID_OPERATION},
      {"a 3D target", __glTexStorageLevel2D(gc, GL_TEXTURE_3D, 0, GL_RGBA8, 4, 4), GL_INVALID_ENUM},
      {"a 3D depth above the size", __glTexStorageLevel3D(gc, GL_TEXTURE_3D, 12, GL_RGBA8, 1, 1, 2), GL_INVALID_VALUE},
      {"compressed layers of a 3D texture", __glTexStorageCompressedLevel3D(gc, GL_TEXTURE_3D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 1), GL_INVALID_VALUE},
      {"200 layers at level 12", __glTexStorageLevel3D(gc, GL_TEXTURE_2D_ARRAY, 12, GL_RGBA8, 1, 1, 200), GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Just success or failure is compared per row, since all the calls share one error field that
    // has not been read in between.
    EXPECT_EQ(c.ok, c.error == GL_NO_ERROR);
  }
  // The errors in the order the cases ran: the first stays.
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
}

// ---- multisample images ----

// One sample: within every sample limit of the in-process context.
TEST_F(TextureStorage, MultisampleImages) {
  GLTextureObject* t = bindNew(GL_TEXTURE_2D_MULTISAMPLE, 50);
  __glim_TexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, 1, GL_RGBA8, 32, 16, GL_TRUE);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->sampleCount, 1u);
  EXPECT_EQ(t->fixedSampleLocations, 1u);
  EXPECT_EQ(image(t, 0, 0).width, 32);
  EXPECT_EQ(image(t, 0, 0).height, 16);
  EXPECT_EQ(t->cpuCopyMasks[0], 1u);
  ASSERT_EQ(count('2'), 1);
  // The data flag is 1 for a multisample image, where glTexStorage2D passes 0 for its levels.
  EXPECT_EQ(gHooks[0].c, 1u);

  GLTextureObject* layers = bindNew(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 51);
  gHooks.clear();
  __glim_TexImage3DMultisample(GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 1, GL_RGBA8, 8, 8, 4, GL_FALSE);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(layers->faceCount, 4u);
  EXPECT_EQ(layers->sampleCount, 1u);
  EXPECT_EQ(layers->fixedSampleLocations, 0u);
  // Level 0 is marked for each of the four layers, and the entry after the last layer stays empty.
  for (uint32_t f = 0; f < 4; ++f) EXPECT_EQ(layers->cpuCopyMasks[f], 1u) << f;
  EXPECT_EQ(layers->cpuCopyMasks[4], 0u);
  ASSERT_EQ(count('3'), 1);

  struct Case {
    const char* what;
    GLenum target;
    GLsizei samples, depth;
    GLenum error;
  } refused[] = {
      {"a 2D target", GL_TEXTURE_2D, 1, 1, GL_INVALID_ENUM},
      {"negative samples", GL_TEXTURE_2D_MULTISAMPLE, -1, 1, GL_INVALID_VALUE},
      {"more layers than the limit", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 1, 257, GL_INVALID_VALUE},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    gHooks.clear();
    // Just the array target takes a depth, so the 2D rows' depth of 1 is not used.
    if (c.target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY)
      __glim_TexImage3DMultisample(c.target, c.samples, GL_RGBA8, 8, 8, c.depth, GL_FALSE);
    else
      __glim_TexImage2DMultisample(c.target, c.samples, GL_RGBA8, 8, 8, GL_FALSE);
    EXPECT_EQ(error(), c.error);
    EXPECT_TRUE(gHooks.empty());
  }
  // The textures defined above are still bound, so a refused call that had written anything would
  // show here.
  EXPECT_EQ(t->sampleCount, 1u);
  EXPECT_EQ(layers->faceCount, 4u);
}

// A proxy request defines the proxy's level without storage or hooks; a
// failed one leaves a zeroed level and no error, or the error pending before.
TEST_F(TextureStorage, MultisampleProxies) {
  // The proxy object belongs to the context and needs no binding; the command finds it by its
  // target.
  GLTextureObject& proxy = gc->textures.proxies[kGLTexture2DMultisample];
  __glim_TexImage2DMultisample(GL_PROXY_TEXTURE_2D_MULTISAMPLE, 1, GL_RGBA8, 16, 16, GL_FALSE);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(image(&proxy, 0, 0).width, 16);
  EXPECT_EQ(image(&proxy, 0, 0).storage, nullptr);
  EXPECT_TRUE(gHooks.empty());
  // The pass without a pending error shows that the failure raises none of its own; the pass with
  // GL_INVALID_ENUM shows that an earlier error is neither cleared nor replaced.
  for (GLenum pending : {GLenum(GL_NO_ERROR), GLenum(GL_INVALID_ENUM)}) {
    SCOPED_TRACE(pending);
    gc->errorCode = pending;
    __glim_TexImage2DMultisample(GL_PROXY_TEXTURE_2D_MULTISAMPLE, -2, GL_RGBA8, 16, 16, GL_FALSE);
    EXPECT_EQ(error(), pending);
    EXPECT_EQ(image(&proxy, 0, 0).width, 0);
    EXPECT_EQ(image(&proxy, 0, 0).requestedFormat, 0u);
    // The format of an undefined level is not a null pointer but the address of a shared empty
    // row.
    EXPECT_EQ(image(&proxy, 0, 0).format, &__glNullTexFormat);
  }
}

// ---- sample positions and the sample mask ----

TEST_F(TextureStorage, SampleMaskAndPositions) {
  // Both dirty words start at 0, so the exact comparisons below see just what glSampleMaski sets.
  gc->state.pendingDirty.words[35] = 0;
  gc->state.pendingDirty.words[kGLDirtySummaryWord] = 0;
  __glim_SampleMaski(0, 0xF0F0u);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gc->state.multisample.sampleMaskValue, 0xF0F0u);
  EXPECT_EQ(gc->state.pendingDirty.words[35], uint32_t(kGLDirtySampleMask));
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtySummaryWord], 0x8u);
  // The mask has a single word, so index 1 is already out of range and the stored value must stay.
  __glim_SampleMaski(1, 0x1u);
  EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(gc->state.multisample.sampleMaskValue, 0xF0F0u);

  float pos[2] = {-1, -1};
  __glim_GetMultisamplefv(GL_SAMPLES, 0, pos);
  EXPECT_EQ(error(), GLenum(GL_INVALID_ENUM));
  // Both commands run inside the begin/end state before the error is read. The mask keeping its
  // value shows that glSampleMaski was refused too.
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_GetMultisamplefv(GL_SAMPLE_POSITION, 0, pos);
  __glim_SampleMaski(0, 0);
  gc->beginEndState = 0;
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(gc->state.multisample.sampleMaskValue, 0xF0F0u);

  // The sample count of the window-system framebuffer bounds the index; a
  // framebuffer status of 0 ends the command first.
  gc->config.samples = 4;
  const bool answered = __glexec_CheckFramebufferStatus(GL_FRAMEBUFFER) != 0;
  // The status query may record an error of its own, which must not be taken for that of the next
  // command.
  gc->errorCode = 0;
  // Four samples allow the indices 0 to 3: 3 is the last to reach the hook, 4 the first to be
  // refused.
  __glim_GetMultisamplefv(GL_SAMPLE_POSITION, 3, pos);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  __glim_GetMultisamplefv(GL_SAMPLE_POSITION, 4, pos);
  EXPECT_EQ(error(), answered ? GLenum(GL_INVALID_VALUE) : GLenum(GL_NO_ERROR));
  ASSERT_EQ(count('m'), answered ? 1 : 0);
  if (answered) {
    EXPECT_EQ(gHooks[0].a, 3u);
    EXPECT_EQ(pos[1], 0.75f);
  }
}

// ---- buffer textures ----

class BufferTextures : public TextureStorage {
 protected:
  // Binding creates the object. The size is then written straight into it, so a test can choose
  // one without making a data store.
  GLBufferObject* buffer(GLuint name, uint64_t size) {
    __glexec_BindBuffer(GL_TEXTURE_BUFFER, name);
    auto* b = static_cast<GLBufferObject*>(__glLookupObject(gc, gc->objects.bufferNames, name));
    if (b) b->size = size;
    return b;
  }
  // Counts by walking the buffer's linked list, in which each attached texture has one node.
  static int users(const GLBufferObject* b) {
    int n = 0;
    for (const GLBufferTextureNode* node = b->textureUsers; node; node = node->next) ++n;
    return n;
  }
};

TEST_F(BufferTextures, AttachDetachAndSwitch) {
  GLBufferObject* a = buffer(5, 1000);
  GLBufferObject* b = buffer(6, 64);
  ASSERT_TRUE(a && b);
  GLTextureObject* t = bindNew(GL_TEXTURE_BUFFER, 60);
  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, 5);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  // The width is rounded down: 1000 / 16 is 62.5, and the half texel at the end is not reachable.
  EXPECT_EQ(image(t, 0, 0).width, 62);  // 1,000 bytes of 16-byte texels
  EXPECT_EQ(image(t, 0, 0).storage, nullptr);
  EXPECT_EQ(t->bufferObject, a);
  EXPECT_EQ(users(a), 1);
  ASSERT_EQ(count('b'), 1);
  EXPECT_EQ(gHooks[0].a, 1u);

  gHooks.clear();
  // The same format and buffer again must change nothing: no second hook call and, above all, no
  // second node in the buffer's list.
  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, 5);
  EXPECT_TRUE(gHooks.empty());
  EXPECT_EQ(users(a), 1);

  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, 6);
  EXPECT_EQ(t->bufferObject, b);
  // Now 64 bytes at four per texel give 16. The texture must leave the list of the first buffer as
  // it joins that of the second.
  EXPECT_EQ(image(t, 0, 0).width, 16);
  EXPECT_EQ(users(a), 0);
  EXPECT_EQ(users(b), 1);

  gHooks.clear();
  // Name 0 detaches: the hook is still called, with attach 0, so that the device lets go of the
  // buffer.
  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, 0);
  EXPECT_EQ(t->bufferObject, nullptr);
  EXPECT_EQ(users(b), 0);
  ASSERT_EQ(count('b'), 1);
  EXPECT_EQ(gHooks[0].a, 0u);

  struct Case {
    GLenum target;
    GLuint buffer;
    GLenum error;
  } refused[] = {{GL_TEXTURE_BUFFER, 77, GL_INVALID_OPERATION}, {GL_TEXTURE_2D, 5, GL_INVALID_ENUM}};
  for (const Case& c : refused) {
    __glim_TexBuffer(c.target, GL_RGBA8, c.buffer);
    EXPECT_EQ(error(), c.error) << c.buffer;
  }
  EXPECT_EQ(t->bufferObject, nullptr);
}

// glBufferData gives the buffer a new data store: its buffer textures take
// the new texel count and are attached again, so none reads the old store.
uint32_t gBufferDataAnswer = 1;
// Answers what the test has set. An answer of 0 makes glBufferData fail with GL_OUT_OF_MEMORY.
uint32_t bufferDataHook(GLContext*, GLBufferObject*, uint32_t, const void*) { return gBufferDataAnswer; }

TEST_F(BufferTextures, ANewDataStoreIsAttachedAgainWithItsSize) {
  GLBufferObject* a = buffer(5, 1000);
  ASSERT_NE(a, nullptr);
  GLTextureObject* t = bindNew(GL_TEXTURE_BUFFER, 62);
  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, 5);
  ASSERT_EQ(image(t, 0, 0).width, 62);
  // Stored after the texture is attached, as the first glBufferData call comes in the loop below.
  __glDeviceStore<kDevBufferData>(gc->deviceTable, &bufferDataHook);

  struct Case {
    uint32_t answer;
    GLsizeiptr size;
    int32_t width;
    GLenum error;
  };
  // With 16-byte texels, 320 bytes give 20 and 4096 give 256. When the store fails the width has
  // to drop to 0, as the old one is no longer there to be read.
  const Case cases[] = {{1, 320, 20, GL_NO_ERROR},      // smaller
                        {1, 4096, 256, GL_NO_ERROR},    // larger
                        {0, 4096, 0, GL_OUT_OF_MEMORY}}; // no store: no texels
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    gBufferDataAnswer = c.answer;
    gHooks.clear();
    __glexec_BufferData(GL_TEXTURE_BUFFER, c.size, nullptr, GL_STATIC_DRAW);
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(image(t, 0, 0).width, c.width);
    // One attach call is expected in each row, the failing one included, because the device must
    // learn of the lost store as well.
    ASSERT_EQ(count('b'), 1);
    for (const HookCall& h : gHooks)
      if (h.hook == 'b') {
        EXPECT_EQ(h.texture, t);
        EXPECT_EQ(h.a, 1u);
      }
  }
  // The answer is a global that outlives the test, so it goes back to success.
  gBufferDataAnswer = 1;

  // A texture that let the buffer go is left alone.
  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, 0);
  gHooks.clear();
  // The buffer is still bound to the target although no texture uses it, so the command reaches it
  // and finds an empty list.
  __glexec_BufferData(GL_TEXTURE_BUFFER, 64, nullptr, GL_STATIC_DRAW);
  EXPECT_EQ(count('b'), 0);
}

// Neither side keeps a pointer to the other after it goes: a deleted buffer
// detaches its textures, a deleted texture leaves its buffer's list.
TEST_F(BufferTextures, DeletionOnEitherSideUnlinks) {
  buffer(5, 256);
  GLTextureObject* t = bindNew(GL_TEXTURE_BUFFER, 61);
  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_R8, 5);
  ASSERT_NE(t->bufferObject, nullptr);
  gHooks.clear();
  const GLuint five = 5;
  __glexec_DeleteBuffers(1, &five);
  EXPECT_EQ(t->bufferObject, nullptr);
  ASSERT_EQ(count('b'), 1);
  EXPECT_EQ(gHooks[0].a, 0u);

  // The texture outlives its first buffer and is still bound, so it can take a second one for the
  // opposite order of deletion.
  GLBufferObject* b = buffer(7, 256);
  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_R8, 7);
  ASSERT_EQ(users(b), 1);
  const GLuint name = 61;
  __glexec_DeleteTextures(1, &name);
  EXPECT_EQ(users(b), 0);
}

// A default buffer texture lives in its context; a buffer of the shared
// table outlives it, so freeing the default object takes it off the list.
TEST_F(BufferTextures, AFreedDefaultTextureLeavesItsBuffersList) {
  GLBufferObject* b = buffer(8, 64);
  // No texture is bound here first: a new context starts with its default objects bound, which the
  // assertion below confirms.
  GLTextureObject* def = &gc->textures.defaults[kGLTextureBuffer];
  ASSERT_EQ(bound(kGLTextureBuffer), def);
  __glim_TexBuffer(GL_TEXTURE_BUFFER, GL_R8, 8);
  ASSERT_EQ(users(b), 1);
  // Called directly instead of by destroying the context, so that the buffer's list can still be
  // looked at afterwards.
  __glFreeDefaultTexture(gc, def);
  EXPECT_EQ(users(b), 0);
  EXPECT_EQ(def->bufferObject, nullptr);
}

// ---- EGL images ----

TEST_F(TextureStorage, EGLImageDefinesTheLevelFromItsDescription) {
  GLTextureObject* t = bindNew(GL_TEXTURE_2D, 70);
  __glim_EGLImageTargetTexture2DOES(GL_TEXTURE_2D, reinterpret_cast<GLeglImageOES>(1));
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(image(t, 0, 0).width, 8);
  EXPECT_EQ(image(t, 0, 0).height, 4);
  EXPECT_EQ(image(t, 0, 0).externalBacked, 1u);
  EXPECT_EQ(t->eglImage, 1u);
  EXPECT_EQ(t->cpuCopyMasks[0], 1u);
  // The record repeats the description of handle 1: the handle 77, the size, the format with its
  // type, and the row pitch of 32 bytes.
  EXPECT_EQ(t->eglImageRecord.handle, 77u);
  EXPECT_EQ(t->eglImageRecord.width, 8u);
  EXPECT_EQ(t->eglImageRecord.formatWords[0], GLenum(GL_RGBA));
  EXPECT_EQ(t->eglImageRecord.formatWords[1], GLenum(GL_UNSIGNED_BYTE));
  EXPECT_EQ(t->eglImageRecord.layoutWords[1], 32u);
  ASSERT_NE(t->eglImageDescription, nullptr);
  // The texture keeps a copy of its own, and the link back to the texture is written into that
  // copy.
  EXPECT_NE(t->eglImageDescription, &gImages[0]);
  EXPECT_EQ(t->eglImageDescription->texture, t);
  EXPECT_EQ(gImages[0].texture, nullptr);  // the loader's record is only read
  // Every level is dropped and told to the device, then the image's level
  // defined with data.
  ASSERT_FALSE(gHooks.empty());
  EXPECT_EQ(gHooks.back().hook, '2');
  EXPECT_EQ(gHooks.back().c, 1u);
  EXPECT_EQ(count('2'), int(t->allocatedLevels) + 1);

  // External textures take images too.
  GLTextureObject* ext = &gc->textures.defaults[kGLTextureExternal];
  __glim_EGLImageTargetTexture2DOES(GL_TEXTURE_EXTERNAL_OES, reinterpret_cast<GLeglImageOES>(1));
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ext->eglImage, 1u);
}

TEST_F(TextureStorage, EGLImageRefusals) {
  GLTextureObject* t = bindNew(GL_TEXTURE_2D, 72);
  // The level is 2 texels wide where the images are 8, so a refused image that replaced it would
  // be noticed.
  __glim_TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 2, 2);
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  struct Case {
    const char* what;
    GLenum target;
    // The value passed as the image, counted from 1: handle 2 reaches the description with face 1,
    // and handle 9 none at all.
    uintptr_t handle;
    GLenum error;
  } cases[] = {
      {"a 3D target", GL_TEXTURE_3D, 1, GL_INVALID_ENUM},
      {"an unknown image", GL_TEXTURE_2D, 9, GL_INVALID_VALUE},
      {"face 1 of a 2D texture", GL_TEXTURE_2D, 2, GL_INVALID_VALUE},
      {"level 13", GL_TEXTURE_2D, 3, GL_INVALID_VALUE},
      {"level -1", GL_TEXTURE_2D, 4, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gHooks.clear();
    __glim_EGLImageTargetTexture2DOES(c.target, reinterpret_cast<GLeglImageOES>(c.handle));
    EXPECT_EQ(error(), c.error);
    EXPECT_TRUE(gHooks.empty());
    EXPECT_EQ(image(t, 0, 0).width, 2);  // the level stays
    EXPECT_EQ(t->eglImage, 0u);
  }
}

// The description copy is the texture's and goes with it, for named and
// default textures alike (the sanitizer build checks the latter at context
// destruction).
TEST_F(TextureStorage, EGLImageDescriptionIsFreedWithItsTexture) {
  // Taken before the texture exists, so the count must return to it once the texture and all it
  // owns are gone.
  const int before = qmctx::gLiveBlocks;
  bindNew(GL_TEXTURE_2D, 73);
  __glim_EGLImageTargetTexture2DOES(GL_TEXTURE_2D, reinterpret_cast<GLeglImageOES>(1));
  // The second call replaces the first description. If the first copy were not freed, one block
  // too many would remain after the deletion.
  __glim_EGLImageTargetTexture2DOES(GL_TEXTURE_2D, reinterpret_cast<GLeglImageOES>(1));
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
  __glexec_BindTexture(GL_TEXTURE_2D, 0);
  const GLuint name = 73;
  __glexec_DeleteTextures(1, &name);
  EXPECT_EQ(qmctx::gLiveBlocks, before);
  __glim_EGLImageTargetTexture2DOES(GL_TEXTURE_2D, reinterpret_cast<GLeglImageOES>(1));
  EXPECT_NE(gc->textures.defaults[kGLTexture2D].eglImageDescription, nullptr);
}

// ---- drawables bound as textures ----

class DrawableTextures : public TextureStorage {
 protected:
  void SetUp() override {
    TextureStorage::SetUp();
    texRecord = TexBufferRecord{1, 0, GL_TEXTURE_2D, 0, GL_BGRA};
    drawable.texBufferRecord = &texRecord;
    drawable.buffers = &set;
    set.colour[kFront].width = 16;
    set.colour[kFront].height = 8;
    set.colour[kFront].format = __glTexFormatRow(47);  // BGRA8
  }
  GLRegionBuffer& record() { return set.colour[kFront]; }

  static constexpr uint32_t kFront = 8;  // the alternative front buffer
  TexBufferRecord texRecord{};
  GLDrawableBuffers set{};
  GLDrawable drawable{};
};

TEST_F(DrawableTextures, BindRebindAndRelease) {
  GLTextureObject* first = bindNew(GL_TEXTURE_2D, 80);
  __glBindTexImage(gc, &drawable, 0, kFront);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(image(first, 0, 0).width, 16);
  EXPECT_EQ(image(first, 0, 0).height, 8);
  EXPECT_EQ(image(first, 0, 0).format, __glTexFormatRow(47));
  EXPECT_EQ(first->drawable, &drawable);
  EXPECT_EQ(first->drawableBuffer, int32_t(kFront));
  // The link runs both ways: the texture points at the drawable and its buffer, and the buffer's
  // record names the context and the texture. Ending a binding has to clear both sides.
  EXPECT_EQ(record().boundContext, gc);
  EXPECT_EQ(record().boundTexture, 80u);
  ASSERT_EQ(count('B'), 1);
  EXPECT_EQ(gHooks[0].record, &record());

  // The same texture again: no work.
  gHooks.clear();
  __glBindTexImage(gc, &drawable, 0, kFront);
  EXPECT_TRUE(gHooks.empty());

  // Another texture: the first lets the buffer go.
  GLTextureObject* second = bindNew(GL_TEXTURE_2D, 81);
  gHooks.clear();
  __glBindTexImage(gc, &drawable, 0, kFront);
  // The release must come before the new bind, since the buffer's record has room for just one
  // texture.
  ASSERT_EQ(gHooks.size(), 2u);
  EXPECT_EQ(gHooks[0].hook, 'R');
  EXPECT_EQ(gHooks[0].texture, first);
  EXPECT_EQ(gHooks[1].hook, 'B');
  EXPECT_EQ(gHooks[1].texture, second);
  EXPECT_EQ(first->drawable, nullptr);
  // Buffer indices start at 0, so -1 marks a texture without one.
  EXPECT_EQ(first->drawableBuffer, -1);
  EXPECT_EQ(image(first, 0, 0).width, 0);
  EXPECT_EQ(image(first, 0, 0).storage, nullptr);
  EXPECT_EQ(record().boundTexture, 81u);

  gHooks.clear();
  __glReleaseTexImage(gc, &drawable, kFront);
  ASSERT_EQ(count('R'), 1);
  EXPECT_EQ(gHooks[0].texture, second);
  EXPECT_EQ(second->drawable, nullptr);
  EXPECT_EQ(record().boundContext, nullptr);
  EXPECT_EQ(image(second, 0, 0).width, 0);
  gHooks.clear();
  // With nothing bound to the buffer a second release is accepted silently and does not reach the
  // device.
  __glReleaseTexImage(gc, &drawable, kFront);
  EXPECT_TRUE(gHooks.empty());
}

// What ends a binding besides the release: a redefinition of the
// texture, its deletion; and the targets and buffers that bind nothing.
TEST_F(DrawableTextures, BindingsEndWithTheTexture) {
  GLTextureObject* t = bindNew(GL_TEXTURE_2D, 82);
  __glBindTexImage(gc, &drawable, 0, kFront);
  ASSERT_EQ(t->drawable, &drawable);
  // The new storage is 4 texels wide and the drawable 16, so the width below tells which of the
  // two the texture now holds.
  __glim_TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(t->drawable, nullptr);
  EXPECT_EQ(record().boundContext, nullptr);
  EXPECT_EQ(image(t, 0, 0).width, 4);

  bindNew(GL_TEXTURE_2D, 83);
  __glBindTexImage(gc, &drawable, 0, kFront);
  ASSERT_EQ(record().boundTexture, 83u);
  const GLuint name = 83;
  __glexec_DeleteTextures(1, &name);
  EXPECT_EQ(record().boundContext, nullptr);

  gHooks.clear();
  __glBindTexImage(gc, &drawable, 0, 10);  // no such colour buffer
  // The target comes from the drawable's record and not from an argument, so changing the record
  // is enough to try another one.
  texRecord.target = GL_TEXTURE_3D;
  __glBindTexImage(gc, &drawable, 0, kFront);
  EXPECT_TRUE(gHooks.empty());
  EXPECT_EQ(record().boundContext, nullptr);

  // A cube-map drawable defines all six faces.
  texRecord.target = GL_TEXTURE_CUBE_MAP;
  GLTextureObject* cube = bindNew(GL_TEXTURE_CUBE_MAP, 84);
  __glBindTexImage(gc, &drawable, 0, kFront);
  EXPECT_EQ(cube->faceCount, 6u);
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(image(cube, f, 0).width, 16) << f;
  // One release must clear each face that the bind defined, not just the first.
  __glReleaseTexImage(gc, &drawable, kFront);
  for (uint32_t f = 0; f < 6; ++f) EXPECT_EQ(image(cube, f, 0).width, 0) << f;
}

// ---- through the loader ----

class TextureStorageLoader : public qmtest::EglTest {};

TEST_F(TextureStorageLoader, TexStorage2DLevelRulesInDesktopAndES2) {
  for (qmtest::EglApi api : {qmtest::EglApi::Compat, qmtest::EglApi::ES2}) {
    SCOPED_TRACE(int(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    auto gen = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
    auto bind = proc<void (*)(GLenum, GLuint)>("glBindTexture");
    auto del = proc<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
    auto storage = proc<void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glTexStorage2D");
    auto level = proc<void (*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
    auto getError = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(gen && bind && del && storage && level && getError);
    // glGetError hands out one recorded error per call, so it is read until none is left and the
    // first check starts from a known state.
    while (getError() != GL_NO_ERROR) {
    }
    GLuint names[3] = {};
    gen(3, names);
    bind(GL_TEXTURE_2D, names[0]);
    storage(GL_TEXTURE_2D, 5, GL_RGBA8, 16, 16);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
    for (GLint l = 0; l < 5; ++l) {
      GLint width = -1;
      level(GL_TEXTURE_2D, l, GL_TEXTURE_WIDTH, &width);
      EXPECT_EQ(width, 16 >> l) << l;
    }
    storage(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));  // immutable already

    // A second name is needed because the first is immutable by now and would refuse any storage,
    // whatever its level count. Here 16 x 16 has five levels, and the sixth is the fault.
    bind(GL_TEXTURE_2D, names[1]);
    storage(GL_TEXTURE_2D, 6, GL_RGBA8, 16, 16);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    GLint width = -1;
    level(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    // The refused call must not have defined even level 0, whose width then reads 0 and not the -1
    // set above.
    EXPECT_EQ(width, 0);
    bind(GL_TEXTURE_2D, names[2]);
    storage(GL_TEXTURE_2D, 1, GL_RGBA, 16, 16);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
    // Name 0 is the default texture, which cannot be given immutable storage.
    bind(GL_TEXTURE_2D, 0);
    storage(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 16);
    EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
    del(3, names);
    EXPECT_EQ(getError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
