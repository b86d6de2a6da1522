// Draw-time variants through Mesa's loader: fixed-function draws whose
// state the compiled code cannot know (user clip planes, polygon stipple)
// run a variant of their stage built for that state. The variant's words are
// read back from the upload into its code allocation, listed with the word
// lister, and must hold the patch and end with the end word; the same state
// finds the variant again, a changed one builds another.
#include <EGL/egl.h>
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "direct_compile.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/stage_registers.h"
#include "platform/containers.h"
#include "platform/hwdevice.h"
#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/stage_patch.h"

namespace {

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

uint32_t handleOf(const std::optional<CsPatch>& p) { return p && !p->null() ? p->handle : 0; }

class StageVariantE2E : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(drawArrays_ && flush_ && getError_ && enable_ && disable_);
    window_ = std::make_unique<qmtest::EglWindow>(32, 0, 0);
    ASSERT_TRUE(window_->current());
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    hwc_ = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc_, nullptr);
  }
  void TearDown() override {
    window_.reset();
    EglTest::TearDown();
  }

  // Draws, flushes and returns the decoded packets of the draw.
  std::vector<CsPacket> draw(GLenum mode) {
    const int first = qmStandinSubmissionCount();
    drawArrays_(mode, 0, 6);
    flush_();
    EXPECT_EQ(getError_(), GLenum(GL_NO_ERROR));
    return csDecodeAll(first);
  }

  // The words uploaded into the code allocation of a stage's range in these
  // packets; empty when the draw uploaded no code for the stage.
  std::vector<uint32_t> uploaded(const std::vector<CsPacket>& packets, uint32_t programType) {
    const uint32_t header = hwc_->head.device.stages[programType - kHwProgramTypeFirst].words[17];
    const CsRange* range = nullptr;
    for (const CsRange* r : csFind<CsRange>(packets))
      if (r->header == header && handleOf(r->startPatch)) range = r;
    if (!range) return {};
    const uint32_t handle = handleOf(range->startPatch);
    const Cs2d* upload = nullptr;
    for (const Cs2d* d : csFind<Cs2d>(packets))
      if (d->kind == Cs2dKind::Inline && handleOf(d->destination.patch) == handle && d->pos < range->pos)
        upload = d;
    return upload ? upload->data : std::vector<uint32_t>{};
  }

  // The variant the stage's shader runs now.
  static const ScCompiledShader* current(const HwShader* s) {
    return s && s->compileState ? s->compileState->currentVariant : nullptr;
  }

  // Checks that the draw uploaded exactly the variant's words and that they
  // end with the end word; returns their listing.
  std::string checkUploaded(const std::vector<CsPacket>& packets, const HwShader* shader,
                            uint32_t programType) {
    const ScCompiledShader* v = current(shader);
    EXPECT_NE(v, nullptr);
    if (!v) return {};
    const std::vector<uint32_t> code = qmtest::codeDwords(v);
    EXPECT_GE(code.size(), 2u);
    if (code.size() < 2) return {};
    const uint64_t last = uint64_t(code[code.size() - 1]) << 32 | code[code.size() - 2];
    EXPECT_EQ(last, kScEndWord);
    std::vector<uint32_t> up = uploaded(packets, programType);
    EXPECT_GE(up.size(), code.size()) << csDump(packets);
    if (up.size() < code.size()) return {};
    up.resize(code.size());
    const uint32_t version = shader->compileState->versionWord;
    const std::string listed = qmtest::listWords(up, version);
    EXPECT_EQ(listed, qmtest::listWords(code, version));
    EXPECT_EQ(listed.find("Error"), std::string::npos) << listed;
    return listed;
  }

  static size_t count(const std::string& text, const char* word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  }

  void (*drawArrays_)(GLenum, GLint, GLsizei) = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  void (*flush_)() = proc<void (*)()>("glFlush");
  GLenum (*getError_)() = proc<GLenum (*)()>("glGetError");
  void (*enable_)(GLenum) = proc<void (*)(GLenum)>("glEnable");
  void (*disable_)(GLenum) = proc<void (*)(GLenum)>("glDisable");
  std::unique_ptr<qmtest::EglWindow> window_;
  HwContext* hwc_ = nullptr;
};

