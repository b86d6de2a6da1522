// Assignments and stores: the vector, matrix, array and structure
// constructors laid out in registers and 16-byte slots, assignments of
// whole objects and of references (matrices in vector pieces, dynamic
// component stores marked for the rewrite pass), stores of expressions
// with their mode conversions, the constructor categorisation, the clearing
// of objects, and the failures and user errors of constructors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fe/expand.h"
#include "fe/explow.h"
#include "fe/expr_store.h"
#include "fe/infrastructure.h"
#include "fe/varasm.h"
#include "values_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

class Stores : public ExpandValuesTest {
 protected:
  // A variable whose RTL is given.
  tree at(const char* name, tree type, const char* rtl) {
    tree v = var(name, type);
    store_decl_rtl(v, rd(rtl));
    return v;
  }
  tree flt(int64_t v) { return real(floatType, v); }
  // The printed zero of a mode and the printed 1.0.
  std::string zero(machine_mode m) { return text(const_tiny_rtx(0, m)); }
  std::string one() { return text(const_tiny_rtx(1, SFmode)); }
  // The insns of a constructor stored into the target.
  std::string stored(tree c, const char* target) {
    store_constructor(c, rd(target), 0, int_expr_size(c));
    return chain();
  }
  tree arrayOf(tree element, int64_t count) { return make_array_type(element, make_index_type(intCst(count - 1))); }
  tree vref(tree v, tree index) { return build3_stat(tree_code::vector_ref, tcommon(tree_type_of(v))->type, v, index, intCst(1)); }
  // What the user saw on the standard error stream.
  template <typename F>
  std::string reported(F&& fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Stores, PieceModes) {
  struct Case {
    int64_t bits;
    bool isDouble;
    machine_mode mode;
  };
  const Case cases[] = {{64, false, V2SFmode}, {96, false, V3SFmode}, {128, false, V4SFmode}, {32, false, SFmode},
                        {16, false, SFmode},   {64, true, V2DFmode},  {96, true, V3DFmode},   {128, true, V4DFmode},
                        {32, true, DFmode}};
  for (const Case& c : cases) EXPECT_EQ(constructor_piece_mode(c.bits, c.isDouble), c.mode) << c.bits;
}

// Vector constructors: components in order, one scalar repeated into every
// component, a wider vector narrowed to what is left, a matrix read column
// by column from its own storage.
TEST_F(Stores, VectorConstructors) {
  tree f = at("f", floatType, "(reg:SF 40)");
  tree g = at("g", floatType, "(reg:SF 41)");
  tree v2 = at("v2", vec(2), "(reg:V2SF 42)");
  tree v4 = at("v4", vec(4), "(reg:V4SF 43)");
  tree m2 = at("m2", mat(2, 2), "(mem:V2V2SF (reg:SI 50))");
  tree m3 = at("m3", mat(3, 3), "(mem:V3V3SF (reg:SI 51))");
  struct Case {
    const char* what;
    tree ctor;
    const char* target;
    const char* insns;
  };
  const Case cases[] = {
      {"vec4(f)", ctor(vec(4), {f}), "(reg:V4SF 30)",
       "(set:SF (subreg:SF (reg:V4SF 30) 0) (reg:SF 40))\n(set:SF (subreg:SF (reg:V4SF 30) 4) (reg:SF 40))\n"
       "(set:SF (subreg:SF (reg:V4SF 30) 8) (reg:SF 40))\n(set:SF (subreg:SF (reg:V4SF 30) 12) (reg:SF 40))\n"},
      {"vec4(v2, f, g)", ctor(vec(4), {v2, f, g}), "(reg:V4SF 30)",
       "(set:V2SF (subreg:V2SF (reg:V4SF 30) 0) (reg:V2SF 42))\n(set:SF (subreg:SF (reg:V4SF 30) 8) (reg:SF 40))\n"
       "(set:SF (subreg:SF (reg:V4SF 30) 12) (reg:SF 41))\n"},
      {"vec3(v4)", ctor(vec(3), {v4}), "(reg:V3SF 30)", "(set:V3SF (reg:V3SF 30) (subreg:V3SF (reg:V4SF 43) 0))\n"},
      {"vec4(v2, f, g) in memory", ctor(vec(4), {v2, f, g}), "(mem:V4SF (reg:SI 60))",
       "(set:V2SF (mem:V2SF (reg:SI 60)) (reg:V2SF 42))\n(set:SF (mem:SF (plus:SI (reg:SI 60) ( 8))) (reg:SF 40))\n"
       "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 12))) (reg:SF 41))\n"},
      {"vec4(m2)", ctor(vec(4), {m2}), "(reg:V4SF 30)",
       "(set:V2SF (subreg:V2SF (reg:V4SF 30) 0) (mem:V2SF (reg:SI 50)))\n"
       "(set:V2SF (subreg:V2SF (reg:V4SF 30) 8) (mem:V2SF (plus:SI (reg:SI 50) ( 16))))\n"},
      // Columns 0 and the first component of column 1.
      {"vec4(m3)", ctor(vec(4), {m3}), "(reg:V4SF 30)",
       "(set:V3SF (subreg:V3SF (reg:V4SF 30) 0) (mem:V3SF (reg:SI 51)))\n"
       "(set:SF (subreg:SF (reg:V4SF 30) 12) (mem:SF (plus:SI (reg:SI 51) ( 16))))\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(stored(c.ctor, c.target), c.insns) << c.what;
  // The matrices still read their own storage.
  EXPECT_EQ(text(decl_rtl_of(m2)), "(mem:V2V2SF (reg:SI 50))");
  EXPECT_EQ(text(decl_rtl_of(m3)), "(mem:V3V3SF (reg:SI 51))");
}

// A scalar on the diagonal, zero elsewhere: every column zeroed, the scalar
// at (4 + 16) x j bytes.
TEST_F(Stores, MatrixFromOneScalar) {
  tree f = at("f", floatType, "(reg:SF 40)");
  EXPECT_EQ(stored(ctor(mat(3, 3), {f}), "(mem:V3V3SF (reg:SI 60))"),
            "(set:V3SF (mem:V3SF (reg:SI 60)) " + zero(V3SFmode) + ")\n"
            "(set:V3SF (mem:V3SF (plus:SI (reg:SI 60) ( 16))) " + zero(V3SFmode) + ")\n"
            "(set:V3SF (mem:V3SF (plus:SI (reg:SI 60) ( 32))) " + zero(V3SFmode) + ")\n"
            "(set:SF (mem:SF (reg:SI 60)) (reg:SF 40))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 20))) (reg:SF 40))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 40))) (reg:SF 40))\n");
  // Three columns of two rows: the diagonal has two elements, none in the
  // third column's padding.
  const std::string insns = stored(ctor(mat(3, 2), {f}), "(mem:V3V2SF (reg:SI 60))");
  EXPECT_THAT(insns, HasSubstr("( 20))) (reg:SF 40))"));
  EXPECT_THAT(insns, testing::Not(HasSubstr("( 40))) (reg:SF 40))")));
}

// A matrix from a matrix: the rows both have of each column both have, and
// identity on the rest of the diagonal.
TEST_F(Stores, MatrixFromMatrix) {
  tree m2 = at("m2", mat(2, 2), "(mem:V2V2SF (reg:SI 50))");
  tree m4 = at("m4", mat(4, 4), "(mem:V4V4SF (reg:SI 51))");
  tree m32 = at("m32", mat(3, 2), "(mem:V3V2SF (reg:SI 52))");
  const std::string z2 = zero(V2SFmode), z3 = zero(V3SFmode), z4 = zero(V4SFmode);
  EXPECT_EQ(stored(ctor(mat(4, 4), {m2}), "(mem:V4V4SF (reg:SI 60))"),
            "(set:V4SF (mem:V4SF (reg:SI 60)) " + z4 + ")\n(set:V4SF (mem:V4SF (plus:SI (reg:SI 60) ( 16))) " + z4 +
                ")\n(set:V4SF (mem:V4SF (plus:SI (reg:SI 60) ( 32))) " + z4 + ")\n(set:V4SF (mem:V4SF (plus:SI (reg:SI 60) ( 48))) " +
                z4 +
                ")\n(set:V2SF (mem:V2SF (reg:SI 60)) (mem:V2SF (reg:SI 50)))\n"
                "(set:V2SF (mem:V2SF (plus:SI (reg:SI 60) ( 16))) (mem:V2SF (plus:SI (reg:SI 50) ( 16))))\n"
                "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 40))) " + one() + ")\n"
                "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 60))) " + one() + ")\n");
  // A smaller destination takes the top-left corner only.
  EXPECT_EQ(stored(ctor(mat(2, 2), {m4}), "(mem:V2V2SF (reg:SI 60))"),
            "(set:V2SF (mem:V2SF (reg:SI 60)) " + z2 + ")\n(set:V2SF (mem:V2SF (plus:SI (reg:SI 60) ( 16))) " + z2 +
                ")\n(set:V2SF (mem:V2SF (reg:SI 60)) (mem:V2SF (reg:SI 51)))\n"
                "(set:V2SF (mem:V2SF (plus:SI (reg:SI 60) ( 16))) (mem:V2SF (plus:SI (reg:SI 51) ( 16))))\n");
  // mat3(mat3x2): two rows of three columns; the third row stays zero but
  // for the 1.0 at [2][2].
  EXPECT_EQ(stored(ctor(mat(3, 3), {m32}), "(mem:V3V3SF (reg:SI 60))"),
            "(set:V3SF (mem:V3SF (reg:SI 60)) " + z3 + ")\n(set:V3SF (mem:V3SF (plus:SI (reg:SI 60) ( 16))) " + z3 +
                ")\n(set:V3SF (mem:V3SF (plus:SI (reg:SI 60) ( 32))) " + z3 +
                ")\n(set:V2SF (mem:V2SF (reg:SI 60)) (mem:V2SF (reg:SI 52)))\n"
                "(set:V2SF (mem:V2SF (plus:SI (reg:SI 60) ( 16))) (mem:V2SF (plus:SI (reg:SI 52) ( 16))))\n"
                "(set:V2SF (mem:V2SF (plus:SI (reg:SI 60) ( 32))) (mem:V2SF (plus:SI (reg:SI 52) ( 32))))\n"
                "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 40))) " + one() + ")\n");
}

// Pieces column by column in 16-byte column slots; an element that runs
// past the end of a column's rows goes on at the start of the next slot,
// each piece taken from its own place in the element.
TEST_F(Stores, MatrixFromPieces) {
  tree a = at("a", floatType, "(reg:SF 40)"), bb = at("b", floatType, "(reg:SF 41)");
  tree c = at("c", floatType, "(reg:SF 42)"), d = at("d", floatType, "(reg:SF 43)");
  tree v3 = at("v3", vec(3), "(reg:V3SF 44)"), v4 = at("v4", vec(4), "(reg:V4SF 45)");
  EXPECT_EQ(stored(ctor(mat(2, 2), {a, bb, c, d}), "(mem:V2V2SF (reg:SI 60))"),
            "(set:SF (mem:SF (reg:SI 60)) (reg:SF 40))\n(set:SF (mem:SF (plus:SI (reg:SI 60) ( 4))) (reg:SF 41))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 16))) (reg:SF 42))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 20))) (reg:SF 43))\n");
  EXPECT_EQ(stored(ctor(mat(2, 2), {v3, a}), "(mem:V2V2SF (reg:SI 60))"),
            "(set:V2SF (mem:V2SF (reg:SI 60)) (subreg:V2SF (reg:V3SF 44) 0))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 16))) (subreg:SF (reg:V3SF 44) 8))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 20))) (reg:SF 40))\n");
  // A vec4 across three columns of two rows: components 0, then 1 and 2,
  // then 3.
  EXPECT_EQ(stored(ctor(mat(3, 2), {a, v4, bb}), "(mem:V3V2SF (reg:SI 60))"),
            "(set:SF (mem:SF (reg:SI 60)) (reg:SF 40))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 4))) (subreg:SF (reg:V4SF 45) 0))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 16))) (subreg:SF (reg:V4SF 45) 4))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 20))) (subreg:SF (reg:V4SF 45) 8))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 32))) (subreg:SF (reg:V4SF 45) 12))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 36))) (reg:SF 41))\n");
}

TEST_F(Stores, MatrixConstructorErrors) {
  tree m2 = at("m2", mat(2, 2), "(mem:V2V2SF (reg:SI 50))");
  tree a = at("a", floatType, "(reg:SF 40)");
  tree s = at("s", record({field("x", floatType)}), "(mem:BLK (reg:SI 52))");
  struct Case {
    const char* what;
    tree ctor;
    const char* message;
  };
  const Case cases[] = {
      {"a matrix among pieces", ctor(mat(2, 2), {m2, a}), "Construct matrix error"},
      {"a structure", ctor(mat(2, 2), {s}), "Can not constructor matrix"},
      // More pieces than the matrix holds are refused, not written past it.
      {"too many pieces", ctor(mat(2, 2), {a, a, a, a, a}), "Construct matrix error"},
  };
  for (const Case& c : cases) {
    const std::string err = reported([&] { store_constructor(c.ctor, rd("(mem:V2V2SF (reg:SI 60))"), 0, 32); });
    EXPECT_THAT(err, HasSubstr(c.message)) << c.what;
    const std::string insns = chain();
    EXPECT_THAT(insns, testing::Not(HasSubstr("( 32)"))) << c.what;
  }
  EXPECT_THAT(reported([&] { store_constructor(ctor(mat(2, 2), {m2}), rd("(mem:V3V3SF (reg:SI 60))"), 0, 48); }),
              HasSubstr("Matrix constructor type mismatch"));
  chain();
}

// Array elements take 16-byte slots, where the references read them; a
// constructor with fewer elements than the array clears it whole first.
TEST_F(Stores, ArrayConstructors) {
  tree a = at("a", floatType, "(reg:SF 40)"), bb = at("b", floatType, "(reg:SF 41)");
  tree c = at("c", floatType, "(reg:SF 42)");
  tree v3 = at("v3", vec(3), "(reg:V3SF 44)");
  EXPECT_EQ(stored(ctor(arrayOf(floatType, 3), {a, bb, c}), "(mem:BLK (reg:SI 60))"),
            "(set:SF (mem:SF (reg:SI 60)) (reg:SF 40))\n(set:SF (mem:SF (plus:SI (reg:SI 60) ( 16))) (reg:SF 41))\n"
            "(set:SF (mem:SF (plus:SI (reg:SI 60) ( 32))) (reg:SF 42))\n");
  EXPECT_EQ(stored(ctor(arrayOf(floatType, 4), {a, bb}), "(mem:BLK (reg:SI 60))"),
            "(set:V4SI (mem:V4SI (reg:SI 60)) " + zero(V4SImode) + ")\n"
            "(set:V4SI (mem:V4SI (plus:SI (reg:SI 60) ( 16))) " + zero(V4SImode) + ")\n"
            "(set:V4SI (mem:V4SI (plus:SI (reg:SI 60) ( 32))) " + zero(V4SImode) + ")\n"
            "(set:V4SI (mem:V4SI (plus:SI (reg:SI 60) ( 48))) " + zero(V4SImode) + ")\n"
            "(set:SF (mem:SF (reg:SI 60)) (reg:SF 40))\n(set:SF (mem:SF (plus:SI (reg:SI 60) ( 16))) (reg:SF 41))\n");
  EXPECT_EQ(stored(ctor(arrayOf(vec(3), 2), {v3, v3}), "(mem:BLK (reg:SI 60))"),
            "(set:V3SF (mem:V3SF (reg:SI 60)) (reg:V3SF 44))\n(set:V3SF (mem:V3SF (plus:SI (reg:SI 60) ( 16))) (reg:V3SF 44))\n");
  // An element of a matrix type: the matrix in vector pieces at its slots.
  tree m2 = at("m2", mat(2, 2), "(mem:V2V2SF (reg:SI 50))");
  EXPECT_EQ(stored(ctor(arrayOf(mat(2, 2), 2), {m2, m2}), "(mem:BLK (reg:SI 60))"),
            "(set:V4SF (mem:V4SF (reg:SI 60)) (mem:V4SF (reg:SI 50)))\n"
            "(set:V4SF (mem:V4SF (plus:SI (reg:SI 60) ( 16))) (mem:V4SF (plus:SI (reg:SI 50) ( 16))))\n"
            "(set:V4SF (mem:V4SF (plus:SI (reg:SI 60) ( 32))) (mem:V4SF (reg:SI 50)))\n"
            "(set:V4SF (mem:V4SF (plus:SI (reg:SI 60) ( 48))) (mem:V4SF (plus:SI (reg:SI 50) ( 16))))\n");
}

// Structures field by field at the fields' positions; a nested
// constructor goes to its field's place.
TEST_F(Stores, StructureConstructors) {
  tree x = field("x", floatType), y = field("y", vec(4)), z = field("z", intType);
  tree rec = record({x, y, z});
  tree a = at("a", floatType, "(reg:SF 40)"), v4 = at("v4", vec(4), "(reg:V4SF 45)");
  tree i = at("i", intType, "(reg:SI 46)");
  auto* v = static_cast<vec_header*>(gc_alloc_object(sizeof(vec_header) + 3 * sizeof(constructor_elt)));
  v->count = v->capacity = 3;
  auto* e = reinterpret_cast<constructor_elt*>(v + 1);
  e[0] = {x, a};
  e[1] = {y, ctor(vec(4), {a})};
  e[2] = {z, i};
  const std::string insns = stored(make_constructor_node(rec, v), "(mem:BLK (reg:SI 60))");
  const int64_t yAt = field_byte_position_host(y), zAt = field_byte_position_host(z);
  EXPECT_EQ(yAt % 16, 0);
  std::string want = "(set:SF (mem:SF (reg:SI 60)) (reg:SF 40))\n";
  for (int k = 0; k < 4; ++k)
    want += "(set:SF (mem:SF (plus:SI (reg:SI 60) ( " + std::to_string(yAt + 4 * k) + "))) (reg:SF 40))\n";
  want += "(set:SI (mem:SI (plus:SI (reg:SI 60) ( " + std::to_string(zAt) + "))) (reg:SI 46))\n";
  EXPECT_EQ(insns, want);
  (void)v4;
}

// Whole assignments, matrices in 16-byte pieces, and a component chosen at
// run time: the offset becomes a slot index by a shift marked for the
// rewrite pass with bit 0 only.
TEST_F(Stores, Assignments) {
  tree m = at("m", mat(2, 4), "(mem:V2V4SF (reg:SI 50))");
  tree n = at("n", mat(2, 4), "(mem:V2V4SF (reg:SI 51))");
  tree f = at("f", floatType, "(reg:SF 40)");
  tree g = at("g", floatType, "(reg:SF 41)");
  expand_assignment(m, n, false);
  EXPECT_EQ(chain(),
            "(set:V4SF (mem:V4SF (reg:SI 50)) (mem:V4SF (reg:SI 51)))\n"
            "(set:V4SF (mem:V4SF (plus:SI (reg:SI 50) ( 16))) (mem:V4SF (plus:SI (reg:SI 51) ( 16))))\n");
  expand_assignment(f, g, false);
  EXPECT_EQ(chain(), "(set:SF (reg:SF 40) (reg:SF 41))\n");
  // The same tree on both sides, or an erroneous destination, stores
  // nothing.
  expand_assignment(f, f, false);
  expand_assignment(error_mark_node(), g, false);
  EXPECT_EQ(insnCount(), 0);

  tree v = at("v", vec(4), "(mem:V4SF (reg:SI 52))");
  tree i = at("i", intType, "(reg:SI 46)");
  expand_assignment(vref(v, i), f, false);
  rtx shift = nullptr;
  std::string insns;
  for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
    if (insn->code != INSN) continue;
    rtx p = PATTERN(insn);
    if (p->code == SET && XEXP(p, 1)->code == ASHIFTRT) shift = p;
  }
  insns = chain();
  ASSERT_NE(shift, nullptr) << insns;
  EXPECT_EQ(shift->marks[0], kMarkIndexedAccess);
  EXPECT_THAT(insns, HasSubstr("(ashiftrt:SI"));
  // The address keeps a constant term for the rewrite pass's component.
  EXPECT_THAT(insns, HasSubstr("(set:SF (mem:SF (plus:SI (plus:SI (reg:SI 52) (reg:SI 24)) ( 0)))"));
  // A constant component is a field at its bit position.
  expand_assignment(vref(v, intCst(2)), f, false);
  EXPECT_EQ(chain(), "(set:SF (mem:SF (plus:SI (reg:SI 52) ( 8))) (reg:SF 40))\n");
  // An array element by a run-time index: the shift is left unmarked.
  tree arr = at("arr", arrayOf(floatType, 4), "(mem:BLK (reg:SI 53))");
  expand_assignment(build4_stat(tree_code::array_ref, floatType, arr, i, nullptr, nullptr), f, false);
  shift = nullptr;
  for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn))
    if (insn->code == INSN && PATTERN(insn)->code == SET && XEXP(PATTERN(insn), 1)->code == ASHIFTRT) shift = PATTERN(insn);
  insns = chain();
  ASSERT_NE(shift, nullptr) << insns;
  EXPECT_EQ(shift->marks[0], 0);
  // A whole array is moved as a block of 16-byte pieces; a structure field
  // is stored at its byte position.
  tree other = at("other", arrayOf(floatType, 2), "(mem:BLK (reg:SI 56))");
  tree two = at("two", arrayOf(floatType, 2), "(mem:BLK (reg:SI 57))");
  expand_assignment(two, other, false);
  EXPECT_EQ(chain(),
            "(set:V4SF (mem:V4SF (reg:SI 57)) (mem:V4SF (reg:SI 56)))\n"
            "(set:V4SF (mem:V4SF (plus:SI (reg:SI 57) ( 16))) (mem:V4SF (plus:SI (reg:SI 56) ( 16))))\n");
  tree x = field("x", floatType), y = field("y", floatType);
  tree s = at("s", record({x, y}), "(mem:BLK (reg:SI 58))");
  expand_assignment(build3_stat(tree_code::component_ref, floatType, s, y, nullptr), f, false);
  EXPECT_EQ(chain(), "(set:SF (mem:SF (plus:SI (reg:SI 58) ( " + std::to_string(field_byte_position_host(y)) +
                         "))) (reg:SF 40))\n");
  // A register cannot be indexed by a stored value.
  tree r = at("r", vec(4), "(reg:V4SF 47)");
  EXPECT_THAT(failure([&] { expand_assignment(vref(r, i), f, false); }), HasSubstr("expand_assignment"));
  chain();
}

