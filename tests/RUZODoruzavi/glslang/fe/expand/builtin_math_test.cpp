// The relational, math, hyperbolic and geometric built-ins: the golden RTL
// of each code group, then the sequences run on values by the evaluator
// (approximation errors, quadrants, identities and the edge cases).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "builtin_eval.h"
#include "builtin_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;

// Checks the expansion of GLSL math built-ins in two ways: the text of the insn chain against a
// table of expected RTL, and the numbers that chain yields when the evaluator executes it. Both
// start from callOn, which puts the arguments in registers 1000 upward and builds the call. The
// text check hands that call to golden, while the value checks go through run, which loads the
// registers, executes the chain and returns the result with the arguments as they stand
// afterwards. The insn chain is shared state, so each path empties it before the next expansion.
class BuiltinMath : public BuiltinTest {
 protected:
  // The call of code on arguments of the given types and values, expanded
  // and run: the result's lanes, and each argument's lanes afterwards.
  struct outcome {
    lanes value;
    // Indexed like the call's arguments. A built-in that writes through a parameter is checked
    // here: modf leaves its whole part in args[1], frexp its exponent.
    std::vector<lanes> args;
  };
  // types and values run in parallel: entry i describes register 1000 + i. Four arguments are the
  // limit, since callOn takes the variable names from a table of four. result is a short type name
  // such as f3, which type() resolves.
  outcome run(int32_t code, const char* result, std::vector<std::string> types, std::vector<lanes> values) {
    tree c = callOn(code, result, types);
    // No target is passed, so the expansion chooses where the result lives; r is what later finds
    // it in the evaluator.
    rtx r = expand(c);
    GpuEvaluator e;
    for (size_t i = 0; i < values.size(); ++i) e.set(uint32_t(1000 + i), values[i]);
    e.run();
    // Must follow the run: the evaluator is handed register values but no insns, so it works on
    // the chain in place. Insns left behind would still be there when the next call is expanded.
    truncate_insn_chain_after(nullptr);
    outcome o{e.get(r), {}};
    for (size_t i = 0; i < values.size(); ++i) o.args.push_back(e.reg(uint32_t(1000 + i)));
    return o;
  }
  // A scalar result is read from lane 0 and converted from its raw bits to a float.
  float f1(int32_t code, float x) { return fval(run(code, "f1", {"f1"}, {splat(x)}).value[0]); }
  float f2(int32_t code, float x, float y) { return fval(run(code, "f1", {"f1", "f1"}, {splat(x), splat(y)}).value[0]); }
  // Both ends are included, so steps intervals give steps + 1 values, and steps must be above 0.
  // Each value comes from its index, not from repeated adding, so rounding does not build up:
  // xs(-1, 1, 400) has 401 values, with exactly 0 at index 200 and exactly 1 at the end. A sum
  // that drifted past 1 would make asin and acos take the square root of a negative number.
  static std::vector<float> xs(float from, float to, int steps) {
    std::vector<float> v;
    for (int i = 0; i <= steps; ++i) v.push_back(from + (to - from) * float(i) / float(steps));
    return v;
  }
};

// Each code is a row index into the built-in table as well as the code stored in the declaration.
// For atan and atan2 the golden table uses the same codes; for the other eight it uses the code
// one higher, so the value tests run a neighbouring code of the same function.
constexpr int32_t kAsin = 27, kAcos = 32, kAtan2 = 37, kAtan = 41, kSinh = 366, kCosh = 371, kTanh = 376,
                  kAsinh = 381, kAcosh = 386, kAtanh = 391;
constexpr float kPi = 3.14159265f;

// One expected expansion. The type names are a letter and a width, as type() reads them: u3 is a
// vector of three unsigned values.
struct golden_case {
  int32_t code;
  const char* result;
  std::vector<std::string> args;
  // Compared as one string, so every insn needs its closing newline, the last one included; that
  // is why each raw string ends on a line of its own.
  const char* rtl;
};

