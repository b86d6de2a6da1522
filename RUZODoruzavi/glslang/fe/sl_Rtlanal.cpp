// Read-only questions about insns, registers and memory, and the one change
// among them: attaching a register note.
#include "fe/emit_rtl.h"
#include "fe/rtlanal.h"

rtx find_reg_note(rtx insn, reg_note kind, rtx datum) {
  if (!insn) {
    report_internal_failure("RUZODoruzavi/glslang/fe/sl_Rtlanal", __LINE__, "find_reg_note");
    return nullptr;
  }
  if (!is_active_insn(insn)) return nullptr;
  for (rtx link = REG_NOTES(insn); link; link = XEXP(link, 1))
    if (link->mode == kind && (!datum || XEXP(link, 0) == datum)) return link;
  return nullptr;
}

void attach_reg_note(rtx insn, reg_note kind, rtx datum) {
  rtx node;
  if (kind >= REG_CC_SETTER && kind <= REG_LABEL_OPERAND) {
    node = alloc_INSN_LIST(datum, REG_NOTES(insn));
    if (node) node->mode = kind;
  } else {
    node = alloc_expr_list_node(kind, datum, REG_NOTES(insn));
  }
  if (node) REG_NOTES(insn) = node;
}
