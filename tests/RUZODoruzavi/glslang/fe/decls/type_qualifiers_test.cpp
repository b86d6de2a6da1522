// Declaration specifiers filled in the parser's order: the types vertex
// shader inputs may take by stage, version and extension, the conflicts between specifiers
// (one message, the type left unset), the vector, matrix and sampler nodes
// with the row-major copies of non-square matrices, the default-precision
// statement, the resolution of the type with the file-scope rule of inputs,
// outputs and uniforms, and the qualifier mask.
#include "decls_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// Fixture for tests that fill a glsl_declspecs record the way the parser does. A test writes its
// specifiers as a list of steps, build applies them, and run from the base fixture collects the
// diagnostics as text and reports through a flag whether the code reached its end. Tests then
// check the text and the fields of the record.
class DeclspecsTest : public DeclsTest {
 protected:
  // Applies one step the parser takes: a storage class, a precision, an
  // interpolation, a direction or a type keyword.
  struct step {
    // Selects which setter build calls, and with it how value is read. Only Keyword steps carry a
    // word; the other factories leave it null.
    enum kind_t { Storage, Precision, Interp, Direction, Keyword } kind;
    uint32_t value;       // the code for the setters, the keyword code otherwise
    const char* word;     // the keyword's text
  };
  static step sc(uint32_t c) { return {step::Storage, c, nullptr}; }
  static step prec(uint32_t p) { return {step::Precision, p, nullptr}; }
  static step interp(uint32_t i) { return {step::Interp, i, nullptr}; }
  static step dir(uint32_t v) { return {step::Direction, v, nullptr}; }
  static step k(const char* w, uint32_t rid) { return {step::Keyword, rid, w}; }

  // Applies the steps strictly in list order to a fresh record and returns it unfinished. The
  // order matters: float then uint leaves float, while uint then float ends as unsigned int.
  // Checks that happen while a specifier is added can be tested without finish_declspecs.
  glsl_declspecs* build(std::initializer_list<step> steps) {
    glsl_declspecs* r = glsl_new_declspecs();
    for (const step& s : steps) {
      switch (s.kind) {
        case step::Storage: glsl_set_storage_class(r, s.value); break;
        case step::Precision: glsl_set_precision(r, s.value); break;
        case step::Interp: glsl_set_interpolation(r, s.value); break;
        case step::Direction: glsl_set_parameter_direction(r, s.value); break;
        // The 0 marks a plain keyword; typedef names, tags and struct definitions are passed
        // elsewhere with a kTs constant instead.
        case step::Keyword: declspecs_add_type(r, 0, kw(s.word, static_cast<int32_t>(s.value))); break;
      }
    }
    return r;
  }
  // Shared matrix node from the type table. Double matrices use the same slot order shifted by
  // kGlslDmat, so dmat2x3 is mat(kGlslDmat + kGlslMat2x3).
  tree mat(int slot) { return b->glslTypes.matrices[slot]; }
  tree vecs(int slot) { return b->glslTypes.vectors[slot]; }

