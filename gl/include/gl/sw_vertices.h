// The software rasteriser's vertex arrays inside the context: the vertices
// the GPU transformed and the device layer read back for a software pass,
// their layout, their clip codes and the user clip planes in the spaces the
// rasteriser clips in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/state.h"

// Attributes of a software vertex: window position, point size, colours
// 0-3, fog, texture coordinates 0-7.
inline constexpr uint32_t kSwVertexAttributes = 15;
inline constexpr uint32_t kSwAttribPosition = 0;
inline constexpr uint32_t kSwAttribPointSize = 1;
inline constexpr uint32_t kSwAttribColor0 = 2;
inline constexpr uint32_t kSwAttribFog = 6;
inline constexpr uint32_t kSwAttribTexCoord0 = 7;
inline constexpr uint32_t kSwTexCoords = 8;

// Bits of the vertex format word; the texture-coordinate count sits in bits
// 8-15 and coordinate j's component code in bits 16 + 2j (2 components 0,
// 3 components 1, 4 components 2, 1 component 3).
inline constexpr uint32_t kSwFormatBase = 0x4;
inline constexpr uint32_t kSwFormatPointSize = 0x20;
inline constexpr uint32_t kSwFormatColor0 = 0x40;
inline constexpr uint32_t kSwFormatColor1 = 0x80;
inline constexpr uint32_t kSwFormatFog = 0x2000;
inline constexpr uint32_t kSwFormatTexCountShift = 8;
inline constexpr uint32_t kSwFormatTexCodeShift = 16;

// Clip code bits of a vertex: the six frustum sides, then one bit per clip
// distance 0-5 that is negative.
inline constexpr uint32_t kSwClipLeft = 0x1;
inline constexpr uint32_t kSwClipRight = 0x2;
inline constexpr uint32_t kSwClipTop = 0x4;
inline constexpr uint32_t kSwClipBottom = 0x8;
inline constexpr uint32_t kSwClipNear = 0x10;
inline constexpr uint32_t kSwClipFar = 0x20;
inline constexpr uint32_t kSwClipDistance0 = 0x40;

struct SwVertexArrays {
  // The three growable buffers with their capacities in bytes: transformed
  // vertices (vertexSize bytes each), the captured vertices as the GPU wrote
  // them (rawStride bytes each) and one clip code (u32) per vertex.
  uint8_t* transformed;
  uint32_t transformedCapacity;
  uint8_t* raw;
  uint32_t rawCapacity;
  uint32_t* clipCodes;
  uint32_t clipCodeCapacity;
  // The clip-space x, y, z, w of every vertex, and a copy of an indexed
  // draw's indices when they come from an element buffer.
  float* clipCoordinates;
  uint32_t clipCoordinateCapacity;
  uint8_t* indexCopy;
  uint32_t indexCopyCapacity;

  uint32_t format;  // kSwFormat* with the texture-coordinate count and codes
  uint32_t offsets[kSwVertexAttributes];     // bytes from the vertex start
  uint32_t components[kSwVertexAttributes];  // 0 for an attribute the vertex lacks
  uint32_t present;  // bit a: the vertex program writes attribute a
  uint32_t vertexSize;                       // bytes
  uint32_t rawStride;                        // bytes of one captured vertex
  uint32_t clipAnd;  // AND and OR of the vertices' clip codes
  uint32_t clipOr;
  uint32_t count;    // vertices in the buffers in use
  uint8_t valid;     // the buffers in use hold this pass's vertices

  // The buffers the rasteriser reads: the three above while valid.
  const uint8_t* vertices;
  const uint8_t* rawVertices;
  const uint32_t* codes;
  const float* clip;  // 4 floats per vertex, indexed like the vertices
  // The indexed draw's index list as the CPU reads it, and how many of its
  // indices can be read; null and 0 for a sequential draw.
  const void* indices;
  uint32_t indexCount;

  // The enabled user clip planes transformed for the rasteriser: into the
  // [0, 1] cube the projection and bias give, and further into window
  // coordinates.
  float clipPlanes[kGLMaxClipPlaneRecords][4];
  float windowClipPlanes[kGLMaxClipPlaneRecords][4];
};
