// The RTL layer's per-compile set-up and resets: a function's RTL built by
// hand and the resets, round after round and on two threads at once, leave
// nothing behind; and the unit dump's readers see a hand-built chain.
#include <gtest/gtest.h>

#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

#include "fe/emit_rtl.h"
#include "fe/rtl_core.h"
#include "rtl_fixture.h"

namespace qmtest {
namespace {

// Holds the addresses of a few objects of one compile, kept for comparison after that compile is
// over. Each round runs in a fixed order: heap and diagnostics first, then rtlCompileSetUp,
// buildFunction, rtlCompileReset, and last the release of the heap. The later tests use the same
// addresses to show that threads and compiles do not share objects, and the last one builds a
// chain by hand and reads it through the dump's accessors.
struct RoundObjects {
  rtx pc, big, half, reg;
};

// Builds a small function's RTL: pseudos past the first table, hashed and
// shared constants, a memory reference with attributes, a nested sequence.
RoundObjects buildFunction() {
  // Needs rtlCompileSetUp to have run on this thread, since the shared constants used below come
  // from it.
  init_emit();
  RoundObjects seen{rtl_pc(), get_const_int(100000), nullptr, nullptr};
  real_number half = *rtl_real_constant(4);
  seen.half = make_const_double_real(SFmode, &half);
  // Pseudos start at 24, so these take 24 to 153 and the address register below takes 154. That
  // outgrows the first register table, and the caller expects a capacity of 248 afterwards.
  for (int i = 0; i < 130; ++i) seen.reg = gen_reg_rtx(V4SFmode);
  rtx mem = make_mem(SFmode, gen_reg_rtx(SImode));
  set_mem_alignment(mem, 32);
  mark_reg_pointer(seen.reg, 128);
  emit_insn_at_end(new_rtx_ee(SET, VOIDmode, seen.reg, const_tiny_rtx(1, V4SFmode)));
  begin_insn_sequence();
  emit_insn_at_end(new_rtx_ee(SET, VOIDmode, mem, seen.half));
  begin_insn_sequence();
  emit_note_at_end(NOTE_INSN_DELETED);
  // Closed without its first insn being fetched, so the note in it does not reach the outer chain.
  finish_insn_sequence();
  // The first insn has to be fetched before the sequence is finished, because finishing brings
  // back the outer chain and its own first insn.
  rtx inner = fetch_first_insn();
  finish_insn_sequence();
  emit_insn_at_end(inner);
  // Hangs the hashed constant on the chain as well, so the object is reachable from the insns and
  // from the constant table.
  set_unique_reg_note(fetch_last_insn(), REG_EQUAL, seen.big);
  emit_label_at_end(new_code_label());
  return seen;
}

// Whether the band holds nothing of a finished compile.
bool bandIsClear(const compiler_rtl_band& b) {
  // Starts from an all-zero band and copies over the parts that may outlive a compile: the three
  // counters and the operand table. A new field that may keep a value across the reset needs a
  // line here, or the comparison fails.
  compiler_rtl_band clear{};
  clear.nextLabelNumber = b.nextLabelNumber;
  clear.nextPseudo = b.nextPseudo;
  clear.nextInsnId = b.nextInsnId;
  // A table of the code formats, refilled by every compile.
  std::memcpy(clear.firstRtxOperand, b.firstRtxOperand, sizeof b.firstRtxOperand);
  return std::memcmp(&clear, &b, sizeof b) == 0;
}

TEST(RtlLifecycle, TenCompilesInARowLeaveNothingBehind) {
  // The state belongs to the thread and must exist before the pointer to it is fetched.
  ASSERT_TRUE(ensure_compiler_thread_state());
  compiler_proper_state* st = current_compiler_proper_state();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // The heap comes first because the set-up allocates rtx on it.
    gc_init();
    diagnostic_context_init();
    rtlCompileSetUp();
    // Round 0 compares the counter with itself, as no reset of this test has run yet; from round 1
    // on it must start at 1.
    EXPECT_EQ(st->rtl.nextLabelNumber, round == 0 ? st->rtl.nextLabelNumber : 1);
    RoundObjects seen = buildFunction();
    // Asking again gives the same object as the one taken in buildFunction, since large constants
    // are found by hash.
    EXPECT_EQ(get_const_int(100000), seen.big);
    EXPECT_EQ(st->rtl.regTableCapacity, 248u);
    rtlCompileReset();
    EXPECT_TRUE(bandIsClear(st->rtl)) << "no shared object of the round stays reachable";
    EXPECT_EQ(st->rtl.nextLabelNumber, 1);
    // Looks at memory already given back, so it must come before gc_release_all, while the page is
    // still there to hold the poison bytes.
    EXPECT_TRUE(bytesRead(seen.pc, 8, kGcFreePoison)) << "pc went back to the heap";
    gc_release_all();
    EXPECT_EQ(st->gc.bytesAllocated, 0u) << "the heap holds nothing";
    diagnostic_context_release();
  }
}

TEST(RtlLifecycle, TwoThreadsKeepTheirOwnSharedObjects) {
  // Sized for the two threads. Only the last round waits on it, twice.
  std::barrier sync(2);
  rtx seen[2][4] = {};
  bool clear[2] = {};
  // Runs a whole series of compiles on its own thread, with that thread's state, heap and
  // diagnostics.
  auto run = [&](int which) {
    ASSERT_TRUE(ensure_compiler_thread_state());
    compiler_proper_state* st = current_compiler_proper_state();
    for (int round = 0; round < 10; ++round) {
      gc_init();
      diagnostic_context_init();
      rtlCompileSetUp();
      RoundObjects o = buildFunction();
      if (round == 9) {
        seen[which][0] = o.pc;
        seen[which][1] = o.big;
        seen[which][2] = get_const_int(3);
        seen[which][3] = rtl_hard_reg(4);
        // Until both threads arrive, the other's addresses may not be written yet. With both sets
        // alive, equal addresses could not be put down to reuse.
        sync.arrive_and_wait();  // both threads' objects alive at once
        // Looks for the other thread's objects in this thread's heap. A hit clears this thread's
        // own slot, which the checks after the join report.
        for (int i = 0; i < 4; ++i)
          if (gc_lookup_page(seen[1 - which][i])) seen[which][i] = nullptr;
        // Holds both heaps until both lookups are done; only then may the resets start freeing.
        sync.arrive_and_wait();
      }
      rtlCompileReset();
      clear[which] = bandIsClear(st->rtl);
      gc_release_all();
      diagnostic_context_release();
    }
  };
  std::thread a(run, 0), b(run, 1);
  // The results are read only after both joins, so no thread still writes to them.
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_TRUE(clear[t]) << t;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NE(seen[t][i], nullptr) << "thread " << t << " found object " << i << " in its own heap";
      EXPECT_NE(seen[0][i], seen[1][i]);
    }
  }
}