  // Builds the steps and finishes them; `finished` says whether the run got
  // to its end.
  std::string finishSteps(std::initializer_list<step> steps, glsl_declspecs** specs, bool* finished) {
    // The record is stored through specs before finishing starts, so the caller still holds it if
    // finish_declspecs ends the run early. If build itself does not return, the pointer keeps its
    // old value, which is why callers assert finished before they read it.
    return run(
        [&] {
          *specs = build(steps);
          // The returned pointer is dropped because the type is resolved in the record itself;
          // callers read specs->type afterwards.
          finish_declspecs(*specs);
        },
        finished);
  }
  // The run gave exactly the one error `message`, or nothing when it is null.
  static void expectMessage(const std::string& err, const char* message) {
    // Messages are written with the %< and %> quote marks, so quoted converts them before the
    // search. Counting the word error catches a second diagnostic that follows from the first. A
    // null message demands no text at all, so even a warning fails the row.
    if (message) {
      EXPECT_THAT(err, HasSubstr(quoted(message)));
      EXPECT_EQ(count(err, "error"), 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
};

// Vertex inputs of integer, boolean and sampler types by stage, version and
// extension.
TEST_F(DeclspecsTest, VertexInputRules) {
  // One combination of language setting and input declaration. The version is a single bit such as
  // 0x40 or 0x4000, not a version number, and ext says whether the extension is on.
  struct row {
    int32_t stage;
    bool es;
    uint16_t version;
    bool ext;
    uint32_t storage;
    const char* word;
    uint32_t rid;
    const char* message;  // null: accepted
  };
  // Neighbouring rows mostly differ in one field to isolate its effect. For ivec4 the desktop
  // version 0x2 is refused, the same with ext is accepted, ES 0x4000 is accepted and ES 0x2000 is
  // refused. Boolean vectors stay refused with ext, although a scalar bool is then accepted. Stage
  // 4 and output storage show that the rule covers vertex inputs only.
  const row rows[] = {
      {0, false, 0x2, false, kStorageClassIn, "ivec4", 101, "vs input could not be integer vector"},
      {0, false, 0x2, true, kStorageClassIn, "ivec4", 101, nullptr},
      {0, true, 0x4000, false, kStorageClassIn, "ivec4", 101, nullptr},
      {0, true, 0x2000, false, kStorageClassIn, "ivec4", 101, "vs input could not be integer vector"},
      {0, false, 0x40, false, kStorageClassIn, "uvec2", 105, "vs input could not be integer vector"},
      {0, false, 0x2, false, kStorageClassIn, "int", 36, "vs input could not be int"},
      {0, true, 0x8000, false, kStorageClassIn, "int", 36, nullptr},
      {0, false, 0x2, false, kStorageClassIn, "uint", kRidUintOnly, "vs input could not be uint"},
      {4, false, 0x2, false, kStorageClassIn, "int", 36, nullptr},
      {0, false, 0x2, false, kStorageClassOut, "int", 36, nullptr},
      {0, true, 0x4000, false, kStorageClassIn, "bool", 70, "vs input could not be bool"},
      {0, false, 0x2, true, kStorageClassIn, "bool", 70, nullptr},
      {0, false, 0x2, true, kStorageClassIn, "bvec2", 102, "vs input could not be boolean vector"},
      {0, true, 0x8000, false, kStorageClassIn, "bvec2", 102, "vs input could not be boolean vector"},
      {0, true, 0x4000, true, kStorageClassIn, "sampler2D", 159, "vs input could not be sampler"},
      {4, false, 0x2, false, kStorageClassIn, "sampler2D", 159, nullptr},
      {0, false, 0x2, false, kStorageClassIn, "vec4", 98, nullptr},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.word) + " stage " + std::to_string(r.stage) + " version " +
                 std::to_string(r.version) + (r.ext ? " ext" : ""));
    // The language is set again for each row, before anything is built, because the type check
    // reads it while the keyword is added.
    language(r.stage, r.es, r.version, r.ext);
    glsl_declspecs* specs = nullptr;
    // The storage class comes first so that it is already in the record when the type keyword is
    // checked. There is no finish step, which shows that the error is given as the type is added.
    const std::string err = run([&] { specs = build({sc(r.storage), k(r.word, r.rid)}); });
    if (r.message) {
      EXPECT_THAT(err, HasSubstr(r.message));
      EXPECT_EQ(count(err, "error"), 1) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// Conflicting specifiers: one message each, and the type left unset (it
// resolves to int or unsigned int).
TEST_F(DeclspecsTest, ConflictsGiveOneMessage) {
  const tree uintT = glsl_type_table()->glsl_type_uint;
  // One list of specifiers with its expected single message, or null when it is accepted, and the
  // type after finishing. That type shows what survived the conflict: highp bvec3 never gets a
  // type and falls back to int, a leading uint keeps its unsigned mark and gives uint, and a
  // leading float stays float.
  struct row {
    const char* name;
    std::initializer_list<step> steps;
    const char* message;
    tree finished;  // the type after finish_declspecs
  };
  // Stage 0 matters for the two flat dmat2 rows: as a vertex output the matrix may be combined
  // with an interpolation, as a vertex input it may not.
  language(0, false, 0x40, false);
  // Where two storage classes, precisions or directions clash, the float after them is still
  // accepted, so those rows expect floatType rather than int. The clash damages neither the type
  // nor the steps that follow.
  const row rows[] = {
      {"highp bvec3", {prec(3), k("bvec3", 103)}, "both %<precision%> and non-float %<vec%> in declaration specifiers",
       intType},
      {"flat bvec2", {interp(1), k("bvec2", 102)},
       "both %<interpolation%> and non-float %<vec%> in declaration specifiers", intType},
      {"flat mat3", {interp(1), k("mat3", 73)}, "both %<interpolation%> and %<mat%> in declaration specifiers",
       intType},
      {"flat out dmat2 (vertex)", {interp(1), sc(kStorageClassOut), k("dmat2", 84)}, nullptr, mat(kGlslDmat + kGlslMat2)},
      {"flat in dmat2 (vertex)", {interp(1), sc(kStorageClassIn), k("dmat2", 84)},
       "both %<interpolation%> and %<mat%> in declaration specifiers", intType},
      {"uint vec2", {k("uint", 1), k("vec2", 96)}, "both %<unsigned%> and %<float%> in declaration specifiers",
       uintT},
      {"uint dvec2", {k("uint", 1), k("dvec2", 108)}, "both %<unsigned%> and %<float%> in declaration specifiers",
       uintT},
      {"uint ivec2", {k("uint", 1), k("ivec2", 99)},
       "both %<unsigned%> and non-float %<vec%> in declaration specifiers", uintT},
      {"uint uvec3", {k("uint", 1), k("uvec3", 106)},
       "both %<unsigned%> and non-float %<vec%> in declaration specifiers", uintT},
      {"uint mat2", {k("uint", 1), k("mat2", 72)}, "both %<unsigned%> and %<mat%> in declaration specifiers", uintT},
      {"uint float", {k("uint", 1), k("float", 38)}, "both %<unsigned%> and %<float%> in declaration specifiers",
       uintT},
      {"float uint", {k("float", 38), k("uint", 1)}, "both %<unsigned%> and %<float%> in declaration specifiers",
       floatType},
      {"bool uint", {k("bool", 70), k("uint", 1)}, "both %<unsigned%> and %<_Bool%> in declaration specifiers",
       boolType},
      {"uint void", {k("uint", 1), k("void", 40)}, "both %<unsigned%> and %<void%> in declaration specifiers",
       uintT},
      {"uint uint", {k("uint", 1), k("uint", 1)}, "duplicate 'uint'", uintT},
      {"vec2 vec3", {k("vec2", 96), k("vec3", 97)}, "two or more data types in declaration specifiers", vecs(0)},
      {"float int", {k("float", 38), k("int", 36)}, "two or more data types in declaration specifiers", floatType},
      {"vec4 uint", {k("vec4", 98), k("uint", 1)}, "two or more data types in declaration specifiers", vecs(2)},
      {"in out", {sc(kStorageClassIn), sc(kStorageClassOut), k("float", 38)}, "multiple storage classes in declaration specifiers",
       floatType},
      {"lowp highp", {prec(1), prec(3), k("float", 38)}, "multiple storage classes in declaration specifiers",
       floatType},
      {"in inout", {dir(1), dir(3), k("float", 38)}, "multiple storage classes in declaration specifiers",
       floatType},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    glsl_declspecs* specs = nullptr;
    bool finished = false;
    const std::string err = finishSteps(r.steps, &specs, &finished);
    // A fatal check, because specs may still be null if the run ended early and the next lines
    // read through it.
    ASSERT_TRUE(finished) << err;
    expectMessage(err, r.message);
    EXPECT_EQ(specs->type, r.finished);
  }
  // The first of two storage classes, directions and precisions stays.
  glsl_declspecs* s = nullptr;
  // The record is left unfinished since only the setters are of interest. The second value of each
  // pair is larger for precision and smaller for direction, so keeping the larger or the smaller
  // value would not pass in place of keeping the first.
  run([&] { s = build({sc(kStorageClassIn), sc(kStorageClassOut), dir(2), dir(1), prec(2), prec(3)}); });
  EXPECT_EQ(s->storage_class, kStorageClassIn);
  EXPECT_EQ(s->direction, 2u);
  EXPECT_EQ(s->precision, 2u);
}

// The C size, sign, complex and saturating words (no GLSL keyword carries
// them) in both orders.
TEST_F(DeclspecsTest, SizeAndSignTable) {
  struct row {
    std::initializer_list<step> steps;
    const char* message;
  };
  // Steps shared by the table and by the resolution checks after it. Each has a word, which the
  // trace name built in the loop depends on.
  const step lng = k("long", kRidLong), shrt = k("short", kRidShort), sgn = k("signed", kRidSigned),
             uns = k("uint", kRidUnsignedKw), cplx = k("_Complex", kRidComplex), sat = k("_Sat", kRidSaturating);
  const step vd = k("void", 40), bl = k("bool", 70), ch = k("char", kRidChar), fl = k("float", 38),
             db = k("double", 39), it = k("int", 36);
  // The text names the two words in a fixed order, whichever came first, so both orders of signed
  // and unsigned expect the same message. A second long turns long into long long without
  // complaint; only a third is refused, and a second short already counts as a duplicate.
  const row rows[] = {
      {{sgn, uns}, "both %<signed%> and %<unsigned%> in declaration specifiers"},
      {{uns, sgn}, "both %<signed%> and %<unsigned%> in declaration specifiers"},
      {{sgn, db}, "both %<signed%> and %<double%> in declaration specifiers"},
      {{db, sgn}, "both %<signed%> and %<double%> in declaration specifiers"},
      {{uns, db}, "both %<unsigned%> and %<double%> in declaration specifiers"},
      {{lng, shrt}, "both %<long%> and %<short%> in declaration specifiers"},
      {{shrt, lng}, "both %<long%> and %<short%> in declaration specifiers"},
      {{lng, ch}, "both %<long%> and %<char%> in declaration specifiers"},
      {{fl, lng}, "both %<long%> and %<float%> in declaration specifiers"},
      {{lng, lng, db}, "both %<long long%> and %<double%> in declaration specifiers"},
      {{db, lng, lng}, "both %<long long%> and %<double%> in declaration specifiers"},
      {{lng, lng, lng}, "%<long long long%> is too long for the compiler"},
      {{shrt, db}, "both %<short%> and %<double%> in declaration specifiers"},
      {{vd, shrt}, "both %<short%> and %<void%> in declaration specifiers"},
      {{cplx, bl}, "both %<complex%> and %<_Bool%> in declaration specifiers"},
      {{vd, cplx}, "both %<complex%> and %<void%> in declaration specifiers"},
      {{sat, it}, "both %<_Sat%> and %<int%> in declaration specifiers"},
      {{fl, sat}, "both %<_Sat%> and %<float%> in declaration specifiers"},
      {{sgn, k("mat3", 73)}, "both %<signed%> and %<mat%> in declaration specifiers"},
      {{sgn, k("sampler2D", 159)}, "both %<signed%> and %<sampler%> in declaration specifiers"},
      {{uns, k("sampler2D", 159)}, "both %<unsigned%> and %<sampler%> in declaration specifiers"},
      {{shrt, shrt}, "duplicate 'short'"},
      {{lng, db}, nullptr},
      {{uns, lng, it}, nullptr},
      {{sgn, ch}, nullptr},
  };
  for (const row& r : rows) {
    std::string name;
    // Reads word without a null test, so this table can hold keyword steps only; a storage or
    // precision step would pass a null pointer to std::string.
    for (const step& s : r.steps) name += std::string(s.word) + " ";
    SCOPED_TRACE(name);
    glsl_declspecs* specs = nullptr;
    bool finished = false;
    const std::string err = finishSteps(r.steps, &specs, &finished);
    ASSERT_TRUE(finished) << err;
    expectMessage(err, r.message);
  }
  // What the accepted combinations resolve to.
  const compiler_glsl_type_table* t = glsl_type_table();
  glsl_declspecs* s = nullptr;
  run([&] { s = finish_declspecs(build({lng, db})); });
  EXPECT_EQ(s->type, t->glsl_type_long_double);
  run([&] { s = finish_declspecs(build({uns, lng, it})); });
  EXPECT_EQ(s->type, t->glsl_type_ulong);
  // Two longs with no base type resolve to long long, so the missing int is filled in by
  // finishing.
  run([&] { s = finish_declspecs(build({lng, lng})); });
  EXPECT_EQ(s->type, t->glsl_type_long_long);
  run([&] { s = finish_declspecs(build({sgn, ch})); });
  EXPECT_EQ(s->type, t->glsl_type_signed_char);
  EXPECT_TRUE(s->explicit_signed);
  // A sampler keeps its type after a sign conflict, read-only.
  run([&] { s = finish_declspecs(build({uns, k("sampler2D", 159)})); });
  // Samplers are numbered from keyword 158, so sampler2D, keyword 159, is entry 1 of the table.
  // Unlike a vector or matrix after uint, which is left unset, the sampler is stored despite the
  // conflict.
  EXPECT_EQ(s->type, b->glslTypes.samplers[1]);
  EXPECT_TRUE(s->const_flag);
}

// The nodes of vector, matrix and sampler keywords.
TEST_F(DeclspecsTest, VectorMatrixAndSamplerNodes) {
  // A keyword with the shared table node it must select and the type word it must record.
  struct row {
    const char* word;
    uint32_t rid;
    tree node;
    uint32_t typeWord;
  };
  // Vector slots run by component count from the two-component one, so ivec3 is kGlslIvec2 + 1. A
  // square matrix has two spellings and one node, as with mat2 and mat2x2. Unsigned vectors record
  // the same type word as signed ones. For samplers the index is the keyword minus 158 and the
  // type word adds 47: 200 gives entry 42 and word 89.
  const row rows[] = {
      {"vec2", 96, vecs(kGlslVec2), kTwVec},
      {"vec4", 98, vecs(kGlslVec2 + 2), kTwVec},
      {"ivec3", 100, vecs(kGlslIvec2 + 1), kTwIvec},
      {"uvec4", 107, vecs(kGlslUvec2 + 2), kTwIvec},
      {"bvec2", 102, vecs(kGlslBvec2), kTwBvec},
      {"dvec3", 109, vecs(kGlslDvec2 + 1), kTwDvec},
      {"mat2", 72, mat(kGlslMat2), kTwMat},
      {"mat2x2", 75, mat(kGlslMat2), kTwMat},
      {"mat3x3", 79, mat(kGlslMat3), kTwMat},
      {"mat4", 74, mat(kGlslMat4), kTwMat},
      {"mat2x3", 76, mat(kGlslMat2x3), kTwMat},
      {"mat2x4", 77, mat(kGlslMat2x4), kTwMat},
      {"mat3x2", 78, mat(kGlslMat3x2), kTwMat},
      {"mat3x4", 80, mat(kGlslMat3x4), kTwMat},
      {"mat4x2", 81, mat(kGlslMat4x2), kTwMat},
      {"mat4x3", 82, mat(kGlslMat4x3), kTwMat},
      {"mat4x4", 83, mat(kGlslMat4), kTwMat},
      {"dmat3", 85, mat(kGlslDmat + kGlslMat3), kTwDmat},
      {"dmat4x2", 93, mat(kGlslDmat + kGlslMat4x2), kTwDmat},
      {"dmat2x3", 88, mat(kGlslDmat + kGlslMat2x3), kTwDmat},
      {"sampler1D", 158, b->glslTypes.samplers[0], 47},
      {"samplerExternalOES", 200, b->glslTypes.samplers[42], 89},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.word);
    glsl_declspecs* specs = nullptr;
    bool finished = false;
    const std::string err = run([&] { specs = finish_declspecs(build({k(r.word, r.rid)})); }, &finished);
    ASSERT_TRUE(finished) << err;
    EXPECT_EQ(err, "");
    // Stops on an empty table slot, so that the comparison below cannot succeed with null on both
    // sides.
    ASSERT_NE(r.node, nullptr);
    EXPECT_EQ(specs->type, r.node);
    EXPECT_EQ(specs->type_word, r.typeWord);
    // Keywords from 158 up are the samplers in this table, and they alone come out read-only
    // without a const specifier.
    EXPECT_EQ(specs->const_flag, r.rid >= 158);
  }
  // The shape: columns minus 1 in bits 0-1, rows minus 1 in bits 2-3.
  glsl_declspecs* s = build({k("mat4x2", 81)});
  // Four columns and two rows give 3 in the low bits and 1 in the next two, 7 in all. A vector
  // counts as a single column, so vec3 below has 0 for columns and 2 for rows, which makes 8.
  EXPECT_EQ(s->shape, 3u | (1u << 2));
  s = build({k("vec3", 97)});
  EXPECT_EQ(s->shape, 2u << 2);
}

// Non-square float matrices in row-major layout get a copy sized one
// register per row; square, column-major and double matrices keep the
// shared node.
TEST_F(DeclspecsTest, RowMajorCopies) {
  // The layout inputs for one matrix keyword and the expected outcome. The field rowMajor counts
  // only when layoutGiven is set; otherwise defaultLayout decides. The sizes are left at 0 in rows
  // without a copy, where they are not read.
  struct row {
    const char* word;
    uint32_t rid;
    int slot;
    bool layoutGiven, rowMajor;
    uint8_t defaultLayout;
    bool copied;
    uint64_t bits, bytes;
  };
  // The copy takes 128 bits for each row of the matrix. A mat2x3 has three rows, hence 384 bits or
  // 48 bytes, and a mat4x2 has two, hence 256 bits or 32 bytes. The third row shows an explicit
  // column-major layout overriding a row-major default.
  const row rows[] = {
      {"mat2x3", 76, kGlslMat2x3, true, true, 0, true, 384, 48},
      {"mat2x3", 76, kGlslMat2x3, false, false, 1, true, 384, 48},
      {"mat2x3", 76, kGlslMat2x3, true, false, 1, false, 0, 0},
      {"mat2x3", 76, kGlslMat2x3, false, false, 0, false, 0, 0},
      {"mat3x2", 78, kGlslMat3x2, true, true, 0, true, 256, 32},
      {"mat4x2", 81, kGlslMat4x2, true, true, 0, true, 256, 32},
      {"mat3x4", 80, kGlslMat3x4, true, true, 0, true, 512, 64},
      {"mat3", 73, kGlslMat3, true, true, 1, false, 0, 0},
      {"dmat2x3", 88, kGlslDmat + kGlslMat2x3, true, true, 1, false, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.word) + (r.rowMajor ? " row_major" : "") + " default " +
                 std::to_string(r.defaultLayout));
    // Must be set before the type is added, since the choice between the shared node and a copy is
    // made at that moment.
    st->declspecs.glsl_default_matrix_layout = r.defaultLayout;
    tree shared = mat(r.slot);
    // Taken before the keyword is added, so a change made in place to the shared node would show
    // up in the comparison at the end of the loop.
    const uint64_t sharedBits = sizeBits(shared), sharedBytes = unitBytes(shared);
    glsl_declspecs* s = glsl_new_declspecs();
    glsl_set_storage_class(s, kStorageClassUniform);
    // The layout fields are written directly and ahead of the type; written after it, they would
    // come too late to affect the node chosen.
    s->layout_given = r.layoutGiven;
    s->row_major = r.rowMajor;
    EXPECT_EQ(run([&] { declspecs_add_type(s, 0, kw(r.word, static_cast<int32_t>(r.rid))); }), "");
    ASSERT_NE(s->type, nullptr);
    if (!r.copied) {
      EXPECT_EQ(s->type, shared);
      continue;
    }
    EXPECT_NE(s->type, shared);
    EXPECT_EQ(tree_code_of(s->type), tree_code_of(shared));
    EXPECT_EQ(tcommon(s->type)->type, tcommon(shared)->type);
    EXPECT_EQ(sizeBits(s->type), r.bits);
    EXPECT_EQ(unitBytes(s->type), r.bytes);
    // The shared node and its size constants are untouched.
    EXPECT_EQ(sizeBits(shared), sharedBits);
    EXPECT_EQ(unitBytes(shared), sharedBytes);
    // Compares the size nodes by address. The copy must own its size constant, because rewriting a
    // shared one would resize every other use of the same matrix type.
    EXPECT_NE(ty(s->type)->size, ty(shared)->size);
  }
  // The last row leaves the default at 1, so it is put back to 0 and nothing that follows starts
  // from a row-major default.
  st->declspecs.glsl_default_matrix_layout = 0;
}

// Runs default-precision statements one after another on the same state. Each success changes only
// the precision of the named type, and a refused statement changes neither.
TEST_F(DeclspecsTest, DefaultPrecisionStatement) {
  // The two expected precisions are the state after this statement, including what earlier rows
  // left behind, so rows cannot be reordered or removed alone. Lowp, mediump and highp are stored
  // as 1, 2 and 3.
  struct row {
    int32_t precision, type;
    const char* message;
    uint8_t intPrecision, floatPrecision;
  };
  // The first row expects a float precision of 0, so the test relies on starting with none set.
  // The vec4 and volatile rows repeat the 2 and 1 before them, and the last row raises only the
  // int value to 3.
  const row rows[] = {
      {kRidMediump, kRidIntKw, nullptr, 2, 0},
      {kRidHighp, kRidFloatKw, nullptr, 2, 3},
      {kRidLowp, kRidFloatKw, nullptr, 2, 1},
      {kRidLowp, 98 /* vec4 */, "default precision type could only be int or float", 2, 1},
      {kRidVolatile, kRidIntKw, "default precision qualifier wrong!\n", 2, 1},
      {kRidHighp, kRidIntKw, nullptr, 3, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.precision) + " " + std::to_string(r.type));
    const std::string err = run([&] { glsl_set_default_precision(r.precision, r.type); });
    if (r.message) {
      EXPECT_THAT(err, HasSubstr(r.message));
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(st->declspecs.default_int_precision, r.intPrecision);
    EXPECT_EQ(st->declspecs.default_float_precision, r.floatPrecision);
  }
}

// Inputs, outputs and uniforms inside a function are rejected whatever
// gives their type; at file scope and as plain locals they are not.
TEST_F(DeclspecsTest, StorageClassesOnlyAtFileScope) {
  const char* message = "attrib,varying,uniform variables could only be declare at global scope";
  struct row {
    uint32_t storage;
    const char* word;
    uint32_t rid;
    bool insideFunction;
    bool rejected;
  };
  // Each rejected storage class is paired with a different kind of type, so the rule cannot depend
  // on how the type was given. The accepted rows cover file scope and, inside a function, a
  // declaration with no storage class or with static.
  const row rows[] = {
      {kStorageClassUniform, "float", 38, true, true},     {kStorageClassUniform, "vec4", 98, true, true},
      {kStorageClassIn, "mat3", 73, true, true},           {kStorageClassOut, "sampler2D", 159, true, true},
      {kStorageClassCentroidIn, "ivec2", 99, true, true},  {kStorageClassCentroidOut, "int", 36, true, true},
      {kStorageClassBindableUniform, "bool", 70, true, true}, {kStorageClassUniform, "vec4", 98, false, false},
      {kStorageClassOut, "float", 38, false, false},       {kStorageClassNone, "vec4", 98, true, false},
      {kStorageClassStatic, "float", 38, true, false},
  };
  // Stage 4 keeps the type rules for vertex inputs out of the way; VertexInputRules shows it
  // accepting int and sampler2D inputs.
  language(4, false, 0x40, false);
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.word) + " storage " + std::to_string(r.storage) +
                 (r.insideFunction ? " inside" : " file scope"));
    // An extra open scope is what stands for being inside a function. It is closed right after the
    // run, before the checks, so the next row starts at file scope again.
    if (r.insideFunction) glsl_open_scope();
    glsl_declspecs* s = nullptr;
    const std::string err = run([&] { s = finish_declspecs(build({sc(r.storage), k(r.word, r.rid)})); });
    if (r.insideFunction) pop_scope();
    // Counts this one message only, which must appear exactly once in a rejected row. The check
    // after it shows that a rejected declaration still ends with a type.
    EXPECT_EQ(count(err, message), r.rejected ? 1 : 0) << err;
    EXPECT_NE(s->type, nullptr);
  }
  // A structure type from a struct specifier is rejected too.
  tree st_ = make_tree_node(tree_code::record_type);
  glsl_open_scope();
  const std::string err = run([&] {
    glsl_declspecs* s = glsl_new_declspecs();
    glsl_set_storage_class(s, kStorageClassUniform);
    // Hands over a structure node as a tag reference instead of a keyword, so the type arrives by
    // another path and must still meet the scope rule when finishing.
    declspecs_add_type(s, kTsTagReference, st_);
    finish_declspecs(s);
  });
  pop_scope();
  EXPECT_EQ(count(err, message), 1) << err;
}

