// Compares (float, signed and unsigned), compare-and-select, movc, the
// float/integer conversions, rounding, isInf/isNan, and the short fixed
// sequences of sqrt, dp2, SM4 sincos and SM1-3 expp; and the immediate
// constant buffer that customData carries.
#include "shaderbackend/compile/emit.h"
#include "shaderbackend/ir/regvalues.h"
#include "shaderbackend/isa/hw_opcodes.h"
#include "shaderbackend/lowering/emitters.h"
#include "shaderbackend/lowering/integer_compare.h"
#include "shaderbackend/lowering/lower_slots.h"
#include "il_scratch.h"

using namespace ilscratch;

namespace {

// Condition codes that travel in the control field of the copy handed to scLowerSetp, which keeps
// only the low three bits, so a code must stay within 0 to 7. The numbers match kCondGt, kCondGe,
// kCondLt and kCondNe in compound.cpp and have to change together with them.
enum Condition : uint32_t { kGt = 1, kEq = 2, kGe = 3, kLt = 4, kNe = 5 };

// Predicate registers: the compare-and-select scratch, and the V and NaN
// condition flags a flag-writing instruction leaves behind.
constexpr uint32_t kSelectPredicate = 3073, kFlagV = 4358, kFlagNan = 4360;

// Handed over as the immediate second source of the conversion. Signed and unsigned conversions
// share one word per direction; the choice of emitter in convert tells them apart.
constexpr uint32_t kFltfxControl = 0x47C0, kFxtflControl = 0x7C0;
// The IEEE single-precision bits of 1.0, because immediates are given as raw bits.
constexpr uint32_t kOneBits = 0x3F800000;
constexpr uint32_t kCustomDataIcb = 3;

// The per-component compare of sources 0 and 1 with condition `condition`
// into destination `dst` (narrowed to component c by the caller).
int compareComponent(ScHost* host, const ScIlInstruction* il, const ScIlDestOperand& dst,
                     uint32_t c, uint32_t condition, ScInstruction** cursor) {
  // The copy keeps the decoded opcode, which scLowerSetp needs to choose between an integer and a
  // float compare.
  ScIlInstruction w = *il;
  w.presence = kPresence2;
  w.dst[0] = dst;
  // The outcome is a truth value and not a number to be clamped, so a result modifier of the
  // instruction is dropped.
  w.dst[0].resultFlags = 0;
  w.dst[1] = ScIlDestOperand{};
  // Both sources are reduced to component c, so that lanes are compared pairwise whatever single
  // component the destination has.
  setSource(w, 0, broadcast(il->slot[0], c));
  setSource(w, 1, broadcast(il->slot[1], c));
  w.control = condition;
  return scLowerSetp(host, &w, cursor);
}

// Component c of the compare-and-select scratch predicate.
ScIlDestOperand predicateDest(uint32_t c) {
  // The four components share one predicate register with one bit each: component 2 is written
  // through mask 4 and later read back by selecting component 2.
  return tempDest(kTypePredicate, kSelectPredicate, 1u << c);
}

// Emits a conversion as a two-source instruction whose second source is the control word. Signed
// forms go through the marking emitter and unsigned forms through the ordinary one; nothing else
// differs between them.
int convert(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t opcode,
            uint32_t control, bool isSigned) {
  if (!il) return 0;
  ScIlInstruction w = *il;
  w.presence = kPresence2;
  setSource(w, 1, immediateX(control));
  // ORed in, so that flags already on the destination survive. The integer-to-float direction gets
  // no added flag.
  if (opcode == schw::kFltfx) w.dst[0].resultFlags |= kScResultSaturate;
  if (!isSigned) return scEmitBinary(host, &w, opcode, cursor);
  if ((w.dst[0].writeMask & 0xF) == 0) return 1;  // no signed mark left on the cursor
  return scEmitBinaryMarked(host, &w, opcode, cursor);
}

// FMOV of source 0 with the condition-flag write into a temporary, then
// the flag predicate into the destination, per component.
int classify(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t flag) {
  if (!il) return 0;
  for (uint32_t c = 0; c < 4; ++c) {
    // An empty write mask therefore emits nothing and still returns 1.
    if (!(il->dst[0].writeMask >> c & 1)) continue;
    // The temporary only gives the FMOV somewhere to write. Its value is not read here; the flag
    // the FMOV leaves behind is the real result.
    const uint32_t t = scNewTempRegisterId(il->state);
    // The cursor has to point at an instruction, because that instruction's group flags are
    // changed before the FMOV is emitted.
    if (!cursor || !*cursor) return 0;
    (*cursor)->groupFlags |= kScGroupCarry;
    ScIlInstruction test = *il;
    test.presence = kPresence1;
    test.dst[0] = tempDest(kTypeTemp, t, 1u << c);
    if (!scEmitFmov(host, &test, cursor)) return 0;
    // This move must follow its FMOV directly. The next component's FMOV writes the same flag
    // again, so a batch of tests followed by a batch of moves would give every component the last
    // answer.
    ScIlInstruction mov = *il;
    mov.presence = kPresence1;
    mov.dst[0] = narrowed(il->dst[0], 1u << c);
    setSource(mov, 0, registerOperand(kTypePredicate, flag, 0));
    if (!scLowerMov(host, &mov, cursor)) return 0;
  }
  return 1;
}

}  // namespace

