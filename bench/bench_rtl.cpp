// The RTL simplifier's rules: a corpus of generated expressions of every
// code class the rules handle (unary, binary, commutative, comparisons) in
// every mode class (integers up to TI, SF and DF, integer and float vectors),
// rebuilt bottom-up through the simplify-or-make wrappers, against a plain
// walk that visits every rtx of the same corpus once. Each reports
// nanoseconds per rtx, the simplifying case its ratio to the walk as the
// counter "x_walk"; both are measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

#include "fe/emit_rtl.h"
#include "fe/infrastructure.h"
#include "fe/rtl_core.h"
#include "fe/rtl_expansion.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "interface/thread_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// The corpus takes its modes in turn from a table of eight, so 4,000 expressions give 500 in each
// mode.
constexpr int kExpressions = 4000;

// A compile's RTL state on this thread, set up once for the whole run.
bool compileState() {
  // The static initialiser runs on the first call only and keeps its result, so the second
  // benchmark does not initialise again, and a failure is returned again without another attempt.
  static const bool ready = [] {
    if (!ensure_compiler_thread_state()) return false;
    gc_init();
    diagnostic_context_init();
    init_reg_class_sets();
    init_emit_tables_once(0);
    init_num_sign_bit_copies_in_rep();
    init_emit_fixed_regs();
    init_reg_class_tables();
    init_alias_tables();
    init_emit();
    identifier_pool_init();
    tree_module_init();
    init_operation_tables();
    init_first_rtx_operand_table();
    return true;
  }();
  return ready;
}

// The nodes field is counted by the same walk that walkRound times, and it is the divisor for both
// benchmarks.
struct Corpus {
  std::vector<rtx> roots;
  size_t nodes = 0;
};

// The seed is fixed, so a given build makes the same corpus in each run. C++ leaves the order of
// two sub() arguments open, so another compiler may draw the numbers in a different order.
class Generator {
 public:
  // Each step down uses one level of depth, and one call in six ends early in a leaf. The default
  // case nests two operators for one level, so depth 4 can give up to eight nested operators.
  rtx expr(machine_mode m, int depth) {
    if (depth <= 0 || rng_() % 6 == 0) return leaf(m);
    const mode_class c = GET_MODE_CLASS(m);
    auto sub = [&] { return expr(m, depth - 1); };
    if (c == MODE_FLOAT || c == MODE_VECTOR_FLOAT) {
      const rtx_code codes[] = {PLUS, MINUS, MULT, DIV, NEG, ABS};
      const rtx_code code = codes[rng_() % 6];
      return code == NEG || code == ABS ? new_rtx_e(code, m, sub()) : new_rtx_ee(code, m, sub(), sub());
    }
    switch (rng_() % 6) {
      case 0: {
        const rtx_code codes[] = {PLUS, MINUS, MULT, AND, IOR, XOR, SMIN, UMAX, UDIV, UMOD};
        return new_rtx_ee(codes[rng_() % 10], m, sub(), sub());
      }
      case 1: {
        const rtx_code codes[] = {ASHIFT, LSHIFTRT, ASHIFTRT, ROTATE};
        // Shift counts are 0 to 7, below the 8 bits of QImode, so they are in range for every
        // integer mode used here.
        return new_rtx_ee(codes[rng_() % 4], m, sub(), get_const_int(int64_t(rng_() % 8)));
      }
      case 2: {
        const rtx_code codes[] = {NEG, NOT, ABS, POPCOUNT, BSWAP};
        return new_rtx_e(codes[rng_() % 5], m, sub());
      }
      // Comparisons are made for scalar integers only; a vector integer mode falls through to a
      // PLUS with a leaf.
      case 3:
        if (c == MODE_INT) {
          const rtx_code codes[] = {EQ, NE, LT, GEU};
          return new_rtx_ee(codes[rng_() % 4], m, sub(), sub());
        }
        return new_rtx_ee(PLUS, m, sub(), leaf(m));
      default: {
        // The same rtx can appear on both sides, as in (a + 3) - a, which gives the rules a common
        // operand to cancel.
        rtx a = sub();
        return new_rtx_ee(rng_() % 2 ? PLUS : MINUS, m, new_rtx_ee(PLUS, m, a, leaf(m)),
                          rng_() % 2 ? a : leaf(m));
      }
    }
  }

