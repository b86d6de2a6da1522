// Shared constants, registers, subregs and memory attributes: equal constants
// are one object per compile, pseudos are numbered and their tables grow,
// subregs are checked and memory attributes are shared records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fe/emit_rtl.h"
#include "fe/rtl_services.h"
#include "fe/tree.h"
#include "rtl_fixture.h"
#include "rtl_reader.h"

namespace qmtest {
namespace {

class RtlConstants : public RtlTest {
 protected:
  // Runs fn and answers the internal-failure text it ended with ("" when it
  // finished).
  template <typename F>
  std::string failureOf(F&& fn) {
    // The capture has to start before fn runs and end before the return on either path. Google
    // Test allows one stderr capture at a time, so calls to failureOf must not be nested.
    testing::internal::CaptureStderr();
    const bool finished = escapable(fn);
    std::string err = testing::internal::GetCapturedStderr();
    // Output of a run that finished is dropped. An expected failure that does not happen thus
    // gives an empty text, and the HasSubstr check on it fails.
    return finished ? "" : err;
  }
};

TEST_F(RtlConstants, IntegerConstantsAreSharedObjects) {
  // The small table is indexed by v + 64, so -64 is entry 0, zero is entry 64 and 64 is entry 128.
  // The three values are its two ends and its middle.
  for (int64_t v : {int64_t(-64), int64_t(0), int64_t(64)}) {
    EXPECT_EQ(get_const_int(v), rtl->smallInts[v + 64]) << v;
  }
  // These start one step outside the small table on either side. Here sharing shows in the second
  // call, which must find the object the first one made.
  for (int64_t v : {int64_t(65), int64_t(-65), int64_t(1000), INT64_MIN, int64_t(1) << 40}) {
    SCOPED_TRACE(v);
    rtx a = get_const_int(v);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->code, CONST_INT);
    EXPECT_EQ(GET_MODE(a), VOIDmode);
    EXPECT_EQ(INTVAL(a), v);
    EXPECT_EQ(get_const_int(v), a);
  }
  // Values with the same low 32 bits share a hash, not an object.
  EXPECT_NE(get_const_int(int64_t(1) << 32 | 7), get_const_int(int64_t(2) << 32 | 7));
  // The value is cut to the mode and sign-extended from it: 255 is 0xFF in QImode and so -1, and
  // 0x1'0000'0005 loses its upper part in SImode and leaves 5.
  EXPECT_EQ(const_int_for_mode(255, QImode), get_const_int(-1));
  EXPECT_EQ(const_int_for_mode(0x1'0000'0005, SImode), get_const_int(5));
  EXPECT_EQ(rtl_const_true(), get_const_int(1));
}

TEST_F(RtlConstants, DoubleWordConstants) {
  // A pair becomes a plain integer when the high word merely repeats the sign of the low one, as
  // in (5, 0) and (-1, -1). (-5, 0) does not: it is 2^64 - 5 and needs both words. Scalar integer
  // modes ignore the high word and cut the low one, so (300, 7) in SImode is 300 and 0x80 in
  // QImode is -128. The vector modes listed follow the pair rule, so (1, 5) in V4SImode stays
  // double.
  struct Case {
    int64_t low, high;
    machine_mode mode;
    bool isInt;
    int64_t value;
  };
  const Case cases[] = {
      {5, 0, VOIDmode, true, 5},       {-1, -1, VOIDmode, true, -1},
      {0, 1, VOIDmode, false, 0},      {1, 0, V4SImode, true, 1},
      {1, 5, V4SImode, false, 0},      {-1, -1, V4SFmode, true, -1},
      {-5, 0, VOIDmode, false, 0},     {300, 7, SImode, true, 300},
      {0x80, 0, QImode, true, -128},   {1, 0, V2SFmode, true, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.low << "," << k.high << " " << GET_MODE_NAME(k.mode));
    rtx x = immed_double_const(k.low, k.high, k.mode);
    ASSERT_NE(x, nullptr);
    if (k.isInt) {
      EXPECT_EQ(x, get_const_int(k.value));
    } else {
      EXPECT_EQ(x->code, CONST_DOUBLE);
      // The double constant has no mode even when one was asked for, as with V4SImode, so the pair
      // of words alone identifies it.
      EXPECT_EQ(GET_MODE(x), VOIDmode);
      EXPECT_EQ(XWINT(x, 0), k.low);
      EXPECT_EQ(XWINT(x, 1), k.high);
      EXPECT_EQ(immed_double_const(k.low, k.high, k.mode), x) << "shared";
    }
  }
  for (machine_mode m : {SFmode, DFmode, CCmode, V4V4SFmode, V2DFmode}) {
    // V4SFmode and V2SFmode are accepted in the table above, yet V2DFmode and the scalar float
    // modes end in an internal failure.
    EXPECT_THAT(failureOf([&] { immed_double_const(1, 2, m); }),
                testing::HasSubstr("in immed_double_const, at")) << GET_MODE_NAME(m);
  }
}

TEST_F(RtlConstants, RealConstantsAndTheSmallTable) {
  real_number two;
  real_value_from_integer(&two, SFmode, 2, 0, false);
  rtx a = make_const_double_real(SFmode, &two);
  EXPECT_EQ(a, const_tiny_rtx(2, SFmode)) << "the table's entry is the shared object";
  EXPECT_NE(make_const_double_real(DFmode, &two), a) << "one object per mode";
  EXPECT_EQ(make_const_double_real(DFmode, &two), const_tiny_rtx(2, DFmode));
  // The entry is copied by value before its sign is changed; writing through the pointer would
  // alter the shared constant itself.
  real_number negZero = *rtl_real_constant(0);
  negZero.sign = 1;
  EXPECT_NE(make_const_double_real(SFmode, &negZero), const_tiny_rtx(0, SFmode))
      << "-0 and +0 are not identical";
  EXPECT_EQ(rtl_real_constant(3)->sign, 1u);
  EXPECT_EQ(rtl_real_constant(4)->exponent, rtl_real_constant(1)->exponent - 1);

  for (int m = 0; m < NUM_MACHINE_MODES; ++m) {
    const auto mode = static_cast<machine_mode>(m);
    SCOPED_TRACE(GET_MODE_NAME(mode));
    const mode_class c = GET_MODE_CLASS(mode);
    for (int k = 0; k < 3; ++k) {
      rtx x = const_tiny_rtx(k, mode);
      // Integer and float scalars and VOIDmode have constants for 0, 1 and 2, plain vectors for 0
      // and 1, and CCmode for 0 alone. Modes outside these groups must give null, so a caller has
      // to be ready for it.
      bool expected = mode == VOIDmode || c == MODE_INT || c == MODE_FLOAT ||
                      ((c == MODE_VECTOR_INT || c == MODE_VECTOR_FLOAT) && k < 2) ||
                      (mode == CCmode && k == 0);
      // This overrides the general rule, as a single bit cannot hold 2.
      if (mode == BImode) expected = k < 2;
      ASSERT_EQ(x != nullptr, expected) << k;
      if (!x) continue;
      // Each element must be the very object the table has for the inner mode, not merely an equal
      // one. That identity is what lets a vector be recognised by comparing pointers.
      if (c == MODE_VECTOR_INT || c == MODE_VECTOR_FLOAT) {
        ASSERT_EQ(x->code, CONST_VECTOR);
        ASSERT_EQ(XVECLEN(x, 0), int(GET_MODE_NUNITS(mode)));
        for (int i = 0; i < XVECLEN(x, 0); ++i)
          EXPECT_EQ(XVECEXP(x, 0, i), const_tiny_rtx(k, GET_MODE_INNER(mode)));
      } else if (c == MODE_FLOAT) {
        EXPECT_EQ(x->code, CONST_DOUBLE);
        EXPECT_EQ(GET_MODE(x), mode);
      } else {
        EXPECT_EQ(x, get_const_int(k));
      }
    }
  }
}

TEST_F(RtlConstants, ConstantVectors) {
  rtx one = const_tiny_rtx(1, SFmode);
  // Two ways to build the same vector differ in identity: gen_const_vector gives a fresh object,
  // while const_vector_from_elements notices that all elements are the shared one and returns the
  // table's vector.
  rtx four = gen_const_vector(V4SFmode, 1);
  EXPECT_NE(four, const_tiny_rtx(1, V4SFmode)) << "gen_const_vector makes a new one";
  EXPECT_EQ(const_vector_from_elements(V4SFmode, make_rtx_vector_of(4, one, one, one, one)),
            const_tiny_rtx(1, V4SFmode));
  // One differing element is enough to need a vector of its own.
  rtx mixed = const_vector_from_elements(
      V4SFmode, make_rtx_vector_of(4, one, one, one, const_tiny_rtx(0, SFmode)));
  EXPECT_NE(mixed, const_tiny_rtx(1, V4SFmode));
  EXPECT_EQ(mixed->code, CONST_VECTOR);
  rtx twos = const_tiny_rtx(2, SFmode);
  // Vectors have no table entry for 2, so this checks just that one is made.
  EXPECT_NE(const_vector_from_elements(V2SFmode, make_rtx_vector_of(2, twos, twos)), nullptr);
  // An empty vector is represented by null, so its length must not be read without a check.
  EXPECT_EQ(make_rtx_vector_of(0), nullptr);
  rtx elems[3] = {one, twos, one};
  rtx_vector v = copy_rtx_vector_from_array(3, elems);
  ASSERT_EQ(GET_NUM_ELEM(v), 3);
  EXPECT_EQ(RTVEC_ELT(v, 1), twos);
  rtx dzero = gen_const_vector(V2DFmode, 0);
  ASSERT_NE(dzero, nullptr);
  EXPECT_EQ(XVECEXP(dzero, 0, 1), const_tiny_rtx(0, DFmode));
  // A vector of a constant the inner mode does not have.
  EXPECT_THAT(failureOf([] { gen_const_vector(V4V4SFmode, 2); }),
              testing::HasSubstr("in gen_const_vector, at"));
  // Scalar SI has entries for 0, 1 and 2 in the table test, and 3 is refused like a missing entry.
  EXPECT_THAT(failureOf([] { gen_const_vector(V2SImode, 3); }),
              testing::HasSubstr("in gen_const_vector, at"));
}

TEST_F(RtlConstants, FixedRegisters) {
  // For SImode the numbers 12, 13 and 15 give back the shared pointer registers instead of new
  // objects.
  EXPECT_EQ(make_hard_reg(SImode, 13), rtl_frame_pointer());
  EXPECT_EQ(make_hard_reg(SImode, 12), rtl_arg_pointer());
  EXPECT_EQ(make_hard_reg(SImode, 15), rtl_stack_pointer());
  // Two registers may carry the same number and still be different objects: the frame pointer and
  // the hard frame pointer are both 13, the argument pointer and the address base both 12. Code
  // that has to tell them apart must compare the pointers, not REGNO.
  EXPECT_NE(rtl_hard_frame_pointer(), rtl_frame_pointer());
  EXPECT_EQ(REGNO(rtl_hard_frame_pointer()), 13u);
  EXPECT_NE(rtl_address_base(), rtl_arg_pointer());
  EXPECT_EQ(REGNO(rtl_address_base()), 12u);
  // The sharing depends on the mode as well; register 13 in SFmode is a new object.
  rtx other = make_hard_reg(SFmode, 13);
  EXPECT_NE(other, rtl_frame_pointer());
  EXPECT_EQ(ORIGINAL_REGNO(other), 13u);
  for (uint32_t r = 0; r <= 18; ++r) {
    ASSERT_NE(rtl_hard_reg(r), nullptr);
    EXPECT_EQ(REGNO(rtl_hard_reg(r)), r);
    EXPECT_EQ(GET_MODE(rtl_hard_reg(r)), STmode);
    EXPECT_EQ(rtl->regTable[r], rtl_hard_reg(r));
  }
  // Numbers 19 to 23 follow the hard registers and are marked as pointers from the start, aligned
  // to 128 bits except for 23 with 32. That leaves 24 as the first pseudo, which the next test
  // relies on.
  for (uint32_t r = 19; r <= 23; ++r) {
    EXPECT_EQ(rtl->regTable[r], rtl_virtual_reg(r));
    EXPECT_TRUE(RTX_FLAG(rtl_virtual_reg(r), REG_POINTER));
    EXPECT_EQ(reg_pointer_alignment(r), r == 23 ? 32u : 128u);
  }
  EXPECT_EQ(reg_pointer_alignment(15), 128u);
  EXPECT_EQ(rtl_pc()->code, PC);
  EXPECT_EQ(rtl_cc0()->code, CC0);
  EXPECT_EQ(rtl->byteMode, int(QImode)) << "not BI, one bit in a byte";
  EXPECT_EQ(rtl->wordMode, int(SImode));
  EXPECT_EQ(rtl->pointerMode, int(SImode));
}

TEST_F(RtlConstants, PseudoRegistersAndTheirTables) {
  rtx first = gen_reg_rtx(SImode);
  EXPECT_EQ(REGNO(first), 24u);
  EXPECT_EQ(rtl->regTableCapacity, 124u);
  // These 99 registers take numbers 25 to 123 and fill the table to its last entry, so it must not
  // have grown yet.
  for (int i = 1; i < 100; ++i) gen_reg_rtx(SFmode);
  EXPECT_EQ(rtl->regTableCapacity, 124u);
  // The mark is set before the table grows, so that the checks below can tell whether the
  // alignments were carried over along with the registers.
  mark_reg_pointer(first, 64);
  // Number 124 is the first that does not fit, and the capacity doubles from 124 to 248.
  rtx r124 = gen_reg_rtx(V4SFmode);
  EXPECT_EQ(REGNO(r124), 124u);
  EXPECT_EQ(rtl->regTableCapacity, 248u);
  EXPECT_EQ(rtl->regTable[124], r124);
  EXPECT_EQ(rtl->regTable[24], first) << "the table kept its entries";
  EXPECT_EQ(reg_pointer_alignment(24), 64u) << "and the alignments";
  // Entry 200 lies in the added part and no register has it yet, so it must read as 0, not as
  // leftover memory.
  EXPECT_EQ(reg_pointer_alignment(200), 0u);
  EXPECT_NE(gen_reg_rtx(V4V4DFmode), nullptr);
  // Not every nested vector mode is refused: V4V4DFmode just above gets a register, while
  // V4V4SFmode and V2V3SFmode end in a failure.
  EXPECT_THAT(failureOf([] { gen_reg_rtx(V4V4SFmode); }), testing::HasSubstr("in gen_reg_rtx, at"));
  EXPECT_THAT(failureOf([] { gen_reg_rtx(V2V3SFmode); }), testing::HasSubstr("in gen_reg_rtx, at"));
  // A new function numbers from 24 again.
  init_emit();
  // The capacity is back at 124 too, so the earlier growth does not carry over. Registers made
  // before init_emit have numbers that are now given out again.
  EXPECT_EQ(REGNO(gen_reg_rtx(SImode)), 24u);
  EXPECT_EQ(rtl->regTableCapacity, 124u);
}

TEST_F(RtlConstants, PointerMarksOnlyLowerTheAlignment) {
  rtx r = gen_reg_rtx(SImode);
  // Each pair is the alignment given and the one expected afterwards. The steps run on one
  // register, so their order matters: 128 is set, 32 lowers it, 64 cannot raise it again, 0 says
  // nothing and leaves 32, and 8 lowers it once more.
  const uint32_t steps[][2] = {{128, 128}, {32, 32}, {64, 32}, {0, 32}, {8, 8}};
  for (const auto& s : steps) {
    mark_reg_pointer(r, s[0]);
    EXPECT_TRUE(RTX_FLAG(r, REG_POINTER));
    EXPECT_EQ(reg_pointer_alignment(REGNO(r)), s[1]) << s[0];
  }
  rtx unknown = gen_reg_rtx(SImode);
  // With nothing known before, an alignment of 0 stays 0, which means unknown.
  mark_reg_pointer(unknown, 0);
  EXPECT_EQ(reg_pointer_alignment(REGNO(unknown)), 0u);
  mark_user_reg(r);
  EXPECT_TRUE(RTX_FLAG(r, REG_USERVAR_P));
  // A value held in two registers is a CONCAT, and the mark has to reach both halves.
  rtx pair = new_rtx_ee(CONCAT, DImode, gen_reg_rtx(SImode), gen_reg_rtx(SImode));
  mark_user_reg(pair);
  EXPECT_TRUE(RTX_FLAG(XEXP(pair, 0), REG_USERVAR_P));
  EXPECT_TRUE(RTX_FLAG(XEXP(pair, 1), REG_USERVAR_P));
  EXPECT_THAT(failureOf([] { mark_user_reg(get_const_int(3)); }),
              testing::HasSubstr("in mark_user_reg, at"));
  // A lone constant is refused by mark_user_reg itself. Inside a CONCAT the constant gets as far
  // as the flag access, so the failure text comes from the flag check instead.
  rtx bad = new_rtx_ee(CONCAT, DImode, gen_reg_rtx(SImode), get_const_int(3));
  EXPECT_THAT(failureOf([&] { mark_user_reg(bad); }),
              testing::HasSubstr("RTL flag check: REG_USERVAR_P used with unexpected rtx code 'const_int'"));
}

TEST_F(RtlConstants, RegisterAttributesAreShared) {
  // Two declarations: d2 also names a memory expression, which the memory
  // attribute table reads.
  tree d1 = make_decl_node(tree_code::var_decl, nullptr, nullptr);
  tree d2 = make_decl_node(tree_code::var_decl, nullptr, nullptr);
  ASSERT_NE(d1, nullptr);
  ASSERT_NE(d2, nullptr);
  // No declaration and offset 0 say nothing, so no record is made and null stands for it. With an
  // offset of 4 there is something to record even without a declaration.
  EXPECT_EQ(get_reg_attributes(nullptr, 0), nullptr);
  // Declaration and offset together identify a record: the same pair gives the same pointer, and a
  // change in either gives another one.
  reg_attributes* a = get_reg_attributes(d1, 4);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(get_reg_attributes(d1, 4), a);
  EXPECT_NE(get_reg_attributes(d1, 8), a);
  EXPECT_NE(get_reg_attributes(d2, 4), a);
  EXPECT_NE(get_reg_attributes(nullptr, 4), nullptr);

  rtx r = gen_reg_rtx(V4SFmode);
  REG_ATTRS(r) = a;
  // The offset adds to the one the register already has: 4 + 8 gives the record for d1 at 12.
  rtx moved = reg_with_attrs_offset(r, SFmode, 30, 8);
  EXPECT_EQ(REG_ATTRS(moved), get_reg_attributes(d1, 12));
  rtx p = gen_reg_rtx(SImode);
  // r is marked first so that the copy to p can be seen to bring the pointer flag and the
  // alignment along with the attributes.
  mark_reg_pointer(r, 64);
  set_reg_attrs_from_value(p, r);
  EXPECT_EQ(REG_ATTRS(p), a);
  EXPECT_TRUE(RTX_FLAG(p, REG_POINTER));
  EXPECT_EQ(reg_pointer_alignment(REGNO(p)), 64u);
  // Hard registers take no attributes from values.
  rtx hard = make_raw_reg(SImode, 3);
  set_reg_attrs_from_value(hard, r);
  EXPECT_EQ(REG_ATTRS(hard), nullptr);

  rtx mem = make_mem(SFmode, gen_reg_rtx(SImode));
  set_mem_expression(mem, d2);
  set_mem_offset_rtx(mem, get_const_int(16));
  SET_RTX_FLAG(mem, MEM_POINTER, true);
  rtx q = gen_reg_rtx(SFmode);
  // Expression and offset of the memory become the register's attributes, and its pointer flag is
  // passed on. The memory does not tell how the pointer it holds is aligned, so that stays 0.
  set_reg_attrs_for_param(q, mem);
  EXPECT_EQ(REG_ATTRS(q), get_reg_attributes(d2, 16));
  EXPECT_TRUE(RTX_FLAG(q, REG_POINTER));
  EXPECT_EQ(reg_pointer_alignment(REGNO(q)), 0u);

  rtx lo = gen_reg_rtx(V2SFmode), hi = gen_reg_rtx(V2SFmode);
  set_reg_attrs_for_decl_rtl(d1, new_rtx_ee(CONCAT, V4SFmode, lo, hi));
  EXPECT_EQ(REG_ATTRS(lo), get_reg_attributes(d1, 0));
  EXPECT_EQ(REG_ATTRS(hi), get_reg_attributes(d1, 4)) << "the size of the first part's unit";
  rtx inner = gen_reg_rtx(SImode);
  // A subreg of the low part is looked through and the attributes go to the register inside. One
  // at byte 4 is not the low part, and the call below must fail on it.
  set_reg_attrs_for_decl_rtl(d2, new_rtx_ei(SUBREG, SFmode, inner, 0));
  EXPECT_EQ(REG_ATTRS(inner), get_reg_attributes(d2, 0));
  rtx high = new_rtx_ei(SUBREG, SFmode, gen_reg_rtx(V4SFmode), 4);
  EXPECT_THAT(failureOf([&] { set_reg_attrs_for_decl_rtl(d2, high); }),
              testing::HasSubstr("in set_reg_attrs_for_decl_rtl, at"));
}

TEST_F(RtlConstants, SubregValidity) {
  rtx pseudo = gen_reg_rtx(V4SFmode);
  // The offset must be a multiple of the outer size and lie inside the register: for SF in the
  // 16-byte V4SF, 8 is fine, 6 and 16 are not. Pieces smaller than a word are taken at byte 0, so
  // HI at 2 of an SI fails although 2 is a multiple. An outer mode wider than the register, as DI
  // of SI, works at byte 0 alone. Some mode pairs fail even there, such as QI of SF or V4SF of SI.
  struct Case {
    const char* subreg;
    bool valid;
  };
  const Case cases[] = {
      {"(subreg:SF (reg:V4SF 130) 8)", true},    {"(subreg:SF (reg:V4SF 130) 6)", false},
      {"(subreg:SI (reg:V4SI 130) 12)", true},   {"(subreg:QI (reg:SI 130) 1)", false},
      {"(subreg:QI (reg:SI 130) 0)", true},      {"(subreg:HI (reg:SI 130) 2)", false},
      {"(subreg:V2SF (reg:V4SF 130) 4)", false}, {"(subreg:V2SF (reg:V4SF 130) 8)", true},
      {"(subreg:SF (reg:V4SF 130) 16)", false},  {"(subreg:DI (reg:SI 130) 0)", true},
      {"(subreg:DI (reg:SI 130) 8)", false},     {"(subreg:SF (reg:SI 130) 0)", true},
      {"(subreg:QI (reg:SF 130) 0)", false},     {"(subreg:HI (reg:V2SF 130) 0)", false},
      {"(subreg:SF (reg:V2SI 130) 0)", true},    {"(subreg:V4SI (reg:SI 130) 0)", true},
      {"(subreg:V4SF (reg:SI 130) 0)", false},   {"(subreg:SF (reg:V4SF 2) 4)", true},
      {"(subreg:HI (reg:SI 2) 2)", false},       {"(subreg:V4SF (reg:SF 130) 0)", true},
      {"(subreg:SI (reg:V4SF 130) 0)", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.subreg);
    rtx x = readRtl(k.subreg);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(subreg_is_valid(GET_MODE(x), GET_MODE(SUBREG_REG(x)), SUBREG_REG(x), SUBREG_BYTE(x)),
              k.valid);
  }
  rtx sub = gen_rtx_SUBREG(SFmode, pseudo, 8);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(SUBREG_REG(sub), pseudo);
  EXPECT_EQ(SUBREG_BYTE(sub), 8);
  EXPECT_FALSE(subreg_is_lowpart(sub));
  EXPECT_TRUE(subreg_is_lowpart(make_lowpart_subreg(SFmode, pseudo)));
  // A plain register counts as its own low part, so callers need not test for a SUBREG first. A
  // subreg of a constant does not count, even at byte 0.
  EXPECT_TRUE(subreg_is_lowpart(pseudo));
  EXPECT_FALSE(subreg_is_lowpart(new_rtx_ei(SUBREG, SImode, get_const_int(3), 0)));
  // The high part ends where the register ends: 16 - 4 = 12. An outer mode larger than the inner
  // one has no such place and is refused below.
  EXPECT_EQ(subreg_highpart_offset(SFmode, V4SFmode), 12);
  EXPECT_THAT(failureOf([&] { gen_rtx_SUBREG(SFmode, pseudo, 6); }),
              testing::HasSubstr("in gen_rtx_SUBREG, at"));
  EXPECT_THAT(failureOf([] { subreg_highpart_offset(V4SFmode, SFmode); }),
              testing::HasSubstr("in subreg_highpart_offset, at"));
}

TEST_F(RtlConstants, LowAndHighPartsAndWords) {
  rtx v = gen_reg_rtx(V4SFmode);
  EXPECT_EQ(gen_lowpart_common(V4SFmode, v), v);
  rtx low = gen_lowpart_common(SFmode, v);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->code, SUBREG);
  EXPECT_EQ(SUBREG_BYTE(low), 0);
  // A low part cannot span more words than its source: V4SF takes four words and SF has one. The
  // answer is null, not a failure, so callers have to check it.
  EXPECT_EQ(gen_lowpart_common(V4SFmode, gen_reg_rtx(SFmode)), nullptr) << "more words";
  rtx wide = gen_reg_rtx(DImode);
  rtx sext = new_rtx_e(SIGN_EXTEND, DImode, gen_reg_rtx(SImode));
  // The low SI of a sign extension from SI is the operand itself, so the extension drops away. A
  // narrower HI is then a subreg of that operand.
  EXPECT_EQ(gen_lowpart_common(SImode, sext), XEXP(sext, 0));
  rtx narrower = gen_lowpart_common(HImode, sext);
  ASSERT_NE(narrower, nullptr);
  EXPECT_EQ(narrower->code, SUBREG);
  EXPECT_EQ(gen_lowpart_common(SFmode, sext), nullptr);
  EXPECT_EQ(gen_lowpart_common(SImode, new_rtx_ee(PLUS, DImode, wide, wide)), nullptr);
  EXPECT_THAT(failureOf([] { gen_lowpart_common(SImode, rtl_pc()); }),
              testing::HasSubstr("in gen_lowpart_common, at"));