// The words without a node and their types; typedef names, tags and
// identifiers that name no type.
TEST_F(DeclspecsTest, FinishResolvesTheType) {
  const compiler_glsl_type_table* t = glsl_type_table();
  // The flag defaultInt is expected wherever int was not written: for an empty list and for uint
  // alone, which resolves through the implied int. Writing int itself leaves it false.
  struct row {
    std::initializer_list<step> steps;
    tree type;
    bool defaultInt;
  };
  const row rows[] = {
      {{}, t->glsl_type_int, true},
      {{k("int", 36)}, t->glsl_type_int, false},
      {{k("uint", 1)}, t->glsl_type_uint, true},
      {{k("void", 40)}, t->glsl_type_void, false},
      {{k("bool", 70)}, t->glsl_type_bool, false},
      {{k("float", 38)}, t->glsl_type_float, false},
      {{k("double", 39)}, t->glsl_type_double, false},
      {{k("char", kRidChar)}, t->glsl_type_char, false},
  };
  for (const row& r : rows) {
    glsl_declspecs* s = nullptr;
    EXPECT_EQ(run([&] { s = finish_declspecs(build(r.steps)); }), "");
    EXPECT_EQ(s->type, r.type);
    EXPECT_EQ(s->default_int, r.defaultInt);
  }

  // A typedef declaration gives its type and attributes, bound or by name.
  tree structType = make_tree_node(tree_code::record_type);
  tree td = make_decl_node(tree_code::type_decl, identifier_from_string("S"), structType);
  tree attrs = make_tree_list(nullptr, intType);
  tree_as<tree_decl_common>(td)->attributes = attrs;
  glsl_declspecs* s = glsl_new_declspecs();
  // The declaration node is passed directly here and has not been bound yet. The later lookup by
  // the identifier S works only because glsl_bind_decl_in_scope is called in between.
  EXPECT_EQ(run([&] { declspecs_add_type(s, kTsTypedefName, td); }), "");
  EXPECT_EQ(s->type, structType);
  EXPECT_EQ(s->decl_attributes, attrs);
  EXPECT_TRUE(s->typedef_given);
  glsl_bind_decl_in_scope(td);
  tree named = tcommon(td)->type;  // the binding may give the name its own variant
  s = glsl_new_declspecs();
  EXPECT_EQ(run([&] { declspecs_add_type(s, kTsTypedefName, identifier_from_string("S")); }), "");
  EXPECT_EQ(s->type, named);
  // A second type after it.
  std::string err = run([&] { declspecs_add_type(s, 0, kw("float", 38)); });
  EXPECT_THAT(err, HasSubstr("two or more data types in declaration specifiers"));
  EXPECT_EQ(s->type, named);
  // A name that is no type.
  s = glsl_new_declspecs();
  err = run([&] { declspecs_add_type(s, kTsTypedefName, identifier_from_string("nothing")); });
  EXPECT_THAT(err, HasSubstr("fails to be a typedef or built in type"));
  // A struct defined here.
  s = glsl_new_declspecs();
  run([&] { declspecs_add_type(s, kTsTagDefinition, structType); });
  EXPECT_TRUE(s->tag_defined);
  EXPECT_TRUE(s->typedef_given);
  // The error node changes nothing.
  s = glsl_new_declspecs();
  run([&] { declspecs_add_type(s, kTsElsewhere, error_mark_node()); });
  // The type stays null while type_seen is set, so the record remembers that a type specifier was
  // there even though it was erroneous.
  EXPECT_EQ(s->type, nullptr);
  EXPECT_TRUE(s->type_seen);
}

