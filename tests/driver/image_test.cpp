// The screen's DRI_IMAGE record on the kernel-interface stand-in: creation,
// imports, planes, queries, mapping and blits, and the format tables.
#include <fcntl.h>
#include <gbm.h>
#include <gtest/gtest.h>
#include <libdrm/drm_fourcc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "control.h"
#include "dri_fixture.h"
#include "driver/context.h"
#include "driver/image.h"
#include "driver/screen.h"
#include "platform/keinterface.h"

namespace {

const __DRIimageExtension& ext() { return __driImageExtension; }
// The interface hands out an opaque handle that is really the address of the driver's own record,
// so the tests cast it back to look at fields no query exposes.
DriImage* img(__DRIimage* i) { return reinterpret_cast<DriImage*>(i); }
QmBufferObject* boOf(__DRIimage* i) { return static_cast<QmBufferObject*>(img(i)->bo); }

// Reads the request of the latest allocation, so it has to be called right after the create under
// test. If none was recorded the result is all zeros.
QmBoAllocRequest lastAllocRequest() {
  QmStandinCall call = {};
  QmBoAllocRequest r = {};
  if (qmStandinLastCall("qm_bo_alloc", &call)) memcpy(&r, call.record, sizeof r);
  return r;
}

class Images : public ::testing::Test {
 protected:
  void SetUp() override {
    qmStandinReset();
    fd_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    ds_.bufferManager = qm_bufmgr_init(fd_);
    screen_.driverPrivate = &ds_;
  }
  void TearDown() override {
    // Images hold objects of the buffer manager, so they are destroyed before it is, and the
    // descriptor it was started on is closed after that.
    for (__DRIimage* i : images_) ext().destroyImage(i);
    qm_bufmgr_destroy(ds_.bufferManager);
    close(fd_);
    qmStandinReset();
  }
  // Lets a null through, so a call expected to fail can be wrapped too. An image registered here
  // is destroyed by TearDown; a test that destroys one itself must not register it.
  __DRIimage* keep(__DRIimage* i) {
    if (i) images_.push_back(i);
    return i;
  }
  __DRIimage* create(int w, int h, int format, unsigned use = 0) {
    return keep(ext().createImage(&screen_, w, h, format, use, this));
  }
  // A descriptor of a new 64x64 object (pitch 256, 16 KiB in the stand-in).
  int objectFd() {
    // The size follows from 64 pixels of 4 bytes, a pitch of 256, times 64 rows: 16384 bytes, the
    // limit the import tests work against. The descriptor belongs to the fixture and is closed in
    // its destructor, since importing does not take it over.
    __DRIimage* i = create(64, 64, __DRI_IMAGE_FORMAT_ARGB8888, __DRI_IMAGE_USE_LINEAR);
    int fd = -1;
    EXPECT_TRUE(ext().queryImage(i, __DRI_IMAGE_ATTRIB_FD, &fd));
    fds_.push_back(fd);
    return fd;
  }
  // Exports a fresh object for each call and imports it as one plane with the given layout, so the
  // cases differ in geometry and format but never in the object's size.
  __DRIimage* dmaBuf(int fourcc, int w, int h, int stride, int offset, unsigned* error,
                     uint64_t modifier = DRM_FORMAT_MOD_INVALID) {
    int fd = objectFd();
    return keep(ext().createImageFromDmaBufs2(
        &screen_, w, h, fourcc, modifier, &fd, 1, &stride, &offset, __DRI_YUV_COLOR_SPACE_ITU_REC709,
        __DRI_YUV_FULL_RANGE, __DRI_YUV_CHROMA_SITING_0_5, __DRI_YUV_CHROMA_SITING_0, error, this));
  }
  ~Images() override {
    for (int fd : fds_) close(fd);
  }