class RtlSharing : public RtlTest {};

// A reset and a new compile make new shared objects, while the old ones are
// still on the heap (so an address cannot repeat by reuse).
TEST_F(RtlSharing, ANewCompileMakesNewSharedObjects) {
  // An invented address that serves as a key for the register attributes; there is no node behind
  // it.
  auto* decl = reinterpret_cast<tree>(uintptr_t(0x40));
  // Takes one object of each shared kind: integers, a wide constant, a float, a vector, and the
  // attributes of memory and of registers.
  auto objects = [&] {
    return std::vector<void*>{get_const_int(1000),
                              get_const_int(7),
                              immed_double_const(0, 1, VOIDmode),
                              const_tiny_rtx(1, SFmode),
                              const_tiny_rtx(0, V4SImode),
                              get_mem_attributes(0, nullptr, nullptr, nullptr, 128, SImode),
                              get_reg_attributes(decl, 4)};
  };
  const std::vector<void*> first = objects();
  EXPECT_EQ(objects(), first) << "asking twice gives the same objects";
  rtx oldPc = rtl_pc();
  rtlCompileReset();
  // The reset hands pc back at once, unlike the objects in the list, which stay on the heap.
  EXPECT_TRUE(bytesRead(oldPc, 8, kGcFreePoison));
  // Both calls are needed before objects can be asked for again, since the reset emptied the
  // tables they are found in.
  rtlCompileSetUp();
  init_emit();
  const std::vector<void*> second = objects();
  for (size_t i = 0; i < first.size(); ++i) EXPECT_NE(second[i], first[i]) << i;
  EXPECT_EQ(objects(), second);
}

class DumpReaders : public RtlTest {};

