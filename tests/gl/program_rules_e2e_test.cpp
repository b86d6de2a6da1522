// Program errors through Mesa's loader, as GL 3.0, 3.2 core and ES 2
// require: names that are no object, reserved output names, geometry
// values of programs without a geometry shader, the output vertex limit,
// one shader of a type in ES 2, and draws with an ARB program that is not
// valid.
#include <cstring>

#include "gl_rules_e2e.h"

namespace {

using namespace qmrules;

// Both helpers need a current context, so each test calls makeCurrent before using them.
class ProgramRulesE2E : public RulesTest {
 protected:
  // Compile status is not read here. A text that fails to compile shows up later, when the link
  // status is asserted. The null length array makes GL read the text up to its NUL.
  GLuint shader(GLenum type, const char* text) {
    auto create = gl<GLuint (*)(GLenum)>("glCreateShader");
    auto source = gl<void (*)(GLuint, GLsizei, const GLchar* const*, const GLint*)>("glShaderSource");
    auto compile = gl<void (*)(GLuint)>("glCompileShader");
    const GLuint s = create(type);
    source(s, 1, &text, nullptr);
    compile(s);
    return s;
  }
  GLint programiv(GLuint p, GLenum pname) {
    static auto get = gl<void (*)(GLuint, GLenum, GLint*)>("glGetProgramiv");
    // A refused query leaves its output untouched, so a return of -7 means that GL wrote nothing.
    // The tests pair this value with the expected error code.
    GLint v = -7;
    get(p, pname, &v);
    return v;
  }
};

// The steps share one program per context and depend on their order: first unlinked with two
// vertex shaders, then linked with one vertex and one fragment shader, then changed by parameter
// calls.
TEST_F(ProgramRulesE2E, ProgramQueriesAndAttachments) {
  for (EglApi api : kAll) {
    SCOPED_TRACE(apiName(api));
    ASSERT_NE(makeCurrent(api), nullptr);
    const bool es = api == EglApi::ES2;
    auto createProgram = gl<GLuint (*)()>("glCreateProgram");
    auto attach = gl<void (*)(GLuint, GLuint)>("glAttachShader");
    auto link = gl<void (*)(GLuint)>("glLinkProgram");
    ASSERT_TRUE(createProgram && attach && link);
    // Drops an error still pending from the setup, so that the next check sees the result of its
    // own query.
    error();
    EXPECT_EQ(programiv(12345, GL_LINK_STATUS), -7);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));

    const GLuint program = createProgram();
    const GLuint vs = shader(GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }");
    // This shader defines main as well. Desktop GL accepts such a pair at attach time and would
    // refuse it at link time.
    const GLuint vs2 = shader(GL_VERTEX_SHADER, "void main() { gl_Position = vec4(1.0); }");
    const GLuint fs = shader(GL_FRAGMENT_SHADER, "void main() {}");
    attach(program, vs);
    attach(program, vs2);  // ES 2 takes one shader of a type
    EXPECT_EQ(error(), GLenum(es ? GL_INVALID_OPERATION : GL_NO_ERROR));
    // The rest uses geometry queries and fragment output binding, which ES 2 does not have.
    if (es) continue;

