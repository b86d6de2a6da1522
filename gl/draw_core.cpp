// The three draw cores: array draws, immediate-mode batches and deferred
// display-list geometry. Each records the mode and instance count, validates
// state, describes the vertex data in the draw record and stream groups,
// checks the mode against the geometry stage and transform feedback, and
// hands the draw to the device layer.
#include "gl/draw.h"

#include <bit>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/drawable.h"
#include "gl/context.h"
#include "gl/error.h"
#include "gl/deferred.h"
#include "gl/dirty.h"
#include "gl/immediate.h"
#include "gl/core_state.h"
#include "gl/validate.h"
#include "gl/vertex_state.h"

namespace {


void setModeAndInstances(GLContext* gc, uint32_t mode, uint32_t instances) {
  GLDrawState& d = gc->draw;
  if (mode != d.drawMode) {
    d.drawMode = mode;
    __glMarkGroupDirty(gc, kGLDirtyRaster, kGLDirtyPrimitiveMode);
  }
  if (instances != d.drawInstances) {
    __glMarkGroupDirty(gc, kGLDirtyTransform, kGLDirtyInstancing);
    d.drawInstances = instances;
  }
}

bool takesLines(uint32_t mode) { return mode >= GL_LINES && mode <= GL_LINE_STRIP; }

bool modeAllowed(GLContext* gc) {
  const GLDrawState& d = gc->draw;
  const uint32_t mode = d.drawMode;
  const GLProgramObject* program = gc->state.shading.currentProgram;
  const bool geometry = program && program->hasStage[kGLStageGeometry];
  if (geometry) {
    bool ok;
    switch (__glGetGeometryInputPrimitive(gc)) {
      case GL_POINTS: ok = mode == GL_POINTS; break;
      case GL_LINES: ok = takesLines(mode); break;
      case GL_TRIANGLES: ok = mode >= GL_TRIANGLES && mode <= GL_TRIANGLE_FAN; break;
      case GL_LINES_ADJACENCY: ok = mode == GL_LINES_ADJACENCY || mode == GL_LINE_STRIP_ADJACENCY; break;
      case GL_TRIANGLES_ADJACENCY:
        ok = mode == GL_TRIANGLES_ADJACENCY || mode == GL_TRIANGLE_STRIP_ADJACENCY;
        break;
      default: ok = false;
    }
    if (!ok) return false;
    if (!d.transformFeedbackActive) return true;
    switch (d.transformFeedbackMode) {
      case GL_POINTS: return d.geometryOutputPrimitive == GL_POINTS;
      case GL_LINES: return d.geometryOutputPrimitive == GL_LINE_STRIP;
      case GL_TRIANGLES: return d.geometryOutputPrimitive == GL_TRIANGLE_STRIP;
      default: return false;
    }
  }
  if (!d.transformFeedbackActive) return true;
  if (!program || !program->hasStage[kGLStageVertex]) return false;
  switch (d.transformFeedbackMode) {
    case GL_POINTS: return mode == GL_POINTS;
    case GL_LINES: return takesLines(mode);
    case GL_TRIANGLES: return mode >= GL_TRIANGLES && mode <= GL_POLYGON;
    default: return false;
  }
}

// A draw the mode check or an invalid enabled assembly program refuses:
// GL_INVALID_OPERATION, and nothing is drawn.
bool drawRefused(GLContext* gc) {
  if (modeAllowed(gc) && !__glARBProgramInvalid(gc)) return false;
  __glSetErrorOn(gc, GL_INVALID_OPERATION);
  return true;
}

// Steps 4 to 7 of every draw, after its record is built.
void issueDraw(GLContext* gc) {
  GLDrawState& d = gc->draw;
  ++gc->drawsSinceFinish;
  if (drawRefused(gc)) return;
  __glDeviceCall<kDevCollectDrawSurfaces>(gc);
  if (d.drawBlockFlags & kGLDrawBlockMask) {
    uint64_t flags = 0;
    if (__glDeviceHas<kDevGetDeviceFlags>(gc)) __glQueryDeviceFlags(gc, &flags);
    d.drawBlockFlags &= ~0x600u;
  } else {
    __glDeviceCall<kDevPrepareDraw>(gc, d.drawMode);
    // The device may have switched to the software functions for this draw.
    if (!d.drawFallback && !d.skipDraw) __glCurrentDeviceCall<kDevEmitPrimitive>(gc);
    __glDeviceCall<kDevEndDraw>(gc);
  }
  ++d.batchCount;
}

bool sameStreamDesc(const GLStreamDesc& a, const GLStreamDesc& b) {
  return a.group == b.group && a.attribute == b.attribute && a.offset == b.offset &&
         a.components == b.components && a.bytes == b.bytes && a.type == b.type &&
         a.normalized == b.normalized && a.integer == b.integer && a.divisor == b.divisor;
}

// One stream group from interleaved float vertices: descriptors walk the
// vertex from offset 0, each the lowest stored attribute at the running offset.
// offsetOf(a) and sizeOf(a) give attribute a's place and words in a vertex.
template <class OffsetOf, class SizeOf>
void describeInterleaved(GLContext* gc, uint32_t stored, OffsetOf offsetOf, SizeOf sizeOf,
                         uint32_t strideWords, const void* base, void* handle) {
  GLDrawState& d = gc->draw;
  GLStreamGroup& g = d.streamGroups[0];
  // The generation moves only when the layout differs from the one the
  // groups hold: the batches of one glBegin/glEnd layout keep it.
  const uint32_t stride = strideWords * 4, previousCount = g.count;
  bool changed = d.streamGroupCount != 1 || g.stride != stride || g.divisor != 0;
  d.streamGroupCount = 1;
  g.buffer = handle;
  g.base = base;
  g.stride = stride;
  g.divisor = 0;
  g.count = 0;
  const uint32_t attribs = stored & ~kGLDrawEdgeFlagBit;
  // Each step takes an attribute of nonzero size at a strictly larger offset,
  // so no attribute is taken twice and the walk ends when none is left.
  uint32_t r = 0;
  for (uint32_t k = 0; k < kGLMaxStreamDescs; ++k) {
    uint32_t j = kGLAttribCount;
    for (uint32_t bits = attribs; bits; bits &= bits - 1) {
      const uint32_t a = std::countr_zero(bits);
      if (offsetOf(a) == r) {
        j = a;
        break;
      }
    }
    if (j == kGLAttribCount) break;  // the attributes do not tile the vertex
    const uint8_t size = sizeOf(j);
    if (size == 0) break;
    GLStreamDesc s{};
    s.group = 0;
    s.attribute = uint8_t(j);
    s.offset = uint64_t(r) * 4;
    if (j == kGLAttribColor && size == 1) {
      s.components = 4;
      s.type = GL_UNSIGNED_BYTE;
      s.normalized = 1;
      s.bytes = 4;
    } else {
      s.components = size;
      s.type = GL_FLOAT;
      s.bytes = size * 4;
    }
    GLStreamDesc& held = g.descs[k];
    changed = changed || k >= previousCount || !sameStreamDesc(held, s);
    held = s;
    r += size;
    g.count = k + 1;
  }
  if (changed || g.count != previousCount) ++d.streamGeneration;
}

void setIndices(GLDrawRecord& r, uint32_t count, const void* pointer, void* handle) {
  r.indexCount = count;
  if (count) {
    r.indexType = GL_UNSIGNED_SHORT;
    r.indexPointer = pointer;
    r.indexBuffer = handle;
  } else {
    r.indexPointer = nullptr;
    r.indexBuffer = nullptr;
  }
  r.indexOffset = 0;
}

}  // namespace

