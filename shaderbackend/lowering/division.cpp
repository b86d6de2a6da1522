// Division: the GPU has no divide instruction. Float division is a
// reciprocal and a multiply; unsigned division starts from a float
// reciprocal estimate and refines it by two integer correction steps; the
// signed idiv divides the magnitudes and applies the signs afterwards.
// Every step must succeed for the handler to succeed.
#include "shaderbackend/lowering/division.h"

#include <initializer_list>

#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

// Predicate registers of the compares: udiv's correction and zero test,
// idiv's sign selection.
constexpr uint32_t kUdivPredicate = 4353, kIdivPredicate = 4352;
constexpr uint32_t kFxtflControl = 0x7C0, kFltfxControl = 0x47C0;
constexpr uint32_t kCondGe = 3, kCondNe = 5;
// The reciprocal estimate is lowered by this many units of its bit pattern,
// so that the quotient estimates never exceed the true quotient.
constexpr uint32_t kRcpLowering = 3;
constexpr uint32_t kUpper24Bits = 0xFFFFFF00u;
constexpr uint32_t kMaskXYZW = 0xF;

// The udiv temporaries in the order they are taken.
enum UdivTemp : uint32_t {
  kTq, kTr, kTq1, kUnused, kTnf, kTdf, kTrc, kTm, kThi, kTlo, kTp, kTrf, kTQ, kTR, kUdivTemps
};
// The idiv temporaries A1 to A8.
enum IdivTemp : uint32_t { kA1, kA2, kA3, kA4, kA5, kA6, kA7, kA8, kIdivTemps };


struct Emitter {
  ScHost* host;
  const ScIlInstruction* base;
  ScInstruction** cursor;

  // One instruction writing `dest` from `sources` through the emitter of
  // its source count; an empty write mask emits nothing.
  int op(uint32_t opcode, const ScIlDestOperand& dest, std::initializer_list<ScIlOperand> sources,
         uint32_t control = 0) const {
    if ((dest.writeMask & 0xF) == 0) return 1;
    ScIlInstruction w = scratch(*base, dest, sources);
    w.control = control;
    if (opcode == schw::kFltfx) w.dst[0].resultFlags |= kScResultSaturate;
    switch (sources.size()) {
      case 1: return scEmitUnary(host, &w, opcode, cursor);
      case 2: return scEmitBinary(host, &w, opcode, cursor);
      case 3: return scEmitTernary(host, &w, opcode, cursor);
      default: return 0;
    }
  }
  int movImm(const ScIlDestOperand& dest, uint32_t value) const {
    if ((dest.writeMask & 0xF) == 0) return 1;
    ScIlInstruction w = scratch(*base, dest, {immediateX(value)});
    return scEmitMovImm(host, &w, cursor);
  }
  int fmov(const ScIlDestOperand& dest, const ScIlOperand& from) const {
    if ((dest.writeMask & 0xF) == 0) return 1;
    ScIlInstruction w = scratch(*base, dest, {from});
    return scEmitFmov(host, &w, cursor);
  }
};

// Destination d reduced to component k (nothing when d lacks k), keeping its
// register, type and result modifier.
ScIlDestOperand component(const ScIlDestOperand& d, uint32_t type, uint32_t index, uint32_t k) {
  ScIlDestOperand o = tempDest(type, index, d.writeMask & 1u << k);
  o.resultFlags = d.resultFlags;
  return o;
}

struct Udiv {
  Emitter e;
  ScIlInstruction* work;  // the working copy: sources 0 and 1 are registers
  uint32_t t[kUdivTemps];

  ScIlDestOperand at(uint32_t temp, uint32_t k) const { return tempDest(kTypeTemp, t[temp], 1u << k); }
  ScIlOperand read(uint32_t temp, uint32_t k) const { return registerOperand(kTypeTemp, t[temp], k); }
  ScIlOperand n(uint32_t k) const { return broadcast(work->slot[0], k); }
  ScIlOperand d(uint32_t k) const { return broadcast(work->slot[1], k); }

  // The low word of a * d into Tlo.k (the high word into Thi.k).
  int multiplyLow(const ScIlOperand& a, uint32_t k) const {
    ScIlInstruction w = scratch(*work, at(kThi, k), {a, d(k)});
    w.dst[1] = at(kTlo, k);
    return scLowerImul(e.host, &w, e.cursor);
  }

