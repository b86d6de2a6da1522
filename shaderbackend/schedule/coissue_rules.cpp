// The co-issue rules: per pairing class, which register types the chained
// instructions of a slot may read and write, which operand takes the
// previous instruction's result, and whether the read ports suffice. Chip
// type 17 has a table of its own. A rule may repair a slot (commuting
// sources, turning a second read of a register into a forwarded read) and
// records each repair in the candidate's operand transforms so that the
// committed group is rebuilt the same way.
#include <initializer_list>
#include <utility>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"
#include "shaderbackend/schedule/schedule.h"

namespace sc_coissue {
using ScCoissueRule = ::ScCoissueRule;
}
#include "shaderbackend/schedule/coissue_tables.h"

namespace {

constexpr uint32_t kChip17 = 17;
// Register type numbers as they appear in ScOperand::kind. Types 18 and 5 matter most below: 18
// marks an operand that goes through the forwarding path, and the sets are built around who may
// read or write it.
constexpr uint32_t tR = 0, tP = 2, tImm = 3, tIfwd = 5, tLr = 10, tCc = 11, tOpb = 12, tSfwd = 18,
                   t19 = 19, tLpc = 33;

// Sets of register types as bit masks (types 0-40).
using Set = uint64_t;
// The shift is defined only for types below 64, which is why in() tests the range before it calls
// this.
constexpr Set bit(uint32_t t) { return Set(1) << t; }
constexpr Set set(std::initializer_list<uint32_t> ts) {
  Set s = 0;
  for (uint32_t t : ts) s |= bit(t);
  return s;
}
// Destination sets. D1 has no SFWD and serves the last instruction of a slot, which has no
// successor to forward to; D3 adds SFWD for the instructions before it. D2 adds type 10 for a
// unit-3 head, and D2n is D2 for a head that stands alone.
constexpr Set D1 = set({tR, tP, tIfwd, tOpb, tLpc});
constexpr Set D3 = D1 | bit(tSfwd);
constexpr Set D2 = D3 | bit(tLr);
constexpr Set D2n = D2 & ~bit(tSfwd);
// Q4 and Q5 differ only in type 10. Most port checks use Q4 on chip type 17 and Q5 elsewhere, so a
// first instruction writing type 10 is restricted only outside chip type 17.
constexpr Set Q4 = set({tR, tP, tIfwd, tOpb});
constexpr Set Q5 = set({tR, tP, tIfwd, tLr, tOpb});
constexpr Set F = set({tR, tIfwd, tCc});
constexpr Set Fp = F | bit(tSfwd);
// kStandard accepts a forwarded source by type alone. With kPlain a forwarded source passes only
// if the caller also names the instruction it must come from.
constexpr Set kStandard = set({tR, tIfwd, tCc, tSfwd, t19});
constexpr Set kPlain = set({tR, tIfwd, tCc, t19});
constexpr Set kCoupled = set({tR, tIfwd, tOpb, tLpc});
constexpr Set kSelPlain = set({tR, tP, tIfwd, tCc, t19});        // R, P, IFWD, CC, 19
constexpr Set kUnit6Src = kSelPlain | bit(tLpc);                  // ... or LPC
// Leaves out R, IFWD and CC, the members of F. This is why the unit-6 rules commute an instruction
// whose source 0 is in F before they check it against this set.
constexpr Set kUnit6Src0 = set({tP, t19, tLpc});
constexpr Set kUnit6Src1 = set({tR, tP, tImm, tIfwd, tCc, t19, tLpc});
constexpr Set kBranchSrc0 = set({tR, tP, tIfwd, tCc});
constexpr Set kNone = 0;

// Types above 40 belong to no set. The range test comes first, so a large kind value cannot reach
// the shift in bit().
bool in(uint32_t type, Set s) { return type <= 40 && (s & bit(type)); }
uint32_t low(const ScInstruction* n) { return n->opcode & 0xFFFF; }
bool isSel(const ScInstruction* n) { return low(n) == 0x200; }
bool isMov(const ScInstruction* n) { return low(n) == 0x0ca6; }
bool isConstantLoad(const ScInstruction* n) { return low(n) >= 0x1000 && low(n) <= 0x1007; }
// A unitType above 7 counts as not assigned, and the unit is then taken from the opcode.
uint32_t unitOf(const ScInstruction* n) {
  return n->unitType <= 7 ? n->unitType : scOpcodeUnitType(n->opcode);
}
// Bits 17 and 18 of the opcode say whether sources 0 and 1 are read. Source 2 has no such bit and
// is derived from the low opcode: SEL (0x200) falls in the first range and reads it, MOV (0x0ca6)
// falls in neither and does not.
bool reads(const ScInstruction* n, uint32_t k) {
  if (k == 0) return n->opcode & 0x20000;
  if (k == 1) return n->opcode & 0x40000;
  return low(n) <= 0x3ff || (low(n) >= 0x180a && low(n) <= 0x180d);
}
uint32_t st(const ScInstruction* n, uint32_t k) { return n->src[k].kind; }
uint32_t dt(const ScInstruction* n) { return n->dst.kind; }

// Operand k of x takes y's result through the forwarding path of the slot:
// the register id and the kind it had both name y's destination.
bool readsResult(const ScInstruction* x, uint32_t k, const ScInstruction* y) {
  return y && x->src[k].kind == tSfwd && x->src[k].reg == y->dst.reg &&
         x->src[k].savedKind == y->dst.savedKind;
}
// Source k (when read) has a type of s, or reads `from` when that is given.
bool srcOk(const ScInstruction* x, uint32_t k, Set s, const ScInstruction* from = nullptr) {
  return !reads(x, k) || in(st(x, k), s) || readsResult(x, k, from);
}

// Compares the whole opcode, flag bits included, unlike isSel and isMov. Each listed value has the
// source 0 read bit set and the source 1 bit clear, so its operand sits in source 0, where unit6()
// and unit2Then6() apply an extra test to immediates.
bool immediateForm(uint32_t op) {
  switch (op) {
    case 0x80830c94: case 0x84830c80: case 0x84830c81: case 0x84830c82: case 0x84830c83:
    case 0x84830c8a: case 0x84830c8c: case 0x84830c8d: case 0x84831441: case 0x848b0c88:
    case 0x848b0c89: case 0x848b0c8b: case 0x848b0c8e: case 0x848b0c8f: case 0x848b0c90:
    case 0x848b0c91: case 0x8c8b0c84: case 0x9c8b0c85: case 0x8c8b0c86: case 0x9c8b0c87:
      return true;
    default:
      return false;
  }
}

// One slot under check: its instructions X1-X3 and where they stand.
struct Slot {
  ScMergeCandidate* c;
  uint32_t first, n;
  ScInstruction* m[3];
  // Counts from 1 and gives null past the end of the slot. The rule bodies use the result without
  // a test and rely on rule() having checked the slot size.
  ScInstruction* x(uint32_t k) const { return k >= 1 && k <= n ? m[k - 1] : nullptr; }