uint32_t __glMapIndexedPrimitive(uint32_t mode) {
  switch (mode) {
    case GL_LINES:
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
      return GL_LINES;
    case GL_TRIANGLES:
    case GL_TRIANGLE_STRIP:
    case GL_TRIANGLE_FAN:
    case GL_QUAD_STRIP:
    case GL_POLYGON:
      return GL_TRIANGLES;
    default:
      return mode;
  }
}

uint32_t __glGetGeometryInputPrimitive(GLContext* gc) {
  // Without the slot no geometry shader can be bound.
  if (!__glDeviceHas<kDevGetGeometryInputPrimitive>(gc)) return GL_INVALID_ENUM;
  return __glDeviceCall<kDevGetGeometryInputPrimitive>(gc);
}

void __glBuildImmediateDrawRecord(GLContext* gc, uint32_t, void* indexBufferHandle,
                                  void* extraHandle) {
  GLImmediateState& im = gc->imm;
  GLDrawRecord& r = gc->draw.drawRecord;
  const uint32_t skip = im.immDrawSkip;
  const uint32_t total = im.immSlots[kGLAttribPosition].count;
  const float* base = im.immVertexStart + size_t(skip) * im.immStride;

  r.vertexCount = total > skip ? total - skip : 0;
  r.firstVertex = 0;
  r.vertexData = base;
  setIndices(r, im.immIndexCount, im.immIndexBase, indexBufferHandle);
  r.streamMask = im.immPresentMask & ~kGLDrawEdgeFlagBit;
  r.constantMask = im.immActiveMask & ~(kGLDrawPositionBit | kGLDrawEdgeFlagBit) & ~r.streamMask;
  r.edgeFlags = (im.immPresentMask & kGLDrawEdgeFlagBit) ? im.immEdgeFlags + skip : nullptr;

  // The slots give the layout directly, as bytes like a list's geometry.
  describeInterleaved(
      gc, r.streamMask, [&im](uint32_t a) { return uint8_t(im.immSlots[a].offset); },
      [&im](uint32_t a) { return uint8_t(im.immSlots[a].size); }, im.immStride, base,
      extraHandle);
  r.source = kGLDrawSourceImmediate;
  r.allBuffers = 0;
}