// Covers the C storage class words, including how __thread combines with them, through
// declspecs_add_scspec rather than the direct setter.
TEST_F(DeclspecsTest, StorageClassKeywords) {
  struct row {
    std::initializer_list<std::pair<const char*, int32_t>> words;
    const char* message;
    uint32_t storage;
  };
  // After two storage classes the first one stays. After __thread the later word is stored even
  // when the order is reported, so __thread static gives one error and still ends as static. The
  // reverse order, static __thread, is accepted. A __thread on its own sets no storage class,
  // hence kStorageClassNone in the duplicate row.
  const row rows[] = {
      {{{"static", kRidStatic}}, nullptr, kStorageClassStatic},
      {{{"static", kRidStatic}, {"extern", kRidExtern}}, "multiple storage classes in declaration specifiers",
       kStorageClassStatic},
      {{{"typedef", kRidTypedef}, {"typedef", kRidTypedef}}, "duplicate 'typedef'", kStorageClassTypedef},
      {{{"__thread", kRidThread}, {"static", kRidStatic}}, "%<__thread%> before %<static%>", kStorageClassStatic},
      {{{"__thread", kRidThread}, {"extern", kRidExtern}}, "%<__thread%> before %<extern%>", kStorageClassExtern},
      {{{"__thread", kRidThread}, {"auto", kRidAuto}}, "%<__thread%> used with 'auto'", kStorageClassAuto},
      {{{"register", kRidRegister}, {"__thread", kRidThread}}, "%<__thread%> used with 'register'", kStorageClassRegister},
      {{{"static", kRidStatic}, {"__thread", kRidThread}}, nullptr, kStorageClassStatic},
      {{{"__thread", kRidThread}, {"__thread", kRidThread}}, "duplicate '__thread'", kStorageClassNone},
      {{{"register", kRidRegister}, {"inline", kRidInline}}, nullptr, kStorageClassRegister},
  };
  for (const row& r : rows) {
    glsl_declspecs* s = glsl_new_declspecs();
    const std::string err = run([&] {
      for (const auto& [w, rid] : r.words) declspecs_add_scspec(s, kw(w, rid));
    });
    expectMessage(err, r.message);
    EXPECT_EQ(s->storage_class, r.storage);
  }
  // The thread-local flag stays with static and extern only.
  glsl_declspecs* t1 = glsl_new_declspecs();
  run([&] {
    declspecs_add_scspec(t1, kw("static", kRidStatic));
    declspecs_add_scspec(t1, kw("__thread", kRidThread));
  });
  EXPECT_TRUE(t1->thread_flag);
  glsl_declspecs* t2 = glsl_new_declspecs();
  run([&] {
    declspecs_add_scspec(t2, kw("__thread", kRidThread));
    declspecs_add_scspec(t2, kw("auto", kRidAuto));
  });
  EXPECT_FALSE(t2->thread_flag);
  // After a type, a storage class is out of place (a warning).
  glsl_declspecs* s = glsl_new_declspecs();
  const std::string err = run([&] {
    declspecs_add_type(s, 0, kw("float", 38));
    declspecs_add_scspec(s, kw("static", kRidStatic));
  });
  EXPECT_THAT(err, HasSubstr("warning"));
  EXPECT_THAT(err, HasSubstr("'static' is not at beginning of declaration"));
  // The misplaced word draws only a warning and is still recorded.
  EXPECT_EQ(s->storage_class, kStorageClassStatic);
  // An unknown keyword is an internal failure that ends the compile only.
  bool finished = true;
  run([&] { declspecs_add_scspec(glsl_new_declspecs(), kw("float", 38)); }, &finished);
  EXPECT_FALSE(finished);
}