// golden draws one register itself before expanding, so the first one the expansion makes prints
// as r1. The numbers follow the order of creation, not of appearance: tan sets r2 and r3 before
// r1, the result. Creating registers in another order therefore changes these strings even if the
// arithmetic stays the same. In the insns, exp and log are base 2 while expe and loge are natural,
// as ldexp and sinh show. Registers from 1000 on are the arguments, and an insn that sets one is
// an output parameter being written.
const golden_case kGolden[] = {
    {3, "f2", {"f2"}, R"((set:V2SF (reg:V2SF r1) (mult:V2SF (reg:V2SF 1000) (const_double:V2SF 1.74532925e-2)))
)"},
    {8, "f1", {"f1"}, R"((set:SF (reg:SF r1) (mult:SF (reg:SF 1000) (const_double:SF 5.729578e+1)))
)"},
    {14, "f4", {"f4"}, R"((set:V4SF (reg:V4SF r1) (sin:V4SF (reg:V4SF 1000)))
)"},
    {19, "f3", {"f3"}, R"((set:V3SF (reg:V3SF r1) (cos:V3SF (reg:V3SF 1000)))
)"},
    {23, "f3", {"f3"}, R"((set:V3SF (reg:V3SF r2) (sin:V3SF (reg:V3SF 1000)))
(set:V3SF (reg:V3SF r3) (cos:V3SF (reg:V3SF 1000)))
(set:V3SF (reg:V3SF r1) (div:V3SF (reg:V3SF r2) (reg:V3SF r3)))
)"},
    {28, "f1", {"f1"}, R"((set (reg:SF r6) (lt:SF (reg:SF 1000) (const_double:SF 0.0)))
(set (reg:SF r2) (minus:SF (const_double:SF 0.0) (reg:SF 1000)))
(set (reg:SF r2) (movc:SF (reg:SF r6) (reg:SF r2) (reg:SF 1000)))
(set (reg:SF r3) (minus:SF (const_double:SF 1.0e+0) (reg:SF r2)))
(set (reg:SF r3) (sqrt:SF (reg:SF r3)))
(set (reg:SF r4) (mad:SF (const_double:SF 7.4261e-2) (reg:SF r2) (const_double:SF -2.121144e-1)))
(set (reg:SF r5) (mult:SF (reg:SF r2) (reg:SF r2)))
(set (reg:SF r5) (mult:SF (reg:SF r5) (const_double:SF -1.87293e-2)))
(set (reg:SF r4) (plus:SF (reg:SF r4) (reg:SF r5)))
(set (reg:SF r4) (mad:SF (reg:SF r4) (reg:SF r2) (const_double:SF 1.5707288e+0)))
(set (reg:SF r3) (mult:SF (reg:SF r4) (reg:SF r3)))
(set (reg:SF r4) (minus:SF (const_double:SF 3.14159265e+0) (reg:SF r3)))
(set (reg:SF r1) (movc:SF (reg:SF r6) (reg:SF r4) (reg:SF r3)))
(set (reg:SF r1) (minus:SF (const_double:SF 1.570796325e+0) (reg:SF r1)))
)"},
    {33, "f1", {"f1"}, R"((set (reg:SF r6) (lt:SF (reg:SF 1000) (const_double:SF 0.0)))
(set (reg:SF r2) (minus:SF (const_double:SF 0.0) (reg:SF 1000)))
(set (reg:SF r2) (movc:SF (reg:SF r6) (reg:SF r2) (reg:SF 1000)))
(set (reg:SF r3) (minus:SF (const_double:SF 1.0e+0) (reg:SF r2)))
(set (reg:SF r3) (sqrt:SF (reg:SF r3)))
(set (reg:SF r4) (mad:SF (const_double:SF 7.4261e-2) (reg:SF r2) (const_double:SF -2.121144e-1)))
(set (reg:SF r5) (mult:SF (reg:SF r2) (reg:SF r2)))
(set (reg:SF r5) (mult:SF (reg:SF r5) (const_double:SF -1.87293e-2)))
(set (reg:SF r4) (plus:SF (reg:SF r4) (reg:SF r5)))
(set (reg:SF r4) (mad:SF (reg:SF r4) (reg:SF r2) (const_double:SF 1.5707288e+0)))
(set (reg:SF r3) (mult:SF (reg:SF r4) (reg:SF r3)))
(set (reg:SF r4) (minus:SF (const_double:SF 3.14159265e+0) (reg:SF r3)))
(set (reg:SF r1) (movc:SF (reg:SF r6) (reg:SF r4) (reg:SF r3)))
)"},
    {37, "f1", {"f1", "f1"}, R"((set (reg:SF r3) (mult:SF (reg:SF 1001) (reg:SF 1001)))
(set (reg:SF r2) (mult:SF (reg:SF 1000) (reg:SF 1000)))
(set (reg:SF r3) (plus:SF (reg:SF r2) (reg:SF r3)))
(set (reg:SF r3) (sqrt:SF (reg:SF r3)))
(set (reg:SF r3) (plus:SF (reg:SF r3) (reg:SF 1001)))
(set (reg:SF r4) (eq:SF (reg:SF r3) (const_double:SF 0.0)))
(set (reg:SF r3) (div:SF (reg:SF 1000) (reg:SF r3)))
(set (reg:SF r5) (mult:SF (reg:SF r3) (reg:SF r3)))
(set (reg:SF r5) (plus:SF (reg:SF r5) (const_double:SF 1.0e+0)))
(set (reg:SF r5) (sqrt:SF (reg:SF r5)))
(set (reg:SF r5) (div:SF (reg:SF r3) (reg:SF r5)))
(set (reg:SF r10) (lt:SF (reg:SF r5) (const_double:SF 0.0)))
(set (reg:SF r6) (minus:SF (const_double:SF 0.0) (reg:SF r5)))
(set (reg:SF r6) (movc:SF (reg:SF r10) (reg:SF r6) (reg:SF r5)))
(set (reg:SF r7) (minus:SF (const_double:SF 1.0e+0) (reg:SF r6)))
(set (reg:SF r7) (sqrt:SF (reg:SF r7)))
(set (reg:SF r8) (mad:SF (const_double:SF 7.4261e-2) (reg:SF r6) (const_double:SF -2.121144e-1)))
(set (reg:SF r9) (mult:SF (reg:SF r6) (reg:SF r6)))
(set (reg:SF r9) (mult:SF (reg:SF r9) (const_double:SF -1.87293e-2)))
(set (reg:SF r8) (plus:SF (reg:SF r8) (reg:SF r9)))
(set (reg:SF r8) (mad:SF (reg:SF r8) (reg:SF r6) (const_double:SF 1.5707288e+0)))
(set (reg:SF r7) (mult:SF (reg:SF r8) (reg:SF r7)))
(set (reg:SF r8) (minus:SF (const_double:SF 3.14159265e+0) (reg:SF r7)))
(set (reg:SF r2) (movc:SF (reg:SF r10) (reg:SF r8) (reg:SF r7)))
(set (reg:SF r2) (minus:SF (const_double:SF 1.570796325e+0) (reg:SF r2)))
(set (reg:SF r1) (plus:SF (reg:SF r2) (reg:SF r2)))
(set (reg:SF r1) (movc:SF (reg:SF r4) (const_double:SF 3.14159265e+0) (reg:SF r1)))
)"},
    {41, "f1", {"f1"}, R"((set (reg:SF r2) (mult:SF (reg:SF 1000) (reg:SF 1000)))
(set (reg:SF r2) (plus:SF (reg:SF r2) (const_double:SF 1.0e+0)))
(set (reg:SF r2) (sqrt:SF (reg:SF r2)))
(set (reg:SF r2) (div:SF (reg:SF 1000) (reg:SF r2)))
(set (reg:SF r7) (lt:SF (reg:SF r2) (const_double:SF 0.0)))
(set (reg:SF r3) (minus:SF (const_double:SF 0.0) (reg:SF r2)))
(set (reg:SF r3) (movc:SF (reg:SF r7) (reg:SF r3) (reg:SF r2)))
(set (reg:SF r4) (minus:SF (const_double:SF 1.0e+0) (reg:SF r3)))
(set (reg:SF r4) (sqrt:SF (reg:SF r4)))
(set (reg:SF r5) (mad:SF (const_double:SF 7.4261e-2) (reg:SF r3) (const_double:SF -2.121144e-1)))
(set (reg:SF r6) (mult:SF (reg:SF r3) (reg:SF r3)))
(set (reg:SF r6) (mult:SF (reg:SF r6) (const_double:SF -1.87293e-2)))
(set (reg:SF r5) (plus:SF (reg:SF r5) (reg:SF r6)))
(set (reg:SF r5) (mad:SF (reg:SF r5) (reg:SF r3) (const_double:SF 1.5707288e+0)))
(set (reg:SF r4) (mult:SF (reg:SF r5) (reg:SF r4)))
(set (reg:SF r5) (minus:SF (const_double:SF 3.14159265e+0) (reg:SF r4)))
(set (reg:SF r1) (movc:SF (reg:SF r7) (reg:SF r5) (reg:SF r4)))
(set (reg:SF r1) (minus:SF (const_double:SF 1.570796325e+0) (reg:SF r1)))
)"},
    {47, "f2", {"f2", "f2"}, R"((set (reg:V2SF r1) (pow:V2SF (reg:V2SF 1000) (reg:V2SF 1001)))
)"},
    {52, "f1", {"f1"}, R"((set (reg:SF r1) (expe:SF (reg:SF 1000)))
)"},
    {57, "f1", {"f1"}, R"((set:SF (reg:SF r1) (loge:SF (reg:SF 1000)))
)"},
    {62, "f1", {"f1"}, R"((set (reg:SF r1) (exp:SF (reg:SF 1000)))
)"},
    {67, "f1", {"f1"}, R"((set:SF (reg:SF r1) (log:SF (reg:SF 1000)))
)"},
    {72, "f1", {"f1"}, R"((set:SF (reg:SF r1) (sqrt:SF (reg:SF 1000)))
)"},
    {77, "f1", {"f1"}, R"((set:SF (reg:SF r1) (rsq:SF (reg:SF 1000)))
)"},
    {82, "f2", {"f2"}, R"((set:V2SF (reg:V2SF r1) (abs:V2SF (reg:V2SF 1000)))
)"},
    {400, "i2", {"i2"}, R"((set:V2SI (reg:V2SI r1) (abs:V2SI (reg:V2SI 1000)))
)"},
    {87, "f1", {"f1"}, R"((set:SF (reg:SF r1) (sign:SF (reg:SF 1000)))
)"},
    {92, "f1", {"f1"}, R"((set:SF (reg:SF r1) (round_ni:SF (reg:SF 1000)))
)"},
    {97, "f1", {"f1"}, R"((set:SF (reg:SF r1) (round_pi:SF (reg:SF 1000)))
)"},
    {103, "f4", {"f4"}, R"((set:V4SF (reg:V4SF r2) (round_ni:V4SF (reg:V4SF 1000)))
(set:V4SF (reg:V4SF r1) (minus:V4SF (reg:V4SF 1000) (reg:V4SF r2)))
)"},
    {456, "f1", {"f1"}, R"((set:SF (reg:SF r1) (round_z:SF (reg:SF 1000)))
)"},
    {461, "f1", {"f1"}, R"((set:SF (reg:SF r1) (round_ne:SF (reg:SF 1000)))
)"},
    {466, "f1", {"f1"}, R"((set:SF (reg:SF r1) (round_ne:SF (reg:SF 1000)))
)"},
    {110, "f3", {"f3", "f1"}, R"((set (reg:V3SF r1) (mod:V3SF (reg:V3SF 1000) (reg:SF 1001)))
)"},
    {120, "f4", {"f4", "f1"}, R"((set (reg:V4SF r1) (smin:V4SF (reg:V4SF 1000) (reg:SF 1001)))
)"},
    {423, "u3", {"u3", "u3"}, R"((set (reg:V3SI r1) (umin:V3SI (reg:V3SI 1000) (reg:V3SI 1001)))
)"},
    {431, "i2", {"i2", "i1"}, R"((set (reg:V2SI r1) (smax:V2SI (reg:V2SI 1000) (reg:SI 1001)))
)"},
    {437, "u2", {"u2", "u2"}, R"((set (reg:V2SI r1) (umax:V2SI (reg:V2SI 1000) (reg:V2SI 1001)))
)"},
    {133, "f2", {"f2", "f2", "f2"}, R"((set (reg:V2SF r1) (smax:V2SF (reg:V2SF 1000) (reg:V2SF 1001)))
(set:V2SF (reg:V2SF r1) (smin:V2SF (reg:V2SF r1) (reg:V2SF 1002)))
)"},
    {449, "u2", {"u2", "u2", "u2"}, R"((set (reg:V2SI r1) (umax:V2SI (reg:V2SI 1000) (reg:V2SI 1001)))
(set:V2SI (reg:V2SI r1) (umin:V2SI (reg:V2SI r1) (reg:V2SI 1002)))
)"},
    {140, "f3", {"f3", "f3", "f3"}, R"((set:V3SF (reg:V3SF r1) (mix:V3SF (reg:V3SF 1000) (reg:V3SF 1001) (reg:V3SF 1002)))
)"},
    {152, "f3", {"f1", "f3"}, R"((set (reg:V3SF r1) (step:V3SF (reg:SF 1000) (reg:V3SF 1001)))
)"},
    {160, "f2", {"f2", "f2", "f2"}, R"((set (reg:V2SF r1) (sstep:V2SF (reg:V2SF 1000) (reg:V2SF 1001) (reg:V2SF 1002)))
)"},
    {410, "f3", {"f3", "f3"}, R"((set:V3SF (reg:V3SF 1001) (round_z:V3SF (reg:V3SF 1000)))
(set:V3SF (reg:V3SF r1) (minus:V3SF (reg:V3SF 1000) (reg:V3SF 1001)))
)"},
    {1592, "f2", {"f2", "f2", "f2"}, R"((set:V2SF (reg:V2SF r1) (mult:V2SF (reg:V2SF 1000) (reg:V2SF 1001)))
(set:V2SF (reg:V2SF r1) (plus:V2SF (reg:V2SF r1) (reg:V2SF 1002)))
)"},
    {166, "f1", {"f1"}, R"((set:SF (reg:SF r1) (abs:SF (reg:SF 1000)))
)"},
    {168, "f1", {"f3"}, R"((set:SF (reg:SF r1) (dp3:SF (reg:V3SF 1000) (reg:V3SF 1000)))
(set:SF (reg:SF r1) (sqrt:SF (reg:SF r1)))
)"},
    {171, "f1", {"f1", "f1"}, R"((set:SF (reg:SF r2) (minus:SF (reg:SF 1000) (reg:SF 1001)))
(set:SF (reg:SF r1) (abs:SF (reg:SF r2)))
)"},
    {172, "f1", {"f3", "f3"}, R"((set:V3SF (reg:V3SF r2) (minus:V3SF (reg:V3SF 1000) (reg:V3SF 1001)))
(set:SF (reg:SF r1) (dp3:V3SF (reg:V3SF r2) (reg:V3SF r2)))
(set:SF (reg:SF r1) (sqrt:SF (reg:SF r1)))
)"},
    {176, "f1", {"f1", "f1"}, R"((set:SF (reg:SF r1) (mult:SF (reg:SF 1000) (reg:SF 1001)))
)"},
    {179, "f1", {"f4", "f4"}, R"((set:SF (reg:SF r1) (dp4:V4SF (reg:V4SF 1000) (reg:V4SF 1001)))
)"},
    {181, "f3", {"f3", "f3"}, R"((set (reg:V3SF r1) (crs3:V3SF (reg:V3SF 1000) (reg:V3SF 1001)))
)"},
    {183, "f1", {"f1"}, R"((set:SF (reg:SF r1) (abs:SF (reg:SF 1000)))
(set:SF (reg:SF r1) (div:SF (reg:SF 1000) (reg:SF r1)))
)"},
    {185, "f3", {"f3"}, R"((set:V3SF (reg:V3SF r1) (nrm3:V3SF (reg:V3SF 1000)))
)"},
    {188, "f1", {"f1", "f1", "f1"}, R"((set:SF (reg:SF r2) (mult:SF (reg:SF 1001) (reg:SF 1002)))
(set:SF (reg:SF r2) (ge:SF (reg:SF r2) (const_double:SF 0.0)))
(if_nz:SF (reg:SF r2))
(set:SF (reg:SF r1) (minus:SF (const_double:SF 0.0) (reg:SF 1000)))
(else)
(set:SF (reg:SF r1) (reg:SF 1000))
(endif)
)"},
    {190, "f3", {"f3", "f3", "f3"}, R"((set:V3SF (reg:SF r2) (dp3:SF (reg:V3SF 1001) (reg:V3SF 1002)))
(set:SF (reg:SF r2) (ge:SF (reg:SF r2) (const_double:SF 0.0)))
(if_nz:SF (reg:SF r2))
(set:V3SF (reg:V3SF r1) (minus:V3SF (const_double:SF 0.0) (reg:V3SF 1000)))
(else)
(set:V3SF (reg:V3SF r1) (reg:V3SF 1000))
(endif)
)"},
    {195, "f3", {"f3", "f3"}, R"((set:SF (subreg:SF (reg:V3SF r1) 0) (dp3:SF (reg:V3SF 1000) (reg:V3SF 1001)))
(set:SF (subreg:SF (reg:V3SF r1) 0) (plus:SF (subreg:SF (reg:V3SF r1) 0) (subreg:SF (reg:V3SF r1) 0)))
(set:V3SF (reg:V3SF r1) (mult:V3SF (subreg:SF (reg:V3SF r1) 0) (reg:V3SF 1001)))
(set:V3SF (reg:V3SF r1) (minus:V3SF (reg:V3SF 1000) (reg:V3SF r1)))
)"},
    {200, "f3", {"f3", "f3", "f1"}, R"((set (reg:V3SF r2) (dp3:V3SF (reg:V3SF 1000) (reg:V3SF 1001)))
(set:SF (reg:SF r3) (mult:SF (reg:V3SF r2) (reg:V3SF r2)))
(set:SF (reg:SF r3) (minus:SF (reg:SF r3) (const_double:SF 1.0e+0)))
(set:SF (reg:SF r3) (mult:SF (reg:SF r3) (reg:SF 1002)))
(set:SF (reg:SF r3) (mad:SF (reg:SF r3) (reg:SF 1002) (const_double:SF 1.0e+0)))
(set:SI (reg:SF r4) (ge:SI (reg:SF r3) (const_double:SF 0.0)))
(if_nz:SI (reg:SF r4))
(set:SF (reg:SF r4) (sqrt:SF (reg:SF r3)))
(set:SF (reg:SF r3) (mad:SF (reg:SF 1002) (reg:V3SF r2) (reg:SF r4)))
(set:V3SF (reg:V3SF r1) (mult:V3SF (reg:SF r3) (reg:V3SF 1001)))
(set:V3SF (reg:V3SF r1) (minus:V3SF (const_double:SF 0.0) (reg:V3SF r1)))
(set:V3SF (reg:V3SF r1) (mad:V3SF (reg:V3SF 1000) (reg:SF 1002) (reg:V3SF r1)))
(else:V3SF)
(set:V3SF (reg:V3SF r1) (const_double:SF 0.0))
(endif:V3SF)
)"},
    {224, "b3", {"f3", "f3"}, R"((set:V3SI (reg:V3SI r1) (lt:V3SI (reg:V3SF 1000) (reg:V3SF 1001)))
)"},
    {230, "b3", {"u3", "u3"}, R"((set:V3SI (reg:V3SI r1) (ltu:V3SI (reg:V3SI 1000) (reg:V3SI 1001)))
)"},
    {234, "b2", {"f2", "f2"}, R"((set:V2SI (reg:V2SI r1) (le:V2SI (reg:V2SF 1000) (reg:V2SF 1001)))
)"},
    {240, "b2", {"u2", "u2"}, R"((set:V2SI (reg:V2SI r1) (leu:V2SI (reg:V2SI 1000) (reg:V2SI 1001)))
)"},
    {244, "b4", {"i4", "i4"}, R"((set:V4SI (reg:V4SI r1) (gt:V4SI (reg:V4SI 1000) (reg:V4SI 1001)))
)"},
    {250, "b4", {"u4", "u4"}, R"((set:V4SI (reg:V4SI r1) (gtu:V4SI (reg:V4SI 1000) (reg:V4SI 1001)))
)"},
    {255, "b2", {"f2", "f2"}, R"((set:V2SI (reg:V2SI r1) (ge:V2SI (reg:V2SF 1000) (reg:V2SF 1001)))
)"},
    {260, "b2", {"u2", "u2"}, R"((set:V2SI (reg:V2SI r1) (geu:V2SI (reg:V2SI 1000) (reg:V2SI 1001)))
)"},
    {265, "b3", {"f3", "f3"}, R"((set:V3SF (reg:V3SI r1) (eq:V3SF (reg:V3SF 1000) (reg:V3SF 1001)))
)"},
    {278, "b3", {"i3", "i3"}, R"((set:V3SI (reg:V3SI r1) (ne:V3SI (reg:V3SI 1000) (reg:V3SI 1001)))
)"},
    {290, "b1", {"b3"}, R"((set:SI (reg:SI r1) (any:SI (reg:V3SI 1000)))
)"},
    {294, "b1", {"b3"}, R"((set:SI (reg:SI r1) (all:SI (reg:V3SI 1000)))
)"},
    {298, "b2", {"b2"}, R"((set:V2SI (reg:V2SI r1) (not:V2SI (reg:V2SI 1000)))
)"},
    {302, "f1", {"f2"}, R"((set:SF (reg:SF r1) (const_double:SF 0.0))
)"},
    {367, "f1", {"f1"}, R"((set (reg:SF r2) (expe:SF (reg:SF 1000)))
(set (reg:SF r3) (minus:SF ( 0) (reg:SF 1000)))
(set (reg:SF r3) (expe:SF (reg:SF r3)))
(set (reg:SF r1) (minus:SF (reg:SF r2) (reg:SF r3)))
(set (reg:SF r1) (mult:SF (reg:SF r1) (const_double:SF 5.0e-1)))
)"},
    {372, "f2", {"f2"}, R"((set (reg:V2SF r2) (expe:V2SF (reg:V2SF 1000)))
(set (reg:V2SF r3) (minus:V2SF ( 0) (reg:V2SF 1000)))
(set (reg:V2SF r3) (expe:V2SF (reg:V2SF r3)))
(set (reg:V2SF r1) (plus:V2SF (reg:V2SF r2) (reg:V2SF r3)))
(set (reg:V2SF r1) (mult:V2SF (reg:V2SF r1) (const_double:V2SF 5.0e-1)))
)"},
    {377, "f1", {"f1"}, R"((set (reg:SF r2) (expe:SF (reg:SF 1000)))
(set (reg:SF r3) (minus:SF ( 0) (reg:SF 1000)))
(set (reg:SF r3) (expe:SF (reg:SF r3)))
(set (reg:SF r5) (plus:SF (reg:SF r2) (reg:SF r3)))
(set (reg:SF r4) (minus:SF (reg:SF r2) (reg:SF r3)))
(set (reg:SF r1) (div:SF (reg:SF r4) (reg:SF r5)))
)"},
    {382, "f1", {"f1"}, R"((set:SF (reg:SF r2) (mult:SF (reg:SF 1000) (reg:SF 1000)))
(set:SF (reg:SF r2) (plus:SF (reg:SF r2) ( 1065353216)))
(set:SF (reg:SF r2) (sqrt:SF (reg:SF r2)))
(set:SF (reg:SF r2) (plus:SF (reg:SF r2) (reg:SF 1000)))
(set:SF (reg:SF r1) (loge:SF (reg:SF r2)))
)"},
    {387, "f1", {"f1"}, R"((set:SF (reg:SF r2) (mult:SF (reg:SF 1000) (reg:SF 1000)))
(set:SF (reg:SF r2) (minus:SF (reg:SF r2) ( 1065353216)))
(set:SF (reg:SF r2) (sqrt:SF (reg:SF r2)))
(set:SF (reg:SF r2) (plus:SF (reg:SF r2) (reg:SF 1000)))
(set:SF (reg:SF r1) (loge:SF (reg:SF r2)))
)"},
    {392, "f1", {"f1"}, R"((set:SF (reg:SF r2) (plus:SF (reg:SF 1000) ( 1065353216)))
(set:SF (reg:SF r3) (minus:SF ( 1065353216) (reg:SF 1000)))
(set:SF (reg:SF r1) (div:SF (reg:SF r2) (reg:SF r3)))
(set:SF (reg:SF r1) (loge:SF (reg:SF r1)))
(set:SF (reg:SF r1) (mult:SF (reg:SF r1) (const_double:SF 5.0e-1)))
)"},
    {395, "f1", {"f1", "f1"}, R"((set:SF (reg:SF r2) (plus:SF (reg:SF 1000) ( 1065353216)))
(set:SF (reg:SF r3) (minus:SF ( 1065353216) (reg:SF 1000)))
(set:SF (reg:SF r1) (div:SF (reg:SF r2) (reg:SF r3)))
(set:SF (reg:SF r1) (loge:SF (reg:SF r1)))
(set:SF (reg:SF r1) (mult:SF (reg:SF r1) (const_double:SF 5.0e-1)))
)"},
    {471, "b2", {"f2"}, R"((set (reg:V2SI r1) (isinf:V2SI (reg:V2SF 1000)))
)"},
    {476, "b1", {"f1"}, R"((set (reg:SI r1) (isnan:SI (reg:SF 1000)))
)"},
    {500, "f1", {"f1", "i1"}, R"((set:SF (reg:SF r4) (abs:SF (reg:SF 1000)))
(set:SF (reg:SF r4) (log:SF (reg:SF r4)))
(set:SF (reg:SF r5) (frc:SF (reg:SF r4)))
(set:SF (reg:SF r2) (gt:SF (reg:SF r4) ( 0)))
(set:SF (reg:SF r3) (eq:SF (reg:SF r5) ( 0)))
(set:SF (reg:SF r2) (ior:SF (reg:SF r2) (reg:SF r3)))
(set:SF (reg:SF r5) (plus:SF (reg:SF r4) (const_double:SF 1.0e+0)))
(set:SF (reg:SF r4) (movc:SF (reg:SF r2) (reg:SF r5) (reg:SF r4)))
(set:SF (reg:SI 1001) (ftoi:SF (reg:SF r4)))
(set:SF (reg:SF r2) (ne:SF (reg:SF 1000) ( 0)))
(set:SF (reg:SI 1001) (movc:SF (reg:SF r2) (reg:SI 1001) ( 0)))
(set:SF (reg:SF r4) (itof:SF (reg:SI 1001)))
(set:SF (reg:SF r4) (minus:SF (reg:SF r4) (const_double:SF 1.0e+0)))
(set:SF (reg:SF r4) (exp:SF (reg:SF r4)))
(set:SF (reg:SF r1) (div:SF (reg:SF 1000) (reg:SF r4)))
(set:SF (reg:SF r1) (mult:SF (reg:SF r1) (const_double:SF 5.0e-1)))
(set:SF (reg:SF r4) (and:SF (reg:SF 1000) ( 2139095040)))
(set:SF (reg:SF r2) (eq:SF (reg:SF r4) ( 2139095040)))
(set:SF (reg:SI 1001) (movc:SF (reg:SF r2) ( 0) (reg:SI 1001)))
(set:SF (reg:SF r1) (movc:SF (reg:SF r2) ( 0) (reg:SF r1)))
)"},
    {505, "f1", {"f1", "i1"}, R"((set:SF (reg:SF r2) (itof:SF (reg:SI 1001)))
(set:SF (reg:SF r2) (exp:SF (reg:SF r2)))
(set:SF (reg:SF r1) (mult:SF (reg:SF 1000) (reg:SF r2)))
)"}
};

