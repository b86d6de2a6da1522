// Expressions compiled through the compiler entry: the diagnostics of the
// expression rules with the compile status, the trees the parser builds
// (precedence and associativity through folded constants, the constructor
// swizzle folding, .length()), and nesting far beyond the parser's bound
// failing cleanly.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/glsl_decl.h"
#include "fe/real.h"
#include "fe/thread_record.h"
#include "gl/stage_codes.h"
#include "interface/compiler.h"
#include "interface/glsl_interface_impl.h"
#include "interface/thread_state.h"

namespace {

// Compiles short shader texts through the OGL_Compiler functions and compares the standard-error
// text, the compile status and the resulting trees with tables of expected values. The fixture's
// compile() creates a shader, installs an optional hook in the thread's failure record, compiles,
// takes the captured text and releases the shader. The hooks run inside that compile, while the
// unit's trees can still be walked, and leave plain values in the globals g_seen and g_body. Both
// are overwritten by the next compile that runs the same hook, so a test reads or copies a result
// before it compiles again.
constexpr int32_t kCompat = 0;
constexpr int32_t kVertex = kCreateShaderVertex, kGeometry = kCreateShaderGeometry,
                  kFragment = kCreateShaderFragment;

// What the hook saw of the shader's global named "r" after the parse: the
// code of its initial value, an integer value, and the single-precision
// bits of a constructor's elements.
struct global_initial {
  // Set as soon as the declaration is met, which tells an r without an initial value (found, code
  // still error_mark) from a unit that has no r.
  bool found = false;
  tree_code code = tree_code::error_mark;
  // The low word of an integer_cst; it stays 0 for other codes, so check code before trusting a 0
  // here.
  int64_t integer = 0;
  tree_code typeCode = tree_code::error_mark;
  // Read from the type's precision field, which holds the component count when typeCode is
  // vector_type: 2 for a vec2.
  int32_t components = 0;
  // Filled for a vector_cst alone, in component order; a scalar real_cst leaves it empty.
  std::vector<uint32_t> elementBits;
};
// The hook is a plain function pointer and can capture nothing, so its result travels through this
// global.
global_initial g_seen;

// The argument must be a real_cst. The constant is converted to the target's single-precision
// image, which sits in the low 32 bits of the first word, so 1.0 gives 0x3F800000 and can be
// compared exactly with bitsOf(1.0f).
uint32_t singleBits(tree real) {
  int64_t words[4] = {};
  real_to_target(words, tree_as<tree_real_cst>(real)->value, SFmode);
  return uint32_t(words[0]);
}

// After-parse hook behind globalR(). It resets g_seen first, so nothing from an earlier compile
// shows through when this unit has no r, then walks the external scope's bindings and stops at the
// first variable with that name.
void recordGlobalR() {
  compiler_proper_state* st = current_compiler_proper_state();
  g_seen = global_initial{};
  glsl_scope* external = st->decls.externalScope;
  for (glsl_binding* b = external ? external->binding_list : nullptr; b; b = b->previous_in_scope) {
    tree d = b->declaration;
    // Functions and types are bound in the same scope; only a variable can be the r under test.
    if (!d || tree_code_of(d) != tree_code::var_decl) continue;
    const char* name = tree_decl_name_text(d);
    if (!name || std::string(name) != "r") continue;
    tree init = tree_decl_initial(d);
    // Conversions that keep the value are looked through.
    while (init && (tree_code_of(init) == tree_code::non_lvalue_expr || tree_code_of(init) == tree_code::nop_expr))
      init = tree_operand(init, 0);
    // This has to come before the null check below, or a declared r without an initial value would
    // look like a missing one.
    g_seen.found = true;
    if (!init) return;
    g_seen.code = tree_code_of(init);
    // Only the low word is taken, which is enough for the small numbers tested and for a folded
    // true, which reads as 0xFFFFFFFF.
    if (g_seen.code == tree_code::integer_cst) g_seen.integer = int64_t(tree_as<tree_int_cst>(init)->low);
    tree type = tcommon(init)->type;
    if (type) {
      g_seen.typeCode = tree_code_of(type);
      g_seen.components = tree_as<tree_type>(type)->precision;
    }
    // The elements of a constant vector.
    if (g_seen.code == tree_code::vector_cst)
      for (tree cell = tree_as<tree_vector>(init)->elements; cell; cell = tcommon(cell)->chain) {
        tree v = tree_as<tree_list>(cell)->value;
        // An element that is no real constant is stored as 0 instead of being skipped, so the
        // later elements keep their positions and the size still equals the component count.
        g_seen.elementBits.push_back(v && tree_code_of(v) == tree_code::real_cst ? singleBits(v) : 0);
      }
    return;
  }
}

// The body of main as the front end hands it on (gimplified, so inner
// operations come first into temporaries): nodes by their code names,
// declarations by their names (unnamed temporaries as ?), operands in
// parentheses, statements in braces.
std::string g_body;
// Appends to out and recurses through operands and statements, so one string collects the whole
// tree. The subtraction a - b comes out as minus_expr(a,b), and a list of two statements as
// {first;second;}.
void describe(tree t, std::string& out, int depth) {
  if (!t) {
    out += "null";
    return;
  }
  // Bounds the recursion on deep trees; the text then shows "..." in place of the subtree.
  if (depth > 60) {
    out += "...";
    return;
  }
  const tree_code c = tree_code_of(t);
  // Declarations are handled before the general case, so a variable is written as its name and
  // neither its code nor its operands appear.
  if (tree_is_decl(t)) {
    const char* name = tree_decl_name_text(t);
    out += name ? name : "?";
    return;
  }
  if (c == tree_code::statement_list) {
    out += "{";
    for (statement_list_element* e = stmt_list_head(t); e; e = e->next) {
      describe(e->stmt, out, depth + 1);
      // The semicolon follows every statement, the last one too, so a list that is an operand ends
      // in ";}" and the expected strings must contain that.
      out += ";";
    }
    out += "}";
    return;
  }
  out += kTreeCodeNames[int(c)];
  // Nodes that are not expressions, such as constants, end here with their code name alone; their
  // values are not part of the text.
  if (!tree_code_is_expression(c)) return;
  out += "(";
  // An absent operand is written as "null" and not left out, so the position of each operand stays
  // readable.
  for (int32_t i = 0; i < tree_operand_length(t); ++i) {
    if (i) out += ",";
    describe(tree_operand(t, i), out, depth + 1);
  }
  out += ")";
}
// After-parse hook behind ExpressionTrees. It looks for main first among the pending declarations
// and then in the call graph, and describes the saved body. When there is no main or no saved
// body, g_body stays empty and a search for any expected part fails.
void recordMainBody() {
  compiler_proper_state* st = current_compiler_proper_state();
  g_body.clear();
  // main waits for the end of the unit, or has gone to the call graph.
  tree fn = st->decls.pendingMain;
  // The condition on fn skips this walk when main is still pending, and ends it at the first node
  // named main.
  for (call_graph_node* n = st->cgraph.nodes; !fn && n; n = n->next) {
    const char* name = tree_decl_name_text(n->decl);
    if (name && std::string(name) == "main") fn = n->decl;
  }
  function_record* r = fn ? function_record_of(fn) : nullptr;
  if (r && r->savedBody) describe(r->savedBody, g_body, 0);
}

// Copies the bytes instead of casting a pointer, which the aliasing rules would not allow.
// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Shares one way of compiling among the tests: compile() for diagnostics and status, globalR() on
// top of it for folded values.
class ParserExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OGL_CompilerConfig config{};
    for (int i = 0; i < kOglConfigWords; ++i) config.words[i] = 100 + i;
    // A fatal failure in SetUp keeps the test body from running, so no test compiles without an
    // initialised compiler.
    ASSERT_EQ(OGL_Compiler_Initialize(&config), 1);
  }
  // Compiles a text for a stage; the standard-error text.
  std::string compile(int32_t stageCode, int32_t es, const std::string& text, bool* compiled,
                      void (*hook)() = nullptr) {
    ShaderObject* s = OGL_Compiler_CreateShader(stageCode);
    EXPECT_NE(s, nullptr);
    // EXPECT_NE records the failure but does not leave the function, so this return guards the
    // uses of s below. It leaves *compiled untouched, which is why callers give that variable a
    // value beforehand.
    if (!s) return {};
    EXPECT_TRUE(OGL_Compiler_ShaderSource(s, text.c_str(), kCompat));
    compiler_thread_state* ts = current_compiler_thread_state();
    // Capturing starts only after the shader is created and its source set, so the text holds what
    // the compile wrote. GoogleTest allows one capture at a time; each start needs the matching
    // GetCapturedStderr() before the next.
    testing::internal::CaptureStderr();
    if (ts) ts->fe.failure.afterParseHook = hook;
    OGL_Compiler_CompileShader(s, kCompat, es);
    // The thread state is fetched again, so the reset does not depend on the compile having kept
    // the same object, or on there having been one before it.
    ts = current_compiler_thread_state();
    // Left in place, the hook would also run in a later compile on this thread that does not go
    // through this helper.
    if (ts) ts->fe.failure.afterParseHook = nullptr;
    std::string err = testing::internal::GetCapturedStderr();
    *compiled = s->compiled == 1;
    // Must follow the read of s->compiled above.
    OGL_Compiler_ReleaseShader(s);
    return err;
  }
  // The folded initial value of the global `r`.
  global_initial globalR(int32_t stageCode, const std::string& text) {
    // Runs recordGlobalR as the hook and demands a successful compile, printing the diagnostics if
    // it fails. The result is returned by value, so it survives the reset of g_seen in the next
    // call. The text is compiled for the desktop language and has to declare a global named r.
    bool compiled = false;
    const std::string err = compile(stageCode, 0, text, &compiled, recordGlobalR);
    EXPECT_TRUE(compiled) << err;
    EXPECT_TRUE(g_seen.found);
    return g_seen;
  }
};

