// The language hooks: the record's fixed slots, the function context line
// before diagnostics, assembler names and built-in function declarations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/langhooks.h"
#include "fe/tree.h"
#include "tree_fixture.h"

namespace qmtest {
namespace {

// Occurrences of a text in another.
int count(const std::string& text, const std::string& part) {
  int n = 0;
  // The search goes on one character after each hit, so overlapping occurrences count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Function slots are compared by address, which pins the very function each slot holds; the last
// two hooks are called instead, and only their null result matters.
TEST(LanguageHooks, TheRecordsFixedSlots) {
  EXPECT_STREQ(lang_hooks.language_name, "Q7 SL");
  EXPECT_EQ(lang_hooks.identifier_node_bytes, 120u);
  EXPECT_EQ(lang_hooks.hash_types, 1);
  EXPECT_EQ(lang_hooks.before_expand_hook, nullptr);
  EXPECT_EQ(lang_hooks.type_attributes_hook, nullptr);
  EXPECT_EQ(lang_hooks.printable_name_hook, lhd_decl_printable_name);
  EXPECT_EQ(lang_hooks.print_error_function_hook, lhd_print_error_function);
  EXPECT_EQ(lang_hooks.set_assembler_name_hook, lhd_set_decl_assembler_name);
  EXPECT_EQ(lang_hooks.expr_size_hook, expression_byte_size);
  EXPECT_EQ(lang_hooks.max_size_hook(nullptr), nullptr);
  EXPECT_EQ(lang_hooks.scope_decls_hook(), nullptr);
}

// Reports errors through the normal diagnostic path and reads them back from standard error, so
// the context line is seen together with the message it precedes.
class ErrorFunction : public TreeTest {
 protected:
  void TearDown() override {
    // Cleared before the base class tears down, so that the shared state no longer points at a
    // declaration made by the test.
    b->currentFunctionDecl = nullptr;
    TreeTest::TearDown();
  }
  // The standard error text of one error report.
  std::string error() {
    testing::internal::CaptureStderr();
    report_compile_error("something wrong");
    return testing::internal::GetCapturedStderr();
  }
};

// The diagnostic context remembers only the last function it announced. A line is printed when the
// current function differs from that one, so returning to f after g prints it again.
TEST_F(ErrorFunction, TheContextLineIsPrintedOncePerFunction) {
  tree f = declNamed(tree_code::function_decl, "f");
  tree g = declNamed(tree_code::function_decl, "g");
  b->currentFunctionDecl = f;
  std::string first = error();
  EXPECT_EQ(first, "In function 'f':\nGLSL: error: something wrong\n");
  EXPECT_EQ(count(error(), "In function"), 0) << "the same function again";
  b->currentFunctionDecl = g;
  EXPECT_EQ(count(error(), "In function 'g':\n"), 1);
  b->currentFunctionDecl = f;
  EXPECT_EQ(count(error(), "In function 'f':\n"), 1) << "back in f";
  // No current function counts as a context of its own: it gets the top-level line once, and a
  // repeated error there gets none.
  b->currentFunctionDecl = nullptr;
  std::string top = error();
  EXPECT_EQ(count(top, "At top level:\n"), 1) << top;
  EXPECT_EQ(count(error(), "At top level:"), 0);
  // One for each call of error() above, whether or not a context line was printed with it.
  EXPECT_EQ(st->diagnostics.context.counts[kDiagnosticError], 6);

  // With a file the line takes the file's prefix, and the printer's own
  // prefix comes back afterwards.
  b->currentFunctionDecl = g;
  diagnostic_report_record report{};
  pretty_printer_state* pp = st->diagnostics.current->printer;
  const char* prefix = pp->prefix;
  testing::internal::CaptureStderr();
  lhd_print_error_function(st->diagnostics.current, "shader.vert", &report);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shader.vert: In function 'g':\n");
  // Compared as a pointer: the printer must get back the very prefix it had, not merely an equal
  // text.
  EXPECT_EQ(pp->prefix, prefix);
}

// The origin chain is followed from the inner block through the outer one until it reaches a
// function declaration. That function is named in place of the current one, "caller".
TEST_F(ErrorFunction, AReportFromAnInlinedBlockNamesItsFunction) {
  tree f = declNamed(tree_code::function_decl, "f");
  tree inner = make_tree_node(tree_code::block);
  tree outer = make_tree_node(tree_code::block);
  tree_as<tree_block>(outer)->abstract_origin = f;
  tree_as<tree_block>(inner)->abstract_origin = outer;
  b->currentFunctionDecl = declNamed(tree_code::function_decl, "caller");
  diagnostic_report_record report{};
  report.abstractOrigin = inner;
  testing::internal::CaptureStderr();
  lhd_print_error_function(st->diagnostics.current, nullptr, &report);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "In function 'f':\n");
  // What is remembered is the block the report came from and not the function it resolved to, so f
  // is not stored here.
  EXPECT_EQ(st->diagnostics.current->lastFunction, inner);
  // An origin that leads to no function is an internal failure.
  tree lost = make_tree_node(tree_code::block);
  // The chain ends in a variable, which is neither a block to follow nor a function to name.
  tree_as<tree_block>(lost)->abstract_origin = make_tree_node(tree_code::var_decl);
  report.abstractOrigin = lost;
  EXPECT_TRUE(internalFailure(
      [&] { lhd_print_error_function(st->diagnostics.current, nullptr, &report); }));
}

TEST_F(TreeTest, AssemblerNamesOfFunctionsAndVariables) {
  tree function = declNamed(tree_code::function_decl, "main");
  tree x = declNamed(tree_code::var_decl, "x");
  // A static variable inside a function gets its uid appended, so statics of the same name in
  // different functions keep distinct names: x with uid 42 becomes "x.42".
  tcommon(x)->static_flag = 1;
  tree_as<tree_decl_minimal>(x)->context = function;
  tree_as<tree_decl_minimal>(x)->uid = 42;
  lhd_set_decl_assembler_name(x);
  tree name = tree_as<tree_decl_with_vis>(x)->assembler_name;
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(identifier_text(name), "x.42") << "a local static";
  // Equal identifier texts share one node, which is why names can be compared by pointer here and
  // below.
  EXPECT_EQ(name, identifier_from_string("x.42"));

  tree global = declNamed(tree_code::var_decl, "g");
  // A public variable keeps its plain name even though it has a function as context; only the
  // local static above gets a number.
  tcommon(global)->public_flag = 1;
  tree_as<tree_decl_minimal>(global)->context = function;
  lhd_set_decl_assembler_name(global);
  EXPECT_EQ(tree_as<tree_decl_with_vis>(global)->assembler_name, tree_decl_name(global));
  lhd_set_decl_assembler_name(function);
  EXPECT_EQ(tree_as<tree_decl_with_vis>(function)->assembler_name, tree_decl_name(function))
      << "no context: the name itself";

  // With none of the flags set the variable has no name to give the assembler, and asking for one
  // is an internal failure. A parameter fails in the same way.
  tree local = declNamed(tree_code::var_decl, "l");
  EXPECT_TRUE(internalFailure([&] { lhd_set_decl_assembler_name(local); }))
      << "neither static, external nor public";
  EXPECT_TRUE(internalFailure(
      [&] { lhd_set_decl_assembler_name(declNamed(tree_code::parm_decl, "p")); }));
}

TEST_F(TreeTest, PrintableNamesAndSizes) {
  tree v = declNamed(tree_code::var_decl, "v");
  EXPECT_STREQ(lhd_decl_printable_name(v, 2), "v");
  EXPECT_STREQ(lhd_dwarf_name(v, 0), "v");
  EXPECT_TRUE(internalFailure([&] { lhd_decl_printable_name(nullptr, 2); }));
  // A declaration without a name is rejected just like a null one, so callers must pass a named
  // declaration.
  EXPECT_TRUE(internalFailure([&] { lhd_decl_printable_name(make_tree_node(tree_code::var_decl), 2); }));
  EXPECT_TRUE(internalFailure([&] { lhd_dwarf_name(intType, 0); }));
  EXPECT_TRUE(internalFailure([&] { lhd_tree_size(151); }));

  // The two sizes differ so that the result shows its source: 4 can only come from the type and 8
  // only from the declaration.
  tree four = build_int_cst_wide(sizeType, 4, 0), eight = build_int_cst_wide(sizeType, 8, 0);
  tree_as<tree_type>(intType)->size_unit = four;
  tcommon(v)->type = intType;
  EXPECT_EQ(expression_byte_size(v), four) << "from the type";
  tree_as<tree_decl_common>(v)->size_unit = eight;
  EXPECT_EQ(expression_byte_size(v), eight) << "the declaration's own";
  tree sum = build2_stat(tree_code::plus_expr, intType, v, v);
  // For an expression the size comes from its type, 4, although both operands are declarations
  // with a size of 8.
  EXPECT_EQ(expression_byte_size(sum), four);
}

TEST_F(TreeTest, BuiltinFunctionDeclarations) {
  tree type = make_tree_node(tree_code::function_type);
  // 4095 is the largest code that fits in twelve bits, 2^12 - 1, so reading it back unchanged
  // shows that no bit is cut off.
  tree d = add_builtin_function_in_scope("texture2D", type, 4095, kBuiltinNormal, "tex2d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(tree_code_of(d), tree_code::function_decl);
  EXPECT_STREQ(identifier_text(tree_decl_name(d)), "texture2D");
  EXPECT_EQ(tree_type_of(d), type);
  EXPECT_TRUE(tcommon(d)->public_flag);
  EXPECT_TRUE(tree_as<tree_decl_common>(d)->flags2 & kDeclExternal);
  EXPECT_EQ(tree_as<tree_function_decl>(d)->builtin_code, 4095);
  EXPECT_EQ(tree_as<tree_function_decl>(d)->builtin_class, kBuiltinNormal);
  EXPECT_STREQ(identifier_text(tree_as<tree_decl_with_vis>(d)->assembler_name), "tex2d");
  tree e = add_builtin_function_external("abs", type, 7, kBuiltinFrontEnd, nullptr);
  // Without a library name the assembler name stays unset instead of being filled with the
  // declaration's own name.
  EXPECT_EQ(tree_as<tree_decl_with_vis>(e)->assembler_name, nullptr);
  EXPECT_EQ(tree_as<tree_function_decl>(e)->builtin_code, 7);
  // 4096 needs a thirteenth bit and would be stored as 0, so it is refused before it can pass for
  // another built-in.
  EXPECT_TRUE(internalFailure(
      [&] { add_builtin_function_in_scope("big", type, 4096, kBuiltinNormal, nullptr); }))
      << "the code has twelve bits";
}

}  // namespace
}  // namespace qmtest
