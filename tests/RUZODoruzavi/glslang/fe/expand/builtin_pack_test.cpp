// The bit casts, pack and unpack functions, matrix functions, derivatives
// and geometry primitives: golden RTL, and the sequences run on values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fe/expand.h"
#include "builtin_eval.h"
#include "builtin_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// Checks how calls to numbered built-in functions expand to RTL, first as exact text and then as
// computed values. A test builds a call tree through the fixture and expands it. It then either
// compares the printed instructions or runs the chain in a GpuEvaluator whose registers and memory
// it has filled. Register arguments start at number 1000, and matrices live in memory under a
// symbol, with columns 16 bytes apart. The value tests share one instruction chain, so each
// empties it after the run and before the next expansion. Results are read from the evaluator,
// which outlives the chain.
class BuiltinPack : public BuiltinTest {
 protected:
  machine_mode matrixMode(int n) { return type_mode(mat(n, n)); }
  // A square matrix variable in memory under its own symbol.
  tree matrixVar(const char* name, int n) {
    // For the name m and n = 2 this gives (mem:V2V2SF (symbol_ref:SI ("m"))). The symbol must be
    // the same string later passed to Machine::matrix, because that is how the values reach the
    // variable.
    const std::string rtl = "(mem:" + std::string(GET_MODE_NAME(matrixMode(n))) + " (symbol_ref:SI (\"" + name + "\")))";
    return at(name, mat(n, n), rtl.c_str());
  }
};

// Runs the chain with the given register and memory contents.
struct Machine {
  // Each Machine owns a fresh evaluator, so registers and memory set for one expansion do not
  // reach the next.
  GpuEvaluator e;
  void matrix(const char* symbol, int n, const double* m) {  // column-major
    // Column i starts at byte 16 * i and row j adds 4 * j, while the source array is packed with n
    // values per column. Element (1, 1) of a 2x2 matrix comes from m[3] and goes to byte 20.
    // Values narrow to float here, so a double reference should start from values that survive the
    // narrowing.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) e.setMem(symbol, uint32_t(16 * i + 4 * j), fbits(float(m[i * n + j])));
  }
  // Takes the column first, then the row, with the same 16-byte stride as matrix(). The address
  // comes from the storage expression and not from a symbol name, so it serves named variables and
  // temporaries alike.
  float element(rtx storage, int i, int j) { return fval(e.memWord(e.address(storage) + uint32_t(16 * i + 4 * j))); }
};