TEST_F(BuiltinMath, GoldenRtlPerCodeGroup) {
  for (const golden_case& g : kGolden) {
    // The comparison does not stop at a mismatch, so one run reports every code whose text
    // differs, and the code is printed because the RTL alone does not name it.
    EXPECT_EQ(golden(callOn(g.code, g.result, g.args)), g.rtl) << "code " << g.code;
  }
}

// The approximations stay within 1e-4 of the functions over their ranges.
TEST_F(BuiltinMath, InverseTrigonometricApproximationErrors) {
  double worstAcos = 0, worstAsin = 0, worstAtan = 0;
  // acos is sqrt(1 - a) times a cubic in a = |x|, and for negative x the result is subtracted from
  // pi. At x = 0 the product is the cubic's constant 1.5707288 against a true 1.5707963, an error
  // of about 6.8e-5, so the 1e-4 limit leaves little room for changed coefficients.
  for (float x : xs(-1.0f, 1.0f, 400)) {
    worstAcos = std::max(worstAcos, std::fabs(double(f1(kAcos, x)) - std::acos(double(x))));
    // asin is pi/2 minus the same acos sequence, so it carries the same error; asin(0) comes out
    // near 6.8e-5 instead of 0.
    worstAsin = std::max(worstAsin, std::fabs(double(f1(kAsin, x)) - std::asin(double(x))));
  }
  // atan(x) is computed as asin(x / sqrt(x * x + 1)), whose argument stays within -1 to 1 for any
  // finite x whose square does not overflow. At x = 50 it is about 0.9998, so this range also
  // exercises asin close to its end.
  for (float x : xs(-50.0f, 50.0f, 400)) worstAtan = std::max(worstAtan, std::fabs(double(f1(kAtan, x)) - std::atan(double(x))));
  EXPECT_LT(worstAcos, 1e-4);
  EXPECT_LT(worstAsin, 1e-4);
  EXPECT_LT(worstAtan, 1e-4);
  // At -1 the factor sqrt(1 - a) is 0, so the polynomial drops out and the result is the pi
  // constant itself. That allows a far tighter tolerance than the approximation has elsewhere.
  EXPECT_NEAR(f1(kAcos, -1.0f), kPi, 1e-6);
  EXPECT_NEAR(f1(kAcos, 1.0f), 0.0f, 1e-4);
}

