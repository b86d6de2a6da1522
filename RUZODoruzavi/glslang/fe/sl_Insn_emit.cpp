// The GPU target's insn patterns: the pattern table and a generator per row.
// Rows 0 to 70 build one pattern; rows 71 to 86 emit an expansion into a
// sequence and answer its first insn.
#include "fe/insn_patterns.h"

#include "fe/emit_rtl.h"
#include "fe/print_rtl.h"
#include "fe/thread_record.h"

namespace {

rtx set(rtx dest, rtx src) { return new_rtx_ee(SET, VOIDmode, dest, src); }
rtx binary(rtx_code code, machine_mode mode, rtx a, rtx b) { return new_rtx_ee(code, mode, a, b); }
rtx unary(rtx_code code, machine_mode mode, rtx a) { return new_rtx_e(code, mode, a); }
rtx parallel(rtx_vector v) { return new_rtx_E(PARALLEL, VOIDmode, v); }
rtx ret() { return new_rtx_bare(RETURN, VOIDmode); }
rtx ra() { return make_hard_reg(SImode, 14); }
rtx labelRef(rtx label) { return new_rtx_u(LABEL_REF, VOIDmode, label); }
rtx call(rtx address, rtx args) { return new_rtx_ee(CALL, VOIDmode, address, args); }

// (set op0 (code:M op1 op2)) and (set op0 (code:M op1)).
template <rtx_code Code, machine_mode Mode>
rtx binarySet(rtx op0, rtx op1, rtx op2) {
  return set(op0, binary(Code, Mode, op1, op2));
}
template <rtx_code Code, machine_mode Mode>
rtx unarySet(rtx op0, rtx op1) {
  return set(op0, unary(Code, Mode, op1));
}

// The decrement-and-branch loop end: the counter compared itself, updated
// through two copies of it.
rtx doloopEnd(rtx label, rtx counter, machine_mode mode) {
  rtx branch = set(rtl_pc(), new_rtx_eee(IF_THEN_ELSE, VOIDmode,
                                         binary(NE, VOIDmode, counter, const1_rtx()),
                                         labelRef(label), rtl_pc()));
  rtx update = set(copy_rtx(counter), binary(PLUS, mode, copy_rtx(counter), get_const_int(-1)));
  rtx clobber = new_rtx_e(CLOBBER, VOIDmode, new_rtx_0(SCRATCH, mode));
  return parallel(make_rtx_vector_of(3, branch, update, clobber));
}

// An expansion: the insns one emitter puts into a fresh sequence.
template <typename F>
rtx inSequence(F&& emit) {
  begin_insn_sequence();
  emit();
  rtx first = fetch_first_insn();
  finish_insn_sequence();
  return first;
}

}  // namespace

