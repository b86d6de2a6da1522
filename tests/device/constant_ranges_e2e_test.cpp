// The vertex constant store shared by an assembly vertex program's
// parameters and the user clip planes, from the client: programs of growing
// parameter arrays drawn with clip planes enabled, the constants each draw
// reads decoded from its submission. The planes take the store's last six
// lines; a plane whose line the program binds is not clipped by, and the
// program keeps its constant; a program whose constants do not fit the store
// fails to load. A line a draw's program does not read keeps its change
// until a program that reads it draws.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/hwcontext.h"
#include "device/stage_groups.h"
#include "egl_support.h"
#include "gl/context.h"
#include "hwlayer/stage_registers.h"
#include "shaderbackend/compiled_shader.h"

namespace {

template <typename Fn>
Fn rangesProc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

struct RangesGl {
  decltype(&::glEnable) enable = rangesProc<decltype(&::glEnable)>("glEnable");
  decltype(&::glDisable) disable = rangesProc<decltype(&::glDisable)>("glDisable");
  decltype(&::glLightModelfv) lightModelfv =
      rangesProc<decltype(&::glLightModelfv)>("glLightModelfv");
  decltype(&::glColorMaterial) colorMaterial =
      rangesProc<decltype(&::glColorMaterial)>("glColorMaterial");
  decltype(&::glClipPlane) clipPlane = rangesProc<decltype(&::glClipPlane)>("glClipPlane");
  decltype(&::glDrawArrays) drawArrays = rangesProc<decltype(&::glDrawArrays)>("glDrawArrays");
  decltype(&::glFlush) flush = rangesProc<decltype(&::glFlush)>("glFlush");
  decltype(&::glGetError) getError = rangesProc<decltype(&::glGetError)>("glGetError");
  decltype(&::glGetString) getString = rangesProc<decltype(&::glGetString)>("glGetString");
  PFNGLGENPROGRAMSARBPROC genPrograms = rangesProc<PFNGLGENPROGRAMSARBPROC>("glGenProgramsARB");
  PFNGLBINDPROGRAMARBPROC bindProgram = rangesProc<PFNGLBINDPROGRAMARBPROC>("glBindProgramARB");
  PFNGLPROGRAMSTRINGARBPROC programString =
      rangesProc<PFNGLPROGRAMSTRINGARBPROC>("glProgramStringARB");
  PFNGLPROGRAMENVPARAMETER4FARBPROC envParameter =
      rangesProc<PFNGLPROGRAMENVPARAMETER4FARBPROC>("glProgramEnvParameter4fARB");
  PFNGLGETPROGRAMIVARBPROC getProgramiv = rangesProc<PFNGLGETPROGRAMIVARBPROC>("glGetProgramivARB");
  bool ok() const {
    return enable && disable && lightModelfv && colorMaterial && clipPlane && drawArrays && flush && getError && getString && genPrograms &&
           bindProgram && programString && envParameter && getProgramiv;
  }
};

// A position-invariant program reading an array of the first n environment
// parameters through an address register: the array takes lines 1 to n,
// the modelview-projection rows the four lines after it.
std::string arrayProgram(int n) {
  return "!!ARBvp1.0\nOPTION ARB_position_invariant;\nPARAM p[" + std::to_string(n) +
         "] = { program.env[0.." + std::to_string(n - 1) +
         "] };\nADDRESS a;\nARL a.x, vertex.color.x;\nMOV result.color, p[a.x];\nEND\n";
}

// Environment parameter i holds (i, 0.5, 0.25, 1).
void setParameters(const RangesGl& gl, int n) {
  for (int i = 0; i < n; ++i) gl.envParameter(GL_VERTEX_PROGRAM_ARB, GLuint(i), float(i), 0.5f, 0.25f, 1);
}

GLuint loadProgram(const RangesGl& gl, int n) {
  const std::string text = arrayProgram(n);
  GLuint program = 0;
  gl.genPrograms(1, &program);
  gl.bindProgram(GL_VERTEX_PROGRAM_ARB, program);
  gl.programString(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()),
                   text.data());
  return program;
}

// The planes the draws clip by: 0 and 5, as glClipPlane gives them (the
// projection is the identity, so the program's clip space is eye space).
constexpr float kPlanes[2][4] = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.25f}};
constexpr uint32_t kPlaneNumbers[2] = {0, 5};
void enablePlanes(const RangesGl& gl) {
  for (int i = 0; i < 2; ++i) {
    const GLdouble e[4] = {kPlanes[i][0], kPlanes[i][1], kPlanes[i][2], kPlanes[i][3]};
    gl.clipPlane(GL_CLIP_PLANE0 + kPlaneNumbers[i], e);
    gl.enable(GL_CLIP_PLANE0 + kPlaneNumbers[i]);
  }
}

