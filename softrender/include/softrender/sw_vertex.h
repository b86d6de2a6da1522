// The software rasteriser's vertex record: a vertex after transformation
// and clipping, in window coordinates, with its colours and texture
// coordinates.
#pragma once

#include <cstdint>

struct SwVertex {
  float x, y, z;  // window coordinates
  float w;        // clip-space w
  float* color;   // the current colour: one of the four below
  float* secondary;
  float frontColor[4];
  float backColor[4];
  float frontSecondary[4];
  float backSecondary[4];
  float texCoords[8][4];  // s, t, r, q per unit
  float fog;
  uint8_t edgeFlag;
  uint32_t clipCode;
};