rtx md_gen_addsi3(rtx a, rtx b, rtx c) { return binarySet<PLUS, SImode>(a, b, c); }
rtx md_gen_addsf3(rtx a, rtx b, rtx c) { return binarySet<PLUS, SFmode>(a, b, c); }
rtx md_gen_addv2sf3(rtx a, rtx b, rtx c) { return binarySet<PLUS, V2SFmode>(a, b, c); }
rtx md_gen_addv3sf3(rtx a, rtx b, rtx c) { return binarySet<PLUS, V3SFmode>(a, b, c); }
rtx md_gen_addv4sf3(rtx a, rtx b, rtx c) { return binarySet<PLUS, V4SFmode>(a, b, c); }
rtx md_gen_addv2si3(rtx a, rtx b, rtx c) { return binarySet<PLUS, V2SImode>(a, b, c); }
rtx md_gen_addv3si3(rtx a, rtx b, rtx c) { return binarySet<PLUS, V3SImode>(a, b, c); }
rtx md_gen_addv4si3(rtx a, rtx b, rtx c) { return binarySet<PLUS, V4SImode>(a, b, c); }
rtx md_gen_subsi3(rtx a, rtx b, rtx c) { return binarySet<MINUS, SImode>(a, b, c); }
rtx md_gen_subsf3(rtx a, rtx b, rtx c) { return binarySet<MINUS, SFmode>(a, b, c); }
rtx md_gen_mulsi3(rtx a, rtx b, rtx c) { return binarySet<MULT, SImode>(a, b, c); }
rtx md_gen_mulsf3(rtx a, rtx b, rtx c) { return binarySet<MULT, SFmode>(a, b, c); }
rtx md_gen_andsi3(rtx a, rtx b, rtx c) { return binarySet<AND, SImode>(a, b, c); }
rtx md_gen_andsf3(rtx a, rtx b, rtx c) { return binarySet<AND, SFmode>(a, b, c); }
rtx md_gen_iorsi3(rtx a, rtx b, rtx c) { return binarySet<IOR, SImode>(a, b, c); }
rtx md_gen_iorsf3(rtx a, rtx b, rtx c) { return binarySet<IOR, SFmode>(a, b, c); }
rtx md_gen_xorsi3(rtx a, rtx b, rtx c) { return binarySet<XOR, SImode>(a, b, c); }
rtx md_gen_xorsf3(rtx a, rtx b, rtx c) { return binarySet<XOR, SFmode>(a, b, c); }
rtx md_gen_negsi2(rtx a, rtx b) { return unarySet<NEG, SImode>(a, b); }
rtx md_gen_negsf2(rtx a, rtx b) { return unarySet<NEG, SFmode>(a, b); }
rtx md_gen_abssi2(rtx a, rtx b) { return unarySet<ABS, SImode>(a, b); }
rtx md_gen_abssf2(rtx a, rtx b) { return unarySet<ABS, SFmode>(a, b); }
rtx md_gen_smaxsi3(rtx a, rtx b, rtx c) { return binarySet<SMAX, SImode>(a, b, c); }
rtx md_gen_umaxsi3(rtx a, rtx b, rtx c) { return binarySet<UMAX, SImode>(a, b, c); }
rtx md_gen_sminsi3(rtx a, rtx b, rtx c) { return binarySet<SMIN, SImode>(a, b, c); }
rtx md_gen_uminsi3(rtx a, rtx b, rtx c) { return binarySet<UMIN, SImode>(a, b, c); }
rtx md_gen_smaxsf3(rtx a, rtx b, rtx c) { return binarySet<SMAX, SFmode>(a, b, c); }
rtx md_gen_umaxsf3(rtx a, rtx b, rtx c) { return binarySet<UMAX, SFmode>(a, b, c); }
rtx md_gen_sminsf3(rtx a, rtx b, rtx c) { return binarySet<SMIN, SFmode>(a, b, c); }
rtx md_gen_uminsf3(rtx a, rtx b, rtx c) { return binarySet<UMIN, SFmode>(a, b, c); }
rtx md_gen_one_cmplsi2(rtx a, rtx b) { return unarySet<NOT, SImode>(a, b); }
rtx md_gen_one_cmplsf2(rtx a, rtx b) { return unarySet<NOT, SFmode>(a, b); }
rtx md_gen_ashlsi3(rtx a, rtx b, rtx c) { return binarySet<ASHIFT, SImode>(a, b, c); }
rtx md_gen_ashrsi3(rtx a, rtx b, rtx c) { return binarySet<ASHIFTRT, SImode>(a, b, c); }
rtx md_gen_lshrsi3(rtx a, rtx b, rtx c) { return binarySet<LSHIFTRT, SImode>(a, b, c); }
rtx md_gen_ashlsf3(rtx a, rtx b, rtx c) { return binarySet<ASHIFT, SFmode>(a, b, c); }
rtx md_gen_ashrsf3(rtx a, rtx b, rtx c) { return binarySet<ASHIFTRT, SFmode>(a, b, c); }
rtx md_gen_lshrsf3(rtx a, rtx b, rtx c) { return binarySet<LSHIFTRT, SFmode>(a, b, c); }
rtx md_gen_extv(rtx a, rtx b, rtx c, rtx d) { return set(a, new_rtx_eee(SIGN_EXTRACT, SImode, b, c, d)); }
rtx md_gen_extzv(rtx a, rtx b, rtx c, rtx d) { return set(a, new_rtx_eee(ZERO_EXTRACT, SImode, b, c, d)); }
rtx md_gen_insv(rtx a, rtx b, rtx c, rtx d) { return set(new_rtx_eee(ZERO_EXTRACT, SImode, a, b, c), d); }
rtx md_gen_movsi_regs(rtx a, rtx b) { return set(a, b); }
rtx md_gen_movsf_regs(rtx a, rtx b) { return set(a, b); }
rtx md_gen_movsi_load(rtx a, rtx b) { return set(a, b); }
rtx md_gen_movsf_load(rtx a, rtx b) { return set(a, b); }
rtx md_gen_movsi_store(rtx a, rtx b) { return set(a, b); }
rtx md_gen_movsf_store(rtx a, rtx b) { return set(a, b); }
rtx md_gen_mov_v2sf(rtx a, rtx b) { return set(a, b); }
rtx md_gen_mov_v3sf(rtx a, rtx b) { return set(a, b); }
rtx md_gen_mov_v4sf(rtx a, rtx b) { return set(a, b); }
rtx md_gen_mov_v2si(rtx a, rtx b) { return set(a, b); }
rtx md_gen_mov_v3si(rtx a, rtx b) { return set(a, b); }
rtx md_gen_mov_v4si(rtx a, rtx b) { return set(a, b); }
rtx md_gen_indirect_jump_return() { return parallel(make_rtx_vector_of(2, set(rtl_pc(), ra()), ret())); }
rtx md_gen_indirect_jump(rtx a) { return set(rtl_pc(), a); }
rtx md_gen_interrupt_return() {
  rtx v = new_rtx_Ei(UNSPEC_VOLATILE, VOIDmode, make_rtx_vector_of(1, const0_rtx()), 0);
  return parallel(make_rtx_vector_of(2, v, ret()));
}
rtx md_gen_jump_to_imm(rtx a) { return set(rtl_pc(), a); }
rtx md_gen_jump(rtx label) { return set(rtl_pc(), labelRef(label)); }
rtx md_gen_push_for_prologue(rtx a) {
  rtx sp = rtl_stack_pointer();
  return parallel(make_rtx_vector_of(1, set(sp, binary(MINUS, SImode, sp, a))));
}
rtx md_gen_pop_and_popret_return(rtx a) {
  rtx sp = rtl_stack_pointer();
  return parallel(make_rtx_vector_of(3, set(sp, binary(PLUS, SImode, sp, a)),
                                     new_rtx_e(USE, VOIDmode, ra()), ret()));
}
rtx md_gen_popret_RA_return() { return parallel(make_rtx_vector_of(2, new_rtx_e(USE, VOIDmode, ra()), ret())); }
rtx md_gen_tablejump(rtx a, rtx label) {
  rtx use = new_rtx_e(USE, VOIDmode, new_rtx_u(LABEL_REF, SImode, label));
  return parallel(make_rtx_vector_of(2, set(rtl_pc(), a), use));
}
rtx md_gen_crx_call_insn_branch(rtx a, rtx b, rtx c) {
  return parallel(make_rtx_vector_of(2, call(make_mem(QImode, a), b), new_rtx_e(CLOBBER, VOIDmode, c)));
}
rtx md_gen_crx_call_insn_jump(rtx a, rtx b, rtx c) { return md_gen_crx_call_insn_branch(a, b, c); }
rtx md_gen_crx_call_insn_jalid(rtx a, rtx b, rtx c, rtx d) {
  rtx address = make_mem(QImode, make_mem(SImode, binary(PLUS, SImode, a, b)));
  return parallel(make_rtx_vector_of(2, call(address, c), new_rtx_e(CLOBBER, VOIDmode, d)));
}
rtx md_gen_crx_call_value_insn_branch(rtx a, rtx b, rtx c, rtx d) {
  return parallel(
      make_rtx_vector_of(2, set(a, call(make_mem(QImode, b), c)), new_rtx_e(CLOBBER, VOIDmode, d)));
}
rtx md_gen_crx_call_value_insn_jump(rtx a, rtx b, rtx c, rtx d) {
  return md_gen_crx_call_value_insn_branch(a, b, c, d);
}
rtx md_gen_crx_call_value_insn_jalid(rtx a, rtx b, rtx c, rtx d, rtx e) {
  rtx address = make_mem(QImode, make_mem(SImode, binary(PLUS, SImode, b, c)));
  return parallel(make_rtx_vector_of(2, set(a, call(address, d)), new_rtx_e(CLOBBER, VOIDmode, e)));
}
rtx md_gen_nop() { return const0_rtx(); }
rtx md_gen_doloop_end_si(rtx label, rtx counter) { return doloopEnd(label, counter, SImode); }
rtx md_gen_doloop_end_sf(rtx label, rtx counter) { return doloopEnd(label, counter, SFmode); }

