// The software rasteriser's vertex record: one vertex of a primitive in
// window coordinates with both colour sets, its texture coordinates, fog
// coordinate, point size and edge flag.
#pragma once

#include <cstdint>

struct SwVertex {
  float x, y, z;   // window coordinates
  float rhw;       // 1 / clip-space w
  float w;         // clip-space w
  float* color;    // the current colour: one of the four below
  float* secondary;
  // Front, back, front secondary and back secondary colours in a row: face f
  // picks entry f for the colour and f + 2 for the secondary colour.
  float frontColor[4];
  float backColor[4];
  float frontSecondary[4];
  float backSecondary[4];
  float texCoords[8][4];  // s, t, r, q per unit
  float fog;
  float pointSize;
  int32_t edgeFlag;  // non-zero: the edge starting here is a boundary edge
};
