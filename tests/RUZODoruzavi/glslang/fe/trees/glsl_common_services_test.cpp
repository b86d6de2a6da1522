// The front end's common services: truth values, overflow warnings, zero
// divisors of the modulo operator, operand and lvalue errors, boolean
// increments, narrowing, array completion, declaration qualifiers, main's
// parameters, the parser's error composer, the binary-operation warnings
// and the end-of-compile reset.
#include <climits>

#include "fe/glsl_lex.h"
#include "fe/langhooks.h"
#include "fe/preprocessor.h"
#include "typeck_fixture.h"

namespace qmtest {
namespace {

using CommonServicesTest = TypeckTest;

// Trees are compared by address here, so a folded condition has to come back as the shared
// truthFalse or truthTrue node; a fresh constant of equal value would fail.
TEST_F(CommonServicesTest, TruthValueConversion) {
  tree truthT = global_tree(kTreeGlobalBooleanType);
  tree i = var("i", t->glsl_type_int), f = var("f", t->glsl_type_float);
  EXPECT_EQ(c_common_truthvalue_conversion(0, icst(t->glsl_type_int, 0)), st->decls.truthFalse);
  EXPECT_EQ(c_common_truthvalue_conversion(0, icst(t->glsl_type_int, 5)), st->decls.truthTrue);
  real_number zero{};
  EXPECT_EQ(c_common_truthvalue_conversion(0, make_real_cst(t->glsl_type_float, &zero)), st->decls.truthFalse);
  // A comparison is rebuilt in the truth type; a value is compared with 0.
  tree lt = build2_stat(tree_code::lt_expr, t->glsl_type_int, i, icst(t->glsl_type_int, 1));
  // The comparison was built with type int on purpose: the operator has to survive while the
  // node's type changes to the boolean type.
  tree r = c_common_truthvalue_conversion(0, lt);
  EXPECT_EQ(tree_code_of(r), tree_code::lt_expr);
  EXPECT_EQ(tcommon(r)->type, truthT);
  // A float that is not a constant cannot be folded, so it becomes the test f != 0, typed as
  // boolean.
  r = c_common_truthvalue_conversion(0, f);
  EXPECT_EQ(tree_code_of(r), tree_code::ne_expr);
  EXPECT_EQ(tcommon(r)->type, truthT);
  // Negation and widening conversions look through to their operand.
  r = c_common_truthvalue_conversion(0, build1_stat(tree_code::negate_expr, t->glsl_type_int, lt));
  // -(i < 1) is nonzero exactly when i < 1 is, so the negation is dropped; a plain comparison with
  // 0 would have given ne_expr here.
  EXPECT_EQ(tree_code_of(r), tree_code::lt_expr);
  // The address of a declaration is always true, with a warning.
  std::string err = reports([&] {
    r = c_common_truthvalue_conversion(0, build1_stat(tree_code::addr_expr, make_pointer_type(t->glsl_type_int), i));
  });
  EXPECT_EQ(r, st->decls.truthTrue);
  EXPECT_THAT(err, testing::HasSubstr("warning: the address of 'i' will always evaluate as 'true'"));
  // ES: an int condition draws the error once; inside a constructor it does not.
  es(true);
  // The negation makes the conversion look through to its operand, which could report a second
  // time. Comparing the whole text, not a part of it, is what proves that the error comes once.
  err = reports([&] { c_common_truthvalue_conversion(0, build1_stat(tree_code::negate_expr, t->glsl_type_int, i)); });
  EXPECT_EQ(err, "GLSL: error: not support implicit convert to boolean\n");
  // A nonzero permissionDepth is what silences the ES error; the language mode is still ES at this
  // point.
  st->typeck.permissionDepth = 1;
  EXPECT_EQ(reports([&] { c_common_truthvalue_conversion(0, icst(t->glsl_type_int, 1)); }), "");
}

TEST_F(CommonServicesTest, ConstantConversionOverflowWarnings) {
  struct Row {
    tree type;
    int64_t value;
    const char* message;
  };
  // A warning needs a value that fits neither the target nor its twin of the other signedness. 300
  // is above both 127 and 255, so it warns for both types. 200 is above 127 but fits 0..255, and
  // -1 is below 0 but fits -128..127, so those two stay silent.
  const Row rows[] = {
      {t->glsl_type_uint8, 300, "warning: large integer implicitly truncated to unsigned type"},
      {t->glsl_type_int8, 300, "warning: overflow in implicit constant conversion"},
      {t->glsl_type_int8, 200, ""},  // fits the unsigned twin
      {t->glsl_type_uint8, 255, ""},
      {t->glsl_type_uint8, -1, ""},  // fits the signed twin
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.value);
    tree got = nullptr;
    const std::string err =
        reports([&] { got = glsl_convert_with_overflow_warnings(r.type, icst(t->glsl_type_int, r.value)); });
    // The conversion is carried out even when it warns: the caller still gets a node of the target
    // type, not an error node.
    EXPECT_EQ(tcommon(got)->type, r.type);
    // A substring match against an empty message would accept any output, so rows that expect
    // silence compare the complete text instead.
    if (*r.message)
      EXPECT_THAT(err, testing::HasSubstr(r.message));
    else
      EXPECT_EQ(err, "");
  }
  // Nothing while evaluation is skipped, nor for an operand that overflowed.
  st->typeck.skipEvaluation = 1;
  // The same conversion of 300 warned in the first row, so the silence can come only from
  // skipEvaluation.
  EXPECT_EQ(reports([&] { glsl_convert_with_overflow_warnings(t->glsl_type_uint8, icst(t->glsl_type_int, 300)); }), "");
  EXPECT_EQ(reports([&] { glsl_warn_overflow(icst(t->glsl_type_int, 1)); }), "");
  // The counter has to be back at zero before the next table, whose rows expect glsl_warn_overflow
  // to speak.
  st->typeck.skipEvaluation = 0;
  struct Kind {
    tree value;
    const char* message;
  };
  real_number one{};
  // The integer is handed over as a low and a high word, 1 and 0; a negative value would need -1
  // in the high word.
  real_value_from_integer(&one, VOIDmode, 1, 0, false);
  // The wording follows the kind of the constant node, integer or real. Neither value really
  // overflowed: glsl_warn_overflow reports on what it is given and leaves that decision to its
  // caller.
  const Kind kinds[] = {
      {icst(t->glsl_type_int, 1), "warning: integer overflow in expression"},
      {make_real_cst(t->glsl_type_float, &one), "warning: floating point overflow in expression"},
  };
  for (const Kind& k : kinds) EXPECT_THAT(reports([&] { glsl_warn_overflow(k.value); }), testing::HasSubstr(k.message));
  // The pedantic constant-overflow warning is behind the pedantic flag.
  tree flagged = copy_node_stat(icst(t->glsl_type_int, 1));
  // The flag is set on a copy, so the node that icst returned stays unflagged for other users of
  // it.
  tcommon(flagged)->overflow = 1;
  EXPECT_EQ(reports([&] { glsl_warn_constant_overflow(flagged); }), "");
}

// A vector divisor counts as zero as soon as one component is zero, because the modulo works
// component by component. The rows put the zero first and last so that a check of a single
// position would fail.
TEST_F(CommonServicesTest, ZeroDivisorsExamineEveryComponent) {
  tree iv2 = ivec(2);
  auto c2 = [&](int64_t a, int64_t b) { return ctor(iv2, {icst(t->glsl_type_int, a), icst(t->glsl_type_int, b)}); };
  tree initialised = var("d", iv2);
  // The divisor may be a variable: the check then looks at its initial value, here ivec2(1, 0).
  // Without one, as for p below, nothing is known and the answer is false.
  tree_as<tree_decl_common>(initialised)->initial = c2(1, 0);
  tree plain = var("p", iv2);
  tree folded = var("k", iv2);
  // The components form a chained list, 3 and then 0. The zero sits in the second link, so the
  // check has to walk the chain rather than stop at its head.
  tree cells = make_tree_list(nullptr, icst(t->glsl_type_int, 3));
  tcommon(cells)->chain = make_tree_list(nullptr, icst(t->glsl_type_int, 0));
  tree_as<tree_decl_common>(folded)->initial = make_vector_cst(iv2, cells);
  struct Row {
    const char* name;
    tree divisor;
    bool zero;
  };
  const Row rows[] = {
      {"0", icst(t->glsl_type_int, 0), true},
      {"1", icst(t->glsl_type_int, 1), false},
      {"ivec2(0, 1)", c2(0, 1), true},
      {"ivec2(1, 0)", c2(1, 0), true},
      {"ivec2(1, 2)", c2(1, 2), false},
      {"variable = ivec2(1, 0)", initialised, true},
      {"variable without value", plain, false},
      {"constant ivec2(3, 0)", make_vector_cst(iv2, cells), true},
      {"variable = constant ivec2(3, 0)", folded, true},
  };
  for (const Row& r : rows) EXPECT_EQ(glsl_is_zero_divisor(r.divisor), r.zero) << r.name;
}

TEST_F(CommonServicesTest, OperandAndLvalueErrors) {
  struct Row {
    tree_code code;
    const char* spelling;
  };
  const Row rows[] = {
      {tree_code::plus_expr, "+"},        {tree_code::trunc_div_expr, "/"}, {tree_code::floor_mod_expr, "%"},
      {tree_code::min_expr, "min"},       {tree_code::lshift_expr, "<<"},   {tree_code::bit_xor_expr, "^"},
      {tree_code::truth_andif_expr, "&&"}, {tree_code::truth_orif_expr, "||"}, {tree_code::ge_expr, ">="},
      {tree_code::ne_expr, "!="},
  };
  for (const Row& r : rows) {
    // The vector and the int only supply the two types named in the message; they need not be
    // operands that the operator would really reject.
    const std::string err = reports([&] { binary_op_error(0, r.code, vec(2), t->glsl_type_int); });
    EXPECT_TRUE(hasMessage(err, std::string("error: invalid operands to binary ") + r.spelling + " (have %T and 'int')"))
        << err;
  }
  // rdiv_expr has no spelling in binary_op_error, although trunc_div_expr prints as "/". An
  // operator without a spelling is an internal failure, not a message with a gap.
  EXPECT_TRUE(internalFailure([&] { binary_op_error(0, tree_code::rdiv_expr, vec(2), vec(2)); }));
  const char* lvalues[] = {"lvalue required as left operand of assignment", "lvalue required as increment operand",
                           "lvalue required as decrement operand", "lvalue required as unary '&' operand",
                           "lvalue required in asm statement"};
  // The loop index is both the use code passed to lvalue_error and the position in lvalues, so the
  // array has to keep the order of the codes. 5 is the first code past the end and fails
  // internally.
  for (int use = 0; use < 5; ++use)
    EXPECT_THAT(reports([&] { lvalue_error(use); }), testing::HasSubstr(lvalues[use]));
  EXPECT_TRUE(internalFailure([&] { lvalue_error(5); }));
  // Internal failures end the compile, never the process; the next work runs.
  EXPECT_EQ(reports([&] { lvalue_error(kLvAssign); }).find("internal"), std::string::npos);
}

TEST_F(CommonServicesTest, BooleanIncrements) {
  tree b = var("b", t->glsl_type_bool);
  tree pre = boolean_increment(tree_code::preincrement_expr, b);
  ASSERT_EQ(tree_code_of(pre), tree_code::modify_expr);
  EXPECT_TRUE(tcommon(pre)->side_effects);
  // Incrementing a boolean gives true whatever it held before, so the stored value is a nonzero
  // constant and b is not read.
  EXPECT_TRUE(tree_is_integer_nonzero(tree_operand(pre, 1)));
  tree dec = boolean_increment(tree_code::predecrement_expr, b);
  // Decrementing is the same as negating: 1 - 1 is 0, and 0 - 1 is -1, which counts as true. The
  // old value matters here, unlike in the increment.
  EXPECT_EQ(tree_code_of(tree_operand(dec, 1)), tree_code::truth_not_expr);
  // (saved, (b = true, saved)): the old value, true stored.
  tree post = boolean_increment(tree_code::postincrement_expr, b);
  ASSERT_EQ(tree_code_of(post), tree_code::compound_expr);
  tree inner = tree_operand(post, 1);
  ASSERT_EQ(tree_code_of(inner), tree_code::compound_expr);
  // Both places must hold the very same node. It is evaluated first, before the store, and then
  // yields that saved value as the result; a separate read of b in the inner expression would see
  // the new value.
  EXPECT_EQ(tree_operand(post, 0), tree_operand(inner, 1));
  EXPECT_EQ(tree_code_of(tree_operand(inner, 0)), tree_code::modify_expr);
  EXPECT_TRUE(tcommon(post)->side_effects);
  EXPECT_TRUE(internalFailure([&] { boolean_increment(tree_code::plus_expr, b); }));
}

TEST_F(CommonServicesTest, NarrowedOperationsAndDecidedComparisons) {
  tree small = var("s", t->glsl_type_uint8);
  tree widened = build1_stat(tree_code::nop_expr, t->glsl_type_int, small);
  tree other = build1_stat(tree_code::nop_expr, t->glsl_type_int, var("o", t->glsl_type_uint8));
  // Both operands were widened from uint8, so the operation can be done in uint8. A constant
  // operand takes part if it fits the narrow type: 7 lies within 0..255, while 700 does not and
  // keeps the operation in int.
  EXPECT_EQ(glsl_narrow_binary_op_type(t->glsl_type_int, widened, other, false), t->glsl_type_uint8);
  EXPECT_EQ(glsl_narrow_binary_op_type(t->glsl_type_int, widened, icst(t->glsl_type_int, 7), false), t->glsl_type_uint8);
  EXPECT_EQ(glsl_narrow_binary_op_type(t->glsl_type_int, widened, icst(t->glsl_type_int, 700), false), t->glsl_type_int);
  struct Row {
    tree_code code;
    int64_t constant;
    int decided;  // -1 not decided, else the value
  };
  // The variable operand is a widened uint8, so it lies in 0..255. Against 300 the results of ==,
  // !=, < and > are therefore fixed, as is >= against -1. s < 10 depends on s and stays open.
  const Row rows[] = {
      {tree_code::eq_expr, 300, 0}, {tree_code::ne_expr, 300, 1}, {tree_code::lt_expr, 300, 1},
      {tree_code::gt_expr, 300, 0}, {tree_code::ge_expr, -1, 1},  {tree_code::lt_expr, 10, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << int(r.code) << " " << r.constant);
    // Operands, type and operator are passed by address and may be rewritten, which is why every
    // row starts from fresh local copies.
    tree op0 = widened, op1 = icst(t->glsl_type_int, r.constant), type = t->glsl_type_int;
    tree_code c = r.code;
    tree got = glsl_narrow_comparison(&op0, &op1, &type, &c);
    if (r.decided < 0) {
      EXPECT_EQ(got, nullptr);
      // An open comparison returns null and leaves its result in the rewritten arguments: the type
      // is now boolean and the operands are narrowed. The caller has to build the comparison from
      // those, not from its original operands.
      EXPECT_EQ(type, global_tree(kTreeGlobalBooleanType));
      EXPECT_EQ(tcommon(op0)->type, t->glsl_type_uint8);  // done in the narrow type
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(tree_is_integer_nonzero(got), r.decided == 1);
    }
  }
  // A constant first is mirrored to the second place.
  tree op0 = icst(t->glsl_type_int, 300), op1 = widened, type = t->glsl_type_int;
  tree_code c = tree_code::gt_expr;
  tree got = glsl_narrow_comparison(&op0, &op1, &type, &c);
  ASSERT_NE(got, nullptr);  // 300 > s: s < 300, always true
  EXPECT_TRUE(tree_is_integer_nonzero(got));
}

TEST_F(CommonServicesTest, PointerSums) {
  tree p = var("p", make_pointer_type(vec(4)));
  tree sum = glsl_pointer_int_sum(0, tree_code::plus_expr, p, icst(t->glsl_type_int, 2));
  ASSERT_EQ(tree_code_of(sum), tree_code::pointer_plus_expr);
  tree offset = tree_operand(sum, 1);
  ASSERT_EQ(tree_code_of(offset), tree_code::integer_cst);
  // The index is scaled by the size of the pointed-to type and folded to a constant: with a vec4
  // of 16 bytes, index 2 gives offset 32.
  EXPECT_EQ(int_cst_value(offset), 2 * type_size_in_bytes(vec(4)));
  EXPECT_EQ(tcommon(offset)->type, sizetype_node());
  // void pointers count in bytes, with a warning.
  tree v = var("v", make_pointer_type(t->glsl_type_void));
  std::string err = reports([&] { sum = glsl_pointer_int_sum(0, tree_code::minus_expr, v, icst(t->glsl_type_int, 3)); });
  EXPECT_THAT(err, testing::HasSubstr("warning: pointer of type 'void *' used in arithmetic"));
  ASSERT_EQ(tree_code_of(tree_operand(sum, 1)), tree_code::integer_cst);
  // The subtraction is carried by the sign of the offset. With a step of one byte, 3 becomes -3.
  EXPECT_EQ(int_cst_value(tree_operand(sum, 1)), -3);
}

TEST_F(CommonServicesTest, ArrayCompletion) {
  tree unsized = make_array_type(t->glsl_type_float, nullptr);
  // The values slot of an array type holds its index domain, whose max_value is the last index,
  // not the length. Three elements thus give 2, and an empty initialiser gives -1.
  auto maxOf = [](tree type) { return int_cst_value(tree_as<tree_type>(tree_as<tree_type>(type)->values)->max_value); };
  tree type = unsized;
  tree one = icst(t->glsl_type_int, 1);
  // The return value tells how the size was found: 0 from the constructor, 1 when the initialiser
  // is not a constructor, 2 when there is none. The int elements in a float array do no harm,
  // since the constructor's elements are just counted.
  EXPECT_EQ(glsl_complete_array_type(&type, ctor(unsized, {one, one, one}), false), 0);
  EXPECT_EQ(maxOf(type), 2);
  type = unsized;
  EXPECT_EQ(glsl_complete_array_type(&type, ctor(unsized, {}), false), 0);
  EXPECT_EQ(maxOf(type), -1);
  type = unsized;
  EXPECT_EQ(glsl_complete_array_type(&type, nullptr, false), 2);
  EXPECT_EQ(type, unsized);
  // The type is still unsized, as the previous check showed, so it needs no reset. With the last
  // argument true a missing initialiser gives an array of one element, though the result is still
  // 2.
  EXPECT_EQ(glsl_complete_array_type(&type, nullptr, true), 2);
  EXPECT_EQ(maxOf(type), 0);
  type = unsized;
  EXPECT_EQ(glsl_complete_array_type(&type, one, false), 1);
  // Qualifiers of the element come back on the completed type.
  type = make_array_type(make_qualified_type(t->glsl_type_float, kQualConst), nullptr);
  EXPECT_EQ(glsl_complete_array_type(&type, ctor(unsized, {one, one}), false), 0);
  // The qualifier is looked up on the element type, one level below the array type itself.
  EXPECT_EQ(type_qualifier_set(tcommon(type)->type), kQualConst);
  EXPECT_EQ(maxOf(type), 1);
}

TEST_F(CommonServicesTest, DeclarationQualifiersAndMain) {
  tree d = var("d", t->glsl_type_float);
  glsl_apply_type_quals_to_decl(kQualConst | kQualVolatile | kGlslQualOut, d);
  EXPECT_TRUE(tcommon(d)->readonly);
  // A volatile declaration is also marked as having side effects, so both flags have to be set
  // together.
  EXPECT_TRUE(tcommon(d)->volatile_flag && tcommon(d)->side_effects);
  EXPECT_EQ(glsl_decl_field_value(d, kDeclOut), 1u);
  EXPECT_EQ(glsl_decl_field_value(d, kDeclInout), 0u);
  tree p = make_decl_node(tree_code::parm_decl, id("p"), t->glsl_type_float);
  glsl_apply_type_quals_to_decl(kGlslQualInout, p);
  // inout sets its own flag and leaves kDeclOut at 0. Code that looks for parameters the callee
  // may write has to test both fields.
  EXPECT_EQ(glsl_decl_field_value(p, kDeclInout), 1u);
  EXPECT_EQ(glsl_decl_field_value(p, kDeclOut), 0u);
  EXPECT_THAT(reports([&] { glsl_apply_type_quals_to_decl(kQualRestrict, var("img", g->images[0])); }),
              testing::HasSubstr("error: invalid use of 'restrict'"));

  tree voidList = global_tree(kTreeGlobalVoidList);
  // The parameter list ends in the void node, which is not counted as a parameter; the list made
  // of that node alone is a main without parameters.
  auto mainWith = [&](tree params) {
    return make_decl_node(tree_code::function_decl, id("main"), make_function_type(t->glsl_type_int, params));
  };
  std::string err = reports([&] { glsl_check_main_parameters(mainWith(make_tree_list_with_chain(nullptr, t->glsl_type_int, voidList))); });
  EXPECT_THAT(err, testing::HasSubstr("takes only zero or two arguments"));
  // One int parameter is wrong in number but right in type, so the complaint about the first
  // argument has to be absent. The float case below is the one that draws it.
  EXPECT_EQ(err.find("first argument"), std::string::npos);
  EXPECT_EQ(reports([&] { glsl_check_main_parameters(mainWith(voidList)); }), "");
  err = reports([&] { glsl_check_main_parameters(mainWith(make_tree_list_with_chain(nullptr, t->glsl_type_float, voidList))); });
  EXPECT_THAT(err, testing::HasSubstr("first argument of 'main' should be 'int'"));
}

TEST_F(CommonServicesTest, ParseErrorMessagesDescribeTheToken) {
  tree a = icst(t->glsl_type_int, 'a'), control = icst(t->glsl_type_int, 1);
  struct Row {
    int32_t kind;
    tree value;
    const char* message;
  };
  // Character tokens print their value with the prefix of their kind, and a value that cannot be
  // printed appears as a hexadecimal escape, so 1 becomes \x1. A kind outside the known tokens
  // adds nothing to the message.
  const Row rows[] = {
      {kTokEof, nullptr, "error: expected identifier at end of input\n"},
      {kTokName, id("foo"), "error: expected identifier before 'foo'\n"},
      {kTokChar, a, "error: expected identifier before 'a'\n"},
      {kTokWchar, a, "error: expected identifier before L'a'\n"},
      {kTokChar32, control, "error: expected identifier before U'\\x1'\n"},
      {kTokString, nullptr, "error: expected identifier before string constant\n"},
      {kTokNumber, nullptr, "error: expected identifier before numeric constant\n"},
      {kTokPragma, nullptr, "error: expected identifier before '#pragma'\n"},
      {kTokPragmaEol, nullptr, "error: expected identifier before end of line\n"},
      {kTokCloseBrace, nullptr, "error: expected identifier before '}' token\n"},
      {glslpp_token_kind_count, nullptr, "error: expected identifier\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message);
    // The expected texts end in a newline, which pins the end of the message: the last row would
    // fail if anything followed "expected identifier".
    EXPECT_THAT(reports([&] { glsl_parse_error_message("expected identifier", r.kind, r.value); }),
                testing::HasSubstr(r.message));
  }
  // Printed through "%s": a "%" of the message prints as itself.
  EXPECT_THAT(reports([&] { glsl_parse_error_message("50% off", kTokEof, nullptr); }),
              testing::HasSubstr("error: 50% off at end of input\n"));
}

TEST_F(CommonServicesTest, BinaryOperationWarningsAndLabels) {
  real_number zero{};
  EXPECT_THAT(reports([&] { glsl_warn_div_by_zero(0, icst(t->glsl_type_int, 0)); }),
              testing::HasSubstr("warning: division by zero"));
  // Dividing by a floating-point zero is not reported; the warning is for integer constants.
  EXPECT_EQ(reports([&] { glsl_warn_div_by_zero(0, make_real_cst(t->glsl_type_float, &zero)); }), "");
  EXPECT_EQ(reports([&] { glsl_warn_div_by_zero(0, icst(t->glsl_type_int, 2)); }), "");
  st->typeck.skipEvaluation = 1;
  EXPECT_EQ(reports([&] { glsl_warn_div_by_zero(0, icst(t->glsl_type_int, 0)); }), "");
  st->typeck.skipEvaluation = 0;
  EXPECT_THAT(reports([&] { glsl_warn_char_subscript(var("c", t->glsl_type_char)); }),
              testing::HasSubstr("warning: array subscript has type 'char'"));
  // A constant index of type char is accepted silently, in contrast to the variable above: its
  // value is known, so the sign of char cannot surprise.
  EXPECT_EQ(reports([&] { glsl_warn_char_subscript(icst(t->glsl_type_char, 1)); }), "");
  tree label = make_decl_node(tree_code::label_decl, id("l"), nullptr);
  EXPECT_THAT(reports([&] { glsl_warn_unused_label(label); }), testing::HasSubstr("label 'l' declared but not defined"));
  // A label counts as defined once its initial value is set. The empty block merely fills that
  // slot and moves the label from the first message to the second.
  tree_as<tree_decl_common>(label)->initial = make_tree_node(tree_code::block);
  EXPECT_THAT(reports([&] { glsl_warn_unused_label(label); }), testing::HasSubstr("label 'l' defined but not used"));
  // The used flag is enough to silence the warning for a label that is defined.
  tcommon(label)->used = 1;
  EXPECT_EQ(reports([&] { glsl_warn_unused_label(label); }), "");
}

TEST_F(CommonServicesTest, OffsetofAndBindExpressions) {
  tree s = structType("S", {{"a", t->glsl_type_float}, {"b", vec(4)}});
  // The struct's values slot points to its first field and chain leads to the next, so this is the
  // field b.
  tree second = tcommon(tree_as<tree_type>(s)->values)->chain;
  // The operand has the classic offsetof shape, a member of a struct at address 0, so that the
  // member's address equals its offset.
  tree base = build1_stat(tree_code::indirect_ref, s, icst(make_pointer_type(s), 0));
  tree member = build3_stat(tree_code::component_ref, vec(4), base, second, nullptr);
  tree offset = glsl_fold_offsetof(member, nullptr);
  ASSERT_EQ(tree_code_of(offset), tree_code::integer_cst);
  // The expected offset is taken from the struct's layout rather than written as a number, so the
  // test does not depend on how vec4 is aligned.
  EXPECT_EQ(int_cst_value(offset), int_cst_value(field_byte_position(second)));
  EXPECT_EQ(tcommon(offset)->type, t->glsl_type_size);
  tree v = var("v", t->glsl_type_int);
  tree got = nullptr;
  EXPECT_THAT(reports([&] { got = glsl_fold_offsetof(v, nullptr); }),
              testing::HasSubstr("error: cannot apply 'offsetof' to static data member 'v'"));
  EXPECT_TRUE(is_error_mark(got));
  // A plain variable is a user error with a message, but a constant other than the null base
  // cannot come from a member access and ends in an internal failure.
  EXPECT_TRUE(internalFailure([&] { glsl_fold_offsetof(icst(t->glsl_type_int, 4), nullptr); }));
  // A bind expression holds the block's variables; without any it is the body.
  tree body = make_empty_statement();
  EXPECT_EQ(glsl_build_bind_expr(nullptr, body), body);
  tree bind = glsl_build_bind_expr(v, body);
  ASSERT_EQ(tree_code_of(bind), tree_code::bind_expr);
  EXPECT_EQ(tree_operand(bind, 0), v);
  // The variable is recorded twice, in the bind expression itself and in the block at operand 2;
  // the two have to agree.
  ASSERT_NE(tree_operand(bind, 2), nullptr);
  EXPECT_EQ(tree_as<tree_block>(tree_operand(bind, 2))->vars, v);
  // The mark is set even though the body is an empty statement.
  EXPECT_TRUE(tcommon(bind)->side_effects);
}

TEST_F(CommonServicesTest, HooksAndTheReset) {
  EXPECT_EQ(glsl_hook_return_null(vec(2)), nullptr);
  EXPECT_EQ(glsl_hook_return_first(vec(2)), vec(2));
  // c_expand_expr is expected to fail internally when called, even for a simple constant.
  EXPECT_TRUE(internalFailure([&] { c_expand_expr(icst(t->glsl_type_int, 1), nullptr, 0, 0, nullptr); }));
  EXPECT_EQ(lang_hooks.promoted_type_hook(t->glsl_type_float), t->glsl_type_double);
  // The table has to exist beforehand, or finding it null after the reset would prove nothing. The
  // depth is set to a nonzero value for the same reason.
  ASSERT_NE(st->trees.typeHashTable, nullptr);
  st->typeck.permissionDepth = 3;
  // The type table is dropped here, so the reset comes last and the test builds no types after it.
  glsl_fe_common_reset();
  EXPECT_EQ(st->trees.typeHashTable, nullptr);
  EXPECT_EQ(st->typeck.permissionDepth, 0);
}

}  // namespace
}  // namespace qmtest
