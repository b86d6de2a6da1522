// The insn chain: emitters at the end and next to anchors, nested sequences
// with reused entries, register notes and the list nodes, with the chain's
// links, ends and ids checked after every step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fe/emit_rtl.h"
#include "fe/rtlanal.h"
#include "rtl_fixture.h"

namespace qmtest {
namespace {

// Whether one chain's links agree from `first` to `last`, with unique ids.
std::string checkChain(rtx first, rtx last, std::set<int>* ids) {
  if (!first || !last) return first == last ? "" : "one end missing";
  if (PREV_INSN(first)) return "first has a previous insn";
  rtx prev = nullptr;
  for (rtx insn = first; insn; insn = NEXT_INSN(insn)) {
    if (PREV_INSN(insn) != prev) return "previous link broken at id " + std::to_string(INSN_UID(insn));
    if (!ids->insert(INSN_UID(insn)).second) return "id repeated: " + std::to_string(INSN_UID(insn));
    prev = insn;
  }
  return prev == last ? "" : "last is not the chain's end";
}

// The current chain and every saved one.
std::string checkAllChains(compiler_rtl_band* b) {
  std::set<int> ids;
  std::string bad = checkChain(b->firstInsn, b->lastInsn, &ids);
  if (!bad.empty()) return "current: " + bad;
  int depth = 0;
  for (insn_sequence_entry* e = b->sequenceStack; e; e = e->next, ++depth) {
    bad = checkChain(e->first, e->last, &ids);
    if (!bad.empty()) return "saved " + std::to_string(depth) + ": " + bad;
  }
  return "";
}

// One letter per object of a chain: i insn, j jump, c call, l label,
// b barrier, n note; an insn's pattern number follows when it has one.
std::string chainText(rtx first) {
  std::string out;
  for (rtx insn = first; insn; insn = NEXT_INSN(insn)) {
    switch (insn->code) {
      case INSN: out += 'i'; break;
      case JUMP_INSN: out += 'j'; break;
      case CALL_INSN: out += 'c'; break;
      case CODE_LABEL: out += 'l'; break;
      case BARRIER: out += 'b'; break;
      case NOTE: out += 'n'; break;
      default: out += '?';
    }
    if (is_active_insn(insn) && PATTERN(insn) && PATTERN(insn)->code == USE)
      out += std::to_string(REGNO(XEXP(PATTERN(insn), 0)) - 100);
  }
  return out;
}

class InsnChain : public RtlTest {
 protected:
  int pattern = 0;
  rtx nextPattern() { return new_rtx_e(USE, VOIDmode, make_raw_reg(SImode, 100 + pattern++)); }

