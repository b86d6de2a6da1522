// The built-in functions, variables and constants: the table's stated
// counts, and what a compile of a version, stage and extension set declares.
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decls_fixture.h"
#include "fe/builtins.h"
#include "fe/glsl_types.h"
#include "fe/fold_const.h"
#include "fe/infrastructure.h"

namespace qmtest {
namespace {

// Checks the built-in declarations from two sides: plain tests read the static function and
// variable tables, and fixture tests run the declaring code for a flags word and a stage, then
// look the results up by name. A row's index in the function table is its built-in code, and the
// same code indexes the per-compile slots in st->builtins. The fixture's declare() sets the
// language state before it runs the two defining calls, and sym(), value() and length() read what
// those calls left in scope. Calling declare() twice in one compile adds to the earlier result, as
// the extension tests need; fresh() starts a new one.
constexpr uint32_t kDesktop = 0x800000 | 0x2000000;  // every desktop compile carries both
// Extension bits share one word with the version bits, so a test ORs them into its flags. The mask
// counts below hold 374 rows whose mask is 0x10000 alone.
constexpr uint32_t kGpuShader4 = 0x10000, kGeometryExt = 0x80000, kDrawInstanced = 0x40000;

// Skips the ten characters of "__builtin_", so "__builtin_sqrt_f1" gives "sqrt_f1". The row must
// carry that prefix; the table test asserts it before calling this.
std::string declaredName(const glsl_builtin_entry& e) { return e.fullName + 10; }

TEST(BuiltinTable, CountsOfCodesNamesAndGroups) {
  const auto t = glsl_builtin_function_table();
  ASSERT_EQ(t.count, 1651);
  EXPECT_EQ(glsl_builtin_group_count(), 295);
  std::set<std::string> names;
  std::map<std::string, int> bare;
  for (int i = 0; i < t.count; ++i) {
    // Asserted rather than expected, because declaredName() below would cut a name without the
    // prefix at the wrong place.
    ASSERT_EQ(std::string(t.rows[i].fullName).rfind("__builtin_", 0), 0u) << i;
    names.insert(declaredName(t.rows[i]));
    const std::string n = declaredName(t.rows[i]);
    // An underscore separates the base name from its parameter suffix. "texture_s2_f2" is
    // therefore an overload, while "texture" counts as bare.
    if (n.find('_') == std::string::npos) ++bare[n];
  }
  // The set drops duplicates, so a size equal to the row count proves that no two rows share a
  // name.
  EXPECT_EQ(names.size(), 1651u);
  EXPECT_EQ(bare.size(), 238u);
  for (const auto& [n, c] : bare) EXPECT_EQ(c, 1) << n;
  // Every overload's name has its bare entry.
  for (const std::string& n : names) EXPECT_TRUE(bare.count(n.substr(0, n.find('_')))) << n;
  // Distinct function types after the integer offsets of the projective
  // gradient forms.
  EXPECT_EQ(glsl_builtin_fn_type_table().count, 707);
}

TEST(BuiltinTable, BuiltinsPerMask) {
  // Keys are whole mask values, not single bits. A row with mask 0x18 counts under 0x18 and not
  // under 0x8 or 0x10.
  const std::map<uint32_t, int> expected = {
      {0x18, 1},       {0x1000, 30},    {0x1c00, 29},     {0x1f80, 72},    {0x1fe0, 1},      {0x1ff0, 60},
      {0x1ff8, 155},   {0x1ffe, 20},    {0x9f80, 55},     {0xde00, 8},     {0xdf80, 4},      {0xdfc0, 20},
      {0xdfe0, 8},     {0xdff8, 326},   {0xdffc, 20},     {0xfffe, 289},   {0x10000, 374},   {0x81fe0, 2},
      {0x410000, 22},  {0x800006, 1},   {0x2000006, 98},  {0x200e006, 18}, {0x2010000, 5},   {0x4000000, 3},
      {0xa000006, 3},  {0x20001fe0, 12}, {0x4000dffe, 15}};
  std::map<uint32_t, int> seen;
  const auto t = glsl_builtin_function_table();
  // A mask seen for the first time starts at zero. Comparing the whole maps then also catches a
  // mask missing from the expected list, not just a wrong count.
  for (int i = 0; i < t.count; ++i) ++seen[t.rows[i].mask];
  EXPECT_EQ(seen, expected);
  int sum = 0;
  for (const auto& [m, c] : expected) sum += c;
  // Adds up the expected list itself, so a mistyped count shows here whatever the table holds.
  EXPECT_EQ(sum, 1651);
}

// Ties fixed codes to names, so inserting or moving a row before one of them fails here. The
// offset kind comes from the full name alone: 1454 and 1455 differ only in the type of the last
// parameter and both give 3.
TEST(BuiltinTable, CodesOfNamedOverloadsAndOffsetKinds) {
  const auto t = glsl_builtin_function_table();
  const struct {
    int code;
    const char* name;
    uint32_t kind;
  } cases[] = {
      {0, "ftransform", 0},
      {1416, "textureGradOffset_scs_f4_f3_f3_i2", 3},
      {1266, "textureOffset_s2as_f4_i2", 1},
      {1454, "textureProjGradOffset_s2s_f4_f2_f2_f2", 3},
      {1455, "textureProjGradOffset_s2s_f4_f2_f2_i2", 3},
      {1440, "textureProjGradOffset_s2_f3_f2_f2_i2", 3},
      {1553, "textureGatherOffset_s2_f2_i2", 1},
      // The depth-reference gathers keep their offset (argument 3) as written.
      {1565, "textureGatherOffset_s2s_f2_f1_i2", 2},
      {1566, "textureGatherOffset_s2as_f3_f1_i2", 2},
      {1573, "textureGatherOffset_srs_f2_f1_i2", 2},
      {1317, "textureLodOffset_s1_f1_f1_i1", 2},
      {1284, "texelFetchOffset_s1_i1_i1_i1", 0},
      {532, "unpackDouble2x32_d1", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(declaredName(t.rows[c.code]), c.name) << c.code;
    EXPECT_EQ(glsl_builtin_offset_kind(t.rows[c.code].fullName), c.kind) << c.name;
  }
  // 0x18 is 0x8 | 0x10, the bits that other tests here use for 1.30 and 1.40. This is the single
  // row counted under 0x18 above.
  EXPECT_EQ(t.rows[1416].mask, 0x18u);
  EXPECT_EQ(t.rows[1266].mask, 0x1c00u);
}

// Fixture for tests that declare built-ins into a compile. The slots in st->builtins are reset
// after the base set-up and again before the base tear-down, so declarations of one test don't
// reach the next.
class BuiltinsTest : public DeclsTest {
 protected:
  void SetUp() override {
    DeclsTest::SetUp();
    st->builtins = compiler_builtin_band{};
  }
  void TearDown() override {
    st->builtins = compiler_builtin_band{};
    DeclsTest::TearDown();
  }
  // A new compile's scopes and tables.
  void fresh() {
    // Loops over several versions need this between rows. Names declared for an earlier row would
    // otherwise still be found, and the checks for absent names would fail. Look symbols up again
    // afterwards instead of keeping trees from before.
    TearDown();
    SetUp();
  }
  // Declares the built-ins of the flags word and stage, as a keyword load does.
  void declare(uint32_t flags, int32_t stage) {
    // Bit 0x1 is added here, so callers pass only version, profile and extension bits. Flags and
    // stage must be set before the two calls below, which take no arguments.
    st->language.glsl_language_flags = flags | 0x1;
    st->language.glsl_shader_stage = stage;
    glsl_define_builtin_functions();
    glsl_define_builtin_variables();
  }
  tree sym(const char* name) {
    // Looks for an identifier that already exists instead of making one. The result is null both
    // when the name was never entered and when it has no binding in scope.
    tree id = identifier_lookup_existing(name);
    return id ? glsl_lookup_symbol(id) : nullptr;
  }
  // Counts filled slots, not names in scope. A shader's own declaration is bound by name without
  // taking a slot, so it doesn't change this number.
  int declaredCount() {
    int n = 0;
    for (tree d : st->builtins.builtin_decl_table) n += d != nullptr;
    return n;
  }
  tree type(int code) { return st->builtins.builtin_type_table[code]; }
  // The constant value of an int constant declaration.
  int64_t value(const char* name) {
    // INT64_MIN stands for no declaration, no initial value, or an initial value that isn't an
    // integer constant. The tables of limits use it to say that a version lacks the constant.
    tree d = sym(name);
    if (!d) return INT64_MIN;
    tree init = tree_as<tree_decl_common>(d)->initial;
    if (!init || tree_code_of(init) != tree_code::integer_cst) return INT64_MIN;
    return static_cast<int64_t>(tree_as<tree_int_cst>(init)->low);
  }
  // The element count of an array declaration, or -1.
  int64_t length(tree d) {
    // An array type stores its highest index, so the length is that plus one: a maximum of 7 gives
    // 8. A missing declaration, a type that is no array and an array without an index type all
    // give -1.
    tree t = d ? tcommon(d)->type : nullptr;
    if (!t || tree_code_of(t) != tree_code::array_type) return -1;
    tree index = tree_as<tree_type>(t)->values;
    if (!index) return -1;
    tree max = tree_as<tree_type>(index)->max_value;
    return static_cast<int64_t>(tree_as<tree_int_cst>(max)->low) + 1;
  }
  int64_t length(const char* name) { return length(sym(name)); }
};

TEST_F(BuiltinsTest, FunctionsOfVersionStageAndExtensions) {
  declare(0x8 | kDesktop, 0);  // 1.30 vertex
  EXPECT_TRUE(sym("ftransform"));
  EXPECT_TRUE(sym("texture_s2_f2"));
  EXPECT_FALSE(sym("texture_s2_f2_f1"));
  // The bare forms are absent in this vertex compile although the overload texture_s2_f2 is
  // present, so a bare name and its overloads are selected separately.
  for (const char* n : {"texture", "textureProj", "textureOffset", "textureProjOffset"}) EXPECT_FALSE(sym(n)) << n;
  EXPECT_TRUE(sym("texture2D"));
  EXPECT_TRUE(sym("shadow2D"));
  EXPECT_FALSE(sym("dFdx"));
  EXPECT_FALSE(sym("texelFetch2D"));
  tree f = sym("texture_s2_f2");
  ASSERT_TRUE(f);
  EXPECT_EQ(tree_as<tree_function_decl>(f)->builtin_class, 3u);
  // The code stored in the declaration leads back to the slot holding the same node, so lookup by
  // name and lookup by code agree.
  EXPECT_EQ(f, st->builtins.builtin_decl_table[tree_as<tree_function_decl>(f)->builtin_code]);
  EXPECT_EQ(tcommon(tcommon(f)->type)->type, type(18));  // vec4
}

TEST_F(BuiltinsTest, FragmentFunctionsAndDerivatives) {
  const struct {
    uint32_t flags;
    bool bare, texture, dFdx, fine;
  } cases[] = {
      {0x8 | kDesktop, true, true, true, false},     // 1.30
      {0x1000 | kDesktop, true, true, true, true},   // 4.50
      {0x2000, false, false, false, false},          // ES 1.00
      {0x4000, false, true, true, false},            // ES 3.00: the bare entry is desktop-only
  };
  // The bare name and the overload have separate columns because they can differ: flags 0x4000
  // declare texture_s2_f2_f1 but not texture.
  for (const auto& c : cases) {
    fresh();
    declare(c.flags, 4);
    EXPECT_EQ(sym("texture") != nullptr, c.bare) << std::hex << c.flags;
    EXPECT_EQ(sym("texture_s2_f2_f1") != nullptr, c.texture) << std::hex << c.flags;
    EXPECT_EQ(sym("dFdx") != nullptr, c.dFdx) << std::hex << c.flags;
    EXPECT_EQ(sym("dFdxFine_f2") != nullptr, c.fine) << std::hex << c.flags;
    EXPECT_FALSE(sym("ftransform"));
  }
}

TEST_F(BuiltinsTest, EsThreeHasPlainSamplerTextureFunctionsOnly) {
  // The desktop bits are left out on purpose, since they would bring in desktop functions such as
  // ftransform, which must be absent here.
  declare(0x4000, 0);
  for (const char* n : {"texture2D_s2_f2", "textureCube_sc_f3", "texture2DProj_s2_f3", "texture2DLod_s2_f2_f1",
                        "texture2DProjLod_s2_f4_f1", "textureCubeLod_sc_f3_f1"})
    EXPECT_TRUE(sym(n)) << n;
  EXPECT_FALSE(sym("texture2D_is2_f2"));
  EXPECT_FALSE(sym("shadow2D"));
  EXPECT_FALSE(sym("ftransform"));
}

TEST_F(BuiltinsTest, ExtensionAddsItsFunctionsOnceAndLeavesShaderNames) {
  declare(0x4 | kDesktop, 4);  // 1.20 fragment
  EXPECT_FALSE(sym("texelFetch2D"));
  // The shader declares a name of the extension before enabling it.
  tree own = make_decl_node(tree_code::function_decl, identifier_from_string("texelFetch1D"),
                            glsl_type_table()->glsl_default_function_type);
  // Bound before the extension is switched on, so the second declare() meets a name that is
  // already taken.
  glsl_bind_decl_in_scope(own);
  const int before = declaredCount();
  // No fresh() here: the second call runs on the same scopes and slots, as when an extension is
  // enabled partway through a compile.
  declare(0x4 | kDesktop | kGpuShader4, 4);
  EXPECT_TRUE(sym("texelFetch2D"));
  EXPECT_TRUE(sym("texelFetch2D_s2_i2_i1"));
  EXPECT_EQ(sym("texelFetch1D"), own);
  // The skipped built-in leaves its slot empty as well. The name still finds the shader's node,
  // checked above.
  EXPECT_FALSE(st->builtins.builtin_decl_table[677]);
  const int after = declaredCount();
  EXPECT_GT(after, before);
  // A repeat with the same flags must fill no further slot, so the count stays as it was.
  declare(0x4 | kDesktop | kGpuShader4, 4);
  EXPECT_EQ(declaredCount(), after);
}

TEST_F(BuiltinsTest, ReturnTypesAndOutParameters) {
  declare(0x1000 | kDesktop, 4);  // 4.50 fragment
  // Goes from the declaration to its function type and on to the return type. An undeclared name
  // gives null.
  auto result = [&](const char* n) { tree d = sym(n); return d ? tcommon(tcommon(d)->type)->type : nullptr; };
  EXPECT_EQ(result("textureSize_s2msa"), type(7));  // ivec2
  EXPECT_EQ(result("textureSize_s2a_i1"), type(8));
  EXPECT_EQ(result("textureSize_s1_i1"), type(2));
  EXPECT_EQ(result("texture_s2s_f3"), type(5));
  EXPECT_EQ(result("texture_is2_f2"), type(9));
  // A vec3 column times a vec2 row gives two columns of three rows, which GLSL writes mat2x3.
  // Transposing that shape gives mat3x2 on the next line.
  EXPECT_EQ(result("outerProduct_f3_f2"), st->trees.glslTypes.matrices[kGlslMat2x3]);
  EXPECT_EQ(result("transpose_m23"), st->trees.glslTypes.matrices[kGlslMat3x2]);
  EXPECT_EQ(result("lessThan_i3_i3"), type(14));
  tree modf = sym("modf_f2_f2");
  ASSERT_TRUE(modf);
  // The parameter types form a chained list hanging off the function type. The second entry must
  // be the separate out type, code 72, and not the plain vec2 that sin_f2 takes below, code 16.
  tree params = tree_as<tree_type>(tcommon(modf)->type)->values;
  ASSERT_TRUE(params && tcommon(params)->chain);
  EXPECT_EQ(tree_as<tree_list>(tcommon(params)->chain)->value, type(72));  // out vec2
  EXPECT_TRUE(sym("atanh_f2_f2"));
  tree gather = sym("textureGatherOffset_s2s_f2_f1_i2");
  ASSERT_TRUE(gather);
  EXPECT_EQ(tree_as<tree_function_decl>(gather)->texture_offset_kind, 2u);
  tree grad = sym("textureProjGradOffset_s2_f3_f2_f2_i2");
  ASSERT_TRUE(grad);
  tree p = tree_as<tree_type>(tcommon(grad)->type)->values;
  // Four steps pass the sampler, the coordinate and the two gradients, which leaves p on the fifth
  // parameter. The loop stops early on a short list, and the assertion after it reports that.
  for (int i = 0; i < 4 && p; ++i) p = tcommon(p)->chain;
  ASSERT_TRUE(p);
  EXPECT_EQ(tree_as<tree_list>(p)->value, type(7));  // the offset is an ivec2
}

TEST_F(BuiltinsTest, OffsetArgumentOfTheCalls) {
  declare(0x1000 | kDesktop, 4);  // 4.50 fragment
  const struct {
    const char* name;
    int32_t arguments, offset;
  } cases[] = {
      {"textureOffset_s2_f2_i2", 3, 2},
      {"textureOffset_s2_f2_i2_f1", 4, 2},
      {"textureLodOffset_s2_f2_f1_i2", 4, 3},
      {"textureGradOffset_s2_f2_f2_f2_i2", 5, 4},
      {"textureGatherOffset_s2s_f2_f1_i2", 4, 3},
      // The fetches' names give no offset kind: the offset is their last argument.
      {"texelFetchOffset_s2_i2_i1_i2", 4, 3},
      {"texelFetchOffset_sr_i2_i2", 3, 2},
      {"texelFetch_s2_i2_i1", 3, -1},
      {"texture_s2_f2", 2, -1},
      {"textureOffset_s2_f2_i2", 2, -1},  // a call short of its offset
  };
  // The expected positions count from zero. For names with an offset kind they are the kind plus
  // one: textureOffset has kind 1 and position 2, textureGradOffset has kind 3 and position 4. A
  // trailing bias doesn't move the offset, so textureOffset_s2_f2_i2_f1 also gives 2. With only
  // two arguments, position 2 doesn't exist and the answer is -1.
  for (const auto& c : cases) {
    tree d = sym(c.name);
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(glsl_builtin_offset_argument(d, c.arguments), c.offset) << c.name;
  }
  EXPECT_EQ(glsl_builtin_offset_argument(nullptr, 3), -1);
}

TEST_F(BuiltinsTest, LimitsByVersion) {
  const struct {
    uint32_t flags;
    int64_t textureUnits, varyingFloats, combined, atomicSize, minOffset;
  } cases[] = {
      {0x2 | kDesktop, 16, 64, INT64_MIN, INT64_MIN, INT64_MIN},   // 1.10
      {0x8 | kDesktop, 16, 64, INT64_MIN, INT64_MIN, INT64_MIN},   // 1.30
      {0x10 | kDesktop, 16, 64, 32, INT64_MIN, INT64_MIN},         // 1.40
      {0x20 | kDesktop, 16, 64, 48, INT64_MIN, INT64_MIN},         // 1.50
      {0x80 | kDesktop, 16, 64, 80, INT64_MIN, INT64_MIN},         // 4.00
      {0x200 | kDesktop, 16, 64, 80, 16384, -8},                   // 4.20
      {0x400 | kDesktop, 16, 64, 80, 3216384, -8},                 // 4.30
      {0x1000 | kDesktop, 16, 64, 96, 32, -8},                     // 4.50
      {0x2000, INT64_MIN, INT64_MIN, 32, INT64_MIN, INT64_MIN},    // ES 1.00
      {0x8000, INT64_MIN, INT64_MIN, 32, 32, -8},                  // ES 3.10
  };
  for (const auto& c : cases) {
    fresh();
    declare(c.flags, 4);
    EXPECT_EQ(value("gl_MaxTextureUnits"), c.textureUnits) << std::hex << c.flags;
    EXPECT_EQ(value("gl_MaxVaryingFloats"), c.varyingFloats) << std::hex << c.flags;
    EXPECT_EQ(value("gl_MaxCombinedTextureImageUnits"), c.combined) << std::hex << c.flags;
    EXPECT_EQ(value("gl_MaxAtomicCounterBufferSize"), c.atomicSize) << std::hex << c.flags;
    EXPECT_EQ(value("gl_MinProgramTexelOffset"), c.minOffset) << std::hex << c.flags;
    // Checked only where the name is declared, so a version without it passes.
    if (tree d = sym("gl_MaxLights")) {
      EXPECT_TRUE(tcommon(d)->readonly);
    }
  }
  fresh();
  declare(0x1000 | kDesktop, 4);
  tree size = sym("gl_MaxComputeWorkGroupSize");
  ASSERT_TRUE(size);
  tree v = tree_as<tree_decl_common>(size)->initial;
  // This limit is a vector constant, which value() would report as INT64_MIN, so its initial value
  // is examined directly.
  ASSERT_TRUE(v && tree_code_of(v) == tree_code::vector_cst);
}

TEST_F(BuiltinsTest, LimitRowsInOrder) {
  const auto rows = glsl_builtin_variable_table();
  int limits = 0, vectors = 0;
  for (int i = 0; i < rows.count; ++i) {
    // Each comparison adds 0 or 1. The two kinds are counted apart, and 99 scalar limits plus 3
    // vectors make the 102 checked below.
    limits += rows.rows[i].kind == glsl_builtin_var_kind::limit;
    vectors += rows.rows[i].kind == glsl_builtin_var_kind::vector;
  }
  EXPECT_EQ(limits + vectors, 102);
  EXPECT_EQ(vectors, 3);
  EXPECT_STREQ(rows.rows[0].name, "gl_MaxLights");
}

TEST_F(BuiltinsTest, StageVariablesAndArrayLengths) {
  declare(0x2000, 0);  // ES 1.00 vertex
  EXPECT_TRUE(sym("gl_Position"));
  EXPECT_TRUE(sym("gl_PointSize"));
  EXPECT_FALSE(sym("gl_Vertex"));
  EXPECT_TRUE(sym("gl_DepthRange"));
  EXPECT_TRUE(sym("gl_DepthRangeParameters"));
  EXPECT_FALSE(sym("gl_ModelViewMatrix"));
  EXPECT_TRUE(st->builtins.glsl_undeclared_call_decl);

  fresh();
  declare(0x2000, 4);  // ES 1.00 fragment
  for (const char* n : {"gl_FragColor", "gl_FragCoord", "gl_FrontFacing", "gl_PointCoord"}) EXPECT_TRUE(sym(n)) << n;
  EXPECT_FALSE(sym("gl_FragDepth"));
  // The length follows the language: 4 for this ES compile, 8 for the desktop one below.
  EXPECT_EQ(length("gl_FragData"), 4);

  fresh();
  declare(0x10 | kDesktop, 4);  // 1.40 fragment
  EXPECT_EQ(length("gl_FragData"), 8);
  EXPECT_EQ(length("gl_LightSource"), 8);
  EXPECT_EQ(length("gl_TexCoord"), 8);
  EXPECT_TRUE(tcommon(sym("gl_FragCoord"))->public_flag);
  EXPECT_EQ(tcommon(sym("gl_FragColor"))->storage_qualifier, 7u);
  EXPECT_EQ(tcommon(sym("gl_ModelViewMatrix"))->storage_qualifier, 14u);

  fresh();
  declare(0x1000 | kDesktop, 4);  // 4.50 fragment
  EXPECT_EQ(length("gl_SampleMask"), 3);
  EXPECT_EQ(length("gl_SampleMaskIn"), 3);
}

TEST_F(BuiltinsTest, GeometryArraysAndMissingSizes) {
  declare(0x20 | kDesktop, 3);  // 1.50 geometry
  // The constant itself holds 0, so the lengths of 6 below can't come from reading its initial
  // value.
  EXPECT_EQ(value("gl_VerticesIn"), 0);
  // gl_VerticesIn as a size means 6.
  EXPECT_EQ(length("gl_PositionIn"), 6);
  EXPECT_EQ(length("gl_TexCoordIn"), 6);
  EXPECT_EQ(length("gl_in"), 1);
  EXPECT_TRUE(sym("EmitVertex"));

  // ES geometry with the extension: no desktop size constant, so the arrays
  // sized by it are left out and the compile goes on.
  fresh();
  declare(0x4000 | kGeometryExt, 3);
  EXPECT_FALSE(sym("gl_TexCoordIn"));
  EXPECT_FALSE(sym("gl_TexCoord"));
  EXPECT_EQ(length("gl_PositionIn"), 6);

  fresh();
  declare(0x4 | kDesktop, 5);  // a stage no block handles
  // The limits are declared even for this stage number, while stage variables such as gl_Position
  // are not.
  EXPECT_TRUE(sym("gl_MaxLights"));
  EXPECT_FALSE(sym("gl_Position"));
}

TEST_F(BuiltinsTest, DrawInstancedExtensionAddsInstanceIds) {
  declare(0x4 | kDesktop, 0);
  EXPECT_FALSE(sym("gl_InstanceID"));
  // Declares again in the same compile; the check above showed that the name was absent without
  // the extension bit.
  declare(0x4 | kDesktop | kDrawInstanced, 0);
  EXPECT_TRUE(sym("gl_InstanceID"));
  EXPECT_TRUE(sym("gl_InstanceIDARB"));
}

TEST_F(BuiltinsTest, CallRecognitionTakesScalarParametersOnly) {
  declare(0x1000 | kDesktop, 4);
  // Builds the call tree directly, with no check of the arguments against the parameters, so calls
  // with a wrong count or type can be made. The callee is the address of the declaration, the form
  // that recognition expects.
  auto call = [&](const char* name, std::initializer_list<tree> args) {
    tree decl = sym(name);
    EXPECT_TRUE(decl) << name;
    if (!decl) return static_cast<tree>(nullptr);
    tree fntype = tcommon(decl)->type;
    tree address = build1_stat(tree_code::addr_expr, make_pointer_type(fntype), decl);
    std::vector<tree> v(args);
    return make_call_expr_from_array(tcommon(fntype)->type, address, int32_t(v.size()), v.data());
  };
  auto var = [&](tree type) { return make_decl_node(tree_code::var_decl, identifier_from_string("v"), type); };
  tree f = var(type(5)), v3 = var(type(17));
  tree sqrtCall = call("sqrt_f1", {f});
  EXPECT_EQ(glsl_builtin_call_code(sqrtCall), 71);
  // The result of dot is a scalar, but its vec3 parameters are enough to refuse it. The lines
  // below refuse one argument too many, none at all, an int in place of a float, a vec2 parameter,
  // and a tree that is no call.
  EXPECT_EQ(glsl_builtin_call_code(call("dot_f3_f3", {v3, v3})), kGlslNoBuiltin);
  EXPECT_EQ(glsl_builtin_call_code(call("sqrt_f1", {f, f})), kGlslNoBuiltin);
  EXPECT_EQ(glsl_builtin_call_code(call("sqrt_f1", {})), kGlslNoBuiltin);
  EXPECT_EQ(glsl_builtin_call_code(call("sqrt_f1", {var(type(2))})), kGlslNoBuiltin);
  EXPECT_EQ(glsl_builtin_call_code(call("sin_f2", {var(type(16))})), kGlslNoBuiltin);
  EXPECT_EQ(glsl_builtin_call_code(f), kGlslNoBuiltin);
  // A callee that is no address of a declaration.
  tree direct = make_call_expr_from_array(type(5), sym("sqrt_f1"), 1, &f);
  EXPECT_EQ(glsl_builtin_call_code(direct), kGlslNoBuiltin);
  // No GLSL built-in call folds, constant arguments included.
  tree zero = make_real_cst_from_int(type(5), global_tree(kTreeGlobalIntegerZero));
  tree sinZero = call("sin_f1", {zero});
  // Sine of a constant zero is a call that could be folded, so a null result shows that the folder
  // leaves it alone. The second entry point gets the same callee and argument without the call
  // node.
  EXPECT_EQ(glsl_fold_builtin_call(sinZero, 0), nullptr);
  EXPECT_EQ(glsl_fold_builtin_with_args(tree_operand(sinZero, 1), 1, &zero), nullptr);
}

TEST_F(BuiltinsTest, ClearEmptiesEverySlot) {
  declare(0x1000 | kDesktop, 4);
  // Makes sure there is something to clear; without it the zero count below would prove nothing.
  EXPECT_GT(declaredCount(), 0);
  glsl_clear_builtin_decls();
  EXPECT_EQ(declaredCount(), 0);
}

}  // namespace
}  // namespace qmtest