// Variant records move when the shader's variant array grows: tests hold
// the index of a variant, never its address.
TEST_F(StageVariantE2E, UserClipPlanesRunAVertexVariantThatWritesOneDistancePerPlane) {
  auto clipPlane = proc<void (*)(GLenum, const GLdouble*)>("glClipPlane");
  ASSERT_NE(clipPlane, nullptr);
  const GLdouble planes[2][4] = {{1, 0, 0, 0.5}, {0, 1, 0, 0.25}};
  clipPlane(GL_CLIP_PLANE0, planes[0]);
  clipPlane(GL_CLIP_PLANE1, planes[1]);

  // Without planes: the base program, no distance.
  draw(GL_TRIANGLES);
  const HwShader* plainVs = hwc_->shaderValidation.vertexShader;
  ASSERT_NE(current(plainVs), nullptr);
  EXPECT_EQ(current(plainVs)->clipPresent, 0u);
  const int32_t plainIndex = plainVs->currentVariant;

  // The fixed-function program of a draw with planes hands over its
  // eye-space position; its variant for plane 0 computes the distance.
  enable_(GL_CLIP_PLANE0);
  std::vector<CsPacket> packets = draw(GL_TRIANGLES);
  const HwShader* vs = hwc_->shaderValidation.vertexShader;
  ASSERT_NE(vs, nullptr);
  const std::string unpatched =
      qmtest::listWords(qmtest::codeDwords(static_cast<const ScCompiledShader*>(
                            __glQ7ArrayElement(vs->variants, 0))),
                        vs->compileState->versionWord);
  const uint32_t variants = vs->variants->used;
  const int32_t one = vs->currentVariant;
  EXPECT_NE(one, 0);
  ASSERT_NE(current(vs), nullptr);
  EXPECT_EQ(current(vs)->vertexKey[0], 0x41);
  EXPECT_EQ(current(vs)->clipPresent, 1u);
  std::string listed = checkUploaded(packets, vs, kScProgramVertex);
  // Each plane reads its two constants and writes its distance.
  EXPECT_EQ(count(listed, "CLD"), count(unpatched, "CLD") + 2) << listed;
  EXPECT_EQ(count(listed, "EMIT"), count(unpatched, "EMIT") + 1) << listed;

  // The same state finds the variant again and uploads nothing new.
  packets = draw(GL_TRIANGLES);
  EXPECT_EQ(vs->currentVariant, one);
  EXPECT_EQ(vs->variants->used, variants);
  EXPECT_TRUE(uploaded(packets, kScProgramVertex).empty());

  // A second plane is another variant with two distances.
  enable_(GL_CLIP_PLANE1);
  packets = draw(GL_TRIANGLES);
  EXPECT_NE(vs->currentVariant, one);
  EXPECT_EQ(current(vs)->vertexKey[0], 0x43);
  EXPECT_EQ(vs->variants->used, variants + 1);
  listed = checkUploaded(packets, vs, kScProgramVertex);
  EXPECT_EQ(count(listed, "CLD"), count(unpatched, "CLD") + 4) << listed;

  // Without planes the plain program runs its own variant again; the
  // planes' program keeps its variants for the next draw with planes.
  disable_(GL_CLIP_PLANE0);
  disable_(GL_CLIP_PLANE1);
  draw(GL_TRIANGLES);
  EXPECT_EQ(hwc_->shaderValidation.vertexShader, plainVs);
  EXPECT_EQ(plainVs->currentVariant, plainIndex);
  enable_(GL_CLIP_PLANE1);
  draw(GL_TRIANGLES);
  EXPECT_EQ(hwc_->shaderValidation.vertexShader, vs);
  EXPECT_EQ(current(vs)->vertexKey[0], 0x42);
  EXPECT_EQ(vs->variants->used, variants + 2);
}

TEST_F(StageVariantE2E, PolygonStippleRunsAPixelVariantThatKillsByThePattern) {
  draw(GL_TRIANGLES);
  const HwShader* ps = hwc_->shaderValidation.pixelShader;
  ASSERT_NE(current(ps), nullptr);
  const int32_t plain = ps->currentVariant;
  const uint32_t variants = ps->variants->used;
  const uint32_t plainFlags = current(ps)->fixedFunctionFlags;
  const std::string unstippled =
      qmtest::listWords(qmtest::codeDwords(current(ps)), ps->compileState->versionWord);

  enable_(GL_POLYGON_STIPPLE);
  std::vector<CsPacket> packets = draw(GL_TRIANGLES);
  ASSERT_EQ(hwc_->shaderValidation.pixelShader, ps);
  const int32_t stippled = ps->currentVariant;
  EXPECT_NE(stippled, plain);
  EXPECT_EQ(current(ps)->pixelKey[1] & 0x40, 0x40);
  EXPECT_EQ(ps->variants->used, variants + 1);
  EXPECT_NE(current(ps)->fixedFunctionFlags, plainFlags);
  const std::string listed = checkUploaded(packets, ps, kScProgramPixel);
  // The pattern test samples slot 15 and kills below one half.
  EXPECT_EQ(count(unstippled, "EMITMSK"), 0u) << unstippled;
  EXPECT_GE(count(listed, "EMITMSK"), 1u) << listed;

  // Lines are not stippled as polygons: the plain variant draws them;
  // triangles find the stippled one again.
  draw(GL_LINES);
  EXPECT_EQ(hwc_->shaderValidation.pixelShader, ps);
  EXPECT_EQ(ps->currentVariant, plain);
  draw(GL_TRIANGLES);
  EXPECT_EQ(ps->currentVariant, stippled);
  EXPECT_EQ(ps->variants->used, variants + 1);
}