  // Sources of x: every read one of `s`; an immediate only as source 1.
  bool sources(const ScInstruction* x, Set s, const ScInstruction* from = nullptr) const {
    for (uint32_t k = 0; k < 3; ++k) {
      if (!reads(x, k)) continue;
      if (in(st(x, k), s) || readsResult(x, k, from)) continue;
      if (k == 1 && st(x, k) == tImm) continue;
      return false;
    }
    return true;
  }
  // Only source 0 of the head is tested. Chip type 17 skips this check in each rule that uses it.
  bool headCheck() const {
    const ScInstruction* x1 = x(1);
    return in(dt(x1), D2) && (!reads(x1, 0) || in(st(x1, 0), set({tR, tImm, t19})));
  }
  // True means the ports suffice. If X1 writes R and X_k reads CC as source 1, the slot is
  // refused; if that source is forwarded (type 18) it passes, since SFWD is not in F. Source 1
  // must be in its final place, so commutes have to come first.
  bool portCheck(const ScInstruction* xk, Set q) const {
    return !(in(dt(x(1)), q) && reads(xk, 1) && in(st(xk, 1), F));
  }
  // When a writes R, IFWD, OPB or LPC, b must write P. When a writes P or SFWD, b may write
  // anything.
  static bool coupling(const ScInstruction* a, const ScInstruction* b) {
    return !in(dt(a), kCoupled) || dt(b) == tP;
  }
  // A branch is exempt, as only a SEL competes here with its destination.
  static bool selCoupling(const ScInstruction* a, const ScInstruction* b) {
    return !isSel(b) || coupling(a, b);
  }
  // The entry is indexed by position in the group, not in the slot: X2 of a slot whose first
  // member is 2 goes to entry 3. Bits are ORed in, so several repairs of one instruction add up.
  // Bit 0 is a commute, bits 3 and 4 a forwarded read in source 0 or 1.
  void record(uint32_t k, uint32_t bits) const {
    if (c && first + k - 1 < 4) c->operandTransforms[first + k - 1] |= bits;
  }
  // Swaps sources 0 and 1 of X_k (every operand field).
  void commute(uint32_t k) const {
    std::swap(m[k - 1]->src[0], m[k - 1]->src[1]);
    record(k, 1u << 0);
  }
  // SEL commute of X_k: commute when `cond`; otherwise a source 0 below
  // type 12 that is neither in F nor P refuses.
  bool selCommute(uint32_t k, bool cond) const {
    if (cond) {
      commute(k);
      return true;
    }
    const uint32_t t = st(x(k), 0);
    return !(t < 12 && !in(t, F) && t != tP);
  }
  // Unit-6 operand check of X_k.
  bool unit6(uint32_t k, Set s0, const ScInstruction* a, Set s1, const ScInstruction* b,
             Set d) const {
    const ScInstruction* x = this->x(k);
    // With opcode bit 0x80000 and a nonzero shift, source 0 must not be a forwarded value.
    if ((x->opcode & 0x80000) && x->srcShift != 0 && st(x, 0) == tSfwd) return false;
    if (immediateForm(x->opcode) && st(x, 0) == tImm) return false;
    return srcOk(x, 0, s0, a) && srcOk(x, 1, s1, b) && in(dt(x), d);
  }
  // The usual form for the last instruction of a slot: source 0 may take the result of a, source 1
  // that of b. In a slot of three a is X2 and b is X1, and the callers commute X_k to reach that
  // order.
  bool unit6(uint32_t k, const ScInstruction* a, const ScInstruction* b, Set d = D1) const {
    return unit6(k, kUnit6Src0, a, kUnit6Src1, b, d);
  }
  // SEL check of X_k.
  bool selCheck(uint32_t k, Set s0, const ScInstruction* a, Set s1, const ScInstruction* b,
                const ScInstruction* c2 = nullptr) const {
    const ScInstruction* x = this->x(k);
    return srcOk(x, 0, s0, a) && srcOk(x, 1, s1, b) && srcOk(x, 2, bit(tP), c2) && in(dt(x), Q4);
  }
  bool selCheck(uint32_t k, const ScInstruction* a, const ScInstruction* b) const {
    return selCheck(k, set({tP, t19}), a, kSelPlain, b);
  }
  // Branch check of X_k.
  bool branchCheck(uint32_t k, Set s0, const ScInstruction* a, Set s1,
                   const ScInstruction* b) const {
    const ScInstruction* x = this->x(k);
    return srcOk(x, 0, s0, a) && srcOk(x, 1, s1, b);
  }
  // Read alignment of the SEL X_k with Y: when both read through F' only at
  // the same position and the operands there differ, commute the SEL.
  void readAlign(uint32_t k, const ScInstruction* y) const {
    const ScInstruction* s = x(k);
    auto marks = [](const ScInstruction* n) {
      return uint32_t(in(st(n, 0), Fp)) | uint32_t(in(st(n, 1), Fp)) << 1;
    };
    const uint32_t ms = marks(s), my = marks(y);
    if (ms != my || (ms != 1 && ms != 2)) return;
    const uint32_t j = ms == 1 ? 0 : 1;
    const ScOperand &a = s->src[j], &b = y->src[j];
    if (a.kind != b.kind || (a.kind == tR && a.reg != b.reg)) commute(k);
  }
  // Read sharing between Y and the SEL X_k over sources 0 and (when both
  // read it and `both`) 1: types of `s` on both sides must agree; the same
  // R register on both makes the SEL's operand a forwarded read.
  bool readShare(const ScInstruction* y, uint32_t k, Set s, bool source0, bool source1) const {
    ScInstruction* x = m[k - 1];
    for (uint32_t j = 0; j < 2; ++j) {
      if ((j == 0 && !source0) || (j == 1 && !source1)) continue;
      if (!reads(x, j) || !reads(y, j)) continue;
      ScOperand& a = x->src[j];
      const ScOperand& b = y->src[j];
      if (!in(a.kind, s) || !in(b.kind, s)) continue;
      if (a.kind != b.kind) return false;
      if (a.kind != tR) continue;
      if (a.reg != b.reg) return false;
      a.kind = tSfwd;
      record(k, j == 0 ? 1u << 3 : 1u << 4);
    }
    return true;
  }
};

// `last` is inclusive: first 1 and last 2 give two instructions, and m[2] stays null. An empty
// range, more than three instructions, a range past memberCount or a null member all fail, which
// makes the rule refuse.
bool fill(Slot& s, ScIssueGroup* g, ScMergeCandidate* c, uint32_t slotIndex) {
  if (!g || slotIndex >= kScIssueGroupMembers) return false;
  const ScIssueSlot& sl = g->slots[slotIndex];
  s.c = c;
  s.first = sl.first;
  s.n = sl.last >= sl.first ? sl.last - sl.first + 1u : 0u;
  if (s.n == 0 || s.n > 3 || sl.first + s.n > g->memberCount) return false;
  for (uint32_t i = 0; i < 3; ++i) s.m[i] = i < s.n ? g->members[sl.first + i] : nullptr;
  for (uint32_t i = 0; i < s.n; ++i)
    if (!s.m[i]) return false;
  return true;
}

// The rule bodies; `c17` selects the chip-type-17 variant.

// Units 3,4 / 3,5.
bool r_3_4(const Slot& s, bool c17) {
  return s.sources(s.x(2), kStandard) && in(dt(s.x(2)), D1) && (c17 || s.headCheck());
}
// X3 takes X2's result as source 0 without modifier (or reads no source 0).
bool readsPreviousPlain(const Slot& s, uint32_t k) {
  const ScInstruction* x = s.x(k);
  return !reads(x, 0) || (readsResult(x, 0, s.x(k - 1)) && x->src[0].modifier == kScHwModNone);
}
// Units 3,4,5.
bool r_3_4_5(const Slot& s, bool c17) {
  return readsPreviousPlain(s, 3) && in(dt(s.x(3)), D1) && s.sources(s.x(2), kPlain, s.x(1)) &&
         dt(s.x(2)) == tSfwd && (c17 || s.headCheck());
}
// Units x,4,6 and x,5,6 with X1 of unit 3 (head) or 1 (plain sources).
bool r_x_4_6(const Slot& s, bool c17, bool head) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2), *x3 = s.x(3);
  // Brings X3 into the order unit6 expects: X2's result in source 0, X1's in source 1. An X3
  // reading (X1, X2) becomes (X2, X1). An X3 reading (R, P) becomes (P, R), because R is not
  // allowed in source 0 here.
  if (readsResult(x3, 0, x1) || readsResult(x3, 1, x2) || in(st(x3, 0), F)) s.commute(3);
  if (!s.unit6(3, x2, x1)) return false;
  if (!s.sources(x2, head ? kStandard : kPlain) || !in(dt(x2), D3)) return false;
  if (!c17 && !Slot::coupling(x2, x3)) return false;
  if (!s.portCheck(x3, c17 ? Q4 : Q5)) return false;
  return !head || c17 || s.headCheck();
}
// Units x,4,7 and x,5,7.
bool r_x_4_7(const Slot& s, bool c17, bool head) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2), *x3 = s.x(3);
  if (isSel(x3)) {
    if (!s.selCommute(3, readsResult(x3, 0, x1) || readsResult(x3, 1, x2) || in(st(x3, 0), F)))
      return false;
    if (!s.selCheck(3, x2, x1)) return false;
  } else if (!s.branchCheck(3, bit(tP), x2, F, x1)) {
    return false;
  }
  if (!s.sources(x2, head ? kStandard : kPlain) || !in(dt(x2), D3)) return false;
  if (!c17 && !Slot::selCoupling(x2, x3)) return false;
  if (!s.portCheck(x3, c17 ? Q4 : Q5)) return false;
  return !head || c17 || s.headCheck();
}
// These wrappers bind `head`, since the rule template accepts only bodies of the form (slot, c17).
bool r_3_4_6(const Slot& s, bool c17) { return r_x_4_6(s, c17, true); }
bool r_1_4_6(const Slot& s, bool c17) { return r_x_4_6(s, c17, false); }
bool r_3_4_7(const Slot& s, bool c17) { return r_x_4_7(s, c17, true); }
bool r_1_4_7(const Slot& s, bool c17) { return r_x_4_7(s, c17, false); }
// Units 3,6.
bool r_3_6(const Slot& s, bool c17) {
  const ScInstruction *x1 = s.x(1), *x2 = s.x(2);
  if ((x1->groupFlags & 0x80) || (x2->groupFlags & 0x80)) return false;
  const Set src = kUnit6Src | bit(tSfwd);
  if (!srcOk(x2, 0, src) || !srcOk(x2, 1, src | bit(tImm)) || !in(dt(x2), D1)) return false;
  if (!s.portCheck(x2, c17 ? Q4 : Q5)) return false;
  return c17 || s.headCheck();
}
// The tests of X1's destination against the second-source types of X2, X3.
bool firstWriteTests(const Slot& s, bool c17) {
  const ScInstruction *x1 = s.x(1), *x2 = s.x(2), *x3 = s.x(3);
  auto notF = [](const ScInstruction* x) { return !reads(x, 1) || !in(st(x, 1), F); };
  if (c17) return !in(dt(x1), Q4) || (notF(x2) && notF(x3));
  if (in(dt(x1), Q4 | bit(tLr)) && !notF(x2)) return false;
  return !in(dt(x1), Q4) || notF(x3);
}
// Units 3,6,7.
bool r_3_6_7(const Slot& s, bool c17) {
  const ScInstruction *x1 = s.x(1), *x2 = s.x(2), *x3 = s.x(3);
  if (isSel(x3)) {
    if (!c17) s.readAlign(3, x2);
    if (!s.selCheck(3, kSelPlain, x1, kSelPlain, x1, x2)) return false;
  } else if (!s.branchCheck(3, bit(tP), x2, F, x1)) {
    return false;
  }
  if (!srcOk(x2, 0, kUnit6Src, x1) || !srcOk(x2, 1, kUnit6Src | bit(tImm), x1)) return false;
  if (!in(dt(x2), D3)) return false;
  if (isSel(x3) && !s.readShare(x2, 3, Fp, true, true)) return false;
  if (!c17 && !Slot::selCoupling(x2, x3)) return false;
  if (!firstWriteTests(s, c17)) return false;
  return c17 || s.headCheck();
}
// SEL or branch as the second instruction, with SFWD allowed in SEL sources.
bool selOrBranchSecond(const Slot& s, Set selSrc1) {
  const ScInstruction* x2 = s.x(2);
  if (isSel(x2))
    return srcOk(x2, 0, kSelPlain | bit(tSfwd)) && srcOk(x2, 1, selSrc1) && srcOk(x2, 2, bit(tP)) &&
           in(dt(x2), Q4);
  return srcOk(x2, 0, kBranchSrc0) && srcOk(x2, 1, Fp);
}
// Units 3,7.
bool r_3_7(const Slot& s, bool c17) {
  return selOrBranchSecond(s, kSelPlain | bit(tSfwd)) && s.portCheck(s.x(2), c17 ? Q4 : Q5) &&
         (c17 || s.headCheck());
}
// Units 1,4 / 1,5.
bool r_1_4(const Slot& s, bool) { return s.sources(s.x(2), kPlain) && in(dt(s.x(2)), D1); }
// Units 1,4,5.
bool r_1_4_5(const Slot& s, bool) {
  return readsPreviousPlain(s, 3) && in(dt(s.x(3)), D1) && s.sources(s.x(2), kPlain) &&
         dt(s.x(2)) == tSfwd;
}
// Units 1,6.
bool r_1_6(const Slot& s, bool c17) {
  // X1's result is accepted only as source 1, so it is moved there. If both sources are forwarded
  // the swap does not help: source 0 is still SFWD and unit6 refuses.
  if (readsResult(s.x(2), 0, s.x(1))) s.commute(2);
  return s.unit6(2, kUnit6Src, nullptr, kUnit6Src | set({tImm, tSfwd}), nullptr, D1) &&
         s.portCheck(s.x(2), c17 ? Q4 : Q5);
}
// Units 1,6,7.
bool r_1_6_7(const Slot& s, bool c17) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2), *x3 = s.x(3);
  bool commuted = false;
  if (isSel(x3)) {
    if (c17) {
      if (st(x3, 0) == tSfwd) {
        if (!readsResult(x3, 0, x1)) return false;
        s.commute(3);
        commuted = true;
      }
    } else {
      if (readsResult(x3, 0, x1)) {
        s.commute(3);
        commuted = true;
      }
      // readAlign returns nothing, so its commute is noticed by a change in X3's transform bits.
      const uint32_t before = s.c ? s.c->operandTransforms[s.first + 2] : 0;
      s.readAlign(3, x2);
      if (s.c && s.c->operandTransforms[s.first + 2] != before) commuted = true;
    }
    if (!s.selCheck(3, kSelPlain, nullptr, kSelPlain, x1, x2)) return false;
  } else if (!s.branchCheck(3, bit(tP), x2, F, x1)) {
    return false;
  }
  if (readsResult(x2, 0, x1)) {
    // Outside chip type 17, once X3 is known to be commuted X2 may not be commuted as well, and a
    // slot that needs both is refused.
    if (commuted && !c17) return false;
    s.commute(2);
  }
  if (!srcOk(x2, 0, kUnit6Src) || !srcOk(x2, 1, kUnit6Src | bit(tImm), x1)) return false;
  if (!in(dt(x2), D3)) return false;
  // Chip type 17 compares only source 0 and only over F; the other variant compares both sources
  // and includes SFWD.
  if (isSel(x3) && !s.readShare(x2, 3, c17 ? F : Fp, true, !c17)) return false;
  if (!c17 && !Slot::selCoupling(x2, x3)) return false;
  return firstWriteTests(s, c17);
}
// Units 1,7.
bool r_1_7(const Slot& s, bool) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2);
  if (isSel(x2)) {
    // A forwarded source 0 must be X1's result, and it is moved to source 1, the only place where
    // the test below accepts SFWD.
    if (st(x2, 0) == tSfwd) {
      if (!readsResult(x2, 0, x1)) return false;
      s.commute(2);
    }
    if (!(srcOk(x2, 0, kSelPlain) && srcOk(x2, 1, kSelPlain | bit(tSfwd)) && srcOk(x2, 2, bit(tP)) &&
          in(dt(x2), Q4)))
      return false;
  } else if (!(srcOk(x2, 0, kBranchSrc0) && srcOk(x2, 1, Fp))) {
    return false;
  }
  // Q5 is used on both chip variants here, so type 10 from X1 counts on chip type 17 too.
  return s.portCheck(x2, Q5);
}
// X2 takes X1's result as source 0 without modifier, X1 writing SFWD.
bool fusedFromFirst(const Slot& s) {
  const ScInstruction *x1 = s.x(1), *x2 = s.x(2);
  return st(x2, 0) == tSfwd && x2->src[0].modifier == kScHwModNone && dt(x1) == tSfwd &&
         s.sources(x1, kPlain);
}
// Units 4,5.
bool r_4_5(const Slot& s, bool) { return fusedFromFirst(s) && in(dt(s.x(2)), D1); }
// Units 4,5,6.
bool r_4_5_6(const Slot& s, bool c17) {
  ScInstruction *x2 = s.x(2), *x3 = s.x(3);
  if (readsResult(x3, 1, x2) || in(st(x3, 0), F)) s.commute(3);
  if (!s.unit6(3, x2, nullptr)) return false;
  if (!fusedFromFirst(s) || !in(dt(x2), D3)) return false;
  return c17 || Slot::coupling(x2, x3);
}
// Units 4,5,7.
bool r_4_5_7(const Slot& s, bool c17) {
  ScInstruction *x2 = s.x(2), *x3 = s.x(3);
  if (isSel(x3)) {
    if (!s.selCommute(3, readsResult(x3, 1, x2) || in(st(x3, 0), F))) return false;
    if (!s.selCheck(3, x2, nullptr)) return false;
  } else if (!s.branchCheck(3, bit(tP), x2, F, nullptr)) {
    return false;
  }
  if (!fusedFromFirst(s) || !in(dt(x2), D3)) return false;
  return c17 || Slot::selCoupling(x2, x3);
}
// Units 4,6 / 5,6.
bool r_4_6(const Slot& s, bool c17) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2);
  if (readsResult(x2, 1, x1) || in(st(x2, 0), F)) s.commute(2);
  if (!s.unit6(2, x1, nullptr)) return false;
  if (!s.sources(x1, kPlain) || !in(dt(x1), D3)) return false;
  return c17 || Slot::coupling(x1, x2);
}
// Units 4,6,7 / 5,6,7.
bool r_4_6_7(const Slot& s, bool c17) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2), *x3 = s.x(3);
  if (isSel(x3)) {
    if (!s.selCommute(3, readsResult(x3, 1, x1) || in(st(x3, 0), F))) return false;
    if (!s.selCheck(3, set({tP, t19}), x1, kSelPlain, nullptr, x2)) return false;
  } else if (!s.branchCheck(3, bit(tP), x2, F, nullptr)) {
    return false;
  }
  if (readsResult(x2, 1, x1) || in(st(x2, 0), F)) s.commute(2);
  if (!s.unit6(2, x1, nullptr, D3)) return false;
  if (isSel(x3) && !s.readShare(x2, 3, F, false, true)) return false;
  if (!c17 && !Slot::selCoupling(x2, x3)) return false;
  if (!s.sources(x1, kPlain) || !in(dt(x1), D3)) return false;
  // Extends the coupling over all three: if X1 writes R, then X2 must write P, and so must a SEL
  // in third place. A branch in third place is exempt.
  if (!c17 && in(dt(x1), kCoupled) && (dt(x2) != tP || (isSel(x3) && dt(x3) != tP))) return false;
  return true;
}
// Units 4,7 / 5,7.
bool r_4_7(const Slot& s, bool c17) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2);
  if (isSel(x2)) {
    if (!s.selCommute(2, readsResult(x2, 1, x1) || in(st(x2, 0), F))) return false;
    if (!s.selCheck(2, set({tP, t19}), x1, kSelPlain, nullptr)) return false;
  } else if (!s.branchCheck(2, bit(tP), x1, F, nullptr)) {
    return false;
  }
  if (!s.sources(x1, kPlain) || !in(dt(x1), D3)) return false;
  return c17 || Slot::selCoupling(x1, x2);
}
// Units 6,7.
bool r_6_7(const Slot& s, bool c17) {
  const ScInstruction *x1 = s.x(1), *x2 = s.x(2);
  if (isSel(x2)) {
    if (!c17) s.readAlign(2, x1);
    if (!s.selCheck(2, kSelPlain, nullptr, kSelPlain, nullptr, x1)) return false;
  } else if (!s.branchCheck(2, bit(tP), x1, F, nullptr)) {
    return false;
  }
  if (!srcOk(x1, 0, kUnit6Src) || !srcOk(x1, 2, kUnit6Src) || !srcOk(x1, 1, kUnit6Src | bit(tImm)))
    return false;
  if (!in(dt(x1), D3)) return false;
  if (isSel(x2) && !s.readShare(x1, 2, c17 ? F : Fp, true, true)) return false;
  return c17 || Slot::selCoupling(x1, x2);
}
// The unit-2 head of classes 31-33.
bool unit2Head(const ScInstruction* x1) {
  return srcOk(x1, 0, set({tR, tIfwd, tCc, t19})) && in(dt(x1), set({tR, tP, tIfwd, tOpb, tSfwd}));
}
// The unit-6 second instruction of classes 31 and 32; false when refused.
bool unit2Then6(const Slot& s, bool mayCommute, Set d) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2);
  if (readsResult(x2, 0, x1) || (reads(x2, 1) && in(st(x2, 1), F))) {
    if (!mayCommute) return false;
    s.commute(2);
  }
  if ((x2->opcode & 0x80000) && x2->srcShift != 0 && st(x2, 0) == tSfwd) return false;
  if (immediateForm(x2->opcode) && st(x2, 0) == tImm) {
    if (st(x2, 1) != tCc) return false;
  } else if (!(srcOk(x2, 0, set({tR, tP, tIfwd, t19, tLpc})) || st(x2, 1) == tCc)) {
    return false;
  }
  if (!srcOk(x2, 1, set({tP, tImm, t19, tLpc}), x1) && st(x2, 1) != tCc) return false;
  return in(dt(x2), d) && unit2Head(x1);
}
// Units 2,6.
bool r_2_6(const Slot& s, bool) { return unit2Then6(s, true, D1); }
// Units 2,6,7.
bool r_2_6_7(const Slot& s, bool c17) {
  ScInstruction *x1 = s.x(1), *x2 = s.x(2), *x3 = s.x(3);
  bool commuted = false;
  if (isSel(x3)) {
    if (!c17) {
      const uint32_t before = s.c ? s.c->operandTransforms[s.first + 2] : 0;
      s.readAlign(3, x2);
      commuted = s.c && s.c->operandTransforms[s.first + 2] != before;
    }
    // kNone leaves X1's forwarded result as the only thing source 1 may read; the branch case
    // below asks the same. A SEL that readAlign has commuted also bars X2 from being commuted.
    if (!s.selCheck(3, kSelPlain, nullptr, kNone, x1, x2)) return false;
  } else if (!(srcOk(x3, 0, bit(tP), x2) && srcOk(x3, 1, kNone, x1))) {
    return false;
  }
  if (!unit2Then6(s, !commuted, D3)) return false;
  if (isSel(x3) && !s.readShare(x2, 3, c17 ? F : Fp, true, !c17)) return false;
  return c17 || Slot::selCoupling(x2, x3);
}
// Units 2,7.
bool r_2_7(const Slot& s, bool) {
  const ScInstruction *x1 = s.x(1), *x2 = s.x(2);
  if (isSel(x2)) {
    if (!(srcOk(x2, 0, kSelPlain) && srcOk(x2, 1, bit(tSfwd)) && srcOk(x2, 2, bit(tP)) &&
          in(dt(x2), Q4)))
      return false;
  } else if (!(srcOk(x2, 0, kBranchSrc0) && srcOk(x2, 1, bit(tSfwd)))) {
    return false;
  }
  return unit2Head(x1);
}
// A slot of one instruction, by its unit type.
bool r_single(const Slot& s, bool c17) {
  const ScInstruction* x = s.x(1);
  switch (unitOf(x)) {
    case 1:
      if (isConstantLoad(x)) return in(dt(x), set({tR, tCc, tOpb}));
      if (isMov(x)) return in(dt(x), D2n) && srcOk(x, 0, set({tR, tP, tLr, tCc, t19, tLpc}));
      return true;
    case 2: return in(dt(x), Q4) && srcOk(x, 0, set({tR, tIfwd, tCc, t19}));
    case 3: return in(dt(x), D2n) && srcOk(x, 0, set({tR, tImm, t19}) | (c17 ? bit(tCc) : 0));
    case 4: return in(dt(x), D1) && s.sources(x, kPlain);
    case 5: return in(dt(x), D1) && srcOk(x, 0, set({tR, tIfwd, tCc, t19}));
    case 6: return in(dt(x), D1) && srcOk(x, 0, kUnit6Src) && srcOk(x, 1, kUnit6Src | bit(tImm));
    case 7:
      if (isSel(x))
        return in(dt(x), Q4) && srcOk(x, 0, kSelPlain) && srcOk(x, 1, kSelPlain) &&
               srcOk(x, 2, bit(tP));
      return srcOk(x, 0, kBranchSrc0) && srcOk(x, 1, F);
    default: return true;
  }
}

