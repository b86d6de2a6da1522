// The front end's printer of trees in diagnostics: types, constants and
// expressions as %T and %E print them, and the markers of the codes it has
// no rule for.
#include <gmock/gmock.h>

#include <string>

#include "fe/real.h"
#include "glsl_types_fixture.h"

namespace qmtest {

// The helpers here turn one tree into the text of one printer, so a test compares plain strings.
// The trees themselves come from the base fixture through t and g.
class GlslPrettyPrintTest : public GlslTypesTest {
 protected:
  void SetUp() override {
    GlslTypesTest::SetUp();
    // The row for glsl_type_bool expects "_Bool", the name recorded here. The base SetUp runs
    // first because this line already reads t.
    glsl_record_builtin_type(kRidNone, "_Bool", t->glsl_type_bool);
  }
  template <typename F>
  std::string print(F&& routine) {
    // A new printer for each call keeps text and state of one expectation out of the next. The
    // base part is initialised before glsl_pp_init, and both before the routine runs.
    glsl_pretty_printer pp{};
    pretty_printer_init(&pp.base, nullptr, 0);
    glsl_pp_init(&pp);
    routine(&pp);
    // The text is copied into a std::string before the printer is destroyed, so the returned value
    // does not depend on the printer's storage.
    std::string out = pretty_printer_text(&pp.base);
    pretty_printer_destroy(&pp.base);
    return out;
  }
  std::string type(tree x) {
    // typeId is called through the printer's own member, as expression is below, so these tests
    // cover the routines that glsl_pp_init leaves installed.
    return print([x](glsl_pretty_printer* pp) { pp->typeId(pp, x); });
  }
  std::string expr(tree x) {
    return print([x](glsl_pretty_printer* pp) { pp->expression(pp, x); });
  }
  tree var(const char* name, tree type) { return make_decl_node(tree_code::var_decl, id(name), type); }
  // Builds the exact text expected for a code without a rule: marker("rdiv_expr",
  // "pp_c_expression") gives "#'rdiv_expr' not supported by pp_c_expression#".
  static std::string marker(const char* code, const char* routine) {
    return std::string("#'") + code + "' not supported by " + routine + "#";
  }
};

TEST_F(GlslPrettyPrintTest, Types) {
  // The index type holds the highest index, not the length: an upper bound of 3 means elements 0
  // to 3, which must print as float[4].
  tree floats4 = make_array_type(t->glsl_type_float, make_index_type(build_int_cst_type(sizetype_node(), 3)));
  // The parameter list is float followed by the void list that ends it. The terminator is not
  // printed after a parameter, but a list made of it alone prints as (void).
  tree args = make_tree_list_with_chain(nullptr, t->glsl_type_float, glsl_void_list());
  struct row {
    tree type;
    std::string printed;
  };
  // Vectors print their element type and __vector__ without a length, so these texts cannot tell a
  // vec2 from a vec3. Qualifiers come in front. A matrix or sampler passes through two routines
  // that lack a rule, which gives two markers with nothing between them.
  const row rows[] = {
      {t->glsl_type_uint, "unsigned int"},
      {t->glsl_type_bool, "_Bool"},
      {t->glsl_type_float, "float"},
      {g->vectors[kGlslVec3], "float __vector__"},
      {g->vectors[kGlslIvec2 + 2], "int __vector__"},
      {floats4, "float[4]"},
      {g->qualified[kGlslOutVec2], "out float __vector__"},
      {make_qualified_type(t->glsl_type_int, kQualConst), "const int"},
      {make_qualified_type(t->glsl_type_float, kGlslQualInout), "inout float"},
      {make_pointer_type(t->glsl_type_int), "int*"},
      {make_function_type(t->glsl_type_int, args), "int(float)"},
      {make_function_type(t->glsl_type_void, glsl_void_list()), "void(void)"},
      // An unnamed integer prints as the named type of its mode, with its
      // own precision when that differs.
      {make_integer_type_of_precision(24, true), "unsigned int:24"},
      {g->matrices[kGlslMat4],
       marker("matrix_type", "pp_c_type_specifier") + marker("matrix_type", "pp_c_direct_abstract_declarator")},
      {g->samplers[1],
       marker("sampler_type", "pp_c_type_specifier") + marker("sampler_type", "pp_c_direct_abstract_declarator")},
  };
  for (const row& r : rows) EXPECT_EQ(type(r.type), r.printed);
}

TEST_F(GlslPrettyPrintTest, Constants) {
  // The suffix follows the type and not the value: none for int, u for uint, ll for long long and
  // ul for ulong.
  EXPECT_EQ(expr(build_int_cst_type(t->glsl_type_int, 5)), "5");
  EXPECT_EQ(expr(build_int_cst_type(t->glsl_type_uint, 5)), "5u");
  // A negative value prints as a sign and a zero-padded hexadecimal magnitude, not as decimal -1.
  EXPECT_EQ(expr(build_int_cst_type(t->glsl_type_int, -1)), "-0x00000000000000001");
  EXPECT_EQ(expr(build_int_cst_type(t->glsl_type_long_long, 7)), "7ll");
  EXPECT_EQ(expr(build_int_cst_type(t->glsl_type_ulong, 7)), "7ul");
  // Booleans are unsigned at the top; as an operand false is the marker.
  tree no = global_tree(kTreeGlobalBooleanFalse);
  EXPECT_EQ(expr(no), "0u");
  // This constant is also the left operand in asOperand below, which is why those results begin
  // with "1 + ".
  tree one = build_int_cst_type(t->glsl_type_int, 1);
  EXPECT_EQ(expr(build2_stat(tree_code::plus_expr, t->glsl_type_int, one, no)),
            "1 + " + marker("integer_cst", "pp_c_bool_constant"));

  real_number r{};
  // The value is 1, given as low word 1 and high word 0.
  real_value_from_integer(&r, VOIDmode, 1, 0, false);
  char decimal[128];
  // The expected digits come from the same conversion library instead of being written out, so the
  // two checks below pin down the suffix: f for float and nothing for double.
  real_value_to_decimal(decimal, &r, sizeof decimal, 0, true);
  EXPECT_EQ(expr(make_real_cst(t->glsl_type_float, &r)), std::string(decimal) + "f");
  EXPECT_EQ(expr(make_real_cst(t->glsl_type_double, &r)), std::string(decimal));

  // Character constants reach the constant routine through the primary level.
  auto asOperand = [&](tree c) {
    return expr(build2_stat(tree_code::plus_expr, t->glsl_type_int, one, c));
  };
  EXPECT_EQ(asOperand(build_int_cst_type(t->glsl_type_char, 'a')), "1 + 'a'");
  // The quote would end the constant, so a backslash goes in front of it.
  EXPECT_EQ(asOperand(build_int_cst_type(t->glsl_type_char, '\'')), "1 + '\\''");
  // Value 10 is a newline, which has no visible form here and prints as three octal digits: 10 is
  // 1 * 8 + 2, hence 012.
  EXPECT_EQ(asOperand(build_int_cst_type(t->glsl_type_char, 10)), "1 + '\\012'");
  // The length 4 counts a, the quote, b and the terminating null. The null is not printed, and the
  // inner quote is escaped.
  EXPECT_EQ(expr(make_string_cst(4, "a\"b")), "\"a\\\"b\"");
}

TEST_F(GlslPrettyPrintTest, ExpressionsAndPrecedence) {
  tree i = t->glsl_type_int;
  tree a = var("a", i), b = var("b", i), c = var("c", i);
  tree one = build_int_cst_type(i, 1);
  // Nodes built here all get type int, comparisons included, which is enough because the rows
  // compare only printed text.
  auto bin = [i](tree_code code, tree x, tree y) { return build2_stat(code, i, x, y); };
  struct row {
    tree e;
    const char* printed;
  };
  // Parentheses must appear where the tree needs them: a product under a sum has none, a sum under
  // a product does. Left-nested minus prints flat, while left-nested | keeps its parentheses. The
  // increment and decrement nodes carry the step as a second operand, and it is not printed.
  const row rows[] = {
      {bin(tree_code::plus_expr, a, bin(tree_code::mult_expr, b, c)), "a + b * c"},
      {bin(tree_code::mult_expr, bin(tree_code::plus_expr, a, b), c), "(a + b) * c"},
      {bin(tree_code::bit_ior_expr, bin(tree_code::bit_ior_expr, a, b), c), "(a | b) | c"},
      {bin(tree_code::minus_expr, bin(tree_code::minus_expr, a, b), c), "a - b - c"},
      {bin(tree_code::lt_expr, a, bin(tree_code::lshift_expr, b, c)), "a < b << c"},
      {bin(tree_code::truth_andif_expr, bin(tree_code::eq_expr, a, b), bin(tree_code::ne_expr, b, c)),
       "a == b && b != c"},
      {bin(tree_code::modify_expr, a, bin(tree_code::trunc_mod_expr, b, c)), "a = b % c"},
      {build3_stat(tree_code::cond_expr, i, a, b, c), "a ? b : c"},
      {build1_stat(tree_code::negate_expr, i, a), "-a"},
      {bin(tree_code::preincrement_expr, a, one), "++a"},
      {bin(tree_code::postdecrement_expr, a, one), "a--"},
      {build1_stat(tree_code::truth_not_expr, i, a), "!a"},
      {build1_stat(tree_code::nop_expr, t->glsl_type_float, a), "(float)a"},
      {bin(tree_code::compound_expr, a, b), "(a, b)"},
  };
  for (const row& r : rows) EXPECT_EQ(expr(r.e), r.printed);

  // The callee is a function declaration, and in a call it prints as its bare name.
  tree callee = make_decl_node(tree_code::function_decl, id("f"), make_function_type(i, nullptr));
  const tree callArgs[2] = {a, b};
  EXPECT_EQ(expr(make_call_expr_from_array(i, callee, 2, callArgs)), "f(a, b)");
}

TEST_F(GlslPrettyPrintTest, UnsupportedCodesPrintMarkers) {
  tree f = t->glsl_type_float;
  tree x = var("x", f), y = var("y", f);
  tree division = build2_stat(tree_code::rdiv_expr, f, x, y);
  // The marker stands for the whole expression: neither operand, x nor y, is printed.
  EXPECT_EQ(expr(division), marker("rdiv_expr", "pp_c_expression"));
  // A swizzle at the top is the marker; as an operand it is enclosed.
  tree v = var("v", g->vectors[kGlslVec4]);
  tree swizzle = build3_stat(tree_code::vector_ref, f, v, build_int_cst_type(t->glsl_type_int, 0),
                             build_int_cst_type(t->glsl_type_int, 1));
  EXPECT_EQ(expr(swizzle), marker("vector_ref", "pp_c_expression"));
  EXPECT_EQ(expr(build2_stat(tree_code::plus_expr, f, x, swizzle)),
            "x + (" + marker("vector_ref", "pp_c_expression") + ")");
  tree m = var("m", g->matrices[kGlslMat2]);
  // Selects column 1 of a mat2, so the result has the type of a vec2.
  tree column = build2_stat(tree_code::matrix_ref, g->vectors[kGlslVec2], m, build_int_cst_type(t->glsl_type_int, 1));
  EXPECT_EQ(expr(column), marker("matrix_ref", "pp_c_expression"));
}

TEST_F(GlslPrettyPrintTest, UnnamedDeclarationPrintsItsAddressBits) {
  // The digits come from an address and can change between runs, so only the shape is checked: <U,
  // four characters that are spaces or lowercase hex digits, then >.
  EXPECT_THAT(expr(make_decl_node(tree_code::var_decl, nullptr, t->glsl_type_int)),
              testing::MatchesRegex("<U[ 0-9a-f]{4}>"));
}

TEST_F(GlslPrettyPrintTest, DiagnosticConversions) {
  glsl_init_pretty_printer(st->diagnostics.current);
  // The next line writes through this pointer, so a null printer has to stop the test here.
  ASSERT_NE(st->diagnostics.current->printer, nullptr);
  // The decoder is what gives %E and %T their meaning, so it must be set before the reports below.
  st->diagnostics.current->printer->formatDecoder = c_tree_printer;
  tree a = var("a", t->glsl_type_int);
  // The unsigned constant makes its u suffix visible in the message, as a + 2u.
  tree sum = build2_stat(tree_code::plus_expr, t->glsl_type_int, a, build_int_cst_type(t->glsl_type_uint, 2));
  tree vec3 = g->vectors[kGlslVec3];
  tree uintType = t->glsl_type_uint;
  testing::internal::CaptureStderr();
  // escapable tells whether the callable ran to its end: an ordinary error returns, so the result
  // is true here and false for the failure below.
  EXPECT_TRUE(escapable([&] { report_compile_error("%E and %T and %T", sum, vec3, uintType); }));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("a + 2u and float __vector__ and unsigned int"));
  // %T of a non-type ends the work as an internal failure.
  testing::internal::CaptureStderr();
  // a is a variable declaration, not a type. The capture is still collected afterwards, since
  // GoogleTest allows one stderr capturer at a time.
  EXPECT_FALSE(escapable([&] { report_compile_error("%T", a); }));
  err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("c_tree_printer"));
}

}  // namespace qmtest