  // Runs a script of emits; the chain is checked after every step.
  //   i j c  emit an insn, a jump insn, a call insn at the end
  //   l b n  a label, a barrier, a note at the end
  //   [      begin a sequence
  //   ]      finish it and emit its insns at the end of the outer chain
  //   )      finish it and emit its insns before the outer chain's first
  //   <      an insn before the current chain's first
  //   >      an insn after the current chain's last
  //   ^      an insn before the first insn of the chain saved just below
  //   v      an insn after the last insn of the chain saved just below
  void run(const std::string& script) {
    std::vector<rtx> pending;
    for (size_t step = 0; step < script.size(); ++step) {
      const char op = script[step];
      SCOPED_TRACE(testing::Message() << "step " << step << " '" << op << "' of " << script);
      switch (op) {
        case 'i': emit_insn_at_end(nextPattern()); break;
        case 'j': emit_jump_insn_at_end(nextPattern()); break;
        case 'c': emit_call_insn_at_end(nextPattern()); break;
        case 'l': emit_label_at_end(new_code_label()); break;
        case 'b': emit_barrier_at_end(); break;
        case 'n': emit_note_at_end(NOTE_INSN_DELETED); break;
        case '[': begin_insn_sequence(); break;
        case ']':
        case ')': {
          rtx seq = fetch_first_insn();
          finish_insn_sequence();
          if (op == ']') {
            emit_insn_at_end(seq);
          } else if (seq) {
            emit_insn_before_noloc(seq, fetch_first_insn());
          }
          break;
        }
        case '<': emit_insn_before_noloc(nextPattern(), fetch_first_insn()); break;
        case '>': emit_insn_after_noloc(nextPattern(), fetch_last_insn()); break;
        case '^': emit_insn_before_noloc(nextPattern(), rtl->sequenceStack->first); break;
        case 'v': emit_insn_after_noloc(nextPattern(), rtl->sequenceStack->last); break;
        default: FAIL() << "unknown step";
      }
      ASSERT_EQ(checkAllChains(rtl), "");
    }
  }
};

TEST_F(InsnChain, MixedEmitsInNestedSequences) {
  struct Case {
    const char* script;
    const char* chain;  // the function's chain afterwards
  };
  const Case cases[] = {
      {"i", "i0"},
      {"ijc", "i0j1c2"},
      {"ilbn", "i0lbn"},
      {"[]", ""},
      {"i[]i", "i0i1"},
      {"i[i]i", "i0i1i2"},
      {"i[i[j]c]i", "i0i1j2c3i4"},
      {"i[i[ii]]", "i0i1i2i3"},
      {"[[[i]]]", "i0"},
      {"i<", "i1i0"},
      {"i>", "i0i1"},
      {"ii[^i]", "i2i0i1i3"},
      {"ii[v]", "i0i1i2"},
      {"ii[i^]", "i3i0i1i2"},
      {"i[i[^]]", "i0i2i1"},
      {"i[i)", "i1i0"},
      {"ii[ii)", "i2i3i0i1"},
      {"[i<>]", "i1i0i2"},
      {"i[i[i[v]]]", "i0i1i2i3"},
      {"c[[i]j]n", "c0i1j2n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script);
    init_emit();
    pattern = 0;
    run(k.script);
    EXPECT_FALSE(inside_insn_sequence());
    EXPECT_EQ(chainText(fetch_first_insn()), k.chain);
  }
}

TEST_F(InsnChain, SequenceEntriesAreReused) {
  begin_insn_sequence();
  begin_insn_sequence();
  insn_sequence_entry* inner = rtl->sequenceStack;
  insn_sequence_entry* outer = inner->next;
  finish_insn_sequence();
  finish_insn_sequence();
  EXPECT_EQ(rtl->spareSequences, outer);
  EXPECT_EQ(outer->next, inner);
  EXPECT_EQ(outer->first, nullptr);
  begin_insn_sequence();
  EXPECT_EQ(rtl->sequenceStack, outer) << "the spare entry comes back";
  begin_insn_sequence();
  EXPECT_EQ(rtl->sequenceStack, inner);
  finish_insn_sequence();
  finish_insn_sequence();
}

TEST_F(InsnChain, EndEmittersAndIds) {
  EXPECT_EQ(emit_insn_at_end(nullptr), nullptr);
  rtx first = emit_insn_at_end(nextPattern());
  EXPECT_EQ(INSN_UID(first), 1);
  EXPECT_EQ(fetch_first_insn(), first);
  EXPECT_EQ(fetch_last_insn(), first);
  EXPECT_EQ(INSN_CODE(first), -1);
  EXPECT_EQ(REG_NOTES(first), nullptr);
  EXPECT_EQ(emit_insn_at_end(nullptr), first);

  rtx label = new_code_label();
  EXPECT_EQ(INSN_UID(label), 0);
  const int number = CODE_LABEL_NUMBER(label);
  EXPECT_EQ(CODE_LABEL_NUMBER(new_code_label()), number + 1);
  emit_label_at_end(label);
  EXPECT_EQ(INSN_UID(label), 2);
  emit_insn_at_end(nextPattern());
  EXPECT_EQ(emit_label_at_end(label), label);
  EXPECT_EQ(INSN_UID(label), 2) << "a label is emitted once";
  EXPECT_EQ(chainText(fetch_first_insn()), "i0li1");

  rtx note = emit_note_at_end(NOTE_INSN_FUNCTION_BEG);
  EXPECT_EQ(NOTE_KIND(note), NOTE_INSN_FUNCTION_BEG);
  rtx call = emit_call_insn_at_end(nextPattern());
  emit_barrier_at_end();
  EXPECT_EQ(find_last_call_insn(), call);
  EXPECT_EQ(next_insn_skipping_notes(PREV_INSN(note)), call);
  EXPECT_EQ(prev_insn_skipping_notes(call)->code, INSN);
  EXPECT_EQ(next_active_insn_after(label), NEXT_INSN(label));
  EXPECT_EQ(next_active_insn_after(nullptr), nullptr);

  rtx usage = alloc_expr_list_node(REG_DEP_TRUE, new_rtx_e(USE, VOIDmode, make_raw_reg(SImode, 3)), nullptr);
  add_function_usage_to(call, usage);
  rtx more = alloc_expr_list_node(REG_DEP_TRUE, new_rtx_e(CLOBBER, VOIDmode, make_raw_reg(SImode, 4)), nullptr);
  add_function_usage_to(call, more);
  EXPECT_EQ(CALL_INSN_FUNCTION_USAGE(call), usage);
  EXPECT_EQ(XEXP(usage, 1), more);

  truncate_insn_chain_after(label);
  EXPECT_EQ(fetch_last_insn(), label);
  EXPECT_EQ(checkAllChains(rtl), "");
  truncate_insn_chain_after(nullptr);
  EXPECT_EQ(fetch_first_insn(), nullptr);
}

TEST_F(InsnChain, EmitByKind) {
  rtx label = new_code_label();
  rtx callOf = new_rtx_ee(CALL, VOIDmode, make_mem(QImode, make_raw_reg(SImode, 30)), get_const_int(0));
  struct Case {
    const char* what;
    rtx x;
    rtx_code code;
  };
  const Case cases[] = {
      {"jump to a label", new_rtx_ee(SET, VOIDmode, rtl_pc(), new_rtx_u(LABEL_REF, VOIDmode, label)), JUMP_INSN},
      {"return", new_rtx_bare(RETURN, VOIDmode), JUMP_INSN},
      {"a call", callOf, CALL_INSN},
      {"a set from a call", new_rtx_ee(SET, VOIDmode, make_raw_reg(SImode, 31), callOf), CALL_INSN},
      {"a plain set", new_rtx_ee(SET, VOIDmode, make_raw_reg(SImode, 31), get_const_int(2)), INSN},
      {"a parallel of a call set and a clobber",
       new_rtx_E(PARALLEL, VOIDmode,
                 make_rtx_vector_of(2, new_rtx_ee(SET, VOIDmode, make_raw_reg(SImode, 31), callOf),
                                    new_rtx_e(CLOBBER, VOIDmode, make_raw_reg(SImode, 3)))),
       CALL_INSN},
      {"a parallel whose last deciding element is a jump",
       new_rtx_E(PARALLEL, VOIDmode,
                 make_rtx_vector_of(3, callOf, new_rtx_ee(SET, VOIDmode, rtl_pc(), get_const_int(0)),
                                    new_rtx_e(USE, VOIDmode, make_raw_reg(SImode, 3)))),
       JUMP_INSN},
      {"a parallel of uses", new_rtx_E(PARALLEL, VOIDmode, make_rtx_vector_of(1, new_rtx_e(USE, VOIDmode, get_const_int(1)))), INSN},
      {"an if_nz", new_rtx_e(IF_NZ, VOIDmode, make_raw_reg(SImode, 30)), INSN},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    rtx insn = emit_by_kind(k.x);
    ASSERT_NE(insn, nullptr);
    EXPECT_EQ(insn->code, k.code);
    EXPECT_EQ(PATTERN(insn), k.x);
    EXPECT_EQ(fetch_last_insn(), insn);
  }
  EXPECT_EQ(emit_by_kind(label), label);
  EXPECT_EQ(fetch_last_insn(), label);
  rtx pair = new_rtx_ee(CONCAT, DImode, make_raw_reg(SImode, 40), make_raw_reg(SImode, 41));
  rtx last = emit_clobber_insn(pair);
  EXPECT_EQ(PATTERN(last)->code, CLOBBER);
  EXPECT_EQ(REGNO(XEXP(PATTERN(last), 0)), 41u);
  EXPECT_EQ(REGNO(XEXP(PATTERN(PREV_INSN(last)), 0)), 40u);
  EXPECT_EQ(checkAllChains(rtl), "");
}

TEST_F(InsnChain, AnchorsAndLocations) {
  rtx a = emit_insn_at_end(nextPattern());
  INSN_LOCATOR(a) = 77;
  rtx b = emit_insn_at_end(nextPattern());
  EXPECT_EQ(emit_insn_before_noloc(nullptr, b), b);
  EXPECT_EQ(emit_insn_after_noloc(nullptr, b), b);
  rtx before = emit_before_insn_keep_loc(nextPattern(), a);
  EXPECT_EQ(INSN_LOCATOR(before), 77);
  rtx after = emit_after_insn_keep_loc(nextPattern(), a);
  EXPECT_EQ(INSN_LOCATOR(after), 77);
  EXPECT_EQ(INSN_LOCATOR(emit_after_insn_keep_loc(nextPattern(), b)), 0) << "b has no location";
  rtx label = emit_label_at_end(new_code_label());
  EXPECT_EQ(INSN_LOCATOR(emit_before_insn_keep_loc(nextPattern(), label)), 0);
  EXPECT_EQ(chainText(fetch_first_insn()), "i2i0i3i1i4i5l");
  EXPECT_EQ(checkAllChains(rtl), "");
  rtx j = emit_jump_insn_before_noloc(nextPattern(), a);
  EXPECT_EQ(j->code, JUMP_INSN);
  rtx c = emit_call_insn_after_noloc(nextPattern(), label);
  EXPECT_EQ(c->code, CALL_INSN);
  EXPECT_EQ(fetch_last_insn(), c);
  INSN_LOCATOR(c) = 5;
  reset_last_insn_location();
  EXPECT_EQ(INSN_LOCATOR(c), 0);
  EXPECT_EQ(checkAllChains(rtl), "");

  const char* fns[] = {"emit_insn_before_noloc", "emit_jump_insn_before_noloc",
                       "emit_call_insn_before_noloc", "emit_insn_after_noloc",
                       "emit_jump_insn_after_noloc", "emit_call_insn_after_noloc"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(fns[i]);
    rtx p = nextPattern();
    testing::internal::CaptureStderr();
    const bool finished = escapable([&] {
      rtx (*emitters[])(rtx, rtx) = {emit_insn_before_noloc,     emit_jump_insn_before_noloc,
                                     emit_call_insn_before_noloc, emit_insn_after_noloc,
                                     emit_jump_insn_after_noloc,  emit_call_insn_after_noloc};
      emitters[i](p, nullptr);
    });
    EXPECT_FALSE(finished);
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                testing::HasSubstr(std::string("in ") + fns[i] + ", at"));
  }
}

TEST_F(InsnChain, AnAnchorInNoChainOrDeletedFails) {
  rtx stray = new_raw_insn(nextPattern());
  struct Case {
    bool after;
    int optimise;
    bool deleted;
    const char* text;
  };
  const Case cases[] = {
      {true, 0, false, "in add_insn_after, at"},
      {false, 0, false, "in add_insn_before, at"},
      {true, 1, true, "in add_insn_after, at"},
      {false, 1, true, "in add_insn_before, at"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    current_compiler_proper_state()->options.words.optimize = k.optimise;
    SET_RTX_FLAG(stray, INSN_DELETED_P, k.deleted);
    rtx insn = new_raw_insn(nextPattern());
    testing::internal::CaptureStderr();
    const bool finished = escapable([&] {
      if (k.after)
        add_insn_after(insn, stray);
      else
        add_insn_before(insn, stray);
    });
    EXPECT_FALSE(finished);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr(k.text));
  }
  // A deleted anchor is linked to when not optimising.
  current_compiler_proper_state()->options.words.optimize = 0;
  rtx anchor = emit_insn_at_end(nextPattern());
  SET_RTX_FLAG(anchor, INSN_DELETED_P, true);
  rtx next = new_raw_insn(nextPattern());
  add_insn_after(next, anchor);
  EXPECT_EQ(fetch_last_insn(), next);
  // Under optimisation an anchor that is not insn-level fails the flag check.
  current_compiler_proper_state()->options.words.optimize = 1;
  rtx notInsn = new_rtx_e(USE, VOIDmode, get_const_int(0));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { add_insn_after(new_raw_insn(nextPattern()), notInsn); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("RTL flag check: INSN_DELETED_P used with unexpected rtx code 'use'"));
}

TEST_F(InsnChain, UniqueNotes) {
  rtx insn = emit_insn_at_end(new_rtx_ee(SET, VOIDmode, make_raw_reg(SImode, 30), get_const_int(3)));
  rtx first = set_unique_reg_note(insn, REG_EQUAL, get_const_int(3));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->mode, REG_EQUAL);
  rtx again = set_unique_reg_note(insn, REG_EQUAL, get_const_int(4));
  EXPECT_EQ(again, first);
  EXPECT_EQ(XEXP(first, 0), get_const_int(4));
  EXPECT_EQ(XEXP(REG_NOTES(insn), 1), nullptr) << "one note, not two";
  set_unique_reg_note(insn, REG_DEAD, make_raw_reg(SImode, 31));
  EXPECT_EQ(REG_NOTES(insn)->mode, REG_DEAD);
  EXPECT_EQ(find_reg_note(insn, REG_EQUAL, nullptr), first);
  attach_reg_note(insn, REG_LABEL_TARGET, new_code_label());
  EXPECT_EQ(REG_NOTES(insn)->code, INSN_LIST);
  EXPECT_EQ(REG_NOTES(insn)->mode, REG_LABEL_TARGET);