// Result and argument types use the fixture's short names. In the expected text, argument
// registers keep their numbers from 1000 on, while registers made by the expansion appear as r1,
// r2 and so on. Each instruction ends in a newline, including the last, which is why the raw
// strings close on a line of their own.
const struct {
  int32_t code;
  const char* result;
  std::vector<std::string> args;
  const char* rtl;
} kGolden[] = {
    {481, "i2", {"f2"}, R"((set:SI (reg:V2SI r1) (reg:V2SF 1000))
)"},
    {486, "u1", {"f1"}, R"((set:SI (reg:SI r1) (reg:SF 1000))
)"},
    {491, "f3", {"i3"}, R"((set:SF (reg:V3SF r1) (reg:V3SI 1000))
)"},
    {496, "f1", {"u1"}, R"((set:SF (reg:SF r1) (reg:SI 1000))
)"},
    {518, "u1", {"f2"}, R"((set (reg:SI r2) (f32tof16:SI (subreg:SF (reg:V2SF 1000) 0)))
(set (reg:SI r3) (f32tof16:SI (subreg:SF (reg:V2SF 1000) 4)))
(set (reg:SI r3) (ashift:SI (reg:SI r3) ( 16)))
(set (reg:SI r1) (ior:SI (reg:SI r2) (reg:SI r3)))
)"},
    {520, "f2", {"u1"}, R"((set (reg:SI r2) (and:SI (reg:SI 1000) ( 65535)))
(set (reg:SI r3) (lshiftrt:SI (reg:SI 1000) ( 16)))
(set (subreg:SF (reg:V2SF r1) 0) (f16tof32:SF (reg:SI r2)))
(set (subreg:SF (reg:V2SF r1) 4) (f16tof32:SF (reg:SI r3)))
)"},
    {322, "f2", {"f2"}, R"((set:V2SF (reg:V2SF r1) (dfdx:V2SF (reg:V2SF 1000)))
)"},
    {327, "f1", {"f1"}, R"((set:SF (reg:SF r1) (dfdxFine:SF (reg:SF 1000)))
)"},
    {333, "f3", {"f3"}, R"((set:V3SF (reg:V3SF r1) (dfdxCoarse:V3SF (reg:V3SF 1000)))
)"},
    {338, "f1", {"f1"}, R"((set:SF (reg:SF r1) (dfdy:SF (reg:SF 1000)))
)"},
    {343, "f2", {"f2"}, R"((set:V2SF (reg:V2SF r1) (dfdyFine:V2SF (reg:V2SF 1000)))
)"},
    {348, "f1", {"f1"}, R"((set:SF (reg:SF r1) (dfdyCoarse:SF (reg:SF 1000)))
)"},
    {352, "f2", {"f2"}, R"((set (reg:V2SF r2) (dfdx:V2SF (reg:V2SF 1000)))
(set (reg:V2SF r3) (dfdy:V2SF (reg:V2SF 1000)))
(set (reg:V2SF r1) (abs:V2SF (reg:V2SF r2)))
(set (reg:V2SF r3) (abs:V2SF (reg:V2SF r3)))
(set (reg:V2SF r1) (plus:V2SF (reg:V2SF r1) (reg:V2SF r3)))
)"},
    {357, "f1", {"f1"}, R"((set (reg:SF r2) (dfdxFine:SF (reg:SF 1000)))
(set (reg:SF r3) (dfdyFine:SF (reg:SF 1000)))
(set (reg:SF r1) (abs:SF (reg:SF r2)))
(set (reg:SF r3) (abs:SF (reg:SF r3)))
(set (reg:SF r1) (plus:SF (reg:SF r1) (reg:SF r3)))
)"},
    {362, "f1", {"f1"}, R"((set (reg:SF r2) (dfdxCoarse:SF (reg:SF 1000)))
(set (reg:SF r3) (dfdyCoarse:SF (reg:SF 1000)))
(set (reg:SF r1) (abs:SF (reg:SF r2)))
(set (reg:SF r3) (abs:SF (reg:SF r3)))
(set (reg:SF r1) (plus:SF (reg:SF r1) (reg:SF r3)))
)"},
    {510, "u1", {"f2"}, R"((set (reg:SF r4) (smax:SF (subreg:SF (reg:V2SF 1000) 0) (const_double:SF -1.0e+0)))
(set (reg:SF r4) (smin:SF (reg:SF r4) (const_double:SF 1.0e+0)))
(set (reg:SF r4) (mult:SF (reg:SF r4) (const_double:SF 3.2767e+4)))
(set (reg:SF r4) (round_ne:SF (reg:SF r4)))
(set (reg:SI r2) (ftoi:SI (reg:SF r4)))
(set (reg:SI r2) (ashift:SI (reg:SI r2) ( 16)))
(set (reg:SI r2) (lshiftrt:SI (reg:SI r2) ( 16)))
(set (reg:SF r4) (smax:SF (subreg:SF (reg:V2SF 1000) 4) (const_double:SF -1.0e+0)))
(set (reg:SF r4) (smin:SF (reg:SF r4) (const_double:SF 1.0e+0)))
(set (reg:SF r4) (mult:SF (reg:SF r4) (const_double:SF 3.2767e+4)))
(set (reg:SF r4) (round_ne:SF (reg:SF r4)))
(set (reg:SI r3) (ftoi:SI (reg:SF r4)))
(set (reg:SI r3) (ashift:SI (reg:SI r3) ( 16)))
(set (reg:SI r3) (and:SI (reg:SI r3) ( 4294901760)))
(set (reg:SI r1) (ior:SI (reg:SI r2) (reg:SI r3)))
)"},
    {516, "f2", {"u1"}, R"((set (reg:SI r2) (lshiftrt:SI (reg:SI 1000) ( 16)))
(set (subreg:SF (reg:V2SF r1) 4) (itof:SF (reg:SI r2)))
(set (subreg:SF (reg:V2SF r1) 4) (div:SF (subreg:SF (reg:V2SF r1) 4) (const_double:SF 6.5535e+4)))
(set (reg:SI r3) (ashift:SI (reg:SI 1000) ( 16)))
(set (reg:SI r3) (lshiftrt:SI (reg:SI r3) ( 16)))
(set (subreg:SF (reg:V2SF r1) 0) (itof:SF (reg:SI r3)))
(set (subreg:SF (reg:V2SF r1) 0) (div:SF (subreg:SF (reg:V2SF r1) 0) (const_double:SF 6.5535e+4)))
)"}
};

