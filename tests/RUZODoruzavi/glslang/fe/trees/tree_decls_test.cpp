// Declarations, lists and attributes, and the expression utilities: save
// expressions, stable references, invariance, static objects, placeholders,
// callees, the widening strip and the tree walks.
#include <vector>

#include "fe/containers.h"
#include "fe/preprocessor.h"
#include "types_fixture.h"

namespace qmtest {
namespace {

class DeclarationsTest : public TypesTest {
 protected:
  tree var(const char* name, tree type) { return make_decl_node(tree_code::var_decl, identifier_from_string(name), type); }
  // The name becomes the list node's purpose and the arguments its value. The result is a single
  // node with no successor, so it serves as a one-attribute list or as the tail of a longer one.
  tree attr(const char* name, tree args = nullptr) { return make_tree_list(identifier_from_string(name), args); }
};

TEST_F(DeclarationsTest, NewVariablesAreLaidOut) {
  tree v = var("m", make_matrix_type_by_count(vec(4), 4));
  // Four columns of vec4 take 4 * 16 = 64 bytes. size_unit counts bytes while align counts bits,
  // so 128 below means 16 bytes.
  EXPECT_EQ(tree_as<tree_decl_common>(v)->mode, V4V4SFmode);
  EXPECT_EQ(low(tree_as<tree_decl_common>(v)->size_unit), 64u);
  EXPECT_EQ(tree_as<tree_decl_common>(v)->align, 128u);
  tree label = make_artificial_label();
  EXPECT_EQ(tree_code_of(label), tree_code::label_decl);
  EXPECT_TRUE(tree_as<tree_decl_common>(label)->flags1 & kDeclArtificial);
  EXPECT_EQ(tree_type_of(label), global_tree(kTreeGlobalVoidType));
}

TEST_F(DeclarationsTest, EnclosingFunctionsAndContexts) {
  tree fn = make_decl_node(tree_code::function_decl, identifier_from_string("f"),
                           make_function_type_from_list(global_tree(kTreeGlobalVoidType), nullptr));
  tree block = make_tree_node(tree_code::block);
  // Links the block to its function, which gives the lookup below a path of two steps: from the
  // variable's context to the block, then from the block's supercontext to fn.
  tree_as<tree_block>(block)->supercontext = fn;
  tree v = var("x", floatType);
  tree_as<tree_decl_minimal>(v)->context = block;
  EXPECT_EQ(enclosing_function_decl(v), fn);
  EXPECT_EQ(enclosing_function_decl(error_mark_node()), nullptr);
  // Unlike enclosing_function_decl, this gives the immediate context and does not climb past the
  // block.
  EXPECT_EQ(tree_context_of(v), block);
  EXPECT_EQ(enclosing_function_decl(var("global", floatType)), nullptr);
}

TEST_F(DeclarationsTest, SourceLocations) {
  const source_location_info none = decode_source_location(0);
  EXPECT_EQ(none.file, nullptr);
  EXPECT_EQ(none.line, 0);
  EXPECT_EQ(decode_source_location(12345).file, nullptr);  // no line maps
  tree e = build2_stat(tree_code::plus_expr, intType, var("a", intType), intCst(1));
  const uint32_t where = 77;
  // The location is passed by pointer so that null can mean "no location": the second call below
  // resets the stored value from 77 to 0.
  set_expr_locus(e, &where);
  EXPECT_EQ(tree_source_location(e), 77u);
  set_expr_locus(e, nullptr);
  EXPECT_EQ(tree_source_location(e), 0u);
  set_expr_location_if_expr(intCst(1), 5);  // not an expression: nothing happens
  set_expr_location_if_expr(e, 9);
  EXPECT_EQ(tree_source_location(e), 9u);
}

TEST_F(DeclarationsTest, LocationsDecodeThroughTheLineMaps) {
  glslpp_line_maps maps{};
  glslpp_line_maps_init(&maps);
  glslpp_line_maps_add(&maps, 0, 0, "shader.vert", 1);
  const uint32_t location = glslpp_line_start(&maps, 7, 10) + 3;
  // decode_source_location takes only the number and finds the maps through the compiler state, so
  // they must be installed before the first decode.
  st->preprocessor.lineMaps = &maps;
  const source_location_info at = decode_source_location(location);
  EXPECT_STREQ(at.file, "shader.vert");
  EXPECT_EQ(at.line, 7);
  EXPECT_EQ(at.column, 3);
  tree v = var("v", floatType);
  tree_as<tree_decl_minimal>(v)->locus = location;
  EXPECT_STREQ(tree_decl_source_file(v), "shader.vert");
  EXPECT_EQ(tree_decl_source_line(v), 7);
  const std::string err = reports([&] { report_error_at(location, "bad %s", "thing"); });
  EXPECT_THAT(err, testing::HasSubstr("shader.vert:7:"));
  // maps is a local of this test, so the state must let go of it before it is freed and goes out
  // of scope; otherwise a later decode would follow a dangling pointer.
  st->preprocessor.lineMaps = nullptr;
  glslpp_line_maps_free(&maps);
}

TEST_F(DeclarationsTest, ListsAndTheirCircles) {
  EXPECT_EQ(list_length(nullptr), 0);
  tree a = make_tree_list_with_chain(nullptr, intCst(1), make_tree_list(nullptr, intCst(2)));
  EXPECT_EQ(chainon(a, nullptr), a);
  EXPECT_EQ(chainon(nullptr, a), a);
  tree c = make_tree_list(nullptr, intCst(3));
  // Appends in place: a itself grows from two nodes to three, and the checks below rely on that.
  EXPECT_EQ(chainon(a, c), a);
  EXPECT_EQ(list_length(a), 3);
  EXPECT_EQ(chain_last_node(a), c);
  EXPECT_EQ(list_find_purpose(nullptr, a), a);
  // Appending a list to itself would close it into a circle, so it must end in an internal
  // failure.
  EXPECT_TRUE(internalFailure([&] { chainon(a, a); }));
  // The reversal reuses the nodes. The old tail c becomes the head and a is now the last node, so
  // a no longer stands for the whole list.
  tree r = reverse_tree_chain(a);
  EXPECT_EQ(r, c);
  EXPECT_EQ(list_length(r), 3);
  tree circle = make_tree_list(nullptr, nullptr);
  tcommon(circle)->chain = circle;
  EXPECT_TRUE(internalFailure([&] { list_length(circle); }));
  tree loop = make_tree_list_with_chain(nullptr, nullptr, make_tree_list_with_chain(nullptr, nullptr, make_tree_list(nullptr, nullptr)));
  // Links the third node back to the second, giving 1 -> 2 -> 3 -> 2. The head is outside the
  // circle, so a check that only watches for a return to the head would never end here.
  tcommon(tcommon(tcommon(loop)->chain)->chain)->chain = tcommon(loop)->chain;
  EXPECT_TRUE(internalFailure([&] { list_length(loop); }));
}

TEST_F(DeclarationsTest, AttributeNamesWithAndWithoutUnderscores) {
  tree plain = attr("may_alias"), dressed = attr("__may_alias__");
  EXPECT_EQ(lookup_attribute("may_alias", plain), plain);
  EXPECT_EQ(lookup_attribute("may_alias", dressed), dressed);
  // The underscores are optional on the asking side too, not only in the stored attribute.
  EXPECT_EQ(lookup_attribute("__may_alias__", plain), plain);
  EXPECT_EQ(lookup_attribute("aligned", plain), nullptr);
  EXPECT_FALSE(attribute_name_matches_p("may_alias", intCst(1)));
  // A name with a single leading underscore is neither the plain nor the dressed spelling, and
  // asking for it is an internal failure, not a miss.
  EXPECT_TRUE(internalFailure([&] { lookup_attribute("_may_alias", plain); }));
  // The purpose of an attribute node must be an identifier. The lookup fails hard on a constant
  // there, whereas attribute_name_matches_p above just answers false.
  EXPECT_TRUE(internalFailure([&] { lookup_attribute("x", make_tree_list(intCst(1), nullptr)); }));
}

TEST_F(DeclarationsTest, AttributeContainmentAndMerging) {
  tree a = make_tree_list_with_chain(identifier_from_string("aligned"), make_tree_list(nullptr, intCst(16)), attr("may_alias"));
  // The argument list is built separately from the one in a, so containment has to compare names
  // and argument values, not list nodes.
  tree b = attr("aligned", make_tree_list(nullptr, intCst(16)));
  EXPECT_TRUE(attribute_list_contains_p(a, b));   // every attribute of b is in a
  EXPECT_FALSE(attribute_list_contains_p(b, a));
  EXPECT_FALSE(attribute_lists_equal_p(a, b));
  // The name matches but the argument does not (8 against 16), so the attribute counts as a
  // different one.
  EXPECT_FALSE(attribute_list_contains_p(a, attr("aligned", make_tree_list(nullptr, intCst(8)))));
  EXPECT_EQ(merge_attribute_lists(a, a), a);
  EXPECT_EQ(merge_attribute_lists(a, b), a);
  // When one list contains the other, the containing list is returned as it is, whichever side it
  // was passed on.
  EXPECT_EQ(merge_attribute_lists(b, a), a);
  EXPECT_EQ(merge_attribute_lists(nullptr, b), b);
  tree c = attr("unused");
  tree m = merge_attribute_lists(a, c);
  EXPECT_EQ(list_length(m), 3);
  EXPECT_NE(m, c);  // copied to the front of the longer list
  // The merged list ends in a itself, not in a copy, so a later change to a would show through m.
  // Only the node from c is copied, which is why c's own chain stays null.
  EXPECT_EQ(tcommon(m)->chain, a);
  EXPECT_EQ(tcommon(c)->chain, nullptr);
}

TEST_F(DeclarationsTest, SideTablesAndPriorities) {
  tree v = var("v", floatType);
  EXPECT_EQ(decl_value_expr_lookup(v), nullptr);
  decl_value_expr_insert(v, intCst(1));
  decl_value_expr_insert(v, intCst(2));
  // The second insert replaces the first. The comparison is of node pointers, so it also needs
  // intCst(2) to give the same node each time.
  EXPECT_EQ(decl_value_expr_lookup(v), intCst(2));
  // 65535 is the answer for a variable that has had no priority inserted.
  EXPECT_EQ(decl_init_priority_lookup(v), 65535);
  decl_init_priority_insert(v, 10);
  EXPECT_EQ(decl_init_priority_lookup(v), 10);
  EXPECT_TRUE(internalFailure([&] { decl_init_priority_lookup(make_tree_node(tree_code::parm_decl)); }));
}

TEST_F(DeclarationsTest, SaveExpressionsAndInvariance) {
  tree x = var("x", intType);
  // A constant needs no saving and comes back as the same node.
  EXPECT_EQ(make_save_expr(intCst(3)), intCst(3));
  tree plus = build2_stat(tree_code::plus_expr, intType, x, intCst(1));
  tree s = make_save_expr(plus);
  ASSERT_EQ(tree_code_of(s), tree_code::save_expr);
  EXPECT_TRUE(tcommon(s)->side_effects);
  EXPECT_EQ(tree_operand(s, 0), plus);
  EXPECT_TRUE(tree_is_invariant(s));
  EXPECT_EQ(make_save_expr(s), s);  // already invariant
  // Peels off the constant operand at each level: (x + 1) * 4 loses the 4, then the 1, and leaves
  // x.
  EXPECT_EQ(simple_arithmetic_core(build2_stat(tree_code::mult_expr, intType, plus, intCst(4))), x);
  // Must be set before the address is built, because the checks below read the constant bit that
  // building the addr_expr left on the node.
  tcommon(x)->static_flag = 1;
  tree addr = build1_stat(tree_code::addr_expr, make_pointer_type(intType), x);
  EXPECT_TRUE(tcommon(addr)->constant);
  EXPECT_TRUE(tree_is_invariant(addr));
  tree local = var("l", intType);
  EXPECT_FALSE(tcommon(build1_stat(tree_code::addr_expr, make_pointer_type(intType), local))->constant);
  // A parameter's address counts as invariant without any static flag, while the plain variable
  // below does not get that treatment.
  EXPECT_TRUE(decl_address_is_invariant(make_tree_node(tree_code::parm_decl)));
  EXPECT_FALSE(decl_address_is_invariant(local));
  tree ph = build0_stat(tree_code::placeholder_expr, intType);
  tree withPh = build2_stat(tree_code::plus_expr, intType, ph, x);
  // An expression with a placeholder is returned unwrapped: its value depends on the object that
  // is put in later, so it cannot be computed once and kept.
  EXPECT_EQ(make_save_expr(withPh), withPh);
  EXPECT_EQ(make_save_expr(error_mark_node()), error_mark_node());
}

TEST_F(DeclarationsTest, StableReferencesBuildNewNodes) {
  tree a = var("a", make_array_type(floatType, make_index_type(intCst(3))));
  tree i = var("i", intType);
  tree index = build2_stat(tree_code::trunc_div_expr, intType, i, intCst(2));
  tree ref = build4_stat(tree_code::array_ref, floatType, a, index, nullptr, nullptr);
  // Only the index i / 2 has to be saved. The array is a plain variable and stays as it is, so the
  // result is a new array_ref over the same base.
  tree stable = make_stable_reference(ref);
  ASSERT_NE(stable, ref);
  EXPECT_EQ(tree_code_of(stable), tree_code::array_ref);
  EXPECT_EQ(tree_operand(stable, 0), a);
  EXPECT_EQ(tree_code_of(tree_operand(stable, 1)), tree_code::save_expr);
  EXPECT_EQ(tree_operand(ref, 1), index);  // the shared node is unchanged
  EXPECT_EQ(tree_type_of(stable), floatType);
  tree sum = build2_stat(tree_code::plus_expr, intType, i, build2_stat(tree_code::trunc_mod_expr, intType, i, intCst(3)));
  // For i + i % 3 the addition is rebuilt and the remainder inside it is wrapped in a save_expr,
  // while sum keeps its own operand.
  tree st1 = stabilize_reference_1(sum);
  ASSERT_NE(st1, sum);
  EXPECT_EQ(tree_code_of(tree_operand(st1, 1)), tree_code::save_expr);
  EXPECT_EQ(tree_code_of(tree_operand(sum, 1)), tree_code::trunc_mod_expr);
  EXPECT_EQ(make_stable_reference(a), a);
  tree vref = build3_stat(tree_code::vector_ref, floatType, var("v", vec(4)), i, intCst(1));
  EXPECT_EQ(make_stable_reference(vref), vref);  // GLSL references stay
}

TEST_F(DeclarationsTest, StaticObjectsCalleesAndPlaceholders) {
  tree g = var("g", floatType);
  EXPECT_EQ(static_storage_object(g), nullptr);
  tcommon(g)->static_flag = 1;
  EXPECT_EQ(static_storage_object(g), g);
  EXPECT_EQ(static_storage_object(make_string_cst(1, "a")) != nullptr, true);
  tree fnType = make_function_type_from_list(floatType, nullptr);
  tree fn = make_decl_node(tree_code::function_decl, identifier_from_string("f"), fnType);
  // The callee is given as the address of fn, so get_callee_fndecl has to look through the
  // addr_expr. call2 below passes the declaration directly.
  tree call = make_call_expr_from_array(floatType, build1_stat(tree_code::addr_expr, make_pointer_type(fnType), fn), 0, nullptr);
  EXPECT_EQ(get_callee_fndecl(call), fn);
  EXPECT_EQ(get_callee_fndecl(error_mark_node()), error_mark_node());
  EXPECT_TRUE(internalFailure([&] { get_callee_fndecl(intCst(1)); }));
  tree args[2] = {intCst(1), intCst(2)};
  tree call2 = make_call_expr_from_array(floatType, fn, 2, args);
  EXPECT_EQ(list_length(call_expr_args_list(call2)), 2);
  EXPECT_EQ(call_expr_args_list(call), nullptr);
  EXPECT_STREQ(decl_name_text_of(build1_stat(tree_code::addr_expr, make_pointer_type(fnType), fn)), "f");
  // A placeholder of a record type is replaced by the object.
  tree rec = record({field("n", intType)});
  // The placeholder has the record type itself, which is how the substitution can match it to an
  // object of that type.
  tree ph = build0_stat(tree_code::placeholder_expr, rec);
  tree expr = build2_stat(tree_code::plus_expr, intType, build3_stat(tree_code::component_ref, intType, ph, ty(rec)->values, nullptr), intCst(1));
  EXPECT_TRUE(tree_contains_placeholder(expr));
  tree object = var("r", rec);
  tree sub = substitute_placeholder_in_expr(expr, object);
  ASSERT_NE(sub, expr);
  // Operand 0 of the sum is the component_ref, and operand 0 of that is where the placeholder
  // stood.
  EXPECT_EQ(tree_operand(tree_operand(sub, 0), 0), object);
  EXPECT_EQ(tree_operand(tree_operand(expr, 0), 0), ph);  // the original is unchanged
  // With nothing to replace, the same node comes back and no copy is made.
  EXPECT_EQ(substitute_placeholder_in_expr(intCst(4), object), intCst(4));
  EXPECT_TRUE(tree_code_is_commutative(tree_code::bit_and_expr));
  EXPECT_FALSE(tree_code_is_commutative(tree_code::minus_expr));
}

TEST_F(DeclarationsTest, WideningStrip) {
  tree schar = standard_integer_type(kIntegerTypeSignedChar);
  tree c = var("c", schar);
  tree wide = build1_stat(tree_code::nop_expr, intType, c);
  EXPECT_EQ(strip_widening_conversions(wide, nullptr), c);
  // An int converted to signed char loses bits, so this conversion is not a widening and must
  // stay.
  tree narrow = build1_stat(tree_code::nop_expr, schar, var("i", intType));
  EXPECT_EQ(strip_widening_conversions(narrow, nullptr), narrow);
  // Starts at a value that is neither answer, so the check for 0 proves that the call wrote it.
  // The 0 matches the signed type of c.
  int32_t isUnsigned = -1;
  EXPECT_EQ(find_narrower_operand(wide, &isUnsigned), c);
  EXPECT_EQ(isUnsigned, 0);
}

struct Visit {
  std::vector<tree> seen;
  tree stopAt = nullptr;
};
// A non-null result ends the walk and becomes the walker's own result. The node is recorded before
// the comparison, so the one that stops the walk is counted as well. The int pointer is left
// alone, so the walk goes on into the operands.
tree record_visit(tree* slot, int*, void* data) {
  auto* v = static_cast<Visit*>(data);
  v->seen.push_back(*slot);
  return *slot == v->stopAt ? *slot : nullptr;
}

TEST_F(DeclarationsTest, TreeWalks) {
  tree x = var("x", intType);
  tree shared = build2_stat(tree_code::mult_expr, intType, x, intCst(2));
  tree e = build2_stat(tree_code::plus_expr, intType, shared, shared);
  Visit all;
  EXPECT_EQ(tree_walk_core(&e, record_visit, &all, nullptr, nullptr), nullptr);
  // The sum is 1 node, and each of its two operands gives 3 (the product, x and 2), so 1 + 3 + 3 =
  // 7.
  EXPECT_EQ(all.seen.size(), 7u);  // the shared operand twice
  Visit once;
  EXPECT_EQ(tree_walk_no_duplicates(&e, record_visit, &once), nullptr);
  // Each distinct node once: the sum, the product, x and 2.
  EXPECT_EQ(once.seen.size(), 4u);
  Visit stop;
  stop.stopAt = x;
  EXPECT_EQ(tree_walk_core(&e, record_visit, &stop, nullptr, nullptr), x);
  // Parents come before operands and operand 0 comes first, so the walk sees the sum, the product
  // and x, and never reaches the constant 2.
  EXPECT_EQ(stop.seen.size(), 3u);
  EXPECT_TRUE(type_has_variable_size_p(vec(4), nullptr) == false);
}

}  // namespace
}  // namespace qmtest