    // The geometry values need a link with a geometry shader.
    EXPECT_EQ(programiv(program, GL_GEOMETRY_VERTICES_OUT), -7);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    auto detach = gl<void (*)(GLuint, GLuint)>("glDetachShader");
    // With two definitions of main the link would fail, so the second vertex shader has to go
    // first.
    detach(program, vs2);
    attach(program, fs);
    link(program);
    // The link must succeed here. Otherwise the refusals below could come from a failed link
    // instead of the absent geometry shader.
    ASSERT_EQ(programiv(program, GL_LINK_STATUS), GL_TRUE);
    for (GLenum pname : {GL_GEOMETRY_VERTICES_OUT, GL_GEOMETRY_INPUT_TYPE, GL_GEOMETRY_OUTPUT_TYPE}) {
      EXPECT_EQ(programiv(program, pname), -7) << pname;
      EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION)) << pname;
    }

    auto bindFragData = gl<void (*)(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation");
    ASSERT_TRUE(bindFragData);
    // Names that begin with gl_ are reserved, so the binding is refused even though color number 0
    // is in range.
    bindFragData(program, 0, "gl_FragColor");
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

    auto parameteri = gl<void (*)(GLuint, GLenum, GLint)>("glProgramParameteriEXT");
    ASSERT_TRUE(parameteri);
    // The limit comes from the driver and both sides of it are tried: with a limit of 256, 256 is
    // accepted and 257 gives GL_INVALID_VALUE.
    const GLint most = integer(GL_MAX_GEOMETRY_OUTPUT_VERTICES);
    ASSERT_GT(most, 0);
    parameteri(program, GL_GEOMETRY_VERTICES_OUT, most);
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    parameteri(program, GL_GEOMETRY_VERTICES_OUT, most + 1);
    EXPECT_EQ(error(), GLenum(GL_INVALID_VALUE));
  }
}

// An enabled ARB program without a valid program string refuses glBegin and
// every draw.
TEST_F(ProgramRulesE2E, AnInvalidArbProgramRefusesDraws) {
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  auto enable = gl<void (*)(GLenum)>("glEnable");
  auto disable = gl<void (*)(GLenum)>("glDisable");
  auto begin = gl<void (*)(GLenum)>("glBegin");
  auto end = gl<void (*)()>("glEnd");
  auto vertex = gl<void (*)(GLfloat, GLfloat)>("glVertex2f");
  auto drawArrays = gl<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  auto genPrograms = gl<void (*)(GLsizei, GLuint*)>("glGenProgramsARB");
  auto bindProgram = gl<void (*)(GLenum, GLuint)>("glBindProgramARB");
  auto programString = gl<void (*)(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB");
  ASSERT_TRUE(enable && disable && begin && end && vertex && drawArrays && genPrograms && bindProgram &&
              programString);
  error();
  for (GLenum target : {GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB}) {
    SCOPED_TRACE(target);
    GLuint name = 0;
    // Each round binds a new program object that has had no string loaded, which is what makes the
    // enabled target invalid.
    genPrograms(1, &name);
    bindProgram(target, name);
    enable(target);
    begin(GL_POINTS);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // glEnd outside a begin/end pair is an error itself. Had glBegin opened a primitive, this call
    // would succeed and the check below would fail.
    end();  // glBegin was refused
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    drawArrays(GL_POINTS, 0, 1);
    EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
    // A valid program lets the draws through (the shortest one the
    // assembler takes).
    const char* text =
        target == GL_VERTEX_PROGRAM_ARB ? "!!ARBvp1.0\nEND\n" : "!!ARBfp1.0\nEND\n";
    programString(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(strlen(text)), text);
    ASSERT_EQ(error(), GLenum(GL_NO_ERROR));
    // glGetError is not allowed between glBegin and glEnd, so a single check after glEnd covers
    // all three calls.
    begin(GL_POINTS);
    vertex(0, 0);
    end();
    EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
    // Without this the vertex program would stay enabled in the fragment round, and that round
    // would no longer test its target alone.
    disable(target);
  }
}

}  // namespace

