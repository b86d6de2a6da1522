// Layout qualifiers, interface blocks, constructors and initialisers
// compiled through the compiler entry: the diagnostics with the compile
// status, the qualifier fields the declarations receive, the unit defaults
// (and that they end with the unit), and the geometry layout words the
// compile copies into the shader.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fe/glsl_decl.h"
#include "fe/glsl_typeck.h"
#include "fe/thread_record.h"
#include "gl/stage_codes.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/thread_state.h"

namespace {

// Compiles layout, block and initialiser texts and checks three results: the exact diagnostics,
// the qualifier fields of the unit's globals, and the geometry words of the shader object. Every
// compile() here installs the hook recordGlobals, which copies the fields of each named global
// variable into the map g_globals after the parse. The shader's own words are copied into the
// returned compile_result before the shader is released. Tests look up a variable with global(),
// whose answers belong to the latest compile only, as each compile empties the map. Several tests
// compile twice in a row on purpose, to show that a unit's settings do not reach the next one.
constexpr int32_t kCompat = 0;
constexpr int32_t kVertex = kCreateShaderVertex, kGeometry = kCreateShaderGeometry,
                  kFragment = kCreateShaderFragment;

// The qualifier fields of one global after the parse.
struct global_fields {
  // The Given fields tell an explicit 0 from no qualifier: layout(location = 0) reads as
  // locationGiven 1 and location 0.
  uint32_t locationGiven, location, indexGiven, index, rowMajor, layoutBits, storage;
  // A member of a block without an instance name is a global of its own, with inBlock true and
  // blockInstance false; the named instance of a block has blockInstance true.
  bool inBlock, blockInstance;
  // The highest index plus one, so 3 for float b[3]. An array without a constant upper bound also
  // leaves -1.
  int64_t arrayElements;  // of an array type, else -1
  uint32_t initialElements;  // of a constructor initial value, else 0
  int64_t initialInteger;    // of an integer constant initial value, else -1
  // The first field of a struct type: its row-major bit and storage.
  uint32_t fieldRowMajor, fieldStorage;
};
// Holds numbers only and no trees, so it can be read after the compile has ended.
std::map<std::string, global_fields> g_globals;

// After-parse hook of every compile in this fixture. It gathers the bound declarations, then turns
// each named variable into a global_fields entry; functions, types and unnamed variables are
// passed over.
void recordGlobals() {
  compiler_proper_state* st = current_compiler_proper_state();
  g_globals.clear();
  // The unit's global variables, bound in the external scope after the
  // parse.
  std::vector<tree> decls;
  if (glsl_scope* external = st->decls.externalScope)
    for (glsl_binding* b = external->binding_list; b; b = b->previous_in_scope)
      if (b->declaration) decls.push_back(b->declaration);
  for (tree d : decls) {
    if (tree_code_of(d) != tree_code::var_decl) continue;
    const char* name = tree_decl_name_text(d);
    if (!name) continue;
    // Value-initialised, so the fields that are set only for structs or constructors read 0 for
    // other variables.
    global_fields f{};
    f.locationGiven = glsl_decl_field_value(d, kDeclLocationGiven);
    f.location = glsl_decl_field_value(d, kDeclLocation);
    f.indexGiven = glsl_decl_field_value(d, kDeclIndexGiven);
    f.index = glsl_decl_field_value(d, kDeclIndex);
    f.rowMajor = glsl_decl_field_value(d, kDeclRowMajor);
    f.layoutBits = glsl_decl_field_value(d, kDeclLayoutBits);
    f.storage = tcommon(d)->storage_qualifier;
    // Only whether a block is attached is kept, as the block's tree must not be used after the
    // compile.
    f.inBlock = glsl_decl_block(d) != nullptr;
    f.blockInstance = glsl_decl_field_value(d, kDeclBlockInstance) != 0;
    f.arrayElements = -1;
    tree type = tcommon(d)->type;
    if (type && tree_code_of(type) == tree_code::array_type) {
      // For an array type, values is the index domain, and its max_value is the last valid index.
      // Both may be null and are tested in turn.
      tree domain = tree_as<tree_type>(type)->values;
      tree max = domain ? tree_as<tree_type>(domain)->max_value : nullptr;
      // The bound is inclusive: a domain ending at 2 gives 3 elements.
      if (max && tree_code_of(max) == tree_code::integer_cst) f.arrayElements = int64_t(tree_as<tree_int_cst>(max)->low) + 1;
    }
    if (type && tree_code_of(type) == tree_code::record_type) {
      // For a struct type the same values member is the first field; the others hang on its chain
      // and are not looked at.
      if (tree field = tree_as<tree_type>(type)->values) {
        f.fieldRowMajor = glsl_decl_field_value(field, kDeclRowMajor);
        f.fieldStorage = tcommon(field)->storage_qualifier;
      }
    }
    tree init = tree_decl_initial(d);
    // Wrappers that keep the value are removed first, or a wrapped constant would match neither of
    // the two tests below.
    while (init && (tree_code_of(init) == tree_code::non_lvalue_expr || tree_code_of(init) == tree_code::nop_expr))
      init = tree_operand(init, 0);
    f.initialInteger = init && tree_code_of(init) == tree_code::integer_cst ? int64_t(tree_as<tree_int_cst>(init)->low) : -1;
    // The element list may be null, as a constructor need not have elements; initialElements then
    // stays 0.
    if (init && tree_code_of(init) == tree_code::constructor && tree_as<tree_constructor>(init)->elements)
      f.initialElements = tree_as<tree_constructor>(init)->elements->count;
    // Assigns by name, so of two variables with the same name the one visited last, further back
    // in the scope, stays.
    g_globals[name] = f;
  }
}

// What remains of a compile once the shader object has been released.
struct compile_result {
  bool compiled;
  std::string diagnostics;
  // Words of the geometry layout; 0 in gsInput or gsOutput means that no primitive was given, and
  // gsMaxGiven says whether gsMax came from a max_vertices qualifier.
  uint32_t gsInput, gsOutput, gsMaxGiven, gsMax;
};

// Unlike a plain status check, compile() here returns everything by value, so a test may keep one
// result while it makes another; only g_globals is shared.
class ParserLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OGL_CompilerConfig config{};
    for (int i = 0; i < kOglConfigWords; ++i) config.words[i] = 100 + i;
    // If this fails, the test body is not run.
    ASSERT_EQ(OGL_Compiler_Initialize(&config), 1);
  }
  compile_result compile(int32_t stageCode, int32_t es, const std::string& text) {
    // Zeroed, so the early return below reports a failed compile without diagnostics.
    compile_result r{};
    ShaderObject* s = OGL_Compiler_CreateShader(stageCode);
    EXPECT_NE(s, nullptr);
    if (!s) return r;
    EXPECT_TRUE(OGL_Compiler_ShaderSource(s, text.c_str(), kCompat));
    // The hook clears the map as well, but a compile that ends before its hook runs would
    // otherwise leave the previous unit's globals to be found.
    g_globals.clear();
    compiler_thread_state* ts = current_compiler_thread_state();
    if (ts) ts->fe.failure.afterParseHook = recordGlobals;
    // The capture must be closed by GetCapturedStderr() before another can start, so nothing
    // between the two may return early.
    testing::internal::CaptureStderr();
    OGL_Compiler_CompileShader(s, kCompat, es);
    r.diagnostics = testing::internal::GetCapturedStderr();
    ts = current_compiler_thread_state();
    if (ts) ts->fe.failure.afterParseHook = nullptr;
    r.compiled = s->compiled == 1;
    // These words live in the shader object and have to be read before the release below.
    r.gsInput = s->geometryInputLayout;
    r.gsOutput = s->geometryOutputLayout;
    r.gsMaxGiven = s->geometryMaxVerticesGiven;
    r.gsMax = s->geometryMaxVertices;
    OGL_Compiler_ReleaseShader(s);
    return r;
  }
  // Looks up a variable of the latest compile. A missing name is recorded as a failure, and a
  // static all-zero entry is returned so that the caller's checks can go on. The reference points
  // into the map and ends with the next compile, which clears it.
  const global_fields& global(const char* name) {
    static const global_fields none{};
    auto it = g_globals.find(name);
    EXPECT_NE(it, g_globals.end()) << name;
    return it == g_globals.end() ? none : it->second;
  }
};

