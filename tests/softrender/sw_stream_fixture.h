// A software context with a clip state and a read-back stream the tests
// describe: clip-space vertices, the attribute groups each packed vertex
// holds, the draw's index list and edge flags. Window positions, clip codes
// and the discard and clip words are computed as the draw path computes
// them. Feedback records are parsed back into primitives.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gl/draw.h"
#include "gl/feedback.h"
#include "gl/raster_pos.h"
#include "gl/sw_vertices.h"
#include "softrender/sw_clip.h"
#include "softrender/sw_span.h"
#include "softrender/sw_stream.h"
#include "softrender/sw_vertex.h"
#include "sw_fixture.h"

namespace swtest {

using Clip4 = std::array<float, 4>;

// One group of the packed vertex: an attribute (kSwAttrib*) with its
// component count; `written` false for a texture set the program leaves out.
struct Group {
  uint32_t attribute;
  uint32_t components;
  bool written = true;
};

// The value the fixture stores for component c of attribute a of vertex i.
inline float attributeValue(uint32_t i, uint32_t a, uint32_t c) {
  return float(i) + 0.1f * float(a) + 0.01f * float(c + 1);
}

class StreamFixture : public SwFixture {
 public:
  StreamFixture() {
    EXPECT_TRUE(attach());
    __glSwCreateClipState(gc(), &gc()->swClipState);
    rs()->clipState = static_cast<SwClipState*>(gc()->swClipState);
    GLCoreState& s = gc()->state;
    s.viewport.viewport[0] = 0;
    s.viewport.viewport[1] = 0;
    s.viewport.viewport[2] = 8;
    s.viewport.viewport[3] = 8;
    s.depth.depthRange[0] = 0.0;
    s.depth.depthRange[1] = 1.0;
    s.polygon.polygonModeFront = s.polygon.polygonModeBack = GL_FILL;
    s.polygon.frontFace = GL_CCW;
    s.polygon.cullFaceMode = GL_BACK;
    s.line.lineWidth = 1.0f;
    s.point.pointSize = 1.0f;
    s.clip.enabledMask = 0;
    gc()->feedback.feedbackType = GL_3D_COLOR;
  }
  ~StreamFixture() {
    __glSwFreeClipState(gc(), &gc()->swClipState);
    if (rs()) rs()->clipState = nullptr;
  }

