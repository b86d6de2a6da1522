// One lowered function to its insn chain: the per-function emit set-up, the
// local variables' pseudo registers and frame slots, the function start
// with its result memory and 16-byte parameter slots, the walk of the body
// and the numbering of the lexical blocks; and the function's record as
// the dump reads it.
#include "fe/emit_rtl.h"
#include "fe/explow.h"
#include "fe/expand.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/recog.h"
#include "fe/rtl_core.h"
#include "fe/stor_layout.h"
#include "fe/target_hooks.h"
#include "fe/thread_record.h"
#include "fe/tree.h"
#include "fe/varasm.h"

namespace {

// Sits 256 below 2^31, so a slot that ends at or under it has an offset that fits a signed 32-bit
// address. The sums compared with it are done in 64 bits and do not wrap first.
constexpr int64_t kFrameLimit = 0x7fffff00;

void fail(int line, const char* function) { report_internal_failure(kTreeExpandSourceFile, line, function); }

compiler_proper_state* state() { return current_compiler_proper_state(); }
function_emit_state& emitState() { return state()->functions.emit; }

machine_mode declMode(tree d) { return static_cast<machine_mode>(tree_as<tree_decl_common>(d)->mode); }

// Expects a value that is not negative. Division rather than masking lets any positive alignment
// work: 20 to 16 gives 35 / 16 * 16 = 32. An alignment of 0 or 1 returns the value unchanged.
int64_t roundUp(int64_t value, int64_t align) { return align <= 1 ? value : (value + align - 1) / align * align; }

// Gives -1 when the size is absent or not a constant, so callers must test for a negative before
// using it as a length.
int64_t declBytes(tree d) {
  tree size = tree_as<tree_decl_common>(d)->size_unit;
  if (!size || tree_code_of(size) != tree_code::integer_cst) return -1;
  return int64_t(tree_as<tree_int_cst>(size)->low);
}

bool hasFlag2(tree d, uint8_t flag) { return tree_as<tree_decl_common>(d)->flags2 & flag; }
bool hasFlag1(tree d, uint8_t flag) { return tree_as<tree_decl_common>(d)->flags1 & flag; }

bool isRealOrRealVector(tree type) {
  if (tree_code_of(type) == tree_code::vector_type) type = tcommon(type)->type;
  return type && tree_code_of(type) == tree_code::real_type;
}

// Whether a local variable lives in a pseudo register.
bool useRegisterForLocal(tree var) {
  tree type = tree_type_of(var);
  // These need a memory home whatever the optimization level, so they are ruled out before the
  // level is looked at.
  if (tcommon(var)->volatile_flag || tcommon(var)->addressable || declMode(var) == BLKmode) return false;
  if (state()->options.words.flag_float_store && isRealOrRealVector(type)) return false;
  const tree_code c = tree_code_of(type);
  if (c == tree_code::matrix_type || c == tree_code::record_type || c == tree_code::block_type) return false;
  // Without optimization only ignored variables and those declared register get a pseudo; the rest
  // go to the frame.
  return hasFlag1(var, kDeclIgnored) || state()->options.words.optimize != 0 || hasFlag2(var, kDeclRegister);
}

void giveRegister(tree var) {
  rtx reg = gen_reg_rtx(declMode(var));
  if (!hasFlag1(var, kDeclArtificial)) mark_user_reg(reg);
  tree type = tree_type_of(var);
  if (tree_code_of(type) == tree_code::pointer_type) {
    tree target = tcommon(type)->type;
    // The alignment is in bits. A pointer whose target type is missing claims only 8, one byte, so
    // nothing stronger is assumed about what it points to.
    mark_reg_pointer(reg, target && tree_is_type(target) ? tree_as<tree_type>(target)->align : 8);
  }
  store_decl_rtl(var, reg);
}

// A frame slot for a variable of S bytes.
int64_t expandOneStackVarAt(tree var) {
  const int64_t size = declBytes(var);
  if (size < 0) {
    fail(__LINE__, "expand_one_stack_var_at");
    return 0;
  }
  // Anything over 4 bytes starts on a 16-byte boundary. Smaller variables use their own alignment,
  // converted from bits and held between 1 and 16 bytes: 32 bits gives 4.
  int64_t align = 16;
  if (size <= 4) {
    uint32_t bits = tree_as<tree_decl_common>(var)->align;
    if (bits > 128) bits = 128;
    align = bits >= 8 ? bits / 8 : 1;
  }
  function_emit_state& e = emitState();
  // With frameOffset 20, a 12-byte variable is placed at 32 and frameOffset becomes 44; bytes 20
  // to 31 are padding. The returned size does not count that padding.
  const int64_t offset = roundUp(e.frameOffset, align);
  if (offset + size > kFrameLimit) {
    // A frame past the limit fails the compile; no slot is laid over another.
    report_error_at(state()->diagnostics.inputLocation, "%Jtotal size of local objects too large",
                    state()->trees.currentFunctionDecl);
    compiler_escape();
    return 0;
  }
  e.frameOffset = offset + size;
  if (trunc_int_for_mode(offset, SImode) != offset) {
    fail(__LINE__, "expand_one_stack_var_at");
    return 0;
  }
  rtx mem = make_mem(declMode(var), add_constant_to_rtx(rtl_frame_base(), offset));
  uint32_t bits = 128;
  if (offset != 0) {
    // Isolates the lowest set bit of the offset, which is the largest power of two dividing it.
    // Offset 20 gives 4, so 32 bits; offset 48 gives 16, so 128. Offset 0 has no set bit and keeps
    // the 128 set above.
    const uint64_t low = uint64_t(offset) & (~uint64_t(offset) + 1);
    bits = low >= 16 ? 128 : uint32_t(low * 8);
  }
  tree_as<tree_decl_common>(var)->align = bits;
  // The alignment now comes from the slot's position, so it no longer counts as one the user asked
  // for.
  tree_as<tree_decl_common>(var)->flags1 &= uint8_t(~kDeclUserAlign);
  set_mem_attrs_for_ref(mem, var, 1);
  store_decl_rtl(var, mem);
  return size;
}

// Siblings are followed through chain and nested blocks by recursion, so the whole tree below the
// given block is covered.
void clearBlockVarsUsed(tree block) {
  for (; block; block = tcommon(block)->chain) {
    for (tree v = tree_as<tree_block>(block)->vars; v; v = tcommon(v)->chain) tcommon(v)->used = 0;
    clearBlockVarsUsed(tree_as<tree_block>(block)->subblocks);
  }
}

void expandBlockVariables(tree block) {
  for (; block; block = tcommon(block)->chain) {
    for (tree v = tree_as<tree_block>(block)->vars; v; v = tcommon(v)->chain)
      if (tcommon(v)->used) expand_local_variable(v);
    expandBlockVariables(tree_as<tree_block>(block)->subblocks);
  }
}

void numberBlockDepths(tree block, uint32_t depth) {
  for (; block; block = tcommon(block)->chain) {
    auto* b = tree_as<tree_block>(block);
    // The lowest bit of number is a separate flag and must survive; the depth sits above it. Depth
    // 2 with the flag set gives 5.
    b->number = (b->number & 1u) | (depth << 1);
    numberBlockDepths(b->subblocks, depth + 1);
  }
}

// The type a parameter is passed as, and whether it is passed at all.
struct parameter_info {
  tree passedType;
  machine_mode nominalMode;
  machine_mode passedMode;
};

parameter_info computeParameterInfo(tree parm) {
  parameter_info info{};
  tree nominal = tree_type_of(parm);
  tree passed = tree_as<tree_decl_common>(parm)->initial;  // the declared argument type
  if (!passed || !tree_is_type(passed)) passed = nominal;
  // VOIDmode is the signal to the caller that the parameter takes no slot. passedType stays null
  // then, so the mode has to be tested first.
  if (!nominal || is_error_mark(nominal) || !passed || is_error_mark(passed) ||
      tree_code_of(passed) == tree_code::void_type) {
    info.nominalMode = info.passedMode = VOIDmode;
    return info;
  }
  info.passedType = passed;
  info.nominalMode = info.passedMode = type_mode(passed);
  // An addressable type, or one without a known size, is passed by reference: the slot holds an
  // SImode pointer, and the slot size is computed from that pointer type.
  if (tcommon(passed)->addressable || type_size_in_bytes(passed) < 0) {
    info.passedType = make_pointer_type(passed);
    info.nominalMode = info.passedMode = SImode;
  }
  return info;
}

// Bytes of a parameter slot: the size rounded to 4 (not for BLK), then 16.
int64_t slotBytes(tree type, machine_mode mode) {
  // A 20-byte type takes 32 bytes and a 6-byte one takes 16. A size of zero takes nothing, so the
  // next parameter gets the same offset.
  int64_t bytes = type_size_in_bytes(type);
  if (bytes < 0) bytes = 0;
  if (mode != BLKmode) bytes = roundUp(bytes, 4);
  return roundUp(bytes, 16);
}

}  // namespace