// Stores of expressions: constants converted to the destination's mode,
// narrower vector destinations taking the low part, structured flow for a
// conditional block value.
TEST_F(Stores, StoreExpressions) {
  rtx t = rd("(reg:SI 30)");
  store_expr(intCst(7), t, 0, false);
  EXPECT_EQ(chain(), "(set:SI (reg:SI 30) ( 7))\n");
  tree v4 = at("v4", vec(4), "(reg:V4SF 45)");
  store_expr(v4, rd("(reg:V2SF 31)"), 0, false);
  EXPECT_EQ(chain(), "(set:V2SF (reg:V2SF 31) (subreg:V2SF (reg:V4SF 45) 0))\n");
  // A value stored into itself emits nothing.
  store_expr(v4, decl_rtl_of(v4), 0, false);
  EXPECT_EQ(insnCount(), 0);
  // A conditional structure value: both arms under structured flow.
  tree rec = record({field("x", floatType)});
  tree s1 = at("s1", rec, "(mem:BLK (reg:SI 54))"), s2 = at("s2", rec, "(mem:BLK (reg:SI 55))");
  tree cond = at("c", boolType, "(reg:SI 48)");
  store_expr(build3_stat(tree_code::cond_expr, rec, cond, s1, s2), rd("(mem:BLK (reg:SI 60))"), 0, false);
  const std::string insns = chain();
  EXPECT_THAT(insns, testing::StartsWith("(if_nz:SI (reg:SI 48))\n"));
  EXPECT_THAT(insns, testing::EndsWith("(endif)\n"));
  EXPECT_THAT(insns, HasSubstr("(else)\n"));
  EXPECT_THAT(insns, HasSubstr("(reg:SI 54)"));
  EXPECT_THAT(insns, HasSubstr("(reg:SI 55)"));
}

