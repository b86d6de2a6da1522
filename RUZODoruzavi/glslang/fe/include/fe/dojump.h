// Conditional jumps.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

// Jumps to ifTrue when (op0 code op1) holds, to ifFalse when it does not;
// a missing label falls through.
void do_compare_rtx_and_jump(rtx op0, rtx op1, rtx_code code, int32_t unsignedp, machine_mode mode, rtx size,
                             rtx ifFalse, rtx ifTrue);
