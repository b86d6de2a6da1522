// The stream fields of the software rasteriser: the packed vertices the draw
// path read back, their layout, the draw's index list and edge flags, and the
// clip codes and clip coordinates of every vertex; the stream set-up, the
// vertex fetch and the raster position from the stream.
#pragma once

#include <cstdint>

struct GLContext;
struct SwVertex;

// Bits of the vertex format word (SwVertexLayout).
inline constexpr uint32_t kSwLayoutPosition = 0x1;
inline constexpr uint32_t kSwLayoutPointSize = 0x2;
inline constexpr uint32_t kSwLayoutColor = 0x4;
inline constexpr uint32_t kSwLayoutSecondary = 0x8;
inline constexpr uint32_t kSwLayoutFog = 0x10;
inline constexpr uint32_t kSwLayoutUnit0 = 0x20;  // << u
inline constexpr uint32_t kSwLayoutUnitSizeShift = 13;  // + 2u: components - 1
inline constexpr uint32_t kSwLayoutUnitCountShift = 29;
using SwVertexLayout = uint32_t;

// The number of texture units a format word describes: the count field, or
// eight when unit 7 carries coordinates (the three-bit field cannot say 8).
constexpr uint32_t __glSwLayoutUnits(SwVertexLayout f) {
  return (f & (kSwLayoutUnit0 << 7)) ? 8u : f >> kSwLayoutUnitCountShift;
}

struct SwStreamDescriptor {
  uint32_t offset;  // bytes from the vertex start
  uint32_t type;    // GL_FLOAT
  uint32_t components;
};
inline constexpr uint32_t kSwMaxStreamDescriptors = 16;

// Where each group of a packed vertex sits, in floats from its start: the
// fetch reads a group only where the draw path wrote it.
struct SwStreamGroups {
  uint32_t pointSize;
  uint32_t color[4];  // primary, secondary, back primary, back secondary
  uint32_t fog;
  uint32_t unit[8];
  uint32_t unitComponents[8];
  uint8_t hasBackColor, hasBackSecondary;  // two-sided lighting with the group written
};

struct SwStream {
  SwVertexLayout format;
  const float* vertices;
  uint32_t stride;  // bytes
  uint32_t vertexCount;
  uint8_t sequential;
  uint32_t elementCount;
  uint32_t indexSize;  // 1, 2 or 4
  const void* indices;
  const int8_t* edgeFlags;  // indexed like the stream; null: every flag 1
  uint32_t clipLayout;
  const uint32_t* clipCodes;
  const float* clipCoords;  // 4 per vertex, or null
  SwStreamDescriptor descriptors[kSwMaxStreamDescriptors];
  uint32_t descriptorCount;
  SwStreamGroups groups;
};

uint32_t __glSwSetupVertexLayout(GLContext* gc);
// Fills `out` from the packed vertex at `src` (edge flag sign-extended).
void __glSwFetchVertex(GLContext* gc, SwVertex* out, const float* src, int8_t edgeFlag);
// The raster position from the first vertex of the stream.
void __glSwFetchRasterPos(GLContext* gc);
