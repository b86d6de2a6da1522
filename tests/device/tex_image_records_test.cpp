// Array levels defined by the GL side's image setup go through the texture
// slots unchanged: the layers' shared block is uploaded, released once,
// read back into a block of the device layer's own, and a later definition
// keeps or frees that block by its size.
#include <cstring>

#include "device/tex_image.h"
#include "device/tex_upload.h"
#include "gl/texture_formats.h"
#include "platform/options.h"
#include "tex_fixture.h"

namespace {

using namespace textest;

uint8_t pattern(uint32_t layer, size_t i) { return uint8_t(layer * 41 + i * 7 + 3); }

class TexImageRecords : public TexContext {
 protected:
  void SetUp() override {
    TexContext::SetUp();
    if (HasFatalFailure()) return;
    // The default CPU-copy release mode: copies the GL side made go after upload.
    osSetRegOptionPathOverride("/nonexistent/qm-reg-option.conf");
  }
  void TearDown() override {
    osSetRegOptionPathOverride(nullptr);
    TexContext::TearDown();
  }
};

TEST_F(TexImageRecords, ArrayLevelRoundTripsThroughTheStorage) {
  GLTextureObject* t = texture({kKind2DArray, 4, 1, 8, 8, 1, kRowRGBA8}, false);
  ASSERT_TRUE(__glSetupTexImage(gc, t, 0, 0, kRowRGBA8, GL_RGBA8, 8, 8, 4, 0, false));
  for (uint32_t s = 0; s < 4; ++s) {
    GLTextureImage& i = t->images[s][0];
    auto* p = static_cast<uint8_t*>(i.storage);
    for (size_t k = 0; k < i.byteSize; ++k) p[k] = pattern(s, k);
    t->cpuCopyMasks[s] = 1;
  }
  __glQ7ExcTexImage3D(gc, t, 0, 1);
  ASSERT_TRUE(__glQ7ExcAllocTextureStorage(gc, hwc, t, kRowRGBA8, 0));
  ASSERT_TRUE(__glQ7ExcUploadPendingLevels(gc, hwc, t));
  for (uint32_t s = 0; s < 4; ++s) {
    EXPECT_EQ(t->images[s][0].storage, nullptr) << "the upload released layer " << s;
    t->cpuCopyMasks[s] = 0;
  }

  ASSERT_EQ(__glQ7ExcReadBackTexLevel(gc, t, 0), 1u);
  auto* block = static_cast<uint8_t*>(t->images[0][0].storage);
  ASSERT_NE(block, nullptr);
  for (uint32_t s = 0; s < 4; ++s) {
    const GLTextureImage& i = t->images[s][0];
    EXPECT_EQ(i.storage, block + s * 256u) << s;
    size_t bad = 0;
    for (size_t k = 0; k < 256; ++k) bad += static_cast<const uint8_t*>(i.storage)[k] != pattern(s, k);
    EXPECT_EQ(bad, 0u) << "layer " << s;
  }

  // The read-back block has the level's total: a definition of the same
  // total keeps it, another total frees it.
  ASSERT_TRUE(__glSetupTexImage(gc, t, 0, 0, kRowRGBA8, GL_RGBA8, 16, 4, 4, 0, false));
  EXPECT_EQ(t->images[0][0].storage, block);
  EXPECT_EQ(t->images[3][0].storage, block + 3 * 256u);
  ASSERT_TRUE(__glSetupTexImage(gc, t, 0, 0, kRowRGBA8, GL_RGBA8, 16, 16, 4, 0, false));
  for (uint32_t s = 0; s < 4; ++s) {
    const GLTextureImage& i = t->images[s][0];
    EXPECT_EQ(i.byteSize, 1024u) << s;
    EXPECT_EQ(i.shareCount, 4u) << s;
    EXPECT_EQ(i.readBack, 0) << s;
    memset(i.storage, 0, i.byteSize);
  }
}

}  // namespace