  rtx high = gen_highpart(SFmode, v);
  ASSERT_NE(high, nullptr);
  // Byte 12 is the last of the four SF parts. V2SFmode is refused by the next call, although it
  // would fit.
  EXPECT_EQ(SUBREG_BYTE(high), 12);
  EXPECT_THAT(failureOf([&] { gen_highpart(V2SFmode, v); }), testing::HasSubstr("in gen_highpart, at"));

  // Words are 4 bytes and come back in SImode, so word 1 of the vector starts at byte 4.
  rtx w1 = operand_subword(v, 1, false, VOIDmode);
  ASSERT_NE(w1, nullptr);
  EXPECT_EQ(SUBREG_BYTE(w1), 4);
  EXPECT_EQ(GET_MODE(w1), SImode);
  // Word 4 would start at byte 16, just past the end, and reads as zero. A register smaller than a
  // word, as the HI one below, gives null instead.
  EXPECT_EQ(operand_subword(v, 4, false, VOIDmode), get_const_int(0)) << "beyond the mode";
  EXPECT_EQ(operand_subword(gen_reg_rtx(HImode), 0, false, VOIDmode), nullptr);
  rtx mem = make_mem(V4SFmode, gen_reg_rtx(SImode));
  // For memory the word is a new MEM whose address is moved on, here by 2 * 4 = 8 bytes.
  rtx w2 = operand_subword(mem, 2, true, VOIDmode);
  ASSERT_NE(w2, nullptr);
  EXPECT_EQ(w2->code, MEM);
  EXPECT_EQ(GET_MODE(w2), SImode);
  EXPECT_EQ(XEXP(w2, 0)->code, PLUS);
  EXPECT_EQ(XEXP(XEXP(w2, 0), 1), get_const_int(8));
  // A constant has no mode, so with VOIDmode nothing tells how wide it is and the call fails. The
  // check after it names SImode and gets its word.
  EXPECT_THAT(failureOf([] { operand_subword(get_const_int(1), 0, false, VOIDmode); }),
              testing::HasSubstr("in operand_subword, at"));
  // A constant's word folds through the subreg simplifier.
  EXPECT_EQ(operand_subword_force(get_const_int(1), 0, SImode), get_const_int(1));
}