rtx decl_rtl_of(tree decl) {
  // The code is tested before the cast because only some declarations have an rtl field. Null is
  // accepted, so callers can pass an unchecked tree.
  if (!decl || !tree_code_has_part(tree_code_of(decl), kDeclPartWithRtl)) return nullptr;
  return static_cast<rtx>(tree_as<tree_decl_with_rtl>(decl)->rtl);
}

void prepare_function_emit_state() {
  init_temp_slot_table();
  init_emit();
  init_function_constant_pool();
  compiler_proper_state* st = state();
  // Both fields are written after the initializers, so these values stand whatever those calls
  // left there.
  st->functions.emit.noVolatileCopy = 0;
  st->functions.emit.optimizeZero = st->options.words.optimize == 0;
}

void begin_function_expansion(tree decl) {
  function_record* r = function_record_of(decl);
  // A function that already has a record is switched to rather than given a second one.
  if (r) switch_current_function(r);
  else allocate_function_record(decl, false);
  prepare_function_emit_state();
}

// Returns the bytes placed in the frame, or 0 when no slot was made. A variable that already has
// rtl is left alone, which lets expand_function_to_rtl reach the same variable from both the local
// list and the block tree.
int64_t expand_local_variable(tree var) {
  if (!var || tree_code_of(var) != tree_code::var_decl || hasFlag2(var, kDeclExternal) ||
      hasFlag2(var, kDeclHasValueExpr) || tcommon(var)->static_flag || decl_rtl_of(var))
    return 0;
  tree type = tree_type_of(var);
  if (!type || is_error_mark(type)) {
    // A variable with a broken type still gets a placeholder that suits its mode, so later code
    // finds rtl on it.
    const machine_mode m = declMode(var);
    if (m == BLKmode) store_decl_rtl(var, make_mem(BLKmode, const0_rtx()));
    else if (m == VOIDmode) store_decl_rtl(var, const0_rtx());
    else store_decl_rtl(var, gen_reg_rtx(m));
    return 0;
  }
  if (useRegisterForLocal(var)) {
    giveRegister(var);
    return 0;
  }
  return expandOneStackVarAt(var);
}