  int fd_ = -1;
  DriScreen screen_ = {};
  DriverScreen ds_ = {};
  std::vector<__DRIimage*> images_;
  std::vector<int> fds_;
};

TEST(ImageRecord, ListedAtVersion17WithItsOperations) {
  bool listed = false;
  // The list ends with a null pointer. Comparing addresses requires the record itself to be
  // listed, not another one with the same name.
  for (const __DRIextension** e = __driScreenExtensions; *e; ++e)
    listed |= *e == &__driImageExtension.base;
  EXPECT_TRUE(listed);
  EXPECT_STREQ(ext().base.name, __DRI_IMAGE);
  EXPECT_EQ(ext().base.version, 17);
  EXPECT_EQ(ext().getCapabilities(nullptr), 1);
  unsigned error = 0;
  // These entry points are present but make no image. Error starts as 0, the success code, so the
  // check after the second call proves that it was written.
  EXPECT_EQ(ext().createImageFromRenderbuffer(nullptr, 1, nullptr), nullptr);
  EXPECT_EQ(ext().createImageFromRenderbuffer2(nullptr, 1, nullptr, &error), nullptr);
  EXPECT_NE(error, unsigned(__DRI_IMAGE_ERROR_SUCCESS));
  EXPECT_EQ(ext().createImageFromTexture(nullptr, 0, 1, 0, 0, &error, nullptr), nullptr);
}

TEST(ImageFormats, TranslationsMatchTheInterfaceCodes) {
  // Each row is checked in both directions, from interface format to internal code and back, so no
  // two rows may share a code. A 0 under gl or surface means that this translation has no
  // counterpart to give.
  const struct {
    uint32_t dri, code, bytes, gl, surface;
  } cases[] = {
      {__DRI_IMAGE_FORMAT_RGB565, 2, 2, 0x8D62, 0},
      {__DRI_IMAGE_FORMAT_XRGB8888, 8, 4, 0x80E0, 81},
      {__DRI_IMAGE_FORMAT_ARGB8888, 7, 4, 0x80E1, 80},
      {__DRI_IMAGE_FORMAT_ABGR8888, 9, 4, 0, 0},
      {__DRI_IMAGE_FORMAT_XBGR8888, 10, 4, 0, 0},
      {__DRI_IMAGE_FORMAT_R8, 20, 1, 0x8229, 61},
      {__DRI_IMAGE_FORMAT_GR88, 25, 2, 0x822B, 49},
      {__DRI_IMAGE_FORMAT_ARGB2101010, 24, 4, 0, 24},
      {__DRI_IMAGE_FORMAT_R16, 26, 2, 0x822A, 56},
      {__DRI_IMAGE_FORMAT_GR1616, 27, 4, 0x822C, 35},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(__driFormatFromImageFormat(c.dri), c.code) << c.dri;
    EXPECT_EQ(__driImageFormatFromFormat(c.code), c.dri) << c.dri;
    EXPECT_EQ(__driBytesPerPixel(c.code), c.bytes) << c.dri;
    EXPECT_EQ(__driGlFormatFromFormat(c.code), c.gl) << c.dri;
    EXPECT_EQ(__driSurfaceFormatFromFormat(c.code), c.surface) << c.dri;
  }
  // NONE maps to 20, the code of R8, while 20 maps back to R8, so this one entry does not survive
  // the round trip.
  EXPECT_EQ(__driFormatFromImageFormat(__DRI_IMAGE_FORMAT_NONE), 20u);
  // The answer 0 marks a format as unsupported; image creation with 0x1009 is refused in a test
  // below.
  for (uint32_t refused : {0x1000u, 0x1009u, 0x100Bu, 0x100Cu, 0x100Fu})
    EXPECT_EQ(__driFormatFromImageFormat(refused), 0u) << refused;
}

TEST(ImageFormats, PlanarTableUsesTheStandardFourccCodes) {
  // The order matters as well as the content, because rows are addressed by index: 11 is NV12, 13
  // is YUYV and 17, the last, is GR1616.
  const uint32_t fourccs[kDriImageFormatCount] = {
      DRM_FORMAT_ARGB8888, DRM_FORMAT_ABGR8888, __DRI_IMAGE_FOURCC_SARGB8888,
      DRM_FORMAT_XRGB8888, DRM_FORMAT_XBGR8888, DRM_FORMAT_RGB565,
      DRM_FORMAT_YUV410,   DRM_FORMAT_YUV411,   DRM_FORMAT_YUV420,
      DRM_FORMAT_YUV422,   DRM_FORMAT_YUV444,   DRM_FORMAT_NV12,
      DRM_FORMAT_NV16,     DRM_FORMAT_YUYV,     DRM_FORMAT_R8,
      DRM_FORMAT_GR88,     DRM_FORMAT_R16,      DRM_FORMAT_GR1616,
  };
  const uint32_t planes[kDriImageFormatCount] = {1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 1};
  for (uint32_t i = 0; i < kDriImageFormatCount; ++i) {
    EXPECT_EQ(__driImageFormats[i].fourcc, fourccs[i]) << i;
    EXPECT_EQ(__driImageFormats[i].planeCount, planes[i]) << i;
    // The lookup must return the row itself. With a repeated fourcc it would find the earlier row
    // and this comparison would fail for the later one.
    EXPECT_EQ(__driImageFormatRow(fourccs[i]), &__driImageFormats[i]) << i;
  }
  EXPECT_EQ(__driImageFormats[11].components, uint32_t(__DRI_IMAGE_COMPONENTS_Y_UV));
  EXPECT_EQ(__driImageFormats[13].components, uint32_t(__DRI_IMAGE_COMPONENTS_Y_XUXV));
  EXPECT_EQ(__driImageFormats[13].planes[1].imageFormat, uint32_t(__DRI_IMAGE_FORMAT_ARGB8888));
  EXPECT_EQ(__driImageFormatRow(DRM_FORMAT_P010), nullptr);
  EXPECT_EQ(kDriModifierLinear, DRM_FORMAT_MOD_LINEAR);
  EXPECT_EQ(kDriModifierNone, DRM_FORMAT_MOD_INVALID);
}

TEST_F(Images, CreateTranslatesUseFlags) {
  // Expected allocation request for each combination of use flags. Sharing alone changes nothing
  // against no flags, linear use drops both the layout flags and the modifier to 0, and a cursor
  // gets a kind of its own.
  const struct {
    unsigned use;
    uint32_t usage, kind, layout;
    uint64_t modifier;
  } cases[] = {
      {0, 0, 2, 0x2, 0x1900000000000003},
      {__DRI_IMAGE_USE_SHARE, 0, 2, 0x2, 0x1900000000000003},
      {__DRI_IMAGE_USE_LINEAR | __DRI_IMAGE_USE_SHARE, 0x4000, 2, 0, 0},
      {__DRI_IMAGE_USE_SCANOUT, 0x11, 2, 0x2, 0x1900000000000003},
      {__DRI_IMAGE_USE_CURSOR, 4, 3, 0x1, 0},
  };
  for (const auto& c : cases) {
    __DRIimage* i = create(64, 64, __DRI_IMAGE_FORMAT_XRGB8888, c.use);
    ASSERT_NE(i, nullptr) << c.use;
    QmBoAllocRequest r = lastAllocRequest();
    EXPECT_EQ(r.usage, c.usage) << c.use;
    EXPECT_EQ(r.kind, c.kind) << c.use;
    EXPECT_EQ(r.layoutFlags, c.layout) << c.use;
    // 8 is the internal code of XRGB8888 in the translation table above.
    EXPECT_EQ(r.format, 8u) << c.use;
    EXPECT_EQ(img(i)->modifier, c.modifier) << c.use;
    EXPECT_EQ(img(i)->pitch, boOf(i)->pitch);
    EXPECT_EQ(img(i)->loaderPrivate, this);
  }
}

TEST_F(Images, CreateFailuresLeaveNothingBehind) {
  EXPECT_EQ(create(64, 64, 0x1009), nullptr);
  EXPECT_EQ(create(0, 64, __DRI_IMAGE_FORMAT_ARGB8888), nullptr);
  // An armed failure is used up by the call it hits, so it is armed again before the second way of
  // creating an image. The final object count covers all four attempts.
  qmStandinFailNext("qm_bo_alloc", 1);
  EXPECT_EQ(create(64, 64, __DRI_IMAGE_FORMAT_ARGB8888), nullptr);
  qmStandinFailNext("qm_bo_alloc", 1);
  uint64_t linear = 0;
  EXPECT_EQ(ext().createImageWithModifiers(&screen_, 8, 8, __DRI_IMAGE_FORMAT_ARGB8888, &linear, 1,
                                           nullptr),
            nullptr);
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

TEST_F(Images, CreateWithModifiersChoosesTheBest) {
  // Each row gives the offered modifiers and what should come of them. In the mixed lists the
  // tiled modifier wins over linear (0). A list that is empty or holds just an unsupported value
  // still yields an image, marked DRM_FORMAT_MOD_INVALID.
  const struct {
    std::vector<uint64_t> list;
    uint64_t chosen;
    uint32_t usage;
    uint8_t layout;
  } cases[] = {
      {{0x1900000000000004, 0}, 0x1900000000000004, 0x40, 0},
      {{0}, 0, 0x40, 0},
      {{0x1900000000000005, 0x1900000000000004}, 0x1900000000000005, 0x40, 0x2 | 0x8},
      {{0x1900000000000003}, 0x1900000000000003, 0x40, 0x2},
      {{0x1900000000000001, 0}, 0x1900000000000001, 0x11, 0x2},
      {{0x1900000000000007}, DRM_FORMAT_MOD_INVALID, 0x40, 0},
      {{}, DRM_FORMAT_MOD_INVALID, 0x40, 0},
  };
  for (const auto& c : cases) {
    __DRIimage* i = keep(ext().createImageWithModifiers(&screen_, 30, 20, __DRI_IMAGE_FORMAT_ABGR8888,
                                                        c.list.data(), unsigned(c.list.size()),
                                                        nullptr));
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(img(i)->modifier, c.chosen);
    QmBoAllocRequest r = lastAllocRequest();
    EXPECT_EQ(r.usage, c.usage) << c.chosen;
    EXPECT_EQ(r.kind, 2u);
    EXPECT_EQ(r.layoutFlags, c.layout) << c.chosen;
    EXPECT_EQ(img(i)->width, 30u);
    EXPECT_EQ(img(i)->height, 20u);
  }
}

TEST_F(Images, FromNameTakesThePitchInPixels) {
  __DRIimage* src = create(64, 16, __DRI_IMAGE_FORMAT_ARGB8888, __DRI_IMAGE_USE_LINEAR);
  int name = 0;
  ASSERT_TRUE(ext().queryImage(src, __DRI_IMAGE_ATTRIB_NAME, &name));
  // The pitch argument counts pixels: 64 of GR1616 at 4 bytes each become the 256 bytes stored in
  // the image. Opening the name gives the same object as the source image, not a second one.
  __DRIimage* i = keep(ext().createImageFromName(&screen_, 64, 16, __DRI_IMAGE_FORMAT_GR1616, name,
                                                 64, nullptr));
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(img(i)->pitch, 256u);
  EXPECT_EQ(img(i)->pixelFormat, 27u);
  EXPECT_EQ(img(i)->bo, img(src)->bo);
  // A pitch or a height the object cannot hold is refused.
  EXPECT_EQ(ext().createImageFromName(&screen_, 64, 16, __DRI_IMAGE_FORMAT_GR1616, name, 65, nullptr),
            nullptr);
  EXPECT_EQ(ext().createImageFromName(&screen_, 64, 17, __DRI_IMAGE_FORMAT_GR1616, name, 64, nullptr),
            nullptr);
  EXPECT_EQ(ext().createImageFromName(&screen_, 64, 16, __DRI_IMAGE_FORMAT_GR1616, name, 32, nullptr),
            nullptr);  // rows shorter than the width
  EXPECT_EQ(ext().createImageFromName(&screen_, 64, 16, __DRI_IMAGE_FORMAT_GR1616, 9999, 64, nullptr),
            nullptr);
}

TEST_F(Images, FromNamesReadsOnlyThePassedPlane) {
  __DRIimage* src = create(64, 64, __DRI_IMAGE_FORMAT_ARGB8888, __DRI_IMAGE_USE_LINEAR);
  int name = 0;
  ASSERT_TRUE(ext().queryImage(src, __DRI_IMAGE_ATTRIB_NAME, &name));
  int names[2] = {name, name};
  // The second and third entries are deliberately absurd. One name is passed, so these values must
  // not reach the image, whose other planes have to read 0.
  int strides[3] = {64, 77777, 88888};
  int offsets[3] = {0, 99999, 11111};
  // Two names are refused even for a format of two planes, and P010 is refused because the format
  // table has no row for it.
  EXPECT_EQ(ext().createImageFromNames(&screen_, 64, 64, DRM_FORMAT_NV12, names, 2, strides, offsets,
                                       nullptr),
            nullptr);
  EXPECT_EQ(ext().createImageFromNames(&screen_, 64, 64, DRM_FORMAT_P010, names, 1, strides, offsets,
                                       nullptr),
            nullptr);
  __DRIimage* nv12 = keep(ext().createImageFromNames(&screen_, 64, 64, DRM_FORMAT_NV12, names, 1,
                                                     strides, offsets, nullptr));
  ASSERT_NE(nv12, nullptr);
  EXPECT_EQ(img(nv12)->format, uint32_t(__DRI_IMAGE_FORMAT_NONE));
  EXPECT_EQ(img(nv12)->strides[0], 64u);
  EXPECT_EQ(img(nv12)->strides[1], 0u);
  EXPECT_EQ(img(nv12)->offsets[1], 0u);
  int components = 0;
  EXPECT_TRUE(ext().queryImage(nv12, __DRI_IMAGE_ATTRIB_COMPONENTS, &components));
  EXPECT_EQ(components, __DRI_IMAGE_COMPONENTS_Y_UV);
  // Plane 0 was described by the import and can be taken out as an image. Plane 1 exists in NV12
  // but has no layout here, and index 2 lies beyond the format's two planes.
  EXPECT_NE(keep(ext().fromPlanar(nv12, 0, nullptr)), nullptr);
  EXPECT_EQ(ext().fromPlanar(nv12, 1, nullptr), nullptr);  // its plane was not passed
  EXPECT_EQ(ext().fromPlanar(nv12, 2, nullptr), nullptr);
}

TEST_F(Images, DmaBufImportsCheckPlanesAgainstTheObject) {
  // Preset to a value no import reports, so each comparison shows that the call really wrote its
  // result.
  unsigned error = 99;
  // The last row ends at 1024 + 15 * 64 + 16 = 2000, well within the 16384 bytes of the object.
  __DRIimage* r8 = dmaBuf(DRM_FORMAT_R8, 16, 16, 64, 1024, &error, 0x1900000000000003);
  ASSERT_NE(r8, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(img(r8)->offset, 1024u);
  EXPECT_EQ(img(r8)->pitch, 64u);
  EXPECT_EQ(img(r8)->modifier, 0x1900000000000003u);
  EXPECT_EQ(img(r8)->yuvColorSpace, uint32_t(__DRI_YUV_COLOR_SPACE_ITU_REC709));
  EXPECT_EQ(img(r8)->horizontalSiting, uint32_t(__DRI_YUV_CHROMA_SITING_0_5));
  QmStandinCall call = {};
  ASSERT_TRUE(qmStandinLastCall("qm_bo_create_from_fd", &call));
  // One byte per pixel is passed on as 8 bits, and the tiled argument follows from the modifier
  // given to the import.
  EXPECT_EQ(call.args[5], 8u);  // bits per pixel
  EXPECT_EQ(call.args[7], 1u);  // tiled

  // Error 2 reports a format without a table row, error 1 a plane the object cannot hold. In the
  // second row the offset is 15424, so row 15 starts at 15424 + 960 = 16384, just past the end. In
  // the last, 65 rows of 256 bytes need 16640.
  const struct {
    int fourcc, width, height, stride, offset;
    unsigned error;
  } refused[] = {
      {int(DRM_FORMAT_P010), 16, 16, 64, 0, 2},
      {int(DRM_FORMAT_R8), 16, 16, 64, 16384 - 64 * 15, 1},  // last row past the end
      {int(DRM_FORMAT_R8), 16, 16, 64, -4, 1},
      {int(DRM_FORMAT_R8), 16, 16, 8, 0, 1},  // rows shorter than the width
      {int(DRM_FORMAT_ARGB8888), 64, 65, 256, 0, 1},
  };
  for (const auto& c : refused) {
    error = 99;
    EXPECT_EQ(dmaBuf(c.fourcc, c.width, c.height, c.stride, c.offset, &error), nullptr) << c.offset;
    EXPECT_EQ(error, c.error) << c.offset;
  }
  // Only one descriptor, and a failed import.
  int fds[2] = {objectFd(), objectFd()};
  int strides[2] = {64, 64}, offsets[2] = {0, 0};
  // A format with two planes is refused when each comes with its own descriptor, even though both
  // descriptors are valid.
  EXPECT_EQ(ext().createImageFromDmaBufs(&screen_, 16, 16, DRM_FORMAT_NV12, fds, 2, strides, offsets,
                                         __DRI_YUV_COLOR_SPACE_UNDEFINED, __DRI_YUV_RANGE_UNDEFINED,
                                         __DRI_YUV_CHROMA_SITING_UNDEFINED,
                                         __DRI_YUV_CHROMA_SITING_UNDEFINED, &error, nullptr),
            nullptr);
  EXPECT_EQ(error, 1u);
  qmStandinFailNext("qm_bo_create_from_fd", 1);
  EXPECT_EQ(ext().createImageFromFds(&screen_, 16, 16, DRM_FORMAT_R8, fds, 1, strides, offsets,
                                     nullptr),
            nullptr);
  // The same arguments succeed once the armed failure is used up. This entry point takes no
  // modifier, so the image records DRM_FORMAT_MOD_INVALID.
  __DRIimage* plain = keep(ext().createImageFromFds(&screen_, 16, 16, DRM_FORMAT_R8, fds, 1, strides,
                                                    offsets, nullptr));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(img(plain)->modifier, DRM_FORMAT_MOD_INVALID);
}

TEST_F(Images, FromPlanarSplitsAPackedImage) {
  unsigned error = 0;
  __DRIimage* yuyv = dmaBuf(DRM_FORMAT_YUYV, 32, 8, 64, 512, &error);
  ASSERT_NE(yuyv, nullptr);
  EXPECT_EQ(img(yuyv)->format, uint32_t(__DRI_IMAGE_FORMAT_NONE));
  EXPECT_EQ(img(yuyv)->pixelFormat, 25u);  // plane 0 is GR88
  // Both planes of a packed YUYV image cover the same bytes. Plane 0 reads a row as 32 pixels of 2
  // bytes, plane 1 as 16 pixels of 4, and either way it is 64 bytes. Plane 1 therefore keeps
  // pitch, offset and object and halves the width.
  __DRIimage* p1 = keep(ext().fromPlanar(yuyv, 1, this));
  ASSERT_NE(p1, nullptr);
  EXPECT_EQ(img(p1)->format, uint32_t(__DRI_IMAGE_FORMAT_ARGB8888));
  EXPECT_EQ(img(p1)->width, 16u);
  EXPECT_EQ(img(p1)->height, 8u);
  EXPECT_EQ(img(p1)->pitch, 64u);
  EXPECT_EQ(img(p1)->offset, 512u);
  EXPECT_EQ(img(p1)->bo, img(yuyv)->bo);
  // An image without a planar row has no planes.
  __DRIimage* plain = create(8, 8, __DRI_IMAGE_FORMAT_ARGB8888);
  EXPECT_EQ(ext().fromPlanar(plain, 0, nullptr), nullptr);
  // A plane reaching past the object is refused.
  img(yuyv)->offsets[0] = 16384 - 64 * 7;
  EXPECT_EQ(ext().fromPlanar(yuyv, 0, nullptr), nullptr);
}

TEST_F(Images, QueryAnswersEachAttribute) {
  __DRIimage* i = create(64, 32, __DRI_IMAGE_FORMAT_ARGB8888);
  QmBufferObject* bo = boOf(i);
  // The modifier 0x1900000000000003 comes back in two halves, 0x19000000 and 3, because a query
  // answers an int. The object's pitch and handle are compared with the buffer object itself.
  const struct {
    int attribute, value;
  } cases[] = {
      {__DRI_IMAGE_ATTRIB_STRIDE, int(bo->pitch)},
      {__DRI_IMAGE_ATTRIB_HANDLE, int(bo->handle)},
      {__DRI_IMAGE_ATTRIB_FORMAT, __DRI_IMAGE_FORMAT_ARGB8888},
      {__DRI_IMAGE_ATTRIB_WIDTH, 64},
      {__DRI_IMAGE_ATTRIB_HEIGHT, 32},
      {__DRI_IMAGE_ATTRIB_OFFSET, 0},
      {__DRI_IMAGE_ATTRIB_MODIFIER_LOWER, 3},
      {__DRI_IMAGE_ATTRIB_MODIFIER_UPPER, 0x19000000},
      {__DRI_IMAGE_ATTRIB_COMPONENTS, -7},  // no row: true, value untouched
  };
  for (const auto& c : cases) {
    // Preset to -7 so that an attribute which answers true without writing, as components does
    // here, can be told from one that writes.
    int value = -7;
    EXPECT_TRUE(ext().queryImage(i, c.attribute, &value)) << c.attribute;
    EXPECT_EQ(value, c.value) << c.attribute;
  }
  int value = 0;
  // An image created from a plain format has no planar row, so asking for its fourcc or plane
  // count fails, whereas asking for its components above still answers true.
  for (int attribute : {__DRI_IMAGE_ATTRIB_FOURCC, __DRI_IMAGE_ATTRIB_NUM_PLANES, 0x200D, 0})
    EXPECT_FALSE(ext().queryImage(i, attribute, &value)) << attribute;
  EXPECT_TRUE(ext().queryImage(i, __DRI_IMAGE_ATTRIB_NAME, &value));
  EXPECT_NE(value, 0);
  qmStandinFailNext("qm_bo_get_fd", 1);
  EXPECT_FALSE(ext().queryImage(i, __DRI_IMAGE_ATTRIB_FD, &value));
}

TEST_F(Images, DupSharesTheObjectAndValidateChecksCursors) {
  // Not registered with keep(), because the test destroys this image itself halfway through.
  __DRIimage* i = ext().createImage(&screen_, 64, 64, __DRI_IMAGE_FORMAT_ARGB8888,
                                    __DRI_IMAGE_USE_CURSOR, nullptr);
  ASSERT_NE(i, nullptr);
  __DRIimage* d = keep(ext().dupImage(i, this));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(img(d)->bo, img(i)->bo);
  EXPECT_EQ(img(d)->loaderPrivate, this);
  EXPECT_EQ(img(d)->pitch, img(i)->pitch);
  EXPECT_EQ(img(d)->modifier, 0u);
  // Read before the destroy, after which the first image must no longer be touched.
  const uint32_t handle = boOf(i)->handle;
  ext().destroyImage(i);
  EXPECT_TRUE(qmStandinObjectLive(handle));  // the duplicate still holds it
  EXPECT_TRUE(ext().validateUsage(d, __DRI_IMAGE_USE_CURSOR));
  // A cursor must have the right size: 64 by 64 passes and 32 by 64 does not. The same small image
  // is still accepted for scanout.
  __DRIimage* small = create(32, 64, __DRI_IMAGE_FORMAT_ARGB8888);
  EXPECT_FALSE(ext().validateUsage(small, __DRI_IMAGE_USE_CURSOR));
  EXPECT_TRUE(ext().validateUsage(small, __DRI_IMAGE_USE_SCANOUT));
}

TEST_F(Images, MapChecksTheRectangleAndHonoursTheOffset) {
  DriContext context = {};
  __DRIimage* gr88 = create(16, 8, __DRI_IMAGE_FORMAT_GR88);
  QmMapRecord base = {};
  // The test holds its own mapping of the object for as long as it compares addresses, so mapping
  // and unmapping through the image keeps to the same base. It is released after the last of those
  // checks.
  ASSERT_EQ(qm_bo_map(boOf(gr88), &base), 0);
  auto* address = static_cast<unsigned char*>(base.address);
  int stride = 0;
  void* token = nullptr;
  // Pixel 3 of a format with 2 bytes per pixel lies 6 bytes into the row. The token handed back is
  // the buffer object.
  EXPECT_EQ(ext().mapImage(&context, gr88, 3, 0, 4, 4, 0, &stride, &token), address + 6);
  EXPECT_EQ(stride, int(img(gr88)->pitch));
  EXPECT_EQ(token, img(gr88)->bo);
  // A token that is not null on entry is refused, as if a mapping were already held. That is why
  // the calls below clear theirs first.
  void* again = token;
  EXPECT_EQ(ext().mapImage(&context, gr88, 0, 0, 1, 1, 0, &stride, &again), nullptr);
  ext().unmapImage(&context, gr88, token);

  // A rectangle passes when it starts at 0 or later and x + w is at most 16 and y + h at most 8.
  // The first two touch the last row and column; 4 + 5 = 9 rows is one too many.
  const struct {
    int x, y, w, h;
    bool ok;
  } rects[] = {
      {0, 7, 16, 1, true},  {15, 0, 1, 8, true}, {0, 8, 1, 1, false}, {16, 0, 1, 1, false},
      {0, 0, 17, 1, false}, {0, 4, 1, 5, false}, {-1, 0, 1, 1, false},
  };
  for (const auto& r : rects) {
    token = nullptr;
    void* p = ext().mapImage(&context, gr88, r.x, r.y, r.w, r.h, 0, &stride, &token);
    EXPECT_EQ(p != nullptr, r.ok) << r.x << "," << r.y;
    if (p) {
      EXPECT_EQ(p, address + r.y * stride + r.x * 2);
      ext().unmapImage(&context, gr88, token);
    }
  }
  token = nullptr;
  EXPECT_EQ(ext().mapImage(nullptr, gr88, 0, 0, 1, 1, 0, &stride, &token), nullptr);
  qmStandinFailNext("qm_bo_map", 1);
  EXPECT_EQ(ext().mapImage(&context, gr88, 0, 0, 1, 1, 0, &stride, &token), nullptr);
  qm_bo_unmap(boOf(gr88));

  // An image at an offset in its object maps from that offset.
  unsigned error = 0;
  __DRIimage* r8 = dmaBuf(DRM_FORMAT_R8, 16, 16, 64, 1024, &error);
  ASSERT_NE(r8, nullptr);
  ASSERT_EQ(qm_bo_map(boOf(r8), &base), 0);
  // The rectangle ends exactly at the right edge, 2 + 14 = 16, in the last row. Its address is
  // 1024 + 15 * 64 + 2 = 1986 bytes into the object.
  token = nullptr;
  EXPECT_EQ(ext().mapImage(&context, r8, 2, 15, 14, 1, 0, &stride, &token),
            static_cast<unsigned char*>(base.address) + 1024 + 15 * 64 + 2);
  ext().unmapImage(&context, r8, token);
  qm_bo_unmap(boOf(r8));
}

struct BlitLog {
  std::vector<uint32_t> created;
  std::vector<void*> destroyed;
  std::vector<std::vector<int>> blits;
  bool failCreate = false;
};
// The functions in the device table have no parameter for test data, so they find the log here. It
// must point at a live log whenever a blit may run.
BlitLog* gBlitLog = nullptr;
char gResources[2];

// Hands out the two entries of gResources in order of creation, so the first stands for the source
// and the second for the destination. A log can take two creations; a test empties it before the
// next blit that creates resources.
void* fakeCreate(GLContext*, uint32_t handle) {
  gBlitLog->created.push_back(handle);
  if (gBlitLog->failCreate && gBlitLog->created.size() == 2) return nullptr;
  return &gResources[gBlitLog->created.size() - 1];
}
void fakeDestroy(GLContext*, void* resource) { gBlitLog->destroyed.push_back(resource); }
void fakeBlit(GLContext*, void* dst, void* src, int dx, int dy, int w, int h, int sx, int sy,
              int sw, int sh) {
  // The two pointers are logged as 1 or 0, which lets one vector of ints show that source and
  // destination were not swapped.
  gBlitLog->blits.push_back({dst == &gResources[1], src == &gResources[0], dx, dy, w, h, sx, sy, sw, sh});
}

TEST_F(Images, BlitClipsBothRectanglesAndReleasesResources) {
  auto* gc = static_cast<GLContext*>(calloc(1, sizeof(GLContext)));
  __glDeviceStore<kDevCreateImage>(gc->deviceTable, &fakeCreate);
  __glDeviceStore<kDevDestroyImage>(gc->deviceTable, &fakeDestroy);
  __glDeviceStore<kDevBlitImage>(gc->deviceTable, &fakeBlit);
  // The blit finds the GL context through the interface context, then this driver record, then
  // glContext. An interface context without that chain is used further down to show that nothing
  // happens then.
  DriverContext dc = {};
  dc.glContext = gc;
  DriContext context = {};
  context.driverPrivate = &dc;
  BlitLog log;
  gBlitLog = &log;
  __DRIimage* src = create(32, 32, __DRI_IMAGE_FORMAT_ARGB8888);
  __DRIimage* dst = create(64, 16, __DRI_IMAGE_FORMAT_ARGB8888);

  // Each rectangle is clipped against its own image: the 4 columns lost left of the destination do
  // not move the source, which still starts at 8. The blit then takes the smaller extents, 24 of
  // 36 and 24 columns and 14 of 14 and 32 rows, for both sides, so nothing is scaled.
  ext().blitImage(&context, dst, src, -4, 2, 40, 40, 8, -3, 100, 100, 0);
  ASSERT_EQ(log.created.size(), 2u);
  EXPECT_EQ(log.created[0], boOf(src)->handle);
  EXPECT_EQ(log.created[1], boOf(dst)->handle);
  ASSERT_EQ(log.blits.size(), 1u);
  // Destination 0..36 x 2..16, source 8..32 x 0..32: 24 by 14.
  EXPECT_EQ(log.blits[0], (std::vector<int>{1, 1, 0, 2, 24, 14, 8, 0, 24, 14}));
  EXPECT_EQ(log.destroyed, (std::vector<void*>{&gResources[0], &gResources[1]}));

  // Besides the lists this also resets failCreate.
  log = {};
  ext().blitImage(&context, dst, src, 0, 0, 8, 8, 32, 0, 8, 8, 1);  // source outside
  ext().blitImage(&context, dst, src, 0, 16, 8, 8, 0, 0, 8, 8, 1);  // destination outside
  ext().blitImage(&context, dst, src, 0, 0, 0, 8, 0, 0, 8, 8, 1);   // empty
  DriContext bare = {};
  ext().blitImage(&bare, dst, src, 0, 0, 8, 8, 0, 0, 8, 8, 1);  // no GL context
  // Nothing was created by any of the four calls, so an empty result is detected before resources
  // are made.
  EXPECT_TRUE(log.created.empty());

  // The second creation now fails. The source resource already made must be given back, and no
  // blit may run.
  log.failCreate = true;
  ext().blitImage(&context, dst, src, 0, 0, 8, 8, 0, 0, 8, 8, 1);
  EXPECT_TRUE(log.blits.empty());
  EXPECT_EQ(log.destroyed, (std::vector<void*>{&gResources[0]}));
  // The log is a local variable, so the global must not outlive it.
  gBlitLog = nullptr;
  free(gc);
}

TEST_F(Images, FormatAndModifierQueries) {
  int count = 0;
  // With room for 0 entries the array may be null and count gives the total, 18. Otherwise count
  // is the number written: 18 for room of 20, 3 for room of 3.
  EXPECT_TRUE(ext().queryDmaBufFormats(&screen_, 0, nullptr, &count));
  EXPECT_EQ(count, 18);
  int formats[20] = {};
  EXPECT_TRUE(ext().queryDmaBufFormats(&screen_, 20, formats, &count));
  EXPECT_EQ(count, 18);
  EXPECT_EQ(uint32_t(formats[17]), DRM_FORMAT_GR1616);
  EXPECT_TRUE(ext().queryDmaBufFormats(&screen_, 3, formats, &count));
  EXPECT_EQ(count, 3);

  uint64_t mods[8] = {};
  unsigned external[8];
  // Filled with ones so that an entry the query leaves alone can be told from one set to 0. With
  // room for 2, entry 1 becomes 0 and entry 2 keeps its pattern.
  memset(external, 0xFF, sizeof external);
  EXPECT_TRUE(ext().queryDmaBufModifiers(&screen_, DRM_FORMAT_NV12, 0, nullptr, nullptr, &count));
  EXPECT_EQ(count, 7);
  // A fourcc of 0 has no table row, yet the list is still given: this query does not depend on the
  // format, unlike the attribute query below, which refuses P010.
  EXPECT_TRUE(ext().queryDmaBufModifiers(&screen_, 0, 2, mods, external, &count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(mods[0], 0x1900000000000001u);
  EXPECT_EQ(mods[1], DRM_FORMAT_MOD_LINEAR);
  EXPECT_EQ(external[1], 0u);
  EXPECT_EQ(external[2], 0xFFFFFFFFu);

  uint64_t planes = 0;
  EXPECT_TRUE(ext().queryDmaBufFormatModifierAttribs(
      &screen_, DRM_FORMAT_YUV420, 0, __DRI_IMAGE_FORMAT_MODIFIER_ATTRIB_PLANE_COUNT, &planes));
  EXPECT_EQ(planes, 3u);
  EXPECT_FALSE(ext().queryDmaBufFormatModifierAttribs(
      &screen_, DRM_FORMAT_P010, 0, __DRI_IMAGE_FORMAT_MODIFIER_ATTRIB_PLANE_COUNT, &planes));
  EXPECT_FALSE(ext().queryDmaBufFormatModifierAttribs(&screen_, DRM_FORMAT_NV12, 0, 2, &planes));
}

// Mesa's GBM reaches the record: buffers made, imported and mapped.
TEST(ImageGbm, CreateImportAndMap) {
  // Comes before the GBM device is made, because that is when GBM loads its driver.
  qmtest::useBuiltDriver();
  qmStandinReset();
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  gbm_device* dev = gbm_create_device(fd);
  ASSERT_NE(dev, nullptr);
  gbm_bo* bo = gbm_bo_create(dev, 64, 32, GBM_FORMAT_XRGB8888, GBM_BO_USE_LINEAR);
  ASSERT_NE(bo, nullptr);
  EXPECT_EQ(gbm_bo_get_width(bo), 64u);
  EXPECT_EQ(gbm_bo_get_height(bo), 32u);
  EXPECT_GE(gbm_bo_get_stride(bo), 256u);
  EXPECT_EQ(gbm_bo_get_modifier(bo), DRM_FORMAT_MOD_LINEAR);

  uint32_t stride = 0;
  void* token = nullptr;
  auto* row = static_cast<uint32_t*>(
      gbm_bo_map(bo, 0, 31, 64, 1, GBM_BO_TRANSFER_WRITE, &stride, &token));
  ASSERT_NE(row, nullptr);
  // The mapping starts at the rectangle's first pixel, column 0 of row 31, so index 63 is the
  // image's last pixel. Reading it back through the import shows that the full extent is reachable
  // and shared.
  row[63] = 0xA5A55A5Au;  // last pixel of the last row
  gbm_bo_unmap(bo, token);

  gbm_import_fd_data data = {};
  data.fd = gbm_bo_get_fd(bo);
  ASSERT_GE(data.fd, 0);
  data.width = 64;
  data.height = 32;
  data.stride = stride;
  data.format = GBM_FORMAT_XRGB8888;
  gbm_bo* imported = gbm_bo_import(dev, GBM_BO_IMPORT_FD, &data, GBM_BO_USE_RENDERING);
  ASSERT_NE(imported, nullptr);
  // Unmapping took the token by value, so the variable still holds the old one, and mapping needs
  // a null token to start with.
  token = nullptr;
  auto* back = static_cast<uint32_t*>(
      gbm_bo_map(imported, 63, 31, 1, 1, GBM_BO_TRANSFER_READ, &stride, &token));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(*back, 0xA5A55A5Au);
  gbm_bo_unmap(imported, token);
  token = nullptr;
  // Rows run from 0 to 31, so row 32 is the first one outside.
  EXPECT_EQ(gbm_bo_map(imported, 0, 32, 1, 1, GBM_BO_TRANSFER_READ, &stride, &token), nullptr);

  data.format = DRM_FORMAT_P010;  // no row for it
  EXPECT_EQ(gbm_bo_import(dev, GBM_BO_IMPORT_FD, &data, GBM_BO_USE_RENDERING), nullptr);
  // The descriptor stays with the caller after an import, whether it succeeded or not, so it is
  // closed here.
  close(data.fd);
  gbm_bo_destroy(imported);
  gbm_bo_destroy(bo);
  gbm_device_destroy(dev);
  close(fd);
  // Zero shows that export, import and both mappings left no extra reference that would keep the
  // object alive.
  EXPECT_EQ(qmStandinObjectCount(), 0);
}

}  // namespace
