// A test-only evaluator of the GPU operations that the built-in sequences
// use, each taken as its mathematical meaning: registers hold four 32-bit
// components (a scalar register one, read as all four), float modes read
// the bits as single floats, a const_int is a raw bit pattern, comparisons
// give all ones or zero, movc and if_nz take nonzero as true. It runs the
// insn chain with its structured flow (if_nz, else, endif).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fe/emit_rtl.h"
#include "fe/real.h"
#include "fe/rtl.h"
#include "fe/rtl_core.h"

namespace qmtest {

using lanes = std::array<uint32_t, 4>;

// Bits move between float and integer through bit_cast, so NaN payloads and the sign of zero
// survive the trip through a lane.
inline uint32_t fbits(float f) { return std::bit_cast<uint32_t>(f); }
inline float fval(uint32_t b) { return std::bit_cast<float>(b); }
// Single precision to the IEEE half format (round to nearest even) and back.
inline uint32_t halfOf(float f) {
  const uint32_t b = std::bit_cast<uint32_t>(f), sign = (b >> 16) & 0x8000u, m = b & 0x7FFFFFu;
  const int biased = int((b >> 23) & 0xFF);
  if (biased == 0xFF) return sign | 0x7C00u | (m ? 0x200u : 0u);
  // Rebias from 127 to 15. Zero and single denormals have biased 0, so e is -112, the shift is 126
  // and they return as a signed zero below.
  const int e = biased - 127 + 15;
  if (e >= 31) return sign | 0x7C00u;
  // A result below the normal half range has no exponent field, so the implicit leading one must
  // be shifted in explicitly. 2^-15 gives e = 0, and 0x800000 >> 14 is 0x200, which is 512 *
  // 2^-24.
  const uint32_t full = e <= 0 ? m | 0x800000u : m;
  const int shift = e <= 0 ? 14 - e : 13;
  // Past a shift of 24 the magnitude is below 2^-25, less than half the smallest half denormal, so
  // it rounds to zero. Returning here also keeps the shifts below in range.
  if (shift > 24) return sign;
  uint32_t h = (e <= 0 ? 0u : uint32_t(e) << 10) | (full >> shift);
  const uint32_t rest = full & ((1u << shift) - 1), halfway = 1u << (shift - 1);
  // The increment may carry from the mantissa into the exponent, which is the right result:
  // 65520.0f gives h = 0x7BFF with rest exactly halfway, h is odd, and ++h makes 0x7C00, infinity.
  if (rest > halfway || (rest == halfway && (h & 1))) ++h;
  return sign | h;
}
inline float floatOfHalf(uint32_t h) {
  const int e = int((h >> 10) & 0x1F);
  const float m = float(h & 0x3FF);
  // Denormals are m * 2^-24. Normals put back the implicit 1024, so 0x3C00 has e = 15 and gives
  // 1024 * 2^-10 = 1.
  const float v = e == 0 ? std::ldexp(m, -24) : e == 31 ? (m != 0 ? NAN : INFINITY) : std::ldexp(m + 1024.0f, e - 25);
  return (h & 0x8000) ? -v : v;
}
inline lanes splat(float f) { return {fbits(f), fbits(f), fbits(f), fbits(f)}; }
inline lanes floats(float a, float b = 0, float c = 0, float d = 0) { return {fbits(a), fbits(b), fbits(c), fbits(d)}; }
inline lanes ints(int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
  return {uint32_t(a), uint32_t(b), uint32_t(c), uint32_t(d)};
}

// Seed registers and memory with set and setMem, call run, then inspect with get, f, i, reg or
// memWord. State is kept between runs. Registers and memory words that were not written read as
// zero, because the maps create them on first access.
class GpuEvaluator {
 public:
  // Stores the four lanes as given, whereas the rtx overload goes through write and so follows the
  // mode of its destination.
  void set(uint32_t regno, lanes v) { regs_[regno] = v; }
  void set(rtx reg, lanes v) { write(reg, v); }
  lanes get(rtx x) { return read(x); }
  lanes reg(uint32_t regno) { return regs_[regno]; }
  // Takes a whole expression as well as a register: read evaluates x against the current state,
  // then one lane is picked.
  float f(rtx x, int i = 0) { return fval(read(x)[i]); }
  int32_t i(rtx x, int k = 0) { return int32_t(read(x)[k]); }
  // Runs every insn of the current chain; an operation it does not know
  // fails the test.
  void run() {
    // One entry per open if_nz above a base of true; the top says whether sets take effect now.
    std::vector<bool> active{true};
    for (rtx insn = fetch_first_insn(); insn; insn = NEXT_INSN(insn)) {
      if (insn->code != INSN) continue;
      rtx p = PATTERN(insn);
      switch (GET_CODE(p)) {
        case IF_NZ: {
          const bool on = active.back();
          // A dead outer branch short-circuits the read and makes the inner one dead too.
          active.push_back(on && read(XEXP(p, 0))[0] != 0);
          conditions_.push_back(on && read(XEXP(p, 0))[0] != 0);
          break;
        }
        case ELSE: {
          active.pop_back();
          const bool outer = active.back();
          // The else arm runs when the enclosing code is active and the condition failed. With a
          // zero condition at top level, active goes {1,0}, then {1,1} here, then {1} at endif.
          active.push_back(outer && !conditions_.back());
          break;
        }
        case ENDIF:
          active.pop_back();
          conditions_.pop_back();
          break;
        case SET:
          // The source is evaluated in full before the write, so a set may use its own destination
          // as an operand.
          if (active.back()) write(XEXP(p, 0), read(XEXP(p, 1)));
          break;
        default: ADD_FAILURE() << "pattern code " << GET_RTX_NAME(p->code); break;
      }
    }
  }

