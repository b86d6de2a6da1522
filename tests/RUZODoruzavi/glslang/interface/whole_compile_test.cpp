// Whole compiles through the compiler entry: shaders without texture lookups
// run through the front end, the expansion into RTL, the unit dump and the
// link into stage executables; each compiles and links with nothing on the
// standard error stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl/binding_tables.h"
#include "gl/stage_codes.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/rtl_dump.h"
#include "sm4_disassembler.h"

namespace whole_compile {

constexpr int32_t kCompat = 0;

struct Compiled {
  ShaderObject* shader = nullptr;
  bool ok = false;
  std::string err;
};

class WholeCompile : public ::testing::Test {
 public:
  void SetUp() override {
    OGL_CompilerConfig config{};
    for (int i = 0; i < kOglConfigWords; ++i) config.words[i] = 100 + i;
    ASSERT_EQ(OGL_Compiler_Initialize(&config), 1);
  }
  void TearDown() override {
    for (ProgramObject* p : programs_) OGL_Compiler_ReleaseProgram(p);
    for (ShaderObject* s : shaders_) OGL_Compiler_ReleaseShader(s);
  }
  Compiled compile(int32_t code, const char* text, int32_t es = 0) {
    Compiled c;
    c.shader = OGL_Compiler_CreateShader(code);
    if (!c.shader) return c;
    shaders_.push_back(c.shader);
    if (!OGL_Compiler_ShaderSource(c.shader, text, kCompat)) return c;
    testing::internal::CaptureStderr();
    c.ok = OGL_Compiler_CompileShader(c.shader, kCompat, es);
    c.err = testing::internal::GetCapturedStderr();
    return c;
  }
  // Links the compiled shaders; the standard error stream's text in `err`.
  bool link(std::vector<ShaderObject*> attached, int32_t es, std::string* err) {
    ProgramObject* p = OGL_Compiler_CreateProgram();
    last_ = p;
    if (!p) return false;
    programs_.push_back(p);
    for (ShaderObject* s : attached) OGL_Compiler_AttachShader(p, s);
    ProgramBindingTables tables{};
    testing::internal::CaptureStderr();
    const bool linked = OGL_Compiler_LinkProgram(p, kCompat, es, &tables);
    *err = testing::internal::GetCapturedStderr();
    return linked;
  }
  // The listing of a stage executable of the last program linked.
  std::string listing(bool vertex) {
    if (!last_) return "";
    ShaderExecutable* e = vertex ? OGL_Compiler_GetVertexExecutable(last_) : OGL_Compiler_GetFragmentExecutable(last_);
    if (!e || !e->tokens) return "";
    qmtest::Sm4Program program;
    std::string error;
    if (!qmtest::DisassembleSm4Program(e->tokens, e->length, &program, &error)) return "unreadable: " + error;
    return qmtest::Sm4Listing(program);
  }
  std::vector<ShaderObject*> shaders_;
  std::vector<ProgramObject*> programs_;
  ProgramObject* last_ = nullptr;
};

const char* const kTrivialVertex = "void main() { gl_Position = gl_Vertex; }\n";
const char* const kTrivialFragment = "void main() { gl_FragColor = vec4(1.0); }\n";

struct Row {
  const char* what;
  int32_t code;
  const char* text;
  std::vector<const char*> listed;  // lines or parts of lines of the stage's listing
};

int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Compiles the row's shader, links it with a trivial partner and checks the
// listing of its stage; nothing is printed on the way.
void checkRow(WholeCompile* t, const Row& r) {
  SCOPED_TRACE(r.what);
  Compiled c = t->compile(r.code, r.text);
  EXPECT_TRUE(c.ok) << c.err;
  EXPECT_EQ(c.err, "");
  if (!c.ok) return;
  const bool vertex = r.code == kCreateShaderVertex;
  Compiled partner =
      t->compile(vertex ? kCreateShaderFragment : kCreateShaderVertex, vertex ? kTrivialFragment : kTrivialVertex);
  ASSERT_TRUE(partner.ok) << partner.err;
  std::string err;
  EXPECT_TRUE(t->link({c.shader, partner.shader}, 0, &err)) << err;
  EXPECT_EQ(err, "");
  const std::string listing = t->listing(vertex);
  for (const char* part : r.listed) EXPECT_NE(listing.find(part), std::string::npos) << part << " in\n" << listing;
}

// The smallest shaders of faults met on the way from the front end to the
// stage executables.
const Row kMended[] = {
    // A floating constant in a float vector mode (the built-ins' constants
    // take the operation's mode) stands for its value in every component;
    // the dump left it without an operand kind and the link failed.
    {"float constant in a vector mode", kCreateShaderFragment,
     "uniform vec4 a;\nvoid main() { gl_FragColor = radians(a); }\n",
     {"dcl_immediateConstantBuffer {0x3c8efa35", "mul r1.xyzw, cb0[0].xyzw, icb[0].x"}},
    // The float elements of a constant vector are their single-precision
    // words; the dump refused them (an internal failure).
    {"constant vector of floats", kCreateShaderFragment,
     "uniform vec4 a;\nvoid main() { gl_FragColor = a + vec4(0.5, 0.25, 2.0, 4.0); }\n",
     {"0x3f000000", "0x3e800000", "0x40000000", "0x40800000"}},
    // Frame slots are addressed from the frame's virtual register, the
    // function's indexable temporary in the executable; locals read at run
    // time indices went to wrong files.
    {"local array stored at a run-time index", kCreateShaderVertex,
     "uniform int i;\nvoid main() { vec4 f[4]; f[i] = vec4(1.0); gl_Position = f[0]; }\n",
     {"dcl_indexableTemp x0[4]", "mov<c=0x40> x0[r2.xxxx + 0].x", "mov<c=0x40> r0.xyzw, x0[0].xyzw"}},
    // A store at a run-time component keeps the constant term of its address
    // for the rewrite into four guarded stores.
    {"local vector component stored at a run-time index", kCreateShaderVertex,
     "uniform int i;\nvoid main() { vec3 w = vec3(0.0); w[i] = 1.0; gl_Position = vec4(w, 1.0); }\n",
     {"mov<c=0x40> x0[r2.xxxx + 0].x", "mov<c=0x40> x0[r2.xxxx + 0].w"}},
    // A slot past the frame's start keeps its offset as the outer constant,
    // so the index register is found; the index shift got a sum as its
    // destination.
    {"run-time component of a local after another local", kCreateShaderVertex,
     "#version 130\nin vec4 position;\nvoid main() { vec3 w = vec3(0.0);\n"
     "  for (int i = 0; i < 3; i++) w[i] = position[i];\n  gl_Position = vec4(w, 1.0); }\n",
     {"loop", "mov<c=0x40> x0[r8.xxxx + 1].x, r1.x", "mov<c=0x40> x0[r8.xxxx + 1].w, r1.x"}},
    // The negation of a vector times a scalar is not distributed over the
    // product (the scalar does not convert to the vector's type); it ended
    // in an internal failure of the folder, or in endless refolding.
    {"negated vector times scalar", kCreateShaderVertex,
     "#version 330\nin vec4 p;\nuniform vec3 a;\n"
     "void main() { ivec3 v = -(ivec3(12, 41, 61) * -(52)); vec3 w = a + -(2.0 * a);\n"
     "  gl_Position = p * float(v.x) * w.x; }\n",
     {"imul", "mul r"}},
    // Sums and products of an integer vector and a scalar are not regrouped
    // (a scalar part does not convert to the vector's type).
    {"integer vector and scalar sums", kCreateShaderVertex,
     "#version 130\nin vec4 p;\nuniform ivec3 v, w;\nuniform int i;\n"
     "void main() { ivec3 x = v - v * i + (v * 36) * w + (v * 19 - i) + w * i;\n"
     "  gl_Position = p * float(x.x); }\n",
     {"imul"}},
    // A store into an output array at a run-time index names the array: the
    // unit dump finds the variable through the element reference (it took
    // the unit's first symbol, an input, and the store went to the inputs).
    {"output array stored at a run-time index", kCreateShaderVertex,
     "#version 130\nin vec4 p;\nout vec4 v[3];\nuniform int i;\n"
     "void main() { v[0] = p; v[i] = vec4(0.0); gl_Position = p; }\n",
     {"dcl_indexableTemp x0[3]", "mov<c=0x40> x0[r4.xxxx + 0].x", "mov o18.xyzw, x0[2].xyzw"}},
    // A constant vector divided by components gives its elements (its
    // register pieces were refused by the unit dump).
    {"constant vector divided by components", kCreateShaderVertex,
     "#version 130\nuniform ivec3 u;\nflat out ivec3 o;\n"
     "void main() { o = (u - u) / ivec3(20, 52, 47) + ivec3(5, 6, 7) / u; gl_Position = vec4(1.0); }\n",
     {"dcl_immediateConstantBuffer"}},
    // A vector's component read at a run-time index keeps the variable in
    // the memory's attributes, so the read names its input (it took the
    // unit's first symbol, a uniform, and read the constant buffer).
    {"input component read at a run-time index", kCreateShaderVertex,
     "#version 130\nuniform vec4 u;\nin vec4 b;\nuniform int i;\n"
     "void main() { vec4 t = u * 2.0; gl_Position = t + vec4(b[i]); }\n",
     {"mov<c=0x40> r1.x, v[r6.xxxx + 0].x", "mov<c=0x40> r1.x, v[r6.xxxx + 0].wxxx"}},
};

TEST_F(WholeCompile, MendedShadersCompileLinkAndList) {
  for (const Row& r : kMended) checkRow(this, r);
  // Four guarded copies of each run-time component store.
  Compiled c = compile(kCreateShaderVertex, kMended[3].text);
  Compiled partner = compile(kCreateShaderFragment, kTrivialFragment);
  std::string err;
  ASSERT_TRUE(c.ok && partner.ok && link({c.shader, partner.shader}, 0, &err)) << c.err << err;
  EXPECT_EQ(countOf(listing(true), "if_nz"), 4);
}

// A call of a function that no shader of the stage defines fails the link
// with a link error (the link ended in an internal failure of the layouts);
// a second shader of the stage that defines it completes the program.
TEST_F(WholeCompile, CallsOfUndefinedFunctionsFailTheLink) {
  const char* caller = "float g(float x);\nuniform float u;\nvoid main() { gl_FragColor = vec4(g(u)); }\n";
  Compiled c = compile(kCreateShaderFragment, caller);
  Compiled v = compile(kCreateShaderVertex, kTrivialVertex);
  ASSERT_TRUE(c.ok && v.ok) << c.err << v.err;
  std::string err;
  EXPECT_FALSE(link({v.shader, c.shader}, 0, &err));
  EXPECT_EQ(err, "link error: function g is called but not defined\n");
  Compiled d = compile(kCreateShaderFragment, "float g(float x) { return x * 2.0; }\n");
  ASSERT_TRUE(d.ok) << d.err;
  EXPECT_TRUE(link({v.shader, c.shader, d.shader}, 0, &err)) << err;
  EXPECT_EQ(err, "");
}

// Every variable of the shader's text has its symbol in the unit in the
// order of its declaration, whether a function reads it or not (symbols were
// made at the first read, so unread block members had no place in their
// block and the others moved).
TEST_F(WholeCompile, TheTextsVariablesHaveTheirSymbolsInDeclarationOrder) {
  Compiled c = compile(kCreateShaderVertex,
                       "#version 140\n"
                       "layout(std140) uniform Scene { mat4 m; vec4 a; float b; vec4 c; };\n"
                       "uniform vec4 unread;\nin vec4 p;\n"
                       "void main() { gl_Position = p * c + vec4(b); }\n");
  ASSERT_TRUE(c.ok) << c.err;
  const rtl_unit_dump* unit = c.shader->unitDump;
  ASSERT_NE(unit, nullptr);
  const size_t length = rtl_unit_dump_size(unit);
  const std::vector<std::string> declared = {"m", "a", "b", "c", "unread", "p"};
  std::vector<std::string> names;
  for (uint32_t i = 0; i < unit->symbolCount; ++i) {
    const rtl_symbol_record* symbol = rtl_unit_symbol(unit, length, i);
    ASSERT_NE(symbol, nullptr);
    const char* name = rtl_unit_name(unit, length, rtl_get(symbol->type.name, kTypeName));
    if (name && std::count(declared.begin(), declared.end(), name)) names.push_back(name);
  }
  EXPECT_EQ(names, declared);
}

// A stage whose shaders define no main fails the link with the same link
// error (its executable called a label nothing defined, and its draws were
// dropped); main in another shader of the stage completes it.
TEST_F(WholeCompile, AStageWithoutMainFailsTheLink) {
  const struct {
    int32_t kind;
    const char* text;
  } rows[] = {
      {kCreateShaderVertex, "attribute vec4 p;\nvec4 place() { return p; }\n"},
      {kCreateShaderFragment, "uniform vec4 c;\nvec4 shade() { return c; }\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const bool vertex = r.kind == kCreateShaderVertex;
    Compiled part = compile(r.kind, r.text);
    Compiled other = compile(vertex ? kCreateShaderFragment : kCreateShaderVertex,
                             vertex ? kTrivialFragment : kTrivialVertex);
    ASSERT_TRUE(part.ok && other.ok) << part.err << other.err;
    std::string err;
    EXPECT_FALSE(link({part.shader, other.shader}, 0, &err));
    EXPECT_EQ(err, "link error: function main is called but not defined\n");
    Compiled entry = compile(r.kind, vertex ? "vec4 place();\nvoid main() { gl_Position = place(); }\n"
                                            : "vec4 shade();\nvoid main() { gl_FragColor = shade(); }\n");
    ASSERT_TRUE(entry.ok) << entry.err;
    EXPECT_TRUE(link({part.shader, entry.shader, other.shader}, 0, &err)) << err;
    EXPECT_EQ(err, "");
  }
}

// The link error names the undefined function as the shader writes it,
// whatever its overload name adds (a suffix per parameter type, a
// structure's name) and whatever in the written name looks like a suffix.
TEST_F(WholeCompile, AnUndefinedFunctionIsNamedAsWritten) {
  struct NameRow {
    const char* what;
    const char* text;
    const char* name;
  } rows[] = {
      {"two parameters", "float g(float x, vec2 y);\nvoid main() { gl_FragColor = vec4(g(1.0, vec2(2.0))); }\n", "g"},
      {"an underscore in the name", "float my_f(ivec2 i);\nvoid main() { gl_FragColor = vec4(my_f(ivec2(1))); }\n", "my_f"},
      {"a structure parameter",
       "struct S { float a; };\nfloat h(S s);\nvoid main() { gl_FragColor = vec4(h(S(1.0))); }\n", "h"},
      {"no parameter, a name like an overload name", "float k_f1();\nvoid main() { gl_FragColor = vec4(k_f1()); }\n",
       "k_f1"},
      {"one overload of two defined", "float t(int i);\nfloat t(float x) { return x; }\n"
       "void main() { gl_FragColor = vec4(t(1) + t(1.0)); }\n", "t"},
  };
  Compiled v = compile(kCreateShaderVertex, kTrivialVertex);
  ASSERT_TRUE(v.ok) << v.err;
  for (const NameRow& r : rows) {
    SCOPED_TRACE(r.what);
    Compiled c = compile(kCreateShaderFragment, r.text);
    ASSERT_TRUE(c.ok) << c.err;
    std::string err;
    EXPECT_FALSE(link({v.shader, c.shader}, 0, &err));
    EXPECT_EQ(err, std::string("link error: function ") + r.name + " is called but not defined\n");
  }
}

}  // namespace whole_compile
