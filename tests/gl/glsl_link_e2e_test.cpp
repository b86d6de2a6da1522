// Whole GLSL programs through Mesa's loader in ES 2, compatibility and core
// 3.2 contexts: shaders with arithmetic, constructors, calls, loops and
// built-ins of each family compile and link, report their active uniforms
// and attributes, and their stage executables (read through the compiler's
// entry table) hold the instructions the shaders ask for.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/egl_support.h"
#include "../support/sm4_disassembler.h"
#include "driver/context.h"
#include "gl/compiler_table.h"
#include "gl/context.h"
#include "gl/shader_objects.h"

namespace {

using testing::HasSubstr;

struct Active {
  std::string name;
  GLenum type;
  GLint size;
};

class GlslLinkE2E : public qmtest::EglTest {
 protected:
  struct Entries {
    GLuint (*createShader)(GLenum);
    void (*shaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
    void (*compileShader)(GLuint);
    void (*getShaderiv)(GLuint, GLenum, GLint*);
    GLuint (*createProgram)();
    void (*attachShader)(GLuint, GLuint);
    void (*linkProgram)(GLuint);
    void (*getProgramiv)(GLuint, GLenum, GLint*);
    void (*getActiveUniform)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);
    void (*getActiveAttrib)(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);
    GLint (*uniformLocation)(GLuint, const GLchar*);
    GLint (*attribLocation)(GLuint, const GLchar*);
    void (*deleteShader)(GLuint);
    void (*deleteProgram)(GLuint);
    void (*getProgramInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*);
  };
  // A context of the API made current, with the entries loaded.
  bool begin(qmtest::EglApi api) {
    gc_ = makeCurrent(api);
    return gc_ && load();
  }
  bool load() {
    gl_ = {proc<decltype(gl_.createShader)>("glCreateShader"),
           proc<decltype(gl_.shaderSource)>("glShaderSource"),
           proc<decltype(gl_.compileShader)>("glCompileShader"),
           proc<decltype(gl_.getShaderiv)>("glGetShaderiv"),
           proc<decltype(gl_.createProgram)>("glCreateProgram"),
           proc<decltype(gl_.attachShader)>("glAttachShader"),
           proc<decltype(gl_.linkProgram)>("glLinkProgram"),
           proc<decltype(gl_.getProgramiv)>("glGetProgramiv"),
           proc<decltype(gl_.getActiveUniform)>("glGetActiveUniform"),
           proc<decltype(gl_.getActiveAttrib)>("glGetActiveAttrib"),
           proc<decltype(gl_.uniformLocation)>("glGetUniformLocation"),
           proc<decltype(gl_.attribLocation)>("glGetAttribLocation"),
           proc<decltype(gl_.deleteShader)>("glDeleteShader"),
           proc<decltype(gl_.deleteProgram)>("glDeleteProgram"),
           proc<decltype(gl_.getProgramInfoLog)>("glGetProgramInfoLog")};
    return gl_.createShader && gl_.shaderSource && gl_.compileShader && gl_.getShaderiv &&
           gl_.createProgram && gl_.attachShader && gl_.linkProgram && gl_.getProgramiv &&
           gl_.getActiveUniform && gl_.getActiveAttrib && gl_.uniformLocation &&
           gl_.attribLocation && gl_.deleteShader && gl_.deleteProgram && gl_.getProgramInfoLog;
  }
  // Compiles one shader: its name, its status in `status` and what the
  // compile printed in `err`.
  GLuint compile(GLenum stage, const char* text, GLint* status, std::string* err) {
    const GLuint shader = gl_.createShader(stage);
    gl_.shaderSource(shader, 1, &text, nullptr);
    testing::internal::CaptureStderr();
    gl_.compileShader(shader);
    *err = testing::internal::GetCapturedStderr();
    *status = -1;
    gl_.getShaderiv(shader, GL_COMPILE_STATUS, status);
    return shader;
  }
  // Compiles and links a vertex, a fragment and, when given, a geometry
  // shader; the program's name, or 0 after a failure (noted as the test's
  // failure).
  GLuint program(const char* vertex, const char* fragment, const char* geometry = nullptr) {
    const GLuint p = gl_.createProgram();
    for (auto [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vertex},
                               {GLenum(GL_GEOMETRY_SHADER), geometry},
                               {GLenum(GL_FRAGMENT_SHADER), fragment}}) {
      if (!text) continue;
      GLint status;
      std::string err;
      const GLuint s = compile(stage, text, &status, &err);
      EXPECT_EQ(status, 1) << text << "\n" << err;
      EXPECT_EQ(err, "") << text;
      gl_.attachShader(p, s);
      gl_.deleteShader(s);
    }
    testing::internal::CaptureStderr();
    gl_.linkProgram(p);
    const std::string err = testing::internal::GetCapturedStderr();
    GLint linked = 0;
    gl_.getProgramiv(p, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, 1) << vertex << "\n" << fragment << "\n" << err;
    EXPECT_EQ(err, "");
    if (linked == 1) return p;
    gl_.deleteProgram(p);
    return 0;
  }
  std::vector<Active> uniforms(GLuint p) { return actives(p, GL_ACTIVE_UNIFORMS, gl_.getActiveUniform); }
  std::vector<Active> attributes(GLuint p) { return actives(p, GL_ACTIVE_ATTRIBUTES, gl_.getActiveAttrib); }
  // The listing of a stage executable of a linked program, read through the
  // compiler's entry table (the test's own copy of the table, filled as a
  // context creation fills the loaded module's).
  std::string listing(GLuint p, bool vertex) {
    return stageListing(p, vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  }
  std::string stageListing(GLuint p, GLenum stage) {
    if (!__glCompilerInterface.GetVertexExecutable) __glInitCompilerInterface(gc_);
    GLShaderProgramHeader* header = __glLookupShaderProgram(gc_, p);
    if (!header || !header->compilerObject) return "no program";
    auto* compiled = static_cast<ProgramObject*>(header->compilerObject);
    ShaderExecutable* e =
        stage == GL_VERTEX_SHADER     ? __glCompilerInterface.GetVertexExecutable(compiled)
        : stage == GL_GEOMETRY_SHADER ? __glCompilerInterface.GetGeometryExecutable(compiled)
                                      : __glCompilerInterface.GetFragmentExecutable(compiled);
    if (!e || !e->tokens) return "no executable";
    qmtest::Sm4Program program;
    std::string error;
    if (!qmtest::DisassembleSm4Program(e->tokens, e->length, &program, &error)) return "unreadable: " + error;
    return qmtest::Sm4Listing(program);
  }

  GLContext* gc_ = nullptr;
  Entries gl_{};

 private:
  template <typename Get>
  std::vector<Active> actives(GLuint p, GLenum count, Get get) {
    GLint n = 0;
    gl_.getProgramiv(p, count, &n);
    std::vector<Active> out;
    for (GLint i = 0; i < n; ++i) {
      char name[512] = {};
      GLsizei length = 0;
      GLint size = 0;
      GLenum type = 0;
      get(p, GLuint(i), sizeof name, &length, &size, &type, name);
      out.push_back({std::string(name, size_t(length > 0 ? length : 0)), type, size});
    }
    return out;
  }
};

bool has(const std::vector<Active>& list, const std::string& name, GLenum type, GLint size = 1) {
  for (const Active& a : list)
    if (a.name == name) return a.type == type && a.size == size;
  return false;
}

std::string longName(char first) { return std::string(1, first) + std::string(299, 'n'); }

const char* const kEsVertex = "attribute vec4 p;\nvoid main() { gl_Position = p; }\n";
const char* const kEsFragment = "precision mediump float;\nuniform vec4 c;\nvoid main() { gl_FragColor = c; }\n";

// The smallest ES 2 program: the attribute and the uniform are active with
// their types and have locations.
TEST_F(GlslLinkE2E, Es2ProgramReportsItsAttributeAndUniform) {
  ASSERT_TRUE(begin(qmtest::EglApi::ES2));
  const GLuint p = program(kEsVertex, kEsFragment);
  ASSERT_NE(p, 0u);
  EXPECT_TRUE(has(attributes(p), "p", GL_FLOAT_VEC4));
  EXPECT_TRUE(has(uniforms(p), "c", GL_FLOAT_VEC4));
  EXPECT_GE(gl_.attribLocation(p, "p"), 0);
  EXPECT_GE(gl_.uniformLocation(p, "c"), 0);
  EXPECT_THAT(listing(p, false), HasSubstr("mov o0.xyzw, r0.xyzw"));
  gl_.deleteProgram(p);
}

// Shaders of the language's values and flow, each linked with a partner in
// ES 2 and in a compatibility context.
TEST_F(GlslLinkE2E, ValuesCallsAndFlowLinkInEsAndDesktopContexts) {
  const std::string name = longName('f');
  const std::string calls =
      "uniform vec4 c;\nuniform float k;\n"
      "void split(in vec4 v, out vec2 lo, inout vec2 hi) { lo = v.xy; hi += v.zw; }\n"
      "void paint(float x) { if (x < 0.0) { gl_FragColor = vec4(0.0); return; } gl_FragColor = vec4(x); }\n"
      "float " + name + "(float x) { return x * 2.0; }\n"
      "void main() { vec2 lo; vec2 hi = vec2(1.0); split(c, lo, hi); paint(k);\n"
      "  mat2 m = mat2(lo, hi); vec4 s = c.wzyx; s.xz = m * lo; s.y -= " + name + "(k);\n"
      "  for (int i = 0; i < 4; i++) { if (s.x > 8.0) break; s.x += 1.0; }\n"
      "  if (s.w < 0.0) discard;\n"
      "  gl_FragColor = gl_FragColor * s + vec4(mat3(k)[1], 1.0); }\n";
  const struct {
    qmtest::EglApi api;
    const char* what;
    const char* vertex;
    std::string fragment;
    std::vector<Active> uniforms, attributes;
  } rows[] = {
      {qmtest::EglApi::ES2, "matrix times attribute",
       "uniform mat4 m;\nattribute vec4 p;\nvoid main() { gl_Position = m * p; }\n", kEsFragment,
       {{"m", GL_FLOAT_MAT4, 1}, {"c", GL_FLOAT_VEC4, 1}}, {{"p", GL_FLOAT_VEC4, 1}}},
      {qmtest::EglApi::ES2, "calls, swizzles, constructors and flow", kEsVertex, "precision mediump float;\n" + calls,
       {{"c", GL_FLOAT_VEC4, 1}, {"k", GL_FLOAT, 1}}, {{"p", GL_FLOAT_VEC4, 1}}},
      {qmtest::EglApi::Compat, "calls, swizzles, constructors and flow", kEsVertex, calls,
       {{"c", GL_FLOAT_VEC4, 1}, {"k", GL_FLOAT, 1}}, {{"p", GL_FLOAT_VEC4, 1}}},
      {qmtest::EglApi::Compat, "array constructor",
       "#version 120\nuniform int i;\nattribute vec4 p;\n"
       "void main() { float w[3] = float[3](0.5, 1.0, 2.0); gl_Position = p * w[i]; }\n",
       "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n", {{"i", GL_INT, 1}}, {{"p", GL_FLOAT_VEC4, 1}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_TRUE(begin(r.api));
    const GLuint p = program(r.vertex, r.fragment.c_str());
    if (!p) continue;
    const std::vector<Active> u = uniforms(p), a = attributes(p);
    for (const Active& want : r.uniforms) EXPECT_TRUE(has(u, want.name, want.type, want.size)) << want.name;
    for (const Active& want : r.attributes) EXPECT_TRUE(has(a, want.name, want.type, want.size)) << want.name;
    gl_.deleteProgram(p);
  }
}

// A shader with an error fails and prints its report; the next compile on
// the context succeeds. A function of a 300-character name with a
// parameter compiles.
TEST_F(GlslLinkE2E, AFailedCompileReportsAndTheNextOneSucceeds) {
  ASSERT_TRUE(begin(qmtest::EglApi::ES2));
  GLint status;
  std::string err;
  gl_.deleteShader(compile(GL_FRAGMENT_SHADER, "precision mediump float;\nvoid main() { gl_FragColor = v; }\n",
                           &status, &err));
  EXPECT_EQ(status, 0);
  EXPECT_THAT(err, HasSubstr("error: 'v' undeclared"));
  const std::string named = "precision mediump float;\nuniform float k;\nfloat " + longName('g') +
                            "(float x) { return x + 1.0; }\nvoid main() { gl_FragColor = vec4(" + longName('g') +
                            "(k)); }\n";
  gl_.deleteShader(compile(GL_FRAGMENT_SHADER, named.c_str(), &status, &err));
  EXPECT_EQ(status, 1) << err;
  EXPECT_EQ(err, "");
}

// Run-time indices of a uniform array and of a vector's component: the
// array, an element past the first and the index are active uniforms.
TEST_F(GlslLinkE2E, RunTimeIndicesOfUniformArraysAndComponents) {
  ASSERT_TRUE(begin(qmtest::EglApi::Compat));
  const GLuint p = program(
      "uniform vec4 a[4];\nuniform vec4 v;\nuniform int i;\n"
      "void main() { gl_Position = a[i] * v[i] + a[1]; }\n",
      "void main() { gl_FragColor = vec4(1.0); }\n");
  ASSERT_NE(p, 0u);
  const std::vector<Active> u = uniforms(p);
  EXPECT_TRUE(has(u, "a[0]", GL_FLOAT_VEC4, 4) || has(u, "a", GL_FLOAT_VEC4, 4));
  EXPECT_TRUE(has(u, "v", GL_FLOAT_VEC4));
  EXPECT_TRUE(has(u, "i", GL_INT));
  const GLint first = gl_.uniformLocation(p, "a"), third = gl_.uniformLocation(p, "a[2]");
  EXPECT_GE(first, 0);
  EXPECT_GE(third, 0);
  EXPECT_NE(first, third);
  // Four guarded reads of the vector's component.
  const std::string text = listing(p, true);
  int guards = 0;
  for (size_t at = text.find("if_nz"); at != std::string::npos; at = text.find("if_nz", at + 1)) ++guards;
  EXPECT_EQ(guards, 4) << text;
  gl_.deleteProgram(p);
}

// Programs calling built-ins of each family link in each kind of context,
// with their uniforms active; the fragment executable holds the family's
// instructions.
TEST_F(GlslLinkE2E, BuiltinFamiliesLinkAndListTheirInstructions) {
  const struct {
    const char* family;
    const char* body;  // over uniform vec4 a, b
    std::vector<const char*> listed;
    bool es = true;  // ES 2 declares the family (without extensions)
  } families[] = {
      {"angle and trigonometry", "sin(a) + cos(b) + radians(a)", {"sincos r", "sincos null", "mul"}},
      {"exponential", "exp2(a) + log2(b) + sqrt(a) + inversesqrt(b)", {"exp r", "log r", "sqrt r", "rsq r"}},
      {"common", "floor(a) + ceil(b) + fract(a) + min(a, b) + max(a, b) + clamp(a, 0.0, 1.0)",
       {"round_ni", "round_pi", "min r", "max r"}},
      {"geometric", "vec4(dot(a, b), length(a), distance(a, b), 0.0) + reflect(a, b)", {"dp4", "sqrt"}},
      {"relational", "vec4(lessThan(a, b)) + vec4(equal(a, b)) + vec4(any(greaterThan(a, b)))",
       {"lt r", "eq r", "itof"}},
      {"matrix", "vec4(matrixCompMult(mat2(a), mat2(b)) * a.xy, 0.0, 1.0)", {"mul", "mad"}},
      {"derivative", "dFdx(a) + dFdy(b) + fwidth(a)", {"deriv_rtx", "deriv_rty"}, false},
  };
  const struct {
    qmtest::EglApi api;
    const char* vertex;
    const char* prefix;
    const char* output;
  } apis[] = {
      {qmtest::EglApi::ES2, kEsVertex,
       "precision mediump float;\nuniform vec4 a, b;\n",
       "gl_FragColor"},
      {qmtest::EglApi::Compat, kEsVertex, "uniform vec4 a, b;\n", "gl_FragColor"},
      {qmtest::EglApi::Core32, "#version 150 core\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
       "#version 150 core\nuniform vec4 a, b;\nout vec4 colour;\n", "colour"},
  };
  for (const auto& api : apis) {
    ASSERT_TRUE(begin(api.api));
    for (const auto& f : families) {
      if (!f.es && api.api == qmtest::EglApi::ES2) continue;
      SCOPED_TRACE(std::string(f.family) + " in " + api.prefix);
      const std::string fragment =
          std::string(api.prefix) + "void main() { " + api.output + " = " + f.body + "; }\n";
      const GLuint p = program(api.vertex, fragment.c_str());
      if (!p) continue;
      const std::vector<Active> u = uniforms(p);
      EXPECT_TRUE(has(u, "a", GL_FLOAT_VEC4));
      EXPECT_TRUE(has(u, "b", GL_FLOAT_VEC4));
      const std::string text = listing(p, false);
      for (const char* part : f.listed) EXPECT_THAT(text, HasSubstr(part));
      gl_.deleteProgram(p);
    }
  }
}

// Texture lookups link with their samplers active, and the executables hold
// the texture instructions: a vertex shader's lookup at level 0, a fragment
// shader's implicit and biased lookups, shadow compares, fetches and size
// queries.
TEST_F(GlslLinkE2E, TextureLookupsLinkAndListTheirInstructions) {
  const struct {
    qmtest::EglApi api;
    const char* what;
    const char* vertex;
    const char* fragment;
    GLenum samplerType;
    bool vertexListed;  // the instructions are in the vertex executable
    std::vector<const char*> listed;
  } cases[] = {
      {qmtest::EglApi::ES2, "texture2D in a fragment shader", kEsVertex,
       "precision mediump float;\nuniform sampler2D t;\nuniform vec4 a;\n"
       "void main() { gl_FragColor = texture2D(t, a.xy) + texture2D(t, a.zw, 1.0); }\n",
       GL_SAMPLER_2D, false, {"sample r", "sample_b r"}},
      {qmtest::EglApi::Compat, "texture2D in a vertex shader",
       "uniform sampler2D t;\nattribute vec4 p;\nvoid main() { gl_Position = p + texture2D(t, p.xy); }\n",
       "void main() { gl_FragColor = vec4(1.0); }\n", GL_SAMPLER_2D, true, {"sample_l r"}},
      {qmtest::EglApi::Core32, "shadow, fetch and size",
       "#version 150 core\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
       "#version 150 core\nuniform sampler2DShadow t;\nuniform sampler2D u;\nuniform vec4 a;\nout vec4 colour;\n"
       "void main() { colour = vec4(texture(t, a.xyz)) + texelFetch(u, ivec2(a.xy), 0)\n"
       "  + vec4(textureSize(u, 0), 0, 0); }\n",
       GL_SAMPLER_2D_SHADOW, false, {"sample_c r", "ld r", "resinfo"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(begin(c.api));
    const GLuint p = program(c.vertex, c.fragment);
    ASSERT_NE(p, 0u);
    EXPECT_TRUE(has(uniforms(p), "t", c.samplerType));
    const std::string text = listing(p, c.vertexListed);
    for (const char* part : c.listed) EXPECT_THAT(text, HasSubstr(part)) << text;
    gl_.deleteProgram(p);
  }
}

// The pack and unpack family, which ES 3.00 declares.
TEST_F(GlslLinkE2E, PackFunctionsLinkInAnEs3Context) {
  ASSERT_TRUE(begin(qmtest::EglApi::ES3));
  const GLuint p = program(
      "#version 300 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
      "#version 300 es\nprecision mediump float;\nuniform vec4 a;\nout vec4 colour;\n"
      "void main() { uint s = packSnorm2x16(a.xy); uint h = packHalf2x16(a.zw);\n"
      "  colour = vec4(unpackSnorm2x16(s), unpackHalf2x16(h)); }\n");
  ASSERT_NE(p, 0u);
  EXPECT_TRUE(has(uniforms(p), "a", GL_FLOAT_VEC4));
  const std::string text = listing(p, false);
  for (const char* part : {"round_ne", "ftoi", "f32tof16", "f16tof32", "itof"}) EXPECT_THAT(text, HasSubstr(part));
  gl_.deleteProgram(p);
}

}  // namespace

// Integer remainders are computed in integers (quotient, product,
// difference), never through the float remainder, which loses the low bits
// of values past 2^24.
TEST_F(GlslLinkE2E, IntegerRemaindersStayInIntegers) {
  ASSERT_TRUE(begin(qmtest::EglApi::Core32));
  const char* vertex = "#version 150 core\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
  const char* fragment =
      "#version 150 core\nuniform ivec4 a, b;\nuniform uvec4 c, d;\nout vec4 colour;\n"
      "void main() { colour = vec4(a % b) + vec4(c % d) + vec4(a.x % 7); }\n";
  const GLuint p = program(vertex, fragment);
  ASSERT_NE(p, 0u);
  const std::string text = listing(p, false);
  EXPECT_THAT(text, HasSubstr("imul null"));
  EXPECT_THAT(text, HasSubstr("umul null"));
  EXPECT_THAT(text, HasSubstr("udiv"));
  EXPECT_THAT(text, testing::Not(HasSubstr("op518"))) << text;
  gl_.deleteProgram(p);
}

// Vertex, geometry and fragment programs with clip or cull distances and a
// user varying: the vertex stage declares each output register once; the
// geometry stage reads each varying and each distance from the register the
// vertex stage writes it to and declares every input register once; the
// fragment stage reads the user varying where the geometry stage writes it.
// In a compatibility context the texture coordinates keep their registers
// beside the distances.
TEST_F(GlslLinkE2E, GeometryStageReadsDistancesAndVaryingsWhereTheVertexStageWritesThem) {
  using Registers = std::set<int>;
  // The register numbers of `text` that `pattern`'s first group finds, each
  // match also appended to `all`.
  auto registers = [](const std::string& text, const char* pattern,
                      std::vector<int>* all = nullptr) {
    Registers out;
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
         ++it) {
      out.insert(std::stoi((*it)[1]));
      if (all) all->push_back(std::stoi((*it)[1]));
    }
    return out;
  };
  // The input registers `text` reads outside its declarations.
  auto reads = [](const std::string& text) {
    Registers out;
    const std::regex re(R"(v\[(?:r\d+\.xxxx \+ 0|\d+)\]\[(\d+)\])");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("dcl_", 0) == 0) continue;
      for (auto it = std::sregex_iterator(line.begin(), line.end(), re);
           it != std::sregex_iterator(); ++it)
        out.insert(std::stoi((*it)[1]));
    }
    return out;
  };
  const struct {
    qmtest::EglApi api;
    const char* version;
    const char* vertexWrites;   // the vertex stage's distances and further outputs
    const char* geometryReads;  // a float of gl_in[i]'s distances
    size_t distances;           // distance outputs of the vertex stage
  } cases[] = {
      {qmtest::EglApi::Core32, "#version 150 core\n",
       "gl_ClipDistance[0] = p.x; gl_ClipDistance[1] = p.y;",
       "gl_in[i].gl_ClipDistance[1] + gl_in[i].gl_ClipDistance[0]", 2},
      {qmtest::EglApi::Compat, "#version 150 compatibility\n",
       "gl_ClipDistance[0] = p.x; gl_ClipDistance[1] = p.y; gl_TexCoord[0] = p.wzyx;",
       "gl_in[i].gl_ClipDistance[1] + gl_in[i].gl_ClipDistance[0]", 2},
      {qmtest::EglApi::Core32, "#version 150 core\n",
       "gl_ClipDistance[0] = p.x; gl_ClipDistance[1] = p.y; gl_PointSize = p.z;",
       "gl_in[1].gl_ClipDistance[1] + gl_in[2].gl_ClipDistance[0] + gl_in[0].gl_PointSize", 2},
      {qmtest::EglApi::Core32, "#version 450 core\n",
       "gl_ClipDistance[2] = p.x; gl_CullDistance[0] = p.z; gl_CullDistance[1] = p.w;",
       "gl_in[i].gl_ClipDistance[2] + gl_in[i].gl_CullDistance[0] + gl_in[i].gl_CullDistance[1]",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + c.vertexWrites);
    ASSERT_TRUE(begin(c.api));
    const std::string vertex = std::string(c.version) +
                               "in vec4 p;\nout vec4 v;\nvoid main() { v = p * 2.0; " +
                               c.vertexWrites + " gl_Position = p; }\n";
    const std::string geometry =
        std::string(c.version) +
        "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "in vec4 v[];\nout vec4 w;\n"
        "void main() { for (int i = 0; i < 3; i++) {\n"
        "  w = v[i] + vec4(" +
        c.geometryReads +
        ");\n"
        "  gl_ClipDistance[0] = w.x;\n"
        "  gl_Position = gl_in[i].gl_Position; EmitVertex(); }\n"
        "  EndPrimitive(); }\n";
    const std::string fragment =
        std::string(c.version) + "in vec4 w;\nout vec4 colour;\nvoid main() { colour = w; }\n";
    const GLuint p = program(vertex.c_str(), fragment.c_str(), geometry.c_str());
    ASSERT_NE(p, 0u);
    const std::string vs = stageListing(p, GL_VERTEX_SHADER),
                      gs = stageListing(p, GL_GEOMETRY_SHADER),
                      fs = stageListing(p, GL_FRAGMENT_SHADER);
    std::vector<int> outputs;
    const Registers written =
        registers(vs, R"(dcl_output(?:_siv)?(?:<[^>]*>)? o(\d+)\.)", &outputs);
    const Registers distances =
        registers(vs, R"(dcl_output_siv o(\d+)\.x, (?:clip|cull)_distance)");
    EXPECT_EQ(outputs.size(), written.size()) << vs;
    EXPECT_EQ(distances.size(), c.distances) << vs;
    EXPECT_FALSE(distances.count(8)) << vs;
    std::vector<int> declarations;
    const Registers declared =
        registers(gs, R"(dcl_input(?:_siv)?(?:<[^>]*>)? v\[3\]\[(\d+)\])", &declarations);
    const Registers read = reads(gs);
    // Every register read is declared once and written by the vertex stage,
    // and the vertex stage's outputs (but the unread texture coordinates)
    // are all read.
    EXPECT_EQ(declarations.size(), declared.size()) << gs;
    for (int r : read) EXPECT_TRUE(declared.count(r)) << r << "\n" << gs;
    Registers expected = written;
    if (c.api == qmtest::EglApi::Compat) expected.erase(8);  // gl_TexCoord[0]
    EXPECT_EQ(read, expected) << vs << gs;
    // The fragment stage reads w where the geometry stage writes it.
    const Registers gsUser = registers(gs, R"(dcl_output o(\d+)\.xyzw)");
    EXPECT_EQ(registers(fs, R"(dcl_input_ps linear v(\d+)\.xyzw)"), gsUser) << gs << fs;
    EXPECT_EQ(registers(gs, R"(dcl_output_siv o(\d+)\.x, clip_distance)").size(), 1u) << gs;
    gl_.deleteProgram(p);
  }
}

// Programs whose varyings need more registers than a stage boundary has fail
// their link like any other register assignment: the link status is false,
// the info log empty and nothing is printed. The rows beside them that just
// fit link, and no two outputs of their vertex stage share a register.
TEST_F(GlslLinkE2E, VaryingsThatDoNotFitFailTheLinkQuietly) {
  // Lines `format` for k = `from` to `to` - 1, each `@` in it replaced by k.
  auto lines = [](int from, int to, const std::string& format) {
    std::string text;
    for (int k = from; k < to; ++k) {
      std::string line = format;
      for (size_t at; (at = line.find('@')) != std::string::npos;)
        line.replace(at, 1, std::to_string(k));
      text += line + "\n";
    }
    return text;
  };
  // Clip and cull distances written whole with a run-time index.
  const char* distances =
      "for (int i = 0; i < n; i++) { gl_ClipDistance[i] = p.x; gl_CullDistance[i] = p.y; }\n";
  const char* core = "#version 150 core\n";
  const char* compat = "#version 150 compatibility\n";
  const char* core450 = "#version 450 core\n";
  const char* es3 = "#version 300 es\nprecision mediump float;\n";
  using qmtest::EglApi;
  struct Case {
    const char* what;
    EglApi api;
    const char* version;
    int users;                 // vec4 varyings of the vertex stage
    int geometryUsers;         // vec4 varyings the geometry stage adds (-1: no geometry stage)
    const char* vertexExtra;   // further vertex stores
    const char* fragmentRead;  // a further fragment read (null: no fragment stage)
    bool links;
  } cases[] = {
      {"31 varyings fill registers 1 to 31", EglApi::Core32, core, 31, -1, "", "", true},
      {"32 varyings", EglApi::Core32, core, 32, -1, "", "", false},
      {"40 varyings", EglApi::Core32, core, 40, -1, "", "", false},
      {"16 varyings beside gl_FragCoord", EglApi::Core32, core, 16, -1, "", " + gl_FragCoord",
       true},
      {"17 varyings beside gl_FragCoord", EglApi::Core32, core, 17, -1, "", " + gl_FragCoord",
       false},
      {"25 varyings beside gl_TexCoord[0]", EglApi::Compat, compat, 25, -1, "gl_TexCoord[0] = p;",
       "", false},
      {"20 varyings beside gl_TexCoord[0] and [3]", EglApi::Compat, compat, 20, -1,
       "gl_TexCoord[0] = p; gl_TexCoord[3] = p;", "", true},
      {"23 varyings beside gl_TexCoord[0] and [3]", EglApi::Compat, compat, 23, -1,
       "gl_TexCoord[0] = p; gl_TexCoord[3] = p;", "", false},
      {"20 varyings beside gl_TexCoord[0] to [7]", EglApi::Compat, compat, 20, -1,
       "for (int i = 0; i < 8; i++) gl_TexCoord[i] = p;", "", false},
      {"32 varyings beside gl_FrontColor", EglApi::Compat, compat, 32, -1, "gl_FrontColor = p;", "",
       false},
      {"distances and a varying", EglApi::Core32, core450, 1, -1, distances, "", false},
      {"16 varyings through a geometry stage", EglApi::Core32, core, 16, 0, "", "", true},
      {"17 varyings into a geometry stage", EglApi::Core32, core, 17, 0, "", "", false},
      {"32 varyings out of a geometry stage", EglApi::Core32, core, 1, 31, "", "", false},
      {"16 varyings without a fragment stage", EglApi::Compat, compat, 16, -1, "", nullptr, true},
      {"17 varyings without a fragment stage", EglApi::Compat, compat, 17, -1, "", nullptr, false},
      {"17 varyings out of a geometry stage without a fragment stage", EglApi::Compat, compat, 1,
       16, "", nullptr, false},
      {"ES 3.00: 31 varyings fill registers 1 to 31", EglApi::ES3, es3, 31, -1, "", "", true},
      {"ES 3.00: 32 varyings", EglApi::ES3, es3, 32, -1, "", "", false},
      {"distances and a varying into a geometry stage", EglApi::Core32, core450, 1, 0, distances,
       "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(begin(c.api));
    const bool geometry = c.geometryUsers >= 0;
    const int fragmentUsers = c.users + (geometry ? c.geometryUsers : 0);
    const std::string vertex = c.version + std::string("in vec4 p;\nuniform int n;\n") +
                               lines(0, c.users, "out vec4 u@;") + "void main() {\n" +
                               lines(0, c.users, "u@ = p * @.0;") + c.vertexExtra +
                               "\ngl_Position = p; }\n";
    // The geometry stage passes the vertex stage's varyings on as f0, f1, ...
    // and adds its own.
    const std::string geometryText =
        c.version +
        std::string("layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n") +
        lines(0, c.users, "in vec4 u@[];") + lines(0, fragmentUsers, "out vec4 f@;") +
        "void main() { for (int i = 0; i < 3; i++) {\n" + lines(0, c.users, "f@ = u@[i];") +
        lines(c.users, fragmentUsers, "f@ = gl_in[i].gl_Position * @.0;") +
        "gl_Position = gl_in[i].gl_Position; EmitVertex(); }\nEndPrimitive(); }\n";
    const std::string in = geometry ? "f" : "u";
    const std::string fragment = c.version + lines(0, fragmentUsers, "in vec4 " + in + "@;") +
                                 "out vec4 colour;\nvoid main() { colour = vec4(0.0)\n" +
                                 lines(0, fragmentUsers, " + " + in + "@") +
                                 (c.fragmentRead ? c.fragmentRead : "") + "; }\n";
    const GLuint p = gl_.createProgram();
    for (auto [stage, text] :
         {std::pair{GLenum(GL_VERTEX_SHADER), vertex.c_str()},
          {GLenum(GL_GEOMETRY_SHADER), geometry ? geometryText.c_str() : nullptr},
          {GLenum(GL_FRAGMENT_SHADER), c.fragmentRead ? fragment.c_str() : nullptr}}) {
      if (!text) continue;
      GLint status;
      std::string err;
      const GLuint s = compile(stage, text, &status, &err);
      EXPECT_EQ(status, 1) << text << "\n" << err;
      gl_.attachShader(p, s);
      gl_.deleteShader(s);
    }
    testing::internal::CaptureStderr();
    gl_.linkProgram(p);
    const std::string err = testing::internal::GetCapturedStderr();
    GLint linked = -1;
    gl_.getProgramiv(p, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, c.links ? 1 : 0) << vertex << (geometry ? geometryText : "") << fragment;
    EXPECT_EQ(err, "");
    if (linked == 1) {
      const std::string vs = stageListing(p, GL_VERTEX_SHADER);
      const std::regex re(R"(dcl_output(?:_siv)?(?:<[^>]*>)? o(\d+)\.)");
      std::vector<int> all;
      for (auto it = std::sregex_iterator(vs.begin(), vs.end(), re); it != std::sregex_iterator();
           ++it)
        all.push_back(std::stoi((*it)[1]));
      EXPECT_EQ(std::set<int>(all.begin(), all.end()).size(), all.size()) << vs;
    } else {
      GLchar log[64] = "unwritten";
      GLsizei length = -1;
      gl_.getProgramInfoLog(p, sizeof log, &length, log);
      EXPECT_EQ(length, 0);
      EXPECT_STREQ(log, "");
    }
    gl_.deleteProgram(p);
  }
}

// A call of a function no shader of the stage defines fails glLinkProgram;
// the program's info log stays empty, and the link error on the standard
// error stream names the function as the shader writes it.
TEST_F(GlslLinkE2E, AnUndefinedFunctionFailsTheLinkAndIsNamedAsWritten) {
  const struct {
    const char* what;
    const char* fragment;
    const char* name;
  } cases[] = {
      {"one parameter", "float g(float x);\nuniform float u;\nvoid main() { gl_FragColor = vec4(g(u)); }\n",
       "g"},
      {"an underscore and a vector",
       "vec4 blend_f(vec2 a, int b);\nvoid main() { gl_FragColor = blend_f(vec2(1.0), 2); }\n",
       "blend_f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(begin(qmtest::EglApi::Compat));
    const GLuint p = gl_.createProgram();
    for (auto [stage, text] : {std::pair{GLenum(GL_VERTEX_SHADER), "void main() { gl_Position = gl_Vertex; }\n"},
                               {GLenum(GL_FRAGMENT_SHADER), c.fragment}}) {
      GLint status;
      std::string err;
      const GLuint s = compile(stage, text, &status, &err);
      EXPECT_EQ(status, 1) << text << "\n" << err;
      gl_.attachShader(p, s);
      gl_.deleteShader(s);
    }
    testing::internal::CaptureStderr();
    gl_.linkProgram(p);
    const std::string err = testing::internal::GetCapturedStderr();
    GLint linked = -1;
    gl_.getProgramiv(p, GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, 0);
    EXPECT_EQ(err, std::string("link error: function ") + c.name + " is called but not defined\n");
    GLchar log[64] = "unwritten";
    GLsizei length = -1;
    gl_.getProgramInfoLog(p, sizeof log, &length, log);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(log, "");
    gl_.deleteProgram(p);
  }
}