namespace {

using namespace qmrules;

// ATI fragment shader definitions on a compatibility context with the
// device's own recording: each ordering rule refuses the offending command
// with GL_INVALID_OPERATION, the rest of the definition is recorded, and the
// shader ends valid.
TEST_F(ProgramRulesE2E, AtiOrderingRulesRefuseTheOffendingCommand) {
  ASSERT_NE(makeCurrent(EglApi::Compat), nullptr);
  auto gen = gl<GLuint (*)(GLuint)>("glGenFragmentShadersATI");
  auto bind = gl<void (*)(GLuint)>("glBindFragmentShaderATI");
  auto begin = gl<void (*)()>("glBeginFragmentShaderATI");
  auto end = gl<void (*)()>("glEndFragmentShaderATI");
  auto passTex = gl<void (*)(GLuint, GLuint, GLenum)>("glPassTexCoordATI");
  auto sampleMap = gl<void (*)(GLuint, GLuint, GLenum)>("glSampleMapATI");
  auto color1 = gl<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint)>(
      "glColorFragmentOp1ATI");
  auto color2 = gl<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,
                            GLuint, GLuint)>("glColorFragmentOp2ATI");
  auto color3 = gl<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,
                            GLuint, GLuint, GLuint, GLuint, GLuint)>("glColorFragmentOp3ATI");
  auto alpha1 =
      gl<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint)>("glAlphaFragmentOp1ATI");
  auto alpha2 = gl<void (*)(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint,
                            GLuint)>("glAlphaFragmentOp2ATI");
  ASSERT_TRUE(gen && bind && begin && end && passTex && sampleMap && color1 && color2 &&
              color3 && alpha1 && alpha2);
  const GLuint name = gen(1);
  bind(name);
  begin();
  ASSERT_EQ(error(), GLenum(GL_NO_ERROR));

  sampleMap(GL_REG_0_ATI, GL_TEXTURE0, GL_SWIZZLE_STR_ATI);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  sampleMap(GL_REG_0_ATI, GL_TEXTURE1, GL_SWIZZLE_STR_ATI);  // routed twice
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // Unit 0 was already read with r as its third coordinate, and one unit cannot supply both r and
  // q. The refused command leaves register 1 free, so the next call can still route it.
  passTex(GL_REG_1_ATI, GL_TEXTURE0, GL_SWIZZLE_STQ_ATI);  // r, then q, on unit 0
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  passTex(GL_REG_1_ATI, GL_TEXTURE1, GL_SWIZZLE_STR_ATI);
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));

  // The three sources are three different constants, more than one instruction may read.
  color3(GL_MAD_ATI, GL_REG_2_ATI, GL_NONE, GL_NONE, GL_CON_0_ATI, GL_NONE, GL_NONE,
         GL_CON_1_ATI, GL_NONE, GL_NONE, GL_CON_2_ATI, GL_NONE, GL_NONE);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  // The secondary interpolator carries no alpha, so replicating its alpha is refused.
  color1(GL_MOV_ATI, GL_REG_2_ATI, GL_NONE, GL_NONE, GL_SECONDARY_INTERPOLATOR_ATI, GL_ALPHA,
         GL_NONE);
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));
  alpha2(GL_DOT3_ATI, GL_REG_2_ATI, GL_NONE, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_REG_1_ATI,
         GL_NONE, GL_NONE);  // no colour dot product to pair with
  EXPECT_EQ(error(), GLenum(GL_INVALID_OPERATION));

  color2(GL_DOT3_ATI, GL_REG_2_ATI, GL_NONE, GL_NONE, GL_REG_0_ATI, GL_NONE, GL_NONE,
         GL_REG_1_ATI, GL_NONE, GL_NONE);
  // The same command as the one refused above. It is accepted now because the colour dot product
  // just before it belongs to the same instruction.
  alpha2(GL_DOT3_ATI, GL_REG_2_ATI, GL_NONE, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_REG_1_ATI,
         GL_NONE, GL_NONE);
  color2(GL_MUL_ATI, GL_REG_0_ATI, GL_NONE, GL_NONE, GL_REG_2_ATI, GL_NONE, GL_NONE,
         GL_PRIMARY_COLOR_ARB, GL_NONE, GL_NONE);
  // An alpha operation without a replicate would read the source's alpha, which this interpolator
  // lacks, so blue is named instead.
  alpha1(GL_MOV_ATI, GL_REG_0_ATI, GL_NONE, GL_SECONDARY_INTERPOLATOR_ATI, GL_BLUE, GL_NONE);
  // One check covers the four commands above, since a refusal of one of them would leave its error
  // pending.
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
  // Closing the definition checks it as a whole. No error here shows that the refused commands did
  // not spoil the recorded ones.
  end();
  EXPECT_EQ(error(), GLenum(GL_NO_ERROR));
}

}  // namespace
