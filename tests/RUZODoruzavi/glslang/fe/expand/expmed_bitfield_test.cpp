// Bit fields: whole vector components as subregs of the vector register,
// fields inside a word through the extract and insert patterns, fields
// across words and wider than a word by shifts and masks (run on sampled
// values), fields past a register's end; and the store-flag replacements,
// checked against the comparison they stand for.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fe/thread_record.h"
#include "expmed_fixture.h"

namespace qmtest {
namespace {

using testing::HasSubstr;
using testing::Not;

class Bitfields : public ExpmedTest {
 protected:
  // A fresh emit state, so that the first register made is number 24.
  void restart() {
    truncate_insn_chain_after(nullptr);
    reset_function_state();
    init_emit();
    init_temp_slot_table();
  }
  static std::vector<uint64_t> samples64() {
    std::vector<uint64_t> v = {0, 1, ~uint64_t(0), 0x8000000000000000ull, 0x0123456789abcdefull,
                               0xfedcba9876543210ull, 0x00000000ffffffffull, 0xffffffff00000000ull};
    std::mt19937_64 gen(134);
    for (int i = 0; i < 40; ++i) v.push_back(gen());
    return v;
  }
};

TEST_F(Bitfields, VectorComponentsAreSubregs) {
  struct Case {
    machine_mode regMode;
    uint32_t bitsize, bitnum;
    machine_mode tmode;
    const char* expected;  // "fresh": a new pseudo of tmode
  };
  const Case cases[] = {
      {V4SFmode, 32, 64, SFmode, "(subreg:SF (reg:V4SF 24) 8)"},
      {V4SFmode, 32, 0, SFmode, "(subreg:SF (reg:V4SF 24) 0)"},
      {V4SFmode, 32, 96, SFmode, "(subreg:SF (reg:V4SF 24) 12)"},
      {V3SFmode, 32, 64, SFmode, "(subreg:SF (reg:V3SF 24) 8)"},
      {V4SImode, 32, 96, SFmode, "(subreg:SF (reg:V4SI 24) 12)"},
      {V4SFmode, 32, 32, SImode, "(subreg:SI (reg:V4SF 24) 4)"},
      {V4SImode, 32, 32, SImode, "(subreg:SI (reg:V4SI 24) 4)"},
      {V4SFmode, 64, 64, V2SFmode, "(subreg:V2SF (reg:V4SF 24) 8)"},
      {V4SFmode, 128, 0, V4SFmode, "(reg:V4SF 24)"},
      {V4SFmode, 32, 128, SFmode, "fresh"},
      {V2SFmode, 32, 64, SFmode, "fresh"},
      {SImode, 32, 40, SImode, "fresh"},
  };
  for (const Case& c : cases) {
    restart();
    rtx v = reg(c.regMode);
    rtx r = extract_bit_field_value(v, c.bitsize, c.bitnum, 0, nullptr, c.tmode, c.tmode);
    ASSERT_NE(r, nullptr);
    if (std::string(c.expected) == "fresh") {
      EXPECT_EQ(r->code, REG);
      EXPECT_EQ(GET_MODE(r), c.tmode);
      EXPECT_NE(REGNO(r), REGNO(v));
    } else {
      EXPECT_EQ(text(r), c.expected);
    }
    EXPECT_EQ(insnCount(), 0) << c.expected;
  }
}

TEST_F(Bitfields, ComponentStoresAreMovesIntoSubregs) {
  struct Case {
    machine_mode regMode;
    uint32_t bitnum;
    machine_mode fieldMode;
    const char* expected;
  };
  const Case cases[] = {
      {V3SFmode, 32, SFmode, "(set:SF (subreg:SF (reg:V3SF 24) 4) (reg:SF 25))\n"},
      {V4SFmode, 96, SFmode, "(set:SF (subreg:SF (reg:V4SF 24) 12) (reg:SF 25))\n"},
      {V4SImode, 0, SImode, "(set:SI (subreg:SI (reg:V4SI 24) 0) (reg:SI 25))\n"},
      // A field at or past the register's end is no store at all.
      {V4SFmode, 128, SFmode, ""},
  };
  for (const Case& c : cases) {
    restart();
    rtx v = reg(c.regMode);
    store_bit_field(v, 32, c.bitnum, c.fieldMode, reg(c.fieldMode));
    EXPECT_EQ(chain(), c.expected);
  }
}

TEST_F(Bitfields, FieldsInsideAWordUseThePatterns) {
  rtx x = reg(SImode);
  rtx u = extract_bit_field_value(x, 8, 4, 1, nullptr, SImode, SImode);
  rtx s = extract_bit_field_value(x, 8, 4, 0, nullptr, SImode, SImode);
  const std::vector<uint32_t> xs = samples32(20);
  for (uint32_t xv : xs) {
    uint64_t gu = 0, gs = 0;
    ASSERT_TRUE(valueAfter(x, xv, u, &gu));
    ASSERT_TRUE(valueAfter(x, xv, s, &gs));
    EXPECT_EQ(uint32_t(gu), (xv >> 4) & 0xff);
    EXPECT_EQ(uint32_t(gs), uint32_t(int32_t(int8_t(uint8_t(xv >> 4)))));
  }
  const std::string c = chain();
  EXPECT_THAT(c, HasSubstr("(zero_extract:SI (reg:SI 24) ( 8) ( 4))"));
  EXPECT_THAT(c, HasSubstr("(sign_extract:SI (reg:SI 24) ( 8) ( 4))"));
  store_bit_field(x, 8, 4, SImode, get_const_int(0x5a));
  EXPECT_THAT(chain(), HasSubstr("(set (zero_extract:SI (reg:SI 24) ( 8) ( 4)) (reg:SI"));
}

// Fields that cross a word boundary of a two-word register, and fields
// wider than a word, built from shifts and masks.
TEST_F(Bitfields, FieldsAcrossAndWiderThanWords) {
  struct Case {
    uint32_t bitsize, bitnum;
  };
  const Case cases[] = {{16, 24}, {8, 28}, {31, 1}, {12, 36}, {32, 16}};
  const std::vector<uint64_t> xs = samples64();
  for (const Case& c : cases) {
    restart();
    rtx d = reg(DImode);
    rtx u = extract_bit_field_value(d, c.bitsize, c.bitnum, 1, nullptr, SImode, SImode);
    rtx s = extract_bit_field_value(d, c.bitsize, c.bitnum, 0, nullptr, SImode, SImode);
    for (uint64_t xv : xs) {
      uint64_t gu = 0, gs = 0;
      ASSERT_TRUE(valueAfter(d, xv, u, &gu)) << c.bitnum;
      ASSERT_TRUE(valueAfter(d, xv, s, &gs)) << c.bitnum;
      const uint64_t mask = c.bitsize >= 64 ? ~uint64_t(0) : (uint64_t(1) << c.bitsize) - 1;
      const uint64_t field = (xv >> c.bitnum) & mask;
      const uint64_t sign = c.bitsize < 64 && ((field >> (c.bitsize - 1)) & 1) ? ~mask : 0;
      EXPECT_EQ(uint32_t(gu), uint32_t(field)) << c.bitsize << "@" << c.bitnum;
      EXPECT_EQ(uint32_t(gs), uint32_t(field | sign)) << c.bitsize << "@" << c.bitnum;
    }
  }
  for (const Case& c : cases) {
    restart();
    rtx d = reg(DImode);
    rtx value = reg(SImode);
    store_bit_field(d, c.bitsize, c.bitnum, SImode, value);
    for (uint64_t xv : xs) {
      u128 got = 0;
      const uint32_t vv = uint32_t(xv * 0x9e3779b97f4a7c15ull >> 32);
      ASSERT_TRUE(valueAfterWide(d, xv, d, &got, value, vv)) << c.bitnum;
      const uint64_t mask = ((uint64_t(1) << c.bitsize) - 1) << c.bitnum;
      EXPECT_EQ(uint64_t(got), (xv & ~mask) | ((uint64_t(vv) << c.bitnum) & mask)) << c.bitsize << "@" << c.bitnum;
    }
  }
  // 48 bits from the middle of a four-word register, word by word.
  restart();
  rtx t = reg(TImode);
  rtx w = extract_bit_field_value(t, 48, 40, 1, nullptr, DImode, DImode);
  for (uint64_t xv : xs) {
    const u128 wide = (u128(xv * 3) << 64) | xv;
    u128 got = 0;
    ASSERT_TRUE(valueAfterWide(t, wide, w, &got));
    EXPECT_EQ(uint64_t(got), uint64_t(wide >> 40) & ((uint64_t(1) << 48) - 1));
  }
}

// A field that runs past the end of a register keeps to the register: the
// part inside is stored or read, nothing beyond it is addressed.
TEST_F(Bitfields, FieldsPastARegistersEnd) {
  rtx v = reg(V4SFmode);
  EXPECT_EQ(failure([&] { store_bit_field(v, 64, 96, DImode, reg(DImode)); }), "");
  EXPECT_EQ(failure([&] { extract_bit_field_value(v, 64, 96, 1, nullptr, DImode, DImode); }), "");
  EXPECT_EQ(failure([&] { store_bit_field(v, 8, 124, SImode, reg(SImode)); }), "");
  const std::string c = chain();
  EXPECT_THAT(c, HasSubstr("(subreg:SI (reg:V4SF 24) 12)"));
  EXPECT_THAT(c, Not(HasSubstr("(reg:V4SF 24) 16)")));
  restart();
  rtx d = reg(DImode);
  rtx r = extract_bit_field_value(d, 16, 56, 1, nullptr, SImode, SImode);
  for (uint64_t xv : samples64()) {
    uint64_t got = 0;
    ASSERT_TRUE(valueAfter(d, xv, r, &got));
    EXPECT_EQ(got, xv >> 56);
  }
}

// Fields of memory go through a register of the best mode for the field.
TEST_F(Bitfields, FieldsInMemory) {
  struct Case {
    machine_mode memMode;
    uint32_t bitsize, bitnum;
    bool store;
    const char* has;
  };
  const Case cases[] = {
      {QImode, 4, 2, false, "(mem:QI (reg:SI 24))"},
      // Memory without attributes is byte-aligned: the field's two bytes.
      {SImode, 8, 12, false, "(mem:QI (plus:SI (reg:SI 24) ( 2)))"},
      {SImode, 32, 32, false, "(mem:SI (plus:SI (reg:SI 24) ( 4)))"},
      {SImode, 8, 12, true, "(set:QI (mem:QI (plus:SI (reg:SI 24) ( 1)))"},
      {QImode, 3, 1, true, "(mem:QI (reg:SI 24))"},
  };
  for (const Case& c : cases) {
    restart();
    rtx mem = make_mem(c.memMode, reg(SImode));
    rtx result = nullptr;
    const std::string report = failure([&] {
      if (c.store)
        store_bit_field(mem, c.bitsize, c.bitnum, SImode, reg(SImode));
      else
        result = extract_bit_field_value(mem, c.bitsize, c.bitnum, 1, nullptr, SImode, SImode);
    });
    EXPECT_EQ(report, "") << c.has;
    EXPECT_THAT(chain() + (result ? text(result) : ""), HasSubstr(c.has)) << c.bitsize << "@" << c.bitnum;
  }
}

TEST_F(Bitfields, ExtractionModesAndMasks) {
  EXPECT_EQ(mode_for_extraction(0, 0), SImode);
  EXPECT_EQ(mode_for_extraction(1, 1), SImode);
  EXPECT_EQ(mode_for_extraction(2, 3), SImode);
  EXPECT_EQ(mode_for_extraction(2, -1), VOIDmode);
  EXPECT_THAT(failure([] { mode_for_extraction(3, 0); }), HasSubstr("mode_for_extraction"));
  struct Case {
    machine_mode mode;
    int pos, size;
    bool complement;
    const char* expected;
  };
  const Case cases[] = {
      {SImode, 4, 8, false, "( 4080)"},
      {SImode, 4, 8, true, "( -4081)"},
      {SImode, 0, 32, false, "( -1)"},
      {DImode, 32, 16, false, "( 281470681743360)"},
      {QImode, 0, 4, true, "( -16)"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(mask_rtx(c.mode, c.pos, c.size, c.complement)), c.expected);
}

TEST_F(Bitfields, StoreFlagShapes) {
  struct Case {
    rtx_code code;
    int normalize;
    const char* expected;
  };
  const Case cases[] = {
      {LT, 1, "(set (reg:SI 25) (lshiftrt:SI (reg:SI 24) ( 31)))\n"},
      {LT, -1, "(set (reg:SI 25) (ashiftrt:SI (reg:SI 24) ( 31)))\n"},
      {GE, 1, "(set (reg:SI 26) (not:SI (reg:SI 24)))\n(set (reg:SI 25) (lshiftrt:SI (reg:SI 26) ( 31)))\n"},
      {EQ, 1,
       "(set (reg:SI 26) (abs:SI (reg:SI 24)))\n(set (reg:SI 27) (plus:SI (reg:SI 26) ( -1)))\n"
       "(set (reg:SI 25) (lshiftrt:SI (reg:SI 27) ( 31)))\n"},
  };
  for (const Case& c : cases) {
    restart();
    rtx x = reg(SImode);
    rtx target = reg(SImode);
    EXPECT_EQ(emit_store_flag(target, c.code, x, const0_rtx(), SImode, 0, c.normalize), target);
    EXPECT_EQ(chain(), c.expected);
  }
  // Float operands and unsigned orders of two registers have no
  // replacement: none, and nothing emitted.
  EXPECT_EQ(emit_store_flag(reg(SImode), LT, reg(SFmode), reg(SFmode), SFmode, 0, 1), nullptr);
  EXPECT_EQ(emit_store_flag(reg(SImode), GT, reg(SFmode), make_const_double_real(SFmode, rtl_real_constant(0)), SFmode,
                            0, 1),
            nullptr);
  EXPECT_EQ(emit_store_flag(reg(SImode), LTU, reg(SImode), reg(SImode), SImode, 1, 1), nullptr);
  EXPECT_EQ(insnCount(), 0);
  // Constants compare to constants.
  EXPECT_EQ(emit_store_flag(reg(SImode), LT, get_const_int(3), get_const_int(4), SImode, 0, -1), get_const_int(-1));
  EXPECT_EQ(emit_store_flag(reg(SImode), GT, get_const_int(3), get_const_int(4), SImode, 0, 1), const0_rtx());
  EXPECT_EQ(insnCount(), 0);
}

// Every replacement that succeeds computes the comparison, as 0/1 or 0/-1.
TEST_F(Bitfields, StoreFlagValues) {
  const rtx_code codes[] = {EQ, NE, LT, LE, GT, GE, LTU, GEU};
  const int64_t constants[] = {0, 1, -1, 5, -0x80000000ll};
  const std::vector<uint32_t> xs = samples32(30);
  int built = 0;
  for (rtx_code code : codes)
    for (int64_t k : constants)
      for (int normalize : {1, -1}) {
        restart();
        rtx x = reg(SImode);
        rtx r = emit_store_flag(reg(SImode), code, x, const_int_for_mode(k, SImode), SImode,
                                code == LTU || code == GEU, normalize);
        if (!r) {
          EXPECT_EQ(insnCount(), 0);
          continue;
        }
        ++built;
        for (uint32_t xv : xs) {
          uint64_t got = 0;
          ASSERT_TRUE(valueAfter(x, xv, r, &got));
          const int32_t a = int32_t(xv), b = int32_t(k);
          bool truth = false;
          switch (code) {
            case EQ: truth = a == b; break;
            case NE: truth = a != b; break;
            case LT: truth = a < b; break;
            case LE: truth = a <= b; break;
            case GT: truth = a > b; break;
            case GE: truth = a >= b; break;
            case LTU: truth = xv < uint32_t(b); break;
            default: truth = xv >= uint32_t(b); break;
          }
          ASSERT_EQ(uint32_t(got), truth ? uint32_t(normalize) : 0u)
              << GET_RTX_NAME(code) << " " << k << " x=" << a << " normalize " << normalize;
        }
      }
  EXPECT_GE(built, 40);
  // Two-word and narrow operands.
  restart();
  rtx d = reg(DImode);
  rtx r = emit_store_flag(reg(SImode), EQ, d, const0_rtx(), DImode, 0, 1);
  ASSERT_NE(r, nullptr);
  for (uint64_t xv : samples64()) {
    uint64_t got = 0;
    ASSERT_TRUE(valueAfter(d, xv, r, &got));
    EXPECT_EQ(got, xv == 0 ? 1u : 0u);
  }
  // A narrow operand is zero-extended to a word first (its sign bit is
  // then clear), and the negation's sign is the answer.
  restart();
  rtx q = reg(QImode);
  ASSERT_NE(emit_store_flag(reg(SImode), NE, q, const0_rtx(), QImode, 0, 1), nullptr);
  const std::string c = chain();
  EXPECT_THAT(c, HasSubstr("(neg:SI"));
  EXPECT_THAT(c, HasSubstr("( 31)"));
}

TEST_F(Bitfields, StoreFlagOrBranch) {
  rtx x = reg(SImode);
  rtx t = reg(SImode);
  EXPECT_EQ(emit_store_flag_or_branch(t, LT, x, const0_rtx(), SImode, 0, 1), t);
  truncate_insn_chain_after(nullptr);
  // Without a replacement the branch needs a comparison this target cannot
  // branch on: the compile fails at once.
  EXPECT_THAT(failure([&] { emit_store_flag_or_branch(t, LTU, x, reg(SImode), SImode, 1, 1); }),
              HasSubstr("do_compare_rtx_and_jump"));
}

}  // namespace
}  // namespace qmtest