// The vertex constant lines each draw of the submissions from `first` on
// reads, through the stage's block address registers 13.7 to 13.22.
struct DrawLines {
  int submission = -1;
  uint32_t pos = 0;
  std::optional<CsPatch> blocks[kHwConstantBlocks];
  bool line(uint32_t l, float out[4]) const {
    const std::optional<CsPatch>& a = blocks[l / kHwConstantBlockLines];
    return a && !a->null() &&
           qmStandinReadSubmittedObject(submission, pos, a->handle,
                                        a->offset + (l % kHwConstantBlockLines) * 16, out, 16) == 1;
  }
};
std::vector<DrawLines> drawLines(int first) {
  std::vector<DrawLines> draws;
  DrawLines current;
  for (const CsPacket& p : csDecodeAll(first)) {
    if (const auto* w = std::get_if<CsRegWrite>(&p)) {
      for (uint32_t k = 0; k < w->count; ++k) {
        const uint32_t r = w->block * 256 + w->index + k;
        if (r >= 13 * 256 + 7 && r < 13 * 256 + 7 + kHwConstantBlocks)
          current.blocks[r - (13 * 256 + 7)] = w->patches[k];
      }
    } else if (const auto* d = std::get_if<CsDraw>(&p)) {
      current.submission = d->submission;
      current.pos = d->pos;
      draws.push_back(current);
    }
  }
  return draws;
}

uint32_t clippedPlanes(const HwContext* hwc) {
  const HwShader* vs = hwc->shaderValidation.vertexShader;
  const ScCompiledShader* v = vs && vs->compileState ? vs->compileState->currentVariant : nullptr;
  return v && v->clipPresent ? v->vertexKey[0] & 0x3F : 0;
}

// Each parameter line holds its parameter, each plane clipped by its plane.
void expectLines(const DrawLines& d, int n, uint32_t clipped) {
  for (int i = 0; i < n; ++i) {
    float v[4] = {};
    ASSERT_TRUE(d.line(uint32_t(i + 1), v)) << "line " << i + 1;
    EXPECT_EQ(v[0], float(i)) << "line " << i + 1;
    EXPECT_EQ(v[1], 0.5f) << "line " << i + 1;
  }
  for (int i = 0; i < 2; ++i) {
    if (!(clipped >> kPlaneNumbers[i] & 1)) continue;
    const uint32_t l = kHwClipPlaneFirstLine + kPlaneNumbers[i];
    float v[4] = {};
    ASSERT_TRUE(d.line(l, v)) << "line " << l;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(v[c], kPlanes[i][c]) << "line " << l << " " << c;
  }
}

class ConstantRangesE2E : public qmtest::EglTest {};

TEST_F(ConstantRangesE2E, ParametersAndClipPlanesEachKeepTheirLines) {
  RangesGl gl;
  ASSERT_TRUE(gl.ok());
  GLint maxParameters = 0;
  {
    qmtest::EglWindow window(16, 24, 0);
    ASSERT_TRUE(window.current());
    gl.getProgramiv(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_PARAMETERS_ARB, &maxParameters);
  }
  ASSERT_EQ(maxParameters, 256);
  struct Case {
    int parameters;
    uint32_t clipped;  // the planes (of 0 and 5) the draw clips by
  };
  const Case cases[] = {
      {200, 0x21},  // far below the planes
      {245, 0x21},  // the array and the matrix end at line 249, just below them
      {250, 0x20},  // line 250 holds the last parameter: plane 0 gives way
      {251, 0x00},  // the matrix's last row takes line 255: plane 5 gives way too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    qmtest::EglWindow window(16, 24, 0);
    ASSERT_TRUE(window.current());
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc, nullptr);
    qmStandinWatchObjects(65536);
    const int first = qmStandinSubmissionCount();
    loadProgram(gl, c.parameters);
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    setParameters(gl, c.parameters);
    gl.enable(GL_VERTEX_PROGRAM_ARB);
    enablePlanes(gl);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.flush();
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(clippedPlanes(hwc), c.clipped);
    const std::vector<DrawLines> draws = drawLines(first);
    ASSERT_EQ(draws.size(), 1u);
    expectLines(draws[0], c.parameters, c.clipped);
    qmStandinWatchObjects(0);
  }
}

