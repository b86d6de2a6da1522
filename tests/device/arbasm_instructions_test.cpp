// The ARB assembler's instruction records: the write-mask, swizzle and
// scalar-suffix checks, the two-step address load, the temporaries behind
// negative relative offsets and the condition-code updates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "arbasm/arb_assembler.h"
#include "arbasm/arb_records.h"

namespace {

// Every fixture test starts with a fresh vertex assembler in a, which the helpers list, declare
// and relative all work on. A test that needs another assembler swaps it into a, and swaps back
// before destroying it, so that TearDown still destroys the one SetUp made.
class ArbInstructions : public ::testing::Test {
 protected:
  void SetUp() override { a = make(kArbKindVertex); }
  void TearDown() override { arb_destroy_assembler(a); }
  // The request carries empty text of length zero, because these tests call the operand and
  // instruction functions directly instead of parsing a program.
  static ArbAssembler* make(uint32_t kind) {
    ArbAssemblyRequest r = {};
    r.text = "";
    return arb_create_assembler(kind, &r);
  }
  // Takes a snapshot by following the next links from the first instruction. Instructions added
  // later are not in it, so tests call it again after each change they want to see.
  std::vector<ArbInstruction*> list() const {
    std::vector<ArbInstruction*> v;
    for (ArbInstruction* i = a->instructions->first; i; i = i->next) v.push_back(i);
    return v;
  }
  // A vertex symbol of a kind with a binding, as the grammar declares it.
  ArbSymbol* declare(const char* name, uint32_t kind) {
    // The symbol and its binding are made in whichever assembler a holds at the call, so a test
    // that swaps assemblers has to swap before declaring.
    ArbSymbol* s = arb_symbol_create(a, name);
    s->kind = kind;
    s->binding = arb_binding_new(a, kind, 0, 1);
    return s;
  }
  // c[a.x + offset]
  ArbSrcOperand* relative(ArbSymbol* array, ArbSymbol* address, int32_t offset, uint32_t swizzle = 0x00010203) {
    // The address register is an operand of its own, hung on the array operand together with the
    // offset. The swizzle is packed one selector per byte with x's in the lowest, so the default
    // 0x00010203 reads as wzyx. That is deliberately not the identity, which lets a test see
    // whether it was carried over.
    ArbSrcOperand* s = arb_src_operand_new(a, array, 0);
    ArbSrcOperand* ax = arb_src_operand_new(a, address, 0);
    s->relative = arb_relative_new(a, ax, offset);
    arb_src_operand_set(s, kArbSrcSwizzle, swizzle);
    return s;
  }
  static std::string swizzle(const uint8_t s[4]) {
    std::string out;
    // Only the low two bits of each selector are used, which keeps the index inside the four
    // letters: 3, 2, 1, 0 gives wzyx.
    for (int i = 0; i < 4; ++i) out += "xyzw"[s[i] & 3];
    return out;
  }
  ArbAssembler* a = nullptr;
};

// Mask bits are x 1, y 2, z 4 and w 8, so xz is 5 and yw is 10. Letters must come in component
// order without repeats, which refuses zy and xx, while the two letter sets may mix, as xg gives
// 3. A swizzle takes one letter, spread over all four selectors, or exactly four in any order; two
// or three are refused.
TEST(ArbOperandChecks, WriteMasksSwizzlesAndScalarSuffixesAcceptOnlyTheirForms) {
  const struct {
    const char* text;
    int mask;  // -1 refused
  } masks[] = {{"xz", 5}, {"zy", -1}, {"xx", -1}, {"xg", 3}, {"xyzw", 15}, {"rgba", 15}, {"w", 8},
               {"yw", 10}, {"", -1}, {"xyzwx", -1}, {"q", -1}, {"x1", -1}};
  for (const auto& m : masks) {
    // The starting value is one no mask can have, so an accepted text that left the output
    // unwritten would show up in the comparison.
    uint32_t mask = 99;
    EXPECT_EQ(arb_parse_write_mask(m.text, &mask), m.mask >= 0) << m.text;
    if (m.mask >= 0) {
      EXPECT_EQ(mask, uint32_t(m.mask)) << m.text;
    }
  }
  EXPECT_FALSE(arb_parse_write_mask(nullptr, nullptr));

  const struct {
    const char* text;
    const char* selectors;  // null refused
  } swizzles[] = {{"xy", nullptr}, {"w", "wwww"}, {"wzyx", "wzyx"}, {"rgba", "xyzw"}, {"xxyy", "xxyy"},
                  {"xyzwx", nullptr}, {"", nullptr}, {"xyz", nullptr}, {"xyzq", nullptr}, {"b", "zzzz"}};
  for (const auto& s : swizzles) {
    uint8_t sel[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(arb_parse_swizzle(s.text, sel), s.selectors != nullptr) << s.text;
    if (s.selectors) {
      std::string got;
      for (int i = 0; i < 4; ++i) got += "xyzw"[sel[i]];
      EXPECT_EQ(got, s.selectors);
    }
    EXPECT_EQ(sel[4], 9);  // never more than four selectors
  }

  const struct {
    const char* text;
    int selector;
  } scalars[] = {{"x", 0}, {"a", 3}, {"xy", -1}, {"", -1}, {"q", -1}};
  for (const auto& s : scalars) {
    uint8_t sel = 9;
    EXPECT_EQ(arb_parse_scalar_suffix(s.text, &sel), s.selector >= 0) << s.text;
    if (s.selector >= 0) {
      EXPECT_EQ(sel, s.selector);
    }
  }
}

TEST_F(ArbInstructions, TheListKeepsProgramOrderWithInsertions) {
  ArbInstruction* mov = arb_instruction_append(a, kArbOpMov);
  ArbInstruction* end = arb_instruction_append(a, kArbOpEnd);
  // Inserting before the first instruction and after the last one has to move the ends of the list
  // as well as the links between neighbours.
  ArbInstruction* before = arb_instruction_insert_before(a, a->kind, kArbOpAdd, mov);
  ArbInstruction* after = arb_instruction_insert_after(a, a->kind, kArbOpMul, end);
  // This goes directly after mov and so in front of end, although end was appended earlier.
  ArbInstruction* mid = arb_instruction_insert_after(a, a->kind, kArbOpSub, mov);
  EXPECT_EQ(list(), (std::vector<ArbInstruction*>{before, mov, mid, end, after}));
  EXPECT_EQ(a->instructions->last, after);
  EXPECT_EQ(mov->kind, kArbKindVertex);
  EXPECT_TRUE(arb_instruction_set(mov, kArbInsSourceCount, 3));
  // A refused count leaves the old value in place: the read further down still finds 3.
  EXPECT_FALSE(arb_instruction_set(mov, kArbInsSourceCount, 5));
  EXPECT_TRUE(arb_instruction_set(mov, kArbInsSource0 + 2, 0x1234));
  EXPECT_EQ(arb_instruction_get(mov, kArbInsSource0 + 2), 0x1234u);
  EXPECT_EQ(arb_instruction_get(mov, kArbInsSourceCount), 3u);
  EXPECT_EQ(std::size(kArbOpcodes), 41u);
  for (uint32_t op : kArbOpcodes) EXPECT_TRUE(arb_opcode_known(op));
  EXPECT_FALSE(arb_opcode_known(12));
}

// ARL a.x, s: a MOV into the address temporary and the address load.
TEST_F(ArbInstructions, ArlLoadsTheAddressRegisterThroughItsTemporary) {
  ArbSymbol* addr = declare("A0", kArbSymAddress);
  ArbSymbol* temp = declare("T", kArbSymTemporary);
  ArbSymbol* v = declare("v", kArbSymAttribute);
  const struct {
    ArbSymbol* dst;
    const char* mask;
    int32_t code;
  } errors[] = {{nullptr, "x", kArbErrUndefined}, {temp, "x", kArbErrRegisterType},
                {addr, "y", kArbErrWriteMask}, {addr, "xy", kArbErrWriteMask}, {addr, nullptr, kArbErrWriteMask}};
  // Each refusal gets an assembler of its own, since the error code and offset stay in the parse
  // state. The fixture's assembler must still have code -1 when the good load is checked at the
  // end.
  for (const auto& e : errors) {
    ArbAssembler* b = make(kArbKindVertex);
    std::swap(a, b);
    // The table's symbols belong to the fixture's assembler, so the destination is declared again,
    // by name and kind, in the one under test.
    ArbSymbol* dst = e.dst ? declare(e.dst->name, e.dst->kind) : nullptr;
    EXPECT_EQ(arb_build_address_load(a, dst, e.mask, arb_src_operand_new(a, v, 0), 17), e.code);
    EXPECT_EQ(a->parse->errorCode, e.code);
    EXPECT_EQ(a->parse->errorOffset, 17);
    // The destination and mask are refused before anything is appended, so a failed load leaves no
    // half-built pair behind.
    EXPECT_TRUE(list().empty());
    std::swap(a, b);
    arb_destroy_assembler(b);
  }
  ASSERT_EQ(arb_build_address_load(a, addr, "x", arb_src_operand_new(a, v, 0), 0), kArbNoError);
  const auto l = list();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]->opcode, kArbOpMov);
  EXPECT_STREQ(l[0]->dst->symbol->name, "00000000t");
  EXPECT_EQ(l[0]->dst->writeMask, 1u);
  EXPECT_EQ(l[0]->sources[0]->symbol, v);
  EXPECT_EQ(l[1]->opcode, kArbOpArl);
  EXPECT_EQ(l[1]->dst->symbol, addr);
  EXPECT_EQ(l[1]->dst->writeMask, 1u);
  EXPECT_EQ(l[1]->sources[0]->symbol, l[0]->dst->symbol);
  EXPECT_EQ(a->parse->errorCode, -1);
}