// atan(y, x) in each quadrant and on each half axis; on the negative x
// axis the denominator is 0 and the result is pi.
TEST_F(BuiltinMath, TwoArgumentArctangentInEveryQuadrant) {
  // The expansion uses the half angle: t = y / (sqrt(x * x + y * y) + x), and the result is twice
  // atan(t). For y = 3, x = -4 the denominator is 5 - 4 = 1, t is 3 and twice atan(3) is 2.498,
  // the angle in the second quadrant. With y = 1e-3 and x = -1 the denominator is a difference of
  // nearly equal numbers, about 5e-7, which tests how much accuracy survives.
  const struct {
    float y, x;
  } cases[] = {{1, 1},  {1, -1},  {-1, -1}, {-1, 1}, {3, -4}, {-0.25f, -8}, {0, 2},
               {0, -1}, {0, -3},  {1, 0},   {-1, 0}, {1e-3f, -1}, {5, 0.01f}};
  // Doubling atan also doubles its error, hence 3e-4 here against 1e-4 for the single-argument
  // form. At y = 0, x = 2 the result is about 1.35e-4 instead of 0.
  for (const auto& c : cases)
    EXPECT_NEAR(f2(kAtan2, c.y, c.x), std::atan2(c.y, c.x), 3e-4) << "atan(" << c.y << ", " << c.x << ")";
  // The division 0 / 0 is still executed in this case; only the conditional move at the end
  // replaces its outcome with pi. The test for a zero denominator has to be taken before the
  // division overwrites that register.
  EXPECT_FALSE(std::isnan(f2(kAtan2, 0.0f, -1.0f)));
}