rtx md_gen_movsi(rtx a, rtx b) { return inSequence([&] { emit_insn_at_end(set(a, b)); }); }
rtx md_gen_movsf(rtx a, rtx b) { return md_gen_movsi(a, b); }
rtx md_gen_movv2sf(rtx a, rtx b) { return md_gen_movsi(a, b); }
rtx md_gen_movv3sf(rtx a, rtx b) { return md_gen_movsi(a, b); }
rtx md_gen_movv4sf(rtx a, rtx b) { return md_gen_movsi(a, b); }
rtx md_gen_movv2si(rtx a, rtx b) { return md_gen_movsi(a, b); }
rtx md_gen_movv3si(rtx a, rtx b) { return md_gen_movsi(a, b); }
rtx md_gen_movv4si(rtx a, rtx b) { return md_gen_movsi(a, b); }
rtx md_gen_movmemsi(rtx dst, rtx src, rtx count, rtx align) {
  bool moved = false;
  rtx first = inSequence([&] { moved = crx_expand_movmem(dst, src, count, align) != 0; });
  return moved ? first : nullptr;
}
rtx md_gen_prologue() { return inSequence([] {}); }
rtx md_gen_epilogue() { return inSequence([] { crx_emit_epilogue(); }); }
// The second element is what no register stands for in SI: none.
rtx md_gen_crx_call(rtx a, rtx b) {
  return parallel(make_rtx_vector_of(2, call(a, b), no_rtx_for_mode(SImode)));
}
rtx md_gen_crx_call_value(rtx a, rtx b, rtx c) {
  return parallel(make_rtx_vector_of(2, set(a, call(b, c)), no_rtx_for_mode(SImode)));
}
rtx md_gen_call(rtx a, rtx b) { return inSequence([&] { emit_call_insn_at_end(md_gen_crx_call(a, b)); }); }
rtx md_gen_call_value(rtx a, rtx b, rtx c) {
  return inSequence([&] { emit_call_insn_at_end(md_gen_crx_call_value(a, b, c)); });
}
rtx md_gen_doloop_end(rtx counter, rtx, rtx, rtx, rtx label) {
  if (GET_MODE(counter) != SImode) return nullptr;
  return inSequence([&] { emit_jump_insn_at_end(md_gen_doloop_end_si(label, counter)); });
}

