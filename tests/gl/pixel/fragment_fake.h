// A context whose software raster state records what the pixel path hands
// it: the store-fragment, texture, fog and next-fragment operations append
// their arguments to lists, and the read accessor reads a small RGBA (or
// colour-index) image the test fills, logging each read.
#pragma once

#include <cstdint>
#include <vector>

#include "gl/sw_raster_state.h"
#include "pixel_test_support.h"

namespace pixeltest {

struct TextureCall {
  float lodScale;
  uint32_t unit;
  float coords[3];
  float incoming[4];
  SwFragment fragment;  // as the operation received it
};

struct FogCall {
  float fog;
  SwFragment fragment;
};

struct ReadCall {
  int32_t x, y, n;  // n = 0 for a one-pixel read
};

class FragmentFake : public BareContext {
 public:
  // Draw scales and inverse read scales of 1.0, store-fragment recording.
  FragmentFake();
  ~FragmentFake();
  FragmentFake(const FragmentFake&) = delete;
  FragmentFake& operator=(const FragmentFake&) = delete;

  SwRasterState& sw() { return gc()->swRaster; }
  // Routes the store-fragment slot through __glSwStorePixelFragment, so the
  // texture, fog and next-fragment operations see the fragments.
  void useStorePixelFragment();
  // The image the read operations read: width x height pixels of four floats
  // (row 0 first); a pixel read outside it gives -1 in every channel.
  void setImage(int32_t width, int32_t height, std::vector<float> rgba);

  std::vector<SwFragment> stored;          // store-fragment calls
  std::vector<const SwDrawColorAccessor*> storedWith;
  std::vector<TextureCall> textured;       // texture calls, every unit
  std::vector<FogCall> fogged;
  std::vector<SwFragment> passed;          // next-fragment calls
  std::vector<ReadCall> reads;
  // What a texture call writes into the fragment colour: {s, t, r, unit}
  // when set, else the colour is left alone.
  bool textureWritesCoords = false;
  // A pixel read gives one colour index (the image's first channel) instead
  // of four floats, as in colour-index mode.
  bool indexMode = false;

  int32_t imageWidth = 0, imageHeight = 0;
  std::vector<float> image;

  static FragmentFake* of(GLContext* gc);
};

}  // namespace pixeltest