 private:
  static bool isFloat(machine_mode m) {
    const mode_class c = GET_MODE_CLASS(m);
    return c == MODE_FLOAT || c == MODE_VECTOR_FLOAT;
  }
  static int units(machine_mode m) { return mode_is_vector(m) ? int(GET_MODE_NUNITS(m)) : 1; }
  // CONST_DOUBLE and CONST_INT are decided by their code alone, without looking at their mode.
  static bool floatOperand(rtx x) { return x->code == CONST_DOUBLE || (x->code != CONST_INT && isFloat(GET_MODE(x))); }

 public:
  // Memory by byte address, one 32-bit word each; each symbol has a base
  // address of its own, far from the others and from the frame's.
  uint32_t symbolAddress(const std::string& name) {
    auto it = symbols_.find(name);
    if (it != symbols_.end()) return it->second;
    // Bases follow the order of first use, 0x100000 then 0x200000, and the map keeps a symbol's
    // address the same for later lookups.
    const uint32_t a = 0x100000u * uint32_t(symbols_.size() + 1);
    symbols_[name] = a;
    return a;
  }
  void setMem(const std::string& symbol, uint32_t offset, uint32_t word) { mem_[symbolAddress(symbol) + offset] = word; }
  uint32_t memWord(uint32_t address) { return mem_[address]; }
  // Evaluates the address with the register values of the moment, so call it after run if the
  // sequence computes that address.
  uint32_t address(rtx mem) { return read(XEXP(mem, 0))[0]; }

 private:
  void write(rtx d, lanes v) {
    if (d->code == MEM) {
      const uint32_t a = read(XEXP(d, 0))[0];
      // Components are four bytes apart whatever their mode, and mem_ matches exact addresses: a
      // word stored at 0x100000 is not seen from 0x100002.
      for (int k = 0; k < units(GET_MODE(d)); ++k) mem_[a + 4 * k] = v[k];
      return;
    }
    if (d->code == REG) {
      lanes& r = regs_[REGNO(d)];
      // A scalar fills the four lanes; a vector write leaves the lanes beyond its width as they
      // were.
      if (units(GET_MODE(d)) == 1) r = {v[0], v[0], v[0], v[0]};
      else for (int k = 0; k < units(GET_MODE(d)); ++k) r[k] = v[k];
      return;
    }
    if (d->code == SUBREG && SUBREG_REG(d)->code == REG) {
      // The byte offset selects the lane, so byte 8 is lane 2, and the other lanes keep their
      // values.
      regs_[REGNO(SUBREG_REG(d))][(SUBREG_BYTE(d) / 4) & 3] = v[0];
      return;
    }
    ADD_FAILURE() << "destination code " << GET_RTX_NAME(d->code);
  }

