// The imports record every GL context copies at its creation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dri_fixture.h"
#include "driver/dri_common.h"
#include "driver/image.h"
#include "driver/imports.h"

namespace {

// Calls the driver's import functions directly and checks the table of callbacks and values a GL
// context starts from. The first tests need no screen: they cover the fill, the memory figure, the
// messages, the counted mutex and the clock. The image tests build an ImageFixture, where a handle
// is followed from the imports copy to the DRI context, its screen and the lookup extension, which
// yields a DriImage. The result comes back as a record that belongs to that image. The format test
// then checks the code translations by table.
TEST(Imports, FillSetsEveryWordItOwns) {
  GLImports im;
  // The 0xAB pattern makes every pointer non-null beforehand, so the null checks below pass only
  // if the fill really wrote those words.
  memset(&im, 0xAB, sizeof im);
  im.apiKind = 7;
  __driFillImports(&im);
  EXPECT_NE(im.malloc, nullptr);
  EXPECT_NE(im.calloc, nullptr);
  EXPECT_NE(im.realloc, nullptr);
  EXPECT_NE(im.free, nullptr);
  EXPECT_EQ(im.hostMemory, &__driImportsHostMemory);
  EXPECT_EQ(im.word7, nullptr);
  EXPECT_EQ(im.answerZero(), 0);
  EXPECT_EQ(im.word13, nullptr);
  EXPECT_EQ(im.word20, nullptr);
  EXPECT_NE(im.flushFrontBuffer, nullptr);
  EXPECT_NE(im.refreshDrawable, nullptr);
  EXPECT_EQ(im.importImage, &__driImportImage);
  EXPECT_EQ(im.device, nullptr);
  EXPECT_EQ(im.driContext, nullptr);
  EXPECT_EQ(im.slotWords.first, -1);
  EXPECT_EQ(im.slotWords.screenSlot, -1);
  EXPECT_EQ(im.apiKind, 7u);  // a context creation sets it, not the fill

  // 4 elements of 8 bytes make 32, so index 31 is the last byte that must be zero.
  void* p = im.calloc(nullptr, 4, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(static_cast<char*>(p)[31], 0);
  p = im.realloc(nullptr, p, 64);
  im.free(nullptr, p);
}

TEST(Imports, HostMemoryFigure) {
  // Counts 0 to 3 give 2 MiB (2097152 bytes); 4 is the first that gives 0.
  for (uint32_t n : {0u, 1u, 2u, 3u}) EXPECT_EQ(__driImportsHostMemory(n), 2097152u);
  EXPECT_EQ(__driImportsHostMemory(4), 0u);
  EXPECT_EQ(__driImportsHostMemory(0xFFFFFFFFu), 0u);
}

TEST(Imports, WarningIsFormattedAndCut) {
  std::string out = qmtest::captureStderr([] { __driImportsWarning(nullptr, "x=%d %s", 5, "y"); });
  EXPECT_EQ(out, "QM WARNING:x=5 y\n");
  // Only the formatted text is cut, to 4095 characters; the prefix and the newline come on top of
  // that.
  std::string big(6000, 'a');
  out = qmtest::captureStderr([&] { __driImportsWarning(nullptr, "%s", big.c_str()); });
  EXPECT_EQ(out, "QM WARNING:" + std::string(4095, 'a') + "\n");
}

TEST(ImportsDeathTest, FatalPrintsAndAborts) {
  EXPECT_DEATH(__driImportsFatal(nullptr, "broken %d", 3), "QM ERR:broken 3");
}

TEST(Imports, UseCountedMutex) {
  UseCountedMutex m;
  // An all-zero record is the state the first init expects, since it decides by the use count.
  memset(&m, 0, sizeof m);
  EXPECT_EQ(__driUseCountedMutexInit(&m), 0);  // first use initialises
  EXPECT_EQ(__driUseCountedMutexInit(&m), 2);  // later uses answer the count
  // The count drops from 2 to 1, so the mutex must stay alive for the remaining user.
  __driUseCountedMutexRelease(&m);
  EXPECT_EQ(m.useCount, 1);
  EXPECT_EQ(pthread_mutex_lock(&m.mutex), 0);  // still usable
  EXPECT_EQ(pthread_mutex_unlock(&m.mutex), 0);
  __driUseCountedMutexRelease(&m);
  EXPECT_EQ(m.useCount, 0);
  __driUseCountedMutexRelease(&m);  // an extra release is ignored
  EXPECT_EQ(m.useCount, 0);
}

TEST(Imports, ClockAdvancesWithWork) {
  uint64_t a = __driImportsClock();
  // volatile keeps the compiler from dropping the loop, which has to outlast one microsecond tick
  // for b to exceed a.
  volatile uint64_t x = 0;
  for (int i = 0; i < 20000000; ++i) x = x + uint64_t(i);
  uint64_t b = __driImportsClock();
  EXPECT_GT(b, a);
  EXPECT_EQ(b % 1000, 0u);  // microsecond ticks in nanoseconds
}

// A context whose imports copy names a DRI context on a screen with an
// image-lookup extension that hands out one test image.
struct ImageFixture {
  DriImage image{};
  // Raw bytes in place of a buffer object: the driver reads the handle at byte 76, so the array
  // must reach at least byte 80.
  alignas(8) unsigned char bo[128]{};
  DriScreen screen{};
  DriContext dri{};
  GLImports gc{};  // the context's first field is its imports copy
  __DRIimageLookupExtension lookup{};
  // The static callback finds the fixture through this pointer, so the fixture built last is the
  // one that answers.
  static ImageFixture* self;
  static __DRIimage* lookupImage(__DRIscreen*, void* handle, void*) {
    return handle == reinterpret_cast<void*>(0x77) ? reinterpret_cast<__DRIimage*>(&self->image)
                                                   : nullptr;
  }
  ImageFixture() {
    self = this;
    lookup.base = {__DRI_IMAGE_LOOKUP, 1};
    lookup.lookupEGLImage = lookupImage;
    screen.imageLookup = &lookup;
    dri.screen = &screen;
    gc.driContext = &dri;
    uint32_t handle = 0x1234;
    memcpy(bo + 76, &handle, 4);
    image.bo = bo;
    // Code 7 is what the tests see again as GL format 0x80E1 and surface format 80. The pitch
    // agrees with the size: 64 pixels of 4 bytes are 256.
    image.pixelFormat = 7;
    image.width = 64;
    image.height = 32;
    image.pitch = 256;
    image.bitsPerPixel = 32;
    image.offset = 16;
    image.tiled = 1;
  }
  // The driver hangs both records on the image and they are released with free; if no lookup made
  // them, they are still null from the initialiser, which free accepts.
  ~ImageFixture() {
    free(image.importRecord);
    free(image.eglDescription);
  }
  // Works only for driver functions that read no further than the imports copy, because no full
  // context lies behind it.
  GLContext* context() { return reinterpret_cast<GLContext*>(&gc); }
};
ImageFixture* ImageFixture::self = nullptr;

TEST(Imports, ImportImageFillsOneRecordPerImage) {
  ImageFixture f;
  ImageImportRecord* r = __driImportImage(f.context(), reinterpret_cast<void*>(0x77));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->glFormat, 0x80E1u);
  EXPECT_EQ(r->glType, 0x1401u);
  EXPECT_EQ(r->width, 64u);
  EXPECT_EQ(r->height, 32u);
  EXPECT_EQ(r->handle, 0x1234u);
  EXPECT_EQ(r->offset, 16u);
  EXPECT_EQ(r->surfaceFormat, 80u);
  EXPECT_EQ(r->pitch, 256u);
  EXPECT_EQ(r->bitsPerPixel, 32u);
  EXPECT_EQ(r->tiled, 1u);
  // A second import returns the same pointer, so callers share one record and must not free it.
  EXPECT_EQ(__driImportImage(f.context(), reinterpret_cast<void*>(0x77)), r);

  EXPECT_EQ(__driImportImage(f.context(), reinterpret_cast<void*>(0x78)), nullptr);
  // The record already exists at this point, yet an image without a buffer must still give null.
  f.image.bo = nullptr;
  EXPECT_EQ(__driImportImage(f.context(), reinterpret_cast<void*>(0x77)), nullptr);
  f.screen.imageLookup = nullptr;
  EXPECT_EQ(__driImportImage(f.context(), reinterpret_cast<void*>(0x77)), nullptr);
}

// The EGL-image lookup describes the whole image once per image: level 0
// of face 0, its format and size, and the buffer with its layout.
TEST(Imports, LookupEGLImageDescribesTheImageOnce) {
  ImageFixture f;
  // Set before the first lookup, because the description is filled only once.
  f.image.layout = 5;
  const GLEGLImageDescription* d = __driLookupEGLImage(f.context(), reinterpret_cast<void*>(0x77), 1, 4);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->internalFormat, 0x80E1u);
  EXPECT_EQ(d->type, 0x1401u);
  EXPECT_EQ(d->width, 64);
  EXPECT_EQ(d->height, 32);
  EXPECT_EQ(d->border, 0);
  EXPECT_EQ(d->face, 0u);
  EXPECT_EQ(d->level, 0);
  EXPECT_EQ(d->handle, 0x1234u);
  EXPECT_EQ(d->pitch, 256u);
  EXPECT_EQ(d->layout, 5u);
  EXPECT_EQ(d->texture, nullptr);
  // Other values for the last two arguments return the same description, which stays at level 0.
  EXPECT_EQ(__driLookupEGLImage(f.context(), reinterpret_cast<void*>(0x77), 11, 0), d);
  EXPECT_EQ(__driLookupEGLImage(f.context(), reinterpret_cast<void*>(0x78), 1, 0), nullptr);
  GLImports filled{};
  __driFillImports(&filled);
  EXPECT_EQ(filled.lookupEGLImage, &__driLookupEGLImage);
}