// Emits one compare per enabled component, straight into the destination. Mask 0b0101 gives
// compares for components 0 and 2; an empty mask emits nothing and succeeds. A failure stops at
// once, with the earlier compares already emitted.
int scLowerCompare(ScHost* host, ScIlInstruction* il, ScInstruction** cursor, uint32_t condition) {
  if (!il || !il->state) return 0;
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(il->dst[0].writeMask >> c & 1)) continue;
    if (!compareComponent(host, il, narrowed(il->dst[0], 1u << c), c, condition, cursor)) return 0;
  }
  return 1;
}

// Writes one of two raw 32-bit values per component. Both values are loaded once into temporaries,
// then each enabled component gets a compare into its predicate bit and a select on that bit.
int scLowerCompareSelect(ScHost* host, ScIlInstruction* il, ScInstruction** cursor,
                         uint32_t condition, uint32_t whenTrue, uint32_t whenFalse) {
  if (!il || !il->state) return 0;
  const uint32_t a = scNewTempRegisterId(il->state), b = scNewTempRegisterId(il->state);
  // Pairs each temporary with its value: a holds the result for true, b the result for false.
  const uint32_t values[2][2] = {{a, whenTrue}, {b, whenFalse}};
  for (const auto& v : values) {
    ScIlInstruction m = *il;
    m.presence = kPresence1;
    // Only component x is loaded, which is why the selects below read component 0 of both
    // temporaries for every lane.
    m.dst[0] = tempDest(kTypeTemp, v[0], 1);
    m.dst[1] = ScIlDestOperand{};
    setSource(m, 0, immediateX(v[1]));
    if (!scEmitMovImm(host, &m, cursor)) return 0;
  }
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(il->dst[0].writeMask >> c & 1)) continue;
    if (!compareComponent(host, il, predicateDest(c), c, condition, cursor)) return 0;
    ScIlInstruction sel = *il;
    sel.presence = kPresence3;
    sel.dst[0] = narrowed(il->dst[0], 1u << c);
    // whenTrue and whenFalse must arrive bit for bit. Without the saturate flag scEmitSelect also
    // stays on its single-SEL path.
    sel.dst[0].resultFlags = 0;
    sel.dst[1] = ScIlDestOperand{};
    // SEL takes source 0 when the predicate is set, so the temporary for true has to come first.
    setSource(sel, 0, registerOperand(kTypeTemp, a, 0));
    setSource(sel, 1, registerOperand(kTypeTemp, b, 0));
    setSource(sel, 2, registerOperand(kTypePredicate, kSelectPredicate, c));
    if (!scEmitSelect(host, &sel, cursor)) return 0;
  }
  return 1;
}

// The compare opcodes. The forwarding handlers keep the decoded opcode, so
// scLowerSetp picks the compare instruction by the decoded opcode.
int scLowerIeq(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerCompare(host, il, cursor, kEq);
}
int scLowerIne(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerCompare(host, il, cursor, kNe);
}
// The float and the signed less-than forward here as well, so changing this condition changes all
// three.
int scLowerUlt(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerCompare(host, il, cursor, kLt);
}
// Also reached from scLowerGe and scLowerIge, so all three greater-or-equal forms depend on this
// condition.
int scLowerUge(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerCompare(host, il, cursor, kGe);
}
int scLowerSgt(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerCompare(host, il, cursor, kGt);
}
int scLowerEq(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerIeq(host, il, cursor);
}
int scLowerSne(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerIne(host, il, cursor);
}
int scLowerLt(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerUlt(host, il, cursor);
}
int scLowerGe(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerUge(host, il, cursor);
}
int scLowerIlt(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerUlt(host, il, cursor);
}
int scLowerIge(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerUge(host, il, cursor);
}

