// The immediate-mode split draw through a real compatibility context: a lit
// glBegin/glEnd primitive with a material change inside it is captured in
// stretches as point draws and replayed once with the whole count; inputs the
// capture did not write read the default vertex; a primitive that ends right
// after the change still replays; selection hands the replay to the software
// set; front-buffer rendering hands each replay over; each replay writes its
// register dump when the option asks for it.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/buffers.h"
#include "device/draw.h"
#include "device/ffx_keys.h"
#include "device/flush_finish.h"
#include "device/hwcontext.h"
#include "device/immediate_capture.h"
#include "device/stream_out.h"
#include "device/vertex_formats.h"
#include "driver/hwcontext.h"
#include "current_context.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "device/hw_shader.h"
#include "shader_tokens.h"
#include "hwlayer/stage_registers.h"
#include "shaderbackend/compiled_shader.h"

namespace {

struct DrawSeen {
  uint32_t primitive, count;
  bool operator==(const DrawSeen&) const = default;
};

std::string text(const std::vector<DrawSeen>& draws) {
  std::string s;
  for (const DrawSeen& d : draws) s += "{" + std::to_string(d.primitive) + ", " + std::to_string(d.count) + "} ";
  return s.empty() ? "no draw" : s;
}

constexpr uint32_t kPoints = kDrawPrimitiveCodes[1][GL_POINTS];
constexpr uint32_t kStrip = kDrawPrimitiveCodes[1][GL_TRIANGLE_STRIP];

class SplitDraw : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    begin_ = proc<void (*)(GLenum)>("glBegin");
    end_ = proc<void (*)()>("glEnd");
    vertex_ = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
    material_ = proc<void (*)(GLenum, GLenum, const GLfloat*)>("glMaterialfv");
    enable_ = proc<void (*)(GLenum)>("glEnable");
    flush_ = proc<void (*)()>("glFlush");
    getError_ = proc<GLenum (*)()>("glGetError");
    ASSERT_TRUE(begin_ && end_ && vertex_ && material_ && enable_ && flush_ && getError_);
    enable_(GL_LIGHTING);
    flush_();
  }

  // A lit strip: `before` vertices, a material change, `after` vertices.
  void splitStrip(int before, int after) {
    static const GLfloat red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    material_(GL_FRONT, GL_DIFFUSE, red);
    begin_(GL_TRIANGLE_STRIP);
    for (int i = 0; i < before; ++i) vertex_(float(i), float(i & 1), 0);
    material_(GL_FRONT, GL_DIFFUSE, blue);
    for (int i = 0; i < after; ++i) vertex_(float(before + i), float((before + i) & 1), 0);
    end_();
  }

  // The draw packets the strip submitted, after glFlush.
  std::vector<DrawSeen> drawsOf(int before, int after) {
    const int first = qmStandinSubmissionCount();
    splitStrip(before, after);
    flush_();
    EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
    packets_ = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets_), "") << csDump(packets_);
    std::vector<DrawSeen> out;
    for (const CsDraw* d : csFind<CsDraw>(packets_)) out.push_back({d->primitive, d->count});
    return out;
  }

  // The vertex program the capture stretches run, standing in for the
  // fixed-function one; per output register {register, components, usage,
  // usage index}: its output signature decides what is captured.
  struct Output {
    uint32_t reg, components, usage, index;
  };
  // Puts a capture buffer of exactly `n` bytes holding `bytes` in place of
  // the current one, as if the GPU had captured them: null on failure.
  HwBuffer* replaceCaptureBuffer(const uint8_t* bytes, uint32_t n) {
    HwImmediateCapture& cap = hwc_->immediateCapture;
    HwBuffer* t = nullptr;
    if (osAllocMemT(&t) != kOsMemOk) return nullptr;
    t->bindFlags = kHwBufferBindStreamOut | kHwBufferBindVertex;
    t->usageClass = 4;
    t->size = n;
    HwBuffer* small = t;
    if (!__glQ7ExcCreateBuffer(hwc_, &small)) return nullptr;
    HwMapRequest map{small, kHwLockWrite, nullptr};
    if (!__glQ7ExcMapBuffer(hwc_, &map) || !map.pointer) return nullptr;
    memcpy(map.pointer, bytes, n);
    __glQ7ExcUnmapBuffer(hwc_, &map);
    hwc_->streamOut.slots[0] = {};
    __glQ7ExcUnbindBuffer(hwc_, cap.buffer);
    __glQ7ExcDestroyBuffer(hwc_, &cap.buffer);
    cap.buffer = small;
    return small;
  }
  // A vs_3_0 program that declares and writes the outputs.
  void captureOutputs(const std::vector<Output>& outputs) {
    std::vector<qmtest::OutputDecl> decls;
    for (const Output& o : outputs) decls.push_back({o.reg, (1u << o.components) - 1, o.usage, o.index});
    const auto tokens = qmtest::vertexOutputsProgram(decls);
    ASSERT_TRUE(__glQ7ExcCreateVertexShader(hwc_, tokens.data(), qmtest::tokenBytes(tokens), &shader_));
    useCaptureProgram();
  }
  // A strip of the same state first makes the fixed-function program of
  // that state current; the stage then keeps the test's program in its
  // place until another program is selected (a replay selects its own).
  void useCaptureProgram() {
    begin_(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 3; ++i) vertex_(float(i), float(i & 1), 0);
    end_();
    flush_();
    hwc_->shaderValidation.vertexShader = shader_;
  }
  void TearDown() override {
    if (shader_) {
      if (hwc_->shaderValidation.vertexShader == shader_) hwc_->shaderValidation.vertexShader = nullptr;
      __glQ7ExcDestroyShader(hwc_, shader_);
    }
    EglTest::TearDown();
  }

  HwShader* shader_ = nullptr;
  std::vector<CsPacket> packets_;
  void (*begin_)(GLenum) = nullptr;
  void (*end_)() = nullptr;
  void (*vertex_)(GLfloat, GLfloat, GLfloat) = nullptr;
  void (*material_)(GLenum, GLenum, const GLfloat*) = nullptr;
  void (*enable_)(GLenum) = nullptr;
  void (*flush_)() = nullptr;
  GLenum (*getError_)() = nullptr;
};