// One row of the table below; the diagnostics are compared as a whole and the status separately.
struct diagnostic_case {
  const char* name;
  int32_t stage;
  int32_t es;
  const char* text;
  bool compiles;
  const char* diagnostics;
};

TEST_F(ParserLayoutTest, DiagnosticsAndStatus) {
  // Line numbers start at 2, because a version line stands before each text, its own or the one
  // added in the loop. The %< and %> marks are part of the expected output and must match
  // literally. 0xFFFFFFFF is read as an integer constant and rejected as not positive, while -1
  // fails earlier, since the minus sign is not an integer constant. 70000 is above 65535, the
  // largest 16-bit value, and is refused both for a location and for max_vertices.
  const diagnostic_case cases[] = {
      {"negative location", kVertex, 0, "layout(location = 0xFFFFFFFF) in vec4 p;\nvoid main() {}\n", false,
       "GLSL:2: error: It's not positive integer value after %<location=%> or %<binding=%> before numeric constant\n"},
      {"minus before a location", kVertex, 0, "layout(location = -1) in vec4 p;\nvoid main() {}\n", false,
       "GLSL:2: error: Expect integer-constant after 'location=' or 'binding=' before ')' token\n"},
      {"float location", kVertex, 0, "layout(location = 1.0) in vec4 p;\nvoid main() {}\n", false,
       "GLSL:2: error: It's not integer type after %<location=%> or %<binding=%> before numeric constant\n"},
      {"location past 16 bits", kVertex, 0, "layout(location = 70000) in vec4 p;\nvoid main() {}\n", false,
       "GLSL:2: error: layout qualifier value is out of range before ')' token\n"},
      {"no parenthesis", kVertex, 0, "layout in vec4 p;\nvoid main() {}\n", false,
       "GLSL:2: error: Expect '(' after keyword 'layout' before 'in'\n"},
      {"empty layout", kVertex, 0, "layout() in vec4 p;\nvoid main() {}\n", false,
       "GLSL:2: error: Empty 'layout' qualifier is not allowed before 'in'\n"},
      {"unknown word", kVertex, 0, "layout(depth_any) in vec4 p;\nvoid main() {}\n", false,
       "GLSL:2: error: Unexpected token in 'layout' qualifier before 'depth_any'\n"},
      {"no storage keyword", kVertex, 0, "layout(location = 0) p;\nvoid main() {}\n", false,
       "GLSL:2: error: Expect storage qualifier or image type after 'layout' qualifier before 'p'\n"},
      {"block layout conflict", kVertex, 0, "layout(shared, packed) uniform B { vec4 c; };\nvoid main() {}\n",
       false,
       "GLSL:2: error: Layout qualifier for uniform block conflict before 'uniform'\n"
       "GLSL:2: error: structures have to be declared with atleast one member\n"},
      {"matrix layout on a plain uniform", kVertex, 0, "layout(row_major) uniform mat4 m;\nvoid main() {}\n", false,
       "GLSL:2: error: Can't specify layout qualification for non-block uniform declaration before 'uniform'\n"},
      {"index without location", kFragment, 0, "layout(index = 1) out vec4 c;\nvoid main() {}\n", false,
       "GLSL:2: error: location layout qualifier must be specified with 'index' before 'out'\n"},
      {"index in ES", kFragment, 1,
       "#version 300 es\nlayout(location = 0, index = 1) out highp vec4 c;\nvoid main() {}\n", false,
       "GLSL:2: error: Unexpected token in 'layout' qualifier before 'index'\n"},
      {"geometry input conflict", kGeometry, 0, "#version 150\nlayout(points, lines) in;\nvoid main() {}\n", false,
       "GLSL:2: error: Layout qualifier for GS input conflict before 'in'\n"},
      {"geometry output conflict", kGeometry, 0, "#version 150\nlayout(points, line_strip) out;\nvoid main() {}\n",
       false, "GLSL:2: error: Layout qualifier for GS output conflict before 'out'\n"},
      {"max_vertices past 16 bits", kGeometry, 0,
       "#version 150\nlayout(triangle_strip, max_vertices = 70000) out;\nvoid main() {}\n", false,
       "GLSL:2: error: layout qualifier value is out of range before ')' token\n"},
      {"array constructor with a longer size", kVertex, 0,
       "float a[2] = float[1 + 1](1.0, 2.0);\nvoid main() {}\n", false,
       "GLSL:2: error: expected ']' before '+' token\n"},
      {"array constructor without arguments", kVertex, 0, "float a[2] = float[2] 1.0;\nvoid main() {}\n", false,
       "GLSL:2: error: expected %<(%> before numeric constant\n"},
      {"array constructor as an expression", kVertex, 0,
       "void main() { float a[2]; a = float[2](1.0, 2.0); }\n", false,
       "GLSL:2: error: expected ')' before ']' token\nGLSL:2: error: expected ';' before ']' token\n"
       "GLSL:2: error: expected statement before ']' token\n"
       "GLSL:2: warning: left-hand operand of comma expression has no effect\n"},
      {"compound literal", kVertex, 0, "void main() { vec2 v = (vec2){1.0, 2.0}; }\n", false,
       "GLSL:2: error: compound literals are not supported\nGLSL:2: warning: unused variable 'v'\n"},
      {"strange constructor argument", kVertex, 0,
       "struct S { float x; };\nvoid main() { S s = S(1.0); vec2 v = vec2(s, 1.0); }\n", false,
       "GLSL:3: error: construct vec/mat with a strange initializer.\n"
       "GLSL:3: error: incompatible types when initializing type 'float' using type 'S'\n"
       "GLSL:3: warning: unused variable 'v'\n"},
      {"instance block without semicolon", kVertex, 0,
       "uniform L { vec4 c; } l\nvoid main() {}\n", false,
       "GLSL:3: error: expected ';' at the end of block before 'void'\n"},
      {"index designators", kVertex, 0,
       "const float a[2] = { [1] = 2.0, [0] = 1.0 };\nvoid main() { gl_Position = vec4(a[0]); }\n", true,
       "GLSL:2: warning: ISO C90 forbids specifying subobject to initialize\n"
       "GLSL:2: warning: ISO C90 forbids specifying subobject to initialize\n"},
      {"range designator", kVertex, 0,
       "const float a[2] = { [0 ... 1] = 1.0 };\nvoid main() { gl_Position = vec4(a[0]); }\n", true,
       "GLSL:2: warning: GLSL forbids specifying range of elements to initialize\n"
       "GLSL:2: warning: ISO C90 forbids specifying subobject to initialize\n"},
      {"member designators", kVertex, 0,
       "struct S { float x; float y; };\nconst S s = { .y = 2.0, .x = 1.0 };\nvoid main() { gl_Position = vec4(s.x); }\n",
       true,
       "GLSL:3: warning: ISO C90 forbids specifying subobject to initialize\n"
       "GLSL:3: warning: ISO C90 forbids specifying subobject to initialize\n"},
      {"member designator without =", kVertex, 0,
       "struct S { float x; float y; };\nconst S s = { .y 2.0 };\nvoid main() { gl_Position = vec4(s.x); }\n", false,
       "GLSL:3: error: expected %<=%> before numeric constant\n"},
      {"empty braces", kVertex, 0, "const float a[2] = {};\nvoid main() { gl_Position = vec4(a[0]); }\n", true,
       "GLSL:2: warning: GLSL forbids empty initializer braces\n"},
      {"blocks and array initialisers", kVertex, 0,
       "#version 140\nuniform L { vec4 c; } light;\nuniform M { float a, b; };\n"
       "const float x[2] = float[2](1.0, 2.0);\nconst float y[2] = float[](3.0, 4.0);\n"
       "void main() { gl_Position = light.c + vec4(a, b, x[1], y[0]); }\n",
       true, ""},
  };
  for (const diagnostic_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Layouts are keywords from version 1.40 on.
    const std::string text = std::strncmp(c.text, "#version", 8) == 0 ? c.text : std::string("#version 150\n") + c.text;
    // The ES flag is passed separately from the text; the ES row brings its own "#version 300 es"
    // line, so no desktop version line is put before it.
    const compile_result r = compile(c.stage, c.es, text);
    EXPECT_EQ(r.diagnostics, c.diagnostics);
    EXPECT_EQ(r.compiled, c.compiles);
  }
}