TEST_F(DeclspecsTest, QualifierMask) {
  glsl_declspecs* s = glsl_new_declspecs();
  std::string err = run([&] {
    declspecs_add_qual(s, kw("const", kRidConst));
    declspecs_add_qual(s, kw("restrict", kRidRestrict));
    glsl_set_parameter_direction(s, 2);
  });
  EXPECT_EQ(err, "");
  // Const contributes 1 and restrict 4, and the parameter direction adds its own bit to the same
  // mask.
  EXPECT_EQ(quals_from_declspecs(s), 1 | 4 | kGlslQualOut);
  // Written directly because glsl_set_parameter_direction keeps the first direction and would
  // report an error for a second one. The value 1 is in, 2 is out and 3 is inout.
  s->direction = 3;
  EXPECT_EQ(quals_from_declspecs(s), 1 | 4 | kGlslQualInout);
  s->direction = 1;
  EXPECT_EQ(quals_from_declspecs(s), 1 | 4 | kGlslQualIn);
  // A repeated qualifier warns.
  err = run([&] { declspecs_add_qual(s, kw("const", kRidConst)); });
  EXPECT_THAT(err, HasSubstr("duplicate 'const'"));
  EXPECT_THAT(err, HasSubstr("warning"));
  // Records with a type or a storage class are no qualifier lists.
  bool finished = true;
  // Both records are built outside run, so the early end can only come from quals_from_declspecs.
  // It accepts a record that holds neither a type nor a storage class.
  glsl_declspecs* typed = build({k("float", 38)});
  run([&] { quals_from_declspecs(typed); }, &finished);
  EXPECT_FALSE(finished);
  glsl_declspecs* stored = build({sc(kStorageClassUniform)});
  run([&] { quals_from_declspecs(stored); }, &finished);
  EXPECT_FALSE(finished);
}