TEST_F(BuiltinMath, HyperbolicFunctionsAndTheirInverses) {
  for (float x : xs(-3.0f, 3.0f, 24)) {
    // These three are fed to the inverse functions below, so the round trips test both directions
    // on the expansions' own output.
    const float s = f1(kSinh, x), c = f1(kCosh, x), t = f1(kTanh, x);
    // sinh and cosh combine exp(x) and exp(-x), so their absolute error grows with the larger
    // exponential. Scaling by cosh keeps the check relative: at x = 3 the limit is about 1e-4, at
    // 0 it is 1e-5.
    EXPECT_NEAR(s, std::sinh(x), 1e-5 * std::cosh(x)) << x;
    EXPECT_NEAR(c, std::cosh(x), 1e-5 * std::cosh(x)) << x;
    EXPECT_NEAR(t, s / c, 1e-6) << x;
    // Two large squares nearly cancel here, about 101.4 - 100.4 at x = 3, so the tolerance follows
    // c * c.
    EXPECT_NEAR(c * c - s * s, 1.0f, 1e-4 * c * c) << x;
    // asinh is log(s + sqrt(s * s + 1)). For negative s the two terms almost cancel: at x = -3 the
    // sum is -10.018 + 10.068, about 0.05, which is why the limit is no tighter.
    EXPECT_NEAR(f1(kAsinh, s), x, 1e-4) << x;
    // cosh loses the sign of x, so the inverse can only return |x|. Near 0 the step c * c - 1
    // subtracts nearly equal numbers and loses digits, so the samples at -0.25, 0 and 0.25 get the
    // wider tolerance.
    EXPECT_NEAR(f1(kAcosh, c), std::fabs(x), std::fabs(x) < 0.5f ? 2e-3 : 1e-4) << x;
    // atanh divides by 1 - t, which shrinks quickly: about 0.036 at x = 2 but 0.005 at x = 3,
    // where rounding in t would count for much more.
    if (std::fabs(x) <= 2.0f) {
      EXPECT_NEAR(f1(kAtanh, t), x, 1e-3) << x;
    }
  }
  // The two-parameter overload of atanh uses its first argument.
  EXPECT_NEAR(fval(run(395, "f1", {"f1", "f1"}, {splat(0.5f), splat(9.0f)}).value[0]), std::atanh(0.5f), 1e-6);
}

