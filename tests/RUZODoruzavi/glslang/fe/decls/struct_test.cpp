// Structure and block types: tag references, redefinitions, member lists
// with their empty, duplicate and flexible-member errors, the marks and
// variants of a finished type, and variables completed when their type is.
#include "fe/glsl_struct.h"
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class StructTest : public DeclsTest {
 protected:
  tree field(const char* name, tree type) {
    return make_decl_node(tree_code::field_decl, name ? identifier_from_string(name) : nullptr, type);
  }
  static tree fields(std::initializer_list<tree> list) {
    tree head = nullptr;
    for (auto it = list.end(); it != list.begin();) {
      tree f = *--it;
      tcommon(f)->chain = head;
      head = f;
    }
    return head;
  }
  tree id(const char* name) { return identifier_from_string(name); }
  static tree nameOf(tree d) { return tree_as<tree_decl_minimal>(d)->name; }
};

TEST_F(StructTest, MembersLaidOutAndShared) {
  tree s = nullptr;
  std::string err = run([&] {
    s = glsl_start_struct(tree_code::record_type, id("Light"), 0);
    EXPECT_TRUE(ty(s)->lang_flags & kGlslTypeBeingDefined);
    glsl_finish_struct(s, fields({field("color", vec(4)), field("power", floatType)}));
  });
  EXPECT_EQ(err, "");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(tree_code_of(s), tree_code::record_type);
  EXPECT_FALSE(ty(s)->lang_flags & kGlslTypeBeingDefined);
  ASSERT_NE(ty(s)->size, nullptr);
  EXPECT_EQ(unitBytes(s), 32u);  // vec4 alignment
  EXPECT_EQ(tree_as<tree_decl_minimal>(ty(s)->values)->context, s);
  // The tag and the type name are bound.
  EXPECT_EQ(glsl_lookup_tag(tree_code::record_type, id("Light"), false), s);
  tree typeName = glsl_lookup_symbol(id("Light"));
  ASSERT_NE(typeName, nullptr);
  EXPECT_EQ(tree_code_of(typeName), tree_code::type_decl);

  // A const variant made while the type was incomplete shares the layout
  // and the fields; a read-only member marks the type.
  tree t = glsl_start_struct(tree_code::record_type, id("Fixed"), 0);
  tree constT = make_qualified_type(t, kQualConst);
  ASSERT_NE(constT, t);
  tree ro = field("k", intType);
  tcommon(ro)->readonly = 1;
  EXPECT_EQ(run([&] { glsl_finish_struct(t, fields({ro})); }), "");
  EXPECT_EQ(ty(constT)->values, ro);
  EXPECT_EQ(ty(constT)->size, ty(t)->size);
  EXPECT_TRUE(ty(t)->lang_flags & kGlslTypeReadonlyFields);
  EXPECT_TRUE(ty(constT)->lang_flags & kGlslTypeReadonlyFields);
  // A member of that type passes the mark on through arrays.
  tree outer = glsl_start_struct(tree_code::record_type, id("Outer"), 0);
  EXPECT_EQ(run([&] { glsl_finish_struct(outer, fields({field("inner", make_array_type(t, make_index_type(intCst(1))))})); }),
            "");
  EXPECT_TRUE(ty(outer)->lang_flags & kGlslTypeReadonlyFields);
  // A block keeps its storage class.
  tree block = glsl_start_struct(tree_code::block_type, id("Globals"), kStorageClassUniform);
  glsl_finish_struct(block, fields({field("m", vec(4))}));
  EXPECT_EQ(tcommon(block)->storage_qualifier, kStorageClassUniform);
}

TEST_F(StructTest, MemberListErrors) {
  // No members: the error, and a usable empty type.
  tree empty = nullptr;
  std::string err = run([&] { empty = glsl_finish_struct(glsl_start_struct(tree_code::record_type, id("E"), 0), nullptr); });
  EXPECT_EQ(count(err, "error"), 1) << err;
  EXPECT_THAT(err, HasSubstr("structures have to be declared with atleast one member"));
  ASSERT_NE(ty(empty)->size, nullptr);
  EXPECT_EQ(unitBytes(empty), 0u);

  // Duplicates: the later one loses its name, the first stays.
  tree a1 = field("a", floatType), b = field("b", intType), a2 = field("a", vec(2)), a3 = field("a", intType);
  tree s = glsl_start_struct(tree_code::record_type, id("D"), 0);
  err = run([&] { glsl_finish_struct(s, fields({a1, b, a2, a3})); });
  EXPECT_EQ(count(err, "duplicate member"), 2) << err;
  EXPECT_THAT(err, HasSubstr(quoted("duplicate member %<a%>")));
  EXPECT_EQ(nameOf(a1), id("a"));
  EXPECT_EQ(nameOf(b), id("b"));
  EXPECT_EQ(nameOf(a2), nullptr);
  EXPECT_EQ(nameOf(a3), nullptr);

  // Flexible array members.
  tree open = make_array_type(floatType, nullptr);
  struct row {
    std::vector<const char*> names;  // null: the flexible member
    const char* message;             // null: accepted
  };
  const row rows[] = {
      {{"n", nullptr}, nullptr},
      {{nullptr, "n"}, "flexible array member not at end of struct"},
      {{nullptr}, "flexible array member in otherwise empty struct"},
  };
  int k = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(k);
    tree list = nullptr, flexible = nullptr;
    for (auto it = r.names.rbegin(); it != r.names.rend(); ++it) {
      tree f = *it ? field(*it, intType) : (flexible = field("tail", open));
      tcommon(f)->chain = list;
      list = f;
    }
    tree t = glsl_start_struct(tree_code::record_type, id(("F" + std::to_string(k++)).c_str()), 0);
    err = run([&] { glsl_finish_struct(t, list); });
    if (r.message) {
      EXPECT_THAT(err, HasSubstr(r.message));
      EXPECT_TRUE(is_error_mark(tcommon(flexible)->type));
    } else {
      EXPECT_EQ(err, "");
      EXPECT_EQ(tcommon(flexible)->type, open);
    }
  }
}

