// The RTL code and mode tables with their invariants, and the RTL object's
// copy, equality, record sizes and flag checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fe/rtl.h"
#include "rtl_fixture.h"
#include "rtl_reader.h"

namespace qmtest {
namespace {

// Checks the static code and mode tables row by row against relations between their own columns,
// then pins single entries that other code may count on. The RtlObject tests build small
// expressions by hand and look at what copy_rtx shares or duplicates, what rtx_same_p treats as
// equal and how flags are packed. Misuse is run inside escapable with stderr captured, so that a
// stopped compile becomes a false return and a message to inspect.
TEST(RtlCodeTable, EveryRowHoldsItsInvariants) {
  ASSERT_EQ(NUM_RTX_CODE, 222);
  for (int c = 0; c < NUM_RTX_CODE; ++c) {
    SCOPED_TRACE(rtx_code_table[c].name);
    const rtx_code_info& row = rtx_code_table[c];
    // The format string has one letter per operand, so its length and the length column must
    // agree.
    EXPECT_EQ(std::strlen(row.format), row.length);
    // A record is an 8-byte header plus one 8-byte slot per operand: PLUS with two operands takes
    // 24 bytes, RETURN with none takes 8.
    EXPECT_EQ(row.size, 8 + 8 * row.length);
    EXPECT_LE(static_cast<uint32_t>(row.cls), 12u);
  }
  EXPECT_STREQ(GET_RTX_NAME(UNKNOWN), "UnKnown");
  EXPECT_STREQ(GET_RTX_FORMAT(JUMP_INSN), "iuuBieie0");
  EXPECT_EQ(rtx_code_table[CALL_INSN].size, 8 + 8 * 9);
  EXPECT_EQ(rtx_code_table[RETURN].size, 8);
}

TEST(RtlCodeTable, RowsThatPrintAlikeAreDistinctCodes) {
  // A name alone doesn't identify a code. The two gather4 rows differ in operand count, 4 against
  // 5, but both sample_b rows take 5, so there the number is what tells them apart.
  struct Row {
    rtx_code code;
    int number;
    const char* name;
    int operands;
  };
  const Row rows[] = {
      {SAMPLE_B, 198, "sample_b", 5},        {SAMPLE_B_SECOND, 201, "sample_b", 5},
      {GATHER4, 204, "gather4", 4},          {GATHER4_WIDE, 206, "gather4", 5},
      {GATHER4_C, 205, "gather4_c", 5},      {GATHER4_C_WIDE, 207, "gather4_c", 6},
      {SAMPLE_L, 199, "sample_l", 5},        {DFDX_FINE, 218, "dfdxFine", 1},
      {DFDY_COARSE, 221, "dfdyCoarse", 1},   {SET, 20, "set", 2},
      {PLUS, 64, "plus", 2},                 {MEM, 41, "mem", 2},
      {SYMBOL_REF, 43, "symbol_ref", 3},     {IF_NZ, 47, "if_nz", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.number);
    EXPECT_EQ(int(r.code), r.number);
    EXPECT_STREQ(GET_RTX_NAME(r.code), r.name);
    EXPECT_EQ(GET_RTX_LENGTH(r.code), r.operands);
  }
}

TEST(RtlCodeTable, ClassesOfTheCodeFamilies) {
  // Each row is an inclusive range of code numbers, so it also fixes the order of the enumeration:
  // a code of another class placed between first and last fails here.
  struct Row {
    rtx_code first, last;
    rtx_class cls;
  };
  const Row rows[] = {
      {INSN, CALL_INSN, RTX_INSN},        {CONST_INT, CONST_VECTOR, RTX_CONST_OBJ},
      {NE, EQ, RTX_COMM_COMPARE},         {GE, LTU, RTX_COMPARE},
      {PLUS, UPLUS, RTX_COMM_ARITH},      {PRE_DEC, POST_MODIFY, RTX_AUTOINC},
      {SIGN_EXTRACT, ZERO_EXTRACT, RTX_BITFIELD_OPS}, {IF_THEN_ELSE, IF_THEN_ELSE, RTX_TERNARY},
      {ROUND_NE, DFDY_COARSE, RTX_UNARY}, {MAD, SAMPLE_LEVELS, RTX_EXTRA},
      {ADDRESS, ADDRESS, RTX_MATCH},      {REG, SCRATCH, RTX_OBJ},
  };
  for (const Row& r : rows)
    for (int c = r.first; c <= r.last; ++c) {
      SCOPED_TRACE(GET_RTX_NAME(c));
      EXPECT_EQ(GET_RTX_CLASS(c), r.cls);
    }
}

TEST(MachineModeTable, EveryRowHoldsItsInvariants) {
  ASSERT_EQ(NUM_MACHINE_MODES, 39);
  for (int i = 0; i < NUM_MACHINE_MODES; ++i) {
    const auto m = static_cast<machine_mode>(i);
    const machine_mode_info& row = mode_info(m);
    SCOPED_TRACE(row.name);
    if (row.wider != VOIDmode) {
      EXPECT_EQ(GET_MODE_CLASS(row.wider), row.cls) << "the wider mode keeps the class";
      // The wider mode must have a higher number, so a walk along the chain climbs and is bound to
      // end at VOIDmode.
      EXPECT_GT(int(row.wider), i);
    }
    if (mode_is_vector(m)) {
      EXPECT_EQ(row.size, row.units * GET_MODE_SIZE(row.inner));
      EXPECT_EQ(GET_MODE_NUNITS(row.inner), 1u);
      // V4SFmode is 16 bytes and aligned to 16, whereas V3SFmode is 12 bytes and aligned to 4.
      EXPECT_EQ(row.alignment, row.units == 3 ? 4 : row.size) << "three-component vectors are 4-aligned";
    } else if (mode_is_matrix(m)) {
      // Size counts whole 16-byte registers and not the bytes in use: V4V2SFmode takes 4 * 16 = 64
      // although each V2SFmode column holds 8.
      EXPECT_EQ(row.size, row.units * 16u) << "a column fills one register";
      EXPECT_TRUE(mode_is_vector(row.inner));
      // Comparing two truth values tests both directions: a float matrix must have SFmode
      // elements, and any other matrix must not.
      EXPECT_EQ(GET_MODE_INNER(row.inner) == SFmode, row.cls == MODE_MATRIX_FLOAT);
    } else {
      EXPECT_EQ(row.inner, VOIDmode);
    }
    if (row.cls != MODE_RANDOM) {
      EXPECT_EQ(row.precision, row.name[0] == 'B' ? 1 : 8 * row.size);
    }
    // Shifting a 64-bit value by 64 is undefined in C++, so wide modes take all ones directly. A
    // precision of 8 gives 0xff and a precision of 0 gives an empty mask.
    const uint64_t mask = row.precision >= 64 ? ~0ull : (1ull << row.precision) - 1;
    EXPECT_EQ(GET_MODE_MASK(m), mask);
    const uint32_t bits = 8u * row.alignment;
    // The table's alignment is in bytes and the function's in bits, clamped to 1 through 128: 4
    // bytes give 32, and VOIDmode's 0 gives 1.
    EXPECT_EQ(mode_alignment_bits(m), bits > 128 ? 128u : bits == 0 ? 1u : bits);
  }
}

TEST(MachineModeTable, TheModesThatDifferFromTheUsual) {
  EXPECT_EQ(GET_MODE_SIZE(DFmode), 4u);
  EXPECT_EQ(GET_MODE_PRECISION(DFmode), 32u);
  EXPECT_EQ(GET_MODE_SIZE(V4DFmode), GET_MODE_SIZE(V4SFmode));
  // STmode sits between SImode and DImode in the chain yet is four bytes like SImode, so the next
  // wider mode isn't necessarily larger.
  EXPECT_EQ(GET_MODE_WIDER_MODE(SImode), STmode);
  EXPECT_EQ(GET_MODE_WIDER_MODE(STmode), DImode);
  EXPECT_EQ(GET_MODE_SIZE(STmode), 4u);
  EXPECT_EQ(GET_MODE_SIZE(V4V2SFmode), 64u);
  EXPECT_EQ(GET_MODE_INNER(V3V2DFmode), V2DFmode);
  EXPECT_EQ(mode_alignment_bits(V4V4SFmode), 128u);
  EXPECT_EQ(mode_alignment_bits(VOIDmode), 1u);
  EXPECT_EQ(mode_alignment_bits(V3SFmode), 32u);
  EXPECT_EQ(GET_MODE_MASK(BImode), 1u);
  EXPECT_EQ(GET_MODE_MASK(VOIDmode), 0u);
  EXPECT_EQ(GET_MODE_MASK(DImode), ~0ull);
  // The widening chains of the matrices run through all nine of a class.
  for (machine_mode first : {V2V2SFmode, V2V2DFmode}) {
    int n = 1;
    machine_mode m = first;
    while (GET_MODE_WIDER_MODE(m) != VOIDmode) {
      // Each step moves to the next mode number, so the nine matrices of a class are numbered
      // without a gap.
      EXPECT_EQ(int(GET_MODE_WIDER_MODE(m)), int(m) + 1);
      m = GET_MODE_WIDER_MODE(m);
      ++n;
    }
    EXPECT_EQ(n, 9) << GET_MODE_NAME(first);
  }
  // Numbers the software reals rely on.
  EXPECT_EQ(int(SFmode), 10);
  EXPECT_EQ(int(DFmode), 11);
}

TEST(MachineModeTable, NarrowestModeOfEachClass) {
  // Indexed by mode class; VOIDmode marks a class without a narrowest mode.
  const machine_mode expected[MAX_MODE_CLASS] = {
      VOIDmode, CCmode,   QImode,   VOIDmode,   SFmode,     V2SImode,   VOIDmode,
      VOIDmode, VOIDmode, VOIDmode, V2SFmode,   V2V2SFmode, V2DFmode,   V2V2DFmode};
  for (int c = 0; c < MAX_MODE_CLASS; ++c) EXPECT_EQ(GET_CLASS_NARROWEST_MODE(c), expected[c]) << c;
  // The fourteen entries above cover classes 0 to 13, so 14 checks that a class past them yields
  // VOIDmode.
  EXPECT_EQ(GET_CLASS_NARROWEST_MODE(14), VOIDmode);
}

// Shorthands over the plain record constructors; sym passes the name pointer itself on, which the
// equality test relies on to give two symbols equal text at different addresses.
class RtlObject : public RtlTest {
 protected:
  rtx reg(int n, machine_mode m = SImode) { return new_rtx_i00(REG, m, n); }
  rtx cint(int64_t v) { return new_rtx_w(CONST_INT, VOIDmode, v); }
  rtx sym(const char* name) { return new_rtx_s00(SYMBOL_REF, SImode, name); }
};

TEST_F(RtlObject, CopiesShareTheObjectsThatAreShared) {
  rtx r = reg(30), c = cint(4);
  rtx plus = new_rtx_ee(PLUS, SImode, r, c);
  rtx set = new_rtx_ee(SET, VOIDmode, reg(31), plus);
  rtx copy = copy_rtx(set);
  // The SET and the PLUS inside it are duplicated, while the registers and the constant stay the
  // same objects in both trees.
  ASSERT_NE(copy, set);
  ASSERT_NE(XEXP(copy, 1), plus);
  EXPECT_EQ(XEXP(copy, 0), XEXP(set, 0));
  EXPECT_EQ(XEXP(XEXP(copy, 1), 0), r);
  EXPECT_EQ(XEXP(XEXP(copy, 1), 1), c);
  EXPECT_TRUE(rtx_same_p(copy, set));

  // The field same says whether copy_rtx hands back its argument. A clobber is shared for
  // registers 5 and 18 but copied for 30, and a const is shared for a symbol plus an integer in
  // that order, not with the operands swapped. Each text must also come through reading, copying
  // and printing unchanged.
  struct Case {
    const char* text;
    bool same;
  };
  const Case cases[] = {
      {"(clobber (reg:ST 5 r5))", true},
      {"(clobber (reg:SI 18 cc))", true},
      {"(clobber (reg:SI 30))", false},
      {"(const:SI (plus:SI (symbol_ref:SI (\"a\")) ( 8)))", true},
      {"(const:SI (plus:SI ( 8) (symbol_ref:SI (\"a\"))))", false},
      {"(const:SI (symbol_ref:SI (\"a\")))", false},
      {"(pc)", true},
      {"(scratch:SI)", true},
      {"(symbol_ref:SI (\"b\"))", true},
      {"( 100000)", true},
      {"(const_vector:V2SI [( 1) ( 1)])", true},
      {"(mem:SF (reg:SI 30) [0 S4 A8])", false},
      {"(use (reg:SI 30))", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    rtx x = readRtl(k.text);
    rtx copy = copy_rtx(x);
    EXPECT_EQ(copy == x, k.same);
    EXPECT_EQ(rtlText(copy), k.text);
  }
  rtx label = new_rtx_iuuB00is(CODE_LABEL, VOIDmode, 3, nullptr, nullptr, nullptr, 7, nullptr);
  EXPECT_EQ(copy_rtx(label), label);
  // The reference is copied but must go on pointing at the one label in the insn chain; a
  // duplicated label would be a jump target that is nowhere in the code.
  rtx lref = new_rtx_u(LABEL_REF, VOIDmode, label);
  EXPECT_NE(copy_rtx(lref), lref);

  EXPECT_EQ(XEXP(copy_rtx(lref), 0), label) << "a 'u' operand is kept";
}

TEST_F(RtlObject, CopiedFlagsAndMarks) {
  rtx insn = new_rtx_of_code(INSN);
  // Clears the eight operand slots, so the copy finds null wherever the test sets nothing.
  std::memset(insn->fld, 0, 8 * 8);
  XINT(insn, 6) = -1;
  XEXP(insn, 5) = new_rtx_ee(SET, VOIDmode, reg(30), reg(31));
  SET_RTX_USED(insn, true);
  SET_RTX_FLAG(insn, RTX_FRAME_RELATED_P, true);
  SET_RTX_FLAG(insn, INSN_DELETED_P, true);
  insn->marks[0] = kMarkIndexedAccess | kMarkIndexedLoad;
  rtx copy = copy_rtx(insn);
  // The used and frame-related bits are dropped from a copied insn, while the deleted bit and the
  // access marks survive.
  EXPECT_FALSE(RTX_USED(copy));
  EXPECT_FALSE(RTX_FLAG(copy, RTX_FRAME_RELATED_P));
  EXPECT_TRUE(RTX_FLAG(copy, INSN_DELETED_P));
  EXPECT_EQ(copy->marks[0], kMarkIndexedAccess | kMarkIndexedLoad);
  // Slot 5 holds a SET, which isn't a shared object, so the copy gets its own.
  EXPECT_NE(XEXP(copy, 5), XEXP(insn, 5));

  rtx mem = new_rtx_e0(MEM, SFmode, reg(30));
  SET_RTX_FLAG(mem, MEM_VOLATILE_P, true);
  SET_RTX_USED(mem, true);
  mem->marks[2] = kMarkPieceMove;
  rtx mcopy = copy_rtx(mem);
  EXPECT_TRUE(RTX_FLAG(mcopy, MEM_VOLATILE_P));
  EXPECT_FALSE(RTX_USED(mcopy));
  EXPECT_EQ(mcopy->marks[2], kMarkPieceMove);

  // A set keeps its frame-related mark through a copy; only insns lose it.
  rtx set = new_rtx_ee(SET, VOIDmode, reg(30), reg(31));
  SET_RTX_FLAG(set, RTX_FRAME_RELATED_P, true);
  EXPECT_TRUE(RTX_FLAG(copy_rtx(set), RTX_FRAME_RELATED_P));
}

TEST_F(RtlObject, VectorsAndLongOperandLists) {
  // A vector of no elements is a real object with a header, distinct from the null vector tested
  // next.
  rtx_vector empty = alloc_rtx_vector(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GET_NUM_ELEM(empty), 0);
  EXPECT_EQ(gc_object_size(empty) >= 8, true);

  rtx par = new_rtx_E(PARALLEL, VOIDmode, nullptr);
  rtx pcopy = copy_rtx(par);
  EXPECT_NE(pcopy, par);
  EXPECT_EQ(XVEC(pcopy, 0), nullptr) << "a null vector stays null";

  rtx_vector v = alloc_rtx_vector(2);
  RTVEC_ELT(v, 0) = new_rtx_e(USE, VOIDmode, reg(30));
  RTVEC_ELT(v, 1) = new_rtx_e(CLOBBER, VOIDmode, reg(3));
  rtx par2 = new_rtx_E(PARALLEL, VOIDmode, v);
  rtx copy2 = copy_rtx(par2);
  // The vector is replaced as a whole, but sharing is decided element by element: the USE is
  // copied and the clobber of register 3 is kept.
  ASSERT_NE(XVEC(copy2, 0), v);
  EXPECT_EQ(XVECLEN(copy2, 0), 2);
  EXPECT_NE(XVECEXP(copy2, 0, 0), RTVEC_ELT(v, 0));
  EXPECT_EQ(XVECEXP(copy2, 0, 1), RTVEC_ELT(v, 1)) << "a hard-register clobber is shared";

  // The first operand is null on purpose: the copy must pass over it and still carry the four
  // behind it.
  rtx ops[5] = {nullptr, reg(30, V4SFmode), reg(31), reg(32), reg(33)};
  rtx sl = new_rtx_eeeee(SAMPLE_L, V4SFmode, ops[0], ops[1], ops[2], ops[3], ops[4]);
  rtx slc = copy_rtx(sl);
  ASSERT_NE(slc, sl);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(XEXP(slc, i), ops[i]) << i;
  // An 8-byte header and five slots: 8 + 5 * 8 = 48.
  EXPECT_EQ(rtx_size_of(slc), 48u);
}

TEST_F(RtlObject, ASymbolWithBlockInfoIsTwoSlotsLonger) {
  rtx s = sym("uBlock");
  EXPECT_EQ(rtx_size_of(s), 32u);
  // Assembled by hand: room for the usual 32 bytes and two more slots, the ordinary symbol copied
  // into the front, then the flag set. The flag has to be in the record, since rtx_size_of goes by
  // it to report 48 instead of 32.
  rtx longer = static_cast<rtx>(gc_alloc_object(48));
  std::memcpy(longer, s, 32);
  SYMBOL_REF_FLAGS(longer) = kSymbolFlagHasBlockInfo;
  longer->fld[3].rt_wint = 0x1234;
  longer->fld[4].rt_wint = -5;
  EXPECT_EQ(rtx_size_of(longer), 48u);
  // A duplicate sized from the code table alone would stop at 32 bytes and lose slots 3 and 4.
  rtx dup = duplicate_rtx_record(longer);
  ASSERT_NE(dup, longer);
  EXPECT_EQ(dup->fld[3].rt_wint, 0x1234);
  EXPECT_EQ(dup->fld[4].rt_wint, -5);
  EXPECT_GE(gc_object_size(dup), 48u);
}

TEST_F(RtlObject, Equality) {
  rtx_def* cd1 = new_rtx_of_code(CONST_DOUBLE);
  rtx_def* cd2 = new_rtx_of_code(CONST_DOUBLE);
  for (rtx d : {cd1, cd2}) {
    d->mode = SFmode;
    // All four slots match, so the expected inequality can only come from the two constants being
    // different objects.
    for (int i = 0; i < 4; ++i) d->fld[i].rt_wint = 7;
  }
  // Two arrays guarantee two addresses; equal string literals might be merged into one. Symbols
  // with these names must differ, while asm inputs compare by their text and must match.
  char name1[] = "x", name2[] = "x";
  struct Case {
    const char* what;
    rtx a, b;
    bool equal;
  };
  const Case cases[] = {
      {"const_doubles of one value", cd1, cd2, false},
      {"regs of one number and mode", reg(30), reg(30), true},
      {"regs of one number, two modes", reg(30), reg(30, SFmode), false},
      {"symbols of equal names", sym(name1), sym(name2), false},
      {"plus of equal operands", new_rtx_ee(PLUS, SImode, reg(30), reg(31)),
       new_rtx_ee(PLUS, SImode, reg(30), reg(31)), true},
      {"plus and minus", new_rtx_ee(PLUS, SImode, reg(30), reg(31)),
       new_rtx_ee(MINUS, SImode, reg(30), reg(31)), false},
      {"subregs at two bytes", new_rtx_ei(SUBREG, SFmode, reg(30, V4SFmode), 4),
       new_rtx_ei(SUBREG, SFmode, reg(30, V4SFmode), 8), false},
      {"asm inputs of equal text", new_rtx_si(ASM_INPUT, VOIDmode, name1, 0),
       new_rtx_si(ASM_INPUT, VOIDmode, name2, 0), true},
      {"null and a reg", nullptr, reg(3), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(rtx_same_p(k.a, k.b), k.equal);
    // Repeated with the arguments swapped, as equality must not depend on order; this also puts
    // the null on either side.
    EXPECT_EQ(rtx_same_p(k.b, k.a), k.equal);
  }
  rtx a = reg(30);
  EXPECT_TRUE(rtx_same_p(a, a));
  // Flags and marks take no part.
  rtx m1 = new_rtx_e0(MEM, SImode, reg(30)), m2 = new_rtx_e0(MEM, SImode, reg(30));
  SET_RTX_FLAG(m1, MEM_VOLATILE_P, true);
  m2->marks[2] = 1;
  EXPECT_TRUE(rtx_same_p(m1, m2));
}

TEST_F(RtlObject, TheCallbackChoosesWhatIsCompared) {
  // Registers 30 and 40 count as one.
  auto cb = [](const_rtx* x, const_rtx* y, rtx* nx, rtx* ny) {
    // 30 + 40 is 70 in either order, so one test covers both directions. The pair 31 and 31 sums
    // to 62 and is left to the ordinary comparison.
    if ((*x)->code == REG && (*y)->code == REG && REGNO(*x) + REGNO(*y) == 70) {
      *nx = *ny = const_cast<rtx>(*x);
      // Returning true makes the comparison go on with the two replacements, which are the same
      // node here and therefore equal.
      return true;
    }
    return false;
  };
  rtx p1 = new_rtx_ee(PLUS, SImode, reg(30), reg(31));
  rtx p2 = new_rtx_ee(PLUS, SImode, reg(40), reg(31));
  EXPECT_FALSE(rtx_same_p(p1, p2));
  EXPECT_TRUE(rtx_equal_p_cb(p1, p2, cb));
}

TEST_F(RtlObject, TwoBitFlags) {
  rtx label = new_rtx_iuuB00is(CODE_LABEL, VOIDmode, 1, nullptr, nullptr, nullptr, 1, nullptr);
  for (int kind = 0; kind < 4; ++kind) {
    SET_LABEL_KIND(label, kind);
    EXPECT_EQ(LABEL_KIND(label), kind);
  }
  SET_LABEL_KIND(label, 2);
  // The kind's two bits are stored swapped: kind 2 is binary 10, and its high bit lands in bit 0,
  // giving 1.
  EXPECT_EQ(label->flags & 3, 1) << "bit 0 is the kind's high bit";
  rtx sub = new_rtx_ei(SUBREG, SImode, reg(30, DImode), 0);
  // Three states share two flag bits, so each is written over the previous one to show that no
  // stale bit remains.
  for (int v : {-1, 0, 1}) {
    SET_SUBREG_PROMOTED_UNSIGNED(sub, v);
    EXPECT_EQ(SUBREG_PROMOTED_UNSIGNED_P(sub), v);
  }
  // Sets both bits at once, a state in which the order of the two tests matters.
  sub->flags = 8 | 4;
  EXPECT_EQ(SUBREG_PROMOTED_UNSIGNED_P(sub), -1) << "bit 3 decides first";
}

TEST_F(RtlObject, AFlagOnTheWrongCodeFailsTheCompile) {
  struct Case {
    const char* flag;
    rtx_code code;
  };
  const Case cases[] = {{"MEM_VOLATILE_P", REG}, {"REG_POINTER", MEM}, {"LABEL_KIND", NOTE},
                        {"SUBREG_PROMOTED_UNSIGNED_P", REG}, {"INSN_DELETED_P", SET}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.flag);
    rtx x = new_rtx_of_code(k.code);
    std::string flag = k.flag;
    testing::internal::CaptureStderr();
    // The lambda is left at the failed check, so escapable returns false; reading a flag is enough
    // to trigger it, hence the casts to void.
    const bool finished = escapable([&] {
      if (flag == "MEM_VOLATILE_P") (void)RTX_FLAG(x, MEM_VOLATILE_P);
      if (flag == "REG_POINTER") SET_RTX_FLAG(x, REG_POINTER, true);
      if (flag == "LABEL_KIND") (void)LABEL_KIND(x);
      if (flag == "SUBREG_PROMOTED_UNSIGNED_P") SET_SUBREG_PROMOTED_UNSIGNED(x, 1);
      if (flag == "INSN_DELETED_P") (void)RTX_FLAG(x, INSN_DELETED_P);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(finished);
    EXPECT_THAT(err, testing::HasSubstr("RTL flag check: " + flag +
                                        " used with unexpected rtx code '" +
                                        GET_RTX_NAME(k.code) + "' in "));
    // The check has to come before the write, or the setters among the cases would leave a bit
    // behind on the wrong code.
    EXPECT_EQ(x->flags, 0) << "nothing was set";
  }
}

TEST_F(RtlObject, UnknownFormatLettersFailTheCompile) {
  rtx note = new_rtx_of_code(NOTE);
  std::memset(note->fld, 0, 7 * 8);
  const char* fns[] = {"copy_rtx", "rtx_equal_p_cb", "shared_const_p"};
  // A second note of the same code and contents is needed: one object compared with itself could
  // be found equal before any operand is looked at.
  rtx other = new_rtx_of_code(NOTE);
  std::memset(other->fld, 0, 7 * 8);
  // A register handed to a function that expects a const, to trigger the third failure.
  rtx notConst = reg(3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(fns[i]);
    testing::internal::CaptureStderr();
    const bool finished = escapable([&] {
      if (i == 0) (void)copy_rtx(note);
      if (i == 1) (void)rtx_same_p(note, other);
      if (i == 2) (void)shared_const_p(notConst);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(finished);
    // The report must name the function that gave up; for the second case that is rtx_equal_p_cb,
    // although the test calls rtx_same_p.
    EXPECT_THAT(err, testing::HasSubstr(std::string("in ") + fns[i] + ", at "));
  }
}

}  // namespace
}  // namespace qmtest