void expand_function_to_rtl() {
  compiler_proper_state* st = state();
  tree decl = st->trees.currentFunctionDecl;
  function_record* record = current_function_record();
  if (!decl || !record) {
    fail(__LINE__, "expand_function_to_rtl");
    return;
  }
  emit_note_at_end(NOTE_INSN_DELETED);
  target_hook_record.expansion_start_hook();
  // The used bit serves as a mark here. It is set on every listed local and then cleared on those
  // found in the block tree, so a local still marked in the loop below belongs to no block.
  for (tree cell = record->localDecls; cell; cell = tcommon(cell)->chain)
    if (tree v = tree_as<tree_list>(cell)->value) tcommon(v)->used = 1;
  tree outer = tree_as<tree_decl_common>(decl)->initial;
  if (outer && tree_code_of(outer) == tree_code::block) clearBlockVarsUsed(outer);
  else outer = nullptr;
  tree cells = record->localDecls;
  // The list is detached and rebuilt during the walk. Each cell is either relinked or freed, so
  // its successor must be read first. Pushing at the head leaves the kept cells in reverse order.
  record->localDecls = nullptr;
  for (tree cell = cells; cell;) {
    tree next = tcommon(cell)->chain;
    tree v = tree_as<tree_list>(cell)->value;
    bool keep = false;
    if (v) {
      if (tcommon(v)->static_flag || hasFlag2(v, kDeclExternal) || decl_is_register_candidate(v) || tcommon(v)->used)
        expand_local_variable(v);
      // Marks the variable again for the block walk after the loop. Block variables that had no
      // cell in the list stay unmarked and are skipped there.
      tcommon(v)->used = 1;
      rtx r = decl_rtl_of(v);
      // Only artificial, non-ignored variables that live in memory or in a CONCAT stay on the
      // list.
      keep = hasFlag1(v, kDeclArtificial) && !hasFlag1(v, kDeclIgnored) && r && (r->code == MEM || r->code == CONCAT);
    }
    if (keep) {
      tcommon(cell)->chain = record->localDecls;
      record->localDecls = cell;
    } else {
      gc_free_object(cell);
    }
    cell = next;
  }
  if (outer) expandBlockVariables(outer);
  function_emit_state& e = st->functions.emit;
  // Pads the end of the locals to a 16-byte boundary, so 44 becomes 48.
  e.frameOffset = roundUp(e.frameOffset, 16);
  // Must come before the body is walked: it creates the return label and gives the result and the
  // parameters their rtl.
  expand_function_start(decl);
  tree body = record->savedBody;
  if (body && tree_code_of(body) == tree_code::statement_list) {
    statement_list_element* tail = stmt_list_tail(body);
    e.finalStatement = tail ? tail->stmt : nullptr;
  }
  expand_stmt(body);
  tree_clear_decl_deferred_output(decl);
  // Marks the assembler name of each enclosing function, going outwards until a context is not a
  // function.
  for (tree c = tree_as<tree_decl_minimal>(decl)->context; c && tree_code_of(c) == tree_code::function_decl;
       c = tree_as<tree_decl_minimal>(c)->context)
    if (tree name = tree_as<tree_decl_with_vis>(c)->assembler_name) tcommon(name)->static_flag = 1;
  tcommon(decl)->asm_written = 1;
  e.returnLabel = nullptr;
  if (outer) {
    auto* b = tree_as<tree_block>(outer);
    // The outermost block gets depth 0 with its flag bit kept; its direct subblocks start at 1.
    b->number &= 1u;
    numberBlockDepths(b->subblocks, 1);
  }
}