TEST_F(SplitDraw, EachStretchIsCapturedAsPointsAndTheReplayDrawsTheSum) {
  struct Case {
    const char* name;
    int before, after;
    std::vector<DrawSeen> want;
  };
  const Case cases[] = {
      {"two stretches", 4, 3, {{kPoints, 4}, {kPoints, 3}, {kStrip, 7}}},
      {"the change right before glEnd", 5, 0, {{kPoints, 5}, {kStrip, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto draws = drawsOf(c.before, c.after);
    EXPECT_EQ(text(draws), text(c.want)) << csDump(packets_);
    // The capture ends with the primitive: the next one starts afresh.
    EXPECT_EQ(hwc_->immediateCapture.count, 0u);
  }
}

TEST_F(SplitDraw, TheReplayFetchesCapturedOutputsAndDefaultsTheRest) {
  // Colour 0 captured at byte 16 of a 48-byte vertex; nothing else.
  const uint32_t fourFloats = vertexFormatCode(__glQ7ExcVertexFormatEntry(GL_FLOAT, 4, kVertexReadFloat));
  const uint32_t otherFormat = vertexFormatCode(__glQ7ExcVertexFormatEntry(GL_FLOAT, 3, kVertexReadFloat));
  // A register of an output without a slot (a normal), then colour 0 (three
  // components), then one more unmatched component: whole registers each.
  captureOutputs({{0, 4, 3, 0}, {1, 3, 10, 0}, {2, 1, 3, 0}});
  splitStrip(3, 3);
  ASSERT_EQ(getError_(), GLenum(GL_NO_ERROR));

  const HwVertexInputState& in = hwc_->vertexInput;
  auto slotOf = [&](uint32_t e) { return in.elements[e].words[0] & 0x1F; };
  auto formatOf = [&](uint32_t e) { return (in.elements[e].words[0] >> 16) & 0x3F; };
  // Colour 0 feeds input 3 from the capture buffer at its offset.
  EXPECT_EQ(slotOf(3), 0u);
  EXPECT_EQ(formatOf(3), otherFormat);
  EXPECT_EQ(in.elements[3].words[1], 16u);
  EXPECT_EQ(in.slots[0].stride, 48u);
  // Every other input with an element reads the one default vertex.
  for (uint32_t e : {0u, 4u, 5u, 8u, 9u, 15u}) {
    SCOPED_TRACE(e);
    EXPECT_EQ(slotOf(e), 1u);
    EXPECT_EQ(formatOf(e), fourFloats);
    EXPECT_EQ(in.elements[e].words[1], 0u);
  }
  ASSERT_NE(in.slots[1].buffer, nullptr);
  EXPECT_EQ(in.slots[1].stride, 0u);
  for (uint32_t s = 2; s < kHwVertexSlots; ++s) EXPECT_EQ(in.slots[s].buffer, nullptr) << s;
  HwMapRequest map{in.slots[1].buffer, kHwLockRead, nullptr};
  ASSERT_TRUE(__glQ7ExcMapBuffer(hwc_, &map) && map.pointer);
  float v[4];
  memcpy(v, static_cast<const uint8_t*>(map.pointer) + in.slots[1].offset, sizeof v);
  __glQ7ExcUnmapBuffer(hwc_, &map);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 0.0f);
  EXPECT_EQ(v[3], 1.0f);

  // The pass-through program is given up and the programs are selected
  // again by the next validation; the output map went with the capture.
  EXPECT_EQ(hwc_->ffVertex.kind, 0u);
  EXPECT_NE(hwc_->ffVertex.dirty, 0u);
  EXPECT_EQ(gc_->state.pendingDirty.words[kGLDirtyProgram] & 0x51811u, 0x51811u);
  EXPECT_NE(gc_->state.pendingDirty.words[kGLDirtySummaryWord] & kGLSummaryProgram, 0u);
  EXPECT_EQ(hwc_->immediateCapture.outputs[2].present, 0u);
}

TEST_F(SplitDraw, InSelectionTheReplayGoesToTheSoftwareSet) {
  auto selectBuffer = proc<void (*)(GLsizei, GLuint*)>("glSelectBuffer");
  auto renderMode = proc<GLint (*)(GLenum)>("glRenderMode");
  ASSERT_TRUE(selectBuffer && renderMode);
  GLuint names[64] = {};
  selectBuffer(64, names);
  renderMode(GL_SELECT);
  splitStrip(3, 3);  // the first chooses the emitter; the second keeps it
  flush_();
  const auto draws = drawsOf(4, 3);
  renderMode(GL_RENDER);
  // The stretches are captured, then the replay captures all of them at
  // once for the software set; nothing is rasterised on the GPU.
  EXPECT_EQ(text(draws), text({{kPoints, 4}, {kPoints, 3}, {kPoints, 7}})) << csDump(packets_);
  EXPECT_EQ(gc_->deviceFunctions, gc_->deviceTable.slots);
}

// ---- the capture pass: upload, layout and the growing capture buffer ----

TEST_F(SplitDraw, EachStretchUploadsItsOwnVerticesAndCapturesAfterTheEarlierOnes) {
  // Position (four components), colour 0 (four) and texture coordinate 3
  // (two, its register's other two exported too): 48 bytes a captured
  // vertex.
  captureOutputs({{0, 4, 0, 0}, {1, 4, 10, 0}, {2, 2, 5, 3}});
  static const GLfloat red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  const HwImmediateCapture& cap = hwc_->immediateCapture;
  const HwStreamOutState& so = hwc_->streamOut;

  begin_(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 3; ++i) vertex_(float(i), 10.0f + i, 0);
  material_(GL_FRONT, GL_DIFFUSE, red);  // nothing drawn before: no stretch
  material_(GL_FRONT, GL_DIFFUSE, blue);
  EXPECT_EQ(cap.count, 3u);
  for (int i = 3; i < 5; ++i) vertex_(float(i), 10.0f + i, 0);
  material_(GL_FRONT, GL_DIFFUSE, red);
  EXPECT_EQ(cap.count, 5u);

  // The layout: one entry per written register, 4 bytes per component.
  ASSERT_EQ(so.layout, &so.internal);
  ASSERT_EQ(so.internal.entryCount, 3u);
  EXPECT_EQ(so.internal.stride, 48u);
  EXPECT_EQ(so.internal.interleaved, 1u);
  EXPECT_EQ(so.internal.entries[2].reg, 2);
  EXPECT_EQ(so.internal.entries[2].mask, 0xFu);
  EXPECT_EQ(so.enable, 1u);
  EXPECT_EQ(so.rasterizerDiscard, 1u);
  EXPECT_EQ(cap.stride, 48u);
  struct Slot {
    uint32_t slot, offset, size;
  };
  for (const Slot& want : {Slot{0, 0, 16}, Slot{2, 16, 16}, Slot{10, 32, 8}}) {
    SCOPED_TRACE(want.slot);
    EXPECT_EQ(cap.outputs[want.slot].present, 1u);
    EXPECT_EQ(cap.outputs[want.slot].offset, want.offset);
    EXPECT_EQ(cap.outputs[want.slot].size, want.size);
  }
  EXPECT_EQ(cap.outputs[7].present, 0u);  // coordinates 0-2 were not written

  // The second stretch writes after the first's three vertices, into the
  // first buffer, which holds at least 4,193,280 bytes.
  ASSERT_NE(cap.buffer, nullptr);
  EXPECT_GE(cap.buffer->size, 0x3FFC00u);
  EXPECT_EQ(so.slots[0].buffer, cap.buffer);
  EXPECT_EQ(so.slots[0].stride, 48u);
  EXPECT_EQ(so.slots[0].offset, 3u * 48u);
  EXPECT_EQ(so.slots[0].size, cap.buffer->size - 3u * 48u);

  // The stretch's own vertices, from its first one, reached vertex buffer 0.
  const HwVertexInputState& in = hwc_->vertexInput;
  ASSERT_NE(in.slots[0].buffer, nullptr);
  const uint32_t stride = in.slots[0].stride;
  ASSERT_GE(stride, 12u);
  EXPECT_EQ(in.elements[0].words[0] & 0x1F, 0u);
  const uint32_t positionAt = in.elements[0].words[1];
  HwMapRequest map{in.slots[0].buffer, kHwLockRead, nullptr};
  ASSERT_TRUE(__glQ7ExcMapBuffer(hwc_, &map) && map.pointer);
  const uint8_t* at = static_cast<const uint8_t*>(map.pointer) + in.slots[0].offset + positionAt;
  float p[2][2];
  for (int k = 0; k < 2; ++k) memcpy(p[k], at + k * stride, sizeof p[k]);
  __glQ7ExcUnmapBuffer(hwc_, &map);
  EXPECT_EQ(p[0][0], 3.0f);
  EXPECT_EQ(p[0][1], 13.0f);
  EXPECT_EQ(p[1][0], 4.0f);
  EXPECT_EQ(p[1][1], 14.0f);

  end_();
  flush_();
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(cap.count, 0u);
  EXPECT_NE(cap.buffer, nullptr);  // kept for the next primitive
}

TEST_F(SplitDraw, AGrownCaptureBufferKeepsTheEarlierStretches) {
  captureOutputs({{0, 4, 0, 0}});  // 16 bytes a vertex
  static const GLfloat red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  HwImmediateCapture& cap = hwc_->immediateCapture;
  HwStreamOutState& so = hwc_->streamOut;

  begin_(GL_TRIANGLE_STRIP);
  for (int i = 0; i < 3; ++i) vertex_(float(i), float(i & 1), 0);
  material_(GL_FRONT, GL_DIFFUSE, red);
  ASSERT_EQ(cap.count, 3u);
  // What the GPU captured for the first stretch, in a buffer just large
  // enough for it.
  uint8_t pattern[48];
  for (uint32_t i = 0; i < sizeof pattern; ++i) pattern[i] = uint8_t(0xA0 + i);
  HwBuffer* small = replaceCaptureBuffer(pattern, sizeof pattern);
  ASSERT_NE(small, nullptr);

  for (int i = 3; i < 5; ++i) vertex_(float(i), float(i & 1), 0);
  material_(GL_FRONT, GL_DIFFUSE, blue);
  ASSERT_EQ(cap.count, 5u);
  ASSERT_NE(cap.buffer, nullptr);
  EXPECT_NE(cap.buffer, small);
  EXPECT_GE(cap.buffer->size, 0x3FFC00u);
  EXPECT_EQ(so.slots[0].buffer, cap.buffer);
  EXPECT_EQ(so.slots[0].offset, 48u);
  end_();
  flush_();

  HwMapRequest read{cap.buffer, kHwLockRead, nullptr};
  ASSERT_TRUE(__glQ7ExcMapBuffer(hwc_, &read) && read.pointer);
  EXPECT_EQ(memcmp(read.pointer, pattern, sizeof pattern), 0);
  __glQ7ExcUnmapBuffer(hwc_, &read);
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
}

TEST_F(SplitDraw, ACaptureBufferThatCannotGrowStaysWithItsVertices) {
  captureOutputs({{0, 4, 0, 0}});  // 16 bytes a vertex
  static const GLfloat red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  HwImmediateCapture& cap = hwc_->immediateCapture;
  HwStreamOutState& so = hwc_->streamOut;
  // The new buffer is not made, or cannot be mapped for the copy.
  for (const char* failing : {"qm_bo_create_resource", "qm_bo_map"}) {
    SCOPED_TRACE(failing);
    useCaptureProgram();
    begin_(GL_TRIANGLE_STRIP);
    for (int i = 0; i < 3; ++i) vertex_(float(i), float(i & 1), 0);
    material_(GL_FRONT, GL_DIFFUSE, red);
    ASSERT_EQ(cap.count, 3u);
    uint8_t pattern[48];
    for (uint32_t i = 0; i < sizeof pattern; ++i) pattern[i] = uint8_t(0x40 + i);
    HwBuffer* small = replaceCaptureBuffer(pattern, sizeof pattern);
    ASSERT_NE(small, nullptr);

    for (int i = 3; i < 5; ++i) vertex_(float(i), float(i & 1), 0);
    // The old buffer's map succeeds, the new one's fails.
    if (std::string(failing) == "qm_bo_map") qmStandinFailAfter(failing, 1, 1);
    else qmStandinFailNext(failing, 1);
    material_(GL_FRONT, GL_DIFFUSE, blue);
    qmStandinFailNext(failing, 0);
    EXPECT_EQ(cap.buffer, small);
    EXPECT_EQ(so.slots[0].buffer, nullptr);  // nothing bound that the stretch would overrun
    HwMapRequest read{cap.buffer, kHwLockRead, nullptr};
    ASSERT_TRUE(__glQ7ExcMapBuffer(hwc_, &read) && read.pointer);
    EXPECT_EQ(memcmp(read.pointer, pattern, sizeof pattern), 0);
    __glQ7ExcUnmapBuffer(hwc_, &read);
    end_();
    flush_();
  }
}

TEST_F(SplitDraw, ACaptureLeftByAnAbandonedPrimitiveIsNotReplayed) {
  // An abandoned primitive leaves its captured vertices counted while the
  // GL side starts afresh.
  hwc_->immediateCapture.count = 5;
  const auto draws = drawsOf(4, 3);
  EXPECT_EQ(text(draws), text({{kPoints, 4}, {kPoints, 3}, {kStrip, 7}})) << csDump(packets_);
  EXPECT_EQ(hwc_->immediateCapture.count, 0u);
}

int gFrontFlushes = 0;
void countFrontFlush(GLContext*) { ++gFrontFlushes; }

TEST_F(SplitDraw, FrontBufferRenderingHandsEachReplayToTheWindowSystem) {
  auto saved = gc_->imports.flushFrontBuffer;
  const uint32_t savedFlags = gc_->contextFlags;
  gc_->imports.flushFrontBuffer = countFrontFlush;
  gFrontFlushes = 0;
  splitStrip(3, 3);
  EXPECT_EQ(gFrontFlushes, 0);  // back-buffer rendering
  gc_->contextFlags |= kGLFlagFrontRendering;
  const int submissions = qmStandinSubmissionCount();
  splitStrip(3, 3);
  EXPECT_EQ(gFrontFlushes, 1);
  EXPECT_GT(qmStandinSubmissionCount(), submissions);  // submitted before the hand-over
  gc_->contextFlags = savedFlags;
  gc_->imports.flushFrontBuffer = saved;
}

// ---- the register dump of each replay ----

class SplitDrawDump : public SplitDraw {
 protected:
  void SetUp() override {
    SplitDraw::SetUp();
    if (HasFatalFailure()) return;
    char tmpl[] = "/tmp/qm_splitdraw_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    HwOptionBlock& o = hwc_->head.device.options;
    saved_ = o.Q7GDW_DumpChipImagePerDraw;
    memcpy(savedDir_, o.dumpDirectory, sizeof savedDir_);
    snprintf(o.dumpDirectory, sizeof o.dumpDirectory, "%s/", dir_.c_str());
  }
  void TearDown() override {
    if (hwc_) {
      HwOptionBlock& o = hwc_->head.device.options;
      o.Q7GDW_DumpChipImagePerDraw = saved_;
      memcpy(o.dumpDirectory, savedDir_, sizeof savedDir_);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    SplitDraw::TearDown();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      out.push_back(e.path().filename().string());
      EXPECT_EQ(e.file_size(), kHwDrawDumpBytes) << out.back();
    }
    return out;
  }
  std::string name(uint32_t draw) const {
    char b[64];
    snprintf(b, sizeof b, kHwDrawDumpName, int(draw));
    return b;
  }

  std::string dir_;
  uint32_t saved_ = 0;
  char savedDir_[sizeof(HwOptionBlock::dumpDirectory)] = {};
};

TEST_F(SplitDrawDump, EachReplayWritesItsDumpUnderTheDrawCount) {
  splitStrip(3, 3);  // option off: nothing written
  EXPECT_TRUE(files().empty());

  hwc_->head.device.options.Q7GDW_DumpChipImagePerDraw = 1;
  const uint32_t count = gc_->draw.batchCount;
  splitStrip(3, 3);
  splitStrip(4, 2);
  // Each replay counts as a draw: the second does not overwrite the first.
  EXPECT_EQ(gc_->draw.batchCount, count + 2);
  std::vector<std::string> got = files();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{name(count), name(count + 1)}));
  EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
}

}  // namespace