// Covers each kind of insn once and reads the chain back through the accessors alone, in the order
// of emission.
TEST_F(DumpReaders, SeeAHandBuiltChain) {
  real_number two = *rtl_real_constant(2);
  rtx r = gen_reg_rtx(V4SFmode);
  rtx sym = new_rtx_s00(SYMBOL_REF, SImode, "gl_Color");
  rtx mem = make_mem(V4SFmode, new_rtx_ee(PLUS, SImode, rtl_frame_pointer(), get_const_int(16)));
  // Set by hand here; the check further down expects it as the lowest bit of rtx_extra_flags.
  mem->marks[2] = kMarkPieceMove;
  rtx set1 = new_rtx_ee(SET, VOIDmode, r, mem);
  // Byte 8 of a V4SF register is its third float, as 8 / 4 = 2 counting from zero.
  rtx set2 = new_rtx_ee(SET, VOIDmode, gen_rtx_SUBREG(SFmode, r, 8), make_const_double_real(SFmode, &two));
  rtx vec = const_tiny_rtx(1, V4SFmode);
  emit_insn_at_end(set1);
  emit_note_at_end(NOTE_INSN_DELETED);
  emit_insn_at_end(set2);
  emit_jump_insn_at_end(new_rtx_bare(RETURN, VOIDmode));
  emit_barrier_at_end();
  emit_label_at_end(new_code_label());
  rtx call = emit_call_insn_at_end(new_rtx_ee(CALL, VOIDmode, make_mem(QImode, sym), get_const_int(0)));

  const rtx_chain_kind kinds[] = {kChainInsn, kChainNote, kChainInsn, kChainJumpInsn,
                                  kChainBarrier, kChainCodeLabel, kChainCallInsn};
  int i = 0;
  for (rtx insn = fetch_first_insn(); insn; insn = rtx_next_insn(insn), ++i) {
    // Keeps the loop within the seven kinds if the chain is too long; the check after the loop
    // catches one that is too short.
    ASSERT_LT(i, 7);
    EXPECT_EQ(rtx_chain_kind_of(insn), kinds[i]) << i;
  }
  EXPECT_EQ(i, 7);
  rtx p1 = rtx_insn_pattern(fetch_first_insn());
  EXPECT_EQ(p1, set1);
  EXPECT_EQ(rtx_code_of(p1), kRtxSet);
  EXPECT_EQ(rtx_operand_count(p1), 2);
  // An index past the last operand gives null, so a reader can probe without knowing the count.
  EXPECT_EQ(rtx_operand(p1, 2), nullptr);
  EXPECT_EQ(rtx_register_number(rtx_operand(p1, 0)), 24u);
  EXPECT_EQ(rtx_mode_of(rtx_operand(p1, 0)), V4SFmode);
  rtx m = rtx_operand(p1, 1);
  EXPECT_EQ(rtx_code_of(m), kRtxMem);
  EXPECT_EQ(rtx_extra_flags(m) & 1, 1);
  EXPECT_EQ(rtx_memory_decl(m), nullptr);
  rtx address = rtx_operand(m, 0);
  EXPECT_EQ(rtx_code_of(address), kRtxPlus);
  EXPECT_EQ(rtx_register_number(rtx_operand(address, 0)), 13u);
  EXPECT_EQ(rtx_int_value(rtx_operand(address, 1)), 16);
  EXPECT_EQ(rtx_operand(m, 1), nullptr) << "the attribute slot is not an operand";

  // Two steps from the first insn, because the note stands between the two sets.
  rtx p2 = rtx_insn_pattern(rtx_next_insn(rtx_next_insn(fetch_first_insn())));
  EXPECT_EQ(rtx_code_of(rtx_operand(p2, 0)), kRtxSubreg);
  EXPECT_EQ(rtx_piece_byte(rtx_operand(p2, 0)), 8u);
  rtx c = rtx_operand(p2, 1);
  EXPECT_EQ(rtx_code_of(c), kRtxConstDouble);
  EXPECT_TRUE(rtx_mode_is_single_float(rtx_mode_of(c)));
  // "Single" means one value rather than a width: DFmode counts, a vector of floats does not.
  EXPECT_TRUE(rtx_mode_is_single_float(DFmode));
  EXPECT_FALSE(rtx_mode_is_single_float(V4SFmode));
  EXPECT_EQ(rtx_float_value(c), 2.0f);
  EXPECT_EQ(rtx_code_of(vec), kRtxConstVector);
  EXPECT_EQ(rtx_operand_count(vec), 4);
  EXPECT_EQ(rtx_float_value(rtx_operand(vec, 3)), 1.0f);

  rtx cp = rtx_insn_pattern(call);
  EXPECT_EQ(rtx_code_of(cp), kRtxCall);
  // The symbol lies two levels down: the call's first operand is a memory reference whose address
  // is the symbol.
  rtx s = rtx_operand(rtx_operand(cp, 0), 0);
  EXPECT_STREQ(rtx_symbol_name(s), "gl_Color");
  EXPECT_EQ(rtx_symbol_decl(s), nullptr);
  EXPECT_EQ(rtx_insn_pattern(rtx_next_insn(fetch_first_insn())), nullptr) << "a note has no pattern";
  EXPECT_EQ(rtx_code_of(nullptr), -1);

  rtl_function_info info{};
  rtl_function_record(nullptr, &info);
  // Only one pseudo was made in this test, and the first number handed out is 24.
  EXPECT_EQ(info.highestPseudo, 24u);
}

}  // namespace
}  // namespace qmtest
