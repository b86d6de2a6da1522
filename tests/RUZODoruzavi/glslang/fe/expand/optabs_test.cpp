// The operation and conversion tables of a compile: their counts, the insn
// codes the target binds (and no others), the map from rtx codes, the table
// of a tree operation for a type, the library routines named on demand, and
// a second initialisation.
#include <cstddef>

#include <libiberty/hashtab.h>

#include <map>
#include <set>
#include <utility>

#include "fe/expr_move.h"
#include "fe/insn_patterns.h"
#include "fe/optabs.h"
#include "fe/thread_record.h"
#include "values_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class Optabs : public ExpandValuesTest {
 protected:
  // Points into the compile state itself rather than at a copy, so a call made after a second
  // initialisation or a release sees the new table pointers.
  compiler_optab_band* band() { return &st->optabs; }
  // Asking is not a pure read: the first request for a routine adds an entry to libraryFunctions.
  // A test that counts entries has to do so before it calls this.
  std::string routine(optab t, machine_mode m) {
    rtx s = optab_library_function(t, m);
    // A cell without a routine gives null, which must be caught before SYMBOL_NAME reads the
    // symbol.
    return s ? SYMBOL_NAME(s) : "<none>";
  }
  // The destination mode comes first, as in the lookup, while the routine names spell the source
  // first: to SImode from SFmode gives "__fixsfsi".
  std::string conversion(int place, machine_mode to, machine_mode from) {
    rtx s = conversion_library_function(conversion_table(place), to, from);
    return s ? SYMBOL_NAME(s) : "<none>";
  }
};

// The literals pin the row tables. A row added, or one given a library name or an rtx code, has to
// change the matching number here.
TEST_F(Optabs, CountsOfTheTablesAndTheirNames) {
  EXPECT_EQ(kOptabCount, 118);
  EXPECT_EQ(kConversionOptabCount, 17);
  int named = 0, coded = 0;
  for (const optab_row& r : optab_rows) {
    named += r.library != nullptr;
    // A negative code marks a row without an rtx code, so 0 would count as coded.
    coded += r.code >= 0;
  }
  EXPECT_EQ(named, 42);  // tables with a library base name
  EXPECT_EQ(coded, 45);  // tables with an rtx code (trapping twins included)
  int conversionsNamed = 0;
  for (const conversion_optab_row& r : conversion_optab_rows) conversionsNamed += r.library != nullptr;
  EXPECT_EQ(conversionsNamed, 13);
  // 39 rtx codes have a table: the trapping twins do not register.
  int registered = 0;
  // Counts the filled slots of the reverse map. The 45 coded rows less the six trapping twins
  // (add, sub, mul, div, neg, abs) leave 39.
  for (optab t : band()->byRtxCode) registered += t != nullptr;
  EXPECT_EQ(registered, 39);
}

// Checks the map in both directions, from code to table and from table to code. The loop over the
// twins finds the plain table at place - 1, so each twin has to stay directly behind its plain
// table in the numbering.
TEST_F(Optabs, RtxCodesMapToThePlainTables) {
  const std::pair<rtx_code, int> cases[] = {
      {PLUS, kOpAdd},   {MINUS, kOpSub},     {MULT, kOpMul}, {DIV, kOpDiv},       {UDIV, kOpUdiv},
      {MOD, kOpMod},    {UMOD, kOpUmod},     {AND, kOpAnd},  {IOR, kOpIor},       {XOR, kOpXor},
      {ASHIFT, kOpAshl}, {LSHIFTRT, kOpLshr}, {ASHIFTRT, kOpAshr}, {ROTATE, kOpRotl}, {ROTATERT, kOpRotr},
      {SMIN, kOpSmin},  {UMAX, kOpUmax},     {SET, kOpMove}, {NEG, kOpNeg},       {ABS, kOpAbs},
      {NOT, kOpNot},    {CLZ, kOpClz},       {COMPARE, kOpCompare}, {LT, kOpLt},  {UNORDERED, kOpUnordered},
  };
  for (auto [code, place] : cases) {
    // Names the rtx code in a failure, since the two expectations below would otherwise print bare
    // pointers and numbers.
    SCOPED_TRACE(GET_RTX_NAME(code));
    EXPECT_EQ(band()->byRtxCode[code], optab_table(place));
    EXPECT_EQ(optab_table(place)->code, code);
  }
  // The trapping twins take the code without registering.
  for (int place : {kOpAddTrapping, kOpSubTrapping, kOpMulTrapping, kOpDivTrapping, kOpNegTrapping, kOpAbsTrapping})
    EXPECT_EQ(optab_table(place)->code, optab_table(place - 1)->code) << place;
  // Slot 0 and a code that no table claims both stay null, so a reader of the map has to test the
  // entry before using it.
  EXPECT_EQ(band()->byRtxCode[0], nullptr);
  EXPECT_EQ(band()->byRtxCode[DP3], nullptr);
  EXPECT_EQ(optab_table(kOpSmulHighpart)->code, 0);
}