void expand_function_start(tree decl) {
  recog_disallow_volatile();
  emitState().returnLabel = new_code_label();
  function_record* record = current_function_record();
  tree result = tree_as<tree_decl_non_common>(decl)->result;
  if (result) {
    if (declMode(result) == VOIDmode) store_decl_rtl(result, nullptr);
    else assign_result_rtl(decl);
    tree type = tree_type_of(result);
    if (record && type && tree_code_of(type) != tree_code::void_type) {
      // A result of unknown size is recorded as 0 bytes rather than as a negative number turned
      // unsigned.
      const int64_t bytes = type_size_in_bytes(type);
      record->returnValueBytes = bytes > 0 ? uint32_t(bytes) : 0;
    }
  }
  assign_parameter_rtl(decl);
  rtx note = emit_note_at_end(NOTE_INSN_FUNCTION_BEG);
  // The note has to be the last insn here, closing the set-up of the result and parameters.
  if (fetch_last_insn() != note) {
    fail(__LINE__, "expand_function_start");
    return;
  }
  reset_last_insn_location();
}

void assign_result_rtl(tree decl) {
  tree result = decl ? tree_as<tree_decl_non_common>(decl)->result : nullptr;
  if (!result || decl_rtl_of(result)) return;
  function_record* record = function_record_of(decl);
  // The current record is used as a fallback only if it belongs to this declaration. If no result
  // memory is found, the result stays without rtl.
  if (!record && current_function_record() && current_function_record()->decl == decl) record = current_function_record();
  if (record && record->resultMemory) store_decl_rtl(result, record->resultMemory);
}

void assign_parameter_rtl(tree decl) {
  function_record* record = function_record_of(decl);
  if (!record) record = current_function_record();
  int64_t offset = 0;
  for (tree parm = tree_as<tree_decl_non_common>(decl)->arguments; parm; parm = tcommon(parm)->chain) {
    // A parameter with rtl means the list was handled before. On such a repeat call offset stays
    // 0, and the test at the end keeps the total stored earlier.
    if (decl_rtl_of(parm)) break;
    const parameter_info info = computeParameterInfo(parm);
    auto* p = tree_as<tree_parm_decl>(parm);
    if (info.passedMode == VOIDmode) {
      store_decl_rtl(parm, const0_rtx());
      p->incoming_rtl = const0_rtx();
      continue;
    }
    // Parameters of 12, 20 and 4 bytes land at 0, 16 and 48, and the total becomes 64. Those that
    // are not passed use no space.
    offset = roundUp(offset, 16);
    rtx base = record ? record->parameterBase : nullptr;
    if (!base) {
      fail(__LINE__, "assign_parameter_rtl");
      return;
    }
    rtx address = offset ? new_rtx_ee(PLUS, SImode, base, get_const_int(offset)) : base;
    rtx mem = make_mem(declMode(parm) == VOIDmode ? info.passedMode : declMode(parm), address);
    set_mem_attrs_for_ref(mem, parm, 1);
    set_mem_alignment(mem, 128);
    // The memory is accessed in the declared mode, so when the passed mode differs its size is set
    // to what the slot really carries.
    if (info.passedMode != declMode(parm) && info.passedMode != BLKmode)
      set_mem_size_rtx(mem, get_const_int(GET_MODE_SIZE(info.passedMode)));
    // The incoming place and the home of the parameter are the same memory; no copy to a pseudo is
    // made here.
    p->incoming_rtl = mem;
    store_decl_rtl(parm, mem);
    offset += slotBytes(info.passedType, info.passedMode);
  }
  if (record && record->incomingArgumentBytes == 0) record->incomingArgumentBytes = uint32_t(offset);
}