// The layout values reach the declarations, locations in full 16 bits.
TEST_F(ParserLayoutTest, LocationsAndIndexReachTheDeclarations) {
  // 300 does not fit in 8 bits: a field of that width would read back 300 - 256 = 44, so q shows
  // that the full value is kept.
  compile_result r = compile(kVertex, 0, "#version 150\nlayout(location = 2) in vec4 p;\nlayout(location = 300) in vec4 q;\n"
                                         "void main() { gl_Position = p + q; }\n");
  ASSERT_TRUE(r.compiled) << r.diagnostics;
  EXPECT_EQ(global("p").locationGiven, 1u);
  EXPECT_EQ(global("p").location, 2u);
  EXPECT_EQ(global("q").location, 300u);

  // Location 0 is the case that needs the Given field: without it the declaration could not be
  // told from one that has no layout.
  r = compile(kFragment, 0, "#version 150\nlayout(location = 0, index = 1) out vec4 c;\nvoid main() { c = vec4(1.0); }\n");
  ASSERT_TRUE(r.compiled) << r.diagnostics;
  EXPECT_EQ(global("c").locationGiven, 1u);
  EXPECT_EQ(global("c").location, 0u);
  EXPECT_EQ(global("c").indexGiven, 1u);
  EXPECT_EQ(global("c").index, 1u);
}