TEST(ImageFormats, Translations) {
  struct Case {
    uint32_t imageFormat, code, bpp, gl, surface;
  } const cases[] = {
      {0x1001, 2, 2, 0x8D62, 0},   {0x1002, 8, 4, 0x80E0, 81},  {0x1003, 7, 4, 0x80E1, 80},
      {0x1006, 20, 1, 0x8229, 61}, {0x1007, 25, 2, 0x822B, 49}, {0x100A, 24, 4, 0, 24},
      {0x100D, 26, 2, 0x822A, 56}, {0x100E, 27, 4, 0x822C, 35},
  };
  // Each row is checked both ways: 0x1002 gives code 8, and code 8 gives 0x1002 again, 4 bytes per
  // pixel, GL format 0x80E0 and surface format 81.
  for (const Case& c : cases) {
    EXPECT_EQ(__driFormatFromImageFormat(c.imageFormat), c.code) << std::hex << c.imageFormat;
    EXPECT_EQ(__driImageFormatFromFormat(c.code), c.imageFormat);
    EXPECT_EQ(__driBytesPerPixel(c.code), c.bpp);
    EXPECT_EQ(__driGlFormatFromFormat(c.code), c.gl);
    EXPECT_EQ(__driSurfaceFormatFromFormat(c.code), c.surface);
  }
  // 0x1008 shares code 20 with 0x1006, and the way back picks 0x1006, so it can't be a row of the
  // table.
  EXPECT_EQ(__driFormatFromImageFormat(0x1008), 20u);
  for (uint32_t f : {0x1000u, 0x1009u, 0x100Bu, 0x100Cu, 0x100Fu}) EXPECT_EQ(__driFormatFromImageFormat(f), 0u);
  EXPECT_EQ(__driImageFormatFromFormat(3), 0u);
  // An unknown code counts as 1 byte per pixel, while the format translations answer 0.
  EXPECT_EQ(__driBytesPerPixel(3), 1u);
  EXPECT_EQ(__driGlFormatFromFormat(13), 0x822Bu);
  EXPECT_EQ(__driSurfaceFormatFromFormat(2), 0u);  // outside 7..27
}

}  // namespace