// A plane's line goes back to the parameter when a program that binds it
// follows one clipped by the plane, and to the plane again after.
TEST_F(ConstantRangesE2E, APlanesLineReturnsToTheProgramThatBindsIt) {
  RangesGl gl;
  ASSERT_TRUE(gl.ok());
  qmtest::EglWindow window(16, 24, 0);
  ASSERT_TRUE(window.current());
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
  ASSERT_NE(hwc, nullptr);
  qmStandinWatchObjects(65536);
  const int first = qmStandinSubmissionCount();
  const GLuint small = loadProgram(gl, 200);
  const GLuint large = loadProgram(gl, 250);
  setParameters(gl, 250);
  gl.enable(GL_VERTEX_PROGRAM_ARB);
  enablePlanes(gl);
  const struct {
    GLuint program;
    int parameters;
    uint32_t clipped;
  } steps[] = {{small, 200, 0x21}, {large, 250, 0x20}, {small, 200, 0x21}};
  std::vector<uint32_t> clipped;
  for (const auto& s : steps) {
    gl.bindProgram(GL_VERTEX_PROGRAM_ARB, s.program);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    clipped.push_back(clippedPlanes(hwc));
  }
  gl.flush();
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  const std::vector<DrawLines> draws = drawLines(first);
  ASSERT_EQ(draws.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(clipped[i], steps[i].clipped);
    expectLines(draws[i], steps[i].parameters, steps[i].clipped);
  }
  qmStandinWatchObjects(0);
}

// A changed line that the draw's program does not read goes up with the
// first program that reads it: the front face's material ambient times the
// scene ambient (line 24), read only with the colour material to emission,
// and the line of a plane no longer clipped by, read by a program of 250
// parameters.
TEST_F(ConstantRangesE2E, ALineTheDrawDoesNotReadGoesUpWithTheProgramThatReadsIt) {
  RangesGl gl;
  ASSERT_TRUE(gl.ok());
  {
    SCOPED_TRACE("scene ambient");
    qmtest::EglWindow window(16, 24, 0);
    ASSERT_TRUE(window.current());
    qmStandinWatchObjects(65536);
    const int first = qmStandinSubmissionCount();
    gl.enable(GL_LIGHTING);
    gl.enable(GL_LIGHT0);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    const float ambient[4] = {0.5f, 0.125f, 0.25f, 1};
    gl.lightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.colorMaterial(GL_FRONT, GL_EMISSION);
    gl.enable(GL_COLOR_MATERIAL);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.flush();
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    const std::vector<DrawLines> draws = drawLines(first);
    ASSERT_EQ(draws.size(), 3u);
    // The default material ambient is 0.2 and its emission 0: the scene
    // colour (line 25) and the ambient product (line 24) are the same.
    const float expected[3] = {0.2f * 0.5f, 0.2f * 0.125f, 0.2f * 0.25f};
    for (const auto& [draw, line] : {std::pair{1, 25u}, std::pair{2, 24u}}) {
      float v[4] = {};
      ASSERT_TRUE(draws[size_t(draw)].line(line, v)) << "draw " << draw << " line " << line;
      for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(v[c], expected[c]) << "draw " << draw << " line " << line << " " << c;
    }
    qmStandinWatchObjects(0);
  }
  {
    SCOPED_TRACE("plane turned off");
    qmtest::EglWindow window(16, 24, 0);
    ASSERT_TRUE(window.current());
    GLContext* gc = qmtest::eglCurrentGLContext();
    ASSERT_NE(gc, nullptr);
    const HwContext* hwc = __glDeviceHwContext(gc->deviceTable);
    ASSERT_NE(hwc, nullptr);
    qmStandinWatchObjects(65536);
    const int first = qmStandinSubmissionCount();
    loadProgram(gl, 250);
    setParameters(gl, 250);
    enablePlanes(gl);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    const uint32_t fixedClipped = clippedPlanes(hwc);
    gl.disable(GL_CLIP_PLANE0);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.enable(GL_VERTEX_PROGRAM_ARB);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.flush();
    ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(fixedClipped, 0x21u);
    EXPECT_EQ(clippedPlanes(hwc), 0x20u);
    const std::vector<DrawLines> draws = drawLines(first);
    ASSERT_EQ(draws.size(), 3u);
    expectLines(draws[0], 0, 0x21);
    expectLines(draws[2], 250, 0x20);
    qmStandinWatchObjects(0);
  }
}

// The largest array the limit allows takes lines 1 to 256 beside the fixed
// constant at line 0: more than the store holds. The load fails as one over
// the constant limit, with its message, instead of loading a program that
// never draws.
TEST_F(ConstantRangesE2E, AProgramWhoseConstantsDoNotFitFailsToLoad) {
  RangesGl gl;
  ASSERT_TRUE(gl.ok());
  qmtest::EglWindow window(16, 24, 0);
  ASSERT_TRUE(window.current());
  loadProgram(gl, 256);
  EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_OPERATION));
  const char* message = reinterpret_cast<const char*>(gl.getString(GL_PROGRAM_ERROR_STRING_ARB));
  ASSERT_NE(message, nullptr);
  EXPECT_NE(std::strstr(message, "Too much constant register binding!"), nullptr) << message;
  GLint native = -1;
  gl.getProgramiv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
  EXPECT_EQ(native, 0);
  // The largest array that fits beside the fixed constant and the matrix.
  loadProgram(gl, 251);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  gl.getProgramiv(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &native);
  EXPECT_EQ(native, 1);
}

}  // namespace