// layout(...) uniform; sets the unit's defaults for the blocks after it,
// and the next compile on the thread starts without them.
TEST_F(ParserLayoutTest, UnitDefaultsReachBlockMembersAndEndWithTheUnit) {
  // The block has no layout of its own, so what its members show comes from the default line
  // before it. Both members take the layout word 3, but row_major marks only the matrix m; the
  // vector v reads 0.
  compile_result r = compile(kVertex, 0,
                             "#version 140\nlayout(std140, row_major) uniform;\nuniform B { mat3 m; vec4 v; };\n"
                             "void main() { gl_Position = vec4(m[0], 1.0) + v; }\n");
  ASSERT_TRUE(r.compiled) << r.diagnostics;
  EXPECT_EQ(global("m").layoutBits, 3u);
  EXPECT_EQ(global("m").rowMajor, 1u);
  EXPECT_EQ(global("v").layoutBits, 3u);
  EXPECT_EQ(global("v").rowMajor, 0u);
  // B has no instance name, so m is found as a separate global that still knows its block.
  EXPECT_TRUE(global("m").inBlock);
  EXPECT_FALSE(global("m").blockInstance);

  // The same kind of block without a default line: both fields must be back at 0, or the first
  // unit's defaults have outlived it.
  r = compile(kVertex, 0, "#version 140\nuniform B { mat3 m; };\nvoid main() { gl_Position = vec4(m[0], 1.0); }\n");
  ASSERT_TRUE(r.compiled) << r.diagnostics;
  EXPECT_EQ(global("m").layoutBits, 0u);
  EXPECT_EQ(global("m").rowMajor, 0u);

  // The block's own layout wins over the defaults; an instance keeps it.
  r = compile(kVertex, 0,
              "#version 140\nlayout(packed) uniform;\nlayout(shared, row_major) uniform L { mat2 k; } light;\n"
              "void main() { gl_Position = vec4(light.k[0], 0.0, 1.0); }\n");
  ASSERT_TRUE(r.compiled) << r.diagnostics;
  // The default was packed and the block says shared. The value 2 is neither the 0 of a block
  // without layout nor the 3 seen for std140.
  EXPECT_EQ(global("light").layoutBits, 2u);
  EXPECT_EQ(global("light").rowMajor, 1u);
  EXPECT_TRUE(global("light").blockInstance);
}

