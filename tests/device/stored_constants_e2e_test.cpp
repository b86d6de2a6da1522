// The constants of fixed-function and assembly programs reach the GPU: after
// a draw, the constant-block address register of the stage that reads a
// constant names memory that holds the constant's value. Draws go through
// Mesa's loader into a compatibility context on a GBM window; the addresses
// come from the decoded submissions and the memory is read back from the
// stand-in's buffer objects (the copy engine's writes are carried out).
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

#include "control.h"
#include "cs_decoder.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/stage_registers.h"

namespace {

template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

constexpr uint32_t kVertexBlock = 13, kVertexBase = 7;
constexpr uint32_t kPixelBlock = 18, kPixelBase = 4;

// The four floats the GPU reads for constant `line` of a stage, through the
// last address written for its block; false when no address was written.
bool gpuConstant(const std::vector<CsPacket>& packets, uint32_t block, uint32_t base,
                 uint32_t line, float out[4]) {
  const CsRegWrite* last = nullptr;
  for (const CsRegWrite* w : csFind<CsRegWrite>(packets))
    if (w->block == block && w->index <= base + line / 16 && w->index + w->count > base + line / 16)
      last = w;
  if (!last) return false;
  const uint32_t k = base + line / 16 - last->index;
  if (k >= last->patches.size() || !last->patches[k] || last->patches[k]->null()) return false;
  const CsPatch& p = *last->patches[k];
  return qmStandinReadObject(p.handle, uint64_t(p.offset) + 16 * (line % 16), out, 16) == 1;
}

// The first slot of the constant file holding `value`, or -1.
int slotHolding(const FfConstantFile& file, const float value[4]) {
  for (int s = 0; s < int(kFfConstantSlots); ++s)
    if (std::memcmp(file.slots[s], value, 16) == 0) return s;
  return -1;
}

struct Gl {
  void (*enable)(GLenum);
  void (*disable)(GLenum);
  void (*enableClientState)(GLenum);
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*fogi)(GLenum, GLint);
  void (*fogf)(GLenum, GLfloat);
  void (*genPrograms)(GLsizei, GLuint*);
  void (*bindProgram)(GLenum, GLuint);
  void (*programString)(GLenum, GLenum, GLsizei, const void*);
  void (*localParameter)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
  void (*envParameter)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
  void (*drawArrays)(GLenum, GLint, GLsizei);
  void (*finish)();
  GLenum (*getError)();
  bool load() {
    enable = proc<decltype(enable)>("glEnable");
    disable = proc<decltype(disable)>("glDisable");
    enableClientState = proc<decltype(enableClientState)>("glEnableClientState");
    vertexPointer = proc<decltype(vertexPointer)>("glVertexPointer");
    fogi = proc<decltype(fogi)>("glFogi");
    fogf = proc<decltype(fogf)>("glFogf");
    genPrograms = proc<decltype(genPrograms)>("glGenProgramsARB");
    bindProgram = proc<decltype(bindProgram)>("glBindProgramARB");
    programString = proc<decltype(programString)>("glProgramStringARB");
    localParameter = proc<decltype(localParameter)>("glProgramLocalParameter4fARB");
    envParameter = proc<decltype(envParameter)>("glProgramEnvParameter4fARB");
    drawArrays = proc<decltype(drawArrays)>("glDrawArrays");
    finish = proc<decltype(finish)>("glFinish");
    getError = proc<decltype(getError)>("glGetError");
    return enable && disable && enableClientState && vertexPointer && fogi && fogf &&
           genPrograms && bindProgram && programString && localParameter && envParameter &&
           drawArrays && finish && getError;
  }
};

class StoredConstantsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qmtest::eglMakeWindowCurrent(32));
    gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    hwc = __glQ7ExcHwContext(gc);
    ASSERT_NE(hwc, nullptr);
    ASSERT_TRUE(gl.load());
    static const GLfloat positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    gl.enableClientState(GL_VERTEX_ARRAY);
    gl.vertexPointer(3, GL_FLOAT, 0, positions);
    gl.finish();
  }
  // One triangle, finished; the packets of its submissions, all accepted.
  std::vector<CsPacket> draw() {
    const int first = qmStandinSubmissionCount();
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.finish();
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    for (int i = first; i < qmStandinSubmissionCount(); ++i) {
      QmStandinSubmission s{};
      EXPECT_EQ(qmStandinGetSubmission(i, &s), 1);
      EXPECT_EQ(s.reason, uint32_t(QM_STANDIN_ACCEPTED)) << "submission " << i;
    }
    std::vector<CsPacket> packets = csDecodeAll(first);
    EXPECT_EQ(csProblems(packets), "") << csDump(packets);
    EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
    return packets;
  }
  GLuint load(GLenum target, const std::string& text) {
    GLuint name = 0;
    gl.genPrograms(1, &name);
    gl.bindProgram(target, name);
    gl.programString(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR)) << text;
    gl.enable(target);
    return name;
  }

  Gl gl{};
  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
};

