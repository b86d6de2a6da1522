// The tree dumps: the brief form of constants, declarations, types and
// identifiers, and the full form's table of nodes already printed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fe/real.h"
#include "fe/tree.h"
#include "tree_fixture.h"

namespace qmtest {
namespace {

// Dumps tree nodes into memory and compares the text. The helpers wrap the two printers, brief for
// the one-line form and full for the recursive one, around a shared stream capture, and realCst
// builds real constants from raw parts. Node addresses differ from run to run, so the tests match
// beginnings, endings or patterns, and compare whole strings only where addresses are switched off
// or the same nodes are dumped twice.
class TreeDump : public TreeTest {
 protected:
  template <typename F>
  static std::string text(F&& write) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    write(f);
    // The buffer pointer and size are only valid after a flush or close, so the stream is closed
    // before the copy. The buffer then belongs to the caller and is released with free.
    fclose(f);
    std::string out(data, size);
    free(data);
    return out;
  }
  std::string brief(tree node, int indent = 0) {
    return text([&](FILE* f) { print_tree_brief(f, "x", node, indent); });
  }
  std::string full(tree node) { return text([&](FILE* f) { print_node(f, "", node, 0); }); }
  // A real constant of a value m / 2^64 * 2^e (normal when m's top bit is set).
  tree realCst(real_class cl, bool sign, uint64_t top = 0, int32_t exponent = 0) {
    // Cleared memory leaves the lower significand words at zero, so only the top word has to be
    // set. With top 0xC000000000000000 the fraction is 0.75, and exponent 1 makes it 1.5.
    auto* r = static_cast<real_number*>(gc_alloc_cleared_object(sizeof(real_number)));
    r->cl = cl;
    r->sign = sign;
    r->exponent = exponent;
    r->sig[2] = top;
    tree t = make_tree_node(tree_code::real_cst);
    tree_as<tree_real_cst>(t)->value = r;
    return t;
  }
  static int count(const std::string& s, const std::string& part) {
    int n = 0;
    // Resumes one character after each hit, so overlapping matches would count too.
    for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(TreeDump, BriefFormsOfConstants) {
  // The low word comes first: 0 and 1 give 2^64. Values that do not fit one word print in
  // hexadecimal, so -2^64 shows both words, while -5 stays decimal.
  tree big = build_int_cst_wide(intType, 0, 1);
  tree overflowed = make_tree_node(tree_code::integer_cst);
  tcommon(overflowed)->type = intType;
  tcommon(overflowed)->overflow = 1;
  tree_as<tree_int_cst>(overflowed)->low = 7;
  struct {
    const char* what;
    tree node;
    const char* ending;
  } const rows[] = {
      {"-5", intCst(-5), " -5>"},
      {"2^64", big, " 0x10000000000000000>"},
      {"0", intCst(0), " 0>"},
      {"255", intCst(255), " 255>"},
      {"-2^64", build_int_cst_wide(intType, 0, -1), " 0xffffffffffffffff0000000000000000>"},
      {"overflowed 7", overflowed, " overflow 7>"},
      {"1.5", realCst(rvc_normal, false, 0xC000000000000000ull, 1), " 1.5e+0>"},
      {"-0.75", realCst(rvc_normal, true, 0xC000000000000000ull, 0), " -7.5e-1>"},
      {"+infinity", realCst(rvc_inf, false), " Inf>"},
      {"-infinity", realCst(rvc_inf, true), " -Inf>"},
      {"NaN", realCst(rvc_nan, false), " Nan>"},
  };
  for (const auto& r : rows) {
    const std::string out = brief(r.node);
    EXPECT_THAT(out, testing::StartsWith("x <")) << r.what;
    EXPECT_THAT(out, testing::EndsWith(r.ending)) << r.what << ": " << out;
  }
  EXPECT_THAT(brief(intCst(3)), testing::StartsWith("x <integer_cst 0x"));
  // An indent of 2 yields a single blank, not two.
  EXPECT_THAT(brief(intCst(3), 2), testing::StartsWith(" x <integer_cst"))
      << "a blank before an indented form";
  EXPECT_EQ(brief(nullptr), "");
}

TEST_F(TreeDump, BriefFormsOfDeclarationsTypesAndIdentifiers) {
  tree label = make_tree_node(tree_code::label_decl);
  const auto uid = static_cast<unsigned>(tree_as<tree_decl_minimal>(label)->uid);
  EXPECT_THAT(brief(label), testing::EndsWith(" D." + std::to_string(uid) + ">"));
  tree numbered = make_tree_node(tree_code::label_decl);
  // On a label a set alias_set supplies the printed number, L.3, in place of the D. form with the
  // uid.
  tree_as<tree_decl_common>(numbered)->alias_set = 3;
  EXPECT_THAT(brief(numbered), testing::EndsWith(" L.3>"));
  tree constant = make_tree_node(tree_code::const_decl);
  EXPECT_THAT(brief(constant),
              testing::EndsWith(" C." +
                                std::to_string(tree_as<tree_decl_minimal>(constant)->uid) + ">"));
  EXPECT_THAT(brief(declNamed(tree_code::var_decl, "position")), testing::EndsWith(" position>"));
  EXPECT_THAT(brief(identifier_from_string("main")),
              testing::MatchesRegex("x <identifier_node 0x[0-9a-f]+ main>"));
  tree_as<tree_type>(intType)->name = identifier_from_string("int");
  EXPECT_THAT(brief(intType), testing::EndsWith(" int>"));
  // A type's name may be an identifier, as for int above, or a type declaration, whose own name is
  // then printed.
  tree named = make_tree_node(tree_code::record_type);
  tree_as<tree_type>(named)->name = declNamed(tree_code::type_decl, "light");
  EXPECT_THAT(brief(named), testing::EndsWith(" light>"));
  EXPECT_THAT(brief(make_tree_node(tree_code::vector_type)),
              testing::MatchesRegex("x <vector_type 0x[0-9a-f]+>"));
  // Prints # in place of the address, which makes an exact comparison possible; the flag is set
  // back afterwards so that later dumps show addresses again.
  b->dumpNoAddresses = 1;
  EXPECT_EQ(brief(intCst(1)), "x <integer_cst # 1>");
  b->dumpNoAddresses = 0;
}

TEST_F(TreeDump, ANodeReachedTwiceIsExpandedOnce) {
  tree inner = build1_stat(tree_code::negate_expr, intType, intCst(12345));
  // Both operands are the same node, not two equal ones, which is what the table of printed nodes
  // has to notice.
  tree sum = build2_stat(tree_code::plus_expr, intType, inner, inner);
  const std::string out = full(sum);
  EXPECT_EQ(count(out, "<negate_expr"), 2) << out;
  // The second appearance is still named, hence two negate_expr above, but its operand 12345 is
  // not printed again.
  EXPECT_EQ(count(out, " 12345>"), 1) << "the operand of the first appearance only";
  EXPECT_THAT(out, testing::HasSubstr("arg 0 <negate_expr"));
  EXPECT_THAT(out, testing::HasSubstr("arg 1 <negate_expr"));
  EXPECT_THAT(out, testing::HasSubstr(" constant"));
  EXPECT_EQ(out.back(), '>');
  EXPECT_EQ(b->dumpPrinted, nullptr) << "the table goes after the dump";
  // With a table left over, sum itself would count as printed and the second text would be
  // shorter.
  EXPECT_EQ(full(sum), out) << "every dump starts with an empty table";
}

TEST_F(TreeDump, FullFormsOfListsStringsAndOptionNodes) {
  tree list = make_tree_list(identifier_from_string("purpose_id"), intCst(4));
  // The second element has no purpose, and its value 5 is reached only by following the chain.
  tcommon(list)->chain = make_tree_list(nullptr, intCst(5));
  const std::string out = full(list);
  EXPECT_THAT(out, testing::HasSubstr("purpose <identifier_node"));
  EXPECT_THAT(out, testing::HasSubstr("value <integer_cst"));
  EXPECT_THAT(out, testing::HasSubstr("chain <tree_list"));
  EXPECT_THAT(out, testing::HasSubstr(" 5>"));

  // The length of 4 covers a, the newline, b and the quote. The newline comes out as octal \012,
  // the quote unchanged.
  EXPECT_THAT(full(make_string_cst(4, "a\nb\"")), testing::HasSubstr(" \"a\\012b\"\""));

  // Has to run before the dump, which reads the default optimization node; the text is already
  // copied when the options are finished below.
  decode_compile_options(0, nullptr);
  const std::string options = full(st->options.defaultOptimization);
  EXPECT_THAT(options, testing::HasSubstr("<optimization_node"));
  EXPECT_THAT(options, testing::HasSubstr("\n    flag_signed_zeros (0x1)\n"));
  finish_compile_options();
  EXPECT_EQ(full(nullptr), "");
}

}  // namespace
}  // namespace qmtest