#include "fe_gen/insn_patterns.inc"

const insn_pattern* insn_pattern_of_code(int32_t code) {
  return code >= 0 && code < kInsnPatternRows ? &insn_pattern_table[code] : nullptr;
}

const char* crx_get_insn_name(int32_t code) {
  if (code == kInsnCodeNoopMove) return "NOOP_MOVE";
  const insn_pattern* row = insn_pattern_of_code(code);
  return row ? row->pattern_name : nullptr;
}

const char* insn_pattern_name(int32_t code) { return crx_get_insn_name(code); }

void add_clobbers(rtx pattern, int32_t code) {
  if (code != kInsnCode_doloop_end_si && code != kInsnCode_doloop_end_sf) {
    report_internal_failure(kInsnEmitSourceFile, 1481, "add_clobbers");
    return;
  }
  const machine_mode mode = code == kInsnCode_doloop_end_si ? SImode : SFmode;
  rtx clobber = new_rtx_e(CLOBBER, VOIDmode, new_rtx_0(SCRATCH, mode));
  // The recognised pattern has two elements: the clobber goes into a new
  // vector of three rather than past the end of the old one.
  if (!pattern || pattern->code != PARALLEL || !XVEC(pattern, 0) || XVECLEN(pattern, 0) < 2) {
    report_internal_failure(kInsnEmitSourceFile, 1481, "add_clobbers");
    return;
  }
  if (XVECLEN(pattern, 0) >= 3) {
    XVECEXP(pattern, 0, 2) = clobber;
    return;
  }
  XVEC(pattern, 0) = make_rtx_vector_of(3, XVECEXP(pattern, 0, 0), XVECEXP(pattern, 0, 1), clobber);
}

bool added_clobbers_hard_reg_p(int32_t code) {
  if (code != kInsnCode_doloop_end_si && code != kInsnCode_doloop_end_sf)
    report_internal_failure(kInsnEmitSourceFile, 1496, "added_clobbers_hard_reg_p");
  return false;
}