// One row of the diagnostics table; text and status are both checked, since a warning may come
// with a successful compile and an error must not.
struct diagnostic_case {
  const char* name;
  int32_t stage;
  // Nonzero selects ES and also puts a "#version 100" line before the text, so the first line of
  // text is then reported as GLSL:2 and not GLSL:1.
  int32_t es;
  const char* text;
  bool compiles;
  // Compared as a whole: an empty string demands silence, and follow-on errors and unused-variable
  // warnings must be listed in the order they are written.
  const char* diagnostics;  // the whole standard-error text
};

// The messages of the expression rules, each with its status.
TEST_F(ParserExprTest, DiagnosticsAndStatus) {
  // Line numbers follow from the version line: the ES row "ES global from a uniform" has its
  // faulty constant on the second line of its text and expects GLSL:3, while desktop rows count
  // from 1. Constructors are tested on both sides of the exact fit: vec3(1.0, 2.0) is one
  // component short, vec2(1.0, 2.0, 3.0) has one too many, and vec4(1.0) is accepted because a
  // lone scalar fills the vector.
  const diagnostic_case cases[] = {
      {"ES cast", kVertex, 1, "void main() { int i = 1; float f = (float) i; }\n", false,
       "GLSL:2: error: do not support type cast.\n\nGLSL:2: error: expected ',' or ';' before 'float'\n"
       "GLSL:2: warning: unused variable 'f'\nGLSL:2: warning: unused variable 'i'\n"},
      {"desktop cast", kVertex, 0, "void main() { int i = 1; float f = (float) i; gl_Position = vec4(f); }\n", true, ""},
      {"ES implicit conversion", kVertex, 1, "void main() { float f = 1; }\n", false,
       "GLSL:2: error: ES do not support type conversion\nGLSL:2: warning: unused variable 'f'\n"},
      {"ES constructors convert their arguments", kVertex, 1,
       "void main() { int i = 1; gl_Position = vec4(float(i), i, 0.0, 1.0); }\n", true, ""},
      {"insufficient vector data", kVertex, 0, "void main() { gl_Position.xyz = vec3(1.0, 2.0); }\n", false,
       "GLSL:1: error: insufficient data to construct vector.\n"},
      {"unused constructor argument", kVertex, 0, "void main() { gl_Position.xy = vec2(1.0, 2.0, 3.0); }\n", false,
       "GLSL:1: error: construct vec/mat initializer with unused argument.\n"
       "GLSL:1: error: excess elements in vector initializer\nGLSL:1: note: (near initialization for '(anonymous)')\n"},
      {"one scalar and a vector with a scalar fill vectors", kVertex, 0,
       "void main() { vec3 rgb = vec3(0.5); gl_Position = vec4(rgb, 1.0) + vec4(1.0); }\n", true, ""},
      {"duplicated swizzle as lvalue", kVertex, 0, "void main() { vec4 v = vec4(0.0); v.xx = vec2(1.0); }\n",
       false, "GLSL:1: error: Vector ref swizzle can't be duplicate when be lvalue\n"},
      {"const from a variable", kVertex, 0,
       "void main() { float a = 1.0; const float c = a; gl_Position = vec4(c); }\n", false,
       "GLSL:1: error: const variable must init with const value.\n"},
      {"const from a user function", kVertex, 0,
       "float f(float x) { return x; }\nvoid main() { const float c = f(1.0); gl_Position = vec4(c); }\n", false,
       "GLSL:2: error: user defined functions do not return const value.\n"},
      {"const from a built-in", kVertex, 0, "void main() { const float c = sin(1.0); gl_Position = vec4(c); }\n",
       true, ""},
      {"ES global from a uniform", kFragment, 1,
       "uniform mediump float u;\nconst mediump float c = u;\nvoid main() { gl_FragColor = vec4(c); }\n", false,
       "GLSL:3: error: const variable must init with const value.\nGLSL:3: error: initializer element is not constant\n"},
      {"ES global from a const uniform", kFragment, 1,
       "uniform const mediump float u;\nconst mediump float c = u;\nvoid main() { gl_FragColor = vec4(c); }\n", false,
       "GLSL:3: error: GLSL ES does not allow initialization of global variables with non-constant.\n"
       "GLSL:3: error: initializer element is not constant\n"},
      {"length of a scalar", kVertex, 0, "void main() { float f = 1.0; int n = f.length(); }\n", false,
       "GLSL:1: error: this type doesn't support .length() usage now\n"
       "GLSL:1: error: expected ',' or ';' before 'length'\nGLSL:1: warning: unused variable 'n'\n"},
      {"length of an unsized array", kVertex, 0, "float a[];\nvoid main() { int n = a.length(); }\n", false,
       "GLSL:2: error: wrong identifier before '(' token\nGLSL:2: warning: unused variable 'n'\n"},
      {"missing operand", kVertex, 0, "void main() { int i; i = ; }\n", false,
       "GLSL:1: error: expected expression before ';' token\n"},
      {"missing colon", kVertex, 0, "void main() { gl_Position.x = true ? 1.0 ; }\n", false,
       "GLSL:1: error: expected ':' before ';' token\n"},
      {"parenthesised constructor with a swizzle", kVertex, 0,
       "void main() { vec2 v = (vec3(1.0)).xy; gl_Position = vec4(v, 0.0, 1.0); }\n", true, ""},
      {"member and scalar swizzle after parentheses", kVertex, 0,
       "struct S { float x; };\nvoid main() { float f = (S(1.0)).x; vec2 v = (float(2.0)).xx; gl_Position = vec4(v, f, 1.0); }\n",
       true, ""},
      {"parenthesised constructor takes no index", kVertex, 0, "void main() { gl_Position.x = (vec3(1.0))[0]; }\n",
       false,
       "GLSL:1: error: incompatible types when assigning to type 'float' from type 'float __vector__'\n"
       "GLSL:1: error: expected ';' before '[' token\n"},
      {"ftransform", kVertex, 0, "void main() { gl_Position = ftransform(); }\n", true, ""},
      {"per-vertex input", kGeometry, 0,
       "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 1) out;\n"
       "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n",
       true, ""},
      {"right-associative assignment", kVertex, 0,
       "void main() { float a; float b; a = b = 2.0; gl_Position = vec4(a, b, 0.0, 1.0); }\n", true, ""},
      {"omitted middle operand", kVertex, 0, "void main() { float x = 1.0; gl_Position = vec4(x ? : 2.0); }\n", true,
       "GLSL:1: warning: GLSL forbids omitting the middle term of a ?: expression\n"},
      {"statement expression", kVertex, 0, "void main() { gl_Position = vec4(({ 1.0; })); }\n", true,
       "GLSL:1: warning: GLSL forbids braced-groups within expressions\n"},
      {"statement expression outside a function", kVertex, 0, "float g = ({ 1.0; });\nvoid main() {}\n", false,
       "GLSL:1: error: braced-group within expression allowed only inside a function\n"},
      // An out or inout argument must designate an object; a call of a value
      // that is no function fails with its messages only.
      {"out argument that is no lvalue", kVertex, 0,
       "void f(out float x) { x = 1.0; }\nvoid g(inout vec2 v) { v.x += 1.0; }\n"
       "void main() { float a[2]; vec4 c; f(a[1]); f(c.z); g(c.xy); f(2.0); f(a[0] + 1.0); g(vec2(c)); "
       "gl_Position = c; }\n",
       false,
       "GLSL:3: error: argument 1 of 'f' must be an lvalue for an out or inout parameter\n"
       "GLSL:3: error: argument 1 of 'f' must be an lvalue for an out or inout parameter\n"
       "GLSL:3: error: argument 1 of 'g' must be an lvalue for an out or inout parameter\n"},
      {"shader input as an out argument", kFragment, 0,
       "varying vec4 v;\nvoid f(out float x) { x = 1.0; }\n"
       "void main() { vec4 c = v; f(c.x); f(v.y); f(gl_FragCoord.x); gl_FragColor = c; }\n",
       false, "GLSL:3: error: varying type could not be writed!\n\nGLSL:3: error: varying type could not be writed!\n\n"},
      {"call of a call", kVertex, 0, "void main() { float a = 1.0; gl_Position.x = sin(a) (a); }\n", false,
       "GLSL:1: error: Called object 'sin(a)' is not a function\n"
       "GLSL:1: error: or parameter type miss-matching to function 'sin(a)'\n"},
      // A logical operator with a boolean and a number takes the number's
      // truth value; a vector beside a boolean has none.
      {"boolean with a number", kVertex, 0,
       "void main() { float f = 0.5; if (false || 0.0) f = 1.0; if (f && true) f = 2.0; gl_Position = vec4(f); }\n", true,
       ""},
      {"boolean with a vector", kVertex, 0, "void main() { bool b = true || vec2(1.0); }\n", false,
       "GLSL:1: error: invalid operands to binary || (have '_Bool' and 'float __vector__')\n"
       "GLSL:1: warning: unused variable 'b'\n"},
      {"ES boolean with a number", kVertex, 1, "void main() { if (false || 0.0) gl_Position = vec4(1.0); }\n", false,
       "GLSL:2: error: not support implicit convert to boolean\n"},
      {"undeclared callee inside a call", kVertex, 0, "void main() { gl_Position = g(h(1.0)); }\n", false,
       "GLSL:1: error: Called object 'h' is not a function\nGLSL:1: error: or parameter type miss-matching to function 'h'\n"},
  };

  // The trace adds the row's name to a failure message, as all rows share the same two checks.
  for (const diagnostic_case& c : cases) {
    SCOPED_TRACE(c.name);
    bool compiled = false;
    // This call also writes compiled, so it has to stand before the status check.
    EXPECT_EQ(compile(c.stage, c.es, c.es ? std::string("#version 100\n") + c.text : c.text, &compiled),
              c.diagnostics);
    EXPECT_EQ(compiled, c.compiles);
  }
}

