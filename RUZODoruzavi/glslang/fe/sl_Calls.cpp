// Calls of the shading language's own functions. The GPU has no call stack
// and no argument registers: the caller stores every argument into the
// callee's parameter slot, emits one call insn, copies the value from the
// callee's result memory and copies out and inout arguments back from
// their slots. Also here: the call flags, and library calls, which this
// target cannot make.
#include "fe/calls.h"
#include "fe/emit_rtl.h"
#include "fe/expand.h"
#include "fe/explow.h"
#include "fe/expr_move.h"
#include "fe/function_record.h"
#include "fe/gimple.h"
#include "fe/infrastructure.h"
#include "fe/machine_mode.h"
#include "fe/rtl_services.h"
#include "fe/stor_layout.h"
#include "fe/thread_record.h"
#include "fe/varasm.h"

namespace {

#define CALLS_FAIL(fn) report_internal_failure(kCallsSourceFile, __LINE__, fn)

tree_code codeOf(tree t) { return tree_code_of(t); }
tree typeOf(tree t) { return tcommon(t)->type; }

bool isFloatMatrixMode(machine_mode m) { return m >= V2V2SFmode && m <= V4V4SFmode; }

// The value family of a type: integer for int and uint, double for double,
// float otherwise.
int32_t valueFamily(tree type) {
  while (type && (codeOf(type) == tree_code::vector_type || codeOf(type) == tree_code::matrix_type ||
                  codeOf(type) == tree_code::array_type))
    type = typeOf(type);
  if (!type) return 1;
  if (codeOf(type) == tree_code::integer_type) return 0;
  if (codeOf(type) == tree_code::real_type && type_mode(type) == DFmode) return 2;
  return 1;
}

// One argument of a call.
struct argument_record {
  tree tree_value;
  machine_mode mode;
  rtx value;
  int32_t unsignedp;
  bool passInMemory;
  rtx destination;
  bool copyBack;
  bool erroneous;
};

// A block of the type's size, or a matrix in vector pieces, or one move.
void moveValue(rtx to, rtx from, tree type) {
  const machine_mode m = GET_MODE(to);
  if (m == BLKmode || GET_MODE(from) == BLKmode) {
    rtx size = expand_expr(type ? tree_as<tree_type>(type)->size_unit : nullptr, nullptr, VOIDmode, EXPAND_NORMAL);
    emit_block_move_plain(to, from, size, valueFamily(type), 0);
    return;
  }
  if (isFloatMatrixMode(m)) {
    move_matrix_by_vectors(to, from, 1, GET_MODE_SIZE(m));
    return;
  }
  emit_move_insn(to, from);
}

// The callee's function record; one is made, without changing the current
// function, for a callee that has none yet, so that its parameter slots
// and result memory are its own.
function_record* calleeRecord(tree callee) {
  if (function_record* r = function_record_of(callee)) return r;
  function_record* current = current_function_record();
  allocate_function_record(callee, false);
  function_record* made = function_record_of(callee);
  switch_current_function(current);
  return made;
}

void releaseArgs(argument_record* args) {
  if (args) gc_free_object(args);
}

}  // namespace

uint32_t call_flags_of_decl(tree node) {
  if (!node) return 0;
  uint32_t flags = 0;
  const bool isDecl = tree_is_decl(node);
  const bool isType = tree_is_type(node);
  if ((isDecl || isType) && tcommon(node)->readonly && !tcommon(node)->volatile_flag) flags |= kCallConst;
  if (tcommon(node)->volatile_flag) flags |= kCallNoReturn;
  if (codeOf(node) == tree_code::function_decl) {
    const auto* f = tree_as<tree_function_decl>(node);
    if (f->function_flags2 & (1u << 4)) flags |= kCallPure;
    if (f->function_flags2 & (1u << 5)) flags |= kCallLooping;
    if (f->function_flags1 & (1u << 4)) flags |= kCallMalloc;
    if (tcommon(node)->nothrow) flags |= kCallNothrow;
    if (f->function_flags1 & (1u << 3)) flags |= kCallReturnsTwice;
    if (f->function_flags1 & (1u << 2)) flags |= kCallNoVops;
  }
  return flags;
}