// modf gives the fractional part and writes the whole part.
TEST_F(BuiltinMath, ModfSplitsTowardZero) {
  // The whole part is rounded toward zero and then subtracted from x, so both parts keep the sign
  // of x. For -2.75 that gives -2 and -0.75; rounding down would give -3 and 0.25.
  const struct {
    float x, fraction, whole;
  } cases[] = {{2.75f, 0.75f, 2.0f}, {-2.75f, -0.75f, -2.0f}, {0.5f, 0.5f, 0.0f}, {-3.0f, 0.0f, -3.0f}};
  for (const auto& c : cases) {
    // The second argument is the output parameter; the expansion writes straight into its
    // register, 1001.
    const outcome o = run(408, "f1", {"f1", "f1"}, {splat(c.x), splat(0)});
    // Exact equality holds because these inputs and both of their parts are represented exactly in
    // a float.
    EXPECT_EQ(fval(o.value[0]), c.fraction) << c.x;
    EXPECT_EQ(fval(o.args[1][0]), c.whole) << c.x;
  }
}

// frexp: a significand in [0.5, 1) and its exponent; 0 and the values with
// every exponent bit set give 0 and 0; 2^127 and above stay finite.
TEST_F(BuiltinMath, FrexpSignificandAndExponent) {
  // The exponent is log2(|x|), plus 1 if that is positive or whole, cut toward zero. For -6 this
  // is 2.585 + 1, giving 3, and for 0.75 it is -0.415, giving 0. The significand is x / 2^(e - 1)
  // * 0.5: for -6, -6 / 4 * 0.5 = -0.75. Dividing by 2^(e - 1) keeps 2^127 working, since its e is
  // 128 and 2^128 is not a finite float. Infinities and NaN are caught by masking the exponent
  // bits, which also removes the sign.
  const struct {
    float x, significand;
    int32_t exponent;
  } cases[] = {{0.0f, 0.0f, 0},
               {1.0f, 0.5f, 1},
               {8.0f, 0.5f, 4},
               {0.25f, 0.5f, -1},
               {0.75f, 0.75f, 0},
               {3.0f, 0.75f, 2},
               {-6.0f, -0.75f, 3},
               {std::ldexp(1.0f, -126), 0.5f, -125},
               {std::ldexp(1.0f, 100), 0.5f, 101},
               {std::ldexp(1.0f, 127), 0.5f, 128},
               {std::ldexp(3.0f, 126), 0.75f, 128},
               {INFINITY, 0.0f, 0},
               {-INFINITY, 0.0f, 0},
               {NAN, 0.0f, 0}};
  for (const auto& c : cases) {
    // The exponent register starts at 77, a value no case expects, so an expansion that failed to
    // write it would be noticed even where 0 is wanted.
    const outcome o = run(500, "f1", {"f1", "i1"}, {splat(c.x), ints(77)});
    EXPECT_EQ(fval(o.value[0]), c.significand) << c.x;
    // The exponent is an integer, so the lane's bits are taken as they are, without the float
    // conversion used for the significand.
    EXPECT_EQ(int32_t(o.args[1][0]), c.exponent) << c.x;
  }
}