  rtx two = emit_insn_at_end(new_rtx_E(
      PARALLEL, VOIDmode,
      make_rtx_vector_of(2, new_rtx_ee(SET, VOIDmode, make_raw_reg(SImode, 30), get_const_int(1)),
                         new_rtx_ee(SET, VOIDmode, make_raw_reg(SImode, 31), get_const_int(2)))));
  EXPECT_EQ(set_unique_reg_note(two, REG_EQUAL, get_const_int(1)), nullptr);
  EXPECT_EQ(REG_NOTES(two), nullptr);
  EXPECT_NE(set_unique_reg_note(two, REG_DEAD, make_raw_reg(SImode, 30)), nullptr);
  rtx asmOps = new_rtx_of_code(ASM_OPERANDS);
  EXPECT_EQ(set_unique_reg_note(insn, REG_EQUIV, asmOps), nullptr);
  REG_NOTES(two) = alloc_expr_list_node(REG_EQUAL, get_const_int(1), REG_NOTES(two));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { set_unique_reg_note(two, REG_EQUAL, get_const_int(2)); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("in set_unique_reg_note, at"));

  turn_insn_into_note(two);
  EXPECT_EQ(two->code, NOTE);
  EXPECT_EQ(NOTE_KIND(two), NOTE_INSN_DELETED);
  EXPECT_EQ(PREV_INSN(two), insn);
  EXPECT_EQ(checkAllChains(rtl), "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { add_function_usage_to(insn, nullptr); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("in add_function_usage_to, at"));
}

TEST_F(InsnChain, ListNodesComeFromTheSpareListsFirst) {
  rtx spare = new_rtx_ue(INSN_LIST, VOIDmode, nullptr, nullptr);
  rtl->spareInsnLists = spare;
  rtx insn = new_raw_insn(nullptr);
  rtx node = alloc_INSN_LIST(insn, nullptr);
  EXPECT_EQ(node, spare);
  EXPECT_EQ(XEXP(node, 0), insn);
  EXPECT_EQ(rtl->spareInsnLists, nullptr);
  EXPECT_NE(alloc_INSN_LIST(insn, node), spare);

  rtx wrong = new_rtx_ee(EXPR_LIST, VOIDmode, nullptr, nullptr);
  rtl->spareInsnLists = wrong;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(escapable([&] { alloc_INSN_LIST(insn, nullptr); }));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("in alloc_INSN_LIST, at"));

  rtx e1 = new_rtx_ee(EXPR_LIST, VOIDmode, nullptr, nullptr);
  rtx e2 = new_rtx_ee(EXPR_LIST, VOIDmode, nullptr, e1);
  rtl->spareExprLists = e2;
  rtx got = alloc_expr_list_node(REG_EQUIV, get_const_int(9), nullptr);
  EXPECT_EQ(got, e2);
  EXPECT_EQ(got->mode, REG_EQUIV);
  EXPECT_EQ(rtl->spareExprLists, e1);
  release_list_caches();
  EXPECT_EQ(rtl->spareExprLists, nullptr);
  EXPECT_EQ(rtl->spareInsnLists, nullptr);
  EXPECT_TRUE(bytesRead(e1, 8, kGcFreePoison)) << "the spare nodes went back to the heap";
  EXPECT_TRUE(bytesRead(wrong, 8, kGcFreePoison));
}

}  // namespace
}  // namespace qmtest