// destination = source 0 != 0 ? source 1 : source 2, per component.
int scLowerMovc(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const ScIlOperand& cond = il->slot[0];
  for (uint32_t c = 0; c < 4; ++c) {
    if (!(il->dst[0].writeMask >> c & 1)) continue;
    const ScIlDestOperand d = narrowed(il->dst[0], 1u << c);
    if (isImmediate(cond)) {
      // A known condition picks the source.
      const uint32_t from = immediateFor(cond, c) != 0 ? 1 : 2;
      // No compare is needed here: a nonzero condition component reduces the select to a move of
      // source 1, a zero one to a move of source 2. The choice is made per component, so one
      // instruction can mix both.
      ScIlInstruction mov = *il;
      mov.presence = kPresence1;
      mov.dst[0] = d;
      setSource(mov, 0, il->slot[from]);
      if (!scLowerMov(host, &mov, cursor)) return 0;
      continue;
    }
    const ScIlOperand &s1 = il->slot[1], &s2 = il->slot[2];
    // Both choices give the same value in this component, so the condition cannot matter and a
    // move replaces the compare and select. Constants that agree in x but differ in y take this
    // path for x only.
    if (isImmediate(s1) && isImmediate(s2) && immediateFor(s1, c) == immediateFor(s2, c)) {
      ScIlInstruction mov = *il;
      mov.presence = kPresence1;
      mov.dst[0] = d;
      setSource(mov, 0, s1);
      if (!scEmitFmov(host, &mov, cursor)) return 0;
      continue;
    }
    // The general case tests the condition against zero into predicate bit c and then selects on
    // that bit, so the test has to be emitted before the select.
    ScIlInstruction test = *il;
    test.presence = kPresence2;
    test.dst[0] = predicateDest(c);
    test.dst[1] = ScIlDestOperand{};
    setSource(test, 0, broadcast(cond, c));
    setSource(test, 1, immediateX(0));
    test.control = kNe;
    if (!scLowerSetp(host, &test, cursor)) return 0;
    ScIlInstruction sel = *il;
    sel.presence = kPresence3;
    // The destination keeps its result flags here, unlike in scLowerCompareSelect; for a
    // saturating destination scEmitSelect adds a move after the SEL.
    sel.dst[0] = d;
    sel.dst[1] = ScIlDestOperand{};
    setSource(sel, 0, s1);
    setSource(sel, 1, s2);
    setSource(sel, 2, registerOperand(kTypePredicate, kSelectPredicate, c));
    if (!scEmitSelect(host, &sel, cursor)) return 0;
  }
  return 1;
}

int scLowerFtoi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return convert(host, il, cursor, schw::kFltfx, kFltfxControl, true);
}
int scLowerFtou(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return convert(host, il, cursor, schw::kFltfx, kFltfxControl, false);
}
int scLowerItof(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return convert(host, il, cursor, schw::kFxtfl, kFxtflControl, true);
}
int scLowerUtof(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return convert(host, il, cursor, schw::kFxtfl, kFxtflControl, false);
}
// Kept identical to scLowerItof by forwarding, so a change there applies here too.
int scLowerItofTwin(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return scLowerItof(host, il, cursor);
}

// The four rounding handlers differ only in the opcode, which carries the rounding direction. A
// null instruction reports failure.
int scLowerRoundNe(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitUnary(host, il, schw::kRoundNe, cursor) : 0;
}
int scLowerRoundNi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitUnary(host, il, schw::kRoundNi, cursor) : 0;
}
int scLowerRoundPi(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitUnary(host, il, schw::kRoundPi, cursor) : 0;
}
int scLowerRoundZ(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return il ? scEmitUnary(host, il, schw::kRoundZ, cursor) : 0;
}

// sqrt x = 1 / rsq x; a saturating destination saturates the RCP only.
int scLowerSqrt(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  ScIlInstruction w = *il;
  // The RSQ result must not be clamped. For x = 0.25 it is 2; saturating that to 1 would make the
  // RCP return 1 instead of 0.5.
  w.dst[0].resultFlags = 0;
  if (!scEmitUnary(host, &w, schw::kRsq, cursor)) return 0;
  // The destination itself holds the intermediate value, so no temporary is needed. The RCP reads
  // it back with the same index and index0 that the RSQ wrote.
  ScIlOperand self = registerOperand(il->dst[0].type, il->dst[0].index);
  self.index0 = il->dst[0].index0;
  setSource(w, 0, self);
  w.dst[0].resultFlags = il->dst[0].resultFlags;
  return scEmitUnary(host, &w, schw::kRcp, cursor);
}

// Immediate operands of both sources are put into temporaries first, then the shared dot product
// runs over two components with no third source added.
int scLowerDp2(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il) return 0;
  if (!scImmediateToTemp(host, il, 0, cursor) || !scImmediateToTemp(host, il, 1, cursor)) return 0;
  return scLowerDotProduct(host, il, cursor, 2, 0);
}

