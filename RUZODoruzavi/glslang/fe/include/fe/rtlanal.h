// Questions about insns and the registers and memory they touch.
#pragma once

#include "fe/rtl.h"

// The first note of a kind (with that very datum when one is given).
rtx find_reg_note(rtx insn, reg_note kind, rtx datum);
// A new note at the front of the insn's note list.
void attach_reg_note(rtx insn, reg_note kind, rtx datum);