  lanes read(rtx x) {
    switch (GET_CODE(x)) {
      case REG: {
        lanes r = regs_[REGNO(x)];
        if (units(GET_MODE(x)) == 1) r = {r[0], r[0], r[0], r[0]};
        return r;
      }
      case SYMBOL_REF: {
        const uint32_t a = symbolAddress(SYMBOL_NAME(x));
        return {a, a, a, a};
      }
      case CONST: return read(XEXP(x, 0));
      case MEM: {
        const uint32_t a = read(XEXP(x, 0))[0];
        lanes r{};
        for (int k = 0; k < units(GET_MODE(x)); ++k) r[k] = mem_[a + 4 * k];
        if (units(GET_MODE(x)) == 1) r = {r[0], r[0], r[0], r[0]};
        return r;
      }
      case SUBREG: {
        const uint32_t v = regs_[REGNO(SUBREG_REG(x))][(SUBREG_BYTE(x) / 4) & 3];
        return {v, v, v, v};
      }
      case CONST_INT: {
        // Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
        const uint32_t v = uint32_t(INTVAL(x));
        return {v, v, v, v};
      }
      case CONST_DOUBLE: {
        real_number value;
        // The constant's value lies in the rtx's own operand storage; copying it out avoids
        // reading that storage through another type.
        std::memcpy(&value, x->fld, sizeof value);
        int64_t words[4] = {};
        // Converted as SFmode whatever the constant's own mode, since a lane holds a single float.
        real_to_target(words, &value, SFmode);
        const uint32_t v = uint32_t(words[0]);
        return {v, v, v, v};
      }
      case CONST_VECTOR: {
        lanes r{};
        for (int k = 0; k < XVECLEN(x, 0) && k < 4; ++k) r[k] = read(XVECEXP(x, 0, k))[0];
        return r;
      }
      default: break;
    }
    const rtx_code c = GET_CODE(x);
    const machine_mode m = GET_MODE(x);
    const int n = GET_RTX_LENGTH(c);
    // Up to three operands are evaluated before the dispatch, so both arms of a movc are read
    // whichever is chosen.
    lanes a = n > 0 ? read(XEXP(x, 0)) : lanes{}, b = n > 1 ? read(XEXP(x, 1)) : lanes{},
          cc = n > 2 ? read(XEXP(x, 2)) : lanes{};
    // The operands count as well as the result, because a comparison of floats can have an integer
    // mode. Taken as signed integers, the bits of -1.0 (0xBF800000) are less than those of -2.0
    // (0xC0000000), the wrong order for floats.
    const bool fl = isFloat(m) || (n > 0 && floatOperand(XEXP(x, 0))) || (n > 1 && floatOperand(XEXP(x, 1)));
    auto F = [](uint32_t v) { return fval(v); };
    auto dot = [&](int k) {
      float s = 0;
      for (int j = 0; j < k; ++j) s += F(a[j]) * F(b[j]);
      return splat(s);
    };
    auto nrm = [&](int k) {
      float s = 0;
      for (int j = 0; j < k; ++j) s += F(a[j]) * F(a[j]);
      const float inv = 1.0f / std::sqrt(s);
      lanes r{};
      // The length comes from the first k components but the four lanes are scaled; a narrower
      // destination drops the rest in write. With k = 2, (3, 4) gives (0.6, 0.8), and a zero
      // vector gives NaN.
      for (int j = 0; j < 4; ++j) r[j] = fbits(F(a[j]) * inv);
      return r;
    };
    switch (c) {
      case DP2: return dot(2);
      case DP3: return dot(3);
      case DP4: return dot(4);
      case NRM2: return nrm(2);
      case NRM3: return nrm(3);
      case NRM4: return nrm(4);
      case CRS3:
        return floats(F(a[1]) * F(b[2]) - F(a[2]) * F(b[1]), F(a[2]) * F(b[0]) - F(a[0]) * F(b[2]),
                      F(a[0]) * F(b[1]) - F(a[1]) * F(b[0]));
      case ANY: return ints(a[0] || a[1] || a[2] || a[3] ? -1 : 0);
      default: break;
    }
    lanes r{};
    // Four lanes are computed whatever the width of the mode; write discards the surplus.
    for (int k = 0; k < 4; ++k) {
      const float x0 = F(a[k]), x1 = F(b[k]), x2 = F(cc[k]);
      const int32_t i0 = int32_t(a[k]), i1 = int32_t(b[k]);
      const uint32_t u0 = a[k], u1 = b[k];
      auto fr = [&](float v) { r[k] = fbits(v); };
      auto tf = [&](bool t) { r[k] = t ? ~0u : 0u; };
      switch (c) {
        // Integer arithmetic is done unsigned, so it wraps without signed overflow and the low 32
        // bits serve both signednesses. The void cast gives both arms of the conditional the same
        // type, as fr returns nothing.
        case PLUS: fl ? fr(x0 + x1) : void(r[k] = u0 + u1); break;
        case MINUS: fl ? fr(x0 - x1) : void(r[k] = u0 - u1); break;
        case MULT: fl ? fr(x0 * x1) : void(r[k] = u0 * u1); break;
        case DIV: fr(x0 / x1); break;
        case MAD: fr(x0 * x1 + x2); break;
        // Floored modulo takes the sign of the divisor: -1 mod 3 is 2, where std::fmod would give
        // -1.
        case MOD: fr(x0 - x1 * std::floor(x0 / x1)); break;
        case SMIN: fl ? fr(std::fmin(x0, x1)) : void(r[k] = uint32_t(std::min(i0, i1))); break;
        case SMAX: fl ? fr(std::fmax(x0, x1)) : void(r[k] = uint32_t(std::max(i0, i1))); break;
        case UMIN: r[k] = std::min(u0, u1); break;
        case UMAX: r[k] = std::max(u0, u1); break;
        case ABS: fl ? fr(std::fabs(x0)) : void(r[k] = uint32_t(i0 < 0 ? -i0 : i0)); break;
        case SIGN: fr(x0 > 0 ? 1.0f : x0 < 0 ? -1.0f : 0.0f); break;
        case SQRT: fr(std::sqrt(x0)); break;
        case RSQ: fr(1.0f / std::sqrt(x0)); break;
        case POW: fr(std::pow(x0, x1)); break;
        case EXP: fr(std::exp2(x0)); break;
        case LOG: fr(std::log2(x0)); break;
        case EXPE: fr(std::exp(x0)); break;
        case LOGE: fr(std::log(x0)); break;
        case SIN: fr(std::sin(x0)); break;
        case COS: fr(std::cos(x0)); break;
        case FRC: fr(x0 - std::floor(x0)); break;
        // Relies on the default rounding mode of the process, under which 2.5 goes to 2.
        case ROUND_NE: fr(std::nearbyint(x0)); break;
        case ROUND_NI: fr(std::floor(x0)); break;
        case ROUND_PI: fr(std::ceil(x0)); break;
        case ROUND_Z: fr(std::trunc(x0)); break;
        case FTOI:
          // NaN fails the range comparisons and must be caught first. The limits saturate because
          // converting an out-of-range float is undefined in C++; 2^31 is the bound since
          // 2147483647 has no exact float.
          r[k] = std::isnan(x0) ? 0u
                 : x0 >= 2147483648.0f ? 0x7FFFFFFFu
                 : x0 < -2147483648.0f ? 0x80000000u
                                       : uint32_t(int32_t(x0));
          break;
        case ITOF: fr(float(i0)); break;
        case UTOF: fr(float(u0)); break;
        case FTOU: r[k] = std::isnan(x0) || x0 <= 0 ? 0u : x0 >= 4294967296.0f ? ~0u : uint32_t(x0); break;
        // Shifting a 32-bit value by 32 or more is undefined in C++, so such counts are given zero
        // here.
        case ASHIFT: r[k] = u1 >= 32 ? 0u : u0 << u1; break;
        case LSHIFTRT: r[k] = u1 >= 32 ? 0u : u0 >> u1; break;
        // The first operand is the edge, and a value equal to it gives 1.
        case STEP: fr(x1 < x0 ? 0.0f : 1.0f); break;
        case MIX: fr(x0 + (x1 - x0) * x2); break;
        // Chosen per lane on raw bits, so it serves both float and integer data; a condition of
        // -0.0 has a nonzero pattern and counts as true.
        case MOVC: r[k] = u0 ? b[k] : cc[k]; break;
        case LT: fl ? tf(x0 < x1) : tf(i0 < i1); break;
        case LE: fl ? tf(x0 <= x1) : tf(i0 <= i1); break;
        case GT: fl ? tf(x0 > x1) : tf(i0 > i1); break;
        case GE: fl ? tf(x0 >= x1) : tf(i0 >= i1); break;
        // Bits and floats differ here: 0.0 equals -0.0 as floats, and a NaN does not equal itself.
        case EQ: fl ? tf(x0 == x1) : tf(u0 == u1); break;
        case NE: fl ? tf(x0 != x1) : tf(u0 != u1); break;
        case LTU: tf(u0 < u1); break;
        case LEU: tf(u0 <= u1); break;
        case GTU: tf(u0 > u1); break;
        case GEU: tf(u0 >= u1); break;
        case IOR: r[k] = u0 | u1; break;
        case F32TOF16: r[k] = halfOf(x0); break;
        case F16TOF32: fr(floatOfHalf(u0 & 0xFFFFu)); break;
        case AND: r[k] = u0 & u1; break;
        // Returns on the first lane, so an unknown operation is reported once per evaluation
        // instead of four times.
        default: ADD_FAILURE() << "operation " << GET_RTX_NAME(c); return r;
      }
    }
    return r;
  }

  std::map<uint32_t, lanes> regs_;
  std::map<uint32_t, uint32_t> mem_;
  std::map<std::string, uint32_t> symbols_;
  // Conditions of the open if_nz blocks, kept apart from the active stack because else needs the
  // condition after its active entry is popped. Balanced flow leaves it empty for the next run.
  std::vector<bool> conditions_;
};

}  // namespace qmtest
