// The reference evaluator's operations, compiled optimised in every build:
// the value checks run it over every value of many expressions.
#include "rtl_evaluator.h"

#include <cmath>
#include <cstring>

namespace qmtest {

// Evaluates an expression by recursion and returns its component bits masked to the result mode.
// Constants, registers, subregs and conditionals are answered directly, comparisons go to compare,
// and the remaining codes with one to three plain operands evaluate those first and then run intOp
// or floatOp on each component. An undefined operand is returned at once, and a component helper
// that clears ok makes the whole result undefined. The register environment is only read here, so
// setReg has to run before eval.
rtl_value RtlEvaluator::eval(rtx x, machine_mode mode) {
  // The expression's own mode wins; the argument matters for modeless ones, so const_int -1 asked
  // for in QImode gives 255.
  if (GET_MODE(x) != VOIDmode) mode = GET_MODE(x);
  rtl_value r;
  r.units = mode_is_vector(mode) ? int(GET_MODE_NUNITS(mode)) : 1;
  const machine_mode cm = componentMode(mode);
  switch (x->code) {
    // Widening through s128 first carries the sign into the upper word, so -1 in TImode gives 128
    // one bits, not 64.
    case CONST_INT: r.c[0] = u128(s128(INTVAL(x))) & maskOf(cm); return r;
    case CONST_DOUBLE: {
      // The field bytes are read below as a real_number, so a request in a mode that is not float
      // stops here.
      if (!modeIsFloat(mode)) return undefined();
      real_number value;
      std::memcpy(&value, x->fld, sizeof value);
      if (mode == SFmode) {
        int64_t words[4] = {};
        real_to_target(words, &value, SFmode);
        // Only the low 32 bits are the SF image; the cast drops whatever lies above them in the
        // word.
        r.c[0] = uint32_t(words[0]);
      } else {
        r.c[0] = fromDouble(realToDouble(value));
      }
      return r;
    }
    case CONST_VECTOR:
      // Components beyond the vector's own elements keep their initial zero.
      for (int i = 0; i < r.units && i < XVECLEN(x, 0); ++i) {
        rtl_value e = eval(XVECEXP(x, 0, i), cm);
        if (!e.defined) return e;
        r.c[i] = e.c[0];
      }
      return r;
    case REG: {
      const std::array<u128, 4>* value = nullptr;
      // The array has a slot for every low register, so set_ tells whether it was given a value;
      // in the map a missing key says the same.
      if (REGNO(x) < kDirect) {
        if (set_[REGNO(x)]) value = &direct_[REGNO(x)];
      } else if (auto it = regs_.find(REGNO(x)); it != regs_.end()) {
        value = &it->second;
      }
      if (!value) return undefined();
      // Registers hold the bits as they were set and are cut on each read, so 0x1ff read in QImode
      // gives 0xff.
      for (int i = 0; i < r.units; ++i) r.c[i] = (*value)[i] & maskOf(cm);
      return r;
    }
    case SUBREG: {
      rtx inner = SUBREG_REG(x);
      const machine_mode im = GET_MODE(inner);
      if (mode_is_vector(mode) || mode_is_vector(im) || modeIsFloat(mode) || modeIsFloat(im))
        return undefined();
      // The part read must lie inside the inner value: SI at byte 4 of DI fits (4 + 4 = 8), at
      // byte 6 it does not.
      if (GET_MODE_SIZE(mode) + uint32_t(SUBREG_BYTE(x)) > GET_MODE_SIZE(im)) return undefined();
      rtl_value v = eval(inner, im);
      if (!v.defined) return v;
      // Byte 0 is the lowest byte, so SI at byte 4 of DI is the value shifted right by 32.
      r.c[0] = (v.c[0] >> (8 * SUBREG_BYTE(x))) & maskOf(mode);
      return r;
    }
    case IF_THEN_ELSE: {
      rtl_value c = eval(XEXP(x, 0), VOIDmode);
      if (!c.defined) return c;
      // Only the chosen arm is evaluated, so an undefined value in the other arm does no harm.
      return eval(c.c[0] != 0 ? XEXP(x, 1) : XEXP(x, 2), mode);
    }
    default: break;
  }
  const rtx_class cls = GET_RTX_CLASS(x->code);
  // Comparisons leave before the general path because their operand mode comes from the operands,
  // not from the result mode.
  if (cls == RTX_COMPARE || cls == RTX_COMM_COMPARE) return compare(x, mode);
  const char* format = GET_RTX_FORMAT(x->code);
  const int arity = int(std::strlen(format));
  if (arity < 1 || arity > 3) return undefined();
  for (int i = 0; i < arity; ++i)
    if (format[i] != 'e') return undefined();
  rtl_value ops[3];
  // A modeless operand takes the result mode, as the const_int in (plus:SI (reg:SI) (const_int 4))
  // does.
  machine_mode opModes[3] = {mode, mode, mode};
  for (int i = 0; i < arity; ++i) {
    if (GET_MODE(XEXP(x, i)) != VOIDmode) opModes[i] = GET_MODE(XEXP(x, i));
    ops[i] = eval(XEXP(x, i), opModes[i]);
    if (!ops[i].defined) return ops[i];
  }
  if (x->code == ZERO_EXTRACT || x->code == SIGN_EXTRACT) {
    // Width and position are read as signed so that negative ones can be refused; a width above
    // 127 is refused too, because the mask below shifts by it.
    const s128 w = signedOf(ops[1].c[0], opModes[1]), pos = signedOf(ops[2].c[0], opModes[2]);
    const s128 ow = GET_MODE_BITSIZE(opModes[0]);
    if (w <= 0 || pos < 0 || w + pos > ow || w > 127) return undefined();
    u128 bits = (ops[0].c[0] >> int(pos)) & ((u128(1) << int(w)) - 1);
    // Copies of the field's top bit fill everything above it: width 4 with bits 1010 becomes -6,
    // or 0xfa in QImode.
    if (x->code == SIGN_EXTRACT && ((bits >> int(w - 1)) & 1)) bits |= ~((u128(1) << int(w)) - 1);
    r.c[0] = bits & maskOf(mode);
    return r;
  }
  for (int i = 0; i < r.units; ++i) {
    u128 comps[3];
    // An operand with a scalar mode of its own supplies its single value to every component.
    for (int j = 0; j < arity; ++j)
      comps[j] = ops[j].units > 1 ? ops[j].c[i]
                                  : (mode_is_vector(opModes[j]) ? ops[j].c[i] : ops[j].c[0]);
    bool ok = true;
    const machine_mode om0 = componentMode(opModes[0]);
    const machine_mode om1 = componentMode(opModes[arity > 1 ? 1 : 0]);
    // A float on either side selects floatOp, so conversions in both directions go there and intOp
    // sees integers only.
    r.c[i] = modeIsFloat(cm) || modeIsFloat(om0) ? floatOp(x->code, cm, om0, comps, ok)
                                                 : intOp(x->code, cm, om0, om1, comps, ok);
    if (!ok) return undefined();
  }
  return r;
}

rtl_value RtlEvaluator::undefined() {
  rtl_value r;
  r.defined = false;
  return r;
}

double RtlEvaluator::realToDouble(const real_number& value) {
  int64_t words[4] = {};
  real_to_target(words, &value, DFmode);
  // Both words pass through uint32_t, so a set top bit in the low word cannot spread into the high
  // half.
  return asDouble((u128(uint32_t(words[1])) << 32) | uint32_t(words[0]));
}

// A vector comparison gives one truth value that needs every component to hold: EQ fails on one
// differing component, and NE needs all of them to differ.
rtl_value RtlEvaluator::compare(rtx x, machine_mode mode) {
  rtx a = XEXP(x, 0), b = XEXP(x, 1);
  // Either operand may be a modeless constant, so the mode is taken from whichever has one and
  // applied to both.
  machine_mode om = GET_MODE(a) != VOIDmode ? GET_MODE(a) : GET_MODE(b);
  rtl_value va = eval(a, om), vb = eval(b, om);
  if (!va.defined) return va;
  if (!vb.defined) return vb;
  rtl_value r;
  r.units = 1;
  bool truth = true;
  const int units = mode_is_vector(om) ? int(GET_MODE_NUNITS(om)) : 1;
  const machine_mode cm = componentMode(om);
  for (int i = 0; i < units; ++i) truth = truth && compareOne(x->code, cm, va.c[i], vb.c[i]);
  if (modeIsFloat(componentMode(mode))) {
    // In a float mode true is the image of 1.0, not the integer 1.
    r.c[0] = truth ? floatBits(1.0, componentMode(mode)) : 0;
  } else {
    r.c[0] = truth ? 1 : 0;
  }
  return r;
}

bool RtlEvaluator::compareOne(int code, machine_mode m, u128 a, u128 b) {
  if (modeIsFloat(m)) {
    const double x = floatValue(a, m), y = floatValue(b, m);
    // With a NaN on either side NE, UNORDERED and the UN codes hold and the other listed codes
    // fail.
    const bool un = std::isnan(x) || std::isnan(y);
    switch (code) {
      case EQ: return !un && x == y;
      case NE: return un || x != y;
      case LT: return !un && x < y;
      case LE: return !un && x <= y;
      case GT: return !un && x > y;
      case GE: return !un && x >= y;
      case UNORDERED: return un;
      case ORDERED: return !un;
      case UNEQ: return un || x == y;
      case UNLT: return un || x < y;
      case UNLE: return un || x <= y;
      case UNGT: return un || x > y;
      case UNGE: return un || x >= y;
      case LTGT: return !un && x != y;
      default: return false;
    }
  }
  // Both readings are needed: QImode 0xff is -1 for LT but 255 for LTU. Integers are never
  // unordered, so the UN codes act like the plain ones.
  const s128 sa = signedOf(a, m), sb = signedOf(b, m);
  const u128 ua = a & maskOf(m), ub = b & maskOf(m);
  switch (code) {
    case EQ:
    case UNEQ: return ua == ub;
    case NE:
    case LTGT: return ua != ub;
    case LT:
    case UNLT: return sa < sb;
    case LE:
    case UNLE: return sa <= sb;
    case GT:
    case UNGT: return sa > sb;
    case GE:
    case UNGE: return sa >= sb;
    case LTU: return ua < ub;
    case LEU: return ua <= ub;
    case GTU: return ua > ub;
    case GEU: return ua >= ub;
    case UNORDERED: return false;
    case ORDERED: return true;
    default: return false;
  }
}

u128 RtlEvaluator::intOp(int code, machine_mode m, machine_mode om0, machine_mode om1,
                         const u128* v, bool& ok) {
  const u128 mask = maskOf(m);
  const uint32_t w = GET_MODE_BITSIZE(m);
  // Each operand is cut to its own mode, which may differ from the result's in extensions,
  // truncations and shift counts.
  const u128 a = v[0] & maskOf(om0), b = v[1] & maskOf(om1);
  const s128 sa = signedOf(a, om0), sb = signedOf(b, om1);
  // The count is read as unsigned and is not reduced, so a QImode count of -1 is 255 and is
  // refused.
  auto count = [&]() -> int {
    const u128 c = b;
    if (c >= w) {
      ok = false;
      return 0;
    }
    return int(c);
  };
  switch (code) {
    case PLUS: return (a + b) & mask;
    case MINUS: return (a - b) & mask;
    case MULT: return (a * b) & mask;
    case NEG: return (0 - a) & mask;
    case NOT: return ~a & mask;
    case AND: return a & b & mask;
    case IOR: return (a | b) & mask;
    case XOR: return (a ^ b) & mask;
    case DIV:
    case MOD: {
      // Leaving the switch reaches the end of the function, which clears ok.
      if (b == 0) break;
      const s128 minimum = -(s128(1) << (w - 1));
      // The minimum divided by -1 wraps: in QImode -128 / -1 is 128, which is -128 again, with
      // remainder 0.
      if (w < 128 && sa == minimum && sb == -1) return code == DIV ? u128(sa) & mask : 0;
      // At 128 bits the host's signed division would overflow for the minimum, so the quotient is
      // an unsigned negation.
      if (w >= 128 && sb == -1) return code == DIV ? (0 - a) : 0;
      return u128(code == DIV ? sa / sb : sa % sb) & mask;
    }
    case UDIV:
      if (b == 0) break;
      return (a / b) & mask;
    case UMOD:
      if (b == 0) break;
      return (a % b) & mask;
    case SMIN: return u128(sa < sb ? sa : sb) & mask;
    case SMAX: return u128(sa > sb ? sa : sb) & mask;
    case UMIN: return (a < b ? a : b) & mask;
    case UMAX: return (a > b ? a : b) & mask;
    case ASHIFT: {
      const int c = count();
      return ok ? (a << c) & mask : 0;
    }
    case LSHIFTRT: {
      const int c = count();
      return ok ? (a >> c) & mask : 0;
    }
    case ASHIFTRT: {
      const int c = count();
      return ok ? u128(sa >> c) & mask : 0;
    }
    case ROTATE:
    case ROTATERT: {
      // Unlike a shift, a rotate reduces its count modulo the width. A right rotate becomes a left
      // one: QImode 1 right by 1 is left by 7, giving 0x80. A count of 0 returns early because w -
      // c would be the full width.
      int c = int(b % w);
      if (code == ROTATERT) c = int((w - c) % w);
      return c == 0 ? a : ((a << c) | (a >> (w - c))) & mask;
    }
    case SIGN_EXTEND: return u128(sa) & mask;
    case ZERO_EXTEND: return a & mask;
    case TRUNCATE: return a & mask;
    case ABS: return u128(sa < 0 ? -sa : sa) & mask;
    case FFS: return a == 0 ? 0 : u128(ctz128(a) + 1);
    case CLZ:
      if (a == 0) break;
      // Leading zeros are counted within the operand's mode, so SImode 1 gives 32 - 1 - 0 = 31.
      return u128(int(GET_MODE_BITSIZE(om0)) - 1 - bitIndex(a));
    case CTZ:
      if (a == 0) break;
      return u128(ctz128(a));
    case POPCOUNT: return u128(popcount128(a));
    case PARITY: return u128(popcount128(a) & 1);
    case BSWAP: {
      u128 out = 0;
      const uint32_t bytes = GET_MODE_SIZE(m);
      for (uint32_t i = 0; i < bytes; ++i)
        out |= ((a >> (8 * i)) & 0xff) << (8 * (bytes - 1 - i));
      return out;
    }
    case FLOAT:
    case UNSIGNED_FLOAT:
    case FIX:
    case UNSIGNED_FIX:
    default: break;
  }
  ok = false;
  return 0;
}

u128 RtlEvaluator::floatOp(int code, machine_mode m, machine_mode om, const u128* v, bool& ok) {
  if (modeIsFloat(m) && modeIsFloat(om)) {
    const double a = floatValue(v[0], om), b = floatValue(v[1], om);
    // The result mode picks between the host's single and double result, both computed beforehand.
    auto round = [&](double sf, double df) {
      return m == SFmode ? fromFloat(float(sf)) : fromDouble(df);
    };
    const float fa = float(a), fb = float(b);
    switch (code) {
      case PLUS: return round(fa + fb, a + b);
      case MINUS: return round(fa - fb, a - b);
      case MULT: return round(fa * fb, a * b);
      case DIV: return round(fa / fb, a / b);
      // Flipping the sign bit turns 0.0 into -0.0 and leaves a NaN's other bits alone; subtracting
      // from zero would not.
      case NEG: return m == SFmode ? v[0] ^ (u128(1) << 31) : v[0] ^ (u128(1) << 63);
      case ABS: return m == SFmode ? v[0] & 0x7fffffffu : v[0] & ~(u128(1) << 63);
      case SQRT: return round(std::sqrt(fa), std::sqrt(a));
      case FLOAT_EXTEND:
      case FLOAT_TRUNCATE: return floatBits(a, m);
      default: break;
    }
  } else if (modeIsFloat(m)) {  // integer to float
    const s128 s = signedOf(v[0], om);
    const u128 u = v[0] & maskOf(om);
    // For SF the integer goes straight to float. Through double it could round twice: 2^60 + 2^36
    // + 1 would lose the 1, become a tie and fall to 2^60 instead of 2^60 + 2^37.
    if (code == FLOAT) return floatBits(m == SFmode ? double(float(s)) : double(s), m);
    if (code == UNSIGNED_FLOAT) return floatBits(m == SFmode ? double(float(u)) : double(u), m);
  } else if (code == FIX || code == UNSIGNED_FIX) {  // float to integer, truncating
    const double a = std::trunc(floatValue(v[0], om));
    const double w = std::ldexp(1.0, int(GET_MODE_BITSIZE(m)) - (code == FIX ? 1 : 0));
    // The range is tested after truncation, lower bound included and upper excluded: FIX to QImode
    // takes -128.9 but not 128.0, and UNSIGNED_FIX takes -0.5 as 0.
    const bool fits = code == FIX ? (a >= -w && a < w) : (a >= 0 && a < w);
    if (!std::isnan(a) && fits) return u128(s128(a)) & maskOf(m);
  }
  ok = false;
  return 0;
}

// Index of the highest set bit, or -1 for zero, which CLZ rules out before calling.
int RtlEvaluator::bitIndex(u128 v) {
  const uint64_t hi = uint64_t(v >> 64);
  return hi ? 64 + int(std::bit_width(hi)) - 1 : int(std::bit_width(uint64_t(v))) - 1;
}

// The upper half counts only when the lower is empty; a zero value would give 128, so the callers
// handle zero first.
int RtlEvaluator::ctz128(u128 v) {
  const uint64_t lo = uint64_t(v);
  return lo ? std::countr_zero(lo) : 64 + std::countr_zero(uint64_t(v >> 64));
}

int RtlEvaluator::popcount128(u128 v) {
  return std::popcount(uint64_t(v)) + std::popcount(uint64_t(v >> 64));
}

}  // namespace qmtest
