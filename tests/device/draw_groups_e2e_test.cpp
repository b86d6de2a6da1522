// The draw-state key and linkage groups end to end: draws through Mesa's
// loader into a compatibility context on a GBM window with a depth buffer,
// their submissions decoded. The state template goes out once per change of
// the normalised key, after the cache flushes its flags newly ask for; the
// linkage block once per new linkage.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gbm.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler_program.h"
#include "control.h"
#include "cs_decoder.h"
#include "device/hw_program.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/uniform_storage.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/stage_registers.h"
#include "interface/compiler.h"
#include "shader_tokens.h"
#include "shaderbackend/compiled_shader.h"

namespace {

constexpr uint32_t kSize = 32;

// A compatibility context current on a new GBM window with a 24-bit depth
// buffer; released at destruction.
struct DepthWindow : qmtest::EglWindow {
  DepthWindow() : EglWindow(kSize, 24, 0) {}
};

// The template's first packet: its masked write of 4.2.
bool templateStart(const CsPacket& p) {
  const auto* w = std::get_if<CsRegWrite>(&p);
  return w && w->masked && w->block == 4 && w->index == 2 && w->count == 1 &&
         w->masks[0] == 0xF37FFFFFu;
}
// The linkage block's map: the eight registers 17.1-17.8.
bool linkageMap(const CsPacket& p) {
  const auto* w = std::get_if<CsRegWrite>(&p);
  return w && !w->masked && w->block == 17 && w->index == 1 && w->count == 8;
}
template <typename Pred>
std::vector<size_t> positions(const std::vector<CsPacket>& packets, Pred pred) {
  std::vector<size_t> at;
  for (size_t i = 0; i < packets.size(); ++i)
    if (pred(packets[i])) at.push_back(i);
  return at;
}
uint32_t flushWord(const CsPacket& p) {
  const auto* f = std::get_if<CsFlush>(&p);
  return f ? f->word : 0;
}

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// The GL entries the cases use, through the loader's dispatch.
struct Gl {
#define QM_GL(name) decltype(&::name) name = proc<decltype(&::name)>(#name)
  QM_GL(glFlush);
  QM_GL(glGetError);
  QM_GL(glDrawArrays);
  QM_GL(glEnable);
  QM_GL(glDisable);
  QM_GL(glDepthFunc);
  QM_GL(glAlphaFunc);
  QM_GL(glMatrixMode);
  QM_GL(glLoadIdentity);
  QM_GL(glTranslatef);
#undef QM_GL
  bool ok() const {
    return glFlush && glGetError && glDrawArrays && glEnable && glDisable && glDepthFunc &&
           glAlphaFunc &&
           glMatrixMode && glLoadIdentity && glTranslatef;
  }
};

// The decoder's problems but for the two words of a shader's code pair
// that follow its code-address write (13.5 vertex, 18.2 pixel) without a
// header of their own; the stage groups' code packet carries them so.
std::string problems(const std::vector<CsPacket>& packets) {
  std::vector<CsPacket> kept;
  for (size_t i = 0; i < packets.size(); ++i) {
    if (std::holds_alternative<CsUnknown>(packets[i])) {
      size_t k = i;
      while (k > 0 && i - k < 2 && std::holds_alternative<CsUnknown>(packets[k - 1])) --k;
      const auto* w = k > 0 ? std::get_if<CsRegWrite>(&packets[k - 1]) : nullptr;
      if (w && !w->masked && w->count == 1 &&
          ((w->block == 13 && w->index == 5) || (w->block == 18 && w->index == 2)))
        continue;
    }
    kept.push_back(packets[i]);
  }
  return csProblems(kept);
}

class DrawGroupsE2E : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(gl.ok());
    window_ = std::make_unique<DepthWindow>();
    ASSERT_TRUE(window_->current());
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    hwc_ = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc_, nullptr);
    ASSERT_NE(hwc_->targets.depth, nullptr);
  }
  void TearDown() override {
    window_.reset();
    EglTest::TearDown();
  }
  // The calls, one triangle and glFlush: the packets of the one submission.
  std::vector<CsPacket> draw(const std::function<void()>& calls) {
    const int first = qmStandinSubmissionCount();
    calls();
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glFlush();
    EXPECT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(qmStandinSubmissionCount(), first + 1);
    std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(problems(packets), "") << csDump(packets);
    EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
    return packets;
  }

  const Gl gl;
  std::unique_ptr<DepthWindow> window_;
  HwContext* hwc_ = nullptr;
};

