// Texture objects in test memory for the software texturing tests: faces
// and levels of texels with the format table's fetch functions, bound to a
// unit of a fixture context as its resolved, enabled texture.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gl/context.h"
#include "gl/conversion_tables.h"
#include "gl/texture_image.h"
#include "gl/texture_records.h"
#include "pixel/tex_fetch.h"
#include "sw_fixture.h"

namespace swtest {

class TestTexture {
 public:
  explicit TestTexture(int faces = 1, int levels = 1) : faces_(size_t(faces)) {
    // The byte-to-float table the first context creation fills.
    __glInitConversionTables();
    memset(static_cast<void*>(&object_), 0, sizeof(object_));
    for (auto& f : faces_) f.images.assign(size_t(levels), GLTextureImage{});
    for (auto& f : faces_) pointers_.push_back(f.images.data());
    object_.images = pointers_.data();
    object_.allocatedFaces = uint32_t(faces);
    object_.allocatedLevels = uint32_t(levels);
    GLTextureParams& p = object_.params;
    p.wrapS = p.wrapT = p.wrapR = GL_REPEAT;
    p.minFilter = p.magFilter = GL_NEAREST;
    p.minLod = -1000.0f;
    p.maxLod = 1000.0f;
    p.maxLevel = 1000;
  }
  ~TestTexture() {
    countedFree(object_.swData);
  }
  TestTexture(const TestTexture&) = delete;
  TestTexture& operator=(const TestTexture&) = delete;

  // Level `level` of `face`: w x h x d texels of `bytes` bytes each, read by
  // `fetch`, with the base format given; returns the texel bytes to fill.
  uint8_t* define(int face, int level, int w, int h, int d, uint32_t baseFormat,
                  GLTexelFetch fetch, int bytes) {
    Face& f = faces_[size_t(face)];
    if (f.storage.size() <= size_t(level)) f.storage.resize(size_t(level) + 1);
    std::vector<uint8_t>& s = f.storage[size_t(level)];
    s.assign(size_t(w) * h * d * bytes, 0);
    GLTextureImage& im = f.images[size_t(level)];
    im = GLTextureImage{};
    im.storage = s.data();
    im.storedWidth = w;
    im.width = w, im.height = h, im.depth = d;
    im.storedHeight = h, im.storedDepth = d;
    im.sliceSize = w * h;
    im.widthF = float(w), im.heightF = float(h), im.depthF = float(d);
    im.log2Width = int32_t(std::log2(double(w)));
    im.log2Height = int32_t(std::log2(double(h)));
    im.log2Depth = int32_t(std::log2(double(d)));
    im.fetch = fetch;
    im.baseInternalFormat = baseFormat;
    return s.data();
  }
  // An RGBA8 level filled with one texel per (i, j, k) from `texel`.
  template <class F>
  void defineRgba(int face, int level, int w, int h, int d, uint32_t baseFormat, F&& texel) {
    GLTexelFetch fetch = d > 1 ? __glFetchTexel3D_RGBA8 : __glFetchTexel2D_RGBA8;
    uint8_t* p = define(face, level, w, h, d, baseFormat, fetch, 4);
    for (int k = 0; k < d; ++k)
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) texel(i, j, k, p + 4 * ((size_t(k) * h + j) * w + i));
  }
  // Binds the object to unit u of a context as its enabled target (1 1D,
  // 2 2D, 3 3D, 4 cube map).
  void bind(GLContext* gc, int u, uint32_t target) {
    gc->textures.bindings[u].resolved = &object_;
    gc->state.textureUnits[u].enabledTarget = target;
    gc->state.textureUnits[u].resolvedTarget = target;
    gc->state.enabledTargetUnits |= 1ull << u;
  }

  GLTextureObject* object() { return &object_; }
  GLTextureParams& params() { return object_.params; }

 private:
  struct Face {
    std::vector<GLTextureImage> images;
    std::vector<std::vector<uint8_t>> storage;
  };
  GLTextureObject object_;
  std::vector<Face> faces_;
  std::vector<GLTextureImage*> pointers_;
};

// Unbinds every unit.
inline void unbindTextures(GLContext* gc) {
  for (int u = 0; u < 8; ++u) {
    gc->textures.bindings[u].resolved = nullptr;
    gc->state.textureUnits[u].enabledTarget = 0;
    gc->state.textureUnits[u].resolvedTarget = 0;
  }
  gc->state.enabledTargetUnits = 0;
}

// The default environment of a unit.
inline void defaultEnv(GLContext* gc, int u, uint32_t mode) {
  GLTexEnvState& e = gc->textures.units[u].env;
  e.mode = mode;
  e.combineRGB = e.combineAlpha = GL_MODULATE;
  e.sourceRGB[0] = e.sourceAlpha[0] = GL_TEXTURE;
  e.sourceRGB[1] = e.sourceAlpha[1] = GL_PREVIOUS;
  e.sourceRGB[2] = e.sourceAlpha[2] = GL_CONSTANT;
  e.operandRGB[0] = e.operandRGB[1] = GL_SRC_COLOR;
  e.operandRGB[2] = GL_SRC_ALPHA;
  for (uint32_t& o : e.operandAlpha) o = GL_SRC_ALPHA;
  e.rgbScale = e.alphaScale = 1.0f;
}

}  // namespace swtest
