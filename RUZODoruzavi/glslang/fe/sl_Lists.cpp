// The insn_list and expr_list node allocators with their spare lists.
#include "fe/emit_rtl.h"
#include "fe/thread_record.h"

namespace {
// Needs a current compile state: both allocators below use the reference unchecked, while
// release_list_caches tests for null itself.
compiler_rtl_band& band() { return current_compiler_proper_state()->rtl; }
}  // namespace

rtx alloc_INSN_LIST(rtx insn, rtx next) {
  compiler_rtl_band& b = band();
  if (rtx node = b.spareInsnLists) {
    // Tested before the node is unlinked, so a failure leaves the spare list unchanged.
    if (node->code != INSN_LIST) {
      report_internal_failure(kListsSourceFile, __LINE__, "alloc_INSN_LIST");
      return nullptr;
    }
    // Operand 1 links the spare nodes, so the head must move on before that operand is
    // overwritten.
    b.spareInsnLists = XEXP(node, 1);
    XEXP(node, 0) = insn;
    XEXP(node, 1) = next;
    node->mode = VOIDmode;
    return node;
  }
  return new_rtx_ue(INSN_LIST, VOIDmode, insn, next);
}

rtx alloc_expr_list_node(reg_note kind, rtx element, rtx next) {
  compiler_rtl_band& b = band();
  if (rtx node = b.spareExprLists) {
    b.spareExprLists = XEXP(node, 1);
    XEXP(node, 0) = element;
    XEXP(node, 1) = next;
    // The note kind is kept in the node's mode field.
    node->mode = kind;
    return node;
  }
  return new_rtx_ee(EXPR_LIST, static_cast<machine_mode>(kind), element, next);
}

void release_list_caches() {
  compiler_proper_state* st = current_compiler_proper_state();
  if (!st) return;
  for (rtx* head : {&st->rtl.spareInsnLists, &st->rtl.spareExprLists}) {
    while (rtx node = *head) {
      *head = XEXP(node, 1);
      rtx_release(node);
    }
  }
}