void __glBuildListDrawRecord(GLContext* gc, const GLListGeometry* geometry,
                             const float* vertexData, uint32_t vertexCount, uint32_t indexCount,
                             const uint16_t* indexData, void* extraHandle1, void*) {
  GLDrawRecord& r = gc->draw.drawRecord;
  r.vertexCount = vertexCount;
  r.firstVertex = 0;
  r.vertexData = vertexData;
  setIndices(r, indexCount, indexData, extraHandle1);
  r.streamMask = geometry->storedMask & ~kGLDrawEdgeFlagBit;
  uint32_t drawMask = gc->imm.immNeededMask;
  const uint32_t p = geometry->primitive;
  if (p != GL_TRIANGLES && p != GL_QUADS && p != GL_POLYGON && p != GL_TRIANGLES_ADJACENCY)
    drawMask &= ~kGLDrawEdgeFlagBit;
  r.constantMask = drawMask & ~(kGLDrawPositionBit | kGLDrawEdgeFlagBit) & ~r.streamMask;
  r.edgeFlags = (geometry->storedMask & kGLDrawEdgeFlagBit) ? geometry->edgeFlags : nullptr;
  const uint8_t* offsets = geometry->attribOffset;
  const uint8_t* sizes = geometry->attribSize;
  describeInterleaved(
      gc, r.streamMask, [offsets](uint32_t a) { return offsets[a]; },
      [sizes](uint32_t a) { return sizes[a]; }, geometry->vertexSize, vertexData, nullptr);
  r.source = kGLDrawSourceList;
  r.allBuffers = 0;
}

void __glFlushImmediateVertices(GLContext* gc) {
  GLImmediateState& im = gc->imm;
  uint32_t mode = im.immBatchMode;
  if (im.immIndexCount) mode = __glMapIndexedPrimitive(mode);
  setModeAndInstances(gc, mode, 1);
  __glValidateAndEmit(gc);
  __glBuildImmediateDrawRecord(gc, mode, nullptr, nullptr);
  issueDraw(gc);
}

void __glValidateDraw(GLContext* gc, const GLListGeometry* geometry) {
  if (gc->beginEndState == kGLVerticesPending) __glFlushPendingVertices(gc);
  if (gc->state.deferredFlags) __glApplyDeferredCurrent(gc);
  GLImmediateState& im = gc->imm;
  if (im.immNeededStale) {
    __glComputeNeededAttribs(gc);
    im.immNeededStale = 0;
  }
  if (!geometry) return;
  const GLPolygonState& poly = gc->state.polygon;
  const bool lineOrPoint = geometry->primitive == GL_POINTS || takesLines(geometry->primitive);
  const bool indexed = geometry->indexCount > 0 &&
                       (lineOrPoint || (poly.polygonModeFront == GL_FILL &&
                                        poly.polygonModeBack == GL_FILL));
  // Without its index list a geometry is drawn in its own mode.
  setModeAndInstances(gc, indexed ? __glMapIndexedPrimitive(geometry->primitive) : geometry->primitive, 1);
  __glValidateAndEmit(gc);

  if (!indexed && geometry->batchCount > 1 && geometry->batches) {
    for (uint32_t i = 0; i < geometry->batchCount; ++i) {
      const GLListGeometryBatch& b = geometry->batches[i];
      __glBuildListDrawRecord(gc, geometry, b.vertexData, b.vertexCount, 0, nullptr, nullptr,
                              nullptr);
      issueDraw(gc);
    }
    return;
  }
  __glBuildListDrawRecord(gc, geometry, geometry->vertexData, geometry->vertexCount,
                          indexed ? geometry->indexCount : 0,
                          indexed ? geometry->indices : nullptr, nullptr, nullptr);
  issueDraw(gc);
}

void __glValidateArrayDraw(GLContext* gc, uint32_t mode, uint32_t instances) {
  setModeAndInstances(gc, mode, instances);
  __glValidateAndEmit(gc);
  __glBuildArrayDrawRecord(gc, mode);
  if (gc->draw.drawFallback) {
    // The command redraws through immediate mode, unless the draw is
    // refused: then nothing is redrawn and the current values stay.
    if (drawRefused(gc)) {
      ++gc->drawsSinceFinish;
      gc->draw.drawFallback = 0;
    }
    return;
  }
  issueDraw(gc);
}