// The folded boolean true (all bits of its word).
constexpr int64_t kTrue = 0xFFFFFFFF;

struct folded_case {
  const char* name;
  // Must declare a global r; the loop adds the version line before it and an empty main after it.
  const char* text;
  int64_t value;
};

// Precedence and associativity, read from the folded initial value.
TEST_F(ParserExprTest, PrecedenceAndAssociativity) {
  // Worked values: 6 & 3 ^ 1 | 8 is ((6 & 3) ^ 1) | 8, so 2, then 3, then 11. 1 << 2 + 1 shifts by
  // 3 and gives 8, where shifting first would give 5. 20 - 5 - 3 grouped to the right would give
  // 18, and 64 / 4 / 2 would give 32. true || true ^^ true is true only if ^^ is done first;
  // otherwise it is true ^^ true, which is false. The mat2x3 has 2 columns of 3 rows, hence 2, and
  // 3 once row_major turns it.
  const folded_case cases[] = {
      {"multiplication before addition", "const int r = 2 + 3 * 4 - 1;", 13},
      {"subtraction groups left", "const int r = 20 - 5 - 3;", 12},
      {"division groups left", "const int r = 64 / 4 / 2;", 8},
      {"addition before shifts", "const int r = 1 << 2 + 1;", 8},
      {"bitwise and, xor, or in turn", "const int r = 6 & 3 ^ 1 | 8;", 11},
      {"relations before equality", "const bool r = 1 < 2 == true;", kTrue},
      {"logical xor binds tighter than or", "const bool r = true || true ^^ true;", kTrue},
      {"logical and binds tighter than xor", "const bool r = true ^^ true && false;", kTrue},
      {"logical and binds tighter than or", "const bool r = false && false || true;", kTrue},
      {"conditional groups right", "const int r = false ? 1 : true ? 2 : 3;", 2},
      {"unary minus on a parenthesis", "const int r = -(2 - 5) * 2;", 6},
      {"length of a sized array", "float a[4];\nint r = a.length();", 4},
      {"length of a vector", "vec3 v;\nint r = v.length();", 3},
      {"length of a matrix is its columns", "mat2x3 m;\nint r = m.length();", 2},
      {"length of a row-major matrix is its rows", "layout(row_major) uniform B { mat2x3 m; };\nint r = m.length();",
       3},
  };
  for (const folded_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Uniform blocks, used by the row-major row, are part of the language from version 1.40 on.
    const global_initial g = globalR(kVertex, std::string("#version 140\n") + c.text + "\nvoid main() {}\n");
    // Checked next to the value because an expression left unfolded keeps integer at 0.
    EXPECT_EQ(g.code, tree_code::integer_cst);
    EXPECT_EQ(g.integer, c.value);
  }
}

