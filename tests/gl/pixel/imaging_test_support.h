// A bare context with its pixel and imaging state for the imaging tests, and
// a memory-to-memory store of an RGBA float image into RGBA floats through
// the whole pixel path (stage builder, row drivers) with the transfer on.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "pixel/pixel.h"
#include "pixel/pixel_run.h"
#include "pixel/pixel_state.h"
#include "pixel_test_support.h"

namespace imagingtest {

inline void* testMalloc(void*, size_t n) { return malloc(n); }
inline void* testCalloc(void*, size_t n, size_t s) { return calloc(n, s); }
inline void testFree(void*, void* b) { free(b); }

struct ImagingContext {
  pixeltest::BareContext ctx;
  GLContext* gc = ctx.gc();
  GLPixelPipeline* p = ctx.pipe();
  ImagingContext() {
    gc->imports.malloc = testMalloc;
    gc->imports.calloc = testCalloc;
    gc->imports.free = testFree;
    __glInitConversionTables();
    __glInitPixelState(gc);
    gc->config.rgbMode = 1;
  }
  ~ImagingContext() { __glFreePixelState(gc); }
  ImagingContext(const ImagingContext&) = delete;
  ImagingContext& operator=(const ImagingContext&) = delete;

  GLImagingState& imaging() { return gc->pixel.imaging; }

  // Gives a filter record its sizes, format, mode and image (floats as the
  // format has components per texel; for a separable filter the row filter
  // then the column filter), as the filter commands leave it.
  GLConvolutionFilter& setFilter(int32_t index, uint32_t format, uint32_t mode, int32_t width,
                                 int32_t height, const std::vector<float>& image,
                                 const float border[4] = nullptr) {
    GLConvolutionFilter& f = imaging().convolution[index];
    if (f.image) gc->imports.free(gc, f.image);
    f.width = width;
    f.height = height;
    f.internalFormat = f.imageFormat = f.filterFormat = format;
    f.imageType = GL_FLOAT;
    f.borderMode = mode;
    for (int c = 0; c < 4; ++c) f.borderColor[c] = border ? border[c] : 0.0f;
    f.image = static_cast<float*>(malloc(image.size() * sizeof(float) + 16));
    std::memcpy(f.image, image.data(), image.size() * sizeof(float));
    return f;
  }

  // Stores the w x h RGBA float image into out (w x h RGBA floats, rows w
  // pixels apart) with the given dimensionality; the transfer applies.
  void store(const std::vector<float>& in, int32_t w, int32_t h, std::vector<float>& out,
             int32_t dimensionality = 2, uint32_t sourceFormat = GL_RGBA,
             uint32_t sourceType = GL_FLOAT, const void* source = nullptr) {
    __glPixelResetPipeline(p);
    p->dimensionality = dimensionality;
    gc->pixel.unpack = GLPixelStoreState{};
    gc->pixel.unpack.alignment = 1;
    __glPixelSetupClientSource(gc, p, w, h, 1, sourceFormat, sourceType,
                               source ? source : in.data());
    __glPixelSetupInternalDest(gc, p, GL_RGBA, GL_FLOAT, out.data());
    p->destBaseFormat = GL_RGBA;
    __glPixelInitSource(gc, p);
    __glPixelInitDest(gc, p);
    __glPixelRunTexImage(gc, p, 1);
  }
};

}  // namespace imagingtest

// ---- an in-process context for the imaging cases through the GL commands ----

#include "../../driver/context_test_support.h"
#include "gl_gen/entries.h"

namespace imagingtest {

// The fragments glDrawPixels hands the software rasteriser, as (x, y, RGBA).
inline std::vector<SwFragment>& drawnFragments() {
  static std::vector<SwFragment> v;
  return v;
}
inline void recordFragment(GLContext*, const SwDrawColorAccessor*, const SwFragment* f) {
  drawnFragments().push_back(*f);
}

// A current desktop context on a 16 x 16 RGBA8 drawable whose pixel
// rectangles go to the software rasteriser, which records their fragments.
class ImagingCommands : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    config_.rgbMode = 1;
    config_.redBits = config_.greenBits = config_.blueBits = config_.alphaBits = 8;
    gc = createCurrent(kGLApiDesktop, &config_);
    ASSERT_NE(gc, nullptr);
    gc->drawDrawable = gc->readDrawable = &drawable_.d;
    gc->state.raster.positionValid = 1;
    gc->state.colorBuffer.readBuffer = GL_BACK_LEFT;
    // Rows go up from the raster position, as in a drawable stored bottom-up.
    drawable_.d.windowFlag = 0;
    gc->swRaster.storeFragment = recordFragment;
    for (float& s : gc->swRaster.drawColor.scale) s = 1.0f;
    drawnFragments().clear();
    gc->errorCode = 0;
  }
  void TearDown() override {
    gc->drawDrawable = gc->readDrawable = nullptr;
    __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // The fragments of the last draw as a w x h RGBA image (kUnset where none
  // came); false when one falls outside or comes twice.
  static constexpr float kUnset = -99.0f;
  bool drawn(int32_t w, int32_t h, std::vector<float>& out) const {
    out.assign(size_t(w) * h * 4, kUnset);
    if (drawnFragments().size() != size_t(w) * h) return false;
    for (const SwFragment& f : drawnFragments()) {
      if (f.x < 0 || f.y < 0 || f.x >= w || f.y >= h) return false;
      float* p = &out[(size_t(f.y) * w + f.x) * 4];
      if (p[0] != kUnset) return false;
      for (int c = 0; c < 4; ++c) p[c] = f.color[c];
    }
    return true;
  }

  DriConfig config_{};
  qmctx::TestDrawable drawable_{16, 16};
  GLContext* gc = nullptr;
};

}  // namespace imagingtest
