// The draw record of an array draw: the enabled arrays grouped into vertex
// buffers (one stream group per buffer or interleaved client block).
#include <bit>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdlib>

#include "gl/context.h"
#include "gl/array_draw.h"
#include "gl/draw.h"
#include "gl/immediate.h"

namespace {

bool fetchedDirectly(const GLContext* gc, uint32_t type) {
  if (gc->limits.vertexAttribTypeMask & (1u << (type % 32))) return false;
  return type != GL_UNSIGNED_INT_2_10_10_10_REV && type != GL_INT_2_10_10_10_REV &&
         type != 0x1410 && type != 0x1411;
}

// The data source of an array: its buffer's storage handle, or null for
// client memory (and for a buffer without storage).
void* storageOf(const GLVertexArrayState& vs, uint32_t i) {
  const GLBufferObject* b = vs.arrays[i].bufferName ? vs.buffers[i] : nullptr;
  return b ? b->hw : nullptr;
}

// The stream groups of the enabled arrays laid out anew: the arrays or
// their formats changed since the last draw. Apart from the refresh of an
// unchanged layout, which every draw makes.
[[gnu::noinline]] void describeArrays(GLContext* gc, const GLVertexArrayState& vs,
                                      uint32_t enabled) {
  GLDrawState& d = gc->draw;
  GLDrawRecord& r = d.drawRecord;
  d.streamsUnchanged = 0;
  ++d.streamGeneration;
  uint32_t toStream = enabled & ~kGLDrawEdgeFlagBit;
  if (enabled & kGLDrawGeneric0Bit) toStream &= ~kGLDrawPositionBit;
  r.allBuffers = 1;
  uint32_t groups = 0;

  for (uint32_t bits = toStream; bits; bits &= bits - 1) {
    const uint32_t i = std::countr_zero(bits);
    const GLVertexArrayRecord& a = vs.arrays[i];
    if (a.effectiveStride == 0) {
      r.constantMask |= 1u << i;
      continue;
    }
    if (a.effectiveStride < a.elementBytes) {
      d.drawFallback = 1;
      return;
    }
    void* handle = storageOf(vs, i);
    if (!handle || !fetchedDirectly(gc, a.type)) r.allBuffers = 0;
    const uint64_t pointer = reinterpret_cast<uintptr_t>(a.pointer);

    GLStreamGroup* joined = nullptr;
    for (uint32_t gi = 0; gi < groups; ++gi) {
      GLStreamGroup& g = d.streamGroups[gi];
      if (g.buffer != handle) continue;
      const uint64_t last = g.descs[g.count - 1].offset;
      const int64_t distance = int32_t(uint32_t(pointer) - uint32_t(last));
      if (g.stride == a.effectiveStride && uint64_t(std::llabs(distance)) < g.stride &&
          g.divisor == a.divisor && g.count < kGLMaxStreamDescs)
        joined = &g;
      break;  // only the first group of the same source is tried
    }
    if (!joined) {
      if (groups == kGLMaxStreamGroups) {
        d.drawFallback = 1;
        return;
      }
      joined = &d.streamGroups[groups];
      joined->count = 0;
      joined->stride = a.effectiveStride;
      joined->divisor = a.divisor;
      joined->base = a.pointer;
      joined->buffer = handle;
      ++groups;
    }
    GLStreamGroup& g = *joined;
    uint32_t at = g.count;
    while (at > 0 && g.descs[at - 1].offset > pointer) {
      g.descs[at] = g.descs[at - 1];
      --at;
    }
    GLStreamDesc& s = g.descs[at];
    s = GLStreamDesc{};
    s.group = uint8_t(joined - d.streamGroups);
    s.attribute = uint8_t(i);
    s.offset = pointer;
    s.components = a.size;
    s.type = a.type;
    s.normalized = a.normalized;
    s.integer = a.integer;
    s.divisor = a.divisor;
    s.bytes = int32_t(a.elementBytes);  // a packed or BGRA element is one 4-byte word
    ++g.count;
    if (pointer < reinterpret_cast<uintptr_t>(g.base)) g.base = a.pointer;
  }

  for (uint32_t gi = 0; gi < groups; ++gi) {
    GLStreamGroup& g = d.streamGroups[gi];
    // An array in a buffer object that has no storage yet holds an offset,
    // not an address: like a buffer's, its group has no client base, and
    // there is nothing to read.
    if (g.buffer || vs.arrays[g.descs[0].attribute].bufferName) {
      g.base = nullptr;
      continue;
    }
    const uint64_t first = g.descs[0].offset;
    for (uint32_t k = 0; k < g.count; ++k) g.descs[k].offset -= first;
    g.base = reinterpret_cast<const void*>(uintptr_t(first));
  }
  d.streamGroupCount = groups;
  r.source = kGLDrawSourceArrays;
}

}  // namespace

void __glBuildArrayDrawRecord(GLContext* gc, uint32_t mode) {
  GLDrawState& d = gc->draw;
  GLDrawRecord& r = d.drawRecord;
  const GLVertexArrayState* vsp = gc->vertexArrays.currentArrayState;
  if (!vsp) vsp = &gc->vertexArrays.defaultArrayState;
  const GLVertexArrayState& vs = *vsp;
  const uint32_t enabled = vs.enabledMask;
  const uint32_t drawMask = gc->imm.immNeededMask & __glImmPrimitiveMask(mode);

  r.streamMask = enabled & ~kGLDrawEdgeFlagBit;
  r.constantMask = drawMask & ~(kGLDrawPositionBit | kGLDrawEdgeFlagBit) & ~r.streamMask;
  r.vertexData = nullptr;
  r.edgeFlags = (enabled & kGLDrawEdgeFlagBit) && vs.arrays[kGLAttribEdgeFlag].bufferName == 0
                    ? static_cast<const uint8_t*>(vs.arrays[kGLAttribEdgeFlag].pointer)
                    : nullptr;

  r.indexCount = d.drawIndexCount;
  r.indexPointer = nullptr;
  r.indexBuffer = nullptr;
  r.indexOffset = 0;
  if (r.indexCount) {
    r.indexType = d.drawIndexType;
    GLBufferObject* element = __glCurrentElementBuffer(gc, nullptr);
    if (element) {
      r.indexBuffer = element->hw;
      r.indexOffset = reinterpret_cast<uintptr_t>(d.drawIndices);
    } else {
      r.indexPointer = d.drawIndices;
    }
  }
  r.firstVertex = d.drawFirst;
  r.vertexCount = d.drawCount;

  if (d.streamsUnchanged && r.source == kGLDrawSourceArrays) {
    for (uint32_t gi = 0; gi < d.streamGroupCount; ++gi) {
      GLStreamGroup& g = d.streamGroups[gi];
      const uint32_t a = g.descs[0].attribute;
      if (void* handle = storageOf(vs, a)) {
        g.buffer = handle;
        g.base = nullptr;
      } else {
        g.buffer = nullptr;
        g.base = vs.arrays[a].bufferName ? nullptr : vs.arrays[a].pointer;
      }
    }
    return;
  }

  describeArrays(gc, vs, enabled);
}