// A rule over a slot of the expected size; any other size refuses.
template <bool (*Body)(const Slot&, bool), bool C17, uint32_t N>
uint32_t rule(ScIssueGroup* g, ScMergeCandidate* c, uint32_t slot) {
  // N has to equal the number of instructions the body looks at, because x(k) yields null beyond
  // the slot size.
  Slot s{};
  if (!fill(s, g, c, slot) || s.n != N) return 0;
  return Body(s, C17) ? 1 : 0;
}

const sc_coissue::ScCoissueRow* table(uint32_t chip17) {
  return chip17 ? sc_coissue::kScCoissueChip17Rows : sc_coissue::kScCoissueDefaultRows;
}

}  // namespace

namespace sc_coissue {
// Gives each body a plain function with the ScCoissueRule signature for the tables to point to.
// The compile state is part of that signature but is not used by the rules.
#define QM_RULE(name, body, c17, n) \
  uint32_t name(ScCompileState*, ScIssueGroup* g, ScMergeCandidate* c, uint32_t slot) { \
    return rule<body, c17, n>(g, c, slot);                                              \
  }
// A body that depends on the chip flag gets two rules, one per value; a body that ignores it gets
// one.
QM_RULE(rule_3_4, r_3_4, false, 2)
QM_RULE(rule_3_4_chip17, r_3_4, true, 2)
QM_RULE(rule_3_4_5, r_3_4_5, false, 3)
QM_RULE(rule_3_4_5_chip17, r_3_4_5, true, 3)
QM_RULE(rule_3_4_6, r_3_4_6, false, 3)
QM_RULE(rule_3_4_6_chip17, r_3_4_6, true, 3)
QM_RULE(rule_3_4_7, r_3_4_7, false, 3)
QM_RULE(rule_3_4_7_chip17, r_3_4_7, true, 3)
QM_RULE(rule_3_6, r_3_6, false, 2)
QM_RULE(rule_3_6_chip17, r_3_6, true, 2)
QM_RULE(rule_3_6_7, r_3_6_7, false, 3)
QM_RULE(rule_3_6_7_chip17, r_3_6_7, true, 3)
QM_RULE(rule_3_7, r_3_7, false, 2)
QM_RULE(rule_3_7_chip17, r_3_7, true, 2)
QM_RULE(rule_1_4, r_1_4, false, 2)
QM_RULE(rule_1_4_5, r_1_4_5, false, 3)
QM_RULE(rule_1_4_6, r_1_4_6, false, 3)
QM_RULE(rule_1_4_6_chip17, r_1_4_6, true, 3)
QM_RULE(rule_1_4_7, r_1_4_7, false, 3)
QM_RULE(rule_1_4_7_chip17, r_1_4_7, true, 3)
QM_RULE(rule_1_6, r_1_6, false, 2)
QM_RULE(rule_1_6_chip17, r_1_6, true, 2)
QM_RULE(rule_1_6_7, r_1_6_7, false, 3)
QM_RULE(rule_1_6_7_chip17, r_1_6_7, true, 3)
QM_RULE(rule_1_7, r_1_7, false, 2)
QM_RULE(rule_4_5, r_4_5, false, 2)
QM_RULE(rule_4_5_6, r_4_5_6, false, 3)
QM_RULE(rule_4_5_6_chip17, r_4_5_6, true, 3)
QM_RULE(rule_4_5_7, r_4_5_7, false, 3)
QM_RULE(rule_4_5_7_chip17, r_4_5_7, true, 3)
QM_RULE(rule_4_6, r_4_6, false, 2)
QM_RULE(rule_4_6_chip17, r_4_6, true, 2)
QM_RULE(rule_4_6_7, r_4_6_7, false, 3)
QM_RULE(rule_4_6_7_chip17, r_4_6_7, true, 3)
QM_RULE(rule_4_7, r_4_7, false, 2)
QM_RULE(rule_4_7_chip17, r_4_7, true, 2)
QM_RULE(rule_6_7, r_6_7, false, 2)
QM_RULE(rule_6_7_chip17, r_6_7, true, 2)
QM_RULE(rule_2_6, r_2_6, false, 2)
QM_RULE(rule_2_6_7, r_2_6_7, false, 3)
QM_RULE(rule_2_6_7_chip17, r_2_6_7, true, 3)
QM_RULE(rule_2_7, r_2_7, false, 2)
QM_RULE(rule_single, r_single, false, 1)
QM_RULE(rule_single_chip17, r_single, true, 1)
#undef QM_RULE
uint32_t rule_refuse(ScCompileState*, ScIssueGroup*, ScMergeCandidate*, uint32_t) { return 0; }
}  // namespace sc_coissue

