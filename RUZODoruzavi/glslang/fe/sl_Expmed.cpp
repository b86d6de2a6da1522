// Multiplication, division and shifts: constant multipliers become chains
// of shifts, additions and subtractions when that is cheaper than the
// multiply insn; constant divisors become shifts, a stored comparison or a
// multiplication by a fixed-point reciprocal; everything else goes to the
// generic expanders. The choices read cost tables measured once per compile
// on trial RTL.
#include <cstring>

#include "fe/dojump.h"
#include "fe/double_word.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/expand_operations.h"
#include "fe/explow.h"
#include "fe/expmed.h"
#include "fe/expr_move.h"
#include "fe/fold_const.h"
#include "fe/infrastructure.h"
#include "fe/insn_patterns.h"
#include "fe/langhooks.h"
#include "fe/machine_mode.h"
#include "fe/optabs.h"
#include "fe/rtl_hooks.h"
#include "fe/rtl_services.h"
#include "fe/rtlanal.h"
#include "fe/simplify_rtx.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/tree.h"

namespace {

// Places of the operation tables read here.
constexpr optab_place kTablePlus = kOpAdd, kTableMinus = kOpSub, kTableMult = kOpMul, kTableSmulHigh = kOpSmulHighpart, kTableUmulHigh = kOpUmulHighpart,
                  kTableDiv = kOpDiv, kTableDivmod = kOpDivmod, kTableUdiv = kOpUdiv, kTableUdivmod = kOpUdivmod, kTableMod = kOpMod,
                  kTableUmod = kOpUmod, kTableAnd = kOpAnd, kTableIor = kOpIor, kTableAshl = kOpAshl, kTableLshr = kOpLshr,
                  kTableAshr = kOpAshr, kTableRotate = kOpRotl, kTableRotatert = kOpRotr, kTableVecAshl = kOpVecAshl,
                  kTableVecLshr = kOpVecLshr, kTableVecAshr = kOpVecAshr, kTableNeg = kOpNeg, kTableNegTrapping = kOpNegTrapping,
                  kTableMultTrapping = kOpMulTrapping;

// Kept as a macro so that __LINE__ gives the place of the failed check; inside a function it would
// give the same line for each caller.
#define EXPMED_FAIL(fn) report_internal_failure(kExpmedSourceFile, __LINE__, fn)

compiler_proper_state* state() { return current_compiler_proper_state(); }
compiler_expmed_band& band() { return state()->expmed; }
bool optimizing() { return state()->options.words.optimize != 0; }
bool trapv() { return state()->options.words.flag_trapv != 0; }

bool isIntegerClass(machine_mode m) {
  return GET_MODE_CLASS(m) == MODE_INT || GET_MODE_CLASS(m) == MODE_PARTIAL_INT;
}

// A table has an insn pattern for the mode (a code without a pattern row
// counts as none).
bool hasPattern(int32_t table, machine_mode mode) {
  return insn_pattern_of_code(optab_insn_code(table, mode)) != nullptr;
}

// The division, remainder and shift tables name library routines for the
// integer modes from the word mode up to 8 bytes.
bool hasLibraryRoutine(int32_t table, machine_mode mode) {
  // Floating-point division counts only for the signed table, which is also the one expand_divmod
  // picks when unsignedp is 0. The integer test relies on the mode enumeration listing SImode
  // before the wider integer modes.
  if (table == kTableDiv && GET_MODE_CLASS(mode) == MODE_FLOAT) return true;
  return isIntegerClass(mode) && mode >= SImode && GET_MODE_SIZE(mode) <= 8;
}

// The first index is the speed flag that init_expmed_costs passes to the estimator. It fills both
// rows, while the readers here use row 0, so a cost from the other row must not be mixed into
// these sums.
int32_t addCost(machine_mode m) { return band().addCost[0][m]; }
int32_t negCost(machine_mode m) { return band().negCost[0][m]; }
// Costs of counts past the table are those of the widest count measured.
int32_t shiftCost(machine_mode m, int32_t count) { return band().shiftCost[0][m][count < 0 ? 0 : count > 31 ? 31 : count]; }
// Unlike shiftCost these two have no lower clamp, so the count must not be negative. synth_mult
// checks k >= 0 or starts from k = 2 before it asks.
int32_t shiftaddCost(machine_mode m, int32_t count) { return band().shiftaddCost[0][m][count > 31 ? 31 : count]; }
int32_t shiftsubCost(machine_mode m, int32_t count) { return band().shiftsubCost[0][m][count > 31 ? 31 : count]; }

// Costs are stored in 16 bits, so they saturate instead of wrapping: 40000 becomes 32767, where a
// plain cast would give -25536 and make the dearest sequence look like the cheapest.
int16_t clampCost(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

// Latency only breaks ties in cost, and full equality is not cheaper. In the search this means
// that the first of two equal candidates stays.
bool cheaper(mult_cost a, mult_cost b) { return a.cost < b.cost || (a.cost == b.cost && a.latency < b.latency); }
// A cost pair below a plain cost.
bool lessThan(mult_cost a, int32_t c) { return a.cost < c || (a.cost == c && a.latency < c); }

// A 64-bit shift of a 64-bit value is undefined in C++, hence the separate case for wide modes. An
// 8-bit mode gives 0xff; modes above 64 bits get all ones, which covers just their low word.
uint64_t modeMask(machine_mode mode) {
  const uint32_t bits = GET_MODE_BITSIZE(mode);
  return bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

// Zero has no logarithm and __builtin_clzll is undefined for it, so -1 is returned. floorLog2(10)
// is 3.
int32_t floorLog2(uint64_t v) { return v ? 63 - __builtin_clzll(v) : -1; }
// Gives -1 for zero and for values with more than one bit set, so callers test for k >= 0: 8 gives
// 3, 10 gives -1.
int32_t exactLog2(uint64_t v) { return v && !(v & (v - 1)) ? __builtin_ctzll(v) : -1; }

// The second word carries the sign, so that a negative count stays negative in the two-word
// constant.
tree countTree(int64_t n) { return build_int_cst_wide(integer_type_node(), uint64_t(n), n < 0 ? -1 : 0); }

// expand_shift takes its count as a tree, so the number is wrapped first. With n equal to 0 the
// result is x itself and not a copy; callers that go on to write into the result must allow for
// that.
rtx shiftBy(tree_code code, machine_mode mode, rtx x, int64_t n, rtx target, int32_t unsignedp) {
  return expand_shift(code, mode, x, countTree(n), target, unsignedp);
}

// The trapping negation for signed integers under the trapping option; no
// negation at all ends the compile in the caller's failure.
rtx negateValue(machine_mode mode, rtx x, rtx target, int32_t unsignedp, const char* caller) {
  // Unsigned negation wraps by definition and must not trap, so the trapping table is left to
  // signed integer modes.
  const int32_t table = isIntegerClass(mode) && !unsignedp && trapv() ? kTableNegTrapping : kTableNeg;
  rtx r = expand_unary_operation(mode, optab_table(table), x, target, 0);
  if (!r) report_internal_failure(kExpmedSourceFile, __LINE__, caller);
  return r;
}

// Accepts a null rtx, which simply compares unequal.
bool isConstValue(rtx x, int64_t v) { return x && x->code == CONST_INT && INTVAL(x) == v; }
bool isConstMinusOne(rtx x) { return isConstValue(x, -1); }

}  // namespace

// Returns null when there is no current compile, whereas band() dereferences the state directly
// and may be used only while one is active.
compiler_expmed_band* expmed_band() {
  compiler_proper_state* st = current_compiler_proper_state();
  return st ? &st->expmed : nullptr;
}

// ---- The cost tables.

void init_expmed_costs() {
  compiler_expmed_band& b = band();
  const rtx_code outer = SET;
  for (int speed = 0; speed < 2; ++speed) {
    // A constant does not depend on the mode here, so one cost per speed setting is enough.
    b.zeroCost[speed] = rtx_cost_estimate(const0_rtx(), outer, speed);
    for (machine_mode m = QImode; m != VOIDmode && GET_MODE_CLASS(m) == MODE_INT; m = GET_MODE_WIDER_MODE(m)) {
      const uint32_t bits = GET_MODE_BITSIZE(m);
      // A one-bit mode has no shift count other than 0, so there is nothing to measure.
      if (bits < 2) continue;
      // The trial expressions are built on a register number just past the hard registers, so that
      // the estimator prices a pseudo register. They are only priced and do not enter the insn
      // chain.
      rtx reg = make_raw_reg(m, kFirstPseudoRegister);
      auto cost = [&](rtx x) { return rtx_cost_estimate(x, outer, speed); };
      b.addCost[speed][m] = cost(new_rtx_ee(PLUS, m, reg, reg));
      b.negCost[speed][m] = cost(new_rtx_e(NEG, m, reg));
      b.mulCost[speed][m] = cost(new_rtx_ee(MULT, m, reg, reg));
      b.sdivCost[speed][m] = cost(new_rtx_ee(DIV, m, reg, reg));
      b.udivCost[speed][m] = cost(new_rtx_ee(UDIV, m, reg, reg));
      // The divisor 32 stands in for all powers of two. Division counts as cheap when it costs no
      // more than two additions, remainder when no more than four, about the price of the insn
      // sequences that expand_divmod would otherwise emit.
      b.sdivPow2Cheap[speed][m] = cost(new_rtx_ee(DIV, m, reg, get_const_int(32))) <= 2 * b.addCost[speed][m];
      b.smodPow2Cheap[speed][m] = cost(new_rtx_ee(MOD, m, reg, get_const_int(32))) <= 4 * b.addCost[speed][m];
      const machine_mode wider = GET_MODE_WIDER_MODE(m);
      // The widest integer mode has no wider one to multiply in, so its high-part cost is not set
      // here.
      if (wider != VOIDmode) {
        rtx ext = new_rtx_e(ZERO_EXTEND, wider, reg);
        rtx product = new_rtx_ee(MULT, wider, ext, ext);
        // The two product costs are indexed differently: the widening multiply by the mode of its
        // result, the high part by the mode of its operands. Readers must use the matching mode.
        b.mulWidenCost[speed][wider] = cost(product);
        b.mulHighpartCost[speed][m] =
            cost(new_rtx_e(TRUNCATE, m, new_rtx_ee(LSHIFTRT, wider, product, get_const_int(bits))));
      }
      // A count of 0 emits no shift, so it is free, and a shift-and-add by 0 is just an addition.
      b.shiftCost[speed][m][0] = 0;
      b.shiftaddCost[speed][m][0] = b.shiftsubCost[speed][m][0] = b.addCost[speed][m];
      // Measured counts stop below the mode width and below 32. An 8-bit mode therefore fills
      // entries 0 to 7 and the rest keep what they held.
      const uint32_t counts = bits < 32 ? bits : 32;
      for (uint32_t k = 1; k < counts; ++k) {
        // The combined insns are priced with the shift written as a multiplication by 2^k, while
        // the plain shift is priced as a real ASHIFT. For k = 3 the trial is reg * 8 + reg.
        rtx power = get_const_int(int64_t(1) << k);
        b.shiftCost[speed][m][k] = cost(new_rtx_ee(ASHIFT, m, reg, get_const_int(k)));
        b.shiftaddCost[speed][m][k] = cost(new_rtx_ee(PLUS, m, new_rtx_ee(MULT, m, reg, power), reg));
        b.shiftsubCost[speed][m][k] = cost(new_rtx_ee(MINUS, m, new_rtx_ee(MULT, m, reg, power), reg));
      }
    }
  }
}

// Cached answers were priced with the cost tables, so they are only good as long as those stay the
// same. A cleared entry has t equal to 0 and cannot match, because synth_mult settles 0 and 1
// before it looks in the cache.
void reset_expmed_costs() {
  compiler_expmed_band* b = expmed_band();
  if (b) std::memset(b->cache, 0, sizeof b->cache);
}

// ---- The multiplication sequence search.

namespace {

// The families of candidates a cached step kind restricts the search to.
enum candidate_family { family_all, family_shift, family_addsub, family_factor, family_add_t2, family_sub_t2 };

// Tries the sequence for q followed by one step; keeps it in best when
// cheaper than bestCost.
void tryCandidate(uint64_t q, machine_mode mode, int32_t kind, int32_t log, int32_t opCost, int32_t opLatency,
                  bool latencyAtLeastCost, mult_algorithm* best, mult_cost* bestCost, bool* found) {
  mult_algorithm sub;
  // The sequence for q may spend only what the best one so far leaves after paying for the final
  // step. This shrinking budget is what prunes the recursion.
  const mult_cost limit = {clampCost(bestCost->cost - opCost), clampCost(bestCost->latency - opLatency)};
  // On failure synth_mult leaves a cost one above its limit, so the total computed next does not
  // beat bestCost and the candidate drops out without a separate check.
  synth_mult(&sub, q, &limit, mode);
  int32_t cost = sub.cost.cost + opCost;
  int32_t latency = sub.cost.latency + opLatency;
  // Factor steps may report a latency below their cost, since the shift and the addition are
  // counted apart. The whole sequence still cannot finish faster than the step's own cost.
  if (latencyAtLeastCost && latency < opCost) latency = opCost;
  const mult_cost total = {clampCost(cost), clampCost(latency)};
  if (!cheaper(total, *bestCost)) return;
  // The sub-sequence itself is complete (its cost is within the limit).
  if (sub.ops <= 0 || sub.ops >= kMultMaxSteps) return;
  *best = sub;
  // Steps are stored in execution order. The search works backwards from the wanted multiplier, so
  // the step tried here comes after those that build q.
  best->op[best->ops] = kind;
  best->log[best->ops] = uint8_t(log);
  best->ops = int16_t(best->ops + 1);
  // The recorded cost is the one for the complete sequence; the copy taken from sub still held the
  // cost of q alone.
  best->cost = total;
  *bestCost = total;
  *found = true;
}

}  // namespace

// Finds the cheapest chain that multiplies by t, strictly below limit. Each try undoes one last
// step, which leaves a simpler multiplier q, and recurses on q through tryCandidate; 1 and 0 end
// the recursion. Failure is reported as ops equal to 0 with a cost just above the limit, so
// callers must test ops or compare costs before using the steps.
void synth_mult(mult_algorithm* out, uint64_t t, const mult_cost* limit, machine_mode mode) {
  out->cost.cost = clampCost(limit->cost + 1);
  out->cost.latency = clampCost(limit->latency + 1);
  out->ops = 0;
  // A result has to be strictly cheaper than the limit, and no sequence costs less than nothing,
  // so a used-up budget ends the search here, even for t equal to 1.
  if (limit->cost < 0 || (limit->cost == 0 && limit->latency <= 0)) return;
  const uint32_t modeBits = GET_MODE_BITSIZE(mode);
  // Shift counts stay below both the mode width and the 32 measured entries of the cost tables.
  const int32_t w = modeBits < 32 ? int32_t(modeBits) : 32;
  // Products are taken modulo the mode, so bits above it do not matter. In an 8-bit mode -1
  // becomes 255, and a recursion on 255 + 1 arrives here and becomes 0.
  t &= modeMask(mode);
  // Multiplying by 1 needs only the starting copy of the operand, which is counted as free.
  if (t == 1) {
    out->ops = 1;
    out->cost = {0, 0};
    out->op[0] = mult_step_m;
    out->log[0] = 0;
    return;
  }
  // Multiplying by 0 starts from a zero constant. This happens inside a chain too: for an all-ones
  // t the step 0 - x is tried.
  const int32_t zero = band().zeroCost[0];
  if (t == 0) {
    if (lessThan(*limit, zero)) return;
    out->ops = 1;
    out->cost = {clampCost(zero), clampCost(zero)};
    out->op[0] = mult_step_zero;
    out->log[0] = 0;
    return;
  }

  compiler_expmed_band& b = band();
  // The cache holds one entry per slot and newer results overwrite older ones, so the full key of
  // t, mode and speed has to be compared before the entry is believed.
  mult_cache_entry& entry = b.cache[(t ^ uint64_t(mode)) % kMultCacheEntries];
  candidate_family only = family_all;
  bool cacheHit = false;
  if (entry.t == t && entry.mode == int32_t(mode) && entry.speed == 0 && entry.alg != mult_step_none) {
    // Copied out of the entry now, because the recursive calls below may store other multipliers
    // in the same slot.
    const mult_cost recorded = {entry.cost, entry.latency};
    if (entry.alg == mult_step_impossible) {
      // Impossible within the recorded limit: only a looser limit may find one.
      if (!cheaper(recorded, *limit)) return;
    } else {
      // The recorded cost was the best found, so a limit below it cannot be met and the failure
      // result set at the top stands.
      if (cheaper(*limit, recorded)) return;
      // The cache keeps only the kind of the last step and not the whole chain. A hit rebuilds the
      // chain by searching that one family and skips the others.
      cacheHit = true;
      switch (entry.alg) {
        case mult_step_shift: only = family_shift; break;
        case mult_step_add_t_m2:
        case mult_step_sub_t_m2: only = family_addsub; break;
        case mult_step_add_factor:
        case mult_step_sub_factor: only = family_factor; break;
        case mult_step_add_t2_m: only = family_add_t2; break;
        case mult_step_sub_t2_m: only = family_sub_t2; break;
        default: EXPMED_FAIL("synth_mult"); return;
      }
    }
  }

  mult_algorithm best;
  best.ops = 0;
  // Starting from the limit makes each candidate prove itself strictly cheaper, and each success
  // tightens the budget for those tried after it.
  mult_cost bestCost = *limit;
  bool found = false;
  const machine_mode m = mode;
  const int32_t add = addCost(m);

  // All trailing zeros are removed in a single shift: 40 is tried as 5 shifted left by 3.
  if ((t & 1) == 0 && (only == family_all || only == family_shift)) {
    const int32_t k = __builtin_ctzll(t);
    if (k < w) {
      const int32_t shift = shiftCost(m, k);
      // The lower price of a shift or k doublings is used. This agrees with expand_shift, which
      // emits the additions when they cost less than the shift.
      const int32_t opCost = shift < k * add ? shift : k * add;
      tryCandidate(t >> k, m, mult_step_shift, k, opCost, opCost, false, &best, &bestCost, &found);
    }
  }
  if ((t & 1) != 0 && (only == family_all || only == family_addsub)) {
    // Leaves v at the lowest clear bit of t. If t ends in at least two ones, t + 1 clears that
    // whole run, so 7 is tried as 8 - 1 and 11 as 12 - 1. If it ends in a single one, t - 1 is
    // tried: 5 as 4 + 1.
    uint64_t v = 1;
    while (v && (v & t)) v <<= 1;
    // v becomes 0 when all 64 bits are set. The value 3 is excluded since 2 + 1 reaches it as
    // directly as 4 - 1 does.
    if (v == 0 || (v > 2 && t != 3))
      tryCandidate(t + 1, m, mult_step_sub_t_m2, 0, add, add, false, &best, &bestCost, &found);
    else
      tryCandidate(t - 1, m, mult_step_add_t_m2, 0, add, add, false, &best, &bestCost, &found);
  }
  if (only == family_all || only == family_factor) {
    // Looks for a divisor of the form 2^k + 1 or 2^k - 1, largest k first, and stops at the first
    // hit. For 45, k = 5 fails with 33 and 31, then k = 4 finds 15, giving 3 * 16 - 3 on top of
    // the chain for 3.
    for (int32_t k = floorLog2(t - 1); k >= 2; --k) {
      // The starting k comes from t and can lie beyond the allowed shift counts, so the loop steps
      // down past those.
      if (k >= w) continue;
      const int32_t shift = shiftCost(m, k);
      uint64_t d = (uint64_t(1) << k) + 1;
      // The test t > d rejects t itself as a factor, which would leave only the trivial quotient
      // 1.
      if (t % d == 0 && t > d) {
        const int32_t sa = shiftaddCost(m, k);
        // Uses the combined shift-and-add cost if it is below a separate shift plus addition. In
        // the separate case only the addition counts as latency, and tryCandidate then raises the
        // total to at least the step cost.
        const bool fused = sa < add + shift;
        tryCandidate(t / d, m, mult_step_add_factor, k, fused ? sa : add + shift, fused ? sa : add, true, &best,
                     &bestCost, &found);
        break;
      }
      d = (uint64_t(1) << k) - 1;
      if (t % d == 0 && t > d) {
        const int32_t ss = shiftsubCost(m, k);
        const bool fused = ss < add + shift;
        tryCandidate(t / d, m, mult_step_sub_factor, k, fused ? ss : add + shift, fused ? ss : add, true, &best,
                     &bestCost, &found);
        break;
      }
    }
  }
  if ((t & 1) != 0) {
    if (only == family_all || only == family_add_t2) {
      // x & -x isolates the lowest set bit. For t = 21, t - 1 is 20 with lowest bit 4, so k is 2
      // and the chain for 5 is followed by 5 * 4 + 1.
      const uint64_t q = (t - 1) & (0 - (t - 1));
      const int32_t k = exactLog2(q);
      if (k >= 0 && k < w) {
        const int32_t c = shiftaddCost(m, k);
        tryCandidate((t - 1) >> k, m, mult_step_add_t2_m, k, c, c, false, &best, &bestCost, &found);
      }
    }
    if (only == family_all || only == family_sub_t2) {
      // The mirror case: for t = 23, t + 1 is 24 with lowest bit 8, so the chain for 3 is followed
      // by 3 * 8 - 1. If t + 1 wraps to 0 there is no such bit, k is -1 and the family is skipped.
      const uint64_t q = (t + 1) & (0 - (t + 1));
      const int32_t k = exactLog2(q);
      if (k >= 0 && k < w) {
        const int32_t c = shiftsubCost(m, k);
        tryCandidate((t + 1) >> k, m, mult_step_sub_t2_m, k, c, c, false, &best, &bestCost, &found);
      }
    }
  }

  if (!found) {
    // Remembers the limit under which the search failed, so that an equal or tighter limit can
    // fail at once next time.
    entry = {t, int32_t(mode), mult_step_impossible, limit->cost, limit->latency, 0};
    return;
  }
  // After a full search the slot is rewritten with the winning last step and its cost. On a hit
  // the entry already described that step, so it is left alone.
  if (!cacheHit) entry = {t, int32_t(mode), best.op[best.ops - 1], bestCost.cost, bestCost.latency, 0};
  // A sequence of the full step count is refused, so that every sequence
  // handed out leaves room for the caller's one further step.
  if (best.ops >= kMultMaxSteps) return;
  *out = best;
}

// Compares three ways to multiply by value: a chain for value, a chain for -value followed by a
// negation, and a chain for value - 1 followed by one addition of the operand. Returns true only
// if the best is strictly cheaper than multCost; on false, alg and variant must not be used.
bool choose_mult_variant(machine_mode mode, int64_t value, mult_algorithm* alg, mult_variant* variant,
                         int32_t multCost) {
  // Callers subtract their own extra costs first, so a negative budget is an ordinary case and
  // means that no chain can pay off.
  if (multCost < 0) return false;
  // Caps the budget at two additions per bit of the mode. With an addition cost of 4, a 32-bit
  // mode searches no further than 256, however dear the multiply insn is.
  const int32_t bound = 2 * int32_t(GET_MODE_BITSIZE(mode)) * addCost(mode);
  if (bound < multCost) multCost = bound;
  mult_cost limit = {clampCost(multCost), clampCost(multCost)};
  synth_mult(alg, uint64_t(value), &limit, mode);
  *variant = mult_basic;
  mult_algorithm other;
  if (GET_MODE_SIZE(mode) <= 4) {
    const int32_t neg = negCost(mode);
    // If the direct chain succeeded, the next variant has to beat that chain, otherwise the
    // multiply itself. The closing step is taken off beforehand so that the recursion sees only
    // what is left for the chain.
    if (lessThan(alg->cost, multCost))
      limit = {clampCost(alg->cost.cost - neg), clampCost(alg->cost.latency - neg)};
    else
      limit = {clampCost(multCost - neg), clampCost(multCost - neg)};
    synth_mult(&other, uint64_t(0) - uint64_t(value), &limit, mode);
    // Adds the closing step back to make the costs comparable. A failed search also gets a cost
    // here, which is why ops is tested before the comparison.
    other.cost = {clampCost(other.cost.cost + neg), clampCost(other.cost.latency + neg)};
    if (other.ops > 0 && cheaper(other.cost, alg->cost)) {
      *alg = other;
      *variant = mult_negate;
    }
  }
  const int32_t add = addCost(mode);
  if (lessThan(alg->cost, multCost))
    limit = {clampCost(alg->cost.cost - add), clampCost(alg->cost.latency - add)};
  else
    limit = {clampCost(multCost - add), clampCost(multCost - add)};
  // For value 0 this wraps to all ones, which synth_mult masks to the mode.
  synth_mult(&other, uint64_t(value) - 1, &limit, mode);
  other.cost = {clampCost(other.cost.cost + add), clampCost(other.cost.latency + add)};
  if (other.ops > 0 && cheaper(other.cost, alg->cost)) {
    *alg = other;
    *variant = mult_add_variant;
  }
  // A tie goes to the multiply insn.
  return alg->ops > 0 && lessThan(alg->cost, multCost);
}

// ---- Multiplication.

rtx expand_mult_const(machine_mode mode, rtx op0, int64_t value, rtx target, const mult_algorithm* alg,
                      mult_variant variant) {
  // Several steps read the operand again, so it has to sit in a register for the whole chain.
  op0 = force_into_reg(mode, op0);
  if (alg->ops < 1 || (alg->op[0] != mult_step_zero && alg->op[0] != mult_step_m)) {
    EXPMED_FAIL("expand_mult_const");
    return op0;
  }
  const bool opt = optimizing();
  // Tracks the multiple of op0 that accum holds after each step. It feeds the notes and the final
  // check and emits no code by itself.
  uint64_t soFar;
  rtx accum;
  if (alg->op[0] == mult_step_zero) {
    accum = copy_to_mode_reg(mode, const0_rtx());
    soFar = 0;
  } else {
    // A fresh copy, because without optimization the steps write back into accum and would
    // otherwise change op0 while later steps still need it.
    accum = copy_to_mode_reg(mode, op0);
    soFar = 1;
  }
  for (int i = 1; i < alg->ops; ++i) {
    const int32_t log = alg->log[i];
    const bool last = i == alg->ops - 1;
    // Only the last step may write to target. With the add variant not even that one may: the
    // closing addition reads op0 again, and target could be the same register.
    rtx addTarget = last && target && variant != mult_add_variant ? target : nullptr;
    // When optimizing, no place is suggested for intermediate results; otherwise accum is reused
    // to keep the number of registers down.
    rtx accumTarget = opt ? nullptr : accum;
    rtx tem;
    switch (alg->op[i]) {
      case mult_step_shift:
        tem = shiftBy(tree_code::lshift_expr, mode, accum, log, addTarget ? addTarget : accumTarget, 0);
        accum = tem;
        soFar <<= log;
        break;
      case mult_step_add_t_m2:
      case mult_step_sub_t_m2: {
        const bool plus = alg->op[i] == mult_step_add_t_m2;
        // synth_mult records a count of 0 for these two kinds, so the shift returns op0 itself and
        // the step adds or subtracts the plain operand.
        tem = shiftBy(tree_code::lshift_expr, mode, op0, log, nullptr, 0);
        accum = compute_into_operand(new_rtx_ee(plus ? PLUS : MINUS, mode, accum, tem),
                                     addTarget ? addTarget : accumTarget);
        soFar = plus ? soFar + (uint64_t(1) << log) : soFar - (uint64_t(1) << log);
        break;
      }
      case mult_step_add_factor:
        // Adds the accumulator to its own shifted copy, which multiplies it by 2^k + 1: from 5, a
        // count of 2 gives 5 + 20 = 25.
        tem = shiftBy(tree_code::lshift_expr, mode, accum, log, nullptr, 0);
        accum = compute_into_operand(new_rtx_ee(PLUS, mode, accum, tem), addTarget ? addTarget : accumTarget);
        soFar += soFar << log;
        break;
      case mult_step_sub_factor:
        tem = shiftBy(tree_code::lshift_expr, mode, accum, log, nullptr, 0);
        // The operand order matters: shifted copy minus accumulator multiplies by 2^k - 1. Without
        // optimization the result reuses tem, the temporary holding the shifted copy.
        accum = compute_into_operand(new_rtx_ee(MINUS, mode, tem, accum),
                                     addTarget ? addTarget : opt ? nullptr : tem);
        soFar = (soFar << log) - soFar;
        break;
      case mult_step_add_t2_m:
      case mult_step_sub_t2_m: {
        const bool plus = alg->op[i] == mult_step_add_t2_m;
        // Here the accumulator is shifted and the plain operand added or subtracted, the reverse
        // of the steps that leave the accumulator unshifted.
        tem = shiftBy(tree_code::lshift_expr, mode, accum, log, nullptr, 0);
        accum = compute_into_operand(new_rtx_ee(plus ? PLUS : MINUS, mode, tem, op0),
                                     addTarget ? addTarget : opt ? nullptr : tem);
        soFar = plus ? (soFar << log) + 1 : (soFar << log) - 1;
        break;
      }
      default: EXPMED_FAIL("expand_mult_const"); return accum;
    }
    if (!accum) {
      EXPMED_FAIL("expand_mult_const");
      return nullptr;
    }
    // Notes on the step's last insn that its result equals op0 * soFar, so that later passes can
    // see a product where the code shows shifts and additions.
    rtx insn = fetch_last_insn();
    if (insn && insn->code == INSN)
      set_unique_reg_note(insn, REG_EQUAL, new_rtx_ee(MULT, mode, op0, const_int_for_mode(int64_t(soFar), mode)));
  }
  if (variant == mult_negate) {
    // soFar follows the closing step as well, otherwise the check at the end would fail for both
    // variants.
    soFar = uint64_t(0) - soFar;
    accum = expand_unary_operation(mode, optab_table(kTableNeg), accum, target, 0);
  } else if (variant == mult_add_variant) {
    soFar += 1;
    accum = compute_into_operand(new_rtx_ee(PLUS, mode, accum, op0), target);
  }
  // Compares modulo the mode, since a chain found for the masked value can differ from value in
  // the upper bits: -1 and 255 are the same 8-bit multiplier. A mismatch means that the chain
  // computes the wrong product.
  const uint64_t mask = modeMask(mode);
  if (!accum || (uint64_t(value) & mask) != (soFar & mask)) EXPMED_FAIL("expand_mult_const");
  return accum;
}

// Tries the cheapest forms first: trivial constants, a single shift, a chain from
// choose_mult_variant, x + x for a floating-point 2, then the generic multiply. Constants are
// recognized in op1 only, apart from the floating-point 2, so callers should pass a constant as
// the second operand. The result need not be in target.
rtx expand_mult(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp) {
  if (isConstValue(op1, 0)) return const0_rtx();
  if (isConstValue(op1, 1)) return op0;
  if (isConstMinusOne(op1)) return negateValue(mode, op0, target, unsignedp, "expand_mult");
  const bool integer = isIntegerClass(mode);
  // A chain of shifts would lose the overflow trap, so signed products under the trapping option
  // go straight to the trapping multiply at the end.
  if (integer && !(trapv() && !unsignedp)) {
    // A CONST_DOUBLE without a mode is a two-word integer. It may join the CONST_INT case only if
    // its high word is 0 and its low word is positive.
    const bool voidDouble = op1->code == CONST_DOUBLE && GET_MODE(op1) == VOIDmode;
    if (op1->code == CONST_INT || (voidDouble && XWINT(op1, 1) == 0 && XWINT(op1, 0) > 0)) {
      int64_t coeff = INTVAL(op1);
      bool negateProduct = false;
      if (coeff < 0) {
        if (GET_MODE_SIZE(mode) <= 8) {
          // Up to 8 bytes, a negative coefficient is the same multiplier as its unsigned pattern
          // in the mode: -3 in SImode becomes 0xFFFFFFFD, and the negating variant can still find
          // the chain for 3.
          coeff = int64_t(uint64_t(coeff) & modeMask(mode));
        } else {
          // In a mode above 64 bits, masking to one word would change the value, turning -3 into
          // 2^64 - 3. The chain is therefore built for 3 and its product negated, with the
          // negation taken off the budget.
          rtx trial = new_rtx_ee(MULT, mode, make_raw_reg(mode, kFirstPseudoRegister), op1);
          const int32_t multCost = rtx_cost_estimate(trial, SET, false) - negCost(mode);
          mult_algorithm alg;
          mult_variant variant;
          if (choose_mult_variant(mode, -coeff, &alg, &variant, multCost)) {
            rtx product = expand_mult_const(mode, op0, -coeff, nullptr, &alg, variant);
            return negateValue(mode, product, target, unsignedp, "expand_mult");
          }
          // Despite its name the flag negates nothing. It skips the block below, so that the
          // generic multiply receives op1 with its sign.
          negateProduct = true;
        }
      }
      if (!negateProduct) {
        // The mask applied above helps here too: the most negative SImode value has become
        // 0x80000000 and turns into a shift by 31.
        const int32_t k = exactLog2(uint64_t(coeff));
        if (k >= 0) return shiftBy(tree_code::lshift_expr, mode, op0, k, target, unsignedp);
        rtx trial = new_rtx_ee(MULT, mode, make_raw_reg(mode, kFirstPseudoRegister), op1);
        const int32_t multCost = rtx_cost_estimate(trial, SET, false);
        mult_algorithm alg;
        mult_variant variant;
        if (choose_mult_variant(mode, coeff, &alg, &variant, multCost))
          return expand_mult_const(mode, op0, coeff, target, &alg, variant);
      }
    } else if (voidDouble && XWINT(op1, 0) == 0) {
      // The low word is 0, so a single bit in the high word is a power of two from 2^64 upwards: a
      // high word of 4 gives a shift by 66.
      const int32_t k = exactLog2(uint64_t(XWINT(op1, 1)));
      if (k >= 0) return shiftBy(tree_code::lshift_expr, mode, op0, k + 64, target, unsignedp);
    }
  }
  if (GET_MODE_CLASS(mode) == MODE_FLOAT) {
    // Modeless CONST_DOUBLEs are integers and are rejected before the payload is read as a real
    // number; memcpy does this without aliasing trouble.
    auto isTwo = [](rtx x) {
      if (x->code != CONST_DOUBLE || GET_MODE(x) == VOIDmode) return false;
      real_number value;
      std::memcpy(&value, x->fld, sizeof value);
      return real_identical(&value, rtl_real_constant(2));
    };
    if (isTwo(op1) || isTwo(op0)) {
      // x + x equals 2 * x exactly in binary floating point. Should no addition be available,
      // control goes on to the ordinary multiply.
      rtx other = isTwo(op1) ? op0 : op1;
      rtx sum = expand_binary_operation(mode, optab_table(kTablePlus), other, other, target, unsignedp, method_library_widen);
      if (sum) return sum;
    }
  }
  const int32_t table = integer && !unsignedp && trapv() ? kTableMultTrapping : kTableMult;
  rtx product = expand_binary_operation(mode, optab_table(table), op0, op1, target, unsignedp, method_library_widen);
  if (!product) EXPMED_FAIL("expand_mult");
  return product;
}

// ---- High parts of products.

namespace {

// A wider mode in which the full product of two values of the mode fits.
bool productFitsWider(machine_mode mode, machine_mode wider) {
  return wider != VOIDmode && GET_MODE_BITSIZE(wider) >= 2 * GET_MODE_BITSIZE(mode);
}

}  // namespace

// Returns the upper half of a product held in the next wider mode. If the half is exactly one word
// it can be taken directly; otherwise the product is shifted down, by 16 for HImode, and narrowed.
// The shift can be logical for signed products too, because narrowing drops the bits in which the
// two kinds of shift differ.
rtx extract_high_half(machine_mode mode, rtx op) {
  const compiler_rtl_band* r = rtl_band();
  if (r && mode == machine_mode(r->wordMode)) return gen_highpart(mode, op);
  const machine_mode wider = GET_MODE_WIDER_MODE(mode);
  rtx shifted = shiftBy(tree_code::rshift_expr, wider, op, GET_MODE_BITSIZE(mode), nullptr, 1);
  return convert_modes(mode, wider, shifted, 0);
}

// Tries three roads, each only if its price is below maxCost: the high-part insn of the wanted
// signedness, the one of the other signedness plus a correction, and a full multiply in the wider
// mode. Null means that none was cheap enough or available, and callers must have another plan.
rtx expand_mult_highpart_optab(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp,
                               int32_t maxCost) {
  compiler_expmed_band& b = band();
  const machine_mode wider = GET_MODE_WIDER_MODE(mode);
  const int32_t bits = int32_t(GET_MODE_BITSIZE(mode));
  const int32_t size4 = GET_MODE_SIZE(mode) <= 4;
  if (b.mulHighpartCost[0][mode] < maxCost && hasPattern(unsignedp ? kTableUmulHigh : kTableSmulHigh, mode)) {
    rtx tem = expand_binary_operation(mode, optab_table(unsignedp ? kTableUmulHigh : kTableSmulHigh), op0, op1, target,
                                      unsignedp, method_direct);
    if (tem) return tem;
  }
  // The price of the correction is two sign shifts plus four additions, with the two ANDs counted
  // as additions.
  if (size4 && b.mulHighpartCost[0][mode] + 2 * shiftCost(mode, bits - 1) + 4 * addCost(mode) < maxCost &&
      hasPattern(unsignedp ? kTableSmulHigh : kTableUmulHigh, mode)) {
    // Marks the end of the chain, so that an attempt that breaks off halfway can be removed in
    // full.
    rtx mark = fetch_last_insn();
    rtx tem = expand_binary_operation(mode, optab_table(unsignedp ? kTableSmulHigh : kTableUmulHigh), op0, op1, target,
                                      unsignedp, method_direct);
    if (tem) {
      // The other signedness's high part, adjusted by the operands' signs.
      const rtx_code adj = unsignedp ? PLUS : MINUS;
      // The arithmetic shift makes a mask of all ones for a negative operand and 0 otherwise, and
      // the AND selects the other operand by it. In 8 bits, 200 * 3 = 600 has high part 2; read as
      // signed it is -56 * 3 = -168 with high part -1, and adding 3 gives 2 again.
      rtx s0 = shiftBy(tree_code::rshift_expr, mode, op0, bits - 1, nullptr, 0);
      rtx a0 = expand_binary_operation(mode, optab_table(kTableAnd), s0, op1, nullptr, unsignedp, method_library_widen);
      rtx s1 = s0 && a0 ? shiftBy(tree_code::rshift_expr, mode, op1, bits - 1, nullptr, 0) : nullptr;
      rtx a1 = s1 ? expand_binary_operation(mode, optab_table(kTableAnd), s1, op0, nullptr, unsignedp, method_library_widen)
                  : nullptr;
      rtx r = a1 ? compute_into_operand(new_rtx_ee(adj, mode, tem, a0), tem) : nullptr;
      r = r ? compute_into_operand(new_rtx_ee(adj, mode, r, a1), r) : nullptr;
      if (r) return r;
    }
    truncate_insn_chain_after(mark);
  }
  // The product in a wider mode, only where that mode holds all of it.
  if (productFitsWider(mode, wider) && hasPattern(kTableMult, wider) &&
      b.mulCost[0][wider] + shiftCost(mode, bits - 1) < maxCost) {
    // The insns are collected in a sequence of their own and join the chain only if the multiply
    // succeeds, so a failure leaves nothing behind.
    begin_insn_sequence();
    rtx w0 = convert_modes(wider, mode, op0, unsignedp);
    rtx w1 = convert_modes(wider, mode, op1, unsignedp);
    rtx product = expand_binary_operation(wider, optab_table(kTableMult), w0, w1, nullptr, unsignedp, method_widen);
    rtx insns = fetch_first_insn();
    finish_insn_sequence();
    if (product) {
      if (insns) emit_insn_at_end(insns);
      return extract_high_half(mode, product);
    }
  }
  return nullptr;
}

// Returns the high half of op0 times a constant for less than maxCost, or null. The precision must
// be at most 64 bits and op1 must be a CONST_INT. A chain of shifts and additions in the wider
// mode is considered first, then the insns of expand_mult_highpart_optab.
rtx expand_mult_highpart(machine_mode mode, rtx op0, rtx op1, rtx target, int32_t unsignedp, int32_t maxCost) {
  if (GET_MODE_CLASS(mode) == MODE_FLOAT || GET_MODE_SIZE(mode) > 8 || op1->code != CONST_INT) {
    EXPMED_FAIL("expand_mult_highpart");
    return nullptr;
  }
  const machine_mode wider = GET_MODE_WIDER_MODE(mode);
  const uint32_t bits = GET_MODE_BITSIZE(mode);
  // The shift-and-add road computes the full product in the wider mode and
  // takes its high half: only exact where that mode is twice as wide.
  if (productFitsWider(mode, wider) && GET_MODE_SIZE(wider) <= 4) {
    // The constant is multiplied as an unsigned number, whatever the signedness of the product;
    // signAdjust makes up for that.
    const uint64_t cnst1 = uint64_t(INTVAL(op1)) & modeMask(mode);
    int32_t extra = shiftCost(mode, int32_t(bits) - 1);
    // A signed constant with its top bit set was read as too large by 2^bits, so the high half
    // comes out too large by op0. In 8 bits, -102 is read as 154 and x * 154 = x * -102 + 256 * x.
    const bool signAdjust = !unsignedp && ((cnst1 >> (bits - 1)) & 1);
    if (signAdjust) extra += addCost(mode);
    mult_algorithm alg;
    mult_variant variant;
    if (choose_mult_variant(wider, int64_t(cnst1), &alg, &variant, maxCost - extra)) {
      // A chain that pays off sets a new price to beat: a high-part insn cheaper than the chain
      // still wins.
      rtx tem = expand_mult_highpart_optab(mode, op0, op1, target, unsignedp, alg.cost.cost + extra);
      if (tem) return tem;
      // op0 is extended by its real signedness; only the constant is treated as unsigned.
      tem = convert_modes(wider, mode, op0, unsignedp);
      tem = expand_mult_const(wider, tem, int64_t(cnst1), nullptr, &alg, variant);
      tem = extract_high_half(mode, tem);
      if (signAdjust) tem = compute_into_operand(new_rtx_ee(MINUS, mode, tem, op0), tem);
      return tem;
    }
  }
  return expand_mult_highpart_optab(mode, op0, op1, target, unsignedp, maxCost);
}

// ---- Division.

int32_t choose_multiplier(uint64_t d, int32_t n, int32_t precision, uint64_t* multiplier, int32_t* postShift,
                          int32_t* log) {
  // This is log2(d) rounded up: 3 for both 7 and 8.
  const int32_t lgup = d <= 1 ? 0 : floorLog2(d - 1) + 1;
  const int32_t pow = n + lgup;
  // The numerator 2^pow must fit in two 64-bit words and the requested precision cannot exceed the
  // n bits of the operand. A zero divisor ends here too.
  if (lgup > n || pow >= 128 || precision > n || d == 0) {
    EXPMED_FAIL("choose_multiplier");
    *multiplier = 0;
    *postShift = *log = 0;
    return 0;
  }
  // mlow = 2^pow / d, mhigh = (2^pow + 2^(pow - precision)) / d.
  uint64_t nl = pow >= 64 ? 0 : uint64_t(1) << pow;
  // 2^pow is split into a low and a high word, and from 64 on the single bit falls into the high
  // one. The slack 2^(pow - precision) below is built in the same way.
  int64_t nh = pow >= 64 ? int64_t(uint64_t(1) << (pow - 64)) : 0;
  uint64_t mlowLo, remLo;
  int64_t mlowHi, remHi;
  div_and_round_double(tree_code::trunc_div_expr, true, nl, nh, d, 0, &mlowLo, &mlowHi, &remLo, &remHi);
  const int32_t pow2 = pow - precision;
  uint64_t al = pow2 >= 64 ? 0 : uint64_t(1) << pow2;
  int64_t ah = pow2 >= 64 ? int64_t(uint64_t(1) << (pow2 - 64)) : 0;
  uint64_t sl;
  int64_t sh;
  double_word_add(nl, nh, al, ah, &sl, &sh, true);
  uint64_t mhighLo;
  int64_t mhighHi;
  div_and_round_double(tree_code::trunc_div_expr, true, sl, sh, d, 0, &mhighLo, &mhighHi, &remLo, &remHi);
  using u128 = unsigned __int128;
  u128 mlow = (u128(uint64_t(mlowHi)) << 64) | mlowLo;
  u128 mhigh = (u128(uint64_t(mhighHi)) << 64) | mhighLo;
  const u128 twoN = u128(1) << n;
  // A usable multiplier needs n + 1 bits at this point, so mhigh must lie from 2^n up to just
  // below 2^(n+1). The unsigned subtraction also catches values below 2^n, since they wrap to
  // something huge.
  if (uint64_t(mhighHi) > 1 || mhigh - twoN >= twoN || mlow >= mhigh) {
    EXPMED_FAIL("choose_multiplier");
    *multiplier = 0;
    *postShift = *log = 0;
    return 0;
  }
  // A multiplier above mlow and up to mhigh divides exactly, so both are halved as long as they
  // differ, saving one shift each time. For d = 10 and n = 32 the pair 6871947673, 6871947675
  // halves once to 3435973836, 3435973837 and then would meet, leaving 0xCCCCCCCD with a shift of
  // 3.
  int32_t shift = lgup;
  while (shift > 0) {
    const u128 lo = mlow >> 1, hi = mhigh >> 1;
    if (lo >= hi) break;
    mlow = lo;
    mhigh = hi;
    --shift;
  }
  *postShift = shift;
  *log = lgup;
  *multiplier = n >= 64 ? uint64_t(mhigh) : uint64_t(mhigh) & ((uint64_t(1) << n) - 1);
  // The result says whether bit n is set, which multiplier cannot hold. For d = 7 in 32 bits the
  // pair meets at the first halving, so 4908534053 stays: the caller gets 0x24924925, a shift of 3
  // and the return value 1.
  return mhigh >= twoN ? 1 : 0;
}

namespace {

// The signed remainder by 2^k: the low bits with the sign, corrected by a
// branch when negative.
rtx expandSmodPow2(machine_mode mode, rtx op0, int64_t d) {
  const uint32_t bits = GET_MODE_BITSIZE(mode);
  // The remainder takes its sign from the dividend, so only the magnitude of the divisor matters.
  const int32_t k = exactLog2(uint64_t(d < 0 ? -d : d));
  // Keeps the sign bit and the low k bits. For 8 in SImode the mask is 0x80000007.
  const uint64_t maskValue = ((uint64_t(1) << k) - 1) | (~uint64_t(0) << (bits - 1));
  rtx result = gen_reg_rtx(mode);
  rtx r = expand_binary_operation(mode, optab_table(kTableAnd), op0, const_int_for_mode(int64_t(maskValue), mode), result, 1,
                                  method_library_widen);
  if (!r) return nullptr;
  if (r != result) emit_move_insn(result, r);
  rtx label = new_code_label();
  // A dividend that is not negative is finished after the AND and jumps over the correction.
  do_compare_rtx_and_jump(result, const0_rtx(), GE, 0, mode, nullptr, nullptr, label);
  // Fills the bits between the sign and the low part with ones. For -13 by 8, 0x80000003 becomes
  // 0x80000002, then -6 after the OR and -5 after the addition. The subtraction and addition
  // around the OR are there for exact multiples: -16 leaves 0x80000000, which passes through
  // 0x7FFFFFFF and -1 and ends at 0 instead of -8.
  rtx t = expand_binary_operation(mode, optab_table(kTableMinus), result, const1_rtx(), result, 0, method_library_widen);
  if (t) t = expand_binary_operation(mode, optab_table(kTableIor), t, const_int_for_mode(-(int64_t(1) << k), mode), result, 0,
                                     method_library_widen);
  if (t) t = expand_binary_operation(mode, optab_table(kTablePlus), t, const1_rtx(), result, 0, method_library_widen);
  if (!t) return nullptr;
  // Both paths meet at the label, so the corrected value has to be in the same register that the
  // jump leaves untouched.
  if (t != result) emit_move_insn(result, t);
  emit_label_at_end(label);
  return result;
}

// The signed quotient by 2^k: rounds towards zero by adding 2^k - 1 to a
// negative dividend before the arithmetic shift.
rtx expandSdivPow2(machine_mode mode, rtx op0, uint64_t d) {
  const int32_t k = exactLog2(d);
  const int32_t bits = int32_t(GET_MODE_BITSIZE(mode));
  // For 2 the bias is 1, which is the comparison result itself, so no mask is needed.
  if (d == 2) {
    rtx flag = emit_store_flag(gen_reg_rtx(mode), LT, op0, const0_rtx(), mode, 0, 1);
    if (!flag) return nullptr;
    rtx sum = expand_binary_operation(mode, optab_table(kTablePlus), flag, op0, nullptr, 0, method_library_widen);
    return sum ? shiftBy(tree_code::rshift_expr, mode, sum, k, nullptr, 0) : nullptr;
  }
  // Asks for -1 when the dividend is negative, a mask from which the low k bits are then taken.
  rtx flag = emit_store_flag(gen_reg_rtx(mode), LT, op0, const0_rtx(), mode, 0, -1);
  if (!flag) return nullptr;
  const int32_t ushift = bits - k;
  // The bias 2^k - 1 comes either from an AND with d - 1 or from a logical shift by bits - k,
  // depending on the price of the shift. For -7 by 4 the bias is 3: -4 shifted right by 2 is -1,
  // where -7 shifted directly would give -2.
  rtx bias = shiftCost(mode, ushift) > 4
                 ? expand_binary_operation(mode, optab_table(kTableAnd), flag, const_int_for_mode(int64_t(d - 1), mode), nullptr, 0,
                                           method_library_widen)
                 : shiftBy(tree_code::rshift_expr, mode, flag, ushift, nullptr, 1);
  if (!bias) return nullptr;
  rtx sum = expand_binary_operation(mode, optab_table(kTablePlus), bias, op0, nullptr, 0, method_library_widen);
  return sum ? shiftBy(tree_code::rshift_expr, mode, sum, k, nullptr, 0) : nullptr;
}

// Attaches the note only if the last insn is newer than mark and really sets quotient. Otherwise
// an older or unrelated insn would be marked as computing the division.
void noteDivision(rtx mark, rtx quotient, rtx_code code, machine_mode mode, rtx op0, rtx op1) {
  rtx insn = fetch_last_insn();
  if (!insn || insn == mark || insn->code != INSN) return;
  rtx set = single_set(insn);
  if (set && XEXP(set, 0) == quotient) set_unique_reg_note(insn, REG_EQUAL, new_rtx_ee(code, mode, op0, op1));
}

}  // namespace

// Expands one truncating division or remainder, chosen by remainder. First it picks the mode to
// compute in, then it tries the special forms for constant divisors, and finally the generic insns
// and library routines. The special forms produce a quotient or leave it null; a remainder is then
// derived as op0 - quotient * op1. The result has the requested mode but may be elsewhere than in
// target.
rtx expand_divmod(int32_t remainder, tree_code code, machine_mode mode, rtx op0, rtx op1, rtx target,
                  int32_t unsignedp) {
  if (code != tree_code::trunc_div_expr && code != tree_code::trunc_mod_expr) {
    EXPMED_FAIL("expand_divmod");
    return nullptr;
  }
  const bool remFlag = remainder != 0;
  if (isConstValue(op1, 1)) return remFlag ? const0_rtx() : op0;
  // For unsigned operands -1 is the largest value and not a negation, hence the test.
  if (!unsignedp && isConstMinusOne(op1)) return remFlag ? const0_rtx() : negateValue(mode, op0, target, 0, "expand_divmod");

  // Signed divisors also count when their negation is a power of two. Zero passes this test as
  // well, so the use below excludes it.
  auto isPow2Divisor = [&](rtx x) {
    if (x->code != CONST_INT) return false;
    const uint64_t v = uint64_t(INTVAL(x));
    return !(v & (v - 1)) || (!unsignedp && !((0 - v) & ((0 - v) - 1)));
  };
  // Several forms write to target and read the operands again afterwards. Target is therefore
  // given up if it is a hard register or might share storage with an operand that is still needed;
  // two memory operands are assumed to overlap.
  if (target && ((target->code == REG && REGNO(target) < kFirstPseudoRegister) ||
                 ((remFlag || op1->code == CONST_INT) &&
                  (reg_overlap_mentioned_p(target, op0) || (op0->code == MEM && target->code == MEM))) ||
                 reg_overlap_mentioned_p(target, op1) || (op1->code == MEM && target->code == MEM)))
    target = nullptr;

  const bool pow2 = isPow2Divisor(op1) && INTVAL(op1) != 0;
  // A power of two will become a shift, so the mode is chosen by the shift tables and not by the
  // division tables.
  const int32_t table1 = pow2 ? (unsignedp ? kTableLshr : kTableAshr) : (unsignedp ? kTableUdiv : kTableDiv);
  const int32_t table2 = pow2 ? table1 : (unsignedp ? kTableUdivmod : kTableDivmod);
  machine_mode computeMode = VOIDmode;
  // Takes the narrowest mode with an insn, and turns to library routines only if no mode from here
  // upwards has one.
  for (machine_mode m = mode; m != VOIDmode; m = GET_MODE_WIDER_MODE(m))
    if (hasPattern(table1, m) || hasPattern(table2, m)) {
      computeMode = m;
      break;
    }
  if (computeMode == VOIDmode)
    for (machine_mode m = mode; m != VOIDmode; m = GET_MODE_WIDER_MODE(m))
      if (hasLibraryRoutine(table1, m) || hasLibraryRoutine(table2, m)) {
        computeMode = m;
        break;
      }
  if (computeMode == VOIDmode) computeMode = mode;
  // After widening, target has the wrong mode for the intermediate result.
  if (target && GET_MODE(target) != computeMode) target = nullptr;

  compiler_expmed_band& b = band();
  const int32_t size = int32_t(GET_MODE_BITSIZE(computeMode));
  int32_t maxCost = unsignedp ? b.udivCost[0][computeMode] : b.sdivCost[0][computeMode];
  // A remainder also pays for multiplying back and subtracting, so less is left for finding the
  // quotient. The charge is waived if the call just before divided by the same constant, as its
  // quotient may then serve for both.
  if (remFlag && !(b.lastDivisor != 0 && op1->code == CONST_INT && uint64_t(INTVAL(op1)) == b.lastDivisor))
    maxCost -= b.mulCost[0][computeMode] + addCost(computeMode);
  // Only a quotient by a constant is remembered; other calls clear the value.
  b.lastDivisor = !remFlag && op1->code == CONST_INT ? uint64_t(INTVAL(op1)) : 0;

  if (computeMode != mode) {
    op0 = convert_modes(computeMode, mode, op0, unsignedp);
    op1 = convert_modes(computeMode, mode, op1, unsignedp);
  }
  // A volatile memory operand may be read only once, yet the forms below can mention an operand
  // several times.
  if (op0->code == MEM && RTX_FLAG(op0, MEM_VOLATILE_P)) op0 = force_into_reg(computeMode, op0);
  if (op1->code == MEM && RTX_FLAG(op1, MEM_VOLATILE_P)) op1 = force_into_reg(computeMode, op1);
  if (remFlag || op1->code == CONST_INT) op0 = force_into_reg(computeMode, op0);

  // Set after the conversions above, so that giving up an attempt removes its insns but keeps the
  // converted operands, which the generic roads still use.
  rtx mark = fetch_last_insn();
  rtx quotient = nullptr;
  rtx rem = nullptr;
  rtx tquotient = remFlag ? nullptr : target;
  const uint64_t mask = modeMask(computeMode);

  if (op1->code == CONST_INT && size <= 64) {
    if (unsignedp) {
      const uint64_t d = uint64_t(INTVAL(op1)) & mask;
      const int32_t k = exactLog2(d);
      if (k >= 0) {
        if (remFlag) {
          // x mod 2^k is just the low k bits: x & 31 for 32.
          rem = expand_binary_operation(computeMode, optab_table(kTableAnd), op0, const_int_for_mode(int64_t(d - 1), computeMode),
                                        target, 1, method_library_widen);
          if (rem) return computeMode == mode ? rem : gen_lowpart_general(mode, rem);
        }
        quotient = shiftBy(tree_code::rshift_expr, computeMode, op0, k, tquotient, 1);
      } else if (d >= (uint64_t(1) << (size - 1))) {
        // A divisor above half the range fits at most once, so the quotient is simply op0 >= d.
        quotient = emit_store_flag(tquotient, GEU, op0, op1, computeMode, 1, 1);
      } else if (d != 0) {
        uint64_t ml;
        int32_t postShift, lgup;
        const int32_t mh = choose_multiplier(d, size, size, &ml, &postShift, &lgup);
        // Bit size of the multiplier is set and the divisor is odd, so the product needs op0 added
        // to its high part, which could overflow the mode.
        if (mh && (d & 1)) {
          if (postShift >= 1 && postShift <= 32) {
            // The budget for the high-part multiply is what remains after the shifts and additions
            // that follow it.
            const int32_t extra = shiftCost(computeMode, postShift - 1) + shiftCost(computeMode, 1) +
                                  2 * addCost(computeMode);
            rtx t1 = expand_mult_highpart(computeMode, op0, const_int_for_mode(int64_t(ml), computeMode), nullptr,
                                          1, maxCost - extra);
            if (t1) {
              // Forms (op0 + t1) / 2 without overflow as t1 + (op0 - t1) / 2. For 100 by 7, t1 is
              // 14, half of 86 is 43, the sum is 57, and shifting by the remaining 2 gives 14.
              rtx t2 = compute_into_operand(new_rtx_ee(MINUS, computeMode, op0, t1), nullptr);
              rtx t3 = shiftBy(tree_code::rshift_expr, computeMode, t2, 1, nullptr, 1);
              rtx t4 = compute_into_operand(new_rtx_ee(PLUS, computeMode, t1, t3), nullptr);
              quotient = shiftBy(tree_code::rshift_expr, computeMode, t4, postShift - 1, tquotient, 1);
            }
          }
        } else {
          int32_t preShift = 0;
          bool usable = true;
          if (mh) {
            // An even divisor can avoid the extra bit: shifting out its trailing zeros first
            // leaves a dividend with fewer significant bits, for which a shorter multiplier is
            // exact. For 14, op0 is shifted by 1 and 7 is handled at 31 bits, giving 0x92492493
            // with a shift of 2: 100 becomes 50, then 28, then 7.
            preShift = __builtin_ctzll(d);
            if (preShift > 31) {
              usable = false;
            } else if (choose_multiplier(d >> preShift, size, size - preShift, &ml, &postShift, &lgup)) {
              EXPMED_FAIL("expand_divmod");
              return nullptr;
            }
          }
          if (usable && postShift <= 31) {
            // With no pre-shift this returns op0 itself and emits nothing, which is the case for
            // divisors such as 10.
            rtx t1 = shiftBy(tree_code::rshift_expr, computeMode, op0, preShift, nullptr, 1);
            const int32_t extra = shiftCost(computeMode, preShift) + shiftCost(computeMode, postShift);
            rtx t2 = expand_mult_highpart(computeMode, t1, const_int_for_mode(int64_t(ml), computeMode), nullptr, 1,
                                          maxCost - extra);
            if (t2) quotient = shiftBy(tree_code::rshift_expr, computeMode, t2, postShift, tquotient, 1);
          }
        }
      }
      if (quotient) noteDivision(mark, quotient, UDIV, computeMode, op0, op1);
    } else {
      const int64_t d = INTVAL(op1);
      // Negated as an unsigned number, since the most negative 64-bit value has no positive
      // counterpart.
      const uint64_t absD = d < 0 ? uint64_t(0) - uint64_t(d) : uint64_t(d);
      const int32_t k = exactLog2(absD);
      if (absD == (uint64_t(1) << (size - 1))) {
        // The most negative value divides only itself to something other than 0, so the quotient
        // is a test for equality.
        quotient = emit_store_flag(tquotient, EQ, op0, op1, computeMode, 1, 1);
      } else if (absD != 0 && k >= 0) {
        const bool cheap = remFlag ? b.smodPow2Cheap[0][computeMode] : b.sdivPow2Cheap[0][computeMode];
        if (remFlag && !cheap) {
          // This form gives the remainder directly, so it returns without a quotient or a
          // multiplication.
          rem = expandSmodPow2(computeMode, op0, d);
          if (rem) return computeMode == mode ? rem : gen_lowpart_general(mode, rem);
          truncate_insn_chain_after(mark);
        }
        if (!remFlag || !cheap) {
          if (b.sdivPow2Cheap[0][computeMode] && (hasPattern(kTableDiv, computeMode) || hasPattern(kTableDivmod, computeMode)))
            quotient = expand_divmod(0, tree_code::trunc_div_expr, computeMode, op0,
                                     const_int_for_mode(int64_t(absD), computeMode), nullptr, 0);
          else
            quotient = expandSdivPow2(computeMode, op0, absD);
          if (quotient && d < 0) {
            // The quotient by |d| gets its note before it is negated. The note at the end of the
            // signed part skips this case, because the last insn is then the negation.
            noteDivision(mark, quotient, DIV, computeMode, op0, const_int_for_mode(int64_t(absD), computeMode));
            quotient = expand_unary_operation(computeMode, optab_table(kTableNeg), quotient, quotient, 0);
          }
        }
      } else if (absD != 0) {
        uint64_t ml;
        int32_t postShift, lgup;
        // One bit less precision is enough, because a signed dividend's magnitude does not exceed
        // 2^(size - 1).
        choose_multiplier(absD, size, size - 1, &ml, &postShift, &lgup);
        if (postShift < 32 && size - 1 < 32) {
          // A multiplier with its top bit set is negative as a signed constant, meaning ml -
          // 2^size, so the high part comes out too small by op0 and op0 is added back below.
          const bool wide = ml >= (uint64_t(1) << (size - 1));
          if (wide) ml |= ~uint64_t(0) << (size - 1);
          const int32_t extra = shiftCost(computeMode, postShift) + shiftCost(computeMode, size - 1) +
                                (wide ? 2 : 1) * addCost(computeMode);
          rtx t1 = expand_mult_highpart(computeMode, op0, const_int_for_mode(int64_t(ml), computeMode), nullptr, 0,
                                        maxCost - extra);
          if (t1) {
            if (wide) t1 = compute_into_operand(new_rtx_ee(PLUS, computeMode, t1, op0), nullptr);
            rtx t2 = shiftBy(tree_code::rshift_expr, computeMode, t1, postShift, nullptr, 0);
            // This is -1 for a negative dividend and 0 otherwise. Subtracting it turns rounding
            // down into rounding towards zero: for -100 by 7, t1 becomes -58, the shift by 2 gives
            // -15, and -15 - (-1) is -14.
            rtx t3 = shiftBy(tree_code::rshift_expr, computeMode, op0, size - 1, nullptr, 0);
            // For a negative divisor the operands are swapped, which negates the quotient without
            // a further insn.
            quotient = compute_into_operand(d < 0 ? new_rtx_ee(MINUS, computeMode, t3, t2)
                                                  : new_rtx_ee(MINUS, computeMode, t2, t3),
                                            tquotient);
          }
        }
      }
      if (quotient && !(k >= 0 && d < 0)) noteDivision(mark, quotient, DIV, computeMode, op0, op1);
    }
    // An attempt may have emitted insns before it gave up; they would be dead code in front of the
    // generic division.
    if (!quotient) truncate_insn_chain_after(mark);
  }

  // The generic roads.
  const int32_t divTable = unsignedp ? kTableUdiv : kTableDiv;
  const int32_t modTable = unsignedp ? kTableUmod : kTableMod;
  const int32_t divmodTable = unsignedp ? kTableUdivmod : kTableDivmod;
  if (!quotient) {
    // If a combined divide insn exists, only a direct division is tried first, so that the
    // combined one gets its turn before any widening.
    const int32_t method = hasPattern(divmodTable, computeMode) ? method_direct : method_widen;
    if (remFlag) {
      // For a remainder the order is its own insn, then the combined insn with the quotient left
      // out, and only then the way through a quotient.
      rem = expand_binary_operation(computeMode, optab_table(modTable), op0, op1, target, unsignedp,
                                    hasPattern(modTable, computeMode) ? method_direct : method_widen);
      if (!rem && hasPattern(divmodTable, computeMode)) {
        rtx r = gen_reg_rtx(computeMode);
        if (expand_twoval_binop(optab_table(divmodTable), op0, op1, nullptr, r, unsignedp)) rem = r;
      }
      if (rem) return computeMode == mode ? rem : gen_lowpart_general(mode, rem);
    }
    quotient = expand_binary_operation(computeMode, optab_table(divTable), op0, op1, remFlag ? nullptr : target, unsignedp, method);
    if (!quotient && hasPattern(divmodTable, computeMode)) {
      rtx q = gen_reg_rtx(computeMode);
      if (expand_twoval_binop(optab_table(divmodTable), op0, op1, q, nullptr, unsignedp)) quotient = q;
    }
    if (!quotient && !remFlag)
      quotient = expand_binary_operation(computeMode, optab_table(divTable), op0, op1, target, unsignedp, method_library_widen);
  }
  if (remFlag) {
    if (!quotient) {
      // No quotient could be had from an insn either, so the remainder itself is asked for once
      // more, this time with library routines allowed.
      rem = expand_binary_operation(computeMode, optab_table(modTable), op0, op1, target, unsignedp, method_library_widen);
    } else {
      // Uses expand_mult, so a constant divisor can be multiplied back by shifts and additions
      // too.
      rtx product = expand_mult(computeMode, quotient, op1, nullptr, unsignedp);
      rem = expand_binary_operation(computeMode, optab_table(kTableMinus), op0, product, target, unsignedp,
                                    method_library_widen);
    }
  }
  rtx result = remFlag ? rem : quotient;
  if (!result) {
    EXPMED_FAIL("expand_divmod");
    return nullptr;
  }
  // The work may have been done in a wider mode; the low part is the result in the mode asked for.
  return computeMode == mode ? result : gen_lowpart_general(mode, result);
}

// ---- Shifts and rotates.

rtx expand_shift(tree_code code, machine_mode mode, rtx shifted, tree amount, rtx target, int32_t unsignedp) {
  // The count is expanded before anything else, so that its constant value can steer the choices
  // below. Each road is tried in turn until one gives a result.
  rtx op1 = expand_expr(amount, nullptr, VOIDmode, 0);
  const bool left = code == tree_code::lshift_expr || code == tree_code::lrotate_expr;
  const bool rotate = code == tree_code::lrotate_expr || code == tree_code::rrotate_expr;
  const mode_class mc = GET_MODE_CLASS(mode);
  const bool vectorMode = mc == MODE_VECTOR_INT || mc == MODE_VECTOR_FLOAT || mc == MODE_VECTOR_DOUBLE;
  const mode_class cc = GET_MODE_CLASS(GET_MODE(op1));
  // A vector shifted by a vector uses the tables with one count per element; a vector with a
  // single count uses the ordinary ones.
  const bool vectorCount = vectorMode && (cc == MODE_VECTOR_INT || cc == MODE_VECTOR_FLOAT || cc == MODE_VECTOR_DOUBLE);
  // The operand is returned as it is, not copied into target.
  if (isConstValue(op1, 0)) return shifted;

  const int32_t bits = int32_t(GET_MODE_BITSIZE(mode));
  // Doubling n times equals a left shift by n, and is used if n additions cost less than the
  // shift. The bounds keep the count inside the mode and inside the measured costs.
  if (left && !rotate && op1->code == CONST_INT && INTVAL(op1) > 0 && INTVAL(op1) < bits && INTVAL(op1) <= 31 &&
      INTVAL(op1) * addCost(mode) < shiftCost(mode, int32_t(INTVAL(op1)))) {
    rtx mark = fetch_last_insn();
    rtx temp = shifted;
    for (int64_t i = 0; i < INTVAL(op1) && temp; ++i)
      temp = expand_binary_operation(mode, optab_table(kTablePlus), temp, temp, target, unsignedp, method_library_widen);
    if (temp) return temp;
    truncate_insn_chain_after(mark);
  }

  if (rotate) {
    rtx temp = expand_binary_operation(mode, optab_table(left ? kTableRotate : kTableRotatert), shifted, op1, target, unsignedp,
                                       method_direct);
    if (temp) return temp;
    // (value << n) | (value >> (bits - n)), logically, the other way round
    // for a right rotate.
    tree type = tree_type_of(amount);
    // The count takes part in tree arithmetic next, so its register must have the mode that its
    // type promises.
    if (GET_MODE(op1) != VOIDmode && GET_MODE(op1) != type_mode(type))
      op1 = convert_modes(type_mode(type), GET_MODE(op1), op1, 1);
    // Going back to a tree lets the folder work out bits - n: a 32-bit rotate by 8 gets the
    // constant 24 as its second count.
    tree newAmount = tree_of_rtx(type, op1);
    tree otherAmount = fold_or_build2(tree_code::minus_expr, type, build_int_cst_wide(type, uint64_t(bits), 0), newAmount);
    rtx subtarget = target == shifted ? nullptr : target;
    // Both shifts read the value, so it is put into a register once.
    shifted = force_into_reg(mode, shifted);
    // Both shifts are logical. An arithmetic right shift would bring in copies of the sign bit and
    // spoil the OR.
    rtx first = expand_shift(left ? tree_code::lshift_expr : tree_code::rshift_expr, mode, shifted, newAmount,
                             nullptr, 1);
    rtx second = expand_shift(left ? tree_code::rshift_expr : tree_code::lshift_expr, mode, shifted, otherAmount,
                              subtarget, 1);
    rtx r = expand_binary_operation(mode, optab_table(kTableIor), first, second, target, unsignedp, method_library_widen);
    if (!r) EXPMED_FAIL("expand_shift");
    return r;
  }

  // Ordered from a direct insn through a wider mode to library routines, so that a later method is
  // used only after the earlier ones have failed.
  const int32_t methods[3] = {method_direct, method_widen, method_library_widen};
  for (int32_t method : methods) {
    rtx temp;
    if (left) {
      temp = expand_binary_operation(mode, optab_table(vectorCount ? kTableVecAshl : kTableAshl), shifted, op1, target, unsignedp,
                                     method);
    } else if (unsignedp) {
      temp = expand_binary_operation(mode, optab_table(vectorCount ? kTableVecLshr : kTableLshr), shifted, op1, target, unsignedp,
                                     method);
      // A logical right shift can be done as an arithmetic one in a wider mode: the zero-extended
      // value is not negative there, so zeros are shifted in.
      if (!temp && method == method_widen)
        temp = expand_binary_operation(mode, optab_table(vectorCount ? kTableVecAshr : kTableAshr), shifted, op1, target,
                                       unsignedp, method_must_widen);
    } else {
      temp = expand_binary_operation(mode, optab_table(vectorCount ? kTableVecAshr : kTableAshr), shifted, op1, target, unsignedp,
                                     method);
    }
    if (temp) return temp;
  }
  EXPMED_FAIL("expand_shift");
  return nullptr;
}

// ---- The tree of an RTL value.

tree tree_of_rtx(tree type, rtx x) {
  switch (x->code) {
    case CONST_INT: {
      const int64_t v = INTVAL(x);
      // A negative CONST_INT gets a high word of ones, except for an unsigned type below 64 bits,
      // whose value must not appear negative in the two-word constant.
      const bool narrowUnsigned = tcommon(type)->unsigned_flag && tree_as<tree_type>(type)->precision < 64;
      return build_int_cst_wide(type, uint64_t(v), v < 0 && !narrowUnsigned ? -1 : 0);
    }
    case CONST_DOUBLE:
      // Without a mode the two words are an integer; with one the payload is a real number and is
      // copied out as such.
      if (GET_MODE(x) == VOIDmode) return build_int_cst_wide(type, uint64_t(XWINT(x, 0)), XWINT(x, 1));
      {
        real_number value;
        std::memcpy(&value, x->fld, sizeof value);
        return make_real_cst(type, &value);
      }
    case CONST_VECTOR: {
      tree element = tree_type_of(type);
      tree list = nullptr;
      // Walks from the last element to the first, because each cell is put in front of the list
      // and the result must be in element order.
      for (int i = XVECLEN(x, 0) - 1; i >= 0; --i) {
        tree cell = make_tree_list(nullptr, tree_of_rtx(element, XVECEXP(x, 0, i)));
        tcommon(cell)->chain = list;
        list = cell;
      }
      return make_vector_cst(type, list);
    }
    case CONST: return tree_of_rtx(type, XEXP(x, 0));
    case PLUS:
    case MINUS:
    case MULT: {
      const tree_code c = x->code == PLUS ? tree_code::plus_expr : x->code == MINUS ? tree_code::minus_expr
                                                                                   : tree_code::mult_expr;
      return fold_or_build2(c, type, tree_of_rtx(type, XEXP(x, 0)), tree_of_rtx(type, XEXP(x, 1)));
    }
    case NEG: return fold_or_build1(tree_code::negate_expr, type, tree_of_rtx(type, XEXP(x, 0)));
    case ASHIFT:
      return fold_or_build2(tree_code::lshift_expr, type, tree_of_rtx(type, XEXP(x, 0)), tree_of_rtx(type, XEXP(x, 1)));
    case ASHIFTRT:
    case LSHIFTRT:
    case DIV:
    case UDIV: {
      // RTL carries signedness in the operation, trees carry it in the type. The operation is
      // therefore built in the signed or unsigned variant and converted back: a logical shift on a
      // signed type would otherwise become an arithmetic one.
      const bool isUnsigned = x->code == LSHIFTRT || x->code == UDIV;
      tree t = type;
      if (x->code == DIV && tree_code_of(type) == tree_code::real_type) t = type;
      else t = isUnsigned ? unsigned_variant_of_type(type) : signed_variant_of_type(type);
      const tree_code c = x->code == DIV || x->code == UDIV ? tree_code::trunc_div_expr : tree_code::rshift_expr;
      return fold_convert(type, fold_or_build2(c, t, tree_of_rtx(t, XEXP(x, 0)), tree_of_rtx(type, XEXP(x, 1))));
    }
    case SIGN_EXTEND:
    case ZERO_EXTEND: {
      // The operand is built in a type of its own narrower mode. That type's signedness makes the
      // conversion extend with zeros or with the sign; if no such type exists, the variable at the
      // end is used.
      tree t = lang_hooks.type_for_mode_hook(GET_MODE(XEXP(x, 0)), x->code == ZERO_EXTEND);
      if (t) return fold_convert(type, tree_of_rtx(t, XEXP(x, 0)));
      break;
    }
    case SYMBOL_REF: {
      // A symbol that knows its declaration becomes the address of that declaration, converted to
      // the wanted type.
      tree decl = SYMBOL_REF_DECL(x);
      if (decl) {
        tree address = build1_stat(tree_code::addr_expr, make_pointer_type(tree_type_of(decl)), decl);
        recompute_addr_expr_flags(address);
        return fold_convert(type, address);
      }
      break;
    }
    default: break;
  }
  // Values without a tree form, such as a register, are wrapped in a new variable whose RTL is x.
  // This is how expand_shift passes a count held in a register back through the tree interface.
  tree var = make_decl_node(tree_code::var_decl, nullptr, type);
  store_decl_rtl(var, x);
  return var;
}