// The floating-point cells of a trapping twin hold the plain table's code, such as 1 for add in
// SFmode. In SImode the twin has no insn: plain add is bound to 0 there, and the trapping add is
// absent from the map.
TEST_F(Optabs, TheTargetBindsExactlyItsPatterns) {
  // Every cell the target writes; every other cell holds no insn.
  const std::map<std::pair<int, machine_mode>, int32_t> bound = {
      {{kOpAdd, SImode}, 0},       {{kOpAdd, SFmode}, 1},       {{kOpAdd, V2SFmode}, 2},     {{kOpAdd, V3SFmode}, 3},
      {{kOpAdd, V4SFmode}, 4},     {{kOpAdd, V2SImode}, 5},     {{kOpAdd, V3SImode}, 6},     {{kOpAdd, V4SImode}, 7},
      {{kOpAdd, DFmode}, 87},      {{kOpAdd, V2DFmode}, 88},    {{kOpAdd, V3DFmode}, 89},    {{kOpAdd, V4DFmode}, 90},
      {{kOpAddTrapping, SFmode}, 1}, {{kOpAddTrapping, V2SFmode}, 2}, {{kOpAddTrapping, V3SFmode}, 3},
      {{kOpAddTrapping, V4SFmode}, 4}, {{kOpAddTrapping, DFmode}, 87}, {{kOpAddTrapping, V2DFmode}, 88},
      {{kOpAddTrapping, V3DFmode}, 89}, {{kOpAddTrapping, V4DFmode}, 90},
      {{kOpSub, SImode}, 8},       {{kOpSub, SFmode}, 9},       {{kOpSub, DFmode}, 91},
      {{kOpSubTrapping, SFmode}, 9}, {{kOpSubTrapping, DFmode}, 91},
      {{kOpMul, SImode}, 10},      {{kOpMul, SFmode}, 11},      {{kOpMul, DFmode}, 92},
      {{kOpMulTrapping, SFmode}, 11}, {{kOpMulTrapping, DFmode}, 92},
      {{kOpAnd, SImode}, 12},      {{kOpAnd, SFmode}, 13},      {{kOpAnd, DFmode}, 93},
      {{kOpIor, SImode}, 14},      {{kOpIor, SFmode}, 15},      {{kOpIor, DFmode}, 94},
      {{kOpXor, SImode}, 16},      {{kOpXor, SFmode}, 17},      {{kOpXor, DFmode}, 95},
      {{kOpNeg, SImode}, 18},      {{kOpNeg, SFmode}, 19},      {{kOpNeg, DFmode}, 96},
      {{kOpNegTrapping, SFmode}, 19}, {{kOpNegTrapping, DFmode}, 96},
      {{kOpAbs, SImode}, 20},      {{kOpAbs, SFmode}, 21},      {{kOpAbs, DFmode}, 97},
      {{kOpAbsTrapping, SFmode}, 21}, {{kOpAbsTrapping, DFmode}, 97},
      {{kOpSmax, SImode}, 22},     {{kOpUmax, SImode}, 23},     {{kOpSmin, SImode}, 24},     {{kOpUmin, SImode}, 25},
      {{kOpSmax, SFmode}, 26},     {{kOpSmin, SFmode}, 28},     {{kOpSmax, DFmode}, 98},     {{kOpSmin, DFmode}, 99},
      {{kOpNot, SImode}, 30},      {{kOpNot, SFmode}, 31},      {{kOpNot, DFmode}, 100},
      {{kOpAshl, SImode}, 32},     {{kOpAshr, SImode}, 33},     {{kOpLshr, SImode}, 34},
      {{kOpAshl, SFmode}, 35},     {{kOpAshr, SFmode}, 36},     {{kOpLshr, SFmode}, 37},
      {{kOpAshl, DFmode}, 101},    {{kOpAshr, DFmode}, 102},    {{kOpLshr, DFmode}, 103},
      {{kOpMove, SImode}, 71},     {{kOpMove, SFmode}, 72},     {{kOpMove, V2SFmode}, 73},   {{kOpMove, V3SFmode}, 74},
      {{kOpMove, V4SFmode}, 75},   {{kOpMove, V2SImode}, 76},   {{kOpMove, V3SImode}, 77},   {{kOpMove, V4SImode}, 78},
      {{kOpMove, DFmode}, 104},    {{kOpMove, V2DFmode}, 105},  {{kOpMove, V3DFmode}, 106},  {{kOpMove, V4DFmode}, 107},
  };
  // Walks every table and mode, not just the listed cells, so a binding added to the target
  // without a row in the map fails too.
  for (int t = 0; t < kOptabCount; ++t)
    for (int m = 0; m < kRtlModes; ++m) {
      // Absence is told by the missing map entry and not by the value, because insn code 0 is a
      // real binding: add in SImode.
      auto it = bound.find({t, machine_mode(m)});
      EXPECT_EQ(optab_handler(optab_table(t), machine_mode(m)), it == bound.end() ? kInsnCodeNone : it->second)
          << "table " << t << " mode " << GET_MODE_NAME(machine_mode(m));
    }
  // No conversion has an insn in any pair of modes. ASSERT stops at the first wrong cell, as this
  // walk covers the square of the mode count for each table.
  for (int t = 0; t < kConversionOptabCount; ++t)
    for (int a = 0; a < kRtlModes; ++a)
      for (int c = 0; c < kRtlModes; ++c)
        ASSERT_EQ(conversion_insn_code(t, machine_mode(a), machine_mode(c)), kInsnCodeNone);
  // Block moves are bound in SImode alone; the alternate move codes and all the block compare
  // arrays stay empty in every mode.
  for (int m = 0; m < kRtlModes; ++m) {
    EXPECT_EQ(st->codegen.blockMoveCodes[m], m == SImode ? kInsnCode_movmemsi : kInsnCodeNone);
    EXPECT_EQ(st->codegen.blockMoveCodesAlt[m], kInsnCodeNone);
    for (auto& a : st->codegen.blockCompareCodes) EXPECT_EQ(a[m], kInsnCodeNone);
  }
  // The store-flag and branch arrays are indexed by rtx code instead of mode, hence the separate
  // loop over kRtxCodeSlots.
  for (int c = 0; c < kRtxCodeSlots; ++c) {
    EXPECT_EQ(band()->storeFlagInsnByCode[c], kInsnCodeNone);
    EXPECT_EQ(band()->branchGeneratorByCode[c], nullptr);
  }
}