// One row of geometry layouts with the words expected in the shader and the length expected of
// gl_in.
struct geometry_case {
  const char* name;
  const char* layouts;
  uint32_t input, output, maxGiven, max;
  // Vertices per input primitive: 1 for points, 2 for lines, 3 for triangles, 4 and 6 for the
  // forms with adjacency.
  int64_t glInElements;
};

// The geometry layout words are copied into the shader, gl_in takes the
// input primitive's vertex count, and `points` alone sets the primitive of
// its direction.
TEST_F(ParserLayoutTest, GeometryLayoutReachesTheShader) {
  // A direction without a layout must stay 0, as in the "lines" row, which has no output line. The
  // points rows expect 1 in both directions, and the first of them has no max_vertices, so its
  // given flag is 0. The "lines with adjacency" row uses 300 vertices, a number that does not fit
  // in 8 bits.
  const geometry_case cases[] = {
      {"triangles", "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 4) out;\n", 4, 3, 1, 4, 3},
      {"lines with adjacency", "layout(lines_adjacancy) in;\nlayout(line_strip, max_vertices = 300) out;\n", 3, 2, 1,
       300, 4},
      {"triangles with adjacency", "layout(triangles_adjacancy) in;\n", 5, 0, 0, 0, 6},
      {"lines", "layout(lines) in;\n", 2, 0, 0, 0, 2},
      {"points alone", "layout(points) in;\nlayout(points) out;\n", 1, 1, 0, 0, 1},
      {"points with max_vertices", "layout(points) in;\nlayout(points, max_vertices = 1) out;\n", 1, 1, 1, 1, 1},
  };
  for (const geometry_case& c : cases) {
    SCOPED_TRACE(c.name);
    // The added global n takes gl_in.length() as its initial value, which folds to an integer
    // constant that recordGlobals stores. Geometry shaders are part of the language from version
    // 1.50 on, hence the version line.
    const compile_result r = compile(kGeometry, 0,
                                     std::string("#version 150\n") + c.layouts +
                                         "int n = gl_in.length();\nvoid main() { EmitVertex(); }\n");
    // Ends the whole test at the first row that does not compile, as its words would mean nothing.
    ASSERT_TRUE(r.compiled) << r.diagnostics;
    EXPECT_EQ(r.gsInput, c.input);
    EXPECT_EQ(r.gsOutput, c.output);
    EXPECT_EQ(r.gsMaxGiven, c.maxGiven);
    EXPECT_EQ(r.gsMax, c.max);
    // gl_in's bound, read through gl_in.length().
    EXPECT_EQ(global("n").initialInteger, c.glInElements);
  }
  // A fragment shader compiled next keeps no geometry layout of its own.
  const compile_result f = compile(kFragment, 0, "void main() { gl_FragColor = vec4(1.0); }\n");
  ASSERT_TRUE(f.compiled) << f.diagnostics;
  // The last geometry row left 1 in both words, so a 0 here shows that they were not carried over.
  EXPECT_EQ(f.gsInput, 0u);
  EXPECT_EQ(f.gsOutput, 0u);
}