uint32_t call_flags_of_expr(tree call) {
  if (!call || codeOf(call) != tree_code::call_expr) return 0;
  if (tree decl = get_callee_fndecl(call)) return call_flags_of_decl(decl);
  // An indirect call through a pointer to a function type.
  tree function = tree_operand(call, 1);
  tree pointer = function ? typeOf(function) : nullptr;
  if (pointer && codeOf(pointer) == tree_code::pointer_type && typeOf(pointer) &&
      codeOf(typeOf(pointer)) == tree_code::function_type)
    return call_flags_of_decl(typeOf(pointer));
  return 0;
}

bool arg_must_pass_in_memory(machine_mode, tree type) {
  return type && (type_size_in_bytes(type) < 0 || tcommon(type)->addressable);
}

rtx memory_address_of_callee(rtx address) {
  if (!address) {
    CALLS_FAIL("memory_address_of_callee");
    return nullptr;
  }
  return address->code == SYMBOL_REF ? address : memory_address(QImode, address);
}

rtx emit_library_call_value(rtx, rtx, int32_t, machine_mode, int32_t, ...) {
  CALLS_FAIL("emit_library_call_value");
  return nullptr;
}

rtx expand_call(tree call, rtx target, int32_t ignore) {
  // 1. A direct call of a known function.
  tree callee = call && codeOf(call) == tree_code::call_expr ? get_callee_fndecl(call) : nullptr;
  tree function = callee ? tree_operand(call, 1) : nullptr;
  if (!callee || codeOf(callee) != tree_code::function_decl || !function || !typeOf(function) ||
      codeOf(typeOf(function)) != tree_code::pointer_type) {
    CALLS_FAIL("expand_call");
    return nullptr;
  }
  function_record* record = calleeRecord(callee);
  if (!record) {
    CALLS_FAIL("expand_call");
    return nullptr;
  }
  // 2. One record per argument.
  const int32_t count = tree_operand_length(call) - 3;
  if (count < 0) {
    CALLS_FAIL("expand_call");
    return nullptr;
  }
  argument_record* args =
      count ? static_cast<argument_record*>(gc_alloc_cleared_object(size_t(count) * sizeof(argument_record))) : nullptr;
  // 3. The callee's parameter slots.
  assign_parameter_rtl(callee);
  // 4. Modes, destinations and copy-back flags.
  tree parm = tree_as<tree_decl_non_common>(callee)->arguments;
  for (int32_t i = 0; i < count; ++i, parm = parm ? tcommon(parm)->chain : nullptr) {
    argument_record& a = args[i];
    a.tree_value = tree_operand(call, 3 + i);
    tree type = a.tree_value ? typeOf(a.tree_value) : nullptr;
    a.erroneous = !a.tree_value || is_error_mark(a.tree_value) || !type || is_error_mark(type);
    if (a.erroneous) type = integer_type_node();
    a.mode = type_mode(type);
    a.unsignedp = tcommon(type)->unsigned_flag;
    a.passInMemory = arg_must_pass_in_memory(a.mode, type);
    if (!parm) {
      releaseArgs(args);
      CALLS_FAIL("initialize_argument_information");
      return nullptr;
    }
    a.destination = decl_rtl_of(parm);
    if (!a.destination) {
      make_decl_rtl(parm);
      a.destination = decl_rtl_of(parm);
    }
    if (!a.destination) {
      releaseArgs(args);
      CALLS_FAIL("initialize_argument_information");
      return nullptr;
    }
    a.copyBack = (*parameter_direction_byte(parm) & 3) != 0;
  }
  // 5. The rest goes into a sequence.
  begin_insn_sequence();
  // 6.
  compiler_proper_state* st = current_compiler_proper_state();
  if (!tcommon(callee)->used && callee != st->trees.currentFunctionDecl) {
    note_external_reference(callee);
    tcommon(callee)->used = 1;
  }
  // 7. The arguments into their slots. An argument that is copied back is
  // the object the callee's value goes back to.
  for (int32_t i = 0; i < count; ++i) {
    argument_record& a = args[i];
    if (a.erroneous) continue;
    tree type = typeOf(a.tree_value);
    if (!a.value)
      a.value = expand_expr(a.tree_value, a.copyBack ? nullptr : a.destination, VOIDmode,
                            a.copyBack ? EXPAND_NORMAL : EXPAND_STACK_PARM);
    if (!a.value) continue;
    if (a.copyBack && (a.value->code != REG && a.value->code != SUBREG && a.value->code != MEM)) {
      // The callee's value could not go back anywhere.
      finish_insn_sequence();
      releaseArgs(args);
      CALLS_FAIL("expand_call");
      return nullptr;
    }
    const machine_mode typeMode = type_mode(type);
    if (typeMode != a.mode) a.value = convert_modes(a.mode, typeMode, a.value, a.unsignedp);
    if (a.value && a.value != a.destination) moveValue(a.destination, a.value, type);
  }
  // 8. The call.
  rtx declRtl = decl_rtl_of(callee);
  if (!declRtl) {
    make_decl_rtl(callee);
    declRtl = decl_rtl_of(callee);
  }
  if (!declRtl || declRtl->code != MEM) {
    finish_insn_sequence();
    releaseArgs(args);
    CALLS_FAIL("expand_call");
    return nullptr;
  }
  rtx address = memory_address_of_callee(XEXP(declRtl, 0));
  rtx insn = emit_call_insn_at_end(new_rtx_ee(CALL, VOIDmode, address, nullptr));
  if (!insn || insn->code != CALL_INSN) {
    finish_insn_sequence();
    releaseArgs(args);
    CALLS_FAIL("emit_call_1");
    return nullptr;
  }
  add_function_usage_to(insn, nullptr);
  SET_RTX_FLAG(insn, SIBLING_CALL_P, false);
  st->functions.stackAdjustHoldBack = 0;
  // 9. The value.
  tree type = typeOf(call);
  const machine_mode mode = type ? type_mode(type) : VOIDmode;
  rtx result = const0_rtx();
  if (mode != VOIDmode && !ignore && target != const0_rtx()) {
    if (target && GET_MODE(target) != mode) {
      finish_insn_sequence();
      releaseArgs(args);
      CALLS_FAIL("expand_call");
      return nullptr;
    }
    tree resultDecl = tree_as<tree_decl_non_common>(callee)->result;
    assign_result_rtl(callee);
    rtx from = resultDecl ? decl_rtl_of(resultDecl) : nullptr;
    if (!from) from = record->resultMemory;
    if (!from) {
      finish_insn_sequence();
      releaseArgs(args);
      CALLS_FAIL("expand_call");
      return nullptr;
    }
    // Without a target the value goes to a place of its own: the result
    // memory is overwritten by the next call of the callee.
    if (!target)
      target = mode == BLKmode || mode_is_matrix(mode) ? assign_stack_temp_for_type(uint8_t(mode), type_size_in_bytes(type), 0, type)
                                                       : gen_reg_rtx(mode);
    if (target) {
      if (mode == BLKmode || isFloatMatrixMode(mode))
        emit_block_move_plain(target, from, expr_size(call), valueFamily(type), 0);
      else
        emit_move_insn(target, from);
    }
    result = target;
  }
  // 10. Out and inout arguments back from their slots.
  for (int32_t i = 0; i < count; ++i) {
    argument_record& a = args[i];
    if (a.erroneous || !a.copyBack || !a.value) continue;
    moveValue(a.value, a.destination, typeOf(a.tree_value));
  }
  // 11. The sequence at the end of the enclosing chain.
  rtx first = fetch_first_insn();
  finish_insn_sequence();
  if (first) emit_insn_at_end(first);
  releaseArgs(args);
  return result;
}
