// A current compatibility context and GL texture objects made by hand: the
// per-face image arrays, CPU-copy masks and level shapes that the texture
// slots read, for 1D to cube and array kinds. Everything the fixture made is
// freed at the end and the buffer-object count is back where it started.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "control.h"
#include "device/hw_texture.h"
#include "device/resource_views.h"
#include "device/hwcontext.h"
#include "device/pixel_path.h"
#include "device_gen/device_slot_functions.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/texture_image.h"
#include "pixel/tex_format.h"
#include "platform/appprofile.h"
#include "platform/cm.h"

namespace textest {

inline constexpr uint32_t kKind1D = 0, kKind2D = 1, kKind3D = 2, kKindCube = 3, kKindRect = 4,
                          kKind1DArray = 5, kKind2DArray = 6, kKindBuffer = 7, kKind2DMS = 8;
inline constexpr uint32_t kRowRGBA8 = 69, kRowRGBA16F = 79, kRowL8A8 = 34, kRowD24S8 = 53,
                          kRowD32FS8 = 111, kRowBGRA8 = 47;

// One texture object with its images; the CPU copies it owns are blocks of
// the context's allocator.
struct TexObject {
  GLTextureObject obj{};
  std::vector<GLTextureImage> images;
  std::vector<GLTextureImage*> faces;
  std::vector<uint32_t> cpuMasks;
};

struct TexShape {
  uint32_t kind;
  uint32_t faces;  // faces or slices
  uint32_t levels;
  int32_t width, height, depth;
  uint32_t formatRow;
};

class TexContext : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    gc = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc, nullptr);
    hwc = __glQ7ExcHwContext(gc);
    ASSERT_NE(hwc, nullptr);
    // Texture contents move through the CPU copies, whose path and calls
    // the tests follow.
    savedCpuBlt = hwc->head.device.options.Q7GDW_UseCPUBlt;
    hwc->head.device.options.Q7GDW_UseCPUBlt = 1;
    savedApp = hwc->head.device.appRecord;
    objects = qmStandinObjectCount();
  }
  void TearDown() override {
    if (hwc) {
      for (auto& t : textures) {
        __glQ7ExcDeleteTexture(gc, &t->obj);
        for (GLTextureImage& i : t->images)
          if (i.storage && i.shareCount <= 1) hwc->head.imports.free(nullptr, i.storage);
        // Slices of an array level that share one block: slice 0's copy is it.
        for (uint32_t l = 0; l < t->obj.allocatedLevels && !t->faces.empty(); ++l) {
          GLTextureImage& i = t->faces[0][l];
          if (i.storage && i.shareCount > 1) hwc->head.imports.free(nullptr, i.storage);
        }
      }
      hwc->head.device.appRecord = savedApp;
      hwc->head.device.options.Q7GDW_UseCPUBlt = savedCpuBlt;
      // The staging a read keeps for the next is the context's until it
      // goes; freed storage goes once the commands that may use it are
      // submitted.
      __glQ7ExcFreeReadBackStore(hwc);
      cmFlush(hwc->head.commandManager, 0);
      EXPECT_EQ(qmStandinObjectCount(), objects);
    }
    textures.clear();
    EglTest::TearDown();
  }

  // A texture with every level of every face defined (each level halves,
  // at least 1; the depth only for 3D), CPU copies of the images' sizes and
  // their CPU-copy bits set, and its hardware record.
  GLTextureObject* texture(const TexShape& s, bool copies = true) {
    auto t = std::make_unique<TexObject>();
    GLTextureObject& o = t->obj;
    o.targetIndex = s.kind;
    o.name = 100 + uint32_t(textures.size());
    o.params.baseLevel = 0;
    o.lastLevel = int32_t(s.levels) - 1;
    o.faceCount = s.faces;
    o.allocatedFaces = s.faces;
    o.allocatedLevels = s.levels;
    o.drawableBuffer = -1;
    // Answered "incomplete" from the cache unless a test says otherwise.
    o.flags = kGLTextureCompleteCached;
    t->images.resize(size_t(s.faces) * s.levels);
    t->faces.resize(s.faces);
    t->cpuMasks.assign(s.faces, 0);
    const GLTexFormat* row = __glTexFormatRow(s.formatRow);
    for (uint32_t f = 0; f < s.faces; ++f) {
      t->faces[f] = &t->images[size_t(f) * s.levels];
      for (uint32_t l = 0; l < s.levels; ++l) {
        GLTextureImage& i = t->faces[f][l];
        i.width = std::max(1, s.width >> l);
        i.height = std::max(1, s.height >> l);
        i.depth = s.kind == kKind3D ? std::max(1, s.depth >> l) : 1;
        i.storedWidth = i.width;
        i.storedHeight = i.height;
        i.storedDepth = i.depth;
        i.format = row;
        i.baseInternalFormat = GL_RGBA;
        i.internalFormat = GL_RGBA8;
        i.shareCount = 1;
        i.byteSize = uint32_t(i.width * i.height * i.depth) * (row ? row->bitsPerTexel / 8 : 4);
        if (copies) {
          i.storage = hwc->head.imports.calloc(nullptr, 1, i.byteSize);
          t->cpuMasks[f] |= 1u << l;
        }
      }
    }
    o.images = t->faces.data();
    o.cpuCopyMasks = t->cpuMasks.data();
    __glQ7ExcCreateTexture(gc, &o);
    textures.push_back(std::move(t));
    return &o;
  }

  static HwTexture* hw(GLTextureObject* t) { return t->hwTexture; }
  static CilResource* storage(GLTextureObject* t) {
    return t->hwTexture && t->hwTexture->storage ? t->hwTexture->storage->resource : nullptr;
  }
  static uint32_t bindMask(const CilResource* r) { return uint32_t(r->flags >> 32) & 0xFF; }
  static void markResident(GLTextureObject* t) {
    for (uint32_t f = 0; f < t->hwTexture->recordFaces; ++f)
      t->hwTexture->residentMasks[f] = (1u << t->hwTexture->recordLevels) - 1;
  }
  void setApplication(uint32_t code) {
    app = savedApp ? *savedApp : HwAppRecord{};
    app.applicationId = code;
    hwc->head.device.appRecord = &app;
  }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  HwAppRecord* savedApp = nullptr;
  uint32_t savedCpuBlt = 0;
  HwAppRecord app{};
  int objects = 0;
  std::vector<std::unique_ptr<TexObject>> textures;
};

}  // namespace textest