struct body_case {
  const char* name;
  int32_t stage;
  const char* text;
  // Searched for inside the description, so it may begin or end in the middle of a statement.
  const char* tree;  // a part of main's body
};

// The trees of expressions that do not fold: grouping and association (the
// inner operation is evaluated first) and what ftransform() builds.
TEST_F(ParserExprTest, ExpressionTrees) {
  // The operands are uniforms or plain variables, so nothing folds and the order of evaluation
  // shows in the temporaries. For a - b - c the first statement stores minus_expr(a,b) and the
  // second subtracts c from that unnamed result; grouped to the right, minus_expr(b,c) would come
  // first. In the conditional row the whole second choice sits in the else arm of the first. The
  // ftransform() row expects the vertex on the left of the transposed matrix.
  const body_case cases[] = {
      {"subtraction groups left", kVertex, "uniform float a, b, c;\nvoid main() { gl_Position.x = a - b - c; }\n",
       "modify_expr(?,minus_expr(a,b));modify_expr(?,minus_expr(?,c));"},
      {"multiplication binds tighter", kVertex, "uniform float a, b, c;\nvoid main() { gl_Position.x = a + b * c; }\n",
       "modify_expr(?,mult_expr(b,c));modify_expr(?,plus_expr(a,?));"},
      {"assignment groups right", kVertex, "uniform float c;\nvoid main() { float a, b; a = b = c; gl_Position.x = a; }\n",
       "{modify_expr(b,c);modify_expr(a,b);"},
      {"xor between and and or", kVertex,
       "uniform bool x, y, z, w;\nvoid main() { if (x || y ^^ z && w) gl_Position.x = 1.0; }\n",
       "modify_expr(?,truth_and_expr(z,w));modify_expr(?,truth_xor_expr(y,?));modify_expr(?,truth_or_expr(x,?));"},
      {"conditional groups right", kVertex,
       "uniform bool x, y;\nuniform float a, b, c;\nvoid main() { gl_Position.x = x ? a : y ? b : c; }\n",
       ",a);},{cond_expr({if_expr(y);},"},
      {"ftransform", kVertex, "void main() { gl_Position = ftransform(); }\n",
       "mult_expr(gl_Vertex,gl_ModelViewProjectionMatrixTranspose)"},
  };
  for (const body_case& c : cases) {
    SCOPED_TRACE(c.name);
    bool compiled = false;
    const std::string err = compile(c.stage, 0, c.text, &compiled, recordMainBody);
    EXPECT_TRUE(compiled) << err;
    // On a mismatch the full description is printed, which is the easiest source for correcting an
    // expected part.
    EXPECT_NE(g_body.find(c.tree), std::string::npos) << g_body;
  }
}