TEST_F(RtlConstants, MemoryAttributes) {
  // A size of 16 and an alignment of 8 are what V4SFmode has by default, so there is nothing to
  // record and null stands for it. Raising the alignment to 128 bits needs a record, and equal
  // requests share it.
  EXPECT_EQ(get_mem_attributes(0, nullptr, nullptr, get_const_int(16), 8, V4SFmode), nullptr);
  mem_attributes* a = get_mem_attributes(0, nullptr, nullptr, get_const_int(16), 128, V4SFmode);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(get_mem_attributes(0, nullptr, nullptr, get_const_int(16), 128, V4SFmode), a);
  EXPECT_NE(get_mem_attributes(0, nullptr, nullptr, get_const_int(16), 128, BLKmode), nullptr);
  EXPECT_NE(get_mem_attributes(0, nullptr, nullptr, get_const_int(16), 8, BLKmode), nullptr)
      << "a BLK size is not a default";

  rtx base = gen_reg_rtx(SImode);
  rtx mem = make_mem(V4SFmode, base);
  set_mem_alignment(mem, 128);
  // Setting the alignment on a new memory arrives at the very record asked for above. As records
  // are shared, a setter has to swap the pointer and must not write into the record.
  EXPECT_EQ(MEM_ATTRS(mem), a);
  rtx at4 = adjust_mem_address(mem, SFmode, 4, false, true);
  ASSERT_NE(at4, mem);
  // Alignments are in bits and offsets in bytes: 4 bytes past a 128-bit boundary just 32 bits are
  // certain.
  EXPECT_EQ(mem_attributes_of(at4).align, 32u);
  EXPECT_EQ(mem_attributes_of(at4).size, get_const_int(4));
  EXPECT_EQ(XEXP(at4, 0)->code, PLUS);
  // An offset of 0 costs no alignment and adds no PLUS, so the address stays the base register
  // itself. The new mode still needs a new MEM; with the old mode as well, the given one comes
  // back.
  rtx at0 = adjust_mem_address(mem, SFmode, 0, false, true);
  EXPECT_EQ(mem_attributes_of(at0).align, 128u);
  EXPECT_EQ(XEXP(at0, 0), base);
  EXPECT_EQ(adjust_mem_address(mem, V4SFmode, 0, false, true), mem);
  EXPECT_EQ(MEM_ATTRS(mem), a) << "the given mem keeps its attributes";

  // An offset attribute moves along; a BLK size shrinks.
  rtx blk = make_mem(BLKmode, base);
  set_mem_size_rtx(blk, get_const_int(64));
  set_mem_offset_rtx(blk, get_const_int(16));
  // Moving on by 8 bytes takes the offset from 16 to 24 and the size from 64 to 56. No alignment
  // was set on this memory, so it stays at 8 bits.
  rtx blk8 = adjust_mem_address(blk, BLKmode, 8, false, true);
  EXPECT_EQ(mem_attributes_of(blk8).offset, get_const_int(24));
  EXPECT_EQ(mem_attributes_of(blk8).size, get_const_int(56));
  EXPECT_EQ(mem_attributes_of(blk8).align, 8u);

  // Flags follow a change of address; the same address gives the mem itself.
  SET_RTX_FLAG(mem, MEM_VOLATILE_P, true);
  SET_RTX_FLAG(mem, MEM_NOTRAP_P, true);
  mem->marks[2] = kMarkPieceMove;
  // VOIDmode and a null address mean keep what is there, so nothing changes and no new MEM is
  // made.
  EXPECT_EQ(change_address_1(mem, VOIDmode, nullptr, true), mem);
  // A new address gives a new object, so the flags and the attribute record have to be carried
  // over. Losing the volatile flag would let later passes treat the access as ordinary memory.
  rtx other = change_address_1(mem, VOIDmode, gen_reg_rtx(SImode), true);
  ASSERT_NE(other, mem);
  EXPECT_TRUE(RTX_FLAG(other, MEM_VOLATILE_P));
  EXPECT_TRUE(RTX_FLAG(other, MEM_NOTRAP_P));
  EXPECT_EQ(MEM_ATTRS(other), MEM_ATTRS(mem));
  EXPECT_THAT(failureOf([&] { change_address_1(base, VOIDmode, nullptr, false); }),
              testing::HasSubstr("in change_address_1, at"));

  rtx cm = gen_const_mem(SFmode, base);
  EXPECT_TRUE(RTX_FLAG(cm, MEM_READONLY_P));
  EXPECT_TRUE(RTX_FLAG(cm, MEM_NOTRAP_P));
  // With alias set 0 and everything else at its default, the attributes are back to null.
  set_mem_alias_set(cm, 0);
  EXPECT_EQ(MEM_ATTRS(cm), nullptr);

  // The added register can hold anything, so the offset and the size are no longer known. What is
  // known is that it is a multiple of 4 bytes, which leaves 32 of the 128 bits of alignment.
  rtx var = mem_add_variable_offset(mem, gen_reg_rtx(SImode), 4);
  ASSERT_NE(var, mem);
  EXPECT_EQ(mem_attributes_of(var).align, 32u);
  EXPECT_EQ(mem_attributes_of(var).offset, nullptr);
  EXPECT_EQ(MEM_ATTRS(var)->size, nullptr);
}

}  // namespace
}  // namespace qmtest