void expand_decl(tree decl) {
  if (!decl) return;
  if (tree_code_of(decl) == tree_code::const_decl) {
    tree type = tree_type_of(decl);
    auto* d = tree_as<tree_decl_common>(decl);
    // A constant needs no storage, only the layout of its type copied onto the declaration.
    d->mode = uint8_t(type_mode(type));
    d->align = tree_as<tree_type>(type)->align;
    d->size = tree_as<tree_type>(type)->size;
    d->size_unit = tree_as<tree_type>(type)->size_unit;
    return;
  }
  if (tree_code_of(decl) != tree_code::var_decl || tcommon(decl)->static_flag || hasFlag2(decl, kDeclExternal))
    return;
  tree type = tree_type_of(decl);
  auto* d = tree_as<tree_decl_common>(decl);
  if (!type || is_error_mark(type)) {
    store_decl_rtl(decl, make_mem(BLKmode, const0_rtx()));
    return;
  }
  if (!d->size) {
    // With no size there is no slot to make. If initial is set, the address is a fresh pseudo to
    // be filled in elsewhere; otherwise it is zero.
    rtx mem = make_mem(BLKmode, d->initial ? gen_reg_rtx(SImode) : const0_rtx());
    set_mem_attrs_for_ref(mem, decl, 1);
    store_decl_rtl(decl, mem);
    return;
  }
  if (useRegisterForLocal(decl)) {
    giveRegister(decl);
    return;
  }
  if (!d->size_unit || tree_code_of(d->size_unit) != tree_code::integer_cst) {
    fail(__LINE__, "expand_decl");
    return;
  }
  rtx old = decl_rtl_of(decl);
  // Set before the slot is requested, since the declaration is what the slot is made from. An
  // SImode variable gets 32 bits and a BLKmode one 128.
  d->align = declMode(decl) == BLKmode ? 128 : GET_MODE_BITSIZE(declMode(decl));
  rtx slot = make_temp_slot_for_decl(decl, 1, true);
  if (old) {
    // Insns emitted earlier may already address the variable through this register. Loading the
    // slot's address into it makes them reach the new slot, so the old rtl must be memory
    // addressed by a plain register.
    if (old->code != MEM || XEXP(old, 0)->code != REG) {
      fail(__LINE__, "expand_decl");
      return;
    }
    emit_move_insn(XEXP(old, 0), XEXP(slot, 0));
    slot = make_mem(GET_MODE(slot), XEXP(old, 0));
  }
  store_decl_rtl(decl, slot);
}

// The record of a function as the unit dump reads it: the frame size while
// the function is the one being expanded, its parameter and result symbols
// and sizes; no "normal argument" symbol is ever made.
bool rtl_function_record(tree_node* function, rtl_function_info* out) {
  if (!out) return false;
  *out = rtl_function_info{};
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return false;
  // nextPseudo is one past the last number handed out, so 101 reports 100. This is filled in
  // before the record lookup, so it can be set even when the result is false.
  if (st->rtl.nextPseudo > 0) out->highestPseudo = uint32_t(st->rtl.nextPseudo - 1);
  function_record* r = function_record_of(function);
  if (!r) return false;
  // The emit state describes only the function being expanded; for any other the frame size stays
  // 0.
  if (r == st->functions.current) out->frameBytes = uint32_t(st->functions.emit.frameOffset);
  out->indexedArgument = r->parameterBase;
  out->indexedArgumentBytes = r->incomingArgumentBytes;
  out->resultMemory = r->resultMemory;
  out->resultBytes = r->returnValueBytes;
  return true;
}