// A swizzle of a constructor of constants folds to a constant of the
// selected elements in the swizzle's order.
TEST_F(ParserExprTest, ConstructorSwizzleFolding) {
  // z and w are the third and fourth elements, so 3.0 and 4.0 remain and the type shrinks from
  // four components to two.
  global_initial g = globalR(kVertex, "const vec2 r = vec4(1.0, 2.0, 3.0, 4.0).zw;\nvoid main() {}\n");
  EXPECT_EQ(g.code, tree_code::vector_cst);
  EXPECT_EQ(g.typeCode, tree_code::vector_type);
  EXPECT_EQ(g.components, 2);
  EXPECT_EQ(g.elementBits, (std::vector<uint32_t>{bitsOf(3.0f), bitsOf(4.0f)}));

  // A swizzle may be wider than its source and repeat a component when it is only read; the same
  // repetition on the left of an assignment is an error in the diagnostics table.
  g = globalR(kVertex, "const vec3 r = vec2(1.0, 2.0).xyx;\nvoid main() {}\n");
  EXPECT_EQ(g.code, tree_code::vector_cst);
  EXPECT_EQ(g.components, 3);
  EXPECT_EQ(g.elementBits, (std::vector<uint32_t>{bitsOf(1.0f), bitsOf(2.0f), bitsOf(1.0f)}));

  // Selecting one component gives a scalar constant, not a vector of one element.
  g = globalR(kVertex, "const float r = vec3(5.0, 6.0, 7.0).y;\nvoid main() {}\n");
  EXPECT_EQ(g.code, tree_code::real_cst);

  // A constant vector variable stands for its vector constant, whose
  // swizzles fold too.
  g = globalR(kVertex, "const vec2 k = vec2(1.0, 2.0);\nconst float r = k.y * 2.0;\nvoid main() {}\n");
  EXPECT_EQ(g.code, tree_code::real_cst);
  // The repeated z and the reversed order show that elements are picked by the swizzle's letters:
  // 3.0, 3.0, 1.0.
  g = globalR(kVertex, "const vec3 k = vec3(1.0, 2.0, 3.0);\nconst vec3 r = k.zzx;\nvoid main() {}\n");
  EXPECT_EQ(g.code, tree_code::vector_cst);
  EXPECT_EQ(g.elementBits, (std::vector<uint32_t>{bitsOf(3.0f), bitsOf(3.0f), bitsOf(1.0f)}));

  // In a constant initialiser one scalar that fills the vector stands for
  // each of its components.
  g = globalR(kVertex, "const float r = vec4(1.5).w;\nvoid main() {}\n");
  EXPECT_EQ(g.code, tree_code::real_cst);
  g = globalR(kVertex, "const vec4 k = vec4(0.5);\nconst vec2 r = k.zw;\nvoid main() {}\n");
  EXPECT_EQ(g.code, tree_code::vector_cst);
  EXPECT_EQ(g.elementBits, (std::vector<uint32_t>{bitsOf(0.5f), bitsOf(0.5f)}));
}