  // Tq.k and Tr.k: the quotient and remainder of n by d for a nonzero d.
  int general(uint32_t k) const {
    if (!e.movImm(at(kTm, k), kUpper24Bits) ||
        !e.op(schw::kAnd, at(kTm, k), {n(k), read(kTm, k)}) ||
        !e.op(schw::kFxtfl, at(kTnf, k), {read(kTm, k), immediateX(kFxtflControl)}) ||
        !e.op(schw::kFxtfl, at(kTdf, k), {d(k), immediateX(kFxtflControl)}) ||
        !e.op(schw::kRcp, at(kTrc, k), {read(kTdf, k)}) ||
        !e.op(schw::kIsubi, at(kTrc, k), {read(kTrc, k), immediateX(kRcpLowering)}) ||
        !e.op(schw::kFmul, at(kTp, k), {read(kTnf, k), read(kTrc, k)}) ||
        !e.op(schw::kFltfx, at(kTq, k), {read(kTp, k), immediateX(kFltfxControl)}) ||
        !multiplyLow(read(kTq, k), k) ||
        !e.op(schw::kIsub, at(kTr, k), {n(k), read(kTlo, k)}) ||
        !e.op(schw::kFxtfl, at(kTrf, k), {read(kTr, k), immediateX(kFxtflControl)}) ||
        !e.op(schw::kFmul, at(kTp, k), {read(kTrf, k), read(kTrc, k)}) ||
        !e.op(schw::kFltfx, at(kTq1, k), {read(kTp, k), immediateX(kFltfxControl)}) ||
        !e.op(schw::kIadd, at(kTq, k), {read(kTq, k), read(kTq1, k)}) ||
        !multiplyLow(read(kTq1, k), k) ||
        !e.op(schw::kIsub, at(kTr, k), {read(kTr, k), read(kTlo, k)}) ||
        !e.op(schw::kIcmp, tempDest(kTypePredicate, kUdivPredicate, 1u << k),
              {read(kTr, k), d(k)}, kCondGe))
      return 0;
    // The last correction, where the remainder is still at least d. It
    // replaces the instruction's own predicate only for these two steps.
    ScIlInstruction guarded = *work;
    guarded.predFlags = uint8_t((guarded.predFlags & ~kScPredicateNegated) | kScPredicated);
    guarded.predReg = kUdivPredicate;
    guarded.predSwizzle = k | k << 2 | k << 4 | k << 6;
    const Emitter g{e.host, &guarded, e.cursor};
    return g.op(schw::kIadd, at(kTq, k), {read(kTq, k), immediateX(1)}) &&
           g.op(schw::kIsub, at(kTr, k), {read(kTr, k), d(k)});
  }

  // A register divisor that holds 0 gives all bits set in both results.
  int zeroCheck(uint32_t k) const {
    const ScIlOperand predicate = registerOperand(kTypePredicate, kUdivPredicate);
    return e.op(schw::kIcmpi, tempDest(kTypePredicate, kUdivPredicate, 1u << k),
                {d(k), immediateX(0)}, kCondNe) &&
           e.op(schw::kSel, component(work->dst[0], kTypeTemp, t[kTQ], k),
                {read(kTq, k), immediateX(~0u), predicate}) &&
           e.op(schw::kSel, component(work->dst[1], kTypeTemp, t[kTR], k),
                {read(kTr, k), immediateX(~0u), predicate});
  }

  // Component k by the immediate divisor b.
  int byImmediate(uint32_t k, uint32_t b) const {
    const ScIlDestOperand q = component(work->dst[0], kTypeTemp, t[kTQ], k);
    const ScIlDestOperand r = component(work->dst[1], kTypeTemp, t[kTR], k);
    if (b == 0) return e.movImm(q, ~0u) && e.movImm(r, ~0u);
    if (b == 1) return e.op(schw::kMov, q, {n(k)}) && e.movImm(r, 0);
    if ((b & (b - 1)) == 0) {
      uint32_t s = 0;
      while ((b >> s) != 1) ++s;
      if (q.writeMask) {
        ScIlInstruction w = scratch(*work, q, {n(k), immediateX(s)});
        if (!scLowerUshr(e.host, &w, e.cursor)) return 0;
      }
      return e.op(schw::kAnd, r, {n(k), immediateX(b - 1)});
    }
    return general(k) && e.fmov(q, read(kTq, k)) && e.fmov(r, read(kTr, k));
  }
};

}  // namespace

int scLowerDiv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  // The reciprocal fills all four components of T, whatever the destination
  // writes.
  ScIlInstruction rcp = *il;
  rcp.presence = kPresence1;
  rcp.dst[0] = tempDest(kTypeTemp, t, kMaskXYZW);
  rcp.slot[0] = il->slot[1];
  rcp.slot[scIlIndexAddressSlot(0)] = il->slot[scIlIndexAddressSlot(1)];
  rcp.slot[scIlIndex0AddressSlot(0)] = il->slot[scIlIndex0AddressSlot(1)];
  if (!scLowerRcp(host, &rcp, cursor)) return 0;
  ScIlInstruction mul = *il;
  setSource(mul, 1, registerOperand(kTypeTemp, t));
  return scLowerMul(host, &mul, cursor);
}