TEST_F(Stores, ElementCounts) {
  tree rec = record({field("a", floatType), field("b", vec(3)), field("c", mat(2, 3))});
  struct Case {
    const char* what;
    tree type;
    int64_t count;
  };
  const Case cases[] = {
      {"float", floatType, 1},           {"int", intType, 1},          {"bool", boolType, 1},
      {"vec3", vec(3), 3},               {"mat2x3", mat(2, 3), 6},     {"mat4", mat(4, 4), 16},
      {"float[5]", arrayOf(floatType, 5), 5}, {"vec2[3]", arrayOf(vec(2), 3), 6}, {"record", rec, 10},
      {"error", error_mark_node(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(count_type_elements(c.type, false), c.count) << c.what;
  // An array without a known length.
  EXPECT_EQ(count_type_elements(make_array_type(floatType, nullptr), false), -1);
  EXPECT_THAT(failure([&] { count_type_elements(global_tree(kTreeGlobalVoidType), false); }),
              HasSubstr("count_type_elements"));

  int64_t nonzero = 9, total = 9;
  bool mustClear = true;
  tree f = at("f", floatType, "(reg:SF 40)");
  EXPECT_TRUE(count_ctor_elements(ctor(vec(4), {flt(1), flt(0), flt(2)}), &nonzero, &total, &mustClear));
  EXPECT_EQ(nonzero, 2);
  EXPECT_EQ(total, 3);
  EXPECT_FALSE(mustClear);
  // A nested constructor counts its elements; a variable is no static
  // initializer.
  EXPECT_FALSE(count_ctor_elements(ctor(arrayOf(vec(2), 2), {ctor(vec(2), {flt(0), flt(3)}), f}), &nonzero, &total,
                                   &mustClear));
  EXPECT_EQ(nonzero, 2);
  EXPECT_EQ(total, 3);
}

TEST_F(Stores, Clearing) {
  clear_storage_hints(rd("(reg:SI 30)"), get_const_int(4), 0);
  EXPECT_EQ(chain(), "(set:SI (reg:SI 30) ( 0))\n");
  // A block of 24 bytes: one 16-byte piece and an 8-byte tail.
  clear_storage_plain(rd("(mem:BLK (reg:SI 60))"), get_const_int(24), 3);
  EXPECT_EQ(chain(),
            "(set:V4SI (mem:V4SI (reg:SI 60)) " + zero(V4SImode) + ")\n"
            "(set:V2SI (mem:V2SI (plus:SI (reg:SI 60) ( 16))) " + zero(V2SImode) + ")\n");
  rtx block = rd("(mem:BLK (reg:SI 60))");
  EXPECT_THAT(failure([&] { clear_storage_hints(block, get_const_int(16), 1); }),
              HasSubstr("clear_storage_hints"));
}

TEST_F(Stores, InternalFailures) {
  tree f = at("f", floatType, "(reg:SF 40)");
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* routine;
  };
  tree sampler = make_sampler_type_node(0);
  tree voidCall = build1_stat(tree_code::nop_expr, global_tree(kTreeGlobalVoidType), f);
  // Built outside the runs: nothing with a destructor may be alive where
  // the escape is taken.
  tree samplerCtor = ctor(sampler, {f});
  rtx reg = rd("(reg:SI 30)"), pair = rd("(concat:V2SF (reg:SF 30) (reg:SF 31))");
  const Case cases[] = {
      {"sampler constructor", [&] { store_constructor(samplerCtor, reg, 0, 4); }, "store_constructor"},
      {"void argument", [&] { store_expr(voidCall, reg, 1, false); }, "store_expr"},
      {"concat at a bit position", [&] { store_field(pair, 32, 32, SFmode, f, floatType, 0, false, 0, 0); },
       "store_field"},
  };
  for (const Case& c : cases) {
    std::function<void()> run = c.run;
    EXPECT_THAT(failure(run), HasSubstr(c.routine)) << c.what;
  }
  chain();
}

}  // namespace
}  // namespace qmtest