// The GLSL qualifier and layout fields a declaration receives.
TEST_F(DeclspecsTest, CopyQualifiersToDeclaration) {
  glsl_declspecs* s = glsl_new_declspecs();
  glsl_set_interpolation(s, 2);
  s->row_major = 1;
  s->origin_upper_left = 1;
  s->pixel_center_integer = 1;
  s->location_given = 1;
  // Uses all four hex digits with the top bit set, so a field narrower than 16 bits or one read
  // back with a sign would not return the same number.
  s->location = 0xBEEF;
  s->index_given = 1;
  s->index = 1;
  s->block_layout = 3;
  s->later_layout = 1;
  s->member_matrix_layout = 1;
  s->precision = 3;
  s->invariant = 1;
  tree v = make_decl_node(tree_code::var_decl, identifier_from_string("v"), floatType);
  glsl_copy_declspec_qualifiers(s, v);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclInterpolation), 2u);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclRowMajor), 1u);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclOriginUpperLeft), 1u);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclPixelCenterInteger), 1u);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclLocationGiven), 1u);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclLocation), 0xBEEFu);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclIndexGiven), 1u);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclIndex), 1u);
  // The block layout is not copied as a plain number: block_layout 3 with later_layout and
  // member_matrix_layout set reads back as 5.
  EXPECT_EQ(glsl_decl_field_value(v, kDeclBlockLayoutFlags), 1u | 4u);
  // No direction was set on the record, so both parameter marks must read 0 and not pick up a
  // neighbouring field.
  EXPECT_EQ(glsl_decl_field_value(v, kDeclOut), 0u);
  EXPECT_EQ(glsl_decl_field_value(v, kDeclInout), 0u);
}

}  // namespace
}  // namespace qmtest