  // Describes the stream: every vertex's clip coordinates and the groups.
  void setStream(const std::vector<Clip4>& clip, const std::vector<Group>& groups = {},
                 const std::vector<uint32_t>& distanceCodes = {}) {
    SwVertexArrays& sw = gc()->swVertices;
    sw.format = kSwFormatBase;
    sw.present = 1u << kSwAttribPosition;
    for (uint32_t a = 0; a < kSwVertexAttributes; ++a) sw.offsets[a] = sw.components[a] = 0;
    uint32_t size = 16;
    sw.components[kSwAttribPosition] = 4;
    uint32_t sets = 0;
    for (const Group& g : groups) {
      sw.offsets[g.attribute] = size;
      sw.components[g.attribute] = g.components;
      if (g.written) sw.present |= 1u << g.attribute;
      size += 4 * g.components;
      if (g.attribute == kSwAttribPointSize) sw.format |= kSwFormatPointSize;
      if (g.attribute == kSwAttribColor0) sw.format |= kSwFormatColor0;
      if (g.attribute == kSwAttribColor0 + 1) sw.format |= kSwFormatColor1;
      if (g.attribute == kSwAttribFog) sw.format |= kSwFormatFog;
      if (g.attribute >= kSwAttribTexCoord0) {
        const uint32_t j = g.attribute - kSwAttribTexCoord0;
        const uint32_t code = g.components == 1 ? 3 : g.components == 3 ? 1 : g.components == 4 ? 2 : 0;
        if (g.written) sw.format |= code << (kSwFormatTexCodeShift + 2 * j);
        sets = j + 1;
      }
    }
    sw.format |= sets << kSwFormatTexCountShift;
    sw.vertexSize = size;
    const uint32_t n = uint32_t(clip.size());
    vertices_.assign(size_t(n) * size / 4 + 1, 0.0f);
    codes_.assign(n + 1, 0);
    clipCoords_.assign(size_t(n) * 4 + 4, 0.0f);
    uint32_t all = ~0u, any = 0;
    for (uint32_t i = 0; i < n; ++i) {
      float* v = vertices_.data() + size_t(i) * size / 4;
      const Clip4& c = clip[i];
      window(c, v);
      for (const Group& g : groups)
        for (uint32_t k = 0; k < g.components; ++k)
          v[sw.offsets[g.attribute] / 4 + k] = attributeValue(i, g.attribute, k);
      uint32_t code = 0;
      if (c[0] < -c[3]) code |= kSwClipLeft;
      if (c[0] > c[3]) code |= kSwClipRight;
      if (c[1] > c[3]) code |= kSwClipTop;
      if (c[1] < -c[3]) code |= kSwClipBottom;
      if (c[2] < -c[3]) code |= kSwClipNear;
      if (c[2] > c[3]) code |= kSwClipFar;
      if (i < distanceCodes.size()) code |= distanceCodes[i];
      codes_[i] = code;
      memcpy(clipCoords_.data() + 4 * i, c.data(), 16);
      all &= code;
      any |= code;
    }
    sw.clipAnd = n ? all : 0;
    sw.clipOr = any;
    sw.count = n;
    sw.valid = 1;
    sw.vertices = reinterpret_cast<const uint8_t*>(vertices_.data());
    sw.codes = codes_.data();
    sw.clip = clipCoords_.data();
    sw.indices = nullptr;
    sw.indexCount = 0;
    GLDrawRecord& r = gc()->draw.drawRecord;
    r = GLDrawRecord{};
    r.vertexCount = n;
  }
  // The window position the draw path gives a clip-space vertex.
  void window(const Clip4& c, float* out) {
    const int32_t* v = gc()->state.viewport.viewport;
    const float W = float(v[2]), H = float(v[3]);
    const float nearZ = float(gc()->state.depth.depthRange[0]);
    const float farZ = float(gc()->state.depth.depthRange[1]);
    out[0] = W / 2 * (c[0] / c[3]) + float(v[0]) + W / 2;
    out[1] = H / 2 * (c[1] / c[3]) + float(v[1]) + H / 2;
    if (__glRasterPosFlipped(gc())) out[1] = float(gc()->drawDrawable->height) - out[1];
    out[2] = (farZ - nearZ) / 2 * (c[2] / c[3]) + (nearZ + farZ) / 2;
    out[3] = 1.0f / c[3];
  }
  void setIndices(const std::vector<uint32_t>& indices, uint32_t type = GL_UNSIGNED_INT) {
    bytes_.clear();
    for (uint32_t i : indices) {
      const uint8_t b[4] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16), uint8_t(i >> 24)};
      const size_t n = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4;
      bytes_.insert(bytes_.end(), b, b + n);
    }
    bytes_.resize(bytes_.size() + 4);
    GLDrawRecord& r = gc()->draw.drawRecord;
    r.indexCount = uint32_t(indices.size());
    r.indexType = type;
    r.indexPointer = bytes_.data();
    gc()->swVertices.indices = bytes_.data();
    gc()->swVertices.indexCount = uint32_t(indices.size());
  }
  void setEdgeFlags(const std::vector<uint8_t>& flags) {
    flags_ = flags;
    gc()->draw.drawRecord.edgeFlags = flags_.data();
  }

  // Feedback into a buffer the fixture owns, in the given type.
  void feedback(uint32_t type = GL_3D_COLOR) {
    buffer_.assign(4096, -7.0f);
    GLFeedbackState& f = gc()->feedback;
    f.feedbackBuffer = f.feedbackWritePtr = buffer_.data();
    f.feedbackSize = int32_t(buffer_.size());
    f.feedbackType = type;
    f.feedbackOverflow = 0;
    gc()->renderMode = GL_FEEDBACK;
  }
  void select() {
    GLSelectionState& s = gc()->selection;
    s.selectHitPending = 0;
    s.selectMinDepth = 1.0f;
    s.selectMaxDepth = 0.0f;
    gc()->renderMode = GL_SELECT;
  }
  // Validates the whole state, sets the stream up and draws the mode.
  void draw(uint32_t mode) {
    validateAll();
    ASSERT_EQ(__glSwBeginPrimitive(gc(), mode), 1u);
    __glSwFlush(gc());
  }

  // The feedback records written: tokens with their vertices (x, y, z and
  // the colour for the colour types).
  struct Record {
    uint32_t token;
    std::vector<std::vector<float>> vertices;
  };
  std::vector<Record> records() const {
    std::vector<Record> out;
    const float* p = buffer_.data();
    const float* end = gc_const()->feedback.feedbackWritePtr;
    const uint32_t type = gc_const()->feedback.feedbackType;
    const size_t per = type == GL_2D ? 2 : type == GL_3D ? 3 : type == GL_3D_COLOR ? 7
                       : type == GL_3D_COLOR_TEXTURE ? 11 : 12;
    while (p < end) {
      Record r{uint32_t(*p++), {}};
      size_t n = 1;
      if (r.token == GL_POLYGON_TOKEN) n = size_t(*p++);
      if (r.token == GL_LINE_TOKEN || r.token == GL_LINE_RESET_TOKEN) n = 2;
      if (r.token == GL_PASS_THROUGH_TOKEN) n = 0, ++p;
      for (size_t k = 0; k < n && p + per <= end; ++k, p += per) r.vertices.emplace_back(p, p + per);
      out.push_back(r);
    }
    return out;
  }
  // The tokens alone.
  std::vector<uint32_t> tokens() const {
    std::vector<uint32_t> t;
    for (const Record& r : records()) t.push_back(r.token);
    return t;
  }

  std::vector<float> vertices_;
  std::vector<uint32_t> codes_;
  std::vector<float> clipCoords_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t> flags_;
  std::vector<float> buffer_;

 private:
  const GLContext* gc_const() const { return const_cast<StreamFixture*>(this)->gc(); }
};

}  // namespace swtest