TEST_F(BuiltinMath, LdexpScalesByAPowerOfTwo) {
  // The exponent is converted to float, 2 is raised to it and x is multiplied by the result: 0.75
  // * 2^3 = 6 and -1.5 * 2^10 = -1536. Scaling by a power of two is exact here, so the values are
  // compared for equality.
  const struct {
    float x;
    int32_t e;
    float want;
  } cases[] = {{0.75f, 3, 6.0f}, {1.0f, -2, 0.25f}, {-1.5f, 10, -1536.0f}};
  for (const auto& c : cases)
    EXPECT_EQ(fval(run(505, "f1", {"f1", "i1"}, {splat(c.x), ints(c.e)}).value[0]), c.want) << c.x << " " << c.e;
}

TEST_F(BuiltinMath, GeometricFunctions) {
  // The scalar form of normalize is x / |x|, which leaves just the sign.
  EXPECT_EQ(f1(183, 3.0f), 1.0f);
  EXPECT_EQ(f1(183, -0.5f), -1.0f);
  EXPECT_EQ(fval(run(168, "f1", {"f3"}, {floats(3, 4, 0)}).value[0]), 5.0f);
  // The difference is (3, 4, 0), so the distance is again sqrt(9 + 16) = 5.
  EXPECT_EQ(fval(run(172, "f1", {"f3", "f3"}, {floats(4, 6, 1), floats(1, 2, 1)}).value[0]), 5.0f);
  EXPECT_EQ(fval(run(171, "f1", {"f1", "f1"}, {splat(1), splat(4)}).value[0]), 3.0f);
  EXPECT_EQ(fval(run(178, "f1", {"f3", "f3"}, {floats(1, 2, 3), floats(4, 5, 6)}).value[0]), 32.0f);
  const lanes n = run(185, "f3", {"f3"}, {floats(0, 3, 4)}).value;
  // The vector has length 5, and 3 / 5 and 4 / 5 have no exact binary form, so a small tolerance
  // is needed.
  EXPECT_NEAR(fval(n[1]), 0.6f, 1e-7);
  EXPECT_NEAR(fval(n[2]), 0.8f, 1e-7);
  const lanes c = run(181, "f3", {"f3", "f3"}, {floats(1, 0, 0), floats(0, 1, 0)}).value;
  EXPECT_EQ(c, floats(0, 0, 1));
  // reflect is I - 2 * dot(I, N) * N. Here the dot product is -1, so (0, -2, 0) is subtracted from
  // (1, -1, 0), giving (1, 1, 0). The sequence keeps the doubled dot product in the first lane of
  // the result register, so the multiply has to read that lane before it overwrites it.
  const lanes r = run(195, "f3", {"f3", "f3"}, {floats(1, -1, 0), floats(0, 1, 0)}).value;
  EXPECT_EQ(fval(r[0]), 1.0f);
  EXPECT_EQ(fval(r[1]), 1.0f);
  EXPECT_EQ(fval(r[2]), 0.0f);
}