// Every constant a stage's program reads from the store is, on the GPU, the
// value of that slot of the stage's constant file.
void expectStoredConstants(const std::vector<CsPacket>& packets, const HwShader* shader,
                           const FfConstantFile& file, uint32_t block, uint32_t base) {
  for (uint32_t line = 0; line < kFfConstantSlots; ++line) {
    if (!(shader->storeConstants[line / 16] >> (line % 16) & 1)) continue;
    float got[4];
    ASSERT_TRUE(gpuConstant(packets, block, base, line, got)) << "line " << line;
    EXPECT_EQ(std::memcmp(got, file.slots[line], 16), 0)
        << "line " << line << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
  }
}

// A fogged fixed-function draw without a colour array: the vertex program
// reads the current colour and the fragment program the fog colour, both
// from the context's constants, and the GPU finds them (and every other
// stored constant the two programs read) at the stages' constant addresses;
// the next draw with other values sends the new ones.
TEST_F(StoredConstantsE2E, FixedFunctionConstantsReachBothStages) {
  auto color = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  auto fogfv = proc<void (*)(GLenum, const GLfloat*)>("glFogfv");
  ASSERT_TRUE(color && fogfv);
  gl.enable(GL_FOG);
  gl.fogi(GL_FOG_MODE, GL_LINEAR);
  gl.fogf(GL_FOG_START, 2.0f);
  gl.fogf(GL_FOG_END, 10.0f);
  constexpr uint32_t kCurrentColorSlot = 238;
  const float colours[2][4] = {{0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.125f, 0.5f, 0.25f}};
  const float fogColours[2][4] = {{0.0625f, 0.125f, 0.1875f, 1.0f}, {0.5f, 0.375f, 0.25f, 0.75f}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    color(colours[i][0], colours[i][1], colours[i][2], colours[i][3]);
    fogfv(GL_FOG_COLOR, fogColours[i]);
    const auto packets = draw();
    const HwShader* vs = hwc->shaderValidation.vertexShader;
    const HwShader* ps = hwc->shaderValidation.pixelShader;
    ASSERT_TRUE(vs && ps);
    EXPECT_NE(vs->storeConstants[kCurrentColorSlot / 16] >> (kCurrentColorSlot % 16) & 1, 0)
        << "the vertex program reads the current colour";
    EXPECT_EQ(std::memcmp(hwc->vertexConstantFile.slots[kCurrentColorSlot], colours[i], 16), 0);
    EXPECT_NE(ps->storeConstants[0] >> kFfFragmentSlotFogColor & 1, 0)
        << "the fragment program reads the fog colour";
    EXPECT_EQ(std::memcmp(hwc->fragmentConstantFile.slots[kFfFragmentSlotFogColor], fogColours[i],
                          12),
              0);
    expectStoredConstants(packets, vs, hwc->vertexConstantFile, kVertexBlock, kVertexBase);
    expectStoredConstants(packets, ps, hwc->fragmentConstantFile, kPixelBlock, kPixelBase);
  }
  gl.disable(GL_FOG);
}

// glPushMatrix, a rotation and glPopMatrix between two draws: at the GPU the
// second draw's vertex program reads, line for line, the constants of the
// first (the transforms of the popped entry); a draw while the rotation is
// in force reads other ones.
TEST_F(StoredConstantsE2E, AMatrixPoppedBetweenDrawsGivesTheFirstDrawsConstants) {
  auto push = proc<void (*)()>("glPushMatrix");
  auto pop = proc<void (*)()>("glPopMatrix");
  auto rotatef = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef");
  auto matrixMode = proc<void (*)(GLenum)>("glMatrixMode");
  auto ortho = proc<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>("glOrtho");
  ASSERT_TRUE(push && pop && rotatef && matrixMode && ortho);
  matrixMode(GL_PROJECTION);
  ortho(-2, 2, -1, 1, -1, 3);
  matrixMode(GL_MODELVIEW);
  rotatef(30, 0, 0, 1);
  // The bits the GPU reads for each constant line the vertex program reads.
  using Lines = std::map<uint32_t, std::array<uint32_t, 4>>;
  auto gpuLines = [&](const std::vector<CsPacket>& packets) {
    Lines lines;
    const HwShader* vs = hwc->shaderValidation.vertexShader;
    if (!vs) return lines;
    for (uint32_t line = 0; line < kFfConstantSlots; ++line) {
      if (!(vs->storeConstants[line / 16] >> (line % 16) & 1)) continue;
      float got[4];
      EXPECT_TRUE(gpuConstant(packets, kVertexBlock, kVertexBase, line, got)) << "line " << line;
      std::memcpy(lines[line].data(), got, sizeof got);
    }
    return lines;
  };
  const Lines first = gpuLines(draw());
  ASSERT_FALSE(first.empty());
  push();
  rotatef(45, 1, 0, 0);
  EXPECT_NE(gpuLines(draw()), first) << "the rotation reaches the GPU";
  pop();
  EXPECT_EQ(gpuLines(draw()), first);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
}