TEST_F(BuiltinPack, GoldenRtlPerCodeGroup) {
  // The code is printed on failure because the loop runs over the whole table and a mismatch does
  // not stop it.
  for (const auto& g : kGolden) EXPECT_EQ(golden(callOn(g.code, g.result, g.args)), g.rtl) << "code " << g.code;
}

// The matrix group: element reads through column addresses, products into
// registers, columns of the result written in turn.
TEST_F(BuiltinPack, GoldenRtlOfMatrixFunctions) {
  tree m = matrixVar("m", 2), n = matrixVar("n", 2);
  // The determinant is the first product minus the second: column 0 row 0 times column 1 row 1,
  // less column 0 row 1 times column 1 row 0. Register r3 holds the address of column 1, 16 bytes
  // past the symbol, and row 1 adds 4.
  EXPECT_EQ(golden(call(544, floatType, {m})), R"((set:SI (reg:SI r2) (symbol_ref:SI ("m")))
(set:SI (reg:SI r3) (const:SI (plus:SI (symbol_ref:SI ("m")) ( 16))))
(set:SF (reg:SF r6) (mult:SF (mem:SF (reg:SI r2)) (mem:SF (plus:SI (reg:SI r3) ( 4)))))
(set:SF (reg:SF r7) (mult:SF (mem:SF (plus:SI (reg:SI r2) ( 4))) (mem:SF (reg:SI r3))))
(set:SF (reg:SF r1) (minus:SF (reg:SF r6) (reg:SF r7)))
)");
  // With a target in memory, the product goes straight into t, one column at a time. The three
  // column addresses are formed anew for the second column at offset 16.
  EXPECT_EQ(golden(call(203, mat(2, 2), {m, n}), rd("(mem:V2V2SF (symbol_ref:SI (\"t\")))")),
            R"((set:SI (reg:SI r1) (symbol_ref:SI ("n")))
(set:SI (reg:SI r2) (symbol_ref:SI ("m")))
(set:SI (reg:SI r3) (symbol_ref:SI ("t")))
(set:V2V2SF (mem:V2SF (reg:SI r3)) (mult:V2V2SF (mem:V2SF (reg:SI r2)) (mem:V2SF (reg:SI r1))))
(set:SI (reg:SI r4) (const:SI (plus:SI (symbol_ref:SI ("n")) ( 16))))
(set:SI (reg:SI r5) (const:SI (plus:SI (symbol_ref:SI ("m")) ( 16))))
(set:SI (reg:SI r6) (const:SI (plus:SI (symbol_ref:SI ("t")) ( 16))))
(set:V2V2SF (mem:V2SF (reg:SI r6)) (mult:V2V2SF (mem:V2SF (reg:SI r5)) (mem:V2SF (reg:SI r4))))
)");
}