int scLowerUdiv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  Udiv u{{host, nullptr, cursor}, nullptr, {}};
  for (uint32_t& id : u.t) id = scNewTempRegisterId(il->state);
  const bool immediateDivisor = isImmediate(il->slot[1]);
  uint32_t divisor[4] = {};
  for (uint32_t k = 0; k < 4; ++k) divisor[k] = immediateDivisor ? immediateFor(il->slot[1], k) : 0;

  ScIlInstruction work = *il;
  if (!scImmediateToTemp(host, &work, 0, cursor) || !scImmediateToTemp(host, &work, 1, cursor))
    return 0;
  u.work = &work;
  u.e.base = &work;

  const uint32_t written = (work.dst[0].writeMask | work.dst[1].writeMask) & 0xF;
  for (uint32_t k = 0; k < 4; ++k) {
    if (!(written >> k & 1)) continue;
    if (immediateDivisor ? !u.byImmediate(k, divisor[k]) : !(u.general(k) && u.zeroCheck(k)))
      return 0;
  }
  for (uint32_t d = 0; d < 2; ++d) {
    if (!(work.dst[d].writeMask & 0xF)) continue;
    if (!u.e.fmov(work.dst[d], registerOperand(kTypeTemp, u.t[d == 0 ? kTQ : kTR]))) return 0;
  }
  return 1;
}

int scLowerIdiv(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  uint32_t a[kIdivTemps];
  for (uint32_t& id : a) id = scNewTempRegisterId(il->state);
  const Emitter e{host, il, cursor};
  auto all = [&a](uint32_t i) { return tempDest(kTypeTemp, a[i], kMaskXYZW); };
  auto read = [&a](uint32_t i) { return registerOperand(kTypeTemp, a[i]); };
  const ScIlOperand predicate = registerOperand(kTypePredicate, kIdivPredicate);
  const ScIlDestOperand predicateAll = tempDest(kTypePredicate, kIdivPredicate, kMaskXYZW);

  // dest = -value: NOR of the value with itself, plus one.
  auto negate = [&](uint32_t dest, const ScIlOperand& value) {
    return e.op(schw::kNor, all(dest), {value, value}) &&
           e.op(schw::kIadd, all(dest), {read(dest), immediateX(1)});
  };
  // dest = (sign != 0) ? whenSet : whenClear.
  auto pick = [&](const ScIlDestOperand& dest, uint32_t sign, const ScIlOperand& whenSet,
                  const ScIlOperand& whenClear) {
    return e.op(schw::kIcmp, predicateAll, {read(sign), immediateX(0)}, kCondNe) &&
           e.op(schw::kSel, dest, {whenSet, whenClear, predicate});
  };
  // The magnitude of source `s` into `abs`, its sign word into `sign`.
  auto magnitude = [&](uint32_t s, uint32_t abs, uint32_t sign, uint32_t neg) {
    const ScIlOperand& v = il->slot[s];
    return e.op(schw::kAnd, all(abs), {v, immediateX(0x7FFFFFFFu)}) &&
           e.op(schw::kAnd, all(sign), {v, immediateX(0x80000000u)}) && negate(neg, v) &&
           pick(all(abs), sign, read(neg), read(abs));
  };
  if (!magnitude(0, kA3, kA4, kA7) || !magnitude(1, kA5, kA6, kA8)) return 0;

  ScIlInstruction div = scratch(*il, all(kA1), {read(kA3), read(kA5)});
  div.dst[1] = all(kA2);
  if (!scLowerUdiv(host, &div, cursor)) return 0;
  if (!e.op(schw::kXor, all(kA4), {read(kA4), read(kA6)})) return 0;

  // The quotient is negative when exactly one operand is (truncation toward
  // zero); the remainder takes the dividend's sign, A4 XOR A6 once more.
  ScIlDestOperand q = il->dst[0], r = il->dst[1];
  q.resultFlags = 0;
  r.resultFlags = 0;
  if ((q.writeMask & 0xF) && !(negate(kA7, read(kA1)) && pick(q, kA4, read(kA7), read(kA1))))
    return 0;
  if ((r.writeMask & 0xF) &&
      !(e.op(schw::kXor, all(kA5), {read(kA4), read(kA6)}) && negate(kA8, read(kA2)) &&
        pick(r, kA5, read(kA8), read(kA2))))
    return 0;
  return 1;
}