// The row count is also the bound for pairing classes, since the class is used directly as the row
// index.
uint32_t scCoissueTableRows(uint32_t chip17) {
  return chip17 ? sc_coissue::kScCoissueChip17RowsCount : sc_coissue::kScCoissueDefaultRowsCount;
}

// Each row repeats its class, and a row that does not match its index is treated as absent. Null
// therefore means that the class has no rule, which scCheckPairRules takes as accepted, not as
// refused.
ScCoissueRule scCoissueRule(uint32_t chip17, uint64_t pairingClass) {
  if (pairingClass >= scCoissueTableRows(chip17)) return nullptr;
  const sc_coissue::ScCoissueRow& row = table(chip17)[pairingClass];
  return row.pairingClass == pairingClass ? row.rule : nullptr;
}

// Returns 1 only if no slot is refused; a group without slots passes. The transforms are cleared
// before anything else, even for a null group, so that no repair of an earlier check is replayed.
// They are valid for rebuilding only after a result of 1, as a refusal can leave repairs of the
// slots checked so far.
uint32_t scCheckPairRules(ScCompileState* state, ScIssueGroup* group, ScMergeCandidate* candidate) {
  if (candidate)
    for (uint32_t& t : candidate->operandTransforms) t = 0;
  if (!group) return 0;
  // Without a state or a host the default table is used.
  const uint32_t chip17 = state && state->host && state->host->chipFamily == kChip17;
  const uint32_t slots = group->slotCount < kScIssueGroupMembers ? group->slotCount : kScIssueGroupMembers;
  for (uint32_t slot = 0; slot < slots; ++slot) {
    // The pairing class is computed when its slot is reached, after the rules of earlier slots may
    // have edited their instructions.
    const ScCoissueRule rule = scCoissueRule(chip17, scPairingClass(state, group, slot));
    if (rule && !rule(state, group, candidate, slot)) return 0;
  }
  return 1;
}
