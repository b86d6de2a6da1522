// The decoded submissions of a fixed sequence of GL calls (unchanged draws,
// state toggles between draws, arrays and their buffers changed between
// draws, current values and matrices changed between draws, immediate-mode
// triangles, a texture enabled, user clip planes, an assembly vertex
// program two contexts share and draw with different clip planes) against the record kept in
// tests/device/draw_streams/fixed_sequence.txt: the draw path may get
// faster, what it submits stays packet for packet what it was. The sequence
// runs in a fresh process of its own, so that allocation addresses and
// fence values do not depend on the tests that ran before it.
//
// QM_DRAW_STREAMS_RECORD=<file> in the environment writes the child's decoded
// streams to that file instead of comparing them (to renew the record after
// an intended change of what is emitted).
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "control.h"
#include "cs_decoder.h"
#include "egl_support.h"
#include "option_child.h"

namespace {

// Set to "1" by the parent test for its child; without it the child test skips itself.
constexpr const char* kChildVariable = "QM_DRAW_STREAMS_CHILD";
constexpr const char* kRecordVariable = "QM_DRAW_STREAMS_RECORD";

// QM_SOURCE_DIR has to be a string literal defined by the build. The record is read from the
// source tree at run time.
std::string recordPath() {
  return std::string(QM_SOURCE_DIR) + "/tests/device/draw_streams/fixed_sequence.txt";
}

// The cast is unchecked: Fn must match the signature of the named entry point. A null result is
// passed on and caught by Gl::complete().
template <typename Fn>
Fn proc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// The entry points are looked up when a Gl is constructed. EGL's function pointers are not tied to
// a context, so the one object serves both contexts of the sequence.
struct Gl {
  void (*flush)() = proc<void (*)()>("glFlush");
  GLenum (*getError)() = proc<GLenum (*)()>("glGetError");
  void (*drawArrays)(GLenum, GLint, GLsizei) = proc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  void (*drawElements)(GLenum, GLsizei, GLenum, const void*) =
      proc<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  void (*enable)(GLenum) = proc<void (*)(GLenum)>("glEnable");
  void (*disable)(GLenum) = proc<void (*)(GLenum)>("glDisable");
  void (*enableClientState)(GLenum) = proc<void (*)(GLenum)>("glEnableClientState");
  void (*disableClientState)(GLenum) = proc<void (*)(GLenum)>("glDisableClientState");
  void (*genBuffers)(GLsizei, GLuint*) = proc<void (*)(GLsizei, GLuint*)>("glGenBuffers");
  void (*bindBuffer)(GLenum, GLuint) = proc<void (*)(GLenum, GLuint)>("glBindBuffer");
  void (*bufferData)(GLenum, GLsizeiptr, const void*, GLenum) =
      proc<void (*)(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData");
  void (*bufferSubData)(GLenum, GLintptr, GLsizeiptr, const void*) =
      proc<void (*)(GLenum, GLintptr, GLsizeiptr, const void*)>("glBufferSubData");
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*) =
      proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  void (*colorPointer)(GLint, GLenum, GLsizei, const void*) =
      proc<void (*)(GLint, GLenum, GLsizei, const void*)>("glColorPointer");
  void (*color4f)(GLfloat, GLfloat, GLfloat, GLfloat) =
      proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  void (*vertex3f)(GLfloat, GLfloat, GLfloat) = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  void (*begin)(GLenum) = proc<void (*)(GLenum)>("glBegin");
  void (*end)() = proc<void (*)()>("glEnd");
  void (*rotatef)(GLfloat, GLfloat, GLfloat, GLfloat) =
      proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef");
  void (*depthFunc)(GLenum) = proc<void (*)(GLenum)>("glDepthFunc");
  void (*blendFunc)(GLenum, GLenum) = proc<void (*)(GLenum, GLenum)>("glBlendFunc");
  void (*genTextures)(GLsizei, GLuint*) = proc<void (*)(GLsizei, GLuint*)>("glGenTextures");
  void (*bindTexture)(GLenum, GLuint) = proc<void (*)(GLenum, GLuint)>("glBindTexture");
  void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) =
      proc<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
          "glTexImage2D");
  void (*texParameteri)(GLenum, GLenum, GLint) = proc<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  void (*clipPlane)(GLenum, const GLdouble*) = proc<void (*)(GLenum, const GLdouble*)>("glClipPlane");
  void (*genPrograms)(GLsizei, GLuint*) = proc<void (*)(GLsizei, GLuint*)>("glGenProgramsARB");
  void (*bindProgram)(GLenum, GLuint) = proc<void (*)(GLenum, GLuint)>("glBindProgramARB");
  void (*programString)(GLenum, GLenum, GLsizei, const void*) =
      proc<void (*)(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB");

  // Needs a term for each pointer above; one left out would show up as a null call in the middle
  // of the sequence.
  bool complete() const {
    return flush && getError && drawArrays && drawElements && enable && disable &&
           enableClientState && disableClientState && genBuffers && bindBuffer && bufferData &&
           bufferSubData && vertexPointer && colorPointer && color4f && vertex3f && begin && end &&
           rotatef && depthFunc && blendFunc && genTextures && bindTexture && texImage2D &&
           texParameteri && clipPlane &&
           genPrograms && bindProgram && programString;
  }
};