// Nesting far past the parser's bound ends the compile with one message,
// and the next compile on the thread works.
TEST_F(ParserExprTest, DeepNestingFailsCleanly) {
  // A constant initialised by a constant expression, so the lambdas below can use its value
  // without capturing it.
  const int n = 100000;
  struct deep {
    const char* name;
    std::string text;
  };
  // Each shape nests through another kind of expression, so a depth bound missing from one of them
  // would show under that shape's name.
  const deep shapes[] = {
      {"parentheses", "void main() { float f = " + std::string(n, '(') + "1.0" + std::string(n, ')') + "; }\n"},
      {"unary minus", "void main() { float f = " + std::string(n, '-') + "1.0; }\n"},
      {"logical not", "void main() { bool b = " + std::string(n, '!') + "true; }\n"},
      {"brackets", [] {
         std::string t = "int a[2];\nvoid main() { int f = ";
         for (int i = 0; i < n; ++i) t += "a[";
         return t + "0" + std::string(n, ']') + "; }\n";
       }()},
      {"calls", [] {
         std::string t = "void main() { float f = ";
         for (int i = 0; i < n; ++i) t += "sin(";
         t += "1.0";
         t += std::string(n, ')');
         return t + "; }\n";
       }()},
      {"assignments", [] {
         // Assignment groups to the right, so each added " = f" nests one level deeper although no
         // bracket is ever opened.
         std::string t = "void main() { float f; f";
         for (int i = 0; i < n; ++i) t += " = f";
         return t + "; }\n";
       }()},
  };
  for (const deep& d : shapes) {
    SCOPED_TRACE(d.name);
    // Starts as true, so the check for failure below passes only if the compile really wrote its
    // status.
    bool compiled = true;
    const std::string err = compile(kVertex, 0, d.text, &compiled);
    EXPECT_FALSE(compiled);
    // Only the message is searched for, not the whole text, and a failure prints at most 400
    // characters of diagnostics.
    EXPECT_NE(err.find("error: shader text nested too deeply"), std::string::npos) << err.substr(0, 400);
    // Five nested calls lie well within the bound, and the empty text shows that nothing of the
    // failed compile is reported again.
    EXPECT_EQ(compile(kVertex, 0, "void main() { gl_Position = vec4(sin(sin(sin(sin(sin(1.0)))))); }\n", &compiled),
              "");
    EXPECT_TRUE(compiled);
    // No copy of a called node outlives its compile.
    EXPECT_EQ(current_compiler_thread_state()->work.parserStateDepth, 0u);
  }
}

}  // namespace