// Array initialisers fill the declared array element by element, and a
// block's struct member gets the block's qualifiers in a type of its own.
TEST_F(ParserLayoutTest, InitialisersAndBlockStructs) {
  // b takes its size from the declaration while its constructor says float[], so the element count
  // and the array bound are both checked as 3.
  compile_result r = compile(kVertex, 0,
                             "#version 140\nconst float a[2] = float[2](1.0, 2.0);\nconst float b[3] = float[](1.0, 2.0, 3.0);\n"
                             "const vec2 c[2] = vec2[2](vec2(1.0), vec2(2.0));\n"
                             "void main() { gl_Position = vec4(a[1], b[2], c[0]); }\n");
  ASSERT_TRUE(r.compiled) << r.diagnostics;
  EXPECT_EQ(global("a").initialElements, 2u);
  EXPECT_EQ(global("b").initialElements, 3u);
  EXPECT_EQ(global("b").arrayElements, 3);
  // Counts array elements and not components: two vec2 values make 2, not 4.
  EXPECT_EQ(global("c").initialElements, 2u);

  // S is used twice, inside a row-major uniform block and for the plain variable local. The
  // block's qualifiers are expected on s and on its first field m, and must not appear on the
  // field of local, which they would if both shared one changed type.
  r = compile(kVertex, 0,
              "#version 140\nstruct S { mat2 m; float f; };\nlayout(row_major) uniform B { S s; };\nS local;\n"
              "void main() { gl_Position = vec4(s.m[0], local.m[1]); }\n");
  ASSERT_TRUE(r.compiled) << r.diagnostics;
  EXPECT_EQ(global("s").storage, uint32_t(kGlslStorageUniform));
  EXPECT_EQ(global("s").rowMajor, 1u);
  EXPECT_EQ(global("s").fieldRowMajor, 1u);
  EXPECT_EQ(global("s").fieldStorage, uint32_t(kGlslStorageUniform));
  // The struct of another declaration keeps its own fields.
  EXPECT_EQ(global("local").fieldRowMajor, 0u);
  EXPECT_EQ(global("local").fieldStorage, 0u);
}

}  // namespace