// The range packets of resolves of the depth companion: the allocation
// relocated into its address word 4.7.
int companionResolves(const std::vector<CsPacket>& packets) {
  uint32_t companion = 0;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    if (w->block == 4 && w->index <= 7 && w->index + w->count > 7 && w->patches[7 - w->index])
      companion = w->patches[7 - w->index]->handle;
  int n = 0;
  for (const CsRange* r : csFind<CsRange>(packets))
    n += companion && r->startPatch && r->startPatch->handle == companion;
  return n;
}

// Each step of the sequence selects another template: the alpha test moves
// the depth test late, and the depth functions ALWAYS, NEVER, EQUAL and
// NOTEQUAL each have a key of their own (the functions that order by value
// share one). The template that newly gains flag bit 1 (or bit 3) is
// preceded, right before its packets, by the cache flush of caches 6 (or
// 4); one whose early-test levels change resolves the depth companion;
// one selected again comes from the cache; the same state once more sends
// nothing.
TEST_F(DrawGroupsE2E, ADepthStateChangeSendsANewTemplateAfterTheFlushesItsFlagsGain) {
  HwDevice* device = &hwc_->head.device;
  const uint32_t flush6[2] = {cilFlushWord(device, CilFlushWord::W23),
                              cilFlushWord(device, CilFlushWord::W23B)};
  const uint32_t flush4[2] = {cilFlushWord(device, CilFlushWord::W3),
                              cilFlushWord(device, CilFlushWord::W3B)};
  draw([&] { gl.glEnable(GL_DEPTH_TEST); });
  struct Step {
    const char* name;
    std::function<void()> change;
    bool cached;  // the template is in the cache already
  };
  const Step steps[] = {
      // Lit, so that the colour's alpha is not known before the draw and
      // the test stays in the hardware.
      {"alpha test",
       [&] {
         gl.glEnable(GL_LIGHTING);
         gl.glEnable(GL_ALPHA_TEST);
         gl.glAlphaFunc(GL_GREATER, 0.5f);
       },
       false},
      {"GL_ALWAYS", [&] { gl.glDepthFunc(GL_ALWAYS); }, false},
      {"GL_NEVER", [&] { gl.glDepthFunc(GL_NEVER); }, false},
      {"GL_EQUAL", [&] { gl.glDepthFunc(GL_EQUAL); }, false},
      {"GL_NOTEQUAL", [&] { gl.glDepthFunc(GL_NOTEQUAL); }, false},
      {"GL_GREATER takes GL_LESS's", [&] { gl.glDepthFunc(GL_GREATER); }, true},
      {"GL_ALWAYS again", [&] { gl.glDepthFunc(GL_ALWAYS); }, true},
  };
  int flushes = 0, resolved = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const uint16_t before = hwc_->drawGroups.templateFlags;
    const uint8_t directionBefore = hwc_->outputMerger.outputImage;
    const uint32_t cached = __glQ7ArrayCount(hwc_->drawGroups.templates);
    const std::vector<CsPacket> packets = draw(step.change);
    const uint16_t after = hwc_->drawGroups.templateFlags;
    const std::vector<size_t> at = positions(packets, templateStart);
    ASSERT_EQ(at.size(), 1u) << csDump(packets);
    // The words right before the template: flush 6, then flush 4, as gained.
    std::vector<uint32_t> want, got;
    if ((after & 2) && !(before & 2)) want.insert(want.end(), flush6, flush6 + 2);
    if ((after & 8) && !(before & 8)) want.insert(want.end(), flush4, flush4 + 2);
    ASSERT_GE(at[0], want.size());
    for (size_t k = at[0] - want.size(); k < at[0]; ++k) got.push_back(flushWord(packets[k]));
    EXPECT_EQ(got, want) << csDump(packets);
    flushes += int(want.size() / 2);
    EXPECT_EQ(__glQ7ArrayCount(hwc_->drawGroups.templates), cached + (step.cached ? 0u : 1u));
    // The depth companion is resolved once for a turn of the depth
    // direction and once for a template whose flags change in bits 11, 14
    // or 15.
    const bool turned = ((directionBefore ^ hwc_->outputMerger.outputImage) & 0x80) != 0;
    const int resolves = int(turned) + int(((before ^ after) & 0xC800) != 0);
    resolved += resolves > int(turned);
    EXPECT_EQ(companionResolves(packets), resolves) << csDump(packets);
    const std::vector<CsPacket> same = draw([] {});
    EXPECT_EQ(positions(same, templateStart).size(), 0u) << csDump(same);
    for (const CsPacket& p : same) {
      const uint32_t w = flushWord(p);
      EXPECT_TRUE(w == 0 || (w != flush6[0] && w != flush4[0])) << csDump(same);
    }
  }
  // The sequence takes at least one template that asks for a flush and one
  // that resolves.
  EXPECT_GT(flushes, 0);
  EXPECT_GT(resolved, 0);
}