// A chip without a hardware alpha test runs the test in the pixel variant;
// the chips this driver finds on the machine test in hardware and keep the
// alpha bits of the key clear.
TEST_F(StageVariantE2E, TheAlphaTestIsAPixelVariantOnlyOnTheChipWithoutAHardwareTest) {
  auto alphaFunc = proc<void (*)(GLenum, GLclampf)>("glAlphaFunc");
  ASSERT_NE(alphaFunc, nullptr);
  alphaFunc(GL_GEQUAL, 0.5f);
  enable_(GL_ALPHA_TEST);
  enable_(GL_LIGHTING);  // the fragment's alpha is not known before the draw
  draw(GL_TRIANGLES);
  const HwShader* ps = hwc_->shaderValidation.pixelShader;
  ASSERT_NE(current(ps), nullptr);
  EXPECT_EQ(current(ps)->pixelKey[5] & 0x0F, 0);

  hwc_->compileHost.chipFamily = 17;
  const std::vector<CsPacket> packets = draw(GL_TRIANGLES);
  ps = hwc_->shaderValidation.pixelShader;
  ASSERT_NE(current(ps), nullptr);
  // On, with GL_GEQUAL's function code 6.
  EXPECT_EQ(current(ps)->pixelKey[5] & 0x0F, 1 | 6 << 1);
  const std::string listed = checkUploaded(packets, ps, kScProgramPixel);
  EXPECT_GE(count(listed, "EMITMSK"), 1u) << listed;
  draw(GL_TRIANGLES);  // the variants stay valid with the chip restored
  hwc_->compileHost.chipFamily = 0;
}

// Flat shading: draw validation writes the shade mode into the pixel key,
// and the fixed-function fragment program's variant takes its colour input
// as a constant: each word that read the interpolated colour is a move.
TEST_F(StageVariantE2E, FlatShadingRunsAPixelVariantWithAConstantColour) {
  auto shadeModel = proc<void (*)(GLenum)>("glShadeModel");
  ASSERT_NE(shadeModel, nullptr);
  draw(GL_TRIANGLES);
  const HwShader* ps = hwc_->shaderValidation.pixelShader;
  ASSERT_NE(current(ps), nullptr);
  EXPECT_EQ(current(ps)->pixelKey[0] >> 4 & 3, 2) << "smooth";
  const int32_t smooth = ps->currentVariant;

  shadeModel(GL_FLAT);
  const std::vector<CsPacket> packets = draw(GL_TRIANGLES);
  ASSERT_EQ(hwc_->shaderValidation.pixelShader, ps);
  EXPECT_NE(ps->currentVariant, smooth);
  const ScCompiledShader* v = current(ps);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->pixelKey[0] >> 4 & 3, 1) << "flat";
  checkUploaded(packets, ps, kScProgramPixel);
  const std::vector<uint32_t> code = qmtest::codeDwords(v);
  uint32_t colours = 0;
  for (uint32_t r = 0; r < kScInputRegisters; ++r)
    for (uint32_t k = 0; k < kScComponents; ++k) {
      const ScSignatureEntry& e = ps->compileState->inputTable.entries[r][k];
      if (e.usage != 10 || !(e.flags & kScSignatureUsed)) continue;
      ++colours;
      EXPECT_EQ(v->inputSignature[r][k].interpolation & 5, 1u) << "constant";
      uint32_t read = 0;
      for (const ScSignatureRef* ref = e.refs1; ref && read < 16; ref = ref->next, ++read) {
        ASSERT_LT(2 * ref->wordIndex + 1, code.size());
        const uint64_t w = uint64_t(code[2 * ref->wordIndex + 1]) << 32 | code[2 * ref->wordIndex];
        EXPECT_EQ(scWordOperation(w), 0xC04u) << std::hex << w;
      }
      EXPECT_GE(read, 1u) << "the interpolation word reads the colour";
    }
  EXPECT_EQ(colours, 4u);

  shadeModel(GL_SMOOTH);
  draw(GL_TRIANGLES);
  EXPECT_EQ(ps->currentVariant, smooth);
}

}  // namespace

namespace {

// A textured fixed-function draw compiles its pixel program's lookup: the
// uploaded code lists without error and samples.
TEST_F(StageVariantE2E, ATexturedDrawCompilesItsLookup) {
  auto genTextures = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto bindTexture = proc<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texParameteri = proc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  auto texImage2D = proc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*)>("glTexImage2D");
  ASSERT_TRUE(genTextures && bindTexture && texParameteri && texImage2D);
  GLuint texture = 0;
  genTextures(1, &texture);
  bindTexture(GL_TEXTURE_2D, texture);
  texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
  texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  enable_(GL_TEXTURE_2D);
  ASSERT_EQ(getError_(), GLenum(GL_NO_ERROR));
  const std::vector<CsPacket> packets = draw(GL_TRIANGLES);
  const HwShader* ps = hwc_->shaderValidation.pixelShader;
  ASSERT_NE(ps, nullptr);
  ASSERT_NE(current(ps), nullptr);
  const std::string listed = checkUploaded(packets, ps, kScProgramPixel);
  EXPECT_NE(listed.find("SAMP"), std::string::npos) << listed;
}

}  // namespace