// EmitVertex and EndPrimitive emit their bare patterns and return the
// target as given.
TEST_F(BuiltinPack, GeometryPrimitives) {
  tree voidType = global_tree(kTreeGlobalVoidType);
  EXPECT_EQ(expansion(call(551, voidType, {})), "(emit)\n");
  // The fixture keeps the value returned by the last expansion in result. A void call has nothing
  // to store, so a null target, a register and the constant zero must each come back unchanged.
  EXPECT_EQ(result, nullptr);
  rtx t = rd("(reg:SI 1100)");
  EXPECT_EQ(expansion(call(552, voidType, {}), t), "(cut)\n");
  EXPECT_EQ(result, t);
  EXPECT_EQ(expansion(call(551, voidType, {}), const0_rtx()), "(emit)\n");
  EXPECT_EQ(result, const0_rtx());
}

// packDouble2x32 and unpackDouble2x32 are errors naming the function.
TEST_F(BuiltinPack, DoublePackingIsAnError) {
  tree c = callOn(530, "f1", {"u2"});
  rtx t = rd("(reg:SF 1100)");
  std::string text;
  // Capture has to start before the expansion that reports the error, and it has to be read back
  // before the second capture begins, since only one can be active at a time.
  testing::internal::CaptureStderr();
  text = expansion(c, t);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("packDouble2x32"));
  EXPECT_THAT(err, HasSubstr("is not implemented"));
  // After the error no instruction is left in the chain, and the caller still gets its target
  // back, so expansion can go on.
  EXPECT_EQ(text, "");
  EXPECT_EQ(result, t);
  testing::internal::CaptureStderr();
  expansion(callOn(532, "u2", {"f1"}), rd("(reg:V2SI 1101)"));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("unpackDouble2x32"));
}

class PackValues : public BuiltinPack {
 protected:
  // Expands a call with one argument, places the value in register 1000 where callOn puts that
  // argument, and returns the lanes of the result register. The chain is emptied before returning,
  // so repeated calls in a loop do not run the instructions of earlier ones.
  lanes run(int32_t code, const char* result, const char* arg, lanes value) {
    tree c = callOn(code, result, {arg});
    rtx r = expand(c);
    GpuEvaluator e;
    e.set(1000, value);
    e.run();
    truncate_insn_chain_after(nullptr);
    return e.get(r);
  }
};

