// ARB vertex and fragment programs as applications write them, through
// Mesa's loader on a compatibility context: each loads without an error,
// answers the program queries, and its draw reaches the stand-in; then the
// mistakes applications make, each failing at its place with its message.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/egl_support.h"
#include "control.h"
#include "cs_decoder.h"

namespace {

// Two tests share this table of entry points, one client-side triangle and one pair of program
// objects, a vertex and a fragment one. They bind the pair once and then replace its text over and
// over, since loading a string acts on whatever program is bound to the target. The first test
// runs whole programs, checks the queries and draws; the second loads a faulty text, checks how it
// is reported, sees a draw refused, then loads a good text and draws again. Both end each round in
// drawOnceAndCheck, which decodes the submitted command stream and expects a single draw.
struct ArbAppGl {
  void (*gen)(GLsizei, GLuint*);
  void (*bind)(GLenum, GLuint);
  void (*string)(GLenum, GLenum, GLsizei, const void*);
  void (*getProgramString)(GLenum, GLenum, void*);
  void (*getIntegerv)(GLenum, GLint*);
  void (*getProgramiv)(GLenum, GLenum, GLint*);
  void (*env)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
  void (*local)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
  const GLubyte* (*getString)(GLenum);
  GLenum (*getError)();
  void (*enable)(GLenum);
  void (*disable)(GLenum);
  void (*enableClientState)(GLenum);
  void (*vertexPointer)(GLint, GLenum, GLsizei, const void*);
  void (*drawArrays)(GLenum, GLint, GLsizei);
  void (*flush)();
};

class ProgramARBApps : public qmtest::EglTest {
 protected:
  // Looks up each entry point by name and casts it to the type of the member it fills, so a
  // signature is written once, in ArbAppGl. A new member needs a lookup here and a place in the
  // returned condition. Both tests make their window current before they call this.
  bool load(ArbAppGl* g) {
    g->gen = proc<decltype(g->gen)>("glGenProgramsARB");
    g->bind = proc<decltype(g->bind)>("glBindProgramARB");
    g->string = proc<decltype(g->string)>("glProgramStringARB");
    g->getProgramString = proc<decltype(g->getProgramString)>("glGetProgramStringARB");
    g->getIntegerv = proc<decltype(g->getIntegerv)>("glGetIntegerv");
    g->getProgramiv = proc<decltype(g->getProgramiv)>("glGetProgramivARB");
    g->env = proc<decltype(g->env)>("glProgramEnvParameter4fARB");
    g->local = proc<decltype(g->local)>("glProgramLocalParameter4fARB");
    g->getString = proc<decltype(g->getString)>("glGetString");
    g->getError = proc<decltype(g->getError)>("glGetError");
    g->enable = proc<decltype(g->enable)>("glEnable");
    g->disable = proc<decltype(g->disable)>("glDisable");
    g->enableClientState = proc<decltype(g->enableClientState)>("glEnableClientState");
    g->vertexPointer = proc<decltype(g->vertexPointer)>("glVertexPointer");
    g->drawArrays = proc<decltype(g->drawArrays)>("glDrawArrays");
    g->flush = proc<decltype(g->flush)>("glFlush");
    // One null pointer fails the whole load, so the tests can call through the table without
    // checking again.
    return g->gen && g->bind && g->string && g->getProgramString && g->getIntegerv &&
           g->getProgramiv && g->env && g->local && g->getString && g->getError && g->enable &&
           g->disable && g->enableClientState && g->vertexPointer && g->drawArrays && g->flush;
  }
};

// One program that must load. The name labels failures, the flag picks the target, and the count
// is compared for equality with the native instruction query, so a change in how the assembler
// expands or pads instructions shows up here.
struct AppProgram {
  const char* name;
  bool fragment;
  const char* text;
  // The instructions the assembler emits: those written, ARL, SIN and COS
  // as two each, plus the moves it inserts so that no instruction reads two
  // constants (or two attributes), the four lines of position invariance
  // and the fog lines.
  GLint nativeInstructions;
};

// Written the way applications write them: transform and lighting, fog and
// texture coordinates, skinning through an address register, and fragment
// programs that sample, kill, blend and write depth.
const std::vector<AppProgram>& appPrograms() {
  // Built on the first call and shared after that. The counts can be worked out from the text. In
  // the projected shadow program MUL reads bias.x and half.x, two constants, so it costs a move,
  // and KIL costs another: 7 + 2 = 9. POW t.x, c.x, c.y names one constant twice and costs none.
  // The fog options differ: linear adds four lines (6 + 1 + 4 = 11), exp five (5 + 5 = 10) and
  // exp2 six (20 + 6 = 26). Editing a text means recounting its row.
  static const std::vector<AppProgram> programs = {
      {"diffuse light", false,
       "!!ARBvp1.0\n"
       "# one directional light, the eye-space normal\n"
       "ATTRIB iPos = vertex.position;\n"
       "ATTRIB iNormal = vertex.normal;\n"
       "PARAM mvp[4] = { state.matrix.mvp };\n"
       "PARAM mvinv[4] = { state.matrix.modelview.invtrans };\n"
       "PARAM lightDir = state.light[0].position;\n"
       "PARAM diffuse = state.lightprod[0].diffuse;\n"
       "PARAM ambient = state.lightprod[0].ambient;\n"
       "PARAM zero = { 0.0, 0.0, 0.0, 0.0 };\n"
       "TEMP n, d;\n"
       "OUTPUT oPos = result.position;\n"
       "DP4 oPos.x, mvp[0], iPos;\n"
       "DP4 oPos.y, mvp[1], iPos;\n"
       "DP4 oPos.z, mvp[2], iPos;\n"
       "DP4 oPos.w, mvp[3], iPos;\n"
       "DP3 n.x, mvinv[0], iNormal;\n"
       "DP3 n.y, mvinv[1], iNormal;\n"
       "DP3 n.z, mvinv[2], iNormal;\n"
       "DP3 n.w, n, n;\n"
       "RSQ n.w, n.w;\n"
       "MUL n.xyz, n, n.w;\n"
       "DP3 d.x, n, lightDir;\n"
       "MAX d.x, d.x, zero.x;\n"
       "MAD result.color.front.primary, d.x, diffuse, ambient;\n"
       "MOV result.texcoord[0], vertex.texcoord[0];\n"
       "END\n",
       15},  // 14 written, a move for MAD's two constants
      {"material and two lights", false,
       "!!ARBvp1.0\n"
       "PARAM mvp[] = { state.matrix.mvp.row[0..3] };\n"
       "PARAM emission = state.material.emission;\n"
       "PARAM shine = state.material.shininess;\n"
       "PARAM l0 = state.light[0].half;\n"
       "PARAM l1 = state.light[1].diffuse;\n"
       "PARAM spec = state.material.front.specular;\n"
       "PARAM scene = state.lightmodel.ambient;\n"
       "TEMP lit, dots;\n"
       "ALIAS coeffs = lit;\n"
       "DP4 result.position.x, mvp[0], vertex.position;\n"
       "DP4 result.position.y, mvp[1], vertex.position;\n"
       "DP4 result.position.z, mvp[2], vertex.position;\n"
       "DP4 result.position.w, mvp[3], vertex.position;\n"
       "DP3 dots.x, vertex.normal, l0;\n"
       "DP3 dots.y, vertex.normal, l0;\n"
       "MOV dots.w, shine.x;\n"
       "LIT coeffs, dots;\n"
       "MAD lit, coeffs.z, spec, emission;\n"
       "MAD lit, coeffs.y, l1, lit;\n"
       "ADD result.color, lit, scene;\n"
       "MOV result.color.secondary, coeffs;\n"
       "END\n",
       13},  // 12 written, a move for MAD's two constants
      {"position invariant with fog and texgen", false,
       "!!ARBvp1.0\n"
       "OPTION ARB_position_invariant;\n"
       "PARAM mv[4] = { state.matrix.modelview };\n"
       "PARAM tex[4] = { state.matrix.texture[1] };\n"
       "PARAM plane = state.texgen[0].eye.s;\n"
       "PARAM fog = state.fog.params;\n"
       "TEMP eye;\n"
       "DP4 eye.z, mv[2], vertex.position;\n"
       "MUL result.fogcoord.x, -eye.z, fog.w;\n"
       "DP4 result.texcoord[0].x, plane, vertex.position;\n"
       "DP4 result.texcoord[1].x, tex[0], vertex.texcoord[1];\n"
       "DP4 result.texcoord[1].y, tex[1], vertex.texcoord[1];\n"
       "MOV result.texcoord[1].zw, vertex.texcoord[1];\n"
       "MOV result.color, vertex.color;\n"
       "MOV result.pointsize, fog.y;\n"
       "END\n",
       12},  // 8 written and the four of position invariance
      {"skinning through an address register", false,
       "!!ARBvp1.0\n"
       "ADDRESS a0;\n"
       "ATTRIB index = vertex.attrib[6];\n"
       "ATTRIB weight = vertex.attrib[1];\n"
       "PARAM bones[24] = { program.env[0..23] };\n"
       "PARAM scale = program.local[0];\n"
       "PARAM mvp[4] = { state.matrix.mvp };\n"
       "TEMP offset, p, q;\n"
       "MUL offset.x, index.x, scale.x;\n"
       "ARL a0.x, offset.x;\n"
       "DP4 p.x, bones[a0.x + 0], vertex.position;\n"
       "DP4 p.y, bones[a0.x + 1], vertex.position;\n"
       "DP4 p.z, bones[a0.x + 2], vertex.position;\n"
       "MOV p.w, vertex.position.w;\n"
       "MUL q, p, weight.x;\n"
       "DP4 result.position.x, mvp[0], q;\n"
       "DP4 result.position.y, mvp[1], q;\n"
       "DP4 result.position.z, mvp[2], q;\n"
       "DP4 result.position.w, mvp[3], q;\n"
       "SWZ result.color, weight, x, y, 1, -0;\n"
       "END\n",
       13},  // 12 written, ARL as two
      {"the other vertex instructions", false,
       "!!ARBvp1.0\n"
       "PARAM c = program.local[1];\n"
       "TEMP t, u;\n"
       "OUTPUT col = result.color;\n"
       "MOV result.position, vertex.position;\n"
       "ABS t, vertex.position;\n"
       "DPH t.x, t, c;\n"
       "DST u, t, c;\n"
       "EX2 t.y, c.x;\n"
       "EXP u.xz, t.y;\n"
       "LG2 t.z, c.y;\n"
       "LOG t.w, c.z;\n"
       "FLR t.xy, t;\n"
       "FRC u.w, t.x;\n"
       "MIN u, u, t;\n"
       "POW t.x, c.x, c.y;\n"
       "RCP t.y, c.w;\n"
       "SGE t.z, t.x, c.x;\n"
       "SLT t.w, t.y, c.y;\n"
       "SUB t, t, u;\n"
       "XPD u.xyz, t, c;\n"
       "MOV col, u.wzyx;\n"
       "END\n",
       18},  // 18 written
      {"inline constants, default indices and back colours", false,
       "!!ARBvp1.0\n"
       "PARAM m[4] = { state.matrix.texture };\n"
       "PARAM c[] = { {1, 2, 3, 4}, program.local[0..1], state.light[0].ambient };\n"
       "TEMP t;\n"
       "ADD t, vertex.position, {0.5, 0.5, 0.5, 1};\n"
       "MUL result.position, t, 0.5;\n"
       "DP4 result.texcoord.x, m[0], vertex.texcoord;\n"
       "MOV result.texcoord.yzw, -vertex.texcoord.x;\n"
       "ADD result.color.back, c[0], c[3];\n"
       "MOV result.color.back.secondary, vertex.attrib[7];\n"
       "MOV result.fogcoord, vertex.fogcoord.x;\n"
       "SWZ result.color, vertex.color, -x, y, -0, 1;\n"
       "END\n",
       9},  // 8 written, a move for ADD's two constants
      {"modulated texture", true,
       "!!ARBfp1.0\n"
       "# one texture, modulated by the interpolated colour\n"
       "TEMP texel;\n"
       "TEX texel, fragment.texcoord[0], texture[0], 2D;\n"
       "MUL result.color, texel, fragment.color;\n"
       "END\n",
       2},  // 2 written
      {"projected shadow with a kill", true,
       "!!ARBfp1.0\n"
       "OPTION ARB_precision_hint_fastest;\n"
       "ATTRIB coord = fragment.texcoord[1];\n"
       "PARAM bias = program.env[2];\n"
       "PARAM half = { 0.5, 0.5, 0.5, 1.0 };\n"
       "TEMP shadow, base, lod;\n"
       "TXP shadow, coord, texture[1], 2D;\n"
       "SUB lod, shadow.x, bias.y;\n"
       "KIL lod.xxxx;\n"
       "MUL lod.w, bias.x, half.x;\n"
       "MOV lod.xyz, fragment.texcoord[0];\n"
       "TXB base, lod, texture[0], CUBE;\n"
       "MAD_SAT result.color, base, half, shadow;\n"
       "END\n",
       9},  // 7 written, a move for KIL and one for MUL's two constants
      {"detail blend with linear fog", true,
       "!!ARBfp1.0\n"
       "OPTION ARB_fog_linear;\n"
       "PARAM blend = program.local[0];\n"
       "PARAM tints[3] = { program.env[0..2] };\n"
       "TEMP a, b;\n"
       "TEX a, fragment.texcoord[0], texture[0], 2D;\n"
       "TEX b, fragment.texcoord[1], texture[1], 3D;\n"
       "LRP a, blend.x, a, b;\n"
       "CMP b, a.w, tints[1], tints[2];\n"
       "MAD result.color.rgb, a, tints[0], b;\n"
       "MOV result.color.a, fragment.color.a;\n"
       "END\n",
       11},  // 6 written, a move for CMP's two constants and the linear fog lines
      {"exp fog, rectangle texture and depth", true,
       "!!ARBfp1.0\n"
       "OPTION ARB_fog_exp;\n"
       "OPTION ARB_precision_hint_nicest;\n"
       "TEMP t, s;\n"
       "OUTPUT depth = result.depth;\n"
       "TEX t, fragment.texcoord[0], texture[2], RECT;\n"
       "SCS s.xy, t.x;\n"
       "MUL s.z, fragment.position.z, s.x;\n"
       "MOV depth.z, s.z;\n"
       "MOV result.color, t.bgra;\n"
       "END\n",
       10},  // 5 written and the exp fog lines
      {"default units, shadow sampling and saturation", true,
       "!!ARBfp1.0\n"
       "PARAM e = state.texenv.color;\n"
       "PARAM quarter = {0.25};\n"
       "TEMP t, s;\n"
       "TEX t, fragment.texcoord, texture, 2D;\n"
       "TEX_SAT s, fragment.texcoord[1], texture[1], SHADOW2D;\n"
       "CMP_SAT t, -s, t, fragment.color.secondary;\n"
       "MAD t, t, quarter, e;\n"
       "SIN s.x, fragment.fogcoord.x;\n"
       "COS s.y, fragment.position.x;\n"
       "ADD result.color, t, s;\n"
       "END\n",
       10},  // 7 written, a move for MAD's two constants, SIN and COS as two each
      {"exp2 fog and the other fragment instructions", true,
       "!!ARBfp1.0\n"
       "OPTION ARB_fog_exp2;\n"
       "PARAM k = { 1.0, 2.0, 0.25, 4.0 };\n"
       "PARAM fogc = state.fog.color;\n"
       "TEMP t, u;\n"
       "TEX t, fragment.texcoord[0], texture[3], 1D;\n"
       "ABS u, t;\n"
       "DP3 u.x, u, k;\n"
       "DP4 u.y, u, k;\n"
       "DPH u.z, u, k;\n"
       "EX2 u.w, k.z;\n"
       "LG2 t.x, k.w;\n"
       "FLR t.y, u.x;\n"
       "FRC t.z, u.y;\n"
       "LIT t, u;\n"
       "MAX u, t, k;\n"
       "MIN u, u, fogc;\n"
       "POW u.x, k.y, k.z;\n"
       "RCP u.y, k.w;\n"
       "RSQ u.z, k.w;\n"
       "SGE t, u, k;\n"
       "SLT t, u, t;\n"
       "SWZ u, u, -w, z, 0, 1;\n"
       "XPD t.xyz, t, u;\n"
       "SUB_SAT result.color, t, u.zwyx;\n"
       "END\n",
       26},  // 20 written and the exp2 fog lines
  };
  // The reference stays valid until the process exits, and so do the text pointers, which point at
  // string literals.
  return programs;
}

// The counts applications query besides the native instruction count: the
// call accepts them and leaves the value as it was.
constexpr GLenum kUnwrittenCounts[] = {
    GL_PROGRAM_INSTRUCTIONS_ARB,
    GL_PROGRAM_TEMPORARIES_ARB,
    GL_PROGRAM_NATIVE_TEMPORARIES_ARB,
    GL_PROGRAM_PARAMETERS_ARB,
    GL_PROGRAM_NATIVE_PARAMETERS_ARB,
    GL_PROGRAM_ATTRIBS_ARB,
    GL_PROGRAM_NATIVE_ATTRIBS_ARB,
    GL_PROGRAM_ADDRESS_REGISTERS_ARB,
    GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB,
    GL_PROGRAM_ALU_INSTRUCTIONS_ARB,
    GL_PROGRAM_TEX_INSTRUCTIONS_ARB,
    GL_PROGRAM_TEX_INDIRECTIONS_ARB,
};

// The partner for fragment programs under test: it forwards the colour and the texture coordinate
// sets 0 and 1. The second test also uses it as the good text that a faulty vertex program
// replaces and is replaced by.
const char* kPassVertex =
    "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\n"
    "MOV result.texcoord[0], vertex.texcoord[0];\nMOV result.texcoord[1], "
    "vertex.texcoord[1];\nEND\n";
// The partner for vertex programs under test. It reads just the primary colour, which each vertex
// program in the table above writes.
const char* kPassFragment = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";

// Replaces the text of the program bound to the chosen target; the other target keeps its own. It
// checks nothing itself, so that callers can expect either success or a particular error from the
// same call.
void loadText(const ArbAppGl& g, bool fragment, const std::string& text) {
  // The length is passed explicitly and leaves out the terminating zero. The length queries in
  // both tests rely on this when they compare with strlen or size().
  g.string(fragment ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB,
           GLsizei(text.size()), text.data());
}

// One draw with both programs enabled: no error and one draw in the stream.
void drawOnceAndCheck(const ArbAppGl& g) {
  // Both targets are enabled together, so both bound programs must be valid; one bad text is
  // enough for the draw to be refused.
  g.enable(GL_VERTEX_PROGRAM_ARB);
  g.enable(GL_FRAGMENT_PROGRAM_ARB);
  // Taken before the draw, so that decoding starts at the submissions this draw causes and skips
  // those of earlier rounds.
  const int first = qmStandinSubmissionCount();
  g.drawArrays(GL_TRIANGLES, 0, 3);
  // Pushes the queued commands out. Without it the draw could still sit in the driver's buffer
  // when the stream is decoded.
  g.flush();
  EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
  const std::vector<CsPacket> packets = csDecodeAll(first);
  EXPECT_EQ(csProblems(packets), "") << csDump(packets);
  // Exactly one, not at least one. In the second test a refused draw comes just before this call,
  // and had it left a draw in the queue, the flush above would carry two.
  EXPECT_EQ(csFind<CsDraw>(packets).size(), 1u) << csDump(packets);
  // The checks above are EXPECTs, which let the function go on, so the disables are reached after
  // a mismatch too and the next round starts with both targets off.
  g.disable(GL_VERTEX_PROGRAM_ARB);
  g.disable(GL_FRAGMENT_PROGRAM_ARB);
}

// For each program: load it beside a passthrough partner, set its local parameters, check the
// error position and string, then the counts and limits, and draw. A text that does not load stops
// the test through an ASSERT, since the rest would describe a failed program; a wrong count is
// only recorded and the loop goes on.
TEST_F(ProgramARBApps, ApplicationProgramsLoadAnswerTheirQueriesAndDraw) {
  qmtest::EglWindow window(64, 0, 0);
  ASSERT_TRUE(window.current());
  ArbAppGl g{};
  ASSERT_TRUE(load(&g));
  // A client-side array is read when a draw happens, not when glVertexPointer is called, so it has
  // to outlive the draws; static storage sees to that. Three floats a vertex with stride 0 means
  // tightly packed, 12 bytes apart. Other attributes the programs read have no array and take
  // their current values.
  static const float kPositions[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  g.enableClientState(GL_VERTEX_ARRAY);
  g.vertexPointer(3, GL_FLOAT, 0, kPositions);
  // One name for each target. A program name takes its target from its first bind, so the two
  // cannot be swapped later.
  GLuint names[2] = {};
  g.gen(2, names);
  g.bind(GL_VERTEX_PROGRAM_ARB, names[0]);
  g.bind(GL_FRAGMENT_PROGRAM_ARB, names[1]);
  // Covers program.env[0..23], the widest range a vertex program here reads. The skinning program
  // takes three rows a bone: with its scale of 3, index 2 gives a0.x = 6 and reads rows 6, 7 and
  // 8, so 24 rows hold bones 0 to 7. Environment parameters belong to the target, not to a
  // program, and outlast each reload.
  for (GLuint i = 0; i < 24; ++i) {
    g.env(GL_VERTEX_PROGRAM_ARB, i, 1.0f, 0.0f, 0.0f, 0.0f);
    g.env(GL_FRAGMENT_PROGRAM_ARB, i, 0.5f, 0.25f, 0.0f, 1.0f);
  }
  // Settles the setup first, so that an error seen in the loop comes from the program being tried.
  ASSERT_EQ(g.getError(), GLenum(GL_NO_ERROR));
  for (const AppProgram& p : appPrograms()) {
    SCOPED_TRACE(p.name);
    const GLenum target = p.fragment ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB;
    // The partner goes first and the program under test second, because the error position and
    // error string describe the latest load. In the other order they would report on the
    // passthrough text.
    loadText(g, !p.fragment, p.fragment ? kPassVertex : kPassFragment);
    loadText(g, p.fragment, p.text);
    ASSERT_EQ(g.getError(), GLenum(GL_NO_ERROR))
        << reinterpret_cast<const char*>(g.getString(GL_PROGRAM_ERROR_STRING_ARB));
    // Local parameters belong to the bound program object, here the one just loaded. The x of the
    // first, 3.0, is the scale that turns a bone index into a row in the skinning program; the
    // second supplies the constant c of the program with the other vertex instructions.
    g.local(target, 0, 3.0f, 0.5f, 0.0f, 1.0f);
    g.local(target, 1, 0.5f, 2.0f, 0.25f, 4.0f);
    // Starts at -2 because -1 is the answer for a text without errors; a query that wrote nothing
    // would otherwise pass.
    GLint position = -2;
    g.getIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    EXPECT_EQ(position, -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(g.getString(GL_PROGRAM_ERROR_STRING_ARB)), "");
    GLint under = -1, length = -1, format = -1, native = -1;
    g.getProgramiv(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &under);
    g.getProgramiv(target, GL_PROGRAM_LENGTH_ARB, &length);
    g.getProgramiv(target, GL_PROGRAM_FORMAT_ARB, &format);
    g.getProgramiv(target, GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &native);
    EXPECT_EQ(under, 1);
    // The length is that of the source as passed in, comments and newlines included, not of
    // anything the assembler made from it.
    EXPECT_EQ(length, GLint(std::strlen(p.text)));
    EXPECT_EQ(format, GLint(GL_PROGRAM_FORMAT_ASCII_ARB));
    GLint most = -1;
    g.getProgramiv(target, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &most);
    // The exact count is the real test. The comparison with the maximum below it ties in with the
    // under-limits answer of 1 checked above.
    EXPECT_EQ(native, p.nativeInstructions);
    EXPECT_LE(native, most);
    for (const GLenum pname : kUnwrittenCounts) {
      // A value no count can have, so a query that writes even a zero is noticed.
      GLint value = -7;
      g.getProgramiv(target, pname, &value);
      EXPECT_EQ(value, -7) << pname;
    }
    // One check for the whole run of queries: GL keeps an error until it is read, so a refusal of
    // any of them would surface here.
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    drawOnceAndCheck(g);
  }
}

// One faulty text with the whole report it must produce. The text is a std::string rather than a
// literal pointer because one row is put together at run time. The position counts bytes from the
// start of the text, from 0, with the header line included; the message is compared in full,
// newlines too.
struct Mistake {
  const char* what;
  bool fragment;
  std::string text;
  GLint position;       // byte offset of the fault; -2: the end of the text
  const char* message;  // GL_PROGRAM_ERROR_STRING_ARB
};

const std::vector<Mistake>& mistakes() {
  static const std::vector<Mistake> table = {
      {"an undeclared name", false,
       "!!ARBvp1.0\nTEMP t;\nMOV t, colour;\nMOV result.position, t;\nEND\n", 26,
       "Error[3,7]:\nIdentifier not defined yet!\n"},
      {"an undeclared fragment name", true,
       "!!ARBfp1.0\nMUL result.color, fragment.color, tint;\nEND\n", 45,
       "Error[2,45]:\nIdentifier not defined yet!\n"},
      {"writing a vertex input", false, "!!ARBvp1.0\nMOV vertex.color, vertex.position;\nEND\n", 15,
       "\nProgram syntax error,unrecognized identifier:  'vertex'"},
      {"writing a fragment input", true,
       "!!ARBfp1.0\nMOV fragment.color, fragment.texcoord[0];\nEND\n", 15,
       "\nProgram syntax error,unrecognized identifier:  'fragment'"},
      {"writing an attribute alias", false,
       "!!ARBvp1.0\nATTRIB p = vertex.position;\nMOV p, vertex.normal;\nEND\n", 43,
       "Error[3,4]:\nRegister used is not the type that required!\n"},
      {"reading a vertex output", false,
       "!!ARBvp1.0\nTEMP t;\nMOV result.position, vertex.position;\nMOV t, result.position;\nEND\n",
       64, "\nProgram syntax error,unrecognized identifier:  'result'"},
      {"reading a fragment output", true,
       "!!ARBfp1.0\nTEMP t;\nMOV result.color, fragment.color;\nADD t, result.color, t;\nEND\n", 60,
       "\nProgram syntax error,unrecognized identifier:  'result'"},
      {"a swizzle of five", false, "!!ARBvp1.0\nMOV result.position, vertex.position.xyzwx;\nEND\n",
       48, "Error[2,37]:\nSwizzle flag for source register not valid!\n"},
      {"a swizzle letter out of the set", false,
       "!!ARBvp1.0\nMOV result.position, vertex.position.xyzq;\nEND\n", 48,
       "Error[2,37]:\nSwizzle flag for source register not valid!\n"},
      {"colour and position letters mixed", true,
       "!!ARBfp1.0\nMOV result.color, fragment.color.rgbw;\nEND\n", 44,
       "\nProgram syntax error,unrecognized identifier:  'rgbw'"},
      {"a repeated mask letter", true, "!!ARBfp1.0\nMOV result.color.xxy, fragment.color;\nEND\n",
       28, "Error[2,28]:\nWrite mask for destination register not valid!\n"},
      {"too many vertex parameters", false,
       "!!ARBvp1.0\nPARAM a[256] = { program.env[0..255] };\nPARAM b[65] = { program.local[0..64] "
       "};\n"
       "ADDRESS r;\nARL r.x, vertex.position.x;\nADD result.position, a[r.x], b[r.x];\nEND\n",
       -2, "\nToo much constant register binding!\n"},
      {"too many fragment parameters", true,
       // fragment constants count as they are read: every element once
       "!!ARBfp1.0\nPARAM a[256] = { program.env[0..255] };\nPARAM b[65] = { program.local[0..64] "
       "};\n"
       "TEMP t;\nMOV t, fragment.color;\n" +
           [] {
             // One ADD for each element, since naming them one by one is what makes them count. i
             // = 255 gives a[255], i = 256 gives b[0] and i = 320 gives b[64]: 256 + 65 = 321
             // constants. The vertex row above reaches the same 321 with a single ADD, as indexing
             // through an address register keeps both arrays whole.
             std::string s;
             for (int i = 0; i < 321; ++i)
               s += "ADD t, t, " +
                    (i < 256 ? "a[" + std::to_string(i) : "b[" + std::to_string(i - 256)) + "];\n";
             return s;
           }() +
           "MOV result.color, t;\nEND\n",
       -2, "\nToo much constant register binding!\n"},
      {"a missing END", false, "!!ARBvp1.0\nMOV result.position, vertex.position;\n", -2,
       "\nProgram syntax error,unrecognized identifier:  ''"},
      {"a missing fragment END", true, "!!ARBfp1.0\nMOV result.color, fragment.color;\n", -2,
       "\nProgram syntax error,unrecognized identifier:  ''"},
      {"an option after an instruction", false,
       "!!ARBvp1.0\nMOV result.color, vertex.color;\nOPTION ARB_position_invariant;\nEND\n", 43,
       "\nProgram syntax error,unrecognized identifier:  'OPTION'"},
      {"a fragment option after an instruction", true,
       "!!ARBfp1.0\nMOV result.color, fragment.color;\nOPTION ARB_fog_linear;\nEND\n", 45,
       "\nProgram syntax error,unrecognized identifier:  'OPTION'"},
      {"an alias of a binding rather than a name", true,
       "!!ARBfp1.0\nALIAS c = fragment.color;\nMOV result.color, c;\nEND\n", 21,
       "\nProgram syntax error,unrecognized identifier:  'fragment'"},
      {"relative addressing in a fragment program", true,
       "!!ARBfp1.0\nPARAM p[4] = { program.env[0..3] };\nMOV result.color, p[A0.x + 1];\nEND\n", 67,
       "\nProgram syntax error,unrecognized identifier:  'A0'"},
      {"an address register in a fragment program", true,
       "!!ARBfp1.0\nADDRESS a0;\nMOV result.color, fragment.color;\nEND\n", 11,
       "\nProgram syntax error,unrecognized identifier:  'ADDRESS'"},
  };
  // Like the table of good programs, built once; each row owns its text, so the references the
  // test takes stay valid throughout.
  return table;
}

// Each round goes from good to faulty and back to good on the same program object: the load fails
// with its report, the faulty text is what the program now holds, a draw is refused, and a good
// text restores drawing.
TEST_F(ProgramARBApps, MistakesFailAtTheirPlaceWithTheirMessage) {
  qmtest::EglWindow window(64, 0, 0);
  ASSERT_TRUE(window.current());
  ArbAppGl g{};
  ASSERT_TRUE(load(&g));
  static const float kPositions[] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
  g.enableClientState(GL_VERTEX_ARRAY);
  g.vertexPointer(3, GL_FLOAT, 0, kPositions);
  GLuint names[2] = {};
  g.gen(2, names);
  g.bind(GL_VERTEX_PROGRAM_ARB, names[0]);
  g.bind(GL_FRAGMENT_PROGRAM_ARB, names[1]);
  for (const Mistake& m : mistakes()) {
    SCOPED_TRACE(m.what);
    const GLenum target = m.fragment ? GL_FRAGMENT_PROGRAM_ARB : GL_VERTEX_PROGRAM_ARB;
    // Both targets start from a good text in every round, so a mistake cannot inherit its failure
    // from the row before, and the draw refused later can be put down to the faulty text alone.
    loadText(g, false, kPassVertex);
    loadText(g, true, kPassFragment);
    ASSERT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    loadText(g, m.fragment, m.text);
    // Reading the error also clears it, so the check after the draw below sees that draw's own
    // error and not this one again.
    EXPECT_EQ(g.getError(), GLenum(GL_INVALID_OPERATION));
    GLint position = -2;
    g.getIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    // Rows marked -2 expect the end of the text, resolved here because the size of the generated
    // one is known only at run time. For the vertex text without END that is the offset just past
    // its last newline.
    EXPECT_EQ(position, m.position < -1 ? GLint(m.text.size()) : m.position);
    const std::string message =
        reinterpret_cast<const char*>(g.getString(GL_PROGRAM_ERROR_STRING_ARB));
    EXPECT_EQ(message, m.message);
    // A failed text counts no instructions; only a limit leaves it over the
    // native limits.
    GLint native = -1, under = -1;
    g.getProgramiv(target, GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &native);
    g.getProgramiv(target, GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, &under);
    EXPECT_EQ(native, 0);
    // The expectation comes from the message: "Identifier not defined yet!" still answers 1, while
    // "Too much constant register binding!" answers 0.
    EXPECT_EQ(under, message.find("Too much") == std::string::npos ? 1 : 0);
    // The failed text replaced the good one: it is the program's string, and
    // the program refuses draws until a good text is loaded again.
    GLint length = -1;
    g.getProgramiv(target, GL_PROGRAM_LENGTH_ARB, &length);
    EXPECT_EQ(length, GLint(m.text.size()));
    // Sized to the text with no room for a terminator, as the query returns just the bytes of the
    // program. Comparing whole strings then covers every byte of it.
    std::string back(m.text.size(), '\0');
    g.getProgramString(target, GL_PROGRAM_STRING_ARB, back.data());
    EXPECT_EQ(back, m.text);
    g.enable(GL_VERTEX_PROGRAM_ARB);
    g.enable(GL_FRAGMENT_PROGRAM_ARB);
    // The partner program is good and both targets are enabled, so the refusal comes from the
    // faulty text. Nothing may reach the stream either, which the draw count at the end of the
    // round helps to show.
    g.drawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(g.getError(), GLenum(GL_INVALID_OPERATION));
    g.disable(GL_VERTEX_PROGRAM_ARB);
    g.disable(GL_FRAGMENT_PROGRAM_ARB);
    // Only the target that failed is loaded again; the other has kept its good text. No new bind
    // or program name is needed for the object to recover.
    loadText(g, m.fragment, m.fragment ? kPassFragment : kPassVertex);
    EXPECT_EQ(g.getError(), GLenum(GL_NO_ERROR));
    drawOnceAndCheck(g);
  }
}

}  // namespace