// program.local and program.env parameters of an ARB vertex and an ARB
// fragment program reach their stage; a changed parameter reaches it on the
// next draw.
TEST_F(StoredConstantsE2E, ArbProgramParametersReachTheirStage) {
  struct Case {
    GLenum target;
    const char* text;
    uint32_t block, base;
    bool fragment;
  };
  const Case cases[] = {
      {GL_VERTEX_PROGRAM_ARB,
       "!!ARBvp1.0\nPARAM l = program.local[2];\nPARAM e = program.env[5];\n"
       "MOV result.position, vertex.position;\nADD result.color, l, e;\nEND\n",
       kVertexBlock, kVertexBase, false},
      {GL_FRAGMENT_PROGRAM_ARB,
       "!!ARBfp1.0\nPARAM l = program.local[2];\nPARAM e = program.env[5];\n"
       "ADD result.color, l, e;\nEND\n",
       kPixelBlock, kPixelBase, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GLuint name = load(c.target, c.text);
    for (const float step : {0.0f, 10.0f}) {
      SCOPED_TRACE(step);
      const float local[4] = {0.5f + step, 1.5f, 2.5f, 3.5f};
      const float env[4] = {4.25f, 5.25f + step, 6.25f, 7.25f};
      gl.localParameter(c.target, 2, local[0], local[1], local[2], local[3]);
      gl.envParameter(c.target, 5, env[0], env[1], env[2], env[3]);
      const auto packets = draw();
      const FfConstantFile& file = c.fragment ? hwc->fragmentConstantFile : hwc->vertexConstantFile;
      for (const float* value : {local, env}) {
        const int slot = slotHolding(file, value);
        ASSERT_GE(slot, 0) << "the parameter is in the stage's constant file";
        float got[4];
        ASSERT_TRUE(gpuConstant(packets, c.block, c.base, uint32_t(slot), got))
            << "slot " << slot << "\n" << csDump(packets);
        EXPECT_EQ(std::memcmp(got, value, 16), 0)
            << "slot " << slot << ": " << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
      }
    }
    gl.disable(c.target);
    gl.bindProgram(c.target, 0);
    (void)name;
  }
}

// A rectangle texture sampled by an ARB fragment program through sampler
// 3, 9 or 15: the program compiles, reads its sampler's scale constant
// from the store, and the GPU finds (1 / width, 1 / height, 0, 1) there.
TEST_F(StoredConstantsE2E, RectangleSizesReachEverySampler) {
  auto genTextures = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
  auto deleteTextures = proc<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
  auto bindTexture = proc<void (*)(GLenum, GLuint)>("glBindTexture");
  auto texImage2D = proc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                  const void*)>("glTexImage2D");
  auto activeTexture = proc<void (*)(GLenum)>("glActiveTexture");
  ASSERT_TRUE(genTextures && deleteTextures && bindTexture && texImage2D && activeTexture);
  static const uint32_t texels[16 * 8] = {};
  struct Case {
    uint32_t unit, width, height, line;
  };
  const Case cases[] = {{3, 4, 8, 251}, {9, 16, 2, 241}, {15, 8, 4, 247}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    GLuint texture = 0;
    genTextures(1, &texture);
    activeTexture(GL_TEXTURE0 + c.unit);
    bindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    texImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, GLsizei(c.width), GLsizei(c.height), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, texels);
    activeTexture(GL_TEXTURE0);
    const GLuint program =
        load(GL_FRAGMENT_PROGRAM_ARB, "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[" +
                                          std::to_string(c.unit) + "], RECT;\nEND\n");
    const auto packets = draw();
    const HwShader* ps = hwc->shaderValidation.pixelShader;
    ASSERT_NE(ps, nullptr) << "the program compiles";
    EXPECT_NE(ps->storeConstants[c.line / 16] >> (c.line % 16) & 1, 0) << "its scale is read";
    float got[4];
    ASSERT_TRUE(gpuConstant(packets, kPixelBlock, kPixelBase, c.line, got)) << csDump(packets);
    const float want[4] = {1.0f / float(c.width), 1.0f / float(c.height), 0.0f, 1.0f};
    EXPECT_EQ(std::memcmp(got, want, 16), 0)
        << got[0] << " " << got[1] << " " << got[2] << " " << got[3];
    gl.disable(GL_FRAGMENT_PROGRAM_ARB);
    gl.bindProgram(GL_FRAGMENT_PROGRAM_ARB, 0);
    activeTexture(GL_TEXTURE0 + c.unit);
    bindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    deleteTextures(1, &texture);
    activeTexture(GL_TEXTURE0);
    (void)program;
  }
}

}  // namespace