TEST_F(PackValues, PackFunctionsRoundToNearest) {
  // Component 0 lands in the lowest bits. Inputs are clamped, scaled and rounded, with halves
  // going to the even neighbour: 0.5 * 255 = 127.5 becomes 128, or 0x80, where truncation would
  // give 0x7F. For the signed form -0.5 * 127 = -63.5 becomes -64, or 0xC0. Out-of-range input
  // saturates: -3.0 packs as -127, or 0x81, and never as 0x80.
  const struct {
    int32_t code;
    lanes in;
    uint32_t want;
  } cases[] = {
      {522, floats(1.0f, 0.0f, 0.5f, 2.0f), 0xFF8000FFu},
      {522, floats(-1.0f, 0.25f, 1.0f / 255, 0.998f), 0xFE01'4000u},
      {524, floats(-1.0f, 1.0f, 0.5f, -0.5f), 0xC0407F81u},
      {524, floats(-3.0f, 0.0f, 0.0f, 3.0f), 0x7F000081u},
      {510, floats(-2.0f, 0.5f), 0x40008001u},
      {510, floats(0.0f, -1.0f), 0x80010000u},
      {512, floats(0.5f, 1.0f), 0xFFFF8000u},
      {512, floats(-1.0f, 0.25f), 0x40000000u},
      // Both halves of packHalf2x16: the first component in the low 16 bits.
      {518, floats(1.0f, -2.0f), 0xC0003C00u},
      {518, floats(0.5f, 65504.0f), 0x7BFF3800u},
  };
  for (const auto& c : cases) {
    // The codes above 521 in this table, 522 and 524, take four components; 510, 512 and 518 take
    // two.
    const char* arg = c.code >= 521 ? "f4" : "f2";
    EXPECT_EQ(run(c.code, "u1", arg, c.in)[0], c.want) << "code " << c.code;
  }
}

TEST_F(PackValues, UnpackFunctions) {
  // The signed formats have one more negative code than positive, so the lowest one needs a clamp:
  // the byte 0x80 is -128, and -128 / 127 falls below -1 and must come out as exactly -1. The
  // halfword 0x8000 behaves the same way with 32767. In 0x7F81FF01 the bytes from the low end are
  // 1, -1, -127 and 127.
  const struct {
    int32_t code;
    uint32_t in;
    lanes want;
    // Number of components to compare, which also selects the result type of the call.
    int n;
  } cases[] = {
      {528, 0x80u, floats(-1.0f, 0, 0, 0), 4},
      {528, 0x7F81FF01u, floats(1.0f / 127, -1.0f / 127, -1.0f, 1.0f), 4},
      {526, 0xFF8000FFu, floats(1.0f, 0.0f, 128.0f / 255, 1.0f), 4},
      {514, 0x80017FFFu, floats(1.0f, -1.0f), 2},
      {514, 0x80000001u, floats(1.0f / 32767, -1.0f), 2},
      {516, 0xFFFF0000u, floats(0.0f, 1.0f), 2},
      {520, 0xC0003C00u, floats(1.0f, -2.0f), 2},
      {520, 0x7BFF3800u, floats(0.5f, 65504.0f), 2},
  };
  for (const auto& c : cases) {
    const lanes got = run(c.code, c.n == 4 ? "f4" : "f2", "u1", ints(int32_t(c.in)));
    // Compares as floats and not as bits, so a negative zero would equal zero, but any other
    // difference fails, even in the last bit.
    for (int k = 0; k < c.n; ++k) EXPECT_EQ(fval(got[k]), fval(c.want[k])) << "code " << c.code << " component " << k;
  }
}

class MatrixValues : public BuiltinPack {
 protected:
  // The determinant of a column-major n x n matrix through the sequence.
  float determinant(int n, const double* m) {
    // Sizes 2, 3 and 4 map to codes 544, 545 and 546.
    tree c = call(543 + n - 1, floatType, {matrixVar("m", n)});
    rtx r = expand(c);
    Machine mc;
    mc.matrix("m", n, m);
    mc.e.run();
    truncate_insn_chain_after(nullptr);
    return mc.e.f(r);
  }
  static std::vector<double> identity(int n) {
    std::vector<double> m(size_t(n * n), 0.0);
    for (int i = 0; i < n; ++i) m[size_t(i * n + i)] = 1.0;
    return m;
  }
  // The reference inverse by Gauss-Jordan elimination in double.
  static std::vector<double> reference(int n, std::vector<double> m) {
    // Every row operation done on m is repeated on inv, so once m has been reduced to the
    // identity, inv holds the inverse. The matrix is taken by value because the reduction destroys
    // it, and it must not be singular or a pivot would be zero.
    std::vector<double> inv = identity(n);
    // Column-major like the test data, but packed with n values per column, without the 16-byte
    // stride used in evaluator memory.
    auto at = [n](std::vector<double>& v, int row, int col) -> double& { return v[size_t(col * n + row)]; };
    for (int col = 0; col < n; ++col) {
      // Picks the largest magnitude on or below the diagonal, which avoids dividing by a zero or
      // tiny diagonal element and keeps the rounding error small.
      int pivot = col;
      for (int r = col + 1; r < n; ++r)
        if (std::fabs(at(m, r, col)) > std::fabs(at(m, pivot, col))) pivot = r;
      for (int c = 0; c < n; ++c) {
        std::swap(at(m, col, c), at(m, pivot, c));
        std::swap(at(inv, col, c), at(inv, pivot, c));
      }
      // Copied first because the loop overwrites this very element when c reaches col; dividing by
      // the live element would leave the later columns unscaled.
      const double p = at(m, col, col);
      for (int c = 0; c < n; ++c) {
        at(m, col, c) /= p;
        at(inv, col, c) /= p;
      }
      for (int r = 0; r < n; ++r) {
        // The pivot row has a 1 in this column by now, so eliminating it with itself would turn
        // the whole row to zero.
        if (r == col) continue;
        // Saved for the same reason as the pivot: the element becomes zero partway through the
        // loop.
        const double f = at(m, r, col);
        for (int c = 0; c < n; ++c) {
          at(m, r, c) -= f * at(m, col, c);
          at(inv, r, c) -= f * at(inv, col, c);
        }
      }
    }
    return inv;
  }
};

TEST_F(MatrixValues, Determinants) {
  for (int n = 2; n <= 4; ++n) EXPECT_EQ(determinant(n, identity(n).data()), 1.0f) << n;
  std::vector<double> swapped = identity(4);
  // A single exchange of two columns flips the sign of the determinant, so the identity's 1
  // becomes -1.
  std::swap_ranges(swapped.begin() + 4, swapped.begin() + 8, swapped.begin() + 8);  // columns 1 and 2
  EXPECT_EQ(determinant(4, swapped.data()), -1.0f);
  const double m2[] = {1, 3, 2, 4};  // columns (1, 3) and (2, 4)
  EXPECT_EQ(determinant(2, m2), -2.0f);
  const double m3[] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  // By rows the matrix is (2, 1, 0), (0, 3, 1), (1, 0, 4), giving 2 * 12 - 1 * (0 - 1) = 25. These
  // small integers are exact in float, which allows comparison without a tolerance.
  EXPECT_EQ(determinant(3, m3), 25.0f);
  const double m4[] = {1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 7, 8};  // two 2x2 blocks
  // The blocks have determinants 1 * 4 - 3 * 2 = -2 and 5 * 8 - 7 * 6 = -2, and their product is
  // 4.
  EXPECT_EQ(determinant(4, m4), 4.0f);
}

// inverse without a target writes a temporary of its own; the result times
// the matrix is the identity, and matches the reference inverse.
TEST_F(MatrixValues, InversesAgainstAReference) {
  std::mt19937 rng(114);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int n = 2; n <= 4; ++n) {
    for (int trial = 0; trial < 5; ++trial) {
      std::vector<double> m(size_t(n * n));
      // Rounded through float so the reference does not start from digits that the evaluator's
      // float memory cannot hold.
      for (double& v : m) v = double(float(u(rng)));
      // Moves the diagonal up by n, which makes a nearly singular matrix, and with it a large
      // error in the inverse, less likely.
      for (int i = 0; i < n; ++i) m[size_t(i * n + i)] += n;
      // Sizes 2, 3 and 4 map to codes 548, 549 and 550.
      tree c = call(547 + n - 1, mat(n, n), {matrixVar("m", n)});
      rtx r = expand(c);
      // Fatal, since the next line reads the mode through this pointer.
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(GET_MODE(r), matrixMode(n));
      Machine mc;
      mc.matrix("m", n, m.data());
      mc.e.run();
      truncate_insn_chain_after(nullptr);
      const std::vector<double> want = reference(n, m);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
          EXPECT_NEAR(mc.element(r, i, j), want[size_t(i * n + j)], 1e-5) << n << "x" << n << " column " << i << " row " << j;
    }
  }
  // [[a, b], [c, d]] as columns (a, c), (b, d): columns (d, -c)/det, (-b, a)/det.
  const double m2[] = {1, 3, 2, 4};
  // Here a = 1, b = 2, c = 3 and d = 4, so the determinant is -2 and the columns are (4, -3) / -2
  // and (-2, 1) / -2. Halves are exact in float, so equality is safe to demand.
  rtx r = expand(call(548, mat(2, 2), {matrixVar("m", 2)}));
  Machine mc;
  mc.matrix("m", 2, m2);
  mc.e.run();
  truncate_insn_chain_after(nullptr);
  EXPECT_EQ(mc.element(r, 0, 0), -2.0f);
  EXPECT_EQ(mc.element(r, 0, 1), 1.5f);
  EXPECT_EQ(mc.element(r, 1, 0), 1.0f);
  EXPECT_EQ(mc.element(r, 1, 1), -0.5f);
}