// faceforward gives N when dot(I, Nref) < 0, else -N; at dot 0 that is -N.
TEST_F(BuiltinMath, FaceforwardBySignOfTheDotProduct) {
  const lanes N = floats(1, 2, 3), minusN = floats(-1, -2, -3);
  // The three cases have dot products 0, -1 and 1. The sequence tests for >= 0 and negates N in
  // that branch, so 0 falls on the same side as 1.
  const struct {
    lanes I, Nref, want;
  } cases[] = {{floats(0, 1, 0), floats(1, 0, 0), minusN},
               {floats(-1, 0, 0), floats(1, 0, 0), N},
               {floats(1, 0, 0), floats(1, 0, 0), minusN}};
  for (const auto& c : cases) {
    const lanes got = run(190, "f3", {"f3", "f3", "f3"}, {N, c.I, c.Nref}).value;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(fval(got[k]), fval(c.want[k]));
  }
  // For scalars the dot product is a plain multiplication: 0 * 5 = 0 selects -N, and -1 * 5 below
  // selects N.
  EXPECT_EQ(fval(run(188, "f1", {"f1", "f1", "f1"}, {splat(2), splat(0), splat(5)}).value[0]), -2.0f);
  EXPECT_EQ(fval(run(188, "f1", {"f1", "f1", "f1"}, {splat(2), splat(-1), splat(5)}).value[0]), 2.0f);
}

// refract: eta I - (eta d + sqrt(k)) N, and the zero vector for k < 0.
TEST_F(BuiltinMath, RefractAndTotalInternalReflection) {
  const float s = std::sqrt(0.5f);
  const lanes I = floats(s, -s, 0), N = floats(0, 1, 0);
  // With d * d = 0.5, k is 1 - 2.25 * 0.5 = -0.125, so the branch that sets the result to zero is
  // taken and the square root is skipped.
  const lanes none = run(200, "f3", {"f3", "f3", "f1"}, {I, N, splat(1.5f)}).value;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(fval(none[k]), 0.0f);
  // k is 1 - 0.25 * 0.5 = 0.875. The sequence computes the same value as (d * d - 1) * eta * eta +
  // 1.
  const float eta = 0.5f, d = -s, k = 1 - eta * eta * (1 - d * d);
  const lanes got = run(200, "f3", {"f3", "f3", "f1"}, {I, N, splat(eta)}).value;
  EXPECT_NEAR(fval(got[0]), eta * s, 1e-6);
  // I's y is -s, so the first term is eta times that component. In numbers: -0.3536 - (-0.3536 +
  // 0.9354) = -0.9354.
  EXPECT_NEAR(fval(got[1]), -eta * s - (eta * d + std::sqrt(k)), 1e-6);
  EXPECT_NEAR(fval(got[2]), 0.0f, 1e-6);
}

// The unsigned overloads compare as unsigned from 2^31 on.
TEST_F(BuiltinMath, UnsignedMinMaxClampAndComparisons) {
  // The operands are chosen so that signedness mostly decides the outcome: min of 0x80000000 and 1
  // is 1 as unsigned, but would be 0x80000000 as signed. Codes 412, 426 and 224 are the signed
  // counterparts. A comparison yields a mask for each lane, 0xFFFFFFFF for true and 0 for false.
  const struct {
    int32_t code;
    std::vector<std::string> types;
    std::vector<lanes> args;
    uint32_t want;
  } cases[] = {
      {419, {"u1", "u1"}, {ints(int32_t(0x80000000u)), ints(1)}, 1},
      {433, {"u1", "u1"}, {ints(-1), ints(2)}, 0xFFFFFFFFu},
      {447, {"u1", "u1", "u1"}, {ints(int32_t(0x90000000u)), ints(1), ints(int32_t(0x80000000u))}, 0x80000000u},
      {447, {"u1", "u1", "u1"}, {ints(0), ints(int32_t(0x80000001u)), ints(-2)}, 0x80000001u},
      {412, {"i1", "i1"}, {ints(-1), ints(1)}, 0xFFFFFFFFu},
      {426, {"i1", "i1"}, {ints(-1), ints(1)}, 1},
      {229, {"u2", "u2"}, {ints(int32_t(0x80000000u)), ints(1)}, 0},
      {249, {"u2", "u2"}, {ints(int32_t(0x80000000u)), ints(1)}, 0xFFFFFFFFu},
      {224, {"i2", "i2"}, {ints(int32_t(0x80000000u)), ints(1)}, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    // The comparisons lie in the code range 222 to 299 and return a boolean vector; the other
    // codes used here return the type of their first argument. A new case outside this pattern
    // needs the condition extended.
    const char* result = c.code >= 222 && c.code < 300 ? "b2" : c.types[0].c_str();
    // Only lane 0 is compared, and as raw bits, so one expected integer serves both the vector
    // comparisons and the scalar functions.
    EXPECT_EQ(run(c.code, result, c.types, c.args).value[0], c.want) << "code " << c.code;
  }
}

TEST_F(BuiltinMath, RoundingFmaAndNoise) {
  // nearbyint rounds ties to even in the default rounding mode, so 2.5 gives 2, 3.5 gives 4, -2.5
  // gives -2 and 0.5 gives 0. The literal expectation that follows does not depend on the host's
  // mode.
  for (float x : {2.5f, 3.5f, -2.5f, 0.5f}) EXPECT_EQ(f1(466, x), std::nearbyint(x)) << "roundEven " << x;
  EXPECT_EQ(f1(466, 2.5f), 2.0f);
  // round expands to the same insn as roundEven, so ties go to even here too.
  EXPECT_EQ(f1(461, 3.5f), 4.0f);
  // The sequence is a multiply followed by an add: 2 * 3 + 4 = 10.
  const outcome fma = run(1591, "f1", {"f1", "f1", "f1"}, {splat(2), splat(3), splat(4)});
  EXPECT_EQ(fval(fma.value[0]), 10.0f);
  // The noise functions ignore their argument and expand to a constant 0 in every lane.
  EXPECT_EQ(run(318, "f4", {"f4"}, {floats(1, 2, 3, 4)}).value, floats(0, 0, 0, 0));
  EXPECT_EQ(f1(301, 7.0f), 0.0f);
}

}  // namespace
}  // namespace qmtest
