/*
 * Installs recording callbacks in a bare context's software raster slots, so tests can inspect the
 * fragments and reads of the pixel path. The callbacks are plain functions that receive a
 * GLContext, so they find their fake through gActive, which the constructor sets and the
 * destructor clears. This allows one live fake at a time, and of() asserts that the context
 * belongs to it. Read callbacks log the request first, then serve it from the test's image.
 */
#include "fragment_fake.h"

#include <cassert>

#include "pixel/stages_framebuffer.h"

namespace pixeltest {
namespace {

FragmentFake* gActive = nullptr;

void recordStore(GLContext* gc, const SwDrawColorAccessor* draw, const SwFragment* f) {
  FragmentFake* fake = FragmentFake::of(gc);
  fake->stored.push_back(*f);
  fake->storedWith.push_back(draw);
}

void recordTexture(float lodScale, GLContext* gc, SwFragment* f, const float incoming[4],
                   const float coords[3], uint32_t unit) {
  FragmentFake* fake = FragmentFake::of(gc);
  TextureCall call{lodScale, unit, {coords[0], coords[1], coords[2]},
                   {incoming[0], incoming[1], incoming[2], incoming[3]}, *f};
  // The call holds its own copy of the fragment, taken before the colour is overwritten below, so
  // the list shows the incoming colour.
  fake->textured.push_back(call);
  if (fake->textureWritesCoords) {
    f->color[0] = coords[0];
    f->color[1] = coords[1];
    f->color[2] = coords[2];
    f->color[3] = float(unit);
  }
}

void recordFog(float fog, GLContext* gc, SwFragment* f) {
  FragmentFake::of(gc)->fogged.push_back({fog, *f});
}

void recordNext(GLContext* gc, const SwDrawColorAccessor*, SwFragment* f) {
  FragmentFake::of(gc)->passed.push_back(*f);
}

void readOne(FragmentFake* fake, int32_t x, int32_t y, float* out) {
  // The bounds test comes before the index is used. In a 2 x 2 image, pixel (1, 1) starts at float
  // (1 * 2 + 1) * 4 = 12.
  const bool inside = x >= 0 && y >= 0 && x < fake->imageWidth && y < fake->imageHeight;
  for (int c = 0; c < 4; ++c)
    out[c] = inside ? fake->image[(size_t(y) * fake->imageWidth + x) * 4 + c] : -1.0f;
}

void readPixel(GLContext* gc, const SwReadColorAccessor*, int32_t x, int32_t y, float* out) {
  FragmentFake* fake = FragmentFake::of(gc);
  fake->reads.push_back({x, y, 0});
  float rgba[4];
  readOne(fake, x, y, rgba);
  // In index mode one float is written, so a caller with room for a single index is not overrun.
  for (int c = 0; c < (fake->indexMode ? 1 : 4); ++c) out[c] = rgba[c];
}

void readSpan(GLContext* gc, const SwReadColorAccessor*, int32_t x, int32_t y, float* out,
              int32_t n) {
  FragmentFake* fake = FragmentFake::of(gc);
  fake->reads.push_back({x, y, n});
  for (int32_t i = 0; i < n; ++i) readOne(fake, x + i, y, out + 4 * i);
}

}  // namespace

FragmentFake::FragmentFake() {
  assert(!gActive && "one fragment fake at a time");
  gActive = this;
  SwRasterState& r = sw();
  for (int c = 0; c < 4; ++c) r.drawColor.scale[c] = r.readColor.inverseScale[c] = 1.0f;
  r.readColor.readPixel = readPixel;
  r.readColor.readSpan = readSpan;
  r.storeFragment = recordStore;
  for (SwTextureFn& t : r.texture) t = recordTexture;
  r.fog = recordFog;
  r.nextFragment = recordNext;
}

FragmentFake::~FragmentFake() { gActive = nullptr; }

void FragmentFake::useStorePixelFragment() { sw().storeFragment = __glSwStorePixelFragment; }

void FragmentFake::setImage(int32_t width, int32_t height, std::vector<float> rgba) {
  imageWidth = width;
  imageHeight = height;
  image = std::move(rgba);
}

FragmentFake* FragmentFake::of(GLContext* gc) {
  assert(gActive && gActive->gc() == gc);
  (void)gc;
  return gActive;
}

}  // namespace pixeltest