// Sixteen bytes with the colour at offset 12. The array pointers in the sequence spell that 12
// out, so a change of layout has to be made there too.
struct Vertex {
  float position[3];
  unsigned char colour[4];
};

// The fixed sequence; each step is flushed on its own, so that a packet
// moved from one step into another shows.
std::string runSequence(const Gl& gl) {
  std::string out;
  // Runs one group of calls and appends its title, GL error and decoded packets to the dump.
  // Titles are part of the compared text, so renaming, adding or reordering steps means renewing
  // the record.
  auto step = [&](const char* name, auto&& calls) {
    // Taken before the calls, because a submission may already happen inside them and not only at
    // the flush.
    const int first = qmStandinSubmissionCount();
    calls();
    gl.flush();
    // Reading the error also clears it, so an error is reported under the step that raised it.
    out += std::string("== ") + name + " (error " + std::to_string(gl.getError()) + ")\n";
    const auto packets = csDecodeAll(first);
    out += csDump(packets);
  };
  Vertex vertices[12];
  // Four copies of the triangle (0,0), (1,0), (0,1). Green is i * 7, at most 77, so each vertex
  // has its own colour.
  for (int i = 0; i < 12; ++i)
    vertices[i] = {{float(i % 3 == 1), float(i % 3 == 2), 0.0f},
                   {255, (unsigned char)(i * 7), 0, 255}};
  GLuint buffers[2] = {};
  gl.genBuffers(2, buffers);

  step("first draw, no arrays", [&] { gl.drawArrays(GL_TRIANGLES, 0, 3); });
  // Nothing changes between these draws, so the step records what a bare repeat costs in packets.
  step("unchanged draws, no arrays", [&] {
    for (int i = 0; i < 3; ++i) gl.drawArrays(GL_TRIANGLES, 0, 3);
  });
  step("arrays in a buffer", [&] {
    // The binding must come before the pointer calls: each of them captures the buffer bound at
    // that moment, and its last argument is then an offset into it.
    gl.bindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl.bufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    gl.vertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
    gl.colorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void*>(12));
    gl.enableClientState(GL_VERTEX_ARRAY);
    gl.enableClientState(GL_COLOR_ARRAY);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
  });
  step("unchanged draws from arrays", [&] {
    for (int i = 0; i < 4; ++i) gl.drawArrays(GL_TRIANGLES, 0, 12);
  });
  step("depth test toggled between draws", [&] {
    // Even rounds enable the test and odd ones disable it, so the step ends with it off, as it
    // began.
    for (int i = 0; i < 4; ++i) {
      (i % 2 ? gl.disable : gl.enable)(GL_DEPTH_TEST);
      gl.drawArrays(GL_TRIANGLES, 0, 12);
    }
  });
  step("depth function, culling and blending between draws", [&] {
    // State set here carries on: the depth function and later the blend function stay changed for
    // the rest of the sequence, though both tests are off again.
    gl.depthFunc(GL_LEQUAL);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.enable(GL_CULL_FACE);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.disable(GL_CULL_FACE);
    gl.enable(GL_BLEND);
    gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.disable(GL_BLEND);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
  });
  step("first vertex and count changed", [&] {
    // Vertices 3 to 8, the second and third triangle; the next draw also changes the primitive,
    // and the last returns to the usual one.
    gl.drawArrays(GL_TRIANGLES, 3, 6);
    gl.drawArrays(GL_TRIANGLE_STRIP, 0, 5);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
  });
  step("matrix and colour array changed between draws", [&] {
    // The rotation is never undone, so the steps after this one run with it, and the clip planes
    // set later are transformed by it.
    gl.rotatef(30.0f, 0.0f, 0.0f, 1.0f);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    // With the array off the colour comes from the current value, which is then changed with
    // nothing else between two draws.
    gl.disableClientState(GL_COLOR_ARRAY);
    gl.color4f(0.25f, 0.5f, 0.75f, 1.0f);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.color4f(1.0f, 0.5f, 0.25f, 1.0f);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.enableClientState(GL_COLOR_ARRAY);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
  });
  step("buffer contents and storage changed between draws", [&] {
    vertices[0].position[0] = 0.5f;
    // Replaces the first 16 bytes only, in the storage the buffer already has.
    gl.bufferSubData(GL_ARRAY_BUFFER, 0, sizeof(Vertex), vertices);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    // Same size but specified anew, which may give the buffer other storage. The array pointers
    // name the buffer object, so they need no new call.
    gl.bufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_DYNAMIC_DRAW);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
  });
  step("arrays moved to another buffer and offset", [&] {
    gl.bindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    // Twice the 192 bytes of the vertices; only the second half is filled, and the arrays are
    // pointed there.
    gl.bufferData(GL_ARRAY_BUFFER, 2 * sizeof vertices, nullptr, GL_STATIC_DRAW);
    gl.bufferSubData(GL_ARRAY_BUFFER, sizeof vertices, sizeof vertices, vertices);
    // Positions move first while colours still come from buffers[0], so the next draw reads from
    // two buffers at once.
    gl.vertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void*>(sizeof vertices));
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    // The colour offset becomes 192 + 12 = 204, and both arrays read the new buffer from here on.
    gl.colorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex),
                    reinterpret_cast<const void*>(sizeof vertices + 12));
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
  });
  step("indexed draws", [&] {
    static const GLushort kIndices[6] = {0, 1, 2, 2, 1, 3};
    // No element buffer is bound in the sequence, so the last argument is a client address and not
    // an offset.
    gl.drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kIndices);
    gl.drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kIndices);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
  });
  step("client arrays", [&] {
    // With no buffer bound the pointers below are taken as client addresses; otherwise they would
    // be read as offsets.
    gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    gl.vertexPointer(3, GL_FLOAT, sizeof(Vertex), vertices[0].position);
    gl.colorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), vertices[0].colour);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    gl.drawArrays(GL_TRIANGLES, 0, 12);
    // The steps after this one draw without arrays, so both are switched off here.
    gl.disableClientState(GL_VERTEX_ARRAY);
    gl.disableClientState(GL_COLOR_ARRAY);
  });
  step("texture enabled between draws", [&] {
    GLuint texture = 0;
    gl.genTextures(1, &texture);
    gl.bindTexture(GL_TEXTURE_2D, texture);
    unsigned char texels[4 * 4 * 4];
    for (size_t i = 0; i < sizeof texels; ++i) texels[i] = (unsigned char)(i * 13);
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Only level 0 is supplied. The default minification filter uses mipmaps and would leave the
    // texture incomplete, so enabling it would have no effect.
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.enable(GL_TEXTURE_2D);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.disable(GL_TEXTURE_2D);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
  });
  step("user clip planes between draws", [&] {
    static const GLdouble kPlane0[4] = {1.0, 0.0, 0.0, 0.5}, kPlane1[4] = {0.0, 1.0, 0.0, 0.25};
    gl.clipPlane(GL_CLIP_PLANE0, kPlane0);
    gl.enable(GL_CLIP_PLANE0);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.clipPlane(GL_CLIP_PLANE1, kPlane1);
    gl.enable(GL_CLIP_PLANE1);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    // Plane 0 takes the coefficients of plane 1 while both are on: the values change but the set
    // of enabled planes does not.
    gl.clipPlane(GL_CLIP_PLANE0, kPlane1);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.disable(GL_CLIP_PLANE0);
    gl.disable(GL_CLIP_PLANE1);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
  });
  step("immediate-mode triangles", [&] {
    for (int t = 0; t < 3; ++t) {
      gl.begin(GL_TRIANGLES);
      for (int v = 0; v < 3; ++v) {
        // The colour goes before the vertex because glVertex3f takes the current colour with it.
        // The corners come out red, green and blue, and each triangle lies at its own depth t.
        gl.color4f(float(v == 0), float(v == 1), float(v == 2), 1.0f);
        gl.vertex3f(float(v == 1), float(v == 2), float(t));
      }
      gl.end();
    }
    // Shows what going back from immediate mode to an ordinary draw submits.
    gl.drawArrays(GL_TRIANGLES, 0, 3);
  });
  // One assembly vertex program shared by two contexts that draw with
  // different clip planes, each context's draws between the other's.
  EGLDisplay dpy = eglGetCurrentDisplay();
  EGLContext first = eglGetCurrentContext();
  EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  EGLint configId = 0, configs = 0;
  EGLConfig config = nullptr;
  eglQueryContext(dpy, first, EGL_CONFIG_ID, &configId);
  // The second context uses the config of the first, so that it can be made current on the same
  // surface. The ID matches one config at most, hence the test for exactly 1 below.
  const EGLint wanted[] = {EGL_CONFIG_ID, configId, EGL_NONE};
  eglChooseConfig(dpy, wanted, &config, 1, &configs);
  // Passing the first context as the share context makes the program object visible in both;
  // bindings, enables and clip planes stay separate.
  EGLContext second = configs == 1 ? eglCreateContext(dpy, config, first, qmtest::kEglCompat)
                                   : EGL_NO_CONTEXT;
  // Written into the dump, so a context that could not be made appears as a difference from the
  // record and not as a silently shorter run.
  out += std::string("== second context ") + (second != EGL_NO_CONTEXT ? "made" : "missing") + "\n";
  if (second == EGL_NO_CONTEXT) return out;
  // Position invariance leaves the vertex position to the fixed-function transform, and with it
  // user clip planes apply to the program's draws.
  static const char kProgram[] =
      "!!ARBvp1.0\n"
      "OPTION ARB_position_invariant;\n"
      "MOV result.color, vertex.color;\n"
      "END\n";
  GLuint program = 0;
  // Binding and enabling belong to the current context, so each context has to do this once for
  // itself.
  auto useProgram = [&] {
    gl.bindProgram(GL_VERTEX_PROGRAM_ARB, program);
    gl.enable(GL_VERTEX_PROGRAM_ARB);
  };
  step("a shared vertex program in the first context", [&] {
    gl.genPrograms(1, &program);
    gl.bindProgram(GL_VERTEX_PROGRAM_ARB, program);
    // The length leaves out the literal's terminating zero.
    gl.programString(GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof kProgram - 1),
                     kProgram);
    useProgram();
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
  });
  step("the program in the second context, a clip plane on", [&] {
    // The switch happens inside the step, so whatever it submits for the first context is counted
    // here, and the flush and error check after it act on the second.
    eglMakeCurrent(dpy, surface, surface, second);
    static const GLdouble kPlane[4] = {1.0, 0.0, 0.0, 0.5};
    useProgram();
    gl.clipPlane(GL_CLIP_PLANE0, kPlane);
    gl.enable(GL_CLIP_PLANE0);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
  });
  step("the program in the first context again", [&] {
    // The program is still bound in this context and its clip planes are off, so the same program
    // now draws without a plane.
    eglMakeCurrent(dpy, surface, surface, first);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
  });
  step("and in the second again", [&] {
    eglMakeCurrent(dpy, surface, surface, second);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    // Back to the first context before the step ends; the flush and the error check in step()
    // therefore belong to it.
    eglMakeCurrent(dpy, surface, surface, first);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    gl.disable(GL_VERTEX_PROGRAM_ARB);
    gl.drawArrays(GL_TRIANGLES, 0, 3);
  });
  // The second context must not be current when it is destroyed, or its destruction would be put
  // off.
  eglMakeCurrent(dpy, surface, surface, first);
  eglDestroyContext(dpy, second);
  return out;
}

