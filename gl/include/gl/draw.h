// The draw cores and the description of a draw that the device layer reads:
// the draw record, the stream groups (one per vertex buffer) and their
// attribute descriptors, and the context words of the draw in progress.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;

inline constexpr int kGLMaxStreamGroups = 32;
inline constexpr int kGLMaxStreamDescs = 32;

// Where the vertices of a draw come from (GLDrawRecord::source).
inline constexpr uint32_t kGLDrawSourceImmediate = 0;
inline constexpr uint32_t kGLDrawSourceList = 1;
inline constexpr uint32_t kGLDrawSourceArrays = 2;

// Attribute mask bits with a meaning of their own in draw masks.
inline constexpr uint32_t kGLDrawPositionBit = 0x1;
inline constexpr uint32_t kGLDrawEdgeFlagBit = 0x40;
inline constexpr uint32_t kGLDrawGeneric0Bit = 0x10000;

// drawBlockFlags bits that drop a draw without an error.
inline constexpr uint32_t kGLDrawBlockMask = 0x37e600;
inline constexpr uint32_t kGLDrawBlockFramebufferIncomplete = 0x100000;
inline constexpr uint32_t kGLDrawBlockSamplerConflict = 0x80000;  // does not drop


// One attribute of a vertex buffer.
struct GLStreamDesc {
  uint8_t group;      // index of its GLStreamGroup
  uint8_t attribute;  // attribute number
  uint64_t offset;    // byte offset in the vertex (immediate, list, client arrays) or the buffer
  int32_t components;
  int32_t bytes;  // size of one element
  uint32_t type;  // GL type enum
  uint8_t normalized;
  uint8_t integer;
  uint32_t divisor;
};

// One vertex buffer of a draw; descriptors sorted by offset.
struct GLStreamGroup {
  GLStreamDesc descs[kGLMaxStreamDescs];
  uint32_t count;    // descriptors in use
  uint32_t stride;   // bytes
  uint32_t divisor;  // instance divisor of the group
  const void* base;  // client memory, null for buffer objects
  void* buffer;      // buffer storage handle, the immediate buffer's extra handle, or null
};

struct GLDrawRecord {
  uint32_t indexType;  // GL_UNSIGNED_SHORT for immediate and list geometry
  const void* indexPointer;
  void* indexBuffer;  // storage handle of the element buffer, or null
  uint64_t indexOffset;
  const uint8_t* edgeFlags;  // client memory, or null
  const void* vertexData;    // immediate or list vertices, null for arrays
  uint32_t constantMask;     // needed attributes taken from the current values
  uint32_t streamMask;       // streamed attributes (never the edge flag)
  uint32_t indexCount;       // 0 for non-indexed draws
  uint32_t firstVertex;
  uint32_t vertexCount;
  uint32_t source;     // kGLDrawSource*
  uint8_t allBuffers;  // every streamed array is fetched directly from a buffer object
};

// The context words of the draw in progress (GLContext::draw).
struct GLDrawState {
  uint32_t drawMode;       // GL primitive mode of the current draw
  uint32_t drawInstances;  // 1 for non-instanced draws
  uint32_t streamGroupCount;
  // Counts the rebuilds of the stream groups' layout (group count, strides,
  // divisors and attribute descriptors); the draws of unchanged arrays keep it.
  uint32_t streamGeneration;
  GLStreamGroup streamGroups[kGLMaxStreamGroups];
  uint8_t drawFallback;      // an array cannot be fetched directly: redraw through immediate mode
  uint8_t streamsUnchanged;  // the previous draw's stream groups still match the arrays
  GLDrawRecord drawRecord;
  uint32_t batchCount;      // draws handed to the device layer
  uint32_t drawBlockFlags;  // conditions under which draws and clears are dropped

  // Parameters the array draw commands set before they call the array core.
  uint32_t drawIndexCount;  // 0 for non-indexed draws
  uint32_t drawFirst;       // first vertex or index
  uint32_t drawCount;       // number of vertices
  uint32_t drawIndexType;
  const void* drawIndices;  // client pointer, or the offset into the element buffer

  // Transform feedback and geometry-stage state the mode check reads, kept
  // by the transform-feedback and program commands.
  uint8_t transformFeedbackActive;
  uint8_t savedTransformFeedbackActive;  // kept while the driver's own draws pause it
  uint32_t transformFeedbackMode;     // GL_POINTS, GL_LINES or GL_TRIANGLES
  uint32_t geometryOutputPrimitive;   // output primitive of the geometry stage in use

  // Set by the device's draw preparation when the draw cannot be made (its
  // vertex data could not be staged): the emitter is not called.
  uint8_t skipDraw;

  // Written by the device's per-draw overlay hook: its answer (the draw is
  // to be skipped when non-zero), and the scissor box it asks the draw to
  // use instead of the application's while the override byte is set. The
  // overlay word and 64-bit cookie go to the platform with every request.
  uint8_t overlaySkip;
  uint8_t scissorOverride;
  int32_t scissorOverrideBox[4];  // x, y, width, height
  uint32_t overlayWord;
  uint64_t overlayCookie;
};

// One batch of deferred display-list geometry.
struct GLListGeometryBatch {
  const float* vertexData;
  uint32_t vertexCount;
};

// Deferred display-list geometry as the display-list module records it.
struct GLListGeometry {
  uint32_t primitive;
  uint32_t indexCount;
  const uint16_t* indices;
  const float* vertexData;
  uint32_t vertexCount;
  uint32_t batchCount;
  const GLListGeometryBatch* batches;
  uint32_t storedMask;       // attributes stored in each vertex (bit 0x40: edge flags)
  const uint8_t* edgeFlags;  // one per vertex, or null
  uint32_t vertexSize;       // floats per vertex
  uint8_t attribOffset[32];  // floats from the vertex start
  uint8_t attribSize[32];    // floats; a primary colour of size 1 is one packed word
  uint32_t streamCount;
};

// The three draw cores.
void __glValidateArrayDraw(GLContext* gc, uint32_t mode, uint32_t instances);
void __glFlushImmediateVertices(GLContext* gc);
void __glValidateDraw(GLContext* gc, const GLListGeometry* geometry);

// Builders of the draw record and stream groups.
void __glBuildImmediateDrawRecord(GLContext* gc, uint32_t mode, void* indexBufferHandle,
                                  void* extraHandle);
void __glBuildArrayDrawRecord(GLContext* gc, uint32_t mode);
void __glBuildListDrawRecord(GLContext* gc, const GLListGeometry* geometry, const float* vertexData,
                             uint32_t vertexCount, uint32_t indexCount, const uint16_t* indexData,
                             void* extraHandle1, void* extraHandle2);
uint32_t __glGetGeometryInputPrimitive(GLContext* gc);

// The primitive an indexed immediate or list draw is made with.
uint32_t __glMapIndexedPrimitive(uint32_t mode);