// Each negative offset of an instruction goes through its own temporary:
// ADD t.x, T0, offset; ARL a.x, t.x; MOV t, c[a.x]; ARL a.x, T0.x.
TEST_F(ArbInstructions, NegativeOffsetsUseOneCachedTemporaryPerSource) {
  ArbSymbol* c = declare("c", kArbSymParameter);
  ArbSymbol* addr = declare("A0", kArbSymAddress);
  ArbSymbol* first[3] = {};
  // The second round repeats the first to show that arb_begin_instruction starts the slots over
  // while their temporaries stay cached: source k of the next instruction gets first[k] again.
  for (int instruction = 0; instruction < 2; ++instruction) {
    arb_begin_instruction(a);
    const size_t before = list().size();
    for (int k = 0; k < 3; ++k) {
      ArbSrcOperand* s = relative(c, addr, -(k + 2), 0x00010203);
      s->negate = 1;
      ArbSrcOperand* r = arb_prepare_relative_source(a, s);
      ASSERT_NE(r, nullptr);
      EXPECT_NE(r, s);
      // The replacement reads its temporary plainly. The source's swizzle and negation are applied
      // once, by the MOV that fills the temporary, and would take effect twice if they were kept
      // here too.
      EXPECT_EQ(swizzle(r->swizzle), "xyzw");
      EXPECT_EQ(r->negate, 0u);
      if (instruction == 0)
        first[k] = r->symbol;
      else
        EXPECT_EQ(r->symbol, first[k]) << k;  // slot by slot, the same temporaries
    }
    const auto l = list();
    ASSERT_EQ(l.size() - before, 12u);
    for (int k = 0; k < 3; ++k) {
      // Each source adds four instructions, so source k starts at before + 4 * k; the third one's
      // ADD is at before + 8.
      ArbInstruction* const* q = &l[before + 4 * k];
      EXPECT_EQ(q[0]->opcode, kArbOpAdd);
      EXPECT_EQ(q[0]->dst->symbol, first[k]);
      EXPECT_EQ(q[0]->dst->writeMask, 1u);
      EXPECT_STREQ(q[0]->sources[0]->symbol->name, "00000000t");
      ASSERT_NE(q[0]->sources[1]->symbol->binding, nullptr);
      EXPECT_TRUE(arb_binding_element_used(q[0]->sources[1]->symbol->binding, 0));
      // The offset reaches the ADD as a literal constant found through the symbol's binding index.
      // For k = 1 its first component is -3.
      const ArbStateBinding* literal =
          arb_state_binding_at(a, q[0]->sources[1]->symbol->binding->index);
      ASSERT_NE(literal, nullptr);
      EXPECT_EQ(literal->key, 0u);
      EXPECT_EQ(literal->literal[0], float(-(k + 2)));
      EXPECT_EQ(q[1]->opcode, kArbOpArl);
      EXPECT_EQ(q[1]->dst->symbol, addr);
      EXPECT_EQ(q[1]->sources[0]->symbol, first[k]);
      EXPECT_EQ(q[2]->opcode, kArbOpMov);
      EXPECT_EQ(q[2]->dst->writeMask, 15u);
      EXPECT_EQ(q[2]->sources[0]->symbol, c);
      EXPECT_EQ(q[2]->sources[0]->relative->offset, 0);
      EXPECT_EQ(swizzle(q[2]->sources[0]->swizzle), "wzyx");  // the replaced source's
      EXPECT_EQ(q[2]->sources[0]->negate, 1u);
      // The last ARL reloads the address register from the unshifted value, so the next source, or
      // the instruction itself, does not index from the shifted one.
      EXPECT_EQ(q[3]->opcode, kArbOpArl);
      EXPECT_STREQ(q[3]->sources[0]->symbol->name, "00000000t");
      EXPECT_EQ(swizzle(q[3]->sources[0]->swizzle), "xxxx");
    }
  }
  EXPECT_NE(first[0], first[1]);
  EXPECT_NE(first[1], first[2]);
  // Number 0 went to the temporary holding the address value, so the three slots are numbered from
  // 1.
  EXPECT_STREQ(first[0]->name, "00000001t");
  EXPECT_STREQ(first[2]->name, "00000003t");

  // Non-negative offsets and plain indexes stay as they are.
  ArbSrcOperand* plain = relative(c, addr, 0);
  EXPECT_EQ(arb_prepare_relative_source(a, plain), plain);
  ArbSrcOperand* none = arb_src_operand_new(a, c, 3);
  EXPECT_EQ(arb_prepare_relative_source(a, none), none);
}