// This test is stricter than a look at the handler: a bound insn code counts only if a pattern row
// exists for it. PLUS in DFmode is bound to 87 and still answers false, while PLUS in SImode,
// bound to 0, answers true.
TEST_F(Optabs, HasInsnOnlyForCodesWithAPatternRow) {
  const struct {
    rtx_code code;
    machine_mode mode;
    bool has;
  } cases[] = {
      {PLUS, V4SFmode, true},  {MINUS, V4SFmode, false}, {DIV, SImode, false},  {PLUS, SImode, true},
      {UMAX, SImode, true},    {UMAX, SFmode, false},    {SET, V3SImode, true}, {PLUS, V2V2SFmode, false},
      // The double modes' codes 87 to 107 have no rows: no insn.
      {PLUS, DFmode, false},   {PLUS, V4DFmode, false},  {ABS, DFmode, false},  {NEG, DFmode, false},
      {SET, DFmode, false},    {DP3, SImode, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(optab_has_insn(c.code, c.mode), c.has) << GET_RTX_NAME(c.code) << " " << GET_MODE_NAME(c.mode);
  // Abs has code 97 in DFmode and 21 in SFmode. Only the second has a row, so the first yields
  // null although its cell is filled.
  EXPECT_EQ(optab_pattern(optab_table(kOpAbs), DFmode), nullptr);
  EXPECT_NE(optab_pattern(optab_table(kOpAbs), SFmode), nullptr);
}

// Two inputs steer the choice besides the tree code and signedness. Overflow trapping picks the
// twin for signed integers only: plus_expr with trapv set gives kOpAddTrapping for int but kOpAdd
// for uint and float. The kind matters for shifts of vectors: 2 picks the kOpVec table and 1 the
// plain one, whereas a matrix gives kOpAshl for kind 0 and 2 alike.
TEST_F(Optabs, TheTableOfATreeOperation) {
  tree mat4 = mat(4, 4);
  const struct {
    tree_code code;
    tree type;
    int32_t kind;
    bool trapv;
    int place;  // -1: none
  } cases[] = {
      {tree_code::plus_expr, intType, 0, false, kOpAdd},
      {tree_code::plus_expr, intType, 0, true, kOpAddTrapping},
      {tree_code::plus_expr, uintType, 0, true, kOpAdd},
      {tree_code::plus_expr, floatType, 0, true, kOpAdd},
      {tree_code::pointer_plus_expr, intType, 0, true, kOpAddTrapping},
      {tree_code::minus_expr, intType, 0, true, kOpSubTrapping},
      {tree_code::mult_expr, intType, 0, true, kOpMulTrapping},
      {tree_code::negate_expr, intType, 0, true, kOpNegTrapping},
      {tree_code::abs_expr, intType, 0, false, kOpAbs},
      {tree_code::trunc_div_expr, intType, 0, false, kOpDiv},
      {tree_code::rdiv_expr, floatType, 0, false, kOpDiv},
      {tree_code::exact_div_expr, uintType, 0, false, kOpUdiv},
      {tree_code::floor_mod_expr, uintType, 0, false, kOpUmod},
      {tree_code::trunc_mod_expr, intType, 0, false, kOpMod},
      {tree_code::min_expr, uintType, 0, false, kOpUmin},
      {tree_code::max_expr, intType, 0, false, kOpSmax},
      {tree_code::lshift_expr, ivec(4), 2, false, kOpVecAshl},
      {tree_code::lshift_expr, ivec(4), 1, false, kOpAshl},
      {tree_code::lshift_expr, mat4, 0, false, kOpAshl},
      {tree_code::lshift_expr, mat4, 2, false, kOpAshl},
      {tree_code::rshift_expr, uvec(3), 2, false, kOpVecLshr},
      {tree_code::rshift_expr, ivec(3), 2, false, kOpVecAshr},
      {tree_code::rshift_expr, uintType, 0, false, kOpLshr},
      {tree_code::rshift_expr, intType, 0, false, kOpAshr},
      {tree_code::lrotate_expr, vec(2), 2, false, kOpVecRotl},
      {tree_code::rrotate_expr, intType, 0, false, kOpRotr},
      {tree_code::bit_and_expr, intType, 0, false, kOpAnd},
      {tree_code::bit_not_expr, intType, 0, false, kOpNot},
      {tree_code::reduc_plus_expr, uintType, 0, false, kOpReducUplus},
      {tree_code::reduc_max_expr, intType, 0, false, kOpReducSmax},
      {tree_code::vec_rshift_expr, vec(4), 0, false, kOpVecShr},
      {tree_code::realign_load, vec(4), 0, false, kOpRealignLoad},
      {tree_code::truth_and_expr, intType, 0, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    // The lookup takes trapping from the compile options, not from an argument, so the flag has to
    // be set before each call.
    st->options.words.flag_trapv = c.trapv;
    // The test for a negative place keeps -1 from being used as a table index; such a row expects
    // null.
    EXPECT_EQ(optab_for_tree_code(c.code, c.type, c.kind), c.place < 0 ? nullptr : optab_table(c.place));
  }
  // The flag lives in shared state, so it is cleared here whatever the last row left in it.
  st->options.words.flag_trapv = 0;
  // A vector shift needs its kind.
  for (tree_code code : {tree_code::lshift_expr, tree_code::rshift_expr, tree_code::lrotate_expr,
                         tree_code::rrotate_expr})
    EXPECT_THAT(failure([&] { optab_for_tree_code(code, ivec(4), 0); }), HasSubstr("optab_for_tree_code"));
}

TEST_F(Optabs, LibraryRoutinesAreNamedOnDemand) {
  // This has to come before the first lookup, which would itself add an entry.
  EXPECT_EQ(htab_elements(band()->libraryFunctions), 0u) << "no routine before one is asked for";
  // The name joins the base, the mode and a suffix: "__" + "div" + "si" + "3". The rows below show
  // the suffix 2 for unary operations and comparisons, and 4 for divmod.
  rtx div = optab_library_function(optab_table(kOpDiv), SImode);
  ASSERT_NE(div, nullptr);
  EXPECT_STREQ(SYMBOL_NAME(div), "__divsi3");
  EXPECT_EQ(optab_library_function(optab_table(kOpDiv), SImode), div) << "the same symbol again";
  // The rows cover the limits of each name generator. And has a routine in DImode but none in
  // HImode or TImode. A trapping add gets the "v" name in SImode, "__addvsi3", and the plain
  // "__addsf3" in SFmode.
  const struct {
    int place;
    machine_mode mode;
    const char* name;
  } cases[] = {
      {kOpDiv, V4SFmode, "<none>"},      {kOpAnd, SFmode, "<none>"},        {kOpAnd, DImode, "__anddi3"},
      {kOpAnd, TImode, "<none>"},        {kOpAnd, HImode, "<none>"},        {kOpAnd, STmode, "__andst3"},
      {kOpAdd, SFmode, "__addsf3"},      {kOpAdd, DFmode, "__adddf3"},      {kOpAdd, V4SImode, "<none>"},
      {kOpAddTrapping, SImode, "__addvsi3"}, {kOpAddTrapping, SFmode, "__addsf3"},
      {kOpDivTrapping, SImode, "__divvsi3"}, {kOpDivmod, SImode, "__divmodsi4"},
      {kOpUdiv, DImode, "__udivdi3"},    {kOpUdiv, V2SImode, "<none>"},     {kOpAshl, SImode, "__ashlsi3"},
      {kOpAshl, SFmode, "<none>"},       {kOpSmin, SFmode, "__minsf3"},     {kOpUmax, SImode, "__umaxsi3"},
      {kOpNeg, SImode, "__negsi2"},      {kOpNot, DImode, "__one_cmpldi2"}, {kOpAbs, SImode, "<none>"},
      {kOpFtrunc, SFmode, "__ftruncsf2"}, {kOpCompare, SImode, "__cmpsi2"}, {kOpUcompare, SImode, "__ucmpsi2"},
      {kOpLt, SFmode, "__ltsf2"},        {kOpUnordered, DFmode, "__unorddf2"}, {kOpLt, SImode, "<none>"},
      {kOpPopcount, SImode, "__popcountsi2"}, {kOpPowi, SFmode, "__powisf2"}, {kOpRotl, SImode, "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(routine(optab_table(c.place), c.mode), c.name) << c.place;

  // Direction and mode class both count: kConvSfix to SImode from SFmode has a routine, the
  // reverse has none, and neither does a vector source or an extension from a mode to itself.
  const struct {
    int place;
    machine_mode to, from;
    const char* name;
  } conversions[] = {
      {kConvSfix, SImode, SFmode, "__fixsfsi"},     {kConvUfix, SImode, DFmode, "__fixunsdfsi"},
      {kConvSfloat, SFmode, SImode, "__floatsisf"}, {kConvUfloat, SFmode, SImode, "__floatunsisf"},
      {kConvSfloat, SFmode, V4SImode, "<none>"},    {kConvSfix, SFmode, SImode, "<none>"},
      // SF and DF have the same precision: either way is an extension.
      {kConvSext, DFmode, SFmode, "__extendsfdf2"}, {kConvSext, SFmode, DFmode, "__extenddfsf2"},
      {kConvTrunc, DFmode, SFmode, "<none>"},       {kConvTrunc, SFmode, DFmode, "<none>"},
      {kConvSext, SFmode, SFmode, "<none>"},        {kConvZext, DImode, SImode, "<none>"},
      {9, SFmode, SImode, "__lrintsisf"},           {13, SImode, SFmode, "<none>"},
  };
  for (const auto& c : conversions) EXPECT_EQ(conversion(c.place, c.to, c.from), c.name) << c.place;
}

// A library routine has two parts: the symbol that is returned, and a function declaration kept in
// libraryRoutineDecls under the identifier of its name.
TEST_F(Optabs, LibraryRoutineDeclarations) {
  rtx a = init_one_libfunc("__cmpsi2");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->code, SYMBOL_REF);
  EXPECT_EQ(init_one_libfunc("__cmpsi2"), a) << "one declaration per name";
  // The symbol does not point back to its declaration, which is why the test has to fetch that
  // from the hash table.
  EXPECT_EQ(SYMBOL_REF_DECL(a), nullptr);
  tree id = identifier_from_string("__cmpsi2");
  // The table is searched with the identifier node as key but with the hash of the name's text, so
  // both have to be made from the same string.
  tree decl = static_cast<tree>(htab_find_with_hash(band()->libraryRoutineDecls, id, htab_hash_string("__cmpsi2")));
  ASSERT_NE(decl, nullptr);
  EXPECT_EQ(tree_code_of(decl), tree_code::function_decl);
  EXPECT_TRUE(tcommon(decl)->public_flag);
  EXPECT_TRUE(tree_decl_external(decl));
  EXPECT_TRUE(tree_as<tree_decl_common>(decl)->flags1 & kDeclArtificial);
  // The inner call gives the function's type and the outer one its return type, which is int.
  EXPECT_EQ(tree_type_of(tree_type_of(decl)), integer_type_node());
  // A routine recorded by name replaces the generator's.
  set_optab_library_function(optab_table(kOpMul), SImode, "__mulsi3_alt");
  EXPECT_EQ(routine(optab_table(kOpMul), SImode), "__mulsi3_alt");
  // Null takes the recorded name away, and the next lookup gives null rather than the name set
  // before.
  set_optab_library_function(optab_table(kOpMul), SImode, nullptr);
  EXPECT_EQ(optab_library_function(optab_table(kOpMul), SImode), nullptr);
}

// The order matters: fill the routine table, note the codes and names, initialise again and
// compare, then release and look at what remains.
TEST_F(Optabs, ASecondInitialisationStartsAfresh) {
  // Puts one routine into the table, so that the later count of 0 shows a real reset and not a
  // table that was empty all along.
  ASSERT_NE(optab_library_function(optab_table(kOpDiv), SImode), nullptr);
  htab* before = band()->libraryFunctions;
  EXPECT_EQ(htab_elements(before), 1u);
  std::vector<int32_t> codes;
  // The codes are stored flat, table by table: mode m of table t lands at t * kRtlModes + m.
  for (int t = 0; t < kOptabCount; ++t)
    for (int m = 0; m < kRtlModes; ++m) codes.push_back(optab_handler(optab_table(t), machine_mode(m)));
  std::vector<const char*> names;
  for (int t = 0; t < kOptabCount; ++t) names.push_back(optab_table(t)->libraryName);

  init_operation_tables();
  ASSERT_NE(band()->libraryFunctions, nullptr);
  EXPECT_EQ(htab_elements(band()->libraryFunctions), 0u) << "a new, empty routine table";
  size_t i = 0;
  for (int t = 0; t < kOptabCount; ++t) {
    // Compares the pointers and not the text, so the second initialisation has to give the very
    // same base name strings.
    EXPECT_EQ(optab_table(t)->libraryName, names[size_t(t)]);
    // The running index fits only while these loops nest in the same order as the ones that filled
    // the vector.
    for (int m = 0; m < kRtlModes; ++m) EXPECT_EQ(optab_handler(optab_table(t), machine_mode(m)), codes[i++]);
  }
  // Names are generated again on demand after the reset, though the earlier symbol's entry is
  // gone.
  EXPECT_EQ(routine(optab_table(kOpDiv), SImode), "__divsi3");

  release_operation_tables();
  EXPECT_EQ(band()->libraryFunctions, nullptr);
  EXPECT_EQ(band()->libraryRoutineDecls, nullptr);
  release_operation_tables();  // nothing left to release
  // After the release a lookup has to cope with the null table, and it does not create a new one.
  EXPECT_EQ(optab_library_function(optab_table(kOpDiv), SImode), nullptr) << "no table, no routine";
  // The 0 expected here is the insn code of add in SImode, not a cleared cell.
  EXPECT_EQ(optab_handler(optab_table(kOpAdd), SImode), 0) << "the insn codes stay until the next initialisation";
  // Builds the tables once more, so the test does not end with them released.
  init_operation_tables();
}

}  // namespace
}  // namespace qmtest