// Destination 0 the sine, destination 1 the cosine; the angle is copied
// first so that writing the sine cannot overwrite it.
int scLowerSincosSm4(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state) return 0;
  const uint32_t t = scNewTempRegisterId(il->state);
  ScIlInstruction copy = *il;
  copy.presence = kPresence1;
  // All four components are copied, since each written result component may take its angle from a
  // different one.
  copy.dst[0] = tempDest(kTypeTemp, t, 0xF);
  copy.dst[1] = ScIlDestOperand{};
  if (!scLowerMov(host, &copy, cursor)) return 0;

  ScIlInstruction w = *il;
  setSource(w, 0, registerOperand(kTypeTemp, t));
  // Either half is skipped when its write mask is empty. The argument after the cursor picks the
  // function: 0 for the sine, 1 for the cosine.
  if ((w.dst[0].writeMask & 0xF) && !scLowerSinCosCommon(host, &w, cursor, 0, 1)) return 0;
  // The cosine is produced by the same helper through destination 0, so the second destination is
  // moved there and its old place cleared.
  w.dst[0] = il->dst[1];
  w.dst[1] = ScIlDestOperand{};
  if ((w.dst[0].writeMask & 0xF) && !scLowerSinCosCommon(host, &w, cursor, 1, 1)) return 0;
  return 1;
}

// expp: z = 2^s, x = 2^floor(s), y = s - floor(s), w = 1, with s the
// source's w component; later vertex programs and pixel programs take exp.
int scLowerExpp(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || !il->state || !host) return 0;
  // Version words above this bound are vertex programs from 2.0 (0xFFFE0200) upward and all pixel
  // programs (0xFFFF....). On kScDeviceKind they still take the partial-result sequence below.
  if (il->state->versionWord > 0xFFFE01FFu && host->deviceKind != kScDeviceKind)
    return scLowerExp(host, il, cursor);
  const uint32_t t = scNewTempRegisterId(il->state);
  const uint32_t mask = il->dst[0].writeMask & 0xF;
  const ScIlOperand s = broadcast(il->slot[0], 3);
  const ScIlOperand floorS = registerOperand(kTypeTemp, t, 0);
  // Builds a one-source copy for one step. The component argument is a mask bit (1, 2, 4 or 8) and
  // not an index, and it is ignored when the step writes the temporary.
  auto step = [&](uint32_t component, bool toTemp) {
    ScIlInstruction w = *il;
    w.presence = kPresence1;
    w.dst[0] = toTemp ? tempDest(kTypeTemp, t, 1) : narrowed(il->dst[0], component);
    w.dst[1] = ScIlDestOperand{};
    return w;
  };
  if (mask & 4) {
    ScIlInstruction w = step(4, false);
    setSource(w, 0, s);
    if (!scLowerExp(host, &w, cursor)) return 0;
  }
  {
    // The floor goes to the temporary whatever the mask, because both x and y are built from it.
    // For s = 2.75 it is 2, giving x = 4, y = 0.75 and z of about 6.73.
    ScIlInstruction w = step(0, true);
    setSource(w, 0, s);
    if (!scLowerRoundNi(host, &w, cursor)) return 0;
  }
  if (mask & 1) {
    ScIlInstruction w = step(1, false);
    setSource(w, 0, floorS);
    if (!scLowerExp(host, &w, cursor)) return 0;
  }
  if (mask & 2) {
    ScIlInstruction w = step(2, false);
    // The subtraction needs two sources, so the one-source presence set by step is replaced.
    w.presence = kPresence2;
    setSource(w, 0, s);
    setSource(w, 1, floorS);
    if (!scLowerSub(host, &w, cursor)) return 0;
  }
  if (mask & 8) {
    ScIlInstruction w = step(8, false);
    setSource(w, 0, immediateX(kOneBits));
    if (!scEmitMovImm(host, &w, cursor)) return 0;
  }
  return 1;
}

int scLowerIsInf(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return classify(host, il, cursor, kFlagV);
}
int scLowerIsNan(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  return classify(host, il, cursor, kFlagNan);
}

// Returns 1 only for the immediate constant buffer class; a null instruction or another class
// gives 0.
int scCheckCustomData(ScHost*, ScIlInstruction* il) {
  return il && il->customClass == kCustomDataIcb ? 1 : 0;
}

// Hands the immediate constant buffer over in constant slot 15, which the
// hardware layer uploads; the program body keeps the element view that the
// folding and the relative reads use.
int scLowerCustomData(ScHost* host, ScIlInstruction* il, ScInstruction** cursor) {
  if (!il || il->customClass != kCustomDataIcb || !il->state || !il->state->program) return 0;
  // The declaration goes first, so that a failure leaves the program's buffer fields as they were.
  if (!scLowerDclImmediateConstantBuffer(host, il, cursor)) return 0;
  ScProgram* p = il->state->program;
  // Four units of customLength make one element, so a length of 32 gives 8 elements; a remainder
  // is dropped.
  p->icbElements = il->customLength / 4;
  p->icbData = il->customData;
  return 1;
}