TEST_F(StructTest, TagsAndRedefinitions) {
  // First mention, then a reference to it.
  glsl_tag_reference first = glsl_reference_tag(tree_code::record_type, id("P"));
  EXPECT_EQ(first.kind, 2);
  ASSERT_NE(first.type, nullptr);
  EXPECT_EQ(ty(first.type)->size, nullptr);
  glsl_tag_reference again = glsl_reference_tag(tree_code::record_type, id("P"));
  EXPECT_EQ(again.kind, 1);
  EXPECT_EQ(again.type, first.type);
  // Its definition reuses the incomplete type.
  tree p = glsl_start_struct(tree_code::record_type, id("P"), 0);
  EXPECT_EQ(p, first.type);
  // A second start while it is being defined, and one after it is finished.
  std::string err = run([&] {
    tree nested = glsl_start_struct(tree_code::record_type, id("P"), 0);
    EXPECT_NE(nested, p);
  });
  EXPECT_THAT(err, HasSubstr(quoted("nested redefinition of %<struct P%>")));
  glsl_close_file_scope();
  glsl_open_file_scope();
  tree q = glsl_start_struct(tree_code::record_type, id("Q"), 0);
  glsl_finish_struct(q, fields({field("x", floatType)}));
  err = run([&] { EXPECT_NE(glsl_start_struct(tree_code::record_type, id("Q"), 0), q); });
  EXPECT_THAT(err, HasSubstr(quoted("redefinition of %<struct Q%>")));

  // A uniform block B, then a struct B in the same scope: the wrong kind of
  // tag at once and a new struct.
  tree block = glsl_start_struct(tree_code::block_type, id("B"), kStorageClassUniform);
  glsl_finish_struct(block, fields({field("m", floatType)}));
  tree s = nullptr;
  err = run([&] { s = glsl_start_struct(tree_code::record_type, id("B"), 0); });
  EXPECT_THAT(err, HasSubstr(quoted("%<B%> defined as wrong kind of tag")));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(tree_code_of(s), tree_code::record_type);
  EXPECT_NE(s, block);
  // Blocks of different storage classes may share a name.
  tree in = nullptr;
  err = run([&] { in = glsl_start_struct(tree_code::block_type, id("IO"), kStorageClassIn); });
  glsl_finish_struct(in, fields({field("v", vec(4))}));
  tree out = nullptr;
  err += run([&] { out = glsl_start_struct(tree_code::block_type, id("IO"), kStorageClassOut); });
  EXPECT_EQ(err, "");
  EXPECT_NE(in, out);
  // A reference by the name of a tag of another kind in an outer scope
  // leaves its error pending and makes a new type.
  glsl_open_scope();
  glsl_tag_reference other = glsl_reference_tag(tree_code::record_type, id("IO"));
  EXPECT_EQ(other.kind, 1);
  EXPECT_EQ(tree_code_of(other.type), tree_code::record_type);
  EXPECT_THAT(run([&] { glsl_report_pending_tag_error(); }), HasSubstr("defined as wrong kind of tag"));
  pop_scope();
}

// A global of a struct type declared before the struct is complete is laid
// out when the struct is finished.
TEST_F(StructTest, VariablesCompletedWithTheirType) {
  glsl_tag_reference ref = glsl_reference_tag(tree_code::record_type, id("Late"));
  tree v = make_decl_node(tree_code::var_decl, id("late"), ref.type);
  tree arr = make_decl_node(tree_code::var_decl, id("lates"), make_array_type(ref.type, make_index_type(intCst(1))));
  EXPECT_EQ(run([&] {
              glsl_bind_decl_in_scope(v);
              glsl_bind_decl_in_scope(arr);
            }),
            "");
  EXPECT_EQ(tree_as<tree_decl_common>(v)->size, nullptr);
  ASSERT_NE(ty(ref.type)->lang_specific, nullptr);
  tree t = glsl_start_struct(tree_code::record_type, id("Late"), 0);
  ASSERT_EQ(t, ref.type);
  EXPECT_EQ(run([&] { glsl_finish_struct(t, fields({field("a", vec(3)), field("b", intType)})); }), "");
  ASSERT_NE(tree_as<tree_decl_common>(v)->size_unit, nullptr);
  EXPECT_EQ(low(tree_as<tree_decl_common>(v)->size_unit), unitBytes(t));
  ASSERT_NE(ty(tcommon(arr)->type)->size, nullptr);
  EXPECT_EQ(unitBytes(tcommon(arr)->type), 2 * unitBytes(t));
  EXPECT_EQ(low(tree_as<tree_decl_common>(arr)->size_unit), 2 * unitBytes(t));
  EXPECT_EQ(ty(t)->lang_specific, nullptr);
}

}  // namespace
}  // namespace qmtest