TEST_F(ArbInstructions, ATemporaryPastIndex31FailsThePreparation) {
  ArbSymbol* c = declare("c", kArbSymParameter);
  ArbSymbol* addr = declare("A0", kArbSymAddress);
  a->parse->parser.vertexTempCounter = 31;
  arb_begin_instruction(a);
  EXPECT_NE(arb_prepare_relative_source(a, relative(c, addr, -1)), nullptr);  // takes 31
  EXPECT_EQ(arb_prepare_relative_source(a, relative(c, addr, -1)), nullptr);  // 32 is past
  // ARL with such a source reports error 20.
  arb_begin_instruction(a);
  arb_begin_instruction(a);
  // Emptying the first slot forces a new temporary. With the cached one still there, the source
  // could reuse it and the load would not run into the limit.
  a->parse->parser.cachedTemps[0] = -1;
  EXPECT_EQ(arb_build_address_load(a, addr, "x", relative(c, addr, -4), 5), kArbErrUnsupported);
  EXPECT_EQ(a->parse->errorCode, kArbErrUnsupported);
}

TEST_F(ArbInstructions, ConditionCodeFormsAppendTheTwoPredicateUpdates) {
  for (int fragment = 0; fragment < 2; ++fragment) {
    SCOPED_TRACE(fragment);
    ArbAssembler* f = make(fragment ? kArbKindFragment : kArbKindVertex);
    std::swap(a, f);
    ArbSymbol* r0 = declare("r0", kArbSymTemporary);
    ArbInstruction* dp3 = arb_instruction_append(a, fragment ? kArbOpMov : kArbOpDp3);
    dp3->dst = arb_dst_operand_new(a, r0, 0);
    dp3->ccFlag = 1;
    // The END is appended before the expansion, so the test can tell that the two updates go right
    // behind the flagged instruction and not to the end of the list.
    ArbInstruction* next = arb_instruction_append(a, kArbOpEnd);
    ASSERT_TRUE(fragment ? arb_append_cc_fragment(a, dp3) : arb_append_cc_vertex(a, dp3));
    // The flag is cleared once the updates are in place, so the instruction no longer asks for
    // them.
    EXPECT_EQ(dp3->ccFlag, 0u);
    const auto l = list();
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], dp3);
    EXPECT_EQ(l[3], next);
    // The first predicate is 1 or 0 and the second is its negation. In the fragment form r0.x = 2
    // gives NE 1 and EQ -1, while r0.x = 0 gives zero for both, so EQ is not negative exactly when
    // the value is zero.
    EXPECT_EQ(l[1]->opcode, fragment ? kArbOpSne : kArbOpSgt);
    EXPECT_STREQ(l[1]->dst->symbol->name, fragment ? "NE" : "GT");
    EXPECT_EQ(l[1]->dst->writeMask, 1u);
    EXPECT_EQ(l[1]->sources[0]->symbol, r0);
    EXPECT_EQ(swizzle(l[1]->sources[0]->swizzle), "xxxx");
    if (fragment) {
      EXPECT_STREQ(l[1]->sources[1]->symbol->name, "CONST");
      ASSERT_NE(l[1]->sources[1]->symbol->elements, nullptr);
      EXPECT_EQ(l[1]->sources[1]->symbol->elements->literal[0], 0.0f);
    }
    EXPECT_EQ(l[2]->opcode, kArbOpMov);
    EXPECT_STREQ(l[2]->dst->symbol->name, fragment ? "EQ" : "LE");
    EXPECT_EQ(l[2]->sources[0]->symbol, l[1]->dst->symbol);
    EXPECT_EQ(l[2]->sources[0]->negate, 1u);
    // A second use reuses the named registers.
    ArbInstruction* again = arb_instruction_append(a, kArbOpMov);
    again->dst = arb_dst_operand_new(a, r0, 0);
    ASSERT_TRUE(fragment ? arb_append_cc_fragment(a, again) : arb_append_cc_vertex(a, again));
    // The first expansion left four instructions and the second MOV is at index 4, so its
    // predicate update is at 5.
    EXPECT_EQ(list()[5]->dst->symbol, l[1]->dst->symbol);
    std::swap(a, f);
    arb_destroy_assembler(f);
  }
}

// Fragment operands follow aliases, count element uses and mark
// temporaries read after the colour output was written.
TEST_F(ArbInstructions, FragmentOperandsFollowAliasesAndCountUses) {
  ArbAssembler* f = make(kArbKindFragment);
  ArbSymbol* t = arb_symbol_create(f, "t");
  arb_symbol_set(f, t, kArbSymKind, kArbSymTemporary);
  ArbSymbol* al = arb_symbol_create(f, "al");
  al->kind = kArbSymAlias;
  al->alias = t;
  ArbSrcOperand* s = arb_src_operand_new(f, al, 0);
  // The operand holds the alias's target, so the use is counted on t and not on al.
  EXPECT_EQ(s->symbol, t);
  EXPECT_EQ(t->elementTable[1], 1u);
  EXPECT_EQ(t->flags, 0u);
  f->program->colorWritten = 1;
  // A destination operand counts as a use too, taking the count from 1 to 2. The flag was still
  // clear after the first operand because the colour output had not been written then.
  arb_dst_operand_new(f, t, 0);
  EXPECT_EQ(t->flags & 1, 1u);
  EXPECT_EQ(t->elementTable[1], 2u);
  arb_destroy_assembler(f);
}

}  // namespace
