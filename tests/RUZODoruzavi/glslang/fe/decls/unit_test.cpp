// The end of the unit: arrays never sized completed with one element, the
// wrap-up of the file scope's globals (in declaration order) and then the
// external block's through the driver's routines, nothing of it after an
// error, and the external scope closed in every case.
#include "fe/front_end.h"
#include "interface/compile_driver.h"
#include "decls_fixture.h"
#include "fe/cgraph.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// What the wrap-up asked of the driver, in order.
std::vector<std::string>* calls = nullptr;
std::string nameOf(tree d) {
  tree n = tree_as<tree_decl_minimal>(d)->name;
  return n ? tree_as<tree_identifier>(n)->entry.name : "?";
}
void recordPrepare(tree d) { calls->push_back("prepare " + nameOf(d)); }
// Outputs each declaration once, on its first offer.
bool recordOutput(tree d) {
  const std::string entry = "output " + nameOf(d);
  for (const std::string& c : *calls)
    if (c == entry) return false;
  calls->push_back(entry);
  return true;
}
void recordCheck(tree d) { calls->push_back("check " + nameOf(d)); }

class UnitTest : public DeclsTest {
 protected:
  void SetUp() override {
    DeclsTest::SetUp();
    savedHost = st->frontEnd;
    savedUnitHost = st->cgraph.host;
    calls = &log;
  }
  void TearDown() override {
    calls = nullptr;
    st->frontEnd = savedHost;
    st->cgraph.host = savedUnitHost;
    DeclsTest::TearDown();
  }
  void recordHost() {
    // The unit is compiled without the driver's dump and its quiet flag.
    st->cgraph.host = nullptr;
    st->frontEnd.prepareGlobalDecl = recordPrepare;
    st->frontEnd.outputGlobalVarIfNeeded = recordOutput;
    st->frontEnd.checkGlobalDeclUse = recordCheck;
  }
  tree global(const char* name, tree type) {
    tree v = make_decl_node(tree_code::var_decl, identifier_from_string(name), type);
    tcommon(v)->static_flag = 1;
    glsl_bind_decl_in_scope(v);
    return v;
  }
  // The parse's end: the file scope closed, the external scope current.
  void closeFile() { glsl_close_file_scope(); }
  int32_t& errors() { return st->diagnostics.current->counts[kDiagnosticError]; }

  compiler_front_end_hooks_band savedHost{};
  const cgraph_host_hooks* savedUnitHost = nullptr;
  std::vector<std::string> log;
};

TEST_F(UnitTest, UnsizedArrayAssumedToHaveOneElement) {
  tree open = make_array_type(floatType, nullptr);
  tree a = make_decl_node(tree_code::var_decl, identifier_from_string("a"), open);
  std::string err = run([&] { glsl_complete_array_decl(a); });
  EXPECT_THAT(err, HasSubstr(quoted("warning: array %<a%> assumed to have one element")));
  tree type = tcommon(a)->type;
  ASSERT_EQ(tree_code_of(type), tree_code::array_type);
  ASSERT_NE(ty(type)->values, nullptr);
  EXPECT_TRUE(tree_is_integer_zero(ty(ty(type)->values)->max_value));
  ASSERT_NE(tree_as<tree_decl_common>(a)->size_unit, nullptr);
  // The size of a one-element array of the layout's element stride.
  EXPECT_EQ(low(tree_as<tree_decl_common>(a)->size_unit), unitBytes(make_array_type(floatType, make_index_type(intCst(0)))));
  // Sized arrays, scalars, external declarations and the error type stay.
  tree sized = make_decl_node(tree_code::var_decl, identifier_from_string("s"), make_array_type(floatType, make_index_type(intCst(2))));
  tree scalar = make_decl_node(tree_code::var_decl, identifier_from_string("f"), floatType);
  tree ext = make_decl_node(tree_code::var_decl, identifier_from_string("e"), open);
  tree_as<tree_decl_common>(ext)->flags2 |= kDeclExternal;
  tree bad = make_decl_node(tree_code::var_decl, identifier_from_string("b"), error_mark_node());
  tree fn = make_decl_node(tree_code::function_decl, identifier_from_string("g"), make_function_type(floatType, nullptr));
  err = run([&] {
    for (tree d : {sized, scalar, ext, bad, fn}) glsl_complete_array_decl(d);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(tcommon(ext)->type, open);
}

TEST_F(UnitTest, GlobalsWrappedUpInOrder) {
  recordHost();
  global("first", floatType);
  global("second", vec(3));
  global("third", intType);
  closeFile();
  std::string err = run([&] { c_write_global_declarations(); });
  EXPECT_EQ(err, "");
  // Preparation of each, one output pass that outputs, one that does not,
  // then the use checks.
  const std::vector<std::string> expected = {
      "prepare first", "prepare second", "prepare third", "output first", "output second",
      "output third",  "check first",    "check second",  "check third",
  };
  EXPECT_EQ(log, expected);
  EXPECT_EQ(d->externalScope, nullptr);
  EXPECT_EQ(d->externalBlock, nullptr);
}

TEST_F(UnitTest, NothingWrappedUpAfterAnError) {
  recordHost();
  global("x", floatType);
  closeFile();
  errors() = 1;
  std::string err = run([&] { c_write_global_declarations(); });
  errors() = 0;
  EXPECT_EQ(err, "");
  EXPECT_TRUE(log.empty());
  // The external scope is closed all the same.
  EXPECT_EQ(d->externalScope, nullptr);
  EXPECT_EQ(d->externalBlock, nullptr);
}

TEST_F(UnitTest, ThroughTheDriversWrapUp) {
  // The driver's own routines complete a global never sized.
  st->frontEnd.prepareGlobalDecl = prepare_global_decl;
  st->frontEnd.outputGlobalVarIfNeeded = output_global_var_if_needed;
  st->frontEnd.checkGlobalDeclUse = check_global_decl_use;
  tree a = global("a", make_array_type(floatType, nullptr));
  // A function used but never defined.
  tree f = make_decl_node(tree_code::function_decl, identifier_from_string("helper_f1"),
                          make_function_type(floatType, nullptr));
  tree_as<tree_decl_common>(f)->flags2 |= kDeclExternal;
  tcommon(f)->used = 1;
  glsl_bind_decl_in_scope(f);
  closeFile();
  std::string err = run([&] { c_write_global_declarations(); });
  EXPECT_THAT(err, HasSubstr(quoted("array %<a%> assumed to have one element")));
  EXPECT_THAT(err, HasSubstr(quoted("warning: %<helper_f1%> used but never defined")));
  EXPECT_EQ(count(err, "used but never defined"), 1) << err;
  ASSERT_NE(ty(tcommon(a)->type)->values, nullptr);
}

TEST_F(UnitTest, ScopeStillOpenEndsTheCompile) {
  recordHost();
  glsl_open_scope();  // the file scope is still open as well
  bool finished = true;
  std::string err = run([&] { c_write_global_declarations(); }, &finished);
  EXPECT_FALSE(finished);
  EXPECT_THAT(err, HasSubstr("c_write_global_declarations"));
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace qmtest
