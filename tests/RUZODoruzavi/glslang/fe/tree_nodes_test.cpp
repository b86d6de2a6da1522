// Tree nodes: the code table, storage per code, the class defaults, the
// builders' flags, copies with their side tables, the shared integer
// constants, option nodes and the module's reset between compiles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "fe/tree.h"
#include "interface/rtl_dump.h"
#include "tree_fixture.h"

namespace qmtest {
namespace {

// Builds nodes through the tree module's own functions and then reads their fields back directly,
// so each default, flag and shared pointer is checked in the node itself. The first test needs no
// fixture, because it only reads constant tables. Nearly all the others use TreeTest, which starts
// the identifier pool and the module and registers int, unsigned int and the size type before the
// body runs. Refused input goes through internalFailure, which wants the call to escape and to
// report itself. The state shared throughout is st->trees, reached as b, whose uid counters and
// tables grow with the nodes built. The last test leaves single nodes behind and drives whole
// compiles.
TEST(TreeCodes, TheTableHasItsRowsWithNamesClassesAndOperands) {
  // The last row below has number 151, so the count is one past it. A new code changes this
  // number, the class totals below and the number of any code that follows it.
  EXPECT_EQ(kTreeCodeCount, 152);
  struct {
    tree_code code;
    int number;
    const char* name;
    tree_code_class cls;
    int operands;
  } const rows[] = {
      {tree_code::error_mark, 0, "error_mark", tree_code_class::exceptional, 0},
      {tree_code::integer_cst, 25, "integer_cst", tree_code_class::constant, 0},
      {tree_code::translation_unit_decl, 42, "translation_unit_decl",
       tree_code_class::declaration, 0},
      {tree_code::array_ref, 48, "array_ref", tree_code_class::reference, 4},
      {tree_code::call_expr, 60, "call_expr", tree_code_class::vl_exp, 3},
      {tree_code::ne_vec_expr, 104, "ne_vec_expr", tree_code_class::comparison, 2},
      {tree_code::case_label_expr, 133, "case_label_expr", tree_code_class::statement, 3},
      {tree_code::target_mem_ref, 140, "target_mem_ref", tree_code_class::reference, 7},
      {tree_code::dummy, 150, "@dummy", tree_code_class::exceptional, 0},
      {tree_code::compound_literal_expr, 151, "compound_literal_expr",
       tree_code_class::expression, 1},
  };
  // The row's number is compared with the enum value and then used as the index into three
  // parallel tables, so a table that has slipped by one entry against the enum fails on the rows
  // behind the slip.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(static_cast<int>(r.code), r.number);
    EXPECT_STREQ(kTreeCodeNames[r.number], r.name);
    EXPECT_EQ(kTreeCodeClasses[r.number], r.cls);
    EXPECT_EQ(kTreeCodeOperands[r.number], r.operands);
  }
  // Codes per class: 11 classes, every code in one.
  int perClass[11] = {};
  // The class value is itself the index, so the classes have to be numbered 0 to 10 in the order
  // in which the expected counts are listed.
  for (int i = 0; i < kTreeCodeCount; ++i) ++perClass[static_cast<int>(kTreeCodeClasses[i])];
  // exceptional, constant, type, declaration, reference, comparison, unary,
  // binary, statement, vl_exp, expression
  const int want[11] = {13, 5, 20, 13, 12, 7, 13, 26, 16, 1, 26};
  // The expected counts add up to the whole table: 13+5+20+13+12+7+13+26+16+1+26 = 152. A code
  // moved between classes therefore changes two of them.
  for (int k = 0; k < 11; ++k) EXPECT_EQ(perClass[k], want[k]) << "class " << k;
}

// A code alone is enough to size a fixed-length node, which is what tree_code_size answers.
// Strings, vectors and calls hold their length in the node, so they are measured with
// tree_node_size on a built node.
TEST_F(TreeTest, StorageOfEachKindOfCode) {
  struct {
    tree_code code;
    size_t bytes;
  } const sizes[] = {
      {tree_code::identifier_node, 120},
      {tree_code::error_mark, sizeof(tree_common)},
      {tree_code::integer_cst, sizeof(tree_common) + 16},
      {tree_code::integer_type, sizeof(tree_type)},
      {tree_code::var_decl, sizeof(tree_var_decl)},
      {tree_code::function_decl, sizeof(tree_function_decl)},
      {tree_code::field_decl, sizeof(tree_field_decl)},
      // The declarations without a size of their own take a type's.
      {tree_code::type_decl, sizeof(tree_type)},
      {tree_code::namespace_decl, sizeof(tree_type)},
      {tree_code::memory_partition_tag, sizeof(tree_type)},
      {tree_code::plus_expr, offsetof(tree_exp, operands) + 2 * sizeof(tree)},
      {tree_code::target_mem_ref, offsetof(tree_exp, operands) + 7 * sizeof(tree)},
      {tree_code::break_expr, offsetof(tree_exp, operands)},
      {tree_code::optimization_node, sizeof(tree_common) + 32},
  };
  // Expressions are sized by their operand count: plus_expr takes two pointers behind the header,
  // target_mem_ref seven, and break_expr none, so its size is just the offset at which operands
  // would begin.
  for (const auto& s : sizes)
    EXPECT_EQ(tree_code_size(s.code), s.bytes) << kTreeCodeNames[static_cast<int>(s.code)];
  // The language hooks publish the identifier's size as well. It is held against the struct here,
  // while the table above expects the plain number 120.
  EXPECT_EQ(lang_hooks.identifier_node_bytes, sizeof(tree_identifier));

  // Five characters take six bytes from the text offset on, indexes 0 to 5, so text[5] still lies
  // inside the node.
  tree five = make_string_cst(5, "hello");
  EXPECT_EQ(tree_node_size(five), offsetof(tree_string, text) + 6) << "the terminating zero";
  EXPECT_EQ(tree_as<tree_string>(five)->text[5], '\0');
  EXPECT_EQ(tree_node_size(make_tree_vec(3)), offsetof(tree_vec, elements) + 3 * sizeof(tree));
  // The count given here is that of all operand slots, not of call arguments: five slots are what
  // a call with two arguments uses.
  EXPECT_EQ(tree_node_size(build_vl_exp_stat(tree_code::call_expr, 5)),
            offsetof(tree_exp, operands) + 5 * sizeof(tree));

  // Variable-length codes have no fixed size; codes past the table have none.
  for (tree_code c : {tree_code::tree_vec, tree_code::string_cst, tree_code::call_expr,
                      tree_code::dummy, static_cast<tree_code>(200)})
    EXPECT_TRUE(internalFailure([&] { tree_code_size(c); }))
        << static_cast<int>(c);
}

TEST_F(TreeTest, NewNodesTakeTheirClassDefaults) {
  // The fixture has already made types, so the expected uid is read from the counter just before
  // the node is made instead of being written as a number.
  const uint32_t typeUid = b->nextTypeUid;
  tree t = make_tree_node(tree_code::real_type);
  tree_type* ty = tree_as<tree_type>(t);
  EXPECT_EQ(ty->uid, typeUid);
  EXPECT_EQ(b->nextTypeUid, typeUid + 1);
  EXPECT_EQ(ty->align, 8u);
  // A new type is its own main variant and its own canonical type; the two links point back at the
  // node and are not null.
  EXPECT_EQ(ty->main_variant, t);
  EXPECT_EQ(ty->canonical, t);
  EXPECT_EQ(ty->attributes, nullptr);

  // An arbitrary nonzero location, so that a locus taken from it can be told from a zeroed field.
  // It is put back to 0 once the three declarations exist.
  st->diagnostics.inputLocation = 77;
  const uint32_t declUid = b->nextDeclUid;
  tree v = make_tree_node(tree_code::var_decl);
  tree f = make_tree_node(tree_code::function_decl);
  tree m = make_tree_node(tree_code::name_memory_tag);
  st->diagnostics.inputLocation = 0;
  // All three declarations draw on one counter, the memory tag included, so the uids follow the
  // order in which the nodes were made above. Reordering those calls changes the expected offsets.
  EXPECT_EQ(tree_as<tree_decl_minimal>(v)->uid, declUid);
  EXPECT_EQ(tree_as<tree_decl_minimal>(f)->uid, declUid + 1);
  EXPECT_EQ(tree_as<tree_decl_minimal>(m)->uid, declUid + 2);
  EXPECT_EQ(tree_as<tree_decl_minimal>(v)->locus, 77u);
  EXPECT_EQ(tree_as<tree_decl_common>(v)->align, 1u);
  EXPECT_EQ(tree_as<tree_decl_common>(f)->align, 32u);
  EXPECT_EQ(tree_as<tree_decl_common>(f)->mode, 4) << "QI";
  EXPECT_EQ(tree_as<tree_decl_common>(v)->mode, 0);

  EXPECT_TRUE(tcommon(make_tree_node(tree_code::integer_cst))->constant);
  // No operand has been set on these nodes, so the flag can only come from the code. plus_expr
  // starts without it and gains it from an operand, as the builders' test shows.
  EXPECT_TRUE(tcommon(make_tree_node(tree_code::return_expr))->side_effects);
  EXPECT_TRUE(tcommon(make_tree_node(tree_code::postincrement_expr))->side_effects);
  EXPECT_TRUE(tcommon(make_tree_node(tree_code::modify_expr))->side_effects);
  EXPECT_FALSE(tcommon(make_tree_node(tree_code::plus_expr))->side_effects);
  EXPECT_FALSE(tcommon(make_tree_node(tree_code::compound_expr))->side_effects);

  // The declaration parts of a few codes.
  EXPECT_TRUE(tree_code_has_part(tree_code::var_decl, kDeclPartWithVisibility));
  EXPECT_FALSE(tree_code_has_part(tree_code::var_decl, kDeclPartNonCommon));
  EXPECT_FALSE(tree_code_has_part(tree_code::type_decl, kDeclPartWithRtl));
  EXPECT_TRUE(tree_code_has_part(tree_code::memory_partition_tag, kDeclPartMemoryTag));
  // Being a declaration does not give a code every declaration part: namespace_decl lacks even the
  // minimal one. Whether a field may be read has to be asked per part, not concluded from the kind
  // of node.
  EXPECT_FALSE(tree_code_has_part(tree_code::namespace_decl, kDeclPartMinimal));
  EXPECT_FALSE(tree_code_has_part(tree_code::field_decl, kDeclPartWithRtl));
}

// One integer_cst per type and value: small values in the type's cache,
// the others in the hash table.
TEST_F(TreeTest, IntegerConstantsAreSharedPerTypeAndValue) {
  // Enumerations and offsets get int's precision and sign, so a difference in how their constants
  // are stored comes from the type's code: offset caches -1 in slot 0 as int does, the enumeration
  // caches nothing.
  tree enumType = integerType(32, false, tree_code::enumeral_type);
  tree pointerType = make_tree_node(tree_code::pointer_type);
  tree boolType = integerType(1, true, tree_code::boolean_type);
  tree offsetType = integerType(32, false, tree_code::offset_type);
  const uint64_t all = ~uint64_t{0};
  // The slot follows from the type's sign. Signed types keep -1 in slot 0, so a value v sits at v
  // + 1: 5 in slot 6, 255 in slot 256. Unsigned types keep v at v, so 255 is in slot 255. Values
  // outside -1..255 or 0..255 are hashed, and so is anything but null for pointers and anything
  // but 0 and 1 for booleans.
  struct {
    const char* what;
    tree type;
    // low and high are the two halves of one wide value. -1 is all ones with high -1, and 2^64 is
    // low 0 with high 1. That last row looks like a plain 0 if only low is examined, so high has
    // to take part in choosing the slot.
    uint64_t low;
    int64_t high;
    int cacheSlot;  // -1: hashed
  } const rows[] = {
      {"5 of int", intType, 5, 0, 6},
      {"255 of int", intType, 255, 0, 256},
      {"-1 of int", intType, all, -1, 0},
      {"-2 of int", intType, all - 1, -1, -1},
      {"256 of int", intType, 256, 0, -1},
      {"1000 of int", intType, 1000, 0, -1},
      {"0 of unsigned", unsignedType, 0, 0, 0},
      {"255 of unsigned", unsignedType, 255, 0, 255},
      {"all ones of unsigned", unsignedType, 0xFFFFFFFFu, 0, -1},
      {"256 of unsigned", unsignedType, 256, 0, -1},
      {"-1 of offset", offsetType, all, -1, 0},
      {"null pointer", pointerType, 0, 0, 0},
      {"pointer 1", pointerType, 1, 0, -1},
      {"false", boolType, 0, 0, 0},
      {"true", boolType, 1, 0, 1},
      {"boolean 2", boolType, 2, 0, -1},
      {"enumerator 0", enumType, 0, 0, -1},
      {"enumerator 5", enumType, 5, 0, -1},
      {"2^64 of int", intType, 0, 1, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    tree c = build_int_cst_wide(r.type, r.low, r.high);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(build_int_cst_wide(r.type, r.low, r.high), c) << "shared";
    EXPECT_EQ(tree_code_of(c), tree_code::integer_cst);
    EXPECT_EQ(tree_type_of(c), r.type);
    EXPECT_EQ(tree_as<tree_int_cst>(c)->low, r.low);
    EXPECT_EQ(tree_as<tree_int_cst>(c)->high, r.high);
    EXPECT_TRUE(tcommon(c)->constant);
    EXPECT_FALSE(tcommon(c)->overflow) << "shared constants never carry overflow";
    // Read only after the build, because the first small constant of a type may be what creates
    // the cache.
    tree cache = tree_as<tree_type>(r.type)->values;
    if (r.cacheSlot >= 0) {
      // The overflow bit means different things by kind of node: on a constant it marks an
      // overflowed value, on a type it says that the values field holds the constant cache.
      ASSERT_TRUE(tcommon(r.type)->overflow) << "the cached-values flag";
      EXPECT_EQ(tree_as<tree_vec>(cache)->elements[r.cacheSlot], c);
    } else if (cache) {
      const tree_vec* v = tree_as<tree_vec>(cache);
      // The whole vector is searched, since a value cached by mistake could sit in any slot, not
      // just near the one it would map to.
      for (int32_t i = 0; i < v->length; ++i) EXPECT_NE(v->elements[i], c) << "slot " << i;
    }
  }
  // The lengths are the cached ranges: -1..255 makes 257 slots, 0..255 makes 256, a pointer has
  // just null, and a boolean has false and true.
  EXPECT_EQ(tree_as<tree_vec>(tree_as<tree_type>(intType)->values)->length, 257);
  EXPECT_EQ(tree_as<tree_vec>(tree_as<tree_type>(unsignedType)->values)->length, 256);
  EXPECT_EQ(tree_as<tree_vec>(tree_as<tree_type>(pointerType)->values)->length, 1);
  EXPECT_EQ(tree_as<tree_vec>(tree_as<tree_type>(boolType)->values)->length, 2);
  EXPECT_EQ(tree_as<tree_type>(enumType)->values, nullptr) << "enumerations have no cache";
  // The same value of two types is two nodes.
  EXPECT_NE(build_int_cst_wide(intType, 5, 0), build_int_cst_wide(unsignedType, 5, 0));
  // The two fives are kept apart by separate caches, but both thousands go to the hash table, so
  // there the type has to be part of the comparison as well as the value.
  EXPECT_NE(build_int_cst_wide(intType, 1000, 0), build_int_cst_wide(unsignedType, 1000, 0));
}

// A copy that kept the cache would hand out constants whose type is the type it was copied from.
// The copy therefore starts with the cached-values flag clear and no vector, and fills a cache of
// its own on the first request.
TEST_F(TreeTest, ACopiedTypeBuildsItsOwnConstantCache) {
  tree five = intCst(5);
  tree copy = copy_node_stat(intType);
  EXPECT_NE(tree_as<tree_type>(copy)->uid, tree_as<tree_type>(intType)->uid);
  EXPECT_FALSE(tcommon(copy)->overflow);
  EXPECT_EQ(tree_as<tree_type>(copy)->values, nullptr);
  tree copyFive = build_int_cst_wide(copy, 5, 0);
  EXPECT_NE(copyFive, five);
  EXPECT_EQ(tree_type_of(copyFive), copy);
  EXPECT_EQ(intCst(5), five) << "the original keeps its cache";
}

// build_int_cst_wide keeps the two words as given, even a value the type cannot hold, while the
// fitted forms first cut the value to the type's precision and extend it by its sign. Constants
// are shared, so comparing pointers compares type and value at once.
TEST_F(TreeTest, FittedConstantsAndTheHostIntegerForms) {
  tree schar = integerType(8, false);
  // In eight signed bits 255 has its top bit set and reads as -1, that is all ones in both words.
  EXPECT_EQ(build_int_cst_type(schar, 255), build_int_cst_wide(schar, ~uint64_t{0}, -1));
  EXPECT_EQ(build_int_cst_type(unsignedType, -1), build_int_cst_wide(unsignedType, 0xFFFFFFFFu, 0));
  // 0x17F keeps its low eight bits, 0x7F. The sign bit is clear, so the result is 127 with high 0.
  EXPECT_EQ(build_int_cst_wide_fitted(schar, 0x17F, 0), build_int_cst_wide(schar, 127, 0));
  // Null is treated differently by the two forms: this one falls back on the int type that the
  // fixture registered, while build_int_cst_type ends in an internal failure.
  EXPECT_EQ(build_host_int_constant(nullptr, -5), intCst(-5)) << "null means int";
  EXPECT_EQ(build_host_int_constant(unsignedType, 7), build_int_cst_wide(unsignedType, 7, 0));
}

TEST_F(TreeTest, ConstantsRefusedTypesAndCaches) {
  tree realType = make_tree_node(tree_code::real_type);
  EXPECT_TRUE(internalFailure([&] { build_int_cst_wide(nullptr, 1, 0); }));
  EXPECT_TRUE(internalFailure([&] { build_int_cst_wide(realType, 1, 0); }));
  EXPECT_TRUE(internalFailure([&] { build_int_cst_type(nullptr, 1); }));
  // A cache slot holding another value is a broken cache.
  tree two = intCst(2);
  // Slot 4 belongs to the value 3, since int's cache begins at -1. Building 2 first also gives
  // intType a vector to write into. The lookup of 3 then meets a node that says 2 and has to fail
  // instead of returning it.
  tree_as<tree_vec>(tree_as<tree_type>(intType)->values)->elements[4] = two;
  EXPECT_TRUE(internalFailure([&] { intCst(3); }));
}

// The builders combine flags from the operands. One operand with side-effects is enough to set
// side_effects, while constant and readonly need every operand that counts to qualify: a readonly
// variable plus a constant stays readonly, but adding a writable variable loses it.
TEST_F(TreeTest, ExpressionBuildersDeriveTheirFlags) {
  tree one = intCst(1), two = intCst(2);
  tree sum = build2_stat(tree_code::plus_expr, intType, one, two);
  EXPECT_TRUE(tcommon(sum)->constant);
  EXPECT_FALSE(tcommon(sum)->side_effects);
  EXPECT_TRUE(tcommon(sum)->readonly) << "constants count as readonly";
  tree ro = make_tree_node(tree_code::var_decl), rw = make_tree_node(tree_code::var_decl);
  tcommon(ro)->readonly = 1;
  EXPECT_TRUE(tcommon(build2_stat(tree_code::plus_expr, intType, ro, one))->readonly);
  EXPECT_FALSE(tcommon(build2_stat(tree_code::plus_expr, intType, ro, rw))->readonly);
  EXPECT_EQ(tree_operand(sum, 0), one);
  EXPECT_EQ(tree_operand(sum, 1), two);

  // An assignment keeps the side-effects of its code, whatever its operands.
  tree var = make_tree_node(tree_code::var_decl);
  tree assign = build2_stat(tree_code::modify_expr, intType, var, one);
  EXPECT_TRUE(tcommon(assign)->side_effects);
  EXPECT_TRUE(tcommon(build2_stat(tree_code::preincrement_expr, intType, var, one))->side_effects);
  tree withAssign = build2_stat(tree_code::plus_expr, intType, assign, two);
  // The flags climb one level per build: the sum takes them from the assignment node, not from the
  // variable below it. An expression therefore has to be built from the leaves up.
  EXPECT_TRUE(tcommon(withAssign)->side_effects);
  EXPECT_FALSE(tcommon(withAssign)->constant);
  EXPECT_FALSE(tcommon(build2_stat(tree_code::compound_expr, intType, one, two))->constant)
      << "only comparisons and binary codes start constant";
  EXPECT_TRUE(tcommon(build2_stat(tree_code::lt_expr, intType, one, two))->constant);
  // Type operands do not count.
  EXPECT_TRUE(tcommon(build2_stat(tree_code::plus_expr, intType, intType, one))->constant);

  // A conditional in statement form always has side-effects.
  tree cond = build2_stat(tree_code::lt_expr, intType, one, two);
  // Only the first of these four gets the flag without an operand that carries it: its type is
  // void and both arms are missing. With a void type and one arm present the flag is derived from
  // the operands again, and a constant arm leaves it clear.
  EXPECT_TRUE(tcommon(build3_stat(tree_code::cond_expr, voidType, cond, nullptr, nullptr))->side_effects);
  EXPECT_FALSE(tcommon(build3_stat(tree_code::cond_expr, intType, cond, one, two))->side_effects);
  EXPECT_FALSE(tcommon(build3_stat(tree_code::cond_expr, voidType, cond, one, nullptr))->side_effects);
  EXPECT_TRUE(tcommon(build3_stat(tree_code::cond_expr, intType, cond, assign, two))->side_effects);

  // build1_stat: constants propagate through unary codes; dereferences are
  // never readonly; statements always have side-effects; references of a
  // volatile object are volatile.
  tree negated = build1_stat(tree_code::negate_expr, intType, one);
  EXPECT_TRUE(tcommon(negated)->constant);
  EXPECT_FALSE(tcommon(build1_stat(tree_code::negate_expr, intType, var))->constant);
  tree pointer = make_tree_node(tree_code::pointer_type);
  // The variable's own flags change from here on, and each check builds a new node, since a
  // builder takes the operand's flags at the moment of the build.
  tcommon(var)->readonly = 1;
  // A readonly pointer says nothing about the object it points to, so the dereference must not
  // inherit the flag. The conversion below still yields the same value and does.
  EXPECT_FALSE(tcommon(build1_stat(tree_code::indirect_ref, intType, var))->readonly);
  EXPECT_TRUE(tcommon(build1_stat(tree_code::nop_expr, intType, var))->readonly);
  EXPECT_TRUE(tcommon(build1_stat(tree_code::return_expr, voidType, nullptr))->side_effects);
  tcommon(var)->volatile_flag = 1;
  // A view conversion or a component still names the volatile object itself, so the access has to
  // stay volatile. A nop_expr yields only a converted value and drops the flag.
  EXPECT_TRUE(tcommon(build1_stat(tree_code::view_convert_expr, intType, var))->volatile_flag);
  EXPECT_FALSE(tcommon(build1_stat(tree_code::nop_expr, intType, var))->volatile_flag);
  EXPECT_TRUE(tcommon(build3_stat(tree_code::component_ref, intType, var, nullptr, nullptr))
                  ->volatile_flag);
  tree function = make_tree_node(tree_code::function_decl);
  // A function's address does not change while the program runs, so it counts as constant. A
  // local's address depends on its frame.
  EXPECT_TRUE(tcommon(build1_stat(tree_code::addr_expr, pointer, function))->constant);
  EXPECT_FALSE(tcommon(build1_stat(tree_code::addr_expr, pointer, var))->constant)
      << "the address of a local";

  tree four = build4_stat(tree_code::array_ref, intType, var, assign, nullptr, nullptr);
  // The two flags come from different operands: side_effects from the assignment used as the
  // index, volatile from the array operand.
  EXPECT_TRUE(tcommon(four)->side_effects);
  EXPECT_TRUE(tcommon(four)->volatile_flag);

  // build_nt sets neither type nor flags.
  tree nt = build_nt(tree_code::plus_expr, assign, two);
  EXPECT_EQ(tree_type_of(nt), nullptr);
  // The first operand does have side-effects, so a clear flag here shows that nothing was derived
  // from it.
  EXPECT_FALSE(tcommon(nt)->side_effects);
  EXPECT_EQ(tree_operand(nt, 0), assign);
  EXPECT_EQ(tree_operand(nt, 1), two);
}

TEST_F(TreeTest, BuildersRefuseWrongOperandCountsAndClasses) {
  tree one = intCst(1);
  tree pointer = make_tree_node(tree_code::pointer_type);
  tree_as<tree_type>(pointer)->precision = 32;
  // The pointer arithmetic rows are judged by the operands' types, so p and r are variables given
  // a pointer and a real type by hand.
  tree p = make_tree_node(tree_code::var_decl);
  tcommon(p)->type = pointer;
  tree realType = make_tree_node(tree_code::real_type);
  tree r = make_tree_node(tree_code::var_decl);
  tcommon(r)->type = realType;
  struct {
    const char* what;
    // A plain function pointer, so the lambdas cannot capture anything and receive the prepared
    // operands as arguments.
    tree (*build)(tree one, tree p, tree r, tree pointer);
  } const rows[] = {
      {"build0 of a unary code", [](tree, tree, tree, tree) { return build0_stat(tree_code::negate_expr, nullptr); }},
      {"build1 of a binary code", [](tree o, tree, tree, tree) { return build1_stat(tree_code::plus_expr, nullptr, o); }},
      {"build2 of a unary code", [](tree o, tree, tree, tree) { return build2_stat(tree_code::negate_expr, nullptr, o, o); }},
      {"build3 of a call", [](tree o, tree, tree, tree) { return build3_stat(tree_code::call_expr, nullptr, o, o, o); }},
      {"build4 of cond_expr", [](tree o, tree, tree, tree) { return build4_stat(tree_code::cond_expr, nullptr, o, o, o, o); }},
      {"build_nt of a call", [](tree o, tree, tree, tree) { return build_nt(tree_code::call_expr, o, o, o); }},
      {"vl_exp of a binary code", [](tree, tree, tree, tree) { return build_vl_exp_stat(tree_code::plus_expr, 2); }},
      {"vl_exp without operands", [](tree, tree, tree, tree) { return build_vl_exp_stat(tree_code::call_expr, 0); }},
      {"pointer sum of a variable", [](tree o, tree p, tree, tree ptr) { return build2_stat(tree_code::plus_expr, ptr, p, o); }},
      {"pointer_plus of a real offset", [](tree, tree p, tree r, tree ptr) { return build2_stat(tree_code::pointer_plus_expr, ptr, p, r); }},
      {"pointer_plus of an integer base", [](tree o, tree, tree, tree ptr) { return build2_stat(tree_code::pointer_plus_expr, ptr, o, o); }},
      {"copy of a statement list", [](tree, tree, tree, tree) { return copy_node_stat(make_tree_node(tree_code::statement_list)); }},
  };
  // Each refusal escapes from the middle of a builder and the next row builds on the same module,
  // so a refused build also has to leave the module usable.
  for (const auto& row : rows)
    EXPECT_TRUE(internalFailure([&] { row.build(one, p, r, pointer); })) << row.what;
  // What the checks allow.
  EXPECT_NE(build2_stat(tree_code::plus_expr, pointer, one, one), nullptr);
  // Adding in a pointer type with plus_expr passes above because both operands are constants. A
  // variable base such as p has to go through pointer_plus_expr with an integer offset.
  EXPECT_NE(build2_stat(tree_code::pointer_plus_expr, pointer, p, one), nullptr);
}

TEST_F(TreeTest, CallsCountTheirOperandsAndTakeSideEffects) {
  tree function = declNamed(tree_code::function_decl, "f");
  tree pointer = make_tree_node(tree_code::pointer_type);
  tree address = build1_stat(tree_code::addr_expr, pointer, function);
  tree args[2] = {intCst(1), intCst(2)};
  tree call = make_call_expr_from_array(intType, address, 2, args);
  // Three slots come before the arguments: the operand count, the callee's address and one left
  // null here. Two arguments make 3 + 2 = 5, and argument i is operand 3 + i.
  ASSERT_EQ(tree_operand_length(call), 5);
  // The count is a constant of the registered size type. A 5 of int would be another node, and
  // this pointer comparison would fail.
  EXPECT_EQ(tree_operand(call, 0), build_int_cst_wide(sizeType, 5, 0));
  EXPECT_EQ(tree_operand(call, 1), address);
  EXPECT_EQ(tree_operand(call, 2), nullptr);
  EXPECT_EQ(tree_operand(call, 3), args[0]);
  EXPECT_EQ(tree_operand(call, 4), args[1]);
  EXPECT_TRUE(tcommon(call)->side_effects) << "a plain function may do anything";

  // The call looks through the address to the function's flags when it is built. Each change of
  // flags here is therefore followed by a new call, and the first call keeps what it had.
  tree_as<tree_function_decl>(function)->function_flags2 |= 1u << 4;  // pure
  EXPECT_FALSE(tcommon(make_call_expr_from_array(intType, address, 2, args))->side_effects);
  tree var = make_tree_node(tree_code::var_decl);
  tree withEffect[1] = {build2_stat(tree_code::modify_expr, intType, var, args[0])};
  // The callee is still pure, so the flag can only come from the argument, which is an assignment.
  EXPECT_TRUE(tcommon(make_call_expr_from_array(intType, address, 1, withEffect))->side_effects);
  tree_as<tree_function_decl>(function)->function_flags2 |= 1u << 5;  // looping
  // A pure function that may loop forever cannot be dropped like other pure calls, so its call
  // counts as having side-effects even without arguments.
  EXPECT_TRUE(tcommon(make_call_expr_from_array(intType, address, 0, nullptr))->side_effects);
  // Clears pure and looping together, so that the readonly bit alone has to account for the next
  // result.
  tree_as<tree_function_decl>(function)->function_flags2 = 0;
  tcommon(function)->readonly = 1;  // const
  EXPECT_FALSE(tcommon(make_call_expr_from_array(intType, address, 0, nullptr))->side_effects);
}

// Value expression, priority and restrict base live in tables outside the node, found by the
// declaration. Copying the node's bytes would carry the flags that announce the entries but not
// the entries, so the copy needs its own under its own key.
TEST_F(TreeTest, ACopiedVariableKeepsItsSideTableEntries) {
  tree v = declNamed(tree_code::var_decl, "v");
  tree value = intCst(9), base = make_tree_node(tree_code::var_decl);
  decl_value_expr_insert(v, value);
  tree_as<tree_decl_common>(v)->flags2 |= kDeclHasValueExpr;
  decl_init_priority_insert(v, 300);
  decl_restrict_base_insert(v, base);
  tree_as<tree_var_decl>(v)->var_flags |= kVarInitPriority | kVarRestrictBase;
  // Set only to see them cleared in the copy: a kept chain would tie the copy into the list of the
  // node it came from, and a kept visited mark would make a walk skip it.
  tcommon(v)->chain = value;
  tcommon(v)->visited = 1;

  tree copy = copy_node_stat(v);
  EXPECT_NE(tree_as<tree_decl_minimal>(copy)->uid, tree_as<tree_decl_minimal>(v)->uid);
  EXPECT_EQ(tree_as<tree_decl_minimal>(copy)->name, tree_as<tree_decl_minimal>(v)->name);
  EXPECT_EQ(tcommon(copy)->chain, nullptr);
  EXPECT_FALSE(tcommon(copy)->visited);
  EXPECT_EQ(decl_value_expr_lookup(copy), value);
  EXPECT_EQ(decl_init_priority_lookup(copy), 300);
  EXPECT_EQ(decl_restrict_base_lookup(copy), base);
  EXPECT_TRUE(tree_as<tree_decl_common>(copy)->flags2 & kDeclHasValueExpr);

  // A variable without entries answers none and the default priority.
  tree plain = make_tree_node(tree_code::var_decl);
  EXPECT_EQ(decl_value_expr_lookup(plain), nullptr);
  // 65535 stands for a variable without a priority, so callers get a number and not a failure when
  // there is no entry.
  EXPECT_EQ(decl_init_priority_lookup(plain), 65535);
  EXPECT_EQ(decl_restrict_base_lookup(copy_node_stat(plain)), nullptr);
  // An insert replaces the entry.
  decl_value_expr_insert(v, base);
  EXPECT_EQ(decl_value_expr_lookup(v), base);
  // The default is for variables only. A parameter is refused with an internal failure.
  EXPECT_TRUE(internalFailure([&] { decl_init_priority_lookup(make_tree_node(tree_code::parm_decl)); }));

  // Other nodes copy byte for byte, strings with their bytes.
  tree text = make_string_cst(3, "abc");
  tree textCopy = copy_node_stat(text);
  // Four bytes are compared for three characters, so the terminating zero has to be copied too.
  EXPECT_EQ(memcmp(tree_as<tree_string>(textCopy)->text, "abc", 4), 0);
}

TEST_F(TreeTest, OptionNodesAreInternedByTheirPayload) {
  tree first = intern_optimization_node();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(tree_code_of(first), tree_code::optimization_node);
  EXPECT_EQ(intern_optimization_node(), first);
  // The spare is a node kept ready for the next interning. Once it has been handed out it must be
  // replaced, or the next call could write other options over a node already in use.
  EXPECT_NE(b->spareOptimization, first);
  st->options.words.flag_wrapv = 1;
  tree other = intern_optimization_node();
  EXPECT_NE(other, first);
  // The flag set above lands in the last word but one of the stored payload, so adding or
  // reordering option words moves this index.
  EXPECT_EQ(tree_as<tree_optimization_option>(other)->options.words[kOptimisationWords - 2], 1);
  st->options.words.flag_wrapv = 0;
  // With the flag back at 0 the payload equals the first one again, and the first node is found
  // although another was interned in between.
  EXPECT_EQ(intern_optimization_node(), first);
  tree target = intern_target_option_node();
  EXPECT_EQ(tree_code_of(target), tree_code::target_option_node);
  EXPECT_EQ(intern_target_option_node(), target);
}

TEST_F(TreeTest, TheResetStartsTheNextCompileAfresh) {
  // Leaves a cached constant and an advanced declaration counter behind, so that the reset has
  // something to undo.
  intCst(0);
  make_tree_node(tree_code::var_decl);
  tree_module_reset();
  EXPECT_EQ(b->intCstTable, nullptr);
  EXPECT_EQ(b->typeHashTable, nullptr);
  EXPECT_EQ(b->spareIntCst, nullptr);
  EXPECT_EQ(b->globals[kTreeGlobalSizeType], nullptr);
  EXPECT_EQ(b->integerTypes[kIntegerTypeInt], nullptr);
  tree_module_reset();  // twice is harmless
  tree_module_init();
  // After the restart declarations count from 0 but types from 1.
  EXPECT_EQ(b->nextDeclUid, 0u);
  EXPECT_EQ(b->nextTypeUid, 1u);
  tree d = make_tree_node(tree_code::parm_decl);
  EXPECT_EQ(tree_as<tree_decl_minimal>(d)->uid, 0);
  // The fixture's types belong to the run before the reset and the module's entries for them are
  // gone, so int is made and registered again before any constant of it is asked for.
  intType = integerType(32, false);
  EXPECT_EQ(tree_as<tree_type>(intType)->uid, 1u);
  b->integerTypes[kIntegerTypeInt] = intType;
  tree zero = intCst(0);
  // Zero sits in slot 1 behind -1, in a cache that belongs to the new type.
  EXPECT_EQ(tree_as<tree_vec>(tree_as<tree_type>(intType)->values)->elements[1], zero);
  b->globals[kTreeGlobalSizeType] = sizeType = integerType(32, true);
}

TEST_F(TreeTest, StatisticsNameTheTables) {
  testing::internal::CaptureStderr();
  tree_report_statistics();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, testing::StartsWith("\n??? tree nodes created\n\n(No per-node statistics)\n"
                                       "Type hash: size "));
  EXPECT_THAT(out, testing::HasSubstr("\nDECL_VALUE_EXPR  hash: size "));
  // This table has no line in the report until something has been inserted, so the same report is
  // taken again after an insert below.
  EXPECT_THAT(out, testing::Not(testing::HasSubstr("RESTRICT_BASE")));
  decl_restrict_base_insert(make_tree_node(tree_code::var_decl), intType);
  testing::internal::CaptureStderr();
  tree_report_statistics();
  out = testing::internal::GetCapturedStderr();
  EXPECT_THAT(out, testing::HasSubstr("RESTRICT_BASE    hash: size "));
  EXPECT_THAT(out, testing::HasSubstr(", 1 elements, "));
}

TEST_F(TreeTest, TheDriversAccessorsReadTheNodes) {
  tree v = declNamed(tree_code::var_decl, "v");
  tree f = make_tree_node(tree_code::function_decl);
  tree td = make_tree_node(tree_code::type_decl);
  tree id = identifier_from_string("name");
  struct {
    tree node;
    bool decl, var, function, type, typeDecl, identifier;
  } const rows[] = {
      {v, true, true, false, false, false, false},
      {f, true, false, true, false, false, false},
      {td, true, false, false, false, true, false},
      {intType, false, false, false, true, false, false},
      {id, false, false, false, false, false, true},
      {intCst(1), false, false, false, false, false, false},
      {nullptr, false, false, false, false, false, false},
  };
  for (const auto& r : rows) {
    // The last row is null, and its code must not be read just to label the trace.
    SCOPED_TRACE(r.node ? kTreeCodeNames[static_cast<int>(tree_code_of(r.node))] : "null");
    EXPECT_EQ(tree_is_decl(r.node), r.decl);
    EXPECT_EQ(tree_is_var_decl(r.node), r.var);
    EXPECT_EQ(tree_is_function_decl(r.node), r.function);
    EXPECT_EQ(tree_is_type(r.node), r.type);
    EXPECT_EQ(tree_is_type_decl(r.node), r.typeDecl);
    EXPECT_EQ(tree_is_identifier(r.node), r.identifier);
  }
  EXPECT_STREQ(identifier_text(id), "name");
  EXPECT_STREQ(identifier_text(tree_decl_name(v)), "v");
  // A declaration without a name answers null, whereas identifier_text turns a node that is no
  // identifier into an empty string.
  EXPECT_EQ(tree_decl_name(f), nullptr);
  EXPECT_STREQ(identifier_text(v), "") << "not an identifier";
}

// An internal failure of the tree module inside a compile fails that compile
// alone: the process goes on, the tables go with the compile and the next
// compile on the thread succeeds.
TEST_F(FeTest, AnInternalFailureOfTheTreeModuleFailsOnlyItsCompile) {
  const char* const source[] = {"void main() {}\n"};
  // The compiles run without the fixture's diagnostic context. It and the heap are started again
  // at the end of the test, before tear-down.
  diagnostic_context_release();
  auto compile = [&] {
    set_compile_language(0, 0);
    testing::internal::CaptureStderr();
    const int32_t failed = compile_glsl_unit(1, source);
    const std::string err = testing::internal::GetCapturedStderr();
    // The finished unit is released after a failed compile as well, and the pointer is cleared so
    // that nothing can release it a second time.
    release_unit_dump(s->finishedUnit);
    s->finishedUnit = nullptr;
    return std::make_pair(failed, err);
  };
  // The hook runs inside the compile once parsing is done. A constant without a type is a sure way
  // into the module's internal failure.
  st->failure.afterParseHook = [] { build_int_cst_wide(nullptr, 1, 0); };
  auto [failed, err] = compile();
  // Cleared before the second compile, which would otherwise fail in the same way.
  st->failure.afterParseHook = nullptr;
  EXPECT_EQ(failed, 1);
  EXPECT_THAT(err, testing::HasSubstr("internal compiler error"));
  EXPECT_THAT(err, testing::HasSubstr("build_int_cst_wide"));
  EXPECT_EQ(st->trees.intCstTable, nullptr);
  // 1 is the counter's starting value, so the failed compile went through the module's reset as
  // well.
  EXPECT_EQ(st->trees.nextTypeUid, 1u);
  EXPECT_EQ(compile().first, 0);
  gc_init();
  diagnostic_context_init();
}

}  // namespace
}  // namespace qmtest
