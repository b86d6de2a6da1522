// Diagnostics about overloaded functions name them as the shader writes
// them: never by the overload name under which each one is bound (the name
// and a suffix per parameter type), for a shader's functions and built-ins
// alike, in the messages and in the line that names the function a report
// comes from.
#include <string>

#include "parser_fixture.h"

namespace qmtest {
namespace {

// Compiles short shaders and compares the full diagnostic text with the expected one, so a suffix
// slipping into a name in one message is enough to fail the row. The table covers errors found at
// a declaration, at a call and inside a body, and OverloadNameRow pairs each shader with its
// result. The rows are independent compiles and need no order.
struct OverloadNameRow {
  const char* what;
  const char* text;
  // The compile's own result: 1 once an error was reported, which holds for all the rows here.
  int32_t failed;
  const char* err;
};

TEST_F(ParserTest, DiagnosticsNameOverloadedFunctionsAsWritten) {
  const OverloadNameRow rows[] = {
      {"redefinition beside another overload",
       "void f(int x) { }\nvoid f(float x) { }\nvoid f(int y) { }\nvoid main() { }\n", 1,
       "GLSL:3: error: redefinition of 'f'\nGLSL:1: note: previous definition of 'f' was here\n"},
      {"conflicting result type",
       "float f(int x);\nvoid f(float x) { }\nvoid f(int x) { }\nvoid main() { }\n", 1,
       "GLSL:3: error: conflicting types for 'f'\nGLSL:1: note: previous definition of 'f' was "
       "here\n"},
      {"structure parameter",
       "struct S { float a; };\nvoid f(S s) { }\nvoid f(S t) { }\nvoid main() { }\n", 1,
       "GLSL:3: error: redefinition of 'f'\nGLSL:2: note: previous definition of 'f' was here\n"},
      {"array parameter", "void f(float a[2]) { }\nvoid f(float b[2]) { }\nvoid main() { }\n", 1,
       "GLSL:2: error: redefinition of 'f'\nGLSL:1: note: previous definition of 'f' was here\n"},
      {"name with an underscore",
       "void my_f(int x) { }\nvoid my_f(vec2 v) { }\nvoid my_f(int y) { }\nvoid main() { }\n", 1,
       "GLSL:3: error: redefinition of 'my_f'\nGLSL:1: note: previous definition of 'my_f' was "
       "here\n"},
      {"main keeps its name", "void main() { }\nvoid main() { }\n", 1,
       "GLSL:2: error: redefinition of 'main'\nGLSL:1: note: previous definition of 'main' was "
       "here\n"},
      {"call of a call",
       "float f(float x) { return x; }\nfloat f(int i) { return 1.0; }\nvoid main() { gl_FragColor "
       "= vec4(f(1.0)(2.0)); }\n",
       1,
       "GLSL:3: error: Called object 'f(1.0e+0f)' is not a function\n"
       "GLSL:3: error: or parameter type miss-matching to function 'f(1.0e+0f)'\n"
       "GLSL:3: error: insufficient data to construct vector.\n"},
      {"built-in texture offset",
       "#version 130\nuniform sampler2D s;\nvec4 f(int i) { return textureOffset(s, vec2(0.0), "
       "ivec2(i)); }\nvoid main() { gl_FragColor = f(1); }\n",
       1,
       "GLSL:3: error: texture offset of 'textureOffset' must be an integer constant expression\n"},
      {"built-in out argument",
       "#version 130\nvoid main() { float i; gl_FragColor = vec4(modf(1.5, i) + modf(1.5, 2.0)); "
       "}\n",
       1,
       "GLSL:2: error: argument 2 of 'modf' must be an lvalue for an out or inout parameter\n"
       "GLSL:2: error: insufficient data to construct vector.\n"},
      {"recursion through two overloads",
       "float f(int i);\nfloat f(float x) { return f(1); }\nfloat f(int i) { return f(1.0); "
       "}\nvoid main() { gl_FragColor = vec4(f(1)); }\n",
       1, "GLSL:3: error: recursive call of 'f': GLSL does not allow recursion\n"},
      {"reports from two overloads' bodies",
       "#version 400\ndouble f(uvec2 u) { return packDouble2x32(u); }\ndouble f(uvec3 u) { return "
       "packDouble2x32(u.xy); }\nvoid main() { gl_FragColor = vec4(float(f(uvec2(1u)) + "
       "f(uvec3(1u)))); }\n",
       1,
       "GLSL: In function 'f':\nGLSL:2: error: Function 'packDouble2x32' is not implemented\n"
       "GLSL: In function 'f':\nGLSL:3: error: Function 'packDouble2x32' is not implemented\n"},
  };
  for (const OverloadNameRow& r : rows) {
    // Names the row by its description, since several shaders look much alike.
    SCOPED_TRACE(r.what);
    const ParsedShader p = compile(r.text);
    EXPECT_EQ(p.failed, r.failed);
    // Equality and not a substring search: an extra message, a missing one or a changed order
    // fails as well.
    EXPECT_EQ(p.err, r.err);
  }
}

}  // namespace
}  // namespace qmtest