namespace {

// Layouts, blocks, constructors and initialisers cut short, or with a
// pragma line inside, fail with a status, and the next compile works.
TEST_F(ParserLayoutTest, TruncatedShapesFailCleanly) {
  const char* const texts[] = {
      "layout(",
      "layout(location",
      "layout(location =",
      "layout(location = 1",
      "layout(location = 1)",
      "layout(points) uniform",
      "uniform B {",
      "uniform B { float a",
      "uniform B { float a; } b",
      "layout(std140) uniform B { float a; };\nlayout(row_major",
      "float a[2] = float[",
      "float a[2] = float[2",
      "float a[2] = float[2](",
      "float a[2] = float[2](1.0,",
      "float a[2] = {",
      "float a[2] = { [",
      "float a[2] = { [0",
      "float a[2] = { [0 ...",
      "struct S { float x; };\nS s = { .",
      "struct S { float x; };\nS s = { .x",
      "struct S { float x; };\nS s = { x:",
      "vec4 v = vec4(",
      "vec4 v = vec4(1.0,",
      "vec4 v = vec4[",
      "void main() { float f = (float",
      "void main() { float f = (vec2",
      "void main() { float a[2]; int n = a.length(",
      "void main() { vec2 v; int n = v.length",
      "void main() { float f = sin(",
      "void main() { float f = 1.0 ? ",
      "void main() { float f = (vec4(1.0)).",
      "void main() { float f = (",
      "void main() { float f = ({",
      "float a[2] = float[\n#pragma SL optimize(off)\n2](1.0, 2.0);\nvoid main() {}\n",
      "vec4 v = vec4(1.0,\n#pragma SL optimize(off)\n2.0, 3.0, 4.0);\nvoid main() {}\n",
      "float a[2] = { 1.0,\n#pragma SL optimize(off)\n2.0 };\nvoid main() {}\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The stage decides which layout words are accepted, so the same text can fail in a different
    // place on each; every one of them has to fail with some message.
    for (const int32_t stage : {kVertex, kGeometry, kFragment}) {
      const compile_result r = compile(stage, 0, std::string("#version 150\n") + text);
      EXPECT_FALSE(r.compiled);
      // The wording is left open here; only a silent failure is ruled out.
      EXPECT_NE(r.diagnostics, "");
    }
    // Runs on the same thread right after the three failed compiles, so state left behind by any
    // of them would show under the text named in the trace.
    const compile_result next = compile(kVertex, 0, "void main() { gl_Position = vec4(1.0); }\n");
    EXPECT_TRUE(next.compiled) << next.diagnostics;
  }
}

}  // namespace