// The packets of one submission cut at its draw packets: entry i holds the
// packets that precede draw i and follow draw i - 1.
std::vector<std::vector<CsPacket>> perDraw(const std::vector<CsPacket>& packets) {
  std::vector<std::vector<CsPacket>> out(1);
  for (const CsPacket& p : packets) {
    if (std::holds_alternative<CsDraw>(p)) {
      out.push_back({});
      continue;
    }
    out.back().push_back(p);
  }
  out.pop_back();  // what follows the last draw (its fences)
  return out;
}
// The value of the template's first packet, or nothing without one.
std::optional<uint32_t> templateValue(const std::vector<CsPacket>& packets) {
  const std::vector<size_t> at = positions(packets, templateStart);
  if (at.size() != 1) return std::nullopt;
  return std::get<CsRegWrite>(packets[at[0]]).values[0];
}
// The draw writes the depth surface's address (8.12) with its relocation.
bool depthAddress(const std::vector<CsPacket>& packets) {
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    if (w->block == 8 && w->index <= 12 && w->index + w->count > 12 && w->patches[12 - w->index])
      return true;
  return false;
}

// Depth-test toggles between the draws of one command buffer: each draw is
// preceded by the template of its own state (the same template for the same
// state), an unchanged draw by none; a new command buffer starts with the
// addresses written again and no template, and its second draw writes
// neither.
TEST_F(DrawGroupsE2E, ToggledDrawsOfOneBufferEachWriteTheirOwnState) {
  const std::vector<CsPacket> first = draw([&] { gl.glEnable(GL_DEPTH_TEST); });
  const std::optional<uint32_t> depthOn = templateValue(first);
  ASSERT_TRUE(depthOn) << csDump(first);

  struct Draw {
    const char* name;
    void (*change)(const Gl&);
    int depth;  // -1: no template expected; else the state the template carries
  };
  const Draw draws[] = {
      {"off", [](const Gl& g) { g.glDisable(GL_DEPTH_TEST); }, 0},
      {"on", [](const Gl& g) { g.glEnable(GL_DEPTH_TEST); }, 1},
      {"unchanged", [](const Gl&) {}, -1},
      {"off again", [](const Gl& g) { g.glDisable(GL_DEPTH_TEST); }, 0},
      {"on and off before one draw", [](const Gl& g) {
         g.glEnable(GL_DEPTH_TEST);
         g.glDisable(GL_DEPTH_TEST);
       }, -1},
      {"on once more", [](const Gl& g) { g.glEnable(GL_DEPTH_TEST); }, 1},
  };
  const int before = qmStandinSubmissionCount();
  for (const Draw& d : draws) {
    d.change(gl);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  gl.glFlush();
  ASSERT_EQ(gl.glGetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(qmStandinSubmissionCount(), before + 1);
  const std::vector<CsPacket> packets = csDecodeAll(before);
  EXPECT_EQ(problems(packets), "") << csDump(packets);
  const std::vector<std::vector<CsPacket>> segments = perDraw(packets);
  ASSERT_EQ(segments.size(), std::size(draws)) << csDump(packets);
  std::optional<uint32_t> depthOff;
  for (size_t i = 0; i < std::size(draws); ++i) {
    SCOPED_TRACE(draws[i].name);
    const std::optional<uint32_t> value = templateValue(segments[i]);
    EXPECT_EQ(positions(segments[i], templateStart).size(), draws[i].depth < 0 ? 0u : 1u)
        << csDump(segments[i]);
    if (draws[i].depth < 0 || !value) continue;
    if (draws[i].depth == 1) {
      EXPECT_EQ(*value, *depthOn);
    } else {
      EXPECT_NE(*value, *depthOn);
      if (depthOff) {
        EXPECT_EQ(*value, *depthOff);
      }
      depthOff = value;
    }
  }
  ASSERT_TRUE(depthOff);

  // A new buffer: the first draw writes the surfaces' addresses again, with
  // their relocations, and no template; the second writes neither.
  const int next = qmStandinSubmissionCount();
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.glFlush();
  const std::vector<std::vector<CsPacket>> again = perDraw(csDecodeAll(next));
  ASSERT_EQ(again.size(), 2u);
  EXPECT_TRUE(depthAddress(again[0])) << csDump(again[0]);
  EXPECT_EQ(positions(again[0], templateStart).size(), 0u) << csDump(again[0]);
  EXPECT_FALSE(depthAddress(again[1])) << csDump(again[1]);
  EXPECT_EQ(csFind<CsRegWrite>(again[1]).size(), 0u) << csDump(again[1]);
}

// A GLSL program linked through device slot 141 from token programs of the
// stand-in compiler, current in the context with a 256-byte uniform buffer
// in slot 0 of its vertex and fragment stages; the vertex stage reads
// gl_ModelViewProjectionMatrix at dword kMvpDword of its buffer.
class GlslDrawE2E : public DrawGroupsE2E {
 protected:
  static constexpr uint32_t kBufferBytes = 256;
  static constexpr uint32_t kMvpDword = 16;
  static constexpr uint32_t kMvpBit = 0x100, kMvpBinding = 8;

  void SetUp() override {
    DrawGroupsE2E::SetUp();
    if (HasFatalFailure()) return;
    gc_ = qmtest::eglCurrentGLContext();
    program_.hasStage[kGLStageVertex] = 1;
    program_.hasStage[kGLStageFragment] = 1;
    compiler_.set(kExecutableStageVertex, &tokens_[0]);
    compiler_.set(kExecutableStageFragment, &tokens_[1]);
    program_.header.compilerObject = compiler_.get();
    program_.linkSerial = 1;
    uint32_t flag = 0;
    ASSERT_EQ(__glDeviceCall<kDevLinkProgram>(gc_, &program_, nullptr, &flag), 1u);
    ASSERT_NE(program_.hwProgram, nullptr);
    // The token programs cannot say that they read constant buffer 0; the
    // compile state is told so, as a compiler reading a uniform block would.
    for (GLShaderStage stage : {kGLStageVertex, kGLStageFragment}) {
      HwShader* shader = __glQ7ExcProgramShader(program_.hwProgram, stage);
      ASSERT_NE(shader, nullptr);
      ASSERT_NE(shader->compileState, nullptr);
      shader->compileState->constantSlots[0].used = 1;
      shader->usedMask |= 1;
    }
    // Each stage's slot 0 has its default storage, as a link makes it.
    const GLUniformStage stages[2] = {kGLUniformVertex, kGLUniformFragment};
    for (int i = 0; i < 2; ++i) {
      handles_[i] = __glCreateBindableUniform(gc_, kBufferBytes / 4, false);
      ASSERT_NE(handles_[i], nullptr);
      program_.constantBufferHandles[stages[i] * kGLUniformBlockSlots] = handles_[i];
    }
    program_.builtinPresence = 1;
    program_.builtins.matrixFlags = kMvpBit;
    BuiltinUniformBinding& mvp = program_.builtins.matrix[kMvpBinding];
    mvp.used[kGLUniformVertex] = 1;
    mvp.buffer[kGLUniformVertex] = 0;
    mvp.offset[kGLUniformVertex] = kMvpDword;
    // What glUseProgram marks: the program in use, its stages changed.
    gc_->state.shading.currentProgram = &program_;
    GLDirtyState& d = gc_->state.pendingDirty;
    d.words[40] |= 0x10 | 0x8000 | 0x10000 | 0x20000;
    d.words[kGLDirtySummaryWord] |= 0x100;
  }
  void TearDown() override {
    if (gc_) {
      gc_->state.shading.currentProgram = nullptr;
      for (GLUniformHandle* h : handles_) __glReleaseBindableUniform(gc_, h);
      __glDeviceCall<kDevDeleteProgram>(gc_, &program_.hwProgram);
    }
    DrawGroupsE2E::TearDown();
  }

  GLContext* gc_ = nullptr;
  std::vector<uint32_t> tokens_[2] = {qmtest::vertexProgram20(), qmtest::pixelProgram14()};
  qmtest::CompilerProgram compiler_;
  GLProgramObject program_ = {};
  GLUniformHandle* handles_[2] = {};
  // A float of stage i's storage.
  float value(int i, uint32_t dword) const {
    float f;
    memcpy(&f, handles_[i]->storage->shadow + 4 * dword, sizeof f);
    return f;
  }
};

// The handles of the allocations relocated with `type` into register writes.
std::vector<uint32_t> relocatedHandles(const std::vector<CsPacket>& packets, uint32_t type) {
  std::vector<uint32_t> handles;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    for (const std::optional<CsPatch>& p : w->patches)
      if (p && p->type == type && !p->null()) handles.push_back(p->handle);
  return handles;
}

TEST_F(GlslDrawE2E, TwoDrawsWithTheSameStateSendTheTemplateAndTheLinkageOnce) {
  const std::vector<CsPacket> first = draw([&] { gl.glEnable(GL_DEPTH_TEST); });
  const std::vector<CsPacket> second = draw([] {});
  EXPECT_EQ(positions(first, templateStart).size(), 1u) << csDump(first);
  EXPECT_EQ(positions(first, linkageMap).size(), 1u) << csDump(first);
  EXPECT_EQ(positions(second, templateStart).size(), 0u) << csDump(second);
  EXPECT_EQ(positions(second, linkageMap).size(), 0u) << csDump(second);
  // Each is cached under its key.
  EXPECT_EQ(__glQ7ArrayCount(hwc_->drawGroups.templates), 1u);
  EXPECT_EQ(__glQ7ArrayCount(hwc_->drawGroups.linkages), 1u);
  EXPECT_NE(hwc_->drawGroups.currentLinkage, kHwNoLinkage);
}

// The program's buffers reach the vertex constant-buffer registers
// (relocation type 11) and the pixel ones (type 41); after a matrix change
// the next draw uploads the new gl_ModelViewProjectionMatrix, column-major,
// at its dword of the vertex buffer, and nothing else of it.
TEST_F(GlslDrawE2E, TheProgramDrawsWithItsUniformBuffersAndItsBuiltInsAfterAMatrixChange) {
  const std::vector<CsPacket> first = draw([] {});
  const std::vector<uint32_t> vertex = relocatedHandles(first, 11);
  const std::vector<uint32_t> pixel = relocatedHandles(first, 41);
  ASSERT_FALSE(vertex.empty()) << csDump(first);
  ASSERT_FALSE(pixel.empty()) << csDump(first);
  EXPECT_NE(vertex[0], pixel[0]);

  const std::vector<CsPacket> moved = draw([&] {
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glTranslatef(1, 2, 3);
  });
  const float mvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
  std::vector<uint32_t> want(16);
  memcpy(want.data(), mvp, sizeof mvp);
  std::vector<const Cs2d*> uploads;
  for (const Cs2d* w : csFind<Cs2d>(moved))
    if (w->kind == Cs2dKind::Inline && w->destination.patch &&
        w->destination.patch->handle == vertex[0])
      uploads.push_back(w);
  ASSERT_EQ(uploads.size(), 1u) << csDump(moved);
  EXPECT_EQ(uploads[0]->data, want) << csDump(moved);
  EXPECT_EQ(uploads[0]->destination.patch->offset + uploads[0]->x, kMvpDword * 4) << csDump(moved);
  EXPECT_EQ(value(0, kMvpDword + 12), 1.0f);
  EXPECT_EQ(value(0, kMvpDword + 14), 3.0f);
}

}  // namespace
