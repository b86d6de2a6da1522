// The operators of expressions: binary operations by operand kinds and
// shapes, unary operations and increments, the conditional and comma
// operators, assignments with their lvalue and read-only checks, and casts.
#include <vector>

#include "fe/glsl_declarator.h"
#include "typeck_fixture.h"

namespace qmtest {
namespace {

// One case for checkRows: the operation to request, its two operands and what has to come back.
// The operands are nodes built before the table, so several rows can share one variable.
struct OpRow {
  const char* name;
  bool es;
  tree_code op;
  tree a, b;
  tree_code code;       // of the result; error_mark for a rejected operation
  // Null on a row that is built leaves the type unchecked, as for "uint % int" and "mat3 == mat3",
  // where only the code and the messages count.
  tree type;            // the result's type, when built
  // The %T marks stay in the text as they are, since checkRows compares through hasMessage. The
  // tables of the later tests search the output for plain text instead, with names such as 'inU'
  // filled in.
  const char* message;  // empty: nothing on the error stream
};

class OperatorsTest : public TypeckTest {
 protected:
  // Plain scalar variables shared by the tests as operands. They are null until SetUp has run, so
  // they can be used in a test body but not in an initializer of this class.
  tree f = nullptr, i = nullptr, u = nullptr, b = nullptr;
  void SetUp() override {
    TypeckTest::SetUp();
    // The base set-up has to come first, because these variables are built with the fixture's var
    // and its types.
    f = var("f", t->glsl_type_float);
    i = var("i", t->glsl_type_int);
    u = var("u", t->glsl_type_uint);
    b = var("b", t->glsl_type_bool);
  }
  // Marks the declaration in place and returns the same node, not a copy, so the call can be
  // nested inside a table row.
  tree storage(tree decl, uint8_t code) {
    tcommon(decl)->storage_qualifier = code;
    return decl;
  }
  // Makes a constant in both senses: the type carries the const qualifier and the declaration
  // itself carries the readonly flag.
  tree constVar(const char* name, tree type) {
    tree d = var(name, make_qualified_type(type, kQualConst));
    tcommon(d)->readonly = 1;
    return d;
  }
  // The swizzle node of a vector variable: components in 4-bit fields.
  tree swizzle(tree v, tree type, uint32_t selector, int count) {
    // The first component sits in the lowest four bits. Selector 0x10 with count 2 reads 0 and
    // then 1, which is .xy, while 0x11 with count 2 is .yy. The count is an operand of its own
    // because a zero field is a valid x and can't mark the end.
    return build3_stat(tree_code::vector_ref, type, v, icst(t->glsl_type_int, selector),
                       icst(t->glsl_type_int, count));
  }
  // Builds each row's operation with conversion and checks the tree and
  // the messages.
  void checkRows(const std::vector<OpRow>& rows) {
    // A row can fail in the code, the type or the messages, and these are checked apart, since an
    // operation may report an error and still return a built node.
    for (const OpRow& r : rows) {
      SCOPED_TRACE(r.name);
      // The dialect is set for each row before the build, so an ES row doesn't affect the desktop
      // row after it.
      es(r.es);
      tree got = nullptr;
      // reports runs the lambda and returns the text it wrote, so the tree has to leave through
      // the captured got.
      const std::string err = reports([&] { got = build_binary_op(0, r.op, r.a, r.b, 1); });
      // A refused operation returns the error mark and not null. The check has to stop here on
      // null, because the lines below read through the node.
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(tree_code_of(got), r.code);
      // Types are compared as nodes, so a row must name the very type node that the operation is
      // expected to use. A refused operation has no useful type and is skipped.
      if (r.code != tree_code::error_mark && r.type) {
        EXPECT_EQ(tcommon(got)->type, r.type);
      }
      // An empty message demands an empty stream, so a stray warning fails the row too. A message
      // that is present only has to be found; others beside it are not ruled out.
      if (*r.message)
        EXPECT_TRUE(hasMessage(err, r.message)) << err;
      else
        EXPECT_EQ(err, "");
    }
    // Goes back to desktop, because the callers go on building trees after the table and expect
    // implicit conversions to work.
    es(false);
  }
};


// Covers which operand kinds each operator takes. Arithmetic allows a vector next to a scalar, but
// & refuses ivec2 with int. Equality takes whole vectors and structs, while < refuses vectors and
// == refuses arrays.
TEST_F(OperatorsTest, BinaryOperationsByOperandKinds) {
  tree v4 = var("v4", vec(4)), v3 = var("v3", vec(3)), v2 = var("v2", vec(2));
  tree iv2 = var("iv2", ivec(2)), jv2 = var("jv2", ivec(2)), iv3 = var("iv3", ivec(3)), bv2 = var("bv2", g->vectors[kGlslBvec2]);
  tree cv2 = var("cv2", g->vectors[kGlslBvec2]);
  tree fa = var("fa", arrayOf(t->glsl_type_float, 2)), fb = var("fb", arrayOf(t->glsl_type_float, 2));
  // Both structs hold a single float x. Comparing sa with tv is still refused, so two structs have
  // to share their type and not merely their layout.
  tree s = structType("S", {{"x", t->glsl_type_float}}), s2 = structType("T", {{"x", t->glsl_type_float}});
  tree sa = var("sa", s), sb = var("sb", s), tv = var("tv", s2);
  // As a shift count, 40 is past the 32 bits of an int; that draws a warning, but the shift is
  // still built. The zero is the divisor of the two modulo rows.
  tree zero = icst(t->glsl_type_int, 0), two = icst(t->glsl_type_int, 2), forty = icst(t->glsl_type_int, 40);
  // Comparison results are expected to have this global boolean node as their type, and the check
  // compares nodes.
  tree boolType = global_tree(kTreeGlobalBooleanType);
  // The result code needn't be the requested one: trunc_div_expr stays for ivec2 / 2 but becomes
  // rdiv_expr once the operands are floating. An error needn't give the error mark either: ivec3 %
  // 0 and uint % int report errors and keep their trunc_mod_expr node. A scalar i % 0 gets only a
  // warning.
  const std::vector<OpRow> rows = {
      {"vec4 + float", false, tree_code::plus_expr, v4, f, tree_code::plus_expr, vec(4), ""},
      {"vec4 + vec3", false, tree_code::plus_expr, v4, v3, tree_code::error_mark, nullptr,
       "error: invalid operands to binary + (have %T and %T)"},
      {"ivec2 / 2", false, tree_code::trunc_div_expr, iv2, two, tree_code::trunc_div_expr, ivec(2), ""},
      {"vec2 / float", false, tree_code::trunc_div_expr, v2, f, tree_code::rdiv_expr, vec(2), ""},
      {"ivec2 / vec2", false, tree_code::trunc_div_expr, iv2, v2, tree_code::error_mark, nullptr,
       "error: invalid operands to binary / (have %T and %T)"},
      {"ivec3 % 0", false, tree_code::trunc_mod_expr, iv3, zero, tree_code::trunc_mod_expr, ivec(3),
       "error: The src1 in mod operation should not be zero"},
      {"i % 0 warns only", false, tree_code::trunc_mod_expr, i, zero, tree_code::trunc_mod_expr, t->glsl_type_int,
       "warning: division by zero"},
      {"uint % int", false, tree_code::trunc_mod_expr, u, i, tree_code::trunc_mod_expr, nullptr,
       "error: The src0 and src1 integer type should be the same"},
      {"float % float", false, tree_code::trunc_mod_expr, f, f, tree_code::error_mark, nullptr,
       "error: invalid operands to binary % (have %T and %T)"},
      {"ivec2 << 1", false, tree_code::lshift_expr, iv2, two, tree_code::error_mark, nullptr,
       "error: invalid operands to binary << (have %T and %T)"},
      {"i << 40", false, tree_code::lshift_expr, i, forty, tree_code::lshift_expr, t->glsl_type_int,
       "warning: left shift count >= width of type"},
      {"i >> -2", false, tree_code::rshift_expr, i, icst(t->glsl_type_int, -2), tree_code::rshift_expr,
       t->glsl_type_int, "warning: right shift count is negative"},
      {"ivec2 & ivec2", false, tree_code::bit_and_expr, iv2, jv2, tree_code::bit_and_expr, ivec(2), ""},
      {"bvec2 | bvec2", false, tree_code::bit_ior_expr, bv2, cv2, tree_code::bit_ior_expr, g->vectors[kGlslBvec2], ""},
      {"ivec2 & int", false, tree_code::bit_and_expr, iv2, i, tree_code::error_mark, nullptr,
       "error: invalid operands to binary & (have %T and %T)"},
      {"bool & bool", false, tree_code::bit_and_expr, b, b, tree_code::error_mark, nullptr,
       "error: invalid operands to binary & (have %T and %T)"},
      {"vec2 < vec2", false, tree_code::lt_expr, v2, v2, tree_code::error_mark, nullptr,
       "error: invalid operands to binary < (have %T and %T)"},
      {"vec2 == vec2", false, tree_code::eq_expr, v2, v2, tree_code::eq_expr, boolType, ""},
      {"struct == struct", false, tree_code::ne_expr, sa, sb, tree_code::ne_expr, boolType, ""},
      {"struct == other struct", false, tree_code::eq_expr, sa, tv, tree_code::error_mark, nullptr,
       "error: invalid operands to binary == (have %T and %T)"},
      {"array == array", false, tree_code::eq_expr, fa, fb, tree_code::error_mark, nullptr,
       "error: Array type could not do comparation"},
      {"int + float (desktop)", false, tree_code::plus_expr, i, f, tree_code::plus_expr, t->glsl_type_float, ""},
      {"int + float (ES)", true, tree_code::plus_expr, i, f, tree_code::error_mark, nullptr,
       "error: ES do not support type conversion"},
      {"int && int (ES)", true, tree_code::truth_andif_expr, i, i, tree_code::truth_andif_expr, nullptr,
       "error: not support implicit convert to boolean"},
      {"bool || bool", false, tree_code::truth_orif_expr, b, b, tree_code::truth_orif_expr, boolType, ""},
      {"int < float", false, tree_code::lt_expr, i, f, tree_code::lt_expr, boolType, ""},
  };
  checkRows(rows);
  // A vector next to a scalar keeps the scalar.
  tree sum = build_binary_op(0, tree_code::plus_expr, v4, f, 1);
  // The sum has type vec4 while this operand stays a float, so code that walks the tree can't
  // assume that both operands have the type of the result.
  EXPECT_EQ(tcommon(tree_operand(sum, 1))->type, t->glsl_type_float);
  // A right shift of a widened narrow operand shifts in the narrow type.
  tree us = var("us", t->glsl_type_ushort);
  // The result is int because the narrow operand is promoted, but the shift sits inside that
  // conversion. For 0xffff >> 2 both ways give 0x3fff, since the bits brought in by widening an
  // unsigned value are zero.
  tree shifted = build_binary_op(0, tree_code::rshift_expr, us, two, 1);
  EXPECT_EQ(tcommon(shifted)->type, t->glsl_type_int);
  // The operand can be read only from an expression node, so a result of another kind has to stop
  // the test here.
  ASSERT_TRUE(tree_code_is_expression(tree_code_of(shifted)));
  tree inner = tree_operand(shifted, 0);
  EXPECT_EQ(tree_code_of(inner), tree_code::rshift_expr);
  EXPECT_EQ(tcommon(inner)->type, t->glsl_type_ushort);
  // An operator outside the lists ends the compile.
  EXPECT_TRUE(internalFailure([&] { build_binary_op(0, tree_code::modify_expr, i, i, 1); }));
}

// In GLSL matCxR has C columns of R rows. A product needs as many columns on the left as rows on
// the right, while + needs equal shapes. A scalar goes with any of the matrices tried here, and a
// vector can be multiplied with a matrix but not added to one.
TEST_F(OperatorsTest, MatrixOperandsMustMeetInShape) {
  tree m3 = var("m3", mat(kGlslMat3)), m4 = var("m4", mat(kGlslMat4));
  // These two have transposed shapes: m23 has two columns of three and m32 three columns of two.
  // They can be multiplied with each other but not added.
  tree m23 = var("m23", mat(kGlslMat2x3)), m32 = var("m32", mat(kGlslMat3x2));
  tree v2 = var("v2", vec(2)), v3 = var("v3", vec(3)), iv2 = var("iv2", ivec(2));
  // The double matrices use the same shape indices as the float ones, so the double rows repeat
  // the shape rules with another element type.
  tree dm23 = var("dm23", dmat(kGlslMat2x3)), dm32 = var("dm32", dmat(kGlslMat3x2)), dm3 = var("dm3", dmat(kGlslMat3));
  tree dv2 = var("dv2", dvec(2)), dv3 = var("dv3", dvec(3));
  const char* invalidPlus = "error: invalid operands to binary + (have %T and %T)";
  const char* invalidMult = "error: invalid operands to binary * (have %T and %T)";
  // For mat2x3 * mat3x2 the inner sizes are 2 and 2 and the result has 3 columns of 3 rows, a
  // mat3. For mat3x2 * mat3x2 they are 3 and 2, so it is refused. Element types are a separate
  // matter: dmat3 + mat3 gives dmat3, and an ivec2 beside a float matrix is converted on desktop
  // but refused in ES.
  const std::vector<OpRow> rows = {
      {"mat2x3 * vec2", false, tree_code::mult_expr, m23, v2, tree_code::mult_expr, vec(3), ""},
      {"vec3 * mat2x3", false, tree_code::mult_expr, v3, m23, tree_code::mult_expr, vec(2), ""},
      {"mat3 * vec3", false, tree_code::mult_expr, m3, v3, tree_code::mult_expr, vec(3), ""},
      {"float * mat3", false, tree_code::mult_expr, f, m3, tree_code::mult_expr, mat(kGlslMat3), ""},
      {"mat3 - float", false, tree_code::minus_expr, m3, f, tree_code::minus_expr, mat(kGlslMat3), ""},
      {"mat3 * mat3", false, tree_code::mult_expr, m3, m3, tree_code::mult_expr, mat(kGlslMat3), ""},
      {"mat2x3 * mat3x2", false, tree_code::mult_expr, m23, m32, tree_code::mult_expr, mat(kGlslMat3), ""},
      {"mat2x3 + mat2x3", false, tree_code::plus_expr, m23, m23, tree_code::plus_expr, mat(kGlslMat2x3), ""},
      {"mat3 * vec2", false, tree_code::mult_expr, m3, v2, tree_code::error_mark, nullptr, invalidMult},
      {"mat3 * mat4", false, tree_code::mult_expr, m3, m4, tree_code::error_mark, nullptr, invalidMult},
      {"mat3 + mat4", false, tree_code::plus_expr, m3, m4, tree_code::error_mark, nullptr, invalidPlus},
      {"mat2x3 + mat3x2", false, tree_code::plus_expr, m23, m32, tree_code::error_mark, nullptr, invalidPlus},
      {"mat3x2 * mat3x2", false, tree_code::mult_expr, m32, m32, tree_code::error_mark, nullptr, invalidMult},
      {"mat3 + vec3", false, tree_code::plus_expr, m3, v3, tree_code::error_mark, nullptr, invalidPlus},
      {"mat3 == mat3", false, tree_code::eq_expr, m3, m3, tree_code::eq_expr, nullptr, ""},
      {"dmat2x3 * dvec2", false, tree_code::mult_expr, dm23, dv2, tree_code::mult_expr, dvec(3), ""},
      {"dvec3 * dmat2x3", false, tree_code::mult_expr, dv3, dm23, tree_code::mult_expr, dvec(2), ""},
      {"dmat2x3 * dmat3x2", false, tree_code::mult_expr, dm23, dm32, tree_code::mult_expr, dmat(kGlslMat3), ""},
      {"dmat3 + mat3", false, tree_code::plus_expr, dm3, m3, tree_code::plus_expr, dmat(kGlslMat3), ""},
      {"mat2x3 * ivec2", false, tree_code::mult_expr, m23, iv2, tree_code::mult_expr, vec(3), ""},
      {"mat2x3 * ivec2 (ES)", true, tree_code::mult_expr, m23, iv2, tree_code::error_mark, nullptr,
       "error: ES do not support type conversion"},
  };
  checkRows(rows);
  // The product keeps each operand's own shape.
  tree mv = build_binary_op(0, tree_code::mult_expr, m23, v2, 1);
  // The product is a vec3, yet neither operand is converted to that type. The 2x3 shape and the
  // length 2 are what define the multiplication, and both would be lost.
  EXPECT_EQ(tcommon(tree_operand(mv, 0))->type, mat(kGlslMat2x3));
  EXPECT_EQ(tcommon(tree_operand(mv, 1))->type, vec(2));
  tree mi = build_binary_op(0, tree_code::mult_expr, m23, iv2, 1);
  // Only the element type of the ivec2 changes here. Its length stays 2, as the matrix has two
  // columns.
  EXPECT_EQ(tcommon(tree_operand(mi, 1))->type, vec(2));
  tree fm = build_binary_op(0, tree_code::mult_expr, f, m3, 1);
  // The scalar isn't spread into a mat3, just as the float beside a vec4 stays a float.
  EXPECT_EQ(tcommon(tree_operand(fm, 0))->type, t->glsl_type_float);
  tree mm = build_binary_op(0, tree_code::mult_expr, m23, m32, 1);
  EXPECT_EQ(tcommon(tree_operand(mm, 0))->type, mat(kGlslMat2x3));
  EXPECT_EQ(tcommon(tree_operand(mm, 1))->type, mat(kGlslMat3x2));
}

// Checks which operands the unary operators accept and which node they return. An increment also
// needs a target that can be written, so inputs, constants and computed values are refused, each
// with its own wording.
TEST_F(OperatorsTest, UnaryOperationsAndIncrements) {
  tree v3 = var("v3", vec(3)), m3 = var("m3", mat(kGlslMat3)), v2 = var("v2", vec(2));
  tree in = storage(var("inU", t->glsl_type_float), kGlslStorageIn);
  // A computed value with no storage behind it, used as the target that can't be incremented.
  tree sum = build_binary_op(0, tree_code::plus_expr, i, i, 1);
  struct Row {
    const char* name;
    bool es;
    tree_code op;
    tree operand;
    // The code of the result, which may differ from op. --b on a bool becomes a plain assignment,
    // and b++ a compound expression, because a postfix step has to yield the value from before the
    // step. !i becomes a comparison.
    tree_code code;
    const char* message;
  };
  // The wording depends on the target: a variable is named in the report, but a swizzle of an
  // input is only called a read-only location. Unary minus takes a matrix while unary plus refuses
  // it.
  const Row rows[] = {
      {"++v", false, tree_code::preincrement_expr, v3, tree_code::preincrement_expr, ""},
      {"++f (ES)", true, tree_code::preincrement_expr, f, tree_code::preincrement_expr, ""},
      {"b++", false, tree_code::postincrement_expr, b, tree_code::compound_expr, ""},
      {"--b", false, tree_code::predecrement_expr, b, tree_code::modify_expr, ""},
      {"++input", false, tree_code::preincrement_expr, in, tree_code::error_mark,
       "error: increment of read-only variable 'inU'"},
      {"++input.y", false, tree_code::preincrement_expr,
       swizzle(storage(var("inV", vec(2)), kGlslStorageIn), t->glsl_type_float, 1, 1), tree_code::error_mark,
       "error: increment of read-only location"},
      {"--const", false, tree_code::predecrement_expr, constVar("c", t->glsl_type_int), tree_code::error_mark,
       "error: decrement of read-only variable 'c'"},
      {"++(i + i)", false, tree_code::preincrement_expr, sum, tree_code::error_mark,
       "error: lvalue required as increment operand"},
      {"-m", false, tree_code::negate_expr, m3, tree_code::negate_expr, ""},
      {"+m", false, tree_code::convert_expr, m3, tree_code::error_mark, "error: wrong type argument to unary plus"},
      {"+v", false, tree_code::convert_expr, v2, tree_code::convert_expr, ""},
      {"~v", false, tree_code::bit_not_expr, v2, tree_code::error_mark, "error: wrong type argument to bit-complement"},
      {"!v", false, tree_code::truth_not_expr, v2, tree_code::error_mark,
       "error: wrong type argument to unary exclamation mark"},
      {"!i (ES)", true, tree_code::truth_not_expr, i, tree_code::eq_expr,
       "error: not support implicit convert to boolean"},
      {"abs(v)", false, tree_code::abs_expr, v2, tree_code::error_mark, "error: wrong type argument to abs"},
      {"++struct", false, tree_code::preincrement_expr, var("s", structType("S", {{"x", t->glsl_type_int}})),
       tree_code::error_mark, "error: wrong type argument to increment"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Set on every row, since ES and desktop rows are mixed in this table.
    es(r.es);
    tree got = nullptr;
    const std::string err = reports([&] { got = build_unary_op(0, r.op, r.operand, 0); });
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(tree_code_of(got), r.code);
    if (*r.message)
      EXPECT_THAT(err, testing::HasSubstr(r.message));
    else
      EXPECT_EQ(err, "");
  }
  es(false);
  // A vector steps by a scalar one of its element type, with side effects.
  tree inc = build_unary_op(0, tree_code::preincrement_expr, v3, 0);
  EXPECT_EQ(tcommon(inc)->type, vec(3));
  EXPECT_TRUE(tcommon(inc)->side_effects);
  // Operand 0 of an increment node is the target and operand 1 the amount. For a vec3 the amount
  // is the single float 1.0, not a vec3 of ones.
  tree step = tree_operand(inc, 1);
  EXPECT_EQ(tcommon(step)->type, t->glsl_type_float);
  EXPECT_TRUE(tree_is_real_one(step));
  // An ES float increment leaves the permission depth as it found it.
  es(true);
  build_unary_op(0, tree_code::postdecrement_expr, f, 0);
  // Whatever the increment raises it has to lower again before it returns. A level left over would
  // stay in the shared state and apply to later operations too.
  EXPECT_EQ(st->typeck.permissionDepth, 0);
  es(false);
}

// The condition is the bool b throughout, so the rows differ only in the second and third
// operands.
TEST_F(OperatorsTest, ConditionalAndCommaOperators) {
  tree v2 = var("v2", vec(2)), w2 = var("w2", vec(2)), v3 = var("v3", vec(3));
  tree fa = var("fa", arrayOf(t->glsl_type_float, 2));
  // A constant without side effects, which makes it a left comma operand that draws the warning.
  tree one = icst(t->glsl_type_int, 1);
  struct Row {
    const char* name;
    bool es;
    tree a, b;
    tree type;  // null: rejected
    const char* message;
  };
  // Desktop brings int and float to the common type float, but refuses int with bool and vectors
  // of different length. An array is refused even when both operands are the same variable.
  const Row rows[] = {
      {"b ? i : f (desktop)", false, i, f, t->glsl_type_float, ""},
      {"b ? v2 : w2", false, v2, w2, vec(2), ""},
      {"b ? i : f (ES)", true, i, f, nullptr, "error: the second and third operator type is not the same."},
      {"b ? i : true", false, i, b, nullptr, "error: type mismatch in conditional expression"},
      {"b ? v2 : v3", false, v2, v3, nullptr, "error: type mismatch in conditional expression"},
      {"b ? fa : fa", false, fa, fa, nullptr, "error: non-lvalue array in conditional expression"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    es(r.es);
    tree got = nullptr;
    const std::string err = reports([&] { got = build_glsl_conditional_expr(b, r.a, r.b); });
    ASSERT_NE(got, nullptr);
    // The type column decides the outcome as well: with a type the result must be a cond_expr of
    // that type, without one it must be the error mark.
    if (r.type) {
      EXPECT_EQ(tree_code_of(got), tree_code::cond_expr);
      EXPECT_EQ(tcommon(got)->type, r.type);
    } else {
      EXPECT_TRUE(is_error_mark(got));
    }
    if (*r.message)
      EXPECT_THAT(err, testing::HasSubstr(r.message));
    else
      EXPECT_EQ(err, "");
  }
  // One call reports both ES errors, but a table row searches for a single text, so the second
  // error is looked for in a run of its own.
  es(true);
  // In ES the operand kinds are reported and then the conversion fails.
  EXPECT_THAT(reports([&] { build_glsl_conditional_expr(b, i, f); }),
              testing::HasSubstr("error: ES do not support type conversion"));
  es(false);
  // A const operand makes the result const.
  tree c = constVar("c", t->glsl_type_float);
  // The inner tcommon reaches the type of the result and the outer one its flag. Constness is read
  // from the type here, not from the expression node, and one const operand of the two is enough.
  EXPECT_TRUE(tcommon(tcommon(build_glsl_conditional_expr(b, c, f))->type)->readonly);

  tree comma = nullptr;
  EXPECT_THAT(reports([&] { comma = build_comma_expr(one, f); }),
              testing::HasSubstr("warning: left-hand operand of comma expression has no effect"));
  // The warning doesn't stop the build, and the comma takes the type of its right operand: float,
  // although the left one is an int.
  EXPECT_EQ(tree_code_of(comma), tree_code::compound_expr);
  EXPECT_EQ(tcommon(comma)->type, t->glsl_type_float);
  // Two left operands that stay silent: a value explicitly converted to void, and an increment,
  // which has a side effect.
  tree voided = build1_stat(tree_code::convert_expr, t->glsl_type_void, f);
  tree inc = build_unary_op(0, tree_code::preincrement_expr, i, 0);
  EXPECT_EQ(reports([&] { build_comma_expr(voided, f); }), "");
  EXPECT_EQ(reports([&] { build_comma_expr(inc, f); }), "");
  EXPECT_TRUE(is_error_mark(build_comma_expr(inc, error_mark_node())));
}

// Each row assigns to a different kind of target. A modify code of nop_expr means plain =, and any
// other code is the operation of a compound assignment.
TEST_F(OperatorsTest, AssignmentsAndTheirTargets) {
  tree v = var("v", vec(4)), v2 = var("w", vec(2));
  tree s = structType("S", {{"m", t->glsl_type_float}});
  // The struct has one member, so the head of its values list is the declaration of m.
  tree field = ty(s)->values;
  tree cs = constVar("cs", s);
  // The reference cs.m is built by hand, so the constness it gets from the struct variable has to
  // be put on its type and its flag by hand as well.
  tree csm = build3_stat(tree_code::component_ref, make_qualified_type(t->glsl_type_float, kQualConst), cs, field, nullptr);
  tcommon(csm)->readonly = 1;
  // Here the member is const and the variable r is not. Writing r.k is reported against the member
  // k, while writing cs.m is reported against the variable cs.
  tree withConst = structType("R", {{"k", make_qualified_type(t->glsl_type_float, kQualConst)}});
  tree rv = var("r", withConst);
  tree rk = build3_stat(tree_code::component_ref, tcommon(ty(withConst)->values)->type, rv, ty(withConst)->values, nullptr);
  tree gin = var("gin", arrayOf(vec(4), 3));
  // Selects one vertex of an input array. Unlike an ordinary array element, such a reference
  // doesn't count as an lvalue.
  tree vertex = build2_stat(tree_code::vertice_ref, vec(4), gin, icst(t->glsl_type_int, 0));
  tree one = icst(t->glsl_type_int, 1);
  struct Row {
    const char* name;
    tree lhs;
    tree_code modify;
    tree rhs;
    bool built;
    const char* message;
  };
  // Selector 0x00 means v.xx only because its count is 2; with count 1 the same value is .x, as in
  // the in.x row. Repeating a component is refused because one component would receive two values.
  // Assigning r to itself is refused because the copy would write over its const member.
  const Row rows[] = {
      {"v.xy = w", swizzle(v, vec(2), 0x10, 2), tree_code::nop_expr, v2, true, ""},
      {"v.xx = w", swizzle(v, vec(2), 0x00, 2), tree_code::nop_expr, v2, false,
       "error: Vector ref swizzle can't be duplicate when be lvalue"},
      {"v.yy = w", swizzle(v, vec(2), 0x11, 2), tree_code::nop_expr, v2, false,
       "error: Vector ref swizzle can't be duplicate when be lvalue"},
      {"in = f", storage(var("a", t->glsl_type_float), kGlslStorageIn), tree_code::nop_expr, f, false,
       "error: varying type could not be writed!\n"},
      {"centroid in = f", storage(var("ci", t->glsl_type_float), 8), tree_code::nop_expr, f, false,
       "error: varying type could not be writed!\n"},
      {"in.x = f", swizzle(storage(var("av", vec(4)), kGlslStorageIn), t->glsl_type_float, 0, 1), tree_code::nop_expr,
       f, false, "error: varying type could not be writed!\n"},
      {"out = f", storage(var("o", t->glsl_type_float), kGlslStorageOut), tree_code::nop_expr, f, true, ""},
      {"const = f", constVar("c", t->glsl_type_float), tree_code::nop_expr, f, false,
       "error: assignment of read-only variable 'c'"},
      {"const struct member", csm, tree_code::nop_expr, f, false, "error: assignment of read-only variable 'cs'"},
      {"const member", rk, tree_code::nop_expr, f, false, "error: assignment of read-only member 'k'"},
      {"struct with a const member", rv, tree_code::nop_expr, rv, false,
       "error: assignment of read-only variable 'r'"},
      {"non-lvalue", build_binary_op(0, tree_code::plus_expr, f, f, 1), tree_code::nop_expr, f, false,
       "error: lvalue required as left operand of assignment"},
      {"gl_in[0] = v", vertex, tree_code::nop_expr, v, false, "error: lvalue required as left operand of assignment"},
      {"f = v", f, tree_code::nop_expr, v, false, "error: incompatible types when assigning to type 'float' from type"},
      {"f += 1", f, tree_code::plus_expr, one, true, ""},
  };
  // This table has no dialect column. The f += 1 row relies on the implicit int to float
  // conversion, which the binary tests show to be refused in ES.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    tree got = nullptr;
    const std::string err = reports([&] { got = build_glsl_modify_expr(0, r.lhs, r.modify, r.rhs); });
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(tree_code_of(got), r.built ? tree_code::modify_expr : tree_code::error_mark);
    if (*r.message)
      EXPECT_THAT(err, testing::HasSubstr(r.message));
    else
      EXPECT_EQ(err, "");
  }
  // The compound assignment's value: the operation over the target, with
  // the integer converted to float.
  tree add = build_glsl_modify_expr(0, f, tree_code::plus_expr, one);
  // The flag tells users of the tree that the expression does something even if its value is
  // dropped; the comma operator above stays silent for an increment for that reason.
  EXPECT_TRUE(tcommon(add)->side_effects);
  tree value = tree_operand(add, 1);
  EXPECT_EQ(tree_code_of(value), tree_code::plus_expr);
  // The value reads the target through the same node f, so f += 1 becomes f = f + 1.0.
  EXPECT_EQ(tree_operand(value, 0), f);
  EXPECT_TRUE(tree_is_real_one(tree_operand(value, 1)));
  // A subscript target with a side-effecting index evaluates it once.
  tree index = build_unary_op(0, tree_code::postincrement_expr, i, 0);
  // Stands for v[i++], with the component count 1 as the last operand.
  tree element = build3_stat(tree_code::vector_ref, t->glsl_type_float, v, index, one);
  tree stepped = build_glsl_modify_expr(0, element, tree_code::mult_expr, f);
  ASSERT_EQ(tree_code_of(stepped), tree_code::modify_expr);
  tree target = tree_operand(stepped, 0);
  // With i at 2, v[i++] *= f has to read and write v[2] and leave i at 3. Without the save_expr
  // the index would be evaluated for the read and again for the write, and i would end at 4.
  EXPECT_EQ(tree_code_of(tree_operand(target, 1)), tree_code::save_expr);
  // The multiplication reads the very node that is assigned to, so both sides share the one saved
  // index.
  EXPECT_EQ(tree_operand(tree_operand(stepped, 1), 0), target);
}

TEST_F(OperatorsTest, LvaluesReadOnlyReportsAndAddresses) {
  tree v = var("v", vec(4));
  struct Row {
    tree e;
    bool lvalue;
  };
  // A reference into an array or a matrix can be written, but a vertex reference, a constant and a
  // conversion can't. The error mark counts as an lvalue, so a caller that asks this has no reason
  // to report an operand already refused a second time.
  const Row rows[] = {
      {v, true},
      {make_decl_node(tree_code::parm_decl, id("p"), t->glsl_type_int), true},
      {build4_stat(tree_code::array_ref, t->glsl_type_float, var("a", arrayOf(t->glsl_type_float, 2)),
                   icst(t->glsl_type_int, 0), nullptr, nullptr), true},
      {build2_stat(tree_code::matrix_ref, vec(3), var("m", mat(kGlslMat3)), icst(t->glsl_type_int, 0)), true},
      {build2_stat(tree_code::vertice_ref, vec(4), var("g", arrayOf(vec(4), 3)), icst(t->glsl_type_int, 0)), false},
      {icst(t->glsl_type_int, 3), false},
      {build1_stat(tree_code::nop_expr, t->glsl_type_float, f), false},
      {error_mark_node(), true},
  };
  for (const Row& r : rows) {
    // The rows have no names, so the index is worked out from the address. This needs r to be a
    // reference into the array; a copy would give a meaningless difference.
    SCOPED_TRACE(testing::Message() << "row " << (&r - rows));
    EXPECT_EQ(expr_is_lvalue(r.e), r.lvalue);
  }
  // The number selects the wording: 4 gives the one for asm outputs and 1 the one for increments,
  // while 3 ends in an internal failure. The function only reports and doesn't test its operand,
  // as f isn't read-only at all.
  EXPECT_THAT(reports([&] { readonly_error(f, 4); }),
              testing::HasSubstr("error: read-only variable 'f' used as 'asm' output"));
  EXPECT_THAT(reports([&] { readonly_error(build_binary_op(0, tree_code::plus_expr, f, f, 1), 1); }),
              testing::HasSubstr("error: increment of read-only location"));
  EXPECT_TRUE(internalFailure([&] { readonly_error(f, 3); }));

  // Taking an address marks the object under the references.
  tree a = var("arr", arrayOf(t->glsl_type_float, 4));
  tree element = build4_stat(tree_code::array_ref, t->glsl_type_float, a, icst(t->glsl_type_int, 1), nullptr, nullptr);
  EXPECT_TRUE(glsl_mark_addressable(element));
  // The flag lands on the array variable, since the element has no storage of its own apart from
  // it.
  EXPECT_TRUE(tcommon(a)->addressable);
  tree reg = var("r", t->glsl_type_float);
  // Or-ing the bit in keeps the other flags of the declaration.
  tree_as<tree_decl_common>(reg)->flags2 |= kDeclRegister;
  // Starts as true so that the false below can only come from the call.
  bool marked = true;
  EXPECT_THAT(reports([&] { marked = glsl_mark_addressable(reg); }),
              testing::HasSubstr("error: address of register variable 'r' requested"));
  EXPECT_FALSE(marked);
  // A refused request must leave the declaration unmarked, or later code would take its address as
  // allowed.
  EXPECT_FALSE(tcommon(reg)->addressable);
}

TEST_F(OperatorsTest, Casts) {
  // The cast below names an array type of the same element and length, so it is refused for being
  // an array and not for a mismatch.
  tree a = var("a", arrayOf(t->glsl_type_float, 2));
  tree toInt = nullptr;
  EXPECT_EQ(reports([&] { toInt = build_glsl_cast(t->glsl_type_int, f); }), "");
  // Float to int drops the fraction, so 2.7 gives 2.
  EXPECT_EQ(tree_code_of(toInt), tree_code::fix_trunc_expr);
  EXPECT_EQ(tcommon(toInt)->type, t->glsl_type_int);
  tree c = nullptr;
  EXPECT_THAT(reports([&] { c = build_glsl_cast(arrayOf(t->glsl_type_float, 2), a); }),
              testing::HasSubstr("error: cast specifies array type"));
  EXPECT_TRUE(is_error_mark(c));
  EXPECT_THAT(reports([&] { c = build_glsl_cast(make_function_type(t->glsl_type_void, nullptr), f); }),
              testing::HasSubstr("error: cast specifies function type"));
  EXPECT_TRUE(is_error_mark(c));
  // A cast to its own type is a value, never an lvalue.
  tree same = build_glsl_cast(t->glsl_type_float, f);
  // Without this wrapper the cast could return f itself, and an assignment to the cast would pass
  // as an assignment to f.
  EXPECT_EQ(tree_code_of(same), tree_code::non_lvalue_expr);
  EXPECT_FALSE(expr_is_lvalue(same));
  // Vector conversions as for an implicit conversion, and its refusals.
  EXPECT_EQ(tree_code_of(build_glsl_cast(vec(3), var("iv", ivec(3)))), tree_code::float_expr);
  EXPECT_THAT(reports([&] { c = build_glsl_cast(vec(4), var("v3", vec(3))); }),
              testing::HasSubstr("error: can't convert between vector values of different size"));
  tree real = build_glsl_cast(t->glsl_type_float, icst(t->glsl_type_int, 3));
  // A constant operand is converted while the tree is built: 3 becomes the real constant 3.0, not
  // a conversion node around an integer.
  EXPECT_EQ(tree_code_of(real), tree_code::real_cst);
  // A constant out of the target's range keeps no overflow mark of its own.
  tree big = build_int_cst_wide(t->glsl_type_long, 0x1ffffffffull, 0);
  tree narrowed = build_glsl_cast(t->glsl_type_int, big);
  ASSERT_EQ(tree_code_of(narrowed), tree_code::integer_cst);
  // Narrowing by an explicit cast isn't marked as an overflow. The test fixes only the kind of the
  // constant and this flag, not the value left after narrowing.
  EXPECT_FALSE(tcommon(narrowed)->overflow);
  // A failed operand passes through as the error mark, so an earlier failure isn't turned into a
  // valid looking tree.
  EXPECT_TRUE(is_error_mark(build_glsl_cast(t->glsl_type_int, error_mark_node())));
  // The cast of a type name resolves the name's type first.
  glsl_declspecs specs{};
  specs.type = t->glsl_type_int;
  // The parameter holds a pointer to specs, not a copy, so specs has to outlive it and later
  // changes to specs.type show through it.
  glsl_parm name{&specs, nullptr, nullptr};
  EXPECT_EQ(tree_code_of(build_cast_from_type_name(&name, f)), tree_code::fix_trunc_expr);
  // The same name now denotes float[2] without being rebuilt, and the refusal matches that of the
  // direct array cast.
  specs.type = arrayOf(t->glsl_type_float, 2);
  EXPECT_THAT(reports([&] { c = build_cast_from_type_name(&name, a); }),
              testing::HasSubstr("error: cast specifies array type"));
  EXPECT_TRUE(is_error_mark(c));
}

}  // namespace
}  // namespace qmtest
