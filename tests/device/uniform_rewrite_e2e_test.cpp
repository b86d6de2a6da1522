// A uniform rewritten between two draws of one command buffer: the upload of
// the new values into the uniform buffer waits for the fence that follows
// the first draw, so the first draw keeps reading its own values.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "egl_support.h"

namespace {

// The cast is unchecked, so Fn must match the real signature of the named entry point. A failed
// lookup comes back null, and the test asserts every pointer before it makes the first call.
template <typename Fn>
Fn rewriteProc(const char* name) {
  return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

class UniformRewriteE2E : public qmtest::EglTest {};

TEST_F(UniformRewriteE2E, TheUploadAfterADrawWaitsForTheDrawsFence) {
  auto createShader = rewriteProc<PFNGLCREATESHADERPROC>("glCreateShader");
  auto shaderSource = rewriteProc<PFNGLSHADERSOURCEPROC>("glShaderSource");
  auto compileShader = rewriteProc<PFNGLCOMPILESHADERPROC>("glCompileShader");
  auto createProgram = rewriteProc<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
  auto attachShader = rewriteProc<PFNGLATTACHSHADERPROC>("glAttachShader");
  auto linkProgram = rewriteProc<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  auto useProgram = rewriteProc<PFNGLUSEPROGRAMPROC>("glUseProgram");
  auto uniformLocation = rewriteProc<PFNGLGETUNIFORMLOCATIONPROC>("glGetUniformLocation");
  auto uniform4f = rewriteProc<PFNGLUNIFORM4FPROC>("glUniform4f");
  auto drawArrays = rewriteProc<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto getError = rewriteProc<GLenum (*)()>("glGetError");
  auto flush = rewriteProc<void (*)()>("glFlush");
  ASSERT_TRUE(createShader && shaderSource && compileShader && createProgram && attachShader &&
              linkProgram && useProgram && uniformLocation && uniform4f && drawArrays &&
              getError && flush);
  const char* plainVertex = "void main() { gl_Position = gl_Vertex; }\n";
  const char* plainFragment = "void main() { gl_FragColor = vec4(1.0); }\n";
  // Each case declares u in one stage only and gives the other a plain shader, so the constant
  // buffer followed below belongs to the stage under test.
  struct Case {
    const char* what;
    const char* vertex;
    const char* fragment;
    // Packed as block * 256 + index: 13 * 256 + 7 = 3335 is block 13, index 7.
    uint32_t slotRegister;  // the address register of the stage's constant buffer 0
    uint32_t engine;        // the fence engine that orders the stage's reads
  };
  const Case cases[] = {
      {"vertex", "uniform vec4 u; void main() { gl_Position = gl_Vertex + u; }\n", plainFragment,
       13 * 256 + 7, 9},
      {"pixel", plainVertex, "uniform vec4 u; void main() { gl_FragColor = u; }\n", 18 * 256 + 4,
       10},
  };
  // The two rows differ in every component, so a draw that reads the other draw's row fails on all
  // four.
  const float values[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::EglWindow window(16, 24, 0);
    ASSERT_TRUE(window.current());
    qmStandinWatchObjects(65536);
    // Taken before any GL call of this case, so the decoding below leaves out earlier submissions.
    const int first = qmStandinSubmissionCount();
    const char* texts[2] = {c.vertex, c.fragment};
    const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const GLuint program = createProgram();
    for (int i = 0; i < 2; ++i) {
      const GLuint s = createShader(types[i]);
      shaderSource(s, 1, &texts[i], nullptr);
      compileShader(s);
      attachShader(program, s);
    }
    linkProgram(program);
    useProgram(program);
    const GLint location = uniformLocation(program, "u");
    // An inactive u would give -1, and glUniform4f silently ignores that location, so the draws
    // would prove nothing.
    ASSERT_GE(location, 0);
    // No flush between the draws: the second row is set while the first draw may still be unread
    // by the GPU.
    for (const float* v : values) {
      uniform4f(location, v[0], v[1], v[2], v[3]);
      drawArrays(GL_TRIANGLES, 0, 3);
    }
    flush();
    ASSERT_EQ(getError(), GLenum(GL_NO_ERROR));

    const std::vector<CsPacket> packets = csDecodeAll(first);
    // Holds the latest relocation written to the slot register. Register state persists, so a draw
    // with no new write before it inherits the previous address; hence the copy kept for each
    // draw.
    std::optional<CsPatch> address;
    std::vector<const CsDraw*> draws;
    std::vector<CsPatch> drawAddresses;
    for (const CsPacket& p : packets) {
      if (const auto* w = std::get_if<CsRegWrite>(&p)) {
        // One packet writes a run of consecutive registers: a write at block 13, index 4 with
        // count 4 reaches 3335 at k = 3.
        for (uint32_t k = 0; k < w->count; ++k)
          if (w->block * 256 + w->index + k == c.slotRegister) address = w->patches[k];
      } else if (const auto* d = std::get_if<CsDraw>(&p)) {
        ASSERT_TRUE(address && !address->null());
        // Points into packets, which stays unchanged, so the second pass can recognise the same
        // draws by pointer.
        draws.push_back(d);
        drawAddresses.push_back(*address);
      }
    }
    ASSERT_EQ(draws.size(), 2u);
    // Each draw finds its own values where it reads them.
    for (size_t i = 0; i < 2; ++i) {
      float read[4] = {};
      // Reads at the draw's own submission and position; a read of the final contents could not
      // show the first row once the second had replaced it.
      ASSERT_EQ(qmStandinReadSubmittedObject(draws[i]->submission, draws[i]->pos,
                                             drawAddresses[i].handle, drawAddresses[i].offset,
                                             read, sizeof read),
                1);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(read[k], values[i][k]) << "draw " << i << " " << k;
    }
    // Between the draws: the fence of the stage's engine behind the first
    // draw, then a wait for it (or a later value), then the new values.
    const uint32_t handle = drawAddresses[1].handle;
    std::optional<uint32_t> fence;
    bool waited = false, uploaded = false;
    // True only from the first draw up to the second, where the scan stops.
    bool between = false;
    for (const CsPacket& p : packets) {
      if (const auto* d = std::get_if<CsDraw>(&p)) {
        if (d == draws[1]) break;
        between = d == draws[0];
        continue;
      }
      if (!between) continue;
      if (const auto* f = std::get_if<CsFenceWrite>(&p)) {
        // Keeps the first fence of the engine after the draw; later ones must not raise the value
        // the wait is measured against.
        if (f->engine == c.engine && !fence) fence = f->value16;
      } else if (const auto* w = std::get_if<CsWait>(&p)) {
        // The 16-bit difference survives wrap-around: fence 0xFFFE and wait 0x0001 differ by 3 and
        // count, while wait 0xFFFD gives 0xFFFF and does not. A wait after the first upload comes
        // too late to count.
        if (fence && w->engine == c.engine && uint16_t(w->value16 - *fence) < 0x4000 && !uploaded)
          waited = true;
      } else if (const auto* u = std::get_if<Cs2d>(&p)) {
        // Only 2D packets aimed at the buffer the second draw reads are uploads of interest.
        if (!u->destination.patch || u->destination.patch->handle != handle) continue;
        uploaded = true;
        EXPECT_TRUE(waited) << "the new values go up before the wait\n" << csDump(packets);
      }
    }
    // Without these two checks, a stream with no fence or no upload between the draws would pass
    // unnoticed.
    EXPECT_TRUE(fence.has_value()) << csDump(packets);
    EXPECT_TRUE(uploaded) << csDump(packets);
    qmStandinWatchObjects(0);
  }
}

}  // namespace