// inverse(m) written back into m reads only m's old values.
TEST_F(MatrixValues, InverseIntoItsOwnArgument) {
  const double m3[] = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  tree m = matrixVar("m", 3);
  rtx storage = decl_rtl_of(m);
  // Source and target are the same memory. If a finished column were stored while later ones still
  // needed the old elements, those columns would be computed from partly inverted data.
  rtx r = expand(call(549, mat(3, 3), {m}), storage);
  EXPECT_EQ(r, storage);
  Machine mc;
  mc.matrix("m", 3, m3);
  mc.e.run();
  truncate_insn_chain_after(nullptr);
  // Built from the constant array, because the evaluator's copy of m has been overwritten by now.
  // The determinant is 25, so most quotients are not exact in float and the check needs a
  // tolerance.
  const std::vector<double> want = reference(3, std::vector<double>(m3, m3 + 9));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(mc.element(r, i, j), want[size_t(i * 3 + j)], 1e-6) << i << " " << j;
}

// Matrix-valued results without a target get storage of their own.
TEST_F(MatrixValues, MatrixResultsWithoutATarget) {
  const double a[] = {1, 2, 3, 4}, b[] = {5, 6, 7, 8};
  // Code 203 multiplies element by element: 1 * 5, 2 * 6, 3 * 7 and 4 * 8. The algebraic matrix
  // product would have 1 * 5 + 3 * 6 = 23 in the first place, so the expected values tell the two
  // apart.
  rtx r = expand(call(203, mat(2, 2), {matrixVar("a", 2), matrixVar("b", 2)}));
  ASSERT_NE(r, nullptr);
  Machine mc;
  mc.matrix("a", 2, a);
  mc.matrix("b", 2, b);
  mc.e.run();
  truncate_insn_chain_after(nullptr);
  EXPECT_EQ(mc.element(r, 0, 0), 5.0f);
  EXPECT_EQ(mc.element(r, 0, 1), 12.0f);
  EXPECT_EQ(mc.element(r, 1, 0), 21.0f);
  EXPECT_EQ(mc.element(r, 1, 1), 32.0f);

  // The outer product takes its vectors from registers, not memory. Column i is c scaled by r[i]:
  // (1, 2) * 3 = (3, 6), then (1, 2) * 4 = (4, 8). Swapping the arguments would exchange the 6 and
  // the 4.
  rtx o = expand(call(213, mat(2, 2), {at("c", vec(2), "(reg:V2SF 1000)"), at("r", vec(2), "(reg:V2SF 1001)")}));
  ASSERT_NE(o, nullptr);
  Machine m2;
  m2.e.set(1000, floats(1, 2));
  m2.e.set(1001, floats(3, 4));
  m2.e.run();
  truncate_insn_chain_after(nullptr);
  EXPECT_EQ(m2.element(o, 0, 0), 3.0f);
  EXPECT_EQ(m2.element(o, 0, 1), 6.0f);
  EXPECT_EQ(m2.element(o, 1, 0), 4.0f);
  EXPECT_EQ(m2.element(o, 1, 1), 8.0f);

  const double t[] = {1, 2, 3, 4};
  // The columns (1, 2) and (3, 4) become (1, 3) and (2, 4); only the off-diagonal elements show
  // whether the transpose took place.
  rtx tr = expand(call(534, mat(2, 2), {matrixVar("t", 2)}));
  ASSERT_NE(tr, nullptr);
  Machine m3;
  m3.matrix("t", 2, t);
  m3.e.run();
  truncate_insn_chain_after(nullptr);
  EXPECT_EQ(m3.element(tr, 0, 0), 1.0f);
  EXPECT_EQ(m3.element(tr, 0, 1), 3.0f);
  EXPECT_EQ(m3.element(tr, 1, 0), 2.0f);
  EXPECT_EQ(m3.element(tr, 1, 1), 4.0f);
}

}  // namespace
}  // namespace qmtest