TEST(DrawStreams, FixedSequenceDecodesAsRecorded) {
  // The name and the variable must match the child test below: a child that finds no such variable
  // skips, and a skipped test also ends with status 0.
  const int status = qmtest::runChildTest("DrawStreamsChild.FixedSequence", kChildVariable, "1");
  EXPECT_EQ(status, 0) << "the child's output is above";
}

TEST(DrawStreamsChild, FixedSequence) {
  if (!getenv(kChildVariable)) GTEST_SKIP() << "run by DrawStreams.FixedSequenceDecodesAsRecorded";
  ASSERT_TRUE(qmtest::eglMakeWindowCurrent(16));
  const Gl gl;
  ASSERT_TRUE(gl.complete());
  // Submits what setting up the context left behind, so it does not count towards the first step.
  gl.flush();
  // Words the decoder does not know and stray patches are lines of the
  // dump too, compared with the rest.
  const std::string streams = runSequence(gl);
  // With a record file named, the test writes the dump and returns before any comparison.
  if (const char* record = getenv(kRecordVariable)) {
    std::ofstream(record) << streams;
    return;
  }
  std::ifstream in(recordPath());
  ASSERT_TRUE(in) << "no record at " << recordPath();
  std::stringstream expected;
  expected << in.rdbuf();
  // Line by line, so that a failure names the first packet that differs.
  std::istringstream a(expected.str()), b(streams);
  // step holds the last "==" title passed, so that a failure can say which step it lies in.
  std::string la, lb, step;
  for (int line = 1;; ++line) {
    // Both sides are read in each round, also after one has ended; the shorter one then compares
    // as "(end)", so missing or extra lines at the tail fail too.
    const bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
    if (!ha && !hb) break;
    if (ha && la.rfind("==", 0) == 0) step = la;
    // Stops at the first difference, because one added or dropped packet would shift every line
    // after it.
    ASSERT_EQ(ha ? la : "(end)", hb ? lb : "(end)") << "line " << line << ", in step " << step;
  }
}

}  // namespace