 private:
  // Two leaves in three are registers, drawn from only four numbers, so that operands often repeat
  // within an expression.
  rtx leaf(machine_mode m) {
    if (rng_() % 3) return make_raw_reg(m, 40 + rng_() % 4);
    const mode_class c = GET_MODE_CLASS(m);
    if (c == MODE_FLOAT) return const_tiny_rtx(int(rng_() % 3), m);
    if (mode_is_vector(m)) return const_tiny_rtx(int(rng_() % 2), m);
    const int64_t picks[] = {0, 1, -1, 2, 3, 8, 255, -128};
    // 255 is outside the signed range of QImode, so the constant is made for its mode, unlike the
    // small shift counts.
    return const_int_for_mode(picks[rng_() % 8], m);
  }
  std::mt19937 rng_{117};
};

// Returning 0 lets the walk go on to the next rtx; data must point to a size_t.
int countNode(rtx* slot, void* data) {
  if (*slot) ++*static_cast<size_t*>(data);
  return 0;
}

size_t countNodes(rtx x) {
  size_t n = 0;
  walk_rtx_subexpressions(&x, countNode, &n);
  return n;
}

// The first call builds the corpus and makes rtxes, so compileState() must have succeeded before
// it.
const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus out;
    Generator g;
    const machine_mode modes[] = {QImode, SImode, DImode, TImode, SFmode, DFmode, V4SImode, V4SFmode};
    for (int i = 0; i < kExpressions; ++i) {
      rtx x = g.expr(modes[i % 8], 4);
      out.roots.push_back(x);
      out.nodes += countNodes(x);
    }
    return out;
  }();
  return c;
}

// The expression rebuilt bottom-up, each node through its wrapper.
rtx rebuild(rtx x) {
  const rtx_class c = GET_RTX_CLASS(x->code);
  const machine_mode m = GET_MODE(x);
  switch (c) {
    case RTX_UNARY: {
      rtx a = rebuild(XEXP(x, 0));
      // The operand mode is read from the original operand, because the rebuilt one may have
      // become an integer constant, which carries no mode.
      return simplify_or_make_unary(GET_CODE(x), m, a, GET_MODE(XEXP(x, 0)));
    }
    case RTX_BIN_ARITH:
    case RTX_COMM_ARITH:
      return simplify_or_make_binary(GET_CODE(x), m, rebuild(XEXP(x, 0)), rebuild(XEXP(x, 1)));
    case RTX_COMPARE:
    case RTX_COMM_COMPARE: {
      rtx a = rebuild(XEXP(x, 0)), b = rebuild(XEXP(x, 1));
      return simplify_or_make_comparison(GET_CODE(x), m, GET_MODE(XEXP(x, 0)), a, b);
    }
    // Registers and constants end the recursion and are shared with the original expression, not
    // copied.
    default: return x;
  }
}

// The corpus is fetched before the clock starts, so building it is never timed. The time covers
// the making of new rtxes as well as the rules.
double simplifyRound() {
  const Corpus& c = corpus();
  const Clock::time_point start = Clock::now();
  for (rtx x : c.roots) benchmark::DoNotOptimize(rebuild(x));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double walkRound() {
  const Corpus& c = corpus();
  size_t n = 0;
  const Clock::time_point start = Clock::now();
  for (rtx x : c.roots) walk_rtx_subexpressions(&x, countNode, &n);
  benchmark::DoNotOptimize(n);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both rounds run in each iteration, so the two sums behind x_walk come from the same stretch of
// the run.
void BM_SimplifyBottomUp(benchmark::State& state) {
  if (!compileState()) {
    state.SkipWithError("no compiler record");
    return;
  }
  double simplify = 0, walk = 0;
  for (auto _ : state) {
    const double t = simplifyRound();
    state.SetIterationTime(t);
    simplify += t;
    walk += walkRound();
  }
  // The divisor is the size of the original corpus, not of the simplified result. For example,
  // 40,000 rtxes over 20 iterations give 800,000, and 8 ms in total is then 10 ns per rtx.
  const double nodes = double(corpus().nodes) * double(state.iterations());
  state.counters["ns_per_rtx"] = benchmark::Counter(simplify * 1e9 / nodes);
  state.counters["x_walk"] = benchmark::Counter(walk > 0 ? simplify / walk : 0);
}
// Manual time keeps the walk inside the loop out of the reported time.
BENCHMARK(BM_SimplifyBottomUp)->UseManualTime()->Iterations(20);

// This time stands alone: x_walk is computed from the walks timed in BM_SimplifyBottomUp, not from
// these.
void BM_WalkEveryRtx(benchmark::State& state) {
  if (!compileState()) {
    state.SkipWithError("no compiler record");
    return;
  }
  double walk = 0;
  for (auto _ : state) {
    const double t = walkRound();
    state.SetIterationTime(t);
    walk += t;
  }
  const double nodes = double(corpus().nodes) * double(state.iterations());
  state.counters["ns_per_rtx"] = benchmark::Counter(walk * 1e9 / nodes);
}
BENCHMARK(BM_WalkEveryRtx)->UseManualTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
